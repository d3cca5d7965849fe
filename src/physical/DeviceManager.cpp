#include "physical/DeviceManager.h"

#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr CorvailPropertyAddress kDeviceListAddress{corvail::FourCC("dev#"), corvail::FourCC("glob"), 0};

std::vector<CorvailObjectID> ReadHostDeviceList() {
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(kCorvailObjectSystemObject, &kDeviceListAddress, 0, nullptr, &size) != 0) {
    return {};
  }
  std::vector<CorvailObjectID> devices(size / sizeof(CorvailObjectID));
  size = static_cast<uint32_t>(devices.size() * sizeof(CorvailObjectID));
  if (size == 0 ||
      CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &kDeviceListAddress, 0, nullptr, &size,
                                   devices.data()) != 0) {
    return {};
  }
  devices.resize(size / sizeof(CorvailObjectID));
  return devices;
}
}  // namespace

// --- DeviceListener_Kelvane ----------------------------------------------------------------

DeviceListener_Kelvane::DeviceListener_Kelvane() : mMutex("DeviceListener_Kelvane mutex") {}

DeviceListener_Kelvane::~DeviceListener_Kelvane() {
  if (IsListening()) SetDeviceListener(nullptr, nullptr, mFilter);
}

void DeviceListener_Kelvane::SetDeviceListener(DeviceListenerProc inProc, void* inClientData, DeviceFilter inFilter) {
  const bool install = inProc != nullptr || inClientData != nullptr;
  bool wasListening = false;
  {
    VLMutex::Locker locker(mMutex);
    wasListening = mListening;
    mProc = inProc;
    mClientData = inClientData;
    mFilter = inFilter;
    mListening = install;
    if (!install) mCachedDevices.clear();
  }
  // The host listener is added and removed with no lock held: removal waits for a running callback.
  if (install && !wasListening) {
    CorvailObjectAddPropertyListener(kCorvailObjectSystemObject, &kDeviceListAddress, &DeviceListChanged, this);
    Deliver();
  } else if (!install && wasListening) {
    CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kDeviceListAddress, &DeviceListChanged, this);
  }
}

bool DeviceListener_Kelvane::IsListening() const {
  VLMutex::Locker locker(mMutex);
  return mListening;
}

CorvailStatus DeviceListener_Kelvane::DeviceListChanged(CorvailObjectID, uint32_t, const CorvailPropertyAddress*,
                                                        void* inClientData) {
  ExceptionBarrier([inClientData] { static_cast<DeviceListener_Kelvane*>(inClientData)->Deliver(); },
                   "", __LINE__);
  return 0;
}

void DeviceListener_Kelvane::Deliver() {
  std::vector<CorvailObjectID> devices = ReadHostDeviceList();
  DeviceListenerProc proc = nullptr;
  void* clientData = nullptr;
  {
    VLMutex::Locker locker(mMutex);
    if (!mListening) return;
    std::vector<CorvailObjectID> kept;
    for (const CorvailObjectID device : devices) {
      if (mFilter == nullptr || mFilter(device)) kept.push_back(device);
    }
    mCachedDevices = kept;
    devices.swap(kept);
    proc = mProc;
    clientData = mClientData;
  }
  if (proc != nullptr) proc(clientData, devices);
}

// --- DeviceManager -----------------------------------------------------------------------

DeviceManager* DeviceManager::sDeviceManager = nullptr;

DeviceManager::DeviceManager()
    : mMutex("DeviceManagerMutex"), mDeviceListener(std::make_unique<DeviceListener_Kelvane>()) {}

DeviceManager::~DeviceManager() { StopListening(); }

DeviceManager& DeviceManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sDeviceManager, std::logic_error, "sDeviceManager is NULL!");
  return *sDeviceManager;
}

void DeviceManager::StartListening() { mDeviceListener->SetDeviceListener(&DeviceListUpdated, this, &DeviceFilter); }

void DeviceManager::StopListening() {
  // The device-list callback takes mMutex, so the listener is removed before it is taken.
  mDeviceListener->SetDeviceListener(nullptr, nullptr, &DeviceFilter);
  VLMutex::Locker locker(mMutex);
  mDevices.clear();
  mHostDeviceIDs.clear();
}

uint32_t DeviceManager::GetDeviceListUpdateCount() const {
  VLMutex::Locker locker(mMutex);
  return mDeviceListUpdateCount;
}

std::vector<CorvailObjectID> DeviceManager::CopyHostDeviceIDs() const {
  VLMutex::Locker locker(mMutex);
  return mHostDeviceIDs;
}

void DeviceManager::DeviceListUpdated(void* inClientData, const std::vector<CorvailObjectID>& inDevices) {
  DeviceManager* const manager = static_cast<DeviceManager*>(inClientData);
  VLMutex::Locker locker(manager->mMutex);
  // Physical devices are made from these IDs once the physical-device model exists.
  manager->mHostDeviceIDs = inDevices;
  ++manager->mDeviceListUpdateCount;
}

bool DeviceManager::DeviceFilter(CorvailObjectID inDeviceID) { return inDeviceID != kCorvailObjectUnknown; }

}  // namespace ox
