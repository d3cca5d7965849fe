// The port object manager: publication at start and on connection, unpublication and deferred
// deletion, refusals of the host, the lookups and the teardown.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PortObjectTestSupport.h"

namespace {

using namespace porttest;

// Watches the manager turn connected ports into host objects and back, by comparing its lookups,
// the host's count of port objects and the number of port list reports. Start publishes what is
// already connected; later changes arrive through ClientPortUpdateListener, which publishes a
// connected port without an object and unpublishes a disconnected one that has one. Unpublishing
// ends the lookups at once, while deletion is left to a command that the serializer can run
// immediately or hold. The facts made here take their UID from the type, so ports of different
// types get different UIDs.
PortFacts OfType(const char* inType) {
  PortFacts facts;
  facts.mType = Code(inType);
  facts.mUID = std::string("port-") + inType;
  return facts;
}

TEST_F(PortObjectTest, StartPublishesEveryConnectedPortAndReportsThePortListOnce) {
  PortFacts speaker;
  speaker.mUID = "speaker";
  PortFacts receiver;
  receiver.mType = FourCC("prec");
  receiver.mUID = "receiver";
  // Connected before Start, so these ports are published by the start itself and not by a later
  // update.
  Connect(speaker);
  Connect(receiver);
  Start();

  const std::vector<std::string> texts = Texts(mSink);
  const std::regex published(
      R"(Created and published port: \[ id: \d+; addr: 0x[0-9a-f]+; core port: \[ type: (pap |pspk|prec); addr: 0x[0-9a-f]+; conn: 1; rout: 1 \] \]\.)");
  // The speaker, the receiver and the 'pap ' port that the fixture brings along make 3; all of
  // them share the single report checked below.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [&](const std::string& text) { return std::regex_match(text, published); }),
            3);
  EXPECT_EQ(HostPortObjects(), 3u);
  EXPECT_EQ(PortListReports(), 1u);
  EXPECT_EQ(mManager->CountPortObjectsMatching(ox::PortFilter()), 3u);
}

TEST_F(PortObjectTest, StartWithoutConnectedPortsPublishesAndReportsNothing) {
  // Without this the fixture's own port would be published at start, and the counts below would be
  // 1.
  DisconnectApplicationProcessorPort();
  Start();
  EXPECT_EQ(HostPortObjects(), 0u);
  EXPECT_EQ(PortListReports(), 0u);
}

TEST_F(PortObjectTest, ClientUpdatesPublishNewPortsUnpublishGoneOnesAndReportOnlyChanges) {
  Start();
  const auto kept = Connect();
  const auto leaving = Connect(OfType("prec"));
  // Saved now because the checks at the end need the ID after the object has gone.
  const CorvailObjectID leavingID = IDOf(leaving);
  ASSERT_NE(IDOf(kept), 0u);
  ASSERT_NE(leavingID, 0u);
  const size_t reports = PortListReports();
  EXPECT_EQ(reports, 3u) << "its own port's at start, then one per connection";

  struct Case {
    const char* what;
    std::function<ox::PortList()> ports;
    size_t newReports;
  };
  // Made but never connected, so the listener takes it for a port that went, and finds no object
  // to remove.
  const auto unknown = MakePort();
  const Case cases[] = {
      {"a port that has its object", [&] { return ox::PortList{kept}; }, 0},
      {"a gone port without an object", [&] { return ox::PortList{unknown}; }, 0},
      {"one new and one gone port", [&] {
         // Runs when its row is reached. Were the port torn down while the table was built, it
         // would already be gone during the first two rows.
         leaving->TearDown();
         return ox::PortList{MakeConnectedPort(OfType("pmbi")), leaving};
       }, 1},
  };
  size_t before = reports;
  for (const Case& c : cases) {
    mSink.Clear();
    ox::Orvex_PortManager::ClientPortUpdateListener(c.ports(), mManager.get());
    const size_t now = PortListReports();
    // The last row publishes one port and unpublishes another, yet adds 1 report, because a
    // listener call reports its changes together.
    EXPECT_EQ(now - before, c.newReports) << c.what;
    before = now;
    if (std::string(c.what) == "a gone port without an object") {
      EXPECT_EQ(CountText(mSink, "could not find orvex port for specified port"), 1u);
    }
  }
  EXPECT_EQ(mManager->FindPortByObjectID(leavingID), nullptr);
  EXPECT_EQ(CountStartingWith(mSink, "Destroyed and unpublished port: [ id: " + std::to_string(leavingID) + "; "), 1u);
}

