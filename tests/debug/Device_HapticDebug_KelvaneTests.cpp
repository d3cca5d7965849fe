// The haptic debug capture devices: the driver's default data sources kept in their file in the
// state folder (one per test), the sources to capture, and which device masters the debug
// aggregate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../utilities/TestSupport.h"
#include "FreshProcess.h"
#include "LogTexts.h"
#include "TempDir.h"
#include "TestPorts.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "debug/Device_BasicDSP_Debug.h"
#include "debug/Device_ExtendedHapticDebug_Kelvane.h"
#include "log/CaptureSink.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

// Builds haptic debug devices on a simulated host and checks the data sources they keep, the ones
// they capture and the questions they answer about ports. AddDevice describes a device to the host
// as JSON, with the driver's sources where a test needs them; a device object is then constructed
// on the returned ID. The device keeps the driver's defaults as raw four-byte codes in a file
// named after the channel count, which ReadFile and WriteFile let the tests inspect or prepare.
// Code, CodeList and Codes turn the same four-letter names into a number, a JSON array and the
// expected vector.
uint32_t Code(const char* inCode) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<unsigned char>(inCode[i]);
  return code;
}

// Writes the codes as decimal numbers in a JSON array: "abcd" is 0x61626364 and gives
// [1633837924]. No codes give [].
std::string CodeList(const std::vector<const char*>& inCodes) {
  std::string list;
  for (const char* code : inCodes) list += (list.empty() ? "" : ", ") + std::to_string(Code(code));
  return "[" + list + "]";
}

std::vector<uint32_t> Codes(const std::vector<const char*>& inCodes) {
  std::vector<uint32_t> codes;
  for (const char* code : inCodes) codes.push_back(Code(code));
  return codes;
}

// Reads the whole file and takes its bytes as values in the machine's own byte order. Bytes left
// over after the last full value are dropped, so 49 bytes give 12 values; outBytes still reports
// 49. A missing file reads as empty.
std::vector<uint32_t> ReadFile(const std::string& inPath, size_t* outBytes = nullptr) {
  std::ifstream file(inPath, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (outBytes != nullptr) *outBytes = bytes.size();
  std::vector<uint32_t> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Replaces whatever the file held. The extra bytes go after the values and make a file whose size
// is not a multiple of four.
void WriteFile(const std::string& inPath, const std::vector<uint32_t>& inValues, size_t inExtraBytes = 0) {
  std::ofstream file(inPath, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(inValues.data()), static_cast<std::streamsize>(inValues.size() * 4));
  for (size_t i = 0; i < inExtraBytes; ++i) file.put('x');
}

class HapticDebugDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    // Has to be set before a device is made, since the device looks for its defaults file in this
    // folder. A value from outside is overwritten.
    setenv("ORVEX_STATE_DIR", mState.Path().c_str(), 1);
  }
  // The folder goes away with the fixture, so the variable must not go on pointing at it.
  void TearDown() override { unsetenv("ORVEX_STATE_DIR"); }

  // Must give the name the device itself uses: 11 channels give hdds11.dat. As the name holds just
  // the channel count, two devices with equal counts share one file.
  std::string DefaultsFile(size_t inChannels) const {
    return (mState.Path() / ("hdds" + std::to_string(inChannels) + ".dat")).string();
  }

  // A host device with the channels and, when given, the driver's sources and the offered ones.
  CorvailObjectID AddDevice(const std::string& inUID, size_t inChannels, const std::vector<const char*>& inSources,
                            const std::vector<const char*>& inOffered) {
    std::string properties;
    // Without sources the device gets neither property, which is how a test gets a driver that has
    // no data sources.
    if (!inSources.empty()) {
      // The first property holds the sources the driver has selected and can be set; the second
      // lists those it offers. Tests pass different lists to tell the two apart.
      properties = R"(, "properties": [{"selector": "ssrc", "scope": "inpt", "value": {"u32s": )" +
                   CodeList(inSources) + R"(}, "settable": true, "variableSize": true}, {"selector": "ssc#", "scope": "inpt", "value": {"u32s": )" +
                   CodeList(inOffered) + R"(}, "variableSize": true}])";
    }
    const std::string json = R"({"uid": ")" + inUID + R"(", "streams": [{"direction": "input", "channels": )" +
                             std::to_string(inChannels) + "}]" + properties + "}";
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(json, &error);
    // A rejected description fails the test with the host's own message, but the test goes on with
    // ID 0.
    EXPECT_NE(id, 0u) << error;
    return id;
  }
  static QBStringRef UID(const std::string& inUID) {
    return QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8);
  }

  oxtest::TempDir mState{"orvex-haptic-state"};
  std::unique_ptr<corvail::Host> mHost;
};

