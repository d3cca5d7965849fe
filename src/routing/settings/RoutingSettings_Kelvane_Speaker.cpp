// The built-in speaker chains: which processors each chain type runs, in which order, under which
// protection scheme, and where the software and thermal volumes apply.
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

// Sentinel for Item::onlyType: AppendItems gives such an item to every chain type of its group. No
// key of the chain table has this value, so it can't be confused with a real type.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

// One entry of a chain type's list.
enum class Op {
  // AppendItem turns each of these into calls on the record. Not every one yields a block:
  // kSoftwareFactory appends a software volume property and nothing else, while kThermal and
  // kThermalByStrategy append both a block and a thermal volume property.
  kNbeq, kCfrk, kMbeq, kDccb, kLdnm, kDynamics, kDynamicsNoFlag, kMstkPlus, kRosh, kAxtcPlus, kStrip,
  kVolume, kThermal, kThermalByStrategy, kProtection, kSoftwareFactory, kType13Volume,
};
enum class Factory { kNone, kLdnm8, kLdnm13, kAxtc, kLoudspeakerVariableEQ };

// The op decides which of the other fields AppendItem reads; the rest keep their defaults and are
// ignored. The helpers below fill the struct by position, so a new field belongs at the end, or
// each helper's brace list has to change with it.
struct Item {
  Op op;
  uint32_t index = 0;     // occurrence, rosh mode or thermal instance
  bool wide = false;      // ×4, or rosh 2→4
  uint32_t subType = 0;   // kStrip
  Factory factory = Factory::kNone;
  uint32_t onlyType = kAnyType;
};

Item N(uint32_t n) { return {Op::kNbeq, n}; }
Item C(uint32_t n, bool wide = false) { return {Op::kCfrk, n, wide}; }
Item M(uint32_t n, bool wide = false) { return {Op::kMbeq, n, wide}; }
Item R(uint32_t mode, bool wide = false) { return {Op::kRosh, mode, wide}; }
Item D(uint32_t n) { return {Op::kDynamics, n}; }
// The parameter is a reference to an array of five characters, so only a four-letter literal with
// its terminator compiles; a code of three or five letters is refused at build time.
Item S(const char (&code)[5], uint32_t n = 0) { return {Op::kStrip, n, false, FourCC(code)}; }
Item Therm(uint32_t instance) { return {Op::kThermal, instance}; }
Item SW(Factory factory) { return {Op::kSoftwareFactory, 0, false, 0, factory}; }
// Works on a copy, so restricting a shared constant such as kThermS for one group leaves it
// unrestricted in the others. An item can be tied to one type only, since a second Only would
// overwrite the first.
Item Only(uint32_t type, Item item) {
  item.onlyType = type;
  return item;
}
const Item kDStar{Op::kDynamicsNoFlag};
const Item kDccb{Op::kDccb};
const Item kLdnm{Op::kLdnm};
const Item kMstkPlus{Op::kMstkPlus};
const Item kAxtcPlus{Op::kAxtcPlus};
const Item kVol{Op::kVolume};
const Item kThermS{Op::kThermalByStrategy};
const Item kProt{Op::kProtection};
const Item kProt4{Op::kProtection, 0, true};