TEST_F(PortObjectTest, AnUnpublishedObjectIsGoneFromLookupsAtOnceAndDeletedWhenItsCommandRuns) {
  Start();
  const auto port = Connect();
  const CorvailObjectID id = IDOf(port);
  // From here commands are held instead of run, which opens the gap between unpublishing and
  // deletion that this test looks into.
  mSerializer.mRunAtOnce = false;
  mSerializer.Install();
  port->TearDown();
  ox::Orvex_PortManager::ClientPortUpdateListener({port}, mManager.get());

  EXPECT_EQ(mManager->FindPortByObjectID(id), nullptr);
  // What remains is the fixture's own port.
  EXPECT_EQ(HostPortObjects(), 1u) << "the host forgot it";
  ASSERT_NE(ox::HP_Object::GetObjectMap()->GetObject(id), nullptr) << "not deleted yet";
  // A host call that still finds it takes the routing mutex before the destroyer lock, as every
  // destroyer does: taken the other way round, it deadlocks against one.
  EXPECT_EQ(ox::HP_Object::GetObjectStateMutexForID(id), &ox::GetGlobalRoutingMutex());
  // The routing side's held commands come first.
  std::vector<std::unique_ptr<ox::SystemSettingsCommand>> commands = mSerializer.Take();
  // Keeps the commands with value 1. The description checked below confirms that the one left
  // destroys this object.
  commands.erase(std::remove_if(commands.begin(), commands.end(), [](const auto& c) { return c->GetValue() != 1; }),
                 commands.end());
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.front()->Description().rfind("Destroying PlugIn object: [ id: " + std::to_string(id) + "; ", 0), 0u);
  {
    // The command runs with the routing mutex already held, and the check after it makes sure that
    // Execute leaves this thread's hold in place.
    ox::VLMutex::Locker routing(ox::GetGlobalRoutingMutex());
    commands.front()->Execute();
    EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsOwnedByCurrentThread());
  }
  EXPECT_EQ(ox::HP_Object::GetObjectMap()->GetObject(id), nullptr);
  // With the object gone its ID no longer leads to a mutex, unlike before the command ran.
  EXPECT_EQ(ox::HP_Object::GetObjectStateMutexForID(id), nullptr);
  EXPECT_EQ(CountStartingWith(mSink, "Destroying Orvex_Port with ID " + std::to_string(id) + " at address "), 1u);
}

TEST_F(PortObjectTest, AHostRefusalLeavesNoEntryAndALaterConnectionTriesAgain) {
  Start();
  struct Case {
    const char* what;
    std::function<void(bool)> refuse;
    const char* assertion;
  };
  const Case cases[] = {
      {"creation", [](bool on) { oxtest::gHost->RefuseObjectCreations(FourCC("prtc"), on ? 1 : 0); },
       "ASSERTION FAILURE (created): \"error creating orvex port object\""},
      {"publication",
       [](bool on) {
         oxtest::gHost->FailCalls(corvail::FailingCall::kObjectsPublishedAndDied, on ? kCorvailHardwareIllegalOperationError : 0);
       },
       "ASSERTION FAILURE (published): \"got an error telling the HAL to publish a port\""},
  };
  for (const Case& c : cases) {
    const size_t objects = HostPortObjects();
    const size_t reports = PortListReports();
    mSink.Clear();
    c.refuse(true);
    // The refusal is in force just for this connection. The port itself stays connected, so it can
    // be offered to the manager again below.
    const auto port = Connect();
    c.refuse(false);
    EXPECT_EQ(IDOf(port), 0u) << c.what;
    EXPECT_EQ(CountText(mSink, c.assertion), 1u) << c.what;
    // An attempt that published nothing must not announce a changed port list.
    EXPECT_EQ(PortListReports(), reports) << c.what;

    // The same port is offered again. A leftover entry from the failed attempt would make it look
    // published already, and nothing would be created.
    ox::Orvex_PortManager::ClientPortUpdateListener({port}, mManager.get());
    EXPECT_NE(IDOf(port), 0u) << c.what;
    // One more than before the refusal, not two: the failed attempt left no object behind at the
    // host.
    EXPECT_EQ(HostPortObjects(), objects + 1) << c.what;
  }
}

TEST_F(PortObjectTest, LookupsSeeOnlyConnectedPortsWhateverTheFilterAsks) {
  Start();
  const auto stays = Connect();
  const auto fading = Connect(OfType("prec"));
  // Disconnected, the manager not told yet.
  fading->TearDown();
  const std::vector<uint32_t> ids = mManager->CopyPortObjectsMatching(ox::PortFilter());
  EXPECT_EQ(ids.size(), 2u) << "its own port and the one that stays";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), IDOf(stays)), 1);
  EXPECT_EQ(mManager->CountPortObjectsMatching(ox::PortFilter()), 2u);
  ox::PortFilter speakers;
  speakers.mPortTypes = {FourCC("pspk")};
  EXPECT_EQ(mManager->CopyPortObjectsMatching(speakers), std::vector<uint32_t>{IDOf(stays)});
  EXPECT_EQ(mManager->FindPortByObjectID(IDOf(stays))->GetPort(), stays);
  // Looking up given ports differs from the searches above: the disconnected port still yields its
  // ID while its entry exists. The port that was never published is left out.
  EXPECT_EQ(mManager->CopyObjectIDsForPorts(nullptr, {stays, fading, MakePort()}, ox::PortFilter()),
            (std::set<uint32_t>{IDOf(stays), IDOf(fading)}));
}

TEST_F(PortObjectTest, TeardownUnpublishesEverythingOnceAndASecondOneIsRefused) {
  Start();
  Connect();
  Connect(OfType("prec"));
  const size_t reports = PortListReports();
  mManager->Teardown();
  EXPECT_EQ(mManager->CountPortObjectsMatching(ox::PortFilter()), 0u);
  EXPECT_EQ(HostPortObjects(), 0u);
  // Three objects go, the fixture's own port among them, but the list is reported once.
  EXPECT_EQ(PortListReports(), reports + 1);
  EXPECT_FALSE(Manager().HasClientPortUpdateListener());
  // The first teardown removed the client listener, so the second has none to match and throws.
  EXPECT_EQ(ErrorOf([&] { mManager->Teardown(); }), "inProc does not match the client port listener.");
  // The throw must not leave the routing mutex locked.
  EXPECT_TRUE(ox::GetGlobalRoutingMutex().IsFree());
}

TEST_F(PortObjectTest, TeardownOfAnEmptyManagerReportsNothing) {
  DisconnectApplicationProcessorPort();
  Start();
  mManager->Teardown();
  EXPECT_EQ(PortListReports(), 0u);
}

}  // namespace
