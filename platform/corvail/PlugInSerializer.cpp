/*
 * Takes tokens in on whichever thread Receive is called and writes them to the plug-in object from
 * one worker thread, taking from the front of a queue so that arrival order holds. One mutex
 * guards the queue and both flags, and one condition variable serves the worker waiting for tokens
 * as well as callers waiting for idleness. The worker lets go of the mutex around the write, so
 * tokens can still arrive while the plug-in is being called. Teardown has a fixed order: dispose
 * of the handle, raise the stop flag, then join.
 */
#include "corvail/PlugInSerializer.h"

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dispatch/Thread.h"
#include "fennick/QBBase.h"
#include "log/Log.h"

namespace corvail {

namespace {

// The 32-byte request of an 'iupd' write: the token as the request value, and the slot where
// the plug-in leaves its retained reply.
struct UpdateRequest {
  uint64_t requestValue;
  uint32_t requestSize;
  uint32_t reserved0;
  QBTypeRef* reply;
  uint32_t replySize;
  uint32_t reserved1;
};
static_assert(sizeof(UpdateRequest) == 32, "the plug-in reads 32 bytes");

logging::Handle* SerializerLog() {
  static logging::Handle* const handle = logging::Create("corvail", "serializer");
  return handle;
}

}  // namespace

// The thread member is declared after the mutex, the condition, the queue and the flags, so these
// exist before Run touches them.
PlugInSerializer::PlugInSerializer(CorvailObjectID plugInObject)
    : plugInObject_(plugInObject), thread_([this] { Run(); }) {
  handle_ = CorvailSerializerCreate(&Receive, this);
}

PlugInSerializer::~PlugInSerializer() {
  // No new tokens, and none still being handed over, before the thread goes.
  CorvailSerializerDispose(handle_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tokens_.clear();
  }
  changed_.notify_all();
  thread_.join();
}

void PlugInSerializer::Receive(uint64_t token, void* refCon) {
  auto* const self = static_cast<PlugInSerializer*>(refCon);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->stopping_) return;
    self->tokens_.push_back(token);
  }
  self->changed_.notify_all();
}

void PlugInSerializer::WaitForIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return stopping_ || (tokens_.empty() && !running_); });
}

void PlugInSerializer::Run() {
  // A route change runs through this thread: busy CPUs must not hold it back.
  dispatch::RaiseCurrentThreadForControlWork();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !tokens_.empty(); });
    if (stopping_) return;
    const uint64_t token = tokens_.front();
    tokens_.pop_front();
    // Set under the same lock as the pop, so WaitForIdle cannot find the queue empty and nothing
    // running while this token is still unwritten.
    running_ = true;
    lock.unlock();
    WriteUpdate(token);
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

void PlugInSerializer::WriteUpdate(uint64_t token) {
  QBTypeRef reply = nullptr;
  const UpdateRequest request{token, sizeof(token), 0, &reply, sizeof(reply), 0};
  const CorvailPropertyAddress address{FourCC("iupd"), FourCC("glob"), 0};
  const CorvailStatus status =
      CorvailObjectSetPropertyData(plugInObject_, &address, 0, nullptr, sizeof(request), &request);
  if (status != kCorvailHardwareNoError) {
    logging::EmitFormat(SerializerLog(), logging::Type::Error,
                        "serializer: the internal route update with token %llu failed with status '%s' (%d)",
                        static_cast<unsigned long long>(token), FourCCToString(static_cast<uint32_t>(status)).c_str(),
                        static_cast<int>(status));
  }
  // A reply left in the slot carries a reference that ends here, after a failed write too.
  if (reply != nullptr) QBRelease(reply);
}

}  // namespace corvail
