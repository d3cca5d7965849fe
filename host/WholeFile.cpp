#include "WholeFile.h"

#include "tellix/ProfileKeys.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

namespace orvexhost {

namespace fs = std::filesystem;

namespace {

// The temporary files there are now. The signal thread takes the lock and keeps it, so that no
// temporary is made or placed once it has removed them.
struct Temporaries {
  std::mutex lock;
  std::set<std::string> names;
};

Temporaries& TheTemporaries() {
  // Never destroyed: the signal thread may reach it while the process exits.
  static Temporaries* const temporaries = new Temporaries;
  return *temporaries;
}

// The group of placings (PlacingGroup) through which this thread holds the temporaries' lock, if
// any.
thread_local PlacingGroup* tGroup = nullptr;

// The temporaries' lock, unless this thread holds it already.
std::unique_lock<std::mutex> LockTemporaries() {
  if (tGroup != nullptr) return {};
  return std::unique_lock<std::mutex>(TheTemporaries().lock);
}

// Signals that end the process by default, can be caught and come from outside it: each goes to the
// signal thread. The real-time ones (SIGRTMIN to SIGRTMAX) are added at run time.
constexpr int kEnding[] = {SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                           SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
// The kinds a fault raises. One a process sends is handed to the signal thread under this
// real-time signal, its number as the value; one a fault raises goes to the action before.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
int HandedOver() { return SIGRTMAX; }

struct sigaction gEarlier[NSIG];

// The signals the signal thread takes.
sigset_t gEndingSignals;

// Who ends the run, between the main thread and the signal thread: neither yet; a signal; the
// verdict line, its first byte going out (kTelling), out and the host's last words going (kTold),
// or all said (kDone); with the exit status the verdict gives in the low byte.
constexpr int kRunning = 0;
constexpr int kSignalled = 1;
constexpr int kTelling = 0x100;
constexpr int kTold = 0x200;
constexpr int kDone = 0x400;
std::atomic<int> gEnd{kRunning};

// The temporaries' lock taken for good (no temporary is made or placed after), and each removed.
void RemoveTheTemporaries() {
  Temporaries& temporaries = TheTemporaries();
  temporaries.lock.lock();
  for (const std::string& name : temporaries.names) ::unlink(name.c_str());
}

// The signal thread ends the process: this thread does nothing more.
[[noreturn]] void AwaitTheEnd() {
  for (;;) ::pause();
}

// Whether the end's state moves on from state within a moment.
bool MovesOn(int state) {
  for (int waited = 0; waited < 1000; ++waited) {
    if (gEnd.load() != state) return true;
    const timespec millisecond{0, 1000000};
    ::nanosleep(&millisecond, nullptr);
  }
  return gEnd.load() != state;
}

// Once a signal has come, still pending (so the main thread, looking, finds one came): a run still
// going is recorded as ended by it before take() takes it. One that finds the verdict told (its
// first byte at least) is taken at once, and the host ends with the verdict's status, or by the
// signal where the first byte's write still waits on another process.
[[noreturn]] void EndOnASignal(const std::function<int()>& take) {
  int signal = 0;
  bool taken = false;
  for (;;) {
    int state = gEnd.load();
    if (state == kRunning && gEnd.compare_exchange_strong(state, kSignalled)) break;
    if (state == kRunning) continue;
    if (!taken) {
      signal = take();
      taken = true;
    }
    if (state == kSignalled) break;
    // Told: the verdict line and the lines on stderr after it are given a moment to go out, no
    // more, since their writes may wait on another process.
    if ((state & kDone) != 0 || ((state & kTold) != 0 && !MovesOn(state))) {
      RemoveTheTemporaries();
      ::_exit(state & 0xff);
    }
    // The first byte's write, where it may wait (a terminal, a file), is told once it is out: one
    // still going after a moment waits on another process, and the signal ends the host.
    if ((state & kTelling) != 0 && !MovesOn(state) && gEnd.compare_exchange_strong(state, kSignalled)) break;
  }
  if (!taken) signal = take();
  RemoveTheTemporaries();
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
  const bool sent = info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE ||
                                        (info->si_code == SI_TKILL && info->si_pid != ::getpid()));
  if (sent) {
    sigval value{};
    value.sival_int = signal;
    ::sigqueue(::getpid(), HandedOver(), value);
    return;
  }
  // The process's own fault: what can be removed at once goes, and the action there was before
  // takes the signal, raised again unless the fault comes again as this returns.
  Temporaries& temporaries = TheTemporaries();
  if (temporaries.lock.try_lock()) {
    for (const std::string& name : temporaries.names) ::unlink(name.c_str());
    temporaries.lock.unlock();
  }
  ::sigaction(signal, &gEarlier[signal], nullptr);
  if (info == nullptr || info->si_code <= 0 || gEarlier[signal].sa_handler == SIG_DFL) ::raise(signal);
}

// Whether a signal the signal thread takes has come to the process and is not taken yet: it came
// first. One sent to a thread that blocks it (the main thread, by tgkill) stays there, as any.
bool EndingSignalPending() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) != 0) continue;
    const uint64_t pending = std::strtoull(line.c_str() + 7, nullptr, 16);
    for (int signal = 1; signal <= 64 && signal < NSIG; ++signal) {
      if ((pending >> (signal - 1) & 1) != 0 && sigismember(&gEndingSignals, signal) == 1) return true;
    }
  }
  return false;
}

// Whether a signal that ends the host has come and nothing is told yet: it ends the host, and
// nothing more goes out.
bool SignalCameUntold() {
  const int state = gEnd.load();
  return state == kSignalled || (state == kRunning && EndingSignalPending());
}

// A descriptor that does not block is waited on until it takes more: its reader's wait, which no
// placing group holds.
int WaitToWrite(int fd) {
  int error = 0;
  PlacingGroup::WaitOnOthers([&] {
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0) {
      if (errno != EINTR) {
        error = errno;
        return;
      }
    }
  });
  return error;
}

