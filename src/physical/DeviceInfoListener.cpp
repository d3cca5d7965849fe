/*
 * Carries device events from any thread to registered clients in two hops. A notifier builds a
 * pooled message and posts it to the shared executor; the executor's thread copies it onto a
 * serial queue, where Deliver matches it against the records. The record map is touched only on
 * that queue. Events in flight hold the state by shared pointer, so it can outlive the broker. A
 * number drawn at posting keeps a new record from hearing older events.
 */
#include "physical/DeviceInfoListener.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <future>
#include <iterator>
#include <new>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "corvail/FourCC.h"
#include "galdur/Messenger.h"
#include "galdur/PoolAllocator.h"
#include "physical/HALPropertySynchronizer.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/StandardUtilities.h"

namespace ox {

struct DeviceInfoListener::State {
  // Each record with the number of the first event it may hear: events posted before a record
  // was added never reach it, though they reach the queue later.
  std::map<DeviceInfoListenerRecord, uint64_t> mListeners;  // queue only
  // Atomic because notifiers on different threads draw numbers from it without going through the
  // queue.
  std::atomic<uint64_t> mNextEvent{0};
  dispatch::QueueRef mQueue;
};

namespace {

constexpr uint32_t kIODidStopWaitMilliseconds = 2000;

void WaitUntilDeviceStopped(CorvailObjectID inDeviceID) {
  const CorvailPropertyAddress isRunning{corvail::FourCC("goin"), kCorvailObjectPropertyScopeGlobal,
                                         kCorvailObjectPropertyElementMaster};
  HALPropertySynchronizer synchronizer(inDeviceID, isRunning);
  synchronizer.SetPropertyAndWait<uint32_t>(false, isRunning, 0, nullptr, 0u, kIODidStopWaitMilliseconds);
}

void Deliver(const DeviceInfoListener::State& inState, uint64_t inEvent, const DeviceIdentity& inIdentity,
             const std::set<uint32_t>& inValues, DeviceInfoNotificationType inType, CorvailObjectID inDeviceID) {
  // The wait runs on the delivery queue, so later events and calls to AddListener or
  // RemoveListener are held back with this one, and events stay in order. The barrier lets the
  // event go out even if the wait fails.
  if (inDeviceID != 0 && inType == DeviceInfoNotificationType::IODidStop) {
    ExceptionBarrier([inDeviceID] { WaitUntilDeviceStopped(inDeviceID); }, "", __LINE__);
  }
  for (const auto& entry : inState.mListeners) {
    const DeviceInfoListenerRecord& record = entry.first;
    // A record added when the counter stood at 5 hears event 5 and later ones, but not event 4.
    if (inEvent < entry.second) continue;
    // A record without values borrows the event's own set, so its procedure gets all of it. A
    // record wanting {1, 2} gets only {2} from an event with {2, 3}.
    const std::set<uint32_t>& wanted = record.mValues.empty() ? inValues : record.mValues;
    std::set<uint32_t> shared;
    std::set_intersection(inValues.begin(), inValues.end(), wanted.begin(), wanted.end(),
                          std::inserter(shared, shared.end()));
    // An event without values still reaches records that name none, because nothing was wanted;
    // records that name values skip it.
    if (shared.empty() && !wanted.empty()) continue;
    if (record.mTypes.count(inType) == 0) continue;
    // One client's failure must not end the queue (and the process) for the others.
    ExceptionBarrier([&] { record.mProc(inIdentity, shared, inType, record.mClientData); }, "", __LINE__);
  }
}

// One posted event, from the realtime pool: copied onto the broker's queue on the executor's
// thread, then given back to the pool there.
class EventMessage : public galdur::Message {
 public:
  // Runs on the notifier's thread, so the values go into a fixed array instead of a new set. The
  // number is read through mState, which works because mState is declared, and so initialised,
  // before mEvent.
  EventMessage(std::shared_ptr<DeviceInfoListener::State> inState, const DeviceIdentity& inIdentity,
               const std::set<uint32_t>& inValues, DeviceInfoNotificationType inType,
               CorvailObjectID inDeviceID) noexcept
      : mState(std::move(inState)),
        mEvent(mState->mNextEvent.fetch_add(1, std::memory_order_relaxed)),
        mIdentity(inIdentity),
        mType(inType),
        mDeviceID(inDeviceID) {
    // Relies on NotifyListeners having turned away sets larger than kMaxEventValues, the length of
    // the array.
    for (const uint32_t value : inValues) mValues[mCount++] = value;
  }

