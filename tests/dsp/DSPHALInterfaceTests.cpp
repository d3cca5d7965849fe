// The speaker's host-side protection graph against the in-process host: its description, load,
// sharing and unload, and the hosted closed-loop chain's requests. One test case per process.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DSPTestSupport.h"
#include "PhysicalTestSupport.h"
#include "TempDir.h"
#include "dsp/DSPChain_SpeakerProtection.h"
#include "dsp/DSPGraphChain.h"
#include "dsp/DSPProcessorManager.h"
#include "mirelon/Unit.h"
#include "dsp/DSPHALInterface.h"
#include "fennick/QBDictionary.h"
#include "physical/DeviceManager.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "tellix/Tellix.h"

namespace physicaltest {
namespace {

using oxtest::MessageOf;

// The platform's graph unit is the local graph of the hosted graph kind.
class GraphUnit : public ::testing::Environment {
  // The graph unit must be registered before a chain creates a 'dspg' processor.
  void SetUp() override { mirelon::RegisterDSPGraphUnit(); }
};
auto* const gGraphUnit = ::testing::AddGlobalTestEnvironment(new GraphUnit);

// The speaker has two output channels and four input channels, which later appear as the graph's
// channel counts and telemetry channels. The load argument sets how the host treats a graph sent
// to it: "store" keeps and announces it, "ignore" does not confirm it. The parameter and property
// values are what the hosted graph answers with.
std::string SpeakerJson(const std::string& load) {
  return R"({"uid": "Speaker", "name": "Speaker", "nominalSampleRate": 48000, "availableSampleRates": [48000],
             "streams": [{"direction": "output", "channels": 2, "format": "f32"},
                         {"direction": "input", "channels": 4, "format": "f32"}],
             "hostGraph": {"load": ")" + load + R"(", "parameters": {"mspw": 0.25, "mdpw": 0.5},
                           "properties": {"sppe": {"u32": 7}}}})";
}

// A file that cannot be opened yields an empty string, so a comparison against a missing file
// fails instead of throwing.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The listener is a plain function, so the counter reaches it through the data pointer. The count
// is atomic because a notification may arrive on another thread than the one reading it.
struct Announcements {
  std::atomic<int> count{0};
  static CorvailStatus Proc(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* data) {
    ++static_cast<Announcements*>(data)->count;
    return 0;
  }
};

