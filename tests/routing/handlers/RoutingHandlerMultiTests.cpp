// The multi-route handler over an in-process host: the devices a route's connections describe,
// what it records on them, the multi-route aggregate and the control sets. A second run with
// "AllowVibeInMultiRoute" and "EnableKestrinTesting" set takes the cases that read them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Multi.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/model/WeakObjectProxy.h"
#include "streams/VirtualStream.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"

namespace routingtest {
namespace {

// "Codec" two outputs and an input, "Speaker" and "Headset" an output and an input, "Actuator"
// an output, "Microphone" an input.
class MultiHandlerTest : public HandlerKindTest<ox::RoutingHandler_Multi_GenericConfig1> {
 protected:
  void SetUp() override {
    // Each description names a device, then its output and input stream counts. The list is filled
    // before the base set-up, which brings up the host that these devices live on.
    mDeviceJson = {HandlerDeviceJson("Codec", 2, 1), HandlerDeviceJson("Speaker", 1, 1),
                   HandlerDeviceJson("Headset", 1, 1), HandlerDeviceJson("Actuator", 1, 0),
                   HandlerDeviceJson("Microphone", 0, 1)};
    HandlerHostTest::SetUp();
    mBuilder.Category("cmlt", "comn");
  }
  // The four letters serve both as the builder's name for the port and, through Code, as its port
  // type. The port is registered before it is connected, and calls add up in mBuilder, so their
  // order becomes the order of ports a test expects. The port holds the device by plain pointer,
  // so the test's device must stay alive.
  void Output(const char* inType, HandlerDevice& inDevice) {
    mBuilder.UsePort(inType, std::make_shared<oxtest::TestPort>(Code(inType), 0, &inDevice));
    inDevice.GiveControls(Code(inType));
    mBuilder.Connect("pap ", inType);
  }
  // The mirror of Output: the port carries the input flag and the connection runs from the port to
  // 'pap '. The handler tells sources from destinations by that direction.
  void Input(const char* inType, HandlerDevice& inDevice) {
    mBuilder.UsePort(inType, std::make_shared<oxtest::TestPort>(Code(inType), 0, &inDevice, FourCC("pcbi"), inType,
                                                                ox::kPortFlag_Input));
    inDevice.GiveInputControl(Code(inType));
    mBuilder.Connect(inType, "pap ");
  }
};

TEST_F(MultiHandlerTest, TwoOutputsOfOneDeviceShareItsDescriptionOnEveryStream) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  // These two must come back as a single group, not one group for each output.
  codec->mDefaultSubPorts = {FourCC("imi1"), FourCC("imi2")};
  Input("pmbi", *codec);
  Output("pspk", *codec);
  Output("phdr", *codec);
  ASSERT_EQ(Process(mBuilder.Build()), 0);

  // Three connections on one device make a single activation. Its ports stand in connection order,
  // the input first and then the outputs.
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts),
            (std::vector<uint32_t>{FourCC("pmbi"), FourCC("pspk"), FourCC("phdr")}));
  EXPECT_EQ(codec->mActivePorts[0].mUsage, FourCC("raud"));
  // One unmute for each output; the input adds none.
  EXPECT_EQ(UnmuteCount(*codec), 2u);
  EXPECT_EQ(codec->mActiveSubPorts, (std::vector<std::vector<uint32_t>>{{FourCC("imi1"), FourCC("imi2")}}));
  // The description is built once, for the first output, and found again for both, hence one line
  // of the first kind and two of the second.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Device Description: "), 1u);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Located device description for device "), 2u);

  const auto* aggregate = dynamic_cast<const ox::AggregateDevice_Multi*>(mContext.mAggregateDevice.get());
  ASSERT_NE(aggregate, nullptr);
  ASSERT_EQ(aggregate->GetNumberStreams(true), 2u);
  // The codec has two output streams and two output ports. Each stream lists both ports rather
  // than one apiece, and the input port appears on neither.
  for (uint32_t index = 0; index < 2; ++index) {
    EXPECT_EQ(Types(aggregate->GetStreamAtIndex(true, index)->CopyAssociatedPorts()),
              (std::vector<uint32_t>{FourCC("pspk"), FourCC("phdr")}))
        << index;
  }
  EXPECT_EQ(aggregate->CopyRoutePortTypes(), (std::set<uint32_t>{FourCC("pmbi"), FourCC("pspk"), FourCC("phdr")}));
  // Each output contributes its own volume and its own mute, so the sets hold two members each,
  // while the single input gives one volume. A multi-route names no control device.
  EXPECT_EQ(CountMembersOf<ox::HardwareVolumeControl>(mContext.mOutputVolumeControls), 2u);
  EXPECT_EQ(CountMembersOf<ox::WeakObjectProxy>(mContext.mOutputMuteControls), 2u);
  EXPECT_EQ(CountMembersOf<ox::HardwareVolumeControl>(mContext.mInputVolumeControls), 1u);
  EXPECT_EQ(mContext.mControlDevice, nullptr);

  // The unmute was recorded as an action, so undoing the list sets the codec's mute at element 3
  // back to 1.
  mActions.Undo();
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 1u);
}