  void Perform() override {
    ExceptionBarrier(
        [this] {
          std::set<uint32_t> values(mValues, mValues + mCount);
          // The block takes copies, not the message itself, because the message is destroyed
          // below, possibly before the block runs.
          dispatch::async(mState->mQueue, [state = mState, event = mEvent, identity = mIdentity,
                                           values = std::move(values), type = mType, deviceID = mDeviceID] {
            Deliver(*state, event, identity, values, type, deviceID);
          });
        },
        "", __LINE__);
    // Stands outside the barrier so that the pool gets its block back even when the copying fails.
    // Nothing may touch the members after this.
    Destroy(this);
  }

  // The memory came from the pool through placement new, so the destructor is called by hand and
  // the block goes back with the size and alignment it was allocated with; delete would not fit.
  static void Destroy(EventMessage* inMessage) noexcept {
    inMessage->~EventMessage();
    galdur::SharedPool().Deallocate(inMessage, sizeof(EventMessage), alignof(EventMessage));
  }

 private:
  std::shared_ptr<DeviceInfoListener::State> mState;
  uint64_t mEvent;
  DeviceIdentity mIdentity;
  DeviceInfoNotificationType mType;
  CorvailObjectID mDeviceID;
  uint32_t mCount = 0;
  uint32_t mValues[DeviceInfoListener::kMaxEventValues];
};

// Marks the end of what was posted before it: it takes the same road as the events, and frees
// itself once performed.
class FlushMessage : public galdur::Message {
 public:
  FlushMessage(dispatch::QueueRef inQueue, std::shared_ptr<std::promise<void>> inDelivered)
      : mQueue(std::move(inQueue)), mDelivered(std::move(inDelivered)) {}
  void Perform() override {
    // The promise is fulfilled on the delivery queue rather than here, so it comes after the
    // events that the executor put there earlier.
    ExceptionBarrier([this] { dispatch::async(mQueue, [delivered = mDelivered] { delivered->set_value(); }); }, "",
                     __LINE__);
    delete this;
  }

 private:
  dispatch::QueueRef mQueue;
  std::shared_ptr<std::promise<void>> mDelivered;
};

}  // namespace

// Pointers are compared as integers because < on unrelated pointers has no guaranteed order. All
// four fields count, so one client may register the same procedure twice with different values or
// types.
bool DeviceInfoListenerRecord::operator<(const DeviceInfoListenerRecord& inOther) const {
  const auto key = [](const DeviceInfoListenerRecord& r) {
    return std::make_tuple(reinterpret_cast<uintptr_t>(r.mClientData), reinterpret_cast<uintptr_t>(r.mProc));
  };
  if (key(*this) != key(inOther)) return key(*this) < key(inOther);
  if (mValues != inOther.mValues) return mValues < inOther.mValues;
  return mTypes < inOther.mTypes;
}

bool DeviceInfoListenerRecord::operator==(const DeviceInfoListenerRecord& inOther) const {
  return mClientData == inOther.mClientData && mProc == inOther.mProc && mValues == inOther.mValues &&
         mTypes == inOther.mTypes;
}

DeviceInfoListener* DeviceInfoListener::sDeviceInfoListener = nullptr;

DeviceInfoListener::DeviceInfoListener() : mState(std::make_shared<State>()) {
  mState->mQueue = dispatch::queue_create("DeviceInfo Listener Queue");
  // Made here so that no IO thread ever creates it while posting.
  AsyncExecutorImpl::InitializeShared();
  (void)galdur::SharedPool();
}

DeviceInfoListener::~DeviceInfoListener() {
  // Events already on the queue see the records; events still at the executor find none.
  dispatch::sync(mState->mQueue, [state = mState] { state->mListeners.clear(); });
}

DeviceInfoListener& DeviceInfoListener::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sDeviceInfoListener, std::logic_error, "sDeviceInfoListener is NULL!");
  return *sDeviceInfoListener;
}

void DeviceInfoListener::AddListener(const DeviceInfoListenerRecord& inRecord) {
  dispatch::sync(mState->mQueue, [this, &inRecord] {
    // The start number is read when the record goes in, not when the call is made, so events
    // posted while the call waits are not heard. A duplicate leaves the first entry and its number
    // as they were.
    if (!mState->mListeners.emplace(inRecord, mState->mNextEvent.load(std::memory_order_relaxed)).second) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Specified listener already exists!");
    }
  });
}

