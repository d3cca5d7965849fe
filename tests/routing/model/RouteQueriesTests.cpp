// The yes/no questions about the default route, its ports and the connected ports.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "LogTexts.h"
#include "TestPorts.h"
#include "corvail/FourCC.h"
#include "routing/model/RouteQueries.h"
#include "utilities/ProductSettings.h"

namespace {

using corvail::FourCC;
using oxtest::Code;
using oxtest::TestPort;
using oxtest::TestPhysicalDevice;

// The port gets the device as a plain pointer, so the tests declare the device before the port and
// keep it for as long as the port is queried. Without a device argument the pointer is null.
std::shared_ptr<TestPort> MakePort(const char* type, ox::PhysicalDevice* device = nullptr) {
  return std::make_shared<TestPort>(Code(type), 0, device);
}

// A device that says it belongs to a Quarnell accessory.
std::unique_ptr<TestPhysicalDevice> QuarnellDevice() {
  auto device = std::make_unique<TestPhysicalDevice>(41);
  device->mProperties.Set<uint32_t>(FourCC("oost"), 1);
  return device;
}

// The elements are just the numbers 0 to count - 1; the tests vary only how many profiles there
// are.
TL::QB::ArrayRef Profiles(int count) {
  std::vector<TL::QB::ObjectRef> profiles;
  for (int index = 0; index < count; ++index) profiles.emplace_back(TL::QB::MakeUInt32Number(index));
  return TL::QB::MakeArray(profiles);
}

// A new managers scope and log sink for each test, so a port connected in one test is not there in
// the next.
class RouteQueriesTest : public ::testing::Test {
 protected:
  oxtest::ManagersScope mManagers;
  logging::CaptureSink mSink;
};

// Runs the same table twice, before and after a 'psao' port is connected, with one expected column
// for each pass.
TEST_F(RouteQueriesTest, TriggersAvailableForAPortFollowTheirIdentifierOrTheAccessoryOutput) {
  // For 'btdt', 'hdvc', 'cpvc' and 'davc' a nonempty identifier decides and the accessory changes
  // nothing. 'vehb' is the reverse: false with the identifier 'car' before the accessory, true
  // with an empty one after it. 'home' stays false in both passes.
  const struct {
    const char* trigger;
    const char* identifier;
    bool beforeAccessory;
    bool withAccessory;
  } cases[] = {
      {"btdt", "", false, false},   {"btdt", "dev", true, true}, {"hdvc", "dev", true, true},
      {"cpvc", "car", true, true},  {"davc", "", false, false},  {"davc", "dev", true, true},
      {"vehb", "", false, true},    {"vehb", "car", false, true}, {"home", "dev", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::IsDeviceTypeAvailableForPort(Code(c.trigger), c.identifier), c.beforeAccessory) << c.trigger;
  }
  // Without a port or identifier to go by, 'cpvc' is already routable, while 'vehb' becomes so
  // only after the connection below.
  EXPECT_TRUE(ox::IsDeviceTypeRoutable(FourCC("cpvc")));
  EXPECT_FALSE(ox::IsDeviceTypeRoutable(FourCC("vehb")));

  mManagers.Connect(MakePort("psao"));
  for (const auto& c : cases) {
    EXPECT_EQ(ox::IsDeviceTypeAvailableForPort(Code(c.trigger), c.identifier), c.withAccessory) << c.trigger;
  }
  EXPECT_TRUE(ox::IsDeviceTypeRoutable(FourCC("vehb")));
  EXPECT_FALSE(ox::IsDeviceTypeRoutable(FourCC("home")));
}

TEST_F(RouteQueriesTest, OnlyTheDefaultRouteOfContextZeroIsAskedSaveForHeadphoneMatching) {
  const auto device = QuarnellDevice();
  device->mProfiles = Profiles(2);
  const auto first = MakePort("phpB", device.get());
  const auto second = MakePort("phpB", device.get());
  // The ports have the type 'phpB', so a later match on 'ephp' can only come from this endpoint
  // type.
  first->mEndpointType.SetValue(FourCC("ephp"));
  second->mInEarState = 1;
  // The braces make an initializer list of pairs of base class pointers. Both routes are built
  // from it, so they differ only in their context, 1 and 0.
  const auto pairs = {std::make_pair<std::shared_ptr<ox::Port>, std::shared_ptr<ox::Port>>(first, second)};
  const ox::ConcreteRoute contextOne = oxtest::MakeRoute(FourCC("vdef"), 1, pairs);
  const ox::ConcreteRoute defaultRoute = oxtest::MakeRoute(FourCC("vdef"), 0, pairs);

  // The list holds references, not copies, so the routes have to outlive it.
  const ox::ConcreteRouteRefList withoutDefault{std::cref(contextOne)};
  EXPECT_FALSE(ox::DefaultRouteUsesPortType(FourCC("phpB"), withoutDefault));
  EXPECT_FALSE(ox::DefaultRouteContainsPort(FourCC("ephp"), withoutDefault));
  EXPECT_FALSE(ox::DefaultRouteHasSeveralConnections(withoutDefault));
  EXPECT_FALSE(ox::DefaultRouteSatisfies(withoutDefault));
  // The exception to the rule: this question is answered from a route of context 1, though no
  // default route is in the list.
  EXPECT_TRUE(ox::DefaultRouteHasConnectionMatching(withoutDefault, false));

  // The default route stands second, so it has to be found by its identity and not by its
  // position.
  const ox::ConcreteRouteRefList withDefault{std::cref(contextOne), std::cref(defaultRoute)};
  EXPECT_TRUE(ox::DefaultRouteUsesPortType(FourCC("phpB"), withDefault));
  // Type codes are compared with their case: 'phpb' is another type than the 'phpB' in the route.
  EXPECT_FALSE(ox::DefaultRouteUsesPortType(FourCC("phpb"), withDefault));
  EXPECT_TRUE(ox::DefaultRouteContainsPort(FourCC("ephp"), withDefault));
  EXPECT_TRUE(ox::DefaultRouteHasSeveralConnections(withDefault));
  EXPECT_TRUE(ox::DefaultRouteSatisfies(withDefault));
}

TEST_F(RouteQueriesTest, SeveralConnectionsNeedTwoDistinctStereoPortsAndADeviceWithSeveralProfiles) {
  const auto device = QuarnellDevice();
  const auto shared = MakePort("phpB", device.get());
  const auto other = MakePort("phpB", device.get());
  const auto microphone = MakePort("pmbi");
  // The same stereo port appears in both connections, once on each side, and counts once. In the
  // next route two different ports take these places, which makes two.
  const ox::ConcreteRoute sharing =
      oxtest::MakeRoute(FourCC("vdef"), 0, {{microphone, shared}, {shared, microphone}});
  const ox::ConcreteRoute distinct = oxtest::MakeRoute(FourCC("vdef"), 0, {{microphone, shared}, {other, microphone}});

  device->mProfiles = Profiles(2);
  EXPECT_FALSE(ox::DefaultRouteHasSeveralConnections({std::cref(sharing)}));
  EXPECT_TRUE(ox::DefaultRouteHasSeveralConnections({std::cref(distinct)}));
  // Changed on the device after the routes were built. The answer follows at once, so the profiles
  // are read at the time of the question; with one profile even two distinct ports are not enough.
  device->mProfiles = Profiles(1);
  EXPECT_FALSE(ox::DefaultRouteHasSeveralConnections({std::cref(distinct)}));
}

TEST_F(RouteQueriesTest, EndpointTypesCountAMissingOneAsUnknown) {
  const auto source = MakePort("pmbi");
  const auto destination = MakePort("phpw");
  const ox::ConcreteConnection connection(source, destination, nullptr, false, &ox::kEmptyConnectionPropertiesMap());
  // Neither end has an endpoint type yet, so both count as 'epun'. One matching end is enough,
  // which is why 'ephp' and 'epun' are both true after the destination gets its type.
  EXPECT_TRUE(ox::ConnectionHasEndpointType(FourCC("epun"), connection));
  EXPECT_FALSE(ox::ConnectionHasEndpointType(FourCC("ephp"), connection));
  destination->mEndpointType.SetValue(FourCC("ephp"));
  EXPECT_TRUE(ox::ConnectionHasEndpointType(FourCC("ephp"), connection));
  EXPECT_TRUE(ox::ConnectionHasEndpointType(FourCC("epun"), connection));  // the source still has none
}

TEST_F(RouteQueriesTest, HeadphoneMatchingAsksForOutOfBandSpeechInputOnlyWhenFlagged) {
  const auto quarnell = QuarnellDevice();
  // This device lacks the 'oost' property, so the port on it must not match although its type is
  // the same 'phpB'.
  const TestPhysicalDevice plain(42);
  const auto stereo = MakePort("phpB", quarnell.get());
  const auto handsFree = MakePort("phpb", quarnell.get());
  // MakePort takes a pointer to a non-constant device, so the constness of the local is cast away
  // for the call.
  const auto foreign = MakePort("phpB", const_cast<TestPhysicalDevice*>(&plain));

  EXPECT_TRUE(ox::IsQuarnellHeadphonePort(*stereo, false));
  EXPECT_FALSE(ox::IsQuarnellHeadphonePort(*stereo, true));
  // The same port failed the flagged question just before; the identifier text 'oob' is the only
  // change that makes it pass.
  stereo->mDeviceIdentifiers = "oob";
  EXPECT_TRUE(ox::IsQuarnellHeadphonePort(*stereo, true));
  EXPECT_FALSE(ox::IsQuarnellHeadphonePort(*handsFree, true));  // no partner offers it
  EXPECT_FALSE(ox::IsQuarnellHeadphonePort(*foreign, false));
  // Being connected is a condition of its own: the port matched the unflagged question above and
  // now fails it.
  stereo->mConnected = false;
  EXPECT_FALSE(ox::IsQuarnellHeadphonePort(*stereo, false));
}

// The two flags are switched on one after the other. The active flag alone is not enough; the
// match comes only when support is added.
TEST_F(RouteQueriesTest, AnyConnectedPortWithAvailableAndReportedSpeechInputMatches) {
  const auto port = MakePort("phpw");
  mManagers.Connect(port);
  EXPECT_FALSE(ox::AnyPortMatches());
  port->mAlternateOXTActive = true;
  EXPECT_FALSE(ox::AnyPortMatches());
  port->mSupportsAlternateOXT = true;
  EXPECT_TRUE(ox::AnyPortMatches());
  EXPECT_TRUE(ox::IsOutOfBandSpeechInputAvailable(*port));
}

// Takes one device through a series of property states and asks again after each, so the order of
// the settings is part of the test.
TEST_F(RouteQueriesTest, OnlyTheAccommodationModelWaitsForPersonalMediaAccommodation) {
  TestPhysicalDevice device(43);
  const auto port = MakePort("phpB", &device);
  EXPECT_FALSE(ox::DeviceChangesBasedOnTamber(*port));  // no 'swsp'
  // Stored as 0 and still enough for a true answer, so the presence of 'swsp' decides here and not
  // its value.
  device.mProperties.Set<uint32_t>(FourCC("swsp"), 0);
  EXPECT_TRUE(ox::DeviceChangesBasedOnTamber(*port));   // no product ID
  device.mProperties.Set<uint32_t>(FourCC("baid"), 0x1234);
  EXPECT_TRUE(ox::DeviceChangesBasedOnTamber(*port));
  device.mProperties.Set<uint32_t>(FourCC("baid"), ox::kProductSettings.mAccommodationOverEarProductID);
  EXPECT_FALSE(ox::DeviceChangesBasedOnTamber(*port));  // accommodation is off
  // A port without a device has no properties to read and answers false.
  EXPECT_FALSE(ox::DeviceChangesBasedOnTamber(*MakePort("phpB")));
}

// Only the boolean true object counts. The number 1 is refused despite being nonzero, because it
// is a number object and not a boolean.
TEST_F(RouteQueriesTest, DeviceMicrophoneForTheAssistantNeedsABooleanFeature) {
  const char* const key = "kBluetoothAudioDeviceFeatureNembraUseDeviceMic";
  const struct {
    TL::QB::ObjectRef value;  // null: no entry
    bool expected;
  } cases[] = {
      {TL::QB::ObjectRef(kQBBooleanTrue, TL::QB::kRetain), true},
      {TL::QB::ObjectRef(kQBBooleanFalse, TL::QB::kRetain), false},
      {TL::QB::MakeUInt32Number(1), false},
      {TL::QB::ObjectRef(), false},
  };
  for (const auto& c : cases) {
    TestPhysicalDevice device;
    std::map<std::string, TL::QB::ObjectRef> features;
    // A null value stands for a dictionary without the key, which is a different case from the
    // device at the end that has no 'btsf' property at all.
    if (c.value) features.emplace(key, c.value);
    device.mProperties.SetObject(FourCC("btsf"), TL::QB::MakeDictionary(features));
    EXPECT_EQ(ox::DeviceUsesOwnMicrophoneForNembra(device), c.expected);
  }
  EXPECT_FALSE(ox::DeviceUsesOwnMicrophoneForNembra(TestPhysicalDevice()));
}

TEST_F(RouteQueriesTest, VariantReaders) {
  ox::VariTypeMap map;
  EXPECT_FALSE(ox::GetOptionalBoolForKey(map, FourCC("flag")).has_value());
  map.emplace(FourCC("flag"), ox::VariType(true));
  // The fallback false makes a missing value fail the comparison, so this checks both presence and
  // value.
  EXPECT_EQ(ox::GetOptionalBoolForKey(map, FourCC("flag")).value_or(false), true);

  std::vector<uint32_t> numbers;
  ox::AppendVariTypeAsUInt32(numbers, ox::VariType(uint32_t{7}));
  EXPECT_EQ(numbers, std::vector<uint32_t>{7});
  std::vector<float> values;
  ox::AppendVariTypeAsFloat(values, ox::VariType(2.5f));
  EXPECT_EQ(values, std::vector<float>{2.5f});

  // The throw comes although the first argument is empty, so an empty predicate is not passed over
  // just because there is nothing to test with it.
  EXPECT_THROW(ox::CollectConnectionsMatching({}, ox::PortPredicate()), std::bad_function_call);
}

}  // namespace
