// The files orvex-host writes (--json, --dot, the WAV files of --out) are replaced only by whole
// ones: a run whose write fails part of the way (a file-size limit, a FIFO whose reader stops),
// whose standard output closes, or that a signal stops, leaves every earlier file as it was and
// no temporary file beside it; a failure of a write is the run's, in its verdict, never a signal
// that kills the host.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AsNobody.h"
#include "RowSkips.h"
#include "RunProgram.h"
#include "ShellQuoted.h"
#include "TempDir.h"
#include "tellix/ProfileKeys.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// orvex-host, or the host ORVEX_TEST_HOST names.
const std::string kHost = oxtest::TestHost(ORVEX_HOST);

std::string ReadFile(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<json> Records(const std::string& inPath) {
  std::vector<json> records;
  std::istringstream lines(ReadFile(inPath));
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  return records;
}

// The file's last record; where it holds none, a failure and null.
json LastRecord(const std::string& inPath) {
  const std::vector<json> records = Records(inPath);
  if (records.empty()) {
    ADD_FAILURE() << "no record in " << inPath;
    return json();
  }
  return records.back();
}

// Every file below the folder, by its path relative to it.
std::set<std::string> FilesBelow(const fs::path& inFolder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(inFolder)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(inFolder).string());
  }
  return files;
}

std::vector<std::string> HostRun(const std::string& inProduct, const std::string& inScenario) {
  return {kHost,        "--product",  ORVEX_SOURCE_DIR "/products/" + inProduct,  "--plugin",
          ORVEX_PLUGIN, "--scenario", ORVEX_SOURCE_DIR "/scenarios/" + inScenario};
}

// The last line of standard error, without "orvex-host: " and its end.
std::string Said(const std::string& inStderrPath) {
  const std::string err = ReadFile(inStderrPath);
  const size_t last = err.size() < 2 ? 0 : err.rfind('\n', err.size() - 2) + 1;
  const std::string said = err.substr(last);
  const std::string prefix = "orvex-host: ";
  if (said.rfind(prefix, 0) != 0 || said.back() != '\n') return "not a line of the host: " + err;
  return said.substr(prefix.size(), said.size() - prefix.size() - 1);
}

std::string Ending(const std::string& inText, size_t inSize) {
  return inText.substr(inText.size() - std::min(inText.size(), inSize));
}

// What a run told on stdout once it had begun: one verdict line, its last line, after the "wrote"
// lines (each of them once). Nothing told is taken back.
void ExpectToldOnce(const std::string& inOutput) {
  size_t verdicts = 0;
  std::set<std::string> wrote;
  std::istringstream lines(inOutput);
  std::string last;
  for (std::string line; std::getline(lines, line); last = line) {
    if (line.rfind("verdict: ", 0) == 0) ++verdicts;
    if (line.rfind("wrote ", 0) == 0) {
      EXPECT_TRUE(wrote.insert(line).second) << line;
      EXPECT_EQ(verdicts, 0u) << line;
    }
  }
  EXPECT_EQ(verdicts, 1u) << Ending(inOutput, 2000);
  EXPECT_EQ(last.rfind("verdict: ", 0), 0u) << Ending(inOutput, 2000);
  EXPECT_EQ(inOutput.back(), '\n');
}

// A FIFO's read end, opened before its writer starts: the writer's open then does not wait.
int ReadEnd(const std::string& inFifo) { return ::open(inFifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

// The FIFO's poll events once it can be read (bytes, or its writer gone), waited for a generous
// time while the host runs; none after that time, or once the host has ended (inEnded, its EndOf)
// without a writer ever opening it, which none then will.
short Readable(int inFd, int inEnded) {
  pollfd ready[2] = {{inFd, POLLIN, 0}, {inEnded, POLLIN, 0}};
  if (::poll(ready, 2, 120000) <= 0) return 0;
  if (ready[0].revents != 0) return ready[0].revents;
  // Ended: what it wrote shows at once.
  ::poll(ready, 1, 0);
  return ready[0].revents;
}

// A thread that reads a FIFO (its read end, which the thread closes) into *read to its end: its
// writer gone, or the host ended without opening it. The host is the writer; it has just started.
std::thread ReadAll(int inFd, const oxtest::Program& inHost, std::string* read) {
  const int ended = oxtest::EndOf(inHost.Pid());
  return std::thread([inFd, ended, read] {
    char buffer[4096];
    for (short events; (events = Readable(inFd, ended)) != 0;) {
      const ssize_t got = ::read(inFd, buffer, sizeof buffer);
      if (got > 0) read->append(buffer, static_cast<size_t>(got));
      if (got == 0 && (events & POLLHUP) != 0) break;
    }
    ::close(inFd);
    if (ended >= 0) ::close(ended);
  });
}

// Whether a condition holds within a generous time, looked at every 5 ms. For one the host brings
// about, the wait below.
bool Eventually(const std::function<bool()>& inHolds, int inSeconds = 120) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
  while (!inHolds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 5);
  }
  return true;
}

// What a wait on the host does with its standard output meanwhile: reads it, so that a host that
// does not hold where the case expects it to runs on to its end rather than into a full pipe; or
// leaves it, where the case fills the pipe on purpose.
enum class Meanwhile { kReadOutput, kLeaveOutput };

// Whether a condition the host brings about holds within a generous time. A host that has ended
// brings nothing more about: the wait fails at once, saying how the host ended before what.
::testing::AssertionResult Eventually(oxtest::Program& inHost, const std::function<bool()>& inHolds,
                                      const std::string& inWhat, Meanwhile inOutput = Meanwhile::kReadOutput,
                                      int inSeconds = 120) {
  bool ended = false;
  const auto holdsOrEnded = [&] {
    if (inOutput == Meanwhile::kReadOutput) inHost.ReadWhatIsThere();
    return inHolds() || (ended = inHost.Ended());
  };
  // Looked at once more after the end: the host may have brought it about as it ended.
  if (Eventually(holdsOrEnded, inSeconds) && (!ended || inHolds())) return ::testing::AssertionSuccess();
  if (ended) return ::testing::AssertionFailure() << "the host " << inHost.HowItEnded() << " before " << inWhat;
  return ::testing::AssertionFailure() << "waited " << inSeconds << " s, the host running, for this: " << inWhat;
}

// Waits for the host to make a file, its mark.
::testing::AssertionResult Appears(const std::string& inPath, oxtest::Program& inHost,
                                   Meanwhile inOutput = Meanwhile::kReadOutput) {
  const auto there = [&] { return fs::exists(inPath); };
  return Eventually(inHost, there, "it made its mark '" + inPath + "'", inOutput);
}

// Reads the host's standard output until it holds the text; a host that ends first fails the wait,
// saying how it ended.
::testing::AssertionResult Prints(oxtest::Program& inHost, const std::string& inText, int inSeconds = 120) {
  if (inHost.ReadUntil(inText, inSeconds)) return ::testing::AssertionSuccess();
  // Its output ends as it ends: a moment to be reaped.
  Eventually([&] { return inHost.Ended(); }, 5);
  const std::string what = "it printed " + ::testing::PrintToString(inText) + " (it printed " +
                           ::testing::PrintToString(Ending(inHost.Output(), 300)) + ")";
  if (inHost.Ended()) return ::testing::AssertionFailure() << "the host " << inHost.HowItEnded() << " before " << what;
  return ::testing::AssertionFailure() << "waited " << inSeconds << " s, the host running, for this: " << what;
}

// A scenario whose second step fails: a notification that is never posted.
std::string FailingScenario(const oxtest::TempDir& inFolder) {
  return inFolder.Write("fails.json", R"({"steps": [{"op": "get", "object": "system", "selector": "dev#"},
                                  {"op": "expectNotification", "name": "never.posted"}]})");
}

