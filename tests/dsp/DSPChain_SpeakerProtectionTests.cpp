// The chain factory's speaker-protection kinds without a host: open-loop attenuation, the
// closed-loop downmix, telemetry inputs, telemetry mask and input bus formats; the configuration
// readers and the graph code tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <typeinfo>

#include <boost/optional/optional_io.hpp>

#include "FreshProcess.h"
#include "CountingHeap.h"
#include "DSPChainTestSupport.h"
#include "LogTexts.h"
#include "dsp/DSPChainUtilities.h"
#include "dsp/DSPChain_SpeakerProtection.h"
#include "dsp/GraphTranslationTables.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "tellix/Tellix.h"
#include "TestDeviceKind.h"
#include "utilities/StandardUtilities.h"

namespace {

using corvail::FourCC;
using oxtest::MessageOf;
using oxtest::StereoList;

constexpr uint32_t kProtection = FourCC("spp3");

// A protection unit: answers the two speaker properties and records what it is given.
class ProtectionUnit final : public mirelon::PassThroughUnit {
 public:
  ProtectionUnit(uint32_t inputBuses, const CorvailStreamBasicDescription& format, bool multiple)
      : PassThroughUnit(inputBuses, 1, format, {}), mMultiple(multiple) {}
  // Fixed at construction. Tests that expect telemetry as a second input pass true.
  bool CanProcessMultiple() const override { return mMultiple; }
  // Written while rendering and read by the test afterwards. It starts at 0, so a 0 after
  // processing means RenderMultiple did not run.
  std::atomic<uint32_t> mLastInputCount{0};

 protected:
  // Both properties report 8 bytes, which is two 32-bit words, the form in which LastWrite hands
  // them back. Either out pointer may be null.
  int32_t UnitPropertyInfo(uint32_t id, MirelonScope, uint32_t, uint32_t* outSize, bool* outWritable) const override {
    if (id != 64005 && id != 64006) return kMirelonErr_InvalidProperty;
    if (outSize != nullptr) *outSize = 8;
    if (outWritable != nullptr) *outWritable = true;
    return 0;
  }
  // Accepts the two ids without looking at the data. The tests get the written bytes from the base
  // class's PropertyWrites(), through LastWrite.
  int32_t SetUnitProperty(uint32_t id, MirelonScope, uint32_t, const void*, uint32_t) override {
    return id == 64005 || id == 64006 ? 0 : kMirelonErr_InvalidProperty;
  }
  int32_t RenderMultiple(const CorvailTimeStamp&, uint32_t, uint32_t inputCount, const CorvailBufferList** inputs,
                         uint32_t, CorvailBufferList** outputs) noexcept override {
    mLastInputCount.store(inputCount);
    // Audio comes from the first input alone. Telemetry in inputs[1] is counted but cannot change
    // the output, so the tests can check the count and the samples independently.
    const CorvailBufferList& in = *inputs[0];
    CorvailBufferList& out = *outputs[0];
    for (uint32_t b = 0; b < std::min(in.mNumberBuffers, out.mNumberBuffers); ++b) {
      // When a buffer is processed in place, source and destination are the same memory. The copy
      // is skipped then, because memcpy must not be given overlapping ranges. The smaller of the
      // two byte sizes bounds the copy otherwise.
      if (in.mBuffers[b].mData != out.mBuffers[b].mData) {
        std::memcpy(out.mBuffers[b].mData, in.mBuffers[b].mData,
                    std::min(in.mBuffers[b].mDataByteSize, out.mBuffers[b].mDataByteSize));
      }
    }
    return 0;
  }

