// One 512-frame stepped IO cycle of a single-device aggregate over a simulated speaker: the
// host's share (see host_io_bench) plus the aggregate's cycle, passing the client's buffer
// through, and with one volume processor in the output chain.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeUnderlyingStream.h"
#include "TestDeviceKind.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "corvail/CorvailHost.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPProcessorManager.h"
#include "mirelon/Unit.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

class Speaker final : public oxtest::TestDeviceKind {
 public:
  explicit Speaker(CorvailObjectID inID) : mID(inID) {}
  uint32_t GetNumberStreams(bool inIsOutput) const override { return inIsOutput ? 1 : 0; }
  ox::Option<uint32_t> GetTapStreamIndex() const override { return {}; }
  CorvailObjectID GetObjectID() const override { return mID; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, "Speaker", kQBStringEncodingUTF8));
  }
  std::string GetDescription() const override { return "Speaker"; }
  bool HasProperty(const CorvailPropertyAddress&) const override { return false; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 0; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioDataSize,
                       void*) const override {
    ioDataSize = 0;
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}

 private:
  CorvailObjectID mID;
};

CorvailStatus WriteHalf(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                        CorvailBufferList* outData, const CorvailTimeStamp*, void*) {
  for (uint32_t b = 0; outData != nullptr && b < outData->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(outData->mBuffers[b].mData);
    for (uint32_t i = 0; i < outData->mBuffers[b].mDataByteSize / sizeof(float); ++i) samples[i] = 0.5f;
  }
  return 0;
}

struct Setup {
  explicit Setup(bool inWithVolume) {
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    host = corvail::Host::Create();
    host->SetClockMode(corvail::ClockMode::kStepped);
    ox::SingletonFactory_Kelvane::CreateSingletons();
    std::string error;
    const CorvailObjectID id = host->AddDevice(
        R"({"uid": "Speaker", "bufferFrameSize": 512, "streams": [{"direction": "output", "channels": 2}]})", &error);
    device = std::make_shared<Speaker>(id);
    ox::AggregateDevice_Common::CreationArguments arguments;
    arguments.mDeviceType = FourCC("vspk");
    arguments.mRouteRecord.mDeviceIdentity = {FourCC("vspk"), 0};
    const ox::PhysicalDevicePortAssociation association(device.get());
    kind = std::make_unique<ox::AggregateDevice_SingleDevice>(device, association, false, true, arguments);

    underlying = std::make_shared<oxtest::UnderlyingStream>();
    CorvailStreamRangedDescription format{};
    format.mFormat = mirelon::FloatFormat(48000.0, 2, true);
    format.mSampleRateRange = {48000.0, 48000.0};
    underlying->mFormats = {format};
    underlying->mPhysical = format.mFormat;
    std::shared_ptr<ox::DSPChain> chain = ox::MakeSharedDSPChain(new ox::DSPChain("bench"));
    if (inWithVolume) {
      auto volume = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kVolumeSubType, 0);
      volume->SetParameter(mirelon::kVolumeParameter_Gain, kMirelonScope_Global, 0, 0.5f);
      chain->AddDSPProcessor(volume);
    }
    chain->InitializeDSPChain(nullptr);
    auto stream = std::make_shared<ox::VirtualStream>(underlying, *kind, nullptr, ox::PortList{}, std::move(chain),
                                                      nullptr, ox::VirtualStreamFormatSettings{});
    stream->Initialize();
    kind->CreateVirtualStreams({}, {stream});
    kind->SetClientIOProc(&WriteHalf, this);
    host->SetCaptureCapFrames(4096);
    kind->StartIO(ox::NonNullIOProc);
  }
  ~Setup() {
    kind->StopIO(ox::NonNullIOProc);
    kind.reset();
    ox::SingletonFactory_Kelvane::DestroySingletons();
  }

  std::unique_ptr<corvail::Host> host;
  std::shared_ptr<Speaker> device;
  std::shared_ptr<oxtest::UnderlyingStream> underlying;
  std::unique_ptr<ox::AggregateDevice_SingleDevice> kind;
};

void RunCycles(benchmark::State& state, bool inWithVolume) {
  Setup setup(inWithVolume);
  const CorvailObjectID aggregate = setup.kind->GetObjectID();
  for (auto _ : state) benchmark::DoNotOptimize(setup.host->StepDevice(aggregate, 1));
}

void BM_SingleDeviceCycle_PassThrough(benchmark::State& state) { RunCycles(state, false); }
void BM_SingleDeviceCycle_Volume(benchmark::State& state) { RunCycles(state, true); }

BENCHMARK(BM_SingleDeviceCycle_PassThrough);
BENCHMARK(BM_SingleDeviceCycle_Volume);

}  // namespace

BENCHMARK_MAIN();
