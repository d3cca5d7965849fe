/*
 * Maps the product number to the record of its built-in microphones and answers questions from
 * that record. GetTransducerDatabase runs ChooseDatabase, which calls one builder; the builder
 * keeps the record in its own storage, and a static reference remembers it. MakeSubPorts turns a
 * list of descriptions, such as the record holds, into SubPort objects. ResolveInternalMicID goes
 * from an internal microphone ID to a position in mOrderedDataSources, so the order of that list
 * is part of its result. The codec facts come from the product number alone and are cached apart
 * from the record.
 */
#include "routing/settings/DeviceSettingsFactory.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "objects/Localization.h"
#include "routing/settings/DeviceSettingsFamily.h"
#include "routing/settings/DeviceSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Both ends count: InRange(p, 19, 24) accepts 19 and 24 too.
bool InRange(uint32_t inProduct, uint32_t inFirst, uint32_t inLast) {
  return inProduct >= inFirst && inProduct <= inLast;
}

// The S31 products keep two records, one per group.
TransducerDatabase& S31Record(int inIndex) {
  // Static storage, because the record must outlive the call: the caller keeps the reference. The
  // index must be 0 or 1.
  static FamilyTransducerRecord sRecords[2];
  return DeviceSettings_S31(sRecords[inIndex]);
}

// No number satisfies two of these tests, so their order does not matter; were one added twice,
// the earlier test would win. Product 22 lies in 19 to 24 and gets the second S31 record. Product
// 5 matches nothing, is logged and gets the fallback record.
const TransducerDatabase& ChooseDatabase(uint32_t inProduct) {
  using K = DeviceSettings_Kelvane;
  const uint32_t p = inProduct;
  if (IsOneOf(p, {6, 8, 13})) return S31Record(0);
  if (IsOneOf(p, {14, 15, 16, 109}) || InRange(p, 19, 24)) return S31Record(1);
  // The argument says whether to probe for the noise-cancellation monitor: this group is built
  // without the probe, the next one with it.
  if (IsOneOf(p, {9, 10, 17, 18, 27, 155}) || InRange(p, 32, 35)) return DeviceSettings_S32Family(0);
  if (IsOneOf(p, {25, 26, 36}) || InRange(p, 28, 31)) return DeviceSettings_S32Family(1);
  if (p == 106) return DeviceSettings_Q23();
  if (IsOneOf(p, {40, 59, 70, 71, 80, 81}) || InRange(p, 62, 68) || InRange(p, 73, 76)) return K::GetContentA();
  if (IsOneOf(p, {77, 78, 82, 83, 86, 87, 90, 91})) return K::GetContentB();
  // GetContentC keeps one record for both flags and fills it on the first call. That fits here
  // because a process settles on a single product.
  if (IsOneOf(p, {39, 41, 42})) return K::GetContentC(false);
  if (p == 167) return K::GetContentC(true);
  if (p == 44 || InRange(p, 54, 57)) return K::GetContentD(0);
  if (p == 60 || p == 61) return K::GetContentD(1);
  if (p == 110 || p == 111) return K::GetContentE();
  if (p == 166) return K::GetContentF();
  OX_LOG_ERROR(kLogArea_Utilities, "Unknown product type %u, returning Unknown Transducer Database", p);
  return K::GetFallbackDatabase();
}

}  // namespace

// Keeps the order of the descriptions and makes new objects on every call. Each pointer is
// dereferenced, so the list must hold no null.
std::vector<std::shared_ptr<SubPort>> MakeSubPorts(const std::vector<const SubPortDescription*>& inDescriptions,
                                                   int32_t inLogArea) {
  std::vector<std::shared_ptr<SubPort>> subPorts;
  for (const SubPortDescription* description : inDescriptions) {
    subPorts.push_back(std::make_shared<SubPort>(description->mID, description->mType,
                                                 static_cast<uint32_t>(description->mClientVisibility),
                                                 description->mRegion, description->mOrientation,
                                                 description->mPatternConfigs,
                                                 Localization::CopyLocalizedString(description->mType)));
    OX_LOG_MINUTIAE(inLogArea, "Adding a sub-port %s", SubPort::GetDescription(*subPorts.back()).c_str());
  }
  OX_LOG_MINUTIAE(inLogArea, "Finished creating sub-ports.  Added %lu subPorts",
                  static_cast<unsigned long>(subPorts.size()));
  return subPorts;
}

// The data source doubles as the configuration's ID: 'imic' gives ID 'imic' over the single source
// 'imic'.
PolarPatternConfig MakeSingleDataSourcePatternConfig(uint32_t inDataSource) {
  return PolarPatternConfig(inDataSource, {inDataSource});
}

