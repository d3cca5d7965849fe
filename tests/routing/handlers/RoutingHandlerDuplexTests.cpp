// The product lists' playback-and-record handler over an in-process host: the devices it captures
// and plays on, what it records on them and in which order, the aggregate kind each pair of
// devices gets and the control sets. A run with a product that ducks the speaker takes only the
// speaker protection case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Duplex.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SubPortConfiguration.h"
#include "routing/model/WeakObjectProxy.h"
#include "streams/VirtualStream.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"
#include "volume/SoftwareOnlyVolumeControl.h"

namespace routingtest {
namespace {

// The setting belongs to the run and not to a test. With it on, the tests up to the last skip
// themselves; with it off, the last one does.
bool Ducks() { return ox::IsNembraDuckingForSpeakerEnabled(); }

std::string KindOf(const ox::AggregateDevice* inAggregate) {
  if (dynamic_cast<const ox::AggregateDevice_SingleDevice*>(inAggregate) != nullptr) return "single";
  if (dynamic_cast<const ox::AggregateDevice_Duplex*>(inAggregate) != nullptr) return "duplex";
  if (dynamic_cast<const ox::AggregateDevice_Simple2*>(inAggregate) != nullptr) return "simple2";
  // A null aggregate fails the casts above as well, so it ends up here and is told apart from an
  // aggregate of some other type.
  return inAggregate == nullptr ? "none" : "other";
}

// Keeps the order of the writes and any repeats, so a comparison with a full list also catches a
// write too many.
std::vector<uint32_t> Selectors(const HandlerDevice& inDevice) {
  std::vector<uint32_t> selectors;
  for (const HandlerDevice::Written& write : inDevice.mWrites) selectors.push_back(write.mSelector);
  return selectors;
}

uint32_t LastWrite(const HandlerDevice& inDevice, uint32_t inSelector) {
  // Searched from the end because a property may be written several times, for example by a route
  // and then by its undo, and the newest value is the one of interest.
  for (auto write = inDevice.mWrites.rbegin(); write != inDevice.mWrites.rend(); ++write) {
    if (write->mSelector == inSelector) return write->mValue;
  }
  // Stands for a selector that was never written. It differs from the values the tests compare
  // with, so a missing write fails the check.
  return 0xFFFFFFFFu;
}

// One output and one input each: "Codec", "Headset"; inputs only: "Microphone", "Voice",
// "Reference"; "Speaker" one output and its telemetry and tap inputs, "Tapper" one output, a
// microphone input and a tap input; "Baseband Voice" its downlink and uplink with its switches.
class DuplexHandlerTest : public HandlerKindTest<ox::RoutingHandler_PlaybackAndRecord_GenericConfig1> {
 protected:
  void SetUp() override {
    // Both switches start at 0, so a route that leaves them alone cannot look as if it had set
    // them.
    const std::string switches = ", " + Property("csrc", "global", 0, 0) + ", " + Property("mdds", "ptru", 0, 0);
    // Sidetone switches on the codec, the headset and the microphone, whose 'asse' marks it as
    // a sidetone device of its own.
    const std::string sidetone = ", " + Property("STen", "ptru", 0, 0);
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 1, sidetone),
                   HandlerDeviceJson("Headset", 1, 1, ", " + Property("bact", "global", 0, 1) + sidetone),
                   HandlerDeviceJson("Microphone", 0, 1, sidetone + ", " + Property("asse", "ptru", 0, 0)),
                   HandlerDeviceJson("Voice", 0, 1),
                   HandlerDeviceJson("Reference", 0, 1),  HandlerDeviceJson("Speaker", 1, 2),
                   HandlerDeviceJson("Tapper", 1, 2),     HandlerDeviceJson("Baseband Voice", 1, 1, switches)};
    HandlerHostTest::SetUp();
    // The second input stream of these two devices is marked through its 'taps' property. That
    // needs the stream's ID, and so a host that is already running, which is why it follows the
    // base SetUp.
    for (const char* uid : {"Speaker", "Tapper"}) {
      ASSERT_EQ(mHost->ChangeObjectProperty(Device(uid)->GetStreamByIndex(false, 1)->GetStreamID(), Addr("taps"),
                                            corvail::PropertyValue::Of(uint32_t{1})),
                0);
    }
    // Lets the host finish the property changes before a test routes to these devices.
    mHost->WaitForIdle();
    mBuilder.Category("cpar").Mode("imdf");
  }
  // A port of the device with its controls; an input port is connected to the client, an output
  // port from it.
  std::shared_ptr<oxtest::TestPort> Port(
      RouteBuilder& ioBuilder, const char* inType, HandlerDevice* inDevice, bool inInput, uint32_t inSubType = 0,
      const ox::ConnectionPropertiesMap* inProperties = &ox::kEmptyConnectionPropertiesMap()) {
    // Ports are registered under their type, so a builder takes one port of each type this way.
    auto port = std::make_shared<oxtest::TestPort>(Code(inType), inSubType, inDevice, FourCC("pcbi"), inType,
                                                   inInput ? ox::kPortFlag_Input : 0);
    ioBuilder.UsePort(inType, port);
    if (inInput) {
      ioBuilder.Connect(inType, "pap ", inProperties);
      // A null device is allowed and merely gets no controls. Tests use that to build routes whose
      // input or noise-cancellation port has no device behind it.
      if (inDevice != nullptr) inDevice->GiveInputControl(Code(inType));
    } else {
      ioBuilder.Connect("pap ", inType, inProperties);
      if (inDevice != nullptr) inDevice->GiveControls(Code(inType));
    }
    // Returned because the preferred sub-ports of a route are keyed by the port object itself.
    return port;
  }
};

