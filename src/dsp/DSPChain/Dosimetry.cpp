// The chain's side of playback dosimetry: the analysis session, the headphone facts it is sent,
// and the per-cycle hand-over of the level meter's readings.
// Set-up, device facts and reconfiguration run on their callers' threads (route building,
// volume control configuration); ProcessDosimetrySPL runs on the IO thread.
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/DSPChain.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "hal/Object.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "dsp/PlaybackDosimetry.h"
#include "services/GorvaneLibraryLoader.h"
#include "tellix/TX.h"
#include "utilities/IOCycleMark.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

using corvail::FourCC;

// One tag serves two jobs: volume changes from the device are sent to the chain as a parameter of
// this type, and the IO cycle looks for the processor of this type when it collects readings. Both
// uses must stay in step.
constexpr uint32_t kMeterType = FourCC("splm");
// Stored in place of a session ID when the library has no create function. Set-up carries on with
// it, and each later library call is made only if its own function is found.
constexpr uint64_t kSessionNoLibrary = FourCC("!api");
// The value the library's create call gives back when it fails. It stays in the chain's session
// field, and reconfiguration checks for it before sending device facts again.
constexpr uint64_t kSessionFailed = FourCC("!sid");
// The product ID of the wireless model table's first position.
constexpr uint32_t kWirelessModelBaseProductID = 0x2002;

// Gives the display name for a product ID, or null when the ID lies outside the table or on a gap
// in it. The caller then falls back on the port's own display name.
const char* WirelessModelName(uint32_t productID) {
  // Position matters: entry n belongs to product ID 0x2002 + n, so the nulls must stay to keep the
  // later entries on their IDs. The array bound and the limit in the check below have to change
  // together.
  static const char* const kModels[19] = {
      "Lumets", "Kordrovo Tres", nullptr, "Drovo Line", "Drovo Mono Tres", nullptr, nullptr, "Drovo Atelier Tres",
      "Lumets Crest", "Kordrovo Arc", "Drovo Mono Arc", "Kordrovo", "Lumets Arc", "Lumets", nullptr, nullptr, nullptr,
      "Lumets", "Lumets Arc"};
  // The subtraction is unsigned, so an ID below the base wraps to a huge index and fails the same
  // single check as one above the table. 0x2005 gives index 3, 0x2014 gives 18, the last entry,
  // and 0 gives null.
  const uint32_t index = productID - kWirelessModelBaseProductID;
  return index < 19 ? kModels[index] : nullptr;
}

// An element that is missing or not a number reads as `fallback`.
float ArrayFloat(QBArrayRef array, QBIndex index, float fallback) {
  // Negative indexes are refused too, which lets a caller ask for count - 1 of an empty array and
  // simply get the fallback.
  if (array == nullptr || index < 0 || index >= QBArrayGetCount(array)) return fallback;
  const QBTypeRef value = QBArrayGetValueAtIndex(array, index);
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) return fallback;
  // Starts as the fallback because the result of the conversion call is not looked at.
  float number = fallback;
  QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat32Type, &number);
  return number;
}

// Looks up an array in the volume map and yields null for a missing map, a missing key or a value
// of another type. The result is not retained here, so it may be used only while the map is held.
QBArrayRef MapArray(QBDictionaryRef map, const char* key) {
  if (map == nullptr) return nullptr;
  const TL::QB::StringRef name = TL::QB::MakeString(key);
  const void* const value = QBDictionaryGetValue(map, name.get());
  if (value == nullptr || QBGetTypeID(static_cast<QBTypeRef>(value)) != QBArrayGetTypeID()) return nullptr;
  return static_cast<QBArrayRef>(value);
}

// Turns a null string into "(null)" so that log lines can print optional names without a check at
// each use.
std::string Text(QBStringRef string) { return string != nullptr ? TL::QB::StringToStdString(string) : "(null)"; }

// Writes the value as lower-case hex and keeps at most eight characters, the "0x" included. 0x2002
// comes out as "0x2002", while 0x12345678 would be cut to "0x123456".
TL::QB::StringRef HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  text[8] = '\0';
  return TL::QB::MakeString(text);
}

bool IsInputPort(const Port& port) { return (port.GetFlags() & kPortFlag_Input) != 0; }

const TeskinManagerTable& Library() { return GorvaneLibraryLoader::LoadTeskinManagerFunctions(); }

}  // namespace

