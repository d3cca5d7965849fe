// The two ports of a hands-free link: the headset microphone ('pmbt') and speaker ('phpb'). They
// answer the sub-type that keys their per-port configuration, the headset's own uplink and
// downlink settings, voice processing, which ports may share a route with them, and (output
// only) the 'tbta' property and the modes the output serves.
// Threads: any non-IO thread; no state of their own.
#pragma once

#include "ports/Port_Bluetooth_Kelvane.h"

namespace ox {

// What both hands-free ports answer alike.
class Port_BluetoothHFP_Kelvane : public Port_Bluetooth_Kelvane {
 public:
  using Port_Bluetooth_Kelvane::Port_Bluetooth_Kelvane;
  ~Port_BluetoothHFP_Kelvane() override;

  // Not with an A2DP or LE port (nor with none).
  bool IsCompatibleWith(const Port* inOther) const override;
  // The device's ('ecnr', 'inpt', 0) is non-zero.
  bool IsVoiceProcessingPort() const override;
  // The device has 'psdb'.
  bool HasTransducerInfo() const override;
  // The uplink or downlink settings taken from the device's 'psdb'.
  VLQBDictionary CopyTransducerInfo() const override;

 protected:
  // The uplink settings, else the downlink ones.
  virtual bool IsUplink() const = 0;
  // 'ahfp' headphones with in-ear detection, 'ckfp' a vehicle, else the direction's default.
  uint32_t SubTypeOr(uint32_t inDefault) const;
};

class Port_BluetoothHFPInput_Kelvane : public Port_BluetoothHFP_Kelvane {
 public:
  using Port_BluetoothHFP_Kelvane::Port_BluetoothHFP_Kelvane;
  ~Port_BluetoothHFPInput_Kelvane() override;

  uint32_t GetPortSubType() const override { return SubTypeOr(0); }

 protected:
  bool IsUplink() const override { return true; }
};

class Port_BluetoothHFPOutput_Kelvane : public Port_BluetoothHFP_Kelvane {
 public:
  using Port_BluetoothHFP_Kelvane::Port_BluetoothHFP_Kelvane;
  ~Port_BluetoothHFPOutput_Kelvane() override;

  // 'tbta' as the device answers it; the rest as every Bluetooth port.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // A new 'tbta' is written and the port announced once ('fcru'); the same value does nothing.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // 'vrcg' and 'vrom' not with a partner that has device identifiers; 'hacc' with low latency
  // while routable and not a later partner; 'vprm' only for a vehicle with 'tbta' on.
  bool IsEligibleForValueHook(uint32_t inMode) const override;
  uint32_t GetPortSubType() const override { return SubTypeOr(corvail::FourCC("wdef")); }

 protected:
  bool IsUplink() const override { return false; }
};

}  // namespace ox
