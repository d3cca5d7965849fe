// The process-wide control instances that stand in where a device or port has no control of its
// own. Made on first use, never changed or destroyed; callable from any thread but IO threads.
#pragma once

#include <memory>

#include "hal/MuteControl.h"
#include "volume/NullControl.h"

namespace ox {

MuteControl& GetSharedMuteControl();
// Full scale, 0 dB, no volume control support, unmuted.
NullControl& GetSharedNullControl();
// The same content behind a shared reference: physical devices hand out weak references to it
// when a port type has no volume control.
const std::shared_ptr<NullControl>& GetSharedNullVolumeControl();

}  // namespace ox
