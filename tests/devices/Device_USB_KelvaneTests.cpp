// USB audio devices: their own selectors, the ports a device and its partner end with, and the
// wired-style ports' jack states. The defaults are read once per process, so a case that forces
// one runs in a fresh process.
#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "DeviceKindTestSupport.h"
#include "devices/Device_USB_Kelvane.h"
#include "fennick/QBNumber.h"
#include "ports/PortFilter.h"
#include "ports/Port_WiredBase_Kelvane.h"

namespace devicestest {
namespace {

using oxtest::CountText;

// One direction of a USB host device.
struct Side {
  // A side with zero channels is left out of the JSON altogether, so its terminal type then has no
  // effect.
  uint32_t mChannels = 0;  // 0: no stream of this direction
  uint32_t mTerminal = 0;
};

// These tests treat terminal 0x0402 as headset-class in both directions and the four-channel
// 0x0201 input as generic. Which of them a device or its partner has decides the ports it ends
// with.
constexpr Side kHeadsetOutput{2, 0x0402};
constexpr Side kHeadsetInput{1, 0x0402};
constexpr Side kGenericInput{4, 0x0201};
constexpr Side kNone{};

// The terminal type is written in decimal, since JSON has no hexadecimal numbers: 0x0402 becomes
// 1026.
std::string StreamJson(const char* inDirection, const Side& inSide) {
  return std::string("{\"direction\": \"") + inDirection + "\", \"channels\": " + std::to_string(inSide.mChannels) +
         ", \"format\": \"f32\", \"terminalType\": " + std::to_string(inSide.mTerminal) + "}";
}

// A USB host device; "link" gives it an 'lcID', play-through channels 1 and 2 come with a headset
// output.
std::string UsbJson(const std::string& inUID, const Side& inOutput, const Side& inInput, int inLink = -1,
                    const std::string& inExtra = "") {
  // With both sides empty the list stays empty but present, which describes a device without
  // streams. The comma is added only when an output came first.
  std::string streams;
  if (inOutput.mChannels != 0) streams += StreamJson("output", inOutput);
  if (inInput.mChannels != 0) streams += (streams.empty() ? "" : ", ") + StreamJson("input", inInput);
  // Both channels start unmuted and settable, so a later 1 can only come from a write. They are
  // added whatever sides the device has.
  std::string properties =
      "{\"selector\": \"ases\", \"scope\": \"ptru\", \"value\": {\"plist\": [1, 2]}},"
      " {\"selector\": \"mute\", \"scope\": \"ptru\", \"element\": 1, \"value\": 0, \"settable\": true},"
      " {\"selector\": \"mute\", \"scope\": \"ptru\", \"element\": 2, \"value\": 0, \"settable\": true}";
  // Zero is a usable link value, so only a negative number leaves the property out of the JSON.
  if (inLink >= 0) properties += ", {\"selector\": \"lcID\", \"value\": {\"plist\": " + std::to_string(inLink) + "}}";
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
         "\", \"transportType\": \"usb \", \"nominalSampleRate\": 48000, \"availableSampleRates\": [48000],"
         " \"streams\": [" + streams + "], \"properties\": [" + properties + "]" + inExtra + "}";
}

class UsbTest : public DeviceKindTest {
 protected:
  // A helper that returns a value cannot use ASSERT, so a wrong count is recorded and the call
  // goes on. It returns null when nothing matched, and callers that dereference the port should
  // check it first.
  static std::shared_ptr<ox::Port> OnlyPort(const ox::Device_HAL_Common& inDevice, const char* inType) {
    ox::PortFilter filter;
    filter.mPortTypes = {Code(inType)};
    const ox::PortList ports = inDevice.CopyPortsMatching(filter);
    EXPECT_EQ(ports.size(), 1u) << inType;
    return ports.empty() ? nullptr : ports.front();
  }
  // Used on both sides of a comparison where the order of the ports is not part of what is tested.
  static std::vector<std::string> Sorted(std::vector<std::string> inTypes) {
    std::sort(inTypes.begin(), inTypes.end());
    return inTypes;
  }
  static std::vector<std::string> Types(std::initializer_list<const char*> inTypes) {
    std::vector<std::string> types;
    for (const char* type : inTypes) types.emplace_back(type);
    return Sorted(types);
  }
};

TEST_F(UsbTest, AHeadsetWithTheGateOpenGetsPluggedHeadsetPortsAndMutesItsPlayThrough) {
  oxtest::ExpectInAFreshProcess([&] {
    // Defaults must be forced before the first device is made, because a value already read in
    // this process would no longer change.
    ForceDefault("AllowUSBForTelephony", true);
    ox::Device_HAL_Common& headset = Initialized("Headset", UsbJson("Headset", kHeadsetOutput, kHeadsetInput));
    ASSERT_TRUE(WaitUntil([&] { return headset.CopyPorts().size() == 2; }));
    EXPECT_EQ(Sorted(PortTypes(headset)), Types({"phpw", "pmwi"}));
    for (const char* type : {"phpw", "pmwi"}) {
      const std::shared_ptr<ox::Port> port = OnlyPort(headset, type);
      ASSERT_NE(port, nullptr);
      EXPECT_TRUE(port->IsConnected()) << type;
      // No headset information: both say they are USB.
      EXPECT_EQ(port->GetSubType(), FourCC("usbD")) << type;
    }
    // UsbJson starts both mutes at 0, so reading 1 shows that the device itself muted its
    // play-through. With the gate closed they stay 0.
    for (uint32_t channel : {1u, 2u}) EXPECT_EQ(ReadU32(headset.GetObjectID(), Addr("mute", "ptru", channel)), 1u);
    EXPECT_TRUE(ox::Device_USB_Kelvane::ClassifyUSBHeadsetSide(true, &headset) == ox::Device_USB_Kelvane::kUSBHeadsetClass);
    // Without a device the side counts as generic, even for the direction that has just been
    // classed as headset.
    EXPECT_EQ(ox::Device_USB_Kelvane::ClassifyUSBHeadsetSide(true, nullptr), ox::Device_USB_Kelvane::kUSBGenericClass);

    // Removal posts both disconnected before their ports go.
    headset.UnregisterAllPorts();
    EXPECT_TRUE(headset.CopyPorts().empty());
  });
}

TEST_F(UsbTest, WithTheGateClosedAHeadsetIsAGenericDevice) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", false);
    // The same two sides as in the open-gate case, so the default alone makes the difference: USB
    // ports in place of wired ones, no eligibility for the three modes below, and play-through
    // left unmuted.
    ox::Device_HAL_Common& headset = Initialized("Headset", UsbJson("Headset", kHeadsetOutput, kHeadsetInput));
    EXPECT_EQ(Sorted(PortTypes(headset)), Types({"puso", "pusi"}));
    const std::shared_ptr<ox::Port> output = OnlyPort(headset, "puso");
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->IsConnected());
    for (const char* mode : {"vrcg", "vrom", "vhst"}) EXPECT_FALSE(output->IsEligibleForValue(Code(mode))) << mode;
    EXPECT_EQ(ReadU32(headset.GetObjectID(), Addr("mute", "ptru", 1)), 0u);
  });
}

