// A program of the test main's own tests: its cases share process-wide state, as the plug-in's
// once-per-process answers do, so they pass together only when each runs in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int sCasesInThisProcess = 0;

TEST(OncePerProcess, First) { EXPECT_EQ(++sCasesInThisProcess, 1); }
TEST(OncePerProcess, Second) { EXPECT_EQ(++sCasesInThisProcess, 1); }

// Only when asked: a case that fails, and one that ends its process.
TEST(OnRequest, Fails) {
  if (std::getenv("ORVEX_TEST_MAIN_FAIL") == nullptr) GTEST_SKIP();
  ADD_FAILURE() << "asked to fail";
}
TEST(OnRequest, Aborts) {
  if (std::getenv("ORVEX_TEST_MAIN_FAIL") == nullptr) GTEST_SKIP();
  std::abort();
}

}  // namespace
