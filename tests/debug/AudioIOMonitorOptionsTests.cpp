// The capture options word: the ring-buffer duration bit that "RingBufferDuration" (or, on the
// smart-speaker products' internal builds, its absence) adds once per process. Each case runs in
// a fresh process of its own (a death-test child), since the word is settled on first use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "../utilities/TestSupport.h"
#include "JaskerStandIn.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "streams/AudioIOMonitor.h"
#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using corvail::FourCC;

constexpr uint64_t kPlainOptions = 0x22111;

struct Case {
  const char* mWhat;
  std::map<std::string, TL::QB::ObjectRef> mValues;
  uint64_t mOptions;
  const char* mLine;  // the one line about the duration, or null
};

// The options word the first capture of the process is made with; a later change of the
// default is not seen.
uint64_t FirstCaptureOptions(const oxtest::TemporaryPreferences& inPreferences, const Case& inCase,
                             bool& outLineSeen) {
  inPreferences.WriteDomain(ox::RunTimeDefaults::kOrvexDomain, inCase.mValues);
  const logging::CaptureSink sink;
  const ox::PortList mic{
      std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, nullptr, FourCC("pcwi"), "mic", ox::kPortFlag_Visible)};
  CorvailStreamBasicDescription format{};
  format.mFormatID = kCorvailFormatLinearPCM;
  ox::AudioIOMonitor first(true, "vdef0");
  first.SetStreamFormat({0, 0, 1, 0}, format, mic);
  outLineSeen = inCase.mLine == nullptr ? oxtest::CountStartingWith(sink, "Defaults key RingBufferDuration") == 0 &&
                                              oxtest::CountStartingWith(sink, "(Internal only)") == 0
                                        : oxtest::CountText(sink, inCase.mLine) == 1;
  inPreferences.WriteDomain(ox::RunTimeDefaults::kOrvexDomain, {{"RingBufferDuration", oxtest::Text("long")}});
  ox::AudioIOMonitor second(true, "vdef1");
  second.SetStreamFormat({0, 0, 1, 0}, format, mic);
  JaskerStandInCapture one{};
  JaskerStandInCapture two{};
  if (!oxtest::DescribeStandInCapture(first.FindCapture({0, 0, 1, 0})->get(), one) ||
      !oxtest::DescribeStandInCapture(second.FindCapture({0, 0, 1, 0})->get(), two) || one.mOptions != two.mOptions) {
    return 0;
  }
  return one.mOptions;
}

void ExpectInFreshProcess(const Case& inCase) {
  SCOPED_TRACE(inCase.mWhat);
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  EXPECT_EXIT(
      {
        ox::InitializeLogging();
        bool passed = false;
        {  // the preferences' folder goes before the exit, which runs no destructor of this scope
          const oxtest::TemporaryPreferences preferences;
          bool lineSeen = false;
          passed = FirstCaptureOptions(preferences, inCase, lineSeen) == inCase.mOptions && lineSeen;
        }
        std::exit(passed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

bool IsInternalSmartSpeaker() {
  const uint32_t product = ox::PlatformUtilities_Kelvane::GetProductType();
  return ox::PlatformUtilities_Kelvane::IsInternalBuild() && product >= 2 && product <= 5;
}

TEST(CaptureOptions, TheRingBufferDurationAddsItsBitOnce) {
  if (IsInternalSmartSpeaker()) GTEST_SKIP() << "runs where no duration is the default";
  const Case cases[] = {
      {"unset", {}, kPlainOptions, nullptr},
      {"short", {{"RingBufferDuration", oxtest::Text("short")}}, kPlainOptions | 0x100000,
       "Defaults key RingBufferDuration was defined to short"},
      {"normal", {{"RingBufferDuration", oxtest::Text("normal")}}, kPlainOptions | 0x200000,
       "Defaults key RingBufferDuration was defined to normal"},
      {"long", {{"RingBufferDuration", oxtest::Text("long")}}, kPlainOptions | 0x400000,
       "Defaults key RingBufferDuration was defined to long"},
      {"another case", {{"RingBufferDuration", oxtest::Text("Short")}}, kPlainOptions,
       "Defaults key RingBufferDuration was defined to Short"},
      {"not a string", {{"RingBufferDuration", oxtest::Number(1)}}, kPlainOptions,
       "The value for key RingBufferDuration is not a QBString."},
  };
  for (const Case& c : cases) ExpectInFreshProcess(c);
}

// Run on an internal build of a smart-speaker product.
TEST(CaptureOptions, InternalSmartSpeakersGetAShortRingBufferUnlessCaptureIsConfigured) {
  if (!IsInternalSmartSpeaker()) GTEST_SKIP() << "runs on an internal smart-speaker build";
  const Case cases[] = {
      {"no key", {}, kPlainOptions | 0x100000,
       "(Internal only) No defaults key was set, ring buffer capture options set on Hestrel"},
      {"capture off", {{"CaptureIOData", oxtest::Boolean(false)}}, kPlainOptions, nullptr},
      {"telephony monitor", {{"EnableOXTTelephonyMonitor", oxtest::Number(0)}}, kPlainOptions, nullptr},
      {"duration", {{"RingBufferDuration", oxtest::Text("normal")}}, kPlainOptions | 0x200000,
       "Defaults key RingBufferDuration was defined to normal"},
  };
  for (const Case& c : cases) ExpectInFreshProcess(c);
}

}  // namespace
