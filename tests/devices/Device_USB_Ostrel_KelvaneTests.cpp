// The accessory USB device: rates agreed with the accessory before the host device, volume and
// mute answered by the accessory, the formats its streams offer, and the bounds of its own
// selectors.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "devices/Device_USB_Ostrel_Kelvane.h"
#include "services/OstrelAudio.h"
#include "services/OstrelManager.h"

namespace devicestest {
namespace {

using oxtest::CountText;
using services::OstrelAudioTransport;

// Nothing sets these back to 0, so the exact counts hold because a single test registers the
// listener. They are atomic since a call may come from the notification queue as well as from the
// thread that writes a property.
std::atomic<int> gUsbVolumeCalls{0};
std::atomic<int> gUsbDecibelCalls{0};
std::atomic<int> gUsbSupportCalls{0};

// One call may carry several addresses, so it is the addresses that are counted, not the calls.
// Scope and element are not looked at.
CorvailStatus CountUsbListener(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses, void*) {
  for (uint32_t i = 0; i < inCount; ++i) {
    if (inAddresses[i].mSelector == FourCC("volm")) ++gUsbVolumeCalls;
    if (inAddresses[i].mSelector == FourCC("vold")) ++gUsbDecibelCalls;
    if (inAddresses[i].mSelector == FourCC("vcsp")) ++gUsbSupportCalls;
  }
  return 0;
}

// Tests play the accessory through the OstrelAudio service, which sets its rates, transports and
// statuses and records the calls made to it. They then compare that record with what the simulated
// host device holds.
class UsbOstrelTest : public DeviceKindTest {
 protected:
  // The accessory USB device, its one stream over 8 to 48 kHz, running at 48 kHz.
  ox::Device_USB_Ostrel_Kelvane& Accessory() {
    const std::string json =
        "{\"uid\": \"USB Audio Output\", \"name\": \"Accessory\", \"transportType\": \"usb \","
        " \"nominalSampleRate\": 48000, \"availableSampleRates\": [[8000, 48000]], \"streams\": ["
        "{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}]}";
    // Initialized gives back the common base, so the cast also checks that this JSON led to the
    // accessory's own class.
    auto* const device = dynamic_cast<ox::Device_USB_Ostrel_Kelvane*>(&Initialized("USB Audio Output", json));
    EXPECT_NE(device, nullptr);
    return *device;
  }
  // The accessory's state changes and the manager hears of it on the notification queue.
  static void Attach(const std::vector<OstrelAudioTransport>& inTransports) {
    // The new transports must be in place before the change is posted, since the post carries no
    // list itself. The wait lets the callbacks finish before the test looks at ports or calls. A
    // failed ASSERT leaves only Attach, not the test that called it.
    services::OstrelAudioSetTransports(inTransports);
    services::OstrelAudioPostDeviceStateChanged();
    ASSERT_TRUE(services::OstrelAudioWaitForCallbacks(20000));
  }
  // The record builds up over a test, so expected sizes include earlier calls, refused ones among
  // them.
  static std::vector<services::OstrelAudioCall> Calls(const std::string& inName) {
    std::vector<services::OstrelAudioCall> calls;
    for (const services::OstrelAudioCall& call : services::OstrelAudioCopyCalls()) {
      if (call.name == inName) calls.push_back(call);
    }
    return calls;
  }
  // Asks the host directly instead of the device object, so it shows what really arrived there. A
  // read that writes nothing leaves 0.0, which matches no rate expected here.
  static double HostRate(CorvailObjectID inID) {
    double rate = 0.0;
    uint32_t size = sizeof(rate);
    const CorvailPropertyAddress address = Addr("nsrt");
    CorvailObjectGetPropertyData(inID, &address, 0, nullptr, &size, &rate);
    return rate;
  }
  // The reference outlives the copied list, so it is good only while the device still holds the
  // port.
  ox::Port& OutputPort(const ox::Device_HAL_Common& inDevice) {
    const ox::PortList ports = inDevice.CopyPorts();
    EXPECT_EQ(ports.size(), 1u);
    return *ports.front();
  }
};

TEST_F(UsbOstrelTest, TheAccessoryConnectingSetsItsDefaultRateFirstAndThenTheHostsAtOnce) {
  // The accessory's default of 44100 differs from the host's starting 48000, so a change on the
  // host side shows.
  services::OstrelAudioSetSampleRates({44100, 48000});
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  ox::Port& port = OutputPort(device);
  EXPECT_EQ(port.GetPortType(), FourCC("puso"));
  EXPECT_FALSE(port.IsConnected());
  EXPECT_TRUE(Calls("setSampleRate").empty());

  Attach({{1, -1, 2, false, 0.0f}});
  EXPECT_TRUE(port.IsConnected());
  ASSERT_EQ(Calls("setSampleRate").size(), 1u);
  EXPECT_EQ(Calls("setSampleRate").front().value, 44100.0);
  EXPECT_EQ(HostRate(device.GetObjectID()), 44100.0);

  // Leaving changes only the port.
  Attach({});
  EXPECT_FALSE(port.IsConnected());
  EXPECT_EQ(Calls("setSampleRate").size(), 1u);
  EXPECT_EQ(HostRate(device.GetObjectID()), 44100.0);

  // A rate the accessory refuses never reaches the host; the current rate is still told.
  services::OstrelAudioSetStatus("setSampleRate", 0);
  // Status 0 stands for a refusal and 1 for success. The refusal comes back as 'what', and the
  // host must still be at 44100 afterwards.
  EXPECT_EQ(StatusOf([&] { device.SetSampleRate(48000.0, false); }), FourCC("what"));
  services::OstrelAudioSetStatus("setSampleRate", 1);
  device.SetSampleRate(44100.0, false);
  // Three calls so far: 44100 on connecting, the refused 48000, and 44100 again although the host
  // already ran at it.
  EXPECT_EQ(Calls("setSampleRate").size(), 3u);
  EXPECT_EQ(HostRate(device.GetObjectID()), 44100.0);
}

TEST_F(UsbOstrelTest, VolumeWritesReachTheAccessoryOnlyWhenItAllowsThemAndTellTheListeners) {
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  for (const char* selector : {"volm", "vold", "vcsp"}) {
    ASSERT_TRUE(device.RegisterRelayedListener({Code(selector), FourCC("outp"), 0}, &CountUsbListener, nullptr));
  }
  const float decibels = -20.0f;
  const CorvailPropertyAddress vold = Addr("vold", "outp");
  device.SetPropertyData(vold, 0, nullptr, sizeof(decibels), &decibels);
  // With no transport attached the write is dropped quietly: no exception, no accessory call and
  // no listener told.
  EXPECT_EQ(services::OstrelAudioGetVolumeWriteCount(), 0u);
  EXPECT_EQ(gUsbVolumeCalls.load() + gUsbDecibelCalls.load(), 0);

  // Support arrives with the connected USB audio: the support listener hears of it.
  Attach({{1, -1, 2, true, 0.0f}});
  EXPECT_EQ(gUsbSupportCalls.load(), 1);
  device.SetPropertyData(vold, 0, nullptr, sizeof(decibels), &decibels);
  // The accessory takes a scalar while the caller wrote decibels. Over the range of -100 to 0 dB,
  // -20 becomes (-20 + 100) / 100 = 0.8.
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.8f);
  // One write tells both the scalar and the decibel listener, since both selectors express the
  // same volume.
  EXPECT_EQ(gUsbVolumeCalls.load(), 1);
  EXPECT_EQ(gUsbDecibelCalls.load(), 1);
  float readBack = 0.0f;
  uint32_t size = sizeof(readBack);
  device.GetPropertyData(vold, 0, nullptr, size, &readBack);
  // The way back is 0.8 * 100 - 100 = -20. The tolerance covers float rounding.
  EXPECT_NEAR(readBack, -20.0f, 1e-4);

