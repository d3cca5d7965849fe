// The Bluetooth ports over headsets of the in-process host: the in-ear rule, the mirrored
// properties and their listeners, the endpoint answers, the hands-free, A2DP and LE kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BluetoothTestSupport.h"
#include "ports/PortManager.h"
#include "utilities/StringUtilities.h"
#include "ports/Port_BluetoothA2DP_Kelvane.h"
#include "ports/Port_BluetoothHFP_Kelvane.h"
#include "ports/Port_BluetoothLE_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace porttest;
using ox::InEarStatus;

// The endpoint type is read from the device when the descriptor is built. The two flag words
// differ in their lowest bit alone, 0x4D7 for an input and 0x4D6 for an output.
ox::PortTypeDescriptor Description(const char* inType, ox::Device_Bluetooth_Kelvane& inDevice, bool inInput = false) {
  return ox::PortTypeDescriptor{CodeOf(inType), FourCC("pc!w"), ox::Option<uint32_t>(inDevice.GetEndpointType()),
                                {FourCC("vdwc")}, static_cast<uint16_t>(inInput ? 0x4D7 : 0x4D6)};
}

// A port of the kind on the device, registered (so connected).
template <class Kind>
std::shared_ptr<Kind> AddPort(ox::Device_Bluetooth_Kelvane& inDevice, const char* inType, bool inRoutable,
                              const std::string& inUID = "Buds-tsco") {
  // The direction is derived from the type code, so callers do not pass it. A further input type
  // has to be added to this list, or its port is described with the output flags.
  const bool input = ox::IsOneOf(CodeOf(inType), {FourCC("pmbt"), FourCC("plei")});
  std::shared_ptr<ox::Port> port = std::make_shared<Kind>(Description(inType, inDevice, input), inDevice,
                                                          std::vector<uint32_t>{}, ox::PortLocalizedName(CodeOf(inType)),
                                                          Text(inUID), "Buds", inRoutable);
  // The cast is unchecked: it relies on RegisterPort handing back an object of the Kind that was
  // constructed above.
  return std::static_pointer_cast<Kind>(ox::Device_HAL_Common::RegisterPort(&inDevice, port));
}

// A refused read leaves through an exception, which StatusOf turns into a code for the callers
// that expect one. A returned 0 is therefore an answer and not a sign of failure, unless the
// getter wrote nothing.
uint32_t ReadU32(const ox::Object& inObject, const char* inSelector, uint32_t inSize = 4) {
  uint32_t value = 0;
  uint32_t size = inSize;
  inObject.GetPropertyData({CodeOf(inSelector), FourCC("glob"), 0}, 0, nullptr, size, &value);
  return value;
}


// --- the in-ear rule ------------------------------------------------------------------------

struct InEarStep {
  InEarStatus mStatus;
  // The sign after 'btie' agrees with the port's routability at the moment of the announcement.
  // When detection goes off, 'btie-' is heard although the port ends up routable, because the four
  // announcements go out before that change.
  std::vector<std::string> mHeard;
  bool mRoutableAfter;
};

TEST_F(BluetoothTest, TheInEarStatusMakesThePortRoutableWhileABudIsInAnEar) {
  auto device = MakeHeadset({});
  // The port starts as not routable, so the first step has to turn it on; starting from true would
  // hide a missing change.
  auto port = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", false);
  Announcements heard(*port);
  const std::vector<std::string> four{"btip", "btis", "btps", "btie+"};
  // The rows run in order on one port, and each is compared with the status the row before left.
  // {2, 2, 1, true} appears twice: after {1, 2, ...} the first field changed and 'btip' is heard,
  // after {2, 1, ...} the second changed and 'btis' is heard. Moving a row changes the expected
  // lists of its neighbours.
  const InEarStep steps[] = {
      // From the unknown status: each field, the routability, 'btie', then all four for the detection.
      {{1, 2, 1, true}, {"btip", "btis", "btps", "btie+", "btip", "btis", "btps", "btie+"}, true},
      {{1, 2, 1, true}, {}, true},
      {{2, 2, 1, true}, {"btip", "btie-"}, false},
      {{2, 1, 1, true}, {"btis", "btie+"}, true},
      {{2, 2, 1, true}, {"btis", "btie-"}, false},
      // Detection off: the four at once, then routable again.
      {{2, 2, 1, false}, {"btip", "btis", "btps", "btie-"}, true},
      {{1, 1, 1, false}, {}, true},
  };
  for (const InEarStep& step : steps) {
    SCOPED_TRACE(step.mStatus.GetDescription());
    port->UpdateHeadsetStatus(step.mStatus);
    // Take also empties the record, which is why the repeated status of the second row can expect
    // an empty list.
    EXPECT_EQ(heard.Take(), step.mHeard);
    EXPECT_EQ(port->IsRoutable(), step.mRoutableAfter);
  }
}

