// IO through the host's C API: a simulated duplex device on the stepped clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

#include "HostTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"

namespace corvail {
namespace {

using test::Addr;
using test::Recorder;

// Loads JSON device profiles into a host and checks what IO on those devices carries. The IO cases
// put the host on the stepped clock, register a procedure, start it, advance it by whole cycles
// with StepDevice, stop it, and compare captured or collected samples with computed ones. Property
// writes between steps decide what the next cycle does. A client pointer, often a Calls, links a
// procedure to its case, so it must outlive the IO. Notifications arrive on a listener thread, so
// WaitForIdle comes before they are counted. The last case runs no IO and only looks for captures
// on outputs.
constexpr uint32_t kFrames = 512;

// The frame size must stay equal to kFrames, because Copy fills the mono 16-bit stream with
// exactly that many samples. The input and the first output share channels and format, which lets
// Copy move the bytes unconverted.
const char* kDuplexProfile = R"({"host": {"system": {}, "devices": [
  {"uid": "Duplex", "name": "Duplex", "nominalSampleRate": 48000, "bufferFrameSize": 512,
   "streams": [{"direction": "input", "channels": 2, "format": "f32"},
               {"direction": "output", "channels": 2, "format": "f32"},
               {"direction": "output", "channels": 1, "format": "i16"}]}]}})";

// Doubles as the client data of a procedure and the record its case reads afterwards.
// CorvailDeviceCreateIOProcID writes the new ID into id, so a procedure can stop itself through
// the same object.
struct Calls {
  CorvailObjectID device = 0;
  CorvailDeviceIOProcID id = nullptr;
  std::vector<double> sampleTimes;
  std::vector<const void*> secondOutput;  // data pointer of output stream 1 per call
  // Zero-based index of the call that stops the device. The default is never reached, so a
  // procedure runs on unless a case sets this.
  size_t stopAtCall = SIZE_MAX;
  CorvailStatus stopStatus = -1;
  // Starts at a value that is neither 0 nor 1, so a read that never happened cannot pass for a
  // running state.
  uint32_t goinInside = 9;
};

// A host on the stepped clock with the profile's devices; null, the refusal reported, when it
// refuses the profile.
std::unique_ptr<Host> SteppedHost(const char* profile) {
  auto host = Host::Create();
  // The clock is chosen before the profile brings in any device, and from then on cycles advance
  // through StepDevice.
  host->SetClockMode(ClockMode::kStepped);
  std::string error;
  if (!host->LoadProfileText(profile, &error)) {
    // Reports a failure without ending the case, since this function returns a value; callers
    // therefore assert that the host is not null before using it.
    ADD_FAILURE() << error;
    return nullptr;
  }
  return host;
}

// What the host says when it refuses the profile; "" when it takes it.
std::string RefusalOf(Host& host, const char* profile) {
  std::string refused;
  // An accepted profile yields an empty string, which fails the callers' HasSubstr checks, so a
  // profile taken by mistake shows up as a failed expectation.
  if (host.LoadProfileText(profile, &refused)) return "";
  return refused;
}

// Copies input stream 0 to output stream 0; stream 1 gets a constant.
CorvailStatus Copy(CorvailObjectID device, const CorvailTimeStamp* now, const CorvailBufferList* in,
                   const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*, void* client) {
  auto* c = static_cast<Calls*>(client);
  c->sampleTimes.push_back(now->mSampleTime);
  // Sized by the output buffer: 512 frames of 2 floats are 4096 bytes, and the input buffer has to
  // hold at least as many.
  std::memcpy(out->mBuffers[0].mData, in->mBuffers[0].mData, out->mBuffers[0].mDataByteSize);
  // Recorded before the null check, so a cycle in which the stream is switched off leaves a null
  // entry instead of none.
  c->secondOutput.push_back(out->mBuffers[1].mData);
  if (out->mBuffers[1].mData != nullptr) {
    auto* s = static_cast<int16_t*>(out->mBuffers[1].mData);
    // 8192 / 32768 is 0.25, a value that float holds exactly, so the capture can be compared
    // without a tolerance.
    for (uint32_t i = 0; i < kFrames; ++i) s[i] = 8192;
  }
  // The time of this call is already in the list, so size minus one is its index: with stopAtCall
  // 3 the branch is taken on the fourth call.
  if (c->sampleTimes.size() - 1 == c->stopAtCall) {
    c->stopStatus = CorvailDeviceStop(device, c->id);
    // Read after the stop but before returning, to see what the device reports while its own cycle
    // is still under way.
    test::Get(device, Addr("goin"), &c->goinInside);
  }
  return 0;
}

