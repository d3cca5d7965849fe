#include "services/Pirvane.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "corvail/CorvailHost.h"
#include "dispatch/Queue.h"
#include "fennick/QBString.h"
#include "services/ServicesProfile.h"

struct PirvaneOpaqueClock {
  PirvaneClockIdentifier identifier = kPirvaneNullClockIdentifier;
  std::string uid;
};

namespace {

using nlohmann::json;

struct Settings {
  bool clockManager = false;  // no framework without a profile section
  bool gptpServices = true;
  bool gptpManager = true;
  PirvaneClockIdentifier systemDomainClock = 1;
  bool clocks = true;
  bool clockDeviceUIDs = true;
  int64_t clockDeviceDelayMs = 0;
};

struct State {
  std::mutex mutex;
  bool loaded = false;
  Settings settings;
  std::set<PirvaneClockRef> clocks;  // live handles the framework issued
  uint32_t created = 0;
  dispatch::QueueRef queue = dispatch::queue_create("network time");
  // Requests made while a manager is not there: it never comes in this process, and the callers'
  // contexts stay held as they would by a framework still waiting.
  std::vector<std::pair<PirvaneAvailableCallback, void*>> waiting;
};

State& S() {
  static State* const state = new State();  // outlives every static destructor that might still call
  return *state;
}

// The settings an object of NetworkTimeKeys() gives over the current ones; tellix::JsonPathError
// for what the keys do not say.
Settings Parse(const json& inObject, Settings inSettings) {
  for (const auto& [key, value] : inObject.items()) {
    if (key == "clockManager") {
      inSettings.clockManager = value.get<bool>();
    } else if (key == "gptpServices") {
      inSettings.gptpServices = value.get<bool>();
    } else if (key == "gptpManager") {
      inSettings.gptpManager = value.get<bool>();
    } else if (key == "clocks") {
      inSettings.clocks = value.get<bool>();
    } else if (key == "clockDeviceUIDs") {
      inSettings.clockDeviceUIDs = value.get<bool>();
    } else if (key == "systemDomainClock") {
      // A clock identifier takes all 64 bits.
      if (!value.is_number_unsigned() && value.get<int64_t>() < 0) {
        tellix::FailAt({{key}}, tellix::ValueText(value) + " is not a clock identifier (0 or above)");
      }
      inSettings.systemDomainClock = value.get<uint64_t>();
    } else if (key == "clockDeviceDelayMs") {
      inSettings.clockDeviceDelayMs = value.get<int64_t>();
    }
  }
  return inSettings;
}

// The framework as the profile's section says: present, the framework is there unless it says not.
Settings SettingsOf(const tellix::ProfileDocument& inDocument) {
  const json* networkTime = services::ServiceSection(inDocument, "networkTime");
  if (networkTime == nullptr) return Settings();
  Settings present;
  present.clockManager = true;
  return inDocument.Read({{"services"}, {"networkTime"}}, [&] { return Parse(*networkTime, present); });
}

// Mutex held: the profile's section, once.
void EnsureLoadedLocked(State& ioState) {
  if (ioState.loaded) return;
  ioState.loaded = true;
  const std::string path = tellix::ResolveProfilePath();
  try {
    ioState.settings = SettingsOf(*services::ReadServicesProfile(path));
  } catch (const std::exception& e) {
    std::cerr << "services: " << e.what() << "; no network time\n";
  }
}

Settings CurrentSettings() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureLoadedLocked(state);
  return state.settings;
}

void NotifyWhenAvailable(bool inAvailable, PirvaneAvailableCallback inCallback, void* inContext) {
  if (inCallback == nullptr) return;
  if (!inAvailable) {
    State& state = S();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.waiting.emplace_back(inCallback, inContext);
    return;
  }
  dispatch::async(S().queue, [inCallback, inContext] { inCallback(inContext); });
}

}  // namespace

extern "C" {

void PirvaneClockManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) {
  NotifyWhenAvailable(CurrentSettings().clockManager, inCallback, inContext);
}

void PirvanegPTPManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) {
  NotifyWhenAvailable(CurrentSettings().gptpManager, inCallback, inContext);
}

bool PirvaneAddgPTPServices(void) { return CurrentSettings().gptpServices; }

PirvaneClockIdentifier PirvaneSystemDomainClockIdentifier(void) { return CurrentSettings().systemDomainClock; }

PirvaneClockRef PirvaneClockCreateWithClockIdentifer(PirvaneClockIdentifier inIdentifier) {
  State& state = S();
  PirvaneClockRef clock = nullptr;
  int64_t delay = -1;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    EnsureLoadedLocked(state);
    if (!state.settings.clocks || inIdentifier == kPirvaneNullClockIdentifier) return nullptr;
    clock = new PirvaneOpaqueClock{inIdentifier, "NetworkClock-" + std::to_string(++state.created)};
    state.clocks.insert(clock);
    delay = state.settings.clockDeviceDelayMs;
  }
  if (delay < 0) return clock;
  // The host publishes the clock device that follows the clock a little later.
  const std::string uid = clock->uid;
  dispatch::async_after(static_cast<uint64_t>(delay) * 1000000ull, state.queue, [uid] {
    corvail::HostHold host;
    if (host) host->AddClockDevice(uid);
  });
  return clock;
}

void PirvaneClockDispose(PirvaneClockRef inClock) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.clocks.erase(inClock) != 0) delete inClock;
}

QBStringRef PirvaneClockCreateAudioClockDeviceUID(PirvaneClockRef inClock) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureLoadedLocked(state);
  if (state.clocks.count(inClock) == 0 || !state.settings.clockDeviceUIDs) return nullptr;
  return QBStringCreateWithCString(nullptr, inClock->uid.c_str(), kQBStringEncodingUTF8);
}

}

namespace services {

bool NetworkTimeApply(const std::string& inJson, std::string* outError) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureLoadedLocked(state);
  try {
    const json object = tellix::ParseJsonText(inJson, "the network time");
    tellix::CheckValue(object, services::NetworkTimeKeys());
    state.settings = Parse(object, state.settings);
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  }
  return true;
}

bool LoadNetworkTime(const std::string& inProfilePath, std::string* outError) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  try {
    state.settings = SettingsOf(*ReadServicesProfile(inProfilePath));
  } catch (const tellix::ProfileError& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  }
  state.loaded = true;
  return true;
}

void NetworkTimeReset() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.settings = Settings();
  state.loaded = false;
}

uint32_t NetworkTimeLiveClockCount() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  return static_cast<uint32_t>(state.clocks.size());
}

uint32_t NetworkTimeCreatedClockCount() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.created;
}

}  // namespace services
