// Haptic debug capture on an internal build: the monitor that interleaves the debug devices'
// inputs, the IO delegate that captures while routed aggregates run, the always-on capture, the
// manager's levels and the delegates a route gets. The host's clock is stepped, so every IO
// cycle is one the test asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FreshProcess.h"
#include "../utilities/TestSupport.h"
#include "JaskerStandIn.h"
#include "LogTexts.h"
#include "TempDir.h"
#include "ThreadActor.h"
#include "TestPorts.h"
#include "WaitFor.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "debug/AlwaysOnHapticDebug.h"
#include "debug/Device_BasicDSP_Debug.h"
#include "debug/Device_ExtendedHapticDebug_Kelvane.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "debug/HapticDebugIODelegate.h"
#include "debug/HapticDebugIOMonitor.h"
#include "debug/HapticDebugManager.h"
#include "dispatch/Dispatch.h"
#include "log/CaptureSink.h"
#include "notify/Notify.h"
#include "physical/DeviceInfoListener.h"
#include "physical/HALPropertyReaders.h"
#include "ports/PortManager.h"
#include "routing/model/RouteProcessingInfo.h"
#include "services/NotificationManager.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "aggregate/WendrixInterface.h"
#include "tellix/Tellix.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/IOCycleMark.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"

namespace {

using corvail::FourCC;
using oxtest::Code;

const CorvailPropertyAddress kInputDataSource{FourCC("ssrc"), FourCC("inpt"), 0};
const CorvailPropertyAddress kIsRunning{FourCC("goin"), kCorvailObjectPropertyScopeGlobal, 0};

using oxtest::WaitFor;

size_t CountContaining(const logging::CaptureSink& inSink, const std::string& inText) {
  size_t count = 0;
  for (const std::string& line : oxtest::Texts(inSink)) count += line.find(inText) != std::string::npos ? 1 : 0;
  return count;
}

bool IsRunning(CorvailObjectID inDevice) {
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  return CorvailObjectGetPropertyData(inDevice, &kIsRunning, 0, nullptr, &size, &value) == 0 && value == 1;
}

std::vector<uint32_t> CurrentSources(CorvailObjectID inDevice) {
  const auto sources = ox::HALGetPropertyArray(inDevice, kInputDataSource);
  return sources.value.HasValue() ? sources.value.Value() : std::vector<uint32_t>();
}

// One debug device of the host: its input stream and, when given, its data sources.
struct HostDevice {
  HostDevice(std::string inUID, uint32_t inChannels, const char* inFormat, double inRate = 48000,
             std::vector<const char*> inSources = {}, std::vector<const char*> inDefaults = {})
      : mUID(std::move(inUID)),
        mChannels(inChannels),
        mFormat(inFormat),
        mRate(inRate),
        mSources(std::move(inSources)),
        mDefaults(std::move(inDefaults)) {}

  std::string mUID;
  uint32_t mChannels;
  const char* mFormat;
  double mRate;
  std::vector<const char*> mSources;   // the driver's current ones
  std::vector<const char*> mDefaults;  // kept in the defaults file before the device is made
  bool mSourcesSettable = true;         // a driver that refuses writes of its sources when false
};

class HapticCapture : public ::testing::Test {
 public:
  void SetUp() override {
    setenv("ORVEX_STATE_DIR", mState.Path().c_str(), 1);
    mScope.Host().SetClockMode(corvail::ClockMode::kStepped);
    mManager = ox::HapticDebugManager::CreateInstance();  // heard by this test's managers
    // The first connected haptic debug input of the process applies the stored level: let
    // that happen before the test sets levels of its own.
    mHapticDebugInput = std::make_shared<oxtest::TestPort>(FourCC("hdbi"));
    mScope.Connect(mHapticDebugInput);
    ox::DeviceInfoListener::GetInstance().WaitForDelivery();
  }
  void TearDown() override {
    try {
      mManager->SetState(ox::HapticDebugLevel::Off);
    } catch (const std::logic_error&) {
    }
    DropDevices();
    unsetenv("ORVEX_STATE_DIR");
  }
  void DropDevices() {
    for (const auto& device : mDevices) device->UnregisterAllPorts();
    mDevices.clear();
  }

