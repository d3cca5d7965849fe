/*
 * Assembles route rows one at a time in a single working row and copies each finished one to the
 * end of its category's list. A category must be selected first; the chained calls then fill the
 * row, and Append settles its alternate types, stores the copy and clears the row for the next
 * one. The lists live in the shared build, so several phases can add to one category, and the
 * order of the Append calls is the order of the rows.
 */
#include "routing/settings/FamilyRouteRow.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {
namespace RowFilters {

// The set comes by value, so passing a shared one such as VP4() copies it and the move empties
// just that copy.
ModeFilter Only(std::set<uint32_t> modes) { return ModeFilter(kFourCCFilterKind_Require, std::move(modes)); }
ModeFilter AllBut(std::set<uint32_t> modes) { return ModeFilter(kFourCCFilterKind_Forbid, std::move(modes)); }

// The code sets are the routing model's shared filters; only the sense is chosen here.
const std::set<uint32_t>& VP8() { return kAllModesExceptVoiceProcessing().mValues; }
const std::set<uint32_t>& VC4() { return kAllModesExceptVoiceProcessingA().mValues; }
const std::set<uint32_t>& X4() { return kAllModesExceptVoiceProcessingB().mValues; }
const std::set<uint32_t>& X5() { return kAllModesExceptVoiceProcessingC().mValues; }
const std::set<uint32_t>& X7() { return kAllModesExceptVoiceProcessingD().mValues; }
const std::set<uint32_t>& VP4() { return kOnlyVoiceProcessingModesE().mValues; }
const std::set<uint32_t>& VR4() { return kOnlyModesVrcgVromVhstVrnb().mValues; }

SettingsFilter SettingsOnlyZero() { return kOnlyHearingAidRouteAlways(); }
SettingsFilter SettingsAllButZero() { return kUnlessHearingAidRouteAlways(); }

}  // namespace RowFilters

// The list points into the caller's pair, which must therefore outlive it. An empty first chain
// gives an empty list even when the second has blocks.
DSPChainConfigVector MakeSpeakerChainList(const std::array<DSPChainConfig, 2>& inChainPair) {
  DSPChainConfigVector list;
  if (inChainPair[0].mBlocks.empty()) return list;
  list.push_back(&inChainPair[0]);
  if (!inChainPair[1].mBlocks.empty()) list.push_back(&inChainPair[1]);
  return list;
}

FamilyRouteRow::FamilyRouteRow(FamilyBuild& ioBuild) : mBuild(ioBuild) {
  mBuild.mAlternateOXTTypes = RunTimeDefaults::GetAlternateOXTTypes(mBuild.mAlternateDeviceOptions);
  AbstractRouteRow::Reset(mRow);
}

void FamilyRouteRow::BeginCategory(uint32_t inCategory, bool inTakesAlternateTypes) {
  // Beginning a category a second time drops the rows it had; ContinueCategory keeps them.
  mBuild.mRouteLists[inCategory].clear();
  SelectCategory(inCategory, inTakesAlternateTypes);
}

void FamilyRouteRow::ContinueCategory(uint32_t inCategory) { SelectCategory(inCategory, true); }

void FamilyRouteRow::SelectCategory(uint32_t inCategory, bool inTakesAlternateTypes) {
  // A std::map does not move its elements on insertion, so this pointer stays good while other
  // categories are added.
  mList = &mBuild.mRouteLists[inCategory];
  // Cleared before the lookup, so that if it throws, the previous category's base list is not left
  // behind.
  mCategoryTypes = nullptr;
  if (inTakesAlternateTypes) mCategoryTypes = &AlternateOXT::GetSpecificationTypesForCategory(inCategory);
  mTakesAlternateTypes = inTakesAlternateTypes;
}

FamilyRouteRow& FamilyRouteRow::Connect(uint32_t inSource, uint32_t inDestination, const ConnectionPropertiesMap& inMap,
                                  bool inOptional, const ConnectionInclusionPolicy* inRequirement) {
  // Connections add up, one per call, while a second Modes or Settings call replaces the first.
  mRow.mConnections.emplace_back(inSource, inDestination, inOptional, inMap, inRequirement);
  return *this;
}

FamilyRouteRow& FamilyRouteRow::Modes(const RowFilters::ModeFilter& inFilter) {
  mRow.mModes = inFilter;
  return *this;
}

