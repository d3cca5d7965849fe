// Creation and lookup of the process's realtime messenger, and the deferred deletion of
// messages. CreateRealtimeMessenger runs once on the singleton factory's thread; the lookup is
// realtime-safe (one acquire load); DeleteMessageLater posts to the notification manager's
// queue, so it is for the service queue's performs, never for IO threads.
#pragma once

#include "utilities/RealtimeMessenger.h"

namespace ox {

// Builds the messenger over a new wake-up port, its service queue targeting the notification
// manager's queue, publishes it, then makes sure the shared executor exists. Throws
// std::logic_error "sRealtimeMessenger is not NULL!" on a second call, and the notification
// manager's error when that manager does not exist.
void CreateRealtimeMessenger();

// The process's messenger; null before CreateRealtimeMessenger.
RealtimeMessenger* GetRealtimeMessenger() noexcept;

// For a Perform that ends its message's life: the message is destroyed later on the
// notification manager's queue, after the drain has let go of it.
void DeleteMessageLater(RealtimeMessenger::Message* message);

}  // namespace ox