// The file's attributes (FS_APPEND_FL, FS_IMMUTABLE_FL) set while it lives, then cleared: only
// root may set them, and a file system may not take them (Set() says).
class Attributes {
 public:
  Attributes(const std::string& inPath, int inFlags) : mPath(inPath), mFlags(inFlags) { mSet = Change(true); }
  ~Attributes() {
    if (mSet) Change(false);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  bool Set() const { return mSet; }
  void Clear() {
    if (mSet) mSet = !Change(false);
  }

 private:
  bool Change(bool inOn) const {
    const int fd = ::open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = inOn ? flags | mFlags : flags & ~mFlags;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  std::string mPath;
  int mFlags;
  bool mSet = false;
};

// A file mounted over another while it lives (a bind mount, as a container hands out a file): only
// root may.
class BindMount {
 public:
  BindMount(const std::string& inSource, const std::string& inTarget) : mTarget(inTarget) {
    mMounted = ::mount(inSource.c_str(), inTarget.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~BindMount() {
    if (mMounted) ::umount2(mTarget.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool Mounted() const { return mMounted; }

 private:
  std::string mTarget;
  bool mMounted = false;
};

// A variable the loader reads: the run's own value joined to this process's, if any, in one entry
// in place of this process's (of two entries of one name, the loader takes the last, getenv the
// first).
std::vector<std::string> Joined(const char* inName, const std::string& inOwn, char inSeparator, bool inOwnFirst) {
  const char* const given = std::getenv(inName);
  if (given == nullptr || *given == '\0') return {inName, std::string(inName) + "=" + inOwn};
  return {inName, std::string(inName) + "=" + (inOwnFirst ? inOwn + inSeparator + given : given + inSeparator + inOwn)};
}

// The environment of a run whose system calls misbehave as the entries say (FileFaults.cpp). The
// loader splits LD_PRELOAD at blanks and colons, which the build's path may hold: the library is
// named bare, found in its own folder first in LD_LIBRARY_PATH, which splits at colons and
// semicolons alone. A loader that cannot preload it says so on stderr and runs the host without
// the faults, which a case would wait on: the case fails at once instead. The sanitizer's runtime
// takes a library before its own.
std::vector<std::string> Faulty(std::vector<std::string> inEntries) {
  const fs::path library = ORVEX_FILE_FAULTS;
  std::vector<std::string> loader = Joined("LD_PRELOAD", library.filename().string(), ' ', false);
  const std::vector<std::string> path = Joined("LD_LIBRARY_PATH", library.parent_path().string(), ':', true);
  loader.insert(loader.end(), path.begin(), path.end());
  loader.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  static const std::string refused = [&] {
    const oxtest::TempDir folder("orvex-faults-preloaded");
    const std::string err = folder.File("err.txt");
    oxtest::RunProgram({kHost, "--version"}, loader, "/dev/null", err);
    const std::string said = ReadFile(err);
    const size_t at = said.find("'" + library.filename().string() + "' from LD_PRELOAD cannot be preloaded");
    if (at == std::string::npos) return std::string();
    const size_t before = said.rfind('\n', at);
    const size_t line = before == std::string::npos ? 0 : before + 1;
    return said.substr(line, said.find('\n', at) - line);
  }();
  if (!refused.empty()) {
    throw std::runtime_error("the loader does not preload the faults library from its folder '" +
                             library.parent_path().string() + "': " + refused);
  }
  inEntries.insert(inEntries.end(), loader.begin(), loader.end());
  inEntries.push_back("ORVEX_LOG_STDERR=0");
  return inEntries;
}

// SIGIO ignored while one lives: a lease's holder is told of a break by it, which would end this
// process.
struct IgnoredIo {
  IgnoredIo() = default;
  IgnoredIo(const IgnoredIo&) = delete;
  IgnoredIo& operator=(const IgnoredIo&) = delete;
  ~IgnoredIo() { ::signal(SIGIO, earlier); }
  void (*earlier)(int) = ::signal(SIGIO, SIG_IGN);
};

// A folder of the files an earlier run left, each of which a failed run keeps as it was.
struct EarlierFiles {
  explicit EarlierFiles(const oxtest::TempDir& inFolder) : folder(inFolder) {
    fs::create_directory(inFolder.Path() / "wavs");
    for (const char* name : {"run.json", "run.dot", "wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"}) {
      std::ofstream(inFolder.File(name)) << "earlier " << name << "\n";
      names.insert(name);
    }
  }
  // The files that are still as they were, and those that are no longer (a FIFO put in the place of
  // one is neither).
  void ExpectKept(const std::set<std::string>& inKept) const {
    for (const std::string& name : names) {
      if (fs::is_fifo(fs::symlink_status(folder.File(name)))) continue;
      const bool kept = ReadFile(folder.File(name)) == "earlier " + name + "\n";
      EXPECT_EQ(kept, inKept.count(name) == 1) << name;
    }
  }
  const oxtest::TempDir& folder;
  std::set<std::string> names;
};

// The byte offset of the first record of a kind (and, for a step's, past the start-up) in a run's
// JSON lines.
size_t RecordOffset(const std::string& inRecords, const std::string& inKind) {
  size_t at = 0;
  std::istringstream lines(inRecords);
  for (std::string line; std::getline(lines, line); at += line.size() + 1) {
    const json record = json::parse(line);
    if (record["record"] != inKind) continue;
    if (inKind == "route" && record["step"] == 0) continue;
    return at;
  }
  ADD_FAILURE() << "no " << inKind << " record";
  return 0;
}

// A file-size limit cuts the run's writing inside one of its records, or inside a WAV file: the
// run ends in its verdict (after the step whose record was cut, before any WAV file), exit 1, and
// the file that failed, like every WAV file of a run that failed before they were all whole, is
// the earlier one still; the --json file of a run that failed elsewhere takes the failed verdict.
// A run that ends well replaces them all, the file at the end of a link in the link's place.
TEST(HostFiles, AFileIsReplacedOnlyByAWholeOne) {
  struct Case {
    const char* what;
    const char* product;
    const char* scenario;
    const char* cutIn;  // the kind of record the limit falls in; "wav": past the records
    bool out;           // --out
    std::string verdict;
    std::set<std::string> kept;
  };
  const std::set<std::string> wavs = {"wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"};
  const Case cases[] = {
      {"a step's record",
       "generic.json",
       "jack-plug.json",
       "route",
       false,
       "\nverdict: 3 steps run, 2 expectations held; the run failed: ",
       {"run.json"}},
      {"an output record",
       "generic.json",
       "default.json",
       "output",
       true,
       "\nverdict: 6 steps run, 1 expectation held; the run failed: ",
       {"run.json", "wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"}},
      {"the verdict record",
       "generic.json",
       "default.json",
       "verdict",
       false,
       "\nverdict: 6 steps run, 1 expectation held; the run failed: ",
       {"run.json"}},
      {"a WAV file", "generic.json", "default.json", "wav", true,
       "\nverdict: 6 steps run, 1 expectation held; the run failed: ", wavs},
      {"nothing", "generic.json", "default.json", nullptr, true, "\nverdict: 6 steps run, 1 expectation held\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oxtest::TempDir folder("orvex-host-whole-files");
    // What the run writes, unlimited, says where its records lie: the same run writes the same.
    std::vector<std::string> probe = HostRun(c.product, c.scenario);
    probe.insert(probe.end(), {"--json", folder.File("probe.json")});
    ASSERT_EQ(oxtest::RunProgram(probe, {"ORVEX_LOG_STDERR=0"}), 0);
    const std::string probed = ReadFile(folder.File("probe.json"));
    fs::remove(folder.File("probe.json"));
    rlim_t limit = 0;
    if (c.cutIn != nullptr) {
      limit = std::string(c.cutIn) == "wav" ? probed.size() + 4096 : RecordOffset(probed, c.cutIn) + 30;
    }
    const EarlierFiles earlier(folder);
    // The JSON file is a link: what it leads to is replaced, the link stays.
    fs::rename(folder.File("run.json"), folder.File("target.json"));
    fs::create_symlink("target.json", folder.File("run.json"));
    std::vector<std::string> run = HostRun(c.product, c.scenario);
    run.insert(run.end(), {"--json", folder.File("run.json"), "--dot", folder.File("run.dot")});
    if (c.out) run.insert(run.end(), {"--out", folder.File("wavs")});
    const std::string err = folder.File("err.txt");
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, err, limit);
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.cutIn == nullptr ? 0 : 1) << ReadFile(err);
    ExpectToldOnce(host.Output());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.File("run.json"))));
    std::set<std::string> files = {"run.json", "target.json", "run.dot", "err.txt"};
    files.insert(wavs.begin(), wavs.end());
    EXPECT_EQ(FilesBelow(folder.Path()), files) << "no temporary file is left";
    const bool jsonKept = ReadFile(folder.File("target.json")) == "earlier run.json\n";
    EXPECT_EQ(jsonKept, c.kept.count("run.json") == 1);
    // The graphs are whole well below every limit here: a failed run's replace the earlier ones.
    EXPECT_EQ(Ending(ReadFile(folder.File("run.dot")), 2), "}\n");
    for (const std::string& wav : wavs) {
      const std::string bytes = ReadFile(folder.File(wav));
      EXPECT_EQ(bytes == "earlier " + wav + "\n", !c.out || c.kept.count(wav) == 1) << wav;
      if (c.out && c.kept.count(wav) == 0) {
        EXPECT_EQ(bytes.substr(0, 4), "RIFF") << wav;
      }
    }
    if (c.cutIn == nullptr) {
      EXPECT_EQ(Ending(host.Output(), c.verdict.size()), c.verdict);
      EXPECT_EQ(ReadFile(folder.File("target.json")), probed);
      continue;
    }
    const std::string why = Said(err);
    const std::string file =
        std::string(c.cutIn) == "wav" ? "audio file '" + folder.File("wavs") : "'" + folder.File("run.json");
    EXPECT_EQ(why.rfind("cannot write " + file, 0), 0u) << why;
    EXPECT_NE(why.find(": File too large"), std::string::npos) << why;
    EXPECT_EQ(Ending(host.Output(), c.verdict.size() + why.size() + 1), c.verdict + why + "\n");
    if (!jsonKept) {
      EXPECT_EQ(LastRecord(folder.File("target.json")),
                json({{"record", "verdict"}, {"steps", 6}, {"expectations", 1}, {"failed", {{"why", why}}}}));
    }
  }
}

// A bare name is written beside itself in the working folder: a write cut short there names the
// file alone, not a temporary to be copied in, and leaves none.
TEST(HostFiles, ABareNameIsWrittenBesideItself) {
  const oxtest::TempDir folder("orvex-host-bare-name");
  const std::string command = "cd " + oxtest::ShellQuoted(folder.Path().string()) + " && exec \"$@\"";
  std::vector<std::string> run = {"/bin/sh", "-c", command, "sh"};
  for (const std::string& argument : HostRun("generic.json", "default.json")) run.push_back(argument);
  run.insert(run.end(), {"--json", "run.json"});
  oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"), 3000);
  const int status = host.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  ExpectToldOnce(host.Output());
  EXPECT_EQ(Said(folder.File("err.txt")), "cannot write 'run.json': File too large");
  EXPECT_EQ(FilesBelow(folder.Path()), std::set<std::string>{"err.txt"});
}

// Reads a FIFO's first bytes, then closes it. The pipe holds a page, so that the writer is still
// writing then and its next write finds no reader. The FIFO is made and opened before the host, its
// writer, starts; the reading starts once it has, and stops once it has ended.
class StoppingReader {
 public:
  StoppingReader(const std::string& inPath, size_t inBytes) : mBytes(inBytes) {
    EXPECT_EQ(::mkfifo(inPath.c_str(), 0644), 0);
    mFd = ReadEnd(inPath);
    EXPECT_GE(::fcntl(mFd, F_SETPIPE_SZ, 4096), 0);
  }
  void Start(const oxtest::Program& inHost) {
    const int ended = oxtest::EndOf(inHost.Pid());
    mThread = std::thread([this, ended] {
      size_t read = 0;
      while (read < mBytes) {
        const short events = Readable(mFd, ended);
        if (events == 0) break;
        char buffer[256];
        const ssize_t got = ::read(mFd, buffer, std::min(sizeof buffer, mBytes - read));
        if (got > 0) read += static_cast<size_t>(got);
        if (got == 0 && (events & POLLHUP) != 0) break;
      }
      ::close(mFd);
      if (ended >= 0) ::close(ended);
    });
  }
  ~StoppingReader() {
    if (mThread.joinable()) {
      mThread.join();
    } else if (mFd >= 0) {
      ::close(mFd);
    }
  }
  StoppingReader(const StoppingReader&) = delete;
  StoppingReader& operator=(const StoppingReader&) = delete;

 private:
  size_t mBytes;
  int mFd = -1;
  std::thread mThread;
};

// A --json or --dot FIFO whose reader stops, or standard output closed while the run goes: the
// write fails as on a full disk, the run ends in its verdict, exit 1, and the other file holds the
// failed verdict, replacing the earlier one.
TEST(HostFiles, AReaderThatStopsFailsTheRun) {
  const oxtest::TempDir folder("orvex-host-stopped-reader");
  const std::string fifo = folder.File("fifo");
  const std::string records = folder.File("run.json");
  const std::string graphs = folder.File("run.dot");
  struct Case {
    const char* fifoIs;  // the option that writes the FIFO; null: standard output stops
    std::string why;
  };
  const Case cases[] = {
      {"--json", "cannot write '" + fifo + "': Broken pipe"},
      {"--dot", "cannot write '" + fifo + "': Broken pipe"},
      {nullptr, "cannot write standard output: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifoIs != nullptr ? c.fifoIs : "standard output");
    for (const std::string& file : {records, graphs}) std::ofstream(file) << "earlier\n";
    const std::string option = c.fifoIs != nullptr ? c.fifoIs : "";
    std::optional<StoppingReader> reader;
    if (c.fifoIs != nullptr) reader.emplace(fifo, 1000);
    std::vector<std::string> run = HostRun("phone.json", "e2e/phone_headset.json");
    run.insert(run.end(), {"--json", option == "--json" ? fifo : records, "--dot", option == "--dot" ? fifo : graphs});
    const std::string err = folder.File("err.txt");
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, err);
    if (reader) reader->Start(host);
    if (c.fifoIs == nullptr) {
      ASSERT_TRUE(Prints(host, "orvex-host\n"));
      host.CloseOutput();
    }
    const int status = host.Wait();
    reader.reset();
    ASSERT_TRUE(WIFEXITED(status)) << "the host " << oxtest::HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the host " << oxtest::HowItEnded(status);
    EXPECT_EQ(ReadFile(err), "orvex-host: " + c.why + "\n");
    if (c.fifoIs != nullptr) {
      ExpectToldOnce(host.Output());
      const std::string ending = "; the run failed: " + c.why + "\n";
      EXPECT_EQ(Ending(host.Output(), ending.size()), ending);
    }
    if (option != "--json") {
      EXPECT_EQ(LastRecord(records)["failed"], json({{"why", c.why}}));
    }
    if (option != "--dot") {
      EXPECT_EQ(Ending(ReadFile(graphs), 2), "}\n");
    }
    if (option == "--json") {
      EXPECT_EQ(ReadFile(records), "earlier\n");
    }
    if (option == "--dot") {
      EXPECT_EQ(ReadFile(graphs), "earlier\n");
    }
    fs::remove(fifo);
    EXPECT_EQ(FilesBelow(folder.Path()), std::set<std::string>({"run.json", "run.dot", "err.txt"}));
  }
}

// A run that fails once its WAV files are whole (here the plug-in's start-up failed, which a
// scenario playing to the simulated hardware itself does not notice until its end) replaces none
// of them and prints no "wrote" line; its JSON file takes the failed verdict. Standard output that
// is closed before the host starts fails the run as a closed pipe does.
TEST(HostFiles, ARunThatFailsLeavesTheEarlierWavFiles) {
  const oxtest::TempDir folder("orvex-host-failed-wavs");
  const EarlierFiles earlier(folder);
  json profile = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  for (json& device : profile["host"]["devices"]) {
    // The generic product's start-up needs the null device's one output stream: a second fails it.
    if (device["uid"] == "Null_Device") device["streams"].push_back(device["streams"].at(0));
  }
  const std::string product = folder.Write("two-null-outputs.json", profile.dump());
  const std::string scenario = folder.Write(
      "codec.json", R"({"clock": "stepped", "steps": [{"op": "start", "device": "Codec"}, {"op": "wait", "cycles": 4},
                       {"op": "stop", "device": "Codec"}]})");
  const std::vector<std::string> run = {kHost,      "--product",        product,
                                        "--plugin", ORVEX_PLUGIN,       "--scenario",
                                        scenario,   "--json",           folder.File("run.json"),
                                        "--out",    folder.File("wavs")};
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "standard output closed" : "a failed start-up");
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"), 0, closed);
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string why = Said(folder.File("err.txt"));
    EXPECT_EQ(
        why.rfind(closed ? "cannot write standard output: Bad file descriptor" : "the plug-in's start-up failed: ", 0),
        0u)
        << why;
    EXPECT_EQ(host.Output().find("\nwrote "), std::string::npos) << host.Output();
    std::set<std::string> kept = earlier.names;
    kept.erase("run.json");
    earlier.ExpectKept(kept);
    EXPECT_EQ(LastRecord(folder.File("run.json"))["failed"], json({{"why", why}}));
    std::set<std::string> files = earlier.names;
    files.insert({"two-null-outputs.json", "codec.json", "err.txt"});
    EXPECT_EQ(FilesBelow(folder.Path()), files);
  }
}

// A host started with a standard descriptor closed finds it closed: none of its own (the one it
// reads its signals from) takes that number. A refused option ends it with 2 at once, where a
// refusal written to the signals' descriptor would wait for it to take more, for ever.
TEST(HostFiles, ARefusalWithAStandardDescriptorClosedEndsAtOnce) {
  const oxtest::TempDir folder("orvex-host-closed-standard");
  const std::string refused = "orvex-host: unknown argument '--bogus' (orvex-host --help lists the options)\n";
  for (const std::string closed : {"<&-", ">&-", "2>&-"}) {
    SCOPED_TRACE(closed);
    const std::string err = folder.File("err.txt");
    oxtest::Program host({"/bin/sh", "-c", "exec \"$@\" " + closed, "sh", kHost, "--bogus"}, {}, err);
    // Bounded: a host that waits fails the case, and is killed.
    ASSERT_TRUE(Eventually([&] { return host.Ended(); }, 60)) << "the host still runs";
    const int status = host.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "the host " << oxtest::HowItEnded(status);
    EXPECT_EQ(ReadFile(err), closed == "2>&-" ? "" : refused);
    EXPECT_EQ(host.Output(), "");
  }
}

