// WAV capture objects: a write converts the cycle's buffers into interleaved frames of the file's
// sample type in a scratch block made with the object and pushes them into its ring; the writer
// thread moves the ring into the file through libsndfile, and keeps the file's header within a
// second of audio of what the file holds, so that a process that dies leaves a file a reader
// takes for what it holds.
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Jasker.h"
#include "JaskerInternal.h"
#include "corvail/FourCC.h"

namespace jasker {

namespace {

constexpr int32_t kRingFull = static_cast<int32_t>(corvail::FourCC("full"));
constexpr uint32_t kScratchFrames = 4096;
constexpr uint32_t kMostChannels = 64;
constexpr size_t kSmallestRing = 64 * 1024;
constexpr size_t kLargestRing = 64 * 1024 * 1024;

// How a source sample is read and what the file holds.
enum class Sample { kInt16, kInt24, kInt32, kFloat32, kFloat64 };

size_t FileSampleBytes(Sample inSample) {
  switch (inSample) {
    case Sample::kInt16: return 2;
    case Sample::kFloat64: return 8;
    default: return 4;
  }
}

int FileSubtype(Sample inSample) {
  switch (inSample) {
    case Sample::kInt16: return SF_FORMAT_PCM_16;
    case Sample::kInt24: return SF_FORMAT_PCM_24;
    case Sample::kInt32: return SF_FORMAT_PCM_32;
    case Sample::kFloat32: return SF_FORMAT_FLOAT;
    case Sample::kFloat64: return SF_FORMAT_DOUBLE;
  }
  return 0;
}

// The sample kind of a linear PCM format, and its bytes per sample; false for what is not taken.
bool SampleOf(const CorvailStreamBasicDescription& inFormat, Sample& outSample, uint32_t& outBytes) {
  if (inFormat.mFormatID != kCorvailFormatLinearPCM || inFormat.mChannelsPerFrame == 0 ||
      inFormat.mChannelsPerFrame > kMostChannels || (inFormat.mFormatFlags & kCorvailFormatFlagIsBigEndian) != 0) {
    return false;
  }
  const bool interleaved = (inFormat.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0;
  outBytes = interleaved ? inFormat.mBytesPerFrame / inFormat.mChannelsPerFrame : inFormat.mBytesPerFrame;
  if ((inFormat.mFormatFlags & kCorvailFormatFlagIsFloat) != 0) {
    if (outBytes == 4 && inFormat.mBitsPerChannel == 32) outSample = Sample::kFloat32;
    else if (outBytes == 8 && inFormat.mBitsPerChannel == 64) outSample = Sample::kFloat64;
    else return false;
    return true;
  }
  if ((inFormat.mFormatFlags & kCorvailFormatFlagIsSignedInteger) == 0) return false;
  if (outBytes == 2 && inFormat.mBitsPerChannel == 16) outSample = Sample::kInt16;
  else if (outBytes == 3 && inFormat.mBitsPerChannel == 24) outSample = Sample::kInt24;
  else if (outBytes == 4 && inFormat.mBitsPerChannel == 32) outSample = Sample::kInt32;
  else return false;
  return true;
}

// Seconds of audio the ring holds, by the options' duration bits.
uint32_t RingSeconds(uint64_t inOptions) {
  if ((inOptions & 0x400000) != 0) return 10;
  if ((inOptions & 0x200000) != 0) return 5;
  if ((inOptions & 0x100000) != 0) return 2;
  return 5;
}

class WavCapturer final : public AudioCapturer, public Drainable {
 public:
  WavCapturer(SNDFILE* inFile, std::string inPath, uint32_t inRate, Sample inSample, uint32_t inSourceBytes,
              uint32_t inChannels, bool inInterleaved, size_t inRingBytes)
      : mFile(inFile),
        mPath(std::move(inPath)),
        mRate(std::max<uint32_t>(inRate, 1)),
        mSample(inSample),
        mSourceBytes(inSourceBytes),
        mChannels(inChannels),
        mInterleaved(inInterleaved),
        mFrameBytes(FileSampleBytes(inSample) * inChannels),
        mRing(inRingBytes - inRingBytes % mFrameBytes),
        mScratch(mFrameBytes * kScratchFrames),
        mDrained(mFrameBytes * kScratchFrames),
        mPieceFrames(std::clamp<uint32_t>(inRate, 1, kScratchFrames)) {
    AddToWriter(this);
  }
  ~WavCapturer() override {
    RemoveFromWriter(this);
    Drain();
    sf_close(mFile);
  }

  int32_t WriteBufferList(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t) override {
    if (inBuffers == nullptr) return 0;
    int32_t result = 0;
    for (uint32_t done = 0; done < inFrames;) {
      const uint32_t frames = std::min(kScratchFrames, inFrames - done);
      Convert(inBuffers, done, frames);
      if (!mRing.Push(mScratch.data(), frames * mFrameBytes)) result = kRingFull;
      done += frames;
    }
    return result;
  }
  int32_t WriteBufferListAtTime(uint32_t inFrames, const CorvailBufferList* inBuffers, uint32_t inFlags,
                                int64_t) override {
    return WriteBufferList(inFrames, inBuffers, inFlags);
  }

  // The writer thread, or the owner once it left the writer's list.
  void Drain() noexcept override {
    for (;;) {
      const size_t bytes = mRing.Pop(mDrained.data(), mPieceFrames * mFrameBytes);
      if (bytes == 0) break;
      if (mFailed) continue;  // what a file that cannot be written would get is dropped
      const sf_count_t frames = static_cast<sf_count_t>(bytes / mFrameBytes);
      // The header first: the file never holds a second more than its header says.
      if (mFramesWritten + frames - mFramesInHeader > mRate) UpdateHeader();
      if (Write(frames) != frames) {
        mFailed = true;
        Report("cannot write capture file '" + mPath + "': " + sf_strerror(mFile) + "; the rest of the capture is dropped");
        continue;
      }
      mFramesWritten += frames;
    }
    if (!mFailed && mFramesWritten != mFramesInHeader && std::chrono::steady_clock::now() - mHeaderTime >= kHeaderPeriod) {
      UpdateHeader();
    }
  }

 private:
  // Frames [inFirst, inFirst + inFrames) of every buffer into the scratch block, interleaved;
  // what the buffers lack reads as silence.
  void Convert(const CorvailBufferList* inBuffers, uint32_t inFirst, uint32_t inFrames) noexcept {
    std::fill(mScratch.begin(), mScratch.begin() + static_cast<ptrdiff_t>(inFrames * mFrameBytes), uint8_t{0});
    const size_t sampleBytes = FileSampleBytes(mSample);
    uint32_t channel = 0;
    for (uint32_t b = 0; b < inBuffers->mNumberBuffers && channel < mChannels; ++b) {
      const CorvailBuffer& buffer = inBuffers->mBuffers[b];
      // A buffer that does not say carries the rest of an interleaved frame, or one channel.
      const uint32_t bufferChannels =
          buffer.mNumberChannels != 0 ? buffer.mNumberChannels : (mInterleaved ? mChannels - channel : 1);
      const size_t stride = static_cast<size_t>(mSourceBytes) * bufferChannels;
      const auto* source = static_cast<const uint8_t*>(buffer.mData);
      const size_t available = source == nullptr ? 0 : buffer.mDataByteSize / stride;
      for (uint32_t frame = 0; frame < inFrames && inFirst + frame < available; ++frame) {
        for (uint32_t c = 0; c < bufferChannels && channel + c < mChannels; ++c) {
          const uint8_t* in = source + (inFirst + frame) * stride + c * mSourceBytes;
          uint8_t* out = mScratch.data() + frame * mFrameBytes + (channel + c) * sampleBytes;
          if (mSample == Sample::kInt24) {
            const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(in[0]) << 8 | static_cast<uint32_t>(in[1]) << 16 |
                                                       static_cast<uint32_t>(in[2]) << 24);
            std::memcpy(out, &value, sizeof(value));
          } else {
            std::memcpy(out, in, sampleBytes);
          }
        }
      }
      channel += bufferChannels;
    }
  }

  sf_count_t Write(sf_count_t inFrames) noexcept {
    switch (mSample) {
      case Sample::kInt16: return sf_writef_short(mFile, reinterpret_cast<const short*>(mDrained.data()), inFrames);
      case Sample::kFloat32: return sf_writef_float(mFile, reinterpret_cast<const float*>(mDrained.data()), inFrames);
      case Sample::kFloat64: return sf_writef_double(mFile, reinterpret_cast<const double*>(mDrained.data()), inFrames);
      default: return sf_writef_int(mFile, reinterpret_cast<const int*>(mDrained.data()), inFrames);
    }
  }

  // The header says what the file holds now.
  void UpdateHeader() noexcept {
    sf_command(mFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    mFramesInHeader = mFramesWritten;
    mHeaderTime = std::chrono::steady_clock::now();
  }

  static constexpr std::chrono::seconds kHeaderPeriod{1};

  SNDFILE* const mFile;
  const std::string mPath;
  const sf_count_t mRate;  // frames in a second
  const Sample mSample;
  const uint32_t mSourceBytes;
  const uint32_t mChannels;
  const bool mInterleaved;
  const size_t mFrameBytes;
  ByteRing mRing;
  std::vector<uint8_t> mScratch;  // the IO thread's
  // The writer thread's (the owner's at the end):
  std::vector<uint8_t> mDrained;
  const size_t mPieceFrames;  // written at once: at most a second
  sf_count_t mFramesWritten = 0;
  sf_count_t mFramesInHeader = 0;
  std::chrono::steady_clock::time_point mHeaderTime = std::chrono::steady_clock::now();
  bool mFailed = false;
};

}  // namespace

}  // namespace jasker

extern "C" jasker::AudioCapturer* NewAudioCapturerImpl(uint64_t inOptions, const char* inDirectory, const char* inName,
                                                        uint32_t, uint64_t, const CorvailStreamBasicDescription* inFormat) {
  using namespace jasker;
  if (inDirectory == nullptr || inName == nullptr || inFormat == nullptr) return nullptr;
  Sample sample;
  uint32_t sourceBytes = 0;
  const std::string name = SafeFileName(inName) + ".wav";
  if (!SampleOf(*inFormat, sample, sourceBytes)) {
    Report("cannot make capture file '" + name + "': its format is not packed linear PCM of 16, 24 or 32-bit integers "
           "or 32 or 64-bit floats");
    return nullptr;
  }
  std::string path;
  FileHandle file = CreateCaptureFile(std::string(inDirectory) + "/" + name, &path);
  if (!file) return nullptr;
  SF_INFO info{};
  info.samplerate = inFormat->mSampleRate > 0 ? static_cast<int>(inFormat->mSampleRate) : 48000;
  info.channels = static_cast<int>(inFormat->mChannelsPerFrame);
  info.format = SF_FORMAT_WAV | FileSubtype(sample);
  SNDFILE* const wav = sf_open_fd(file.Get(), SFM_WRITE, &info, SF_TRUE);
  if (wav == nullptr) {
    Report("cannot write capture file '" + path + "': " + sf_strerror(nullptr));
    return nullptr;
  }
  file.Release();
  // The peak chunk holds the time of writing: the same samples make the same bytes without it.
  sf_command(wav, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const size_t frameBytes = FileSampleBytes(sample) * inFormat->mChannelsPerFrame;
  const size_t ring = std::clamp<size_t>(static_cast<size_t>(RingSeconds(inOptions)) * info.samplerate * frameBytes,
                                         kSmallestRing, kLargestRing);
  try {
    const bool interleaved = (inFormat->mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0;
    return new WavCapturer(wav, path, static_cast<uint32_t>(info.samplerate), sample, sourceBytes,
                           inFormat->mChannelsPerFrame, interleaved, ring);
  } catch (...) {
    sf_close(wav);
    return nullptr;
  }
}