TEST_F(DuplexHandlerTest, TheCodecsMicrophonesChooseTheCaptureDevice) {
  if (Ducks()) GTEST_SKIP();
  const std::vector<uint32_t> two{FourCC("imi1"), FourCC("imi2")};
  const std::vector<uint32_t> three{FourCC("imi1"), FourCC("imi2"), FourCC("imi3")};
  struct Case {
    std::vector<uint32_t> mSubPorts;
    uint32_t mOutputSubType;
    const char* mCapture;
    const char* mKind;
  };
  // Two sub-ports are captured on the codec itself, which then serves both directions as a single
  // device. Three move the capture to "Voice", or to "Reference" when the output's subtype is
  // 'ht47', and the codec and the capture device then form a duplex aggregate.
  for (const Case& c : {Case{two, 0, "Codec", "single"}, Case{three, 0, "Voice", "duplex"},
                        Case{three, FourCC("ht47"), "Reference", "duplex"}}) {
    for (const char* uid : {"Codec", "Voice", "Reference"}) {
      // All three candidates get the same sub-ports, so the expected list is the same whichever of
      // them captures. Their active ports are cleared because the devices live on from case to
      // case.
      Device(uid)->mDefaultSubPorts = c.mSubPorts;
      Device(uid)->mActivePorts.clear();
    }
    RouteBuilder builder;
    builder.Category("cpar");
    // Not the built-in microphone's type: a plain port keeps several sub-ports unmarked.
    Port(builder, "pbim", Device("Codec").get(), true);
    Port(builder, "prec", Device("Codec").get(), false, c.mOutputSubType);
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    const ox::RouteProcessingInfo route = builder.Build();
    ASSERT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), 0) << c.mCapture;
    // The control device stays the codec even where another device captures.
    EXPECT_EQ(context.mControlDevice, Device("Codec").get()) << c.mCapture;
    EXPECT_EQ(KindOf(context.mAggregateDevice.get()), c.mKind) << c.mCapture;
    // An assertion rather than an expectation, as the next line takes the front of this list.
    ASSERT_FALSE(Device(c.mCapture)->mActivePorts.empty()) << c.mCapture;
    // The port keeps its own type when it is activated on another device: 'pbim' belongs to the
    // codec but is first in the capture device's list.
    EXPECT_EQ(Types(Device(c.mCapture)->mActivePorts.front().mPorts).front(), FourCC("pbim")) << c.mCapture;
    EXPECT_EQ(Device(c.mCapture)->mActiveSubPorts.back(), c.mSubPorts) << c.mCapture;
  }
}

