// The route-to-partner operation on a plug-in that the host loaded (deferred initialisation runs
// up to the routing manager on the reference phone), over a test port the plug-in publishes.
// Every test case runs in a process of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../plugin/RouteConfigurationTestSupport.h"
#include "LogTexts.h"
#include "plugin/PluginRouteConfiguration.h"
#include "routing/engine/RouteChangeOperations.h"
#include "routing/engine/RoutingManager.h"
#include "routing/settings/RoutingSettingsFactory.h"

namespace {

using corvail::FourCC;
using namespace routeconfigurationtest;

class RouteToPartnerOperationTest : public PublishedPortsPlugIn {
 protected:
  void SetUp() override {
    // The reference phone's database has no categories yet: the manager's first category gets
    // one whose only route reaches no port, so that re-activating it fails as an answer.
    ox::AbstractRoute unroutable;
    unroutable.mConnections.emplace_back(FourCC("pap "), FourCC("none"), false, ox::kEmptyConnectionPropertiesMap());
    ox::CategoryInfo info({unroutable}, FourCC("cstd"), 0, 0, 0, false, false, false);
    info.mFlags = 2;
    // The database is built once per process, and this process is the test's own.
    const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase()).InsertCategory(0, info);
    PublishedPortsPlugIn::SetUp();
  }
};

TEST_F(RouteToPartnerOperationTest, EachRequestEditsTheDisallowedPortsAndReportsTheRequestInForce) {
  const std::shared_ptr<ox::Port> headset = ConnectRoutable("phpw");
  const std::shared_ptr<ox::Port> none;
  struct Case {
    const char* name;
    const std::shared_ptr<ox::Port>* disallow;
    const std::shared_ptr<ox::Port>* allow;
    const char* line;  // what the edit logs; "" for none
    bool disallowed;   // whether the port is disallowed afterwards
  };
  const Case cases[] = {
      {"away from the port", &headset, &none, "Disallowing current port (uid-phpw0, phpw)", true},
      {"nothing to move", &none, &none, "", true},
      {"back onto it", &none, &headset, "RouteToPartner: Allowing port uid-phpw0", false},
  };
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  for (const Case& c : cases) {
    mSink.Clear();
    const ox::PluginRouteUpdateResult result =
        ox::RouteToPartnerOperation(*mPlugIn, mPlugIn->GetRoutingManager(), c.disallow, c.allow)();
    // A failed activation is the operation's answer, not an error of its own.
    EXPECT_EQ(result.mStatus, ox::PluginRouteUpdateResult::kStatus_Failed) << c.name;
    ASSERT_NE(result.mPluginRouteConfiguration, nullptr) << c.name;
    const ox::CategoryMode& reported = result.mPluginRouteConfiguration->mRouteConfiguration.mCategoryMode;
    EXPECT_EQ(reported.mCategory, FourCC("csav")) << c.name;
    EXPECT_EQ(reported.mMode, FourCC("imdf")) << c.name;
    if (*c.line != '\0') {
      EXPECT_EQ(oxtest::CountText(mSink, c.line), 1u) << c.name;
    }
    size_t listed = 0;
    bool mentioned = false;
    for (const std::string& text : oxtest::Texts(mSink)) {
      if (text.rfind("All disallowed ports : ", 0) != 0) continue;
      ++listed;
      mentioned = text.find("uid-phpw0") != std::string::npos;
    }
    EXPECT_EQ(listed, 1u) << c.name;
    EXPECT_EQ(mentioned, c.disallowed) << c.name;
  }
}

}  // namespace
