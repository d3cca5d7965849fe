/*
 * Exercises what volume commands have in common: mapping to a processor, writing parameters,
 * switching software volume on and off, and grouping commands under an aggregate. A recording
 * command stands in where only the calls matter, while real commands mapped to test processors
 * show what arrives at the unit. Commands refer to their chain weakly, so the fixture keeps one
 * alive for each case. Failures are told apart by exception type, or by a log line where nothing
 * is thrown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "VolumeTestSupport.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "log/CaptureSink.h"
#include "utilities/TolvaneQB.h"
#include "volume/VolumeCommandKinds.h"

namespace {

using corvail::FourCC;
using ox::VolumeCommand;

// A command of the 'voli' layer in either unit that records what it is told.
class RecordingCommand final : public ox::TypedVolumeCommand<FourCC("voli")> {
 public:
  // The starting mute state can be chosen so that two children of an aggregate can disagree.
  RecordingCommand(std::weak_ptr<ox::DSPChain> chain, uint32_t unit, bool unmuted = true)
      : TypedVolumeCommand(std::move(chain), unit), mUnmuted(unmuted) {}
  void SetVolume(float volume) override { mVolumes.push_back(volume); }
  void SetMute(bool unmute) override { mUnmuted = unmute; }
  bool GetMute() override { return mUnmuted; }
  // Opens the inherited parameter write to the tests, since the overridden SetVolume only records
  // and never reaches a processor.
  void Write(uint32_t parameterID, float value) { SetParameterOnProcessor(kProcessorType, parameterID, value); }

  std::vector<float> mVolumes;
  bool mUnmuted;
};

class VolumeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpVolumeTests(); }
  std::shared_ptr<ox::DSPChain> mChain = oxtest::MakeChain("commands");
};

TEST_F(VolumeCommandTest, TheFirstMappingOfATypeWinsAndTheDescriptionNamesIt) {
  RecordingCommand command(mChain, ox::kVolumeUnitTypeScalar);
  // An unmapped command shows the largest 32-bit value as its instance ID. Looking for the text at
  // position 0 compares the prefix only, because the object's address follows it.
  EXPECT_EQ(command.Describe().rfind("voli 4294967295 Scalar ", 0), 0u);
  command.MapProcessor(FourCC("voli"), 5, nullptr, 0);
  // The type already has a mapping, so the ID, box name and element given here are all dropped and
  // the description keeps 5.
  command.MapProcessor(FourCC("voli"), 9, "box", 3);
  std::ostringstream address;
  address << static_cast<const void*>(&command);
  EXPECT_EQ(command.Describe(), "voli 5 Scalar " + address.str());
  RecordingCommand decibels(mChain, ox::kVolumeUnitTypeDecibels);
  decibels.MapProcessor(FourCC("voli"), 7, nullptr, 0);
  EXPECT_EQ(decibels.Describe().rfind("voli 7 dB ", 0), 0u);
}

TEST_F(VolumeCommandTest, UnmappedWritesThrowWithTheirTextUnfilled) {
  RecordingCommand command(mChain, ox::kVolumeUnitTypeDecibels);
  try {
    command.Write(1, 0.0f);
    // Reached only if the write did not throw.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Software volume processor of type '%s' does not exist");
  }
  EXPECT_EQ(command.GetMuteVolume(ox::kVolumeUnitTypeDecibels), -120.0f);
  // The answer follows the unit asked for and not the command's own, which is decibels here. A
  // unit that is neither of the two throws.
  EXPECT_EQ(command.GetMuteVolume(ox::kVolumeUnitTypeScalar), 0.0f);
  EXPECT_EQ(command.GetMinVolume(), -90.0f);
  EXPECT_THROW(command.GetMuteVolume(FourCC("what")), std::logic_error);
}

TEST_F(VolumeCommandTest, AfterTheChainIsGoneASetOnlyLogs) {
  const oxtest::TestProcessor processor = oxtest::MakeTestProcessor(FourCC("voli"));
  // A local chain, so that resetting it drops the last owner and the command's weak reference
  // expires.
  auto chain = oxtest::MakeChain("gone");
  RecordingCommand command(chain, ox::kVolumeUnitTypeDecibels);
  // Mapped while the chain is still there; without a mapping the write could throw for the missing
  // processor, as in the case above, and not just log.
  command.MapProcessor(FourCC("voli"), processor.id(), nullptr, 0);
  chain.reset();
  // Counted before the write, as making the processor may already have set parameters on the unit.
  const uint32_t before = processor.unit->CallCount(mirelon::Unit::Call::SetParameter);
  const logging::CaptureSink sink;
  command.Write(1, -10.0f);
  EXPECT_TRUE(sink.FindContaining("VolumeCommand: DSPChain unavailable for setting parameter"));
  EXPECT_EQ(processor.unit->CallCount(mirelon::Unit::Call::SetParameter), before);
}

TEST_F(VolumeCommandTest, GraphBoxesAreSwitchedThroughTheirPropertyAndOtherProcessorsAsAWhole) {
  const oxtest::TestProcessor graph = oxtest::MakeTestProcessor(FourCC("dspg"));
  // A second unit keeps the whole-processor switch apart from the box switch, so each can be
  // checked alone.
  const oxtest::TestProcessor plain = oxtest::MakeTestProcessor(FourCC("dspg"));
  ox::ParameterVolumeCommand boxed(mChain, 1, 0, {});
  // Passing a box name makes the command address one box inside the graph; the null name below
  // means the processor itself.
  boxed.MapProcessor(FourCC("dspg"), graph.id(), "MRVolume", 8);
  ox::ParameterVolumeCommand whole(mChain, 1, 0, {});
  whole.MapProcessor(FourCC("dspg"), plain.id(), nullptr, 0);

  boxed.SetSoftwareVolumeApplied(false);
  ASSERT_EQ(graph.unit->mObjectWrites.size(), 1u);
  EXPECT_EQ(graph.unit->mObjectWrites[0].first, FourCC("bxpr"));
  const auto dictionary = static_cast<QBDictionaryRef>(graph.unit->mObjectWrites[0].second.get());
  EXPECT_EQ(TL::QB::ConvertToStdString(TL::QB::FindValue(dictionary, "MRName")), "MRVolume");
  EXPECT_EQ(TL::QB::convert_to_UInt32(TL::QB::FindValue(dictionary, "ID")), 21u);
  const auto data = static_cast<QBDataRef>(TL::QB::FindValue(dictionary, "data"));
  ASSERT_EQ(QBDataGetLength(data), 4);
  // The four bytes hold a bypass flag, the opposite of applied: applied false is sent as 1. They
  // are copied out because the byte pointer need not be aligned for an integer.
  uint32_t bypass = 0;
  std::memcpy(&bypass, QBDataGetBytePtr(data), 4);
  EXPECT_EQ(bypass, 1u);
  // Only the box is bypassed; the rest of the graph must keep running.
  EXPECT_FALSE(graph.unit->IsBypassed());

  whole.SetSoftwareVolumeApplied(false);
  EXPECT_TRUE(plain.unit->IsBypassed());
  whole.SetSoftwareVolumeConfigured(true);  // the base leaves it alone
  EXPECT_TRUE(plain.unit->IsBypassed());
  whole.EnableSoftwareVolumeProcessor(true);
  EXPECT_FALSE(plain.unit->IsBypassed());
}

TEST_F(VolumeCommandTest, TheAggregateGivesEachChildItsUnitAndCombinesAnswers) {
  ox::AggregateVolumeCommand aggregate(mChain);
  // With no children there is no mute state to report, so asking throws, while setting a volume is
  // harmless.
  EXPECT_THROW(aggregate.GetMute(), std::logic_error);
  aggregate.SetVolume(-3.0f);  // no children: only the line
  auto decibels = std::make_unique<RecordingCommand>(mChain, ox::kVolumeUnitTypeDecibels, true);
  auto scalar = std::make_unique<RecordingCommand>(mChain, ox::kVolumeUnitTypeScalar, false);
  // Taken before the moves below empty the unique pointers. The aggregate owns the children, so
  // these are valid as long as it lives.
  RecordingCommand* const d = decibels.get();
  RecordingCommand* const s = scalar.get();
  aggregate.AddVolumeCommand(std::move(decibels));
  EXPECT_FALSE(aggregate.HasMixedVolumeUnitTypes());
  aggregate.AddVolumeCommand(std::move(scalar));
  EXPECT_TRUE(aggregate.HasMixedVolumeUnitTypes());
  EXPECT_EQ(aggregate.GetVolumeUnitType(), ox::kVolumeUnitTypeDecibels);
  // Children in different units have no common minimum, so this throws once the units are mixed.
  EXPECT_THROW(aggregate.GetMinVolume(), std::logic_error);

  // Each child gets only the figure in its own unit: -20 for the decibel child and 0.25 for the
  // scalar one.
  aggregate.SetVolumeDecibelsAndScalar(-20.0f, 0.25f);
  EXPECT_EQ(d->mVolumes, std::vector<float>{-20.0f});
  EXPECT_EQ(s->mVolumes, std::vector<float>{0.25f});

  const logging::CaptureSink sink;
  EXPECT_TRUE(aggregate.GetMute());
  // The line lists the state of each child in the order they were added, here unmuted and then
  // muted.
  EXPECT_TRUE(sink.FindContaining("Mute state is NOT the same on all the volume commands: UnmuteMute "));
  EXPECT_EQ(aggregate.Describe(), d->Describe() + "\n" + s->Describe() + "\n");
  EXPECT_FALSE(aggregate.HasGainAdjustments());
  EXPECT_EQ(aggregate.GetRemapGain(0.5f), 0.0f);
}

TEST_F(VolumeCommandTest, TheAggregateDucksOnlyChildrenThatCan) {
  const oxtest::TestProcessor first = oxtest::MakeTestProcessor(FourCC("dspg"));
  const oxtest::TestProcessor second = oxtest::MakeTestProcessor(FourCC("voli"));
  ox::AggregateVolumeCommand aggregate(mChain);
  auto plain = std::make_unique<ox::ParameterVolumeCommand>(mChain, 1, 0, ox::DuckParameters{});
  plain->MapProcessor(FourCC("dspg"), first.id(), nullptr, 0);
  ox::DuckParameters duck;
  // Setting an ID is what sets these parameters apart from the default ones of the first child,
  // which cannot duck.
  duck.ID = FourCC("duck");
  auto ducking = std::make_unique<ox::MuteByVolumeCommand>(mChain, 1, 0, duck);
  ducking->MapProcessor(FourCC("voli"), second.id(), nullptr, 0);
  aggregate.AddVolumeCommand(std::move(plain));
  aggregate.AddVolumeCommand(std::move(ducking));
  // One capable child is enough for the aggregate to answer true; the duck itself must still pass
  // over the other.
  EXPECT_TRUE(aggregate.SupportsDucking());
  aggregate.SetDuck(1, 1, 0.5f, 0.2f);
  EXPECT_TRUE(first.unit->mObjectWrites.empty());
  EXPECT_EQ(second.unit->mObjectWrites.size(), 1u);
}

}  // namespace