TEST_F(DuplexHandlerTest, InputPortsWithoutADeviceFailBeforeAnyAction) {
  if (Ducks()) GTEST_SKIP();
  // The output is complete, so the missing input device is the one thing left that can stop this
  // route.
  Port(mBuilder, "pmbi", nullptr, true);
  Port(mBuilder, "prec", Device("Codec").get(), false);
  EXPECT_EQ(FailureOf([&] { Process(mBuilder.Build()); }), "what");
  // The device is looked for before anything is recorded, so the failure leaves nothing to undo.
  EXPECT_TRUE(mActions.IsEmpty());
  // The exception itself says just "what"; the condition and the reason are in the log. The
  // comparison covers the start of the line, since more text follows it.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "EXCEPTION (kWhat) [inputIODevice is NULL]: \"could not get device for port"),
            1u);
}

TEST_F(DuplexHandlerTest, TheBasebandsDownlinkToItsUplinkSwitchesTheBasebandFirst) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> baseband = Device("Baseband Voice");
  // Within this route the downlink is the input and the uplink the output, both on the baseband,
  // which is why the aggregate turns out to be a single device.
  Port(mBuilder, "pdln", baseband.get(), true);
  Port(mBuilder, "puln", baseband.get(), false);
  ASSERT_EQ(Process(mBuilder.Build()), 0);
  ASSERT_GE(baseband->mWrites.size(), 2u);
  // The two positions are checked one by one: the source goes to 'bb2w' first, then 'mdds' to
  // 'ap2d'. Further writes may follow, hence the lower bound on the count.
  EXPECT_EQ(baseband->mWrites[0].mSelector, FourCC("csrc"));
  EXPECT_EQ(baseband->mWrites[0].mValue, FourCC("bb2w"));
  EXPECT_EQ(baseband->mWrites[1].mSelector, FourCC("mdds"));
  EXPECT_EQ(baseband->mWrites[1].mValue, FourCC("ap2d"));
  EXPECT_EQ(KindOf(mContext.mAggregateDevice.get()), "single");
}

// The receiver's unmute, then the hearing-aid output's; its port joins the codec's stream and its
// volume follows the receiver's.
TEST_F(DuplexHandlerTest, AReceiverWithAHearingAidOutputOnTheCodec) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  Port(mBuilder, "pmbi", codec.get(), true);
  Port(mBuilder, "prec", codec.get(), false);
  Port(mBuilder, "phac", codec.get(), false);
  ASSERT_EQ(Process(mBuilder.Build()), 0);

  // The complete list of the codec's writes: two unmutes and nothing else, one for each output
  // element.
  EXPECT_EQ(Selectors(*codec), (std::vector<uint32_t>{FourCC("mute"), FourCC("mute")}));
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 0u);
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pmbi"), FourCC("prec"), FourCC("phac")}));
  ASSERT_EQ(KindOf(mContext.mAggregateDevice.get()), "single");
  // The hearing-aid port does not get an output stream to itself but is associated with the
  // receiver's, after it.
  EXPECT_EQ(Types(mContext.mAggregateDevice->GetStreamAtIndex(true, 0)->CopyAssociatedPorts()),
            (std::vector<uint32_t>{FourCC("prec"), FourCC("phac")}));
  const auto& volumes = mContext.mOutputVolumeControls->GetMembers();
  ASSERT_EQ(volumes.size(), 2u);
  // Compared with the very controls that the codec hands out for each port, so two volumes in the
  // wrong order would fail even though they are of the same type.
  EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(volumes[0])->CopyControl(),
            codec->GetVolumeControl(true, FourCC("prec")).lock());
  EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(volumes[1])->CopyControl(),
            codec->GetVolumeControl(true, FourCC("phac")).lock());
  EXPECT_EQ(mContext.mControlDevice, codec.get());

  // The same codec and ports, except that the speaker takes the receiver's place. A hearing-aid
  // output is accepted beside a receiver only, so this route throws.
  RouteBuilder speaker;
  speaker.Category("cpar");
  Port(speaker, "pmbi", codec.get(), true);
  Port(speaker, "pspk", codec.get(), false);
  Port(speaker, "phac", codec.get(), false);
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  const ox::RouteProcessingInfo route = speaker.Build();
  EXPECT_EQ(FailureOf([&] { mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)); }),
            "Detected presence of HAC connection in a non-Receiver route. Database error?");
}

