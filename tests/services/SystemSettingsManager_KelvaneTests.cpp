// The settings manager's hearing-aid routing preferences over this process's managers, read from
// a temporary preferences folder, and what the routing model's route filter makes of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "TestPorts.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/model/RouteUtilities.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

class HearingAidPreferenceTest : public ::testing::Test {
 protected:
  HearingAidPreferenceTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvex-settings-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the result is then kept as the path.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    mPath = pattern;
    QBPreferencesSetDirectoryForTesting(mPath.c_str());
  }
  ~HearingAidPreferenceTest() override {
    // The redirection ends before the folder is deleted. The error_code overload is used so that a
    // failed deletion does not throw out of the destructor.
    QBPreferencesSetDirectoryForTesting(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }

  // Writes the whole file anew, so a key left out of the values is gone afterwards; an empty map
  // removes both routes.
  void Write(const std::map<std::string, TL::QB::ObjectRef>& values) const {
    const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(values);
    const std::string file = mPath + "/quarnell.HearingAids.plist";
    if (!QBPropertyListWriteToFile(dictionary.get(), file.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr)) std::abort();
  }

  std::string mPath;
  // As a member it is built before the constructor's body and destroyed after the destructor's, so
  // the managers exist before the folder and outlast it.
  oxtest::ManagersScope mManagers;
};

TEST_F(HearingAidPreferenceTest, StoredValuesAreAlwaysNeverOrAutomatic) {
  ox::SystemSettingsManager_Kelvane& manager = ox::SystemSettingsManager_Kelvane::GetInstance();
  EXPECT_EQ(manager.GetHearingAidCallAudioRoutingPreference(), 2u);

  struct Case {
    int32_t raw;
    uint32_t stored;
  };
  // 0 and 1 are stored as they are, and 7, outside the known values, becomes 2. The media route
  // stays at 1 throughout, showing that the two keys are read independently.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{7, 2}}) {
    Write({{"HearingAidsCallAudioRoute", TL::QB::MakeUInt32Number(static_cast<uint32_t>(c.raw))}, {"HearingAidsMediaAudioRoute", TL::QB::MakeUInt32Number(1)}});
    manager.UpdateHearingAidCallAudioRoutingPreferenceState();
    manager.UpdateHearingAidMediaAudioRoutingPreferenceState();
    EXPECT_EQ(manager.GetHearingAidCallAudioRoutingPreference(), c.stored) << c.raw;
    EXPECT_EQ(manager.GetHearingAidMediaAudioRoutingPreference(), 1u);
  }
  // With the key absent the media preference goes from 1 back to 2, the value used when nothing is
  // stored.
  Write({});
  manager.UpdateHearingAidMediaAudioRoutingPreferenceState();
  EXPECT_EQ(manager.GetHearingAidMediaAudioRoutingPreference(), 2u);
}

TEST_F(HearingAidPreferenceTest, TheMediaPreferenceDecidesALowEnergyRouteOfTheMediaCategory) {
  ox::AbstractRoute route;
  route.mConnections.emplace_back(ox::kOrvexPortTypeAP, FourCC("pleo"), false, ox::kEmptyConnectionPropertiesMap());
  route.mHearingAidRouteSettingFilter = ox::kOnlyHearingAidRouteAlways();
  const ox::CategoryMode media{FourCC("csav"), FourCC("imdf"), {}};
  ox::SystemSettingsManager_Kelvane& manager = ox::SystemSettingsManager_Kelvane::GetInstance();
  // What the plug-in hands its routing engine.
  const ox::RoutingNeighbourQueries queries = ox::SingletonFactory_Kelvane::GetRoutingNeighbourQueries();

  // No file has been written yet, so the route is refused. Once 0 is stored and read, the same
  // route and category are allowed. The query is called again for the second check, so that it
  // sees the updated preference.
  EXPECT_FALSE(ox::IsAbstractRouteAllowed(route, media, queries.mHearingAidRouteSettings()));
  Write({{"HearingAidsMediaAudioRoute", TL::QB::MakeUInt32Number(0)}});
  manager.UpdateHearingAidMediaAudioRoutingPreferenceState();
  EXPECT_TRUE(ox::IsAbstractRouteAllowed(route, media, queries.mHearingAidRouteSettings()));
}

}  // namespace
