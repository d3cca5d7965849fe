// The actuator's processing per product: the record is filled once per process, so the program
// runs once per product (ctest's routing_actuator_settings_product<N>), product 19 with
// "EnableDSPGraph" set. The test's own tuning root holds the model's actuator strip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChainSettingsFixture.h"
#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"
#include "product/HardwareModelName.h"
#include "product/ProductIdentification.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace {

using oxtest::FC;
using oxtest::Find;
using oxtest::Properties;
using oxtest::Types;

class ActuatorSettingsTest : public ::testing::Test {
 protected:
  // Prepares the folder and points ORVEX_TUNING_ROOT at it before the test body first asks for the
  // settings; since they are filled once, a root set later would come too late.
  ActuatorSettingsTest() {
    InitializeLogging();
    // The process ID keeps runs for different products apart, so one run's cleanup cannot delete
    // the folder another is using.
    mRoot = std::filesystem::temp_directory_path() / ("actuator-tunings-" + std::to_string(::getpid()));
    const std::filesystem::path folder = mRoot / GetHardwareModelName() / "OXT";
    std::filesystem::create_directories(folder);
    // Three strips cover more products than three, because product 13 takes the strip of 8 and
    // product 19 that of 14. The files are created empty: the checks look at names, not at strip
    // contents.
    for (const uint32_t product : {8u, 14u, 23u}) {
      std::ofstream(folder / (GetModelCodeForProductID(product) + "_actuator_general.mrstrip")) << "";
    }
    ::setenv("ORVEX_TUNING_ROOT", mRoot.c_str(), 1);
  }
  ~ActuatorSettingsTest() override { std::filesystem::remove_all(mRoot); }

  std::filesystem::path mRoot;
};

TEST_F(ActuatorSettingsTest, TheProductChoosesChainGraphOrNothing) {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  // The refusal must hold on a second request too: a failed first attempt may not leave a record
  // behind that a later call would return.
  if (product == 40) {
    EXPECT_THROW(GetActuatorDSPGraph(), std::logic_error);
    EXPECT_THROW(GetActuatorDSPGraph(), std::logic_error) << "asked again, refused again";
    return;
  }
  GetActuatorDSPGraph();
  const ActuatorDSPSettings& settings = GetActuatorDSPSettings();
  const DSPChainConfig& chain = settings.mChain;
  // The one case here with telemetry on: noTelemetry is 0 and both source slots are filled, yet
  // the chain has no blocks. The products below have the flag at 1 and zeros in the two slots.
  if (product == 106) {
    EXPECT_EQ(settings.noTelemetry, 0u);
    EXPECT_EQ(settings.mTelemetryDataSources, (std::vector<uint32_t>{FC("spV0"), FC("spI0")}));
    EXPECT_TRUE(chain.mBlocks.empty());
    return;
  }
  EXPECT_EQ(settings.noTelemetry, 1u);
  EXPECT_EQ(settings.mTelemetryDataSources, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(chain.mDeviceType, FC("dflt"));
  if (product == 17) {
    EXPECT_TRUE(chain.mBlocks.empty()) << "the phone's actuator runs no processing";
    return;
  }
  if (product == 19) {
    // Guards the run's setup: without the flag the graph checks below would fail for a reason that
    // has nothing to do with the chain.
    ASSERT_TRUE(RunTimeDefaults::EnableDSPGraph());
    EXPECT_EQ(chain.mName, GetModelCodeForProductID(14) + "_actuator_general") << "product 14's tunings";
    ASSERT_EQ(Types(chain.mBlocks), std::vector<std::string>{"dspg"});
    const DSPBlockConfig& graph = *chain.mBlocks[0][0];
    EXPECT_EQ(*Find(graph, FC("dpio")), oxtest::ChannelPairs({{1, 1}}));
    EXPECT_EQ(oxtest::GraphPropertyIDs(graph), std::vector<uint32_t>{FC("nclt")});
    EXPECT_EQ(Properties(graph).count(FC("prsp")), 0u) << "no property strip";
    return;
  }
  // at() throws on an empty chain, which also protects the back() call further down. The second
  // index picks the first configuration inside the block.
  const DSPBlockConfig& happ = *chain.mBlocks.at(0).at(0);
  // ChannelPairs numbers the pairs by bus from 0, so this expects the pair 2, 1 on bus 0 of the
  // first block, against 1, 1 on bus 0 of the last.
  EXPECT_EQ(*Find(happ, FC("dpio")), oxtest::ChannelPairs({{2, 1}}));
  const DSPBlockConfig& volume = *chain.mBlocks.back().at(0);
  EXPECT_EQ(*Find(volume, FC("dpio")), oxtest::ChannelPairs({{1, 1}}));
  // Two products share product 8's tunings. Their chain has an extra 'nbeq' block and a software
  // volume property, and the volume block sets 64001; the other products set 64002 there and must
  // have neither 64001 nor a software volume.
  if (product == 8 || product == 13) {
    EXPECT_EQ(chain.mName, GetModelCodeForProductID(8) + "_actuator_general");
    EXPECT_EQ(Types(chain.mBlocks), (std::vector<std::string>{"happ", "nbeq", "voli"}));
    EXPECT_EQ(Properties(volume).at(64001), VariType(uint32_t{1}));
    // Stops here on a wrong size, because the next check indexes element 0.
    ASSERT_EQ(chain.mSoftwareVolumeProperties.size(), 1u);
    EXPECT_EQ(chain.mSoftwareVolumeProperties[0].mProperty, SoftwareVolumeFactory());
  } else {
    EXPECT_EQ(chain.mName, GetModelCodeForProductID(product) + "_actuator_general");
    EXPECT_EQ(Types(chain.mBlocks), (std::vector<std::string>{"happ", "voli"}));
    EXPECT_EQ(Properties(volume).at(64002), VariType(uint32_t{1}));
    EXPECT_EQ(Properties(volume).count(64001), 0u);
    EXPECT_TRUE(chain.mSoftwareVolumeProperties.empty());
  }
}

}  // namespace
}  // namespace ox
