#include "debug/HapticDebugCapturesPolicy.h"

#include <algorithm>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "debug/HapticDebugIODelegate.h"
#include "debug/HapticDebugManager.h"
#include "notify/Notify.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "routing/base/FourCCFilter.h"
#include "routing/model/RouteProcessingInfo.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "aggregate/WendrixInterface.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// The noise-cancellation monitor's own captures rule a route out; one of these ports makes it count.
const FourCCFilter<uint32_t>& ExcludedPortTypes() {
  static const FourCCFilter<uint32_t> sFilter(kFourCCFilterKind_Forbid, {FourCC("panc")});
  return sFilter;
}

const FourCCFilter<uint32_t>& RelevantPortTypes() {
  static const FourCCFilter<uint32_t> sFilter(kFourCCFilterKind_Require,
                                              {FourCC("pspk"), FourCC("pact"), FourCC("pmbi"), FourCC("pdln"),
                                               FourCC("puln"), FourCC("phpw"), FourCC("pcop"), FourCC("ptti"),
                                               FourCC("ptto")});
  return sFilter;
}

bool IsRelevantToHapticDebug(const std::vector<uint32_t>& inTypes) {
  if (inTypes.empty()) return false;
  const auto passes = [](const FourCCFilter<uint32_t>& filter) {
    return [&filter](uint32_t type) { return FourCCFilter<uint32_t>::Matches(filter, type); };
  };
  return std::all_of(inTypes.begin(), inTypes.end(), passes(ExcludedPortTypes())) &&
         std::any_of(inTypes.begin(), inTypes.end(), passes(RelevantPortTypes()));
}

// The shared adapter, made when no aggregate holds one, with a delegate once the private
// aggregate can be built.
std::shared_ptr<HapticDebugIODelegateAdapter> PrepareHapticDebugAdapter(HapticDebugManager& inManager) {
  std::shared_ptr<HapticDebugIODelegateAdapter> adapter = inManager.GetAdapter();
  if (adapter == nullptr) {
    OX_LOG_DETAILS(kLogArea_Haptics, "%s", "Creating Haptic Debug IO Delegate");
    adapter = std::make_shared<HapticDebugIODelegateAdapter>();
    inManager.SetAdapter(adapter);
  }
  if (adapter->GetDelegate() == nullptr) {
    if (std::unique_ptr<HALAggregateDeviceHolder> aggregate = inManager.CreatePrivateAggregate()) {
      adapter->SetDelegate(std::make_unique<HapticDebugIODelegate>(std::move(aggregate), inManager.GetDevices()));
    }
  }
  if (inManager.GetState() == HapticDebugLevel::IO) {
    adapter->SetInputDataSources();
    adapter->SetEnabled(true);
  }
  return adapter;
}

// What the telephony server is told of this route while its IO runs: the visible output ports it
// plays to, the data sources the handler names, and whether it runs voice processing.
TelephonyRouteInfo MakeTelephonyRouteInfo(uint32_t inHandlerType, const MultiRouteProcessingInfo& inRoute,
                                          const std::vector<uint32_t>& inDataSources) {
  TelephonyRouteInfo info;
  for (const ConcreteConnection& connection : inRoute.mRoute->mConnections) {
    const std::shared_ptr<Port>& port = connection.mDestinationPort;
    if (port == nullptr) continue;
    const uint16_t flags = port->GetFlags();
    if ((flags & kPortFlag_Visible) != 0 && (flags & kPortFlag_Input) == 0) info.mOutputCounts[port->GetPortType()] = 1;
  }
  for (uint32_t source : inDataSources) info.mInputCounts[source] = 1;
  const uint32_t mode = inRoute.mCategoryMode.mMode;
  const bool call = inHandlerType == FourCC("tcal") || mode == FourCC("vpgc") || mode == FourCC("vpvo") ||
                    mode == FourCC("fdra") || mode == FourCC("vpvi") || mode == FourCC("rmvc");
  info.mVoiceProcessingUseCount = call ? 1 : 0;
  return info;
}

}  // namespace

void HapticDebugCapturesPolicy::AppendTypeIfConnected(const std::shared_ptr<Port>& inPort,
                                                      std::vector<uint32_t>& ioTypes) {
  if (inPort == nullptr) return;
  // The port manager takes its lock for the question.
  if (PortManager::GetInstance().IsConnected(*inPort)) ioTypes.push_back(inPort->GetPortType());
}

AggregateDevice::IODelegateList HapticDebugCapturesPolicy::SetupHapticDebugDelegate(
    uint32_t inHandlerType, const RouteProcessingInfo& inRoute, const std::vector<uint32_t>& inExtraPortTypes) {
  const ConcreteRoute* const route = inRoute.mProcessingInfo.mRoute;
  OX_PRECONDITION(kLogArea_Utilities, route != nullptr);
  AggregateDevice::IODelegateList delegates;

  if (TXGetBoolAnswer("HasBaseband")) {
    delegates.push_back(std::make_shared<WendrixIODelegate>(
        MakeTelephonyRouteInfo(inHandlerType, inRoute.mProcessingInfo, inExtraPortTypes), WendrixInterface::GetInstance()));
  }

  if (PlatformUtilities_Kelvane::IsInternalBuild() || PlatformUtilities_Kelvane::IsCarrierBuild()) {
    const std::shared_ptr<HapticDebugManager> manager = HapticDebugManager::GetInstance();
    std::vector<uint32_t> types;
    for (const ConcreteConnection& connection : route->mConnections) {
      AppendTypeIfConnected(connection.mSourcePort, types);
      AppendTypeIfConnected(connection.mDestinationPort, types);
    }
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Connection relevant ports ? : %s", FourCCListToString(types).c_str());
    if (IsRelevantToHapticDebug(types)) {
      // Debug capture must never cost the user's route: a failure here only leaves it out.
      try {
        delegates.push_back(PrepareHapticDebugAdapter(*manager));
      } catch (const std::exception& e) {
        OX_LOG_ERROR(kLogArea_Haptics, "Haptic debug capture left out of the route: %s", e.what());
      }
    } else {
      OX_LOG_DETAILS(kLogArea_Haptics, "No relevant connections for haptic debug: %s",
                     ConcreteRouteToString(*route).c_str());
    }
  }

  if (route->mIdentity.mDeviceType == FourCC("vlow") && route->mIdentity.mContextID == 0) {
    delegates.push_back(std::make_shared<CalvexIODelegate>());
  }
  return delegates;
}

CalvexIODelegate::CalvexIODelegate() : AggregateDevice_IODelegate("CalvexIODelegate") {
  const notify::Status status = notify::register_check(kNotificationName, &mToken);
  OX_THROW_IF(kLogArea_Utilities, status != notify::kStatusOK, std::logic_error,
              "Failed to register notification token for low latency device");
}

CalvexIODelegate::~CalvexIODelegate() { notify::cancel(mToken); }

void CalvexIODelegate::Announce(uint64_t inState) {
  notify::set_state(mToken, inState);
  notify::post(kNotificationName);
}

void CalvexIODelegate::HandleIOWillStart() { Announce(1); }

void CalvexIODelegate::HandleIOStop() { Announce(0); }

}  // namespace ox
