// One in-process host that lives while a test program's cases run, for programs whose code under
// test looks at the host's devices (the transducer databases of some products do). Include it in
// one source file of a program; it registers a GoogleTest environment.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "corvail/CorvailHost.h"

namespace oxtest {

class HostBesideTestsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { mHost = corvail::Host::Create(); }
  void TearDown() override { mHost.reset(); }

 private:
  std::unique_ptr<corvail::Host> mHost;
};

inline auto* const gHostBesideTestsEnvironment = ::testing::AddGlobalTestEnvironment(new HostBesideTestsEnvironment);

}  // namespace oxtest
