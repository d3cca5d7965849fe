// A program of the test main's own tests: its cases share process-wide state, as the plug-in's
// once-per-process answers do, so they pass together only when each runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#ifdef ORVEX_TEST_MAIN_CONFIGURATIONS
// What orvex_add_test_configuration generates for a program: the configurations ctest runs it in.
const char* const* OrvexTestConfigurations() {
  static const char* const entries[] = {
      "[first]",   "ORVEX_TEST_MAIN_PROFILE=a.json", "-ORVEX_TEST_MAIN_ROOT",
      "[second]",  "ORVEX_TEST_MAIN_PROFILE=b.json", "ORVEX_TEST_MAIN_ROOT=r",
      "[failing]", "ORVEX_TEST_MAIN_PROFILE=c.json", "ORVEX_TEST_MAIN_FAIL=1",
      nullptr};
  return entries;
}
#else
// What orvex_add_test generates for a program: the environment ctest runs it with.
const char* const* OrvexTestEnvironment() {
  static const char* const entries[] = {"ORVEX_TEST_MAIN_PROFILE=fixture.json", "ORVEX_TEST_MAIN_ROOT=tunings", nullptr};
  return entries;
}
#endif

namespace {

// Where asked, every case skips, as where a setting of a configuration reaches none.
class EveryCaseSkipsWhenAsked : public testing::Environment {
  void SetUp() override {
    if (std::getenv("ORVEX_TEST_MAIN_SKIP_ALL") != nullptr) GTEST_SKIP();
  }
};
testing::Environment* const sEveryCaseSkipsWhenAsked = testing::AddGlobalTestEnvironment(new EveryCaseSkipsWhenAsked);

const char* Shown(const char* inName) {
  const char* value = std::getenv(inName);
  return value == nullptr ? "(unset)" : value;
}

int sCasesInThisProcess = 0;

TEST(OncePerProcess, First) { EXPECT_EQ(++sCasesInThisProcess, 1); }
TEST(OncePerProcess, Second) { EXPECT_EQ(++sCasesInThisProcess, 1); }

TEST(Environment, Shown) {
  std::printf("profile=%s root=%s\n", Shown("ORVEX_TEST_MAIN_PROFILE"), Shown("ORVEX_TEST_MAIN_ROOT"));
  std::printf("premature-exit file=%s\n", Shown("TEST_PREMATURE_EXIT_FILE"));
}

// Only when asked: a case that fails, one that aborts and one that exits.
TEST(OnRequest, Fails) {
  if (std::getenv("ORVEX_TEST_MAIN_FAIL") == nullptr) GTEST_SKIP();
  ADD_FAILURE() << "asked to fail";
}
TEST(OnRequest, Aborts) {
  if (std::getenv("ORVEX_TEST_MAIN_FAIL") == nullptr) GTEST_SKIP();
  std::abort();
}
// Ends the program as ORVEX_TEST_MAIN_EXIT says ("exit 0", "quick_exit 77", "_exit 0"), no
// failure recorded; or ("fork 0") ends a child it forks so, which ends no run.
TEST(OnRequest, Exits) {
  const char* const how = std::getenv("ORVEX_TEST_MAIN_EXIT");
  if (how == nullptr) GTEST_SKIP();
  const std::string way(how, std::strchr(how, ' '));
  const int status = std::atoi(std::strchr(how, ' ') + 1);
  std::fflush(nullptr);
  if (way == "fork") {
    const pid_t child = ::fork();
    if (child == 0) std::exit(status);
    int ended = 0;
    ASSERT_EQ(::waitpid(child, &ended, 0), child);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == status) << "the child ended with " << ended;
    return;
  }
  if (way == "quick_exit") std::quick_exit(status);
  if (way == "_exit") _exit(status);
  std::exit(status);
}

// Parameterised: each listed with a comment after its name.
class Parameterised : public testing::TestWithParam<int> {};
TEST_P(Parameterised, Runs) { EXPECT_GT(GetParam(), 0); }
INSTANTIATE_TEST_SUITE_P(Values, Parameterised, testing::Values(1, 2));

// Disabled, in a suite that runs and in one that does not: no run selects them.
TEST(Environment, DISABLED_NeverSelected) { ADD_FAILURE() << "a disabled case ran"; }
TEST(DISABLED_Environment, NeverSelected) { ADD_FAILURE() << "a disabled case ran"; }

// A child that leaves a file in the temporary folder, ending without any cleanup.
TEST(Temporary, AChildLeavesAFile) {
  std::printf("temporary=%s\n", std::filesystem::temp_directory_path().c_str());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::ofstream(std::filesystem::temp_directory_path() / "left") << "left";
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
