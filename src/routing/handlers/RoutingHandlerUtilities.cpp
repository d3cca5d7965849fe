/*
 * Turns a route's ports, mode and stored settings into property writes on devices and aggregates.
 * Writes take one of two paths: those handed to the action list are done at once and can be undone
 * with the route, while direct ones stay until something else overwrites them. Most helpers first
 * ask whether the device has the property or can set it, and the choice between skipping,
 * returning an error and throwing differs from one to the next. The remaining code answers
 * questions about modes, roles and port types, or builds a duplex aggregate for the route.
 */
#include "routing/handlers/RoutingHandlerUtilities.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Duplex.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "routing/base/DeviceIdentity.h"
#include "hal/MuteControl.h"
#include "hal/Object.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/model/WeakObjectProxy.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr int32_t kWhat = static_cast<int32_t>(FourCC("what"));
constexpr uint32_t kPortTypeA2DP = FourCC("phpB");
// Values of "kind" in the dictionary written to 'cdes'; modes that are neither voice nor
// measurement send 0.
constexpr uint32_t kUsageCase_Voice = 2;
constexpr uint32_t kUsageCase_Measurement = 5;

std::string DeviceText(const PhysicalDevice& inDevice) { return detail::PortText(inDevice.CopyUID()); }

// The device's current value, read from its host object; the host must answer exactly sizeof(T).
template <class T>
T ReadDeviceValue(const PhysicalDevice& inDevice, const CorvailPropertyAddress& inAddress) {
  T value{};
  uint32_t size = sizeof(T);
  // The size goes in as the room available and comes back as the bytes delivered.
  const CorvailStatus status = CorvailObjectGetPropertyData(inDevice.GetObjectID(), &inAddress, 0, nullptr, &size, &value);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Attempt to get property %s for device %s failed.",
                 PropertyAddressToString(inAddress).c_str(), DeviceText(inDevice).c_str());
    throw VLException(status);
  }
  // A short answer would leave part of the value at zero: 4 bytes for a Float64 fill only half of
  // it. The size is therefore an error even when the status is good.
  if (size != sizeof(T)) {
    char message[256];
    std::snprintf(message, sizeof(message), "Property %s for device %s failed returned size %u (expected %lu).",
                  PropertyAddressToString(inAddress).c_str(), DeviceText(inDevice).c_str(), size,
                  static_cast<unsigned long>(sizeof(T)));
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "%s", message);
    throw std::logic_error(message);
  }
  return value;
}

// Reads the current value first, since it decides whether to write at all and becomes the undo
// value. The write then goes through the action list, through a synchronizer that waits, or
// straight to the device.
template <class T>
void ApplyDeviceProperty(PhysicalDevice& ioDevice, const DevicePropertySetting& inSetting, const T& inWanted,
                         RoutingHandlerActionList* ioActions) {
  const T current = ReadDeviceValue<T>(ioDevice, inSetting.mAddress);
  // Nothing is recorded for a value already in place, so undoing the list leaves it alone. The
  // comparison is exact, for floating-point values too.
  if (current == inWanted) return;
  std::unique_ptr<HALPropertySynchronizer> synchronizer;
  if (inSetting.mSetSynchronously) {
    synchronizer = std::make_unique<HALPropertySynchronizer>(ioDevice.GetObjectID(), inSetting.mAddress);
  }
  // The action takes over the synchronizer, so a recorded write can be synchronous as well. A
  // setting that asks for an undo while there is no list is still written, just not recorded.
  if (inSetting.mRecordUndo && ioActions != nullptr) {
    ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_SetObjectProperty<T>>(
        ioDevice, inSetting.mAddress, inWanted, current, std::move(synchronizer)));
  } else if (synchronizer != nullptr) {
    SetPropertySynchronously(*synchronizer, inSetting.mAddress, inWanted, kSynchronousPropertyWriteTimeLimitMilliseconds);
  } else {
    ioDevice.SetPropertyData(inSetting.mAddress, 0, nullptr, sizeof(T), &inWanted);
  }
}

}  // namespace

// An unlisted mode counts as 'raud', so a new voice mode has to be added here. The list differs
// from the one in SetUsageCaseSampleRateForMode: 'vrnb' is 'rvoc' here but gets usage case 0
// there.
uint32_t GetStreamUsageForMode(uint32_t inMode) {
  switch (inMode) {
    case corvail::FourCC("hacc"):
      return corvail::FourCC("rlls");
    case corvail::FourCC("vhst"):
    case corvail::FourCC("vrcg"):
    case corvail::FourCC("vrom"):
    case corvail::FourCC("vrnb"):
    case corvail::FourCC("vmsg"):
      return corvail::FourCC("rvoc");
    default:
      return corvail::FourCC("raud");
  }
}