TEST_F(HapticDebugDeviceTest, TheDriversDefaultsAreKeptInTheFileOfTheChannelCount) {
  const std::vector<const char*> sources = {"aaa1", "aaa2", "aaa3", "aaa4", "aaa5", "aaa6", "aaa7", "aaa8", "aaa9",
                                            "aa10", "aa11"};
  const CorvailObjectID id = AddDevice("Haptic Debug", 11, sources, sources);
  {
    ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
    EXPECT_EQ(device.GetDefaultDataSources(), Codes(sources));
  }
  size_t bytes = 0;
  EXPECT_EQ(ReadFile(DefaultsFile(11), &bytes), Codes(sources));
  // The file is the bare codes with nothing around them: 11 codes of 4 bytes are 44 bytes.
  EXPECT_EQ(bytes, 44u);
  // A later device reads the file back and does not ask the driver.
  const logging::CaptureSink sink;
  // Made on the same host device, after the sink, so the log holds the read of this second device
  // and not the write of the first.
  ox::Device_LunvarHapticDebug_Kelvane again(id, UID("Haptic Debug"));
  EXPECT_EQ(again.GetDefaultDataSources(), Codes(sources));
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Haptic debug (read) -- channels: 11"), 1u);
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Haptic debug (write)"), 0u);
}

TEST_F(HapticDebugDeviceTest, AFileThatDoesNotFitTheDriverIsRewrittenFromTheDriver) {
  const std::vector<const char*> sources = {"bbb1", "bbb2", "bbb3", "bbb4", "bbb5", "bbb6", "bbb7", "bbb8", "bbb9",
                                            "bb10", "bb11", "bb12"};
  const CorvailObjectID id = AddDevice("Haptic Debug", 12, sources, sources);
  // Other sources the driver offers are taken; trailing bytes short of a value are ignored.
  std::vector<uint32_t> kept = Codes(sources);
  // The order now differs from the driver's while all codes are still offered. Getting this order
  // back proves that the file was used and not the driver.
  std::swap(kept[0], kept[3]);
  // Twelve values and one extra byte make 49 bytes, and the file is still accepted.
  WriteFile(DefaultsFile(12), kept, 1);
  {
    ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
    EXPECT_EQ(device.GetDefaultDataSources(), kept);
  }
  std::vector<uint32_t> unknown = kept;
  unknown[5] = FourCC("keep");
  // Two ways not to fit: three values where the device has 12 channels, and twelve values of which
  // one is not offered by the driver.
  for (const std::vector<uint32_t>& bad : {std::vector<uint32_t>{FourCC("few1"), FourCC("few2"), FourCC("few3")}, unknown}) {
    WriteFile(DefaultsFile(12), bad);
    ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
    EXPECT_EQ(device.GetDefaultDataSources(), Codes(sources));
    // The bad file must be replaced as well as ignored, or the next device would meet it again.
    EXPECT_EQ(ReadFile(DefaultsFile(12)), Codes(sources));
  }
}

