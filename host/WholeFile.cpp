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
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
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
  // A loop of links: opening the path itself says why.
  end.path = path;
  end.exists = ::stat(path.c_str(), &end.status) == 0;
  return end;
}

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

bool WholeFile::Open(std::string* why) {
  const PathEnd end = ResolvePathEnd(path_);
  end_ = end.path;
  if (end.exists && S_ISDIR(end.status.st_mode)) {
    *why = "it is a folder";
    return false;
  }
  if (end.exists && !S_ISREG(end.status.st_mode)) {
    // A FIFO or a device takes what is written as it comes.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) *why = ErrnoText(errno);
    return fd_ >= 0;
  }
  if (end.exists && ::access(end_.c_str(), W_OK) != 0) {
    *why = ErrnoText(errno);
    return false;
  }
  Temporaries& temporaries = TheTemporaries();
  std::lock_guard<std::mutex> hold(temporaries.lock);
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
  // The file that replaces another keeps its permissions.
  if (end.exists) (void)::fchmod(fd_, end.status.st_mode & 07777);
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
  Temporaries& temporaries = TheTemporaries();
  std::lock_guard<std::mutex> hold(temporaries.lock);
  if (::rename(temporary_.c_str(), end_.c_str()) != 0) {
    Fail(ErrnoText(errno));
    ::unlink(temporary_.c_str());
  }
  temporaries.names.erase(temporary_);
  temporary_.clear();
  return fault_.empty();
}

void WholeFile::Discard() {
  Close();
  if (temporary_.empty()) return;
  Temporaries& temporaries = TheTemporaries();
  std::lock_guard<std::mutex> hold(temporaries.lock);
  ::unlink(temporary_.c_str());
  temporaries.names.erase(temporary_);
  temporary_.clear();
}

const WholeFile* CommitTogether(const std::vector<WholeFile*>& files) {
  for (bool flushed : {false, true}) {
    for (WholeFile* file : files) {
      if (flushed ? file->Commit() : file->Flush()) continue;
      for (WholeFile* other : files) other->Discard();
      return file;
    }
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
