// Runs a program to its end, as the e2e tests run orvex-host: its arguments, this process's
// environment without ORVEX_PRODUCT_PROFILE plus the extra entries (an entry without '=' leaves
// that variable out instead), its standard output and standard error into files (or nowhere).
// Its exit status, -1 when it did not exit.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace oxtest {

// The host the tests run: the one ORVEX_TEST_HOST names where it is set (a host broken on purpose,
// to see that no case waits on one that has ended), else the one built (inBuilt).
inline std::string TestHost(const char* inBuilt) {
  const char* const given = std::getenv("ORVEX_TEST_HOST");
  if (given == nullptr || *given == '\0') return inBuilt;
  // Absolute: cases run it from folders of their own.
  return std::filesystem::absolute(given).string();
}

// How a wait status says a program ended: "exited with 3", "was ended by signal 11 (SIGSEGV)".
inline std::string HowItEnded(int inStatus) {
  if (WIFEXITED(inStatus)) return "exited with " + std::to_string(WEXITSTATUS(inStatus));
  if (!WIFSIGNALED(inStatus)) return "ended with wait status " + std::to_string(inStatus);
  const char* const name = ::sigabbrev_np(WTERMSIG(inStatus));
  return "was ended by signal " + std::to_string(WTERMSIG(inStatus)) +
         (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
}

// A descriptor that polls readable once the process has ended, without waiting for it: a thread
// may poll it while another waits for the process. -1 where the system has none.
inline int EndOf(pid_t inProcess) { return static_cast<int>(::syscall(SYS_pidfd_open, inProcess, 0)); }

// The environment a program runs in: this process's, without ORVEX_PRODUCT_PROFILE, plus the extra
// entries (an entry without '=' leaves that variable out instead).
inline std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& inEnvironment) {
  std::vector<std::string> environment;
  std::vector<std::string> leftOut = {"ORVEX_PRODUCT_PROFILE="};
  for (const std::string& entry : inEnvironment) {
    if (entry.find('=') == std::string::npos) {
      leftOut.push_back(entry + "=");
    } else {
      environment.push_back(entry);
    }
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool kept = true;
    for (const std::string& name : leftOut) kept = kept && text.rfind(name, 0) != 0;
    if (kept) environment.push_back(text);
  }
  return environment;
}

