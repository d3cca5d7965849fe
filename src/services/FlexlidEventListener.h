// The cover sensor: folds the Hall-effect sensors' HID reports into one open-or-closed state and
// tells its listeners of each change (and a new listener of the state at once). The working kind
// does everything on the notification manager's serial queue, where its HID client's callbacks
// run too; AddListener and RemoveListener wait on that queue and must not be called there. The
// null kind, for products without the sensor, never calls anyone. Built and destroyed by the
// singleton factory's thread; nothing here runs on an IO thread. Listeners are not owned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dispatch/Queue.h"
#include "harvold/HID.h"

namespace ox {

// 0 open, 1 closed.
using FlexlidState = uint32_t;
constexpr FlexlidState kFlexlidState_Open = 0;
constexpr FlexlidState kFlexlidState_Closed = 1;

// "Open" or "Closed"; std::logic_error "Unknown" (logged) for any other state.
const char* FlexlidStateToString(FlexlidState inState);

// The raw bits the HID client reports.
enum FlexlidHIDStateBits : uint32_t {
  kFlexlidHID_Open = 1,
  kFlexlidHID_Flap1 = 2,
  kFlexlidHID_Flap2 = 4,
  kFlexlidHID_Flap3 = 8,
  kFlexlidHID_Attach = 16,
  kFlexlidHID_StateUnknown = 32,
};

class FlexlidStateListener {
 public:
  virtual ~FlexlidStateListener() = default;
  // On the notification manager's queue.
  virtual void FlexlidStateChanged(FlexlidState inState) = 0;
};

class FlexlidEventListener {
 public:
  FlexlidEventListener() = default;
  virtual ~FlexlidEventListener() = default;
  FlexlidEventListener(const FlexlidEventListener&) = delete;
  FlexlidEventListener& operator=(const FlexlidEventListener&) = delete;

  // A listener added twice is told twice; one removal removes every occurrence.
  virtual void AddListener(FlexlidStateListener* inListener) = 0;
  virtual void RemoveListener(FlexlidStateListener* inListener) = 0;
};

class FlexlidEventListenerNull : public FlexlidEventListener {
 public:
  void AddListener(FlexlidStateListener*) override {}
  void RemoveListener(FlexlidStateListener*) override {}
};

// The HID side: the cover services matched by primary usage, and the two vendor keys read from
// them. Queue only, once constructed.
class FlexlidHIDEventSystemClient {
 public:
  using StateCallback = std::function<void(uint32_t inBits)>;
  struct UsageRecord {
    harvold::HIDUsage mTemplate;
    uint32_t mCode;
  };

  explicit FlexlidHIDEventSystemClient(dispatch::QueueRef inQueue);
  ~FlexlidHIDEventSystemClient();
  FlexlidHIDEventSystemClient(const FlexlidHIDEventSystemClient&) = delete;
  FlexlidHIDEventSystemClient& operator=(const FlexlidHIDEventSystemClient&) = delete;

  // Hands the OR of every record's bits to the callback; nothing while there is none.
  void UpdateCoverState();
  uint32_t GetStateForUsage(const UsageRecord& inRecord) const;
  void RefreshServices();
  // The bits of every record, ORed.
  uint32_t CopyStateBits() const;
  void SetStateCallback(StateCallback inCallback) { mStateCallback = std::move(inCallback); }
  // Stops every callback of the HID client; queued ones are dropped.
  void Cancel();

 private:
  void FollowRemoval(const harvold::HIDService& inService);

  dispatch::QueueRef mQueue;
  std::unique_ptr<harvold::HIDEventSystemClient> mHidSystemClient;
  std::vector<harvold::HIDService> mServices;
  std::vector<UsageRecord> mUsageRecords;
  StateCallback mStateCallback;
};

class FlexlidEventListenerImpl : public FlexlidEventListener {
 public:
  // The notification manager's queue. Throws std::logic_error "Precondition failure." when the HID
  // client cannot be made.
  explicit FlexlidEventListenerImpl(dispatch::QueueRef inNotificationQueue);
  // Cancels the HID client and waits for the steps already queued.
  ~FlexlidEventListenerImpl() override;

  // std::logic_error "Precondition failure." for a null listener.
  void AddListener(FlexlidStateListener* inListener) override;
  void RemoveListener(FlexlidStateListener* inListener) override;
  // Queue only: the HID client's report; listeners hear a change of the open-or-closed state.
  void HandleHIDState(uint32_t inBits);

 private:
  // Queue only.
  void InstallHIDCallback();

  dispatch::QueueRef mQueue;
  std::vector<FlexlidStateListener*> mListeners;  // queue only, in the order added
  FlexlidHIDEventSystemClient mHIDClient;
  FlexlidState mCurrentState = kFlexlidState_Open;  // queue only
};

}  // namespace ox