 private:
  bool mMultiple;
};

// A single slot shared by the registered component and MakeProtection. Being a function-local
// static, it is constructed on first use, whatever the order of static initialisation.
oxtest::UnitMaker& ProtectionMaker() {
  static oxtest::UnitMaker maker;
  return maker;
}

// Registers the component once for the whole run. The registered factory looks up
// ProtectionMaker() at each creation, so a test can change the kind of unit made without
// registering again.
class ProtectionComponent : public ::testing::Environment {
  void SetUp() override {
    mirelon::RegisterComponent(mirelon::EffectDescription(kProtection), "Test: Speaker Protection",
                               [] { return ProtectionMaker()(); });
  }
};
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest takes ownership of the object and deletes it.
auto* const gProtectionComponent = ::testing::AddGlobalTestEnvironment(new ProtectionComponent);

struct MadeProtection {
  std::shared_ptr<ox::IDSPProcessorManagedInstance> instance;
  // Borrowed: ownership went with the unique_ptr the maker returned. Keep instance alive for as
  // long as this pointer is used.
  ProtectionUnit* unit = nullptr;
};

// Puts a maker into the shared slot, has the manager create an instance, which calls it through
// the component, and empties the slot again. Calls must not overlap, since there is one slot.
MadeProtection MakeProtection(uint32_t inputBuses, bool multiple,
                              const CorvailStreamBasicDescription& format = mirelon::FloatFormat(44100.0, 2)) {
  MadeProtection made;
  ProtectionMaker() = [&made, inputBuses, multiple, format] {
    auto unit = std::make_unique<ProtectionUnit>(inputBuses, format, multiple);
    // The raw pointer has to be taken before the move below, which leaves unit empty.
    made.unit = unit.get();
    return std::unique_ptr<mirelon::Unit>(std::move(unit));
  };
  made.instance = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(kProtection, 0);
  // The maker refers to the local made, so it must not stay in the slot after this function
  // returns.
  ProtectionMaker() = nullptr;
  return made;
}

// The built-in speaker as the closed-loop chain sees it: 'SChs' and a channel configuration.
class FakeSpeaker final : public oxtest::TestDeviceKind {
 public:
  explicit FakeSpeaker(int32_t configuration) : mConfiguration(configuration) {}
  // The one property this device claims to have. The size, get and set methods are inert, since
  // the tests need just this answer and the channel configuration.
  bool HasProperty(const CorvailPropertyAddress& address) const override { return address.mSelector == FourCC("SChs"); }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 0; }
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {}
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  CorvailObjectID GetObjectID() const override { return 77; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, "Speaker", kQBStringEncodingUTF8));
  }
  // In these tests 0 stands for the mono speaker, for which the chain mixes down, and 1 for one
  // that keeps both channels.
  ox::Option<int32_t> GetSpeakerChannelConfiguration() const override { return ox::Option<int32_t>(mConfiguration); }
  std::atomic<int32_t> mConfiguration;
};

// Goes through all recorded writes and overwrites the result at each match, so the latest write
// wins. An empty result means the property was not written. An 8-byte write gives two words; bytes
// beyond a multiple of four are dropped.
std::vector<uint32_t> LastWrite(const ProtectionUnit& unit, uint32_t id) {
  std::vector<uint32_t> words;
  for (const mirelon::Unit::PropertyWrite& write : unit.PropertyWrites()) {
    if (write.propertyID != id) continue;
    words.assign(write.data.size() / 4, 0);
    std::memcpy(words.data(), write.data.data(), words.size() * 4);
  }
  return words;
}

// The buffers of a stereo chain, without the closed-loop kind's speaker set-up (which asks the host).
int32_t LayOutStereo(ox::DSPChain& chain) {
  const ox::VLStreamBasicDescription stereo = mirelon::FloatFormat(44100.0, 2);
  // The qualified name switches off virtual dispatch, so the base version runs even on a derived
  // chain. The same stereo format is used throughout.
  return chain.DSPChain::SetChainFormat(stereo, {stereo}, stereo, 0.0);
}

// Compares the exact dynamic type. A dynamic_cast to DSPChain would also accept the
// speaker-protection kinds, which derive from it.
bool IsPlainChain(const ox::DSPChain& chain) { return typeid(chain) == typeid(ox::DSPChain); }

class SpeakerProtectionTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpDSPTests(); }
  // A new sink for each test, so the line counts below start from zero. Within one test it gathers
  // the lines of every loop pass.
  logging::CaptureSink mSink;
};

