// The family builders' shared parts: the monitor probe over a scripted host, the record's guard
// when a build throws, the data-source order, and a whole family build that fails on a missing
// host and is retried (product 25, stereo capture on; each test runs in a process of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "log/CaptureSink.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/DeviceSettingsFamily.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace {

using corvail::FourCC;

// A host that answers the probe from a script and records what it was asked.
struct ScriptedDevice {
  CorvailObjectID mID;
  const char* mUID;
  // A status other than 0 makes the UID read fail with it, and mUID is then not looked at.
  CorvailStatus mUIDStatus;
  bool mHasANC;
};

// The defaults describe a host on which the calls succeed and the list comes back whole. The two
// vectors at the end are filled by the scripted calls, in the order the probe makes them.
struct ScriptedHost {
  std::vector<ScriptedDevice> mDevices;
  CorvailStatus mSizeStatus = 0;
  CorvailStatus mListStatus = 0;
  uint32_t mListBytesReturned = UINT32_MAX;  // fewer: the list shrank after its size was asked
  std::vector<CorvailObjectID> mUIDReads;
  std::vector<CorvailObjectID> mANCQuestions;
};
// The scripted calls are plain functions without a context argument, so they find their script
// through this pointer. It is null outside a running ANCProbeTest.
ScriptedHost* sScript = nullptr;

// Writes the size even when the scripted status is a failure, so the caller has to go by the
// status and not by the number.
CorvailStatus ScriptedSize(CorvailObjectID, const CorvailPropertyAddress* inAddress, uint32_t, const void*,
                           uint32_t* outSize) {
  EXPECT_EQ(inAddress->mSelector, FourCC("rdv#"));
  *outSize = static_cast<uint32_t>(sScript->mDevices.size() * sizeof(CorvailObjectID));
  return sScript->mSizeStatus;
}

// Serves two reads: selector 'rdv#' asks for the device list, and any other selector is treated as
// a device's UID read.
CorvailStatus ScriptedData(CorvailObjectID inObject, const CorvailPropertyAddress* inAddress, uint32_t, const void*,
                           uint32_t* ioSize, void* outData) {
  if (inAddress->mSelector == FourCC("rdv#")) {
    if (sScript->mListStatus != 0) return sScript->mListStatus;
    // The reply is cut to the smallest of the caller's buffer, the scripted limit and the full
    // list, so the copy cannot overrun the buffer. With three devices and a limit of one ID plus 2
    // bytes, the second ID arrives torn.
    std::vector<CorvailObjectID> ids;
    for (const ScriptedDevice& device : sScript->mDevices) ids.push_back(device.mID);
    *ioSize = std::min({*ioSize, sScript->mListBytesReturned, static_cast<uint32_t>(ids.size() * sizeof(ids[0]))});
    std::memcpy(outData, ids.data(), *ioSize);
    return 0;
  }
  // Recorded before the lookup, so a read that fails is listed too, as device 10 is in the first
  // probe test.
  sScript->mUIDReads.push_back(inObject);
  for (const ScriptedDevice& device : sScript->mDevices) {
    if (device.mID != inObject) continue;
    // Returns before a string is created, so a failing read hands out no reference that someone
    // would have to release.
    if (device.mUIDStatus != 0) return device.mUIDStatus;
    *static_cast<QBStringRef*>(outData) = QBStringCreateWithCString(nullptr, device.mUID, kQBStringEncodingUTF8);
    *ioSize = sizeof(QBStringRef);
    return 0;
  }
  // Reached for an ID that is not in the script, which answers like a host that does not know the
  // object.
  return static_cast<CorvailStatus>(FourCC("!obj"));
}

// Notes each question before answering it, so a test can tell which devices were asked and not
// just what the final answer was. An unlisted ID has no monitor.
bool ScriptedHas(CorvailObjectID inObject, const CorvailPropertyAddress* inAddress) {
  EXPECT_EQ(inAddress->mSelector, FourCC("Eanc"));
  EXPECT_EQ(inAddress->mScope, FourCC("ptru"));
  sScript->mANCQuestions.push_back(inObject);
  for (const ScriptedDevice& device : sScript->mDevices) {
    if (device.mID == inObject) return device.mHasANC;
  }
  return false;
}

