// What the Bluetooth port and profile tests share: headsets of the in-process host (a hands-free
// link at 16 kHz with a reference input, the properties a test adds), a Bluetooth device kind
// over one, and a recorder of the announcements a port's listeners hear.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostDeviceTestSupport.h"
#include "devices/Device_Bluetooth_Kelvane.h"
#include "physical/HALPropertyReaders.h"
#include "ports/Port_Bluetooth_Kelvane.h"

namespace porttest {

// A four-character code from text, for tables of cases.
inline uint32_t CodeOf(const char* inText) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(inText[i]);
  return code;
}

inline CorvailPropertyAddress GlobalAddress(const char* inSelector) {
  return {CodeOf(inSelector), FourCC("glob"), 0};
}

// One property of a host device, as the profile writes it.
inline std::string U32(const char* inSelector, uint32_t inValue, bool inSettable = false, const char* inScope = "glob") {
  return std::string(R"({"selector": ")") + inSelector + R"(", "scope": ")" + inScope + R"(", "value": {"u32": )" +
         std::to_string(inValue) + "}" + (inSettable ? R"(, "settable": true})" : "}");
}

inline std::string Join(const std::vector<std::string>& inParts) {
  std::string text;
  for (const std::string& part : inParts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// The streams of a hands-free headset: microphone, speaker and the reference input.
inline std::string HandsFreeStreams(bool inWithTap = true) {
  std::string streams = R"({"direction": "input", "channels": 1}, {"direction": "output", "channels": 1})";
  if (inWithTap) streams += R"(, {"direction": "input", "channels": 1, "properties": [{"selector": "taps", "value": 1}]})";
  return streams;
}

// The in-ear properties of a headset with detection, both buds as the host reports them (0 in
// the ear, 1 out of it).
inline std::vector<std::string> InEarProperties(uint32_t inPrimary, uint32_t inSecondary) {
  return {U32("iede", 1), U32("iesp", inPrimary), U32("iess", inSecondary), U32("pris", 1)};
}

// A Bluetooth device kind without profiles: its property answers are the Bluetooth base's, and
// it runs the profile a test sets.
class TestBluetoothDevice : public ox::Device_Bluetooth_Kelvane {
 public:
  TestBluetoothDevice(CorvailObjectID inID, QBStringRef inUID) : Device_Bluetooth_Kelvane(inID, inUID) {}
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
  uint32_t GetCurrentProfile() const override { return mProfile; }
  ox::VudirOdadozPropertyListenerRelay* GetListenerRelay() override { return &mRelay; }
  // The partner UIDs: the host's 'wsag', as the media profile keeps them.
  TL::QB::ArrayRef CopyProfiles() const override {
    const ox::HALPropertyResult<QBTypeRef> read =
        ox::HALGetPropertyObject<QBTypeRef>(GetObjectID(), {FourCC("wsag"), FourCC("glob"), 0});
    if (read.status != 0 || !read.value || read.value.Value() == nullptr) return {};
    return TL::QB::ArrayRef(read.value.Value());
  }

  uint32_t mProfile = FourCC("tsco");
  ox::VudirOdadozPropertyListenerRelay mRelay;
};

class BluetoothTest : public HostDeviceTest {
 protected:
  void TearDown() override {
    for (const auto& device : mDevices) device->UnregisterAllPorts();
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    mDevices.clear();
    HostDeviceTest::TearDown();
  }

  // A Bluetooth device over a new host device "<name>-btaudio".
  std::shared_ptr<TestBluetoothDevice> MakeHeadset(const std::vector<std::string>& inProperties,
                                                                   const std::string& inStreams = HandsFreeStreams(),
                                                                   const std::string& inName = "Buds") {
    std::vector<std::string> properties{R"({"selector": "bdtp", "value": {"fourcc": "tuni"}})",
                                        R"({"selector": "avcp", "value": {"fourcc": "tsco"}})"};
    properties.insert(properties.end(), inProperties.begin(), inProperties.end());
    const std::string uid = inName + "-btaudio";
    std::string error;
    mDeviceID = mHost->AddDevice(R"({"uid": ")" + uid + R"(", "name": ")" + inName +
                                     R"(", "transportType": "blue", "nominalSampleRate": 16000,
                                     "availableSampleRates": [16000], "streams": [)" + inStreams +
                                     "], \"properties\": [" + Join(properties) + "]}",
                                 &error);
    EXPECT_NE(mDeviceID, 0u) << error;
    mHost->WaitForIdle();
    auto device = std::make_shared<TestBluetoothDevice>(
        mDeviceID, QBStringCreateWithCString(nullptr, uid.c_str(), kQBStringEncodingUTF8));
    device->Initialize();
    mDevices.push_back(device);
    return device;
  }

  std::vector<std::shared_ptr<ox::Device_Bluetooth_Kelvane>> mDevices;
};

// What a port's listeners heard, in order; 'btie' also records whether the port was routable.
class Announcements {
 public:
  explicit Announcements(ox::Port& inPort, const std::vector<const char*>& inSelectors = {"btip", "btis", "btps",
                                                                                         "btie"})
      : mPort(inPort) {
    for (const char* selector : inSelectors) {
      mAddresses.push_back(GlobalAddress(selector));
      EXPECT_TRUE(mPort.RegisterRelayedListener(mAddresses.back(), &Record, this));
    }
  }
  ~Announcements() {
    for (const CorvailPropertyAddress& address : mAddresses) mPort.UnregisterRelayedListener(address, &Record, this);
  }
  // "btie+" while routable, "btie-" otherwise; emptied by the call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mMutex);
    return std::move(mHeard);
  }

 private:
  static CorvailStatus Record(CorvailObjectID, uint32_t inCount, const CorvailPropertyAddress* inAddresses,
                              void* inClientData) {
    auto* const self = static_cast<Announcements*>(inClientData);
    std::lock_guard<std::mutex> lock(self->mMutex);
    for (uint32_t i = 0; i < inCount; ++i) {
      std::string text = corvail::FourCCToString(inAddresses[i].mSelector);
      if (text == "btie") text += self->mPort.IsRoutable() ? "+" : "-";
      self->mHeard.push_back(text);
    }
    return 0;
  }

  ox::Port& mPort;
  std::vector<CorvailPropertyAddress> mAddresses;
  std::mutex mMutex;
  std::vector<std::string> mHeard;
};

}  // namespace porttest
