// Routing actions and their lists: order of undo, failures on either side, descriptions, the
// general-purpose actions' writes, and a write still held by another list in force.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "RoutingHandlerTestSupport.h"
#include "log/CaptureSink.h"
#include "physical/HALPropertySynchronizer.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace routingtest {
namespace {

// Writes its name with "do " or "undo " into a shared journal; may throw on either side.
class JournalAction : public ox::RoutingHandlerAction {
 public:
  // The journal is held by reference and must outlive the action. The fixture owns it, and the
  // lists in the tests are locals that go first.
  JournalAction(std::vector<std::string>& ioJournal, std::string inName) : mJournal(ioJournal), mName(std::move(inName)) {}
  void Do() override {
    mJournal.push_back("do " + mName);
    // The entry is written before the throw, so a Do that fails still shows in the journal.
    if (mThrowInDo) throw std::runtime_error("do failed");
  }
  void Undo() override {
    mJournal.push_back("undo " + mName);
    if (mThrowInUndo) throw ox::VLException(5);
  }
  ox::Option<std::string> GetDescription() const override { return mDescription; }

  bool mThrowInDo = false;
  bool mThrowInUndo = false;
  ox::Option<std::string> mDescription;

 private:
  std::vector<std::string>& mJournal;
  std::string mName;
};

class RoutingHandlerActionTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }

  std::unique_ptr<JournalAction> Action(const char* inName) { return std::make_unique<JournalAction>(mJournal, inName); }

  logging::CaptureSink mSink;
  std::vector<std::string> mJournal;
};

TEST_F(RoutingHandlerActionTest, ActionsAreDoneAtOnceAndUndoneNewestFirst) {
  ox::RoutingHandlerActionList list;
  // Undoing a list that holds nothing is allowed: it adds no journal entry and the list can be
  // filled afterwards.
  list.Undo();
  for (const char* name : {"A", "B", "C"}) list.AddAndDo(Action(name));
  EXPECT_EQ(list.Size(), 3u);
  list.Undo();
  EXPECT_EQ(mJournal, (std::vector<std::string>{"do A", "do B", "do C", "undo C", "undo B", "undo A"}));
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(RoutingHandlerActionTest, AFailedDoIsUndoneAndAFailedUndoStopsNothing) {
  ox::RoutingHandlerActionList list;
  list.AddAndDo(Action("A"));
  auto failingUndo = Action("B");
  failingUndo->mThrowInUndo = true;
  list.AddAndDo(std::move(failingUndo));
  auto failingDo = Action("C");
  failingDo->mThrowInDo = true;
  // The exception reaches the caller, yet the action stays in the list: the size below is 3, with
  // C counted. Its Undo therefore runs later and can clean up a Do that got only part of the way.
  EXPECT_THROW(list.AddAndDo(std::move(failingDo)), std::runtime_error);
  EXPECT_EQ(list.Size(), 3u);

  // C is undone first, then B, which throws after writing its entry. A must still follow, and the
  // exception must not leave this call.
  list.Undo();
  EXPECT_EQ(mJournal, (std::vector<std::string>{"do A", "do B", "do C", "undo C", "undo B", "undo A"}));
  // The text stops right after the file name and colon, so the match does not depend on where in
  // that source file the barrier sits.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "VLException caught by ExceptionBarrier: 5 (RoutingHandlerAction.cpp:"), 1u);
  EXPECT_TRUE(list.IsEmpty());
}

TEST_F(RoutingHandlerActionTest, DescriptionsComeNewestFirstFromTheActionsThatHaveOne) {
  ox::RoutingHandlerActionList list;
  list.AddAndDo(Action("A"));
  // An action from the fixture has an empty description until a test sets one, so A adds nothing,
  // not even an empty string.
  EXPECT_TRUE(list.CopyDescriptions().empty());
  for (const char* name : {"first", "second"}) {
    auto described = Action(name);
    described->mDescription = ox::Option<std::string>(name);
    list.AddAndDo(std::move(described));
  }
  EXPECT_EQ(list.CopyDescriptions(), (std::vector<std::string>{"second", "first"}));
}

TEST_F(RoutingHandlerActionTest, TypedWritesCarryTheirValueTypesSize) {
  FakePhysicalDevice device;
  const CorvailPropertyAddress address = Addr("abcd", "outp", 1);
  ox::RoutingHandlerActionList list;
  // The third argument is the value written by Do and the fourth the value written back by Undo: 0
  // now, 1 later.
  list.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(device, address, 0, 1));
  list.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetObjectProperty<uint32_t>>(device, address, 7u, 3u, nullptr));
  list.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetObjectProperty<float>>(device, address, 0.5f, 0.25f, nullptr));
  list.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetObjectProperty<double>>(device, address, 2.5, 1.5, nullptr));
  list.Undo();

  // Four actions make eight writes: indices 0 to 3 come from Do in order, 4 to 7 from Undo in
  // reverse. The double is added last, so its two writes meet in the middle at 3 and 4, which is
  // where the sizes are 8. Index 7 undoes index 0.
  ASSERT_EQ(device.mWrites.size(), 8u);
  const size_t sizes[] = {4, 4, 4, 8, 8, 4, 4, 4};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(device.mWrites[i].mBytes.size(), sizes[i]) << i;
    EXPECT_EQ(device.mWrites[i].mAddress.mElement, 1u) << i;
  }
  EXPECT_EQ(device.WrittenValue<uint32_t>(0), 0u);
  EXPECT_EQ(device.WrittenValue<uint32_t>(1), 7u);
  EXPECT_EQ(device.WrittenValue<float>(2), 0.5f);
  EXPECT_EQ(device.WrittenValue<double>(3), 2.5);
  EXPECT_EQ(device.WrittenValue<double>(4), 1.5);
  EXPECT_EQ(device.WrittenValue<float>(5), 0.25f);
  EXPECT_EQ(device.WrittenValue<uint32_t>(6), 3u);
  EXPECT_EQ(device.WrittenValue<uint32_t>(7), 1u);
}

