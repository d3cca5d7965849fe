// The reusable route row of the family builders: what each append leaves in the category's list
// and what the reset between rows clears.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/FamilyRouteRow.h"

namespace ox {
namespace {

using corvail::FourCC;

// The tests drive one row object through a category selection, a Connect, optional filters and an
// Append, then read the resulting list out of the build. The row is reused between appends, so
// neighbouring entries of a list show what carried over from one row to the next. A category has
// to be selected first: an append without one throws and leaves no list behind.
constexpr uint32_t kDefaultMode = FourCC("imdf");

class FamilyRouteRowTest : public ::testing::Test {
 protected:
  // at() does not create a missing list, so a category that was never begun fails the test instead
  // of passing as an empty one.
  const PrioritizedRouteList& List(uint32_t inCategory) const { return mBuild.mRouteLists.at(inCategory); }

  // Members initialize in declaration order: the build takes the options and the database, and the
  // row takes the build, so this order must stay.
  RoutingSettingsOptions mOptions;
  RoutingDatabase mDatabase;
  FamilyBuild mBuild{mOptions, mDatabase};
  FamilyRouteRow mRow{mBuild};
};

TEST_F(FamilyRouteRowTest, TheResetBetweenRowsLetsTheNextRowSetTheSameModeField) {
  mRow.BeginCategory(FourCC("ctty"));
  mRow.Connect(FourCC("pdln"), FourCC("ptto"), kEmptyConnectionPropertiesMap());
  DeviceModeSettings::InsertValue(mRow.ModeSettings(), kDefaultMode, 32);
  DeviceModeSettings::InsertDefaultModeQueryFlag(mRow.ModeSettings());
  // Within one row the field is set once.
  EXPECT_THROW(DeviceModeSettings::InsertValue(mRow.ModeSettings(), kDefaultMode, 33), std::logic_error);
  // The refused 33 must leave the 32 in place; the first route's value is checked for that below.
  mRow.Append();

  // No category is selected again: the reset clears the row's contents but keeps its category.
  mRow.Connect(FourCC("pdln"), FourCC("pleo"), kEmptyConnectionPropertiesMap());
  EXPECT_NO_THROW(DeviceModeSettings::InsertValue(mRow.ModeSettings(), kDefaultMode, 64));
  EXPECT_NO_THROW(DeviceModeSettings::InsertDefaultModeQueryFlag(mRow.ModeSettings()));
  mRow.Append();

  const PrioritizedRouteList& routes = List(FourCC("ctty"));
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(routes[0].mPerModeSettings, kDefaultMode).Value(), 32u);
  EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(routes[1].mPerModeSettings, kDefaultMode).Value(), 64u);
  ASSERT_EQ(routes[1].mConnections.size(), 1u);  // the first row's connection did not stay behind
  EXPECT_EQ(routes[1].mConnections[0].mDestinationPortType, FourCC("pleo"));
}

TEST_F(FamilyRouteRowTest, FiltersAndAFixedListDoNotOutliveTheirRow) {
  // Only the address matters here, since the route must point at this very object.
  const AlternateOXTSpecificationList fixed;
  mRow.BeginCategory(FourCC("csav"));
  mRow.Connect(kOrvexPortTypeAP, FourCC("pleo"), kEmptyConnectionPropertiesMap())
      .Modes(kOnlyModeVprm())
      .Settings(RowFilters::SettingsOnlyZero())
      .Specifications(&fixed)
      .Append();
  mRow.Connect(kOrvexPortTypeAP, FourCC("pspk"), kEmptyConnectionPropertiesMap()).Append();

  const PrioritizedRouteList& routes = List(FourCC("csav"));
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[0].mAlternateOXTSpecifications, &fixed);
  // The same two probes, the default mode and setting 1, are put to both rows, so a filter left
  // behind would flip the second pair of answers.
  EXPECT_FALSE(FourCCFilter<uint32_t>::Matches(routes[0].mModes, kDefaultMode));
  EXPECT_FALSE(FourCCFilter<int32_t>::Matches(routes[0].mHearingAidRouteSettingFilter, 1));
  // The next row is back to every mode and setting and asks its own list.
  EXPECT_TRUE(FourCCFilter<uint32_t>::Matches(routes[1].mModes, kDefaultMode));
  EXPECT_TRUE(FourCCFilter<int32_t>::Matches(routes[1].mHearingAidRouteSettingFilter, 1));
  EXPECT_NE(routes[1].mAlternateOXTSpecifications, nullptr);
  EXPECT_NE(routes[1].mAlternateOXTSpecifications, &fixed);
}

TEST_F(FamilyRouteRowTest, AContinuedCategoryKeepsItsRowsAndAFreshBeginEmptiesIt) {
  mRow.BeginCategory(FourCC("ctty"));
  mRow.Connect(FourCC("pdln"), FourCC("ptto"), kEmptyConnectionPropertiesMap()).Append();
  mRow.BeginCategory(FourCC("cvcl"));
  mRow.Connect(FourCC("pdln"), FourCC("prec"), kEmptyConnectionPropertiesMap()).Append();
  mRow.ContinueCategory(FourCC("ctty"));
  mRow.Connect(FourCC("pdln"), FourCC("pleo"), kEmptyConnectionPropertiesMap()).Append();
  ASSERT_EQ(List(FourCC("ctty")).size(), 2u);
  // Index 1 shows that the continued row went in behind the one added before the switch to 'cvcl'.
  EXPECT_EQ(List(FourCC("ctty"))[1].mConnections[0].mDestinationPortType, FourCC("pleo"));
  EXPECT_EQ(List(FourCC("cvcl")).size(), 1u);

  // Beginning again leaves an empty list in place, which List can still find.
  mRow.BeginCategory(FourCC("ctty"));
  EXPECT_TRUE(List(FourCC("ctty")).empty());
}

TEST_F(FamilyRouteRowTest, ACategoryWithoutAlternateTypesNeverAsksForThem) {
  // 'cbkg' has no alternate type list: asking for one fails.
  EXPECT_THROW(mRow.BeginCategory(FourCC("cbkg")), std::logic_error);
  // Passing false drops the request for alternate types, so the same category is now accepted and
  // its rows carry a null list.
  mRow.BeginCategory(FourCC("cbkg"), false);
  mRow.Connect(kOrvexPortTypeAP, FourCC("pspk"), kEmptyConnectionPropertiesMap()).Append();
  mRow.Connect(kOrvexPortTypeAP, FourCC("phpw"), kEmptyConnectionPropertiesMap()).Append();
  for (const AbstractRoute& route : List(FourCC("cbkg"))) EXPECT_EQ(route.mAlternateOXTSpecifications, nullptr);

  // A request without a base list is refused rather than handed on.
  mRow.Connect(kOrvexPortTypeAP, FourCC("plou"), kEmptyConnectionPropertiesMap())
      .AlternateTypes({AlternateOXT::kLocal});
  // AlternateTypes only records the request; the refusal has to come from Append.
  EXPECT_THROW(mRow.Append(), std::logic_error);
}

TEST_F(FamilyRouteRowTest, ARowAppendedBeforeItsCategoryIsRefused) {
  mRow.Connect(kOrvexPortTypeAP, FourCC("pspk"), kEmptyConnectionPropertiesMap());
  EXPECT_THROW(mRow.Append(), std::logic_error);
  // The failed append must not leave a list behind under some default key.
  EXPECT_TRUE(mBuild.mRouteLists.empty());
}

}  // namespace
}  // namespace ox
