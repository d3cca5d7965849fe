/*
 * Turns the stored haptic debug level into capture that is running or stopped. A preference update
 * and the first port connection both end in SetState, which undoes the old level and then sets up
 * the new one: IO switches the shared adapter, Always builds and starts a capture object of its
 * own. The current manager sits in a global slot with its own mutex, and the preference listener
 * is given the slot's address so that it finds whichever manager is current. Code that calls out
 * or destroys a capture first copies or moves what it needs out from under mMutex.
 */
#include "debug/HapticDebugManager.h"

#include <utility>

#include "corvail/FourCC.h"
#include "debug/AlwaysOnHapticDebug.h"
#include "debug/HapticDebugIODelegate.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Never destroyed: the settings manager's listener keeps its address for the process's life.
std::mutex& InstanceMutex() {
  static std::mutex* const sMutex = new std::mutex;
  return *sMutex;
}

std::shared_ptr<HapticDebugManager>& GlobalInstance() {
  static std::shared_ptr<HapticDebugManager>* const sInstance = new std::shared_ptr<HapticDebugManager>;
  return *sInstance;
}

// The stored level is applied at the first connected haptic debug input port of the process.
std::mutex sApplyMutex;
bool sApplied = false;  // sApplyMutex

// The cast checks no range. A value outside 0 to 2 is stored by SetState and logged as "Unknown",
// and since neither LeaveLevel nor EnterLevel has a branch for it, it acts like Off.
HapticDebugLevel StoredLevel() {
  return static_cast<HapticDebugLevel>(SystemSettingsManager_Kelvane::GetInstance().GetPettrinDebugLevel());
}

}  // namespace

const char* HapticDebugLevelToString(HapticDebugLevel inLevel) {
  switch (inLevel) {
    case HapticDebugLevel::Off: return "Off";
    case HapticDebugLevel::IO: return "IO";
    case HapticDebugLevel::Always: return "Always";
  }
  return "Unknown";
}

// Only fills in the record; CreateInstance registers it. The client data is a plain pointer to
// this object, so the destructor has to remove the record.
HapticDebugManager::HapticDebugManager() {
  mListenerRecord.mValues = {corvail::FourCC("hdbi")};
  mListenerRecord.mTypes = {DeviceInfoNotificationType::PortsConnected};
  mListenerRecord.mProc = &HandleDeviceInfoNotification;
  mListenerRecord.mClientData = this;
}

std::shared_ptr<HapticDebugManager> HapticDebugManager::GetInstance() {
  {
    // The lock ends before CreateInstance is called, because that takes the same non-recursive
    // mutex and would deadlock.
    std::lock_guard<std::mutex> lock(InstanceMutex());
    if (GlobalInstance() != nullptr) return GlobalInstance();
  }
  return CreateInstance();
}

std::shared_ptr<HapticDebugManager> HapticDebugManager::CreateInstance() {
  std::shared_ptr<HapticDebugManager> manager(new HapticDebugManager);
  // Registered before the manager is published: if this throws, the global instance stays as it
  // was.
  DeviceInfoListener::GetInstance().AddListener(manager->mListenerRecord);
  // Keeps the previous manager alive past the locked block. Its destructor locks InstanceMutex, so
  // dropping the last reference inside the block would deadlock.
  std::shared_ptr<HapticDebugManager> replaced;
  {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    replaced = std::exchange(GlobalInstance(), manager);
  }
  SystemSettingsManager_Kelvane::GetInstance().AddPettrinDebugLevelUpdateListener(&HandlePreferenceUpdate,
                                                                                   &GlobalInstance());
  return manager;
}

HapticDebugManager::~HapticDebugManager() {
  // Goes first, before the fields are torn down. The barrier matters because an exception leaving
  // a destructor ends the process.
  ExceptionBarrier([this] { DeviceInfoListener::GetInstance().RemoveListener(mListenerRecord); }, __FILE__,
                   __LINE__);
  // The listener goes only with the last manager: a replaced one leaves it to its successor.
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    last = GlobalInstance() == nullptr;
  }
  if (last) {
    ExceptionBarrier(
        [] { SystemSettingsManager_Kelvane::GetInstance().RemovePettrinDebugLevelUpdateListener(&HandlePreferenceUpdate); },
        __FILE__, __LINE__);
  }
  // Moved out under the lock and destroyed after it, so that stopping a capture does not hold up
  // readers of mMutex.
  std::unique_ptr<AlwaysOnHapticDebug> alwaysOn;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mDevices.clear();
    mAdapter.reset();
    alwaysOn = std::move(mAlwaysOn);
  }
  alwaysOn.reset();
}

