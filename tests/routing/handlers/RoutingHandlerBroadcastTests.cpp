// The broadcast and splitter handlers over an in-process host: the records of their devices, what
// they record, the aggregate kind each builds and their control sets. A run with a product that
// ducks the speaker for the voice assistant takes only the speaker protection case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "hal/MuteControl.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/model/WeakObjectProxy.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "physical/SplitterMasterVolumeControl.h"

namespace routingtest {
namespace {

// Runs the broadcast and splitter handlers against fake devices, then checks the device context
// they fill, the actions they record and what they log. Output puts a port on the route and gives
// its device controls; Process passes the built route, with the port roles the handler itself
// reports, to ProcessRoute, and the results land in mActions and mContext. The splitter cases add
// partner ports that note when their state changes. This function decides which cases run: the
// speaker protection case needs true, and the others skip themselves then.
bool Ducks() { return ox::IsNembraDuckingForSpeakerEnabled(); }

// Leads from a member of a control set to the control it wraps, so a test can compare it with the
// one Output returned. A member of another type gives null, which fails the comparison instead of
// crashing.
std::shared_ptr<ox::VolumeControl> HardwareTarget(const std::shared_ptr<ox::Object>& inMember) {
  const auto hardware = std::dynamic_pointer_cast<ox::HardwareVolumeControl>(inMember);
  return hardware != nullptr ? hardware->CopyControl() : nullptr;
}

// A partner port that keeps each change of its splitter state and how many active-port calls
// its device had seen by then.
class PartnerPort : public oxtest::TestPort {
 public:
  PartnerPort(uint32_t inType, HandlerDevice& inDevice) : TestPort(inType, 0, &inDevice), mDevice(inDevice) {}
  ox::PortList CopyAssociatedPorts() const override { return mPartners; }
  void SetInSplitterRoute(bool inInSplitterRoute) override {
    mStates.push_back(inInSplitterRoute);
    // Taken at the moment of the change: 0 means the device had not yet been given any active
    // ports.
    mActivePortCalls.push_back(mDevice.mActivePorts.size());
  }
  HandlerDevice& mDevice;
  ox::PortList mPartners;
  std::vector<bool> mStates;
  std::vector<size_t> mActivePortCalls;
};

// One output stream each but "Wide" (two) and "Speaker" (an input too, and a built-in speaker
// port); "Plain" has no mute properties; "Left" and "Right" keep a master volume.
class BroadcastHandlerTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    // The fragment starts with a comma and stops after the "f32" key, so each use supplies the
    // number and the closing braces: 0.25 for "Left" and 0.75 for "Right". The values differ so
    // that a test can tell which device a master volume came from.
    const std::string master = ", {\"selector\": \"wsmv\", \"scope\": \"global\", \"element\": 0, \"value\": {\"f32\": ";
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 0),
                   HandlerDeviceJson("Headset", 1, 0),
                   "{\"uid\": \"Plain\", \"name\": \"Plain\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000, "
                   "\"streams\": [{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}], \"properties\": [" +
                       Property("chng", "global", 0, 1) + "]}",
                   HandlerDeviceJson("Wide", 2, 0),
                   HandlerDeviceJson("Speaker", 1, 1),
                   HandlerDeviceJson("Left", 1, 0, master + "0.25}}"),
                   HandlerDeviceJson("Right", 1, 0, master + "0.75}}")};
    // The descriptions must be in place before this call, and the devices can be looked up only
    // after it.
    HandlerHostTest::SetUp();
    Device("Speaker")->mHasSpeakerPort = true;
    mBuilder.Category("cbcs", "cbrd");
  }
  // A port of the device with its controls, connected from the client; inLabel names it in the
  // builder when the port is given.
  std::shared_ptr<RecordingVolumeControl> Output(RouteBuilder& ioBuilder, const char* inLabel, HandlerDevice& inDevice,
                                                 std::shared_ptr<oxtest::TestPort> inPort = nullptr) {
    // Without a port the label doubles as the four-character port type, so it has to be a valid
    // code.
    if (inPort == nullptr) inPort = std::make_shared<oxtest::TestPort>(Code(inLabel), 0, &inDevice);
    // Read before the port is moved into the builder, since inPort is empty after that.
    const uint32_t type = inPort->GetPortType();
    ioBuilder.UsePort(inLabel, std::move(inPort));
    ioBuilder.Connect("pap ", inLabel);
    return inDevice.GiveControls(type);
  }
  int32_t Process(ox::RoutingHandler& ioHandler, const ox::RouteProcessingInfo& inRoute) {
    // The actions and the context belong to the fixture, so a second call in the same test adds to
    // what the first one left.
    return ioHandler.ProcessRoute(inRoute, mActions, mContext, ioHandler.GetPortRoles(inRoute));
  }
  // Collects the UIDs of the logged device records in log order, which is how a test sees the
  // order of the records.
  std::vector<std::string> TopologyUIDs() const {
    std::vector<std::string> uids;
    for (const std::string& text : oxtest::Texts(mSink)) {
      const size_t at = text.find("(uid: \"");
      if (text.rfind("- PhysicalDevice ID ", 0) == 0 && at != std::string::npos) {
        // The marker is seven characters long, so at + 7 is the first character of the UID, and
        // the length runs to the next quote: (uid: "Plain" gives Plain.
        uids.push_back(text.substr(at + 7, text.find('"', at + 7) - at - 7));
      }
    }
    return uids;
  }

  ox::RoutingHandlerActionList mActions;
  ox::DeviceContext mContext;
};

