// The record handlers and the fallback playback-and-record handler over an in-process host: the
// devices they capture from, what they record and the aggregates and controls they hand back.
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
#include "devices/CodecMicrophonePowerIODelegate.h"
#include "devices/Device_Codec_Kelvane.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertyReaders.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/handlers/RoutingHandlerAggregates.h"
#include "routing/handlers/RoutingHandlerClasses.h"
#include "routing/model/WeakObjectProxy.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "volume/ControlSet.h"
#include "volume/HardwareVolumeControl.h"
#include "volume/NullControl.h"

namespace routingtest {
namespace {

// Names the clock the host aggregate reports. "none" stands for a property that could not be read,
// which keeps that failure apart from the empty name the duplex aggregate is expected to give.
std::string ClockOf(const ox::AggregateDevice& inAggregate) {
  const auto clock = ox::HALGetPropertyObject<TL::QB::StringRef>(
      inAggregate.GetObjectID(), {kCorvailAggregateDevicePropertyClockDevice, FourCC("glob"), 0});
  return clock.value ? ox::QBStringToStdString(clock.value.Value().get()) : std::string("none");
}

// The host aggregate's switch that says its route listens for a spoken trigger.
uint32_t TriggerSwitch(const ox::AggregateDevice& inAggregate) {
  const auto value = ox::HALGetPropertyValue<uint32_t>(inAggregate.GetObjectID(), Addr("howc"));
  // The tests expect 0 or 1, so all bits set marks a failed read that matches neither.
  return value.value ? value.value.Value() : 0xFFFFFFFFu;
}

// A built-in microphone port of the device.
std::shared_ptr<oxtest::TestPort> MicrophonePort(HandlerDevice* inDevice) {
  // The device is passed as a plain pointer and may be null; the port then exists without a
  // device, which one case below relies on.
  return std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, inDevice, FourCC("pcbi"), "mic", ox::kPortFlag_Input);
}

// The device's built-in microphone to the client, recording in the mode.
ox::RouteProcessingInfo RecordRoute(RouteBuilder& ioBuilder, HandlerDevice* inDevice, const char* inMode) {
  // The caller supplies the builder because the route info refers to its route by pointer; each
  // test keeps the two side by side. The port is registered before Connect names it.
  ioBuilder.UsePort("pmbi", MicrophonePort(inDevice));
  ioBuilder.Connect("pmbi", "pap ").Category("crec").Mode(inMode);
  return ioBuilder.Build();
}

// "Codec" one stream each way, "Tapper" one output and a microphone and a tap input, "Microphone"
// and "Speaker" one stream each, "Wide" two each way.
class PlaybackAndRecordTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 1), HandlerDeviceJson("Tapper", 1, 2),
                   HandlerDeviceJson("Microphone", 0, 1), HandlerDeviceJson("Speaker", 1, 0),
                   HandlerDeviceJson("Wide", 2, 2)};
    HandlerHostTest::SetUp();
    // Tapper's second input stream, index 1, becomes the tap; index 0 remains the ordinary
    // microphone stream. This needs the running host, so it follows the base set-up.
    ASSERT_EQ(mHost->ChangeObjectProperty(Device("Tapper")->GetStreamByIndex(false, 1)->GetStreamID(), Addr("taps"),
                                          corvail::PropertyValue::Of(uint32_t{1})),
              0);
    // The change has to be settled before a test asks the device for its streams.
    mHost->WaitForIdle();
  }
  // A microphone of the input device to the client and the client to a speaker of the output
  // device, each device with its controls; the route names "Codec" as its clock.
  ox::RouteProcessingInfo Route(RouteBuilder& ioBuilder, HandlerDevice& inInput, HandlerDevice& inOutput,
                                const char* inMode = "imdf") {
    // The input is connected before the output, so on a shared device the activation lists 'pmbi'
    // and then 'pspk'.
    ioBuilder.UsePort("pmbi", MicrophonePort(&inInput));
    ioBuilder.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, &inOutput));
    ioBuilder.Connect("pmbi", "pap ").Connect("pap ", "pspk").Category("cpar").Mode(inMode);
    ox::RouteProcessingInfo info = ioBuilder.Build();
    // "Codec" is named as the clock whichever devices the route uses. A test can thus see whether
    // the aggregate took the name over or ignored it.
    info.mProcessingInfo.mAggregateDeviceClockDevice = ox::Option<std::string>("Codec");
    return info;
  }
  // A device's controls, given once.
  std::shared_ptr<RecordingVolumeControl> OutputVolume(HandlerDevice& inDevice) {
    // The subscript inserts a null entry for a new device, and the reference lets the next line
    // fill it in place. A device that returns in a later case, as "Speaker" does, keeps its first
    // control instead of being given a second one.
    auto& control = mOutputVolumes[&inDevice];
    if (control == nullptr) control = inDevice.GiveControls(FourCC("pspk"));
    return control;
  }
  std::shared_ptr<RecordingVolumeControl> InputVolume(HandlerDevice& inDevice) {
    // Inputs have a map of their own because a device such as "Codec" can be both ends of a route
    // and then needs one control for each direction.
    auto& control = mInputVolumes[&inDevice];
    if (control == nullptr) control = inDevice.GiveInputControl(FourCC("pmbi"));
    return control;
  }

  // The keys serve only to recognise a device; the shared pointers keep the controls alive for the
  // whole test.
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
  // One stream each way on one device gives the single kind. Tapper is also one device, but its
  // second input stream leads to simple2. Two devices with one stream each give the duplex, which
  // reports no clock name, and Wide's two input streams lead back to simple2 even beside the plain
  // speaker.
  for (const Case& c : {Case{"Codec", "Codec", "single", "Codec"}, Case{"Tapper", "Tapper", "simple2", "Codec"},
                        Case{"Microphone", "Speaker", "duplex", ""}, Case{"Wide", "Speaker", "simple2", "Codec"}}) {
    const std::shared_ptr<HandlerDevice> input = Device(c.mInput);
    const std::shared_ptr<HandlerDevice> output = Device(c.mOutput);
    const auto outputVolume = OutputVolume(*output);
    const auto inputVolume = InputVolume(*input);
    // Devices return in later cases, "Speaker" in the third and fourth, so earlier activations are
    // dropped before they are counted again.
    input->mActivePorts.clear();
    output->mActivePorts.clear();
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = Route(builder, *input, *output);
    ox::RoutingHandler_PlaybackAndRecord_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0) << c.mInput;

    const ox::AggregateDevice* const aggregate = context.mAggregateDevice.get();
    // The aggregate comes back through its base type, so its kind is found by trying the casts in
    // turn; "other" makes an unexpected class show up in the failure message.
    const std::string kind = dynamic_cast<const ox::AggregateDevice_Duplex*>(aggregate) != nullptr ? "duplex"
                             : dynamic_cast<const ox::AggregateDevice_SingleDevice*>(aggregate) != nullptr ? "single"
                             : dynamic_cast<const ox::AggregateDevice_Simple2*>(aggregate) != nullptr ? "simple2"
                                                                                                         : "other";
    EXPECT_EQ(kind, c.mKind) << c.mInput;
    EXPECT_EQ(ClockOf(*aggregate), c.mClock) << c.mInput;
    // With one device both ports share an activation. With two, each device gets its own, so both
    // lists must have one entry.
    if (input == output) {
      ASSERT_EQ(input->mActivePorts.size(), 1u) << c.mInput;
      EXPECT_EQ(Types(input->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("pmbi"), FourCC("pspk")}));
    } else {
      ASSERT_EQ(input->mActivePorts.size(), 1u) << c.mInput;
      ASSERT_EQ(output->mActivePorts.size(), 1u) << c.mInput;
      EXPECT_EQ(output->mActivePorts[0].mUsage, FourCC("raud"));
    }
    EXPECT_EQ(input->mActivePorts[0].mUsage, FourCC("raud"));
    // The device that captures is the control device, even where another one plays.
    EXPECT_EQ(context.mControlDevice, input.get());
    // Only the presence of a range is checked: a control used by two cases keeps the ranges of the
    // first, so the count would depend on the order of cases.
    EXPECT_FALSE(outputVolume->mRanges.empty()) << c.mInput;
    const auto published =
        std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mInputVolumeControls->GetMembers()[0]);
    ASSERT_NE(published, nullptr);
    // The published controls must wrap the very objects handed to the devices, not copies or other
    // controls of the same type.
    EXPECT_EQ(published->CopyControl(), inputVolume);
    EXPECT_EQ(std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mOutputVolumeControls->GetMembers()[0])
                  ->CopyControl(),
              outputVolume);
    EXPECT_NE(std::dynamic_pointer_cast<ox::WeakObjectProxy>(context.mOutputMuteControls->GetMembers()[0]), nullptr);
  }
}

