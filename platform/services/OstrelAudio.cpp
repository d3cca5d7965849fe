#include "services/OstrelAudio.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "services/ServicesProfile.h"

extern "C" {
const QBStringRef OstrelAudioTransportNameKey = QBSTR("OstrelAudioTransportName");
const QBStringRef OstrelAudioTransportLineoutStateKey = QBSTR("OstrelAudioTransportLineoutState");
const QBStringRef OstrelAudioTransportUSBAudioStateKey = QBSTR("OstrelAudioTransportUSBAudioState");
}

namespace {

using nlohmann::json;
using services::OstrelAudioTransport;

struct Registration {
  OstrelAudioCallback callback = nullptr;
  void* context = nullptr;
  QBRunLoopRef runLoop = nullptr;
  // Cleared on unregistration; a callback queued before it checks this before it runs.
  std::shared_ptr<bool> live;
};

// The accessory as the service knows it.
struct Accessory {
  std::optional<std::vector<OstrelAudioTransport>> transports = std::vector<OstrelAudioTransport>();
  std::optional<std::vector<uint32_t>> sampleRates = std::vector<uint32_t>();
  std::map<std::string, uint32_t> statuses;
  std::vector<services::OstrelAudioCall> calls;
  float lastVolume = 0.0f;
  uint32_t volumeWrites = 0;
  bool playing = false;
  uint32_t sampleRate = 0;
};

struct State {
  std::mutex mutex;
  std::condition_variable idle;
  bool loaded = false;
  Accessory accessory;
  Registration deviceState;
  Registration volumeControlSupport;
  uint32_t pendingCallbacks = 0;
};

State& S() {
  static State* const state = new State();  // outlives every static destructor that might still call
  return *state;
}

// A copy of one of the accessory's fields, read under the state mutex.
template <class T>
T AccessoryField(T Accessory::*inField) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.accessory.*inField;
}

// The changes one object makes, checked whole before any is applied.
struct Change {
  std::optional<std::optional<std::vector<OstrelAudioTransport>>> transports;
  std::optional<std::optional<std::vector<uint32_t>>> sampleRates;
  std::map<std::string, uint32_t> statuses;
};

// A number as the type the service keeps it in, read as every number of a profile or a scenario is
// (a volume that is not 0 and would become 0 is refused); a fault placed at inAt in the object.
template <class T>
T NumberOf(const json& inValue, const tellix::JsonPath& inAt) {
  return tellix::AtPath(inAt, [&] { return tellix::NumberAs<T>(inValue); });
}

tellix::JsonPath IndexPath(tellix::JsonPath inHead, size_t inIndex) {
  inHead.push_back({std::string(), inIndex, true});
  return inHead;
}

// The changes of an object whose keys, kinds and ranges were checked (services::AccessoryKeys).
// Throws tellix::JsonPathError for a number its type cannot take.
Change ChangeOf(const json& inObject) {
  Change change;
  if (const auto list = inObject.find("transports"); list != inObject.end()) {
    change.transports.emplace();
    if (!list->is_null()) {
      std::vector<OstrelAudioTransport>& transports = change.transports->emplace();
      for (size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        const auto number = [&](const char* inKey, auto inFallback) {
          using T = decltype(inFallback);
          const tellix::JsonPath at = IndexPath({{"transports"}}, i) + tellix::JsonPath{{inKey}};
          return entry.contains(inKey) ? NumberOf<T>(entry[inKey], at) : inFallback;
        };
        OstrelAudioTransport transport;
        transport.transport = number("transport", int64_t{0});
        transport.lineout = number("lineout", transport.lineout);
        transport.usbAudio = number("usbAudio", transport.usbAudio);
        if (entry.contains("volumeControl")) transport.volumeControl = entry["volumeControl"].get<bool>();
        transport.volume = number("volume", transport.volume);
        transports.push_back(transport);
      }
    }
  }
  if (const auto rates = inObject.find("sampleRates"); rates != inObject.end()) {
    change.sampleRates.emplace();
    if (!rates->is_null()) {
      std::vector<uint32_t>& list = change.sampleRates->emplace();
      for (size_t i = 0; i < rates->size(); ++i)
        list.push_back(NumberOf<uint32_t>((*rates)[i], IndexPath({{"sampleRates"}}, i)));
    }
  }
  if (const auto statuses = inObject.find("statuses"); statuses != inObject.end()) {
    for (const auto& [call, status] : statuses->items()) {
      change.statuses[call] = NumberOf<uint32_t>(status, {{"statuses"}, {call}});
    }
  }
  return change;
}

