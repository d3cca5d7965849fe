// The ANC monitor aggregate on an internal build of product 28 over the in-process host: the
// codec with its K67 chip, the six-channel ANC device, the receiver and microphone ports with
// trims. What it refuses, how IO switches ANC, and in monitor mode its host IO, taps and data
// log, driven directly and through its routing action. The host clock is stepped, so IO cycles
// run on the test thread.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "FreshProcess.h"
#include "AncTestSupport.h"
#include "CountingHeap.h"
#include "TempDir.h"
#include "TestDeviceFactory.h"
#include "TestPorts.h"
#include "anc/ANCInterface.h"
#include "anc/AggregateDevice_ANCMonitor.h"
#include "fennick/QBPreferences.h"
#include "harvold/HID.h"
#include "notify/Notify.h"
#include "physical/DeviceInfoListener.h"
#include "physical/DeviceManager.h"
#include "physical/Device_HAL_Common.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "services/NotificationManager.h"

namespace anctest {
namespace {

namespace fs = std::filesystem;
using oxtest::CountStartingWith;
using oxtest::CountText;

// A host device with trims per port type.
class MonitorDevice : public ox::Device_HAL_Common {
 public:
  MonitorDevice(CorvailObjectID inID, const std::string& inUID)
      : Device_HAL_Common(inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)) {}
  // Every port type gets element 0, as this device finds its trims by port type and needs no
  // element to tell them apart.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }
  // A port type without an entry gives an empty list. The result is a copy made under the lock, so
  // a later SetTrims cannot change it in the caller's hands.
  std::vector<float> GetTrimGains(const ox::Port& inPort) const override {
    std::lock_guard<std::mutex> lock(mMutex);
    const auto found = mTrims.find(inPort.GetPortType());
    return found != mTrims.end() ? found->second : std::vector<float>{};
  }
  // The new list replaces the old one whole, which lets a test go from three trims to two.
  void SetTrims(uint32_t inPortType, std::vector<float> inTrims) {
    std::lock_guard<std::mutex> lock(mMutex);
    mTrims[inPortType] = std::move(inTrims);
  }

 private:
  mutable std::mutex mMutex;
  std::map<uint32_t, std::vector<float>> mTrims;
};

// The property that HostRunning reads to learn whether the host itself runs a device's IO.
constexpr uint32_t kRunning = FourCC("goin");

// The preferences are written in the constructor and the host is built in SetUp, so the derived
// fixtures choose the mode merely by their constructor arguments. A test then makes either
// mMonitor or mAction, not both.
class AncMonitorTest : public ::testing::Test {
 protected:
  // Monitor mode takes a key in each of the two preference files, and both follow inMonitorMode.
  // The extra keys are pasted unchanged into the second file's dictionary, so they must be
  // complete key and value elements.
  explicit AncMonitorTest(bool inMonitorMode, const char* inExtraOrvexKeys = "") {
    const char* const head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    const std::string monitor = inMonitorMode ? "<key>EnableTelephonyMonitor</key><integer>1</integer>" : "";
    mPreferences.Write("quarnell.corvail.plist",
                       std::string(head) +
                           "<key>traceanc</key><integer>6</integer><key>traceaggregatedevice</key><integer>6</integer>"
                           "<key>traceutilities</key><integer>6</integer>" +
                           monitor + "</dict></plist>\n");
    mPreferences.Write("quarnell.audio.orvex.plist",
                       std::string(head) + (inMonitorMode ? "<key>EnableEANCTelephonyMonitor</key><integer>1</integer>" : "") +
                           inExtraOrvexKeys + "</dict></plist>\n");
  }

