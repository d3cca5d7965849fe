// The diagnostics library as the plug-in loads it: WAV captures and raw text logs under the
// capture root, made safely and written without the writer allocating.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CountingHeap.h"
#include "TempDir.h"
#include "WavSamples.h"
#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "services/Jasker.h"

// Handed to the spawned child so that it inherits the capture root set by the fixture.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The library's entry points, looked up by name at run time. Taking their types from the declared
// prototypes makes the casts follow the header. Each pointer stays null if the library or its
// symbol is not found.
struct Library {
  decltype(&NewAudioCapturerImpl) mNewCapturer = nullptr;
  decltype(&RawTextLogger_CreateNewFile) mCreate = nullptr;
  decltype(&RawTextLogger_Write) mWrite = nullptr;
  decltype(&RawTextLogger_Teardown) mTeardown = nullptr;
  Library() {
    // The handle is not closed, so the pointers stay valid for the life of the process.
    void* const library = dlopen(ORVEX_JASKER_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return;
    mNewCapturer = reinterpret_cast<decltype(mNewCapturer)>(dlsym(library, "NewAudioCapturerImpl"));
    mCreate = reinterpret_cast<decltype(mCreate)>(dlsym(library, "RawTextLogger_CreateNewFile"));
    mWrite = reinterpret_cast<decltype(mWrite)>(dlsym(library, "RawTextLogger_Write"));
    mTeardown = reinterpret_cast<decltype(mTeardown)>(dlsym(library, "RawTextLogger_Teardown"));
  }
};

// Loaded on the first call and shared by the tests after that.
const Library& TheLibrary() {
  static const Library sLibrary;
  return sLibrary;
}

// Builds a packed 48 kHz PCM format. The bytes of a frame cover all channels only when
// interleaved: 16-bit stereo has 4 bytes a frame interleaved, but 2 in each of its separate
// buffers.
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


// Reads the permission bits of the path itself, without following a link. The struct starts
// zeroed, so a path that does not exist gives 0 and fails a comparison with a real mode.
uint32_t Mode(const fs::path& inPath) {
  struct stat s {};
  ::lstat(inPath.c_str(), &s);
  return s.st_mode & 0777;
}

class JaskerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in the setup skips the test body, which would otherwise call through a null
    // pointer.
    ASSERT_NE(TheLibrary().mNewCapturer, nullptr);
    // Set for each test, because the library reads the variable when it makes a file, not when it
    // is loaded.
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
    // 300 frames are prepared but only 100 are handed over below, so the test also shows that the
    // frame count decides how much is recorded, not the size of the buffers.
    std::vector<float> interleaved(2 * 300);
    std::vector<int16_t> left(300), right(300);
    for (size_t i = 0; i < 300; ++i) {
      interleaved[2 * i] = static_cast<float>(i) / 512.0f;
      interleaved[2 * i + 1] = -static_cast<float>(i) / 512.0f;
      // The largest value is 299 * 64 = 19136, which fits 16 bits.
      left[i] = static_cast<int16_t>(i * 64);
      right[i] = static_cast<int16_t>(-static_cast<int>(i) * 64);
    }
    // Words of 8 bytes give the list the alignment its pointers need: one word for the buffer
    // count with its padding, then two for each buffer.
    std::vector<uint64_t> storage(1 + 2 * 2);
    auto* list = reinterpret_cast<CorvailBufferList*>(storage.data());
    if (c.mSubtype == SF_FORMAT_FLOAT) {
      list->mNumberBuffers = 1;
      list->mBuffers[0] = {0, static_cast<uint32_t>(interleaved.size() * 4), interleaved.data()};  // channels unsaid
    } else {
      list->mNumberBuffers = 2;
      // 300 samples of 2 bytes make 600 bytes in each channel's own buffer.
      list->mBuffers[0] = {1, 600, left.data()};
      list->mBuffers[1] = {1, 600, right.data()};
    }
    // The IO thread's writes allocate nothing.
    countingheap::Begin();
    EXPECT_EQ(capture->WriteBufferList(100, list, 0), 0);
    // Read before the capture is deleted and before any check that might allocate.
    const std::size_t allocations = countingheap::End();
    EXPECT_EQ(allocations, 0u);
    // Ends the recording; the file is complete when this returns, which the read right after
    // relies on.
    delete capture;

