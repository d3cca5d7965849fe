// Alternate virtual device records: type lists, their edits, the shared cache and the
// built-in records. The program runs once per product profile (ORVEX_ALTOXT_CONFIGURATION
// names the row of AlternateOXTSupportTests.cpp); the device class decides the "Local" variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "AlternateOXTTestSupport.h"
#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;
namespace AO = ox::AlternateOXT;

std::vector<uint32_t> DeviceTypes(const ox::AlternateOXTSpecificationList& alternates) {
  std::vector<uint32_t> types;
  for (const ox::AlternateOXTSpecification& alternate : alternates) types.push_back(alternate.mDeviceType);
  return types;
}

class AlternateOXTTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ox::InitializeLogging(); }
  const std::vector<uint32_t>& Supported() { return oxtest::CurrentConfiguration().supported; }
  logging::CaptureSink mSink;
};

TEST_F(AlternateOXTTest, RequestsEditSortAndShareTheirTypeList) {
  const uint32_t local[] = {AO::kLocal};
  const ox::AlternateOXTTypeRequest request{&AO::GetSpecificationTypesForCategory(FourCC("ctty")), local, 1, nullptr,
                                            0};
  const ox::AlternateOXTSpecificationList& first = AO::BuildSpecifications(Supported(), request);
  EXPECT_EQ(oxtest::CountText(mSink, "AltOXT types: { 2, 7, 9, 10, 11, 12, 15, 16 }"), 1u);

  // Another request that ends in the same sorted list shares the vector.
  const uint32_t remove[] = {AO::kSpeakerAlert, AO::kLocal};
  const uint32_t add[] = {AO::kLocal, AO::kSpeakerAlert, AO::kSpeakerAlert};
  std::vector<uint32_t> reordered{16, 15, 12, 11, 10, 9, 7};
  const ox::AlternateOXTTypeRequest same{&reordered, add, 3, remove, 2};
  EXPECT_EQ(&AO::BuildSpecifications(Supported(), same), &first);
  EXPECT_EQ(oxtest::CountText(mSink, "AltOXT types: { 2, 7, 9, 10, 11, 12, 15, 16 }"), 2u);
  // Only the edits that change the list are logged.
  EXPECT_EQ(oxtest::CountText(mSink, "Removing Alternate OXT Type SpeakerAlert from [Per App Lorimax, "
                                     "Velmot, Krenn, Brovik, SpeakerAlert, Actuator, Speech Detection Shared Input]"),
            1u);
  EXPECT_EQ(oxtest::CountText(mSink, "Add Alternate OXT Type SpeakerAlert to [Per App Lorimax, Velmot, "
                                     "Krenn, Brovik, Actuator, Speech Detection Shared Input, Local]"),
            1u);

  std::vector<uint32_t> expected;
  for (const uint32_t type : {2u, 7u, 9u, 10u, 11u, 12u, 15u, 16u}) {
    if (type == 2 || std::count(Supported().begin(), Supported().end(), type) != 0) expected.push_back(type);
  }
  std::vector<uint32_t> built;
  for (const ox::AlternateOXTSpecification& alternate : first) built.push_back(alternate.mType);
  EXPECT_EQ(built, expected);
}

TEST_F(AlternateOXTTest, CategoryListsAndTheirRefusal) {
  EXPECT_EQ(&AO::GetSpecificationTypesForCategory(FourCC("cmul")), &AO::GetSpecificationTypesForCategory(FourCC("crec")));
  EXPECT_EQ(AO::GetSpecificationTypesForCategory(FourCC("cvm ")), (std::vector<uint32_t>{1, 14, 6, 3, 9, 10, 11, 12, 15, 16}));
  EXPECT_EQ(AO::InitializeSpecificationTypeListB().size(), 9u);
  try {
    AO::GetSpecificationTypesForCategory(FourCC("cxyz"));
    ADD_FAILURE() << "cxyz has no list";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Unhandled audio category %s");
  }
  EXPECT_EQ(oxtest::CountText(mSink, "EXCEPTION (std::logic_error): \"Unhandled audio category cxyz\""), 1u);
}