// write(2) to the end of bytes; 0 or the errno of the write that failed, what went into *written.
int WriteAll(int fd, const char* bytes, size_t size, size_t* written = nullptr) {
  const size_t whole = size;
  const auto done = [&](int error) {
    if (written != nullptr) *written = whole - size;
    return error;
  };
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (const int error = WaitToWrite(fd); error != 0) return done(error);
      // One that came while it waited: what waited is not told.
      if (SignalCameUntold()) AwaitTheEnd();
      continue;
    }
    if (wrote < 0) return done(errno);
    if (wrote == 0) return done(EIO);
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return done(0);
}

// A hidden name for the file in folder, unlikely to be another's: made with O_EXCL, retried when
// it is.
std::string TemporaryName(const fs::path& folder, const fs::path& end) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Short enough for the system's longest name whatever the file's.
  std::string stem = end.filename().string().substr(0, 200);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return (folder / ("." + stem + ".orvex-" + suffix)).string();
}

std::string Quoted(const fs::path& path) { return tellix::SingleQuoted(path.string()); }

// 0, or why the user may not reach the file so (W_OK, X_OK), as the effective user.
int Denied(const fs::path& path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Of the attributes append-only and immutable (STATX_ATTR_*), those the file or folder has, as the
// system says of it without opening it: an open would wait on another's lease, or fail on a mode
// the user cannot read. A folder reached through a link is the folder it leads to.
uint64_t Attributes(const fs::path& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, 0, &status) != 0) return 0;
  return status.stx_attributes & status.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE);
}

// Whether a mount's mount point in the mount table is the file: "\040" stands for a space there.
bool InMountTable(const fs::path& path) {
  std::error_code ec;
  const std::string wanted = fs::canonical(path, ec).string();
  if (ec) return false;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    std::string point;
    for (size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\\' && i + 3 < field.size()) {
        point += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        point += field[i];
      }
    }
    if (point == wanted) return true;
  }
  return false;
}

// A file mounted where it is (a bind mount, say) cannot be renamed over. One from the folder's own
// file system has the folder's device: the mount table tells.
bool IsMountPoint(const fs::path& path, const struct stat& status, const struct stat& folder) {
  if (status.st_dev != folder.st_dev) return true;
  struct statx attributes {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &attributes) == 0 &&
      (attributes.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (attributes.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  return InMountTable(path);
}

fs::path TemporaryFolder() {
  const char* const given = std::getenv("TMPDIR");
  return given != nullptr && *given != '\0' ? fs::path(given) : fs::path("/tmp");
}

// Whether a new file of this user can be given the file's owner and group, as a file renamed over
// it must be: else it is copied in, and stays the owner's.
bool CanGiveOwner(const struct stat& status) {
  const uid_t user = ::geteuid();
  if (user == 0) return true;
  if (status.st_uid != user) return false;
  if (status.st_gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = groups.empty() ? 0 : ::getgroups(static_cast<int>(groups.size()), groups.data());
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  return std::find(groups.begin(), groups.end(), status.st_gid) != groups.end();
}

// A copy's first and last bytes: zero until the rest is in, so that a copy cut short (a kill, an
// error of the disk) leaves a file that no reader takes for a whole one.
constexpr uint64_t kEnds = 4096;

// pwrite to the end of bytes at the offset; 0 or the errno of the write that failed.
int WriteAt(int fd, const char* bytes, uint64_t size, uint64_t at) {
  while (size > 0) {
    const ssize_t put = ::pwrite(fd, bytes, static_cast<size_t>(size), static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EIO;
    bytes += put;
    size -= static_cast<uint64_t>(put);
    at += static_cast<uint64_t>(put);
  }
  return 0;
}

int ZeroAt(int fd, uint64_t begin, uint64_t end) {
  static const std::vector<char> zeros(kEnds, '\0');
  for (uint64_t at = begin; at < end; at += kEnds) {
    if (const int error = WriteAt(fd, zeros.data(), std::min(kEnds, end - at), at); error != 0) return error;
  }
  return 0;
}

// The bytes [begin, end) of one file into another at the same offsets.
int CopyRange(int from, int to, uint64_t begin, uint64_t end) {
  std::vector<char> buffer(1 << 20);
  for (uint64_t at = begin; at < end;) {
    const ssize_t got =
        ::pread(from, buffer.data(), std::min<uint64_t>(buffer.size(), end - at), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    if (const int error = WriteAt(to, buffer.data(), static_cast<uint64_t>(got), at); error != 0) return error;
    at += static_cast<uint64_t>(got);
  }
  return 0;
}

// Room for size bytes in the file, taken before anything of it changes: where the file system
// cannot set it aside, the file is lengthened with zeros and cut back to its length if that fails.
int Reserve(int fd, uint64_t size) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return errno;
  const auto before = static_cast<uint64_t>(status.st_size);
  if (size <= before) return 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  if (const int error = ZeroAt(fd, before, size); error != 0) {
    (void)::ftruncate(fd, static_cast<off_t>(before));
    return error;
  }
  return 0;
}

// The names of a file's extended attributes (of the path, or of fd when path is null); none where
// the file system has none; nullopt where they cannot be listed.
std::optional<std::vector<std::string>> AttributeNames(const char* path, int fd) {
  const auto list = [&](char* into, size_t size) {
    return path != nullptr ? ::llistxattr(path, into, size) : ::flistxattr(fd, into, size);
  };
  const ssize_t size = list(nullptr, 0);
  if (size < 0 && errno == ENOTSUP) return std::vector<std::string>();
  if (size < 0) return std::nullopt;
  std::string text(static_cast<size_t>(size), '\0');
  const ssize_t listed = list(text.data(), text.size());
  if (listed < 0) return std::nullopt;
  text.resize(static_cast<size_t>(listed));
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size(); at += names.back().size() + 1) names.emplace_back(text.c_str() + at);
  return names;
}

// The value of one, where it can be read.
std::optional<std::string> AttributeOf(const char* path, int fd, const std::string& name) {
  const auto get = [&](char* into, size_t size) {
    return path != nullptr ? ::lgetxattr(path, name.c_str(), into, size) : ::fgetxattr(fd, name.c_str(), into, size);
  };
  const ssize_t length = get(nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string value(static_cast<size_t>(length), '\0');
  const ssize_t got = get(value.data(), value.size());
  if (got < 0) return std::nullopt;
  value.resize(static_cast<size_t>(got));
  return value;
}

// A write takes a file's set-ID bits and its capability from it, unless the writer may set them:
// given back, after the last, where the user may.
constexpr char kCapability[] = "security.capability";
void GiveBackPrivileges(int fd, mode_t mode, const std::optional<std::string>& capability) {
  if (capability && !AttributeOf(nullptr, fd, kCapability)) {
    (void)::fsetxattr(fd, kCapability, capability->data(), capability->size(), 0);
  }
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_mode & 07777) != (mode & 07777)) (void)::fchmod(fd, mode & 07777);
}

// Takes the locks of a file copied into: its flock (another run copying into it waits for this one)
// and a write lock on all its bytes. One another process holds is waited for where a signal can end
// the wait.
void LockToCopyInto(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    PlacingGroup::WaitOnOthers([fd] {
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    });
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &whole) != 0 && (errno == EAGAIN || errno == EACCES)) {
    PlacingGroup::WaitOnOthers([fd, &whole] {
      while (::fcntl(fd, F_OFD_SETLKW, &whole) != 0 && errno == EINTR) {
      }
    });
  }
}

