// A program of the test main's own tests (TestMainTests.cpp), whose entries ctest reads as any test
// program's but no suite run holds: cases that skip rows of a table and run or fail the others, one
// that GoogleTest skips whole, one whose output holds a skip line of its own and that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "RowSkips.h"

namespace {

struct Row {
  const char* name;
  bool runs;  // else skipped, as a row that cannot run here is
  bool passes;
};

void RunRows(const std::vector<Row>& rows) {
  oxtest::RowSkips skips(rows.size());
  for (const Row& row : rows) {
    if (!row.runs) {
      skips.Skip(row.name, "cannot run here");
      continue;
    }
    EXPECT_TRUE(row.passes) << row.name;
  }
}

TEST(Rows, OneSkippedAndOneFailed) { RunRows({{"first", false, true}, {"second", true, false}}); }
TEST(Rows, OneSkippedAndOnePassed) { RunRows({{"first", false, true}, {"second", true, true}}); }
TEST(Rows, EverySkipped) { RunRows({{"first", false, true}, {"second", false, true}}); }
TEST(Rows, EverySkippedAfterAFailure) {
  ADD_FAILURE() << "before the rows";
  RunRows({{"first", false, true}, {"second", false, true}});
}

TEST(Whole, SkippedByGoogleTest) { GTEST_SKIP() << "cannot run here"; }

TEST(Output, ASkipLineOfItsOwnAndAFailure) {
  std::printf("[  SKIPPED ] first: said by the case\n");
  ADD_FAILURE() << "after the line";
}

TEST(Plain, Passes) {}

}  // namespace
