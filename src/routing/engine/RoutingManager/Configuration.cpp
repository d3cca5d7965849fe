// Setting a route configuration: the request port policy, the activation triggers' reordering of
// the last-in stack and the choice of the way of activation. Under the Global Routing Mutex, on
// the caller's thread.
#include <algorithm>
#include <stdexcept>

#include "device/RouteActivationDescription.h"
#include "log/Trace.h"
#include "physical/PhysicalDevice.h"
#include "objects/RouteConfiguration.h"
#include "ports/PortFilter.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "device/AlternateOXT.h"
#include "routing/engine/AbstractRouteIterator.h"
#include "routing/model/RouteQueries.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kTraceSetRouteConfigurationBegin = 0x21040801;
constexpr uint32_t kTraceSetRouteConfigurationEnd = 0x21040802;
constexpr uint32_t kA2DPKeptDeviceID = 0x2011;

void RequireRoutingMutex() {
  OX_PRECONDITION(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread());
}

PortList ConnectedPortsOfTypes(std::vector<uint32_t> inTypes) {
  PortFilter filter;
  filter.mPortTypes = std::move(inTypes);
  filter.mCriteria = PortFilter::kConnectedCriteria;
  return PortManager::GetInstance().CopyConnectedPortsMatching(filter);
}

bool IsCarKit(const Port& inPort) {
  const Option<uint32_t> endpoint = inPort.GetTypeAttribute();
  return endpoint && endpoint.Value() == FC("epvh");
}

// 'shsp' of the port itself; unreadable counts as 0.
uint32_t ReadShsp(const Port& inPort) {
  const auto [status, value] =
      GetObjectPropertyUInt32(inPort, CorvailPropertyAddress{FC("shsp"), FC("glob"), 0}, 0, nullptr);
  return status == 0 && value ? value.Value() : 0;
}

bool DeviceAnswersKeptDeviceID(const Port& inPort) {
  const PhysicalDevice* device = inPort.GetOwningDevice();
  if (device == nullptr) return false;
  const auto [status, value] =
      GetObjectPropertyUInt32(*device, CorvailPropertyAddress{FC("baid"), FC("glob"), 0}, 0, nullptr);
  return status == 0 && value && value.Value() == kA2DPKeptDeviceID;
}

std::string PortDescriptions(const std::set<std::shared_ptr<Port>>& inPorts) {
  return DescribePortList(PortList(inPorts.begin(), inPorts.end()));
}

}  // namespace

std::shared_ptr<Port> FindPartnerPortOfType(const Port& inPort, uint32_t inPortType) {
  for (const std::shared_ptr<Port>& partner : inPort.CopyPartnerPorts()) {
    if (partner != nullptr && partner->GetPortType() == inPortType) return partner;
  }
  return nullptr;
}

bool IsPortAllowedForColistening(const Port& inPort, const std::function<bool(const Port&)>& inPartnerCallback) {
  switch (inPort.GetPortType()) {
    case FC("plei"):
      return false;
    case FC("phpB"): {
      if (IsCarKit(inPort)) return false;
      const std::shared_ptr<Port> partner = FindPartnerPortOfType(inPort, FC("phpb"));
      if (partner == nullptr || ReadShsp(*partner) == 0) return true;
      return inPartnerCallback(*partner);
    }
    case FC("phpb"):
    case FC("pmbt"): {
      if (ReadShsp(inPort) != 0 || IsCarKit(inPort)) return true;
      const std::shared_ptr<Port> partner = FindPartnerPortOfType(inPort, FC("phpB"));
      if (partner == nullptr) return true;
      return inPartnerCallback(*partner);
    }
    default:
      return true;
  }
}

