// A chain's processors on the parameter bridge, as a bridge client sees and edits them.
#include <gtest/gtest.h>

#include <cstring>

#include "DSPChainTestSupport.h"
#include "fennick/QBData.h"
#include "fennick/QBString.h"

namespace {

using ox::PublisherUnitRecord;
using oxtest::MakeChain;
using oxtest::MakeVolume;

// Reads the unit list as a client does: the property arrives as raw bytes that are copied into
// records. For example, 72 bytes at 24 per record give three records. The caller owns the returned
// value, so it is released here, after the copy.
std::vector<PublisherUnitRecord> ReadUnits(MRPBHandle handle) {
  QBTypeRef value = nullptr;
  EXPECT_EQ(mirelon::bridge::GetBridgeProperty(handle, kMRPBProperty_Units, &value), 0);
  const QBDataRef data = static_cast<QBDataRef>(value);
  std::vector<PublisherUnitRecord> records(static_cast<size_t>(QBDataGetLength(data)) / sizeof(PublisherUnitRecord));
  // An empty list is skipped, so memcpy is never handed the pointers of empty buffers.
  if (!records.empty()) std::memcpy(records.data(), QBDataGetBytePtr(data), records.size() * sizeof records[0]);
  QBRelease(value);
  return records;
}

// Replaces the whole unit list with the given records and returns the bridge's status unchecked,
// so that tests can also assert refusals. The data object is released whether or not the write was
// accepted.
int32_t WriteUnits(MRPBHandle handle, const std::vector<PublisherUnitRecord>& records) {
  QBDataRef data = QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(records.data()),
                                static_cast<QBIndex>(records.size() * sizeof(PublisherUnitRecord)));
  const int32_t status = mirelon::bridge::SetBridgeProperty(handle, kMRPBProperty_Units, data);
  QBRelease(data);
  return status;
}

class DSPChainBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oxtest::SetUpDSPTests();
    chain = MakeChain("bridged");
    // Three volumes with different gains, kept in the order they were added, so processors[k]
    // belongs to record k of the unit list.
    for (float gain : {1.0f, 2.0f, 3.0f}) {
      processors.push_back(MakeVolume(gain));
      chain->AddDSPProcessor(processors.back());
    }
    // A plain value, so it can still be passed to the bridge after the chain is gone.
    handle = chain->GetParameterBridgePublisher()->GetHandle();
  }
  std::shared_ptr<ox::DSPChain> chain;
  std::vector<std::shared_ptr<ox::IDSPProcessorManagedInstance>> processors;
  MRPBHandle handle = 0;
};

TEST_F(DSPChainBridgeTest, TheUnitListHoldsOneRecordPerProcessorInChainOrder) {
  QBTypeRef value = nullptr;
  ASSERT_EQ(mirelon::bridge::GetBridgeProperty(handle, kMRPBProperty_Units, &value), 0);
  // Three records of 24 bytes each. This pins the record size that clients see, so adding a field
  // to the record breaks the test.
  EXPECT_EQ(QBDataGetLength(static_cast<QBDataRef>(value)), 72);
  QBRelease(value);
  const std::vector<PublisherUnitRecord> records = ReadUnits(handle);
  ASSERT_EQ(records.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(records[k].mComponentType, kMirelonType_Effect);
    EXPECT_EQ(records[k].mComponentSubType, mirelon::kVolumeSubType);
    EXPECT_EQ(records[k].mManufacturer, kMirelonManufacturer_Quarnell);
    EXPECT_EQ(records[k].mReserved, 0u);
    EXPECT_EQ(records[k].mUnit, ox::DSPChain::ParameterBridgePublisher::UnitOf(processors[k].get()));
  }
  EXPECT_EQ(mirelon::bridge::RegisteredUnits(handle).size(), 3u);
}

