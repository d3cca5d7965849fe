/*
 * Writes a host property and blocks until reading it back shows the wanted value, or skips the
 * write and only waits for a change. Each typed form packs its read, comparison and write into an
 * Operations whose closures share one local buffer, and Synchronize runs them in order. The
 * listener registered by the constructor passes no value on: it signals the guard, and the woken
 * thread reads the property again. Registration comes before a write, so the notification which
 * that write causes already has a listener to reach. The guard covers the read-backs after the
 * write and the waits between them, not the write itself.
 */
#include "physical/HALPropertySynchronizer.h"

#include <optional>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "hal/IOMonitor.h"
#include "physical/HALPropertyReaders.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/Log.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

namespace {

constexpr CorvailStatus kNope = static_cast<CorvailStatus>(corvail::FourCC("nope"));
constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(corvail::FourCC("what"));
constexpr uint32_t kFixedLimitMilliseconds = 2000;
constexpr uint32_t kStreamListLimitMilliseconds = 400;

void LogReadError(CorvailStatus inStatus, const CorvailPropertyAddress& inAddress, CorvailObjectID inObjectID) {
  OX_LOG(kLogLevel_Error, kLogArea_Utilities, "error %d (%s) reading property data for property %s on id %u.",
         inStatus, FourCCToString(static_cast<uint32_t>(inStatus)).c_str(), PropertyAddressToString(inAddress).c_str(),
         inObjectID);
}

// Reads exactly one value of the form's size; a host that answers another size is refused.
template <class T>
CorvailStatus ReadExact(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                        uint32_t inQualifierDataSize, const void* inQualifierData, T& outValue) {
  // Goes in as the room in outValue and comes back as the size the host answered. For a double it
  // starts at 8; a status of 0 with 4 left here becomes 'what', since only half of outValue would
  // have been filled.
  uint32_t size = sizeof(T);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &size, &outValue);
  if (status == 0 && size != sizeof(T)) return kWhat;
  return status;
}

// Equality is exact, also for float and double. A host that rounds the written value to another
// one does not reach the goal, and the wait then runs to its time limit.
template <class T>
bool ValuesMatch(const T& inWanted, const T& inRead) {
  return inWanted == inRead;
}
template <>
bool ValuesMatch<CorvailStreamBasicDescription>(const CorvailStreamBasicDescription& inWanted,
                                                const CorvailStreamBasicDescription& inRead) {
  return StreamFormatsMatch(inWanted, inRead, kStreamFormatCompare_Wildcards);
}

}  // namespace

HALPropertySynchronizer::HALPropertySynchronizer(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress)
    : mObjectID(inObjectID), mListenerAddress(inAddress), mGuard("PropertySynchronizer Guard") {
  // Registered last, when the ID, the address and the guard are already in place, because a
  // notification may arrive before the constructor returns. The host keeps this as client data, so
  // the object must stay at its address until the destructor removes the listener.
  mRegistrationStatus = CorvailObjectAddPropertyListener(mObjectID, &mListenerAddress, &PropertyListener, this);
  if (mRegistrationStatus != 0) {
    OX_LOG(kLogLevel_Error, kLogArea_Utilities, "Error %d registering property listener on id %u.",
           mRegistrationStatus, mObjectID);
  }
}

HALPropertySynchronizer::~HALPropertySynchronizer() {
  // A refused registration left nothing to remove.
  if (mRegistrationStatus != 0) return;
  // Removal waits for a running notification, which may need the routing mutex. A thread holding
  // an IO monitor keeps it (taking it back under the monitor would invert their order); this
  // listener only takes the synchronizer's own guard, so its removal never waits on it.
  const std::unique_ptr<VLMutex::Unlocker> unlocker = ReleaseForHostCall(GetGlobalRoutingMutex());
  // The same four values as in the constructor identify the registration. This runs in the
  // destructor body, so the guard that a running notification may be using is destroyed only
  // afterwards.
  CorvailObjectRemovePropertyListener(mObjectID, &mListenerAddress, &PropertyListener, this);
}

