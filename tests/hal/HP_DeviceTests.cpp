// The device base: its property table, streams found by address, Show, and the mapping of
// device-level control properties onto controls.
#include <array>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "hal/HP_Control.h"
#include "hal/HP_Device.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace {

using corvail::FourCC;

constexpr CorvailPropertyScope kGlob = kCorvailObjectPropertyScopeGlobal;
constexpr CorvailPropertyScope kInpt = kCorvailObjectPropertyScopeInput;
constexpr CorvailPropertyScope kOutp = kCorvailObjectPropertyScopeOutput;
constexpr CorvailPropertyScope kPtru = kCorvailObjectPropertyScopePlayThrough;
constexpr CorvailStatus kSiz = kCorvailHardwareBadPropertySizeError;
constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;

CorvailObjectID NextID() {
  static std::atomic<CorvailObjectID> sNext{0x7000};
  return sNext++;
}

std::string Text(QBStringRef string) {
  TL::QB::ObjectRef held(string);
  return QBStringToStdString(string);
}

// 32-bit float, packed.
VLStreamBasicDescription Format(double rate, uint32_t channels, uint32_t formatID = kCorvailFormatLinearPCM) {
  VLStreamBasicDescription format = streamtest::Lpcm(32, true, channels, rate);
  format.mFormatID = formatID;
  return format;
}

class TestStream : public streamtest::PlainStream {
 public:
  TestStream(HP_Device* device, bool isInput, uint32_t startingChannel, const VLStreamBasicDescription& format)
      : PlainStream(device, isInput, startingChannel, format, NextID()) {}
};

class TestControl : public HP_Control {
 public:
  TestControl(CorvailClassID classID, CorvailPropertyScope scope, CorvailPropertyElement element)
      : HP_Control(NextID(), classID, nullptr, nullptr), mScope(scope), mElement(element) {}

  CorvailClassID GetBaseClass() const override { return kCorvailControlClassID; }
  CorvailPropertyScope GetScope() const override {
    ++mScopeReads;
    return mScope;
  }
  CorvailPropertyElement GetElement() const override { return mElement; }

  mutable int mScopeReads = 0;

 private:
  CorvailPropertyScope mScope;
  CorvailPropertyElement mElement;
};

class TestDevice : public HP_Device {
 public:
  explicit TestDevice(std::string name = "", CorvailClassID classID = kCorvailDeviceClassID)
      : HP_Device(NextID(), classID, nullptr), mDeviceName(std::move(name)) {
    Initialize();
  }
  ~TestDevice() override { Teardown(); }

  QBStringRef CreateNameString() const override {
    if (mStateMutex != nullptr) mNameAskedUnderLock = mStateMutex->IsOwnedByCurrentThread();
    if (mDeviceName.empty()) return nullptr;
    return QBStringCreateWithCString(kQBAllocatorDefault, mDeviceName.c_str(), kQBStringEncodingUTF8);
  }
  bool IsIOEngineRunning() const override { return mRunning; }
  bool IsHidden() const override { return mHidden; }
  void StartIOProc(CorvailDeviceIOProcID proc) override { mCalls.push_back(proc == nullptr ? "start none" : "start"); }
  void StopIOProc(CorvailDeviceIOProcID proc) override { mCalls.push_back(proc == nullptr ? "stop none" : "stop"); }
  void SetIOProcStreamUsage(CorvailDeviceIOProcID proc, bool isInput, uint32_t count, const uint32_t* flags) override {
    mUsageProc = proc;
    mUsageIsInput = isInput;
    mUsageFlags.assign(flags, flags + count);
  }

  // Only the clocked list, so that a lookup must reach the second list.
  void CreateIOProcLists() override { mClockedIOProcList = new HP_IOProcList(this, mBufferTag, mWholeBuffer); }
  void DestroyIOProcLists() override {
    delete mClockedIOProcList;
    mClockedIOProcList = nullptr;
  }
  HP_IOProcList* ClockedList() const { return mClockedIOProcList; }

  using HP_Device::AddControl;
  using HP_Device::AddStream;

  VLMutex* StateMutex() const { return mStateMutex; }

  std::string mDeviceName;
  bool mRunning = false;
  bool mHidden = false;
  mutable bool mNameAskedUnderLock = false;
  std::vector<std::string> mCalls;
  CorvailDeviceIOProcID mUsageProc = nullptr;
  bool mUsageIsInput = false;
  std::vector<uint32_t> mUsageFlags;
};

