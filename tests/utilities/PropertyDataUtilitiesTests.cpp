// Address matching, typed property data, stream usage against the in-process host, scopes, the
// host time base and the system object listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallChecks.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "log/CaptureSink.h"
#include "utilities/PropertyDataUtilities.h"

namespace {

using corvail::FourCC;

constexpr uint32_t kAnyElement = 0xFFFFFFFF;

CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5], uint32_t element) {
  return {FourCC(selector), FourCC(scope), element};
}

using oxtest::StatusOf;

TEST(PropertyAddress, CongruenceHonoursWildcardsOnEitherSide) {
  const struct {
    CorvailPropertyAddress a;
    CorvailPropertyAddress b;
    bool congruent;
  } cases[] = {
      {Addr("nsrt", "glob", 0), Addr("****", "glob", kAnyElement), true},
      {Addr("nsrt", "inpt", 0), Addr("nsrt", "outp", 0), false},
      {Addr("nsrt", "****", 3), Addr("nsrt", "outp", 4), false},
      {Addr("****", "****", kAnyElement), Addr("volm", "outp", 7), true},
      {Addr("volm", "outp", 2), Addr("mute", "outp", 2), false},
      {Addr("volm", "****", 2), Addr("volm", "inpt", kAnyElement), true},
      {Addr("volm", "outp", 2), Addr("volm", "outp", 2), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::IsCongruentPropertyAddress(c.a, c.b), c.congruent)
        << c.a.mSelector << "/" << c.a.mScope << "/" << c.a.mElement;
    EXPECT_EQ(ox::IsCongruentPropertyAddress(c.b, c.a), c.congruent) << "symmetric";
  }
}

class PropertyDataTest : public ::testing::Test {
 protected:
  bool Logged(const std::string& text) const { return sink.FindContaining(text).has_value(); }
  logging::CaptureSink sink;
};

TEST_F(PropertyDataTest, StoresCheckBufferAndSize) {
  // Guard bytes past the value show what a store wrote.
  std::array<uint8_t, 24> buffer{};
  const auto fresh = [&buffer] { buffer.fill(0xAB); };

  fresh();
  uint32_t size = 8;
  ox::StorePropertyData<uint32_t>(0x01020304u, size, buffer.data());
  EXPECT_EQ(size, 4u);
  uint32_t stored = 0;
  std::memcpy(&stored, buffer.data(), 4);
  EXPECT_EQ(stored, 0x01020304u);
  EXPECT_EQ(buffer[4], 0xAB);
  EXPECT_EQ(sink.Count(), 0u) << "a larger buffer is no fault";

  fresh();
  size = 16;
  ox::StorePropertyData(CorvailValueRange{8000.0, 96000.0}, size, buffer.data());
  EXPECT_EQ(size, 16u);
  CorvailValueRange range{};
  std::memcpy(&range, buffer.data(), sizeof(range));
  EXPECT_EQ(range.mMinimum, 8000.0);
  EXPECT_EQ(range.mMaximum, 96000.0);

  size = 4;
  EXPECT_THROW(ox::StorePropertyData<float>(1.0f, size, nullptr), std::logic_error);
  EXPECT_TRUE(Logged("PRECONDITION FAILURE (std::logic_error)."));

  // A short buffer: the assertion is logged, nothing is written, the caller gets '!siz'.
  const struct {
    const char* what;
    uint32_t room;
    std::function<void(uint32_t&)> store;
  } shortCases[] = {
      {"u32 into 2", 2, [&](uint32_t& s) { ox::StorePropertyData<uint32_t>(7u, s, buffer.data()); }},
      {"f32 into 0", 0, [&](uint32_t& s) { ox::StorePropertyData<float>(0.5f, s, buffer.data()); }},
      {"range into 8", 8,
       [&](uint32_t& s) { ox::StorePropertyData(CorvailValueRange{1.0, 2.0}, s, buffer.data()); }},
  };
  for (const auto& c : shortCases) {
    fresh();
    sink.Clear();
    uint32_t room = c.room;
    EXPECT_EQ(StatusOf([&] { c.store(room); }), FourCC("!siz")) << c.what;
    EXPECT_EQ(room, c.room) << c.what;
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; })) << c.what;
    EXPECT_TRUE(Logged("ASSERTION FAILURE: \"sizeof(T) <= ioDataSize\"")) << c.what;
  }
}