void DeviceInfoListener::RemoveListener(const DeviceInfoListenerRecord& inRecord) {
  dispatch::sync(mState->mQueue, [this, &inRecord] {
    // The record must match in all four fields. Since deliveries run on this same queue, the
    // procedure is not called for this record once the call has returned.
    if (mState->mListeners.erase(inRecord) == 0) {
      OX_LOG(kLogLevel_Error, kLogArea_Device, "Specified listener does not exist");
    }
  });
}

void DeviceInfoListener::NotifyListeners(const DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                                         const DeviceInfoNotificationType& inType,
                                         const CorvailObjectID& inDeviceID) noexcept {
  AsyncExecutorImpl* const executor = AsyncExecutorImpl::Shared();
  // An oversized set never asks the pool and leaves the block null, so it shares the failure path
  // below.
  void* const block =
      inValues.size() <= kMaxEventValues ? galdur::SharedPool().Allocate(sizeof(EventMessage), alignof(EventMessage))
                                         : nullptr;
  if (executor == nullptr || block == nullptr) {
    // Reached with a block but no executor. No message has been built in it yet, so only raw
    // memory goes back.
    if (block != nullptr) galdur::SharedPool().Deallocate(block, sizeof(EventMessage), alignof(EventMessage));
    // The log line travels through the executor too, so without one the drop is silent.
    if (executor != nullptr) {
      executor->SendMsg(kLogLevel_Error, ChooseLogScope(kLogArea_Device), "DeviceInfoListener.cpp", __LINE__,
                        "NotifyListeners", "Dropped %s event with %zu values",
                        NotificationTypeToString(inType), inValues.size());
    }
    return;
  }
  // The constructor draws the event number, so a message refused below still uses one up. Gaps do
  // no harm, as numbers are only compared.
  auto* const message = new (block) EventMessage(mState, inIdentity, inValues, inType, inDeviceID);
  // Once accepted, the message belongs to the executor's thread and may already be gone; only a
  // refused one is destroyed here.
  if (!executor->Post(message)) {
    EventMessage::Destroy(message);
    executor->SendMsg(kLogLevel_Error, ChooseLogScope(kLogArea_Device), "DeviceInfoListener.cpp", __LINE__,
                      "NotifyListeners", "Dropped %s event: the executor's queue is full",
                      NotificationTypeToString(inType));
  }
}

size_t DeviceInfoListener::CountListeners() {
  size_t count = 0;
  dispatch::sync(mState->mQueue, [this, &count] { count = mState->mListeners.size(); });
  return count;
}

void DeviceInfoListener::WaitForDelivery() {
  AsyncExecutorImpl* const executor = AsyncExecutorImpl::Shared();
  auto delivered = std::make_shared<std::promise<void>>();
  std::future<void> done = delivered->get_future();
  auto* const marker = new FlushMessage(mState->mQueue, delivered);
  // If the marker cannot be posted, it is still owned here and is deleted; an empty block then
  // waits for what has already reached the queue.
  if (executor == nullptr || !executor->Post(marker)) {
    delete marker;
    dispatch::sync(mState->mQueue, [] {});
    return;
  }
  // On the delivery queue this would wait for a block that can only run after it returns.
  done.wait();
}

const char* DeviceInfoListener::NotificationTypeToString(DeviceInfoNotificationType inType) {
  switch (inType) {
    case DeviceInfoNotificationType::IOWillStart: return "IOWillStart";
    case DeviceInfoNotificationType::IODidStart: return "IODidStart";
    case DeviceInfoNotificationType::IOWillStop: return "IOWillStop";
    case DeviceInfoNotificationType::IODidStop: return "IODidStop";
    case DeviceInfoNotificationType::ChannelConfigurationChanged: return "ChannelConfigurationChanged";
    case DeviceInfoNotificationType::PirvaneDeviceCreated: return "PirvaneDeviceCreated";
    case DeviceInfoNotificationType::PortsConnected: return "PortsConnected";
    case DeviceInfoNotificationType::RouteDidChange: return "RouteDidChange";
  }
  return "unknown";
}

}  // namespace ox