const ANCProbeHostCalls kScriptedCalls{ScriptedSize, ScriptedData, ScriptedHas};

class ANCProbeTest : public ::testing::Test {
 protected:
  // Points the calls at this fixture's script for one test. TearDown clears the pointer so that it
  // does not outlive the script it refers to.
  void SetUp() override { sScript = &mScript; }
  void TearDown() override { sScript = nullptr; }

  // Gives the status carried by the exception, or 0 when the probe returns normally; for that
  // reason the failures scripted by the tests must not be 0.
  int32_t ThrownStatus() {
    try {
      (void)CodecOffersANCMonitor(kScriptedCalls);
    } catch (const VLException& e) {
      return e.GetStatus();
    }
    return 0;
  }

  ScriptedHost mScript;
  logging::CaptureSink mSink;
};

TEST_F(ANCProbeTest, OnlyTheFirstCodecIsAskedAndAnUnreadableUIDIsSkipped) {
  const CorvailStatus unknown = static_cast<CorvailStatus>(FourCC("who?"));
  // Device 10 has a monitor, but its UID cannot be read, so it is passed over with one log line.
  // Device 11 is then the first "Codec" and decides; 12 is not even read.
  mScript.mDevices = {{10, "", unknown, true}, {11, "Codec", 0, true}, {12, "Codec", 0, false}};
  EXPECT_TRUE(CodecOffersANCMonitor(kScriptedCalls));
  EXPECT_EQ(mScript.mUIDReads, (std::vector<CorvailObjectID>{10, 11}));
  EXPECT_EQ(mScript.mANCQuestions, std::vector<CorvailObjectID>{11});
  const std::vector<logging::Record> records = mSink.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].message.find("failed to read device UID for device 10 (status = " +
                                    std::to_string(unknown) + ", propSize = "),
            std::string::npos)
      << records[0].message;

  // A fresh host clears the recorded reads along with the devices. It is assigned into the same
  // object, so sScript stays valid.
  mScript = ScriptedHost{};
  // Device 20 has the wrong UID and 21 differs in case, so neither counts despite its monitor.
  // Device 22 matches and has none, so the answer is false and 23 is not asked.
  mScript.mDevices = {{20, "Speaker", 0, true}, {21, "codec", 0, true}, {22, "Codec", 0, false},
                      {23, "Codec", 0, true}};
  EXPECT_FALSE(CodecOffersANCMonitor(kScriptedCalls)) << "the first exact \"Codec\" decides";
  EXPECT_EQ(mScript.mANCQuestions, std::vector<CorvailObjectID>{22});

  mScript = ScriptedHost{};
  EXPECT_FALSE(CodecOffersANCMonitor(kScriptedCalls));
  EXPECT_TRUE(mScript.mUIDReads.empty());
}

TEST_F(ANCProbeTest, AListThatShrankBetweenItsTwoReadsCountsOnlyTheIDsThatCameBack) {
  // Only device 30 arrives whole, and it is no codec. Had the probe gone by the size it first
  // asked for, 31 would have turned the answer to true.
  mScript.mDevices = {{30, "Speaker", 0, false}, {31, "Codec", 0, true}, {32, "Codec", 0, true}};
  mScript.mListBytesReturned = sizeof(CorvailObjectID) + 2;  // one whole ID and part of another
  EXPECT_FALSE(CodecOffersANCMonitor(kScriptedCalls));
  EXPECT_EQ(mScript.mUIDReads, std::vector<CorvailObjectID>{30});
  // A shorter list is an ordinary outcome, not an error, so nothing is logged.
  EXPECT_EQ(mSink.Count(), 0u);
}

TEST_F(ANCProbeTest, AnUnreadableDeviceListThrowsItsStatusAfterItsLine) {
  const CorvailStatus failure = static_cast<CorvailStatus>(FourCC("nope"));
  mScript.mDevices = {{40, "Codec", 0, true}};
  mScript.mSizeStatus = failure;
  EXPECT_EQ(ThrownStatus(), failure);
  EXPECT_TRUE(mSink
                  .FindContaining("[error status is an error]: \"VudirOdadozGetPropertyDataSize([rdv#/glob/0]) "
                                  "returned error nope (" +
                                  std::to_string(failure) + ").\"")
                  .has_value());
  // Without this, the search below could find lines from the first failure. The size status is
  // then reset to 0 so that the probe gets as far as the list read, which fails next.
  mSink.Clear();
  mScript.mSizeStatus = 0;
  mScript.mListStatus = failure;
  EXPECT_EQ(ThrownStatus(), failure);
  EXPECT_TRUE(mSink.FindContaining("[error status is an error]: \"failed to read current device list\"").has_value());
  EXPECT_TRUE(mScript.mUIDReads.empty());
}

