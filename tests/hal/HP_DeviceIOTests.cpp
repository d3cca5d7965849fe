// In its program with the control tests: one host with a base plug-in serves every case.
// Device IO: IO procedure lists and their buffers, the command machinery and the engine hooks,
// the IO buffer frame size and time, and the device IO entries of the interface table driven
// through the in-process host.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "hal/IOMonitor.h"
#include "fennick/QBUUID.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_HardwarePlugInInterface.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace {

using corvail::FourCC;
using ox::HP_Device;
using ox::HP_IOProcList;
using ox::IOProcBufferHeader;
using ox::IOProcEntry;

constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
constexpr CorvailStatus kBadDevice = kCorvailHardwareBadDeviceError;
constexpr CorvailStatus kWhat = kCorvailHardwareUnspecifiedError;

using oxtest::gHost;
using oxtest::gPlugIn;
using oxtest::gPlugInID;

CorvailHardwarePlugInInterface& Table() { return ox::HP_HardwarePlugInInterface(); }
CorvailHardwarePlugInRef Ref() { return gPlugIn->GetInterface(); }

CorvailObjectID NewID(CorvailClassID classID) {
  CorvailObjectID id = 0;
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(Ref(), gPlugInID, classID, &id), 0);
  return id;
}

void SetSystemFlag(const char (&selector)[5], uint32_t value) {
  ASSERT_EQ(
      gHost->ChangeObjectProperty(kCorvailObjectSystemObject, {FourCC(selector), kCorvailObjectPropertyScopeGlobal, 0},
                                  corvail::PropertyValue::Of(value)),
      0);
  gHost->WaitForIdle();
}

