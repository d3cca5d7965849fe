// Orientation and speaker-interference updates reaching a chain's processors.
#include <gtest/gtest.h>

#include <stdexcept>

#include "DSPChainTestSupport.h"
#include "dsp/DSPChainUpdaters.h"

namespace {

// Tests derive other ids from this one: kSwapParameter + 1 gives the graph unit an id of its own,
// and kSwapParameter + 5 is an id that no unit here has.
constexpr uint32_t kSwapParameter = 9;
constexpr uint32_t kInterference = corvail::FourCC("fccg");

oxtest::MadeInstance MakeWithParameters(uint32_t subType, std::vector<uint32_t> parameters) {
  return oxtest::MakeInstance(
      [parameters] {
        auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(44100.0, 2),
                                                               mirelon::Unit::Options{});
        // Every parameter starts at -1, a value no test sends, so a later reading of 3, 1 or 0
        // must come from an update.
        for (uint32_t id : parameters) unit->AddTestParameter(id, -1.0f);
        return std::unique_ptr<mirelon::Unit>(std::move(unit));
      },
      0, subType);
}

// The status of the read is dropped, so ask only for an id the unit was made with.
float ParameterOf(ox::IDSPProcessorManagedInstance& processor, uint32_t id) {
  float value = 0;
  processor.GetParameter(id, &value, kMirelonScope_Global, 0);
  return value;
}

class DSPChainUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
};

TEST_F(DSPChainUpdaterTest, OrientationReachesEveryTargetAsAFloat) {
  auto chain = oxtest::MakeChain();
  auto first = MakeWithParameters(oxtest::kTestSubType, {kSwapParameter});
  auto graph = MakeWithParameters(oxtest::kGraphSubType, {kSwapParameter + 1});
  chain->AddDSPProcessor(first.instance);
  chain->AddDSPProcessor(graph.instance);
  // The two targets use different ids, 9 and 10, so a value sent to the wrong processor would
  // show.
  const ox::DSPChainOrientationUpdater update(
      chain, {{oxtest::kTestSubType, kSwapParameter}, {oxtest::kGraphSubType, kSwapParameter + 1}});
  update(3);
  EXPECT_EQ(ParameterOf(*first.instance, kSwapParameter), 3.0f);
  EXPECT_EQ(ParameterOf(*graph.instance, kSwapParameter + 1), 3.0f);

  // The chain has a processor of this subtype, but without parameter 14. The update has to report
  // that by throwing instead of passing over it.
  const ox::DSPChainOrientationUpdater missing(chain, {{oxtest::kTestSubType, kSwapParameter + 5}});
  try {
    missing(1);
    // Reached only if the call returned normally. The try block is written out because the text of
    // the exception is checked too.
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Postcondition failure.");
  }
  // The update must let go of the chain's mutex on the throwing path as well, or the next user of
  // the chain would block.
  EXPECT_TRUE(chain->GetChainMutex().IsFree());
}

TEST_F(DSPChainUpdaterTest, InterferenceMitigationSwitchesTheGraphParameter) {
  auto chain = oxtest::MakeChain("graph");
  auto graph = MakeWithParameters(oxtest::kGraphSubType, {kInterference});
  chain->AddDSPProcessor(graph.instance);
  const ox::DSPChainInterferenceUpdater update(chain);
  // The sink is in place before the first update, whose pass with true logs the state as 1.
  logging::CaptureSink sink;
  for (bool on : {true, false}) {
    update(on);
    EXPECT_EQ(ParameterOf(*graph.instance, kInterference), on ? 1.0f : 0.0f);
  }
  EXPECT_TRUE(sink.FindContaining("Updating graph graph with speaker interference mitigation state: 1"));
}

TEST_F(DSPChainUpdaterTest, AChainThatIsGoneIsSkipped) {
  auto chain = oxtest::MakeChain();
  const ox::DSPChainOrientationUpdater orientation(chain, {{oxtest::kTestSubType, kSwapParameter}});
  const ox::DSPChainInterferenceUpdater interference(chain);
  // This drops the test's reference while both updaters remain. They must not keep the chain
  // alive, and calling them afterwards must do nothing.
  chain.reset();
  EXPECT_NO_THROW(orientation(1));
  EXPECT_NO_THROW(interference(true));
}

}  // namespace