TEST_F(SpeakerProtectionTest, TheFactoryMakesEachKindByItsCode) {
  auto chain = ox::DSPChain::CreateDSPChain("speaker", FourCC("sprt"), {});
  EXPECT_NE(dynamic_cast<ox::DSPChain_SpeakerProtection*>(chain.get()), nullptr);
  EXPECT_EQ(oxtest::CountText(mSink, "Creating speaker protection DSP chain."), 1u);
  chain = ox::DSPChain::CreateDSPChain("other", FourCC("zzzz"), {});
  EXPECT_TRUE(IsPlainChain(*chain));
  // An unknown code is no error: the factory falls back to the default chain and names the code in
  // one log line.
  EXPECT_EQ(oxtest::CountText(mSink, "Unknown DSP chain type 'zzzz'. Creating default chain."), 1u);
  ox::DSPChainConfig first;
  // The hosted kind refuses a single configuration by throwing, where an unknown code merely falls
  // back.
  EXPECT_EQ(MessageOf<std::logic_error>([&] { ox::DSPChain::CreateDSPChain("hosted", FourCC("clhs"), {&first}); }),
            "Precondition failure.");
}

// The raw-mode default is read once per process: set and read in a fresh one.
TEST_F(SpeakerProtectionTest, RawModeMakesTheOpenLoopKindADefaultChainButNotTheHostedKind) {
  oxtest::ExpectInAFreshProcess([&] {
    // kRetain takes a separate reference on the boolean, a shared constant the test does not own,
    // so that releasing the dictionary stays balanced.
    const TL::QB::DictionaryRef keys = TL::QB::MakeDictionary(std::map<std::string, TL::QB::ObjectRef>{
        {"RawModeDisablesSpeakerProcessing", TL::QB::ObjectRef(kQBBooleanTrue, TL::QB::kRetain)}});
    const std::string& folder = oxtest::DSPTestPreferencesFolder();
    // The file must be written before the first chain is created, because that is when the default
    // may be read and then kept for the rest of the process.
    ASSERT_TRUE(QBPropertyListWriteToFile(keys.get(), (folder + "/quarnell.audio.orvex.plist").c_str(),
                                          kQBPropertyListXMLFormat_v1_0, nullptr));
    auto chain = ox::DSPChain::CreateDSPChain("speaker", FourCC("sprt"), {});
    EXPECT_TRUE(IsPlainChain(*chain));
    EXPECT_EQ(oxtest::CountText(mSink, "Creating default DSP chain."), 1u);
    // The exception shows that the hosted kind still checks its configurations in raw mode. A
    // default chain returned early would have hidden the empty list.
    EXPECT_EQ(MessageOf<std::logic_error>([] { ox::DSPChain::CreateDSPChain("hosted", FourCC("clhs"), {}); }),
              "Precondition failure.");
  });
}

TEST_F(SpeakerProtectionTest, AnOpenLoopChainWithoutProtectionAttenuatesByTwentyDecibels) {
  // The first pass has no protection unit and the second has one, so the same input of 1.0 shows
  // both outcomes.
  for (const bool withProtection : {false, true}) {
    SCOPED_TRACE(withProtection);
    auto chain = ox::DSPChain::CreateDSPChain("speaker", FourCC("sprt"), {});
    if (withProtection) {
      ASSERT_EQ(chain->AddDSPProcessor(MakeProtection(1, false).instance), 0);
    } else {
      // A volume of 1.0 leaves the signal unchanged, so any drop in level comes from the chain
      // itself. It also shows that having some processor is not enough; it has to be the
      // protection unit.
      ASSERT_EQ(chain->AddDSPProcessor(oxtest::MakeVolume(1.0f)), 0);
    }
    ASSERT_EQ(oxtest::SetStereoFormat(*chain), 0);
    EXPECT_TRUE(chain->InitializeDSPChain(nullptr));
    StereoList input(64, 1.0f), output(64);
    oxtest::Process(*chain, input, output, 64);
    // A change of -20 dB is a factor of 10^(-20/20) = 0.1, so 1.0 comes out as 0.1. Index 63 on
    // the right is the last frame of the 64, so the gain has to reach the end of the buffer.
    EXPECT_FLOAT_EQ(output.left[10], withProtection ? 1.0f : 0.1f);
    EXPECT_FLOAT_EQ(output.right[63], withProtection ? 1.0f : 0.1f);
  }
  // The sink covers both passes, so a count of one means the pass with protection logged nothing.
  EXPECT_EQ(oxtest::CountText(
                mSink, "Speaker Protection DSP missing for speaker route. Output will be manually attenuated by -20dB !!"),
            1u);
}

