/*
 * Turns jack notifications of a physical device into calls to registered listeners. The relay
 * callback receives a bare pointer, looks it up in a table of live handlers and queues an update.
 * The update reads both jack states under the handler's mutex, derives a descriptor from the
 * override or from the device's design number, and calls the listeners with the mutex released.
 * Threads inside such calls are recorded, so that removal and destruction can wait for them.
 * Creation has to go through Create, which fills the table before it registers with the device.
 */
#include "ports/HALJackStateHandler.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <strings.h>

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "physical/PhysicalDevice.h"
#include "services/NotificationManager.h"
#include "utilities/ExceptionBarrierBlock.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// The two jack addresses differ only in scope, so one callback serves both and needs to look only
// at the selector.
constexpr CorvailPropertyAddress kInputJackAddress{FourCC("jack"), FourCC("inpt"), 0};
constexpr CorvailPropertyAddress kOutputJackAddress{FourCC("jack"), FourCC("outp"), 0};
constexpr CorvailPropertyAddress kHeadsetInfoAddress{FourCC("head"), FourCC("glob"), 0};

// The handlers alive now, so that the host listener turns its client data into a weak reference
// only for a handler that still exists.
std::mutex sLiveHandlersMutex;
// The key is only compared, never followed, so a pointer to a destroyed handler can be looked up.
// The value is weak, so the table keeps no handler alive.
std::map<const HALJackStateHandler*, std::weak_ptr<HALJackStateHandler>> sLiveHandlers;

// An unknown pointer gives an empty weak reference, whose lock() is null, so callers treat "never
// entered" and "already destroyed" with one test.
std::weak_ptr<HALJackStateHandler> FindLiveHandler(const void* inClientData) {
  std::lock_guard<std::mutex> lock(sLiveHandlersMutex);
  const auto found = sLiveHandlers.find(static_cast<const HALJackStateHandler*>(inClientData));
  return found != sLiveHandlers.end() ? found->second : std::weak_ptr<HALJackStateHandler>();
}

// Numbers without a case, such as 0, 5 or 9, give the caller's default. Design 6 gives 'zm04',
// while design 5 with a connected microphone stays 'jdhs'.
HALJackStateHandler::JackDescriptor DescriptorForEarpieceDesign(uint32_t inDesign,
                                                                HALJackStateHandler::JackDescriptor inDefault) {
  switch (inDesign) {
    case 1: return FourCC("jkw2");
    case 2: return FourCC("zm07");
    case 3: return FourCC("zm08");
    case 4: return FourCC("jkw1");
    case 6: return FourCC("zm04");
    case 7: return FourCC("jkw3");
    case 8: return FourCC("zm05");
    default: return inDefault;
  }
}

// 0 when no row matches; decided once per process.
HALJackStateHandler::JackDescriptor OverrideDescriptor() {
  // Concurrent first callers wait for one initialisation. DetermineJackDescriptor comes here only
  // after it has found an override, so a run without one does not fix the answer at 0.
  static const HALJackStateHandler::JackDescriptor sDescriptor = [] {
    // Several models may share a descriptor, but each model has one row, so the order does not
    // matter. An override of "ZM03" matches the fifth row, ignoring case, and gives 'zm07'.
    static const std::pair<const char*, uint32_t> kRows[] = {
        {"zm09", FourCC("jkw2")}, {"zm10", FourCC("jkw2")}, {"zm02", FourCC("jkw2")}, {"zm07", FourCC("zm07")},
        {"zm03", FourCC("zm07")}, {"zm08", FourCC("zm08")}, {"zm01", FourCC("jkw1")}, {"zm04", FourCC("zm04")},
        {"zm06", FourCC("jkw3")}, {"zm05", FourCC("zm05")}};
    for (const auto& [model, descriptor] : kRows) {
      if (HALJackStateHandler::MatchesHeadsetOverride(model)) return descriptor;
    }
    return HALJackStateHandler::JackDescriptor(0);
  }();
  return sDescriptor;
}

}  // namespace