TEST_F(HapticDebugDeviceTest, TheFileIsMadeAfreshForTheOwnerAlone) {
  const std::vector<const char*> sources = {"eee1", "eee2", "eee3", "eee4"};
  const CorvailObjectID id = AddDevice("Haptic Debug", 4, sources, sources);
  { ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug")); }
  size_t bytes = 0;
  EXPECT_EQ(ReadFile(DefaultsFile(4), &bytes), Codes(sources));
  EXPECT_EQ(bytes, 16u);
  // Masking with perms::all leaves the nine ordinary permission bits, and the comparison is exact:
  // reading or writing by group or others would fail it, and so would execute rights.
  EXPECT_EQ(std::filesystem::status(DefaultsFile(4)).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const logging::CaptureSink sink;
  { ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug")); }
  // The file just made must also be accepted on the next start, so its permissions may not hinder
  // the device's own read.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "Haptic debug (read) -- channels: 4"), 1u);

  // A link at the file's place is neither followed nor written through.
  const std::string target = (mState.Path() / "target").string();
  // The target holds the same four codes in reverse, which would be a valid defaults file. If the
  // link were followed, the device would return the reversed order.
  WriteFile(target, Codes({"eee4", "eee3", "eee2", "eee1"}));
  // create_symlink fails when the path already exists, so the real file has to go first.
  std::filesystem::remove(DefaultsFile(4));
  std::filesystem::create_symlink(target, DefaultsFile(4));
  ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
  EXPECT_EQ(device.GetDefaultDataSources(), Codes(sources));
  // Unchanged contents show that the driver's defaults were not written through the link, and the
  // link itself is left in place.
  EXPECT_EQ(ReadFile(target), Codes({"eee4", "eee3", "eee2", "eee1"}));
  EXPECT_TRUE(std::filesystem::is_symlink(DefaultsFile(4)));
}

TEST_F(HapticDebugDeviceTest, WithoutADataSourcePropertyNothingIsKeptAndNothingCaptured) {
  const CorvailObjectID id = AddDevice("Haptic Debug", 13, {}, {});
  const logging::CaptureSink sink;
  ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
  EXPECT_TRUE(device.GetDefaultDataSources().empty());
  EXPECT_EQ(access(DefaultsFile(13).c_str(), F_OK), -1) << "no file";
  // The number of sources has to equal the number of channels: 0 against 13 gives an empty list
  // and one log line.
  EXPECT_TRUE(device.GetHapticDebugInputs().empty());
  EXPECT_EQ(oxtest::CountText(sink, "# of haptic debug inputs (0) does not equal 13"), 1u);
}

TEST_F(HapticDebugDeviceTest, TheDefaultsAreCapturedWhenTheDriverOffersThemAll) {
  const std::vector<const char*> sources = {"ccc1", "ccc2", "ccc3", "ccc4", "ccc5", "ccc6", "ccc7", "ccc8", "ccc9",
                                            "cc10", "cc11", "cc12", "cc13", "cc14"};
  std::vector<const char*> offered = sources;
  const CorvailObjectID id = AddDevice("Haptic Debug", 14, sources, offered);
  ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
  EXPECT_EQ(device.GetHapticDebugInputs(), Codes(sources));
  const logging::CaptureSink sink;
  // One source that is not offered is enough to refuse the list, though "ccc1" is offered; the log
  // names the one that failed.
  EXPECT_FALSE(device.AreDataSourcesSupported(Codes({"ccc1", "nope"})));
  EXPECT_EQ(oxtest::CountText(sink, "Haptic input source nope is not supported"), 1u);
  // An empty list holds nothing that could be refused, so it counts as supported.
  EXPECT_TRUE(device.AreDataSourcesSupported({}));
}

TEST_F(HapticDebugDeviceTest, EachKindAnswersForItsPortsAndItsMastery) {
  const CorvailObjectID one = AddDevice("DSP Debug1", 2, {}, {});
  const CorvailObjectID two = AddDevice("DSP Debug2", 2, {}, {});
  const CorvailObjectID basic = AddDevice("AudioDebug", 2, {}, {});
  // The two extended devices are set up alike apart from ID and UID, and yet just the first is
  // master.
  ox::Device_ExtendedHapticDebug_Kelvane first(one, UID("DSP Debug1"), nullptr);
  ox::Device_ExtendedHapticDebug_Kelvane second(two, UID("DSP Debug2"), nullptr);
  ox::Device_BasicDSP_Debug dsp(basic, UID("AudioDebug"));
  EXPECT_TRUE(first.IsMasterHapticDevice());
  EXPECT_FALSE(second.IsMasterHapticDevice());
  EXPECT_TRUE(dsp.IsMasterHapticDevice());
  EXPECT_TRUE(dsp.GetHapticDebugInputs().empty());
  // The basic kind accepts a code its driver was not told of, unlike the haptic debug device,
  // which compares with the offered list.
  EXPECT_TRUE(dsp.AreDataSourcesSupported(Codes({"what"})));
  EXPECT_EQ(dsp.GetPropertyElementForPortType(FourCC("hdbi")), 0u);
  EXPECT_EQ(first.GetPropertyElementForPortType(FourCC("panc")), 0u);
  EXPECT_EQ(first.GetPropertyElementForPortType(FourCC("hdbi")), 0u);
  // The two messages differ by the full stop at the end, so each device is paired with its own
  // text.
  const std::pair<ox::Device_HapticDebug_Kelvane*, const char*> refusals[] = {
      {&dsp, "Unsupported OrvexPortType."}, {&first, "Unsupported OrvexPortType"}};
  for (const auto& [device, message] : refusals) {
    // A new sink for each device, so that the count of one below belongs to this call alone.
    const logging::CaptureSink sink;
    try {
      device->GetPropertyElementForPortType(FourCC("pspk"));
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), message);
    }
    EXPECT_EQ(oxtest::CountText(sink, "Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (pspk)."),
              1u);
  }
  // 'panc' separates the kinds: the extended device answers 0 for it above, while the basic one
  // refuses it.
  EXPECT_THROW(dsp.GetPropertyElementForPortType(FourCC("panc")), std::logic_error);
}

TEST_F(HapticDebugDeviceTest, InitialisationPublishesTheHapticDebugInputPort) {
  const CorvailObjectID id = AddDevice("Haptic Debug", 3, {}, {});
  ox::SingletonFactory_Kelvane::CreateSingletons();  // the port manager hears of the new port
  {
    ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
    // The ports are published by Initialize and not by the constructor, which is why the tests
    // that skip it need no singletons.
    ASSERT_TRUE(device.Initialize());
    // AddDevice gives the host device a single input stream, which is the one counted here.
    EXPECT_EQ(device.GetNumberStreams(false), 1u);
    const ox::PortList ports = device.CopyPorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0]->GetPortType(), FourCC("hdbi"));
    EXPECT_EQ(ports[0]->GetFlags(), 0x421);
    EXPECT_EQ(ox::QBStringToStdString(ports[0]->CopyUID().Get()), "Haptic Debug Input");
    EXPECT_EQ(device.GetPropertyElementForPortType(ports[0]->GetPortType()), 0u);
    // The ports are taken back while the device and the port manager both still exist; the device
    // goes at the end of this block and the singletons after it.
    device.UnregisterAllPorts();
  }
  ox::SingletonFactory_Kelvane::DestroySingletons();
}