TEST_F(PropertyDataTest, ReadsCheckBufferAndSize) {
  const std::array<float, 2> values{0.25f, 9.0f};
  EXPECT_EQ(ox::ReadPropertyData<float>(4, values.data()), 0.25f);
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_EQ(ox::ReadPropertyData<float>(8, values.data()), 0.25f) << "the first 4 bytes";
  EXPECT_TRUE(Logged("ASSERTION FAILURE: \"sizeof(T) == inDataSize\""));

  EXPECT_THROW(ox::ReadPropertyData<uint32_t>(4, nullptr), std::logic_error);
  // Reading 4 bytes from a 2-byte buffer would read what the caller does not own.
  const uint16_t small = 1;
  EXPECT_EQ(StatusOf([&] { ox::ReadPropertyData<uint32_t>(sizeof(small), &small); }), FourCC("!siz"));
}

TEST_F(PropertyDataTest, VectorStoreChecksInOrder) {
  std::array<uint64_t, 4> buffer{};
  const struct {
    const char* what;
    size_t records;
    uint32_t room;
    bool nullBuffer;
    const char* error;  // null: stored
    const char* line;
  } cases[] = {
      {"3 records into 16", 3, 16, false, "provided vector exceeds the size of the provided array.", nullptr},
      {"3 records, null buffer too small", 3, 16, true, "provided vector exceeds the size of the provided array.",
       nullptr},
      {"none into 0", 0, 0, false, "ioDataSize is 0.", nullptr},
      {"null buffer", 1, 8, true, "outData is NULL.", "[outData is NULL]"},
      {"2 records into 20", 2, 20, false, nullptr, nullptr},
      {"none into 8", 0, 8, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    buffer.fill(0);
    sink.Clear();
    std::vector<uint64_t> records;
    for (size_t i = 0; i < c.records; ++i) records.push_back(0x1111111111111111ull * (i + 1));
    uint32_t size = c.room;
    void* out = c.nullBuffer ? nullptr : buffer.data();
    if (c.error != nullptr) {
      try {
        ox::StoreVectorAsPropertyData(records, size, out);
        ADD_FAILURE() << c.what << ": no throw";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), c.error) << c.what;
      }
      if (c.line != nullptr) {
        EXPECT_TRUE(Logged(c.line)) << c.what;
      }
      continue;
    }
    ox::StoreVectorAsPropertyData(records, size, out);
    EXPECT_EQ(size, 8 * c.records) << c.what;
    for (size_t i = 0; i < c.records; ++i) EXPECT_EQ(buffer[i], records[i]) << c.what;
    EXPECT_EQ(buffer[c.records], 0u) << c.what;
  }
}

TEST_F(PropertyDataTest, ScopeToDirection) {
  EXPECT_EQ(ox::ScopeToDirection(FourCC("inpt")), 0u);
  EXPECT_EQ(ox::ScopeToDirection(FourCC("outp")), 1u);
  const struct {
    uint32_t code;
    const char* scope;
  } refused[] = {{FourCC("glob"), "glob"}, {FourCC("ptru"), "ptru"}, {FourCC("****"), "****"}};
  for (const auto& [code, scope] : refused) {
    sink.Clear();
    EXPECT_EQ(StatusOf([&, code = code] { ox::ScopeToDirection(code); }), FourCC("nope")) << scope;
    EXPECT_TRUE(Logged(std::string("EXCEPTION (kCorvailHardwareIllegalOperationError): \"Scope ") + scope +
                       " is not an explicit input/output scope\""))
        << scope;
  }
}

TEST(HostTimeBase, OneToOneClockGivesNanosecondTicks) {
  const ox::HostTimeBase& timeBase = ox::GetHostTimeBase();
  EXPECT_EQ(&timeBase, &ox::GetHostTimeBase());
  EXPECT_EQ(timeBase.mNumerator, 1u);
  EXPECT_EQ(timeBase.mDenominator, 1u);
  EXPECT_EQ(timeBase.mTicksPerSecond, 1e9);
  EXPECT_DOUBLE_EQ(timeBase.mSecondsPerTick, 1e-9);
}

// --- against the in-process host ----------------------------------------------------------

const char* kProfile = R"({"host": {
  "system": {"user": 1, "pmut": 1},
  "devices": [
    {"uid": "Box", "name": "Box",
     "streams": [{"direction": "output", "channels": 2}, {"direction": "output", "channels": 1},
                 {"direction": "input", "channels": 1}]}
  ]}})";

CorvailStatus NoIO(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                   CorvailBufferList*, const CorvailTimeStamp*, void*) {
  return 0;
}

