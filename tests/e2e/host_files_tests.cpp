// The files orvex-host writes (--json, --dot, the WAV files of --out) are replaced only by whole
// ones: a run whose write fails part of the way (a file-size limit, a FIFO whose reader stops),
// whose standard output closes, or that a signal stops, leaves every earlier file as it was and
// no temporary file beside it; a failure of a write is the run's, in its verdict, never a signal
// that kills the host.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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

// Every file below the folder, by its path relative to it.
std::set<std::string> FilesBelow(const fs::path& inFolder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(inFolder)) {
    if (!entry.is_directory()) files.insert(entry.path().lexically_relative(inFolder).string());
  }
  return files;
}

std::vector<std::string> HostRun(const std::string& inProduct, const std::string& inScenario) {
  return {ORVEX_HOST,   "--product",  ORVEX_SOURCE_DIR "/products/" + inProduct,  "--plugin",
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

// A folder of the files an earlier run left, each of which a failed run keeps as it was.
struct EarlierFiles {
  explicit EarlierFiles(const oxtest::TempDir& inFolder) : folder(inFolder) {
    fs::create_directory(inFolder.Path() / "wavs");
    for (const char* name : {"run.json", "run.dot", "wavs/Codec-out0.wav", "wavs/Codec-out0-speaker.wav"}) {
      std::ofstream(inFolder.File(name)) << "earlier " << name << "\n";
      names.insert(name);
    }
  }
  // The files that are still as they were, and those that are no longer.
  void ExpectKept(const std::set<std::string>& inKept) const {
    for (const std::string& name : names) {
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
        std::string(c.cutIn) == "wav" ? "audio file \"" + folder.File("wavs") : "'" + folder.File("run.json");
    EXPECT_EQ(why.rfind("cannot write " + file, 0), 0u) << why;
    EXPECT_NE(why.find(": File too large"), std::string::npos) << why;
    EXPECT_EQ(Ending(host.Output(), c.verdict.size() + why.size() + 1), c.verdict + why + "\n");
    if (!jsonKept) {
      const std::vector<json> records = Records(folder.File("target.json"));
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back(),
                json({{"record", "verdict"}, {"steps", 6}, {"expectations", 1}, {"failed", {{"why", why}}}}));
    }
  }
}

// Reads a FIFO's first bytes, then closes it. The pipe holds a page, so that the writer is still
// writing then and its next write finds no reader.
class StoppingReader {
 public:
  StoppingReader(const std::string& inPath, size_t inBytes) {
    EXPECT_EQ(::mkfifo(inPath.c_str(), 0644), 0);
    mFd = ::open(inPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(::fcntl(mFd, F_SETPIPE_SZ, 4096), 0);
    mThread = std::thread([this, inBytes] {
      size_t read = 0;
      while (read < inBytes) {
        pollfd ready{mFd, POLLIN, 0};
        if (::poll(&ready, 1, 120000) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(mFd, buffer, std::min(sizeof buffer, inBytes - read));
        if (got > 0) read += static_cast<size_t>(got);
        if (got == 0 && (ready.revents & POLLHUP) != 0) break;
      }
      ::close(mFd);
    });
  }
  ~StoppingReader() { mThread.join(); }
  StoppingReader(const StoppingReader&) = delete;
  StoppingReader& operator=(const StoppingReader&) = delete;

 private:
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
    if (c.fifoIs == nullptr) {
      ASSERT_TRUE(host.ReadUntil("orvex-host\n"));
      host.CloseOutput();
    }
    const int status = host.Wait();
    reader.reset();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(err), "orvex-host: " + c.why + "\n");
    if (c.fifoIs != nullptr) {
      const std::string ending = "; the run failed: " + c.why + "\n";
      EXPECT_EQ(Ending(host.Output(), ending.size()), ending);
    }
    if (option != "--json") {
      const std::vector<json> lines = Records(records);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back()["failed"], json({{"why", c.why}}));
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
  const std::vector<std::string> run = {ORVEX_HOST, "--product",        product,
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
    const std::vector<json> records = Records(folder.File("run.json"));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["failed"], json({{"why", why}}));
    std::set<std::string> files = earlier.names;
    files.insert({"two-null-outputs.json", "codec.json", "err.txt"});
    EXPECT_EQ(FilesBelow(folder.Path()), files);
  }
}

// SIGINT or SIGTERM while the run goes: no temporary file is left, every earlier file is as it
// was, and the host ends as the signal asks.
TEST(HostFiles, ASignalLeavesEveryFileAsItWas) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const oxtest::TempDir folder("orvex-host-signal");
    const EarlierFiles earlier(folder);
    const std::string scenario = folder.Write("long.json", R"({"steps": [{"op": "wait", "ms": 600000}]})");
    oxtest::Program host(
        {ORVEX_HOST, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario",
         scenario, "--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")},
        {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    // The run has begun: its text is out, and its files are being written.
    ASSERT_TRUE(host.ReadUntil("orvex-host\n"));
    host.Signal(signal);
    const int status = host.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    earlier.ExpectKept(earlier.names);
    std::set<std::string> files = earlier.names;
    files.insert({"long.json", "err.txt"});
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
      {ORVEX_HOST, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario",
       scenario, "--json", folder.File("run.json"), "--dot", folder.File("run.dot"), "--out", folder.File("wavs")},
      {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
  ASSERT_TRUE(host.ReadUntil("orvex-host\n"));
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
  for (const Case& c :
       {Case{
            "new/sub", "new",
            "cannot make output folder '" + folder.File("new/sub") + "': '" + folder.File("new") + "' is not a folder"},
        Case{"wavs", "wavs/Codec-out0.wav/",
             "the WAV output of Codec output 0 '" + folder.File("wavs/Codec-out0.wav") + "' is a folder"}}) {
    SCOPED_TRACE(c.out);
    oxtest::Program host({ORVEX_HOST, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                          "--scenario", scenario, "--out", folder.File(c.out)},
                         {"ORVEX_LOG_STDERR=0"}, folder.File("err.txt"));
    ASSERT_TRUE(host.ReadUntil("orvex-host\n"));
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
    const std::string script = std::string("exec \"$@\" ") + c.into + "\"" + input + "\"" +
                               (std::string(c.into) == ">>" ? " 2>\"" + err + "\"" : "");
    const int status = oxtest::RunProgram({"/bin/sh", "-c", script, "sh", ORVEX_HOST, "--product", input, "--plugin",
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
  EXPECT_EQ(oxtest::RunProgram({"/bin/sh", "-c", "exec \"$@\" >\"" + both + "\" 2>&1", "sh", ORVEX_HOST, "--product",
                                ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN, "--scenario",
                                ORVEX_SOURCE_DIR "/scenarios/default.json"},
                               {"ORVEX_LOG_STDERR=0"}),
            0)
      << ReadFile(both);
  EXPECT_NE(ReadFile(both).find("\nverdict: "), std::string::npos) << ReadFile(both);
}

// A hang-up is the plug-in's: it logs its capture state, and the run goes on until a signal that
// stops runs comes.
TEST(HostFiles, AHangUpEndsNoRun) {
  const oxtest::TempDir folder("orvex-host-hang-up");
  const std::string scenario = folder.Write("long.json", R"({"steps": [{"op": "wait", "ms": 600000}]})");
  oxtest::Program host({ORVEX_HOST, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin", ORVEX_PLUGIN,
                        "--scenario", scenario, "--json", folder.File("run.json")},
                       {"ORVEX_LOG_STDERR=1"}, folder.File("err.txt"));
  ASSERT_TRUE(host.ReadUntil("orvex-host\n"));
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
  EXPECT_GE(heard(), 8);
  host.Signal(SIGTERM);
  const int status = host.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(folder.File("run.json")));
}

}  // namespace
