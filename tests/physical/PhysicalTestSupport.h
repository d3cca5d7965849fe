// What the physical-device tests share: a test device kind over a simulated host device, the
// singletons over an in-process host, and waiting for a log line.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogTexts.h"
#include "TestDeviceFactory.h"
#include "TestDeviceKind.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "log/CaptureSink.h"
#include "physical/HALPropertyReaders.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "services/NotificationManager.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace physicaltest {

using corvail::FourCC;
using oxtest::CountStartingWith;
using oxtest::CountText;
using ox::QBStringToStdString;

inline CorvailPropertyAddress Addr(const char (&inSelector)[5], const char (&inScope)[5] = "glob",
                                   uint32_t inElement = 0) {
  return {FourCC(inSelector), FourCC(inScope), inElement};
}

// Waits (10 s at most) until the sink holds a message starting with the text.
inline bool WaitForLine(const logging::CaptureSink& inSink, const std::string& inHead, size_t inCount = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (CountStartingWith(inSink, inHead) < inCount) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A device kind over a host device: its streams are the host's, its UID is read once.
class TestDevice : public oxtest::TestDeviceKind {
 public:
  struct Counters {
    std::atomic<int> mInitialized{0};
    std::atomic<int> mUnregistered{0};
    std::atomic<int> mDestroyed{0};
  };

  TestDevice(CorvailObjectID inObjectID, std::shared_ptr<Counters> inCounters,
             std::function<void()> inInitialize = {})
      : mObjectID(inObjectID), mCounters(std::move(inCounters)), mInitialize(std::move(inInitialize)) {
    const ox::HALPropertyResult<TL::QB::StringRef> uid =
        ox::HALGetPropertyObject<TL::QB::StringRef>(mObjectID, Addr("uid "));
    if (uid.status == 0) mUID = ox::VLQBString(static_cast<QBStringRef>(QBRetain(uid.value.Value().get())));
    for (const bool isOutput : {false, true}) {
      const auto streams = ox::HALGetPropertyArray(mObjectID, Addr("stm#", isOutput ? "outp" : "inpt"));
      if (!streams.value) continue;
      for (const uint32_t stream : streams.value.Value()) {
        (isOutput ? mOutputs : mInputs).push_back(std::make_shared<ox::Stream_HAL_Common>(stream));
      }
    }
  }
  ~TestDevice() override {
    RemoveAllPropertyListeners();
    if (mCounters) ++mCounters->mDestroyed;
  }

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return CorvailObjectHasProperty(mObjectID, &inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t, const void*) const override {
    return ox::HALGetPropertyDataSize(mObjectID, inAddress);
  }
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override {
    CorvailObjectGetPropertyData(mObjectID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize, outData);
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override {
    CorvailObjectSetPropertyData(mObjectID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }

  void UnregisterAllPorts() override {
    if (mCounters) ++mCounters->mUnregistered;
  }
  uint32_t GetNumberStreams(bool inIsOutput) const override {
    return static_cast<uint32_t>((inIsOutput ? mOutputs : mInputs).size());
  }
  ox::Stream_HAL_Common* GetStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return (inIsOutput ? mOutputs : mInputs).at(inIndex).get();
  }
  CorvailObjectID GetObjectID() const override { return mObjectID; }
  ox::VLQBString CopyUID() const override { return mUID; }
  bool Initialize() override {
    if (mCounters) ++mCounters->mInitialized;
    if (mInitialize) mInitialize();
    return true;
  }
  std::shared_ptr<ox::Stream_HAL_Common> CopyStreamByIndex(bool inIsOutput, uint32_t inIndex) const override {
    return (inIsOutput ? mOutputs : mInputs).at(inIndex);
  }

 private:
  CorvailObjectID mObjectID;
  ox::VLQBString mUID;
  std::shared_ptr<Counters> mCounters;
  std::function<void()> mInitialize;
  std::vector<std::shared_ptr<ox::Stream_HAL_Common>> mInputs;
  std::vector<std::shared_ptr<ox::Stream_HAL_Common>> mOutputs;
};

// A host device of the profile's JSON form with one stream of each given direction.
inline std::string DeviceJson(const std::string& inUID, const std::string& inExtra = "") {
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
         "\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000, \"availableSampleRates\": [44100, 48000],"
         " \"streams\": [{\"direction\": \"output\", \"channels\": 2, \"format\": \"f32\"}]" +
         inExtra + "}";
}

// An in-process host (its devices added before the singletons start) and the singletons.
class PhysicalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
  }
  void TearDown() override {
    if (mStarted) {
      // Host notices still on their way reach the device manager on the notification queue;
      // they land before it goes.
      mHost->WaitForIdle();
      dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
      ox::SingletonFactory_Kelvane::DestroySingletons();
    }
    oxtest::SetDeviceMaker({});
    mHost.reset();
  }

  CorvailObjectID AddDevice(const std::string& inJson) {
    std::string error;
    const CorvailObjectID id = mHost->AddDevice(inJson, &error);
    EXPECT_NE(id, 0u) << error;
    return id;
  }

  // Every device becomes a TestDevice that shares the counters.
  void StartWithTestDevices(std::function<void(const std::string& inUID)> inInitialize = {}) {
    oxtest::SetDeviceMaker([counters = mCounters, inInitialize](CorvailObjectID inID, const std::string& inUID) {
      std::function<void()> initialize;
      if (inInitialize) initialize = [inInitialize, inUID] { inInitialize(inUID); };
      return std::make_shared<TestDevice>(inID, counters, initialize);
    });
    ox::SingletonFactory_Kelvane::CreateSingletons();
    mStarted = true;
  }

  std::unique_ptr<corvail::Host> mHost;
  logging::CaptureSink mSink;
  std::shared_ptr<TestDevice::Counters> mCounters = std::make_shared<TestDevice::Counters>();
  bool mStarted = false;
};

}  // namespace physicaltest
