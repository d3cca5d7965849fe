// Request category and mode translation. The program runs twice: without the DSP library (an old
// voice processor) and, with ORVEX_TEST_VOICE_PROCESSOR=10, with a stand-in of version 10.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "device/RoutingCategoryTranslation.h"
#include "fennick/QBNumber.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;
using ox::CategoryMode;
using ox::RoutingCategoryTranslation;

bool ExpectsVoiceProcessorTen() {
  const char* const version = std::getenv("ORVEX_TEST_VOICE_PROCESSOR");
  return version != nullptr && std::string(version) == "10";
}

TL::QB::DictionaryRef Block(bool stereoChat = false) {
  return TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
      {"vp client stereo chat enabled",
       TL::QB::ObjectRef(stereoChat ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain)}});
}

CategoryMode Request(uint32_t category, uint32_t mode) {
  CategoryMode request{category, mode, ox::Option<uint32_t>()};
  request.mOutputMode.SetValue(FourCC("vpvo"));
  return request;
}

class RoutingCategoryTranslationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

TEST_F(RoutingCategoryTranslationTest, VoiceProcessorVersionIsTheConfiguredOne) {
  EXPECT_EQ(ox::PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9(), ExpectsVoiceProcessorTen());
}

TEST_F(RoutingCategoryTranslationTest, CategoriesModesAndDisallowedPorts) {
  const uint32_t prec = FourCC("prec"), pmbt = FourCC("pmbt"), phpb = FourCC("phpb");
  const struct {
    const char* category;
    const char* mode;
    bool block;
    const char* expectedCategory;
    const char* expectedModeTen;  // with a voice processor of version 10
    const char* expectedModeOld;
    std::set<uint32_t> disallowed;
  } cases[] = {
      {"cprB", "hacc", false, "cpar", "hacc", "hacc", {}},
      {"cprB", "imdf", false, "cpar", "imdf", "imdf", {pmbt, phpb}},
      {"cpBs", "hacc", false, "cpar", "hacc", "hacc", {prec}},
      {"cpBs", "imdf", false, "cpar", "imdf", "imdf", {pmbt, phpb, prec}},
      {"cprs", "vrcg", false, "cspr", "vrcg", "vrcg", {prec}},
      {"cpar", "vrcg", false, "cspr", "vrcg", "vrcg", {}},
      {"crcB", "imdf", false, "crec", "imdf", "imdf", {pmbt}},
      {"cvct", "vrcg", false, "cpar", "imvc", "imvc", {}},
      {"cvct", "abcd", true, "cpar", "vpvi", "vpvi", {}},
      {"cpar", "rmvc", false, "cpar", "imoc", "imoc", {}},
      {"cpar", "rmvc", true, "cpar", "rmvc", "rmvc", {}},
      {"cpar", "imoc", true, "cpar", "vpvo", "vpvo", {}},
      {"cpar", "imvc", true, "cpar", "vpvi", "vpvi", {}},
      {"cpar", "gmct", true, "cpar", "vpgc", "vpgc", {}},
      {"cpar", "fdra", true, "cpar", "fdra", "fdra", {}},
      {"cpar", "imdf", true, "cpar", "vpvo", "imdf", {}},
      {"cprs", "imdf", true, "cpar", "vpvo", "imdf", {prec}},
      {"crec", "imdf", true, "crec", "imdf", "imdf", {}},
      {"cspr", "imdf", false, "cspr", "imdf", "imdf", {}},
  };
  const bool versionTen = ExpectsVoiceProcessorTen();
  for (const auto& c : cases) {
    const CategoryMode request = Request(oxtest::Code(c.category), oxtest::Code(c.mode));
    boost::optional<uint32_t> stereoChat;
    const RoutingCategoryTranslation result =
        ox::TranslateRoutingCategoryAndMode(request, c.block ? Block() : TL::QB::DictionaryRef(), stereoChat);
    const std::string name = std::string(c.category) + "/" + c.mode + (c.block ? " with a block" : "");
    EXPECT_EQ(ox::FourCCToString(result.mCategory), c.expectedCategory) << name;
    EXPECT_EQ(ox::FourCCToString(result.mMode), versionTen ? c.expectedModeTen : c.expectedModeOld) << name;
    EXPECT_EQ(result.mDisallowedPortTypes, c.disallowed) << name;
    EXPECT_TRUE(result.mOutputMode == request.mOutputMode) << name;
    EXPECT_FALSE(stereoChat) << name;
    const RoutingCategoryTranslation dropped =
        ox::GetTranslatedRoutingCategoryAndMode(request, c.block ? Block() : TL::QB::DictionaryRef());
    EXPECT_EQ(dropped.mMode, result.mMode) << name;
    EXPECT_EQ(dropped.mCategory, result.mCategory) << name;
  }
}

