// The input volume control of a recording route: its limits and default from the routing
// database and the run-time uplink gains, and the modes that publish it.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeControl.h"

namespace ox {

using corvail::FourCC;

namespace {

// Looks up one port type in the table that inFind selects for the mode. Missing settings, a
// missing table and a missing entry all give an empty result, which lets callers tell "not
// specified" from a real 0 dB: an entry of 0.0 comes back as a set optional holding 0.0.
template <class Find>
boost::optional<float> FromTable(const VolumeSettings* inSettings, uint32_t inMode, uint32_t inPortType, Find inFind) {
  if (inSettings == nullptr) return {};
  const Option<const PortTypeToDecibelsMap*> table = inFind(*inSettings, inMode);
  if (!table) return {};
  const auto entry = table.Value()->find(inPortType);
  if (entry == table.Value()->end()) return {};
  return entry->second;
}

// Converts the database's Option to the boost::optional used here, keeping "no value" distinct
// from zero.
boost::optional<float> ToOptional(const Option<float>& inValue) {
  if (!inValue) return {};
  return inValue.Value();
}

// Throws the database error unless the description lets the database widen the hardware range.
void CheckLimit(bool inOutside, const char* inFormat, double inDatabase, double inHardware) {
  if (!inOutside) return;
  // The format must take exactly two doubles, the database value first and the hardware value
  // second. Text beyond 255 characters is cut off, and the exception keeps its own copy of the
  // message, so the local buffer may go away.
  char message[256];
  std::snprintf(message, sizeof(message), inFormat, inDatabase, inHardware);
  OX_LOG_ERROR(kLogArea_RoutingUtilities, "%s", message);
  throw std::runtime_error(message);
}

}  // namespace

namespace RoutingHandlerUtilities {

// Picks the uplink gain by the pair of port types, since the same microphone needs a different
// gain for each output. For example, pmbi with phpw gives the speakerphone gain, while pmwi with
// phpw gives the headset gain. An unlisted pair gives an empty result, and GetInputVolumeLimits
// then tries the general codec gain.
boost::optional<float> CheckCodecInputGainDefaultForCall(uint32_t inInputPortType, uint32_t inOutputPortType) {
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "CheckCodecInputGainDefaultForCall input port: %s output port: %s",
              FourCCToString(inInputPortType).c_str(), FourCCToString(inOutputPortType).c_str());
  if (inInputPortType == FourCC("pmbi") && inOutputPortType == FourCC("prec")) return RunTimeDefaults::HandsetUplinkGain();
  if (inInputPortType == FourCC("pmbi") && (inOutputPortType == FourCC("pspk") || inOutputPortType == FourCC("phpw"))) {
    return RunTimeDefaults::SpeakerphoneUplinkGain();
  }
  if (inInputPortType == FourCC("pmwi") && inOutputPortType == FourCC("phpw")) return RunTimeDefaults::HeadsetUplinkGain();
  if (inInputPortType == FourCC("ptti") && inOutputPortType == FourCC("ptto")) return RunTimeDefaults::TTYUplinkGain();
  return {};
}

// The connection's own value, keyed by mode, port subtype and sub-ports, wins over the mode-wide
// table, which is keyed by port type alone. Null properties or null settings just skip that
// source, and the result is empty if neither has a value.
boost::optional<float> GetDefaultInputVolume(uint32_t inPortType, uint32_t inPortSubType,
                                             const std::vector<uint32_t>& inSubPorts,
                                             const ConnectionPropertiesMap* inProperties,
                                             const VolumeSettings* inModeVolumeSettings, uint32_t inMode) {
  boost::optional<float> value;
  if (inProperties != nullptr) {
    value = ToOptional(inProperties->GetDefaultVolumeDecibels(
        PortConfigurationKey(kPortConfigurationSide_Source, inMode, GetDefaultSystemAudioEffectsSettings(),
                             inPortSubType, inSubPorts)));
  }
  if (!value) value = FromTable(inModeVolumeSettings, inMode, inPortType, FindDefaultVolumesForModeOrDefault);
  if (value) OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Returning default volume %f.", static_cast<double>(*value));
  return value;
}

// Gathers default, minimum, maximum and extended description, each of which may stay empty. The
// default comes from the first source that has one: the call gain for the port pair, the codec
// gain, the connection's properties, then the mode's table. The first two are tried only if the
// caller asks for the override check and the port type is overridable, and the call gain only on
// call routes.
VolumeProperties GetInputVolumeLimits(bool inCheckDefaultVolumeOverride, bool inCallRoute, const Port* inInputPort,
                                      const Port* inOutputPort, const std::vector<uint32_t>& inSubPorts,
                                      const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                      const VolumeSettings* inModeVolumeSettings) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inInputPort != nullptr && inOutputPort != nullptr &&
                                                 inInputPort->GetOwningDevice() != nullptr && inProperties != nullptr);
  const uint32_t inputType = inInputPort->GetPortType();
  VolumeProperties limits;
  // Run-time gains apply to these three input port types only. Other types go straight to the
  // database default, even when the caller asks for the override check.
  const bool overridable = inputType == FourCC("pmbi") || inputType == FourCC("ptti") || inputType == FourCC("pmwi");
  if (inCheckDefaultVolumeOverride && overridable) {
    if (inCallRoute) {
      limits.Default = CheckCodecInputGainDefaultForCall(inputType, inOutputPort->GetPortType());
      if (limits.Default) {
        OX_LOG_NOTE(kLogArea_RoutingUtilities,
                    "Caller requested a check for default volume override, and we found %f for call routes.",
                    static_cast<double>(*limits.Default));
      }
    }
    // Tests whether a value is present, not its size, so a call gain of 0 dB counts as found and
    // is not replaced by the codec gain.
    if (!limits.Default) {
      limits.Default = RunTimeDefaults::CodecInputGain();
      if (limits.Default) {
        OX_LOG_NOTE(kLogArea_RoutingUtilities, "Caller requested a check for default volume override, and we found %f.",
                    static_cast<double>(*limits.Default));
      }
    }
  }
  if (!limits.Default) {
    limits.Default = GetDefaultInputVolume(inputType, inInputPort->GetSubType(), inSubPorts, inProperties,
                                           inModeVolumeSettings, inMode);
  }
  // The description is looked up with subtype 0 and no sub-ports, unlike the limits below, whose
  // key names both. Changing one key does not change the other lookup.
  const PortConfigurationKey descriptionKey(kPortConfigurationSide_Source, inMode,
                                            GetDefaultSystemAudioEffectsSettings(), 0);
  // Ext is set only for a non-null description and holds a pointer, not a copy.
  if (const ExtendedVolumeDescription* description = inProperties->GetExtendedVolumeDescription(descriptionKey, 0)) {
    limits.Ext = description;
  }
  const PortConfigurationKey key(kPortConfigurationSide_Source, inMode, GetDefaultSystemAudioEffectsSettings(),
                                 inInputPort->GetSubType(), inSubPorts);
  // Minimum and maximum are resolved independently, so one may come from the connection and the
  // other from the mode's table. Either may also stay empty, and ConfigureInputVolumeControl then
  // keeps the hardware bound on that side.
  limits.Min = ToOptional(inProperties->GetMinimumVolumeDecibels(key));
  if (!limits.Min) limits.Min = FromTable(inModeVolumeSettings, inMode, inputType, FindMinimumVolumesForModeOrDefault);
  if (limits.Min) OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Returning minimum volume %f.", static_cast<double>(*limits.Min));
  limits.Max = ToOptional(inProperties->GetMaximumVolumeDecibels(key));
  if (!limits.Max) limits.Max = FromTable(inModeVolumeSettings, inMode, inputType, FindMaximumVolumesForModeOrDefault);
  if (limits.Max) OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Returning maximum volume %f.", static_cast<double>(*limits.Max));
  return limits;
}

