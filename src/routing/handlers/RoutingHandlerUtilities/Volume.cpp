// The volume controls of a route's output ports: finding or making them and configuring them
// from the routing database.
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "corvail/FourCC.h"
#include "physical/HardwareVolumeRange.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "physical/OutputVolumeControl_HAL_Common.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kRemapperProcessorType = FourCC("hear");
constexpr uint32_t kRemapperProperty = 21;
constexpr uint32_t kPerOXTControlPropertyFlags = 74;

// An output mode, when the route has one, takes the place of the general mode. Every volume lookup
// here must go through this choice, or the limits and the description could come from different
// modes.
uint32_t EffectiveMode(const MultiRouteProcessingInfo& inInfo) {
  const CategoryMode& categoryMode = inInfo.mCategoryMode;
  return categoryMode.mOutputMode.HasValue() ? categoryMode.mOutputMode.Value() : categoryMode.mMode;
}

std::string RouteText(const MultiRouteProcessingInfo& inInfo) { return CategoryModeToString(inInfo.mCategoryMode); }

bool IsBluetoothOutputSubType(uint32_t inSubType) { return inSubType == FourCC("aull") || inSubType == FourCC("aa2d"); }

// Kept by the control for as long as it uses the remapping processor.
struct VolumeRemapper : VolumeControl::OwnedObject {
  // Carries only the instance ID; the processor itself stays in the chain.
  explicit VolumeRemapper(uint32_t inInstanceID) : mInstanceID(inInstanceID) {}
  uint32_t mInstanceID;
};

// The first 'hear' processor of an output stream that carries the port's type.
std::unique_ptr<VolumeControl::OwnedObject> FindVolumeRemapper(const AggregateDevice& inAggregate, uint32_t inPortType) {
  const uint32_t streams = inAggregate.GetNumberStreams(true);
  for (uint32_t index = 0; index < streams; ++index) {
    VirtualStream* stream = inAggregate.GetStreamAtIndex(true, index);
    // A null stream ends the whole search, not just this step, so later streams are not examined.
    if (stream == nullptr) {
      OX_LOG_NOTE(kLogArea_RoutingUtilities, "No stream present to check for volume remapper");
      return nullptr;
    }
    bool carriesPort = false;
    // Ports are compared by type, so another port of the same type on the stream counts as well.
    for (const std::shared_ptr<Port>& port : stream->CopyAssociatedPorts()) {
      if (port != nullptr && port->GetPortType() == inPortType) carriesPort = true;
    }
    if (!carriesPort) continue;
    const std::shared_ptr<DSPChain>& chain = stream->GetDSPChain();
    // Only a chain holding the unit is asked its property: a chain of another kind may take the
    // question for a fault and log it.
    if (chain == nullptr || !chain->ContainsDSPProcessorType(kRemapperProcessorType) ||
        !chain->HasDSPProperty(kRemapperProcessorType, kRemapperProperty, 0)) {
      continue;
    }
    uint32_t instanceID = 0;
    // The chain's length is not asked for; the first index that returns a nonzero status marks its
    // end.
    for (uint32_t chainIndex = 0; chain->GetDSPProcessorInstanceIDAtChainIndex(chainIndex, instanceID) == 0;
         ++chainIndex) {
      DSPProcessorType type = 0;
      // An instance whose type cannot be read is passed over, so one failure does not hide a
      // remapper further along the chain.
      if (DSPProcessorManager::Instance().GetDSPProcessorInstanceType(instanceID, type) != 0) continue;
      if (type != kRemapperProcessorType) continue;
      OX_LOG_NOTE(kLogArea_RoutingUtilities, "Found dsp %s at instance id %u", FourCCToString(type).c_str(), instanceID);
      OX_LOG_NOTE(kLogArea_RoutingUtilities, "reconfiguring volume control with remapper");
      return std::make_unique<VolumeRemapper>(instanceID);
    }
  }
  return nullptr;
}

