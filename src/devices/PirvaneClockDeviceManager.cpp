#include "devices/PirvaneClockDeviceManager.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "plugin/HALSystem.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StringUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

std::optional<uint64_t> PirvaneFrameworkInterface::CopyClockForOXT(uint32_t) { return std::nullopt; }

std::optional<std::string> PirvaneFrameworkInterface::CreateAudioClockDeviceUID(uint64_t) {
  return std::nullopt;
}

void PirvaneFrameworkInterface::DisposeClock(uint64_t) {}

void PirvaneFrameworkInterface::NotifyWhenClockManagerAvailable(std::function<void()>) {}

Orvex_PlugIn::PluginRouteUpdateResult PirvaneClockCreatedHandler::Execute() {
  const std::string identity = DeviceIdentityToString(mIdentity);
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Pirvane clock created for %s", identity.c_str());
  DeviceInfoListener::GetInstance().NotifyListeners(mIdentity, {}, DeviceInfoNotificationType::PirvaneDeviceCreated,
                                                    0);
  return Orvex_PlugIn::PluginRouteUpdateResult(corvail::FourCC("rred"));
}

std::string PirvaneClockCreatedHandler::Description() const {
  return "Notifying " + DeviceIdentityToString(mIdentity) + " of time sync clock creation";
}

void PirvaneClockCreatedHandler::Dispatch(const DeviceIdentity& inIdentity) {
  SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(std::make_unique<PirvaneClockCreatedHandler>(inIdentity));
}

PirvaneClockDeviceManager* PirvaneClockDeviceManager::sPirvaneClockDeviceManager = nullptr;

PirvaneClockDeviceManager::PirvaneClockDeviceManager(std::shared_ptr<HALSystem> inHALSystem,
                                                     std::shared_ptr<PirvaneFrameworkInterface> inFramework,
                                                     const PirvaneClockCreatedCallback& inClockCreated)
    : mHALSystem(std::move(inHALSystem)),
      mFramework(std::move(inFramework)),
      mClockCreated(inClockCreated),
      mQueue(dispatch::queue_create("OX PirvaneClockDeviceManager Queue")) {}

PirvaneClockDeviceManager::~PirvaneClockDeviceManager() {
  mAlive.reset();
  // The host must not call into a manager (or a library) that is gone.
  if (mListening) {
    const CorvailPropertyAddress address{corvail::FourCC("clk#"), corvail::FourCC("glob"), 0};
    // Host system access offers no removal; the host call is the same one it would make.
    CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &address, &ClockDeviceListListener, nullptr);
  }
  // Refreshes queued before this point run first; none is queued after it.
  dispatch::sync(mQueue, [this] {
    for (const auto& entry : mClockDevices) mFramework->DisposeClock(entry.second.mClockID);
    mClockDevices.clear();
  });
}

PirvaneClockDeviceManager& PirvaneClockDeviceManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sPirvaneClockDeviceManager, std::logic_error,
                   "sPirvaneClockDeviceManager is NULL!");
  return *sPirvaneClockDeviceManager;
}

std::optional<std::string> PirvaneClockDeviceManager::CreateClockDeviceForOXT(const DeviceIdentity& inIdentity) {
  return RunGuardedOnQueue([this, inIdentity] { return CreateClockDeviceOnQueue(inIdentity); });
}

std::optional<std::string> PirvaneClockDeviceManager::GetClockUIDForOXT(const DeviceIdentity& inIdentity) {
  return RunGuardedOnQueue([this, inIdentity]() -> std::optional<std::string> {
    const auto found = mClockDevices.find(inIdentity);
    if (found == mClockDevices.end()) return std::nullopt;
    return found->second.mUID;
  });
}

std::optional<std::string> PirvaneClockDeviceManager::RunGuardedOnQueue(
    const std::function<std::optional<std::string>()>& inLookup) {
  std::optional<std::string> uid;
  dispatch::sync(mQueue, [&] { uid = ExceptionBarrier(inLookup, "", 308); });
  return uid;
}

