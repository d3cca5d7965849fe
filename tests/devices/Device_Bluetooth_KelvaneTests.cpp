// The Bluetooth device kinds over accessories the Bluetooth audio service publishes on the
// generic product's host: construction, the Bluetooth property set, profiles, notifications and
// profile switching. ORVEX_TEST_BLUETOOTH_DEFAULTS is set by the run whose defaults pretend every
// Bluetooth device is a car kit and prefer in-ear status over the car's requests.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "TestPorts.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "dispatch/Queue.h"
#include "physical/DeviceInfoListener.h"
#include "ports/PortManager.h"
#include "ports/Port_Bluetooth_Kelvane.h"
#include "services/BluetoothAudio.h"
#include "services/NotificationManager.h"

namespace {

using namespace devicestest;

// Only the variable's presence counts: an empty value or "0" selects the defaults run too.
bool DefaultsRun() { return std::getenv("ORVEX_TEST_BLUETOOTH_DEFAULTS") != nullptr; }

// Code takes its four characters with at(), so a shorter selector throws std::out_of_range.
CorvailPropertyAddress Global(const std::string& inSelector) { return {Code(inSelector), FourCC("glob"), 0}; }

// Joins the accessory service, the simulated host and the factory's device. Switches, host changes
// and notification handlers finish on their own time, so the helpers that cause them call Settle
// before they return, and a test that drives the service or host itself has to wait before it
// checks.
class BluetoothDeviceTest : public DeviceKindTest {
 protected:
  // Settle uses mHost, which the base class resets, and handlers still pending may need the
  // device, so it runs before the base tears anything down.
  void TearDown() override {
    Settle();
    DeviceKindTest::TearDown();
  }

  // The accessory connected through the service, and the factory's device over it.
  ox::Device_BluetoothUnified_Kelvane& Connect(services::BluetoothAccessory inAccessory) {
    // Copied first, because the accessory is moved away in the next statement.
    const std::string uid = inAccessory.uid;
    services::SetBluetoothAccessories({std::move(inAccessory)});
    std::string error;
    mDeviceID = services::ConnectBluetoothAccessory(*mHost, uid, &error);
    EXPECT_NE(mDeviceID, 0u) << error;
    mHost->WaitForIdle();
    // Kept stores the shared pointer in mDevices and initialises the device, so the returned
    // reference stays valid until mDevices is cleared. The reference cast throws std::bad_cast if
    // the factory made another kind.
    auto& device = dynamic_cast<ox::Device_BluetoothUnified_Kelvane&>(Kept(CreateFor(mDeviceID, uid)));
    Settle();
    return device;
  }
  // The UID set here is the key the tests pass to the service calls. By default the accessory
  // offers hands-free ('tsco') and media ('tacl') and reports ownership 1.
  static services::BluetoothAccessory Accessory(std::vector<uint32_t> inProfiles = {FourCC("tsco"), FourCC("tacl")}) {
    services::BluetoothAccessory accessory;
    accessory.uid = "Buds-btaudio";
    accessory.name = "Buds";
    accessory.profiles = std::move(inProfiles);
    accessory.ownership = 1;
    return accessory;
  }
  // The earbuds connected with in-ear detection, each bud's state as the service gives it.
  ox::Device_BluetoothUnified_Kelvane& ConnectInEar(uint32_t inPrimary, uint32_t inSecondary) {
    // These are the service's raw values, where 0 is in the ear and 1 is out of it. The ports
    // report each one higher, as 1 and 2.
    services::BluetoothAccessory accessory = Accessory();
    accessory.inEarDetection = true;
    accessory.primary = inPrimary;
    accessory.secondary = inSecondary;
    return Connect(accessory);
  }
  // Every switch, profile update and notification handled so far has run.
  void Settle() {
    // Work in one place can start work in another: a finished switch changes the host's property,
    // and the handler for that change runs on the notification queue and may ask for more. One
    // pass could return too early, so the waits are repeated. The empty block returns once the
    // queue has run what was put on it before.
    for (int round = 0; round < 3; ++round) {
      services::WaitForBluetoothSwitches();
      mHost->WaitForIdle();
      dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    }
  }
  void Change(const std::string& inSelector, uint32_t inValue) {
    mHost->ChangeObjectProperty(mDeviceID, Global(inSelector), corvail::PropertyValue::Of(inValue));
    Settle();
  }
  // An answer that writes nothing comes back as 0, while exceptions from the object pass through
  // to the test. Taking ox::Object lets it read devices and ports alike.
  static uint32_t Read(const ox::Object& inObject, const std::string& inSelector) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    inObject.GetPropertyData(Global(inSelector), 0, nullptr, size, &value);
    return value;
  }
  // Gives the first port of the type, or null when the device has none.
  static std::shared_ptr<ox::Port> PortOfType(const ox::Device_HAL_Common& inDevice, const char (&inType)[5]) {
    for (const auto& port : inDevice.CopyPorts()) {
      if (port->GetPortType() == FourCC(inType)) return port;
    }
    return nullptr;
  }
  static ox::PortList Fakes(const std::vector<const char*>& inTypes) {
    ox::PortList ports;
    for (const char* type : inTypes) ports.push_back(std::make_shared<oxtest::TestPort>(Code(type)));
    return ports;
  }
  // Counts from the start of the test case, so a line that may have been logged earlier has to be
  // counted before the step under test and compared.
  size_t Lines(const std::string& inText) const { return oxtest::CountText(mSink, inText); }
  // Contains the current mDeviceID, so it matches nothing useful before an accessory is connected.
  std::string Setting(const char* inProfile, const char* inReason) const {
    return "Setting " + std::to_string(mDeviceID) + " to " + inProfile + " (" + inReason + ")";
  }

