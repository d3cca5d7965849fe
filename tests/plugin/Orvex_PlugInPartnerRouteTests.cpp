// Client requests on the generic product with hardware of the test's making: a headset whose two
// output ports ('phpB' and 'phpb') are each other's partners, and which clients may make
// unroutable. The headset plays above the null device, so its arrival moves the default route.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "GenericProductTestSupport.h"
#include "TestDeviceFactory.h"
#include "device/Orvex_Device.h"
#include "physical/DeviceKindSupport.h"
#include "physical/Device_HAL_Common.h"
#include "ports/Orvex_Port.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/base/RoutingMutex.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "utilities/TolvaneQB.h"

namespace {

using namespace genericproducttest;
using plugintest::CountText;
using plugintest::Logged;
using routeconfigurationtest::Code;
using routeconfigurationtest::Entries;
using routeconfigurationtest::Number;
using routeconfigurationtest::NumberAt;
using routeconfigurationtest::Numbers;

class HeadsetPort : public ox::RoutablePort {
 public:
  HeadsetPort(const porttest::PortFacts& inFacts, ox::PhysicalDevice* inDevice)
      : RoutablePort(porttest::Descriptor(inFacts), inDevice, {}, ox::PortLocalizedName{porttest::Text(inFacts.mName), {}, {}},
                     porttest::Text(inFacts.mUID), {}, "", true) {}
};

class Headset : public ox::Device_HAL_Common {
 public:
  Headset(CorvailObjectID inID, QBStringRef inUID) : Device_HAL_Common(inID, inUID) {}
  bool Initialize() override {
    Device_HAL_Common::Initialize();
    std::vector<std::shared_ptr<ox::Port>> ports;
    for (const char* type : {"phpB", "phpb"}) {
      ox::DeviceKindSupport::AddNullControlPair(*this, true, Raw(type));
      porttest::PortFacts facts;
      facts.mType = Raw(type);
      facts.mFlags = ox::kPortFlag_Visible | ox::kPortFlag_CanSetRoutable;
      facts.mName = std::string("Headset ") + type;
      facts.mUID = std::string("Headset-") + type;
      ports.push_back(AddPort(std::make_unique<HeadsetPort>(facts, this)));
    }
    ports[0]->AddPartner(ports[1]);
    ports[1]->AddPartner(ports[0]);
    return true;
  }
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
};

class HeadsetRoutes : public GenericProductPlugIn {
 protected:
  void SetUp() override {
    auto& database = const_cast<ox::RoutingDatabase&>(ox::RoutingSettingsFactory::GetRoutingDatabase());
    // 'cspr' routes like 'csav', and to 'phpb' right after 'phpB'. The database is built once per
    // process, and this process is the test's own.
    ox::CategoryInfo speechRecognition = database.mCategories.at(FourCC("csav"));
    ox::AbstractRoute handsFree = speechRecognition.mRoutes.front();
    handsFree.mConnections.clear();
    handsFree.mConnections.emplace_back(FourCC("pap "), FourCC("phpb"), false, ox::kEmptyConnectionPropertiesMap());
    auto& routes = speechRecognition.mRoutes;
    const auto a2dp = std::find_if(routes.begin(), routes.end(), [](const ox::AbstractRoute& route) {
      return route.mConnections.front().mDestinationPortType == FourCC("phpB");
    });
    routes.insert(a2dp + 1, handsFree);
    database.InsertCategory(FourCC("cspr"), speechRecognition);
    MakeNullDeviceAnd<Headset>("Headset");
    GenericProductPlugIn::SetUp();
    if (HasFatalFailure()) return;
    AddStereoOutputDevice("Headset");
    ASSERT_EQ(DefaultOutputType(), FourCC("phpB"));
  }
  void TearDown() override {
    GenericProductPlugIn::TearDown();
    oxtest::SetDeviceMaker({});
  }

  // The type of the default device's first published output port; 0 for none.
  uint32_t DefaultOutputType() {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const ox::Orvex_Device* const device = mPlugIn->FindVirtualDevice({FourCC("vdef"), 0});
    const std::set<uint32_t> ids = device != nullptr ? device->GetPorts(true) : std::set<uint32_t>();
    ox::Orvex_Port* const port = ids.empty() ? nullptr : mPlugIn->GetPortManager()->FindPortByObjectID(*ids.begin());
    return port != nullptr ? port->GetPort()->GetPortType() : 0;
  }
  CorvailStatus OverrideToPartner() {
    ReleaseOverrideReply();
    const CorvailStatus status = Set(Addr("vovp"), sizeof(mOverrideReply), &mOverrideReply);
    mHost->WaitForSerializer(mPlugInID);
    return status;
  }
  QBDictionaryRef OverrideReply() const { return static_cast<QBDictionaryRef>(mOverrideReply); }
  void ReleaseOverrideReply() {
    if (mOverrideReply != nullptr) QBRelease(mOverrideReply);
    mOverrideReply = nullptr;
  }
  CorvailStatus Colistening(const char* inCategory, Entries inMore = {}) {
    inMore.push_back({kOrvexPlugInRouteConfigurationCategoryKey, Code(inCategory)});
    inMore.push_back({kOrvexPlugInRouteConfigurationModeKey, Code("imdf")});
    inMore.push_back({"morvish session", Number(1)});
    return RouteChange(inMore);
  }

