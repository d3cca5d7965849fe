// The one reusable route row a family builder's route stages fill and append, and the shared mode
// and settings filters the rows copy. Used only inside a builder's run.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "routing/model/ConnectionInclusionPolicy.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/base/FourCCFilter.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/model/RoutingTypes.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "device/AlternateDeviceOptions.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// What every family builder's run shares with its route rows; a family's own working state
// derives from it. It ends with the builder.
struct FamilyBuild {
  FamilyBuild(const RoutingSettingsOptions& inOptions, RoutingDatabase& ioDatabase)
      : mOptions(inOptions), mDatabase(ioDatabase) {}
  FamilyBuild(const FamilyBuild&) = delete;
  FamilyBuild& operator=(const FamilyBuild&) = delete;

  RoutingSettingsOptions mOptions;  // the builder's copy
  RoutingDatabase& mDatabase;
  bool mTetheredMode = false;

  // Route rows: the product's alternate virtual device types and one list per category, in the
  // order the rows append them.
  boost::optional<AlternateDeviceOptions> mAlternateDeviceOptions;
  std::vector<uint32_t> mAlternateOXTTypes;
  std::map<uint32_t, PrioritizedRouteList> mRouteLists;
};

namespace RowFilters {

using ModeFilter = FourCCFilter<uint32_t>;
using SettingsFilter = FourCCFilter<int32_t>;

ModeFilter Only(std::set<uint32_t> modes);
ModeFilter AllBut(std::set<uint32_t> modes);

// The voice-processing and chat mode sets of the routing model's shared filters.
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

}  // namespace RowFilters

// The shorthand the families' route row files write their rows in.
namespace RowTerms {

constexpr uint32_t kAP = kOrvexPortTypeAP;
constexpr bool kOptional = true;

// Port types and the one mode more than one family's rows name.
constexpr uint32_t kBuiltInMic = corvail::FourCC("pmbi");
constexpr uint32_t kWiredMic = corvail::FourCC("pmwi");
constexpr uint32_t kUSBInput = corvail::FourCC("pusi");
constexpr uint32_t kLEOutput = corvail::FourCC("pleo");
constexpr uint32_t kLETap = corvail::FourCC("plet");
constexpr uint32_t kHandsFreeOutput = corvail::FourCC("phpb");
constexpr uint32_t kA2DPOutput = corvail::FourCC("phpB");
constexpr uint32_t kHeadphones = corvail::FourCC("phpw");
constexpr uint32_t kScreen = corvail::FourCC("plms");
constexpr uint32_t kCarOutput = corvail::FourCC("psto");
constexpr uint32_t kCarInput = corvail::FourCC("psti");
constexpr uint32_t kHearingAccessibility = corvail::FourCC("hacc");

inline const ConnectionPropertiesMap& Empty() { return kEmptyConnectionPropertiesMap(); }

}  // namespace RowTerms

// A speaker pair as a route's chain list: the use's chain when it has blocks, then its protection
// chain when that has blocks too.
DSPChainConfigVector MakeSpeakerChainList(const std::array<DSPChainConfig, 2>& inChainPair);

class FamilyRouteRow {
 public:
  // Asks the product's alternate virtual device types and resets the row.
  explicit FamilyRouteRow(FamilyBuild& ioBuild);

  // Creates the category's list empty, makes it the list rows append to and asks its
  // alternate-type list; throws what GetSpecificationTypesForCategory throws. A category that
  // takes no alternate types has no list to ask: its rows default to NoAlternateTypes.
  void BeginCategory(uint32_t inCategory, bool inTakesAlternateTypes = true);
  // The same for a category whose list an earlier phase began: the rows go on at its end.
  void ContinueCategory(uint32_t inCategory);

  FamilyRouteRow& Connect(uint32_t inSource, uint32_t inDestination, const ConnectionPropertiesMap& inMap,
                       bool inOptional = false, const ConnectionInclusionPolicy* inRequirement = nullptr);
  FamilyRouteRow& Modes(const RowFilters::ModeFilter& inFilter);
  FamilyRouteRow& Settings(const RowFilters::SettingsFilter& inFilter);
  // The row's alternate types: its base list (the category's unless given) with the additions
  // and removals. A row that calls none of these takes the base list unchanged.
  FamilyRouteRow& AlternateTypes(std::initializer_list<uint32_t> inAdd, std::initializer_list<uint32_t> inRemove = {},
                              const std::vector<uint32_t>* inBase = nullptr);
  FamilyRouteRow& NoAlternateTypes();
  // A list made elsewhere instead of the row's own request; null for none.
  FamilyRouteRow& Specifications(const AlternateOXTSpecificationList* inList);
  DeviceModeSettingsMap& ModeSettings() { return mRow.mPerModeSettings; }
  // The default mode's drift compensation of a telephony route: algorithm 2 and quality 33 when
  // the telephony converter is forced, else the options' values; without an option value the
  // quality is the fallback, if any.
  FamilyRouteRow& TelephonyDrift(std::optional<uint32_t> inFallbackQuality);
  // Stream culling 1 for the default virtual device in the chat modes 'vpvo' 'vpvi' 'vpgc'
  // 'rmvc' 'fdra', in this order.
  FamilyRouteRow& DefaultDeviceInChatModes();
  // Drift compensation quality 32, the lowest "low", in each of these modes, in this order.
  FamilyRouteRow& LowDriftQuality(std::initializer_list<uint32_t> inModes);
  AbstractRoute& Row() { return mRow; }

  // Builds the row's alternate device list, appends a copy to the current category and resets.
  void Append();
  // Drops what the row holds, as after an append (a row its condition leaves out).
  void Reset();

 private:
  void SelectCategory(uint32_t inCategory, bool inTakesAlternateTypes);

  FamilyBuild& mBuild;
  AbstractRoute mRow;
  PrioritizedRouteList* mList = nullptr;
  const std::vector<uint32_t>* mCategoryTypes = nullptr;
  bool mTakesAlternateTypes = true;
  const std::vector<uint32_t>* mBase = nullptr;
  std::vector<uint32_t> mAdd;
  std::vector<uint32_t> mRemove;
};

}  // namespace ox
