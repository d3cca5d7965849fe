// The splitter route's master volume over three host devices of the in-process host, with the
// singletons (the follow-up of a device's change runs on the notification queue).
#include <atomic>

#include "CallChecks.h"
#include "PhysicalTestSupport.h"
#include "physical/SplitterMasterVolumeControl.h"

namespace physicaltest {
namespace {

// A device of the group: 'wsmv' as given, and 'vcen' when asked for.
std::string GroupDevice(const std::string& uid, bool settable, const std::string& confirmation = "") {
  // The list is left open here because a second property may follow; the return closes it. An
  // empty confirmation leaves 'vcen' out altogether, which is different from a device that answers
  // 0.
  std::string extra = ", \"properties\": [{\"selector\": \"wsmv\", \"value\": {\"f32\": 0.25}, \"settable\": " +
                      std::string(settable ? "true" : "false") + "}";
  if (!confirmation.empty()) extra += ", {\"selector\": \"vcen\", \"value\": {\"u32\": " + confirmation + "}}";
  return DeviceJson(uid, extra + "]");
}

// Asks the host for the device's value, not the control, so it shows what really arrived there.
float MasterVolumeOf(CorvailObjectID device) {
  return ox::HALGetPropertyValue<float>(device, Addr("wsmv")).value.Value();
}

using oxtest::StatusOf;

struct Client {
  std::atomic<int> calls{0};
  // Starts at 99, so that the 0 expected later can't be mistaken for a client that was never
  // called.
  std::atomic<CorvailObjectID> lastObject{99};
  static CorvailStatus Proc(CorvailObjectID object, uint32_t, const CorvailPropertyAddress*, void* data) {
    auto* self = static_cast<Client*>(data);
    // Stored before the count goes up, so whoever sees the new count also sees the object that
    // belongs to it.
    self->lastObject = object;
    ++self->calls;
    return 0;
  }
};

class SplitterTest : public PhysicalTest {
 protected:
  void SetUp() override {
    PhysicalTest::SetUp();
    for (const char* uid : {"Left", "Middle", "Right"}) mGroup.push_back(AddDevice(GroupDevice(uid, true, "0")));
    // Has no 'vcen' and isn't in mGroup, so it serves both as the device that can't confirm and as
    // the one whose changes mustn't be heard.
    mOutsider = AddDevice(GroupDevice("Outsider", true));
    StartWithTestDevices();
  }
  void Write(ox::VolumeControl& control, float value, uint32_t size = 4) {
    double room = value;  // large enough for a size of 8
    if (size == 4) {
      control.SetPropertyData(Addr("volm", "outp"), 0, nullptr, size, &value);
    } else {
      control.SetPropertyData(Addr("volm", "outp"), 0, nullptr, size, &room);
    }
  }
  std::vector<CorvailObjectID> mGroup;
  CorvailObjectID mOutsider = 0;
};

TEST_F(SplitterTest, AVolumeReachesEveryDeviceOnceAndAnUnchangedOneNone) {
  auto control = std::make_shared<ox::SplitterMasterVolumeControl>(mGroup);
  // Before any write the master volume is the 0.25 that the devices hold.
  EXPECT_EQ(control->GetMasterVolume(), 0.25f);
  Write(*control, 0.5f);
  for (const CorvailObjectID device : mGroup) EXPECT_EQ(MasterVolumeOf(device), 0.5f);
  EXPECT_EQ(CountStartingWith(mSink, "Applied master volume"), 3u);

  // Only 0.0005 away from 0.5, which counts as unchanged: the request is logged, making 2, but the
  // applied lines stay at 3.
  Write(*control, 0.5005f);
  EXPECT_EQ(CountStartingWith(mSink, "Applied master volume"), 3u);
  EXPECT_EQ(CountStartingWith(mSink, "Request to set master volume"), 2u);

  // The volume is a float of 4 bytes, and a size of 8 is refused for writing and reading alike.
  EXPECT_EQ(StatusOf([&] { Write(*control, 0.7f, 8); }), static_cast<int32_t>(FourCC("!siz")));
  uint32_t size = 8;
  double room = 0.0;
  EXPECT_EQ(StatusOf([&] { control->GetPropertyData(Addr("volm", "outp"), 0, nullptr, size, &room); }),
            static_cast<int32_t>(FourCC("!siz")));
}

TEST_F(SplitterTest, ARefusedDeviceWriteFailsWithTheHostsStatusAfterTheDevicesBefore) {
  const CorvailObjectID stuck = AddDevice(GroupDevice("Stuck", false));
  auto control = std::make_shared<ox::SplitterMasterVolumeControl>(
      std::vector<CorvailObjectID>{mGroup[0], stuck, mGroup[1]});
  // The devices are written in the order of the list and the first failure ends it: mGroup[0] has
  // its 0.5, the stuck one refuses, and mGroup[1] keeps 0.25.
  EXPECT_EQ(StatusOf([&] { Write(*control, 0.5f); }), static_cast<int32_t>(FourCC("nope")));
  EXPECT_EQ(MasterVolumeOf(mGroup[0]), 0.5f);
  EXPECT_EQ(MasterVolumeOf(mGroup[1]), 0.25f);
  // The master volume reads as the requested 0.5 although the write threw.
  EXPECT_EQ(control->GetMasterVolume(), 0.5f);
  EXPECT_EQ(CountStartingWith(mSink, "Error applying master volume"), 1u);
}

TEST_F(SplitterTest, TheConfirmationIsTheFirstNonZeroAnswerAndOneForADeviceThatCannotSay) {
  const uint32_t kConfirmed = 1;
  struct Case {
    std::vector<CorvailObjectID> devices;
    uint32_t expected;
  };
  // In the first case all three devices answer 0, so the result is 0. In the second the outsider
  // can't answer and counts as 1, which decides before the 0 of mGroup[0].
  for (const Case& c : {Case{mGroup, 0}, Case{{mOutsider, mGroup[0]}, kConfirmed}}) {
    ox::SplitterMasterVolumeControl control(c.devices);
    // Neither of the expected answers, so a read that wrote nothing would fail.
    uint32_t value = 7;
    uint32_t size = sizeof(value);
    control.GetPropertyData(Addr("vcen"), 0, nullptr, size, &value);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(SplitterTest, AClientHearsAGroupDevicesChangeWithObjectZeroAndNotAnOutsiders) {
  auto control = std::make_shared<ox::SplitterMasterVolumeControl>(mGroup);
  Client client;
  ASSERT_TRUE(control->RegisterRelayedListener(Addr("volm", "outp"), &Client::Proc, &client));

  // The outsider changes first; if the control listened to it, the client would count 2 calls
  // instead of 1.
  ASSERT_EQ(mHost->ChangeObjectProperty(mOutsider, Addr("wsmv"), corvail::PropertyValue::Of(0.9f)), 0);
  ASSERT_EQ(mHost->ChangeObjectProperty(mGroup[1], Addr("wsmv"), corvail::PropertyValue::Of(0.75f)), 0);
  mHost->WaitForIdle();
  ASSERT_TRUE(WaitForLine(mSink, "Master volume ("));
  // The log line can appear before the client has been called. The empty block waits its turn on
  // the queue, so work queued ahead of it is done by then.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(client.calls.load(), 1);
  EXPECT_EQ(client.lastObject.load(), 0u);
  // The new value is taken over from mGroup[1], which isn't the first device of the group.
  EXPECT_EQ(control->GetMasterVolume(), 0.75f);

  // The control takes its device listeners back when it goes: later changes reach nothing.
  control.reset();
  ASSERT_EQ(mHost->ChangeObjectProperty(mGroup[0], Addr("wsmv"), corvail::PropertyValue::Of(0.1f)), 0);
  mHost->WaitForIdle();
  // Gives a late notice the chance to run, without which the unchanged count below would prove
  // little.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  EXPECT_EQ(client.calls.load(), 1);
  // Counts over the whole test: the single line is from the change of mGroup[1], and neither the
  // outsider nor the change after the reset added one.
  EXPECT_EQ(CountStartingWith(mSink, "Received notification (wsmv)"), 1u);
}

}  // namespace
}  // namespace physicaltest
