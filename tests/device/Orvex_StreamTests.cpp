// The virtual device's published streams over fake route streams: the checks before an answer,
// the high-quality flag, the port lists, a stream left without an underlying stream, format list
// refreshes, format requests and the notices of a rate change.
#include "VirtualDeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/Orvex_Stream.h"
#include "hal/HP_FormatList.h"

namespace {

using corvail::FourCC;
using oxtest::Address;
using oxtest::ArrayValues;
using oxtest::StatusOf;

// Tests put a fake stream on a route, attach the route to the fixture's device and then use the
// published stream as a client would. Reads and writes that pass the published stream's checks
// reach the fake, whose stored values and counter show what arrived. Changes made directly on the
// fake stay unnoticed until a refresh or update call, which reports them as property addresses.
// Log lines are part of the checks, so the capture is cleared before a step where earlier lines
// could blur the result.
constexpr CorvailStatus kWho = kCorvailHardwareUnknownPropertyError;
constexpr CorvailStatus kSize = kCorvailHardwareBadPropertySizeError;
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr CorvailStatus kStream = kCorvailHardwareBadStreamError;

// A route stream that also offers client formats.
class FormatStream : public oxtest::FakeStream {
 public:
  FormatStream(ox::AggregateDevice& owner, const CorvailStreamBasicDescription& format, ox::PortList ports)
      : FakeStream(owner, format, std::move(ports)) {}
  // Hands out the list as it is at the time of the call. Tests edit mFormats after attaching, and
  // the published stream sees the edit only when it asks again.
  CorvailStatus GetAvailableFormats(ox::StreamFormatList& outList) const override {
    outList = mFormats;
    return 0;
  }
  // 'sfmc', the client-format preference, is kept as written; a read-only 'taps' answers 5.
  bool HasProperty(const CorvailPropertyAddress& address) const override {
    // Only the selector is compared, so 'taps' exists for every scope and element.
    return address.mSelector == FourCC("taps") || FakeStream::HasProperty(address);
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                               const void* qualifier) const override {
    return address.mSelector == FourCC("taps") ? 8 : FakeStream::GetPropertyDataSize(address, qualifierSize, qualifier);
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                       uint32_t& ioSize, void* outData) const override {
    // Copies eight bytes without looking at ioSize, so the caller must have checked the size
    // already. The short read in the 'taps' test relies on the published stream refusing it first.
    if (address.mSelector == FourCC("taps")) {
      const uint64_t taps = 5;
      std::memcpy(outData, &taps, sizeof(taps));
      return;
    }
    if (address.mSelector != FourCC("sfmc")) {
      FakeStream::GetPropertyData(address, qualifierSize, qualifier, ioSize, outData);
      return;
    }
    std::memcpy(outData, &mPreference, sizeof(mPreference));
  }
  // Refuses formats of the given channel counts, as a driver that cannot take them.
  void SetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                       uint32_t size, const void* data) override {
    // Has to come before the format handling, which reads the bytes of any other selector as a
    // stream description.
    if (address.mSelector == FourCC("sfmc")) {
      std::memcpy(&mPreference, data, sizeof(mPreference));
      return;
    }
    CorvailStreamBasicDescription format{};
    // Copies at most one description; a shorter write leaves the remaining fields at zero.
    std::memcpy(&format, data, std::min<size_t>(size, sizeof(format)));
    if (std::count(mRefusedChannels.begin(), mRefusedChannels.end(), format.mChannelsPerFrame) != 0) {
      // Throws before the counter and the base class are reached, so a refused format is neither
      // counted nor stored.
      throw ox::VLException(kCorvailHardwareUnspecifiedError);
    }
    ++mSets;
    FakeStream::SetPropertyData(address, qualifierSize, qualifier, size, data);
  }
  ox::StreamFormatList mFormats;
  // Empty refuses nothing; {1} refuses mono and {1, 2} refuses stereo as well.
  std::vector<uint32_t> mRefusedChannels;
  // Counts accepted format writes only, including one that puts an earlier format back.
  int mSets = 0;
  uint32_t mPreference = 0;
};