// A scenario step's object (its "op" aside), checked and read as the profile's section is; a
// number at fault as inText, the step's JSON text, gives it.
Change ParseChange(const std::string& inText) {
  json object = tellix::ParseJsonText(inText, "the accessory");
  if (object.is_object()) object.erase("op");
  tellix::CheckValue(object, services::AccessoryKeys(), inText);
  tellix::ProfileDocument given;
  given.text = inText;
  return given.Read({}, [&] { return ChangeOf(object); });
}

// Volume-control support of a transport in a list (false when not listed).
bool Supports(const std::optional<std::vector<OstrelAudioTransport>>& inTransports, int64_t inTransport) {
  if (!inTransports) return false;
  for (const OstrelAudioTransport& transport : *inTransports) {
    if (transport.transport == inTransport) return transport.volumeControl;
  }
  return false;
}

bool SupportChanged(const std::optional<std::vector<OstrelAudioTransport>>& inBefore,
                    const std::optional<std::vector<OstrelAudioTransport>>& inAfter) {
  for (const auto* list : {&inBefore, &inAfter}) {
    if (!*list) continue;
    for (const OstrelAudioTransport& transport : **list) {
      if (Supports(inBefore, transport.transport) != Supports(inAfter, transport.transport)) return true;
    }
  }
  return false;
}

bool SameTransports(const std::optional<std::vector<OstrelAudioTransport>>& a,
                    const std::optional<std::vector<OstrelAudioTransport>>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->size() != b->size()) return false;
  for (size_t i = 0; i < a->size(); ++i) {
    const OstrelAudioTransport& x = (*a)[i];
    const OstrelAudioTransport& y = (*b)[i];
    if (x.transport != y.transport || x.lineout != y.lineout || x.usbAudio != y.usbAudio ||
        x.volumeControl != y.volumeControl || x.volume != y.volume) {
      return false;
    }
  }
  return true;
}

// Mutex held.
void ApplyLocked(Accessory& ioAccessory, Change inChange) {
  if (inChange.transports) ioAccessory.transports = std::move(*inChange.transports);
  if (inChange.sampleRates) ioAccessory.sampleRates = std::move(*inChange.sampleRates);
  for (const auto& [call, status] : inChange.statuses) ioAccessory.statuses[call] = status;
}

// Mutex held: a profile's accessory replaces the one there was.
void LoadLocked(State& ioState, const std::string& inPath) {
  const tellix::ProfileDocumentRef document = services::ReadServicesProfile(inPath);
  ioState.loaded = true;
  ioState.accessory = Accessory();
  if (const json* accessory = services::ServiceSection(*document, "accessory")) {
    const tellix::JsonPath at = {{"services"}, {"accessory"}};
    ApplyLocked(ioState.accessory, document->Read(at, [&] { return ChangeOf(*accessory); }));
  }
}

// Mutex held: the profile's accessory, once.
void EnsureLoadedLocked(State& ioState) {
  if (ioState.loaded) return;
  const std::string path = tellix::ResolveProfilePath();
  try {
    LoadLocked(ioState, path);
  } catch (const std::exception& e) {
    ioState.loaded = true;
    std::cerr << "services: " << e.what() << "; no accessory is attached\n";
  }
}

