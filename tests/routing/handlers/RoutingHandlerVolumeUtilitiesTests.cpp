// The volume utilities of the handlers: output curves and software volume modes, the global and
// per-virtual-device controls, input limits and defaults, and the modes that publish input volume.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "FakeUnderlyingStream.h"
#include "LogTexts.h"
#include "TestPorts.h"
#include "RecordingVolumeControl.h"
#include "FakePhysicalDevice.h"
#include "log/CaptureSink.h"
#include "routing/model/RouteProcessingInfo.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/SubPortConfiguration.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "utilities/Log.h"
#include "physical/OutputVolumeControl_HAL_Common.h"
#include "volume/VolumeCommand.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// This matches a part of a message, for texts that are logged with something around them. A
// message counts once even if the text occurs in it several times.
size_t CountContaining(const logging::CaptureSink& inSink, const std::string& inText) {
  size_t count = 0;
  for (const std::string& message : inSink.Messages()) count += message.find(inText) != std::string::npos ? 1 : 0;
  return count;
}

// It does nothing when called. The tests that use it need only a command that exists, so that
// software volume counts as available.
class TestCommand : public ox::VolumeCommand {
 public:
  TestCommand() : ox::VolumeCommand({}, ox::kVolumeUnitTypeScalar) {}
  void SetVolume(float) override {}
  void SetMute(bool) override {}
  bool GetMute() override { return false; }
  std::string Describe() override { return "test command"; }
};

class CommandRouteDevice : public oxtest::FakeRouteDevice {
 public:
  // The answer is weak and the aggregate's own member keeps the command alive. With mCommand null
  // the caller gets an empty pointer, which stands for an aggregate without software volume. The
  // port is ignored.
  std::weak_ptr<ox::VolumeCommand> GetSoftwareVolumeCommand(const ox::Port*) const override { return mCommand; }
  std::shared_ptr<ox::VolumeCommand> mCommand;
};

// One side's settings for 'imdf' with the limits given, and an extended description of scope 0.
struct Settings {
  // The map is given the address of this object's own mConfiguration, so a copy of the struct
  // would still point into the original. The description is passed by pointer as well and belongs
  // to the caller, who must keep it alive.
  Settings(uint32_t inSide, ox::Option<float> inMinimum, ox::Option<float> inMaximum, ox::Option<float> inDefault,
           const ox::ExtendedVolumeDescription* inDescription = nullptr)
      : mConfiguration({}, inMinimum, inMaximum, inDefault, ox::Option<ox::DSPChainConfigVector>(),
                       ox::Option<const ox::DevicePropertySettingList*>(), {}),
        mMap(ox::PortConfigurationKey(inSide, FourCC("imdf"), 0), &mConfiguration) {
    if (inDescription != nullptr) mMap.InsertNamedPortSetting(ox::PortConfigurationKey(inSide, FourCC("imdf"), 0), inDescription, 0);
  }
  // Declared before mMap because members are built in declaration order, so the map's constructor
  // receives the address of a finished configuration.
  ox::SubPortConfiguration mConfiguration;
  ox::ConnectionPropertiesMap mMap;
};

class VolumeUtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    // The mode 'imdf' is the one Settings uses in its keys; with another mode here the lookups
    // would not be asking for those entries.
    mInfo.mCategoryMode = ox::CategoryMode{FourCC("cpbk"), FourCC("imdf"), {}};
  }
  logging::CaptureSink mSink;
  ox::MultiRouteProcessingInfo mInfo;
  CommandRouteDevice mAggregate;
};

