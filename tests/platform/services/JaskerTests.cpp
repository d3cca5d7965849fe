// The diagnostics library as the plug-in loads it: WAV captures and raw text logs under the
// capture root, made safely and written without the writer allocating.
#include <dlfcn.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CountingHeap.h"
#include "TempDir.h"
#include "WavSamples.h"
#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "services/Jasker.h"

namespace {

namespace fs = std::filesystem;

struct Library {
  decltype(&NewAudioCapturerImpl) mNewCapturer = nullptr;
  decltype(&RawTextLogger_CreateNewFile) mCreate = nullptr;
  decltype(&RawTextLogger_Write) mWrite = nullptr;
  decltype(&RawTextLogger_Teardown) mTeardown = nullptr;
  Library() {
    void* const library = dlopen(ORVEX_JASKER_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;
    mNewCapturer = reinterpret_cast<decltype(mNewCapturer)>(dlsym(library, "NewAudioCapturerImpl"));
    mCreate = reinterpret_cast<decltype(mCreate)>(dlsym(library, "RawTextLogger_CreateNewFile"));
    mWrite = reinterpret_cast<decltype(mWrite)>(dlsym(library, "RawTextLogger_Write"));
    mTeardown = reinterpret_cast<decltype(mTeardown)>(dlsym(library, "RawTextLogger_Teardown"));
  }
};

const Library& TheLibrary() {
  static const Library sLibrary;
  return sLibrary;
}

CorvailStreamBasicDescription Format(uint32_t inFlags, uint32_t inBits, uint32_t inChannels, bool inInterleaved) {
  const uint32_t bytes = inBits / 8;
  CorvailStreamBasicDescription f{};
  f.mSampleRate = 48000;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = inFlags | kCorvailFormatFlagIsPacked | (inInterleaved ? 0u : uint32_t{kCorvailFormatFlagIsNonInterleaved});
  f.mBitsPerChannel = inBits;
  f.mChannelsPerFrame = inChannels;
  f.mFramesPerPacket = 1;
  f.mBytesPerFrame = inInterleaved ? bytes * inChannels : bytes;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}


uint32_t Mode(const fs::path& inPath) {
  struct stat s {};
  ::lstat(inPath.c_str(), &s);
  return s.st_mode & 0777;
}

class JaskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(TheLibrary().mNewCapturer, nullptr);
    setenv("ORVEX_CAPTURE_ROOT", mRoot.Path().c_str(), 1);
  }
  fs::path Root() const { return mRoot.Path(); }
  oxtest::TempDir mRoot{"orvex-jasker"};
};

TEST_F(JaskerTest, ACaptureHoldsEveryFrameItWasHandedInItsOwnSampleType) {
  struct Case {
    const char* mName;
    CorvailStreamBasicDescription mFormat;
    int mSubtype;
  };
  const Case cases[] = {
      {"f32", Format(kCorvailFormatFlagIsFloat, 32, 2, true), SF_FORMAT_FLOAT},
      {"i16", Format(kCorvailFormatFlagIsSignedInteger, 16, 2, false), SF_FORMAT_PCM_16},
  };
  for (const Case& c : cases) {
    jasker::AudioCapturer* capture = TheLibrary().mNewCapturer(0x22111, "/tmp/AudioCapture/OX", c.mName,
                                                               corvail::FourCC("vlff"), 0, &c.mFormat);
    ASSERT_NE(capture, nullptr) << c.mName;
    std::vector<float> interleaved(2 * 300);
    std::vector<int16_t> left(300), right(300);
    for (size_t i = 0; i < 300; ++i) {
      interleaved[2 * i] = static_cast<float>(i) / 512.0f;
      interleaved[2 * i + 1] = -static_cast<float>(i) / 512.0f;
      left[i] = static_cast<int16_t>(i * 64);
      right[i] = static_cast<int16_t>(-static_cast<int>(i) * 64);
    }
    std::vector<uint64_t> storage(1 + 2 * 2);
    auto* list = reinterpret_cast<CorvailBufferList*>(storage.data());
    if (c.mSubtype == SF_FORMAT_FLOAT) {
      list->mNumberBuffers = 1;
      list->mBuffers[0] = {0, static_cast<uint32_t>(interleaved.size() * 4), interleaved.data()};  // channels unsaid
    } else {
      list->mNumberBuffers = 2;
      list->mBuffers[0] = {1, 600, left.data()};
      list->mBuffers[1] = {1, 600, right.data()};
    }
    // The IO thread's writes allocate nothing.
    countingheap::Begin();
    EXPECT_EQ(capture->WriteBufferList(100, list, 0), 0);
    const std::size_t allocations = countingheap::End();
    EXPECT_EQ(allocations, 0u);
    delete capture;

    int channels = 0;
    const std::vector<float> samples =
        oxtest::ReadWavSamples((Root() / "OX" / (std::string(c.mName) + ".wav")).string(), &channels);
    ASSERT_EQ(channels, 2) << c.mName;
    ASSERT_EQ(samples.size(), 200u) << c.mName;
    for (size_t i = 0; i < 100; ++i) {
      const float expected = c.mSubtype == SF_FORMAT_FLOAT ? static_cast<float>(i) / 512.0f : i * 64 / 32768.0f;
      EXPECT_EQ(samples[2 * i], expected) << c.mName << " " << i;
      EXPECT_EQ(samples[2 * i + 1], -expected) << c.mName << " " << i;
    }
  }
  EXPECT_EQ(Mode(Root() / "OX"), 0700u);
  EXPECT_EQ(Mode(Root() / "OX" / "f32.wav"), 0600u);
}