  std::shared_ptr<ox::Device_HapticDebug_Kelvane> Add(const HostDevice& inDevice) {
    // The driver selects mSources and offers them and the defaults.
    std::string sources;
    if (!inDevice.mSources.empty()) {
      const auto list = [](const std::vector<const char*>& inCodes) {
        std::string text;
        for (const char* code : inCodes) text += (text.empty() ? "" : ", ") + std::to_string(Code(code));
        return "[" + text + "]";
      };
      std::vector<const char*> offered = inDevice.mSources;
      offered.insert(offered.end(), inDevice.mDefaults.begin(), inDevice.mDefaults.end());
      sources = R"(, "properties": [{"selector": "ssrc", "scope": "inpt", "value": {"u32s": )" + list(inDevice.mSources) +
                R"(}, "settable": )" + (inDevice.mSourcesSettable ? "true" : "false") +
                R"(, "variableSize": true}, {"selector": "ssc#", "scope": "inpt", "value": {"u32s": )" +
                list(offered) + R"(}, "variableSize": true}])";
    }
    char rate[32];
    std::snprintf(rate, sizeof(rate), "%.0f", inDevice.mRate);
    const std::string json = R"({"uid": ")" + inDevice.mUID + R"(", "nominalSampleRate": )" + rate +
                             R"(, "availableSampleRates": [)" + rate + R"(], "bufferFrameSize": 16, "streams": [{"direction": "input", "channels": )" +
                             std::to_string(inDevice.mChannels) + R"(, "format": ")" + inDevice.mFormat + "\"}]" +
                             sources + "}";
    std::string error;
    const CorvailObjectID id = mScope.Host().AddDevice(json, &error);
    EXPECT_NE(id, 0u) << error;
    // The device listener hears of the new device on the notification queue and holds every port
    // update while it handles the list: let it finish, or the ports a case connects next may stay
    // out of the port manager's registry until after the case asked for them.
    mScope.Host().WaitForIdle();
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    const std::string file = (mState.Path() / ("hdds" + std::to_string(inDevice.mChannels) + ".dat")).string();
    std::remove(file.c_str());
    if (!inDevice.mDefaults.empty()) {
      std::vector<uint32_t> defaults;
      for (const char* code : inDevice.mDefaults) defaults.push_back(Code(code));
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(defaults.data()), static_cast<std::streamsize>(defaults.size() * 4));
    }
    const QBStringRef uid = QBStringCreateWithCString(nullptr, inDevice.mUID.c_str(), kQBStringEncodingUTF8);
    std::shared_ptr<ox::Device_HapticDebug_Kelvane> device;
    if (inDevice.mUID.rfind("DSP Debug", 0) == 0) {
      device = std::make_shared<ox::Device_ExtendedHapticDebug_Kelvane>(id, uid, nullptr);
    } else {
      device = std::make_shared<ox::Device_LunvarHapticDebug_Kelvane>(id, uid);
    }
    EXPECT_TRUE(device->Initialize());
    mDevices.push_back(device);
    return device;
  }

  // The capture of the monitor's haptic debug stream, as the stand-in library knows it.
  static JaskerStandInCapture CaptureOf(const ox::HapticDebugIOMonitor& inMonitor) {
    JaskerStandInCapture record{};
    const auto& captures = inMonitor.GetAudioMonitor()->GetCaptures();
    const auto found = captures.find(ox::StreamIdentity{0, 1, 0, 0});
    EXPECT_NE(found, captures.end());
    if (found != captures.end()) {
      EXPECT_TRUE(oxtest::DescribeStandInCapture(found->second.get(), record));
    }
    return record;
  }

  oxtest::TempDir mState{"orvex-haptic-capture"};
  oxtest::ManagersScope mScope;
  std::shared_ptr<oxtest::TestPort> mHapticDebugInput;
  std::shared_ptr<ox::HapticDebugManager> mManager;
  std::vector<std::shared_ptr<ox::Device_HapticDebug_Kelvane>> mDevices;
};

// The stored level is applied at the process's first connection: made in a fresh process.
TEST(HapticDebugLevel, OnlyTheFirstConnectedHapticDebugInputAppliesTheStoredLevel) {
  oxtest::ExpectInAFreshProcess([&] {
    oxtest::ManagersScope scope;
    const std::shared_ptr<ox::HapticDebugManager> manager = ox::HapticDebugManager::CreateInstance();
    const logging::CaptureSink sink;
    for (int i = 0; i < 2; ++i) {
      scope.Connect(std::make_shared<oxtest::TestPort>(FourCC("hdbi")));
      ox::DeviceInfoListener::GetInstance().WaitForDelivery();
    }
    EXPECT_EQ(oxtest::CountText(sink, "Old State: Off, New State: Off"), 1u);
    EXPECT_EQ(oxtest::CountText(sink, "Redundant update to pettrin debug preference state : Off"), 1u);
    EXPECT_EQ(manager->GetState(), ox::HapticDebugLevel::Off);
  });
}

