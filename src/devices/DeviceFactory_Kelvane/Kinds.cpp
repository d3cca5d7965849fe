// The plug-in's device factory: the built-in and external device kinds by UID, then by transport
// type. The singleton factory hands it to the device manager unless a test program hands in its own.
#include "devices/DeviceFactory_Kelvane.h"

#include <algorithm>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "debug/Device_BasicDSP_Debug.h"
#include "debug/Device_ExtendedHapticDebug_Kelvane.h"
#include "devices/Device_Actuator_Kelvane.h"
#include "devices/Device_Baseband_Voice_Kelvane.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "devices/Device_Brovik_Kelvane.h"
#include "devices/Device_Codec_Kelvane.h"
#include "devices/Device_DigitalMic_Kelvane.h"
#include "devices/Device_DorritBus_Kelvane.h"
#include "devices/Device_HDMI_Kelvane.h"
#include "devices/Device_Kestrin_Kelvane.h"
#include "devices/Device_Krenn_Kelvane.h"
#include "devices/Device_Lorimax_Kelvane.h"
#include "devices/Device_Nardle_Kelvane.h"
#include "devices/Device_Null_Kelvane.h"
#include "devices/Device_Quillon_Kelvane.h"
#include "devices/Device_Reference_Kelvane.h"
#include "devices/Device_Sidetone_Kelvane.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "devices/Device_SystemCapture_Kelvane.h"
#include "devices/Device_TarselInput.h"
#include "devices/Device_Thunderbolt_Kelvane.h"
#include "devices/Device_USB_Kelvane.h"
#include "devices/Device_USB_Ostrel_Kelvane.h"
#include "devices/Device_USB_Vemla_Kelvane.h"
#include "devices/Device_Voice_Kelvane.h"
#include "physical/HALPropertyReaders.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyScope kOutput = FourCC("outp");
constexpr CorvailPropertyScope kInput = FourCC("inpt");
// EnableReferenceStream's wait flag: every kind but the wired remote bus waits for the host.
constexpr bool kWait = false;
// Names for the last argument of EnableReferenceStream, so that a call shows which way the stream
// is switched.
constexpr bool kByProperty = false;
constexpr bool kByControl = true;

// The device's own reference to the UID, taken once its memory exists.
QBStringRef Retained(QBStringRef inUID) { return static_cast<QBStringRef>(QBRetain(inUID)); }

// Looked up at each call. It decides about the reference stream of 'drbs' devices and of USB
// devices that are not displays.
bool IsMorvishEnabled() { return tellix::IsFeatureEnabled("Orvex", "morvishEnabled"); }

// Either kind of build is enough to get the debug devices.
bool IsDebugBuild() {
  return PlatformUtilities_Kelvane::IsInternalBuild() || PlatformUtilities_Kelvane::IsCarrierBuild();
}

// The two null names are skipped by UIDMatchesAny, which leaves an exact test against one name.
bool Is(QBStringRef inUID, const char* inName) {
  return DeviceFactory_Kelvane::UIDMatchesAny(inUID, inName, nullptr, nullptr);
}

// Gives a policy just when the host device lists the data source 'ANCm' on its input side. A null
// result is no failure: the caller still builds the device and hands the null on.
std::unique_ptr<SubPortPolicy> ExtendedHapticDebugPolicy(CorvailObjectID inObjectID) {
  const HALPropertyResult<std::vector<uint32_t>> sources = HALGetPropertyArray(inObjectID, {FourCC("ssc#"), kInput, 0});
  // Both the status and the presence of a value are tested before Value() is called; a failed read
  // counts as "no such source".
  if (sources.status != 0 || !sources.value) return nullptr;
  const std::vector<uint32_t>& list = sources.value.Value();
  if (std::find(list.begin(), list.end(), FourCC("ANCm")) == list.end()) return nullptr;
  return DeviceFactory_Kelvane::MakeExtendedHapticDebugSubPortPolicy(inObjectID);
}

