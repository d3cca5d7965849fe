// On-demand devices that clients ask about, create and delete through the plug-in object, with
// the "additive_routing" feature on, on hardware and routes of the tests' making: 'clrx' routes to
// the streamer's 'plma' output, which the default device does not use. Every test case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientDeviceTestSupport.h"

namespace {

using namespace clientdevicetest;
using plugintest::Logged;
using propertytest::kNope;
using propertytest::kWhat;
using routeconfigurationtest::Code;
using routeconfigurationtest::Entries;
using routeconfigurationtest::Number;
using routeconfigurationtest::Numbers;

Entries OnDemand(uint32_t inContextID, const char* inCategory, std::vector<uint32_t> inPortTypes) {
  return {{kOrvexPlugInPropertyOXTKey, Code("vodd")},
          {kOrvexPlugInPropertyContextIDKey, Number(inContextID)},
          {kOrvexPlugInRouteConfigurationCategoryKey, Code(inCategory)},
          {kOrvexPlugInRouteConfigurationModeKey, Code("imdf")},
          {"requested port types", Numbers(inPortTypes)}};
}

class OnDemandDevices : public ClientDevices {
 protected:
  // The answer, or the status as "status xxxx".
  std::string Ask(const char* inSelector, const Entries& inRequest) {
    const TL::QB::ObjectRef request = routeconfigurationtest::Dictionary(inRequest);
    uint32_t answer = 0;
    uint32_t size = sizeof(answer);
    const CorvailStatus status = Get(Global(inSelector), size, &answer, 8, request.get());
    return status == 0 ? std::to_string(answer) : "status " + corvail::FourCCToString(static_cast<uint32_t>(status));
  }
};

TEST_F(OnDemandDevices, TheQueriesAnswerWhetherSuchADeviceWouldRoute) {
  const uint32_t streaming = FourCC("plma");
  Entries noMode = OnDemand(5, "clrx", {streaming});
  noMode.erase(noMode.begin() + 3);
  Entries otherType = OnDemand(5, "clrx", {streaming});
  otherType[0] = {kOrvexPlugInPropertyOXTKey, Code("vlrx")};
  struct Case {
    const char* selector;
    Entries request;
    std::string expected;
  };
  const Case cases[] = {
      {"odrs", OnDemand(5, "clrx", {streaming}), "1"},
      {"odrs", OnDemand(5, "clrx", {}), "0"},
      {"odrs", OnDemand(5, "clrx", {FourCC("phdm")}), "0"},
      {"odrs", OnDemand(5, "zzzz", {streaming}), "0"},
      {"odra", OnDemand(5, "clrx", {streaming}), "1"},
      {"odra", OnDemand(5, "clrx", {FourCC("phdm")}), "0"},
      {"odra", otherType, "status what"},
      {"odrs", noMode, "status nope"},
      {"odrs", {{kOrvexPlugInPropertyOXTKey, Code("vodd")}}, "status nope"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.selector, c.request), c.expected) << c.selector;
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): \"All keys are required.\""));
  EXPECT_TRUE(Logged(mSink, "EXCEPTION (kCorvailHardwareIllegalOperationError): \"kOrvexPlugInPropertyCreateOXT - "
                            "kOrvexPlugInPropertyContextIDKey is required\""));
  // Asking creates nothing.
  EXPECT_EQ(DeviceID({FourCC("vodd"), 5}), 0u);
}

TEST_F(OnDemandDevices, ACreatedDeviceRoutesUntilItsContextIsDeleted) {
  ASSERT_EQ(DeviceRequest("oxtc", OnDemand(5, "clrx", {FourCC("plma")})), 0);
  EXPECT_EQ(routeconfigurationtest::NumberAt(DeviceReply(), "route change reason"), FourCC("rodc"));
  EXPECT_EQ(mDeviceRecord.mReplySize, 8u);
  EXPECT_EQ(OutputTypes({FourCC("vodd"), 5}), std::vector<uint32_t>{FourCC("plma")});
  EXPECT_EQ(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr);
  EXPECT_EQ(Ask("odra", OnDemand(5, "clrx", {FourCC("plma")})), "1");
  // With the feature on, the active routes name each device in full.
  EXPECT_EQ(ox::ActiveRoutesToString(mPlugIn->GetActiveRoutes()).rfind("[ { [ Device Type: 'vdef'; Context ID: '0' ], ", 0),
            0u);
  // The same context again changes nothing.
  ASSERT_EQ(DeviceRequest("oxtc", OnDemand(5, "clrx", {FourCC("plma")})), 0);
  EXPECT_EQ(routeconfigurationtest::NumberAt(DeviceReply(), "route change reason"), FourCC("rred"));

  // An unknown context is redundant; the known one goes with its device.
  ASSERT_EQ(DeviceRequest("oxtd", {{kOrvexPlugInPropertyContextIDKey, Number(9)}}), 0);
  EXPECT_EQ(routeconfigurationtest::NumberAt(DeviceReply(), "route change reason"), FourCC("rred"));
  EXPECT_EQ(OutputTypes({FourCC("vodd"), 5}), std::vector<uint32_t>{FourCC("plma")});
  ASSERT_EQ(DeviceRequest("oxtd", {{kOrvexPlugInPropertyContextIDKey, Number(5)}}), 0);
  EXPECT_EQ(routeconfigurationtest::NumberAt(DeviceReply(), "route change reason"), FourCC("rodd"));
  EXPECT_TRUE(Logged(mSink, "Route configuration change completed [ OXT Deletion ]. Route description:"));
  EXPECT_EQ(DeviceID({FourCC("vodd"), 5}), 0u);
  EXPECT_EQ(OutputTypes({FourCC("vdef"), 0}), std::vector<uint32_t>{FourCC("plms")});
  // A request of another kind still needs its own keys.
  EXPECT_EQ(DeviceRequest("oxtc",
                          {{kOrvexPlugInPropertyOXTKey, Code("vodd")}, {kOrvexPlugInPropertyContextIDKey, Number(6)}}),
            kNope);
  EXPECT_EQ(DeviceRequest("oxtc", {{kOrvexPlugInPropertyOXTKey, Code("vcal")}, {kOrvexPlugInPortIDsKey, Numbers({1})}}),
            kNope);
  EXPECT_EQ(DeviceRequest("oxtd", {{kOrvexPlugInPropertyOXTKey, Number(1)}}), kWhat);
}

}  // namespace
