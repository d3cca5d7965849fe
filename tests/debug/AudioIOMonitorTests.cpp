// Which streams an audio IO monitor records, by direction, port type and visibility, and the
// lines it writes about them (the capture scope runs at the trace level here).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "JaskerStandIn.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "streams/AudioIOMonitor.h"
#include "streams/MakeMonitorName.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using ox::StreamIdentity;

CorvailStreamBasicDescription Format(uint32_t inFormatID = kCorvailFormatLinearPCM) {
  CorvailStreamBasicDescription format{};
  format.mSampleRate = 48000.0;
  format.mFormatID = inFormatID;
  format.mBytesPerPacket = 8;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = 8;
  format.mChannelsPerFrame = 2;
  format.mBitsPerChannel = 32;
  return format;
}

// The ports share one type and one visibility. A count above 1 stands for a stream that feeds
// several ports at once, which the monitor treats differently from a single port.
ox::PortList Ports(uint32_t inPortType, bool inVisible, size_t inCount = 1) {
  ox::PortList ports;
  for (size_t i = 0; i < inCount; ++i) {
    ports.push_back(std::make_shared<oxtest::TestPort>(inPortType, 0, nullptr, FourCC("pcwi"), "port",
                                                       inVisible ? ox::kPortFlag_Visible : 0));
  }
  return ports;
}

class AudioIOMonitorTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the bodies can rely on the library
  // being there.
  void SetUp() override {
    ox::InitializeLogging();
    if (!LibraryMapped()) GTEST_SKIP() << "runs with the stand-in capture library";
  }
  // Looks just at whether the variable is set; an empty value counts as set.
  static bool LibraryMapped() { return std::getenv("ORVEX_LIBRARY_PATH_LIBJASKER") != nullptr; }
};

// The options of a capture while no ring-buffer duration adds its bit. A RingBufferDuration
// default seen by this process would make the comparison below fail.
constexpr uint64_t kPlainOptions = 0x22111;

