// Budget ranges with the power-management service managing the speaker (the program runs with
// ORVEX_YALVEK_CLIENTS=5 over the phone profile, whose device tree holds the reference budgets
// and whose device class keeps the actuator's nominal budgets per time scale).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CommonBaseFixture.h"
#include "LogTexts.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "harvold/DeviceTree.h"
#include "services/Yalvek.h"
#include "services/YalvekInterface.h"

namespace {

using namespace oxtest;

// A missing key gives an empty vector instead of a failure, so a comparison with an expected pair
// reports the difference instead of reading through a null array. The tests call this before they
// release the answer, because the array is reached through the dictionary.
std::vector<int32_t> RangeOf(QBDictionaryRef inAnswer, QBStringRef inKey) {
  const auto array = static_cast<QBArrayRef>(QBDictionaryGetValue(inAnswer, inKey));
  std::vector<int32_t> range;
  if (array == nullptr) return range;
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    range.push_back(TL::QB::ConvertToInt32(QBArrayGetValueAtIndex(array, i)));
  }
  return range;
}

// The client ID travels as a 4-byte qualifier, and without a client both qualifier size and
// pointer are empty. The answer starts as null, so a read that stores nothing returns null. The
// caller releases a non-null result, and exceptions from the read pass through.
QBDictionaryRef ReadRange(const ox::AggregateDevice& inKind, const uint32_t* inClient = nullptr) {
  QBDictionaryRef answer = nullptr;
  uint32_t size = sizeof(answer);
  inKind.GetPropertyData(Out("thbr"), inClient != nullptr ? 4 : 0, inClient, size, &answer);
  return answer;
}

TEST_F(CommonBaseTest, TheSpeakerAnswersItsDeviceTreeBudgets) {
  ASSERT_TRUE(ox::YalvekInterface::IsYalvekSupported());
  auto& kind = Make();
  EXPECT_TRUE(kind.HasProperty(Out("thbd"))) << "no device has 'ThBw', the service has budgets";
  EXPECT_TRUE(kind.HasProperty(Out("thbr")));

  QBDictionaryRef answer = ReadRange(kind);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QBDictionaryGetCount(answer), 3);
  EXPECT_EQ(RangeOf(answer, kYalvekPowerTimeScaleInstantaneous), (std::vector<int32_t>{1500, 4000}));
  EXPECT_EQ(RangeOf(answer, kYalvekPowerTimeScale100ms), (std::vector<int32_t>{1000, 2500}));
  EXPECT_EQ(RangeOf(answer, kYalvekPowerTimeScale1s), (std::vector<int32_t>{800, 1800}));
  QBRelease(answer);

  // Client 6 is known to the read but gets a null answer, while client 7 is refused with an
  // exception. Callers must therefore tell "no range" apart from "no such client".
  const uint32_t haptics = 6;
  EXPECT_EQ(ReadRange(kind, &haptics), nullptr) << "the haptics client on a route without the actuator";
  const uint32_t unknown = 7;
  try {
    ReadRange(kind, &unknown);
    ADD_FAILURE() << "client 7";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Unrecognized Yalvek Client Qualifier data sent with kOrvexDevicePropertyThermalBudgetRange: %u");
  }
  EXPECT_EQ(ReadRange(kind, nullptr) != nullptr, true);
}

