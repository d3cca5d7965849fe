// The processor layer's IO-thread work per 512-frame cycle: the reformatter's conversions
// (16-bit interleaved stereo to float deinterleaved, mono to stereo, 44100 to 48000 Hz) and one
// gain processor's Process. Then the rate converters packaged with the system side by side, each
// turning 512 stereo frames at 44.1 kHz into 48 kHz: libsamplerate at its fastest and medium
// settings, libsoxr at its low, medium and high qualities, the system's own converter and
// speexdsp's resampler at 3 and 5.
// The time is per block; the counter thdn_db is the worst THD+N of sines from 100 Hz to
// 18 kHz (the residual after the best fit of the input's sine, against the sine). The rate
// conversion through the reformatter also times each call on its own, in wall time (p50_us,
// p99_us) and in the thread's CPU time, which a loaded machine disturbs less (p99_cpu_us), counts
// the frames each returns (frames_min, frames_max, frames_mean) and the calls that miss their due
// frames by more than one (off_due), the due frames being the input's at the output rate.
// This machine's interruptions lift any call's p99 alike, so the converter's own spread is also
// given apart from them: the same calls run in five passes on fresh converters, each call taking
// the median of its passes, which an interruption of one or two passes leaves alone (p50_work_us,
// p99_work_us); beside it, calls of a fixed work as long as the median call, timed both ways
// (noise_p99_us, noise_p99_work_us).
#include <benchmark/benchmark.h>

#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/DSPProcessorManager.h"
#include "dsp/DSPReformatter.h"
#include "mirelon/PlendrixConverter.h"
#include "mirelon/Unit.h"

