// Choosing and checking the partner port of a colistening route, on a virtual device whose route
// carries published test ports.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "../../device/VirtualDeviceFixture.h"
#include "routing/engine/RouteToPartnerHandler.h"
#include "utilities/AsyncExecution.h"

namespace {

using oxtest::FourCC;

// What the virtual device needs of the process before any test.
class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Created before the messenger, which is handed the address of the queue getter, so that there
    // is an instance behind the getter when it is called.
    ox::NotificationManager::Create("OX");
    ox::CreateRealtimeMessenger(&ox::NotificationManager::GetInstanceQueue);
  }
};
// Runs during static initialisation, before main. GoogleTest takes ownership of the environment
// and calls its SetUp ahead of the first test, so nothing here may delete it.
auto* const gDeviceEnvironment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

class RouteToPartnerTest : public oxtest::DevicePortTest {
 protected:
  // Builds a visible port on the speaker's device and connects it before returning it. Only the
  // type, direction and uid vary, so a test differs from another just in those.
  std::shared_ptr<oxtest::TestPort> Port(const char* type, bool input, const std::string& uid) {
    const uint16_t flags = ox::kPortFlag_Visible | (input ? ox::kPortFlag_Input : 0);
    auto port = std::make_shared<oxtest::TestPort>(oxtest::Code(type), 0, &mSpeaker, FourCC("pcbt"), uid, flags);
    Connect(port);
    return port;
  }

  // Replaces the ports of the device's current route. The tests call it while they do not hold the
  // routing mutex, which is why several of them close a scope first.
  void Route(const ox::PortList& ports) {
    ox::ObjectPublicationChanges changes;
    AttachWithPorts(oxtest::MakeDeviceState(mDevice->GetIdentity(), NewRoute({}, {})), ports, changes);
    changes.DetachDestroyedObjects();
  }

  // Holds the routing mutex while the body runs and returns the text of its error, so the lambdas
  // passed in do not lock for themselves.
  template <class Body>
  std::string ErrorUnderLock(Body body) {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    return oxtest::ErrorOf(body);
  }
};

TEST_F(RouteToPartnerTest, TheOutputMovesToTheFirstOutputPartner) {
  auto a2dp = Port("phpB", false, "a2dp");
  auto hfpInput = Port("pmbt", true, "hfp-in");
  auto hfp = Port("phpb", false, "hfp");
  // The input partner is added first on purpose: the handler has to pass over pmbt and settle on
  // phpb, not take the first partner it meets.
  a2dp->AddPartner(hfpInput);
  a2dp->AddPartner(hfp);
  Route({a2dp});
  ox::OutputRouteToPartnerHandler handler(mDevice, *mManager);
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    const ox::RouteToPartnerHandler::PortPair pair = handler.RouteToPartner();
    EXPECT_EQ(pair.first, a2dp);
    EXPECT_EQ(pair.second, hfp);
    // The handler has only named the pair; a2dp is still in the route, so the check fails and
    // logs.
    EXPECT_FALSE(handler.Verify());
  }
  EXPECT_TRUE(mLog.FindContaining("Something went wrong ! Not routed to partner port"));
  // Once the route holds hfp, the same handler, which remembers its earlier choice, verifies.
  Route({hfp});
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  EXPECT_TRUE(handler.Verify());
}

TEST_F(RouteToPartnerTest, TheInputMovesOntoOrOffTheLEInputSibling) {
  auto le = Port("pleo", false, "le-out");
  auto leInput = Port("plei", true, "le-in");
  auto microphone = Port("pmbi", true, "mic");
  auto otherOutput = Port("pleo", false, "le-out-2");
  le->AddSiblingPort(otherOutput);  // not an input: passed over
  le->AddSiblingPort(leInput);
  struct Case {
    std::shared_ptr<oxtest::TestPort> input;
    ox::RouteToPartnerHandler::PortPair expected;
  };
  // In each pair the first port is the one to leave and the second the one to take. With plei
  // routed the input moves off it, giving {leInput, nullptr}; with pmbi routed it moves onto it,
  // giving {nullptr, leInput}.
  const Case cases[] = {{leInput, {leInput, nullptr}}, {microphone, {nullptr, leInput}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input->GetPortType());
    Route({le, c.input});
    // A new handler for each case, because Verify depends on what RouteToPartner saw on the same
    // object.
    ox::InputRouteToPartnerHandler handler(mDevice, *mManager);
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(handler.RouteToPartner(), c.expected);
    EXPECT_FALSE(handler.Verify());
  }
  EXPECT_TRUE(mLog.FindContaining("Something went wrong ! Input ports didn't change"));
  ox::InputRouteToPartnerHandler handler(mDevice, *mManager);
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    // The loop left the microphone routed, so this call notes pmbi as the input, and the route to
    // plei below then counts as a change.
    handler.RouteToPartner();
  }
  Route({le, leInput});
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  EXPECT_TRUE(handler.Verify());
}

TEST_F(RouteToPartnerTest, NothingToMoveToIsAnError) {
  auto a2dp = Port("phpB", false, "a2dp");
  auto hfpInput = Port("pmbt", true, "hfp-in");
  a2dp->AddPartner(hfpInput);
  auto le = Port("pleo", false, "le-out");
  ox::OutputRouteToPartnerHandler output(mDevice, *mManager);
  ox::InputRouteToPartnerHandler input(mDevice, *mManager);

  // No route has been given ports yet, so the search fails before partners are looked at.
  EXPECT_EQ(ErrorUnderLock([&] { output.RouteToPartner(); }),
            "Error routing to partner port - No output port found for default oxt");
  Route({a2dp});
  // A result of 0 from rfind with position 0 means the text starts with this prefix; the port's
  // description follows it.
  EXPECT_EQ(ErrorUnderLock([&] { output.RouteToPartner(); }).rfind(
                "Error routing to partner port - No valid partner port available for port ", 0),
            0u);
  le->AddSiblingPort(hfpInput);
  // The output has an input sibling, but the route itself carries no input, and that alone is the
  // error.
  Route({le});
  EXPECT_EQ(ErrorUnderLock([&] { input.RouteToPartner(); }),
            "Error routing to partner port - No valid input port in route");
  EXPECT_EQ(ErrorUnderLock([&] { ox::FindRoutedPort(nullptr, *mManager, true); }), "Invalid OXT argument");
}

TEST_F(RouteToPartnerTest, TheRoutedPortIsTheOneWithTheLowestObjectID) {
  auto first = Port("phpB", false, "first");
  auto second = Port("phpb", false, "second");
  // Listed in reverse order of creation: the port made first has the lower object ID and must be
  // found although it stands second.
  Route({second, first});
  ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
  ox::Orvex_Port* const routed = ox::FindRoutedPort(mDevice, *mManager, true);
  ASSERT_NE(routed, nullptr);
  EXPECT_EQ(routed->GetPort(), first);
}

}  // namespace
