// The port kinds that differ from a plain port in a few answers: the null ports, the speaker
// telemetry, tap-stream, accessory line-out and actuator ports, and the discrete speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "HostDeviceTestSupport.h"
#include "TestPorts.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "ports/Port_Actuator_Kelvane.h"
#include "ports/Port_DiscreteSpeaker_Kelvane.h"
#include "ports/Port_Null_Kelvane.h"
#include "ports/Port_OstrelLineOut_Kelvane.h"
#include "ports/Port_SpeakerTelemetry_Kelvane.h"
#include "routing/base/UnitConstants.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace porttest {
namespace {

using Speaker = Owned<ox::Port_DiscreteSpeaker_Kelvane>;

// Checks ports that depart from a plain port in only a few answers, mostly by comparing them with
// the device underneath. Tests describe a host device in JSON, build the port on it and then read
// properties through the port. Some ports pass a request on to the device, some answer it
// themselves, and the rest of the selectors tried end in a 'who?' status. Address takes arrays of
// exactly five characters, so a code that is not four letters long does not compile.
CorvailPropertyAddress Address(const char (&inSelector)[5], const char (&inScope)[5] = "glob", uint32_t inElement = 0) {
  return {FourCC(inSelector), FourCC(inScope), inElement};
}

TEST(NullPort, OnlyTheOutputTakesRingtonesWhateverItsFlags) {
  struct Case {
    const char* mType;
    uint16_t mFlags;
    bool mRingtones;
  };
  // The flags differ only in bit 0, 0x420 for the output and 0x421 for the input, and the ringtone
  // answer differs with them.
  for (const Case& c : std::vector<Case>{{"pnul", 0x420, true}, {"pnli", 0x421, false}}) {
    Owned<ox::Port_Null_Kelvane> port(nullptr, oxtest::Code(c.mType), Text("null-uid"));
    EXPECT_EQ(port.GetFlags(), c.mFlags);
    EXPECT_EQ(port.IsEligibleForCbrdRoutes(), c.mRingtones) << c.mType;
    // The name is looked up under 'pnul' even when the port's type is 'pnli'.
    EXPECT_EQ(ox::detail::PortText(port.GetName()),
              ox::detail::PortText(ox::PortLocalizedName(FourCC("pnul")).mLocalizedName));  // both directions
  }
  // A type other than the two null ones is refused in the constructor.
  EXPECT_EQ(ErrorOf([] { Owned<ox::Port_Null_Kelvane>(nullptr, FourCC("pspk"), Text("x")); }), "Precondition failure.");
}

class SimplePortKinds : public HostDeviceTest {};

TEST_F(SimplePortKinds, TheTelemetryPortAnswersTheDataSourcesOnlyAndAsItsDevice) {
  // The device has both selectors, so when 'nsrt' is not found through the port it is the port
  // that holds it back.
  const auto device = MakeHostDevice(R"({"selector": "ssrc", "scope": "inpt", "value": {"u32s": [1, 2]}},
                                        {"selector": "nsrt", "scope": "inpt", "value": {"u32": 7}})");
  Owned<ox::Port_SpeakerTelemetry_Kelvane> telemetry(device.get());
  for (const CorvailPropertyAddress& address :
       {Address("ssrc", "inpt"), Address("ssrc", "outp"), Address("ssrc", "inpt", 3), Address("nsrt", "inpt")}) {
    const bool forwarded = address.mSelector == FourCC("ssrc");
    EXPECT_EQ(telemetry.HasProperty(address), forwarded && device->HasProperty(address));
    // The device is asked whether the property can be set only after it has confirmed having it,
    // thanks to the short-circuit; 'ssrc' with another scope or element may not exist there.
    EXPECT_EQ(telemetry.IsPropertySettable(address), forwarded && device->HasProperty(address) &&
                                                         device->IsPropertySettable(address));
  }
  const CorvailPropertyAddress sources = Address("ssrc", "inpt");
  // Two 32-bit values of 4 bytes each make 8.
  EXPECT_EQ(telemetry.GetPropertyDataSize(sources, 0, nullptr), 8u);
  uint32_t values[2] = {};
  uint32_t size = sizeof(values);
  telemetry.GetPropertyData(sources, 0, nullptr, size, values);
  EXPECT_EQ(values[1], 2u);
  // The device does have 'nsrt' in this scope, yet asking the port for its size throws 'who?'.
  EXPECT_EQ(StatusOf([&] { telemetry.GetPropertyDataSize(Address("nsrt", "inpt"), 0, nullptr); }),
            static_cast<int32_t>(FourCC("who?")));
  EXPECT_EQ(telemetry.GetPortType(), FourCC("pspr"));
  EXPECT_EQ(telemetry.GetConnectionType(), FourCC("pcxx"));
}

TEST_F(SimplePortKinds, TheTapStreamPortsAnswerAsTheirPortTypeRecords) {
  const auto device = MakeHostDevice("");
  Owned<ox::Port_SpeakerTapStream_Kelvane> speaker(device.get());
  Owned<ox::Port_WiredTapStream_Kelvane> wired(device.get(), Text("Wired Headphones Reference"));
  const struct {
    const ox::Port& mPort;
    const ox::PortTypeRecord& mRecord;
    uint32_t mType;
  } cases[] = {{speaker, ox::kSpeakerTapStreamPortTypeRecord(), FourCC("pstp")},
               {wired, ox::kWiredTapStreamPortTypeRecord(), FourCC("phwt")}};
  // Each answer is held against the type record, so a changed record moves the expected value
  // along with it. Only the type codes 'pstp' and 'phwt' are spelled out separately.
  for (const auto& c : cases) {
    EXPECT_EQ(c.mPort.GetPortType(), c.mType);
    EXPECT_EQ(c.mPort.GetPortType(), c.mRecord.mPortType);
    EXPECT_EQ(c.mPort.GetConnectionType(), c.mRecord.mPortClass);
    EXPECT_EQ(c.mPort.GetFlags(), c.mRecord.mAttributeBits);
    EXPECT_EQ(c.mPort.GetVirtualDeviceTypes(), c.mRecord.mVirtualDeviceTypes);
    // Compares only whether a type attribute exists, not its value.
    EXPECT_EQ(c.mPort.GetTypeAttribute().HasValue(), c.mRecord.mOptionalCode.HasValue());
  }
  // The casts give both pointers the same type, which the braced list of the loop needs.
  for (const ox::Port* port : {static_cast<const ox::Port*>(&speaker), static_cast<const ox::Port*>(&wired)}) {
    EXPECT_NE(port->GetFlags() & ox::kPortFlag_Input, 0) << "tap streams are inputs";
  }
}

TEST_F(SimplePortKinds, TheLineOutIsPresentOnlyWhileTheAccessoryReportsIt) {
  const auto device = MakeHostDevice("");
  struct Case {
    uint32_t mType;
    uint16_t mFlags;
  };
  // The two types differ by 0x200 in their flags, and the descriptor hands the flags in directly.
  for (const Case& c : std::vector<Case>{{FourCC("plou"), 0x41E}, {FourCC("puso"), 0x61E}}) {
    const ox::PortTypeDescriptor descriptor{c.mType, FourCC("pcwi"), {}, {FourCC("vdwc")}, c.mFlags};
    Owned<ox::Port_OstrelLineOut_Kelvane> port(descriptor, device.get(), Text("codec-uid"));
    EXPECT_FALSE(port.IsConnected());
    EXPECT_EQ(port.GetSubType(), FourCC("ostl"));
    // Instantiating succeeds even though nothing is attached, so success here does not mean
    // connected.
    EXPECT_TRUE(port.Instantiate());
    EXPECT_FALSE(port.IsConnected());  // the accessory reports nothing connected
    for (const char* mode : {"vrcg", "vrom", "vhst"}) EXPECT_FALSE(port.IsEligibleForValue(oxtest::Code(mode)));
    EXPECT_TRUE(port.IsEligibleForValue(FourCC("imdf")));
  }
  const auto lineOut = ox::MakeOstrelLineOutPort(device.get(), Text("codec-uid"));
  // The factory's port carries the same flags as the 'plou' row above.
  EXPECT_EQ(lineOut->GetFlags(), 0x41E);
  EXPECT_EQ(lineOut->GetTypeAttribute().Value(), FourCC("epun"));
  // This port comes from the factory and is not wrapped in Owned as the others are, so the test
  // tears it down itself.
  lineOut->TearDown();
}

TEST_F(SimplePortKinds, TheActuatorsCalibrationIsItsDevicesDictionary) {
  const auto plain = MakeHostDevice("");
  Owned<ox::Port_Actuator_Kelvane> without(plain.get(), {FourCC("vzzz")});
  EXPECT_FALSE(without.HasCalibrationData());
  // Without calibration the copy is a dictionary of zero entries, so a caller can count it without
  // asking HasCalibrationData first.
  EXPECT_EQ(QBDictionaryGetCount(without.CopyCalibrationData().Get()), 0);
  EXPECT_EQ(without.GetVirtualDeviceTypes(), std::set<uint32_t>{FourCC("vzzz")});
  const auto calibrated = MakeHostDevice(R"({"selector": "ACDa", "value": {"plist": {"gain": 3}}})");
  Owned<ox::Port_Actuator_Kelvane> with(calibrated.get(), {FourCC("vdef"), FourCC("vzzz")});
  EXPECT_TRUE(with.HasCalibrationData());
  uint32_t gain = 0;
  // The copied dictionary is a temporary that lives until the end of this statement, long enough
  // for the value to be read out into gain.
  EXPECT_TRUE(ox::VLQBDictionary::GetUInt32(with.CopyCalibrationData().Get(), QBSTR("gain"), gain));
  EXPECT_EQ(gain, 3u);
}

TEST_F(SimplePortKinds, TheSpeakerVolumeReadsTheDeviceValueAlongTheCurve) {
  const auto device = MakeHostDevice(
      R"({"selector": "CVs#", "scope": "outp", "value": {"f32": 0.0}, "settable": true, "deferred": false})");
  // The curve spans -58 dB to 0 dB, which sets the limits that the cases below run into.
  const ox::VLVolumeCurve curve(6, -58.0, 0.0);
  Speaker speaker(device.get(), curve);
  const CorvailPropertyAddress volume = Address("vlbc", "outp");
  const auto read = [&] {
    // Starts at -1, a value no case expects, so a read that leaves the variable untouched fails.
    float scalar = -1.0f;
    uint32_t size = sizeof(scalar);
    speaker.GetPropertyData(volume, 0, nullptr, size, &scalar);
    return scalar;
  };
  struct Case {
    float mDevice;
    float mScalar;  // < 0: the curve's own answer
  };
  // The device value is a linear gain. 0.1 is 20 * log10(0.1) = -20 dB, which the curve then turns
  // into a scalar. 1e-8 is -160 dB, far under the curve's -58, and gives 0; zero and negative
  // gains have no logarithm and give 0 as well. 1.0 is 0 dB, the top of the curve, and gives 1.
  for (const Case& c : std::vector<Case>{{0.0f, 0.0f}, {1e-8f, 0.0f}, {-0.5f, 0.0f}, {-3.0f, 0.0f}, {1.0f, 1.0f},
                                         {0.1f, -1.0f}}) {
    // Stops the test if the host refuses the change, since the read below would otherwise see the
    // previous case's value.
    ASSERT_EQ(mHost->ChangeObjectProperty(mDeviceID, Address("CVs#", "outp"), corvail::PropertyValue::Of(c.mDevice)), 0);
    const float expected = c.mScalar >= 0.0f ? c.mScalar : curve.ConvertDBToScalar(-20.0f);
    EXPECT_FLOAT_EQ(read(), expected) << c.mDevice;
  }
  // Writing a scalar and reading it back goes through the curve in both directions, so the result
  // is compared with a tolerance of 0.001 rather than exactly.
  for (const float scalar : {0.25f, 0.5f, 0.9f}) {
    speaker.SetPropertyData(volume, 0, nullptr, sizeof(scalar), &scalar);
    EXPECT_NEAR(read(), scalar, 1e-3f);
  }
  EXPECT_EQ(StatusOf([&] {
              float scalar = 0;
              // Eight bytes are announced for a 4-byte float: a size that is too large is refused
              // with '!siz' rather than cut down.
              uint32_t size = 8;
              speaker.GetPropertyData(volume, 0, nullptr, size, &scalar);
            }),
            static_cast<int32_t>(FourCC("!siz")));
  EXPECT_TRUE(speaker.IsPropertySettable(volume));
  EXPECT_FALSE(speaker.IsPropertySettable(Address("swen")));
}

TEST_F(SimplePortKinds, WithoutADeviceVolumeOnlyTheDuckingFlagAnswers) {
  const auto device = MakeHostDevice("");
  Speaker speaker(device.get(), ox::VLVolumeCurve(6, -58.0, 0.0));
  // The volume exists on the port only when the device has 'CVs#'; this device has no properties,
  // so its size request throws 'who?'.
  EXPECT_FALSE(speaker.HasProperty(Address("vlbc", "outp")));
  EXPECT_EQ(StatusOf([&] { speaker.GetPropertyDataSize(Address("vlbc", "outp"), 0, nullptr); }),
            static_cast<int32_t>(FourCC("who?")));
  // The answer can only be 0 or 1, so starting from 7 exposes a call that writes nothing.
  uint32_t ducking = 7;
  uint32_t size = sizeof(ducking);
  // Input scope and element 2 still get an answer, though the device itself offers nothing there.
  speaker.GetPropertyData(Address("swen", "inpt", 2), 0, nullptr, size, &ducking);
  // The expected value comes from the same runtime setting, so the test holds whether ducking is
  // on or off.
  EXPECT_EQ(ducking, ox::IsNembraDuckingForSpeakerEnabled() ? 1u : 0u);
  EXPECT_FALSE(speaker.HasTransducerInfo());
  EXPECT_EQ(QBDictionaryGetCount(speaker.CopyTransducerInfo().Get()), 0);
}

TEST_F(SimplePortKinds, TheImpedancesStopAtTheFirstMissingSpeaker) {
  // Impedances are given for elements 1, 2 and 4. Counting up from 1 ends at the gap at 3, so the
  // 4 ohms of element 4 never appear and the list is 8, 6.
  const auto device = MakeHostDevice(R"({"selector": "SRdc", "scope": "outp", "element": 1, "value": {"u32": 8}},
                                        {"selector": "SRdc", "scope": "outp", "element": 2, "value": {"u32": 6}},
                                        {"selector": "SRdc", "scope": "outp", "element": 4, "value": {"u32": 4}})");
  Speaker speaker(device.get(), ox::VLVolumeCurve(6, -58.0, 0.0));
  EXPECT_TRUE(speaker.HasTransducerInfo());
  // Held in a local for the rest of the test, because the array below is fetched out of this
  // dictionary.
  const ox::VLQBDictionary info = speaker.CopyTransducerInfo();
  QBArrayRef impedances = nullptr;
  ASSERT_TRUE(ox::VLQBDictionary::GetArray(info.Get(), QBSTR("impedances"), impedances));
  EXPECT_EQ(ox::VLQBArray(impedances, false).ToUInt32Vector(), (std::vector<uint32_t>{8, 6}));
}

TEST_F(SimplePortKinds, TheSpeakersCalibrationJoinsItsImpedances) {
  std::string error;
  // The speaker is described in full here: one impedance, a calibration description in 'SCDe' and
  // the calibration bytes in 'SCDa'. The returned ID goes into a Device_Speaker_Kelvane once the
  // host is idle.
  const CorvailObjectID id = mHost->AddDevice(
      R"({"uid": "Speaker", "name": "Speaker", "transportType": "bltn", "streams": [], "properties": [
          {"selector": "SRdc", "scope": "outp", "element": 1, "value": {"u32": 8}},
          {"selector": "SCDe", "scope": "outp", "value": {"plist": {"Version": 2, "NumSpkCalibs": 1}}},
          {"selector": "SCDa", "scope": "outp", "value": {"data": "000102030405060708090a0b0c0d"}}]})",
      &error);
  ASSERT_NE(id, 0u) << error;
  mHost->WaitForIdle();
  ox::Device_Speaker_Kelvane device(id, QBSTR("Speaker"));
  Speaker speaker(&device, ox::VLVolumeCurve(6, -58.0, 0.0));
  EXPECT_TRUE(speaker.HasTransducerInfo());
  const ox::VLQBDictionary info = speaker.CopyTransducerInfo();
  // Two entries: the impedances and the speaker calibration.
  EXPECT_EQ(QBDictionaryGetCount(info.Get()), 2);
  const void* calibration = QBDictionaryGetValue(info.Get(), QBSTR("speaker calibration"));
  ASSERT_NE(calibration, nullptr);
  // The device supplies 14 bytes, 00 to 0d, and 12 are expected, so the data is cut to the
  // described length instead of being passed on whole.
  EXPECT_EQ(QBDataGetLength(static_cast<QBDataRef>(calibration)), 12);  // the length the description gives
}

}  // namespace
}  // namespace porttest
