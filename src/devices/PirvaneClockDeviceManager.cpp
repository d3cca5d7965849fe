/*
 * Carries each clock request through a chain of asynchronous steps. A lookup that misses asks for
 * the clock manager, whose callback adds the gPTP services and waits for the gPTP manager; that
 * second callback queues CreateClock, which parks the new clock as pending. ReadClockList then
 * fetches the host's list, and MatchPendingRequests moves a clock whose UID is listed into the map
 * and announces it. The serial queue orders all changes to this state, while a weak reference to
 * mAlive lets late work notice that the manager has gone.
 */
#include "devices/PirvaneClockDeviceManager.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "physical/DeviceInfoListener.h"
#include "objects/HALSystem.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr CorvailPropertyAddress kClockList{corvail::FourCC("clk#"), corvail::FourCC("glob"), 0};
constexpr CorvailPropertyAddress kClockUID{corvail::FourCC("cuid"), corvail::FourCC("glob"), 0};

// The line of an exception the manager reports without throwing it on.
void LogException(const char* inHead, const char* inMessage) {
  OX_LOG(kLogLevel_Error, kLogArea_Singleton, "%s\"%s\"", inHead, inMessage);
}

std::string PointerText(const void* inPointer) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", inPointer);
  return text;
}

// The framework's string as text, released.
std::optional<std::string> TakeText(QBStringRef inText) {
  // Null gives none and nothing is released. Otherwise the text is copied before the release, so
  // the caller must own the reference it passes and must not use it afterwards.
  if (inText == nullptr) return std::nullopt;
  std::string text = QBStringToStdString(inText);
  QBRelease(inText);
  return text;
}

}  // namespace

void PirvaneFrameworkInterface::ClockManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) {
  PirvaneClockManagerNotifyWhenAvailable(inCallback, inContext);
}

PirvaneClockIdentifier PirvaneFrameworkInterface::SystemDomainClockIdentifier() {
  return PirvaneSystemDomainClockIdentifier();
}

PirvaneClockRef PirvaneFrameworkInterface::ClockCreateWithClockIdentifier(PirvaneClockIdentifier inIdentifier) {
  return PirvaneClockCreateWithClockIdentifer(inIdentifier);
}

void PirvaneFrameworkInterface::ClockDispose(PirvaneClockRef inClock) { PirvaneClockDispose(inClock); }

QBStringRef PirvaneFrameworkInterface::ClockCreateAudioClockDeviceUID(PirvaneClockRef inClock) {
  return PirvaneClockCreateAudioClockDeviceUID(inClock);
}

bool PirvaneFrameworkInterface::AddgPTPServices() { return PirvaneAddgPTPServices(); }

void PirvaneFrameworkInterface::gPTPManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext) {
  PirvanegPTPManagerNotifyWhenAvailable(inCallback, inContext);
}

// Runs as a settings command, so listeners hear of the clock from there and not on the manager's
// queue, where the clock-created callback is called.
PluginRouteUpdateResult PirvaneClockCreatedHandler::Execute() {
  const std::string identity = DeviceIdentityToString(mIdentity);
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Pirvane clock created for %s", identity.c_str());
  DeviceInfoListener::GetInstance().NotifyListeners(mIdentity, {}, DeviceInfoNotificationType::PirvaneDeviceCreated,
                                                    0);
  return PluginRouteUpdateResult(corvail::FourCC("rred"));
}

std::string PirvaneClockCreatedHandler::Description() const {
  return "Notifying " + DeviceIdentityToString(mIdentity) + " of time sync clock creation";
}

void PirvaneClockCreatedHandler::Dispatch(const DeviceIdentity& inIdentity) {
  SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(std::make_unique<PirvaneClockCreatedHandler>(inIdentity));
}

// A clock request on its way through the framework's two callbacks; each owns it in turn and the
// last deletes it. It keeps what the callbacks need, so that they never touch a manager that went.
struct PirvaneClockDeviceManager::Request {
  // Expires when the destructor resets mAlive. mManager is a plain pointer and may be used only
  // after this has been checked on the queue.
  std::weak_ptr<bool> mAlive;
  PirvaneClockDeviceManager* mManager;
  // Shared ownership keeps the framework interface usable in a callback even when the manager has
  // already been destroyed.
  std::shared_ptr<PirvaneFrameworkInterface> mFramework;
  dispatch::QueueRef mQueue;
  DeviceIdentity mIdentity;
};