TEST_F(HapticDebugDeviceTest, OnlyTheFirstExtendedDeviceForwardsTrimGainsAndOnlyForTheCodecsPorts) {
  const CorvailObjectID one = AddDevice("DSP Debug1", 2, {}, {});
  const CorvailObjectID two = AddDevice("DSP Debug2", 2, {}, {});
  ox::Device_ExtendedHapticDebug_Kelvane first(one, UID("DSP Debug1"), nullptr);
  ox::Device_ExtendedHapticDebug_Kelvane second(two, UID("DSP Debug2"), nullptr);
  const oxtest::TestPort speaker(FourCC("pspk"));
  // The second device answers with no gains even for a port type the first one refuses, so it does
  // not get as far as judging the port.
  EXPECT_TRUE(second.GetTrimGains(speaker).empty());
  try {
    first.GetTrimGains(speaker);
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Attempt to get trim gains on port that is not internal mic or receiver");
  }
}

TEST(ParseFourCCList, TakesUpToEightTokensBetweenBlanksAndCommas) {
  ox::InitializeLogging();
  struct Case {
    const char* mText;
    std::vector<uint32_t> mCodes;
  };
  // Runs of blanks and commas make no empty tokens. A token that is not four characters long is
  // dropped but still uses up one of the eight places: in the last case "toolong" is the second
  // token, c008 the eighth, and c009 is not reached, which leaves seven codes.
  const Case cases[] = {
      {"abcd, efgh,ijkl  mnop", Codes({"abcd", "efgh", "ijkl", "mnop"})},
      {" ,, ", {}},
      {"abcd abcde efgh", Codes({"abcd", "efgh"})},
      {"c001 c002 c003 c004 c005 c006 c007 c008 c009 c010", Codes({"c001", "c002", "c003", "c004", "c005", "c006", "c007", "c008"})},
      {"c001 toolong c003 c004 c005 c006 c007 c008 c009", Codes({"c001", "c003", "c004", "c005", "c006", "c007", "c008"})},
  };
  for (const Case& c : cases) EXPECT_EQ(ox::ParseFourCCList(c.mText), c.mCodes) << c.mText;
  // Made after the loop, because a case there logs the same line about "abcde" and would raise the
  // count.
  const logging::CaptureSink sink;
  ox::ParseFourCCList("abcd abcde");
  EXPECT_EQ(oxtest::CountText(sink, "Skipping... 4cc code is not of size 4 : abcde"), 1u);
}