// Blocks of each chain type, for every type of its group.
const std::map<uint32_t, std::vector<Item>>& ChainTypeTable() {
  // Built by the lambda on the first call and shared afterwards; the language makes that first
  // initialisation run once even with concurrent callers. The returned reference stays valid until
  // static destruction.
  static const std::map<uint32_t, std::vector<Item>> sTable = [] {
    // List order is the order in which blocks are appended. Types of one group share a list and
    // differ through Only: type 2 gets N(0), mozs, volume, D(0), N(1), C(0) and protection, while
    // type 3 gets the same with a thermal volume just before protection. Types 14 to 21 and 24
    // have no list, so looking them up fails.
    const std::vector<std::pair<std::vector<uint32_t>, std::vector<Item>>> groups = {
        {{0, 1}, {N(0), kDStar, kVol, N(1), D(1), N(2), S("sfcl"), Only(1, kThermS), kProt, S("sfcl", 1)}},
        {{2, 3}, {N(0), S("mozs"), kVol, D(0), N(1), C(0), Only(3, kThermS), kProt}},
        {{4}, {N(0), S("mozs"), R(0), M(0), kVol, kMstkPlus, M(1), C(0), S("plug"), S("cdly"), Therm(0), kProt}},
        {{5, 6}, {kDccb, S("vben"), S("mozs"), R(0), S("tmst"), kVol, kMstkPlus, S("tmst", 1), S("buzk"), C(0),
                  S("plug"), S("cdly"), Only(5, Therm(0)), kProt}},
        {{7, 8}, {Only(8, kLdnm), Only(8, SW(Factory::kLdnm8)), SW(Factory::kAxtc), SW(Factory::kLoudspeakerVariableEQ),
                  kDccb, S("vben"), S("mozs"), R(0), kAxtcPlus, S("tmst"), Only(7, S("cdly")), S("vrq2"), kMstkPlus,
                  S("tmst", 1), S("buzk"), C(0), S("plug"), Only(7, Therm(0)), kProt}},
        {{9}, {N(0), S("mozs"), kVol, D(0), N(1), R(0, true), M(0, true), C(0, true), kProt4}},
        {{10}, {R(1, true)}},
        {{11}, {N(0), S("mozs"), kVol, D(0), N(1), C(0), kProt, R(2, true)}},
        {{12}, {R(2, true)}},
        {{13}, {kLdnm, SW(Factory::kLdnm13), S("vben"), S("tmst"), Item{Op::kType13Volume}, D(0), S("tmst", 1), C(0),
                kProt, R(2, true)}},
        {{22, 23}, {N(0), N(1), kVol, S("sfcl"), Only(23, kThermS), kProt, S("sfcl", 1)}},
        {{25}, {R(0), M(0), kVol, C(0), S("cdly"), Therm(1), kProt}},
        {{26}, {R(0), S("tmst"), kVol, C(0), kProt}},
        {{27}, {N(0), N(1), kVol, R(0, true), C(0, true), kProt4}},
        {{28}, {N(0), N(1), kVol, R(0, true), M(0, true), C(0, true), kProt4}},
        {{29}, {N(0), N(1), kVol, S("sfcl"), kProt, S("sfcl", 1), R(2, true)}},
        {{30, 31}, {kVol, S("sfcl"), Only(31, kThermS), kProt, S("sfcl", 1)}},
        {{32, 33}, {kVol, R(0), C(0), S("cdly"), Only(32, kThermS), kProt}},
        {{34}, {kVol, R(0, true), C(0, true), kProt4}},
        {{35}, {kVol, S("sfcl"), kProt, S("sfcl", 1), R(2, true)}},
    };
    std::map<uint32_t, std::vector<Item>> table;
    for (const auto& group : groups) {
      // Each type receives its own copy of the group's list. emplace keeps the first entry for a
      // key, so a type listed in two groups would silently ignore the later list; at present no
      // type is repeated.
      for (const uint32_t type : group.first) table.emplace(type, group.second);
    }
    return table;
  }();
  return sTable;
}

// Takes the same arguments as LdnmVolumeFactory but holds a separate object, so type 13 chains and
// type 8 chains do not share one property instance.
const std::shared_ptr<SoftwareVolumeProperty>& Type13LdnmVolumeFactory() {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<CurveVolumeProperty>(FourCC("ldnm"), 1, LoudspeakerCurve());
  return sFactory;
}

// Reached only for kSoftwareFactory items, and each of those in the table names a factory. The
// ldnm and axtc results refer to function-local statics, so the reference outlives the call.
const std::shared_ptr<SoftwareVolumeProperty>& FactoryOf(Factory factory) {
  switch (factory) {
    case Factory::kLdnm8:
      return LdnmVolumeFactory();
    case Factory::kLdnm13:
      return Type13LdnmVolumeFactory();
    case Factory::kAxtc:
      return AxtcVolumeFactory();
    case Factory::kLoudspeakerVariableEQ:
    case Factory::kNone:
      break;
  }
  return LoudspeakerVariableEQFactory();
}

// What the two builders differ in besides their tables.
struct SpeakerChain {
  DSPChainConfig& record;
  uint32_t chainType;
  const char* strip;
  QBStringRef model;
  TuningPListMgr* manager;
  uint32_t strategy;
  const char* protectionTuningName;
  uint32_t dynamicsSubType;
  uint32_t protectionSubType;
  uint32_t protectionType;
};

