// Host aggregate creation: the description the host's aggregate plug-in receives, its refusals,
// destruction, IO procedure IDs and the stream-to-device walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LogTexts.h"
#include "TestDeviceKind.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace {

namespace util = ox::AggregateDeviceUtilities;
using corvail::FourCC;

// A device with a UID, a host object, stream counts, a clock domain (0: none) and profiles.
class ClockedDevice : public oxtest::TestDeviceKind {
 public:
  // The output count comes before the input count, so ("Mic", 0, 1, 5) is an input-only device in
  // clock domain 5.
  ClockedDevice(CorvailObjectID inID, const char* inUID, uint32_t inOutputs, uint32_t inInputs, uint32_t inDomain,
                uint32_t inProfiles = 0)
      : mID(inID), mUIDText(inUID), mOutputs(inOutputs), mInputs(inInputs), mDomain(inDomain), mProfiles(inProfiles) {}

  // Domain 0 answers false here, so such a device lacks the property altogether instead of
  // reporting a domain of 0.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override {
    return inAddress.mSelector == FourCC("clkd") && mDomain != 0;
  }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 4; }
  // The selector is not looked at: the domain is written whatever is asked for. That holds up
  // because HasProperty admits "clkd" alone, so a second property would need a switch here. The
  // caller must provide four writable bytes.
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioSize,
                       void* outData) const override {
    *static_cast<uint32_t*>(outData) = mDomain;
    ioSize = 4;
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  uint32_t GetNumberStreams(bool inIsOutput) const override { return inIsOutput ? mOutputs : mInputs; }
  // The counts stand for streams that are not built.
  std::string GetDescription() const override { return mUIDText; }
  CorvailObjectID GetObjectID() const override { return mID; }
  ox::VLQBString CopyUID() const override {
    return ox::VLQBString(QBStringCreateWithCString(nullptr, mUIDText.c_str(), kQBStringEncodingUTF8));
  }
  // Zero profiles give an empty reference, not an empty array. Otherwise the array holds the
  // numbers 0 to n - 1, so two profiles give [0, 1].
  TL::QB::ArrayRef CopyProfiles() const override {
    if (mProfiles == 0) return {};
    std::vector<TL::QB::ObjectRef> entries;
    for (uint32_t i = 0; i < mProfiles; ++i) entries.emplace_back(TL::QB::MakeUInt32Number(i));
    return TL::QB::MakeArray(entries);
  }

 private:
  CorvailObjectID mID;
  std::string mUIDText;
  uint32_t mOutputs, mInputs, mDomain, mProfiles;
};

std::string Text(QBTypeRef inValue) {
  return inValue != nullptr && QBGetTypeID(inValue) == QBStringGetTypeID()
             ? ox::QBStringToStdString(static_cast<QBStringRef>(inValue))
             : std::string("<none>");
}

// The key is created here and released after the lookup. The value is returned without a retain,
// so it must be used while the dictionary is still held.
QBTypeRef Value(QBDictionaryRef inDictionary, const char* inKey) {
  QBStringRef key = QBStringCreateWithCString(nullptr, inKey, kQBStringEncodingUTF8);
  QBTypeRef value = QBDictionaryGetValue(inDictionary, key);
  QBRelease(key);
  return value;
}

// -1 when the key is absent.
int64_t Number(QBDictionaryRef inDictionary, const char* inKey) {
  QBTypeRef value = Value(inDictionary, inKey);
  // A value of another type also gives -1, so an expected -1 shows that there is no number under
  // the key, not strictly that the key is missing.
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) return -1;
  int64_t out = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberSInt64Type, &out);
  return out;
}