// Lines sent through the executor are written on its thread, in order: wait for a marker.
void FlushExecutor() {
  ox::AsyncExecutorImpl::InitializeShared();
  auto done = std::make_shared<std::promise<void>>();
  ox::AsyncExecutorImpl::Shared()->Async([done] { done->set_value(); });
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// ---------------------------------------------------------------------------------------------
ox::VLStreamBasicDescription PCM(uint32_t channels, uint32_t bytesPerSample = 4, double rate = 48000) {
  ox::VLStreamBasicDescription format;
  format.mSampleRate = rate;
  format.mFormatID = kCorvailFormatLinearPCM;
  format.mFormatFlags = kCorvailFormatFlagIsSignedInteger | kCorvailFormatFlagIsPacked;
  format.mBytesPerPacket = bytesPerSample * channels;
  format.mFramesPerPacket = 1;
  format.mBytesPerFrame = bytesPerSample * channels;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = 8 * bytesPerSample;
  return format;
}

class TestStream : public ox::HP_Stream {
 public:
  TestStream(HP_Device* device, bool isInput, uint32_t startingChannel, const ox::VLStreamBasicDescription& format)
      : HP_Stream(NewID(kCorvailStreamClassID), kCorvailStreamClassID, gPlugIn, device, isInput, startingChannel) {
    Initialize();
    GetFormatList()->SetCurrentFormat(format);
  }
  ~TestStream() override { Teardown(); }
  bool ApplyPhysicalFormat(const ox::VLStreamBasicDescription&) override { return true; }
  void RegisterIOBuffer(uint32_t tag, uint32_t size, void* address) override {
    mRegistered.push_back({tag, size, address});
  }
  void UnregisterIOBuffer(uint32_t tag, uint32_t size, void* address) override {
    mUnregistered.push_back({tag, size, address});
  }
  struct Region {
    uint32_t tag;
    uint32_t size;
    void* address;
  };
  std::vector<Region> mRegistered, mUnregistered;
};

CorvailStatus NoIO(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                   CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}
CorvailStatus ClockedIO(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                        CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}
CorvailStatus OtherIO(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                      CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

// Records the engine hooks; can defer or refuse commands, fail the engine and hold an IO monitor
// for its commands, as the virtual device does.
class TestDevice : public HP_Device {
 public:
  TestDevice() : HP_Device(NewID(kCorvailDeviceClassID), kCorvailDeviceClassID, gPlugIn) { Initialize(); }
  ~TestDevice() override {
    DiscardPendingCommands();
    Teardown();
  }

  bool IsIOEngineRunning() const override { return mRunning; }
  void StartIOEngine(bool isNull) override {
    mEngine.push_back(isNull ? "start null" : "start");
    if (mEngineFailure) mEngineFailure();
  }
  void StartIOEngineAtTime(const CorvailTimeStamp& time, uint32_t, bool isNull) override {
    mEngine.push_back(std::string(isNull ? "start null" : "start") + " at " + std::to_string(time.mSampleTime));
    if (mEngineFailure) mEngineFailure();
  }
  void StopIOEngine(bool isNull) override { mEngine.push_back(isNull ? "stop null" : "stop"); }
  double GetActualSampleRate() const override { return mActualRate; }
  void GetEngineCurrentTime(CorvailTimeStamp& ioTime) const override { ioTime.mSampleTime = 4096.0; }

  bool CanRunCommandNow(const ox::HP_DeviceCommand*) const override { return !mInCycle; }
  bool BeginCommand(const ox::HP_DeviceCommand* command, uint32_t& outSavedState) override {
    outSavedState = 0;
    if (mRefuseCommands) return false;
    if (mUseMonitor) outSavedState = mMonitor.LockForCommand(command != nullptr ? command->GetTag() : 0);
    return true;
  }
  void EndCommand(uint32_t savedState) override { mMonitor.UnlockForCommand(savedState); }
  ox::IOMonitor* GetIOMonitor() const override { return mUseMonitor ? &mMonitor : nullptr; }

  void IOBufferFrameSizeChanged(bool notify, std::vector<CorvailPropertyAddress>*) override {
    mSizeChanges.push_back(notify);
  }
  void PropertiesChanged(uint32_t count, const CorvailPropertyAddress* addresses, bool reportNow) override {
    for (uint32_t i = 0; i < count; ++i) mReported.push_back(addresses[i].mSelector);
    mReportedUnderMonitor = mMonitor.IsHeldByCurrentThread();
    EXPECT_TRUE(reportNow);
  }

  // One IO cycle as the virtual device runs it: started entries get their own output lists,
  // commands made meanwhile wait, and run once the cycle is over.
  void RunCycle() {
    mInCycle = true;
    const CorvailTimeStamp now{};
    for (IOProcEntry* entry : GetIOProcList()->GetEntries()) {
      if (!entry->mStarted || entry->mIOProc == nullptr) continue;
      HP_IOProcList::FillIOBufferList(this, false, entry->mOutputBufferList, entry->mOutputBuffers);
      entry->mIOProc(GetObjectID(), &now, nullptr, &now, entry->mOutputBufferList, &now, entry->mClientData);
    }
    mInCycle = false;
    RunPendingCommands();
  }

  using HP_Device::AddStream;
  using HP_Device::RemoveStream;

  bool mRunning = false;
  double mActualRate = 48000.0;
  bool mInCycle = false;
  bool mRefuseCommands = false;
  bool mUseMonitor = false;
  mutable ox::IOMonitor mMonitor;
  std::function<void()> mEngineFailure;
  std::vector<std::string> mEngine;
  std::vector<bool> mSizeChanges;
  std::vector<CorvailPropertySelector> mReported;
  bool mReportedUnderMonitor = true;
};

CorvailStatus StatusOf(const std::function<void()>& call) {
  try {
    call();
    return 0;
  } catch (const ox::VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return kWhat;
  }
}

class DeviceIOTest : public ::testing::Test {
 protected:
  // Streams are added by the tests that need them, so that each sees its own layout.
  TestStream* AddStream(bool isInput, const ox::VLStreamBasicDescription& format) {
    const uint32_t channel = 1 + static_cast<uint32_t>(mDevice.GetNumberStreams(isInput)) * 8;
    mStreams.push_back(std::make_unique<TestStream>(&mDevice, isInput, channel, format));
    mDevice.AddStream(mStreams.back().get());
    return mStreams.back().get();
  }
  bool Logged(const std::string& text) const { return mLog.FindContaining(text).has_value(); }
  void TearDown() override {
    for (const auto& stream : mStreams) mDevice.RemoveStream(stream.get());
  }

  logging::CaptureSink mLog;
  TestDevice mDevice;
  std::vector<std::unique_ptr<TestStream>> mStreams;
};

HP_IOProcList& List(TestDevice& device) { return *device.GetIOProcList(); }

// ---------------------------------------------------------------------------------------------
// IO procedure lists
TEST_F(DeviceIOTest, StartAndStopCountOnlyRealChanges) {
  HP_IOProcList& list = List(mDevice);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  std::vector<uint32_t> started;
  for (const auto& step : std::vector<std::function<void()>>{
           [&] { list.StartIOProc(entry->GetID()); }, [&] { list.StartIOProc(&NoIO); },
           [&] { list.StopIOProc(entry->GetID()); }, [&] { list.StopIOProc(entry->GetID()); }}) {
    step();
    started.push_back(list.GetStartedCount());
  }
  EXPECT_EQ(started, (std::vector<uint32_t>{1, 1, 0, 0}));

  list.StartIOProc(nullptr);
  list.StartIOProc(nullptr);
  for (int i = 0; i < 3; ++i) list.StopIOProc(nullptr);
  EXPECT_EQ(list.GetNullProcStartCount(), 0u);
  list.StopIOProc(reinterpret_cast<CorvailDeviceIOProcID>(&started));  // unknown: nothing
  EXPECT_EQ(list.GetStartedCount(), 0u);
}

TEST_F(DeviceIOTest, PerIOProcOutputBuffersFollowUsageAndCarryTheirHeader) {
  TestStream* first = AddStream(false, PCM(2, 2));  // 4 bytes per frame
  TestStream* second = AddStream(false, PCM(2, 2));
  HP_IOProcList& list = List(mDevice);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  const bool usage[] = {true, false};
  list.SetIOProcStreamUsage(entry->GetID(), false, 2, usage);
  list.StartIOProc(entry->GetID());

  ASSERT_EQ(entry->mOutputBuffers.size(), 2u);
  IOProcBufferHeader* buffer = entry->mOutputBuffers[0];
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(entry->mOutputBuffers[1], nullptr);
  EXPECT_EQ(buffer->mDataSize, 2048u);
  EXPECT_EQ(buffer->mFrameCount, 512u);
  EXPECT_EQ(buffer->mCapacity, 2048u);
  EXPECT_EQ(buffer->mDataSizeForList, 2048u);
  const CorvailBufferList* own = entry->mOutputBufferList;
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->mNumberBuffers, 2u);
  EXPECT_EQ(own->mBuffers[0].mNumberChannels, 2u);
  EXPECT_EQ(own->mBuffers[0].mDataByteSize, 2048u);
  EXPECT_EQ(own->mBuffers[0].mData, HP_IOProcList::GetBufferData(buffer));
  EXPECT_EQ(own->mBuffers[1].mDataByteSize, 2048u);
  EXPECT_EQ(own->mBuffers[1].mData, nullptr);
  EXPECT_EQ(list.GetSharedBufferList(false), nullptr);  // mode 2 has no shared list
  // Only the stream given a buffer hears of it: its data area, as the list is not whole-buffer.
  ASSERT_EQ(first->mRegistered.size(), 1u);
  EXPECT_EQ(first->mRegistered[0].size, 2048u);
  EXPECT_EQ(first->mRegistered[0].address, HP_IOProcList::GetBufferData(buffer));
  EXPECT_TRUE(second->mRegistered.empty());

  list.StopIOProc(entry->GetID());
  EXPECT_EQ(entry->mOutputBufferList, nullptr);
  EXPECT_TRUE(entry->mOutputBuffers.empty());
  ASSERT_EQ(first->mUnregistered.size(), 1u);
  EXPECT_EQ(first->mUnregistered[0].tag, first->mRegistered[0].tag);
  EXPECT_EQ(first->mUnregistered[0].size, 2048u);
  EXPECT_EQ(first->mUnregistered[0].address, first->mRegistered[0].address);
  EXPECT_TRUE(second->mUnregistered.empty());
}

TEST_F(DeviceIOTest, SharedInputBuffersServeTheStreamsOfStartedEntries) {
  AddStream(true, PCM(1));
  AddStream(true, PCM(1));
  HP_IOProcList& list = List(mDevice);
  IOProcEntry* a = list.AddEntry(&NoIO, nullptr, true);
  IOProcEntry* b = list.AddEntry(&OtherIO, nullptr, true);
  const bool first[] = {true, false};
  const bool second[] = {false, true};
  list.SetIOProcStreamUsage(a->GetID(), true, 2, first);
  list.SetIOProcStreamUsage(b->GetID(), true, 2, second);
  auto shared = [&] {
    std::vector<bool> present;
    for (const IOProcBufferHeader* buffer : list.GetSharedBuffers(true)) present.push_back(buffer != nullptr);
    return present;
  };

  list.StartIOProc(a->GetID());
  list.StartIOProc(b->GetID());
  EXPECT_EQ(shared(), (std::vector<bool>{true, true}));
  EXPECT_EQ(a->mInputBufferList, nullptr);  // mode 1: no own input list
  list.StopIOProc(a->GetID());
  EXPECT_EQ(shared(), (std::vector<bool>{false, true}));
  list.StopIOProc(b->GetID());
  EXPECT_EQ(shared(), (std::vector<bool>{false, false}));
  ASSERT_NE(list.GetSharedBufferList(true), nullptr);  // kept, sizes only
  EXPECT_EQ(list.GetSharedBufferList(true)->mNumberBuffers, 2u);
}

TEST_F(DeviceIOTest, StreamUsageKeepsOneFlagPerStreamAndEmptyMeansAll) {
  AddStream(true, PCM(1));
  AddStream(true, PCM(1));
  HP_IOProcList& list = List(mDevice);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  list.StartIOProc(entry->GetID());
  const bool flags[] = {false, true, false, true};
  const struct {
    const char* what;
    uint32_t count;
    std::vector<bool> stored;
    std::vector<bool> inUse;
  } cases[] = {
      {"never set", 99, {}, {true, true}},
      {"more flags than streams", 4, {false, true}, {false, true}},
      {"fewer flags than streams", 1, {false}, {false, true}},
      {"no flags", 0, {}, {true, true}},
  };
  for (const auto& c : cases) {
    if (c.count != 99) list.SetIOProcStreamUsage(entry->GetID(), true, c.count, flags);
    EXPECT_EQ(entry->mInputStreamUsage, c.stored) << c.what;
    EXPECT_EQ(list.GetStreamsInUse(true), c.inUse) << c.what;
  }
}

TEST_F(DeviceIOTest, FillIOBufferListClearsOutputAlwaysAndInputUnlessMutedUser) {
  AddStream(false, PCM(2));
  AddStream(true, PCM(2));
  HP_IOProcList& list = List(mDevice);
  list.SetBufferMode(true, ox::kIOBufferModePerIOProc);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  list.StartIOProc(entry->GetID());
  ASSERT_NE(entry->mInputBuffers.at(0), nullptr);
  ASSERT_NE(entry->mOutputBuffers.at(0), nullptr);
  auto* input = static_cast<uint8_t*>(HP_IOProcList::GetBufferData(entry->mInputBuffers[0]));
  auto* output = static_cast<uint8_t*>(HP_IOProcList::GetBufferData(entry->mOutputBuffers[0]));
  const uint32_t capacity = entry->mOutputBuffers[0]->mCapacity;

  const struct {
    uint32_t user, muted;
    bool inputKept;
  } cases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  for (const auto& c : cases) {
    SetSystemFlag("user", c.user);
    SetSystemFlag("pmut", c.muted);
    std::memset(input, 0x5A, capacity);
    std::memset(output, 0x5A, capacity);
    entry->mOutputBufferList->mBuffers[0] = {};
    HP_IOProcList::FillIOBufferList(&mDevice, true, entry->mInputBufferList, entry->mInputBuffers);
    HP_IOProcList::FillIOBufferList(&mDevice, false, entry->mOutputBufferList, entry->mOutputBuffers);
    EXPECT_EQ(input[capacity - 1], c.inputKept ? 0x5A : 0) << c.user << c.muted;
    EXPECT_EQ(output[0], 0);
    EXPECT_EQ(output[capacity - 1], 0);
    const CorvailBuffer& filled = entry->mOutputBufferList->mBuffers[0];
    EXPECT_EQ(filled.mNumberChannels, 2u);
    EXPECT_EQ(filled.mDataByteSize, 512u * 8);
    EXPECT_EQ(filled.mData, output);
  }
  SetSystemFlag("user", 1);
  SetSystemFlag("pmut", 0);
}

TEST_F(DeviceIOTest, FillIOBufferListNeverWritesPastTheListItWasGiven) {
  AddStream(false, PCM(2));
  struct {
    CorvailBufferList list;
    CorvailBuffer guard;
  } oneBuffer{};
  oneBuffer.list.mNumberBuffers = 1;
  oneBuffer.guard = {0xAAAA, 0xBBBB, &oneBuffer};
  AddStream(false, PCM(2));  // a stream arrived after the list was made
  const std::vector<IOProcBufferHeader*> noBuffers;
  HP_IOProcList::FillIOBufferList(&mDevice, false, &oneBuffer.list, noBuffers);
  EXPECT_EQ(oneBuffer.list.mBuffers[0].mDataByteSize, 512u * 8);
  EXPECT_EQ(oneBuffer.guard.mNumberChannels, 0xAAAAu);
  EXPECT_EQ(oneBuffer.guard.mDataByteSize, 0xBBBBu);
  HP_IOProcList::FillIOBufferList(&mDevice, false, nullptr, noBuffers);  // no list: nothing
}

TEST_F(DeviceIOTest, ADirectionWithoutStreamsHasAnEmptyList) {
  AddStream(false, PCM(2));
  HP_IOProcList& list = List(mDevice);
  list.SetBufferMode(true, ox::kIOBufferModePerIOProc);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  list.StartIOProc(entry->GetID());
  ASSERT_NE(entry->mInputBufferList, nullptr);
  EXPECT_EQ(entry->mInputBufferList->mNumberBuffers, 0u);
  EXPECT_TRUE(entry->mInputBuffers.empty());
}

// The stream's format changes on another thread (as a relayed format change does, under a lock
// the IO start does not hold): every start sizes its buffers from one whole format.
TEST_F(DeviceIOTest, StartsSizeBuffersFromOneWholeFormatWhileAnotherThreadChangesIt) {
  TestStream* stream = AddStream(false, PCM(2, 2));
  HP_IOProcList& list = List(mDevice);
  IOProcEntry* entry = list.AddEntry(&NoIO, nullptr, true);
  std::atomic<bool> done{false};
  std::atomic<uint32_t> writes{0};
  std::thread writer([&] {
    while (!done.load()) {
      stream->GetFormatList()->SetCurrentFormat(PCM(1, 2));
      stream->GetFormatList()->SetCurrentFormat(PCM(2, 2));
      writes.fetch_add(1);
    }
  });
  while (writes.load() == 0) std::this_thread::yield();
  uint32_t torn = 0;
  for (int i = 0; i < 500; ++i) {
    list.StartIOProc(entry->GetID());
    const CorvailBuffer& buffer = entry->mOutputBufferList->mBuffers[0];
    if (buffer.mDataByteSize != buffer.mNumberChannels * 2u * 512u) ++torn;
    list.StopIOProc(entry->GetID());
  }
  done.store(true);
  writer.join();
  EXPECT_EQ(torn, 0u) << "buffers sized for one format and labelled with another";
}

// ---------------------------------------------------------------------------------------------
// Engine hooks: each step starts or stops 'A' and 'B' (IO procedures with IDs), '0' (the null
// procedure) or 'C' (a clocked IO procedure); '*' stops everything.
TEST_F(DeviceIOTest, EngineHooksFollowRealStateChanges) {
  AddStream(false, PCM(2));
  const struct {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> engine;
  } cases[] = {
      {"second IO proc while one runs", {"+A", "+B"}, {"start"}},
      {"null while an IO proc runs", {"+A", "+0"}, {"start"}},
      {"repeated start of the only IO proc", {"+A", "+A"}, {"start"}},
      {"stop of an IO proc never started", {"-A"}, {}},
      {"null stop at count 0", {"-0"}, {}},
      {"two null starts need two stops", {"+0", "+0", "-0", "-0"}, {"start null", "stop null"}},
      {"null stop while an IO proc runs", {"+A", "+0", "-0"}, {"start", "stop null"}},
      {"last IO proc stop while null runs", {"+0", "+A", "-A"}, {"start null", "stop"}},
      {"last of two IO procs", {"+A", "+B", "-A", "-B"}, {"start", "stop"}},
      {"clocked list has its own engine test", {"+A", "+C", "-C", "-A"}, {"start", "start", "stop", "stop"}},
      {"stop all with only the clocked list started", {"+C", "*"}, {"start", "stop"}},
      {"stop all with both kinds started", {"+0", "+A", "*"}, {"start null", "stop null", "stop"}},
  };
  for (const auto& c : cases) {
    TestDevice device;
    TestStream stream(&device, false, 1, PCM(2));
    device.AddStream(&stream);
    const CorvailDeviceIOProcID a = device.CreateIOProcID(&NoIO, nullptr);
    const CorvailDeviceIOProcID b = device.CreateIOProcID(&OtherIO, nullptr);
    const CorvailDeviceIOProcID clocked = device.CreateIOProcIDWithClockedProc(&NoIO, nullptr);
    for (const std::string& step : c.steps) {
      const char which = step[step.size() - 1];
      const CorvailDeviceIOProcID id = which == 'A' ? a : which == 'B' ? b : which == 'C' ? clocked : nullptr;
      if (step == "*") {
        device.StopAllIOProcs();
      } else if (step[0] == '+') {
        device.StartIOProc(id);
      } else {
        device.StopIOProc(id);
      }
    }
    EXPECT_EQ(device.mEngine, c.engine) << c.what;
    device.RemoveStream(&stream);
  }
}

TEST_F(DeviceIOTest, AFailedEngineStartUndoesTheStart) {
  AddStream(false, PCM(2));
  const CorvailDeviceIOProcID id = mDevice.CreateIOProcID(&NoIO, nullptr);
  const struct {
    const char* what;
    std::function<void()> failure;
    CorvailStatus expected;
    uint32_t startedAfter;
  } cases[] = {
      {"status", [] { throw ox::VLException(static_cast<int32_t>(FourCC("!hog"))); },
       static_cast<CorvailStatus>(FourCC("!hog")), 0},
      {"standard exception", [] { throw std::runtime_error("engine"); }, kWhat, 0},
      {"status 0 is success", [] { throw ox::VLException(0); }, 0, 1},
  };
  for (const auto& c : cases) {
    mLog.Clear();
    mDevice.mEngineFailure = c.failure;
    EXPECT_EQ(StatusOf([&] { mDevice.StartIOProc(id); }), c.expected) << c.what;
    EXPECT_EQ(List(mDevice).GetStartedCount(), c.startedAfter) << c.what;
    if (c.expected != 0) {
      EXPECT_TRUE(Logged("\"error starting the io engine\"")) << c.what;
    }
  }
  mDevice.mEngineFailure = nullptr;
  mDevice.StopIOProc(id);
}

TEST_F(DeviceIOTest, PendingCommandsRunOldestFirstAtTheEndOfTheCycle) {
  AddStream(false, PCM(2));
  CorvailDeviceIOProcID id = nullptr;
  auto& t = Table();
  const CorvailObjectID deviceID = mDevice.GetObjectID();
  // The client stops and restarts itself from inside its IO procedure.
  static std::function<void()> sInside;
  sInside = [&] {
    EXPECT_EQ(t.DeviceStop(Ref(), deviceID, id), 0);
    EXPECT_EQ(t.DeviceStart(Ref(), deviceID, id), 0);
    EXPECT_EQ(mDevice.mEngine, (std::vector<std::string>{"start"}));  // nothing ran yet
  };
  const CorvailDeviceIOProc proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*,
                                      const CorvailTimeStamp*, CorvailBufferList*, const CorvailTimeStamp*,
                                      void*) -> CorvailStatus {
    sInside();
    return 0;
  };
  ASSERT_EQ(t.DeviceCreateIOProcID(Ref(), deviceID, proc, nullptr, &id), 0);
  ASSERT_EQ(t.DeviceStart(Ref(), deviceID, id), 0);
  mDevice.RunCycle();
  EXPECT_EQ(mDevice.mEngine, (std::vector<std::string>{"start", "stop", "start"}));
  EXPECT_EQ(List(mDevice).GetStartedCount(), 1u);
  FlushExecutor();
  sInside = nullptr;
  mDevice.StopIOProc(id);
}

