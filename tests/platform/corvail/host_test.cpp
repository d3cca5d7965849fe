// The host's registry, system object, simulated devices, deferred writes and listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <future>

#include "HostTestSupport.h"
#include "corvail/HostImpl.h"
#include "corvail/HostObject.h"
#include "corvail/HostProfile.h"
#include "fennick/QBData.h"
#include "tellix/Profile.h"
#include "tellix/Tellix.h"

namespace corvail::test {
namespace {

// Drives the host through its property calls and judges the outcome by the status returned, the
// value read back and the announcements that a Recorder collects. A write such as a new sample
// rate is queued for the driver thread and announced on the listener thread, so a test waits for
// idle before it looks, and removes a listener before its recorder goes out of scope. The profile
// tests load broken JSON and match the message and its position. The rest check how addresses
// match and how values and codes become text.
TEST(AddressMatch, WildcardsOnEitherSide) {
  // '****' is the wildcard for selector and scope, 0xFFFFFFFF the one for the element. The three
  // fields are judged separately and must all agree: in the third row the scope is a wildcard, yet
  // element 3 against element 4 makes it no match.
  struct Case {
    CorvailPropertyAddress a, b;
    bool match;
  } cases[] = {
      {Addr("nsrt"), {FourCC("****"), FourCC("glob"), 0xFFFFFFFF}, true},
      {Addr("nsrt", "inpt"), Addr("nsrt", "outp"), false},
      {Addr("nsrt", "****", 3), Addr("nsrt", "outp", 4), false},
      {{FourCC("****"), FourCC("****"), 0xFFFFFFFF}, Addr("vold", "outp", 7), true},
      {Addr("vold", "outp", 7), {FourCC("****"), FourCC("****"), 0xFFFFFFFF}, true},
      {Addr("nsrt", "****", 2), Addr("nsrt", "inpt", 2), true},
      {Addr("nsrt"), Addr("fsiz"), false},
      {Addr("nsrt", "glob", 0xFFFFFFFF), Addr("nsrt", "glob", 9), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddressesMatch(c.a, c.b), c.match) << FourCCToString(c.a.mSelector) << " vs " << FourCCToString(c.b.mSelector);
  }
}

TEST_F(HostTest, StatusesForUnknownObjectsPropertiesAndBadSizes) {
  // This four-byte variable serves as the buffer for properties of other sizes too. 'nsrt' is an
  // eight-byte double, so reading it into u32 and writing it from u32 must both fail on the size.
  uint32_t u32 = 0;
  double f64 = 0;
  // The calls are made while the array is initialised, in row order, and got keeps their statuses;
  // the loop afterwards only compares.
  struct Case {
    const char* what;
    CorvailStatus got;
    CorvailStatus want;
  } cases[] = {
      {"get on unknown object", Get(9999, Addr("lnam"), &u32), kCorvailHardwareBadObjectError},
      {"get of unknown property", Get(speaker, Addr("zzzz"), &u32), kCorvailHardwareUnknownPropertyError},
      {"get with too small room", Get(speaker, Addr("nsrt"), &u32), kCorvailHardwareBadPropertySizeError},
      {"set of unknown property", Set(speaker, Addr("zzzz"), u32), kCorvailHardwareUnknownPropertyError},
      {"set of read-only property", Set(speaker, Addr("tran"), u32), kCorvailHardwareIllegalOperationError},
      {"set of wrong size", Set(speaker, Addr("nsrt"), u32), kCorvailHardwareBadPropertySizeError},
      {"set of unsupported rate", Set(speaker, Addr("nsrt"), 12345.0), kCorvailDeviceUnsupportedFormatError},
      {"set of buffer size out of range", Set(speaker, Addr("fsiz"), uint32_t{8}), kCorvailHardwareIllegalOperationError},
      {"set of data source not offered", Set(speaker, Addr("ssrc", "outp"), FourCC("xxxx")),
       kCorvailHardwareIllegalOperationError},
      {"default output to a non-device", Set(1, Addr("dOut"), uint32_t{1}), kCorvailHardwareBadDeviceError},
      {"device IO on the system object", CorvailDeviceStart(1, nullptr), kCorvailHardwareBadDeviceError},
      {"system list is read-only", Set(1, Addr("dev#"), u32), kCorvailHardwareIllegalOperationError},
      {"removing a listener never added", CorvailObjectRemovePropertyListener(speaker, nullptr, Recorder::Proc, nullptr),
       kCorvailHardwareIllegalOperationError},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what << ": got '" << FourCCToString(c.got) << "'";
  // The same property reads without error into eight bytes, which shows that the refusal in the
  // table came from the room offered and not from the property.
  EXPECT_EQ(Get(speaker, Addr("nsrt"), &f64), 0);
  const auto lnam = Addr("lnam");
  const auto zzzz = Addr("zzzz");
  EXPECT_FALSE(CorvailObjectHasProperty(9999, &lnam));
  bool settable = true;
  EXPECT_EQ(CorvailObjectIsPropertySettable(speaker, &zzzz, &settable), kCorvailHardwareUnknownPropertyError);
}

TEST_F(HostTest, ProfileDevicesAnswerTheirProperties) {
  EXPECT_EQ(GetString(speaker, Addr("uid ")), "Speaker");
  EXPECT_EQ(GetString(speaker, Addr("lnam")), "Speaker");
  uint32_t transport = 0, latency = 0, safety = 0, anc = 0, dOut = 0, dIn = 0;
  EXPECT_EQ(Get(speaker, Addr("tran"), &transport), 0);
  EXPECT_EQ(transport, FourCC("bltn"));
  EXPECT_EQ(Get(speaker, Addr("ltnc", "outp"), &latency), 0);
  EXPECT_EQ(Get(speaker, Addr("saft", "outp"), &safety), 0);
  EXPECT_EQ(latency, 24u);
  EXPECT_EQ(safety, 16u);
  EXPECT_EQ(Get(speaker, Addr("Eanc", "ptru"), &anc), 0);
  EXPECT_EQ(anc, 1u);
  EXPECT_EQ(Get(1, Addr("dOut"), &dOut), 0);
  EXPECT_EQ(Get(1, Addr("dIn "), &dIn), 0);
  EXPECT_EQ(dOut, speaker);
  EXPECT_EQ(dIn, microphone);

  auto outputs = GetList(speaker, Addr("stm#", "outp"));
  ASSERT_EQ(outputs.size(), 1u);
  // The scope filters the list: the speaker's single stream appears under 'outp' and must be
  // absent under 'inpt'.
  EXPECT_TRUE(GetList(speaker, Addr("stm#", "inpt")).empty());
  CorvailStreamBasicDescription virt{}, phys{};
  ASSERT_EQ(Get(outputs[0], Addr("sfmt"), &virt), 0);
  ASSERT_EQ(Get(outputs[0], Addr("pft "), &phys), 0);
  EXPECT_EQ(virt.mChannelsPerFrame, 2u);
  EXPECT_EQ(virt.mBitsPerChannel, 32u);
  EXPECT_EQ(phys.mBitsPerChannel, 24u);
  // The client sees 32-bit samples while the hardware side takes packed 24-bit ones: 2 channels of
  // 3 bytes make 6 bytes a frame.
  EXPECT_EQ(phys.mBytesPerFrame, 6u);

  // The volume control object mirrors the device's volume.
  auto controls = GetList(speaker, Addr("ctrl"));
  ASSERT_EQ(controls.size(), 3u) << "data source, volume, mute";
  CorvailObjectID volume = 0;
  // The control is found by its class 'vlme', so the test does not depend on the order of the
  // list; a control whose class cannot be read is passed over.
  for (CorvailObjectID c : controls) {
    uint32_t klass = 0;
    if (Get(c, Addr("clas"), &klass) == 0 && klass == FourCC("vlme")) volume = c;
  }
  ASSERT_NE(volume, 0u);
  float db = 0;
  EXPECT_EQ(Get(volume, Addr("lcdv"), &db), 0);
  EXPECT_FLOAT_EQ(db, -12.0f);
  // Written on the control and read back on the device, with no wait between, unlike a rate or
  // buffer size, which the driver applies later. The dump test shows the same pair the other way
  // round: writing 0.5 to 'volm' gives -32 in 'vold'.
  ASSERT_EQ(Set(volume, Addr("lcdv"), -32.0f), 0);
  float scalar = 0;
  EXPECT_EQ(Get(speaker, Addr("volm", "outp"), &scalar), 0);
  EXPECT_FLOAT_EQ(scalar, 0.5f);
}

TEST_F(HostTest, SystemObjectTranslatesUIDsAndBundleIDs) {
  QBStringRef uid = QBStringCreateWithCString(nullptr, "Microphone", kQBStringEncodingUTF8);
  QBStringRef bundle = QBStringCreateWithCString(nullptr, kCorvailAggregatePlugInBundleID, kQBStringEncodingUTF8);
  CorvailObjectID id = 0;
  // The qualifier is the string reference itself, passed by address, so its size is that of a
  // pointer and not the length of the text.
  EXPECT_EQ(Get(1, Addr("uidd"), &id, sizeof(uid), &uid), 0);
  EXPECT_EQ(id, microphone);
  EXPECT_EQ(Get(1, Addr("bidp"), &id, sizeof(bundle), &bundle), 0);
  EXPECT_EQ(id, host->AggregatePlugInID());

  CorvailObjectID viaRecord = 0;
  // The record carries pointers to its input and its output, so the ID lands in viaRecord and not
  // in the record handed to Get.
  CorvailValueTranslation t{&bundle, sizeof(bundle), &viaRecord, sizeof(viaRecord)};
  EXPECT_EQ(Get(1, Addr("pibi"), &t), 0);
  EXPECT_EQ(viaRecord, host->AggregatePlugInID());
  // A record whose output room is not an object ID is refused, not written through.
  CorvailValueTranslation bad{&bundle, sizeof(bundle), &viaRecord, 2};
  // The room claimed is 2 bytes, too small for a four-byte object ID, and the size error must come
  // back although the bundle ID itself is known.
  EXPECT_EQ(Get(1, Addr("pibi"), &bad), kCorvailHardwareBadPropertySizeError);
  // A qualifier that is not a string object is refused.
  QBTypeRef notString = QBRetain(kQBBooleanTrue);
  // A boolean's reference is as large as a string's, so the size cannot tell them apart: the host
  // has to look at the type of the object behind the pointer.
  EXPECT_EQ(Get(1, Addr("uidd"), &id, sizeof(notString), &notString), kCorvailHardwareBadPropertySizeError);
  QBRelease(notString);
  QBRelease(uid);
  QBRelease(bundle);
}

TEST_F(HostTest, NominalRateIsAppliedLaterOnTheDriverThreadAndAnnounced) {
  Recorder rec;
  const auto nsrt = Addr("nsrt");
  const auto stream = GetList(speaker, Addr("stm#", "outp")).at(0);
  const auto anyFormat = Addr("****");
  ASSERT_EQ(CorvailObjectAddPropertyListener(speaker, &nsrt, Recorder::Proc, &rec), 0);
  // The selector is a wildcard here, so one listener on the stream hears both 'sfmt' and 'pft ',
  // which are counted separately below.
  ASSERT_EQ(CorvailObjectAddPropertyListener(stream, &anyFormat, Recorder::Proc, &rec), 0);

  // Hold the driver so the write cannot be applied yet.
  std::promise<void> release;
  // Shared so that the posted task can capture its own copy; a plain std::future can only be
  // moved.
  std::shared_future<void> released = release.get_future().share();
  std::thread::id driverThread;
  // Queued ahead of the rate write, this task occupies the driver thread until release is set. The
  // read of 48000 below is therefore no race: the write cannot have been applied yet.
  host->Impl().driver.Post([&, released] {
    driverThread = std::this_thread::get_id();
    released.wait();
  });
  ASSERT_EQ(Set(speaker, nsrt, 44100.0), 0);
  double rate = 0;
  ASSERT_EQ(Get(speaker, nsrt, &rate), 0);
  EXPECT_EQ(rate, 48000.0) << "the write must not be applied on the caller's thread";
  // Has to come before WaitForIdle, which would otherwise wait for a driver thread that is itself
  // waiting for this promise.
  release.set_value();
  host->WaitForIdle();

  ASSERT_EQ(Get(speaker, nsrt, &rate), 0);
  EXPECT_EQ(rate, 44100.0);
  CorvailStreamBasicDescription format{};
  ASSERT_EQ(Get(stream, Addr("sfmt"), &format), 0);
  EXPECT_EQ(format.mSampleRate, 44100.0);
  EXPECT_NE(driverThread, std::this_thread::get_id());
  // One rate write gives three announcements: the rate on the device, and on its stream the
  // virtual and the physical format, since both carry the rate. Each is expected exactly once.
  EXPECT_EQ(rec.CountFor(speaker, FourCC("nsrt")), 1u);
  EXPECT_EQ(rec.CountFor(stream, FourCC("sfmt")), 1u);
  EXPECT_EQ(rec.CountFor(stream, FourCC("pft ")), 1u);
  // The host is idle at this point, so no listener call is still adding to the list while it is
  // walked.
  for (auto& c : rec.calls) {
    EXPECT_TRUE(c.onListenerThread);
    EXPECT_NE(c.thread, std::this_thread::get_id());
  }
  // Writing the rate it already has changes and announces nothing.
  ASSERT_EQ(Set(speaker, nsrt, 44100.0), 0);
  host->WaitForIdle();
  // Still the one announcement from the first write.
  EXPECT_EQ(rec.CountFor(speaker, FourCC("nsrt")), 1u);
  CorvailObjectRemovePropertyListener(speaker, &nsrt, Recorder::Proc, &rec);
  CorvailObjectRemovePropertyListener(stream, &anyFormat, Recorder::Proc, &rec);
}

TEST_F(HostTest, BufferSizeAndDataSourceWritesAreDeferredToo) {
  Recorder rec;
  // With all three fields wild, one listener covers whatever changes on the speaker, and CountFor
  // then picks out a selector.
  const auto any = CorvailPropertyAddress{FourCC("****"), FourCC("****"), 0xFFFFFFFF};
  ASSERT_EQ(CorvailObjectAddPropertyListener(speaker, &any, Recorder::Proc, &rec), 0);
  ASSERT_EQ(Set(speaker, Addr("fsiz"), uint32_t{256}), 0);
  ASSERT_EQ(Set(speaker, Addr("ssrc", "outp"), FourCC("hdpn")), 0);
  // A single wait covers both writes: the host is idle only when neither is pending, and only then
  // are values and counts compared.
  host->WaitForIdle();
  uint32_t frames = 0, source = 0;
  EXPECT_EQ(Get(speaker, Addr("fsiz"), &frames), 0);
  EXPECT_EQ(Get(speaker, Addr("ssrc", "outp"), &source), 0);
  EXPECT_EQ(frames, 256u);
  EXPECT_EQ(source, FourCC("hdpn"));
  EXPECT_EQ(rec.CountFor(speaker, FourCC("fsiz")), 1u);
  EXPECT_EQ(rec.CountFor(speaker, FourCC("ssrc")), 1u);
  EXPECT_EQ(host->GetStreamEndpoint(speaker, false, 0) != nullptr, true);
  CorvailObjectRemovePropertyListener(speaker, &any, Recorder::Proc, &rec);
}

TEST_F(HostTest, ListenerOnAMissingPropertyIsAcceptedAndHardwareChangesReachIt) {
  Recorder rec;
  const auto jack = Addr("jack", "outp");
  // Checked first because the test is about a property that does not exist yet. The hardware
  // change below brings it into being, announces it to the listener already waiting, and leaves it
  // readable with the value 1.
  ASSERT_FALSE(CorvailObjectHasProperty(speaker, &jack));
  ASSERT_EQ(CorvailObjectAddPropertyListener(speaker, &jack, Recorder::Proc, &rec), 0);
  ASSERT_EQ(host->ChangeObjectProperty(speaker, jack, PropertyValue::Of(uint32_t{1})), 0);
  host->WaitForIdle();
  EXPECT_EQ(rec.CountFor(speaker, FourCC("jack")), 1u);
  uint32_t connected = 0;
  EXPECT_EQ(Get(speaker, jack, &connected), 0);
  EXPECT_EQ(connected, 1u);
  EXPECT_EQ(CorvailObjectRemovePropertyListener(speaker, &jack, Recorder::Proc, &rec), 0);
}

// The hardware's own changes stay within what it takes, given as the type it reads (or as raw
// bytes): anything else is refused with a reason and changes nothing, so that no start is later
// sized from it.
TEST_F(HostTest, HardwareChangesOutsideTheHardwaresBoundsAreRefusedWithTheReason) {
  // The stream is expected to have the ID right after its device's. The asserts that follow
  // confirm that such an object exists and is a stream before the table uses it.
  const CorvailObjectID stream = host->GetStreamEndpoint(speaker, false, 0) != nullptr ? speaker + 1 : 0;
  ObjectInfo info;
  ASSERT_TRUE(host->GetObjectInfo(stream, &info));
  ASSERT_EQ(info.classID, kCorvailStreamClassID);
  CorvailStreamBasicDescription wide{};
  ASSERT_EQ(Get(stream, Addr("sfmt"), &wide), 0);
  // Taken from the current format with one field changed, so that a refusal can come only from the
  // channel count.
  wide.mChannelsPerFrame = 100000000;
  struct Case {
    CorvailObjectID object;
    CorvailPropertyAddress address;
    PropertyValue value;
    const char* reason;
    // Empty when no type was named, and then the byte count is what tells: 48000 as a u32 is
    // refused for having 4 bytes where 8 are read. A named type is compared even when the size
    // fits: 256 as an f32 has the four bytes 'fsiz' wants and is refused all the same. "bytes"
    // leaves the type open, but the bounds still apply, so a raw 0 is refused as a buffer size.
    GivenValue given = {};  // as a step writes it
  } cases[] = {
      {speaker, Addr("nsrt"), PropertyValue::Of(-48000.0), "a sample rate is above 0 and at most 1536000, not -48000"},
      {speaker, Addr("nsrt"), PropertyValue::Of(1e300), "not 1e+300"},
      {speaker, Addr("nsrt"), PropertyValue::Of(uint32_t{48000}), "'nsrt' takes an f64 (8 bytes), not 4 bytes"},
      {speaker, Addr("nsrt"), PropertyValue::Of(22050.0),
       "a nominal sample rate of 22050 is not among the device's rates [44100, 48000]"},
      {speaker, Addr("fsiz"), PropertyValue::Of(uint32_t{0}),
       "a buffer frame size of 0 is outside the device's range [64, 4096]"},
      {speaker, Addr("fsiz"), PropertyValue::Of(uint32_t{4000000000u}), "of 4000000000 is outside"},
      {stream, Addr("sfmt"), PropertyValue::Of(wide), "a stream format has 1 to 64 channels, not 100000000"},
      // A type the hardware does not read, whatever its bytes would be as the one it does.
      {speaker, Addr("fsiz"), PropertyValue::Of(256.0f), "'fsiz' takes a u32, not an f32", {"256", "f32"}},
      {speaker, Addr("fsiz"), PropertyValue::Of(int32_t{256}), "'fsiz' takes a u32, not an i32", {"256", "i32"}},
      {speaker, Addr("nsrt"), PropertyValue::Of(uint32_t{48000}), "'nsrt' takes an f64, not a u32", {"48000", "u32"}},
      {stream,
       Addr("sfmt"),
       PropertyValue::Bytes(std::vector<uint8_t>(40)),
       "takes a stream format, not a qb",
       {"", "qb"}},
      {speaker, Addr("fsiz"), PropertyValue::Of(uint32_t{0}), "a buffer frame size of 0 is outside", {"", "bytes"}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(host->ChangeObjectProperty(c.object, c.address, c.value, &error, c.given),
              kCorvailHardwareIllegalOperationError)
        << c.reason;
    // A row may quote just the part of the message that matters, such as "not 1e+300", because the
    // reason is searched for and not compared whole.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // Read after the whole table: 48000, 512 and 2 channels are the values from before, so no
  // refused row left a trace.
  double rate = 0;
  uint32_t frames = 0;
  CorvailStreamBasicDescription format{};
  EXPECT_EQ(Get(speaker, Addr("nsrt"), &rate), 0);
  EXPECT_EQ(Get(speaker, Addr("fsiz"), &frames), 0);
  EXPECT_EQ(Get(stream, Addr("sfmt"), &format), 0);
  EXPECT_EQ(rate, 48000.0);
  EXPECT_EQ(frames, 512u);
  EXPECT_EQ(format.mChannelsPerFrame, 2u);
  // Accepted values from the same two properties: 44100 is one of the listed rates, and 4096 is
  // the top of the range [64, 4096], which shows that the upper bound is included.
  EXPECT_EQ(host->ChangeObjectProperty(speaker, Addr("nsrt"), PropertyValue::Of(44100.0)), 0) << "within bounds";
  EXPECT_EQ(host->ChangeObjectProperty(speaker, Addr("fsiz"), PropertyValue::Of(uint32_t{4096})), 0);
  // The same 256 that was refused as an f32 and an i32 passes as a u32, and raw bytes pass for the
  // rate when their number and value fit.
  EXPECT_EQ(
      host->ChangeObjectProperty(speaker, Addr("fsiz"), PropertyValue::Of(uint32_t{256}), nullptr, {"256", "u32"}), 0);
  EXPECT_EQ(host->ChangeObjectProperty(speaker, Addr("nsrt"), PropertyValue::Of(48000.0), nullptr, {"", "bytes"}), 0);
}

TEST_F(HostTest, DeviceArrivalAndRemovalUpdateTheListsAndNotify) {
  Recorder rec;
  const auto rdv = Addr("rdv#");
  const auto dev = Addr("dev#");
  ASSERT_EQ(CorvailObjectAddPropertyListener(1, &rdv, Recorder::Proc, &rec), 0);
  ASSERT_EQ(CorvailObjectAddPropertyListener(1, &dev, Recorder::Proc, &rec), 0);
  std::string error;
  const CorvailObjectID usb = host->AddDevice(
      R"({"uid": "USB", "transportType": "usb ", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(usb, 0u) << error;
  host->WaitForIdle();
  auto physical = GetList(1, rdv);
  EXPECT_NE(std::find(physical.begin(), physical.end(), usb), physical.end());
  EXPECT_EQ(rec.CountFor(1, FourCC("rdv#")), 1u);

  // Fresh IDs: a device added after a removal never gets an ID seen before.
  const auto usbStream = GetList(usb, Addr("stm#")).at(0);
  // The stream's ID was read before this because the device cannot be asked for it afterwards.
  // Reading it later must give a bad-object status, which shows that a device takes its streams
  // with it.
  ASSERT_TRUE(host->RemoveDevice(usb));
  host->WaitForIdle();
  physical = GetList(1, rdv);
  EXPECT_EQ(std::find(physical.begin(), physical.end(), usb), physical.end());
  // Counts run on from the arrival: one announcement for the device coming, one for it going.
  EXPECT_EQ(rec.CountFor(1, FourCC("rdv#")), 2u);
  EXPECT_EQ(rec.CountFor(1, FourCC("dev#")), 2u);
  uint32_t u32;
  EXPECT_EQ(Get(usbStream, Addr("sdir"), &u32), kCorvailHardwareBadObjectError);
  const CorvailObjectID again = host->AddDevice(R"({"uid": "USB"})", &error);
  // IDs grow and are not handed out again, even to a device with the same UID: the new one lies
  // above the stream's, which came after the old device's own.
  EXPECT_GT(again, usbStream);

  // Removing the default output device clears the selector and says so.
  ASSERT_TRUE(host->RemoveDevice(speaker));
  host->WaitForIdle();
  // Starts at neither 0 nor the expected answer, so that a read which stores nothing cannot look
  // like a cleared selector.
  CorvailObjectID dOut = 99;
  EXPECT_EQ(Get(1, Addr("dOut"), &dOut), 0);
  EXPECT_EQ(dOut, 0u);
  CorvailObjectRemovePropertyListener(1, &rdv, Recorder::Proc, &rec);
  CorvailObjectRemovePropertyListener(1, &dev, Recorder::Proc, &rec);
}

TEST_F(HostTest, RemoveWaitsForARunningCallbackAndNoneRunsAfterwards) {
  // These fields are shared between the test, the listener thread and the remover thread, hence
  // promises, a shared future and atomics. The first call blocks on release, which gives the test
  // a callback known to be running when removal is asked for.
  struct State {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> finished{false};
    std::atomic<int> callsAfterRemove{0};
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
  } state;
  std::promise<void> releaser;
  state.release = releaser.get_future().share();
  // Without captures the lambda converts to the plain function pointer that the listener call
  // takes, so it reaches the state through client.
  auto proc = [](CorvailObjectID, uint32_t, const CorvailPropertyAddress*, void* client) -> CorvailStatus {
    auto* s = static_cast<State*>(client);
    if (s->removed.load()) s->callsAfterRemove.fetch_add(1);
    // fetch_add returns the count before the increment, so 0 marks the first call. Only that one
    // signals and blocks; a promise can be set once, and a second set_value would throw.
    if (s->calls.fetch_add(1) == 0) {
      s->entered.set_value();
      s->release.wait();
      s->finished.store(true);
    }
    return 0;
  };
  const auto mute = Addr("mute", "outp");
  ASSERT_EQ(CorvailObjectAddPropertyListener(speaker, &mute, proc, &state), 0);
  ASSERT_EQ(Set(speaker, mute, uint32_t{1}), 0);
  state.entered.get_future().wait();  // the callback runs and blocks on the listener thread
  // The values go 0, 1, 0, 1 after the 1 written above, so each write differs from the one before
  // it.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Set(speaker, mute, uint32_t(i % 2)), 0);  // more queued behind it

  std::atomic<bool> finishedWhenRemoveReturned{false};
  // Removal waits for the blocked callback, so it needs a thread of its own: made on this thread
  // before the release, it would wait for a release that could no longer come.
  std::thread remover([&] {
    EXPECT_EQ(CorvailObjectRemovePropertyListener(speaker, &mute, proc, &state), 0);
    // Read straight after the removal returns. If removal did not wait, the callback could still
    // be short of setting finished, and this would store false.
    finishedWhenRemoveReturned.store(state.finished.load());
    state.removed.store(true);
  });
  // It does not matter whether the remover has reached the removal by now. The callback is already
  // inside its first call, so in either order finished must be true when the removal returns.
  releaser.set_value();
  remover.join();
  // Lets whatever was still queued run its course, so that a count of 0 calls after the removal
  // carries weight.
  host->WaitForIdle();
  EXPECT_TRUE(finishedWhenRemoveReturned.load()) << "remove returned while its callback still ran";
  EXPECT_EQ(state.callsAfterRemove.load(), 0);
}

TEST_F(HostTest, ProfileErrorsNameTheFileAndPositionAndAddNothing) {
  const std::string path = ::testing::TempDir() + "/bad_profile.json";
  {
    // The inner block closes the stream, which writes the file out before LoadProfile opens it.
    std::ofstream out(path);
    out << "{\n  \"host\": {\n    \"devices\": [ {\"uid\": \"X\",, } ]\n  }\n}\n";
  }
  std::string error;
  EXPECT_FALSE(host->LoadProfile(path, &error));
  EXPECT_EQ(error.find(path + ":3: not valid JSON at column 30: "), 0u) << error;
  // Counted once here and compared after all the refused loads of this test.
  const size_t before = host->ListObjects().size();
  // Refusals of a file at a line, from the key tree and from what only a product's file must hold
  // (a host with a device, the plug-in's start-up device among them); each message is the path,
  // then this.
  struct FileCase {
    const char* text;
    const char* error;
  } fileCases[] = {
      {"{\n  \"host\": {\n    \"devices\": [\n      {\"uid\": \"X\", \"clockDomian\": 1}\n    ]\n  }\n}\n",
       ":4: unknown key \"host\".\"devices\"[0].\"clockDomian\" (did you mean \"clockDomain\"?)"},
      {"{\n  \"host\": {\n    \"devices\": []\n  }\n}\n", ":3: \"host\".\"devices\": lists no device"},
      {"{\"name\": \"p\",\n  \"host\": {\"system\": {}}}\n", ":2: \"host\".\"devices\": lists no device"},
      {"\n{\"name\": \"no hardware\"}\n", ":2: a product profile has a \"host\" object"},
      {"\n\n[1, 2, 3]\n", ":3: the profile is not a JSON object"},
      // The plug-in's start-up device, looked for once the devices are read.
      {"{\"host\": {\n  \"devices\": [{\"uid\": \"Codec\", \"streams\": [{}]}]}}\n",
       ":2: \"host\".\"devices\": lists no \"Null_Device\" (transport type \"null\", an output stream), which the "
       "plug-in's start-up routes to"},
      {"{\"host\": {\"devices\": [{\"uid\": \"A\"},\n  {\"uid\": \"Null_Device\", \"streams\": [{}]}]}}\n",
       ":2: \"host\".\"devices\"[1]: \"Null_Device\" is of transport type \"null\" for the plug-in's start-up, not "
       "\"bltn\" (the default)"},
      {"{\"host\": {\"devices\": [{\"uid\": \"Null_Device\", \"transportType\": \"usb \",\n  \"streams\": [{}]}]}}\n",
       ":1: \"host\".\"devices\"[0].\"transportType\": \"Null_Device\" is of transport type \"null\" for the "
       "plug-in's start-up, not \"usb \""},
      {"{\"host\": {\"devices\": [{\"uid\": \"Null_Device\", \"transportType\": \"null\",\n"
       "  \"streams\": [{\"direction\": \"input\"}]}]}}\n",
       ":2: \"host\".\"devices\"[0].\"streams\": \"Null_Device\" has no output stream, which the plug-in's "
       "start-up routes to"},
  };
  for (const FileCase& c : fileCases) {
    {
      // Opening for output truncates, so a row replaces the text of the one before under the same
      // path, and the block closes the file before the load reads it.
      std::ofstream out(path);
      out << c.text;
    }
    EXPECT_FALSE(host->LoadProfile(path, &error)) << c.text;
    // Compared whole, so the message may carry nothing beyond the path and the row's text. error
    // is not cleared between rows, but neighbouring rows expect different texts, so a leftover
    // message would not match.
    EXPECT_EQ(error, path + c.error);
  }
  std::remove(path.c_str());

  // These rows go through LoadProfileText, whose messages start with "profile text" where a file's
  // start with its path. No row is refused for lacking the start-up device, although none
  // describes one: that demand belongs to product files.
  struct Case {
    // Some rows sit right at a bound. A buffer size of 20000 breaks the general [1, 16384], while
    // 8192 passes that and fails the device's own [16, 4096]. 16777217 is 2^24 + 1, the first
    // whole number a 32-bit float cannot hold, and 9007199254740993 is 2^53 + 1, the same for a
    // double. A sine of 24000 is refused at a rate of 48000 because it must lie below half the
    // rate, not on it; at a rate of 800 the default of 440 is above 400.
    const char* json;
    // Numbers are quoted as the text spells them: 5.12e2 appears as 5.12e2 and not as 512. A
    // number that 64 bits or a double cannot take, a NUL character and nesting beyond 64 levels
    // are refused while the text is being read, so those messages give a line and column instead
    // of a path of keys.
    const char* mentions;
  } cases[] = {
      {R"({"host": {"devices": [{"uid": "A"}, {"name": "no uid"}]}})",
       "profile text:1: \"host\".\"devices\"[1] has no \"uid\""},
      {"{\"host\": {\"devices\": [{\"uid\": \"A\"},\n{\"uid\": \"A\"}]}}",
       "profile text:2: \"host\".\"devices\"[1].\"uid\": device [0] has this UID"},
      {R"({"host": {"devices": [{"uid": "Speaker"}]}})",
       "\"host\".\"devices\"[0].\"uid\": a device with UID \"Speaker\" exists already"},
      {R"({"host": {"devices": [{"uid": "B", "streams": [{"direction": "sideways"}]}]}})",
       "\"host\".\"devices\"[0].\"streams\"[0].\"direction\" is \"input\" or \"output\", not \"sideways\""},
      {R"({"host": {"devices": [{"uid": "C", "streams": [{"format": "u8"}]}]}})",
       "\"streams\"[0].\"format\" is \"f32\", \"f64\", \"i16\", \"i24\" or \"i32\", not \"u8\""},
      {R"({"host": {"devices": [{"uid": "D", "properties": [{"selector": "abcde", "value": 1}]}]}})",
       "\"properties\"[0].\"selector\": bad selector: \"abcde\""},
      {R"({"host": {"devices": [{"uid": "E", "properties": [{"selector": "abcd", "value": {"bytes": "0g"}}]}]}})",
       "\"properties\"[0].\"value\".\"bytes\": bad hex digit in \"0g\""},
      {R"({"host": {"devices": [{"uid": "F", "streams": [{"channels": -1}]}]}})",
       "\"streams\"[0].\"channels\" is -1, not an integer in [1, 64]"},
      {R"({"host": {"devices": [{"uid": "H", "streams": [{"format": {"channels": 4294967295}}]}]}})",
       "\"streams\"[0].\"format\".\"channels\" is 4294967295, not an integer in [1, 64]"},
      {R"({"host": {"devices": [{"uid": "I", "bufferFrameSize": 0}]}})",
       "\"host\".\"devices\"[0].\"bufferFrameSize\" is 0, not an integer in [1, 16384]"},
      {R"({"host": {"devices": [{"uid": "J", "bufferFrameSize": 20000}]}})",
       "\"host\".\"devices\"[0].\"bufferFrameSize\" is 20000, not an integer in [1, 16384]"},
      {R"({"host": {"devices": [{"uid": "J", "bufferFrameSize": 8192}]}})",
       "\"bufferFrameSize\": 8192 is outside the \"bufferFrameSizeRange\" [16, 4096]"},
      {R"({"host": {"devices": [{"uid": "K", "bufferFrameSizeRange": [-5, 4096]}]}})",
       "\"bufferFrameSizeRange\"[0] is -5, not an integer in [1, 16384]"},
      {R"({"host": {"devices": [{"uid": "K", "bufferFrameSizeRange": [4096, 64]}]}})",
       "\"bufferFrameSizeRange\": is [minimum, maximum], not [4096,64]"},
      {R"({"host": {"devices": [{"uid": "L", "nominalSampleRate": 0}]}})",
       "\"nominalSampleRate\": a sample rate is above 0 and at most 1536000, not 0"},
      {R"({"host": {"devices": [{"uid": "M", "availableSampleRates": [-48000]}]}})",
       "\"availableSampleRates\"[0]: a sample rate is above 0 and at most 1536000, not -48000"},
      {R"({"host": {"devices": [{"uid": "M", "availableSampleRates": [[8000, 1e308]]}]}})",
       "\"availableSampleRates\"[0][1]: a sample rate is above 0 and at most 1536000, not 1e308"},
      {R"({"host": {"devices": [{"uid": "N", "latency": {"output": 1e30}}]}})",
       "\"latency\".\"output\" is an integer, not 1e30"},
      {R"({"host": {"devices": [{"uid": "N", "bufferFrameSize": 5.12e2}]}})",
       "\"host\".\"devices\"[0].\"bufferFrameSize\" is an integer, not 5.12e2"},
      {R"({"host": {"devices": [{"uid": "N", "bufferFrameSize": 18446744073709551616}]}})",
       "profile text: line 1, column 55: number 18446744073709551616, an integer beyond 64 bits, which the host does "
       "not take"},
      {R"({"host": {"devices": [{"uid": "O", "default": ["speaker"]}]}})",
       "\"default\"[0] is \"input\", \"output\" or \"systemOutput\", not \"speaker\""},
      {R"({"host": {"system": {"dOut": 4000}, "devices": [{"uid": "P"}]}})",
       "\"host\".\"system\".\"dOut\": system property \"dOut\" names no device: 4000"},
      {"{\"host\": {\"system\": {\n\"stmo\": 0.5}}}",
       "profile text:2: \"host\".\"system\".\"stmo\": 0.5 is not an unsigned 32-bit integer, as the system's 'stmo' "
       "is"},
      {R"({"host": {"system": {"pmut": -1}}})", "\"pmut\": -1 is not an unsigned 32-bit integer"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"u32": 1e30}}]}]}})",
       "\"value\".\"u32\": 1e30 is not an unsigned 32-bit integer"},
      // Read as a scenario's values are, each number as the text gives it.
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"i64": -9223372036854775809}}]}]}})",
       "profile text: line 1, column 89: number -9223372036854775809, an integer beyond 64 bits, which the host does "
       "not take"},
      {R"({"host": {"system": {"stmo": 5e-1}}})",
       "\"host\".\"system\".\"stmo\": 5e-1 is not an unsigned 32-bit integer, as the system's 'stmo' is"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": 1e-46}}]}]}})",
       "\"value\".\"f32\": 1e-46 is not 0 but becomes 0 as a 32-bit float"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": 3.5e38}}]}]}})",
       "\"value\".\"f32\": 3.5e38 is beyond a 32-bit float's range"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": -3.5e38}}]}]}})",
       "\"value\".\"f32\": -3.5e38 is beyond a 32-bit float's range"},
      {R"({"host": {"devices": [{"uid": "R", "clockDomain": 1e400}]}})",
       "profile text: line 1, column 51: number 1e400, beyond the range of a double, which the host does not take"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": 1e-400}}]}]}})",
       "profile text: line 1, column 89: number 1e-400, not 0 but 0 as a double, which the host does not take"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": 16777217}}]}]}})",
       "\"value\".\"f32\": 16777217 is an integer that a 32-bit float cannot hold exactly"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f64": -9007199254740993}}]}]}})",
       "\"value\".\"f64\": -9007199254740993 is an integer that a double cannot hold exactly"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"f32": 1E0, "u32": 2}}]}]}})",
       "\"value\": a property value is a number, a string or {\"<kind>\": ...}, not {\"f32\":1E0,\"u32\":2}"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"range": [1, 2, 3E0]}}]}]}})",
       "\"value\".\"range\": a range has two numbers, not [1,2,3E0]"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"fourcc": 1.5E0}}]}]}})",
       "\"value\".\"fourcc\": bad four-character code: 1.5E0"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"bytes": 1E0}}]}]}})",
       "\"value\".\"bytes\": bytes are a string of hex digits, not 1E0"},
      {R"({"host": {"devices": [{"uid": "Q", "properties": [{"selector": "abcd", "value": {"u32s": {"a": 1E0}}}]}]}})",
       "\"value\".\"u32s\": an array of numbers is wanted, not {\"a\":1E0}"},
      {R"({"host": {"devices": [{"uid": "Q", "controls": [{"type": "volume", "range": [0, -5e0]}]}]}})",
       "\"controls\"[0].\"range\": a volume range is [minimum, maximum] with minimum < maximum, not [0,-5e0]"},
      {R"({"host": {"devices": [{"uid": "V\u0000a"}, {"uid": "V\u0000b"}]}})",
       "profile text: line 1, column 33: a NUL character (\\u0000) in a string, which the host does not take"},
      {R"({"host": {"devices": [{"uid": "S", "properties": [{"selector": "abcd", "value": {"plist": )"
       R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}]}]}})",
       "profile text: line 1, column 148: nesting deeper than 64 levels, which the host does not take"},
      {R"({"host": {"devices": [{"uid": "T", "strems": []}]}})",
       "profile text:1: unknown key \"host\".\"devices\"[0].\"strems\" (did you mean \"streams\"?)"},
      {R"({"host": {"devices": [{"uid": "U", "streams": [{"elements": [{"element": 1, "name": "a", "jak": "plugged"}]}]}]}})",
       "\"streams\"[0].\"elements\"[0].\"jak\" (did you mean \"jack\"?)"},
      {R"({"host": {"devices": [{"uid": "U", "streams": [{"elements": [{"element": 1, "name": ""}]}]}]}})",
       "\"streams\"[0].\"elements\"[0].\"name\": an output element's \"name\" is empty"},
      {R"({"host": {"devices": [{"uid": "V", "name": 7}]}})", "\"host\".\"devices\"[0].\"name\" is a string, not 7"},
      {R"({"host": {"devices": [{"uid": "W", "canBeDefault": "yes"}]}})",
       "\"canBeDefault\" is true or false, not \"yes\""},
      {R"({"host": {"devices": [{"uid": "X", "nominalSampleRate": 44100, "availableSampleRates": [48000, [8000, 16000]]}]}})",
       "\"host\".\"devices\"[0].\"nominalSampleRate\": 44100 is not among the \"availableSampleRates\""},
      {R"({"host": {"devices": [{"uid": "X", "nominalSampleRate": 4.41e4, "availableSampleRates": [48000]}]}})",
       "\"host\".\"devices\"[0].\"nominalSampleRate\": 4.41e4 is not among the \"availableSampleRates\""},
      {"{\"host\": {\"devices\": [\n{\"uid\": \"X\", \"availableSampleRates\": [44100]}]}}",
       "profile text:2: \"host\".\"devices\"[0].\"nominalSampleRate\": 48000 is not among"},
      {R"({"host": {"devices": [{"uid": "Y", "hogModeOwner": 4294967296}]}})",
       "\"hogModeOwner\" is 4294967296, not an integer in [-2147483648, 2147483647]"},
      {R"({"host": {"devices": [{"uid": "Z", "streams": [{"direction": "input", "signal": {"frequency": 30000}}]}]}})",
       "\"streams\"[0].\"signal\".\"frequency\": 30000 is not below half the device's rate, 24000"},
      {R"({"host": {"devices": [{"uid": "Z", "streams": [{"direction": "input", "signal": {"frequency": 24000}}]}]}})",
       "\"streams\"[0].\"signal\".\"frequency\": 24000 is not below half the device's rate, 24000"},
      {R"({"host": {"devices": [{"uid": "Z", "streams": [{"direction": "input", "signal": {"frequency": 3e4}}]}]}})",
       "\"streams\"[0].\"signal\".\"frequency\": 3e4 is not below half the device's rate, 24000"},
      {R"({"host": {"devices": [{"uid": "Z", "streams": [{"direction": "input", "signal": {"frequency": 5e-1}}]}]}})",
       "\"streams\"[0].\"signal\".\"frequency\": 5e-1 is outside [1, "},
      // The default frequency, on a device whose rate cannot carry it.
      {R"({"host": {"devices": [{"uid": "Z", "nominalSampleRate": 800, "streams": [{"direction": "input", "signal": {}}]}]}})",
       "\"streams\"[0].\"signal\".\"frequency\": 440 is not below half the device's rate, 400"},
      {R"({"host": {"devices": [{"uid": "Z", "streams": [{"signal": {"frequency": 300}}]}]}})",
       "\"streams\"[0].\"signal\": only an input stream hears a sine"},
      {R"({"host": {"devices": [{"uid": "Z", "channelLayout": [1, -2]}]}})",
       "\"channelLayout\"[1] is -2, not an integer"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "rules": [{"address": 4}]}}]}})",
       "\"ancChip\".\"rules\"[0]: a rule counts, sets bits (\"or\") or a \"value\""},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "words": {"0x10": "x"}}}]}})",
       "\"ancChip\".\"words\".\"0x10\": a seeded word is not a 32-bit number: \"x\""},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "words": {"0x10": 1e0}}}]}})",
       "\"ancChip\".\"words\".\"0x10\": a seeded word is not a 32-bit number: 1e0"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "transfer": {"read": [[-1e0, 8]]}}}]}})",
       "\"ancChip\".\"transfer\".\"read\"[0][0]: a transfer size is a number of bytes, not -1e0"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "transfer": {"read": [1E0, 2, 3]}}}]}})",
       "\"ancChip\".\"transfer\".\"read\": a raw transfer size is [min, max], not [1E0,2,3]"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "transfer": {"read": [[1E0, 2, 3]]}}}]}})",
       "\"ancChip\".\"transfer\".\"read\"[0]: a transfer size pair is [min, max], not [1E0,2,3]"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "transfer": {"read": {"a": 1E0}}}}]}})",
       "\"ancChip\".\"transfer\".\"read\": a transfer size list is [[min, max], ...] or [min, max], not {\"a\":1E0}"},
      // An integer the chip keeps as a double is one the double holds exactly.
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "rate": 9007199254740993}}]}})",
       "\"ancChip\".\"rate\": 9007199254740993 is an integer that a double cannot hold exactly"},
      {R"({"host": {"devices": [{"uid": "Z", "ancChip": {"name": "c", "transfer": {"read": [[8, -9007199254740993]]}}}]}})",
       "\"ancChip\".\"transfer\".\"read\"[0][1]: -9007199254740993 is an integer that a double cannot hold exactly"},
      {R"({"host": {"sytem": {}}})", "unknown key \"host\".\"sytem\" (did you mean \"system\"?)"},
  };
  for (const auto& c : cases) {
    // mentions is only a fragment looked for anywhere in the message, so text left from an earlier
    // row must not be there to satisfy it.
    error.clear();
    EXPECT_FALSE(host->LoadProfileText(c.json, &error)) << c.json;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
  }
  // A refusal undoes the whole profile. In the first row device "A" is well formed and stands
  // before the one without a UID, yet it must not remain in the host.
  EXPECT_EQ(host->ListObjects().size(), before);
  EXPECT_FALSE(host->LoadProfile("/nonexistent/profile.json", &error));
  EXPECT_NE(error.find("/nonexistent/profile.json"), std::string::npos);
}

