#include "log/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace logging {

FileRead ReadRegularFile(const char* path, size_t maxBytes, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    error = std::string("cannot open ") + path + ": " + std::strerror(why);
    return why == ENOENT ? FileRead::kAbsent : FileRead::kRefused;
  }
  struct stat st {};
  FileRead result = FileRead::kRead;
  if (fstat(fd, &st) != 0) {
    error = std::string("cannot read ") + path + ": " + std::strerror(errno);
    result = FileRead::kRefused;
  } else if (!S_ISREG(st.st_mode)) {
    error = std::string(path) + " is not a regular file";
    result = FileRead::kRefused;
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = std::string(path) + " is larger than " + std::to_string(maxBytes) + " bytes";
    result = FileRead::kRefused;
  }
  uint8_t chunk[8192];
  while (result == FileRead::kRead) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read ") + path + ": " + std::strerror(errno);
      result = FileRead::kRefused;
    } else if (out.size() + static_cast<size_t>(n) > maxBytes) {  // it grew while we read
      error = std::string(path) + " is larger than " + std::to_string(maxBytes) + " bytes";
      result = FileRead::kRefused;
    } else {
      out.insert(out.end(), chunk, chunk + n);
    }
  }
  close(fd);
  if (result != FileRead::kRead) out.clear();
  return result;
}

}  // namespace logging
