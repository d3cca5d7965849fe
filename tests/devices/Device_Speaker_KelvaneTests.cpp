// The speaker kind over the generic product (product 0: no channel layouts, no tap stream): its
// initialisation, its own properties, the calibration blob and the trim gains.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "corvail/HostObject.h"
#include "fennick/QBData.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "ports/BasicPort.h"
#include "utilities/StandardUtilities.h"
#include "volume/VolumeControl.h"

namespace devicestest {
namespace {


// A settable property is a list that may change length.
std::string Property(const std::string& inSelector, const std::string& inScope, const std::string& inValue,
                     uint32_t inElement = 0, bool inSettable = false) {
  const std::string settable = inSettable ? "true" : "false";
  // inValue is pasted in unquoted, so it must already be valid JSON, such as {"u32s": [1]};
  // selector and scope are quoted here.
  return "{\"selector\": \"" + inSelector + "\", \"scope\": \"" + inScope + "\", \"element\": " +
         std::to_string(inElement) + ", \"value\": " + inValue + ", \"settable\": " + settable +
         ", \"variableSize\": " + settable + "}";
}

// The result opens with a comma because DeviceJson receives it as extra members after its own. An
// empty list still gives a valid, empty "properties" array.
std::string Properties(const std::vector<std::string>& inProperties) {
  std::string list;
  for (const std::string& property : inProperties) list += (list.empty() ? "" : ", ") + property;
  return ", \"properties\": [" + list + "]";
}

// Describes a blob without supplying its bytes, which come separately under 'SCDa'. The counts are
// signed so that a case can describe a negative one.
std::string Calibration(int inVersion, int inCalibrations, int inBytes) {
  return Property("SCDe", "outp",
                  "{\"plist\": {\"Version\": " + std::to_string(inVersion) +
                      ", \"NumSpkCalibs\": " + std::to_string(inCalibrations) +
                      ", \"BytesPerSpkCalib\": " + std::to_string(inBytes) + "}}");
}

// Two hex digits make one byte: even indexes hold 0xAB and odd ones 0x01. The last of 304 bytes
// has index 303 and so is 0x01, which lets a test check both ends of a copy.
std::string HexBytes(size_t inCount) {
  std::string hex;
  for (size_t i = 0; i < inCount; ++i) hex += i % 2 == 0 ? "ab" : "01";
  return "{\"data\": \"" + hex + "\"}";
}

// 'dfpp' answers with the blob only when both words match; the same first word followed by 64002
// yields zero bytes.
const uint32_t kCalibrationQualifier[2] = {FourCC("spp3"), 64001};

class SpeakerTest : public DeviceKindTest {
 protected:
  // A speaker kind over a new host device; the UID need not be "Speaker".
  ox::Device_Speaker_Kelvane& Speaker(const std::string& inUID, const std::string& inExtra, bool inWithInput = false) {
    // The device is not initialised here. A test that needs ports or volume controls must call
    // Initialize itself, while property and calibration reads work without it.
    return Direct<ox::Device_Speaker_Kelvane>(inUID, DeviceJson(inUID, "bltn", inWithInput, inExtra));
  }
};

TEST_F(SpeakerTest, OnAProductWithoutLayoutsTheSpeakerKeepsItsDataSources) {
  const std::string sources = Properties({Property("SChs", "outp", "{\"u32s\": [1]}", 0, true)});
  ox::Device_HAL_Common& speaker = Initialized("Speaker", DeviceJson("Speaker", "bltn", true, sources));
  EXPECT_EQ(ReadU32(speaker.GetObjectID(), Addr("SChs", "outp")), 1u);
  // The value alone could not show that initialisation left the sources alone, since writing the
  // same 1 back would look identical. The log must therefore hold no line about setting them.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Setting output data sources"), 0u);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Setting telemetry data sources"), 0u);
  EXPECT_EQ(speaker.GetPropertyElementForPortType(FourCC("pspk")), 0u);
  EXPECT_EQ(speaker.GetPropertyElementForPortType(FourCC("pspr")), 0u);
  EXPECT_THROW(speaker.GetPropertyElementForPortType(FourCC("pstp")), std::logic_error);
}

TEST_F(SpeakerTest, ATapStreamThePolicyForbidsFailsInitialisation) {
  // The device is added and created in separate steps so that the tap stream can be switched on in
  // between. WaitForIdle lets the host finish that change before the device object first looks at
  // its streams.
  const CorvailObjectID id = AddDevice(DeviceJson("Speaker", "bltn", false, ", \"tapStream\": \"output\""));
  const uint32_t on = 1;
  const CorvailPropertyAddress tap = Addr("tapd", "outp");
  ASSERT_EQ(CorvailObjectSetPropertyData(id, &tap, 0, nullptr, sizeof(on), &on), 0);
  mHost->WaitForIdle();
  const ox::VLQBString uid(QBStringCreateWithCString(nullptr, "Speaker", kQBStringEncodingUTF8));
  mDevices.push_back(ox::DeviceFactory_Kelvane::CreatePhysicalDevice(id, uid.Get()));
  try {
    // The message is compared, not just the type, because a required tap stream that is missing
    // also raises std::logic_error.
    mDevices.back()->Initialize();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TapStream is disabled by policy but found");
  }
}

TEST_F(SpeakerTest, TheVolumeRangeNeverGoesBelowMinus58Decibels) {
  // Only the lower end is limited: -100 rises to -58, while -40 to 6 passes through unchanged.
  // Without 'vdb#' both ends are 0, yet the controls must still exist.
  const struct {
    const char* uid;
    const char* range;
    double minimum, maximum;
  } cases[] = {
      {"Low", "{\"range\": [-100, 0]}", -58.0, 0.0},
      {"Inside", "{\"range\": [-40, 6]}", -40.0, 6.0},
      {"None", nullptr, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    ox::Device_Speaker_Kelvane& speaker =
        Speaker(c.uid, c.range == nullptr ? "" : Properties({Property("vdb#", "outp", c.range)}));
    ASSERT_TRUE(speaker.Initialize());
    // The device hands out a weak reference, so it is locked once and checked before the range is
    // read through it.
    const auto volume = speaker.GetVolumeControl(true, FourCC("pspk")).lock();
    ASSERT_NE(volume, nullptr);
    EXPECT_FALSE(speaker.GetMuteControl(true, FourCC("pspk")).expired());
    EXPECT_DOUBLE_EQ(volume->GetHardwareDecibelRange().mMinimum, c.minimum);
    EXPECT_DOUBLE_EQ(volume->GetHardwareDecibelRange().mMaximum, c.maximum);
  }
}

TEST_F(SpeakerTest, OwnPropertiesAnswerByScopeAndAreNeverSettable) {
  // The minimum of -70 lies below the -58 floor of the volume control on purpose: 'mavd' must
  // report the hardware's own figure, not the limited one.
  ox::Device_Speaker_Kelvane& speaker = Speaker("Speaker", Properties({Property("vdb#", "outp", "{\"range\": [-70, 0]}")}));
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  speaker.GetPropertyData(Addr("?vls", "outp"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(StatusOf([&] { speaker.GetPropertyData(Addr("?vls", "inpt"), 0, nullptr, size, &value); }),
            static_cast<int32_t>(FourCC("who?")));
  float minimum = 0.0f;
  // The size is passed by reference and a read may change it, so it is set again before each read
  // that should succeed.
  size = sizeof(minimum);
  speaker.GetPropertyData(Addr("mavd", "outp"), 0, nullptr, size, &minimum);
  EXPECT_FLOAT_EQ(minimum, -70.0f);
  size = sizeof(value);
  speaker.GetPropertyData(Addr("swsp", "glob"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 0u);
  for (const char* selector : {"?vls", "clkd", "mavd", "swsp", "dfpp"}) {
    SCOPED_TRACE(selector);
    EXPECT_FALSE(speaker.IsPropertySettable({Code(selector), FourCC("outp"), 0}));
  }
  // The clock property is found even in input scope at element 3, whereas '?vls' above is refused
  // in input scope.
  EXPECT_TRUE(speaker.HasProperty(Addr("clkd", "inpt", 3)));
  // A fixed-size property asked with another size, and a qualifier size without a qualifier.
  uint64_t wide = 0;
  // Eight bytes are offered for a four-byte value. A larger buffer is refused just as a wrong size
  // would be, rather than being partly filled.
  size = sizeof(wide);
  EXPECT_EQ(StatusOf([&] { speaker.GetPropertyData(Addr("swsp"), 0, nullptr, size, &wide); }),
            static_cast<int32_t>(FourCC("!siz")));
  EXPECT_EQ(StatusOf([&] { speaker.GetPropertyDataSize(Addr("swsp"), 4, nullptr); }),
            static_cast<int32_t>(FourCC("!siz")));
  EXPECT_EQ(StatusOf([&] { speaker.SetPropertyData(Addr("swsp"), 0, nullptr, 4, &value); }),
            static_cast<int32_t>(FourCC("nope")));
}

TEST_F(SpeakerTest, TheCalibrationBlobFollowsItsDescription) {
  // Version 1 takes 4 + 3 x 100 = 304 bytes; version 2 takes 12 whatever the counts say. A count
  // of zero gives an empty blob even though "None" has no 'SCDa' to read, and so does a device
  // with no description.
  const struct {
    const char* uid;
    std::vector<std::string> properties;
    uint32_t size;  // with the speaker-protection qualifier
  } cases[] = {
      {"V1", {Calibration(1, 3, 100), Property("SCDa", "outp", HexBytes(304))}, 304},
      {"V2", {Calibration(2, 3, 100), Property("SCDa", "outp", HexBytes(304))}, 12},
      {"None", {Calibration(1, 0, 100)}, 0},
      {"Nothing", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    ox::Device_Speaker_Kelvane& speaker = Speaker(c.uid, Properties(c.properties));
    EXPECT_EQ(speaker.GetPropertyDataSize(Addr("dfpp"), sizeof(kCalibrationQualifier), kCalibrationQualifier), c.size);
    const uint32_t other[2] = {FourCC("spp3"), 64002};
    EXPECT_EQ(speaker.GetPropertyDataSize(Addr("dfpp"), sizeof(other), other), 0u);
    // The buffer is larger than the biggest blob and filled with 0xEE, a value HexBytes never
    // produces, so any byte written past the reported size shows up.
    std::vector<uint8_t> buffer(400, 0xEE);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    // An unknown qualifier is not an error: the read succeeds, sets the size to 0 and leaves the
    // buffer alone.
    speaker.GetPropertyData(Addr("dfpp"), sizeof(other), other, size, buffer.data());
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    size = static_cast<uint32_t>(buffer.size());
    speaker.GetPropertyData(Addr("dfpp"), sizeof(kCalibrationQualifier), kCalibrationQualifier, size, buffer.data());
    EXPECT_EQ(size, c.size);
    // This is the first byte after the blob, such as index 304 for "V1". For an empty blob it is
    // index 0, which proves that nothing was written.
    EXPECT_EQ(buffer[c.size], 0xEE);
    if (c.size != 0) {
      EXPECT_EQ(buffer[0], 0xAB);
      EXPECT_EQ(buffer[c.size - 1], (c.size - 1) % 2 == 0 ? 0xAB : 0x01);
    }
  }
}

TEST_F(SpeakerTest, CalibrationReadsNeverPassTheBufferOrTheBytesThatArrived) {
  ox::Device_Speaker_Kelvane& whole =
      Speaker("Whole", Properties({Calibration(1, 2, 10), Property("SCDa", "outp", HexBytes(30))}));
  std::vector<uint8_t> buffer(24, 0xEE);
  // The blob needs 4 + 2 x 10 = 24 bytes, so 23 is one too few. The read must fail whole, without
  // copying the part that would fit.
  uint32_t size = 23;
  EXPECT_EQ(StatusOf([&] {
              whole.GetPropertyData(Addr("dfpp"), sizeof(kCalibrationQualifier), kCalibrationQualifier, size,
                                    buffer.data());
            }),
            static_cast<int32_t>(FourCC("!siz")));
  EXPECT_EQ(buffer[0], 0xEE);

  // "Short" has 23 bytes where 24 are due. The negative cases supply 30 bytes, so only the sign
  // can cause the refusal. "Huge" would wrap to 4 in 32 bits, which its 30 bytes would satisfy.
  const struct {
    const char* uid;
    std::vector<std::string> properties;
  } refused[] = {
      {"Short", {Calibration(1, 2, 10), Property("SCDa", "outp", HexBytes(23))}},
      {"Empty", {Calibration(1, 2, 10), Property("SCDa", "outp", "{\"data\": \"\"}")}},
      {"NegativeCount", {Calibration(1, -1, 10), Property("SCDa", "outp", HexBytes(30))}},
      {"NegativeBytes", {Calibration(1, 2, -10), Property("SCDa", "outp", HexBytes(30))}},
      {"Huge", {Calibration(1, 65536, 65536), Property("SCDa", "outp", HexBytes(30))}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.uid);
    ox::Device_Speaker_Kelvane& speaker = Speaker(c.uid, Properties(c.properties));
    EXPECT_EQ(StatusOf([&] { speaker.CopyCalibrationData(); }), static_cast<int32_t>(FourCC("!dat")));
  }
  // A description without any bytes fails with the missing property's own code, unlike bytes that
  // arrive but do not fit.
  EXPECT_EQ(StatusOf([&] { Speaker("NoBytes", Properties({Calibration(1, 2, 10)})).CopyCalibrationData(); }),
            static_cast<int32_t>(FourCC("who?")));
}

TEST(SpeakerCalibrationSize, IsComputedWideAndBounded) {
  // A zero count wins over a negative byte count, as in the first case. The upper limit is 65536
  // inclusive: 4 + 65532 just passes and 4 + 65533 does not. The size of an invalid case is not
  // compared.
  const struct {
    int32_t version, calibrations, bytes;
    bool valid;
    uint32_t size;
  } cases[] = {
      {1, 0, -5, true, 0},         {2, 3, 100, true, 12},      {1, 3, 100, true, 304},
      {1, -1, 100, false, 0},      {1, 3, -100, false, 0},     {1, 1, 65532, true, 65536},
      {1, 1, 65533, false, 0},     {1, 0x10000, 0x10000, false, 0},  // wraps to 4 in 32 bits
  };
  for (const auto& c : cases) {
    const ox::Option<uint32_t> size = ox::SpeakerCalibrationBlobSize(c.version, c.calibrations, c.bytes);
    EXPECT_EQ(size.HasValue(), c.valid) << c.calibrations << " x " << c.bytes;
    if (size.HasValue()) {
      EXPECT_EQ(size.Value(), c.size) << c.calibrations << " x " << c.bytes;
    }
  }
}

TEST_F(SpeakerTest, TrimGainsAreTheLeadingElementsOfTheSpeakerOnly) {
  // Reading starts at element 1 and stops at the first one missing. "Two" has no element 3, so the
  // 9 at element 4 is left out; "Gap" has no element 1, so it yields nothing.
  ox::Device_Speaker_Kelvane& two = Speaker(
      "Two", Properties({Property("atsc", "outp", "{\"f32\": -1.5}", 1), Property("atsc", "outp", "{\"f32\": 2.25}", 2),
                         Property("atsc", "outp", "{\"f32\": 9}", 4)}));
  ox::Device_Speaker_Kelvane& gap = Speaker("Gap", Properties({Property("atsc", "outp", "{\"f32\": 3}", 2)}));
  // Builds a bare port that differs only in its type, so GetTrimGains can be asked about a port
  // the device never registered.
  const auto port = [&](const char* inType, ox::PhysicalDevice& inDevice) {
    return ox::BasicPort({Code(inType), FourCC("pcbi"), {}, {FourCC("vdwc")}, 0x43c}, &inDevice, {},
                         ox::PortLocalizedName(Code(inType)), ox::VLQBString(), {}, "");
  };
  EXPECT_EQ(two.GetTrimGains(port("pspk", two)), std::vector<float>({-1.5f, 2.25f}));
  EXPECT_TRUE(gap.GetTrimGains(port("pspk", gap)).empty());
  try {
    two.GetTrimGains(port("prec", two));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to get trim gains on non-speaker port");
  }
}

TEST_F(SpeakerTest, AChannelsWriteSetsWholeCodesOnly) {
  ox::Device_Speaker_Kelvane& speaker = Speaker("Speaker", Properties({Property("SChs", "outp", "{\"u32s\": [7]}", 0, true)}));
  const uint32_t codes[3] = {FourCC("BotS"), FourCC("TopS"), FourCC("xxxx")};
  // Ten bytes hold two whole four-byte codes and half of a third. Only the 8 bytes of whole codes
  // reach the host, and the list grows from one entry to two.
  speaker.SetPropertyData(Addr("SChs", "outp"), 0, nullptr, 10, codes);
  const CorvailPropertyAddress channels = Addr("SChs", "outp");
  uint32_t read[3] = {};
  uint32_t size = sizeof(read);
  // The read goes straight to the host object, so it shows what was stored and not what the
  // speaker class would answer.
  ASSERT_EQ(CorvailObjectGetPropertyData(speaker.GetObjectID(), &channels, 0, nullptr, &size, read), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(read[0], FourCC("BotS"));
  EXPECT_EQ(read[1], FourCC("TopS"));
  EXPECT_TRUE(ox::DeviceHasSpeakerChannelsProperty(speaker));
}

TEST_F(SpeakerTest, OnlyTheSpeakersChannelsAnswerIsKept) {
  const std::string channels = Properties({Property("SChs", "outp", "{\"u32s\": [7]}", 0, true)});
  ox::Device_Speaker_Kelvane& plain = Speaker("Other", "");
  EXPECT_FALSE(ox::DeviceHasSpeakerChannelsProperty(plain));  // asked first, decides nothing for the speaker
  // The plain device is asked both before and after this one. Its answer must stay false, so a
  // result kept for the speaker must not leak to another UID.
  ox::Device_Speaker_Kelvane& speaker = Speaker("Speaker", channels);
  EXPECT_TRUE(ox::DeviceHasSpeakerChannelsProperty(speaker));
  EXPECT_TRUE(ox::DeviceHasSpeakerChannelsProperty(Speaker("Another", channels)));
  EXPECT_FALSE(ox::DeviceHasSpeakerChannelsProperty(plain));
}

// A driver may hand the whole blob over as one data object; it then stands for the description.
TEST_F(SpeakerTest, ACalibrationDataObjectIsTheBlobItself) {
  // Five bytes cannot be confused with the 304 that the description below asks for, so the
  // reported size tells which source was used.
  const uint8_t blob[5] = {1, 2, 3, 4, 5};
  const TL::QB::ObjectRef data(QBDataCreate(nullptr, blob, sizeof(blob)));
  const TL::QB::ObjectRef text(TL::QB::MakeString("not a blob"));
  const struct {
    const char* mUID;
    QBTypeRef mValue;
    int32_t mStatus;
  } cases[] = {{"Data", data.get(), 0}, {"Text", text.get(), static_cast<int32_t>(FourCC("!dat"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mUID);
    // Both cases also carry a valid description and all its bytes. The text object must still fail
    // with '!dat': a bad object under 'SCDt' does not fall back to them.
    ox::Device_Speaker_Kelvane& speaker =
        Speaker(c.mUID, Properties({Calibration(1, 3, 100), Property("SCDa", "outp", HexBytes(304))}));
    ASSERT_EQ(mHost->ChangeObjectProperty(speaker.GetObjectID(), Addr("SCDt", "outp"),
                                          corvail::PropertyValue::Object(c.mValue)),
              0);
    mHost->WaitForIdle();
    EXPECT_EQ(StatusOf([&] { speaker.CopyCalibrationData(); }), c.mStatus);
    if (c.mStatus != 0) continue;
    EXPECT_EQ(speaker.GetPropertyDataSize(Addr("dfpp"), sizeof(kCalibrationQualifier), kCalibrationQualifier),
              sizeof(blob));
    std::vector<uint8_t> buffer(8, 0xEE);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    speaker.GetPropertyData(Addr("dfpp"), sizeof(kCalibrationQualifier), kCalibrationQualifier, size, buffer.data());
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), std::vector<uint8_t>(blob, blob + 5));
  }
}

}  // namespace
}  // namespace devicestest