void DSPChain::SetUpPlaybackDosimetry() { PlaybackDosimetry::SetUp(*this); }

// Opens the session, describes the device to it and initializes it, in that order, then picks the
// output port and its endpoint type. Listeners and the meter come last because both depend on that
// port.
void PlaybackDosimetry::SetUp(DSPChain& ioChain) {
  const TeskinManagerTable& library = Library();
  const auto create = library.Get<TeskinManagerCreateProc>(TeskinManagerTable::kCreate);
  if (create == nullptr) {
    ioChain.mDosimetrySessionID = kSessionNoLibrary;
  } else {
    std::vector<uint32_t> reporters;
    // The reporter list is handed over empty.
    ioChain.mDosimetrySessionID = create(2, &reporters);
    // Stops here with the failure value kept as the session ID: no device facts are sent, no
    // listeners are registered and the meter is not configured.
    if (ioChain.mDosimetrySessionID == kSessionFailed) {
      OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Pelvar Failed to create a session");
      return;
    }
  }
  if (const auto node = library.Get<TeskinManagerCreateNodeSPLProc>(TeskinManagerTable::kCreateNodeSPL)) {
    node(ioChain.mDosimetrySessionID, 0, std::string("OX_MRSPL"));
  }
  // These defaults, a null map and zero sensitivity, are what gets sent on if the lookup below
  // finds no port or fails.
  TL::QB::DictionaryRef volumeMap;
  float sensitivity = 0.0f;
  GetCurveAndSensitivity(ioChain, &volumeMap, &sensitivity);
  SetDeviceInfo(ioChain, volumeMap.get(), sensitivity);
  if (const auto initialize = library.Get<TeskinManagerInitializeProc>(TeskinManagerTable::kInitialize)) {
    initialize(ioChain.mDosimetrySessionID);
  }
  // A plain pointer into a port owned by the chain's port list, reset here so that a chain without
  // output ports ends up with null.
  ioChain.mDosimetryPort = nullptr;
  ioChain.mEndpointType = FourCC("epun");
  // With several output ports the last one wins, since each pass overwrites the port and type of
  // the one before and only a warning is logged.
  for (const std::shared_ptr<Port>& port : ioChain.mPorts) {
    if (port == nullptr || IsInputPort(*port)) continue;
    if (ioChain.mDosimetryPort != nullptr) OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry: multiple output ports?");
    ioChain.mDosimetryPort = port.get();
    // This connection type settles the endpoint type by itself, so the port's type attribute is
    // not asked.
    if (port->GetConnectionType() == FourCC("pcwi")) {
      ioChain.mEndpointType = FourCC("ephp");
      continue;
    }
    const Option<uint32_t> endpoint = port->GetTypeAttribute();
    ioChain.mEndpointType = endpoint ? endpoint.Value() : FourCC("epun");
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: device's default endpoint type: %s",
                FourCCToString(ioChain.mEndpointType).c_str());
    float ignored = 0.0f;
    // The user's own choice of type is read only for a port of this connection type that calls
    // itself headphones but reports no sensitivity. If the read fails, the port's default type
    // stands.
    if (ioChain.mEndpointType == FourCC("ephp") && port->GetConnectionType() == FourCC("pc!w") &&
        !ReportHeadphoneSensitivity(*port, false, ignored)) {
      uint32_t selected = ioChain.mEndpointType;
      const CorvailStatus status = GetDeviceUInt32Property(port->GetOwningDevice(), selected);
      if (status == 0) {
        ioChain.mEndpointType = selected;
        OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: 3rd party user selected endpoint type: %s",
                    FourCCToString(selected).c_str());
      } else {
        OX_LOG_ERROR(kLogArea_DSP,
                     "PlaybackDosimetry: Failed to fetch 3rd party user selected endpoint type. err: '%s', default "
                     "endpoint type: %s",
                     FourCCToString(static_cast<uint32_t>(status)).c_str(),
                     FourCCToString(ioChain.mEndpointType).c_str());
      }
    }
  }
  // Registration goes by the port's type attribute, not by the endpoint type chosen above, so a
  // user's different choice does not keep the listeners from being registered.
  RegisterDeviceListeners(ioChain);
  ConfigureSPLMeter(ioChain, ioChain.mDosimetryPort, ioChain.mEndpointType);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Pelvar Client Initialized: %llu, report SPL: %s",
              static_cast<unsigned long long>(ioChain.mDosimetrySessionID), ioChain.GetReportSPL() ? "Y" : "N");
}

