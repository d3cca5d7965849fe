// The simple kinds completed from device associations: client streams made for the route, and
// the auxiliary-input kind recording an input device with the speaker's tap stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "CommonFixture.h"
#include "TestPorts.h"
#include "streams/VirtualStream.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/PropertyDataUtilities.h"

namespace oxtest {
namespace {

// The host's stream usage of the aggregate's procedure in one direction.
std::vector<uint32_t> HostUsage(const ox::AggregateDevice_Common& inKind, bool inIsOutput) {
  // The usage comes back with a heap block that the caller owns. The flags, one for each stream,
  // are copied into the vector before the block is freed.
  const ox::OXStreamUsage usage = ox::GetIOProcStreamUsage(inIsOutput, inKind.GetObjectID(), inKind.GetHALIOProcID());
  std::vector<uint32_t> flags(usage.mStreamUsage->mStreamIsOn,
                              usage.mStreamUsage->mStreamIsOn + usage.mStreamUsage->mNumberStreams);
  std::free(usage.mStreamUsage);
  return flags;
}

// The type text serves as the port's name too. The visible flag is set for both directions; the
// input flag is added only for inputs, so its absence marks an output.
std::shared_ptr<TestPort> MakePort(const char (&inType)[5], ox::PhysicalDevice& inDevice, bool inIsInput) {
  return std::make_shared<TestPort>(FourCC(inType), 0, &inDevice, FourCC("pcwi"), inType,
                                    static_cast<uint16_t>(ox::kPortFlag_Visible | (inIsInput ? ox::kPortFlag_Input : 0)));
}

class SimpleKindTest : public CommonTest {
 protected:
  // Adds to mRoute and replaces nothing, so a test that builds several kinds has to clear the
  // connections itself. Connect before CreateVirtualStreams, which is handed the route.
  void Connect(const std::shared_ptr<ox::Port>& inSource, const std::shared_ptr<ox::Port>& inDestination) {
    mRoute.mConnections.emplace_back(inSource, inDestination, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  }

  ox::ConcreteRoute mRoute;
  ox::DiagnosticsContext mContext;
  std::shared_ptr<ox::Port> mClient = std::make_shared<TestPort>(FourCC("pap "));
};

// An output mode and its effects belong together: both absent or both present is accepted, and a
// mode without effects logs the "must match" line. That line is a report and not a refusal, since
// the stream checks hold in all three cases.
TEST_F(SimpleKindTest, ClientStreamsAreMadeForTheRouteFromTheAssociations) {
  struct Case {
    const char* mName;
    bool mOutputMode;
    bool mOutputModeEffects;
    bool mMismatchLogged;
  };
  const Case cases[] = {
      {"the route's mode", false, false, false},
      {"an output mode with its effects", true, true, false},
      {"an output mode without effects", true, false, true},
  };
  mRoute.mIdentity = {FourCC("vdef"), 0};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    // All passes share one host, so the index gives each device its own name: "Speaker0",
    // "Speaker1", "Speaker2".
    const auto speaker = AddDevice("Speaker" + std::to_string(index++), 0, 1);
    speaker->AddStreamObjects(FloatStereo(true));
    const std::shared_ptr<TestPort> port = MakePort("pspk", *speaker, false);
    ox::PhysicalDevicePortAssociation association(speaker.get());
    association.AddPortToStream(port.get(), 0);
    // Drops the connection to the previous pass's port, leaving the route with just the one made
    // for this speaker.
    mRoute.mConnections.clear();
    Connect(mClient, port);
    mContext.mCategoryMode.mMode = FourCC("imdf");
    mContext.mCategoryMode.mOutputMode = c.mOutputMode ? ox::Option<uint32_t>(FourCC("imdf")) : ox::Option<uint32_t>();
    ox::Option<ox::SystemAudioEffectsSettings> outputModeEffects;
    if (c.mOutputModeEffects) outputModeEffects = ox::Option<ox::SystemAudioEffectsSettings>({7, 3});
    // A new sink for each pass, so the "must match" line is looked for only among the lines of
    // this case.
    const logging::CaptureSink sink;

    auto kind = std::make_unique<ox::AggregateDevice_SingleDevice>(speaker, association, false, true, Arguments());
    // The null first argument means no input association, which is why the kind ends up with 0
    // input streams and 1 output stream.
    kind->CreateVirtualStreams(nullptr, &association, mRoute, mContext.mCategoryMode, ox::GetDefaultSystemAudioEffectsSettings(),
                               outputModeEffects);

    EXPECT_EQ(kind->GetNumberStreams(false), 0u);
    ASSERT_EQ(kind->GetNumberStreams(true), 1u);
    const ox::Option<ox::VirtualStream*> served = kind->GetStreamForPort(port.get());
    ASSERT_TRUE(served.HasValue());
    EXPECT_EQ(served.Value(), kind->GetStreamAtIndex(true, 0));
    EXPECT_EQ(kind->GetIOProcCache().mOutputStreamData.size(), 1u);
    EXPECT_EQ(HostUsage(*kind, true), std::vector<uint32_t>{1});
    EXPECT_TRUE(sink.FindContaining("Setting OX input stream usage to ").has_value());
    EXPECT_EQ(sink.FindContaining("must match").has_value(), c.mMismatchLogged);
    // Ownership moves to the fixture, so the kind is not destroyed at the end of the pass.
    mKinds.push_back(std::move(kind));
  }
}

// A microphone with one input stream and a speaker whose second input stream is its tap stream.
class AuxInputTest : public SimpleKindTest {
 protected:
  // The base SetUp has to run before devices are added. The microphone has one input; the speaker
  // has two inputs and one output, with input 1 named as its tap.
  void SetUp() override {
    SimpleKindTest::SetUp();
    mMic = AddDevice("Mic", 1, 0);
    mSpeaker = AddDevice("Speaker", 2, 1);
    mSpeaker->mTap = ox::Option<uint32_t>(1u);
    mMic->AddStreamObjects(FloatStereo(true));
    mSpeaker->AddStreamObjects(FloatStereo(true));
    mMicPort = MakePort("pmbi", *mMic, true);
    mTapPort = MakePort("pspk", *mSpeaker, true);
    mMicAssociation = std::make_unique<ox::PhysicalDevicePortAssociation>(mMic.get());
    mSpeakerAssociation = std::make_unique<ox::PhysicalDevicePortAssociation>(mSpeaker.get());
    mMicAssociation->AddPortToStream(mMicPort.get(), 0);
    mSpeakerAssociation->AddPortToStream(mTapPort.get(), 1);
    mRoute.mIdentity = {FourCC("vdef"), 0};
    mContext.mCategoryMode.mMode = FourCC("imdf");
    // Only the microphone is connected to the client. The tap port is in the speaker's association
    // but not in the route.
    Connect(mMicPort, mClient);
  }