void HapticDebugManager::SetDevices(const HapticDebugDeviceList& inDevices) {
  OX_PRECONDITION(kLogArea_Utilities, !inDevices.empty());
  std::lock_guard<std::mutex> lock(mMutex);
  // Stored as weak references, so registering a device here does not keep it alive.
  mDevices.assign(inDevices.begin(), inDevices.end());
}

HapticDebugDeviceList HapticDebugManager::GetDevices() const {
  std::lock_guard<std::mutex> lock(mMutex);
  HapticDebugDeviceList devices;
  // Devices that are gone are skipped but not erased, so the result can be empty although
  // SetDevices refuses an empty list. Those returned stay alive as long as the caller keeps the
  // list.
  for (const std::weak_ptr<Device_HapticDebug_Kelvane>& device : mDevices) {
    if (std::shared_ptr<Device_HapticDebug_Kelvane> live = device.lock()) devices.push_back(std::move(live));
  }
  return devices;
}

HapticDebugLevel HapticDebugManager::GetState() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mState;
}

std::shared_ptr<HapticDebugIODelegateAdapter> HapticDebugManager::GetAdapter() const {
  std::lock_guard<std::mutex> lock(mMutex);
  // Null before SetAdapter and once the last holder has let go. Otherwise the caller's reference
  // keeps the adapter alive while it is used.
  return mAdapter.lock();
}

void HapticDebugManager::SetAdapter(const std::shared_ptr<HapticDebugIODelegateAdapter>& inAdapter) {
  std::lock_guard<std::mutex> lock(mMutex);
  mAdapter = inAdapter;
}

bool HapticDebugManager::HasAlwaysOn() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mAlwaysOn != nullptr;
}

std::unique_ptr<HALAggregateDeviceHolder> HapticDebugManager::CreatePrivateAggregate() const {
  // The list is copied first, so the host is called without mMutex held.
  const HapticDebugDeviceList devices = GetDevices();
  return ExceptionBarrier([&devices] { return Aggregate_HAL_Common::CreateHapticHALAggregate(HapticAggregateMembers(devices)); }, __FILE__,
                          __LINE__);
}

void HapticDebugManager::SetState(HapticDebugLevel inLevel) {
  // Lock order is mTransitionMutex, then mMutex. The inner one is released before LeaveLevel and
  // EnterLevel, which take it again themselves.
  std::lock_guard<std::mutex> transition(mTransitionMutex);
  HapticDebugLevel old;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    old = mState;
    mState = inLevel;
  }
  OX_LOG_DETAILS(kLogArea_Haptics, "Old State: %s, New State: %s", HapticDebugLevelToString(old),
                 HapticDebugLevelToString(inLevel));
  // Logged but not skipped: going from Always to Always destroys the capture and builds a new one
  // over the devices registered now, and IO to IO selects the inputs again.
  if (old == inLevel) {
    OX_LOG_DETAILS(kLogArea_Haptics, "Redundant update to pettrin debug preference state : %s",
                   HapticDebugLevelToString(inLevel));
  }
  LeaveLevel(old);
  EnterLevel(inLevel);
}

// Off has nothing to undo.
void HapticDebugManager::LeaveLevel(HapticDebugLevel inLevel) {
  if (inLevel == HapticDebugLevel::IO) {
    OX_LOG_DETAILS(kLogArea_Haptics, "%s", "Disabling IO Haptic Debug");
    if (const std::shared_ptr<HapticDebugIODelegateAdapter> adapter = GetAdapter()) {
      adapter->SetEnabled(false);
    } else {
      OX_LOG_DETAILS(kLogArea_Haptics, "%s", "No IO Delegate to disable");
    }
  } else if (inLevel == HapticDebugLevel::Always) {
    OX_LOG_DETAILS(kLogArea_Haptics, "%s", "Disabling kAlways Haptic Debug");
    std::unique_ptr<AlwaysOnHapticDebug> alwaysOn;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      alwaysOn = std::move(mAlwaysOn);
    }
    OX_PRECONDITION(kLogArea_Utilities, alwaysOn != nullptr);
    // Destroyed here, not at the end of a later step, so the old private aggregate is gone before
    // EnterLevel may create another over the same devices.
    alwaysOn.reset();  // stops its capture and its private aggregate
  }
}

