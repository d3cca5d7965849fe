// The handler utilities: device property settings, the A2DP flag, the IO cycle usage, the
// baseband destination, the usage case, stream usage classes, roles and allowed port types.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "RoutingHandlerTestSupport.h"
#include "FakeRouteDevice.h"
#include "log/CaptureSink.h"
#include "routing/handlers/RoutingHandler.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "routing/model/SubPortConfiguration.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace routingtest {
namespace {

namespace utilities = ox::RoutingHandlerUtilities;

// The codec has one property for each situation: 'same' already holds the value that will be asked
// for, 'chng' holds another, 'sync' holds a double, and 'shrt' holds a four-byte float where a
// double will be asked for.
class DevicePropertiesTest : public HostRoutingTest {
 protected:
  // The device descriptions are stored before the base set-up runs, so that it finds them when it
  // prepares the host.
  void SetUp() override {
    mDeviceJson = {DeviceJson("Codec",
                              ", \"properties\": [{\"selector\": \"same\", \"value\": {\"u32\": 3}, \"settable\": true},"
                              " {\"selector\": \"chng\", \"value\": {\"u32\": 1}, \"settable\": true},"
                              " {\"selector\": \"sync\", \"value\": {\"f64\": 1.5}, \"settable\": true},"
                              " {\"selector\": \"shrt\", \"value\": {\"f32\": 0.5}, \"settable\": true}]"),
                   DeviceJson("Baseband Voice")};
    HostRoutingTest::SetUp();
  }

  // One output-side entry of the settings for 'imdf'.
  void Apply(const ox::DevicePropertySettingList& inSettings, ox::RoutingHandlerActionList& ioActions) {
    // The configuration refers to the caller's list by pointer and the map to the configuration by
    // pointer. This holds because the settings are applied before this method returns. The side 1
    // and mode 'imdf' in the key must agree with those passed to ApplyDeviceProperties.
    const ox::SubPortConfiguration configuration({}, {}, {}, {}, ox::Option<ox::DSPChainConfigVector>(),
                                                 ox::Option<const ox::DevicePropertySettingList*>(&inSettings), {});
    const ox::ConnectionPropertiesMap properties(ox::PortConfigurationKey(1, FourCC("imdf"), 0), &configuration);
    utilities::ApplyDeviceProperties(&Device("Codec"), 1, FourCC("imdf"), &properties, &ioActions);
  }
  // This reads through the host's property call and not through the fake's own record, so it also
  // sees values that did not pass through mWrites. The status is not looked at; a failed read that
  // leaves the buffer alone shows as 0.
  double HostDouble(const CorvailPropertyAddress& inAddress) {
    double value = 0;
    uint32_t size = sizeof(value);
    const CorvailObjectID id = Device("Codec").GetObjectID();
    CorvailObjectGetPropertyData(id, &inAddress, 0, nullptr, &size, &value);
    return value;
  }
};

// 'same' is 3 and stays 3, so it causes no write and no action. 'chng' goes from 1 to 2 and is
// recorded. 'sync' goes from 1.5 to 2.5 with its first flag false, so it changes without an action
// to undo it.
TEST_F(DevicePropertiesTest, OnlyChangedValuesAreWrittenAndOnlyRecordedOnesAreUndone) {
  const ox::DevicePropertySettingList settings{
      ox::DevicePropertySetting(Addr("same"), ox::VariType(3u), true, false),
      ox::DevicePropertySetting(Addr("chng"), ox::VariType(2u), true, false),
      ox::DevicePropertySetting(Addr("sync"), ox::VariType(2.5), false, true),
  };
  ox::RoutingHandlerActionList actions;
  Apply(settings, actions);
  EXPECT_EQ(actions.Size(), 1u);
  FakePhysicalDevice& codec = Device("Codec");
  // One write is counted although two values change: the host shows 2.5 for 'sync', but that
  // change does not appear among the writes the codec object records.
  ASSERT_EQ(codec.mWrites.size(), 1u);
  EXPECT_EQ(codec.mWrites[0].mAddress.mSelector, FourCC("chng"));
  EXPECT_EQ(HostUInt32("Codec", Addr("chng")), 2u);
  EXPECT_EQ(HostDouble(Addr("sync")), 2.5);

  // Undo puts 'chng' back to 1. 'sync' stays at 2.5, since nothing was recorded for it.
  actions.Undo();
  EXPECT_EQ(HostUInt32("Codec", Addr("chng")), 1u);
  EXPECT_EQ(HostDouble(Addr("sync")), 2.5);
}

// The wanted value is a double of 8 bytes, while the property answers with a 4-byte float. The
// current value is read for comparison first, so the mismatch surfaces on that read as a logic
// error naming both sizes.
TEST_F(DevicePropertiesTest, ADoubleAnsweredInFourBytesIsRefused) {
  const ox::DevicePropertySettingList settings{ox::DevicePropertySetting(Addr("shrt"), ox::VariType(2.5), false, false)};
  ox::RoutingHandlerActionList actions;
  try {
    Apply(settings, actions);
    ADD_FAILURE() << "the size was accepted";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Property [shrt/glob/0] for device Codec failed returned size 4 (expected 8).");
  }
  // The size is checked before anything is written, so a refused setting leaves the device as it
  // was.
  EXPECT_TRUE(Device("Codec").mWrites.empty());
}

TEST_F(DevicePropertiesTest, TheBasebandDestinationIsRecordedWithTheValueItHad) {
  const CorvailPropertyAddress destination = Addr("csrc");
  ox::RoutingHandlerActionList actions;
  // The baseband device does not have this property yet. The call must return normally, record
  // nothing and log one message, so that a route can still be set up without it.
  utilities::SetBasebandVoiceDestination(destination, &actions, FourCC("bb2w"));
  EXPECT_TRUE(actions.IsEmpty());
  EXPECT_EQ(oxtest::CountText(mSink, "Device Baseband Voice is unable to set destination"), 1u);

  FakePhysicalDevice& baseband = Device("Baseband Voice");
  // Now the property exists and holds 'abcd'. The action list was still empty, so the undo below
  // concerns the second call alone and must bring back 'abcd', not zero.
  baseband.Define(destination, FourCC("abcd"));
  utilities::SetBasebandVoiceDestination(destination, &actions, FourCC("bb2w"));
  EXPECT_EQ(baseband.Value<uint32_t>(destination), FourCC("bb2w"));
  actions.Undo();
  EXPECT_EQ(baseband.Value<uint32_t>(destination), FourCC("abcd"));
}

// The codec starts without the property 'cdes', and a usage case given to it then is dropped
// without a write. Once the property is defined, the same kind of request is written.
TEST_F(DevicePropertiesTest, TheUsageCaseIsWrittenAsADictionaryWhereTheDeviceTakesIt) {
  FakePhysicalDevice& codec = Device("Codec");
  ox::SetUsageCaseSampleRate(&codec, 2);
  EXPECT_TRUE(codec.mWrites.empty());
  codec.Define(Addr("cdes"), uint64_t{0});
  codec.Define(Addr("6wnf", "inpt"), uint32_t{9});
  ox::RoutingHandlerUtilities::SetUsageCaseSampleRateForMode(FourCC("msmt"), &codec);
  ASSERT_EQ(codec.mWrites.size(), 1u);
  // The payload has the size of a dictionary reference, which shows that the value goes out as an
  // object and not as a plain number.
  EXPECT_EQ(codec.mWrites[0].mBytes.size(), sizeof(QBDictionaryRef));
  EXPECT_EQ(utilities::SetWindNoiseFilter(true, &codec), 0);
  EXPECT_EQ(utilities::SetWindNoiseFilter(false, &codec), 0);
  // The value written is the inverse of the argument: true writes 0 and false writes 1. The
  // indexes start at 1 because write 0 is the dictionary above.
  EXPECT_EQ(codec.WrittenValue<uint32_t>(1), 0u);
  EXPECT_EQ(codec.WrittenValue<uint32_t>(2), 1u);
}

class UtilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override { ox::InitializeLogging(); }
  logging::CaptureSink mSink;
};

