// The plug-in broker: factory, initialisation with a host-made ID, calls routed through the table
// on the calling thread with no host lock held, publication, properties-changed forwarding.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "HostTestSupport.h"
#include "TempDir.h"
#include "log/CaptureSink.h"
#include "corvail/CorvailPlugIn.h"
#include "fennick/QBUUID.h"

namespace corvail::test {
namespace {

// Most tests load Mini, a plug-in compiled into the test, and watch the host from both sides:
// client calls that it routes into kTable, and the CorvailHardwarePlugIn_ calls made back to it.
// Factory allocates the Mini and records it in gMini, InitializeWithObjectID creates and publishes
// its device, and the last Release deletes it and clears gMini. So gMini may be read only between
// a load and the unload. The globals that change the plug-in's answers outlive a test, which is
// why the tests that set them also put them back.
constexpr CorvailPropertySelector kValue = FourCC("tval");

// A small linked-in plug-in: one device object with a name and a settable 32-bit value.
struct Mini {
  // Has to stay the first member: the reference the host holds is the address of this pointer, and
  // From casts it straight back to the Mini.
  const CorvailHardwarePlugInInterface* table;
  QBUUIDRef factory = nullptr;
  std::atomic<uint32_t> refs{0};
  CorvailObjectID self = 0;
  CorvailObjectID device = 0;
  uint32_t value = 7;
  std::thread::id lastCallThread;
  // Starts as an error, so a 0 read later proves that the nested calls in GetData ran and
  // succeeded.
  CorvailStatus reentryStatus = -1;
  bool tornDown = false;
  std::atomic<int> plugInObjectCalls{0};  // questions asked of its plug-in object
};
// Not an owner: the reference count decides the lifetime. Release sets it to null on the last
// reference, which lets a test see that the host has let go.
Mini* gMini = nullptr;
// When set, a get of the device's value runs only this (it must not touch the plug-in).
std::function<void(CorvailHardwarePlugInRef)> gInsideGet;
// When set, the device answers 'dflt' and 'sflt' with 1: it can be every kind of default.
bool gCanBeDefault = false;
// When set, the plug-in object answers it as its bundle ID ('piid').
const char* gBundleID = nullptr;

bool IsDefaultSelector(CorvailPropertySelector s) {
  return s == kCorvailDevicePropertyDeviceCanBeDefaultDevice || s == kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice;
}

Mini* From(void* ref) { return reinterpret_cast<Mini*>(ref); }

// Offers no interface at all; the tests load the plug-in with the table pointer that Factory
// returns.
CorvailStatus QueryInterface(void*, QBUUIDBytes, void**) { return kCorvailNoInterfaceError; }
uint32_t AddRef(void* ref) { return ++From(ref)->refs; }
uint32_t Release(void* ref) {
  Mini* m = From(ref);
  // The count is kept in a local because the object may be deleted before the return.
  const uint32_t n = --m->refs;
  if (n == 0) {
    // Undoes the registration made in Factory. It comes before the release of the UUID, which it
    // still needs, and before the delete, which takes the field away.
    CorvailPlugInRemoveInstanceForFactory(m->factory);
    QBRelease(m->factory);
    gMini = nullptr;
    delete m;
  }
  return n;
}
// Sets self, then device, then publishes. HasProperty and GetData recognise objects by comparing
// with these two fields, so they must be filled in before the host learns of the device and may
// ask about it.
CorvailStatus InitializeWithObjectID(CorvailHardwarePlugInRef ref, CorvailObjectID id) {
  Mini* m = From(ref);
  m->self = id;
  // The host picks the ID and writes it to device; if it refuses, nothing is published and the
  // initialisation reports the same status.
  CorvailStatus s = CorvailHardwarePlugIn_CreateObject(ref, id, kCorvailDeviceClassID, &m->device);
  if (s != 0) return s;
  return CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, id, 1, &m->device, 0, nullptr);
}
CorvailStatus Teardown(CorvailHardwarePlugInRef ref) {
  From(ref)->tornDown = true;
  return 0;
}
bool HasProperty(CorvailHardwarePlugInRef ref, CorvailObjectID id, const CorvailPropertyAddress* a) {
  if (id == From(ref)->self) {
    // Counts the question even when the answer is no. IsSettable and GetSize come through here as
    // well, so their questions about the plug-in object are counted too.
    ++From(ref)->plugInObjectCalls;
    return gBundleID != nullptr && a->mSelector == kCorvailPlugInPropertyBundleID;
  }
  return id == From(ref)->device && (a->mSelector == kValue || a->mSelector == kCorvailObjectPropertyName ||
                                     (gCanBeDefault && IsDefaultSelector(a->mSelector)));
}
CorvailStatus IsSettable(CorvailHardwarePlugInRef ref, CorvailObjectID id, const CorvailPropertyAddress* a, bool* out) {
  if (!HasProperty(ref, id, a)) return kCorvailHardwareUnknownPropertyError;
  *out = a->mSelector == kValue;
  return 0;
}
CorvailStatus GetSize(CorvailHardwarePlugInRef ref, CorvailObjectID id, const CorvailPropertyAddress* a, uint32_t,
                      const void*, uint32_t* out) {
  if (!HasProperty(ref, id, a)) return kCorvailHardwareUnknownPropertyError;
  *out = a->mSelector == kValue ? 4 : sizeof(QBStringRef);
  return 0;
}
CorvailStatus GetData(CorvailHardwarePlugInRef ref, CorvailObjectID id, const CorvailPropertyAddress* a, uint32_t,
                      const void*, uint32_t* ioSize, void* out) {
  // Stands ahead of the first use of ref as a Mini and returns right after the hook, so nothing of
  // the plug-in is read once the hook has run. The destruction test holds a call in here while the
  // host is being taken down.
  if (gInsideGet && a->mSelector == kValue) {
    gInsideGet(ref);
    return kCorvailHardwareUnspecifiedError;
  }
  Mini* m = From(ref);
  // With no bundle ID set, HasProperty says no and the call drops to the next check, which refuses
  // the plug-in object as a bad object.
  if (id == m->self && HasProperty(ref, id, a)) {
    if (*ioSize < sizeof(QBStringRef)) return kCorvailHardwareBadPropertySizeError;
    // The new string's reference goes to the caller with the copied pointer; none is kept here to
    // release.
    QBStringRef bundle = QBStringCreateWithCString(nullptr, gBundleID, kQBStringEncodingUTF8);
    std::memcpy(out, &bundle, sizeof(bundle));
    *ioSize = sizeof(bundle);
    return 0;
  }
  if (id != m->device) return kCorvailHardwareBadObjectError;
  if (gCanBeDefault && IsDefaultSelector(a->mSelector)) {
    const uint32_t yes = 1;
    std::memcpy(out, &yes, 4);
    *ioSize = 4;
    return 0;
  }
  // Lies below the default selectors' branch, so reading those leaves the recorded thread alone. A
  // test compares it with its own thread to show that the host did not hand the call to another.
  m->lastCallThread = std::this_thread::get_id();
  if (a->mSelector == kCorvailObjectPropertyName) {
    if (*ioSize < sizeof(QBStringRef)) return kCorvailHardwareBadPropertySizeError;
    QBStringRef name = QBStringCreateWithCString(nullptr, "Mini Device", kQBStringEncodingUTF8);
    std::memcpy(out, &name, sizeof(name));
    *ioSize = sizeof(name);
    return 0;
  }
  if (a->mSelector != kValue) return kCorvailHardwareUnknownPropertyError;
  if (*ioSize < 4) return kCorvailHardwareBadPropertySizeError;
  // Call back into the host, and through it into this plug-in, from inside the call.
  const auto devices = Addr("dev#");
  uint32_t size = 0;
  // A host that held a non-recursive lock across plug-in calls would block on itself here instead
  // of returning a status.
  m->reentryStatus = CorvailObjectGetPropertyDataSize(1, &devices, 0, nullptr, &size);
  const auto name = Addr("lnam");
  QBStringRef n = nullptr;
  uint32_t nameSize = sizeof(n);
  // Goes through the host and back into GetData for the same device. The name branch makes no
  // calls to the host, so the nesting ends one level down.
  if (m->reentryStatus == 0) m->reentryStatus = CorvailObjectGetPropertyData(m->device, &name, 0, nullptr, &nameSize, &n);
  QBRelease(n);
  std::memcpy(out, &m->value, 4);
  *ioSize = 4;
  return 0;
}
CorvailStatus SetData(CorvailHardwarePlugInRef ref, CorvailObjectID id, const CorvailPropertyAddress* a, uint32_t,
                      const void*, uint32_t size, const void* data) {
  Mini* m = From(ref);
  if (id != m->device || a->mSelector != kValue) return kCorvailHardwareUnknownPropertyError;
  // A set must be exactly 4 bytes, while a get of the value also accepts a larger buffer and
  // reports 4 back.
  if (size != 4) return kCorvailHardwareBadPropertySizeError;
  std::memcpy(&m->value, data, 4);
  const CorvailPropertyAddress changed{kValue, kCorvailObjectPropertyScopeGlobal, 0};
  // Reported after the value is stored, so a listener that reads it when told gets the new one.
  // The status of the report becomes the status of the set.
  return CorvailHardwarePlugIn_PropertiesChanged(ref, id, 1, &changed);
}
CorvailStatus Unsupported(void*) { return kCorvailHardwareUnsupportedOperationError; }

const CorvailHardwarePlugInInterface kTable = [] {
  // Slots not assigned below stay empty. The first test starts the device through one of them and
  // expects the unsupported-operation error.
  CorvailHardwarePlugInInterface t{};
  t.QueryInterface = QueryInterface;
  t.AddRef = AddRef;
  t.Release = Release;
  t.Teardown = Teardown;
  t.InitializeWithObjectID = InitializeWithObjectID;
  t.ObjectHasProperty = HasProperty;
  t.ObjectIsPropertySettable = IsSettable;
  t.ObjectGetPropertyDataSize = GetSize;
  t.ObjectGetPropertyData = GetData;
  t.ObjectSetPropertyData = SetData;
  t.Unsupported = Unsupported;
  return t;
}();

void* Factory(QBAllocatorRef, QBUUIDRef type) {
  // Any other type gets null, before anything is allocated or registered.
  if (!QBEqual(type, CorvailHardwarePlugInTypeUUID())) return nullptr;
  auto* m = new Mini();
  m->table = &kTable;
  // The type's UUID doubles as the factory's, which is why the tests look up the instance count
  // under the type. It is retained because Release needs it at the very end.
  m->factory = static_cast<QBUUIDRef>(QBRetain(type));
  CorvailPlugInAddInstanceForFactory(m->factory);
  // This first reference belongs to the caller, here the host; giving it up is what deletes the
  // Mini.
  m->refs = 1;
  gMini = m;
  // Returns the address of the table member, not the table itself: the host reaches the functions
  // through two pointers.
  return &m->table;
}

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { host = Host::Create(); }
  // Does nothing when a test has already destroyed the host, as the last one does.
  void TearDown() override { host.reset(); }
  std::unique_ptr<Host> host;
};