PirvaneClockDeviceManager* PirvaneClockDeviceManager::sPirvaneClockDeviceManager = nullptr;

// The clock-list listener is not registered here, because it finds the manager through
// GetInstance, which works only once the factory has set the static pointer.
PirvaneClockDeviceManager::PirvaneClockDeviceManager(std::shared_ptr<HALSystem> inHALSystem,
                                                     std::shared_ptr<PirvaneFrameworkInterface> inFramework,
                                                     const PirvaneClockCreatedCallback& inClockCreated)
    : mHALSystem(std::move(inHALSystem)),
      mFramework(std::move(inFramework)),
      mClockCreated(inClockCreated),
      mQueue(dispatch::queue_create("OX PirvaneClockDeviceManager Queue")) {}

PirvaneClockDeviceManager::~PirvaneClockDeviceManager() {
  // The host must not call into a manager (or a library) that is gone.
  if (mListening) CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kClockList, &ClockDeviceListListener, nullptr);
  // Must come before the sync below. A queued block that has already passed its check finishes
  // before the sync gets its turn, and one that starts later sees the expired reference and
  // returns, so none runs on a destroyed manager. The sync also means that the destructor must not
  // run on the queue.
  mAlive.reset();
  // Work queued before this point runs first; what comes later finds no manager.
  dispatch::sync(mQueue, [this] {
    // A clock is held either by the map or by a pending request, not by both, so these two loops
    // dispose of it once.
    for (const auto& entry : mDeviceTypeMap) mFramework->ClockDispose(entry.second);
    for (const PendingRequest& request : mPendingRequests) mFramework->ClockDispose(request.mClock);
    mDeviceTypeMap.clear();
    mPendingRequests.clear();
  });
}

PirvaneClockDeviceManager& PirvaneClockDeviceManager::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sPirvaneClockDeviceManager, std::logic_error,
                   "sPirvaneClockDeviceManager is NULL!");
  return *sPirvaneClockDeviceManager;
}

std::optional<std::string> PirvaneClockDeviceManager::RunGuardedOnQueue(
    const std::function<std::optional<std::string>()>& inLookup) {
  std::optional<std::string> uid;
  // The caller blocks until the lookup has finished, which is why lambdas passed here may capture
  // the caller's locals by reference. The barrier keeps an exception from leaving the queue's
  // block.
  dispatch::sync(mQueue, [&] { uid = ExceptionBarrier(inLookup, __FILE__, __LINE__); });
  return uid;
}

std::optional<std::string> PirvaneClockDeviceManager::CopyClockUID(PirvaneClockRef inClock) const {
  return TakeText(mFramework->ClockCreateAudioClockDeviceUID(inClock));
}

std::optional<std::string> PirvaneClockDeviceManager::CopyOrRequestClockUID(const DeviceIdentity& inIdentity) {
  return RunGuardedOnQueue([this, inIdentity]() -> std::optional<std::string> {
    const auto found = mDeviceTypeMap.find(inIdentity);
    // Only the map is consulted. An identity whose clock is still pending makes another request
    // here, and CreateClock later disposes of the surplus clock.
    if (found != mDeviceTypeMap.end()) return CopyClockUID(found->second);
    // The clock comes once the framework can make it.
    mFramework->ClockManagerNotifyWhenAvailable(&OnClockManagerAvailable,
                                                new Request{mAlive, this, mFramework, mQueue, inIdentity});
    return std::nullopt;
  });
}

