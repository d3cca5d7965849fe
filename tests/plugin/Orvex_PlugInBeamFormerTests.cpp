// The beam direction preferences handed on after a route change and the client's external beam
// former, on virtual devices of the test's making in a loaded plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "FollowUpTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsFactory.h"

namespace {

using followuptest::FollowUpPort;
using plugintest::Logged;
using routeconfigurationtest::Failure;

// The fake route device keys DSP parameters by their second address field: ('bem2', 0, 0) is 0.
constexpr uint32_t kBeamParameter = 0;

struct BeamCalls {
  std::vector<std::pair<uint64_t, uint32_t>> mReceived;
};

void RecordBeam(uint64_t inContext, uint32_t inBeamIndex, void* inRefCon) {
  static_cast<BeamCalls*>(inRefCon)->mReceived.emplace_back(inContext, inBeamIndex);
}

class BeamFormerTest : public followuptest::VirtualDevicesPlugIn {
 protected:
  void TearDown() override {
    for (const uint64_t handle : mHandles) CorvailClientCallbackUnregister(handle);
    VirtualDevicesPlugIn::TearDown();
  }
  uint64_t Register() {
    mHandles.push_back(CorvailClientCallbackRegister(&RecordBeam, &mCalls));
    return mHandles.back();
  }
  CorvailStatus WriteBeamFormer(uint64_t inCallback, uint64_t inContext) {
    const Orvex_PlugInBeamFormerRecord record{inCallback, inContext};
    return Set(plugintest::Addr("xbem"), sizeof(record), &record);
  }
  Orvex_PlugInBeamFormerRecord ReadBeamFormer() {
    Orvex_PlugInBeamFormerRecord record;
    uint32_t size = sizeof(record);
    EXPECT_EQ(Get(plugintest::Addr("xbem"), size, &record), 0);
    EXPECT_EQ(size, 16u);
    return record;
  }
  bool Apply() { return mPlugIn->ApplyBeamFormerPreference(); }
  // The default device records from a beam-capable microphone with the preference.
  std::shared_ptr<FollowUpPort> MicrophoneWithPreference(float inPreference, const char* inDeviceType = "vdef") {
    auto microphone = ConnectPort("pmbi", true, true);
    microphone->mBeamPreference = ox::Option<float>(inPreference);
    mRoute = &AddDevice(inDeviceType, {microphone});
    return microphone;
  }