  std::shared_ptr<StreamDevice> mMic;
  std::shared_ptr<StreamDevice> mSpeaker;
  std::shared_ptr<TestPort> mMicPort;
  std::shared_ptr<TestPort> mTapPort;
  // The associations were built from plain pointers to the devices and ports. Being declared after
  // the shared pointers that own those, they are destroyed before them.
  std::unique_ptr<ox::PhysicalDevicePortAssociation> mMicAssociation;
  std::unique_ptr<ox::PhysicalDevicePortAssociation> mSpeakerAssociation;
};

// The aggregate's three inputs are the microphone's one followed by the speaker's two. The middle
// entry, the speaker's input 0, stays 0 both in the mask and in the host's usage.
TEST_F(AuxInputTest, TheAuxiliaryInputKindRecordsTheInputDeviceWithTheSpeakersTapStream) {
  ox::AggregateDevice_AuxInput kind(*mMicAssociation, *mSpeakerAssociation, Arguments());
  EXPECT_EQ(kind.GetStreamUsageMask(false), (ox::StreamUsageMask{1, 0, 2}));
  EXPECT_EQ(kind.GetSpeakerInputUsageSettings().deviceInputUsage, ox::SpeakerInputUsageSettings::Tapstream);
  EXPECT_EQ(kind.GetSpeakerInputUsageSettings().StreamProcessor, ox::SpeakerInputUsageSettings::OX);

  // Only the microphone's association is handed over, so one client input is made. The tap stream
  // is recorded without becoming a client stream.
  kind.CreateVirtualStreams(mMicAssociation.get(), nullptr, mRoute, mContext.mCategoryMode, ox::GetDefaultSystemAudioEffectsSettings(), {});
  EXPECT_EQ(kind.GetNumberStreams(true), 0u);
  ASSERT_EQ(kind.GetNumberStreams(false), 1u);
  EXPECT_TRUE(kind.GetStreamForPort(mMicPort.get()).HasValue());
  // The client's stream and the speaker's tap stream are on; the speaker's telemetry is not.
  EXPECT_EQ(HostUsage(kind, false), (std::vector<uint32_t>{1, 0, 1}));
  // The speaker's output is part of the aggregate, so it has an entry, but with no output
  // association it stays off.
  EXPECT_EQ(HostUsage(kind, true), std::vector<uint32_t>{0});
}

TEST_F(AuxInputTest, TheAuxiliaryInputMonitorAlsoTapsTheSpeakersTapStream) {
  ox::AggregateDevice_AuxInput kind(*mMicAssociation, *mSpeakerAssociation, Arguments());
  kind.CreateVirtualStreams(mMicAssociation.get(), nullptr, mRoute, mContext.mCategoryMode, ox::GetDefaultSystemAudioEffectsSettings(), {});
  const std::unique_ptr<ox::AudioIOMonitor> monitor = kind.ConfigureIOMonitors(2);
  // Where monitors are not available the right answer is a null pointer, and the test ends here
  // because there are no taps to compare.
  if (!MonitorsExist()) {
    EXPECT_EQ(monitor, nullptr);
    return;
  }
  // Must be a fatal check, as the next line dereferences the monitor.
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(TapKeys(*monitor), (std::vector<std::vector<uint32_t>>{{0, 0, 1, 0}, {0, 1, 0, 1}}));
}

}  // namespace
}  // namespace oxtest