TEST_F(SpeakerProtectionTest, AMonoConfiguredSpeakerHearsBothChannelsMixedIntoTheFirst) {
  struct Case {
    int32_t configuration;
    float left;
    float right;
    std::vector<uint32_t> mask;
  };
  // For configuration 0 the left output is the mean, (0.2 + 0.6) / 2 = 0.4, and the right is
  // silent. For configuration 1 both channels pass unchanged at 0.2 and 0.6. The mask also
  // differs: its second word is 1 for the mono speaker and 0 otherwise.
  for (const Case& c : {Case{0, 0.4f, 0.0f, {0, 1}}, Case{1, 0.2f, 0.6f, {0, 0}}}) {
    SCOPED_TRACE(c.configuration);
    // The chain receives a plain pointer to this object. Declared first, the speaker is destroyed
    // after the chain.
    FakeSpeaker speaker(c.configuration);
    auto chain = ox::MakeSharedDSPChain(new ox::DSPChain_ClosedLoopSpeakerProtection("speaker", &speaker));
    const MadeProtection protection = MakeProtection(1, false);
    ASSERT_EQ(chain->AddDSPProcessor(protection.instance), 0);
    ASSERT_EQ(LayOutStereo(*chain), 0);
    chain->InitializeDSPChain(nullptr);
    StereoList input(32), output(32);
    std::fill(input.left.begin(), input.left.end(), 0.2f);
    std::fill(input.right.begin(), input.right.end(), 0.6f);
    oxtest::Process(*chain, input, output, 32);
    EXPECT_FLOAT_EQ(output.left[5], c.left);
    EXPECT_FLOAT_EQ(output.right[5], c.right);

    // Calls the notification handler directly, as no host is there to send it. The chain to act on
    // is passed as the last argument.
    ox::DSPChain_ClosedLoopSpeakerProtection::SpeakerStateChanged(
        ox::DeviceIdentity{}, {FourCC("pspk")}, ox::DeviceInfoNotificationType::ChannelConfigurationChanged,
        chain.get());
    // Compares both words of the latest write to 64006, after the notification has been handled.
    EXPECT_EQ(LastWrite(*protection.unit, 64006), c.mask);
  }
}

TEST_F(SpeakerProtectionTest, AOneBufferSpeakerListIsLeftAsItIsAfterTheAssertion) {
  // Configuration 0 asks for a downmix, which needs two buffers, while the chain below is laid out
  // with one.
  FakeSpeaker speaker(0);
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain_ClosedLoopSpeakerProtection("speaker", &speaker));
  ASSERT_EQ(chain->AddDSPProcessor(MakeProtection(1, false).instance), 0);
  const ox::VLStreamBasicDescription mono = mirelon::FloatFormat(44100.0, 1);
  ASSERT_EQ(chain->DSPChain::SetChainFormat(mono, {mono}, mono, 0.0), 0);
  std::vector<float> in(16, 0.3f), out(16, 0.0f);
  // One buffer of one channel: 16 frames of 4-byte floats make 64 bytes.
  CorvailBufferList inList{1, {{1, 64, in.data()}}};
  CorvailBufferList outList{1, {{1, 64, out.data()}}};
  const CorvailBufferList* inputs[] = {&inList};
  CorvailBufferList* outputs[] = {&outList};
  chain->ProcessDSPChain(CorvailTimeStamp{}, 16, 1, inputs, 1, outputs);
  // 0.3 arrives untouched, neither halved nor silenced, although the downmix was due.
  EXPECT_FLOAT_EQ(out[3], 0.3f);
  // Waits for the line instead of counting at once, as it may arrive after the processing call has
  // returned.
  EXPECT_TRUE(oxtest::WaitForLine(mSink, "stereo speaker buffer list does not have 2 buffers"));
}