  void SetUp() override {
    // The preference directory and the capture root are set before any singleton or monitor
    // exists, so whatever reads them at creation finds the test's own folders.
    QBPreferencesSetDirectoryForTesting(mPreferences.Path().c_str());
    setenv("ORVEX_CAPTURE_ROOT", mCaptures.Path().c_str(), 1);
    ox::InitializeLogging();
    ox::AsyncExecutorImpl::InitializeShared();
    mHost = corvail::Host::Create();
    mHost->SetClockMode(corvail::ClockMode::kStepped);
    std::string error;
    ASSERT_TRUE(
        mHost->LoadProfile(ORVEX_ANC_FIXTURES "/profiles/monitor28.json", &error, corvail::Host::ProfileUse::kHardware))
        << error;
    // The maker has to be in place before the singletons are created. Devices made without it
    // would not be MonitorDevice objects, and the cast in Find would return null.
    oxtest::SetDeviceMaker([](CorvailObjectID inID, const std::string& inUID) -> std::shared_ptr<ox::PhysicalDevice> {
      return std::make_shared<MonitorDevice>(inID, inUID);
    });
    ox::SingletonFactory_Kelvane::CreateSingletons();
    ox::DeviceManager::GetInstance().GetDeviceListener().SetDeviceFilter(ox::DeviceManager::kAllDevicesFilter);
    // An empty block run synchronously waits for what was queued before it, so device
    // notifications are handled before the lookups below.
    dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
    mCodec = Find("Codec");
    mANCDevice = Find("ANC");
    ASSERT_NE(mCodec, nullptr);
    ASSERT_NE(mANCDevice, nullptr);
    // The chip belongs to the codec and not to the ANC device, so it is found by the codec's
    // object ID.
    mChip = corvail::FindAncChip(*mHost, mCodec->GetObjectID());
    mANCPort = std::make_shared<oxtest::TestPort>(FourCC("panc"), 0, mANCDevice, FourCC("pcbi"), "anc",
                                                  ox::kPortFlag_Input);
    mMicrophone = std::make_shared<oxtest::TestPort>(FourCC("pmbi"), 0, mCodec, FourCC("pcbi"), "mic",
                                                     ox::kPortFlag_Input);
    mReceiver = std::make_shared<oxtest::TestPort>(FourCC("prec"), 0, mCodec, FourCC("pcbi"), "receiver");
    // The microphone's three trims are voice, reference and error, in that order. The receiver has
    // one.
    mCodec->SetTrims(FourCC("pmbi"), {1.0f, 2.0f, 3.0f});
    mCodec->SetTrims(FourCC("prec"), {1.5f});
  }
  // The order follows who points at whom. The action and the monitor were given bare port pointers
  // and go before the ports, the ports go before the singletons that own the devices, and the host
  // goes after them all.
  void TearDown() override {
    mAction.reset();
    mMonitor.reset();
    mANCPort.reset();
    mMicrophone.reset();
    mReceiver.reset();
    // The key state is kept outside the fixture, so a test that leaves the key down would
    // otherwise switch ANC off in the next one.
    harvold::SetHIDVendorKeyState(0xFF09, 0x10, false);
    ox::SingletonFactory_Kelvane::DestroySingletons();
    oxtest::SetDeviceMaker({});
    mHost.reset();
    QBPreferencesSetDirectoryForTesting(nullptr);
  }