std::optional<std::string> PirvaneClockDeviceManager::GetPirvaneClockUIDForOXT(const DeviceIdentity& inIdentity,
                                                                              const char* inCallerContext) {
  // A std::string must not be built from a null pointer, so a missing context becomes empty text.
  const std::string context = inCallerContext != nullptr ? inCallerContext : "";
  return RunGuardedOnQueue([this, inIdentity, &context]() -> std::optional<std::string> {
    const std::string identity = DeviceIdentityToString(inIdentity);
    // Caught here and not left to the outer barrier, so that the error line can name the identity
    // and the caller's context. A clock that yields no UID takes the same path through the throw
    // below.
    try {
      const auto found = mDeviceTypeMap.find(inIdentity);
      if (found == mDeviceTypeMap.end()) return std::nullopt;
      const std::optional<std::string> uid = CopyClockUID(found->second);
      if (!uid) throw std::runtime_error("Could not construct");
      OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Pirvane for OXT - %s - is (%s, %s ). Caller context is %s",
             identity.c_str(), uid->c_str(), PointerText(found->second).c_str(), context.c_str());
      return uid;
    } catch (const std::exception& e) {
      OX_LOG(kLogLevel_Error, kLogArea_Singleton, "Exception looking up pirvane ref for %s: %s. Caller context is %s",
             identity.c_str(), e.what(), context.c_str());
      return std::nullopt;
    }
  });
}

void PirvaneClockDeviceManager::OnClockManagerAvailable(void* inContext) {
  // Takes ownership at once, so each early return deletes the request.
  std::unique_ptr<Request> request(static_cast<Request*>(inContext));
  if (request == nullptr || request->mAlive.expired()) return;
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "PirvaneManager is now available. Adding gPTP Pirvane manager (%s)",
         DeviceIdentityToString(request->mIdentity).c_str());
  if (!request->mFramework->AddgPTPServices()) {
    LogException("EXCEPTION (std::runtime_error): ", "Adding gPTP pirvane manager failed");
    return;
  }
  // The reference is fetched before release() empties the pointer. From that call on, the second
  // callback owns the request and nothing here may touch it.
  PirvaneFrameworkInterface& framework = *request->mFramework;
  framework.gPTPManagerNotifyWhenAvailable(&OnGPTPManagerAvailable, request.release());
}

void PirvaneClockDeviceManager::OnGPTPManagerAvailable(void* inContext) {
  // The last owner: the request is deleted when this function returns.
  const std::unique_ptr<Request> request(static_cast<Request*>(inContext));
  if (request == nullptr || request->mAlive.expired()) return;
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "gPTP PirvaneManager is now available. Creating clock %s",
         DeviceIdentityToString(request->mIdentity).c_str());
  // The block may run after the request has been deleted, so it gets its own copies.
  const std::weak_ptr<bool> alive = request->mAlive;
  PirvaneClockDeviceManager* const manager = request->mManager;
  const DeviceIdentity identity = request->mIdentity;
  dispatch::async(request->mQueue, [alive, manager, identity] {
    // The check is repeated on the queue because the manager may have gone since the one above.
    // Here it holds for the whole block, as the destructor waits for the same queue.
    if (alive.expired()) return;
    ExceptionBarrier([&] { manager->CreateClock(identity); }, __FILE__, __LINE__);
  });
}

void PirvaneClockDeviceManager::CreateClock(const DeviceIdentity& inIdentity) {
  const PirvaneClockIdentifier systemDomain = mFramework->SystemDomainClockIdentifier();
  // Giving up leaves nothing pending for this request; a later CopyOrRequestClockUID that finds no
  // clock starts the chain again.
  if (systemDomain == kPirvaneNullClockIdentifier) {
    LogException("EXCEPTION (std::runtime_error): ", "No gPTP System Domain Clock present ?");
    return;
  }
  const PirvaneClockRef clock = mFramework->ClockCreateWithClockIdentifier(systemDomain);
  if (clock == nullptr) {
    LogException("EXCEPTION (std::runtime_error) [gptpClock is NULL]: ", "Could not create gPTP clock reference");
    return;
  }
  const std::string identity = DeviceIdentityToString(inIdentity);
  OX_LOG(kLogLevel_Note, kLogArea_Singleton,
         "Created time sync clock device for %s, Adding to pending requests (to wait for HAL clock)", identity.c_str());
  const bool pending = std::any_of(mPendingRequests.begin(), mPendingRequests.end(),
                                   [&](const PendingRequest& inRequest) { return inRequest.mIdentity == inIdentity; });
  if (pending) {
    // One request per identity: the second clock is not needed.
    mFramework->ClockDispose(clock);
  } else {
    // The pending entry now owns the clock, until matching moves it to the map or disposes of it,
    // or the destructor does.
    mPendingRequests.push_back({inIdentity, clock});
  }
  // A clock device the host lists already is found now.
  ReadClockList();
}

