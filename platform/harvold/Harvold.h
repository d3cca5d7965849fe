#pragma once
// Driver-framework stand-in: device tree, HID event system and power sources, loaded from the
// product profile ("deviceTree", "hid", "powerSource") on first use. Any non-IO thread may call.
// Each area has its own mutex; notices run on harvold's delivery thread or a client's queue.

#include "tellix/Profile.h"

#include <functional>
#include <string>

namespace harvold {

using tellix::Bytes;
using tellix::ProfileError;

// Replaces device tree, HID services and power source with the profile's. Throws ProfileError
// naming the file (and the JSON position); the current state then stays as it was.
void LoadProfile(const std::string& path);
// Error of the last automatic (first-use) load; empty when it succeeded or did not run.
std::string LastProfileError();
// Forgets everything; the next use loads the profile again. Open handles answer nothing.
void Reset();

// Blocks until work queued on harvold's own delivery thread so far has run (tests). Returns at
// once when called from that thread.
void WaitForDeliveries();

namespace detail {
void EnsureLoaded();
void Post(std::function<void()> work);
}  // namespace detail

}  // namespace harvold
