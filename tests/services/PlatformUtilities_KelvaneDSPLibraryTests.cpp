// A program of its own: the library path map of the whole process points at the DSP stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"

namespace {

TEST(DSPLibrary, TheMappedLibraryAnswersTheVoiceProcessorVersionOnce) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  EXPECT_TRUE(ox::PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9());
  EXPECT_TRUE(ox::PlatformUtilities_Kelvane::VoiceProcessorVersionAbove9());
  const std::vector<std::string> messages = sink.Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("Voice processor version is 10") != std::string::npos; }),
            1)
      << "asked once";
}

}  // namespace
