// The record handlers and the fallback playback-and-record handler over an in-process host: the
// devices they capture from, what they record and the aggregates and controls they hand back.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "HandlerHostFixture.h"
#include "aggregate/AggregateDevice_Duplex.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "hal/ControlSet.h"
#include "hal/NullControl.h"
#include "physical/HALPropertyReaders.h"
#include "routing/RoutingHandlerClasses.h"
#include "routing/WeakObjectProxy.h"
#include "volume/HardwareVolumeControl.h"

namespace routingtest {
namespace {

// Builds small routes, passes each to a handler's ProcessRoute and then reads the outcome from
// three places: the context the call filled, the calls the devices recorded and the properties the
// host now holds. The fixture puts five devices of different stream layouts on the host, and its
// helpers build a route between two of them and remember the volume control each was given. The
// devices outlive the single ProcessRoute call, so tests that loop over cases clear the recorded
// calls first. Failing calls go through a helper that turns the outcome into text: the status as
// four characters, the exception's message, or "none" if nothing was thrown.
std::string What(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    return ox::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "none";
}

std::string ClockOf(const ox::AggregateDevice& inAggregate) {
  // Asks the host for the property rather than the aggregate object, so the test sees what was
  // really set there. "none" stands for a read that gave no value and differs from an empty
  // string, which is what the duplex case expects.
  const auto clock = ox::HALGetPropertyObject<TL::QB::StringRef>(
      inAggregate.GetObjectID(), {kCorvailAggregateDevicePropertyClockDevice, FourCC("glob"), 0});
  return clock.value ? ox::QBStringToStdString(clock.value.Value().get()) : std::string("none");
}

// "Codec" one stream each way, "Tapper" one output and a microphone and a tap input, "Microphone"
// and "Speaker" one stream each, "Wide" two each way.
class PlaybackAndRecordTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    // The list is filled before the base SetUp runs, and devices are looked up by name only after
    // it.
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 1), HandlerDeviceJson("Tapper", 1, 2),
                   HandlerDeviceJson("Microphone", 0, 1), HandlerDeviceJson("Speaker", 1, 0),
                   HandlerDeviceJson("Wide", 2, 2)};
    HandlerHostTest::SetUp();
    // Tapper has a single output stream, so index 1 with false can only be its second input.
    // Setting "taps" to 1 there turns that input into the tap and leaves input 0 as the
    // microphone. The result 0 means the host accepted the change.
    ASSERT_EQ(mHost->ChangeObjectProperty(Device("Tapper")->GetStreamByIndex(false, 1)->GetStreamID(), Addr("taps"),
                                          corvail::PropertyValue::Of(uint32_t{1})),
              0);
    // Lets the host finish handling the change, so that a test body does not start while the
    // stream is still being updated.
    mHost->WaitForIdle();
  }
  // A microphone of the input device to the client and the client to a speaker of the output
  // device, each device with its controls; the route names "Codec" as its clock.
  ox::RouteProcessingInfo Route(RouteBuilder& ioBuilder, HandlerDevice& inInput, HandlerDevice& inOutput,
                                const char* inMode = "imdf") {
    // Both ports are placed before Connect, because a connection takes whatever port object the
    // builder holds for the type at that moment. "pap " is not placed, so the builder makes a port
    // for it on first use.
    ioBuilder.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, &inInput, FourCC("pcbi"), "mic",
                                                                 ox::kPortFlag_Input));
    ioBuilder.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, &inOutput));
    ioBuilder.Connect("pmbi", "pap ").Connect("pap ", "pspk").Category("cpar").Mode(inMode);
    // The info points at the route inside ioBuilder, so the caller's builder must outlive the
    // returned value.
    ox::RouteProcessingInfo info = ioBuilder.Build();
    // Set for every device pair, also where "Codec" is neither the input nor the output, so a test
    // can tell which kinds of aggregate take up the named clock.
    info.mProcessingInfo.mAggregateDeviceClockDevice = ox::Option<std::string>("Codec");
    return info;
  }
  // A device's controls, given once.
  std::shared_ptr<RecordingVolumeControl> OutputVolume(HandlerDevice& inDevice) {
    // A reference into the map: the first request inserts a null entry and the next line fills it
    // in place. Speaker is the output of two cases in one test, and the second must get the same
    // control back instead of giving the device another.
    auto& control = mOutputVolumes[&inDevice];
    if (control == nullptr) control = inDevice.GiveControls(FourCC("pspk"));
    return control;
  }
  std::shared_ptr<RecordingVolumeControl> InputVolume(HandlerDevice& inDevice) {
    // Works like OutputVolume but keeps its own map, since one device can be both input and
    // output, as Codec and Tapper are.
    auto& control = mInputVolumes[&inDevice];
    if (control == nullptr) control = inDevice.GiveInputControl(FourCC("pmbi"));
    return control;
  }

  std::map<HandlerDevice*, std::shared_ptr<RecordingVolumeControl>> mOutputVolumes;
  std::map<HandlerDevice*, std::shared_ptr<RecordingVolumeControl>> mInputVolumes;
};

