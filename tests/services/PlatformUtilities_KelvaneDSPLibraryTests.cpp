// A program of its own: the library path map of the whole process points at the DSP stand-in,
// which answers the version in ORVEX_TEST_VOICE_PROCESSOR_VERSION (10 when unset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"

namespace {

TEST(DSPLibrary, TheMappedLibraryAnswersTheVoiceProcessorVersionOnce) {
  const char* const set = std::getenv("ORVEX_TEST_VOICE_PROCESSOR_VERSION");
  const std::string version = set != nullptr ? set : "10";
  const bool above9 = std::stoul(version) > 9;
  ox::InitializeLogging();
  logging::CaptureSink sink;
  EXPECT_EQ(ox::PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9(), above9) << version;
  EXPECT_EQ(ox::PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9(), above9) << version;
  const std::string line = "Voice processor version is " + version;
  const std::vector<std::string> messages = sink.Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [&](const std::string& m) { return m.find(line) != std::string::npos; }),
            1)
      << "asked once";
}

}  // namespace
