// The built-in speaker (UID "Speaker"): its speaker, telemetry and tap ports by the product's
// speaker policy, one hardware volume and mute control, the default channel layout, its calibration
// blob ('dfpp'), its trim gains and the channel configuration that routing changes.
// Threads: as every physical device (host request, routing and device-manager threads, never IO
// threads). mChannelConfiguration is an atomic word; everything else is set up by Initialize
// and only read afterwards. The speaker-channels answer is kept once the speaker was asked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "routing/base/DeviceIdentity.h"
#include "physical/Device_HAL_Common.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Device_Speaker_Kelvane : public Device_HAL_Common {
 public:
  Device_Speaker_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Speaker_Kelvane() override;

  // '?vls' (output scope), 'clkd', 'mavd', 'swsp' and 'dfpp' are the kind's own, never settable;
  // 'SChs' writes go through SetOutputDataSources.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // Throws when the tap stream disagrees with the policy, the volume range is unreadable or the
  // default data sources cannot be set.
  bool Initialize() override;
  // 0 for 'pspk' and 'pspr'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // Elements 1 to 4 of 'atsc' up to the first one missing; std::logic_error for a port other
  // than 'pspk'.
  std::vector<float> GetTrimGains(const Port& inPort) const override;

  // The factory calibration blob: 'SCDt' when present, else 'SCDe' sized bytes of 'SCDa', else
  // empty. VLException for calibration data that cannot be read whole.
  QBDataHolder CopyCalibrationData() const override;
  // Sets 'SChs' and waits for the host; the synchronizer's status.
  CorvailStatus SetOutputDataSources(const std::vector<uint32_t>& inDataSources);
  // Records a configuration key of the policy and tells the device-information listeners of the
  // identity; "Precondition failure." for an unknown key or a device without 'SChs'.
  void UpdateChannelConfiguration(int32_t inConfiguration, const DeviceIdentity& inIdentity);
  int32_t GetChannelConfiguration() const { return mChannelConfiguration.load(std::memory_order_acquire); }
  Option<int32_t> GetSpeakerChannelConfiguration() const override { return Option<int32_t>(GetChannelConfiguration()); }

  // The product's configurations, from the speaker policy database.
  static const SpeakerChannelConfigurationMap& GetChannelConfigurations();

 private:
  void CreateVolumeControl();
  void CreatePorts();
  void ApplyDefaultDataSources();

  std::unique_ptr<HALPropertySynchronizer> mTelemetryDataSourcesSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mOutputDataSourcesSynchronizer;
  std::atomic<int32_t> mChannelConfiguration{1};
};

// The calibration blob's length from its description, or none for counts that are negative or
// a blob over 64 kB. No calibrations: 0; version 2: 12; else 4 + bytes x calibrations.
Option<uint32_t> SpeakerCalibrationBlobSize(int32_t inVersion, int32_t inCalibrations, int32_t inBytesPerCalibration);

}  // namespace ox
