// A request an IO delegate's hooks make, realtime-safe: the hook only posts a message it owns
// through the process's realtime messenger (an IO thread may stop an aggregate from inside its
// cycle); the work then runs on the messenger's service queue, where it posts to the delegate's
// own queue. At most one request is in flight: a post while one is pending is covered by it, so
// the work must read the latest wanted state rather than count posts.
#pragma once

#include <functional>
#include <memory>

namespace ox {

class IODelegateRequest {
 public:
  explicit IODelegateRequest(std::function<void()> inWork);
  ~IODelegateRequest();
  IODelegateRequest(const IODelegateRequest&) = delete;
  IODelegateRequest& operator=(const IODelegateRequest&) = delete;

  // Realtime. Without a messenger (a process that never made one) the work runs at once.
  void Post() noexcept;

 private:
  class Message;
  std::shared_ptr<Message> mMessage;
};

}  // namespace ox