// Gives each case a fresh duplex device with Copy registered but not started, a listener on 'goin'
// and both output captures fetched. Cases may still change calls before starting, as the procedure
// sees the same object.
class HostIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = Host::Create();
    host->SetClockMode(ClockMode::kStepped);
    std::string error;
    ASSERT_TRUE(host->LoadProfileText(kDuplexProfile, &error)) << error;
    device = host->FindDeviceByUID("Duplex");
    ASSERT_NE(device, 0u);
    calls.device = device;
    ASSERT_EQ(CorvailDeviceCreateIOProcID(device, Copy, &calls, &calls.id), 0);
    const CorvailPropertyAddress goin = Addr("goin");
    ASSERT_EQ(CorvailObjectAddPropertyListener(device, &goin, Recorder::Proc, &recorder), 0);
    // Both captures are fetched before any cycle runs, so the recordings the cases read later
    // cover the IO from its first frame.
    for (uint32_t i = 0; i < 2; ++i) ASSERT_NE(host->GetCapture(device, i), nullptr);
  }
  void TearDown() override {
    const CorvailPropertyAddress goin = Addr("goin");
    CorvailObjectRemovePropertyListener(device, &goin, Recorder::Proc, &recorder);
    // Members are destroyed in reverse order, so calls and recorder would go before host.
    // Resetting it here ends the host while the objects it was given pointers to are still alive.
    host.reset();
  }
  uint32_t Goin() {
    // The start value is neither 0 nor 1, so a failed read cannot look like a valid answer.
    uint32_t running = 7;
    EXPECT_EQ(test::Get(device, Addr("goin"), &running), 0);
    return running;
  }

  std::unique_ptr<Host> host;
  CorvailObjectID device = 0;
  Calls calls;
  Recorder recorder;
};

TEST_F(HostIOTest, TenSteppedCyclesCarryTheirSampleTimesAndTheOutputIsCapturedSampleExact) {
  AudioData ramp;
  ramp.channels = 2;
  ramp.sampleRate = 48000;
  // Ten cycles of 512 stereo frames are 10240 samples. An integer this small divided by a power of
  // two is exact in float, and the largest, 10239 / 32768, is about 0.31, so the copy can be
  // compared bit for bit without clipping.
  for (uint32_t i = 0; i < 2 * 10 * kFrames; ++i) ramp.samples.push_back(static_cast<float>(i) / 32768.0f);
  ASSERT_TRUE(host->SetInputSource(device, 0, MakeAudioDataSource(ramp, false)));

  ASSERT_EQ(CorvailDeviceStart(device, calls.id), 0);
  EXPECT_EQ(Goin(), 1u);
  ASSERT_TRUE(host->StepDevice(device, 10));
  CorvailTimeStamp now{};
  ASSERT_EQ(CorvailDeviceGetCurrentTime(device, &now), 0);
  // The current time is the end of the last cycle, 10 * 512 = 5120, whereas the procedure's tenth
  // call was stamped with the start of its cycle, 4608.
  EXPECT_EQ(now.mSampleTime, 10.0 * kFrames);
  ASSERT_EQ(CorvailDeviceStop(device, calls.id), 0);
  EXPECT_EQ(Goin(), 0u);
  // A stopped device has no current time: the call reports an error instead of the last known
  // position.
  EXPECT_EQ(CorvailDeviceGetCurrentTime(device, &now), kCorvailHardwareNotRunningError);

  ASSERT_EQ(calls.sampleTimes.size(), 10u);
  for (size_t k = 0; k < 10; ++k) EXPECT_EQ(calls.sampleTimes[k], static_cast<double>(k * kFrames));
  const AudioData first = host->GetCapture(device, 0)->Snapshot();
  EXPECT_EQ(first.samples, ramp.samples);
  const AudioData second = host->GetCapture(device, 1)->Snapshot();  // 16-bit stream, read as float
  ASSERT_EQ(second.Frames(), 10u * kFrames);
  for (float v : second.samples) ASSERT_EQ(v, 0.25f);

  host->WaitForIdle();
  // One notification for the change to 1 at the start and one for the change to 0 at the stop; the
  // ten cycles in between add none.
  EXPECT_EQ(recorder.CountFor(device, FourCC("goin")), 2u);
  std::lock_guard<std::mutex> lock(recorder.mutex);
  for (const auto& c : recorder.calls) EXPECT_TRUE(c.onListenerThread);
}

