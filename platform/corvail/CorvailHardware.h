// The calls a client (the plug-in among them) makes on host objects: properties, listeners, IO.
// Any thread may call them. None holds a host lock while it calls into a plug-in or a listener,
// so a plug-in may call back into the host from inside. The IO calls on a plug-in's own device go
// through that plug-in's interface table on the calling thread.
// Every call needs a live host (corvail::Host, CorvailHost.h); without one each returns '!obj'
// ('!dev' for the device calls) or false.
#pragma once

#include "corvail/CorvailTypes.h"

extern "C" {

// Properties. Framework-object values (names, UIDs, dictionaries) come back retained: the caller
// releases them. Data sizes are in bytes; ioDataSize is the room on entry, the bytes written after.
bool CorvailObjectHasProperty(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress);
CorvailStatus CorvailObjectIsPropertySettable(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                              bool* outIsSettable);
CorvailStatus CorvailObjectGetPropertyDataSize(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                               uint32_t inQualifierDataSize, const void* inQualifierData,
                                               uint32_t* outDataSize);
CorvailStatus CorvailObjectGetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                           uint32_t inQualifierDataSize, const void* inQualifierData,
                                           uint32_t* ioDataSize, void* outData);
// A write that real hardware applies later (nominal rate, data source, buffer size) returns 0 at
// once; the new value shows, and is announced, once the driver has applied it on its own thread.
CorvailStatus CorvailObjectSetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                           uint32_t inQualifierDataSize, const void* inQualifierData,
                                           uint32_t inDataSize, const void* inData);
void CorvailObjectShow(CorvailObjectID inObjectID);

// Listeners are called on the host's listener thread, never on the caller's. Registering on a
// property the object lacks succeeds. Removal does not return while a callback of the removed
// listener still runs (unless it is called from inside that very callback).
// The address may hold wildcards: '****' for selector and scope, 0xFFFFFFFF for the element.
CorvailStatus CorvailObjectAddPropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                               CorvailObjectPropertyListenerProc inListener, void* inClientData);
CorvailStatus CorvailObjectRemovePropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress* inAddress,
                                                  CorvailObjectPropertyListenerProc inListener, void* inClientData);

// IO on a device (class 'adev' or 'aagg').
CorvailStatus CorvailDeviceCreateIOProcID(CorvailObjectID inDevice, CorvailDeviceIOProc inProc, void* inClientData,
                                          CorvailDeviceIOProcID* outIOProcID);
CorvailStatus CorvailDeviceDestroyIOProcID(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID);
// A null ID starts (stops) the device itself without calling any IO procedure.
CorvailStatus CorvailDeviceStart(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID);
CorvailStatus CorvailDeviceStartAtTime(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID,
                                       CorvailTimeStamp* ioRequestedStartTime, uint32_t inFlags);
CorvailStatus CorvailDeviceStop(CorvailObjectID inDevice, CorvailDeviceIOProcID inIOProcID);
// 'stop' when the device is not running.
CorvailStatus CorvailDeviceGetCurrentTime(CorvailObjectID inDevice, CorvailTimeStamp* outTime);
// outTime->mFlags on entry says which representations are wanted; the answer has both the sample
// time and the host time valid.
CorvailStatus CorvailDeviceTranslateTime(CorvailObjectID inDevice, const CorvailTimeStamp* inTime,
                                         CorvailTimeStamp* outTime);
CorvailStatus CorvailDeviceGetNearestStartTime(CorvailObjectID inDevice, CorvailTimeStamp* ioRequestedStartTime,
                                               uint32_t inFlags);

// The host clock (nanoseconds, time base 1/1) and a pause of the calling thread measured on it.
// While the host's clock mode is stepped the clock is simulated: it starts at
// kSimulatedHostTimeOrigin and only pauses move it, each by its length and without waiting.
// Without a host, or in the other modes, the real monotonic clock and a real sleep. Any thread
// except IO threads (a real pause blocks).
uint64_t CorvailGetCurrentHostTime(void);
void CorvailPauseForHostTime(uint64_t inNanoseconds);

// In-process clients that hand a plug-in a volume notification callback by value (the 16-byte
// external volume handler records) register it first and hand over the handle the host issues:
// a plug-in calls only what a handle resolves to, never a word it was given. Handles are never
// 0 and never reused; a null callback gets no handle. Any thread; no callback runs here.
typedef void (*CorvailVolumeNotificationProc)(uint32_t inReserved, void* inContext, float inVolume);
uint64_t CorvailRegisterVolumeNotificationProc(CorvailVolumeNotificationProc inProc);
void CorvailUnregisterVolumeNotificationProc(uint64_t inHandle);
// Null for 0, an unknown or an unregistered handle.
CorvailVolumeNotificationProc CorvailResolveVolumeNotificationProc(uint64_t inHandle);

// Callbacks that in-process clients hand a plug-in by handle: the plug-in invokes a handle with
// an argument and a value, never a word it was given. Handles are never 0 and never reused; a
// null callback gets no handle. Invoke runs the callback on the calling thread with no host lock
// held: 'nope' for 0, an unknown or an unregistered handle. Unregister does not return while a
// call of the callback runs on another thread.
typedef void (*CorvailClientCallbackProc)(uint64_t inArgument, uint32_t inValue, void* inRefCon);
uint64_t CorvailClientCallbackRegister(CorvailClientCallbackProc inProc, void* inRefCon);
void CorvailClientCallbackUnregister(uint64_t inHandle);
bool CorvailClientCallbackIsValid(uint64_t inHandle);
CorvailStatus CorvailClientCallbackInvoke(uint64_t inHandle, uint64_t inArgument, uint32_t inValue);

// The serializers of internal route updates. A plug-in is given only a serializer's handle and
// submits only tokens of its own; the serializer later asks the plug-in to run the command filed
// under a token. Handles are never 0 and never reused. Any thread; Submit calls the serializer's
// procedure on the calling thread, with no host lock held.
typedef void (*CorvailSerializerProc)(uint64_t inToken, void* inRefCon);
uint64_t CorvailSerializerCreate(CorvailSerializerProc inProc, void* inRefCon);
void CorvailSerializerDispose(uint64_t inHandle);
bool CorvailSerializerIsValid(uint64_t inHandle);
// 'nope' for 0, an unknown or a disposed handle, and for token 0.
CorvailStatus CorvailSerializerSubmit(uint64_t inHandle, uint64_t inToken);

}  // extern "C"

// The block form takes C++ values (a shared block, an optional queue), so it has C++ linkage.
CorvailStatus CorvailDeviceCreateIOProcIDWithBlock(CorvailDeviceIOProcID* outIOProcID, CorvailObjectID inDevice,
                                                   CorvailDispatchQueue inDispatchQueue, CorvailDeviceIOBlock inIOBlock);