class SpeakerHostGraphTest : public PhysicalTest {
 protected:
  // Tests call this themselves, after setting the feature switch, because the load behaviour
  // differs between them. The listener is added before the start-up so that no announcement is
  // missed. A fatal assertion in here returns from this function but does not end the calling
  // test.
  void Start(const std::string& load) {
    mSpeaker = AddDevice(SpeakerJson(load));
    const CorvailPropertyAddress hdsp = Addr("hdsp", "outp");
    ASSERT_EQ(CorvailObjectAddPropertyListener(mSpeaker, &hdsp, &Announcements::Proc, &mLoads), 0);
    StartWithTestDevices();
    // The start-up admits only the null device and the actuator.
    ox::DeviceManager::GetInstance().AllowAllDevices();
    const TL::QB::StringRef uid = TL::QB::MakeString("Speaker");
    // Admission happens asynchronously, so the device is polled for; the deadline turns a speaker
    // that never appears into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ox::DeviceManager::GetInstance().FindDeviceByUID(uid.get()) == nullptr) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the speaker was never admitted";
      std::this_thread::yield();
    }
    // Work still queued from the admission is finished first, so that later announcement counts
    // belong to the test.
    mHost->WaitForIdle();
    mGraphPath = TempPath() + "/speaker_hal.dspg";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // anything reads it. It need not be a valid graph, since the tests compare the text the device
    // holds.
    std::ofstream(mGraphPath) << "graph text from the file";
  }
  void TearDown() override {
    // The listener points at a member of this fixture, so it is removed before the host is taken
    // down and before the member is destroyed.
    const CorvailPropertyAddress hdsp = Addr("hdsp", "outp");
    CorvailObjectRemovePropertyListener(mSpeaker, &hdsp, &Announcements::Proc, &mLoads);
    PhysicalTest::TearDown();
  }
  // A graph configuration of the graph file, with a tuning strip and a calibration dictionary.
  ox::DSPChainConfig Config(const std::string& path) const {
    const TL::QB::DictionaryRef strip = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        TL::QB::make_KeyStringPair("strip", "tuning")});
    const TL::QB::DictionaryRef calibration = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
        TL::QB::make_KeyNumberPair("ID", FourCC("spts"))});
    ox::VariTypeMap properties{{FourCC("dspg"), ox::VariType(path)},
                               {FourCC("mrsp"), ox::VariType(strip.get())},
                               {FourCC("grpr"), ox::VariType(calibration.get())}};
    ox::DSPChainConfig config;
    // One block list with one block: the processor type is 'dspg', and its properties carry the
    // graph path, the strip and the calibration.
    config.mBlocks.push_back({std::make_shared<const ox::DSPBlockConfig>(ox::DSPBlockConfig{
        {FourCC("dprt"), ox::VariType(FourCC("dspg"))}, {FourCC("dprp"), ox::VariType(properties)}})});
    return config;
  }
  // What the device holds under the key of its 'hdsp' dictionary, as text (or a sub-dictionary's
  // entry when `inner` is given).
  std::string Held(const char* key, const char* inner = nullptr) const {
    QBTypeRef held = nullptr;
    uint32_t size = sizeof(held);
    const CorvailPropertyAddress hdsp = Addr("hdsp", "outp");
    if (CorvailObjectGetPropertyData(mSpeaker, &hdsp, 0, nullptr, &size, &held) != 0) return "<error>";
    const TL::QB::DictionaryRef dictionary(held);
    QBTypeRef value = TL::QB::FindValue(dictionary.get(), key);
    if (inner != nullptr) value = TL::QB::FindValue(static_cast<QBDictionaryRef>(value), inner);
    if (value == nullptr) return "<none>";
    const boost::optional<std::string> text = TL::QB::convert_as_string(value);
    return text ? *text : "<object>";
  }

  oxtest::TempDir mTemp{"orvex-hal"};
  std::string TempPath() const { return mTemp.Path().string(); }
  CorvailObjectID mSpeaker = 0;
  Announcements mLoads;
  std::string mGraphPath;
};

