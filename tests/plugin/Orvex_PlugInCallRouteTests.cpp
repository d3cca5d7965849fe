// A cellular call on the reference phone (product 17) whose codec and baseband run at one rate:
// the call route takes the receiver and the built-in microphone, its call aggregate runs on the
// host's stepped clock, and a client that crosses the call's streams carries the microphone to
// the baseband's uplink and the baseband's downlink to the receiver without a sample changed.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "GenericProductTestSupport.h"
#include "LoadedPlugInHost.h"
#include "aggregate/AggregateDevice_Call.h"
#include "corvail/IOCapture.h"
#include "device/Orvex_Device.h"
#include "dsp/SidetoneManager.h"
#include "services/Wendrix.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace genericproducttest;

constexpr uint32_t kCycles = 8;
constexpr uint32_t kMaxFrames = 4096;  // per cycle and stream
constexpr double kRate = 16000.0;

// Filled on the IO thread into storage made before the start.
struct Client {
  // Per input stream: the samples of every call and the input sample time of each call.
  std::vector<float> heard[2] = {std::vector<float>(kMaxFrames * kCycles), std::vector<float>(kMaxFrames * kCycles)};
  std::vector<double> heardAt = std::vector<double>(kCycles);
  std::vector<uint32_t> frames = std::vector<uint32_t>(kCycles);
  std::atomic<uint32_t> calls{0};
  std::atomic<bool> oddLayout{false};
};

// What the profile's inputs carry from their start: the microphone's 1 kHz sine of amplitude
// 0.25, the baseband's 440 Hz sine of amplitude 0.5.
double Microphone(double inSampleTime) { return 0.25 * std::sin(2.0 * M_PI * 1000.0 * inSampleTime / kRate); }
double Downlink(double inSampleTime) { return 0.5 * std::sin(2.0 * M_PI * 440.0 * inSampleTime / kRate); }

// Input 0 (the microphone) to output 1 (the uplink), input 1 (the downlink) to output 0 (the receiver).
CorvailStatus CrossingProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inInput,
                           const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutput, const CorvailTimeStamp*,
                           void* inData) {
  Client& client = *static_cast<Client*>(inData);
  const uint32_t call = client.calls.load();
  if (call >= kCycles) return 0;
  if (inInput == nullptr || inInput->mNumberBuffers != 2 || outOutput == nullptr || outOutput->mNumberBuffers != 2) {
    client.oddLayout = true;
    return 0;
  }
  // The microphone stream carries a channel per built-in microphone; the first is the one with
  // the sine.
  const uint32_t frames = outOutput->mBuffers[0].mDataByteSize / sizeof(float);
  const uint32_t channels[2] = {inInput->mBuffers[0].mNumberChannels, 1};
  for (uint32_t b = 0; b < 2; ++b) {
    if (channels[b] == 0 || inInput->mBuffers[b].mNumberChannels != channels[b] ||
        outOutput->mBuffers[b].mNumberChannels != 1 ||
        inInput->mBuffers[b].mDataByteSize != frames * channels[b] * sizeof(float) ||
        outOutput->mBuffers[b].mDataByteSize != frames * sizeof(float) || frames > kMaxFrames) {
      client.oddLayout = true;
      return 0;
    }
  }
  for (uint32_t b = 0; b < 2; ++b) {
    const auto* in = static_cast<const float*>(inInput->mBuffers[b].mData);
    auto* out = static_cast<float*>(outOutput->mBuffers[1 - b].mData);
    for (uint32_t f = 0; f < frames; ++f) client.heard[b][call * kMaxFrames + f] = out[f] = in[f * channels[b]];
  }
  client.frames[call] = frames;
  client.heardAt[call] = inInputTime != nullptr ? inInputTime->mSampleTime : -1.0;
  client.calls = call + 1;
  return 0;
}

// The captured mono output holds what the client heard on one input, cycle by cycle, in order;
// cycles the client did not fill are silent. Returns the frames matched.
uint32_t ExpectCarried(const corvail::AudioData& inPlayed, const Client& inClient, uint32_t inInput,
                       uint32_t inSteps) {
  EXPECT_EQ(inPlayed.channels, 1u);
  const uint32_t cycleFrames = inClient.frames[0];
  EXPECT_EQ(inPlayed.Frames(), inSteps * cycleFrames);
  uint32_t call = 0;
  uint32_t matched = 0;
  for (uint32_t cycle = 0; cycle < inSteps && call < kCycles; ++cycle) {
    const float* const block = &inPlayed.samples[cycle * cycleFrames];
    bool silent = true;
    for (uint32_t f = 0; f < cycleFrames && silent; ++f) silent = block[f] == 0.0f;
    if (silent) continue;
    for (uint32_t f = 0; f < cycleFrames; ++f, ++matched) {
      if (block[f] != inClient.heard[inInput][call * kMaxFrames + f]) {
        ADD_FAILURE() << "input " << inInput << " cycle " << cycle << " frame " << f;
        return matched;
      }
    }
    ++call;
  }
  EXPECT_EQ(call, kCycles) << "input " << inInput;
  return matched;
}