TEST_F(BluetoothTest, ANegativeOwnershipLeavesRoutabilityAloneAndATapPortKeepsIts) {
  // A 'boac' of 0 is what makes the ownership negative: routing is not permitted, and the in-ear
  // rule then leaves the flag given at construction as it is.
  auto disowned = MakeHeadset({U32("boac", 0)}, HandsFreeStreams(), "Lent");
  auto port = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*disowned, "phpb", true, "Lent-tsco");
  EXPECT_FALSE(port->IsRoutingPermitted());
  Announcements heard(*port);
  port->UpdateHeadsetStatus({1, 2, 1, true});
  // On an ordinary port this step, both buds out with detection on, would switch routability off,
  // as the third row of the steps above shows.
  port->UpdateHeadsetStatus({2, 2, 1, true});
  // Eight announcements belong to the first update and two to the second. The statuses are still
  // announced in full; the last 'btie' keeps its plus because the port stayed routable.
  EXPECT_EQ(heard.Take(), (std::vector<std::string>{"btip", "btis", "btps", "btie+", "btip", "btis", "btps", "btie+",
                                                      "btip", "btie+"}));
  // The message is logged once per update, hence two for the two calls.
  EXPECT_EQ(CountText(mSink,
                      "Bluetooth audio device with UID \"Lent-tsco\": routability unchanged due to negative ownership "
                      "status"),
            2u);

  auto device = MakeHeadset({});
  std::shared_ptr<ox::Port> tap = std::make_shared<ox::Port_BluetoothTapStream_Kelvane>(
      *device, FourCC("phft"), ox::PortLocalizedName(FourCC("phft")), Text("Buds-tsco-reference"), "Buds", true,
      FourCC("ephp"));
  ox::Port& registered = *ox::Device_HAL_Common::RegisterPort(device.get(), tap);
  Announcements tapHeard(registered);
  registered.UpdateHeadsetStatus({1, 2, 1, true});
  registered.UpdateHeadsetStatus({2, 2, 1, true});
  EXPECT_TRUE(registered.IsRoutable());
  // The last announcement is enough here: a plus after both buds came out means the port was still
  // routable when it was sent.
  EXPECT_EQ(tapHeard.Take().back(), "btie+");
  EXPECT_EQ(registered.GetFlags(), 0x4C3);
  // Every Bluetooth port answers its device's current endpoint.
  EXPECT_EQ(registered.GetTypeAttribute().Value(), device->GetEndpointType());
  // The constructor itself rejects a type it does not accept, so a wrong tap port never comes into
  // being and nothing needs to be unregistered.
  EXPECT_EQ(ErrorOf([&] {
              ox::Port_BluetoothTapStream_Kelvane wrong(*device, FourCC("pmbt"), ox::PortLocalizedName(), Text("x"), "",
                                                        true, FourCC("epun"));
            }),
            "unexpected tap stream port type pmbt");
}

// --- properties and listeners ---------------------------------------------------------------

