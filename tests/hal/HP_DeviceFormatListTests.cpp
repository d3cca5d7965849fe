// The device-level format list: which addresses it serves, forwarding to the stream that carries
// a channel, the device's rate list and the device-wide rate change.
#include <gtest/gtest.h>

#include <vector>

#include "hal/HP_DeviceFormatList.h"
#include "log/CaptureSink.h"
#include "StreamTestSupport.h"

namespace streamtest {
namespace {

// Outputs at device channels 1 and 3, two channels each; the second one's formats are 24-bit.
class DeviceFormatListTest : public ::testing::Test {
 protected:
  TestDevice device;
  TestStream first{device, false, 1};
  TestStream second{device, false, 3};
  logging::CaptureSink sink;

  void SetUp() override {
    first.Offer({Ranged(Lpcm(16, false), 44100, 48000)});
    second.Offer({Ranged(Lpcm(24, false), 96000, 96000)});
    second.Formats().SetCurrentFormat(Lpcm(24, false, 2, 96000.0));
    device.AddStream(&second);
    device.AddStream(&first);
  }

  ox::HP_DeviceFormatList& list() { return *device.GetDeviceFormatList(); }

  std::vector<CorvailValueRange> GetRanges(const CorvailPropertyAddress& address) {
    std::vector<CorvailValueRange> ranges(4);
    uint32_t size = static_cast<uint32_t>(ranges.size() * sizeof(CorvailValueRange));
    list().GetPropertyData(address, 0, nullptr, size, ranges.data());
    ranges.resize(size / sizeof(CorvailValueRange));
    return ranges;
  }
};

TEST_F(DeviceFormatListTest, ServesFormatsOnlyOnScopesWithStreams) {
  struct Case {
    CorvailPropertyAddress address;
    bool active;
  };
  const Case cases[] = {{Addr("pft ", "outp", 1), true},  {Addr("sfma", "outp", 1), true},
                        {Addr("pft ", "inpt", 1), false}, {Addr("sfmt", "glob", 1), false},
                        {Addr("pfta", "ptru", 1), false}, {Addr("nsrt", "inpt", 1), true},
                        {Addr("nsr#", "glob", 1), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(corvail::FourCCToString(c.address.mSelector) + " " + corvail::FourCCToString(c.address.mScope));
    EXPECT_EQ(list().IsActive(c.address), c.active);
    EXPECT_EQ(device.HasProperty(c.address), c.active);
  }
}

TEST_F(DeviceFormatListTest, ForwardsToTheStreamCarryingTheChannel) {
  struct Case {
    uint32_t element;
    CorvailStatus status;
    uint32_t bits;
  };
  const Case cases[] = {{0, 0, 16}, {2, 0, 16}, {3, 0, 24}, {4, 0, 24}, {5, Status("who?"), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    sink.Clear();
    VLStreamBasicDescription format;
    uint32_t size = sizeof(CorvailStreamBasicDescription);
    EXPECT_EQ(StatusOf([&] { list().GetPropertyData(Addr("pft ", "outp", c.element), 0, nullptr, size, &format); }),
              c.status);
    EXPECT_EQ(format.mBitsPerChannel, c.bits);
    if (c.status != 0) {
      EXPECT_TRUE(sink.FindContaining("[theStream is NULL]"));
      EXPECT_TRUE(sink.FindContaining("no stream for given scope and element"));
      EXPECT_EQ(StatusOf([&] { list().IsPropertySettable(Addr("pft ", "outp", c.element)); }), Status("who?"));
    }
  }
  EXPECT_EQ(list().GetPropertyDataSize(Addr("pfta", "outp", 3), 0, nullptr), 56u);
  EXPECT_TRUE(list().IsPropertySettable(Addr("sfmt", "outp", 3)));
  EXPECT_FALSE(list().IsPropertySettable(Addr("nsr#", "outp", 9)));
}

TEST_F(DeviceFormatListTest, SetsReachTheStreamWithTheDeviceAddress) {
  const VLStreamBasicDescription request = Lpcm(24, false, 2, 96000.0);
  list().SetPropertyData(Addr("pft ", "outp", 3), 0, nullptr, sizeof(request), &request, nullptr);
  ASSERT_EQ(second.mSetAddresses.size(), 1u);
  EXPECT_EQ(second.mSetAddresses[0].mScope, FourCC("outp"));
  EXPECT_EQ(second.mSetAddresses[0].mElement, 3u);
  EXPECT_TRUE(first.mSetAddresses.empty());
  EXPECT_EQ(second.mApplied.size(), 1u);
}

TEST_F(DeviceFormatListTest, RateListsOfTheDeviceAndOfOneStream) {
  TestStream input(device, true, 1);
  input.Offer({Ranged(Lpcm(16, false), 32000, 44100), Ranged(Lpcm(16, false), 8000, 8000)});
  device.AddStream(&input);

  const auto all = GetRanges(Addr("nsr#", "glob", 0));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].mMinimum, 8000.0);
  EXPECT_EQ(all[1].mMinimum, 32000.0);
  EXPECT_EQ(all[1].mMaximum, 48000.0);
  EXPECT_EQ(all[2].mMinimum, 96000.0);
  EXPECT_EQ(list().GetPropertyDataSize(Addr("nsr#", "outp", 0), 0, nullptr), 48u);

  const auto third = GetRanges(Addr("nsr#", "outp", 3));
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].mMinimum, 96000.0);
  EXPECT_EQ(list().GetPropertyDataSize(Addr("nsr#", "inpt", 2), 0, nullptr), 32u);
}