TEST_F(BrokerTest, LinkedInPlugInIsInitialisedAndItsObjectsAnswerThroughTheTable) {
  std::string error;
  const CorvailObjectID plugIn = host->LoadPlugInFactory(Factory, &error);
  ASSERT_NE(plugIn, 0u) << error;
  ASSERT_NE(gMini, nullptr);
  EXPECT_EQ(gMini->self, plugIn);
  EXPECT_EQ(CorvailPlugInInstanceCountForFactory(CorvailHardwarePlugInTypeUUID()), 1u);
  // Copied out because gMini is null after the unload, and the final check still needs the ID.
  const CorvailObjectID device = gMini->device;
  EXPECT_GT(device, plugIn) << "a fresh ID from the host";

  ObjectInfo info;
  ASSERT_TRUE(host->GetObjectInfo(device, &info));
  EXPECT_TRUE(info.fromPlugIn);
  EXPECT_EQ(info.classID, kCorvailDeviceClassID);
  EXPECT_EQ(info.name, "Mini Device");
  auto devices = GetList(1, Addr("dev#"));
  EXPECT_NE(std::find(devices.begin(), devices.end(), device), devices.end()) << "published devices are listed";

  // A get on its object runs in the plug-in, on this thread, and may call back into the host.
  uint32_t value = 0;
  ASSERT_EQ(Get(device, Addr("tval"), &value), 0);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(gMini->lastCallThread, std::this_thread::get_id());
  EXPECT_EQ(gMini->reentryStatus, 0);
  EXPECT_EQ(Get(device, Addr("zzzz"), &value), kCorvailHardwareUnknownPropertyError);
  EXPECT_EQ(CorvailDeviceStart(device, nullptr), kCorvailHardwareUnsupportedOperationError)
      << "a slot the plug-in left empty";

  // Its properties-changed report reaches the clients' listeners on the listener thread.
  Recorder rec;
  const auto tval = Addr("tval");
  ASSERT_EQ(CorvailObjectAddPropertyListener(device, &tval, Recorder::Proc, &rec), 0);
  ASSERT_EQ(Set(device, tval, uint32_t{9}), 0);
  // The report is delivered on another thread; without this wait the count could still be 0.
  host->WaitForIdle();
  ASSERT_EQ(rec.CountFor(device, kValue), 1u);
  EXPECT_TRUE(rec.calls[0].onListenerThread);
  // The listener points at the local recorder, so it has to go before the recorder does.
  CorvailObjectRemovePropertyListener(device, &tval, Recorder::Proc, &rec);

  // The host is no longer initialising once the plug-in is.
  uint32_t initing = 1;
  EXPECT_EQ(Get(1, Addr("inot"), &initing), 0);
  EXPECT_EQ(initing, 0u);

  host->UnloadPlugIns();
  EXPECT_EQ(gMini, nullptr) << "the host released its reference";
  EXPECT_EQ(CorvailPlugInInstanceCountForFactory(CorvailHardwarePlugInTypeUUID()), 0u);
  // The old ID has to be refused by the host, not routed to the plug-in, whose Mini is deleted by
  // now.
  EXPECT_EQ(Get(device, Addr("tval"), &value), kCorvailHardwareBadObjectError);
}

