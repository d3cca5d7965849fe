// What the device-kind tests share: the generic product's simulated host with the singletons,
// host devices of the profile's JSON form added on the fly, and the real device factory.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "CallChecks.h"
#include "LogTexts.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "devices/DeviceFactory_Kelvane.h"
#include "dispatch/Queue.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "physical/DeviceManager.h"
#include "physical/Device_HAL_Common.h"
#include "physical/PhysicalDevice.h"
#include "ports/Port.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/SubPortPolicy.h"
#include "services/OstrelAudio.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace devicestest {

using corvail::FourCC;

inline CorvailPropertyAddress Addr(const char (&inSelector)[5], const char (&inScope)[5] = "glob",
                                   uint32_t inElement = 0) {
  return {FourCC(inSelector), FourCC(inScope), inElement};
}

// A code given as text at run time.
inline uint32_t Code(const std::string& inCode) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) code = (code << 8) | static_cast<unsigned char>(inCode.at(i));
  return code;
}

// A host device with an output stream, an input stream when asked, and the extra JSON members.
inline std::string DeviceJson(const std::string& inUID, const std::string& inTransport, bool inWithInput,
                              const std::string& inExtra = "") {
  std::string streams = "{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}";
  if (inWithInput) streams += ", {\"direction\": \"input\", \"channels\": 1, \"format\": \"f32\"}";
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID + "\", \"transportType\": \"" + inTransport +
         "\", \"nominalSampleRate\": 48000, \"availableSampleRates\": [48000], \"streams\": [" + streams + "]" +
         inExtra + "}";
}

using oxtest::StatusOf;

class DeviceKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    // The accessory service stand-in outlives a case.
    services::OstrelAudioReset();
    mHost = corvail::Host::Create();
    std::string error;
    // Devices built one by one: the plug-in's start-up never runs on this hardware.
    ASSERT_TRUE(mHost->LoadProfile(HostProfile(), &error, corvail::Host::ProfileUse::kHardware)) << error;
    mHost->WaitForIdle();
    ox::SingletonFactory_Kelvane::CreateSingletons();
  }
  void TearDown() override {
    for (const auto& device : mDevices) device->UnregisterAllPorts();
    mDevices.clear();
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mHost.reset();
    for (const std::string& key : mForcedDefaults) SetForcedDefault(key, nullptr);
  }

  // The profile whose simulated hardware the host starts with.
  virtual const char* HostProfile() const { return ORVEX_GENERIC_PROFILE; }

  CorvailObjectID AddDevice(const std::string& inJson) {
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(inJson, &error);
    EXPECT_NE(id, 0u) << error;
    mHost->WaitForIdle();
    return id;
  }
  // The factory's device for a new host device; the UID is read from the JSON's "uid".
  std::shared_ptr<ox::PhysicalDevice> Create(const std::string& inUID, const std::string& inJson) {
    return CreateFor(AddDevice(inJson), inUID);
  }
  static std::shared_ptr<ox::PhysicalDevice> CreateFor(CorvailObjectID inID, const std::string& inUID) {
    const ox::VLQBString uid(QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8));
    return ox::DeviceFactory_Kelvane::CreatePhysicalDevice(inID, uid.Get());
  }
  // The factory's device, kept until the test ends, after its Initialize answered true.
  ox::Device_HAL_Common& Initialized(const std::string& inUID, const std::string& inJson) {
    return Kept(Create(inUID, inJson));
  }
  // The same for a host device the profile brought.
  ox::Device_HAL_Common& InitializedFromProfile(const std::string& inUID) {
    const CorvailObjectID id = mHost->FindDeviceByUID(inUID);
    EXPECT_NE(id, 0u) << inUID;
    return Kept(CreateFor(id, inUID));
  }
  ox::Device_HAL_Common& Kept(std::shared_ptr<ox::PhysicalDevice> device) {
    EXPECT_NE(device, nullptr);
    auto* const common = dynamic_cast<ox::Device_HAL_Common*>(device.get());
    EXPECT_NE(common, nullptr);
    mDevices.push_back(device);
    EXPECT_TRUE(common->Initialize());
    return *common;
  }
  // A kind made directly over a new host device, for UIDs the device manager would take itself;
  // the kind takes the UID's reference.
  template <class Kind, class... Arguments>
  Kind& Direct(const std::string& inUID, const std::string& inJson, Arguments&&... inArguments) {
    const CorvailObjectID id = AddDevice(inJson);
    QBStringRef uid = QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8);
    mDevices.push_back(ox::DeviceFactory_Kelvane::Adopt(new Kind(id, uid, std::forward<Arguments>(inArguments)...)));
    return static_cast<Kind&>(*mDevices.back());
  }
  // The same for kinds that take the factory's sub-port policy of their host device.
  template <class Kind, class... Arguments>
  Kind& DirectWithPolicy(const std::string& inUID, const std::string& inJson,
                         std::unique_ptr<ox::SubPortPolicy> (*inPolicy)(CorvailObjectID), Arguments&&... inArguments) {
    const CorvailObjectID id = AddDevice(inJson);
    QBStringRef uid = QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8);
    mDevices.push_back(ox::DeviceFactory_Kelvane::Adopt(
        new Kind(id, uid, inPolicy(id), std::forward<Arguments>(inArguments)...)));
    return static_cast<Kind&>(*mDevices.back());
  }
  // Waits for the condition for up to 20 s.
  static bool WaitUntil(const std::function<bool()>& inCondition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inCondition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // A run-time default of the product's domain, forced for the rest of the process (read-once
  // defaults must be forced before their first read).
  // Lifted again when the case ends.
  void ForceDefault(const char* inKey, bool inValue) {
    SetForcedDefault(inKey, inValue ? kQBBooleanTrue : kQBBooleanFalse);
    mForcedDefaults.emplace_back(inKey);
  }
  static void SetForcedDefault(const std::string& inKey, QBPropertyListRef inValue) {
    const ox::VLQBString key(QBStringCreateWithCString(nullptr, inKey.c_str(), kQBStringEncodingUTF8));
    const ox::VLQBString domain(QBStringCreateWithCString(nullptr, "quarnell.audio.orvex", kQBStringEncodingUTF8));
    QBPreferencesSetForcedAppValue(key.Get(), inValue, domain.Get());
  }
  // A new host device as the device manager admits, builds and initialises it (every device is
  // admitted from the first call on); the reference lives while the manager holds the device.
  ox::Device_HAL_Common& Admitted(const std::string& inUID, const std::string& inJson) {
    ox::DeviceManager::GetInstance().AllowAllDevices();
    AddDevice(inJson);
    const ox::VLQBString uid(QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8));
    ox::PhysicalDevice* device = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
      device = ox::DeviceManager::GetInstance().FindDeviceByUID(uid.Get());
      return device != nullptr;
    })) << inUID;
    // Its follow-up work on the notification queue is done too.
    dispatch::wait_for_idle(20ull * 1000 * 1000 * 1000);
    return dynamic_cast<ox::Device_HAL_Common&>(*device);
  }
  static std::vector<std::string> PortTypes(const ox::Device_HAL_Common& inDevice) {
    std::vector<std::string> types;
    for (const auto& port : inDevice.CopyPorts()) types.push_back(ox::FourCCToString(port->GetPortType()));
    return types;
  }
  static uint32_t ReadU32(CorvailObjectID inID, const CorvailPropertyAddress& inAddress) {
    uint32_t value = 0xFFFFFFFF;
    uint32_t size = sizeof(value);
    CorvailObjectGetPropertyData(inID, &inAddress, 0, nullptr, &size, &value);
    return value;
  }

  std::unique_ptr<corvail::Host> mHost;
  logging::CaptureSink mSink;
  std::vector<std::shared_ptr<ox::PhysicalDevice>> mDevices;
  std::vector<std::string> mForcedDefaults;  // keys ForceDefault forced
};

}  // namespace devicestest
