/*
 * Small helpers that the device kinds call while they set up their ports and controls, so that
 * refusals, null controls and fixed names come out the same in each kind. They keep no state; what
 * they create goes to the device or back to the caller.
 */
#include "devices/DeviceKindSupport.h"

#include <stdexcept>

#include "fennick/QBString.h"
#include "hal/MuteControl.h"
#include "hal/NullControl.h"
#include "physical/PhysicalDevice.h"
#include "ports/SubPortPolicy.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace DeviceKindSupport {

void ThrowUnsupportedPortType(uint32_t inPortType) {
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               FourCCToString(inPortType).c_str());
  OX_THROW(kLogArea_Device, std::logic_error, "Unsupported OrvexPortType.");
}

void AddNullControlPair(PhysicalDevice& ioDevice, bool inIsOutput, uint32_t inPortType) {
  const auto mute = std::make_shared<MuteControl>();
  const auto volume = std::make_shared<NullControl>(false);
  // Both controls go on the device's delete list as well as into their slots.
  ioDevice.AddControlToDeleteList(mute);
  ioDevice.AddControlToDeleteList(volume);
  ioDevice.AssignMuteControl(inIsOutput, inPortType, mute);
  ioDevice.AssignVolumeControl(inIsOutput, inPortType, volume);
}

void SetSubPortsActive(PhysicalDevice& ioDevice, SubPortPolicy* inPolicy, const std::vector<uint32_t>& inSubPorts,
                       bool inIsInput) {
  if (inPolicy == nullptr) {
    // The qualified name bypasses virtual dispatch. A kind's override that calls this helper would
    // otherwise be entered again without end.
    ioDevice.PhysicalDevice::SetSubPortsActive(inSubPorts, inIsInput);
    return;
  }
  inPolicy->SetSubPortsActive(inSubPorts, inIsInput);
}

VLQBString MakeText(const char* inText) {
  return VLQBString(QBStringCreateWithCString(nullptr, inText, kQBStringEncodingUTF8));
}

PortLocalizedName FixedName(const char* inName) { return PortLocalizedName(MakeText(inName), {}, {}); }

}  // namespace DeviceKindSupport
}  // namespace ox