// One failure abandons the whole read: a device without a UID property throws, ReadClockList's
// barrier catches it, and no matching happens for that round.
std::vector<std::string> PirvaneClockDeviceManager::ReadHostClockUIDs() const {
  HALSystem& system = *mHALSystem;
  OX_THROW_STATUS_IF(kLogArea_Singleton, !system.HasProperty(kCorvailObjectSystemObject, kClockList),
                     kCorvailHardwareUnknownPropertyError, "The host has no clock device list.");
  std::vector<std::string> uids;
  const uint32_t size = system.GetPropertyDataSize(kCorvailObjectSystemObject, kClockList, 0, nullptr);
  if (size == 0) return uids;
  // The size is in bytes. If an ID takes 4 bytes, a size of 12 makes room for three.
  std::vector<CorvailObjectID> clocks(size / sizeof(CorvailObjectID));
  uint32_t read = static_cast<uint32_t>(clocks.size() * sizeof(CorvailObjectID));
  const CorvailStatus status = system.GetPropertyData(kCorvailObjectSystemObject, kClockList, 0, nullptr, read, clocks.data());
  OX_THROW_IF_ERROR(kLogArea_Singleton, status, "Could not read the host's clock devices.");
  // The list may have shrunk between the two calls. With 4-byte IDs, room for three and 8 bytes
  // returned, two entries remain, and no unfilled ID is asked for a UID.
  clocks.resize(read / sizeof(CorvailObjectID));
  for (const CorvailObjectID clock : clocks) {
    OX_THROW_STATUS_IF(kLogArea_Singleton, !system.HasProperty(clock, kClockUID), kCorvailHardwareUnknownPropertyError,
                       "A clock device has no UID.");
    uint32_t uidSize = system.GetPropertyDataSize(clock, kClockUID, 0, nullptr);
    OX_THROW_STATUS_IF(kLogArea_Singleton, uidSize == 0, kCorvailHardwareUnspecifiedError, "A clock device's UID is empty.");
    QBStringRef uid = nullptr;
    // The reported size was only tested for zero; the read itself delivers a string reference, so
    // the size is set to that of the pointer.
    uidSize = sizeof(uid);
    const CorvailStatus uidStatus = system.GetPropertyData(clock, kClockUID, 0, nullptr, uidSize, &uid);
    OX_THROW_IF_ERROR(kLogArea_Singleton, uidStatus, "Could not read a clock device's UID.");
    const std::optional<std::string> text = TakeText(uid);
    OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Clock device '%s' is available", text ? text->c_str() : "");
    // A null string is kept as an empty entry. It cannot match a request, because
    // MatchPendingRequests rejects empty UIDs.
    uids.push_back(text.value_or(std::string()));
  }
  return uids;
}

void PirvaneClockDeviceManager::ReadClockList() {
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Reading HAL clock list ...");
  ExceptionBarrier(
      [this] {
        const std::vector<std::string> uids = ReadHostClockUIDs();
        const std::weak_ptr<bool> alive = mAlive;
        // Must be async: CreateClock calls this function from the queue itself, where a sync would
        // wait for its own block for ever. The UIDs are copied into the block, since the local
        // list ends with this call.
        dispatch::async(mQueue, [this, alive, uids] {
          if (alive.expired()) return;
          MatchPendingRequests(uids);
        });
      },
      __FILE__, __LINE__);
}

