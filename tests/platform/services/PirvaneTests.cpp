// The network time framework: its managers becoming available on its own queue, the
// system-domain clock, clocks with their UIDs, the host's clock device that follows a clock, and
// each step's failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "dispatch/Queue.h"
#include "fennick/QBString.h"
#include "services/Pirvane.h"

#include "TempDir.h"

namespace {

// The context has to be an atomic int, since the callbacks arrive on the framework's queue while
// the test's thread reads the count.
void Count(void* inContext) { ++*static_cast<std::atomic<int>*>(inContext); }

std::string Text(QBStringRef inText) {
  if (inText == nullptr) return "<none>";
  char buffer[128] = {};
  QBStringGetCString(inText, buffer, sizeof(buffer), kQBStringEncodingUTF8);
  QBRelease(inText);
  return buffer;
}

// The UIDs of the host's clock devices.
std::vector<std::string> HostClockUIDs() {
  const CorvailPropertyAddress list{kCorvailHardwarePropertyClockDevices, kCorvailObjectPropertyScopeGlobal, 0};
  std::vector<CorvailObjectID> ids(16);
  // Goes in as the room in bytes, for 16 identifiers, and comes back as the bytes filled. The
  // resize below turns that into a count, so unused slots are not asked for a UID.
  uint32_t size = static_cast<uint32_t>(ids.size() * sizeof(CorvailObjectID));
  if (CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &list, 0, nullptr, &size, ids.data()) != 0) return {};
  ids.resize(size / sizeof(CorvailObjectID));
  std::vector<std::string> uids;
  for (const CorvailObjectID id : ids) {
    const CorvailPropertyAddress uid{kCorvailClockDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal, 0};
    QBStringRef text = nullptr;
    uint32_t textSize = sizeof(text);
    // A device that does not answer is left out of the list. The string received here is owned,
    // and Text releases it.
    if (CorvailObjectGetPropertyData(id, &uid, 0, nullptr, &textSize, &text) == 0) uids.push_back(Text(text));
  }
  return uids;
}

TEST(NetworkTimeTest, AFrameworkWithoutItsProfileSectionHasNoClockManager) {
  services::NetworkTimeReset();  // what another case applied
  std::atomic<int> calls{0};
  PirvaneClockManagerNotifyWhenAvailable(&Count, &calls);
  // The callback would come from a queue, so its absence is only meaningful once the queues are
  // idle.
  ASSERT_TRUE(dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000));
  EXPECT_EQ(calls.load(), 0);
}

