// The by-stream simple kind: a client stream for every physical stream with ports, unused
// streams off, the speaker's telemetry input hidden, the host aggregate over the associations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common2KindFixture.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "routing/model/RoutingTypes.h"

namespace oxtest {
namespace {

using ox::kDisabledStreamIndex;
using ox::kHiddenStreamIndex;

class Simple2Test : public Common2KindTest {
 protected:
  // The route and the diagnostics context are fixture members and so outlive a kind that is local
  // to a test. With inUsage left out, the kind gets value-initialised usage settings.
  std::unique_ptr<ox::AggregateDevice_Simple2> Make(const std::vector<ox::PhysicalDevicePortAssociation>& inAssociations,
                                                    ox::SpeakerInputUsageSettings inUsage = {}) {
    mRoute.mIdentity = {FourCC("vdef"), 0};
    mContext.mDeviceIdentity = {FourCC("vdef"), 0};
    mContext.mCategoryMode.mMode = FourCC("imdf");
    return std::make_unique<ox::AggregateDevice_Simple2>(inAssociations, mRoute,
                                                         ox::GetDefaultSystemAudioEffectsSettings(),
                                                         ox::Option<ox::SystemAudioEffectsSettings>(), ox::AggregateDevice::IODelegateList{},
                                                         mContext, inUsage, std::set<uint32_t>{}, ox::Option<std::string>(),
                                                         ox::Option<std::string>());
  }
};

// Client numbers run on without gaps: physical streams 0 and 2 carry the port and become client
// streams 0 and 1. Stream 1 has no port, so it is marked disabled and is also switched off in the
// host's usage.
TEST_F(Simple2Test, EveryPhysicalStreamWithPortsBecomesAClientStream) {
  const auto device = AddCacheDevice("Microphone", {FloatStereo(true), FloatStereo(true), FloatStereo(true)}, {});
  ox::PhysicalDevicePortAssociation association(device.get());
  const auto port = MakePort("pbim", *device, true);
  association.AddPortToStream(port.get(), 0);
  association.AddPortToStream(port.get(), 2);
  const auto kind = Make({association});
  EXPECT_EQ(EntryIndexes(*kind, false), (std::vector<uint32_t>{0, kDisabledStreamIndex, 1}));
  EXPECT_EQ(kind->GetNumberStreams(false), 2u);
  EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_TRUE(mSink.FindContaining("OX stream usage for [ Device Type: 'vdef'; Context ID: '0' ]").has_value());
}

// The constructor makes the host aggregate first and its IO procedure second. If the second step
// fails, the destructor of the unfinished object does not run, so the aggregate has to be released
// on the way out of the constructor.
TEST_F(Simple2Test, AFailedIOProcedureCreationDestroysTheHostAggregateAgain) {
  const auto device = AddCacheDevice("Microphone", {FloatStereo(true)}, {});
  ox::PhysicalDevicePortAssociation association(device.get());
  association.AddPortToStream(MakePort("pbim", *device, true).get(), 0);
  const CorvailStatus kStatus = static_cast<CorvailStatus>(FourCC("boom"));
  mHost->FailCalls(corvail::FailingCall::kCreateIOProcID, kStatus);
  try {
    Make({association});
    // Reached only if construction succeeds in spite of the forced failure; without it the test
    // would pass silently.
    ADD_FAILURE() << "built without an IO procedure";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kStatus);  // the host aggregate existed: its procedure was refused
  }
  // The forced failure has to be lifted before the second Make, which shows that the same
  // association can still be built afterwards.
  mHost->FailCalls(corvail::FailingCall::kCreateIOProcID, 0);
  EXPECT_EQ(HostAggregateCount(), 0u);
  const auto kind = Make({association});
  EXPECT_EQ(HostAggregateCount(), 1u);
}

// Telemetry, alone or together with the tap stream, hides input 0, and the numbering closes up so
// that physical stream 1 becomes client stream 0. With None or Tapstream both inputs stay visible
// as 0 and 1.
TEST_F(Simple2Test, TheSpeakersTelemetryInputIsHiddenWhenTheUsageIncludesIt) {
  struct Case {
    uint32_t mUsage;
    std::vector<uint32_t> mInputs;
  };
  const Case cases[] = {
      {ox::SpeakerInputUsageSettings::None, {0, 1}},
      {ox::SpeakerInputUsageSettings::Telemetry, {kHiddenStreamIndex, 0}},
      {ox::SpeakerInputUsageSettings::Tapstream, {0, 1}},
      {ox::SpeakerInputUsageSettings::TapstreamAndTelemetry, {kHiddenStreamIndex, 0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mUsage);
    // One "Speaker" in the host: the later cases use a copy of its streams under the same UID.
    const auto speaker = n++ == 0 ? AddCacheDevice("Speaker", {FloatStereo(true), FloatStereo(true)}, {FloatStereo(true)})
                                  : std::static_pointer_cast<CacheDevice>(mDevices.front());
    // Both inputs get the same port, so the two entries can differ only through the usage setting
    // and not through a missing port.
    ox::PhysicalDevicePortAssociation association(speaker.get());
    const auto output = MakePort("pspk", *speaker, false);
    const auto input = MakePort("ptel", *speaker, true);
    association.AddPortToStream(output.get(), 0);
    association.AddPortToStream(input.get(), 0);
    association.AddPortToStream(input.get(), 1);
    const auto kind = Make({association}, {c.mUsage, ox::SpeakerInputUsageSettings::OX});
    EXPECT_EQ(EntryIndexes(*kind, false), c.mInputs);
    // Hidden is not the same as disabled: the client cannot see the telemetry stream, but the host
    // still delivers it, so both flags stay 1 in all four cases.
    EXPECT_EQ(HostUsage(*kind, false), (std::vector<uint32_t>{1, 1}));
    const bool telemetry = c.mInputs.front() == kHiddenStreamIndex;
    EXPECT_EQ(kind->UsesSpeakerTelemetryFormat(), telemetry);
  }
}

// One codec in two stacks: first by stream (microphone, no port on the tap), then its outputs.
TEST_F(Simple2Test, TwoAssociationsTakeInputsFromTheFirstAndOutputsFromTheSecond) {
  // The device has two inputs and one output. As it appears in both associations, the aggregate
  // shows its streams twice: four input entries and two output entries.
  const auto codec = AddCacheDevice("Codec", {FloatStereo(true), FloatStereo(true)}, {FloatStereo(true)});
  ox::PhysicalDevicePortAssociation inputs(codec.get());
  inputs.AddPortToStream(MakePort("pbim", *codec, true).get(), 0);
  ox::PhysicalDevicePortAssociation outputs(codec.get());
  outputs.AddPortToStream(MakePort("pspk", *codec, false).get(), 0);
  const auto kind = Make({inputs, outputs});
  // Entry 0 is the microphone stream and entry 1 the tap without a port. Entries 2 and 3 are the
  // same inputs seen through the second association, which has only an output port, so they stay
  // off.
  EXPECT_EQ(EntryIndexes(*kind, false),
            (std::vector<uint32_t>{0, kDisabledStreamIndex, kDisabledStreamIndex, kDisabledStreamIndex}));
  EXPECT_EQ(EntryIndexes(*kind, true), (std::vector<uint32_t>{kDisabledStreamIndex, 0}));
  // The output is on only in its second appearance, where the association has a port for it.
  EXPECT_EQ(HostUsage(*kind, true), (std::vector<uint32_t>{0, 1}));
}

// An empty list throws, while a list of three is only reported. The same association given three
// times is not merged: its single output stream counts once for each entry, which makes 3.
TEST_F(Simple2Test, AnEmptyListIsRefusedAndThreeAreLoggedButBuilt) {
  EXPECT_THROW(Make({}), std::logic_error);
  EXPECT_TRUE(mSink.FindContaining("PRECONDITION FAILURE (std::logic_error).").has_value());
  const auto a = AddCacheDevice("A", {}, {FloatStereo(true)});
  ox::PhysicalDevicePortAssociation association(a.get());
  association.AddPortToStream(MakePort("pspk", *a, false).get(), 0);
  // Construction goes on: every association's streams are made.
  const auto kind = Make({association, association, association});
  EXPECT_EQ(kind->GetNumberStreams(true), 3u);
  EXPECT_TRUE(mSink.FindContaining("Incorrect # (3) of PhysicalDevices in list").has_value());
}

// The mode alone does not always decide: 'fdra' counts as voice processing with product 0 but not
// with product 144, while 'rmvc' does with 144.
TEST(Simple2Modes, VoiceProcessingModesKeepTheNetworkClockOut) {
  struct Case {
    uint32_t mMode;
    uint32_t mProduct;
    bool mVoice;
  };
  const Case cases[] = {{FourCC("vpvo"), 0, true},
                        {FourCC("fdra"), 0, true},
                        {FourCC("fdra"), 144, false},
                        {FourCC("rmvc"), 144, true},
                        {FourCC("imdf"), 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mMode);
    EXPECT_EQ(ox::AggregateDevice_Simple2::IsVoiceProcessingMode(c.mMode, c.mProduct), c.mVoice);
  }
}

// The first number is the input usage and the second the stream processor. Numbers outside the
// known ranges, such as 4 and 2, still give text instead of an exception, so the result can be
// logged whatever the settings hold.
TEST(Simple2Modes, SpeakerInputUsageReadsAsText) {
  EXPECT_EQ(ox::SpeakerInputUsageSettingsToString({1, 0}), "{ deviceInputUsage: Telemetry, StreamProcessor: OX }");
  EXPECT_EQ(ox::SpeakerInputUsageSettingsToString({3, 1}),
            "{ deviceInputUsage: Tapstream+Telemetry, StreamProcessor: HAL }");
  EXPECT_EQ(ox::SpeakerInputUsageSettingsToString({4, 2}),
            "{ deviceInputUsage: Unexpected value, StreamProcessor: Unexpected value }");
}

}  // namespace
}  // namespace oxtest