CorvailStatus Get(const HP_Object& object, const CorvailPropertyAddress& address, uint32_t& ioSize, void* data) {
  return HP_ObjectGetPropertyData(object, address, 0, nullptr, ioSize, data);
}

template <class T>
T GetValue(const HP_Object& object, const CorvailPropertyAddress& address) {
  T value{};
  uint32_t size = sizeof(T);
  EXPECT_EQ(Get(object, address, size, &value), 0) << corvail::FourCCToString(address.mSelector);
  return value;
}

CorvailStatus Set(HP_Object& object, const CorvailPropertyAddress& address, uint32_t size, const void* data) {
  try {
    object.SetPropertyData(address, 0, nullptr, size, data, nullptr);
    return 0;
  } catch (const VLException& e) {
    return e.GetStatus();
  }
}

// Outputs at channels 1 and 3 with two channels each, one mono input at channel 1; 48 kHz.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mOut1 = std::make_unique<TestStream>(&mDevice, false, 1, Format(48000, 2));
    mOut2 = std::make_unique<TestStream>(&mDevice, false, 3, Format(48000, 2));
    mIn = std::make_unique<TestStream>(&mDevice, true, 1, Format(48000, 1));
    mDevice.AddStream(mOut2.get());  // out of order on purpose
    mDevice.AddStream(mIn.get());
    mDevice.AddStream(mOut1.get());
  }

  logging::CaptureSink mLog;
  TestDevice mDevice;
  std::unique_ptr<TestStream> mOut1, mOut2, mIn;
};

// ---------------------------------------------------------------------------------------------
TEST_F(DeviceTest, TableAnswersPresenceAndSize) {
  struct Row {
    uint32_t selector;
    CorvailPropertyScope scope;
    bool present;
    uint32_t size;
  };
  const Row rows[] = {
      {FourCC("akin"), kGlob, true, 4},   {FourCC("asrt"), kGlob, true, 8},
      {FourCC("capp"), kGlob, true, 8},   {FourCC("dflt"), kGlob, false, 4},
      {FourCC("dflt"), kInpt, true, 4},   {FourCC("sflt"), kInpt, false, 4},
      {FourCC("sflt"), kOutp, true, 4},   {FourCC("fsz#"), kGlob, true, 16},
      {FourCC("ltnc"), kOutp, true, 4},   {FourCC("ltnc"), kInpt, true, 4},
      {FourCC("ltnc"), kGlob, false, 4},  {FourCC("saft"), kPtru, false, 4},
      {FourCC("slay"), kOutp, true, 40},  {FourCC("slay"), kInpt, true, 24},
      {FourCC("slay"), kGlob, false, 40}, {FourCC("stm#"), kGlob, true, 12},
      {FourCC("stm#"), kInpt, true, 4},   {FourCC("stm#"), kPtru, false, 8},
      {FourCC("suse"), kOutp, true, 20},  {FourCC("suse"), kInpt, true, 16},
      {FourCC("lnam"), kGlob, false, 8},  {FourCC("uid "), kGlob, false, 8},
      {FourCC("hdnq"), kGlob, true, 4},   {FourCC("oink"), kGlob, true, 4},
      {FourCC("over"), kGlob, true, 4},   {FourCC("lisa"), kGlob, true, sizeof(CorvailPropertyAddress)},
  };
  for (const Row& row : rows) {
    const CorvailPropertyAddress address{row.selector, row.scope, 0};
    SCOPED_TRACE(corvail::FourCCToString(row.selector) + " " + corvail::FourCCToString(row.scope));
    EXPECT_EQ(mDevice.HasProperty(address), row.present);
    EXPECT_EQ(mDevice.GetPropertyDataSize(address, 0, nullptr), row.size);
  }
  // Latency needs streams of its direction.
  TestDevice inputOnly;
  TestStream in(&inputOnly, true, 1, Format(44100, 2));
  inputOnly.AddStream(&in);
  EXPECT_FALSE(inputOnly.HasProperty({FourCC("ltnc"), kOutp, 0}));
  EXPECT_TRUE(inputOnly.HasProperty({FourCC("ltnc"), kInpt, 0}));
}

