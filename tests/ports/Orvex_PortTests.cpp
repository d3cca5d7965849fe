// The published port object: relayed changes of its port, routability requests, and the end of
// its validity at teardown.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "PortObjectTestSupport.h"

namespace {

using namespace porttest;

// A port that relays every global property it is asked for, and one extra property, 'shen'.
class RelayingPort : public TestBasicPort {
 public:
  explicit RelayingPort(const PortFacts& inFacts) : TestBasicPort(inFacts) {}
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    // Selectors other than 'shen' fall through to the base class, so the port still answers for
    // its ordinary properties.
    return inAddress.mSelector == FourCC("shen") || TestBasicPort::HasProperty(inAddress);
  }
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override {
    // Keyed by selector alone: scope and element are dropped, and a second registration for one
    // selector replaces the first.
    mRelays[inAddress.mSelector] = {inListener, inClientData};
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc,
                                 void*) override {
    // True only when an entry was there to erase, so removing the same relay twice returns false
    // the second time.
    return mRelays.erase(inAddress.mSelector) == 1;
  }
  // The port's own change of one property, as its listeners hear it.
  void Change(uint32_t inSelector) {
    const CorvailPropertyAddress address{inSelector, FourCC("glob"), 0};
    const auto relay = mRelays.find(inSelector);
    // A fatal assertion leaves only this function, which is enough to keep the end iterator from
    // being dereferenced below.
    ASSERT_NE(relay, mRelays.end()) << corvail::FourCCToString(inSelector);
    // The object ID passed is 0, so the client data is what ties the call to whoever registered
    // the relay.
    relay->second.first(0, 1, &address, relay->second.second);
  }
  std::map<uint32_t, std::pair<CorvailObjectPropertyListenerProc, void*>> mRelays;
};

TEST_F(PortObjectTest, RelayedChangesReachTheHostOnlyForTheSelectorsClientsFollow) {
  Start();
  auto port = std::make_shared<RelayingPort>(PortFacts{});
  port->Instantiate();
  mPorts.push_back(port);
  Manager().UpdatePortConnectionState(port);
  const CorvailObjectID id = IDOf(port);
  ASSERT_NE(id, 0u);
  mReports.Listen(id, "pnam");
  mReports.Listen(id, "shen");
  port->Change(FourCC("shen"));
  port->Change(FourCC("pnam"));
  // Both selectors were listened for and both changed, yet only 'pnam' is passed on.
  EXPECT_EQ(mReports.Of(id), std::vector<std::string>{"pnam"});

  mManager->Teardown();
  // The test's own shared pointer keeps the port alive past the teardown, so its map can still be
  // read.
  EXPECT_TRUE(port->mRelays.empty()) << "teardown removed every relay";
}

TEST_F(PortObjectTest, ARoutabilityChangeIsReportedOnTheObjectAndThePlugInAndTheCallerKeepsTheMutex) {
  Start();
  PortFacts facts;
  facts.mFlags = ox::kPortFlag_CanSetRoutable;
  auto port = std::make_shared<TestRoutablePort>(facts, false);
  port->Instantiate();
  mPorts.push_back(port);
  Manager().UpdatePortConnectionState(port);
  const CorvailObjectID id = IDOf(port);
  ox::Orvex_Port* const object = mManager->FindPortByObjectID(id);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(object->GetDescription().find("rout: 0 ] ]"), std::string::npos);
  mReports.Listen(id, "pisr");
  // Taken as a baseline because publishing the port may already have reported the list; only the
  // difference counts below.
  const size_t portLists = PortListReports();

  {
    // The caller holds the routing mutex across SetRoutable, and the next checks show that the
    // call returns with it still held.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    EXPECT_EQ(object->SetRoutable(1), 0);
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  }
  EXPECT_TRUE(port->IsRoutable());
  EXPECT_EQ(mReports.Of(id), std::vector<std::string>{"pisr"});
  EXPECT_EQ(PortListReports(), portLists + 1);
  const std::string description = object->GetDescription();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // address itself varies per run.
  EXPECT_EQ(description.rfind("[ id: " + std::to_string(id) + "; addr: 0x", 0), 0u) << description;
  const std::string tail = "; core port: " + port->GetDescription() + " ]";
  // The sizes are unsigned, so a description shorter than the tail would wrap the subtraction
  // below; the assertion stops first.
  ASSERT_GE(description.size(), tail.size());
  EXPECT_EQ(description.substr(description.size() - tail.size()), tail);
  EXPECT_NE(object->GetDescription().find("rout: 1 ] ]"), std::string::npos);
}

TEST_F(PortObjectTest, AfterTeardownEveryOperationThrowsUnderlyingPortIsNotValid) {
  Start();
  const auto port = Connect();
  ox::Orvex_Port* const object = mManager->FindPortByObjectID(IDOf(port));
  ASSERT_NE(object, nullptr);
  {
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    // Only the published object is torn down, under the routing mutex; the port behind it stays
    // alive through the test's pointer.
    object->Teardown();
  }
  const CorvailPropertyAddress type{FourCC("ptyp"), FourCC("glob"), 0};
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  // The operations are stored as closures over the locals above and run one by one in the loop,
  // after the mutex was released.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"has", [&] { object->HasProperty(type); }},
      {"settable", [&] { object->IsPropertySettable(type); }},
      {"size", [&] { object->GetPropertyDataSize(type, 0, nullptr); }},
      {"get", [&] { object->GetPropertyData(type, 0, nullptr, size, &value); }},
      {"set", [&] { object->SetPropertyData(type, 0, nullptr, size, &value, nullptr); }},
      {"routable", [&] { object->SetRoutable(1); }},
  };
  for (const auto& [name, operation] : operations) {
    EXPECT_EQ(ErrorOf(operation), "Underlying Port is not valid") << name;
  }
  // Six calls have thrown by now; a free mutex shows that none of them left it locked on the way
  // out.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
  EXPECT_EQ(object->GetPort(), nullptr);
  // The manager still files it; its own teardown unpublishes it.
}

}  // namespace
