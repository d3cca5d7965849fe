#include "notify/Notify.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace notify {
namespace {

struct NameEntry {
  uint64_t state = 0;
  uint64_t posts = 0;
};

struct Registration {
  std::string name;
  uint64_t postsSeen = 0;
  bool checked = false;
  dispatch::QueueRef queue;  // null for register_check
  std::shared_ptr<const Handler> handler;
};

class Registry {
 public:
  Status Register(const char* name, int* token, dispatch::QueueRef queue, Handler handler) {
    if (name == nullptr || *name == '\0') return kStatusInvalidName;
    if (token == nullptr) return kStatusInvalidRequest;
    std::lock_guard<std::mutex> lock(mutex_);
    NameEntry& entry = names_[name];
    const int id = nextToken_++;
    Registration& r = tokens_[id];
    r.name = name;
    r.postsSeen = entry.posts;
    r.queue = std::move(queue);
    if (handler) r.handler = std::make_shared<const Handler>(std::move(handler));
    *token = id;
    return kStatusOK;
  }

  Status Check(int token, int* changed) {
    if (changed == nullptr) return kStatusInvalidRequest;
    std::lock_guard<std::mutex> lock(mutex_);
    Registration* r = Find(token);
    if (r == nullptr) return kStatusInvalidToken;
    const uint64_t posts = names_[r->name].posts;
    *changed = (!r->checked || posts != r->postsSeen) ? 1 : 0;
    r->checked = true;
    r->postsSeen = posts;
    return kStatusOK;
  }

  Status GetState(int token, uint64_t* state) {
    if (state == nullptr) return kStatusInvalidRequest;
    std::lock_guard<std::mutex> lock(mutex_);
    Registration* r = Find(token);
    if (r == nullptr) return kStatusInvalidToken;
    *state = names_[r->name].state;
    return kStatusOK;
  }

  Status SetState(int token, uint64_t state) {
    std::lock_guard<std::mutex> lock(mutex_);
    Registration* r = Find(token);
    if (r == nullptr) return kStatusInvalidToken;
    names_[r->name].state = state;
    return kStatusOK;
  }

  Status Post(const char* name) {
    if (name == nullptr || *name == '\0') return kStatusInvalidName;
    struct Delivery {
      int token;
      dispatch::QueueRef queue;
      std::shared_ptr<const Handler> handler;
    };
    std::vector<Delivery> deliveries;
    uint64_t state = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      NameEntry& entry = names_[name];
      ++entry.posts;
      state = entry.state;
      for (const auto& [id, r] : tokens_) {
        if (r.queue && r.name == name) deliveries.push_back(Delivery{id, r.queue, r.handler});
      }
      // Recorded under the lock so that a recorder being removed is never written to.
      for (PostRecorder* recorder : recorders_) recorder->Record(PostRecord{name, state});
    }
    for (const Delivery& d : deliveries) {
      const int token = d.token;
      auto handler = d.handler;
      dispatch::async(d.queue, [this, token, handler] {
        if (IsValid(token)) (*handler)(token);
      });
    }
    return kStatusOK;
  }

  Status Cancel(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_.erase(token) == 1 ? kStatusOK : kStatusInvalidToken;
  }

  bool IsValid(int token) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Find(token) != nullptr;
  }

  void AddRecorder(PostRecorder* recorder) {
    std::lock_guard<std::mutex> lock(mutex_);
    recorders_.push_back(recorder);
  }

  void RemoveRecorder(PostRecorder* recorder) {
    std::lock_guard<std::mutex> lock(mutex_);
    recorders_.erase(std::remove(recorders_.begin(), recorders_.end(), recorder), recorders_.end());
  }

 private:
  Registration* Find(int token) {
    auto it = tokens_.find(token);
    return it == tokens_.end() ? nullptr : &it->second;
  }

  std::mutex mutex_;
  std::unordered_map<std::string, NameEntry> names_;
  std::map<int, Registration> tokens_;  // ordered: handlers are queued in registration order
  std::vector<PostRecorder*> recorders_;
  int nextToken_ = 1;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: queued handlers refer to it
  return *registry;
}

}  // namespace

Status register_check(const char* name, int* token) {
  return TheRegistry().Register(name, token, nullptr, nullptr);
}

namespace {
std::mutex gRefusedMutex;
std::set<std::string> gRefusedNames;
}  // namespace

void set_dispatch_refused(const std::string& name, bool refused) {
  std::lock_guard<std::mutex> lock(gRefusedMutex);
  if (refused) {
    gRefusedNames.insert(name);
  } else {
    gRefusedNames.erase(name);
  }
}

Status register_dispatch(const char* name, int* token, const dispatch::QueueRef& queue,
                         Handler handler) {
  if (!queue || !handler) return kStatusInvalidRequest;
  if (name != nullptr) {
    std::lock_guard<std::mutex> lock(gRefusedMutex);
    if (gRefusedNames.count(name) != 0) return kStatusInvalidRequest;
  }
  return TheRegistry().Register(name, token, queue, std::move(handler));
}

Status check(int token, int* changed) { return TheRegistry().Check(token, changed); }
Status get_state(int token, uint64_t* state) { return TheRegistry().GetState(token, state); }
Status set_state(int token, uint64_t state) { return TheRegistry().SetState(token, state); }
Status post(const char* name) { return TheRegistry().Post(name); }
Status cancel(int token) { return TheRegistry().Cancel(token); }
bool is_valid_token(int token) { return TheRegistry().IsValid(token); }

PostRecorder::PostRecorder() { TheRegistry().AddRecorder(this); }
PostRecorder::~PostRecorder() { TheRegistry().RemoveRecorder(this); }

std::vector<PostRecord> PostRecorder::Posts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return posts_;
}

std::vector<PostRecord> PostRecorder::PostsOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<PostRecord> matching;
  for (const PostRecord& p : posts_) {
    if (p.name == name) matching.push_back(p);
  }
  return matching;
}

void PostRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  posts_.clear();
}

void PostRecorder::Record(PostRecord record) {
  std::lock_guard<std::mutex> lock(mutex_);
  posts_.push_back(std::move(record));
}

}  // namespace notify
