// The internal route-change operation: what it announces, and that a failed command result
// becomes a redundant one that is still reported.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "FollowUpTestSupport.h"
#include "services/SystemSettingsManager_Kelvane.h"

namespace {

using corvail::FourCC;
using plugintest::Logged;

// Answers a result of the status it was given, or throws.
class ScriptedCommand : public ox::SystemSettingsCommand {
 public:
  ScriptedCommand(uint32_t inLabel, int32_t inStatus, bool inThrows = false)
      : SystemSettingsCommand(inLabel), mStatus(inStatus), mThrows(inThrows) {}
  ox::PluginRouteUpdateResult Execute() override {
    // Throwing takes precedence over the status, so a command told to throw never returns a
    // result.
    if (mThrows) throw std::runtime_error("command failed");
    // Status 0 answers with a reason alone, while any other status comes with reason 0 and no
    // route info. A reason seen after a failure must therefore come from the operation.
    if (mStatus == 0) return ox::PluginRouteUpdateResult(FourCC("rdvp"));
    return ox::PluginRouteUpdateResult(mStatus, 0, nullptr);
  }
  std::string Description() const override { return "Scripted command"; }

 private:
  int32_t mStatus;
  bool mThrows;
};

using InternalRouteChangeOperation = followuptest::VirtualDevicesPlugIn;

TEST_F(InternalRouteChangeOperation, AFailedResultBecomesARedundantOneAndIsReported) {
  struct Case {
    uint32_t label;
    int32_t status;
    uint32_t reason;
  };
  // The label makes no difference to a successful result: rows one and two keep the command's
  // 'rdvp'. In row three the failure 'what' is replaced by status 0 and the reason 'rred'.
  const Case cases[] = {{0, 0, FourCC("rdvp")}, {1, 0, FourCC("rdvp")},
                        {0, static_cast<int32_t>(FourCC("what")), FourCC("rred")}};
  for (const Case& c : cases) {
    std::unique_ptr<ox::SystemSettingsCommand> command = std::make_unique<ScriptedCommand>(c.label, c.status);
    const ox::RouteChangeRunner::InternalRouteChangeOperation operation(command);
    const ox::PluginRouteUpdateResult result = operation();
    EXPECT_EQ(result.mStatus, 0) << c.status;
    EXPECT_EQ(result.mRouteChangeReason, c.reason) << c.status;
    EXPECT_FALSE(result.HasRouteInfo());
  }
  // One announcement for each of the three rows, the failed one included, since the operation
  // announces the change whatever the result.
  EXPECT_EQ(plugintest::CountText(mSink, "Route configuration change initiated [ Scripted command ]. Cause: internal "
                                         "update."),
            3u);
  // The number is the four characters read as one big-endian integer: 'what' is 0x77686174, which
  // is 2003329396.
  EXPECT_TRUE(Logged(mSink, "Internal update [ Scripted command ] failed with status 2003329396 ('what'); treating "
                            "it as redundant"));
}

TEST_F(InternalRouteChangeOperation, AThrowingCommandMakesNoResult) {
  std::unique_ptr<ox::SystemSettingsCommand> command = std::make_unique<ScriptedCommand>(0, 0, true);
  const ox::RouteChangeRunner::InternalRouteChangeOperation operation(command);
  // Only a returned failure is turned into a redundant change. An exception passes through the
  // operation, so its caller has to deal with it.
  EXPECT_THROW(operation(), std::runtime_error);
}

}  // namespace

namespace {

using SpeechDetectionPolicy = followuptest::VirtualDevicesPlugIn;

// The low byte of the value decides; excluding switches the speech device's listening off
// before the command goes to the serializer.
TEST_F(SpeechDetectionPolicy, AnExcludeRequestSwitchesTheSpeechDevicesListeningOffFirst) {
  oxtest::FakeRouteDevice& route = AddDevice("vspd", {});
  const CorvailPropertyAddress listening = oxtest::Address("aolg");
  struct Case {
    uint32_t value;
    uint32_t listening;
  };
  // 256 is 0x100, whose low byte is 0, so it excludes just as 0 does. 2 is neither 0 nor 1, but
  // its low byte is not zero, so listening stays on.
  const Case cases[] = {{1, 1}, {256, 0}, {0, 0}, {2, 1}};
  for (const Case& c : cases) {
    // Switched on again before each row, so a 0 read afterwards comes from this row's write and
    // not from an earlier one.
    route.Put(listening, uint32_t{1}, true);
    ASSERT_EQ(SetUInt32(plugintest::Addr("spde"), c.value), 0) << c.value;
    EXPECT_EQ(route.Value<uint32_t>(listening), c.listening) << c.value;
  }
}

}  // namespace
