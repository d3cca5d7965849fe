// Follows the headset jack of a physical device: listens to the host's 'jack' property in the
// input and output scopes, and on each change reads both states, identifies the headset (a jack
// descriptor) and hands (input, output, descriptor) to its listeners.
// Threads: host listener threads only queue an update on the notification manager's queue; the
// update runs there (or on the caller's thread for a direct request) under "HALJackStateHandler
// mutex" and calls listeners with that mutex released. Lock order: a listener's own mutex first.
// Owned through a shared reference; a queued update holds only a weak one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/VLMutex.h"

namespace ox {

class Object;
class PhysicalDevice;

class HALJackStateHandler {
 public:
  // 'jdhp' headphones, 'jdhs' headset, 'jusb' USB, and the particular designs.
  using JackDescriptor = uint32_t;
  using ListenerProc = void (*)(uint32_t inInputConnected, uint32_t inOutputConnected, JackDescriptor inDescriptor,
                                void* inClientData);

  // Registers the host listeners of the scopes the device has; a failed registration throws
  // std::runtime_error and no handler is made.
  static std::shared_ptr<HALJackStateHandler> Create(PhysicalDevice* inDevice);
  // Unregisters the host listeners and waits for listener calls still running on other threads.
  ~HALJackStateHandler();
  HALJackStateHandler(const HALJackStateHandler&) = delete;
  HALJackStateHandler& operator=(const HALJackStateHandler&) = delete;

  VLMutex& GetMutex() { return mMutex; }
  // The caller holds the mutex. Removal erases the first equal entry; a call of it already under
  // way on another thread may still finish.
  void AddListener(ListenerProc inProc, void* inClientData);
  void RemoveListener(ListenerProc inProc, void* inClientData);
  // Returns once no listener call runs on another thread; the caller holds none of the
  // listeners' locks.
  void WaitForListenerCalls();

  // Reads both states and reports them: to the given callback only, or to every listener.
  void UpdateJackState(ListenerProc inProc, void* inClientData);

  // The host's listener (through the device's relay): queues one update; answers 0.
  static CorvailStatus JackListenerProc(Object* inObject, uint32_t inNumberAddresses,
                                        const CorvailPropertyAddress* inAddresses, void* inClientData);

  // 'jdhs' with the input connected, else 'jdhp' with the output, else 0; a connected output is
  // refined by the "HeadsetOverride" default or the device's 'head' "earpiece design".
  static JackDescriptor DetermineJackDescriptor(bool inInputConnected, bool inOutputConnected,
                                                const PhysicalDevice* inDevice);
  // The override is present and equals the candidate, ignoring case.
  static bool MatchesHeadsetOverride(const std::string& inCandidate);

  bool ListensToInput() const { return mListensToInput; }
  bool ListensToOutput() const { return mListensToOutput; }

 private:
  struct PassKey {};

 public:
  HALJackStateHandler(PassKey, PhysicalDevice* inDevice);

 private:
  struct ListenerEntry {
    ListenerProc mProc;
    void* mClientData;
    bool operator==(const ListenerEntry& inOther) const {
      return mProc == inOther.mProc && mClientData == inOther.mClientData;
    }
  };

  void Register();
  void Unregister();
  uint32_t ReadJackState(CorvailPropertyScope inScope, const char* inLabel) const;
  void CallListeners(const std::vector<ListenerEntry>& inListeners, uint32_t inInput, uint32_t inOutput,
                     JackDescriptor inDescriptor);

  mutable VLMutex mMutex;
  PhysicalDevice* mDevice;  // not owned
  bool mListensToInput = false;
  bool mListensToOutput = false;
  std::vector<ListenerEntry> mListeners;
  // Listener calls running with mMutex released, and the threads running them.
  std::mutex mCallsMutex;
  std::condition_variable mCallsDone;
  std::vector<std::thread::id> mCallingThreads;
};

}  // namespace ox
