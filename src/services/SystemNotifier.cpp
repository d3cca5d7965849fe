/*
 * Holds one notification name registered from construction to destruction and posts through it. If
 * registration fails, the object stays usable but both posting calls answer false without reaching
 * the registry.
 */
#include "services/SystemNotifier.h"

#include "notify/Notify.h"
#include "utilities/Log.h"

namespace ox {

SystemNotifier::SystemNotifier(const std::string& inName) : mName(inName) {
  mRegistered = notify::register_check(mName.c_str(), &mToken) == notify::kStatusOK;
  if (!mRegistered) {
    OX_LOG_ERROR(kLogArea_Utilities,
                 "Could not get a token for the notification status.  There will be no notifications for %s",
                 mName.c_str());
    return;
  }
  // A reader that asks before the first change reads 0.
  PostWithState(0);
}

SystemNotifier::~SystemNotifier() {
  if (mRegistered) notify::cancel(mToken);
}

bool SystemNotifier::PostWithState(uint64_t inState) {
  if (!mRegistered) return false;
  // The state is set before the post, so a listener woken by the post reads the new value.
  if (notify::set_state(mToken, inState) != notify::kStatusOK) return false;
  return notify::post(mName.c_str()) == notify::kStatusOK;
}

bool SystemNotifier::Post() {
  if (!mRegistered) return false;
  return notify::post(mName.c_str()) == notify::kStatusOK;
}

}  // namespace ox
