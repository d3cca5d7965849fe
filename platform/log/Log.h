// Structured log handles per (subsystem, category) and their enablement.
// Any thread may call every function here; handle creation and configuration take the
// registry mutex, IsEnabled is one relaxed atomic load. Emit formats and locks: never call
// it from an IO thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

namespace logging {

enum class Type : unsigned char { Default, Info, Debug, Error, Fault };

// Opaque; lives for the rest of the process.
struct Handle;

// The same (subsystem, category) pair always answers the same handle. Null texts count as "".
Handle* Create(const char* subsystem, const char* category);
Handle* DefaultHandle();

const char* Subsystem(const Handle* handle);
const char* Category(const Handle* handle);
const char* TypeName(Type type);

// Info and Debug are enabled per handle; Default and Error unless a threshold above them is
// set; Fault unless the handle's level is "off". A null handle stands for the default handle.
bool IsEnabled(const Handle* handle, Type type);
// Handles alike to the configuration whose lines of a type it drops, for a reader of the log
// that must see them.
struct DroppedLines {
  // "s:c", "s" (its categories no entry names), "*" (subsystems no entry names), "default"; each
  // name as an entry's first line shows it (log/Printed.h: a:"b:c" for the subsystem a and the
  // category b:c)
  std::string handles;
  // The entry that drops them, quoted (log/Printed.h), and where it came from; empty: no entry logs
  // the type.
  std::string entry;
  std::string remedy;  // an entry that, added after the others, logs them
};
// Asked by name, without making a handle: names from outside input would otherwise each add one
// for good. subsystem "*" covers every subsystem and the default handle, and "default" with a
// null category the default handle alone; a null category, every category. A name longer than
// maxNameBytes is cut as FieldName cuts it.
std::vector<DroppedLines> Dropped(const char* subsystem, const char* category, Type type,
                                  std::size_t maxNameBytes = std::string::npos);

// Lines of a type that is not enabled for the handle are dropped.
void Emit(Handle* handle, Type type, const char* message);
void EmitFormat(Handle* handle, Type type, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void EmitFormatV(Handle* handle, Type type, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Enablement text: comma-, semicolon- or newline-separated entries "pattern=level", where
// pattern is "subsystem:category", "subsystem:*", "subsystem", "default" (the default handle)
// or "*", and level is "debug" (info and debug), "info", "default" (neither), "error" (errors
// and faults only), "fault" (faults only) or "off" (nothing). A level alone stands for
// "*=level". The most specific pattern wins; among equals the last entry. Trailing blanks of a
// category are ignored when matching. Unknown levels and empty patterns are skipped.
// Replaces the whole configuration and re-applies it to every existing handle.
void SetConfiguration(const char* text);

// Re-reads the configuration the process starts with: the file named by ORVEX_LOG_CONFIG
// (if any), then the entries of ORVEX_LOG on top. Also re-reads ORVEX_LOG_STDERR. The file is
// read only when it is a regular file of at most 1 MiB; one that is not, and each entry of
// either with an unknown level, is one line on stderr.
void ConfigureFromEnvironment();

// Lines go to stderr unless ORVEX_LOG_STDERR=0 or this turned it off, an entry a line
// "<date> <time> <subsystem>:<category> <level>: <message>" and each further line of its message
// after a tab; names and messages are shown as FieldName and EntryText show them
// (log/Printed.h), so that none forges an entry, sends a terminal commands or prints as another.
void SetStderrEnabled(bool enabled);

}  // namespace logging