// Entries outside the range are dropped first and neighbours are then paired. From -60, -40, -20,
// 0, 6 and the range -50 to 0 there remain -40, -20, 0, which make two segments. A single entry
// has no neighbour and gives an empty list.
TEST_F(VolumeUtilitiesTest, ADeviceCurveBecomesTheSegmentsOfItsEntriesInsideTheRange) {
  struct Case {
    std::vector<float> mCurve;
    CorvailValueRange mRange;
    std::vector<std::pair<double, double>> mSegments;
  };
  const Case cases[] = {
      {{-60, -40, -20, 0, 6}, {-50, 0}, {{-40, -20}, {-20, 0}}},
      {{-60, -40, 6}, {0, 0}, {{-60, -40}, {-40, 6}}},  // an empty range keeps every entry
      {{-20}, {-50, 0}, {}},
  };
  oxtest::TestPort port(FourCC("phdr"));
  for (const Case& test : cases) {
    RecordingVolumeControl control({-60, 0}, test.mRange);
    utilities::ConfigureVolumeControl(&control, &mAggregate, &port, &ox::kEmptyConnectionPropertiesMap(), mInfo, 0,
                                      test.mCurve);
    // A curve takes the place of the plain range: the control is given segments once, even when
    // the list is empty, and its range is never set.
    ASSERT_TRUE(control.mRanges.empty());
    ASSERT_EQ(control.mSegments.size(), 1u);
    std::vector<std::pair<double, double>> segments;
    for (const CorvailValueRange& segment : control.mSegments.front()) segments.emplace_back(segment.mMinimum, segment.mMaximum);
    EXPECT_EQ(segments, test.mSegments);
  }
}

// Mode 2 without a command falls back to mode 0 and logs it. Mode 1 with a command uses the
// description's numbers. Mode 3 is kept but leaves the control's full -60 to 0. Mode 5 is not a
// known mode, so it logs a logic error and ends at 0, while an absent mode ends at 0 silently.
TEST_F(VolumeUtilitiesTest, TheSoftwareVolumeModeNeedsTheAggregatesCommandAndOnlyMixedModeTakesTheRanges) {
  struct Case {
    ox::Option<uint32_t> mMode;
    bool mCommand;
    uint32_t mExpectedMode;
    CorvailValueRange mDesired;
    CorvailValueRange mHardware;
    size_t mFallbacks;
    size_t mAssertions;
  };
  const Case cases[] = {
      {ox::Option<uint32_t>(2), false, 0, {-60, 0}, {-60, 0}, 1, 0},
      {ox::Option<uint32_t>(1), true, 1, {-40, -10}, {-20, -5}, 0, 0},
      {ox::Option<uint32_t>(3), true, 3, {-60, 0}, {-60, 0}, 0, 0},
      {ox::Option<uint32_t>(5), true, 0, {-60, 0}, {-60, 0}, 0, 1},
      {ox::Option<uint32_t>(), true, 0, {-60, 0}, {-60, 0}, 0, 0},
  };
  oxtest::TestPort port(FourCC("phdr"));
  for (const Case& test : cases) {
    ox::ExtendedVolumeDescription description;
    if (test.mMode) description.SWVolumeMode = test.mMode.Value();
    // The limits -20 to -5 and the override -40 to -10 are the same in all cases and share no
    // number, so the expected values show where each came from: in mode 1 the override becomes the
    // desired range and the limits become the hardware range.
    description.minVolume = -20.0f;
    description.maxVolume = -5.0f;
    description.override = std::make_pair(-40.0, -10.0);
    const Settings settings(1, {}, {}, {}, &description);
    mAggregate.mCommand = test.mCommand ? std::make_shared<TestCommand>() : nullptr;
    // The log is emptied for each case, so the fallback and assertion counts below belong to this
    // case alone.
    mSink.Clear();
    RecordingVolumeControl control;
    utilities::ConfigureVolumeControl(&control, &mAggregate, &port, &settings.mMap, mInfo, 0, {});
    ASSERT_EQ(control.mRanges.size(), 1u);
    EXPECT_EQ(control.mConfiguration.mMode, test.mExpectedMode);
    EXPECT_EQ(control.mRanges[0].mMinimum, test.mDesired.mMinimum);
    EXPECT_EQ(control.mRanges[0].mMaximum, test.mDesired.mMaximum);
    EXPECT_EQ(control.mConfiguration.mHardwareMinimumDB, test.mHardware.mMinimum);
    EXPECT_EQ(control.mConfiguration.mHardwareMaximumDB, test.mHardware.mMaximum);
    EXPECT_EQ(oxtest::CountText(mSink, "Routing database specified SW volume but no SW volume is associated with the "
                                       "aggregate device...falling back to HW-only volume"),
              test.mFallbacks);
    EXPECT_EQ(CountContaining(mSink, "Logic error: a proper software volume mode was not specified in the routing database"),
              test.mAssertions);
  }
}

