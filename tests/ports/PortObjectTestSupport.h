// What the port object tests share: the singletons over the process's in-process host with a
// base plug-in, the port object manager, connected test ports, and the host's reports of the
// plug-in's and the port objects' properties. Test threads only; every test case runs in a
// process of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BasePlugInHost.h"
#include "PortTestSupport.h"
#include "TestSerializer.h"
#include "corvail/CorvailHardware.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "routing/base/RoutingMutex.h"

namespace porttest {

// A four-character code from text, for tables of cases.
inline uint32_t Code(const char* inText) {
  uint32_t code = 0;
  for (int i = 0; i < 4; ++i) code = code << 8 | static_cast<uint8_t>(inText[i]);
  return code;
}

// Every property change the host announced for the objects a test listens to, by object.
class HostReports {
 public:
  void Listen(CorvailObjectID inObject, const char* inSelector) {
    const CorvailPropertyAddress address{Code(inSelector), FourCC("glob"), 0};
    ASSERT_EQ(CorvailObjectAddPropertyListener(inObject, &address, &Record, this), 0);
    mListening.push_back({inObject, address});
  }
  ~HostReports() {
    for (const auto& [object, address] : mListening) CorvailObjectRemovePropertyListener(object, &address, &Record, this);
  }
  // The selectors reported for the object, once every announcement so far was delivered.
  std::vector<std::string> Of(CorvailObjectID inObject) {
    oxtest::gHost->WaitForIdle();
    std::lock_guard<std::mutex> lock(mMutex);
    return mReports[inObject];
  }

 private:
  static CorvailStatus Record(CorvailObjectID inObject, uint32_t inNumber, const CorvailPropertyAddress inAddresses[],
                              void* inClientData) {
    auto* const self = static_cast<HostReports*>(inClientData);
    std::lock_guard<std::mutex> lock(self->mMutex);
    for (uint32_t i = 0; i < inNumber; ++i) {
      self->mReports[inObject].push_back(corvail::FourCCToString(inAddresses[i].mSelector));
    }
    return 0;
  }
  std::mutex mMutex;
  std::map<CorvailObjectID, std::vector<std::string>> mReports;
  std::vector<std::pair<CorvailObjectID, CorvailPropertyAddress>> mListening;
};

class PortObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::SingletonFactory_Kelvane::CreateSingletons();
    // What an earlier case in this process announced and no one waited for is delivered first,
    // and not counted as this case's.
    oxtest::gHost->WaitForIdle();
    mReports.Listen(oxtest::gPlugInID, "prts");
  }
  void TearDown() override {
    if (mManager != nullptr && ox::PortManager::GetInstance().HasClientPortUpdateListener()) mManager->Teardown();
    for (const std::shared_ptr<ox::Port>& port : mPorts) Disconnect(port);
    ox::SingletonFactory_Kelvane::DestroySingletons();
    mManager.reset();
  }

  void Start() { mManager = std::make_unique<ox::Orvex_PortManager>(*oxtest::gPlugIn, ox::GetGlobalRoutingMutex()); }

  // Connected through the PortManager; with a manager, that publishes it.
  std::shared_ptr<TestBasicPort> Connect(const PortFacts& inFacts = {}) {
    std::shared_ptr<TestBasicPort> port = MakeConnectedPort(inFacts);
    mPorts.push_back(port);
    Manager().UpdatePortConnectionState(port);
    return port;
  }
  static void Disconnect(const std::shared_ptr<ox::Port>& inPort) {
    if (!inPort->IsConnected()) return;
    inPort->TearDown();
    Manager().UpdatePortConnectionState(inPort);
  }
  // The port manager's own port leaves too, for a start with no connected port at all.
  static void DisconnectApplicationProcessorPort() { Disconnect(Manager().GetApplicationProcessorPort()); }

  CorvailObjectID IDOf(const std::shared_ptr<ox::Port>& inPort) {
    return mManager->GetObjectIDForPort(inPort, ox::PortFilter());
  }
  // The 'prtc' objects the plug-in has published.
  static size_t HostPortObjects() {
    const std::vector<corvail::ObjectInfo> objects = oxtest::gHost->ListObjects();
    return static_cast<size_t>(std::count_if(objects.begin(), objects.end(), [](const corvail::ObjectInfo& info) {
      return info.classID == FourCC("prtc") && info.owner == oxtest::gPlugInID && info.published;
    }));
  }
  size_t PortListReports() { return mReports.Of(oxtest::gPlugInID).size(); }

  static ox::PortManager& Manager() { return ox::PortManager::GetInstance(); }

  logging::CaptureSink mSink;
  HostReports mReports;
  // Installed by the tests that run the routing serializer's commands themselves.
  oxtest::TestSerializer mSerializer;
  std::unique_ptr<ox::Orvex_PortManager> mManager;
  std::vector<std::shared_ptr<ox::Port>> mPorts;
};

}  // namespace porttest