TEST_F(HapticCapture, TheMonitorCombinesTheDevicesFormatsOrRefusesThem) {
  struct Case {
    std::vector<HostDevice> mDevices;
    uint32_t mBytesPerFrame;  // 0: refused
    uint32_t mChannels;
    const char* mFailure;
  };
  const Case cases[] = {
      {{{"Haptic Debug A", 4, "i16"}}, 8, 4, nullptr},
      {{{"Haptic Debug B", 2, "i32"}, {"Haptic Debug C", 1, "i32"}}, 12, 3, nullptr},
      {{{"Haptic Debug D", 2, "i16", 48000}, {"Haptic Debug E", 3, "i16", 24000}}, 0, 0,
       "SampleRate mismatch between input streams: 24000.000000 48000.000000"},
      {{{"Haptic Debug F", 2, "i16"}, {"Haptic Debug G", 1, "i32"}}, 0, 0,
       "Bits per sample mismatch between input streams: 32 16"},
  };
  for (const Case& c : cases) {
    ox::HapticDebugDeviceList devices;
    for (const HostDevice& device : c.mDevices) devices.push_back(Add(device));
    const logging::CaptureSink sink;
    ox::HapticDebugIOMonitor monitor(16);
    if (c.mFailure == nullptr) {
      monitor.Configure(devices);
      EXPECT_EQ(monitor.GetOutputFormat().mBytesPerFrame, c.mBytesPerFrame) << c.mDevices[0].mUID;
      EXPECT_EQ(monitor.GetOutputFormat().mChannelsPerFrame, c.mChannels) << c.mDevices[0].mUID;
      EXPECT_EQ(monitor.GetOutputBufferList().mBuffers[0].mDataByteSize, 16 * c.mBytesPerFrame);
      EXPECT_EQ(CaptureOf(monitor).mFormat.mBytesPerFrame, c.mBytesPerFrame);
    } else {
      EXPECT_THROW(monitor.Configure(devices), std::logic_error);
      EXPECT_FALSE(monitor.IsConfigured());
      EXPECT_EQ(CountContaining(sink, c.mFailure), 1u) << c.mFailure;
    }
  }
}

TEST_F(HapticCapture, WithoutAConnectedHapticDebugInputThereIsNothingToCapture) {
  const auto device = Add({"Haptic Debug", 2, "i16"});
  device->UnregisterAllPorts();
  mHapticDebugInput->mConnected = false;
  ox::PortManager::GetInstance().UpdatePortConnectionState(mHapticDebugInput);
  // The port manager may finish the update on its own queue: wait until no such input is left.
  ASSERT_TRUE(oxtest::WaitFor([] {
    for (const auto& port : ox::PortManager::GetInstance().CopyAllConnectedPorts()) {
      if (port != nullptr && port->GetPortType() == corvail::FourCC("hdbi")) return false;
    }
    return true;
  })) << "a haptic debug input stays connected";
  ox::HapticDebugIOMonitor monitor(16);
  try {
    monitor.Configure({device});
    ADD_FAILURE() << "configured";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No Haptic Debug Input ports present");
  }
  EXPECT_FALSE(monitor.IsConfigured());
}

TEST_F(HapticCapture, EachOutputFrameHoldsTheFramesOfEveryDeviceInTurn) {
  const ox::HapticDebugDeviceList devices = {Add({"Haptic Debug A", 2, "i32"}), Add({"Haptic Debug B", 1, "i32"})};
  ox::HapticDebugIOMonitor monitor(4);
  monitor.Configure(devices);
  const uint32_t before = CaptureOf(monitor).mWrites;

  std::vector<uint32_t> first(8), second(4);
  for (uint32_t i = 0; i < 8; ++i) first[i] = 100 + i;
  for (uint32_t i = 0; i < 4; ++i) second[i] = 200 + i;
  std::vector<uint8_t> storage(CorvailBufferListSize(2));
  auto* const input = reinterpret_cast<CorvailBufferList*>(storage.data());
  input->mNumberBuffers = 2;
  input->mBuffers[0] = {2, 32, first.data()};
  input->mBuffers[1] = {1, 16, second.data()};
  EXPECT_EQ(monitor.WriteBuffer(input), 0);
  const auto* const output = static_cast<const uint32_t*>(monitor.GetOutputBufferList().mBuffers[0].mData);
  EXPECT_EQ(std::vector<uint32_t>(output, output + 12),
            (std::vector<uint32_t>{100, 101, 200, 102, 103, 201, 104, 105, 202, 106, 107, 203}));
  EXPECT_EQ(CaptureOf(monitor).mWrites, before + 1);
  EXPECT_EQ(CaptureOf(monitor).mFrames, 4u);

  // Sizes that do not fit are refused before anything is copied.
  const std::vector<uint32_t> written(output, output + 12);
  const std::pair<uint32_t, uint32_t> misfits[] = {{32, 12}, {40, 8}};
  for (const auto& [firstSize, secondSize] : misfits) {
    std::vector<uint32_t> large(10, 7);
    input->mBuffers[0] = {2, firstSize, large.data()};
    input->mBuffers[1] = {1, secondSize, second.data()};
    EXPECT_THROW(monitor.WriteBuffer(input), std::logic_error) << firstSize << " + " << secondSize;
    EXPECT_EQ(std::vector<uint32_t>(output, output + 12), written);
  }
}

