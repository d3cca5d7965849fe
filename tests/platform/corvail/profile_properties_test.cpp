// Device properties a profile names: a microphone's voice processing marker and the output
// channel layout the multi-route aggregate combines.
#include "HostTestSupport.h"

namespace corvail::test {
namespace {

TEST_F(HostTest, AChannelLayoutAnswersBothLayoutSelectorsOfTheOutputScopeOnly) {
  std::string error;
  const CorvailObjectID device = host->AddDevice(
      R"({"uid": "Layout", "channelLayout": [1, 2, 42], "streams": [{"direction": "output", "channels": 3}]})", &error);
  ASSERT_NE(device, 0u) << error;
  for (const CorvailPropertyAddress& address : {Addr("srnd", "outp"), Addr("srdd", "outp")}) {
    uint32_t size = 0;
    ASSERT_EQ(CorvailObjectGetPropertyDataSize(device, &address, 0, nullptr, &size), 0);
    // Twelve bytes of header are three 32-bit words, and each channel adds five more words, one
    // label and four others. Three channels give 12 + 60 = 72 bytes, so the buffer below holds 18
    // words.
    EXPECT_EQ(size, 12u + 20u * 3);
    // The buffer starts out non-zero, so the zero words expected below must have been written by
    // the call.
    std::vector<uint32_t> words(size / 4, 0xEEEEEEEE);
    ASSERT_EQ(CorvailObjectGetPropertyData(device, &address, 0, nullptr, &size, words.data()), 0);
    EXPECT_EQ((std::vector<uint32_t>(words.begin(), words.begin() + 3)), (std::vector<uint32_t>{0, 0, 3}));
    for (uint32_t d = 0; d < 3; ++d) {
      // Channel d starts at word 3 + 5 * d, which puts the labels at words 3, 8 and 13 and the
      // four zero words of each channel right behind its label.
      EXPECT_EQ(words[3 + 5 * d], (std::vector<uint32_t>{1, 2, 42})[d]);
      EXPECT_EQ((std::vector<uint32_t>(words.begin() + 4 + 5 * d, words.begin() + 8 + 5 * d)),
                (std::vector<uint32_t>{0, 0, 0, 0}));  // flags and coordinates
    }
  }
  const CorvailPropertyAddress input = Addr("srnd", "inpt");
  EXPECT_FALSE(CorvailObjectHasProperty(device, &input));
  const CorvailPropertyAddress marker = Addr("svcd");
  EXPECT_FALSE(CorvailObjectHasProperty(device, &marker));
}

TEST_F(HostTest, AMicrophoneMayCarryTheVoiceProcessingMarker) {
  std::string error;
  const CorvailObjectID marked = host->AddDevice(
      R"({"uid": "Marked", "svcd": true, "streams": [{"direction": "input", "channels": 1}]})", &error);
  // A marker of false has to act as if the property were absent: the device is accepted, but the
  // selector is not there to be found.
  const CorvailObjectID unmarked = host->AddDevice(
      R"({"uid": "Unmarked", "svcd": false, "streams": [{"direction": "input", "channels": 1}]})", &error);
  ASSERT_NE(marked, 0u) << error;
  ASSERT_NE(unmarked, 0u) << error;
  const CorvailPropertyAddress marker = Addr("svcd");
  EXPECT_TRUE(CorvailObjectHasProperty(marked, &marker));
  EXPECT_FALSE(CorvailObjectHasProperty(unmarked, &marker));
}

TEST_F(HostTest, MalformedNamedPropertiesRefuseTheDevice) {
  // Each text is well-formed JSON with one value of the wrong kind: a number for a boolean, a bare
  // number for a list, a negative label and a label given as text.
  for (const char* json : {R"({"uid": "A", "svcd": 1})", R"({"uid": "B", "channelLayout": 2})",
                           R"({"uid": "C", "channelLayout": [-1]})", R"({"uid": "D", "channelLayout": ["L"]})"}) {
    SCOPED_TRACE(json);
    // A fresh string for each case keeps the message of one refusal from passing for that of the
    // next.
    std::string error;
    EXPECT_EQ(host->AddDevice(json, &error), 0u);
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace corvail::test
