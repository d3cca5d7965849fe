// Virtual streams over a fake underlying stream and route device: culling and client mapping,
// translation with the DSP chain's formats, the stream's own properties and relayed listeners.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "FakeUnderlyingStream.h"
#include "LogTexts.h"
#include "TempDir.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "fennick/QBPreferences.h"
#include "log/CaptureSink.h"
#include "log/Log.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PreferenceSubscriptions.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;
using oxtest::Address;
using oxtest::CountText;
using oxtest::FakeRouteDevice;
using oxtest::UnderlyingStream;
using oxtest::LPCM;
using oxtest::Ranged;
using ox::FourCCToString;

// A chain that records the formats it is given.
class RecordingChain : public ox::DSPChain {
 public:
  RecordingChain() : DSPChain("recording") {}
  // Keeps the two end formats for the tests to compare and ignores the list of formats and the
  // last argument. The 0 it returns is taken as success, so SetCurrentFormat can go through.
  int32_t SetChainFormat(const ox::VLStreamBasicDescription& input, const std::vector<ox::VLStreamBasicDescription>&,
                         const ox::VLStreamBasicDescription& output, double) override {
    mInput = input;
    mOutput = output;
    return 0;
  }
  ox::VLStreamBasicDescription mInput;
  ox::VLStreamBasicDescription mOutput;
};

// Preferences in a folder of this process; the stream scope writes its level-6 lines.
class VirtualStreamTest : public ::testing::Test {
 protected:
  // The order matters: the preference file has to be written and its folder set before ReloadAll
  // reads the preferences. The device class answer is in place before the managers are created.
  VirtualStreamTest() : mPreferences("orvex-virtual-stream") {
    mPreferences.Write("quarnell.corvail.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>tracestream</key><integer>6</integer></dict></plist>\n");
    QBPreferencesSetDirectoryForTesting(mPreferences.Path().c_str());
    ox::InitializeLogging();
    ox::PreferenceSubscriptions::ReloadAll();
    logging::SetConfiguration("quarnell.corvail=debug");
    tellix::SetAnswer("DeviceClassNumber", tellix::Answer(std::int64_t{0}));
    mManagers = std::make_unique<oxtest::ManagersScope>();  // the settings manager's preferences
    mUnderlying->mPhysical = LPCM(2, 16).mFormat;
  }
  // Undoes the set-up from the end: the managers go first, while the answer and the preference
  // folder are still there. The folder setting is cleared before mPreferences, a member, is
  // destroyed after this body. A test that replaced the device class answer relies on the removal
  // here.
  ~VirtualStreamTest() override {
    mManagers.reset();
    tellix::RemoveAnswer("DeviceClassNumber");
    QBPreferencesSetDirectoryForTesting(nullptr);
  }

  // Writing the preference is followed by an explicit update of the settings manager's state. Call
  // this before Make, so that the stream is built under the new policy.
  static void SetCullingPolicy(int policy) {
    const TL::QB::StringRef key = TL::QB::MakeString("surround_sound");
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.preferences-sounds");
    const TL::QB::NumberRef value = TL::QB::MakeUInt32Number(static_cast<uint32_t>(policy));
    QBPreferencesSetAppValue(key.get(), value.get(), domain.get());
    ox::SystemSettingsManager_Kelvane::GetInstance().UpdateMultiChannelPreferenceState();
  }

  // Uses the fixture's underlying stream, owner and device as they are at the time of the call, so
  // tests set those up first. Construction and Initialize are separate steps, and an exception
  // from either reaches the caller.
  std::unique_ptr<ox::VirtualStream> Make(const ox::VirtualStreamFormatSettings& settings = {},
                                          std::shared_ptr<ox::DSPChain> chain = nullptr) {
    auto stream = std::make_unique<ox::VirtualStream>(mUnderlying, mOwner, mDevice, ox::PortList{}, std::move(chain),
                                                      nullptr, settings);
    stream->Initialize();
    return stream;
  }