// The entries inside the range (all of them when the range is empty or inverted), paired up.
std::vector<CorvailValueRange> CurveSegments(const std::vector<float>& inCurve, const CorvailValueRange& inRange) {
  std::vector<double> kept;
  // A range whose maximum does not exceed its minimum cannot select anything sensible and is
  // treated as no limit.
  const bool bounded = inRange.mMaximum > inRange.mMinimum;
  for (const float entry : inCurve) {
    // NaN must be dropped explicitly: both range comparisons are false for it, so it would
    // otherwise pass as a valid entry.
    if (std::isnan(entry)) continue;
    if (bounded && (entry < inRange.mMinimum || entry > inRange.mMaximum)) continue;
    kept.push_back(entry);
  }
  std::vector<CorvailValueRange> segments;
  // Neighbouring segments share an end point. With the curve -60, -40, -20, 0 and the range -50 to
  // 0, the entries -40, -20, 0 remain and give the segments -40 to -20 and -20 to 0. Fewer than
  // two entries give no segment.
  for (size_t index = 1; index < kept.size(); ++index) segments.push_back(CorvailValueRange{kept[index - 1], kept[index]});
  return segments;
}

// The device's 'cvod' as floats; none when it has none, cannot be read or is empty.
boost::optional<std::vector<float>> ReadDeviceVolumeCurve(const PhysicalDevice& inDevice) {
  const CorvailPropertyAddress address{FourCC("cvod"), FourCC("glob"), 0};
  // Fetched before the try block so that the handler below can still name the device.
  const std::string name = DeviceUIDText(inDevice);
  try {
    if (!inDevice.HasProperty(address)) return {};
    QBArrayRef array = nullptr;
    uint32_t size = sizeof(array);
    inDevice.GetPropertyData(address, 0, nullptr, size, &array);
    // Both the returned size and the pointer are checked before the value is used as an array.
    if (size != sizeof(array) || array == nullptr) return {};
    const TL::QB::ArrayRef owned(array);
    std::vector<float> curve;
    const QBIndex count = QBArrayGetCount(array);
    for (QBIndex index = 0; index < count; ++index) {
      const auto number = static_cast<QBNumberRef>(QBArrayGetValueAtIndex(array, index));
      float value = 0;
      // Entries that are null, not numbers or not convertible are left out, and the rest keep
      // their order.
      if (number != nullptr && QBGetTypeID(number) == QBNumberGetTypeID() &&
          QBNumberGetValue(number, kQBNumberFloat32Type, &value)) {
        curve.push_back(value);
      }
    }
    // Also reached when the array had entries but none was usable. Returning none instead of an
    // empty curve makes ConfigureVolumeControl use the decibel range.
    if (curve.empty()) {
      OX_LOG_NOTE(kLogArea_RoutingUtilities, "Device %s VolumeCurveProperty returned empty array", name.c_str());
      return {};
    }
    std::string text = "VolumeCurve: ";
    for (const float entry : curve) {
      char value[32];
      std::snprintf(value, sizeof(value), ", %f", static_cast<double>(entry));
      text += value;
    }
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Volume curve entries: %s", text.c_str());
    return curve;
  } catch (const std::exception& error) {
    // A curve is optional, so a standard exception while reading it is logged and treated as no
    // curve, and the control is still made.
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Caught exception %s getting volume curve from device %s", error.what(),
                 name.c_str());
    return {};
  }
}

// Applies the volume the control holds to its new configuration: the hardware part to the device
// and the software part to the route's chain, as a client's write of the same volume would.
void ApplyConfiguredVolume(VolumeControl& ioControl) {
  const CorvailPropertyAddress address{FourCC("volm"), kCorvailObjectPropertyScopeGlobal, 0};
  // A control without a volume, or with one that cannot be written, is left as it is.
  if (!ioControl.HasProperty(address) || !ioControl.IsPropertySettable(address)) return;
  // The new route's device and chain hold another level than the control reports until this.
  // A volume that cannot be applied (hardware only on a device without hardware volume) fails
  // the client's next write, not the route.
  ExceptionBarrier(
      [&] {
        float scalar = 0.0f;
        uint32_t size = sizeof(scalar);
        // The scalar is read and then written back unchanged; the write is what makes the control
        // work out its levels again under the new configuration.
        ioControl.GetPropertyData(address, 0, nullptr, size, &scalar);
        ioControl.SetPropertyData(address, 0, nullptr, sizeof(scalar), &scalar);
      },
      "", __LINE__);
}

}  // namespace

