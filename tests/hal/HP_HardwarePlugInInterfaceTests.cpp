// A program of its own: one host with the test plug-in loaded once serves every case.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HalTestSupport.h"
#include "LogTexts.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"
#include "fennick/QBString.h"
#include "hal/HP_HardwarePlugInInterface.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace {

// Lines sent through the executor are written on its thread, in order: wait for a marker.
void FlushExecutor() {
  ox::AsyncExecutorImpl::InitializeShared();
  // Shared with the queued function, so if the wait below times out and this function returns, a
  // marker that runs late still finds a live promise.
  auto done = std::make_shared<std::promise<void>>();
  ox::AsyncExecutorImpl::Shared()->Async([done] { done->set_value(); });
  // Bounded, so a stuck executor fails the test instead of hanging the program. A failed ASSERT
  // leaves only this function, not the test that called it.
  ASSERT_EQ(done->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}


using namespace haltest;
using ox::HP_Object;

constexpr CorvailStatus kNope = kCorvailHardwareIllegalOperationError;
// The entries that reach objects through property calls answer with this status when the ID does
// not fit, the device IO entries with the bad-device one.
constexpr CorvailStatus kBadObject = kCorvailHardwareBadObjectError;
constexpr CorvailStatus kBadDevice = kCorvailHardwareBadDeviceError;

// One host and one loaded plug-in for the whole program: the plug-in base registers its system
// listeners once per process.
corvail::Host* gHost = nullptr;
// Points to an object the host loaded and is not owned here; it is usable between the
// environment's SetUp and TearDown.
TestPlugIn* gPlugIn = nullptr;
CorvailObjectID gPlugInID = 0;
// Taken on either side of the load, so their difference is the number of listeners that loading
// registered.
size_t gListenersBeforeLoad = 0, gListenersAfterLoad = 0;

// Sets the program up once, before the first test, and takes it down after the last. Tests share
// the host, the plug-in and their state, so whatever a test registers or changes there has to be
// undone by that test if it would disturb another.
class HalEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    gHost = mHost.get();
    // Has to be read before the load, which is what adds the listeners being counted.
    gListenersBeforeLoad = gHost->Impl().listeners.RegistrationCount();
    std::string error;
    gPlugInID = gHost->LoadPlugInFactory(TestFactory, &error);
    // ID 0 means the load failed. Stopping here keeps the lines below from looking up a plug-in
    // that does not exist.
    ASSERT_NE(gPlugInID, 0u) << error;
    gListenersAfterLoad = gHost->Impl().listeners.RegistrationCount();
    // The interface reference leads back to the base class; the cast down holds because
    // TestFactory is what created this plug-in.
    gPlugIn = static_cast<TestPlugIn*>(ox::HP_HardwarePlugIn::FromInterface(gHost->PlugInRef(gPlugInID)));
  }
  void TearDown() override {
    mHost.reset();
    gHost = nullptr;
    gPlugIn = nullptr;
  }

 private:
  std::unique_ptr<corvail::Host> mHost;
};
// Runs during static initialisation, ahead of the test run. GoogleTest takes ownership of the
// environment and deletes it, so the pointer is kept only to have something to initialise.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new HalEnvironment);

CorvailHardwarePlugInInterface& Table() { return ox::HP_HardwarePlugInInterface(); }
CorvailHardwarePlugInRef Ref() { return gPlugIn->GetInterface(); }

// Has the host publish an ID of the given class. The plug-in side knows nothing of it until a
// TestObject is built with that ID, which some tests use to get an ID that is valid for the host
// but unknown to the plug-in. On failure the ID stays 0 and the test goes on.
CorvailObjectID NewID(CorvailClassID classID) {
  CorvailObjectID id = 0;
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(Ref(), gPlugInID, classID, &id), 0);
  return id;
}

// The message after the "%25s:%-5d " prefix.
std::string Text(const logging::Record& record) { return record.message.substr(record.message.find(':') + 7); }

class HalTest : public ::testing::Test {
 protected:
  // A new sink for each test, so that no test finds lines of an earlier one.
  void SetUp() override { sink = std::make_unique<logging::CaptureSink>(); }
  // Lines a case sent through the executor (the stop entry's) land in its own sink, not a later
  // case's.
  void TearDown() override { FlushExecutor(); }
  bool Logged(const std::string& text) const { return sink->FindContaining(text).has_value(); }
  // The interface's lines, without what the host's and the plug-in's threads log meanwhile.
  std::vector<logging::Record> InterfaceLines() const {
    // Keeps only records of the HP layer's log scope, which is what makes exact line counts
    // possible in the tests below.
    return oxtest::RecordsOf(*sink, ox::ChooseLogScope(ox::kLogArea_HPLayer)->Handle());
  }
  std::unique_ptr<logging::CaptureSink> sink;
};

// A device, a stream and a plain object, each published under a fresh host ID.
class HalObjectsTest : public HalTest {
 protected:
  void SetUp() override {
    // The base part comes first so that the sink already exists when the objects are created.
    HalTest::SetUp();
    device = std::make_unique<TestObject>(NewID(kCorvailDeviceClassID), kCorvailDeviceClassID, gPlugIn);
    stream = std::make_unique<TestObject>(NewID(kCorvailStreamClassID), kCorvailStreamClassID, gPlugIn);
    object = std::make_unique<TestObject>(NewID(kCorvailControlClassID), kCorvailControlClassID, gPlugIn);
  }
  // Owned by the fixture and destroyed after the test body has returned. A test that hands an
  // object over to be destroyed elsewhere must release it here first, or it would be deleted
  // twice.
  std::unique_ptr<TestObject> device, stream, object;
  const CorvailPropertyAddress tval = Addr("tval");
};

