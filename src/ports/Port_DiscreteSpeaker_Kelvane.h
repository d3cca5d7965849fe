// The built-in loudspeaker's port on products whose speaker is a host device of its own: the
// speaker's volume as a scalar along the product's speaker curve ('vlbc'), whether voice-assistant
// ducking on the speaker is on ('swen'), and the speaker's impedances and calibration as its
// transducer information. Connected from Instantiate until TearDown; any non-IO thread. The
// curve is a copy fixed at construction, so nothing here locks.
#pragma once

#include "ports/BasicPort.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

class Port_DiscreteSpeaker_Kelvane : public BasicPort {
 public:
  // 'pspk', UID "Speaker", names of 'pspk'.
  Port_DiscreteSpeaker_Kelvane(PhysicalDevice* inSpeakerDevice, const VLVolumeCurve& inVolumeCurve);

  // 'swen' always; 'vlbc' while the device has 'CVs#' in the output scope; by selector alone.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // The device has impedance 1 ('SRdc'), or calibration ('SCDa', 'SCDt').
  bool HasTransducerInfo() const override;
  // "impedances": the device's 'SRdc' elements 1 to 4 up to the first missing one; "speaker
  // calibration": the speaker device's calibration blob when it has one; empty when it reports
  // neither.
  VLQBDictionary CopyTransducerInfo() const override;

  // 0.0 for a device value at or below the float epsilon (silence or a bogus negative value);
  // otherwise the curve's scalar of its decibels.
  static float ScalarForLinearVolume(const VLVolumeCurve& inCurve, float inLinear);

 private:
  float ReadVolumeScalar() const;
  void WriteVolumeScalar(float inScalar);

  VLVolumeCurve mVolumeCurve;
};

}  // namespace ox
