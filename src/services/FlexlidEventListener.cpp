#include "services/FlexlidEventListener.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include "harvold/HID.h"
#include "utilities/StandardUtilities.h"

namespace ox {

const char* FlexlidStateName(uint32_t inState) {
  if (inState == 0) return "Open";
  if (inState == 1) return "Closed";
  OX_THROW(kLogArea_Utilities, std::logic_error, "Unknown");
}

namespace {
constexpr uint32_t kCoverServiceUsagePage = 11;
constexpr uint32_t kCoverServiceUsage = 1;
constexpr uint32_t kVendorUsagePage = 0xFF09;
}  // namespace

struct FlexlidEventListenerImpl::Core {
  explicit Core(dispatch::QueueRef inQueue) : mMutex("FlexlidEventListener mutex"), mQueue(std::move(inQueue)) {}

  // Queue only.
  void RefreshServices() { mServices = mClient->CopyServices(); }

  // Queue only: ORs the key state of each polled usage over the matched services.
  void EvaluateState() {
    uint32_t state = 0;
    for (const harvold::HIDService& service : mServices) {
      for (const harvold::HIDUsage& usage : mPolledUsages) {
        const std::optional<harvold::HIDKeyboardEvent> event = service.CopyEvent(usage);
        if (event && event->down) state = 1;
      }
    }
    mCurrentState.store(state, std::memory_order_release);
    FlexlidEventHandler* handler = nullptr;
    {
      VLMutex::Locker locker(mMutex);
      handler = mHandler;
    }
    if (handler != nullptr) handler->HandleFlexlidStateChange(state);
  }

  VLMutex mMutex;
  FlexlidEventHandler* mHandler = nullptr;  // guarded by mMutex
  dispatch::QueueRef mQueue;
  std::unique_ptr<harvold::HIDEventSystemClient> mClient;
  std::vector<harvold::HIDService> mServices;
  std::vector<harvold::HIDUsage> mPolledUsages;
  std::atomic<uint32_t> mCurrentState{0};
};

FlexlidEventListenerImpl::FlexlidEventListenerImpl(dispatch::QueueRef inNotificationQueue)
    : mCore(std::make_shared<Core>(std::move(inNotificationQueue))) {
  mCore->mClient = std::make_unique<harvold::HIDEventSystemClient>();
  OX_PRECONDITION(kLogArea_Utilities, mCore->mClient != nullptr);
  harvold::HIDEventSystemClient& client = *mCore->mClient;
  client.SetMatching(kCoverServiceUsagePage, kCoverServiceUsage);
  mCore->RefreshServices();
  mCore->mPolledUsages = {{kVendorUsagePage, 1}, {kVendorUsagePage, 2}};

  // The client's callbacks reach the core weakly: they must not keep it alive after the listener.
  const std::weak_ptr<Core> weakCore = mCore;
  client.RegisterDeviceMatchingCallback([weakCore](const harvold::HIDService& service) {
    const std::shared_ptr<Core> core = weakCore.lock();
    if (core == nullptr) return;
    core->mClient->RegisterRemovalCallback(service.RegistryID(), [weakCore](const harvold::HIDService&) {
      if (const std::shared_ptr<Core> removedCore = weakCore.lock()) {
        removedCore->RefreshServices();
        removedCore->EvaluateState();
      }
    });
    core->RefreshServices();
    core->EvaluateState();
  });
  const dispatch::QueueRef queue = mCore->mQueue;
  client.SetDispatchQueue([queue](std::function<void()> work) { dispatch::async(queue, std::move(work)); });
  client.SetCancelHandler([weakCore] {
    if (const std::shared_ptr<Core> core = weakCore.lock()) core->mServices.clear();
  });
  client.RegisterEventCallback([weakCore](const harvold::HIDKeyboardEvent& event, const harvold::HIDService&) {
    if (event.usage.page != kVendorUsagePage) return;
    if (const std::shared_ptr<Core> core = weakCore.lock()) core->EvaluateState();
  });
  client.Activate();

  // The first evaluation owns what it uses.
  mCore->mCurrentState.store(0, std::memory_order_release);
  dispatch::async(mCore->mQueue, [core = mCore] { core->EvaluateState(); });
}

FlexlidEventListenerImpl::~FlexlidEventListenerImpl() {
  mCore->mClient->UnregisterEventCallback();
  mCore->mClient->UnregisterDeviceMatchingCallback();
  mCore->mClient->Cancel();
  {
    VLMutex::Locker locker(mCore->mMutex);
    mCore->mHandler = nullptr;
  }
  // The last step: everything queued before it has run, and no handler is called after it.
  dispatch::sync(mCore->mQueue, [core = mCore] { core->mServices.clear(); });
}

void FlexlidEventListenerImpl::SetEventHandler(FlexlidEventHandler* inHandler) {
  VLMutex::Locker locker(mCore->mMutex);
  mCore->mHandler = inHandler;
}

uint32_t FlexlidEventListenerImpl::GetCurrentState() const {
  return mCore->mCurrentState.load(std::memory_order_acquire);
}

}  // namespace ox