  // Gives null for an unknown device and for one of another class. The pointer is borrowed from
  // the device manager and ends with the singletons.
  MonitorDevice* Find(const char* inUID) {
    const TL::QB::StringRef uid = TL::QB::MakeString(inUID);
    return dynamic_cast<MonitorDevice*>(ox::DeviceManager::GetInstance().FindDeviceByUID(uid.get()));
  }
  ox::PhysicalDevicePortAssociation Association() const {
    return ox::PhysicalDevicePortAssociation::ForInputPortOnAllStreams(mANCDevice, mANCPort.get());
  }
  // "vcal" is a call, whose ANC audio may be captured on this build; "vdef" is not.
  ox::DiagnosticsContext Diagnostics(uint32_t inDeviceType) const {
    ox::DiagnosticsContext diagnostics;
    diagnostics.mDeviceIdentity = ox::DeviceIdentity{inDeviceType, 0};
    return diagnostics;
  }
  void MakeMonitor(uint32_t inDeviceType) {
    // The monitor gets the codec and both ports as bare pointers, so they must stay alive for as
    // long as it does.
    mMonitor = std::make_unique<ox::AggregateDevice_ANCMonitor>(Association(), mCodec, mMicrophone.get(),
                                                                mReceiver.get(), inDeviceType,
                                                                Diagnostics(inDeviceType), ox::AggregateDevice::IODelegateList());
  }
  uint32_t HostRunning(CorvailObjectID inDevice) const {
    const CorvailPropertyAddress address{kRunning, kCorvailObjectPropertyScopeGlobal, 0};
    // The status of the call is not looked at, so a failed read shows as 0, which means not
    // running.
    uint32_t running = 0;
    uint32_t size = sizeof(running);
    CorvailObjectGetPropertyData(inDevice, &address, 0, nullptr, &size, &running);
    return running;
  }
  std::string TrimText() const {
    std::string text;
    mMonitor->GetANCInterface()->GetManager()->PrintTrimGains(&text, false);
    return text;
  }
  // The files of the capture root's ANC folder whose names contain the text.
  std::vector<fs::path> CaptureFiles(const std::string& inText) const {
    std::vector<fs::path> files;
    const fs::path folder = mCaptures.Path() / "ANC";
    // The folder may not exist yet, and iterating over it would throw. No folder counts as no
    // files.
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().find(inText) != std::string::npos) files.push_back(entry.path());
    }
    return files;
  }
  static std::string Contents(const fs::path& inPath) {
    // Binary mode keeps the bytes as written, which matters for the filter records and for the
    // zero byte at the end of the information file.
    std::ifstream file(inPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  // Cycles of the monitor's host aggregate, each followed by the work it asked for.
  void RunCycles(uint32_t inCycles) {
    for (uint32_t cycle = 0; cycle < inCycles; ++cycle) {
      // One cycle at a time, because a cycle hands out what earlier deferred work has prepared. A
      // failed assertion here leaves RunCycles but not the calling test.
      ASSERT_TRUE(mHost->StepDevice(mMonitor->GetObjectID(), 1));
      SettleDeferredWork(mMonitor->GetANCInterface()->GetManager()->GetWorkQueue());
    }
  }
  // The marker task goes through the shared executor behind the tasks already queued. Waiting for
  // it also keeps the local promise alive until the task has used it.
  static void SettleExecutor() {
    std::promise<void> done;
    ox::AsyncExecutorImpl::Shared()->Async([&] { done.set_value(); });
    done.get_future().wait();
  }
  // The hearing-aid-compatibility preference, as the accessibility settings announce it.
  static void SetHearingAidCompliance(bool inOn) {
    const TL::QB::StringRef key = TL::QB::MakeString("HearingAidCompliance");
    const TL::QB::StringRef domain = TL::QB::MakeString("quarnell.Accessibility");
    // The value is stored and synchronized before the notification is posted, because a listener
    // woken by the post reads the preference at once.
    QBPreferencesSetAppValue(key.get(), inOn ? kQBBooleanTrue : kQBBooleanFalse, domain.get());
    QBPreferencesAppSynchronize(domain.get());
    notify::post("quarnell.accessibility.hac.status");
  }

  // The folders are declared ahead of the host and the monitor, so they are removed after
  // everything that may still have files in them.
  oxtest::TempDir mPreferences{"orvex-anc-monitor-preferences"};
  oxtest::TempDir mCaptures{"orvex-anc-monitor-captures"};
  std::unique_ptr<corvail::Host> mHost;
  MonitorDevice* mCodec = nullptr;
  MonitorDevice* mANCDevice = nullptr;
  std::shared_ptr<corvail::AncChip> mChip;
  std::shared_ptr<oxtest::TestPort> mANCPort;
  std::shared_ptr<oxtest::TestPort> mMicrophone;
  std::shared_ptr<oxtest::TestPort> mReceiver;
  std::unique_ptr<ox::AggregateDevice_ANCMonitor> mMonitor;
  std::unique_ptr<ox::RoutingHandlerAction_EnableANCMonitor> mAction;
  logging::CaptureSink mSink;
};

// A release-like configuration: no ANC telephony monitor.
class AncMonitorModeOffTest : public AncMonitorTest {
 protected:
  AncMonitorModeOffTest() : AncMonitorTest(false) {}
};

class AncMonitorModeOnTest : public AncMonitorTest {
 protected:
  AncMonitorModeOnTest() : AncMonitorTest(true) {}
};

// "EANCBlocksize" 512: the interface refuses it and keeps no manager. The key is read once per
// process, so each case runs in a fresh one.
class AncMonitorWithoutManagerTest : public AncMonitorTest {
 protected:
  AncMonitorWithoutManagerTest() : AncMonitorTest(true, "<key>EANCBlocksize</key><integer>512</integer>") {}
};

// Gives 0 when the call throws nothing, so comparing with an error status also proves that
// something was thrown. Exceptions of other types pass through and fail the test.
template <class Call>
CorvailStatus StatusThrownBy(Call&& inCall) {
  try {
    inCall();
  } catch (const ox::VLException& error) {
    return error.GetStatus();
  }
  return 0;
}

TEST_F(AncMonitorModeOffTest, WithoutCaptureItServesNothingAndRefusesEverything) {
  MakeMonitor(FourCC("vdef"));
  EXPECT_EQ(CountText(mSink, "Permission to capture ANC audio streams has NOT been granted."), 1u);
  EXPECT_FALSE(mMonitor->HasIOMonitor());
  EXPECT_FALSE(mMonitor->HasDataLog());
  EXPECT_EQ(mMonitor->GetANCInterface()->GetManager()->GetGeneration(), ox::AncManager::kGenerationK67);

  const CorvailPropertyAddress rate{FourCC("nsrt"), kCorvailObjectPropertyScopeGlobal, 0};
  double value = 0;
  uint32_t size = sizeof(value);
  // The rate is refused with the same status whether it is asked for as a raw property or through
  // its own getter.
  EXPECT_EQ(StatusThrownBy([&] { mMonitor->GetPropertyData(rate, 0, nullptr, size, &value); }),
            kCorvailHardwareUnknownPropertyError);
  EXPECT_EQ(StatusThrownBy([&] { mMonitor->GetNominalSampleRate(); }), kCorvailHardwareUnknownPropertyError);

  ox::SampleRateDescription one;
  one.AddRate(mANCDevice->shared_from_this(), 48000.0);
  // A description with one device comes back as a returned status, while one with two devices is
  // thrown as an exception, so a caller has to be ready for both.
  EXPECT_EQ(mMonitor->SetSampleRates(one), kCorvailHardwareUnsupportedOperationError);
  ox::SampleRateDescription two = one;
  two.AddRate(mCodec->shared_from_this(), 44100.0);
  EXPECT_EQ(StatusThrownBy([&] { mMonitor->SetSampleRates(two); }), kCorvailHardwareIllegalOperationError);

  // Unlike the property calls, the DSP calls raise std::logic_error with a fixed text and carry no
  // status.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { mMonitor->HasDSPParameter(1, 2, 3); }, [&] { mMonitor->SetDSPParameter(1, 2, 3, 0.5f); },
           [&] { mMonitor->SetDSPProperty(1, 2, nullptr, 0, false, 0); }}) {
    try {
      call();
      ADD_FAILURE() << "a DSP call was taken";
    } catch (const std::logic_error& error) {
      EXPECT_STREQ(error.what(), "calling this function is illegal.");
    }
  }
}