// Works out the decibel range from hardware and database, lets an extended description add
// software volume, hands the range to the control, and lastly stores or clears the default. A
// limit that fails its check throws before the control has been changed.
void ConfigureInputVolumeControl(VolumeControl* ioControl, AggregateDevice* inAggregate,
                                 bool inCheckDefaultVolumeOverride, bool inCallRoute, Port* inInputPort,
                                 Port* inOutputPort, const std::vector<uint32_t>& inSubPorts,
                                 const ConnectionPropertiesMap* inProperties, uint32_t inMode,
                                 const VolumeSettings* inModeVolumeSettings) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioControl != nullptr && inAggregate != nullptr &&
                                                 inInputPort != nullptr && inOutputPort != nullptr);
  // Runs first because its precondition also covers the input port's owning device and the
  // properties, and that device is used below to decide settable.
  const VolumeProperties limits = GetInputVolumeLimits(inCheckDefaultVolumeOverride, inCallRoute, inInputPort,
                                                       inOutputPort, inSubPorts, inProperties, inMode,
                                                       inModeVolumeSettings);
  const CorvailValueRange hardware = ioControl->GetHardwareDecibelRange();
  // Starts from the hardware range, so a limit that the database leaves out keeps its hardware
  // value. The original range stays in hardware for the checks and the configuration.
  CorvailValueRange desired = hardware;
  const ExtendedVolumeDescription* description = limits.Ext ? *limits.Ext : nullptr;
  const bool present = IsExtendedVolumeDescriptionPresent(description);
  // Limits are held to the hardware range only if a description is present and has no override.
  // Take a hardware maximum of 20 and a database maximum of 25: with no description, or with one
  // that has an override, 25 is accepted here; with a description lacking an override, CheckLimit
  // throws.
  const bool checked = present && !description->override;
  const bool settable =
      inInputPort->GetOwningDevice()->HasProperty(CorvailPropertyAddress{FourCC("vdb#"), FourCC("inpt"), 0});

  // Without the decibel-range property on the device's input side, the database maximum is neither
  // checked nor applied.
  if (limits.Max && settable) {
    CheckLimit(checked && *limits.Max > hardware.mMaximum,
               "Routing database error: Routing database specified a maximum decibel volume (%f) above "
               "ioVolumeControl's maximum hardware range (%f).",
               *limits.Max, hardware.mMaximum);
    desired.mMaximum = *limits.Max;
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Reconfigured input volume control's maximum decibel volume to %f.",
                   desired.mMaximum);
  } else {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "%s",
                   "Skipped setting device input max volume in decibels: the routing database did not request it or "
                   "hardware does not support volume control.");
  }
  // Handled apart from the maximum, so a route may narrow or widen just one end of the range.
  if (limits.Min && settable) {
    CheckLimit(checked && *limits.Min < hardware.mMinimum,
               "Routing database error: Routing database specified a minimum decibel volume (%f) below "
               "ioVolumeControl's minimum hardware range (%f).",
               *limits.Min, hardware.mMinimum);
    desired.mMinimum = *limits.Min;
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Reconfigured input volume control's minimum decibel volume to %f.",
                   desired.mMinimum);
  } else {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "%s",
                   "Skipped setting device input min volume in decibels: the routing database did not request it or "
                   "hardware does not support volume control.");
  }

  // The reported hardware bounds start as the real ones; only the software and hardware mix below
  // replaces them. Without a description, mMode keeps its initial value.
  VolumeConfiguration configuration;
  configuration.mHardwareMinimumDB = hardware.mMinimum;
  configuration.mHardwareMaximumDB = hardware.mMaximum;
  if (present) {
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Found extended volume description: %s",
                   ExtendedVolumeDescriptionToString(*description).c_str());
    // A description that names no software mode counts as HardwareOnly, which skips the software
    // branch.
    uint32_t mode = description->SWVolumeMode ? *description->SWVolumeMode : HardwareOnly;
    OX_ASSERT(kLogArea_RoutingUtilities, mode == SoftwareHardwareMix,
              "Logic error: a proper software volume mode was not specified in the routing database");
    if (mode != HardwareOnly) {
      configuration.mSoftwareVolumeCommand = inAggregate->GetSoftwareVolumeCommand(inInputPort);
      // Software volume needs a live command from the aggregate. Without one the mode drops to
      // HardwareOnly, and the description's bounds and override are left out, so desired keeps the
      // limits worked out above.
      if (configuration.mSoftwareVolumeCommand.expired()) {
        OX_LOG_ERROR(kLogArea_RoutingUtilities, "%s",
                     "Routing database specified SW volume but no SW volume is associated with the aggregate "
                     "device... falling back to HW-only volume");
        mode = HardwareOnly;
      } else if (mode == SoftwareHardwareMix) {
        // The description's bounds are applied one by one, so a missing one keeps the real
        // hardware value. The override, if present, replaces the whole desired range, including
        // any database limits set above.
        if (description->minVolume) configuration.mHardwareMinimumDB = *description->minVolume;
        if (description->maxVolume) configuration.mHardwareMaximumDB = *description->maxVolume;
        if (description->override) desired = CorvailValueRange{description->override->first, description->override->second};
      }
    }
    // Only the modes the control knows are handed on; anything else is hardware only.
    configuration.mMode = mode <= HardwareOnlyReadOnly ? mode : HardwareOnly;
  }
  std::unique_ptr<VolumeControl::OwnedObject> noRemapper;
  // The range is set before the default is stored below, so the control already has this route's
  // limits when the default arrives.
  ioControl->SetVolumeCurveRangeDB(desired, 0, &configuration, noRemapper, 0);

  if (limits.Default) {
    const float value = *limits.Default;
    // The value is also written through the vold property only when storing it returns true;
    // otherwise just the store call is made.
    if (ioControl->StoreDefaultVolumeDecibels(value)) {
      ioControl->SetPropertyData(CorvailPropertyAddress{FourCC("vold"), FourCC("glob"), 0}, 0, nullptr, sizeof(value),
                                 &value);
    }
    // Returns here so that the clearing below does not wipe the default just stored.
    return;
  }
  // With no default for this route, one left from an earlier configuration is dropped, so it
  // cannot carry over.
  ioControl->ClearDefaultVolumeDecibels();
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "%s",
                 "Skipped setting device input volume in decibels: the routing database did not request it and there "
                 "was no default to define the value.");
}

