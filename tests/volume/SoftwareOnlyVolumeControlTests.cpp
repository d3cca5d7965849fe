/*
 * Tests a volume control with no hardware behind it, whose volumes go to a command or, if one is
 * set, to an external handler. The fixture holds one control built over -55 to 0 dB, and
 * Configure() hands it the command together with a new range. The fake command's events show what
 * was sent and in which order. Some products use a fixed curve whatever range is requested, so
 * expected decibels depend on the product the tests run on.
 */
#include <atomic>

#include "VolumeControlTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "volume/SoftwareOnlyVolumeControl.h"

namespace volumetest {
namespace {

using ox::SoftwareOnlyVolumeControl;

class SoftwareOnlyVolumeControlTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  void Configure(CorvailValueRange inRange) {
    // Takes whatever mCommand holds at the time of the call, so a test can put in another command
    // first and then configure.
    const ox::VolumeConfiguration configuration = Configuration(ox::SoftwareOnly, mCommand);
    std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
    mControl.SetVolumeCurveRangeDB(inRange, 0, &configuration, owned, 0);
  }
  // True for the products on which the curve ignores the requested range; a test that expects
  // exact decibels has to ask this first.
  static bool HasFixedCurve() {
    const uint32_t product = ox::PlatformUtilities_Kelvane::GetProductType();
    return product == 2 || product == 3;
  }

