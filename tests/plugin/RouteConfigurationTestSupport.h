// What the route configuration tests share: a plug-in that the host loaded (deferred
// initialisation runs up to the routing manager on the reference phone), test ports it publishes,
// and request dictionaries built from tables. Test threads only; every test case runs in a
// process of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../ports/PortTestSupport.h"
#include "PlugInTestSupport.h"
#include "corvail/CorvailHost.h"
#include "fennick/QBData.h"
#include "fennick/QBNumber.h"
#include "orvex/OrvexPlugInProperties.h"
#include "plugin/Orvex_PlugIn.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace routeconfigurationtest {

using corvail::FourCC;
using Entries = std::vector<std::pair<const char*, TL::QB::ObjectRef>>;

// A four-character code from text, for tables of cases.
inline uint32_t Raw(const char* inText) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(inText[i]);
  return code;
}
inline TL::QB::ObjectRef Number(uint32_t inValue) { return TL::QB::MakeUInt32Number(inValue); }
// A number of a reply dictionary; throws when the key is missing.
inline uint32_t NumberAt(QBDictionaryRef inDictionary, const char* inKey) {
  return TL::QB::convert_to_UInt32(TL::QB::FindValue(inDictionary, inKey));
}
inline TL::QB::ObjectRef Code(const char* inCode) { return Number(Raw(inCode)); }
inline TL::QB::ObjectRef Bool(bool inValue) {
  return TL::QB::ObjectRef(inValue ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain);
}
inline TL::QB::ObjectRef Array(const std::vector<TL::QB::ObjectRef>& inValues) { return TL::QB::MakeArray(inValues); }
inline TL::QB::ObjectRef Numbers(const std::vector<uint32_t>& inValues) { return TL::QB::MakeUInt32Array(inValues); }
inline TL::QB::ObjectRef Data(const std::vector<uint8_t>& inBytes) {
  return TL::QB::ObjectRef(QBDataCreate(nullptr, inBytes.data(), static_cast<QBIndex>(inBytes.size())));
}
inline TL::QB::ObjectRef Dictionary(const Entries& inEntries) {
  std::vector<TL::QB::KeyValuePair> pairs;
  for (const auto& [key, value] : inEntries) pairs.emplace_back(key, value.get());
  return TL::QB::MakeDictionary(pairs);
}

inline ox::DeviceHint Hint(const char* inType, const char* inSelector, std::vector<uint8_t> inData) {
  ox::DeviceHint hint;
  hint.mDeviceType = Raw(inType);
  hint.mAddress = {Raw(inSelector), FourCC("glob"), 0};
  hint.mData = std::move(inData);
  return hint;
}
inline std::vector<uint8_t> RateBytes(double inRate) {
  std::vector<uint8_t> bytes(sizeof(inRate));
  std::memcpy(bytes.data(), &inRate, sizeof(inRate));
  return bytes;
}

// The status of a VLException, the text of another exception, or "" for none.
inline std::string Failure(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& e) {
    return "status " + corvail::FourCCToString(static_cast<uint32_t>(e.GetStatus()));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Counts the clearings of its client-preferred sub-port; takes aggregation writes when told to.
class TestPort : public porttest::TestBasicPort {
 public:
  using TestBasicPort::TestBasicPort;
  void ClearPreferredSubPort() override {
    ++mClearings;
    TestBasicPort::ClearPreferredSubPort();
  }
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return (mTakesAggregation && inAddress.mSelector == FourCC("wsag")) || TestBasicPort::HasProperty(inAddress);
  }
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override {
    return (mTakesAggregation && inAddress.mSelector == FourCC("wsag")) || TestBasicPort::IsPropertySettable(inAddress);
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override {
    if (mTakesAggregation && inAddress.mSelector == FourCC("wsag")) return sizeof(QBArrayRef);
    return TestBasicPort::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
  }
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override {
    if (!mTakesAggregation || inAddress.mSelector != FourCC("wsag") || inDataSize != sizeof(QBArrayRef)) {
      TestBasicPort::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
      return;
    }
    const QBArrayRef uids = *static_cast<const QBArrayRef*>(inData);
    mAggregation.clear();
    for (QBIndex i = 0; i < QBArrayGetCount(uids); ++i) {
      mAggregation.push_back(TL::QB::ConvertToStdString(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(uids, i))));
    }
    ++mAggregationWrites;
  }
  // The answers the activation trigger rules read; by default the base's.
  uint32_t GetInEarState(bool inSecondary) const override {
    return mInEarState ? mInEarState.Value() : TestBasicPort::GetInEarState(inSecondary);
  }
  bool IsRoutingPermitted() const override { return mRoutingPermitted; }
  ox::Option<uint32_t> GetTypeAttribute() const override {
    return mTypeAttribute ? mTypeAttribute : TestBasicPort::GetTypeAttribute();
  }

  ox::Option<uint32_t> mInEarState;  // 1 in ear, 2 out of ear
  bool mRoutingPermitted = true;
  ox::Option<uint32_t> mTypeAttribute;  // the endpoint type ('epvh' a vehicle)
  int mClearings = 0;
  bool mTakesAggregation = false;
  int mAggregationWrites = 0;
  std::vector<std::string> mAggregation;
};

