// The chain's side of playback dosimetry: the analysis session, the headphone facts it is sent,
// and the per-cycle hand-over of the level meter's readings.
// Set-up, device facts and reconfiguration run on their callers' threads (route building,
// volume control configuration); ProcessDosimetrySPL runs on the IO thread.
#include <cstdio>
#include <string>

#include "dsp/DSPChain.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortUtilities.h"
#include "routing/PlaybackDosimetry.h"
#include "services/GorvaneLibraryLoader.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kMeterType = FourCC("splm");
// Stands in for a session ID when the library has no create function. It differs from
// kSessionFailed, so set-up carries on and each later library call depends on whether its own
// function is present.
constexpr uint64_t kSessionNoLibrary = FourCC("!api");
// The ID the library's create function returns on failure. It stays in mDosimetrySessionID, where
// ReconfigureDosimetryVolume tests for it.
constexpr uint64_t kSessionFailed = FourCC("!sid");
// The product ID of the wireless model table's first position.
constexpr uint32_t kWirelessModelBaseProductID = 0x2002;

const char* WirelessModelName(uint32_t productID) {
  static const char* const kModels[19] = {
      "Lumets", "Kordrovo Tres", nullptr, "Drovo Line", "Drovo Mono Tres", nullptr, nullptr, "Drovo Atelier Tres",
      "Lumets Crest", "Kordrovo Arc", "Drovo Mono Arc", "Kordrovo", "Lumets Arc", "Lumets", nullptr, nullptr, nullptr,
      "Lumets", "Lumets Arc"};
  // Unsigned subtraction turns an ID below the base into a huge index, so the single test below
  // rejects both ends. 0x2005 gives index 3, "Drovo Line"; 0 gives null. Gaps in the table also
  // return null.
  const uint32_t index = productID - kWirelessModelBaseProductID;
  return index < 19 ? kModels[index] : nullptr;
}

// An element that is missing or not a number reads as `fallback`.
float ArrayFloat(QBArrayRef array, QBIndex index, float fallback) {
  // An empty array asked for its last element arrives here with index -1 and gets the fallback;
  // SetDeviceInfo relies on this.
  if (array == nullptr || index < 0 || index >= QBArrayGetCount(array)) return fallback;
  const QBTypeRef value = QBArrayGetValueAtIndex(array, index);
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) return fallback;
  float number = fallback;
  QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat32Type, &number);
  return number;
}

// Returns null when the map, the key or an array under the key is missing. The array still belongs
// to the map, so it may be used only while the map is held.
QBArrayRef MapArray(QBDictionaryRef map, const char* key) {
  if (map == nullptr) return nullptr;
  const TL::QB::StringRef name = TL::QB::MakeString(key);
  const void* const value = QBDictionaryGetValue(map, name.get());
  if (value == nullptr || QBGetTypeID(static_cast<QBTypeRef>(value)) != QBArrayGetTypeID()) return nullptr;
  return static_cast<QBArrayRef>(value);
}

std::string Text(QBStringRef string) { return string != nullptr ? TL::QB::StringToStdString(string) : "(null)"; }

TL::QB::StringRef HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  // Keeps "0x" and at most six digits: 0x2002 gives "0x2002" unchanged, while 0x12345678 would
  // give "0x123456".
  text[8] = '\0';
  return TL::QB::MakeString(text);
}

bool IsInputPort(const Port& port) { return (port.GetFlags() & kPortFlag_Input) != 0; }

const TeskinManagerTable& Library() { return GorvaneLibraryLoader::LoadTeskinManagerFunctions(); }

}  // namespace

void DSPChain::SetUpPlaybackDosimetry() { PlaybackDosimetry::SetUp(*this); }

