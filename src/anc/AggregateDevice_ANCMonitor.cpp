#include "anc/AggregateDevice_ANCMonitor.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "ports/Port.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

AggregateRouteRecord MonitorRecord(uint32_t inDeviceType, const DiagnosticsContext& inDiagnostics) {
  AggregateRouteRecord record;
  record.mDeviceIdentity = DeviceIdentity{inDeviceType, inDiagnostics.mDeviceIdentity.mContextID};
  record.mCategory = inDiagnostics.mCategoryMode.mCategory;
  record.mMode = inDiagnostics.mCategoryMode.mMode;
  return record;
}

AggregateDevice::PhysicalDeviceList MonitorDevices(const PhysicalDevicePortAssociation& inANCAssociation,
                                                   PhysicalDevice* inOutputDevice) {
  AggregateDevice::PhysicalDeviceList devices;
  for (PhysicalDevice* device : {inANCAssociation.GetPhysicalDevice(), inOutputDevice}) {
    if (device != nullptr) devices.push_back(device->weak_from_this());
  }
  return devices;
}

}  // namespace

AggregateDevice_ANCMonitor::AggregateDevice_ANCMonitor(const PhysicalDevicePortAssociation& inANCAssociation,
                                                       PhysicalDevice* inOutputDevice, Port* inMicrophonePort,
                                                       Port* inOutputPort, uint32_t inDeviceType,
                                                       const DiagnosticsContext& inDiagnostics,
                                                       IODelegateList inIODelegates)
    : AggregateDevice(std::move(inIODelegates), MonitorRecord(inDeviceType, inDiagnostics),
                      MonitorDevices(inANCAssociation, inOutputDevice), inOutputDevice, {}, {}),
      mOutputDevice(inOutputDevice) {
  OX_ASSERT(kLogArea_ANC, inMicrophonePort != nullptr && inMicrophonePort->GetPortType() == corvail::FourCC("ibmp"),
            "ANC is only suppported for built-in microphone port");
  OX_ASSERT(kLogArea_ANC, inOutputPort != nullptr && inOutputPort->GetPortType() == corvail::FourCC("prec"),
            "ANC is only supported for receiver output port");
}

bool AggregateDevice_ANCMonitor::HasProperty(const CorvailPropertyAddress& inAddress) const {
  OX_LOG_DETAILS(kLogArea_ANC, "HasProperty() for selector '%s' not supported by AggregateDevice_ANCMonitor.",
                 FourCCToString(inAddress.mSelector).c_str());
  return false;
}

uint32_t AggregateDevice_ANCMonitor::GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const {
  OX_THROW_STATUS(kLogArea_ANC, kCorvailHardwareUnknownPropertyError, "the monitor has no properties");
}

void AggregateDevice_ANCMonitor::GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&,
                                                 void*) const {
  OX_THROW_STATUS(kLogArea_ANC, kCorvailHardwareUnknownPropertyError, "the monitor has no properties");
}

void AggregateDevice_ANCMonitor::SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t,
                                                 const void*) {
  OX_THROW_STATUS(kLogArea_ANC, kCorvailHardwareUnknownPropertyError, "the monitor has no properties");
}

VirtualStream* AggregateDevice_ANCMonitor::GetStreamAtIndex(bool, uint32_t) const {
  OX_LOG_DETAILS(kLogArea_ANC, "AggregateDevice_ANCMonitor does not have any Client Visible streams");
  return nullptr;
}

CorvailStatus AggregateDevice_ANCMonitor::SetSampleRateSynchronously(double) {
  OX_LOG_NOTE(kLogArea_ANC, "Setting sample rate is not supported on AggregateDevice_ANCMonitor");
  return kCorvailHardwareUnsupportedOperationError;
}

void AggregateDevice_ANCMonitor::StartIO(IOProcType inType) { SetIOProcRunningState(inType, true); }

void AggregateDevice_ANCMonitor::StopIO(IOProcType inType) { SetIOProcRunningState(inType, false); }

}  // namespace ox