// Undoes the set-up from the outside in: first the listeners that can call into the chain, then
// the library session, then the UID table those calls read.
void PlaybackDosimetry::TearDown(DSPChain& ioChain) {
  // Before anything of the chain goes: removal waits for a handler call under way.
  for (const DSPChain::DosimetryListener& listener : ioChain.mDosimetryListeners) {
    // Each removal has its own try block, so one device that has gone or throws does not leave the
    // remaining listeners registered with a pointer to a dying chain.
    try {
      DeviceManager::GetInstance().ExecuteWithDevice(listener.mDeviceUID.Get(), [&](PhysicalDevice* device) {
        // The address and client pointer must be the same pair that was given at registration.
        device->RemoveClientPropertyListener(listener.mAddress, &ioChain);
        return true;
      });
    } catch (const std::exception& error) {
      OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : could not remove device listener: %s", error.what());
    }
  }
  ioChain.mDosimetryListeners.clear();
  if (const auto dispose = Library().Get<TeskinManagerDisposeProc>(TeskinManagerTable::kDispose)) {
    dispose(ioChain.mDosimetrySessionID);
  }
  // Cleared last because the handler looks up devices in it; by now no listener that was
  // successfully removed can still be reading.
  ioChain.mDosimetryDeviceUIDs.clear();
}

// Subscribes the chain to property changes of the output port's device, but only when the port's
// type attribute says headphones. Each success is recorded so that TearDown can remove exactly
// what was added.
void PlaybackDosimetry::RegisterDeviceListeners(DSPChain& ioChain) {
  const Port* const port = ioChain.mDosimetryPort;
  PhysicalDevice* const device = port != nullptr ? port->GetOwningDevice() : nullptr;
  const Option<uint32_t> endpoint = port != nullptr ? port->GetTypeAttribute() : Option<uint32_t>();
  if (device != nullptr && endpoint && endpoint.Value() == FourCC("ephp")) {
    std::vector<CorvailPropertyAddress> addresses{{FourCC("vold"), FourCC("outp"), 0}};
    float ignored = 0.0f;
    // The same condition under which set-up reads the user's chosen type, so that later changes to
    // that choice are followed for the same devices.
    if (port->GetConnectionType() == FourCC("pc!w") && !ReportHeadphoneSensitivity(*port, false, ignored)) {
      addresses.push_back({FourCC("usdv"), FourCC("glob"), 0});
    }
    for (const CorvailPropertyAddress& address : addresses) {
      const std::string selector = FourCCToString(address.mSelector);
      // The chain itself is the client pointer, so it must outlive the registration. A refused
      // address is logged and skipped, and the other one is still tried.
      if (!device->AddClientPropertyListener(address, &DeviceVolumeChangeHandler, &ioChain)) {
        OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : could not register device property(%s) listener with device [%u], %p",
                       selector.c_str(), device->GetObjectID(), static_cast<void*>(&ioChain));
        continue;
      }
      // Removal goes by UID and address, whereas a change notice arrives with an object ID. That
      // is why both the listener list and the ID-to-UID table below are filled.
      ioChain.mDosimetryListeners.push_back({device->CopyUID(), address});
      ioChain.mDosimetryDeviceUIDs.emplace(device->GetObjectID(), device->CopyUID());
      OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : registered device property(%s) listener with device [%u], %p",
                  selector.c_str(), device->GetObjectID(), static_cast<void*>(&ioChain));
    }
  }
  if (ioChain.mDosimetryListeners.empty()) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry : no wireless headphone devices found to register properties");
  }
}