TEST_F(PlaybackAndRecordTest, TheDevicesAndTheirStreamsChooseTheAggregate) {
  struct Case {
    const char* mInput;
    const char* mOutput;
    const char* mKind;
    std::string mClock;
  };
  // Codec to itself has one stream each way and gets the single-device aggregate. Tapper is also
  // one device, but its second input stream leads to simple2. Microphone and Speaker are two
  // devices with one stream each and give a duplex, which reports an empty clock. Wide has two
  // streams each way, so pairing it with Speaker gives simple2 again.
  for (const Case& c : {Case{"Codec", "Codec", "single", "Codec"}, Case{"Tapper", "Tapper", "simple2", "Codec"},
                        Case{"Microphone", "Speaker", "duplex", ""}, Case{"Wide", "Speaker", "simple2", "Codec"}}) {
    const std::shared_ptr<HandlerDevice> input = Device(c.mInput);
    const std::shared_ptr<HandlerDevice> output = Device(c.mOutput);
    const auto outputVolume = OutputVolume(*output);
    const auto inputVolume = InputVolume(*input);
    // Speaker is the output in the last two cases. Without clearing, its list would hold two
    // entries in the last one and the size check below would fail.
    input->mActivePorts.clear();
    output->mActivePorts.clear();
    // Declared before the route that points into it, so it is destroyed after the route.
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = Route(builder, *input, *output);
    ox::RoutingHandler_PlaybackAndRecord_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0) << c.mInput;

    const ox::AggregateDevice* const aggregate = context.mAggregateDevice.get();
    // The first cast that succeeds names the kind. An aggregate that matches none of the three
    // becomes "other", so the comparison fails with a readable word.
    const std::string kind = dynamic_cast<const ox::AggregateDevice_Duplex*>(aggregate) != nullptr ? "duplex"
                             : dynamic_cast<const ox::AggregateDevice_SingleDevice*>(aggregate) != nullptr ? "single"
                             : dynamic_cast<const ox::AggregateDevice_Simple2*>(aggregate) != nullptr ? "simple2"
                                                                                                         : "other";
    EXPECT_EQ(kind, c.mKind) << c.mInput;
    EXPECT_EQ(ClockOf(*aggregate), c.mClock) << c.mInput;
    // When one device does both jobs it must be told once, with the input port ahead of the output
    // port. Two separate calls would fail the size check. With two devices, each gets a call of
    // its own.
    if (input == output) {
      ASSERT_EQ(input->mActivePorts.size(), 1u) << c.mInput;
      EXPECT_EQ(Types(input->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pmbi"), FourCC("pspk")}));
    } else {
      ASSERT_EQ(input->mActivePorts.size(), 1u) << c.mInput;
      ASSERT_EQ(output->mActivePorts.size(), 1u) << c.mInput;
      EXPECT_EQ(output->mActivePorts[0].mUsage, FourCC("raud"));
    }
    // Placed after the branch because it holds for both shapes: for a single device, entry 0 is
    // the combined call.
    EXPECT_EQ(input->mActivePorts[0].mUsage, FourCC("raud"));
    // The input device is the control device even when the output is another device.
    EXPECT_EQ(context.mControlDevice, input.get());
    EXPECT_FALSE(outputVolume->mRanges.empty()) << c.mInput;
    // The published member is a wrapper, and CopyControl must return the very object the device
    // was given, not an equal one. The null check comes first because a member of another type
    // would make the cast return null.
    const auto published =
        std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mInputVolumeControls->GetMembers()[0]);
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->CopyControl(), inputVolume);
    EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mOutputVolumeControls->GetMembers()[0])
                  ->CopyControl(),
              outputVolume);
    // The mute is published through a weak proxy, unlike the volumes, which are published in a
    // HardwareVolumeControl.
    EXPECT_NE(std::dynamic_pointer_cast<ox::WeakObjectProxy>(context.mOutputMuteControls->GetMembers()[0]), nullptr);
  }
}

