// The host interface table: the 33 C entry points through which the host calls the plug-in, and
// the lookups they share. Each entry checks its arguments, finds its object by ID, takes the
// locks of its group and turns every exception into a status; nothing thrown crosses the table.
// Threads: any host request thread, several at once; the device IO slots also from IO threads
// (they take no lock beyond the registry lookup). The table itself never changes.
// Lock order (as in HP_Object.h): the object's state mutex, then the destroyer lock for the
// read-type entries; the write-type entries take the state mutex only.
#pragma once

#include "corvail/CorvailPlugIn.h"
#include "hal/HP_Object.h"

namespace ox {

// The one table of the process, filled at load time.
CorvailHardwarePlugInInterface& HP_HardwarePlugInInterface();

// The object under the ID when it is a device ('adev' or 'aagg'), held by ioHold; else null.
HP_Object* FindDevice(CorvailObjectID inObjectID, HP_ObjectCallHold& ioHold);

}  // namespace ox