CorvailStatus HALPropertySynchronizer::PropertyListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                        const CorvailPropertyAddress* inAddresses,
                                                        void* inClientData) {
  auto* const synchronizer = static_cast<HALPropertySynchronizer*>(inClientData);
  OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
         "A property changed listener routine has been called for one or more propertiess on id %u", inObjectID);
  // Notifications for another object or without addresses are ignored. The answer is 0 in these
  // cases too, so the host never sees a failure from here.
  if (synchronizer == nullptr || inObjectID != synchronizer->mObjectID || inNumberAddresses == 0 ||
      inAddresses == nullptr) {
    return 0;
  }
  // One congruent address is enough, because a waiter reads the whole property again. With three
  // addresses of which the second matches, the first is skipped, the second signals and the third
  // is not looked at.
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    if (!IsCongruentPropertyAddress(inAddresses[i], synchronizer->mListenerAddress)) continue;
    OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
           "In property changed listener routine, about to unlock sync primitive for property %s on id %u.",
           PropertyAddressToString(inAddresses[i]).c_str(), inObjectID);
    // WaitForGoal holds this guard from its read until it waits. Taking it here keeps the signal
    // from falling between the two, where it would wake nobody and be lost.
    VLMutex::Locker locker(synchronizer->mGuard);
    // Every waiter re-reads, so none is left asleep after the change it waits for.
    synchronizer->mGuard.NotifyAll();
    return 0;
  }
  return 0;
}

CorvailStatus HALPropertySynchronizer::Synchronize(const CorvailPropertyAddress& inAddress,
                                                   const Operations& inOperations) {
  const std::string addressText = PropertyAddressToString(inAddress);
  OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities, "Attempting to synchronize the property %s on id %u.",
         addressText.c_str(), mObjectID);
  // The listener drops notifications that are not congruent to its own address, so a wait for such
  // a property would have nothing to wake it. It is refused before anything is read or written.
  if (!IsCongruentPropertyAddress(inAddress, mListenerAddress)) {
    OX_LOG(kLogLevel_Error, kLogArea_Utilities, "specified address %s not congruent to listener address %s on id %u.",
           addressText.c_str(), PropertyAddressToString(mListenerAddress).c_str(), mObjectID);
    return kNope;
  }
  if (inOperations.mSet) {
    // A property that already has the wanted value needs neither the write nor the wait.
    if (inOperations.mReadBeforeSetting) {
      const CorvailStatus status = inOperations.mRead();
      // mReachedGoal looks at the buffer mRead fills, so it is asked only after a read that
      // succeeded.
      if (status == 0 && inOperations.mReachedGoal()) {
        OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
               "Read-back value was the same as the set-to value, so we didn't need to wait on a sync primitive for "
               "a notification on id %u.",
               mObjectID);
        return 0;
      }
      // A failed first read is logged and no more: the write may still work, and its own status
      // decides.
      if (status != 0) LogReadError(status, inAddress, mObjectID);
    }
    OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
           "About to call CorvailObjectSetPropertyData to set property: %s on id %u.", addressText.c_str(), mObjectID);
    const CorvailStatus status = inOperations.mWrite();
    if (status != 0) {
      OX_LOG(kLogLevel_Error, kLogArea_Utilities, "error %d (%s) setting property data for property %s on id %u.",
             status, FourCCToString(static_cast<uint32_t>(status)).c_str(), addressText.c_str(), mObjectID);
      return status;
    }
  }

  // Lent before the guard is taken and taken back after it is released: never nested.
  RoutingMutex::HALRunLoopBlockScope routingMutexLending;
  // Locals are destroyed in reverse order, so declaring the locker after the lending scope is what
  // releases the guard before the routing mutex is taken back. Swapping the two declarations would
  // nest them.
  VLMutex::Locker locker(mGuard);
  const WaitResult result = WaitForGoal(inOperations);
  // A read error met before the time limit goes to the caller as it is. One met by the last read
  // after the limit is logged here, then falls through to the time-out branch and is answered as
  // 'what'.
  if (result.mReadFailed) {
    LogReadError(result.mStatus, inAddress, mObjectID);
    if (!result.mTimedOut) return result.mStatus;
  }
  if (!result.mReached && !result.mTimedOut) return result.mStatus;  // no listener to wake the wait
  if (result.mTimedOut) {
    const char* verb = inOperations.mSet ? "set" : "updated";
    OX_LOG(kLogLevel_Error, kLogArea_Utilities,
           "timed out waiting %u milliseconds for property data to be %s for property %s (property was %s = %u, "
           "error = %d) on id %u.",
           inOperations.mTimeLimitMilliseconds, verb, addressText.c_str(), verb, result.mReached ? 1u : 0u,
           result.mStatus, mObjectID);
    // The value may turn up in the read made after the limit has passed. That is logged as a
    // time-out but still counts as success.
    if (!result.mReached) return kWhat;
  }
  OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities, "Successfully synchronized the property %s on id %u.",
         addressText.c_str(), mObjectID);
  return 0;
}