TEST_F(RoutingHandlerActionTest, AnUndoLeavesAWriteThatAListInForceStillHolds) {
  FakePhysicalDevice device;
  FakePhysicalDevice other("other");
  const CorvailPropertyAddress mute = Addr("mute", "outp");
  ox::RoutingHandlerActionList inForce;
  inForce.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(device, mute, 0, 1));
  ox::RoutingHandlerActionList leaving;
  // The same device, address and values as the action in force. The next two actions differ from
  // it in one respect each, the device and then the scope, so they must not count as held.
  leaving.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(device, mute, 0, 1));
  leaving.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(other, mute, 0, 1));
  leaving.AddAndDo(std::make_unique<ox::RoutingHandlerAction_SetPropertyUInt32>(device, Addr("mute", "inpt"), 0, 1));

  // The leaving list is itself among the lists passed in. Its own entries must not count as
  // holders, or none of its three writes would be taken back.
  leaving.Undo({&inForce, &leaving});
  EXPECT_TRUE(leaving.IsEmpty());
  // Still 0, because inForce holds this write. The other two writes are back at their undo value
  // of 1.
  EXPECT_EQ(device.Value<uint32_t>(mute), 0u);
  EXPECT_EQ(device.Value<uint32_t>(Addr("mute", "inpt")), 1u);
  EXPECT_EQ(other.Value<uint32_t>(mute), 1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Keeping the write of [mute/outp/0]: another routing in force holds it"), 1u);

  // With no lists passed, nothing can hold the write back, so the mute finally returns to 1.
  inForce.Undo();
  EXPECT_EQ(device.Value<uint32_t>(mute), 1u);
}