TEST_F(DeviceTest, WrongSizeFailsWithSizeErrorNamingTheProperty) {
  struct Row {
    uint32_t selector;
    CorvailPropertyScope scope;
    uint32_t size;
  };
  const Row rows[] = {{FourCC("fsiz"), kGlob, 8}, {FourCC("fsiz"), kGlob, 2}, {FourCC("asrt"), kGlob, 4},
                      {FourCC("lnam"), kGlob, 4}, {FourCC("fsz#"), kGlob, 8}, {FourCC("suse"), kOutp, 24},
                      {FourCC("ltnc"), kOutp, 8}, {FourCC("slay"), kOutp, 39}};
  for (const Row& row : rows) {
    SCOPED_TRACE(corvail::FourCCToString(row.selector));
    uint8_t data[64] = {};
    uint32_t size = row.size;
    EXPECT_EQ(Get(mDevice, {row.selector, row.scope, 0}, size, data), kSiz);
  }
  EXPECT_TRUE(mLog.FindContaining("wrong data size for kCorvailDevicePropertyBufferFrameSize").has_value());
}

TEST_F(DeviceTest, ListSelectorsFillWhatFits) {
  uint8_t bytes[64];
  std::memset(bytes, 0xAB, sizeof(bytes));
  uint32_t size = 2;
  ASSERT_EQ(Get(mDevice, {FourCC("akin"), kGlob, 0}, size, bytes), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0xAB);
  size = 8;
  ASSERT_EQ(Get(mDevice, {FourCC("akin"), kGlob, 0}, size, bytes), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("akin"), kGlob, 0}), mDevice.GetObjectID());

  // Global: inputs first, then outputs in channel order; two fit in ten bytes.
  uint32_t ids[3] = {};
  size = 10;
  ASSERT_EQ(Get(mDevice, {FourCC("stm#"), kGlob, 0}, size, ids), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ids[0], mIn->GetObjectID());
  EXPECT_EQ(ids[1], mOut1->GetObjectID());
  // Play-through is absent but still answers the outputs.
  size = 12;
  ASSERT_EQ(Get(mDevice, {FourCC("stm#"), kPtru, 0}, size, ids), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(ids[0], mOut1->GetObjectID());
  EXPECT_EQ(ids[1], mOut2->GetObjectID());
}

TEST_F(DeviceTest, StreamConfigurationDescribesEachStreamAndReportsItsExactSize) {
  alignas(8) uint8_t bytes[128];
  std::memset(bytes, 0xAB, sizeof(bytes));
  uint32_t size = sizeof(bytes);
  ASSERT_EQ(Get(mDevice, {FourCC("slay"), kOutp, 0}, size, bytes), 0);
  EXPECT_EQ(size, 40u);
  const auto* list = reinterpret_cast<const CorvailBufferList*>(bytes);
  ASSERT_EQ(list->mNumberBuffers, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(list->mBuffers[i].mNumberChannels, 2u);
    EXPECT_EQ(list->mBuffers[i].mDataByteSize, 512u * 8u);
    EXPECT_EQ(list->mBuffers[i].mData, nullptr);
  }
}

TEST_F(DeviceTest, AnswersFollowTheDeviceState) {
  EXPECT_EQ(GetValue<double>(mDevice, {FourCC("asrt"), kGlob, 0}), 0.0);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("goin"), kGlob, 0}), 0u);
  mDevice.mRunning = true;
  mDevice.mHidden = true;
  EXPECT_EQ(GetValue<double>(mDevice, {FourCC("asrt"), kGlob, 0}), 48000.0);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("goin"), kGlob, 0}), 1u);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("gone"), kGlob, 0}), 1u);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("hidn"), kGlob, 0}), 1u);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("hdnq"), kGlob, 0}), 1u);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("livn"), kGlob, 0}), 1u);
  EXPECT_EQ(GetValue<int32_t>(mDevice, {FourCC("oink"), kGlob, 0}), static_cast<int32_t>(getpid()));
  EXPECT_EQ(Text(GetValue<QBStringRef>(mDevice, {FourCC("capp"), kGlob, 0})), "quarnell.audio.Zelkor");

  double range[2] = {};
  uint32_t size = sizeof(range);
  ASSERT_EQ(Get(mDevice, {FourCC("fsz#"), kGlob, 0}, size, range), 0);
  EXPECT_EQ(range[0], 15.0);  // 48000 x 0.0003, rounded up
  EXPECT_EQ(range[1], 12000.0);
}