  CorvailObjectID mDeviceID = 0;
};

// --- construction and the property set -----------------------------------------------------

TEST_F(BluetoothDeviceTest, ConstructionReadsTheEndpointOwnershipAndProduct) {
  // The first three members go to the accessory, the rest is what the device must report. An empty
  // optional means the accessory has no such value.
  struct Case {
    uint32_t mCategory;
    std::optional<uint32_t> mOwnership;
    std::optional<uint32_t> mProduct;
    uint32_t mEndpoint;
    uint32_t mOwnershipState;
    uint32_t mProductID;
  };
  // In the second row category 7 and product 1234 are both unknown and become 'epun' and 0. The
  // third row gives product 0 too, but because no product is set, so the unknown product line is
  // expected only once.
  const Case cases[] = {
      {2, 1, 0x2002, FourCC("epvh"), 1, 0x2002},
      {7, std::nullopt, 1234, FourCC("epun"), 0, 0},
      {1, 2, std::nullopt, FourCC("ephp"), 2, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    services::BluetoothAccessory accessory = Accessory();
    // Every pass needs its own UID, since the devices of earlier passes stay in mDevices until the
    // test ends.
    accessory.uid = "Case" + std::to_string(index++) + "-btaudio";
    accessory.category = c.mCategory;
    accessory.ownership = c.mOwnership;
    accessory.productID = c.mProduct;
    auto& device = Connect(accessory);
    // With the defaults set every device counts as a car kit, so 'epvh' replaces whatever the
    // category would give.
    EXPECT_EQ(device.GetEndpointType(), DefaultsRun() ? FourCC("epvh") : c.mEndpoint);
    EXPECT_EQ(device.GetOwnershipState(), c.mOwnershipState);
    // The qualified name calls this class's own answer without virtual dispatch. 'osac' exists
    // only where ownership was read as something other than 0.
    EXPECT_EQ(device.Device_Bluetooth_Kelvane::HasProperty(Global("osac")), c.mOwnershipState != 0);
    EXPECT_EQ(device.GetProductID(), c.mProductID);
    EXPECT_TRUE(device.Device_Bluetooth_Kelvane::HasProperty(Global("baid")));
    EXPECT_TRUE(device.Device_Bluetooth_Kelvane::HasProperty(Global("vnid")));
    EXPECT_EQ(device.Device_Bluetooth_Kelvane::GetPropertyDataSize(Global("vnid"), 0, nullptr), 4u);
  }
  EXPECT_EQ(Lines("Unknown Bluetooth productID : 1234."), 1u);
  // mDeviceID now belongs to the last row, the one with ownership 2.
  EXPECT_EQ(Lines("Bluetooth audio device with UID \"" + std::to_string(mDeviceID) + "\": ownership (2)"), 1u);
  if (!DefaultsRun()) {
    EXPECT_EQ(Lines("Unknown Bluetooth device category: 7."), 1u);
  }
}

TEST_F(BluetoothDeviceTest, InEarStatesAreConvertedAndUnknownOnesRefused) {
  auto& device = ConnectInEar(0, 1);
  const auto port = PortOfType(device, "phpB");
  ASSERT_NE(port, nullptr);
  // Raw 0 and 1 arrive as 1 and 2, and the primary bud's raw 0 makes the port report in-ear.
  EXPECT_EQ(Read(*port, "btip"), 1u);
  EXPECT_EQ(Read(*port, "btis"), 2u);
  EXPECT_EQ(port->GetInEarState(false), ox::InEarStatus::kInEar);
  mHost->ChangeObjectProperty(mDeviceID, Global("iesp"), corvail::PropertyValue::Of(uint32_t{4}));
  mHost->WaitForIdle();
  std::string error;
  try {
    Read(*port, "btip");
  } catch (const std::logic_error& e) {
    error = e.what();
  }
  // The exception carries the format text with its placeholders; the value 4 and the name 'iesp'
  // are filled in only in the log line.
  EXPECT_EQ(error, "Unknown value (%u) for Bluetooth property (%s)");
  EXPECT_GE(oxtest::CountText(mSink, "EXCEPTION (std::logic_error): \"Unknown value (4) for Bluetooth property (iesp)\""), 1u);
  // Zero is a valid raw state for 'iesp' but is refused for 'pris', so the two properties do not
  // share one conversion.
  Change("pris", 0);
  EXPECT_THROW(Read(*port, "btps"), std::logic_error);
}

TEST_F(BluetoothDeviceTest, SpatialAudioIsWrittenOnlyWhereTheHeadsetSupportsIt) {
  auto& device = Connect(Accessory());
  const uint32_t on = 1;
  // No 'spap': nothing is written and the call succeeds.
  device.Device_Bluetooth_Kelvane::SetPropertyData(Global("spen"), 0, nullptr, sizeof(on), &on);
  EXPECT_EQ(Lines("Bluetooth audio device with UID \"Buds-btaudio\": could not set spen to 1 because spatial audio "
                  "is not supported"),
            1u);
  // Asks the host directly rather than the device, to show that the refused write left nothing
  // behind there.
  const CorvailPropertyAddress spatial = Global("spen");
  EXPECT_FALSE(CorvailObjectHasProperty(mDeviceID, &spatial));
}

// --- profiles ---------------------------------------------------------------------------------

TEST_F(BluetoothDeviceTest, ProfilesComeAndGoWithTheHostsList) {
  auto& device = Connect(Accessory());
  // Hands-free brings 'pmbt' and 'phpb', media brings 'phpB'; the order shows which profile was
  // added first.
  EXPECT_EQ(PortTypes(device), (std::vector<std::string>{"pmbt", "phpb", "phpB"}));
  const std::vector<std::string> lines = oxtest::Texts(mSink);
  // Gives the index of the first line containing the text, or the number of lines when none does.
  // A missing second text would therefore satisfy a less-than check, which is why the A2DP line is
  // also checked to exist.
  const auto at = [&](const std::string& inText) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(inText) != std::string::npos) return i;
    }
    return lines.size();
  };
  // Hands-free first; with no port active the media profile is switched to before its ports.
  EXPECT_LT(at("Profile added: tsco"), at("Profile added: tacl"));
  EXPECT_LT(at(Setting("tacl", "rdis")), at("creating a bluetooth A2DP headphones port"));
  EXPECT_LT(at("creating a bluetooth A2DP headphones port"), lines.size());
  EXPECT_EQ(services::BluetoothSwitchReasons("Buds-btaudio").front(), FourCC("rdis"));
  // Only the profiles' audio ports have an element; their tap streams, like any other type, none.
  for (const char* type : {"phpB", "plei", "pmbt", "phpb", "pleo"}) {
    // 'plei' and 'pleo' are answered with 0 although this accessory has no 'tlea' profile, so the
    // port type alone decides.
    EXPECT_EQ(device.GetPropertyElementForPortType(Code(type)), 0u) << type;
  }
  for (const char* type : {"phft", "pa2t", "plet", "puso"}) {
    EXPECT_THROW(device.GetPropertyElementForPortType(Code(type)), std::logic_error) << type;
    EXPECT_EQ(
        Lines(std::string("Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (") + type + ")."),
        1u)
        << type;
  }

  // An unknown profile ends that update: what came before it stays, nothing is removed.
  ASSERT_TRUE(services::SetBluetoothProfiles(*mHost, "Buds-btaudio", {FourCC("tsco"), FourCC("zzzz"), FourCC("tlea")}));
  Settle();
  EXPECT_EQ(Lines("EXCEPTION (std::logic_error): \"Unsupported Bluetooth profile zzzz\""), 1u);
  // The update stopped at 'zzzz': 'tlea' behind it was not added, and 'tacl', absent from the new
  // list, was not removed.
  EXPECT_EQ(PortTypes(device), (std::vector<std::string>{"pmbt", "phpb", "phpB"}));
  // The queue still runs the next update: an empty list removes every profile.
  ASSERT_TRUE(services::SetBluetoothProfiles(*mHost, "Buds-btaudio", {}));
  Settle();
  EXPECT_EQ(Lines("Profile removed: tacl"), 1u);
  EXPECT_EQ(Lines("Profile removed: tsco"), 1u);
  EXPECT_TRUE(device.CopyPorts().empty());
  EXPECT_EQ(device.FindProfile(FourCC("tacl")), nullptr);
}

