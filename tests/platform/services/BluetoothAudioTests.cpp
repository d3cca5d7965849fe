// The Bluetooth audio service on the in-process host: accessories from a profile, the device a
// connection publishes, the profile switches it applies after its delay (streams, then 'avcp'),
// and what the accessory reports.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "services/BluetoothAudio.h"

namespace {

using corvail::FourCC;

// The first accessory offers both profiles and switches after 5 ms. The second offers only 'tsco'
// and has a null delay, which means that it never confirms a switch; it also leaves out the
// optional keys, so the tests can see what their absence does.
constexpr const char* kProfile = R"({"services": {"bluetooth": [
    {"uid": "Buds-btaudio", "name": "Buds", "category": 1, "productID": 8194, "profiles": ["tsco", "tacl"],
     "inEar": {"primary": 0, "secondary": 1}, "ownership": 1, "switchDelayMs": 5},
    {"uid": "Mute-btaudio", "profiles": ["tsco"], "switchDelayMs": null}]}})";

// The array reference takes exactly four characters and the terminator, so a code of another
// length does not compile.
CorvailPropertyAddress Global(const char (&inSelector)[5]) { return {FourCC(inSelector), FourCC("glob"), 0}; }

// A failed read is recorded as a test failure but does not stop the caller, which goes on with
// whatever the value holds, zero if nothing was written.
uint32_t ReadU32(CorvailObjectID inObject, const CorvailPropertyAddress& inAddress) {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  EXPECT_EQ(CorvailObjectGetPropertyData(inObject, &inAddress, 0, nullptr, &size, &value), 0);
  return value;
}

// Counts from the size of the stream list alone, without fetching it. The status is not checked:
// if the call leaves the size untouched, the count is 0.
uint32_t Streams(CorvailObjectID inDevice, const char (&inScope)[5]) {
  const CorvailPropertyAddress address{FourCC("stm#"), FourCC(inScope), 0};
  uint32_t size = 0;
  CorvailObjectGetPropertyDataSize(inDevice, &address, 0, nullptr, &size);
  return size / sizeof(CorvailObjectID);
}

// What the host announced of 'avcp', and the device's input streams at that moment.
struct ProfileReports {
  // Guards both vectors: the host's notifications fill them while the test's thread may read them.
  // Entries of the same index belong to the same announcement.
  std::mutex mutex;
  std::vector<uint32_t> profiles;
  std::vector<uint32_t> inputs;
  // Static, to fit the host's plain function pointer; the object comes in as the client data.
  // Profile and streams are read here, during the notification, because reading them later would
  // not show whether the streams had moved before the announcement.
  static CorvailStatus Record(CorvailObjectID inObject, uint32_t, const CorvailPropertyAddress*, void* inData) {
    auto* const self = static_cast<ProfileReports*>(inData);
    const uint32_t profile = ReadU32(inObject, Global("avcp"));
    std::lock_guard<std::mutex> lock(self->mutex);
    self->profiles.push_back(profile);
    self->inputs.push_back(Streams(inObject, "inpt"));
    return 0;
  }
};

// Gives each test its own host and loads the two accessories anew. The accessory list lives in the
// service, not in the host, which is why the parse call takes no host.
class BluetoothAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mHost = corvail::Host::Create();
    std::string error;
    ASSERT_TRUE(services::ParseBluetoothAccessories(kProfile, &error)) << error;
  }
  void TearDown() override {
    // A switch still waiting for its delay works on the host, so it has to finish before the host
    // is destroyed.
    services::WaitForBluetoothSwitches();
    mHost.reset();
  }
  std::unique_ptr<corvail::Host> mHost;
};

