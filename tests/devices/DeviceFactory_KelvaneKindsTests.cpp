// The device factory of liborvex.so over the generic product (a user build, no assistant
// capability, the speaker policy without a tap stream).
#include <unistd.h>

#include <typeindex>
#include <typeinfo>

#include "DeviceKindTestSupport.h"
#include "debug/Device_BasicDSP_Debug.h"
#include "debug/Device_ExtendedHapticDebug_Kelvane.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "devices/Device_Codec_Kelvane.h"
#include "devices/Device_DigitalMic_Kelvane.h"
#include "devices/Device_HDMI_Kelvane.h"
#include "devices/Device_Krenn_Kelvane.h"
#include "devices/Device_Nardle_Kelvane.h"
#include "devices/Device_Null_Kelvane.h"
#include "devices/Device_Sidetone_Kelvane.h"
#include "devices/Device_Speaker_Kelvane.h"
#include "devices/Device_SystemCapture_Kelvane.h"
#include "devices/Device_Thunderbolt_Kelvane.h"
#include "devices/Device_USB_Kelvane.h"
#include "utilities/StandardUtilities.h"

namespace devicestest {
namespace {

using oxtest::CountStartingWith;
using oxtest::CountText;

// One row describes a host device to add and the exact class the factory must make of it. mExtra
// goes into the JSON object right after its "streams" member, so it is either empty or starts with
// a comma.
struct FactoryCase {
  const char* mUID;
  const char* mTransport;
  bool mWithInput;
  const char* mExtra;
  std::type_index mKind;  // typeid(void): no device
};

TEST_F(DeviceKindTest, TheFactoryChoosesByUIDFirstThenByTransport) {
  const std::type_index none = typeid(void);
  // The rows where UID and transport disagree prove the order. "Nardle Audio" sits on "hdmi" yet
  // gives the Nardle kind, while "mic" misses the exact "Mic" and falls through to its "null"
  // transport.
  const FactoryCase cases[] = {
      {"Mic", "bltn", true, "", typeid(ox::Device_DigitalMic_Kelvane)},
      {"DigitalMic", "bltn", true, "", typeid(ox::Device_DigitalMic_Kelvane)},
      {"Digital Mic", "bltn", true, "", typeid(ox::Device_DigitalMic_Kelvane)},
      {"mic", "null", false, "", typeid(ox::Device_Null_Kelvane)},  // letter case counts
      {"QuarnellQuennelDSP", "bltn", false, "", typeid(ox::Device_Sidetone_Kelvane)},
      {"Zintle", "bltn", true, "", typeid(ox::Device_Krenn_Kelvane)},
      {"Nardle Audio", "hdmi", true, "", typeid(ox::Device_Nardle_Kelvane)},  // not the HDMI kind
      {"Virtual eARC", "bltn", true, "", typeid(ox::Device_VirtualEARC_Kelvane)},
      // Debug devices of internal and carrier builds only; on this build the transport decides.
      {"Haptic Debug", "zave", false, "", typeid(ox::Device_SystemCapture_Kelvane)},
      {"AudioDebug2", "null", false, "", typeid(ox::Device_Null_Kelvane)},
      {"PettrinDebug", "xxxx", false, "", none},
      {"DSP Debug2", "bltn", false, "", typeid(ox::Device_ExtendedHapticDebug_Kelvane)},
      {"Display", "hdmi", false, "", typeid(ox::Device_HDMI_Kelvane)},
      {"Dock", "thun", false, "", typeid(ox::Device_Thunderbolt_Kelvane)},
      {"Adapter", "usb ", true, "", typeid(ox::Device_USB_Kelvane)},
      {"Headset", "blue", false,
       ", \"properties\": [{\"selector\": \"bdtp\", \"value\": {\"fourcc\": \"tuni\"}},"
       " {\"selector\": \"avcp\", \"value\": {\"fourcc\": \"hfp \"}}]",
       typeid(ox::Device_BluetoothUnified_Kelvane)},
      {"Speakerphone", "blue", false, ", \"properties\": [{\"selector\": \"bdtp\", \"value\": {\"fourcc\": \"tcls\"}}]",
       none},
      {"Mystery", "xxxx", false, "", none},
  };
  // Every row adds to the same host and logs into the same sink, so the counts after the loop
  // cover the whole table. The device itself is released at the end of each pass.
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.mUID);
    const std::shared_ptr<ox::PhysicalDevice> device =
        Create(c.mUID, DeviceJson(c.mUID, c.mTransport, c.mWithInput, c.mExtra));
    if (c.mKind == none) {
      EXPECT_EQ(device, nullptr);
      continue;
    }
    ASSERT_NE(device, nullptr);
    // typeid on a reference to a polymorphic class gives the dynamic type. The comparison is
    // exact, so a class derived from the expected kind would fail the row where a dynamic_cast
    // would accept it.
    const ox::PhysicalDevice& made = *device;
    EXPECT_EQ(std::type_index(typeid(made)), c.mKind);
  }
  EXPECT_EQ(CountText(mSink, "Created Brantic device"), 1u);
  // The log gives the refused type twice, as a decimal number and as four characters, so the
  // expected text is built from the same code.
  EXPECT_EQ(CountText(mSink, "Unknown bluetooth audio device type " + std::to_string(FourCC("tcls")) + " ('tcls')"),
            1u);
  // Neither line may appear, although several UIDs in the table contain "Debug" and "DSP Debug2"
  // does give a debug kind.
  EXPECT_EQ(CountStartingWith(mSink, "Creating Debug device"), 0u);
  EXPECT_EQ(CountStartingWith(mSink, "Creating Lunvar Haptic Debug device"), 0u);
  // "Speakerphone" gives no device either, but its refusal is checked by the Bluetooth line above.
  // The IDs are looked up again because the loop did not keep them; the host devices are still
  // there.
  for (const char* uid : {"PettrinDebug", "Mystery"}) {
    EXPECT_EQ(CountText(mSink, std::string("Could not create PhysicalDevice from UID: \"") + uid +
                                   "\", CorvailObjectID: " + std::to_string(mHost->FindDeviceByUID(uid))),
              1u);
  }
}

