// The call kind: its topology and physical stream layout from the call's roles, its rate and
// master, its failures before and after the host aggregate exists, and a call's audio through a
// stepped host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common2KindFixture.h"
#include "aggregate/AggregateDevice_Call.h"
#include "corvail/IOSource.h"
#include "routing/model/DeviceModeSettings.h"

namespace oxtest {
namespace {

using ox::kDisabledStreamIndex;

// The devices, their formats and the reference sine share this one rate, so captured audio can be
// compared with the reference sample by sample.
constexpr double kCallRate = 8000.0;

CorvailStreamRangedDescription Call(uint32_t inChannels = 2) { return FloatFormat(kCallRate, inChannels); }

// The device pointers start out null. A test fills them, through MakeDevices or by hand, before it
// calls Roles, which dereferences all three; the map then goes to Make.
class CallTest : public Common2KindTest {
 protected:
  // A microphone, a receiver and the baseband; the speaker only where a test makes it.
  void MakeDevices(const std::string& inMicrophoneJson = "") {
    // The first list holds input streams and the second output streams: the microphone has one
    // input and no output, the receiver the reverse, and the baseband one of each.
    mMicrophone = AddRatedDevice("Microphone", kCallRate, {Call()}, {}, inMicrophoneJson);
    mReceiver = AddRatedDevice("Receiver", kCallRate, {}, {Call()});
    mBaseband = AddRatedDevice("Baseband Voice", kCallRate, {Call()}, {Call()});
  }
  // Puts one port on stream 0 of each direction the device has. The array parameters take four
  // characters and the terminator, so a code of another length does not compile.
  ox::PhysicalDevicePortAssociation Associate(CacheDevice& inDevice, const char (&inInput)[5],
                                              const char (&inOutput)[5]) {
    ox::PhysicalDevicePortAssociation association(&inDevice);
    // A direction without streams gets no port. For the receiver, which has no inputs, the input
    // code is therefore never used.
    if (inDevice.GetNumberStreams(false) != 0) association.AddPortToStream(MakePort(inInput, inDevice, true).get(), 0);
    if (inDevice.GetNumberStreams(true) != 0) association.AddPortToStream(MakePort(inOutput, inDevice, false).get(), 0);
    return association;
  }
  ox::CallRoleMap Roles() {
    ox::CallRoleMap roles;
    roles.emplace(ox::kCallDeviceRole_UserUplink, Associate(*mMicrophone, "pbim", "pbim"));
    roles.emplace(ox::kCallDeviceRole_UserDownlink, Associate(*mReceiver, "prec", "prec"));
    roles.emplace(ox::kCallDeviceRole_Baseband, Associate(*mBaseband, "pbbi", "pbbo"));
    return roles;
  }
  // Sets the identities and the category mode anew on each call but leaves the route's per-mode
  // settings alone, so AskForTheDeviceCheck can run before it. What Create throws reaches the
  // test.
  std::unique_ptr<ox::AggregateDevice_Call> Make(const ox::CallRoleMap& inRoles) {
    mRoute.mIdentity = {FourCC("vdef"), 0};
    mContext.mDeviceIdentity = {FourCC("vdef"), 0};
    mContext.mCategoryMode.mCategory = FourCC("cavc");
    mContext.mCategoryMode.mMode = FourCC("imdf");
    return ox::AggregateDevice_Call::Create(inRoles, mRoute, mContext, ox::GetDefaultSystemAudioEffectsSettings(), {},
                                            {});
  }
  // Per-mode settings whose default mode asks for the devices' voice processing check.
  void AskForTheDeviceCheck() {
    ox::DeviceModeSettings::InsertDefaultModeQueryFlag(mModeSettings);
    // The route holds the address of the fixture's map, not a copy made here, so the map has to
    // outlive the route's use of it.
    mRoute.mPerModeSettings = &mModeSettings;
  }