TEST_F(SpeakerHostGraphTest, TheGraphFileIsDescribedLoadedSharedAndUnloadedWithTheLastHolder) {
  // The switch is set before the start-up, and with it on, the graph comes from the configured
  // file.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  Start("store");
  const ox::DSPChainConfig config = Config(mGraphPath);
  std::shared_ptr<ox::DSPHALInterface> first = ox::DSPHALInterfaceFactory::GetDSPHALInterface(config);
  ASSERT_TRUE(first->IsLoaded());
  mHost->WaitForIdle();
  // One load makes one announcement; waiting for the host first makes sure it has been delivered.
  EXPECT_EQ(mLoads.count.load(), 1);
  EXPECT_EQ(Held("dsp graph"), "graph text from the file");
  EXPECT_EQ(Held("mr tuning strip"), "<object>");
  EXPECT_EQ(Held("initialization properties"), "<object>");
  // The values come from the device: its nominal rate, the two channels of the output stream for
  // both input and output, and the four channels of the input stream as telemetry.
  const std::vector<std::pair<const char*, const char*>> substitutions{
      {"sampleRate", "48000"}, {"numChannelsIn", "2"}, {"numChannelsOut", "2"}, {"numChannelsTelemetry", "4"}};
  for (const auto& [name, value] : substitutions) EXPECT_EQ(Held("dsp graph string substitutions", name), value);
  // The speaker signal runs through bus 0 in both directions, while bus 1 takes the four telemetry
  // channels in and gives nothing out.
  EXPECT_EQ(CountStartingWith(mSink, "Bus 0 - inputChannelCount=2 outputChannelCount=2"), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "Bus 1 - inputChannelCount=4 outputChannelCount=0"), 1u);

  // Another configuration finds the live interface and loads nothing.
  const ox::DSPChainConfig missing = Config(TempPath() + "/none.dspg");
  EXPECT_EQ(ox::DSPHALInterfaceFactory::GetDSPHALInterface(missing).get(), first.get());
  // The pointer returned in the check above is already gone, so this drops the last holder and
  // triggers the unload.
  first.reset();
  mHost->WaitForIdle();
  // The unload is announced too, which brings the count from one to two and leaves the graph text
  // empty.
  EXPECT_EQ(mLoads.count.load(), 2);
  EXPECT_EQ(Held("dsp graph"), "");
  EXPECT_EQ(CountText(mSink, "Unloading HAL DSP"), 1u);
  // With no live interface left, the same configuration is now read and fails on its missing file.
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { ox::DSPHALInterfaceFactory::GetDSPHALInterface(missing); }),
            "Cannot read file " + TempPath() + "/none.dspg");
  // A graph path linked to a device is refused, not read to no end.
  const std::string zero = TempPath() + "/zero.dspg";
  std::filesystem::create_symlink("/dev/zero", zero);
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { ox::DSPHALInterfaceFactory::GetDSPHALInterface(Config(zero)); }),
            "Cannot read file " + zero);
  EXPECT_TRUE(mSink.FindContaining("Exception reading DSP graph from path " + zero + " : not a regular file"));
}

TEST_F(SpeakerHostGraphTest, WithTheSwitchOffTheBuiltInGraphIsLoadedWithoutStrips) {
  // The configuration still names a graph file and carries strips, yet with the switch off none of
  // that may reach the device.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  Start("store");
  const std::shared_ptr<ox::DSPHALInterface> made = ox::DSPHALInterfaceFactory::GetDSPHALInterface(Config(mGraphPath));
  ASSERT_TRUE(made->IsLoaded());
  // The device must hold the built-in graph text exactly, so the expected text is read byte for
  // byte from a reference file.
  EXPECT_EQ(Held("dsp graph"), FileText(ORVEX_GOLDEN_DIR "/hal-speaker-protection-graph.txt"));
  EXPECT_EQ(Held("mr tuning strip"), "<none>");
  EXPECT_EQ(Held("property strip"), "<none>");
}

TEST_F(SpeakerHostGraphTest, AnUnconfirmedLoadFailsAndSendsNoUnload) {
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  Start("ignore");
  // Without the host's announcement the load counts as failed and the factory throws, so no caller
  // receives a half-loaded interface.
  EXPECT_EQ(MessageOf<std::logic_error>([&] { ox::DSPHALInterfaceFactory::GetDSPHALInterface(Config(mGraphPath)); }),
            "Postcondition failure.");
  mHost->WaitForIdle();
  EXPECT_EQ(mLoads.count.load(), 0);
  // Nothing was loaded, so the failed interface must not send an unload when it is destroyed.
  EXPECT_EQ(CountText(mSink, "Unloading HAL DSP"), 0u);
}

TEST_F(SpeakerHostGraphTest, ALoadWithoutExtrasDescribesOnlyTheGraphAndTheTargetStream) {
  Start("store");
  const TL::QB::StringRef uid = TL::QB::MakeString("Speaker");
  ox::PhysicalDevice* speaker = ox::DeviceManager::GetInstance().FindDeviceByUID(uid.get());
  ASSERT_NE(speaker, nullptr);
  const TL::QB::StringRef text = TL::QB::MakeString("graph");
  ox::DSPHALInterface hal(*speaker, {}, text.get(), nullptr, nullptr);
  // The two entries are the graph text and the target stream. The strips are passed as null and
  // the substitutions are empty, and those leave no empty entries behind.
  EXPECT_EQ(QBDictionaryGetCount(hal.MakeLoadDictionary().get()), 2);
  // The graph text is the one part that cannot be left out.
  EXPECT_EQ(MessageOf<std::logic_error>([&] { ox::DSPHALInterface(*speaker, {}, nullptr, nullptr, nullptr); }),
            "Precondition failure.");
}

