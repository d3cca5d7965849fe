// Car head-unit audio devices (transport 'rndl'): a main device (calls, voice and main audio both
// ways), an alternate output or an aux device of one direction, told apart by the stream type.
// The kind checks the streams its type needs, makes its ports and placeholder controls, answers
// the stream audio type ('stat', written and waited for on the head unit), resets the vocoder
// information of a main device and follows the head unit's voice-trigger support.
// Threads: host request threads and the device manager's; voice-trigger changes arrive on the
// notification queue. The UUID and stream type are fixed at construction; the voice-trigger flag
// is atomic (the aux port reads it from routing threads). Never IO threads.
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

  // 'stat' is the kind's own (always present, settable, 4 bytes); the rest is the host device's,
  // each request checked first ('who?', '!siz', 'nope').
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  void UnregisterAllPorts() override;
  // Refuses streams its type does not allow (std::runtime_error) before any port is made.
  bool Initialize() override;
  // 0 for every port type the kind makes.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  uint32_t GetStreamType() const { return mStreamType; }

  // The head unit's 'stuu' (an empty string when it has none).
  VLQBString CopyOOBUUID() const override { return mOOBUUID; }
  // The host object's 'stvt' reads non-zero (logged).
  static bool SupportsVoiceTrigger(CorvailObjectID inObjectID);
  bool IsVoiceTriggerSupported() const override { return mSupportsVoiceTrigger.load(); }
  // The voice-trigger listener; the client data is the device.
  static CorvailStatus HandlePropertyChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                             const CorvailPropertyAddress* inAddresses, void* inClientData);

 private:
  static uint32_t ReadStreamType(CorvailObjectID inObjectID);
  static VLQBString ReadOOBUUID(CorvailObjectID inObjectID);
  void CheckStreams(uint32_t inOutputs, uint32_t inInputs) const;
  void CreatePorts(uint32_t inOutputs, uint32_t inInputs);
  // The vocoder information back to no rate and no type.
  void ResetVocoderInformation();
  bool IsMainOrAux() const;

  uint32_t mStreamType;
  VLQBString mOOBUUID;
  std::atomic<bool> mSupportsVoiceTrigger{false};
  std::unique_ptr<HALPropertySynchronizer> mStateSynchronizer;
};

}  // namespace ox