TEST_F(CommonBaseTest, AMissingOrHalfZeroDeviceTreeValueLeavesItsTimeScaleOut) {
  const char* path = harvold::kAudioProductNodePath;
  // The original bytes are copied before the removal because the last lines of the test put them
  // back. The first test expects the untouched values, so an early exit must not skip that
  // restore.
  const auto kept = harvold::RegistryEntry::FromPath(path)->CopyDataProperty("speaker-yalvek-bgd_1s");
  harvold::RemoveProperty(path, "speaker-yalvek-bgd_1s");
  // The eight bytes are two little-endian words, here 1 and 0. One zero half is enough to drop the
  // whole range, even though the other half holds a value.
  harvold::SetProperty(path, "speaker-yalvek-bgd_100ms", harvold::Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  auto& kind = Make();
  QBDictionaryRef answer = ReadRange(kind);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(QBDictionaryGetCount(answer), 1);
  EXPECT_EQ(RangeOf(answer, kYalvekPowerTimeScaleInstantaneous), (std::vector<int32_t>{1500, 4000}));
  QBRelease(answer);
  EXPECT_EQ(CountText(mSink, "Yalvek Power Budget empty for Brask path '" + std::string(path) +
                                 "'; key 'speaker-yalvek-bgd_1s'"),
            1u);
  // Two time scales drop out, but just one accessor error is expected.
  EXPECT_EQ(CountStartingWith(mSink, "Brask Accessor error '"), 1u);
  harvold::SetProperty(path, "speaker-yalvek-bgd_1s", *kept);
  // 0xe8, 3 is 0x03e8 = 1000 and 0xc4, 9 is 0x09c4 = 2500, the 100 ms range that the first test
  // expects.
  harvold::SetProperty(path, "speaker-yalvek-bgd_100ms", harvold::Bytes{0xe8, 3, 0, 0, 0xc4, 9, 0, 0});
}

// The actuator's answer fills the reference ranges; its nominal budgets are kept per time
// scale from the first read, so a second read leaves the factors as they were.
TEST_F(CommonBaseTest, TheActuatorFeedsThePowerBudgetInterface) {
  std::string error;
  const CorvailObjectID id =
      mHost->AddDevice(R"({"uid": "Actuator", "streams": [{"direction": "output", "channels": 1}]})", &error);
  ASSERT_NE(id, 0u) << error;
  mDevices[0] = std::make_shared<TableDevice>(id, "Actuator");
  auto& kind = Make();
  TableDevice& actuator = *mDevices[0];
  actuator.Set(Out("ThBw"), uint32_t{0}, true);
  actuator.Set(Out("PPBw"), uint32_t{0}, true);
  const uint32_t thermal[2] = {100, 700};
  const uint32_t peak[2] = {200, 1000};
  actuator.Set(Out("ThBr"), thermal);
  actuator.Set(Out("PPBr"), peak);

  ox::YalvekInterface& budgets = ox::YalvekInterface::GetInstance();
  // The read is made for its effect on the service's budgets, so its answer is released at once.
  // With both factors at 0.5 the expected upper bounds are twice the device's: 2 x 700 = 1400 for
  // 100 ms and 2 x 1000 = 2000 for instantaneous.
  QBRelease(ReadRange(kind));
  EXPECT_EQ(budgets.ReferenceBudgetRange(budgets.Key100msText()), (std::vector<int32_t>{600, 1400}));
  EXPECT_EQ(budgets.ReferenceBudgetRange(budgets.KeyInstantaneousText()), (std::vector<int32_t>{900, 2000}));
  EXPECT_EQ(budgets.GetEfficiencyFactors(), (std::pair<float, float>{0.5f, 0.5f}));

  // The thermal maximum doubles from 700 to 1400, yet both factors must stay at 0.5.
  const uint32_t larger[2] = {100, 1400};
  actuator.Set(Out("ThBr"), larger);
  QBRelease(ReadRange(kind));
  EXPECT_EQ(budgets.GetEfficiencyFactors(), (std::pair<float, float>{0.5f, 0.5f}));
  EXPECT_TRUE(budgets.CopyNominalBudgetRange().empty()) << "nothing appended to the nominal range";
}

// The speaker's cached budget answers the thermal budget, reported as one reference.
TEST_F(CommonBaseTest, TheThermalBudgetIsTheCachedSpeakerBudget) {
  auto& kind = Make();
  const uint32_t speaker = 5;
  QBDictionaryRef answer = nullptr;
  // The buffer size is deliberately larger than needed: the read must write back 8, the size of
  // the one reference it stored.
  uint32_t size = 64;
  kind.GetPropertyData(Out("thbd"), sizeof(speaker), &speaker, size, &answer);
  EXPECT_EQ(size, 8u);
  ASSERT_NE(answer, nullptr);
  QBRelease(answer);
  const uint32_t unknown = 7;
  size = 8;
  EXPECT_THROW(kind.GetPropertyData(Out("thbd"), sizeof(unknown), &unknown, size, &answer), std::runtime_error);
}

// An aggregate over the profile's speaker answers its device IDs and the route flag.
TEST(CommonBaseOverTheProfile, AnswersDevicesAndTheRouteFlag) {
  // A plain TEST runs no fixture set-up, so logging and the shared executor are started here
  // before the host and the aggregate exist.
  ox::InitializeLogging();
  ox::AsyncExecutorImpl::InitializeShared();
  auto host = corvail::Host::Create();
  std::string error;
  ASSERT_TRUE(host->LoadProfile(ORVEX_PHONE_PROFILE, &error)) << error;
  const CorvailObjectID speakerID = host->FindDeviceByUID("Speaker");
  ASSERT_NE(speakerID, 0u);
  auto speaker = std::make_shared<TableDevice>(speakerID, "Speaker");
  ox::AggregateDeviceCreationRecord record;
  record.mTopology = {{speaker}};
  record.mPhysicalDevices = {speaker};
  record.mDeviceID = ox::AggregateDeviceUtilities::CreateHALAggregateDevice(record.mTopology, FourCC("vspk"), {0, 1}, {});
  // The IO proc is created on the device ID stored just above, so the host aggregate has to come
  // first.
  record.mHALIOProcID =
      ox::AggregateDeviceUtilities::CreateHALIOProcID(record.mDeviceID, &Silence, nullptr);
  record.mRouteRecord.mCreationFlag = true;
  TestCommonBaseKind kind(std::move(record));

  uint32_t ids[1] = {0};
  uint32_t size = sizeof(ids);
  kind.GetPropertyData(Glob("agrp"), 0, nullptr, size, ids);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(ids[0], speakerID);
  uint32_t flag = 0;
  size = sizeof(flag);
  kind.GetPropertyData(Glob("clac"), 0, nullptr, size, &flag);
  EXPECT_EQ(flag, 1u);
}

}  // namespace