inline std::vector<char*> ProgramPointers(std::vector<std::string>& inTexts) {
  std::vector<char*> list;
  for (std::string& text : inTexts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

// A program a case starts takes every signal at its default and blocks none, as a shell's job in
// the foreground does, whatever this one was started with (nohup ignores SIGHUP, a shell's job in
// the background SIGINT and SIGQUIT): what a case sends the host reaches it as the case means.
// Between fork and exec: only what is safe there.
inline void TakeTheSignalsAsTheyStart() {
  struct sigaction fresh {};
  fresh.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &fresh, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

inline int RunProgram(std::vector<std::string> inArguments, const std::vector<std::string>& inEnvironment,
                      const std::string& inStdoutPath = "/dev/null", const std::string& inStderrPath = "/dev/null") {
  std::vector<std::string> environment = ProgramEnvironment(inEnvironment);
  std::vector<char*> argv = ProgramPointers(inArguments);
  std::vector<char*> envp = ProgramPointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, inStdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, inStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Every signal at its default and none blocked, as TakeTheSignalsAsTheyStart gives them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A program whose standard output the test reads from a pipe as it comes, and may stop reading
// (the program's next write then finds the pipe closed), or that starts with standard output
// closed, or with a pipe that does not block (a full one then refuses a write at once, EAGAIN);
// standard error goes into a file, or is a descriptor of the test's (a pipe it reads). A limit on
// the size of the files it writes (0: none) makes a write fail part of the way through. The signals
// given as blocked are blocked in the mask it starts with (as a parent that blocks them leaves
// them), the others as TakeTheSignalsAsTheyStart gives them. It leaves no core file.
class Program {
 public:
  // What the pipe of its standard output holds.
  static constexpr size_t kPipeBytes = 4096;

  Program(std::vector<std::string> inArguments, const std::vector<std::string>& inEnvironment,
          const std::string& inStderrPath, rlim_t inFileSizeLimit = 0, bool inStdoutClosed = false,
          bool inStdoutNonBlocking = false, int inStandardError = -1, const std::vector<int>& inBlocked = {}) {
    std::vector<std::string> environment = ProgramEnvironment(inEnvironment);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : inBlocked) sigaddset(&blocked, signal);
    std::vector<char*> argv = ProgramPointers(inArguments);
    std::vector<char*> envp = ProgramPointers(environment);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    // A page: a program that writes more than the test has read waits, and is still writing when
    // the test stops reading.
    ::fcntl(pipe[0], F_SETPIPE_SZ, static_cast<int>(kPipeBytes));
    if (inStdoutNonBlocking) ::fcntl(pipe[1], F_SETFL, ::fcntl(pipe[1], F_GETFL) | O_NONBLOCK);
    const int err = inStandardError >= 0 ? inStandardError
                                         : ::open(inStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    mChild = ::fork();
    if (mChild == 0) {
      // Only what is safe between fork and exec.
      TakeTheSignalsAsTheyStart();
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      if (inFileSizeLimit != 0) {
        const rlimit limit{inFileSizeLimit, inFileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      ::dup2(err, 2);
      if (inStdoutClosed) {
        ::close(1);
      } else {
        ::dup2(pipe[1], 1);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipe[1]);
    if (err != inStandardError) ::close(err);
    mOutput = pipe[0];
  }
  ~Program() {
    if (mChild > 0 && !mWaited) {
      ::kill(mChild, SIGKILL);
      Wait();
    }
    CloseOutput();
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads standard output until it holds inText; false when the output ends first, or after a
  // generous time.
  bool ReadUntil(const std::string& inText, int inSeconds = 120) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(inSeconds);
    while (mText.find(inText) == std::string::npos) {
      if (mOutput < 0 || std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{mOutput, POLLIN, 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(mOutput, buffer, sizeof buffer);
      if (got <= 0) {
        CloseOutput();
        return mText.find(inText) != std::string::npos;
      }
      mText.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Reads at most inBytes of standard output, once some are there; false once it has ended.
  bool ReadSome(size_t inBytes) {
    if (mOutput < 0) return false;
    pollfd ready{mOutput, POLLIN, 0};
    if (::poll(&ready, 1, 120000) <= 0) return false;
    std::string buffer(inBytes, '\0');
    const ssize_t got = ::read(mOutput, buffer.data(), inBytes);
    if (got <= 0) {
      CloseOutput();
      return false;
    }
    mText.append(buffer, 0, static_cast<size_t>(got));
    return true;
  }
  // Reads what standard output holds now, without waiting for more.
  void ReadWhatIsThere() {
    for (pollfd ready{mOutput, POLLIN, 0}; mOutput >= 0 && ::poll(&ready, 1, 0) == 1;) {
      char buffer[4096];
      const ssize_t got = ::read(mOutput, buffer, sizeof buffer);
      if (got <= 0) {
        CloseOutput();
        return;
      }
      mText.append(buffer, static_cast<size_t>(got));
    }
  }
  void CloseOutput() {
    if (mOutput >= 0) ::close(mOutput);
    mOutput = -1;
  }
  // To the program, unless it has ended and been waited for: its number may be another's by now.
  void Signal(int inSignal) const {
    if (mChild > 0 && !mWaited) ::kill(mChild, inSignal);
  }
  // The same queued with a value (sigqueue), as another process queues one.
  void Queue(int inSignal, int inValue) const {
    sigval value{};
    value.sival_int = inValue;
    if (mChild > 0 && !mWaited) ::sigqueue(mChild, inSignal, value);
  }
  pid_t Pid() const { return mChild; }
  // Whether the program has ended (it is then waited for, and Wait gives its status). It reaps:
  // only the thread that waits may ask (another polls EndOf).
  bool Ended() {
    if (!mWaited && ::waitpid(mChild, &mStatus, WNOHANG) == mChild) mWaited = true;
    return mWaited;
  }
  // How it ended, once Ended or Wait has said it has.
  std::string HowItEnded() const { return oxtest::HowItEnded(mStatus); }
  // Reads the rest of standard output (unless closed) and waits: the wait status.
  int Wait() {
    ReadUntil(std::string(1, '\0'));
    while (!mWaited && ::waitpid(mChild, &mStatus, 0) < 0 && errno == EINTR) {
    }
    mWaited = true;
    return mStatus;
  }
  const std::string& Output() const { return mText; }

 private:
  pid_t mChild = -1;
  int mOutput = -1;
  bool mWaited = false;
  int mStatus = 0;
  std::string mText;
};

}  // namespace oxtest
