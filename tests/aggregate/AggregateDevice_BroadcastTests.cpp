// The broadcast, fan-out and splitter kinds and the broadcast stream: their construction from the
// route's records, stream usage, the format choices and changes of the broadcast stream, and their
// cycles (also over a stepped host, and with the counting heap).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Common2KindFixture.h"
#include "CountingHeap.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerUtilities.h"

namespace oxtest {
namespace {

using ox::AggregateDevice_Broadcast;
using ox::AggregateDevice_BroadcastFanout;
using ox::AggregateStream_Broadcast;

constexpr double kRate = 48000.0;

CorvailStreamRangedDescription Stereo() { return FloatFormat(kRate, 2); }

// Units of this test's processor kind count their calls; the one made last is kept.
std::atomic<mirelon::Unit*> sLastUnit{nullptr};
// Registration happens while the program's statics are initialised, so the 'tmst' kind exists
// before a test asks for a processor of it.
const MirelonComponent kCountedComponent =
    mirelon::RegisterComponent(mirelon::EffectDescription(FourCC("tmst")), "Test: Counted Pass-Through", [] {
      auto unit = std::make_unique<mirelon::PassThroughUnit>(1, 1, mirelon::FloatFormat(kRate, 2),
                                                             mirelon::Unit::Options{});
      // The raw pointer is taken before the move, after which get() would give null. It does not
      // own the unit and is valid only as long as the processor that received it.
      sLastUnit = unit.get();
      return std::unique_ptr<mirelon::Unit>(std::move(unit));
    });

// A device whose built-in speaker port the test gives, and whose output stream may refuse formats.
class BroadcastDevice : public CacheDevice {
 public:
  using CacheDevice::CacheDevice;
  bool HasSpeakerPort() const override { return mHasSpeakerPort; }
  bool mHasSpeakerPort = false;
};

// The stream claims the two format properties and can be told to refuse a change, so a test can
// stop a format change partway through several devices.
class FormatStream : public UnderlyingStream {
 public:
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return inAddress.mSelector == FourCC("sfmt") || inAddress.mSelector == FourCC("pft ");
  }
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat, uint32_t inSelector) override {
    // A refusal returns before the base class is reached, so a refused format does not show up in
    // mSets.
    if (mRefusal != 0) return mRefusal;
    return UnderlyingStream::SetCurrentFormat(inFormat, inSelector);
  }
  // The selector is dropped and 0 passed on; the refusal applies in the same way as for the other
  // setter.
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat, uint32_t) override {
    return SetCurrentFormat(inFormat, 0);
  }
  CorvailStatus mRefusal = 0;
};

// Only the fan-out flag differs between uses: it decides whether the same records become a fan-out
// or a plain broadcast. The other overrides are the least the interface needs.
class TestHandler : public ox::RoutingHandler {
 public:
  explicit TestHandler(bool inFansOut) : ox::RoutingHandler(FourCC("tbrd"), inFansOut) {}
  bool HandlesRoute(const ox::RouteProcessingInfo&) const override { return true; }
  int32_t ProcessRoute(const ox::RouteProcessingInfo&, ox::RoutingHandlerActionList&, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    return 0;
  }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }
};

// Writes a ramp: sample n of the run (interleaved) is n / 65536.
struct RampClient {
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                            CorvailBufferList* outData, const CorvailTimeStamp*, void* inClientData) {
    auto* self = static_cast<RampClient*>(inClientData);
    // Returning here leaves mNext alone, so the ramp counts samples that were written and not
    // calls.
    if (outData == nullptr || outData->mNumberBuffers == 0) return 0;
    CorvailBuffer& buffer = outData->mBuffers[0];
    if (self->mSilent) {
      // Silence is reported by a byte size of 0 with the samples left untouched, so any zeros
      // found in the host's buffers were put there by the aggregate device.
      buffer.mDataByteSize = 0;
      return 0;
    }
    auto* samples = static_cast<float*>(buffer.mData);
    // Two channels of 512 frames are 4096 bytes, hence 1024 samples, and the next call goes on at
    // 1024.
    for (size_t i = 0; i < buffer.mDataByteSize / sizeof(float); ++i) samples[i] = Value(self->mNext++);
    return 0;
  }
  // The ramp wraps to 0 at sample 65536. Each value is a multiple of 1/65536 below 1, which a
  // float holds exactly, so unprocessed audio can be compared for equality.
  static float Value(uint32_t inSample) { return static_cast<float>(inSample % 65536) / 65536.0f; }
  uint32_t mNext = 0;
  bool mSilent = false;
};

