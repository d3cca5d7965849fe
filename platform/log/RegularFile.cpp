/*
 * Opens a path, checks through the descriptor that it names a regular file within the size limit
 * and reads it in chunks to its end, with one result variable carrying the outcome to a single
 * exit that closes the descriptor.
 */
#include "log/RegularFile.h"

#include "log/Printed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace logging {

FileRead ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  const std::string named = PrintedName(path);
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the message may change errno before the return tests it.
    const int why = errno;
    error = "cannot open " + named + ": " + std::strerror(why);
    return why == ENOENT ? FileRead::kAbsent : FileRead::kRefused;
  }
  struct stat st {};
  FileRead result = FileRead::kRead;
  // Asks the open descriptor, not the path, so the answer describes the very file that is read
  // below.
  if (fstat(fd, &st) != 0) {
    error = "cannot read " + named + ": " + std::strerror(errno);
    result = FileRead::kRefused;
  } else if (!S_ISREG(st.st_mode)) {
    error = named + " is not a regular file";
    result = FileRead::kRefused;
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = named + " is larger than " + std::to_string(maxBytes) + " bytes";
    result = FileRead::kRefused;
  }
  uint8_t chunk[8192];
  while (result == FileRead::kRead) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      // A signal came before any byte was read, so the same read is tried again.
      if (errno == EINTR) continue;
      error = "cannot read " + named + ": " + std::strerror(errno);
      result = FileRead::kRefused;
    } else if (out.size() + static_cast<size_t>(n) > maxBytes) {  // it grew while we read
      error = named + " is larger than " + std::to_string(maxBytes) + " bytes";
      result = FileRead::kRefused;
    } else {
      out.insert(out.end(), chunk, chunk + n);
    }
  }
  close(fd);
  // A failure midway leaves no partial content with the caller.
  if (result != FileRead::kRead) out.clear();
  return result;
}

}  // namespace logging
