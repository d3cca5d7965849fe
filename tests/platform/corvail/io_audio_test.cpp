// WAV files, sample conversions, input sources and output captures of the IO engine.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"
#include "corvail/AudioFile.h"
#include "corvail/Clock.h"
#include "corvail/IOCapture.h"
#include "corvail/IOSamples.h"
#include "corvail/IOSource.h"

namespace corvail {
namespace {

// The value depends on the interleaved sample index, not the frame, so swapped channels or shifted
// frames change the data. It climbs from -0.5 at index 0 to about 0.49 at index 96 and starts
// again at 97, staying inside the range that needs no clipping. Zero frames give an empty sample
// list with the format still set.
AudioData Pattern(uint32_t channels, double rate, size_t frames) {
  AudioData d;
  d.channels = channels;
  d.sampleRate = rate;
  for (size_t i = 0; i < frames * channels; ++i) d.samples.push_back(static_cast<float>((i % 97) / 97.0 - 0.5));
  return d;
}

TEST(AudioFile, WriteThenReadGivesTheSameSamples) {
  const oxtest::TempDir dir("corvail-io");
  const struct {
    uint32_t channels;
    double rate;
    size_t frames;
  } cases[] = {{1, 44100, 1000}, {2, 48000, 4096}, {6, 96000, 300}, {2, 8000, 0}};
  // Each case writes over the same round.wav, so a short file also has to replace a longer one
  // completely: the last case, with no frames at all, follows 300 frames of six channels.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    const AudioData written = Pattern(c.channels, c.rate, c.frames);
    const std::string path = dir.File("round.wav");
    std::string error;
    ASSERT_TRUE(AudioFile::Write(path, written, &error)) << error;
    AudioData read;
    ASSERT_TRUE(AudioFile::Read(path, &read, &error)) << error;
    EXPECT_EQ(read.channels, c.channels);
    EXPECT_EQ(read.sampleRate, c.rate);
    // The comparison is exact, so the file has to hold the floats without rounding them to a
    // coarser sample format.
    EXPECT_EQ(read.samples, written.samples);
  }
}

// The same samples make the same bytes, whenever they are written: the file holds its format and
// its samples, and no chunk of anything else (a time of writing).
TEST(AudioFile, TheSameSamplesMakeTheSameBytes) {
  const AudioData data = Pattern(2, 48000, 1000);
  std::string first;
  std::string second;
  std::string error;
  ASSERT_TRUE(AudioFile::Encode(data, &first, &error)) << error;
  ASSERT_TRUE(AudioFile::Encode(data, &second, &error)) << error;
  EXPECT_EQ(first, second);
  ASSERT_GT(first.size(), 12u);
  EXPECT_EQ(first.substr(0, 4), "RIFF");
  std::vector<std::string> chunks;
  // Chunks start after the 12-byte RIFF header, and each begins with a four-letter name and a
  // four-byte size. The loop condition keeps that 8-byte header inside the data before it is read.
  for (size_t at = 12; at + 8 <= first.size();) {
    chunks.push_back(first.substr(at, 4));
    // Going through unsigned char first stops sign extension: a byte of 0x80 would otherwise
    // become 0xFFFFFF80 and spoil the size put together below, lowest byte first.
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(first[at + 4 + i])); };
    const uint32_t size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
    // RIFF pads a chunk of odd size with one byte that its size does not count, so a size of 5
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  for (const std::string& chunk : chunks) {
    EXPECT_TRUE(chunk == "fmt " || chunk == "fact" || chunk == "PAD " || chunk == "data") << chunk;
  }
  EXPECT_EQ(chunks.back(), "data");
}