namespace RoutingHandlerUtilities {

// Returns a reference into the route itself, valid only as long as that route lives.
const std::vector<ConcreteConnection>& GetRouteConnections(const RouteProcessingInfo& inRoute) {
  OX_PRECONDITION(kLogArea_RoutingHandler, inRoute.mProcessingInfo.mRoute != nullptr);
  return inRoute.mProcessingInfo.mRoute->mConnections;
}

// Never returns null, so callers can use the result without a test.
PhysicalDevice* GetPortDevice(const Port& inPort) {
  PhysicalDevice* const device = inPort.GetOwningDevice();
  if (device == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingHandler, "could not get device for port \"%s\" (type: '%s').",
                 detail::PortText(inPort.GetDisplayName()).c_str(), FourCCToString(inPort.GetPortType()).c_str());
    throw VLException(static_cast<int32_t>(FourCC("what")));
  }
  return device;
}

// Settings are applied in list order. If one throws, the earlier ones stay on the device, and
// those that were recorded are already in ioActions for the caller to undo.
void ApplyDeviceProperties(PhysicalDevice* inDevice, uint32_t inSide, uint32_t inMode,
                           const ConnectionPropertiesMap* inProperties, RoutingHandlerActionList* ioActions) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr && inProperties != nullptr);
  const PortConfigurationKey key(inSide, inMode, GetDefaultSystemAudioEffectsSettings(), 0);
  const DevicePropertySettingList* settings = inProperties->GetDeviceProperties(key);
  // No entry for this side and mode is normal and leaves the device as it is.
  if (settings == nullptr) return;
  for (const DevicePropertySetting& setting : *settings) {
    // The stored type selects the template's type and with it the exact byte count read and
    // written. A setting stored as Float32 for an 8-byte property therefore fails in
    // ReadDeviceValue before a write.
    switch (setting.mValue.GetType()) {
      case kVariTypeUInt32:
        ApplyDeviceProperty(*inDevice, setting, setting.mValue.GetUInt32(), ioActions);
        break;
      case kVariTypeFloat32:
        ApplyDeviceProperty(*inDevice, setting, setting.mValue.GetFloat32(), ioActions);
        break;
      case kVariTypeFloat64:
        ApplyDeviceProperty(*inDevice, setting, setting.mValue.GetFloat64(), ioActions);
        break;
      default: {
        char message[64];
        std::snprintf(message, sizeof(message), "Illegal remote property VariType: %d",
                      static_cast<int>(setting.mValue.GetType()));
        OX_LOG_ERROR(kLogArea_RoutingUtilities, "%s", message);
        throw std::logic_error(message);
      }
    }
  }
}

// Reports a missing or read-only property through the status and records nothing, so a caller may
// treat the write as optional.
CorvailStatus RecordDevicePropertyAction(Object* inDevice, const CorvailPropertyAddress& inAddress,
                                         RoutingHandlerActionList* ioActions, uint32_t inValue) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr && ioActions != nullptr);
  if (!inDevice->HasProperty(inAddress)) return kCorvailHardwareUnknownPropertyError;
  if (!inDevice->IsPropertySettable(inAddress)) return kCorvailHardwareIllegalOperationError;
  // The last argument is the undo value, fixed at 0 whatever the device held before.
  ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(*inDevice, inAddress, inValue, 0));
  return 0;
}

void SetBasebandVoiceDestination(const CorvailPropertyAddress& inAddress, RoutingHandlerActionList* ioActions,
                                 uint32_t inDestination) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioActions != nullptr);
  static const char* const kBasebandUID = "Baseband Voice";
  PhysicalDevice* const device = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Baseband Voice"));
  // A missing device throws, while a device that cannot set the destination is only logged and the
  // caller carries on.
  if (device == nullptr) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Invalid device %s", kBasebandUID);
    throw VLException(kWhat);
  }
  if (!device->IsPropertySettable(inAddress)) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Device %s is unable to set destination", DeviceText(*device).c_str());
    return;
  }
  uint32_t current = 0;
  uint32_t size = sizeof(current);
  // Read before the write, because this value is what the undo puts back.
  device->GetPropertyData(inAddress, 0, nullptr, size, &current);
  if (!device->IsPropertySettable(inAddress)) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Device %s is unable to set destination", DeviceText(*device).c_str());
    return;
  }
  ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(*device, inAddress, inDestination, current));
}

