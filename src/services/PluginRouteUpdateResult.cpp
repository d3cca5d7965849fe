/*
 * Builds, copies and assigns the answer of a routing operation, above all the ownership of its
 * optional route part. The record type is incomplete here, so copying and freeing go through two
 * functions that the templated constructor stored with the record. CopyRouteInfo is the one path
 * for both the copy constructor and assignment, and it takes the source's deleter along with the
 * new record.
 */
#include "services/PluginRouteUpdateResult.h"

#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

bool RouteChangeReasonCarriesNoRouteInfo(uint32_t inReason) {
  switch (inReason) {
    case corvail::FourCC("rdvp"):
    case corvail::FourCC("rred"):
      return true;
    // Reason 0 is known and answers false without a log line, so the one-argument constructor
    // refuses it; Failed() and Declined() pass 0 through the three-argument constructor, which
    // checks nothing.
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

PluginRouteUpdateResult::PluginRouteUpdateResult(int32_t inStatus, uint32_t inRouteChangeReason, std::nullptr_t)
    : mStatus(inStatus), mRouteChangeReason(inRouteChangeReason) {}

PluginRouteUpdateResult::PluginRouteUpdateResult(const PluginRouteUpdateResult& inOther)
    : mStatus(inOther.mStatus),
      mRouteChangeReason(inOther.mRouteChangeReason),
      mRouteInfo(CopyRouteInfo(inOther)),
      mCopyRouteInfo(inOther.mCopyRouteInfo),
      mFirstFlag(inOther.mFirstFlag),
      mSecondFlag(inOther.mSecondFlag),
      mPluginRouteConfiguration(inOther.mPluginRouteConfiguration),
      mElapsedTime(inOther.mElapsedTime) {}

PluginRouteUpdateResult& PluginRouteUpdateResult::operator=(const PluginRouteUpdateResult& inOther) {
  if (this == &inOther) return *this;
  // Copied before anything here changes: if the copy throws, this result keeps its old route part
  // and status.
  RouteInfoPointer routeInfo = CopyRouteInfo(inOther);
  mRouteInfo.reset();
  mStatus = inOther.mStatus;
  mRouteChangeReason = inOther.mRouteChangeReason;
  mRouteInfo = std::move(routeInfo);
  mCopyRouteInfo = inOther.mCopyRouteInfo;
  mPluginRouteConfiguration = inOther.mPluginRouteConfiguration;
  mElapsedTime = inOther.mElapsedTime;
  return *this;
}

PluginRouteUpdateResult::~PluginRouteUpdateResult() = default;

PluginRouteUpdateResult::RouteInfoPointer PluginRouteUpdateResult::CopyRouteInfo(const PluginRouteUpdateResult& inOther) {
  // An empty result has no copy function to call, so the null test must come first.
  if (inOther.mRouteInfo == nullptr) return RouteInfoPointer(nullptr, inOther.mRouteInfo.get_deleter());
  return RouteInfoPointer(inOther.mCopyRouteInfo(*inOther.mRouteInfo), inOther.mRouteInfo.get_deleter());
}

const PluginRouteInfo& PluginRouteUpdateResult::GetRouteInfo() const {
  // Callers ask HasRouteInfo() first, as a failed or declined result has no record to refer to.
  OX_PRECONDITION(kLogArea_Utilities, mRouteInfo != nullptr);
  return *mRouteInfo;
}

}  // namespace ox