// Entry point for device notices. It maps the object ID to the UID stored at registration, then
// runs the real handler on the device that the manager finds for that UID.
CorvailStatus PlaybackDosimetry::DeviceVolumeChangeHandler(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                           const CorvailPropertyAddress* inAddresses,
                                                           void* inClientData) {
  // A notice must carry exactly one address, because only the first is passed on; a different
  // count raises an error instead of dropping the rest.
  OX_THROW_IF(kLogArea_Utilities, inNumberAddresses != 1, std::logic_error,
              "PlaybackDosimetry : DeviceVolumeChangeHandler called with %u property addresses? should be 1. "
              "deviceID: %u client: %p",
              inNumberAddresses, inObjectID, inClientData);
  OX_THROW_IF(kLogArea_Utilities, inAddresses == nullptr, std::logic_error,
              "PlaybackDosimetry : DeviceVolumeChangeHandler called with NULL property addresses?  deviceID: %u "
              "client: %p",
              inObjectID, inClientData);
  // The client is the chain that registered this function; it removes it before it goes.
  DSPChain& chain = *static_cast<DSPChain*>(inClientData);
  const auto known = chain.mDosimetryDeviceUIDs.find(inObjectID);
  if (known == chain.mDosimetryDeviceUIDs.end()) return static_cast<CorvailStatus>(FourCC("!dvc"));
  // Set inside the callback, so it tells whether the callback ran at all. The handler's own true
  // or false goes to the device manager and does not alter the status returned here.
  bool found = false;
  DeviceManager::GetInstance().ExecuteWithDevice(known->second.Get(), [&](PhysicalDevice* device) {
    found = true;
    return DevicePropertyChangeHandler(chain, device, inAddresses[0], inObjectID);
  });
  return found ? 0 : static_cast<CorvailStatus>(FourCC("fail"));
}

// Sorts a notice by selector: mute and volume changes go to the meter as decibels, and a changed
// user choice of type reconfigures the meter. False means there was no device or no meter to act
// on.
bool PlaybackDosimetry::DevicePropertyChangeHandler(DSPChain& ioChain, PhysicalDevice* inDevice,
                                                    const CorvailPropertyAddress& inAddress,
                                                    CorvailObjectID inObjectID) {
  void* const client = &ioChain;
  if (inDevice == nullptr) {
    OX_LOG_WARNING(kLogArea_DSP,
                   "PlaybackDosimetry : DeviceVolumeChangeHandler called with NULL device? deviceID: %u client: %p",
                   inObjectID, client);
    return false;
  }
  // True means the meter is missing, and the error has been logged; callers then give up with
  // false.
  const auto withoutMeter = [&] {
    if (ioChain.HasMRSPL()) return false;
    OX_LOG_ERROR(kLogArea_DSP,
                 "PlaybackDosimetry : DevicePropertyChangeHandler called on dspchain that does not have MRSPL? "
                 "deviceID: %u client: %p",
                 inObjectID, client);
    return true;
  };
  const uint32_t selector = inAddress.mSelector;
  if (selector == FourCC("mute") || selector == FourCC("vold")) {
    // Checked before the meter, so a device in software volume mode counts as handled even on a
    // chain without one.
    if (IsDeviceInSoftwareVolumeMode(*inDevice, inObjectID)) return true;
    if (withoutMeter()) return false;
    if (selector == FourCC("mute")) {
      uint32_t muted = 0;
      uint32_t size = sizeof muted;
      // A failed read counts as not muted.
      if (ObjectGetPropertyData(*inDevice, inAddress, 0, nullptr, size, &muted) != 0) muted = 0;
      // Mute is expressed as the lowest finite float in place of a decibel value. Any value other
      // than 1 sends nothing to the meter.
      if (muted == 1) SetDeviceInitiatedVolume(ioChain, inObjectID, std::numeric_limits<float>::lowest());
    } else {
      float decibels = 0.0f;
      uint32_t size = sizeof decibels;
      // A failed read is passed on as 0 dB.
      if (ObjectGetPropertyData(*inDevice, inAddress, 0, nullptr, size, &decibels) != 0) decibels = 0.0f;
      SetDeviceInitiatedVolume(ioChain, inObjectID, decibels);
    }
    return true;
  }
  if (selector == FourCC("usdv")) {
    if (withoutMeter()) return false;
    uint32_t endpoint = FourCC("epun");
    const CorvailStatus status = GetDeviceUInt32Property(inDevice, endpoint);
    if (status != 0) {
      OX_LOG3(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth, kLogArea_DSP,
              "PlaybackDosimetry: failed to fetch user selected endpoint type. err '%s'",
              FourCCToString(static_cast<uint32_t>(status)).c_str());
      return true;
    }
    // A notice that repeats the current type ends here, so the meter is not configured again
    // without need.
    if (endpoint == ioChain.mEndpointType) return true;
    // The new type is passed explicitly because the chain's field still holds the old one, which
    // is kept for the log line below.
    ConfigureSPLMeter(ioChain, ioChain.mDosimetryPort, endpoint);
    const uint32_t previous = ioChain.mEndpointType;
    ioChain.mEndpointType = endpoint;
    OX_LOG3(kLogLevel_Note, kLogArea_Device, kLogArea_Bluetooth, kLogArea_DSP,
            "PlaybackDosimetry: Device category changed from '%s' to '%s' for bluetooth audio device with UID \"%s\", "
            "report SPL: %s",
            FourCCToString(previous).c_str(), FourCCToString(endpoint).c_str(), Text(inDevice->CopyUID().Get()).c_str(),
            ioChain.HasMRSPL() && ioChain.GetReportSPL() ? "Y" : "N");
    return true;
  }
  OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry: unknown selector for property handler %s device: %u",
                 FourCCToString(selector).c_str(), inObjectID);
  return true;
}

