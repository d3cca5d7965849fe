// What the port tests share: the singletons over an in-process host, ports of the general
// classes made from a few facts, a kind that declares one property, and the log texts.
// Test threads only; every test case runs in a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CallChecks.h"
#include "LogTexts.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/BasicPort.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace porttest {

using corvail::FourCC;

inline ox::VLQBString Text(const std::string& inText) {
  return ox::VLQBString(QBStringCreateWithCString(nullptr, inText.c_str(), kQBStringEncodingUTF8));
}

// The facts a test port is made of.
struct PortFacts {
  uint32_t mType = FourCC("pspk");
  uint16_t mFlags = 0;
  std::set<uint32_t> mVirtualDeviceTypes{FourCC("vdwc")};
  std::string mName = "Port";
  std::string mUID = "port-uid";
  ox::SubPortList mSubPorts;
  std::string mPartnerKey;
  std::vector<uint32_t> mExcludedValues;
  uint32_t mConnectionType = FourCC("pcbi");
  ox::PhysicalDevice* mDevice = nullptr;  // not owned
};

inline ox::PortTypeDescriptor Descriptor(const PortFacts& inFacts) {
  return ox::PortTypeDescriptor{inFacts.mType, inFacts.mConnectionType, {}, inFacts.mVirtualDeviceTypes,
                                inFacts.mFlags};
}

// A basic port torn down when it goes, as its device would before destroying it.
class TestBasicPort : public ox::BasicPort {
 public:
  explicit TestBasicPort(const PortFacts& inFacts)
      : BasicPort(Descriptor(inFacts), inFacts.mDevice, inFacts.mExcludedValues,
                  ox::PortLocalizedName{Text(inFacts.mName), {}, {}}, Text(inFacts.mUID), inFacts.mSubPorts,
                  inFacts.mPartnerKey) {}
  ~TestBasicPort() override {
    if (!IsTornDown()) TearDown();
  }
  using Port::UpdateDescriptions;
};

class TestRoutablePort : public ox::RoutablePort {
 public:
  TestRoutablePort(const PortFacts& inFacts, bool inRoutable)
      : RoutablePort(Descriptor(inFacts), nullptr, inFacts.mExcludedValues,
                     ox::PortLocalizedName{Text(inFacts.mName), {}, {}}, Text(inFacts.mUID), inFacts.mSubPorts,
                     inFacts.mPartnerKey, inRoutable) {}
  ~TestRoutablePort() override {
    if (!IsTornDown()) TearDown();
  }
};

inline std::shared_ptr<TestBasicPort> MakePort(const PortFacts& inFacts = {}) {
  return std::make_shared<TestBasicPort>(inFacts);
}

inline std::shared_ptr<TestBasicPort> MakeConnectedPort(const PortFacts& inFacts = {}) {
  std::shared_ptr<TestBasicPort> port = MakePort(inFacts);
  port->Instantiate();
  return port;
}

using oxtest::CountStartingWith;
using oxtest::CountText;
using oxtest::Texts;

// What a call threw, as text.
inline std::string ErrorOf(const std::function<void()>& inCall) {
  try {
    inCall();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no exception";
}

using oxtest::StatusOf;

// The singletons over an in-process host without devices.
class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    ox::SingletonFactory_Kelvane::CreateSingletons();
  }
  void TearDown() override {
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mHost.reset();
  }

  static ox::PortManager& Manager() { return ox::PortManager::GetInstance(); }

  std::unique_ptr<corvail::Host> mHost;
  logging::CaptureSink mSink;
};

}  // namespace porttest