TEST_F(BroadcastHandlerTest, TwoPortsOfOneDeviceAreOneRecordWithTwoUnmutesAndTwoVolumes) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  const auto speakerVolume = Output(mBuilder, "pspk", *codec);
  const auto headphonesVolume = Output(mBuilder, "phdr", *codec);
  ox::RoutingHandler_Broadcast_GenericConfig1 handler;
  ASSERT_EQ(Process(handler, mBuilder.Build()), 0);

  // One call carrying both ports shows that they were merged into one record; two records would
  // have made two calls.
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pspk"), FourCC("phdr")}));
  EXPECT_EQ(codec->mActivePorts[0].mUsage, FourCC("raud"));
  EXPECT_EQ(UnmuteCount(*codec), 2u);
  const ox::AggregateDevice* aggregate = mContext.mAggregateDevice.get();
  EXPECT_NE(dynamic_cast<const ox::AggregateDevice_Broadcast*>(aggregate), nullptr);
  EXPECT_EQ(dynamic_cast<const ox::AggregateDevice_BroadcastFanout*>(aggregate), nullptr);
  EXPECT_EQ(aggregate->CopyRoutePortTypes(), (std::set<uint32_t>{FourCC("pspk"), FourCC("phdr")}));
  EXPECT_EQ(mContext.mControlDevice, nullptr);
  EXPECT_EQ(mContext.mSharing, 0u);

  const auto& volumes = mContext.mOutputVolumeControls->GetMembers();
  ASSERT_EQ(volumes.size(), 2u);
  // The controls follow the order in which the ports were connected, speaker first.
  EXPECT_EQ(HardwareTarget(volumes[0]), speakerVolume);
  EXPECT_EQ(HardwareTarget(volumes[1]), headphonesVolume);
  EXPECT_EQ(CountMembersOf<ox::WeakObjectProxy>(mContext.mOutputMuteControls), 2u);
  // The route has outputs only, yet the input side still gets one member in its volume set and one
  // in its mute set.
  EXPECT_EQ(CountMembersOf<ox::NullControl>(mContext.mInputVolumeControls), 1u);
  EXPECT_EQ(CountMembersOf<ox::MuteControl>(mContext.mInputMuteControls), 1u);

  mActions.Undo();
  // The host reports the mute as 1 again, so the unmute was recorded as an action that can be
  // undone and not merely written.
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 1u);
}