// Compare the playback handler, which unmutes the receiver and the hearing aid together. Here the
// hearing aid port is declared to the device and the aggregate but goes no further.
TEST_F(PlaybackAndRecordTest, OnTwoDevicesTheHearingAidPortIsListedAndLeftMuted) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  // Only the receiver gets controls; the hearing aid port has none to offer.
  codec->GiveControls(FourCC("prec"));
  microphone->GiveInputControl(FourCC("pmbi"));
  mBuilder.UsePort("pmbi", MicrophonePort(microphone.get()));
  mBuilder.UsePort("prec", std::make_shared<oxtest::TestPort>(FourCC("prec"), 0, codec.get()));
  mBuilder.UsePort("phac", std::make_shared<oxtest::TestPort>(FourCC("phac"), 0, codec.get()));
  mBuilder.Connect("pmbi", "pap ").Connect("pap ", "prec").Connect("pap ", "phac").Category("cpar").Mode("vrcg");
  const ox::RouteProcessingInfo route = mBuilder.Build();
  ox::RoutingHandler_PlaybackAndRecord_Unk handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  ASSERT_EQ(handler.ProcessRoute(route, actions, context, handler.GetPortRoles(route)), 0);
  ASSERT_EQ(codec->mActivePorts.size(), 1u);
  // The activation names both output ports, although just one of them is unmuted below.
  EXPECT_EQ(Types(codec->mActivePorts[0].mPorts), (std::vector<uint32_t>{FourCC("prec"), FourCC("phac")}));
  EXPECT_EQ(context.mAggregateDevice->CopyRoutePortTypes(),
            (std::set<uint32_t>{FourCC("pmbi"), FourCC("prec"), FourCC("phac")}));
  // Element 1, the receiver, is unmuted, while element 2, the hearing aid, keeps its initial 1.
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 1)), 0u);
  EXPECT_EQ(HostUInt32(*codec, Addr("mute", "outp", 2)), 1u);
  EXPECT_EQ(context.mOutputVolumeControls->GetMembers().size(), 1u);
  // A speech mode publishes no input volume.
  EXPECT_NE(std::dynamic_pointer_cast<ox::NullControl>(context.mInputVolumeControls->GetMembers()[0]), nullptr);
}