bool SameFolder(const fs::path& a, const fs::path& b) {
  struct stat one {};
  struct stat other {};
  return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

// The signal a sender meant: a fault's kind another process sent is handed over by its number.
int Meant(int signal, int code, pid_t sender, int value) {
  return signal == HandedOver() && code == SI_QUEUE && sender == ::getpid() ? value : signal;
}

int TakeASignal(const sigset_t& ending) {
  siginfo_t info{};
  while (sigwaitinfo(&ending, &info) < 0) {
  }
  return Meant(info.si_signo, info.si_code, info.si_pid, info.si_value.sival_int);
}

int ReadASignal(int signals) {
  signalfd_siginfo info{};
  while (::read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
  }
  return Meant(static_cast<int>(info.ssi_signo), info.ssi_code, static_cast<pid_t>(info.ssi_pid), info.ssi_int);
}

}  // namespace

void TakeOverSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // One the host was started ignoring (a shell's background job ignores SIGINT and SIGQUIT) stays
  // ignored.
  const auto ignored = [](int signal) {
    struct sigaction now {};
    return ::sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
  };
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kEnding) {
    if (!ignored(signal)) sigaddset(&ending, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (!ignored(signal) || signal == HandedOver()) sigaddset(&ending, signal);
  }
  // Every thread started later inherits the mask: the signals reach only the one that waits.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  gEndingSignals = ending;
  TheTemporaries();
  for (int signal : kFaults) {
    if (ignored(signal)) continue;
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, &gEarlier[signal]);
  }
  // A signal stays pending, where the main thread looks for one that came, until the signal thread
  // has recorded it: it is read from the descriptor only then. Without one, it is taken first.
  int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
  // Above the standard descriptors, which a host started with one of them closed must find closed.
  if (signals >= 0 && signals <= STDERR_FILENO) {
    const int above = ::fcntl(signals, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(signals);
    signals = above;
  }
  const char* const slowed = std::getenv("ORVEX_TEST_SIGNAL_SLOWED");
  const long slowedMs = slowed != nullptr ? std::strtol(slowed, nullptr, 10) : 0;
  std::thread([ending, signals, slowedMs] {
    int signal = 0;
    if (signals >= 0) {
      pollfd come{signals, POLLIN, 0};
      while (::poll(&come, 1, -1) < 0) {
      }
    } else {
      signal = TakeASignal(ending);
    }
    // A test's seam: the thread kept from running once the signal has come.
    if (slowedMs > 0) {
      const timespec slow{slowedMs / 1000, slowedMs % 1000 * 1000000};
      ::nanosleep(&slow, nullptr);
    }
    EndOnASignal([&] { return signals >= 0 ? ReadASignal(signals) : signal; });
  }).detach();
}

void RunTold(int status) {
  int state = gEnd.load();
  while (state == kRunning || (state & kTelling) != 0) {
    if (gEnd.compare_exchange_weak(state, kTold | status)) return;
  }
  if ((state & (kTold | kDone)) == 0) AwaitTheEnd();
}

void RunDone() {
  int state = gEnd.load();
  while ((state & kTold) != 0 && !gEnd.compare_exchange_weak(state, kDone | (state & 0xff))) {
  }
}

namespace {

// One byte to fd without waiting where the descriptor can say it would (a pipe, a socket): taken
// (or failed: *error says why), refused as full now, or not tried, since fd cannot say (a file, a
// terminal).
StandardOutput::Put PutByteNow(int fd, char byte, int* error) {
  iovec one{&byte, 1};
  for (;;) {
    const ssize_t wrote = ::pwritev2(fd, &one, 1, -1, RWF_NOWAIT);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) return StandardOutput::Put::kFull;
    if (wrote < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)) return StandardOutput::Put::kMayWait;
    if (wrote != 1) *error = wrote < 0 ? errno : EIO;
    return StandardOutput::Put::kTaken;
  }
}

