// The call triggers' port rules of a route request: which Bluetooth and car ports a call's
// trigger makes routable or unroutable, on a plug-in that the host loaded (reference phone) with
// test ports it publishes. Every test case runs in a process of its own; the in-ear preference
// cases run once more in a process whose defaults prefer in-ear headsets.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RouteConfigurationTestSupport.h"
#include "TestPorts.h"
#include "tellix/Tellix.h"
#include "utilities/RunTimeDefaults.h"

namespace {

using corvail::FourCC;
using plugintest::Logged;
using namespace routeconfigurationtest;

constexpr uint16_t kVisible = ox::kPortFlag_Visible;
constexpr uint16_t kVisibleInput = ox::kPortFlag_Visible | ox::kPortFlag_Input;

class ActivationTriggerTest : public PublishedPortsPlugIn {
 protected:
  // A hands-free headset: its output and microphone share the device's UID.
  std::vector<std::shared_ptr<TestPort>> Headset(const std::string& inUID, uint32_t inInEar,
                                                 ox::PhysicalDevice* inDevice = nullptr) {
    std::vector<std::shared_ptr<TestPort>> ports = {Connect("phpb", kVisible, inDevice, "pcbi", {}, inUID),
                                                    Connect("pmbt", kVisibleInput, inDevice, "pcbi", {}, inUID)};
    for (const auto& port : ports) port->mInEarState = ox::Option<uint32_t>(inInEar);
    return ports;
  }
  // The trigger's rules over a record whose routable list holds inRoutable.
  ox::PluginRouteConfiguration Apply(const char* inTrigger, const char* inPreference, const std::string& inUID = "",
                                     const char* inDirection = "unde",
                                     const std::vector<std::shared_ptr<TestPort>>& inRoutable = {}) {
    ox::PluginRouteConfiguration configuration;
    ox::RouteInitiationInfo& info = configuration.mRouteConfiguration.mRouteInitiationInfo;
    info.mTrigger = Raw(inTrigger);
    info.mAccessibilityPreference = Raw(inPreference);
    info.mDeviceUID = inUID;
    info.mCallDirection = Raw(inDirection);
    configuration.mRouteConfiguration.mCategoryMode.mMode = FourCC("imvc");
    for (const auto& port : inRoutable) configuration.mRoutablePorts.insert(Published(port));
    const TL::QB::ObjectRef context = Dictionary({{"initiation trigger", Code(inTrigger)}});
    ox::VLMutex::Locker locker(ox::GetGlobalRoutingMutex());
    mPlugIn->MakeRouteRequestParser().ApplyRouteActivationTrigger(static_cast<QBDictionaryRef>(context.get()),
                                                                  configuration);
    return configuration;
  }
  std::set<ox::Orvex_Port*> PublishedSet(const std::vector<std::shared_ptr<TestPort>>& inPorts) {
    std::set<ox::Orvex_Port*> set;
    for (const auto& port : inPorts) set.insert(Published(port));
    return set;
  }
  // A device with the given profiles, kept until the ports are gone.
  oxtest::TestPhysicalDevice* DeviceWithProfiles(const std::string& inUID, const std::vector<const char*>& inProfiles) {
    auto device = std::make_shared<oxtest::TestPhysicalDevice>(0, inUID);
    std::vector<TL::QB::ObjectRef> profiles;
    for (const char* profile : inProfiles) profiles.push_back(TL::QB::MakeString(profile));
    device->mProfiles = TL::QB::MakeArray(profiles);
    mDevices.push_back(device);
    return device.get();
  }