TEST_F(DeviceIOTest, ARefusedCommandIsDroppedWithoutAnError) {
  AddStream(false, PCM(2));
  const CorvailDeviceIOProcID id = mDevice.CreateIOProcID(&NoIO, nullptr);
  mDevice.mRefuseCommands = true;
  EXPECT_EQ(StatusOf([&] { mDevice.StartIOProc(id); }), 0);
  EXPECT_EQ(mDevice.CreateIOProcID(&OtherIO, nullptr), nullptr);
  mDevice.mInCycle = true;
  mDevice.StartIOProc(id);
  mDevice.mInCycle = false;
  mDevice.RunPendingCommands();  // refused again, destroyed
  EXPECT_TRUE(mDevice.mEngine.empty());
  EXPECT_EQ(List(mDevice).GetStartedCount(), 0u);
}

TEST_F(DeviceIOTest, IOProcIDsAndTheirRefusals) {
  AddStream(false, PCM(2));
  // data3 never gets an ID; the address after data1 may be data2's, so it is no fresh one.
  int data1 = 0, data2 = 0, data3 = 0;
  const CorvailDeviceIOProcID first = mDevice.CreateIOProcID(&NoIO, &data1);
  const CorvailDeviceIOProcID second = mDevice.CreateIOProcID(&NoIO, &data2);
  EXPECT_NE(first, second);
  EXPECT_TRUE(mDevice.IsIOProcKnown(first));
  EXPECT_TRUE(mDevice.IsIOProcKnown(&NoIO));
  mDevice.AddIOProc(&OtherIO, nullptr);
  auto block = std::make_shared<const CorvailDeviceIOBlockFunction>([](auto...) {});
  const CorvailDeviceIOProcID blockID = mDevice.CreateIOProcIDWithBlock(nullptr, block);
  EXPECT_NE(blockID, nullptr);

  const struct {
    const char* what;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"same pair", [&] { mDevice.CreateIOProcID(&NoIO, &data1); },
       "An IOProc ID has already been created for the given IOProc"},
      {"added without an ID", [&] { mDevice.CreateIOProcID(&OtherIO, &data1); },
       "An IOProc ID has already been created for the given IOProc"},
      {"same block", [&] { mDevice.CreateIOProcIDWithBlock(nullptr, block); },
       "An IOProc ID has already been created for the given IOBlock"},
      {"added twice", [&] { mDevice.AddIOProc(&OtherIO, nullptr); }, "IOProc was already added"},
      {"start unknown", [&] { mDevice.StartIOProc(reinterpret_cast<CorvailDeviceIOProcID>(&data1)); },
       "IOProc wasn't previously added"},
      {"usage unknown",
       [&] { mDevice.SetIOProcStreamUsage(reinterpret_cast<CorvailDeviceIOProcID>(&data1), false, 0, nullptr); },
       "IOProc wasn't previously added"},
      {"no input section",
       [&] { mDevice.StartIOProcAtTime(first, CorvailTimeStamp{}, kCorvailDeviceStartTimeIsInputFlag); },
       "Device doesn't have the given section"},
      {"in the IO cycle",
       [&] {
         mDevice.mInCycle = true;
         mDevice.CreateIOProcID(&NoIO, &data3);
       },
       "Can't create the IOProc ID in the current thread context.\""},
      {"clocked in the IO cycle",
       [&] {
         mDevice.mInCycle = true;
         mDevice.CreateIOProcIDWithClockedProc(&ClockedIO, nullptr);
       },
       "Can't create the IOProc ID in the current thread context\""},
  };
  for (const auto& c : cases) {
    mLog.Clear();
    EXPECT_EQ(StatusOf(c.call), kNope) << c.what;
    mDevice.mInCycle = false;
    EXPECT_TRUE(Logged(c.text)) << c.what;
  }

  const CorvailDeviceIOProcID clocked = mDevice.CreateIOProcIDWithClockedProc(&ClockedIO, nullptr);
  EXPECT_EQ(StatusOf([&] { mDevice.RemoveIOProc(clocked); }), kNope);
  mDevice.RemoveIOProc(&OtherIO);
  EXPECT_EQ(List(mDevice).FindByIOProc(&OtherIO), nullptr);
  mDevice.DestroyIOProcID(first);
  EXPECT_FALSE(mDevice.IsIOProcKnown(first));
  EXPECT_TRUE(mDevice.IsIOProcKnown(second));
}

