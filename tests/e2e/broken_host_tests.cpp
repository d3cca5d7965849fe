// host_files_tests over a broken host (ORVEX_TEST_HOST): no case waits on a host that has ended.
// Each case that waited on it fails at once, saying how the host ended, and the run fails naming
// them; a run that is still going long after that is killed, with all it started, and fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "TempDir.h"

namespace {

std::string ReadFile(const std::string& inPath) {
  std::ifstream in(inPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Well under the 120 s that a wait on the host gives up after.
constexpr auto kDeadline = std::chrono::seconds(90);

struct Outcome {
  int status = -1;
  bool waited = false;  // still going at the deadline
  std::string output;
};

// host_files_tests with the arguments, over the host, in a process group of its own (started
// through inBefore, a shell's words that exec it, where given): its output, and its status unless it
// was still going at the deadline.
Outcome RunOver(const std::string& inHost, std::vector<std::string> inArguments, const std::string& inOutput,
                const std::vector<std::string>& inBefore = {}, std::chrono::seconds inDeadline = kDeadline) {
  inArguments.insert(inArguments.begin(), ORVEX_HOST_FILES_TESTS);
  inArguments.insert(inArguments.begin(), inBefore.begin(), inBefore.end());
  // A temporary folder of its own, not this program's.
  std::vector<std::string> environment = oxtest::ProgramEnvironment({"ORVEX_TEST_HOST=" + inHost, "ORVEX_TEST_TMPDIR"});
  std::vector<char*> argv = oxtest::ProgramPointers(inArguments);
  std::vector<char*> envp = oxtest::ProgramPointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, inOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  Outcome run;
  if (spawned != 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + inDeadline;
  while (::waitpid(child, &run.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &run.status, 0);
      run.waited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.output = ReadFile(inOutput);
  return run;
}

// What the run printed of the case: from its start to the next case's.
std::string OfTheCase(const std::string& inOutput, const std::string& inCase) {
  const std::string start = "[ RUN      ] " + inCase + "\n";
  const size_t at = inOutput.find(start);
  if (at == std::string::npos) return "";
  return inOutput.substr(at, inOutput.find("[ RUN      ] ", at + start.size()) - at);
}

// A host that exits at once, and one that runs but ignores the holds the cases wait on (the faults
// library not preloaded): the cases that waited on its marks, or on a FIFO it never opened, fail at
// once, each saying how the host ended. The first row runs the whole program, each case in a
// process of its own.
TEST(BrokenHost, NoCaseWaitsOnAHostThatHasEnded) {
  const oxtest::TempDir folder("orvex-broken-host");
  struct Case {
    const char* what;
    std::string script;  // the host's
    std::vector<std::string> arguments;
    std::vector<std::string> failed;  // cases that fail, each saying so
    std::string says;
  };
  const std::string verdictStatus = "HostFiles.FromTheVerdictLinesFirstByteASignalEndsTheHostWithItsStatus";
  const Case cases[] = {
      {"a host that exits at once",
       "exit 3",
       {},
       {"HostFiles.TheVerdictIsToldOnceAfterEveryFileIsInPlace", "HostFiles.AReaderThatStopsFailsTheRun",
        "HostFiles.AWavFileWrittenAsItIsGoesInPlaceWithTheOthers", verdictStatus},
       "the host exited with 3"},
      {"a host that ignores the holds",
       "unset LD_PRELOAD; exec '" ORVEX_HOST "' \"$@\"",
       {"--gtest_filter=" + verdictStatus},
       {verdictStatus},
       "the host exited with 0 before it made its mark '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string host = folder.Write("host", "#!/bin/sh\n" + c.script + "\n");
    ASSERT_EQ(::chmod(host.c_str(), 0755), 0);
    const Outcome run = RunOver(host, c.arguments, folder.File("output.txt"));
    ASSERT_FALSE(run.waited) << "still going after " << kDeadline.count() << " s:\n" << run.output;
    EXPECT_EQ(oxtest::HowItEnded(run.status), "exited with 1") << run.output;
    for (const std::string& name : c.failed) {
      EXPECT_NE(run.output.find("[  FAILED  ] " + name + "\n"), std::string::npos) << name << "\n" << run.output;
      const std::string said = OfTheCase(run.output, name);
      EXPECT_NE(said.find(c.says), std::string::npos) << name << "\n" << said;
    }
  }
}

// The cases that signal the host pass as ever in a run started ignoring those signals (under
// nohup, or as a shell's job in the background): the hosts they start take each at its default.
TEST(BrokenHost, NoCaseLeansOnTheSignalsItsRunWasStartedWith) {
  const oxtest::TempDir folder("orvex-started-ignoring");
  const std::vector<std::string> ignoring = {"/bin/sh", "-c", "trap '' HUP INT QUIT TERM USR1; exec \"$0\" \"$@\""};
  // Each case alone takes seconds, the thread sanitizer's many times that.
  const Outcome run = RunOver(ORVEX_HOST, {"--gtest_filter=HostFiles.ASignal*:HostFiles.AHangUp*"},
                              folder.File("output.txt"), ignoring, std::chrono::seconds(500));
  ASSERT_FALSE(run.waited) << "still going after 500 s:\n" << run.output;
  EXPECT_EQ(oxtest::HowItEnded(run.status), "exited with 0") << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 7 cases\n"), std::string::npos) << run.output;
}

}  // namespace