  oxtest::TempDir mPreferences;
  std::unique_ptr<oxtest::ManagersScope> mManagers;
  std::shared_ptr<UnderlyingStream> mUnderlying = std::make_shared<UnderlyingStream>();
  FakeRouteDevice mOwner;
  // Not owned. It stays null unless a test points it at a local device, which must then outlive
  // the stream.
  ox::PhysicalDevice* mDevice = nullptr;
};

// Turns each entry into id/channels/bits, such as "lpcm/2/24". Compressed formats have 0 bits
// here, as in "ac-3/6/0". Rates are left out, so entries that differ in rate alone look the same.
std::vector<std::string> Texts(const ox::StreamFormatList& list) {
  std::vector<std::string> texts;
  for (const auto& f : list) {
    texts.push_back(FourCCToString(f.mFormat.mFormatID) + "/" + std::to_string(f.mFormat.mChannelsPerFrame) + "/" +
                    std::to_string(f.mFormat.mBitsPerChannel));
  }
  return texts;
}

TEST_F(VirtualStreamTest, CullingKeepsWhatThePoliciesAndTheDeviceAllow) {
  struct Case {
    const char* name;
    int policy;
    ox::StreamFormatList formats;
    std::vector<std::string> physical;
  };
  const auto ac3 = Ranged(FourCC("ac-3"), 6, 0, 48000, 32000, 48000, 0);
  const auto mtat = Ranged(FourCC("mtat"), 8, 0, 48000, 48000, 48000, 0);
  const auto wide16 = Ranged(FourCC("lpcm"), 2, 16, 48000, 44100, 96000);
  // Each case gives the policy, what the underlying stream offers, and what must be left in the
  // same order. The last two cases form a pair: a 16-bit entry replaces the 24-bit one when it is
  // stereo with the wider range, but not when it is mono.
  const std::vector<Case> cases{
      {"policy 3 keeps 6- and 8-channel LPCM and drops AC-3", 3, {LPCM(2, 24), LPCM(6, 24), LPCM(8, 24), ac3},
       {"lpcm/2/24", "lpcm/6/24", "lpcm/8/24"}},
      {"policy 4 drops multi-channel LPCM and keeps AC-3", 4, {LPCM(2, 24), LPCM(6, 24), ac3},
       {"lpcm/2/24", "ac-3/6/0"}},
      {"'mtat' never reaches a client", 1, {LPCM(2, 16), mtat}, {"lpcm/2/16"}},
      {"16-bit stereo with a wider range replaces 24-bit stereo", 1, {LPCM(2, 24), wide16}, {"lpcm/2/16"}},
      {"16-bit mono replaces no 24-bit stereo", 1, {LPCM(2, 24), LPCM(1, 16)}, {"lpcm/2/24", "lpcm/1/16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCullingPolicy(c.policy);
    mUnderlying->mFormats = c.formats;
    // The current physical format has to be among the offered ones, so it follows the list of the
    // case.
    mUnderlying->mPhysical = c.formats.front().mFormat;
    const auto stream = Make();
    EXPECT_EQ(Texts(stream->GetPhysicalStreamFormats()), c.physical);
    // Client formats are counted against the physical formats that survived, so a culled entry
    // must not leave a client format behind.
    ASSERT_EQ(stream->GetClientStreamFormats().size(), c.physical.size());
    const CorvailStreamBasicDescription& client = stream->GetClientStreamFormats().front().mFormat;
    EXPECT_EQ(client.mFormatID, FourCC("lpcm"));
    EXPECT_EQ(client.mFormatFlags, 0x9u);  // packed float, interleaved: the chain holds no processors
    // Four bytes per sample whatever the physical depth: a stereo entry of 16 or 24 bits gives 8
    // bytes per frame to the client.
    EXPECT_EQ(client.mBytesPerFrame, 4 * client.mChannelsPerFrame);
  }
}

TEST_F(VirtualStreamTest, BitstreamFormatsBecomeSixteenFoldClientFormatsWhereTheDeviceAllowsThem) {
  tellix::SetAnswer("DeviceClassNumber", tellix::Answer(std::int64_t{4}));
  // Declared before the stream, so it is destroyed after it; the stream is given a plain pointer
  // to it.
  oxtest::TestPhysicalDevice device;
  device.mProperties.Set(FourCC("mtb+"), uint32_t{1});
  mDevice = &device;
  SetCullingPolicy(3);
  CorvailStreamRangedDescription atmos = Ranged(FourCC("mtc+"), 8, 0, 768000, 768000, 768000, 0);
  // The numbers the client format is derived from: 8 channels, 32 bytes per frame and 16 frames
  // per packet at 768000.
  atmos.mFormat.mBytesPerFrame = 32;
  atmos.mFormat.mFramesPerPacket = 16;
  mUnderlying->mFormats = {atmos, LPCM(2, 24)};
  mUnderlying->mPhysical = atmos.mFormat;
  const auto stream = Make();
  ASSERT_EQ(stream->GetClientStreamFormats().size(), 2u);
  const CorvailStreamRangedDescription& client = stream->GetClientStreamFormats()[0];
  // One packet of 16 frames becomes one client frame: 768000 / 16 = 48000 for the rate, 8 x 16 =
  // 128 channels, 32 x 16 = 512 bytes, and a single frame per packet. Both ends of the rate range
  // are divided in the same way.
  EXPECT_EQ(client.mFormat.mSampleRate, 48000.0);
  EXPECT_EQ(client.mFormat.mChannelsPerFrame, 128u);
  EXPECT_EQ(client.mFormat.mBytesPerFrame, 512u);
  EXPECT_EQ(client.mFormat.mFramesPerPacket, 1u);
  EXPECT_EQ(client.mSampleRateRange.mMinimum, 48000.0);
  EXPECT_EQ(client.mSampleRateRange.mMaximum, 48000.0);

  // The current client format is a bitstream one: 'sfma' offers just it, at its own rate.
  const CorvailPropertyAddress sfma = Address("sfma");
  // 56 bytes is one ranged description, although the client list holds two entries.
  ASSERT_EQ(stream->GetPropertyDataSize(sfma, 0, nullptr), 56u);
  CorvailStreamRangedDescription one{};
  uint32_t size = sizeof(one);
  stream->GetPropertyData(sfma, 0, nullptr, size, &one);
  EXPECT_EQ(size, 56u);
  EXPECT_EQ(one.mFormat.mFormatID, FourCC("mtc+"));
  EXPECT_EQ(one.mSampleRateRange.mMinimum, one.mFormat.mSampleRate);
  EXPECT_EQ(one.mSampleRateRange.mMaximum, one.mFormat.mSampleRate);
}

TEST_F(VirtualStreamTest, OwnPropertiesCheckSizesAndAnswerFlagAndLatency) {
  mUnderlying->mFormats = {LPCM(2, 16, 44100.0)};
  mUnderlying->mPhysical = LPCM(2, 16, 44100.0).mFormat;
  mUnderlying->mLatency = 10;
  // The device's share of the latency, in the output scope. The stream's own 10 frames are added
  // to it below.
  mOwner.Put(Address("hwlt", "outp"), uint32_t{100});
  const auto stream = Make();

  // A value other than 0 or 1 shows that the flag is normalised: 7 goes in and 1 comes out.
  const uint32_t seven = 7;
  stream->SetPropertyData(Address("sfmc"), 0, nullptr, sizeof(seven), &seven);
  uint32_t flag = 0;
  uint32_t size = sizeof(flag);
  stream->GetPropertyData(Address("sfmc"), 0, nullptr, size, &flag);
  EXPECT_EQ(flag, 1u);

  // (100 device + 10 stream) frames x 48000 / 44100 = 119.7
  uint32_t latency = 0;
  size = sizeof(latency);
  stream->GetPropertyData(Address("slat"), 0, nullptr, size, &latency);
  // The fraction is dropped, not rounded, or the answer would be 120.
  EXPECT_EQ(latency, 119u);

  const logging::CaptureSink sink;
  CorvailStreamBasicDescription format{};
  // One byte short of the structure, the closest size that must still be refused.
  size = sizeof(format) - 1;
  try {
    stream->GetPropertyData(Address("sfmt"), 0, nullptr, size, &format);
    FAIL() << "no exception";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kCorvailHardwareBadPropertySizeError);
  }
  EXPECT_EQ(oxtest::CountStartingWith(
                sink, "EXCEPTION (kCorvailHardwareBadPropertySizeError): \"data size too small for specified property\""),
            1u);
  EXPECT_TRUE(stream->HasProperty(Address("slat")));
  EXPECT_FALSE(stream->IsPropertySettable(Address("pfta")));
  EXPECT_FALSE(stream->IsPropertySettable(Address("slat")));
}

TEST_F(VirtualStreamTest, ClientRatesTranslateIntoTheEntryRangeAndConfigureTheChainByDirection) {
  // The entry has a rate of 0 and a range of 44100 to 96000, so the rate for the physical format
  // has to come from the client's request.
  const auto entry = Ranged(FourCC("lpcm"), 2, 16, 0.0, 44100, 96000);
  mUnderlying->mFormats = {entry};
  mUnderlying->mPhysical = LPCM(2, 16, 44100.0).mFormat;
  for (const bool isOutput : {true, false}) {
    SCOPED_TRACE(isOutput);
    mUnderlying->mIsOutput = isOutput;
    auto chain = std::make_shared<RecordingChain>();
    const auto stream = Make({}, chain);
    CorvailStreamBasicDescription client = stream->GetClientStreamFormats()[0].mFormat;
    client.mSampleRate = 48000.0;
    // Forgets formats set while the stream was being made, so the count of one below belongs to
    // SetCurrentFormat.
    mUnderlying->mSets.clear();
    ASSERT_EQ(stream->SetCurrentFormat(client), 0);
    ASSERT_EQ(mUnderlying->mSets.size(), 1u);
    EXPECT_EQ(mUnderlying->mSets[0].mSampleRate, 48000.0);
    EXPECT_EQ(mUnderlying->mSets[0].mBitsPerChannel, 16u);
    // Audio runs through the chain from input to output. For an output stream the client feeds the
    // input and the hardware side is the output; for an input stream the two ends swap.
    const ox::VLStreamBasicDescription& halSide = isOutput ? chain->mOutput : chain->mInput;
    const ox::VLStreamBasicDescription& clientSide = isOutput ? chain->mInput : chain->mOutput;
    EXPECT_EQ(halSide.mBitsPerChannel, 32u);  // the host's float layout of the 16-bit physical format
    // Two channels of 4-byte float make 8 bytes, while the format set on the underlying stream
    // keeps its 16 bits.
    EXPECT_EQ(halSide.mBytesPerFrame, 8u);
    EXPECT_EQ(clientSide.mSampleRate, 48000.0);

    const logging::CaptureSink sink;
    // Below the entry's minimum of 44100, so no physical format matches. The call returns an error
    // status instead of throwing.
    client.mSampleRate = 32000.0;
    EXPECT_EQ(stream->SetCurrentFormat(client), kCorvailHardwareUnspecifiedError);
    EXPECT_EQ(oxtest::CountStartingWith(sink, "Unable to translate client format to physical format for virtual stream"),
              1u);
  }
}

// The physical stream left the formats the stream knows (a route change moved its device on): a
// trustworthy stream reports it as an error, an untrustworthy one, being replaced, quietly.
TEST_F(VirtualStreamTest, AnUnknownPhysicalFormatIsAnErrorOnlyWhileTheStreamIsTrusted) {
  mUnderlying->mFormats = {LPCM(2, 16)};
  const auto stream = Make();
  // Changed after the stream was made and without a refresh, so its list still holds just the
  // stereo format and the mono one finds no match.
  mUnderlying->mPhysical = LPCM(1, 16).mFormat;
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    stream->SetTrustworthy(trusted);
    const logging::CaptureSink sink;
    CorvailStreamBasicDescription client{};
    EXPECT_EQ(stream->GetCurrentFormat(client), kCorvailHardwareUnspecifiedError);
    size_t errors = 0;
    // The status and the message are the same in both passes. What differs is the record type, so
    // the error records are counted apart from the text.
    for (const logging::Record& record : sink.Records()) errors += record.type == logging::Type::Error ? 1 : 0;
    EXPECT_EQ(oxtest::CountStartingWith(sink, "Error 'what' getting client format for physical format"), 1u);
    EXPECT_EQ(errors != 0, trusted);
  }
}

