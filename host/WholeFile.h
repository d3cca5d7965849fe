// Every file the host writes (WAV, --json, --dot) is replaced only by a whole one. It is written
// whole away from its place under a temporary name, flushed, and put there once the run has ended:
// renamed over the file from beside it where a rename can replace it, else copied into it (a mount
// point, a file with several hard links, a folder that takes no new file or lets none go), from
// beside it where its folder lets a file be made and removed, else from the temporary folder. A
// failed or stopped run leaves the earlier file as it was. A path that leads to no regular file (a
// FIFO, a device) is written as the run goes. Main thread only; the signal thread of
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
// a full disk. Every other signal that ends the process by default and can be caught (SIGINT,
// SIGTERM, SIGQUIT, SIGUSR1, the real-time ones, ...; a fault's kind too, when a process sends it)
// goes to a thread of its own, which removes every temporary file and then ends the process as the
// signal asks. A fault of the process's own goes to the action there was before (a sanitizer's
// report, or the default), its temporary files removed where that can be done at once. SIGHUP is
// the plug-in's (it logs its capture state) and ends no run. Called first in main, before any
// thread starts.
void TakeOverSignals();
// From now on, a signal that would end the process ends it with this exit status, the one told,
// rather than by the signal: nothing told is taken back. What the host writes after it is given a
// moment to go out, until RunDone. A standard output that fails from then on makes a 0 a 1. Where a
// signal has come first, it ends the process, and this never returns.
void RunTold(int status);
// All is said: a signal from now on ends the process with the status told at once.
void RunDone();
// Writes the verdict line (its end included) to standard output, once it can take it, and tells its
// status from the line's first byte on (RunTold). A signal that comes first ends the process by the
// signal, nothing of the line told: this then never returns. Main thread.
void TellVerdictLine(const std::string& line, int status);

// Writes the one line on standard error of a run that told nothing before it (a refusal, 2; a
// failure before the run began, 1), told as the verdict line is: a signal that comes before its
// first byte is out ends the process by the signal, one that comes after ends it with status once
// the rest has had its moment. Once a verdict is told, it is a line after it (SayOnStandardError).
// Main thread.
void TellOnStandardError(const std::string& line, int status);

// Writes a line of the host's own (its end included) to standard error, once what standard output
// holds is out: a standard error that is full and does not block is waited on, as for the log's
// lines, and the wait is one a signal ends.
void SayOnStandardError(const std::string& line);

// Where a path leads once the links at its end are followed: the file there, or, past a link that
// leads nowhere, the name opening it would make. exists: a file is there (status is its lstat).
struct PathEnd {
  std::filesystem::path path;
  bool exists = false;
  bool loop = false;  // the links loop, or go on too long to follow
  struct stat status {};
};
PathEnd ResolvePathEnd(const std::string& path);

// How a file goes to where its path leads.
enum class Placing {
  kRenamed,      // its temporary, beside it, is renamed over it
  kCopiedIn,     // its temporary is copied into it (truncated, written, flushed)
  kWrittenAsIs,  // a FIFO or a device: written as the run goes
};

// How the file where a path leads can be replaced, the file system being as it is now, and the
// folder its temporary is made in; why it cannot be, else empty: a loop of links, a folder there, a
// file the user may not write, an append-only file, a name too long for its folder, a folder that
// takes no new file. A file that a rename cannot replace (a mount point, one of several hard links,
// one in a folder that lets no file be made and removed, another user's in a folder of the sticky
// kind) is copied in. A folder not made yet passes: it is checked as it is made.
struct Placement {
  Placing placing = Placing::kRenamed;
  std::filesystem::path folder;
  std::string why;
};
Placement PlacementOf(const PathEnd& end);

// The folder a path's name is in: "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// The reason for an errno value, as the system words it.
std::string ErrnoText(int error);

class WholeFile {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  // A file not placed leaves the earlier one as it was.
  ~WholeFile() { Discard(); }
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Before the run: how the file will go in place (PlacementOf). A FIFO or a device is opened here,
  // and held: one that no process reads is refused, not waited on. False with why; nothing is made.
  bool Check(std::string* why);
  // Makes the temporary file where Check found it goes (Check again first, since the folder may
  // have been made since). False with why.
  bool Open(std::string* why);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends; false once a write has failed (Fault() says why), and nothing more is written.
  bool Write(std::string_view bytes);
  // The file's whole bytes: written now into its temporary, or, for a file written as it is (a
  // FIFO, a device), only as it goes in place, so that it takes nothing of a run that fails first.
  bool WriteWhole(std::string bytes);
  // Flushes what was written to the disk; false (Fault() says why) when it cannot be.
  bool Flush();
  // Whether the temporary can still go in place, the file system being as it is now. One that
  // cannot fails (Fault(), Why()) and its temporary goes.
  bool CheckPlace();
  // Puts the flushed temporary in place, renamed or copied in as CheckPlace found (a rename refused
  // as busy, at a mount point no check could tell, falls back to copying in), and removes it; a
  // file written as it is is closed. False with Fault(), the temporary gone.
  bool Place();
  // The temporary goes; the earlier file stays as it was.
  void Discard();
  // Fails the file for why (Fault(), Why(); a file that failed before keeps its first failure),
  // and discards it. Always false.
  bool Refuse(const std::string& why);
  // A temporary to be copied in loses its name now, before its last bytes are written (the copy
  // reads its descriptor): one its folder will not let go is known before they tell (Left()).
  void LetGoOfName();

