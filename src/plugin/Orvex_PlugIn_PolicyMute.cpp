// The plug-in's policy-mute setting on its virtual devices. On the route-changing thread under
// the Global Routing Mutex; never on an IO thread.
#include "plugin/Orvex_PlugIn.h"

namespace ox {

// Least form: no virtual device applies a policy mute of its own yet, so there is nothing to
// hand the setting to; it stays in mPolicyMute.
void Orvex_PlugIn::ApplyPolicyMute(bool /*inPolicyMute*/) {}

}  // namespace ox