TEST_F(HapticCapture, AnAdapterWithoutDelegateOnlySaysSo) {
  ox::HapticDebugIODelegateAdapter adapter;
  const logging::CaptureSink sink;
  adapter.HandleIOStart();
  adapter.HandleIOStop();
  adapter.SetEnabled(true);
  adapter.SetInputDataSources();
  EXPECT_EQ(oxtest::CountText(sink, "HapticDebugDelegate not instantiated yet"), 4u);
  ox::AsyncExecutorImpl::InitializeShared();
  {
    // A client's stop from inside its cycle stops the routed aggregate on the IO thread.
    const ox::IOCycleScope cycle;
    adapter.HandleIOStop();
  }
  // Said from the executor, which heads the line with its own place.
  const auto fromExecutor = [&] {
    size_t count = 0;
    for (const std::string& text : oxtest::Texts(sink)) {
      const bool executorLine = text.rfind("HapticDebugIODelegate.cpp:", 0) == 0;
      if (executorLine && text.find(":: HapticDebugDelegate not instantiated yet") != std::string::npos) ++count;
    }
    return count;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fromExecutor() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(fromExecutor(), 1u);
}

// A delegate over the registered devices, behind an adapter as the routed aggregates hold it.
class HapticDelegate : public HapticCapture {
 protected:
  void Make(const ox::HapticDebugDeviceList& inDevices) {
    mManager->SetDevices(inDevices);
    std::unique_ptr<ox::HALAggregateDeviceHolder> aggregate = mManager->CreatePrivateAggregate();
    ASSERT_NE(aggregate, nullptr);
    mAggregate = aggregate->mDeviceID;
    mAdapter = std::make_shared<ox::HapticDebugIODelegateAdapter>();
    mAdapter->SetDelegate(std::make_unique<ox::HapticDebugIODelegate>(std::move(aggregate), inDevices));
    mDelegate = mAdapter->GetDelegate();
  }
  void Step() { ASSERT_TRUE(mScope.Host().StepDevice(mAggregate, 1)); }

  std::shared_ptr<ox::HapticDebugIODelegateAdapter> mAdapter;
  ox::HapticDebugIODelegate* mDelegate = nullptr;
  CorvailObjectID mAggregate = 0;
};

TEST_F(HapticDelegate, CapturesWhileAnyRoutedAggregateRunsAndClosesOffTheIOThread) {
  Make({Add({"Haptic Debug", 2, "i16"})});
  const uint32_t liveBefore = oxtest::LiveStandInCaptures();

  mAdapter->HandleIOStart();
  EXPECT_EQ(mDelegate->GetStartCount(), 0u) << "not enabled: nothing counted";
  EXPECT_FALSE(IsRunning(mAggregate));

  mAdapter->SetEnabled(true);
  mAdapter->HandleIOStart();
  mAdapter->HandleIOStart();
  EXPECT_EQ(mDelegate->GetStartCount(), 2u);
  EXPECT_TRUE(mDelegate->IsCaptureActive());
  EXPECT_TRUE(IsRunning(mAggregate));
  EXPECT_EQ(oxtest::LiveStandInCaptures(), liveBefore + 1);
  Step();

  mAdapter->HandleIOStop();
  mAdapter->HandleIOStop();
  EXPECT_EQ(mDelegate->GetStartCount(), 2u) << "stops wait for the IO thread";
  Step();
  // The IO thread hands them to the messenger, which stops the aggregate and closes the capture.
  EXPECT_TRUE(WaitFor([&] { return oxtest::LiveStandInCaptures() == liveBefore; }));
  EXPECT_EQ(mDelegate->GetStartCount(), 0u);
  EXPECT_FALSE(mDelegate->IsCaptureActive());
  EXPECT_FALSE(IsRunning(mAggregate));
}

TEST_F(HapticDelegate, AStopWhoseStartWasNotCountedLeavesALaterCaptureRunning) {
  Make({Add({"Haptic Debug", 2, "i16"})});
  const uint32_t liveBefore = oxtest::LiveStandInCaptures();
  mAdapter->HandleIOStart();
  mAdapter->HandleIOStop();
  // Left pending, it used to end the next capture after its first cycle.
  EXPECT_EQ(mDelegate->GetPendingStopCount(), 0u);

  mAdapter->SetEnabled(true);
  mAdapter->HandleIOStart();
  for (int cycle = 0; cycle < 4; ++cycle) Step();
  EXPECT_EQ(mDelegate->GetPendingStopCount(), 0u);
  EXPECT_EQ(mDelegate->GetStartCount(), 1u);
  EXPECT_TRUE(mDelegate->IsCaptureActive());
  mAdapter->HandleIOStop();
  Step();
  EXPECT_TRUE(WaitFor([&] { return oxtest::LiveStandInCaptures() == liveBefore; }));
  EXPECT_EQ(mDelegate->GetStartCount(), 0u);
}

TEST_F(HapticDelegate, AStartWhileTheLastStopIsClosingItsCaptureOpensTheNextOne) {
  Make({Add({"Haptic Debug", 2, "i16"})});
  const uint32_t liveBefore = oxtest::LiveStandInCaptures();
  mAdapter->SetEnabled(true);
  mAdapter->HandleIOStart();
  Step();
  mAdapter->HandleIOStop();
  // The messenger carries the stop and waits in the closing of the capture.
  oxtest::HoldStandInDestructions(true);
  Step();
  ASSERT_TRUE(WaitFor([] { return oxtest::WaitingStandInDestructions() == 1; }));
  oxtest::ThreadActor router;
  std::future<void> started = router.Post([this] { mAdapter->HandleIOStart(); });
  oxtest::HoldStandInDestructions(false);
  started.get();
  EXPECT_TRUE(mDelegate->IsCaptureActive());
  EXPECT_EQ(mDelegate->GetStartCount(), 1u);
  EXPECT_TRUE(WaitFor([&] { return oxtest::LiveStandInCaptures() == liveBefore + 1; })) << "the new period's capture";
  EXPECT_TRUE(IsRunning(mAggregate));
  Step();
  mAdapter->HandleIOStop();
  Step();
  EXPECT_TRUE(WaitFor([&] { return oxtest::LiveStandInCaptures() == liveBefore; }));
}

TEST_F(HapticDelegate, TheMastersInputsAreSelectedWithThePrivateAggregateStopped) {
  const auto second = Add({"DSP Debug2", 4, "i16", 48000, {"s2a1", "s2a2", "s2a3", "s2a4"}});
  // The defaults file differs from what the driver now selects: the master captures the defaults.
  const auto first = Add({"DSP Debug1", 5, "i16", 48000, {"s1a1", "s1a2", "s1a3", "s1a4", "s1a5"},
                          {"s1b1", "s1a2", "s1a3", "s1a4", "s1a5"}});
  const std::vector<uint32_t> wanted = {Code("s1b1"), Code("s1a2"), Code("s1a3"), Code("s1a4"), Code("s1a5")};
  ASSERT_EQ(first->GetDefaultDataSources(), wanted);
  const std::vector<uint32_t> secondBefore = CurrentSources(second->GetObjectID());
  Make({second, first});
  mAdapter->SetEnabled(true);
  mAdapter->HandleIOStart();
  const logging::CaptureSink sink;
  mAdapter->SetInputDataSources();
  EXPECT_EQ(CurrentSources(first->GetObjectID()), wanted);
  EXPECT_EQ(CurrentSources(second->GetObjectID()), secondBefore) << "only the master's";
  EXPECT_EQ(oxtest::CountText(sink, "executing function with device stopped. start count is 1"), 1u);
  EXPECT_TRUE(IsRunning(mAggregate)) << "started again";
}

TEST_F(HapticCapture, TheAlwaysOnCaptureRunsFromItsStartUntilItGoes) {
  const ox::HapticDebugDeviceList devices = {Add({"Haptic Debug", 3, "i16"})};
  mManager->SetDevices(devices);
  const uint32_t liveBefore = oxtest::LiveStandInCaptures();
  {
    std::unique_ptr<ox::HALAggregateDeviceHolder> aggregate = mManager->CreatePrivateAggregate();
    ASSERT_NE(aggregate, nullptr);
    const CorvailObjectID id = aggregate->mDeviceID;
    ox::AlwaysOnHapticDebug capture(std::move(aggregate), devices);
    capture.Start();
    ASSERT_TRUE(IsRunning(id));
    ASSERT_TRUE(mScope.Host().StepDevice(id, 3));
    EXPECT_EQ(CaptureOf(*capture.GetMonitor()).mWrites, 3u);
    EXPECT_THROW(capture.Start(), std::logic_error) << "already running";
  }
  EXPECT_EQ(oxtest::LiveStandInCaptures(), liveBefore);
}

TEST_F(HapticCapture, TheManagerFollowsTheLevelsItIsGiven) {
  const logging::CaptureSink sink;
  mManager->SetState(ox::HapticDebugLevel::IO);
  EXPECT_EQ(oxtest::CountText(sink, "No IO Delegate to enable"), 1u);

  mManager->SetDevices({Add({"Haptic Debug", 6, "i16"})});
  mManager->SetState(ox::HapticDebugLevel::Always);
  EXPECT_EQ(oxtest::CountText(sink, "No IO Delegate to disable"), 1u);
  ASSERT_TRUE(mManager->HasAlwaysOn());
  mManager->SetState(ox::HapticDebugLevel::Always);
  EXPECT_TRUE(mManager->HasAlwaysOn()) << "a new instance for the same level";
  EXPECT_EQ(oxtest::CountText(sink, "Redundant update to pettrin debug preference state : Always"), 1u);
  mManager->SetState(ox::HapticDebugLevel::Off);
  EXPECT_FALSE(mManager->HasAlwaysOn());

  // Always without a buildable aggregate stays without an instance; leaving it then fails.
  DropDevices();
  mManager->SetState(ox::HapticDebugLevel::Always);
  EXPECT_EQ(mManager->GetState(), ox::HapticDebugLevel::Always);
  EXPECT_FALSE(mManager->HasAlwaysOn());
  EXPECT_THROW(mManager->SetState(ox::HapticDebugLevel::Off), std::logic_error);
  EXPECT_EQ(mManager->GetState(), ox::HapticDebugLevel::Off);
}

TEST_F(HapticCapture, APreferenceChangeReachesTheManager) {
  mManager->SetDevices({Add({"Haptic Debug", 7, "i16"})});
  const oxtest::TemporaryPreferences preferences;
  ox::SystemSettingsManager_Kelvane& settings = ox::SystemSettingsManager_Kelvane::GetInstance();
  const std::pair<const char*, ox::HapticDebugLevel> changes[] = {
      {"Always", ox::HapticDebugLevel::Always}, {"always", ox::HapticDebugLevel::Off}, {"IO", ox::HapticDebugLevel::IO}};
  for (const auto& [text, level] : changes) {
    QBPreferencesSetValue(QBSTR("PettrinDebugLevel"), oxtest::Text(text).get(), QBSTR("quarnell.audio.orvex"),
                          kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
    settings.UpdatePettrinDebugLevel();
    EXPECT_EQ(mManager->GetState(), level) << text;
    EXPECT_EQ(mManager->HasAlwaysOn(), level == ox::HapticDebugLevel::Always) << text;
  }
}

TEST_F(HapticCapture, EachDebugDeviceRegistersItselfAlone) {
  for (const char* uid : {"AudioDebug", "AudioDebug2"}) {
    std::string error;
    const std::string json = std::string(R"({"uid": ")") + uid + R"(", "streams": [{"direction": "input", "channels": 1}]})";
    const CorvailObjectID id = mScope.Host().AddDevice(json, &error);
    ASSERT_NE(id, 0u) << error;
    auto device = std::make_shared<ox::Device_BasicDSP_Debug>(
        id, QBStringCreateWithCString(nullptr, uid, kQBStringEncodingUTF8));
    ASSERT_TRUE(device->Initialize());
    mDevices.push_back(device);
  }
  EXPECT_EQ(mManager->GetDevices(), ox::HapticDebugDeviceList{mDevices.back()});
}

// The delegates of a route, by the route's connected port types and its virtual device.
class RouteDelegates : public HapticCapture {
 public:
  ox::AggregateDevice::IODelegateList MakeDelegates(const ox::ConcreteRoute& inRoute, uint32_t inHandler = FourCC("tpla")) {
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &inRoute;
    return ox::HapticDebugCapturesPolicy::SetupHapticDebugDelegate(inHandler, info, {});
  }
  std::shared_ptr<oxtest::TestPort> Port(const char* inType, bool inConnected = true) {
    auto port = std::make_shared<oxtest::TestPort>(Code(inType));
    if (inConnected) mScope.Connect(port);
    return port;
  }
  static size_t CountAdapters(const ox::AggregateDevice::IODelegateList& inDelegates) {
    size_t count = 0;
    for (const auto& delegate : inDelegates) {
      count += dynamic_cast<ox::HapticDebugIODelegateAdapter*>(delegate.get()) != nullptr ? 1 : 0;
    }
    return count;
  }
};

TEST_F(RouteDelegates, OnlyConnectionsOfHapticInterestGetTheAdapter) {
  struct Case {
    const char* mSource;
    const char* mDestination;
    bool mConnected;
    size_t mAdapters;
  };
  const Case cases[] = {
      {"pap ", "pspk", true, 1}, {"pmbi", "pap ", true, 1}, {"panc", "pspk", true, 0},
      {"pap ", "pmwi", true, 0}, {"pap ", "pspk", false, 0},
  };
  for (const Case& c : cases) {
    const ox::ConcreteRoute route =
        oxtest::MakeRoute(FourCC("vdef"), 0, {{Port(c.mSource, c.mConnected), Port(c.mDestination, c.mConnected)}});
    EXPECT_EQ(CountAdapters(MakeDelegates(route)), c.mAdapters) << c.mSource << " -> " << c.mDestination;
  }
  const logging::CaptureSink sink;
  MakeDelegates(oxtest::MakeRoute(FourCC("vdef"), 0, {{Port("pap ", false), Port("pspk", false)}}));
  EXPECT_EQ(oxtest::CountText(sink, "Connection relevant ports ? : " + ox::FourCCListToString({})), 1u);
}

TEST_F(RouteDelegates, RoutesShareTheAdapterWhileOneHoldsIt) {
  mManager->SetDevices({Add({"Haptic Debug", 8, "i16"})});
  const ox::ConcreteRoute route = oxtest::MakeRoute(FourCC("vdef"), 0, {{Port("pap "), Port("pspk")}});
  ox::AggregateDevice::IODelegateList first = MakeDelegates(route);
  ASSERT_EQ(first.size(), 1u);
  auto* const adapter = dynamic_cast<ox::HapticDebugIODelegateAdapter*>(first[0].get());
  ASSERT_NE(adapter, nullptr);
  ASSERT_NE(adapter->GetDelegate(), nullptr);
  EXPECT_FALSE(adapter->GetDelegate()->IsEnabled()) << "level Off";
  EXPECT_EQ(MakeDelegates(route)[0], first[0]);

  // At level IO every relevant activation selects the inputs and enables the capture.
  mManager->SetState(ox::HapticDebugLevel::IO);
  mManager->GetAdapter()->SetEnabled(false);
  EXPECT_EQ(MakeDelegates(route)[0], first[0]);
  EXPECT_TRUE(adapter->GetDelegate()->IsEnabled());

  const std::weak_ptr<ox::AggregateDevice_IODelegate> old = first[0];
  first.clear();
  EXPECT_TRUE(old.expired());
  const ox::AggregateDevice::IODelegateList next = MakeDelegates(route);
  ASSERT_EQ(CountAdapters(next), 1u);
  EXPECT_NE(static_cast<ox::HapticDebugIODelegateAdapter*>(next[0].get())->GetDelegate(), nullptr);
}

TEST_F(RouteDelegates, TheLowLatencyDeviceAnnouncesItsIO) {
  const auto speaker = Port("pspk", false);
  EXPECT_TRUE(MakeDelegates(oxtest::MakeRoute(FourCC("vlow"), 1, {{Port("pap ", false), speaker}})).empty());
  const ox::AggregateDevice::IODelegateList delegates =
      MakeDelegates(oxtest::MakeRoute(FourCC("vlow"), 0, {{Port("pap ", false), speaker}}));
  ASSERT_EQ(delegates.size(), 1u);
  int token = 0;
  ASSERT_EQ(notify::register_check(ox::CalvexIODelegate::kNotificationName, &token), notify::kStatusOK);
  uint64_t state = 9;
  const std::pair<void (ox::AggregateDevice_IODelegate::*)(), uint64_t> steps[] = {
      {&ox::AggregateDevice_IODelegate::HandleIOWillStart, 1}, {&ox::AggregateDevice_IODelegate::HandleIOStart, 1},
      {&ox::AggregateDevice_IODelegate::HandleIOWillStop, 1}, {&ox::AggregateDevice_IODelegate::HandleIOStop, 0}};
  for (const auto& [step, expected] : steps) {
    (delegates[0].get()->*step)();
    ASSERT_EQ(notify::get_state(token, &state), notify::kStatusOK);
    EXPECT_EQ(state, expected);
  }
  notify::cancel(token);
}

TEST_F(RouteDelegates, ABasebandProductReportsTheRouteToTheTelephonyServer) {
  struct Case {
    uint32_t mHandler;
    uint32_t mMode;
    uint64_t mVoiceProcessing;
  };
  const Case cases[] = {{FourCC("tcal"), 0, 1}, {FourCC("tpla"), FourCC("rmvc"), 1}, {FourCC("tpla"), FourCC("vp  "), 0}};
  tellix::SetAnswer("HasBaseband", tellix::Answer(true));
  const uint16_t visible = ox::kPortFlag_Visible;
  const auto speaker = std::make_shared<oxtest::TestPort>(FourCC("pspk"), 0, nullptr, FourCC("pcwi"), "spk", visible);
  const auto hidden = std::make_shared<oxtest::TestPort>(FourCC("prec"), 0, nullptr, FourCC("pcwi"), "rec", 0);
  const auto mic = std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, nullptr, FourCC("pcwi"), "mic",
                                                      static_cast<uint16_t>(visible | ox::kPortFlag_Input));
  const ox::ConcreteRoute route = oxtest::MakeRoute(FourCC("vdef"), 0, {{mic, speaker}, {mic, hidden}, {speaker, mic}});
  for (const Case& c : cases) {
    ox::RouteProcessingInfo info;
    info.mProcessingInfo.mRoute = &route;
    info.mProcessingInfo.mCategoryMode.mMode = c.mMode;
    const ox::AggregateDevice::IODelegateList delegates =
        ox::HapticDebugCapturesPolicy::SetupHapticDebugDelegate(c.mHandler, info, {FourCC("imic"), FourCC("imic")});
    ASSERT_FALSE(delegates.empty());
    const auto* telephony = dynamic_cast<const ox::WendrixIODelegate*>(delegates.front().get());
    ASSERT_NE(telephony, nullptr);
    EXPECT_EQ(telephony->GetRouteInfo().mOutputCounts, (std::map<uint32_t, uint64_t>{{FourCC("pspk"), 1}}));
    EXPECT_EQ(telephony->GetRouteInfo().mInputCounts, (std::map<uint32_t, uint64_t>{{FourCC("imic"), 1}}));
    EXPECT_EQ(telephony->GetRouteInfo().mVoiceProcessingUseCount, c.mVoiceProcessing);
  }
  tellix::SetAnswer("HasBaseband", tellix::Answer());
}

// A failed haptic debug step leaves the route without the adapter, never without its route: the
// route of one relevant connection is made at level IO over the device, and the failure's line
// is logged.
void ExpectOnlyTheAdapterLeftOut(RouteDelegates& inTest, const HostDevice& inDevice, const std::string& inLine) {
  inTest.mManager->SetDevices({inTest.Add(inDevice)});
  inTest.mManager->SetState(ox::HapticDebugLevel::IO);
  const ox::ConcreteRoute route = oxtest::MakeRoute(FourCC("vdef"), 0, {{inTest.Port("pap "), inTest.Port("pspk")}});
  const logging::CaptureSink sink;
  ox::AggregateDevice::IODelegateList delegates;
  ASSERT_NO_THROW(delegates = inTest.MakeDelegates(route));
  EXPECT_EQ(RouteDelegates::CountAdapters(delegates), 0u);
  EXPECT_EQ(oxtest::CountText(sink, "Haptic debug capture left out of the route: " + inLine), 1u);
}

TEST_F(RouteDelegates, ARefusedDataSourceWriteLeavesOutOnlyTheAdapter) {
  HostDevice refusing{"Haptic Debug", 2, "i16", 48000, {"r1a1", "r1a2"}};
  refusing.mSourcesSettable = false;
  ExpectOnlyTheAdapterLeftOut(*this, refusing, "VLException");
}

// Once "TDMDebugInputs" is found the process keeps it: the case runs in a process of its own.
TEST_F(RouteDelegates, ATooShortDebugInputsDefaultLeavesOutOnlyTheAdapter) {
  oxtest::ExpectInAFreshProcess([this] {
    const oxtest::TemporaryPreferences preferences;
    preferences.WriteDomain(ox::RunTimeDefaults::kOrvexDomain, {{"TDMDebugInputs", oxtest::Text("ab")}});
    const logging::CaptureSink sink;
    ExpectOnlyTheAdapterLeftOut(*this, {"Haptic Debug", 2, "i16", 48000, {"s1a1", "s1a2"}}, "Precondition failure.");
    EXPECT_EQ(oxtest::CountText(sink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
  });
}

}  // namespace