// The rate inside the format is cleared, so the offered rates are stated by the range alone: 44100
// to 48000 stands in mSampleRateRange and mFormat.mSampleRate is 0.
CorvailStreamRangedDescription Ranged(const CorvailStreamBasicDescription& format, double minimum, double maximum) {
  CorvailStreamRangedDescription ranged{format, {minimum, maximum}};
  ranged.mFormat.mSampleRate = 0.0;
  return ranged;
}

// Writes each address as selector/scope/element, such as "pfta/glob/0", keeping the order and any
// duplicates so that whole notice lists can be compared. Selectors keep their trailing blank, as
// in "pft /inpt/1".
std::vector<std::string> Texts(const std::vector<CorvailPropertyAddress>& addresses) {
  std::vector<std::string> texts;
  for (const CorvailPropertyAddress& address : addresses) {
    texts.push_back(corvail::FourCCToString(address.mSelector) + "/" + corvail::FourCCToString(address.mScope) + "/" +
                    std::to_string(address.mElement));
  }
  return texts;
}

// Matches the whole text, so "pft /outp/1" is not found in "pft /outp/10".
bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class OrvexStreamTest : public oxtest::DevicePortTest {
 protected:
  // A route with one output stream of 48 kHz stereo on the ports, offering the formats.
  FormatStream& AttachOutput(ox::PortList ports = {}, ox::StreamFormatList formats = {}) {
    auto route = std::make_shared<oxtest::FakeRouteDevice>();
    // The stream refers to the route as its owner and the route keeps a plain pointer to the
    // stream. The fixture holds both, in mStreams and mRoutes, which keeps the returned reference
    // valid for the whole test.
    mStreams.push_back(std::make_unique<FormatStream>(*route, oxtest::Format(48000, 2), std::move(ports)));
    auto* stream = static_cast<FormatStream*>(mStreams.back().get());
    // The formats and the stream must be in place before Attach, so that the published stream is
    // built from them.
    stream->mFormats = std::move(formats);
    route->mOutputStreams.push_back(stream);
    mRoutes.push_back(route);
    Attach(route);
    return *stream;
  }
  ox::Orvex_Stream& Published(bool isInput, size_t index) {
    // The index counts within one direction and must exist, since at() throws otherwise. The entry
    // must be an Orvex_Stream because the cast is dereferenced at once.
    return *dynamic_cast<ox::Orvex_Stream*>(mDevice->GetStreams(isInput).at(index));
  }
  // Published when connected through the PortManager; otherwise only kept.
  std::shared_ptr<oxtest::TestPort> Port(const char (&type)[5], uint16_t flags, bool published) {
    auto port = std::make_shared<oxtest::TestPort>(FourCC(type), 0, &mSpeaker, FourCC("pcwi"),
                                                   "port-" + std::to_string(mPorts.size() + mKept.size()), flags);
    if (published) {
      Connect(port);
    } else {
      mKept.push_back(port);
    }
    return port;
  }
  CorvailObjectID IDOf(const std::shared_ptr<ox::Port>& port) {
    return mManager->GetObjectIDForPort(port, ox::PortFilter());
  }
  std::vector<uint32_t> ReadList(ox::Orvex_Stream& stream, const char (&selector)[5], const uint32_t* qualifier) {
    QBArrayRef array = nullptr;
    uint32_t size = sizeof(array);
    // Without a qualifier the size passed is 0, because the stream refuses a size and a pointer
    // that disagree.
    stream.GetPropertyData(Address(selector), qualifier != nullptr ? 4 : 0, qualifier, size, &array);
    // Stays alive until the returned vector has been built from the array.
    const TL::QB::ObjectRef held(array);
    return ArrayValues(array);
  }

  // Ports that were never connected through the PortManager. The fixture keeps them alive while a
  // route stream lists them.
  std::vector<std::shared_ptr<oxtest::TestPort>> mKept;
};