// Once "TDMDebugInputs" is found, the process keeps it: in a process of its own, which leaves
// no folder behind.
TEST_F(HapticDebugDeviceTest, TheDebugInputsDefaultNamesTheSourcesToCapture) {
  // Declared outside both functions so that the second one can delete the preferences folder the
  // first one made.
  std::unique_ptr<oxtest::TemporaryPreferences> preferences;
  oxtest::ExpectInAFreshProcess(
      [&] {
        preferences = std::make_unique<oxtest::TemporaryPreferences>();
        const std::vector<const char*> sources = {"ddd1", "ddd2", "ddd3", "ddd4"};
        // The driver offers the four named sources besides its defaults, so the named ones pass
        // the check against the offered list. As the defaults are all ddd codes, a result starting
        // with "abcd" can have come just from the preference.
        const std::vector<const char*> offered = {"ddd1", "ddd2", "ddd3", "ddd4", "abcd", "efgh", "ijkl", "mnop"};
        const CorvailObjectID id = AddDevice("Haptic Debug", 4, sources, offered);
        ox::Device_LunvarHapticDebug_Kelvane device(id, UID("Haptic Debug"));
        // Written after the device was constructed, so the key is looked up when the inputs are
        // asked for.
        preferences->WriteDomain(ox::RunTimeDefaults::kOrvexDomain,
                                 {{"TDMDebugInputs", oxtest::Text("abcd, efgh,ijkl  mnop")}});
        EXPECT_EQ(device.GetHapticDebugInputs(), Codes({"abcd", "efgh", "ijkl", "mnop"}));
        // Four sources fit the four channels, while "ab" is no valid code. Reading the key again
        // would therefore give a different answer from the first.
        preferences->WriteDomain(ox::RunTimeDefaults::kOrvexDomain, {{"TDMDebugInputs", oxtest::Text("ab")}});
        EXPECT_EQ(device.GetHapticDebugInputs(), Codes({"abcd", "efgh", "ijkl", "mnop"})) << "kept for the process";
      },
      [&] {
        // Resetting the pointer runs the destructor of the preferences, and the state folder is
        // then removed by hand, with errors ignored.
        preferences.reset();
        std::error_code ignored;
        std::filesystem::remove_all(mState.Path(), ignored);
      });
}

}  // namespace
