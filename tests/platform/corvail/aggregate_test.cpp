// The aggregate-device plug-in: creation from a description, stream layout, 'suse', destruction.
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"

namespace corvail::test {
namespace {

// Three devices, each with one output and one input stream of distinct channel counts.
const char* kThreeDevices = R"({"host": {"devices": [
  {"uid": "A", "nominalSampleRate": 48000, "availableSampleRates": [24000, 48000], "bufferFrameSize": 256,
   "streams": [{"direction": "output", "channels": 2}, {"direction": "input", "channels": 1}]},
  {"uid": "B", "availableSampleRates": [24000, 48000],
   "streams": [{"direction": "output", "channels": 4}, {"direction": "input", "channels": 3}]},
  {"uid": "C", "availableSampleRates": [24000, 48000],
   "streams": [{"direction": "output", "channels": 6}, {"direction": "input", "channels": 5}]}
]}})";

// Owns one mutable dictionary and drops its reference on destruction; whoever needs the dictionary
// longer must retain it first.
struct Dict {
  QBMutableDictionaryRef d =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  ~Dict() { QBRelease(d); }
  // Consumes the caller's reference to the value: the dictionary retains key and value through its
  // type callbacks, so both local references are released here. Pass a freshly created object, or
  // retain a borrowed one first.
  void Put(const char* key, QBTypeRef value) {
    QBStringRef k = QBStringCreateWithCString(nullptr, key, kQBStringEncodingUTF8);
    QBDictionarySetValue(d, k, value);
    QBRelease(k);
    QBRelease(value);
  }
  void PutString(const char* key, const char* text) {
    Put(key, QBStringCreateWithCString(nullptr, text, kQBStringEncodingUTF8));
  }
};

// {"uid", "name", "master", "subdevices": [[{"uid": ..., "drift": 1}, ...], ...]}
QBDictionaryRef Description(const std::vector<std::vector<const char*>>& stacks, const char* uid, const char* master) {
  // Returns a dictionary with one reference that the caller must release. Each inner list is one
  // stack, and each sub-device in it becomes a small dictionary with its UID and drift set to 1.
  auto* top = new Dict();
  top->PutString("uid", uid);
  top->PutString("name", "OXT Aggregate Device");
  // A null master leaves the key out altogether, which lets tests create an aggregate without
  // naming a clock device.
  if (master != nullptr) top->PutString("master", master);
  QBMutableArrayRef outer = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  for (auto& stack : stacks) {
    QBMutableArrayRef inner = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
    for (const char* sub : stack) {
      Dict d;
      d.PutString("uid", sub);
      const int32_t one = 1;
      d.Put("drift", QBNumberCreate(nullptr, kQBNumberSInt32Type, &one));
      // The array retains the entry, so it outlives the local Dict, whose destructor releases its
      // own reference at the end of this iteration.
      QBArrayAppendValue(inner, d.d);
    }
    QBArrayAppendValue(outer, inner);
    QBRelease(inner);
  }
  top->Put("subdevices", outer);
  // The extra reference must be taken before the delete, since the destructor of Dict releases the
  // one it holds and would otherwise free the result.
  QBDictionaryRef result = static_cast<QBDictionaryRef>(QBRetain(top->d));
  delete top;
  return result;
}