TEST_F(BluetoothTest, PortPropertiesAreItsOwnOrTheDevicesAndTheirChecksComeFirst) {
  // The pair 1, 1 is in the device's own coding. Read through the port's 'btip' it becomes 2, the
  // port's value for out of the ear, so the two codings must not be mixed.
  std::vector<std::string> properties = InEarProperties(1, 1);
  for (const char* selector : {"lsms", "shsp", "spap", "dljl"}) properties.push_back(U32(selector, 0, true));
  properties.push_back(U32("wssu", 7));
  auto device = MakeHeadset(properties);
  auto port = AddPort<ox::Port_BluetoothHFPInput_Kelvane>(*device, "pmbt", true);
  EXPECT_TRUE(port->HasProperty(GlobalAddress("pied")));
  EXPECT_EQ(ReadU32(*port, "pied"), 1u);
  // The device holds 7, yet the hands-free port answers 0; an A2DP port over such a device passes
  // the 7 on.
  EXPECT_EQ(ReadU32(*port, "wssu"), 0u);
  // Out of both ears: 'btie' is there and reads 0; 'btip' is the device's converted state.
  EXPECT_EQ(ReadU32(*port, "btie"), 0u);
  EXPECT_EQ(ReadU32(*port, "btip"), 2u);
  EXPECT_FALSE(port->HasProperty(GlobalAddress("ptyp")));

  const uint32_t one = 1;
  // Size and data are valid, so the refusal is about the property, which can be read but not set.
  EXPECT_EQ(StatusOf([&] { port->SetPropertyData(GlobalAddress("pied"), 0, nullptr, 4, &one); }), FourCC("nope"));
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  // Three bad requests share one status: a qualifier size without a qualifier, a missing output
  // buffer, and below a buffer of 2 bytes for a 4-byte value.
  EXPECT_EQ(StatusOf([&] { port->GetPropertyData(GlobalAddress("pied"), 4, nullptr, size, &value); }), FourCC("!siz"));
  EXPECT_EQ(StatusOf([&] { port->GetPropertyData(GlobalAddress("pied"), 0, nullptr, size, nullptr); }), FourCC("!siz"));
  size = 2;
  EXPECT_EQ(StatusOf([&] { port->GetPropertyData(GlobalAddress("btie"), 0, nullptr, size, &value); }), FourCC("!siz"));
  // The default status takes 'btie' away altogether: it is reported as absent and reading it fails
  // as unknown, instead of giving 0. The reads of 'btie' above therefore have to come before this
  // call.
  port->UpdateHeadsetStatus({});
  EXPECT_FALSE(port->HasProperty(GlobalAddress("btie")));
  EXPECT_EQ(StatusOf([&] { ReadU32(*port, "btie"); }), FourCC("who?"));

  // Writes the device lets a client make reach it.
  for (const char* selector : {"lsms", "shsp", "spap", "dljl"}) {
    SCOPED_TRACE(selector);
    const uint32_t written = 5;
    // The value goes in through the port and is read back from the device. Each property began at
    // 0, so a 5 there can only come from this write.
    port->SetPropertyData(GlobalAddress(selector), 0, nullptr, 4, &written);
    // The host may still be handling the write when the call returns, so the read waits until it
    // is idle.
    mHost->WaitForIdle();
    EXPECT_EQ(ReadU32(*device, selector), 5u);
  }
}