// Mutex held: the status the call answers, recorded with what it passed.
uint32_t RecordLocked(State& ioState, const char* inCall, uint32_t inTransport, double inValue,
                      uint32_t inSuccess = 1) {
  EnsureLoadedLocked(ioState);
  const auto configured = ioState.accessory.statuses.find(inCall);
  const uint32_t status = configured != ioState.accessory.statuses.end() ? configured->second : inSuccess;
  ioState.accessory.calls.push_back({inCall, inTransport, inValue, status});
  return status;
}

const OstrelAudioTransport* FindLocked(const Accessory& inAccessory, uint32_t inTransport) {
  if (!inAccessory.transports) return nullptr;
  for (const OstrelAudioTransport& transport : *inAccessory.transports) {
    if (transport.transport == static_cast<int64_t>(inTransport)) return &transport;
  }
  return nullptr;
}

QBNumberRef Number(int64_t inValue) {
  const int32_t value = static_cast<int32_t>(inValue);
  if (value == inValue) return QBNumberCreate(nullptr, kQBNumberSInt32Type, &value);
  return QBNumberCreate(nullptr, kQBNumberSInt64Type, &inValue);
}

void SetNumber(QBMutableDictionaryRef ioDictionary, QBStringRef inKey, int64_t inValue) {
  QBNumberRef number = Number(inValue);
  QBDictionarySetValue(ioDictionary, inKey, number);
  QBRelease(number);
}

uint32_t Register(Registration State::*inSlot, const char* inCall, OstrelAudioCallback callback, void* context,
                  QBRunLoopRef runLoop) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint32_t status = RecordLocked(state, inCall, 0, 0.0);
  Registration& slot = state.*inSlot;
  if (status != 1 || callback == nullptr || runLoop == nullptr || slot.callback != nullptr) return status == 1 ? 0 : status;
  slot = {callback, context, runLoop, std::make_shared<bool>(true)};
  return 1;
}

uint32_t Unregister(Registration State::*inSlot) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  Registration& slot = state.*inSlot;
  if (slot.callback == nullptr) return 0;
  *slot.live = false;
  slot = Registration{};
  return 1;
}

// Counts a posted callback until it ran, or until its block went without running.
class PendingCallback {
 public:
  PendingCallback() {
    std::lock_guard<std::mutex> lock(S().mutex);
    ++S().pendingCallbacks;
  }
  ~PendingCallback() { Finish(); }
  PendingCallback(const PendingCallback&) = delete;
  PendingCallback& operator=(const PendingCallback&) = delete;

  void Finish() {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (mFinished) return;
    mFinished = true;
    --S().pendingCallbacks;
    S().idle.notify_all();
  }

 private:
  bool mFinished = false;  // guarded by the state mutex
};

void Post(Registration State::*inSlot) {
  State& state = S();
  Registration copy;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if ((state.*inSlot).callback == nullptr) return;
    copy = state.*inSlot;
  }
  auto pending = std::make_shared<PendingCallback>();
  QBRunLoopPerformBlock(copy.runLoop, kQBRunLoopCommonModes, [copy, pending] {
    bool live = false;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      live = *copy.live;
    }
    if (live) copy.callback(copy.context);
    pending->Finish();
  });
}

uint32_t SetPlaying(const char* inCall, uint32_t inTransport, bool inPlaying) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint32_t status = RecordLocked(state, inCall, inTransport, inPlaying ? 1.0 : 0.0);
  if (status == 1) state.accessory.playing = inPlaying;
  return status;
}

// A change of the accessory made by the accessory side, the profile read first.
template <class Change>
void ChangeAccessory(Change&& inChange) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureLoadedLocked(state);
  inChange(state.accessory);
}

}  // namespace

