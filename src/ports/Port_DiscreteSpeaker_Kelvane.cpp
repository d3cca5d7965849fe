#include "ports/Port_DiscreteSpeaker_Kelvane.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortKindSupport.h"
#include "utilities/PropertyChecks.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyAddress kDeviceVolumeAddress{FourCC("CVs#"), FourCC("outp"), 0};

bool IsVolumeSelector(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("vlbc"); }
bool IsDuckingSelector(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("swen"); }

CorvailPropertyAddress SpeakerAddress(uint32_t inSelector, CorvailPropertyElement inElement) {
  return CorvailPropertyAddress{inSelector, FourCC("outp"), inElement};
}

}  // namespace

Port_DiscreteSpeaker_Kelvane::Port_DiscreteSpeaker_Kelvane(PhysicalDevice* inSpeakerDevice,
                                                           const VLVolumeCurve& inVolumeCurve)
    : BasicPort(PortKindSupport::PlainDescriptor(FourCC("pspk"), FourCC("pcbi"), 0x43C), inSpeakerDevice, {},
                PortLocalizedName(FourCC("pspk")), DeviceKindSupport::MakeText("Speaker"), {}, ""),
      mVolumeCurve(inVolumeCurve) {}

bool Port_DiscreteSpeaker_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  if (IsDuckingSelector(inAddress)) return true;
  return IsVolumeSelector(inAddress) && GetOwningDevice() != nullptr &&
         GetOwningDevice()->HasProperty(kDeviceVolumeAddress);
}

bool Port_DiscreteSpeaker_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return IsVolumeSelector(inAddress);
}

uint32_t Port_DiscreteSpeaker_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                           uint32_t inQualifierDataSize,
                                                           const void* inQualifierData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  return sizeof(uint32_t);
}

void Port_DiscreteSpeaker_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData,
                                                   uint32_t& ioDataSize, void* outData) const {
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (IsVolumeSelector(inAddress)) {
    CheckPropertyDataSizeExact(inAddress, ioDataSize, sizeof(float));
    const float scalar = ReadVolumeScalar();
    std::memcpy(outData, &scalar, sizeof(scalar));
  } else {
    CheckPropertyDataSizeMinimum(inAddress, ioDataSize, sizeof(uint32_t));
    const uint32_t enabled = IsNembraDuckingForSpeakerEnabled() ? 1 : 0;
    std::memcpy(outData, &enabled, sizeof(enabled));
  }
  ioDataSize = sizeof(uint32_t);
}

void Port_DiscreteSpeaker_Kelvane::SetPropertyData(const CorvailPropertyAddress& inAddress,
                                                   uint32_t inQualifierDataSize, const void* inQualifierData,
                                                   uint32_t inDataSize, const void* inData) {
  if (!IsVolumeSelector(inAddress)) {
    BasicPort::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
    return;
  }
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertyDataSizeExact(inAddress, inDataSize, sizeof(float));
  float scalar = 0.0f;
  std::memcpy(&scalar, inData, sizeof(scalar));
  WriteVolumeScalar(scalar);
}

float Port_DiscreteSpeaker_Kelvane::ScalarForLinearVolume(const VLVolumeCurve& inCurve, float inLinear) {
  if (inLinear <= std::numeric_limits<float>::epsilon()) return 0.0f;
  return inCurve.ConvertDBToScalar(20.0f * std::log10(inLinear));
}

float Port_DiscreteSpeaker_Kelvane::ReadVolumeScalar() const {
  float linear = 0.0f;
  uint32_t size = sizeof(linear);
  GetOwningDevice()->GetPropertyData(kDeviceVolumeAddress, 0, nullptr, size, &linear);
  return ScalarForLinearVolume(mVolumeCurve, linear);
}

void Port_DiscreteSpeaker_Kelvane::WriteVolumeScalar(float inScalar) {
  const float linear = std::pow(10.0f, mVolumeCurve.ConvertScalarToDB(inScalar) / 20.0f);
  GetOwningDevice()->SetPropertyData(kDeviceVolumeAddress, 0, nullptr, sizeof(linear), &linear);
}

bool Port_DiscreteSpeaker_Kelvane::HasTransducerInfo() const {
  const PhysicalDevice* device = GetOwningDevice();
  return device != nullptr &&
         (device->HasProperty(SpeakerAddress(FourCC("SRdc"), 1)) || device->HasProperty(SpeakerAddress(FourCC("SCDa"), 0)) ||
          device->HasProperty(SpeakerAddress(FourCC("SCDt"), 0)));
}

VLQBDictionary Port_DiscreteSpeaker_Kelvane::CopyTransducerInfo() const {
  VLQBDictionary info = VLQBDictionary::CreateMutable();
  const PhysicalDevice* device = GetOwningDevice();
  if (device == nullptr) return info;
  std::vector<uint32_t> impedances;
  for (CorvailPropertyElement element = 1; element <= 4; ++element) {
    const CorvailPropertyAddress address = SpeakerAddress(FourCC("SRdc"), element);
    if (!device->HasProperty(address)) break;
    uint32_t impedance = 0;
    uint32_t size = sizeof(impedance);
    device->GetPropertyData(address, 0, nullptr, size, &impedance);
    impedances.push_back(impedance);
  }
  const auto mutableInfo = const_cast<QBMutableDictionaryRef>(info.Get());
  if (!impedances.empty()) {
    const VLQBArray array = VLQBArray::FromUInt32Vector(impedances);
    QBDictionarySetValue(mutableInfo, QBSTR("impedances"), array.Get());
  }
  const QBDataHolder calibration = device->CopyCalibrationData();
  if (calibration.GetLength() != 0) QBDictionarySetValue(mutableInfo, QBSTR("speaker calibration"), calibration.Get());
  return info;
}

}  // namespace ox
