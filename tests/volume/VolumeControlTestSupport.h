// What the volume control tests share: a software volume command that records what it is told,
// a mute target that counts, a device over the in-process host, and property helpers.
// Test threads, the host's listener thread and the notification queue; the fake locks itself.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceHALTestSupport.h"
#include "volume/VolumeCommand.h"
#include "volume/VolumeControl.h"

namespace volumetest {

using corvail::FourCC;
using physicaltest::Addr;

class FakeCommand : public ox::VolumeCommand {
 public:
  explicit FakeCommand(uint32_t inUnit = ox::kVolumeUnitTypeDecibels) : VolumeCommand({}, inUnit) {}

  void SetVolume(float inVolume) override { Record("volume " + std::to_string(inVolume), &mVolumes, inVolume); }
  void SetHardwareVolume(float inDecibels, float) override {
    Record("hardware " + std::to_string(inDecibels), nullptr, 0.0f);
  }
  void SetMute(bool inUnmute) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mUnmuted = inUnmute;
    mEvents.push_back(inUnmute ? "unmute" : "mute");
  }
  bool GetMute() override {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUnmuted;
  }
  bool SupportsDucking() override { return mDucking; }
  void SetDuck(uint32_t inType, uint32_t inEnable, float inGain, float inTime) override {
    Record("duck " + std::to_string(inType) + " " + std::to_string(inEnable) + " " + std::to_string(inGain) + " " +
               std::to_string(inTime),
           nullptr, 0.0f);
  }
  float GetVolumeLimitAttenuation(float) override { return mAttenuation; }
  void EnableSoftwareVolumeProcessor(bool inEnable) override {
    Record(inEnable ? "processor on" : "processor off", nullptr, 0.0f);
  }
  std::string Describe() override { return "fake"; }

  std::vector<float> Volumes() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mVolumes;
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  void ClearEvents() {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
  }

  bool mDucking = false;
  float mAttenuation = 0.0f;

 private:
  void Record(const std::string& inEvent, std::vector<float>* ioValues, float inValue) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(inEvent);
    if (ioValues != nullptr) ioValues->push_back(inValue);
  }

  mutable std::mutex mMutex;
  bool mUnmuted = true;
  std::vector<float> mVolumes;
  std::vector<std::string> mEvents;
};

inline ox::VolumeConfiguration Configuration(uint32_t inMode, const std::shared_ptr<ox::VolumeCommand>& inCommand,
                                             double inHardwareMinimum = 0.0, double inHardwareMaximum = 0.0) {
  ox::VolumeConfiguration configuration;
  configuration.mHardwareMinimumDB = inHardwareMinimum;
  configuration.mHardwareMaximumDB = inHardwareMaximum;
  configuration.mMode = inMode;
  configuration.mSoftwareVolumeCommand = inCommand;
  return configuration;
}

inline float ReadFloat(const ox::Object& inObject, const char (&inSelector)[5], float inValue = 0.0f) {
  uint32_t size = sizeof(inValue);
  inObject.GetPropertyData(Addr(inSelector), 0, nullptr, size, &inValue);
  return inValue;
}

inline uint32_t ReadUInt32(const ox::Object& inObject, const char (&inSelector)[5]) {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  inObject.GetPropertyData(Addr(inSelector), 0, nullptr, size, &value);
  return value;
}

inline void Write(ox::Object& inObject, const char (&inSelector)[5], float inValue) {
  inObject.SetPropertyData(Addr(inSelector), 0, nullptr, sizeof(inValue), &inValue);
}

inline void WriteUInt32(ox::Object& inObject, const char (&inSelector)[5], uint32_t inValue) {
  inObject.SetPropertyData(Addr(inSelector), 0, nullptr, sizeof(inValue), &inValue);
}

inline CorvailValueRange ReadRange(const ox::Object& inObject) {
  CorvailValueRange range{1.0, 1.0};
  uint32_t size = sizeof(range);
  inObject.GetPropertyData(Addr("vdb#"), 0, nullptr, size, &range);
  return range;
}

// The status a VLException carries as text, the message of another exception, or "none".
template <class Call>
std::string ErrorOf(Call&& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    return ox::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "none";
}

// A relayed listener that counts the notices it hears.
struct Heard {
  std::atomic<int> mCount{0};
  static CorvailStatus Proc(CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* inClientData) {
    ++static_cast<Heard*>(inClientData)->mCount;
    return 0;
  }
};

// A HAL-common volume control over a device of the in-process host, the device and the command
// the control is configured with; the test makes the control.
template <class Control>
class HALVolumeControlTest : public physicaltest::DeviceHALTest {
 protected:
  // A property of the device's element 0, read through the host.
  template <class Value>
  Value DeviceValue(const char (&inSelector)[5], const char (&inScope)[5]) const {
    Value value{};
    uint32_t size = sizeof(value);
    const CorvailPropertyAddress address = Addr(inSelector, inScope);
    EXPECT_EQ(CorvailObjectGetPropertyData(mDeviceID, &address, 0, nullptr, &size, &value), 0);
    return value;
  }
  void TearDown() override {
    mControl.reset();
    mDevice.reset();
    DeviceHALTest::TearDown();
  }

  CorvailObjectID mDeviceID = 0;
  std::shared_ptr<physicaltest::TestHALDevice> mDevice;
  std::unique_ptr<Control> mControl;
  std::shared_ptr<FakeCommand> mCommand = std::make_shared<FakeCommand>();
};

}  // namespace volumetest
