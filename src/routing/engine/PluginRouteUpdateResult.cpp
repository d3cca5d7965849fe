#include "routing/engine/PluginRouteUpdateResult.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

std::unique_ptr<PluginRouteInfo> CopyRouteInfo(const std::unique_ptr<PluginRouteInfo>& inRouteInfo) {
  return inRouteInfo != nullptr ? std::make_unique<PluginRouteInfo>(*inRouteInfo) : nullptr;
}

}  // namespace

bool RouteChangeReasonCarriesNoRouteInfo(uint32_t inReason) {
  switch (inReason) {
    case corvail::FourCC("rdvp"):
    case corvail::FourCC("rred"):
      return true;
    case 0:
    case corvail::FourCC("rbcs"):
    case corvail::FourCC("rbdc"):
    case corvail::FourCC("rcnv"):
    case corvail::FourCC("rddp"):
    case corvail::FourCC("rdor"):
    case corvail::FourCC("rdsp"):
    case corvail::FourCC("rnwd"):
    case corvail::FourCC("rodc"):
    case corvail::FourCC("rodd"):
    case corvail::FourCC("rolu"):
    case corvail::FourCC("rovr"):
    case corvail::FourCC("rplc"):
    case corvail::FourCC("rppc"):
    case corvail::FourCC("rpqu"):
    case corvail::FourCC("rspu"):
      return false;
    default:
      OX_LOG(kLogLevel_Error, kLogArea_RoutingHandler, "Unsupported OrvexPlugInRouteChangeReason %s",
             FourCCToString(inReason).c_str());
      return false;
  }
}

PluginRouteUpdateResult::PluginRouteUpdateResult(uint32_t inRouteChangeReason)
    : mStatus(kStatus_Success), mRouteChangeReason(inRouteChangeReason) {
  OX_PRECONDITION(kLogArea_Utilities, RouteChangeReasonCarriesNoRouteInfo(inRouteChangeReason));
}

PluginRouteUpdateResult::PluginRouteUpdateResult(int32_t inStatus, uint32_t inRouteChangeReason,
                                                 std::unique_ptr<PluginRouteInfo> inRouteInfo)
    : mStatus(inStatus), mRouteChangeReason(inRouteChangeReason), mRouteInfo(std::move(inRouteInfo)) {}

PluginRouteUpdateResult::PluginRouteUpdateResult(const PluginRouteUpdateResult& inOther)
    : mStatus(inOther.mStatus),
      mRouteChangeReason(inOther.mRouteChangeReason),
      mRouteInfo(CopyRouteInfo(inOther.mRouteInfo)),
      mFirstFlag(inOther.mFirstFlag),
      mSecondFlag(inOther.mSecondFlag),
      mPluginRouteConfiguration(inOther.mPluginRouteConfiguration),
      mElapsedTime(inOther.mElapsedTime) {}

PluginRouteUpdateResult& PluginRouteUpdateResult::operator=(const PluginRouteUpdateResult& inOther) {
  if (this == &inOther) return *this;
  std::unique_ptr<PluginRouteInfo> routeInfo = CopyRouteInfo(inOther.mRouteInfo);
  mRouteInfo.reset();
  mStatus = inOther.mStatus;
  mRouteChangeReason = inOther.mRouteChangeReason;
  mRouteInfo = std::move(routeInfo);
  mPluginRouteConfiguration = inOther.mPluginRouteConfiguration;
  mElapsedTime = inOther.mElapsedTime;
  return *this;
}

PluginRouteUpdateResult::~PluginRouteUpdateResult() = default;

const PluginRouteInfo& PluginRouteUpdateResult::GetRouteInfo() const {
  OX_PRECONDITION(kLogArea_Utilities, mRouteInfo != nullptr);
  return *mRouteInfo;
}

}  // namespace ox