std::set<std::shared_ptr<Port>> RoutingManager::GetColisteningDisallowedPorts(const PortList& inPorts) const {
  std::set<std::shared_ptr<Port>> disallowed;
  for (const std::shared_ptr<Port>& port : inPorts) {
    const Port* recorded = nullptr;
    const bool allowed = IsPortAllowedForColistening(*port, [&recorded](const Port& partner) {
      recorded = &partner;
      return false;
    });
    if (allowed) continue;
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Disallowing port %s for colistening, partner port is %s",
           port->GetDescription().c_str(), recorded != nullptr ? recorded->GetDescription().c_str() : "none");
    disallowed.insert(port);
  }
  return disallowed;
}

RouteConfiguration RoutingManager::ApplyRequestPortPolicy(const RouteConfiguration& inConfiguration) const {
  RouteConfiguration adjusted = inConfiguration;
  if (inConfiguration.mScreenDarkPolicyEnabled) {
    adjusted.mDisallowedPortTypes.insert(mRoutingDatabase.mPortTypes.begin(), mRoutingDatabase.mPortTypes.end());
    OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Added disallowed port types %s for the screen dark policy.",
           FourCCSetToQuotedString(mRoutingDatabase.mPortTypes).c_str());
  }
  const CategoryMode& requested = inConfiguration.mCategoryMode;
  const CategoryInfo& category = FindCategoryInfo(mRoutingDatabase.mCategories, requested.mCategory);
  const auto modeSettings = category.mModeSettings.find(requested.mMode);
  const auto modeFlag = [&modeSettings, &category](Option<bool> CategoryModeSettings::*field) {
    if (modeSettings == category.mModeSettings.end()) return false;
    const Option<bool>& flag = modeSettings->second.*field;
    return flag && flag.Value();
  };

  const Option<bool> disallowBluetooth = FindDisallowBluetoothForModeOrDefault(category.mModeSettings, requested.mMode);
  if (disallowBluetooth && disallowBluetooth.Value() &&
      CategoryHasAllowedRouteForPortType(FC("phpb"), category, category.mType, requested,
                                         inConfiguration.mDisallowedPortTypes, GetHearingAidRouteSettings()) &&
      CategoryHasAllowedRouteForPortType(FC("phpB"), category, category.mType, requested,
                                         inConfiguration.mDisallowedPortTypes, GetHearingAidRouteSettings())) {
    for (const std::shared_ptr<Port>& port : ConnectedPortsOfTypes({FC("phpB")})) {
      if (!port->CopyPartnerPorts().empty()) adjusted.mDisallowedPorts.insert(port);
    }
  }
  if (modeFlag(&CategoryModeSettings::mFlagE)) {
    for (const std::shared_ptr<Port>& port : ConnectedPortsOfTypes({})) {
      if (port->IsTemporaryGuestDevice()) adjusted.mDisallowedPorts.insert(port);
    }
  }
  if (requested.mCategory == FC("cfma")) {
    for (const std::shared_ptr<Port>& port : ConnectedPortsOfTypes({FC("phpB")})) {
      if (PortUtilities::IsPortDeviceFlagSet(port.get()) || DeviceAnswersKeptDeviceID(*port)) continue;
      adjusted.mDisallowedPorts.insert(port);
    }
  }
  if (inConfiguration.mColisteningActive && inConfiguration.mApplyNonStereoHFPCulling) {
    const std::set<std::shared_ptr<Port>> disallowed = GetColisteningDisallowedPorts(
        ConnectedPortsOfTypes({FC("phpb"), FC("phpB"), FC("pmbt"), FC("pleo"), FC("plei")}));
    adjusted.mDisallowedPorts.insert(disallowed.begin(), disallowed.end());
    if (!disallowed.empty()) {
      OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Disallowing bluetooth ports %s",
             PortDescriptions(disallowed).c_str());
    }
  }
  if (!requested.mOutputMode && modeFlag(&CategoryModeSettings::mFlagF)) {
    const uint32_t mode = mCurrentCategoryMode.mOutputMode ? mCurrentCategoryMode.mOutputMode.Value()
                                                           : mCurrentCategoryMode.mMode;
    adjusted.mCategoryMode.mOutputMode = Option<uint32_t>(mode);
    OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Pulling in previous playback route's mode %s",
           FourCCToString(mode).c_str());
  }
  return adjusted;
}