// Three runs over one route show the order of the checks: first both roles, then the device of the
// input port, and only then any action.
TEST_F(PlaybackAndRecordTest, ARouteFailsOnItsFirstMissingPieceBeforeAnyAction) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  codec->GiveControls(FourCC("pspk"));
  // A port without a device; the run with the full role map has to stop at it.
  mBuilder.UsePort("pmbi", MicrophonePort(nullptr));
  mBuilder.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, codec.get()));
  mBuilder.Connect("pmbi", "pap ").Connect("pap ", "pspk").Category("cpar");
  const ox::RouteProcessingInfo route = mBuilder.Build();
  // The complete map is taken once, and each copy loses one role, so the two copies differ from it
  // in nothing else.
  const ox::PortRoleMap all = ox::RoutingHandler_PlaybackAndRecord_Unk().GetPortRoles(route);
  ox::PortRoleMap noOutput = all;
  noOutput.erase(ox::kPortRole_Output);
  ox::PortRoleMap noInput = all;
  noInput.erase(ox::kPortRole_Input);
  for (const auto& entry : {std::pair<const ox::PortRoleMap*, std::string>{&noOutput, "Precondition failure."},
                             {&noInput, "Precondition failure."},
                             {&all, "what"}}) {
    // Named copies: a lambda may not capture a structured binding before C++20.
    const ox::PortRoleMap* roles = entry.first;
    const std::string& error = entry.second;
    ox::RoutingHandler_PlaybackAndRecord_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    // A missing role is reported as a failed precondition. With both roles present the handler
    // gets as far as the missing device and fails differently.
    EXPECT_EQ(FailureOf([&] { handler.ProcessRoute(route, actions, context, *roles); }), error);
    // No action was recorded in any of the runs, so there is nothing to undo after such a failure.
    EXPECT_TRUE(actions.IsEmpty());
  }
  // Counted over all three runs: the two with a missing role stop before they look for a device.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "could not get device for port"), 1u);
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
  // The control is given once, before the loop, so both modes must publish or withhold the same
  // object.
  const auto volume = InputVolume(*microphone);
  for (const Case& c : {Case{"vrcg", false}, Case{"imdf", true}}) {
    // Both cases use the same microphone, so what the previous one recorded would otherwise count
    // again.
    microphone->mActivePorts.clear();
    microphone->mWrites.clear();
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = RecordRoute(builder, microphone.get(), c.mMode);
    ox::RoutingHandler_Record_Unk handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    // This handler needs no roles; the empty map is accepted.
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0) << c.mMode;
    ASSERT_EQ(microphone->mActivePorts.size(), 1u);
    EXPECT_EQ(Types(microphone->mActivePorts[0].mPorts), std::vector<uint32_t>{FourCC("pmbi")});
    EXPECT_EQ(microphone->mActivePorts[0].mUsage, FourCC("raud")) << c.mMode;
    // Recording leaves the microphone's own properties alone; in either mode the handler writes
    // none of them.
    EXPECT_TRUE(microphone->mWrites.empty()) << c.mMode;
    EXPECT_NE(dynamic_cast<ox::AggregateDevice_SingleDevice*>(context.mAggregateDevice.get()), nullptr);
    const auto published =
        std::dynamic_pointer_cast<ox::HardwareVolumeControl>(context.mInputVolumeControls->GetMembers()[0]);
    // The pointer is null when the set's first member is not a hardware volume. That must be so
    // for 'vrcg', a speech mode, and must not be so for 'imdf'.
    EXPECT_EQ(published != nullptr, c.mPublished) << c.mMode;
    if (published != nullptr) {
      EXPECT_EQ(published->CopyControl(), volume);
    }
    EXPECT_NE(std::dynamic_pointer_cast<ox::NullControl>(context.mOutputVolumeControls->GetMembers()[0]), nullptr);
  }
}

