// A program of its own: a product that is not a UI build. Start-up's wait for the haptic
// actuator's port, gated by our capability question. Each test case runs in its own process.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../ports/PortTestSupport.h"
#include "PlugInTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "plugin/Orvex_PlugIn.h"
#include "ports/PortManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"

namespace {

using plugintest::Logged;

constexpr const char* kBegin = "Beginning loop to wait for actuator port";
constexpr const char* kFound = "Found actuator port!";
constexpr const char* kGiveUp = "Could not find actuator port after 8 seconds of waiting";

class ActuatorWait : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ox::PlatformUtilities_Kelvane::IsUIBuild());
    mHost = corvail::Host::Create();
  }
  void TearDown() override {
    if (mPort) {
      mPort->TearDown();
      ox::PortManager::GetInstance().UpdatePortConnectionState(mPort);
    }
    mHost->UnloadPlugIns();
    mHost.reset();
    tellix::RemoveAnswer("WaitsForActuatorPort");
  }
  void Load() {
    std::string error;
    ASSERT_NE(mHost->LoadPlugInFactory(New_Orvex_PlugIn, &error), 0u) << error;
  }
  // Waits on the log itself; generous, as the start-up runs on the host's listener thread.
  bool WaitForLine(const char* inText) {
    for (int i = 0; i < 30000; ++i) {
      if (Logged(mSink, inText)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<porttest::TestBasicPort> mPort;
};

TEST_F(ActuatorWait, WithoutTheCapabilityThereIsNoWait) {
  tellix::SetAnswer("WaitsForActuatorPort", tellix::Answer(tellix::Answer::Value(false)));
  Load();
  mHost->WaitForIdle();
  EXPECT_TRUE(Logged(mSink, "RoutingManager creation complete."));
  for (const char* line : {kBegin, kFound, kGiveUp}) EXPECT_FALSE(Logged(mSink, line)) << line;
}

TEST_F(ActuatorWait, AnActuatorPortThatNeverComesEndsTheWaitAfterEightSecondsOfHostTime) {
  tellix::SetAnswer("WaitsForActuatorPort", tellix::Answer(tellix::Answer::Value(true)));
  mHost->SetClockMode(corvail::ClockMode::kStepped);
  Load();
  mHost->WaitForIdle();
  EXPECT_TRUE(Logged(mSink, kBegin));
  EXPECT_FALSE(Logged(mSink, kFound));
  EXPECT_EQ(plugintest::CountText(mSink, kGiveUp), 1u);
  // Polls at 0, 0.1, ... 7.9 s, each followed by its pause; nothing else moves the clock.
  EXPECT_EQ(CorvailGetCurrentHostTime(), corvail::kSimulatedHostTimeOrigin + 8000000000ULL);
}

TEST_F(ActuatorWait, AnActuatorPortPublishedDuringTheWaitIsFound) {
  tellix::SetAnswer("WaitsForActuatorPort", tellix::Answer(tellix::Answer::Value(true)));
  Load();
  ASSERT_TRUE(WaitForLine(kBegin));
  porttest::PortFacts facts;
  facts.mType = corvail::FourCC("pact");
  facts.mFlags = ox::kPortFlag_Visible;
  facts.mUID = "actuator-port";
  mPort = std::make_shared<porttest::TestBasicPort>(facts);
  mPort->Instantiate();
  ox::PortManager::GetInstance().UpdatePortConnectionState(mPort);
  mHost->WaitForIdle();
  EXPECT_EQ(plugintest::CountText(mSink, kFound), 1u);
  EXPECT_FALSE(Logged(mSink, kGiveUp));
}

}  // namespace