// A signal that ends a process by default while the run goes (SIGINT, SIGTERM and every other
// that can be caught, the real-time ones, a fault's kind that a process sends): no temporary file
// is left, every earlier file is as it was, one that is copied in too (a hard link), and the host
// ends as the signal asks. One another process queues with a value that names another signal ends
// it as the one sent: the host takes a value so only from itself, as it hands over a fault's kind.
// One blocked in the mask the host was started with ends it as well.
TEST(HostFiles, ASignalLeavesEveryFileAsItWas) {
  struct Sent {
    int signal;
    int value;             // queued with it (sigqueue) where not 0, else sent by kill
    bool blocked = false;  // blocked in the mask the host starts with
  };
  std::vector<Sent> sent;
  for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                           SIGXCPU, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGSEGV, SIGABRT, SIGBUS, SIGTRAP}) {
    sent.push_back({signal, 0});
  }
  sent.insert(sent.end(), {{SIGRTMAX, SIGSEGV}, {SIGSEGV, SIGTERM}});
  for (const int signal : {SIGTERM, SIGINT, SIGUSR1}) sent.push_back({signal, 0, true});
  for (const auto& [signal, value, blocked] : sent) {
    SCOPED_TRACE(std::to_string(signal) + (value == 0 ? "" : " queued with " + std::to_string(value)) +
                 (blocked ? ", blocked at start" : ""));
    const oxtest::TempDir folder("orvex-host-signal");
    const EarlierFiles earlier(folder);
    fs::create_hard_link(folder.File("run.dot"), folder.File("run.dot.link"));
    const std::string scenario = folder.Write("long.json", R"({"steps": [{"op": "wait", "ms": 600000}]})");
    oxtest::Program host(
        {kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario",
         scenario, "--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")},
        {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"), 0, false, false, -1,
        blocked ? std::vector<int>{signal} : std::vector<int>{});
    // The run has begun: its text is out, and its files are being written.
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    if (value == 0) {
      host.Signal(signal);
    } else {
      host.Queue(signal, value);
    }
    // Bounded: a host that leaves the signal pending fails the row, and is killed.
    const auto ended = [&] { return host.Ended(); };
    ASSERT_TRUE(Eventually(host, ended, "its end by the signal", Meanwhile::kReadOutput, 60));
    const int status = host.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    earlier.ExpectKept(earlier.names);
    std::set<std::string> files = earlier.names;
    files.insert({"long.json", "err.txt", "run.dot.link"});
    EXPECT_EQ(FilesBelow(folder.Path()), files);
  }
}

// A file whose place changes while the run goes (a folder put where --json and --dot lead) is
// found before anything goes in place: the run fails, its verdict naming one and stderr the other,
// no WAV file goes in place, and no temporary file is left.
// A scenario that plays, then prints text enough to fill the pipe a test holds unread: the run
// waits on it, mid-way, while the test changes the file system.
std::string PlayThenPrint(const oxtest::TempDir& inFolder) {
  std::string steps = R"({"op": "start", "device": "defaultOutput"}, {"op": "wait", "cycles": 3},
      {"op": "stop", "device": "defaultOutput"})";
  for (int i = 0; i < 300; ++i) steps += R"(, {"op": "get", "object": "system", "selector": "dev#"})";
  return inFolder.Write("long.json", R"({"clock": "stepped", "steps": [)" + steps + "]}");
}

TEST(HostFiles, APlaceThatChangesWhileTheRunGoesFailsItBeforeAnyFileMoves) {
  const oxtest::TempDir folder("orvex-host-place-changed");
  const EarlierFiles earlier(folder);
  const std::string scenario = PlayThenPrint(folder);
  oxtest::Program host(
      {kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario", scenario,
       "--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")},
      {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
  ASSERT_TRUE(Prints(host, "orvex-host\n"));
  for (const char* name : {"run.json", "run.dot"}) {
    fs::remove(folder.File(name));
    fs::create_directory(folder.File(name));
  }
  const int status = host.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(host.Output().find("; the run failed: cannot write '" + folder.File("run.dot") + "': it is a folder\n"),
            std::string::npos)
      << Ending(host.Output(), 300);
  EXPECT_EQ(host.Output().find("\nwrote "), std::string::npos);
  ExpectToldOnce(host.Output());
  // Each failure once, in the words of its verdict: the JSON's line, then the verdict's.
  EXPECT_EQ(ReadFile(folder.File("err.txt")), "orvex-host: cannot write '" + folder.File("run.json") +
                                                  "': it is a folder\norvex-host: cannot write '" +
                                                  folder.File("run.dot") + "': it is a folder\n");
  std::set<std::string> kept = earlier.names;
  kept.erase("run.json");
  kept.erase("run.dot");
  earlier.ExpectKept(kept);
  std::set<std::string> files = kept;
  files.insert({"long.json", "err.txt"});
  EXPECT_EQ(FilesBelow(folder.Path()), files);
}

// A link led while the run went onto a file the run reads, or onto another output: found again
// before anything goes in place, the file led there fails the run and does not go in place, and
// the file it now names is left as it was by it (the scenario whole, an earlier WAV file, the
// graphs or the records the other output's own).
TEST(HostFiles, AnOutputLedOntoAnotherFileWhileTheRunGoesFailsIt) {
  const oxtest::TempDir folder("orvex-host-led-onto");
  const std::string scenario = PlayThenPrint(folder);
  const std::string played = ReadFile(scenario);
  const std::string wav = folder.File("wavs/Codec-out0.wav");
  struct Case {
    const char* what;
    const char* option;  // the one whose link is led away
    const char* to;      // where the link leads then
    std::string says;
  };
  const Case cases[] = {
      {"the records onto the scenario", "--json", "long.json",
       "cannot write '" + folder.File("j.json") + "': it now names the same file as the scenario '" + scenario +
           "', which the run reads"},
      {"the graphs onto the records", "--dot", "r.json",
       "cannot write '" + folder.File("d.dot") + "': it now names the same file as --json '" + folder.File("r.json") +
           "'"},
      {"the records onto the graphs", "--json", "g.dot",
       "cannot write '" + folder.File("j.json") + "': it now names the same file as --dot '" + folder.File("g.dot") +
           "'"},
      {"the records onto a WAV file", "--json", "wavs/Codec-out0.wav",
       "cannot write '" + folder.File("j.json") +
           "': it now names the same file as the WAV output of Codec output 0 '" + wav + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"j.json", "d.dot", "r.json", "g.dot", "a"}) fs::remove(folder.File(name));
    fs::create_directories(folder.File("wavs"));
    std::ofstream(wav) << "earlier WAV\n";
    const bool ledRecords = std::string(c.option) == "--json";
    fs::create_symlink("a", folder.File(ledRecords ? "j.json" : "d.dot"));
    const std::string records = ledRecords ? folder.File("j.json") : folder.File("r.json");
    const std::string graphs = ledRecords ? folder.File("g.dot") : folder.File("d.dot");
    oxtest::Program host({kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                          "--scenario", scenario, "--json", records, "--dot", graphs, "--out", folder.File("wavs")},
                         {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    const std::string link = ledRecords ? records : graphs;
    fs::remove(link);
    fs::create_symlink(c.to, link);
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ExpectToldOnce(host.Output());
    EXPECT_EQ(Said(folder.File("err.txt")), c.says);
    EXPECT_EQ(ReadFile(scenario), played);
    EXPECT_EQ(ReadFile(wav), "earlier WAV\n") << "a failed run's WAV files stay the earlier ones";
    EXPECT_FALSE(fs::exists(folder.File("a")));
    if (ledRecords) {
      EXPECT_EQ(ReadFile(graphs).rfind("digraph ", 0), 0u) << "the graphs go in place, in their own file";
    } else {
      EXPECT_EQ(LastRecord(records),
                json({{"record", "verdict"}, {"steps", 303}, {"expectations", 0}, {"failed", {{"why", c.says}}}}));
    }
  }
}

// A file the run read, renamed while the run went onto an output's name, is still the file it read:
// that output fails and the file keeps its bytes. The --out folder moved away and another made in
// its place takes the WAV files, copied in from the temporaries the first one took along.
TEST(HostFiles, AFileRenamedWhileTheRunGoesIsTheFileItWas) {
  const oxtest::TempDir folder("orvex-host-renamed-while");
  const std::string scenario = PlayThenPrint(folder);
  const std::string played = ReadFile(scenario);
  const std::string records = folder.File("j.json");
  const std::vector<std::string> run = {kHost,      "--product",        ORVEX_SOURCE_DIR "/products/generic.json",
                                        "--plugin", ORVEX_PLUGIN,       "--scenario",
                                        scenario,   "--json",           records,
                                        "--out",    folder.File("wavs")};
  {
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    fs::rename(scenario, records);
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ExpectToldOnce(host.Output());
    EXPECT_EQ(Said(folder.File("err.txt")),
              "cannot write '" + records + "': it now names the file the run read as the scenario '" + scenario + "'");
    EXPECT_EQ(ReadFile(records), played);
    fs::rename(records, scenario);
  }
  fs::create_directories(folder.File("wavs"));
  {
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    fs::rename(folder.File("wavs"), folder.File("wavs.old"));
    fs::create_directory(folder.File("wavs"));
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(folder.File("err.txt"));
    EXPECT_EQ(ReadFile(folder.File("wavs/Codec-out0.wav")).substr(0, 4), "RIFF");
    EXPECT_TRUE(fs::is_empty(folder.File("wavs.old"))) << "no temporary is left in the folder moved away";
  }
}

// A file made while the run went where --out is to make a folder: the run fails as the check before
// it would say, and a place of a WAV file that changed so is the run's failure too (exit 1).
TEST(HostFiles, AnOutFolderThatChangesWhileTheRunGoesFailsIt) {
  const oxtest::TempDir folder("orvex-host-out-changed");
  const std::string scenario = PlayThenPrint(folder);
  fs::create_directory(folder.File("wavs"));
  struct Case {
    const char* out;
    const char* made;  // a file, or (ending in "/") a folder
    std::string says;
  };
  for (const Case& c : {Case{"new/sub", "new",
                             "cannot make output folder '" + folder.File("new/sub") + "': '" + folder.File("new") +
                                 "' is not a folder"},
                        Case{"wavs", "wavs/Codec-out0.wav/",
                             "cannot write audio file '" + folder.File("wavs/Codec-out0.wav") + "': it is a folder"}}) {
    SCOPED_TRACE(c.out);
    oxtest::Program host({kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                          "--scenario", scenario, "--out", folder.File(c.out)},
                         {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    const std::string made = folder.File(c.made);
    if (made.back() == '/') {
      fs::create_directory(made);
    } else {
      std::ofstream(made) << "not a folder\n";
    }
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Said(folder.File("err.txt")), c.says);
  }
}

// Standard output or standard error added to a file the run reads would spoil its input: refused
// before the run, and the file keeps what it held (but the one line of the refusal, where it is
// standard error).
TEST(HostFiles, TheRunsTextGoesIntoNoFileItReads) {
  const oxtest::TempDir folder("orvex-host-text-into-input");
  const std::string profile = ReadFile(ORVEX_SOURCE_DIR "/products/generic.json");
  struct Case {
    const char* into;  // the shell's redirection, onto the file named last
    const char* says;
  };
  for (const Case& c : {Case{">>", "standard output '/dev/fd/1' names the same file as the product profile"},
                        Case{"2>>", "standard error '/dev/fd/2' names the same file as the product profile"}}) {
    SCOPED_TRACE(c.into);
    const std::string input = folder.Write("input.json", profile);
    const std::string err = folder.File("err.txt");
    const std::string script = std::string("exec \"$@\" ") + c.into + oxtest::ShellQuoted(input) +
                               (std::string(c.into) == ">>" ? " 2>" + oxtest::ShellQuoted(err) : "");
    const int status = oxtest::RunProgram({"/bin/sh", "-c", script, "sh", kHost, "--product", input, "--plugin",
                                           ORVEX_PLUGIN, "--scenario", ORVEX_SOURCE_DIR "/scenarios/default.json"},
                                          {"ORVEX_LOG_STDERR=0"}, folder.File("out.txt"), err);
    EXPECT_EQ(status, 2);
    const std::string now = ReadFile(input);
    ASSERT_EQ(now.substr(0, profile.size()), profile);
    const std::string said = std::string(c.into) == ">>" ? ReadFile(err) : now.substr(profile.size());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (std::string(c.into) == ">>") {
      EXPECT_EQ(now, profile);
    }
  }
  // The two may be one file, as 2>&1 makes them.
  const std::string both = folder.File("both.txt");
  EXPECT_EQ(oxtest::RunProgram({"/bin/sh", "-c", "exec \"$@\" >" + oxtest::ShellQuoted(both) + " 2>&1", "sh", kHost,
                                "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                                "--scenario", ORVEX_SOURCE_DIR "/scenarios/default.json"},
                               {"ORVEX_LOG_STDERR=0"}),
            0)
      << ReadFile(both);
  EXPECT_NE(ReadFile(both).find("\nverdict: "), std::string::npos) << ReadFile(both);
}

// A hang-up is the plug-in's: it logs its capture state and its own, and the run goes on until a
// signal that stops runs comes.
TEST(HostFiles, AHangUpEndsNoRun) {
  const oxtest::TempDir folder("orvex-host-hang-up");
  const std::string scenario = folder.Write("long.json", R"({"steps": [{"op": "wait", "ms": 600000}]})");
  oxtest::Program host({kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                        "--scenario", scenario, "--json", folder.File("run.json")},
                       {"ORVEX_LOG_STDERR=1"}, folder.File("err.txt"));
  ASSERT_TRUE(Prints(host, "orvex-host\n"));
  // One sent before the plug-in listens is dropped: send again until it has been heard a few times
  // (a hang-up the host took would end the run with a fair chance each time).
  const auto heard = [&] {
    const std::string err = ReadFile(folder.File("err.txt"));
    int times = 0;
    for (size_t at = err.find("PlugInHUPhandler"); at != std::string::npos; at = err.find("PlugInHUPhandler", at + 1)) {
      ++times;
    }
    return times;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (heard() < 8 && !host.Ended() && std::chrono::steady_clock::now() < deadline) {
    host.Signal(SIGHUP);
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 100);
  }
  EXPECT_GE(heard(), 8) << (host.Ended() ? "the host " + host.HowItEnded() : "the host runs");
  // Each is the plug-in's whole hang-up: its state logged, through the host that knows it by its
  // bundle, and nothing at fault.
  const std::string err = ReadFile(folder.File("err.txt"));
  EXPECT_NE(err.find("***** Logging Current OX State *****"), std::string::npos);
  EXPECT_NE(err.find("updating stream capture settings"), std::string::npos);
  EXPECT_EQ(err.find("ExceptionBarrier"), std::string::npos) << err.substr(0, 4000);
  host.Signal(SIGTERM);
  const int status = host.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(folder.File("run.json")));
}

// The verdict is told once, after every file is in place: a WAV file that cannot go in place (its
// rename fails), with the records a FIFO's or a file's, fails the run in its one verdict line, the
// "wrote" lines naming only the files in place, and the records' last verdict says so too.
// Standard output failing on the verdict line fails the run with one line on stderr, the records,
// in place by then, keeping the run's verdict.
TEST(HostFiles, TheVerdictIsToldOnceAfterEveryFileIsInPlace) {
  const oxtest::TempDir folder("orvex-host-told-once");
  const std::string wavs = folder.File("wavs");
  const std::string speaker = wavs + "/Codec-out0-speaker.wav";
  const std::string failed = "cannot write audio file '" + speaker + "': Input/output error";
  for (const std::string into : {"a FIFO", "a file", "a shell's >(...)"}) {
    SCOPED_TRACE("records into " + into);
    const bool fifo = into == "a FIFO";
    const std::string records = folder.File(fifo ? "run.fifo" : "run.json");
    std::string read;
    std::thread reader;
    int readEnd = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(records.c_str(), 0644), 0);
      readEnd = ReadEnd(records);
    }
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--out", wavs});
    if (into == "a shell's >(...)") {
      // The pipe of a process substitution, /dev/fd/63 or so, which the shell's cat copies out.
      run.insert(run.begin(), {"/bin/bash", "-c", "\"$@\" --json >(cat > \"$0\"); s=$?; wait $!; exit $s", records});
    } else {
      run.insert(run.end(), {"--json", records});
    }
    oxtest::Program host(run, Faulty({"ORVEX_TEST_RENAME_FAILS=5:Codec-out0-speaker.wav"}), folder.File("err.txt"));
    if (fifo) reader = ReadAll(readEnd, host, &read);
    const int status = host.Wait();
    if (reader.joinable()) reader.join();
    ASSERT_TRUE(WIFEXITED(status)) << "the host " << oxtest::HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the host " << oxtest::HowItEnded(status);
    ExpectToldOnce(host.Output());
    const std::string told = "\nwrote " + wavs + "/Codec-out0.wav\nverdict: 6 steps run, 1 expectation held; " +
                             "the run failed: " + failed + "\n";
    EXPECT_EQ(Ending(host.Output(), told.size()), told);
    EXPECT_EQ(Said(folder.File("err.txt")), failed);
    std::istringstream lines(fifo ? read : ReadFile(records));
    std::string last;
    for (std::string line; std::getline(lines, line);) last = line;
    EXPECT_EQ(json::parse(last),
              json({{"record", "verdict"}, {"steps", 6}, {"expectations", 1}, {"failed", {{"why", failed}}}}));
    fs::remove_all(wavs);
    fs::remove(records);
  }
  // Standard output closes while the files go in place (the first rename is held until it has).
  const std::string held = folder.File("held");
  std::vector<std::string> run = HostRun("generic.json", "default.json");
  run.insert(run.end(), {"--json", folder.File("run.json"), "--out", wavs});
  oxtest::Program host(run, Faulty({"ORVEX_TEST_RENAME_HELD=" + held}), folder.File("err.txt"));
  ASSERT_TRUE(Prints(host, "Null_Device output 0: nothing received\n"));
  ASSERT_TRUE(Appears(held, host));
  host.CloseOutput();
  const int status = host.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "the host " << oxtest::HowItEnded(status);
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the host " << oxtest::HowItEnded(status);
  EXPECT_EQ(ReadFile(folder.File("err.txt")), "orvex-host: cannot write standard output: Broken pipe\n");
  EXPECT_EQ(LastRecord(folder.File("run.json")),
            json({{"record", "verdict"}, {"steps", 6}, {"expectations", 1}, {"failed", nullptr}}));
  EXPECT_EQ(ReadFile(speaker).substr(0, 4), "RIFF");
}

// A pipe that does not block and is full is waited on, as standard output and as standard error
// alike: the reader takes all, slowly, and the run passes. Standard error keeps every line of the
// log, as many as a file takes. The run says more than the pipe holds, or it never filled it.
TEST(HostFiles, AFullPipeIsAWaitNotAFailure) {
  const oxtest::TempDir folder("orvex-host-full-pipe");
  const auto lines = [](const std::string& inText) { return std::count(inText.begin(), inText.end(), '\n'); };
  for (const bool log : {false, true}) {
    SCOPED_TRACE(log ? "standard error" : "standard output");
    std::vector<std::string> run =
        HostRun(log ? "generic.json" : "phone.json", log ? "default.json" : "e2e/phone_headset.json");
    const std::string out = folder.File("out.txt");
    // Standard error into the pipe, standard output into a file.
    if (log) run.insert(run.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1 >\"$0\"", out});
    oxtest::Program host(run, {log ? "ORVEX_LOG_STDERR=1" : "ORVEX_LOG_STDERR=0"}, folder.File("err.txt"), 0, false,
                         true);
    // 512 bytes every 20 ms: the host writes faster than that.
    while (host.ReadSome(512)) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 20);
    }
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(folder.File("err.txt"));
    EXPECT_GT(host.Output().size(), oxtest::Program::kPipeBytes) << host.Output();
    ExpectToldOnce(log ? ReadFile(out) : host.Output());
    if (log) {
      const std::vector<std::string> fast(run.begin() + 4, run.end());
      ASSERT_EQ(oxtest::RunProgram(fast, {"ORVEX_LOG_STDERR=1"}, "/dev/null", folder.File("fast.txt")), 0);
      EXPECT_EQ(lines(host.Output()), lines(ReadFile(folder.File("fast.txt"))));
    }
  }
}

