#include "dsp/IODelegateRequest.h"

#include <atomic>
#include <utility>

#include "dispatch/Queue.h"
#include "utilities/AsyncExecution.h"
#include "utilities/RealtimeMessenger.h"
#include "utilities/StandardUtilities.h"

namespace ox {

class IODelegateRequest::Message final : public RealtimeMessenger::Message {
 public:
  explicit Message(std::function<void()> inWork) : mWork(std::move(inWork)) {}

  bool Claim() noexcept { return !mPending.exchange(true, std::memory_order_acq_rel); }
  std::shared_ptr<Message> mSelf;  // set by the poster, taken by Perform: alive while enqueued

  void Perform() override {
    std::shared_ptr<Message> self = std::move(mSelf);
    // Cleared first: a post during the work asks again.
    mPending.store(false, std::memory_order_release);
    if (!mDetached.load(std::memory_order_acquire)) ExceptionBarrier([this] { mWork(); }, __FILE__, __LINE__);
    // The owner is gone: end the message after the drain has let go of it.
    if (self.use_count() == 1) dispatch::async(dispatch::get_global_queue(), [keep = std::move(self)] {});
  }
  void RunNow() { ExceptionBarrier([this] { mWork(); }, __FILE__, __LINE__); }
  void Detach() noexcept { mDetached.store(true, std::memory_order_release); }

 private:
  std::function<void()> mWork;
  std::atomic<bool> mPending{false};
  std::atomic<bool> mDetached{false};
};

IODelegateRequest::IODelegateRequest(std::function<void()> inWork)
    : mMessage(std::make_shared<Message>(std::move(inWork))) {}

IODelegateRequest::~IODelegateRequest() { mMessage->Detach(); }

void IODelegateRequest::Post() noexcept {
  RealtimeMessenger* messenger = GetRealtimeMessenger();
  if (messenger == nullptr) {
    mMessage->RunNow();
    return;
  }
  if (!mMessage->Claim()) return;
  mMessage->mSelf = mMessage;
  messenger->Post(mMessage.get());
}

}  // namespace ox