// No curve and no extended description are given, so the limits come straight from the
// configuration: -50 to -3, which lies inside the control's -70 to 0 and is narrower at both ends.
TEST_F(VolumeUtilitiesTest, TheDatabaseRangeAndCurveKindReachTheControl) {
  const Settings settings(1, ox::Option<float>(-50.0f), ox::Option<float>(-3.0f), {});
  oxtest::TestPort port(FourCC("phdr"));
  RecordingVolumeControl control({-70, 0}, {-70, 0});
  utilities::ConfigureVolumeControl(&control, &mAggregate, &port, &settings.mMap, mInfo, 0, {});
  ASSERT_EQ(control.mRanges.size(), 1u);
  EXPECT_EQ(control.mRanges[0].mMinimum, -50.0);
  EXPECT_EQ(control.mRanges[0].mMaximum, -3.0);
  EXPECT_EQ(control.mTransferFunction, 0u);
  EXPECT_EQ(control.mConfiguration.mMode, 0u);
  EXPECT_FALSE(control.mHadRemapper);
}

// A chain that holds the units it is given and counts how often it is asked the remapping unit's
// property.
class RemapperQueryChain : public ox::DSPChain {
 public:
  explicit RemapperQueryChain(bool inHoldsRemapper) : ox::DSPChain("queried"), mHoldsRemapper(inHoldsRemapper) {}
  // The answer is false for any property, so even a chain that holds the unit never yields a
  // remapper; the count is the only thing that changes.
  bool HasDSPProperty(ox::DSPProcessorType inType, uint32_t, uint32_t) override {
    if (inType == FourCC("hear")) ++mRemapperQueries;
    return false;
  }
  bool ContainsDSPProcessorType(ox::DSPProcessorType inType) override {
    return mHoldsRemapper && inType == FourCC("hear");
  }
  const bool mHoldsRemapper;
  int mRemapperQueries = 0;
};

// The remapper search asks the property only of a chain that holds the unit: a chain of another
// kind (the host-side protection chain) logs such a question as a fault.
TEST_F(VolumeUtilitiesTest, OnlyAChainHoldingTheRemappingUnitIsAskedItsProperty) {
  const oxtest::ManagersScope managers;
  for (const bool holds : {false, true}) {
    const auto port = std::make_shared<oxtest::TestPort>(FourCC("pspk"));
    const auto underlying = std::make_shared<oxtest::UnderlyingStream>();
    underlying->mIsOutput = true;
    underlying->mFormats = {oxtest::LPCM(2, 32)};
    underlying->mPhysical = oxtest::LPCM(2, 32).mFormat;
    // The helper's result is cast back to the test's type so that the counter can be read. The
    // static cast is valid because the object was created as that type in the same expression.
    auto chain = std::static_pointer_cast<RemapperQueryChain>(ox::MakeSharedDSPChain(new RemapperQueryChain(holds)));
    // The stream takes this second pointer by move, while chain keeps its own share for the check
    // after the configuration.
    std::shared_ptr<ox::DSPChain> given = chain;
    ox::VirtualStream stream(underlying, mAggregate, nullptr, ox::PortList{port}, std::move(given), nullptr, {});
    stream.Initialize();
    // The aggregate stores a plain pointer to a stream that lives for one pass of the loop. It
    // must be removed again before the pass ends, or the aggregate would be left pointing at a
    // destroyed stream.
    mAggregate.mOutputStreams = {&stream};
    RecordingVolumeControl control;
    utilities::ConfigureVolumeControl(&control, &mAggregate, port.get(), &ox::kEmptyConnectionPropertiesMap(), mInfo,
                                      0, {});
    mAggregate.mOutputStreams.clear();
    // The chain that holds the unit is asked exactly once, the other not at all. A count above 1
    // would mean that the search repeats its question.
    EXPECT_EQ(chain->mRemapperQueries, holds ? 1 : 0) << "holds the unit: " << holds;
    EXPECT_FALSE(control.mHadRemapper);
  }
}

