// 512-frame stepped IO cycles, 64 to a step (time_per_cycle), of a single-device aggregate over a
// simulated speaker, and of a by-stream simple aggregate over a microphone with its tap stream in
// and a two-stream output device out: the host's share (see host_io_bench) plus the aggregate's cycle, passing the
// client's buffers through, and with one volume processor in the first output chain; and of a
// broadcast over two output devices (one host stack) and a fan-out whose speaker runs a volume
// chain, with one secondary copied and one through a volume chain of its own. The kinds stand on
// the host's devices and stream objects, and what a benchmark made goes as the plug-in's objects go.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestDeviceKind.h"
#include "TestPorts.h"
#include "TestSerializer.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "aggregate/AggregateDevice_Simple2.h"
#include "corvail/CorvailHost.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "mirelon/Unit.h"
#include "objects/ObjectDestructionManager.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "physical/Stream_HAL_Common.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/RoutingTypes.h"
#include "streams/VirtualStream.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

// The host device's streams of one direction, wrapped as the plug-in's devices wrap them (whose
// wrappers listen to the host's stream objects).
std::vector<std::shared_ptr<ox::Stream_HAL_Common>> HostStreams(CorvailObjectID inDevice, bool inIsOutput) {
  const CorvailPropertyAddress address{
      kCorvailDevicePropertyStreams, inIsOutput ? kCorvailObjectPropertyScopeOutput : kCorvailObjectPropertyScopeInput,
      kCorvailObjectPropertyElementMaster};
  const ox::HALPropertyResult<std::vector<uint32_t>> ids = ox::HALGetPropertyArray(inDevice, address);
  if (!ids.value) return {};
  std::vector<std::shared_ptr<ox::Stream_HAL_Common>> streams;
  for (const CorvailObjectID id : ids.value.Value()) {
    streams.push_back(std::make_shared<ox::Stream_HAL_Common>(id));
    streams.back()->Initialize();
  }
  return streams;
}

// A named kind over a host device and its streams, without a tap stream, whose property reads
// answer no data.
class BenchDevice final : public oxtest::NamedDeviceKind {
 public:
  BenchDevice(CorvailObjectID inID, std::string inUID)
      : NamedDeviceKind(inID, std::move(inUID)), mStreams{HostStreams(inID, false), HostStreams(inID, true)} {}
  ox::Option<uint32_t> GetTapStreamIndex() const override { return {}; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioDataSize,
                       void*) const override {
    ioDataSize = 0;
  }
  uint32_t GetNumberStreams(bool inIsOutput) const override {
    return static_cast<uint32_t>(mStreams[inIsOutput ? 1 : 0].size());
  }
  ox::Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return mStreams[inIsOutput ? 1 : 0].at(inIndex).get();
  }
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return mStreams[inIsOutput ? 1 : 0].at(inIndex);
  }
  bool HasSpeakerPort() const override { return mSpeakerPort; }

  bool mSpeakerPort = false;

 private:
  std::vector<std::shared_ptr<ox::Stream_HAL_Common>> mStreams[2];
};

CorvailStatus WriteHalf(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                        CorvailBufferList* outData, const CorvailTimeStamp*, void*) {
  for (uint32_t b = 0; outData != nullptr && b < outData->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(outData->mBuffers[b].mData);
    for (uint32_t i = 0; i < outData->mBuffers[b].mDataByteSize / sizeof(float); ++i) samples[i] = 0.5f;
  }
  return 0;
}

// The stepped host and the plug-in's singletons, and what a setup made over them: the devices, the
// ports and the route of the kind, which runs until the end. They go as the plug-in's own do, by
// the destruction handler while its manager lives, each port torn down first.
struct HostSetup {
  HostSetup() {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    host = corvail::Host::Create();
    host->SetClockMode(corvail::ClockMode::kStepped);
    // The kind wraps the simulated devices itself: the device manager builds no devices.
    ox::SingletonFactory_Kelvane::SetDeviceFactory(nullptr);
    ox::SingletonFactory_Kelvane::CreateSingletons();
    // A host hands the plug-in a serializer: the commands held until then (the port manager's
    // first port update) run, instead of going, unrun, with the settings manager.
    serializer = std::make_unique<oxtest::TestSerializer>();
    serializer->Install();
  }
  ~HostSetup() {
    if (kind != nullptr) kind->StopIO(ox::NonNullIOProc);
    ox::RunAsManagedDestruction([this] {
      kind.reset();
      route.mConnections.clear();
      for (const std::shared_ptr<oxtest::TestPort>& port : ports) port->TearDown();
      ports.clear();
      devices.clear();
    });
    serializer.reset();
    ox::SingletonFactory_Kelvane::DestroySingletons();
  }
  void Start() {
    kind->SetClientIOProc(&WriteHalf, this);
    host->SetCaptureCapFrames(4096);
    kind->StartIO(ox::NonNullIOProc);
  }

