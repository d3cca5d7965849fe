// The plug-in's publication through its own interface, over a loaded plug-in with test ports:
// the port behind a published port, refused client device requests, and hints without devices.
#include <gtest/gtest.h>

#include <string>

#include "RouteConfigurationTestSupport.h"
#include "plugin/PlugInPublication.h"

namespace {

using namespace routeconfigurationtest;

class PlugInPublicationTest : public PublishedPortsPlugIn {};

TEST_F(PlugInPublicationTest, TheRequestedPortIsThePortBehindAPublishedOne) {
  const std::shared_ptr<TestPort> speaker = Connect("pspk");
  ox::Orvex_PortManager& ports = *mPlugIn->GetPortManager();
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_EQ(ox::PlugInPublication::GetRequestedPort(ports, Published(speaker)->GetObjectID()), speaker);
  // The exception carries the message's form; the log line has the ID.
  EXPECT_EQ(Failure([&] { ox::PlugInPublication::GetRequestedPort(ports, 77); }),
            "No Orvex port found with port id %u");
}

TEST_F(PlugInPublicationTest, ARefusedClientDeviceKeepsNoRequest) {
  const struct {
    const char* name;
    Entries entries;
  } cases[] = {
      {"no type", {}},
      {"a type it does not make", {{"OXT type 4cc", Code("vdef")}}},
      {"no ports", {{"OXT type 4cc", Code("vlrx")}}},
  };
  for (const auto& c : cases) {
    const TL::QB::ObjectRef request = Dictionary(c.entries);
    EXPECT_NE(Failure([&] { mPlugIn->GetPublication().CreateOXT(static_cast<QBDictionaryRef>(request.get())); }), "")
        << c.name;
    EXPECT_EQ(mPlugIn->GetPublication().GetOXTCreationRequest(), nullptr) << c.name;
  }
}

TEST_F(PlugInPublicationTest, AHintStopsAtATypeWithoutADevice) {
  ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
  EXPECT_TRUE(mPlugIn->GetVirtualDevices().empty());
  EXPECT_TRUE(ox::PlugInPublication::ApplyDeviceHints(mPlugIn->GetVirtualDevices(),
                                                      {Hint("vdef", "nsrt", RateBytes(48000.0))})
                  .empty());
  EXPECT_EQ(QBArrayGetCount(mPlugIn->GetPublication().CopyDeviceDescriptions().Get()), 0);
}

}  // namespace