// --- lifetime -------------------------------------------------------------------------------------

HALJackStateHandler::HALJackStateHandler(PassKey, PhysicalDevice* inDevice)
    : mMutex("HALJackStateHandler mutex"), mDevice(inDevice) {
  OX_PRECONDITION(kLogArea_Headphones, inDevice != nullptr);
  // Asked once. Register, Unregister and UpdateJackState go by these two flags, so a scope the
  // device lacks now is neither listened to nor read later.
  mListensToInput = mDevice->HasProperty(kInputJackAddress);
  mListensToOutput = mDevice->HasProperty(kOutputJackAddress);
}

std::shared_ptr<HALJackStateHandler> HALJackStateHandler::Create(PhysicalDevice* inDevice) {
  auto handler = std::make_shared<HALJackStateHandler>(PassKey{}, inDevice);
  {
    std::lock_guard<std::mutex> lock(sLiveHandlersMutex);
    // Entered before Register, because a notification may arrive as soon as the relay exists;
    // without the entry it would find no handler and the change would be lost.
    sLiveHandlers[handler.get()] = handler;
  }
  // If this throws, the local reference is released and the destructor takes the table entry out
  // again.
  handler->Register();
  return handler;
}

// The order matters: leaving the table stops new notifications from finding the handler, then the
// relays go, and the wait comes last with mMutex released. A listener call needs mMutex again to
// finish, so waiting with it held would never end.
HALJackStateHandler::~HALJackStateHandler() {
  {
    std::lock_guard<std::mutex> lock(sLiveHandlersMutex);
    sLiveHandlers.erase(this);
  }
  {
    VLMutex::Locker locker(mMutex);
    Unregister();
    mListeners.clear();
  }
  WaitForListenerCalls();
}

void HALJackStateHandler::Register() {
  if (mListensToInput) {
    const CorvailStatus status = Object::AddListenerRelay(mDevice, kInputJackAddress, &JackListenerProc, this);
    // The input goes first, so a failure here leaves no output listener to take back.
    OX_THROW_IF(kLogArea_Headphones, status != 0, std::runtime_error,
                "Unable to add an input jack state change listener with the HAL.");
  }
  if (mListensToOutput) {
    const CorvailStatus status = Object::AddListenerRelay(mDevice, kOutputJackAddress, &JackListenerProc, this);
    if (status != 0) {
      // The input listener must not outlive a handler that is never handed out.
      if (mListensToInput) Object::RemoveListenerRelay(mDevice, kInputJackAddress, &JackListenerProc, this);
      // The destructor still runs Unregister, which would otherwise remove the input relay a
      // second time.
      mListensToInput = false;
      OX_THROW(kLogArea_Headphones, std::runtime_error,
               "Unable to add an output jack state change listener with the HAL.");
    }
  }
}

void HALJackStateHandler::Unregister() {
  if (mListensToOutput) Object::RemoveListenerRelay(mDevice, kOutputJackAddress, &JackListenerProc, this);
  if (mListensToInput) Object::RemoveListenerRelay(mDevice, kInputJackAddress, &JackListenerProc, this);
  // With the flags cleared, a second Unregister removes nothing.
  mListensToOutput = false;
  mListensToInput = false;
}

// --- listeners ------------------------------------------------------------------------------------

void HALJackStateHandler::AddListener(ListenerProc inProc, void* inClientData) {
  // Equal pairs are not merged: a pair added twice is called twice per update and needs two
  // removals.
  mListeners.push_back({inProc, inClientData});
}

void HALJackStateHandler::RemoveListener(ListenerProc inProc, void* inClientData) {
  const auto found = std::find(mListeners.begin(), mListeners.end(), ListenerEntry{inProc, inClientData});
  // An unknown pair is ignored, so removing a listener twice does no harm.
  if (found != mListeners.end()) mListeners.erase(found);
}