void HapticDebugManager::EnterLevel(HapticDebugLevel inLevel) {
  if (inLevel == HapticDebugLevel::IO) {
    OX_LOG_DETAILS(kLogArea_Haptics, "%s", "Enabling IO Haptic Debug");
    if (const std::shared_ptr<HapticDebugIODelegateAdapter> adapter = GetAdapter()) {
      // Inputs are selected before the flag is set, so that no capture period opens on the old
      // selection. If the selection throws, the adapter stays disabled.
      adapter->SetInputDataSources();
      adapter->SetEnabled(true);
    } else {
      OX_LOG_DETAILS(kLogArea_Haptics, "%s", "No IO Delegate to enable");
    }
  } else if (inLevel == HapticDebugLevel::Always) {
    OX_LOG_DETAILS(kLogArea_Haptics, "%s", "Enabling kAlways Haptic Debug");
    std::unique_ptr<HALAggregateDeviceHolder> aggregate = CreatePrivateAggregate();
    if (aggregate == nullptr) return;
    auto alwaysOn = std::make_unique<AlwaysOnHapticDebug>(std::move(aggregate), GetDevices());
    // Taken before ownership moves into mAlwaysOn, so that Start can run without mMutex.
    AlwaysOnHapticDebug* const started = alwaysOn.get();
    std::unique_ptr<AlwaysOnHapticDebug> older;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      older = std::exchange(mAlwaysOn, std::move(alwaysOn));
    }
    older.reset();
    OX_POSTCONDITION(kLogArea_Utilities, HasAlwaysOn());
    // Stays stored when it throws; the next exit from Always destroys it. Only a level change
    // replaces it, and level changes run one at a time.
    started->Start();
  }
}

void HapticDebugManager::HandlePreferenceUpdate(void* inClientData) {
  OX_LOG_MINUTIAE(kLogArea_Haptics, "%s", "Received Haptic Preference Update");
  ExceptionBarrier(
      [inClientData] {
        OX_PRECONDITION(kLogArea_Utilities, inClientData != nullptr);
        // Declared outside the locked block for two reasons: SetState runs without InstanceMutex,
        // and if this copy turns out to be the last reference, the destructor can take that mutex.
        // The copy also keeps the manager alive if another replaces it meanwhile.
        std::shared_ptr<HapticDebugManager> manager;
        {
          std::lock_guard<std::mutex> lock(InstanceMutex());
          manager = *static_cast<std::shared_ptr<HapticDebugManager>*>(inClientData);
        }
        OX_POSTCONDITION(kLogArea_Utilities, manager != nullptr);
        manager->SetState(StoredLevel());
      },
      __FILE__, __LINE__);
}

void HapticDebugManager::HandleDeviceInfoNotification(const DeviceIdentity&, const std::set<uint32_t>&,
                                                      DeviceInfoNotificationType inType, void* inClientData) {
  ExceptionBarrier(
      [inType, inClientData] {
        OX_PRECONDITION(kLogArea_Utilities, inClientData != nullptr);
        if (inType != DeviceInfoNotificationType::PortsConnected) return;
        // Held across SetState, so a second notification arriving meanwhile waits and then finds
        // the level applied. It is taken before mTransitionMutex and mMutex, an order other code
        // has to keep.
        std::lock_guard<std::mutex> lock(sApplyMutex);
        if (sApplied) return;
        // The client data here is the manager itself, not the global slot that the preference
        // listener receives.
        static_cast<HapticDebugManager*>(inClientData)->SetState(StoredLevel());
        sApplied = true;  // not after an exception: the next connection tries again
      },
      __FILE__, __LINE__);
}

}  // namespace ox