TEST_F(DeviceIOTest, StartAtTimeStoresTheTimeAndNullStartsAtOnce) {
  AddStream(false, PCM(2));
  const CorvailDeviceIOProcID id = mDevice.CreateIOProcID(&NoIO, nullptr);
  CorvailTimeStamp when{};
  when.mSampleTime = 1024.0;
  mDevice.StartIOProcAtTime(nullptr, when, 0);
  mDevice.StopIOProc(nullptr);
  mDevice.StartIOProcAtTime(id, when, kCorvailDeviceStartTimeDontConsultHostFlag);  // the output side
  EXPECT_EQ(mDevice.mEngine, (std::vector<std::string>{"start null", "stop null", "start at 1024.000000"}));
  const IOProcEntry* entry = List(mDevice).Find(id);
  ASSERT_NE(entry, nullptr);
  CorvailTimeStamp early{}, late{};
  early.mSampleTime = 1000.0;
  late.mSampleTime = 1024.0;
  EXPECT_FALSE(entry->HasReachedStartTime(&late, &early));
  EXPECT_TRUE(entry->HasReachedStartTime(&early, &late));
  mDevice.StopIOProc(id);
}

// ---------------------------------------------------------------------------------------------
// IO buffer frame size and time
TEST_F(DeviceIOTest, BufferFrameSizeChangesRebuildBuffersAndReportOnlyWhenAsked) {
  AddStream(false, PCM(2));  // 48 kHz: 15 to 12000 frames
  mDevice.mUseMonitor = true;
  const CorvailDeviceIOProcID id = mDevice.CreateIOProcID(&NoIO, nullptr);
  mDevice.StartIOProc(id);
  const struct {
    uint32_t size;
    bool silently;
    CorvailStatus expected;
    std::vector<bool> changes;
    size_t reports;
  } cases[] = {
      {14, false, kNope, {}, 0},         {12001, false, kNope, {}, 0},
      {512, false, 0, {}, 0},            {15, false, 0, {true}, 1},
      {12000, true, 0, {true, false}, 1}, {12000, false, 0, {true, false}, 1},
  };
  for (const auto& c : cases) {
    const CorvailStatus status = StatusOf([&] {
      c.silently ? mDevice.SetIOBufferFrameSizeSilently(c.size) : mDevice.SetIOBufferFrameSize(c.size);
    });
    EXPECT_EQ(status, c.expected) << c.size;
    EXPECT_EQ(mDevice.mSizeChanges, c.changes) << c.size;
    EXPECT_EQ(mDevice.mReported.size(), c.reports) << c.size;
  }
  EXPECT_EQ(mDevice.GetIOBufferFrameSize(), 12000u);
  EXPECT_EQ(mDevice.mReported.at(0), kCorvailDevicePropertyBufferFrameSize);
  EXPECT_FALSE(mDevice.mReportedUnderMonitor);  // released while the host heard of it
  EXPECT_FALSE(mDevice.mMonitor.IsHeldByCurrentThread());
  const IOProcEntry* entry = List(mDevice).Find(id);
  ASSERT_NE(entry->mOutputBuffers.at(0), nullptr);
  EXPECT_EQ(entry->mOutputBuffers[0]->mFrameCount, 12000u);
  EXPECT_EQ(entry->mOutputBufferList->mBuffers[0].mDataByteSize, 12000u * 8);
  mDevice.StopIOProc(id);
}

