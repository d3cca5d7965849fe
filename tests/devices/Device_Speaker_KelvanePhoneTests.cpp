// The speaker kind on the phone's product (17): a telemetry port, and a tap stream the policy
// requires, which the factory switches on through the host's 'tapd'.
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace devicestest {
namespace {

class SpeakerPhoneTest : public DeviceKindTest {
 protected:
  void SetUp() override {
    DeviceKindTest::SetUp();
    ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), 17u) << "runs under the phone profile";
  }
};

TEST_F(SpeakerPhoneTest, TheFactorysTapStreamGivesTheSpeakerItsTapAndTelemetryPorts) {
  const ox::Device_HAL_Common& speaker =
      Initialized("Speaker", DeviceJson("Speaker", "bltn", false, ", \"tapStream\": \"output\""));
  EXPECT_EQ(speaker.GetNumberStreams(false), 1u);
  EXPECT_EQ(PortTypes(speaker), std::vector<std::string>({"pspk", "pspr", "pstp"}));
  std::vector<std::string> uids;
  for (const auto& port : speaker.CopyPorts()) uids.push_back(ox::detail::PortText(port->CopyUID()));
  EXPECT_EQ(uids, std::vector<std::string>({"Speaker", "Speaker Telemetry", "Speaker Tap Stream Input"}));
}

// The phone profile's own hardware, as orvex-host plays it.
class SpeakerPhoneProfileTest : public SpeakerPhoneTest {
 protected:
  const char* HostProfile() const override { return ORVEX_PHONE_PROFILE; }
};

TEST_F(SpeakerPhoneProfileTest, TheProfilesSpeakerOffersTheTapStreamThePolicyRequires) {
  const ox::Device_HAL_Common& speaker = InitializedFromProfile("Speaker");
  EXPECT_EQ(ReadU32(speaker.GetObjectID(), Addr("tapd", "outp")), 1u);
  EXPECT_EQ(speaker.GetNumberStreams(false), 2u);  // the telemetry stream, then the tap stream
  EXPECT_EQ(PortTypes(speaker), std::vector<std::string>({"pspk", "pspr", "pstp"}));
}

TEST_F(SpeakerPhoneTest, ATapStreamThePolicyRequiresMustExist) {
  const std::shared_ptr<ox::PhysicalDevice> speaker = Create("Speaker", DeviceJson("Speaker", "bltn", false));
  ASSERT_NE(speaker, nullptr);
  mDevices.push_back(speaker);
  try {
    speaker->Initialize();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "TapStream is enabled by policy but not found");
  }
  EXPECT_TRUE(static_cast<const ox::Device_HAL_Common&>(*speaker).CopyPorts().empty());
}

}  // namespace
}  // namespace devicestest
