// Preloaded into a program under test (LD_PRELOAD), it makes the system misbehave where the
// environment says:
//   ORVEX_TEST_FSYNC_FAILS=<text>        fsync of a file whose path holds the text fails (EIO);
//                                        "=<path>": only of the file or folder at that path;
//   ORVEX_TEST_RENAME_FAILS=<errno>:<text>  a rename onto a path that holds the text fails so;
//   ORVEX_TEST_RENAME_HELD=<file>        the first rename makes the file, then takes 2 s, as on a
//                                        slow disk, so that a test can act while it goes;
//   ORVEX_TEST_HANG_UP_AT_LOAD=1         the process sends itself SIGHUP as this library loads,
//                                        before the program's own initializers;
//   ORVEX_TEST_NO_FALLOCATE=1            fallocate is not there (EOPNOTSUPP), as on some file
//                                        systems;
//   ORVEX_TEST_PWRITE_HELD=<file>        the first pwrite of bytes that are not all zero makes the
//                                        file and then takes 2 s, for a test to act meanwhile;
//   ORVEX_TEST_FTRUNCATE_HELD=<file>     the same for the first ftruncate;
//   ORVEX_TEST_PWRITE_HELD_AFTER=<file>  the same once the first such pwrite is done;
//   ORVEX_TEST_VERDICT_HELD=<file>       the write to standard output that begins the verdict line
//                                        writes up to the line's first byte, that byte too, and the
//                                        next write makes the file and takes 2 s before the rest;
//   ORVEX_TEST_TOLD_HELD=<file>          the same once that write is done;
//   ORVEX_TEST_UNTOLD_HELD=<file>        that write makes the file and takes 5 s before any byte
//                                        goes, as a write to a pipe another filled meanwhile;
//   ORVEX_TEST_WROTE_HELD=<file>         the first write to standard output that holds "wrote "
//                                        makes the file and takes 2 s before it goes;
//   ORVEX_TEST_WROTE_WAITED=<file>       once a write to standard output has held "wrote ", one
//                                        that finds it full (EAGAIN) makes the file;
//   ORVEX_TEST_RAISE_HELD=1              raise takes 3 s, as a thread kept from running;
//   ORVEX_TEST_SIGNAL_READ_HELD=1        a read from a signalfd takes 3 s once it has the signal,
//                                        as a thread kept from running;
//   ORVEX_TEST_STDERR_WAITED=<file>      a poll for standard error to take more makes the file;
//   ORVEX_TEST_REFUSAL_HELD=<file>       the write to standard error after one that took the first
//                                        byte of a line of the host's own alone makes the file and
//                                        takes 2 s before the rest goes;
//   ORVEX_TEST_SIGNAL_TO_WRITER=<n>      the first write to standard output sends the thread that
//                                        writes signal n, to it alone;
//   ORVEX_TEST_FCHMOD_FAILS=1            fchmod fails (EPERM): a file keeps the mode it was made
//                                        with.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The variables are read once, as the library loads, before the program has a thread of its own:
// these functions run on every thread, where getenv races with the program's setenv (the host sets
// variables for the plug-in while its signal thread polls).
constexpr const char* kGiven[] = {
    "ORVEX_TEST_FCHMOD_FAILS",      "ORVEX_TEST_FSYNC_FAILS",   "ORVEX_TEST_FTRUNCATE_HELD",
    "ORVEX_TEST_HANG_UP_AT_LOAD",   "ORVEX_TEST_NO_FALLOCATE",  "ORVEX_TEST_PWRITE_HELD",
    "ORVEX_TEST_PWRITE_HELD_AFTER", "ORVEX_TEST_RAISE_HELD",    "ORVEX_TEST_REFUSAL_HELD",
    "ORVEX_TEST_RENAME_FAILS",      "ORVEX_TEST_RENAME_HELD",   "ORVEX_TEST_SIGNAL_READ_HELD",
    "ORVEX_TEST_SIGNAL_TO_WRITER",  "ORVEX_TEST_STDERR_WAITED", "ORVEX_TEST_TOLD_HELD",
    "ORVEX_TEST_UNTOLD_HELD",       "ORVEX_TEST_VERDICT_HELD",  "ORVEX_TEST_WROTE_HELD",
    "ORVEX_TEST_WROTE_WAITED",
};
constexpr size_t kGivenCount = sizeof kGiven / sizeof kGiven[0];
const char* gGivenValues[kGivenCount];
bool gGivenTaken = false;