TEST_F(DuplexHandlerTest, ABluetoothLEOutputGetsTheContentTypeOfItsMode) {
  if (Ducks()) GTEST_SKIP();
  struct Case {
    const char* mMode;
    bool mTessary;
    const char* mInput;
    uint32_t mContent;
  };
  // Outside the call mode the content type is 1 and in it 2. With Tessary active the input
  // decides: the headset's own microphone port 'plei' keeps 2, while an input on another device
  // gives 3.
  for (const Case& c : {Case{"imdf", false, "pmbi", 1}, Case{"vpvo", false, "pmbi", 2}, Case{"vpvo", true, "plei", 2},
                        Case{"vpvo", true, "pmbi", 3}}) {
    const std::shared_ptr<HandlerDevice> headset = Device("Headset");
    RouteBuilder builder;
    builder.Category("cpar").Mode(c.mMode);
    Port(builder, c.mInput, c.mInput == std::string("plei") ? headset.get() : Device("Microphone").get(), true);
    Port(builder, "pleo", headset.get(), false);
    ox::RouteProcessingInfo route = builder.Build();
    // Set after Build because the flag lives in the route's processing info and not in the
    // builder.
    route.mProcessingInfo.mDiagnosticsContext.mTessaryActive = c.mTessary;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    // Cleared for each case, as two of them log the same content type and the count is expected to
    // be 1.
    mSink.Clear();
    ASSERT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), 0) << c.mMode << c.mInput;
    EXPECT_EQ(LastWrite(*headset, FourCC("bact")), c.mContent) << c.mMode << " " << c.mTessary << " " << c.mInput;
    EXPECT_EQ(oxtest::CountText(mSink, "Setting BTLE content type " + std::to_string(c.mContent)), 1u);
    actions.Undo();
    // The property was described with an initial value of 1, and undoing the route has to write
    // that back whatever the case had set.
    EXPECT_EQ(LastWrite(*headset, FourCC("bact")), 1u);
  }
}

// A monitor that cannot start leaves the route running; a noise-cancellation port without a device
// fails it.
TEST_F(DuplexHandlerTest, NoiseCancellationFailures) {
  if (Ducks()) GTEST_SKIP();
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  Port(mBuilder, "pmbi", codec.get(), true);
  Port(mBuilder, "prec", codec.get(), false);
  // The port is kept because the sub-ports below are assigned to this very object.
  const auto anc = Port(mBuilder, "panc", Device("Microphone").get(), true);
  ox::RouteProcessingInfo route = mBuilder.Build();
  // One sub-port the port cannot resolve into data sources: the activation throws.
  route.mProcessingInfo.mPreferredSubPorts[anc] = {FourCC("nods")};
  // The exception is caught inside the handler and the route still succeeds with an aggregate. The
  // log line shows that the monitor was in fact attempted.
  ASSERT_EQ(Process(route), 0);
  EXPECT_EQ(oxtest::CountText(mSink, "Exception thrown during ANC setup, continuing with Playback and Record"), 1u);
  EXPECT_NE(mContext.mAggregateDevice, nullptr);

  RouteBuilder homeless;
  homeless.Category("cpar");
  Port(homeless, "pmbi", codec.get(), true);
  Port(homeless, "prec", codec.get(), false);
  // Here the port has no device at all. Unlike the activation failure above, this is not
  // tolerated: the exception leaves ProcessRoute.
  Port(homeless, "panc", nullptr, true);
  const ox::RouteProcessingInfo failing = homeless.Build();
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  EXPECT_EQ(FailureOf([&] { mHandler.ProcessRoute(failing, actions, context, mHandler.GetPortRoles(failing)); }), "what");
  EXPECT_EQ(oxtest::CountText(mSink, "could not get ANC owning device"), 1u);
}