// The host here has neither of the helper devices. The general handler falls back on the
// microphone, while the codec handler, which needs the voice device for several sub-ports, fails.
TEST_F(PlaybackAndRecordTest, WithoutTheCoprocessorOrTheVoiceDeviceTheMicrophoneItselfCaptures) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  InputVolume(*microphone);
  InputVolume(*codec);
  // Three sub-ports are more than the codec's single input stream captures, which sends the second
  // case in search of the voice device.
  codec->mDefaultSubPorts = {FourCC("sb01"), FourCC("sb02"), FourCC("sb03")};
  struct Case {
    HandlerDevice* mDevice;
    bool mGeneric;
    std::string mError;
  };
  for (const Case& c : {Case{microphone.get(), true, "none"}, Case{codec.get(), false, "what"}}) {
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = RecordRoute(builder, c.mDevice, c.mGeneric ? "vrcg" : "imdf");
    ox::RoutingHandler_Record_GenericConfig1 generic;
    ox::RoutingHandler_Record_Q24 codecHandler;
    // Both handlers are made each time and one is chosen by reference. The cast gives the two
    // branches of the conditional a common type, the base class.
    ox::RoutingHandler& handler = c.mGeneric ? static_cast<ox::RoutingHandler&>(generic) : codecHandler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    EXPECT_EQ(FailureOf([&] { handler.ProcessRoute(route, actions, context, {}); }), c.mError);
    // The remaining checks read the context and the activation, which only a successful route
    // provides.
    if (c.mError != "none") continue;
    EXPECT_EQ(context.mControlDevice, c.mDevice);
    ASSERT_EQ(c.mDevice->mActivePorts.size(), 1u);
    // Speech through this handler is declared with the usage 'rvoc', unlike the 'raud' of the
    // fallback recorder.
    EXPECT_EQ(c.mDevice->mActivePorts[0].mUsage, FourCC("rvoc"));
  }
  EXPECT_EQ(oxtest::CountText(mSink, "could not get voice device"), 1u);
}