TEST_F(AncMonitorModeOffTest, TheMicrophoneTrimsCountOnlyAsAFullSet) {
  MakeMonitor(FourCC("vdef"));
  EXPECT_NE(TrimText().find("Voice mic trim, 1.000000\nRef mic trim, 2.000000\nError mic trim, 3.000000\n"
                            "Receiver trim, 1.500000\n"),
            std::string::npos)
      << TrimText();
  // MakeMonitor builds the new monitor before its assignment would destroy the old one. The
  // explicit reset keeps two monitors from sharing the chip.
  mMonitor.reset();
  mCodec->SetTrims(FourCC("pmbi"), {1.0f, 2.0f});
  MakeMonitor(FourCC("vdef"));
  // With two of three trims none is used: all three microphone lines fall back to 0 and the first
  // two values are not taken over. The receiver's trim is judged by itself and stays.
  EXPECT_NE(TrimText().find("Voice mic trim, 0.000000\nRef mic trim, 0.000000\nError mic trim, 0.000000\n"
                            "Receiver trim, 1.500000\n"),
            std::string::npos)
      << TrimText();
}

// The count of log lines runs through the whole test, so each expected number includes the
// switches made before it.
TEST_F(AncMonitorModeOffTest, IOSwitchesANCByThePreferencesAndRunsNoHostIO) {
  MakeMonitor(FourCC("vdef"));
  mMonitor->StartIO(ox::NonNullIOProc);
  EXPECT_EQ(CountText(mSink, "Enabling ANC: 1"), 1u);
  EXPECT_EQ(CountText(mSink, "Starting ANC"), 1u);
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  // With monitor mode off, StartIO works on the chip alone: ANC is on, yet neither the host nor
  // the monitor reports running IO.
  EXPECT_EQ(HostRunning(mMonitor->GetObjectID()), 0u);
  EXPECT_FALSE(mMonitor->IsNonNullIOProcRunning());
  // ANC already on: no second switch.
  mMonitor->StartIO(ox::NonNullIOProc);
  // This prefix also matches lines without a value. "Enabling ANC: 1" itself has been logged once
  // so far and reaches 2 only when ANC comes back further down.
  EXPECT_EQ(CountStartingWith(mSink, "Enabling ANC"), 2u);
  mMonitor->StopIO(ox::NonNullIOProc);
  EXPECT_EQ(CountText(mSink, "Stopping ANC"), 1u);
  // Stopping IO leaves the chip switched on. ANC goes off when a preference or the key says so, or
  // when the monitor is destroyed.
  EXPECT_EQ(mChip->ANCSwitch(), 1u);

  // Hearing-aid compatibility switches it off through the preference listener, and back.
  SetHearingAidCompliance(true);
  // The change arrives through a notification and not through a call of the test, so it is waited
  // for.
  ASSERT_TRUE(WaitFor([&] { return CountText(mSink, "Enabling ANC: 0") == 1; }));
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  SetHearingAidCompliance(false);
  ASSERT_TRUE(WaitFor([&] { return CountText(mSink, "Enabling ANC: 1") == 2; }));
  // So does the vendor key while it is down.
  harvold::SetHIDVendorKeyState(0xFF09, 0x10, true);
  // The test asks for the update itself after changing the key, and so can check the result
  // without waiting.
  mMonitor->UpdateANCEnable();
  EXPECT_EQ(CountText(mSink, "Enabling ANC: 0"), 2u);
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  EXPECT_TRUE(CaptureFiles("").empty());

  // Gone: the listeners first, then ANC off.
  harvold::SetHIDVendorKeyState(0xFF09, 0x10, false);
  // ANC is switched on once more, so that the 0 read after the reset is the work of the
  // destructor.
  mMonitor->UpdateANCEnable();
  mMonitor.reset();
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
  SetHearingAidCompliance(true);
  // This lets a notification that was still on its way be handled before the lines are counted.
  dispatch::sync(ox::NotificationManager::GetInstance().GetQueue(), [] {});
  // The five are the first start, hearing-aid compatibility on and off, and the key down and up. A
  // listener left behind by the destroyed monitor would have added a sixth.
  EXPECT_EQ(CountStartingWith(mSink, "Enabling ANC: "), 5u);
}