TEST_F(DeviceTest, NonPCMStreamPinsTheBufferSizeRange) {
  mOut2->GetFormatList()->SetCurrentFormat(Format(48000, 2, FourCC("cac3")));
  EXPECT_EQ(mDevice.GetMinimumIOBufferFrameSize(), 512u);
  EXPECT_EQ(mDevice.GetMaximumIOBufferFrameSize(), 512u);
  const uint32_t size = 256;
  EXPECT_EQ(Set(mDevice, {FourCC("fsiz"), kGlob, 0}, 4, &size), kNope);
}

TEST_F(DeviceTest, SettablePropertiesAndTheirSizes) {
  for (uint32_t selector : {FourCC("oink"), FourCC("fsiz"), FourCC("goin"), FourCC("suse")}) {
    EXPECT_TRUE(mDevice.IsPropertySettable({selector, kOutp, 0})) << corvail::FourCCToString(selector);
  }
  for (uint32_t selector : {FourCC("akin"), FourCC("asrt"), FourCC("stm#"), FourCC("slay"), FourCC("hidn"),
                            FourCC("lnam"), FourCC("tran")}) {
    EXPECT_FALSE(mDevice.IsPropertySettable({selector, kOutp, 0})) << corvail::FourCCToString(selector);
  }
  const uint32_t one = 1, zero = 0;
  const uint64_t wide = 1;
  EXPECT_EQ(Set(mDevice, {FourCC("oink"), kGlob, 0}, 4, &one), 0);
  EXPECT_EQ(Set(mDevice, {FourCC("oink"), kGlob, 0}, 8, &wide), kSiz);
  EXPECT_EQ(Set(mDevice, {FourCC("goin"), kGlob, 0}, 4, &one), 0);
  EXPECT_EQ(Set(mDevice, {FourCC("goin"), kGlob, 0}, 4, &zero), 0);
  EXPECT_EQ(mDevice.mCalls, (std::vector<std::string>{"start none", "stop none"}));
  EXPECT_EQ(Set(mDevice, {FourCC("tran"), kGlob, 0}, 4, &one), kNope);

  const uint32_t valid = 256, tooSmall = 4;
  EXPECT_EQ(Set(mDevice, {FourCC("fsiz"), kGlob, 0}, 4, &valid), 0);
  EXPECT_EQ(GetValue<uint32_t>(mDevice, {FourCC("fsiz"), kGlob, 0}), 256u);
  EXPECT_EQ(Set(mDevice, {FourCC("fsiz"), kGlob, 0}, 4, &tooSmall), kNope);
  EXPECT_TRUE(mLog.FindContaining("Client request to set buffer frame size to 256 on OXT").has_value());
}