  const std::string& Path() const { return path_; }
  Placing How() const { return placement_.placing; }
  // "cannot write '<path>': <why>" for the first failure; empty while none has been.
  const std::string& Fault() const { return fault_; }
  // Only why, as the system says it, and what it left: "(its temporary file '<name>' is left)".
  const std::string& Why() const { return why_; }
  // What a file left wrong where nothing failed before: a temporary that could not be removed
  // ("cannot remove the temporary file '<name>' of '<path>': <why>"), a folder that could not be
  // flushed after the rename; empty when nothing is.
  const std::string& Left() const { return left_; }

 private:
  void Fail(const std::string& why);
  void Close();
  bool CopyIn();
  // Under the temporaries' lock: a temporary made where the placement says (0, or the errno), and
  // one removed, or named where it is left.
  int MakeTemporary();
  bool MoveToTemporaryFolder(std::string* why);
  // The owner, permissions and extended attributes of the file there (status: as it is now) given
  // to the temporary; false when one cannot be.
  bool GiveAttributes(const struct stat& status);
  void RemoveTemporary();
  void Leave(const std::string& temporary, int error);

  std::string path_;
  std::filesystem::path end_;  // where the path leads: what the temporary replaces
  Placement placement_;
  bool checked_ = false;
  std::string temporary_;  // its name; empty: none made, or let go before a copy
  bool anew_ = false;      // written into a temporary, not as it is, and not yet placed
  int fd_ = -1;
  uint64_t size_ = 0;
  bool flushed_ = false;
  struct stat earlier_ {};  // the file there at the check, for the owner and mode of a renamed one
  bool existed_ = false;
  std::string held_;  // a file written as it is: what it takes as it goes in place
  std::string fault_;
  std::string why_;
  std::string left_;
};

// Files that go in place together (the WAV files): each once all are whole and flushed. The file
// that failed (null: none), and placed, those that went in place before it; the others' temporaries
// go and their earlier files stay.
const WholeFile* PlaceTogether(const std::vector<WholeFile*>& files, std::vector<const WholeFile*>* placed);

// While one lives, no signal ends the process (the signal thread waits for the lock it holds):
// the files placed under it are all in place before the process ends, but for a wait on another
// process (WaitOnOthers). Main thread.
class PlacingGroup {
 public:
  PlacingGroup();
  ~PlacingGroup();
  PlacingGroup(const PlacingGroup&) = delete;
  PlacingGroup& operator=(const PlacingGroup&) = delete;

  // Runs wait, a wait on another process (a FIFO's reader, another's lock on a file), with the
  // group this thread holds let go: a signal that came or comes meanwhile ends the process then,
  // the files placed before in place and the others as they were. Without a group, just runs it.
  static void WaitOnOthers(const std::function<void()>& wait);

 private:
  void LetGo();

  std::unique_lock<std::mutex> hold_;  // none inside another group
};

// Standard output for the run's text, std::cout's and the C library's alike (the plug-in prints its
// objects with printf), in one buffer: each write goes to the descriptor with write(2), so that a
// failure is seen with its reason, and nothing after it is taken; a descriptor that is not blocking
// is waited on when full. A file keeps whole lines only: what a failing write left of a line goes
// again. Line-buffered on a terminal.
class StandardOutput : public std::streambuf {
 public:
  // Installs the one instance as std::cout's buffer and stdout's stream; it lives to the process's
  // end.
  static StandardOutput& Install();
  // The instance once installed, else null (std::cout keeps its own buffer).
  static StandardOutput* Installed();
  // "cannot write standard output: <why>" once a write failed, after flushing what is buffered.
  std::string Fault();
  // How a byte written without waiting went: taken (or failed, Fault() says), refused as standard
  // output is full now, or not tried, since standard output cannot say (a file, a terminal).
  enum class Put { kTaken, kFull, kMayWait };
  // One byte, once what is buffered is out, without waiting for standard output to take it. Main
  // thread.
  Put PutNow(char byte);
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
  size_t sinceLineEnd_ = 0;          // bytes written after the last line end; guarded so too
};

}  // namespace orvexhost
