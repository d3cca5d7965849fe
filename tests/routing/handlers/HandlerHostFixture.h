// What the handler tests over an in-process host share: a host device kind whose controls the
// test gives per port type and that keeps the active ports and property writes it was told, and
// the singletons over the host with the test's devices.
// Test threads; the device's records are taken on the routing thread, which is the test's.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "RecordingVolumeControl.h"
#include "RoutingHandlerTestSupport.h"
#include "aggregate/AggregateDevice.h"
#include "dsp/SidetoneManager.h"
#include "hal/MuteControl.h"
#include "physical/Device_HAL_Common.h"
#include "routing/handlers/RoutingHandlerAction.h"
#include "routing/model/DeviceContext.h"
#include "utilities/AsyncExecutorImpl.h"
#include "volume/ControlSet.h"

namespace routingtest {

class HandlerDevice : public ox::Device_HAL_Common {
 public:
  HandlerDevice(CorvailObjectID inID, const std::string& inUID)
      : Device_HAL_Common(inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)) {}
  // The receiver at element 1, the hearing-aid output at 2, anything else at 3.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inType) const override {
    return inType == FourCC("prec") ? 1 : inType == FourCC("phac") ? 2 : 3;
  }
  bool HasSpeakerPort() const override { return mHasSpeakerPort || Device_HAL_Common::HasSpeakerPort(); }
  void SetActivePorts(const ox::PortList& inPorts, uint32_t inUsage, bool) override {
    mActivePorts.push_back({inPorts, inUsage});
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override {
    uint32_t value = 0;
    if (inDataSize == sizeof(value)) std::memcpy(&value, inData, sizeof(value));
    mWrites.push_back({inAddress.mSelector, value});
    Device_HAL_Common::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  }
  // The sub-ports the device offers for every port type, and those it was told to activate.
  std::vector<uint32_t> GetDefaultSubPorts(uint32_t) const override { return mDefaultSubPorts; }
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool) override { mActiveSubPorts.push_back(inSubPorts); }
  std::shared_ptr<RecordingVolumeControl> GiveControls(uint32_t inType, bool inMute = true, bool inOutput = true) {
    auto volume = std::make_shared<RecordingVolumeControl>();
    AddControlToDeleteList(volume);
    AssignVolumeControl(inOutput, inType, volume);
    if (inMute) {
      auto mute = std::make_shared<ox::MuteControl>();
      AddControlToDeleteList(mute);
      AssignMuteControl(inOutput, inType, mute);
    }
    return volume;
  }
  std::shared_ptr<RecordingVolumeControl> GiveInputControl(uint32_t inType) { return GiveControls(inType, false, false); }

  struct Active {
    ox::PortList mPorts;
    uint32_t mUsage;
  };
  struct Written {
    uint32_t mSelector;
    uint32_t mValue;
  };
  std::vector<Active> mActivePorts;
  std::vector<Written> mWrites;
  std::vector<uint32_t> mDefaultSubPorts;
  bool mHasSpeakerPort = false;  // as though a built-in speaker port were registered
  std::vector<std::vector<uint32_t>> mActiveSubPorts;
};

// What a call threw: a VLException's status as a code, another exception's text; "none".
inline std::string FailureOf(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    return ox::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "none";
}

// The device's writes of 0 to 'mute'.
inline size_t UnmuteCount(const HandlerDevice& inDevice) {
  size_t count = 0;
  for (const HandlerDevice::Written& write : inDevice.mWrites) {
    count += write.mSelector == FourCC("mute") && write.mValue == 0 ? 1 : 0;
  }
  return count;
}

// The members of a control set of one kind.
template <class Kind>
size_t CountMembersOf(const std::shared_ptr<ox::ControlSet>& inSet) {
  size_t count = 0;
  for (const auto& member : inSet->GetMembers()) count += std::dynamic_pointer_cast<Kind>(member) != nullptr ? 1 : 0;
  return count;
}

inline std::string Property(const char* inSelector, const char* inScope, uint32_t inElement, uint32_t inValue) {
  return std::string("{\"selector\": \"") + inSelector + "\", \"scope\": \"" + inScope + "\", \"element\": " +
         std::to_string(inElement) + ", \"value\": {\"u32\": " + std::to_string(inValue) + "}, \"settable\": true}";
}