// ---------------------------------------------------------------------------------------------
TEST_F(OrvexStreamTest, ChecksComeBeforeAnySelectorIsLookedAt) {
  AttachOutput();
  ox::Orvex_Stream& stream = Published(false, 0);
  // Starts at 7 so that the 0 read at the end must have been written by the stream.
  uint32_t value = 7;
  uint16_t small = 0;
  const uint32_t qualifier = 0;
  // The rows fix the order of the checks. A qualifier size without data gives the unknown-property
  // status for 'zzzz' but the bad-size status for 'shiq', so the selector's existence is settled
  // before the qualifier is judged.
  const struct {
    const char* name;
    std::function<void()> call;
    CorvailStatus status;
    const char* line;
  } cases[] = {
      {"unknown selector", [&] { uint32_t size = 4; stream.GetPropertyData(Address("zzzz"), 0, nullptr, size, &value); },
       kWho, "HAL PRECONDITION FAILURE: Property"},
      {"qualifier size without data",
       [&] { uint32_t size = 4; stream.GetPropertyData(Address("zzzz"), 4, nullptr, size, &value); }, kWho,
       "is not supported"},
      {"qualifier size without data, known selector",
       [&] { uint32_t size = 4; stream.GetPropertyData(Address("shiq"), 4, nullptr, size, &value); }, kSize,
       "requires that if qualifier size is zero, qualifier data is NULL"},
      {"data without qualifier size",
       [&] { uint32_t size = 4; stream.GetPropertyData(Address("sfmt"), 0, &qualifier, size, &value); }, kSize,
       "requires that if qualifier size is zero"},
      {"null data", [&] { uint32_t size = 4; stream.GetPropertyData(Address("shiq"), 0, nullptr, size, nullptr); },
       kSize, "Variable outData for property"},
      {"two bytes of 'shiq'",
       [&] { uint32_t size = sizeof(small); stream.GetPropertyData(Address("shiq"), 0, nullptr, size, &small); },
       kSize,
       "HAL PRECONDITION FAILURE: Provided data size for property [shiq/glob/0] did not match required size (passed: 2; "
       "required: 4)."},
      {"'shiq' is read-only", [&] { stream.SetPropertyData(Address("shiq"), 0, nullptr, 4, &value, nullptr); }, kNope,
       "is not settable."},
  };
  for (const auto& c : cases) {
    // Rows share parts of their texts, so a line left by the previous row could satisfy the next
    // one.
    mLog.Clear();
    EXPECT_EQ(StatusOf(c.call), c.status) << c.name;
    EXPECT_TRUE(mLog.FindContaining(c.line)) << c.name;
  }
  uint32_t size = sizeof(value);
  stream.GetPropertyData(Address("shiq"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 0u);
}

TEST_F(OrvexStreamTest, AHighQualityPortRaisesTheFlagAndAnnouncesIt) {
  // The port is kept but not published, so the flag depends on the route stream's own port list
  // and not on the PortManager.
  FormatStream& route = AttachOutput({Port("pspk", ox::kPortFlag_Visible | ox::kPortFlag_HighQuality, false)});
  ox::Orvex_Stream& stream = Published(false, 0);
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  stream.GetPropertyData(Address("shiq"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(stream.IsHighQualityPortStream());
  EXPECT_TRUE(mLog.FindContaining("stream is associated with high quality audio port: 1"));
  EXPECT_EQ(&route, stream.GetUnderlyingStream());
}

TEST_F(OrvexStreamTest, PortListsTakeThePublishedObjectsOnceAndTheTypesInOrder) {
  const auto speaker = Port("pspk", ox::kPortFlag_Visible, true);
  const auto hidden = Port("phdp", 0, true);
  // Four entries: a published visible port, a published hidden one, an unpublished visible one and
  // the first again. The object list drops the unpublished port and the repeat, leaving two; the
  // type list keeps one type for each entry, so four.
  AttachOutput({speaker, hidden, Port("pspk", ox::kPortFlag_Visible, false), speaker});
  ox::Orvex_Stream& stream = Published(false, 0);
  const uint32_t visible = FourCC("sclv");
  const uint32_t other = FourCC("othr");
  // With the speaker's ID the lower one, the expected order below is both the order of the ports
  // and the order of the IDs.
  ASSERT_LT(IDOf(speaker), IDOf(hidden));
  EXPECT_EQ(ReadList(stream, "saps", nullptr), (std::vector<uint32_t>{IDOf(speaker), IDOf(hidden)}));
  EXPECT_EQ(ReadList(stream, "saps", &visible), (std::vector<uint32_t>{IDOf(speaker)}));
  // Only 'sclv' filters out the hidden port; a qualifier with another value gives the same list as
  // none.
  EXPECT_EQ(ReadList(stream, "saps", &other), (std::vector<uint32_t>{IDOf(speaker), IDOf(hidden)}));
  EXPECT_EQ(ReadList(stream, "sapt", nullptr),
            (std::vector<uint32_t>{FourCC("pspk"), FourCC("phdp"), FourCC("pspk"), FourCC("pspk")}));
  // Filtering removes just the hidden "phdp", and the three "pspk" entries stay, repeat included.
  EXPECT_EQ(ReadList(stream, "sapt", &visible), (std::vector<uint32_t>{FourCC("pspk"), FourCC("pspk"), FourCC("pspk")}));
}

TEST_F(OrvexStreamTest, AStreamWithoutAnUnderlyingStreamAnswersWithoutReachingOne) {
  auto route = NewRoute({}, {oxtest::Format(48000, 2)});
  Attach(route);
  ox::Orvex_Stream& stream = Published(false, 0);
  ox::ChangedPropertyList changes;
  // The route has a single output, so index 4 finds nothing: the stream stays active on its route
  // but has no underlying stream.
  stream.ChangeDevice(route.get(), 4, changes);
  EXPECT_TRUE(mLog.FindContaining("stream is active but underlying stream is NULL"));
  EXPECT_EQ(stream.GetUnderlyingStream(), nullptr);

  uint32_t latency = 0;
  uint32_t size = sizeof(latency);
  EXPECT_EQ(StatusOf([&] { stream.GetPropertyData(Address("slat"), 0, nullptr, size, &latency); }), kStream);
  // The port lists answer empty here, whereas the latency read above fails with the bad-stream
  // status.
  EXPECT_TRUE(ReadList(stream, "saps", nullptr).empty());
  EXPECT_TRUE(ReadList(stream, "sapt", nullptr).empty());
  EXPECT_FALSE(stream.HasProperty(Address("taps")));
  mLog.Clear();
  ox::VLStreamBasicDescription format;
  // Assigns only the plain description inside the derived type.
  static_cast<CorvailStreamBasicDescription&>(format) = oxtest::Format(48000, 2);
  EXPECT_EQ(StatusOf([&] { stream.ApplyPhysicalFormat(format); }), kStream);
  EXPECT_TRUE(mLog.FindContaining("the underlying stream is NULL"));
  std::vector<CorvailPropertyAddress> deviceAddresses;
  std::vector<CorvailPropertyAddress> streamAddresses;
  // Reports no change instead of throwing, so a caller may update such a stream along with others.
  EXPECT_FALSE(stream.UpdateCurrentFormat(deviceAddresses, streamAddresses));
  EXPECT_TRUE(stream.GetDescription().find("virt strms: NULL") != std::string::npos) << stream.GetDescription();

  // Index 0 exists, so the same published object gets an underlying stream again and its reads
  // work as before.
  stream.ChangeDevice(route.get(), 0, changes);
  // The size is passed by reference and may have been changed by a call, so it is set afresh.
  size = sizeof(latency);
  stream.GetPropertyData(Address("slat"), 0, nullptr, size, &latency);
  EXPECT_EQ(latency, 16u) << "the route stream's own answer";
}

TEST_F(OrvexStreamTest, AFormatListIsRebuiltOnlyWhenAFormatOrRangeChanged) {
  const CorvailStreamBasicDescription stereo = oxtest::Format(48000, 2);
  FormatStream& route = AttachOutput({}, {Ranged(stereo, 44100, 48000), Ranged(oxtest::Format(48000, 1), 48000, 48000)});
  ox::Orvex_Stream& stream = Published(false, 0);
  EXPECT_EQ(stream.GetPropertyDataSize(Address("pfta"), 0, nullptr), 2 * sizeof(CorvailStreamRangedDescription));
  EXPECT_TRUE(stream.GetFormatList()->SupportsSampleRate(44100));

  // Each call uses a new change list, so it returns only its own notices: the stream's addresses
  // first, the device's second. The global routing mutex is held while the formats are refreshed
  // and the notices are read.
  const auto refresh = [&] {
    ox::ChangedPropertyList changes;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    stream.RefreshAvailableFormats(changes);
    return std::make_pair(Texts(changes.AddressesOf(&stream)), Texts(changes.AddressesOf(mDevice)));
  };
  mLog.Clear();
  EXPECT_FALSE(Contains(refresh().first, "pfta/glob/0")) << "the same formats";
  EXPECT_FALSE(mLog.FindContaining("Refreshing output Orvex_Stream"));

  // Only the upper end of one range moves, from 48000 to 96000, while the formats and their number
  // stay the same. That alone must rebuild the list.
  route.mFormats[0].mSampleRateRange.mMaximum = 96000;
  const auto [streamAddresses, deviceAddresses] = refresh();
  EXPECT_TRUE(mLog.FindContaining("Stream Format List Changed"));
  EXPECT_TRUE(mLog.FindContaining("Refreshing output Orvex_Stream " + std::to_string(stream.GetObjectID()) +
                                  " with 2 formats..."));
  EXPECT_TRUE(Contains(streamAddresses, "pfta/glob/0") && Contains(streamAddresses, "sfma/glob/0"));
  // The device announces its available rates, 'nsr#', besides the formats, since a wider range
  // changes both.
  EXPECT_TRUE(Contains(deviceAddresses, "sfma/glob/0") && Contains(deviceAddresses, "nsr#/glob/0"));
  EXPECT_TRUE(stream.GetFormatList()->SupportsSampleRate(96000));
}

TEST_F(OrvexStreamTest, TheCurrentVirtualFormatIsTakenWithoutTouchingTheHardware) {
  const CorvailStreamBasicDescription stereo = oxtest::Format(48000, 2);
  AttachOutput({}, {Ranged(stereo, 48000, 48000)});
  ox::Orvex_Stream& stream = Published(false, 0);
  mLog.Clear();
  // The request equals the current format, so it succeeds without a new attachment; the log still
  // shows that a client asked.
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(Address("sfmt"), 0, nullptr, sizeof(stereo), &stereo, nullptr); }), 0);
  EXPECT_TRUE(mLog.FindContaining("is equivalent to the current format"));
  EXPECT_TRUE(mLog.FindContaining("Client request to set virtual format"));
  EXPECT_FALSE(mLog.FindContaining("Updated output Orvex_Stream")) << "no stream was re-attached";

  // Same rate but one channel, and the only offered format has two, so the request is turned down
  // as unsupported.
  const CorvailStreamBasicDescription mono = oxtest::Format(48000, 1);
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(Address("pft "), 0, nullptr, sizeof(mono), &mono, nullptr); }),
            kCorvailDeviceUnsupportedFormatError)
      << "not among the stream's formats";
  EXPECT_TRUE(mLog.FindContaining("Attempt to set unsupported value for kCorvailStreamPropertyPhysicalFormat"));
}

