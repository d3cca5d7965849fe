// Posts a system-wide notification for a scenario step. Main thread only; no state of its own.
#pragma once

#include <cstdint>
#include <string>

namespace orvexhost {

// Sets the name's state first when hasState. False with a message when the notification system
// refuses the name.
bool PostNotification(const std::string& name, bool hasState, uint64_t state, std::string* error);

}  // namespace orvexhost
