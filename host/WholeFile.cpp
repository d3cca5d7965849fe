#include "WholeFile.h"

#include "tellix/ProfileKeys.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>

namespace orvexhost {

namespace fs = std::filesystem;

namespace {

// The temporary files there are now. The signal thread takes the lock and keeps it, so that no
// temporary is made or renamed once it has removed them.
struct Temporaries {
  std::mutex lock;
  std::set<std::string> names;
};

Temporaries& TheTemporaries() {
  // Never destroyed: the signal thread may reach it while the process exits.
  static Temporaries* const temporaries = new Temporaries;
  return *temporaries;
}

// Whether this thread holds the temporaries' lock for a group of commits (CommitGroup).
thread_local bool tHeld = false;

// The temporaries' lock, unless this thread holds it already.
std::unique_lock<std::mutex> LockTemporaries() {
  if (tHeld) return {};
  return std::unique_lock<std::mutex>(TheTemporaries().lock);
}

void EndBySignal(int signal) {
  Temporaries& temporaries = TheTemporaries();
  temporaries.lock.lock();
  for (const std::string& name : temporaries.names) ::unlink(name.c_str());
  ::signal(signal, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// write(2) to the end of bytes; 0 or the errno of the write that failed.
int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return 0;
}

// A hidden name beside the file, unlikely to be another's: made with O_EXCL, retried when it is.
std::string TemporaryName(const fs::path& end) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Short enough for the system's longest name whatever the file's.
  std::string stem = end.filename().string().substr(0, 200);
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
  return (end.parent_path() / ("." + stem + ".orvex-" + suffix)).string();
}

}  // namespace

void TakeOverSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM}) sigaddset(&ending, signal);
  // Every thread started later inherits the mask: the signals reach only the one that waits.
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  TheTemporaries();
  std::thread([ending] {
    int signal = 0;
    while (sigwait(&ending, &signal) != 0) {
    }
    EndBySignal(signal);
  }).detach();
}

PathEnd ResolvePathEnd(const std::string& path) {
  PathEnd end;
  end.path = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(end.path.c_str(), &end.status) != 0) return end;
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

std::string ReplaceFault(const PathEnd& end) {
  if (end.loop) return ErrnoText(ELOOP);
  if (end.exists && S_ISDIR(end.status.st_mode)) return "it is a folder";
  if (end.exists && !S_ISREG(end.status.st_mode)) return {};  // written as it is
  if (end.exists && ::access(end.path.c_str(), W_OK) != 0) return ErrnoText(errno);
  const fs::path folder = end.path.has_parent_path() ? end.path.parent_path() : fs::path(".");
  // The longest name the folder takes: the nearest folder there says, where it is made later.
  fs::path there = folder;
  while (::access(there.c_str(), F_OK) != 0 && there.has_parent_path() && there.parent_path() != there) {
    there = there.parent_path();
  }
  const long most = ::pathconf(there.c_str(), _PC_NAME_MAX);
  if (end.path.filename().string().size() > static_cast<size_t>(most > 0 ? most : 255)) return ErrnoText(ENAMETOOLONG);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) return {};  // a folder made later is checked as it is made
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "'" + tellix::PrintedText(folder.string()) + "': " + ErrnoText(errno);
  // In a folder of the sticky kind, only the file's owner, the folder's or root may replace it.
  const uid_t user = ::geteuid();
  if (end.exists && (status.st_mode & S_ISVTX) != 0 && user != 0 && end.status.st_uid != user &&
      status.st_uid != user) {
    return ErrnoText(EPERM);
  }
  return {};
}

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool WholeFile::Open(std::string* why) {
  const PathEnd end = ResolvePathEnd(path_);
  end_ = end.path;
  *why = ReplaceFault(end);
  if (!why->empty()) return false;
  if (end.exists && !S_ISREG(end.status.st_mode)) {
    // A FIFO or a device takes what is written as it comes. A FIFO that no one reads would hold
    // the run before it begins: opened without waiting, it is refused.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      *why = errno == ENXIO ? "it is a FIFO that no process reads" : ErrnoText(errno);
      return false;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
  }
  Temporaries& temporaries = TheTemporaries();
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
    temporary_ = TemporaryName(end_);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    *why = ErrnoText(errno);
    temporary_.clear();
    return false;
  }
  // The file that replaces another keeps its owner, where the user may give it, and its
  // permissions (no set-ID bit: the file is data).
  if (end.exists) {
    (void)::fchown(fd_, end.status.st_uid, end.status.st_gid);
    (void)::fchmod(fd_, end.status.st_mode & 0777);
  }
  temporaries.names.insert(temporary_);
  return true;
}

