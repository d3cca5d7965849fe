// Creation and lookup of the process's realtime messenger, and the deferred deletion of
// messages. CreateRealtimeMessenger runs once on the singleton factory's thread; the lookup is
// realtime-safe (one acquire load); DeleteMessageLater posts to the queue the creator handed in
// (the notification manager's), so it is for the service queue's performs, never for IO threads.
#pragma once

#include "dispatch/Queue.h"
#include "utilities/RealtimeMessenger.h"

namespace ox {

// Where the messenger's work ends up: the queue of a service above this layer, looked up on each
// use (the notification manager's, which may be made again after a teardown). May throw when the
// service does not exist.
using MessengerTargetQueueLookup = const dispatch::QueueRef& (*)();

// Builds the messenger over a new wake-up port, its service queue targeting the looked-up queue,
// publishes it, then makes sure the shared executor exists. Throws std::logic_error
// "sRealtimeMessenger is not NULL!" on a second call, and the lookup's error when it throws.
void CreateRealtimeMessenger(MessengerTargetQueueLookup inTargetQueue);

// The process's messenger; null before CreateRealtimeMessenger.
RealtimeMessenger* GetRealtimeMessenger() noexcept;

// For a Perform that ends its message's life: the message is destroyed later on the looked-up
// queue, after the drain has let go of it.
void DeleteMessageLater(RealtimeMessenger::Message* message);

}  // namespace ox