TEST_F(BluetoothAudioTest, AConnectedAccessoryIsAUnifiedDeviceRunningMediaWhenItCan) {
  std::string error;
  const CorvailObjectID device = services::ConnectBluetoothAccessory(*mHost, "Buds-btaudio", &error);
  ASSERT_NE(device, 0u) << error;
  // A second connection is refused with 0 and a reason; the device of the first stays and is read
  // below.
  EXPECT_EQ(services::ConnectBluetoothAccessory(*mHost, "Buds-btaudio", &error), 0u);
  EXPECT_EQ(error, "Bluetooth accessory \"Buds-btaudio\" is connected already");
  EXPECT_EQ(services::ConnectBluetoothAccessory(*mHost, "Nobody-btaudio", &error), 0u);
  EXPECT_EQ(error, "no Bluetooth accessory \"Nobody-btaudio\" to connect");
  EXPECT_EQ(ReadU32(device, Global("tran")), FourCC("blue"));
  EXPECT_EQ(ReadU32(device, Global("bdtp")), FourCC("tuni"));
  // Both profiles are offered, 'tsco' first in the list, yet the connection starts with 'tacl', so
  // the choice does not follow the list's order.
  EXPECT_EQ(ReadU32(device, Global("avcp")), FourCC("tacl"));
  EXPECT_EQ(services::RunningBluetoothProfile("Buds-btaudio"), FourCC("tacl"));
  // From here the values are those of the profile text: category 1, product 8194, ownership 1. The
  // last one, 'iess', follows the "secondary" entry of "inEar", which is 1.
  EXPECT_EQ(ReadU32(device, Global("dcat")), 1u);
  EXPECT_EQ(ReadU32(device, Global("baid")), 8194u);
  EXPECT_EQ(ReadU32(device, Global("boac")), 1u);
  EXPECT_EQ(ReadU32(device, Global("iede")), 1u);
  EXPECT_EQ(ReadU32(device, Global("iess")), 1u);
  // While 'tacl' runs, the device has an output and no input.
  EXPECT_EQ(Streams(device, "outp"), 1u);
  EXPECT_EQ(Streams(device, "inpt"), 0u);

  // With only 'tsco' to run, the accessory starts in it and has its input stream from the
  // beginning.
  const CorvailObjectID handsFreeOnly = services::ConnectBluetoothAccessory(*mHost, "Mute-btaudio", &error);
  ASSERT_NE(handsFreeOnly, 0u) << error;
  EXPECT_EQ(ReadU32(handsFreeOnly, Global("avcp")), FourCC("tsco"));
  EXPECT_EQ(Streams(handsFreeOnly, "inpt"), 1u);
  // Without an "inEar" entry the property is absent altogether, which a client can tell from a
  // value of 0.
  const CorvailPropertyAddress detection = Global("iede");
  EXPECT_FALSE(CorvailObjectHasProperty(handsFreeOnly, &detection));

  // Disconnecting takes the device out of the host, and doing it again reports that nothing was
  // connected.
  EXPECT_TRUE(services::DisconnectBluetoothAccessory(*mHost, "Buds-btaudio"));
  EXPECT_EQ(mHost->FindDeviceByUID("Buds-btaudio"), 0u);
  EXPECT_FALSE(services::DisconnectBluetoothAccessory(*mHost, "Buds-btaudio"));
}