  // A host device of stereo float streams at 512 frames, each direction's before the other's.
  BenchDevice& AddDevice(const std::string& inUID, uint32_t inInputs, uint32_t inOutputs) {
    std::string streams;
    for (uint32_t i = 0; i < inInputs + inOutputs; ++i) {
      if (!streams.empty()) streams += ", ";
      streams += std::string(R"({"direction": ")") + (i < inInputs ? "input" : "output") + R"(", "channels": 2})";
    }
    std::string error;
    const CorvailObjectID id =
        host->AddDevice(R"({"uid": ")" + inUID + R"(", "bufferFrameSize": 512, "streams": [)" + streams + "]}", &error);
    if (id == 0) throw std::runtime_error(error);
    devices.push_back(std::make_shared<BenchDevice>(id, inUID));
    return *devices.back();
  }
  std::shared_ptr<oxtest::TestPort> AddPort(std::shared_ptr<oxtest::TestPort> inPort) {
    ports.push_back(inPort);
    return inPort;
  }

  std::unique_ptr<corvail::Host> host;
  std::unique_ptr<oxtest::TestSerializer> serializer;
  std::vector<std::shared_ptr<BenchDevice>> devices;
  std::vector<std::shared_ptr<oxtest::TestPort>> ports;
  ox::ConcreteRoute route;
  std::shared_ptr<ox::AggregateDevice> kind;
};

std::shared_ptr<ox::IDSPProcessorManagedInstance> HalfVolume() {
  auto volume = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
  volume->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, mirelon::GainToDecibels(0.5f));
  return volume;
}

// Cycles per step: the hand-off to the IO thread and back, paid once per step, would otherwise
// hide the difference a volume processor makes.
constexpr uint32_t kBatch = 64;

