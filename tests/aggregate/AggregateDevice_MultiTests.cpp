// The multi-route kind: the format of each output client stream, the stereo pair of the route's
// default output port, and the output channel layout combined from the devices' own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common2KindFixture.h"
#include "aggregate/AggregateDevice_Multi.h"
#include "routing/model/DeviceModeSettings.h"

namespace oxtest {
namespace {

constexpr double kRate = 48000.0;

// A device's own layout of N descriptions, as a table device answers it.
template <size_t N>
struct Layout {
  // Three words come before the descriptions, the same shape that ReadLabels walks: with 20 bytes
  // for each description, four labels make 12 + 20 * 4 = 92 bytes.
  uint32_t mTag = 0;
  uint32_t mBitmap = 0;
  uint32_t mCount = N;
  CorvailChannelDescription mDescriptions[N] = {};
};
// N is deduced from the label list, so mCount agrees with the number of labels given. Everything
// in a description except its label stays zero.
template <size_t N>
Layout<N> Labels(const uint32_t (&inLabels)[N], uint32_t inTag = 0) {
  Layout<N> layout;
  layout.mTag = inTag;
  for (size_t i = 0; i < N; ++i) layout.mDescriptions[i].mChannelLabel = inLabels[i];
  return layout;
}

class MultiTest : public Common2KindTest {
 protected:
  // An association with a port of the route on each output stream of the device.
  ox::PhysicalDevicePortAssociation Outputs(CacheDevice& inDevice, const char (&inType)[5]) {
    // The association is given plain port pointers and the pointer returned by MakePort is dropped
    // at once, so the ports live on through the fixture's mPorts. The last one made here is
    // mPorts.back(), which a test can name as the default port.
    ox::PhysicalDevicePortAssociation association(&inDevice);
    for (uint32_t k = 0; k < inDevice.GetNumberStreams(true); ++k) {
      association.AddPortToStream(MakePort(inType, inDevice, false).get(), k);
    }
    return association;
  }
  // The route and the mode settings are passed as pointers to fixture members. A test that wants
  // other mode settings changes mModeSettings before it calls this.
  std::unique_ptr<ox::AggregateDevice_Multi> Make(const std::vector<ox::PhysicalDevicePortAssociation>& inAssociations,
                                                  const ox::Port* inDefault = nullptr) {
    mRoute.mIdentity = {FourCC("vdef"), 0};
    mRoute.mPerModeSettings = &mModeSettings;
    ox::MultiRouteProcessingInfo info;
    info.mRoute = &mRoute;
    info.mCategoryMode.mMode = FourCC("imdf");
    info.mSystemAudioEffectsSettings = ox::GetDefaultSystemAudioEffectsSettings();
    info.mDiagnosticsContext.mDeviceIdentity = {FourCC("vdef"), 0};
    // The info needs the shared pointer, so the plain one is looked up among the ports made so
    // far. With no default given, no port matches and the info keeps its own initial value.
    for (const auto& port : mPorts) {
      if (port.get() == inDefault) info.mDefaultOutputPort = port;
    }
    return ox::AggregateDevice_Multi::Create(inAssociations, info, {}, {});
  }
  // The combined layout's labels, read as the host reads 'srnd'.
  std::vector<uint32_t> ReadLabels(const ox::AggregateDevice_Multi& inKind) {
    // The size is asked first and sets the buffer. Word 2 holds the count and each description
    // takes five words with its label first, so labels sit at words 3, 8, 13 and so on. Six
    // descriptions give 12 + 20 * 6 = 132 bytes, or 33 words.
    const CorvailPropertyAddress address = Out("srnd");
    uint32_t size = inKind.GetPropertyDataSize(address, 0, nullptr);
    std::vector<uint32_t> words(size / 4);
    inKind.GetPropertyData(address, 0, nullptr, size, words.data());
    EXPECT_EQ(size, 12u + 20u * words[2]);
    std::vector<uint32_t> labels;
    for (uint32_t d = 0; d < words[2]; ++d) labels.push_back(words[3 + 5 * d]);
    return labels;
  }