// A device that lacks the property counts the same as one that reports zero: not in software
// volume mode.
bool PlaybackDosimetry::IsDeviceInSoftwareVolumeMode(const PhysicalDevice& inDevice, CorvailObjectID inObjectID) {
  const auto softwareVolume = GetObjectPropertyUInt32(inDevice, {FourCC("swen"), FourCC("glob"), 0}, 0, nullptr);
  if (!softwareVolume.second || softwareVolume.second.Value() == 0) return false;
  OX_LOG_DETAILS(kLogArea_DSP,
                 "PlaybackDosimetry : NOT setting device initiated volume change on MRSPL, device in Software Volume "
                 "Mode, device: %u",
                 inObjectID);
  return true;
}

// Gives the meter the new device volume and then refreshes the graph's loudness target, if there
// is one. A refused meter update is logged but does not stop the second step.
void PlaybackDosimetry::SetDeviceInitiatedVolume(DSPChain& ioChain, CorvailObjectID inObjectID, float inDecibels) {
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : setting device initiated volume change on MRSPL: %.2fdB device: %u",
              static_cast<double>(inDecibels), inObjectID);
  const int32_t status = ioChain.SetDSPParameter(kMeterType, 0, 0, inDecibels);
  if (status != 0) {
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Failed to set volume change on MRSPL: %s, device: %u",
                FourCCToString(static_cast<uint32_t>(status)).c_str(), inObjectID);
  }
  // Relaxed order is enough because this one number is used alone; no other data is read on the
  // strength of it.
  const uint32_t target = GetCachedSaldorSettings().mValue2.load(std::memory_order_relaxed);
  constexpr uint32_t kGraphType = FourCC("dspg");
  // A zero target means no limit is to be applied, and a graph without the loudness parameter has
  // nothing to receive it.
  if (target == 0 || !ioChain.HasDSPParameter(kGraphType, FourCC("lkfs"), 0)) return;
  float offset = 0.0f;
  if (ioChain.GetDSPParameter(kGraphType, FourCC("spso"), offset, 0) != 0) offset = 0.0f;
  float limit = 0.0f;
  if (ioChain.GetDSPParameter(kGraphType, FourCC("lnlm"), limit, 0) != 0) limit = 0.0f;
  // With a target of 80, an offset of 90 and a limit of -3, this gives 80 - 103 + 3 = -20. Either
  // graph value counts as 0 when it cannot be read.
  const float loudness = static_cast<float>(target) - (offset + 13.0f) - limit;
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "[VolumeLimit] Setting loudness target to : %f dB",
              static_cast<double>(loudness));
  ioChain.SetDSPParameter(kGraphType, FourCC("lkfs"), 0, loudness);
}

// Fetches both facts from the chain's first port. When there is no port or a lookup throws, the
// outputs keep what the caller put in them, so callers must initialize them.
void PlaybackDosimetry::GetCurveAndSensitivity(const DSPChain& inChain, TL::QB::DictionaryRef* outVolumeMap,
                                               float* outSensitivity) {
  if (outVolumeMap == nullptr || outSensitivity == nullptr) {
    OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry: invalid volume curve or sensitivity pointers");
    return;
  }
  const auto& ports = inChain.mPorts;
  if (ports.empty() || ports.front() == nullptr) return;
  if (ports.size() > 1) {
    OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry: Associated ports = %lu > 1. Using first port.",
                   static_cast<unsigned long>(ports.size()));
  }
  try {
    const Port& port = *ports.front();
    LogPortDescription(port);
    // Both results go into locals first and are handed out only once both lookups have succeeded,
    // so a caller never gets a new sensitivity paired with an old map.
    const float sensitivity = GetHeadphoneSensitivity(port);
    TL::QB::DictionaryRef map = CopyVolumeCurve(port);
    *outSensitivity = sensitivity;
    *outVolumeMap = std::move(map);
  } catch (...) {
    OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Failed to set volume curve and sensitivity");
  }
}