    int channels = 0;
    const std::vector<float> samples =
        oxtest::ReadWavSamples((Root() / "OX" / (std::string(c.mName) + ".wav")).string(), &channels);
    ASSERT_EQ(channels, 2) << c.mName;
    // 100 frames of 2 channels.
    ASSERT_EQ(samples.size(), 200u) << c.mName;
    for (size_t i = 0; i < 100; ++i) {
      // Both types lead to the same values, as 64 / 32768 is 1 / 512. Frame 99 is 6336 / 32768 =
      // 0.193359375 = 99 / 512. All of these are exact in a float, so they are compared without a
      // tolerance.
      const float expected = c.mSubtype == SF_FORMAT_FLOAT ? static_cast<float>(i) / 512.0f : i * 64 / 32768.0f;
      EXPECT_EQ(samples[2 * i], expected) << c.mName << " " << i;
      EXPECT_EQ(samples[2 * i + 1], -expected) << c.mName << " " << i;
    }
  }
  // Folder and files are open to their owner alone.
  EXPECT_EQ(Mode(Root() / "OX"), 0700u);
  EXPECT_EQ(Mode(Root() / "OX" / "f32.wav"), 0600u);
}

TEST_F(JaskerTest, FilesAreNeverReusedNorMadeThroughLinksOrOutsideTheCaptureFolder) {
  const CorvailStreamBasicDescription format = Format(kCorvailFormatFlagIsFloat, 32, 1, true);
  fs::create_directories(Root() / "OX");
  // The name is taken beforehand, so the capture has to go to the next numbered name and leave
  // this content untouched.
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
  // The slash became an underscore, which turns the climbing path into a plain file name.
  EXPECT_TRUE(fs::exists(Root() / "OX" / ".._up.wav"));

  oxtest::TempDir elsewhere("orvex-jasker-elsewhere");
  // The capture folder itself is a link here. Captures and text logs both refuse it, and the empty
  // target proves that nothing was made before the refusal.
  fs::create_directory_symlink(elsewhere.Path(), Root() / "ANC");
  EXPECT_EQ(TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/ANC", "x", 0, 0, &format), nullptr);
  EXPECT_EQ(TheLibrary().mCreate("file:///tmp/AudioCapture/ANC/x.csv", 16), nullptr);
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  // A folder outside the expected one, a parent step and an empty path component are each refused.
  for (const char* path : {"/tmp/Other/OX/x.csv", "file:///tmp/AudioCapture/../x.csv", "/tmp/AudioCapture/OX//x.csv"}) {
    EXPECT_EQ(TheLibrary().mCreate(path, 16), nullptr) << path;
  }
  // No flag for float or signed integers, and 8 bits: not a sample type the library records.
  const CorvailStreamBasicDescription unsigned8 = Format(0, 8, 1, true);
  EXPECT_EQ(TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "u8", 0, 0, &unsigned8), nullptr);
}

// The library's lines, as its callers' logs would show them.
std::vector<std::string> CaptureLines(const logging::CaptureSink& inSink) {
  std::vector<std::string> lines;
  for (const logging::Record& record : inSink.Records()) {
    if (record.subsystem == "jasker") lines.push_back(record.message);
  }
  return lines;
}