// ---------------------------------------------------------------------------------------------
TEST_F(HalTest, TableHasThirtyThreeSlotsWithANullFirstAndUnsupportedLast) {
  // Views the table as a plain array of pointers, so the test checks the position of the entries
  // and not just their names. Index 0 must be empty and 1 to 32 filled, which makes 33.
  auto* slots = reinterpret_cast<void* const*>(&Table());
  EXPECT_EQ(slots[0], nullptr);
  for (int i = 1; i < 33; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  int junk = 0;
  EXPECT_EQ(Table().Unsupported(nullptr), kCorvailHardwareUnsupportedOperationError);
  EXPECT_EQ(Table().Unsupported(&junk), kCorvailHardwareUnsupportedOperationError);
  // Unlike the other refusals, the unsupported entry writes no line.
  EXPECT_TRUE(InterfaceLines().empty());
}

TEST_F(HalTest, EveryEntryRefusesANullPlugIn) {
  auto& t = Table();
  const CorvailPropertyAddress a = Addr("tval");
  uint32_t size = 4, value = 0;
  bool flag = false;
  void* out = nullptr;
  CorvailTimeStamp time{};
  CorvailBufferList list{};
  CorvailDeviceIOProcID procID = nullptr;
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  // The lambda captures nothing, so it converts to a plain function pointer; naming the type makes
  // that conversion happen here.
  const CorvailDeviceIOProc io = proc;
  auto block = std::make_shared<const CorvailDeviceIOBlockFunction>([](auto...) {});
  // The name is the one that appears in the log line, not necessarily the slot's:
  // InitializeWithObjectID reports itself as Initialize. Entries without a status to return answer
  // 0 or false, the rest the illegal-operation status.
  const struct {
    const char* entry;
    std::function<int64_t()> call;
    // Wide enough for statuses, reference counts, a bool and the -1 used for ObjectShow, which
    // returns nothing and so needs a value supplied by its own lambda.
    int64_t expected;
  } cases[] = {
      {"QueryInterface", [&] { return t.QueryInterface(nullptr, kCorvailHardwarePlugInTypeBytes, &out); }, kNope},
      {"AddRef", [&] { return t.AddRef(nullptr); }, 0},
      {"Release", [&] { return t.Release(nullptr); }, 0},
      {"Initialize", [&] { return t.Initialize(nullptr); }, kNope},
      {"Teardown", [&] { return t.Teardown(nullptr); }, kNope},
      {"DeviceAddIOProc", [&] { return t.DeviceAddIOProc(nullptr, 1, io, nullptr); }, kNope},
      {"DeviceRemoveIOProc", [&] { return t.DeviceRemoveIOProc(nullptr, 1, io); }, kNope},
      {"DeviceStart", [&] { return t.DeviceStart(nullptr, 1, nullptr); }, kNope},
      {"DeviceStop", [&] { return t.DeviceStop(nullptr, 1, nullptr); }, kNope},
      {"DeviceRead", [&] { return t.DeviceRead(nullptr, 1, &time, &list); }, kNope},
      {"DeviceGetCurrentTime", [&] { return t.DeviceGetCurrentTime(nullptr, 1, &time); }, kNope},
      {"DeviceTranslateTime", [&] { return t.DeviceTranslateTime(nullptr, 1, &time, &time); }, kNope},
      {"DeviceGetPropertyInfo", [&] { return t.DeviceGetPropertyInfo(nullptr, 1, 0, false, 1, &size, &flag); }, kNope},
      {"DeviceGetProperty", [&] { return t.DeviceGetProperty(nullptr, 1, 0, false, 1, &size, &value); }, kNope},
      {"DeviceSetProperty", [&] { return t.DeviceSetProperty(nullptr, 1, nullptr, 0, false, 1, 4, &value); }, kNope},
      {"StreamGetPropertyInfo", [&] { return t.StreamGetPropertyInfo(nullptr, 1, 0, 1, &size, &flag); }, kNope},
      {"StreamGetProperty", [&] { return t.StreamGetProperty(nullptr, 1, 0, 1, &size, &value); }, kNope},
      {"StreamSetProperty", [&] { return t.StreamSetProperty(nullptr, 1, nullptr, 0, 1, 4, &value); }, kNope},
      {"DeviceStartAtTime", [&] { return t.DeviceStartAtTime(nullptr, 1, nullptr, &time, 0); }, kNope},
      {"DeviceGetNearestStartTime", [&] { return t.DeviceGetNearestStartTime(nullptr, 1, &time, 0); }, kNope},
      {"Initialize", [&] { return t.InitializeWithObjectID(nullptr, 5); }, kNope},
      {"ObjectShow", [&] { t.ObjectShow(nullptr, 1); return int64_t{-1}; }, -1},
      {"ObjectHasProperty", [&] { return int64_t{t.ObjectHasProperty(nullptr, 1, &a)}; }, 0},
      {"ObjectIsPropertySettable", [&] { return t.ObjectIsPropertySettable(nullptr, 1, &a, &flag); }, kNope},
      {"ObjectGetPropertyDataSize", [&] { return t.ObjectGetPropertyDataSize(nullptr, 1, &a, 0, nullptr, &size); },
       kNope},
      {"ObjectGetPropertyData", [&] { return t.ObjectGetPropertyData(nullptr, 1, &a, 0, nullptr, &size, &value); },
       kNope},
      {"ObjectSetPropertyData", [&] { return t.ObjectSetPropertyData(nullptr, 1, &a, 0, nullptr, 4, &value); }, kNope},
      {"DeviceCreateIOProcID", [&] { return t.DeviceCreateIOProcID(nullptr, 1, io, nullptr, &procID); }, kNope},
      {"DeviceDestroyIOProcID", [&] { return t.DeviceDestroyIOProcID(nullptr, 1, nullptr); }, kNope},
      {"DeviceCreateIOProcIDWithBlock",
       [&] { return t.DeviceCreateIOProcIDWithBlock(nullptr, &procID, 1, nullptr, block); }, kNope},
      {"DeviceCreateIOProcIDWithClockedProc",
       [&] { return t.DeviceCreateIOProcIDWithClockedProc(nullptr, 1, io, nullptr, &procID); }, kNope},
  };
  for (const auto& c : cases) {
    // The line count below is per call, so the previous entry's lines have to go.
    sink->Clear();
    EXPECT_EQ(c.call(), c.expected) << c.entry;
    const std::string line = std::string("EXCEPTION (kCorvailHardwareIllegalOperationError) [inSelf is NULL]: "
                                         "\"HP_HardwarePlugIn_") + c.entry + ": no plug-in\"";
    // The start and stop entries add their failure line; the stop entry writes it on the executor.
    const std::string entry = c.entry;
    const bool starts = entry == "DeviceStart" || entry == "DeviceStartAtTime";
    const bool stops = entry == "DeviceStop";
    // The stop entry's second line is written on the executor's thread; without waiting for it the
    // count below would depend on timing.
    if (stops) FlushExecutor();
    const std::vector<logging::Record> lines = InterfaceLines();
    // Must be an ASSERT because lines[1] is read below for the start and stop entries.
    ASSERT_EQ(lines.size(), starts || stops ? 2u : 1u) << c.entry;
    EXPECT_EQ(Text(lines[0]), line) << c.entry;
    if (starts || stops) {
      EXPECT_NE(Text(lines[1]).find(std::string(stops ? "Failed to stop IO proc ID " : "Failed to start IO proc ID ")),
                std::string::npos)
          << c.entry;
      // With no plug-in there is no device to look up, so the failure line names it as unknown.
      EXPECT_NE(Text(lines[1]).find("on OXT unknown."), std::string::npos) << c.entry;
    }
  }
}

TEST_F(HalObjectsTest, NullArgumentsAreRefusedBeforeTheObjectIsReached) {
  auto& t = Table();
  auto r = Ref();
  const CorvailObjectID d = device->GetObjectID(), o = object->GetObjectID();
  // The size is deliberately not 0, since a missing buffer is refused only when there is something
  // to read or write.
  uint32_t size = 4, value = 0;
  bool flag = false;
  CorvailTimeStamp time{};
  CorvailBufferList list{};
  CorvailDeviceIOProcID procID = nullptr;
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  const CorvailDeviceIOProc io = proc;
  auto block = std::make_shared<const CorvailDeviceIOBlockFunction>([](auto...) {});
  const struct {
    // Only the end of the line is compared, so a row can start at the argument's name or, where
    // the line names no argument, at the status.
    const char* line;  // what the exception line ends with
    std::function<CorvailStatus()> call;
  } cases[] = {
      {"[outInterface is NULL]: \"HP_HardwarePlugIn_QueryInterface: no place to store the return value\"",
       [&] { return t.QueryInterface(r, kCorvailHardwarePlugInTypeBytes, nullptr); }},
      {"[inAddress is NULL]: \"HP_HardwarePlugIn_ObjectIsPropertySettable: no address\"",
       [&] { return t.ObjectIsPropertySettable(r, o, nullptr, &flag); }},
      {"[outIsSettable is NULL]: \"HP_HardwarePlugIn_ObjectIsPropertySettable: no place to store return value\"",
       [&] { return t.ObjectIsPropertySettable(r, o, &tval, nullptr); }},
      {"[outDataSize is NULL]: \"HP_HardwarePlugIn_ObjectGetPropertyDataSize: no place to store return value\"",
       [&] { return t.ObjectGetPropertyDataSize(r, o, &tval, 0, nullptr, nullptr); }},
      {"[ioDataSize is NULL]: \"HP_HardwarePlugIn_ObjectGetPropertyData: no info about the size of the property "
       "data\"",
       [&] { return t.ObjectGetPropertyData(r, o, &tval, 0, nullptr, nullptr, &value); }},
      {"[inAddress is NULL]: \"HP_HardwarePlugIn_ObjectSetPropertyData: no address\"",
       [&] { return t.ObjectSetPropertyData(r, o, nullptr, 0, nullptr, 4, &value); }},
      {"[ioPropertyDataSize is NULL]: \"HP_HardwarePlugIn_DeviceGetProperty: no data size\"",
       [&] { return t.DeviceGetProperty(r, d, 0, false, FourCC("tval"), nullptr, &value); }},
      {"[ioPropertyDataSize is NULL]: \"HP_HardwarePlugIn_StreamGetProperty: no data size\"",
       [&] { return t.StreamGetProperty(r, stream->GetObjectID(), 0, FourCC("tval"), nullptr, &value); }},
      {"[inProc is NULL]: \"HP_HardwarePlugIn_DeviceAddIOProc: no IOProc to add\"",
       [&] { return t.DeviceAddIOProc(r, d, nullptr, nullptr); }},
      {"[inProc is NULL]: \"HP_HardwarePlugIn_DeviceRemoveIOProc: no IOProc to remove\"",
       [&] { return t.DeviceRemoveIOProc(r, d, nullptr); }},
      {"[inStartTime is NULL]: \"HP_HardwarePlugIn_DeviceRead: no start time\"",
       [&] { return t.DeviceRead(r, d, nullptr, &list); }},
      {"[outData is NULL]: \"HP_HardwarePlugIn_DeviceRead: no place for the data\"",
       [&] { return t.DeviceRead(r, d, &time, nullptr); }},
      {"[outTime is NULL]: \"HP_HardwarePlugIn_DeviceGetCurrentTime: no place for the return data\"",
       [&] { return t.DeviceGetCurrentTime(r, d, nullptr); }},
      {"[inTime is NULL]: \"HP_HardwarePlugIn_DeviceTranslateTime: no input time stamp\"",
       [&] { return t.DeviceTranslateTime(r, d, nullptr, &time); }},
      {"[ioRequestedStartTime is NULL]: \"HP_HardwarePlugIn_DeviceGetNearestStartTime: no time stamp\"",
       [&] { return t.DeviceGetNearestStartTime(r, d, nullptr, 0); }},
      {"[outIOProcID is NULL]: \"HP_HardwarePlugIn_DeviceCreateIOProcID: nowhere to put the return value\"",
       [&] { return t.DeviceCreateIOProcID(r, d, io, nullptr, nullptr); }},
      {"(kCorvailHardwareIllegalOperationError): \"HP_HardwarePlugIn_DeviceCreateIOProcIDWithBlock: no IOBlock to "
       "add\"",
       [&] { return t.DeviceCreateIOProcIDWithBlock(r, &procID, d, nullptr, nullptr); }},
      {"[inProc is NULL]: \"HP_HardwarePlugIn_DeviceCreateIOProcIDWithClockedProc: no IOProc to add\"",
       [&] { return t.DeviceCreateIOProcIDWithClockedProc(r, d, nullptr, nullptr, &procID); }},
      // A buffer the object would read or write must exist when its size is not 0.
      {"[outData is NULL]: \"HP_HardwarePlugIn_ObjectGetPropertyData: no place for the property data\"",
       [&] { return t.ObjectGetPropertyData(r, o, &tval, 0, nullptr, &size, nullptr); }},
      {"[inQualifierData is NULL]: \"HP_HardwarePlugIn_ObjectGetPropertyData: no qualifier data\"",
       [&] { return t.ObjectGetPropertyData(r, o, &tval, 8, nullptr, &size, &value); }},
      {"[inData is NULL]: \"HP_HardwarePlugIn_ObjectSetPropertyData: no property data\"",
       [&] { return t.ObjectSetPropertyData(r, o, &tval, 0, nullptr, 4, nullptr); }},
      {"[outPropertyData is NULL]: \"HP_HardwarePlugIn_DeviceGetProperty: no place for the property data\"",
       [&] { return t.DeviceGetProperty(r, d, 0, false, FourCC("tval"), &size, nullptr); }},
      {"[inPropertyData is NULL]: \"HP_HardwarePlugIn_StreamSetProperty: no property data\"",
       [&] { return t.StreamSetProperty(r, stream->GetObjectID(), nullptr, 0, FourCC("tval"), 4, nullptr); }},
  };
  for (const auto& c : cases) {
    sink->Clear();
    // Each row breaks one argument and keeps the plug-in and the object valid, so the refusal can
    // only come from the argument check.
    EXPECT_EQ(c.call(), kNope) << c.line;
    const std::vector<logging::Record> lines = InterfaceLines();
    ASSERT_EQ(lines.size(), 1u) << c.line;
    const std::string text = Text(lines[0]);
    // The min keeps the subtraction from wrapping below zero when the logged text is shorter than
    // expected; the whole text is then compared and shown in the failure.
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), std::strlen(c.line))), c.line);
  }
  // The handlers count the calls that reach them, and zero shows that each refusal happened in the
  // interface entry, ahead of the object.
  for (const TestObject* x : {device.get(), stream.get(), object.get()}) {
    EXPECT_EQ(x->mHandler.mGetCalls + x->mHandler.mSetCalls + x->mHandler.mSettableCalls, 0);
  }

  // A null buffer of size 0 is the object's business.
  size = 0;
  // With size 0 the same null buffer passes the check and the object gets to answer; its count
  // going from 0 to 1 also proves that the counters checked above do work.
  EXPECT_EQ(t.ObjectGetPropertyData(r, o, &tval, 0, nullptr, &size, nullptr), 0);
  EXPECT_EQ(object->mHandler.mGetCalls, 1);
}