class PublishedPortsPlugIn : public ::testing::Test {
 protected:
  void SetUp() override {
    mHost = corvail::Host::Create();
    std::string error;
    if (!mProfile.empty()) {
      ASSERT_TRUE(mHost->LoadProfile(mProfile, &error)) << error;
    }
    mPlugInID = mHost->LoadPlugInFactory(mFactory, &error);
    ASSERT_NE(mPlugInID, 0u) << error;
    mHost->WaitForIdle();
    mPlugIn = static_cast<ox::Orvex_PlugIn*>(ox::HP_HardwarePlugIn::FromInterface(mHost->PlugInRef(mPlugInID)));
    ASSERT_NE(mPlugIn->GetRoutingManager(), nullptr);
  }
  void TearDown() override {
    for (const std::shared_ptr<ox::Port>& port : mPorts) {
      port->TearDown();
      ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    }
    if (mHost) mHost->UnloadPlugIns();
    mHost.reset();
  }

  // A connected port, published by the plug-in when visible to clients; a UID of its own unless
  // one is given.
  std::shared_ptr<TestPort> Connect(const char* inType, uint16_t inFlags = ox::kPortFlag_Visible,
                                    ox::PhysicalDevice* inDevice = nullptr, const char* inConnection = "pcbi",
                                    ox::SubPortList inSubPorts = {}, const std::string& inUID = std::string()) {
    porttest::PortFacts facts;
    facts.mType = Raw(inType);
    facts.mFlags = inFlags;
    facts.mConnectionType = Raw(inConnection);
    facts.mSubPorts = std::move(inSubPorts);
    facts.mUID = inUID.empty() ? std::string("uid-") + inType + std::to_string(mPorts.size()) : inUID;
    facts.mDevice = inDevice;
    auto port = std::make_shared<TestPort>(facts);
    port->Instantiate();
    mPorts.push_back(port);
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    return port;
  }
  // A connected, published port whose routability clients can set.
  std::shared_ptr<ox::Port> ConnectRoutable(const char* inType) {
    porttest::PortFacts facts;
    facts.mType = Raw(inType);
    facts.mFlags = ox::kPortFlag_Visible | ox::kPortFlag_CanSetRoutable;
    facts.mUID = std::string("uid-") + inType + std::to_string(mPorts.size());
    auto port = std::make_shared<porttest::TestRoutablePort>(facts, true);
    port->Instantiate();
    mPorts.push_back(port);
    ox::PortManager::GetInstance().UpdatePortConnectionState(port);
    return port;
  }
  uint32_t IDOf(const std::shared_ptr<ox::Port>& inPort) {
    return mPlugIn->GetPortManager()->GetObjectIDForPort(inPort, ox::PortFilter());
  }
  ox::Orvex_Port* Published(const std::shared_ptr<ox::Port>& inPort) {
    return mPlugIn->GetPortManager()->FindPortByObjectID(IDOf(inPort));
  }

  // What the host loads; a fixture may give a factory of a plug-in class for tests.
  CorvailPlugInFactoryFunction mFactory = New_Orvex_PlugIn;
  // The product profile whose simulated hardware the host has before the plug-in loads; none when
  // empty.
  std::string mProfile;
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  CorvailObjectID mPlugInID = 0;
  ox::Orvex_PlugIn* mPlugIn = nullptr;
  std::vector<std::shared_ptr<ox::Port>> mPorts;
};

// The loaded plug-in before any route: no default device, so the collaborators' refusals show.
class NoDefaultDevicePlugIn : public PublishedPortsPlugIn {
 protected:
  void SetUp() override {
    PublishedPortsPlugIn::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(mPlugIn->FindVirtualDevice({FourCC("vdef"), 0}), nullptr);
  }
};

}  // namespace routeconfigurationtest