namespace RoutingHandlerUtilities {

// Collects the limits, the extended description and the curve kind for the port's subtype in the
// route's effective mode. Each field is looked up separately and stays unset when no source has
// it, so the caller keeps its own value. The scope affects only the extended description.
VolumeProperties GetExtendedVolumeDescription(const Port* inPort, const ConnectionPropertiesMap* inProperties,
                                              const MultiRouteProcessingInfo& inInfo, uint32_t inScope) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPort != nullptr && inProperties != nullptr);
  const uint32_t mode = EffectiveMode(inInfo);
  const PortConfigurationKey key(kPortConfigurationSide_Destination, mode, GetDefaultSystemAudioEffectsSettings(),
                                 inPort->GetSubType());
  VolumeProperties properties;
  // A run-time default beats the database, and minimum and maximum are decided independently. With
  // a default minimum of -50 and database limits of -60 and 0, the result is -50 to 0.
  if (const boost::optional<float> minimum = RunTimeDefaults::MinOutputVolume()) {
    properties.Min = minimum;
  } else if (const Option<float> database = inProperties->GetMinimumVolumeDecibels(key)) {
    properties.Min = database.Value();
  }
  if (const boost::optional<float> maximum = RunTimeDefaults::MaxOutputVolume()) {
    properties.Max = maximum;
  } else if (const Option<float> database = inProperties->GetMaximumVolumeDecibels(key)) {
    properties.Max = database.Value();
  }
  if (const ExtendedVolumeDescription* description =
          inProperties->GetExtendedVolumeDescription(key, static_cast<int32_t>(inScope))) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Extended volume description available for volume control scope %u", inScope);
    // This is a plain pointer into the connection's properties, so those must outlive the returned
    // object.
    properties.Ext = description;
  }
  // The transfer function of the connection wins. The mode's table is only a fallback, and it is
  // searched by port type, not by the subtype used in the key.
  if (const Option<uint32_t> curve = inProperties->GetVolumeCurveTransferFunction(key)) {
    properties.Curve = curve.Value();
  } else if (inInfo.mModeVolumeSettings != nullptr) {
    const Option<const PortTypeToUInt32Map*> table =
        FindExtendedVolumeDescriptionsForModeOrDefault(*inInfo.mModeVolumeSettings, mode);
    if (table) {
      const auto entry = table.Value()->find(inPort->GetPortType());
      // A port type missing from the table leaves the curve unset, which ConfigureVolumeControl
      // turns into kind 0.
      if (entry != table.Value()->end()) properties.Curve = entry->second;
    }
  }
  return properties;
}

