// A program of the test main's own tests (TestMainTests.cpp) whose entries no suite run holds: one
// case of the same name as one of RowSkipsFixture.cpp's, one of its own, and one disabled, whose
// entry ctest does not run.
#include <gtest/gtest.h>

namespace {

TEST(Plain, Passes) {}

TEST(Names, OnlyHere) {}

TEST(Names, DISABLED_NeverRun) { ADD_FAILURE() << "a disabled case ran"; }

}  // namespace
