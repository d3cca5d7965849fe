/*
 * Keeps a process-wide list of named dump handlers and writes each one's section to a stream in
 * registration order. Registering and dumping take the same mutex.
 */
#include "corvail/CorvailStateDump.h"

#include <mutex>
#include <string>
#include <vector>

#include "corvail/FourCC.h"

namespace {

struct Subsystem {
  uint32_t flags;
  std::string name;
  CorvailStateDumpHandler handler;
  void* clientData;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Subsystem>& Registry() {
  static std::vector<Subsystem> registry;
  return registry;
}

}  // namespace

extern "C" CorvailStatus CorvailRegisterStateDumpSubsystem(uint32_t inFlags, const char* inName,
                                                           CorvailStateDumpHandler inHandler, void* inClientData) {
  // A null name has to be refused here: building the std::string from it below would be undefined.
  if (inName == nullptr || inHandler == nullptr) return static_cast<CorvailStatus>(corvail::FourCC("!dat"));
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back(Subsystem{inFlags, inName, inHandler, inClientData});
  return 0;
}

extern "C" uint32_t CorvailDumpStateSubsystems(FILE* inStream) {
  if (inStream == nullptr) return 0;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // The lock stays held through the handlers, so a handler must not register or dump in turn: the
  // mutex is not recursive.
  for (const Subsystem& subsystem : Registry()) {
    std::fprintf(inStream, "== %s ==\n", subsystem.name.c_str());
    subsystem.handler(inStream, subsystem.clientData);
  }
  return static_cast<uint32_t>(Registry().size());
}