// A file that a rename cannot replace is copied in once the run has ended: a file mounted over
// another, one of several hard links, one the system refuses to rename over as busy, one in a
// folder the user cannot write or that lets no file go (append-only: a new file there is made so
// too), another user's in a folder of the sticky kind, and one a link into such a folder leads to.
// Every name of it sees the run's records, it is the same file as before, and no temporary file
// is left, beside it or in the temporary folder. A file that can be neither renamed over nor
// written (append-only, immutable), or that would be copied in from a temporary folder that lets
// no file go (append-only), is refused before the run, and left as it was. The attributes
// are read as the system tells them, without opening the file or folder: neither another's lease
// nor a mode its user cannot read hides them.
TEST(HostFiles, AFileThatARenameCannotReplaceIsCopiedIn) {
  const oxtest::TempDir folder("orvex-host-copied-in");
  const bool root = ::geteuid() == 0;
  const std::string temporaries = folder.File("tmp");
  struct Case {
    const char* what;
    std::string json;        // the path given to --json
    std::string file;        // the file that takes the records, its earlier text "earlier"
    std::string alsoNamed;   // another name of it, or empty
    std::string refused;     // the end of the refusal; empty: copied in
    bool asNobody = false;   // permissions hold only a user who is not root
    bool needsRoot = false;  // mounts and attributes
    std::vector<std::string> environment = {};
    fs::perms mode = fs::perms::all;  // the file's
    bool nobodys = false;             // the file is nobody's
    bool leased = false;              // another process holds a write lease on it
  };
  const std::string locked = folder.File("locked");
  const std::string sticky = folder.File("sticky");
  const std::string appendOnly = folder.File("append-only");
  // Nobody's, append-only, and one nobody may write and enter but not read (0333).
  const std::string unreadable = folder.File("append-only-unreadable");
  const std::string appendOnlyRefused = "': it is append-only: it can be neither replaced nor written anew";
  // The append-only folder reached through a link: what the system says of it is the folder's.
  const std::string appendOnlyLink = folder.File("append-only-link");
  fs::create_directory_symlink(appendOnly, appendOnlyLink);
  oxtest::AsNobody nobody;
  const Case cases[] = {
      {"a bind mount", folder.File("mounted.json"), folder.File("real.json"), folder.File("mounted.json"), "", false,
       true},
      {"a hard link", folder.File("linked.json"), folder.File("linked.json"), folder.File("other-name.json"), ""},
      {"a rename refused as busy", folder.File("busy.json"), folder.File("busy.json"), "", "", false, false,
       Faulty({"ORVEX_TEST_RENAME_FAILS=16:busy.json"})},
      {"a folder the user cannot write", locked + "/run.json", locked + "/run.json", "", "", true, false},
      {"another's file in a sticky folder", sticky + "/run.json", sticky + "/run.json", "", "", true, false},
      {"an append-only folder", appendOnly + "/run.json", appendOnly + "/run.json", "", "", false, true},
      {"a new file in an append-only folder", appendOnly + "/new.json", appendOnly + "/new.json", "", "", false, true},
      {"a link into an append-only folder", folder.File("into-append-only.json"), appendOnly + "/run.json", "", "",
       false, true},
      {"an append-only folder through a link", appendOnlyLink + "/run.json", appendOnly + "/run.json", "", "", false,
       true},
      {"an append-only file", folder.File("append-only.json"), folder.File("append-only.json"), "", appendOnlyRefused,
       false, true},
      {"an append-only file another holds a lease on",
       folder.File("leased.json"),
       folder.File("leased.json"),
       "",
       appendOnlyRefused,
       false,
       true,
       {},
       fs::perms::all,
       false,
       true},
      {"an append-only file its user cannot read",
       folder.File("unreadable.json"),
       folder.File("unreadable.json"),
       "",
       appendOnlyRefused,
       true,
       true,
       {},
       fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
       true},
      {"an append-only folder its user cannot read",
       unreadable + "/run.json",
       unreadable + "/run.json",
       "",
       "",
       true,
       true,
       {},
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
       true},
      {"an immutable file", folder.File("immutable.json"), folder.File("immutable.json"), "",
       "': Operation not permitted", false, true},
      // A rename would give the file the user's name: copied in, it stays its owner's.
      {"another's file in the user's own folder", folder.File("mine/run.json"), folder.File("mine/run.json"), "", "",
       true, false},
      {"a temporary folder that is no folder",
       locked + "/run.json",
       locked + "/run.json",
       "",
       "': it is copied in from the temporary folder '/dev/null', which is not a folder",
       true,
       false,
       {"ORVEX_LOG_STDERR=0", "TMPDIR=/dev/null"}},
      {"a temporary folder the user cannot write",
       locked + "/run.json",
       locked + "/run.json",
       "",
       "': it is copied in from the temporary folder '" + locked + "', which cannot be written: Permission denied",
       true,
       false,
       {"ORVEX_LOG_STDERR=0", "TMPDIR=" + locked}},
      {"a temporary folder where no file can be made",
       appendOnly + "/run.json",
       appendOnly + "/run.json",
       "",
       "': it is copied in from the temporary folder '/proc', where no file can be made: No such file or directory",
       false,
       true,
       {"ORVEX_LOG_STDERR=0", "TMPDIR=/proc"}},
      {"a temporary folder that lets no file go",
       appendOnly + "/run.json",
       appendOnly + "/run.json",
       "",
       "': it is copied in from the temporary folder '" + appendOnly +
           "', which is append-only: no file made there can go",
       false,
       true,
       {"ORVEX_LOG_STDERR=0", "TMPDIR=" + appendOnly}},
      {"a temporary folder that lets no file go, through a link",
       appendOnly + "/run.json",
       appendOnly + "/run.json",
       "",
       "': it is copied in from the temporary folder '" + appendOnlyLink +
           "', which is append-only: no file made there can go",
       false,
       true,
       {"ORVEX_LOG_STDERR=0", "TMPDIR=" + appendOnlyLink}},
  };
  oxtest::RowSkips skips(std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.needsRoot || c.asNobody) && !root) {
      skips.Skip(c.what, "mounts, file attributes and other users' files need root");
      continue;
    }
    fs::remove_all(temporaries);
    fs::create_directory(temporaries);
    fs::permissions(temporaries, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(locked);
    fs::create_directories(sticky);
    fs::create_directories(appendOnly);
    fs::create_directories(unreadable);
    fs::create_directories(folder.File("mine"));
    if (root) {
      ASSERT_EQ(::chown(folder.File("mine").c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(unreadable.c_str(), 65534, 65534), 0);
      fs::permissions(unreadable, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                                      fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec);
    }
    const bool made = c.file.find("/new.json") == std::string::npos;
    if (made) std::ofstream(c.file) << "earlier\n";
    if (c.nobodys) {
      ASSERT_EQ(::chown(c.file.c_str(), 65534, 65534), 0);
    }
    if (c.alsoNamed == folder.File("other-name.json")) fs::create_hard_link(c.file, c.alsoNamed);
    if (c.json == folder.File("into-append-only.json")) fs::create_symlink(c.file, c.json);
    if (c.json == folder.File("mounted.json")) std::ofstream(c.json) << "mount point\n";
    // Root's files, which nobody may write but not rename over.
    if (made) fs::permissions(c.file, c.mode, fs::perm_options::replace);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    struct stat before {};
    ::stat(c.file.c_str(), &before);
    const BindMount mount(c.file,
                          c.alsoNamed == folder.File("mounted.json") ? c.alsoNamed : std::string("/nonexistent"));
    if (c.alsoNamed == folder.File("mounted.json")) {
      ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    }
    const int attribute = c.refused == appendOnlyRefused            ? FS_APPEND_FL
                          : c.json == folder.File("immutable.json") ? FS_IMMUTABLE_FL
                                                                    : 0;
    Attributes fileAttributes(c.file, attribute);
    const std::string inFolder = fs::path(c.file).parent_path().string();
    const bool appendOnlyFolder = inFolder == appendOnly || inFolder == unreadable;
    Attributes folderAttributes(inFolder, appendOnlyFolder ? FS_APPEND_FL : 0);
    if (attribute != 0 || appendOnlyFolder) {
      ASSERT_TRUE(fileAttributes.Set() || folderAttributes.Set()) << "the file system takes no attributes";
    }
    const IgnoredIo ignored;
    const int leased = c.leased ? ::open(c.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
    if (c.leased && ::fcntl(leased, F_SETLEASE, F_WRLCK) != 0) {
      skips.Skip(c.what, std::string("no lease here (") + std::strerror(errno) + ")");
      ::close(leased);
      continue;
    }
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--json", c.json});
    std::vector<std::string> environment =
        c.environment.empty() ? std::vector<std::string>{"ORVEX_LOG_STDERR=0"} : c.environment;
    environment.push_back("TMPDIR=" + temporaries);
    if (c.asNobody && root && !nobody.Make(folder.Path(), &run, &environment)) {
      skips.Skip(c.what, nobody.Unreachable());
      continue;
    }
    const std::string err = folder.File("err.txt");
    oxtest::Program host(run, environment, err);
    const int status = host.Wait();
    if (leased >= 0) ::close(leased);
    fileAttributes.Clear();
    folderAttributes.Clear();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (!c.refused.empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_EQ(Said(err), "cannot write the JSON file '" + c.json + c.refused);
      EXPECT_EQ(host.Output(), "");
      EXPECT_EQ(ReadFile(c.file), "earlier\n");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
      ExpectToldOnce(host.Output());
      EXPECT_EQ(LastRecord(c.file)["record"], "verdict");
      if (!c.alsoNamed.empty()) {
        EXPECT_EQ(ReadFile(c.alsoNamed), ReadFile(c.file));
      }
      struct stat after {};
      ::stat(c.file.c_str(), &after);
      if (made) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "the same file";
      }
    }
    EXPECT_TRUE(fs::is_empty(temporaries)) << "no temporary file is left in the temporary folder";
    for (const fs::path& place :
         {folder.Path(), fs::path(locked), fs::path(sticky), fs::path(appendOnly), fs::path(unreadable)}) {
      for (const auto& entry : fs::directory_iterator(place)) {
        EXPECT_EQ(entry.path().filename().string().find(".orvex-"), std::string::npos) << entry.path();
      }
    }
    if (!mount.Mounted()) fs::remove(c.json);
  }
}

