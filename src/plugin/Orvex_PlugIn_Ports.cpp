// What the published port objects ask of the plug-in: the DSP parameters of the virtual device
// that uses a port.
#include <cstdio>

#include "aggregate/AggregateDevice.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/RoutingMutex.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

bool IsBeamIndex(uint32_t inParameter, uint32_t inElement) { return inParameter == FourCC("bem2") && inElement == 0; }

// The route device of the first virtual device, in list order, that uses the port and has the
// parameter; null when none does (a device without a route device has no parameter).
AggregateDevice* FindRouteDeviceForPort(const std::vector<Orvex_Device*>& inDevices, CorvailObjectID inPortID,
                                        uint32_t inParameter, uint32_t inElement) {
  for (Orvex_Device* device : inDevices) {
    if (device == nullptr) continue;
    if (device->GetPorts(false).count(inPortID) == 0 && device->GetPorts(true).count(inPortID) == 0) continue;
    AggregateDevice* const route = device->GetRouteDevice();
    if (route != nullptr && route->HasDSPParameter(inParameter, inElement, 0)) return route;
  }
  return nullptr;
}

}  // namespace

bool Orvex_PlugIn::HasDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (mBeamOverride.mEngaged && mBeamOverride.mRefersToPort && IsBeamIndex(inParameter, inElement)) return true;
  for (Orvex_Device* device : mVirtualDevices) {
    if (device == nullptr) continue;
    if (device->GetPorts(false).count(inPortID) == 0 && device->GetPorts(true).count(inPortID) == 0) continue;
    const AggregateDevice* const route = device->GetRouteDevice();
    return route != nullptr && route->HasDSPParameter(inParameter, inElement, 0);
  }
  return false;
}

float Orvex_PlugIn::GetDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (mBeamOverride.mEngaged && mBeamOverride.mRefersToPort && IsBeamIndex(inParameter, inElement)) {
    return static_cast<float>(mBeamOverride.mDirection);
  }
  const AggregateDevice* const route = FindRouteDeviceForPort(mVirtualDevices, inPortID, inParameter, inElement);
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, route, kCorvailHardwareIllegalOperationError,
                          "Unable to locate a Orvex_Device that uses OrvexPortID %u.", inPortID);
  return route->GetDSPParameter(inParameter, inElement, 0);
}

void Orvex_PlugIn::SetDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement,
                                          float inValue) {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (IsBeamIndex(inParameter, inElement)) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Setting beam index to %f (was %u).", static_cast<double>(inValue),
           mBeamOverride.mDirection);
  }
  AggregateDevice* const route = FindRouteDeviceForPort(mVirtualDevices, inPortID, inParameter, inElement);
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, route, kCorvailHardwareIllegalOperationError,
                          "Unable to locate a Orvex_Device that uses OrvexPortID %u.", inPortID);
  route->SetDSPParameter(inParameter, inElement, 0, inValue);
}

}  // namespace ox