TEST_F(BluetoothDeviceTest, WithoutItsProfileObjectTheDeviceAnswersAFewProperties) {
  // An empty profile list leaves the device without a profile object. 'lnam' is still answered,
  // whereas 'spen' is denied by HasProperty and throws in GetPropertyData.
  auto& device = Connect(Accessory({}));
  EXPECT_TRUE(device.HasProperty(Global("lnam")));
  EXPECT_FALSE(device.HasProperty(Global("spen")));
  EXPECT_EQ(Lines("No active Bluetooth profile: HasProperty(spen) = false"), 1u);
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  try {
    device.GetPropertyData(Global("spen"), 0, nullptr, size, &value);
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking the message.
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Precondition failure.");
  }
  EXPECT_TRUE(device.HasRateAbove8kHz());
  EXPECT_FALSE(device.CopyProfiles());
}

// --- switching -------------------------------------------------------------------------------

TEST_F(BluetoothDeviceTest, TheActivatedPortsChooseTheProfileAndEachActivationCounts) {
  auto& device = Connect(Accessory({FourCC("tsco"), FourCC("tacl"), FourCC("tlea")}));
  // No Bluetooth port: refused before anything is written.
  EXPECT_THROW(device.SetActivePorts(Fakes({"puso"}), FourCC("raud"), true), std::logic_error);
  // Both values show that the refusal came before any state changed, although the call asked for
  // 'exps' with its last argument.
  EXPECT_EQ(Read(device, "exps"), 0u);
  EXPECT_EQ(device.GetActiveCount(), 0u);

  struct Case {
    std::vector<const char*> mPorts;
    uint32_t mProfile;
  };
  // 'phpb' beside 'phpB' gives the media profile, while 'pmbt' calls for hands-free.
  const Case cases[] = {{{"phpb", "phpB"}, FourCC("tacl")}, {{"pmbt"}, FourCC("tsco")}, {{"plei"}, FourCC("tlea")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(corvail::FourCCToString(c.mProfile));
    device.SetActivePorts(Fakes(c.mPorts), FourCC("raud"), true);
    Settle();
    EXPECT_EQ(device.GetCurrentProfile(), c.mProfile);
    EXPECT_EQ(services::RunningBluetoothProfile("Buds-btaudio"), c.mProfile);
    EXPECT_EQ(Read(device, "exps"), 1u);
    // An empty port list ends one activation. Each pass ends its own, otherwise the count would
    // not be 0 after the loop.
    device.SetActivePorts({}, 0, false);
  }
  EXPECT_EQ(device.GetActiveCount(), 0u);

  // Hands-free kept for voice while a call runs on it: no switch, one more activation.
  device.SetActivePorts(Fakes({"pmbt"}), FourCC("rcal"), false);
  // Counted after the 'rcal' activation, so a switch caused by the 'rvoc' one would raise the
  // number.
  const size_t switches = Lines(Setting("tsco", "rvoc"));
  device.SetActivePorts(Fakes({"pmbt"}), FourCC("rvoc"), false);
  EXPECT_EQ(Lines(Setting("tsco", "rvoc")), switches);
  EXPECT_EQ(device.GetActiveCount(), 2u);
  // Only the last deactivation switches, with the disconnect reason.
  const size_t before = Lines(Setting("tsco", "rdis"));
  // The count goes from 2 to 1 here and nothing is written. The next call takes it to 0 and sets
  // 'tsco' once more, now with 'rdis'.
  device.SetActivePorts({}, 0, false);
  EXPECT_EQ(Lines(Setting("tsco", "rdis")), before);
  device.SetActivePorts({}, 0, false);
  EXPECT_EQ(Lines(Setting("tsco", "rdis")), before + 1);

  // Reasons: an unknown one is written as given and synchronised as 'raud'; 'sfer' as 'rcal'
  // unless the headset says it may keep it.
  const size_t asked = services::BluetoothSwitchReasons("Buds-btaudio").size();
  // asked is the number of reasons the service has recorded so far, and so the index the next one
  // will get.
  const size_t unknown = Lines(Setting("tacl", "raud"));
  device.SetActivePorts(Fakes({"phpB"}), FourCC("xxxx"), false);
  // The service receives 'xxxx' unchanged while the log line shows 'raud'. at() throws if no
  // reason was recorded, so a missing switch fails the test.
  EXPECT_EQ(services::BluetoothSwitchReasons("Buds-btaudio").at(asked), FourCC("xxxx"));
  EXPECT_EQ(Lines(Setting("tacl", "raud")), unknown + 1);
  device.SetActivePorts({}, 0, false);
  device.SetActivePorts(Fakes({"phpB"}), FourCC("sfer"), false);
  EXPECT_EQ(Lines(Setting("tacl", "rcal")), 1u);
  device.SetActivePorts({}, 0, false);
  // With 'shsp' at 1 the same request keeps 'sfer', where the one above became 'rcal'.
  Change("shsp", 1);
  device.SetActivePorts(Fakes({"phpB"}), FourCC("sfer"), false);
  EXPECT_EQ(Lines(Setting("tacl", "sfer")), 1u);
  device.SetActivePorts({}, 0, false);
}

// The link runs other streams once its profile changed: a route built right after the switch uses
// the new ones (hands-free has an input, media none), never the streams the link gave up.
TEST_F(BluetoothDeviceTest, ASwitchedProfileBringsTheLinksNewStreams) {
  auto& device = Connect(Accessory());
  ASSERT_EQ(device.GetCurrentProfile(), FourCC("tacl"));
  // The ID is kept rather than the stream, since a switch replaces the device's streams. In these
  // calls true means output and false input.
  const CorvailObjectID mediaStream = device.GetStreamByIndex(true, 0)->GetStreamID();
  EXPECT_EQ(device.GetNumberStreams(false), 0u);

  device.SetActivePorts(Fakes({"phpb", "pmbt"}), FourCC("raud"), true);
  // There is no Settle before this check: the new streams have to be in place when SetActivePorts
  // returns.
  EXPECT_EQ(device.GetNumberStreams(false), 1u);
  ASSERT_EQ(device.GetNumberStreams(true), 1u);
  const CorvailObjectID handsFreeStream = device.GetStreamByIndex(true, 0)->GetStreamID();
  EXPECT_NE(handsFreeStream, mediaStream);
  const CorvailPropertyAddress streams{FourCC("stm#"), FourCC("outp"), 0};
  // Room for a single stream ID, which is enough for the one output stream asserted above.
  CorvailObjectID listed = 0;
  uint32_t size = sizeof(listed);
  ASSERT_EQ(CorvailObjectGetPropertyData(mDeviceID, &streams, 0, nullptr, &size, &listed), 0);
  // A new ID alone could still be out of date, so it is compared with the one the host lists now.
  EXPECT_EQ(handsFreeStream, listed);
  device.SetActivePorts({}, 0, false);

  device.SetActivePorts(Fakes({"phpB"}), FourCC("raud"), true);
  EXPECT_EQ(device.GetNumberStreams(false), 0u);
  ASSERT_EQ(device.GetNumberStreams(true), 1u);
  EXPECT_NE(device.GetStreamByIndex(true, 0)->GetStreamID(), handsFreeStream);
  device.SetActivePorts({}, 0, false);
}

TEST_F(BluetoothDeviceTest, AnUnconfirmedSwitchFailsTheActivationAndKeepsTheProfile) {
  services::BluetoothAccessory accessory = Accessory();
  // Without a delay the service never confirms a switch, so the activation below has to fail.
  accessory.switchDelayMs.reset();
  auto& device = Connect(accessory);
  ASSERT_EQ(device.GetCurrentProfile(), FourCC("tacl"));
  const auto handsFree = PortOfType(device, "phpb");
  // Made routable first, so that the check after the failure shows the failed switch took it away.
  ox::PortManager::GetInstance().SetPortsRoutable({handsFree}, true, false);
  const int32_t status = StatusOf([&] { device.SetActivePorts(Fakes({"pmbt"}), FourCC("rcal"), false); });
  EXPECT_EQ(status, static_cast<int32_t>(FourCC("what")));
  EXPECT_EQ(Lines("Error " + std::to_string(status) + " ('what'), while synchronizing on avcp property setting it to tsco."),
            1u);
  EXPECT_EQ(device.GetCurrentProfile(), FourCC("tacl"));
  EXPECT_FALSE(handsFree->IsRoutable());
  // The failed activation counts: its undo ends it.
  EXPECT_EQ(device.GetActiveCount(), 1u);
  device.SetActivePorts({}, 0, false);
  EXPECT_EQ(device.GetActiveCount(), 0u);

  // A route reset whose switch fails keeps the profile the device runs.
  mHost->ChangeObjectProperty(mDeviceID, Global("avcp"), corvail::PropertyValue::Of(FourCC("tsco")));
  mHost->WaitForIdle();
  // The host's 'avcp' was set to 'tsco' by hand, so this activation has no switch to wait for and
  // succeeds even with this accessory.
  device.SetActivePorts(Fakes({"pmbt"}), FourCC("rcal"), false);
  device.SetActivePorts({}, 0, false);
  ASSERT_EQ(device.GetCurrentProfile(), FourCC("tsco"));
  // No activation is left, so the route change tries to go back to 'tacl'. That switch is not
  // confirmed either, and 'tsco' has to stay the current profile.
  ox::Device_BluetoothUnified_Kelvane::HandleRouteDidChange({}, {}, ox::DeviceInfoNotificationType::RouteDidChange,
                                                            &device);
  Settle();
  EXPECT_EQ(Lines("Error " + std::to_string(status) + " ('what'), while synchronizing on avcp property setting it to tacl."),
            1u);
  EXPECT_EQ(device.GetCurrentProfile(), FourCC("tsco"));
  // The handler accepts route changes only; another notification type throws to the caller at
  // once.
  EXPECT_THROW(ox::Device_BluetoothUnified_Kelvane::HandleRouteDidChange(
                   {}, {}, ox::DeviceInfoNotificationType::PortsConnected, &device),
               std::logic_error);
}

// --- notifications ----------------------------------------------------------------------------

TEST_F(BluetoothDeviceTest, NotificationsAreHandledInTheirOrderAndUnknownOnesLogged) {
  auto& device = ConnectInEar(1, 1);
  const auto port = PortOfType(device, "phpB");
  ASSERT_EQ(port->GetInEarState(false), ox::InEarStatus::kOutOfEar);
  mHost->ChangeObjectProperty(mDeviceID, Global("iesp"), corvail::PropertyValue::Of(uint32_t{0}));
  mHost->WaitForIdle();
  const CorvailPropertyAddress addresses[] = {Global("iesp"), Global("lnam"), Global("zzzz")};
  // Counted before the call, so only the handler's own line can raise it.
  const size_t names = Lines("Bluetooth audio device with UID \"Buds-btaudio\" and port type phpB, changed name to \"Buds\"");
  // The handler is called directly with three addresses in one batch, and the count has to match
  // the array. The unknown 'zzzz' is logged and does not throw.
  ox::Device_Bluetooth_Kelvane::HandleBluetoothPropertiesChanged(mDeviceID, 3, addresses, &device);
  Settle();
  EXPECT_EQ(port->GetInEarState(false), ox::InEarStatus::kInEar);
  EXPECT_EQ(Lines("Bluetooth audio device with UID \"Buds-btaudio\" and port type phpB, changed name to \"Buds\""),
            names + 1);
  EXPECT_EQ(Lines("Unhandled notification (zzzz) from bluetooth audio device with UID \"Buds-btaudio\""), 1u);
}

TEST_F(BluetoothDeviceTest, OwnershipFollowsTheHostAndTheHeadsetsRequests) {
  auto& device = Connect(Accessory());
  // Atomic because the listener may run on another thread. It is a local, so the listener has to
  // be unregistered before the test returns.
  std::atomic<int> told{0};
  // A lambda without captures converts to the plain function pointer the registration takes, so
  // the counter travels through the client data.
  const auto proc = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inData) -> CorvailStatus {
    ++*static_cast<std::atomic<int>*>(inData);
    return 0;
  };
  const auto port = PortOfType(device, "phpB");
  ASSERT_TRUE(port->RegisterRelayedListener(Global("osac"), proc, &told));
  ASSERT_TRUE(services::SetBluetoothOwnership(*mHost, "Buds-btaudio", 2));
  Settle();
  EXPECT_EQ(device.GetOwnershipState(), 2u);
  // Ownership 2 takes routability from every port of the device, not just from the one listened
  // to.
  for (const auto& each : device.CopyPorts()) EXPECT_FALSE(each->IsRoutable());
  EXPECT_EQ(told.load(), 1);
  port->UnregisterRelayedListener(Global("osac"), proc, &told);

  const auto handsFree = PortOfType(device, "phpb");
  // True asks to take ownership and false to give it up. A granted take makes the hands-free port
  // routable and leaves the media port as it was.
  ASSERT_TRUE(services::RequestBluetoothOwnership(*mHost, "Buds-btaudio", true));
  Settle();
  if (DefaultsRun()) {
    // The device's own hands-free ports are connected: the take is refused.
    EXPECT_EQ(Lines("Ignoring Bluetooth initiated take request."), 1u);
    EXPECT_FALSE(handsFree->IsRoutable());
  } else {
    EXPECT_TRUE(handsFree->IsRoutable());
    EXPECT_FALSE(port->IsRoutable());
  }
  ASSERT_TRUE(services::RequestBluetoothOwnership(*mHost, "Buds-btaudio", false));
  Settle();
  EXPECT_FALSE(handsFree->IsRoutable());
}

