// The headset volume curves of playback dosimetry: how the device's volume control maps onto the
// level the headphones produce.
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "dsp/HollinReporting.h"
#include "dsp/PlaybackDosimetry.h"
#include "utilities/Log.h"
#include "utilities/ProductSettings.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

using corvail::FourCC;

// Seventeen rising levels, one for each of the kBuiltInOutputMapSteps input steps. The static
// vector is built on the first call and lives on, so the returned reference stays valid.
const std::vector<float>& FirstBuiltInOutputMap() {
  static const std::vector<float> sMap{-100, -63, -55, -47, -40, -35, -31, -27, -23, -19, -15, -12, -9, -6, -4, -2, 0};
  return sMap;
}

// Same length and end points as the first map but lower at each step between them: the ninth entry
// is -29 here and -23 there.
const std::vector<float>& SecondBuiltInOutputMap() {
  static const std::vector<float> sMap{-100, -65.5f, -58.5f, -52.5f, -47, -42, -37.5f, -33, -29,
                                       -25,  -21,    -17,    -13.5f, -10, -6.5f, -3, 0};
  return sMap;
}

// Must equal the length of both tables above, since the input map is built with this many steps
// and paired with them by index.
constexpr uint32_t kBuiltInOutputMapSteps = 17;

// Gates both the device's own map and the built-in tables; other wireless sub-types get a straight
// two-point curve.
bool UsesDeviceOutputMap(uint32_t subType) { return subType == FourCC("aull") || subType == FourCC("aa2d"); }

CorvailObjectID DeviceID(const PhysicalDevice* device) { return device != nullptr ? device->GetObjectID() : 0; }

// Sends the rejected map as text together with the product entry, so that the report shows which
// product supplied it.
void ReportVolumeMap(const Port& port, const std::vector<float>& map) {
  std::map<std::string, TL::QB::ObjectRef> entries;
  entries.emplace("volume_map", TL::QB::MakeString(FloatVectorToString(map).c_str()));
  PlaybackDosimetry::AddBluetoothProductIDEntry(port, entries);
  SendHollinSingleMessage(entries, 1, 6);
}

// The device's own output map when it answers one with two steps or more; trouble with it only
// means the defaults are used.
boost::optional<std::vector<float>> FetchDeviceOutputMap(const Port& port, const PhysicalDevice* device) {
  if (device == nullptr) {
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : no device to fetch volume map from.");
    return boost::none;
  }
  // Stays empty until a map has passed the length check, so an exception before that point returns
  // none and the caller moves on to its defaults.
  boost::optional<std::vector<float>> accepted;
  try {
    const CorvailPropertyAddress address{FourCC("dovc"), FourCC("glob"), 0};
    if (!device->HasProperty(address)) {
      OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : device [%u] does not have a volume map.", device->GetObjectID());
      return boost::none;
    }
    QBTypeRef raw = nullptr;
    // The size is that of one reference: the device hands over an array object, not the floats
    // themselves.
    uint32_t size = sizeof(raw);
    device->GetPropertyData(address, 0, nullptr, size, &raw);
    if (raw == nullptr) {
      OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : device [%u] does not have volume curve data.",
                     device->GetObjectID());
      return boost::none;
    }
    const TL::QB::ArrayRef array(raw);
    std::vector<float> candidate = TL::QB::convert_to_FloatVector(array.get());
    // A curve needs two points before a level can be interpolated between them. An empty or
    // one-entry map is logged, reported and treated as if the device had none.
    if (candidate.size() < 2) {
      OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Volume map has invalid number of steps: %u < 2, fallback to default",
                   static_cast<uint32_t>(array.size()));
      OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : fetched volume map from device [%u]: %s", device->GetObjectID(),
                   FloatVectorToString(candidate).c_str());
      OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : Reporting volume map to metrics.");
      ReportVolumeMap(port, candidate);
      return boost::none;
    }
    // The candidate is moved from here, so the log lines below have to read the accepted map.
    accepted = std::move(candidate);
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : number of volume map steps: %u",
                   static_cast<uint32_t>(accepted->size()));
    OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : fetched volume map from device [%u]: %s", device->GetObjectID(),
                   FloatVectorToString(*accepted).c_str());
  } catch (const VLException& e) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch volume map from device, fallback to default: %u",
                   static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch volume map from device, fallback to default: %s",
                   e.what());
  } catch (...) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch volume map from device, fallback to default");
  }
  return accepted;
}

// Expects two vectors of equal length, because the arrays are paired by index; CopyVolumeCurve
// sees to that on each of its paths.
TL::QB::DictionaryRef MakeCurve(const std::vector<float>& input, const std::vector<float>& output) {
  return TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{{"InputMap", FloatVectorToQBArray(input)},
                                                                         {"OutputMap", FloatVectorToQBArray(output)}});
}

}  // namespace

