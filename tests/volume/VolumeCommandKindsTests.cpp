/*
 * Drives the concrete volume commands and checks the parameters, properties and dictionaries that
 * reach the processor behind them. A case makes a test processor, lets a property object create
 * the command for a chain, maps the command to the processor by instance ID, then sets volume,
 * mute or duck and reads the unit back. Mapping has to come before the sets, since the commands
 * find their processor through it. The volume limit cases also depend on a process-wide settings
 * value, which they set themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VolumeTestSupport.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "log/CaptureSink.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/DosimetryVolumeCommands.h"
#include "volume/SoftwareVolumeProperty.h"

namespace {

using corvail::FourCC;

// Holds the chain and the command under test for the length of one case.
class VolumeCommandKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { oxtest::SetUpVolumeTests(); }
  // The settings object outlives the fixture, so a limit left in it would carry over into later
  // cases.
  void TearDown() override { ox::GetCachedSaldorSettings().mValue2 = 0; }

  // The fixture takes ownership and returns a reference, which is good only until the next call
  // replaces the command. The cast is unchecked, so Command must be the type the property really
  // makes, or a base of it.
  template <typename Command>
  Command& Mapped(std::unique_ptr<ox::VolumeCommand> made, const oxtest::TestProcessor& processor, uint32_t type) {
    made->MapProcessor(type, processor.id(), nullptr, 0);
    mCommand = std::move(made);
    return static_cast<Command&>(*mCommand);
  }

  std::shared_ptr<ox::DSPChain> mChain = oxtest::MakeChain("kinds");
  std::unique_ptr<ox::VolumeCommand> mCommand;
};

TEST_F(VolumeCommandKindsTest, VariableEQNormalisesTheCurrentGainOverItsRange) {
  const oxtest::TestProcessor eq = oxtest::MakeTestProcessor(FourCC("vrq2"));
  struct Case {
    double minimum, maximum;
    float volume, preGain, currentGain;
  };
  // Parameter 7 takes the volume as it is, while parameter 5 takes its place in the range, held to
  // 0 to 1: (-30 + 60) / 60 is 0.5. A range of no width cannot be divided by, so there the result
  // is 0 below it, 0.5 on it and 1 above it.
  for (const Case& c : {Case{-60, 0, -30.0f, -30.0f, 0.5f}, Case{-60, 0, -80.0f, -80.0f, 0.0f},
                        Case{-60, 0, 6.0f, 6.0f, 1.0f}, Case{-10, -10, -10.0f, -10.0f, 0.5f},
                        Case{-10, -10, -11.0f, -11.0f, 0.0f}, Case{-10, -10, -9.0f, -9.0f, 1.0f}}) {
    SCOPED_TRACE(c.volume);
    ox::VariableEQVolumeProperty property(FourCC("vrq2"), c.minimum, c.maximum);
    ox::VolumeCommand& command = Mapped<ox::VolumeCommand>(property.Create(mChain), eq, FourCC("vrq2"));
    command.SetVolume(c.volume);
    EXPECT_FLOAT_EQ(eq.unit->Parameter(7), c.preGain);
    EXPECT_FLOAT_EQ(eq.unit->Parameter(5), c.currentGain);
  }
  // The command of the last case is still held by the fixture, although the property that made it
  // is gone. Its volume is -9, which is the value that comes back on unmute.
  ox::VolumeCommand& command = *mCommand;
  // The argument means unmute, so false mutes: the gain goes to -120 and the normalised value to
  // 0.
  command.SetMute(false);
  EXPECT_EQ(eq.unit->Parameter(7), -120.0f);
  EXPECT_EQ(eq.unit->Parameter(5), 0.0f);
  command.SetMute(true);
  EXPECT_FLOAT_EQ(eq.unit->Parameter(7), -9.0f);
  // A range handed in at creation replaces the stored one.
  ox::VariableEQVolumeProperty property(FourCC("vrq2"), -60.0, 0.0);
  // (-30 + 40) / 40 is 0.25; the stored range of -60 to 0 would have given 0.5.
  Mapped<ox::VolumeCommand>(property.CreateWithRange(mChain, -40.0, 0.0), eq, FourCC("vrq2")).SetVolume(-30.0f);
  EXPECT_FLOAT_EQ(eq.unit->Parameter(5), 0.25f);
}

TEST_F(VolumeCommandKindsTest, MuteByVolumeSavesAndRestoresTheAudibleVolume) {
  const oxtest::TestProcessor volume = oxtest::MakeTestProcessor(FourCC("voli"));
  ox::MuteByVolumeProperty property(1, 0);
  auto& command = Mapped<ox::MuteByVolumeCommand>(property.Create(mChain), volume, FourCC("voli"));
  command.SetVolume(-30.0f);
  command.SetMute(false);
  EXPECT_EQ(volume.unit->Parameter(1), -120.0f);
  EXPECT_EQ(command.GetSavedVolume(), -30.0f);
  // GetMute has the same sense as SetMute: false means muted.
  EXPECT_FALSE(command.GetMute());
  // By now the parameter holds -120. Saving it again would lose the -30 that unmuting has to
  // restore.
  command.SetMute(false);  // a second mute keeps what the first saved
  EXPECT_EQ(command.GetSavedVolume(), -30.0f);
  command.SetMute(true);
  EXPECT_EQ(volume.unit->Parameter(1), -30.0f);
  EXPECT_TRUE(command.GetMute());
}

TEST_F(VolumeCommandKindsTest, ADuckSendsDecibelsAndMillisecondsUnderItsKeys) {
  const oxtest::TestProcessor graph = oxtest::MakeTestProcessor(FourCC("dspg"));
  struct Case {
    uint32_t unitTypes;
    float gain, time;
  };
  // With unit types of 1 the gain is sent in decibels, 0.5 becoming about -6.02, and the time in
  // milliseconds, 0.2 s becoming 200. With 0 both go out as given.
  for (const Case& c : {Case{1, 20.0f * std::log10(0.5f), 200.0f}, Case{0, 0.5f, 0.2f}}) {
    ox::DuckParameters duck{FourCC("duck"), 1, 2, 3, c.unitTypes, c.unitTypes};
    ox::ParameterVolumeProperty property(1, 0, duck);
    Mapped<ox::VolumeCommand>(property.Create(mChain), graph, FourCC("dspg")).SetDuck(1, 1, 0.5f, 0.2f);
    ASSERT_FALSE(graph.unit->mObjectWrites.empty());
    // Both cases write to the same unit, so the newest entry belongs to the current one. The
    // unit's list retains the dictionary, and the pointer here only borrows it.
    const auto dictionary = static_cast<QBDictionaryRef>(graph.unit->mObjectWrites.back().second.get());
    const auto number = [&](int32_t key) {
      const TL::QB::ObjectRef k(QBNumberCreate(nullptr, kQBNumberSInt32Type, &key));
      float value = 0.0f;
      QBNumberGetValue(static_cast<QBNumberRef>(QBDictionaryGetValue(dictionary, k.get())), kQBNumberFloat32Type,
                       &value);
      return value;
    };
    EXPECT_EQ(number(1), 1.0f);
    EXPECT_NEAR(number(2), c.gain, 1e-4);
    EXPECT_NEAR(number(3), c.time, 1e-4);
  }
  // Pins the expected gain to a known figure, as the case above works it out with the same
  // formula.
  EXPECT_NEAR(20.0f * std::log10(0.5f), -6.02f, 0.01f);
  const size_t writes = graph.unit->mObjectWrites.size();
  // Without duck parameters the command reports no ducking, and a duck request must leave the
  // write count unchanged.
  ox::ParameterVolumeProperty silent(1, 0);
  auto& command = Mapped<ox::VolumeCommand>(silent.Create(mChain), graph, FourCC("dspg"));
  EXPECT_FALSE(command.SupportsDucking());
  command.SetDuck(1, 1, 0.5f, 0.2f);
  EXPECT_EQ(graph.unit->mObjectWrites.size(), writes);
}

TEST_F(VolumeCommandKindsTest, CurveCommandsConvertTheScalarAlongTheirCurve) {
  const oxtest::TestProcessor loudness = oxtest::MakeTestProcessor(FourCC("ldnm"));
  ox::CurveVolumeProperty property(FourCC("ldnm"), 12345, ox::VLVolumeCurve(6, -58.0, 0.0));
  auto& command = Mapped<ox::VolumeCommand>(property.Create(mChain), loudness, FourCC("ldnm"));
  EXPECT_EQ(command.GetVolumeUnitType(), ox::kVolumeUnitTypeScalar);
  command.SetVolume(1.0f);
  // The ends are fixed points of the curve whatever its kind, so scalars 1 and 0 give exactly its
  // 0 and -58 dB limits.
  EXPECT_NEAR(loudness.unit->Parameter(FourCC("svol")), 0.0f, 1e-4);
  command.SetVolume(0.0f);
  EXPECT_NEAR(loudness.unit->Parameter(FourCC("svol")), -58.0f, 1e-4);
  command.SetMute(false);
  EXPECT_FALSE(command.GetMute());
}

TEST_F(VolumeCommandKindsTest, DosimetryCommandsTellTheMeterTheHardwareVolume) {
  const auto meter = ox::DSPProcessorManager::Instance().CreateDSPProcessorInstance(mirelon::kLevelMeterSubType, 0);
  // The value starts at 1, which no check below expects, so a read that fills in nothing makes the
  // test fail.
  const auto read = [&](uint32_t id) {
    float value = 1.0f;
    meter->GetParameter(id, &value, 0, 0);
    return value;
  };
  ox::DosimetryVolumeCommand command(mChain);
  command.MapProcessor(FourCC("splm"), meter->GetInstanceID(), nullptr, 0);
  command.SetHardwareVolume(-12.0f, 0.5f);
  command.SetVolume(-3.0f);  // ignored
  EXPECT_EQ(read(0), -12.0f);
  EXPECT_EQ(read(12), 0.5f);
  command.SetMute(false);
  // Muting is reported to the meter as the lowest float in place of the hardware volume, yet
  // GetMute still answers true.
  EXPECT_EQ(read(0), std::numeric_limits<float>::lowest());
  EXPECT_TRUE(command.GetMute());
}

TEST_F(VolumeCommandKindsTest, TheVolumeLimitFollowsTheUsersTarget) {
  const oxtest::TestProcessor graph = oxtest::MakeTestProcessor(FourCC("dspg"));
  // The test unit answers with an invalid property error for an integer property that was never
  // written, so these are given values before the command is made.
  graph.unit->SetUInt32Property(FourCC("byhl"), 0);
  graph.unit->SetUInt32Property(FourCC("byeq"), 1);
  graph.unit->SetUInt32Property(FourCC("byln"), 0);
  graph.instance->SetParameter(FourCC("spso"), 0, 0, 2.0f);
  graph.instance->SetParameter(FourCC("lnlm"), 0, 0, 3.0f);
  graph.instance->SetParameter(FourCC("ln85"), 0, 0, -4.0f);
  graph.instance->SetParameter(FourCC("ln00"), 0, 0, -9.0f);
  ox::HeadsetGraphVolumeProperty property(FourCC("hwvo"), true);
  auto& command = Mapped<ox::HeadsetGraphVolumeLimitCommand>(property.Create(mChain), graph, FourCC("dspg"));
  EXPECT_TRUE(command.IsApplyHeadroomActive());

  ox::GetCachedSaldorSettings().mValue2 = 85;
  command.SetHardwareVolume(-10.0f, 1.0f);
  EXPECT_EQ(command.GetSPLGain(), 15.0f);
  EXPECT_EQ(command.GetLoudnessTarget(), 67.0f);
  EXPECT_EQ(graph.unit->Parameter(FourCC("lkfs")), 67.0f);
  EXPECT_EQ(graph.unit->Parameter(FourCC("hlft")), -6.5f);
  // With a target of 85 the margin comes from 'ln85'; once the target is 0 below, it comes from
  // 'ln00', which is -9.
  EXPECT_EQ(graph.unit->Parameter(FourCC("lnmg")), -4.0f);
  EXPECT_EQ(graph.unit->Parameter(FourCC("hwvo")), -10.0f);
  EXPECT_FLOAT_EQ(command.GetRemapGain(1.0f), -4.0f);  // no knee, no EQ gain, M = 4

  ox::GetCachedSaldorSettings().mValue2 = 0;
  // Created after the first pass, so log lines from that pass cannot affect the searches below.
  const logging::CaptureSink sink;
  // The volume is the same as before and only the setting has changed, so the differences that
  // follow come from the target. With none set, the loudness target is 0 and no remap gain is
  // applied.
  command.SetHardwareVolume(-10.0f, 1.0f);
  EXPECT_EQ(graph.unit->Parameter(FourCC("lkfs")), 0.0f);
  EXPECT_EQ(graph.unit->UInt32Property(FourCC("byln")), 1u);
  EXPECT_EQ(graph.unit->Parameter(FourCC("lnmg")), -9.0f);
  EXPECT_FALSE(sink.FindContaining("HeadsetGraph : SPL Gain"));
  EXPECT_EQ(command.GetRemapGain(0.5f), 0.0f);
  EXPECT_TRUE(sink.FindContaining("no reduction"));
}

TEST_F(VolumeCommandKindsTest, TheVolumeLimitAttenuatesAboveTheTarget) {
  const oxtest::TestProcessor graph = oxtest::MakeTestProcessor(FourCC("dspg"));
  graph.instance->SetParameter(FourCC("w2sp"), 0, 0, 70.0f);
  graph.instance->SetParameter(FourCC("w2cu"), 0, 0, 1.0f);
  ox::HeadsetGraphVolumeProperty property(FourCC("hwvo"), false);
  auto& command = Mapped<ox::VolumeCommand>(property.Create(mChain), graph, FourCC("dspg"));
  ox::GetCachedSaldorSettings().mValue2 = 80;
  // With 70 in 'w2sp', a gain of 15 gives 85, five over the target of 80, so -5 is returned. A
  // gain of 5 gives 75, under the target, and nothing is taken off.
  EXPECT_FLOAT_EQ(command.GetVolumeLimitAttenuation(15.0f), -5.0f);
  EXPECT_FLOAT_EQ(command.GetVolumeLimitAttenuation(5.0f), 0.0f);
}

}  // namespace