// Works out the curve range, the hardware range and the volume mode first, then hands them to the
// control in one call and finally applies the held volume. Properties must not be null, because
// GetExtendedVolumeDescription requires them.
void ConfigureVolumeControl(VolumeControl* ioControl, AggregateDevice* inAggregate, Port* inPort,
                            const ConnectionPropertiesMap* inProperties, const MultiRouteProcessingInfo& inInfo,
                            uint32_t inScope, const boost::optional<std::vector<float>>& inDeviceCurve) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioControl != nullptr && inAggregate != nullptr && inPort != nullptr);
  const VolumeProperties properties = GetExtendedVolumeDescription(inPort, inProperties, inInfo, inScope);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "VolumeProperties for Port: %s is %s",
              FourCCToString(inPort->GetPortType()).c_str(), properties.Describe().c_str());

  // Starts from the control's present curve range, so a limit that no source specifies stays as it
  // was.
  CorvailValueRange desired = ioControl->GetVolumeCurveRangeDB();
  if (properties.Min) desired.mMinimum = *properties.Min;
  if (properties.Max) desired.mMaximum = *properties.Max;
  const uint32_t curveKind = properties.Curve ? *properties.Curve : 0;
  // The hardware range is kept apart from the desired curve range: the limits found above do not
  // narrow it, and only the mixed mode below may replace it.
  const CorvailValueRange hardware = ioControl->GetHardwareDecibelRange();
  VolumeConfiguration configuration;
  configuration.mHardwareMinimumDB = hardware.mMinimum;
  configuration.mHardwareMaximumDB = hardware.mMaximum;

  const ExtendedVolumeDescription* description = properties.Ext ? *properties.Ext : nullptr;
  // Without an extended description the configuration keeps its default mode and only the hardware
  // range is filled in.
  if (IsExtendedVolumeDescriptionPresent(description)) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Found extended volume description: %s",
                ExtendedVolumeDescriptionToString(*description).c_str());
    // A description that names no mode is treated as hardware only.
    uint32_t mode = description->SWVolumeMode ? *description->SWVolumeMode : HardwareOnly;
    // Relies on HardwareOnlyReadOnly being the highest known mode, so a mode added after it has to
    // be admitted here.
    if (mode > HardwareOnlyReadOnly) {
      OX_ASSERT(kLogArea_RoutingUtilities, false,
                "Logic error: a proper software volume mode was not specified in the routing database");
      // An unknown mode has no meaning the control could follow: hardware only.
      mode = HardwareOnly;
    }
    if (mode != HardwareOnly) {
      OX_ASSERT(kLogArea_RoutingUtilities, inPort->GetPortType() != FourCC("phac"),
                "Logic error: attempting to use software volume for hearing aid compliance");
      configuration.mSoftwareVolumeCommand = inAggregate->GetSoftwareVolumeCommand(inPort);
      // Software volume needs a live command from the aggregate. Without one the mode drops to
      // hardware only, and the ranges of the mixed mode are skipped with it, so the device's own
      // range stays in force.
      if (configuration.mSoftwareVolumeCommand.expired()) {
        OX_LOG_ERROR(kLogArea_RoutingUtilities, "%s",
                     "Routing database specified SW volume but no SW volume is associated with the aggregate "
                     "device...falling back to HW-only volume");
        mode = HardwareOnly;
      } else if (mode == SoftwareHardwareMix) {
        // Each limit replaces the device's value only when present. For a device range of -60 to 0
        // and a minVolume of -40 alone, the configuration holds -40 to 0.
        if (description->minVolume) configuration.mHardwareMinimumDB = *description->minVolume;
        if (description->maxVolume) configuration.mHardwareMaximumDB = *description->maxVolume;
        // The override replaces both ends of the curve range, including limits taken from run-time
        // defaults. A desired range of -50 to 0 with an override of -30 and -5 becomes -30 to -5.
        if (description->override) desired = CorvailValueRange{description->override->first, description->override->second};
      }
    }
    // Stored only after the fallbacks above, so the control sees the mode that can really be used
    // and not the one first requested.
    configuration.mMode = mode;
  }

  const uint32_t splitter = inPort->IsInSplitterRoute() ? 1 : 0;
  // Null when no stream of this port type has the processor; the control is then configured
  // without one.
  std::unique_ptr<VolumeControl::OwnedObject> remapper = FindVolumeRemapper(*inAggregate, inPort->GetPortType());
  if (!inDeviceCurve) {
    // Without a device curve the control gets the decibel range and the curve kind.
    ioControl->SetVolumeCurveRangeDB(desired, curveKind, &configuration, remapper, splitter);
  } else {
    // With a device curve the segments replace both: the desired range only selects entries, and
    // the curve kind is not passed on.
    ioControl->Reconfigure(CurveSegments(*inDeviceCurve, desired), &configuration, remapper, splitter);
  }
  // Has to come last, since the held volume must be split between hardware and software by the new
  // configuration.
  ApplyConfiguredVolume(*ioControl);
}

// Configures the control the device already has for this output port type and does not make a new
// one. The caller receives a weak reference and must be ready for the control to go away.
std::weak_ptr<VolumeControl> CreateGlobalVolumeControl(const MultiRouteProcessingInfo& inInfo,
                                                       AggregateDevice* inAggregate, Port* inOutputPort,
                                                       const ConnectionPropertiesMap* inProperties,
                                                       RoutingHandlerActionList* ioActions,
                                                       bool inForceBluetoothSoftwareVolume) {
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Creating Global Volume Control for %s", RouteText(inInfo).c_str());
  OX_PRECONDITION(kLogArea_RoutingUtilities, inOutputPort != nullptr && inOutputPort->GetOwningDevice() != nullptr);
  PhysicalDevice* const device = inOutputPort->GetOwningDevice();
  const std::weak_ptr<VolumeControl> result = device->GetVolumeControl(true, inOutputPort->GetPortType());
  const std::shared_ptr<VolumeControl> control = result.lock();
  // The reference is locked before use, and the resulting shared pointer keeps the control alive
  // while it is configured. A missing control is an error for the route, not something to skip.
  OX_THROW_IF(kLogArea_RoutingUtilities, control == nullptr, std::runtime_error, "Unable to locate output volume control");
  // Scope 0 selects the global description, and the empty last argument means that no device curve
  // is read for this control.
  ConfigureVolumeControl(control.get(), inAggregate, inOutputPort, inProperties, inInfo, 0, {});
  // Both conditions are needed: one of the two Bluetooth subtypes, and either the caller's force
  // flag or a device that reports the feature. The action list may be null for other ports.
  if (IsBluetoothOutputSubType(inOutputPort->GetSubType()) &&
      (inForceBluetoothSoftwareVolume || PortUtilities::DeviceHasSwsp(device))) {
    OX_PRECONDITION(kLogArea_RoutingUtilities, ioActions != nullptr);
    ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_BluetoothSoftwareVolume>(device, 0));
  }
  return result;
}