TEST_F(VirtualStreamTest, ListenersAreRelayedAndAllRegistrationsGoAway) {
  mUnderlying->mFormats = {LPCM(2, 16)};
  const auto stream = Make();
  struct Counter {
    // Adds 1 where Other adds 100, so the sum shows which procedures ran and how often: 101 means
    // once each.
    static CorvailStatus Count(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* data) {
      ++*static_cast<int*>(data);
      return 0;
    }
    static CorvailStatus Other(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* data) {
      *static_cast<int*>(data) += 100;
      return 0;
    }
  };
  int formatCalls = 0;
  int latencyCalls = 0;
  ASSERT_TRUE(stream->RegisterRelayedListener(Address("sfmt"), &Counter::Count, &formatCalls));
  ASSERT_TRUE(stream->RegisterRelayedListener(Address("sfmt"), &Counter::Other, &formatCalls));
  ASSERT_TRUE(stream->RegisterRelayedListener(Address("slat"), &Counter::Count, &latencyCalls));
  // Three registrations on two properties still lead to a single listener below: the latency one
  // is served by the format relay, as the next notification shows.
  EXPECT_EQ(mUnderlying->mListeners.size(), 1u);  // one relay for both procedures: counted, registered once
  mUnderlying->Fire("sfmt");
  EXPECT_EQ(formatCalls, 101);
  EXPECT_EQ(latencyCalls, 1);  // the latency follows the format

  // One call drops the registrations of both properties, and with them the listener on the
  // underlying stream.
  stream->UnregisterAllPropertyListeners();
  EXPECT_TRUE(mUnderlying->mListeners.empty());
}