TEST_F(DeviceIOTest, DevicePropertiesGoThroughTheCommands) {
  AddStream(false, PCM(2));
  AddStream(false, PCM(2));
  auto& t = Table();
  const CorvailObjectID d = mDevice.GetObjectID();
  uint32_t frames = 256;
  EXPECT_EQ(t.DeviceSetProperty(Ref(), d, nullptr, 0, false, kCorvailDevicePropertyBufferFrameSize, 4, &frames), 0);
  EXPECT_TRUE(Logged("Client request to set buffer frame size to 256 on OXT " + std::to_string(d) + "."));
  EXPECT_EQ(mDevice.GetIOBufferFrameSize(), 256u);
  EXPECT_EQ(mDevice.mReported, (std::vector<CorvailPropertySelector>{kCorvailDevicePropertyBufferFrameSize}));

  uint32_t running = 1;
  EXPECT_EQ(t.DeviceSetProperty(Ref(), d, nullptr, 0, false, FourCC("goin"), 4, &running), 0);
  EXPECT_EQ(mDevice.mEngine, (std::vector<std::string>{"start null"}));

  const CorvailDeviceIOProcID id = mDevice.CreateIOProcID(&NoIO, nullptr);
  struct {
    void* proc;
    uint32_t count;
    uint32_t on[2];
  } usage{reinterpret_cast<void*>(id), 2, {0, 1}};
  const CorvailPropertyAddress suse{kCorvailDevicePropertyIOProcStreamUsage, kCorvailObjectPropertyScopeOutput, 0};
  uint32_t size = static_cast<uint32_t>(CorvailStreamUsageSize(2));  // the record without padding
  EXPECT_EQ(CorvailObjectSetPropertyData(d, &suse, 0, nullptr, size, &usage), 0);
  EXPECT_EQ(List(mDevice).Find(id)->mOutputStreamUsage, (std::vector<bool>{false, true}));
  usage.on[0] = usage.on[1] = 7;
  EXPECT_EQ(CorvailObjectGetPropertyData(d, &suse, 0, nullptr, &size, &usage), 0);
  EXPECT_EQ(usage.on[0], 0u);
  EXPECT_EQ(usage.on[1], 1u);
}

