// Reading a whole small file without waiting on it: the log's configuration file and the stand-ins
// above the log (their property lists and preferences) read their files through this. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logging {

// Reads a whole regular file of at most maxBytes. Never waits on what is not a regular file (a
// FIFO, a device): such a path, a larger file or a read error is kRefused with `error` set, as is
// a path that cannot be opened (kAbsent when there is nothing at it). `error` names the path in its
// printed form (log/Printed.h).
enum class FileRead { kRead, kAbsent, kRefused };
FileRead ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error);

}  // namespace logging