TEST_F(OrvexStreamTest, TheFormatPreferenceAndTheTapsAreTheRouteStreamsAndAPreferenceChangeRefreshesTheOutputs) {
  const CorvailStreamBasicDescription stereo = oxtest::Format(48000, 2);
  FormatStream& route = AttachOutput({}, {Ranged(stereo, 48000, 48000)});
  ox::Orvex_Stream& stream = Published(false, 0);
  // Added after attaching, so the published list does not know 96000 yet. The later check can then
  // pass only if the preference change makes the outputs read their formats again.
  route.mFormats.push_back(Ranged(stereo, 96000, 96000));
  const uint32_t on = 1;
  uint16_t small = 0;
  // Two bytes are too few for the preference. The fake's value staying 0 shows that the size is
  // checked before anything is passed on.
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(Address("sfmc"), 0, nullptr, sizeof(small), &small, nullptr); }),
            kSize);
  EXPECT_EQ(route.mPreference, 0u);
  mLog.Clear();
  stream.SetPropertyData(Address("sfmc"), 0, nullptr, sizeof(on), &on, nullptr);
  EXPECT_EQ(route.mPreference, 1u);
  EXPECT_TRUE(mLog.FindContaining("Stream preference state change begun."));
  EXPECT_TRUE(stream.GetFormatList()->SupportsSampleRate(96000)) << "the outputs took the route stream's new list";
  uint32_t preference = 0;
  uint32_t size = sizeof(preference);
  stream.GetPropertyData(Address("sfmc"), 0, nullptr, size, &preference);
  EXPECT_EQ(preference, 1u);

  // 'taps' is the route stream's in every answer.
  const CorvailPropertyAddress taps = Address("taps", "outp", 2);
  ASSERT_TRUE(stream.HasProperty(taps));
  EXPECT_FALSE(stream.IsPropertySettable(taps));
  ASSERT_EQ(stream.GetPropertyDataSize(taps, 0, nullptr), 8u);
  uint64_t value = 0;
  // Four bytes are short of the eight announced, so the published stream must refuse before the
  // fake copies its value.
  size = 4;
  EXPECT_EQ(StatusOf([&] { stream.GetPropertyData(taps, 0, nullptr, size, &value); }), kSize);
  size = sizeof(value);
  stream.GetPropertyData(taps, 0, nullptr, size, &value);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(StatusOf([&] { stream.SetPropertyData(taps, 0, nullptr, sizeof(value), &value, nullptr); }), kNope);
}