std::shared_ptr<PhysicalDevice> CreateCodec(CorvailObjectID inObjectID, QBStringRef inUID) {
  auto* const codec = new Device_Codec_Kelvane(inObjectID, Retained(inUID));
  // Adopted before the property queries below, so that an exception from one of them releases the
  // device through DestroyDevice instead of leaking it.
  std::shared_ptr<PhysicalDevice> device = DeviceFactory_Kelvane::Adopt(codec);
  const CorvailPropertyAddress speakerMute{FourCC("mute"), kOutput, 4};
  // One of the two signs is enough: a headphone jack, or a mute property on output element 4. A
  // codec with neither keeps its reference stream untouched.
  if (codec->HasHeadphoneJack() || codec->HasProperty(speakerMute)) {
    Device_HAL_Common::EnableReferenceStream(*device, kWait, kOutput, kByProperty);
  }
  return device;
}

std::shared_ptr<PhysicalDevice> CreateSpeaker(CorvailObjectID inObjectID, QBStringRef inUID) {
  std::shared_ptr<PhysicalDevice> device =
      DeviceFactory_Kelvane::Adopt(new Device_Speaker_Kelvane(inObjectID, Retained(inUID)));
  // The flag is a negative one: zero means the tap stream is wanted, and any other value leaves
  // the reference stream untouched.
  if (GetSpeakerPolicyDatabase().tapStreamDisabled == 0) {
    Device_HAL_Common::EnableReferenceStream(*device, kWait, kOutput, kByProperty);
  }
  return device;
}

// The first row whose UID test holds decides; none when no row does.
std::shared_ptr<PhysicalDevice> CreateByUID(CorvailObjectID inObjectID, QBStringRef inUID) {
  // Takes the base pointer, so each row can hand over its own kind and still return the same
  // shared type.
  const auto adopt = [](PhysicalDevice* inDevice) { return DeviceFactory_Kelvane::Adopt(inDevice); };
  // The names in this chain are all different and compared whole, so "Baseband Voice" does not
  // fall into the "Voice" row, and a UID with a suffix matches nothing here.
  if (Is(inUID, "Codec")) return CreateCodec(inObjectID, inUID);
  if (Is(inUID, "Baseband Voice")) return adopt(new Device_Baseband_Voice_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "USB Audio Output")) return adopt(new Device_USB_Ostrel_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "USB Vemla")) return adopt(new Device_USB_Vemla_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "Voice")) {
    // The policy is finished before the UID is retained and the device allocated. If building it
    // throws, there is no extra reference to give back.
    std::unique_ptr<SubPortPolicy> policy = DeviceFactory_Kelvane::MakeVoiceSubPortPolicy(inObjectID);
    return adopt(new Device_Voice_Kelvane(inObjectID, Retained(inUID), std::move(policy)));
  }
  if (Is(inUID, "Reference")) {
    std::unique_ptr<SubPortPolicy> policy = DeviceFactory_Kelvane::MakeReferenceSubPortPolicy(inObjectID);
    return adopt(new Device_Reference_Kelvane(inObjectID, Retained(inUID), std::move(policy)));
  }
  if (Is(inUID, "Speaker")) return CreateSpeaker(inObjectID, inUID);
  if (Is(inUID, "QuarnellQuennelDSP")) return adopt(new Device_Sidetone_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "TarselInput")) return adopt(new Device_TarselInput(inObjectID, Retained(inUID)));
  if (Is(inUID, "TarselOutput")) return adopt(new Device_TarselOutput(inObjectID, Retained(inUID)));
  if (Is(inUID, "Actuator")) return adopt(new Device_Actuator_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "Quillon Audio-1")) return adopt(new Device_Quillon_Kelvane(inObjectID, Retained(inUID)));
  // Three spellings of the UID lead to the same kind; the device keeps the spelling it was given.
  if (DeviceFactory_Kelvane::UIDMatchesAny(inUID, "Digital Mic", "DigitalMic", "Mic")) {
    std::unique_ptr<SubPortPolicy> policy = DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy(inObjectID);
    return adopt(new Device_DigitalMic_Kelvane(inObjectID, Retained(inUID), std::move(policy)));
  }
  if (Is(inUID, "Brovik")) return adopt(new Device_Brovik_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "Zintle")) return adopt(new Device_Krenn_Kelvane(inObjectID, Retained(inUID)));
  // The debug devices of internal and carrier builds; elsewhere the search goes on.
  if (DeviceFactory_Kelvane::UIDMatchesAny(inUID, "PettrinDebug", "AudioDebug", "AudioDebug2") && IsDebugBuild()) {
    OX_LOG_NOTE(kLogArea_DeviceManager, "Creating Debug device");
    return adopt(new Device_BasicDSP_Debug(inObjectID, Retained(inUID)));
  }
  // These two names are not tied to a debug build, unlike the rows before and after them.
  if (DeviceFactory_Kelvane::UIDMatchesAny(inUID, "DSP Debug1", "DSP Debug2", nullptr)) {
    // May be null when the host device does not offer 'ANCm'.
    std::unique_ptr<SubPortPolicy> policy = ExtendedHapticDebugPolicy(inObjectID);
    return adopt(new Device_ExtendedHapticDebug_Kelvane(inObjectID, Retained(inUID), std::move(policy)));
  }
  // In other builds this UID runs through the remaining rows, gets null, and CreateByTransport
  // then decides by the device's transport type.
  if (Is(inUID, "Haptic Debug") && IsDebugBuild()) {
    OX_LOG_NOTE(kLogArea_DeviceManager, "Creating Lunvar Haptic Debug device");
    return adopt(new Device_LunvarHapticDebug_Kelvane(inObjectID, Retained(inUID)));
  }
  if (Is(inUID, "Virtual eARC")) return adopt(new Device_VirtualEARC_Kelvane(inObjectID, Retained(inUID)));
  if (Is(inUID, "Nardle Audio")) return adopt(new Device_Nardle_Kelvane(inObjectID, Retained(inUID)));
  // Null means that no row matched, and it is what sends CreatePhysicalDevice on to the transport
  // type.
  return nullptr;
}