extern "C" {
uint32_t OstrelAudioRegisterDeviceStateChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                       QBRunLoopRef inRunLoop) {
  return Register(&State::deviceState, "registerDeviceState", inCallback, inContext, inRunLoop);
}
uint32_t OstrelAudioRegisterVolumeControlSupportChangedCallback(OstrelAudioCallback inCallback, void* inContext,
                                                                QBRunLoopRef inRunLoop) {
  return Register(&State::volumeControlSupport, "registerVolumeControlSupport", inCallback, inContext, inRunLoop);
}
uint32_t OstrelAudioUnregisterDeviceStateChangedCallback(void) { return Unregister(&State::deviceState); }
uint32_t OstrelAudioUnregisterVolumeControlSupportChangedCallback(void) {
  return Unregister(&State::volumeControlSupport);
}

QBArrayRef OstrelAudioCopyDeviceStates(void) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (RecordLocked(state, "copyDeviceStates", 0, 0.0) != 1 || !state.accessory.transports) return nullptr;
  QBMutableArrayRef states = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  for (const OstrelAudioTransport& transport : *state.accessory.transports) {
    QBMutableDictionaryRef entry =
        QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
    SetNumber(entry, OstrelAudioTransportNameKey, transport.transport);
    if (transport.lineout >= 0) SetNumber(entry, OstrelAudioTransportLineoutStateKey, transport.lineout);
    if (transport.usbAudio >= 0) SetNumber(entry, OstrelAudioTransportUSBAudioStateKey, transport.usbAudio);
    QBArrayAppendValue(states, entry);
    QBRelease(entry);
  }
  return states;
}

uint32_t OstrelAudioIsVolumeControlSupportedForTransport(uint32_t inTransport, uint8_t* outSupported) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint32_t status = RecordLocked(state, "isVolumeControlSupported", inTransport, 0.0);
  if (outSupported == nullptr) return 0;
  const OstrelAudioTransport* const transport = FindLocked(state.accessory, inTransport);
  *outSupported = transport != nullptr && transport->volumeControl ? 1 : 0;
  return status;
}

uint32_t OstrelAudioGetVolumeForTransport(uint32_t inTransport, float* outVolume) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const OstrelAudioTransport* const transport = FindLocked(state.accessory, inTransport);
  const float volume = transport != nullptr ? transport->volume : 0.0f;
  const uint32_t status = RecordLocked(state, "getVolume", inTransport, volume);
  if (outVolume == nullptr) return 0;
  if (status == 1) *outVolume = volume;
  return status;
}

uint32_t OstrelAudioSetVolumeForTransport(uint32_t inTransport, float inVolume) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint32_t status = RecordLocked(state, "setVolume", inTransport, inVolume);
  if (status != 1) return status;
  state.accessory.lastVolume = inVolume;
  ++state.accessory.volumeWrites;
  if (state.accessory.transports) {
    for (OstrelAudioTransport& transport : *state.accessory.transports) {
      if (transport.transport == static_cast<int64_t>(inTransport)) transport.volume = inVolume;
    }
  }
  return status;
}

uint32_t OstrelAudioStartPlaybackForTransport(uint32_t inTransport) {
  return SetPlaying("startPlayback", inTransport, true);
}
uint32_t OstrelAudioStopPlaybackForTransport(uint32_t inTransport) {
  return SetPlaying("stopPlayback", inTransport, false);
}

uint32_t OstrelDigitalAudioSupportedSampleRate(uint32_t inSampleRate) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  EnsureLoadedLocked(state);
  uint32_t nearest = 0;
  if (state.accessory.sampleRates) {
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (const uint32_t rate : *state.accessory.sampleRates) {
      const uint64_t distance = rate > inSampleRate ? rate - inSampleRate : inSampleRate - rate;
      if (distance < best || (distance == best && rate < nearest)) {
        best = distance;
        nearest = rate;
      }
    }
  }
  state.accessory.calls.push_back({"supportedSampleRate", 0, static_cast<double>(inSampleRate), nearest});
  return nearest;
}

uint32_t OstrelDigitalAudioSetSampleRate(uint32_t inSampleRate) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  const uint32_t status = RecordLocked(state, "setSampleRate", 0, inSampleRate);
  if (status == 1) state.accessory.sampleRate = inSampleRate;
  return status;
}