TEST_F(HostIOTest, AStopFromInsideTheProcedureReturnsAndGoinReadsZeroAfterwards) {
  calls.stopAtCall = 3;
  ASSERT_EQ(CorvailDeviceStart(device, calls.id), 0);
  // Stepping still succeeds although the device stops itself on the way: ten cycles are asked for,
  // and the procedure is called for indices 0 to 3 only.
  ASSERT_TRUE(host->StepDevice(device, 10));
  EXPECT_EQ(calls.stopStatus, 0);
  EXPECT_EQ(calls.goinInside, 1u);  // still inside the cycle
  EXPECT_EQ(calls.sampleTimes.size(), 4u);
  EXPECT_EQ(Goin(), 0u);
  // With no running IO there is nothing to step, and the host says so by returning false.
  EXPECT_FALSE(host->StepDevice(device, 1));
  host->WaitForIdle();
  EXPECT_EQ(recorder.CountFor(device, FourCC("goin")), 2u);
}

TEST_F(HostIOTest, StreamUsageOfAProcedureIsReadAndWrittenThroughSuse) {
  const CorvailPropertyAddress suse = Addr("suse", "outp");
  uint32_t size = 0;
  // The record ends in one flag per stream, so its size depends on the device and is asked for
  // first; two output streams give CorvailStreamUsageSize(2).
  ASSERT_EQ(CorvailObjectGetPropertyDataSize(device, &suse, 0, nullptr, &size), 0);
  ASSERT_EQ(size, CorvailStreamUsageSize(2));
  std::vector<uint8_t> record(size);
  auto* usage = reinterpret_cast<CorvailStreamUsage*>(record.data());
  // The usage belongs to one procedure, not to the device, so the record names the procedure it
  // applies to.
  usage->mIOProc = reinterpret_cast<void*>(calls.id);
  usage->mNumberStreams = 2;
  usage->mStreamIsOn[0] = 1;
  usage->mStreamIsOn[1] = 0;
  ASSERT_EQ(CorvailObjectSetPropertyData(device, &suse, 0, nullptr, size, record.data()), 0);

  std::vector<uint8_t> back(size);
  // mIOProc is an input even when reading: it selects whose usage is returned and has to be set
  // before the call. The other bytes start at zero, so the comparison below shows that the host
  // filled them in.
  reinterpret_cast<CorvailStreamUsage*>(back.data())->mIOProc = reinterpret_cast<void*>(calls.id);
  ASSERT_EQ(CorvailObjectGetPropertyData(device, &suse, 0, nullptr, &size, back.data()), 0);
  EXPECT_EQ(back, record);

  ASSERT_EQ(CorvailDeviceStart(device, calls.id), 0);
  ASSERT_TRUE(host->StepDevice(device, 2));
  ASSERT_EQ(CorvailDeviceStop(device, calls.id), 0);
  // A stream switched off is still present in the buffer list, but with a null data pointer, once
  // for each of the two cycles. Copy checks for null for this reason.
  EXPECT_EQ(calls.secondOutput, (std::vector<const void*>{nullptr, nullptr}));
  for (float v : host->GetCapture(device, 1)->Snapshot().samples) ASSERT_EQ(v, 0.0f);

  // An ID nobody issued is refused, not followed.
  usage->mIOProc = reinterpret_cast<void*>(uintptr_t{0x1234});
  EXPECT_EQ(CorvailObjectSetPropertyData(device, &suse, 0, nullptr, size, record.data()), kCorvailHardwareBadObjectError);
}

}  // namespace
// An input stream's "signal" in the profile is what the hardware hears: the sine from its start.
TEST(HostProfileSignal, AnInputStreamHearsItsProfileSine) {
  // The profile gives no sample rate or sample format; the checks below rely on the defaults being
  // 48000 Hz and float.
  auto host = SteppedHost(R"({"devices": [{"uid": "Mic", "bufferFrameSize": 512, "streams": [
      {"direction": "input", "channels": 1, "signal": {"frequency": 1000, "amplitude": 0.25}},
      {"direction": "output", "channels": 1}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID mic = host->FindDeviceByUID("Mic");
  Calls calls;
  calls.device = mic;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(mic, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in,
                                                const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*,
                                                void*) -> CorvailStatus {
    // Input and output are both mono here, so one output buffer, 512 floats or 2048 bytes, is
    // exactly one input buffer.
    std::memcpy(out->mBuffers[0].mData, in->mBuffers[0].mData, out->mBuffers[0].mDataByteSize);
    return 0;
  }, &calls, &calls.id), 0);
  ASSERT_NE(host->GetCapture(mic, 0), nullptr);
  ASSERT_EQ(CorvailDeviceStart(mic, calls.id), 0);
  ASSERT_TRUE(host->StepDevice(mic, 4));
  ASSERT_EQ(CorvailDeviceStop(mic, calls.id), 0);
  const AudioData heard = host->GetCapture(mic, 0)->Snapshot();
  ASSERT_EQ(heard.Frames(), 4u * kFrames);
  for (size_t i = 0; i < heard.samples.size(); ++i) {
    // The sine starts at phase zero on the first frame and runs on across the four cycles: frame
    // 12 is a quarter of the 48-frame period and should read 0.25. The tolerance covers float
    // rounding.
    ASSERT_NEAR(heard.samples[i], 0.25 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0), 1e-4) << i;
  }
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(mic, calls.id), 0);
  // A signal describes what an input hears, so one on an output stream is refused with an error
  // that names the key.
  EXPECT_THAT(RefusalOf(*host, R"({"devices": [{"uid": "Out", "streams": [
      {"direction": "output", "signal": {"frequency": 1000}}]}]})"),
              ::testing::HasSubstr("\"signal\""));
}