// A default that no device holds goes, when first read, to a published plug-in device that can
// take it; one a simulated device holds stays with it, as does every role of a device that cannot
// be a default.
// A plug-in may answer nothing until its deferred set-up has ended: its bundle ID is asked when a
// lookup first needs it, not while it loads.
TEST_F(BrokerTest, APlugInsBundleIDIsAskedByTheFirstLookupThatNeedsIt) {
  // Set before the load, so the plug-in could answer at once; the zero count after it then shows
  // that the host did not ask.
  gBundleID = "test.mini";
  std::string error;
  const CorvailObjectID plugIn = host->LoadPlugInFactory(Factory, &error);
  ASSERT_NE(plugIn, 0u) << error;
  EXPECT_EQ(gMini->plugInObjectCalls.load(), 0);
  for (const char* text : {"test.mini", "test.other"}) {
    QBStringRef bundle = QBStringCreateWithCString(nullptr, text, kQBStringEncodingUTF8);
    // Starts as the system object's ID, which neither lookup should give, so a get that wrote
    // nothing would be noticed.
    CorvailObjectID found = 1;
    // The qualifier is the string reference itself, passed by address, not the characters of the
    // text.
    EXPECT_EQ(Get(1, Addr("bidp"), &found, sizeof(bundle), &bundle), 0);
    EXPECT_EQ(found, std::string(text) == "test.mini" ? plugIn : kCorvailObjectUnknown) << text;
    QBRelease(bundle);
  }
  EXPECT_GT(gMini->plugInObjectCalls.load(), 0);
  gBundleID = nullptr;
}