namespace {

constexpr uint32_t kFrames = 512;

struct List {
  List(uint32_t buffers, uint32_t channels, uint32_t bytes)
      : storage(CorvailBufferListSize(buffers)), data(buffers, std::vector<uint8_t>(bytes)) {
    get()->mNumberBuffers = buffers;
    for (uint32_t b = 0; b < buffers; ++b) get()->mBuffers[b] = {channels, bytes, data[b].data()};
  }
  CorvailBufferList* get() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  void SetBytes(uint32_t bytes) {
    for (uint32_t b = 0; b < get()->mNumberBuffers; ++b) get()->mBuffers[b].mDataByteSize = bytes;
  }
  std::vector<uint8_t> storage;
  std::vector<std::vector<uint8_t>> data;
};

CorvailStreamBasicDescription Int16Stereo() {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = 48000;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsSignedInteger | kCorvailFormatFlagIsPacked;
  f.mBytesPerPacket = f.mBytesPerFrame = 4;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = 2;
  f.mBitsPerChannel = 16;
  return f;
}

void Convert(benchmark::State& state, const ox::VLStreamBasicDescription& in, const ox::VLStreamBasicDescription& out,
             List& input, List& output, uint32_t outputBytes) {
  ox::DSPReformatter reformatter(in, in);
  if (reformatter.Configure(in, out) != 0 || reformatter.GetConverter() == nullptr) {
    state.SkipWithError("no converter");
    return;
  }
  for (auto _ : state) {
    output.SetBytes(outputBytes);
    ox::DSPReformatter::ConvertBuffers(reformatter.GetConverter(), kFrames, input.get(), output.get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_Int16InterleavedToFloatDeinterleaved(benchmark::State& state) {
  List in(1, 2, kFrames * 4), out(2, 1, kFrames * 4);
  Convert(state, Int16Stereo(), mirelon::FloatFormat(48000, 2), in, out, kFrames * 4);
}
BENCHMARK(BM_Int16InterleavedToFloatDeinterleaved);

void BM_MonoToStereo(benchmark::State& state) {
  List in(1, 1, kFrames * 4), out(2, 1, kFrames * 4);
  Convert(state, mirelon::FloatFormat(48000, 1), mirelon::FloatFormat(48000, 2), in, out, kFrames * 4);
}
BENCHMARK(BM_MonoToStereo);

// Per-call times in 0.1 us bins (the last bin holds everything beyond): no allocation in the loop.
class CallTimes {
 public:
  void Add(double inMicroseconds) {
    const auto bin = static_cast<size_t>(std::max(0.0, inMicroseconds * 10.0));
    ++mBins[std::min(bin, mBins.size() - 1)];
    ++mCount;
  }
  double Quantile(double inFraction) const {
    const auto wanted = static_cast<uint64_t>(std::ceil(inFraction * static_cast<double>(mCount)));
    uint64_t seen = 0;
    for (size_t bin = 0; bin < mBins.size(); ++bin) {
      seen += mBins[bin];
      if (seen >= wanted && seen != 0) return (static_cast<double>(bin) + 0.5) / 10.0;
    }
    return 0.0;
  }

 private:
  std::array<uint64_t, 20000> mBins{};
  uint64_t mCount = 0;
};

double Quantile(std::vector<double> inValues, double inFraction) {
  if (inValues.empty()) return 0.0;
  std::sort(inValues.begin(), inValues.end());
  const auto at = static_cast<size_t>(std::ceil(inFraction * static_cast<double>(inValues.size())));
  return inValues[std::min(inValues.size(), std::max<size_t>(at, 1)) - 1];
}

// Each call's time in microseconds, in `kPasses` passes of `kCalls` calls of what inMakePass
// returns, and for each call the median of its passes: the call's own work, without what
// interrupted it, as long as the passes do alike. (Converters alive side by side differ by up to
// a tenth in speed, their buffers placed apart: each pass's is made where the last was freed.)
struct PassTimes {
  static constexpr size_t kPasses = 5;
  static constexpr size_t kCalls = 4000;
  std::vector<double> all;
  std::vector<double> typical;
};

PassTimes TimePasses(const std::function<std::function<void()>()>& inMakePass) {
  PassTimes times;
  times.all.reserve(PassTimes::kPasses * PassTimes::kCalls);
  for (size_t pass = 0; pass < PassTimes::kPasses; ++pass) {
    const std::function<void()> call = inMakePass();
    for (size_t i = 0; i < PassTimes::kCalls; ++i) {
      const auto start = std::chrono::steady_clock::now();
      call();
      times.all.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> passes(PassTimes::kPasses);
  for (size_t i = 0; i < PassTimes::kCalls; ++i) {
    for (size_t pass = 0; pass < PassTimes::kPasses; ++pass) passes[pass] = times.all[pass * PassTimes::kCalls + i];
    times.typical.push_back(Quantile(passes, 0.5));
  }
  return times;
}

float gFixedWorkSink;

// A dependent chain of multiply-adds: the same time on every call but for what interrupts it.
void FixedWork(uint32_t inSteps) {
  benchmark::DoNotOptimize(inSteps);
  float sum = gFixedWorkSink;
  for (uint32_t i = 0; i < inSteps; ++i) sum = sum * 0.999f + 1.0f;
  gFixedWorkSink = sum;
  benchmark::ClobberMemory();
}

// The steps of FixedWork that take inMicroseconds here.
uint32_t FixedWorkSteps(double inMicroseconds) {
  constexpr uint32_t kProbe = 100000;
  std::vector<double> probes;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    FixedWork(kProbe);
    probes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return static_cast<uint32_t>(inMicroseconds / Quantile(probes, 0.5) * kProbe);
}

void BM_Rate44100To48000Stereo(benchmark::State& state) {
  const ox::VLStreamBasicDescription from = mirelon::FloatFormat(44100, 2);
  const ox::VLStreamBasicDescription to = mirelon::FloatFormat(48000, 2);
  List input(2, 1, kFrames * 4), output(2, 1, 2 * kFrames * 4);
  ox::DSPReformatter reformatter(from, from);
  if (reformatter.Configure(from, to) != 0 || reformatter.GetConverter() == nullptr) {
    state.SkipWithError("no converter");
    return;
  }
  const double ratio = to.mSampleRate / from.mSampleRate;
  auto times = std::make_unique<CallTimes>();
  auto cpuTimes = std::make_unique<CallTimes>();
  const auto cpuNow = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
  };
  uint64_t returned = 0;
  uint64_t offDue = 0;
  uint32_t fewest = UINT32_MAX;
  uint32_t most = 0;
  for (auto _ : state) {
    output.SetBytes(2 * kFrames * 4);
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    ox::DSPReformatter::ConvertBuffers(reformatter.GetConverter(), kFrames, input.get(), output.get());
    const auto end = std::chrono::steady_clock::now();
    const double cpuEnd = cpuNow();
    benchmark::ClobberMemory();
    times->Add(std::chrono::duration<double, std::micro>(end - start).count());
    cpuTimes->Add(cpuEnd - cpuStart);
    const uint32_t frames = output.get()->mBuffers[0].mDataByteSize / 4;
    if (std::fabs(kFrames * ratio - frames) > 1.0) ++offDue;
    returned += frames;
    fewest = std::min(fewest, frames);
    most = std::max(most, frames);
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["p50_us"] = times->Quantile(0.5);
  state.counters["p99_us"] = times->Quantile(0.99);
  state.counters["p99_cpu_us"] = cpuTimes->Quantile(0.99);
  state.counters["frames_min"] = fewest;
  state.counters["frames_max"] = most;
  state.counters["frames_mean"] = static_cast<double>(returned) / static_cast<double>(std::max<uint64_t>(1, state.iterations()));
  state.counters["off_due"] = static_cast<double>(offDue);

  std::unique_ptr<ox::DSPReformatter> pass;
  const PassTimes work = TimePasses([&] {
    pass.reset();
    pass = std::make_unique<ox::DSPReformatter>(from, from);
    ox::DSPReformatter& fresh = *pass;
    fresh.Configure(from, to);
    return [&output, &input, &fresh] {
      output.SetBytes(2 * kFrames * 4);
      ox::DSPReformatter::ConvertBuffers(fresh.GetConverter(), kFrames, input.get(), output.get());
      benchmark::ClobberMemory();
    };
  });
  state.counters["p50_work_us"] = Quantile(work.typical, 0.5);
  state.counters["p99_work_us"] = Quantile(work.typical, 0.99);
  const uint32_t steps = FixedWorkSteps(Quantile(work.all, 0.5));
  const PassTimes noise = TimePasses([steps] { return [steps] { FixedWork(steps); }; });
  state.counters["noise_p99_us"] = Quantile(noise.all, 0.99);
  state.counters["noise_p99_work_us"] = Quantile(noise.typical, 0.99);
}
BENCHMARK(BM_Rate44100To48000Stereo);

void BM_VolumeProcess(benchmark::State& state) {
  auto voli = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  voli->Initialize();
  voli->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, mirelon::GainToDecibels(0.5f));
  List io(2, 1, kFrames * 4);
  const CorvailTimeStamp t{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(voli->Process(t, kFrames, *io.get()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(voli->GetInstanceID());
}
BENCHMARK(BM_VolumeProcess);

// A rate converter from 44.1 to 48 kHz, interleaved float stereo: Process takes the input frames
// and returns how many output frames it wrote (at most outRoom).
struct Resampler {
  virtual ~Resampler() = default;
  virtual size_t Process(const float* in, size_t inFrames, float* out, size_t outRoom) = 0;
};

constexpr double kFrom = 44100.0;
constexpr double kTo = 48000.0;

class LibSamplerate final : public Resampler {
 public:
  explicit LibSamplerate(int inType) : mState(src_new(inType, 2, &mError)) {}
  ~LibSamplerate() override {
    if (mState != nullptr) src_delete(mState);
  }
  size_t Process(const float* in, size_t inFrames, float* out, size_t outRoom) override {
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(inFrames);
    data.data_out = out;
    data.output_frames = static_cast<long>(outRoom);
    data.src_ratio = kTo / kFrom;
    return src_process(mState, &data) == 0 ? static_cast<size_t>(data.output_frames_gen) : 0;
  }

 private:
  int mError = 0;
  SRC_STATE* mState;
};

class Soxr final : public Resampler {
 public:
  explicit Soxr(unsigned long inQuality) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(inQuality, 0);
    soxr_error_t error = nullptr;
    mState = soxr_create(kFrom, kTo, 2, &error, &io, &quality, nullptr);
  }
  ~Soxr() override {
    if (mState != nullptr) soxr_delete(mState);
  }
  size_t Process(const float* in, size_t inFrames, float* out, size_t outRoom) override {
    size_t used = 0;
    size_t made = 0;
    return soxr_process(mState, in, inFrames, &used, out, outRoom, &made) == nullptr ? made : 0;
  }

 private:
  soxr_t mState = nullptr;
};

class Speex final : public Resampler {
 public:
  explicit Speex(int inQuality)
      : mState(speex_resampler_init(2, static_cast<spx_uint32_t>(kFrom), static_cast<spx_uint32_t>(kTo), inQuality, &mError)) {
    if (mState != nullptr) speex_resampler_skip_zeros(mState);
  }
  ~Speex() override {
    if (mState != nullptr) speex_resampler_destroy(mState);
  }
  size_t Process(const float* in, size_t inFrames, float* out, size_t outRoom) override {
    spx_uint32_t inLength = static_cast<spx_uint32_t>(inFrames);
    spx_uint32_t outLength = static_cast<spx_uint32_t>(outRoom);
    return speex_resampler_process_interleaved_float(mState, in, &inLength, out, &outLength) == 0 ? outLength : 0;
  }

 private:
  int mError = 0;
  SpeexResamplerState* mState;
};

// The system's own converter, as the reformatter drives it.
class Plendrix final : public Resampler {
 public:
  Plendrix() {
    const CorvailStreamBasicDescription from = mirelon::FloatFormat(kFrom, 2, true);
    const CorvailStreamBasicDescription to = mirelon::FloatFormat(kTo, 2, true);
    PlendrixConverterNew(&from, &to, &mConverter);
  }
  ~Plendrix() override {
    if (mConverter != nullptr) PlendrixConverterDispose(mConverter);
  }
  size_t Process(const float* in, size_t inFrames, float* out, size_t outRoom) override {
    CorvailBufferList input{1, {{2, static_cast<uint32_t>(inFrames * 8), const_cast<float*>(in)}}};
    CorvailBufferList output{1, {{2, static_cast<uint32_t>(outRoom * 8), out}}};
    if (mConverter == nullptr ||
        PlendrixConverterConvertComplexBuffer(mConverter, static_cast<uint32_t>(inFrames), &input, &output) != 0) {
      return 0;
    }
    return output.mBuffers[0].mDataByteSize / 8;
  }

 private:
  PlendrixConverterRef mConverter = nullptr;
};

// THD+N in dB of a 44.1 kHz stereo sine at inHertz through the converter: one second converted in
// 512-frame blocks, its first tenth (the filters' delay and settling) left out, and the rest
// fitted with a sine and cosine at inHertz and an offset; the residual against the fitted sine.
double ThdN(Resampler& inResampler, double inHertz) {
  constexpr size_t kBlock = 512;
  const size_t frames = static_cast<size_t>(kFrom);
  std::vector<float> input(frames * 2);
  for (size_t i = 0; i < frames; ++i) input[2 * i] = input[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * inHertz * i / kFrom));
  std::vector<float> output;
  std::vector<float> block(kBlock * 4);
  for (size_t at = 0; at + kBlock <= frames; at += kBlock) {
    const size_t made = inResampler.Process(input.data() + at * 2, kBlock, block.data(), kBlock * 2);
    output.insert(output.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(made * 2));
  }
  const size_t total = output.size() / 2;
  const size_t skip = static_cast<size_t>(kTo / 10);
  if (total <= skip + 1000) return 0.0;
  // Least squares over [sin, cos, 1] of the left channel.
  double m[3][3] = {};
  double v[3] = {};
  for (size_t i = skip; i < total; ++i) {
    const double phase = 2 * M_PI * inHertz * static_cast<double>(i) / kTo;
    const double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
    for (int r = 0; r < 3; ++r) {
      v[r] += basis[r] * output[2 * i];
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
    }
  }
  // Gaussian elimination of the 3x3 system.
  for (int p = 0; p < 3; ++p) {
    for (int r = p + 1; r < 3; ++r) {
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
      v[r] -= f * v[p];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double sum = v[r];
    for (int c = r + 1; c < 3; ++c) sum -= m[r][c] * x[c];
    x[r] = sum / m[r][r];
  }
  double signal = 0;
  double residual = 0;
  for (size_t i = skip; i < total; ++i) {
    const double phase = 2 * M_PI * inHertz * static_cast<double>(i) / kTo;
    const double fit = x[0] * std::sin(phase) + x[1] * std::cos(phase);
    signal += fit * fit;
    const double rest = output[2 * i] - fit - x[2];
    residual += rest * rest;
  }
  return 10 * std::log10(residual / signal);
}

void CompareResampler(benchmark::State& state, const std::function<std::unique_ptr<Resampler>()>& inMake) {
  double worst = -1000;
  for (const double hertz : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0}) {
    std::unique_ptr<Resampler> resampler = inMake();
    worst = std::max(worst, ThdN(*resampler, hertz));
  }
  std::unique_ptr<Resampler> resampler = inMake();
  std::vector<float> input(kFrames * 2);
  for (size_t i = 0; i < kFrames; ++i) input[2 * i] = input[2 * i + 1] = static_cast<float>(0.5 * std::sin(0.1 * i));
  std::vector<float> output(kFrames * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler->Process(input.data(), kFrames, output.data(), kFrames * 2));
    benchmark::ClobberMemory();
  }
  state.counters["thdn_db"] = worst;
}

void BM_Compare_LibSamplerateFastest(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<LibSamplerate>(SRC_SINC_FASTEST); });
}
void BM_Compare_LibSamplerateMedium(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<LibSamplerate>(SRC_SINC_MEDIUM_QUALITY); });
}
void BM_Compare_SoxrLow(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Soxr>(SOXR_LQ); });
}
void BM_Compare_SoxrMedium(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Soxr>(SOXR_MQ); });
}
void BM_Compare_SoxrHigh(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Soxr>(SOXR_HQ); });
}
void BM_Compare_Plendrix(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Plendrix>(); });
}
void BM_Compare_Speex3(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Speex>(3); });
}
void BM_Compare_Speex5(benchmark::State& state) {
  CompareResampler(state, [] { return std::make_unique<Speex>(5); });
}
BENCHMARK(BM_Compare_LibSamplerateFastest);
BENCHMARK(BM_Compare_LibSamplerateMedium);
BENCHMARK(BM_Compare_SoxrLow);
BENCHMARK(BM_Compare_SoxrMedium);
BENCHMARK(BM_Compare_SoxrHigh);
BENCHMARK(BM_Compare_Plendrix);
BENCHMARK(BM_Compare_Speex3);
BENCHMARK(BM_Compare_Speex5);

}  // namespace