class BroadcastTest : public Common2KindTest {
 protected:
  std::shared_ptr<BroadcastDevice> Device(const std::string& inUID, bool inSpeakerPort = false,
                                          uint32_t inOutputs = 1) {
    // The format list is repeated inOutputs times, giving that many stereo output streams and no
    // inputs.
    auto device = AddRatedDevice<BroadcastDevice>(inUID, kRate, {}, std::vector<CorvailStreamRangedDescription>(inOutputs, Stereo()));
    device->mHasSpeakerPort = inSpeakerPort;
    return device;
  }
  // The array reference accepts exactly four characters and the terminator, so a port type of the
  // wrong length does not compile. Each output stream gets one port of its own. The association is
  // made from the device's address, so callers keep the device in a local variable.
  ox::PhysicalDevicePortAssociation Outputs(BroadcastDevice& inDevice, const char (&inType)[5]) {
    ox::PhysicalDevicePortAssociation association(&inDevice);
    for (uint32_t k = 0; k < inDevice.GetNumberStreams(true); ++k) {
      association.AddPortToStream(MakePort(inType, inDevice, false).get(), k);
    }
    return association;
  }
  // The returned info points at the fixture's mRoute, so it stays valid after this function but
  // not beyond the test.
  ox::RouteProcessingInfo Info() {
    mRoute.mIdentity = {FourCC("vdef"), 0};
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &mRoute;
    info.mProcessingInfo.mCategoryMode.mMode = FourCC("imdf");
    info.mProcessingInfo.mSystemAudioEffectsSettings = ox::GetDefaultSystemAudioEffectsSettings();
    info.mProcessingInfo.mDiagnosticsContext.mDeviceIdentity = {FourCC("vdef"), 0};
    return info;
  }
  std::shared_ptr<ox::AggregateDevice> Broadcast(const std::vector<ox::PhysicalDevicePortAssociation>& inRecords,
                                                 bool inFansOut = false) {
    // The records go through the same request a routing handler makes, so the choice between
    // broadcast and fan-out is covered along with the construction.
    return ox::CreateBroadcastAggregateDevice(
        ox::RoutingHandlerUtilities::MakeBroadcastAggregateRequest(TestHandler(inFansOut), Info(), inRecords), Info(),
        inRecords, {});
  }
  ox::AggregateDevice::IODelegateList SplitterDelegates() {
    return ox::HapticDebugCapturesPolicy::SetupHapticDebugDelegate(FourCC("tbrd"), Info(), {});
  }
  // This asks the host for the usage of the registered procedure instead of trusting the kind's
  // own mask. The kind must derive from AggregateDevice_Common for the cast to hold.
  std::vector<uint32_t> HostUsageOf(ox::AggregateDevice& inKind, bool inIsOutput) {
    auto& common = static_cast<ox::AggregateDevice_Common&>(inKind);
    const ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(inIsOutput, common.GetObjectID(), common.GetHALIOProcID());
    // The flags are copied out first because the usage record is a malloc block that the caller
    // has to free.
    std::vector<uint32_t> flags(usage.mStreamUsage->mStreamIsOn,
                                usage.mStreamUsage->mStreamIsOn + usage.mStreamUsage->mNumberStreams);
    std::free(usage.mStreamUsage);
    return flags;
  }
  // Only the first device of each stack is listed, which describes a fan-out or splitter fully
  // when its stacks hold one device each.
  static std::vector<ox::PhysicalDevice*> Stacks(const ox::AggregateDevice_CommonBase& inKind) {
    std::vector<ox::PhysicalDevice*> stacks;
    for (const auto& stack : inKind.GetTopology()) stacks.push_back(stack.front().lock().get());
    return stacks;
  }
  // The IO procedure is called directly, without the host's clock: the times are all zero, there
  // is no input, and the kind itself is the client data, as the procedure expects.
  static CorvailStatus Cycle(ox::AggregateDevice& inKind, CorvailBufferList* ioOutput) {
    const CorvailTimeStamp time{};
    return ox::AggregateDevice_Common::HALIOProc(inKind.GetObjectID(), &time, nullptr, &time, ioOutput, &time, &inKind);
  }