TEST_F(BluetoothDeviceTest, ADeviceInitiatedVolumeClientHearsTheHeadsetsVolume) {
  auto& device = Connect(Accessory());
  struct Heard {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> selector{0};
  } heard;
  const auto proc = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress* inAddresses, void* inData) -> CorvailStatus {
    auto* const h = static_cast<Heard*>(inData);
    // The selector is stored before the call is counted, so a reader that sees the count at 1 also
    // sees the selector that came with it.
    h->selector = inAddresses[0].mSelector;
    ++h->calls;
    return 0;
  };
  const CorvailPropertyAddress initiated{FourCC("divc"), FourCC("outp"), 0};
  ASSERT_TRUE(device.RegisterRelayedListener(initiated, proc, &heard));
  ASSERT_TRUE(services::SetBluetoothVolume(*mHost, "Buds-btaudio", -10.0f));
  Settle();
  EXPECT_EQ(heard.calls.load(), 1);
  // The listener is told the selector it registered for, although the test changed the volume
  // through the service.
  EXPECT_EQ(heard.selector.load(), FourCC("divc"));
  // heard is a local of this test, so the registration must not outlive it.
  ASSERT_TRUE(device.UnregisterRelayedListener(initiated, proc, &heard));
}

// A route change reaches the device only once it is in service: before, its owner may still be
// making the pointer the handler finds it by.
TEST_F(BluetoothDeviceTest, ARouteChangeIsHeardOnceTheDeviceIsInService) {
  // Connect is not used because it initialises the device at once, and this test needs the time
  // between construction and Initialize.
  services::SetBluetoothAccessories({Accessory()});
  std::string error;
  mDeviceID = services::ConnectBluetoothAccessory(*mHost, "Buds-btaudio", &error);
  ASSERT_NE(mDeviceID, 0u) << error;
  mHost->WaitForIdle();
  const std::shared_ptr<ox::PhysicalDevice> made = CreateFor(mDeviceID, "Buds-btaudio");
  // Delivery is awaited first, because only then is the handler's work on the queue for Settle to
  // wait for.
  const auto changeRoute = [&] {
    ox::DeviceInfoListener::GetInstance().NotifyListeners({}, {FourCC("phpb")},
                                                          ox::DeviceInfoNotificationType::RouteDidChange, 0);
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    Settle();
  };
  const std::string reset = "Resetting tacl route, active count: 0";
  changeRoute();
  // The device exists already but is not initialised, so the change must pass it by.
  EXPECT_EQ(Lines(reset), 0u);
  // Kept runs Initialize, which puts the device in service. The same route change is then heard
  // exactly once.
  Kept(made);
  changeRoute();
  EXPECT_EQ(Lines(reset), 1u);
}

TEST_F(BluetoothDeviceTest, AQueuedHandlerOfADeviceThatWentDoesNothing) {
  auto& device = Connect(Accessory());
  const dispatch::QueueRef& queue = ox::NotificationManager::GetInstance().GetQueue();
  // The suspended queue holds the handler back until the device is gone.
  dispatch::suspend(queue);
  const CorvailPropertyAddress name = Global("lnam");
  // The handler gets the device as a raw pointer, which does not keep it alive.
  ox::Device_Bluetooth_Kelvane::HandleBluetoothPropertiesChanged(mDeviceID, 1, &name, &device);
  device.UnregisterAllPorts();
  // Drops the last owner, so device is a dangling reference from here on and must not be used
  // again.
  mDevices.clear();
  // The queue has to run again before the sync below, which would otherwise wait forever, as would
  // Settle in TearDown.
  dispatch::resume(queue);
  dispatch::sync(queue, [] {});
  // The held handler had its turn during the sync, so zero lines mean that it noticed the device
  // was gone.
  EXPECT_EQ(Lines("Bluetooth audio device with UID \"Buds-btaudio\" and port type phpB, changed name to \"Buds\""), 0u);
}

}  // namespace