// Records in order of first appearance; a device without the mute property is not unmuted; with
// every port type excluded from volume the output volume set is one null control.
TEST_F(BroadcastHandlerTest, TwoDevicesAreTwoRecordsInOrderOfAppearance) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> headset = Device("Headset");
  const std::shared_ptr<HandlerDevice> plain = Device("Plain");
  Output(mBuilder, "phdp", *headset);
  Output(mBuilder, "pusb", *plain);
  ox::CategoryModeSettingsPair settings;
  ox::CategoryModeSettings::InsertDefaultModeValue(settings, {FourCC("phdp"), FourCC("pusb")});
  const ox::CategoryInfo category(ox::PrioritizedRouteList{}, settings, FourCC("cbrd"), 0, 0, 0, 0, 0, 0);
  ox::RouteProcessingInfo route = mBuilder.Build();
  // The route stores a pointer, so the category must live until Process has returned.
  route.mProcessingInfo.mCategoryInfo = &category;
  ox::RoutingHandler_Broadcast_GenericConfig1 handler;
  ASSERT_EQ(Process(handler, route), 0);

  EXPECT_EQ(TopologyUIDs(), (std::vector<std::string>{"Headset", "Plain"}));
  ASSERT_EQ(headset->mActivePorts.size(), 1u);
  ASSERT_EQ(plain->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(plain->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pusb")}));
  EXPECT_EQ(UnmuteCount(*headset), 1u);
  EXPECT_EQ(UnmuteCount(*plain), 0u);
  ASSERT_EQ(mContext.mOutputVolumeControls->GetMembers().size(), 1u);
  EXPECT_EQ(CountMembersOf<ox::NullControl>(mContext.mOutputVolumeControls), 1u);
  // "Plain" is counted here although it received no unmute: the mute control set does not depend
  // on that property.
  EXPECT_EQ(CountMembersOf<ox::WeakObjectProxy>(mContext.mOutputMuteControls), 2u);
}

TEST_F(BroadcastHandlerTest, TheFanOutKindNeedsTheHandlersFlagAndASpeakerPort) {
  if (Ducks()) GTEST_SKIP();
  struct Case {
    bool mFlag;
    const char* mType;
    bool mFanout;
  };
  // The first case meets both conditions, and the other two drop one each. In the last, the device
  // still has a speaker port, but the route uses "phdp", so the port type on the route decides and
  // not what the device could offer.
  for (const Case& c : {Case{true, "pspk", true}, Case{false, "pspk", false}, Case{true, "phdp", false}}) {
    RouteBuilder builder;
    builder.Category("cbcs", "cbrd");
    Output(builder, c.mType, *Device("Speaker"));
    Output(builder, "pusb", *Device("Plain"));
    ox::RoutingHandler_Broadcast_GenericConfig1 handler(c.mFlag);
    // A new list and context for each case keep an aggregate from one case out of the next check.
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    const ox::RouteProcessingInfo route = builder.Build();
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0) << c.mType;
    EXPECT_EQ(dynamic_cast<const ox::AggregateDevice_BroadcastFanout*>(context.mAggregateDevice.get()) != nullptr,
              c.mFanout)
        << c.mFlag << " " << c.mType;
  }
}

TEST_F(BroadcastHandlerTest, RoutesItCannotRealise) {
  if (Ducks()) GTEST_SKIP();
  ox::RoutingHandler_Broadcast_GenericConfig1 handler;
  RouteBuilder empty;
  empty.Category("cbcs", "cbrd");
  EXPECT_EQ(FailureOf([&] { Process(handler, empty.Build()); }), "what");
  // The exception text says little, so the log line is what ties this failure to the missing
  // devices.
  EXPECT_EQ(oxtest::CountText(mSink, "could not get any IO devices for broadcast route"), 1u);

  RouteBuilder wide;
  wide.Category("cbcs", "cbrd");
  Output(wide, "pspk", *Device("Wide"));
  // "Wide" has two output streams, which the handler refuses by throwing before it stores an
  // aggregate. The context is shared with the empty route above, so the null check covers both
  // failures.
  EXPECT_EQ(FailureOf([&] { Process(handler, wide.Build()); }), "Precondition failure.");
  EXPECT_EQ(mContext.mAggregateDevice, nullptr);
}

