/*
 * Builds the output port for the actuator device and reads that device's calibration dictionary on
 * request. The port keeps no copy: each call asks the owning device again, and an absent device,
 * property or dictionary yields a new empty dictionary instead of null.
 */
#include "ports/Port_Actuator_Kelvane.h"

#include <utility>

#include "corvail/FourCC.h"
#include "physical/DeviceKindSupport.h"
#include "physical/PhysicalDevice.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr CorvailPropertyAddress kCalibrationAddress{FourCC("ACDa"), FourCC("glob"), 0};

PortTypeDescriptor ActuatorDescriptor(std::set<uint32_t> inVirtualDeviceTypes) {
  return PortTypeDescriptor{FourCC("pact"), FourCC("pcwi"), {}, std::move(inVirtualDeviceTypes), 0x434};
}

}  // namespace

Port_Actuator_Kelvane::Port_Actuator_Kelvane(PhysicalDevice* inActuatorDevice, std::set<uint32_t> inVirtualDeviceTypes)
    : BasicPort(ActuatorDescriptor(std::move(inVirtualDeviceTypes)), inActuatorDevice, {},
                PortLocalizedName(FourCC("pact")), DeviceKindSupport::MakeText("Actuator"), {}, "") {}

bool Port_Actuator_Kelvane::HasCalibrationData() const {
  return GetOwningDevice() != nullptr && ObjectHasProperty(*GetOwningDevice(), kCalibrationAddress);
}

VLQBDictionary Port_Actuator_Kelvane::CopyCalibrationData() const {
  QBDictionaryRef calibration = nullptr;
  uint32_t size = sizeof(calibration);
  if (HasCalibrationData()) {
    GetOwningDevice()->GetPropertyData(kCalibrationAddress, 0, nullptr, size, &calibration);
  }
  // The size goes in as that of one reference and comes back through the same variable, so a
  // different size means the result is not one dictionary reference and is not used.
  if (calibration == nullptr || size != sizeof(calibration)) return VLQBDictionary::CreateMutable();
  return VLQBDictionary(calibration, true);
}

}  // namespace ox