  std::shared_ptr<CacheDevice> mMicrophone;
  std::shared_ptr<CacheDevice> mReceiver;
  std::shared_ptr<CacheDevice> mBaseband;
  ox::DeviceModeSettingsMap mModeSettings;
};

// Flattens the topology into one list in stack order. The raw pointers serve for comparison only;
// an expired device would show up as null and fail the match.
std::vector<ox::PhysicalDevice*> Stacks(const ox::AggregateDevice_Common2& inKind) {
  std::vector<ox::PhysicalDevice*> devices;
  for (const auto& stack : inKind.GetTopology()) {
    for (const auto& device : stack) devices.push_back(device.lock().get());
  }
  return devices;
}

// Both user roles get the same association. If the codec were counted once per role, it would
// stand twice among the stacks and its streams twice among the entries.
TEST_F(CallTest, OneDeviceForBothUserRolesGivesTwoStacksAndExactlyTwoOfEachEntry) {
  const auto codec = AddRatedDevice("Codec", kCallRate, {Call(), Call()}, {Call()});
  mBaseband = AddRatedDevice("Baseband Voice", kCallRate, {Call()}, {Call()});
  ox::PhysicalDevicePortAssociation user(codec.get());
  user.AddPortToStream(MakePort("pbim", *codec, true).get(), 0);
  user.AddPortToStream(MakePort("prec", *codec, false).get(), 0);
  ox::CallRoleMap roles;
  roles.emplace(ox::kCallDeviceRole_UserUplink, user);
  roles.emplace(ox::kCallDeviceRole_UserDownlink, user);
  roles.emplace(ox::kCallDeviceRole_Baseband, Associate(*mBaseband, "pbbi", "pbbo"));
  const auto kind = Make(roles);
  EXPECT_EQ(Stacks(*kind), (std::vector<ox::PhysicalDevice*>{codec.get(), mBaseband.get()}));
  // The codec's second input has no port: its entry is disabled, not missing.
  EXPECT_EQ(EntryIndexes(*kind, false), (std::vector<uint32_t>{0, kDisabledStreamIndex, 1}));
  // Each device has one output: the codec's entry names client stream 0, the baseband's client
  // stream 1.
  EXPECT_EQ(EntryIndexes(*kind, true), (std::vector<uint32_t>{0, 1}));
  // Three physical inputs give two client streams, because the disabled entry has none behind it.
  EXPECT_EQ(kind->GetNumberStreams(false), 2u);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  // The baseband comes first in the text although it was added to the map last, so the order is
  // not that of insertion.
  EXPECT_EQ(ox::CallRoleMapToString(roles), "{ { Baseband: Baseband Voice }{ User Uplink: Codec }{ User Downlink: Codec } }");
}

// The speaker plays and carries the telemetry: its second input and its ported streams still
// get entries, so the baseband's entry feeds the last client input.
TEST_F(CallTest, TheTelemetryRoleTakesTheSpeakersFirstInputAndEveryOtherStreamStaysDisabled) {
  mMicrophone = AddRatedDevice("Microphone", kCallRate, {Call()}, {});
  const auto speaker = AddRatedDevice("Speaker", kCallRate, {Call(), Call(), Call()}, {Call()});
  mBaseband = AddRatedDevice("Baseband Voice", kCallRate, {Call()}, {Call()});
  ox::PhysicalDevicePortAssociation downlink(speaker.get());
  downlink.AddPortToStream(MakePort("pspk", *speaker, false).get(), 0);
  downlink.AddPortToStream(MakePort("ptap", *speaker, true).get(), 2);  // a ported input, not the telemetry
  ox::PhysicalDevicePortAssociation telemetry(speaker.get());
  telemetry.AddPortToStream(MakePort("ptel", *speaker, true).get(), 0);
  ox::CallRoleMap roles;
  roles.emplace(ox::kCallDeviceRole_UserUplink, Associate(*mMicrophone, "pbim", "pbim"));
  roles.emplace(ox::kCallDeviceRole_UserDownlink, downlink);
  roles.emplace(ox::kCallDeviceRole_Baseband, Associate(*mBaseband, "pbbi", "pbbo"));
  roles.emplace(ox::kCallDeviceRole_SpeakerTelemetry, telemetry);
  const auto kind = Make(roles);
  // The entries run device by device: the microphone takes client stream 0, the speaker's three
  // inputs take 1, disabled, disabled, and the baseband takes 2. The speaker's third input stays
  // disabled even though the downlink role gives it a port.
  EXPECT_EQ(EntryIndexes(*kind, false),
            (std::vector<uint32_t>{0, 1, kDisabledStreamIndex, kDisabledStreamIndex, 2}));
  EXPECT_EQ(EntryIndexes(*kind, true), (std::vector<uint32_t>{0, 1}));
  // Asserted rather than expected, since the next step fetches the stream at index 2.
  ASSERT_EQ(kind->GetNumberStreams(false), 3u);
  const ox::PortList downlinkPorts = kind->GetStreamAtIndex(false, 2)->CopyAssociatedPorts();
  ASSERT_EQ(downlinkPorts.size(), 1u);
  // Finding the baseband's input port on the last client stream shows that the disabled speaker
  // inputs did not shift the pairing of entries and streams.
  EXPECT_EQ(downlinkPorts.front()->GetPortType(), FourCC("pbbi"));
}

TEST_F(CallTest, MissingRolesAndStreamCountsACallCannotUseAreRefusedBeforeTheHostIsAsked) {
  MakeDevices();
  const auto twoOutputs = AddRatedDevice("Headset", kCallRate, {}, {Call(), Call()});
  const auto twoInputs = AddRatedDevice("Modem", kCallRate, {Call(), Call()}, {Call()});
  struct Case {
    const char* mName;
    ox::CallDeviceRole mRole;
    CacheDevice* mDevice;  // null: the role goes
  };
  // Two cases remove a role and three replace its device by one with too many or too few streams
  // in the direction the role uses.
  const Case cases[] = {{"no uplink", ox::kCallDeviceRole_UserUplink, nullptr},
                        {"no baseband", ox::kCallDeviceRole_Baseband, nullptr},
                        {"downlink with two outputs", ox::kCallDeviceRole_UserDownlink, twoOutputs.get()},
                        {"baseband with two inputs", ox::kCallDeviceRole_Baseband, twoInputs.get()},
                        {"uplink without inputs", ox::kCallDeviceRole_UserUplink, mReceiver.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    ox::CallRoleMap roles = Roles();
    // The old entry has to go first: emplacing under a key that is still in the map would leave
    // the original device there and the case would test nothing.
    roles.erase(c.mRole);
    if (c.mDevice != nullptr) roles.emplace(c.mRole, ox::PhysicalDevicePortAssociation(c.mDevice));
    try {
      Make(roles);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "built";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Precondition failure.");
    }
    // Checked after each case: a refusal that came only after creating the host aggregate would
    // leave a count of 1 here.
    EXPECT_EQ(HostAggregateCount(), 0u);
  }
}

// The rate, the master and whether every device takes the rate, by the route's per-mode check
// and the microphone's own voice processing.
TEST_F(CallTest, TheBasebandsRatePropertyAndTheMasterFollowTheDeviceCheck) {
  struct Case {
    const char* mName;
    bool mAsk;
    bool mMarkedMicrophone;
    bool mRates;  // the baseband answers 'vcdr' and 'thsr'
    bool mMatch;
    bool mBasebandMaster;
    const char* mLine;
  };
  // Only the third row has all devices follow the rate. In the fourth the marked microphone turns
  // that off and the hardware rate is read instead of the vocoder's, yet the baseband stays
  // master. In the second the baseband answers neither property and the logged rate is still 8000.
  const Case cases[] = {
      {"no per-mode settings", false, false, true, false, false, "Telephony Hardware Sample Rate is 8000.000000"},
      {"no rate properties", false, false, false, false, false, "Telephony Hardware Sample Rate is 8000.000000"},
      {"check asked", true, false, true, true, true, "Telephony Vocoder Sample Rate is 8000.000000"},
      {"check asked, microphone processes", true, true, true, false, true,
       "Telephony Hardware Sample Rate is 8000.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    // Each case starts afresh: the route loses its pointer to the settings and the settings are
    // emptied, so a check asked for in one case cannot carry over into the next.
    mDevices.clear();
    mRoute = {};
    mModeSettings.clear();
    MakeDevices(c.mMarkedMicrophone ? R"(, "svcd": true)" : "");
    // The description given above makes the property known to the device; this sets its value to
    // 1.
    if (c.mMarkedMicrophone) mMicrophone->Set(Glob("svcd"), uint32_t{1});
    if (c.mRates) {
      // The one the case expects reads 8000; the other would ask for a rate no device has.
      mBaseband->Set(Glob("vcdr"), c.mMatch ? kCallRate : 16000.0);
      mBaseband->Set(Glob("thsr"), c.mMatch ? 16000.0 : kCallRate);
    }
    if (c.mAsk) AskForTheDeviceCheck();
    // Three rows expect the same line, so one left over from an earlier case would make a later
    // one pass.
    mSink.Clear();
    auto kind = Make(Roles());
    EXPECT_EQ(kind->SetsEveryDeviceToRequestedRate(), c.mMatch);
    EXPECT_EQ(kind->GetMasterPhysicalDevice(), c.mBasebandMaster ? mBaseband.get() : mMicrophone.get());
    EXPECT_TRUE(mSink.FindContaining(c.mLine).has_value());
    // The whole list is compared, so the baseband must be asked for 8000 exactly once, also in the
    // cases where the kind does not set every device.
    EXPECT_EQ(mBaseband->mRateCalls, (std::vector<double>{kCallRate}));
    // The aggregate goes before the devices it is built on are removed from the host.
    kind.reset();
    for (const auto& device : mDevices) mHost->RemoveDevice(device->GetObjectID());
  }
}

// Building fails in two different ways, then succeeds on the same devices, which shows that
// neither failure left something behind that blocks a later build.
TEST_F(CallTest, AFailureAfterTheHostAggregateExistsLeavesNoHostAggregate) {
  MakeDevices();
  const CorvailStatus kStatus = static_cast<CorvailStatus>(FourCC("boom"));
  mHost->FailCalls(corvail::FailingCall::kCreateIOProcID, kStatus);
  EXPECT_THROW(Make(Roles()), ox::VLException);
  // A status of 0 ends the forced failure.
  mHost->FailCalls(corvail::FailingCall::kCreateIOProcID, 0);
  EXPECT_EQ(HostAggregateCount(), 0u);
  // The baseband's output has no stream object: the uplink stream cannot be made.
  const auto outputs = std::move(mBaseband->mOutputs);
  EXPECT_THROW(Make(Roles()), std::runtime_error);
  EXPECT_EQ(HostAggregateCount(), 0u);
  mBaseband->mOutputs = outputs;
  const auto kind = Make(Roles());
  EXPECT_EQ(HostAggregateCount(), 1u);
}

// The client crosses the call: what the microphone hears goes to the network, what the network
// sends goes to the receiver.
struct CrossingClient {
  static CorvailStatus Proc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inInput,
                            const CorvailTimeStamp*, CorvailBufferList* ioOutput, const CorvailTimeStamp*, void*) {
    // With fewer than two buffers on either side there is nothing to cross, and the output is left
    // as it came.
    if (inInput == nullptr || ioOutput == nullptr || inInput->mNumberBuffers < 2 || ioOutput->mNumberBuffers < 2) {
      return 0;
    }
    for (uint32_t b = 0; b < 2; ++b) {
      // Inputs arrive as microphone, baseband and outputs leave as receiver, baseband. So output 0
      // takes input 1, the network's voice, and output 1 takes input 0, the microphone's.
      const CorvailBuffer& from = inInput->mBuffers[1 - b];
      CorvailBuffer& to = ioOutput->mBuffers[b];
      // The smaller size bounds the copy, so neither buffer is overrun when their lengths differ.
      std::memcpy(to.mData, from.mData, std::min(from.mDataByteSize, to.mDataByteSize));
    }
    return 0;
  }
};

TEST_F(CallTest, ABasebandStartIsFramedByItsLinesAndAFailedOneLacksTheSecond) {
  MakeDevices();
  const auto kind = Make(Roles());
  kind->SetClientIOProc(&CrossingClient::Proc, this);
  mHost->FailCalls(corvail::FailingCall::kStart, static_cast<CorvailStatus>(FourCC("nope")));
  EXPECT_THROW(kind->StartIO(ox::NonNullIOProc), ox::VLException);
  mHost->FailCalls(corvail::FailingCall::kStart, 0);
  EXPECT_TRUE(mSink.FindContaining("Starting baseband audio").has_value());
  // This has to be checked before the second start, which logs the line; the sink is not cleared
  // in between.
  EXPECT_FALSE(mSink.FindContaining("Started baseband audio").has_value());
  kind->StartIO(ox::NonNullIOProc);
  EXPECT_TRUE(mSink.FindContaining("Started baseband audio").has_value());
  kind->StopIO(ox::NonNullIOProc);
}

// What the host's sine source gives over the cycles, one buffer at a time as the host renders it.
std::vector<float> Sine(double inFrequency, uint32_t inCycles) {
  // The frequency and the 0.5 amplitude must match the sources the test gives the host, because
  // the comparison is exact.
  const std::unique_ptr<corvail::InputSource> sine = corvail::MakeSineSource(inFrequency, 0.5f);
  sine->Prepare(2, kCallRate);
  std::vector<float> samples(2 * 512 * inCycles);
  // One source renders all cycles in turn, 512 stereo frames each, so cycle 1 begins at sample
  // 1024 and the wave runs on across the buffers.
  for (uint32_t c = 0; c < inCycles; ++c) sine->Render(samples.data() + 2 * 512 * c, 512, 2);
  return samples;
}

// The two ends get different frequencies, 300 and 700, so a client stream wired to the wrong
// device would show as a mismatch.
TEST_F(CallTest, AClientCrossingTheCallCarriesEachEndToTheOtherSampleExact) {
  MakeDevices();
  const auto kind = Make(Roles());
  ASSERT_TRUE(mHost->SetInputSource(mMicrophone->GetObjectID(), 0, corvail::MakeSineSource(300.0, 0.5f)));
  ASSERT_TRUE(mHost->SetInputSource(mBaseband->GetObjectID(), 0, corvail::MakeSineSource(700.0, 0.5f)));
  const auto network = mHost->GetCapture(mBaseband->GetObjectID(), 0);
  const auto receiver = mHost->GetCapture(mReceiver->GetObjectID(), 0);
  kind->SetClientIOProc(&CrossingClient::Proc, this);
  kind->StartIO(ox::NonNullIOProc);
  ASSERT_TRUE(mHost->StepDevice(kind->GetObjectID(), 4));
  kind->StopIO(ox::NonNullIOProc);
  const std::vector<float> sent = network->Snapshot().samples;
  const std::vector<float> heard = receiver->Snapshot().samples;
  // Four cycles of 512 stereo frames are 4096 samples. Both sizes are asserted first, which keeps
  // the loop's indexing within the captures.
  ASSERT_EQ(sent.size(), 4u * 512 * 2);
  ASSERT_EQ(heard.size(), 4u * 512 * 2);
  const std::vector<float> microphone = Sine(300.0, 4);
  const std::vector<float> downlink = Sine(700.0, 4);
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i], microphone[i]) << i;
    ASSERT_EQ(heard[i], downlink[i]) << i;
  }
}