TEST_F(BluetoothTest, EachListenableSelectorHoldsAListenerOnceAndNameChangesAreHeard) {
  auto device = MakeHeadset({});
  auto port = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", true);
  int calls = 0;
  // Without captures the lambda converts to a plain function pointer, so the counter has to travel
  // as the client data.
  const auto proc = [](CorvailObjectID inObject, uint32_t, const CorvailPropertyAddress* inAddresses,
                       void* inData) -> CorvailStatus {
    EXPECT_EQ(inObject, 0u);
    EXPECT_EQ(inAddresses[0].mSelector, FourCC("pnam"));
    ++*static_cast<int*>(inData);
    return 0;
  };
  EXPECT_TRUE(port->RegisterRelayedListener(GlobalAddress("pnam"), proc, &calls));
  // Registering the same address, function and data again is refused with a false and a log
  // message, not an exception. The single call counted below shows that no second entry was kept.
  EXPECT_FALSE(port->RegisterRelayedListener(GlobalAddress("pnam"), proc, &calls));
  // The names are built the same way as those AddPort passed at construction, and the listener is
  // still called.
  port->SetNames(ox::PortLocalizedName(FourCC("phpb")));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(port->UnregisterRelayedListener(GlobalAddress("pnam"), proc, &calls));
  EXPECT_FALSE(port->UnregisterRelayedListener(GlobalAddress("pnam"), proc, &calls));
  EXPECT_EQ(CountText(mSink, "Specified listener for pnam already exists"), 1u);
  EXPECT_EQ(CountText(mSink, "Specified listener for pnam does not exist"), 1u);
  // Notifying a selector that cannot be listened to breaks a precondition and throws; it is not
  // skipped. A newly announced property must be made listenable first.
  EXPECT_EQ(ErrorOf([&] { port->NotifyPropertiesChanged({FourCC("zzzz")}); }), "Precondition failure.");
}

TEST_F(BluetoothTest, TheEndpointTamberAndSelectabilityComeFromTheDevice) {
  // A category without a mapping gives the unknown endpoint and one log line, so callers get a
  // usable value and need no error path.
  EXPECT_EQ(ox::BluetoothUtilities::GetEndpointTypeForCategory(7), FourCC("epun"));
  EXPECT_EQ(CountText(mSink, "Unknown Bluetooth device category: 7."), 1u);
  struct Case {
    std::vector<std::string> mProperties;
    uint32_t mEndpoint;
    bool mTamber;
  };
  // 'dcat' picks the endpoint, while the Tamber answer needs a suitable 'baid' together with an
  // 'oost' of 1. With 'baid' 8209 the answer is true in the fourth row, but false in the fifth,
  // where 'oost' is absent, and in the last, where it is 0.
  const Case cases[] = {
      {{U32("dcat", 1), U32("oost", 1), U32("baid", 8201)}, FourCC("ephp"), false},
      {{U32("dcat", 2), U32("oost", 1), U32("baid", 8202)}, FourCC("epvh"), true},
      {{U32("dcat", 3), U32("oost", 1), U32("baid", 8208)}, FourCC("epsp"), false},
      {{U32("dcat", 4), U32("oost", 1), U32("baid", 8209)}, FourCC("epha"), true},
      {{U32("dcat", 5), U32("baid", 8209)}, FourCC("epot"), false},
      {{U32("dcat", 9), U32("oost", 0), U32("baid", 8209)}, FourCC("epun"), false},
  };
  int index = 0;
  for (const Case& c : cases) {
    // Each row gets a name of its own, which keeps the device and port UIDs apart and tells in a
    // failure message which row it was.
    const std::string name = "Case" + std::to_string(index++);
    SCOPED_TRACE(name);
    auto device = MakeHeadset(c.mProperties, HandsFreeStreams(), name);
    auto port = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", true, name + "-tsco");
    EXPECT_EQ(port->GetTypeAttribute().Value(), c.mEndpoint);
    EXPECT_EQ(port->SupportsTamber(), c.mTamber);
    // Among these endpoints the 'epvh' one is the exception that cannot be selected.
    EXPECT_EQ(port->IsPortSelectable(), c.mEndpoint != FourCC("epvh"));
  }
}

// --- hands-free ports -----------------------------------------------------------------------

