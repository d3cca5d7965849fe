// The handles the host issues to in-process clients for the callbacks they pass to plug-ins.
// One process-wide table under its own mutex; it outlives any host, as the clients' code does.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "corvail/CorvailHardware.h"

namespace {

struct CallbackTable {
  std::mutex mutex;
  // Handles start far from small integers and addresses a client might pass by mistake.
  uint64_t next = 0x6F78000000000001ull;
  std::map<uint64_t, CorvailVolumeNotificationProc> procs;
};

CallbackTable& Table() {
  static CallbackTable* const table = new CallbackTable();
  return *table;
}

}  // namespace

extern "C" {

uint64_t CorvailRegisterVolumeNotificationProc(CorvailVolumeNotificationProc inProc) {
  if (inProc == nullptr) return 0;
  CallbackTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const uint64_t handle = table.next++;
  table.procs[handle] = inProc;
  return handle;
}

void CorvailUnregisterVolumeNotificationProc(uint64_t inHandle) {
  CallbackTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.procs.erase(inHandle);
}

CorvailVolumeNotificationProc CorvailResolveVolumeNotificationProc(uint64_t inHandle) {
  if (inHandle == 0) return nullptr;
  CallbackTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.procs.find(inHandle);
  return found != table.procs.end() ? found->second : nullptr;
}

}  // extern "C"

namespace {

// Procedures that the host calls by handle on the caller's thread; removing one waits until
// the calls of it on other threads are over (a removal from inside its own call does not wait
// for itself, and the entry goes once that call is over).
template <typename Proc>
class CalledHandleTable {
 public:
  explicit CalledHandleTable(uint64_t inFirstHandle) : mNext(inFirstHandle) {}

  uint64_t Add(Proc inProc, void* inRefCon) {
    if (inProc == nullptr) return 0;
    std::lock_guard<std::mutex> lock(mMutex);
    const uint64_t handle = mNext++;
    mEntries[handle] = Entry{inProc, inRefCon, 0};
    return handle;
  }

  void Remove(uint64_t inHandle) {
    std::unique_lock<std::mutex> lock(mMutex);
    const auto found = mEntries.find(inHandle);
    if (found == mEntries.end()) return;
    found->second.proc = nullptr;  // no new calls
    const bool calledFromItself = std::find(tRunning.begin(), tRunning.end(), Key(inHandle)) != tRunning.end();
    const int ownCalls = calledFromItself ? 1 : 0;
    mCallsDone.wait(lock, [&] {
      const auto entry = mEntries.find(inHandle);
      return entry == mEntries.end() || entry->second.callsInFlight <= ownCalls;
    });
    if (!calledFromItself) mEntries.erase(inHandle);
  }

  bool IsValid(uint64_t inHandle) {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mEntries.find(inHandle);
    return found != mEntries.end() && found->second.proc != nullptr;
  }

  // False, calling nothing, for an unknown or removed handle.
  template <typename Invocation>
  bool Call(uint64_t inHandle, const Invocation& inCall) {
    Proc proc = nullptr;
    void* refCon = nullptr;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      const auto found = mEntries.find(inHandle);
      if (found == mEntries.end() || found->second.proc == nullptr) return false;
      proc = found->second.proc;
      refCon = found->second.refCon;
      ++found->second.callsInFlight;
    }
    tRunning.push_back(Key(inHandle));
    inCall(proc, refCon);
    tRunning.pop_back();
    {
      std::lock_guard<std::mutex> lock(mMutex);
      const auto found = mEntries.find(inHandle);
      if (found != mEntries.end()) {
        --found->second.callsInFlight;
        if (found->second.proc == nullptr && found->second.callsInFlight == 0) mEntries.erase(found);
      }
    }
    mCallsDone.notify_all();
    return true;
  }

 private:
  struct Entry {
    Proc proc = nullptr;
    void* refCon = nullptr;
    int callsInFlight = 0;
  };
  // Tables differ in their first handle, so a handle with its table stays unique per thread.
  std::pair<const void*, uint64_t> Key(uint64_t inHandle) const { return {this, inHandle}; }

  std::mutex mMutex;
  std::condition_variable mCallsDone;
  uint64_t mNext;
  std::map<uint64_t, Entry> mEntries;
  // The handles whose procedure runs on this thread.
  static thread_local std::vector<std::pair<const void*, uint64_t>> tRunning;
};

template <typename Proc>
thread_local std::vector<std::pair<const void*, uint64_t>> CalledHandleTable<Proc>::tRunning;

CalledHandleTable<CorvailSerializerProc>& Serializers() {
  static auto* const table = new CalledHandleTable<CorvailSerializerProc>(0x6F73000000000001ull);
  return *table;
}

CalledHandleTable<CorvailClientCallbackProc>& ClientCallbacks() {
  static auto* const table = new CalledHandleTable<CorvailClientCallbackProc>(0x6F63000000000001ull);
  return *table;
}

}  // namespace

extern "C" {

uint64_t CorvailSerializerCreate(CorvailSerializerProc inProc, void* inRefCon) {
  return Serializers().Add(inProc, inRefCon);
}

void CorvailSerializerDispose(uint64_t inHandle) { Serializers().Remove(inHandle); }

bool CorvailSerializerIsValid(uint64_t inHandle) { return Serializers().IsValid(inHandle); }

CorvailStatus CorvailSerializerSubmit(uint64_t inHandle, uint64_t inToken) {
  if (inToken == 0) return kCorvailHardwareIllegalOperationError;
  const bool called =
      Serializers().Call(inHandle, [&](CorvailSerializerProc inProc, void* inRefCon) { inProc(inToken, inRefCon); });
  return called ? kCorvailHardwareNoError : kCorvailHardwareIllegalOperationError;
}

uint64_t CorvailClientCallbackRegister(CorvailClientCallbackProc inProc, void* inRefCon) {
  return ClientCallbacks().Add(inProc, inRefCon);
}

void CorvailClientCallbackUnregister(uint64_t inHandle) { ClientCallbacks().Remove(inHandle); }

bool CorvailClientCallbackIsValid(uint64_t inHandle) { return ClientCallbacks().IsValid(inHandle); }

CorvailStatus CorvailClientCallbackInvoke(uint64_t inHandle, uint64_t inArgument, uint32_t inValue) {
  const bool called = ClientCallbacks().Call(
      inHandle, [&](CorvailClientCallbackProc inProc, void* inRefCon) { inProc(inArgument, inValue, inRefCon); });
  return called ? kCorvailHardwareNoError : kCorvailHardwareIllegalOperationError;
}

}  // extern "C"