// Three cases. In the first the simulated device refuses every role and the plug-in takes all
// three. In the second neither side can be a default, so the roles stay empty. In the third the
// speaker keeps output and system output, and having no input stream it leaves the input to the
// plug-in.
TEST_F(BrokerTest, PublishedDevicesTakeOnlyTheDefaultsNoDeviceHolds) {
  struct Case {
    const char* profile;
    bool canBeDefault;
    // Covers the system output too; the two are expected to go the same way in each case.
    bool outputToPlugIn;
    bool inputToPlugIn;
  } cases[] = {
      {R"({"devices": [{"uid": "Hidden", "canBeDefault": false, "canBeDefaultSystem": false,
                        "streams": [{"direction": "output"}, {"direction": "input"}]}]})", true, true, true},
      {R"({"devices": [{"uid": "Hidden", "canBeDefault": false, "canBeDefaultSystem": false,
                        "streams": [{"direction": "output"}]}]})", false, false, false},
      {R"({"devices": [{"uid": "Speaker", "streams": [{"direction": "output"}]}]})", true, false, true},
  };
  for (const Case& c : cases) {
    // Destroys the old host before the new one is made. Assigning alone would create the second
    // while the first still lived.
    host.reset();
    host = Host::Create();
    std::string error;
    ASSERT_TRUE(host->LoadProfileText(c.profile, &error)) << error;
    // The first two profiles have no such device, so in the second case this is the "no device"
    // answer that the outputs are compared with.
    const CorvailObjectID before = host->FindDeviceByUID("Speaker");
    // Has to be set before the load, since the host may ask from then on. It is cleared only after
    // the unload, so the answer stays the same for as long as the plug-in is there.
    gCanBeDefault = c.canBeDefault;
    ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
    host->WaitForIdle();
    CorvailObjectID output = 0, input = 0, system = 0;
    ASSERT_EQ(Get(1, Addr("dOut"), &output), 0);
    ASSERT_EQ(Get(1, Addr("dIn "), &input), 0);
    ASSERT_EQ(Get(1, Addr("sOut"), &system), 0);
    EXPECT_EQ(output, c.outputToPlugIn ? gMini->device : before) << c.profile;
    EXPECT_EQ(system, c.outputToPlugIn ? gMini->device : before) << c.profile;
    EXPECT_EQ(input, c.inputToPlugIn ? gMini->device : 0u) << c.profile;
    host->UnloadPlugIns();
    gCanBeDefault = false;
  }
}