  ox::DeviceModeSettingsMap mModeSettings;
};

// In the first case the 8 channel format is passed over because 96000 is above the limit; two
// formats remain at 48000, and 4 channels beat 2. A compressed format at the head of the list is
// returned as it is, even at 96000 and with a linear format behind it.
TEST(MultiFormats, TheHighestRateUpTo48kHzWinsThenTheMostChannelsAtIt) {
  struct Case {
    const char* mName;
    ox::StreamFormatList mFormats;
    double mRate;
    uint32_t mChannels;
  };
  // Builds a linear format whose rate field and range can disagree. The second case has 0.0 in the
  // rate field and a range up to 48000, and the expected 48000 shows that the top of the range
  // counts and is written into the chosen format.
  const auto ranged = [](uint32_t inChannels, double inRate, double inMaximum) {
    CorvailStreamRangedDescription format = LPCM(inChannels, 32, inRate);
    format.mSampleRateRange = {inRate, inMaximum};
    return format;
  };
  CorvailStreamRangedDescription compressed = Ranged(FourCC("ac-3"), 6, 0, 96000.0, 96000.0, 96000.0);
  const Case cases[] = {
      {"four linear formats", {LPCM(2, 32, 44100.0), LPCM(2, 32, 48000.0), LPCM(4, 32, 48000.0), LPCM(8, 32, 96000.0)},
       48000.0, 4},
      {"a range up to 48 kHz", {LPCM(2, 32, 44100.0), ranged(6, 0.0, 48000.0)}, 48000.0, 6},
      {"a compressed first entry stays", {compressed, LPCM(2, 32, 48000.0)}, 96000.0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const CorvailStreamBasicDescription chosen = ox::AggregateDevice_Multi::ChooseClientFormat(c.mFormats);
    EXPECT_EQ(chosen.mSampleRate, c.mRate);
    EXPECT_EQ(chosen.mChannelsPerFrame, c.mChannels);
  }
}

// The speaker's two stereo streams take channels 1 to 4; the default port's device comes next.
TEST_F(MultiTest, TheDefaultPortsStreamGivesTheStereoPairUnlessItIsMono) {
  struct Case {
    uint32_t mChannels;
    bool mPair;
    const char* mLine;
  };
  const Case cases[] = {
      {2, true, nullptr},
      {1, false, "Encountered a mono default device. It is not possible to set return preferred channels for stereo for this device."},
      {6, true, "Returning the first two channels of a 6 channel device as the default stereo pair. This may lead to odd results."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mChannels);
    // Each pass starts with no devices and an empty sink, so a warning logged for an earlier
    // channel count cannot satisfy the check of a later one.
    mDevices.clear();
    mSink.Clear();
    const auto speaker = AddRatedDevice("Speaker", kRate, {}, {FloatFormat(kRate, 2), FloatFormat(kRate, 2)});
    const auto other = AddRatedDevice("Line Out", kRate, {}, {FloatFormat(kRate, c.mChannels)});
    const ox::PhysicalDevicePortAssociation speakerPorts = Outputs(*speaker, "pspk");
    const ox::PhysicalDevicePortAssociation otherPorts = Outputs(*other, "plno");
    // otherPorts was built last, so mPorts.back() is the line out's port and becomes the default
    // output.
    auto kind = Make({speakerPorts, otherPorts}, mPorts.back().get());
    EXPECT_EQ(oxtest::EntryIndexes(*kind, true), (std::vector<uint32_t>{0, 1, 2}));
    ASSERT_EQ(kind->DefinesCustomPreferredOutputChannelsForStereo(), c.mPair);
    if (c.mPair) {
      // Channels count from 1 across the whole aggregate. The speaker's two stereo streams use 1
      // to 4, so the line out starts at 5; with 6 channels it covers 5 to 10 and the pair is still
      // its first two.
      EXPECT_EQ(kind->GetCustomPreferredOutputChannelsForStereo(), (std::pair<uint32_t, uint32_t>{5, 6}));
    }
    if (c.mLine != nullptr) {
      EXPECT_TRUE(mSink.FindContaining(c.mLine).has_value());
    }
    // The kind goes before its devices leave the host. Removing them is what lets the next pass
    // add "Speaker" and "Line Out" again under the same names.
    kind.reset();
    for (const auto& device : mDevices) mHost->RemoveDevice(device->GetObjectID());
  }
}

// The count of 0 shows that the check comes before the host aggregate is created, so the exception
// leaves nothing behind to clean up.
TEST_F(MultiTest, AnEmptyDeviceListIsRefusedBeforeTheHostIsAsked) {
  EXPECT_THROW(Make({}), std::logic_error);
  EXPECT_EQ(HostAggregateCount(), 0u);
}

// The speaker describes its four channels; the line out describes none, so its are unknown.
TEST_F(MultiTest, TheLayoutTakesEachStreamsOwnDescriptionsAndUnknownOnesForADeviceWithoutALayout) {
  const auto speaker = AddRatedDevice("Speaker", kRate, {}, {FloatFormat(kRate, 2), FloatFormat(kRate, 2)});
  const auto other = AddRatedDevice("Line Out", kRate, {}, {FloatFormat(kRate, 2)});
  // The four labels cover the whole device, not one stream: the first stereo stream takes 1 and 2,
  // the second takes 3 and 4.
  speaker->Set(Out("srnd"), Labels({1, 2, 3, 4}));
  const auto kind = Make({Outputs(*speaker, "pspk"), Outputs(*other, "plno")});
  EXPECT_TRUE(kind->HasProperty(Out("srnd")));
  EXPECT_FALSE(kind->IsPropertySettable(Out("srnd")));
  EXPECT_EQ(ReadLabels(*kind),
            (std::vector<uint32_t>{1, 2, 3, 4, kCorvailChannelLabelUnknown, kCorvailChannelLabelUnknown}));
  // Only the output scope's element 0 is a layout address.
  for (const CorvailPropertyAddress& address : {In("srnd"), Out("srnd", 1)}) {
    EXPECT_FALSE(kind->HasProperty(address));
    EXPECT_EQ(StatusOf([&] { kind->GetPropertyDataSize(address, 0, nullptr); }), kCorvailHardwareUnknownPropertyError);
  }
  // Six channels need 132 bytes and this is 131, so a buffer one byte short must be refused
  // outright and not filled with fewer descriptions.
  uint32_t size = 12 + 20 * 6 - 1;
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(StatusOf([&] { kind->GetPropertyData(Out("srnd"), 0, nullptr, size, bytes.data()); }),
            kCorvailHardwareBadPropertySizeError);
  // No device with a layout: the aggregate has none either.
  const auto plain = Make({Outputs(*other, "plno")});
  EXPECT_FALSE(plain->HasProperty(Out("srdd")));
}

TEST_F(MultiTest, AMonoStreamShownAsStereoRepeatsTheDevicesFirstDescription) {
  // Set before Make and under 'imdf', the mode that Make puts in the category, so that the one
  // channel device gets a client stream of two channels.
  mModeSettings[FourCC("imdf")].mForcedNumVirtualChannels = ox::Option<uint32_t>(2);
  const auto mono = AddRatedDevice("Mono Out", kRate, {}, {FloatFormat(kRate, 1)});
  mono->Set(Out("srnd"), Labels({42}));
  const auto kind = Make({Outputs(*mono, "plno")});
  CorvailStreamBasicDescription client{};
  ASSERT_EQ(kind->GetStreamAtIndex(true, 0)->GetCurrentFormat(client), 0);
  // Checked before the labels are read: the repeated 42 only means something if the client stream
  // really has two channels where the device describes one.
  ASSERT_EQ(client.mChannelsPerFrame, 2u);
  EXPECT_EQ(ReadLabels(*kind), (std::vector<uint32_t>{42, 42}));
}

TEST_F(MultiTest, ALayoutWithATagOrTooFewDescriptionsIsRefused) {
  const auto speaker = AddRatedDevice("Speaker", kRate, {}, {FloatFormat(kRate, 2), FloatFormat(kRate, 2)});
  // The labels themselves are complete here, so the nonzero tag alone causes the refusal.
  speaker->Set(Out("srnd"), Labels({1, 2, 3, 4}, 0x650002));
  const auto kind = Make({Outputs(*speaker, "pspk")});
  EXPECT_EQ(StatusOf([&] { kind->GetPropertyDataSize(Out("srnd"), 0, nullptr); }),
            static_cast<CorvailStatus>(FourCC("what")));
  EXPECT_TRUE(mSink.FindContaining("describes its output channel layout with tag 0X650002 (expected 0)").has_value());
  // The kind is not built again after this change, yet the next query gives a different failure:
  // the device's layout is read when the property is asked for, not kept from construction.
  speaker->Set(Out("srnd"), Labels({1, 2, 3}));  // the second stream's channels 2 and 3 need four
  EXPECT_THROW(kind->GetPropertyDataSize(Out("srnd"), 0, nullptr), std::runtime_error);
}

}  // namespace
}  // namespace oxtest