TEST_F(DeviceIOTest, DefaultBufferFrameSizeByRate) {
  const struct {
    double rate;
    uint32_t frames;
  } cases[] = {{8000, 256}, {31999, 256}, {32000, 512}, {44100, 512}, {64000, 1024},
               {127999, 1024}, {128000, 2048}, {255999, 2048}, {256000, 4096}};
  for (const auto& c : cases) EXPECT_EQ(mDevice.GetDefaultIOBufferFrameSize(c.rate), c.frames) << c.rate;
}

TEST_F(DeviceIOTest, CycleTimingPicksTheSecondDurationAndSurvivesARateOfZero) {
  AddStream(false, PCM(2));
  const ox::HostTimeBase& base = ox::GetHostTimeBase();
  ASSERT_EQ(base.mNumerator, base.mDenominator);  // the host clock counts nanoseconds
  const struct {
    double rate;
    uint32_t frames;
    uint64_t period;
    uint32_t second;
  } cases[] = {
      {48000, 512, 10666666, 100000},  // > 4.444 ms: 100 us
      {48000, 192, 4000000, 300000},   // 1.5 ms to 4.444 ms: 300 us
      {48000, 64, 1333333, 500000},    // < 1.5 ms: 500 us
      {48000, 15, 312500, 312500},     // the period itself when shorter
      {0, 512, 0, 0},                  // no rate, no period
      {-1, 512, 0, 0},
  };
  for (const auto& c : cases) {
    mDevice.mActualRate = c.rate;
    mDevice.SetIOBufferFrameSizeSilently(c.frames);
    uint64_t period = 1;
    uint32_t second = 1;
    mDevice.GetIOCycleTiming(period, second);
    EXPECT_EQ(period, c.period) << c.rate << " " << c.frames;
    EXPECT_EQ(second, c.second) << c.rate << " " << c.frames;
  }
}

