// The call handler over an in-process host: the baseband switches, what it records on the user's
// devices and the baseband and in which order, the call aggregate and the published volumes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Call.h"
#include "hal/MuteControl.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/model/SubPortConfiguration.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"

namespace routingtest {
namespace {

// "Codec" one output and one input (at the call's rate), "TTY" and "Microphone" likewise,
// "Baseband Voice" its downlink and uplink with its switches.
class CallHandlerTest : public HandlerKindTest<ox::RoutingHandler_Call_Q23> {
 protected:
  // Order matters here: mDeviceJson has to be filled before the base SetUp runs, and a device can
  // be looked up by its name only after it. The baseband's two ports go into the shared builder
  // last because they need the device.
  void SetUp() override {
    // Both switches start at 0, the value the tests expect to read back once the actions are
    // undone.
    const std::string switches = ", " + Property("csrc", "global", 0, 0) + ", " + Property("ttye", "global", 0, 0);
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 1, ", " + Property("STen", "ptru", 0, 0)), HandlerDeviceJson("TTY", 1, 1),
                   HandlerDeviceJson("Microphone", 1, 1), HandlerDeviceJson("Baseband Voice", 1, 1, switches)};
    HandlerHostTest::SetUp();
    mBuilder.Category("cvcl", "cstd").Mode("imdf");
    mBaseband = Device("Baseband Voice");
    mBuilder.UsePort("pdln", std::make_shared<oxtest::TestPort>(FourCC("pdln"), 0, mBaseband.get(), FourCC("pcbi"),
                                                                "downlink", ox::kPortFlag_Input));
    // Seen from the host the uplink is an output of the baseband, so it carries no input flag,
    // while the downlink above does.
    mBuilder.UsePort("puln", std::make_shared<oxtest::TestPort>(FourCC("puln"), 0, mBaseband.get()));
  }
  // The uplink from a port of the device, then the downlink to the outputs.
  void Call(RouteBuilder& ioBuilder, const char* inUplink, HandlerDevice* inInput,
            std::initializer_list<std::pair<const char*, HandlerDevice*>> inOutputs,
            const ox::ConnectionPropertiesMap* inDownlink = &ox::kEmptyConnectionPropertiesMap()) {
    // The builder must already hold "pdln" and "puln", since the connections below refer to them
    // by name. SetUp does that for mBuilder; a test with a builder of its own adds both before it
    // calls this.
    ioBuilder.UsePort(inUplink, std::make_shared<oxtest::TestPort>(Code(inUplink), 0, inInput, FourCC("pcbi"), inUplink,
                                                                   ox::kPortFlag_Input));
    // A null input device is accepted and simply gets no control. The output devices below are
    // used without such a check, so they must exist.
    if (inInput != nullptr) inInput->GiveInputControl(Code(inUplink));
    ioBuilder.Connect(inUplink, "puln");
    for (const auto& [type, device] : inOutputs) {
      ioBuilder.UsePort(type, std::make_shared<oxtest::TestPort>(Code(type), 0, device));
      device->GiveControls(Code(type));
      // The properties go on the downlink's connections to the outputs and not on the uplink's,
      // which is what lets the sidetone test vary the downlink's settings alone.
      ioBuilder.Connect("pdln", type, inDownlink);
    }
  }

  // The ports get a raw pointer to this device, so the fixture holds a reference for as long as
  // the test runs.
  std::shared_ptr<HandlerDevice> mBaseband;
};

