// Playback dosimetry of a chain with a level meter, against a stand-in analysis library that
// records its calls.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <vector>

#include "TestPorts.h"
#include "VolumeTestSupport.h"
#include "log/CaptureSink.h"
#include "dsp/PlaybackDosimetry.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

void* StandIn() {
  static void* const handle = dlopen(std::getenv("ORVEX_LIBRARY_PATH_LIBGORVANE"), RTLD_LAZY);
  return handle;
}

const std::vector<std::string>& Calls() {
  using Accessor = const std::vector<std::string>* (*)();
  // The accessor returns a pointer to the library's own list, so a reference obtained here shows
  // the live record, not a snapshot.
  return *reinterpret_cast<Accessor>(dlsym(StandIn(), "GorvaneStandInCalls"))();
}

uint32_t ProcessCalls() {
  return static_cast<std::atomic<uint32_t>*>(dlsym(StandIn(), "gGorvaneProcessSPLCalls"))->load();
}

class DSPChainDosimetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxtest::SetUpVolumeTests();
    ASSERT_NE(StandIn(), nullptr);
    // The assertion above leaves SetUp when the library did not load, so this symbol is never
    // looked up on a null handle.
    reinterpret_cast<void (*)()>(dlsym(StandIn(), "GorvaneStandInForget"))();
    mChain->AddDSPProcessor(
        ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  }

  std::shared_ptr<ox::DSPChain> mChain = oxtest::MakeChain("headphones");
};

TEST_F(DSPChainDosimetryTest, SetUpOpensASessionWithTheMeterNodeAndTheDeviceFacts) {
  mChain->SetPorts({std::make_shared<oxtest::TestPort>(FourCC("phpw"))});
  mChain->InitializeDSPChain(nullptr);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Create(2)", "CreateNodeSPL(0, OX_MRSPL)", "SetDeviceInfo",
                                                "Initialize"}));
  // The session ID comes from the library, and the same 77 has to return in the Dispose call once
  // the chain is gone.
  EXPECT_EQ(mChain->GetDosimetrySessionID(), 77u);
  EXPECT_TRUE(mChain->GetReportSPL());
  mChain->InitializeDSPChain(nullptr);  // set up once only
  EXPECT_EQ(Calls().size(), 4u);
  mChain->ReconfigureDosimetryVolume();
  EXPECT_EQ(Calls().back(), "SetDeviceInfo");
  mChain.reset();
  EXPECT_EQ(Calls().back(), "Dispose(77)");
}

TEST_F(DSPChainDosimetryTest, ARunningMeterHandsItsReadingsOverEachCycleAndABypassedOneNothing) {
  struct Case {
    uint32_t connection;
    uint32_t endpoint;
    uint32_t calls;
  };
  // The first port hands over one reading per cycle; the second, with its other connection and an
  // explicit endpoint, leaves the meter bypassed and the counter still.
  for (const Case& c : {Case{FourCC("pcwi"), 0, 1}, Case{FourCC("pc!w"), FourCC("epsp"), 0}}) {
    auto chain = oxtest::MakeChain("cycle");
    chain->AddDSPProcessor(
        ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
    auto port = std::make_shared<oxtest::TestPort>(FourCC("phpw"), 0, nullptr, c.connection);
    if (c.endpoint != 0) port->mEndpointType = ox::Option<uint32_t>(c.endpoint);
    chain->SetPorts({port});
    chain->InitializeDSPChain(nullptr);
    // Taken after initialisation, so the difference covers just the one hand-over below.
    const uint32_t before = ProcessCalls();
    chain->ProcessDosimetrySPL(CorvailTimeStamp{});
    EXPECT_EQ(ProcessCalls() - before, c.calls);
  }
}

TEST_F(DSPChainDosimetryTest, TheDeviceFactsPlaceTheTargetLevelsOnTheVolumeMap) {
  mChain->SetPorts({std::make_shared<oxtest::TestPort>(FourCC("phpw"), FourCC("wdef"))});
  const TL::QB::DictionaryRef map = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
      {"InputMap", ox::FloatVectorToQBArray({-60.0f, 0.0f})}, {"OutputMap", ox::FloatVectorToQBArray({40.0f, 100.0f})}});
  const logging::CaptureSink sink;
  // The map runs one to one, -60..0 onto 40..100. Both mapped levels in the log are the target
  // less the logged offset: 80 - 0.17 = 79.83 and 74 - 0.17 = 73.83.
  ox::PlaybackDosimetry::SetDeviceInfo(*mChain, map.get(), 100.0f);
  EXPECT_TRUE(sink.FindContaining("PlaybackDosimetry: senstivity: 100.00, max output volume: 100.00 offset: 0.17"));
  EXPECT_TRUE(sink.FindContaining("mapped 80dB volume: 79.83, mapped 74dB volume: 73.83"));
  EXPECT_EQ(Calls().back(), "SetDeviceInfo");
  const uint64_t flags = *static_cast<uint64_t*>(dlsym(StandIn(), "gGorvaneLastDeviceFlags"));
  EXPECT_EQ(flags, 2u | 4u);  // wired, no device: the headset jack
}

TEST(PlaybackDosimetryInterpolation, LevelsMapBackToTheInputSide) {
  oxtest::SetUpVolumeTests();
  const TL::QB::ArrayRef output = ox::FloatVectorToQBArray({-60.0f, -30.0f, 0.0f});
  const TL::QB::ArrayRef input = ox::FloatVectorToQBArray({0.0f, 0.5f, 1.0f});
  const TL::QB::ArrayRef single = ox::FloatVectorToQBArray({1.0f});
  struct Case {
    float level;
    QBArrayRef input;
    float answer;
  };
  // -15 lies halfway between -30 and 0, so the answer is halfway between 0.5 and 1.0, which is
  // 0.75. Levels beyond either end are held at the end values, 1.0 and 0.0. An input array that is
  // null or differs in length from the output array gives -1.
  for (const Case& c : {Case{-15.0f, input.get(), 0.75f}, Case{10.0f, input.get(), 1.0f},
                        Case{-70.0f, input.get(), 0.0f}, Case{-15.0f, single.get(), -1.0f},
                        Case{-15.0f, nullptr, -1.0f}}) {
    EXPECT_FLOAT_EQ(ox::PlaybackDosimetry::InterpolateOutputVolume(c.level, c.input, output.get()), c.answer)
        << c.level;
  }
}

}  // namespace
