#include "services/Pirvane.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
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

bool Flag(const json& inValue, const char* inKey) {
  if (!inValue.is_boolean()) throw std::invalid_argument(std::string("\"") + inKey + "\" is true or false");
  return inValue.get<bool>();
}

// The settings an object gives over the current ones.
Settings Parse(const json& inObject, Settings inSettings) {
  if (!inObject.is_object()) throw std::invalid_argument("the network time is an object, not " + inObject.dump());
  for (const auto& [key, value] : inObject.items()) {
    if (key == "clockManager") {
      inSettings.clockManager = Flag(value, "clockManager");
    } else if (key == "gptpServices") {
      inSettings.gptpServices = Flag(value, "gptpServices");
    } else if (key == "gptpManager") {
      inSettings.gptpManager = Flag(value, "gptpManager");
    } else if (key == "clocks") {
      inSettings.clocks = Flag(value, "clocks");
    } else if (key == "clockDeviceUIDs") {
      inSettings.clockDeviceUIDs = Flag(value, "clockDeviceUIDs");
    } else if (key == "systemDomainClock") {
      if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<int64_t>() >= 0)) {
        throw std::invalid_argument("\"systemDomainClock\" is an unsigned number");
      }
      inSettings.systemDomainClock = value.get<uint64_t>();
    } else if (key == "clockDeviceDelayMs") {
      if (!value.is_number_integer() || value.get<int64_t>() < -1 || value.get<int64_t>() > 60 * 1000) {
        throw std::invalid_argument("\"clockDeviceDelayMs\" is -1 (never) or 0 to 60000");
      }
      inSettings.clockDeviceDelayMs = value.get<int64_t>();
    } else if (key != "comment") {
      throw std::invalid_argument("unknown network time key \"" + key + "\"");
    }
  }
  return inSettings;
}

// Mutex held: the profile's section, once; present, the framework is there unless it says not.
void EnsureLoadedLocked(State& ioState) {
  if (ioState.loaded) return;
  ioState.loaded = true;
  const std::string path = tellix::ResolveProfilePath();
  try {
    const json document = services::ReadServicesProfile(path);
    const auto services = document.find("services");
    if (services == document.end() || !services->is_object()) return;
    const auto networkTime = services->find("networkTime");
    if (networkTime == services->end()) return;
    Settings present;
    present.clockManager = true;
    ioState.settings = Parse(*networkTime, present);
  } catch (const std::exception& e) {
    std::cerr << "services: product profile '" << path << "': \"services\".\"networkTime\": " << e.what()
              << "; no network time\n";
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
    state.settings = Parse(json::parse(inJson), state.settings);
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  }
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