TEST_F(OrvexStreamTest, AFormatTheHardwareRefusesPutsThePreviousOneBack) {
  const CorvailStreamBasicDescription stereo = oxtest::Format(48000, 2);
  const CorvailStreamBasicDescription mono = oxtest::Format(48000, 1);
  FormatStream& route = AttachOutput({}, {Ranged(stereo, 48000, 48000), Ranged(mono, 48000, 48000)});
  ox::Orvex_Stream& stream = Published(false, 0);
  const auto request = [&] {
    return StatusOf([&] { stream.SetPropertyData(Address("pft "), 0, nullptr, sizeof(mono), &mono, nullptr); });
  };
  // Mono is refused while stereo is still accepted, so the request fails but the way back works.
  route.mRefusedChannels = {1};
  EXPECT_EQ(request(), kCorvailHardwareUnspecifiedError);
  // The refused mono write is not counted; the one counted write is the stereo format being
  // restored.
  EXPECT_EQ(route.mSets, 1) << "the previous format was set again";
  EXPECT_EQ(stream.GetFormatList()->GetCurrentFormat().mChannelsPerFrame, 2u);
  EXPECT_FALSE(mLog.FindContaining("Error re-setting the current stream format"));

  // Now the restoring write fails as well. That second failure shows up in the log, while the
  // client still gets the hardware's status.
  route.mRefusedChannels = {1, 2};
  EXPECT_EQ(request(), kCorvailHardwareUnspecifiedError);
  EXPECT_TRUE(mLog.FindContaining("Error re-setting the current stream format"));

  route.mRefusedChannels.clear();
  // With nothing refused, the same request goes through: the current format has one channel and
  // the stream is logged as updated.
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(stream.GetFormatList()->GetCurrentFormat().mChannelsPerFrame, 1u);
  EXPECT_TRUE(mLog.FindContaining("Updated output Orvex_Stream " + std::to_string(stream.GetObjectID())));
}

