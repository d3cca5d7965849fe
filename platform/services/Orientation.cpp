/*
 * Keeps two separate orientations, the device's and the user interface's, each with its named
 * clients' handlers, under one mutex. The public functions choose between them by a pointer to
 * member and share the same helpers. A push stores the value, copies the handlers and runs them on
 * a thread of its own, returning when they are done. Registering does not call the handler, so a
 * client that needs the present value asks for it. A forced status affects registering and
 * unregistering, but neither getters nor pushes.
 */
#include "services/Orientation.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fennick/QBString.h"

namespace {

struct Kind {
  std::map<std::string, VLOrientationHandler> clients;
  int32_t orientation = 1;
};

struct Registry {
  std::mutex mutex;
  Kind device;
  Kind userInterface;
  int32_t forcedStatus = 0;
};

Registry& TheRegistry() {
  // Not deleted, so calls made while the process's statics are being destroyed still find it.
  static Registry* const registry = new Registry;
  return *registry;
}

// A null client, or one whose text pointer is null, gets the empty name, which is a key like the
// others.
std::string NameOf(QBStringRef inClient) {
  if (inClient == nullptr) return {};
  const char* text = QBStringGetCStringPtr(inClient, kQBStringEncodingUTF8);
  return text != nullptr ? text : std::string();
}

int32_t Register(Kind Registry::*inKind, QBStringRef inClient, VLOrientationHandler inHandler) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.forcedStatus != 0) return registry.forcedStatus;
  // emplace leaves an existing entry alone: a second registration under a name returns -1 and the
  // first handler stays.
  const bool added = (registry.*inKind).clients.emplace(NameOf(inClient), std::move(inHandler)).second;
  return added ? 0 : -1;
}

int32_t Unregister(Kind Registry::*inKind, QBStringRef inClient) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // While a status is forced, nothing is erased, so the client stays registered and pushes still
  // reach it.
  if (registry.forcedStatus != 0) return registry.forcedStatus;
  return (registry.*inKind).clients.erase(NameOf(inClient)) != 0 ? 0 : -1;
}

int32_t Get(Kind Registry::*inKind, int32_t* outOrientation) {
  if (outOrientation == nullptr) return -1;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  *outOrientation = (registry.*inKind).orientation;
  return 0;
}

void Push(Kind Registry::*inKind, int32_t inOrientation) {
  std::vector<VLOrientationHandler> handlers;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    (registry.*inKind).orientation = inOrientation;
    // Copied so that the handlers run without the lock and may themselves register, unregister or
    // read the orientation. A client removed after the copy can still receive this push.
    for (const auto& client : (registry.*inKind).clients) handlers.push_back(client.second);
  }
  // Capturing the list by reference holds because of the join below. The caller waits there, so a
  // handler must not need a lock the caller holds; one that throws ends the process.
  std::thread service([&handlers, inOrientation] {
    for (const VLOrientationHandler& handler : handlers) handler(inOrientation);
  });
  service.join();
}

}  // namespace

int32_t VLRegisterDeviceOrientation(QBStringRef inClient, VLOrientationHandler inHandler) {
  return Register(&Registry::device, inClient, std::move(inHandler));
}
int32_t VLUnregisterDeviceOrientation(QBStringRef inClient) { return Unregister(&Registry::device, inClient); }
int32_t VLGetDeviceOrientation(int32_t* outOrientation) { return Get(&Registry::device, outOrientation); }
int32_t VLRegisterUIOrientation(QBStringRef inClient, VLOrientationHandler inHandler) {
  return Register(&Registry::userInterface, inClient, std::move(inHandler));
}
int32_t VLUnregisterUIOrientation(QBStringRef inClient) { return Unregister(&Registry::userInterface, inClient); }
int32_t VLGetUIOrientation(int32_t* outOrientation) { return Get(&Registry::userInterface, outOrientation); }

namespace services {

void PushDeviceOrientation(int32_t inOrientation) { Push(&Registry::device, inOrientation); }
void PushUIOrientation(int32_t inOrientation) { Push(&Registry::userInterface, inOrientation); }

void ForceOrientationStatus(int32_t inStatus) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Zero lifts the forced status; clients registered earlier are kept throughout.
  registry.forcedStatus = inStatus;
}

size_t OrientationClientCount(bool inUserInterface) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return (inUserInterface ? registry.userInterface : registry.device).clients.size();
}

}  // namespace services