// Narrow items pass none instead of a number, which lets the callee tell "no channel count
// requested" from a real count.
boost::optional<uint32_t> Channels(bool wide) { return wide ? boost::optional<uint32_t>(4u) : boost::none; }

// Every helper called here returns void, so each return simply ends the case. Helpers that take
// the whole record can add volume properties or further data beside the block; those that take
// only the block list cannot.
void AppendItem(const SpeakerChain& chain, const Item& item) {
  DSPBlockList& blocks = chain.record.mBlocks;
  switch (item.op) {
    case Op::kNbeq:
      return AddNbeqProcessorBlock(blocks, chain.strip, item.index, chain.manager, boost::none);
    case Op::kCfrk:
      return AddCfrkProcessorBlock(blocks, chain.strip, item.index, chain.manager, Channels(item.wide));
    case Op::kMbeq:
      return AddMbeqProcessorBlock(chain.record, chain.strip, item.index, chain.manager, Channels(item.wide));
    case Op::kDccb:
      return AddDccbProcessorBlock(blocks, chain.strip, chain.manager, boost::none);
    case Op::kLdnm:
      return AddLdnmProcessorBlock(blocks, chain.strip, chain.manager);
    case Op::kDynamics:
    // Both dynamics ops share this call and differ in one boolean: D(1) passes index 1 and true,
    // kDStar passes index 0 and false. The subtype comes from the builder, not from the table.
    case Op::kDynamicsNoFlag:
      return AddStripProcessorBlockWithOptions(blocks, chain.strip, item.index, chain.manager, chain.dynamicsSubType,
                                               item.op == Op::kDynamics, boost::none);
    case Op::kMstkPlus:
      return AddStripProcessorBlockWithOptions(blocks, chain.strip, 0, chain.manager, FourCC("mstk"), true, 1u);
    case Op::kRosh:
      // For this op, index carries the mode. R(2, true) means mode 2 with 2 channels in and 4 out;
      // R(0) means mode 0 with both counts none, and AddRoshProcessorBlock then leaves the
      // channels unset.
      return AddRoshProcessorBlock(chain.record, chain.strip, chain.manager, item.index,
                                   item.wide ? boost::optional<uint32_t>(2u) : boost::none, Channels(item.wide));
    // Built by hand because the I/O delegate entry has to be in the configuration before the block
    // is copied into the list; adding it to the local configuration afterwards would not reach a
    // finished copy.
    case Op::kAxtcPlus: {
      DSPBlockConfig config = MakeDSPBlockConfig(chain.strip, 0, 0, chain.manager, FourCC("axtc"), nullptr);
      AddIODelegateEntry(config, FourCC("axtc"), FourCC("orie"), 1);
      return AppendBlock(blocks, CopyDSPBlockConfig(config));
    }
    case Op::kStrip:
      return AddStripProcessorBlock(blocks, chain.strip, item.index, 0, chain.manager, item.subType, nullptr);
    case Op::kVolume:
      return AddVolumeStrategyBlocks(chain.record, chain.strip, chain.manager, chain.strategy);
    case Op::kThermal:
      return AddThermalVolumeBlock(chain.record, chain.strip, item.index, chain.manager);
    case Op::kThermalByStrategy:
      // In every list that uses this op the volume step comes earlier. With the volume-unit
      // strategy that step has appended a voli block with index 0, and the thermal volume takes
      // instance 1; with any other strategy it takes instance 0.
      return AddThermalVolumeBlock(chain.record, chain.strip, chain.strategy == kVolumeStrategy_VolumeUnit ? 1 : 0,
                                   chain.manager);
    case Op::kProtection:
      return AddSpeakerProtectionBlock(chain.record, chain.strip, chain.manager, chain.model,
                                       chain.protectionTuningName, chain.protectionSubType, chain.protectionType,
                                       Channels(item.wide));
    case Op::kSoftwareFactory:
      return chain.record.AppendSoftwareVolumeProperty(FactoryOf(item.factory), 0);
    case Op::kType13Volume:
      // Stricter than kVolume: no strategy, or an unknown one, is an error here, where
      // AddVolumeStrategyBlocks would return without adding anything. The exception leaves the
      // record partly filled, because ldnm, its volume property, vben and the first tmst have been
      // appended by then.
      if (chain.strategy == kVolumeStrategy_VariableEQ || chain.strategy == kVolumeStrategy_VolumeUnit) {
        return AddVolumeStrategyBlocks(chain.record, chain.strip, chain.manager, chain.strategy);
      }
      OX_THROW(kLogArea_RoutingUtilities, std::logic_error, "invalid volume strategy: %d",
               static_cast<int>(chain.strategy));
  }
}

