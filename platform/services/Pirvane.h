// The network time-synchronisation framework, in process: its clock manager and gPTP services
// become available (told on the framework's own queue), the gPTP system-domain clock, clocks made
// for it, and the audio clock device UID of each clock. Once a clock exists the in-process host
// publishes a clock device with that UID ('cuid'), announced by the system object's 'clk#'.
// The framework starts as the product profile's "services"/"networkTime" says (read on first
// use); without that section it has no clock manager:
//   {"clockManager": true, "gptpServices": true, "gptpManager": true, "systemDomainClock": 1,
//    "clocks": true, "clockDeviceUIDs": true, "clockDeviceDelayMs": 0}
// each false (or a clock of 0, a delay of -1) makes that step fail: nothing becomes available,
// AddgPTPServices refuses, no system-domain clock, no clock made, no UID, no clock device.
// Any thread; one mutex guards the framework's state, never held while a callback runs.
#pragma once

#include <cstdint>
#include <string>

#include "fennick/QBBase.h"

extern "C" {
typedef struct PirvaneOpaqueClock* PirvaneClockRef;
typedef uint64_t PirvaneClockIdentifier;
enum : PirvaneClockIdentifier { kPirvaneNullClockIdentifier = 0 };
typedef void (*PirvaneAvailableCallback)(void* inContext);

// The callback runs once, with its context, on the framework's queue when the manager is there.
void PirvaneClockManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext);
void PirvanegPTPManagerNotifyWhenAvailable(PirvaneAvailableCallback inCallback, void* inContext);
bool PirvaneAddgPTPServices(void);
PirvaneClockIdentifier PirvaneSystemDomainClockIdentifier(void);
// The framework's own name for it. Null when no clock can be made.
PirvaneClockRef PirvaneClockCreateWithClockIdentifer(PirvaneClockIdentifier inIdentifier);
void PirvaneClockDispose(PirvaneClockRef inClock);
// A new string the caller releases, or null.
QBStringRef PirvaneClockCreateAudioClockDeviceUID(PirvaneClockRef inClock);
}

namespace services {

// Replaces the framework's settings from an object of the profile's form (members absent keep
// theirs); false with a message for a malformed one, which changes nothing.
bool NetworkTimeApply(const std::string& inJson, std::string* outError);
// The settings of the profile file's section, read now rather than on first use; false with the
// message (naming the file, the key and its line) for a malformed one, which changes nothing.
bool LoadNetworkTime(const std::string& inProfilePath, std::string* outError);
// The settings a new process starts with: the profile's, read again on next use. Clocks and
// waiting requests stay.
void NetworkTimeReset();
// The clocks made and not yet disposed of, and all made so far.
uint32_t NetworkTimeLiveClockCount();
uint32_t NetworkTimeCreatedClockCount();

}  // namespace services
