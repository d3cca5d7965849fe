// Cover state reports through stand-in statistics, issue detector and DSP libraries that the
// library path map points at.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "device/Orvex_Utilities.h"
#include "fennick/QBDictionary.h"
#include "log/CaptureSink.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/TolvaneQB.h"

namespace {

using ox::FlexlidStateReporter;

void* Loaded(const char* inPath) {
  return dlopen(ox::MapRunTimeLibraryPath(inPath).c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

template <class Proc>
Proc Find(const char* inPath, const char* inName) {
  void* const library = Loaded(inPath);
  return library != nullptr ? reinterpret_cast<Proc>(dlsym(library, inName)) : nullptr;
}

std::string MuteCalls() {
  const auto calls = Find<const char* (*)()>("/usr/lib/libGorvane.so", "GorvaneStandInMuteCalls");
  return calls != nullptr ? calls() : "";
}

uint32_t AnalyzerRegistrations() {
  const auto count = Find<uint32_t (*)()>("/usr/lib/plendrix/libFrestle.so", "FrestleStandInRegistrations");
  return count != nullptr ? count() : 0;
}

struct Sent {
  std::string mState;
  int32_t mCategory = 0;
  int32_t mType = 0;
};

std::vector<Sent> SentMessages() {
  const auto count = Find<uint32_t (*)()>("/usr/lib/libHollin.so", "HollinStandInMessageCount");
  const auto message =
      Find<QBDictionaryRef (*)(uint32_t, int32_t*, int32_t*)>("/usr/lib/libHollin.so", "HollinStandInMessage");
  std::vector<Sent> sent;
  if (count == nullptr || message == nullptr) return sent;
  const TL::QB::StringRef key = TL::QB::MakeString("FlexlidState");
  for (uint32_t index = 0; index < count(); ++index) {
    Sent one;
    const QBDictionaryRef dictionary = message(index, &one.mCategory, &one.mType);
    one.mState = ox::QBStringToStdString(static_cast<QBStringRef>(QBDictionaryGetValue(dictionary, key.get())));
    sent.push_back(one);
  }
  return sent;
}

// One program: the libraries are loaded once, at the first change.
TEST(FlexlidStateReporterTest, EachChangeIsSentLoggedAndMutesTheMicrophoneWhileClosed) {
  logging::CaptureSink log;
  FlexlidStateReporter& reporter = FlexlidStateReporter::GetInstance();
  reporter.FlexlidStateChanged(1);
  reporter.FlexlidStateChanged(0);

  const std::vector<Sent> sent = SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].mState, "Closed");
  EXPECT_EQ(sent[0].mCategory, 1);
  EXPECT_EQ(sent[0].mType, 5);
  EXPECT_EQ(sent[1].mState, "Open");
  EXPECT_TRUE(log.FindContaining("FlexlidState::Closed"));
  EXPECT_TRUE(log.FindContaining("FlexlidState::Open"));
  EXPECT_EQ(MuteCalls(), "10");
  EXPECT_EQ(AnalyzerRegistrations(), 1u);

  // An unknown state stops before anything is sent, and stays on this side of the barrier.
  EXPECT_NO_THROW(reporter.FlexlidStateChanged(7));
  EXPECT_TRUE(log.FindContaining("Unknown"));
  EXPECT_EQ(SentMessages().size(), 2u);
  EXPECT_EQ(MuteCalls(), "10");
  EXPECT_EQ(AnalyzerRegistrations(), 1u) << "loaded once";

  const ox::GorvaneTable& table = ox::LoadGorvaneFunctions();
  EXPECT_NE(table.mEntries[ox::GorvaneTable::kSetTorvindMicMute], nullptr);
  EXPECT_EQ(table.mEntries[ox::GorvaneTable::kCreate], nullptr) << "absent in the stand-in";
}

}  // namespace