// The line that tells how the run ended, to fd (standard output's through its buffer), told from
// its first byte on: until that byte is out, a signal ends the host by the signal; from then on,
// with status. Where fd cannot take it yet (a full pipe), it is waited on first.
void TellFromTheFirstByte(int fd, const std::string& line, int status) {
  std::cout.flush();
  StandardOutput* const output = fd == STDOUT_FILENO ? StandardOutput::Installed() : nullptr;
  const bool buffered = fd == STDOUT_FILENO;
  for (;;) {
    // A signal meanwhile ends the host by the signal, nothing of the line told.
    if (!buffered || (output != nullptr && output->Fault().empty())) (void)WaitToWrite(fd);
    // One that came already, not yet recorded by the signal thread, came first too.
    int running = kRunning;
    if (EndingSignalPending() || !gEnd.compare_exchange_strong(running, kTelling | status)) AwaitTheEnd();
    // That byte goes alone, without waiting where fd can say it would (another writer filled the
    // pipe since), and then the wait comes again.
    int error = 0;
    StandardOutput::Put put = StandardOutput::Put::kMayWait;
    if (output != nullptr) put = output->PutNow(line.front());
    if (!buffered) put = PutByteNow(fd, line.front(), &error);
    if (put == StandardOutput::Put::kFull) {
      int telling = kTelling | status;
      if (!gEnd.compare_exchange_strong(telling, kRunning)) AwaitTheEnd();
      continue;
    }
    if (put == StandardOutput::Put::kMayWait && buffered) {
      std::cout << line.front();
      std::cout.flush();
    } else if (put == StandardOutput::Put::kMayWait) {
      (void)WriteAll(fd, line.data(), 1);
    }
    break;
  }
  const bool failed = output != nullptr && !output->Fault().empty();
  RunTold(failed && status == 0 ? 1 : status);
  if (buffered) {
    std::cout << line.substr(1);
    std::cout.flush();
  } else {
    // Standard error failing leaves nowhere to tell of it.
    (void)WriteAll(fd, line.data() + 1, line.size() - 1);
  }
}

}  // namespace

void TellVerdictLine(const std::string& line, int status) { TellFromTheFirstByte(STDOUT_FILENO, line, status); }

void TellOnStandardError(const std::string& line, int status) {
  const int state = gEnd.load();
  if ((state & (kTold | kDone)) != 0) return SayOnStandardError(line);
  TellFromTheFirstByte(STDERR_FILENO, line, status);
}

void SayOnStandardError(const std::string& line) {
  std::cout.flush();
  // Standard error failing leaves nowhere to tell of it.
  (void)WriteAll(STDERR_FILENO, line.data(), line.size());
}

PathEnd ResolvePathEnd(const std::string& path) {
  PathEnd end;
  end.path = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(end.path.c_str(), &end.status) != 0) {
      // A link of the system's own that leads to no name (/dev/fd/63 of a shell's >(...), to
      // "pipe:[1234]"): the system follows it, to what it opens.
      if (hops > 0 && ::stat(path.c_str(), &end.status) == 0) {
        end.path = path;
        end.exists = true;
      }
      return end;
    }
    if (!S_ISLNK(end.status.st_mode)) {
      end.exists = true;
      return end;
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(end.path, ec);
    if (ec) break;
    end.path = target.is_absolute() ? target : end.path.parent_path() / target;
  }
  // A loop of links, or one too long to follow: nothing can be written there.
  end.path = path;
  end.loop = true;
  return end;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

Placement PlacementOf(const PathEnd& end) {
  Placement placement;
  const fs::path folder = FolderOf(end.path);
  placement.folder = folder;
  const auto refused = [&placement](std::string why) {
    placement.why = std::move(why);
    return placement;
  };
  if (end.loop) return refused(ErrnoText(ELOOP));
  if (end.exists && S_ISDIR(end.status.st_mode)) return refused("it is a folder");
  if (end.exists && !S_ISREG(end.status.st_mode)) {
    placement.placing = Placing::kWrittenAsIs;
    return placement;
  }
  // The longest name the folder takes: the nearest folder there says, where it is made later.
  fs::path there = folder;
  while (::access(there.c_str(), F_OK) != 0 && there.has_parent_path() && there.parent_path() != there) {
    there = there.parent_path();
  }
  const long most = ::pathconf(there.c_str(), _PC_NAME_MAX);
  if (end.path.filename().string().size() > static_cast<size_t>(most > 0 ? most : 255)) {
    return refused(ErrnoText(ENAMETOOLONG));
  }
  struct stat folderStatus {};
  if (::stat(folder.c_str(), &folderStatus) != 0) return placement;  // checked as it is made
  if (!S_ISDIR(folderStatus.st_mode)) return refused(Quoted(folder) + " is not a folder");
  const int folderDenied = Denied(folder, W_OK | X_OK);
  // A folder that lets a file be made and removed: an append-only one takes new files and lets
  // none go.
  const bool keeps = folderDenied == 0 && Attributes(folder) == 0;
  if (!end.exists) {
    if (folderDenied != 0) return refused(Quoted(folder) + ": " + ErrnoText(folderDenied));
    if (keeps) return placement;
  } else {
    if (const int denied = Denied(end.path, W_OK); denied != 0) return refused(ErrnoText(denied));
    if ((Attributes(end.path) & STATX_ATTR_APPEND) != 0) {
      return refused("it is append-only: it can be neither replaced nor written anew");
    }
    // In a folder of the sticky kind, only the file's owner, the folder's or root may replace it.
    const uid_t user = ::geteuid();
    const bool othersInSticky =
        (folderStatus.st_mode & S_ISVTX) != 0 && user != 0 && end.status.st_uid != user && folderStatus.st_uid != user;
    // One the user cannot read has attributes the user cannot read to give a new file.
    if (keeps && !othersInSticky && end.status.st_nlink == 1 && CanGiveOwner(end.status) &&
        Denied(end.path, R_OK) == 0 && !IsMountPoint(end.path, end.status, folderStatus)) {
      return placement;
    }
  }
  placement.placing = Placing::kCopiedIn;
  if (keeps) return placement;
  placement.folder = TemporaryFolder();
  struct stat temporaryStatus {};
  if (::stat(placement.folder.c_str(), &temporaryStatus) == 0 && !S_ISDIR(temporaryStatus.st_mode)) {
    return refused("it is copied in from the temporary folder " + Quoted(placement.folder) + ", which is not a folder");
  }
  if (const int denied = Denied(placement.folder, W_OK | X_OK); denied != 0) {
    return refused("it is copied in from the temporary folder " + Quoted(placement.folder) +
                   ", which cannot be written: " + ErrnoText(denied));
  }
  // One that lets no file go would keep the temporary once the file is in place.
  if (Attributes(placement.folder) != 0) {
    return refused("it is copied in from the temporary folder " + Quoted(placement.folder) +
                   ", which is append-only: no file made there can go");
  }
  return placement;
}

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool WholeFile::Check(std::string* why) {
  if (!path_.empty() && path_.back() == '/') {
    *why = "it ends in '/', as a folder's path does";
    return false;
  }
  const PathEnd end = ResolvePathEnd(path_);
  end_ = end.path;
  placement_ = PlacementOf(end);
  existed_ = end.exists;
  earlier_ = end.status;
  checked_ = true;
  *why = placement_.why;
  if (!why->empty()) return false;
  if (placement_.placing != Placing::kWrittenAsIs || fd_ >= 0) return true;
  // A FIFO or a device takes what is written as it comes. A FIFO that no one reads would hold the
  // run before it begins: opened without waiting, it is refused. It stays so: what its reader does
  // not take at once is waited for in poll (WaitToWrite), which no placing group holds.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    *why = errno == ENXIO && S_ISFIFO(earlier_.st_mode) ? "it is a FIFO that no process reads" : ErrnoText(errno);
    return false;
  }
  return true;
}