  BeamCalls mCalls;
  std::vector<uint64_t> mHandles;
  oxtest::FakeRouteDevice* mRoute = nullptr;
};

TEST_F(BeamFormerTest, TheExternalBeamFormerTakesThePreferenceInsteadOfTheDSP) {
  ox::Orvex_PlugInTestAccess::VoiceProcessing(*mPlugIn).mEnabled = true;
  MicrophoneWithPreference(90.0f);
  const uint64_t handle = Register();
  // Registering calls the client once with the index the plug-in holds.
  EXPECT_EQ(WriteBeamFormer(handle, 77), 0);
  EXPECT_EQ(mCalls.mReceived, (std::vector<std::pair<uint64_t, uint32_t>>{{77, 0}}));

  EXPECT_TRUE(Apply());
  EXPECT_EQ(mCalls.mReceived.back(), (std::pair<uint64_t, uint32_t>{77, 90}));
  EXPECT_EQ(mPlugIn->GetVoiceProcessingHandler().mBeamIndex, 90u);
  EXPECT_TRUE(mRoute->mDSPParameterValues.empty());
  // The same preference again changes nothing.
  EXPECT_FALSE(Apply());
  EXPECT_EQ(mCalls.mReceived.size(), 2u);

  // A second handler is refused and the first stays.
  EXPECT_EQ(WriteBeamFormer(Register(), 5), kCorvailHardwareUnspecifiedError);
  EXPECT_TRUE(Logged(mSink,
                     "EXCEPTION (kCorvailHardwareUnspecifiedError): \"Attempt to register an external beamforming "
                     "handler while one is already registered.\""));
  EXPECT_EQ(ReadBeamFormer().mCallback, handle);
  EXPECT_EQ(ReadBeamFormer().mContext, 77u);
}

TEST_F(BeamFormerTest, OnlyAHandleTheHostIssuedIsTakenAndNoneUnregisters) {
  const uint64_t handle = Register();
  CorvailClientCallbackUnregister(handle);
  EXPECT_EQ(WriteBeamFormer(handle, 1), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(WriteBeamFormer(0x1234, 1), kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(ReadBeamFormer().mCallback, 0u);
  // No handler, none written: nothing is called.
  EXPECT_EQ(WriteBeamFormer(0, 9), 0);
  EXPECT_EQ(WriteBeamFormer(Register(), 3), 0);
  EXPECT_EQ(WriteBeamFormer(0, 0), 0);
  EXPECT_EQ(ReadBeamFormer().mCallback, 0u);
  EXPECT_EQ(mCalls.mReceived.size(), 1u);
  // The record is 16 bytes either way.
  uint64_t shortRecord = 0;
  EXPECT_EQ(Set(plugintest::Addr("xbem"), sizeof(shortRecord), &shortRecord), kCorvailHardwareBadPropertySizeError);
}

TEST_F(BeamFormerTest, WithoutTheExternalBeamFormerThePreferenceReachesTheRouteDSP) {
  MicrophoneWithPreference(30.0f);
  mRoute->mDSPParameters.insert(kBeamParameter);
  EXPECT_TRUE(Apply());
  EXPECT_EQ(mRoute->mDSPParameterValues[kBeamParameter], 30.0f);
  EXPECT_TRUE(Logged(mSink, "Applying beam direction preference (30.000000) for port Port"));
  EXPECT_FALSE(Apply());
}

TEST_F(BeamFormerTest, ARouteWhoseModeTakesNoBeamPreferenceWritesNone) {
  // A category whose default mode takes no beam preferences and whose 'imlp' mode does. The
  // database is built once per process, and this process is the test's own.
  ox::CategoryModeSettingsPair modes;
  ox::CategoryModeSettings::InsertBoolB(modes, corvail::FourCC("imdf"), false);
  ox::CategoryModeSettings::InsertBoolB(modes, corvail::FourCC("imlp"), true);
  const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase())
      .InsertCategory(corvail::FourCC("cbem"), ox::CategoryInfo({}, modes, corvail::FourCC("cstd"), 0, 0, 0, 0, 0, 0));
  MicrophoneWithPreference(30.0f);
  mRoute->mDSPParameters.insert(kBeamParameter);
  struct Case {
    const char* mode;
    bool applied;
  };
  // 'vpvo' has no entry of its own: the default mode's answer holds.
  const Case cases[] = {{"imdf", false}, {"vpvo", false}, {"imlp", true}};
  for (const Case& c : cases) {
    {
      ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
      ox::Orvex_PlugInTestAccess::CurrentCategoryAndMode(*mPlugIn) =
          ox::CategoryMode{corvail::FourCC("cbem"), routeconfigurationtest::Raw(c.mode), {}};
    }
    EXPECT_EQ(Apply(), c.applied) << c.mode;
    EXPECT_EQ(mRoute->mDSPParameterValues.count(kBeamParameter), c.applied ? 1u : 0u) << c.mode;
  }
  EXPECT_EQ(mRoute->mDSPParameterValues[kBeamParameter], 30.0f);
}

TEST_F(BeamFormerTest, TheCaptureDeviceServesWhenTheDefaultDeviceHasNoBeam) {
  AddDevice("vdef", {ConnectPort("pspk", false)});
  MicrophoneWithPreference(45.0f, "vdfi");
  EXPECT_FALSE(Apply());  // the capture device's route has no beam either
  mRoute->mDSPParameters.insert(kBeamParameter);
  EXPECT_TRUE(Apply());
  EXPECT_EQ(mRoute->mDSPParameterValues[kBeamParameter], 45.0f);
}

TEST_F(BeamFormerTest, ANonFinitePreferenceIsIgnoredAndAHugeOneClamped) {
  ox::Orvex_PlugInTestAccess::VoiceProcessing(*mPlugIn).mEnabled = true;
  auto microphone = MicrophoneWithPreference(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(WriteBeamFormer(Register(), 2), 0);
  EXPECT_FALSE(Apply());
  EXPECT_TRUE(Logged(mSink, "Ignoring beam direction preference (nan) for port Port: not a finite number."));
  microphone->mBeamPreference = ox::Option<float>(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(Apply());
  microphone->mBeamPreference = ox::Option<float>(1e20f);
  EXPECT_TRUE(Apply());
  EXPECT_EQ(mPlugIn->GetVoiceProcessingHandler().mBeamIndex, std::numeric_limits<uint32_t>::max());
}

TEST_F(BeamFormerTest, NoDefaultDeviceIsAPostconditionFailure) {
  EXPECT_EQ(Failure([&] { Apply(); }), "Postcondition failure.");
}

}  // namespace