TEST_F(BroadcastHandlerTest, MissingHostSpeakerProtectionFailsTheRouteWithoutControls) {
  if (!Ducks()) GTEST_SKIP();
  Output(mBuilder, "pspk", *Device("Speaker"));
  Output(mBuilder, "phdp", *Device("Headset"));
  const ox::RouteProcessingInfo route = mBuilder.Build();
  // The flag and the speaker port are what otherwise lead to the fan-out kind, so the failure is
  // not down to an unsuitable route.
  ox::RoutingHandler_Broadcast_GenericConfig1 handler(true);
  // This failure comes back as a return value of 1, where a broken precondition throws. A caller
  // has to handle both.
  EXPECT_EQ(Process(handler, route), 1);
  EXPECT_EQ(oxtest::CountText(mSink, "HAL Speaker Protection is missing. Failing route " +
                                         route.mProcessingInfo.Description()),
            1u);
  EXPECT_EQ(mContext.mAggregateDevice, nullptr);
  EXPECT_EQ(mContext.mOutputVolumeControls, nullptr);
  EXPECT_EQ(mContext.mInputMuteControls, nullptr);
  // The actions done before the failure stay in the list, so undoing them is left to the caller.
  EXPECT_FALSE(mActions.IsEmpty());
}

// "Left" carries two of the partners, "Right" the third; the first destination names them.
class SplitterHandlerTest : public BroadcastHandlerTest {
 protected:
  void SetUp() override {
    BroadcastHandlerTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check the
    // lines below would dereference devices that may not exist.
    if (HasFatalFailure()) return;
    mLeftA2DP = std::make_shared<PartnerPort>(FourCC("phpB"), *Device("Left"));
    mLeftWired = std::make_shared<PartnerPort>(FourCC("phdp"), *Device("Left"));
    mRightA2DP = std::make_shared<PartnerPort>(FourCC("phpB"), *Device("Right"));
    // Both lists name all three ports, the holder included, so the ports own themselves in a cycle
    // until the lists are cleared. The wired port's own list stays empty.
    mLeftA2DP->mPartners = mRightA2DP->mPartners = {mLeftA2DP, mLeftWired, mRightA2DP};
  }
  void TearDown() override {
    // The partner lists hold the ports themselves.
    for (const auto& port : {mLeftA2DP, mLeftWired, mRightA2DP}) {
      // The ports are null when SetUp stopped early.
      if (port != nullptr) port->mPartners.clear();
    }
    BroadcastHandlerTest::TearDown();
  }
  std::shared_ptr<PartnerPort> mLeftA2DP, mLeftWired, mRightA2DP;
};

