// The common base's sample rates, time calls, DSP access and power tracking.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CommonBaseFixture.h"
#include "LogTexts.h"
#include "dsp/RuskelManager.h"

namespace {

using namespace oxtest;

// Each device gets an mOnRate hook that appends its name, so order records the sequence of the
// rate calls. The kind's own rate is read right after the set returns, with no wait here, so the
// setter must not return before the host aggregate has taken the rate.
TEST_F(CommonBaseTest, RatesAreSetDeviceByDeviceThenAwaitedOnTheHostAggregate) {
  auto& kind = Make(3);
  std::vector<std::string> order;
  for (const auto& device : mDevices) {
    device->mRate = 44100.0;
    TableDevice* named = device.get();
    device->mOnRate = [&order, named](double) { order.push_back(named->GetDescription()); };
  }
  const double rate = 48000.0;
  kind.SetPropertyData(Glob("nsrt"), 0, nullptr, sizeof(rate), &rate);
  EXPECT_EQ(order, (std::vector<std::string>{"Speaker", "Mic", "Aux"}));
  EXPECT_EQ(kind.GetNominalSampleRate(), 48000.0);

  order.clear();
  // The rate is a double, 8 bytes. A float gives a size of 4, which must be refused before any
  // device is called; order was cleared above, so one stray call would show.
  const float narrow = 44100.0f;
  EXPECT_EQ(StatusOf([&] { kind.SetPropertyData(Glob("nsrt"), 0, nullptr, sizeof(narrow), &narrow); }),
            kCorvailHardwareBadPropertySizeError);
  EXPECT_TRUE(order.empty());
}

TEST_F(CommonBaseTest, ARefusingDeviceStopsTheWalkAndTheStreamsAreStillReconciled) {
  auto& kind = Make(3);
  // The stream gives the failed rate change something to repair: its physical format is set
  // outside its own list, and exactly one set on the underlying stream is expected afterwards.
  AddStream(kind, true);
  mUnderlying.back()->mPhysical = LPCM(2, 16).mFormat;  // not among the stream's formats
  // The refusal sits on the middle device, so that the first proves the walk began and the third
  // that it ended there.
  mDevices[1]->mRefuseRate = kCorvailHardwareIllegalOperationError;
  EXPECT_EQ(kind.SetSampleRateSynchronously(44100.0), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(mDevices[0]->mRateCalls, (std::vector<double>{44100.0}));
  EXPECT_TRUE(mDevices[2]->mRateCalls.empty());
  EXPECT_EQ(mUnderlying.back()->mSets.size(), 1u) << "the physical format was brought back into the list";
  EXPECT_EQ(CountText(mSink, "Attempt to set sample rate to 44100.000000 Hz on physical device \"Mic\" failed with "
                             "result 'nope'"),
            1u);
}

TEST_F(CommonBaseTest, OtherDevicesMatchTheMastersRate) {
  auto& kind = Make(2);
  mDevices[0]->mRates = {48000.0};
  // The request is 44100, but the master offers 48000 alone and takes that. The second device then
  // follows the master's 48000, not the 44100 that was asked for.
  const ox::SampleRateDescription description = kind.MakeSampleRateDescription(44100.0);
  EXPECT_EQ(description.mRates.at(mDevices[0]), 48000.0);
  EXPECT_EQ(description.mRates.at(mDevices[1]), 48000.0) << "matched to the master's rate, not the request";

  ox::SampleRateDescription twice;
  // Adding the same device again with the same rate is silent. Adding it with another rate logs
  // once and keeps the first value, so 48000 survives the 44100.
  twice.AddRate(mDevices[0], 48000.0);
  twice.AddRate(mDevices[0], 48000.0);
  EXPECT_EQ(CountStartingWith(mSink, "A sample rate for the device at"), 0u);
  twice.AddRate(mDevices[0], 44100.0);
  EXPECT_EQ(twice.mRates.at(mDevices[0]), 48000.0);
  EXPECT_EQ(CountStartingWith(mSink, "A sample rate for the device at"), 1u);

  try {
    // The description holds one entry, since both adds named the same device, while the kind has
    // two devices. The count is checked before the walk, so no device receives a rate.
    kind.SetSampleRates(twice);
    ADD_FAILURE() << "one entry for two devices";
  } catch (const std::runtime_error& error) {
    // The exception carries the format text with its %s marks unfilled, so the comparison must
    // keep them.
    EXPECT_STREQ(error.what(), "Encountered malformed sample rate description. Expected %s entries, found %s");
  }
  EXPECT_TRUE(mDevices[0]->mRateCalls.empty());
}

TEST_F(CommonBaseTest, TimeCallsReachTheHostOnlyWhileItRuns) {
  auto& kind = Make();
  CorvailTimeStamp now{};
  try {
    kind.GetCurrentTime(now);
    ADD_FAILURE() << "a stopped aggregate";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Precondition failure.");
  }
  EXPECT_THROW(kind.TranslateTime(now, now), std::logic_error);
  EXPECT_THROW(kind.GetNearestStartTime(now, 0), std::logic_error);
  // One line for each of the three refused calls above, the caught one included.
  EXPECT_EQ(CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 3u);

  // The device is started through the host call and not through StartIO: what lets the time calls
  // pass is the host device running.
  ASSERT_EQ(CorvailDeviceStart(kind.GetObjectID(), kind.GetHALIOProcID()), 0);
  EXPECT_NO_THROW(kind.GetCurrentTime(now));
  CorvailTimeStamp translated{};
  EXPECT_NO_THROW(kind.TranslateTime(now, translated));
  EXPECT_NO_THROW(kind.GetNearestStartTime(now, 0));
  ASSERT_EQ(CorvailDeviceStop(kind.GetObjectID(), kind.GetHALIOProcID()), 0);
}

TEST_F(CommonBaseTest, ParametersGoToTheFirstChainInputsFirst) {
  auto& kind = Make();
  auto input = AddStream(kind, false);
  auto output = AddStream(kind, true);
  const std::pair<uint32_t, uint32_t> gain{FourCC("dspg"), FourCC("gain")};
  input->mParameters[gain] = 1.0f;
  output->mParameters[gain] = 2.0f;
  // The input chain accepts the value, so the walk ends there and the output chain keeps its 2.
  kind.SetDSPParameter(gain.first, gain.second, 0, 5.0f);
  EXPECT_EQ(input->mParameters[gain], 5.0f);
  EXPECT_EQ(output->mParameters[gain], 2.0f);

  // Once the input chain fails for this parameter, the read falls through to the output chain. The
  // answer is 2, although the input still stores 5.
  input->mFailingParameters.insert(gain);
  EXPECT_EQ(kind.GetDSPParameter(gain.first, gain.second, 0), 2.0f) << "the output chain answers";
  EXPECT_THROW(kind.GetDSPParameter(gain.first, FourCC("none"), 0), std::logic_error);
}

TEST_F(CommonBaseTest, PropertiesAreAskedOfOneStreamOrOneDirection) {
  auto& kind = Make();
  AddStream(kind, false);
  auto output = AddStream(kind, true);
  // Only the output chain gets the property, so an answer of true can come from nowhere else.
  output->SetProperty(FourCC("dspg"), FourCC("prop"), uint32_t{9});
  EXPECT_FALSE(kind.HasDSPProperty(FourCC("dspg"), FourCC("prop"), 0, false));
  EXPECT_TRUE(kind.HasDSPProperty(FourCC("dspg"), FourCC("prop"), 0, true));
  // This query takes no direction, and it still finds the property that the output chain alone
  // has.
  EXPECT_TRUE(kind.IsDSPPropertySettable(FourCC("dspg"), FourCC("prop"), 0));

  uint32_t value = 0;
  uint32_t size = sizeof(value);
  kind.GetDSPProperty(FourCC("dspg"), FourCC("prop"), &value, size, false, 0);
  EXPECT_EQ(value, 0u) << "the input chain lacks it: nothing read";
  kind.GetDSPProperty(FourCC("dspg"), FourCC("prop"), &value, size, true, 0);
  EXPECT_EQ(value, 9u);
  try {
    // Index 1 is one past the single output stream. A missing stream throws, whereas a missing
    // property on an existing stream, as above, leaves the value untouched.
    kind.GetDSPProperty(FourCC("dspg"), FourCC("prop"), &value, size, true, 1);
    ADD_FAILURE() << "no second output stream";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Encountered a NULL stream in %s");
  }

  // The preset 77 shows whether the call writes the size. With no chain to answer, the status is
  // still 0 and the 77 stays.
  uint32_t dataSize = 77;
  bool writable = false;
  EXPECT_EQ(kind.GetDSPPropertyDataSize(FourCC("dspg"), FourCC("prop"), dataSize, writable, 0, false), 0);
  EXPECT_EQ(dataSize, 77u) << "no chain of the direction has it";
  uint32_t protection = 0;
  size = sizeof(protection);
  EXPECT_EQ(kind.GetSpeakerProtectionProperty({}, 21, &protection, size), static_cast<CorvailStatus>(FourCC("drnf")));
}

TEST_F(CommonBaseTest, PowerTrackingFollowsTheOutputChains) {
  auto& kind = Make();
  kind.BeginOutputPowerTracking();  // no output streams: nothing happens
  auto output = AddStream(kind, true);
  // The type is added only after the first BeginOutputPowerTracking, so the vendor checked below
  // must come from the second call.
  output->mTypes.insert(FourCC("spp3"));
  kind.BeginOutputPowerTracking();
  ASSERT_NE(output->GetSpeakerPowerVendor(), nullptr);
  EXPECT_NE(output->GetSpeakerPowerVendor()->CopyPowerVendor(), nullptr);
  kind.EndOutputPowerTracking();
}

}  // namespace