// An input with a sine per data source hears the current source's, and after a switch of the
// source the new one's from the next start of its IO.
TEST(HostProfileSignal, AnInputHearsTheSineOfItsCurrentDataSource) {
  auto host = SteppedHost(R"({"devices": [{"uid": "Mic", "bufferFrameSize": 512, "streams": [
      {"direction": "input", "channels": 1, "signals": {"imic": {"frequency": 1000, "amplitude": 0.25},
                                                        "emic": {"frequency": 300, "amplitude": 0.5}}},
      {"direction": "output", "channels": 1}],
      "dataSources": [{"scope": "input", "current": "imic", "available": ["imic", "emic"]}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID mic = host->FindDeviceByUID("Mic");
  Calls calls;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(mic, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in,
                                                const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*,
                                                void*) -> CorvailStatus {
    std::memcpy(out->mBuffers[0].mData, in->mBuffers[0].mData, out->mBuffers[0].mDataByteSize);
    return 0;
  }, &calls, &calls.id), 0);
  const std::shared_ptr<OutputCapture> heard = host->GetCapture(mic, 0);
  // Returns nothing because the ASSERT macros need a void function. Each call is a complete start,
  // step and stop, so the sine is expected from phase zero again.
  const auto expectSine = [&](double frequency, double amplitude) {
    // Drops what an earlier run left in the capture; otherwise the second run would find the first
    // one's 1000 Hz frames at the front and the frame count would be wrong.
    heard->Reset(1, 48000, 4 * kFrames);
    ASSERT_EQ(CorvailDeviceStart(mic, calls.id), 0);
    ASSERT_TRUE(host->StepDevice(mic, 2));
    ASSERT_EQ(CorvailDeviceStop(mic, calls.id), 0);
    const AudioData kept = heard->Snapshot();
    ASSERT_EQ(kept.Frames(), 2u * kFrames);
    for (size_t i = 0; i < kept.samples.size(); ++i) {
      ASSERT_NEAR(kept.samples[i], amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 48000.0), 1e-4)
          << frequency << " Hz, frame " << i;
    }
  };
  expectSine(1000, 0.25);
  const auto source = Addr("ssrc", "inpt");
  const uint32_t external = FourCC("emic");
  ASSERT_EQ(CorvailObjectSetPropertyData(mic, &source, 0, nullptr, sizeof(external), &external), 0);
  // The switch is made while IO is stopped, and the host is given time to settle before the next
  // start picks up the new source.
  host->WaitForIdle();
  expectSine(300, 0.5);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(mic, calls.id), 0);
}

