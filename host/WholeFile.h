// Every file the host writes (WAV, --json, --dot) is replaced only by a whole one: it is written
// beside where its path leads under a temporary name and renamed over it once whole and flushed,
// so that a failed, stopped or killed run leaves the earlier file as it was. A path that leads to
// no regular file (a FIFO, a device) is written as it is. Main thread only; the signal thread of
// TakeOverSignals reads the temporary names under the writers' lock.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace orvexhost {

// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file-size limit is a failed write like
// a full disk; SIGINT and SIGTERM go to a thread of their own, which removes every temporary file
// and then ends the process as the signal asks. SIGHUP is the plug-in's (it logs its capture state)
// and ends no run. Called first in main, before any thread starts.
void TakeOverSignals();

// Where a path leads once the links at its end are followed: the file there, or, past a link that
// leads nowhere, the name opening it would make. exists: a file is there (status is its lstat).
struct PathEnd {
  std::filesystem::path path;
  bool exists = false;
  bool loop = false;  // the links loop, or go on too long to follow
  struct stat status {};
};
PathEnd ResolvePathEnd(const std::string& path);

// Why a file cannot be replaced where the path leads, before anything is written; empty when it
// can: a loop of links, a folder there, a file the user may not write, a folder that cannot take
// the temporary, a name too long for its folder, a file in a folder of the sticky kind that the
// user may not replace. A path to no regular file (written as it is) and a folder not made yet
// pass.
std::string ReplaceFault(const PathEnd& end);

// The reason for an errno value, as the system words it.
std::string ErrnoText(int error);

class WholeFile {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  // A file not committed leaves the earlier one as it was.
  ~WholeFile() { Discard(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Makes the temporary file beside where the path leads (or opens the path itself when it leads
  // to no regular file). False with why: a folder there, a file the user may not write, a folder
  // that cannot take the temporary.
  bool Open(std::string* why);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends; false once a write has failed (Fault() says why), and nothing more is written.
  bool Write(std::string_view bytes);
  // Bytes written so far, and a way back to fewer, which only a temporary file has.
  uint64_t Size() const { return size_; }
  bool TruncateTo(uint64_t size);
  // Flushes what was written to the disk; false (Fault() says why) when it cannot be.
  bool Flush();
  // Renames the flushed temporary over the file the path leads to (a link stays, its target is
  // replaced); false with Fault() when a write, the flush or the rename failed, the temporary gone.
  bool Commit();
  // Whether the temporary can go in place, the file system being as it is now (ReplaceFault where
  // the path leads); a file written as it is can. One that cannot fails (Fault(), Why()) and its
  // temporary goes: Commit then fails with that fault.
  bool CheckPlace();
  // The temporary goes; the earlier file stays as it was.
  void Discard();

  const std::string& Path() const { return path_; }
  // "cannot write '<path>': <why>" for the first failure; empty while none has been.
  const std::string& Fault() const { return fault_; }
  // Only why, as the system says it.
  const std::string& Why() const { return why_; }

 private:
  void Fail(const std::string& why);
  void Close();

  std::string path_;
  std::filesystem::path end_;  // what the temporary replaces
  std::string temporary_;      // empty: written in place
  int fd_ = -1;
  uint64_t size_ = 0;
  bool flushed_ = false;
  std::string fault_;
  std::string why_;
};

// Files that are replaced together: each is renamed only once all are whole and flushed. The file
// that failed (null: none), every temporary gone and every earlier file as it was; a rename that
// fails after others were made leaves those made.
const WholeFile* CommitTogether(const std::vector<WholeFile*>& files);

// While one lives, no signal ends the process (the signal thread waits for the lock it holds):
// the files committed under it are all in place before the process ends. Main thread.
class CommitGroup {
 public:
  CommitGroup();
  ~CommitGroup();
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;  // none inside another group
};

// Standard output for the run's text, std::cout's and the C library's alike (the plug-in prints its
// objects with printf), in one buffer: each write goes to the descriptor with write(2), so that a
// failure is seen with its reason, and nothing after it is taken. Line-buffered on a terminal.
class StandardOutput : public std::streambuf {
 public:
  // Installs the one instance as std::cout's buffer and stdout's stream; it lives to the process's
  // end.
  static StandardOutput& Install();
  // The instance once installed, else null (std::cout keeps its own buffer).
  static StandardOutput* Installed();
  // "cannot write standard output: <why>" once a write failed, after flushing what is buffered.
  std::string Fault();
  // Runs call and returns what reached standard output meanwhile (what the plug-in prints with
  // printf, say), which is kept out of it; what was written before goes out first. Main thread.
  std::string Capture(const std::function<void()>& call);

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override;

 private:
  StandardOutput() = default;
  static ssize_t WriteOut(void* self, const char* bytes, size_t size);

  std::atomic<int> error_{0};        // the first write that failed; printf may write from any thread
  std::string* captured_ = nullptr;  // while Capture runs; guarded by stdout's own lock
};

}  // namespace orvexhost
