/*
 * Drives an input volume control against a device on a test host, checking both what the control
 * reports and what the device holds. A test adds a device with MakeControl, usually chooses range
 * and mode with Configure, and then reads or writes properties by four-character selector. In mix
 * mode a gain is split between the device and a command object that records the software part.
 * Notices arrive asynchronously, so tests that count them call Settle first.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "VolumeControlTestSupport.h"
#include "services/NotificationManager.h"
#include "physical/InputVolumeControl_HAL_Common.h"
#include "volume/VLVolumeCurve.h"

namespace volumetest {
namespace {

using ox::InputVolumeControl_HAL_Common;
using oxtest::CountStartingWith;
using oxtest::CountText;

// A device with a gain of its own, at -6 in a range of -40 to 0, and a mute that can be set.
constexpr const char* kGain = ", \"controls\": [{\"type\": \"volume\", \"scope\": \"input\", \"range\": [-40, 0], "
                              "\"decibels\": -6}, {\"type\": \"mute\", \"scope\": \"input\", \"value\": false}]";
// Here the mute exists but refuses to be changed.
constexpr const char* kFixedMute = ", \"controls\": [{\"type\": \"volume\", \"scope\": \"input\", \"range\": [-40, 0]}, "
                                   "{\"type\": \"mute\", \"scope\": \"input\", \"value\": false, \"settable\": false}]";
// A range and no gain of its own: everything but the range is software.
constexpr const char* kRangeOnly = ", \"properties\": [{\"selector\": \"vdb#\", \"scope\": \"inpt\", \"value\": "
                                   "{\"range\": [-40, 0]}}]";

class InputVolumeControlTest : public HALVolumeControlTest<InputVolumeControl_HAL_Common> {
 protected:
  // The host is given time to finish adding the device before the wrapper and the control are
  // built on its ID. The default flags, 59, make the control answer all nine addresses that the
  // flags test asks for.
  void MakeControl(const std::string& inExtra, uint32_t inFlags = 59, const std::string& inUID = "Mic") {
    mDeviceID = AddDevice(physicaltest::DeviceJson(inUID, inExtra));
    mHost->WaitForIdle();
    mDevice = std::make_shared<physicaltest::TestHALDevice>(mDeviceID, inUID);
    mControl = std::make_unique<InputVolumeControl_HAL_Common>(mDevice.get(), FourCC("inpt"), 0, 0, inFlags);
  }
  // Hands over whatever mCommand points to at the moment of the call, so a test that wants a new
  // command must replace mCommand first and then configure again. Hardware-only mode passes no
  // configuration at all. Hardware limits of 0 and 0 mean no hardware part, which a device without
  // gain can accept.
  void Configure(uint32_t inMode, CorvailValueRange inRange, double inHardwareMinimum = 0.0,
                 double inHardwareMaximum = 0.0, uint32_t inCurve = 0) {
    const ox::VolumeConfiguration configuration = Configuration(inMode, mCommand, inHardwareMinimum, inHardwareMaximum);
    std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
    mControl->SetVolumeCurveRangeDB(inRange, inCurve, inMode == ox::HardwareOnly ? nullptr : &configuration, owned, 0);
  }
  // Reads the device, not the control, so a value the control merely cached does not pass for one
  // that was sent.
  float DeviceGain() const { return DeviceValue<float>("vold", "inpt"); }
  // Everything the host and the notification queue had to tell has been told.
  void Settle() {
    // The order matters: the host finishes first, then the empty synchronous block waits for the
    // notification queue to reach it, and the last wait covers work that queued handlers gave back
    // to the host.
    mHost->WaitForIdle();
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    mHost->WaitForIdle();
  }
};

// The array type takes exactly four characters and the terminator, so a selector of the wrong
// length does not compile.
CorvailPropertyAddress At(const char (&inSelector)[5], const char (&inScope)[5]) { return Addr(inSelector, inScope); }

TEST_F(InputVolumeControlTest, TheFlagsChooseTheAnsweredAddresses) {
  MakeControl(kGain);
  const std::vector<const char*> all = {"vcsp", "?vls", "v2db", "db2v", "volm", "vold", "mute", "vdb#", "mvod"};
  struct Case {
    uint32_t mFlags;
    size_t mAnswered;
    bool mMute;
  };
  // 59 and 51 differ by bit 8, and losing it loses the mute address and nothing else. The
  // remaining bits of 51 beyond bit 1 add three addresses to the five that flags of 1 give.
  for (const Case& c : {Case{59, 9, true}, Case{51, 8, false}, Case{1, 5, false}}) {
    const InputVolumeControl_HAL_Common control(mDevice.get(), FourCC("inpt"), 0, 0, c.mFlags);
    size_t answered = 0;
    for (const char* selector : all) {
      uint32_t code = 0;
      // Packs the four characters with the first in the highest byte. The cast keeps a char with
      // its top bit set from being sign-extended over the others.
      for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<uint8_t>(selector[i]);
      if (control.HasProperty({code, FourCC("glob"), 0})) ++answered;
    }
    EXPECT_EQ(answered, c.mAnswered) << c.mFlags;
    EXPECT_EQ(control.HasProperty(Addr("mute")), c.mMute) << c.mFlags;
  }
  // Flags of 0 would leave a control that answers nothing, and the constructor refuses them.
  EXPECT_EQ(ErrorOf([&] { InputVolumeControl_HAL_Common(mDevice.get(), FourCC("inpt"), 0, 0, 0); }),
            "propertyFlags has no flags.");
  // The gain answers any scope; the other addresses only their own.
  EXPECT_TRUE(mControl->HasProperty(At("vold", "inpt")));
  EXPECT_FALSE(mControl->HasProperty(At("volm", "inpt")));
  // An unsupported selector both throws and leaves a log line naming the address.
  EXPECT_EQ(ErrorOf([&] { ReadFloat(*mControl, "dvsf"); }), "who?");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (kCorvailHardwareUnknownPropertyError): \"Unsupported property: "
                             "[dvsf/glob/0].\""),
            1u);
  // The device's gain, read at construction, is its current volume.
  EXPECT_FLOAT_EQ(ReadFloat(*mControl, "vold"), -6.0f);
}

TEST_F(InputVolumeControlTest, MixModeSplitsAtTheHardwareLimitsAndSendsEachSoftwarePartOnce) {
  MakeControl(kGain);
  Configure(ox::SoftwareHardwareMix, {-40.0, 0.0}, -20.0, 0.0);
  struct Case {
    float mVolume;
    float mHardware;
    float mSoftware;
    size_t mSent;
  };
  // The hardware takes what fits into -20 to 0 and the software takes the rest: -30 becomes -20
  // plus -10, while -5 fits whole and leaves 0. The third row repeats the second, and the count
  // stays at 2 because the software part has not changed.
  for (const Case& c : {Case{-30.0f, -20.0f, -10.0f, 1}, Case{-5.0f, -5.0f, 0.0f, 2}, Case{-5.0f, -5.0f, 0.0f, 2}}) {
    Write(*mControl, "vold", c.mVolume);
    EXPECT_FLOAT_EQ(DeviceGain(), c.mHardware) << c.mVolume;
    ASSERT_EQ(mCommand->Volumes().size(), c.mSent) << c.mVolume;
    EXPECT_FLOAT_EQ(mCommand->Volumes().back(), c.mSoftware) << c.mVolume;
  }
  // A new configuration sends the same part again.
  Configure(ox::SoftwareHardwareMix, {-40.0, 0.0}, -20.0, 0.0);
  Write(*mControl, "vold", -5.0f);
  // The part is again 0, as before, but configuring forgets what was last sent, so it goes out a
  // third time.
  EXPECT_EQ(mCommand->Volumes().size(), 3u);

  // A scalar command hears the software part on the curve.
  mCommand = std::make_shared<FakeCommand>(ox::kVolumeUnitTypeScalar);
  Configure(ox::SoftwareHardwareMix, {-40.0, 0.0}, -20.0, 0.0);
  Write(*mControl, "vold", -30.0f);
  ASSERT_EQ(mCommand->Volumes().size(), 1u);
  // The command receives a converted scalar, so the expected value is obtained by asking the
  // control to convert the same -10.
  EXPECT_FLOAT_EQ(mCommand->Volumes().back(), ReadFloat(*mControl, "db2v", -10.0f));
}

TEST_F(InputVolumeControlTest, AGainOutsideTheRangeIsClampedWithALine) {
  MakeControl(kGain);
  Configure(ox::HardwareOnly, {-30.0, -10.0});
  // 5 is held to -10 and -50 to -30, and the clamped value reaches both the control and the
  // device. The last pair lies inside the range and passes unchanged.
  for (const auto& [asked, kept] : {std::pair<float, float>{5.0f, -10.0f}, {-50.0f, -30.0f}, {-20.0f, -20.0f}}) {
    Write(*mControl, "vold", asked);
    EXPECT_FLOAT_EQ(ReadFloat(*mControl, "vold"), kept) << asked;
    EXPECT_FLOAT_EQ(DeviceGain(), kept) << asked;
  }
  EXPECT_EQ(CountText(mSink, "desiredVolume (5.000000) is greater than the maximum decibel volume of the device "
                             "(-10.000000). Clamping to mUserVolumeRangeDecibels.mMaximum (-10.000000)"),
            1u);
  EXPECT_EQ(CountStartingWith(mSink, "desiredVolume (-50.000000) is less than the minimum"), 1u);
  // The scalar sits on the linear curve of the range.
  Write(*mControl, "volm", 0.5f);
  EXPECT_FLOAT_EQ(ReadFloat(*mControl, "vold"), -20.0f);
  // A quarter of the 20 dB span above -30 gives -25. This is a conversion and does not set the
  // gain.
  EXPECT_NEAR(ReadFloat(*mControl, "v2db", 0.25f), -25.0f, 1e-4);
}

TEST_F(InputVolumeControlTest, AConfigurationTakesTheLinearCurveAndPublishesTheDesiredRange) {
  MakeControl(kGain);
  // Input controls accept the linear curve alone, so the value 6 is refused with an exception.
  EXPECT_EQ(ErrorOf([&] { Configure(ox::HardwareOnly, {-30.0, 0.0}, 0.0, 0.0, 6); }),
            "inTransferFunction must be VLVolumeCurve::kLinearCurve for input Volume Controls.");
  Configure(ox::SoftwareHardwareMix, {-60.0, 10.0}, -20.0, 0.0);
  // Two ranges exist side by side. Clients read the desired -60 to 10, although it is wider than
  // the device can do, while GetVolumeCurveRangeDB keeps to the device's own -40 to 0. Neither is
  // the hardware part of -20 to 0 from the configuration.
  const CorvailValueRange published = ReadRange(*mControl);
  EXPECT_EQ(published.mMinimum, -60.0);
  EXPECT_EQ(published.mMaximum, 10.0);
  const CorvailValueRange device = mControl->GetVolumeCurveRangeDB();
  EXPECT_EQ(device.mMinimum, -40.0);
  EXPECT_EQ(device.mMaximum, 0.0);
  EXPECT_EQ(ReadUInt32(*mControl, "vcsp"), 1u);
  std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
  // Splitting into several ranges is not supported for input, whatever the ranges are.
  EXPECT_EQ(ErrorOf([&] { mControl->Reconfigure({{-10.0, 0.0}}, nullptr, owned, 0); }),
            "Not implemented for input volume control");
  EXPECT_EQ(mControl->GetVolumeCurve(), nullptr);
}

TEST_F(InputVolumeControlTest, AHardwarePartOnADeviceWithoutGainIsRefusedBeforeAnythingChanges) {
  MakeControl(kRangeOnly);
  // With no hardware part, the whole gain of -12 goes to the command.
  Configure(ox::SoftwareHardwareMix, {-40.0, 0.0});
  Write(*mControl, "vold", -12.0f);
  ASSERT_EQ(mCommand->Volumes(), std::vector<float>{-12.0f});
  // Kept under its own name because Configure hands over mCommand, which is about to be replaced.
  const auto previous = mCommand;
  mCommand = std::make_shared<FakeCommand>();
  EXPECT_EQ(ErrorOf([&] { Configure(ox::SoftwareOnly, {-40.0, 0.0}, -20.0, 0.0); }),
            "Non-zero HW volume configured but physical device does not support HW volume");
  // The refusal comes before the new command has been told anything.
  EXPECT_TRUE(mCommand->Events().empty());
  // The earlier command still takes the gain, and it was not told to send it again.
  Write(*mControl, "vold", -12.0f);
  Write(*mControl, "vold", -14.0f);
  // The repeated -12 does not appear twice. Had the refused configuration reset what was last
  // sent, as an accepted one does, it would.
  EXPECT_EQ(previous->Volumes(), (std::vector<float>{-12.0f, -14.0f}));
  EXPECT_TRUE(mCommand->Volumes().empty());
}

TEST_F(InputVolumeControlTest, ADefaultIsKeptAtEitherEndAndAppliedOnRequest) {
  MakeControl(kGain);
  Configure(ox::HardwareOnly, {-30.0, -10.0});
  struct Case {
    float mDefault;
    bool mKept;
  };
  // Both ends of the range count as inside. -9.5 lies half a decibel above the maximum and is
  // refused with a log line.
  for (const Case& c : {Case{-30.0f, true}, Case{-10.0f, true}, Case{-9.5f, false}}) {
    EXPECT_EQ(mControl->StoreDefaultVolumeDecibels(c.mDefault), c.mKept) << c.mDefault;
  }
  EXPECT_EQ(CountText(mSink, "inDefaultVolume (-9.500000) is out of range of the valid hardware volume range "
                             "[-30.000000, -10.000000]."),
            1u);
  // The refused default cleared the kept one.
  Write(*mControl, "vold", -20.0f);
  // With no default kept, the write has no effect. Had -30 or -10 survived the refusal, the gain
  // would have left -20.
  WriteUInt32(*mControl, "mvod", 0);
  EXPECT_FLOAT_EQ(ReadFloat(*mControl, "vold"), -20.0f);
  ASSERT_TRUE(mControl->StoreDefaultVolumeDecibels(-25.0f));
  // The write itself is the trigger, since a value of 0 is enough to apply the default.
  WriteUInt32(*mControl, "mvod", 0);
  EXPECT_FLOAT_EQ(DeviceGain(), -25.0f);
  EXPECT_EQ(CountText(mSink, "Applying default input gain of -25.000000 dB"), 1u);
  EXPECT_EQ(ErrorOf([&] { ReadUInt32(*mControl, "mvod"); }),
            "Attempt to GetPropertyData for kOrvexDevicePropertyApplyMasterVolumeDefault.  This property is "
            "write-only.");
}

TEST_F(InputVolumeControlTest, MuteIsCachedOnlyWhenTheDeviceTakesIt) {
  struct Case {
    const char* mJson;
    const char* mUID;
    std::string mError;
    uint32_t mCached;
  };
  // The device is asked first and the cache follows: when the device refuses with "nope", the
  // control still reads 0. The UIDs differ because both devices are added to the same host.
  for (const Case& c : {Case{kGain, "Mic", "none", 1}, Case{kFixedMute, "Fixed", "nope", 0}}) {
    MakeControl(c.mJson, 59, c.mUID);
    EXPECT_EQ(ErrorOf([&] { WriteUInt32(*mControl, "mute", 1); }), c.mError) << c.mUID;
    EXPECT_EQ(ReadUInt32(*mControl, "mute"), c.mCached) << c.mUID;
  }
}

TEST_F(InputVolumeControlTest, OnlyASoftwareOnlyChangeIsToldByTheControlItself) {
  MakeControl(kGain);
  Configure(ox::SoftwareHardwareMix, {-40.0, 0.0}, -20.0, 0.0);
  Heard heard;
  ASSERT_TRUE(mControl->RegisterRelayedListener(Addr("vold"), &Heard::Proc, &heard));
  // Not every answered address can be listened to. Registering for a conversion address returns
  // false, but unregistering from it throws.
  EXPECT_FALSE(mControl->RegisterRelayedListener(Addr("v2db"), &Heard::Proc, &heard));
  EXPECT_EQ(ErrorOf([&] { mControl->UnregisterRelayedListener(Addr("v2db"), &Heard::Proc, &heard); }), "who?");
  // Each step: the gain written and how many notices the listener has had after it.
  for (const auto& [gain, told] : {std::pair<float, int>{-30.0f, 1}, {-35.0f, 2}, {-35.0f, 2}, {-10.0f, 3}}) {
    Write(*mControl, "vold", gain);
    Settle();
    EXPECT_EQ(heard.mCount, told) << gain;
  }
  EXPECT_TRUE(mControl->UnregisterRelayedListener(Addr("vold"), &Heard::Proc, &heard));
  Write(*mControl, "vold", -30.0f);
  Settle();
  // The device did change with the last write, so an unchanged count shows that the listener is
  // really gone.
  EXPECT_EQ(heard.mCount, 3);
}

TEST_F(InputVolumeControlTest, TheDeviceListenerFollowsTheDeviceAndLetsNoExceptionOut) {
  MakeControl(kGain);
  Configure(ox::HardwareOnly, {-30.0, 0.0});
  const CorvailPropertyAddress vold = Addr("vold", "inpt");
  // Element 2 does not belong to the control, which was built for element 0.
  const CorvailPropertyAddress other = {FourCC("vold"), FourCC("inpt"), 2};
  struct Case {
    uint32_t mCount;
    const CorvailPropertyAddress* mAddresses;
    bool mWithControl;
    const char* mLine;
  };
  // Each row spoils one argument and leaves the rest valid, so the logged line shows which check
  // fired.
  for (const Case& c : {Case{0, &vold, true, "inNumberAddresses is 0."}, Case{1, &vold, false, "inClientData is NULL."},
                        Case{1, nullptr, true, "inAddresses is NULL."},
                        Case{1, &other, true, "inAddresses[0].mElement != This->mElement."}}) {
    // The listener reports success even for bad arguments: the exception is caught inside and
    // logged, and the caller sees 0.
    EXPECT_EQ(InputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(
                  mDevice.get(), c.mCount, c.mAddresses, c.mWithControl ? mControl.get() : nullptr),
              0);
    EXPECT_EQ(CountText(mSink, std::string("EXCEPTION (std::logic_error): \"") + c.mLine + "\""), 1u) << c.mLine;
  }
  // In hardware-only mode the device's own gain becomes the control's, held to the range.
  for (const auto& [device, kept] : {std::pair<float, float>{-12.0f, -12.0f}, {-36.0f, -30.0f}}) {
    ASSERT_EQ(mHost->ChangeObjectProperty(mDeviceID, vold, corvail::PropertyValue::Of(device)), 0);
    // Called directly, so the control can be read straight afterwards without settling the host.
    // -12 is taken as it is, and -36 is held to the configured minimum of -30.
    EXPECT_EQ(InputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(mDevice.get(), 1, &vold, mControl.get()), 0);
    EXPECT_FLOAT_EQ(ReadFloat(*mControl, "vold"), kept) << device;
  }
}

}  // namespace
}  // namespace volumetest