class AggregateCreation : public ::testing::Test {
 protected:
  // The host devices have to exist before Make runs, because Make takes each object ID from the
  // host by UID.
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    std::string error;
    // All four host devices get the same two streams. The stream counts that differ between the
    // devices are those given to ClockedDevice below.
    for (const char* uid : {"Speaker", "Mic", "Other", "Baseband Voice"}) {
      const std::string json = std::string(R"({"uid": ")") + uid +
                               R"(", "streams": [{"direction": "output", "channels": 2}, {"direction": "input", "channels": 1}]})";
      ASSERT_NE(mHost->AddDevice(json, &error), 0u) << error;
    }
    // Speaker and Mic share domain 5, Other has none and Baseband Voice has 9; SubDeviceKeys
    // relies on exactly these relations to Speaker.
    mSpeaker = Make("Speaker", 1, 0, 5);
    mMic = Make("Mic", 0, 1, 5);
    mOther = Make("Other", 1, 1, 0);
    mBaseband = Make("Baseband Voice", 0, 1, 9);
  }
  // Each call builds a new object over the same host device, so a test can have a second "Speaker"
  // with other counts or profiles.
  std::shared_ptr<ClockedDevice> Make(const char* inUID, uint32_t inOut, uint32_t inIn, uint32_t inDomain,
                                      uint32_t inProfiles = 0) {
    return std::make_shared<ClockedDevice>(mHost->FindDeviceByUID(inUID), inUID, inOut, inIn, inDomain, inProfiles);
  }
  // The description the host recorded for the aggregate.
  QBDictionaryRef Recorded(CorvailObjectID inAggregate) {
    const CorvailPropertyAddress address{FourCC("acom"), kCorvailObjectPropertyScopeGlobal, 0};
    QBDictionaryRef description = nullptr;
    uint32_t size = sizeof(description);
    EXPECT_EQ(CorvailObjectGetPropertyData(inAggregate, &address, 0, nullptr, &size, &description), 0);
    // The fixture keeps the reference until the test ends, since callers get a bare pointer and go
    // on reading values out of it.
    mHeld.emplace_back(description);
    return description;
  }
  // The sub-device dictionary at (stack, index).
  QBDictionaryRef Sub(QBDictionaryRef inDescription, QBIndex inStack, QBIndex inIndex) {
    // The description nests an array of stacks, each an array of dictionaries. The casts are
    // unchecked, so both indices must exist in the topology that was passed in.
    auto stacks = static_cast<QBArrayRef>(Value(inDescription, "subdevices"));
    auto stack = static_cast<QBArrayRef>(QBArrayGetValueAtIndex(stacks, inStack));
    return static_cast<QBDictionaryRef>(QBArrayGetValueAtIndex(stack, inIndex));
  }

  // Members are destroyed in reverse order, so the sink declared first still exists while the
  // descriptions, the devices and the host are torn down.
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
  std::shared_ptr<ClockedDevice> mSpeaker, mMic, mOther, mBaseband;
  std::vector<TL::QB::ObjectRef> mHeld;
};

TEST_F(AggregateCreation, DescriptionNamesTheAggregateAndEveryDescriptionAdvancesTheCounter) {
  const ox::AggregateTopology topology{{mSpeaker}};
  const CorvailObjectID first = util::CreateHALAggregateDevice(topology, FourCC("vdef"), {0, 1}, {});
  QBDictionaryRef description = Recorded(first);
  // The counter is the process's: the first aggregate of the process is number 1.
  const std::string firstUID = Text(Value(description, "uid"));
  const std::string prefix = "OXT [vdef] AggDev ";
  // This is fatal on failure because the number is cut out behind the prefix next. Searching
  // backwards from position 0 can match at the start only.
  ASSERT_EQ(firstUID.rfind(prefix, 0), 0u) << firstUID;
  const unsigned long number = std::stoul(firstUID.substr(prefix.size()));
  // Earlier tests in the same process may have made aggregates, so the first number has just a
  // lower bound. The second is pinned relative to it: after "AggDev 7" comes "AggDev 8", although
  // the type differs.
  EXPECT_GE(number, 1u);
  EXPECT_EQ(Text(Value(description, "name")), "OXT Aggregate Device");
  EXPECT_EQ(Text(Value(description, "master")), "Speaker");
  EXPECT_EQ(QBArrayGetCount(static_cast<QBArrayRef>(Value(description, "subdevices"))), 1);
  EXPECT_EQ(Value(description, "clock"), nullptr);
  EXPECT_EQ(Value(description, "Krenn"), nullptr);

  const CorvailObjectID second = util::CreateHALAggregateDevice(topology, FourCC("vlqd"), {0, 1}, {});
  EXPECT_EQ(Text(Value(Recorded(second), "uid")), "OXT [vlqd] AggDev " + std::to_string(number + 1))
      << "one counter for every type";
  // The same topology and options gave no such key for 'vdef' above, so the aggregate's type alone
  // brings it in.
  EXPECT_NE(Value(Recorded(second), "Krenn"), nullptr);

  util::DestroyHALAggregateDevice(first);
  util::DestroyHALAggregateDevice(second);
  EXPECT_EQ(mHost->FindDeviceByUID(firstUID), 0u);
}

TEST_F(AggregateCreation, RefusalsLeaveNoHostDevice) {
  EXPECT_THROW(util::CreateHALAggregateDevice({}, FourCC("vdef"), {0, 1}, {}), std::logic_error);
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (std::logic_error): \"inAggregateTopology is empty.\""), 1u);

  const auto stranger = std::make_shared<ClockedDevice>(999, "Nobody", 1, 0, 0);
  // The count is taken before both refused creations that follow, so the comparison at the end
  // catches a device left behind by either.
  const size_t before = mHost->ListObjects().size();
  // A plain try block is used because the status inside the exception matters, not just its type.
  try {
    util::CreateHALAggregateDevice({{stranger}}, FourCC("vdef"), {0, 1}, {});
    ADD_FAILURE() << "an unknown sub-device was accepted";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), kCorvailHardwareBadDeviceError);
  }
  // The failure stays switched on for the rest of the test; SetUp gives the next test a new host.
  mHost->FailCalls(corvail::FailingCall::kCreateAggregate, FourCC("boom"));
  try {
    util::CreateHALAggregateDevice({{mSpeaker}}, FourCC("vdef"), {0, 1}, {});
    ADD_FAILURE() << "a failed creation was reported as done";
  } catch (const ox::VLException& e) {
    EXPECT_EQ(e.GetStatus(), static_cast<int32_t>(FourCC("boom")));
  }
  EXPECT_EQ(mHost->ListObjects().size(), before);
}

