// The stream base: its own identity properties, element-name mapping to the device, the format
// list's lifetime, the device mutex around its operations, and Show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "StreamTestSupport.h"
#include "utilities/TolvaneQB.h"

namespace streamtest {
namespace {

class StreamTest : public ::testing::Test {
 protected:
  TestDevice device;
  TestStream input{device, true, 3};
  TestStream output{device, false, 1};
  void SetUp() override {
    device.AddStream(&input);
    device.AddStream(&output);
  }

  uint32_t GetNumber(TestStream& stream, const char (&selector)[5]) {
    uint32_t value = 0xDEADBEEF;
    uint32_t size = sizeof(value);
    stream.GetPropertyData(Addr(selector), 0, nullptr, size, &value);
    EXPECT_EQ(size, sizeof(value));
    return value;
  }

  std::string GetString(TestStream& stream, const CorvailPropertyAddress& address) {
    QBStringRef text = nullptr;
    uint32_t size = sizeof(text);
    stream.GetPropertyData(address, 0, nullptr, size, &text);
    TL::QB::ObjectRef held(text);
    return text == nullptr ? std::string("<null>") : ox::QBStringToStdString(text);
  }
};

TEST_F(StreamTest, AnswersItsIdentityNumbersAndRefusesOtherSizes) {
  struct Case {
    uint32_t selector;
    uint32_t inputValue;
    uint32_t outputValue;
  };
  const Case cases[] = {{FourCC("sdir"), 1, 0}, {FourCC("term"), 0, 0}, {FourCC("schn"), 3, 1}, {FourCC("ltnc"), 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(corvail::FourCCToString(c.selector));
    const CorvailPropertyAddress address{c.selector, FourCC("glob"), 0};
    EXPECT_TRUE(input.HasProperty(address));
    EXPECT_FALSE(input.IsPropertySettable(address));
    EXPECT_EQ(input.GetPropertyDataSize(address, 0, nullptr), 4u);
    uint32_t value = 0;
    uint32_t size = 4;
    input.GetPropertyData(address, 0, nullptr, size, &value);
    EXPECT_EQ(value, c.inputValue);
    output.GetPropertyData(address, 0, nullptr, size, &value);
    EXPECT_EQ(value, c.outputValue);

    uint64_t wide = 0x1111111111111111ull;
    uint32_t wrongSize = 8;
    EXPECT_EQ(StatusOf([&] { input.GetPropertyData(address, 0, nullptr, wrongSize, &wide); }), Status("!siz"));
    EXPECT_EQ(wide, 0x1111111111111111ull);
  }
}

TEST_F(StreamTest, NamesComeFromTheStreamAndTheDeviceAtTheMappedChannel) {
  EXPECT_FALSE(input.HasProperty(Addr("lnam")));
  EXPECT_EQ(GetString(input, Addr("lnam")), "<null>");
  input.mName = "Mic";
  EXPECT_TRUE(input.HasProperty(Addr("lnam")));
  EXPECT_EQ(GetString(input, Addr("lnam")), "Mic");
  EXPECT_EQ(GetString(input, Addr("lmak")), "Maker");

  // Input stream at device channel 3: its element 2 is the device's input channel 4.
  EXPECT_EQ(GetString(input, Addr("lchn", "glob", 2)), "inpt 4");
  EXPECT_EQ(GetString(input, Addr("lchn", "glob", 0)), "inpt 0");
  EXPECT_EQ(GetString(output, Addr("lchn", "glob", 2)), "outp 2");
  // The device answers no category or number names, so the stream has none either.
  EXPECT_FALSE(input.HasProperty(Addr("lccn")));
  EXPECT_EQ(GetString(input, Addr("lcnn", "glob", 1)), "<null>");

  uint32_t size = 4;
  QBStringRef text = nullptr;
  EXPECT_EQ(StatusOf([&] { input.GetPropertyData(Addr("lnam"), 0, nullptr, size, &text); }), Status("!siz"));
}

TEST_F(StreamTest, FormatSelectorsLiveExactlyAsLongAsTheFormatList) {
  TestStream stream(device, false, 5);
  for (uint32_t selector : {FourCC("nsrt"), FourCC("nsr#"), FourCC("sfmt"), FourCC("sfma"), FourCC("pft "),
                            FourCC("pfta")}) {
    const CorvailPropertyAddress address{selector, FourCC("outp"), 7};
    EXPECT_TRUE(stream.HasProperty(address)) << corvail::FourCCToString(selector);
  }
  EXPECT_TRUE(stream.IsPropertySettable(Addr("sfmt")));
  EXPECT_EQ(stream.GetPropertyDataSize(Addr("pft "), 0, nullptr), 40u);

  stream.Teardown();
  EXPECT_EQ(stream.GetFormatList(), nullptr);
  EXPECT_FALSE(stream.HasProperty(Addr("sfmt")));
  EXPECT_TRUE(stream.HasProperty(Addr("lisa")));
  EXPECT_EQ(StatusOf([&] { stream.GetPropertyDataSize(Addr("sfmt"), 0, nullptr); }), Status("who?"));
  stream.Initialize();
  EXPECT_TRUE(stream.HasProperty(Addr("sfmt")));
}

TEST_F(StreamTest, PropertyCallsHoldTheDeviceMutexAndReleaseOnlyWhatTheyTook) {
  ox::VLMutex* mutex = device.GetObjectStateMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(output.GetObjectStateMutex(), mutex);
  output.Offer({Ranged(Lpcm(16, false), 44100, 48000)});
  bool heldDuringApply = false;
  output.mOnApply = [&] { heldDuringApply = mutex->IsOwnedByCurrentThread(); };

  const VLStreamBasicDescription request = Lpcm(16, false, 2, 48000.0);
  output.SetPropertyData(Addr("pft "), 0, nullptr, sizeof(request), &request, nullptr);
  EXPECT_TRUE(heldDuringApply);
  EXPECT_TRUE(mutex->IsFree());

  {
    ox::VLMutex::Locker held(*mutex);
    output.SetPropertyData(Addr("pft "), 0, nullptr, sizeof(request), &request, nullptr);
    EXPECT_TRUE(mutex->IsOwnedByCurrentThread());
  }
  EXPECT_TRUE(mutex->IsFree());
}

TEST_F(StreamTest, ShowPrintsWholeCharactersOfALongName) {
  std::string name;
  while (name.size() < 300) name += "\xC3\xA9";  // two-byte characters: 255 bytes cannot end on one
  input.mName = name;
  ::testing::internal::CaptureStdout();
  input.Show();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  const std::string expected =
      "\tClass:\t\tAudio Stream\n\tName:\t\t" + name.substr(0, 254) + "\n\tDirection:\tInput\n\tChannels:\t2\n";
  EXPECT_NE(printed.find(expected), std::string::npos) << printed;
  EXPECT_EQ(printed.rfind("Object ID:", 0), 0u) << printed;
}

}  // namespace
}  // namespace streamtest
