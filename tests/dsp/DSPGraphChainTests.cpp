// Graph chains over the platform's graph unit: translated requests, the box search, the one
// processor, the factory, dosimetry readings through the stand-in analysis library, and IO cycles
// that allocate nothing.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "CountingHeap.h"
#include "DSPChainTestSupport.h"
#include "LogTexts.h"
#include "TempDir.h"
#include "dsp/DSPGraphChain.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using oxtest::StereoList;

// Graph units come before the tests' own 'dspg' component, so the manager makes them.
class GraphUnitFirst : public ::testing::Environment {
  // Environments added earlier are set up earlier, and this file's is added during static
  // initialization, so both components are in place before a test body runs.
  void SetUp() override {
    mirelon::RegisterDSPGraphUnit();
    // The graph text below has a box of subtype 'spp3', so a component of that subtype has to
    // exist. It passes samples through unchanged, which leaves the volume box as the one gain in
    // the measurements.
    mirelon::RegisterComponent(mirelon::EffectDescription(FourCC("spp3")), "Test: Protection",
                               oxtest::PassThrough(1, 1, mirelon::FloatFormat(44100.0, 2)));
  }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may free this
// pointer.
auto* const gGraphUnitFirst = ::testing::AddGlobalTestEnvironment(new GraphUnitFirst);

// The five readings 'sdba' to 'svol' hold the distinct values 1 to 5, so a reading handed over in
// the wrong place shows up as a wrong number.
const char* const kGraphText = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>boxes</key><array>
    <dict><key>name</key><string>Volume</string><key>subType</key><string>voli</string>
          <key>parameters</key><dict><key>vugd</key><string>_swv</string></dict></dict>
    <dict><key>name</key><string>Protection</string><key>subType</key><string>spp3</string></dict>
  </array>
  <key>parameters</key><dict>
    <key>sdba</key><real>1</real><key>sdbc</key><real>2</real><key>skfs</key><real>3</real>
    <key>sdur</key><real>4</real><key>svol</key><real>5</real><key>mspw</key><real>0.5</real>
  </dict>
</dict></plist>
)";

class GraphChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxtest::SetUpDSPTests(false);
    mPath = (mTemp.Path() / "graph.dspg").string();
    std::ofstream(mPath) << kGraphText;
  }
  // The graph processor of the file, as the chain builder sets it up.
  std::shared_ptr<ox::IDSPProcessorManagedInstance> MakeGraph() const {
    // The property's data is the address of the string reference, so its size is that of one
    // pointer. The owning wrapper has to stay alive until SetProperty returns.
    auto graph = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(FourCC("dspg"), 0);
    const TL::QB::StringRef path = TL::QB::MakeString(mPath.c_str());
    const QBStringRef reference = path.get();
    EXPECT_EQ(graph->SetProperty(FourCC("dspg"), &reference, sizeof(reference), 0, 0), 0);
    return graph;
  }
  // The processor goes in before the format is set, and initialization comes last. The type must
  // be one the factory accepts, since its null result for other types would be dereferenced here.
  std::shared_ptr<ox::DSPChain> MakeChain(uint32_t type) const {
    std::shared_ptr<ox::DSPChain> chain = ox::CreateDSPGraphChain("graph", type, {});
    EXPECT_EQ(chain->AddDSPProcessor(MakeGraph()), 0);
    EXPECT_EQ(oxtest::SetStereoFormat(*chain), 0);
    chain->InitializeDSPChain(nullptr);
    return chain;
  }

  oxtest::TempDir mTemp{"orvex-graph"};
  std::string mPath;
  logging::CaptureSink mSink;
};