TEST_F(BrokerTest, PublicationOnlyOfOwnObjects) {
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
  CorvailHardwarePlugInRef ref = host->PlugInRef(gMini->self);
  ASSERT_NE(ref, nullptr);
  CorvailObjectID a = 0, b = 0;
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailStreamClassID, &a), 0);
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailStreamClassID, &b), 0);
  EXPECT_NE(a, b);
  // One good ID beside a bad one: the whole call is expected to fail.
  const CorvailObjectID foreign[] = {a, 1};  // the system object is not the plug-in's
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 2, foreign, 0, nullptr),
            kCorvailHardwareBadObjectError);
  // Object b was never published, and may be reported dead all the same.
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &b), 0);
  ObjectInfo info;
  EXPECT_FALSE(host->GetObjectInfo(b, &info)) << "dead objects leave the registry";
  EXPECT_TRUE(host->GetObjectInfo(1, &info)) << "a refused call changes nothing";
  CorvailObjectID c = 0;
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailStreamClassID, &c), 0);
  EXPECT_GT(c, b) << "IDs are never reused";
  int bogus = 0;
  // The address of a local, which the host never handed out as a plug-in; it has to be refused,
  // not called through.
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(reinterpret_cast<CorvailHardwarePlugInRef>(&bogus), 0,
                                               kCorvailStreamClassID, &c),
            kCorvailHardwareBadObjectError);
}

// A dead device takes what it owns along (a host lists none of its streams after it), and the
// plug-in may still report those dead afterwards; an ID it never had stays refused.
TEST_F(BrokerTest, ADeadObjectTakesWhatItOwnsAlong) {
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
  CorvailHardwarePlugInRef ref = host->PlugInRef(gMini->self);
  CorvailObjectID device = 0, stream = 0, control = 0;
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailDeviceClassID, &device), 0);
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, device, kCorvailStreamClassID, &stream), 0);
  // Owned by the stream, so it is two levels below the device. Its class is a stream's as well,
  // since only the ownership matters here.
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, stream, kCorvailStreamClassID, &control), 0);
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &device), 0);
  ObjectInfo info;
  EXPECT_FALSE(host->GetObjectInfo(stream, &info)) << "the device's stream died with it";
  EXPECT_FALSE(host->GetObjectInfo(control, &info)) << "and what the stream owned";
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &stream), 0)
      << "reported dead after its owner";
  // The first late report was accepted and used up what the host remembered of this ID.
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &stream),
            kCorvailHardwareBadObjectError)
      << "but only once";
  // The control died with its owners and was never reported itself, yet its ID cannot be brought
  // back by publishing it.
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 1, &control, 0, nullptr),
            kCorvailHardwareBadObjectError)
      << "nor published again";
}

