// The always-on processor's microphone device (UID "Quillon Audio-1"): fixed at 16 kHz, its input
// controls serve the built-in microphone port type; the record handlers choose its speech
// detection, barge-in, channel mask and listening through custom properties, several of which
// reach the companion codec (UID "Codec").
// Threads: host request threads and routing handlers under the routing mutex; no lock of its own.
// The synchronised writes block for up to 2000 ms. Constructed by the device factory only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physical/Device_HAL_Common.h"
#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

class Device_Quillon_Kelvane : public Device_HAL_Common {
 public:
  Device_Quillon_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Quillon_Kelvane() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // 16 kHz answers 0 without asking the host; any other rate is a precondition failure.
  CorvailStatus SetSampleRateSynchronously(double inSampleRate) override;
  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The routing handlers select the device's sources through its properties, not sub-ports.
  void SetSubPortsActive(const std::vector<uint32_t>&, bool) override {}
  // The channel the record handlers look for among a route's client sub-ports: the first entry
  // of the database's always-on list, 0 when it has none.
  virtual uint32_t GetAlwaysOnDataSource() const;

  // None on a product that records with flexibility, else the device manager's "Codec" (none
  // without one); asked anew on every use.
  static PhysicalDevice* GetCompanionCodec();

 private:
  // The has (or settable) answer: 'brgc' and 'xzll' always, the speech-detection selectors as the
  // scope's channel mask, 'pdsr' while there is a companion codec, the rest the host device's.
  bool Answers(const CorvailPropertyAddress& inAddress, bool inSettable) const;
  void SelectSpeechDetection(uint32_t inMode, const std::vector<uint32_t>& inDataSources);
  // The speech-detection list of the barge-in flag: A while it is on, B while it is off.
  const std::vector<uint32_t>& BargeInDataSources() const;
  void ApplySpeechDetectionDataSources(const std::vector<uint32_t>& inDataSources);
  void SetListening(uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t inDataSize,
                    const void* inData);

  const TransducerDatabase* mTransducerDatabase;  // not owned
  uint32_t mSpeechDetectionMode = 0;              // 1 after 'desd', 2 after 'debd'
  bool mBargeInEnabled = false;
  std::unique_ptr<HALPropertySynchronizer> mEnabledChannelMaskPropertySynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mEnableListeningPropertySynchronizer;
};

}  // namespace ox