std::optional<std::string> PirvaneClockDeviceManager::CreateClockDeviceOnQueue(const DeviceIdentity& inIdentity) {
  const auto found = mClockDevices.find(inIdentity);
  if (found != mClockDevices.end()) return found->second.mUID;
  const std::optional<uint64_t> clock = mFramework->CopyClockForOXT(inIdentity.mDeviceType);
  if (!clock) {
    // The clock comes once the framework can make it; a manager that went first ignores it.
    const std::weak_ptr<bool> alive = mAlive;
    const dispatch::QueueRef queue = mQueue;
    mFramework->NotifyWhenClockManagerAvailable([this, alive, queue, inIdentity] {
      if (alive.expired()) return;
      dispatch::async(queue, [this, alive, inIdentity] {
        if (alive.expired()) return;
        ExceptionBarrier([&] { CreateClockDeviceOnQueue(inIdentity); }, "", __LINE__);
      });
    });
    return std::nullopt;
  }
  std::optional<std::string> uid = mFramework->CreateAudioClockDeviceUID(*clock);
  if (!uid) {
    mFramework->DisposeClock(*clock);
    return std::nullopt;
  }
  mClockDevices[inIdentity] = ClockDevice{*clock, *uid};
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Created network clock device %s for OXT %s", uid->c_str(),
         DeviceIdentityToString(inIdentity).c_str());
  if (mClockCreated) mClockCreated(inIdentity);
  return uid;
}

void PirvaneClockDeviceManager::RefreshClocks() {
  // Clocks whose device no longer has a UID are let go; the next request makes them again.
  dispatch::async(mQueue, [this] {
    for (auto entry = mClockDevices.begin(); entry != mClockDevices.end();) {
      if (mFramework->CreateAudioClockDeviceUID(entry->second.mClockID)) {
        ++entry;
        continue;
      }
      mFramework->DisposeClock(entry->second.mClockID);
      entry = mClockDevices.erase(entry);
    }
  });
}

void PirvaneClockDeviceManager::RegisterClockListListener() {
  const CorvailPropertyAddress address{corvail::FourCC("clk#"), corvail::FourCC("glob"), 0};
  mHALSystem->AddPropertyListener(kCorvailObjectSystemObject, address, &ClockDeviceListListener,
                                  nullptr);  // status ignored
  mListening = true;
}

CorvailStatus PirvaneClockDeviceManager::ClockDeviceListListener(CorvailObjectID, uint32_t,
                                                                 const CorvailPropertyAddress*, void*) {
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "ClockDeviceList listener activated");
  ExceptionBarrier([] { GetInstance().RefreshClocks(); }, "", __LINE__);
  return 0;
}

}  // namespace ox

namespace ox {

std::vector<std::string> PirvaneClockDeviceManager::DumpState() {
  std::vector<std::string> lines;
  bool missingUID = false;
  dispatch::sync(mQueue, [&] {
    lines.push_back("\nPirvaneClockDeviceManager: ");
    lines.push_back("PirvaneDeviceTypeMap (" + std::to_string(mClockDevices.size()) + "):");
    for (const auto& [identity, clockDevice] : mClockDevices) {
      const std::optional<std::string> uid = mFramework->CreateAudioClockDeviceUID(clockDevice.mClockID);
      if (!uid) {
        missingUID = true;
        return;
      }
      char pointer[32];
      std::snprintf(pointer, sizeof(pointer), "%#llx", static_cast<unsigned long long>(clockDevice.mClockID));
      lines.push_back("- " + DeviceIdentityToString(identity) + ": " + pointer + *uid);
    }
    // Requests are served at once and the clock list is read from the host on demand: nothing is
    // kept pending, listed or logged here.
    lines.push_back("PendingRequests (0):");
    lines.push_back("Available clock devices (0):");
    lines.push_back("Log messages (0):");
  });
  if (missingUID) throw std::runtime_error("Could not construct");
  return lines;
}

}  // namespace ox