TEST_F(RoutingCategoryTranslationTest, MalformedSessionsAreLoggedByWhatDecided) {
  boost::optional<uint32_t> stereoChat;
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("cpar"), FourCC("imdf")), Block(), stereoChat);
  const bool versionTen = ExpectsVoiceProcessorTen();
  EXPECT_EQ(oxtest::CountText(mSink, "Is VP vX device, so we will turn this non chat mode into voice chat for now."),
            versionTen ? 1u : 0u);
  EXPECT_EQ(oxtest::CountText(mSink, "Not a VP vX device, so using the original behavior"), versionTen ? 0u : 1u);
  EXPECT_TRUE(mSink.FindContaining("VP block was provided, but not in a chat mode!"));

  mSink.Clear();
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("crec"), FourCC("imdf")), Block(), stereoChat);
  EXPECT_EQ(oxtest::CountText(mSink, "Not in a play & record category, so using the original behavior"), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Not a VP vX device, so using the original behavior"), versionTen ? 0u : 1u);
}

TEST_F(RoutingCategoryTranslationTest, ObsoleteCategoriesAndRemoteChatAreLogged) {
  boost::optional<uint32_t> stereoChat;
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("cprB"), FourCC("imdf")), {}, stereoChat);
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("cpar"), FourCC("rmvc")), {}, stereoChat);
  EXPECT_EQ(oxtest::CountText(mSink, "kOrvexPlugInRoutingCategoryPlayAndRecordNoBT is now obsolete."), 1u);
  EXPECT_EQ(
      oxtest::CountText(mSink, "Converting RemoteVoiceChat mode to VoiceChat mode since the VP is not (yet) in use"),
      1u);
}

TEST_F(RoutingCategoryTranslationTest, StereoChatOnlyWithATrueKeyInANonEmptyBlock) {
  boost::optional<uint32_t> stereoChat;
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("cpar"), FourCC("vrcg")), Block(true), stereoChat);
  ASSERT_TRUE(stereoChat);
  EXPECT_EQ(*stereoChat, FourCC("sfer"));

  boost::optional<uint32_t> untouched;
  const TL::QB::DictionaryRef empty = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{});
  const RoutingCategoryTranslation result =
      ox::TranslateRoutingCategoryAndMode(Request(FourCC("cpar"), FourCC("rmvc")), empty, untouched);
  EXPECT_EQ(result.mMode, FourCC("imoc"));  // an empty block is no block
  ox::TranslateRoutingCategoryAndMode(Request(FourCC("cpar"), FourCC("imvc")), Block(false), untouched);
  EXPECT_FALSE(untouched);
}

TEST_F(RoutingCategoryTranslationTest, RefusedRequests) {
  boost::optional<uint32_t> stereoChat;
  try {
    ox::TranslateRoutingCategoryAndMode(Request(FourCC("cvoc"), FourCC("imdf")), Block(), stereoChat);
    FAIL() << "voice chat category accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "kOrvexPlugInRoutingCategoryVoiceChat is obsolete. Please use kOrvexPlugInRoutingCategoryPlayAndRecord "
                 "+ kOrvexPlugInMode_VoiceChat.");
  }
  for (const CategoryMode& request : {Request(0, FourCC("imdf")), Request(FourCC("cpar"), 0)}) {
    EXPECT_THROW(ox::TranslateRoutingCategoryAndMode(request, {}, stereoChat), std::logic_error);
  }
  EXPECT_EQ(oxtest::CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 2u);
}

}  // namespace
