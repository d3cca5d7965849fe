/*
 * Posts one named notification in a single pass in which the first refused call ends it with a
 * message, so a state that is refused means nothing is posted.
 */
#include "HostNotify.h"

#include "notify/Notify.h"

namespace orvexhost {

bool PostNotification(const std::string& name, bool hasState, uint64_t state, std::string* error) {
  if (name.empty()) {
    *error = "a notification needs a name";
    return false;
  }
  if (hasState) {
    int token = 0;
    notify::Status status = notify::register_check(name.c_str(), &token);
    if (status == notify::kStatusOK) {
      status = notify::set_state(token, state);
      // Cancelled whether or not the state was taken; status still holds set_state's answer.
      notify::cancel(token);
    }
    if (status != notify::kStatusOK) {
      *error = "state refused (status " + std::to_string(status) + ")";
      return false;
    }
  }
  const notify::Status status = notify::post(name.c_str());
  if (status != notify::kStatusOK) {
    *error = "post refused (status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

}  // namespace orvexhost