// Opens the session, describes the device to it, initialises it, and then picks the output port
// and endpoint type for the level meter. Each library function is looked up and tested for null on
// its own, so a missing one skips only its step. A failed session ends the set-up before any port
// is chosen.
void PlaybackDosimetry::SetUp(DSPChain& ioChain) {
  const TeskinManagerTable& library = Library();
  const auto create = library.Get<TeskinManagerCreateProc>(TeskinManagerTable::kCreate);
  if (create == nullptr) {
    ioChain.mDosimetrySessionID = kSessionNoLibrary;
  } else {
    std::vector<uint32_t> reporters;
    ioChain.mDosimetrySessionID = create(2, &reporters);
    if (ioChain.mDosimetrySessionID == kSessionFailed) {
      OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Pelvar Failed to create a session");
      return;
    }
  }
  if (const auto node = library.Get<TeskinManagerCreateNodeSPLProc>(TeskinManagerTable::kCreateNodeSPL)) {
    node(ioChain.mDosimetrySessionID, 0, std::string("OX_MRSPL"));
  }
  TL::QB::DictionaryRef volumeMap;
  // These defaults are what SetDeviceInfo receives when the curve and sensitivity cannot be read.
  float sensitivity = 0.0f;
  GetCurveAndSensitivity(ioChain, &volumeMap, &sensitivity);
  SetDeviceInfo(ioChain, volumeMap.get(), sensitivity);
  if (const auto initialize = library.Get<TeskinManagerInitializeProc>(TeskinManagerTable::kInitialize)) {
    initialize(ioChain.mDosimetrySessionID);
  }
  ioChain.mDosimetryPort = nullptr;
  ioChain.mEndpointType = FourCC("epun");
  // Input ports and empty entries are passed over. With several output ports a warning is logged
  // and the last one decides both the port and the endpoint type. With none, the port stays null
  // and the type 'epun'.
  for (const std::shared_ptr<Port>& port : ioChain.mPorts) {
    if (port == nullptr || IsInputPort(*port)) continue;
    if (ioChain.mDosimetryPort != nullptr) OX_LOG_WARNING(kLogArea_DSP, "PlaybackDosimetry: multiple output ports?");
    ioChain.mDosimetryPort = port.get();
    // A 'pcwi' connection is taken as headphones without asking the port for its endpoint type.
    if (port->GetConnectionType() == FourCC("pcwi")) {
      ioChain.mEndpointType = FourCC("ephp");
      continue;
    }
    const Option<uint32_t> endpoint = port->GetEndpointType();
    ioChain.mEndpointType = endpoint ? endpoint.Value() : FourCC("epun");
    OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: device's default endpoint type: %s",
                FourCCToString(ioChain.mEndpointType).c_str());
    float ignored = 0.0f;
    // The user's own choice is consulted only for a 'pc!w' port that calls itself headphones and
    // reports no sensitivity of its own.
    if (ioChain.mEndpointType == FourCC("ephp") && port->GetConnectionType() == FourCC("pc!w") &&
        !ReportHeadphoneSensitivity(*port, false, ignored)) {
      // Read into a copy, so a failed query leaves the port's default endpoint type in place.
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
  ConfigureSPLMeter(ioChain, ioChain.mDosimetryPort, ioChain.mEndpointType);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry : Pelvar Client Initialized: %llu, report SPL: %s",
              static_cast<unsigned long long>(ioChain.mDosimetrySessionID), ioChain.GetReportSPL() ? "Y" : "N");
}

void PlaybackDosimetry::TearDown(DSPChain& ioChain) {
  if (const auto dispose = Library().Get<TeskinManagerDisposeProc>(TeskinManagerTable::kDispose)) {
    dispose(ioChain.mDosimetrySessionID);
  }
}

// Fills both outputs or neither: they are assigned only after both reads have succeeded, and an
// exception is logged instead of passed on. Callers therefore preset an empty map and 0. Without a
// first port it returns with both untouched.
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
    const float sensitivity = GetHeadphoneSensitivity(port);
    TL::QB::DictionaryRef map = CopyVolumeCurve(port);
    *outSensitivity = sensitivity;
    *outVolumeMap = std::move(map);
  } catch (...) {
    OX_LOG_ERROR(kLogArea_DSP, "PlaybackDosimetry : Failed to set volume curve and sensitivity");
  }
}

