/*
 * Checks a broker that takes device notifications and hands them to registered clients later,
 * filtered by notification type and by shared values. Record serves as the client: it turns its
 * client data back into a Recorder and appends what it was given. The tests read that list after
 * WaitForDelivery, since posting returns before the clients have been called. The last test adds a
 * running device to show that a stop is held back until the device has stopped.
 */
#include <mutex>

#include "CountingHeap.h"
#include "PhysicalTestSupport.h"
#include "physical/DeviceInfoListener.h"

namespace physicaltest {
namespace {

using ox::DeviceInfoNotificationType;

// Keeps copies, because Record receives the identity and the values by reference.
struct Delivery {
  uint32_t mIdentity;
  std::set<uint32_t> mValues;
  DeviceInfoNotificationType mType;
};

struct Recorder {
  std::mutex mMutex;
  std::vector<Delivery> mDeliveries;
  // Zero makes Record skip the look at the device.
  CorvailObjectID mDevice = 0;
  // Starts at a value the tests do not expect, so reading 0 later proves that the callback ran and
  // stored it.
  uint32_t mRunningAtDelivery = 99;
};

void Record(const ox::DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues, DeviceInfoNotificationType inType,
            void* inClientData) {
  auto* const recorder = static_cast<Recorder*>(inClientData);
  std::lock_guard<std::mutex> lock(recorder->mMutex);
  recorder->mDeliveries.push_back({inIdentity.mDeviceType, inValues, inType});
  // Read inside the callback, because what counts is whether the device runs at the moment of
  // delivery.
  if (recorder->mDevice != 0) {
    recorder->mRunningAtDelivery = ox::HALGetPropertyValue<uint32_t>(recorder->mDevice, Addr("goin")).value.Value();
  }
}

void Throw(const ox::DeviceIdentity&, const std::set<uint32_t>&, DeviceInfoNotificationType, void*) {
  throw std::runtime_error("client failure");
}

TEST(DeviceInfoListener, RecordsHearTheirTypesAndOnlyTheValuesTheyShare) {
  ox::InitializeLogging();
  ox::DeviceInfoListener broker;
  Recorder someValues;
  Recorder allValues;
  // This client asks for pspk; the record after it has an empty value set, which stands for no
  // filtering by value.
  const ox::DeviceInfoListenerRecord withValues{{FourCC("pspk")}, {DeviceInfoNotificationType::PortsConnected}, &Record,
                                                &someValues};
  const ox::DeviceInfoListenerRecord withoutValues{{}, {DeviceInfoNotificationType::PortsConnected}, &Record, &allValues};
  // Registered before both: a client that throws ends neither delivery nor the queue.
  const ox::DeviceInfoListenerRecord throwing{{}, {DeviceInfoNotificationType::PortsConnected}, &Throw, nullptr};
  broker.AddListener(throwing);
  broker.AddListener(withValues);
  broker.AddListener(withoutValues);

  struct Event {
    std::set<uint32_t> values;
    DeviceInfoNotificationType type;
  };
  // The first client gets the first event alone: the second shares no value with it, the third has
  // another type and the fourth has no values. The client without values gets the first, second
  // and fourth.
  const Event events[] = {
      {{FourCC("pspk"), FourCC("pbtm")}, DeviceInfoNotificationType::PortsConnected},
      {{FourCC("pbtm")}, DeviceInfoNotificationType::PortsConnected},
      {{FourCC("pspk")}, DeviceInfoNotificationType::IODidStart},
      {{}, DeviceInfoNotificationType::PortsConnected},
  };
  for (const Event& event : events) broker.NotifyListeners({FourCC("vdef"), 0}, event.values, event.type, 0);
  broker.WaitForDelivery();

  ASSERT_EQ(someValues.mDeliveries.size(), 1u);
  // The client receives the values it shares with the event, so pbtm has been left out.
  EXPECT_EQ(someValues.mDeliveries[0].mValues, std::set<uint32_t>{FourCC("pspk")});
  EXPECT_EQ(someValues.mDeliveries[0].mIdentity, FourCC("vdef"));
  ASSERT_EQ(allValues.mDeliveries.size(), 3u);
  EXPECT_EQ(allValues.mDeliveries[0].mValues, (std::set<uint32_t>{FourCC("pspk"), FourCC("pbtm")}));
  // Index 2 is the fourth event, as the third was dropped for its type. An event without values
  // still reaches a client that does not filter by value.
  EXPECT_TRUE(allValues.mDeliveries[2].mValues.empty());
}

TEST(DeviceInfoListener, RegistrationsAreTheWholeRecord) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  ox::DeviceInfoListener broker;
  Recorder first;
  Recorder second;
  const ox::DeviceInfoListenerRecord record{{}, {DeviceInfoNotificationType::RouteDidChange}, &Record, &first};
  broker.AddListener(record);
  // Adding an equal record again is logged and changes nothing; the count of 2 below comes from
  // the record with other client data.
  broker.AddListener(record);
  EXPECT_EQ(CountText(sink, "Specified listener already exists!"), 1u);
  broker.AddListener({{}, {DeviceInfoNotificationType::RouteDidChange}, &Record, &second});
  EXPECT_EQ(broker.CountListeners(), 2u);
  // Differs from the first record in its value set alone, which is enough for it not to match, so
  // nothing is removed.
  broker.RemoveListener({{FourCC("pspk")}, {DeviceInfoNotificationType::RouteDidChange}, &Record, &first});
  EXPECT_EQ(CountText(sink, "Specified listener does not exist"), 1u);
  broker.RemoveListener(record);
  EXPECT_EQ(broker.CountListeners(), 1u);
  EXPECT_STREQ(ox::DeviceInfoListener::NotificationTypeToString(static_cast<DeviceInfoNotificationType>(8)), "unknown");
  EXPECT_STREQ(ox::DeviceInfoListener::NotificationTypeToString(DeviceInfoNotificationType::IODidStop), "IODidStop");
}

TEST(DeviceInfoListener, PostingNeitherAllocatesNorWaits) {
  ox::InitializeLogging();
  ox::DeviceInfoListener broker;
  Recorder recorder;
  broker.AddListener({{}, {DeviceInfoNotificationType::IOWillStart}, &Record, &recorder});
  // The arguments are built before counting begins, because filling a set allocates and would be
  // charged to the post.
  const std::set<uint32_t> values{FourCC("pspk"), FourCC("prcv")};
  const ox::DeviceIdentity identity{FourCC("vdef"), 0};
  const DeviceInfoNotificationType type = DeviceInfoNotificationType::IOWillStart;
  const CorvailObjectID device = 0;
  countingheap::Begin();
  broker.NotifyListeners(identity, values, type, device);
  EXPECT_EQ(countingheap::End(), 0u);
  broker.WaitForDelivery();
  ASSERT_EQ(recorder.mDeliveries.size(), 1u);
  EXPECT_EQ(recorder.mDeliveries[0].mValues, values);
}

TEST_F(PhysicalTest, AStopNamingADeviceIsDeliveredOnceTheDeviceNoLongerRuns) {
  const CorvailObjectID device = AddDevice(DeviceJson("Running"));
  ASSERT_EQ(CorvailDeviceStart(device, nullptr), 0);
  ox::DeviceInfoListener broker;
  Recorder recorder;
  recorder.mDevice = device;
  broker.AddListener({{}, {DeviceInfoNotificationType::IODidStop}, &Record, &recorder});
  broker.NotifyListeners({FourCC("vdef"), 0}, {}, DeviceInfoNotificationType::IODidStop, device);
  // Waits until the broker is blocked on the device. Stopping it earlier could let the delivery
  // pass without any waiting, and the test would show nothing.
  ASSERT_TRUE(WaitForLine(mSink, "Waiting (with timeout) for sync primitive to be unlocked on id " +
                                     std::to_string(device)));
  ASSERT_EQ(CorvailDeviceStop(device, nullptr), 0);
  broker.WaitForDelivery();
  ASSERT_EQ(recorder.mDeliveries.size(), 1u);
  EXPECT_EQ(recorder.mRunningAtDelivery, 0u);
  // Without this check, a delivery that came because the wait ran out could pass for one released
  // by the stop.
  EXPECT_EQ(CountStartingWith(mSink, "timed out waiting"), 0u);
}

}  // namespace
}  // namespace physicaltest