TEST_F(BluetoothAudioTest, ASwitchMovesTheStreamsThenAnnouncesTheProfile) {
  std::string error;
  const CorvailObjectID device = services::ConnectBluetoothAccessory(*mHost, "Buds-btaudio", &error);
  ASSERT_NE(device, 0u) << error;
  // Holding the shared pointer keeps the old capture alive, so the new one cannot get the same
  // address and the comparison below means something.
  const std::shared_ptr<corvail::OutputCapture> media = mHost->GetCapture(device, 0);
  ProfileReports reports;
  const CorvailPropertyAddress profile = Global("avcp");
  // The host keeps a bare pointer to the local reports, so the listener is removed at the end of
  // the test, before they go out of scope.
  ASSERT_EQ(CorvailObjectAddPropertyListener(device, &profile, &ProfileReports::Record, &reports), 0);
  // The reason travels as the qualifier of the property write, next to the wanted profile as its
  // data.
  const uint32_t reason = FourCC("rcal");
  const uint32_t handsFree = FourCC("tsco");
  // Zero here means that the request was accepted; the switch itself comes later.
  EXPECT_EQ(CorvailObjectSetPropertyData(device, &profile, sizeof(reason), &reason, sizeof(handsFree), &handsFree), 0);
  // Not at once: after the accessory's delay.
  EXPECT_EQ(ReadU32(device, profile), FourCC("tacl"));
  // The order of the two waits matters. The switch has to be applied first, as it is what queues
  // the announcements; a host asked earlier could be idle simply because nothing had happened yet.
  services::WaitForBluetoothSwitches();
  mHost->WaitForIdle();
  EXPECT_EQ(ReadU32(device, profile), FourCC("tsco"));
  EXPECT_EQ(Streams(device, "inpt"), 1u);
  // The rate is a double, which the 32-bit helper cannot read. It changes with the profile, to
  // 16000 in 'tsco'.
  double rate = 0.0;
  uint32_t rateSize = sizeof(rate);
  const CorvailPropertyAddress nominal = Global("nsrt");
  ASSERT_EQ(CorvailObjectGetPropertyData(device, &nominal, 0, nullptr, &rateSize, &rate), 0);
  EXPECT_EQ(rate, 16000.0);
  // The captured output is captured again on its new stream from its first cycle on.
  const std::shared_ptr<corvail::StreamEndpoint> handsFreeOutput = mHost->GetStreamEndpoint(device, false, 0);
  ASSERT_NE(handsFreeOutput, nullptr);
  ASSERT_NE(handsFreeOutput->capture, nullptr);
  EXPECT_NE(handsFreeOutput->capture, media);
  {
    // Exactly one announcement, and at that moment the input stream was already there. A switch
    // that announced first and moved the streams after would have recorded 0 inputs.
    std::lock_guard<std::mutex> lock(reports.mutex);
    ASSERT_EQ(reports.profiles, std::vector<uint32_t>{FourCC("tsco")});
    EXPECT_EQ(reports.inputs, std::vector<uint32_t>{1});
  }
  // The qualifier sent with the request is kept as its reason, one entry for the one switch so
  // far.
  EXPECT_EQ(services::BluetoothSwitchReasons("Buds-btaudio"), std::vector<uint32_t>{FourCC("rcal")});
  // A profile the accessory does not offer is refused.
  const uint32_t lowEnergy = FourCC("tlea");
  // The status type is compared with a four-character code, so the unsigned code is cast to it.
  EXPECT_EQ(CorvailObjectSetPropertyData(device, &profile, 0, nullptr, sizeof(lowEnergy), &lowEnergy),
            static_cast<CorvailStatus>(FourCC("nope")));
  CorvailObjectRemovePropertyListener(device, &profile, &ProfileReports::Record, &reports);
}