// Builds the device record for the session: identity from the port and its device, and the volume
// settings that correspond to 74 and 80 dB. It goes by the first port, as the curve lookup does,
// not by the output port picked in set-up.
void PlaybackDosimetry::SetDeviceInfo(DSPChain& ioChain, QBDictionaryRef inVolumeMap, float inSensitivity) {
  const auto& ports = ioChain.mPorts;
  if (ports.empty() || ports.front() == nullptr) {
    OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : no associated ports in dspchain?");
    return;
  }
  const Port& port = *ports.front();
  PhysicalDevice* const device = port.GetOwningDevice();
  const VLQBString uuid = port.CopyUID();
  float ownSensitivity = 0.0f;
  // Bit 1 records that the headphones report a sensitivity of their own; the value itself is not
  // used. Bit 2 is set below for other connection types, and bit 4 when the fallback wired case
  // has no device or the UID "Codec".
  uint64_t flags = ReportHeadphoneSensitivity(port, false, ownSensitivity) ? 1 : 0;
  TL::QB::StringRef name;
  TL::QB::StringRef manufacturer;
  TL::QB::StringRef model;
  // Divides the volume scalars further down. It stays 1 except for the two wired cases that set
  // it, where the device class picks between two close values.
  float coefficient = 1.0f;
  const bool classTwo = TXGetSInt64Answer("DeviceClassNumber", 0) == 2;
  if (port.GetConnectionType() == FourCC("pc!w")) {
    if (device == nullptr) {
      name = TL::QB::MakeString("Unknown");
    } else {
      const CorvailPropertyAddress address{FourCC("baid"), FourCC("glob"), 0};
      const HALPropertyResult<uint32_t> baid = HALGetPropertyValue<uint32_t>(device->GetObjectID(), address);
      // A failed or empty read becomes 0, which matches no table entry; the name then comes from
      // the port and the model is left null.
      const uint32_t productID = baid.status == 0 && baid.value ? baid.value.Value() : 0;
      const char* const known = WirelessModelName(productID);
      name = known != nullptr ? TL::QB::MakeString(known) : TL::QB::MakeStringRef(port.GetDisplayName().Get());
      if (known != nullptr || productID != 0) model = HexText(productID);
      if (PortUtilities::IsPortDeviceFlagSet(&port)) manufacturer = TL::QB::MakeString("Quarnell Inc.");
    }
  } else {
    flags |= 2;
    const uint32_t jack = port.GetSubType();
    if (jack == FourCC("zm07") || jack == FourCC("zm08")) {
      name = TL::QB::MakeString("Tumblets");
      manufacturer = TL::QB::MakeString("Quarnell Inc.");
      coefficient = classTwo ? 0.86f : 0.89f;
    } else if (jack == FourCC("ht47") || jack == FourCC("wt47")) {
      name = TL::QB::MakeString("Varnet");
    } else if (jack == FourCC("zm05") || jack == FourCC("zm06")) {
      name = TL::QB::MakeString("Drovo");
      manufacturer = TL::QB::MakeString("Quarnell Inc.");
    } else {
      // Wired jacks of no listed subtype land here, and only for them is the device UID examined.
      name = TL::QB::MakeString("Wired");
      coefficient = classTwo ? 0.91f : 0.92f;
      if (device == nullptr) {
        flags |= 4;
        OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Cannot get device UID, assumed headset jack");
      } else {
        const std::string uid = Text(device->CopyUID().Get());
        if (uid == "Codec") {
          flags |= 4;
        } else {
          OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Wired Device UID: %s", uid.c_str());
        }
      }
    }
  }
  const QBArrayRef output = MapArray(inVolumeMap, "OutputMap");
  const QBArrayRef input = MapArray(inVolumeMap, "InputMap");
  // Takes the last output entry as the maximum, which relies on the map rising. A missing or empty
  // map gives 0.
  const float maximum = output != nullptr ? ArrayFloat(output, QBArrayGetCount(output) - 1, 0.0f) : 0.0f;
  // The shift between sound level and the map's output decibels. A sensitivity of 112.83 and a
  // maximum of 0 give about 113, so 80 dB is looked up at -33 and 74 dB at -39.
  const float offset = ((inSensitivity - 12.83f) - maximum) + 13.0f;
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: senstivity: %.2f, max output volume: %.2f offset: %.2f",
              static_cast<double>(inSensitivity), static_cast<double>(maximum), static_cast<double>(offset));
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: mapped 80dB volume: %.2f, mapped 74dB volume: %.2f",
                 static_cast<double>(80.0f - offset), static_cast<double>(74.0f - offset));
  const float target74 = InterpolateOutputVolume(74.0f - offset, input, output);
  const float target80 = InterpolateOutputVolume(80.0f - offset, input, output);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: target dB volume at 80dB: %.2fdB, at 74dB: %.2fdB",
              static_cast<double>(target80), static_cast<double>(target74));
  // -1 marks a scalar as unknown and is sent as such when there is no device, no control or no
  // curve.
  float scalar74 = -1.0f;
  float scalar80 = -1.0f;
  std::shared_ptr<VolumeControl> control;
  try {
    // The device hands out a weak reference; locking it keeps the control alive while its curve is
    // fetched, and yields null if it has already gone.
    if (device != nullptr) control = device->GetVolumeControl(true, port.GetPortType()).lock();
  } catch (const std::exception&) {
    // A device without an output control for the port type: the scalars stay unknown.
  }
  const std::shared_ptr<const VLVolumeCurve> curve = control != nullptr ? control->GetVolumeCurve() : nullptr;
  if (curve != nullptr) {
    const float s74 = curve->ConvertDBToScalar(target74);
    const float s80 = curve->ConvertDBToScalar(target80);
    // A coefficient below 1 raises the scalar: 0.46 from the curve with 0.92 becomes 0.50. The
    // undivided values are kept for the log's conversion back to decibels.
    scalar74 = s74 / coefficient;
    scalar80 = s80 / coefficient;
    OX_LOG_NOTE(kLogArea_DSP,
                "PlaybackDosimetry: target scalar volume at 80dB: %.2f, at 74dB: %.2f convert back to dB: %.2f, %.2f "
                "scalar coefficient: %.4f",
                static_cast<double>(scalar80), static_cast<double>(scalar74),
                static_cast<double>(curve->ConvertScalarToDB(s74)), static_cast<double>(curve->ConvertScalarToDB(s80)),
                static_cast<double>(coefficient));
  }
  TL::QB::ObjectRef volumes(QBDictionaryCreateMutable(nullptr, 2, &kQBTypeDictionaryKeyCallBacks,
                                                      &kQBTypeDictionaryValueCallBacks));
  if (!volumes) throw TL::QB::MakeConstructError();
  const auto add = [&](const char* key, float value) {
    const TL::QB::StringRef keyString = TL::QB::MakeString(key);
    const TL::QB::NumberRef number = TL::QB::MakeNumberFromFloat(value);
    // The holder stores a const pointer, so the cast recovers the mutable dictionary created just
    // above.
    QBDictionarySetValue(static_cast<QBMutableDictionaryRef>(const_cast<void*>(volumes.get())), keyString.get(),
                         number.get());
  };
  add("ScalarVolume74", scalar74);
  add("ScalarVolume80", scalar80);
  OX_LOG_NOTE(kLogArea_DSP,
              "PlaybackDosimetry : Device Info: {Name: '%s' Model: '%s' Manufacture: '%s' UUID: '%s' device flag: "
              "'%0llx' sensitivity: %.4f scalar74: %.4f scalar80: %.4f}",
              Text(name.get()).c_str(), Text(model.get()).c_str(), Text(manufacturer.get()).c_str(),
              Text(uuid.Get()).c_str(), static_cast<unsigned long long>(flags), static_cast<double>(inSensitivity),
              static_cast<double>(scalar74), static_cast<double>(scalar80));
  if (const auto send = Library().Get<TeskinManagerSetDeviceInfoProc>(TeskinManagerTable::kSetDeviceInfo)) {
    // The record holds bare references. The locals above own the objects and must stay in scope
    // until the call returns.
    const TeskinDeviceInfo info{name.get(), manufacturer.get(), model.get(), uuid.Get(), flags, volumes.get()};
    send(ioChain.mDosimetrySessionID, &info);
  }
}