TEST_F(JaskerTest, FilesAreNeverReusedNorMadeThroughLinksOrOutsideTheCaptureFolder) {
  const CorvailStreamBasicDescription format = Format(kCorvailFormatFlagIsFloat, 32, 1, true);
  fs::create_directories(Root() / "OX");
  std::ofstream(Root() / "OX" / "kept.wav") << "mine";
  jasker::AudioCapturer* capture = TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "kept", 0, 0, &format);
  ASSERT_NE(capture, nullptr);
  delete capture;
  EXPECT_TRUE(fs::exists(Root() / "OX" / "kept-1.wav"));
  std::ifstream kept(Root() / "OX" / "kept.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

  // A name that would climb out is kept inside the folder.
  capture = TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "../up", 0, 0, &format);
  ASSERT_NE(capture, nullptr);
  delete capture;
  EXPECT_TRUE(fs::exists(Root() / "OX" / ".._up.wav"));

  oxtest::TempDir elsewhere("orvex-jasker-elsewhere");
  fs::create_directory_symlink(elsewhere.Path(), Root() / "ANC");
  EXPECT_EQ(TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/ANC", "x", 0, 0, &format), nullptr);
  EXPECT_EQ(TheLibrary().mCreate("file:///tmp/AudioCapture/ANC/x.csv", 16), nullptr);
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  for (const char* path : {"/tmp/Other/OX/x.csv", "file:///tmp/AudioCapture/../x.csv", "/tmp/AudioCapture/OX//x.csv"}) {
    EXPECT_EQ(TheLibrary().mCreate(path, 16), nullptr) << path;
  }
  const CorvailStreamBasicDescription unsigned8 = Format(0, 8, 1, true);
  EXPECT_EQ(TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "u8", 0, 0, &unsigned8), nullptr);
}

TEST_F(JaskerTest, ARawTextLogHoldsTheBlocksItTookInOrder) {
  void* logger = TheLibrary().mCreate("file:///tmp/AudioCapture/ANC/20240131.235959_EANC_Data.csv", 2048);
  ASSERT_NE(logger, nullptr);
  const std::string first = "\nTime,NSED,\n0.000000,1.000000,\n";
  const std::string second(3000, 'x');
  countingheap::Begin();
  EXPECT_TRUE(TheLibrary().mWrite(logger, first.data(), static_cast<uint32_t>(first.size())));
  EXPECT_TRUE(TheLibrary().mWrite(logger, second.data(), static_cast<uint32_t>(second.size())));
  EXPECT_EQ(countingheap::End(), 0u);
  // The ring holds 16 of the largest blocks, at least 64 KiB: a block larger than the whole ring
  // never fits, however far the writer thread has emptied it.
  const std::string huge(64 * 1024 + 1, 'y');
  EXPECT_FALSE(TheLibrary().mWrite(logger, huge.data(), static_cast<uint32_t>(huge.size())));
  EXPECT_FALSE(TheLibrary().mWrite(nullptr, first.data(), 1));
  TheLibrary().mTeardown(logger);
  std::ifstream file(Root() / "ANC" / "20240131.235959_EANC_Data.csv");
  const std::string text(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(text.size(), first.size() + second.size());
  EXPECT_TRUE(text == first + second);
  EXPECT_EQ(Mode(Root() / "ANC" / "20240131.235959_EANC_Data.csv"), 0600u);
}

}  // namespace