TEST(ProductProfile, DefaultProfileGivesAPlayableHost) {
  // Made without the fixture, whose speaker and microphone hold the default roles that this test
  // expects to find empty.
  auto host = Host::Create();
  std::string error;
  ASSERT_TRUE(host->LoadProfile(ORVEX_DEFAULT_PRODUCT_PROFILE, &error)) << error;
  CorvailObjectID dOut = 0, dIn = 0;
  ASSERT_EQ(Get(1, Addr("dOut"), &dOut), 0);
  ASSERT_EQ(Get(1, Addr("dIn "), &dIn), 0);
  // The phone's hardware leaves the device roles to the plug-in's device.
  EXPECT_EQ(dOut, kCorvailObjectUnknown);
  EXPECT_EQ(dIn, kCorvailObjectUnknown);
  const CorvailObjectID codec = host->FindDeviceByUID("Codec");
  ASSERT_NE(codec, 0u);
  EXPECT_FALSE(GetList(codec, Addr("stm#", "inpt")).empty());
}

// A start-up device of two output streams, which the start-up of a product the plug-in does not
// know cannot route to. Where the profile answers no product code, or 0, the load refuses it at its
// streams; any other code may be a product the plug-in knows, whose start-up routes to both, and
// the profile loads, the start-up's failure being told with the same place. A question is one
// however it is spelt, and what the capabilities' reader refuses later tells nothing.
TEST(ProductProfile, TwoNullOutputsAreRefusedWhereTheProfileTellsTheFallbackStartUp) {
  const std::string path = ::testing::TempDir() + "/null_outputs.json";
  // The same question under its second spelling, a # followed by the hash of its name.
  const std::string hash = "#" + tellix::HashQuestionKey("ProductType");
  std::string upper = hash;
  // toupper is defined for values of unsigned char and EOF, so a char that may be negative is
  // converted first. The # and the digits stay as they are; only letters change.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The opening that both messages share. The streams stand on the second line of the file written
  // below, hence the 2, and belong to the second device, hence index 1.
  const std::string place = path +
                            ":2: \"host\".\"devices\"[1].\"streams\": \"Null_Device\" has 2 output streams, and "
                            "the start-up of a product the plug-in does not know";
  struct Case {
    // Pasted in directly after the "host" object, so it is either empty or starts with a comma.
    std::string capabilities;
    // The middle part of the expected message. Rows that leave it empty include one with the
    // question asked under both spellings, one whose answer is a string and one whose capabilities
    // are an array: none of these counts as an answer of 0 at load time.
    std::string as;  // empty: the profile loads
  } cases[] = {
      {"", "as one without a \"ProductType\" answer"},
      {", \"capabilities\": {\"DeviceClassNumber\": 3}", "as one without a \"ProductType\" answer"},
      {", \"capabilities\": {\"ProductType\": 0}", "as one of \"ProductType\" 0"},
      {", \"capabilities\": {\"" + upper + "\": 0}", "as one of \"ProductType\" 0"},
      {", \"capabilities\": {\"ProductType\": 305419896}", ""},
      {", \"capabilities\": {\"" + hash + "\": 1331167249}", ""},
      {", \"capabilities\": {\"ProductType\": 0, \"" + hash + "\": 0}", ""},
      {", \"capabilities\": {\"ProductType\": \"0\"}", ""},
      {", \"capabilities\": [0]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capabilities);
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the load opens it. Of the three streams, the two empty ones are outputs by default and the
    // input is not counted, which makes the 2 in the message.
    std::ofstream(path)
        << "{\"host\": {\"devices\": [{\"uid\": \"Codec\"}, {\"uid\": \"Null_Device\", \"transportType\": "
           "\"null\",\n  \"streams\": [{}, {\"direction\": \"input\"}, {}]}]}"
        << c.capabilities << "}\n";
    // A new host for each row: a row that loads leaves "Codec" behind, and the next load would be
    // refused for repeating its UID.
    auto host = Host::Create();
    std::string error;
    EXPECT_EQ(host->LoadProfile(path, &error), c.as.empty()) << error;
    // For a "ProductType" of 0 the parts join to: 2 output streams, and the start-up of a product
    // the plug-in does not know, as one of "ProductType" 0, routes to one alone.
    EXPECT_EQ(error, c.as.empty() ? "" : place + ", " + c.as + ", routes to one alone");
    // This function looks at the devices and not at the capabilities, so its text is the same in
    // all rows, those that load included.
    EXPECT_EQ(FallbackStartUpFault(*tellix::ReadProfileDocument(path)), place + " routes to one alone");
  }
  std::remove(path.c_str());
  // One output stream: nothing to tell.
  EXPECT_EQ(FallbackStartUpFault(*tellix::ReadProfileDocument(ORVEX_DEFAULT_PRODUCT_PROFILE)), "");
}

TEST(PropertyJson, ValueForms) {
  struct Case {
    const char* json;
    // Numbers are stored least significant byte first: 'bltn' is the word 0x626C746E, so its bytes
    // read n, t, l, b. Hex text may hold spaces and either letter case, and a bare true or 3
    // becomes a four-byte integer.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {R"({"u32": 7})", {7, 0, 0, 0}},
      {R"({"i32": -1})", {0xFF, 0xFF, 0xFF, 0xFF}},
      {R"({"fourcc": "bltn"})", {'n', 't', 'l', 'b'}},
      {R"({"bytes": "0a 0B"})", {0x0a, 0x0b}},
      {R"(true)", {1, 0, 0, 0}},
      {R"(3)", {3, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    PropertyValue v;
    std::string error;
    ASSERT_TRUE(PropertyValueFromJson(c.json, &v, &error)) << c.json << ": " << error;
    EXPECT_EQ(v.Data(), c.bytes) << c.json;
  }
  PropertyValue v;
  // The error pointer may be null when the caller does not want the reason.
  ASSERT_TRUE(PropertyValueFromJson(R"({"plist": {"a": [1, "x"]}})", &v, nullptr));
  EXPECT_TRUE(v.IsObject());
  std::string error;
  EXPECT_FALSE(PropertyValueFromJson(R"({"bogus": 1})", &v, &error));
  EXPECT_FALSE(PropertyValueFromJson(R"({"u32": "x"})", &v, &error));
}

// A value in a profile's JSON form.
PropertyValue FromJson(const char* json) {
  PropertyValue v;
  std::string error;
  // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
  // return. After a failure the caller still gets v, and the message names the JSON.
  EXPECT_TRUE(PropertyValueFromJson(json, &v, &error)) << json << ": " << error;
  return v;
}

// Framework data holding bytes.
PropertyValue DataValue(const std::vector<uint8_t>& bytes) {
  QBDataRef data = QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(bytes.size()));
  PropertyValue v = PropertyValue::Object(data);
  // Gives up the reference from QBDataCreate while v is still to be used, which relies on the
  // value keeping one of its own.
  QBRelease(data);
  return v;
}

// Each kind prints apart from the others: a string is quoted, in a framework object too, so that
// the string "48000 (f64)" is not the f64, nor "3" the u32.
TEST(PropertyValue, DescribesEachValueInItsType) {
  struct Case {
    const char* what;
    // Raw bytes are not guessed at beyond four: 7, 0, 0, 0 prints as the number 7, but eight raw
    // bytes print as hex and not as an f64. Replacing an f32 by the raw bytes 00 00 80 3e keeps
    // the type, and 0x3E800000 is 0.25. Three bytes do not fit an f64 and fall back to raw, while
    // a typed replacement brings its own type along.
    PropertyValue value;
    // A u32 shows its number and, if all four characters are printable and none is a quote, the
    // code as well: 'ispk' gets both, a'bc just the number, because its quote would end the quoted
    // code early.
    const char* shown;
  } cases[] = {
      {"f32", PropertyValue::Of(0.5f), "0.5 (f32)"},
      {"f64", PropertyValue::Of(48000.0), "48000 (f64)"},
      {"u32 code", PropertyValue::Of(FourCC("ispk")), "1769173099 'ispk'"},
      {"u32 of no printable code", PropertyValue::Of(uint32_t{0x0A0A0A0A}), "168430090"},
      {"u32 with a quote", PropertyValue::Of(FourCC("a'bc")), "1629971043"},
      {"u32 list", PropertyValue::Array(std::vector<uint32_t>{18, 19}), "18 19"},
      {"i32", PropertyValue::Of(int32_t{-1}), "-1"},
      {"i64", PropertyValue::Of(int64_t{-5}), "-5 (i64)"},
      {"u64", PropertyValue::Of(uint64_t{5}), "5 (u64)"},
      {"u16 list", PropertyValue::Array(std::vector<uint16_t>{1, 2}), "1 2 (u16)"},
      {"string", FromJson(R"("Speaker")"), "\"Speaker\""},
      {"string of a number", FromJson(R"("3")"), "\"3\""},
      {"string of an f64", FromJson("\"48000 (f64)\""), "\"48000 (f64)\""},
      {"string of a size", FromJson(R"("0 bytes")"), "\"0 bytes\""},
      {"string of a word", FromJson(R"("<this process>")"), "\"<this process>\""},
      {"string with a newline", FromJson(R"("Co\ndec")"), "\"Co\\ndec\""},
      {"framework number", FromJson(R"({"plist": 3})"), "3 (number)"},
      {"dictionary", FromJson(R"({"plist": {"a": "b", "c": "d"}})"), "{ \"a\" = \"b\"; \"c\" = \"d\"; }"},
      {"dictionary of a string like two entries", FromJson(R"({"plist": {"a": "b; c = d"}})"),
       "{ \"a\" = \"b; c = d\"; }"},
      {"data", DataValue({0x0a, 0x0b, 0x0c, 0x0d, 0x0e}), "<0a0b0c0d 0e>"},
      {"array", FromJson(R"({"plist": ["x", 2, 2.0, 0.5, true]})"), "(\"x\", 2, 2.0, 0.5, true)"},
      {"range", PropertyValue::Of(CorvailValueRange{64, 4096}), "64 4096 (f64)"},
      {"raw 4 bytes", PropertyValue::Bytes({7, 0, 0, 0}), "7"},
      {"raw 8 bytes are no f64", PropertyValue::Bytes({1, 0, 0, 0, 2, 0, 0, 0}), "8 bytes: 01 00 00 00 02 00 00 00"},
      {"empty list", PropertyValue::Array(std::vector<uint32_t>{}), "0 bytes"},
      // Writes keep the type where the bytes fit it, and fall back to raw where they do not.
      {"f32 written as bytes", PropertyValue::Of(1.0f).Replaced(PropertyValue::Bytes({0, 0, 0x80, 0x3e})),
       "0.25 (f32)"},
      {"f64 list of another size", PropertyValue::Of(1.0).WithBytes({1, 2, 3}), "3 bytes: 01 02 03"},
      {"typed replacement wins", PropertyValue::Of(1.0f).Replaced(PropertyValue::Of(uint32_t{3})), "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.Describe(), c.shown) << c.what;
}

TEST_F(HostTest, TheDumpShowsFloatsAsFloatsAndListsAsNumbersAfterWritesToo) {
  // 'volm' is the one value written here; the 'vold' line below must have followed it to -32.
  ASSERT_EQ(Set(speaker, Addr("volm", "outp"), 0.5f), 0);
  host->WaitForIdle();
  const std::string dump = host->DumpState();
  // A line has the selector, the scope, the element, rw or r for whether it can be set, and the
  // value. The newline at the end of each expected text makes sure that nothing follows the value
  // on that line.
  for (const std::string line : {"'volm' 'outp' 0 rw 0.5 (f32)\n", "'vold' 'outp' 0 rw -32 (f32)\n",
                                 "'mavd' 'outp' 0 r  -64 (f32)\n", "'nsrt' 'glob' 0 rw 48000 (f64)\n",
                                 "'ssc#' 'outp' 0 r  1769173099 'ispk' 1751412846 'hdpn'\n"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
  }
}

// A name or UID is written as JSON writes a string: one that holds a newline keeps to its line,
// and an empty one shows. A code of a byte that is no printable character is a number, on its line.
TEST_F(HostTest, TheDumpQuotesNamesAndUIDsAsJsonDoes) {
  std::string error;
  ASSERT_NE(host->AddDevice(R"({"uid": "Two\nLines", "name": "A \"b\" \\ c"})", &error), 0u) << error;
  // 168430090 is 0x0A0A0A0A, four newline characters, which would tear the line apart if printed
  // as they are. The scope of all ones has no printable form either, so both appear as hex
  // numbers.
  ASSERT_NE(host->AddDevice(R"({"uid": "Unnamed", "name": "", "properties": [{"selector": 168430090, "value": 1},
      {"selector": "zzzz", "scope": "0xFFFFFFFF", "value": 2}]})",
                            &error),
            0u)
      << error;
  const std::string dump = host->DumpState();
  EXPECT_NE(dump.find(" name \"A \\\"b\\\" \\\\ c\" uid \"Two\\nLines\"\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" name \"Speaker\" uid \"Speaker\"\n"), std::string::npos) << dump;
  // Some of these texts begin with a newline too, so the property has to start its own line as
  // well as end it.
  for (const char* line :
       {" owner 1 name \"\" uid \"Unnamed\"\n", "\n  0x0a0a0a0a 'glob' 0 r  1\n", "\n  'zzzz' 0xffffffff 0 r  2\n"}) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
  }
}

TEST(FourCCText, APrintableCodeIsItsCharactersAnyOtherANumber) {
  struct Case {
    // A space counts as printable, as in 'uid '. A quote or a backslash does not, since either
    // would make the quoted form ambiguous, and the unquoted form follows the same rule: a'bc
    // gives 0x61276263 in both.
    uint32_t code;
    const char* text;
    const char* quoted;
  } cases[] = {
      {FourCC("aplg"), "aplg", "'aplg'"},
      {FourCC("uid "), "uid ", "'uid '"},
      {0x0A0A0A0A, "0x0a0a0a0a", "0x0a0a0a0a"},
      {0xFFFFFFFF, "0xffffffff", "0xffffffff"},
      {0, "0x00000000", "0x00000000"},
      {FourCC("a'bc"), "0x61276263", "0x61276263"},
      {FourCC("a\\bc"), "0x615c6263", "0x615c6263"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FourCCText(c.code), c.text) << c.code;
    EXPECT_EQ(QuotedFourCC(c.code), c.quoted) << c.code;
  }
}

TEST_F(HostTest, ASteppedHostClockMovesOnlyWithPauses) {
  // Real by default: a pause waits on the monotonic clock.
  const uint64_t before = CorvailGetCurrentHostTime();
  CorvailPauseForHostTime(1000000);
  // A lower bound only, because a real pause may last longer than asked.
  EXPECT_GE(CorvailGetCurrentHostTime(), before + 1000000);

  host->SetClockMode(ClockMode::kStepped);
  // The stepped clock starts from a fixed origin and not from the real time, so the times a run
  // sees are the same on every run.
  EXPECT_EQ(CorvailGetCurrentHostTime(), kSimulatedHostTimeOrigin);
  CorvailPauseForHostTime(8000000000ULL);  // no real wait
  CorvailPauseForHostTime(100000000ULL);
  // Exact equality holds because nothing but the pauses moves this clock: 8000000000 + 100000000 =
  // 8100000000 past the origin, however long the test itself took.
  EXPECT_EQ(CorvailGetCurrentHostTime(), kSimulatedHostTimeOrigin + 8100000000ULL);
  host->SetClockMode(ClockMode::kAsFastAsPossible);
  // Compared with the real reading from the start of the test: after leaving the stepped mode the
  // time is again at least the first pause beyond it.
  EXPECT_GE(CorvailGetCurrentHostTime(), before + 1000000);
}

}  // namespace
}  // namespace corvail::test