bool WholeFile::Open(std::string* why) {
  if (anew_) return true;
  if (!Check(why)) return false;
  if (placement_.placing == Placing::kWrittenAsIs) return true;
  // A FIFO held since the check and gone since: what is there now is written as a file is.
  Close();
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  int error = MakeTemporary();
  // A folder out of room or inodes takes no new file, but a file there can be copied into.
  const fs::path elsewhere = TemporaryFolder();
  if ((error == ENOSPC || error == EDQUOT) && existed_ && !SameFolder(placement_.folder, elsewhere) &&
      Attributes(elsewhere) == 0) {
    placement_.placing = Placing::kCopiedIn;
    placement_.folder = elsewhere;
    error = MakeTemporary();
  }
  if (error != 0) {
    *why = SameFolder(placement_.folder, elsewhere) && placement_.placing == Placing::kCopiedIn
               ? "it is copied in from the temporary folder " + Quoted(placement_.folder) +
                     ", where no file can be made: " + ErrnoText(error)
               : Quoted(placement_.folder) + ": " + ErrnoText(error);
    return false;
  }
  TheTemporaries().names.insert(temporary_);
  // A file renamed into place is the file there, to its owner, its permissions and its extended
  // attributes (an access list among them); one that cannot be given them is copied in. One copied
  // in is read back only by this process.
  if (placement_.placing == Placing::kRenamed && existed_ && !GiveAttributes(earlier_)) {
    placement_.placing = Placing::kCopiedIn;
  }
  return true;
}

bool WholeFile::GiveAttributes(const struct stat& status) {
  // The owner first: a change of owner takes the set-ID bits, which the mode, last, gives back.
  (void)::fchown(fd_, status.st_uid, status.st_gid);
  const std::optional<std::vector<std::string>> names = AttributeNames(end_.c_str(), -1);
  if (!names) return false;
  for (const std::string& name : *names) {
    const std::optional<std::string> value = AttributeOf(end_.c_str(), -1, name);
    if (!value || ::fsetxattr(fd_, name.c_str(), value->data(), value->size(), 0) != 0) return false;
  }
  // What the temporary has and the file has not (an access list its folder gives a new file) goes.
  for (const std::string& name : AttributeNames(nullptr, fd_).value_or(std::vector<std::string>())) {
    if (std::find(names->begin(), names->end(), name) == names->end()) (void)::fremovexattr(fd_, name.c_str());
  }
  (void)::fchmod(fd_, status.st_mode & 07777);
  return true;
}

int WholeFile::MakeTemporary() {
  // A file there is replaced by one that others may not read until it is given its mode.
  const mode_t mode = placement_.placing == Placing::kRenamed && !existed_ ? 0666 : 0600;
  // Named by the folder as it is found now, so that no link changed meanwhile leads the name away.
  std::error_code ec;
  const fs::path found = fs::canonical(placement_.folder, ec);
  const fs::path folder = ec ? placement_.folder : found;
  for (int tries = 0; tries < 100; ++tries) {
    temporary_ = TemporaryName(folder, end_);
    fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    anew_ = fd_ >= 0;
    if (anew_) return 0;
    if (errno != EEXIST) break;
  }
  const int error = errno;
  temporary_.clear();
  return error;
}

void WholeFile::Fail(const std::string& why) {
  if (!fault_.empty()) return;
  why_ = why;
  fault_ = "cannot write " + Quoted(path_) + ": " + why;
}

