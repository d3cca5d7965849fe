/*
 * Runs the device manager over a test host whose devices come, go and change, and checks what the
 * manager lists, logs and passes on. Host changes are handled asynchronously, so the tests wait
 * for a log line that shows the change has arrived, then drain the notification queue, and look at
 * the result after that. The manager is a singleton started by StartWithTestDevices, whose
 * optional hook can make a device's initialization throw. The fixture's counters record how many
 * devices were initialized, unregistered and destroyed.
 */
#include "PhysicalTestSupport.h"
#include "TestSerializer.h"
#include "physical/DeviceManager.h"
#include "services/NotificationManager.h"

namespace physicaltest {
namespace {

// Keeps the manager's order, so comparisons with this list check the order as well as the members.
std::vector<std::string> DeviceUIDs() {
  std::vector<std::string> uids;
  for (const auto& device : ox::DeviceManager::GetInstance().CopyDevices()) {
    uids.push_back(QBStringToStdString(device->CopyUID().Get()));
  }
  return uids;
}

// Everything queued on the notification manager's queue so far has run.
void DrainNotificationQueue() { dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {}); }

TEST(DeviceUpdateException, NamesTheFailedDevices) {
  const ox::DeviceListener::DeviceUpdateException failure({7, 12});
  // A space precedes each ID, so the text for 7 and 12 starts with one.
  EXPECT_STREQ(failure.what(), " 7 12");
  EXPECT_EQ(failure.GetFailedDevices(), (std::deque<CorvailObjectID>{7, 12}));
}

TEST_F(PhysicalTest, OnlyTheStartUpDevicesUntilAllAreAdmittedAndNeverThePlugInsOwn) {
  for (const char* uid : {"Other", "Null_Device", "OrvexDevice_vdef", "Actuator"}) AddDevice(DeviceJson(uid));
  StartWithTestDevices();
  EXPECT_EQ(DeviceUIDs(), (std::vector<std::string>{"Null_Device", "Actuator"}));
  // Taken after start-up, so that the difference below measures just the batch caused by the new
  // filter.
  const size_t batchesBefore = CountStartingWith(mSink, "Handling device state [Added]");

  ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
  DrainNotificationQueue();
  // Other was added to the host first but is listed last, because it was admitted later.
  EXPECT_EQ(DeviceUIDs(), (std::vector<std::string>{"Null_Device", "Actuator", "Other"}));
  EXPECT_EQ(CountStartingWith(mSink, "Handling device state [Added]"), batchesBefore + 1);
  EXPECT_EQ(CountStartingWith(mSink, "Newly connected device located. UID: \"OrvexDevice_"), 0u);
  // Null_Device, Actuator and Other make three, so widening the filter did not initialize the
  // first two again.
  EXPECT_EQ(mCounters->mInitialized, 3);
}

TEST_F(PhysicalTest, ADeviceWhoseInitializationFailsStaysAndIsOfferedAgain) {
  const CorvailObjectID actuator = AddDevice(DeviceJson("Actuator"));
  StartWithTestDevices([](const std::string& inUID) {
    if (inUID == "Actuator") throw ox::VLException(static_cast<int32_t>(FourCC("nope")));
  });
  // The failed device is listed all the same; the exception shows up in the log and does not stop
  // the start.
  EXPECT_EQ(DeviceUIDs(), std::vector<std::string>{"Actuator"});
  EXPECT_EQ(CountText(mSink, "Could not add PhysicalDevice ID: " + std::to_string(actuator) +
                                 " UID: Actuator. Reason: VLException (" +
                                 std::to_string(static_cast<int32_t>(FourCC("nope"))) + ")"),
            1u);
  EXPECT_GE(CountText(mSink, "Error Occured handling a Device Update"), 1u);

  AddDevice(DeviceJson("Null_Device"));  // the list changes: the refused device comes again
  // The line shows that the manager was offered Actuator again and recognised it, so the list
  // below names it once.
  ASSERT_TRUE(WaitForLine(mSink, "PhysicalDevice to add already exists in the DeviceManager database"));
  DrainNotificationQueue();
  EXPECT_EQ(DeviceUIDs(), (std::vector<std::string>{"Actuator", "Null_Device"}));
  EXPECT_EQ(mCounters->mInitialized, 2);
}

TEST_F(PhysicalTest, ADeviceWhoseInitializationFailedGoesWhenItLeaves) {
  const CorvailObjectID actuator = AddDevice(DeviceJson("Actuator"));
  StartWithTestDevices([](const std::string& inUID) {
    if (inUID == "Actuator") throw ox::VLException(static_cast<int32_t>(FourCC("nope")));
  });
  ASSERT_EQ(DeviceUIDs(), std::vector<std::string>{"Actuator"});
  // Its ports would stay connected, and routes would go on trying them.
  ASSERT_TRUE(mHost->RemoveDevice(actuator));
  // RemoveDevice may return before the manager has reacted, so the test waits for the queueing
  // first and drains the queue after that.
  ASSERT_TRUE(WaitForLine(mSink, "Queueing device "));
  DrainNotificationQueue();
  EXPECT_TRUE(DeviceUIDs().empty());
  // The removal unregisters the device as usual, although its initialization never succeeded.
  EXPECT_EQ(mCounters->mUnregistered, 1);
  EXPECT_EQ(CountText(mSink, "PhysicalDevice to remove does not exist in the DeviceManager database"), 0u);
}

TEST_F(PhysicalTest, ARemovedDeviceIsDestroyedOnlyByTheSerializerAfterItsPortsLeft) {
  const CorvailObjectID device = AddDevice(DeviceJson("Null_Device"));
  StartWithTestDevices();
  ASSERT_TRUE(mHost->RemoveDevice(device));
  ASSERT_TRUE(WaitForLine(mSink, "Queueing device "));
  DrainNotificationQueue();
  EXPECT_TRUE(DeviceUIDs().empty());
  EXPECT_EQ(mCounters->mUnregistered, 1);
  EXPECT_EQ(mCounters->mDestroyed, 0);  // no serialization context yet: the command waits

  oxtest::TestSerializer serializer;
  serializer.Install();
  // Installing the serializer runs the waiting command at once, which is why the count goes from 0
  // to 1 without another wait.
  EXPECT_EQ(mCounters->mDestroyed, 1);
  EXPECT_EQ(CountStartingWith(mSink, "ASSERTION FAILURE: \"The PhysicalDevice at "), 0u);
}

// The members are atomic because the callbacks write them on the notification queue while the test
// reads them on its own thread.
struct Client {
  std::atomic<int> mCalls{0};
  std::atomic<bool> mOnNotificationQueue{false};
};

// Counts calls that carry exactly one address with the selector vold. The queue flag is
// overwritten by each call, so it describes the latest one.
CorvailStatus CountChange(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses,
                          void* inClientData) {
  auto* const client = static_cast<Client*>(inClientData);
  client->mOnNotificationQueue = dispatch::is_current_queue(ox::NotificationManager::GetInstance().GetQueue());
  if (inCount == 1 && inAddresses[0].mSelector == FourCC("vold")) ++client->mCalls;
  return 0;
}

CorvailStatus ThrowOnChange(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inClientData) {
  // Counted before the throw, so the failing call is still seen.
  ++static_cast<Client*>(inClientData)->mCalls;
  throw std::runtime_error("client failure");
}

TEST_F(PhysicalTest, PropertyChangesReachTheClientsOnTheNotificationQueue) {
  const CorvailObjectID id =
      AddDevice(DeviceJson("Null_Device", ", \"controls\": [{\"type\": \"volume\", \"scope\": \"output\"}]"));
  StartWithTestDevices();
  ox::PhysicalDevice* const device = ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("Null_Device"));
  ASSERT_NE(device, nullptr);
  // The lookup is case-sensitive.
  EXPECT_EQ(ox::DeviceManager::GetInstance().FindDeviceByUID(QBSTR("null_device")), nullptr);
  device->AddPropertyListeners({Addr("vold", "outp")});
  Client counting;
  Client throwing;
  ASSERT_TRUE(device->AddClientPropertyListener(Addr("vold", "outp"), &CountChange, &counting));
  ASSERT_TRUE(device->AddClientPropertyListener(Addr("vold", "outp"), &ThrowOnChange, &throwing));

