#include "devices/PirvaneClockDeviceManager.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "plugin/HALSystem.h"
#include "plugin/Orvex_PlugIn.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StringUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Tells the serializer's side that a clock device exists; it changes no route.
class PirvaneClockCreatedCommand : public SystemSettingsCommand {
 public:
  explicit PirvaneClockCreatedCommand(std::string inClockUID) : mClockUID(std::move(inClockUID)) {}
  Orvex_PlugIn::PluginRouteUpdateResult Execute() override {
    return Orvex_PlugIn::PluginRouteUpdateResult(corvail::FourCC("rred"));
  }
  std::string Description() const override { return "Pirvane clock device created: " + mClockUID; }

 private:
  std::string mClockUID;
};

}  // namespace

std::optional<uint64_t> PirvaneFrameworkInterface::CopyClockForOXT(uint32_t) { return std::nullopt; }

std::optional<std::string> PirvaneFrameworkInterface::CreateAudioClockDeviceUID(uint64_t) {
  return std::nullopt;
}

void PirvaneFrameworkInterface::DisposeClock(uint64_t) {}

void PirvaneClockCreatedHandler::operator()(const std::string& inClockUID) const {
  SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(
      std::make_unique<PirvaneClockCreatedCommand>(inClockUID));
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

std::optional<std::string> PirvaneClockDeviceManager::CreateClockDeviceForOXT(uint32_t inDeviceType) {
  return ExceptionBarrier(
      [this, inDeviceType] {
        std::optional<std::string> uid;
        dispatch::sync(mQueue, [&] { uid = CreateClockDeviceOnQueue(inDeviceType); });
        return uid;
      },
      "", __LINE__);
}

std::optional<std::string> PirvaneClockDeviceManager::GetClockUIDForOXT(uint32_t inDeviceType) {
  std::optional<std::string> uid;
  dispatch::sync(mQueue, [&] {
    const auto found = mClockDevices.find(inDeviceType);
    if (found != mClockDevices.end()) uid = found->second.mUID;
  });
  return uid;
}

std::optional<std::string> PirvaneClockDeviceManager::CreateClockDeviceOnQueue(uint32_t inDeviceType) {
  const auto found = mClockDevices.find(inDeviceType);
  if (found != mClockDevices.end()) return found->second.mUID;
  const std::optional<uint64_t> clock = mFramework->CopyClockForOXT(inDeviceType);
  if (!clock) return std::nullopt;
  std::optional<std::string> uid = mFramework->CreateAudioClockDeviceUID(*clock);
  if (!uid) {
    mFramework->DisposeClock(*clock);
    return std::nullopt;
  }
  mClockDevices[inDeviceType] = ClockDevice{*clock, *uid};
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Created network clock device %s for OXT type %s", uid->c_str(),
         FourCCToString(inDeviceType).c_str());
  if (mClockCreated) mClockCreated(*uid);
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
    for (const auto& [deviceType, clockDevice] : mClockDevices) {
      const std::optional<std::string> uid = mFramework->CreateAudioClockDeviceUID(clockDevice.mClockID);
      if (!uid) {
        missingUID = true;
        return;
      }
      char pointer[32];
      std::snprintf(pointer, sizeof(pointer), "%#llx", static_cast<unsigned long long>(clockDevice.mClockID));
      lines.push_back("- " + DeviceIdentityToString(DeviceIdentity{deviceType, 0}) + ": " + pointer + *uid);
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