  // Kinds hold the address of this member as client data. They are locals of the test bodies, so
  // they go before the fixture does.
  RampClient mClient;
};

TEST(BroadcastFormats, TheInitialFormatPrefersTheHighestRateUnlessALinearEntryTakes44100) {
  const auto ranged = [](uint32_t inID, uint32_t inChannels, double inMinimum, double inMaximum) {
    return Ranged(inID, inChannels, 32, 0.0, inMinimum, inMaximum);
  };
  const uint32_t lpcm = FourCC("lpcm");
  struct Case {
    const char* mName;
    ox::StreamFormatList mFormats;
    uint32_t mChannels;
    double mRate;
  };
  // In the last case the mono entry covers 44100 and gives one channel at that rate. The 96000
  // entry cannot replace it, but the six-channel entry covers 44100 and does, giving 6 at 44100.
  // In the 48 kHz case the rates are equal and the later entry with 8 channels wins over stereo.
  const Case cases[] = {
      {"mono then stereo at 44.1 kHz", {ranged(lpcm, 1, 8000, 96000), ranged(lpcm, 2, 44100, 48000)}, 2, 44100},
      {"48 kHz only", {ranged(lpcm, 2, 48000, 48000), ranged(lpcm, 8, 48000, 48000)}, 8, 48000},
      {"a compressed first entry", {ranged(FourCC("ac-3"), 8, 96000, 96000), ranged(lpcm, 2, 48000, 48000)}, 8, 96000},
      {"stereo at 44.1 kHz ends the search", {ranged(lpcm, 2, 44100, 48000), ranged(lpcm, 8, 44100, 96000)}, 2, 44100},
      {"a mono 44.1 kHz choice keeps a higher rate out", {ranged(lpcm, 1, 8000, 48000), ranged(lpcm, 8, 96000, 96000)}, 1,
       44100},
      {"but not a later 44.1 kHz entry",
       {ranged(lpcm, 1, 8000, 48000), ranged(lpcm, 8, 96000, 96000), ranged(lpcm, 6, 32000, 48000)}, 6, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const CorvailStreamBasicDescription chosen = AggregateStream_Broadcast::ChooseInitialPhysicalFormat(c.mFormats);
    EXPECT_EQ(chosen.mChannelsPerFrame, c.mChannels);
    EXPECT_EQ(chosen.mSampleRate, c.mRate);
  }
  try {
    AggregateStream_Broadcast::ChooseInitialPhysicalFormat({});
    ADD_FAILURE() << "chose from nothing";
  } catch (const std::logic_error& e) {
    // The text is compared too, since a logic error from another check would otherwise pass for
    // this one.
    EXPECT_STREQ(e.what(), "inAggregateStream_BroadcastFormatList is empty.");
  }
}

TEST_F(BroadcastTest, TheMasterOffersTheHighestVirtualRateAndTheFirstWinsATie) {
  const auto low = AddRatedDevice<BroadcastDevice>("Low", kRate, {}, {FloatFormat(44100.0, 2)});
  const auto first = AddRatedDevice<BroadcastDevice>("First", kRate, {}, {Stereo()});
  const auto second = AddRatedDevice<BroadcastDevice>("Second", kRate, {}, {Stereo()});
  const std::vector<ox::PhysicalDevicePortAssociation> records{ox::PhysicalDevicePortAssociation(low.get()),
                                                               ox::PhysicalDevicePortAssociation(first.get()),
                                                               ox::PhysicalDevicePortAssociation(second.get())};
  // The rates are 44100, 48000 and 48000, so Low loses and First beats Second by position. The
  // records need no ports for this choice.
  EXPECT_EQ(AggregateDevice_Broadcast::ChooseMasterDevice(records), first.get());
}

TEST_F(BroadcastTest, ABroadcastIsOneStackWhoseOneStreamFollowsTheClient) {
  const auto speaker = Device("Speaker");
  const auto line = Device("Line Out");
  const auto kind = Broadcast({Outputs(*speaker, "pspk"), Outputs(*line, "plno")});
  auto& broadcast = dynamic_cast<AggregateDevice_Broadcast&>(*kind);
  EXPECT_EQ(broadcast.GetTopology().size(), 1u);
  EXPECT_EQ(broadcast.GetTopology().front().size(), 2u);
  // The mask has one entry for two devices, because devices in one stack share the host's output
  // stream. A value of 1 follows the client's use; the fan-out test shows 2 as a stream that stays
  // on.
  EXPECT_EQ(broadcast.GetStreamUsageMask(true), (ox::StreamUsageMask{1}));
  EXPECT_EQ(HostUsageOf(*kind, true), (std::vector<uint32_t>{1}));
  EXPECT_FALSE(broadcast.IsSpeakerProtectionEnabled());
  EXPECT_EQ(kind->GetNumberStreams(true), 1u);
  EXPECT_EQ(kind->GetNumberStreams(false), 0u);
}

TEST_F(BroadcastTest, RecordsABroadcastCannotServeAreRefused) {
  const auto twoOutputs = Device("Dual", false, 2);
  try {
    Broadcast({Outputs(*twoOutputs, "plno")});
    ADD_FAILURE() << "built";
  } catch (const std::logic_error& e) {
    // The exception carries the format text with its placeholders unfilled; the values, such as
    // the 2 streams of "Dual", appear in the log line checked below.
    EXPECT_STREQ(e.what(),
                 "AggregateStream_Broadcasts support only PhysicalDevices with a single output stream. PhysicalDevice "
                 "ID %u (uid: \"%s\") has %u streams.");
  }
  EXPECT_TRUE(mSink.FindContaining("(uid: \"Dual\") has 2 streams.").has_value());
  EXPECT_EQ(HostAggregateCount(), 0u);
  try {
    // An empty list of records is refused as well, again with the placeholder left in the text.
    Broadcast({});
    ADD_FAILURE() << "built";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "AggregateDevice_Broadcast_SpeakerProtection has fewer than %u output devices");
  }
}