TEST_F(JaskerTest, ACaptureThatCannotBeMadeSaysWhichFileAndWhyOnce) {
  const CorvailStreamBasicDescription format = Format(kCorvailFormatFlagIsFloat, 32, 1, true);
  const CorvailStreamBasicDescription unsigned8 = Format(0, 8, 1, true);
  // A regular file where the root needs a folder makes creating the folders fail with "Not a
  // directory".
  std::ofstream(Root() / "file") << "a file";
  fs::create_directories(Root() / "taken" / "OX");
  std::ofstream(Root() / "taken" / "OX" / "x.wav") << "x";
  // Together with x.wav this takes x-1.wav to x-99.wav, the hundred names the library tries.
  for (int n = 1; n < 100; ++n) std::ofstream(Root() / "taken" / "OX" / ("x-" + std::to_string(n) + ".wav")) << "x";
  struct Case {
    const char* name;
    std::string root;
    const CorvailStreamBasicDescription* format;  // null: a raw text log of "/tmp/Other/x.csv"
    std::string line;
    const char* home = nullptr;  // with an empty root: HOME, null for none
  };
  const std::string under = (Root() / "file" / "captures").string();
  const std::string taken = (Root() / "taken").string();
  const Case cases[] = {
      {"a root under a file", under, &format,
       "cannot make capture file '" + under + "/OX/x.wav': the capture root '" + under + "': Not a directory"},
      {"a hundred taken names", taken, &format,
       "cannot make capture file '" + taken + "/OX/x.wav': it and its 99 numbered names ('x-1.wav', ...) are taken"},
      {"a format it does not take", Root().string(), &unsigned8,
       "cannot make capture file 'x.wav': its format is not packed linear PCM of 16, 24 or 32-bit integers or 32 or "
       "64-bit floats"},
      {"a path outside the folder", Root().string(), nullptr,
       "refusing capture file '/tmp/Other/x.csv': not a file below /tmp/AudioCapture/"},
      // No file was to be made, so the line names the capture, not a path.
      {"no root and no HOME", "", &format,
       "no capture of 'OX/x.wav': there is no capture root: ORVEX_CAPTURE_ROOT is unset and HOME is not a path"},
      {"no root and a HOME that is not a path", "", &format,
       "no capture of 'OX/x.wav': there is no capture root: ORVEX_CAPTURE_ROOT is unset and HOME is not a path",
       "home"},
  };
  // The pointer from getenv may go stale once the environment changes, so the value is copied. The
  // flag tells an unset HOME from an empty one when it is restored.
  const char* const home = std::getenv("HOME");
  const bool hadHome = home != nullptr;
  const std::string homeBefore = hadHome ? home : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty root in a case stands for the variable being unset, which makes the library turn to
    // HOME.
    if (c.root.empty()) {
      unsetenv("ORVEX_CAPTURE_ROOT");
      if (c.home != nullptr) {
        setenv("HOME", c.home, 1);
      } else {
        unsetenv("HOME");
      }
    } else {
      setenv("ORVEX_CAPTURE_ROOT", c.root.c_str(), 1);
    }
    // A new sink for each case, made before the call, so it holds the lines of this attempt only.
    const logging::CaptureSink sink;
    if (c.format != nullptr) {
      EXPECT_EQ(TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "x", 0, 0, c.format), nullptr);
    } else {
      EXPECT_EQ(TheLibrary().mCreate("/tmp/Other/x.csv", 16), nullptr);
    }
    // Comparing the whole list demands the exact text and also that it is said just once.
    EXPECT_EQ(CaptureLines(sink), std::vector<std::string>{c.line});
    // Put back within the loop, so each case starts from the same HOME and the process keeps it
    // afterwards.
    if (hadHome) {
      setenv("HOME", homeBefore.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  // The search for a free name stopped at 99 and did not go on to make another file.
  EXPECT_FALSE(fs::exists(Root() / "taken" / "OX" / "x-100.wav"));
}

TEST_F(JaskerTest, ARelativeRootLiesBelowTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(Root());
  setenv("ORVEX_CAPTURE_ROOT", "relative/captures", 1);
  const CorvailStreamBasicDescription format = Format(kCorvailFormatFlagIsFloat, 32, 1, true);
  jasker::AudioCapturer* const capture = TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "here", 0, 0, &format);
  // Changed back before the check, since a failed assertion leaves the test at once and would keep
  // the whole process in the temporary folder. The file is still found under the old folder, so
  // the relative root was resolved when the capture was made.
  fs::current_path(before);
  ASSERT_NE(capture, nullptr);
  delete capture;
  EXPECT_TRUE(fs::exists(Root() / "relative" / "captures" / "OX" / "here.wav"));
}

// Files larger than the limit cannot be written, as on a full disk.
class FileSizeLimit {
 public:
  // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
  // with an error the library can report. Only the soft limit is lowered, because a process
  // without privileges could not raise the hard one again.
  explicit FileSizeLimit(rlim_t inBytes) {
    getrlimit(RLIMIT_FSIZE, &mBefore);
    mSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = mBefore;
    limited.rlim_cur = inBytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // The limit goes first: with the signal's old action back and the limit still low, a write
    // from another thread could end the process.
    setrlimit(RLIMIT_FSIZE, &mBefore);
    signal(SIGXFSZ, mSignal);
  }

 private:
  rlimit mBefore{};
  sighandler_t mSignal = SIG_DFL;
};

