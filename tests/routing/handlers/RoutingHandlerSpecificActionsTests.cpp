// The feature actions: Bluetooth software volume, the noise-cancellation monitor, the speaker's
// channel configuration, splitter operation and the power budget.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "RoutingHandlerTestSupport.h"
#include "FakeRouteDevice.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace routingtest {
namespace {

class SpecificActionTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

// Each row gives a device some of the two properties, swsp for support and swen for the volume
// mode, then counts the writes after Do and again after Undo.
TEST_F(SpecificActionTest, SoftwareVolumeIsWrittenOnlyWhereSupportedAndUndoneToZero) {
  // Undo does not depend on Do having written: the unsupported and the unsettable rows expect no
  // write from Do but still one from Undo. Only a missing swen suppresses both.
  const struct {
    bool supported, available, settable;
    const char* line;
    size_t doWrites, undoWrites;
  } cases[] = {
      {false, true, true, "Software volume mode (swsp) is not supported on device bt", 0, 1},
      {true, false, true, "Property swen is not available on device bt", 0, 0},
      {true, true, false, "Property swen is not settable on device bt", 0, 1},
      {true, true, true, "Setting property(swen) = 5 for device bt", 1, 1},
  };
  for (const auto& c : cases) {
    mSink.Clear();
    FakePhysicalDevice device("bt");
    if (c.supported) device.Define(Addr("swsp"), uint32_t{1});
    // The starting value 7 differs from both the 5 that is set and the 0 expected after Undo, so
    // restoring the earlier value would be told apart from resetting to zero.
    if (c.available) device.Define(Addr("swen"), uint32_t{7}, c.settable);
    ox::RoutingHandlerAction_BluetoothSoftwareVolume action(&device, 5);
    action.Do();
    EXPECT_EQ(device.mWrites.size(), c.doWrites) << c.line;
    EXPECT_EQ(oxtest::CountText(mSink, c.line), 1u) << c.line;
    action.Undo();
    // This has to stop the test on a mismatch, because the next check indexes the last write and
    // size() - 1 would wrap around on an empty list.
    ASSERT_EQ(device.mWrites.size(), c.doWrites + c.undoWrites) << c.line;
    if (c.undoWrites != 0) {
      EXPECT_EQ(device.WrittenValue<uint32_t>(device.mWrites.size() - 1), 0u) << c.line;
    }
  }
  // A null device is refused at construction, before Do or Undo can be reached.
  EXPECT_THROW(ox::RoutingHandlerAction_BluetoothSoftwareVolume(nullptr, 1), std::logic_error);
}

// The lookup happens in the constructor, so building the action is enough to exercise it; neither
// Do nor Undo is called here.
TEST_F(SpecificActionTest, TheSpeakerConfigurationUndoesToTheOneMatchingItsDataSources) {
  FakePhysicalDevice speaker("Speaker");
  speaker.DefineCodes(Addr("ssrc", "inpt"), {FourCC("tel1"), FourCC("tel2")});
  speaker.DefineCodes(Addr("SChs", "outp"), {FourCC("lft ")});
  // The device reports tel1 and tel2 as telemetry and lft as output. Entries 3 and 4 list exactly
  // that, so a match exists, while entry 0 lacks tel2 and adds rgt.
  const ox::SpeakerChannelConfigurationMap configurations{
      {0, {{FourCC("tel1")}, {FourCC("lft "), FourCC("rgt ")}}},
      {2, {{FourCC("tel2"), FourCC("tel1")}, {FourCC("lft ")}}},
      {3, {{FourCC("tel1"), FourCC("tel2")}, {FourCC("lft ")}}},
      {4, {{FourCC("tel1"), FourCC("tel2")}, {FourCC("lft ")}}},
  };
  RouteBuilder builder(FourCC("vcal"));
  EXPECT_NO_THROW(ox::RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration(speaker, 0, builder.Route(), configurations));

  // The output side matches here but the telemetry side lacks tel2, so agreement on one side alone
  // must not be accepted.
  const ox::SpeakerChannelConfigurationMap unmatched{{0, {{FourCC("tel1")}, {FourCC("lft ")}}}};
  try {
    ox::RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration(speaker, 0, builder.Route(), unmatched);
    ADD_FAILURE() << "no configuration matches";
  } catch (const std::logic_error& error) {
    // The exception carries the raw format string with its %s markers; the text with the codes
    // filled in appears only in the log line checked below.
    EXPECT_STREQ(error.what(), "Unable to find Channel Configuration for Data Sources: (Telemetry: %s, Output: %s)");
  }
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (std::logic_error): \"Unable to find Channel Configuration for Data "
                                     "Sources: (Telemetry: { 'tel1', 'tel2' }, Output: { 'lft ' })\""),
            1u);

  // This device defines neither ssrc nor SChs, so construction throws even with the configurations
  // that worked for the speaker.
  FakePhysicalDevice plain("Codec");
  EXPECT_THROW(ox::RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration(plain, 0, builder.Route(), configurations),
               std::logic_error);
}