// Speaker protection on (the product decides it; here the constructor is told): the telemetry
// input is always on and the last device called "Speaker" is the one whose telemetry is read.
class ProtectedBroadcast : public AggregateDevice_Broadcast {
 public:
  // The literal true in the base call switches protection on, bypassing the product's decision.
  ProtectedBroadcast(ox::AggregateTopology inTopology, const AssociationList& inRecords,
                     const ox::RouteProcessingInfo& inRoute)
      : AggregateDevice_Broadcast(std::move(inTopology), inRecords, inRoute, {}, true, {}) {}
};

TEST_F(BroadcastTest, WithProtectionTheLaterSpeakerIsTheOneProtected) {
  const auto first = AddRatedDevice<BroadcastDevice>("Speaker", kRate, {Stereo()}, {Stereo()});
  // The same host device under a second table device of the same UID.
  const auto later = std::make_shared<BroadcastDevice>(first->GetObjectID(), "Speaker",
                                                       std::vector<CorvailStreamRangedDescription>{Stereo()},
                                                       std::vector<CorvailStreamRangedDescription>{Stereo()});
  const std::vector<ox::PhysicalDevicePortAssociation> records{Outputs(*first, "pspk"), Outputs(*later, "pspk")};
  // The topology names the same two devices, in the same order, as the records.
  ProtectedBroadcast kind(ox::AggregateTopology{{first, later}}, records, Info());
  EXPECT_TRUE(kind.IsSpeakerProtectionEnabled());
  // Both devices share UID and host object, so only the pointer can tell them apart.
  EXPECT_EQ(kind.GetSpeakerDevice(), later.get());
  // There is one entry for each device's single input, both at 2, so they run whether or not the
  // client uses input.
  EXPECT_EQ(kind.GetStreamUsageMask(false), (ox::StreamUsageMask{2, 2}));
}

