// Chain initialisation and description; the analysis library is absent in this program.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "TestPorts.h"
#include "VolumeTestSupport.h"
#include "log/CaptureSink.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"

namespace {

using corvail::FourCC;
using ox::DSPChainConfig;

// Covers what InitializeDSPChain builds from a configuration, and how a chain describes itself.
// Tests put processors into the chain first, because each volume property is matched against the
// processors already there, then fill the configuration and initialise. Results are read from the
// children of the software volume command, from the values that reached the test units, or from
// the log. A capture sink has to exist before the call whose messages it should hold; CountLines
// then tells how many of them contain a text, so a test can demand exactly one.
size_t CountLines(const logging::CaptureSink& sink, const std::string& text) {
  size_t count = 0;
  for (const std::string& line : sink.Messages()) count += line.find(text) != std::string::npos ? 1 : 0;
  return count;
}

class DSPChainInitializationTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpVolumeTests(); }

  // The chain takes the managed instance, while the returned value keeps the unit within reach, so
  // a test can read what the volume commands wrote to it.
  oxtest::TestProcessor Add(uint32_t type) {
    oxtest::TestProcessor processor = oxtest::MakeTestProcessor(type);
    mChain->AddDSPProcessor(processor.instance);
    return processor;
  }

  std::shared_ptr<ox::DSPChain> mChain = oxtest::MakeChain("initialised");
  DSPChainConfig mConfig;
};

TEST_F(DSPChainInitializationTest, OccurrencesPickTheNthProcessorOfTheirType) {
  const oxtest::TestProcessor first = Add(FourCC("vrq2"));
  Add(FourCC("dspg"));
  const oxtest::TestProcessor second = Add(FourCC("vrq2"));
  const auto eq = std::make_shared<ox::VariableEQVolumeProperty>(FourCC("vrq2"), -60.0, 0.0);
  // Occurrences count from zero and only among processors of the same type, so 1 means the second
  // 'vrq2' even though a 'dspg' stands between the two.
  mConfig.AppendSoftwareVolumeProperty(eq, 1);
  mConfig.AppendSoftwareVolumeProperty(eq, 0);
  mConfig.AppendSoftwareVolumeProperty(eq, 2);  // there is no third
  // This property looks for a 'ylv1' processor, which the chain does not have; it accounts for the
  // second "not found" line below.
  mConfig.AppendSoftwareVolumeProperty(std::make_shared<ox::FlagMuteVolumeProperty>(2, 0), 0);
  const logging::CaptureSink sink;
  // Properties without a matching processor are logged and skipped; they do not make
  // initialisation fail.
  EXPECT_TRUE(mChain->InitializeDSPChain(&mConfig));
  EXPECT_TRUE(mChain->IsInitialized());
  ASSERT_NE(mChain->GetSoftwareVolumeCommand(), nullptr);
  ox::AggregateVolumeCommand& aggregate = *mChain->GetSoftwareVolumeCommand();
  // Four properties were appended and two found their processor. The children keep the order of
  // appending, not of the chain, so child 0 drives the second processor and child 1 the first.
  ASSERT_EQ(aggregate.GetChildCount(), 2u);
  aggregate.GetChild(0)->SetVolume(-30.0f);
  aggregate.GetChild(1)->SetVolume(-15.0f);
  EXPECT_EQ(second.unit->Parameter(7), -30.0f);
  EXPECT_EQ(first.unit->Parameter(7), -15.0f);
  std::ostringstream chain;
  // The log names the chain by its address, so the expected text is built by streaming the same
  // pointer.
  chain << static_cast<const void*>(mChain.get());
  EXPECT_EQ(CountLines(sink, "***** VolumeCommand: volume processor type not found 'vrq2' in dspchain: " +
                                         chain.str()),
            1u);
  EXPECT_EQ(CountLines(sink, "***** VolumeCommand: volume processor type not found 'ylv1' in dspchain: " +
                                         chain.str()),
            1u);
}

TEST_F(DSPChainInitializationTest, GraphCommandsGetTheBoxOfTheirGraphProperty) {
  const oxtest::TestProcessor graph = Add(FourCC("dspg"));
  mConfig.AppendSoftwareVolumeProperty(std::make_shared<ox::ParameterVolumeProperty>(FourCC("tvol"), 0), 0);
  // No box is known for 'zzzz', so its command logs 'Not found' and has to switch the whole graph
  // off when it is disabled.
  mConfig.AppendSoftwareVolumeProperty(std::make_shared<ox::ParameterVolumeProperty>(FourCC("zzzz"), 0), 0);
  const logging::CaptureSink sink;
  mChain->InitializeDSPChain(&mConfig);
  EXPECT_TRUE(sink.FindContaining("corresponding graph property is 'tvol' with box name 'MRThermalVolume'"));
  EXPECT_TRUE(sink.FindContaining("corresponding graph property is 'zzzz' with box name 'Not found'"));
  mChain->GetSoftwareVolumeCommand()->EnableSoftwareVolumeProcessor(false);
  ASSERT_EQ(graph.unit->mObjectWrites.size(), 1u);  // the boxless one bypasses the graph instead
  const auto dictionary = static_cast<QBDictionaryRef>(graph.unit->mObjectWrites[0].second.get());
  // The one object written is a dictionary that names the box to act on under "MRName".
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(dictionary, "MRName")), "MRThermalVolume");
  EXPECT_TRUE(graph.unit->IsBypassed());
}