TEST_F(HalTest, QueryInterfaceOffersExactlyTheSevenIdentifiers) {
  const char* accepted[] = {"40678C4B-3F00-41F7-B1D4-CAF9CE0BB4CF", "47023157-0C55-44AA-8996-B81F69AE876E",
                            "E96C3E92-E745-4CB7-BA91-B33C68F2F026", "38D78A18-77A5-11D8-B8B8-000A9588787E",
                            "5D80CB6C-484F-11D7-8571-000A95771282", "FAFCAFC3-BAE8-11D6-B4A8-00039315CD46",
                            "00000000-0000-0000-C000-000000000046"};
  // Goes from text through a string and a UUID object to plain bytes. The bytes are copied out by
  // value, so both objects can be released before returning.
  auto bytesOf = [](const char* text) {
    QBStringRef s = QBStringCreateWithCString(nullptr, text, kQBStringEncodingUTF8);
    QBUUIDRef u = QBUUIDCreateFromString(nullptr, s);
    const QBUUIDBytes b = QBUUIDGetUUIDBytes(u);
    QBRelease(u);
    QBRelease(s);
    return b;
  };
  for (const char* id : accepted) {
    const uint32_t before = gPlugIn->GetReferenceCount();
    void* out = nullptr;
    // Each accepted identifier leads to the same reference, not to a separate interface per
    // version, and the caller receives one reference count with it.
    EXPECT_EQ(Table().QueryInterface(Ref(), bytesOf(id), &out), 0) << id;
    EXPECT_EQ(out, Ref()) << id;
    EXPECT_EQ(gPlugIn->GetReferenceCount(), before + 1) << id;
    // Gives back the reference that the query added, so the shared plug-in leaves this test with
    // the count it came with.
    gPlugIn->Release();
  }
  // The second of these differs from the first accepted identifier in its last digit only, CE
  // instead of CF, so a comparison of just the leading bytes would be caught.
  for (const char* id : {"F8BB1C28-BAE8-11D6-9C31-00039315CD46", "40678C4B-3F00-41F7-B1D4-CAF9CE0BB4CE"}) {
    const uint32_t before = gPlugIn->GetReferenceCount();
    int marker = 0;
    // Starts out non-null, so finding null afterwards shows that the failed query cleared it and
    // did not simply leave it alone.
    void* out = &marker;
    EXPECT_EQ(Table().QueryInterface(Ref(), bytesOf(id), &out), kCorvailNoInterfaceError) << id;
    EXPECT_EQ(out, nullptr) << id;
    EXPECT_EQ(gPlugIn->GetReferenceCount(), before) << id;
  }
}