// Output streams, then input streams; the mute properties of elements 1 to 3, 'chng' and the
// extra properties given.
inline std::string HandlerDeviceJson(const std::string& inUID, uint32_t inOutputs, uint32_t inInputs,
                                     const std::string& inProperties = "") {
  std::string streams;
  for (uint32_t index = 0; index < inOutputs + inInputs; ++index) {
    streams += std::string(index == 0 ? "" : ", ") + "{\"direction\": \"" + (index < inOutputs ? "output" : "input") +
               "\", \"channels\": 2, \"format\": \"f32\"}";
  }
  return "{\"uid\": \"" + inUID + "\", \"name\": \"" + inUID +
         "\", \"transportType\": \"bltn\", \"nominalSampleRate\": 48000, \"streams\": [" + streams +
         "], \"properties\": [" + Property("mute", "output", 1, 1) + ", " + Property("mute", "output", 2, 1) + ", " +
         Property("mute", "output", 3, 1) + ", " + Property("chng", "global", 0, 1) + inProperties + "]}";
}

// The devices of mDeviceJson (set before SetUp) become HandlerDevices known to the device manager,
// unless mOtherKinds makes them.
class HandlerHostTest : public HostDevicesTest<HandlerDevice> {
 protected:
  void ConfigureHost() override {
    ox::AsyncExecutorImpl::InitializeShared();
    mHost->SetClockMode(corvail::ClockMode::kStepped);
  }
  std::shared_ptr<HandlerDevice> NewDevice(CorvailObjectID inID, const std::string& inUID) override {
    return std::make_shared<HandlerDevice>(inID, inUID);
  }
  std::shared_ptr<ox::PhysicalDevice> MakeDevice(CorvailObjectID inID, const std::string& inUID) override {
    if (mOtherKinds) {
      if (std::shared_ptr<ox::PhysicalDevice> other = mOtherKinds(inID, inUID)) return other;
    }
    return HostDevicesTest::MakeDevice(inID, inUID);
  }

  std::shared_ptr<HandlerDevice> Device(const std::string& inUID) {
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    return mDevices.at(inUID);
  }
  uint32_t HostUInt32(const HandlerDevice& inDevice, const CorvailPropertyAddress& inAddress) {
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    CorvailObjectGetPropertyData(inDevice.GetObjectID(), &inAddress, 0, nullptr, &size, &value);
    return value;
  }
  // The UIDs of the devices the aggregate's sidetone manager switches on ('STen'); "none"
  // without a manager.
  std::string SidetoneDevices(const ox::AggregateDevice& inAggregate) {
    auto* const manager = dynamic_cast<ox::SidetoneManager*>(inAggregate.GetSampleRateInterestHandler());
    if (manager == nullptr) return "none";
    std::lock_guard<std::mutex> lock(mDevicesMutex);
    for (auto& entry : mDevices) entry.second->mWrites.clear();
    manager->UpdateSidetoneDevice();
    std::string uids;
    for (const auto& entry : mDevices) {
      for (const HandlerDevice::Written& write : entry.second->mWrites) {
        if (write.mSelector == FourCC("STen") && write.mValue == 1) uids += (uids.empty() ? "" : " ") + entry.first;
      }
    }
    return uids;
  }
  static std::vector<uint32_t> Types(const ox::PortList& inPorts) {
    std::vector<uint32_t> types;
    for (const auto& port : inPorts) types.push_back(port->GetPortType());
    return types;
  }

  // Set before SetUp: the devices of other kinds, by UID (null: a HandlerDevice).
  oxtest::DeviceMaker mOtherKinds;
  RouteBuilder mBuilder;
};

// One handler of a kind run over the fixture's devices, with the actions and context it fills.
template <class Handler>
class HandlerKindTest : public HandlerHostTest {
 protected:
  int32_t Process(const ox::RouteProcessingInfo& inRoute) {
    return mHandler.ProcessRoute(inRoute, mActions, mContext, mHandler.GetPortRoles(inRoute));
  }

  Handler mHandler;
  ox::RoutingHandlerActionList mActions;
  ox::DeviceContext mContext;
};

}  // namespace routingtest
