// Preference values that configure the process (the log areas' trace keys), applied when
// registered and again on every hang-up signal.
// Any thread registers; the hang-up handler runs on the global queue. One mutex guards the
// domain set and the subscriptions, held across each registration and the whole of a reload.
#pragma once

#include <functional>

#include "fennick/QBBase.h"

namespace ox {

class PreferenceSubscriptions {
 public:
  // Takes the value (borrowed) and answers whether it used it.
  using ApplyFunction = std::function<bool(QBTypeRef value)>;

  // Registers (key, domain) once and applies its current value; a second registration of an
  // equal pair is dropped, its apply function unused.
  static void Add(QBStringRef key, QBStringRef domain, ApplyFunction apply);
  // Synchronises every subscribed domain, then applies every subscription in registration order.
  static void ReloadAll();
};

}  // namespace ox
