// Builds the physical device wrapper of a host device by its UID, else by its transport type:
// constructed, not initialised (the device manager registers it, then calls Initialize).
// Called on the notification queue under the device manager's mutex; holds no lock of its own.
// DestroyDevice runs on whichever thread drops a device's last reference.
#pragma once

#include <memory>

#include "corvail/CorvailTypes.h"
#include "fennick/QBString.h"

namespace ox {

class PhysicalDevice;
class SubPortPolicy;

class DeviceFactory_Kelvane {
 public:
  // None when no device kind serves the device; a kind's construction failure passes out.
  static std::shared_ptr<PhysicalDevice> CreatePhysicalDevice(CorvailObjectID inObjectID, QBStringRef inUID);

  // Exact, case-sensitive equality with any of the three names.
  static bool UIDMatchesAny(QBStringRef inUID, const char* inFirst, const char* inSecond, const char* inThird);
  // The deleter of every device the factory makes: deferred while a serialization context
  // exists, else at once.
  static void DestroyDevice(PhysicalDevice* inDevice);
  // The device as a shared reference with DestroyDevice as its deleter.
  static std::shared_ptr<PhysicalDevice> Adopt(PhysicalDevice* inDevice);

  // The sub-port policies of the built-in input devices, for one host device. The codec's and
  // the digital microphone's, voice, reference and extended haptic debug ones.
  static std::unique_ptr<SubPortPolicy> MakeCodecSubPortPolicy(CorvailObjectID inObjectID);
  static std::unique_ptr<SubPortPolicy> MakeDigitalMicSubPortPolicy(CorvailObjectID inObjectID);
  static std::unique_ptr<SubPortPolicy> MakeVoiceSubPortPolicy(CorvailObjectID inObjectID);
  static std::unique_ptr<SubPortPolicy> MakeReferenceSubPortPolicy(CorvailObjectID inObjectID);
  static std::unique_ptr<SubPortPolicy> MakeExtendedHapticDebugSubPortPolicy(CorvailObjectID inObjectID);
};

}  // namespace ox
