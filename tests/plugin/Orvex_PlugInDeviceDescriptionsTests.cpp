// Device descriptions of existing and evaluated virtual devices, and their log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FollowUpTestSupport.h"
#include "fennick/QBArray.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using followuptest::VirtualDevicesPlugIn;

using DeviceDescriptions = VirtualDevicesPlugIn;

// The two tests take device descriptions from the plug-in's publication, one array of published
// devices and one dictionary for a device that is merely evaluated, and turn them into text with
// DeviceDescriptionsToLines. Both copy and format under the global routing mutex and compare after
// its scope has ended. Has matches a whole line, so the indentation and the leading dash count.
bool Has(const std::vector<std::string>& inLines, const std::string& inLine) {
  return std::find(inLines.begin(), inLines.end(), inLine) != inLines.end();
}

TEST_F(DeviceDescriptions, ACurrentDeviceIsDescribedWithItsIDPortsAndStreams) {
  const std::shared_ptr<followuptest::FollowUpPort> speaker = ConnectPort("pspk", false);
  AddDevice("vdef", {speaker});
  const ox::Orvex_Device& device = *mDevices[0];
  std::vector<std::string> lines;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const ox::VLQBArray descriptions = mPlugIn->GetPublication().CopyDeviceDescriptions();
    ASSERT_EQ(QBArrayGetCount(descriptions.Get()), 1);
    lines = ox::DeviceDescriptionsToLines(descriptions.Get(), "Devices:");
  }
  const std::string uid = ox::OXTDeviceTypeToUID(FourCC("vdef"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Devices:");
  EXPECT_EQ(lines[1], "- Device ID: " + std::to_string(device.GetObjectID()));
  EXPECT_TRUE(Has(lines, "  - Device Type: vdef"));
  EXPECT_TRUE(Has(lines, "  - Device UID: " + uid));
  EXPECT_TRUE(Has(lines, "  - Device Name: " + uid));
  EXPECT_TRUE(Has(lines, "  - Context ID: 0"));
  EXPECT_TRUE(Has(lines, "  - Device Persisted: True"));
  EXPECT_TRUE(Has(lines, "  - Input Ports: {  }"));
  // A port prints as its ID and type, so ID 12 would give "{ (12:pspk) }"; an empty list keeps
  // both inner spaces.
  EXPECT_TRUE(Has(lines, "  - Output Ports: { (" + std::to_string(IDOf(speaker)) + ":pspk) }"));
}

TEST_F(DeviceDescriptions, AnEvaluatedDeviceThatDoesNotExistHasNoIDNameOrStreams) {
  const std::shared_ptr<followuptest::FollowUpPort> microphone = ConnectPort("pbim", true);
  std::vector<std::string> lines;
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const ox::VLQBDictionary description =
        mPlugIn->GetPublication().CopyDeviceDescription({FourCC("vlow"), 0}, {microphone});
    // The formatter takes an array, so the single dictionary is wrapped; kRetain gives the array
    // side its own reference beside the one description holds.
    const TL::QB::ArrayRef array = TL::QB::MakeArray({TL::QB::ObjectRef(description.Get(), TL::QB::kRetain)});
    lines = ox::DeviceDescriptionsToLines(array.get(), "");
  }
  // The whole vector is compared, so an added ID, name or stream line fails the test, as would a
  // line for the empty heading.
  const std::vector<std::string> expected = {
      "- Device Type: vlow", "  - Device UID: " + std::string(ox::OXTDeviceTypeToUID(FourCC("vlow"))),
      "- Context ID: 0", "  - Input Ports: { (" + std::to_string(IDOf(microphone)) + ":pbim) }",
      "  - Output Ports: {  }"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
