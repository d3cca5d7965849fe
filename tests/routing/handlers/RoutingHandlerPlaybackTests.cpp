// The two playback handlers over an in-process host: what they record, the aggregate devices
// and the control sets they hand back. A run with a product that ducks the speaker for the voice
// assistant takes only the speaker protection case.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "hal/MuteControl.h"
#include "physical/Device_HAL_Common.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/handlers/RoutingHandlerDispatcher.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/SoftwareOnlyVolumeControl.h"

namespace routingtest {
namespace {

using PlaybackDevice = HandlerDevice;

// "Codec" with one output stream, "Speaker" with one output and one input stream (its telemetry
// or tap stream) and "Microphone" with one input stream, known to the device manager.
class PlaybackHandlerTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 0), HandlerDeviceJson("Speaker", 1, 1),
                   HandlerDeviceJson("Microphone", 0, 1)};
    HandlerHostTest::SetUp();
  }
  // A route from 'pap ' to each destination, over ports of the device.
  RouteBuilder& Route(PlaybackDevice& inDevice, std::initializer_list<const char*> inDestinations) {
    // Every destination gets its own port on the same device and a connection in list order. The
    // ports are added to the fixture's builder, which is returned so that Build can follow
    // directly; a second call in one test would extend the same route.
    for (const char* destination : inDestinations) {
      mBuilder.UsePort(destination, std::make_shared<oxtest::TestPort>(Code(destination), 0, &inDevice));
      mBuilder.Connect("pap ", destination);
    }
    return mBuilder;
  }
};

// The ducking run takes only the speaker protection case.
bool Ducks() { return ox::IsNembraDuckingForSpeakerEnabled(); }

// Two ports on one codec: both are unmuted, each publishes a volume, but they share one published
// mute.
TEST_F(PlaybackHandlerTest, AReceiverWithHearingAidUnmutesBothAndPublishesBothVolumes) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  const auto receiverVolume = codec->GiveControls(FourCC("prec"));
  // The false argument withholds the mute control, so the hearing aid brings only a volume. Its
  // mute element is still expected to change below.
  const auto hearingAidVolume = codec->GiveControls(FourCC("phac"), false);
  const ox::RouteProcessingInfo route = Route(*codec, {"prec", "phac"}).Build();
  ox::RoutingHandler_Playback_GenericConfig1 handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // The roles come from the same handler and the same route that are then processed, which keeps
  // the map in step with the ports.
  ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0);

  // Element 1 belongs to the receiver and element 2 to the hearing aid. Both start at 1 and must
  // be 0 while the route is in effect.
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 0u);
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("prec"), FourCC("phac")}));
  EXPECT_EQ(codec->mActivePorts[0].mUsage, FourCC("raud"));
  // Both ports lie on one device, so the single-device aggregate is enough, and its route types
  // cover the two.
  ASSERT_NE(dynamic_cast<ox::AggregateDevice_SingleDevice*>(context.mAggregateDevice.get()), nullptr);
  EXPECT_EQ(context.mAggregateDevice->CopyRoutePortTypes(), (std::set<uint32_t>{FourCC("prec"), FourCC("phac")}));

  const auto& volumes = context.mOutputVolumeControls->GetMembers();
  ASSERT_EQ(volumes.size(), 2u);
  // The volumes follow the order of the destinations. CopyControl is compared with the very
  // objects given to the codec, so an equivalent but different control would not pass.
  EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(volumes[0])->CopyControl(), receiverVolume);
  EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(volumes[1])->CopyControl(), hearingAidVolume);
  // One recorded range shows that the handler configured the hearing aid's control exactly once.
  EXPECT_EQ(hearingAidVolume->mRanges.size(), 1u);
  ASSERT_EQ(context.mOutputMuteControls->GetMembers().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<ox::WeakObjectProxy>(context.mOutputMuteControls->GetMembers()[0]), nullptr);
  // A playback route has no input, yet its input volume set still holds a NullControl as a first
  // member.
  EXPECT_NE(std::dynamic_pointer_cast<ox::NullControl>(context.mInputVolumeControls->GetMembers()[0]), nullptr);

  // Both unmutes were recorded as actions, so undoing the list mutes both elements again.
  actions.Undo();
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 1u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 1u);
}