TEST_F(DeviceTest, StreamUsageRecordCannotClaimMoreFlagsThanItCarries) {
  // Two output streams: the record has room for two flags but says a thousand.
  alignas(8) uint8_t record[20] = {};
  auto* usage = reinterpret_cast<CorvailStreamUsage*>(record);
  usage->mIOProc = reinterpret_cast<void*>(0x1234);
  usage->mNumberStreams = 1000;
  usage->mStreamIsOn[0] = 1;
  std::memcpy(record + 16, &usage->mStreamIsOn[0], 4);
  ASSERT_EQ(Set(mDevice, {FourCC("suse"), kOutp, 0}, sizeof(record), record), 0);
  EXPECT_EQ(mDevice.mUsageProc, reinterpret_cast<CorvailDeviceIOProcID>(0x1234));
  EXPECT_FALSE(mDevice.mUsageIsInput);
  EXPECT_EQ(mDevice.mUsageFlags, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(Set(mDevice, {FourCC("suse"), kOutp, 0}, 16, record), kSiz);

  // An IOProc the device does not know: every stream off.
  std::memset(record, 0xFF, sizeof(record));
  uint32_t size = sizeof(record);
  ASSERT_EQ(Get(mDevice, {FourCC("suse"), kOutp, 0}, size, record), 0);
  EXPECT_EQ(usage->mNumberStreams, 2u);
  EXPECT_EQ(usage->mStreamIsOn[0], 0u);
  EXPECT_EQ(std::memcmp(record + 16, "\0\0\0\0", 4), 0);
}

CorvailStatus NoIO(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                   CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

TEST_F(DeviceTest, StreamUsageOfAKnownIOProcCountsStreamsBeyondItsFlagsAsUsed) {
  IOProcEntry* entry = mDevice.ClockedList()->AddEntry(&NoIO, nullptr, true);
  const bool flags[] = {false};
  mDevice.ClockedList()->SetIOProcStreamUsage(entry->GetID(), false, 1, flags);
  for (void* asked : {reinterpret_cast<void*>(entry->GetID()), reinterpret_cast<void*>(&NoIO)}) {
    alignas(8) uint8_t record[20] = {};
    auto* usage = reinterpret_cast<CorvailStreamUsage*>(record);
    usage->mIOProc = asked;
    uint32_t size = sizeof(record);
    ASSERT_EQ(Get(mDevice, {FourCC("suse"), kOutp, 0}, size, record), 0);
    EXPECT_EQ(usage->mNumberStreams, 2u);
    EXPECT_EQ(usage->mStreamIsOn[0], 0u);
    uint32_t second = 0;
    std::memcpy(&second, record + 16, 4);
    EXPECT_EQ(second, 1u);
  }
}

TEST_F(DeviceTest, PropertyCallsHoldTheStateMutexAndLeaveACallersHoldAlone) {
  VLMutex* mutex = mDevice.StateMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_STREQ(mutex->GetName(), "DeviceStateMutex");
  mDevice.mNameAskedUnderLock = false;
  GetValue<QBStringRef>(mDevice, {kCorvailObjectPropertyName, kGlob, 0});
  EXPECT_TRUE(mDevice.mNameAskedUnderLock);
  EXPECT_TRUE(mutex->IsFree());

  uint32_t size = 3;
  uint32_t value = 0;
  EXPECT_EQ(Get(mDevice, {FourCC("fsiz"), kGlob, 0}, size, &value), kSiz);
  EXPECT_TRUE(mutex->IsFree());

  VLMutex::Locker held(*mutex);
  GetValue<uint32_t>(mDevice, {FourCC("fsiz"), kGlob, 0});
  EXPECT_TRUE(mutex->IsOwnedByCurrentThread());
}

TEST_F(DeviceTest, UnknownSelectorGoesToTheObjectBase) {
  uint32_t value = 0;
  uint32_t size = 4;
  EXPECT_FALSE(mDevice.HasProperty({FourCC("zzzz"), kGlob, 0}));
  EXPECT_EQ(Get(mDevice, {FourCC("zzzz"), kGlob, 0}, size, &value), kCorvailHardwareUnknownPropertyError);
}

// ---------------------------------------------------------------------------------------------
TEST(DeviceNameTest, NamelessDeviceIsUnknownInItsBufferAndShowPrintsAnEmptyName) {
  TestDevice device;
  TestStream out(&device, false, 1, Format(48000, 2));
  TestStream in(&device, true, 1, Format(48000, 1));
  device.AddStream(&out);
  device.AddStream(&in);
  EXPECT_STREQ(device.GetNameBuffer(), "Unknown");
  EXPECT_EQ(GetValue<QBStringRef>(device, {kCorvailObjectPropertyName, kGlob, 0}), nullptr);
  testing::internal::CaptureStdout();
  device.Show();
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("\tName:\t\t\t\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\tClass:\t\t\tAudio Device\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\tInput Channels:\t\t1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\tOutput Channels:\t2\n"), std::string::npos) << shown;
}

TEST(DeviceNameTest, NameBufferKeepsAtMost254Bytes) {
  TestDevice aggregate(std::string(300, 'x'), kCorvailAggregateDeviceClassID);
  EXPECT_EQ(std::strlen(aggregate.GetNameBuffer()), 254u);
  testing::internal::CaptureStdout();
  aggregate.Show();
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("Aggregate Device"), std::string::npos);
  EXPECT_NE(shown.find("\tName:\t\t\t" + std::string(255, 'x') + "\n"), std::string::npos);
}