TEST_F(DSPChainInitializationTest, BadConfigurationsThrowAndKeepWhatWasMade) {
  Add(FourCC("vrq2"));
  Add(FourCC("dspg"));
  const auto eq = std::make_shared<ox::VariableEQVolumeProperty>(FourCC("vrq2"), -60.0, 0.0);
  struct Case {
    const char* name;
    int softwareBefore;
    bool emptySoftware;
    int thermal;
    const char* message;
    size_t children;
  };
  // Commands are made one by one, and an exception leaves the earlier ones in place. In the first
  // case two software children exist when the null property is met; in the second the single
  // software child is made before the second thermal property is refused.
  for (const Case& c : {Case{"empty after two", 2, true, 0, "Given a null SW volume property!", 2},
                        Case{"two thermal", 1, false, 2, "!!! can only support single thermal volume command", 1}}) {
    SCOPED_TRACE(c.name);
    DSPChainConfig config;
    for (int k = 0; k < c.softwareBefore; ++k) config.AppendSoftwareVolumeProperty(eq, 0);
    if (c.emptySoftware) config.AppendSoftwareVolumeProperty(nullptr, 0);
    for (int k = 0; k < c.thermal; ++k) {
      config.AppendThermalVolumeProperty(std::make_shared<ox::ThermalParameterVolumeProperty>(FourCC("tvol")), 0);
    }
    auto chain = oxtest::MakeChain(c.name);
    chain->AddDSPProcessor(oxtest::MakeTestProcessor(FourCC("vrq2")).instance);
    try {
      chain->InitializeDSPChain(&config);
      ADD_FAILURE();
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    ASSERT_NE(chain->GetSoftwareVolumeCommand(), nullptr);
    EXPECT_EQ(chain->GetSoftwareVolumeCommand()->GetChildCount(), c.children);
    // The chain counts as initialised only after a run that got to its end.
    EXPECT_FALSE(chain->IsInitialized());
  }
}

TEST_F(DSPChainInitializationTest, ASecondInitialisationRebuildsTheCommandsInsteadOfAddingMore) {
  const oxtest::TestProcessor volume = Add(FourCC("dspg"));
  mConfig.AppendSoftwareVolumeProperty(std::make_shared<ox::ParameterVolumeProperty>(1, 0), 0);
  mConfig.AppendThermalVolumeProperty(std::make_shared<ox::ThermalParameterVolumeProperty>(FourCC("tvol")), 0);
  mChain->InitializeDSPChain(&mConfig);
  // A weak reference shows whether the aggregate object itself survives: had the second run
  // replaced it, lock() would not give the chain's current command.
  const std::weak_ptr<ox::AggregateVolumeCommand> held = mChain->GetSoftwareVolumeCommand();
  mChain->InitializeDSPChain(&mConfig);
  ASSERT_EQ(held.lock(), mChain->GetSoftwareVolumeCommand());  // a control's reference still works
  // One child, not two: the second run discards the children of the first before it adds its own.
  EXPECT_EQ(mChain->GetSoftwareVolumeCommand()->GetChildCount(), 1u);
  ASSERT_NE(mChain->GetThermalVolumeCommand(), nullptr);
  mChain->GetThermalVolumeCommand()->SetVolume(-7.0f);
  // The thermal command still reaches the processor after the rebuild, through the 'tvol'
  // parameter it was configured with.
  EXPECT_EQ(volume.unit->Parameter(FourCC("tvol")), -7.0f);
}

TEST_F(DSPChainInitializationTest, TheDescriptionListsProcessorsAndVolumeCommands) {
  auto empty = oxtest::MakeChain("plain");
  EXPECT_EQ(empty->GetDescription(),
            "\n================\nChain Name:plain\nBefore processing reformatting: unneeded\nDSPChain is empty.\n"
            "After processing reformatting: unneeded\n================\n");
  const oxtest::TestProcessor first = Add(FourCC("vrq2"));
  const oxtest::TestProcessor second = Add(FourCC("dspg"));
  mConfig.AppendSoftwareVolumeProperty(std::make_shared<ox::VariableEQVolumeProperty>(FourCC("vrq2"), -60.0, 0.0), 0);
  mChain->InitializeDSPChain(&mConfig);
  const std::string text = mChain->GetDescription();
  // Processors are listed by chain index with the instance IDs the manager gave them, so the
  // expected text has to be put together from the IDs at run time.
  EXPECT_NE(text.find("    0: DSPProcessorType vrq2 InstanceID " + std::to_string(first.id()) + "\n    1: DSPProcessorType "
                      "dspg InstanceID " + std::to_string(second.id()) + "\n"),
            std::string::npos);
  EXPECT_NE(text.find("Software Volume Commands: \n" + mChain->GetSoftwareVolumeCommand()->Describe() + "\n"),
            std::string::npos);
  // A heading appears only for commands that exist; this configuration has no thermal property, so
  // its section is left out entirely.
  EXPECT_EQ(text.find("Thermal Volume Commands: "), std::string::npos);
}

TEST_F(DSPChainInitializationTest, WithoutTheAnalysisLibraryTheMeterIsStillSetUp) {
  mChain->AddDSPProcessor(ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0));
  mChain->SetPorts({std::make_shared<oxtest::TestPort>(FourCC("phpw"))});
  const logging::CaptureSink sink;
  mChain->InitializeDSPChain(nullptr);
  EXPECT_TRUE(mChain->HasMRSPL());
  // With no library to open a session, the ID holds the code '!api' instead, while the meter is
  // still found and reported as running.
  EXPECT_EQ(mChain->GetDosimetrySessionID(), FourCC("!api"));
  EXPECT_EQ(CountLines(sink, "dlerror : libGorvane Pelvar: "), 1u);  // both paths map to the one missing file
  EXPECT_TRUE(sink.FindContaining("PlaybackDosimetry: MRSPL is *running*"));
  EXPECT_EQ(mChain->GetDosimetryEndpointType(), FourCC("ephp"));
}

}  // namespace