TEST_F(BrokerTest, AFailingPublicationChangesNothingUntilItEnds) {
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
  CorvailHardwarePlugInRef ref = host->PlugInRef(gMini->self);
  CorvailObjectID id = 0;
  ASSERT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailStreamClassID, &id), 0);
  // The error set here is returned by each such call until a 0 is set, so the same report can be
  // made twice, refused and then accepted.
  host->FailCalls(FailingCall::kObjectsPublishedAndDied, kCorvailHardwareIllegalOperationError);
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &id),
            kCorvailHardwareIllegalOperationError);
  ObjectInfo info;
  EXPECT_TRUE(host->GetObjectInfo(id, &info)) << "the object did not die";
  host->FailCalls(FailingCall::kObjectsPublishedAndDied, 0);
  EXPECT_EQ(CorvailHardwarePlugIn_ObjectsPublishedAndDied(ref, gMini->self, 0, nullptr, 1, &id), 0);
  EXPECT_FALSE(host->GetObjectInfo(id, &info));
}

TEST_F(BrokerTest, RefusedCreationsAreCountedPerClass) {
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
  CorvailHardwarePlugInRef ref = host->PlugInRef(gMini->self);
  host->RefuseObjectCreations(kCorvailMuteControlClassID, 2);
  // Taken after the plug-in's own objects exist, so the comparison sees just the two refused
  // creations.
  const size_t before = host->ListObjects().size();
  CorvailObjectID id = 0;
  // Uses up both of the 2 refusals; the mute control asked for at the end is the third and goes
  // through.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailMuteControlClassID, &id),
              kCorvailHardwareIllegalOperationError);
  }
  EXPECT_EQ(host->ListObjects().size(), before) << "a refused creation makes nothing";
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailVolumeControlClassID, &id), 0)
      << "other classes are not refused";
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(ref, gMini->self, kCorvailMuteControlClassID, &id), 0)
      << "the refusals are used up";
}

TEST_F(BrokerTest, SharedTestPlugInLoadsAndAnswers) {
  const char* path = std::getenv("ORVEX_TESTPLUGIN");
  // Unset and empty both mean that there is no library to load, and the test is skipped, not
  // failed.
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "the test plug-in library is not built";
  std::string error;
  const CorvailObjectID plugIn = host->LoadPlugIn(path, &error);
  ASSERT_NE(plugIn, 0u) << error;
  CorvailObjectID object = 0;
  for (const ObjectInfo& o : host->ListObjects()) {
    // The plug-in object comes from the plug-in too, so it is left out; what remains is the object
    // it published.
    if (o.fromPlugIn && o.id != plugIn) object = o.id;
  }
  ASSERT_NE(object, 0u) << "the test plug-in publishes one object";
  uint32_t value = 0;
  EXPECT_EQ(Get(object, Addr("tval"), &value), 0);
  EXPECT_FALSE(GetString(object, Addr("lnam")).empty());

  // Emptied so that the path found below can only come from the failing load.
  error.clear();
  EXPECT_EQ(host->LoadPlugIn("/nonexistent/libnothing.so", &error), 0u);
  EXPECT_NE(error.find("/nonexistent/libnothing.so"), std::string::npos);
}