TEST_F(PlaybackHandlerTest, SoftwareOnlyVolumeIsOneControlForVolumeAndMute) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  // The configuration carries no settings, so the volume description below is all that sets this
  // connection apart from a plain one.
  static const ox::SubPortConfiguration sConfiguration({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(), {});
  static const ox::ExtendedVolumeDescription sSoftwareOnly{2u, {}, {}, {}};
  ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sConfiguration);
  // The key equals the one the map was made with, so the description joins the existing entry for
  // the same mode instead of opening another.
  properties.InsertNamedPortSetting(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sSoftwareOnly, 0);
  // The port is only registered, not connected. The connection is added by hand below because it
  // needs the properties map, and this way the route holds just that one.
  mBuilder.UsePort("phdr", std::make_shared<oxtest::TestPort>(FourCC("phdr"), 0, codec.get()));
  const ox::ConcreteRoute& built = mBuilder.Route();
  ox::ConcreteRoute route = built;
  route.mConnections.emplace_back(mBuilder.PortFor("pap "), mBuilder.PortFor("phdr"), nullptr, false, &properties);
  ox::RouteProcessingInfo info = mBuilder.Build();
  // The info is built from the builder and then pointed at the local copy that has the connection,
  // so the copy has to stay alive through ProcessRoute.
  info.mProcessingInfo.mRoute = &route;

  ox::RoutingHandler_Playback_GenericConfig1 handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  ASSERT_EQ(handler.ProcessRoute(info, actions, context, handler.GetPortRoles(info)), 0);
  ASSERT_EQ(context.mOutputVolumeControls->GetMembers().size(), 1u);
  const auto control =
      std::dynamic_pointer_cast<ox::SoftwareOnlyVolumeControl>(context.mOutputVolumeControls->GetMembers()[0]);
  ASSERT_NE(control, nullptr);
  // The vectors hold shared pointers, so equality means the same object sits in both sets, not two
  // controls of the same kind.
  EXPECT_EQ(context.mOutputMuteControls->GetMembers(), context.mOutputVolumeControls->GetMembers());
  // No hardware control was given to the codec, yet the control reports a range, from -55 to 0 dB.
  EXPECT_EQ(control->GetHardwareDecibelRange().mMinimum, -55.0);
  EXPECT_EQ(control->GetHardwareDecibelRange().mMaximum, 0.0);
}

// This is the only case for a product that ducks the speaker. The host speaker offers no speaker
// protection, and the route is refused without an exception.
TEST_F(PlaybackHandlerTest, DuckingWithoutHostSpeakerProtectionFailsTheRouteSoftly) {
  if (!Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> speaker = Device("Speaker");
  speaker->GiveControls(FourCC("pspk"));
  const ox::RouteProcessingInfo route = Route(*speaker, {"pspk"}).Build();
  ox::RoutingHandler_Playback_GenericConfig1 handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // The refusal arrives as status 1. A caller therefore has to look at the return value as well as
  // catch exceptions.
  EXPECT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 1);
  // Aggregate and controls stay null, so nothing of the context may be used after this status.
  EXPECT_EQ(context.mAggregateDevice, nullptr);
  EXPECT_EQ(context.mOutputVolumeControls, nullptr);
  EXPECT_EQ(oxtest::CountText(mSink, "HAL Speaker Protection is missing. Failing route " +
                                         route.mProcessingInfo.Description()),
            1u);
}