  std::vector<std::shared_ptr<oxtest::TestPhysicalDevice>> mDevices;
};

TEST_F(ActivationTriggerTest, ABluetoothCallRoutesTheNamedHeadsetUnlessItIsOutOfEarOrBarred) {
  const auto speaker = Connect("pspk");
  const auto inEar = Headset("headset-in", 1);
  const auto outOfEar = Headset("headset-out", 2);
  const auto barred = Headset("headset-barred", 1);
  for (const auto& port : barred) port->mRoutingPermitted = false;
  const std::vector<std::shared_ptr<TestPort>> before = {speaker};
  struct Case {
    const char* mUID;
    std::set<ox::Orvex_Port*> mRoutable;
  };
  const Case cases[] = {
      // The device's ports replace whatever the request had made routable.
      {"headset-in", PublishedSet(inEar)},
      // Out of ear or not permitted: the routable list stays as the request had it.
      {"headset-out", PublishedSet(before)},
      {"headset-barred", PublishedSet(before)},
      {"headset-absent", PublishedSet(before)},
  };
  for (const Case& c : cases) {
    for (const char* trigger : {"clbt", "clsp"}) {
      // 'blue' routes the device whatever the trigger; 'auto' only on the Bluetooth trigger.
      const char* preference = std::string(trigger) == "clbt" ? "auto" : "blue";
      const ox::PluginRouteConfiguration configuration = Apply(trigger, preference, c.mUID, "unde", before);
      EXPECT_EQ(configuration.mRoutablePorts, c.mRoutable) << c.mUID << " " << trigger;
      EXPECT_TRUE(configuration.mUnroutablePorts.empty()) << c.mUID;
    }
  }
  EXPECT_TRUE(Logged(mSink, "- Device: headset-out ports are not added to the routable list because device is out "
                            "of ear."));
}

TEST_F(ActivationTriggerTest, ABluetoothCallWithoutADeviceRoutesTheFirstHandsFreePort) {
  const auto headset = Headset("headset", 0);
  const ox::PluginRouteConfiguration configuration = Apply("clbt", "auto");
  ASSERT_EQ(configuration.mRoutablePorts.size(), 1u);
  EXPECT_EQ(PublishedSet(headset).count(*configuration.mRoutablePorts.begin()), 1u);
}

TEST_F(ActivationTriggerTest, AnIncomingCallKeepsHeadsetsInEarAndMakesTheOthersUnroutable) {
  const auto inEar = Headset("headset-in", 1);
  const auto resting = Headset("headset-resting", 0);
  const auto speaker = Connect("pspk");

  const ox::PluginRouteConfiguration incoming = Apply("cldf", "auto", "", "inco");
  EXPECT_TRUE(incoming.mRoutablePorts.empty());
  EXPECT_EQ(incoming.mUnroutablePorts, PublishedSet(resting));
  EXPECT_TRUE(Logged(mSink, "- Orvex_Port: not changing routability of " + std::to_string(IDOf(inEar[0])) +
                                " (in ear)."));

  // Not incoming, or a request that already names its routable ports: nothing changes.
  for (const auto& configuration :
       {Apply("cldf", "auto", "", "outg"), Apply("clmk", "auto", "", "inco", {speaker})}) {
    EXPECT_TRUE(configuration.mUnroutablePorts.empty());
  }
  // A device of class 6 leaves the hands-free ports to the request.
  const tellix::Answer saved = tellix::CopyAnswer("DeviceClassNumber");
  tellix::SetAnswer("DeviceClassNumber", tellix::Answer(std::int64_t{6}));
  EXPECT_TRUE(Apply("cldf", "auto", "", "inco").mUnroutablePorts.empty());
  tellix::SetAnswer("DeviceClassNumber", saved);
}

TEST_F(ActivationTriggerTest, AGroupedStereoHeadsetMakesEveryHandsFreePortUnroutable) {
  const auto headset = Headset("headset", 0);
  Connect("phpB", kVisible, DeviceWithProfiles("single-device", {"a2dp"}));
  // With one profile only the call trigger's own rule applies: 'clsi' disallows the receiver.
  ox::PluginRouteConfiguration silent = Apply("clsi", "auto");
  EXPECT_TRUE(silent.mUnroutablePorts.empty());
  EXPECT_EQ(silent.mRouteConfiguration.mDisallowedPortTypes.count(FourCC("prec")), 1u);

  Connect("phpB", kVisible, DeviceWithProfiles("grouped-device", {"hfp", "a2dp"}));
  for (const char* trigger : {"clsi", "cldf", "clmk", "clho"}) {
    const ox::PluginRouteConfiguration configuration = Apply(trigger, "auto", "", "inco");
    EXPECT_EQ(configuration.mUnroutablePorts, PublishedSet(headset)) << trigger;
    EXPECT_EQ(configuration.mRouteConfiguration.mDisallowedPortTypes.count(FourCC("prec")), 0u) << trigger;
  }
}

// Run by its own ctest case with "PreferInEarOverStolbar" set: an in-ear headset takes a car's
// place, in the car trigger's rule and when the call names a car's hands-free device.
TEST_F(ActivationTriggerTest, WithTheInEarPreferenceAnInEarHeadsetTakesTheCarsPlace) {
  if (!ox::RunTimeDefaults::PreferInEarOverStolbar()) GTEST_SKIP() << "in-ear headsets are not preferred";
  const auto carInput = Connect("psti", kVisibleInput);
  const auto carOutput = Connect("psto");
  const auto car = Headset("car", 0);
  for (const auto& port : car) port->mTypeAttribute = ox::Option<uint32_t>(FourCC("epvh"));

  // Without a headset in ear the car keeps its ports.
  EXPECT_EQ(Apply("clcp", "auto").mRoutablePorts, PublishedSet({carInput, carOutput}));
  EXPECT_EQ(Apply("clbt", "auto", "car").mRoutablePorts, PublishedSet(car));

  const auto inEar = Headset("headset", 1);
  EXPECT_EQ(Apply("clcp", "auto").mRoutablePorts, PublishedSet(inEar));
  EXPECT_EQ(Apply("clbt", "auto", "car").mRoutablePorts, PublishedSet(inEar));
  EXPECT_EQ(Apply("clbt", "blue", "headset").mRoutablePorts, PublishedSet(inEar));
}

}  // namespace