TEST_F(BluetoothAudioTest, AnAccessoryWithoutADelayNeverConfirmsAndReportsWhatItIsTold) {
  std::string error;
  const CorvailObjectID device = services::ConnectBluetoothAccessory(*mHost, "Mute-btaudio", &error);
  ASSERT_NE(device, 0u) << error;
  const CorvailPropertyAddress profile = Global("avcp");
  const uint32_t handsFree = FourCC("tsco");
  // The write carries no qualifier this time, and the reason recorded for it below is therefore 0.
  EXPECT_EQ(CorvailObjectSetPropertyData(device, &profile, 0, nullptr, sizeof(handsFree), &handsFree), 0);
  // Must return although this accessory has no delay and never confirms; a wait for its
  // confirmation would hang here and again in the teardown.
  services::WaitForBluetoothSwitches();
  EXPECT_EQ(services::BluetoothSwitchReasons("Mute-btaudio"), std::vector<uint32_t>{0});

  ASSERT_TRUE(services::SetBluetoothProfiles(*mHost, "Mute-btaudio", {FourCC("tsco"), FourCC("tacl")}));
  // The running accessory can be told 2, whereas a profile text may only say 0 or 1.
  ASSERT_TRUE(services::SetBluetoothOwnership(*mHost, "Mute-btaudio", 2));
  ASSERT_TRUE(services::RequestBluetoothOwnership(*mHost, "Mute-btaudio", true));
  ASSERT_TRUE(services::SetBluetoothVolume(*mHost, "Mute-btaudio", -7.0f));
  // The last argument is the one 'iess' returns below: 0.
  ASSERT_TRUE(services::SetBluetoothInEar(*mHost, "Mute-btaudio", 1, 0));
  // Lets the host work off the changes before the properties are read.
  mHost->WaitForIdle();
  EXPECT_EQ(ReadU32(device, Global("boac")), 2u);
  EXPECT_EQ(ReadU32(device, Global("csco")), 1u);
  EXPECT_EQ(ReadU32(device, Global("iess")), 0u);
  float decibels = 0.0f;
  uint32_t size = sizeof(decibels);
  const CorvailPropertyAddress volume{FourCC("vold"), FourCC("outp"), 0};
  ASSERT_EQ(CorvailObjectGetPropertyData(device, &volume, 0, nullptr, &size, &decibels), 0);
  EXPECT_EQ(decibels, -7.0f);
  const CorvailPropertyAddress available = Global("avap");
  // The property hands out a reference to the array, which the reader releases. Its count is 2
  // because the list of offered profiles was replaced above; the profile text named only one.
  QBArrayRef profiles = nullptr;
  size = sizeof(profiles);
  ASSERT_EQ(CorvailObjectGetPropertyData(device, &available, 0, nullptr, &size, &profiles), 0);
  EXPECT_EQ(QBArrayGetCount(profiles), 2);
  QBRelease(profiles);
  // This accessory is loaded but not connected in this test, so there is no device to take the
  // volume.
  EXPECT_FALSE(services::SetBluetoothVolume(*mHost, "Buds-btaudio", -7.0f));
}

// No fixture here: parsing needs no host.
TEST(BluetoothAudio, AMalformedSectionIsRefusedWithItsReason) {
  std::string error;
  // An object where the list belongs is refused, and the message quotes the value found.
  EXPECT_FALSE(services::ParseBluetoothAccessories(R"({"services": {"bluetooth": {"uid": "x"}}})", &error));
  EXPECT_EQ(error, "profile text:1: \"services\".\"bluetooth\" is an array, not {\"uid\":\"x\"}");
  EXPECT_FALSE(services::ParseBluetoothAccessories(R"({"services": {"bluetooth": [{"uid": "x", "profiles": ["ts"]}]}})",
                                                   &error));
  // A text without the section is valid and simply names no accessories.
  EXPECT_TRUE(services::ParseBluetoothAccessories(R"({"name": "no services"})", &error));
}

