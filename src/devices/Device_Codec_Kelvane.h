// The built-in codec (UID "Codec"): speaker, receiver, headset jack and built-in microphones.
// Until its own initialisation exists it publishes its streams only.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"
#include "physical/HALPropertySynchronizer.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class Device_Codec_Kelvane : public Device_HAL_Common {
 public:
  // No sub-port policy on products with the assistant capability.
  Device_Codec_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Codec_Kelvane() override;

  // Streams, the codec's first values and its input channel limit. Controls, ports and the
  // headset jack handler are not made yet.
  bool Initialize() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

  // The property layer: the accessory line out at output element 6 comes from the accessory
  // manager; '?vls', 'mavd', 'apsv' and 'dvpn' are the codec's own; playthrough writes wait for
  // the driver; writes of {'iend', 'inpt', 0} count microphone power requests; '6wnf' goes
  // through the wind filter's cached state. Everything else is the host object's.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // Listeners of the line out's 'volm', 'vold' and 'vcsp' live in the codec's own relay.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // Capability answers; the first codec's answer holds for the process, except HasLineOut.
  bool HasHeadphoneJack() const;
  bool HasMicrophoneJack() const;
  bool SupportsTTY() const;
  bool HasLineOut() const;

  // The host's {'vdb#', 'outp', element} narrowed to what the port on that element may use.
  static std::pair<double, double> GetClampedDecibelRange(CorvailObjectID inObjectID, CorvailPropertyElement inElement);
  // Factory trim-gain calibration: a header word (version 1, entry size 2, count) and packed
  // signed 16-bit gains in tenths of a dB. std::logic_error on a bad header.
  static std::vector<float> ParseMicrophoneTrimGains(const uint8_t* inData, size_t inSize);

  // Forced off where the product or the "DisableCodecWindFilter" default forbids it; writes the
  // host only when the cached state differs.
  void SetWindFilterEnabled(bool inEnable);
  bool IsWindFilterEnabled() const { return mWindFilterEnabled.load(); }

  // Built-in microphone: factory calibration, else the codec's per-data-source state; receiver
  // and speaker: the codec's state of their element; other ports none.
  std::vector<float> GetTrimGains(const Port& inPort) const override;
  // Has-answer of the codec's {'csta', scope, element}; reads its 4 bytes when it has it.
  bool ReadCodecStateProperty(CorvailPropertyScope inScope, CorvailPropertyElement inElement, uint32_t& outValue) const;

  uint32_t GetMaxInputChannelCount() const { return mMaxInputChannelCount; }
  uint32_t GetMicPowerOnCount() const { return mMicPowerOnCount.load(); }
  uint8_t GetDVPNValue() const { return mDVPNValue.load(); }

 private:
  // Writes through the codec's own property protocol, only when it reports the property.
  void WriteIfReported(const CorvailPropertyAddress& inAddress, uint32_t inValue);
  void ReadMaxInputChannelCount();
  // 'mavd': the floor of the element's decibel range.
  float GetMinimumDecibels(const CorvailPropertyAddress& inAddress) const;
  // Clamped to the accessory's 0..1 scale; dropped without accessory volume control.
  void SetLineOutVolume(float inDecibels);
  void SetPlayThrough(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                      const void* inQualifierData, uint32_t inValue);

  // Not 0: one more request; 0: one release. The host sees only the 0<->1 transitions.
  void SetMicrophonePower(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                          const void* inQualifierData, uint32_t inValue);

  std::unique_ptr<HALPropertySynchronizer> mBBToCodecPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mCodecToBBPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mFMTunerPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mInputEnablePropertySynchronizer;
  bool mLineOutPortActive = false;
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  const TransducerDatabase* mTransducerDatabase;  // not owned
  std::atomic<bool> mWindFilterEnabled{false};    // also written by client property writes
  uint32_t mMaxInputChannelCount = 2;
  std::atomic<uint8_t> mDVPNValue{0};
  std::atomic<uint32_t> mMicPowerOnCount{0};
  // Orders each 0<->1 transition with its host write, so the count and the host never disagree.
  std::mutex mMicPowerMutex;
};

}  // namespace ox