// Makes a new control for each call and returns it as shared, so the caller has to keep it. It
// uses scope 1 and the device's own volume curve when there is one, where
// CreateGlobalVolumeControl uses scope 0 and no curve.
std::shared_ptr<VolumeControl> CreatePerOXTSoftwareVolumeControl(const MultiRouteProcessingInfo& inInfo,
                                                                 AggregateDevice* inAggregate, Port* inOutputPort,
                                                                 const ConnectionPropertiesMap* inProperties,
                                                                 RoutingHandlerActionList* ioActions) {
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Creating PerOXT Software Volume Control for %s", RouteText(inInfo).c_str());
  OX_PRECONDITION(kLogArea_RoutingUtilities, inOutputPort != nullptr && inOutputPort->GetOwningDevice() != nullptr);
  PhysicalDevice* const device = inOutputPort->GetOwningDevice();
  std::shared_ptr<VolumeControl> control = CreatePerOXTOutputVolumeControl(device);
  ConfigureVolumeControl(control.get(), inAggregate, inOutputPort, inProperties, inInfo, 1,
                         ReadDeviceVolumeCurve(*device));
  // Here the subtype alone is enough; neither a force flag nor a device feature is consulted as it
  // is for the global control.
  if (IsBluetoothOutputSubType(inOutputPort->GetSubType())) {
    OX_PRECONDITION(kLogArea_RoutingUtilities, ioActions != nullptr);
    ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_BluetoothSoftwareVolume>(device, 1));
  }
  return control;
}

// Only constructs the control. It has none of the route's limits, curve or software command until
// ConfigureVolumeControl has run on it.
std::shared_ptr<VolumeControl> CreatePerOXTOutputVolumeControl(PhysicalDevice* inDevice) {
  return std::make_shared<OutputVolumeControl_HAL_Common>(inDevice, FourCC("outp"), 0, 0, kPerOXTControlPropertyFlags,
                                                          nullptr);
}

// Returns the software volume mode from the description, not the description itself. The key is
// built as in GetExtendedVolumeDescription, so both find the same entry for a given scope.
boost::optional<uint32_t> GetExtendedVolumeDescriptionForRoute(const MultiRouteProcessingInfo& inInfo,
                                                              const ConcreteConnection& inConnection, uint32_t inScope) {
  OX_PRECONDITION(kLogArea_RoutingUtilities,
                  inConnection.mDestinationPort != nullptr && inConnection.mConnectionProperties != nullptr);
  const PortConfigurationKey key(kPortConfigurationSide_Destination, EffectiveMode(inInfo),
                                 GetDefaultSystemAudioEffectsSettings(), inConnection.mDestinationPort->GetSubType());
  const ExtendedVolumeDescription* description =
      inConnection.mConnectionProperties->GetExtendedVolumeDescription(key, static_cast<int32_t>(inScope));
  if (description == nullptr) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Extended Volume description of scope %d absent for route %s",
                static_cast<int>(inScope), RouteText(inInfo).c_str());
    return {};
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "PerOXT Volume description of scope %d present for route %s",
              static_cast<int>(inScope), RouteText(inInfo).c_str());
  // The mode is optional as well, so an empty result can mean either no description or a
  // description without a mode.
  return description->SWVolumeMode;
}

boost::optional<uint32_t> GetPerOXTVolumeDescription(const MultiRouteProcessingInfo& inInfo, const PortRoleMap& inRoles,
                                                     PortRole inRole, bool inPerVirtualDevice) {
  const ConcreteConnection* connection = GetConnectionForRole(inRoles, inRole);
  // A role without a connection gives an empty result, so callers need not check the role first.
  if (connection == nullptr) {
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Missing ActivationParams for connection %u", inRole);
    return {};
  }
  // The flag picks the scope: 1 for a description per virtual device, 0 for the global one,
  // matching the scopes used when the two kinds of control are created.
  return GetExtendedVolumeDescriptionForRoute(inInfo, *connection, inPerVirtualDevice ? 1 : 0);
}

}  // namespace RoutingHandlerUtilities
}  // namespace ox