// Both outputs and the microphone sit on one codec, so the test can tell what is done per port
// (unmutes, volumes) from what is done once per device (the list of active ports).
TEST_F(CallHandlerTest, AReceiverCallWithAHearingAidOutputOnTheCodec) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  Call(mBuilder, "pmbi", codec.get(), {{"prec", codec.get()}, {"phac", codec.get()}});
  ASSERT_EQ(Process(mBuilder.Build()), 0);

  ASSERT_FALSE(mBaseband->mWrites.empty());
  // Looking at index 0 rather than searching the writes pins the order: the source switch has to
  // be the baseband's first write.
  EXPECT_EQ(mBaseband->mWrites[0].mSelector, FourCC("csrc"));
  EXPECT_EQ(mBaseband->mWrites[0].mValue, FourCC("bb2w"));
  // One unmute for each output: elements 1 and 2 of the codec's output mute both read 0
  // afterwards.
  EXPECT_EQ(UnmuteCount(*codec), 2u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 0u);
  // One device carries both ends of the user's side: one list for it.
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pmbi"), FourCC("prec"), FourCC("phac")}));
  EXPECT_EQ(codec->mActivePorts[0].mUsage, FourCC("rcal"));
  ASSERT_EQ(mBaseband->mActivePorts.size(), 1u);
  // The uplink comes first although SetUp registered the downlink first, so this order is the
  // handler's and not the builder's. The usage differs too: 'raud' here, 'rcal' on the codec.
  EXPECT_EQ(Types(mBaseband->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("puln"), FourCC("pdln")}));
  EXPECT_EQ(mBaseband->mActivePorts[0].mUsage, FourCC("raud"));
  // The line names the input and the first output; the hearing-aid port does not appear in it.
  EXPECT_EQ(oxtest::CountText(mSink, "Instantiating AggregateDevice_Call for { pmbi / prec } Plodwick."), 1u);

  EXPECT_NE(dynamic_cast<const ox::AggregateDevice_Call*>(mContext.mAggregateDevice.get()), nullptr);
  EXPECT_EQ(mContext.mControlDevice, codec.get());
  const auto& volumes = mContext.mOutputVolumeControls->GetMembers();
  // Each output has its own hardware volume, the receiver's first, but the two share a single mute
  // control, and the input side gets a NullControl for its volume.
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(volumes[0])->CopyControl(),
            codec->GetVolumeControl(true, FourCC("prec")).lock());
  EXPECT_EQ(CountMembersOf<ox::HardwareVolumeControl>(mContext.mOutputVolumeControls), 2u);
  EXPECT_EQ(CountMembersOf<ox::MuteControl>(mContext.mOutputMuteControls), 1u);
  EXPECT_EQ(CountMembersOf<ox::NullControl>(mContext.mInputVolumeControls), 1u);

  // Undo has to bring back the values from before the route: the codec's mute returns to 1 and the
  // baseband's source switch to 0.
  mActions.Undo();
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 1u);
  EXPECT_EQ(HostUInt32(*mBaseband, Addr("csrc")), 0u);
}

// The first half routes both directions through the TTY device and sees the switch go to 1 and
// back to 0. The second half keeps the TTY output but takes the input from the microphone, which
// the handler refuses with an exception.
TEST_F(CallHandlerTest, ATTYOutputNeedsATTYInput) {
  const std::shared_ptr<HandlerDevice> tty = Device("TTY");
  Call(mBuilder, "ptti", tty.get(), {{"ptto", tty.get()}});
  ASSERT_EQ(Process(mBuilder.Build()), 0);
  EXPECT_EQ(HostUInt32(*mBaseband, Addr("ttye")), 1u);
  mActions.Undo();
  EXPECT_EQ(HostUInt32(*mBaseband, Addr("ttye")), 0u);

  // The accepted route left writes and active ports on the device. They are dropped here so that
  // the empty checks at the end speak of the refused route alone.
  tty->mWrites.clear();
  tty->mActivePorts.clear();
  RouteBuilder other;
  other.Category("cvcl").Mode("imdf");
  // The baseband's ports are shared with the first builder, so the two routes differ in their
  // input and not in their baseband side.
  other.UsePort("pdln", mBuilder.PortFor("pdln"));
  other.UsePort("puln", mBuilder.PortFor("puln"));
  Call(other, "pmbi", Device("Microphone").get(), {{"ptto", tty.get()}});
  const ox::RouteProcessingInfo route = other.Build();
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  // The action list and the context are fresh, and the exception's text is compared to make sure
  // that this refusal is the one that was met.
  EXPECT_EQ(FailureOf([&] { mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)); }),
            "Invalid input route encountered when attempting to set TTY output route");
  // The refusal comes before the TTY device is written to or given active ports. The baseband is
  // not looked at here.
  EXPECT_TRUE(tty->mWrites.empty());
  EXPECT_TRUE(tty->mActivePorts.empty());
}