// The tests do not stop at the first failure, so one call logs every broken rule. A default is
// required only when its list has entries, so empty lists pass. Chat sub-ports with a default but
// no general sub-ports fail the third test alone.
bool CheckTransducerDatabase(const TransducerDatabase& inDatabase) {
  bool valid = true;
  if (inDatabase.mBuiltInMicDefaultSubPort == nullptr && !inDatabase.mBuiltInMicSubPorts.empty()) {
    OX_LOG_ERROR(kLogArea_Utilities, "The default sub-port for built-in microphone has not been specified");
    valid = false;
  }
  if (inDatabase.mBuiltInMicVPChatDefaultSubPort == nullptr && !inDatabase.mBuiltInMicVPChatSubPorts.empty()) {
    OX_LOG_ERROR(kLogArea_Utilities,
                 "The default sub-port for built-in microphone in VP chat use cases has not been specified");
    valid = false;
  }
  if (!inDatabase.mBuiltInMicVPChatSubPorts.empty() && inDatabase.mBuiltInMicSubPorts.empty()) {
    OX_LOG_ERROR(kLogArea_Utilities, "Built-in mic sub-port for non-VP chat modes have not been specified");
    valid = false;
  }
  if (!valid) OX_LOG_ERROR(kLogArea_Utilities, "Invariant failure for Transducer Database");
  return valid;
}

const TransducerDatabase& DeviceSettingsFactory::GetTransducerDatabase() {
  // Binds to the builder's record without copying it. Threads that arrive during the first call
  // wait until the choice is made.
  static const TransducerDatabase& sDatabase = ChooseDatabase(PlatformUtilities_Kelvane::GetProductType());
  (void)CheckTransducerDatabase(sDatabase);
  return sDatabase;
}

namespace {

struct ProductRange {
  uint32_t mFirst, mLast;
};

// Both ends are included, so a single product is written twice, as in {39, 39}.
bool InRanges(uint32_t inProduct, std::initializer_list<ProductRange> inRanges) {
  for (const ProductRange& range : inRanges) {
    if (inProduct >= range.mFirst && inProduct <= range.mLast) return true;
  }
  return false;
}

}  // namespace

BuiltInMicrophoneSupport DeviceSettingsFactory::MakeBuiltInMicrophoneSupport(uint32_t inProduct) {
  BuiltInMicrophoneSupport support;
  // This flag also feeds codecCarriesBuiltInMics below. Product 42 gets true for both facts, 62
  // only for codecCarriesBuiltInMics, and 166 for neither.
  const bool windFilter = InRanges(inProduct, {{39, 39}, {42, 42}, {44, 44}, {54, 57}, {110, 111}});
  support.codecWindFilterAllowed = windFilter;
  const bool logged = InRanges(inProduct, {{0, 0}, {38, 38}, {58, 58}, {69, 69}, {72, 72}});
  OX_ASSERT(kLogArea_Utilities, !logged, "Product: %u does not support built in mics", inProduct);
  const bool others = InRanges(inProduct, {{2, 5},    {40, 41},   {59, 59},   {62, 68},   {70, 71},   {73, 78},
                                           {80, 83},  {86, 87},   {90, 91},   {116, 144}, {152, 152}, {154, 154},
                                           {156, 156}, {158, 158}, {160, 160}, {167, 167}});
  support.codecCarriesBuiltInMics = windFilter || logged || others;
  return support;
}

const BuiltInMicrophoneSupport& DeviceSettingsFactory::GetBuiltInMicrophones() {
  static const BuiltInMicrophoneSupport sSupport =
      MakeBuiltInMicrophoneSupport(PlatformUtilities_Kelvane::GetProductType());
  return sSupport;
}

DataSourceOrderComparator DeviceSettingsFactory::MakeDataSourceOrderComparator(const TransducerDatabase& inDatabase) {
  return DataSourceOrderComparator(inDatabase);
}

// Searches the general sub-ports only, not the voice-processing chat list. With the order 'imic'
// 'smic' 'fmic' 'lmic', ID 'bak1' leads to its one source 'smic', and the result is 1.
uint32_t DeviceSettingsFactory::ResolveInternalMicID(const TransducerDatabase& inDatabase, uint32_t inInternalMicID) {
  const PolarPatternConfig* match = nullptr;
  for (const SubPortDescription* subPort : inDatabase.mBuiltInMicSubPorts) {
    for (const PolarPatternConfig& config : subPort->mPatternConfigs) {
      // The scan continues after a hit, so that a second configuration with the same ID is noticed
      // instead of the first one silently winning.
      if (config.mDataSourceID != inInternalMicID) continue;
      OX_THROW_IF(kLogArea_Utilities, match != nullptr, std::logic_error, "More than one mic for virtual ID %u",
                  inInternalMicID);
      OX_THROW_IF(kLogArea_Utilities, config.mDataSources.size() != 1, std::logic_error,
                  "More than one data source for virtual ID %u", inInternalMicID);
      match = &config;
    }
  }
  OX_THROW_IF(kLogArea_Utilities, match == nullptr, std::logic_error,
              "Did not find vp mic id for internal id '%s' (%u)", FourCCToString(inInternalMicID).c_str(),
              inInternalMicID);
  const uint32_t dataSource = match->mDataSources.front();
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Resolved Internal Mic ID:%u to Data Source: %s", inInternalMicID,
                  FourCCToString(dataSource).c_str());
  const auto& order = inDatabase.mOrderedDataSources;
  const auto found = std::find(order.begin(), order.end(), dataSource);
  OX_THROW_IF(kLogArea_Utilities, found == order.end(), std::logic_error,
              "Could not find data source %s within ordered data sources", FourCCToString(dataSource).c_str());
  const uint32_t index = static_cast<uint32_t>(found - order.begin());
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "VP Mic ID:%u was found for Internal ID %u", index, inInternalMicID);
  return index;
}

}  // namespace ox