// The fallback handler mixes two ways of changing the device: the unmute is written directly,
// while the connection's settings go through the action list. Only the second kind is taken back.
TEST_F(PlaybackHandlerTest, TheFallbackHandlerKeepsItsDirectUnmuteWhenTheChangeIsUndone) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  codec->GiveControls(FourCC("pspk"));
  // Writes 2 to 'chng', which starts at 1, so that a recorded change can be told apart from the
  // direct unmute.
  static const ox::DevicePropertySettingList sSettings{
      ox::DevicePropertySetting(Addr("chng"), ox::VariType(2u), true, false)};
  static const ox::SubPortConfiguration sConfiguration({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(&sSettings), {});
  const ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sConfiguration);
  // The route is put together by hand, without connections at first, so that the single connection
  // can carry the properties map.
  ox::ConcreteRoute route{ox::DeviceIdentity{FourCC("vdef"), 0}, 1, {}, nullptr};
  route.mConnections.emplace_back(mBuilder.PortFor("pap "),
                                  std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, codec.get()), nullptr, false,
                                  &properties);
  ox::RouteProcessingInfo info = mBuilder.Build();
  info.mProcessingInfo.mRoute = &route;

  ox::RoutingHandler_Playback_Unk handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // An empty role map is enough for this handler; it finds its ports from the route itself.
  ASSERT_EQ(handler.ProcessRoute(info, actions, context, {}), 0);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("chng")), 2u);
  // After the undo the mute stays at 0 and 'chng' falls from 2 back to 1.
  actions.Undo();
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("chng")), 1u);
  // The first activation belongs to the route and the second, with no ports, to the undo: taking
  // the change back deactivates the device by declaring an empty list.
  ASSERT_EQ(codec->mActivePorts.size(), 2u);
  EXPECT_EQ(codec->mActivePorts[0].mUsage, FourCC("raud"));
  EXPECT_TRUE(codec->mActivePorts[1].mPorts.empty());
}

// Without a mute control the handler gives up before it changes the device.
TEST_F(PlaybackHandlerTest, TheFallbackHandlerNeedsTheDevicesMuteControl) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  // The false argument leaves the codec with a volume but no mute control for this port.
  codec->GiveControls(FourCC("pspk"), false);
  const ox::RouteProcessingInfo route = Route(*codec, {"pspk"}).Build();
  ox::RoutingHandler_Playback_Unk handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // Catching std::runtime_error checks the type as well as the text; an exception of another type
  // would escape and fail the test.
  try {
    handler.ProcessRoute(route, actions, context, {});
    ADD_FAILURE() << "the route was realised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Unable to locate mute control.");
  }
  // The search for the mute control comes before the unmute, the activation and the aggregate, so
  // none of them has happened.
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 1u);
  EXPECT_TRUE(codec->mActivePorts.empty());
  EXPECT_EQ(context.mAggregateDevice, nullptr);
}

// The same fallback handler reached through the dispatcher, which supplies the action list and the
// context itself and returns one context for each route.
TEST_F(PlaybackHandlerTest, TheDispatcherGetsASingleDeviceAggregateFromTheFallbackHandler) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  const auto volume = codec->GiveControls(FourCC("pspk"));
  const ox::RouteProcessingInfo route = Route(*codec, {"pspk"}).Build();
  ox::RoutingHandlerDispatcher dispatcher({std::make_shared<ox::RoutingHandler_Playback_Unk>()});
  // One route goes in, so exactly one context must come out; the size is asserted before the first
  // is read.
  const ox::RoutingHandlerDispatcher::Result result = dispatcher.ProcessRoute({route});
  ASSERT_EQ(result.mStatus, 0);
  ASSERT_EQ(result.mDeviceContexts.size(), 1u);
  const ox::DeviceContext& context = result.mDeviceContexts[0];
  EXPECT_NE(dynamic_cast<ox::AggregateDevice_SingleDevice*>(context.mAggregateDevice.get()), nullptr);
  EXPECT_EQ(context.mAggregateDevice->GetNumberStreams(true), 1u);
  const auto hardware = std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mOutputVolumeControls->GetMembers()[0]);
  ASSERT_NE(hardware, nullptr);
  EXPECT_EQ(hardware->CopyControl(), volume);
  // The handler set the range of the control it publishes, and did so once.
  EXPECT_EQ(volume->mRanges.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<ox::WeakObjectProxy>(context.mOutputMuteControls->GetMembers()[0]), nullptr);
}

