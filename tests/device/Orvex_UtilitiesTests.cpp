// The route parameters that follow system state, on a fake route device attached to a virtual
// device of the in-process host.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"
#include "DeviceTeardown.h"
#include "FakeRouteDevice.h"

#include <memory>
#include <string>
#include <vector>

#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_Utilities.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using corvail::FourCC;
using ox::Orvex_Device;
using oxtest::FakeRouteDevice;
using oxtest::gPlugIn;
namespace Utilities = ox::Orvex_Utilities;

class MessengerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ox::SingletonFactory_Kelvane::CreateSingletons(); }
  void TearDown() override { ox::SingletonFactory_Kelvane::DestroySingletons(); }
};
auto* const gMessengerEnvironment = ::testing::AddGlobalTestEnvironment(new MessengerEnvironment);

class UtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mDevice = Orvex_Device::Create(gPlugIn, {FourCC("vdef"), 0}, 1, false);
    ASSERT_NE(mDevice, nullptr);
    mRoute = std::make_shared<FakeRouteDevice>();
    mRoute->mDSPParameters = {FourCC("lkfs"), FourCC("bem2"), 2};
    mRoute->mDSPParameterValues = {{FourCC("spso"), 2.0f}, {FourCC("lnlm"), 1.0f}, {FourCC("ln75"), 75.0f},
                                   {FourCC("ln80"), 80.0f}, {FourCC("ln85"), 85.0f}, {FourCC("ln90"), 90.0f},
                                   {FourCC("ln95"), 95.0f}, {FourCC("ln00"), 100.0f}};
    ox::ObjectPublicationChanges changes;
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    ASSERT_TRUE(mDevice->GetIOMonitor()->Lock_Normal());
    mDevice->Reconfigure(oxtest::MakeDeviceState(mDevice->GetIdentity(), mRoute), {}, changes);
    mDevice->GetIOMonitor()->Unlock_Normal();
  }
  void TearDown() override {
    SetSaldor(0, 0);
    oxtest::TearDownDevice(mDevice);
  }
  static void SetSaldor(uint32_t inFlags, uint32_t inSPL) {
    ox::GetCachedSaldorSettings().mFlags = inFlags;
    ox::GetCachedSaldorSettings().mValue2 = inSPL;
  }
  void ApplySPL(uint32_t inSPL, uint32_t inFlags = 0) {
    SetSaldor(inFlags, inSPL);
    mRoute->ClearCalls();
    Utilities::ApplyVolumeLimitSPLTarget(mDevice);
  }
  float Parameter(uint32_t inID) { return mRoute->mDSPParameterValues[inID]; }
  size_t BypassWrites() {
    size_t count = 0;
    for (const std::string& call : mRoute->Calls()) count += call.rfind("dsp property byln", 0) == 0;
    return count;
  }

  Orvex_Device* mDevice = nullptr;
  std::shared_ptr<FakeRouteDevice> mRoute;
  logging::CaptureSink mLog;
};

TEST_F(UtilitiesTest, TheSPLTargetSetsLoudnessLimitAndGainByBand) {
  struct Case {
    uint32_t mSPL;
    float mLimit;
    float mGain;  // the value of the chosen band parameter
  };
  const Case cases[] = {{1, -16.5f, 75.0f},  {75, -16.5f, 75.0f}, {76, -16.5f, 80.0f}, {80, -11.5f, 80.0f},
                        {81, -11.5f, 85.0f}, {85, -6.5f, 85.0f},  {90, -1.5f, 90.0f},  {95, -1.5f, 95.0f},
                        {96, -1.5f, 100.0f}};
  for (const Case& c : cases) {
    ApplySPL(c.mSPL);
    EXPECT_FLOAT_EQ(Parameter(FourCC("hlft")), c.mLimit) << c.mSPL;
    EXPECT_FLOAT_EQ(Parameter(FourCC("lnmg")), c.mGain) << c.mSPL;
    EXPECT_FLOAT_EQ(Parameter(FourCC("lkfs")), static_cast<float>(c.mSPL) - 16.0f) << c.mSPL;
  }
  ApplySPL(85);
  EXPECT_FLOAT_EQ(Parameter(FourCC("lkfs")), 69.0f);
  EXPECT_TRUE(mLog.FindContaining("[VolumeLimit] SPLTarget update 85"));
  EXPECT_TRUE(mLog.FindContaining("[VolumeLimit] Updating kGraphParameter_VolumeLimit_TargetLoudnessLKFS  to 69.0"));
}

TEST_F(UtilitiesTest, NoSPLTargetBypassesTheLimiterAndWritesTheBypassOnlyWhenItDiffers) {
  ApplySPL(0);
  EXPECT_FLOAT_EQ(Parameter(FourCC("lkfs")), 0.0f);
  EXPECT_FLOAT_EQ(Parameter(FourCC("lnmg")), 100.0f);
  EXPECT_FLOAT_EQ(Parameter(FourCC("hlft")), -1.5f);
  EXPECT_EQ(mRoute->mDSPPropertyValues[FourCC("byln")], 1u);
  EXPECT_EQ(BypassWrites(), 1u);
  ApplySPL(0);
  EXPECT_EQ(BypassWrites(), 0u) << "already bypassed";
  ApplySPL(0, 1);
  EXPECT_EQ(mRoute->mDSPPropertyValues[FourCC("byln")], 0u) << "flag bit 0 keeps the limiter";
  EXPECT_FALSE(mLog.FindContaining("SPLTarget update"));
}

TEST_F(UtilitiesTest, ARouteWithoutTheLimiterOrTheVoiceParametersIsLeftAlone) {
  mRoute->mDSPParameters.clear();
  ApplySPL(85);
  Utilities::SetVoiceRecognitionBeamParameter(mDevice, true);
  Utilities::SetButtonPressTriggerParameter(mDevice, true);
  EXPECT_TRUE(mRoute->Calls().empty());
  EXPECT_THROW(Utilities::ApplyVolumeLimitSPLTarget(nullptr), std::logic_error);
  EXPECT_THROW(Utilities::SetButtonPressTriggerParameter(nullptr, true), std::logic_error);
}

TEST_F(UtilitiesTest, VoiceRecognitionSettingsSwitchTheirParameters) {
  mRoute->mDSPParameters = {2, FourCC("btnp")};
  for (const bool on : {true, false}) {
    Utilities::SetVoiceRecognitionBeamParameter(mDevice, on);
    Utilities::SetButtonPressTriggerParameter(mDevice, on);
    EXPECT_FLOAT_EQ(mRoute->mDSPParameterValues[2], on ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(Parameter(FourCC("btnp")), on ? 1.0f : 0.0f);
  }
}

}  // namespace