  QBTypeRef mOverrideReply = nullptr;
};

TEST_F(HeadsetRoutes, AColisteningRouteMovesBetweenThePartnersAndReportsItsRequest) {
  ASSERT_EQ(Colistening("cspr"), 0);
  // The speech-recognition category is reported as play and record.
  EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("cpar"));
  EXPECT_EQ(GetUInt32(Addr("rctx")), FourCC("cspr"));

  struct Case {
    const char* from;
    const char* to;
  };
  // A second override moves the route back: the partner of the partner is the first port.
  const Case cases[] = {{"phpB", "phpb"}, {"phpb", "phpB"}};
  for (const Case& c : cases) {
    mSink.Clear();
    ASSERT_EQ(OverrideToPartner(), 0) << c.from;
    EXPECT_EQ(DefaultOutputType(), Raw(c.to));
    ASSERT_NE(OverrideReply(), nullptr) << c.from;
    EXPECT_EQ(NumberAt(OverrideReply(), "route change reason"), FourCC("rovr"));
    EXPECT_EQ(NumberAt(OverrideReply(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("cpar"));
    EXPECT_EQ(NumberAt(OverrideReply(), kOrvexPlugInRouteConfigurationModeKey), FourCC("imdf"));
    const std::string from = std::string("Headset ") + c.from;
    const std::string to = std::string("Headset ") + c.to;
    const std::vector<std::string> texts = TextsSince(0);
    const std::string head = "Routing to partner: Disallowing port: " + from + ", Allowing port: " + to +
                             ". Colistening Info: {PARTNER_ROUTE, ApplyNonStereoHFPCulling: 0,";
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(head, 0) == 0; }),
              1)
        << c.from;
    EXPECT_TRUE(Logged(mSink, "Routing to partner port: result = rovr"));
    EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ client request ]. Route description:"));
    EXPECT_FALSE(Logged(mSink, "Something went wrong ! Not routed to partner port"));
    EXPECT_FALSE(Logged(mSink, "Resetting state as routing to partner failed"));
  }
  ReleaseOverrideReply();
}

TEST_F(HeadsetRoutes, AnOverrideThatDoesNotReachThePartnerRestoresTheColisteningRecord) {
  // The client keeps the partner out: the route falls back to the null device instead.
  ASSERT_EQ(Colistening("csav", {{kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({OutputPortID("phpb")})}}),
            0);
  ASSERT_EQ(OverrideToPartner(), 0);
  EXPECT_EQ(DefaultOutputType(), 0u);
  ASSERT_NE(OverrideReply(), nullptr);
  EXPECT_EQ(NumberAt(OverrideReply(), kOrvexPlugInRouteConfigurationCategoryKey), FourCC("csav"));
  // The partner command logs the failed check, and so does the override.
  EXPECT_EQ(CountText(mSink, "Something went wrong ! Not routed to partner port"), 2u);
  EXPECT_EQ(CountText(mSink, "Resetting state as routing to partner failed"), 1u);
  // Still colistening, the record as before: the next override finds no published port to move.
  EXPECT_EQ(OverrideToPartner(), propertytest::kWhat);
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (std::runtime_error): \"Error routing to partner port - No output port found "
                            "for default oxt\""));
  ReleaseOverrideReply();
}

TEST_F(HeadsetRoutes, AClientRequestThatMovesTheRouteAnswersItsDescription) {
  // A port a client made unroutable stays so. Making it so updates the ports as well, which may
  // route before the request does: only the outcome is certain.
  ASSERT_EQ(RouteChange({{kOrvexPlugInRouteConfigurationCategoryKey, Code("csav")},
                         {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")},
                         {kOrvexPlugInRouteConfigurationUnroutablePortsKey, Numbers({OutputPortID("phpB")})}}),
            0);
  ASSERT_EQ(DefaultOutputType(), 0u);  // the null device, whose port is not published
  struct Case {
    const char* category;
    uint32_t routed;
  };
  // Only 'cspr' plays to 'phpb'.
  const Case cases[] = {{"cspr", FourCC("phpb")}, {"csav", 0}, {"cspr", FourCC("phpb")}};
  for (const Case& c : cases) {
    mSink.Clear();
    ASSERT_EQ(ChangeCategory(c.category), 0) << c.category;
    EXPECT_EQ(DefaultOutputType(), c.routed) << c.category;
    ASSERT_NE(Reply(), nullptr);
    EXPECT_EQ(mRequest.mReplySize, 8u);
    EXPECT_EQ(NumberAt(Reply(), "route change reason"), FourCC("rplc")) << c.category;
    // The speech-recognition category is reported as play and record.
    EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationCategoryKey),
              std::string(c.category) == "cspr" ? FourCC("cpar") : FourCC("csav"));
    EXPECT_EQ(NumberAt(Reply(), kOrvexPlugInRouteConfigurationModeKey), FourCC("imdf"));
    EXPECT_EQ(NumberAt(Reply(), "nembra input source"), FourCC("sino"));
    const QBArrayRef devices = static_cast<QBArrayRef>(TL::QB::FindValue(Reply(), "active devices"));
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(QBArrayGetCount(devices), 1);
    EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ client request ]. Route description:"));
    EXPECT_TRUE(Logged(mSink, "Nembra input source: sino."));
    // The host entry leaves the routing mutex to the handler, which takes and lets it go in sections.
    EXPECT_FALSE(Logged(mSink, "VLMutex::Unlock: A thread is attempting to unlock a Mutex it doesn't own"));
  }
}

}  // namespace
