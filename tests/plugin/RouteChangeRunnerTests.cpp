// The plug-in's route changes through the runner's own interface, over a loaded plug-in without
// virtual devices: the recovery a change leaves behind, and the queries that need a default device.
#include <gtest/gtest.h>

#include <string>

#include "RouteConfigurationTestSupport.h"
#include "plugin/RouteChangeRunner.h"

namespace {

using namespace routeconfigurationtest;

// Calls the runner directly on a plug-in that has no default device. One test leaves a route
// change half done and lets the recovery clean up; the other collects the exceptions of queries
// that cannot find their device. Both end by checking that this thread no longer owns the global
// routing mutex.
class RouteChangeRunnerTest : public NoDefaultDevicePlugIn {
 protected:
  ox::RouteChangeRunner& Runner() { return mPlugIn->GetRouteChangeRunner(); }
};

TEST_F(RouteChangeRunnerTest, TheRecoveryLetsTheRoutingMutexGoAndForgetsTheChangingDevices) {
  // Locked by hand because the recovery itself unlocks it; a Locker would try to release it again
  // at the end of its scope.
  ox::GetGlobalRoutingMutex().Lock();
  Runner().GetChangingDevices().insert({FourCC("vdef"), 0});
  Runner().RecoverFromRouteChange();
  EXPECT_FALSE(ox::GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  // The recovery has let the mutex go, so it is taken again before the set is read.
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_TRUE(Runner().GetChangingDevices().empty());
}

TEST_F(RouteChangeRunnerTest, QueriesOfTheDefaultDeviceRefuseWithoutOneAndLeaveNothingHeld) {
  const TL::QB::ObjectRef request = Dictionary({});
  const struct {
    const char* mName;
    std::function<void()> mCall;
    const char* mFailure;
  } cases[] = {
      {"disruptiveness",
       [&] {
         // Taken inside the lambda, so the exception releases it before the ownership check below.
         // The input source query is called without the lock and must leave none behind.
         ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
         Runner().IsRouteConfigurationDisruptive(static_cast<QBDictionaryRef>(request.get()));
       },
       "No default OXT could be found!"},
      {"activation input source", [&] { Runner().GetActivationInputSource(); }, "Unable to find default OXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    // Failure returns an empty string when nothing is thrown, so a query that succeeds fails here
    // as well.
    EXPECT_EQ(Failure(c.mCall), c.mFailure);
    EXPECT_FALSE(ox::GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  }
}

}  // namespace