TEST(DeviceStreamsTest, FindStreamForAddress) {
  TestDevice device;
  TestStream out1(&device, false, 1, Format(48000, 2));
  TestStream out2(&device, false, 3, Format(48000, 2));
  device.AddStream(&out2);
  device.AddStream(&out1);
  TestDevice inputOnly;
  TestStream in(&inputOnly, true, 1, Format(48000, 2));
  inputOnly.AddStream(&in);
  TestDevice empty;

  struct Row {
    const HP_Device* device;
    CorvailPropertyScope scope;
    uint32_t element;
    const HP_Stream* expected;
  };
  const Row rows[] = {
      {&device, kOutp, 0, &out1},      {&device, kOutp, 2, &out1},   {&device, kOutp, 3, &out2},
      {&device, kOutp, 4, &out2},      {&device, kOutp, 5, nullptr}, {&device, kGlob, 3, &out2},
      {&device, kInpt, 0, nullptr},    {&device, kPtru, 0, nullptr}, {&inputOnly, kGlob, 2, &in},
      {&inputOnly, kGlob, 3, nullptr}, {&empty, kGlob, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(corvail::FourCCToString(row.scope) + " " + std::to_string(row.element));
    EXPECT_EQ(row.device->FindStreamForAddress({FourCC("pft "), row.scope, row.element}), row.expected);
  }
}

TEST(DeviceStreamsTest, NominalRateAndDefaultLayoutComeFromTheStreams) {
  TestDevice device;
  EXPECT_EQ(device.GetNominalSampleRate(), 0.0);
  TestStream out(&device, false, 1, Format(44100, 2));
  device.AddStream(&out);
  EXPECT_EQ(device.GetNominalSampleRate(), 44100.0);
  TestStream in(&device, true, 1, Format(16000, 1));
  device.AddStream(&in);
  EXPECT_EQ(device.GetNominalSampleRate(), 16000.0);

  alignas(4) uint8_t bytes[12 + 20 * 2 + 20];
  std::memset(bytes, 0xAB, sizeof(bytes));
  auto* layout = reinterpret_cast<CorvailChannelLayout*>(bytes);
  device.BuildDefaultChannelLayout(false, *layout);
  EXPECT_EQ(layout->mChannelLayoutTag, 0u);
  EXPECT_EQ(layout->mChannelBitmap, 0u);
  ASSERT_EQ(layout->mNumberChannelDescriptions, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(layout->mChannelDescriptions[i].mChannelLabel, kCorvailChannelLabelUnknown);
    EXPECT_EQ(layout->mChannelDescriptions[i].mChannelFlags, 0u);
    EXPECT_EQ(layout->mChannelDescriptions[i].mCoordinates[2], 0.0f);
  }
  EXPECT_EQ(bytes[12 + 40], 0xAB);  // nothing beyond the channels
}

// ---------------------------------------------------------------------------------------------
TEST(DeviceControlMappingTest, DeviceSelectorsMapToControlClassScopeAndSelector) {
  struct Row {
    uint32_t selector;
    CorvailClassID classID;  // 0 for none
    bool playThrough;
    CorvailPropertySelector controlSelector;
  };
  const Row rows[] = {
      {FourCC("volm"), FourCC("vlme"), false, FourCC("lcsv")},
      {FourCC("vold"), FourCC("vlme"), false, FourCC("lcdv")},
      {FourCC("vdb#"), FourCC("vlme"), false, FourCC("lcdr")},
      {FourCC("v2db"), FourCC("vlme"), false, FourCC("lcsd")},
      {FourCC("db2v"), FourCC("vlme"), false, FourCC("lcds")},
      {FourCC("mvsc"), FourCC("vlme"), true, FourCC("lcsv")},
      {FourCC("mvdb"), FourCC("vlme"), true, FourCC("lcdv")},
      {FourCC("mvd#"), FourCC("vlme"), true, FourCC("lcdr")},
      {FourCC("mv2d"), FourCC("vlme"), true, FourCC("lcsd")},
      {FourCC("mv2s"), FourCC("vlme"), true, FourCC("lcds")},
      {FourCC("svlm"), FourCC("subv"), false, FourCC("lcsv")},
      {FourCC("svld"), FourCC("subv"), false, FourCC("lcdv")},
      {FourCC("svd#"), FourCC("subv"), false, FourCC("lcdr")},
      {FourCC("sv2d"), FourCC("subv"), false, FourCC("lcsd")},
      {FourCC("sd2v"), FourCC("subv"), false, FourCC("lcds")},
      {FourCC("mute"), FourCC("mute"), false, FourCC("bcvl")},
      {FourCC("thru"), FourCC("mute"), true, FourCC("bcvl")},
      {FourCC("solo"), FourCC("solo"), false, FourCC("bcvl")},
      {FourCC("thrs"), FourCC("solo"), true, FourCC("bcvl")},
      {FourCC("smut"), FourCC("subm"), false, FourCC("bcvl")},
      {FourCC("jack"), FourCC("jack"), false, FourCC("bcvl")},
      {FourCC("span"), FourCC("span"), false, FourCC("spcv")},
      {FourCC("spn#"), FourCC("span"), false, FourCC("spcc")},
      {FourCC("mspn"), FourCC("span"), true, FourCC("spcv")},
      {FourCC("msp#"), FourCC("span"), true, FourCC("spcc")},
      {FourCC("nlvl"), FourCC("nlvl"), false, FourCC("scci")},
      {FourCC("nlv#"), FourCC("nlvl"), false, FourCC("scai")},
      {FourCC("lcnl"), FourCC("nlvl"), false, FourCC("scin")},
      {FourCC("ssrc"), FourCC("dsrc"), false, FourCC("scci")},
      {FourCC("ssc#"), FourCC("dsrc"), false, FourCC("scai")},
      {FourCC("lscn"), FourCC("dsrc"), false, FourCC("scin")},
      {FourCC("csrc"), FourCC("clck"), false, FourCC("scci")},
      {FourCC("csc#"), FourCC("clck"), false, FourCC("scai")},
      {FourCC("lcsn"), FourCC("clck"), false, FourCC("scin")},
      {FourCC("csck"), FourCC("clck"), false, FourCC("clkk")},
      {FourCC("mdds"), FourCC("dest"), true, FourCC("scci")},
      {FourCC("mdd#"), FourCC("dest"), true, FourCC("scai")},
      {FourCC("mddc"), FourCC("dest"), true, FourCC("scin")},
      {FourCC("ssck"), 0, false, 0},
  };
  TestDevice device;
  for (const Row& row : rows) {
    SCOPED_TRACE(corvail::FourCCToString(row.selector));
    CorvailClassID classID = 0;
    CorvailPropertyScope scope = 0;
    CorvailPropertyElement element = 0;
    device.MapControlPropertyAddress({row.selector, kOutp, 7}, classID, scope, element);
    EXPECT_EQ(classID, row.classID);
    EXPECT_EQ(scope, row.playThrough ? kPtru : kOutp);
    EXPECT_EQ(element, 7u);
    EXPECT_EQ(device.GetControlPropertySelector(row.selector), row.controlSelector);
  }
}

TEST(DeviceControlMappingTest, FindControlByAddress) {
  TestDevice device;
  TestControl outVolume(FourCC("vlme"), kOutp, 0);
  TestControl clock0(FourCC("clck"), kOutp, 0);
  TestControl clock1(FourCC("clck"), kOutp, 1);
  TestControl inMute(FourCC("mute"), kInpt, 2);
  for (HP_Control* control : std::initializer_list<HP_Control*>{&outVolume, &clock0, &clock1, &inMute}) {
    device.AddControl(control);
  }
  struct Row {
    uint32_t selector;
    CorvailPropertyScope scope;
    uint32_t element;
    const HP_Object* expected;
  };
  const Row rows[] = {
      {FourCC("volm"), kOutp, 0, &outVolume}, {FourCC("mvsc"), kOutp, 0, nullptr}, {FourCC("volm"), kInpt, 0, nullptr},
      {FourCC("csrc"), kInpt, 0, &clock0},    {FourCC("csrc"), kInpt, 1, nullptr}, {FourCC("csc#"), kOutp, 1, &clock1},
      {FourCC("mute"), kInpt, 2, &inMute},    {FourCC("mute"), kInpt, 1, nullptr}, {FourCC("ssck"), kOutp, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(corvail::FourCCToString(row.selector) + " " + corvail::FourCCToString(row.scope) + " " +
                 std::to_string(row.element));
    EXPECT_EQ(device.FindControlByAddress({row.selector, row.scope, row.element}), row.expected);
  }
}

TEST(DeviceControlMappingTest, ControlsReportTheirDeviceLevelAddresses) {
  struct Row {
    CorvailClassID classID;
    CorvailPropertyScope scope;
    CorvailPropertySelector values[4];
    CorvailPropertyScope valueScopes[4];
    CorvailPropertySelector ranges[2];
    CorvailPropertyScope rangeScopes[2];
  };
  const Row rows[] = {
      {FourCC("vlme"),
       kPtru,
       {FourCC("volm"), FourCC("vold"), FourCC("mvsc"), FourCC("mvdb")},
       {kPtru, kPtru, kInpt, kInpt},
       {FourCC("vdb#"), FourCC("mvd#")},
       {kPtru, kInpt}},
      {FourCC("vlme"),
       kOutp,
       {FourCC("volm"), FourCC("vold"), 0, 0},
       {kOutp, kOutp, 0, 0},
       {FourCC("vdb#"), 0},
       {kOutp, 0}},
      {FourCC("mute"), kPtru, {FourCC("mute"), FourCC("thru"), 0, 0}, {kPtru, kInpt, 0, 0}, {0, 0}, {0, 0}},
      {FourCC("span"), kOutp, {FourCC("span"), 0, 0, 0}, {kOutp, 0, 0, 0}, {FourCC("spn#"), 0}, {kOutp, 0}},
      {FourCC("jack"), kOutp, {FourCC("jack"), 0, 0, 0}, {kOutp, 0, 0, 0}, {0, 0}, {0, 0}},
      {FourCC("clck"), kGlob, {FourCC("csrc"), 0, 0, 0}, {kGlob, 0, 0, 0}, {FourCC("csc#"), 0}, {kGlob, 0}},
      {FourCC("dest"), kPtru, {FourCC("mdds"), 0, 0, 0}, {kPtru, 0, 0, 0}, {FourCC("mdd#"), 0}, {kPtru, 0}},
      {FourCC("subm"), kInpt, {FourCC("smut"), 0, 0, 0}, {kInpt, 0, 0, 0}, {0, 0}, {0, 0}},
      {FourCC("levl"), kOutp, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}, {0, 0}},
  };
  TestDevice device;
  for (const Row& row : rows) {
    SCOPED_TRACE(corvail::FourCCToString(row.classID) + " " + corvail::FourCCToString(row.scope));
    TestControl control(row.classID, row.scope, 1);
    EXPECT_EQ(device.GetValueSelector1(control), row.values[0]);
    EXPECT_EQ(device.GetValueSelector2(control), row.values[1]);
    EXPECT_EQ(device.GetValueSelector3(control), row.values[2]);
    EXPECT_EQ(device.GetValueSelector4(control), row.values[3]);
    EXPECT_EQ(device.GetValueScope1(control), row.valueScopes[0]);
    EXPECT_EQ(device.GetValueScope2(control), row.valueScopes[1]);
    EXPECT_EQ(device.GetValueScope3(control), row.valueScopes[2]);
    EXPECT_EQ(device.GetValueScope4(control), row.valueScopes[3]);
    EXPECT_EQ(device.GetRangeSelector1(control), row.ranges[0]);
    EXPECT_EQ(device.GetRangeSelector2(control), row.ranges[1]);
    EXPECT_EQ(device.GetRangeScope1(control), row.rangeScopes[0]);
    EXPECT_EQ(device.GetRangeScope2(control), row.rangeScopes[1]);
    if (row.values[0] == 0) {
      EXPECT_EQ(control.mScopeReads, 0);  // classes without reports are not asked
    }
  }
}

// The device makes its preferred-channels handler: with nothing stored, stereo is channels 1 and 2.
TEST_F(DeviceTest, PreferredStereoChannelsAreServedByTheDevice) {
  const CorvailPropertyAddress address{corvail::FourCC("dch2"), corvail::FourCC("outp"), 0};
  ASSERT_NE(mDevice.GetPreferredChannels(), nullptr);
  EXPECT_TRUE(mDevice.HasProperty(address));
  const auto pair = GetValue<std::array<uint32_t, 2>>(mDevice, address);
  EXPECT_EQ(pair[0], 1u);
  EXPECT_EQ(pair[1], 2u);
  mDevice.ClearStoredChannelDefaults();
  using Pair = std::array<uint32_t, 2>;
  EXPECT_EQ(GetValue<Pair>(mDevice, address)[1], 2u);
}

}  // namespace
}  // namespace ox