// A folder out of room takes no more of a file beside it, but a file that is there can still be
// copied into: what was written so far goes on in the temporary folder, as it does for a folder
// that takes no new file. False where it cannot go there, the temporary as it was, and *why says
// why the temporary folder did not take it (empty where it was not tried).
bool WholeFile::MoveToTemporaryFolder(std::string* why) {
  const fs::path elsewhere = TemporaryFolder();
  if (!anew_ || !existed_ || temporary_.empty() || SameFolder(fs::path(temporary_).parent_path(), elsewhere)) {
    return false;
  }
  if (Attributes(elsewhere) != 0) {
    *why = " (nor can the temporary folder " + Quoted(elsewhere) + " take it: no file made there can go)";
    return false;
  }
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  const int beside = fd_;
  const std::string besideName = temporary_;
  const Placement before = placement_;
  placement_.placing = Placing::kCopiedIn;
  placement_.folder = elsewhere;
  const auto stay = [&] {
    fd_ = beside;
    temporary_ = besideName;
    placement_ = before;
    anew_ = true;
    return false;
  };
  if (const int error = MakeTemporary(); error != 0) {
    *why = " (nor can the temporary folder " + Quoted(elsewhere) + " take it: " + ErrnoText(error) + ")";
    return stay();
  }
  TheTemporaries().names.insert(temporary_);
  // What was written so far, and what comes next after it.
  if (CopyRange(beside, fd_, 0, size_) != 0 || ::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) {
    RemoveTemporary();
    ::close(fd_);
    return stay();
  }
  // The one beside goes, as any temporary does: named where it is left.
  const int moved = fd_;
  const std::string movedName = temporary_;
  fd_ = beside;
  temporary_ = besideName;
  RemoveTemporary();
  ::close(beside);
  fd_ = moved;
  temporary_ = movedName;
  return true;
}

bool WholeFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !fault_.empty()) return false;
  int error = WriteAll(fd_, bytes.data(), bytes.size());
  std::string notMoved;
  if ((error == ENOSPC || error == EDQUOT) && MoveToTemporaryFolder(&notMoved)) {
    error = WriteAll(fd_, bytes.data(), bytes.size());
  }
  if (error != 0) {
    const bool elsewhere = placement_.placing == Placing::kCopiedIn && !temporary_.empty() &&
                           !SameFolder(fs::path(temporary_).parent_path(), FolderOf(end_));
    Fail(ErrnoText(error) +
         (elsewhere ? " (its temporary file " + Quoted(temporary_) + ", to be copied in, could not take it)"
                    : notMoved));
    return false;
  }
  size_ += bytes.size();
  flushed_ = false;
  return true;
}

bool WholeFile::Flush() {
  if (fd_ < 0 || !fault_.empty()) return fault_.empty();
  if (flushed_ || !anew_) return true;
  if (::fsync(fd_) != 0) {
    Fail(ErrnoText(errno));
    return false;
  }
  flushed_ = true;
  return true;
}

void WholeFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool WholeFile::CheckPlace() {
  if (!anew_) return fault_.empty();
  const PathEnd end = ResolvePathEnd(path_);
  const Placement now = PlacementOf(end);
  std::string why = now.why;
  if (why.empty() && now.placing == Placing::kWrittenAsIs) why = "it is no longer a regular file";
  if (!why.empty()) {
    Fail(why);
    Discard();
    return false;
  }
  // Renamed only from beside it: a temporary of the temporary folder, or beside where the path led
  // before, is copied in.
  const fs::path temporaryFolder = fs::path(temporary_).parent_path();
  // Its name still its own: a folder moved away, another made in its place, took it along.
  struct stat named {};
  struct stat held {};
  const bool atItsName = ::stat(temporary_.c_str(), &named) == 0 && ::fstat(fd_, &held) == 0 &&
                         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  const bool beside = atItsName && SameFolder(temporaryFolder, now.folder);
  end_ = end.path;
  existed_ = end.exists;
  placement_.placing = now.placing == Placing::kRenamed && beside ? Placing::kRenamed : Placing::kCopiedIn;
  // A temporary whose folder no longer lets it go is left once the file is in place: known now, it
  // is the run's failure before anything is told.
  if (placement_.placing == Placing::kCopiedIn) {
    int denied = Denied(temporaryFolder, W_OK | X_OK);
    if (denied == 0 && Attributes(temporaryFolder) != 0) denied = EPERM;
    // A folder gone elsewhere is found again by the temporary's descriptor.
    if (denied == EACCES || denied == EPERM || denied == EROFS) Leave(temporary_, denied);
  }
  return true;
}

