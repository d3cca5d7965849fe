// System-wide named notifications with a 64-bit state per name, kept in this process.
// Any thread may call every function; one registry mutex guards names, tokens and states.
// Handlers run on the queue given at registration, never under that mutex. Not for IO threads.
#pragma once

#include "dispatch/Queue.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace notify {

using Status = uint32_t;
constexpr Status kStatusOK = 0;
constexpr Status kStatusInvalidName = 1;     // null or empty name
constexpr Status kStatusInvalidToken = 2;    // never issued, or cancelled
constexpr Status kStatusInvalidRequest = 3;  // missing out-parameter, queue or handler

using Handler = std::function<void(int token)>;

// Tokens are positive and never reused. On failure *token is left as it was.
Status register_check(const char* name, int* token);
Status register_dispatch(const char* name, int* token, const dispatch::QueueRef& queue,
                         Handler handler);

// *changed is 1 on the first check of a token and whenever its name was posted since the
// token's previous check, else 0.
Status check(int token, int* changed);

// The state belongs to the name: every token of the name reads what any of them set.
// A name nobody has set reads 0.
Status get_state(int token, uint64_t* state);
Status set_state(int token, uint64_t state);

// Queues the handler of every dispatch registration of the name on its queue. A handler
// whose token is cancelled before it runs is skipped.
Status post(const char* name);

Status cancel(int token);
bool is_valid_token(int token);

// For tests: while set, dispatch registrations of the name are refused (kStatusInvalidRequest);
// checks, states and posts of it go on as usual.
void set_dispatch_refused(const std::string& name, bool refused);

struct PostRecord {
  std::string name;
  uint64_t state;  // the name's state when it was posted
};

// Records every post made while it lives (for tests). Any thread.
class PostRecorder {
 public:
  PostRecorder();
  ~PostRecorder();
  PostRecorder(const PostRecorder&) = delete;
  PostRecorder& operator=(const PostRecorder&) = delete;

  std::vector<PostRecord> Posts() const;
  std::vector<PostRecord> PostsOf(const std::string& name) const;
  void Clear();

  void Record(PostRecord record);  // called by post()

 private:
  mutable std::mutex mutex_;
  std::vector<PostRecord> posts_;
};

}  // namespace notify
