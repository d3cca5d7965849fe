#include "debug/Device_ExtendedHapticDebug_Kelvane.h"

#include <utility>

#include "corvail/FourCC.h"
#include "corvail/CorvailHardware.h"
#include "devices/DeviceKindSupport.h"
#include "physical/DeviceManager.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

Device_ExtendedHapticDebug_Kelvane::Device_ExtendedHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                                                       std::unique_ptr<SubPortPolicy> inSubPortPolicy)
    : Device_HapticDebug_Kelvane(inObjectID, inUID), mSubPortPolicy(std::move(inSubPortPolicy)) {}

Device_ExtendedHapticDebug_Kelvane::~Device_ExtendedHapticDebug_Kelvane() = default;

CorvailPropertyElement Device_ExtendedHapticDebug_Kelvane::GetPropertyElementForPortType(uint32_t inPortType) const {
  if (inPortType == corvail::FourCC("panc") || inPortType == corvail::FourCC("hdbi")) return 0;
  OX_LOG_ERROR(kLogArea_Device, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (%s).",
               FourCCToString(inPortType).c_str());
  OX_THROW(kLogArea_Utilities, std::logic_error, "Unsupported OrvexPortType");
}

bool Device_ExtendedHapticDebug_Kelvane::IsMasterHapticDevice() const { return QBStringToStdString(CopyUID().Get()) == "DSP Debug1"; }

void Device_ExtendedHapticDebug_Kelvane::SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) {
  DeviceKindSupport::SetSubPortsActive(*this, mSubPortPolicy.get(), inSubPorts, inIsInput);
}

std::vector<float> Device_ExtendedHapticDebug_Kelvane::GetTrimGains(const Port& inPort) const {
  if (!IsMasterHapticDevice()) return {};
  const uint32_t type = inPort.GetPortType();
  OX_THROW_IF(kLogArea_Utilities, type != corvail::FourCC("pmbi") && type != corvail::FourCC("prec"), std::logic_error,
              "Attempt to get trim gains on port that is not internal mic or receiver");
  PhysicalDevice* const codecIODevice = DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec"));
  OX_THROW_STATUS_IF_NULL(kLogArea_Utilities, codecIODevice, kCorvailHardwareUnspecifiedError,
                          "could not get codec device");
  return codecIODevice->GetTrimGains(inPort);
}

}  // namespace ox