std::shared_ptr<PhysicalDevice> CreateUSB(CorvailObjectID inObjectID, QBStringRef inUID) {
  // The typed pointer is kept for IsDisplayAudioDevice; ownership passes to the shared reference
  // on the next line.
  auto* const usb = new Device_USB_Kelvane(inObjectID, Retained(inUID));
  std::shared_ptr<PhysicalDevice> device = DeviceFactory_Kelvane::Adopt(usb);
  // A size in bytes, not a number of streams. It is only compared with zero, which stands for a
  // device without output streams.
  const uint32_t outputStreamsSize = HALGetPropertyDataSize(inObjectID, {FourCC("stm#"), kOutput, 0});
  if (usb->IsDisplayAudioDevice()) {
    // A display without outputs offers its reference stream as an input control.
    if (outputStreamsSize == 0) {
      Device_HAL_Common::EnableReferenceStream(*device, kWait, kInput, kByControl);
    } else {
      Device_HAL_Common::EnableReferenceStream(*device, kWait, kOutput, kByProperty);
    }
  } else if (IsMorvishEnabled() && outputStreamsSize != 0) {
    // A USB device that is not a display needs both the feature and at least one output stream.
    // With the feature off, or with a size of 0, it is returned without a reference stream.
    Device_HAL_Common::EnableReferenceStream(*device, kWait, kOutput, kByProperty);
  }
  return device;
}

// Unlike the other kinds, a Bluetooth device is asked for its type first, and just 'tuni' leads to
// a device.
std::shared_ptr<PhysicalDevice> CreateBluetooth(CorvailObjectID inObjectID, QBStringRef inUID) {
  const CorvailPropertyAddress typeAddress{FourCC("bdtp"), FourCC("glob"), 0};
  uint32_t type = 0;
  uint32_t size = sizeof(type);
  const CorvailStatus status = CorvailObjectGetPropertyData(inObjectID, &typeAddress, 0, nullptr, &size, &type);
  if (status != 0) {
    OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth, "Error %d getting bluetooth audio device type",
            static_cast<int>(status));
    // Discards whatever a failed read may have left behind. Zero then fails the test for 'tuni',
    // so a failed read logs two errors and ends in null.
    type = 0;
  }
  if (type != FourCC("tuni")) {
    OX_LOG2(kLogLevel_Error, kLogArea_Device, kLogArea_Bluetooth, "Unknown bluetooth audio device type %u ('%s')", type,
            FourCCToString(type).c_str());
    // Null goes back through CreateByTransport, so the device ends up without a wrapper.
    return nullptr;
  }
  return DeviceFactory_Kelvane::Adopt(new Device_BluetoothUnified_Kelvane(inObjectID, Retained(inUID)));
}