TEST_F(SpeakerHostGraphTest, TheHostedChainSendsTheProtectionsRequestsToTheHostWhileTheSwitchIsOn) {
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  Start("store");
  ox::DSPChainConfig local;
  const ox::DSPChainConfig hosted = Config(mGraphPath);
  // The local configuration is empty, so this chain has no processor of its own to answer requests
  // that do not go to the host.
  std::shared_ptr<ox::DSPChain> chain =
      ox::DSPChain::CreateDSPChain("speaker", FourCC("clhs"), {&local, &hosted});
  ASSERT_NE(dynamic_cast<ox::DSPChain_HAL_ClosedLoopSpeakerProtection*>(chain.get()), nullptr);
  const uint32_t kProtection = FourCC("spp3");
  float value = 0.0f;
  // The value 0.25 is what the device description lists for 'mspw', so the answer came from the
  // host.
  EXPECT_EQ(chain->GetDSPParameter(kProtection, 16, value, 0), 0);
  EXPECT_EQ(value, 0.25f);
  // A parameter without a translation throws in this chain kind. The graph kind tested below
  // returns an error code for the same number.
  EXPECT_EQ(MessageOf<std::logic_error>([&] { chain->GetDSPParameter(kProtection, 17, value, 0); }),
            "Postcondition failure.");
  uint32_t word = 0;
  uint32_t size = sizeof(word);
  // The word 7 is the value of 'sppe' in the device description, which property 64004 reaches.
  EXPECT_EQ(chain->GetDSPProperty(kProtection, 64004, &word, size, 0, 0), 0);
  EXPECT_EQ(word, 7u);
  EXPECT_TRUE(chain->HasDSPProperty(kProtection, 64004, 0));

  // The switch is consulted for each request, not just at creation. While it is off the request
  // stays local, where no processor can take it, though the chain still reports the protection as
  // one of its types.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  EXPECT_NE(chain->SetDSPParameter(kProtection, 16, 0, 0.9f), 0);
  EXPECT_FALSE(chain->HasDSPParameter(kProtection, 16, 0));
  EXPECT_TRUE(chain->ContainsDSPProcessorType(kProtection));
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  // The value is still 0.25, so the 0.9 set while the switch was off did not reach the host.
  EXPECT_EQ(chain->GetDSPParameter(kProtection, 16, value, 0), 0);
  EXPECT_EQ(value, 0.25f);

  // The chain was the last holder of the host interface, so destroying it unloads the graph.
  chain.reset();
  EXPECT_EQ(CountText(mSink, "Unloading HAL DSP"), 1u);
}

// The parameter code travels as the qualifier of the property address. A failed read leaves -1,
// which none of the tests sets or expects.
float HostParameter(CorvailObjectID device, uint32_t code) {
  float value = -1.0f;
  uint32_t size = sizeof(value);
  const CorvailPropertyAddress dgpm = Addr("dgpm", "outp");
  CorvailObjectGetPropertyData(device, &dgpm, sizeof(code), &code, &size, &value);
  return value;
}