TEST_F(DuplexHandlerTest, TheDevicesAndTheSpeakersInputsChooseTheAggregateKind) {
  if (Ducks()) GTEST_SKIP();
  struct Case {
    const char* mName;
    const char* mMode;
    // Adds the case's ports to a builder. The order of the calls is the order in which the ports
    // and their connections enter the route.
    std::function<void(RouteBuilder&)> mPorts;
    const char* mKind;
    const char* mLine;
    std::vector<std::vector<uint32_t>> mInputPorts;  // of the aggregate's input streams; empty: not looked at
  };
  HandlerDevice* const speaker = Device("Speaker").get();
  HandlerDevice* const tapper = Device("Tapper").get();
  HandlerDevice* const microphone = Device("Microphone").get();
  const Case cases[] = {
      {"shared device with a tap stream", "imdf",
       [&](RouteBuilder& ioRoute) {
         // One device for input, output and tap. That alone does not make it a single-device
         // aggregate: the tap's stream asks for "simple2", with the microphone in the first input
         // stream and the tap in the second.
         Port(ioRoute, "pmbi", tapper, true);
         Port(ioRoute, "pspk", tapper, false);
         Port(ioRoute, "pstp", tapper, true);
       },
       "simple2", "Device Description: ", {{FourCC("pmbi")}, {FourCC("pstp")}}},
      {"speaker telemetry and tap", "imdf",
       [&](RouteBuilder& ioRoute) {
         // The microphone is a device apart, and the speaker brings both of its inputs, telemetry
         // and tap. This gives "simple2" even outside the call modes.
         Port(ioRoute, "pmbi", microphone, true);
         Port(ioRoute, "pspk", speaker, false);
         Port(ioRoute, "pspr", speaker, true);
         Port(ioRoute, "pstp", speaker, true);
       },
       "simple2", "Speaker input usage settings: { deviceInputUsage: None, StreamProcessor: OX }", {}},
      {"speaker tap outside the call modes", "imdf",
       [&](RouteBuilder& ioRoute) {
         // Without the telemetry port the mode decides. This case and the next have the same
         // ports: 'imdf' gives "duplex" and 'vpvo' gives "simple2".
         Port(ioRoute, "pmbi", microphone, true);
         Port(ioRoute, "pspk", speaker, false);
         Port(ioRoute, "pstp", speaker, true);
       },
       "duplex", "TapStream source is Test Port", {}},
      {"speaker tap in a call mode", "vpvo",
       [&](RouteBuilder& ioRoute) {
         Port(ioRoute, "pmbi", microphone, true);
         Port(ioRoute, "pspk", speaker, false);
         Port(ioRoute, "pstp", speaker, true);
       },
       "simple2", "TapStream source is Test Port", {}},
  };
  for (const Case& c : cases) {
    // The devices are shared by the cases, and the bound on the active lists further down holds
    // for a single route.
    for (HandlerDevice* device : {speaker, tapper, microphone}) device->mActivePorts.clear();
    RouteBuilder builder;
    builder.Category("cpar").Mode(c.mMode);
    c.mPorts(builder);
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    mSink.Clear();
    const ox::RouteProcessingInfo route = builder.Build();
    ASSERT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), 0) << c.mName;
    EXPECT_EQ(KindOf(context.mAggregateDevice.get()), c.mKind) << c.mName;
    // The line is matched by its start and has to occur exactly once, so the sink is cleared
    // before each case.
    EXPECT_EQ(oxtest::CountStartingWith(mSink, c.mLine), 1u) << c.mName;
    // At most one list of active ports for each device, even where it carries several of the
    // route's ports: they have to be collected before they are activated.
    for (HandlerDevice* device : {speaker, tapper, microphone}) EXPECT_LE(device->mActivePorts.size(), 1u) << c.mName;
    if (c.mInputPorts.empty()) continue;
    std::vector<std::vector<uint32_t>> inputs;
    // One inner list for each input stream, so the comparison covers which ports share a stream as
    // well as which ports there are.
    for (uint32_t index = 0; index < context.mAggregateDevice->GetNumberStreams(false); ++index) {
      inputs.push_back(Types(context.mAggregateDevice->GetStreamAtIndex(false, index)->CopyAssociatedPorts()));
    }
    EXPECT_EQ(inputs, c.mInputPorts) << c.mName;
  }
}