namespace {

struct TriggerElevation {
  std::vector<uint32_t> mSearchedTypes;
  std::vector<uint32_t> mElevatedTypes;
};

// Moves the first stack entry of the type (and UID, when one is named) directly above the top
// mode-capable entry, unless it already is that entry.
void ElevatePortType(PortList& ioStack, uint32_t inPortType, const std::string& inUID, uint32_t inMode) {
  RequireRoutingMutex();
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Manipulating last-in stack for port type %s and uid: %s",
         FourCCToString(inPortType).c_str(), inUID.c_str());
  const auto fits = [inPortType, &inUID](const std::shared_ptr<Port>& port) {
    return port != nullptr && port->GetPortType() == inPortType &&
           (inUID.empty() || QBStringToStdString(port->CopyUID().Get()) == inUID);
  };
  const auto found = std::find_if(ioStack.begin(), ioStack.end(), [&fits](const std::shared_ptr<Port>& port) {
    return port == nullptr || fits(port);
  });
  if (found == ioStack.end()) return;
  const std::shared_ptr<Port> port = *found;
  OX_THROW_IF_NULL(kLogArea_Utilities, port, std::runtime_error, "A port in the cached port stack is NULL.");
  const auto top = std::find_if(ioStack.begin(), ioStack.end(), [inMode](const std::shared_ptr<Port>& entry) {
    return entry != nullptr && entry->IsEligibleForValue(inMode);
  });
  OX_THROW_IF(kLogArea_Utilities, top == ioStack.end(), std::runtime_error, "No capable port found");
  OX_THROW_IF(kLogArea_Utilities, found < top, std::runtime_error, "Invalid iterator for top mode-capable port");
  if (fits(*top)) return;
  const std::shared_ptr<Port> anchor = *top;
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Found and removed port from mCachedPortStack: %s",
         port->GetDescription().c_str());
  ioStack.erase(std::remove(ioStack.begin(), ioStack.end(), port), ioStack.end());
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Elevated port on mCachedPortStack: %s", port->GetDescription().c_str());
  ioStack.insert(std::find(ioStack.begin(), ioStack.end(), anchor), port);
}

}  // namespace

PluginRouteUpdateResult RoutingManager::SetRouteConfiguration(const RouteConfiguration& inConfiguration,
                                                              uint32_t inReason) {
  logging::TraceCode(kTraceSetRouteConfigurationBegin);
  RequireRoutingMutex();
  OX_PRECONDITION(kLogArea_Utilities, (inReason == FC("rovr")) == !inConfiguration.mOverridePorts.empty());
  const std::string requestText = RouteConfigurationToString(inConfiguration);
  OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Set route configuration %s.", requestText.c_str());
  mIgnoreRingerSwitch = inConfiguration.mIgnoreRingerSwitch;
  const RouteConfiguration adjusted = ApplyRequestPortPolicy(inConfiguration);
  const RouteInitiationInfo& trigger = adjusted.mRouteInitiationInfo;
  if (IsVoiceActivationTrigger(trigger.mTrigger)) HandleActivationTrigger(adjusted);

  const CategoryInfo& category = FindCategoryInfo(mRoutingDatabase.mCategories, adjusted.mCategoryMode.mCategory);
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  RoutingCommandRequest request = MakeRoutingCommandRequest(adjusted);
  if (trigger.mTrigger == FC("auto")) request.mRequest.mRouteInitiationInfo = mRouteInitiationInfo;
  request.mRequest.mRouteChangeReason = inReason;
  request.mRequest.mAggregateClockDeviceUID = adjusted.mAggregateDeviceClockDeviceUID;
  request.mRequest.mAlternateOXTSpecifications = mAlternateOXTSpecifications;
  {
    ActivateConcreteRoutesCommand command(this, request, mDeviceActivationOverride);
    if (!adjusted.mOverridePorts.empty()) {
      if (category.mType == FC("cbrd")) {
        OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Attempt to override ports in a broadcast is forbidden.");
      } else {
        result = ActivateForOverride(category, command, adjusted.mOverridePorts);
        if (result.mStatus != 0) {
          OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "ActivateForOverride failed with result %d.", result.mStatus);
        }
      }
    } else {
      bool activated = false;
      if (category.mType == FC("cstd")) {
        result = ActivateForLastInWins(mCachedPortStack, category, command, LastInWinsOptions{0, category.mFlags & 3u});
        activated = result.mStatus == 0;
        if (!activated) {
          OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "ActivateForLastInWins failed with result %d.",
                 result.mStatus);
        }
      }
      if (!activated) {
        result = ActivateForNormal(category, command);
        if (result.mStatus != 0) {
          OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "ActivateForNormal failed with result %d.", result.mStatus);
        }
      }
    }
  }
  if (result.mStatus != 0) {
    OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Set route configuration %s failed with result %d.",
           requestText.c_str(), result.mStatus);
  }
  logging::TraceCode(kTraceSetRouteConfigurationEnd);
  return result;
}