TEST_F(UsbTest, HostInputCanBeDisallowedButAHeadsetMicrophoneStays) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", true);
    ForceDefault("DisallowUSBHostAudioInput", true);
    ox::Device_HAL_Common& headset = Initialized("Headset", UsbJson("Headset", kHeadsetOutput, kHeadsetInput));
    // Disallowing host input does not remove this microphone, because both sides are headset-class
    // and it is not a plain USB input.
    EXPECT_EQ(Sorted(PortTypes(headset)), Types({"phpw", "pmwi"}));
    // Output headset-class but input generic on one device: the headphones become a USB output.
    ox::Device_HAL_Common& interface = Initialized("Interface", UsbJson("Interface", kHeadsetOutput, kGenericInput));
    // Here the generic input gets no port at all, yet it still counts when the output is classed:
    // the output becomes 'puso' and not 'phpw'.
    EXPECT_EQ(PortTypes(interface), std::vector<std::string>{"puso"});
  });
}

TEST_F(UsbTest, TwoHeadsetHalvesEndAsHeadphonesAndMicrophoneWhicheverComesFirst) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", true);
    for (const bool outputFirst : {true, false}) {
      SCOPED_TRACE(outputFirst ? "output half first" : "input half first");
      // Each pass needs its own link value, since both run in one process. A shared value could
      // pair a new half with one left from the first pass.
      const int link = outputFirst ? 7 : 8;
      const std::string outputUID = "Out" + std::to_string(link);
      const std::string inputUID = "In" + std::to_string(link);
      const std::string outputJson = UsbJson(outputUID, kHeadsetOutput, kNone, link);
      const std::string inputJson = UsbJson(inputUID, kNone, kHeadsetInput, link);
      // Only the chosen branch of the conditional runs, so exactly one half exists at this point
      // and the first check sees it without a partner.
      ox::Device_HAL_Common& first =
          outputFirst ? Admitted(outputUID, outputJson) : Admitted(inputUID, inputJson);
      // A lone output half is already headphones, but a lone input half starts as a plain USB
      // input. It becomes a headset microphone only when its output half arrives.
      EXPECT_EQ(PortTypes(first), std::vector<std::string>{outputFirst ? "phpw" : "pusi"});
      ox::Device_HAL_Common& second =
          outputFirst ? Admitted(inputUID, inputJson) : Admitted(outputUID, outputJson);
      ox::Device_HAL_Common& output = outputFirst ? first : second;
      ox::Device_HAL_Common& input = outputFirst ? second : first;
      // The first half is checked again because admitting the second may rebuild the ports of its
      // partner.
      EXPECT_EQ(PortTypes(output), std::vector<std::string>{"phpw"});
      EXPECT_EQ(PortTypes(input), std::vector<std::string>{"pmwi"});
      const std::shared_ptr<ox::Port> microphone = OnlyPort(input, "pmwi");
      ASSERT_NE(microphone, nullptr);
      EXPECT_TRUE(microphone->IsConnected());
    }
  });
}

