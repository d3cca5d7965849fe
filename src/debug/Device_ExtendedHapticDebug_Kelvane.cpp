#include "debug/Device_ExtendedHapticDebug_Kelvane.h"

#include <utility>

#include "corvail/FourCC.h"
#include "devices/DeviceKindSupport.h"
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

}  // namespace ox