// One pass over the connections gathers the A2DP devices and notes whether anything else takes
// part in the route; the writes wait until the whole route has been seen.
void ConfigureBluetoothA2DPProperty(const RouteProcessingInfo& inRoute, RoutingHandlerActionList* ioActions) {
  bool mixed = false;
  bool a2dp = false;
  std::vector<PhysicalDevice*> devices;
  for (const ConcreteConnection& connection : inRoute.mProcessingInfo.mRoute->mConnections) {
    const Port& destination = *connection.mDestinationPort;
    const uint32_t destinationType = destination.GetPortType();
    // An AP destination may lack an owning device; for the other types that is an error, thrown
    // before a write is made.
    if (destinationType != kOrvexPortTypeAP && destination.GetOwningDevice() == nullptr) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "could not get device for port \"%s\" (type: '%s').",
                   detail::PortText(destination.CopyName()).c_str(), FourCCToString(destinationType).c_str());
      throw VLException(kWhat);
    }
    // A connection is plain only when it runs from AP to A2DP; one that differs at either end
    // makes the route mixed.
    if (connection.mSourcePort->GetPortType() != kOrvexPortTypeAP || destinationType != kPortTypeA2DP) mixed = true;
    if (destinationType != kPortTypeA2DP) continue;
    a2dp = true;
    if (destination.GetOwningDevice() != nullptr) devices.push_back(destination.GetOwningDevice());
  }
  // AP to A2DP alone is not mixed and stops here. Adding a connection from AP to a speaker makes
  // it mixed, and the A2DP device then gets 'adoa' = 1.
  if (!mixed || !a2dp) return;
  for (PhysicalDevice* device : devices) {
    // The returned status is dropped, so a device without a settable 'adoa' is passed over and the
    // loop goes on.
    RecordDevicePropertyAction(device, CorvailPropertyAddress{FourCC("adoa"), FourCC("glob"), 0}, ioActions, 1);
  }
}

CorvailStatus SetWindNoiseFilter(bool inFlag, PhysicalDevice* inDevice) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr);
  const CorvailPropertyAddress address{FourCC("6wnf"), FourCC("inpt"), 0};
  if (!inDevice->HasProperty(address)) return 0;
  // The property runs opposite to the flag: true writes 0 and false writes 1. A device without the
  // property counts as success.
  const uint32_t value = inFlag ? 0 : 1;
  inDevice->SetPropertyData(address, 0, nullptr, sizeof(value), &value);
  return 0;
}

void ApplyCodecWindFilter(const MultiRouteProcessingInfo& inInfo, uint32_t inMode, uint32_t inPortType,
                          PhysicalDevice* inDevice) {
  if (!DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) return;
  Option<uint8_t> setting;
  if (inInfo.mModeVolumeSettings != nullptr) {
    setting = ModeVolumeSettings::GetCodecWindFilterSetting(*inInfo.mModeVolumeSettings, inMode, inPortType);
  }
  // An absent setting and a stored 0 both pass false, which writes 1; a stored 1 passes true,
  // which writes 0. Writing in both cases keeps an earlier mode's value from lingering.
  SetWindNoiseFilter(setting && setting.Value() != 0, inDevice);
}

void RecordOutputUnmute(PhysicalDevice& inDevice, uint32_t inPortType, RoutingHandlerActionList& ioActions,
                        UnmuteCheck inCheck) {
  const CorvailPropertyAddress address{FourCC("mute"), FourCC("outp"), inDevice.GetPropertyElementForPortType(inPortType)};
  // Each check applies only to its own mode, so kNone reaches the write without asking the device.
  if (inCheck == UnmuteCheck::kPresent && !inDevice.HasProperty(address)) return;
  if (inCheck == UnmuteCheck::kSettable && !inDevice.IsPropertySettable(address)) return;
  // Writes 0 to unmute, with 1 as the undo value whatever the mute state was before.
  ioActions.AddAndDo(std::make_unique<RoutingHandlerAction_SetPropertyUInt32>(inDevice, address, 0, 1));
}

std::shared_ptr<Object> MakeOutputMuteProxy(const PhysicalDevice& inDevice, uint32_t inPortType) {
  const std::weak_ptr<MuteControl> mute = inDevice.GetMuteControl(true, inPortType);
  // An expired pointer covers both a control that never existed and one already destroyed. The
  // proxy is made from the weak pointer, so holding the proxy does not by itself keep the control
  // alive.
  OX_THROW_IF(kLogArea_RoutingHandler, mute.expired(), std::runtime_error, "Unable to locate mute control.");
  return MakeWeakObjectProxy(mute);
}

void SetUsageCaseSampleRateForMode(uint32_t inMode, PhysicalDevice* inDevice) {
  uint32_t usageCase = 0;
  switch (inMode) {
    case FourCC("vhst"):
    case FourCC("vmsg"):
    case FourCC("vrcg"):
    case FourCC("vrom"):
      usageCase = kUsageCase_Voice;
      break;
    case FourCC("msmt"):
      usageCase = kUsageCase_Measurement;
      break;
    default:
      break;
  }
  // Called for every mode, so switching from a voice mode to an unlisted one replaces usage case 2
  // with 0.
  SetUsageCaseSampleRate(inDevice, usageCase);
}