TEST_F(SplitterHandlerTest, SplitterPlaybackSharesOneMasterVolumeOverItsDevices) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> left = Device("Left");
  const std::shared_ptr<HandlerDevice> right = Device("Right");
  const auto leftVolume = Output(mBuilder, "phpB", *left, mLeftA2DP);
  Output(mBuilder, "phdp", *left, mLeftWired);
  // The label differs from the type here: the port is another "phpB", and that label is already
  // taken by the left one. Output reads the type from the port, so the device still gets controls
  // for "phpB".
  Output(mBuilder, "pusb", *right, mRightA2DP);
  ox::RoutingHandler_SplitterPlayback_GenericConfig1 handler;
  ASSERT_EQ(Process(handler, mBuilder.Build()), 0);

  // The partners are switched before any device hears of the route.
  for (const auto& port : {mLeftA2DP, mLeftWired, mRightA2DP}) {
    // Exactly one change for each port, although two of the ports name the whole set as partners.
    EXPECT_EQ(port->mStates, std::vector<bool>{true});
    EXPECT_EQ(port->mActivePortCalls.front(), 0u);
  }
  EXPECT_EQ(mContext.mSharing, 1u);
  EXPECT_NE(dynamic_cast<const ox::AggregateDevice_BroadcastSplitter*>(mContext.mAggregateDevice.get()), nullptr);
  EXPECT_EQ(oxtest::CountText(mSink, "Configuring splitter playback route controls"), 1u);

  // The three ports share a single master control, where the plain broadcast has one volume
  // control for each port.
  ASSERT_EQ(mContext.mOutputVolumeControls->GetMembers().size(), 1u);
  const auto master =
      std::dynamic_pointer_cast<ox::SplitterMasterVolumeControl>(mContext.mOutputVolumeControls->GetMembers()[0]);
  ASSERT_NE(master, nullptr);
  // "Right" comes last on the route, so its 0.75 replaces the 0.25 read from "Left".
  EXPECT_EQ(master->GetMasterVolume(), 0.75f);
  // Each port lists its device once; the last device with a master volume gives the first value.
  size_t fromLeft = 0, fromRight = 0;
  std::string last;
  for (const std::string& text : oxtest::Texts(mSink)) {
    if (text.rfind("Initial master volume (", 0) != 0) continue;
    last = text;
    // The comparison adds 1 when the line names the device and 0 when it does not. With two ports
    // on "Left" and one on "Right" the totals are 2 and 1.
    fromLeft += text.find(" from " + std::to_string(left->GetObjectID())) != std::string::npos;
    fromRight += text.find(" from " + std::to_string(right->GetObjectID())) != std::string::npos;
  }
  EXPECT_EQ(fromLeft, 2u);
  EXPECT_EQ(fromRight, 1u);
  EXPECT_NE(last.find(" from " + std::to_string(right->GetObjectID())), std::string::npos);

  // The map is keyed by device and not by port, so three ports give two entries.
  ASSERT_EQ(mContext.mPerDeviceVolumeControls.size(), 2u);
  const auto& leftControls = mContext.mPerDeviceVolumeControls.at(left->GetObjectID())->GetMembers();
  ASSERT_EQ(leftControls.size(), 1u);
  // The two ports of "Left" are reduced to one control, the one belonging to the "phpB" port that
  // was connected first.
  EXPECT_EQ(HardwareTarget(leftControls[0]), leftVolume);
  EXPECT_EQ(mContext.mPerDeviceVolumeControls.count(right->GetObjectID()), 1u);
  // Mutes, unlike volumes, are kept for each port, hence three.
  EXPECT_EQ(CountMembersOf<ox::WeakObjectProxy>(mContext.mOutputMuteControls), 3u);

  mActions.Undo();
  // The undo switches the partners back, which adds false after the earlier true.
  EXPECT_EQ(mLeftA2DP->mStates, (std::vector<bool>{true, false}));
}

