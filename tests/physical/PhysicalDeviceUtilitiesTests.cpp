// Whether wired headphones are connected: the codec's output mute, then a wired remote-bus
// device's first output stream; failures behind the barrier leave what was found first. And which
// device is the built-in speaker.
#include <gtest/gtest.h>

#include <string>

#include "PhysicalTestSupport.h"
#include "physical/DeviceManager.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDeviceUtilities.h"
#include "services/NotificationManager.h"

namespace physicaltest {
namespace {

std::string Codec(uint32_t inMuted) {
  return DeviceJson("Codec", ", \"properties\": [{\"selector\": \"mute\", \"scope\": \"outp\", \"element\": 1, "
                             "\"value\": {\"u32\": " + std::to_string(inMuted) + "}}]");
}

// A wired remote-bus device: its streams (as JSON) and nothing else.
std::string RemoteBus(const std::string& inStreams) {
  return "{\"uid\": \"Remote\", \"name\": \"Remote\", \"transportType\": \"drbs\", \"nominalSampleRate\": 48000, "
         "\"availableSampleRates\": [48000], \"streams\": [" + inStreams + "]}";
}

std::string OutputStream(const char* inTerminal) {
  return std::string("{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\", \"terminalType\": \"") +
         inTerminal + "\"}";
}

class WiredHeadphonesTest : public PhysicalTest {
 protected:
  bool ConnectedWith(std::initializer_list<std::string> inDevices) {
    for (const std::string& device : inDevices) AddDevice(device);
    StartWithTestDevices();
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    EXPECT_EQ(ox::DeviceManager::GetInstance().CopyDevices().size(), inDevices.size());
    return ox::PhysicalDeviceUtilities::IsWiredHeadphonesConnected();
  }
};

TEST_F(WiredHeadphonesTest, NeitherCodecNorRemoteBusMeansNone) { EXPECT_FALSE(ConnectedWith({})); }

TEST_F(WiredHeadphonesTest, AnUnmutedCodecOutputCountsWhateverTheRemoteBusSays) {
  EXPECT_TRUE(ConnectedWith({Codec(0), RemoteBus(OutputStream("spkr"))}));
}

TEST_F(WiredHeadphonesTest, AMutedCodecLeavesItToTheRemoteBusStreamsTerminal) {
  EXPECT_TRUE(ConnectedWith({Codec(1), RemoteBus(OutputStream("hdph"))}));
}

TEST_F(WiredHeadphonesTest, ARemoteBusStreamOfAnotherTerminalIsNotHeadphones) {
  EXPECT_FALSE(ConnectedWith({Codec(1), RemoteBus(OutputStream("spkr"))}));
}

TEST_F(WiredHeadphonesTest, ARemoteBusDeviceWithoutStreamsIsCaughtAndTheCodecsAnswerStays) {
  EXPECT_TRUE(ConnectedWith({Codec(0), RemoteBus("")}));
  EXPECT_EQ(CountStartingWith(mSink, "Standard Library exception caught by ExceptionBarrier: "), 1u);
}

// Only the device whose UID is "Speaker" is the built-in speaker; no device at all is refused.
TEST_F(PhysicalTest, OnlyTheSpeakerUIDIsTheSpeakerPhysicalDevice) {
  AddDevice(DeviceJson("Speaker"));
  AddDevice(DeviceJson("Codec"));
  StartWithTestDevices();
  ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  ox::DeviceManager& manager = ox::DeviceManager::GetInstance();
  EXPECT_TRUE(ox::IsSpeakerPhysicalDevice(manager.FindDeviceByUID(QBSTR("Speaker"))));
  EXPECT_FALSE(ox::IsSpeakerPhysicalDevice(manager.FindDeviceByUID(QBSTR("Codec"))));
  EXPECT_THROW(ox::IsSpeakerPhysicalDevice(nullptr), std::logic_error);
  EXPECT_EQ(CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
}

}  // namespace
}  // namespace physicaltest