const char* Environment(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Copies: a setenv of the same name would free the program's own.
[[gnu::constructor(101)]] void TakeTheGivenVariables() {
  for (size_t i = 0; i < kGivenCount; ++i) {
    const char* const value = Environment(kGiven[i]);
    gGivenValues[i] = value != nullptr ? ::strdup(value) : nullptr;
  }
  gGivenTaken = true;
}

// A variable's value as the program started, or null where it was unset or empty; read directly
// only before the copies are taken, while the program has one thread.
const char* Given(const char* name) {
  for (size_t i = 0; i < kGivenCount; ++i) {
    if (std::strcmp(kGiven[i], name) == 0) return gGivenTaken ? gGivenValues[i] : Environment(name);
  }
  std::fprintf(stderr, "FileFaults: '%s' is not among the variables it reads\n", name);
  std::abort();
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

[[gnu::constructor]] void HangUpAtLoad() {
  if (Given("ORVEX_TEST_HANG_UP_AT_LOAD") != nullptr) ::kill(::getpid(), SIGHUP);
}

std::atomic<bool> gHeldOnce{false};

void Mark(const char* marker) {
  const int made = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0) ::close(made);
}

// Makes the marker, then takes 2 s (or as many as given).
void Hold(const char* marker, time_t seconds = 2) {
  Mark(marker);
  const timespec held{seconds, 0};
  ::nanosleep(&held, nullptr);
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Real<int (*)(int)>("fsync");
  if (const char* text = Given("ORVEX_TEST_FSYNC_FAILS"); text != nullptr) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t size = ::readlink(link, path, sizeof path - 1);
    if (size > 0) {
      path[size] = '\0';
      const bool exact = text[0] == '=';
      if (exact ? std::strcmp(path, text + 1) == 0 : std::strstr(path, text) != nullptr) {
        errno = EIO;
        return -1;
      }
    }
  }
  return real(fd);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  static const auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
  if (Given("ORVEX_TEST_NO_FALLOCATE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return real(fd, mode, offset, length);
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t at) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  static std::atomic<bool> heldOnce{false};
  const char* const before = Given("ORVEX_TEST_PWRITE_HELD");
  const char* const after = Given("ORVEX_TEST_PWRITE_HELD_AFTER");
  const auto* begin = static_cast<const char*>(bytes);
  const bool held = (before != nullptr || after != nullptr) &&
                    std::any_of(begin, begin + size, [](char c) { return c != 0; }) && !heldOnce.exchange(true);
  if (held && before != nullptr) Hold(before);
  const ssize_t wrote = real(fd, bytes, size, at);
  if (held && after != nullptr) Hold(after);
  return wrote;
}

namespace {

// Where the verdict line (the one line that begins with 'v') begins in what a write takes, or -1:
// at its start after a line's end, or after a line's end within it.
ssize_t VerdictAt(const char* bytes, size_t size, bool afterLineEnd) {
  for (size_t at = 0; at < size; ++at) {
    if (bytes[at] == 'v' && (at == 0 ? afterLineEnd : bytes[at - 1] == '\n')) return static_cast<ssize_t>(at);
  }
  return -1;
}

// What standard output has taken so far, for the writes of every kind: its text ends a line; the
// verdict line has begun and not ended; its first byte is out, and the next write is held.
struct StandardOutputSoFar {
  bool lineEnded = true;
  bool inVerdict = false;
  bool holdNext = false;
  bool sawWrote = false;
  std::atomic<bool> wroteOnce{false};
  std::atomic<bool> signalledOnce{false};
};
StandardOutputSoFar gSoFar;

// What standard output takes, as a write or a pwritev2 of one buffer does (put writes the first n
// bytes), held where the environment says.
template <typename Put>
ssize_t ToStandardOutput(const char* text, size_t size, Put put) {
  static const char* const atFirstByte = Given("ORVEX_TEST_VERDICT_HELD");
  static const char* const once = Given("ORVEX_TEST_TOLD_HELD");
  static const char* const untold = Given("ORVEX_TEST_UNTOLD_HELD");
  static const char* const wroteHeld = Given("ORVEX_TEST_WROTE_HELD");
  static const char* const wroteWaited = Given("ORVEX_TEST_WROTE_WAITED");
  static const char* const signalled = Given("ORVEX_TEST_SIGNAL_TO_WRITER");
  if (signalled != nullptr && !gSoFar.signalledOnce.exchange(true))
    ::pthread_kill(::pthread_self(), std::atoi(signalled));
  if (wroteHeld != nullptr && ::memmem(text, size, "wrote ", 6) != nullptr && !gSoFar.wroteOnce.exchange(true)) {
    Hold(wroteHeld);
  }
  if (gSoFar.holdNext) {
    gSoFar.holdNext = false;
    Hold(atFirstByte);
  }
  const ssize_t verdict = VerdictAt(text, size, gSoFar.lineEnded);
  if (verdict >= 0 && untold != nullptr) Hold(untold, 5);
  const size_t upTo = verdict >= 0 && atFirstByte != nullptr ? static_cast<size_t>(verdict) + 1 : size;
  if (::memmem(text, size, "wrote ", 6) != nullptr) gSoFar.sawWrote = true;
  const ssize_t wrote = put(upTo);
  if (wrote < 0 && errno == EAGAIN && wroteWaited != nullptr && gSoFar.sawWrote) {
    Mark(wroteWaited);
    errno = EAGAIN;
  }
  if (wrote <= 0) return wrote;
  const auto done = static_cast<size_t>(wrote);
  gSoFar.lineEnded = text[done - 1] == '\n';
  if (verdict >= 0 && static_cast<size_t>(verdict) < done) gSoFar.inVerdict = true;
  if (verdict >= 0 && atFirstByte != nullptr) {
    gSoFar.holdNext = true;
  } else if (const size_t from = verdict >= 0 ? static_cast<size_t>(verdict) : 0;
             gSoFar.inVerdict && once != nullptr && from < done &&
             std::memchr(text + from, '\n', done - from) != nullptr) {
    gSoFar.inVerdict = false;
    Hold(once);
  }
  return wrote;
}

bool HoldsStandardOutput() {
  static const bool holds = Given("ORVEX_TEST_VERDICT_HELD") != nullptr || Given("ORVEX_TEST_TOLD_HELD") != nullptr ||
                            Given("ORVEX_TEST_UNTOLD_HELD") != nullptr || Given("ORVEX_TEST_WROTE_HELD") != nullptr ||
                            Given("ORVEX_TEST_WROTE_WAITED") != nullptr ||
                            Given("ORVEX_TEST_SIGNAL_TO_WRITER") != nullptr;
  return holds;
}

// What standard error takes (put writes it), the write after a line's first byte written alone
// held where the environment says.
template <typename Put>
ssize_t ToStandardError(const char* text, size_t size, Put put) {
  static const char* const held = Given("ORVEX_TEST_REFUSAL_HELD");
  static std::atomic<bool> holdNext{false};
  if (held != nullptr && holdNext.exchange(false)) Hold(held);
  const ssize_t wrote = put();
  if (held != nullptr && wrote == 1 && size == 1 && text[0] == 'o') holdNext = true;
  return wrote;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd == 2 && size > 0) {
    return ToStandardError(static_cast<const char*>(bytes), size, [&] { return real(fd, bytes, size); });
  }
  if (fd != 1 || size == 0 || !HoldsStandardOutput()) return real(fd, bytes, size);
  return ToStandardOutput(static_cast<const char*>(bytes), size, [&](size_t n) { return real(fd, bytes, n); });
}

extern "C" ssize_t pwritev2(int fd, const iovec* parts, int count, off_t at, int flags) {
  static const auto real = Real<ssize_t (*)(int, const iovec*, int, off_t, int)>("pwritev2");
  if (fd == 2 && count == 1 && parts[0].iov_len > 0) {
    return ToStandardError(static_cast<const char*>(parts[0].iov_base), parts[0].iov_len,
                           [&] { return real(fd, parts, count, at, flags); });
  }
  if (fd != 1 || count != 1 || parts[0].iov_len == 0 || !HoldsStandardOutput())
    return real(fd, parts, count, at, flags);
  return ToStandardOutput(static_cast<const char*>(parts[0].iov_base), parts[0].iov_len, [&](size_t n) {
    const iovec part{parts[0].iov_base, n};
    return real(fd, &part, 1, at, flags);
  });
}

extern "C" int ftruncate(int fd, off_t length) {
  static const auto real = Real<int (*)(int, off_t)>("ftruncate");
  static std::atomic<bool> heldOnce{false};
  if (const char* marker = Given("ORVEX_TEST_FTRUNCATE_HELD"); marker != nullptr && !heldOnce.exchange(true)) {
    Hold(marker);
  }
  return real(fd, length);
}

extern "C" int raise(int signal) {
  static const auto real = Real<int (*)(int)>("raise");
  if (Given("ORVEX_TEST_RAISE_HELD") != nullptr) {
    const timespec held{3, 0};
    ::nanosleep(&held, nullptr);
  }
  return real(signal);
}

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t got = real(fd, bytes, size);
  // Once it has the signal: no longer pending, and the thread that read it not yet on.
  if (got > 0 && Given("ORVEX_TEST_SIGNAL_READ_HELD") != nullptr) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char kind[64];
    const ssize_t length = ::readlink(link, kind, sizeof kind - 1);
    if (length > 0) kind[length] = '\0';
    if (length > 0 && std::strcmp(kind, "anon_inode:[signalfd]") == 0) {
      const timespec held{3, 0};
      ::nanosleep(&held, nullptr);
    }
  }
  return got;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  static const auto real = Real<int (*)(pollfd*, nfds_t, int)>("poll");
  if (const char* marker = Given("ORVEX_TEST_STDERR_WAITED"); marker != nullptr) {
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd == STDERR_FILENO && (fds[i].events & POLLOUT) != 0) Mark(marker);
    }
  }
  return real(fds, count, timeout);
}

extern "C" int fchmod(int fd, mode_t mode) {
  static const auto real = Real<int (*)(int, mode_t)>("fchmod");
  if (Given("ORVEX_TEST_FCHMOD_FAILS") != nullptr) {
    errno = EPERM;
    return -1;
  }
  return real(fd, mode);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (const char* failing = Given("ORVEX_TEST_RENAME_FAILS"); failing != nullptr) {
    const char* const text = std::strchr(failing, ':');
    if (text != nullptr && std::strstr(to, text + 1) != nullptr) {
      errno = std::atoi(failing);
      return -1;
    }
  }
  if (const char* marker = Given("ORVEX_TEST_RENAME_HELD"); marker != nullptr && !gHeldOnce.exchange(true)) {
    Hold(marker);
  }
  return real(from, to);
}