TEST_F(VirtualStreamTest, FormatListFailuresAreReportedWithoutEscapingARefresh) {
  // With nothing on offer there is no format to work with, so making the stream fails with an
  // exception.
  mUnderlying->mFormats = {};
  try {
    Make();
    FAIL() << "no exception";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kCorvailDeviceUnsupportedFormatError);
  }

  mUnderlying->mFormats = {LPCM(2, 16)};
  const auto stream = Make();
  // Set after the stream is made, so that just the refresh meets the exception. It must be caught
  // and logged there, and the earlier list of one format must remain in use.
  mUnderlying->mThrowOnFormats = true;
  const logging::CaptureSink sink;
  EXPECT_NO_THROW(stream->RefreshStreamFormats());
  EXPECT_EQ(CountText(sink, "Received exception 'host went away' when attempting to refresh stream formats"), 1u);
  EXPECT_EQ(stream->GetClientStreamFormats().size(), 1u);
}

TEST_F(VirtualStreamTest, DescriptionNamesTheUnderlyingStreamOrItsAbsence) {
  mUnderlying->mFormats = {LPCM(2, 16)};
  // Built directly instead of through Make, so Initialize is not called before the description is
  // read.
  auto stream = std::make_unique<ox::VirtualStream>(mUnderlying, mOwner, nullptr, ox::PortList{}, nullptr, nullptr,
                                                    ox::VirtualStreamFormatSettings{});
  // Drops the fixture's reference. The description then shows nullptr, so the virtual stream does
  // not keep the underlying stream alive and must cope with its absence.
  mUnderlying.reset();
  const std::string text = stream->GetDescription();
  EXPECT_NE(text.find("; dir: out; pref virt chans: 0; forced virt chans: 0; actual strm: nullptr ]"),
            std::string::npos);
}

}  // namespace