  for (const float decibels : {-6.0f, -12.0f}) {
    // The number of lines so far is taken before the change, so the wait below cannot be satisfied
    // by the line of the previous round.
    const size_t handled = CountStartingWith(mSink, "Handle property (vold) change from device");
    ASSERT_EQ(mHost->ChangeObjectProperty(id, Addr("vold", "outp"), corvail::PropertyValue::Of(decibels)), 0);
    ASSERT_TRUE(WaitForLine(mSink, "Handle property (vold) change from device", handled + 1));
  }
  DrainNotificationQueue();
  EXPECT_EQ(counting.mCalls, 2);
  EXPECT_TRUE(counting.mOnNotificationQueue);
  // The throwing client was removed after the first change and so misses the second, while the
  // other client got both.
  EXPECT_EQ(throwing.mCalls, 1);
  EXPECT_EQ(CountText(mSink, "Remove property handler in response to exception for device:  " + std::to_string(id) +
                                 " [Null_Device]"),
            1u);
  // For an unknown UID the function is not called and the result is false.
  EXPECT_FALSE(ox::DeviceManager::GetInstance().ExecuteWithDevice(QBSTR("Missing"), [](ox::PhysicalDevice*) {
    ADD_FAILURE() << "called";
    return true;
  }));
}

}  // namespace
}  // namespace physicaltest