// Several data sources at once: the stream takes a channel per source, and each channel hears its
// own source's sine in the order of the list (a source without a signal is silent).
TEST(HostProfileSignal, SeveralSourcesAtOnceHearOneSignalPerChannelInTheirOrder) {
  auto host = SteppedHost(R"({"devices": [{"uid": "Mic", "bufferFrameSize": 512, "streams": [
      {"direction": "input", "channels": 1, "signals": {"imic": {"frequency": 1000, "amplitude": 0.25},
                                                        "smic": {"frequency": 1500, "amplitude": 0.5}}}],
      "dataSources": [{"scope": "input", "current": "imic", "available": ["imic", "smic", "fmic"]}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID mic = host->FindDeviceByUID("Mic");
  const auto source = Addr("ssrc", "inpt");
  // The order differs from the profile's list on purpose of the check: channels must follow the
  // order written here. The middle source has no signal in the profile and should come out silent.
  const std::vector<uint32_t> sources{FourCC("smic"), FourCC("fmic"), FourCC("imic")};
  // Twelve bytes are three four-byte source codes; the data size tells the host how many sources
  // are meant. The stream, mono in the profile, then carries three channels.
  ASSERT_EQ(CorvailObjectSetPropertyData(mic, &source, 0, nullptr, 12, sources.data()), 0);
  host->WaitForIdle();
  struct Kept {
    std::vector<float> samples;
  } kept;
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(mic, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* in,
                                                const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*,
                                                void* data) -> CorvailStatus {
    const auto* samples = static_cast<const float*>(in->mBuffers[0].mData);
    auto& into = static_cast<Kept*>(data)->samples;
    // The count comes from the buffer's byte size, so the collected data shows the real channel
    // count: three channels of 512 frames add 1536 samples per call.
    into.insert(into.end(), samples, samples + in->mBuffers[0].mDataByteSize / sizeof(float));
    return 0;
  }, &kept, &id), 0);
  // Room for both cycles, 3 * 512 * 2 = 3072 samples, is reserved before the start, so the insert
  // in the procedure does not reallocate.
  kept.samples.reserve(3 * kFrames * 2);
  ASSERT_EQ(CorvailDeviceStart(mic, id), 0);
  ASSERT_TRUE(host->StepDevice(mic, 2));
  ASSERT_EQ(CorvailDeviceStop(mic, id), 0);
  ASSERT_EQ(kept.samples.size(), 3u * 2 * kFrames);
  for (size_t f = 0; f < 2 * kFrames; ++f) {
    const double t = static_cast<double>(f) / 48000.0;
    // Samples are interleaved, so frame f begins at index 3 * f. The first channel repeats every
    // 32 frames and peaks at 0.5 on frame 8; the third repeats every 48 and peaks at 0.25 on frame
    // 12.
    ASSERT_NEAR(kept.samples[3 * f], 0.5 * std::sin(2 * M_PI * 1500.0 * t), 1e-4) << f;
    ASSERT_EQ(kept.samples[3 * f + 1], 0.0f) << f;
    ASSERT_NEAR(kept.samples[3 * f + 2], 0.25 * std::sin(2 * M_PI * 1000.0 * t), 1e-4) << f;
  }
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(mic, id), 0);
}