void RoutingManager::HandleActivationTrigger(const RouteConfiguration& inConfiguration) {
  RequireRoutingMutex();
  const RouteInitiationInfo& initiation = inConfiguration.mRouteInitiationInfo;
  const std::string& uid = initiation.mDeviceUID;
  PortList found;
  std::vector<uint32_t> elevated;
  switch (initiation.mTrigger) {
    case FC("btbp"): {
      PortFilter filter;
      filter.mPortTypes = {FC("pmbt"), FC("phpb")};
      filter.mCriteria = PortFilter::kConnectedCriteria;
      filter.mUID = Option<std::string>(uid);
      found = PortManager::GetInstance().GetConnectedPortsMatching(filter);
      if (found.empty()) {
        // The exception names the device too, so that the caller's report says which one.
        const std::string message = "Could not find Bluetooth device with matching device ID: " + uid + " for activation";
        OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::runtime_error): ", "%s", message.c_str());
        throw std::runtime_error(message);
      }
      PortManager::GetInstance().SetPortsRoutable(found, true, true);
      elevated = {FC("pmbt"), FC("phpb")};
      break;
    }
    case FC("vehb"): {
      if (IsDeviceTypeRoutable(FC("vehb"))) return;
      const bool testing = RunTimeDefaults::EnableKestrinTesting();
      std::vector<uint32_t> types{FC("psti"), FC("psao")};
      if (!testing) types.insert(types.end(), {FC("psto"), FC("psta")});
      found = ConnectedPortsOfTypes(types);
      OX_THROW_IF(kLogArea_Utilities, found.empty(), std::runtime_error, "Could not find Kestrin device for activation");
      elevated = {FC("psti")};
      if (!testing) elevated.insert(elevated.end(), {FC("psto"), FC("psta")});
      break;
    }
    case FC("whbp"):
      elevated = {FC("pmwi"), FC("phpw")};
      break;
    case FC("2ear"):
    case FC("away"): {
      if (RunTimeDefaults::IsTetheredDemoModeEnabled()) break;
      PortFilter filter;
      // Connected and not built in (field 7: flag bit 5).
      filter.mCriteria = (PortFilter::kConnectedCriteria & ~(3u << 14)) | (1u << 14);
      filter.mValue = Option<uint32_t>(inConfiguration.mCategoryMode.mMode);
      OX_THROW_IF(kLogArea_Utilities, !PortManager::GetInstance().GetConnectedPortsMatching(filter).empty(),
                  std::runtime_error, "activation with motion gesture while a non-built-in mode-capable port is connected");
      break;
    }
    default:
      break;
  }
  PortList scratch;
  UpdateCachedPortStackForPort(found, scratch);
  for (uint32_t type : elevated) ElevatePortType(mCachedPortStack, type, uid, inConfiguration.mCategoryMode.mMode);
}

}  // namespace ox