TEST_F(SpeakerProtectionTest, TelemetryReachesTheProcessorsEachKindGivesIt) {
  // The flag affects how the hosted kind treats telemetry, so it is set before any chain is built.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  struct Case {
    bool hosted;
    uint32_t inputBuses;
    uint32_t lists;
    uint32_t expected;
  };
  // The plain closed loop gives a unit no more inputs than it has buses: two buses and two lists
  // give 2, but one bus or one list gives 1. The hosted kind follows the number of lists, so two
  // lists reach even a unit with one bus.
  const Case cases[] = {{false, 2, 2, 2}, {false, 2, 1, 1}, {false, 1, 2, 1}, {true, 1, 2, 2}, {true, 1, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hosted << " " << c.inputBuses << " " << c.lists);
    std::shared_ptr<ox::DSPChain> chain =
        c.hosted ? ox::MakeSharedDSPChain(new ox::DSPChain_HAL_ClosedLoopSpeakerProtection("speaker", nullptr))
                 : ox::MakeSharedDSPChain(new ox::DSPChain_ClosedLoopSpeakerProtection("speaker", nullptr));
    const MadeProtection first = MakeProtection(c.inputBuses, true);
    // A second unit of the same shape shows that telemetry is handed to later processors too, not
    // just to the head of the chain.
    const MadeProtection second = MakeProtection(c.inputBuses, true);
    ASSERT_EQ(chain->AddDSPProcessor(first.instance), 0);
    ASSERT_EQ(chain->AddDSPProcessor(second.instance), 0);
    ASSERT_EQ(LayOutStereo(*chain), 0);
    chain->InitializeDSPChain(nullptr);
    StereoList input(32, 0.5f), telemetry(32, 0.1f), output(32);
    const CorvailBufferList* inputs[] = {input.get(), telemetry.get()};
    CorvailBufferList* outputs[] = {output.get()};
    chain->ProcessDSPChain(CorvailTimeStamp{}, 32, c.lists, inputs, 1, outputs);
    EXPECT_EQ(first.unit->mLastInputCount.load(), c.expected);
    EXPECT_EQ(second.unit->mLastInputCount.load(), c.expected);
    // The main signal stays at 0.5 after two units, so the telemetry at 0.1 was not mixed into it.
    EXPECT_FLOAT_EQ(output.left[7], 0.5f);
  }
}

TEST_F(SpeakerProtectionTest, EveryKindsCycleAllocatesNothing) {
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  // Declared ahead of the cases so that it outlives the chain that points to it.
  FakeSpeaker monoSpeaker(0);
  struct Case {
    const char* name;
    std::shared_ptr<ox::DSPChain> chain;
    std::shared_ptr<ox::IDSPProcessorManagedInstance> processor;
  };
  // The open loop without protection attenuates; the mono speaker's closed loop mixes down; the
  // hosted kind takes the telemetry itself while the host graph is off.
  const Case cases[] = {
      {"attenuated", ox::DSPChain::CreateDSPChain("speaker", FourCC("sprt"), {}), oxtest::MakeVolume(1.0f)},
      {"mixed down", ox::MakeSharedDSPChain(new ox::DSPChain_ClosedLoopSpeakerProtection("speaker", &monoSpeaker)),
       MakeProtection(2, true).instance},
      {"hosted", ox::MakeSharedDSPChain(new ox::DSPChain_HAL_ClosedLoopSpeakerProtection("speaker", nullptr)),
       MakeProtection(2, true).instance},
  };
  StereoList input(512, 0.5f), telemetry(512, 0.1f), output(512);
  const CorvailBufferList* inputs[] = {input.get(), telemetry.get()};
  CorvailBufferList* outputs[] = {output.get()};
  for (const Case& c : cases) {
    ASSERT_EQ(c.chain->AddDSPProcessor(c.processor), 0) << c.name;
    ASSERT_EQ(LayOutStereo(*c.chain), 0) << c.name;
    c.chain->InitializeDSPChain(nullptr);
    // One cycle runs before counting starts, so that anything set up on first use is left out of
    // the count.
    c.chain->ProcessDSPChain(CorvailTimeStamp{}, 512, 2, inputs, 1, outputs);
    // From here to End() nothing but processing may run, as any other allocation would be counted
    // too. Eight cycles also catch one that does not happen every time.
    countingheap::Begin();
    for (int cycle = 0; cycle < 8; ++cycle) c.chain->ProcessDSPChain(CorvailTimeStamp{}, 512, 2, inputs, 1, outputs);
    EXPECT_EQ(countingheap::End(), 0u) << c.name;
  }
}