TEST_F(UsbTest, AGenericInputHalfTurnsThePartnersHeadphonesIntoAUSBOutput) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", true);
    ox::Device_HAL_Common& output = Admitted("Out", UsbJson("Out", kHeadsetOutput, kNone, 9));
    // The port is held from before the partner arrives, so the check below looks at this very
    // object and not at a replacement.
    const std::shared_ptr<ox::Port> headphones = OnlyPort(output, "phpw");
    ASSERT_NE(headphones, nullptr);
    ASSERT_TRUE(headphones->IsConnected());
    ox::Device_HAL_Common& input = Admitted("In", UsbJson("In", kNone, kGenericInput, 9));
    EXPECT_FALSE(headphones->IsConnected());
    // The old headphones port stays in the list, disconnected, next to the new USB output. In the
    // other order, further down, no headphones port is ever made and 'puso' stands alone.
    EXPECT_EQ(Sorted(PortTypes(output)), Types({"phpw", "puso"}));
    EXPECT_EQ(PortTypes(input), std::vector<std::string>{"pusi"});
    // The headphones' controls serve the new port.
    EXPECT_FALSE(output.GetVolumeControl(true, FourCC("puso")).expired());

    // The other order: the output half is built as a USB output at once.
    ox::Device_HAL_Common& laterInput = Admitted("In2", UsbJson("In2", kNone, kGenericInput, 10));
    ox::Device_HAL_Common& laterOutput = Admitted("Out2", UsbJson("Out2", kHeadsetOutput, kNone, 10));
    EXPECT_EQ(PortTypes(laterOutput), std::vector<std::string>{"puso"});
    EXPECT_EQ(PortTypes(laterInput), std::vector<std::string>{"pusi"});
  });
}

TEST_F(UsbTest, ADeviceWithoutStreamsBuildsNothingUntilItsStreamsChange) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", false);
    // Admitted by the device manager, which delivers the host's stream-list changes.
    ox::Device_HAL_Common& device = Admitted("Empty", UsbJson("Empty", kNone, kNone, -1, ", \"tapStream\": \"output\""));
    EXPECT_TRUE(device.CopyPorts().empty());
    // The missing streams are logged once and are not an error: the device stays usable and waits
    // for a change.
    EXPECT_EQ(CountText(mSink, "USB audio device has no streams"), 1u);
    // The host adds an input stream: the input side is built now.
    const uint32_t on = 1;
    const CorvailPropertyAddress tap = Addr("tapd", "outp");
    ASSERT_EQ(CorvailObjectSetPropertyData(device.GetObjectID(), &tap, 0, nullptr, sizeof(on), &on), 0);
    // The stream change reaches the device asynchronously, so its ports are polled for and not
    // read at once.
    ASSERT_TRUE(WaitUntil([&] { return PortTypes(device) == std::vector<std::string>{"pusi"}; }));
  });
}