bool WholeFile::CopyIn() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && size_ > limit.rlim_cur) {
    Fail(ErrnoText(EFBIG));
    return false;
  }
  // A file there is opened as it is (one of another's in a folder of the sticky kind may be
  // written, not made), to be read back too where it may; a new one is made.
  // A lease another process holds makes the open wait for it to let go: that wait is one a signal
  // can end.
  const auto open = [this](int more) {
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | more | (existed_ ? 0 : O_CREAT | O_EXCL);
    const int fd = ::open(end_.c_str(), O_RDWR | flags, 0666);
    return fd < 0 && errno == EACCES ? ::open(end_.c_str(), O_WRONLY | flags, 0666) : fd;
  };
  int to = open(O_NONBLOCK);
  if (to < 0 && errno == EWOULDBLOCK) PlacingGroup::WaitOnOthers([&] { to = open(0); });
  if (to < 0) {
    Fail(ErrnoText(errno));
    return false;
  }
  LockToCopyInto(to);
  struct stat status {};
  const uint64_t before = ::fstat(to, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  const std::optional<std::string> capability = AttributeOf(nullptr, to, kCapability);
  // Its first bytes go to zero before anything else changes, so that until the copy is whole no
  // reader takes it for a whole file, the earlier or the new. They are kept, and put back when the
  // room cannot be had: a full disk or a file-size limit leaves it as it was.
  std::string earlier(std::min(kEnds, before), '\0');
  const bool kept = ::pread(to, earlier.data(), earlier.size(), 0) == static_cast<ssize_t>(earlier.size());
  int error = kept ? ZeroAt(to, 0, earlier.size()) : 0;
  if (error == 0) error = Reserve(to, size_);
  if (error != 0) {
    (void)::ftruncate(to, static_cast<off_t>(before));
    if (kept) (void)WriteAt(to, earlier.data(), earlier.size(), 0);
    GiveBackPrivileges(to, status.st_mode, capability);
    ::close(to);
    if (!existed_) ::unlink(end_.c_str());
    Fail(ErrnoText(error));
    return false;
  }
  // Then the rest comes in, its last bytes zero until they come, and its first bytes last.
  const uint64_t head = std::min(kEnds, size_);
  const uint64_t tail = std::max(head, size_ - std::min(kEnds, size_));
  error = kept ? 0 : ZeroAt(to, 0, std::min(kEnds, before));
  if (error == 0 && ::ftruncate(to, static_cast<off_t>(size_)) != 0) error = errno;
  if (error == 0) error = ZeroAt(to, 0, head);
  if (error == 0) error = ZeroAt(to, tail, size_);
  if (error == 0) error = CopyRange(fd_, to, head, tail);
  if (error == 0) error = CopyRange(fd_, to, tail, size_);
  if (error == 0) error = CopyRange(fd_, to, 0, head);
  if (error == 0) GiveBackPrivileges(to, status.st_mode, capability);
  if (error == 0 && ::fsync(to) != 0) error = errno;
  // Not whole, whatever reached the disk: its first bytes go to zero again where they may.
  const bool marked = error != 0 && ZeroAt(to, 0, std::max<uint64_t>(head, 1)) == 0;
  if (::close(to) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  if (!existed_ && ::unlink(end_.c_str()) == 0) {
    Fail(ErrnoText(error));
  } else {
    Fail(ErrnoText(error) + (marked ? " (as it was copied in: its first bytes are left zero)"
                                    : " (as it was copied in: it is left as far as the copy came)"));
  }
  return false;
}

bool WholeFile::Place() {
  if (fd_ < 0 && !anew_) return fault_.empty();
  if (!held_.empty()) {
    const std::string bytes = std::move(held_);
    held_.clear();
    if (!Write(bytes)) {
      Discard();
      return false;
    }
  }
  if (!Flush()) {
    Discard();
    return false;
  }
  if (!anew_) {
    Close();
    return true;
  }
  std::unique_lock<std::mutex> hold = LockTemporaries();
  anew_ = false;
  bool placed = false;
  bool renamed = placement_.placing == Placing::kRenamed;
  // What the writes took from the temporary (set-ID bits, a capability) is given again after the
  // last, and as the file there is now, whatever changed while the run went: one that cannot be
  // given it is copied in.
  struct stat now {};
  if (renamed && ::lstat(end_.c_str(), &now) == 0 && S_ISREG(now.st_mode) && !GiveAttributes(now)) renamed = false;
  if (renamed) {
    placed = ::rename(temporary_.c_str(), end_.c_str()) == 0;
    const int error = errno;
    if (placed) {
      TheTemporaries().names.erase(temporary_);
      temporary_.clear();
      Close();
      // The new name on the disk too, or a crash may show the earlier file.
      const fs::path folder = FolderOf(end_);
      if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        if (::fsync(fd) != 0 && errno != EINVAL) {
          left_ = "cannot flush the folder of " + Quoted(path_) + ", in place: " + ErrnoText(errno);
        }
        ::close(fd);
      }
      return true;
    }
    // A mount point that no check could tell: copied in from the same temporary.
    if (error != EBUSY) Fail(ErrnoText(error));
  }
  // Its name goes first: what is copied is read from its descriptor, and a kill leaves none.
  if (!temporary_.empty()) RemoveTemporary();
  // No name of it is left for a signal to remove, and the copy may wait on another process.
  if (hold.owns_lock()) hold.unlock();
  if (fault_.empty()) placed = CopyIn();
  Close();
  return placed;
}

void WholeFile::LetGoOfName() {
  if (temporary_.empty() || placement_.placing != Placing::kCopiedIn) return;
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  RemoveTemporary();
}

bool WholeFile::WriteWhole(std::string bytes) {
  if (placement_.placing != Placing::kWrittenAsIs) return Write(bytes);
  held_ = std::move(bytes);
  return true;
}

bool WholeFile::Refuse(const std::string& why) {
  Fail(why);
  Discard();
  return false;
}

void WholeFile::Discard() {
  held_.clear();
  if (!temporary_.empty()) {
    const std::unique_lock<std::mutex> hold = LockTemporaries();
    RemoveTemporary();
  }
  anew_ = false;
  Close();
}

void WholeFile::RemoveTemporary() {
  int error = ::unlink(temporary_.c_str()) == 0 ? 0 : errno;
  std::string where = temporary_;
  // A folder moved away takes it along: it is found by its descriptor, where it went.
  struct stat status {};
  if (error == ENOENT && fd_ >= 0 && ::fstat(fd_, &status) == 0 && status.st_nlink > 0) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd_);
    std::string found(4096, '\0');
    const ssize_t size = ::readlink(link, found.data(), found.size());
    if (size > 0) {
      where = found.substr(0, static_cast<size_t>(size));
      error = ::unlink(where.c_str()) == 0 ? 0 : errno;
    }
  }
  if (error != 0 && error != ENOENT) Leave(where, error);
  TheTemporaries().names.erase(temporary_);
  temporary_.clear();
}

void WholeFile::Leave(const std::string& temporary, int error) {
  // The user is told, in the file's failure where it has one.
  const std::string left = Quoted(temporary);
  if (!left_.empty() || why_.find(left) != std::string::npos) return;
  if (fault_.empty()) {
    left_ = "cannot remove the temporary file " + left + " of " + Quoted(path_) + ": " + ErrnoText(error);
  } else {
    why_ += " (its temporary file " + left + " is left)";
    fault_ += " (its temporary file " + left + " is left)";
  }
}