// Each accessory's values are refused outside what the service and the host take, naming the
// key and its line; the accessories loaded before stay.
TEST(BluetoothAudio, ValuesThatAreNotValuesAreRefusedWithTheirKey) {
  struct Case {
    const char* accessories;  // the "bluetooth" list
    const char* error;        // a part of the message
  };
  const Case cases[] = {
      {R"([{"uid": "a", "profiles": ["tacl"], "switchDelayMs": -5}])",
       "profile text:1: \"services\".\"bluetooth\"[0].\"switchDelayMs\" is -5, not an integer in [0, 10000]"},
      {R"([{"uid": "a", "profiles": ["tacl"], "switchDelayMs": 1000000000000}])",
       "\"switchDelayMs\" is 1000000000000, not an integer in"},
      {R"([{"uid": "a", "profiles": ["tacl"], "switchDelayMs": 1e12}])",
       "[0].\"switchDelayMs\" is an integer or null, not 1e12"},
      {R"([{"uid": "a", "profiles": ["tacl"], "switchDelayMs": "fast"}])",
       "\"switchDelayMs\" is an integer or null, not \"fast\""},
      {R"([{"uid": "a", "profiles": ["tacl"], "switchDelay": 5}])",
       "profile text:1: unknown key \"services\".\"bluetooth\"[0].\"switchDelay\" (did you mean \"switchDelayMs\"?)"},
      {R"([{"uid": "", "profiles": ["tacl"]}])", "\"services\".\"bluetooth\"[0].\"uid\": is empty"},
      {"[{\"uid\": \"a\", \"profiles\": [\"tacl\"]},\n {\"uid\": \"b\", \"profiles\": [\"tacl\"]},\n"
       " {\"uid\": \"a\", \"profiles\": [\"tacl\"]}]",
       "profile text:3: \"services\".\"bluetooth\"[2].\"uid\": accessory [0] has this UID"},
      {R"([{"uid": "a"}])", "\"services\".\"bluetooth\"[0] has no \"profiles\""},
      {R"([{"uid": "a", "profiles": []}])",
       "\"services\".\"bluetooth\"[0].\"profiles\": lists no profile: an accessory offers at least one"},
      {R"([{"uid": "a", "profiles": ["tsco", "zzzz"]}])",
       "[0].\"profiles\"[1]: a profile is \"tsco\", \"tacl\" or \"tlea\", not \"zzzz\""},
      {R"([{"uid": "a", "profiles": [8602499871]}])",
       "[0].\"profiles\"[0]: a profile is a four-character code, not 8602499871"},
      {R"([{"uid": "a", "profiles": ["tacl", "tacl"]}])", "[0].\"profiles\"[1]: lists tacl again"},
      {R"([{"uid": "a", "profiles": ["tacl"], "ownership": 5}])", "[0].\"ownership\" is 5, not an integer in [0, 1]"},
      {R"([{"uid": "a", "profiles": ["tacl"], "inEar": {"primary": 7}}])",
       "[0].\"inEar\".\"primary\" is 7, not an integer in [0, 3]"},
      {R"([{"uid": "a", "profiles": ["tacl"], "inEar": {"secondary": -1}}])", "[0].\"inEar\".\"secondary\" is -1"},
      {R"([{"uid": "a", "profiles": ["tacl"], "inEar": {"primery": 0}}])", "(did you mean \"primary\"?)"},
      {R"([{"uid": "a", "profiles": ["tacl"], "name": "Bu\u0000ds"}])",
       "profile text: line 1, column 75: a NUL character (\\u0000) in a string, which the host does not take"},
      {R"([{"uid": "a", "profiles": ["tacl"], "category": -1}])", "[0].\"category\" is -1"},
      {R"([{"uid": "a", "profiles": ["tacl"], "category": "one"}])", "\"category\" is an integer, not \"one\""},
      {R"([{"uid": "a", "profiles": ["tacl"], "productID": 4294967296}])", "[0].\"productID\" is 4294967296"},
  };
  std::string error;
  // Loaded first, so that the end of the test can show it survived every refused text.
  ASSERT_TRUE(services::ParseBluetoothAccessories(
      R"({"services": {"bluetooth": [{"uid": "kept", "profiles": ["tacl"]}]}})", &error))
      << error;
  for (const Case& c : cases) {
    // Cleared so that a message left from the previous case cannot satisfy this one.
    error.clear();
    // The text put in front takes 27 columns and counts in the messages. In the NUL case the
    // backslash is the 48th character of its list, hence column 75; changing this prefix moves
    // that number.
    EXPECT_FALSE(services::ParseBluetoothAccessories(std::string(R"({"services": {"bluetooth": )") + c.accessories + "}}",
                                                     &error))
        << c.accessories;
    // Most cases give only the telling part of the message, so a substring is searched.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.accessories << "\n-> " << error;
  }
  EXPECT_TRUE(services::HasBluetoothAccessory("kept"));
  // In the case with the repeated UID the first accessory "a" is valid by itself, yet it was not
  // added: a text is taken as a whole or not at all.
  EXPECT_FALSE(services::HasBluetoothAccessory("a"));
}

}  // namespace