class HostPropertyDataTest : public PropertyDataTest {
 protected:
  void SetUp() override {
    host = corvail::Host::Create();
    std::string error;
    ASSERT_TRUE(host->LoadProfileText(kProfile, &error)) << error;
    device = host->FindDeviceByUID("Box");
    ASSERT_NE(device, 0u);
    ASSERT_EQ(CorvailDeviceCreateIOProcID(device, NoIO, nullptr, &proc), 0);
    host->WaitForIdle();
  }
  void TearDown() override {
    if (host) {
      CorvailDeviceDestroyIOProcID(device, proc);
      host.reset();
    }
  }
  // The ID of one of the device's streams: a plain table object for hand-made 'suse' answers.
  CorvailObjectID AnyStream() const {
    for (const auto& info : host->ListObjects()) {
      if (info.classID == kCorvailStreamClassID && info.owner == device) return info.id;
    }
    return 0;
  }
  void SetSystemUInt32(const char (&selector)[5], uint32_t value) {
    ASSERT_EQ(host->ChangeObjectProperty(1, Addr(selector, "glob", 0), corvail::PropertyValue::Of(value)), 0);
  }

  std::unique_ptr<corvail::Host> host;
  CorvailObjectID device = 0;
  CorvailDeviceIOProcID proc = nullptr;
};

struct FreeUsage {
  ox::OXStreamUsage usage;
  ~FreeUsage() { std::free(usage.mStreamUsage); }
};

TEST_F(HostPropertyDataTest, StreamUsageReadChangedAndWrittenBack) {
  {
    FreeUsage read{ox::GetIOProcStreamUsage(true, device, proc)};
    const ox::OXStreamUsage& usage = read.usage;
    EXPECT_EQ(usage.mIsOutput, 1u);
    EXPECT_EQ(usage.mDeviceID, device);
    ASSERT_EQ(usage.mDataSize, CorvailStreamUsageSize(2));
    EXPECT_EQ(usage.mStreamUsage->mIOProc, reinterpret_cast<void*>(proc));
    ASSERT_EQ(usage.mStreamUsage->mNumberStreams, 2u);
    EXPECT_EQ(usage.mStreamUsage->mStreamIsOn[0], 1u);
    EXPECT_EQ(usage.mStreamUsage->mStreamIsOn[1], 1u);
    usage.mStreamUsage->mStreamIsOn[1] = 0;
    EXPECT_EQ(ox::SetIOProcStreamUsage(usage), 0);
  }
  FreeUsage output{ox::GetIOProcStreamUsage(true, device, proc)};
  EXPECT_EQ(output.usage.mStreamUsage->mStreamIsOn[0], 1u);
  EXPECT_EQ(output.usage.mStreamUsage->mStreamIsOn[1], 0u);
  FreeUsage input{ox::GetIOProcStreamUsage(false, device, proc)};
  EXPECT_EQ(input.usage.mIsOutput, 0u);
  ASSERT_EQ(input.usage.mStreamUsage->mNumberStreams, 1u);
  EXPECT_EQ(input.usage.mStreamUsage->mStreamIsOn[0], 1u) << "the other direction is untouched";
}