// A second caller waiting on the guard while the first build fails gets a record built afresh.
TEST(FamilyTransducerRecordTest, ABuildThatThrowsLeavesNothingForTheCallerWaitingOnTheGuard) {
  // Static, so the thread lambdas can use the record without capturing it. The descriptions are
  // static as well, because the record stores pointers to them.
  static FamilyTransducerRecord sRecord;
  static const SubPortDescription sFirst(FourCC("mc01"), FourCC("mcbt"), 0, {MakeSingleDataSourcePatternConfig(1)});
  static const SubPortDescription sSecond(FourCC("mc02"), FourCC("mcfr"), 0, {MakeSingleDataSourcePatternConfig(2)});
  std::mutex mutex;
  std::condition_variable changed;
  bool firstInside = false, secondCalling = false;
  std::vector<size_t> sizesSeenBySecond;

  // The first thread adds one entry to each of two lists, reports that it is inside the build,
  // waits until the second thread is about to call, and then throws. The half-filled record is
  // what the second build must not see.
  std::thread first([&] {
    EXPECT_THROW(sRecord.Build({FourCC("imic")},
                               [&](TransducerDatabase& ioDatabase) {
                                 ioDatabase.mBuiltInMicSubPorts.push_back(&sFirst);
                                 ioDatabase.mQuillonDataSourcesA.push_back(FourCC("imic"));
                                 std::unique_lock<std::mutex> lock(mutex);
                                 firstInside = true;
                                 changed.notify_all();
                                 // The predicate covers a signal sent before the wait began as
                                 // well as a spurious wake-up. The throw that follows unlocks the
                                 // mutex while unwinding.
                                 changed.wait(lock, [&] { return secondCalling; });
                                 throw VLException(-1);
                               }),
                 VLException);
  });
  std::thread second([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return firstInside; });
      // Set before Build is called, since a thread blocked on the record's guard could no longer
      // signal and both would wait forever. Whether the second thread is already blocked when the
      // first one throws makes no difference to the result.
      secondCalling = true;
      changed.notify_all();
    }
    TransducerDatabase& built = sRecord.Build({FourCC("smic")}, [&](TransducerDatabase& ioDatabase) {
      // Measured before this build adds anything: {0, 0} means both entries of the failed build
      // are gone, whereas {1, 1} would mean they had been kept.
      sizesSeenBySecond = {ioDatabase.mBuiltInMicSubPorts.size(), ioDatabase.mQuillonDataSourcesA.size()};
      ioDatabase.mBuiltInMicSubPorts.push_back(&sSecond);
    });
    EXPECT_EQ(built.mBuiltInMicSubPorts, std::vector<const SubPortDescription*>{&sSecond});
    // The two calls pass different source lists, so finding 'smic' here shows that the order too
    // comes from the build that succeeded.
    EXPECT_EQ(built.mOrderedDataSources, std::vector<uint32_t>{FourCC("smic")});
  });
  // Both threads must end before sizesSeenBySecond is read, because the mutex does not guard it.
  first.join();
  second.join();
  EXPECT_EQ(sizesSeenBySecond, (std::vector<size_t>{0, 0})) << "the retry starts from an empty record";
  bool calledAgain = false;
  // An empty source list and a builder that only raises a flag: if the record were built again,
  // the flag would show it.
  sRecord.Build({}, [&](TransducerDatabase&) { calledAgain = true; });
  EXPECT_FALSE(calledAgain) << "built once it succeeded";
}