HALPropertySynchronizer::WaitResult HALPropertySynchronizer::WaitForGoal(const Operations& inOperations) {
  WaitResult result;
  // The guard is already held, so a change after this read cannot signal before the wait begins. A
  // host that applied the write at once ends here without a wait.
  result.mStatus = inOperations.mRead();
  result.mReadFailed = result.mStatus != 0;
  result.mReached = !result.mReadFailed && inOperations.mReachedGoal();
  if (result.mReached) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
           "Read-back value was the same as the set-to value, so we didn't need to wait on a sync primitive for a "
           "notification on id %u.",
           mObjectID);
  }
  if (result.mReadFailed || result.mReached) return result;
  if (mRegistrationStatus != 0) {
    // Without a listener nothing would ever wake the wait.
    result.mStatus = mRegistrationStatus;
    return result;
  }

  // One absolute deadline serves the whole loop, so notifications that do not bring the wanted
  // value cannot stretch the limit. The product is formed in 64 bits: 2000 ms gives 2,000,000,000
  // ns, but 5000 ms would give 5,000,000,000, too much for 32 bits. With a limit of 0 the deadline
  // is not used.
  const uint64_t deadline =
      GetHostClockNanoseconds() + uint64_t{inOperations.mTimeLimitMilliseconds} * 1000000u;
  for (;;) {
    if (inOperations.mTimeLimitMilliseconds == 0) {
      OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
             "Waiting (indefinitely) for sync primitive to be unlocked on id %u.", mObjectID);
      mGuard.Wait();
    } else {
      OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities, "Waiting (with timeout) for sync primitive to be unlocked on id %u.",
             mObjectID);
      result.mTimedOut = mGuard.WaitUntil(deadline);
    }
    // Read even after a time-out, so a change whose notification was late or absent is still
    // found.
    result.mStatus = inOperations.mRead();
    result.mReadFailed = result.mStatus != 0;
    result.mReached = !result.mReadFailed && inOperations.mReachedGoal();
    // Failure, success and time-out all end the loop; only a wake-up with some other value goes
    // round again.
    if (result.mReadFailed || result.mReached || result.mTimedOut) return result;
    OX_LOG(kLogLevel_Minutiae, kLogArea_Utilities,
           "We didn't time out, so we must have received a notification that unlocked the sync primitive. However "
           "the read-back value wasn't the same as what we set it to, so we're looping back around to wait again for "
           "another notification. This is on id %u.",
           mObjectID);
  }
}

template <class T>
CorvailStatus HALPropertySynchronizer::SetPropertyAndWait(bool inSet, const CorvailPropertyAddress& inAddress,
                                                          uint32_t inQualifierDataSize, const void* inQualifierData,
                                                          const T& inValue, uint32_t inTimeLimitMilliseconds) {
  T read{};
  // The closures below refer to this frame's locals. That holds because Synchronize calls them
  // only before it returns; they must not be kept for later.
  Operations operations;
  operations.mSet = inSet;
  operations.mTimeLimitMilliseconds = inTimeLimitMilliseconds;
  operations.mRead = [&] { return ReadExact(mObjectID, inAddress, inQualifierDataSize, inQualifierData, read); };
  operations.mReachedGoal = [&] { return ValuesMatch(inValue, read); };
  operations.mWrite = [&] {
    return CorvailObjectSetPropertyData(mObjectID, &inAddress, inQualifierDataSize, inQualifierData, sizeof(T),
                                        &inValue);
  };
  return Synchronize(inAddress, operations);
}

template <>
CorvailStatus HALPropertySynchronizer::SetPropertyAndWait<std::vector<uint32_t>>(
    bool inSet, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize, const void* inQualifierData,
    const std::vector<uint32_t>& inValue, uint32_t inTimeLimitMilliseconds) {
  std::vector<uint32_t> read;
  Operations operations;
  // The list is written without first being compared with the present one.
  operations.mReadBeforeSetting = false;
  operations.mSet = inSet;
  operations.mTimeLimitMilliseconds = inTimeLimitMilliseconds;
  operations.mRead = [&]() -> CorvailStatus {
    // A list has no fixed size, so the array reader, which asks for the size first, takes the
    // place of ReadExact.
    HALPropertyResult<std::vector<uint32_t>> result =
        detail::ReadPropertyArray(detail::HostPropertySource{mObjectID}, inAddress, inQualifierDataSize,
                                  inQualifierData);
    if (result.status == 0) read = std::move(result.value.Value());
    return result.status;
  };
  // Length and order both count: {3, 5} does not match {5, 3}.
  operations.mReachedGoal = [&] { return read == inValue; };
  operations.mWrite = [&] {
    return CorvailObjectSetPropertyData(mObjectID, &inAddress, inQualifierDataSize, inQualifierData,
                                        static_cast<uint32_t>(inValue.size() * sizeof(uint32_t)), inValue.data());
  };
  return Synchronize(inAddress, operations);
}

