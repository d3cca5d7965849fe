// The run-time volume defaults over the routing database, in a process whose defaults hold
// "MinOutputVolume" -30, "CodecInputGain" 3 and "HandsetUplinkGain" 6 (and no other gain).
#include <gtest/gtest.h>

#include <string>

#include "LogTexts.h"
#include "FakePhysicalDevice.h"
#include "log/CaptureSink.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/SubPortConfiguration.h"
#include "utilities/Log.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// Each test sets a database value next to a process default, so that the result shows which of the
// two won.
class VolumeDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

// The database gives -50 to -2 dB. The default of -30 replaces the minimum for both port types,
// while the maximum of -2 comes through untouched.
TEST_F(VolumeDefaultsTest, TheMinimumOutputVolumeReplacesEveryOutputMinimum) {
  static const ox::SubPortConfiguration sConfiguration({}, ox::Option<float>(-50.0f), ox::Option<float>(-2.0f), {},
                                                       ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(), {});
  const ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sConfiguration);
  ox::MultiRouteProcessingInfo info;
  info.mCategoryMode = ox::CategoryMode{FourCC("cpbk"), FourCC("imdf"), {}};
  for (const char* type : {"pspk", "phdr"}) {
    oxtest::TestPort port(Code(type));
    const ox::VolumeProperties volume = utilities::GetExtendedVolumeDescription(&port, &properties, info, 0);
    // Both limits are optional, so they are checked before they are dereferenced.
    ASSERT_TRUE(volume.Min && volume.Max) << type;
    EXPECT_EQ(*volume.Min, -30.0f);
    EXPECT_EQ(*volume.Max, -2.0f);
  }
  // The loop asks twice, yet the message may appear at most once. None is accepted too, because
  // the default may already have been read earlier in the process.
  EXPECT_LE(oxtest::CountText(mSink, "Defaults key MinOutputVolume was defined to -30.000000 dB"), 1u);
}

// Gains are tried from the most specific to the least: the one for the port pair in a call, then
// the codec gain for a microphone, then the database value of -12. The database value differs from
// both gains, so each result names its source.
TEST_F(VolumeDefaultsTest, UplinkGainsWinOverTheCodecGainForTheirPortPairAndOnlyForMicrophones) {
  static const ox::SubPortConfiguration sConfiguration({}, {}, {}, ox::Option<float>(-12.0f),
                                                       ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(), {});
  // The key uses side 0 for the input, where the output test above uses 1.
  const ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(0, FourCC("imdf"), 0), &sConfiguration);
  FakePhysicalDevice device("microphone");
  struct Case {
    const char* mInput;
    const char* mOutput;
    bool mCall;
    float mDefault;
  };
  const Case cases[] = {
      {"pmbi", "prec", true, 6.0f},    // the handset gain over the codec gain
      {"pmbi", "pspk", true, 3.0f},    // no speakerphone gain: the codec gain
      {"pmbi", "prec", false, 3.0f},   // not a call: the codec gain
      {"pusi", "prec", true, -12.0f},  // not a microphone: the database
  };
  for (const Case& test : cases) {
    oxtest::TestPort input(Code(test.mInput), 0, &device);
    oxtest::TestPort output(Code(test.mOutput));
    // The second argument is what tells a call from other use: for the pair 'pmbi' and 'prec' it
    // alone moves the default from 3 to 6.
    const ox::VolumeProperties limits = utilities::GetInputVolumeLimits(true, test.mCall, &input, &output, {},
                                                                        &properties, FourCC("imdf"), nullptr);
    ASSERT_TRUE(limits.Default) << test.mInput << " " << test.mOutput;
    EXPECT_EQ(*limits.Default, test.mDefault) << test.mInput << " " << test.mOutput;
  }
}

}  // namespace
}  // namespace routingtest