TEST_F(PlaybackAndRecordTest, OnTwoDevicesTheHearingAidPortIsListedAndLeftMuted) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  // Controls are given for the receiver port 'prec' but none for 'phac', although both ports sit
  // on the same device.
  codec->GiveControls(FourCC("prec"));
  microphone->GiveInputControl(FourCC("pmbi"));
  mBuilder.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, microphone.get(), FourCC("pcbi"),
                                                              "mic", ox::kPortFlag_Input));
  mBuilder.UsePort("prec", std::make_shared<oxtest::TestPort>(FourCC("prec"), 0, codec.get()));
  mBuilder.UsePort("phac", std::make_shared<oxtest::TestPort>(FourCC("phac"), 0, codec.get()));
  // "pap " feeds two output ports, so the route has three connections but just two devices behind
  // them.
  mBuilder.Connect("pmbi", "pap ").Connect("pap ", "prec").Connect("pap ", "phac").Category("cpar").Mode("vrcg");
  const ox::RouteProcessingInfo route = mBuilder.Build();
  ox::RoutingHandler_PlaybackAndRecord_Unk handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0);
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  // One call carries both output ports in the order the route connects them.
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("prec"), FourCC("phac")}));
  // The aggregate lists the ports of both devices, the unmuted and the muted alike.
  EXPECT_EQ(context.mAggregateDevice->CopyRoutePortTypes(),
            (std::set<uint32_t>{FourCC("pmbi"), FourCC("prec"), FourCC("phac")}));
  // Element 1 has been unmuted while element 2 still reads 1, so the second listed port stays
  // silent although it is part of the route.
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 1u);
  // Two output ports still lead to one published volume.
  EXPECT_EQ(context.mOutputVolumeControls->GetMembers().size(), 1u);
  // A speech mode publishes no input volume.
  EXPECT_NE(std::dynamic_pointer_cast<ox::NullControl>(context.mInputVolumeControls->GetMembers()[0]), nullptr);
}