TEST_F(OrvexStreamTest, AnInputRateChangeOnADuplexDeviceAnnouncesBothScopesAndEveryStreamsFormats) {
  auto route = NewRoute({oxtest::Format(48000, 2)}, {oxtest::Format(48000, 2), oxtest::Format(48000, 2)});
  Attach(route);
  const CorvailStreamBasicDescription slower = oxtest::Format(44100, 2);
  // Written straight to the route stream, so the published stream still holds 48000 until
  // UpdateCurrentFormat compares the two.
  route->mInputStreams[0]->SetPropertyData(Address("sfmt"), 0, nullptr, sizeof(slower), &slower);
  std::vector<CorvailPropertyAddress> deviceAddresses;
  std::vector<CorvailPropertyAddress> streamAddresses;
  ox::Orvex_Stream& input = Published(true, 0);
  ASSERT_TRUE(input.UpdateCurrentFormat(deviceAddresses, streamAddresses));
  // Device addresses name a stream by its starting channel, so the second output's element is read
  // from the stream.
  const std::string second = std::to_string(Published(false, 1).GetStartingChannel());
  // The order is part of the check. The input's formats come first, then the rate, then latency
  // and safety offset for both scopes, then the formats of each output. Element 0 of the output
  // scope is listed once, with the first output, so the second adds only its own element.
  EXPECT_EQ(Texts(deviceAddresses),
            (std::vector<std::string>{"pft /inpt/1", "pft /inpt/0", "sfmt/inpt/1", "sfmt/inpt/0", "nsrt/glob/0",
                                      "ltnc/inpt/0", "saft/inpt/0", "ltnc/outp/0", "saft/outp/0", "pft /outp/1",
                                      "pft /outp/0", "sfmt/outp/1", "sfmt/outp/0", "pft /outp/" + second,
                                      "sfmt/outp/" + second}));
  // The stream's own notices use the global scope and element 0, whatever its direction or
  // channel.
  EXPECT_EQ(Texts(streamAddresses), (std::vector<std::string>{"pft /glob/0", "sfmt/glob/0", "nsrt/glob/0", "ltnc/glob/0"}));
  EXPECT_EQ(input.GetFormatList()->GetCurrentFormat().mSampleRate, 44100.0);

  // Keeps the rate at 44100 and drops to one channel, so only the layout notice 'slay' joins the
  // input's formats and the outputs are left out.
  const CorvailStreamBasicDescription mono = oxtest::Format(44100, 1);
  route->mInputStreams[0]->SetPropertyData(Address("sfmt"), 0, nullptr, sizeof(mono), &mono);
  // Emptied so that the second comparison sees the notices of this change alone.
  deviceAddresses.clear();
  streamAddresses.clear();
  ASSERT_TRUE(input.UpdateCurrentFormat(deviceAddresses, streamAddresses));
  EXPECT_EQ(Texts(deviceAddresses),
            (std::vector<std::string>{"pft /inpt/1", "pft /inpt/0", "sfmt/inpt/1", "sfmt/inpt/0", "slay/inpt/0"}))
      << "a new channel count changes the layout, not the rate";
}

}  // namespace