TEST_F(HalTest, ReferenceCountsNeitherWrapNorDestroyTwice) {
  const uint32_t instances = CorvailPlugInInstanceCountForFactory(TestFactoryUUID());
  bool destroyed = false;
  // Created with a count of 0 and owned by nobody else: the Release that brings the count from 1
  // to 0 deletes it.
  auto* plugIn = new TestPlugIn(&destroyed);
  void* self = plugIn->GetInterface();
  EXPECT_EQ(CorvailPlugInInstanceCountForFactory(TestFactoryUUID()), instances + 1);
  // Unsigned arithmetic would turn 0 - 1 into 4294967295. The count has to stay at 0, and the call
  // must not count as the last release either.
  EXPECT_EQ(Table().Release(self), 0u) << "at 0 already";
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(Table().AddRef(self), 1u);
  EXPECT_EQ(Table().AddRef(self), 2u);
  EXPECT_EQ(Table().Release(self), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(Table().Release(self), 0u);
  // The object is gone at this point, so the test looks only at the outside flag and at the
  // factory's instance count.
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(CorvailPlugInInstanceCountForFactory(TestFactoryUUID()), instances) << "the instance was removed";
}

TEST_F(HalTest, FactoryMakesAPlugInForTheHardwareTypeOnly) {
  // A newly made UUID differs from the hardware plug-in type, so the factory has nothing to make
  // for it.
  QBUUIDRef other = QBUUIDCreate(nullptr);
  EXPECT_EQ(TestFactory(nullptr, other), nullptr);
  QBRelease(other);
}

// ---------------------------------------------------------------------------------------------
TEST_F(HalObjectsTest, LookupsAcceptOnlyTheirClasses) {
  auto& t = Table();
  auto r = Ref();
  const CorvailObjectID d = device->GetObjectID(), s = stream->GetObjectID(), o = object->GetObjectID();
  const CorvailObjectID unknown = NewID(kCorvailDeviceClassID);  // never registered in the plug-in
  // The aggregate class is a different class ID from the plain device class, but the device
  // entries must accept it as a device.
  auto aggregate = std::make_unique<TestObject>(NewID(kCorvailAggregateDeviceClassID),
                                                kCorvailAggregateDeviceClassID, gPlugIn);
  uint32_t size = 4, value = 0;
  CorvailTimeStamp time{};
  // The property entries answer a wrong or unknown ID with the bad-object status, and their lines
  // say 'after locking'. The IO entries answer with the bad-device status and lack those words,
  // because they look the device up without taking a lock. A wrong class is treated just like an
  // unknown ID.
  const struct {
    const char* what;
    std::function<CorvailStatus()> call;
    CorvailStatus expected;
    // Null where the call is expected to succeed and there is no line to look for.
    const char* line;
  } cases[] = {
      {"get on an unknown ID", [&] { return t.ObjectGetPropertyData(r, unknown, &tval, 0, nullptr, &size, &value); },
       kBadObject, "[inObject is NULL]: \"HP_HardwarePlugIn_ObjectGetPropertyData: no object with given ID after locking\""},
      {"set on an unknown ID", [&] { return t.ObjectSetPropertyData(r, unknown, &tval, 0, nullptr, 4, &value); },
       kBadObject, "[theObject is NULL]: \"HP_HardwarePlugIn_ObjectSetPropertyData: no object with given ID after locking\""},
      {"device entry on a stream", [&] { return t.DeviceGetProperty(r, s, 0, false, FourCC("tval"), &size, &value); },
       kBadObject, "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceGetProperty: no device with given ID after locking\""},
      {"stream entry on a device", [&] { return t.StreamGetProperty(r, d, 0, FourCC("tval"), &size, &value); },
       kBadObject, "[theStream is NULL]: \"HP_HardwarePlugIn_StreamGetProperty: no device with given ID after locking\""},
      {"device entry on a control", [&] { return t.DeviceSetProperty(r, o, nullptr, 0, false, FourCC("tval"), 4, &value); },
       kBadObject, "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceSetProperty: no device with given ID after locking\""},
      {"aggregate as a device",
       [&] { return t.DeviceGetProperty(r, aggregate->GetObjectID(), 0, false, FourCC("tval"), &size, &value); }, 0,
       nullptr},
      {"IO entry on an unknown device", [&] { return t.DeviceGetCurrentTime(r, unknown, &time); }, kBadDevice,
       "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceGetCurrentTime: no device with given ID\""},
      {"IO entry on a stream", [&] { return t.DeviceStart(r, s, nullptr); }, kBadDevice,
       "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceStart: no device with given ID\""},
      {"IO entry on the plug-in", [&] { return t.DeviceStop(r, gPlugInID, nullptr); }, kBadDevice,
       "[theDevice is NULL]: \"HP_HardwarePlugIn_DeviceStop: no device with given ID\""},
  };
  for (const auto& c : cases) {
    sink->Clear();
    EXPECT_EQ(c.call(), c.expected) << c.what;
    if (c.line != nullptr) {
      EXPECT_TRUE(Logged(c.line)) << c.what;
    }
  }

  sink->Clear();
  // The entry can only say yes or no, so a missing object looks like a missing property; the log
  // line checked next is what tells them apart.
  EXPECT_FALSE(t.ObjectHasProperty(r, unknown, &tval));
  EXPECT_TRUE(Logged("[inObject is NULL]: \"HP_HardwarePlugIn_ObjectHasProperty: no object with given ID after locking\""));
  EXPECT_TRUE(t.ObjectHasProperty(r, o, &tval));
}

TEST_F(HalObjectsTest, ExceptionsBecomeStatusesThroughTheHost) {
  // An exception of the project's own type keeps the status it carries, here '!siz'. Any other
  // one, even a thrown int, becomes the unspecified error, and none may cross the interface into
  // the host.
  const struct {
    const char* what;
    std::function<void()> thrower;
    CorvailStatus expected;
  } cases[] = {
      {"VLException", [] { throw ox::VLException(static_cast<int32_t>(FourCC("!siz"))); },
       kCorvailHardwareBadPropertySizeError},
      {"standard", [] { throw std::runtime_error("boom"); }, kCorvailHardwareUnspecifiedError},
      {"anything", [] { throw 5; }, kCorvailHardwareUnspecifiedError},
  };
  const CorvailObjectID o = object->GetObjectID();
  for (const auto& c : cases) {
    // The handler throws this from inside the property call, so the exception starts in the object
    // and has to be caught on the way back to the host.
    object->mHandler.mThrow = c.thrower;
    uint32_t value = 0, size = 4;
    // Goes through the host's public function rather than the table, which covers the whole path
    // from client call to object and back.
    EXPECT_EQ(CorvailObjectGetPropertyData(o, &tval, 0, nullptr, &size, &value), c.expected) << c.what;
    EXPECT_EQ(CorvailObjectSetPropertyData(o, &tval, 0, nullptr, 4, &value), c.expected) << c.what;
  }
  // Lets the handler answer normally again; the last check below expects a plain success from it.
  object->mHandler.mThrow = nullptr;
  uint32_t size = 0;
  const CorvailPropertyAddress unknown = Addr("zzzz");
  EXPECT_EQ(CorvailObjectGetPropertyDataSize(o, &unknown, 0, nullptr, &size), kCorvailHardwareUnknownPropertyError);
  EXPECT_FALSE(CorvailObjectHasProperty(o, &unknown));
  EXPECT_EQ(CorvailObjectGetPropertyDataSize(o, &tval, 0, nullptr, &size), 0);
  EXPECT_EQ(size, 4u);
}

TEST_F(HalObjectsTest, LegacyEntriesBuildTheirAddresses) {
  auto& t = Table();
  auto r = Ref();
  uint32_t size = 4, value = 0;
  // The older entries take a channel and an input flag instead of an address. The channel becomes
  // the element; for devices false becomes 'outp' and true 'inpt', while a stream, which has no
  // such flag, gets 'glob'.
  const struct {
    const char* what;
    std::function<CorvailStatus()> call;
    const TestObject* target;
    CorvailPropertyAddress expected;
  } cases[] = {
      {"device output", [&] { return t.DeviceGetProperty(r, device->GetObjectID(), 3, false, FourCC("tval"), &size, &value); },
       device.get(), Addr("tval", "outp", 3)},
      {"device input", [&] { return t.DeviceSetProperty(r, device->GetObjectID(), nullptr, 2, true, FourCC("tval"), 4, &value); },
       device.get(), Addr("tval", "inpt", 2)},
      {"stream", [&] { return t.StreamGetProperty(r, stream->GetObjectID(), 5, FourCC("tval"), &size, &value); },
       stream.get(), Addr("tval", "glob", 5)},
  };
  for (const auto& c : cases) {
    // A get writes the size back through this variable, so each row starts again from 4.
    size = 4;
    EXPECT_EQ(c.call(), 0) << c.what;
    // The handler remembers the address it was last asked about, so this sees what the object
    // received, not what the entry was given.
    EXPECT_EQ(c.target->mHandler.mLastAddress.mScope, c.expected.mScope) << c.what;
    EXPECT_EQ(c.target->mHandler.mLastAddress.mElement, c.expected.mElement) << c.what;
  }

  // Information: either out pointer may be missing; a missing property is 'who?'.
  const TestHandler& h = device->mHandler;
  const int asked = h.mSizeCalls + h.mSettableCalls;
  EXPECT_EQ(t.DeviceGetPropertyInfo(r, device->GetObjectID(), 0, false, FourCC("tval"), nullptr, nullptr), 0);
  // With both out pointers null the call succeeds on the property's existence alone; neither the
  // size nor the settable question reaches the handler.
  EXPECT_EQ(h.mSizeCalls + h.mSettableCalls, asked);
  // Both results start with values that differ from the expected ones, so the checks show that the
  // call filled them in.
  bool writable = false;
  size = 0;
  EXPECT_EQ(t.DeviceGetPropertyInfo(r, device->GetObjectID(), 0, false, FourCC("tval"), &size, &writable), 0);
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(writable);
  sink->Clear();
  EXPECT_EQ(t.StreamGetPropertyInfo(r, stream->GetObjectID(), 0, FourCC("zzzz"), &size, &writable),
            kCorvailHardwareUnknownPropertyError);
  EXPECT_TRUE(Logged("(kCorvailHardwareUnknownPropertyError): \"HP_HardwarePlugIn_StreamGetPropertyInfo: no such property\""));
}

// ---------------------------------------------------------------------------------------------
TEST_F(HalObjectsTest, ReadEntriesHoldTheDestroyerLockAndWriteEntriesDoNot) {
  ox::VLMutex stateMutex("Test State Mutex");
  const CorvailObjectID o = object->GetObjectID();
  // Mutexes are registered by object ID; the interface entries find this one through the ID and
  // take it around the call.
  HP_Object::SetObjectStateMutexForID(o, &stateMutex);
  bool mutexHeld = false;
  // A value that no real count here would reach, so a handler that did not run cannot pass for one
  // that saw 0 or 1.
  uint32_t readHolds = 99;
  // Runs in the middle of the property call, on the calling thread, which is the only moment at
  // which the locks held around the object can be observed.
  object->mHandler.mInside = [&] {
    mutexHeld = stateMutex.IsOwnedByCurrentThread();
    readHolds = HP_Object::GetObjectDestroyerLock().ReadCountOfCurrentThread();
  };
  uint32_t value = 0, size = 4;
  ASSERT_EQ(CorvailObjectGetPropertyData(o, &tval, 0, nullptr, &size, &value), 0);
  EXPECT_TRUE(mutexHeld);
  EXPECT_EQ(readHolds, 1u);
  ASSERT_EQ(CorvailObjectSetPropertyData(o, &tval, 0, nullptr, 4, &value), 0);
  EXPECT_TRUE(mutexHeld);
  // A set may end up destroying objects, and destruction needs this lock for writing. If the set
  // held it for reading, it would wait for itself.
  EXPECT_EQ(readHolds, 0u);
  EXPECT_TRUE(stateMutex.IsFree());

  // A thread that holds the mutex already passes through and still holds it afterwards.
  ASSERT_TRUE(stateMutex.Lock());
  // The entry must notice that this thread already owns the mutex and leave it locked; unlocking
  // on the way out would take it from the caller.
  EXPECT_EQ(CorvailObjectGetPropertyData(o, &tval, 0, nullptr, &size, &value), 0);
  EXPECT_EQ(CorvailObjectSetPropertyData(o, &tval, 0, nullptr, 4, &value), 0);
  EXPECT_TRUE(stateMutex.IsOwnedByCurrentThread());
  stateMutex.Unlock();
  // The mutex is local while the object lives on in the fixture, so the registration has to go
  // before the mutex does.
  HP_Object::SetObjectStateMutexForID(o, nullptr);
  EXPECT_EQ(HP_Object::GetObjectStateMutexForID(o), nullptr);
}

TEST_F(HalObjectsTest, ADestroyerHoldingTheStateMutexAndAReaderWaitingForItNeverDeadlock) {
  // Says when the next caller starts waiting for it.
  struct SignallingMutex : ox::VLMutex {
    SignallingMutex() : VLMutex("Signalling Mutex") {}
    bool Lock() override {
      // Signals just before blocking, and only for the first Lock after arming: a promise can be
      // fulfilled once, and a second set_value would throw.
      if (armed.exchange(false)) waiting.set_value();
      return VLMutex::Lock();
    }
    std::atomic<bool> armed{false};
    std::promise<void> waiting;
  } stateMutex;
  const CorvailObjectID o = object->GetObjectID();
  HP_Object::SetObjectStateMutexForID(o, &stateMutex);
  ASSERT_TRUE(stateMutex.Lock());  // a route change holding the routing mutex, say
  // Armed only after this thread has taken the mutex, or its own Lock would have sent the signal.
  stateMutex.armed = true;
  CorvailStatus readStatus = 0;
  std::thread reader([&] {
    uint32_t value = 0, size = 4;
    readStatus = CorvailObjectGetPropertyData(o, &tval, 0, nullptr, &size, &value);
  });
  // Returns once the reader has reached Lock, which fixes the order the test depends on: this
  // thread owns the mutex and the reader wants it.
  stateMutex.waiting.get_future().wait();
  // The destruction below deletes the object, so the fixture has to give up its ownership first.
  HP_Object* doomed = object.release();
  // Would hang if the reader kept the destroyer lock for reading while it waits for the state
  // mutex: each thread would then hold what the other needs. That it returns shows the reader
  // holds no such lock while waiting.
  EXPECT_TRUE(HP_Object::ExecuteSynchronized(doomed));  // needs the destroyer lock for writing
  stateMutex.Unlock();
  // Joined before readStatus is read, which the reader thread writes without any other
  // synchronisation.
  reader.join();
  // The reader gets the mutex only after the object has gone, so it has to look the ID up again
  // once it has the locks instead of using a pointer found earlier.
  EXPECT_EQ(readStatus, kCorvailHardwareBadObjectError);
}

TEST_F(HalObjectsTest, ReportNowReleasesTheStateMutexAroundTheHostCall) {
  RecordingMutex stateMutex;
  // Set on the object itself here, not registered by ID: this is the mutex the object gives up
  // while it reports.
  object->mStateMutex = &stateMutex;
  Recorder recorder;
  const CorvailObjectID o = object->GetObjectID();
  ASSERT_EQ(CorvailObjectAddPropertyListener(o, &tval, Recorder::Proc, &recorder), 0);

  // With true the host is told during the call itself, with false later, as the next test does.
  object->PropertiesChanged(1, &tval, true);  // not held: nothing to release
  EXPECT_TRUE(stateMutex.mEvents.empty());
  ASSERT_TRUE(stateMutex.Lock());
  object->PropertiesChanged(1, &tval, true);
  // The first lock is this test's own. The unlock and the second lock surround the host call, so a
  // listener that needs the mutex can run, and the caller finds it held again afterwards.
  EXPECT_EQ(stateMutex.mEvents, (std::vector<std::string>{"lock", "unlock", "lock"}));
  EXPECT_TRUE(stateMutex.IsOwnedByCurrentThread());
  stateMutex.Unlock();
  // Listeners run on the host's side, so the count is read only after it has finished delivering.
  gHost->WaitForIdle();
  EXPECT_EQ(recorder.Count(), 2u);
  // The recorder is local, so the host must not keep a pointer to it after the test.
  CorvailObjectRemovePropertyListener(o, &tval, Recorder::Proc, &recorder);
}

TEST_F(HalObjectsTest, ReportLaterReachesTheHostAfterTheObjectIsGone) {
  Recorder recorder;
  const CorvailObjectID o = object->GetObjectID();
  // The wildcard selector, scope and element match whatever is reported, so the listener cannot
  // miss a wrong address and the checks below would show it.
  const CorvailPropertyAddress any = Addr("****", "****", 0xFFFFFFFF);
  ASSERT_EQ(CorvailObjectAddPropertyListener(o, &any, Recorder::Proc, &recorder), 0);
  CorvailPropertyAddress changed[] = {Addr("tval", "outp", 1)};
  object->PropertiesChanged(1, changed, false);
  changed[0] = Addr("xxxx");  // the caller's array is free again
  // Removes the object right after the report was queued, so the report has to carry its own
  // copies of the ID and the addresses and may not refer back to the object.
  object.reset();
  Recorder::Call call;
  ASSERT_TRUE(recorder.WaitForCall(&call));
  EXPECT_EQ(call.object, o);
  ASSERT_EQ(call.addresses.size(), 1u);
  EXPECT_EQ(call.addresses[0].mSelector, FourCC("tval"));
  EXPECT_EQ(call.addresses[0].mElement, 1u);
  CorvailObjectRemovePropertyListener(o, &any, Recorder::Proc, &recorder);
}

// ---------------------------------------------------------------------------------------------
TEST_F(HalTest, ReusedIDsKeepTheNewerRegistration) {
  const CorvailObjectID id = NewID(kCorvailControlClassID);
  auto older = std::make_unique<TestObject>(id, kCorvailControlClassID, gPlugIn);
  auto newer = std::make_unique<TestObject>(id, kCorvailControlClassID, gPlugIn);
  // Registering an ID a second time replaces the first object in the map.
  ASSERT_EQ(HP_Object::GetObjectMap()->GetObject(id), newer.get());
  // The older object may clear the entry only if it is still its own; removing by ID alone would
  // make the newer one unreachable.
  older.reset();
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(id), newer.get());
  newer.reset();
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(id), nullptr);

  // ID 0 stands for an object not published by the host, and the map must not take it in, or
  // unpublished objects would replace one another there.
  TestObject unpublished(0, kCorvailControlClassID, gPlugIn);
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(0), nullptr);
}