TEST_F(SplitterHandlerTest, SplitterBroadcastKeepsTheBroadcastAggregateAndControls) {
  if (Ducks()) GTEST_SKIP();
  ox::ConcreteRoute route = mBuilder.Route();
  for (const auto& port : {mLeftA2DP, mRightA2DP}) {
    port->mDevice.GiveControls(FourCC("phpB"));
    // The two destinations are added to a copy of the route directly, with the builder supplying
    // just the source port.
    route.mConnections.emplace_back(mBuilder.PortFor("pap "), port, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  }
  // Replaces the lists from SetUp so that the wired port, which is not on this route, is not named
  // as a partner.
  mLeftA2DP->mPartners = mRightA2DP->mPartners = {mLeftA2DP, mRightA2DP};
  ox::RouteProcessingInfo info = mBuilder.Build();
  // The info points at the local route instead of the builder's own, so that local must outlive
  // the call to Process.
  info.mProcessingInfo.mRoute = &route;
  ox::RoutingHandler_SplitterBroadcast_GenericConfig1 handler;
  ASSERT_EQ(Process(handler, info), 0);

  // The partners are switched as in splitter playback, but the sharing mark stays 0, and no master
  // or per-device controls are built.
  EXPECT_EQ(mContext.mSharing, 0u);
  EXPECT_EQ(mLeftA2DP->mStates, std::vector<bool>{true});
  EXPECT_EQ(mRightA2DP->mStates, std::vector<bool>{true});
  const ox::AggregateDevice* aggregate = mContext.mAggregateDevice.get();
  EXPECT_NE(dynamic_cast<const ox::AggregateDevice_Broadcast*>(aggregate), nullptr);
  EXPECT_EQ(dynamic_cast<const ox::AggregateDevice_BroadcastFanout*>(aggregate), nullptr);
  EXPECT_EQ(CountMembersOf<ox::HardwareVolumeControl>(mContext.mOutputVolumeControls), 2u);
  EXPECT_TRUE(mContext.mPerDeviceVolumeControls.empty());
}

TEST_F(SplitterHandlerTest, PreconditionsComeBeforeAnyAction) {
  if (Ducks()) GTEST_SKIP();
  struct Case {
    const char* mName;
    // Returns a base pointer so that one table can hold both handler types. The handlers are
    // captured by reference and must be declared before the table.
    std::function<ox::RoutingHandler*()> mHandler;
    uint32_t mDeviceType;
    const char* mType;
  };
  ox::RoutingHandler_SplitterPlayback_GenericConfig1 playback;
  ox::RoutingHandler_SplitterBroadcast_GenericConfig1 broadcast;
  // The first two cases have a suitable port on the wrong kind of virtual device; the third has
  // another device type but lacks the "phpB" port. The name is printed on failure, since the
  // exception text is the same for all three.
  const Case cases[] = {
      {"playback of another virtual device", [&] { return &playback; }, FourCC("vdfi"), "phpB"},
      {"broadcast of another virtual device", [&] { return &broadcast; }, FourCC("vdfi"), "phpB"},
      {"broadcast without an A2DP port", [&] { return &broadcast; }, FourCC("vdef"), "phdp"},
  };
  for (const Case& c : cases) {
    RouteBuilder builder(c.mDeviceType);
    builder.Category("cbcs", "cbrd");
    // One side is made a std::string so that the characters are compared and not the two pointers.
    Output(builder, c.mType, *Device("Left"), c.mType == std::string("phpB") ? mLeftA2DP : mLeftWired);
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    const ox::RouteProcessingInfo route = builder.Build();
    EXPECT_EQ(FailureOf([&] { c.mHandler()->ProcessRoute(route, actions, context, {}); }), "Precondition failure.") << c.mName;
    // Nothing recorded and no sharing mark means the caller has nothing to take back after this
    // refusal.
    EXPECT_TRUE(actions.IsEmpty()) << c.mName;
    EXPECT_EQ(context.mSharing, 0u) << c.mName;
  }
  // The port and the device are reused across the cases, so these two checks after the loop cover
  // all of them.
  EXPECT_TRUE(mLeftA2DP->mStates.empty());
  EXPECT_TRUE(Device("Left")->mActivePorts.empty());
}

// The splitter switch is recorded over no partners too, and the sharing mark is set before the
// body, which here refuses the two-stream device.
TEST_F(SplitterHandlerTest, SplitterPlaybackMarksSharingBeforeTheBody) {
  if (Ducks()) GTEST_SKIP();
  Output(mBuilder, "pspk", *Device("Wide"));
  ox::RoutingHandler_SplitterPlayback_GenericConfig1 handler;
  // The text is the same as for the handler's own preconditions. The sharing mark of 1 below is
  // what shows that those were passed and that the refusal came from the body.
  EXPECT_EQ(FailureOf([&] { Process(handler, mBuilder.Build()); }), "Precondition failure.");
  EXPECT_EQ(mContext.mSharing, 1u);
  EXPECT_EQ(mActions.Size(), 2u);  // the splitter switch and the unmute
  EXPECT_EQ(mContext.mAggregateDevice, nullptr);
}

}  // namespace
}  // namespace routingtest
