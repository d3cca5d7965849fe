// The plug-in object's selectors answered by the device manager: the always-on processor's
// device and port discovery. Host request threads, under the Global Routing Mutex taken by the
// property operation; the device manager takes its own mutex after it.
#include <cstring>

#include "fennick/QBString.h"
#include "physical/DeviceManager.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {
constexpr const char* kAlwaysOnProcessorDeviceUID = "Quillon Audio-1";
}  // namespace

bool Orvex_PlugIn::HasAlwaysOnProcessorDevice() const {
  const TL::QB::StringRef uid(QBStringCreateWithCString(nullptr, kAlwaysOnProcessorDeviceUID, kQBStringEncodingUTF8));
  return DeviceManager::GetInstance().FindDeviceByUID(uid.get()) != nullptr;
}

void Orvex_PlugIn::GetHasAlwaysOnProcessorDevice(const PropertyRequest&, uint32_t&, void* outData) const {
  WriteUInt32(outData, HasAlwaysOnProcessorDevice() ? 1 : 0);
}

void Orvex_PlugIn::GetPortDiscoveryEnabled(const PropertyRequest&, uint32_t&, void* outData) const {
  WriteUInt32(outData, DeviceManager::GetInstance().IsPortDiscoveryEnabled() ? 1 : 0);
}

void Orvex_PlugIn::SetPortDiscoveryEnabled(const PropertyRequest&, uint32_t, const void* inData) {
  DeviceManager::GetInstance().SetPortDiscoveryEnabled(ReadUInt32(inData) != 0);
}

}  // namespace ox
