/*
 * Checks the physical device wrapper against devices of the test host: the choice of a sample
 * rate, the ownership and lookup of volume and mute controls, the text description, the tap stream
 * index and the property listeners. Each test builds its own TestDevice around a host object. The
 * listener test counts log lines, since these show how many registrations were really made.
 */
#include "PhysicalTestSupport.h"
#include "volume/SharedVolumeControls.h"

namespace physicaltest {
namespace {

TEST_F(PhysicalTest, TheMatchingSampleRateIsTheRequestItsMultipleOrTheNearestRange) {
  TestDevice device(AddDevice(DeviceJson("Rates")), nullptr);
  struct Case {
    double requested;
    double chosen;
  };
  // 24000 and 16000 go to 48000 as its half and its third. No small multiple of 32000 fits, so the
  // nearest rate wins: 44100 is 12100 away and 48000 is 16000 away. 96000 lies above both, and
  // 48000 is the nearer.
  for (const Case& c : {Case{48000, 48000}, Case{24000, 48000}, Case{16000, 48000}, Case{32000, 44100},
                        Case{96000, 48000}, Case{44100, 44100}}) {
    EXPECT_EQ(device.FindMatchingSampleRate(c.requested), c.chosen) << c.requested;
  }
}

TEST_F(PhysicalTest, ControlsAreOwnedByTheDeviceAndKeepTheirFirstKey) {
  TestDevice device(AddDevice(DeviceJson("Controls")), nullptr);
  const auto first = std::make_shared<ox::NullControl>();
  const auto second = std::make_shared<ox::NullControl>();
  device.AddControlToDeleteList(first);
  device.AddControlToDeleteList(second);
  device.AddControlToDeleteList(first);  // listed once
  device.AssignVolumeControl(true, FourCC("pspk"), first);
  // The key is already taken by the first control, so this call changes nothing and does not
  // throw.
  device.AssignVolumeControl(true, FourCC("pspk"), second);
  EXPECT_EQ(device.GetVolumeControl(true, FourCC("pspk")).lock(), first);

  // This control was not put on the device's list first, so it cannot be assigned; the refusal is
  // both thrown and logged.
  EXPECT_THROW(device.AssignVolumeControl(true, FourCC("prcv"), std::make_shared<ox::NullControl>()),
               std::logic_error);
  EXPECT_EQ(CountStartingWith(mSink, "EXCEPTION (std::logic_error): \"volumeControl does not exist"), 1u);

  // Lookups without an assignment differ: input pbtm yields the shared null control, output prcv
  // throws, and a mute control comes back as an expired pointer.
  EXPECT_EQ(device.GetVolumeControl(false, FourCC("pbtm")).lock(), ox::GetSharedNullVolumeControl());
  try {
    device.GetVolumeControl(true, FourCC("prcv"));
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Invariant failure.");
  }
  EXPECT_TRUE(device.GetMuteControl(true, FourCC("pspk")).expired());
}

TEST_F(PhysicalTest, ADeviceDescribesItsInputStreamsFirst) {
  const CorvailObjectID id = AddDevice(
      "{\"uid\": \"In\", \"transportType\": \"bltn\", \"streams\": [{\"direction\": \"input\", \"channels\": 1}]}");
  TestDevice device(id, nullptr);
  const ox::Stream_HAL_Common* input = device.GetStreamByIndex(false, 0);
  // The separator follows the last stream too, hence the comma and two spaces before the closing
  // brace. Ids and addresses change from run to run, so the expected text is put together here.
  EXPECT_EQ(device.GetDescription(), "[ id: " + std::to_string(id) + "; addr: " + ox::ObjectAddressText(&device) +
                                         "; uid: \"In\"; streams: { i/" + std::to_string(input->GetStreamID()) + "/" +
                                         ox::ObjectAddressText(input) + ",  } ]");
  EXPECT_FALSE(device.GetTapStreamIndex().HasValue());
  // The tap is switched on after the device was wrapped, and the same wrapper has to notice it.
  ASSERT_EQ(mHost->ChangeObjectProperty(input->GetStreamID(), Addr("taps"), corvail::PropertyValue::Of(uint32_t{1})),
            0);
  ASSERT_TRUE(device.GetTapStreamIndex().HasValue());
  EXPECT_EQ(device.GetTapStreamIndex().Value(), 0u);
}

TEST_F(PhysicalTest, OneHostListenerPerSelectorAndClientsOnlyForFollowedOnes) {
  TestDevice device(AddDevice(DeviceJson("Listening", ", \"controls\": [{\"type\": \"volume\", \"scope\": \"output\"},"
                                                      " {\"type\": \"volume\", \"scope\": \"input\"}]")),
                    nullptr);
  // The first address registers vold, the second finds that selector already followed, and the
  // third names a property the device lacks, so each of the three messages is logged once.
  device.AddPropertyListeners({Addr("vold", "outp"), Addr("vold", "inpt"), Addr("none")});
  EXPECT_EQ(CountStartingWith(mSink, "Device " + std::to_string(device.GetObjectID()) + " added property listener"), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "Device " + std::to_string(device.GetObjectID()) + " already added listener"), 1u);
  EXPECT_EQ(CountStartingWith(mSink, "Device " + std::to_string(device.GetObjectID()) + " does not have property"), 1u);
  int client = 0;
  EXPECT_TRUE(device.AddClientPropertyListener(Addr("vold", "outp"), nullptr, &client));
  // No listener was added for mute, so a client for it is turned away.
  EXPECT_FALSE(device.AddClientPropertyListener(Addr("mute", "outp"), nullptr, &client));
  device.RemoveClientPropertyListener(Addr("vold"), &client);
  device.RemoveAllPropertyListeners();
  // The registration is removed with the address it was made for.
  EXPECT_EQ(CountStartingWith(mSink, "Device [" + std::to_string(device.GetObjectID()) + "] removed device property"),
            1u);
  EXPECT_EQ(CountStartingWith(mSink, "Device [" + std::to_string(device.GetObjectID()) + "] FAILED"), 0u);
}

}  // namespace
}  // namespace physicaltest