// Loads the three devices and looks up the aggregate plug-in, through which aggregates are created
// and destroyed. Create and Destroy are both property reads on that plug-in object, not separate
// host calls.
class AggregateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = Host::Create();
    std::string error;
    ASSERT_TRUE(host->LoadProfileText(kThreeDevices, &error)) << error;
    QBStringRef bundle = QBStringCreateWithCString(nullptr, kCorvailAggregatePlugInBundleID, kQBStringEncodingUTF8);
    // Object 1 is the system object. The qualifier is the string reference itself, so its address
    // and pointer size are passed, not the characters.
    ASSERT_EQ(Get(1, Addr("bidp"), &plugIn, sizeof(bundle), &bundle), 0);
    QBRelease(bundle);
    ASSERT_NE(plugIn, 0u);
  }
  // The read of 'cagg' does the creating: the description reference goes in as the qualifier and
  // the new object's ID comes back as the data. The caller keeps its reference to the description.
  CorvailStatus Create(QBDictionaryRef description, CorvailObjectID* id) {
    const auto cagg = Addr("cagg");
    uint32_t size = sizeof(*id);
    return CorvailObjectGetPropertyData(plugIn, &cagg, sizeof(description), &description, &size, id);
  }
  // Here the data buffer carries input: 'dagg' takes the ID to destroy from the place where a read
  // would normally put its result.
  CorvailStatus Destroy(CorvailObjectID id) {
    const auto dagg = Addr("dagg");
    uint32_t size = sizeof(id);
    return CorvailObjectGetPropertyData(plugIn, &dagg, 0, nullptr, &size, &id);
  }
  // (device UID the stream mirrors, channels, starting channel) per stream of a direction.
  std::vector<std::tuple<std::string, uint32_t, uint32_t>> Layout(CorvailObjectID aggregate, bool input) {
    // Finds the device behind each aggregate stream by comparing endpoints: a match means that
    // both IDs lead to the same endpoint object. Since one tuple is added per stream, out.size()
    // is the index of the stream being looked at. The owner stays empty if no device matches.
    std::vector<std::tuple<std::string, uint32_t, uint32_t>> out;
    for (CorvailObjectID s : GetList(aggregate, Addr("stm#", input ? "inpt" : "outp"))) {
      CorvailStreamBasicDescription f{};
      uint32_t start = 0;
      EXPECT_EQ(Get(s, Addr("sfmt"), &f), 0);
      EXPECT_EQ(Get(s, Addr("schn"), &start), 0);
      std::string owner;
      for (const char* uid : {"A", "B", "C"}) {
        const CorvailObjectID d = host->FindDeviceByUID(uid);
        // One index is enough because each device in kThreeDevices has a single stream per
        // direction.
        for (uint32_t i = 0; i < 1; ++i) {
          auto endpoint = host->GetStreamEndpoint(d, input, i);
          if (endpoint && endpoint == host->GetStreamEndpoint(aggregate, input, static_cast<uint32_t>(out.size()))) {
            owner = uid;
          }
        }
      }
      out.emplace_back(owner, f.mChannelsPerFrame, start);
    }
    return out;
  }

  std::unique_ptr<Host> host;
  CorvailObjectID plugIn = 0;
};

TEST_F(AggregateTest, StreamsAreOutputsOfEachStacksFirstDeviceAndInputsOfEveryDevice) {
  QBDictionaryRef description = Description({{"A", "B"}, {"C"}}, "OXT [vdef] AggDev 1", "A");
  CorvailObjectID aggregate = 0;
  ASSERT_EQ(Create(description, &aggregate), 0);
  QBRelease(description);
  ASSERT_NE(aggregate, 0u);

  using L = std::vector<std::tuple<std::string, uint32_t, uint32_t>>;
  // Starting channels count from 1 and run on across streams: A fills 1 and 2, so C starts at 3. B
  // is second in A's stack and adds no output stream of its own.
  EXPECT_EQ(Layout(aggregate, false), (L{{"A", 2, 1}, {"C", 6, 3}}));
  // Inputs ignore the stacking: A has channel 1, B has 2 to 4, and C starts at 5.
  EXPECT_EQ(Layout(aggregate, true), (L{{"A", 1, 1}, {"B", 3, 2}, {"C", 5, 5}}));

  uint32_t klass = 0, frames = 0;
  EXPECT_EQ(Get(aggregate, Addr("clas"), &klass), 0);
  EXPECT_EQ(klass, FourCC("aagg"));
  // Only A's profile entry sets a buffer size, 256, and A is the master named in the description.
  EXPECT_EQ(Get(aggregate, Addr("fsiz"), &frames), 0);
  EXPECT_EQ(frames, 256u) << "the master's buffer size";
  EXPECT_EQ(GetString(aggregate, Addr("uid ")), "OXT [vdef] AggDev 1");
  EXPECT_EQ(GetString(aggregate, Addr("amst")), "A");
  // The sub-device list is flat and keeps the order of the description, with no trace of the
  // stacks.
  EXPECT_EQ(GetList(aggregate, Addr("agrp")),
            (std::vector<CorvailObjectID>{host->FindDeviceByUID("A"), host->FindDeviceByUID("B"),
                                          host->FindDeviceByUID("C")}));
  auto devices = GetList(1, Addr("dev#"));
  EXPECT_NE(std::find(devices.begin(), devices.end(), aggregate), devices.end());
  // The aggregate shows up in 'dev#' but must stay out of 'rdv#'.
  auto physical = GetList(1, Addr("rdv#"));
  EXPECT_EQ(std::find(physical.begin(), physical.end(), aggregate), physical.end());

  ASSERT_EQ(Destroy(aggregate), 0);
  devices = GetList(1, Addr("dev#"));
  EXPECT_EQ(std::find(devices.begin(), devices.end(), aggregate), devices.end());
  // The two calls fail differently on the dead ID: destroying it again gives the bad-device
  // status, while reading a property of it gives the bad-object status.
  EXPECT_EQ(Destroy(aggregate), kCorvailHardwareBadDeviceError);
  uint32_t u32;
  EXPECT_EQ(Get(aggregate, Addr("clas"), &u32), kCorvailHardwareBadObjectError);
}