TEST_F(AncMonitorModeOnTest, MonitorModeRunsTheHostAndLogsTheANCData) {
  MakeMonitor(FourCC("vcal"));
  EXPECT_EQ(CountText(mSink, "Permission to capture ANC audio streams has been granted."), 1u);
  ASSERT_TRUE(mMonitor->HasIOMonitor());
  ASSERT_TRUE(mMonitor->HasDataLog());
  // Before the first start no format is known.
  EXPECT_EQ(mMonitor->HandleHALIOProc(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kCorvailHardwareBadStreamError);

  mMonitor->StartIO(ox::NonNullIOProc);
  EXPECT_TRUE(mMonitor->IsNonNullIOProcRunning());
  EXPECT_EQ(HostRunning(mMonitor->GetObjectID()), 1u);
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  // All four files exist as soon as IO has started, before the first cycle has run.
  for (const char* name : {"_EANC_Data.csv", "_EANC_Info.csv", "_EANC_SEFilter.bin", "_EANC_WFilter.bin"}) {
    EXPECT_EQ(CaptureFiles(name).size(), 1u) << name;
  }

  // At 1024 frames and 48 kHz a second is 46.875 cycles, so the second boundary falls in cycle 94
  // and 100 cycles go safely past it.
  RunCycles(100);
  mMonitor->StopIO(ox::NonNullIOProc);
  EXPECT_EQ(HostRunning(mMonitor->GetObjectID()), 0u);
  EXPECT_FALSE(mMonitor->IsNonNullIOProcRunning());
  // The text is taken while the manager still exists, to be compared with the information file
  // later.
  const std::string trims = TrimText();
  // The monitor is destroyed before the files are read, so that nothing is still being written to
  // them.
  mMonitor.reset();
  EXPECT_EQ(mChip->ANCSwitch(), 0u);

  const auto only = [&](const char* inName) {
    const std::vector<fs::path> files = CaptureFiles(inName);
    EXPECT_EQ(files.size(), 1u) << inName;
    // An empty string stands in when no file was found, since front() on an empty list would be
    // undefined and end more than this one check.
    return files.empty() ? std::string() : Contents(files.front());
  };
  // A capture per tap.
  for (const char* tap : {"_EANC_VoiceMic", "_EANC_RefMic", "_EANC_ErrMic", "_EANC_DACMonitor", "_EANC_ANCMonitor1",
                          "_EANC_ANCMonitor2"}) {
    EXPECT_EQ(CaptureFiles(tap).size(), 1u) << tap;
  }
  // The information once, with its terminator; a state row after the second period's boundary;
  // a filter snapshot per window.
  EXPECT_EQ(only("_EANC_Info.csv"), trims + std::string(1, '\0'));
  const std::string rows = only("_EANC_Data.csv");
  // The first text handed out begins with an empty line ahead of the header, so the file has to
  // start with a line break.
  EXPECT_EQ(rows.rfind("\n", 0), 0u) << rows;
  const std::string filters = only("_EANC_SEFilter.bin");
  EXPECT_FALSE(filters.empty());
  // A record is 2056 bytes: 8 bytes in front and room for 512 floats. A remainder would mean that
  // a record was cut short.
  EXPECT_EQ(filters.size() % 2056, 0u);
  // Both filter files take one record per snapshot, so they grow by the same amount.
  EXPECT_EQ(only("_EANC_WFilter.bin").size(), filters.size());
}

TEST_F(AncMonitorModeOnTest, CyclesThatFeedTheTapsAndTheDataLogAllocateNothing) {
  MakeMonitor(FourCC("vcal"));
  mMonitor->StartIO(ox::NonNullIOProc);
  std::vector<float> samples(1024 * 6, 0.25f);
  // One buffer with six interleaved channels, 1024 frames long.
  CorvailBufferList input{1, {{6, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()}}};
  const CorvailTimeStamp time{};
  const auto cycle = [&] {
    // The static entry point is called directly, with the monitor as its client data, so the
    // host's own stepping adds nothing to the count.
    return ox::AggregateDevice_ANCMonitor::HALIOProc(mMonitor->GetObjectID(), &time, &input, &time, nullptr, &time,
                                                     mMonitor.get());
  };
  ASSERT_EQ(cycle(), 0);  // the interface sizes its channel lists for the block once
  const dispatch::QueueRef queue = mMonitor->GetANCInterface()->GetManager()->GetWorkQueue();
  size_t allocations = 0;
  // Several logging periods and filter windows, their work settled between cycles.
  for (int n = 0; n < 200; ++n) {
    // Counting covers the cycle alone. The deferred work is settled after End, because it is not
    // bound by the rule against allocating.
    countingheap::Begin();
    cycle();
    allocations += countingheap::End();
    SettleDeferredWork(queue);
  }
  EXPECT_EQ(allocations, 0u);
  mMonitor->StopIO(ox::NonNullIOProc);
  mMonitor.reset();
  const std::vector<fs::path> rows = CaptureFiles("_EANC_Data.csv");
  ASSERT_EQ(rows.size(), 1u);
  // The files must hold data, otherwise a count of 0 could simply mean that the cycles had nothing
  // to log.
  EXPECT_NE(Contents(rows.front()).find('\n'), std::string::npos);
  const std::vector<fs::path> filters = CaptureFiles("_EANC_SEFilter.bin");
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_FALSE(Contents(filters.front()).empty());
}

TEST_F(AncMonitorModeOnTest, TheVendorKeyLeavesMonitorModeAndANCOff) {
  // The key is already down when the monitor is made, so this covers the first start and not a
  // later change. The call type would allow capture, yet no host IO starts and no file is created.
  harvold::SetHIDVendorKeyState(0xFF09, 0x10, true);
  MakeMonitor(FourCC("vcal"));
  mMonitor->StartIO(ox::NonNullIOProc);
  EXPECT_EQ(CountText(mSink, "Enabling ANC: 0"), 1u);
  EXPECT_EQ(HostRunning(mMonitor->GetObjectID()), 0u);
  EXPECT_TRUE(CaptureFiles("").empty());
}

TEST_F(AncMonitorModeOnTest, ALongCycleIsTakenUpTo1024FramesAndDestructionStopsTheHost) {
  MakeMonitor(FourCC("vcal"));
  mMonitor->StartIO(ox::NonNullIOProc);
  // 2048 frames are twice what the interface takes in one cycle.
  std::vector<float> samples(2048 * 6, 0.25f);
  CorvailBufferList input{1, {{6, static_cast<uint32_t>(samples.size() * sizeof(float)), samples.data()}}};
  const CorvailTimeStamp time{};
  EXPECT_EQ(mMonitor->HandleHALIOProc(&time, &input, &time, nullptr, &time, nullptr), 0);
  const CorvailBufferList* channels = mMonitor->GetANCInterface()->GetANCChannelBuffers();
  // Each channel gets 1024 floats, or 4096 bytes, and the rest of the cycle is dropped. The check
  // below reads the last sample of the last channel, which shows that the copy went right up to
  // the limit.
  EXPECT_EQ(channels->mBuffers[0].mDataByteSize, 1024u * sizeof(float));
  EXPECT_EQ(static_cast<const float*>(channels->mBuffers[5].mData)[1023], 0.25f);
  // The assertion line is sent through the shared executor, so it is settled before the line is
  // counted.
  SettleExecutor();
  EXPECT_EQ(CountSentLines(mSink, "ASSERTION FAILURE: \"IO framesize is too large.\""), 1u);
  // Destroyed while its host runs: the host stops before the interface goes.
  const CorvailObjectID aggregate = mMonitor->GetObjectID();
  mMonitor.reset();
  EXPECT_EQ(CountText(mSink, "Stopping IO type NonNullIOProc on AggregateDevice " + std::to_string(aggregate) + "."), 1u);
}

TEST_F(AncMonitorWithoutManagerTest, CyclesWithoutAManagerReportItOnce) {
  oxtest::ExpectInAFreshProcess([&] {
    MakeMonitor(FourCC("vcal"));
    EXPECT_EQ(CountText(mSink, "Return status = -10851"), 1u);
    // Creating the monitor succeeds even though its interface holds no manager, so code that uses
    // GetManager has to allow for null.
    ASSERT_EQ(mMonitor->GetANCInterface()->GetManager(), nullptr);
    mMonitor->StartIO(ox::NonNullIOProc);
    ASSERT_EQ(HostRunning(mMonitor->GetObjectID()), 1u);
    // Three cycles go through the same path, and the count of 1 below shows that the second and
    // third stay silent.
    ASSERT_TRUE(mHost->StepDevice(mMonitor->GetObjectID(), 3));
    SettleExecutor();
    EXPECT_EQ(CountSentLines(mSink, "mAncManager is null, cannot query channel offset"), 1u);
    // The cycles have to notice the null manager by themselves and not by way of a caught
    // exception.
    EXPECT_EQ(CountStartingWith(mSink, "Standard Library exception thrown HandleHALIOProc()"), 0u);
    mMonitor->StopIO(ox::NonNullIOProc);
  });
}

// The routing action beside a receiver route: the monitor follows the receiver's IO and gives way
// to the speaker's; the K67 gets its trims once its program runs.
TEST_F(AncMonitorModeOnTest, TheActionRunsTheMonitorWhileTheReceiverPlays) {
  ox::DeviceInfoListener& listener = ox::DeviceInfoListener::GetInstance();
  // Other parts may have registered listeners already, so the test compares with this count and
  // not with fixed numbers.
  const size_t listenersBefore = listener.CountListeners();
  mAction = std::make_unique<ox::RoutingHandlerAction_EnableANCMonitor>(
      Association(), mCodec, mMicrophone.get(), mReceiver.get(), FourCC("vcal"), Diagnostics(FourCC("vcal")));
  EXPECT_EQ(listener.CountListeners(), listenersBefore + 1);
  EXPECT_EQ(CountStartingWith(mSink, "ASSERTION FAILURE"), 0u);

  using Type = ox::DeviceInfoNotificationType;
  const auto notify = [&](uint32_t inPort, Type inType) {
    listener.NotifyListeners(ox::DeviceIdentity{FourCC("vcal"), 0}, {inPort}, inType, 0);
    // Waiting for the delivery lets the checks after each notification look at the result at once.
    listener.WaitForDelivery();
  };
  const CorvailObjectID aggregate = mAction->GetMonitor().GetObjectID();
  notify(FourCC("prec"), Type::IODidStart);
  EXPECT_EQ(mChip->ANCSwitch(), 1u);
  EXPECT_EQ(HostRunning(aggregate), 1u);
  // The trims are applied by the manager's polling and not by the notification, so they need a
  // wait. The values are the fixture's three microphone trims followed by the receiver's.
  ASSERT_TRUE(WaitFor([&] {
    return CountText(mSink, "ANC V4 ApplyTrimGains:1.000000:2.000000:3.000000:1.500000") == 1;
  }));
  // The speaker stops the host although the receiver has not stopped.
  notify(FourCC("pspk"), Type::IODidStart);
  EXPECT_EQ(HostRunning(aggregate), 0u);
  notify(FourCC("pspk"), Type::IODidStop);
  // The receiver's start is still remembered, so the end of the speaker's IO is enough to bring
  // the host back without a new start.
  EXPECT_EQ(HostRunning(aggregate), 1u);
  notify(FourCC("prec"), Type::IODidStop);
  EXPECT_EQ(HostRunning(aggregate), 0u);
  // The host is stopped, but ANC stays on in the chip until the action is destroyed.
  EXPECT_EQ(mChip->ANCSwitch(), 1u);

  mAction.reset();
  // The action has taken its listener back, so a later notification cannot reach the destroyed
  // object.
  EXPECT_EQ(listener.CountListeners(), listenersBefore);
  EXPECT_EQ(mChip->ANCSwitch(), 0u);
}

}  // namespace
}  // namespace anctest