TEST_F(AlternateOXTTest, UnsupportedTypesAreDroppedAndUnknownOnesPassedOver) {
  const std::vector<uint32_t> withoutActuator{AO::kVelmot};
  EXPECT_EQ(DeviceTypes(AO::CreateSpecifications(withoutActuator, {AO::kActuator, AO::kLocal})),
            std::vector<uint32_t>{FourCC("vsyl")});
  EXPECT_EQ(DeviceTypes(AO::CreateSpecifications({}, {18, 19, 20, 25, 26, 40})),
            (std::vector<uint32_t>{FourCC("vsyl"), FourCC("vsyl"), FourCC("vsyl")}));
  EXPECT_EQ(AO::SpecificationTypesToString({25, 26, 40, 0}), "[OnDemand, ????, ????, Mandatory Remote]");
  EXPECT_EQ(AO::SpecificationTypesToString({}), "[]");

  EXPECT_TRUE(AO::CreateSpecifications(Supported(), {}).empty());
  EXPECT_EQ(oxtest::TextsAmong(mSink, {"Removing Unsupported Alternate OXT types from []",
                                       "Resulting Alternate OXT types: []",
                                       "Creating alternate oxt records for []"})
                .size(),
            3u);
}

TEST_F(AlternateOXTTest, ATypeWhoseConditionFailsCannotBeBuilt) {
  // Listing a type as supported does not lift its own condition.
  const uint32_t type = oxtest::CurrentConfiguration().unbuildableType;
  EXPECT_THROW(AO::CreateSpecifications({type}, {type}), std::logic_error);
  EXPECT_GE(oxtest::CountText(mSink, "PRECONDITION FAILURE (std::logic_error)."), 1u);
}

TEST_F(AlternateOXTTest, LocalSpecificationFollowsTheDeviceClass) {
  const ox::AlternateOXTSpecificationList local = AO::CreateSpecifications({}, {AO::kLocal});
  ASSERT_EQ(local.size(), 1u);
  if (oxtest::CurrentConfiguration().deviceClass == 4) {
    EXPECT_EQ(local[0].mPortTypes, std::vector<uint32_t>{FourCC("phdm")});
    EXPECT_EQ(local[0].mOptional, 1u);
  } else {
    EXPECT_EQ(local[0].mPortTypes, (std::vector<uint32_t>{FourCC("phpw"), FourCC("pspk")}));
    EXPECT_EQ(local[0].mOptional, 0u);
  }
  EXPECT_EQ(local[0].mCategory, FourCC("csav"));
  EXPECT_EQ(local[0].mModes, std::vector<uint32_t>{FourCC("vlss")});
}

TEST_F(AlternateOXTTest, RecordsCopyTheirFiltersAndRefuseAnEmptyModeList) {
  const ox::AlternateOXTSpecificationList lowLatency = AO::CreateSpecifications({}, {18});
  ASSERT_EQ(lowLatency.size(), 1u);
  const ox::AlternateOXTSpecification copy = lowLatency[0];  // NOLINT: the copy is the point
  ASSERT_TRUE(static_cast<bool>(copy.mRouteFilter));
  EXPECT_FALSE(copy.mRouteFilter({}, ox::CategoryMode{FourCC("cpar"), FourCC("imdf"), ox::Option<uint32_t>()}, {}));
  EXPECT_FALSE(static_cast<bool>(copy.mAbstractRouteFilter));

  const ox::AlternateOXTSpecification remote = AO::CreateRemoteSpecification(true);
  EXPECT_EQ(remote.mType, AO::kOptionalRemote);
  EXPECT_EQ(oxtest::CountText(mSink, "Creating Remote Alternate OXT record that is not mandatory"), 1u);
  EXPECT_THROW(ox::AlternateOXTSpecification(0, AO::kOnDemand, {}, {}, 1, FourCC("vodd"), FourCC("cpar"), {}, true,
                                             ox::AlternateOXTSpecification::AnyPort(),
                                             ox::AlternateOXTSpecification::AnyActivation(),
                                             ox::AlternateOXTSpecification::AnyCategoryMode(),
                                             ox::AlternateOXTSpecification::AnyRoutes(), {}),
               std::logic_error);
}

}  // namespace