TEST_F(DuplexHandlerTest, TheNetworkedCallModeTakesTheNetworksClockWhereTheBasebandDoes) {
  if (Ducks()) GTEST_SKIP();
  Port(mBuilder, "pmbi", Device("Microphone").get(), true);
  Port(mBuilder, "prec", Device("Codec").get(), false);
  mBuilder.Mode("fdra");
  ox::RouteProcessingInfo route = mBuilder.Build();
  // The route names a clock of its own, so that there is something for the network's clock to
  // conflict with.
  route.mProcessingInfo.mAggregateDeviceClockDevice = ox::Option<std::string>("Codec");
  // The chipset's answer is what turns the network clock on. It is shared by the whole process, so
  // it has to be removed before the second half and before other tests run.
  tellix::SetAnswer("BasebandChipset", tellix::Answer(std::string("fdra-b1")));
  // Whether this route succeeds does not matter here, since the choice of the clock is read from
  // the log. Going through FailureOf also means that an exception does not skip the removal of the
  // answer.
  FailureOf([&] { Process(route); });
  tellix::RemoveAnswer("BasebandChipset");
  EXPECT_EQ(oxtest::CountText(mSink, "Conflict: Multiple clock devices present for Fendra. Route-defined clock Codec, "
                                     "network uplink clock NetworkUplinkClock_UID"),
            1u);
  // Of the two clocks in the conflict the network's wins.
  EXPECT_EQ(oxtest::CountText(mSink, "Clock UID is NetworkUplinkClock_UID"), 1u);

  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // The same route without the chipset's answer: no network clock takes part and the route's own
  // "Codec" is used. The count of 1 for its line covers both runs, so the first did not choose it
  // as well.
  ASSERT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), 0);
  EXPECT_EQ(oxtest::CountText(mSink, "Clock UID is Codec"), 1u);
}

TEST_F(DuplexHandlerTest, SoftwareOnlyVolumeIsOneControlForVolumeAndMute) {
  if (Ducks()) GTEST_SKIP();
  static const ox::SubPortConfiguration sConfiguration({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                       ox::Option<const ox::DevicePropertySettingList*>(), {});
  // Static, like the configuration above it, because the property map below stores the address of
  // both.
  static const ox::ExtendedVolumeDescription sSoftwareOnly{2u, {}, {}, {}};
  ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sConfiguration);
  // Inserted under the same key as the configuration, mode 'imdf', which is the mode SetUp gave
  // the builder. Settings and route have to agree on it for the description to be found.
  properties.InsertNamedPortSetting(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sSoftwareOnly, 0);
  Port(mBuilder, "pmbi", Device("Microphone").get(), true);
  // Registered by hand and not through Port(), which would also connect it. The connection is made
  // below with a different set of arguments.
  mBuilder.UsePort("phdp", std::make_shared<oxtest::TestPort>(FourCC("phdp"), 0, Device("Headset").get()));
  Device("Headset")->GiveControls(FourCC("phdp"));
  // A copy of the builder's route that gets one more connection. The info is then pointed at this
  // copy, so the copy and the properties have to stay alive while the route is processed.
  ox::ConcreteRoute route = mBuilder.Route();
  route.mConnections.emplace_back(mBuilder.PortFor("pap "), mBuilder.PortFor("phdp"), nullptr, false, &properties);
  ox::RouteProcessingInfo info = mBuilder.Build();
  info.mProcessingInfo.mRoute = &route;
  ASSERT_EQ(Process(info), 0);

  // Volume and mute are one object: each set has one member, and the comparison below is of
  // pointers, so an equal but separate mute control would fail it.
  ASSERT_EQ(mContext.mOutputVolumeControls->GetMembers().size(), 1u);
  const auto control =
      std::dynamic_pointer_cast<ox::SoftwareOnlyVolumeControl>(mContext.mOutputVolumeControls->GetMembers()[0]);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(mContext.mOutputMuteControls->GetMembers(), mContext.mOutputVolumeControls->GetMembers());
  // No hardware volume supplies a range here; the control reports -55 to 0 dB.
  EXPECT_EQ(control->GetHardwareDecibelRange().mMinimum, -55.0);
  EXPECT_EQ(control->GetHardwareDecibelRange().mMaximum, 0.0);
}

