// The host's central state dump: subsystems register a named handler once; a dump calls every
// handler in registration order with the output stream. Any thread; one registry mutex, held
// while the handlers run, so a handler must not register another. Not for IO threads.
#pragma once

#include <cstdint>
#include <cstdio>

#include "corvail/CorvailTypes.h"

extern "C" {

typedef void (*CorvailStateDumpHandler)(FILE* inStream, void* inClientData);

// inFlags is kept with the entry for the dump's heading. '!dat' for a null name or handler.
CorvailStatus CorvailRegisterStateDumpSubsystem(uint32_t inFlags, const char* inName, CorvailStateDumpHandler inHandler,
                                                void* inClientData);
// Writes "== <name> ==" and the handler's output for each subsystem; returns how many ran.
uint32_t CorvailDumpStateSubsystems(FILE* inStream);
}