TEST_F(AggregateTest, RateWriteOnTheAggregateMovesItsSubDevices) {
  QBDictionaryRef description = Description({{"A"}, {"B"}}, "agg-rate", nullptr);
  CorvailObjectID aggregate = 0;
  ASSERT_EQ(Create(description, &aggregate), 0);
  QBRelease(description);
  Recorder rec;
  const auto nsrt = Addr("nsrt");
  ASSERT_EQ(CorvailObjectAddPropertyListener(aggregate, &nsrt, Recorder::Proc, &rec), 0);
  // 24000 is in the available rates of each sub-device, so all of them can follow.
  ASSERT_EQ(Set(aggregate, nsrt, 24000.0), 0);
  // Wait before checking: the notice is counted from a listener callback, which may not have run
  // when the write returns.
  host->WaitForIdle();
  for (CorvailObjectID d : {aggregate, host->FindDeviceByUID("A"), host->FindDeviceByUID("B")}) {
    double rate = 0;
    EXPECT_EQ(Get(d, nsrt, &rate), 0);
    EXPECT_EQ(rate, 24000.0);
  }
  // One write gives one notice on the aggregate, even though two sub-devices changed rate along
  // with it.
  EXPECT_EQ(rec.CountFor(aggregate, FourCC("nsrt")), 1u);
  // The recorder is a local variable, so it must be unregistered before it goes out of scope.
  CorvailObjectRemovePropertyListener(aggregate, &nsrt, Recorder::Proc, &rec);
}

// A rate written on a sub-device moves the aggregate that it clocks (announced once), and only
// that one.
TEST_F(AggregateTest, AnAggregateFollowsTheRateOfTheDeviceThatClocksIt) {
  CorvailObjectID clockedByA = 0, clockedByB = 0;
  // Both aggregates hold A and B and differ only in UID and master, so any difference in how they
  // react comes from the clock device.
  for (auto [master, id] : {std::pair<const char*, CorvailObjectID*>{"A", &clockedByA}, {"B", &clockedByB}}) {
    QBDictionaryRef description = Description({{"A"}, {"B"}}, master[0] == 'A' ? "agg-a" : "agg-b", master);
    ASSERT_EQ(Create(description, id), 0);
    QBRelease(description);
  }
  Recorder rec;
  const auto nsrt = Addr("nsrt");
  ASSERT_EQ(CorvailObjectAddPropertyListener(clockedByA, &nsrt, Recorder::Proc, &rec), 0);
  // The write goes to the sub-device, not to an aggregate. A belongs to both aggregates, yet only
  // the one it clocks may move to 24000.
  ASSERT_EQ(Set(host->FindDeviceByUID("A"), nsrt, 24000.0), 0);
  host->WaitForIdle();
  double rate = 0;
  EXPECT_EQ(Get(clockedByA, nsrt, &rate), 0);
  EXPECT_EQ(rate, 24000.0);
  EXPECT_EQ(rec.CountFor(clockedByA, FourCC("nsrt")), 1u);
  EXPECT_EQ(Get(clockedByB, nsrt, &rate), 0);
  EXPECT_EQ(rate, 48000.0) << "B clocks the other one";
  CorvailObjectRemovePropertyListener(clockedByA, &nsrt, Recorder::Proc, &rec);
}