// An output stream's elements hear it while their mute says 0 and the jack is as they need:
// writes from a client, from a control object and from the hardware itself each move what they
// receive.
TEST(HostProfileElements, EachElementKeepsWhatItsStreamPlayedWhileItWasUnmuted) {
  auto host = SteppedHost(R"({"devices": [{"uid": "Codec", "bufferFrameSize": 512, "streams": [
      {"direction": "output", "channels": 1, "elements": [{"element": 4, "name": "speaker", "jack": "unplugged"},
                                                          {"element": 1, "name": "headphones", "jack": "plugged"},
                                                          {"element": 7, "name": "always"}]}],
      "controls": [{"type": "mute", "scope": "output", "element": 4, "value": false},
                   {"type": "mute", "scope": "output", "element": 1, "value": true}],
      "properties": [{"selector": "jack", "scope": "outp", "value": {"u32": 0}}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID codec = host->FindDeviceByUID("Codec");
  const std::shared_ptr<StreamEndpoint> endpoint = host->GetStreamEndpoint(codec, false, 0);
  ASSERT_NE(endpoint, nullptr);
  ASSERT_EQ(endpoint->elements.size(), 3u);
  CorvailObjectID headphonesMute = 0;
  for (const ObjectInfo& o : host->ListObjects()) {
    uint32_t element = 0;
    // Both mutes share a class, so the control's own element number tells them apart; an object
    // whose element cannot be read is passed over.
    if (o.classID == kCorvailMuteControlClassID && test::Get(o.id, Addr("celm"), &element) == 0 && element == 1) {
      headphonesMute = o.id;
    }
  }
  ASSERT_NE(headphonesMute, 0u);
  Calls calls;
  calls.device = codec;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(codec, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                                                  const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*,
                                                  void* client) -> CorvailStatus {
    auto* c = static_cast<Calls*>(client);
    auto* samples = static_cast<float*>(out->mBuffers[0].mData);
    // The size of sampleTimes serves as a cycle counter here. Adding one keeps cycle 0 from being
    // silence, and sixteenths are exact in float: cycle 5 plays 6 / 16 = 0.375.
    for (uint32_t i = 0; i < kFrames; ++i) samples[i] = static_cast<float>(c->sampleTimes.size() + 1) / 16;
    c->sampleTimes.push_back(0);
    return 0;
  }, &calls, &calls.id), 0);
  ASSERT_EQ(CorvailDeviceStart(codec, calls.id), 0);
  const uint32_t on = 1;
  const uint32_t off = 0;
  const auto speakerMute = Addr("mute", "outp", 4);
  // Addresses the value of the mute control object itself, while speakerMute goes through the
  // device and picks the element by number.
  const auto headphonesMuteValue = Addr("bcvl");
  const auto jack = Addr("jack", "outp");
  struct Change {
    const char* what;
    std::function<CorvailStatus()> apply;
  };
  // The order matters, as each step builds on the state left by the earlier ones. After change 2
  // the headphones are unmuted but hear nothing until change 3 plugs the jack; after change 4 the
  // speaker is unmuted but stays cut off until change 5 unplugs it.
  const Change changes[] = {
      {"the client mutes the speaker", [&] { return CorvailObjectSetPropertyData(codec, &speakerMute, 0, nullptr, 4, &on); }},
      {"the headphones' control unmutes them, without a headset",
       [&] { return CorvailObjectSetPropertyData(headphonesMute, &headphonesMuteValue, 0, nullptr, 4, &off); }},
      {"the headset goes in", [&] { return host->ChangeObjectProperty(codec, jack, PropertyValue::Of(on)); }},
      {"the hardware unmutes the speaker, which the jack cuts off",
       [&] { return host->ChangeObjectProperty(codec, speakerMute, PropertyValue::Of(off)); }},
      {"the headset comes out", [&] { return host->ChangeObjectProperty(codec, jack, PropertyValue::Of(off)); }},
  };
  // Cycle 0 runs in the profile's own state, so change number n, counted from one, is heard in
  // cycle n.
  ASSERT_TRUE(host->StepDevice(codec, 1));
  for (const Change& c : changes) {
    ASSERT_EQ(c.apply(), 0) << c.what;
    ASSERT_TRUE(host->StepDevice(codec, 1)) << c.what;
  }
  ASSERT_EQ(CorvailDeviceStop(codec, calls.id), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(codec, calls.id), 0);
  // Cycle n played (n + 1) / 16: which cycles each element heard.
  const auto cyclesHeard = [](const OutputElement& e) {
    std::vector<int> cycles;
    const AudioData kept = e.capture->Snapshot();
    // A cycle an element does not hear leaves no frames in its capture, so the kept blocks sit
    // back to back and the level tells which cycle each was: 0.375 * 16 - 1 = 5. The streams are
    // mono, so a frame number is also a sample index.
    for (size_t f = 0; f < kept.Frames(); f += kFrames) cycles.push_back(static_cast<int>(kept.samples[f] * 16) - 1);
    return cycles;
  };
  EXPECT_EQ(cyclesHeard(*endpoint->elements[0]), (std::vector<int>{0, 5})) << "speaker";
  EXPECT_EQ(cyclesHeard(*endpoint->elements[1]), (std::vector<int>{3, 4})) << "headphones";
  EXPECT_EQ(cyclesHeard(*endpoint->elements[2]), (std::vector<int>{0, 1, 2, 3, 4, 5})) << "an element without a mute";
  EXPECT_THAT(RefusalOf(*host, R"({"devices": [{"uid": "In", "streams": [
      {"direction": "input", "elements": [{"element": 1, "name": "microphone"}]}]}]})"),
              ::testing::HasSubstr("\"elements\""));
}