TEST_F(PlaybackAndRecordTest, ARouteFailsOnItsFirstMissingPieceBeforeAnyAction) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  codec->GiveControls(FourCC("pspk"));
  // The input port has no device. This is the missing piece that the run with the full set of
  // roles must reach.
  mBuilder.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, nullptr, FourCC("pcbi"), "mic",
                                                              ox::kPortFlag_Input));
  mBuilder.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, codec.get()));
  mBuilder.Connect("pmbi", "pap ").Connect("pap ", "pspk").Category("cpar");
  const ox::RouteProcessingInfo route = mBuilder.Build();
  // The complete role map is taken once. The two variants below are copies with one role erased,
  // so each run lacks exactly one thing.
  const ox::PortRoleMap all = ox::RoutingHandler_PlaybackAndRecord_Unk().GetPortRoles(route);
  ox::PortRoleMap noOutput = all;
  noOutput.erase(ox::kPortRole_Output);
  ox::PortRoleMap noInput = all;
  noInput.erase(ox::kPortRole_Input);
  for (const auto& [roles, error] : {std::pair<const ox::PortRoleMap*, std::string>{&noOutput, "Precondition failure."},
                                     {&noInput, "Precondition failure."},
                                     {&all, "what"}}) {
    ox::RoutingHandler_PlaybackAndRecord_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    // The first two runs stop at the role checks with a message. With all roles present the
    // handler goes on to ask the input port for its device, and "what" is the four-character
    // status of that failure, not an exception's message.
    EXPECT_EQ(What([&] { handler.ProcessRoute(route, actions, context, *roles); }), error);
    // A failed run must leave nothing behind for a caller to carry out.
    EXPECT_TRUE(actions.IsEmpty());
  }
  // Counted over all three runs: one entry shows that the runs with a missing role ended before
  // any device was looked up.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "could not get device for port"), 1u);
  // The output device was present throughout, yet it was given no ports and its mute was not
  // touched, because the failure on the input side comes first.
  EXPECT_TRUE(codec->mActivePorts.empty());
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 3)), 1u);
}

// --- the fallback record handler ------------------------------------------------------------------

TEST_F(PlaybackAndRecordTest, TheFallbackRecorderDeclaresItsPortAloneAndPublishesTheGainOutsideSpeech) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  struct Case {
    const char* mMode;
    bool mPublished;
  };
  // Given once, before the loop, so both cases meet the same control and only the mode can explain
  // why one publishes it and the other does not.
  const auto volume = InputVolume(*microphone);
  for (const Case& c : {Case{"vrcg", false}, Case{"imdf", true}}) {
    // The microphone is shared by both cases, so calls recorded by the first would be counted in
    // the second.
    microphone->mActivePorts.clear();
    microphone->mWrites.clear();
    RouteBuilder builder;
    builder.UsePort("pmbi", std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, microphone.get(), FourCC("pcbi"),
                                                               "mic", ox::kPortFlag_Input));
    builder.Connect("pmbi", "pap ").Category("crec").Mode(c.mMode);
    const ox::RouteProcessingInfo route = builder.Build();
    ox::RoutingHandler_Record_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    // Called with an empty role map, which this handler accepts, whereas the playback-and-record
    // handler fails when a role is missing.
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0) << c.mMode;
    ASSERT_EQ(microphone->mActivePorts.size(), 1u);
    EXPECT_EQ(Types(microphone->mActivePorts[0].mPorts), std::vector<uint32_t>{FourCC("pmbi")});
    EXPECT_EQ(microphone->mActivePorts[0].mUsage, FourCC("raud")) << c.mMode;
    // Choosing the recording port goes through SetActivePorts alone, without a property write on
    // the device.
    EXPECT_TRUE(microphone->mWrites.empty()) << c.mMode;
    EXPECT_NE(dynamic_cast<ox::AggregateDevice_SingleDevice*>(context.mAggregateDevice.get()), nullptr);
    const auto published =
        std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mInputVolumeControls->GetMembers()[0]);
    // For 'vrcg' the member has another type and the cast gives null. For 'imdf' it wraps the
    // device's gain, which the guarded check then compares by identity.
    EXPECT_EQ(published != nullptr, c.mPublished) << c.mMode;
    if (published != nullptr) {
      EXPECT_EQ(published->CopyControl(), volume);
    }
    // A recording route has no output, but the list still holds a member: a null control stands in
    // its place.
    EXPECT_NE(std::dynamic_pointer_cast<ox::NullControl>(context.mOutputVolumeControls->GetMembers()[0]), nullptr);
  }
}

}  // namespace
}  // namespace routingtest