// Each case owns its description until the loop releases it. The second one takes the UID of
// device B, which the host already has.
TEST_F(AggregateTest, RefusedDescriptions) {
  struct Case {
    const char* what;
    QBDictionaryRef description;
    CorvailStatus want;
  } cases[] = {
      {"unknown sub-device", Description({{"A", "nope"}}, "agg-x", nullptr), kCorvailHardwareBadDeviceError},
      {"UID of an existing device", Description({{"A"}}, "B", nullptr), kCorvailHardwareIllegalOperationError},
  };
  // Counted before the first attempt and compared after the last, so an aggregate left half-built
  // by a refusal would show up as an extra object.
  const size_t before = host->ListObjects().size();
  for (auto& c : cases) {
    CorvailObjectID id = 0;
    EXPECT_EQ(Create(c.description, &id), c.want) << c.what;
    QBRelease(c.description);
  }
  EXPECT_EQ(host->ListObjects().size(), before) << "a refused description leaves nothing behind";
  // The qualifier must be a dictionary.
  QBTypeRef notDictionary = QBRetain(kQBBooleanTrue);
  CorvailObjectID id = 0;
  // The cast only satisfies the signature of Create; the object behind the pointer is still a
  // boolean, and the host has to notice that by itself.
  EXPECT_EQ(Create(static_cast<QBDictionaryRef>(notDictionary), &id), kCorvailHardwareIllegalOperationError);
  QBRelease(notDictionary);
}

