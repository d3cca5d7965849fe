// The main of every test program. Much of the plug-in settles things once per process, so ctest
// runs each case in a process of its own; run whole (by hand, with a filter that selects several
// cases, or none), the program does the same: it lists the cases it would run and runs each one in
// a child process of its own, then reports them together. A single case, the listing, and any run
// with --no-fork (for the debugger) stay in this process.
// A program run by hand, with none of the environment ctest gives it, takes that environment
// (OrvexTestEnvironment, generated per program by orvex_add_test), so it reads the same profile
// and tuning files as under ctest.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// "NAME=value" entries, null-terminated; absent in programs made without orvex_add_test.
const char* const* OrvexTestEnvironment() __attribute__((weak));

namespace {

constexpr const char* kNoFork = "--no-fork";
constexpr const char* kFilterFlag = "--gtest_filter=";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A filter naming exactly one case, as ctest's are.
bool NamesOneCase(const std::string& filter) { return filter.find_first_of("*?:-") == std::string::npos; }

// Whether this run stays in the process; the arguments are the program's, without --no-fork.
bool RunsInProcess(const std::vector<std::string>& arguments, bool noFork) {
  if (noFork) return true;
  for (const std::string& argument : arguments) {
    if (argument == "--gtest_list_tests" || StartsWith(argument, "--gtest_list_tests=")) return true;
    if (StartsWith(argument, kFilterFlag) && NamesOneCase(argument.substr(std::strlen(kFilterFlag)))) return true;
  }
  const char* const filter = std::getenv("GTEST_FILTER");
  return filter != nullptr && NamesOneCase(filter);
}

// Runs the program with these arguments; its exit status, or 128 + the signal that ended it.
// With `outOutput`, the child's standard output is read into it.
int RunChild(const std::vector<std::string>& arguments, std::string* outOutput) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2] = {-1, -1};
  if (outOutput != nullptr && pipe(pipeEnds) != 0) return 127;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    if (outOutput != nullptr) {
      dup2(pipeEnds[1], STDOUT_FILENO);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    execv("/proc/self/exe", argv.data());
    std::perror("exec");
    _exit(127);
  }
  if (outOutput != nullptr) {
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      outOutput->append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

// The full names in --gtest_list_tests output: "Suite." lines, then "  Case" lines, either
// followed by a "  # ..." comment for typed and parameterised cases.
std::vector<std::string> ParseCaseList(const std::string& listing) {
  std::vector<std::string> names;
  std::string suite;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    const size_t comment = line.find("  #");
    if (comment != std::string::npos) line.erase(comment);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ' ') {
      suite = line;
    } else {
      names.push_back(suite + line.substr(line.find_first_not_of(' ')));
    }
  }
  return names;
}

int RunEachCaseInAChild(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> list{program, "--gtest_list_tests"};
  list.insert(list.end(), arguments.begin(), arguments.end());
  std::string listing;
  if (RunChild(list, &listing) != 0) {
    std::fprintf(stderr, "%s: could not list the cases\n", program.c_str());
    return 1;
  }
  std::vector<std::string> passOn;
  for (const std::string& argument : arguments) {
    if (!StartsWith(argument, kFilterFlag)) passOn.push_back(argument);
  }
  const std::vector<std::string> cases = ParseCaseList(listing);
  std::vector<std::pair<std::string, int>> failed;
  for (const std::string& name : cases) {
    std::vector<std::string> run{program, kFilterFlag + name};
    run.insert(run.end(), passOn.begin(), passOn.end());
    const int status = RunChild(run, nullptr);
    if (status != 0) failed.emplace_back(name, status);
  }
  std::printf("[==========] %zu cases, each in a process of its own (--no-fork runs them in one)\n", cases.size());
  std::printf("[  PASSED  ] %zu cases\n", cases.size() - failed.size());
  for (const auto& [name, status] : failed) {
    if (status > 128) {
      std::printf("[  FAILED  ] %s (ended by signal %d)\n", name.c_str(), status - 128);
    } else {
      std::printf("[  FAILED  ] %s\n", name.c_str());
    }
  }
  if (!failed.empty()) std::printf("\n%zu FAILED CASES\n", failed.size());
  std::fflush(stdout);
  return failed.empty() ? 0 : 1;
}

// Sets the program's ctest environment when none of it is set; a run that sets any of it
// chose its own configuration and keeps it.
void TakeTheTestEnvironmentWhenNoneIsSet() {
  if (OrvexTestEnvironment == nullptr) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const char* const* entry = OrvexTestEnvironment(); *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr || equals == *entry) continue;
    std::string name(*entry, static_cast<size_t>(equals - *entry));
    if (std::getenv(name.c_str()) != nullptr) return;
    entries.emplace_back(std::move(name), equals + 1);
  }
  for (const auto& [name, value] : entries) ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  TakeTheTestEnvironmentWhenNoneIsSet();
  bool noFork = false;
  std::vector<std::string> arguments;
  std::vector<char*> kept{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kNoFork) == 0) {
      noFork = true;
      continue;
    }
    arguments.emplace_back(argv[i]);
    kept.push_back(argv[i]);
  }
  if (!RunsInProcess(arguments, noFork)) return RunEachCaseInAChild(argv[0], arguments);
  int keptCount = static_cast<int>(kept.size());
  kept.push_back(nullptr);
  testing::InitGoogleTest(&keptCount, kept.data());
  return RUN_ALL_TESTS();
}
