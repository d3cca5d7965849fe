// The device-orientation services: clients register by name for the device's or the user
// interface's orientation and are called with each new value on a thread of the service's own.
// Any thread; one mutex guards the registrations and is never held while a handler runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fennick/QBBase.h"

using VLOrientationHandler = std::function<void(int32_t inOrientation)>;

// 0 on success; a name already registered for the kind answers -1 and keeps the first handler.
int32_t VLRegisterDeviceOrientation(QBStringRef inClient, VLOrientationHandler inHandler);
int32_t VLUnregisterDeviceOrientation(QBStringRef inClient);  // -1 for a name not registered
int32_t VLGetDeviceOrientation(int32_t* outOrientation);
int32_t VLRegisterUIOrientation(QBStringRef inClient, VLOrientationHandler inHandler);
int32_t VLUnregisterUIOrientation(QBStringRef inClient);
int32_t VLGetUIOrientation(int32_t* outOrientation);

namespace services {

// The device side (tests, the host program): a new orientation, handed to every client of the
// kind on a thread of its own; returns once they were called.
void PushDeviceOrientation(int32_t inOrientation);
void PushUIOrientation(int32_t inOrientation);
// Later register and unregister calls answer this status (0 ends it) and change nothing.
void ForceOrientationStatus(int32_t inStatus);
size_t OrientationClientCount(bool inUserInterface);

}  // namespace services