// With the headset as the only output nothing is recorded and the flag stays 0. With the speaker
// connected as well, one action is recorded and the flag becomes 1 until it is undone.
TEST_F(UtilitiesTest, A2DPIsFlaggedOnlyWhenTheRouteAlsoPlaysElsewhere) {
  FakePhysicalDevice headset("headset");
  FakePhysicalDevice speaker("speaker");
  // Only the headset defines the property, so the speaker's part in the test is just to be a
  // second output.
  headset.Define(Addr("adoa"), uint32_t{0});
  for (const bool withSpeaker : {false, true}) {
    RouteBuilder builder;
    builder.UsePort("phpB", std::make_shared<oxtest::TestPort>(FourCC("phpB"), 0, &headset));
    builder.UsePort("pspk", std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, &speaker));
    builder.Connect("pap ", "phpB");
    if (withSpeaker) builder.Connect("pap ", "pspk");
    ox::RoutingHandlerActionList actions;
    utilities::ConfigureBluetoothA2DPProperty(builder.Build(), &actions);
    EXPECT_EQ(actions.Size(), withSpeaker ? 1u : 0u);
    EXPECT_EQ(headset.Value<uint32_t>(Addr("adoa")), withSpeaker ? 1u : 0u);
    actions.Undo();
    EXPECT_EQ(headset.Value<uint32_t>(Addr("adoa")), 0u);
  }
  // Both writes come from the pass with the speaker: one sets the flag to 1 and the undo sets it
  // back to 0. The pass without the speaker adds none.
  EXPECT_EQ(headset.mWrites.size(), 2u);

  // Here the builder was given no device-backed port for 'phpB', and the function must throw
  // instead of skipping the connection.
  RouteBuilder orphan;
  orphan.Connect("pap ", "phpB");
  ox::RoutingHandlerActionList actions;
  EXPECT_THROW(utilities::ConfigureBluetoothA2DPProperty(orphan.Build(), &actions), ox::VLException);
}