TEST_F(HalTest, SynchronizedDestructionDefersDeletionUntilRunningCallsReturn) {
  ox::VLMutex stateMutex("Test State Mutex");
  bool destroyed = false;
  HP_Object* object = new TestObject(NewID(kCorvailDeviceClassID), kCorvailDeviceClassID, gPlugIn, &destroyed);
  const CorvailObjectID id = object->GetObjectID();
  HP_Object::SetObjectStateMutexForID(id, &stateMutex);

  // A device IO call (no lock) holds the device; its destruction waits for it to let go.
  ox::HP_ObjectCallHold hold;
  // The lookup also marks the device as in use through hold, which is what stands between the
  // running call and a deletion.
  ASSERT_EQ(ox::FindDevice(id, hold), object);
  HP_Object* doomed = object;
  // Succeeds at once instead of waiting for the hold: the object is torn down and unregistered
  // now, and only its deletion is put off. The pointer passed in is set to null.
  EXPECT_TRUE(HP_Object::ExecuteSynchronized(doomed));
  EXPECT_EQ(doomed, nullptr);
  // Reading the object is still valid here because the hold keeps it in memory.
  EXPECT_EQ(static_cast<TestObject*>(object)->mTeardowns, 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(id), nullptr) << "no new call finds it";
  EXPECT_EQ(HP_Object::GetObjectStateMutexForID(id), nullptr);
  // The last hold to go carries out the deletion that was put off.
  hold.Release();
  EXPECT_TRUE(destroyed);

  // A write-type call whose operation destroys its own object (a route change from inside).
  destroyed = false;
  auto* self = new TestObject(NewID(kCorvailDeviceClassID), kCorvailDeviceClassID, gPlugIn, &destroyed);
  bool aliveAfterDestruction = false;
  self->mHandler.mInside = [&] {
    // A copy, because the call sets its argument to null and self is still needed below.
    HP_Object* target = self;
    HP_Object::ExecuteSynchronized(target);
    // Evaluated while the property call is still running on the object; deleting it right here
    // would leave the handler and its callers working on freed memory.
    aliveAfterDestruction = !destroyed;
  };
  const CorvailPropertyAddress tval = Addr("tval");
  uint32_t value = 3;
  // The entry holds the object for the length of the call, so the deletion happens when that hold
  // is dropped, just before or as the entry returns.
  EXPECT_EQ(Table().ObjectSetPropertyData(Ref(), self->GetObjectID(), &tval, 0, nullptr, 4, &value), 0);
  EXPECT_TRUE(aliveAfterDestruction);
  EXPECT_TRUE(destroyed);
}