// The two missing properties fail in different ways: without a type the factory answers null,
// without a profile an exception leaves it.
TEST_F(DeviceKindTest, ABluetoothDeviceIsBuiltOnlyWithReadableTypeAndProfile) {
  EXPECT_EQ(Create("NoType", DeviceJson("NoType", "blue", false)), nullptr);
  // A failed read does not end the attempt. The type stays 0 and is then refused as unknown, so
  // both lines are logged.
  EXPECT_EQ(CountStartingWith(mSink, "Error 2003332927 getting bluetooth audio device type"), 1u);
  EXPECT_EQ(CountText(mSink, "Unknown bluetooth audio device type 0 ('0')"), 1u);

  // The properties array is left open on purpose: one use closes it with "]", the other appends a
  // second property first.
  const std::string unified = ", \"properties\": [{\"selector\": \"bdtp\", \"value\": {\"fourcc\": \"tuni\"}}";
  EXPECT_THROW(Create("NoProfile", DeviceJson("NoProfile", "blue", false, unified + "]")), ox::VLException);

  const std::shared_ptr<ox::PhysicalDevice> device = Create(
      "Buds",
      DeviceJson("Buds", "blue", false, unified + ", {\"selector\": \"avcp\", \"value\": {\"fourcc\": \"a2dp\"}}]"));
  // The pointer cast gives null for a null device as well as for another kind, so the one
  // assertion below covers both.
  const auto* const bluetooth = dynamic_cast<const ox::Device_BluetoothUnified_Kelvane*>(device.get());
  ASSERT_NE(bluetooth, nullptr);
  EXPECT_EQ(bluetooth->GetOwnershipState(), 0u);
  EXPECT_EQ(bluetooth->GetCurrentProfile(), FourCC("a2dp"));
  // The expected text carries the object ID between the quotes, not the UID "Buds".
  EXPECT_EQ(CountText(mSink, "Bluetooth audio device with UID \"" + std::to_string(device->GetObjectID()) +
                                 "\": ownership is not supported"),
            1u);
}

TEST_F(DeviceKindTest, TheProductsCodecWithASpeakerSwitchesItsTapStreamOnAndTheSpeakerFollowsItsPolicy) {
  // The profile's codec: a speaker mute on element 4, a tap stream switch, no headphone jack plugged.
  const CorvailObjectID codecID = mHost->FindDeviceByUID("Codec");
  const ox::VLQBString codecUID(QBStringCreateWithCString(nullptr, "Codec", kQBStringEncodingUTF8));
  const std::shared_ptr<ox::PhysicalDevice> codec =
      ox::DeviceFactory_Kelvane::CreatePhysicalDevice(codecID, codecUID.Get());
  ASSERT_NE(dynamic_cast<const ox::Device_Codec_Kelvane*>(codec.get()), nullptr);
  // ReadU32 starts from 0xFFFFFFFF and ignores the call's status, so 1 here is a value the host
  // device gave.
  EXPECT_EQ(ReadU32(codecID, Addr("tapd", "outp")), 1u);

  const std::shared_ptr<ox::PhysicalDevice> speaker =
      Create("Speaker", DeviceJson("Speaker", "bltn", false, ", \"tapStream\": \"output\""));
  ASSERT_NE(speaker, nullptr);
  // The generic product's speaker policy wants no tap stream.
  EXPECT_EQ(ReadU32(speaker->GetObjectID(), Addr("tapd", "outp")), 0u);
}

// The device is neither initialised nor put into mDevices, so the local pointer is its only owner
// in the test.
TEST_F(DeviceKindTest, ADeviceReleasedBeforeAnySerializationContextIsDeletedAtOnce) {
  std::shared_ptr<ox::PhysicalDevice> device = Create("Zintle", DeviceJson("Zintle", "bltn", true));
  ASSERT_NE(device, nullptr);
  const CorvailObjectID id = device->GetObjectID();
  // This has to hold before the release: if the device had not taken hog mode, finding it free
  // afterwards would prove nothing.
  ASSERT_EQ(ReadU32(id, Addr("oink")), static_cast<uint32_t>(getpid()));
  std::weak_ptr<ox::PhysicalDevice> watch = device;
  device.reset();
  // A weak pointer expires as soon as the last owner lets go, even if a deleter puts the deletion
  // off. The log line and the returned hog mode below are what show that the destructor ran.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(CountText(mSink, "Synchronously deleting objects from outside of a managed ObjectDestruction event"), 1u);
  EXPECT_EQ(ReadU32(id, Addr("oink")), 0xFFFFFFFFu);  // hog mode given back by the deleted device
}

TEST_F(DeviceKindTest, UIDMatchesAnyIsExactAndCaseSensitive) {
  const ox::VLQBString uid(QBStringCreateWithCString(nullptr, "Mic", kQBStringEncodingUTF8));
  EXPECT_TRUE(ox::DeviceFactory_Kelvane::UIDMatchesAny(uid.Get(), "Digital Mic", "DigitalMic", "Mic"));
  // The three candidates rule out comparison without case, trimming of spaces and matching by
  // prefix.
  EXPECT_FALSE(ox::DeviceFactory_Kelvane::UIDMatchesAny(uid.Get(), "mic", "Mic ", "Microphone"));
}

}  // namespace
}  // namespace devicestest