void AppendItems(const SpeakerChain& chain, const std::vector<Item>& items) {
  for (const Item& item : items) {
    // A skipped item leaves no gap and the others keep their order. Type 7, for example, drops the
    // two leading items tied to type 8, so its record starts with the axtc software volume
    // property.
    if (item.onlyType == kAnyType || item.onlyType == chain.chainType) AppendItem(chain, item);
  }
}

uint32_t DeviceTypeOf(uint32_t protectionType) {
  static const uint32_t kDeviceTypes[] = {FourCC("dflt"), FourCC("sprt"), FourCC("clsp"), FourCC("clhs")};
  // The bound must match the length of the array: 0 gives dflt, 1 sprt, 2 clsp and 3 clhs. For
  // larger values dflt is returned if execution gets past the assertion.
  if (protectionType < 4) return kDeviceTypes[protectionType];
  OX_ASSERT(kLogArea_RoutingUtilities, false, "Unsupported speaker protection type: %u", protectionType);
  return FourCC("dflt");
}

}  // namespace

// One process-wide property object; in the chain table only type 8 asks for it, through
// Factory::kLdnm8.
const std::shared_ptr<SoftwareVolumeProperty>& LdnmVolumeFactory() {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<CurveVolumeProperty>(FourCC("ldnm"), 1, LoudspeakerCurve());
  return sFactory;
}

const std::shared_ptr<SoftwareVolumeProperty>& AxtcVolumeFactory() {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<CurveVolumeProperty>(FourCC("axtc"), FourCC("svol"), LoudspeakerCurve());
  return sFactory;
}

// The device type and the volume unit are checked before the record is touched, so the exception
// for a volume unit of 2 or more leaves it as it was. An unknown chain type is milder: it is
// logged, and the record comes back initialised but with no item appended.
void GetBuiltInSpeakerDSPChain(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                               QBStringRef modelFolder, TuningPListMgr* manager, uint32_t protectionType,
                               uint32_t strategy, const char* protectionTuningName, uint32_t dynamicsSubType,
                               uint32_t volumeUnit) {
  const uint32_t deviceType = DeviceTypeOf(protectionType);
  OX_THROW_IF(kLogArea_RoutingUtilities, volumeUnit >= 2, std::logic_error, "unsupported volume unit (%d)",
              static_cast<int>(volumeUnit));
  InitDSPChainConfig(record, stripName != nullptr ? stripName : "", deviceType);
  // These types find their presets in strips the manager already holds.
  static const std::set<uint32_t> kKeepManager{30, 32, 33, 34};
  // A failed load turns the manager into null, and the chain is still built, with that null handed
  // to every block helper.
  if (kKeepManager.count(chainType) == 0) manager = LoadModelStripFile(manager, stripName, modelFolder);

  const auto found = ChainTypeTable().find(chainType);
  if (found == ChainTypeTable().end()) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "Ignoring invalid SpeakerDSPChainType: %d", static_cast<int>(chainType));
    return;
  }
  // The lists of these two types have no kVolume item. They name the vrq2 strip and the
  // variable-EQ property directly, so no other strategy could take effect.
  if (chainType == 7 || chainType == 8) OX_PRECONDITION(kLogArea_Utilities, strategy == kVolumeStrategy_VariableEQ);
  AppendItems({record, chainType, stripName, modelFolder, manager, strategy, protectionTuningName, dynamicsSubType,
               FourCC("spp3"), protectionType},
              found->second);
}

