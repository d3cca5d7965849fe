// The faults library linked in, as the host has it preloaded: its functions run on every thread,
// while the program's main thread sets variables.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The host's signal thread polls while its main thread sets variables for the plug-in: a read of
// the environment on the polling thread would race with each setenv, which moves the environment.
TEST(FileFaults, AVariableSetWhileAnotherThreadPollsRacesWithNothing) {
  std::atomic<bool> done{false};
  std::thread polling([&done] {
    while (!done.load()) ::poll(nullptr, 0, 0);
  });
  for (int i = 0; i < 3000; ++i) ::setenv(("ORVEX_FAULTS_RACE_" + std::to_string(i)).c_str(), "x", 1);
  done = true;
  polling.join();
  SUCCEED();
}

}  // namespace