TEST_F(HostPropertyDataTest, StreamUsageReadFailuresReleaseTheBuffer) {
  const CorvailObjectID stream = AnyStream();
  ASSERT_NE(stream, 0u);
  const auto answer = [&](std::vector<uint8_t> bytes) {
    ASSERT_EQ(host->ChangeObjectProperty(stream, Addr("suse", "outp", 0), corvail::PropertyValue::Bytes(bytes)), 0);
  };
  // Four streams announced in a record with room for one.
  std::vector<uint8_t> overstated(CorvailStreamUsageSize(1), 0);
  const uint32_t four = 4;
  std::memcpy(overstated.data() + 8, &four, 4);

  const struct {
    const char* what;
    std::function<void()> prepare;
    CorvailObjectID object;
    int32_t status;        // VLException status, or 0 for a runtime error
    const char* message;   // the runtime error's text or the logged line
  } cases[] = {
      {"unknown device", [] {}, 999, FourCC("!obj"), "Attempt to get stream usage data size failed."},
      {"size 0", [&] { answer({}); }, stream, 0, "The HAL returned a stream usage size of 0."},
      {"shorter than the header", [&] { answer(std::vector<uint8_t>(8, 0)); }, stream, 0,
       "The HAL returned a stream usage size too small for its stream count."},
      {"count beyond the record", [&] { answer(overstated); }, stream, 0,
       "The HAL returned a stream usage size too small for its stream count."},
  };
  for (const auto& c : cases) {
    sink.Clear();
    c.prepare();
    try {
      FreeUsage leaked{ox::GetIOProcStreamUsage(true, c.object, proc)};
      ADD_FAILURE() << c.what << ": no throw";
    } catch (const ox::VLException& e) {
      EXPECT_EQ(e.GetStatus(), c.status) << c.what;
      EXPECT_TRUE(Logged(c.message)) << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(c.status, 0) << c.what;
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }

  // The host knows no such procedure: the read itself fails and its status is carried.
  sink.Clear();
  EXPECT_EQ(StatusOf([&] { ox::GetIOProcStreamUsage(true, device, reinterpret_cast<CorvailDeviceIOProcID>(0x40)); }),
            FourCC("!obj"));
  EXPECT_TRUE(Logged("Attempt to get stream usage failed."));
}

TEST_F(HostPropertyDataTest, StreamUsageWriteReportsByStatus) {
  FreeUsage read{ox::GetIOProcStreamUsage(true, device, proc)};
  ox::OXStreamUsage usage = read.usage;
  usage.mStreamUsage->mStreamIsOn[0] = 0;

  // A size that cannot hold the announced streams never reaches the host.
  ox::OXStreamUsage truncated = usage;
  truncated.mDataSize = static_cast<uint32_t>(CorvailStreamUsageSize(1));
  EXPECT_EQ(ox::SetIOProcStreamUsage(truncated), FourCC("!siz"));
  ox::OXStreamUsage empty = usage;
  empty.mStreamUsage = nullptr;
  EXPECT_EQ(ox::SetIOProcStreamUsage(empty), FourCC("!siz"));
  FreeUsage unchanged{ox::GetIOProcStreamUsage(true, device, proc)};
  EXPECT_EQ(unchanged.usage.mStreamUsage->mStreamIsOn[0], 1u);

  // A host refusal is logged and returned, not thrown.
  sink.Clear();
  usage.mStreamUsage->mIOProc = reinterpret_cast<void*>(0x40);
  const CorvailStatus status = ox::SetIOProcStreamUsage(usage);
  EXPECT_EQ(status, FourCC("!obj"));
  EXPECT_TRUE(Logged("VudirOdadozSetPropertyData(kCorvailDevicePropertyIOProcStreamUsage) returned '!obj' (" +
                     std::to_string(status) + ")."));
}

TEST_F(HostPropertyDataTest, SystemListenerFollowsUserAndProcessMuted) {
  const CorvailPropertyAddress user = Addr("user", "glob", 0);
  const CorvailPropertyAddress pmut = Addr("pmut", "glob", 0);
  const CorvailPropertyAddress stmo = Addr("stmo", "glob", 0);
  EXPECT_TRUE(ox::GetSystemUserFlag());
  EXPECT_TRUE(ox::GetSystemProcessMutedFlag());

  // Read by hand, as the plug-in base does right after registering.
  SetSystemUInt32("user", 0);
  EXPECT_EQ(ox::SystemObjectPropertyListener(1, 1, &user, nullptr), 0);
  EXPECT_FALSE(ox::GetSystemUserFlag());
  EXPECT_TRUE(ox::GetSystemProcessMutedFlag()) << "by selector only";

  // Other objects and empty calls change nothing.
  SetSystemUInt32("user", 1);
  const CorvailPropertyAddress both[] = {user, pmut};
  EXPECT_EQ(ox::SystemObjectPropertyListener(2, 2, both, nullptr), 0);
  EXPECT_EQ(ox::SystemObjectPropertyListener(1, 0, both, nullptr), 0);
  EXPECT_FALSE(ox::GetSystemUserFlag());

  // Registered, it follows the host's announcements on the listener thread.
  for (const auto& address : {user, pmut, stmo}) {
    ASSERT_EQ(CorvailObjectAddPropertyListener(1, &address, ox::SystemObjectPropertyListener, nullptr), 0);
  }
  SetSystemUInt32("pmut", 0);
  host->WaitForIdle();
  EXPECT_FALSE(ox::GetSystemProcessMutedFlag());
  SetSystemUInt32("user", 1);
  SetSystemUInt32("pmut", 1);
  host->WaitForIdle();
  EXPECT_TRUE(ox::GetSystemUserFlag());
  EXPECT_TRUE(ox::GetSystemProcessMutedFlag());
  SetSystemUInt32("user", 0);
  host->WaitForIdle();
  EXPECT_FALSE(ox::GetSystemUserFlag());
  for (const auto& address : {user, pmut, stmo}) {
    EXPECT_EQ(CorvailObjectRemovePropertyListener(1, &address, ox::SystemObjectPropertyListener, nullptr), 0);
  }

  // A read that fails counts as 1.
  CorvailDeviceDestroyIOProcID(device, proc);
  host.reset();
  EXPECT_EQ(ox::SystemObjectPropertyListener(1, 1, &user, nullptr), 0);
  EXPECT_TRUE(ox::GetSystemUserFlag());
}

}  // namespace
