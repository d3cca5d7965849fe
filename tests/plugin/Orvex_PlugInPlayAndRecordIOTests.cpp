// Play-and-record IO of a loaded plug-in on the generic product: a client on the default virtual
// device hears the codec's microphone and plays to the codec while the route's stream-cache
// aggregate (the codec's input streams, then its outputs) runs on the host's stepped clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "LoadedPlugInHost.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/IOCapture.h"
#include "device/Orvex_Device.h"
#include "log/Trace.h"
#include "physical/HardwareVolumeRange.h"
#include "physical/PhysicalDevice.h"

namespace {

using namespace genericproducttest;

constexpr uint32_t kCycles = 8;
constexpr uint32_t kMaxFrames = 4096;  // per cycle
constexpr double kRate = 48000.0;

// Filled on the IO thread into storage made before the start.
struct Client {
  std::vector<float> heard = std::vector<float>(kMaxFrames * kCycles);
  std::vector<double> heardAt = std::vector<double>(kCycles);  // input sample time per call
  std::vector<uint32_t> heardFrames = std::vector<uint32_t>(kCycles);
  std::atomic<uint32_t> calls{0};
  std::atomic<uint32_t> played{0};  // frames
  std::atomic<bool> oddLayout{false};
};

// The ramp the client plays: exact in 24 bits, the second channel the first's negative.
float Ramp(uint32_t inFrame, uint32_t inChannel) {
  const float value = static_cast<float>(inFrame % 4096) / 8192.0f;
  return inChannel == 0 ? value : -value;
}

// What the codec's microphone hears: the profile's 1 kHz sine of amplitude 0.25 from its start.
double Sine(double inSampleTime) { return 0.25 * std::sin(2.0 * M_PI * 1000.0 * inSampleTime / kRate); }

CorvailStatus ClientProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inInput,
                         const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutput, const CorvailTimeStamp*,
                         void* inData) {
  Client& client = *static_cast<Client*>(inData);
  const uint32_t call = client.calls.load();
  if (call >= kCycles) return 0;
  if (inInput == nullptr || inInput->mNumberBuffers != 1 || outOutput == nullptr || outOutput->mNumberBuffers != 1 ||
      inInput->mBuffers[0].mNumberChannels != 1 || outOutput->mBuffers[0].mNumberChannels != 2) {
    client.oddLayout = true;
    return 0;
  }
  const CorvailBuffer& in = inInput->mBuffers[0];
  const uint32_t inFrames = std::min<uint32_t>(in.mDataByteSize / sizeof(float), kMaxFrames);
  for (uint32_t f = 0; f < inFrames; ++f) client.heard[call * kMaxFrames + f] = static_cast<const float*>(in.mData)[f];
  client.heardFrames[call] = inFrames;
  client.heardAt[call] = inInputTime != nullptr ? inInputTime->mSampleTime : -1.0;

  CorvailBuffer& out = outOutput->mBuffers[0];
  const uint32_t outFrames = out.mDataByteSize / (2 * sizeof(float));
  auto* samples = static_cast<float*>(out.mData);
  const uint32_t first = client.played.load();
  for (uint32_t f = 0; f < outFrames; ++f) {
    for (uint32_t c = 0; c < 2; ++c) samples[2 * f + c] = Ramp(first + f, c);
  }
  client.played = first + outFrames;
  client.calls = call + 1;
  return 0;
}

class PlayAndRecordIO : public GenericProductPlugIn {};