TEST_F(BroadcastTest, APhysicalFormatGoesToEachStreamUntilOneRefusesAndOnlyThenToTheListener) {
  std::vector<std::shared_ptr<FormatStream>> streams;
  std::vector<ox::PhysicalDevicePortAssociation> records;
  for (const char* uid : {"A", "B", "C"}) {
    const auto device = Device(uid);
    auto stream = std::make_shared<FormatStream>();
    stream->mFormats = {Stereo(), FloatFormat(44100.0, 2)};
    stream->mPhysical = Stereo().mFormat;
    // The stream has to be swapped in before the broadcast is built from the records below.
    device->mOutputs[0] = stream;
    streams.push_back(stream);
    records.push_back(Outputs(*device, "plno"));
  }
  const auto kind = Broadcast(records);
  AggregateStream_Broadcast& stream = *dynamic_cast<AggregateDevice_Broadcast&>(*kind).GetBroadcastStream();
  struct Calls {
    static CorvailStatus Proc(CorvailObjectID, uint32_t, const CorvailPropertyAddress* inAddresses, void* inData) {
      static_cast<Calls*>(inData)->mSelectors.push_back(inAddresses[0].mSelector);
      return 0;
    }
    std::vector<uint32_t> mSelectors;
  } calls;
  // The stream has room for one relayed listener. Another registration throws even for a different
  // address.
  ASSERT_TRUE(stream.RegisterRelayedListener(Glob("sfmt"), &Calls::Proc, &calls));
  try {
    stream.RegisterRelayedListener(Glob("pft "), &Calls::Proc, &calls);
    ADD_FAILURE() << "a second listener";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to set a new listener while the old one still exists. We don't handle this.");
  }
  // Formats set while the broadcast was built are dropped, so mSets holds just the changes made
  // from here on.
  for (const auto& s : streams) s->mSets.clear();
  streams[1]->mRefusal = static_cast<CorvailStatus>(FourCC("nope"));
  const CorvailStreamBasicDescription requested = FloatFormat(44100.0, 2).mFormat;
  // The caller sees '!dat' and not the 'nope' of stream B. A was already changed and keeps 44100,
  // since its single entry shows no step back, and C was not asked.
  EXPECT_EQ(stream.SetCurrentFormat(requested, FourCC("pft ")), static_cast<CorvailStatus>(FourCC("!dat")));
  ASSERT_EQ(streams[0]->mSets.size(), 1u);
  EXPECT_EQ(streams[0]->mSets[0].mSampleRate, 44100.0);
  EXPECT_TRUE(streams[2]->mSets.empty());
  EXPECT_TRUE(calls.mSelectors.empty());
  // With the refusal gone the same request reaches all three streams, and the listener is told
  // once.
  streams[1]->mRefusal = 0;
  EXPECT_EQ(stream.SetCurrentFormat(requested, FourCC("pft ")), 0);
  EXPECT_EQ(calls.mSelectors, (std::vector<uint32_t>{FourCC("sfmt")}));  // the address it was registered with
  // Without a selector argument the change is refused with a logic error.
  EXPECT_THROW(stream.SetCurrentFormat(requested), std::logic_error);
  // Removal succeeds with "pft " although the listener was registered for "sfmt", and it frees the
  // place for the registration that follows.
  EXPECT_TRUE(stream.UnregisterRelayedListener(Glob("pft "), &Calls::Proc, &calls));
  EXPECT_TRUE(stream.RegisterRelayedListener(Glob("pft "), &Calls::Proc, &calls));
  EXPECT_TRUE(stream.UnregisterRelayedListener(Glob("pft "), &Calls::Proc, &calls));
}

TEST_F(BroadcastTest, AFormatPropertyEveryStreamLacksIsAnErrorAndTheLatencyIsQuietlyAbsent) {
  const auto device = Device("Plain");
  const auto kind = Broadcast({Outputs(*device, "plno")});
  AggregateStream_Broadcast& stream = *dynamic_cast<AggregateDevice_Broadcast&>(*kind).GetBroadcastStream();
  // The plain device's stream has no format property, and for a format that is an error. Other
  // absent properties answer false: the latency silently, "nsrt" with a log line.
  EXPECT_THROW(stream.HasProperty(Glob("sfmt")), std::logic_error);
  // Clearing removes what construction logged, so the absence checked next concerns the latency
  // query alone.
  mSink.Clear();
  EXPECT_FALSE(stream.HasProperty(Glob("ltnc")));
  EXPECT_FALSE(mSink.FindContaining("unsupported property").has_value());
  EXPECT_FALSE(stream.HasProperty(Glob("nsrt")));
  EXPECT_TRUE(mSink.FindContaining("Encountered an unsupported property").has_value());
}

// The host aggregate never reaches 44.1 kHz: the wait's time-out is the answer.
TEST_F(BroadcastTest, ASynchronousFormatChangeAnswersTheRateWaitsStatus) {
  const auto device = Device("Slow");
  const auto kind = Broadcast({Outputs(*device, "plno")});
  AggregateStream_Broadcast& stream = *dynamic_cast<AggregateDevice_Broadcast&>(*kind).GetBroadcastStream();
  // The test demands a failure without fixing its value; the log line shows that it came from
  // waiting for the rate.
  EXPECT_NE(stream.SetCurrentFormatSynchronously(FloatFormat(44100.0, 2).mFormat, FourCC("pft ")), 0);
  EXPECT_TRUE(mSink.FindContaining("Waiting for the aggregate device's sample rate 44100.000000 failed").has_value());
}