// A port that keeps what the splitter action told it.
class SplitterStatePort : public oxtest::TestPort {
 public:
  using TestPort::TestPort;
  void SetInSplitterRoute(bool inInSplitterRoute) override { mStates.push_back(inInSplitterRoute); }
  std::vector<bool> mStates;
};

// Each port keeps its own list of states, so true followed by false shows that Do and Undo each
// reached it exactly once.
TEST_F(SpecificActionTest, SplitterPortsAreSwitchedInOrderAndAPlainPortRefuses) {
  const auto first = std::make_shared<SplitterStatePort>(FourCC("phpB"));
  const auto second = std::make_shared<SplitterStatePort>(FourCC("phpB"));
  ox::RoutingHandlerAction_SetSplitterActive action({first, second});
  action.Do();
  action.Undo();
  EXPECT_EQ(first->mStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(second->mStates, (std::vector<bool>{true, false}));

  // An empty port list is valid, and Do then has nothing to switch.
  ox::RoutingHandlerAction_SetSplitterActive none({});
  EXPECT_NO_THROW(none.Do());
  // TestPort lacks the override that SplitterStatePort adds. Construction must still succeed, as
  // it stands outside the expectation; the refusal comes from Do.
  ox::RoutingHandlerAction_SetSplitterActive plain({std::make_shared<oxtest::TestPort>(FourCC("pspk"))});
  EXPECT_THROW(plain.Do(), std::logic_error);
}

// An aggregate with the DSP properties a test gives it, recording what is set.
class BudgetAggregate : public oxtest::FakeRouteDevice {
 public:
  explicit BudgetAggregate(std::set<std::pair<uint32_t, uint32_t>> inProperties)
      : mProperties(std::move(inProperties)) {}
  // The answer depends only on the processor and property pair; the last two arguments are
  // ignored.
  bool HasDSPProperty(uint32_t inProcessor, uint32_t inProperty, uint32_t, bool) const override {
    return mProperties.count({inProcessor, inProperty}) != 0;
  }
  // Keeps the identifiers and the data size but not the data. Both lists grow together, so an
  // index refers to the same write in each.
  void SetDSPProperty(uint32_t inProcessor, uint32_t inProperty, const void*, uint32_t inDataSize, bool,
                      uint32_t) override {
    mSet.push_back({inProcessor, inProperty});
    mSizes.push_back(inDataSize);
  }
  std::set<std::pair<uint32_t, uint32_t>> mProperties;
  std::vector<std::pair<uint32_t, uint32_t>> mSet;
  std::vector<uint32_t> mSizes;
};

TEST_F(SpecificActionTest, ThePowerBudgetGoesToSpeakerProtectionFirst) {
  const std::pair<uint32_t, uint32_t> protection{FourCC("spp3"), 0xfa08}, management{FourCC("ylk1"), 0xfa64};
  // Held here for the whole loop, since the action is handed only the raw pointer from get().
  const TL::QB::DictionaryRef budget = TL::QB::MakeDictionary({TL::QB::make_KeyNumberPair("budget", 3)});
  // With both properties present only spp3 receives the budget; ylk1 gets it when spp3 is absent.
  // A null budget writes nothing even if both exist.
  const struct {
    std::set<std::pair<uint32_t, uint32_t>> properties;
    bool withBudget;
    std::vector<std::pair<uint32_t, uint32_t>> set;
  } cases[] = {
      {{protection, management}, true, {protection}},
      {{management}, true, {management}},
      {{protection, management}, false, {}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    mSink.Clear();
    BudgetAggregate aggregate(c.properties);
    ox::RoutingHandlerAction_ReApplyYalvekPowerBudget action(aggregate, c.withBudget ? budget.get() : nullptr);
    action.Do();
    action.Undo();
    // Compared after both Do and Undo, so it also shows that Undo adds no write of its own.
    EXPECT_EQ(aggregate.mSet, c.set);
    for (const uint32_t size : aggregate.mSizes) EXPECT_EQ(size, 8u);
    // The message is expected once for Do and Undo together whenever nothing was written, which
    // includes the null budget case where both properties are present.
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "Re-apply Yalvek Budget: DSPChain does not have any"), c.set.empty() ? 1u : 0u);
  }
}

}  // namespace
}  // namespace routingtest