TEST_F(SpeakerProtectionTest, InputBusIIsTheFirstProcessorsThatHasOne) {
  auto chain = ox::MakeSharedDSPChain(new ox::DSPChain_ClosedLoopSpeakerProtection("speaker", nullptr));
  // With no processors there is no bus to describe, and the call throws instead of returning an
  // empty list.
  EXPECT_EQ(MessageOf<std::logic_error>([&] { chain->GetInputBusFormats(); }), "Precondition failure.");
  // The units differ in bus count, rate and channels, so the formats reveal their source. Bus 0
  // exists on both and is taken from the first, at 44100 Hz stereo. Bus 1 exists just on the
  // second, giving 48000 Hz mono.
  ASSERT_EQ(chain->AddDSPProcessor(MakeProtection(1, true, mirelon::FloatFormat(44100.0, 2)).instance), 0);
  ASSERT_EQ(chain->AddDSPProcessor(MakeProtection(2, true, mirelon::FloatFormat(48000.0, 1)).instance), 0);
  const std::deque<ox::VLStreamBasicDescription> formats = chain->GetInputBusFormats();
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0].mSampleRate, 44100.0);
  EXPECT_EQ(formats[0].mChannelsPerFrame, 2u);
  EXPECT_EQ(formats[1].mSampleRate, 48000.0);
  EXPECT_EQ(formats[1].mChannelsPerFrame, 1u);

  // Without a speaker the input sources cannot be told.
  EXPECT_EQ(oxtest::SetStereoFormat(*chain), static_cast<int32_t>(FourCC("what")));
}

// --- the configuration readers and the code tables ----------------------------------------------

std::shared_ptr<const ox::DSPBlockConfig> Config(ox::VariTypeMap map) {
  return std::make_shared<const ox::DSPBlockConfig>(std::move(map));
}

// Builds a dictionary with a single "ID" entry. The code goes in as a signed 32-bit number with
// its bits unchanged. The number was just created, so ObjectRef takes over that reference, without
// kRetain.
TL::QB::DictionaryRef Tagged(uint32_t id) {
  const int32_t value = static_cast<int32_t>(id);
  return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("ID"),
                           TL::QB::ObjectRef(QBNumberCreate(nullptr, kQBNumberSInt32Type, &value)))});
}