TEST_F(BroadcastTest, AFanoutPutsTheSpeakerFirstAndKeepsEverySecondaryOn) {
  const auto external = Device("External");
  const auto speaker = Device("Speaker", true);
  const ox::PhysicalDevicePortAssociation externalPorts = Outputs(*external, "plno");
  // External is listed first on purpose: the device with the speaker port has to be moved to the
  // front, as the stacks below show.
  const auto kind = Broadcast({externalPorts, Outputs(*speaker, "pspk")}, true);
  auto& fanout = dynamic_cast<AggregateDevice_BroadcastFanout&>(*kind);
  EXPECT_EQ(Stacks(fanout), (std::vector<ox::PhysicalDevice*>{speaker.get(), external.get()}));
  EXPECT_EQ(fanout.GetFanoutUsageMask(true), (ox::StreamUsageMask{1, 2}));
  EXPECT_EQ(HostUsageOf(*kind, true), (std::vector<uint32_t>{1, 1}));
  // Stream 7 does not exist, yet the call switches the main stream off, so the index plays no
  // part. The flags go from {1, 1} to {0, 1} because the secondary's mask of 2 keeps it on.
  fanout.SetStreamIsUsed(true, 7, false);
  EXPECT_EQ(HostUsageOf(*kind, true), (std::vector<uint32_t>{0, 1}));
  // The main stream is not counted among the secondaries, so External, at stack 1, is secondary 0.
  ASSERT_EQ(fanout.GetSecondaryStreamCount(), 1u);
  const ox::Option<ox::VirtualStream*> found = fanout.GetStreamForPort(externalPorts.GetOutputPortsByStream()[0].front());
  ASSERT_TRUE(found.HasValue());
  EXPECT_EQ(found.Value(), &fanout.GetSecondaryStream(0));
  // A handler that does not fan out broadcasts the same records.
  EXPECT_EQ(dynamic_cast<AggregateDevice_BroadcastFanout*>(Broadcast({externalPorts}).get()), nullptr);
}