FamilyRouteRow& FamilyRouteRow::Settings(const RowFilters::SettingsFilter& inFilter) {
  mRow.mHearingAidRouteSettingFilter = inFilter;
  return *this;
}

FamilyRouteRow& FamilyRouteRow::TelephonyDrift(std::optional<uint32_t> inFallbackQuality) {
  constexpr uint32_t kDefaultMode = corvail::FourCC("imdf");
  const RoutingSettingsOptions& options = mBuild.mOptions;
  std::optional<uint32_t> algorithm = options.mSampleRateConverterAlgorithm;
  if (RunTimeDefaults::ForceRamstadSRCForTelephony()) algorithm = 2;
  if (algorithm) DeviceModeSettings::InsertDriftCompensationAlgorithm(mRow.mPerModeSettings, kDefaultMode, *algorithm);
  std::optional<uint32_t> quality = options.mSampleRateConverterQuality ? options.mSampleRateConverterQuality
                                                                        : inFallbackQuality;
  // Set after the fallback, so 33 wins over both. Unforced, with no option value, a fallback of 40
  // enters 40 and an empty fallback enters nothing.
  if (RunTimeDefaults::ForceRamstadSRCForTelephony()) quality = 33;
  if (quality) DeviceModeSettings::InsertValue(mRow.mPerModeSettings, kDefaultMode, *quality);
  return *this;
}

FamilyRouteRow& FamilyRouteRow::DefaultDeviceInChatModes() {
  for (const uint32_t mode : {corvail::FourCC("vpvo"), corvail::FourCC("vpvi"), corvail::FourCC("vpgc"),
                              corvail::FourCC("rmvc"), corvail::FourCC("fdra")}) {
    DeviceModeSettings::InsertDefaultDeviceValue(mRow.mPerModeSettings, mode);
  }
  return *this;
}

FamilyRouteRow& FamilyRouteRow::LowDriftQuality(std::initializer_list<uint32_t> inModes) {
  for (const uint32_t mode : inModes) DeviceModeSettings::InsertValue(mRow.mPerModeSettings, mode, 32);
  return *this;
}

FamilyRouteRow& FamilyRouteRow::AlternateTypes(std::initializer_list<uint32_t> inAdd,
                                         std::initializer_list<uint32_t> inRemove,
                                         const std::vector<uint32_t>* inBase) {
  mTakesAlternateTypes = true;
  mBase = inBase;
  // The codes are copied because the arrays behind the initializer lists may be gone by the time
  // Append runs. The base list is kept as a pointer and must last until then.
  mAdd.assign(inAdd);
  mRemove.assign(inRemove);
  return *this;
}

FamilyRouteRow& FamilyRouteRow::NoAlternateTypes() { return Specifications(nullptr); }

FamilyRouteRow& FamilyRouteRow::Specifications(const AlternateOXTSpecificationList* inList) {
  // Without this Append would overwrite the given list with one built from the request. Between
  // this and AlternateTypes, the later call decides.
  mTakesAlternateTypes = false;
  mRow.mAlternateOXTSpecifications = inList;
  return *this;
}

void FamilyRouteRow::Append() {
  if (mList == nullptr) throw std::logic_error("Route row appended before its category");
  if (mTakesAlternateTypes) {
    AlternateOXTTypeRequest request;
    request.mBaseList = mBase != nullptr ? mBase : mCategoryTypes;
    // Reached when a category begun without alternate types has a row that calls AlternateTypes
    // and gives no base.
    if (request.mBaseList == nullptr) throw std::logic_error("Route row asks alternate types without a base list");
    // The request borrows the row's own vectors, so it must be used before Reset clears them.
    request.mTypesToAdd = mAdd.data();
    request.mTypesToAddCount = mAdd.size();
    request.mTypesToRemove = mRemove.data();
    request.mTypesToRemoveCount = mRemove.size();
    mRow.mAlternateOXTSpecifications = &AlternateOXT::BuildSpecifications(mBuild.mAlternateOXTTypes, request);
  }
  mList->push_back(mRow);
  Reset();
}

void FamilyRouteRow::Reset() {
  AbstractRouteRow::Reset(mRow);
  // The default follows the category: no base list, no alternate types. The selected list stays,
  // so the next row joins the same category.
  mTakesAlternateTypes = mCategoryTypes != nullptr;
  mBase = nullptr;
  mAdd.clear();
  mRemove.clear();
}

}  // namespace ox