// An element that follows its volume hears its stream at the device's 'vold' of its element,
// however the volume was written; an element that does not follow one hears it unscaled.
TEST(HostProfileElements, AnElementThatFollowsItsVolumeHearsTheStreamAtThatVolume) {
  auto host = SteppedHost(R"({"devices": [{"uid": "Codec", "bufferFrameSize": 512, "streams": [
      {"direction": "output", "channels": 1, "elements": [{"element": 4, "name": "speaker", "followsVolume": true},
                                                          {"element": 1, "name": "headphones"}]}],
      "controls": [{"type": "volume", "scope": "output", "element": 4, "decibels": -20, "range": [-60, 0]},
                   {"type": "volume", "scope": "output", "element": 1, "decibels": -6, "range": [-60, 0]}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID codec = host->FindDeviceByUID("Codec");
  const std::shared_ptr<StreamEndpoint> endpoint = host->GetStreamEndpoint(codec, false, 0);
  ASSERT_NE(endpoint, nullptr);
  Calls calls;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(codec, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                                                  const CorvailTimeStamp*, CorvailBufferList* out, const CorvailTimeStamp*,
                                                  void*) -> CorvailStatus {
    auto* samples = static_cast<float*>(out->mBuffers[0].mData);
    for (uint32_t i = 0; i < kFrames; ++i) samples[i] = 0.5f;
    return 0;
  }, &calls, &calls.id), 0);
  ASSERT_EQ(CorvailDeviceStart(codec, calls.id), 0);
  const auto decibels = Addr("vold", "outp", 4);
  const auto scalar = Addr("volm", "outp", 4);
  struct Case {
    const char* what;
    std::function<CorvailStatus()> apply;
    float speaker;
  };
  // A gain in decibels becomes a factor of 10^(dB / 20): -6 dB is 0.501187, and times the played
  // 0.5 gives 0.250594.
  const float minus6 = -6.0f;
  const float half = 0.5f;
  // The cases run in order on one running device. The profile's -20 dB gives 0.5 * 0.1 = 0.05. The
  // scalar 0.5 lands halfway through the range of -60 to 0, at -30 dB, giving 0.5 * 0.0316228 =
  // 0.0158114. At 0 dB the 0.5 passes unchanged.
  const Case cases[] = {
      {"the profile's volume", [] { return CorvailStatus{0}; }, 0.05f},
      {"decibels written", [&] { return CorvailObjectSetPropertyData(codec, &decibels, 0, nullptr, 4, &minus6); },
       0.250594f},
      {"a scalar written moves the decibels", [&] { return CorvailObjectSetPropertyData(codec, &scalar, 0, nullptr, 4, &half); },
       0.0158114f},
      {"the hardware's own change", [&] { return host->ChangeObjectProperty(codec, decibels, PropertyValue::Of(0.0f)); },
       0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.apply(), 0);
    ASSERT_TRUE(host->StepDevice(codec, 1));
    // The capture keeps growing from case to case, so its last sample belongs to the cycle just
    // stepped; the level is constant within a cycle.
    EXPECT_NEAR(endpoint->elements[0]->capture->Snapshot().samples.back(), c.speaker, 1e-6);
    // The headphones do have a volume control at -6 dB, but without followsVolume it must not
    // scale what they hear, or this would read about 0.25.
    EXPECT_EQ(endpoint->elements[1]->capture->Snapshot().samples.back(), 0.5f) << "the headphones follow no volume";
  }
  ASSERT_EQ(CorvailDeviceStop(codec, calls.id), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(codec, calls.id), 0);
}