TEST_F(AudioIOMonitorTest, EachStreamTakesTheRowOfItsDirectionAndPortType) {
  struct Case {
    int32_t mDirection;
    uint32_t mPortType;
    bool mVisible;
    size_t mPorts;
    bool mEnabled;
    bool mEntry;
    const char* mDirectory;  // of the capture made; null: none
    std::vector<std::string> mLines;  // the format line's "%s" filled in below
  };
  const char* const kOX = "/tmp/AudioCapture/OX";
  const char* const kANC = "/tmp/AudioCapture/ANC";
  const std::string format = ox::StreamFormatToString(Format());
  const StreamIdentity input{0, 0, 1, 0};
  const StreamIdentity output{1, 0, 2, 0};
  const std::string inputText = "stream identity: " + ox::StreamIdentityToString(input);
  const std::string outputText = "stream identity: " + ox::StreamIdentityToString(output);
  // Visibility decides for user streams: 'pspk' output is recorded when visible and ignored when
  // not, while 'puln' is recorded though hidden. The special input rows need a single port: one
  // hidden 'panc' goes to the ANC folder, but two visible ones are plain user input in the OX
  // folder. A disabled monitor still makes the 'panc' capture, yet makes no entry for 'pmbi'
  // although it logs the same lines.
  const Case cases[] = {
      {1, FourCC("puln"), false, 1, true, true, kOX, {"Set stream format for baseband uplink: " + format, outputText}},
      {1, FourCC("pspk"), true, 1, true, true, kOX, {"Set stream format for user output: " + format, outputText}},
      {1, FourCC("pspk"), false, 1, true, false, nullptr, {"ignoring output stream that is not client visible"}},
      {1, FourCC("pdln"), true, 1, true, true, kOX, {"Set stream format for user output: " + format, outputText}},
      {1, FourCC("pspk"), true, 2, true, true, kOX, {"Set stream format for user output: " + format, outputText}},
      {0, FourCC("hdbi"), false, 1, true, true, kOX, {"Set stream format for haptic debug: " + format}},
      {0, FourCC("pa2t"), false, 1, true, true, kOX,
       {"Set stream format for BluetoothA2DP input tap stream: " + format, inputText}},
      {0, FourCC("panc"), false, 1, true, true, kANC, {"Set stream format for EANC audio: " + format}},
      {0, FourCC("panc"), false, 1, false, true, kANC, {"Set stream format for EANC audio: " + format}},
      {0, FourCC("pdln"), false, 1, true, true, kOX, {"Set stream format for baseband downlink: " + format, inputText}},
      {0, FourCC("phft"), false, 1, true, true, kOX,
       {"Set stream format for BluetoothHFP input tap stream: " + format, inputText}},
      {0, FourCC("pspr"), true, 1, true, false, nullptr, {"identified speaker protection stream"}},
      {0, FourCC("pstp"), false, 1, true, true, kOX, {"Set stream format for speaker input tap stream: " + format, inputText}},
      {0, FourCC("pmbi"), true, 1, true, true, kOX, {"Set stream format for user input: " + format, inputText}},
      {0, FourCC("pmbi"), true, 1, false, false, nullptr, {"Set stream format for user input: " + format, inputText}},
      {0, FourCC("pmbi"), false, 1, true, false, nullptr, {"ignoring input stream that is not client visible"}},
      {0, FourCC("panc"), true, 2, true, true, kOX, {"Set stream format for user input: " + format, inputText}},
  };
  for (const Case& c : cases) {
    const std::string what = ox::FourCCToString(c.mPortType) + " direction " + std::to_string(c.mDirection) +
                             " ports " + std::to_string(c.mPorts) + (c.mVisible ? " visible" : "") +
                             (c.mEnabled ? " enabled" : "");
    SCOPED_TRACE(what);
    // A new monitor for each row keeps the table empty at the start, so the size check below sees
    // this row's entry alone.
    ox::AudioIOMonitor monitor(c.mEnabled, "vdef0");
    const StreamIdentity& identity = c.mDirection != 0 ? output : input;
    const logging::CaptureSink sink;
    monitor.SetStreamFormat(identity, Format(), Ports(c.mPortType, c.mVisible, c.mPorts));
    EXPECT_EQ(monitor.FindCapture(identity) != nullptr, c.mEntry);
    EXPECT_EQ(monitor.GetCaptures().size(), c.mEntry ? 1u : 0u);
    EXPECT_EQ(oxtest::TextsAmong(sink, c.mLines), c.mLines);
    const std::shared_ptr<ox::AudioCapturer>* const entry = monitor.FindCapture(identity);
    if (entry == nullptr) continue;
    JaskerStandInCapture record{};
    ASSERT_EQ(oxtest::DescribeStandInCapture(entry->get(), record), c.mDirectory != nullptr);
    if (c.mDirectory == nullptr) continue;
    // With several ports the name is built from 'brdc' in place of the ports' own type, so two
    // 'pspk' ports are expected under 'brdc'.
    const uint32_t portType = c.mPorts == 1 ? c.mPortType : FourCC("brdc");
    EXPECT_STREQ(record.mDirectory, c.mDirectory);
    // The expected name comes from the same helper, so this checks the port type, identity and
    // device name that go into it and not how the name is spelled.
    EXPECT_EQ(record.mName, ox::MakeMonitorName(portType, identity, "vdef0"));
    EXPECT_EQ(record.mOptions, kPlainOptions);
    EXPECT_EQ(record.mFileType, FourCC("vlff"));
    EXPECT_EQ(record.mReserved, 0u);
    EXPECT_EQ(record.mFormat.mBytesPerFrame, 8u);
  }
}