PlacingGroup::PlacingGroup() : hold_(LockTemporaries()) {
  if (hold_.owns_lock()) tGroup = this;
}

PlacingGroup::~PlacingGroup() {
  if (hold_.owns_lock()) LetGo();
}

void PlacingGroup::LetGo() {
  tGroup = nullptr;
  hold_.unlock();
  // A signal that came meanwhile waited for the files placed so far: it ends the host now, before
  // anything more is placed or told, though the signal thread has not got to it yet.
  if (SignalCameUntold()) AwaitTheEnd();
}

void PlacingGroup::WaitOnOthers(const std::function<void()>& wait) {
  PlacingGroup* const group = tGroup;
  if (group == nullptr) {
    wait();
    return;
  }
  group->LetGo();
  wait();
  // Taken back unless a signal has ended the host meanwhile.
  group->hold_.lock();
  tGroup = group;
}

const WholeFile* PlaceTogether(const std::vector<WholeFile*>& files, std::vector<const WholeFile*>* placed) {
  for (WholeFile* file : files) {
    if (file->Flush()) continue;
    for (WholeFile* other : files) other->Discard();
    return file;
  }
  const PlacingGroup group;
  for (WholeFile* file : files) {
    if (file->Place()) {
      placed->push_back(file);
      continue;
    }
    for (WholeFile* other : files) other->Discard();
    return file;
  }
  return nullptr;
}

namespace {
std::atomic<StandardOutput*> theStandardOutput{nullptr};
}  // namespace

StandardOutput& StandardOutput::Install() {
  // Never destroyed: the streams flush through it as the process exits.
  static StandardOutput* const output = [] {
    auto* made = new StandardOutput;
    // A standard descriptor that is closed would be the next file opened, and take what is
    // written to it: each is held by /dev/null, and standard output's writes fail as they would.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
      (void)::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (fd == STDOUT_FILENO) made->error_ = EBADF;
    }
    cookie_io_functions_t io{};
    io.write = &StandardOutput::WriteOut;
    if (FILE* const stream = ::fopencookie(made, "w", io); stream != nullptr) {
      ::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) == 1 ? _IOLBF : _IOFBF, BUFSIZ);
      std::fflush(stdout);
      stdout = stream;
    }
    std::cout.rdbuf(made);
    theStandardOutput = made;
    return made;
  }();
  return *output;
}

StandardOutput* StandardOutput::Installed() { return theStandardOutput; }

ssize_t StandardOutput::WriteOut(void* self, const char* bytes, size_t size) {
  auto* output = static_cast<StandardOutput*>(self);
  // The stream calls this holding its lock, which Capture takes to begin and end.
  if (output->captured_ != nullptr) {
    output->captured_->append(bytes, size);
    return static_cast<ssize_t>(size);
  }
  if (output->error_ != 0) return -1;
  size_t written = 0;
  const int error = WriteAll(STDOUT_FILENO, bytes, size, &written);
  const void* const end = ::memrchr(bytes, '\n', written);
  output->sinceLineEnd_ = end != nullptr ? static_cast<size_t>(bytes + written - static_cast<const char*>(end) - 1)
                                         : output->sinceLineEnd_ + written;
  if (error == 0) return static_cast<ssize_t>(size);
  output->error_ = error;
  // A verdict told as passed whose line fails is a failed run's, for a signal too.
  for (const int told : {kTold, kDone}) {
    int passed = told;
    gEnd.compare_exchange_strong(passed, told | 1);
  }
  // A line a failing write cut short is taken out again where standard output is a file that ends
  // with it (nothing another process wrote comes after), so that none reads as a whole one (a
  // verdict's beginning reads as a run that passed). What writes there next (standard error, the
  // same file) comes where the line began.
  struct stat out {};
  const bool file = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
  const off_t at = file ? ::lseek(STDOUT_FILENO, 0, SEEK_CUR) : -1;
  const auto cut = static_cast<off_t>(output->sinceLineEnd_);
  if (cut > 0 && at >= cut && out.st_size == at && ::ftruncate(STDOUT_FILENO, at - cut) == 0) {
    (void)::lseek(STDOUT_FILENO, at - cut, SEEK_SET);
  }
  return -1;
}

StandardOutput::int_type StandardOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return std::fputc(traits_type::to_char_type(c), stdout) == EOF || error_ != 0 ? traits_type::eof() : c;
}

std::streamsize StandardOutput::xsputn(const char* text, std::streamsize size) {
  const size_t put = std::fwrite(text, 1, static_cast<size_t>(size), stdout);
  return error_ != 0 ? 0 : static_cast<std::streamsize>(put);
}

int StandardOutput::sync() { return std::fflush(stdout) == 0 && error_ == 0 ? 0 : -1; }

StandardOutput::Put StandardOutput::PutNow(char byte) {
  ::flockfile(stdout);
  Put put = Put::kTaken;
  if (error_ == 0) {
    int error = 0;
    put = PutByteNow(STDOUT_FILENO, byte, &error);
    if (error != 0) error_ = error;
    if (put == Put::kTaken && error == 0) sinceLineEnd_ = byte == '\n' ? 0 : sinceLineEnd_ + 1;
  }
  ::funlockfile(stdout);
  return put;
}

std::string StandardOutput::Capture(const std::function<void()>& call) {
  std::string kept;
  const auto keep = [this](std::string* into) {
    std::cout.flush();
    std::fflush(stdout);
    ::flockfile(stdout);
    captured_ = into;
    ::funlockfile(stdout);
  };
  keep(&kept);
  try {
    call();
  } catch (...) {
    keep(nullptr);
    throw;
  }
  keep(nullptr);
  return kept;
}

std::string StandardOutput::Fault() {
  std::cout.flush();
  std::fflush(stdout);
  return error_ == 0 ? std::string() : "cannot write standard output: " + ErrnoText(error_);
}

}  // namespace orvexhost