// The telephony server runs the call at the same rate: a wideband vocoder on a 16 kHz link.
class CallRoute : public GenericProductPlugIn {
 protected:
  void SetUp() override {
    const uint32_t rate = static_cast<uint32_t>(kRate);
    const TL::QB::DictionaryRef info = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        {TL::QB::StringRef(kWXAudioVocoderType, TL::QB::kRetain), TL::QB::MakeString("AMR-WB")},
        {TL::QB::StringRef(kWXAudioVocoderSampleRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(rate)},
        {TL::QB::StringRef(kWXAudioVocoderI2SClockRate, TL::QB::kRetain), TL::QB::MakeUInt32Number(rate)}});
    services::SetWendrixVocoderInfo(info.get());
    GenericProductPlugIn::SetUp();
  }
};

TEST_F(CallRoute, TheMicrophoneReachesTheUplinkAndTheDownlinkTheReceiverSampleExact) {
  ASSERT_EQ(ChangeCategory("cvcl"), 0);
  ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0});
  ASSERT_NE(device, nullptr);
  ASSERT_NE(dynamic_cast<ox::AggregateDevice_Call*>(device->GetRouteDevice()), nullptr);
  // The receiver's call settings carry sidetone presets: the codec drives the sidetone.
  EXPECT_NE(dynamic_cast<ox::SidetoneManager*>(device->GetRouteDevice()->GetSampleRateInterestHandler()), nullptr);
  EXPECT_TRUE(mSink.FindContaining("Instantiating AggregateDevice_Call for { pmbi / prec } Plodwick."));
  const CorvailObjectID codec = mHost->FindDeviceByUID("Codec");
  const CorvailObjectID baseband = mHost->FindDeviceByUID("Baseband Voice");
  ASSERT_NE(codec, 0u);
  ASSERT_NE(baseband, 0u);

  mHost->SetClockMode(corvail::ClockMode::kStepped);
  const std::shared_ptr<corvail::OutputCapture> receiver = mHost->GetCapture(codec, 0);
  const std::shared_ptr<corvail::OutputCapture> uplink = mHost->GetCapture(baseband, 0);
  Client client;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device->GetObjectID(), CrossingProc, &client, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device->GetObjectID(), proc), 0);
  mHost->WaitForPlugInToSettle(mPlugInID);
  const CorvailObjectID aggregate = loadedplugin::RouteAggregate(*mHost);
  ASSERT_NE(aggregate, 0u);
  uint32_t steps = 0;
  // A cycle that meets a lock held by other work plays silence without the client: step on.
  for (; steps < 8 * kCycles && client.calls.load() < kCycles; ++steps) ASSERT_TRUE(mHost->StepDevice(aggregate, 1));
  EXPECT_EQ(CorvailDeviceStop(device->GetObjectID(), proc), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device->GetObjectID(), proc), 0);
  mHost->WaitForIdle();
  ASSERT_FALSE(client.oddLayout.load()) << "the microphones and the downlink in, two mono outputs, of one size";
  ASSERT_EQ(client.calls.load(), kCycles);

  // The client hears both sources whole...
  for (uint32_t call = 0; call < kCycles; ++call) {
    ASSERT_GT(client.frames[call], 0u) << call;
    for (uint32_t f = 0; f < client.frames[call]; ++f) {
      const double at = client.heardAt[call] + f;
      ASSERT_NEAR(client.heard[0][call * kMaxFrames + f], Microphone(at), 1e-6) << call << " " << f;
      ASSERT_NEAR(client.heard[1][call * kMaxFrames + f], Downlink(at), 1e-6) << call << " " << f;
    }
  }
  // ...and the baseband and the receiver play what it heard, unchanged.
  const uint32_t heardFrames = client.frames[0] * kCycles;
  EXPECT_EQ(ExpectCarried(uplink->Snapshot(), client, 0, steps), heardFrames);
  EXPECT_EQ(ExpectCarried(receiver->Snapshot(), client, 1, steps), heardFrames);
}

}  // namespace