std::pair<double, double> PlaybackDosimetry::GetVolumeRange(uint32_t inPortType, const PhysicalDevice* inDevice,
                                                            bool& outValid) {
  // Cleared first, so the early returns hand back the fallback range marked as not valid.
  outValid = false;
  constexpr std::pair<double, double> kFallback{-40.0, 0.0};
  if (inDevice == nullptr) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : No device available.");
    return kFallback;
  }
  std::shared_ptr<VolumeControl> control;
  try {
    // Locking the weak reference keeps the control alive while its range is read. A logic_error
    // from the lookup counts as having no control; other exceptions pass to the caller.
    control = inDevice->GetVolumeControl(true, inPortType).lock();
  } catch (const std::logic_error&) {
    // The device has no output control for the port type (its lookup's invariant line is logged).
  }
  if (control == nullptr) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : Failed to fetch volume range from device.");
    return kFallback;
  }
  const CorvailValueRange range = control->GetHardwareDecibelRange();
  outValid = true;
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : volume range = %f -> %f", range.mMaximum, range.mMinimum);
  // Compared as floats, the precision BuildInputVolumeMap works in, so bounds that differ only
  // beyond it count as equal. Equal bounds are accepted and give a flat map.
  OX_THROW_IF(kLogArea_Utilities, static_cast<float>(range.mMinimum) > static_cast<float>(range.mMaximum),
              std::runtime_error, "Min volume is greater than max volume: %f > %f", range.mMinimum, range.mMaximum);
  return {range.mMinimum, range.mMaximum};
}

std::vector<float> PlaybackDosimetry::BuildInputVolumeMap(uint32_t inPortType, const PhysicalDevice* inDevice,
                                                          uint32_t inSteps) {
  bool valid = false;
  const std::pair<double, double> range = GetVolumeRange(inPortType, inDevice, valid);
  // Turns the fallback range into an error, so no curve is ever built from -40 to 0 merely because
  // a device had no volume control.
  OX_THROW_IF(kLogArea_Utilities, !valid, std::runtime_error, "Device [%u - %s] does not have volume range.",
              DeviceID(inDevice), FourCCToString(inPortType).c_str());
  const float minimum = static_cast<float>(range.first);
  const float maximum = static_cast<float>(range.second);
  // The guard matters for small counts: one step would divide by zero, and zero steps would wrap
  // around in the unsigned subtraction. One step yields just the minimum, none an empty map.
  const float step = inSteps > 1 ? (maximum - minimum) / static_cast<float>(inSteps - 1) : 0.0f;
  std::vector<float> map;
  map.reserve(inSteps);
  // Each value is computed from its index instead of by repeated addition, so rounding errors do
  // not pile up. A range of -60 to 0 in 4 steps has a step of 20 and gives -60, -40, -20, 0.
  for (uint32_t index = 0; index < inSteps; ++index) map.push_back(step * static_cast<float>(index) + minimum);
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry : created input volume map for device [%u - %s]: %s",
                 DeviceID(inDevice), FourCCToString(inPortType).c_str(), FloatVectorToString(map).c_str());
  return map;
}

// Picks the curve by port type first, then by sub-type and by what the device supplies. A wired
// port other than 'ht47' needs no device; the other supported cases build their input from the
// device's volume range and throw without one.
TL::QB::DictionaryRef PlaybackDosimetry::CopyVolumeCurve(const Port& inPort) {
  const uint32_t portType = inPort.GetPortType();
  const uint32_t subType = inPort.GetSubType();
  const PhysicalDevice* const device = inPort.GetOwningDevice();
  std::vector<float> input;
  std::vector<float> output;
  if (portType == FourCC("phpw")) {
    // The output equals the input here, so the curve is an identity between two end points: the
    // device's own range for 'ht47', fixed at -76 and 2 otherwise.
    input = subType == FourCC("ht47") ? BuildInputVolumeMap(portType, device, 2) : std::vector<float>{-76.0f, 2.0f};
    output = input;
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : volume curve for wired headset. In: %s -> Out: %s",
                FloatVectorToString(input).c_str(), FloatVectorToString(output).c_str());
    return MakeCurve(input, output);
  }
  OX_THROW_IF(kLogArea_Utilities, portType != FourCC("phpB") && portType != FourCC("phpb"), std::runtime_error,
              "PlaybackDosimetry : Unsupported port type: %s", FourCCToString(portType).c_str());

  // Fetched before the sub-type is considered, so a map that is too short is reported for other
  // sub-types too, while a good one is used only for the two that UsesDeviceOutputMap accepts.
  const boost::optional<std::vector<float>> deviceMap = FetchDeviceOutputMap(inPort, device);
  if (deviceMap && UsesDeviceOutputMap(subType)) {
    output = *deviceMap;
    // Takes its step count from the device's map so the two pair up: five output steps over a
    // range of -40 to 0 give inputs of -40, -30, -20, -10 and 0.
    input = BuildInputVolumeMap(portType, device, static_cast<uint32_t>(output.size()));
    return MakeCurve(input, output);
  }
  // Reached when the device gave no usable map or the sub-type does not use one. A flagged port of
  // the right sub-type gets a built-in table, the rest a straight line.
  if (PortUtilities::IsPortDeviceFlagSet(&inPort) && UsesDeviceOutputMap(subType)) {
    const auto& ids = kProductSettings.mFirstVolumeMapHeadphoneProductIDs;
    // An identifier that is not in the settings list selects the second table.
    const bool first = std::find(ids.begin(), ids.end(), GetQuarnellBluetoothProductID(inPort)) != ids.end();
    output = first ? FirstBuiltInOutputMap() : SecondBuiltInOutputMap();
    input = BuildInputVolumeMap(portType, device, kBuiltInOutputMapSteps);
  } else {
    // Two points are enough for a straight line: the ends of the device's range, each mapped to
    // itself.
    input = BuildInputVolumeMap(portType, device, 2);
    output = input;
  }
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : volume curve for wireless headset. In: %s -> Out: %s",
              FloatVectorToString(input).c_str(), FloatVectorToString(output).c_str());
  return MakeCurve(input, output);
}

}  // namespace ox
