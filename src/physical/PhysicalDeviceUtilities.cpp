#include "physical/PhysicalDeviceUtilities.h"

#include <memory>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace PhysicalDeviceUtilities {

namespace {

using corvail::FourCC;

// The first device, in the manager's order, whose transport type is the wired remote bus.
std::shared_ptr<PhysicalDevice> FindRemoteBusDevice(DeviceManager& inManager) {
  const CorvailPropertyAddress transport{FourCC("tran"), FourCC("glob"), 0};
  VLMutex::Locker locker(inManager);
  for (const std::shared_ptr<PhysicalDevice>& device : inManager.CopyDevices()) {
    if (device == nullptr || !CorvailObjectHasProperty(device->GetObjectID(), &transport)) continue;
    const HALPropertyResult<uint32_t> type = HALGetPropertyValue<uint32_t>(device->GetObjectID(), transport);
    if (type.value && type.value.Value() == FourCC("drbs")) return device;
  }
  return nullptr;
}

}  // namespace

bool IsWiredHeadphonesConnected() {
  bool result = false;
  ExceptionBarrier(
      [&] {
        DeviceManager& manager = DeviceManager::GetInstance();
        const TL::QB::StringRef codecUID = TL::QB::MakeString("Codec");
        if (const PhysicalDevice* codec = manager.FindDeviceByUID(static_cast<QBStringRef>(codecUID.get()))) {
          const auto mute = GetObjectPropertyUInt32(*codec, {FourCC("mute"), FourCC("outp"), 1}, 0, nullptr);
          result = mute.second && mute.second.Value() == 0;
        }
        const std::shared_ptr<PhysicalDevice> remoteBus = FindRemoteBusDevice(manager);
        if (remoteBus == nullptr) return;
        const Stream_HAL_Common* const stream = remoteBus->GetStreamByIndex(true, 0);
        OX_PRECONDITION(kLogArea_Utilities, stream != nullptr);
        const auto terminal = GetObjectPropertyUInt32(*stream, {FourCC("term"), FourCC("outp"), 0}, 0, nullptr);
        if (terminal.first != 0 || !terminal.second) throw VLException(terminal.first);
        if (terminal.second.Value() == FourCC("hdph")) result = true;
      },
      "PhysicalDeviceUtilities.cpp", __LINE__);
  return result;
}

}  // namespace PhysicalDeviceUtilities
}  // namespace ox