void HALJackStateHandler::WaitForListenerCalls() {
  std::unique_lock<std::mutex> lock(mCallsMutex);
  const std::thread::id self = std::this_thread::get_id();
  // A call on this very thread is the caller's own frame: waiting for it would never end.
  mCallsDone.wait(lock, [&] {
    // With threads A and B recorded and A asking, the wait ends once only A is left. An empty list
    // ends it at once.
    return std::all_of(mCallingThreads.begin(), mCallingThreads.end(), [&](std::thread::id id) { return id == self; });
  });
}

void HALJackStateHandler::CallListeners(const std::vector<ListenerEntry>& inListeners, uint32_t inInput,
                                        uint32_t inOutput, JackDescriptor inDescriptor) {
  {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    // Recorded while mMutex is still held, so a thread that then takes mMutex, removes a listener
    // and waits will find this call. Recorded after the release, the call could be missed.
    mCallingThreads.push_back(std::this_thread::get_id());
  }
  const auto done = [this] {
    std::lock_guard<std::mutex> lock(mCallsMutex);
    // Removes one entry only: a listener that starts another update on its own thread is recorded
    // twice, and the outer call must stay visible until it ends.
    mCallingThreads.erase(std::find(mCallingThreads.begin(), mCallingThreads.end(), std::this_thread::get_id()));
    // Several threads may be waiting, each with its own condition, so all are woken.
    mCallsDone.notify_all();
  };
  try {
    // Listeners take their own mutex before this one, so calling them with mMutex held would
    // reverse the lock order. The scope ends before done(), so mMutex is held again by then.
    VLMutex::Unlocker unlocker(mMutex);
    for (const ListenerEntry& entry : inListeners) entry.mProc(inInput, inOutput, inDescriptor, entry.mClientData);
  } catch (...) {
    // A throwing listener ends the round for those after it, but its thread must still leave the
    // list or waiters would hang.
    done();
    throw;
  }
  done();
}

// --- updates --------------------------------------------------------------------------------------

uint32_t HALJackStateHandler::ReadJackState(CorvailPropertyScope inScope, const char* inLabel) const {
  const CorvailPropertyAddress address{FourCC("jack"), inScope, 0};
  // Stays 0, meaning not connected, if the read writes nothing.
  uint32_t connected = 0;
  uint32_t size = sizeof(connected);
  mDevice->GetPropertyData(address, 0, nullptr, size, &connected);
  OX_LOG_INFO(kLogArea_Headphones, "%s connected: %s", inLabel, connected != 0 ? "YES" : "NO");
  return connected;
}

void HALJackStateHandler::UpdateJackState(ListenerProc inProc, void* inClientData) {
  // HeadsetJackHandler's constructor calls in with this mutex already held, so the lock must
  // accept a thread that owns it.
  VLMutex::Locker locker(mMutex);
  const uint32_t input = mListensToInput ? ReadJackState(FourCC("inpt"), "input") : 0;
  const uint32_t output = mListensToOutput ? ReadJackState(FourCC("outp"), "output") : 0;
  const JackDescriptor descriptor = DetermineJackDescriptor(input != 0, output != 0, mDevice);
  OX_LOG_INFO(kLogArea_Headphones, "headphone jack descriptor: '%s'", FourCCToString(descriptor).c_str());
  if (inProc != nullptr) {
    CallListeners({{inProc, inClientData}}, input, output, descriptor);
  } else {
    const std::vector<ListenerEntry> listeners = mListeners;  // listeners may change the list
    CallListeners(listeners, input, output, descriptor);
  }
}

