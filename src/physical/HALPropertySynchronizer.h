// Sets a property of a host object and waits until a read-back shows the wanted value (or only
// waits for someone else's change), woken by the host's change notifications.
// Callers: host request, routing and device threads, never IO threads. The guard orders the
// read-back, the wait and the listener's signal; the Global Routing Mutex is lent out before
// the guard is taken and taken back after it is released, so the two are never nested.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"
#include "utilities/VLGuard.h"

namespace ox {

class HALPropertySynchronizer {
 public:
  // Registers the listener; a refusal is logged and later waits answer its status at once.
  HALPropertySynchronizer(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress);
  // Removes the listener with the Global Routing Mutex released.
  virtual ~HALPropertySynchronizer();
  HALPropertySynchronizer(const HALPropertySynchronizer&) = delete;
  HALPropertySynchronizer& operator=(const HALPropertySynchronizer&) = delete;

  // T is uint32_t, float, double, CorvailStreamBasicDescription (zero fields match anything) or
  // std::vector<uint32_t> (no read before setting). inSet false only waits. A limit of 0 waits
  // without one. 0, 'nope' (address not congruent), 'what' (time-out) or a host status.
  template <class T>
  CorvailStatus SetPropertyAndWait(bool inSet, const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                   const void* inQualifierData, const T& inValue, uint32_t inTimeLimitMilliseconds);
  // Always sets, no qualifier, 2000 ms.
  CorvailStatus SetPropertyAndWait(const CorvailPropertyAddress& inAddress, float inValue);
  // Always sets (one reference), compares with the framework's equality, 2000 ms.
  CorvailStatus SetPropertyAndWait(const CorvailPropertyAddress& inAddress, QBTypeRef inValue);

  CorvailObjectID GetObjectID() const { return mObjectID; }
  const CorvailPropertyAddress& GetListenerAddress() const { return mListenerAddress; }

  static CorvailStatus PropertyListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                        const CorvailPropertyAddress* inAddresses, void* inClientData);

  // One way of reading, comparing and setting; the forms above fill it in.
  struct Operations {
    bool mReadBeforeSetting = true;
    bool mSet = true;
    uint32_t mTimeLimitMilliseconds = 0;
    std::function<CorvailStatus()> mRead;  // reads into the form's buffer
    std::function<bool()> mReachedGoal;    // compares the last read with the wanted value
    std::function<CorvailStatus()> mWrite;
  };
  CorvailStatus Synchronize(const CorvailPropertyAddress& inAddress, const Operations& inOperations);

 private:
  struct WaitResult {
    CorvailStatus mStatus = 0;  // of the last read, or of the failed registration
    bool mReadFailed = false;
    bool mReached = false;
    bool mTimedOut = false;
  };
  // The read-backs and waits; the caller holds the guard.
  WaitResult WaitForGoal(const Operations& inOperations);

  CorvailObjectID mObjectID;
  CorvailPropertyAddress mListenerAddress;
  VLGuard mGuard;
  CorvailStatus mRegistrationStatus;
};

// Waits up to 400 ms, without setting anything, for the device's stream list of one scope and
// element ('stm#') to change length from the given list.
class StreamListChangeWait {
 public:
  StreamListChangeWait(CorvailObjectID inDeviceID, CorvailPropertyScope inScope, CorvailPropertyElement inElement,
                       std::vector<CorvailObjectID> inStreams)
      : mDeviceID(inDeviceID), mScope(inScope), mElement(inElement), mStreams(std::move(inStreams)) {}
  void operator()() const;

 private:
  CorvailObjectID mDeviceID;
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
  std::vector<CorvailObjectID> mStreams;
};

}  // namespace ox
