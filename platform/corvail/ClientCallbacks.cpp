// The handles the host issues to in-process clients for the callbacks they pass to plug-ins.
// One process-wide table under its own mutex; it outlives any host, as the clients' code does.
#include <cstdint>
#include <map>
#include <mutex>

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