// Uses the same lists as the other builder but fixes what that one takes as parameters: device
// type sprt, open-loop protection and the mdp2 dynamics. Its protection subtype is spp2 in place
// of spp3.
void GetBuiltInSpeakerDSPChain_OpenLoop(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                                        QBStringRef modelFolder, TuningPListMgr* manager, uint32_t strategy,
                                        const char* protectionTuningName) {
  InitDSPChainConfig(record, stripName != nullptr ? stripName : "", FourCC("sprt"));
  // Each of these must also be a key of the chain table, because the lookup below uses at(), which
  // throws for a missing key.
  static const std::set<uint32_t> kOpenLoopTypes{0, 1, 22, 23, 30, 31};
  if (kOpenLoopTypes.count(chainType) == 0) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetBuiltInSpeakerDSPChain_OpenLoop: Ignoring invalid SpeakerDSPChainType: %d",
                 static_cast<int>(chainType));
    return;
  }
  if (chainType != 30 && chainType != 31) manager = LoadModelStripFile(manager, stripName, modelFolder);
  AppendItems({record, chainType, stripName, modelFolder, manager, strategy, protectionTuningName, FourCC("mdp2"),
               FourCC("spp2"), kSpeakerProtection_OpenLoop},
              ChainTypeTable().at(chainType));
}

// Adds a block and its matching software volume property as a pair: voli with the general factory,
// or vrq2 with the variable-EQ one. An unknown strategy is logged and adds neither, so the caller
// goes on with a chain that has no volume step.
void AddVolumeStrategyBlocks(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager,
                             uint32_t strategy) {
  switch (strategy) {
    case kVolumeStrategy_None:
      return;
    case kVolumeStrategy_VolumeUnit:
      AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, manager, FourCC("voli"), nullptr);
      return record.AppendSoftwareVolumeProperty(SoftwareVolumeFactory(), 0);
    case kVolumeStrategy_VariableEQ:
      AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, manager, FourCC("vrq2"), nullptr);
      return record.AppendSoftwareVolumeProperty(LoudspeakerVariableEQFactory(), 0);
    default:
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Ignoring invalid volume strategy: %d", static_cast<int>(strategy));
  }
}

// The same instance number goes to the block and to the property; changing one alone would leave
// them naming different instances.
void AddThermalVolumeBlock(DSPChainConfig& record, const char* stripName, uint32_t instance,
                           TuningPListMgr* manager) {
  AddVolumeProcessorBlock(record.mBlocks, stripName, instance, manager, 0u);
  record.AppendThermalVolumeProperty(ThermalVolumeFactory(), instance);
}

void AddRoshProcessorBlock(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager, uint32_t mode,
                           const boost::optional<uint32_t>& inputChannels,
                           const boost::optional<uint32_t>& outputChannels) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, 0, 0, manager, FourCC("rosh"), nullptr);
  AddIODelegateEntry(config, FourCC("rosh"), 0, 1);
  MergeProcessorProperties(config, VariTypeMap{{64002u, VariType(mode)}});
  // Applied only when both counts are given; a single one is ignored.
  if (inputChannels && outputChannels) SetProcessorIOChannels(config, *inputChannels, *outputChannels);
  AppendBlock(record.mBlocks, CopyDSPBlockConfig(config));
}

void AddMbeqProcessorBlock(DSPChainConfig& record, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels) {
  DSPBlockConfig config = MakeDSPBlockConfig(stripName, index, 0, manager, FourCC("mbeq"), nullptr);
  SetOptionalIOChannels(config, channels);
  AppendBlock(record.mBlocks, CopyDSPBlockConfig(config));
}

// The iods value is a pair of a number and a list of code pairs. A first call with axtc, orie and
// 1 stores (1, [(axtc, orie)]); a second with rosh, 0 and 1 makes it (1, [(axtc, orie), (rosh,
// 0)]).
void AddIODelegateEntry(DSPBlockConfig& config, uint32_t first, uint32_t second, uint32_t value) {
  const VariType entry{VariTypePair(VariType(first), VariType(second))};
  const auto existing = config.find(FourCC("iods"));
  if (existing == config.end()) {
    config.emplace(FourCC("iods"), VariType(VariTypePair(VariType(value), VariType(VariTypeList{entry}))));
    return;
  }
  // Must stay a reference, since the edits go straight into the stored value. The number belongs
  // to the whole list, so the latest call's value replaces the earlier one.
  VariTypePair& pair = existing->second.GetPair();
  pair.first = VariType(value);
  pair.second.GetList().push_back(entry);
}

}  // namespace ox
