// The extended haptic debug devices as the device manager makes them on an internal build: the
// pair registers with the haptic debug manager, and the device whose driver offers the
// noise-cancellation monitor sources publishes an "ANC Monitor" port that follows the
// noise-cancellation and hearing-aid-compliance preferences.
#include <filesystem>
#include <string>
#include <vector>

#include "../devices/DeviceKindTestSupport.h"
#include "debug/Device_ExtendedHapticDebug_Kelvane.h"
#include "debug/HapticDebugManager.h"
#include "dispatch/Dispatch.h"
#include "fennick/QBPreferences.h"
#include "physical/DeviceManager.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace devicestest {
namespace {

// Runs the extended haptic debug devices inside the device manager and checks how they register
// and how the monitor port reacts to settings. SetUp points the preferences at a temporary folder
// and creates the haptic debug manager before the device filter lets the devices in, so both are
// ready when the devices come up. Work handed to the notification queue is waited for with an
// empty synchronous block before anything is checked. The tests then look the devices up by UID
// and, for the port, change one preference at a time.
class ExtendedHapticDebugTest : public DeviceKindTest {
 protected:
  const char* HostProfile() const override { return ORVEX_DEBUG_DEVICES_PROFILE; }
  void SetUp() override {
    DeviceKindTest::SetUp();
    mPreferences = (std::filesystem::temp_directory_path() / "orvex-debug-devices-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so from here on the string holds the real folder
    // name. It has to succeed before the preferences are pointed there.
    ASSERT_NE(mkdtemp(mPreferences.data()), nullptr);
    QBPreferencesSetDirectoryForTesting(mPreferences.c_str());
    mManager = ox::HapticDebugManager::CreateInstance();
    // The device manager takes the profile's devices, the codec first.
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(
        ox::DeviceFilter{2, {"Codec", "DSP Debug1", "DSP Debug2"}});
    // Returns once the queue has got through the work put on it earlier, so that the tests do not
    // look for devices still being set up.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  }
  void TearDown() override {
    // The base class is torn down first, while the preferences still point at the folder; then the
    // override is lifted and the folder deleted.
    DeviceKindTest::TearDown();
    QBPreferencesSetDirectoryForTesting(nullptr);
    // With an error code the removal reports failure instead of throwing, and a leftover folder
    // does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(mPreferences, ignored);
  }
  static ox::Device_ExtendedHapticDebug_Kelvane* Find(const char* inUID) {
    const ox::VLQBString uid(QBStringCreateWithCString(nullptr, inUID, kQBStringEncodingUTF8));
    // The cast gives null both for an unknown UID and for a device of another kind.
    return dynamic_cast<ox::Device_ExtendedHapticDebug_Kelvane*>(ox::DeviceManager::GetInstance().FindDeviceByUID(uid.Get()));
  }

  std::string mPreferences;
  std::shared_ptr<ox::HapticDebugManager> mManager;
};

TEST_F(ExtendedHapticDebugTest, ThePairRegistersWithTheFirstAsMaster) {
  ox::Device_ExtendedHapticDebug_Kelvane* const first = Find("DSP Debug1");
  ox::Device_ExtendedHapticDebug_Kelvane* const second = Find("DSP Debug2");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const ox::HapticDebugDeviceList devices = mManager->GetDevices();
  // Stops here on a wrong size, since the next lines index the list.
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].get(), first);
  EXPECT_EQ(devices[1].get(), second);
  EXPECT_TRUE(first->IsMasterHapticDevice());
  EXPECT_FALSE(second->IsMasterHapticDevice());
}

TEST_F(ExtendedHapticDebugTest, TheMonitorSourcesGiveAnANCMonitorPortThatFollowsThePreferences) {
  ox::Device_ExtendedHapticDebug_Kelvane* const first = Find("DSP Debug1");
  ox::Device_ExtendedHapticDebug_Kelvane* const second = Find("DSP Debug2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(PortTypes(*first), std::vector<std::string>({"hdbi"})) << "no monitor sources, no policy";
  EXPECT_TRUE(first->GetDataSourcesForPortType(FourCC("panc")).empty());
  ASSERT_EQ(PortTypes(*second), std::vector<std::string>({"hdbi", "panc"}));
  EXPECT_EQ(second->GetDataSourcesForPortType(FourCC("panc")), std::vector<uint32_t>({FourCC("ANCm"), FourCC("ANCp")}));
  // The last port is the 'panc' one, as the list was just found to be 'hdbi', 'panc'. It is kept
  // through the steps below, so they check that this same port changes and not that a new one is
  // published.
  const std::shared_ptr<ox::Port> monitor = second->CopyPorts().back();
  EXPECT_EQ(ox::detail::PortText(monitor->CopyUID()), "ANC Monitor");
  EXPECT_TRUE(monitor->IsConnected()) << "noise cancellation on, hearing-aid compliance off";

  using M = ox::SystemSettingsManager_Kelvane;
  ox::SystemSettingsManager_Kelvane& settings = M::GetInstance();
  struct Step {
    const char* mKey;
    bool mValue;
    void (M::*mUpdate)();
    bool mConnected;
  };
  // The port is connected while noise cancellation is on and hearing-aid compliance is off. Each
  // pair of steps breaks one of these conditions and restores it, so the third step starts from
  // compliance off and its disconnection is due to noise cancellation alone.
  const Step steps[] = {
      {"HearingAidCompliance", true, &M::UpdateHearingAidCompliancePreferenceState, false},
      {"HearingAidCompliance", false, &M::UpdateHearingAidCompliancePreferenceState, true},
      {"EarpieceNoiseCancellationPreference", false, &M::UpdateANCPreferenceState, false},
      {"EarpieceNoiseCancellationPreference", true, &M::UpdateANCPreferenceState, true},
  };
  const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.Accessibility");
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.mKey) + (step.mValue ? " on" : " off"));
    // Storing the value is half of the change; the update method called next makes the settings
    // manager take it up.
    QBPreferencesSetValue(TL::QB::MakeString(step.mKey).get(), step.mValue ? kQBBooleanTrue : kQBBooleanFalse,
                          domain.get(), kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    (settings.*step.mUpdate)();
    // The port follows by way of the notification queue, so checking without this wait could still
    // see the old state.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    EXPECT_EQ(monitor->IsConnected(), step.mConnected);
  }
}

}  // namespace
}  // namespace devicestest