// Codec outputs always, the actuator only where vibration may join, the speaker even for an
// input; the speaker's sub-ports never go into an activation group.
TEST_F(MultiHandlerTest, WhichDevicesAreUnmuted) {
  // The speaker is used only as a source here, through 'pspr', yet it is the one input device
  // whose mute is expected to change.
  const std::shared_ptr<HandlerDevice> speaker = Device("Speaker");
  speaker->mDefaultSubPorts = {FourCC("imi1"), FourCC("imi2")};
  Output("pspk", *Device("Codec"));
  Output("pvib", *Device("Actuator"));
  Output("phdp", *Device("Headset"));
  Input("pspr", *speaker);
  ASSERT_EQ(Process(mBuilder.Build()), 0);

  EXPECT_EQ(UnmuteCount(*Device("Codec")), 1u);
  // The expectation asks the same default as the run uses, so this line holds both with and
  // without "AllowVibeInMultiRoute".
  EXPECT_EQ(UnmuteCount(*Device("Actuator")), ox::RunTimeDefaults::AllowVibeInMultiRoute() ? 1u : 0u);
  EXPECT_EQ(UnmuteCount(*Device("Headset")), 0u);
  EXPECT_EQ(UnmuteCount(*speaker), 1u);
  EXPECT_TRUE(speaker->mActiveSubPorts.empty());
  // Activation does not depend on the unmute: the headset stays muted and is still activated once,
  // like the others.
  for (const char* uid : {"Codec", "Actuator", "Headset", "Speaker"}) EXPECT_EQ(Device(uid)->mActivePorts.size(), 1u) << uid;
  // Two codec streams, one of the actuator and one of the headset make four. The speaker's own
  // output stream is left out because the route only records from it.
  EXPECT_EQ(mContext.mAggregateDevice->GetNumberStreams(true), 4u);  // both of the codec's
  // Only the speaker's input counts; the codec and the headset have input streams too, but serve
  // as outputs here.
  EXPECT_EQ(mContext.mAggregateDevice->GetNumberStreams(false), 1u);
}

TEST_F(MultiHandlerTest, APortTypeTheModeExcludesKeepsItsMuteButGetsNoVolume) {
  ox::CategoryModeSettingsPair settings;
  // 'phdp' goes in as a value of the default mode, and that alone costs the headset its volume
  // below.
  ox::CategoryModeSettings::InsertDefaultModeValue(settings, {FourCC("phdp")});
  const ox::CategoryInfo category(ox::PrioritizedRouteList{}, settings, FourCC("comn"), 0, 0, 0, 0, 0, 0);
  Input("pmbi", *Device("Microphone"));
  Output("phdp", *Device("Headset"));
  ox::RouteProcessingInfo route = mBuilder.Build();
  // The route keeps only a pointer to the category, so the local object has to outlive
  // ProcessRoute.
  route.mProcessingInfo.mCategoryInfo = &category;
  ASSERT_EQ(Process(route), 0);

  // The set is not left empty when the volume is dropped: its single member is a NullControl, so
  // callers still find one entry. The mute set keeps its real proxy.
  ASSERT_EQ(mContext.mOutputVolumeControls->GetMembers().size(), 1u);
  EXPECT_EQ(CountMembersOf<ox::HardwareVolumeControl>(mContext.mOutputVolumeControls), 0u);
  EXPECT_EQ(CountMembersOf<ox::NullControl>(mContext.mOutputVolumeControls), 1u);
  EXPECT_EQ(CountMembersOf<ox::WeakObjectProxy>(mContext.mOutputMuteControls), 1u);
}