// Maps an output level back to an input volume by linear interpolation between the two arrays,
// read as pairs by index. Without both maps, or with fewer than two entries in either, the answer
// is -1.
float PlaybackDosimetry::InterpolateOutputVolume(float inLevel, QBArrayRef inInputMap, QBArrayRef inOutputMap) {
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: interpolating output volume %.2f", static_cast<double>(inLevel));
  const QBIndex n = inOutputMap != nullptr ? QBArrayGetCount(inOutputMap) : 0;
  if (inInputMap == nullptr || n < 2 || QBArrayGetCount(inInputMap) < 2) return -1.0f;
  // Finds the first output entry strictly above the level, so the output map must rise. An entry
  // equal to the level becomes the lower neighbour.
  QBIndex i = 0;
  while (i < n && !(inLevel < ArrayFloat(inOutputMap, i, 0.0f))) ++i;
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: target index: %u", static_cast<unsigned>(i));
  // Levels off either end of the map are held at the first or last input entry, not extrapolated.
  if (i == 0) return ArrayFloat(inInputMap, 0, 0.0f);
  if (i == n) return ArrayFloat(inInputMap, QBArrayGetCount(inInputMap) - 1, 0.0f);
  const float outHere = ArrayFloat(inOutputMap, i, -1.0f);
  const float outBefore = ArrayFloat(inOutputMap, i - 1, -1.0f);
  const float inHere = ArrayFloat(inInputMap, i, -1.0f);
  const float inBefore = ArrayFloat(inInputMap, i - 1, -1.0f);
  // For outputs -40 and -20 with inputs -35 and -15, a level of -33 gives a fraction of 0.65 and a
  // result of -15 - 13 = -28. For numeric entries the lower output is at most the level and the
  // upper is above it, so the divisor is not zero.
  return inHere + ((inLevel - outHere) / (outBefore - outHere)) * (inBefore - inHere);
}