void WholeFile::Fail(const std::string& why) {
  if (!fault_.empty()) return;
  why_ = why;
  fault_ = "cannot write '" + tellix::PrintedText(path_) + "': " + why;
}

bool WholeFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !fault_.empty()) return false;
  const int error = WriteAll(fd_, bytes.data(), bytes.size());
  if (error != 0) {
    Fail(ErrnoText(error));
    return false;
  }
  size_ += bytes.size();
  flushed_ = false;
  return true;
}

bool WholeFile::TruncateTo(uint64_t size) {
  if (fd_ < 0 || temporary_.empty() || !fault_.empty() || size > size_) return false;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 || ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    Fail(ErrnoText(errno));
    return false;
  }
  size_ = size;
  flushed_ = false;
  return true;
}

bool WholeFile::Flush() {
  if (fd_ < 0 || !fault_.empty()) return fault_.empty();
  if (flushed_ || temporary_.empty()) return true;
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

bool WholeFile::Commit() {
  if (fd_ < 0 && temporary_.empty()) return fault_.empty();
  if (!Flush()) {
    Discard();
    return false;
  }
  if (temporary_.empty()) {
    Close();
    return true;
  }
  if (::close(fd_) != 0) Fail(ErrnoText(errno));
  fd_ = -1;
  if (!fault_.empty()) {
    Discard();
    return false;
  }
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  if (::rename(temporary_.c_str(), end_.c_str()) != 0) {
    std::string why = ErrnoText(errno);
    // A folder that no longer lets it be renamed may not let it go either: the user is told.
    if (::unlink(temporary_.c_str()) != 0)
      why += " (its temporary file '" + tellix::PrintedText(temporary_) + "' is left)";
    Fail(why);
  }
  TheTemporaries().names.erase(temporary_);
  temporary_.clear();
  return fault_.empty();
}

bool WholeFile::CheckPlace() {
  if (temporary_.empty()) return fault_.empty();
  const std::string why = ReplaceFault(ResolvePathEnd(path_));
  if (why.empty()) return fault_.empty();
  Fail(why);
  Discard();
  return false;
}

void WholeFile::Discard() {
  Close();
  if (temporary_.empty()) return;
  const std::unique_lock<std::mutex> hold = LockTemporaries();
  ::unlink(temporary_.c_str());
  TheTemporaries().names.erase(temporary_);
  temporary_.clear();
}

CommitGroup::CommitGroup() : hold_(LockTemporaries()) { tHeld = true; }

CommitGroup::~CommitGroup() {
  if (hold_.owns_lock()) tHeld = false;
}

const WholeFile* CommitTogether(const std::vector<WholeFile*>& files) {
  for (WholeFile* file : files) {
    if (file->Flush()) continue;
    for (WholeFile* other : files) other->Discard();
    return file;
  }
  const CommitGroup group;
  for (WholeFile* file : files) {
    if (file->Commit()) continue;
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
  if (output->error_ == 0) output->error_ = WriteAll(STDOUT_FILENO, bytes, size);
  return output->error_ == 0 ? static_cast<ssize_t>(size) : -1;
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
