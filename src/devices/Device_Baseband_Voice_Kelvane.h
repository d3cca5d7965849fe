// The telephony voice path (UID "Baseband Voice"): the downlink and uplink ports, the telephony
// interface's vocoder type and rates and TTY state as device properties, rate confirmations, and
// the relay that turns telephony changes into property changes of the device.
// Threads: host request and routing threads for the property protocol; the telephony callback
// arrives on the settings serializer's thread. No lock of its own: telephony state is the
// interface's (read through its queue), the relay guards its listeners.
#pragma once

#include <memory>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"
#include "aggregate/WendrixInterface.h"

namespace ox {

class Device_Baseband_Voice_Kelvane : public Device_HAL_Common {
 public:
  // The process's telephony interface unless one is given.
  Device_Baseband_Voice_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                std::shared_ptr<WendrixInterface> inWendrixInterface = WendrixInterface::GetInstance());
  ~Device_Baseband_Voice_Kelvane() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // The three telephony addresses ('vcdt', 'vcdr', 'thsr' on 'glob' 0) are the device's own; the
  // first listener on any of them installs the telephony callback, the last one's removal takes
  // it away. Every other address is the host device's.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  // The current rate asks nothing; a new one is set and, while a vocoder is known, confirmed.
  CorvailStatus SetSampleRateSynchronously(double inSampleRate) override;
  // With a baseband the vocoder's hardware rate, whatever was asked.
  double FindMatchingSampleRate(double inSampleRate) const override;
  bool Initialize() override;
  // 0 for 'pdln' and 'puln'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

  // Calls the listeners of the change's property; a kind past the hardware rate change throws
  // std::runtime_error "Unsupported telephony value change type".
  void HandleTelephonyValueChange(TelephonyValueChangeType inType);

 private:
  // Precondition failure when there is no interface.
  WendrixInterface& Interface() const;
  void ConfirmSampleRate(uint32_t inDataSize, const void* inData);
  void SwitchTTY(uint32_t inDataSize, const void* inData);
  bool IsListeningToTelephony() const;

  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  std::shared_ptr<WendrixInterface> mWendrixInterface;
};

}  // namespace ox
