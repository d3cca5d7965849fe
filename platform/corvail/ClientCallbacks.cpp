// The handles the host issues to in-process clients for the callbacks they pass to plug-ins.
// One process-wide table under its own mutex; it outlives any host, as the clients' code does.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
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

struct Serializer {
  CorvailSerializerProc proc = nullptr;
  void* refCon = nullptr;
  int callsInFlight = 0;
};

struct SerializerTable {
  std::mutex mutex;
  std::condition_variable callsDone;
  uint64_t next = 0x6F73000000000001ull;
  std::map<uint64_t, Serializer> serializers;
};

SerializerTable& Serializers() {
  static SerializerTable* const table = new SerializerTable();
  return *table;
}

// The handles whose procedure runs on this thread: disposing one from inside its own call must
// not wait for itself.
thread_local std::vector<uint64_t> tRunningSerializers;

}  // namespace

extern "C" {

uint64_t CorvailSerializerCreate(CorvailSerializerProc inProc, void* inRefCon) {
  if (inProc == nullptr) return 0;
  SerializerTable& table = Serializers();
  std::lock_guard<std::mutex> lock(table.mutex);
  const uint64_t handle = table.next++;
  table.serializers[handle] = Serializer{inProc, inRefCon, 0};
  return handle;
}

void CorvailSerializerDispose(uint64_t inHandle) {
  SerializerTable& table = Serializers();
  std::unique_lock<std::mutex> lock(table.mutex);
  const auto found = table.serializers.find(inHandle);
  if (found == table.serializers.end()) return;
  found->second.proc = nullptr;  // no new calls
  const bool calledFromItself =
      std::find(tRunningSerializers.begin(), tRunningSerializers.end(), inHandle) != tRunningSerializers.end();
  const int ownCalls = calledFromItself ? 1 : 0;
  table.callsDone.wait(lock, [&] {
    const auto entry = table.serializers.find(inHandle);
    return entry == table.serializers.end() || entry->second.callsInFlight <= ownCalls;
  });
  if (!calledFromItself) table.serializers.erase(inHandle);
}

bool CorvailSerializerIsValid(uint64_t inHandle) {
  SerializerTable& table = Serializers();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.serializers.find(inHandle);
  return found != table.serializers.end() && found->second.proc != nullptr;
}

CorvailStatus CorvailSerializerSubmit(uint64_t inHandle, uint64_t inToken) {
  SerializerTable& table = Serializers();
  CorvailSerializerProc proc = nullptr;
  void* refCon = nullptr;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.serializers.find(inHandle);
    if (inToken == 0 || found == table.serializers.end() || found->second.proc == nullptr) {
      return kCorvailHardwareIllegalOperationError;
    }
    proc = found->second.proc;
    refCon = found->second.refCon;
    ++found->second.callsInFlight;
  }
  tRunningSerializers.push_back(inHandle);
  proc(inToken, refCon);
  tRunningSerializers.pop_back();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    const auto found = table.serializers.find(inHandle);
    if (found != table.serializers.end()) {
      --found->second.callsInFlight;
      // A serializer disposed from inside its own call goes once that call is over.
      if (found->second.proc == nullptr && found->second.callsInFlight == 0) table.serializers.erase(found);
    }
  }
  table.callsDone.notify_all();
  return kCorvailHardwareNoError;
}

}  // extern "C"