TEST_F(AudioIOMonitorTest, ASecondConfigurationReplacesTheCaptureAndTheMonitorTakesItsOwnAlong) {
  // Counts are compared with this starting value, so captures alive before the test do not matter.
  const uint32_t before = oxtest::LiveStandInCaptures();
  {
    ox::AudioIOMonitor monitor(true, "vdef0");
    const ox::PortList mic = Ports(FourCC("pmbi"), true);
    monitor.SetStreamFormat({0, 0, 1, 0}, Format(), mic);
    monitor.SetStreamFormat({0, 0, 1, 1}, Format(), mic);
    EXPECT_EQ(oxtest::LiveStandInCaptures(), before + 2);
    // A bare pointer adds no reference. A copy of the shared pointer would keep the old capture
    // alive, and the count below would be before + 3.
    const ox::AudioCapturer* const first = monitor.FindCapture({0, 0, 1, 0})->get();
    monitor.SetStreamFormat({0, 0, 1, 0}, Format(), mic);
    EXPECT_EQ(oxtest::LiveStandInCaptures(), before + 2) << "the replaced capture is gone";
    EXPECT_NE(monitor.FindCapture({0, 0, 1, 0})->get(), first);
    float samples[16] = {};
    // The sizes agree with Format: 16 floats are 64 bytes, and at 8 bytes per frame that is 8
    // frames.
    monitor.ProcessInputBuffer({0, 0, 1, 0}, CorvailBuffer{2, 64, samples}, 8);
    JaskerStandInCapture record{};
    ASSERT_TRUE(oxtest::DescribeStandInCapture(monitor.FindCapture({0, 0, 1, 0})->get(), record));
    // One write shows that the buffer went to the replacement, whose count began at zero.
    EXPECT_EQ(record.mWrites, 1u);
    EXPECT_EQ(record.mFrames, 8u);
  }
  // The monitor has left its scope, and both of its captures must have gone with it.
  EXPECT_EQ(oxtest::LiveStandInCaptures(), before);
}

// Run also without the library: configured streams then have entries but no capture.
TEST(AudioIOMonitorWithoutLibrary, ConfiguredStreamsHaveEmptyEntries) {
  ox::InitializeLogging();
  if (std::getenv("ORVEX_LIBRARY_PATH_LIBJASKER") != nullptr) GTEST_SKIP() << "runs without the capture library";
  ox::AudioIOMonitor monitor(true, "vdef0");
  monitor.SetStreamFormat({0, 0, 1, 0}, Format(), Ports(FourCC("pmbi"), true));
  // A hidden 'panc' stream is used beside the visible microphone, so that the noise-cancellation
  // row is tried without the library as well as the user input row.
  monitor.SetStreamFormat({0, 1, 0, 2}, Format(), Ports(FourCC("panc"), false));
  ASSERT_EQ(monitor.GetCaptures().size(), 2u);
  for (const auto& [identity, capture] : monitor.GetCaptures()) EXPECT_EQ(capture, nullptr);
  float samples[16] = {};
  EXPECT_NO_THROW(monitor.ProcessInputBuffer({0, 0, 1, 0}, CorvailBuffer{2, 64, samples}, 8));
}

TEST_F(AudioIOMonitorTest, OnlyLinearPCMIsLookedAtAndItNeedsAPort) {
  ox::AudioIOMonitor monitor(true, "vdef0");
  {
    const logging::CaptureSink sink;
    // The port list is empty here too, and yet nothing is thrown or logged: the format is looked
    // at before the ports. With linear PCM the same empty list raises the precondition error
    // below.
    EXPECT_NO_THROW(monitor.SetStreamFormat({0, 0, 1, 0}, Format(FourCC("aac ")), {}));
    EXPECT_EQ(sink.Count(), 0u);
  }
  const logging::CaptureSink sink;
  try {
    monitor.SetStreamFormat({0, 0, 1, 0}, Format(), {});
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Precondition failure.");
  }
  EXPECT_EQ(oxtest::CountText(sink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
  // Neither the ignored format nor the failed call may leave an entry behind.
  EXPECT_TRUE(monitor.GetCaptures().empty());
}

TEST_F(AudioIOMonitorTest, StartAndStopOnlySaySo) {
  ox::AudioIOMonitor monitor(true, "");
  // The sink is made after the monitor, so that lines from its construction stay out of the exact
  // comparison below.
  const logging::CaptureSink sink;
  monitor.StartIO();
  monitor.StopIO();
  EXPECT_EQ(oxtest::Texts(sink), (std::vector<std::string>{"Starting I/O", "Stopping I/O"}));
}

}  // namespace