TEST_F(DeviceFormatListTest, NominalRateIsTheDevicesAndItsChangeGoesToTheFirstStreamThatTakesIt) {
  device.mNominalSampleRate = 12345.0;
  double rate = 0.0;
  uint32_t size = sizeof(rate);
  list().GetPropertyData(Addr("nsrt", "inpt", 7), 0, nullptr, size, &rate);
  EXPECT_EQ(rate, 12345.0);
  size = 4;
  EXPECT_EQ(StatusOf([&] { list().GetPropertyData(Addr("nsrt"), 0, nullptr, size, &rate); }), Status("!siz"));

  // Outputs first: 96000 is only the second output's; 8000 only the input's.
  TestStream input(device, true, 1);
  input.Offer({Ranged(Lpcm(16, false), 8000, 8000), Ranged(Lpcm(16, false), 96000, 96000)});
  device.AddStream(&input);
  struct Case {
    double rate;
    CorvailStatus status;
    size_t firstApplies, secondApplies, inputApplies;
  };
  const Case cases[] = {{48000.0, 0, 1, 0, 0},
                        {96000.0, 0, 0, 1, 0},
                        {8000.0, 0, 0, 0, 1},
                        {22050.0, Status("!dat"), 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    for (TestStream* stream : {&first, &second, &input}) stream->mApplied.clear();
    EXPECT_EQ(StatusOf([&] { list().SetPropertyData(Addr("nsrt"), 0, nullptr, sizeof(c.rate), &c.rate, nullptr); }),
              c.status);
    EXPECT_EQ(first.mApplied.size(), c.firstApplies);
    EXPECT_EQ(second.mApplied.size(), c.secondApplies);
    EXPECT_EQ(input.mApplied.size(), c.inputApplies);
  }
  EXPECT_TRUE(sink.FindContaining("no stream supports the given sample rate"));

  // Another element is the addressed stream's own rate.
  const double rate96 = 96000.0;
  second.mApplied.clear();
  list().SetPropertyData(Addr("nsrt", "outp", 4), 0, nullptr, sizeof(rate96), &rate96, nullptr);
  EXPECT_EQ(second.mApplied.size(), 1u);
  EXPECT_EQ(second.mSetAddresses.back().mElement, 4u);
}

}  // namespace
}  // namespace streamtest