TEST_F(SpeakerProtectionTest, TheConfigurationReadersFindWhatTheChainWasGiven) {
  // The list has one block, but the block holds no configuration, so there is no first one to
  // return.
  EXPECT_EQ(MessageOf<std::logic_error>([] { DSPChainUtilities::GetFirstChainConfiguration({ox::DSPBlock{}}); }),
            "Precondition failure.");
  const ox::DSPBlockList plain{{Config({{FourCC("dprt"), ox::VariType(FourCC("dspg"))}})}};
  // Equal addresses show that the map is returned by reference to a lasting object, even for a
  // configuration without properties, where the result is empty.
  EXPECT_EQ(&DSPChainUtilities::GetDSPPropertyMap(plain), &DSPChainUtilities::GetDSPPropertyMap(plain));
  EXPECT_TRUE(DSPChainUtilities::GetDSPPropertyMap(plain).empty());

  const TL::QB::DictionaryRef strip = Tagged(1);
  // This inner map is what the generator returns. To find the strip, the reader has to run the
  // generator and look up 'mrsp' again in its result.
  const ox::VariTypeMap generated{{FourCC("mrsp"), ox::VariType(strip.get())}};
  const ox::VariTypeMap properties{
      {FourCC("mrsp"), ox::VariType(ox::VariTypeMapGenerator([generated] { return generated; }))},
      {FourCC("dspg"), ox::VariType(strip.get())}};
  EXPECT_EQ(DSPChainUtilities::CopyObjectForKey(properties, FourCC("mrsp")).get(), strip.get());
  // An absent key gives an empty reference, not an exception.
  EXPECT_FALSE(DSPChainUtilities::CopyObjectForKey(properties, FourCC("prsp")));
  // The 'dspg' entry exists but holds a dictionary, which is not the type wanted here. A wrong
  // type is reported, unlike an absent key.
  EXPECT_THROW(DSPChainUtilities::CopyDSPGraph(properties), std::bad_cast);

  const TL::QB::DictionaryRef calibration = Tagged(FourCC("spts"));
  const TL::QB::DictionaryRef other = Tagged(FourCC("othr"));
  // Both dictionaries sit under the same key and differ in their "ID" value. The wanted one is
  // second, so a search that stopped at the first 'grpr' would return the wrong dictionary.
  const ox::VariTypeList list{ox::VariType(ox::VariTypeMap{{FourCC("grpr"), ox::VariType(other.get())}}),
                              ox::VariType(ox::VariTypeMap{{FourCC("grpr"), ox::VariType(calibration.get())}})};
  // The search has to go down from the outer map through the list into each inner map.
  const ox::VariType tree(ox::VariTypeMap{{FourCC("grpr"), ox::VariType(list)}});
  EXPECT_EQ(DSPChainUtilities::FindTaggedDictionary(tree, FourCC("grpr")).get(), calibration.get());
  // The list element is a plain number where a map is expected, and the search throws instead of
  // skipping it.
  const ox::VariType badList(ox::VariTypeMap{{FourCC("grpr"), ox::VariType(ox::VariTypeList{ox::VariType(7u)})}});
  EXPECT_EQ(MessageOf<std::logic_error>([&] { DSPChainUtilities::FindTaggedDictionary(badList, FourCC("grpr")); }),
            "Precondition failure.");
}

TEST_F(SpeakerProtectionTest, UnitAddressesTranslateToTheGraphsCodes) {
  struct Case {
    // Selects the table: true looks the id up as a parameter, false as a property.
    bool parameter;
    uint32_t type;
    uint32_t id;
    boost::optional<uint32_t> code;
  };
  // A translation depends on unit type and id together. For the protection unit, parameter 16 has
  // a code and 17 has none. A parameter of type 'dspg' keeps its own id, so 99 stays 99.
  const Case cases[] = {{true, kProtection, 16, FourCC("mspw")},
                        {true, kProtection, 17, boost::none},
                        {true, FourCC("dspg"), 99, 99u},
                        {true, FourCC("voli"), FourCC("_swv"), FourCC("vugd")},
                        {false, FourCC("ylv1"), 64100, FourCC("pbud")},
                        {false, kProtection, 64008, FourCC("ylvk")},
                        {false, kProtection, 2, boost::none}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ox::FourCCToString(c.type) + " " + std::to_string(c.id));
    EXPECT_EQ(c.parameter ? ox::TranslateToDSPGraphParameter(c.type, c.id) : ox::TranslateToDSPGraphProperty(c.type, c.id),
              c.code);
  }
  // The same code 'spts' is asked about with the flag on and then off, so the answer must follow
  // the flag at the time of the call and not a value kept from earlier. 'pbud' is refused even
  // with the flag on.
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", true);
  EXPECT_TRUE(ox::IsHALGraphProperty(FourCC("spts")));
  EXPECT_FALSE(ox::IsHALGraphProperty(FourCC("pbud")));
  tellix::SetFeatureFlag("Orvex", "spp_hal_graph", false);
  EXPECT_FALSE(ox::IsHALGraphProperty(FourCC("spts")));
}

}  // namespace