QBArrayRef OstrelDigitalAudioCopySupportSampleRates(void) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (RecordLocked(state, "copySampleRates", 0, 0.0) != 1 || !state.accessory.sampleRates) return nullptr;
  QBMutableArrayRef rates = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  for (const uint32_t rate : *state.accessory.sampleRates) {
    QBNumberRef number = Number(rate);
    QBArrayAppendValue(rates, number);
    QBRelease(number);
  }
  return rates;
}
}

namespace services {

void OstrelAudioPostDeviceStateChanged() { Post(&State::deviceState); }
void OstrelAudioPostVolumeControlSupportChanged() { Post(&State::volumeControlSupport); }

bool OstrelAudioWaitForCallbacks(uint32_t inTimeoutMs) {
  State& state = S();
  std::unique_lock<std::mutex> lock(state.mutex);
  return state.idle.wait_for(lock, std::chrono::milliseconds(inTimeoutMs), [&] { return state.pendingCallbacks == 0; });
}

void OstrelAudioSetTransports(const std::vector<OstrelAudioTransport>& inTransports) {
  ChangeAccessory([&](Accessory& ioAccessory) { ioAccessory.transports = inTransports; });
}

void OstrelAudioSetNoTransports() {
  ChangeAccessory([](Accessory& ioAccessory) { ioAccessory.transports.reset(); });
}

void OstrelAudioSetSampleRates(const std::vector<uint32_t>& inRates) {
  ChangeAccessory([&](Accessory& ioAccessory) { ioAccessory.sampleRates = inRates; });
}

void OstrelAudioSetNoSampleRates() {
  ChangeAccessory([](Accessory& ioAccessory) { ioAccessory.sampleRates.reset(); });
}

void OstrelAudioSetStatus(const std::string& inCall, uint32_t inStatus) {
  ChangeAccessory([&](Accessory& ioAccessory) { ioAccessory.statuses[inCall] = inStatus; });
}

bool OstrelAudioApply(const std::string& inJson, std::string* outError) {
  Change change;
  try {
    change = ParseChange(inJson);
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  }
  bool stateChanged = false;
  bool supportChanged = false;
  {
    State& state = S();
    std::lock_guard<std::mutex> lock(state.mutex);
    EnsureLoadedLocked(state);
    const std::optional<std::vector<OstrelAudioTransport>> before = state.accessory.transports;
    ApplyLocked(state.accessory, std::move(change));
    stateChanged = !SameTransports(before, state.accessory.transports);
    supportChanged = SupportChanged(before, state.accessory.transports);
  }
  if (stateChanged) OstrelAudioPostDeviceStateChanged();
  if (supportChanged) OstrelAudioPostVolumeControlSupportChanged();
  return true;
}

bool OstrelAudioCheck(const std::string& inJson, std::string* outError) {
  try {
    ParseChange(inJson);
  } catch (const std::exception& e) {
    if (outError != nullptr) *outError = e.what();
    return false;
  }
  return true;
}

bool OstrelAudioLoadProfile(const std::string& inPath, std::string* outError) {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  try {
    LoadLocked(state, inPath);
  } catch (const tellix::ProfileError& e) {
    state.accessory = Accessory();
    if (outError != nullptr) *outError = e.what();
    return false;
  }
  return true;
}

std::vector<OstrelAudioCall> OstrelAudioCopyCalls() { return AccessoryField(&Accessory::calls); }

void OstrelAudioClearCalls() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.accessory.calls.clear();
}

void OstrelAudioReset() {
  State& state = S();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.accessory = Accessory();
  state.loaded = false;
}

float OstrelAudioGetLastVolume() { return AccessoryField(&Accessory::lastVolume); }

uint32_t OstrelAudioGetVolumeWriteCount() { return AccessoryField(&Accessory::volumeWrites); }

bool OstrelAudioIsPlaying() { return AccessoryField(&Accessory::playing); }

uint32_t OstrelAudioGetSampleRate() { return AccessoryField(&Accessory::sampleRate); }

}  // namespace services