TEST_F(AggregateTest, StreamUsageIsKeptPerIOProcedure) {
  QBDictionaryRef description = Description({{"A"}, {"C"}}, "agg-suse", nullptr);
  CorvailObjectID aggregate = 0;
  ASSERT_EQ(Create(description, &aggregate), 0);
  QBRelease(description);
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  CorvailDeviceIOProcID first = nullptr, second = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(aggregate, proc, nullptr, &first), 0) << "needs the IO engine";
  // The same function is registered again with another client pointer and gets an ID of its own.
  // The value 1 is never dereferenced, because the procedure ignores its arguments.
  ASSERT_EQ(CorvailDeviceCreateIOProcID(aggregate, proc, reinterpret_cast<void*>(1), &second), 0);

  const auto suse = Addr("suse", "outp");
  uint32_t size = 0;
  ASSERT_EQ(CorvailObjectGetPropertyDataSize(aggregate, &suse, 0, nullptr, &size), 0);
  // Two stacks of one device each give two output streams, hence a record with two flags.
  ASSERT_EQ(size, CorvailStreamUsageSize(2));
  // The record's length depends on the number of streams, so it is laid over a byte buffer of the
  // size that the host reported.
  std::vector<uint8_t> record(size, 0);
  auto* usage = reinterpret_cast<CorvailStreamUsage*>(record.data());
  usage->mIOProc = reinterpret_cast<void*>(first);
  usage->mNumberStreams = 2;
  usage->mStreamIsOn[0] = 1;
  usage->mStreamIsOn[1] = 0;
  ASSERT_EQ(CorvailObjectSetPropertyData(aggregate, &suse, 0, nullptr, size, record.data()), 0);

  // Read back by the record's first field, and by the qualifier.
  std::vector<uint8_t> back(size, 0xEE);
  auto* got = reinterpret_cast<CorvailStreamUsage*>(back.data());
  // Without a qualifier, the procedure ID placed in the buffer before the call selects whose usage
  // is read.
  got->mIOProc = reinterpret_cast<void*>(first);
  uint32_t ioSize = size;
  ASSERT_EQ(CorvailObjectGetPropertyData(aggregate, &suse, 0, nullptr, &ioSize, back.data()), 0);
  EXPECT_EQ(got->mNumberStreams, 2u);
  EXPECT_EQ(got->mStreamIsOn[0], 1u);
  EXPECT_EQ(got->mStreamIsOn[1], 0u);
  // With a qualifier, the ID is taken from there, although the buffer was last used for the first
  // procedure. The second one never had a record written, so it shows the default: stream 1,
  // switched off for the first, is still on.
  void* qualifier = reinterpret_cast<void*>(second);
  // The size is an in-out argument, so it is set again before each read.
  ioSize = size;
  ASSERT_EQ(CorvailObjectGetPropertyData(aggregate, &suse, sizeof(qualifier), &qualifier, &ioSize, back.data()), 0);
  EXPECT_EQ(got->mStreamIsOn[1], 1u) << "the other procedure keeps every stream on";

  // Each row breaks one thing. The first record is consistent in itself, 3 streams with the size
  // for 3, but the output side has 2; the second claims 2 streams in 12 bytes; the third is well
  // formed but names an unknown procedure.
  struct Case {
    const char* what;
    uint32_t streams;
    uint32_t size;
    void* proc;
    CorvailStatus want;
  } cases[] = {
      {"stream count of the other direction", 3, static_cast<uint32_t>(CorvailStreamUsageSize(3)),
       reinterpret_cast<void*>(first), kCorvailHardwareBadPropertySizeError},
      {"size shorter than the record", 2, 12, reinterpret_cast<void*>(first), kCorvailHardwareBadPropertySizeError},
      {"procedure ID the host never issued", 2, size, reinterpret_cast<void*>(0x1234), kCorvailHardwareBadObjectError},
  };
  for (auto& c : cases) {
    // At least 12 bytes are allocated so that the two header fields written below fit: an 8-byte
    // pointer and a 4-byte count on a 64-bit platform.
    std::vector<uint8_t> r(std::max<size_t>(c.size, 12), 0);
    auto* u = reinterpret_cast<CorvailStreamUsage*>(r.data());
    u->mIOProc = c.proc;
    u->mNumberStreams = c.streams;
    EXPECT_EQ(CorvailObjectSetPropertyData(aggregate, &suse, 0, nullptr, c.size, r.data()), c.want) << c.what;
  }
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(aggregate, first), 0);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(aggregate, second), 0);
}

}  // namespace
}  // namespace corvail::test