// A flush that fails (fsync) fails the run and keeps the earlier file: the records' (after the
// graphs and the WAV files went in place), the graphs' (before the WAV files, which then stay as
// they were), or a WAV file's (none of them goes).
TEST(HostFiles, AFlushThatFailsKeepsTheEarlierFile) {
  struct Case {
    const char* failing;
    std::string why;  // the file named
    std::set<std::string> kept;
  };
  const Case cases[] = {
      {"run.json", "'%/run.json'", {"run.json"}},
      {"run.dot", "'%/run.dot'", {"run.dot", "wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"}},
      {"Codec-out0-speaker.wav",
       "audio file '%/wavs/Codec-out0-speaker.wav'",
       {"wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    const oxtest::TempDir folder("orvex-host-flush-fails");
    const EarlierFiles earlier(folder);
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(),
               {"--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")});
    oxtest::Program host(run, Faulty({std::string("ORVEX_TEST_FSYNC_FAILS=") + c.failing}), folder.File("err.txt"));
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string why = c.why;
    why.replace(why.find('%'), 1, folder.Path().string());
    EXPECT_EQ(Said(folder.File("err.txt")), "cannot write " + why + ": Input/output error");
    ExpectToldOnce(host.Output());
    earlier.ExpectKept(c.kept);
    std::set<std::string> files = earlier.names;
    files.insert("err.txt");
    EXPECT_EQ(FilesBelow(folder.Path()), files) << "no temporary file is left";
  }
}

// A signal that comes while the files go in place (the first rename held) waits until they all
// are: every file is the run's, and the host then ends as the signal asks, telling nothing more;
// so too where the signal thread gets to the signal only after the files are in place.
TEST(HostFiles, ASignalWhileTheFilesGoInPlaceLetsThemAllGo) {
  for (const char* const slowed : {"", "ORVEX_TEST_SIGNAL_SLOWED=3000"}) {
    SCOPED_TRACE(*slowed != '\0' ? "the signal thread slower than the placing" : "the signal thread at once");
    const oxtest::TempDir folder("orvex-host-signal-placing");
    const EarlierFiles earlier(folder);
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(),
               {"--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")});
    const std::string held = folder.File("held");
    std::vector<std::string> environment = {"ORVEX_TEST_RENAME_HELD=" + held};
    if (*slowed != '\0') environment.push_back(slowed);
    oxtest::Program host(run, Faulty(environment), folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "Null_Device output 0: nothing received\n"));
    ASSERT_TRUE(Appears(held, host));
    host.Signal(SIGTERM);
    const int status = host.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the host " << oxtest::HowItEnded(status);
    // Nothing is told of a run a signal ended.
    EXPECT_EQ(host.Output().find("\nverdict: "), std::string::npos);
    EXPECT_EQ(host.Output().find("\nwrote "), std::string::npos);
    earlier.ExpectKept({});
    std::set<std::string> files = earlier.names;
    files.insert({"err.txt", "held"});
    EXPECT_EQ(FilesBelow(folder.Path()), files);
  }
}

// No wait on another process keeps a signal from ending the host while the files go in place: a
// WAV file that is a FIFO whose reader holds it open and reads nothing, a file to be copied into
// (a hard link) that another holds a lock (flock, or one on some of its bytes) or a lease on.
// SIGTERM ends the host while the other still holds it: the files that went before are the run's,
// the one waited on and those after it as they were, and no temporary file is left.
TEST(HostFiles, NoWaitOnAnotherProcessOutlastsASignal) {
  const std::string waits[] = {"a FIFO read by no one", "another's lock", "another's lock on some bytes",
                               "another's lease"};
  oxtest::RowSkips skips(std::size(waits));
  for (const std::string& what : waits) {
    SCOPED_TRACE(what);
    const oxtest::TempDir folder("orvex-host-wait-signal");
    const EarlierFiles earlier(folder);
    const bool fifo = what == "a FIFO read by no one";
    const std::string wav = folder.File("wavs/Codec-out0.wav");
    const std::string records = folder.File("run.json");
    int held = -1;
    if (fifo) {
      fs::remove(wav);
      ASSERT_EQ(::mkfifo(wav.c_str(), 0644), 0);
      held = ::open(wav.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // Smaller than the WAV file: the host waits on it.
      ::fcntl(held, F_SETPIPE_SZ, 4096);
    } else {
      fs::create_hard_link(records, folder.File("run.link"));
      held = ::open(records.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ASSERT_GE(held, 0);
    const IgnoredIo ignored;
    if (what == "another's lock") {
      ASSERT_EQ(::flock(held, LOCK_SH), 0);
    }
    if (what == "another's lock on some bytes") {
      struct flock some {};
      some.l_type = F_RDLCK;
      some.l_whence = SEEK_SET;
      some.l_start = 2;
      some.l_len = 3;
      ASSERT_EQ(::fcntl(held, F_SETLK, &some), 0) << std::strerror(errno);
    }
    if (what == "another's lease" && ::fcntl(held, F_SETLEASE, F_RDLCK) != 0) {
      skips.Skip(what, std::string("no lease here (") + std::strerror(errno) + ")");
      ::close(held);
      continue;
    }
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--json", records, "--dot", folder.File("run.dot"), "--out", folder.File("wavs")});
    oxtest::Program host(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "Null_Device output 0: nothing received\n"));
    if (fifo) {
      // The host is writing the WAV file: the files go in place.
      const auto written = [&] {
        pollfd ready{held, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
      };
      ASSERT_TRUE(Eventually(host, written, "it wrote into the FIFO '" + wav + "'"));
    } else {
      // The graphs are in place: the records come next.
      const auto placed = [&] { return ReadFile(folder.File("run.dot")) != "earlier run.dot\n"; };
      ASSERT_TRUE(Eventually(host, placed, "it put the graphs in place"));
    }
    host.Signal(SIGTERM);
    // Within a generous time, while the other still holds it.
    const bool ended = Eventually([&] { return host.Ended(); }, 60);
    ::close(held);
    ASSERT_TRUE(ended) << "the host waited on the other process";
    const int status = host.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(host.Output().find("\nverdict: "), std::string::npos);
    std::set<std::string> kept = {"run.json"};
    if (fifo) kept.insert("wavs/Codec-out0-speaker.wav");
    earlier.ExpectKept(kept);
    std::set<std::string> files = earlier.names;
    files.insert({"err.txt"});
    if (!fifo) files.insert("run.link");
    EXPECT_EQ(FilesBelow(folder.Path()), files);
  }
}

// Whether the signal has come to the process and no thread has taken it yet.
bool Pending(pid_t inProcess, int inSignal) {
  std::ifstream status("/proc/" + std::to_string(inProcess) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (inSignal - 1) & 1) != 0;
  }
  return false;
}

// From the verdict line's first byte on, a signal ends the host with the status that verdict
// gives, not by the signal: held as that byte is out, or once the whole line is, SIGTERM ends a
// run that passed with 0, one whose step failed with 1, and one whose step was a mistake with 2.
// Before it, the signal ends the host by the signal, nothing of the verdict told: one that comes
// while the line's write waits to begin, or one that came before the verdict line while the thread
// that takes it is kept from running, before it takes it, once it has read it (no longer pending,
// so the run's end must be recorded before the read) or after. A refusal's one line on stderr is
// told so too: held as its first byte is out, a refused option and a refused file end with 2.
TEST(HostFiles, FromTheVerdictLinesFirstByteASignalEndsTheHostWithItsStatus) {
  const oxtest::TempDir folder("orvex-host-told-status");
  const std::string failing = FailingScenario(folder);
  const std::string mistaken =
      folder.Write("mistaken.json", R"({"steps": [{"op": "get", "object": "system", "selector": "dev#"},
                                  {"op": "stop", "device": "defaultOutput"}]})");
  struct Case {
    const char* what;
    std::vector<std::string> run;
    std::vector<std::string> held;  // the variables that hold it, set to the mark, or as given
    std::string before;             // what stdout says before the verdict line
    int status;                     // -1: ended by the signal
    bool refusal = false;           // the line told is a refusal's, on stderr
  };
  const std::string passes = "Null_Device output 0: nothing received\n";
  std::vector<std::string> writes = HostRun("generic.json", "default.json");
  writes.insert(writes.end(), {"--out", folder.File("wavs")});
  const Case cases[] = {
      {"a run that passed, at the first byte",
       HostRun("generic.json", "default.json"),
       {"ORVEX_TEST_VERDICT_HELD"},
       passes,
       0},
      {"a run that passed, the line out", HostRun("generic.json", "default.json"), {"ORVEX_TEST_TOLD_HELD"}, passes, 0},
      {"a failed step",
       {kHost, "--plugin", ORVEX_PLUGIN, "--scenario", failing},
       {"ORVEX_TEST_VERDICT_HELD"},
       "'dev#' = ",
       1},
      {"a step's mistake, the line out",
       {kHost, "--plugin", ORVEX_PLUGIN, "--scenario", mistaken},
       {"ORVEX_TEST_TOLD_HELD"},
       "'dev#' = ",
       2},
      {"the line's write waiting to begin",
       HostRun("generic.json", "default.json"),
       {"ORVEX_TEST_UNTOLD_HELD"},
       passes,
       -1},
      {"a signal taken before the line", writes, {"ORVEX_TEST_WROTE_HELD", "ORVEX_TEST_RAISE_HELD"}, passes, -1},
      {"a signal not yet taken before the line",
       writes,
       {"ORVEX_TEST_WROTE_HELD", "ORVEX_TEST_SIGNAL_SLOWED=3000"},
       passes,
       -1},
      {"a signal read, not yet acted on, before the line",
       writes,
       {"ORVEX_TEST_WROTE_HELD", "ORVEX_TEST_SIGNAL_READ_HELD=1"},
       passes,
       -1},
      {"a refused option, at the first byte", {kHost, "--bogus"}, {"ORVEX_TEST_REFUSAL_HELD"}, "", 2, true},
      {"a refused file, at the first byte",
       {kHost, "--product", folder.File("nope.json")},
       {"ORVEX_TEST_REFUSAL_HELD"},
       "",
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string held = folder.File("held");
    fs::remove(held);
    std::vector<std::string> environment;
    for (const std::string& variable : c.held) {
      environment.push_back(variable.find('=') == std::string::npos ? variable + "=" + held : variable);
    }
    oxtest::Program host(c.run, Faulty(environment), folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, c.before)) << ReadFile(folder.File("err.txt"));
    ASSERT_TRUE(Appears(held, host));
    host.Signal(SIGTERM);
    // The slowed signal thread leaves it pending well past a moment: without the seam, it is taken
    // at once, and this row would be one that is never slowed.
    if (std::find(c.held.begin(), c.held.end(), "ORVEX_TEST_SIGNAL_SLOWED=3000") != c.held.end()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(Pending(host.Pid(), SIGTERM)) << "taken within 300 ms of a signal thread slowed by 3000";
    }
    const int status = host.Wait();
    if (c.status < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(host.Output().find("\nv"), std::string::npos) << Ending(host.Output(), 200);
    } else if (c.refusal) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
      EXPECT_EQ(host.Output(), "");
      EXPECT_EQ(ReadFile(folder.File("err.txt")).rfind("o", 0), 0u) << ReadFile(folder.File("err.txt"));
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
      EXPECT_NE(host.Output().find("\nv"), std::string::npos);
    }
  }
}