TEST_F(DeviceIOTest, CompleteStartTimeAndRead) {
  CorvailTimeStamp given{};
  given.mSampleTime = 77.0;
  given.mFlags = kCorvailTimeStampSampleHostTimeValid;
  EXPECT_TRUE(mDevice.CompleteStartTime(given));
  EXPECT_EQ(given.mSampleTime, 77.0);
  EXPECT_FALSE(Logged("both the sample time and the host time need to be valid"));

  CorvailTimeStamp empty{};
  EXPECT_TRUE(mDevice.CompleteStartTime(empty));
  EXPECT_EQ(empty.mSampleTime, 4096.0);
  EXPECT_TRUE(Logged("\"both the sample time and the host time need to be valid for return value\""));

  CorvailBufferList list{};
  EXPECT_EQ(StatusOf([&] { mDevice.Read(given, &list); }), kNope);
  EXPECT_TRUE(Logged("\"Not supported by this device\""));
}

// ---------------------------------------------------------------------------------------------
// The device IO entries of the table
TEST_F(DeviceIOTest, TableEntriesReachTheDeviceAndLogStartAndStop) {
  AddStream(false, PCM(2));
  auto& t = Table();
  const CorvailObjectID d = mDevice.GetObjectID();
  CorvailDeviceIOProcID id = nullptr;
  ASSERT_EQ(t.DeviceCreateIOProcID(Ref(), d, &NoIO, nullptr, &id), 0);
  ASSERT_TRUE(mDevice.IsIOProcKnown(id));
  char idText[32];
  std::snprintf(idText, sizeof(idText), "%p", reinterpret_cast<const void*>(id));
  const std::string onDevice = " on OXT " + std::to_string(d) + ".";

  EXPECT_EQ(t.DeviceStart(Ref(), d, id), 0);
  EXPECT_TRUE(Logged(std::string("Client request to start IO proc ID ") + idText + onDevice));
  EXPECT_EQ(t.DeviceStop(Ref(), d, id), 0);
  FlushExecutor();
  EXPECT_TRUE(Logged(std::string("Client request to stop IO proc ID ") + idText + onDevice));
  EXPECT_EQ(mDevice.mEngine, (std::vector<std::string>{"start", "stop"}));

  CorvailTimeStamp when{};
  when.mSampleTime = 8.0;
  EXPECT_EQ(t.DeviceStartAtTime(Ref(), d, id, nullptr, 0), 0);  // no time: a plain start
  EXPECT_EQ(t.DeviceStop(Ref(), d, id), 0);
  EXPECT_EQ(t.DeviceStartAtTime(Ref(), d, nullptr, &when, 0), 0);  // no ID: the null start
  EXPECT_EQ(t.DeviceStartAtTime(Ref(), d, id, &when, 0), 0);
  EXPECT_EQ(mDevice.mEngine,
            (std::vector<std::string>{"start", "stop", "start", "stop", "start null", "start at 8.000000"}));
  EXPECT_EQ(t.DeviceStop(Ref(), d, nullptr), 0);
  EXPECT_EQ(t.DeviceDestroyIOProcID(Ref(), d, id), 0);
  EXPECT_FALSE(mDevice.IsIOProcKnown(id));

  auto block = std::make_shared<const CorvailDeviceIOBlockFunction>([](auto...) {});
  CorvailDeviceIOProcID blockID = nullptr;
  EXPECT_EQ(t.DeviceCreateIOProcIDWithBlock(Ref(), &blockID, d, nullptr, block), 0);
  EXPECT_NE(blockID, nullptr);
  CorvailDeviceIOProcID again = nullptr;
  EXPECT_EQ(t.DeviceCreateIOProcIDWithBlock(Ref(), &again, d, nullptr, block), kNope);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(t.DeviceAddIOProc(Ref(), d, &OtherIO, nullptr), 0);
  EXPECT_EQ(t.DeviceCreateIOProcIDWithClockedProc(Ref(), d, &OtherIO, nullptr, &again), 0);
  EXPECT_EQ(t.DeviceRemoveIOProc(Ref(), d, &OtherIO), kNope);  // the clocked list holds it too
  FlushExecutor();
}

