// With "DisableDeviceOrientationStereoSwap" set, orientation changes set nothing.
#include <gtest/gtest.h>

#include <map>

#include "DSPChainTestSupport.h"
#include "dsp/DSPChainUpdaters.h"
#include "fennick/QBPreferences.h"
#include "utilities/TolvaneQB.h"

namespace {

// Writes the preference first, then sends an orientation change to an updater aimed at the gain of
// a volume processor. The change must be logged as ignored and the gain must stay as it was.
TEST(DSPChainSwapDisabled, OrientationChangesAreIgnored) {
  oxtest::SetUpDSPTests();
  const TL::QB::StringRef key = TL::QB::MakeString("DisableDeviceOrientationStereoSwap");
  const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.audio.orvex");
  const TL::QB::NumberRef one = TL::QB::MakeUInt32Number(1);
  QBPreferencesSetAppValue(key.get(), one.get(), domain.get());

  auto chain = oxtest::MakeChain();
  auto voli = oxtest::MakeVolume(0.5f);
  chain->AddDSPProcessor(voli);
  logging::CaptureSink sink;
  ox::DSPChainOrientationUpdater(chain, {{mirelon::kVolumeSubType, mirelon::kVolumeParameter_Gain}})(3);
  EXPECT_TRUE(sink.FindContaining("No device orientation based stereo channel swap due to defaults"));
  float gain = 0;
  voli->GetParameter(mirelon::kVolumeParameter_Gain, &gain, kMirelonScope_Global, 0);
  // MakeVolume stores the gain in decibels, so the untouched parameter is compared with the
  // converted value, not with 0.5 itself.
  EXPECT_EQ(gain, mirelon::GainToDecibels(0.5f));
}

}  // namespace