// The template's body is in this source file, so other files can link only the types instantiated
// here. A new T needs its own line; the vector form is a full specialization and needs none.
template CorvailStatus HALPropertySynchronizer::SetPropertyAndWait<uint32_t>(bool, const CorvailPropertyAddress&,
                                                                             uint32_t, const void*, const uint32_t&,
                                                                             uint32_t);
template CorvailStatus HALPropertySynchronizer::SetPropertyAndWait<double>(bool, const CorvailPropertyAddress&,
                                                                           uint32_t, const void*, const double&,
                                                                           uint32_t);
template CorvailStatus HALPropertySynchronizer::SetPropertyAndWait<float>(bool, const CorvailPropertyAddress&,
                                                                          uint32_t, const void*, const float&,
                                                                          uint32_t);
template CorvailStatus HALPropertySynchronizer::SetPropertyAndWait<CorvailStreamBasicDescription>(
    bool, const CorvailPropertyAddress&, uint32_t, const void*, const CorvailStreamBasicDescription&, uint32_t);

CorvailStatus HALPropertySynchronizer::SetPropertyAndWait(const CorvailPropertyAddress& inAddress, float inValue) {
  return SetPropertyAndWait<float>(true, inAddress, 0, nullptr, inValue, kFixedLimitMilliseconds);
}

CorvailStatus HALPropertySynchronizer::SetPropertyAndWait(const CorvailPropertyAddress& inAddress, QBTypeRef inValue) {
  // Holds at most one owned reference. A read releases the one before it, since the wait may read
  // several times, and the last is released after Synchronize returns.
  QBTypeRef read = nullptr;
  Operations operations;
  operations.mReadBeforeSetting = false;
  operations.mTimeLimitMilliseconds = kFixedLimitMilliseconds;
  operations.mRead = [&]() -> CorvailStatus {
    HALPropertyResult<QBTypeRef> result = HALGetPropertyObject<QBTypeRef>(mObjectID, inAddress);
    if (read != nullptr) QBRelease(read);
    // Null after a failed read, so the reference just released is not released a second time.
    read = result.status == 0 ? result.value.Value() : nullptr;
    return result.status;
  };
  operations.mReachedGoal = [&] { return QBEqual(inValue, read); };
  operations.mWrite = [&] {
    // The host is given the address of the reference itself. Ownership of inValue stays with the
    // caller: it is neither retained nor released here.
    return CorvailObjectSetPropertyData(mObjectID, &inAddress, 0, nullptr, sizeof(QBTypeRef), &inValue);
  };
  const CorvailStatus status = Synchronize(inAddress, operations);
  if (read != nullptr) QBRelease(read);
  return status;
}

void StreamListChangeWait::operator()() const {
  const CorvailPropertyAddress address{corvail::FourCC("stm#"), mScope, mElement};
  // The listener lives only for this call, and is registered before the first read so that a
  // change in between is not missed.
  HALPropertySynchronizer synchronizer(mDeviceID, address);
  size_t count = 0;
  HALPropertySynchronizer::Operations operations;
  // mWrite stays empty; with mSet false, Synchronize does not call it.
  operations.mSet = false;
  operations.mReadBeforeSetting = false;
  operations.mTimeLimitMilliseconds = kStreamListLimitMilliseconds;
  operations.mRead = [&]() -> CorvailStatus {
    HALPropertyResult<std::vector<uint32_t>> result = HALGetPropertyArray(mDeviceID, address);
    count = result.value ? result.value.Value().size() : 0;
    return result.status;
  };
  // Only the length is compared. Given two streams, a list of one or three ends the wait, while
  // replacing one stream by another does not. A list that changed length before the call ends it
  // at the first read.
  operations.mReachedGoal = [&] { return count != mStreams.size(); };
  // The status is dropped: the caller goes on after a change, a failed read or the time limit
  // alike.
  synchronizer.Synchronize(address, operations);
}

}  // namespace ox