void SetIOCycleUsage(AggregateDevice* inAggregate) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inAggregate != nullptr);
  const DeviceIdentity& identity = inAggregate->GetRouteRecord().mDeviceIdentity;
  // Aggregates of other device types keep their IO cycle usage, as does this one when the run-time
  // default is unset.
  if (identity.mDeviceType != FourCC("vdef")) return;
  const boost::optional<float> usage = RunTimeDefaults::OXTIOCycleUsage();
  if (!usage) return;
  const float value = *usage;
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Setting IOCycleUsage of %f on OXT %s", static_cast<double>(value),
              DeviceIdentityToString(identity).c_str());
  SetPropertyDataIfSettable(*inAggregate, CorvailPropertyAddress{FourCC("ncyc"), FourCC("glob"), 0}, sizeof(value), &value);
}

const ConcreteConnection* GetConnectionForRole(const PortRoleMap& inRoles, PortRole inRole) {
  const auto entry = inRoles.find(inRole);
  // A role can be in the map with a null connection, so callers see null for both cases and need
  // only one test.
  return entry != inRoles.end() ? entry->second : nullptr;
}

bool IsPortTypeAllowedForDevice(const CategoryInfo* inCategory, uint32_t inMode, uint32_t inPortType,
                                uint32_t inPortSubType) {
  // Tested before the category, so an exclusion list cannot bar these sub-types.
  if (inPortSubType == FourCC("aa2d") || inPortSubType == FourCC("ahfp") || inPortSubType == FourCC("aull")) return true;
  if (inCategory == nullptr) return true;
  const Option<std::vector<uint32_t>> excluded = FindExcludedPortTypesForModeOrDefault(inCategory->mModeSettings, inMode);
  // The absence of a category or a list means allowed. With a list of 'pspk' and 'prec', 'pspk' is
  // refused and a type not listed is accepted.
  if (!excluded) return true;
  const std::vector<uint32_t>& types = excluded.Value();
  return std::find(types.begin(), types.end(), inPortType) == types.end();
}

std::unique_ptr<AggregateDevice_Duplex> CreateDuplexAggregateDevice(
    const PhysicalDevicePortAssociation& inInput, const PhysicalDevicePortAssociation& inOutput,
    const RouteProcessingInfo& inRoute, const DiagnosticsContext& inDiagnostics,
    const SystemAudioEffectsSettings& inInputEffects, const Option<SystemAudioEffectsSettings>& inOutputEffects,
    std::vector<std::shared_ptr<AggregateDevice_IODelegate>> inHapticDebugAdapter,
    const SpeakerInputUsageSettings& inSpeakerInputUsage, std::set<uint32_t> inPortTypes,
    const Option<std::string>& inClockDeviceUID) {
  const MultiRouteProcessingInfo& info = inRoute.mProcessingInfo;
  OX_PRECONDITION(kLogArea_RoutingUtilities, info.mRoute != nullptr);
  // The aggregate is built first, then given its streams, and only then negotiates formats. The
  // unique pointer holds it throughout, so a throw from either later step destroys it and the
  // caller never sees a half-prepared device.
  auto aggregate = std::make_unique<AggregateDevice_Duplex>(
      inInput, inOutput,
      AggregateDevice_Simple::MakeCreationArguments(*info.mRoute, inDiagnostics, std::move(inHapticDebugAdapter),
                                                    std::move(inPortTypes), inClockDeviceUID),
      inSpeakerInputUsage);
  aggregate->CreateVirtualStreams(&inInput, &inOutput, *info.mRoute, info.mCategoryMode, inInputEffects,
                                  inOutputEffects);
  aggregate->NegotiateFormats();
  return aggregate;
}

}  // namespace RoutingHandlerUtilities

void SetUsageCaseSampleRate(PhysicalDevice* inDevice, uint32_t inUsageCase) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr);
  const CorvailPropertyAddress address{FourCC("cdes"), FourCC("glob"), 0};
  if (!inDevice->HasProperty(address)) return;
  // This owner has to outlive the write below, because what is sent is only a reference to the
  // dictionary, with the size of a pointer.
  const TL::QB::DictionaryRef description = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::make_KeyNumberPair("kind", inUsageCase), TL::QB::make_KeyNumberPair("UsageCaseSampleRate", 0)});
  const QBDictionaryRef reference = description.get();
  inDevice->SetPropertyData(address, 0, nullptr, sizeof(reference), &reference);
}

}  // namespace ox