TEST_F(BluetoothTest, HandsFreeSubTypesFollowTheEndpointAndInEarDetection) {
  struct Case {
    std::vector<std::string> mProperties;
    uint32_t mInput;
    uint32_t mOutput;
  };
  // These are the properties that make in-ear detection count. The second row has the same 'dcat'
  // without them and falls back to the default sub-type.
  const std::vector<std::string> headphonesWithDetection{U32("dcat", 1), U32("iede", 0), U32("iesp", 1),
                                                         U32("iess", 1), U32("pris", 1)};
  // Where no special sub-type applies, the two directions differ: the input answers 0, meaning
  // none, and the output answers 'wdef'. In the other rows both give the same code.
  const Case cases[] = {
      {headphonesWithDetection, FourCC("ahfp"), FourCC("ahfp")},
      {{U32("dcat", 1)}, 0, FourCC("wdef")},
      {{U32("dcat", 2)}, FourCC("ckfp"), FourCC("ckfp")},
      {{U32("dcat", 3)}, 0, FourCC("wdef")},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "Case" + std::to_string(index++);
    SCOPED_TRACE(name);
    auto device = MakeHeadset(c.mProperties, HandsFreeStreams(), name);
    auto input = AddPort<ox::Port_BluetoothHFPInput_Kelvane>(*device, "pmbt", true, name + "-tsco");
    auto output = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", true, name + "-tsco");
    EXPECT_EQ(input->GetPortSubType(), c.mInput);
    EXPECT_EQ(output->GetPortSubType(), c.mOutput);
  }
}

TEST_F(BluetoothTest, HandsFreeSettingsVoiceProcessingAndPartners) {
  auto device = MakeHeadset({R"({"selector": "psdb", "value": {"plist": {"BT_GainUplink": 6, "BT_AGCUplink": 1}}})",
                             U32("ecnr", 1, false, "inpt")});
  auto input = AddPort<ox::Port_BluetoothHFPInput_Kelvane>(*device, "pmbt", true);
  auto output = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", true);
  ASSERT_TRUE(input->HasTransducerInfo());
  // The device's keys are renamed on the way: "BT_GainUplink" becomes "gain" and "BT_AGCUplink"
  // becomes "agc".
  const ox::VLQBDictionary uplink = input->CopyTransducerInfo();
  EXPECT_EQ(QBDictionaryGetCount(uplink.Get()), 2);
  EXPECT_EQ(TL::QB::NumberToOptionalFloat32(TL::QB::FindValue(uplink.Get(), "gain")).value(), 6.0f);
  EXPECT_EQ(TL::QB::NumberToOptionalInt32(TL::QB::FindValue(uplink.Get(), "agc")).value(), 1);
  // The property list holds a whole number 6, so the stored type is checked as well as the value:
  // the gain has to be kept as a floating-point number.
  EXPECT_TRUE(QBNumberIsFloatType(static_cast<QBNumberRef>(TL::QB::FindValue(uplink.Get(), "gain"))));
  // The settings above are for the uplink, so the output still returns a dictionary, but one
  // without entries.
  EXPECT_EQ(QBDictionaryGetCount(output->CopyTransducerInfo().Get()), 0);
  EXPECT_TRUE(input->IsVoiceProcessingPort());
  // 'ecnr' is set for the input scope alone, and the output port counts as voice processing all
  // the same.
  EXPECT_TRUE(output->IsVoiceProcessingPort());

  auto a2dp = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*device, "phpB", true, "Buds-tacl");
  PortFacts microphone;
  microphone.mType = FourCC("pmbi");
  const auto builtIn = MakeConnectedPort(microphone);
  // Compatibility is not symmetric. The hands-free input refuses the A2DP port here, while the
  // A2DP port accepts that same input in the last check, so the result depends on which port is
  // asked.
  EXPECT_FALSE(input->IsCompatibleWith(a2dp.get()));
  // A null partner is answered with false, so callers need no check of their own.
  EXPECT_FALSE(output->IsCompatibleWith(nullptr));
  EXPECT_TRUE(input->IsCompatibleWith(builtIn.get()));
  EXPECT_FALSE(a2dp->IsCompatibleWith(output.get()));
  EXPECT_TRUE(a2dp->IsCompatibleWith(input.get()));
}