// The actions that reach devices through the host: the device manager's registry and the
// synchronizer's confirmations.
class HostActionTest : public HostRoutingTest {
 protected:
  void SetUp() override {
    // The device description is filled in before the base SetUp, and the device is looked up after
    // it. Both properties start at 3, the value the tests pass for the undo; they differ in that
    // "ignr" is marked as not confirming.
    mDeviceJson = {DeviceJson("Acting", ", \"properties\": [{\"selector\": \"cnfm\", \"value\": {\"u32\": 3}, \"settable\": true},"
                                        " {\"selector\": \"ignr\", \"value\": {\"u32\": 3}, \"settable\": true,"
                                        " \"confirms\": false}]")};
    HostRoutingTest::SetUp();
    mDevice = &Device("Acting");
    mDeviceID = mDevice->GetObjectID();
  }
  uint32_t HostValue(const CorvailPropertyAddress& inAddress) { return HostUInt32("Acting", inAddress); }

  FakePhysicalDevice* mDevice = nullptr;
  CorvailObjectID mDeviceID = 0;
};

TEST_F(HostActionTest, ActivePortsAreSetByUIDAndTheUndoSetsNone) {
  const auto port = std::make_shared<oxtest::TestPort>(FourCC("pspk"));
  ox::PortList ports{port};
  ox::RoutingHandlerAction_SetActivePorts action(mDevice->CopyUID(), ports, FourCC("rcal"), 1);
  // The constructor takes the ports out of the caller's list, which is why the second action below
  // needs a fresh list.
  EXPECT_TRUE(ports.empty());
  action.Do();
  action.Undo();
  ASSERT_EQ(mDevice->mActivePorts.size(), 2u);
  EXPECT_EQ(mDevice->mActivePorts[0].mPorts, (ox::PortList{port}));
  // The undo is a second call with an empty port list; the loop below checks that it repeats the
  // usage and the flag of the first.
  EXPECT_TRUE(mDevice->mActivePorts[1].mPorts.empty());
  for (const auto& call : mDevice->mActivePorts) {
    EXPECT_EQ(call.mUsage, FourCC("rcal"));
    EXPECT_TRUE(call.mFlag);
  }

  ox::PortList more{port};
  ox::RoutingHandlerAction_SetActivePorts gone(ox::VLQBString(TL::QB::MakeString("Gone").release(), true), more,
                                               FourCC("raud"), 0);
  // No device has the UID "Gone". Both sides must then return without throwing and without
  // touching another device, so the count stays at 2.
  gone.Do();
  gone.Undo();
  EXPECT_EQ(mDevice->mActivePorts.size(), 2u);
}

TEST_F(HostActionTest, SynchronousWritesWaitForTheDeviceAndAnUnconfirmedOneFails) {
  EXPECT_EQ(ox::kSynchronousPropertyWriteTimeLimitMilliseconds, 2000u);
  const CorvailPropertyAddress confirmed = Addr("cnfm");
  // The last argument is the time limit in milliseconds, 10000 here against the constant of 2000
  // checked above.
  ox::RoutingHandlerAction_SetObjectProperty<uint32_t> action(
      *mDevice, confirmed, 7u, 3u, std::make_unique<ox::HALPropertySynchronizer>(mDeviceID, confirmed), 10000);
  action.Do();
  EXPECT_EQ(HostValue(confirmed), 7u);
  action.Undo();
  EXPECT_EQ(HostValue(confirmed), 3u);
  // With a synchronizer the value goes through the host and not through the device object passed
  // in, so nothing lands in mWrites and the values are read with HostValue.
  EXPECT_TRUE(mDevice->mWrites.empty());

  // A short limit stands in for the two seconds.
  const CorvailPropertyAddress ignored = Addr("ignr");
  ox::RoutingHandlerAction_SetObjectProperty<uint32_t> unconfirmed(
      *mDevice, ignored, 7u, 3u, std::make_unique<ox::HALPropertySynchronizer>(mDeviceID, ignored), 20);
  // The property never confirms, so the 20 milliseconds run out and Do throws instead of reporting
  // success.
  EXPECT_THROW(unconfirmed.Do(), ox::VLException);
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (result) [error result is an error]: \"Error setting device property "
                                     "synchronously\""),
            1u);
}

}  // namespace
}  // namespace routingtest
