/*
 * Builds route rows one at a time in a single scratch route and copies each finished one to the
 * list of the current category. The constructor stores the product's alternate types in the build,
 * and BeginCategory picks the list and the default base types. The chained setters then fill the
 * scratch route until Append resolves its alternate types, pushes the copy and resets everything
 * for the next row. The filters and mode sets at the top are the values those setters take.
 */
#include "routing/settings/RoutingSettings_Q23_RouteRow.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace Q23Filters {

using corvail::FourCC;

ModeFilter Only(std::set<uint32_t> modes) { return ModeFilter(kFourCCFilterKind_Require, std::move(modes)); }
ModeFilter AllBut(std::set<uint32_t> modes) { return ModeFilter(kFourCCFilterKind_Forbid, std::move(modes)); }

// Each set is made on first use and then shared by reference. VC4 and X4 split these eight codes
// between them with no overlap; X7 is this set without 'imoc', X5 is X7 without 'gmct' and 'imvc',
// and VP4 is X5 without 'fdra'.
const std::set<uint32_t>& VP8() {
  static const std::set<uint32_t> codes{FourCC("gmct"), FourCC("imvc"), FourCC("imoc"), FourCC("vpgc"),
                                        FourCC("vpvi"), FourCC("vpvo"), FourCC("rmvc"), FourCC("fdra")};
  return codes;
}
const std::set<uint32_t>& VC4() {
  static const std::set<uint32_t> codes{FourCC("gmct"), FourCC("imvc"), FourCC("vpgc"), FourCC("vpvi")};
  return codes;
}
const std::set<uint32_t>& X4() {
  static const std::set<uint32_t> codes{FourCC("imoc"), FourCC("vpvo"), FourCC("rmvc"), FourCC("fdra")};
  return codes;
}
const std::set<uint32_t>& X5() {
  static const std::set<uint32_t> codes{FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo"), FourCC("rmvc"),
                                        FourCC("fdra")};
  return codes;
}
const std::set<uint32_t>& X7() {
  static const std::set<uint32_t> codes{FourCC("gmct"), FourCC("vpgc"), FourCC("imvc"), FourCC("vpvi"),
                                        FourCC("vpvo"), FourCC("rmvc"), FourCC("fdra")};
  return codes;
}
const std::set<uint32_t>& VP4() {
  static const std::set<uint32_t> codes{FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo"), FourCC("rmvc")};
  return codes;
}
const std::set<uint32_t>& VR4() {
  static const std::set<uint32_t> codes{FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")};
  return codes;
}

SettingsFilter SettingsOnlyZero() { return SettingsFilter(kFourCCFilterKind_Require, {0}); }
SettingsFilter SettingsAllButZero() { return SettingsFilter(kFourCCFilterKind_Forbid, {0}); }

}  // namespace Q23Filters

Q23RouteRow::Q23RouteRow(Q23Build& ioBuild) : mBuild(ioBuild) {
  mBuild.mAlternateOXTTypes = RunTimeDefaults::GetAlternateOXTTypes(mBuild.mAlternateDeviceOptions);
  AbstractRouteRow::Reset(mRow);
}

// Must run before the first Append. It does not reset the scratch route, so anything connected
// before this call lands in the new category.
void Q23RouteRow::BeginCategory(uint32_t inCategory) {
  mCategory = inCategory;
  mList = &mBuild.mRouteLists[inCategory];
  mList->clear();
  mCategoryTypes = &AlternateOXT::GetSpecificationTypesForCategory(inCategory);
}

Q23RouteRow& Q23RouteRow::Connect(uint32_t inSource, uint32_t inDestination, const ConnectionPropertiesMap& inMap,
                                  bool inOptional, const ConnectionInclusionPolicy* inRequirement) {
  mRow.mConnections.emplace_back(inSource, inDestination, inOptional, inMap, inRequirement);
  return *this;
}

Q23RouteRow& Q23RouteRow::Modes(const Q23Filters::ModeFilter& inFilter) {
  mRow.mModes = inFilter;
  return *this;
}

Q23RouteRow& Q23RouteRow::Settings(const Q23Filters::SettingsFilter& inFilter) {
  mRow.mHearingAidRouteSettingFilter = inFilter;
  return *this;
}

// A second call replaces the earlier additions, removals and base instead of adding to them.
// inBase is kept as a pointer until Append, so the vector must live that long.
Q23RouteRow& Q23RouteRow::AlternateTypes(std::initializer_list<uint32_t> inAdd,
                                         std::initializer_list<uint32_t> inRemove,
                                         const std::vector<uint32_t>* inBase) {
  mTakesAlternateTypes = true;
  mBase = inBase;
  mAdd.assign(inAdd);
  mRemove.assign(inRemove);
  return *this;
}

Q23RouteRow& Q23RouteRow::NoAlternateTypes() {
  mTakesAlternateTypes = false;
  return *this;
}

void Q23RouteRow::Append() {
  if (mList == nullptr) throw std::logic_error("Q23 route row appended before its category");
  if (mTakesAlternateTypes) {
    AlternateOXTTypeRequest request;
    request.mBaseList = mBase != nullptr ? mBase : mCategoryTypes;
    // The request only points into mAdd and mRemove, so they may be cleared only after the
    // specifications are built.
    request.mTypesToAdd = mAdd.data();
    request.mTypesToAddCount = mAdd.size();
    request.mTypesToRemove = mRemove.data();
    request.mTypesToRemoveCount = mRemove.size();
    mRow.mAlternateOXTSpecifications = &AlternateOXT::BuildSpecifications(mBuild.mAlternateOXTTypes, request);
  }
  mList->push_back(mRow);
  // Resetting after the copy keeps connections and filters from leaking into the next row, and
  // alternate types are switched on again even after NoAlternateTypes.
  AbstractRouteRow::Reset(mRow);
  mTakesAlternateTypes = true;
  mBase = nullptr;
  mAdd.clear();
  mRemove.clear();
}

}  // namespace ox
