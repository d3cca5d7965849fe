// The policy-mute ramp on buffers built here; linked with the counting heap. Lines come through
// the asynchronous executor, so they are waited for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CountingHeap.h"
#include "log/CaptureSink.h"
#include "routing/model/PolicyMute.h"
#include "utilities/AsyncExecutorImpl.h"

namespace {

using ox::PolicyMuteAction;
using ox::PolicyMute::SampleKind;

// Runs ox::PolicyMute on buffers with known samples and checks the samples afterwards, the state's
// mCurrent and the log lines. Format describes a stream, Buffers owns matching bytes and the
// buffer list pointing at them, and Apply or a Cycle changes those bytes in place. Log lines
// arrive later from the shared executor, which the fixture starts before its first test, so they
// are polled for with WaitFor. Expected values come from the ramp: 30 ms, or the whole buffer if
// that is shorter.
constexpr uint32_t kOn = ox::kPolicyMuteOn;
constexpr uint32_t kOff = ox::kPolicyMuteOff;

CorvailStreamBasicDescription Format(uint32_t flags, uint32_t bytesPerSample, uint32_t channels, bool interleaved,
                                     double rate = 48000.0) {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = flags | (interleaved ? 0u : static_cast<uint32_t>(kCorvailFormatFlagIsNonInterleaved));
  f.mFramesPerPacket = 1;
  // Without interleaving a frame covers one channel of one buffer. Stereo 4-byte float thus has 8
  // bytes per frame interleaved and 4 otherwise, while mChannelsPerFrame is 2 both times.
  f.mBytesPerFrame = interleaved ? bytesPerSample * channels : bytesPerSample;
  f.mBytesPerPacket = f.mBytesPerFrame;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = bytesPerSample * 8;
  return f;
}

constexpr uint32_t kInt = kCorvailFormatFlagIsSignedInteger | kCorvailFormatFlagIsPacked;
// The 24 fraction bits, stored from bit 7 of the flags up, are all that sets this apart from a
// plain 4-byte integer, which FormatKinds expects to be Int32.
constexpr uint32_t kFixed824 = kInt | (24u << 7);
constexpr uint32_t kFloat = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked;

// Buffers of raw bytes, each filled with one repeated sample.
struct Buffers {
  // A buffer list ends in an array of variable length, so its bytes are sized for count entries
  // and held in storage, while the samples live in data. A copied Buffers would still point at the
  // original's samples, so use it in place.
  Buffers(uint32_t count, uint32_t channels, size_t bytes) : storage(CorvailBufferListSize(count)), data(count) {
    List().mNumberBuffers = count;
    for (uint32_t b = 0; b < count; ++b) {
      data[b].assign(bytes, 0);
      List().mBuffers[b] = {channels, static_cast<uint32_t>(bytes), data[b].data()};
    }
  }
  template <class Sample>
  void Fill(Sample value) {
    for (auto& buffer : data) {
      // Copies byte by byte, so the buffer needs no alignment for Sample. A remainder too short
      // for a whole sample keeps its old bytes.
      for (size_t i = 0; i + sizeof(Sample) <= buffer.size(); i += sizeof(Sample)) std::memcpy(&buffer[i], &value, sizeof(Sample));
    }
  }
  template <class Sample>
  Sample At(uint32_t buffer, size_t index) const {
    // Reads the owned bytes and not the list's mData, so it still works after a test has set that
    // pointer to null. The index counts samples: in interleaved stereo, frame 255 begins at 2 *
    // 255.
    Sample value;
    std::memcpy(&value, &data[buffer][index * sizeof(Sample)], sizeof(Sample));
    return value;
  }
  CorvailBufferList& List() { return *reinterpret_cast<CorvailBufferList*>(storage.data()); }
  std::vector<uint8_t> storage;
  std::vector<std::vector<uint8_t>> data;
};

// Polls until the text turns up and gives up after ten seconds, so a missing line fails the test
// instead of hanging it.
bool WaitFor(const logging::CaptureSink& sink, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!sink.FindContaining(text).has_value()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class PolicyMuteTest : public ::testing::Test {
 protected:
  // The executor must exist before the first Apply, because the failure and unsupported-format
  // lines travel through it.
  static void SetUpTestSuite() { ox::AsyncExecutorImpl::InitializeShared(); }
  logging::CaptureSink mSink;
};

TEST_F(PolicyMuteTest, FormatKinds) {
  struct Case {
    const char* name;
    CorvailStreamBasicDescription format;
    bool result;
    SampleKind kind;
  };
  CorvailStreamBasicDescription notPCM = Format(kInt, 2, 2, true);
  notPCM.mFormatID = corvail::FourCC("aac ");
  CorvailStreamBasicDescription oddBytes = Format(kInt, 2, 2, true);
  // Two channels cannot share 5 bytes evenly, so no whole sample size follows from this format.
  oddBytes.mBytesPerFrame = oddBytes.mBytesPerPacket = 5;
  // Result and kind answer different questions. True with None is PCM that is accepted but cannot
  // be ramped, such as 24-bit packed; false means that the format itself is refused.
  const Case cases[] = {
      {"int16", Format(kInt, 2, 2, true), true, SampleKind::Int16},
      {"8.24", Format(kFixed824, 4, 1, true), true, SampleKind::Fixed824},
      {"int32", Format(kInt, 4, 2, true), true, SampleKind::Int32},
      {"float32", Format(kFloat, 4, 2, false), true, SampleKind::Float32},
      {"float64", Format(kFloat, 8, 2, false), true, SampleKind::Float64},
      {"24-bit packed", Format(kInt, 3, 2, true), true, SampleKind::None},
      {"big-endian", Format(kInt | kCorvailFormatFlagIsBigEndian, 2, 2, true), true, SampleKind::None},
      {"unsigned", Format(kCorvailFormatFlagIsPacked, 2, 2, true), true, SampleKind::None},
      {"signed float", Format(kFloat | kCorvailFormatFlagIsSignedInteger, 4, 2, false), false, SampleKind::None},
      {"not PCM", notPCM, false, SampleKind::None},
      {"frame not whole samples", oddBytes, false, SampleKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a real kind, so the cases that expect None pass only if the call overwrites it,
    // also when it returns false.
    SampleKind kind = SampleKind::Int32;
    bool interleaved = false;
    EXPECT_EQ(ox::PolicyMute::IsSupportedFormat(c.format, kind, &interleaved), c.result);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST_F(PolicyMuteTest, ActionsFollowRequestedAndCurrent) {
  ox::PolicyMuteState state;
  const struct {
    uint32_t requested;
    uint32_t current;
    PolicyMuteAction action;
  } cases[] = {{kOff, kOff, PolicyMuteAction::None},
               {kOff, kOn, PolicyMuteAction::UnmuteRamp},
               {kOn, kOff, PolicyMuteAction::MuteRamp},
               {kOn, kOn, PolicyMuteAction::HoldSilent}};
  // The action follows from the pair alone: a ramp where requested and current differ, and a
  // steady state where they agree.
  for (const auto& c : cases) {
    state.mRequested = c.requested;
    state.mCurrent = c.current;
    EXPECT_EQ(ox::PolicyMute::ComputeAction(state), c.action);
  }
}

TEST_F(PolicyMuteTest, RampsAndSilences) {
  // Index counts samples within one buffer over all its interleaved channels, so 2 * 511 + 1 is
  // the right channel of frame 511.
  struct Sample {
    uint32_t buffer;
    size_t index;
    double value;
  };
  struct Case {
    const char* name;
    CorvailStreamBasicDescription format;
    uint32_t buffers;
    uint32_t frames;
    uint32_t current;
    PolicyMuteAction action;
    std::vector<Sample> expected;
    uint32_t after;
    const char* line;  // waited for when set
  };
  // In the 512-frame fade-out the gain falls by 32768 / 512 = 64 per frame, starting with the
  // first. Frame 0 has gain 32704, and 16384 * 32704 / 32768 = 16352. Frame 255 is at half gain,
  // 8192, and frame 511 at 0.
  const CorvailStreamBasicDescription int16Stereo = Format(kInt, 2, 2, true);
  // At 48000 Hz the 30 ms ramp has 1440 frames, so the first frame already has a gain of 1 -
  // 1/1440 and frame 1439 reaches 0. Both channels must follow the same ramp although they lie in
  // separate buffers.
  const CorvailStreamBasicDescription floatStereo = Format(kFloat, 4, 2, false);
  // One is 1 << 24 here, so the expected values are the gain in that scale: after 256 steps of
  // 32768 it is 8388608, exactly half.
  const CorvailStreamBasicDescription fixedMono = Format(kFixed824, 4, 1, true);
  // Formats that cannot be ramped still obey the mute: a fade-out turns into immediate silence, a
  // fade-in leaves the samples alone, and mCurrent advances both times. Zero frames, a zero sample
  // rate or an unknown action change neither samples nor state. In the long int16 fade-in the step
  // is 32768 / 1440 cut to 22, so frame 0 gives 11 and frame 1439 gives 16384 * 31680 / 32768 =
  // 15840 before full level.
  const std::vector<Case> cases = {
      // 30 ms is 1440 frames, longer than the buffer: the ramp is squeezed into 512 (step 64).
      {"int16 fade-out", int16Stereo, 1, 512, kOff, PolicyMuteAction::MuteRamp,
       {{0, 0, 16352}, {0, 1, 16352}, {0, 2 * 255, 8192}, {0, 2 * 511, 0}, {0, 2 * 511 + 1, 0}}, kOn, nullptr},
      {"float fade-out past the ramp", floatStereo, 2, 4096, kOff, PolicyMuteAction::MuteRamp,
       {{0, 0, 1.0 - 1.0 / 1440}, {1, 0, 1.0 - 1.0 / 1440}, {0, 1439, 0.0}, {0, 1440, 0.0}, {1, 4095, 0.0}}, kOn,
       nullptr},
      // Step 32768: the last frame reaches unity.
      {"8.24 fade-in", fixedMono, 1, 512, kOn, PolicyMuteAction::UnmuteRamp,
       {{0, 0, 32768}, {0, 255, 8388608}, {0, 511, 16777216}}, kOff, nullptr},
      // A release longer than the ramp: the audio after frame 1440 passes at full level.
      {"float fade-in past the ramp", floatStereo, 2, 4096, kOn, PolicyMuteAction::UnmuteRamp,
       {{0, 0, 1.0 / 1440}, {1, 719, 0.5}, {0, 1439, 1.0}, {0, 1440, 1.0}, {1, 4095, 1.0}}, kOff, nullptr},
      // Step 22: the ramp ends just below unity, then the samples are left as they are.
      {"int16 fade-in past the ramp", int16Stereo, 1, 2048, kOn, PolicyMuteAction::UnmuteRamp,
       {{0, 0, 11}, {0, 2 * 1439 + 1, 15840}, {0, 2 * 1440, 16384}, {0, 2 * 2047 + 1, 16384}}, kOff, nullptr},
      {"3-byte samples mute at once", Format(kInt, 3, 2, true), 1, 512, kOff, PolicyMuteAction::MuteRamp,
       {{0, 0, 0}, {0, 100, 0}}, kOn, "Policy mute ramping unsupported for given stream format: "},
      {"interleaved float mutes at once", Format(kFloat, 4, 2, true), 1, 512, kOff, PolicyMuteAction::MuteRamp,
       {{0, 0, 0}}, kOn, "Policy mute ramping unsupported for given stream format: "},
      {"an unsupported release leaves the audio", Format(kInt, 3, 2, true), 1, 512, kOn, PolicyMuteAction::UnmuteRamp,
       {{0, 0, -1}}, kOff, "Policy mute ramping unsupported for given stream format: "},
      {"eight channels: no gain, silence after the ramp", Format(kInt, 2, 8, true), 1, 4096, kOff,
       PolicyMuteAction::MuteRamp, {{0, 0, 16384}, {0, 8 * 1439 + 7, 16384}, {0, 8 * 1440, 0}}, kOn,
       "ASSERTION FAILURE: Unexpected number of channels"},
      {"holding silence", int16Stereo, 1, 512, kOn, PolicyMuteAction::HoldSilent, {{0, 0, 0}}, kOn, nullptr},
      {"passing through", int16Stereo, 1, 512, kOff, PolicyMuteAction::None, {{0, 0, 16384}}, kOff, nullptr},
      {"an unknown action changes nothing", int16Stereo, 1, 512, kOff, static_cast<PolicyMuteAction>(7),
       {{0, 0, 16384}}, kOff, "ASSERTION FAILURE: Unexpected policy mute action"},
      {"no frames changes nothing", int16Stereo, 1, 0, kOff, PolicyMuteAction::MuteRamp, {{0, 0, 16384}}, kOff,
       "PRECONDITION FAILURE (std::logic_error)."},
      {"no sample rate changes nothing", Format(kInt, 2, 2, true, 0.0), 1, 512, kOff, PolicyMuteAction::MuteRamp,
       {{0, 0, 16384}}, kOff, "PRECONDITION FAILURE (std::logic_error)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sink is shared by all cases, and several expect the same text, so an old line could
    // otherwise satisfy the wait.
    mSink.Clear();
    const uint32_t sampleBytes = c.format.mBitsPerChannel / 8;
    // In this table a single buffer holds all channels interleaved, while two buffers hold one
    // channel each.
    const uint32_t perBuffer = c.buffers == 1 ? c.format.mChannelsPerFrame : 1;
    // The case without frames still gets 512 frames of memory, so there are samples to show that
    // nothing was changed.
    Buffers buffers(c.buffers, perBuffer, static_cast<size_t>(c.frames == 0 ? 512 : c.frames) * perBuffer * sampleBytes);
    const bool isFloat = (c.format.mFormatFlags & kCorvailFormatFlagIsFloat) != 0;
    if (isFloat) buffers.Fill(1.0f);
    if (!isFloat && sampleBytes == 2) buffers.Fill(static_cast<int16_t>(16384));
    // Full scale in 8.24, which makes each expected sample equal to the gain itself.
    if (!isFloat && sampleBytes == 4) buffers.Fill(static_cast<int32_t>(1 << 24));
    // Three-byte samples are filled and read back as single bytes: 0xFF reads as -1 when untouched
    // and 0 when silenced, and index 100 means byte 100.
    if (sampleBytes == 3) buffers.Fill(static_cast<uint8_t>(0xFF));
    ox::PolicyMuteState state;
    // The action is passed in directly rather than computed, so mRequested can keep its initial
    // value.
    state.mCurrent = c.current;
    ox::PolicyMute::Apply(state, buffers.List(), c.frames, c.format, c.action);
    for (const Sample& s : c.expected) {
      SCOPED_TRACE(s.index);
      if (isFloat) {
        // Float gains are rounded, so a small tolerance is allowed; the integer results below must
        // match exactly.
        EXPECT_NEAR(buffers.At<float>(s.buffer, s.index), s.value, 1e-5);
      } else if (sampleBytes == 2) {
        EXPECT_EQ(buffers.At<int16_t>(s.buffer, s.index), s.value);
      } else if (sampleBytes == 4) {
        EXPECT_EQ(buffers.At<int32_t>(s.buffer, s.index), s.value);
      } else {
        EXPECT_EQ(buffers.At<int8_t>(s.buffer, s.index), s.value);
      }
    }
    EXPECT_EQ(state.mCurrent, c.after);
    if (c.line != nullptr) {
      EXPECT_TRUE(WaitFor(mSink, c.line));
    }
  }
}

TEST_F(PolicyMuteTest, SilenceSkipsBuffersWithoutData) {
  // Holds 64 bytes, or 16 floats, per buffer, so index 15 below is the last sample.
  Buffers buffers(2, 1, 64);
  buffers.Fill(1.0f);
  // Detaches the second buffer from the list while its bytes stay in data. They must still read
  // 1.0 afterwards, and the null pointer must not keep the first buffer from being silenced.
  buffers.List().mBuffers[1].mData = nullptr;
  ox::PolicyMuteState state;
  state.mCurrent = kOn;
  ox::PolicyMute::Apply(state, buffers.List(), 16, Format(kFloat, 4, 2, false), PolicyMuteAction::HoldSilent);
  EXPECT_EQ(buffers.At<float>(0, 15), 0.0f);
  EXPECT_EQ(buffers.At<float>(1, 15), 1.0f);
}

TEST_F(PolicyMuteTest, AMissingIntegerBufferLeavesStateAlone) {
  Buffers buffers(1, 2, 2048);
  buffers.List().mBuffers[0].mData = nullptr;
  ox::PolicyMuteState state;
  ox::PolicyMute::Apply(state, buffers.List(), 512, Format(kInt, 2, 2, true), PolicyMuteAction::MuteRamp);
  // The state must stay off because nothing was faded. If it moved to on, ComputeAction would take
  // the stream for already muted and skip the fade.
  EXPECT_EQ(state.mCurrent, kOff);
  EXPECT_TRUE(WaitFor(mSink, "PRECONDITION FAILURE (std::logic_error)."));
}

// Every stream of one cycle fades the way the cycle began; the state advances once.
TEST_F(PolicyMuteTest, EveryStreamOfACycleRampsTheSameWay) {
  const CorvailStreamBasicDescription format = Format(kInt, 2, 2, true);
  ox::PolicyMuteState state;
  state.mRequested = kOn;
  Buffers first(1, 2, 2048);
  Buffers second(1, 2, 2048);
  first.Fill(static_cast<int16_t>(16384));
  second.Fill(static_cast<int16_t>(16384));
  {
    // The action is fixed when the cycle is made, and the state advances when the cycle is
    // destroyed at the end of this block. If the first Apply advanced it, code that asked again
    // for the second stream would get HoldSilent and cut that stream off without a fade.
    ox::PolicyMute::Cycle cycle(state, ox::PolicyMute::ComputeAction(state));
    EXPECT_EQ(cycle.GetAction(), PolicyMuteAction::MuteRamp);
    cycle.Apply(first.List(), 512, format);
    cycle.Apply(second.List(), 512, format);
    // Still off after two streams, which shows that Apply on a cycle leaves the state alone.
    EXPECT_EQ(state.mCurrent, kOff);
  }
  EXPECT_EQ(first.At<int16_t>(0, 0), 16352);
  EXPECT_EQ(second.At<int16_t>(0, 0), 16352);
  // Sample 1023 is the right channel of frame 511, where the ramp ends.
  EXPECT_EQ(second.At<int16_t>(0, 1023), 0);
  EXPECT_EQ(state.mCurrent, kOn);
  // The next cycle thus holds silence instead of fading a second time.
  EXPECT_EQ(ox::PolicyMute::ComputeAction(state), PolicyMuteAction::HoldSilent);
}

TEST_F(PolicyMuteTest, NoPathAllocates) {
  const CorvailStreamBasicDescription int16Stereo = Format(kInt, 2, 2, true);
  Buffers integer(1, 2, 2048);
  // Two buffers of 4096 floats, longer than the 1440-frame ramp, so the part after the ramp is run
  // as well.
  Buffers floats(2, 1, 16384);
  Buffers packed(1, 2, 3 * 2 * 512);
  ox::PolicyMuteState state;
  // Goes through the known actions and an unknown one with a rampable integer format, split float,
  // an unsupported format and zero frames, so the logging and failure paths fall under the
  // allocation count too.
  const auto everyPath = [&] {
    for (const PolicyMuteAction action : {PolicyMuteAction::MuteRamp, PolicyMuteAction::HoldSilent,
                                          PolicyMuteAction::UnmuteRamp, PolicyMuteAction::None,
                                          static_cast<PolicyMuteAction>(9)}) {
      ox::PolicyMute::Apply(state, integer.List(), 512, int16Stereo, action);
      ox::PolicyMute::Apply(state, floats.List(), 4096, Format(kFloat, 4, 2, false), action);
      ox::PolicyMute::Apply(state, packed.List(), 512, Format(kInt, 3, 2, true), action);
      ox::PolicyMute::Apply(state, integer.List(), 0, int16Stereo, action);
    }
    ox::PolicyMute::Cycle cycle(state, PolicyMuteAction::MuteRamp);
    cycle.Apply(integer.List(), 512, int16Stereo);
  };
  everyPath();  // the log scopes are made on first use
  // Counts from here to End, which covers the second run alone and leaves out the one-time set-up
  // of the first.
  countingheap::Begin();
  everyPath();
  EXPECT_EQ(countingheap::End(), 0u);
  EXPECT_TRUE(WaitFor(mSink, "Policy mute ramping unsupported for given stream format: "));
}

}  // namespace