TEST_F(HalTest, SynchronizedDestructionOfAnObjectNoLongerRegisteredKeepsIt) {
  const CorvailObjectID id = NewID(kCorvailStreamClassID);
  bool destroyed = false;
  auto* replaced = new TestObject(id, kCorvailStreamClassID, gPlugIn, &destroyed);
  // Takes over the ID, so the first object is alive but can no longer be found under it.
  TestObject current(id, kCorvailStreamClassID, gPlugIn);
  HP_Object* command = replaced;
  // The destruction looks the ID up again under the lock and compares. Finding another object
  // there, it must neither destroy that one nor the one it was given.
  EXPECT_FALSE(HP_Object::ExecuteSynchronized(command));
  // After a refusal the pointer is left as it was, no teardown has run and the caller still owns
  // the object, which is why the test deletes it itself below.
  EXPECT_EQ(command, replaced);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(replaced->mTeardowns, 0);
  EXPECT_TRUE(Logged("EXCEPTION (kCorvailHardwareBadObjectError): \"HP_Object::ExecuteSynchronized: no object with "
                     "given ID after locking\""));
  EXPECT_TRUE(Logged("VLException thrown during object destruction: '!obj'."));
  delete replaced;
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(id), &current);
}

// ---------------------------------------------------------------------------------------------
TEST_F(HalTest, ListenerPropertiesAreAnsweredByTheBase) {
  TestObject object(0, kCorvailControlClassID, gPlugIn);
  // Filled with non-zero values so that the zeros expected after the get must have been written by
  // it.
  CorvailPropertyAddress data = Addr("nsrt", "outp", 4);
  uint32_t size = 12;
  object.GetPropertyData(Addr("lisa"), 0, nullptr, size, &data);
  // The three fields combined with or give 0 only if each one of them is 0.
  EXPECT_EQ(data.mSelector | data.mScope | data.mElement, 0u);
  EXPECT_TRUE(object.HasProperty(Addr("lisr")));
  // The value of a listener property is an address, three fields of 4 bytes.
  EXPECT_EQ(object.GetPropertyDataSize(Addr("lisr"), 0, nullptr), 12u);

  const CorvailPropertyAddress removed = Addr("nsrt", "inpt", 2);
  // Setting 'lisr' tells the object that a listener for the given address was removed; the test
  // object stores that address when its hook is called.
  object.SetPropertyData(Addr("lisr"), 0, nullptr, 12, &removed, nullptr);
  EXPECT_EQ(object.mListenerRemoved.mScope, FourCC("inpt"));
  EXPECT_EQ(object.mListenerRemoved.mElement, 2u);

  const struct {
    const char* what;
    std::function<void()> call;
    CorvailStatus status;
  } failures[] = {
      {"lisa get with 8 bytes", [&] { size = 8; object.GetPropertyData(Addr("lisa"), 0, nullptr, size, &data); },
       kCorvailHardwareBadPropertySizeError},
      {"lisa set with 8 bytes", [&] { object.SetPropertyData(Addr("lisa"), 0, nullptr, 8, &data, nullptr); },
       kCorvailHardwareBadPropertySizeError},
      {"unknown size", [&] { object.GetPropertyDataSize(Addr("zzzz"), 0, nullptr); },
       kCorvailHardwareUnknownPropertyError},
      {"unknown settable", [&] { object.IsPropertySettable(Addr("zzzz")); }, kCorvailHardwareUnknownPropertyError},
      {"not settable", [&] {
         // Switches the handler for 'tval' to read-only; nothing after this row writes to the
         // property, so it is not switched back.
         object.mHandler.mSettable = false;
         object.SetPropertyData(Addr("tval"), 0, nullptr, 4, &size, nullptr);
       }, kCorvailHardwareIllegalOperationError},
  };
  for (const auto& f : failures) {
    try {
      f.call();
      // Reached only if no exception was thrown; without it a call that wrongly succeeds would
      // pass unnoticed.
      ADD_FAILURE() << f.what << " did not throw";
    } catch (const ox::VLException& e) {
      EXPECT_EQ(e.GetStatus(), f.status) << f.what;
    }
  }
  EXPECT_TRUE(Logged("\"address isn't settable\""));
  EXPECT_TRUE(Logged("\"unknown property\""));
}