TEST_F(BluetoothTest, ANewTbtaValueIsWrittenAndAnnouncedOnceAndTheVehicleModeFollowsIt) {
  auto device = MakeHeadset({U32("dcat", 2), U32("atbt", 0, true)});
  auto output = AddPort<ox::Port_BluetoothHFPOutput_Kelvane>(*device, "phpb", true);
  // The expected log text comes from the same function that describes real updates, for a map
  // holding this one port under 'fcru'.
  const std::string update = "synchronously updating Ports: " + ox::DescribePortUpdateMap({{FourCC("fcru"), {output}}});
  // Its registration was one such update already.
  const size_t before = CountText(mSink, update);
  EXPECT_FALSE(output->IsEligibleForValue(FourCC("vprm")));
  const uint32_t on = 1;
  // The port's 'tbta' is stored as the device's 'atbt'. It was 0, so the first write is a change
  // and causes one update; the second repeats the value and must add none, which is why the count
  // below rises by 1 and not by 2.
  output->SetPropertyData(GlobalAddress("tbta"), 0, nullptr, 4, &on);
  output->SetPropertyData(GlobalAddress("tbta"), 0, nullptr, 4, &on);
  mHost->WaitForIdle();
  EXPECT_EQ(ReadU32(*device, "atbt"), 1u);
  EXPECT_EQ(CountText(mSink, update), before + 1);
  EXPECT_TRUE(output->IsEligibleForValue(FourCC("vprm")));
}

// --- A2DP ports -----------------------------------------------------------------------------

TEST_F(BluetoothTest, AnA2DPGroupCombinesItsInEarStatesInASplitterRoute) {
  // Two buds that name each other as partners and take splitter routes.
  const std::string partners = R"({"selector": "wsag", "value": {"plist": ["Left-btaudio", "Right-btaudio"]}})";
  auto left = MakeHeadset({partners, U32("wssu", 1), U32("boac", 0)}, HandsFreeStreams(), "Left");
  auto right = MakeHeadset({partners, U32("wssu", 1)}, HandsFreeStreams(), "Right");
  auto own = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*left, "phpB", true, "Left-tacl");
  auto partner = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*right, "phpB", true, "Right-tacl");
  EXPECT_EQ(own->CopyAssociatedPorts(), (ox::PortList{own, partner}));

  // Own out of the ear, the partner in it: the group counts as in the ear only in the splitter.
  partner->UpdateHeadsetStatus({1, 2, 1, true});
  own->UpdateHeadsetStatus({2, 2, 1, true});
  // The argument asks for the group's combined state, but outside a splitter route the port's own
  // state is returned even so.
  EXPECT_EQ(own->GetInEarState(true), InEarStatus::kOutOfEar);
  // Even at ownership 2 the change set the whole group.
  EXPECT_FALSE(own->IsRoutable());
  // This bud is in an ear by its own status and still loses routability, because the other port's
  // change was applied to the whole group.
  EXPECT_FALSE(partner->IsRoutable());

  // The flag is accepted because the device has a 'wssu' of 1; without that property the same call
  // has no effect.
  own->SetInSplitterRoute(true);
  EXPECT_TRUE(own->IsInSplitterRoute());
  EXPECT_EQ(own->GetInEarState(true), InEarStatus::kInEar);
  // Passing false still gives the port's own state inside the splitter, so the two arguments now
  // differ for the same port.
  EXPECT_EQ(own->GetInEarState(false), InEarStatus::kOutOfEar);
  // The change of the flag re-evaluates the group at once.
  EXPECT_TRUE(WaitUntil([&] { return own->IsRoutable() && partner->IsRoutable(); }));

  // One member with an unknown status makes the combined state unknown, even though this port's
  // own state is known.
  partner->UpdateHeadsetStatus({});
  EXPECT_EQ(own->GetInEarState(true), InEarStatus::kUnknown);
}

