// The actuator, Tarsel, reference and digital-microphone kinds over the generic product (product
// 0: no actuator sense input, "AllowVibeInMultiRoute" unset, a codec in the profile).
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Actuator_Kelvane.h"
#include "devices/Device_DigitalMic_Kelvane.h"
#include "devices/Device_TarselInput.h"
#include "devices/Device_Reference_Kelvane.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "physical/DeviceManager.h"
#include "ports/BasicPort.h"
#include "utilities/StandardUtilities.h"

namespace devicestest {
namespace {

using BuiltInKindTest = DeviceKindTest;

TEST_F(BuiltInKindTest, TheActuatorIsUnmutedAndHasItsOutputPortOnly) {
  const std::string controls =
      ", \"properties\": [{\"selector\": \"mute\", \"scope\": \"outp\", \"value\": {\"u32\": 1}, \"settable\": true},"
      " {\"selector\": \"vold\", \"scope\": \"outp\", \"value\": {\"f32\": -20}, \"settable\": true}],"
      " \"dataSources\": [{\"scope\": \"input\", \"current\": \"spV0\", \"available\": [\"spV0\", \"spI0\"]}]";
  ox::Device_Actuator_Kelvane& actuator =
      Direct<ox::Device_Actuator_Kelvane>("Vibe", DeviceJson("Vibe", "bltn", true, controls));
  ASSERT_TRUE(actuator.Initialize());
  EXPECT_EQ(PortTypes(actuator), std::vector<std::string>({"pact"}));
  const auto port = actuator.CopyPorts().front();
  EXPECT_EQ(ox::detail::PortText(port->CopyUID()), "Actuator");
  EXPECT_EQ(port->GetVirtualDeviceTypes(), std::set<uint32_t>({FourCC("vzzz")}));
  EXPECT_EQ(ReadU32(actuator.GetObjectID(), Addr("mute", "outp")), 0u);
  EXPECT_EQ(ReadU32(actuator.GetObjectID(), Addr("vold", "outp")), 0u);
  EXPECT_FALSE(actuator.GetMuteControl(true, FourCC("pact")).expired());
  EXPECT_TRUE(actuator.GetMuteControl(false, FourCC("paiv")).expired());
  EXPECT_EQ(actuator.GetPropertyElementForPortType(FourCC("pact")), 0u);
  EXPECT_THROW(actuator.GetPropertyElementForPortType(FourCC("paiv")), std::logic_error);
}

TEST_F(BuiltInKindTest, TarselDevicesNeedStreamsOfTheirOwnDirection) {
  auto& outputOnly = Direct<ox::Device_TarselInput>("NoInput", DeviceJson("NoInput", "bltn", false));
  try {
    outputOnly.Initialize();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Tarsel audio device has no input streams");
  }
  auto& input = Direct<ox::Device_TarselInput>("Tarsel In", DeviceJson("Tarsel In", "bltn", true));
  ASSERT_TRUE(input.Initialize());
  EXPECT_EQ(PortTypes(input), std::vector<std::string>({"pmbi"}));
  EXPECT_EQ(ox::detail::PortText(input.CopyPorts().front()->CopyUID()), "Tarsel In");
  EXPECT_EQ(input.GetPropertyElementForPortType(FourCC("pmbi")), 0u);
}

TEST_F(BuiltInKindTest, TheTarselOutputKnowsItsVolumeLevelsOnTheOutputScopeOnly) {
  auto& output = Direct<ox::Device_TarselOutput>("Tarsel Out", DeviceJson("Tarsel Out", "bltn", false));
  ASSERT_TRUE(output.Initialize());
  EXPECT_EQ(PortTypes(output), std::vector<std::string>({"pspk"}));
  EXPECT_FALSE(output.GetVolumeControl(true, FourCC("pspk")).expired());
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  output.GetPropertyData(Addr("?vls", "outp"), 0, nullptr, size, &value);
  EXPECT_EQ(value, 1u);
  EXPECT_FALSE(output.IsPropertySettable(Addr("?vls", "outp")));
  for (const char* scope : {"inpt", "glob"}) {
    EXPECT_EQ(StatusOf([&] { output.GetPropertyDataSize({FourCC("?vls"), Code(scope), 0}, 0, nullptr); }),
              static_cast<int32_t>(FourCC("who?")))
        << scope;
  }
}

TEST_F(BuiltInKindTest, TheSpeakerOfAProductWithoutTelemetryHasItsSpeakerPortOnly) {
  auto& speaker = Direct<ox::Device_Speaker_Kelvane>("Loud", DeviceJson("Loud", "bltn", false));
  ASSERT_TRUE(speaker.Initialize());
  EXPECT_EQ(PortTypes(speaker), std::vector<std::string>({"pspk"}));
  EXPECT_EQ(ox::detail::PortText(speaker.CopyPorts().front()->CopyUID()), "Speaker");  // whatever the device is called
}

TEST_F(BuiltInKindTest, WithoutACodecTheReferenceHasNoMonitorPortAndNoTrimGains) {
  ASSERT_EQ(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Codec")), nullptr);
  auto& reference = DirectWithPolicy<ox::Device_Reference_Kelvane>(
      "Ref", DeviceJson("Ref", "bltn", true), &ox::DeviceFactory_Kelvane::MakeReferenceSubPortPolicy);
  ASSERT_TRUE(reference.Initialize());
  EXPECT_TRUE(reference.CopyPorts().empty());
  EXPECT_EQ(oxtest::CountText(mSink, "Unable to get codec device."), 1u);
  EXPECT_EQ(reference.GetPropertyElementForPortType(FourCC("pspk")), 0u);
  const auto port = [&](const char* inType) {
    return ox::BasicPort({Code(inType), FourCC("pcbi"), {}, {FourCC("vdwc")}, 0x435}, &reference, {},
                         ox::PortLocalizedName(Code(inType)), ox::VLQBString(), {}, "");
  };
  EXPECT_EQ(StatusOf([&] { reference.GetTrimGains(port("pmbi")); }), static_cast<int32_t>(FourCC("what")));
  try {
    reference.GetTrimGains(port("pspk"));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to get trim gains on port that is not internal mic or receiver");
  }
}

TEST_F(BuiltInKindTest, TheDigitalMicrophoneAnswersItsClockDomainEverywhere) {
  auto& mic = DirectWithPolicy<ox::Device_DigitalMic_Kelvane>(
      "Mics", DeviceJson("Mics", "bltn", true), &ox::DeviceFactory_Kelvane::MakeDigitalMicSubPortPolicy);
  for (const char* scope : {"glob", "inpt", "outp"}) {
    const CorvailPropertyAddress clock{FourCC("clkd"), Code(scope), 0};
    EXPECT_TRUE(mic.HasProperty(clock)) << scope;
    EXPECT_FALSE(mic.IsPropertySettable(clock)) << scope;
    EXPECT_EQ(mic.GetPropertyDataSize(clock, 0, nullptr), 4u) << scope;
  }
  EXPECT_EQ(mic.GetPropertyElementForPortType(FourCC("pmbi")), 0u);
  EXPECT_THROW(mic.GetPropertyElementForPortType(FourCC("pmwi")), std::logic_error);
  uint32_t value = 0;
  EXPECT_EQ(StatusOf([&] {
              uint32_t size = sizeof(value);
              mic.GetPropertyData(Addr("clkd"), 4, nullptr, size, &value);
            }),
            static_cast<int32_t>(FourCC("!siz")));
}

}  // namespace
}  // namespace devicestest
