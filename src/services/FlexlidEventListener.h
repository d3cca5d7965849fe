// The cover-sensor event listener: tells an event handler the cover's state (closed or open).
// The HID kind evaluates the state on the notification manager's queue, where every callback of
// its client runs; its handler pointer is guarded by mMutex. The inert kind does nothing.
// Built and destroyed by the singleton factory's thread; nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dispatch/Queue.h"
#include "utilities/VLMutex.h"

namespace harvold {
class HIDEventSystemClient;
}

namespace ox {

// "Open" (0) or "Closed" (1); std::logic_error "Unknown" (logged) for any other state.
const char* FlexlidStateName(uint32_t inState);

// What a cover event is handed to (the plug-in's process-wide cover-state handler).
class FlexlidEventHandler {
 public:
  virtual ~FlexlidEventHandler() = default;
  // 1 while the cover is closed, 0 otherwise.
  virtual void HandleFlexlidStateChange(uint32_t inState) = 0;
};

// The inert listener, for products without the cover sensor.
class FlexlidEventListener {
 public:
  FlexlidEventListener() = default;
  virtual ~FlexlidEventListener() = default;
  FlexlidEventListener(const FlexlidEventListener&) = delete;
  FlexlidEventListener& operator=(const FlexlidEventListener&) = delete;

  virtual void SetEventHandler(FlexlidEventHandler*) {}
  virtual bool IsInert() const { return true; }
};

class FlexlidEventListenerImpl : public FlexlidEventListener {
 public:
  using StateCallback = std::function<void(uint32_t inState)>;

  // Throws std::logic_error "Precondition failure." when the HID client cannot be made.
  explicit FlexlidEventListenerImpl(dispatch::QueueRef inNotificationQueue);
  // Unregisters the callbacks, cancels the client and runs a last step on the queue.
  ~FlexlidEventListenerImpl() override;

  void SetEventHandler(FlexlidEventHandler* inHandler) override;
  bool IsInert() const override { return false; }

  // The state the last evaluation found. Any thread.
  uint32_t GetCurrentState() const;

  struct Core;

 private:
  std::shared_ptr<Core> mCore;  // shared with the work queued on the notification queue
};

}  // namespace ox