TEST_F(HalTest, HandlersAreFoundByWildcardsInRegistrationOrder) {
  TestObject object(0, kCorvailControlClassID, gPlugIn);
  // Matches 'sfmt' in any scope and for any element, so one handler serves addresses as different
  // as input 7 and output 0.
  TestHandler formats(Addr("sfmt", "****", 0xFFFFFFFF));
  object.AddPropertyHandler(&formats);
  EXPECT_TRUE(object.HasProperty(Addr("sfmt", "inpt", 7)));
  EXPECT_EQ(object.FindPropertyHandler(Addr("sfmt", "outp", 0)), &formats);

  // A specific address that the wildcard handler already covers. The overlap is refused in either
  // form, since two handlers would then claim the same address.
  TestHandler overlapping(Addr("sfmt", "outp", 0));
  try {
    object.AddPropertyHandler(&overlapping);
    ADD_FAILURE() << "no redefinition error";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kNope);
  }
  EXPECT_TRUE(Logged("\"redefined address\""));

  // An inactive match does not end the search.
  object.RemovePropertyHandler(&formats);
  EXPECT_FALSE(object.HasProperty(Addr("sfmt", "inpt", 7)));
  TestHandler first(Addr("pft ", "****", 0xFFFFFFFF)), second(Addr("pft ", "****", 0xFFFFFFFF));
  // An inactive handler stays registered but is skipped, so the lookup returns null as if the
  // address were unknown.
  first.mActive = false;
  object.AddPropertyHandler(&first);
  EXPECT_EQ(object.FindPropertyHandler(Addr("pft ")), nullptr);
  // Registered on another object: the base would refuse the duplicate address here.
  TestObject other(0, kCorvailControlClassID, gPlugIn);
  other.AddPropertyHandler(&first);
  other.AddPropertyHandler(&formats);
  EXPECT_EQ(other.FindPropertyHandler(Addr("sfmt")), &formats);

  const std::string description = object.GetDescription();
  char expected[64];
  // The object has ID 0 and nothing else to show, so its description is reduced to its address,
  // printed here with the same %p format.
  std::snprintf(expected, sizeof(expected), "[ addr: %p ]", static_cast<const void*>(&object));
  EXPECT_EQ(description, expected);
  // Asking twice must give the same text, so building it may not add to what an earlier call left
  // behind.
  EXPECT_EQ(object.GetDescription(), description);
}