TEST_F(AggregateCreation, SubDeviceKeys) {
  ox::AggregateDescriptionOptions options;
  options.mDriftAlgorithm = 1;
  options.mDriftQuality = 96;
  struct Case {
    const char* what;
    std::shared_ptr<ClockedDevice> second;
    int64_t drift, algorithm, quality;
  };
  // Speaker is the master with domain 5. Mic also has 5 and gets no drift keys; Other has no
  // domain and Baseband Voice has 9, so both get drift 1 along with the algorithm and quality from
  // the options.
  for (const Case& c : {Case{"the master's clock domain", mMic, -1, -1, -1},
                        Case{"no clock domain", mOther, 1, 1, 96},
                        Case{"another clock domain", mBaseband, 1, 1, 96}}) {
    const CorvailObjectID id =
        util::CreateHALAggregateDevice({{mSpeaker}, {c.second}}, FourCC("vdef"), {1, 1}, options);
    QBDictionaryRef sub = Sub(Recorded(id), 1, 0);
    EXPECT_EQ(Number(sub, "drift"), c.drift) << c.what;
    EXPECT_EQ(Number(sub, "drift algorithm"), c.algorithm) << c.what;
    EXPECT_EQ(Number(sub, "drift quality"), c.quality) << c.what;
    EXPECT_EQ(Number(Sub(Recorded(id), 0, 0), "drift"), -1) << "the master drifts only with a network clock";
    util::DestroyHALAggregateDevice(id);
  }

  // Don't-pad marks every device; the I2S workaround only the baseband one.
  options.mDontPad = true;
  options.mI2SSwap = true;
  // Both devices go into one stack here, so they are found at (0, 0) and (0, 1), unlike the two
  // stacks of one above.
  const CorvailObjectID id = util::CreateHALAggregateDevice({{mSpeaker, mBaseband}}, FourCC("vdef"), {1, 1}, options);
  QBDictionaryRef description = Recorded(id);
  EXPECT_EQ(Number(Sub(description, 0, 0), "don't pad"), 1);
  EXPECT_EQ(Number(Sub(description, 0, 1), "don't pad"), 1);
  EXPECT_EQ(Number(Sub(description, 0, 0), "I2S Swap Workaround"), -1);
  EXPECT_EQ(Number(Sub(description, 0, 1), "I2S Swap Workaround"), 1);
  // This confirms that index 1 really is the baseband device, on which the checks above depend.
  EXPECT_EQ(Text(Value(Sub(description, 0, 1), "uid")), "Baseband Voice");
}