// The global control is the one the device already has, so it is configured and returned without
// an action. The per-device one is a new control, and making it records one action on the list.
TEST_F(VolumeUtilitiesTest, OnlyThePerVirtualDeviceControlAlwaysSwitchesABluetoothDevice) {
  FakePhysicalDevice device("headset");
  device.Define(Addr("vdb#", "outp"), CorvailValueRange{-60.0, 0.0});
  const auto own = std::make_shared<RecordingVolumeControl>();
  // The control is assigned for output and the port type 'phdr', the same type as the port below,
  // so that the global function can find it.
  device.AddControlToDeleteList(own);
  device.AssignVolumeControl(true, FourCC("phdr"), own);
  oxtest::TestPort port(FourCC("phdr"), FourCC("aull"), &device);

  ox::RoutingHandlerActionList actions;
  const std::weak_ptr<ox::VolumeControl> global = utilities::CreateGlobalVolumeControl(
      mInfo, &mAggregate, &port, &ox::kEmptyConnectionPropertiesMap(), &actions, false);
  // The function returns a weak pointer, so the device's control must still be owned elsewhere;
  // here own holds it.
  EXPECT_EQ(global.lock(), own);
  EXPECT_EQ(own->mRanges.size(), 1u);
  EXPECT_TRUE(actions.IsEmpty());

  // The same list is passed again. It was empty after the global call, so the single action
  // counted below comes from this one.
  const std::shared_ptr<ox::VolumeControl> perDevice = utilities::CreatePerOXTSoftwareVolumeControl(
      mInfo, &mAggregate, &port, &ox::kEmptyConnectionPropertiesMap(), &actions);
  ASSERT_NE(perDevice, nullptr);
  EXPECT_NE(perDevice, own);
  EXPECT_EQ(actions.Size(), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Creating PerOXT Software Volume Control for " +
                                         ox::CategoryModeToString(mInfo.mCategoryMode)),
            1u);
}

// Keeps the software volumes it is given, in decibels.
class DecibelCommand : public ox::VolumeCommand {
 public:
  // The unit type is decibels, unlike the scalar of TestCommand, so the recorded numbers can be
  // compared with decibel values directly.
  DecibelCommand() : ox::VolumeCommand({}, ox::kVolumeUnitTypeDecibels) {}
  void SetVolume(float inVolume) override { mVolumes.push_back(inVolume); }
  void SetMute(bool) override {}
  bool GetMute() override { return true; }
  std::string Describe() override { return "decibel command"; }
  std::vector<float> mVolumes;
};