TEST_F(PlaybackAndRecordTest, WithoutACoprocessorASpeechRouteOnTheMicrophoneStillTellsTheAggregateItListens) {
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  InputVolume(*microphone);
  struct Case {
    const char* mMode;
    uint32_t mSwitch;
  };
  // The route, the device and the handler are equal in both cases; the mode alone moves the switch
  // from 0 to 1.
  for (const Case& c : {Case{"imdf", 0}, Case{"vhst", 1}}) {
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = RecordRoute(builder, microphone.get(), c.mMode);
    ox::RoutingHandler_Record_GenericConfig1 handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0) << c.mMode;
    // The microphone stays the control device in both modes, since there is no coprocessor to take
    // its place.
    EXPECT_EQ(context.mControlDevice, microphone.get());
    EXPECT_EQ(TriggerSwitch(*context.mAggregateDevice), c.mSwitch) << c.mMode;
  }
}

// A microphone whose codec has a wind filter ('6wnf', 1 while it is off).
class WindFilterTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    // The extra property is appended as text to the device's JSON, hence the leading comma. Its
    // value starts at 1, the filter being off.
    mDeviceJson = {HandlerDeviceJson("Microphone", 0, 1, ", " + Property("6wnf", "input", 0, 1))};
    HandlerHostTest::SetUp();
  }
};

// Run by its own ctest case on a product whose device settings allow the codec's wind filter.
TEST_F(WindFilterTest, TheDatabasesWindFilterReachesABuiltInMicrophoneRoute) {
  // Where the settings forbid the filter nothing would be written, so the case is skipped rather
  // than failed.
  if (!ox::DeviceSettingsFactory::GetBuiltInMicrophones().codecWindFilterAllowed) {
    GTEST_SKIP() << "the product does not allow the codec wind filter";
  }
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  microphone->GiveInputControl(FourCC("pmbi"));
  struct Case {
    const char* mMode;
    uint32_t mWritten;  // 0: filter on
  };
  // Measurement is among the database's wind-filter modes; the default mode is not.
  for (const Case& c : {Case{"msmt", 0}, Case{"imdf", 1}}) {
    // The search below takes the first matching write, which must come from this case and not from
    // the one before.
    microphone->mWrites.clear();
    RouteBuilder builder;
    ox::RouteProcessingInfo route = RecordRoute(builder, microphone.get(), c.mMode);
    // The modes that use the filter are listed in the routing database, so its volume settings are
    // attached to the route by hand.
    route.mProcessingInfo.mModeVolumeSettings = &ox::RoutingSettingsFactory::GetRoutingDatabase().mVolumeSettings;
    ox::RoutingHandler_Record_GenericConfig1 handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0) << c.mMode;
    const auto write = std::find_if(microphone->mWrites.begin(), microphone->mWrites.end(),
                                    [](const HandlerDevice::Written& w) { return w.mSelector == FourCC("6wnf"); });
    // A write is required in both cases. For 'imdf' the value 1 equals the initial one, so reading
    // the property alone could not show that the handler had set it.
    ASSERT_NE(write, microphone->mWrites.end()) << c.mMode;
    // The property is inverted: 'msmt' turns the filter on by writing 0, and the default mode
    // writes 1.
    EXPECT_EQ(write->mValue, c.mWritten) << c.mMode;
  }
}