TEST_F(AggregateCreation, ClockKey) {
  struct Case {
    const char* what;
    bool pirvane, explicitClock, override, callLike;
    uint32_t outputs, profiles;
    const char* clock;
    int64_t masterDrift;
  };
  // The first case meets every condition for the network clock. The next four each change one of
  // them and lose both the clock and the master's drift. The last takes the explicit clock
  // instead, which brings no drift.
  for (const Case& c : {
           Case{"network clock over a master with outputs", true, false, true, false, 1, 0, "gptp-1", 1},
           Case{"no output streams", true, false, true, false, 0, 0, "<none>", -1},
           Case{"call-like route", true, false, true, true, 1, 0, "<none>", -1},
           Case{"master with two profiles", true, false, true, false, 1, 2, "<none>", -1},
           Case{"no override device", true, false, false, false, 1, 0, "<none>", -1},
           Case{"explicit clock not among the host's", false, true, false, false, 1, 0, "clock-x", -1},
       }) {
    // The master always has one output stream. The case's output count goes into the stream counts
    // passed to the creation call, so "no output streams" is decided there and not by the device.
    const auto master = Make("Speaker", 1, 0, 5, c.profiles);
    ox::AggregateDescriptionOptions options;
    options.mCallLike = c.callLike;
    if (c.override) options.mMasterOverride = master.get();
    if (c.pirvane) options.mPirvaneClockUID = ox::Option<std::string>(std::string("gptp-1"));
    if (c.explicitClock) options.mExplicitClockUID = ox::Option<std::string>(std::string("clock-x"));
    const CorvailObjectID id = util::CreateHALAggregateDevice({{master}}, FourCC("vdef"), {0, c.outputs}, options);
    QBDictionaryRef description = Recorded(id);
    EXPECT_EQ(Text(Value(description, "clock")), c.clock) << c.what;
    QBDictionaryRef sub = Sub(description, 0, 0);
    EXPECT_EQ(Number(sub, "drift"), c.masterDrift) << c.what;
    if (c.masterDrift == 1) {
      // The options of this test set neither value, so 2 and 64 come with the network clock, in
      // contrast to the 1 and 96 taken from the options in SubDeviceKeys.
      EXPECT_EQ(Number(sub, "drift algorithm"), 2) << c.what;
      EXPECT_EQ(Number(sub, "drift quality"), 64) << c.what;
    }
    util::DestroyHALAggregateDevice(id);
  }
  // A clock the host does not list is logged but still written to the description, as the last
  // case showed.
  EXPECT_EQ(oxtest::CountText(mSink, "No clock with UID clock-x found"), 1u);

  // Among the host's clocks it is found, and still becomes the clock.
  mHost->AddClockDevice("clock-y");
  ox::AggregateDescriptionOptions options;
  options.mExplicitClockUID = ox::Option<std::string>(std::string("clock-y"));
  const CorvailObjectID id = util::CreateHALAggregateDevice({{mSpeaker}}, FourCC("vdef"), {0, 1}, options);
  EXPECT_EQ(Text(Value(Recorded(id), "clock")), "clock-y");
  EXPECT_EQ(oxtest::CountText(mSink, "No clock with UID clock-y found"), 0u);
  // The sink is not cleared within this test, so the count of one covers the creations in the loop
  // as well.
  EXPECT_EQ(oxtest::CountStartingWith(mSink, "\tClock UID"), 1u);
}

TEST_F(AggregateCreation, IOProcIDsAndDestruction) {
  const CorvailObjectID id = util::CreateHALAggregateDevice({{mSpeaker}}, FourCC("vdef"), {0, 1}, {});
  const std::string uid = Text(Value(Recorded(id), "uid"));
  auto proc = [](CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList*, const CorvailTimeStamp*,
                 CorvailBufferList*, const CorvailTimeStamp*, void*) -> CorvailStatus { return 0; };
  CorvailDeviceIOProcID procID = util::CreateHALIOProcID(id, proc, nullptr);
  EXPECT_NE(procID, nullptr);
  EXPECT_THROW(util::CreateHALIOProcID(id + 1000, proc, nullptr), ox::VLException);
  // A null procedure ID counts as nothing to do and returns 0, whereas device 0 with a real ID is
  // a logic error.
  EXPECT_EQ(util::DestroyHALIOProcID(id, nullptr), 0);
  EXPECT_THROW(util::DestroyHALIOProcID(0, procID), std::logic_error);
  EXPECT_EQ(util::DestroyHALIOProcID(id, procID), 0);

  // A failed destruction is logged and does not throw. Resetting the status to 0 below lets the
  // second attempt remove the aggregate.
  mHost->FailCalls(corvail::FailingCall::kDestroyAggregate, FourCC("boom"));
  util::DestroyHALAggregateDevice(id);
  EXPECT_EQ(oxtest::CountText(mSink, "HAL returned error 'boom' when attempting to destroy the aggregate device."),
            1u);
  mHost->FailCalls(corvail::FailingCall::kDestroyAggregate, 0);
  util::DestroyHALAggregateDevice(id);
  // Device 0 is accepted without an exception.
  util::DestroyHALAggregateDevice(0);
  EXPECT_EQ(mHost->FindDeviceByUID(uid), 0u);
}

// For outputs only the first device of each stack counts: stream 0 is a, stream 1 is c, and 2 is
// past the end although b has an output too. For inputs every device counts: stream 0 is a, 1 is
// b, and c adds none.
TEST_F(AggregateCreation, StreamOwnersFollowTheHostLayout) {
  const auto a = Make("Speaker", 1, 1, 5);
  const auto b = Make("Mic", 1, 1, 5);
  const auto c = Make("Other", 1, 0, 0);
  const ox::AggregateTopology topology{{a, b}, {c}};
  EXPECT_EQ(util::FindPhysicalDeviceForStream(true, topology, 0), a);
  EXPECT_EQ(util::FindPhysicalDeviceForStream(true, topology, 1), c) << "never a stack's second device";
  EXPECT_EQ(util::FindPhysicalDeviceForStream(true, topology, 2), nullptr);
  EXPECT_EQ(util::FindPhysicalDeviceForStream(false, topology, 1), b);
  EXPECT_EQ(util::FindPhysicalDeviceForStream(false, topology, 2), nullptr);
}

}  // namespace