// Sends the session the first port's identity and the volume settings at which playback is
// expected to reach 74 and 80 dB. The levels go from dB through the volume map to an input volume
// in dB, and from there through the device's volume curve to a scalar.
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
  // The flags are added up along the way: 1 when the port reports a sensitivity, 2 when the
  // connection is not 'pc!w', 4 for the "Codec" device or a missing one on the generic wired path.
  // A generic wired port on "Codec" that reports a sensitivity thus gives 7.
  uint64_t flags = ReportHeadphoneSensitivity(port, false, ownSensitivity) ? 1 : 0;
  TL::QB::StringRef name;
  TL::QB::StringRef manufacturer;
  TL::QB::StringRef model;
  float coefficient = 1.0f;
  const bool classTwo = TXGetSInt64Answer("DeviceClassNumber", 0) == 2;
  if (port.GetConnectionType() == FourCC("pc!w")) {
    if (device == nullptr) {
      name = TL::QB::MakeString("Unknown");
    } else {
      const CorvailPropertyAddress address{FourCC("baid"), FourCC("glob"), 0};
      const HALPropertyResult<uint32_t> baid = HALGetPropertyValue<uint32_t>(device->GetObjectID(), address);
      // A failed or empty query counts as product ID 0. That has no table entry, so the port's
      // display name is used and the model stays null.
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
  // The last entry is taken as the loudest, which requires an output map in ascending order. A
  // missing or empty map gives 0.
  const float maximum = output != nullptr ? ArrayFloat(output, QBArrayGetCount(output) - 1, 0.0f) : 0.0f;
  // The offset is the level that corresponds to 0 dB of output volume. With a sensitivity of 100
  // and a maximum of 0 it is 100 - 12.83 - 0 + 13 = 100.17, so 80 dB is sought at -20.17 and 74 dB
  // at -26.17 in the output map.
  const float offset = ((inSensitivity - 12.83f) - maximum) + 13.0f;
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: senstivity: %.2f, max output volume: %.2f offset: %.2f",
              static_cast<double>(inSensitivity), static_cast<double>(maximum), static_cast<double>(offset));
  OX_LOG_DETAILS(kLogArea_DSP, "PlaybackDosimetry: mapped 80dB volume: %.2f, mapped 74dB volume: %.2f",
                 static_cast<double>(80.0f - offset), static_cast<double>(74.0f - offset));
  const float target74 = InterpolateOutputVolume(74.0f - offset, input, output);
  const float target80 = InterpolateOutputVolume(80.0f - offset, input, output);
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: target dB volume at 80dB: %.2fdB, at 74dB: %.2fdB",
              static_cast<double>(target80), static_cast<double>(target74));
  // -1 is what the session is sent when there is no device, volume control or curve to convert
  // with.
  float scalar74 = -1.0f;
  float scalar80 = -1.0f;
  // The shared pointer is kept for the rest of the function because the curve is a bare pointer
  // obtained from the control.
  const std::shared_ptr<VolumeControl> control =
      device != nullptr ? device->GetVolumeControl(true, port.GetPortType()).lock() : nullptr;
  const VLVolumeCurve* const curve = control != nullptr ? control->GetVolumeCurve() : nullptr;
  if (curve != nullptr) {
    const float s74 = curve->ConvertDBToScalar(target74);
    const float s80 = curve->ConvertDBToScalar(target80);
    // Dividing by a coefficient below 1 raises the scalar: 0.43 with 0.86 becomes 0.5. The
    // coefficient stays 1 on paths that set none.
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
    // The record only borrows its pointers from the local references above, which are released
    // when this function returns.
    const TeskinDeviceInfo info{name.get(), manufacturer.get(), model.get(), uuid.Get(), flags, volumes.get()};
    send(ioChain.mDosimetrySessionID, &info);
  }
}