// ---------------------------------------------------------------------------------------------
TEST_F(HalTest, PlugInBaseRegistersSystemListenersOnceAndFollowsTheirValues) {
  EXPECT_EQ(gListenersAfterLoad - gListenersBeforeLoad, 3u) << "'user', 'pmut', 'stmo'";
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(gPlugInID), gPlugIn);

  const struct {
    CorvailPropertySelector selector;
    std::function<bool()> flag;
  } flags[] = {{FourCC("pmut"), ox::GetSystemProcessMutedFlag}, {FourCC("user"), ox::GetSystemUserFlag}};
  for (const auto& f : flags) {
    // Goes through 1, 0 and 1 so that the flag is seen to change in both directions, whatever it
    // was at the start.
    for (uint32_t value : {1u, 0u, 1u}) {
      // Object 1 is the system object, whose properties the plug-in base listens to.
      ASSERT_EQ(gHost->ChangeObjectProperty(1, {f.selector, FourCC("glob"), 0}, corvail::PropertyValue::Of(value)), 0);
      // The listener that updates the flag runs on the host's side, so the flag is read only once
      // the host is idle.
      gHost->WaitForIdle();
      EXPECT_EQ(f.flag(), value != 0) << corvail::FourCCToString(f.selector) << " " << value;
    }
  }

  // Another plug-in object: registered under the host's ID, no listeners registered again; a
  // second initialisation of either kind is refused and leaves it reachable under that ID.
  bool destroyed = false;
  auto* plugIn = new TestPlugIn(&destroyed);
  CorvailHardwarePlugInRef ref = plugIn->GetInterface();
  // A new plug-in starts with a count of 0; this reference keeps it alive until the Release below.
  EXPECT_EQ(Table().AddRef(ref), 1u);
  const CorvailObjectID first = NewID(kCorvailPlugInClassID), second = NewID(kCorvailPlugInClassID);
  EXPECT_EQ(Table().InitializeWithObjectID(ref, first), 0);
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(first), plugIn);
  // The listeners belong to the process and not to a plug-in object, so a second plug-in leaves
  // the count as it was after the load.
  EXPECT_EQ(gHost->Impl().listeners.RegistrationCount(), gListenersAfterLoad);
  sink->Clear();
  // Refused because the plug-in already has an ID. Registering it again would leave it in the map
  // under two IDs or lose the first.
  EXPECT_EQ(Table().InitializeWithObjectID(ref, second), kNope);
  EXPECT_EQ(Table().Initialize(ref), kNope);
  EXPECT_TRUE(Logged("\"HP_HardwarePlugIn::InitializeWithObjectID: already initialized\""));
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(first), plugIn);
  EXPECT_EQ(HP_Object::GetObjectMap()->GetObject(second), nullptr);
  // The derived override records each ID before the base refuses it, so the two failed attempts
  // appear here as well.
  EXPECT_EQ(plugIn->mInitializedWith, (std::vector<CorvailObjectID>{first, second, 0}))
      << "Initialize goes through the derived override with ID 0";
  EXPECT_EQ(Table().Release(ref), 0u);
  EXPECT_TRUE(destroyed);
  // The host may still hold the reference: a Release past zero reaches no freed object.
  sink->Clear();
  // The reference now points to freed memory, so the entries have to find out that the plug-in is
  // gone before they read anything through it. AddRef answers 0 and does not bring it back.
  EXPECT_EQ(Table().Release(ref), 0u);
  EXPECT_EQ(Table().AddRef(ref), 0u);
  EXPECT_EQ(Table().Teardown(ref), kNope);
  EXPECT_TRUE(Logged("\"HP_HardwarePlugIn_Release: the plug-in is gone\""));
}

}  // namespace
