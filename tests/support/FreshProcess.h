// A check of something the plug-in settles once per process (a table made on first use, a word
// read once), run where nothing settled it yet: in a child process of its own that runs the
// program again up to this case (a threadsafe death-test child). Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace oxtest {

// The check's own expectations decide: the child ends with 1 when any of them failed.
template <typename Check>
void ExpectInAFreshProcess(Check&& inCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        inCheck();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The same, with a cleanup that the child runs after the check, also when a fatal failure left the
// check early (the child exits without the fixture's TearDown).
template <typename Check, typename Cleanup>
void ExpectInAFreshProcess(Check&& inCheck, Cleanup&& inCleanup) {
  ExpectInAFreshProcess([&] {
    struct AtEnd {
      Cleanup& run;
      ~AtEnd() { run(); }
    } atEnd{inCleanup};
    inCheck();
  });
}

}  // namespace oxtest