TEST(NetworkTimeTest, AClocksDeviceFollowsItOnTheHostAndEveryStepCanFail) {
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  ASSERT_TRUE(services::NetworkTimeApply(R"({"clockManager": true, "clockDeviceDelayMs": 5})", &error)) << error;
  std::atomic<int> calls{0};
  PirvaneClockManagerNotifyWhenAvailable(&Count, &calls);
  PirvanegPTPManagerNotifyWhenAvailable(&Count, &calls);
  ASSERT_TRUE(dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000));
  // Both managers share one counter and each calls once. The profile names only the clock manager;
  // the gPTP manager is available without being named.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_TRUE(PirvaneAddgPTPServices());

  const PirvaneClockRef clock = PirvaneClockCreateWithClockIdentifer(PirvaneSystemDomainClockIdentifier());
  ASSERT_NE(clock, nullptr);
  const std::string uid = Text(PirvaneClockCreateAudioClockDeviceUID(clock));
  EXPECT_EQ(uid, "NetworkClock-1");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The device appears on the host some time after the UID is asked for, so the test polls.
  // Comparing whole lists also demands that it is the only clock device. The loop ends quietly at
  // the deadline; the check after it reports the failure.
  while (HostClockUIDs() != std::vector<std::string>{uid} && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(HostClockUIDs(), std::vector<std::string>{uid});
  PirvaneClockDispose(clock);
  EXPECT_EQ(services::NetworkTimeLiveClockCount(), 0u);
  EXPECT_EQ(Text(PirvaneClockCreateAudioClockDeviceUID(clock)), "<none>");  // not a handle any more

  // Turns each step off. A system-domain clock of 0 is read back as the null clock identifier.
  ASSERT_TRUE(services::NetworkTimeApply(
      R"({"gptpServices": false, "gptpManager": false, "systemDomainClock": 0, "clocks": false})", &error));
  PirvanegPTPManagerNotifyWhenAvailable(&Count, &calls);
  ASSERT_TRUE(dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000));
  // Still 2 from the first round: with its manager off, the new request is never called back.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_FALSE(PirvaneAddgPTPServices());
  EXPECT_EQ(PirvaneSystemDomainClockIdentifier(), kPirvaneNullClockIdentifier);
  EXPECT_EQ(PirvaneClockCreateWithClockIdentifer(7), nullptr);
  // Separates the two failures: creating a clock works again, but the clock has no device UID.
  ASSERT_TRUE(services::NetworkTimeApply(R"({"clocks": true, "clockDeviceUIDs": false})", &error));
  const PirvaneClockRef nameless = PirvaneClockCreateWithClockIdentifer(7);
  EXPECT_EQ(Text(PirvaneClockCreateAudioClockDeviceUID(nameless)), "<none>");
  PirvaneClockDispose(nameless);
  // -2 is just below the range, whose lowest value is -1.
  EXPECT_FALSE(services::NetworkTimeApply(R"({"clockDeviceDelayMs": -2})", &error));
  EXPECT_FALSE(services::NetworkTimeApply(R"({"speed": 1})", &error));
}

// The profile's section, read before anything asks: a mistake is refused with its file, line and
// key, and changes nothing; a clock identifier takes all 64 bits.
TEST(NetworkTimeTest, AProfilesSectionIsCheckedWhenLoaded) {
  const oxtest::TempDir temp("network-time");
  const auto profile = [&](const std::string& networkTime) {
    return temp.Write("p.json", "{\"services\": {\"networkTime\":\n" + networkTime + "}}");
  };
  std::string error;
  // 2^64 - 1 fits neither a signed 64-bit integer nor, exactly, a double, so reading the number
  // through either would change it.
  ASSERT_TRUE(services::LoadNetworkTime(profile(R"({"systemDomainClock": 18446744073709551615})"), &error)) << error;
  EXPECT_EQ(PirvaneSystemDomainClockIdentifier(), 18446744073709551615ull);
  // Each pair is a section and a part of the message it must give. The first value is the lowest
  // signed 64-bit integer, which has to be reported digit for digit.
  const char* const cases[][2] = {
      {R"({"clockDeviceDelayMs": -9223372036854775808})",
       "p.json:2: \"services\".\"networkTime\".\"clockDeviceDelayMs\" is -9223372036854775808, not an integer in [-1, "
       "60000]"},
      {R"({"clockDeviceDelayMs": 0.5})",
       "p.json:2: \"services\".\"networkTime\".\"clockDeviceDelayMs\" is an integer, not 0.5"},
      {R"({"systemDomainClock": -1})",
       "p.json:2: \"services\".\"networkTime\".\"systemDomainClock\": -1 is not a clock identifier (0 or above)"},
      {R"({"clock": true})", "p.json:2: unknown key \"services\".\"networkTime\".\"clock\" (did you mean \"clocks\"?)"},
  };
  for (const auto& c : cases) {
    // Cleared so that the message of the case before cannot satisfy the search.
    error.clear();
    EXPECT_FALSE(services::LoadNetworkTime(profile(c[0]), &error)) << c[0];
    EXPECT_NE(error.find(c[1]), std::string::npos) << error;
    // The identifier loaded at the start is still in force, so a refused section leaves the
    // earlier settings alone.
    EXPECT_EQ(PirvaneSystemDomainClockIdentifier(), 18446744073709551615ull);
  }
  // The settings belong to the process, not to this test, so they are put back for whatever runs
  // next.
  services::NetworkTimeReset();
}

}  // namespace
