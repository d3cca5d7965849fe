/*
 * Turns key readings from the cover's HID services into an open or closed state and passes changes
 * to the listeners. A HID callback on the queue makes the client read its services again, OR the
 * bits and hand them to the listener object, which reduces them to a state and speaks up only when
 * it differs from the last one. The state callback is installed by a step queued at construction,
 * ahead of any added listener. Teardown cancels the HID client first and then drains the queue.
 */
#include "services/FlexlidEventListener.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "utilities/ExceptionBarrierBlock.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kCoverServiceUsagePage = 11;
constexpr uint32_t kCoverServiceUsage = 1;
constexpr uint32_t kVendorUsagePage = 0xFF09;

// Closed needs both bits: 3 is closed, 1 or 2 alone is open. Other bits do not matter, so 7 is
// closed as well.
bool IsClosed(uint32_t inBits) {
  const uint32_t closed = kFlexlidHID_Open | kFlexlidHID_Flap1;
  return (inBits & closed) == closed;
}

std::string DescribeBits(uint32_t inBits) {
  if (inBits == 0) return "None";
  std::string text = (inBits & kFlexlidHID_Open) != 0 ? "Open" : "";
  static const std::pair<uint32_t, const char*> sNames[] = {{kFlexlidHID_Flap1, " | Flap1"},
                                                            {kFlexlidHID_Flap2, " | Flap2"},
                                                            {kFlexlidHID_Flap3, " | Flap3"},
                                                            {kFlexlidHID_Attach, " | Attach"},
                                                            {kFlexlidHID_StateUnknown, " | StateUnknown"}};
  for (const auto& name : sNames) {
    if ((inBits & name.first) != 0) text += name.second;
  }
  return text;
}

// Codes are not the bits themselves: code 3 gives bit 4 and code 4 gives bit 8. A code outside the
// list throws, so a new usage record needs its case here.
uint32_t BitForCode(uint32_t inCode) {
  switch (inCode) {
    case 1:
      return kFlexlidHID_Open;
    case 2:
      return kFlexlidHID_Flap1;
    case 3:
      return kFlexlidHID_Flap2;
    case 4:
      return kFlexlidHID_Flap3;
    case 16:
      return kFlexlidHID_Attach;
    case 32:
      return kFlexlidHID_StateUnknown;
    default:
      OX_THROW(kLogArea_Utilities, std::logic_error, "FlexlidState::Unknown usage");
  }
}

}  // namespace

const char* FlexlidStateToString(FlexlidState inState) {
  if (inState == kFlexlidState_Open) return "Open";
  if (inState == kFlexlidState_Closed) return "Closed";
  OX_THROW(kLogArea_Utilities, std::logic_error, "Unknown");
}

// --- the HID side ----------------------------------------------------------------------------------

FlexlidHIDEventSystemClient::FlexlidHIDEventSystemClient(dispatch::QueueRef inQueue)
    : mQueue(std::move(inQueue)), mHidSystemClient(std::make_unique<harvold::HIDEventSystemClient>()) {
  OX_PRECONDITION(kLogArea_Utilities, mHidSystemClient != nullptr);
  harvold::HIDEventSystemClient& client = *mHidSystemClient;
  client.SetMatching(kCoverServiceUsagePage, kCoverServiceUsage);
  RefreshServices();
  // Usage 1 yields the Open bit and usage 2 the Flap1 bit, through BitForCode; together they are
  // the pair IsClosed tests.
  mUsageRecords = {{{kVendorUsagePage, 1}, 1}, {{kVendorUsagePage, 2}, 2}};

  // Every callback runs on the queue; none runs once Cancel has returned.
  client.RegisterDeviceMatchingCallback([this](const harvold::HIDService& inService) {
    FollowRemoval(inService);
    // The list must be fresh before the update, which reads only the services held in mServices.
    RefreshServices();
    UpdateCoverState();
  });
  // Services there before the client are followed too, or a cover taken away would stay closed.
  for (const harvold::HIDService& service : mServices) FollowRemoval(service);
  const dispatch::QueueRef queue = mQueue;
  client.SetDispatchQueue(
      [queue](std::function<void()> inWork) { dispatch::async(queue, ExceptionBarrierBlock(std::move(inWork))); });
  client.SetCancelHandler([this] {
    mServices.clear();
    mUsageRecords.clear();
  });
  client.RegisterEventCallback([this](const harvold::HIDKeyboardEvent& inEvent, const harvold::HIDService&) {
    // The event is only a trigger: the state is read again from the services, not taken from the
    // event. Other usage pages are ignored.
    if (inEvent.usage.page == kVendorUsagePage) UpdateCoverState();
  });
  // Comes last, once the queue and all handlers are in place.
  client.Activate();
}

FlexlidHIDEventSystemClient::~FlexlidHIDEventSystemClient() {
  Cancel();
  // The cancel handler, queued last, reaches this client.
  if (!dispatch::is_current_queue(mQueue)) dispatch::sync(mQueue, [] {});
}