// The codec mixes its microphone into what it plays while its sidetone is switched on, at the gain
// in decibels; off, it plays only what its client sent.
TEST(HostProfileElements, ASidetonePathPlaysTheMicrophoneAtItsGainWhileOn) {
  auto host = SteppedHost(R"({"devices": [{"uid": "Codec", "nominalSampleRate": 8000, "bufferFrameSize": 512,
      "streams": [{"direction": "input", "channels": 2, "signal": {"frequency": 1000, "amplitude": 0.5}},
                  {"direction": "output", "channels": 2, "elements": [{"element": 3, "name": "receiver"}]}],
      "properties": [{"selector": "STen", "scope": "ptru", "value": {"u32": 0}, "settable": true},
                     {"selector": "sqgd", "scope": "ptru", "value": {"f32": -20}, "settable": true}]}]})");
  ASSERT_NE(host, nullptr);
  const CorvailObjectID codec = host->FindDeviceByUID("Codec");
  const std::shared_ptr<StreamEndpoint> endpoint = host->GetStreamEndpoint(codec, false, 0);
  ASSERT_NE(endpoint, nullptr);
  Calls calls;
  // The procedure leaves its output buffer alone, so what reaches the element comes from the
  // sidetone, and with the sidetone off the peak has to be 0.
  ASSERT_EQ(CorvailDeviceCreateIOProcID(codec, [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                                                  const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*,
                                                  void*) -> CorvailStatus { return 0; },
                                        &calls, &calls.id), 0);
  ASSERT_EQ(CorvailDeviceStart(codec, calls.id), 0);
  const auto on = Addr("STen", "ptru");
  const auto gain = Addr("sqgd", "ptru");
  const uint32_t one = 1, zero = 0;
  const float minus6 = -6.0f;
  struct Case {
    const char* what;
    std::function<CorvailStatus()> apply;
    float peak;
  };
  // The microphone's amplitude of 0.5 is scaled by the gain: -20 dB gives 0.05 and -6 dB gives
  // 0.250594. The gain is written while the path is on and has to take effect in the next cycle.
  const Case cases[] = {
      {"off as the profile says", [] { return CorvailStatus{0}; }, 0.0f},
      {"switched on", [&] { return CorvailObjectSetPropertyData(codec, &on, 0, nullptr, 4, &one); }, 0.05f},
      {"its gain written", [&] { return CorvailObjectSetPropertyData(codec, &gain, 0, nullptr, 4, &minus6); }, 0.250594f},
      {"switched off", [&] { return CorvailObjectSetPropertyData(codec, &on, 0, nullptr, 4, &zero); }, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.apply(), 0);
    ASSERT_TRUE(host->StepDevice(codec, 1));
    const std::vector<float> samples = endpoint->elements[0]->capture->Snapshot().samples;
    // Guards the loop below, whose start index is an unsigned subtraction and would wrap around on
    // a shorter capture.
    ASSERT_GE(samples.size(), 2 * kFrames);
    float peak[2] = {0.0f, 0.0f};
    // Only the last 1024 samples, one cycle of 512 stereo frames, belong to the current case. At
    // 8000 Hz the 1000 Hz sine has 8 frames per period and is sampled right at its crest, so the
    // peak equals the scaled amplitude.
    for (size_t i = samples.size() - 2 * kFrames; i < samples.size(); ++i) {
      peak[i % 2] = std::max(peak[i % 2], std::fabs(samples[i]));
    }
    EXPECT_NEAR(peak[0], c.peak, 1e-6);
    EXPECT_NEAR(peak[1], c.peak, 1e-6) << "every channel of the output hears the first input channel";
  }
  ASSERT_EQ(CorvailDeviceStop(codec, calls.id), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(codec, calls.id), 0);
}

}  // namespace corvail

namespace corvail {
namespace {

// The sample host records every output: devices present, devices that arrive later (a
// Bluetooth headset) and streams a device's link change brings, each before any cycle can run.
TEST(CaptureEveryOutput, CoversDevicesAndStreamsThatArriveLater) {
  const std::unique_ptr<Host> host = Host::Create();
  std::string error;
  ASSERT_TRUE(host->LoadProfileText(kDuplexProfile, &error)) << error;
  const CorvailObjectID present = host->FindDeviceByUID("Duplex");
  host->SetCaptureEveryOutput(true);
  // Looks at the stream's endpoint itself; false selects the output direction. A missing stream
  // and a stream without a capture both count as not captured.
  const auto captured = [&](CorvailObjectID device, uint32_t output) {
    const std::shared_ptr<StreamEndpoint> endpoint = host->GetStreamEndpoint(device, false, output);
    return endpoint != nullptr && endpoint->capture != nullptr;
  };
  EXPECT_TRUE(captured(present, 0));
  EXPECT_TRUE(captured(present, 1));
  const CorvailObjectID later = host->AddDevice(
      R"({"uid": "Later", "name": "Later", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(later, 0u) << error;
  EXPECT_TRUE(captured(later, 0));
  // Replaces the single stereo stream by a mono and a stereo one, so stream 0 is a new stream as
  // well and both indices are checked again.
  ASSERT_EQ(host->ReplaceDeviceStreams(later, R"({"streams": [{"direction": "output", "channels": 1},
                                                              {"direction": "output", "channels": 2}]})",
                                       &error),
            0)
      << error;
  EXPECT_TRUE(captured(later, 0));
  EXPECT_TRUE(captured(later, 1));
}

}  // namespace
}  // namespace corvail