namespace corvail::test {
namespace {

// Each switched call fails with the given status and changes nothing; status 0 ends the switch.
TEST_F(AggregateTest, FailureSwitchFailsTheChosenCallUntilCleared) {
  // A status made up for this test, so a call that returns it can only have failed because of the
  // switch.
  const CorvailStatus kStatus = static_cast<CorvailStatus>(FourCC("boom"));
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  QBDictionaryRef description = Description({{"A"}}, "agg-switch", nullptr);
  CorvailObjectID aggregate = 0;

  host->FailCalls(FailingCall::kCreateAggregate, kStatus);
  EXPECT_EQ(Create(description, &aggregate), kStatus);
  EXPECT_EQ(host->FindDeviceByUID("agg-switch"), 0u) << "nothing created";
  host->FailCalls(FailingCall::kCreateAggregate, 0);
  // The same description succeeds once the switch is cleared, so the failed attempt has not used
  // up its UID. That is why the description is released only after this second call.
  ASSERT_EQ(Create(description, &aggregate), 0);
  QBRelease(description);
  CorvailDeviceIOProcID procID = nullptr;
  host->FailCalls(FailingCall::kCreateIOProcID, kStatus);
  EXPECT_EQ(CorvailDeviceCreateIOProcID(aggregate, proc, nullptr, &procID), kStatus);
  EXPECT_EQ(procID, nullptr);
  host->FailCalls(FailingCall::kCreateIOProcID, 0);
  ASSERT_EQ(CorvailDeviceCreateIOProcID(aggregate, proc, nullptr, &procID), 0);

  host->FailCalls(FailingCall::kStart, kStatus);
  EXPECT_EQ(CorvailDeviceStart(aggregate, procID), kStatus);
  // The switch also covers a start without a procedure ID.
  EXPECT_EQ(CorvailDeviceStart(aggregate, nullptr), kStatus);
  host->FailCalls(FailingCall::kStart, 0);
  ASSERT_EQ(CorvailDeviceStart(aggregate, procID), 0);

  host->FailCalls(FailingCall::kStop, kStatus);
  EXPECT_EQ(CorvailDeviceStop(aggregate, procID), kStatus);
  uint32_t running = 0;
  // 'goin' must still read 1 here, and the stop after the switch is cleared then works on a device
  // that really is running.
  EXPECT_EQ(Get(aggregate, Addr("goin"), &running), 0);
  EXPECT_EQ(running, 1u) << "a failed stop leaves it running";
  host->FailCalls(FailingCall::kStop, 0);
  ASSERT_EQ(CorvailDeviceStop(aggregate, procID), 0);

  const auto suse = Addr("suse", "outp");
  std::vector<uint8_t> record(CorvailStreamUsageSize(1), 0);
  auto* usage = reinterpret_cast<CorvailStreamUsage*>(record.data());
  usage->mIOProc = reinterpret_cast<void*>(procID);
  usage->mNumberStreams = 1;
  host->FailCalls(FailingCall::kStreamUsageWrite, kStatus);
  EXPECT_EQ(CorvailObjectSetPropertyData(aggregate, &suse, 0, nullptr, static_cast<uint32_t>(record.size()),
                                         record.data()),
            kStatus);
  host->FailCalls(FailingCall::kStreamUsageWrite, 0);
  // The identical record is accepted now, which shows that the refusal above came from the switch
  // and not from its contents.
  EXPECT_EQ(CorvailObjectSetPropertyData(aggregate, &suse, 0, nullptr, static_cast<uint32_t>(record.size()),
                                         record.data()),
            0);

  // The procedure is removed first, so the two destroy calls below differ only in the switch.
  ASSERT_EQ(CorvailDeviceDestroyIOProcID(aggregate, procID), 0);
  host->FailCalls(FailingCall::kDestroyAggregate, kStatus);
  EXPECT_EQ(Destroy(aggregate), kStatus);
  EXPECT_NE(host->FindDeviceByUID("agg-switch"), 0u) << "still there";
  host->FailCalls(FailingCall::kDestroyAggregate, 0);
  EXPECT_EQ(Destroy(aggregate), 0);
}

}  // namespace
}  // namespace corvail::test

namespace corvail::test {
namespace {

// Clock devices have a list and a UID selector of their own, 'clk#' and 'cuid'. The list starts
// out empty because the profile defines none.
TEST_F(AggregateTest, ClockDevicesAreListedWithTheirUIDs) {
  EXPECT_TRUE(GetList(1, Addr("clk#")).empty());
  const CorvailObjectID clock = host->AddClockDevice("clock-a");
  EXPECT_EQ(GetList(1, Addr("clk#")), std::vector<CorvailObjectID>{clock});
  EXPECT_EQ(GetString(clock, Addr("cuid")), "clock-a");
}

}  // namespace
}  // namespace corvail::test