template <class TheSetup>
void RunCycles(benchmark::State& state, bool inWithVolume) {
  TheSetup setup(inWithVolume);
  const CorvailObjectID aggregate = setup.kind->GetObjectID();
  for (auto _ : state) benchmark::DoNotOptimize(setup.host->StepDevice(aggregate, kBatch));
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Seconds per cycle (printed with an SI prefix).
  state.counters["time_per_cycle"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Setup : HostSetup {
  explicit Setup(bool inWithVolume) {
    BenchDevice& speaker = AddDevice("Speaker", 0, 1);
    ox::AggregateDevice_Common::CreationArguments arguments;
    arguments.mDeviceType = FourCC("vspk");
    arguments.mRouteRecord.mDeviceIdentity = {FourCC("vspk"), 0};
    const ox::PhysicalDevicePortAssociation association(&speaker);
    auto single =
        std::make_unique<ox::AggregateDevice_SingleDevice>(devices.back(), association, false, true, arguments);
    std::shared_ptr<ox::DSPChain> chain = ox::MakeSharedDSPChain(new ox::DSPChain("bench"));
    if (inWithVolume) chain->AddDSPProcessor(HalfVolume());
    chain->InitializeDSPChain(nullptr);
    auto stream =
        std::make_shared<ox::VirtualStream>(speaker.CopyStreamByIndex(true, 0), *single, nullptr, ox::PortList{},
                                            std::move(chain), nullptr, ox::VirtualStreamFormatSettings{});
    stream->Initialize();
    single->CreateVirtualStreams({}, {stream});
    kind = std::move(single);
    Start();
  }
};

void BM_SingleDeviceCycle_PassThrough(benchmark::State& state) { RunCycles<Setup>(state, false); }
void BM_SingleDeviceCycle_Volume(benchmark::State& state) { RunCycles<Setup>(state, true); }

BENCHMARK(BM_SingleDeviceCycle_PassThrough)->UseRealTime();
BENCHMARK(BM_SingleDeviceCycle_Volume)->UseRealTime();

struct Simple2Setup : HostSetup {
  explicit Simple2Setup(bool inWithVolume) {
    BenchDevice& microphone = AddDevice("Microphone", 2, 0);
    BenchDevice& codec = AddDevice("Codec", 0, 2);
    const auto client = AddPort(std::make_shared<oxtest::TestPort>(FourCC("pap ")));
    const auto input = AddPort(
        std::make_shared<oxtest::TestPort>(FourCC("pbim"), 0, &microphone, FourCC("pcwi"), "mic", ox::kPortFlag_Input));
    const auto output = AddPort(std::make_shared<oxtest::TestPort>(FourCC("plno"), 0, &codec, FourCC("pcwi"), "line"));
    route.mIdentity = {FourCC("vdef"), 0};
    route.mConnections.emplace_back(input, client, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
    route.mConnections.emplace_back(client, output, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
    ox::PhysicalDevicePortAssociation in(&microphone);
    ox::PhysicalDevicePortAssociation out(&codec);
    for (uint32_t i = 0; i < 2; ++i) {
      in.AddPortToStream(input.get(), i);
      out.AddPortToStream(output.get(), i);
    }
    ox::DiagnosticsContext context;
    context.mDeviceIdentity = route.mIdentity;
    context.mCategoryMode.mMode = FourCC("imdf");
    kind = std::make_unique<ox::AggregateDevice_Simple2>(
        std::vector<ox::PhysicalDevicePortAssociation>{in, out}, route, ox::GetDefaultSystemAudioEffectsSettings(),
        ox::Option<ox::SystemAudioEffectsSettings>(), ox::AggregateDevice::IODelegateList{}, context,
        ox::SpeakerInputUsageSettings{}, std::set<uint32_t>{}, ox::Option<std::string>(), ox::Option<std::string>());
    if (inWithVolume) kind->GetStreamAtIndex(true, 0)->GetDSPChain()->AddDSPProcessor(HalfVolume());
    Start();
  }
};

void BM_Simple2Cycle_PassThrough(benchmark::State& state) { RunCycles<Simple2Setup>(state, false); }
void BM_Simple2Cycle_Volume(benchmark::State& state) { RunCycles<Simple2Setup>(state, true); }

BENCHMARK(BM_Simple2Cycle_PassThrough)->UseRealTime();
BENCHMARK(BM_Simple2Cycle_Volume)->UseRealTime();

class BroadcastHandler final : public ox::RoutingHandler {
 public:
  explicit BroadcastHandler(bool inFansOut) : ox::RoutingHandler(FourCC("tbrd"), inFansOut) {}
  bool HandlesRoute(const ox::RouteProcessingInfo&) const override { return true; }
  int32_t ProcessRoute(const ox::RouteProcessingInfo&, ox::RoutingHandlerActionList&, ox::DeviceContext&,
                       const ox::PortRoleMap&) override {
    return 0;
  }
  ox::PortRoleMap GetPortRoles(const ox::RouteProcessingInfo&) const override { return {}; }
};

// Output devices of one stereo stream each: the first with the speaker port, the others line outs.
struct BroadcastSetup : HostSetup {
  BroadcastSetup(bool inFanout, uint32_t inDevices) {
    const auto client = AddPort(std::make_shared<oxtest::TestPort>(FourCC("pap ")));
    route.mIdentity = {FourCC("vdef"), 0};
    std::vector<ox::PhysicalDevicePortAssociation> records;
    for (uint32_t d = 0; d < inDevices; ++d) {
      const std::string uid = d == 0 ? "Speaker" : "Line " + std::to_string(d);
      BenchDevice& device = AddDevice(uid, 0, 1);
      device.mSpeakerPort = d == 0;
      const auto port = AddPort(
          std::make_shared<oxtest::TestPort>(FourCC(d == 0 ? "pspk" : "plno"), 0, &device, FourCC("pcwi"), uid));
      route.mConnections.emplace_back(client, port, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
      records.emplace_back(&device);
      records.back().AddPortToStream(port.get(), 0);
    }
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &route;
    info.mProcessingInfo.mCategoryMode.mMode = FourCC("imdf");
    info.mProcessingInfo.mSystemAudioEffectsSettings = ox::GetDefaultSystemAudioEffectsSettings();
    info.mProcessingInfo.mDiagnosticsContext.mDeviceIdentity = route.mIdentity;
    kind = ox::CreateBroadcastAggregateDevice(
        ox::RoutingHandlerUtilities::MakeBroadcastAggregateRequest(BroadcastHandler(inFanout), info, records), info,
        records, {});
    if (inFanout) {
      kind->GetStreamAtIndex(true, 0)->GetDSPChain()->AddDSPProcessor(HalfVolume());
      auto& fanout = static_cast<ox::AggregateDevice_BroadcastFanout&>(*kind);
      fanout.GetSecondaryStream(fanout.GetSecondaryStreamCount() - 1).GetDSPChain()->AddDSPProcessor(HalfVolume());
    }
    Start();
  }
};

struct TwoDeviceBroadcast : BroadcastSetup {
  explicit TwoDeviceBroadcast(bool) : BroadcastSetup(false, 2) {}
};
struct Fanout : BroadcastSetup {
  explicit Fanout(bool) : BroadcastSetup(true, 3) {}
};

void BM_BroadcastCycle_TwoDevices(benchmark::State& state) { RunCycles<TwoDeviceBroadcast>(state, false); }
void BM_FanoutCycle_VolumePrimaryCopiedAndVolumeSecondaries(benchmark::State& state) {
  RunCycles<Fanout>(state, true);
}

BENCHMARK(BM_BroadcastCycle_TwoDevices)->UseRealTime();
BENCHMARK(BM_FanoutCycle_VolumePrimaryCopiedAndVolumeSecondaries)->UseRealTime();

}  // namespace
