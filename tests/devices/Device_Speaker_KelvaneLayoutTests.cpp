// The speaker kind on product 9, whose policy has two channel layouts (0: bottom speaker; 1,
// the default: bottom and top with both telemetry pairs): the default layout at initialisation
// and the routing action that changes the configuration.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "physical/DeviceInfoListener.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/model/RoutingTypes.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace devicestest {
namespace {

std::string Codes(std::initializer_list<const char*> inCodes) {
  std::string list;
  for (const char* code : inCodes) list += (list.empty() ? "" : ", ") + std::to_string(Code(code));
  return "[" + list + "]";
}

// Output layout 'BotS' and one telemetry source until something sets more.
const std::string kLayoutSources =
    ", \"properties\": [{\"selector\": \"SChs\", \"scope\": \"outp\", \"value\": {\"u32s\": " + Codes({"BotS"}) +
    "}, \"settable\": true, \"variableSize\": true}], \"dataSources\": [{\"scope\": \"input\", \"current\": \"spV0\", "
    "\"available\": [\"spV0\", \"spI0\", \"spV1\", \"spI1\"]}]";

std::vector<uint32_t> ReadCodes(CorvailObjectID inID, const CorvailPropertyAddress& inAddress) {
  std::vector<uint32_t> codes(8);
  uint32_t size = static_cast<uint32_t>(codes.size() * sizeof(uint32_t));
  EXPECT_EQ(CorvailObjectGetPropertyData(inID, &inAddress, 0, nullptr, &size, codes.data()), 0);
  codes.resize(size / sizeof(uint32_t));
  return codes;
}

// What the device-information listeners heard.
struct Heard {
  static void Proc(const ox::DeviceIdentity& inIdentity, const std::set<uint32_t>& inValues,
                   ox::DeviceInfoNotificationType inType, void* inClientData) {
    auto* const heard = static_cast<Heard*>(inClientData);
    std::lock_guard<std::mutex> lock(heard->mMutex);
    heard->mEvents.push_back({inIdentity, inValues, inType});
    heard->mChanged.notify_all();
  }
  bool WaitFor(size_t inCount) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mEvents.size() >= inCount; });
  }
  struct Event {
    ox::DeviceIdentity mIdentity;
    std::set<uint32_t> mValues;
    ox::DeviceInfoNotificationType mType;
  };
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Event> mEvents;
};

class SpeakerLayoutTest : public DeviceKindTest {
 protected:
  void SetUp() override {
    DeviceKindTest::SetUp();
    ASSERT_EQ(ox::PlatformUtilities_Kelvane::GetProductType(), 9u) << "runs under the product 9 profile";
  }
  ox::Device_Speaker_Kelvane& Speaker() {
    return dynamic_cast<ox::Device_Speaker_Kelvane&>(
        Initialized("Speaker", DeviceJson("Speaker", "bltn", true, kLayoutSources)));
  }
};

TEST_F(SpeakerLayoutTest, TheDefaultLayoutIsSetAndWaitedForWithoutChangingTheConfiguration) {
  ox::Device_Speaker_Kelvane& speaker = Speaker();
  mHost->WaitForIdle();
  EXPECT_EQ(ReadCodes(speaker.GetObjectID(), Addr("SChs", "outp")), std::vector<uint32_t>({Code("BotS"), Code("TopS")}));
  EXPECT_EQ(ReadCodes(speaker.GetObjectID(), Addr("ssrc", "inpt")),
            std::vector<uint32_t>({Code("spV0"), Code("spI0"), Code("spV1"), Code("spI1")}));
  EXPECT_EQ(speaker.GetChannelConfiguration(), 1);
}

TEST_F(SpeakerLayoutTest, TheActionRecordsItsKeyAndItsUndoTheLayoutTheSpeakerHad) {
  ox::Device_Speaker_Kelvane& speaker = Speaker();
  Heard heard;
  const ox::DeviceInfoListenerRecord record{
      {FourCC("pspk")}, {ox::DeviceInfoNotificationType::ChannelConfigurationChanged}, &Heard::Proc, &heard};
  ox::DeviceInfoListener::GetInstance().AddListener(record);

  const ox::ConcreteRoute route{ox::DeviceIdentity{FourCC("vdef"), 3}, 1, {}, nullptr};
  // The recorded key says 0, the host lists are layout 1's: the undo follows the lists.
  speaker.UpdateChannelConfiguration(0, route.mIdentity);
  ox::RoutingHandlerAction_ChangeSpeakerOutputChannelConfiguration action(speaker, 0, route);
  action.Do();
  EXPECT_EQ(speaker.GetChannelConfiguration(), 0);
  action.Undo();
  EXPECT_EQ(speaker.GetChannelConfiguration(), 1);
  ASSERT_TRUE(heard.WaitFor(3));
  // Nothing is written to the host: applying the layout is the listeners' work.
  EXPECT_EQ(ReadCodes(speaker.GetObjectID(), Addr("SChs", "outp")), std::vector<uint32_t>({Code("BotS"), Code("TopS")}));

  EXPECT_THROW(speaker.UpdateChannelConfiguration(2, route.mIdentity), std::logic_error);
  EXPECT_EQ(speaker.GetChannelConfiguration(), 1);
  ox::DeviceInfoListener::GetInstance().RemoveListener(record);
  ASSERT_EQ(heard.mEvents.size(), 3u);
  for (const Heard::Event& event : heard.mEvents) {
    EXPECT_EQ(event.mIdentity, route.mIdentity);
    EXPECT_EQ(event.mValues, std::set<uint32_t>({FourCC("pspk")}));
    EXPECT_EQ(event.mType, ox::DeviceInfoNotificationType::ChannelConfigurationChanged);
  }
}

}  // namespace
}  // namespace devicestest