// Asks for the override check but not as a call route, so the codec gain can replace the database
// default while the per-pair call gains are never consulted. Throws std::runtime_error if the
// control has already gone.
void ConfigureConnectionInputVolume(const std::weak_ptr<VolumeControl>& inControl, AggregateDevice& inAggregate,
                                    const ConcreteConnection& inConnection, const std::vector<uint32_t>& inSubPorts,
                                    const MultiRouteProcessingInfo& inInfo) {
  // Holding the lock result keeps the control alive until configuration finishes, since the
  // function below takes a raw pointer.
  const std::shared_ptr<VolumeControl> control = inControl.lock();
  OX_THROW_IF(kLogArea_RoutingHandler, control == nullptr, std::runtime_error, "Unable to locate input volume control.");
  ConfigureInputVolumeControl(control.get(), &inAggregate, true, false, inConnection.mSourcePort.get(),
                              inConnection.mDestinationPort.get(), inSubPorts, inConnection.mConnectionProperties,
                              inInfo.mCategoryMode.mMode, inInfo.mModeVolumeSettings);
}

// The answer depends on the mode alone; the device is only required to be non-null, and a null one
// throws even for modes that would return false.
bool ModeUsesInputVolumeControl(uint32_t inMode, PhysicalDevice* inInputControlDevice) {
  OX_THROW_IF(kLogArea_RoutingUtilities, inInputControlDevice == nullptr, std::logic_error, "inPhysicalDevice is NULL.");
  switch (inMode) {
    case FourCC("hacc"):
    case FourCC("imdf"):
    case FourCC("imlp"):
    case FourCC("imvr"):
    case FourCC("mcam"):
    case FourCC("msmt"):
    // The trailing space is part of the code, which has four characters like the others.
    case FourCC("raw "):
    case FourCC("spre"):
      return true;
    case FourCC("fdra"):
    case FourCC("gmct"):
    case FourCC("imoc"):
    case FourCC("imvc"):
    case FourCC("movp"):
    case FourCC("rmvc"):
    case FourCC("spkn"):
    case FourCC("vhst"):
    case FourCC("vmsg"):
    case FourCC("vpgc"):
    case FourCC("vprm"):
    case FourCC("vpvi"):
    case FourCC("vpvo"):
    case FourCC("vrcg"):
    case FourCC("vrnb"):
    case FourCC("vrom"):
      return false;
    // Every known mode is listed above, including those that return false, so a new mode shows up
    // here until it is given a case. If execution continues past the assertion, the mode is
    // treated as not using the input volume control.
    default:
      OX_ASSERT(kLogArea_RoutingUtilities, false, "Unhandled mode '%s' in switch statement", FourCCToString(inMode).c_str());
      return false;
  }
}

}  // namespace RoutingHandlerUtilities
}  // namespace ox
