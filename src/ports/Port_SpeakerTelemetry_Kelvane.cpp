/*
 * Sets up three ports that differ in descriptor, name and UID; the telemetry port alone adds
 * behaviour. Its four property methods make the same two tests, for the selector 'ssrc' and for an
 * owning device, and forward the call to that device when both hold. Otherwise the two yes-or-no
 * queries answer false, while the size and data calls go to BasicPort.
 */
#include "ports/Port_SpeakerTelemetry_Kelvane.h"

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/PhysicalDevice.h"
#include "ports/PortKindSupport.h"
#include "routing/base/UnitConstants.h"

namespace ox {

namespace {

using corvail::FourCC;

// Looks at the selector alone: the rest of the address is left for the device to judge.
bool IsDataSourceSelector(const CorvailPropertyAddress& inAddress) { return inAddress.mSelector == FourCC("ssrc"); }

}  // namespace

Port_SpeakerTelemetry_Kelvane::Port_SpeakerTelemetry_Kelvane(PhysicalDevice* inOwningDevice)
    : BasicPort(PortKindSupport::PlainDescriptor(FourCC("pspr"), FourCC("pcxx"), 0x021), inOwningDevice, {},
                DeviceKindSupport::FixedName("Speaker Telemetry"),
                DeviceKindSupport::MakeText("Speaker Telemetry"), {}, "") {}

bool Port_SpeakerTelemetry_Kelvane::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return IsDataSourceSelector(inAddress) && GetOwningDevice() != nullptr && GetOwningDevice()->HasProperty(inAddress);
}

bool Port_SpeakerTelemetry_Kelvane::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return IsDataSourceSelector(inAddress) && GetOwningDevice() != nullptr &&
         GetOwningDevice()->IsPropertySettable(inAddress);
}

// Must choose between device and base class by the same test as GetPropertyData, or a buffer sized
// here might not fit the data written there.
uint32_t Port_SpeakerTelemetry_Kelvane::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                            uint32_t inQualifierDataSize,
                                                            const void* inQualifierData) const {
  if (!IsDataSourceSelector(inAddress) || GetOwningDevice() == nullptr) {
    return BasicPort::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  return GetOwningDevice()->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Port_SpeakerTelemetry_Kelvane::GetPropertyData(const CorvailPropertyAddress& inAddress,
                                                    uint32_t inQualifierDataSize, const void* inQualifierData,
                                                    uint32_t& ioDataSize, void* outData) const {
  if (!IsDataSourceSelector(inAddress) || GetOwningDevice() == nullptr) {
    BasicPort::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // The caller's size and buffer are handed on untouched, so the size read back afterwards is
  // whatever the device left in it.
  GetOwningDevice()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

Port_SpeakerTapStream_Kelvane::Port_SpeakerTapStream_Kelvane(PhysicalDevice* inOwningDevice)
    : BasicPort(PortKindSupport::RecordDescriptor(kSpeakerTapStreamPortTypeRecord()), inOwningDevice, {},
                PortLocalizedName(FourCC("pstp")), DeviceKindSupport::MakeText("Speaker Tap Stream Input"), {}, "") {}

// The UID comes from the caller, whereas the two ports above use a fixed text that is the same for
// every device that creates one.
Port_WiredTapStream_Kelvane::Port_WiredTapStream_Kelvane(PhysicalDevice* inOwningDevice, const VLQBString& inUID)
    : BasicPort(PortKindSupport::RecordDescriptor(kWiredTapStreamPortTypeRecord()), inOwningDevice, {},
                PortLocalizedName(FourCC("phwt")), inUID, {}, "") {}

}  // namespace ox
