// A plug-in on the generic product with hardware and routes of the tests' making, for the virtual
// devices clients ask for: a streamer whose 'plms' output the default device plays to, a 'plma'
// output only the per-application streaming device and on-demand devices route to, and a 'phdm'
// output. The playback category keeps its route list without 'plma' and carries the records of
// the home-audio and per-application streaming devices; 'clrx' routes to 'plma'. Test threads only;
// every test case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "device/AlternateOXT.h"
#include "device/Orvex_Device.h"
#include "physical/DeviceKindSupport.h"
#include "physical/Device_HAL_Common.h"
#include "orvex/OrvexPlugInProperties.h"
#include "ports/Orvex_Port.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/base/RoutingMutex.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "utilities/TolvaneQB.h"

namespace clientdevicetest {

using corvail::FourCC;
using routeconfigurationtest::Raw;

class StreamerPort : public ox::RoutablePort {
 public:
  StreamerPort(const porttest::PortFacts& inFacts, ox::PhysicalDevice* inDevice)
      : RoutablePort(porttest::Descriptor(inFacts), inDevice, {},
                     ox::PortLocalizedName{porttest::Text(inFacts.mName), {}, {}}, porttest::Text(inFacts.mUID), {}, "",
                     true) {}
};

class Streamer : public ox::Device_HAL_Common {
 public:
  Streamer(CorvailObjectID inID, QBStringRef inUID) : Device_HAL_Common(inID, inUID) {}
  bool Initialize() override {
    Device_HAL_Common::Initialize();
    for (const char* type : {"plms", "plma", "phdm"}) {
      ox::DeviceKindSupport::AddNullControlPair(*this, true, Raw(type));
      porttest::PortFacts facts;
      facts.mType = Raw(type);
      facts.mFlags = ox::kPortFlag_Visible | ox::kPortFlag_CanSetRoutable;
      facts.mName = std::string("Streamer ") + type;
      facts.mUID = std::string("Streamer-") + type;
      AddPort(std::make_unique<StreamerPort>(facts, this));
    }
    return true;
  }
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
};

inline CorvailPropertyAddress Global(const char* inSelector) { return {Raw(inSelector), FourCC("glob"), 0}; }

inline ox::AbstractRoute RouteTo(const ox::AbstractRoute& inTemplate, uint32_t inOutput) {
  ox::AbstractRoute route = inTemplate;
  route.mConnections.clear();
  route.mConnections.emplace_back(FourCC("pap "), inOutput, false, ox::kEmptyConnectionPropertiesMap());
  route.mAlternateOXTSpecifications = nullptr;
  return route;
}

class ClientDevices : public genericproducttest::GenericProductPlugIn {
 protected:
  void SetUp() override {
    // The database is built once per process, and this process is the test's own.
    auto& database = const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase());
    static const ox::AlternateOXTSpecificationList sStreamingDevices = ox::AlternateOXT::CreateSpecifications(
        {ox::AlternateOXT::kVelmot, ox::AlternateOXT::kPerAppLorimax},
        {ox::AlternateOXT::kVelmot, ox::AlternateOXT::kPerAppLorimax});
    ox::CategoryInfo playback = database.mCategories.at(FourCC("csav"));
    const ox::AbstractRoute front = playback.mRoutes.front();
    auto& routes = playback.mRoutes;
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [](const ox::AbstractRoute& route) {
                                  return route.mConnections.front().mDestinationPortType == FourCC("plma");
                                }),
                 routes.end());
    for (ox::AbstractRoute& route : routes) route.mAlternateOXTSpecifications = &sStreamingDevices;
    database.mCategories.at(FourCC("csav")) = playback;
    ox::CategoryInfo streaming = playback;
    streaming.mRoutes = {RouteTo(front, FourCC("plma"))};
    database.InsertCategory(FourCC("clrx"), streaming);
    MakeNullDeviceAnd<Streamer>("Streamer");
    GenericProductPlugIn::SetUp();
    if (HasFatalFailure()) return;
    AddStereoOutputDevice("Streamer");
    ASSERT_EQ(OutputTypes({FourCC("vdef"), 0}), std::vector<uint32_t>{FourCC("plms")});
  }
  void TearDown() override {
    ReleaseDeviceReply();
    GenericProductPlugIn::TearDown();
    oxtest::SetDeviceMaker({});
  }

  // The published output ports' types of a virtual device; none without the device.
  std::vector<uint32_t> OutputTypes(const ox::DeviceIdentity& inIdentity) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice(inIdentity);
    std::vector<uint32_t> types;
    if (device == nullptr) return types;
    for (const uint32_t id : device->GetPorts(true)) {
      ox::Orvex_Port* const port = mPlugIn->GetPortManager()->FindPortByObjectID(id);
      types.push_back(port != nullptr ? port->GetPort()->GetPortType() : 0);
    }
    return types;
  }
  CorvailObjectID DeviceID(const ox::DeviceIdentity& inIdentity) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    return mPlugIn->FindVirtualDeviceObjectID(inIdentity);
  }

  // A write of 'oxtc' or 'oxtd'; the reply, when there is one, stays until the next.
  CorvailStatus DeviceRequest(const char* inSelector, const routeconfigurationtest::Entries& inEntries) {
    ReleaseDeviceReply();
    const TL::QB::ObjectRef request = routeconfigurationtest::Dictionary(inEntries);
    mDeviceRecord = PlugInRequestData{reinterpret_cast<uintptr_t>(request.get()), 0, 0, &mDeviceReply, 0, 0};
    const CorvailStatus status = Set(Global(inSelector), sizeof(mDeviceRecord), &mDeviceRecord);
    mHost->WaitForSerializer(mPlugInID);
    return status;
  }
  QBDictionaryRef DeviceReply() const { return static_cast<QBDictionaryRef>(mDeviceReply); }
  void ReleaseDeviceReply() {
    if (mDeviceReply != nullptr) QBRelease(mDeviceReply);
    mDeviceReply = nullptr;
  }

  PlugInRequestData mDeviceRecord{};
  QBTypeRef mDeviceReply = nullptr;
};

}  // namespace clientdevicetest