// The coprocessor "Quillon Audio-1", a "Voice" device and a "Codec" that offers sub-port
// selection without ever confirming it and an enabled-channel mask that is not yet a number.
class CoprocessorRecordTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    // Replacing the first character swaps the opening brace of the 'PDPs' property for a brace and
    // two more fields. With "confirms" false the host accepts a selection but does not confirm it.
    // 'LPEm' starts as a plain 0, not as a number object.
    std::string codec = HandlerDeviceJson("Codec", 1, 1,
                                          ", " + Property("PDPs", "input", 0, 0).replace(0, 1, "{\"confirms\": false, \"variableSize\": true, ") +
                                              ", " + Property("LPEm", "global", 0, 0));
    // A replacement of length 0 is an insertion: the list of rates goes in front of the nominal
    // rate, so the codec can be moved between 16000 and 48000.
    codec.replace(codec.find("\"nominalSampleRate\""), 0, "\"availableSampleRates\": [16000, 48000], ");
    std::string quillon;
    // These are the switches the handlers write on the coprocessor. All start at 0, so a later
    // value other than 0 comes from a handler.
    for (const char* selector : {"aoem", "aoam", "dpel", "debd", "desd", "xzll"}) {
      quillon += ", " + Property(selector, "global", 0, 0);
    }
    // 'brgc' sits in the input scope and starts at 1. 'aosr' holds a floating-point value, so its
    // JSON is written out here.
    quillon += ", " + Property("brgc", "input", 0, 1) +
               ", {\"selector\": \"aosr\", \"value\": {\"f64\": 0}, \"settable\": true}";
    mDeviceJson = {codec, HandlerDeviceJson("Quillon Audio-1", 0, 1, quillon), HandlerDeviceJson("Voice", 0, 2),
                   HandlerDeviceJson("Microphone", 0, 1)};
    HandlerHostTest::SetUp();
    // Every device gets a gain for the built-in microphone, since the handlers may end up using
    // any of them as the control device.
    for (const char* uid : {"Codec", "Quillon Audio-1", "Voice", "Microphone"}) Device(uid)->GiveInputControl(kMic);
  }
  // The port type is taken as an array of five characters, four letters and the terminator, so
  // that FourCC accepts the parameter as it does a literal.
  ox::RouteProcessingInfo Route(RouteBuilder& ioBuilder, HandlerDevice& inDevice, const char* inMode,
                                const char (&inPortType)[5] = "pmbi") {
    ioBuilder.UsePort(inPortType, std::make_shared<oxtest::TestPort>(FourCC(inPortType), 0, &inDevice, FourCC("pcbi"),
                                                                     "mic", ox::kPortFlag_Input));
    ioBuilder.Connect(inPortType, "pap ").Category("crec").Mode(inMode);
    return ioBuilder.Build();
  }
  void MaskIsANumber() {
    // Replaces the codec's mask with a number object holding 5. A test that needs the codec route
    // to succeed calls this first; one that leaves it out gets the failure for a missing mask.
    const TL::QB::NumberRef mask = TL::QB::MakeUInt32Number(5);
    ASSERT_EQ(mHost->ChangeObjectProperty(Device("Codec")->GetObjectID(), Addr("LPEm"),
                                          corvail::PropertyValue::Object(mask.get())),
              0);
    mHost->WaitForIdle();
  }
  // Lists the writes by selector in the order they were made, so comparing the result with a list
  // checks order and completeness at once.
  static std::vector<std::string> Selectors(const HandlerDevice& inDevice) {
    std::vector<std::string> selectors;
    for (const HandlerDevice::Written& written : inDevice.mWrites) selectors.push_back(ox::FourCCToString(written.mSelector));
    return selectors;
  }

  static constexpr uint32_t kMic = FourCC("pmbi");
};

TEST_F(CoprocessorRecordTest, SpeechOnTheBuiltInMicrophoneGoesThroughTheCoprocessor) {
  const std::shared_ptr<HandlerDevice> quillon = Device("Quillon Audio-1");
  const std::shared_ptr<HandlerDevice> microphone = Device("Microphone");
  // The route names the plain microphone; nothing in it mentions the coprocessor, which the
  // handler has to find by itself.
  const ox::RouteProcessingInfo route = Route(mBuilder, *microphone, "vrcg");
  ox::RoutingHandler_Record_GenericConfig1 handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0);
  // Listening and barge-in come first, before the device's own settings.
  EXPECT_EQ(Selectors(*quillon), (std::vector<std::string>{"aoem", "aoam", "dpel", "brgc"}));
  // The coprocessor takes the microphone's place entirely: it is the control device and the one
  // activated, while the microphone named by the route stays inactive.
  EXPECT_EQ(context.mControlDevice, quillon.get());
  ASSERT_EQ(quillon->mActivePorts.size(), 1u);
  EXPECT_TRUE(microphone->mActivePorts.empty());
  // The aggregate hears last that its route listens.
  EXPECT_EQ(TriggerSwitch(*context.mAggregateDevice), 1u);
  // The listening switch was written through the action list, so it returns to its initial 0.
  actions.Undo();
  EXPECT_EQ(HostUInt32(*quillon, Addr("dpel")), 0u);
}

