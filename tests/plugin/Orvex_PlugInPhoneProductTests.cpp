// The plug-in on the reference phone (product 17, family Q23): its routing tables have the
// initial route's category, so start-up completes, the serializer connects and the device
// manager admits the speaker with its telemetry and tap ports.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "objects/RoutingNeighbours.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace {

using namespace genericproducttest;

class PhoneProduct : public GenericProductPlugIn {
 protected:
  // The connected ports of the host's "Speaker" device: type -> name.
  std::map<uint32_t, std::string> SpeakerPorts() {
    const CorvailObjectID speaker = mHost->FindDeviceByUID("Speaker");
    EXPECT_NE(speaker, 0u);
    std::map<uint32_t, std::string> ports;
    for (const std::shared_ptr<ox::Port>& port : ox::PortManager::GetInstance().CopyAllConnectedPorts()) {
      const ox::PhysicalDevice* device = port->GetOwningDevice();
      if (device == nullptr || device->GetObjectID() != speaker) continue;
      ports.emplace(port->GetPortType(), ox::CopyPortDisplayName(*port));
    }
    return ports;
  }
};

TEST_F(PhoneProduct, TheSpeakerComesWithItsTelemetryAndTapPorts) {
  ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), 17u);
  EXPECT_FALSE(mSink.FindContaining("Unable to locate category 'csav' in the routing database."));

  const std::map<uint32_t, std::string> ports = SpeakerPorts();
  std::set<uint32_t> types;
  for (const auto& [type, name] : ports) types.insert(type);
  EXPECT_EQ(types, (std::set<uint32_t>{FourCC("pspk"), FourCC("pspr"), FourCC("pstp")}));
  const auto name = [&ports](uint32_t inType) {
    const auto port = ports.find(inType);
    return port == ports.end() ? std::string("(none)") : port->second;
  };
  EXPECT_EQ(name(FourCC("pspk")), "Speaker");
  EXPECT_EQ(name(FourCC("pspr")), "Speaker Telemetry");
  // The tap stream is the speaker's own input stream, switched on through its 'tapd' property.
  EXPECT_TRUE(mSink.FindContaining("Enabling reference stream property on device Speaker. status: 0"));
}

}  // namespace