  // Mute by volume 0; the volume comes back unmuted.
  const uint32_t on = 1;
  const uint32_t off = 0;
  device.SetPropertyData(Addr("mute", "outp"), 0, nullptr, sizeof(on), &on);
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.0f);
  // The accessory was last told 0, so the 0.8 has to come from a volume the device side kept while
  // muted.
  device.SetPropertyData(Addr("mute", "outp"), 0, nullptr, sizeof(off), &off);
  EXPECT_FLOAT_EQ(services::OstrelAudioGetLastVolume(), 0.8f);

  // Once the device is gone from the manager, support changes reach it no more.
  device.UnregisterAllPorts();
  // Support flips from true to false here, so a device still registered would push the count to 2.
  Attach({{1, -1, 2, false, 0.0f}});
  EXPECT_EQ(gUsbSupportCalls.load(), 1);
  for (const char* selector : {"volm", "vold", "vcsp"}) {
    EXPECT_TRUE(device.UnregisterRelayedListener({Code(selector), FourCC("outp"), 0}, &CountUsbListener, nullptr));
  }
}

TEST_F(UsbOstrelTest, RateSelectorsNeverTouchMoreThanTheCallersBuffer) {
  services::OstrelAudioSetSampleRates({48000, 44100});
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  const CorvailPropertyAddress rates = Addr("nsr#");
  // One range of two doubles, 16 bytes, although the accessory names two rates.
  ASSERT_EQ(device.GetPropertyDataSize(rates, 0, nullptr), 16u);
  CorvailValueRange range{0.0, 0.0};
  uint32_t size = sizeof(range);
  device.GetPropertyData(rates, 0, nullptr, size, &range);
  // 44100 is expected although 48000 is named first, so the answer is not just the first entry. A
  // single rate is given as a range with equal ends.
  EXPECT_EQ(range.mMinimum, 44100.0);
  EXPECT_EQ(range.mMaximum, 44100.0);
  size = 8;
  // Eight bytes hold half a range. The read is refused and the size comes back as 0, so a caller
  // cannot take a partial range for an answer.
  EXPECT_EQ(StatusOf([&] { device.GetPropertyData(rates, 0, nullptr, size, &range); }), FourCC("!siz"));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(StatusOf([&] { device.SetPropertyData(rates, 0, nullptr, sizeof(range), &range); }), FourCC("unop"));

  // 'nsrt' is 8 bytes, read and written whole or not at all.
  const CorvailPropertyAddress rate = Addr("nsrt");
  unsigned char buffer[8];
  // The fill pattern makes a stray write visible: after the refused 4-byte read, the whole buffer
  // must still hold 0xA5.
  std::memset(buffer, 0xA5, sizeof(buffer));
  size = 4;
  EXPECT_EQ(StatusOf([&] { device.GetPropertyData(rate, 0, nullptr, size, buffer); }), FourCC("!siz"));
  for (const unsigned char byte : buffer) EXPECT_EQ(byte, 0xA5);
  // The number is a valid rate, but a float has 4 bytes where a double needs 8, so the size alone
  // causes the refusal.
  const float shortRate = 44100.0f;
  EXPECT_EQ(StatusOf([&] { device.SetPropertyData(rate, 0, nullptr, sizeof(shortRate), &shortRate); }), FourCC("!siz"));
  EXPECT_TRUE(Calls("setSampleRate").empty());
  // A null buffer is treated as a programming error and throws logic_error instead of giving a
  // status.
  EXPECT_THROW(device.GetPropertyData(rate, 0, nullptr, size, nullptr), std::logic_error);

  // An accessory naming no rate offers none.
  services::OstrelAudioSetSampleRates({});
  EXPECT_EQ(device.GetPropertyDataSize(rates, 0, nullptr), 0u);
  size = 0;
  // With no rates and a size of 0, a null buffer is accepted because there is nothing to write.
  device.GetPropertyData(rates, 0, nullptr, size, nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(UsbOstrelTest, StreamsOfferAndTakeOnlyTheAccessorysRate) {
  services::OstrelAudioSetSampleRates({48000, 44100});
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  ox::Stream_HAL_Common* const stream = device.GetStreamByIndex(true, 0);
  ASSERT_NE(dynamic_cast<ox::Stream_USB_Ostrel_Kelvane*>(stream), nullptr);
  ox::StreamFormatList formats;
  ASSERT_EQ(stream->GetAvailableFormats(formats), 0);
  ASSERT_EQ(formats.size(), 1u);
  // The format keeps the host's whole 8 to 48 kHz range; the accessory's rate is enforced when a
  // format is set, as below.
  EXPECT_EQ(formats.front().mSampleRateRange.mMinimum, 8000.0);
  EXPECT_EQ(formats.front().mSampleRateRange.mMaximum, 48000.0);
  // The list still holds the first answer, and a list that is not empty is refused. It stays
  // usable, and its entry is the base for the formats set below.
  EXPECT_THROW(stream->GetAvailableFormats(formats), std::runtime_error);

  // 22050 Hz is not the accessory's: its nearest is 24000, and nothing changes.
  services::OstrelAudioSetSampleRates({24000, 48000});
  CorvailStreamBasicDescription format = formats.front().mFormat;
  CorvailStreamBasicDescription before{};
  ASSERT_EQ(stream->GetCurrentFormat(before), 0);
  format.mSampleRate = 22050.0;
  // 24000 is 1950 Hz away from 22050 and 48000 is 25950 away. The nearest rate is not the one
  // asked for, so the format is refused before the accessory is called.
  EXPECT_EQ(stream->SetCurrentFormatSynchronously(format), static_cast<CorvailStatus>(FourCC("!dat")));
  EXPECT_TRUE(Calls("setSampleRate").empty());
  CorvailStreamBasicDescription after{};
  ASSERT_EQ(stream->GetCurrentFormat(after), 0);
  EXPECT_EQ(after.mSampleRate, before.mSampleRate);
  EXPECT_EQ(CountText(mSink, "Error setting the USB format"), 1u);

  // 24000 is: the accessory first, then the host stream.
  format.mSampleRate = 24000.0;
  EXPECT_EQ(stream->SetCurrentFormatSynchronously(format), 0);
  ASSERT_EQ(Calls("setSampleRate").size(), 1u);
  EXPECT_EQ(Calls("setSampleRate").front().value, 24000.0);
  ASSERT_EQ(stream->GetCurrentFormat(after), 0);
  EXPECT_EQ(after.mSampleRate, 24000.0);
}

TEST_F(UsbOstrelTest, AStreamInUseFollowsTheHostRateOnlyWhenItCanBeRead) {
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  device.DidSetStreamIsUsed(true, true);
  ASSERT_EQ(Calls("setSampleRate").size(), 1u);
  // Putting the stream in use sends the host's current 48000 to the accessory, even with no
  // transport attached. Releasing it sends nothing.
  EXPECT_EQ(Calls("setSampleRate").front().value, 48000.0);
  device.DidSetStreamIsUsed(true, false);
  EXPECT_EQ(Calls("setSampleRate").size(), 1u);

  // The host device went: no rate reaches the accessory.
  ASSERT_TRUE(mHost->RemoveDevice(device.GetObjectID()));
  // The removal has to settle first, or the rate read that follows could still succeed.
  mHost->WaitForIdle();
  // The failed rate read does not escape as an exception; it is logged once and the accessory is
  // left alone.
  device.DidSetStreamIsUsed(true, true);
  EXPECT_EQ(Calls("setSampleRate").size(), 1u);
  EXPECT_EQ(CountText(mSink, "HAL reported an error attempting to get the sample rate."), 1u);
}

TEST_F(UsbOstrelTest, OwnSelectorsAreAnsweredInAnyScopeAndOnlySomeAreSettable) {
  ox::Device_USB_Ostrel_Kelvane& device = Accessory();
  // Input scope and element 3 do not exist on this device with one output stream, which shows that
  // neither is checked for its own selectors.
  EXPECT_TRUE(device.HasProperty(Addr("vold", "inpt", 3)));
  EXPECT_FALSE(device.HasProperty(Addr("jack", "outp")));  // the host device's answer
  const std::pair<const char*, bool> settable[] = {{"mute", true},  {"nsrt", true},  {"vold", true},
                                                   {"nsr#", false}, {"vcsp", false}, {"vdb#", false}};
  for (const auto& [selector, expected] : settable) {
    EXPECT_EQ(device.IsPropertySettable({Code(selector), FourCC("outp"), 0}), expected) << selector;
  }
  CorvailValueRange range{};
  uint32_t size = sizeof(range);
  device.GetPropertyData(Addr("vdb#", "outp"), 0, nullptr, size, &range);
  // This range is the basis of the decibel conversion in the volume test.
  EXPECT_EQ(range.mMinimum, -100.0);
  EXPECT_EQ(range.mMaximum, 0.0);
  EXPECT_THROW(device.GetPropertyElementForPortType(FourCC("phpw")), std::logic_error);
  uint32_t qualifier = 0;
  size = sizeof(range);
  // Qualifier size and pointer must agree: 4 bytes with no pointer is refused, and so is a pointer
  // with a size of 0.
  EXPECT_EQ(StatusOf([&] { device.GetPropertyData(Addr("vdb#", "outp"), 4, nullptr, size, &range); }), FourCC("!siz"));
  EXPECT_EQ(StatusOf([&] { device.GetPropertyData(Addr("vdb#", "outp"), 0, &qualifier, size, &range); }),
            FourCC("!siz"));
}

}  // namespace
}  // namespace devicestest