// A fan-out has one place at the front for a speaker, so two devices with speaker ports break its
// precondition, and no host aggregate is left.
TEST_F(BroadcastTest, AFanoutWithTwoSpeakersIsRefused) {
  const auto first = Device("Speaker", true);
  const auto second = Device("Speaker 2", true);
  try {
    Broadcast({Outputs(*first, "pspk"), Outputs(*second, "pspk")}, true);
    ADD_FAILURE() << "built";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
  EXPECT_EQ(HostAggregateCount(), 0u);
}

TEST_F(BroadcastTest, ASplitterKeepsRecordOrderAndEveryOutputOn) {
  const auto a = Device("A");
  const auto b = Device("B", true);  // a later speaker stays a secondary
  const auto c = Device("C");
  const auto kind = ox::CreateSplitterAggregateDevice(SplitterDelegates(), Info(),
                                                      {Outputs(*a, "plno"), Outputs(*b, "pspk"), Outputs(*c, "plno")}, {});
  auto& splitter = dynamic_cast<AggregateDevice_BroadcastFanout&>(*kind);
  EXPECT_EQ(Stacks(splitter), (std::vector<ox::PhysicalDevice*>{a.get(), b.get(), c.get()}));
  // A splitter gives every output a mask of 2, the first included, so the client's switch below
  // changes nothing, unlike in a fan-out.
  EXPECT_EQ(splitter.GetFanoutUsageMask(true), (ox::StreamUsageMask{2, 2, 2}));
  splitter.SetStreamIsUsed(true, 0, false);
  EXPECT_EQ(HostUsageOf(*kind, true), (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(splitter.GetSecondaryStreamCount(), 2u);
  try {
    ox::CreateSplitterAggregateDevice(SplitterDelegates(), Info(), {}, {});
    ADD_FAILURE() << "built";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "AggregateDevice_BroadcastFanout has fewer than %u output devices");
  }
}

// One record and no chain: the client writes straight into the one host buffer.
TEST_F(BroadcastTest, ASplitterOfOneRecordServesItsOneBuffer) {
  const auto a = Device("A");
  const auto kind = ox::CreateSplitterAggregateDevice(SplitterDelegates(), Info(), {Outputs(*a, "plno")}, {});
  kind->SetClientIOProc(&RampClient::Proc, &mClient);
  kind->StartIO(ox::NonNullIOProc);
  HostBuffers buffers({2}, 512);
  EXPECT_EQ(Cycle(*kind, buffers.list()), 0);
  kind->StopIO(ox::NonNullIOProc);
  // With no processor in the way the 1024 samples must match bit for bit.
  for (size_t i = 0; i < buffers.samples[0].size(); ++i) ASSERT_EQ(buffers.samples[0][i], RampClient::Value(i)) << i;
}

class FanoutCycle : public BroadcastTest {
 protected:
  // The speaker through a chain of half gain, a copied secondary and a secondary at a quarter.
  std::shared_ptr<ox::AggregateDevice> Build() {
    const auto speaker = Device("Speaker", true);
    const auto copied = Device("Copied");
    const auto processed = Device("Processed");
    auto kind = Broadcast({Outputs(*speaker, "pspk"), Outputs(*copied, "plno"), Outputs(*processed, "plno")}, true);
    auto& fanout = dynamic_cast<AggregateDevice_BroadcastFanout&>(*kind);
    // The half gain belongs to the main stream's chain and must not reach the secondaries.
    kind->GetStreamAtIndex(true, 0)->GetDSPChain()->AddDSPProcessor(MakeVolume(0.5f));
    // Secondaries are numbered without the main stream, so index 1 is the third device, Processed.
    // Index 0, Copied, keeps an empty chain and is served by a plain copy.
    fanout.GetSecondaryStream(1).GetDSPChain()->AddDSPProcessor(MakeVolume(0.25f));
    kind->SetClientIOProc(&RampClient::Proc, &mClient);
    return kind;
  }
};

TEST_F(FanoutCycle, EachSecondaryGetsTheClientsAudioCopiedOrThroughItsOwnChain) {
  const auto kind = Build();
  kind->StartIO(ox::NonNullIOProc);
  // The buffers start at 9.0, a value outside the ramp, so a buffer that was not written cannot
  // pass.
  HostBuffers buffers({2, 2, 2}, 512, 9.0f);
  EXPECT_EQ(Cycle(*kind, buffers.list()), 0);
  for (size_t i = 0; i < 1024; ++i) {
    // The secondaries are compared with the client's own value: a copy taken after the main chain
    // would show 0.5 x, and the processed one 0.125 x.
    const float x = RampClient::Value(i);
    ASSERT_FLOAT_EQ(buffers.samples[0][i], 0.5f * x) << i;
    ASSERT_EQ(buffers.samples[1][i], x) << i;
    ASSERT_FLOAT_EQ(buffers.samples[2][i], 0.25f * x) << i;
  }
  // Fewer host buffers than secondaries: those with a buffer are served, nothing is read past.
  HostBuffers fewer({2, 2}, 512, 9.0f);
  EXPECT_EQ(Cycle(*kind, fewer.list()), 0);
  // The first cycle used up samples 0 to 1023, so the second starts at 1024.
  EXPECT_EQ(fewer.samples[1][0], RampClient::Value(1024));
  HostBuffers none({}, 512);
  EXPECT_EQ(Cycle(*kind, none.list()), 0);
  kind->StopIO(ox::NonNullIOProc);
}

TEST_F(FanoutCycle, ASilentClientIsZeroedEverywhereAndItsChainsResetOnce) {
  const auto kind = Build();
  kind->GetStreamAtIndex(true, 0)->GetDSPChain()->AddDSPProcessor(
      ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(FourCC("tmst"), 0));
  // The processor just made is the latest of its kind, so this is the unit in the main chain; it
  // has to be read before another is created.
  mirelon::Unit* const unit = sLastUnit.load();
  kind->StartIO(ox::NonNullIOProc);
  // The base count is taken after the start, so resets made by starting are left out.
  const uint32_t resets = unit->CallCount(mirelon::Unit::Call::Reset);
  mClient.mSilent = true;
  for (int cycle = 1; cycle <= 60; ++cycle) {
    HostBuffers buffers({2, 2, 2}, 512, 9.0f);
    Cycle(*kind, buffers.list());
    // Messages sent from the cycle are handled here on the test's own thread, as part of each
    // round.
    kind->GetRealtimeMessenger().Drain();
    for (const auto& samples : buffers.samples) ASSERT_EQ(samples, std::vector<float>(1024, 0.0f)) << cycle;
  }
  // Over 60 silent cycles the chain resets exactly once, not once per cycle.
  EXPECT_EQ(unit->CallCount(mirelon::Unit::Call::Reset), resets + 1);
  kind->StopIO(ox::NonNullIOProc);
}

TEST_F(FanoutCycle, CyclesOfBothKindsAllocateNothing) {
  const auto fanout = Build();
  const auto speaker = Device("Speaker B");
  const auto line = Device("Line B");
  const auto broadcast = Broadcast({Outputs(*speaker, "plno"), Outputs(*line, "plno")});
  broadcast->SetClientIOProc(&RampClient::Proc, &mClient);
  fanout->StartIO(ox::NonNullIOProc);
  broadcast->StartIO(ox::NonNullIOProc);
  // The buffers are made before counting begins, since their own memory would be counted
  // otherwise.
  HostBuffers three({2, 2, 2}, 512);
  HostBuffers one({2}, 512);
  countingheap::Begin();
  for (int cycle = 0; cycle < 10; ++cycle) {
    Cycle(*fanout, three.list());
    Cycle(*broadcast, one.list());
  }
  // The silent cycles are counted too; the 60 of them match the run in which the test above sees
  // the chain reset.
  mClient.mSilent = true;
  for (int cycle = 0; cycle < 60; ++cycle) {
    Cycle(*fanout, three.list());
    Cycle(*broadcast, one.list());
  }
  EXPECT_EQ(countingheap::End(), 0u);
  fanout->StopIO(ox::NonNullIOProc);
  broadcast->StopIO(ox::NonNullIOProc);
}

// The host plays the broadcast stack's one stream on both devices.
TEST_F(BroadcastTest, ABroadcastPlaysTheClientsRampOnBothDevicesSampleExact) {
  const auto speaker = Device("Speaker");
  const auto line = Device("Line Out");
  const auto kind = Broadcast({Outputs(*speaker, "pspk"), Outputs(*line, "plno")});
  kind->SetClientIOProc(&RampClient::Proc, &mClient);
  // The captures are taken before the start, so they can hold the run from its first sample.
  const auto heardBySpeaker = mHost->GetCapture(speaker->GetObjectID(), 0);
  const auto heardByLine = mHost->GetCapture(line->GetObjectID(), 0);
  kind->StartIO(ox::NonNullIOProc);
  ASSERT_TRUE(mHost->StepDevice(kind->GetObjectID(), 4));
  kind->StopIO(ox::NonNullIOProc);
  const std::vector<float> samples = heardBySpeaker->Snapshot().samples;
  // Four cycles of 512 stereo frames make 4096 samples, well short of the ramp's wrap at 65536.
  ASSERT_EQ(samples.size(), 4u * 512 * 2);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], RampClient::Value(i)) << i;
  EXPECT_EQ(heardByLine->Snapshot().samples, samples);
}

