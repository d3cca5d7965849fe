// The alternate device types a product supports, one product configuration per process (see
// AlternateOXTTestSupport.h); the run-time defaults are read once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AlternateOXTTestSupport.h"
#include "LogTexts.h"
#include "device/AlternateDeviceOptions.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace {

namespace AO = ox::AlternateOXT;

TEST(AlternateOXTSupportTest, SupportedTypesFollowTheProductAndTheOptions) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  const oxtest::AlternateOXTConfiguration& configuration = oxtest::CurrentConfiguration();

  // Options asking for the alternates add them without reading the defaults' Krenn switch.
  ox::AlternateDeviceOptions options;
  options.mEnableBrovik = true;
  options.mEnableKrenn = true;
  std::vector<uint32_t> expected{AO::kBrovik, AO::kKrenn};
  expected.insert(expected.end(), configuration.supported.begin(), configuration.supported.end());
  EXPECT_EQ(ox::RunTimeDefaults::GetAlternateOXTTypes(options), expected);
  EXPECT_EQ(oxtest::CountText(sink, "Defaults key ForceKrenn was defined to 0. Forcing creation of Krenn alternate OXT."),
            0u);

  // Without them a Krenn switch defined as 0 is logged once and adds nothing.
  EXPECT_EQ(ox::RunTimeDefaults::GetAlternateOXTTypes(boost::none), configuration.supported);
  EXPECT_EQ(ox::RunTimeDefaults::GetAlternateOXTTypes(ox::AlternateDeviceOptions{}), configuration.supported);
  EXPECT_EQ(oxtest::CountText(sink, configuration.defaultsLine), 1u) << configuration.defaultsLine;

  for (const uint32_t never : {2u, 18u, 19u, 20u, 22u, 23u, 25u}) {
    EXPECT_EQ(std::count(expected.begin(), expected.end(), never), 0) << never;
  }
}

}  // namespace
