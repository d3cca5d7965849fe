// Builder records that maps and routes point into are never freed. A test's own record stays
// reachable until the process ends, as the process-wide ones do, so the leak check sees no loss.
#pragma once

#include <utility>
#include <vector>

namespace oxtest {

template <typename Record, typename... Arguments>
Record& NewKeptRecord(Arguments&&... inArguments) {
  static std::vector<Record*>* const sKept = new std::vector<Record*>();
  sKept->push_back(new Record(std::forward<Arguments>(inArguments)...));
  return *sKept->back();
}

}  // namespace oxtest