TEST_F(SpeakerHostGraphTest, TheHostedGraphKindRoutesTheProtectionToTheSpeakerUntilReleased) {
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  Start("store");
  // The local graph also has 'mspw', starting at 0, so it can take over the protection's requests
  // when the switch is off.
  const std::string localPath = TempPath() + "/speaker_local.dspg";
  std::ofstream(localPath) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>parameters</key><dict><key>mspw</key><real>0</real></dict></dict></plist>)";
  ox::DSPChainConfig local;
  const ox::DSPChainConfig hosted = Config(mGraphPath);
  std::shared_ptr<ox::DSPChain> chain = ox::CreateDSPGraphChain("speaker", FourCC("clhs"), {&local, &hosted});
  ASSERT_NE(chain, nullptr);
  auto graph = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(FourCC("dspg"), 0);
  const TL::QB::StringRef path = TL::QB::MakeString(localPath.c_str());
  const QBStringRef reference = path.get();
  // The local graph needs its file before it joins the chain, so the path is set first.
  ASSERT_EQ(graph->SetProperty(FourCC("dspg"), &reference, sizeof(reference), 0, 0), 0);
  ASSERT_EQ(chain->AddDSPProcessor(graph), 0);
  const uint32_t kProtection = FourCC("spp3");

  EXPECT_EQ(chain->SetDSPParameter(kProtection, 16, 0, 0.75f), 0);
  // Reading straight from the device bypasses the chain, which proves that the request went to the
  // host and not to the local graph.
  EXPECT_EQ(HostParameter(mSpeaker, FourCC("mspw")), 0.75f);
  // An unknown number is reported by status -50 and a log line, not by an exception.
  EXPECT_EQ(chain->SetDSPParameter(kProtection, 17, 0, 0.1f), -50);
  EXPECT_EQ(CountText(mSink, "TranslateToDSPGraphParameter failure for MR subtype spp3 as graph parameter 17"), 1u);
  EXPECT_FALSE(chain->HasDSPProperty(kProtection, 21, 0));  // the speaker's graph has no 'spby'
  EXPECT_TRUE(chain->HasDSPProperty(kProtection, 64004, 0));
  EXPECT_TRUE(chain->ContainsDSPProcessorType(kProtection));

  // With the switch off the same request goes to the local graph: 'mspw' there becomes 0.9 while
  // the host keeps its earlier 0.75.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  EXPECT_EQ(chain->SetDSPParameter(kProtection, 16, 0, 0.9f), 0);
  float value = 0.0f;
  EXPECT_EQ(chain->GetDSPParameter(FourCC("dspg"), FourCC("mspw"), value, 0), 0);
  EXPECT_EQ(value, 0.9f);
  EXPECT_EQ(HostParameter(mSpeaker, FourCC("mspw")), 0.75f);

  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  // Clearing the stream usage releases the host interface while the chain itself lives on, so the
  // unload happens here and not in the destructor.
  chain->HandleStreamUsageCleared();
  EXPECT_EQ(CountText(mSink, "Unloading HAL DSP"), 1u);
  // The output buffers start at 0.5, so the zeros checked below must have been written by the
  // chain.
  std::vector<float> left(16, 0.5f), right(16, 0.5f), in(16, 0.5f);
  // One channel of 16 float samples takes 16 times 4 bytes, hence the size of 64.
  CorvailBufferList inList{1, {{1, 64, in.data()}}};
  // A list of two buffers needs a size worked out at run time. Storage in 64-bit words gives it
  // suitable alignment, and dividing by 8 and adding one word keeps it from coming out too short.
  std::vector<uint64_t> storage(CorvailBufferListSize(2) / 8 + 1);
  auto* out = reinterpret_cast<CorvailBufferList*>(storage.data());
  out->mNumberBuffers = 2;
  out->mBuffers[0] = {1, 64, left.data()};
  out->mBuffers[1] = {1, 64, right.data()};
  const CorvailBufferList* inputs[] = {&inList};
  CorvailBufferList* outputs[] = {out};
  // With the protection released, the chain must play silence rather than pass the input of 0.5 on
  // to the speaker.
  chain->ProcessDSPChain(CorvailTimeStamp{}, 16, 1, inputs, 1, outputs);
  EXPECT_EQ(left[3], 0.0f);
  EXPECT_EQ(right[15], 0.0f);
  // Requests for the protection do not fall back to the local graph after the release, since the
  // switch is on again; they throw with the chain's name in the message.
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { chain->GetDSPParameter(kProtection, 16, value, 0); }),
            "HAL Speaker Protection is not available for DSP chain speaker");
}

}  // namespace
}  // namespace physicaltest
