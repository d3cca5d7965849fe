// Car audio devices (transport 'rndl'): the car's stream type, its out-of-band UUID and whether
// it supports voice trigger. Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only. The UUID is fixed
// at construction; the voice-trigger flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Kestrin_Kelvane : public Device_HAL_Common {
 public:
  // The stream type must be readable (VLException otherwise).
  Device_Kestrin_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Kestrin_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetStreamType() const { return mStreamType; }

  // The head unit's 'stuu' (an empty string when it has none).
  VLQBString CopyOOBUUID() const { return mOOBUUID; }
  // The UUID has text; an absent one throws std::runtime_error "Could not construct".
  static bool HasOOBUUID(const VLQBString& inUUID);
  // The host object's 'stvt' reads non-zero (logged).
  static bool SupportsVoiceTrigger(CorvailObjectID inObjectID);
  bool IsVoiceTriggerSupported() const { return mSupportsVoiceTrigger.load(); }

 private:
  static uint32_t ReadStreamType(CorvailObjectID inObjectID);
  static VLQBString ReadOOBUUID(CorvailObjectID inObjectID);

  uint32_t mStreamType;
  VLQBString mOOBUUID;
  std::atomic<bool> mSupportsVoiceTrigger{false};
  std::unique_ptr<HALPropertySynchronizer> mStateSynchronizer;
};

}  // namespace ox