// Only the product's variant drives a sidetone device, and only for an output with settings.
TEST_F(DuplexHandlerTest, TheSidetoneDeviceFollowsTheOutputsSettingsAndDevices) {
  if (Ducks()) GTEST_SKIP();
  static const ox::SubPortConfiguration sSidetone({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                  ox::Option<const ox::DevicePropertySettingList*>(),
                                                  ox::VolumeControlSettings(ox::VariTypeMap{}));
  // The settings are stored under the mode that the routes below use.
  const ox::ConnectionPropertiesMap withSidetone(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sSidetone);
  // A second handler, for the variant that supports a sidetone. The first case runs the fixture's
  // handler with settings and still expects none, so the settings alone are not enough.
  ox::RoutingHandler_PlaybackAndRecord_Q24 product;
  struct Case {
    ox::RoutingHandler_PlaybackAndRecord* mHandler;
    const char* mInput;
    const char* mOutput;
    const char* mOutputType;
    bool mSettings;
    const char* mSidetone;
  };
  // With the product's handler an output without settings has no sidetone device, and the codec's
  // receiver uses the codec. For the headset's 'phdp' output the input decides: "Microphone",
  // which is marked as a sidetone device, drives it itself, while "Voice" has no sidetone switch
  // and leaves it to the headset.
  for (const Case& c : {Case{&mHandler, "Microphone", "Codec", "prec", true, "none"},
                        Case{&product, "Microphone", "Codec", "prec", false, "none"},
                        Case{&product, "Microphone", "Codec", "prec", true, "Codec"},
                        Case{&product, "Microphone", "Headset", "phdp", true, "Microphone"},
                        Case{&product, "Voice", "Headset", "phdp", true, "Headset"}}) {
    RouteBuilder builder;
    builder.Category("cpar").Mode("imdf");
    Port(builder, "pmbi", Device(c.mInput).get(), true);
    // The settings belong to the output's connection; the input is connected without any.
    Port(builder, c.mOutputType, Device(c.mOutput).get(), false, 0,
         c.mSettings ? &withSidetone : &ox::kEmptyConnectionPropertiesMap());
    const ox::RouteProcessingInfo route = builder.Build();
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(c.mHandler->ProcessRoute(route, actions, context, c.mHandler->GetPortRoles(route)), 0) << c.mSidetone;
    ASSERT_NE(context.mAggregateDevice, nullptr);
    EXPECT_EQ(SidetoneDevices(*context.mAggregateDevice), c.mSidetone) << c.mInput << " " << c.mOutput;
  }

  const oxtest::TestPort nowhere(FourCC("phdp"));
  // Neither port has a device, so no sidetone device can be found. The exception carries no
  // detail, and the log line is matched in full, condition included.
  EXPECT_EQ(FailureOf([&] { product.CreateSidetoneManager(nowhere, nowhere, {}); }), "what");
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (kWhat) [sidetoneDevice is NULL]: \"could not get sidetone device\""), 1u);
}

// Speaker ducking needs host speaker protection for a speaker route; the call modes leave the
// check to routes with Tessary.
TEST_F(DuplexHandlerTest, MissingHostSpeakerProtectionFailsTheRouteOutsideTheCallModes) {
  // The reverse of the other tests' condition: this case needs a product that ducks the speaker.
  if (!Ducks()) GTEST_SKIP();
  for (const char* mode : {"imdf", "vpvo"}) {
    RouteBuilder builder;
    builder.Category("cpar").Mode(mode);
    Port(builder, "pmbi", Device("Microphone").get(), true);
    // The speaker port sits on the codec and the route has no port for speaker protection, which
    // is the situation under test.
    Port(builder, "pspk", Device("Codec").get(), false);
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    const ox::RouteProcessingInfo route = builder.Build();
    const bool call = mode == std::string("vpvo");
    // Mode 'imdf' answers 1. In 'vpvo', without Tessary, the check is left out and the route goes
    // through with 0. The failure is a returned status and not an exception.
    EXPECT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), call ? 0 : 1) << mode;
    // The sink is not cleared between the two modes. The expected 0 for the call relies on the
    // route's description, which has to differ from that of the route that failed before it.
    EXPECT_EQ(oxtest::CountText(mSink, "HAL Speaker Protection is missing. Failing route " +
                                           route.mProcessingInfo.Description()),
              call ? 0u : 1u)
        << mode;
    // A failed route leaves the context without an aggregate and without volume controls, so the
    // caller does not receive a half-built result.
    EXPECT_EQ(context.mAggregateDevice == nullptr, !call) << mode;
    EXPECT_EQ(context.mOutputVolumeControls == nullptr, !call) << mode;
  }
}

}  // namespace
}  // namespace routingtest
