#include "ShellQuoted.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

// What sh prints for this command line, and its exit status.
std::string ShellPrints(const std::string& inCommand, int* outStatus) {
  FILE* const pipe = popen(inCommand.c_str(), "r");
  if (pipe == nullptr) return "(no shell)";
  std::string printed;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) != 0;) printed.append(buffer, got);
  const int status = pclose(pipe);
  *outStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return printed;
}

// Each text reaches the program as one argument, as it is: nothing in it splits, expands, ends the
// quotes or runs, beside another word quoted the same way.
TEST(ShellQuoted, EveryTextIsOneWordAsItIs) {
  const char* const texts[] = {
      "",
      "plain",
      "/tmp/with space/a.json",
      "two  spaces\tand a tab",
      "it's",
      "''",
      "'",
      "say \"so\"",
      "q'uo\"te",
      "$HOME ${HOME} $(echo run) `echo run`",
      "back\\slash\\",
      "a\nnewline",
      "*",
      "; exit 3 #",
      "-n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    int status = -1;
    const std::string printed =
        ShellPrints("printf '[%s]' " + oxtest::ShellQuoted(text) + " " + oxtest::ShellQuoted(text), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "[" + std::string(text) + "][" + text + "]");
  }
}

}  // namespace