TEST_F(DSPChainBridgeTest, AClientsUnitListBecomesRemovalsAndInsertions) {
  const std::vector<PublisherUnitRecord> current = ReadUnits(handle);
  // Baseline for the announcement count, taken before any write so that later checks do not depend
  // on how many announcements building the chain caused.
  const uint32_t announced = mirelon::bridge::AnnouncementCount(handle, kMRPBProperty_Units);
  // Writing back the list just read asks for no change, so the count must stay at the baseline.
  ASSERT_EQ(WriteUnits(handle, current), 0);
  EXPECT_EQ(ReadUnits(handle).size(), 3u);
  EXPECT_EQ(mirelon::bridge::AnnouncementCount(handle, kMRPBProperty_Units), announced);

  // Leaving out the middle record removes that processor. The instance IDs show that the other two
  // are the same instances, not new ones of the same kind.
  ASSERT_EQ(WriteUnits(handle, {current[0], current[2]}), 0);
  EXPECT_EQ(oxtest::InstanceIDs(*chain),
            (std::vector<uint32_t>{processors[0]->GetInstanceID(), processors[2]->GetInstanceID()}));
  EXPECT_GT(mirelon::bridge::AnnouncementCount(handle, kMRPBProperty_Units), announced);

  // A unit of 0 asks for a new processor of the given kind. The publisher creates it at the
  // record's position and reports its real, non-zero unit on the next read.
  PublisherUnitRecord added{kMirelonType_Effect, mirelon::kVolumeSubType, kMirelonManufacturer_Quarnell, 0, 0};
  ASSERT_EQ(WriteUnits(handle, {current[0], current[2], added}), 0);
  const std::vector<PublisherUnitRecord> after = ReadUnits(handle);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after[2].mUnit, 0u);
  ox::IDSPProcessorManagedInstance* appended = chain->GetProcessorInstanceAtChainIndex(2);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(appended->GetDSPProcessorType(), mirelon::kVolumeSubType);
  EXPECT_EQ(after[2].mUnit, ox::DSPChain::ParameterBridgePublisher::UnitOf(appended));

  added.mComponentSubType = corvail::FourCC("nope");
  // An unknown kind in the middle of the list refuses the write, and the chain keeps its three
  // processors.
  EXPECT_EQ(WriteUnits(handle, {after[0], added, after[1]}), kMRPBErr_UnknownUnitKind);
  EXPECT_EQ(ReadUnits(handle).size(), 3u);
}

TEST_F(DSPChainBridgeTest, WrongSelectorsAndValuesChangeNothing) {
  QBStringRef name = QBStringCreateWithCString(nullptr, "other", kQBStringEncodingASCII);
  // The selector is right but the value is a string where data is expected. The next call has a
  // fitting value for a property that can be read, yet not written, and it is answered like an
  // unknown one.
  EXPECT_EQ(mirelon::bridge::SetBridgeProperty(handle, kMRPBProperty_Units, name), kMRPBErr_BadValue);
  EXPECT_EQ(mirelon::bridge::SetBridgeProperty(handle, kMRPBProperty_Name, name), kMRPBErr_UnknownProperty);
  QBRelease(name);
  QBTypeRef value = nullptr;
  EXPECT_EQ(mirelon::bridge::GetBridgeProperty(handle, corvail::FourCC("what"), &value), kMRPBErr_UnknownProperty);
  ASSERT_EQ(mirelon::bridge::GetBridgeProperty(handle, kMRPBProperty_Name, &value), 0);
  char text[32] = {};
  QBStringGetCString(static_cast<QBStringRef>(value), text, sizeof text, kQBStringEncodingUTF8);
  EXPECT_STREQ(text, "bridged");
  QBRelease(value);
  EXPECT_EQ(ReadUnits(handle).size(), 3u);
}

TEST_F(DSPChainBridgeTest, TheAvailableKindsAreTheManagersTypes) {
  uint64_t kinds = 0;
  ox::DSPProcessorManager::Instance().GetNumberOfDSPProcessorTypes(kinds);
  QBTypeRef value = nullptr;
  ASSERT_EQ(mirelon::bridge::GetBridgeProperty(handle, kMRPBProperty_AvailableUnits, &value), 0);
  // Each available kind takes 12 bytes, so two kinds would give 24.
  EXPECT_EQ(static_cast<uint64_t>(QBDataGetLength(static_cast<QBDataRef>(value))), kinds * 12);
  QBRelease(value);
}

