// The one reusable route row the Q23 route phases fill and append, and the shared mode and
// settings filters the rows copy. Used only inside the Q23 builder's run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <set>
#include <vector>

#include "routing/ConnectionInclusionPolicy.h"
#include "routing/ConnectionPropertiesMap.h"
#include "routing/FourCCFilter.h"
#include "routing/RoutingTypes.h"
#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {
namespace Q23Filters {

using ModeFilter = FourCCFilter<uint32_t>;
using SettingsFilter = FourCCFilter<int32_t>;

ModeFilter Only(std::set<uint32_t> modes);
ModeFilter AllBut(std::set<uint32_t> modes);

// The voice-processing and chat mode sets.
const std::set<uint32_t>& VP8();  // 'gmct' 'imvc' 'imoc' 'vpgc' 'vpvi' 'vpvo' 'rmvc' 'fdra'
const std::set<uint32_t>& VC4();  // 'gmct' 'imvc' 'vpgc' 'vpvi'
const std::set<uint32_t>& X4();   // 'imoc' 'vpvo' 'rmvc' 'fdra'
const std::set<uint32_t>& X5();   // 'vpgc' 'vpvi' 'vpvo' 'rmvc' 'fdra'
const std::set<uint32_t>& X7();   // 'gmct' 'vpgc' 'imvc' 'vpvi' 'vpvo' 'rmvc' 'fdra'
const std::set<uint32_t>& VP4();  // 'vpgc' 'vpvi' 'vpvo' 'rmvc'
const std::set<uint32_t>& VR4();  // 'vrcg' 'vrom' 'vhst' 'vrnb'

// The hearing-aid route setting: only value 0, or every value but 0.
SettingsFilter SettingsOnlyZero();
SettingsFilter SettingsAllButZero();

}  // namespace Q23Filters

class Q23RouteRow {
 public:
  // Asks the product's alternate virtual device types and resets the row.
  explicit Q23RouteRow(Q23Build& ioBuild);

  // Creates the category's list empty, makes it the list rows append to and asks its
  // alternate-type list; throws what GetSpecificationTypesForCategory throws.
  void BeginCategory(uint32_t inCategory);

  Q23RouteRow& Connect(uint32_t inSource, uint32_t inDestination, const ConnectionPropertiesMap& inMap,
                       bool inOptional = false, const ConnectionInclusionPolicy* inRequirement = nullptr);
  Q23RouteRow& Modes(const Q23Filters::ModeFilter& inFilter);
  Q23RouteRow& Settings(const Q23Filters::SettingsFilter& inFilter);
  // The row's alternate types: its base list (the category's unless given) with the additions
  // and removals. A row that calls none of these takes the base list unchanged.
  Q23RouteRow& AlternateTypes(std::initializer_list<uint32_t> inAdd, std::initializer_list<uint32_t> inRemove = {},
                              const std::vector<uint32_t>* inBase = nullptr);
  Q23RouteRow& NoAlternateTypes();
  DeviceModeSettingsMap& ModeSettings() { return mRow.mPerModeSettings; }
  AbstractRoute& Row() { return mRow; }

  // Builds the row's alternate specifications, appends a copy to the current category and resets.
  void Append();

  const std::vector<uint32_t>& CategoryTypes() const { return *mCategoryTypes; }
  uint32_t Category() const { return mCategory; }

 private:
  Q23Build& mBuild;
  AbstractRoute mRow;
  uint32_t mCategory = 0;
  PrioritizedRouteList* mList = nullptr;
  const std::vector<uint32_t>* mCategoryTypes = nullptr;
  bool mTakesAlternateTypes = true;
  const std::vector<uint32_t>* mBase = nullptr;
  std::vector<uint32_t> mAdd;
  std::vector<uint32_t> mRemove;
};

}  // namespace ox