TEST_F(BluetoothTest, A2DPSubTypeWssuAndIdentifiers) {
  struct Case {
    std::vector<std::string> mProperties;
    uint32_t mSubType;
  };
  // With 'dcat' 1, either in-ear detection or a 'swsp' of 1 is enough for 'aa2d': the first row
  // has detection and a 'swsp' of 0, the second the reverse. The third has neither, and the fourth
  // shows that 'swsp' does not help with 'dcat' 2.
  const Case cases[] = {
      {{U32("dcat", 1), U32("iede", 0), U32("iesp", 1), U32("iess", 1), U32("pris", 1), U32("swsp", 0)}, FourCC("aa2d")},
      {{U32("dcat", 1), U32("swsp", 1)}, FourCC("aa2d")},
      {{U32("dcat", 1), U32("swsp", 0)}, FourCC("wdef")},
      {{U32("dcat", 2), U32("swsp", 1)}, FourCC("wdef")},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "Case" + std::to_string(index++);
    SCOPED_TRACE(name);
    auto device = MakeHeadset(c.mProperties, HandsFreeStreams(), name);
    auto port = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*device, "phpB", true, name + "-tacl");
    EXPECT_EQ(port->GetPortSubType(), c.mSubType);
  }

  auto device = MakeHeadset({U32("wssu", 7), R"({"selector": "dpid", "value": "OOB-1"})"});
  auto port = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*device, "phpB", true, "Buds-tacl");
  EXPECT_EQ(ReadU32(*port, "wssu"), 7u);
  EXPECT_TRUE(port->HasDeviceIdentifiers());
  EXPECT_EQ(port->CopyDeviceIdentifiers(), "OOB-1");
  EXPECT_TRUE(port->IsAlternateOXTActive());
  // Both buds out with detection on ends the alternate state, which was active before any status
  // had arrived.
  port->UpdateHeadsetStatus({2, 2, 1, true});
  EXPECT_FALSE(port->IsAlternateOXTActive());

  auto plain = MakeHeadset({}, HandsFreeStreams(), "Plain");
  auto without = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*plain, "phpB", true, "Plain-tacl");
  EXPECT_FALSE(without->HasDeviceIdentifiers());
  EXPECT_FALSE(without->IsAlternateOXTActive());
  // Without 'wssu' the splitter flag stays off.
  without->SetInSplitterRoute(true);
  EXPECT_FALSE(without->IsInSplitterRoute());
}

// --- LE ports -------------------------------------------------------------------------------

TEST_F(BluetoothTest, LEPortsIgnoreTheInEarStatusAndRefuseHandsFreePartners) {
  auto device = MakeHeadset({U32("ecnr", 1, false, "inpt")});
  auto output = AddPort<ox::Port_BluetoothLEOutput_Kelvane>(*device, "pleo", true, "Buds");
  auto input = AddPort<ox::Port_BluetoothLEInput_Kelvane>(*device, "plei", true, "Buds");
  auto handsFree = AddPort<ox::Port_BluetoothHFPInput_Kelvane>(*device, "pmbt", true);
  auto a2dp = AddPort<ox::Port_BluetoothA2DP_Kelvane>(*device, "phpB", true, "Buds-tacl");
  Announcements heard(*output);
  // The same status makes the other port kinds announce changes and can switch them off; here
  // nothing is heard and the port stays routable.
  output->UpdateHeadsetStatus({2, 2, 1, true});
  EXPECT_TRUE(heard.Take().empty());
  EXPECT_TRUE(output->IsRoutable());
  EXPECT_TRUE(output->RequiresReconnectOnUpdate());
  EXPECT_TRUE(input->RequiresReconnectOnUpdate());
  // The A2DP port is on the same device, so the need to reconnect belongs to the LE port kinds and
  // not to the device.
  EXPECT_FALSE(a2dp->RequiresReconnectOnUpdate());
  // The hands-free port is refused although it shares the device, while the A2DP port of that
  // device is accepted.
  EXPECT_FALSE(output->IsCompatibleWith(handsFree.get()));
  EXPECT_TRUE(output->IsCompatibleWith(a2dp.get()));
  EXPECT_TRUE(input->IsVoiceProcessingPort());
}

}  // namespace