// The fallback when no UID row matched. The transport type is read from the host once and picks
// the kind.
std::shared_ptr<PhysicalDevice> CreateByTransport(CorvailObjectID inObjectID, QBStringRef inUID) {
  const CorvailPropertyAddress transportAddress{FourCC("tran"), FourCC("glob"), 0};
  uint32_t transport = 0;
  uint32_t size = sizeof(transport);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(inObjectID, &transportAddress, 0, nullptr, &size, &transport);
  // Without a transport type there is nothing to choose by, so the device is given up here instead
  // of being treated as some default kind.
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_DeviceManager,
                 "Error %d ('%s') getting transport type for PhysicalDevice with CorvailObjectID %u and UID \"%s\"",
                 static_cast<int>(status), FourCCToString(static_cast<uint32_t>(status)).c_str(), inObjectID,
                 QBStringToStdString(inUID).c_str());
    return nullptr;
  }
  const auto adopt = [](PhysicalDevice* inDevice) { return DeviceFactory_Kelvane::Adopt(inDevice); };
  // The codes are four characters long, and the trailing space in 'pci ' and 'usb ' is part of the
  // value.
  switch (transport) {
    case FourCC("rndl"):
      return adopt(new Device_Kestrin_Kelvane(inObjectID, Retained(inUID)));
    case FourCC("drbs"): {
      std::shared_ptr<PhysicalDevice> device = adopt(new Device_DorritBus_Kelvane(inObjectID, Retained(inUID)));
      // The one switch that does not wait for the host.
      if (IsMorvishEnabled()) Device_HAL_Common::EnableReferenceStream(*device, true, kOutput, kByProperty);
      return device;
    }
    case FourCC("dprt"):
    // Both transports share one class, which gets the transport passed in because the UID does not
    // tell it which of the two it serves.
    case FourCC("hdmi"):
      return adopt(new Device_HDMI_Kelvane(inObjectID, Retained(inUID), transport));
    case FourCC("pci "):
    // 'pci ' and 'thun' devices are built alike, and the transport is not passed on.
    case FourCC("thun"): {
      std::shared_ptr<PhysicalDevice> device = adopt(new Device_Thunderbolt_Kelvane(inObjectID, Retained(inUID)));
      OX_LOG_INFO(kLogArea_DeviceManager, "Created Brantic device");
      return device;
    }
    case FourCC("zave"):
      return adopt(new Device_SystemCapture_Kelvane(inObjectID, Retained(inUID)));
    case FourCC("null"):
      return adopt(new Device_Null_Kelvane(inObjectID, Retained(inUID)));
    case FourCC("lrmx"):
      return adopt(new Device_Lorimax_Kelvane(inObjectID, Retained(inUID)));
    case FourCC("usb "):
      // USB and Bluetooth need more host queries before or after construction, so they have
      // functions of their own.
      return CreateUSB(inObjectID, inUID);
    case FourCC("blue"):
      return CreateBluetooth(inObjectID, inUID);
    // An unlisted transport is not an error at this point; CreatePhysicalDevice notes the missing
    // device at info level.
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<PhysicalDevice> DeviceFactory_Kelvane::CreatePhysicalDevice(CorvailObjectID inObjectID,
                                                                            QBStringRef inUID) {
  // Held for the call: the caller's reference may go while a kind's construction waits.
  const VLQBString uid(Retained(inUID));
  // The UID has priority: a device whose UID matches a row is built from that row without its
  // transport type being read here. An exception from a kind's constructor leaves the method at
  // once, so a failing UID row does not fall back to the transport type.
  std::shared_ptr<PhysicalDevice> device = CreateByUID(inObjectID, inUID);
  if (device == nullptr) device = CreateByTransport(inObjectID, inUID);
  // Host devices that no kind serves are expected, hence an info message and a null result instead
  // of an exception.
  if (device == nullptr) {
    OX_LOG_INFO(kLogArea_DeviceManager, "Could not create PhysicalDevice from UID: \"%s\", CorvailObjectID: %u",
                QBStringToStdString(inUID).c_str(), inObjectID);
  }
  return device;
}

}  // namespace ox