// A signal that comes while the "wrote" lines wait on a full standard output ends the host by the
// signal, and what waited is not told, though the reader drains the pipe before the host has ended
// (its end held by a slow raise): of the lines, only what the pipe took before goes out.
TEST(HostFiles, ASignalWhileTheWroteLinesWaitTellsNothingMore) {
  const oxtest::TempDir folder("orvex-host-wrote-wait");
  // Names long enough that the lines are more than the pipe's page holds.
  fs::path deep = folder.Path();
  for (char letter = 'a'; letter < 'l'; ++letter) deep /= std::string(240, letter);
  fs::create_directories(deep);
  std::vector<std::string> run = HostRun("generic.json", "default.json");
  run.insert(run.end(), {"--json", (deep / "run.json").string(), "--dot", (deep / "run.dot").string(), "--out",
                         (deep / "wavs").string()});
  // What the run prints, the same each time (a stepped clock), and where its "wrote" lines begin.
  oxtest::Program plain(run, {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
  ASSERT_EQ(plain.Wait(), 0) << ReadFile(folder.File("err.txt"));
  const std::string whole = plain.Output();
  const size_t before = whole.find("\nwrote ") + 1;
  ASSERT_GT(whole.rfind("\nverdict: ") - before, 4096u) << whole.substr(before);
  const std::string waited = folder.File("waited");
  oxtest::Program host(run, Faulty({"ORVEX_TEST_WROTE_WAITED=" + waited, "ORVEX_TEST_RAISE_HELD=1"}),
                       folder.File("err.txt"), 0, false, true);
  // Read up to the lines and no further: they fill the pipe before they end.
  while (host.Output().size() < before) {
    ASSERT_TRUE(host.ReadSome(before - host.Output().size())) << ReadFile(folder.File("err.txt"));
  }
  ASSERT_TRUE(Appears(waited, host, Meanwhile::kLeaveOutput));
  host.Signal(SIGTERM);
  ASSERT_TRUE(Eventually([&] { return !Pending(host.Pid(), SIGTERM) || host.Ended(); }));
  const int status = host.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string& output = host.Output();
  EXPECT_EQ(output, whole.substr(0, output.size()));
  EXPECT_LE(output.size(), before + 4096) << "the lines that waited were told after the signal";
}

// The host's own lines on a standard error that is full and does not block are waited for, as the
// log's are: a refusal's one line, a failed run's last. Once the verdict is told, a signal while
// the host waits there ends it with the told status, after the second its last words are given:
// the line goes out when standard error takes it within that second, and a passing verdict whose
// line standard output then failed on ends with 1. A refusal's line is the one thing it tells: a
// signal while it waits to begin ends the host by the signal, refused option and file alike, and
// nothing of it goes.
TEST(HostFiles, TheHostsOwnLinesWaitOnAFullStandardError) {
  const oxtest::TempDir folder("orvex-host-full-stderr");
  const std::string failing = FailingScenario(folder);
  const std::vector<std::string> fails = {kHost, "--plugin", ORVEX_PLUGIN, "--scenario", failing};
  struct Case {
    const char* what;
    std::vector<std::string> run;
    std::string before;              // what stdout says before the line on stderr
    bool verdictCut;                 // standard output closes once the verdict's first byte is out
    int signal;                      // sent while the host waits on standard error; 0: none
    int status;                      // -1: ended by the signal
    std::vector<std::string> lines;  // the end of each line on stderr (a log's line whole); none: not read
    std::vector<std::string> environment = {};
  };
  const std::string stepFailed = "0 posts of \"never.posted\" since the run began, expected at least 1\n";
  const std::vector<std::string> noProfile = {kHost, "--product", folder.File("nope.json")};
  const Case cases[] = {
      {"a refused option", {kHost, "--bogus"}, "", false, 0, 2, {"'--bogus' (orvex-host --help lists the options)\n"}},
      {"a refused output",
       {kHost, "--json", "-"},
       "",
       false,
       0,
       2,
       {"('-'), which carries the text (orvex-host --help lists the options)\n"}},
      {"a refused profile", noProfile, "", false, 0, 2, {"cannot be opened: No such file or directory\n"}},
      // What the log says of a setting it cannot take (a level or a pattern it does not know, a file
      // it cannot read) waits too, before the refusal's line.
      {"a refused option, the log's setting refused",
       {kHost, "--bogus"},
       "",
       false,
       0,
       2,
       {"log: ORVEX_LOG: unknown level \"zz\" in \"bogus=zz\"; the levels are debug, info, default, error, fault and "
        "off\n",
        "'--bogus' (orvex-host --help lists the options)\n"},
       {"ORVEX_LOG=bogus=zz"}},
      {"a refused option, the log's pattern refused",
       {kHost, "--bogus"},
       "",
       false,
       0,
       2,
       {"log: ORVEX_LOG: empty pattern in \"=debug\"; the patterns are *, <subsystem>, <subsystem>:<category>, "
        "<subsystem>:* and default\n",
        "'--bogus' (orvex-host --help lists the options)\n"},
       {"ORVEX_LOG==debug"}},
      {"a refused option, the log's file not read",
       {kHost, "--bogus"},
       "",
       false,
       0,
       2,
       {"log: ORVEX_LOG_CONFIG not read: cannot open " + folder.File("none.conf") + ": No such file or directory\n",
        "'--bogus' (orvex-host --help lists the options)\n"},
       {"ORVEX_LOG_CONFIG=" + folder.File("none.conf")}},
      {"a refused option, signalled", {kHost, "--bogus"}, "", false, SIGTERM, -1, {}},
      {"a refused output, signalled", {kHost, "--json", "-"}, "", false, SIGINT, -1, {}},
      {"a refused profile, signalled", noProfile, "", false, SIGTERM, -1, {}},
      {"a refused output file, signalled", {kHost, "--json", folder.Path().string()}, "", false, SIGUSR1, -1, {}},
      {"a failed step", fails, "\nverdict: ", false, 0, 1, {stepFailed}},
      {"a failed step, signalled", fails, "\nverdict: ", false, SIGTERM, 1, {stepFailed}},
      // The failures after the verdict's, each a line of its own after it.
      {"a failed step, its verdict cut short",
       fails,
       "'dev#' = ",
       true,
       0,
       1,
       {"cannot write standard output: Broken pipe\n", stepFailed}},
      {"a passing verdict cut short, signalled",
       HostRun("generic.json", "default.json"),
       "Null_Device output 0: nothing received\n",
       true,
       SIGTERM,
       1,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A page's pipe, filled.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[0], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string filled;
    for (const std::string page(4096, '.'); ::write(ends[1], page.data(), page.size()) > 0;) filled += page;
    const std::string waited = folder.File("waited");
    const std::string held = folder.File("held");
    fs::remove(waited);
    fs::remove(held);
    std::vector<std::string> environment = c.environment;
    environment.push_back("ORVEX_TEST_STDERR_WAITED=" + waited);
    if (c.verdictCut) environment.push_back("ORVEX_TEST_VERDICT_HELD=" + held);
    // The address sanitizer's report would be lost to the full pipe: it goes to a file, said on a
    // failure. Its path is quoted: a blank in it would end the option.
    const std::string report = folder.File("sanitizer");
    for (const std::string& left : FilesBelow(folder.Path())) {
      if (left.rfind("sanitizer", 0) == 0) fs::remove(folder.File(left));
    }
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0:log_path='" + report + "'");
    const auto reported = [&] {
      std::string text;
      for (const std::string& left : FilesBelow(folder.Path())) {
        if (left.rfind("sanitizer", 0) == 0) text += ReadFile(folder.File(left));
      }
      return text;
    };
    oxtest::Program host(c.run, Faulty(environment), "", 0, false, false, ends[1]);
    ::close(ends[1]);
    if (!c.before.empty()) {
      EXPECT_TRUE(Prints(host, c.before));
    }
    if (c.verdictCut) {
      ASSERT_TRUE(Appears(held, host));
      host.CloseOutput();
    }
    ASSERT_TRUE(Eventually([&] { return fs::exists(waited) || host.Ended(); }));
    if (c.signal != 0) {
      host.Signal(c.signal);
      ASSERT_TRUE(Eventually([&] { return !Pending(host.Pid(), c.signal) || host.Ended(); }));
    }
    // One the signal ends has ended before standard error is read: nothing drains it first.
    if (c.status < 0) {
      ASSERT_TRUE(Eventually([&] { return host.Ended(); }, 60)) << "the signal did not end the wait";
    }
    // Read to its end once the host has ended, unless it must end first.
    std::string said;
    if (!c.lines.empty() || c.status < 0) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) said.append(buffer, static_cast<size_t>(got));
        if (got < 0 && errno != EINTR) break;
      }
    }
    // Held open to the end: a reader gone would end the wait.
    const int status = host.Wait();
    ::close(ends[0]);
    if (c.status < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
          << "the host " << oxtest::HowItEnded(status) << reported();
      EXPECT_EQ(said.size() >= filled.size() ? said.substr(filled.size()) : "(less than was filled)", "")
          << "told after the signal";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status)
        << "the host " << oxtest::HowItEnded(status) << reported();
    if (c.lines.empty()) continue;
    EXPECT_EQ(said.substr(0, filled.size()), filled);
    std::istringstream lines(said.substr(std::min(said.size(), filled.size())));
    std::vector<std::string> told;
    for (std::string line; std::getline(lines, line);) told.push_back(line + "\n");
    ASSERT_EQ(told.size(), c.lines.size()) << said.substr(std::min(said.size(), filled.size()));
    for (size_t i = 0; i < told.size(); ++i) {
      if (c.lines[i].rfind("log: ", 0) == 0) {
        EXPECT_EQ(told[i], c.lines[i]);
        continue;
      }
      EXPECT_EQ(told[i].rfind("orvex-host: ", 0), 0u) << told[i];
      EXPECT_EQ(Ending(told[i], c.lines[i].size()), c.lines[i]);
    }
  }
}

// A signal sent to the main thread alone (raise, tgkill), which keeps it blocked, stays pending
// there, as one sent to any thread of the host does: the run goes on to its verdict and ends as
// it would.
TEST(HostFiles, ASignalToTheMainThreadAloneStaysPending) {
  const oxtest::TempDir folder("orvex-host-thread-signal");
  for (const int signal : {SIGTERM, SIGINT, SIGRTMIN}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--json", folder.File("run.json")});
    oxtest::Program host(run, Faulty({"ORVEX_TEST_SIGNAL_TO_WRITER=" + std::to_string(signal)}),
                         folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "\nverdict: ", 60));
    const int status = host.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ExpectToldOnce(host.Output());
  }
}

// A hang-up as the program's libraries load, before any of its own code but the first: held from
// the first instruction, it is dropped; a program that does not hold it so ends by it.
TEST(HostFiles, AHangUpAsTheHostStartsIsDropped) {
  const std::vector<std::string> environment = {"ORVEX_TEST_HANG_UP_AT_LOAD=1"};
  int status = 0;
  for (const char* program : {ORVEX_HANG_UP_HELD, ORVEX_HANG_UP_UNHELD}) {
    oxtest::Program started({program}, environment, "/dev/null");
    status = started.Wait();
    if (program == std::string(ORVEX_HANG_UP_HELD)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    }
  }
}

// A path names the file the system finds there, as cat finds it: a ".." after a link goes up from
// where the link leads, for the scenario, the profile (given, or in ORVEX_PRODUCT_PROFILE), the
// plug-in and a WAV file the scenario plays alike, though a file of the same name lies beside the
// link; the header and the step's line name each so.
TEST(HostFiles, APathNamesTheFileTheSystemFinds) {
  const oxtest::TempDir folder("orvex-host-paths");
  fs::create_directories(folder.Path() / "real" / "inner");
  fs::create_directory_symlink("real/inner", folder.Path() / "lnk");
  std::vector<std::string> made = HostRun("generic.json", "default.json");
  made.insert(made.end(), {"--out", folder.File("made")});
  ASSERT_EQ(oxtest::RunProgram(made, {"ORVEX_LOG_STDERR=0"}), 0);
  fs::copy_file(folder.File("made/Codec-out0.wav"), folder.File("real/in.wav"));
  // Played from the scenario's folder, real: up, through the link, and up from where it leads.
  const std::string scenario = R"({"steps": [{"op": "get", "object": "system", "selector": "dev#"},
      {"op": "start", "device": "Codec", "input": "../lnk/../in.wav"}, {"op": "wait", "cycles": 1},
      {"op": "stop", "device": "Codec"}]})";
  folder.Write("real/s.json", scenario);
  fs::copy_file(ORVEX_SOURCE_DIR "/products/generic.json", folder.File("real/p.json"));
  fs::create_symlink(ORVEX_PLUGIN, folder.File("real/plugin.so"));
  // What a path shortened by hand would find: no scenario, no profile, no plug-in, no WAV file.
  for (const char* decoy : {"s.json", "p.json", "plugin.so", "in.wav"}) folder.Write(decoy, "not this one\n");
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "ORVEX_PRODUCT_PROFILE" : "--product");
    std::string command = "cd " + oxtest::ShellQuoted(folder.Path().string()) + " && exec \"$@\"";
    std::vector<std::string> run = {"/bin/sh",       "-c",       command,           "sh", kHost, "--scenario",
                                    "lnk/../s.json", "--plugin", "lnk/../plugin.so"};
    std::vector<std::string> environment = {"ORVEX_LOG_STDERR=0"};
    if (fromEnvironment) {
      environment.push_back("ORVEX_PRODUCT_PROFILE=lnk/../p.json");
    } else {
      run.insert(run.end(), {"--product", "lnk/../p.json"});
    }
    const std::string out = folder.File("out.txt");
    EXPECT_EQ(oxtest::RunProgram(run, environment, out, folder.File("err.txt")), 0) << ReadFile(folder.File("err.txt"));
    // Each path in its printed form: the temporary folder's may hold a blank or a quote.
    const std::string header = "orvex-host\n  product  " + tellix::PrintedText(folder.File("real/p.json")) +
                               "\n  plug-in  " + tellix::PrintedText(folder.File("real/plugin.so")) + "\n  scenario " +
                               tellix::FieldText(folder.File("real/s.json")) + " (4 steps)\n";
    EXPECT_EQ(ReadFile(out).substr(0, header.size()), header);
    EXPECT_NE(ReadFile(out).find(" playing file " + tellix::JsonQuoted(folder.File("real/in.wav")) + "\n"),
              std::string::npos)
        << ReadFile(out);
  }
}