TEST_F(UsbTest, OwnSelectorsTranslateTheDataSourcesLinkAndDecibelFloor) {
  const std::string dataSources =
      ", \"dataSources\": [{\"scope\": \"output\", \"current\": \"ispk\", \"available\": [\"ispk\", \"lout\"],"
      " \"settable\": true, \"names\": {\"ispk\": \"Speaker\", \"lout\": \"Line\"}}], \"controls\": [{\"type\": \"volume\", \"scope\": \"output\", \"element\": 0,"
      " \"decibels\": -12, \"range\": [-60, 0], \"settable\": true}]";
  ox::Device_HAL_Common& device = Initialized("Usb", UsbJson("Usb", kHeadsetOutput, kNone, 42, dataSources));
  // The two source selectors differ: 'ddst' can be written because the host's source is settable,
  // while 'dsts' cannot. Only output sources were given, so 'dsrc' is absent in input scope.
  EXPECT_TRUE(device.IsPropertySettable(Addr("ddst", "outp")));
  EXPECT_FALSE(device.IsPropertySettable(Addr("dsts", "outp")));
  EXPECT_FALSE(device.HasProperty(Addr("dsrc", "inpt")));
  uint32_t link = 0;
  uint32_t size = sizeof(link);
  device.GetPropertyData(Addr("lcID"), 0, nullptr, size, &link);
  EXPECT_EQ(link, 42u);
  float floor = 0.0f;
  size = sizeof(floor);
  // The floor is the lower end of the volume control's range, -60, and not its present level of
  // -12.
  device.GetPropertyData(Addr("mavd", "outp"), 0, nullptr, size, &floor);
  EXPECT_FLOAT_EQ(floor, -60.0f);
  uint32_t wide = 0;
  // Eight is not the size of a float. The call has to refuse before it writes, since the variable
  // behind the pointer holds only four bytes.
  size = 8;
  EXPECT_EQ(StatusOf([&] { device.GetPropertyData(Addr("mavd", "outp"), 0, nullptr, size, &wide); }), FourCC("!siz"));

  // The current output source as a number, and set back from one.
  QBTypeRef current = nullptr;
  // The value is an object reference, so the size is that of a pointer. The caller owns what it
  // receives and releases it after taking the number out.
  size = sizeof(current);
  device.GetPropertyData(Addr("ddst", "outp"), 0, nullptr, size, &current);
  ASSERT_NE(current, nullptr);
  int32_t source = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(current), kQBNumberSInt32Type, &source);
  QBRelease(current);
  EXPECT_EQ(static_cast<uint32_t>(source), FourCC("ispk"));
  const int32_t lineOut = static_cast<int32_t>(FourCC("lout"));
  QBNumberRef number = QBNumberCreate(nullptr, kQBNumberSInt32Type, &lineOut);
  // The address of the reference is passed, not the reference itself. The number is released right
  // after the call, and the host must be idle before the new source is read back.
  device.SetPropertyData(Addr("ddst", "outp"), 0, nullptr, sizeof(number), &number);
  QBRelease(number);
  mHost->WaitForIdle();
  EXPECT_EQ(device.GetDefaultSubPorts(FourCC("puso")), std::vector<uint32_t>{FourCC("lout")});

  // A device without a link identifier still says it has one; reading it fails as the host does.
  // The host gives every USB device one: this one loses it before anyone sees the device.
  std::string error;
  // The callback changes the device before it is published. The host's state lock is held around
  // the removal, because the property list belongs to that shared state.
  const CorvailObjectID unlinkedID =
      mHost->AddDevice(UsbJson("Unlinked", kHeadsetOutput, kNone), &error, [&](corvail::SimDevice& inDevice) {
        const std::lock_guard<std::mutex> lock(mHost->StateMutex());
        inDevice.RemovePropertyLocked({FourCC("lcID"), kCorvailObjectPropertyScopeGlobal, 0});
      });
  ASSERT_NE(unlinkedID, 0u) << error;
  mHost->WaitForIdle();
  ox::Device_HAL_Common& unlinked = Kept(CreateFor(unlinkedID, "Unlinked"));
  EXPECT_TRUE(unlinked.HasProperty(Addr("lcID")));
  size = sizeof(link);
  // Only failure is required here, not a particular code, as the status is whatever the host
  // reports.
  EXPECT_NE(StatusOf([&] { unlinked.GetPropertyData(Addr("lcID"), 0, nullptr, size, &link); }), 0);
}