// The auxiliary aggregate depends on a property of the stream, not only on the ports of the route.
TEST_F(PlaybackHandlerTest, AMicrophoneWithATapStreamGetsTheAuxiliaryInputAggregate) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> microphone = Device("Microphone");
  const std::shared_ptr<PlaybackDevice> speaker = Device("Speaker");
  mBuilder.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, microphone.get(), FourCC("pcbi"),
                                                              "microphone", ox::kPortFlag_Input));
  mBuilder.UsePort("pstp", std::make_shared<oxtest::TestPort>(FourCC("pstp"), 0, speaker.get(), FourCC("pcbi"), "tap",
                                                              ox::kPortFlag_Input));
  mBuilder.Connect("pmbi", "pap ").Connect("pstp", "pap ");
  const ox::RouteProcessingInfo route = mBuilder.Build();
  ox::RoutingHandler_Record_Unk handler;

  // Until the speaker's input stream says it is a tap, the same call throws std::logic_error.
  // Setting 'taps' to 1 on that stream is all that changes before the second call succeeds.
  EXPECT_THROW(handler.CreateRecordAggregateDevice(route, microphone.get(), {}, {}), std::logic_error);
  ASSERT_EQ(mHost->ChangeObjectProperty(speaker->GetStreamByIndex(false, 0)->GetStreamID(), Addr("taps"),
                                        corvail::PropertyValue::Of(uint32_t{1})),
            0);
  const std::unique_ptr<ox::AggregateDevice> aggregate =
      handler.CreateRecordAggregateDevice(route, microphone.get(), {}, {});
  ASSERT_NE(dynamic_cast<ox::AggregateDevice_AuxInput*>(aggregate.get()), nullptr);
  EXPECT_EQ(aggregate->CopyRoutePortTypes(), (std::set<uint32_t>{FourCC("pmbi"), FourCC("pstp")}));
  // Each of the two devices has an input stream, but the aggregate counts one, although it lists
  // both port types.
  EXPECT_EQ(aggregate->GetNumberStreams(false), 1u);
  // The aggregate's own lines: other threads log beside them at any time (the start-up's car DND
  // answer comes when its queue gets to it).
  std::vector<std::string> texts;
  // Filtering by category keeps lines of other threads from landing between the heading and the
  // two device lines that are read by position below.
  for (const logging::Record& record : mSink.InCategory("ox_aggdev")) texts.push_back(oxtest::Text(record.message));
  const auto head = std::find(texts.begin(), texts.end(), "Build topology for auxiliary input aggregate device:");
  ASSERT_NE(head, texts.end());
  // The heading and two lines after it must exist before head[1] and head[2] are read.
  ASSERT_GE(texts.end() - head, 3);
  // The texts come without the indentation of the device lines.
  EXPECT_EQ(head[1].rfind("- PhysicalDevice ID " + std::to_string(microphone->GetObjectID()) + ": ", 0), 0u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The order
  // matters: the microphone comes first, the tap's speaker second.
  EXPECT_EQ(head[2].rfind("- PhysicalDevice ID " + std::to_string(speaker->GetObjectID()) + ": ", 0), 0u);
}

// The codec and the mode are the same in both questions and only the port type differs, so the
// port type alone turns the answer.
TEST_F(PlaybackHandlerTest, WithWiredHeadphonesOnlyTheBuiltInMicrophoneListensForVoiceTriggerInItsMode) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<PlaybackDevice> codec = Device("Codec");
  // Mute element 1 set to 0 is how the codec shows that its headphones are in use. It is written
  // straight to the host object, without any handler.
  const CorvailPropertyAddress headphones = Addr("mute", "outp", 1);
  const uint32_t unmuted = 0;
  ASSERT_EQ(CorvailObjectSetPropertyData(codec->GetObjectID(), &headphones, 0, nullptr, sizeof(unmuted), &unmuted), 0);
  // Lets the host finish its work on the change before the state is asked for.
  mHost->WaitForIdle();
  namespace utilities = ox::RoutingHandlerUtilities;
  EXPECT_TRUE(utilities::IsVoiceTriggerActive(codec.get(), FourCC("vrcg"), FourCC("pmbi")));
  EXPECT_FALSE(utilities::IsVoiceTriggerActive(codec.get(), FourCC("vrcg"), FourCC("pmwi")));
  // Each call reads the flag once and finds 0. The built-in microphone is still reported as
  // listening, so that answer does not come from the flag.
  EXPECT_EQ(oxtest::CountText(mSink, "Read voiceTrigger enabled = 0"), 2u);
}

}  // namespace
}  // namespace routingtest