// A temporary file that its folder no longer lets go (the folder made immutable or append-only
// while the run goes) is named in the failure, known before anything is told: the records, copied
// in, carry the verdict's failure. One whose folder moved away is found where it went, and goes.
TEST(HostFiles, ATemporaryThatCannotGoIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a folder immutable or append-only";
  struct Case {
    const char* what;
    int attribute;     // set on the folder while the run goes; 0: the folder is moved away
    bool graphsThere;  // an earlier --dot file
    size_t left;       // temporaries left
  };
  for (const Case& c : {Case{"immutable", FS_IMMUTABLE_FL, false, 2}, Case{"append-only", FS_APPEND_FL, true, 2},
                        Case{"moved away", 0, true, 0}}) {
    SCOPED_TRACE(c.what);
    const oxtest::TempDir folder("orvex-host-temporary-left");
    const std::string outputs = folder.File("outputs");
    fs::create_directory(outputs);
    std::ofstream(outputs + "/run.json") << "earlier\n";
    if (c.graphsThere) std::ofstream(outputs + "/run.dot") << "earlier\n";
    const std::string scenario = PlayThenPrint(folder);
    oxtest::Program host({kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                          "--scenario", scenario, "--json", outputs + "/run.json", "--dot", outputs + "/run.dot"},
                         {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "orvex-host\n"));
    Attributes attributes(outputs, c.attribute);
    const std::string there = c.attribute != 0 ? outputs : folder.File("moved");
    if (c.attribute != 0) {
      ASSERT_TRUE(attributes.Set()) << "the file system takes no attributes";
    } else {
      fs::rename(outputs, there);
    }
    const int status = host.Wait();
    attributes.Clear();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ExpectToldOnce(host.Output());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(there)) {
      if (entry.path().filename().string().find(".orvex-") != std::string::npos) left.push_back(entry.path().string());
    }
    EXPECT_EQ(left.size(), c.left);
    const std::string said = ReadFile(folder.File("err.txt"));
    for (const std::string& temporary : left) {
      EXPECT_NE(said.find("'" + temporary + "'"), std::string::npos) << said;
    }
    if (c.attribute == 0) {
      // Found where they went and removed: no line says one is left.
      EXPECT_EQ(said.find("temporary file"), std::string::npos) << said;
      continue;
    }
    // The verdict's failure is the records' too.
    const std::string output = host.Output();
    const std::string because = "; the run failed: ";
    const size_t why = output.rfind(because);
    ASSERT_NE(why, std::string::npos) << output;
    EXPECT_EQ(LastRecord(outputs + "/run.json")["failed"]["why"],
              output.substr(why + because.size(), output.size() - why - because.size() - 1));
  }
}

// A copy cut short (a kill while a file is copied in, wherever it comes: once the room is taken,
// once the rest has begun or some of it is in, or as the file is lengthened where nothing sets
// room aside), or whose flush fails, leaves a file whose first bytes are zero, through every name
// of it: no reader takes it for a whole one, nor for the earlier one, which was longer. Two runs
// that copy into one file take turns: it is the whole of the one that came last.
TEST(HostFiles, ACopyCutShortReadsAsNoWholeFile) {
  const oxtest::TempDir folder("orvex-host-copy-cut");
  const std::string records = folder.File("run.json");
  const std::string earlier = std::string(40000, 'x') + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> environment;
  };
  const std::string held = folder.File("held");
  const Case cases[] = {
      {"once the room is taken", {"ORVEX_TEST_FTRUNCATE_HELD=" + held}},
      {"once the rest has begun", {"ORVEX_TEST_PWRITE_HELD=" + held}},
      // A copy that wrote its first bytes first would show them now.
      {"once some of the rest is in", {"ORVEX_TEST_PWRITE_HELD_AFTER=" + held}},
      {"as the file is lengthened", {"ORVEX_TEST_NO_FALLOCATE=1", "ORVEX_TEST_FTRUNCATE_HELD=" + held}},
  };
  std::vector<std::string> run = HostRun("generic.json", "default.json");
  run.insert(run.end(), {"--json", records});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(records) << earlier;
    fs::remove(folder.File("other-name.json"));
    fs::create_hard_link(records, folder.File("other-name.json"));
    fs::remove(held);
    oxtest::Program host(run, Faulty(c.environment), folder.File("err.txt"));
    ASSERT_TRUE(Prints(host, "Null_Device output 0: nothing received\n"));
    ASSERT_TRUE(Appears(held, host));
    host.Signal(SIGKILL);
    host.Wait();
    for (const std::string& name : {records, folder.File("other-name.json")}) {
      const std::string bytes = ReadFile(name);
      ASSERT_GE(bytes.size(), 4096u) << name;
      EXPECT_EQ(bytes.substr(0, 4096), std::string(4096, '\0')) << name;
    }
  }
  // A copy whose flush fails is not whole, whatever reached the disk: the run fails, saying so, and
  // its first bytes are zero again.
  std::ofstream(records) << earlier;
  EXPECT_EQ(
      oxtest::RunProgram(run, Faulty({"ORVEX_TEST_FSYNC_FAILS==" + records}), "/dev/null", folder.File("err.txt")), 1);
  EXPECT_EQ(Said(folder.File("err.txt")),
            "cannot write '" + records + "': Input/output error (as it was copied in: its first bytes are left zero)");
  for (const std::string& name : {records, folder.File("other-name.json")}) {
    const std::string bytes = ReadFile(name);
    ASSERT_GE(bytes.size(), 4096u) << name;
    EXPECT_EQ(bytes.substr(0, 4096), std::string(4096, '\0')) << name;
    EXPECT_NE(bytes.substr(4096).find("\"record\""), std::string::npos) << name;
  }
  // The first run holds the copy 2 s; the second, a shorter one, copies in once it is done.
  std::ofstream(records) << earlier;
  fs::remove(held);
  std::vector<std::string> longer = HostRun("generic.json", "jack-plug.json");
  longer.insert(longer.end(), {"--json", records});
  oxtest::Program first(longer, Faulty({"ORVEX_TEST_PWRITE_HELD=" + held}), folder.File("err.txt"));
  ASSERT_TRUE(Prints(first, "nothing received\n"));
  ASSERT_TRUE(Appears(held, first));
  std::vector<std::string> probe = HostRun("generic.json", "default.json");
  probe.insert(probe.end(), {"--json", folder.File("probe.json")});
  ASSERT_EQ(oxtest::RunProgram(probe, {"ORVEX_LOG_STDERR=0"}), 0);
  EXPECT_EQ(oxtest::RunProgram(run, {"ORVEX_LOG_STDERR=0"}), 0);
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(records), ReadFile(folder.File("probe.json")));
  EXPECT_EQ(ReadFile(folder.File("other-name.json")), ReadFile(records));
}

// A WAV file that is a FIFO or a device takes the run's samples only as the WAV files go in place:
// nothing when the run failed before them (the graphs' flush here), and the whole WAV file, with
// its "wrote" line, when it passed.
TEST(HostFiles, AWavFileWrittenAsItIsGoesInPlaceWithTheOthers) {
  const oxtest::TempDir folder("orvex-host-wav-fifo");
  const std::string wavs = folder.File("wavs");
  fs::create_directory(wavs);
  const std::string fifo = wavs + "/Codec-out0.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "a run that fails before the WAV files" : "a run that passes");
    std::string read;
    const int readEnd = ReadEnd(fifo);
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--dot", folder.File("run.dot"), "--out", wavs});
    oxtest::Program host(run, Faulty({fails ? "ORVEX_TEST_FSYNC_FAILS=run.dot" : "ORVEX_TEST_FSYNC_FAILS="}),
                         folder.File("err.txt"));
    std::thread reader = ReadAll(readEnd, host, &read);
    const int status = host.Wait();
    reader.join();
    ASSERT_TRUE(WIFEXITED(status)) << "the host " << oxtest::HowItEnded(status);
    EXPECT_EQ(WEXITSTATUS(status), fails ? 1 : 0) << "the host " << oxtest::HowItEnded(status);
    ExpectToldOnce(host.Output());
    EXPECT_EQ(read.empty(), fails) << read.size();
    EXPECT_EQ(host.Output().find("\nwrote " + fifo + "\n") != std::string::npos, !fails);
    if (!fails) {
      EXPECT_EQ(read.substr(0, 4), "RIFF");
    }
  }
}