// A device's own control outlives the route that set its volume: each new route's configuration
// gives the device its hardware part and the new route's chain its software part, before any
// further write, by the form the route's curve takes.
TEST_F(VolumeUtilitiesTest, ANewRouteTakesTheVolumeItsControlHoldsAtOnce) {
  ox::ExtendedVolumeDescription description;
  description.SWVolumeMode = ox::SoftwareHardwareMix;
  // The hardware part covers -30 to 0 dB while the device's range goes down to -60, so any volume
  // below -30 has to be finished in software.
  description.minVolume = -30.0f;
  description.maxVolume = 0.0f;
  const Settings settings(1, {}, {}, {}, &description);
  // An absent curve leads to a plain range and a present one to segments. Both forms must hand
  // over the held volume, so the whole sequence runs once for each.
  const boost::optional<std::vector<float>> curves[] = {boost::none, std::vector<float>{-60.0f, -30.0f, 0.0f}};
  for (const boost::optional<std::vector<float>>& curve : curves) {
    FakePhysicalDevice device("codec");
    device.Define(Addr("vdb#", "outp"), CorvailValueRange{-60.0, 0.0});
    device.Define(Addr("vold", "outp"), 0.0f);
    oxtest::TestPort port(FourCC("phpw"), 0, &device);
    // This is the real control and not the recording fake, because the test is about the values
    // the control itself sends to the device and the command.
    ox::OutputVolumeControl_HAL_Common control(&device, FourCC("outp"), 0, 0, 74, nullptr);
    const CorvailPropertyAddress volume{FourCC("volm"), FourCC("glob"), 0};

    const auto first = std::make_shared<DecibelCommand>();
    mAggregate.mCommand = first;
    utilities::ConfigureVolumeControl(&control, &mAggregate, &port, &settings.mMap, mInfo, 0, curve);
    // The variable first holds decibels. The property read converts -40 dB in place to the
    // matching scalar, which is then set as the volume.
    float scalar = -40.0f;
    uint32_t size = sizeof(scalar);
    control.GetPropertyData({FourCC("db2v"), FourCC("glob"), 0}, 0, nullptr, size, &scalar);
    control.SetPropertyData(volume, 0, nullptr, sizeof(scalar), &scalar);
    ASSERT_FALSE(first->mVolumes.empty());
    // The total of -40 dB is split: the hardware goes to its lowest value of -30 and the software
    // supplies the remaining -10.
    EXPECT_NEAR(first->mVolumes.back(), -10.0f, 1e-3);

    // Another route played the device meanwhile; the next one starts on a chain of its own.
    device.Define(Addr("vold", "outp"), 0.0f);
    const auto second = std::make_shared<DecibelCommand>();
    mAggregate.mCommand = second;
    // No volume is set after this call. The control must use the -40 dB it still holds, sending
    // -30 to the device again and -10 to the new command.
    utilities::ConfigureVolumeControl(&control, &mAggregate, &port, &settings.mMap, mInfo, 0, curve);
    EXPECT_NEAR(device.Value<float>(Addr("vold", "outp")), -30.0f, 1e-3) << (curve ? "curve" : "range");
    // The new command receives its share exactly once; the volume is not sent twice during one
    // configuration.
    ASSERT_EQ(second->mVolumes.size(), 1u) << (curve ? "curve" : "range");
    EXPECT_NEAR(second->mVolumes.back(), -10.0f, 1e-3);
  }
}

// The role map is empty, so the result is an empty optional and not an exception. The role appears
// in the message as its number, 1.
TEST_F(VolumeUtilitiesTest, AMissingRoleHasNoVolumeDescription) {
  EXPECT_FALSE(utilities::GetPerOXTVolumeDescription(mInfo, {}, ox::kPortRole_Output, true));
  EXPECT_EQ(oxtest::CountText(mSink, "Missing ActivationParams for connection 1"), 1u);
}

class InputVolumeTest : public VolumeUtilitiesTest {
 protected:
  void SetUp() override {
    VolumeUtilitiesTest::SetUp();
    // This property gives the microphone a decibel input range. A device without it is treated
    // differently, as the test with the plain device shows.
    mMicrophone.Define(Addr("vdb#", "inpt"), CorvailValueRange{-60.0, 0.0});
  }
  // Declared before mInput, which is built with its address.
  FakePhysicalDevice mMicrophone{"microphone"};
  oxtest::TestPort mInput{FourCC("pmbi"), 0, &mMicrophone, FourCC("pcbi"), "microphone", ox::kPortFlag_Input};
  oxtest::TestPort mOutput{FourCC("prec")};
};

// The control's hardware range ends at 0 dB and the database asks for 10. The plain description
// makes that an error, while an override of -60 to 10 lets the same maximum through.
TEST_F(InputVolumeTest, ADatabaseMaximumAboveTheHardwareIsAnErrorUnlessTheRangeIsOverridden) {
  ox::ExtendedVolumeDescription plain;
  plain.SWVolumeMode = 1u;
  // Copied from the plain one, so the override is the only difference between the two passes.
  ox::ExtendedVolumeDescription overriding = plain;
  overriding.override = std::make_pair(-60.0, 10.0);
  for (const ox::ExtendedVolumeDescription* description : {&plain, &overriding}) {
    const Settings settings(0, {}, ox::Option<float>(10.0f), {}, description);
    RecordingVolumeControl control({-60, 0});
    const auto configure = [&] {
      utilities::ConfigureInputVolumeControl(&control, &mAggregate, false, false, &mInput, &mOutput, {}, &settings.mMap,
                                             FourCC("imdf"), nullptr);
    };
    if (description == &plain) {
      try {
        configure();
        ADD_FAILURE() << "the maximum was accepted";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Routing database error: Routing database specified a maximum decibel volume "
                                   "(10.000000) above ioVolumeControl's maximum hardware range (0.000000).");
      }
      // The exception comes before the control is given a range, so a refused maximum leaves it
      // unconfigured.
      EXPECT_TRUE(control.mRanges.empty());
      continue;
    }
    configure();
    ASSERT_EQ(control.mRanges.size(), 1u);
    EXPECT_EQ(control.mRanges[0].mMaximum, 10.0);
  }
}