// Only a whole shared library of this machine reaches dlopen: a truncated one would fault inside
// it. The host's own library stands in for a plug-in's file.
TEST(PlugInLibrary, OnlyAWholeSharedLibraryIsTaken) {
  Dl_info info{};
  // Looks up which loaded file holds this function; that file serves as the sample library.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CheckPlugInLibrary), &info), 0);
  std::ifstream in(info.dli_fname, std::ios::binary);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cut one byte short of the end of its last loadable segment.
  ElfW(Ehdr) header{};
  ASSERT_GT(whole.size(), sizeof header);
  // Copied out, not cast in place, because the string's bytes have no promised alignment for the
  // header type.
  std::memcpy(&header, whole.data(), sizeof header);
  size_t loadEnd = 0;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, whole.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    // The largest end counts, whatever the order of the segments. Ends at 0x1000 and 0x2500 give
    // 0x2500, and short.so then keeps 0x24FF bytes. The size in the file is used, as memory beyond
    // it is zero-filled and has no bytes to lose.
    if (segment.p_type == PT_LOAD) loadEnd = std::max<size_t>(loadEnd, segment.p_offset + segment.p_filesz);
  }
  // Keeps short.so longer than the 64 bytes of header.so, so that the two cuts fall in different
  // places.
  ASSERT_GT(loadEnd, 64u);
  const oxtest::TempDir folder("corvail-library");
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;  // empty: taken
  } cases[] = {
      {"whole.so", whole, ""},
      {"short.so", whole.substr(0, loadEnd - 1), "truncated: a loadable segment ends at byte"},
      {"header.so", whole.substr(0, 64), "truncated: its program headers"},
      {"text.so", "{\"not\": \"a library\"}\n", "not a shared library (no ELF header)"},
      {"empty.so", "", "not a shared library (no ELF header)"},
  };
  for (const auto& c : cases) {
    const std::string path = folder.File(c.name);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is checked.
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string error;
    EXPECT_EQ(CheckPlugInLibrary(path, &error), *c.reason == '\0') << c.name << ": " << error;
    // An empty reason is found in any text, so for the library that is taken this check passes
    // whatever error holds.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    std::remove(path.c_str());
  }
  std::string error;
  EXPECT_FALSE(CheckPlugInLibrary(folder.Path().string(), &error)) << "a folder";
}

// Four steps across three threads: the caller enters the plug-in and stops there, the destroyer
// starts to destroy the host and has to wait, this thread sees a new call refused, and then the
// first call is let out. Only after that may the destruction end.
TEST_F(BrokerTest, ACallInsideTheHostKeepsItAliveAndCallsDuringItsDestructionAreRefused) {
  std::string error;
  ASSERT_NE(host->LoadPlugInFactory(Factory, &error), 0u) << error;
  // Read now, because the hook must not touch the plug-in.
  const CorvailObjectID device = gMini->device;
  std::promise<void> inside, go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<bool> destroyed{false};
  // This and lateReport start with values that the checks reject, so the test cannot pass unless
  // the hook ran to its end.
  bool destroyedWhileInside = true;
  CorvailStatus lateReport = 0;
  // Captures the locals by reference, so it must be cleared before they go. It also serves a
  // single get: setting the promise a second time would throw.
  gInsideGet = [&](CorvailHardwarePlugInRef ref) {
    inside.set_value();
    released.wait();
    // A report made from a thread the plug-in left running.
    const CorvailPropertyAddress changed{kValue, kCorvailObjectPropertyScopeGlobal, 0};
    lateReport = CorvailHardwarePlugIn_PropertiesChanged(ref, device, 1, &changed);
    // Read while the call is still inside the host, the moment at which the destruction must not
    // have finished.
    destroyedWhileInside = destroyed.load();
  };
  std::thread caller([&] {
    uint32_t value = 0;
    (void)Get(device, Addr("tval"), &value);
  });
  // Without this the destroyer could finish before the get had entered, and there would be nothing
  // to wait for.
  inside.get_future().wait();
  // Made before the destroyer starts, so that the waiting message cannot be logged unseen.
  logging::CaptureSink sink;
  std::thread destroyer([&] {
    host.reset();
    destroyed = true;
  });
  // An upper bound for slow machines; the loop ends as soon as the message appears.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sink.FindContaining("host: waiting for 1 call(s) still inside the host") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // A non-fatal check on purpose: a fatal one would leave the test with both threads unjoined,
  // which ends the program, and with the caller still blocked.
  EXPECT_TRUE(sink.FindContaining("host: waiting for 1 call(s) still inside the host"));
  const auto user = Addr("user");
  EXPECT_FALSE(CorvailObjectHasProperty(kCorvailObjectSystemObject, &user)) << "new calls are refused";
  go.set_value();
  caller.join();
  destroyer.join();
  // Cleared once both threads are joined, when no call can be running it.
  gInsideGet = nullptr;
  EXPECT_FALSE(destroyedWhileInside);
  EXPECT_EQ(lateReport, kCorvailHardwareBadObjectError);
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace corvail::test