TEST_F(CallHandlerTest, AMonitorThatCannotStartLeavesTheCallRunning) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  Call(mBuilder, "pmbi", codec.get(), {{"prec", codec.get()}});
  const auto anc = std::make_shared<oxtest::TestPort>(FourCC("panc"), 0, Device("Microphone").get(), FourCC("pcbi"),
                                                      "anc", ox::kPortFlag_Input);
  // The monitor's port is an additional input connected to the client, next to the call's own two
  // connections.
  mBuilder.UsePort("panc", anc);
  mBuilder.Connect("panc", "pap ");
  ox::RouteProcessingInfo route = mBuilder.Build();
  // One sub-port the port cannot resolve into data sources: the activation throws.
  route.mProcessingInfo.mPreferredSubPorts[anc] = {FourCC("nods")};
  // The status stays 0 because the handler catches the monitor's exception itself. The log line
  // below proves that the exception really happened; without that check a monitor that started
  // normally would pass as well.
  ASSERT_EQ(Process(route), 0);
  EXPECT_EQ(oxtest::CountText(mSink, "Exception thrown during ANC setup, continuing with Voicecall"), 1u);
  EXPECT_NE(mContext.mAggregateDevice, nullptr);
}

// Whatever the call's mode, the sidetone comes from the downlink's default-mode settings.
TEST_F(CallHandlerTest, TheSidetoneFollowsTheDownlinksDefaultModeSettings) {
  // The property maps take this object's address, so it has to outlive them. Its volume settings
  // are present but hold an empty map, and that is enough for an output to count as having
  // sidetone settings.
  static const ox::SubPortConfiguration sSidetone({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                  ox::Option<const ox::DevicePropertySettingList*>(),
                                                  ox::VolumeControlSettings(ox::VariTypeMap{}));
  const ox::ConnectionPropertiesMap defaultMode(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &sSidetone);
  const ox::ConnectionPropertiesMap callMode(ox::PortConfigurationKey(1, FourCC("vpvo"), 0), &sSidetone);
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  // Both rounds route in mode 'vpvo' and differ only in the key of the downlink's settings.
  // Settings under 'imdf' give a sidetone on the codec; settings under 'vpvo', the call's own
  // mode, give none.
  for (const auto& [properties, sidetone] : {std::make_pair(&defaultMode, "Codec"), std::make_pair(&callMode, "none")}) {
    RouteBuilder call;
    call.Category("cvcl").Mode("vpvo");
    // A new builder for each round keeps the connections of one round out of the other, while the
    // baseband's ports are reused.
    call.UsePort("pdln", mBuilder.PortFor("pdln"));
    call.UsePort("puln", mBuilder.PortFor("puln"));
    Call(call, "pmbi", codec.get(), {{"prec", codec.get()}}, properties);
    const ox::RouteProcessingInfo route = call.Build();
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(mHandler.ProcessRoute(route, actions, context, mHandler.GetPortRoles(route)), 0) << sidetone;
    ASSERT_NE(context.mAggregateDevice, nullptr);
    EXPECT_EQ(SidetoneDevices(*context.mAggregateDevice), sidetone);
  }

  const oxtest::TestPort nowhere(FourCC("prec"));
  // Two ports without a device leave nothing to drive the sidetone. The exception's text is just
  // "what", so the reason has to be read from the log. The count of 1 also shows that neither
  // round above logged it.
  EXPECT_EQ(FailureOf([&] { mHandler.CreateSidetoneManager(nowhere, nowhere, {}); }), "what");
  EXPECT_EQ(oxtest::CountText(mSink, "could not get sidetone device"), 1u);
}

}  // namespace
}  // namespace routingtest