TEST_F(PlayAndRecordIO, TheMicrophoneReachesTheClientAndTheClientReachesTheCodecSampleExact) {
  ASSERT_EQ(ChangeCategory("cpar"), 0);
  ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0});
  ASSERT_NE(device, nullptr);
  auto* const simple2 = dynamic_cast<ox::AggregateDevice_Simple2*>(device->GetRouteDevice());
  ASSERT_NE(simple2, nullptr);
  ASSERT_NE(simple2->GetMasterPhysicalDevice(), nullptr);
  EXPECT_EQ(ox::DeviceUIDText(*simple2->GetMasterPhysicalDevice()), "Codec");
  const CorvailObjectID codec = mHost->FindDeviceByUID("Codec");
  const CorvailPropertyAddress tap{FourCC("tapd"), FourCC("outp"), 0};
  uint32_t tapOn = 0;
  uint32_t size = sizeof(tapOn);
  ASSERT_EQ(CorvailObjectGetPropertyData(codec, &tap, 0, nullptr, &size, &tapOn), 0);
  EXPECT_EQ(tapOn, 1u);

  mHost->SetClockMode(corvail::ClockMode::kStepped);
  const std::shared_ptr<corvail::OutputCapture> capture = mHost->GetCapture(codec, 0);
  Client client;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(device->GetObjectID(), ClientProc, &client, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(device->GetObjectID(), proc), 0);
  mHost->WaitForPlugInToSettle(mPlugInID);
  const CorvailObjectID aggregate = loadedplugin::RouteAggregate(*mHost);
  ASSERT_NE(aggregate, 0u);
  logging::TraceRecorder trace;
  uint32_t steps = 0;
  // A cycle that meets a lock held by other work plays silence without the client: step on.
  for (; steps < 8 * kCycles && client.calls.load() < kCycles; ++steps) ASSERT_TRUE(mHost->StepDevice(aggregate, 1));
  const std::vector<logging::TraceEvent> events = trace.Events();
  EXPECT_EQ(CorvailDeviceStop(device->GetObjectID(), proc), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(device->GetObjectID(), proc), 0);
  mHost->WaitForIdle();
  ASSERT_FALSE(client.oddLayout.load()) << "one mono input and one stereo output";
  ASSERT_EQ(client.calls.load(), kCycles);

  for (uint32_t call = 0; call < kCycles; ++call) {
    ASSERT_GT(client.heardFrames[call], 0u) << call;
    for (uint32_t f = 0; f < client.heardFrames[call]; ++f) {
      ASSERT_NEAR(client.heard[call * kMaxFrames + f], Sine(client.heardAt[call] + f), 1e-6) << call << " " << f;
    }
  }
  // The codec plays the ramp without a sample lost or changed; cycles without the client are silent.
  const corvail::AudioData played = capture->Snapshot();
  ASSERT_EQ(played.channels, 2u);
  const size_t cycleFrames = client.played.load() / kCycles;
  ASSERT_EQ(played.Frames(), steps * cycleFrames);
  uint32_t next = 0;
  for (size_t cycle = 0; cycle < steps; ++cycle) {
    const float* const block = &played.samples[cycle * cycleFrames * 2];
    if (block[2] == 0.0f && block[2 * cycleFrames - 2] == 0.0f) continue;  // a ramp is never 0 there
    for (size_t f = 0; f < cycleFrames; ++f, ++next) {
      for (uint32_t c = 0; c < 2; ++c) ASSERT_EQ(block[2 * f + c], Ramp(next, c)) << cycle << " " << f << " " << c;
    }
  }
  EXPECT_EQ(next, client.played.load());

  // Every cycle marks its stages in order.
  const char* const kStages[] = {"SetupInputDone",  "SetupOutputDone",   "ClientCopyBuffersDone",
                                 "ClientProcDone",  "ClientProcessDone", "DSPDone"};
  std::vector<std::string> stages;
  for (const logging::TraceEvent& event : events) {
    if (event.kind == logging::TraceEvent::Kind::Probe && event.provider == "AggregateDevice_IOProc") {
      stages.push_back(event.name);
    }
  }
  ASSERT_EQ(stages.size(), 6u * steps);
  for (size_t i = 0; i < stages.size(); ++i) ASSERT_EQ(stages[i], kStages[i % 6]) << i;
}

}  // namespace