TEST_F(CoprocessorRecordTest, TheCodecRoadTellsTheCoprocessorItsChannelAndRate) {
  // Must come before the first route, because both handlers read the mask and fail without it.
  MaskIsANumber();
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  const std::shared_ptr<HandlerDevice> quillon = Device("Quillon Audio-1");
  struct Case {
    bool mFixedRate;
    std::vector<std::string> mQuillonWrites;
    double mCodecRate;
  };
  // The plain handler leaves the codec at 48000 and tells the coprocessor through 'aosr'. The
  // fixed-rate one sets the codec to 16000 and omits that write; otherwise the two lists agree, in
  // the same order.
  for (const Case& c : {Case{false, {"aoem", "desd", "aoam", "aosr", "brgc", "xzll"}, 48000.0},
                        Case{true, {"aoem", "desd", "aoam", "brgc", "xzll"}, 16000.0}}) {
    // Both devices serve both cases, so their recorded writes are cleared to compare one route at
    // a time.
    quillon->mWrites.clear();
    codec->mWrites.clear();
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = Route(builder, *codec, "vrcg");
    ox::RoutingHandler_Record_Q24 plain;
    ox::RoutingHandler_Record_Q24_FixedCodecRate fixed;
    ox::RoutingHandler& handler = c.mFixedRate ? static_cast<ox::RoutingHandler&>(fixed) : plain;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0) << c.mFixedRate;
    EXPECT_EQ(Selectors(*quillon), c.mQuillonWrites) << c.mFixedRate;
    EXPECT_EQ(HostUInt32(*quillon, Addr("aoam")), 1u);
    // The mask reaches the coprocessor unchanged: 5 was set on the codec and 5 is read here.
    EXPECT_EQ(HostUInt32(*quillon, Addr("aoem")), 5u);
    // Aggregate and coprocessor must agree on whether the route listens, so they are compared with
    // each other instead of with a constant.
    EXPECT_EQ(TriggerSwitch(*context.mAggregateDevice), HostUInt32(*quillon, Addr("xzll")));
    EXPECT_EQ(codec->GetNominalSampleRate(), c.mCodecRate) << c.mFixedRate;
    // No client sub-ports: nothing to select on the codec.
    const std::vector<std::string> codecWrites = Selectors(*codec);
    EXPECT_EQ(std::count(codecWrites.begin(), codecWrites.end(), "PDPs"), 0);
    // Unlike on the built-in microphone's route, the codec stays the control device here, although
    // the coprocessor is activated as well.
    EXPECT_EQ(context.mControlDevice, codec.get());
    EXPECT_EQ(quillon->mActivePorts.size(), 1u);
    // Drops this case's activation, so that the next one again expects exactly one.
    quillon->mActivePorts.clear();
  }
}

// MaskIsANumber is deliberately not called. With no sub-ports the selection is skipped and the
// handler reaches the mask, which is missing. With two it must select them first, and the codec
// never confirms.
TEST_F(CoprocessorRecordTest, TheCodecRoadFailsOnAnUnconfirmedSelectionOrAMissingMask) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  struct Case {
    std::vector<uint32_t> mSubPorts;
    std::string mError;
    const char* mLine;
  };
  for (const Case& c : {Case{{}, "what", "failed to retrieve enabled channel mask."},
                        Case{{FourCC("sb01"), FourCC("sb02")}, "what", nullptr}}) {
    codec->mDefaultSubPorts = c.mSubPorts;
    RouteBuilder builder;
    const ox::RouteProcessingInfo route = Route(builder, *codec, "vhst");
    ox::RoutingHandler_Record_Q24 handler;
    ox::RoutingHandlerActionList actions;
    ox::DeviceContext context;
    EXPECT_EQ(FailureOf([&] { handler.ProcessRoute(route, actions, context, {}); }), c.mError);
    // A null line means the case is judged by its exception alone; its log entry is counted after
    // the loop.
    if (c.mLine != nullptr) {
      EXPECT_EQ(oxtest::CountText(mSink, c.mLine), 1u);
    }
    EXPECT_EQ(context.mAggregateDevice, nullptr);
  }
  // One entry for both cases: only the one with sub-ports attempts a selection, so only it can
  // find that the codec did not take it.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "EXCEPTION (status) [error status is an error]: \"The codec did not take"),
            1u);
}