namespace corvail::test {
namespace {

// Writes frame n of the run as n + 1 on every channel.
CorvailStatus CountingProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                           CorvailBufferList* outOutput, const CorvailTimeStamp*, void* inClientData) {
  // A reference to the caller's counter, so numbering continues from one callback to the next. The
  // counter must stay alive until the procedure is destroyed.
  uint32_t& next = *static_cast<uint32_t*>(inClientData);
  CorvailBuffer& buffer = outOutput->mBuffers[0];
  auto* samples = static_cast<float*>(buffer.mData);
  // Frames follow from the byte size: 4096 bytes of 2-channel float are 4096 / (4 * 2) = 512
  // frames. Only the first buffer is filled, which suits an aggregate with a single output stream.
  const uint32_t frames = buffer.mDataByteSize / (sizeof(float) * buffer.mNumberChannels);
  for (uint32_t f = 0; f < frames; ++f, ++next) {
    for (uint32_t c = 0; c < buffer.mNumberChannels; ++c) samples[f * buffer.mNumberChannels + c] = static_cast<float>(next + 1);
  }
  return 0;
}

// D and E share one stack, so the aggregate shows one output stream while both devices must
// receive its samples. Their format lists overlap only in "i24".
TEST_F(AggregateTest, ABroadcastStackPlaysItsOneStreamOnEveryDeviceInTheFormatsTheyShare) {
  std::string error;
  const CorvailObjectID d = host->AddDevice(R"({"uid": "D", "streams": [{"direction": "output", "channels": 2,
      "physicalFormats": ["i16", "i24"]}]})", &error);
  const CorvailObjectID e = host->AddDevice(R"({"uid": "E", "streams": [{"direction": "output", "channels": 2,
      "physicalFormats": ["i24", "i32"]}]})", &error);
  ASSERT_NE(d, 0u) << error;
  ASSERT_NE(e, 0u) << error;
  QBDictionaryRef description = Description({{"D", "E"}}, "broadcast", "D");
  CorvailObjectID aggregate = 0;
  ASSERT_EQ(Create(description, &aggregate), 0);
  QBRelease(description);
  const std::vector<CorvailObjectID> outputs = GetList(aggregate, Addr("stm#", "outp"));
  ASSERT_EQ(outputs.size(), 1u);
  uint32_t size = 0;
  const CorvailPropertyAddress pfta = Addr("pfta");
  ASSERT_EQ(CorvailObjectGetPropertyDataSize(outputs[0], &pfta, 0, nullptr, &size), 0);
  std::vector<CorvailStreamRangedDescription> formats(size / sizeof(CorvailStreamRangedDescription));
  ASSERT_EQ(CorvailObjectGetPropertyData(outputs[0], &pfta, 0, nullptr, &size, formats.data()), 0);
  ASSERT_EQ(formats.size(), 1u);  // only 24-bit is offered by both
  EXPECT_EQ(formats[0].mFormat.mBitsPerChannel, 24u);

  // Stepped mode is set before the start so that the device runs just the cycles requested by
  // StepDevice, which makes the sample count below exact.
  host->SetClockMode(ClockMode::kStepped);
  const auto first = host->GetCapture(d, 0);
  const auto second = host->GetCapture(e, 0);
  uint32_t next = 0;
  CorvailDeviceIOProcID proc = nullptr;
  ASSERT_EQ(CorvailDeviceCreateIOProcID(aggregate, &CountingProc, &next, &proc), 0);
  ASSERT_EQ(CorvailDeviceStart(aggregate, proc), 0);
  ASSERT_TRUE(host->StepDevice(aggregate, 2));
  ASSERT_EQ(CorvailDeviceStop(aggregate, proc), 0);
  const std::vector<float> heard = first->Snapshot().samples;
  // Two cycles of 512 frames with 2 channels make 2048 samples. The last frame has index 1023 and
  // is therefore written as 1024.
  ASSERT_EQ(heard.size(), 2u * 512 * 2);
  EXPECT_EQ(heard.back(), 1024.0f);
  // E receives the same samples as D, one for one, although the procedure filled only one buffer.
  EXPECT_EQ(second->Snapshot().samples, heard);
  EXPECT_EQ(CorvailDeviceDestroyIOProcID(aggregate, proc), 0);
}

}  // namespace
}  // namespace corvail::test