TEST(AudioFile, BadFilesGiveAnErrorNamingTheFile) {
  const oxtest::TempDir dir("corvail-io");
  const std::string text = dir.File("notes.wav");
  std::ofstream(text) << "this is not audio";
  const std::string empty = dir.File("empty.wav");
  // The braces matter: with parentheses this would declare a second variable called empty instead
  // of making a temporary stream that creates the file and closes it.
  std::ofstream{empty};
  const std::string cut = dir.File("cut.wav");
  ASSERT_TRUE(AudioFile::Write(cut, Pattern(2, 48000, 100), nullptr));
  ASSERT_EQ(truncate(cut.c_str(), 30), 0);  // inside the header
  const std::string fifo = dir.File("fifo.wav");  // no writer: a blocking open would never return
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  for (const std::string& path : {dir.File("missing.wav"), text, empty, cut, dir.File(""), fifo}) {
    SCOPED_TRACE(path);
    // One sample is put in beforehand so that the emptiness check below shows a failed read clears
    // what the caller passed in.
    AudioData data = Pattern(1, 1, 1);
    std::string error;
    EXPECT_FALSE(AudioFile::Read(path, &data, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(data.samples.empty());
  }
}

// A WAV file whose own sizes disagree with the file, or whose samples are no whole number of
// bytes wide, is refused: libsndfile alone would read what it finds.
TEST(AudioFile, WavFilesWhoseSizesOrWidthsDisagreeAreRefused) {
  const oxtest::TempDir dir("corvail-io");
  const std::string good = dir.File("good.wav");
  ASSERT_TRUE(AudioFile::Write(good, Pattern(2, 48000, 256), nullptr));
  std::ifstream in(good, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Gives a copy of the good file with the lowest width bytes of value stored at the offset, low
  // byte first as WAV has them: 12 with width 2 becomes 0C 00. The good bytes stay as they are for
  // the next case.
  const auto patched = [&](size_t at, uint32_t value, size_t width) {
    std::string copy = bytes;
    for (size_t i = 0; i < width; ++i) copy[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return copy;
  };
  const size_t fmt = bytes.find("fmt ");
  const size_t data = bytes.find("data");
  ASSERT_NE(fmt, std::string::npos);
  ASSERT_NE(data, std::string::npos);
  // The RIFF size at offset 4 leaves out the first 8 bytes of the file. The first case makes it
  // far too large. The second cuts 1024 bytes and corrects the RIFF size to match, so only the
  // chunk's own size runs past the end. The third changes the bits per sample, 14 bytes into the
  // body of the fmt chunk and so 22 after its name.
  const struct {
    const char* name;
    std::string contents;
    const char* reason;
  } cases[] = {
      {"riff.wav", patched(4, static_cast<uint32_t>(bytes.size()) * 2, 4), "its RIFF size says"},
      {"short.wav", patched(4, static_cast<uint32_t>(bytes.size() - 8 - 1024), 4).substr(0, bytes.size() - 1024),
       "chunk ends at byte"},
      {"width.wav", patched(fmt + 22, 12, 2), "12 bits wide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    std::ofstream(path, std::ios::binary) << c.contents;
    AudioData read;
    std::string error;
    EXPECT_FALSE(AudioFile::Read(path, &read, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // The unpatched file still reads, so the refusals above come from the patches alone. It also
  // shows that the error pointer may be null.
  AudioData read;
  EXPECT_TRUE(AudioFile::Read(good, &read, nullptr));
}

TEST(AudioFile, UnwritableDataOrPlacesAreRefused) {
  const oxtest::TempDir dir("corvail-io");
  AudioData noChannels = Pattern(1, 48000, 10);
  noChannels.channels = 0;
  AudioData noRate = Pattern(1, 48000, 10);
  noRate.sampleRate = 0;
  AudioData ragged = Pattern(2, 48000, 10);
  // Leaves 19 samples for two channels, which is nine and a half frames.
  ragged.samples.pop_back();
  const struct {
    const char* name;
    std::string path;
    AudioData data;
  } cases[] = {
      {"no channels", dir.File("a.wav"), noChannels},
      {"no rate", dir.File("b.wav"), noRate},
      {"not whole frames", dir.File("c.wav"), ragged},
      {"no such folder", dir.File("none/d.wav"), Pattern(1, 48000, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(AudioFile::Write(c.path, c.data, &error));
    // The message has to name the path even when the fault lies in the data and not in the place.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
  }
}

TEST(IOSamples, ConversionsClipAndRoundTrip) {
  const float in[] = {0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 1.0f};
  const struct {
    const char* name;
    SampleLayout layout;
    // Scaling by 32768 leaves 32767 as the largest int16, so 1.0 and 1.5 both come back as
    // 32767/32768, while -1.5 stops at -1. For int32 the largest value is so near full scale that
    // it rounds to 1.0f. Float layouts keep values beyond 1 unclipped. A layout that cannot be
    // converted, such as 6 bytes for a frame of two 16-bit samples, reads back as silence.
    std::vector<float> back;  // after float -> samples -> float
  } cases[] = {
      {"int16", MakeSampleLayout(2, 16, 4, false, true), {0.0f, 0.5f, -0.5f, 32767 / 32768.0f, -1.0f, 32767 / 32768.0f}},
      {"int32", MakeSampleLayout(2, 32, 8, false, true), {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.0f}},
      {"float32", MakeSampleLayout(2, 32, 8, true, true), {0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 1.0f}},
      {"float64", MakeSampleLayout(2, 64, 16, true, true), {0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 1.0f}},
      {"bytes per frame mismatch", MakeSampleLayout(2, 16, 6, false, true), {0, 0, 0, 0, 0, 0}},
      {"not linear PCM", MakeSampleLayout(2, 16, 4, false, false), {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra byte at the end is a guard whose value must survive the conversion.
    std::vector<unsigned char> raw(c.layout.BytesFor(3) + 1, 0xAB);
    FloatsToSamples(in, raw.data(), 3, c.layout);
    EXPECT_EQ(raw.back(), 0xAB);  // nothing written past the frames
    // Starting from 9 shows that the zeros expected of unusable layouts are really written and not
    // just left over.
    std::vector<float> back(6, 9.0f);
    SamplesToFloats(raw.data(), back.data(), 3, c.layout);
    EXPECT_EQ(back, c.back);
  }
}

TEST(IOSource, DataSourcesMapChannelsAndEndOrLoop) {
  AudioData mono;
  mono.channels = 1;
  mono.sampleRate = 48000;
  mono.samples = {0.1f, 0.2f, 0.3f};
  AudioData stereo;
  stereo.channels = 2;
  stereo.sampleRate = 48000;
  stereo.samples = {1, 2, 3, 4};
  const struct {
    const char* name;
    AudioData data;
    bool loop;
    uint32_t channels;
    // Samples are interleaved, so the list has 4 * channels entries. The looping mono case wraps
    // inside the second cycle, its fourth frame being 0.1 again, while the looping stereo case
    // wraps exactly between the two cycles.
    std::vector<float> expected;  // 4 frames
  } cases[] = {
      {"mono feeds every channel, then silence", mono, false, 2, {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0, 0}},
      {"mono loops", mono, true, 1, {0.1f, 0.2f, 0.3f, 0.1f}},
      {"missing channels are silent", stereo, false, 3, {1, 2, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0}},
      {"extra file channels are dropped", stereo, true, 1, {1, 3, 1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = MakeAudioDataSource(c.data, c.loop);
    source->PrepareShared(c.channels, 48000);
    // The 9s would show through if the source left the frames after its end, or the channels it
    // lacks, unwritten instead of silent.
    std::vector<float> out(4 * c.channels, 9.0f);
    source->RenderShared(out.data(), 2, c.channels);  // two cycles of two frames
    source->RenderShared(out.data() + 2 * c.channels, 2, c.channels);
    EXPECT_EQ(out, c.expected);
  }
}

// Every frame tells its own index through any number of cycles, up to the ramp's length and
// around it; what no ramp frame carries reads as none.
TEST(IOSource, ARampFrameReadsAsItsIndexAndNothingElseDoes) {
  auto ramp = MakeRampSource();
  ramp->Prepare(2, 48000);
  std::vector<float> out(2 * 4096);
  int64_t expected = 0;
  // Runs at least 8192 frames past the ramp's length, so the wrap back to index 0 is covered as
  // well as the joins between cycles.
  for (uint64_t rendered = 0; rendered < kRampFrames + 8192; rendered += 4096) {
    ramp->Render(out.data(), 4096, 2);
    for (uint32_t f = 0; f < 4096; ++f, ++expected) {
      ASSERT_EQ(out[2 * f], out[2 * f + 1]);
      ASSERT_EQ(RampFrameOf(out[2 * f]), expected % kRampFrames) << "frame " << expected;
    }
  }
  // Plain silence must not pass for frame 0, so the ramp's first frame cannot be 0.0. The last
  // value is only about three float steps above 0.3f, which shows that a near miss is not rounded
  // to the closest frame.
  for (const float v : {0.0f, -0.25f, 0.75f, 1.0f / (4.0f * kRampFrames), 0.3f + 1e-7f}) {
    EXPECT_EQ(RampFrameOf(v), -1) << v;
  }
}

TEST(IOSource, AFileSourceThatCannotBeReadSaysWhy) {
  std::unique_ptr<InputSource> source;
  std::string error;
  EXPECT_FALSE(MakeFileSource("/nonexistent/in.wav", false, &source, &error));
  EXPECT_EQ(source, nullptr);
  EXPECT_NE(error.find("/nonexistent/in.wav"), std::string::npos);
}

// A file's path in a source's name is always quoted: one holding what parts a list of channels
// (", ", "]") never reads as two sources.
TEST(IOSource, AFileSourceQuotesItsPath) {
  const oxtest::TempDir folder("orvex-io-source");
  const std::string path = folder.File("a, file b].wav");
  std::string error;
  // The file has to exist and be readable, since making a source from an unreadable path fails.
  ASSERT_TRUE(AudioFile::Write(path, Pattern(1, 48000, 8), &error)) << error;
  std::unique_ptr<InputSource> file;
  ASSERT_TRUE(MakeFileSource(path, false, &file, &error)) << error;
  std::vector<std::shared_ptr<InputSource>> channels;
  channels.push_back(std::move(file));
  // A null entry stands for a silent channel and keeps its place in the description.
  channels.push_back(nullptr);
  EXPECT_EQ(MakeChannelSource(std::move(channels))->Describe(), "channels [file \"" + path + "\", silence]");
}

TEST(OutputCapture, KeepsUpToItsCapAndCountsTheRest) {
  OutputCapture capture;
  capture.Reset(2, 48000, 1000);
  std::vector<float> cycle(2 * 512);
  for (int k = 0; k < 3; ++k) {
    // The value tells both the cycle and the sample: 10000 is the first sample of the second
    // cycle. All of them are whole numbers small enough for a float to hold exactly.
    for (size_t i = 0; i < cycle.size(); ++i) cycle[i] = static_cast<float>(k * 10000 + i);
    capture.Append(cycle.data(), 512);
  }
  EXPECT_EQ(capture.FramesReceived(), 1536u);
  EXPECT_EQ(capture.FramesKept(), 1000u);
  const AudioData kept = capture.Snapshot();
  ASSERT_EQ(kept.Frames(), 1000u);
  EXPECT_EQ(kept.samples[1023], 1023.0f);
  EXPECT_EQ(kept.samples[1024], 10000.0f);
  // The cap falls inside the second cycle: 1000 - 512 = 488 of its frames fit, which is 976
  // samples, so the last one kept is 10975.
  EXPECT_EQ(kept.samples.back(), 10000.0f + 2 * 488 - 1);

  // Preparing for the same layout keeps what arrived; another layout starts over.
  capture.PrepareFor(2, 48000);
  EXPECT_EQ(capture.FramesKept(), 1000u);
  capture.PrepareFor(1, 48000);
  EXPECT_EQ(capture.FramesKept(), 0u);
  // Starting over drops the frames but not the cap set by Reset.
  EXPECT_EQ(capture.CapFrames(), 1000u);
}

TEST(Clock, ModesParseByName) {
  for (ClockMode mode : {ClockMode::kRealTime, ClockMode::kAsFastAsPossible, ClockMode::kStepped}) {
    // Starts from a different mode than the one being parsed, so a parse that returned true
    // without storing anything would be caught.
    ClockMode parsed = mode == ClockMode::kStepped ? ClockMode::kRealTime : ClockMode::kStepped;
    EXPECT_TRUE(ParseClockMode(ClockModeName(mode), &parsed));
    EXPECT_EQ(parsed, mode);
  }
  ClockMode untouched = ClockMode::kStepped;
  EXPECT_FALSE(ParseClockMode("Realtime", &untouched));
  // A name that is not recognised leaves the caller's value alone, so a default set beforehand
  // survives.
  EXPECT_EQ(untouched, ClockMode::kStepped);
}

}  // namespace
}  // namespace corvail