// The control's range is -60 to 0. A default of -80 lies below it and is skipped without an error,
// while -10 is written once, to 'vold'.
TEST_F(InputVolumeTest, TheDefaultIsWrittenOnlyWhenTheControlTakesIt) {
  struct Case {
    float mDefault;
    size_t mWrites;
  };
  for (const Case test : {Case{-80.0f, 0}, Case{-10.0f, 1}}) {
    const Settings settings(0, {}, {}, ox::Option<float>(test.mDefault));
    RecordingVolumeControl control({-60, 0});
    utilities::ConfigureInputVolumeControl(&control, &mAggregate, false, false, &mInput, &mOutput, {}, &settings.mMap,
                                           FourCC("imdf"), nullptr);
    ASSERT_EQ(control.mWrites.size(), test.mWrites);
    if (test.mWrites != 0) {
      EXPECT_EQ(control.mWrites[0].mAddress.mSelector, FourCC("vold"));
      EXPECT_EQ(control.mWrites[0].mValue, test.mDefault);
    }
    // The default is not cleared in either case, so skipping a value the control refuses is not
    // the same as having no default.
    EXPECT_FALSE(control.mDefaultCleared);
  }
}

// The limits of -100 to 20 exceed the hardware at both ends. Since this device has no decibel
// input range they are not applied, and the maximum of 20 does not raise the error that 10 did for
// the other microphone.
TEST_F(InputVolumeTest, ADeviceWithoutDecibelInputKeepsItsHardwareRange) {
  FakePhysicalDevice plain("plain");
  oxtest::TestPort input(FourCC("pmwi"), 0, &plain, FourCC("pcwi"), "wired", ox::kPortFlag_Input);
  const Settings settings(0, ox::Option<float>(-100.0f), ox::Option<float>(20.0f), {});
  RecordingVolumeControl control({-60, 0});
  utilities::ConfigureInputVolumeControl(&control, &mAggregate, false, false, &input, &mOutput, {}, &settings.mMap,
                                         FourCC("imdf"), nullptr);
  ASSERT_EQ(control.mRanges.size(), 1u);
  EXPECT_EQ(control.mRanges[0].mMinimum, -60.0);
  EXPECT_EQ(control.mRanges[0].mMaximum, 0.0);
  // No default was configured for this input, and here the control's default is cleared instead of
  // being left as it was.
  EXPECT_TRUE(control.mDefaultCleared);
}

// 'vrcg' is a known mode that answers false without a message. 'zzzz' is unknown and also answers
// false, but logs it, so the log is what tells the two apart.
TEST_F(InputVolumeTest, OnlyListedModesPublishTheInputVolumeControl) {
  struct Case {
    const char* mMode;
    bool mUses;
    size_t mAssertions;
  };
  for (const Case test : {Case{"vrcg", false, 0}, Case{"imdf", true, 0}, Case{"zzzz", false, 1}}) {
    mSink.Clear();
    EXPECT_EQ(utilities::ModeUsesInputVolumeControl(Code(test.mMode), &mMicrophone), test.mUses) << test.mMode;
    EXPECT_EQ(CountContaining(mSink, "Unhandled mode 'zzzz' in switch statement"), test.mAssertions);
  }
  // The device must not be null even for a mode whose answer is true; the call throws instead of
  // answering.
  EXPECT_THROW(utilities::ModeUsesInputVolumeControl(FourCC("imdf"), nullptr), std::logic_error);
}

}  // namespace
}  // namespace routingtest