// Reads curve and sensitivity afresh and sends the device record again to the existing session.
// Nothing happens before the chain is initialized or when it has no meter.
void DSPChain::ReconfigureDosimetryVolume() {
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : reconfiguring volume: initialized %s, hasMRSPL %s",
              mInitialized ? "Y" : "N", HasMRSPL() ? "Y" : "N");
  if (!mInitialized || !HasMRSPL()) return;
  TL::QB::DictionaryRef volumeMap;
  float sensitivity = 0.0f;
  PlaybackDosimetry::GetCurveAndSensitivity(*this, &volumeMap, &sensitivity);
  if (mDosimetrySessionID != kSessionFailed) PlaybackDosimetry::SetDeviceInfo(*this, volumeMap.get(), sensitivity);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Volume Reconfigured for Pelvar session: %llu",
              static_cast<unsigned long long>(mDosimetrySessionID));
}

// Runs once per IO cycle and passes five meter readings with the cycle's time stamp to the
// session. It is noexcept, so an exception escaping from here would end the process.
OX_IO_CYCLE_CODE void DSPChain::ProcessDosimetrySPL(const CorvailTimeStamp& timeStamp) noexcept {
  if (!HasMRSPL() || !GetReportSPL()) return;
  // The library table was filled by the set-up; reading it takes no lock.
  const auto process = Library().Get<TeskinManagerProcessSPLProc>(TeskinManagerTable::kProcessSPL);
  if (process == nullptr) return;
  IDSPProcessorManagedInstance* meter = nullptr;
  // Takes the first meter found and skips empty entries.
  for (const DSPProcessorEntry& entry : TakeUpReadBank()) {
    if (entry.mProcessor != nullptr && entry.mProcessor->GetDSPProcessorType() == kMeterType) {
      meter = entry.mProcessor.get();
      break;
    }
  }
  // The zeros are also what gets sent when the bank holds no meter; the library is still called
  // for that cycle.
  float readings[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The order of these parameter numbers is the order of the library call's last five arguments,
  // so reordering one means reordering the other.
  const uint32_t parameters[5] = {3, 5, 7, 0, 8};
  if (meter != nullptr) {
    for (int k = 0; k < 5; ++k) {
      // A reading that fails is set back to 0 on its own, and the other four are kept.
      if (meter->GetParameter(parameters[k], &readings[k], 0, 0) != 0) readings[k] = 0.0f;
    }
  }
  process(mDosimetrySessionID, 0, &timeStamp, readings[0], readings[1], readings[2], readings[3], readings[4]);
}

}  // namespace ox