TEST(DataSourceOrderTest, ListedSourcesKeepTheOrderAndTheRestComeLast) {
  const TransducerDatabase ordered(FamilyOrderedDataSources());
  // Starts out of order with an unlisted source in the middle: 'lmic', 'pad0', 'imic', 'fmic' must
  // become 'imic', 'fmic', 'lmic', 'pad0'.
  std::vector<uint32_t> sources{FourCC("lmic"), FourCC("pad0"), FourCC("imic"), FourCC("fmic")};
  std::sort(sources.begin(), sources.end(), DeviceSettingsFactory::MakeDataSourceOrderComparator(ordered));
  EXPECT_EQ(sources, (std::vector<uint32_t>{FourCC("imic"), FourCC("fmic"), FourCC("lmic"), FourCC("pad0")}));
  const DataSourceOrderComparator before = DeviceSettingsFactory::MakeDataSourceOrderComparator(ordered);
  // std::sort needs a strict weak ordering, so equal or equally unlisted sources must compare
  // false in both directions; a comparator that said true here would make the sort undefined.
  EXPECT_FALSE(before(FourCC("pad0"), FourCC("pad1"))) << "two unlisted sources are equivalent";
  EXPECT_FALSE(before(FourCC("imic"), FourCC("imic")));

  // With no order given every source is unlisted, so all sixteen pairs, each source with itself
  // included, must compare as equivalent.
  const TransducerDatabase empty({});
  const DataSourceOrderComparator none = DeviceSettingsFactory::MakeDataSourceOrderComparator(empty);
  for (const uint32_t a : sources) {
    for (const uint32_t b : sources) EXPECT_FALSE(none(a, b)) << FourCCToString(a) << FourCCToString(b);
  }
}

// Counts the patterns of the first sub-port with that ID. An absent sub-port gives 0, so callers
// should expect a number above 0 to prove that it exists.
size_t ConfigurationsOf(const std::vector<const SubPortDescription*>& inList, uint32_t inID) {
  for (const SubPortDescription* subPort : inList) {
    if (subPort->mID == inID) return subPort->mPatternConfigs.size();
  }
  return 0;
}

TEST(FamilyBuildTest, AFailedProbeIsRetriedWithTheDefinitionsOfTheFirstRun) {
  logging::CaptureSink sink;
  // Runs before a host exists, so the probe's first question, the size of the device list, fails
  // with '!obj' and that status leaves the whole build as a VLException.
  try {
    (void)DeviceSettingsFactory::GetTransducerDatabase();
    FAIL() << "built without a host";
  } catch (const VLException& e) {
    EXPECT_EQ(e.GetStatus(), static_cast<int32_t>(FourCC("!obj")));
  }
  EXPECT_TRUE(sink.FindContaining("\"VudirOdadozGetPropertyDataSize([rdv#/glob/0]) returned error !obj (").has_value());

  // The stereo answer changes and a host with the monitor appears: the retry keeps the front and
  // back definitions the failed run made and probes again.
  tellix::SetAnswer("DeviceSupportsStereoAudioRecording", tellix::Answer(false));
  // Kept in a local until the end of the test, so the host is still there when the retry probes
  // it.
  const std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  // Gives the device what the probe looks for: the exact UID "Codec" and an 'Eanc' property in
  // scope 'ptru'. AddDevice returns 0 on failure and puts the reason in error.
  ASSERT_NE(host->AddDevice(R"({"uid": "Codec", "streams": [{"direction": "input"}],
      "properties": [{"selector": "Eanc", "scope": "ptru", "element": 0, "value": {"u32": 1}}]})",
                            &error),
            0u)
      << error;
  const TransducerDatabase& database = DeviceSettingsFactory::GetTransducerDatabase();
  EXPECT_EQ(database.mBuiltInMicSubPorts.size(), 9u);
  EXPECT_EQ(ConfigurationsOf(database.mBuiltInMicSubPorts, FourCC("mc02")), 4u);
  EXPECT_EQ(ConfigurationsOf(database.mBuiltInMicSubPorts, FourCC("mc03")), 3u);
  EXPECT_EQ(database.mBuiltInMicVPChatSubPorts.size(), 5u);
  // Stops on a wrong size, because the next check reads element 0.
  ASSERT_EQ(database.mReferenceSubPorts.size(), 1u);
  EXPECT_EQ(database.mReferenceSubPorts[0]->mPatternConfigs[0].mDataSources.size(), 6u);
  // The same address on a further call shows that the successful build is kept and handed out
  // again.
  EXPECT_EQ(&DeviceSettingsFactory::GetTransducerDatabase(), &database);
}

}  // namespace
}  // namespace ox
