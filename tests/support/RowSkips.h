// The rows of a table case that cannot run here (they need root, a lease, an access list). Each
// is said on stdout, "[  SKIPPED ] <row>: <why>", and the case runs the others, passing or failing
// on those. Where every row was skipped and nothing failed, the case is skipped through GoogleTest,
// so that ctest reads its entry skipped (the test main's exit status, tests/support/TestMain.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

namespace oxtest {

class RowSkips {
 public:
  explicit RowSkips(size_t inRows) : mRows(inRows) {}
  ~RowSkips() {
    if (mRows == 0 || mSkipped < mRows || ::testing::Test::HasFailure()) return;
    // GTEST_SKIP returns from where it stands: the skip is the running case's all the same.
    [] { GTEST_SKIP() << "every row was skipped"; }();
  }
  RowSkips(const RowSkips&) = delete;
  RowSkips& operator=(const RowSkips&) = delete;

  // Once for each row that does not run.
  void Skip(const std::string& inRow, const std::string& inWhy) {
    std::cout << "[  SKIPPED ] " << inRow << ": " << inWhy << "\n";
    if (++mSkipped > mRows) ADD_FAILURE() << "more rows skipped than the table's " << mRows;
  }

 private:
  const size_t mRows;
  size_t mSkipped = 0;
};

}  // namespace oxtest
