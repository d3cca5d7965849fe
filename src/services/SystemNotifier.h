// A registration of one system-wide notification name, kept for posting and state changes.
// Owned by one object at a time; the notification registry locks itself, so any non-IO thread
// may post through it.
#pragma once

#include <cstdint>
#include <string>

namespace ox {

class SystemNotifier {
 public:
  // Registers the name and posts it with state 0; a refused name is logged and stays silent.
  explicit SystemNotifier(const std::string& inName);
  // Cancels a successful registration.
  ~SystemNotifier();
  SystemNotifier(const SystemNotifier&) = delete;
  SystemNotifier& operator=(const SystemNotifier&) = delete;

  const std::string& GetName() const { return mName; }
  bool IsRegistered() const { return mRegistered; }
  // Sets the name's state, then posts the name; false when unregistered or refused.
  bool PostWithState(uint64_t inState);
  // Posts the name, its state left as it is; false when unregistered or refused.
  bool Post();

 private:
  std::string mName;
  int mToken = 0;
  bool mRegistered = false;
};

}  // namespace ox