TEST_F(DSPChainBridgeTest, UnitCallsReachOnlyUnitsThePublisherHolds) {
  const uint64_t held = ox::DSPChain::ParameterBridgePublisher::UnitOf(processors[1].get());
  float gain = 0;
  ASSERT_EQ(mirelon::bridge::GetParameter(handle, held, mirelon::kVolumeParameter_Gain, 0, 0, &gain), 0);
  // The processor was made with a gain of 2, while the parameter reports that gain in decibels.
  // The write below is in the parameter's own unit, so 0.25 reads back as 0.25 without conversion.
  EXPECT_FLOAT_EQ(gain, mirelon::GainToDecibels(2.0f));
  ASSERT_EQ(mirelon::bridge::SetParameter(handle, held, mirelon::kVolumeParameter_Gain, 0, 0, 0.25f), 0);
  processors[1]->GetParameter(mirelon::kVolumeParameter_Gain, &gain, 0, 0);
  EXPECT_FLOAT_EQ(gain, 0.25f);
  uint32_t bypass = 1, size = sizeof bypass;
  EXPECT_EQ(mirelon::bridge::SetProperty(handle, held, kMirelonProperty_BypassEffect, 0, 0, &bypass, size), 0);
  // The bypass written through the bridge must reach the processor object itself, which then
  // reports itself inactive.
  EXPECT_FALSE(processors[1]->IsActive());

  // Anything else a client sends is not a unit of this set.
  const uint64_t made_up = held + 8;
  // A real, living processor that was never added to this chain. Its refusal shows that membership
  // decides, not whether the unit exists somewhere.
  auto outside = MakeVolume(1);
  for (uint64_t unit : {uint64_t{0}, made_up, ox::DSPChain::ParameterBridgePublisher::UnitOf(outside.get())}) {
    // The calls must return -50 for 0, for a number close to a held unit and for the outside
    // processor, without using the value as a pointer.
    EXPECT_EQ(mirelon::bridge::GetParameter(handle, unit, mirelon::kVolumeParameter_Gain, 0, 0, &gain), -50);
    EXPECT_EQ(mirelon::bridge::SetParameter(handle, unit, mirelon::kVolumeParameter_Gain, 0, 0, 1), -50);
    EXPECT_EQ(mirelon::bridge::GetPropertyInfo(handle, unit, kMirelonProperty_BypassEffect, 0, 0, &size, nullptr), -50);
    EXPECT_EQ(mirelon::bridge::GetProperty(handle, unit, kMirelonProperty_BypassEffect, 0, 0, &bypass, &size), -50);
    EXPECT_EQ(mirelon::bridge::SetProperty(handle, unit, kMirelonProperty_BypassEffect, 0, 0, &bypass, size), -50);
  }
  // No chain holds this instance, so the test has the manager destroy it.
  ox::DSPProcessorManager::Instance().DestroyDSPProcessorInstance(outside->GetInstanceID());
}

TEST_F(DSPChainBridgeTest, ADestroyedChainLeavesTheBridge) {
  // The fixture's vector still holds the three processors, so the empty unit list below comes from
  // the chain's publisher leaving and not from the units being destroyed.
  chain.reset();
  const std::vector<MRPBHandle> published = mirelon::bridge::Publishers();
  EXPECT_EQ(std::find(published.begin(), published.end(), handle), published.end());
  EXPECT_TRUE(mirelon::bridge::RegisteredUnits(handle).empty());
  float gain = 0;
  // The handle is looked up before the unit, so the error differs from the -50 that a live
  // publisher gives for a unit it does not hold.
  EXPECT_EQ(mirelon::bridge::GetParameter(handle, 1, 0, 0, 0, &gain), kMRPBErr_NoPublisher);
}

}  // namespace