TEST(CallRoles, RolesReadAsTextAndUnknownOnesAsQuestionMarks) {
  EXPECT_STREQ(ox::CallDeviceRoleToString(ox::kCallDeviceRole_SpeakerTelemetry), "Speaker Telemetry");
  EXPECT_STREQ(ox::CallDeviceRoleToString(7), "????");
}

TEST(DeviceFlag, TheCheckFallsBackToTheDefaultModeAndIsOffWithoutSettings) {
  ox::DeviceModeSettingsMap settings;
  EXPECT_FALSE(ox::IsDeviceFlagSetForMode(nullptr, FourCC("imdf")));
  EXPECT_FALSE(ox::IsDeviceFlagSetForMode(&settings, FourCC("vpvo")));
  ox::DeviceModeSettings::InsertDefaultModeQueryFlag(settings);
  EXPECT_TRUE(ox::IsDeviceFlagSetForMode(&settings, FourCC("vpvo")));
  // Indexing creates an entry for this mode. Its explicit false wins over the default mode's true,
  // which answered one line earlier while the mode had no entry.
  settings[FourCC("vpvo")].mQuerySvcd = ox::Option<bool>(false);
  EXPECT_FALSE(ox::IsDeviceFlagSetForMode(&settings, FourCC("vpvo")));
}

}  // namespace
}  // namespace oxtest