TEST_F(UsbTest, SubPortActivationAndPortTypesRefuseWhatTheKindDoesNotServe) {
  ox::Device_HAL_Common& device = Initialized("Usb", UsbJson("Usb", kHeadsetOutput, kNone));
  // An empty list is accepted because it asks for nothing. Any entry is refused, even the single
  // 'none' code.
  device.SetSubPortsActive({}, false);
  EXPECT_THROW(device.SetSubPortsActive({1, 2}, false), std::logic_error);
  EXPECT_THROW(device.SetSubPortsActive({FourCC("none")}, false), std::logic_error);
  EXPECT_THROW(device.GetPropertyElementForPortType(FourCC("pspk")), std::logic_error);
  EXPECT_THROW(device.GetDefaultSubPorts(FourCC("pspk")), std::logic_error);
  // All five types map to the main element, including the input types, although this device has
  // only an output. The answer depends on the type and not on the ports present.
  for (const char* type : {"phpw", "pmwi", "puso", "phwt", "pusi"}) {
    EXPECT_EQ(device.GetPropertyElementForPortType(Code(type)), 0u) << type;
  }
}

// A display is known by its UID alone, case and all; its name does not count.
TEST_F(UsbTest, ADisplayIsKnownByEitherTextInItsUID) {
  // The second case has its text in the middle of the UID. The third has it only in the name, the
  // fourth differs in one letter's case and the fifth has a space inside it, so none of these
  // three match.
  const struct {
    const char* uid;
    const char* name;
    bool display;
  } cases[] = {
      {"Dreska-2", "Monitor", true},
      {"Studio QuarnellDisplay-7", "Monitor", true},
      {"Monitor-1", "Dreska", false},
      {"dreska-3", "Monitor", false},
      {"Quarnell Display-4", "Quarnell Display", false},
  };
  for (const auto& c : cases) {
    std::string json = UsbJson(c.uid, kHeadsetOutput, kNone);
    const std::string named = std::string("\"name\": \"") + c.uid + "\"";
    // UsbJson uses the UID as the name too, so the name is swapped afterwards. If that text were
    // not found, replace would throw and the case could not pass unnoticed.
    json.replace(json.find(named), named.size(), std::string("\"name\": \"") + c.name + "\"");
    EXPECT_EQ(Initialized(c.uid, json).IsDisplayAudioDevice(), c.display) << c.uid << " named " << c.name;
  }
}

TEST_F(UsbTest, ADisplayIsHeadsetClassWithItsTapPortWhenTheGateIsOpen) {
  oxtest::ExpectInAFreshProcess([&] {
    ForceDefault("AllowUSBForTelephony", true);
    // Neither side has the 0x0402 terminal of the headset cases, so the headset ports must come
    // from the UID. The test never writes 'tapd' itself; the tap port has to result from
    // initialisation.
    ox::Device_HAL_Common& display = Initialized(
        "Dreska-1", UsbJson("Dreska-1", Side{6, 0x0101}, Side{4, 0x0101}, -1, ", \"tapStream\": \"output\""));
    ASSERT_TRUE(WaitUntil([&] { return display.CopyPorts().size() == 3; }));
    EXPECT_TRUE(display.IsDisplayAudioDevice());
    EXPECT_EQ(Sorted(PortTypes(display)), Types({"phpw", "pmwi", "phwt"}));
    for (const char* type : {"phpw", "pmwi", "phwt"}) {
      const std::shared_ptr<ox::Port> port = OnlyPort(display, type);
      ASSERT_NE(port, nullptr);
      // All three ports carry the display's own subtype, where an ordinary headset without further
      // information reports 'usbD'.
      EXPECT_EQ(port->GetSubType(), FourCC("jkw4")) << type;
    }
    // The port type is the same 'phpw' that a headset gets, so only the cast can tell which class
    // was built for the display.
    EXPECT_NE(dynamic_cast<ox::Port_HeadphonesWiredOOB_Kelvane*>(OnlyPort(display, "phpw").get()), nullptr);
    EXPECT_FALSE(OnlyPort(display, "phwt")->IsEligibleForValue(FourCC("vrcg")));
  });
}

}  // namespace
}  // namespace devicestest