// Standard output into a file whose size limit cuts a line: the cut line is taken out again, so
// that no line reads as a whole one (the beginning of a failed run's verdict reads as one that
// passed), and the run fails with its one line on stderr (and its failure's, if it had one).
TEST(HostFiles, ALineCutShortIsTakenOut) {
  const oxtest::TempDir folder("orvex-host-line-cut");
  const std::string failing = FailingScenario(folder);
  struct Case {
    const char* what;
    std::vector<std::string> run;
    std::string cutAfter;  // the text the limit falls just after
    int status;
  };
  const Case cases[] = {
      {"a passing verdict", HostRun("generic.json", "default.json"), "verdict: 6 steps run, 1 e", 1},
      {"a failed run's verdict",
       {kHost, "--plugin", ORVEX_PLUGIN, "--scenario", failing},
       "verdict: 1 step run, 0 expectations held",
       1},
      {"a line of the objects table", HostRun("generic.json", "default.json"), "  18    aplg   1      quarn", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = folder.File("out.txt");
    oxtest::RunProgram(c.run, {"ORVEX_LOG_STDERR=0"}, out);
    const std::string whole = ReadFile(out);
    const size_t cut = whole.rfind(c.cutAfter);
    ASSERT_NE(cut, std::string::npos) << whole;
    const size_t lineStart = whole.rfind('\n', cut) + 1;
    std::vector<std::string> limited = {"/usr/bin/prlimit", "--fsize=" + std::to_string(cut + c.cutAfter.size())};
    limited.insert(limited.end(), c.run.begin(), c.run.end());
    EXPECT_EQ(oxtest::RunProgram(limited, {"ORVEX_LOG_STDERR=0"}, out, folder.File("err.txt")), c.status);
    EXPECT_EQ(ReadFile(out), whole.substr(0, lineStart));
    EXPECT_EQ(ReadFile(folder.File("err.txt")).rfind("orvex-host: cannot write standard output: File too large\n", 0),
              0u)
        << ReadFile(folder.File("err.txt"));
  }
}

// A folder out of inodes takes no new file, and one out of room takes no more of one: a file there
// is copied in from the temporary folder, whole, into the room it holds. Where the disk is full
// and the run's file is longer than the earlier one, with nothing to set room aside for the copy
// (no fallocate), the file is lengthened first and cut back when that fails: it stays as it was,
// through every name. An append-only temporary folder, which would keep the copy for good, is no
// way out: out of inodes, the run is refused; out of room as the file is written, the run fails
// on it, and says why.
TEST(HostFiles, AFullFileSystemLeavesACopiedInFileAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may mount a small file system";
  struct Case {
    const char* what;
    bool noInodes;
    bool noRoom;
    size_t earlierSize;    // bytes of the earlier file
    bool linked;           // a second name of it
    bool temporaryFolder;  // TMPDIR is there
    int status;            // 0 passes, 1 fails at its end, 2 is refused before it
    bool appendOnlyTemporaryFolder = false;
  };
  const Case cases[] = {
      {"out of inodes", true, false, 8, true, true, 0},
      {"out of inodes and room", true, true, 8, true, true, 1},
      {"out of room, the earlier file longer", false, true, 64 * 1024, false, true, 0},
      {"out of room, no temporary folder", false, true, 64 * 1024, false, false, 1},
      {"out of inodes, the temporary folder append-only", true, false, 8, false, true, 2, true},
      {"out of room, the temporary folder append-only", false, true, 64 * 1024, false, true, 1, true},
  };
  const oxtest::TempDir folder("orvex-host-full");
  const std::string small = folder.File("small");
  const std::string temporaries = folder.File("tmp");
  fs::create_directory(small);
  fs::create_directory(temporaries);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k,nr_inodes=16"), 0) << std::strerror(errno);
    // Gone however the case ends, so that no failed one leaves it mounted.
    const struct Unmount {
      std::string at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string earlier = std::string(c.earlierSize - 1, 'e') + "\n";
    std::ofstream(small + "/run.json") << earlier;
    if (c.linked) fs::create_hard_link(small + "/run.json", small + "/run.link");
    struct stat before {};
    ASSERT_EQ(::stat((small + "/run.json").c_str(), &before), 0);
    if (c.noRoom) {
      std::ofstream filler(small + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), block.size()) && filler.flush()) {
      }
    }
    for (int i = 0; c.noInodes && std::ofstream(small + "/f" + std::to_string(i)).good(); ++i) {
    }
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    run.insert(run.end(), {"--json", small + "/run.json"});
    const std::string temporaryFolder = c.temporaryFolder ? temporaries : folder.File("no-tmp");
    Attributes appendOnly(temporaries, c.appendOnlyTemporaryFolder ? FS_APPEND_FL : 0);
    if (c.appendOnlyTemporaryFolder) {
      ASSERT_TRUE(appendOnly.Set()) << "the file system takes no attributes";
    }
    oxtest::Program host(run, Faulty({"ORVEX_TEST_NO_FALLOCATE=1", "TMPDIR=" + temporaryFolder}),
                         folder.File("err.txt"));
    const int status = host.Wait();
    appendOnly.Clear();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << ReadFile(folder.File("err.txt"));
    if (c.status == 2) {
      EXPECT_EQ(host.Output(), "");
      EXPECT_EQ(Said(folder.File("err.txt")),
                "cannot write the JSON file '" + small + "/run.json': '" + small + "': No space left on device");
    } else {
      ExpectToldOnce(host.Output());
    }
    if (c.status == 0) {
      EXPECT_EQ(LastRecord(small + "/run.json")["record"], "verdict");
    } else {
      EXPECT_EQ(ReadFile(small + "/run.json"), earlier);
    }
    if (c.status == 1) {
      // What kept it from the temporary folder is told too.
      const std::string elsewhere =
          c.appendOnlyTemporaryFolder
              ? " (nor can the temporary folder '" + temporaryFolder + "' take it: no file made there can go)"
          : c.temporaryFolder
              ? ""
              : " (nor can the temporary folder '" + temporaryFolder + "' take it: No such file or directory)";
      EXPECT_EQ(Said(folder.File("err.txt")),
                "cannot write '" + small + "/run.json': No space left on device" + elsewhere);
    }
    struct stat after {};
    ASSERT_EQ(::stat((small + "/run.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "copied in, not renamed";
    if (c.linked) {
      EXPECT_EQ(ReadFile(small + "/run.link"), ReadFile(small + "/run.json"));
    }
    // The thread sanitizer's runtime makes and removes a file of its own there as the host starts
    // (tsan.rodata.<pid>), which an append-only folder keeps: no other file may be left.
    for (const std::string& file : FilesBelow(temporaries)) {
      EXPECT_EQ(file.rfind("tsan.rodata.", 0), c.appendOnlyTemporaryFolder ? 0u : std::string::npos) << file;
    }
    for (const std::string& file : FilesBelow(small)) EXPECT_EQ(file.rfind(".run.json.", 0), std::string::npos) << file;
    // What a failed case left, so that the next starts clean.
    for (const auto& entry : fs::directory_iterator(temporaries)) fs::remove_all(entry.path());
  }
}

// The WAV files of an --out folder that takes no new file (immutable), there from an earlier run,
// are copied into: the same files, the run's samples.
TEST(HostFiles, WavFilesInAFolderThatTakesNoNewFileAreCopiedIn) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a folder immutable";
  const oxtest::TempDir folder("orvex-host-wavs-copied-in");
  const EarlierFiles earlier(folder);
  const std::string wavs = folder.File("wavs");
  // Every file the profile's outputs may write is there: a new one the folder would not take.
  std::set<std::string> names = earlier.names;
  for (const char* silent : {"Codec-out0-receiver.wav", "Codec-out0-headphones.wav", "Null_Device-out0.wav"}) {
    std::ofstream(wavs + "/" + silent) << "earlier\n";
    names.insert(std::string("wavs/") + silent);
  }
  std::map<std::string, ino_t> inodes;
  for (const auto& entry : fs::directory_iterator(wavs)) {
    struct stat status {};
    ::stat(entry.path().c_str(), &status);
    inodes[entry.path().string()] = status.st_ino;
  }
  std::vector<std::string> run = HostRun("generic.json", "default.json");
  run.insert(run.end(), {"--out", wavs});
  Attributes immutable(wavs, FS_IMMUTABLE_FL);
  ASSERT_TRUE(immutable.Set()) << "the file system takes no attributes";
  oxtest::Program host(run, {"ORVEX_LOG_STDERR=0", "TMPDIR=" + folder.Path().string()}, folder.File("err.txt"));
  const int status = host.Wait();
  immutable.Clear();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(folder.File("err.txt"));
  ExpectToldOnce(host.Output());
  for (const auto& [path, inode] : inodes) {
    struct stat now {};
    ::stat(path.c_str(), &now);
    EXPECT_EQ(now.st_ino, inode) << path;
    // The outputs that heard nothing keep their files.
    const bool heard = path.find("receiver") == std::string::npos && path.find("headphones") == std::string::npos &&
                       path.find("Null_Device") == std::string::npos;
    EXPECT_EQ(ReadFile(path).substr(0, 4), heard ? "RIFF" : "earl") << path;
  }
  std::set<std::string> files = names;
  files.insert("err.txt");
  EXPECT_EQ(FilesBelow(folder.Path()), files) << "no temporary file is left";
}

// A signal the host was started ignoring (a shell's background job ignores SIGINT and SIGQUIT)
// stays ignored: the run goes on until one it takes comes.
TEST(HostFiles, ASignalTheHostWasStartedIgnoringStaysIgnored) {
  const oxtest::TempDir folder("orvex-host-ignored");
  const std::string scenario = folder.Write("long.json", R"({"steps": [{"op": "wait", "ms": 600000}]})");
  oxtest::Program host({"/bin/sh", "-c", "trap '' INT QUIT; exec \"$@\"", "sh", kHost, "--product",
                        ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario", scenario,
                        "--json", folder.File("run.json")},
                       {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
  ASSERT_TRUE(Prints(host, "orvex-host\n"));
  host.Signal(SIGINT);
  host.Signal(SIGQUIT);
  host.Signal(SIGTERM);
  const int status = host.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A file the host replaces keeps what it had, as it is when it goes in place, renamed into place
// or copied in: its owner and group (another user's, where root runs it), its permissions, set-ID
// bits too (which a write by a user without the privilege takes), its extended attributes, a file
// capability too (which any write takes), and what changed while the run went. One its user cannot
// read is copied in, its attributes kept. The temporary of a file that is there is for its user
// alone until it has the file's mode. A folder that cannot be flushed after the rename fails the
// run, the file in place.
TEST(HostFiles, AReplacedFileKeepsWhatItHad) {
  const bool root = ::geteuid() == 0;
  // A capability to use raw sockets, effective: revision 2, the permitted set's first word.
  const std::string capability("\x01\x00\x00\x02\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  // An access list, as the system keeps it (little-endian): version 2, then each entry's tag,
  // permissions and ID: the owner rwx, nobody r, the group r-x, the mask r-x, others none.
  std::string nobodyReads("\x02\x00\x00\x00", 4);
  for (const auto& [tag, permissions, id] :
       {std::make_tuple(0x01, 7, ~0u), std::make_tuple(0x02, 4, 65534u), std::make_tuple(0x04, 5, ~0u),
        std::make_tuple(0x10, 5, ~0u), std::make_tuple(0x20, 0, ~0u)}) {
    const unsigned char entry[8] = {static_cast<unsigned char>(tag),         0,
                                    static_cast<unsigned char>(permissions), 0,
                                    static_cast<unsigned char>(id),          static_cast<unsigned char>(id >> 8),
                                    static_cast<unsigned char>(id >> 16),    static_cast<unsigned char>(id >> 24)};
    nobodyReads.append(reinterpret_cast<const char*>(entry), sizeof entry);
  }
  struct Case {
    const char* what;
    mode_t mode;
    bool nobodys;            // nobody's file
    bool asNobody;           // run as nobody
    bool linked;             // a second name: copied in
    bool capable;            // a file capability (root sets it)
    bool changed;            // its mode and an attribute changed while the run goes
    bool modeNotGiven;       // fchmod fails
    bool folderAcl = false;  // its folder gives new files an access list that lets nobody read
  };
  const Case cases[] = {
      {"another's, renamed", 02640, true, false, false, false, false, false},
      {"set-ID, renamed by its owner", 06755, true, true, false, false, false, false},
      {"set-ID, copied in by its owner", 04755, true, true, true, false, false, false},
      {"a capability, renamed", 0755, false, false, false, true, false, false},
      {"a capability, copied in", 0755, false, false, true, true, false, false},
      {"unreadable to its user", 0200, true, true, false, false, false, false},
      {"changed while the run goes", 0640, false, false, false, false, true, false},
      {"before it has its mode", 0640, false, false, false, false, false, true},
      {"none of its folder's access list", 0640, false, false, false, false, false, false, true},
  };
  oxtest::AsNobody nobody;
  oxtest::RowSkips skips(std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.nobodys || c.asNobody || c.capable) && !root) {
      skips.Skip(c.what, "other users' files and capabilities need root");
      continue;
    }
    const oxtest::TempDir folder("orvex-host-replaced-keeps");
    fs::permissions(folder.Path(), fs::perms::all);
    const std::string records = folder.File("run.json");
    std::ofstream(records) << "earlier\n";
    if (c.folderAcl &&
        ::setxattr(folder.Path().c_str(), "system.posix_acl_default", nobodyReads.data(), nobodyReads.size(), 0) != 0) {
      skips.Skip(c.what, std::string("no access lists here (") + std::strerror(errno) + ")");
      continue;
    }
    if (c.linked) fs::create_hard_link(records, folder.File("run.link"));
    if (c.nobodys) {
      ASSERT_EQ(::chown(records.c_str(), 65534, 65534), 0);
    }
    if (::setxattr(records.c_str(), "user.tag", "kept", 4, 0) != 0) {
      skips.Skip(c.what, std::string("no extended attributes here (") + std::strerror(errno) + ")");
      continue;
    }
    if (c.capable) {
      ASSERT_EQ(::setxattr(records.c_str(), "security.capability", capability.data(), capability.size(), 0), 0)
          << std::strerror(errno);
    }
    ASSERT_EQ(::chmod(records.c_str(), c.mode), 0);
    struct stat before {};
    ::stat(records.c_str(), &before);
    std::vector<std::string> run = HostRun("generic.json", "default.json");
    if (c.changed) run.back() = PlayThenPrint(folder);
    run.insert(run.end(), {"--json", records});
    std::vector<std::string> environment =
        c.modeNotGiven ? Faulty({"ORVEX_TEST_FCHMOD_FAILS=1"}) : std::vector<std::string>{"ORVEX_LOG_STDERR=0"};
    if (c.asNobody && !nobody.Make(folder.Path(), &run, &environment)) {
      skips.Skip(c.what, nobody.Unreachable());
      continue;
    }
    oxtest::Program host(run, environment, folder.File("err.txt"));
    mode_t mode = c.mode;
    std::string tag = "kept";
    if (c.changed) {
      ASSERT_TRUE(Prints(host, "orvex-host\n"));
      mode = 0604;
      tag = "new";
      ASSERT_EQ(::chmod(records.c_str(), mode), 0);
      ASSERT_EQ(::setxattr(records.c_str(), "user.tag", tag.data(), tag.size(), 0), 0);
    }
    const int status = host.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(folder.File("err.txt"));
    struct stat after {};
    ::stat(records.c_str(), &after);
    EXPECT_EQ(after.st_ino == before.st_ino, c.linked || c.mode == 0200) << "copied in, not renamed";
    EXPECT_EQ(LastRecord(records)["record"], "verdict");
    if (c.modeNotGiven) {
      EXPECT_EQ(after.st_mode & 077, 0u) << std::oct << after.st_mode;
    } else {
      EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << after.st_mode;
    }
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    char value[64] = {};
    EXPECT_EQ(::getxattr(records.c_str(), "user.tag", value, sizeof value), static_cast<ssize_t>(tag.size()));
    EXPECT_EQ(std::string(value), tag);
    if (c.capable) {
      char held[64] = {};
      const ssize_t size = ::getxattr(records.c_str(), "security.capability", held, sizeof held);
      EXPECT_EQ(std::string(held, static_cast<size_t>(std::max<ssize_t>(size, 0))), capability);
    }
    if (c.folderAcl) {
      EXPECT_LT(::getxattr(records.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "an access list it had not";
    }
  }
  const oxtest::TempDir folder("orvex-host-renamed-flush");
  const std::string records = folder.File("run.json");
  std::vector<std::string> run = HostRun("generic.json", "default.json");
  run.insert(run.end(), {"--json", records});
  const std::string err = folder.File("err.txt");
  EXPECT_EQ(oxtest::RunProgram(run, Faulty({"ORVEX_TEST_FSYNC_FAILS==" + folder.Path().string()}), "/dev/null", err),
            1);
  EXPECT_EQ(Said(err), "cannot flush the folder of '" + records + "', in place: Input/output error");
  EXPECT_EQ(LastRecord(records)["record"], "verdict");
}

// The host and the plug-in load no library from the working folder: a file there named as one they
// need (one a run may have written) is not taken for it.
TEST(HostFiles, NoLibraryIsLoadedFromTheWorkingFolder) {
  const oxtest::TempDir folder("orvex-host-working-folder");
  for (const char* name : {"libexpat.so.1", "libsndfile.so.1", "libstdc++.so.6", "libm.so.6", "liborvex-log.so.0"}) {
    folder.Write(name, "not a library\n");
  }
  const std::string command = "cd " + oxtest::ShellQuoted(folder.Path().string()) + " && exec \"$@\"";
  std::vector<std::string> run = {"/bin/sh", "-c", command, "sh"};
  for (const std::string& argument : HostRun("generic.json", "default.json")) run.push_back(argument);
  EXPECT_EQ(oxtest::RunProgram(run, {"ORVEX_LOG_STDERR=0"}, "/dev/null", folder.File("err.txt")), 0)
      << ReadFile(folder.File("err.txt"));
  // A library named without a folder is searched for where the system searches: an output of that
  // name here is no file the run reads.
  run.insert(run.end(), {"--json", "libm.so.6"});
  EXPECT_EQ(oxtest::RunProgram(run, {"ORVEX_LOG_STDERR=0", "ORVEX_LIBRARY_PATH_LIBGORVANE=libm.so.6"}, "/dev/null",
                               folder.File("err.txt")),
            0)
      << ReadFile(folder.File("err.txt"));
  // A working folder removed takes no --out folder: refused before the run.
  const std::string removed = "mkdir gone && cd gone && rmdir ../gone && exec \"$@\"";
  std::vector<std::string> gone = {"/bin/sh", "-c",
                                   "cd " + oxtest::ShellQuoted(folder.Path().string()) + " && " + removed, "sh"};
  for (const std::string& argument : HostRun("generic.json", "default.json")) gone.push_back(argument);
  gone.insert(gone.end(), {"--out", "wavs"});
  EXPECT_EQ(oxtest::RunProgram(gone, {"ORVEX_LOG_STDERR=0"}, folder.File("out.txt"), folder.File("err.txt")), 2);
  EXPECT_EQ(Said(folder.File("err.txt")), "cannot make output folder 'wavs': '.': No such file or directory");
  EXPECT_EQ(ReadFile(folder.File("out.txt")), "");
}

}  // namespace