TEST_F(GraphChainTest, UnitRequestsReachTheGraphUnderItsCodes) {
  std::shared_ptr<ox::DSPChain> chain = MakeChain(FourCC("dflt"));
  // The graph's volume in decibels reaches its volume box.
  ASSERT_EQ(chain->SetDSPParameter(mirelon::kVolumeSubType, mirelon::kVolumeParameter_Gain, 0, -6.0206f), 0);
  // Reading back under the graph's own subtype and code, not the volume unit's, shows that the
  // request was translated. The match is exact because the decibel value is stored without
  // conversion.
  float value = 0.0f;
  ASSERT_EQ(chain->GetDSPParameter(FourCC("dspg"), FourCC("vugd"), value, 0), 0);
  EXPECT_EQ(value, -6.0206f);
  // Parameter 16 translates to 'mspw', which the graph text lists; parameter 17 finds nothing in
  // this graph.
  EXPECT_TRUE(chain->HasDSPParameter(FourCC("spp3"), 16, 0));  // 'mspw'
  EXPECT_FALSE(chain->HasDSPParameter(FourCC("spp3"), 17, 0));
  StereoList input(64, 1.0f), output(64);
  oxtest::Process(*chain, input, output, 64);
  // A gain of -6.0206 dB is 10^(-6.0206/20), about 0.5, so an input of 1.0 comes out as 0.5.
  EXPECT_NEAR(output.left[3], 0.5f, 1e-5f);

  // The search matches the graph processor itself and also the boxes inside it: 'dspg' is the
  // processor, 'spp3' a box, and 'splm' is neither.
  EXPECT_TRUE(chain->ContainsDSPProcessorType(FourCC("dspg")));
  EXPECT_TRUE(chain->ContainsDSPProcessorType(FourCC("spp3")));
  EXPECT_FALSE(chain->ContainsDSPProcessorType(FourCC("splm")));

  try {
    chain->AddDSPProcessor(MakeGraph());
    ADD_FAILURE() << "a second processor was taken";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Only one DSPProcessorInstance allowed in graph-based chain");
  }
  // The refused processor left no trace, so index 1 is still empty.
  EXPECT_EQ(chain->GetProcessorInstanceAtChainIndex(1), nullptr);
  EXPECT_THROW(chain->DestroyDSPProcessorInstance(1), std::logic_error);

  EXPECT_EQ(ox::CreateDSPGraphChain("graph", FourCC("zzzz"), {}), nullptr);
  EXPECT_EQ(oxtest::CountText(mSink, "Unsupported DSP Chain Type: zzzz"), 1u);
}

// The library is opened once and stays open, which keeps the symbol addresses taken from it valid
// for the rest of the process.
void* StandIn() {
  static void* const handle = dlopen(std::getenv("ORVEX_LIBRARY_PATH_LIBGORVANE"), RTLD_LAZY);
  return handle;
}

TEST_F(GraphChainTest, DosimetryHandsTheGraphsReadingsOverAndIOCyclesAllocateNothing) {
  ASSERT_NE(StandIn(), nullptr);
  auto* const calls = static_cast<std::atomic<uint32_t>*>(dlsym(StandIn(), "gGorvaneProcessSPLCalls"));
  const float* const last = static_cast<const float*>(dlsym(StandIn(), "gGorvaneLastSPL"));
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(last, nullptr);
  for (const uint32_t type : {FourCC("dflt"), FourCC("sprt")}) {
    SCOPED_TRACE(ox::FourCCToString(type));
    std::shared_ptr<ox::DSPChain> chain = MakeChain(type);
    StereoList input(512, 0.25f), telemetry(512, 0.0f), output(512);
    const CorvailBufferList* inputs[] = {input.get(), telemetry.get()};
    CorvailBufferList* outputs[] = {output.get()};
    const CorvailTimeStamp time{};
    // The counter lives in the library and keeps running across both chain types, so the checks
    // compare against its value at this point.
    const uint32_t before = calls->load();

    chain->SetHasMRSPL(true);
    // With reporting off, the dosimetry call must not reach the library even though the chain has
    // the measurement.
    chain->SetReportSPL(false);
    chain->ProcessDosimetrySPL(time);
    EXPECT_EQ(calls->load(), before);

    chain->SetReportSPL(true);
    // Buffers, lists and the chain are made before counting starts, and the loop holds no
    // expectations, so an allocation counted here comes from the chain's own calls.
    countingheap::Begin();
    for (int cycle = 0; cycle < 4; ++cycle) {
      chain->ProcessDSPChain(time, 512, 2, inputs, 1, outputs);
      chain->ProcessDosimetrySPL(time);
    }
    EXPECT_EQ(countingheap::End(), 0u);
    // Four cycles with one dosimetry call each give four library calls.
    EXPECT_EQ(calls->load(), before + 4);
    // 'sdba', 'sdbc', 'skfs', 'svol', 'sdur'.
    EXPECT_EQ(std::vector<float>(last, last + 5), (std::vector<float>{1, 2, 3, 5, 4}));
    // No volume was set on this chain, so the input level of 0.25 comes out unchanged.
    EXPECT_FLOAT_EQ(output.right[100], 0.25f);
  }
}

}  // namespace