TEST_F(JaskerTest, ACaptureThatCannotBeWrittenSaysSoOnceAndDropsTheRest) {
  const CorvailStreamBasicDescription format = Format(kCorvailFormatFlagIsFloat, 32, 1, true);
  const logging::CaptureSink sink;
  {
    // One WAV block of 4096 floats is already 16384 bytes, so with its header the file passes the
    // limit at once. The text log passes it after four of its eight blocks of 4096 bytes. The
    // scope spans the deletion below, so data still waiting in the rings is also written under the
    // limit.
    const FileSizeLimit limit(16 * 1024);
    jasker::AudioCapturer* const capture = TheLibrary().mNewCapturer(0, "/tmp/AudioCapture/OX", "full", 0, 0, &format);
    void* const logger = TheLibrary().mCreate("file:///tmp/AudioCapture/OX/full.csv", 4096);
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(logger, nullptr);
    std::vector<float> samples(4096, 0.25f);
    std::vector<uint64_t> storage(1 + 2);
    auto* list = reinterpret_cast<CorvailBufferList*>(storage.data());
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {1, static_cast<uint32_t>(samples.size() * 4), samples.data()};
    const std::string block(4096, 'x');
    for (int i = 0; i < 8; ++i) {
      // The callers see no error even after the file has failed: the blocks are taken and dropped,
      // and the failure shows only in the log.
      EXPECT_EQ(capture->WriteBufferList(4096, list, 0), 0);
      EXPECT_TRUE(TheLibrary().mWrite(logger, block.data(), static_cast<uint32_t>(block.size())));
    }
    delete capture;
    TheLibrary().mTeardown(logger);
  }
  const std::vector<std::string> lines = CaptureLines(sink);
  // One line for each file, however many blocks came after the failure. The two may come in either
  // order, as the check below allows.
  ASSERT_EQ(lines.size(), 2u);
  for (const char* name : {"full.wav", "full.csv"}) {
    const std::string start = "cannot write capture file '" + (Root() / "OX" / name).string() + "': ";
    EXPECT_TRUE(lines[0].rfind(start, 0) == 0 || lines[1].rfind(start, 0) == 0) << start;
  }
  EXPECT_LE(fs::file_size(Root() / "OX" / "full.csv"), 16u * 1024);
}

// Where the WAV file's data chunk starts and how many bytes its header says it holds; false
// until the header is there.
bool DataChunk(const fs::path& inPath, uint64_t* outOffset, uint32_t* outDeclared) {
  // A missing file needs no check of its own: nothing is read and the length test returns false.
  std::ifstream file(inPath, std::ios::binary);
  std::vector<char> head(4096);
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  const size_t got = static_cast<size_t>(file.gcount());
  // The first 12 bytes are "RIFF", a size and "WAVE"; the chunks follow.
  if (got < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) return false;
  // Each chunk has a 4-byte name and a 4-byte size, and the search ends where those 8 bytes would
  // no longer lie within what was read. With a 16-byte format chunk alone in front, the data chunk
  // is at 12 + 24 = 36 and its samples start at 44.
  for (size_t at = 12; at + 8 <= got;) {
    uint32_t size = 0;
    std::memcpy(&size, head.data() + at + 4, 4);
    if (std::memcmp(head.data() + at, "data", 4) == 0) {
      *outOffset = at + 8;
      *outDeclared = size;
      return true;
    }
    // Chunks are padded to an even length: one of 25 bytes takes 8 + 25 + 1 = 34.
    at += 8 + size + (size & 1);
  }
  return false;
}