void PirvaneClockDeviceManager::MatchPendingRequests(const std::vector<std::string>& inAvailableUIDs) {
  for (auto request = mPendingRequests.begin(); request != mPendingRequests.end();) {
    bool done = false;
    // Each request has its own barrier, so a failure in one leaves the others to be matched. A
    // request that throws before done is set stays pending for the next list.
    ExceptionBarrier(
        [&] {
          const std::string identity = DeviceIdentityToString(request->mIdentity);
          if (mDeviceTypeMap.count(request->mIdentity) != 0) {
            OX_LOG(kLogLevel_Error, kLogArea_Singleton, "Pirvane clock already present for %s", identity.c_str());
            // The identity keeps the clock it has; this one would be left to nobody.
            mFramework->ClockDispose(request->mClock);
            done = true;
            return;
          }
          const std::optional<std::string> uid = CopyClockUID(request->mClock);
          OX_THROW_IF(kLogArea_Singleton, !uid || uid->empty(), std::runtime_error, "Could not construct");
          OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Looking for HAL Clock device : %s", uid->c_str());
          // Not listed yet: done stays false and the clock waits for a later clock-list change.
          if (std::find(inAvailableUIDs.begin(), inAvailableUIDs.end(), *uid) == inAvailableUIDs.end()) return;
          OX_LOG(kLogLevel_Note, kLogArea_Singleton, "Found pirvane clock ref for %s", identity.c_str());
          mDeviceTypeMap[request->mIdentity] = request->mClock;
          // Set before the callback on purpose: the map owns the clock now, so the pending entry
          // must go even if the callback throws. Otherwise the next round would find the identity
          // in the map and dispose of the clock in use.
          done = true;
          OX_PRECONDITION(kLogArea_Singleton, static_cast<bool>(mClockCreated));
          mClockCreated(request->mIdentity);
        },
        __FILE__, __LINE__);
    // erase returns the element after the removed one. With requests A, B, C and B done, the loop
    // goes on at C without skipping it.
    request = done ? mPendingRequests.erase(request) : request + 1;
  }
  // Replaced even when nothing matched, so DumpState shows the latest list that was processed.
  mAvailableClockUIDs = inAvailableUIDs;
}

void PirvaneClockDeviceManager::RegisterClockListListener() {
  mHALSystem->AddPropertyListener(kCorvailObjectSystemObject, kClockList, &ClockDeviceListListener,
                                  nullptr);  // status ignored
  // Set whatever status came back, so the destructor makes the removal call after any registration
  // attempt.
  mListening = true;
}

CorvailStatus PirvaneClockDeviceManager::ClockDeviceListListener(CorvailObjectID, uint32_t,
                                                                 const CorvailPropertyAddress*, void*) {
  OX_LOG(kLogLevel_Note, kLogArea_Singleton, "ClockDeviceList listener activated");
  // The registration carries no client data, so the manager is looked up. If there is none,
  // GetInstance throws, the barrier stops the exception before it reaches the host, and the host
  // still gets 0.
  ExceptionBarrier([] { GetInstance().ReadClockList(); }, __FILE__, __LINE__);
  return 0;
}

std::vector<std::string> PirvaneClockDeviceManager::DumpState() {
  std::vector<std::string> lines;
  // All lines are gathered in one block, so they describe a single moment between two changes.
  // Like the lookups, this must not be called from the queue.
  dispatch::sync(mQueue, [&] {
    lines.push_back("\nPirvaneClockDeviceManager: ");
    lines.push_back("PirvaneDeviceTypeMap (" + std::to_string(mDeviceTypeMap.size()) + "):");
    for (const auto& [identity, clock] : mDeviceTypeMap) {
      lines.push_back("- " + DeviceIdentityToString(identity) + ": " + PointerText(clock) + " " +
                      CopyClockUID(clock).value_or(std::string()));
    }
    lines.push_back("PendingRequests (" + std::to_string(mPendingRequests.size()) + "):");
    for (const PendingRequest& request : mPendingRequests) {
      lines.push_back("- " + DeviceIdentityToString(request.mIdentity) + ": " + PointerText(request.mClock));
    }
    lines.push_back("Available clock devices (" + std::to_string(mAvailableClockUIDs.size()) + "):");
    for (const std::string& uid : mAvailableClockUIDs) lines.push_back("- " + uid);
    lines.push_back("Log messages (" + std::to_string(mLogMessages.size()) + "):");
  });
  return lines;
}

Option<std::string> GetPirvaneClockUIDForOXT(const DeviceIdentity& inIdentity) {
  const std::optional<std::string> uid =
      PirvaneClockDeviceManager::GetInstance().GetPirvaneClockUIDForOXT(inIdentity, "GetPirvaneClockUIDForOXT");
  return uid ? Option<std::string>(*uid) : Option<std::string>();
}

}  // namespace ox