// The single-IOProc family's stream usage write traces the record before and after.
TEST_F(BroadcastTest, AStreamUsageWriteTracesTheRecordBeforeAndAfter) {
  const auto speaker = AddDevice("Traced", 0, 1);
  speaker->AddStreamObjects(FloatStereo(true));
  const ox::PhysicalDevicePortAssociation association(speaker.get());
  ox::AggregateDevice_SingleDevice kind(speaker, association, false, true, Arguments());
  // Construction may log usage lines of its own, and they must not satisfy the search below.
  mSink.Clear();
  kind.SetStreamIsUsed(true, 0, true);
  // The flag is expected twice with the same value: the stream is on before the write, and the
  // write keeps it on.
  const std::vector<std::string> expected{"Before modifying our stream usage data structure:",
                                          "streamUsage->mNumberStreams: 1.", "streamUsage->mStreamIsOn[0]: 1",
                                          "OX Stream usage for", "streamUsage->mStreamIsOn[0]: 1"};
  const std::vector<std::string> messages = mSink.Messages();
  auto from = messages.begin();
  for (const std::string& text : expected) {
    // Each search starts behind the previous match, so the order is enforced while unrelated lines
    // may lie in between.
    from = std::find_if(from, messages.end(), [&](const std::string& inLine) { return inLine.find(text) != std::string::npos; });
    ASSERT_NE(from, messages.end()) << text;
    // Stepping past the match stops the first flag line from also serving as the second one.
    ++from;
  }
}

}  // namespace
}  // namespace oxtest