// An aggregate of a device type answering the IO cycle usage property.
class CycleAggregate : public oxtest::FakeRouteDevice {
 public:
  // The record is made by a static function because the base class needs it before this object
  // exists.
  explicit CycleAggregate(uint32_t inDeviceType) : FakeRouteDevice(Record(inDeviceType)) {}
  static ox::AggregateRouteRecord Record(uint32_t inDeviceType) {
    ox::AggregateRouteRecord record;
    record.mDeviceIdentity = ox::DeviceIdentity{inDeviceType, 0};
    return record;
  }
  // The test's selector is the one property this aggregate has, and it is settable as well, so
  // neither check can be what keeps the value from being written.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override { return inAddress.mSelector == FourCC("ncyc"); }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override { return HasProperty(inAddress); }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    // A failed ASSERT returns from the method, so a payload of another size is never read as a
    // float.
    ASSERT_EQ(inDataSize, sizeof(float));
    mWritten.push_back(*static_cast<const float*>(inData));
  }
  std::vector<float> mWritten;
};

// The two aggregates differ in nothing but the device type, 'vdef' against 'vcal', so the type
// alone decides which of them is written to. The single log line confirms that the other one is
// passed over without a message.
TEST_F(UtilitiesTest, TheIOCycleUsageReachesOnlyTheDefaultDevicesAggregate) {
  CycleAggregate defaultDevice(FourCC("vdef"));
  CycleAggregate call(FourCC("vcal"));
  utilities::SetIOCycleUsage(&defaultDevice);
  utilities::SetIOCycleUsage(&call);
  EXPECT_EQ(defaultDevice.mWritten, std::vector<float>{0.5f});
  EXPECT_TRUE(call.mWritten.empty());
  EXPECT_EQ(oxtest::CountText(mSink, "Setting IOCycleUsage of 0.500000 on OXT [ Device Type: 'vdef'; Context ID: '0' ]"), 1u);
}

// Two voice modes share the class 'rvoc', so the mapping from mode to usage is not one to one.
TEST_F(UtilitiesTest, StreamUsageRolesAndAllowedPortTypes) {
  const struct {
    const char* mode;
    const char* usage;
  } usages[] = {{"hacc", "rlls"}, {"vhst", "rvoc"}, {"vrnb", "rvoc"}, {"imdf", "raud"}};
  for (const auto& c : usages) EXPECT_EQ(ox::GetStreamUsageForMode(Code(c.mode)), Code(c.usage)) << c.mode;

  RouteBuilder builder;
  builder.Connect("pap ", "pspk");
  // The map covers three situations: output has a connection, input is present but null, and
  // uplink is absent. The last two both answer null, so a caller can't tell them apart and must
  // check the result before using it.
  const ox::PortRoleMap roles{{ox::kPortRole_Output, &builder.Route().mConnections[0]}, {ox::kPortRole_Input, nullptr}};
  EXPECT_EQ(utilities::GetConnectionForRole(roles, ox::kPortRole_Output), &builder.Route().mConnections[0]);
  EXPECT_EQ(utilities::GetConnectionForRole(roles, ox::kPortRole_Input), nullptr);
  EXPECT_EQ(utilities::GetConnectionForRole(roles, ox::kPortRole_Uplink), nullptr);

  // The port type is entered under the default mode and then queried with 'vhst', which shows that
  // a mode without an entry of its own falls back to the default one.
  ox::CategoryModeSettingsPair settings;
  ox::CategoryModeSettings::InsertDefaultModeValue(settings, {FourCC("pspk")});
  const ox::CategoryInfo category({}, settings, FourCC("cstd"), 0, 0, 0, 0, 0, 0);
  // A port type found in the list is refused: 'pspk' with 0 as the last argument. The same type
  // passes when that argument is 'aull', and 'prec' passes because it is not listed.
  EXPECT_FALSE(utilities::IsPortTypeAllowedForDevice(&category, FourCC("vhst"), FourCC("pspk"), 0));
  EXPECT_TRUE(utilities::IsPortTypeAllowedForDevice(&category, FourCC("vhst"), FourCC("pspk"), FourCC("aull")));
  EXPECT_TRUE(utilities::IsPortTypeAllowedForDevice(&category, FourCC("vhst"), FourCC("prec"), 0));
  // A category built without such settings refuses nothing here, not even the port type that was
  // refused above.
  const ox::CategoryInfo open({}, FourCC("cstd"), 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(utilities::IsPortTypeAllowedForDevice(&open, FourCC("imdf"), FourCC("pspk"), 0));
}

}  // namespace
}  // namespace routingtest
