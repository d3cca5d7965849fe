// The ANC data log through the platform's diagnostics library: its four files under the capture
// root's ANC folder, the per-file block limits, and nothing at all without the library.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AncTestSupport.h"
#include "TempDir.h"
#include "anc/AudioEANCMonitor.h"

namespace anctest {
namespace {

namespace fs = std::filesystem;
using oxtest::CountText;

class AncDataSinkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
  }
  void SetUp() override { setenv("ORVEX_CAPTURE_ROOT", mRoot.Path().c_str(), 1); }
  // The file of the folder whose name ends with the suffix, or an empty path.
  fs::path FileEndingWith(const std::string& inSuffix) const {
    const fs::path folder = mRoot.Path() / "ANC";
    if (!fs::is_directory(folder)) return {};
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > inSuffix.size() && name.compare(name.size() - inSuffix.size(), inSuffix.size(), inSuffix) == 0) {
        return entry.path();
      }
    }
    return {};
  }
  static std::string Contents(const fs::path& inPath) {
    std::ifstream file(inPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  // Lines of the IO side are written by the executor.
  static void SettleExecutor() {
    std::promise<void> done;
    ox::AsyncExecutorImpl::Shared()->Async([&] { done.set_value(); });
    done.get_future().wait();
  }

  oxtest::TempDir mRoot{"orvex-anc-sink"};
  logging::CaptureSink mSink;
};

TEST_F(AncDataSinkTest, EachFileTakesBlocksUpToItsLimit) {
  {
    ox::AudioEANCMonitor sink;
    ASSERT_TRUE(ox::AudioEANCMonitor::IsLibraryReady());
    sink.ConfigureCaptureFiles();
    const std::string info(32768, 'i');
    const std::string tooLong(2049, 'd');
    sink.WriteData(ox::AudioEANCMonitor::kInfo, info.data(), static_cast<uint32_t>(info.size()));
    sink.WriteData(ox::AudioEANCMonitor::kData, tooLong.data(), static_cast<uint32_t>(tooLong.size()));
    sink.WriteData(ox::AudioEANCMonitor::kData, "row\n", 4);
    SettleExecutor();
    EXPECT_EQ(CountSentLines(mSink, "FailIf failed, goto finish"), 1u);
  }
  for (const char* name : {"_EANC_Data.csv", "_EANC_Info.csv", "_EANC_SEFilter.bin", "_EANC_WFilter.bin"}) {
    EXPECT_FALSE(FileEndingWith(name).empty()) << name;
  }
  EXPECT_EQ(Contents(FileEndingWith("_EANC_Data.csv")), "row\n");
  EXPECT_EQ(Contents(FileEndingWith("_EANC_Info.csv")).size(), 32768u);
}

// Run with the library path pointing nowhere (a ctest entry of its own).
TEST_F(AncDataSinkTest, WithoutTheLibraryNoFileIsMade) {
  if (std::getenv("ORVEX_TEST_ANC_NO_CAPTURE_LIBRARY") == nullptr) GTEST_SKIP() << "needs the library missing";
  ox::AudioEANCMonitor sink;
  EXPECT_FALSE(ox::AudioEANCMonitor::IsLibraryReady());
  EXPECT_EQ(CountText(mSink, "Library open was NOT successful"), 1u);
  sink.ConfigureCaptureFiles();
  sink.WriteData(ox::AudioEANCMonitor::kData, "row\n", 4);
  EXPECT_FALSE(fs::exists(mRoot.Path() / "ANC"));
}

}  // namespace
}  // namespace anctest