TEST_F(CoprocessorRecordTest, MoreSubPortsThanTheCodecCapturesGoThroughTheVoiceDevice) {
  const std::shared_ptr<HandlerDevice> codec = Device("Codec");
  const std::shared_ptr<HandlerDevice> voice = Device("Voice");
  // Three sub-ports exceed what the codec captures, so the handler turns to the voice device,
  // which has them as its defaults.
  voice->mDefaultSubPorts = {FourCC("sb01"), FourCC("sb02"), FourCC("sb03")};
  // The fixture gave the codec a gain for the built-in microphone only, and this route uses the
  // wired one.
  codec->GiveInputControl(FourCC("pmwi"));
  // A wired microphone keeps no active sub-port of its own for several.
  const ox::RouteProcessingInfo route = Route(mBuilder, *codec, "imdf", "pmwi");
  ox::RoutingHandler_Record_Q24 handler;
  ox::RoutingHandlerActionList actions;
  ox::DeviceContext context;
  ASSERT_EQ(handler.ProcessRoute(route, actions, context, {}), 0);
  ASSERT_EQ(voice->mActivePorts.size(), 1u);
  // All three sub-ports are activated together as one group, in their default order.
  EXPECT_EQ(voice->mActiveSubPorts, (std::vector<std::vector<uint32_t>>{voice->mDefaultSubPorts}));
  // Capture and control part ways here: the codec is not activated at all, yet it remains the
  // control device because the route's port and its gain belong to it.
  EXPECT_TRUE(codec->mActivePorts.empty());
  EXPECT_EQ(context.mControlDevice, codec.get());
}

// --- the codec's microphone power ---------------------------------------------------------------

// The real codec beside a plain microphone device.
class RecordingDelegatesTest : public HandlerHostTest {
 protected:
  void SetUp() override {
    mDeviceJson = {HandlerDeviceJson("Codec", 1, 1), HandlerDeviceJson("Microphone", 0, 1)};
    // The hook is set before the base set-up, which creates the devices. Returning null for any
    // other name leaves that device to the fixture's usual kind, so "Microphone" can still be
    // fetched through Device.
    mOtherKinds = [](CorvailObjectID inID, const std::string& inUID) -> std::shared_ptr<ox::PhysicalDevice> {
      if (inUID != "Codec") return nullptr;
      return std::make_shared<ox::Device_Codec_Kelvane>(
          inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8));
    };
    HandlerHostTest::SetUp();
  }
};

TEST_F(RecordingDelegatesTest, ARouteGetsTheCodecsMicrophonePowerOnlyWhenItRecordsFromTheCodec) {
  // The codec is not a HandlerDevice here, so it is looked up by name in the device manager. The
  // cast confirms that the hook's class was really created.
  ox::PhysicalDevice* const codec =
      ox::DeviceManager::GetInstance().FindDeviceByUID(TL::QB::MakeString("Codec").get());
  ASSERT_NE(dynamic_cast<ox::Device_Codec_Kelvane*>(codec), nullptr);
  ox::PhysicalDevice* const microphone = Device("Microphone").get();
  struct Case {
    const char* mPortType;
    ox::PhysicalDevice* mDevice;
    const char* mDeviceType;
    size_t mDelegates;
  };
  // Port, device and route type all count. The built-in microphone on the codec gets the delegate
  // for 'vdef' but not for 'vspd', where the wired one does. The same port on another device gets
  // none, and neither does a speaker port on the codec.
  const Case cases[] = {
      {"pmbi", codec, "vdef", 1}, {"pmbi", codec, "vspd", 0},     {"pmwi", codec, "vspd", 1},
      {"ptti", codec, "vdef", 1}, {"pmbi", microphone, "vdef", 0}, {"pspk", codec, "vdef", 0},
  };
  for (const Case& c : cases) {
    // The route's device type is fixed when the builder is made, so each case needs a builder of
    // its own.
    RouteBuilder builder(Code(c.mDeviceType));
    // Every port is marked as an input, even 'pspk', so in that case only the port type can rule
    // the delegate out.
    builder.UsePort(c.mPortType, std::make_shared<oxtest::TestPort>(Code(c.mPortType), 0, c.mDevice, FourCC("pcbi"),
                                                                    "mic", ox::kPortFlag_Input));
    builder.Connect(c.mPortType, "pap ").Category("crec");
    const ox::AggregateDevice::IODelegateList delegates =
        ox::MakeRecordingIODelegates(FourCC("trec"), builder.Build(), {});
    // The list may hold other delegates too, so only those of the power class are counted, not its
    // size.
    size_t power = 0;
    for (const auto& delegate : delegates) {
      if (std::dynamic_pointer_cast<ox::CodecMicrophonePowerIODelegate>(delegate) != nullptr) ++power;
    }
    EXPECT_EQ(power, c.mDelegates) << c.mPortType << " " << c.mDeviceType;
  }
}

}  // namespace
}  // namespace routingtest