// Reads the map backwards: from an output level to the input volume that produces it. With outputs
// -60, -30, 0 and inputs -50, -20, 0, a level of -15 stops at index 2, lies halfway between its
// neighbours and gives 0 + 0.5 * (-20 - 0) = -10. The result is -1 when either map is missing or
// has fewer than two entries.
float PlaybackDosimetry::InterpolateOutputVolume(float inLevel, QBArrayRef inInputMap, QBArrayRef inOutputMap) {
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: interpolating output volume %.2f", static_cast<double>(inLevel));
  const QBIndex n = inOutputMap != nullptr ? QBArrayGetCount(inOutputMap) : 0;
  if (inInputMap == nullptr || n < 2 || QBArrayGetCount(inInputMap) < 2) return -1.0f;
  QBIndex i = 0;
  while (i < n && !(inLevel < ArrayFloat(inOutputMap, i, 0.0f))) ++i;
  OX_LOG_NOTE(kLogArea_DSP, "PlaybackDosimetry: target index: %u", static_cast<unsigned>(i));
  // A level below the first output gives the first input, and one at or above the last output
  // gives the last input; nothing is extrapolated.
  if (i == 0) return ArrayFloat(inInputMap, 0, 0.0f);
  if (i == n) return ArrayFloat(inInputMap, QBArrayGetCount(inInputMap) - 1, 0.0f);
  const float outHere = ArrayFloat(inOutputMap, i, -1.0f);
  const float outBefore = ArrayFloat(inOutputMap, i - 1, -1.0f);
  const float inHere = ArrayFloat(inInputMap, i, -1.0f);
  const float inBefore = ArrayFloat(inInputMap, i - 1, -1.0f);
  // The search stopped at the first output above the level, so the one before it is not above it.
  // With numeric entries the two therefore differ and the divisor is not zero.
  return inHere + ((inLevel - outHere) / (outBefore - outHere)) * (inBefore - inHere);
}

// Sends fresh device facts to the session that is already open. Before the first initialisation
// there is none, and without a level meter none is needed, so both cases return early. A session
// that failed to open is not sent anything.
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

// Runs on the IO thread each cycle, so it leaves at once when nothing is to be reported and takes
// the processors from TakeUpReadBank() instead of locking mChainMutex here.
void DSPChain::ProcessDosimetrySPL(const CorvailTimeStamp& timeStamp) noexcept {
  if (!HasMRSPL() || !GetReportSPL()) return;
  // The library table was filled by the set-up; reading it takes no lock.
  const auto process = Library().Get<TeskinManagerProcessSPLProc>(TeskinManagerTable::kProcessSPL);
  if (process == nullptr) return;
  IDSPProcessorManagedInstance* meter = nullptr;
  for (const DSPProcessorEntry& entry : TakeUpReadBank()) {
    if (entry.mProcessor != nullptr && entry.mProcessor->GetDSPProcessorType() == kMeterType) {
      // The first meter in chain order is used; any further one is ignored.
      meter = entry.mProcessor.get();
      break;
    }
  }
  float readings[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // The order matters: readings[k] holds parameters[k], and the readings are passed to the library
  // by position.
  const uint32_t parameters[5] = {3, 5, 7, 0, 8};
  if (meter != nullptr) {
    for (int k = 0; k < 5; ++k) {
      // A failed read may have left something in the slot, so it is set back to 0. Without a meter
      // all five readings go out as 0, and the library is still called for the cycle.
      if (meter->GetParameter(parameters[k], &readings[k], 0, 0) != 0) readings[k] = 0.0f;
    }
  }
  process(mDosimetrySessionID, 0, &timeStamp, readings[0], readings[1], readings[2], readings[3], readings[4]);
}

}  // namespace ox