TEST_F(DeviceIOTest, TableEntriesReportFailures) {
  auto& t = Table();
  const CorvailObjectID d = mDevice.GetObjectID();
  TestStream stream(&mDevice, false, 1, PCM(2));
  const CorvailObjectID unknown = NewID(kCorvailDeviceClassID);  // never registered in the plug-in
  CorvailTimeStamp time{};
  CorvailBufferList list{};
  const auto unknownProc = reinterpret_cast<CorvailDeviceIOProcID>(&time);
  const std::string failedOnDevice = " on OXT " + mDevice.GetDescription() + ".";
  const struct {
    const char* what;
    std::function<CorvailStatus()> call;
    CorvailStatus expected;
    std::string line;
    bool throughExecutor;
  } cases[] = {
      {"start on an unknown device", [&] { return t.DeviceStart(Ref(), unknown, nullptr); }, kBadDevice,
       "Failed to start IO proc ID (nil) on OXT unknown.", false},
      {"start at time without a plug-in", [&] { return t.DeviceStartAtTime(nullptr, d, nullptr, nullptr, 0); }, kNope,
       "Failed to start IO proc ID (nil) on OXT unknown.", false},
      {"start of an unknown IO proc", [&] { return t.DeviceStart(Ref(), d, unknownProc); }, kNope,
       "Failed to start IO proc ID", false},
      {"start of an unknown IO proc names the device", [&] { return t.DeviceStart(Ref(), d, unknownProc); }, kNope,
       failedOnDevice, false},
      {"engine failure", [&] { return t.DeviceStart(Ref(), d, nullptr); }, kWhat, failedOnDevice, false},
      {"stop without a plug-in", [&] { return t.DeviceStop(nullptr, d, nullptr); }, kNope,
       "Failed to stop IO proc ID (nil) on OXT unknown.", true},
      {"stop of an unknown IO proc", [&] { return t.DeviceStop(Ref(), d, unknownProc); }, kNope, failedOnDevice,
       true},
      {"read on the base", [&] { return t.DeviceRead(Ref(), d, &time, &list); }, kNope,
       "\"Not supported by this device\"", false},
      {"time of a stream", [&] { return t.DeviceGetCurrentTime(Ref(), stream.GetObjectID(), &time); }, kBadDevice,
       "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceGetCurrentTime: no device with given ID\"", false},
  };
  mDevice.mEngineFailure = [] { throw std::logic_error("engine"); };
  for (const auto& c : cases) {
    mLog.Clear();
    EXPECT_EQ(c.call(), c.expected) << c.what;
    if (c.throughExecutor) FlushExecutor();
    EXPECT_TRUE(Logged(c.line)) << c.what;
  }
  mDevice.mEngineFailure = nullptr;
  EXPECT_EQ(List(mDevice).GetNullProcStartCount(), 0u);  // the failed null start was undone
  // The time entries pass through to the device (the base leaves the stamps alone).
  time.mSampleTime = 3.0;
  EXPECT_EQ(t.DeviceGetCurrentTime(Ref(), d, &time), 0);
  EXPECT_EQ(t.DeviceTranslateTime(Ref(), d, &time, &time), 0);
  EXPECT_EQ(t.DeviceGetNearestStartTime(Ref(), d, &time, 0), 0);
  EXPECT_EQ(time.mSampleTime, 3.0);
}

}  // namespace
