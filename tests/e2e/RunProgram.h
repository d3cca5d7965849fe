// Runs a program to its end, as the e2e tests run orvex-host: its arguments, this process's
// environment without ORVEX_PRODUCT_PROFILE plus the extra entries (an entry without '=' leaves
// that variable out instead), its standard output and standard error into files (or nowhere).
// Its exit status, -1 when it did not exit.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace oxtest {

inline int RunProgram(std::vector<std::string> inArguments, const std::vector<std::string>& inEnvironment,
                      const std::string& inStdoutPath = "/dev/null", const std::string& inStderrPath = "/dev/null") {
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
  const auto pointers = [](std::vector<std::string>& inTexts) {
    std::vector<char*> list;
    for (std::string& text : inTexts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(inArguments);
  std::vector<char*> envp = pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, inStdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, inStderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace oxtest