  std::shared_ptr<FakeCommand> mCommand = std::make_shared<FakeCommand>();
  SoftwareOnlyVolumeControl mControl{FourCC("outp"), 0, 0, nullptr, -55.0, 0.0};
};

TEST_F(SoftwareOnlyVolumeControlTest, StartsAtFullScaleUnmutedOverItsConstructionRange) {
  // Nothing has been configured yet, so these answers come from construction alone.
  EXPECT_FLOAT_EQ(ReadFloat(mControl, "volm"), 1.0f);
  EXPECT_EQ(ReadUInt32(mControl, "mute"), 0u);
  EXPECT_EQ(ReadRange(mControl).mMinimum, -55.0);
  EXPECT_EQ(ReadRange(mControl).mMaximum, 0.0);
  EXPECT_EQ(ReadUInt32(mControl, "vcen"), 0u);
  EXPECT_EQ(ReadUInt32(mControl, "vcsp"), 1u);
  char buffer[20] = {};
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(ErrorOf([&] { mControl.GetPropertyData(Addr("vdb#"), 0, nullptr, size, buffer); }), "!siz");
  EXPECT_FALSE(mControl.HasProperty(Addr("vasd")));
}

TEST_F(SoftwareOnlyVolumeControlTest, TheCurveFollowsTheRequestedRangeExceptOnTheFixedCurveProducts) {
  Configure({-40.0, -10.0});
  const CorvailValueRange range = ReadRange(mControl);
  // With a fixed curve the answer is -60 to 0, although -40 to -10 was asked for.
  EXPECT_EQ(range.mMinimum, HasFixedCurve() ? -60.0 : -40.0);
  EXPECT_EQ(range.mMaximum, HasFixedCurve() ? 0.0 : -10.0);
  if (HasFixedCurve()) {
    // A straight line from -60 to 0 would put -30 at 0.5; the fixed curve has it at 0.2.
    EXPECT_NEAR(ReadFloat(mControl, "db2v", -30.0f), 0.2f, 1e-4);
  }
}

TEST_F(SoftwareOnlyVolumeControlTest, RefusesAnUpsideDownRangeAndReconfiguration) {
  // Equal ends are accepted. Only a maximum below the minimum is refused, and then the earlier
  // range stays in force.
  Configure({-20.0, -20.0});
  const CorvailValueRange before = ReadRange(mControl);
  EXPECT_EQ(ErrorOf([&] { Configure({0.0, -10.0}); }),
            "Argument desiredVolumeCurveRangeDB's mMaximum (%f) < mMinimum (%f)");
  EXPECT_EQ(ReadRange(mControl).mMinimum, before.mMinimum);
  std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
  // Refused for any list, even one with a proper range.
  EXPECT_EQ(ErrorOf([&] { mControl.Reconfigure({{-60.0, 0.0}}, nullptr, owned, 0); }),
            "Not implemented for Software only volume control");
}

TEST_F(SoftwareOnlyVolumeControlTest, SendsAChangedVolumeOnceAndMutesAfterTheBottomValue) {
  Configure({-55.0, 0.0});
  Write(mControl, "volm", 0.5f);
  Write(mControl, "volm", 0.5f);
  EXPECT_EQ(mCommand->Volumes().size(), 1u);
  Configure({-55.0, 0.0});
  Write(mControl, "volm", 0.5f);
  // One volume from the first pair of writes and one from the same 0.5 after the new
  // configuration, which makes the control send it again.
  EXPECT_EQ(mCommand->Volumes().size(), 2u);

  mCommand->ClearEvents();
  Write(mControl, "volm", 0.0f);
  Write(mControl, "volm", 0.5f);
  const float bottom = HasFixedCurve() ? -60.0f : -55.0f;
  const float half = mCommand->Volumes().back();
  // Going down, the bottom volume is sent first and the mute follows; going up, the unmute comes
  // before the new volume. The value for 0.5 is taken from the record because it differs with the
  // curve, so this compares the order.
  EXPECT_EQ(mCommand->Events(), (std::vector<std::string>{"volume " + std::to_string(bottom), "mute", "unmute",
                                                          "volume " + std::to_string(half)}));
  WriteUInt32(mControl, "mute", 1);
  EXPECT_TRUE(mControl.IsMuted());
  WriteUInt32(mControl, "mute", 2);
  EXPECT_FALSE(mControl.IsMuted());
  EXPECT_EQ(ReadUInt32(mControl, "mute"), 0u);
}

TEST_F(SoftwareOnlyVolumeControlTest, AScalarCommandGetsTheScalarBackFromTheCurve) {
  // Replaced before Configure(), which is what hands the command to the control.
  mCommand = std::make_shared<FakeCommand>(ox::kVolumeUnitTypeScalar);
  Configure({-55.0, 0.0});
  Write(mControl, "volm", 0.3f);
  // The scalar goes through the curve to decibels and back again, hence the tolerance.
  EXPECT_NEAR(mCommand->Volumes().back(), 0.3f, 1e-4);
}

std::atomic<float> sHandled{-1.0f};
void Handle(uint32_t, void*, float inVolume) { sHandled = inVolume; }

TEST_F(SoftwareOnlyVolumeControlTest, AnExternalHandlerTakesTheScalarWhileMuteStaysWithTheCommand) {
  Configure({-55.0, 0.0});
  Write(mControl, "volm", 0.5f);
  mCommand->ClearEvents();
  const uint64_t forged[2] = {reinterpret_cast<uintptr_t>(&Handle), 0};
  EXPECT_EQ(ErrorOf([&] { mControl.SetPropertyData(Addr("xvol"), 0, nullptr, sizeof(forged), forged); }), "nope");
  EXPECT_TRUE(mCommand->Events().empty());

  const uint64_t issued[2] = {CorvailRegisterVolumeNotificationProc(&Handle), 0};
  mControl.SetPropertyData(Addr("xvol"), 0, nullptr, sizeof(issued), issued);
  // Setting the handler gives it the current 0.5 at once, without a further write.
  EXPECT_FLOAT_EQ(sHandled, 0.5f);
  Write(mControl, "volm", 0.25f);
  EXPECT_FLOAT_EQ(sHandled, 0.25f);
  WriteUInt32(mControl, "mute", 1);
  EXPECT_TRUE(mControl.IsMuted());
  // There is no "volume" event, as the scalars went to the handler. Applying 0.5 and then 0.25
  // unmutes the command each time, and the explicit mute still reaches it at the end.
  EXPECT_EQ(mCommand->Events(), (std::vector<std::string>{"processor off", "unmute", "unmute", "mute"}));
}

}  // namespace
}  // namespace volumetest
