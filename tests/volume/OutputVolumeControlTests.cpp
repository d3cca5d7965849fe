/*
 * Drives the output volume control from both ends: a device in the in-process host holds the
 * hardware part of a volume, and a fake command records the software part. A test first builds
 * device and control with MakeControl(), then gives mode, curve range and command with
 * Configure(), and only then writes 'volm', which the control splits between the two. Results are
 * read from the device, from the command's events and from the captured log. Later tests cover
 * mute, the further properties, ducking, an external volume handler and listeners. The last one
 * puts a chain with a test processor in place of the fake command.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "VolumeControlTestSupport.h"
#include "VolumeTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "services/NotificationManager.h"
#include "utilities/TolvaneQB.h"
#include "volume/MuteStateModel.h"
#include "physical/OutputVolumeControl_HAL_Common.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace volumetest {
namespace {

using ox::OutputVolumeControl_HAL_Common;
using oxtest::CountStartingWith;
using oxtest::CountText;

// The hardware covers -30 to 0 dB, so a wider curve leaves a part over for software. The leading
// comma is there because the text is added to a device's JSON after other members.
constexpr const char* kVolume = ", \"controls\": [{\"type\": \"volume\", \"range\": [-30, 0], \"decibels\": -6}]";
constexpr const char* kVolumeAndMute =
    ", \"controls\": [{\"type\": \"volume\", \"range\": [-30, 0]}, {\"type\": \"mute\", \"value\": false}]";

class OutputVolumeControlTest : public HALVolumeControlTest<OutputVolumeControl_HAL_Common> {
 protected:
  // A device of the extra JSON and a control over its output element 0.
  void MakeControl(const std::string& inExtra, uint32_t inFlags = 74) {
    // The host has to know the device and be idle before the device object is made from its ID.
    // The control gets a bare pointer to that object, so mDevice must stay alive as long as
    // mControl is used.
    mDeviceID = AddDevice(physicaltest::DeviceJson("Vol", inExtra));
    mHost->WaitForIdle();
    mDevice = std::make_shared<physicaltest::TestHALDevice>(mDeviceID, "Vol");
    mControl = std::make_unique<OutputVolumeControl_HAL_Common>(mDevice.get(), FourCC("outp"), 0, 0, inFlags, nullptr);
  }
  // The hardware limits stay at 0 in the tests that don't use the mixed mode; those that do pass
  // -30 and 0, the range of the device.
  void Configure(uint32_t inMode, CorvailValueRange inRange, double inHardwareMinimum = 0.0,
                 double inHardwareMaximum = 0.0) {
    const ox::VolumeConfiguration configuration = Configuration(inMode, mCommand, inHardwareMinimum, inHardwareMaximum);
    std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
    mControl->SetVolumeCurveRangeDB(inRange, 0, &configuration, owned, 0);
  }
  // Writes the scalar that sits at the decibel value on the control's curve.
  void WriteDecibels(float inDecibels) { Write(*mControl, "volm", ReadFloat(*mControl, "db2v", inDecibels)); }
  float DeviceFloat(const char (&inSelector)[5]) const { return DeviceValue<float>(inSelector, "outp"); }
  uint32_t DeviceUInt32(const char (&inSelector)[5]) const { return DeviceValue<uint32_t>(inSelector, "outp"); }
};

// --- the split ---------------------------------------------------------------------------------

struct SplitCase {
  // All four are decibels, and in each case mHardware and mSoftware add up to mVolume.
  double mCurveMaximum;
  float mVolume;
  float mHardware;
  float mSoftware;
};

TEST_F(OutputVolumeControlTest, MixModeSplitsAtTheHardwareLimits) {
  MakeControl(kVolume);
  // The hardware gets the volume limited to -30 to 0, the software the rest. So -40 becomes -30
  // and -10, -12 fits into the hardware whole, and 6, on a curve that goes up to 12, becomes 0 and
  // 6.
  for (const SplitCase& c : {SplitCase{0.0, -40.0f, -30.0f, -10.0f}, SplitCase{0.0, -12.0f, -12.0f, 0.0f},
                             SplitCase{12.0, 6.0f, 0.0f, 6.0f}}) {
    Configure(ox::SoftwareHardwareMix, {-60.0, c.mCurveMaximum}, -30.0, 0.0);
    WriteDecibels(c.mVolume);
    EXPECT_NEAR(DeviceFloat("vold"), c.mHardware, 1e-3) << c.mVolume;
    // Stops the test here if nothing was sent, because back() on an empty vector is undefined.
    ASSERT_FALSE(mCommand->Volumes().empty());
    EXPECT_NEAR(mCommand->Volumes().back(), c.mSoftware, 1e-3) << c.mVolume;
  }
}

TEST_F(OutputVolumeControlTest, HardwareOnlyWithoutHardwareVolumeFailsWhenApplied) {
  MakeControl("");
  // The configuration is accepted even though the device has no volume control; the error comes
  // with the write, when the mode is applied.
  Configure(ox::HardwareOnly, {-60.0, 0.0});
  EXPECT_EQ(ErrorOf([&] { Write(*mControl, "volm", 0.5f); }),
            "Volume Mode is HardwareOnly but physical device does not support HW volume");
}

TEST_F(OutputVolumeControlTest, ADeviceInItsOwnSoftwareModeGetsTheSoftwarePartAndTheAttenuation) {
  MakeControl(std::string(kVolume) + ", \"properties\": [{\"selector\": \"swen\", \"value\": {\"u32\": 1}}]");
  mCommand->mAttenuation = -3.0f;
  Configure(ox::SoftwareHardwareMix, {-60.0, 0.0}, -30.0, 0.0);
  WriteDecibels(-40.0f);
  // The split of -40 is -30 for hardware and -10 for software. In this mode the device gets the
  // software part with the attenuation added, -10 + -3 = -13, in place of the -30.
  EXPECT_NEAR(DeviceFloat("vold"), -13.0f, 1e-3);
  EXPECT_EQ(CountText(mSink, "Software Volume Mode Enabled!"), 1u);
}

TEST_F(OutputVolumeControlTest, AnUnchangedVolumeIsSentOnceAndTheHardwareWrittenAgainAfterAConfiguration) {
  MakeControl(kVolume);
  Configure(ox::SoftwareHardwareMix, {-60.0, 0.0}, -30.0, 0.0);
  Write(*mControl, "volm", 0.25f);
  Write(*mControl, "volm", 0.25f);
  // The second write of 0.25 changes nothing and isn't sent on to the command.
  EXPECT_EQ(mCommand->Volumes().size(), 1u);
  // Counted after the first two writes, so the check below sees only what the new configuration
  // and the write after it add.
  const size_t writes = oxtest::CountStartingWith(mSink, "Setting hardware volume to ");
  // The same configuration again, yet it makes the control forget that 0.25 was already written:
  // the next write reaches the hardware once more.
  Configure(ox::SoftwareHardwareMix, {-60.0, 0.0}, -30.0, 0.0);
  Write(*mControl, "volm", 0.25f);
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "Setting hardware volume to "), writes + 1);
}

TEST_F(OutputVolumeControlTest, TheCommandHearsTheHardwarePartBeforeARiseAndFromTheSerializerAfterAWrite) {
  MakeControl(kVolume);
  // Curve and hardware cover the same range here, so the whole volume is the hardware part.
  Configure(ox::SoftwareHardwareMix, {-30.0, 0.0}, -30.0, 0.0);
  // Commands now wait in the serializer until the test runs them, which keeps the notices of the
  // write itself apart from the one that the queued command gives.
  mSerializer.mRunAtOnce = false;
  // The first volume, -12, gives one notice during the write. Going up from -12 to -3 gives two.
  for (const auto& [volume, told] : {std::pair<float, std::vector<std::string>>{-12.0f, {"hardware -12.000000"}},
                                     {-3.0f, {"hardware -3.000000", "hardware -3.000000"}}}) {
    mCommand->ClearEvents();
    WriteDecibels(volume);
    std::vector<std::string> hardware;
    for (const std::string& event : mCommand->Events()) {
      if (event.rfind("hardware", 0) == 0) hardware.push_back(event);
    }
    EXPECT_EQ(hardware, told) << volume;
    std::vector<std::unique_ptr<ox::SystemSettingsCommand>> queued;
    // The command may not be there yet when the write returns. The wait ends after ten seconds at
    // the latest, so one that doesn't come fails the ASSERT instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (queued.empty() && std::chrono::steady_clock::now() < deadline) {
      queued = mSerializer.Take();
      std::this_thread::yield();
    }
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->Description(), "Generic lambda command: PlaybackDosimetry HW readonly volume");
    // Running the command by hand tells the fake command the hardware part again, which the next
    // line finds as the last event.
    EXPECT_EQ(queued[0]->Execute().mRouteChangeReason, FourCC("rred"));
    EXPECT_EQ(mCommand->Events().back(), told.back());
  }
  // Calling an empty std::function throws std::bad_function_call, so a command without a lambda
  // can be built and fails only in Execute().
  ox::GenericLambdaCommand empty("empty", {});
  EXPECT_THROW(empty.Execute(), std::bad_function_call);
}

TEST_F(OutputVolumeControlTest, TwoRangesSplitTheRawScaleInHalves) {
  MakeControl(kVolume);
  std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
  const ox::VolumeConfiguration configuration = Configuration(ox::SoftwareOnly, mCommand);
  mControl->Reconfigure({{-60.0, -20.0}, {-20.0, 0.0}}, &configuration, owned, 0);
  // Two ranges share the raw scale: 2147483647 / 2 is 1073741823 in whole numbers, and the points
  // lie at 0, 1 and 2 steps. The last is therefore 2147483646, one below the maximum.
  EXPECT_EQ(CountText(mSink, "Max: 2147483647 Step size: 1073741823, VolumeCurve Scalar points: { 0, 1073741823, "
                             "2147483646 }"),
            1u);
  // Half the scale is where the ranges meet, at -20 dB. The lower range fills only half the scale
  // although it spans 40 of the 60 decibels.
  EXPECT_NEAR(ReadFloat(*mControl, "v2db", 0.5f), -20.0f, 1e-3);
}

TEST_F(OutputVolumeControlTest, ConfigurationRefusesRangesUpsideDownOrMissing) {
  MakeControl(kVolume);
  EXPECT_EQ(ErrorOf([&] { Configure(ox::HardwareOnly, {0.0, -10.0}); }),
            "Argument desiredVolumeCurveRangeDB's mMaximum (%f) < mMinimum (%f)");
  std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
  // The configuration is null as well, and the error reported is still the one about the empty
  // list.
  EXPECT_EQ(ErrorOf([&] { mControl->Reconfigure({}, nullptr, owned, 0); }), "Empty vector of curve ranges");
}

// --- mute --------------------------------------------------------------------------------------

class CountingMute : public ox::SoftwareMuteInterface {
 public:
  // Counts calls, not changes of state, so a repeated request shows too.
  void EnableSoftwareMute() override { ++mEnabled, mMuted = true; }
  void DisableSoftwareMute() override { ++mDisabled, mMuted = false; }
  bool IsMuted() const override { return mMuted; }
  int mEnabled = 0;
  int mDisabled = 0;
  bool mMuted = false;
};

TEST(MuteStateModelTest, MutesAtTheBottomOfACurveOrOnRequestAndUnmutesEveryOtherTime) {
  const ox::VLVolumeCurve curve(0, -60.0, 0.0);
  // Bottom and top are the same value here, so a volume at the bottom is also full volume and must
  // not mute.
  const ox::VLVolumeCurve flat(0, -20.0, -20.0);
  struct Case {
    const ox::VLVolumeCurve* mCurve;
    float mDecibels;
    bool mExplicit;
    bool mMuted;
  };
  // The bottom has a small tolerance: -59.9995 is 0.0005 above it and still mutes, -59.99 is 0.01
  // above it and doesn't. An explicit request mutes at any volume, as -10 shows.
  for (const Case& c : {Case{&curve, -60.0f, false, true}, Case{&curve, -59.9995f, false, true},
                        Case{&curve, -59.99f, false, false}, Case{&curve, -10.0f, true, true},
                        Case{&flat, -20.0f, false, false}}) {
    CountingMute target;
    const ox::MuteStateModel::Decision decision = ox::MuteStateModel::Decide(*c.mCurve, c.mDecibels, c.mExplicit, target);
    // The target is unmuted from the start, and the expected count of one disable shows that
    // Apply() unmutes even when nothing was muted.
    ox::MuteStateModel::Apply(decision.mNextMuted, c.mExplicit, target);
    EXPECT_EQ(decision.mNextMuted, c.mMuted) << c.mDecibels;
    EXPECT_EQ(target.mEnabled, c.mMuted ? 1 : 0) << c.mDecibels;
    EXPECT_EQ(target.mDisabled, c.mMuted ? 0 : 1) << c.mDecibels;
  }
}

TEST_F(OutputVolumeControlTest, SoftwareMuteFollowsTheVolumeAndOnlyAWriteOfOneIsAnExplicitMute) {
  MakeControl(kVolume);
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  // Scalar 0 is the bottom of the curve, -60 dB, so the volume alone mutes without a write of
  // 'mute'.
  Write(*mControl, "volm", 0.0f);
  EXPECT_TRUE(mControl->IsMuted());
  EXPECT_FLOAT_EQ(mCommand->Volumes().back(), mCommand->GetMuteVolume(ox::kVolumeUnitTypeDecibels));
  Write(*mControl, "volm", 0.5f);
  EXPECT_FALSE(mControl->IsMuted());
  WriteUInt32(*mControl, "mute", 1);
  EXPECT_TRUE(mControl->IsMuted());
  EXPECT_EQ(ReadUInt32(*mControl, "mute"), 1u);
  // Anything but 1 is a request to unmute, and 'mute' then reads as 0, not as the 2 that was
  // written.
  WriteUInt32(*mControl, "mute", 2);
  EXPECT_FALSE(mControl->IsMuted());
  EXPECT_EQ(ReadUInt32(*mControl, "mute"), 0u);
}

TEST_F(OutputVolumeControlTest, ADeviceWithMuteIsMutedInHardwareAndTheCommandIsLeftAlone) {
  MakeControl(kVolumeAndMute);
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  // Drops the events of the configuration, so that only those caused by the mute writes are looked
  // at.
  mCommand->ClearEvents();
  WriteUInt32(*mControl, "mute", 1);
  EXPECT_EQ(DeviceUInt32("mute"), 1u);
  WriteUInt32(*mControl, "mute", 0);
  EXPECT_EQ(DeviceUInt32("mute"), 0u);
  // The word is searched for anywhere in the event, which catches "unmute" as well.
  for (const std::string& event : mCommand->Events()) EXPECT_EQ(event.find("mute"), std::string::npos) << event;
}

// --- properties --------------------------------------------------------------------------------

TEST_F(OutputVolumeControlTest, AnswersItsListAndConfirmationsWithDuckingWhileTheCommandDucks) {
  MakeControl(kVolume);
  mCommand->mDucking = true;
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  size_t answered = 0;
  for (const char* selector : {"volm", "vlma", "vdb#", "v2db", "db2v", "divc", "vcsp", "xvol", "?vls", "dvsf", "mute",
                               "vasd", "vcen", "mvod", "vold", "swen"}) {
    uint32_t code = 0;
    // Packs the characters with the first in the highest byte: "volm" becomes 0x766F6C6D. The cast
    // to uint8_t keeps a negative char from setting the bits above its own byte.
    for (int i = 0; i < 4; ++i) code = (code << 8) | static_cast<uint8_t>(selector[i]);
    if (mControl->HasProperty({code, FourCC("glob"), 0})) ++answered;
  }
  // Sixteen selectors are asked and 13 answered while the command ducks. 'vasd' depends on that
  // and is gone as soon as mDucking is false.
  EXPECT_EQ(answered, 13u);
  mCommand->mDucking = false;
  EXPECT_FALSE(mControl->HasProperty(Addr("vasd")));
  EXPECT_EQ(ReadUInt32(*mControl, "vcen"), 0u);
  EXPECT_EQ(ReadUInt32(*mControl, "vcsp"), 1u);
  // The object is a temporary that ends with the statement; what counts is whether its constructor
  // throws for the flags.
  const auto make = [&](uint32_t flags) { OutputVolumeControl_HAL_Common(mDevice.get(), FourCC("outp"), 0, 0, flags, nullptr); };
  EXPECT_EQ(ErrorOf([&] { make(1); }), "Output VolumeControls do not support decibel volume.");
  EXPECT_EQ(ErrorOf([&] { make(0); }), "propertyFlags has no flags.");
}

TEST_F(OutputVolumeControlTest, TheRangeIsReadWithItsExactSizeOnly) {
  MakeControl(kVolume);
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  EXPECT_EQ(ReadRange(*mControl).mMinimum, -60.0);
  // Room for 20 bytes isn't the size of a range, and a buffer is refused when its size differs at
  // all, not just when it is too small.
  char buffer[20] = {};
  uint32_t size = sizeof(buffer);
  EXPECT_EQ(ErrorOf([&] { mControl->GetPropertyData(Addr("vdb#"), 0, nullptr, size, buffer); }), "!siz");
  EXPECT_EQ(ErrorOf([&] { Write(*mControl, "vdb#", 1.0f); }), "!siz");
}

TEST_F(OutputVolumeControlTest, TheScalarFactorBringsTheVolumeToTheWantedDecibels) {
  MakeControl(kVolume);
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  Write(*mControl, "volm", 0.5f);
  // Starting from 0.5, a wanted 0.25 needs the factor 0.25 / 0.5 = 0.5. A wanted 0.75 would need
  // 1.5, but the answer stops at 1.0.
  for (const auto& [wanted, factor] : {std::pair<float, double>{0.25f, 0.5}, {0.75f, 1.0}}) {
    const double decibels = ReadFloat(*mControl, "v2db", wanted);
    double answer = -1.0;
    uint32_t size = sizeof(answer);
    // The wanted decibels go in as the qualifier and the factor comes back as the value, both
    // doubles.
    mControl->GetPropertyData(Addr("dvsf"), sizeof(decibels), &decibels, size, &answer);
    EXPECT_NEAR(answer, factor, 1e-4) << wanted;
  }
}

TL::QB::DictionaryRef DuckDictionary(bool inWithTime) {
  std::vector<std::pair<const char*, TL::QB::ObjectRef>> entries;
  TL::QB::DictionaryRef dictionary(QBDictionaryCreateMutable(nullptr, 4, &kQBTypeDictionaryKeyCallBacks,
                                                             &kQBTypeDictionaryValueCallBacks));
  const auto add = [&](const char* key, float value) {
    // Key and value are temporaries that end with this statement, so the dictionary has to hold
    // references of its own, which is what the callbacks given at its creation are for. The cast
    // is needed because the wrapper hands out a const reference to what was created mutable.
    QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(dictionary.get()),
                         TL::QB::MakeString(key).get(), TL::QB::MakeNumberFromFloat(value).get());
  };
  add("ducking type", 1.0f);
  add("ducking enable", 1.0f);
  add("ducking gain", -12.0f);
  if (inWithTime) add("ducking time", 0.5f);
  return dictionary;
}

TEST_F(OutputVolumeControlTest, DuckingNeedsADictionaryWithEveryKey) {
  MakeControl(kVolume);
  mCommand->mDucking = true;
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  mCommand->ClearEvents();
  const auto write = [&](const void* reference) {
    // The value of the property is the reference itself, so its address is passed with the size of
    // a pointer.
    mControl->SetPropertyData(Addr("vasd"), 0, nullptr, sizeof(reference), &reference);
  };
  // The dictionary is a temporary that lives until the whole call expression ends, so it is still
  // there while write() runs.
  EXPECT_EQ(ErrorOf([&] { write(DuckDictionary(false).get()); }), "nope");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexDevicePropertyDucking - "
                             "kOrvexPlugInDuckingTimeKey is required\""),
            1u);
  const TL::QB::StringRef notADictionary = TL::QB::MakeString("ducking");
  EXPECT_EQ(ErrorOf([&] { write(notADictionary.get()); }), "nope");
  // Neither the dictionary lacking the time nor the string got as far as the command.
  EXPECT_TRUE(mCommand->Events().empty());
  write(DuckDictionary(true).get());
  // The numbers are type, enable, gain and time, in that order.
  EXPECT_EQ(mCommand->Events(), std::vector<std::string>{"duck 1 1 -12.000000 0.500000"});
}

// The handler is a plain function that can't capture anything, so what it hears is kept in
// globals.
std::atomic<int> sHandlerCalls{0};
std::atomic<float> sHandlerVolume{-1.0f};
void RecordVolume(uint32_t, void*, float inVolume) {
  ++sHandlerCalls;
  sHandlerVolume = inVolume;
}

TEST_F(OutputVolumeControlTest, AnExternalHandlerIsAcceptedOnlyAsAHandleTheHostIssued) {
  MakeControl(kVolume);
  Configure(ox::SoftwareOnly, {-60.0, 0.0});
  Write(*mControl, "volm", 0.5f);
  const size_t volumes = mCommand->Volumes().size();
  // The first number should be a handle given out by the host; here it is the bare address of the
  // function, which the control refuses.
  const uint64_t forged[2] = {reinterpret_cast<uintptr_t>(&RecordVolume), 0};
  EXPECT_EQ(ErrorOf([&] { mControl->SetPropertyData(Addr("xvol"), 0, nullptr, sizeof(forged), forged); }), "nope");
  Write(*mControl, "volm", 0.25f);
  // After the refusal the volume still goes to the command, one more than before, and the function
  // wasn't called.
  EXPECT_EQ(mCommand->Volumes().size(), volumes + 1);
  EXPECT_EQ(sHandlerCalls, 0);

  const uint64_t issued[2] = {CorvailRegisterVolumeNotificationProc(&RecordVolume), 0};
  mControl->SetPropertyData(Addr("xvol"), 0, nullptr, sizeof(issued), issued);
  Write(*mControl, "volm", 0.75f);
  EXPECT_FLOAT_EQ(sHandlerVolume, 0.75f);
  // The count stays at volumes + 1: while the handler is set, it gets the scalar and the command
  // gets no volume.
  EXPECT_EQ(mCommand->Volumes().size(), volumes + 1);

  // Removing it gives the command the volume again at once.
  const uint64_t none[2] = {0, 7};
  const int calls = sHandlerCalls;
  // A first number of zero removes the handler, whatever the second one holds, here 7.
  mControl->SetPropertyData(Addr("xvol"), 0, nullptr, sizeof(none), none);
  EXPECT_EQ(mCommand->Volumes().size(), volumes + 2);
  Write(*mControl, "volm", 0.5f);
  EXPECT_EQ(sHandlerCalls, calls);
  EXPECT_EQ(mCommand->Volumes().size(), volumes + 3);
}

// --- listeners ---------------------------------------------------------------------------------

bool WaitFor(const std::atomic<int>& inCount, int inAtLeast) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The count is looked at before the clock, so a count that has been reached gives true even
  // after the deadline.
  while (inCount < inAtLeast) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(OutputVolumeControlTest, ScalarListenersHearEveryApplicationDecibelTriggersOnlyTheirOwn) {
  MakeControl(kVolume);
  Configure(ox::HardwareOnly, {-30.0, 0.0});
  Heard all;
  Heard volume;
  ASSERT_TRUE(mControl->RegisterRelayedListener(Addr("vlma"), &Heard::Proc, &all));
  ASSERT_TRUE(mControl->RegisterRelayedListener(Addr("volm"), &Heard::Proc, &volume));
  // A listener can't be registered for the range; the call throws instead of returning false.
  EXPECT_EQ(ErrorOf([&] { mControl->RegisterRelayedListener(Addr("vdb#"), &Heard::Proc, &all); }), "who?");
  Write(*mControl, "volm", 0.25f);
  Write(*mControl, "volm", 0.75f);
  // Each application: its own 'vlma' notice and the device's 'vold' change.
  ASSERT_TRUE(WaitFor(all.mCount, 4));
  ASSERT_TRUE(WaitFor(volume.mCount, 2));
  // WaitFor() only shows that at least so many notices came. Letting the host go idle and then
  // running an empty block on the notification queue lets late ones arrive, so that the exact
  // counts below mean something.
  mHost->WaitForIdle();
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(all.mCount, 4);
  EXPECT_EQ(volume.mCount, 2);
  // The listeners point at locals of this test, so they have to be taken off before it returns.
  EXPECT_TRUE(mControl->UnregisterRelayedListener(Addr("vlma"), &Heard::Proc, &all));
  EXPECT_TRUE(mControl->UnregisterRelayedListener(Addr("volm"), &Heard::Proc, &volume));
}

TEST_F(OutputVolumeControlTest, TheDeviceVolumeMovesTheScalarUnlessItIsTheCommittedOne) {
  MakeControl(kVolume);
  Configure(ox::HardwareOnly, {-30.0, 0.0});
  Write(*mControl, "volm", 0.5f);
  const CorvailPropertyAddress vold = Addr("vold", "outp");
  // Called by hand as the device's notice would call it. The device still holds the value that the
  // control wrote, so this is no change from outside and the scalar stays.
  OutputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(mDevice.get(), 1, &vold, mControl.get());
  EXPECT_EQ(CountStartingWith(mSink, "Device initiated volume change - Previous"), 0u);
  EXPECT_FLOAT_EQ(ReadFloat(*mControl, "volm"), 0.5f);

  ASSERT_EQ(mHost->ChangeObjectProperty(mDeviceID, vold, corvail::PropertyValue::Of(-3.0f)), 0);
  OutputVolumeControl_HAL_Common::PhysicalDevicePropertyListener(mDevice.get(), 1, &vold, mControl.get());
  EXPECT_EQ(CountStartingWith(mSink, "Device initiated volume change - Previous"), 1u);
  // On the curve from -30 to 0 the device's -3 dB lies at 27 / 30 = 0.9.
  EXPECT_NEAR(ReadFloat(*mControl, "volm"), 0.9f, 1e-4);
}

// --- the speaker of the phone profile with a chain ----------------------------------------------

TEST_F(OutputVolumeControlTest, TheSpeakerVolumeReachesTheDeviceAndTheChainsVolumeProcessorAsSplit) {
  oxtest::SetUpVolumeTests();
  const std::shared_ptr<ox::DSPChain> chain = oxtest::MakeChain("speaker");
  const oxtest::TestProcessor processor = oxtest::MakeTestProcessor(FourCC("voli"));
  auto aggregate = std::make_shared<ox::AggregateVolumeCommand>(chain);
  std::unique_ptr<ox::VolumeCommand> child = ox::MuteByVolumeProperty(1, 0).Create(chain);
  // The child gets its processor before it moves into the aggregate, because child is empty
  // afterwards.
  child->MapProcessor(FourCC("voli"), processor.id(), nullptr, 0);
  aggregate->AddVolumeCommand(std::move(child));

  // This device isn't added by the test: the host already has it, and it is looked up by its UID.
  mDeviceID = mHost->FindDeviceByUID("Speaker");
  mDevice = Make("Speaker");
  mControl = std::make_unique<OutputVolumeControl_HAL_Common>(mDevice.get(), FourCC("outp"), 0, 0, 74, nullptr);
  const ox::VolumeConfiguration configuration = Configuration(ox::SoftwareHardwareMix, aggregate, -30.0, 0.0);
  std::unique_ptr<ox::VolumeControl::OwnedObject> owned;
  mControl->SetVolumeCurveRangeDB({-64.0, 0.0}, 0, &configuration, owned, 0);
  // The curve goes down to -64, but the split follows the hardware minimum of -30: -40 leaves -10
  // for the processor, and -12 leaves it 0.
  for (const auto& [volume, hardware, software] :
       {std::tuple<float, float, float>{-40.0f, -30.0f, -10.0f}, {-12.0f, -12.0f, 0.0f}}) {
    WriteDecibels(volume);
    EXPECT_NEAR(DeviceFloat("vold"), hardware, 1e-3) << volume;
    EXPECT_NEAR(processor.unit->Parameter(1), software, 1e-3) << volume;
  }
}

}  // namespace
}  // namespace volumetest