void FlexlidHIDEventSystemClient::Cancel() {
  mHidSystemClient->UnregisterEventCallback();
  mHidSystemClient->UnregisterDeviceMatchingCallback();
  mHidSystemClient->Cancel();
}

// The removal callback is tied to one service's registry ID. Once the last cover service is gone
// the bits read 0, which counts as open.
void FlexlidHIDEventSystemClient::FollowRemoval(const harvold::HIDService& inService) {
  mHidSystemClient->RegisterRemovalCallback(inService.RegistryID(), [this](const harvold::HIDService&) {
    RefreshServices();
    UpdateCoverState();
  });
}

void FlexlidHIDEventSystemClient::RefreshServices() { mServices = mHidSystemClient->CopyServices(); }

uint32_t FlexlidHIDEventSystemClient::CopyStateBits() const {
  uint32_t bits = 0;
  for (const UsageRecord& record : mUsageRecords) bits |= GetStateForUsage(record);
  return bits;
}

void FlexlidHIDEventSystemClient::UpdateCoverState() {
  // Reports that come before InstallHIDCallback has run end here; nothing is lost, as that step
  // reads the state itself.
  if (!mStateCallback) return;
  mStateCallback(CopyStateBits());
}

uint32_t FlexlidHIDEventSystemClient::GetStateForUsage(const UsageRecord& inRecord) const {
  // Without services the result is 0, the same as no key down. CopyStateBits asks once per record,
  // so one read can log this twice.
  if (mServices.empty()) {
    OX_LOG_WARNING(kLogArea_Utilities, "IOHIDEventSystemClientCopyServices(mHidSystemClient) returned null");
    return 0;
  }
  uint32_t bits = 0;
  for (const harvold::HIDService& service : mServices) {
    const std::optional<harvold::HIDKeyboardEvent> event = service.CopyEvent(inRecord.mTemplate);
    // One service with the key down is enough to set the bit, and the two bits may come from
    // different services. A service with no event adds nothing.
    if (event && event->down) bits |= BitForCode(inRecord.mCode);
  }
  return bits;
}

// --- the sensor -------------------------------------------------------------------------------------

FlexlidEventListenerImpl::FlexlidEventListenerImpl(dispatch::QueueRef inNotificationQueue)
    : mQueue(std::move(inNotificationQueue)), mHIDClient(mQueue) {
  // Serial: a listener added later already finds the sensors' state and the handler in place.
  dispatch::async(mQueue, ExceptionBarrierBlock([this] { InstallHIDCallback(); }));
}

// The order matters: Cancel stops new callbacks, then the empty sync waits for steps already
// queued, which use this object, and only then are the callback and the list cleared. Must not run
// on the queue itself, where the sync would wait for itself forever.
FlexlidEventListenerImpl::~FlexlidEventListenerImpl() {
  mHIDClient.Cancel();
  dispatch::sync(mQueue, [] {});
  mHIDClient.SetStateCallback(nullptr);
  mListeners.clear();
}

void FlexlidEventListenerImpl::InstallHIDCallback() {
  // Reading the state and setting the callback happen in one step of the serial queue, so no
  // report can fall between them. Nobody is told here; AddListener gives newcomers the state.
  mCurrentState = IsClosed(mHIDClient.CopyStateBits()) ? kFlexlidState_Closed : kFlexlidState_Open;
  mHIDClient.SetStateCallback([this](uint32_t inBits) { HandleHIDState(inBits); });
}

void FlexlidEventListenerImpl::HandleHIDState(uint32_t inBits) {
  OX_LOG_DETAILS(kLogArea_Utilities, "HallEffectSensorListener state = %s", DescribeBits(inBits).c_str());
  const FlexlidState state = IsClosed(inBits) ? kFlexlidState_Closed : kFlexlidState_Open;
  // Different bits can mean the same state: going from 0 to 1 stays open and stops here, while 1
  // to 3 becomes closed and is passed on.
  if (state == mCurrentState) return;
  mCurrentState = state;
  for (FlexlidStateListener* listener : mListeners) listener->FlexlidStateChanged(state);
}

void FlexlidEventListenerImpl::AddListener(FlexlidStateListener* inListener) {
  OX_PRECONDITION(kLogArea_Utilities, inListener != nullptr);
  // Telling the state and joining the list are one queue step, so the listener cannot miss a
  // change in between. It has been called by the time this returns.
  dispatch::sync(mQueue, ExceptionBarrierBlock([this, inListener] {
                   inListener->FlexlidStateChanged(mCurrentState);
                   mListeners.push_back(inListener);
                 }));
}

void FlexlidEventListenerImpl::RemoveListener(FlexlidStateListener* inListener) {
  OX_PRECONDITION(kLogArea_Utilities, inListener != nullptr);
  // Waiting for the queue means that no notification to this listener is still running on it when
  // the call returns. A listener that was never added changes nothing.
  dispatch::sync(mQueue, ExceptionBarrierBlock([this, inListener] {
                   mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), inListener), mListeners.end());
                 }));
}

}  // namespace ox