TEST_F(MultiHandlerTest, RoutesItCannotRealise) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  // This default decides the last case: with it a route without an input is realised, without it
  // the same route is an error.
  const bool testRoutes = ox::RunTimeDefaults::EnableKestrinTesting();
  // The one setting writes 2 to 'chng'. The list and the configuration are static because the
  // properties map and the configuration refer to them by pointer.
  static const ox::DevicePropertySettingList sSettings{
      ox::DevicePropertySetting(Addr("chng"), ox::VariType(2u), true, false)};
  static const ox::SubPortConfiguration sConfiguration({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(&sSettings), {});
  const ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sConfiguration);
  // mWhat is the expected exception text, or "none" where the route must succeed. An empty mLine
  // means that no log line is checked.
  struct Case {
    const char* mName;
    std::function<void(RouteBuilder&)> mRoute;
    std::string mWhat;
    std::string mLine;
  };
  const Case cases[] = {
      {"neither end is the client's",
       [&](RouteBuilder& ioRoute) {
         ioRoute.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, microphone.get()));
         ioRoute.Connect("pmbi", "pspk");
       },
       "Database error: encountered a connection for which neither source nor destination is kOrvexPortTypeAP (src: "
       "pmbi; dst: pspk).",
       ""},
      {"no output",
       [&](RouteBuilder& ioRoute) {
         ioRoute.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, microphone.get(), FourCC("pcbi"),
                                                                    "mic", ox::kPortFlag_Input));
         microphone->GiveInputControl(FourCC("pmbi"));
         ioRoute.Connect("pmbi", "pap ");
       },
       "what", "muteControlList is empty."},
      {"no input",
       [&](RouteBuilder& ioRoute) {
         ioRoute.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, codec.get()));
         codec->GiveControls(FourCC("pspk"));
         ioRoute.Connect("pap ", "pspk");
       },
       testRoutes ? "none" : "Unexpected number of input volume controls: 0", ""},
  };
  // Builder, action list and context are new for each case, so a failed route leaves nothing for
  // the next. The handler and the log are shared, which is why a counted line must be unique to
  // its case.
  for (const Case& c : cases) {
    RouteBuilder builder;
    builder.Category("cmlt", "comn");
    c.mRoute(builder);
    const ox::RouteProcessingInfo route = builder.Build();
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    EXPECT_EQ(FailureOf([&] { mHandler.ProcessRoute(route, actions, context, {}); }), c.mWhat) << c.mName;
    if (!c.mLine.empty()) {
      EXPECT_EQ(oxtest::CountText(mSink, c.mLine), 1u) << c.mName;
    }
    // A route that fails must not hand back a half-built result.
    if (c.mWhat != "none") {
      EXPECT_EQ(context.mAggregateDevice, nullptr) << c.mName;
    }
  }

  // A device without output streams is described by none of its outputs; what its connection
  // recorded is in effect when the route fails, and undone with it.
  RouteBuilder builder;
  builder.Category("cmlt", "comn");
  // The route is copied so that a connection with its own properties can be appended; Connect
  // takes none. The info is then pointed at this copy, which must live until ProcessRoute returns.
  ox::ConcreteRoute route = builder.Route();
  route.mConnections.emplace_back(builder.PortFor("pap "),
                                  std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, microphone.get()), nullptr, false,
                                  &properties);
  ox::RouteProcessingInfo info = builder.Build();
  info.mProcessingInfo.mRoute = &route;
  ox::DeviceContext context;
  // The fixture's own action list is passed here, not a local one, so that the actions recorded
  // before the failure can be undone below.
  EXPECT_EQ(FailureOf([&] { mHandler.ProcessRoute(info, mActions, context, {}); }), "what");
  EXPECT_EQ(oxtest::CountText(mSink, "could not get any IO devices for multi route"), 1u);
  // The value moves from 1 to 2 although the route failed, and returns to 1 on undo. A failing
  // handler therefore does not roll back by itself; the owner of the action list has to.
  EXPECT_EQ(HostUInt32(*microphone, Addr("chng")), 2u);
  mActions.Undo();
  EXPECT_EQ(HostUInt32(*microphone, Addr("chng")), 1u);
}

}  // namespace
}  // namespace routingtest
