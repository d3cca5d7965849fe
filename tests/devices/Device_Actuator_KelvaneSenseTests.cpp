// The actuator kind on product 106, whose actuator processing reads the voltage and current sense
// input: the sense port comes with its controls, also when the driver refuses the sources.
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Actuator_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace devicestest {
namespace {

class ActuatorSenseTest : public DeviceKindTest {
 protected:
  void SetUp() override {
    DeviceKindTest::SetUp();
    ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), 106u) << "runs under the product 106 profile";
  }
};

TEST_F(ActuatorSenseTest, TheSensePortFollowsTheGraphWhetherOrNotTheSourcesCouldBeSet) {
  const struct {
    const char* uid;
    const char* available;
    size_t errorLines;
  } cases[] = {
      {"Vibe", "[\"spV0\", \"spI0\"]", 0},
      {"Stubborn", "[\"spV0\"]", 1},  // the driver refuses 'spI0'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    mSink.Clear();
    const std::string sources = std::string(", \"dataSources\": [{\"scope\": \"input\", \"current\": \"spV0\", ") +
                                "\"available\": " + c.available + "}]";
    auto& actuator = Direct<ox::Device_Actuator_Kelvane>(c.uid, DeviceJson(c.uid, "bltn", true, sources));
    ASSERT_TRUE(actuator.Initialize());
    EXPECT_EQ(PortTypes(actuator), std::vector<std::string>({"pact", "paiv"}));
    EXPECT_EQ(ox::detail::PortText(actuator.CopyPorts().back()->CopyUID()), "ActuatorIV");
    EXPECT_FALSE(actuator.GetMuteControl(false, FourCC("paiv")).expired());
    EXPECT_EQ(oxtest::CountStartingWith(mSink, "Could not set the actuator's sense data sources { 'spV0', 'spI0' }"),
              c.errorLines);
  }
}

}  // namespace
}  // namespace devicestest