// At a low rate a second of audio is few bytes: the header follows the audio's time, not a count
// of bytes, and stays within a second of the data however long the capture ran. A capture of a
// second and a frame, killed well within the header's period, ends just over a second after the
// header its file was made with, however the writer thread cut it into pieces: only a refresh
// that counts the piece about to be written keeps that header within a second.
TEST_F(JaskerTest, AKilledCaptureLeavesAHeaderWithinASecondOfItsData) {
  // Has to match the rate the child records at, since it turns a second into bytes below.
  constexpr uint64_t kRate = 8000;
  struct Case {
    const char* mName;
    uint64_t mFrames;
  };
  const Case cases[] = {{"1s-and-a-frame", kRate + 1}, {"3s", 3 * kRate}, {"30s", 30 * kRate}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    const uint64_t frames = c.mFrames;
    const std::string name = std::string("killed-") + c.mName;
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe, through which it tells that all frames were
    // handed over.
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    const std::string frameCount = std::to_string(frames);
    // The order is the child's own argument order: library, frames, name. The casts only satisfy
    // the signature, which takes pointers to non-const characters.
    char* const argv[] = {const_cast<char*>(ORVEX_JASKER_CHILD), const_cast<char*>(ORVEX_JASKER_LIBRARY),
                          const_cast<char*>(frameCount.c_str()), const_cast<char*>(name.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept its copy of the write end, a child that died early would never bring
    // the read below to an end of file.
    close(output[1]);
    std::string said;
    char buffer[64];
    // The word may arrive in pieces, so reading goes on until the newline, the end of the pipe or
    // an error.
    for (ssize_t n; said.find('\n') == std::string::npos && (n = read(output[0], buffer, sizeof(buffer))) > 0;) {
      said.append(buffer, static_cast<size_t>(n));
    }
    close(output[0]);
    // A child that returned early with an error code said nothing and is caught here.
    ASSERT_EQ(said, "written\n");

    // Killed once the file holds every frame the child was handed.
    const fs::path path = Root() / "OX" / (name + ".wav");
    uint64_t offset = 0;
    uint32_t declared = 0;
    std::error_code ignored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The word "written" only means that the ring took the frames; the writer thread may still be
    // behind. The size is asked only once the header has been found, because the offset is not
    // known before. The error code keeps a missing file from throwing.
    while (!(DataChunk(path, &offset, &declared) && fs::file_size(path, ignored) >= offset + 4 * frames) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGKILL cannot be caught, so the child gets no chance to bring the header up to date.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Read again, as the header may have been refreshed between the last look and the kill.
    ASSERT_TRUE(DataChunk(path, &offset, &declared));
    const uint64_t held = fs::file_size(path) - offset;
    ASSERT_EQ(held, 4 * frames);
    // The header must not promise bytes that are not there.
    EXPECT_LE(declared, held);
    // A second is 4 * 8000 = 32000 bytes. The shortest case holds 8001 frames, or 32004 bytes, so
    // a header still saying 0 from the file's creation would miss by 4.
    EXPECT_GE(declared + 4 * kRate, held) << "the header says " << declared << " bytes of the " << held << " there";

    // A reader sees the frames the header names, as they were handed.
    const std::vector<float> samples = oxtest::ReadWavSamples(path.string());
    ASSERT_EQ(samples.size(), declared / 4);
    // The largest index, 239999, is far below 2^24, so dividing by a power of two stays exact and
    // the samples can be compared for equality.
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i], static_cast<float>(i) / 65536.0f) << i;
  }
}

TEST_F(JaskerTest, ARawTextLogHoldsTheBlocksItTookInOrder) {
  void* logger = TheLibrary().mCreate("file:///tmp/AudioCapture/ANC/20240131.235959_EANC_Data.csv", 2048);
  ASSERT_NE(logger, nullptr);
  const std::string first = "\nTime,NSED,\n0.000000,1.000000,\n";
  // Larger than the 2048 given when the log was made: that number sizes the ring and does not
  // limit a single block.
  const std::string second(3000, 'x');
  countingheap::Begin();
  EXPECT_TRUE(TheLibrary().mWrite(logger, first.data(), static_cast<uint32_t>(first.size())));
  EXPECT_TRUE(TheLibrary().mWrite(logger, second.data(), static_cast<uint32_t>(second.size())));
  EXPECT_EQ(countingheap::End(), 0u);
  // The ring holds 16 of the largest blocks, at least 64 KiB: a block larger than the whole ring
  // never fits, however far the writer thread has emptied it.
  const std::string huge(64 * 1024 + 1, 'y');
  // 16 * 2048 is 32768, below the minimum, so the ring has 65536 bytes and this block is one byte
  // too long. It is refused as a whole at once, with no waiting and no part of it written.
  EXPECT_FALSE(TheLibrary().mWrite(logger, huge.data(), static_cast<uint32_t>(huge.size())));
  EXPECT_FALSE(TheLibrary().mWrite(nullptr, first.data(), 1));
  // Writes out what is still in the ring, so the file can be read right after.
  TheLibrary().mTeardown(logger);
  std::ifstream file(Root() / "ANC" / "20240131.235959_EANC_Data.csv");
  const std::string text(std::istreambuf_iterator<char>(file), {});
  EXPECT_EQ(text.size(), first.size() + second.size());
  // Nothing of the refused blocks got in between or behind. Comparing inside EXPECT_TRUE keeps a
  // failure from printing both long texts.
  EXPECT_TRUE(text == first + second);
  EXPECT_EQ(Mode(Root() / "ANC" / "20240131.235959_EANC_Data.csv"), 0600u);
}

}  // namespace
