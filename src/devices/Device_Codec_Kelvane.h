// The built-in codec (UID "Codec"): speaker, receiver, headset jack and built-in microphones.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "devices/Device_HAL_OwnListeners.h"
#include "physical/HALPropertySynchronizer.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class HeadsetJackHandler;

class Device_Codec_Kelvane : public Device_HAL_OwnListeners {
 public:
  // No sub-port policy on products with the assistant capability.
  Device_Codec_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Codec_Kelvane() override;

  // Streams, the codec's first values, its controls and ports, the headset jack handler and its
  // input channel limit. A built-in microphone data-source list the host cannot read fails it.
  bool Initialize() override;

  // Output elements of the wired and TTY outputs (1), line out (2), receiver (3), speaker (4) and
  // hearing-aid coil (5); any other type throws std::logic_error.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The built-in microphone's default data source; the other types as the sub-port policy says.
  std::vector<uint32_t> GetDefaultSubPorts(uint32_t inPortType) const override;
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
  // Only for an address the codec has ('who?' otherwise).
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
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

  // A failure of the codec's own rate is returned without telling the always-on processor's
  // device, which otherwise learns the new rate through its 'aosr'.
  CorvailStatus SetSampleRateSynchronously(double inSampleRate) override;
  // The always-on processor's device, unless the product records concurrently without it.
  PhysicalDevice* GetQuillonDevice() const override;
  // The accessory line out is powered while IO runs on a route that uses it; the power-down
  // goes through the IO-stop hand-off, since a stop may come from inside the IO cycle.
  void WillStartIO() override;
  void DidStopIO() override;
  // Notes whether the routed ports hold the line out.
  void SetActivePorts(const std::vector<std::shared_ptr<Port>>& inPorts, uint32_t inUsage, bool inFlag) override;
  // VLException 'what' when the accessory refuses.
  void SetLineOutAccessoryPowered(bool inUp);
  bool IsLineOutPortActive() const { return mLineOutPortActive.load(); }
  // Drops the settings and accessory listeners first.
  void UnregisterAllPorts() override;

  // The settings and accessory managers' callbacks; the client data is the codec.
  static void HandleOstrelVolumeSupportChange(uint32_t inPortType, void* inClientData);
  static void HandleOstrelPortConnectionChange(uint32_t inPortType, void* inClientData);
  static void HandleHearingAidCompliancePreferenceUpdate(void* inClientData);
  // The hearing-aid-compliance port follows the preference; the receiver's sub-type says so.
  void UpdateHearingAidCompliancePort();
  void UpdateLineOutPorts();
  static bool IsHearingAidCompliancePreferenceOn();

  // The microphone power delegate's side: made once before the first start that may need it;
  // the releases are counted at once and written from the messenger's queue.
  void PrepareIOStopHandOff();
  void ReleaseMicrophonePowerLater(uint32_t inReleases) noexcept;

  uint32_t GetMaxInputChannelCount() const { return mMaxInputChannelCount; }
  uint32_t GetMicPowerOnCount() const { return mMicPowerOnCount.load(); }
  uint8_t GetDVPNValue() const { return mDVPNValue.load(); }

 private:
  class IOStopHandOff;

  // Listeners of the line out's 'volm', 'vold' and 'vcsp' live in the codec's own relay.
  bool IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const override;

  // What IO stops left: microphone releases and the line out's power-down. Messenger's queue.
  void RunIOStopWork();
  void PostIOStopHandOff() noexcept;
  void ReleaseIOStopHandOff();
  void RegisterServiceListeners();
  void CreatePorts();
  void CreateWiredPorts();
  // Only when the codec reports a built-in microphone data source its sub-port policy supports.
  void CreateBuiltInMicrophonePort();
  // Only when a jack port exists.
  void CreateHeadsetJackHandler();
  // Per port type: hardware mute controls on the element's 'mute' and the element's volume
  // control in its clamped range; null controls where the hardware has none.
  void CreateControls();
  void AssignControls(bool inIsOutput, uint32_t inPortType, const std::shared_ptr<MuteControl>& inMute,
                      const std::shared_ptr<VolumeControl>& inVolume);
  std::shared_ptr<MuteControl> MakeMuteControl(CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  std::shared_ptr<VolumeControl> MakeOutputVolumeControl(CorvailPropertyElement inElement);
  std::shared_ptr<VolumeControl> MakeNullControl(bool inVolumeControlSupported);
  // The host object's own answer, without the codec's layer.
  bool HostObjectHas(uint32_t inSelector, uint32_t inScope, CorvailPropertyElement inElement) const;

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

  std::unique_ptr<HeadsetJackHandler> mHeadsetJackHandler;
  std::unique_ptr<HALPropertySynchronizer> mBBToCodecPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mCodecToBBPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mFMTunerPlayThroughPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mInputEnablePropertySynchronizer;
  std::atomic<bool> mLineOutPortActive{false};  // routing thread writes, IO hooks read
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
  const TransducerDatabase* mTransducerDatabase;  // not owned
  std::atomic<bool> mWindFilterEnabled{false};    // also written by client property writes
  uint32_t mMaxInputChannelCount = 2;
  std::atomic<uint8_t> mDVPNValue{0};
  std::atomic<uint32_t> mMicPowerOnCount{0};
  // Orders each 0<->1 transition with its host write, so the count and the host never disagree.
  std::mutex mMicPowerMutex;
  bool mLineOutListenersRegistered = false;
  std::once_flag mIOStopHandOffOnce;
  std::atomic<IOStopHandOff*> mIOStopHandOff{nullptr};
  std::atomic<uint32_t> mPendingMicReleases{0};
  std::atomic<bool> mLineOutPowerDownPending{false};
  std::atomic<uint32_t> mLineOutRuns{0};
};

}  // namespace ox