CorvailStatus HALJackStateHandler::JackListenerProc(Object* inObject, uint32_t inNumberAddresses,
                                                    const CorvailPropertyAddress* inAddresses, void* inClientData) {
  ExceptionBarrier(
      [&] {
        OX_PRECONDITION(kLogArea_Headphones, inNumberAddresses != 0);
        OX_PRECONDITION(kLogArea_Headphones, inAddresses != nullptr);
        OX_PRECONDITION(kLogArea_Headphones, inClientData != nullptr);
        std::weak_ptr<HALJackStateHandler> handler = FindLiveHandler(inClientData);
        if (const auto live = handler.lock()) {
          OX_ASSERT(kLogArea_Headphones, inObject == live->mDevice, "The HAL passed inObject as different than mDevice.");
        }
        // One jack address is enough, whatever its scope, since the update reads both scopes. A
        // batch naming input and output therefore queues one update, not two.
        const bool hasJack = std::any_of(inAddresses, inAddresses + inNumberAddresses,
                                         [](const CorvailPropertyAddress& a) { return a.mSelector == FourCC("jack"); });
        OX_THROW_IF(kLogArea_Headphones, !hasJack, std::runtime_error,
                    "Unable to locate kCorvailDevicePropertyJackIsConnected in inAddresses");
        // The states are read when the block runs, not now, so two quick changes may both report
        // the later state.
        dispatch::async(NotificationManager::GetInstance().GetQueue(), ExceptionBarrierBlock([handler] {
                          // A handler destroyed meanwhile has nobody left to tell.
                          if (const auto live = handler.lock()) live->UpdateJackState(nullptr, nullptr);
                        }));
      },
      __FILE__, __LINE__);
  return 0;
}

// --- identification -------------------------------------------------------------------------------

bool HALJackStateHandler::MatchesHeadsetOverride(const std::string& inCandidate) {
  const std::pair<bool, VLQBString> headsetOverride = RunTimeDefaults::GetHeadsetOverride();
  return headsetOverride.first &&
         strcasecmp(TL::QB::ConvertToStdString(headsetOverride.second.Get()).c_str(), inCandidate.c_str()) == 0;
}

HALJackStateHandler::JackDescriptor HALJackStateHandler::DetermineJackDescriptor(bool inInputConnected,
                                                                                 bool inOutputConnected,
                                                                                 const PhysicalDevice* inDevice) {
  // The input wins: both connected gives 'jdhs', output alone 'jdhp', neither 0.
  const JackDescriptor fallback = inInputConnected ? FourCC("jdhs") : inOutputConnected ? FourCC("jdhp") : 0;
  if (!inOutputConnected) return fallback;
  const std::pair<bool, VLQBString> headsetOverride = RunTimeDefaults::GetHeadsetOverride();
  if (headsetOverride.first) {
    const JackDescriptor descriptor = OverrideDescriptor();
    if (descriptor != 0) {
      OX_LOG_NOTE(kLogArea_Headphones, "Using headset override value: '%s'", FourCCToString(descriptor).c_str());
      return descriptor;
    }
    OX_LOG_NOTE(kLogArea_Headphones,
                "Headset could not be identified based on overridde identifier: \"%s\". Using default settings.",
                TL::QB::ConvertToStdString(headsetOverride.second.Get()).c_str());
    // An override that matches no row still ends the search; the device's design number is not
    // consulted.
    return fallback;
  }
  // A jack without headset information (product 0's codec) still reports the plain kind.
  if (inDevice == nullptr || !inDevice->HasProperty(kHeadsetInfoAddress)) return fallback;
  QBDictionaryRef info = nullptr;
  uint32_t size = sizeof(info);
  inDevice->GetPropertyData(kHeadsetInfoAddress, 0, nullptr, size, &info);
  // The pointer counts only if the returned size is that of one reference; otherwise null is held
  // and the fallback applies.
  const QBDictionaryHolder held(size == sizeof(info) ? info : nullptr);
  uint32_t design = 0;
  if (held.GetDictionary() == nullptr ||
      !VLQBDictionary::GetUInt32(held.GetDictionary(), QBSTR("earpiece design"), design)) {
    return fallback;
  }
  return DescriptorForEarpieceDesign(design, fallback);
}

}  // namespace ox
