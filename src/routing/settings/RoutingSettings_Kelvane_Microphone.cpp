// The built-in microphone chains: the processors of each chain type in order, from the model's or
// the generic strips, and the two shared software volumes.
#include <map>
#include <set>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

// The vocabulary of the type tables: each value stands for one block that AppendProcessor knows
// how to add. That switch has no default, so a new value without a case there would add nothing to
// the chain.
enum class Mic { kFIR, kFIRIfNamed, kDC, kEQ0, kEQ1, kEQP, kGain, kSens, kOcns, kAGC, kSfcl, kTmst, kLdnm, kMdp, kMdpStar,
                 kMstk, kCF0, kCF1,
                 // The two-channel forms before a beamformer, and the channel selector.
                 kDC2, kEQ02, kGain2, kSens2, kCS };

// Each group of types with its processors.
using MicrophoneTypeGroups = std::vector<std::pair<std::vector<uint32_t>, std::vector<Mic>>>;

// Spreads each group over its types, so that types with the same processors share one row in the
// source but have their own copy in the map.
std::map<uint32_t, std::vector<Mic>> MakeMicrophoneTypeTable(const MicrophoneTypeGroups& groups) {
  std::map<uint32_t, std::vector<Mic>> table;
  for (const auto& group : groups) {
    // emplace doesn't overwrite, so if a type were listed in two groups, the earlier group would
    // win without a message.
    for (const uint32_t type : group.first) table.emplace(type, group.second);
  }
  return table;
}

const std::map<uint32_t, std::vector<Mic>>& MicrophoneTypeTable() {
  using M = Mic;
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The order within a row is the order of the blocks in the chain: type 18 is type 17 with
  // kSens placed straight after the filter. Types 1, 5, 6, 7, 19 and 23 have no row, and
  // GetMicrophoneDSPChain reports them as invalid.
  static const std::map<uint32_t, std::vector<Mic>> sTable = MakeMicrophoneTypeTable({
        {{0}, {M::kFIR, M::kMdpStar}},
        {{2, 3}, {M::kEQP, M::kEQ1, M::kFIR}},
        {{4}, {M::kEQP, M::kEQ1, M::kFIR, M::kSens, M::kOcns}},
        {{8}, {M::kEQP, M::kFIR, M::kMdpStar}},
        {{9}, {M::kFIR}},
        {{10}, {M::kFIR, M::kSens, M::kOcns}},
        {{11, 15}, {M::kEQ0, M::kFIR}},
        {{12, 13, 16}, {M::kDC, M::kEQ0, M::kFIR}},
        {{14}, {M::kGain, M::kEQ0, M::kFIR}},
        {{17, 30}, {M::kFIR, M::kEQ0, M::kOcns, M::kMdp, M::kEQ1, M::kCF0}},
        {{18, 31}, {M::kFIR, M::kSens, M::kEQ0, M::kOcns, M::kMdp, M::kEQ1, M::kCF0}},
        {{20}, {M::kFIR, M::kEQ0, M::kAGC, M::kSfcl}},
        {{21}, {M::kFIR, M::kSens, M::kEQ0, M::kOcns, M::kAGC, M::kSfcl}},
        {{22}, {M::kDC, M::kFIR, M::kEQ0, M::kAGC, M::kSfcl}},
        {{24, 25}, {M::kFIRIfNamed, M::kEQP, M::kCF0, M::kEQ1, M::kCF1}},
        {{26}, {M::kFIR, M::kAGC, M::kMdp, M::kEQ0, M::kSfcl}},
        {{27}, {M::kDC, M::kFIR, M::kAGC, M::kMdp, M::kEQ0, M::kCF0}},
        {{28}, {M::kFIR, M::kOcns, M::kMdp, M::kEQ0, M::kSfcl}},
        {{29}, {M::kDC, M::kFIR, M::kTmst, M::kAGC, M::kMstk, M::kCF0}},
        {{32}, {M::kFIR, M::kEQP, M::kAGC, M::kMdp, M::kEQ1, M::kCF0}},
        {{33, 34}, {M::kDC, M::kFIR, M::kEQP, M::kAGC, M::kMdp, M::kEQ1, M::kCF0}},
        {{35}, {M::kTmst, M::kAGC, M::kMstk, M::kCF0}},
        {{36, 39, 40}, {M::kFIR, M::kEQP, M::kAGC, M::kMstk, M::kEQ1, M::kCF0}},
        {{37}, {M::kFIR, M::kTmst, M::kLdnm, M::kAGC, M::kMstk, M::kCF0}},
        {{38}, {M::kFIR, M::kTmst, M::kLdnm, M::kMstk, M::kCF0}},
        {{41}, {M::kFIR, M::kTmst, M::kAGC, M::kMstk, M::kCF0}},
        {{42}, {M::kFIR, M::kAGC, M::kTmst, M::kLdnm, M::kMstk, M::kCF0}},
  });
  return sTable;
}

// The beamformed chains: what comes before the beamformer, and what after it.
const std::map<uint32_t, std::vector<Mic>>& BeamformerInputTable() {
  using M = Mic;
  // A type without a row here is still valid and simply has nothing in front of the beamformer, as
  // with types 0 and 8. Where a channel selector is needed, it comes first in the row, so that the
  // later blocks see the selected channels.
  static const std::map<uint32_t, std::vector<Mic>> sTable = MakeMicrophoneTypeTable({
      {{5, 11}, {M::kEQ02}},
      {{6}, {M::kGain2}},
      {{7}, {M::kCS, M::kGain2}},
      {{12}, {M::kDC2, M::kEQ02}},
      {{13}, {M::kCS, M::kDC2, M::kEQ02}},
      {{14}, {M::kGain2, M::kEQ02}},
      {{22, 33, 35}, {M::kDC2}},
      {{23, 34}, {M::kCS, M::kDC2}},
      {{39}, {M::kSens2}},
      {{40, 41, 42}, {M::kCS, M::kSens2}},
  });
  return sTable;
}

const std::map<uint32_t, std::vector<Mic>>& BeamformerOutputTable() {
  using M = Mic;
  // This table decides which types are valid for beamformed chains. The row with the empty list
  // matters for that reason: those types end at the beamformer, and dropping the row would make
  // them log an error.
  static const std::map<uint32_t, std::vector<Mic>> sTable = MakeMicrophoneTypeTable({
      {{0}, {M::kMdp}},
      {{2, 3, 5, 6, 7, 9, 11, 12, 13, 14}, {}},
      {{8}, {M::kAGC, M::kMdp, M::kEQ0, M::kSfcl}},
      {{17}, {M::kOcns, M::kMdp, M::kEQ0, M::kSfcl}},
      {{19}, {M::kOcns, M::kAGC, M::kMdp, M::kEQ0, M::kSfcl}},
      {{20, 22, 23}, {M::kEQ0, M::kAGC, M::kSfcl}},
      {{32}, {M::kAGC, M::kMdp, M::kEQ0, M::kCF0}},
      {{33, 34}, {M::kEQ0, M::kAGC, M::kMdp, M::kEQ1, M::kCF0}},
      {{35, 41}, {M::kTmst, M::kAGC, M::kMstk, M::kCF0}},
      {{36, 39, 40}, {M::kAGC, M::kMstk, M::kEQ0, M::kCF0}},
      {{37}, {M::kTmst, M::kLdnm, M::kAGC, M::kMstk, M::kCF0}},
      {{38}, {M::kTmst, M::kLdnm, M::kMstk, M::kCF0}},
      {{42}, {M::kAGC, M::kTmst, M::kLdnm, M::kMstk, M::kCF0}},
  });
  return sTable;
}

// Bundles the arguments of one build so that AppendProcessor can be driven by table rows. It owns
// nothing: the references and pointers belong to the calling function or its caller, so it must
// not be kept after the build.
struct MicrophoneChain {
  // The chain being built. Every append goes straight into this record, so the order of the calls
  // fixes the order of the blocks.
  DSPChainConfig& record;
  const char* strip;
  QBStringRef model;
  TuningPListMgr* strips;
  uint32_t microphoneIndex;
  const TuningNameMap& names;
  // Read by kEQP alone, so it may be null for chains whose rows don't contain that processor.
  const char* eqPresetName;
  const boost::optional<uint32_t>& ocnsOutputBusCount;
  float fixedGainDB;
  const std::vector<uint32_t>& selectorChannels;
  uint32_t selectorInputChannels;
};

// Translates one table entry into the call that adds its block to the end of the record's list.
// Presets come from the strip, from a name in the tuning map or from the chain's own values,
// depending on the processor.
void AppendProcessor(const MicrophoneChain& chain, Mic processor) {
  DSPBlockList& blocks = chain.record.mBlocks;
  switch (processor) {
    case Mic::kFIRIfNamed:
      // The optional form gives up quietly when there is no 'firf' name. Plain kFIR enters below
      // this test and looks the name up with at, so for it the name has to exist.
      if (chain.names.count(FourCC("firf")) == 0) return;
      [[fallthrough]];
    case Mic::kFIR:
      return AddFIRFilterBlock(blocks, chain.strip, chain.strips, chain.microphoneIndex,
                               chain.names.at(FourCC("firf")), chain.model);
    case Mic::kDC:
      return AddDccbProcessorBlock(blocks, chain.strip, chain.strips, boost::none);
    case Mic::kEQ0:
    case Mic::kEQ1:
      // The two forms differ only in the index, 0 or 1, which lets one chain hold two equalisers
      // from the same strip, as types 17 and 32 do with their separate entries.
      return AddNbeqProcessorBlock(blocks, chain.strip, processor == Mic::kEQ0 ? 0 : 1, chain.strips, boost::none);
    case Mic::kEQP:
      return AddGenericPresetEQBlock(blocks, chain.eqPresetName, chain.strips);
    case Mic::kGain:
      return AddFixedGainBlock(blocks, 1, chain.fixedGainDB);
    case Mic::kSens:
      return AddSensProcessorBlock(blocks, chain.strip, chain.names.at(FourCC("sens")).c_str(), chain.strips,
                                   chain.model, boost::none);
    case Mic::kOcns:
      return AddOcnsProcessorBlock(blocks, chain.strip, chain.strips, chain.names.at(FourCC("ocns")), chain.model,
                                   chain.ocnsOutputBusCount);
    case Mic::kAGC:
      return AddStripProcessorBlock(blocks, chain.strip, 0, 0, chain.strips, FourCC("agc2"), nullptr);
    case Mic::kSfcl:
      return AddStripProcessorBlock(blocks, chain.strip, 0, 0, chain.strips, FourCC("sfcl"), nullptr);
    case Mic::kTmst:
      return AddStripProcessorBlock(blocks, chain.strip, 0, 0, chain.strips, FourCC("tmst"), nullptr);
    case Mic::kLdnm:
      return AddLdnmProcessorBlock(blocks, chain.strip, chain.strips);
    case Mic::kMdp:
    case Mic::kMdpStar:
      // Both forms add an 'mdp2' block; the option is true for kMdp and false for kMdpStar.
      return AddStripProcessorBlockWithOptions(blocks, chain.strip, 0, chain.strips, FourCC("mdp2"),
                                               processor == Mic::kMdp, boost::none);
    case Mic::kMstk:
      return AddStripProcessorBlockWithOptions(blocks, chain.strip, 0, chain.strips, FourCC("mstk"), true, boost::none);
    case Mic::kCF0:
    case Mic::kCF1:
      return AddCfrkProcessorBlock(blocks, chain.strip, processor == Mic::kCF0 ? 0 : 1, chain.strips, boost::none);
    case Mic::kDC2:
      // The forms ending in 2 pass a channel count of 2, where the plain ones pass none. They run
      // ahead of the beamformer, which is set up for two channels in and one out.
      return AddDccbProcessorBlock(blocks, chain.strip, chain.strips, 2u);
    case Mic::kEQ02:
      return AddNbeqProcessorBlock(blocks, chain.strip, 0, chain.strips, 2u);
    case Mic::kGain2:
      return AddFixedGainBlock(blocks, 2, chain.fixedGainDB);
    case Mic::kSens2:
      return AddSensProcessorBlock(blocks, chain.strip, chain.names.at(FourCC("sens")).c_str(), chain.strips,
                                   chain.model, 2u);
    case Mic::kCS:
      return LoadChannelSelector(blocks, chain.selectorChannels, chain.selectorInputChannels);
  }
}

void AppendProcessors(const MicrophoneChain& chain, const std::map<uint32_t, std::vector<Mic>>& table, uint32_t type) {
  const auto found = table.find(type);
  // An unknown type adds nothing and logs nothing. The beamformer's input table relies on this,
  // since many valid types have no row there; callers that must reject a type check for it
  // themselves.
  if (found == table.end()) return;
  for (const Mic processor : found->second) AppendProcessor(chain, processor);
}

// The beamformer: its strip preset, else the beam index as its parameter 0.
DSPBlockConfig MakeBeamformerMaster(const char* stripName, TuningPListMgr* strips, uint32_t beamIndex,
                                    uint32_t beamformerValue) {
  DSPBlockConfig master{{FourCC("dprt"), VariType(FourCC("bem2"))}};
  // Needs a starting value because SetBypassProperty reads it below even when no preset was found.
  uint32_t bypass = 0;
  if (!FindStripPreset(master, bypass, stripName, 0, strips, FourCC("bem2"))) {
    // Without a strip preset, the block gets a one-entry parameter map, with the index stored as a
    // float: beam 2 becomes parameter 0 = 2.0.
    master.insert_or_assign(FourCC("dpap"), VariType(VariTypeMap{{0u, VariType(static_cast<float>(beamIndex))}}));
  }
  SetProcessorIOChannels(master, 2, 1);
  SetBypassProperty(master, bypass);
  MergeProcessorProperties(master, VariTypeMap{{3709u, VariType(beamformerValue)}});
  return master;
}

// Attaches a second, model-specific preset to a beamformer that is already in the chain. The
// tuning file is loaded first and the dictionary is then fetched by the same name. If either step
// fails, a warning is logged and the chain goes on with the beamformer's own settings.
void AddBeam2Preset(DSPChainConfig& record, const DSPBlockConfig* master, const std::string& presetName,
                    QBStringRef modelFolder, TuningPListMgr* strips) {
  const std::string folder = TL::QB::StringToStdString(modelFolder);
  if (LoadModelTuningFile(strips, presetName.c_str(), modelFolder, TuningPListMgr::kKind_UnitPreset) == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load disk tunings for %s using preset file %s", folder.c_str(),
                   presetName.c_str());
    return;
  }
  const QBDictionaryRef preset = strips->GetStripDictionary(presetName.c_str(), TuningPListMgr::kKind_UnitPreset);
  if (preset == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load MR preset by name for %s: %s", folder.c_str(),
                   presetName.c_str());
    return;
  }
  // The level is tested first so that the preset isn't turned into text when the message would not
  // be logged.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_RoutingUtilities)) {
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Adding supplementary preset for MR block at %p: %s (%s)",
                    static_cast<const void*>(master), presetName.c_str(), QBObjectToString(preset).c_str());
  }
  // The master pointer says which block the preset supplements, so it has to be the address of the
  // block in the record and not that of a copy.
  AddSupplementaryBlock(record, master, CopyDSPBlockConfig(DSPBlockConfig{{FourCC("dpap"), VariType(preset)}}));
}

}  // namespace

// Builds a chain from the model's strip in a fixed order: channel selector, the two early blocks
// of type 35, software volume, then the blocks of the type's table row.
DSPChainConfig GetMicrophoneDSPChain(uint32_t chainType, const char* stripName, QBStringRef modelFolder,
                                     TuningPListMgr* manager, uint32_t voiceProcessingMicrophoneIndex,
                                     const TuningNameMap& tuningNames, const char* eqPresetName, bool softwareVolume,
                                     const std::vector<uint32_t>& selectorChannels, uint32_t selectorInputChannels,
                                     const boost::optional<uint32_t>& ocnsOutputBusCount, double volumeMinimumDB,
                                     double volumeMaximumDB, float fixedGainDB) {
  DSPChainConfig record;
  InitDSPChainConfig(record, stripName != nullptr ? stripName : "", FourCC("dflt"));
  TuningPListMgr* strips = LoadModelStripFile(manager, stripName, modelFolder);
  const MicrophoneChain chain{record,      stripName,    modelFolder,        strips,     voiceProcessingMicrophoneIndex,
                              tuningNames, eqPresetName, ocnsOutputBusCount, fixedGainDB, selectorChannels,
                              selectorInputChannels};

  static const std::set<uint32_t> kSelectorTypes{3, 13, 23, 25, 34, 40, 41, 42};
  // The selector is what separates types that share a row: 2 and 3 have the same processors, but 3
  // selects channels first, and the same goes for 24 and 25 and for 33 and 34.
  if (kSelectorTypes.count(chainType) != 0) LoadChannelSelector(record.mBlocks, selectorChannels, selectorInputChannels);
  // Type 35 needs these two blocks ahead of the software volume, so they are added here and left
  // out of its row. It ends up with the same six processors as type 29, but there the volume
  // stands before all six and here it sits after the filter.
  if (chainType == 35) {
    AppendProcessor(chain, Mic::kDC);
    AppendProcessor(chain, Mic::kFIR);
  }
  if (softwareVolume) AddMicrophoneSoftwareVolume(record, stripName, strips, volumeMinimumDB, volumeMaximumDB);

  const auto found = MicrophoneTypeTable().find(chainType);
  // The record returned for an unknown type isn't blank: it keeps its name and whatever selector
  // or volume blocks were added above.
  if (found == MicrophoneTypeTable().end()) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetMicrophoneDSPChain: Ignoring invalid MicrophoneDSPChainType: %d",
                 static_cast<int>(chainType));
    return record;
  }
  for (const Mic processor : found->second) AppendProcessor(chain, processor);
  return record;
}

DSPChainConfig GetMicrophoneDSPChainConfig(uint32_t chainType, const char* stripName, TuningPListMgr* manager,
                                           bool useGainVolume, float gainDB) {
  DSPChainConfig record;
  InitDSPChainConfig(record, stripName != nullptr ? stripName : "", FourCC("dflt"));
  TuningPListMgr* strips = LoadGenericStripFile(manager, stripName);
  // The cases build on each other by falling through: type 1 is type 0 with a 'dccb' block in
  // front, and types 22 and 23 are type 20 with the same addition. Moving a case or adding a break
  // would change those chains.
  switch (chainType) {
    case 1:
      AddDccbProcessorBlock(record.mBlocks, stripName, strips, boost::none);
      [[fallthrough]];
    case 0:
      AddMicrophoneGainVolume(record, stripName, strips, gainDB);
      return record;
    case 22:
    case 23:
      AddDccbProcessorBlock(record.mBlocks, stripName, strips, boost::none);
      [[fallthrough]];
    case 20:
      // The gain volume takes the place of the equaliser, so a chain has one or the other. Types 0
      // and 1 don't consult this flag and get the gain volume in either case.
      if (useGainVolume) {
        AddMicrophoneGainVolume(record, stripName, strips, gainDB);
      } else {
        AddNbeqProcessorBlock(record.mBlocks, stripName, 0, strips, boost::none);
      }
      AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, strips, FourCC("agc2"), nullptr);
      AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, strips, FourCC("sfcl"), nullptr);
      return record;
    default:
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Ignoring invalid MicrophoneDSPChainType: %d", static_cast<int>(chainType));
      return record;
  }
}

void AddMicrophoneSoftwareVolume(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips,
                                 double minimumDB, double maximumDB) {
  // The block goes in at the current end of the list, so the caller sets the volume's position by
  // when it makes this call: near the front of a plain chain, right after the beamformer in a
  // beamformed one.
  AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, strips, FourCC("vrq2"), nullptr);
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = MakeVariableEQVolumeProperty(minimumDB, maximumDB);
  record.AppendSoftwareVolumeProperty(sFactory, 0);
}

void AddMicrophoneGainVolume(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips, float gainDB) {
  AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, strips, FourCC("vrq2"), nullptr);
  const double gain = static_cast<double>(gainDB);
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = MakeVariableEQVolumeProperty(gain - 6.0, gain + 32.0);
  record.AppendSoftwareVolumeProperty(sFactory, 0);
}

// Builds a two-channel front part, the beamformer and a one-channel rest. For type 34 with
// software volume that gives selector, 'dccb', beamformer, volume and then the five blocks of its
// output row.
DSPChainConfig GetMicrophoneBeamformedDSPChain(uint32_t chainType, const char* stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, uint32_t beamIndex,
                                               const TuningNameMap& tuningNames, uint32_t beamformerValue,
                                               bool softwareVolume, const std::vector<uint32_t>& selectorChannels,
                                               uint32_t selectorInputChannels, double volumeMinimumDB,
                                               double volumeMaximumDB, float fixedGainDB) {
  DSPChainConfig record;
  InitDefaultDSPChainConfig(record, stripName != nullptr ? stripName : "");
  TuningPListMgr* strips = LoadModelStripFile(manager, stripName, modelFolder);
  // The 'bem2' name is required here whatever the type, because each beamformed chain tries to add
  // the supplementary preset.
  const std::string& beam2Preset = tuningNames.at(FourCC("bem2"));
  // The chain refers to this value and doesn't copy it, so it's a local that lives as long as the
  // chain. Being empty, it requests no particular bus count for 'ocns'.
  const boost::optional<uint32_t> noOcnsBusCount;
  // The microphone index is 0 and the equaliser preset name is null because only kFIR, kFIRIfNamed
  // and kEQP read them, and neither beamformer table lists those. A row that adds one of them
  // would need real values here.
  const MicrophoneChain chain{record,      stripName, modelFolder,    strips,      0,
                              tuningNames, nullptr,   noOcnsBusCount, fixedGainDB, selectorChannels,
                              selectorInputChannels};
  AppendProcessors(chain, BeamformerInputTable(), chainType);
  // The block is made shared before it's appended, so that the pointer given to AddBeam2Preset
  // below is that of the very block in the chain.
  const std::shared_ptr<DSPBlockConfig> master =
      CopyDSPBlockConfig(MakeBeamformerMaster(stripName, strips, beamIndex, beamformerValue));
  AppendBlock(record.mBlocks, master);
  AddBeam2Preset(record, master.get(), beam2Preset, modelFolder, strips);
  if (softwareVolume) AddMicrophoneSoftwareVolume(record, stripName, strips, volumeMinimumDB, volumeMaximumDB);
  // Tested here because AppendProcessors would pass over an unknown type without a word. The
  // record returned on this path already holds the beamformer and any software volume.
  if (BeamformerOutputTable().count(chainType) == 0) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetMicrophoneBeamformedDSPChain: Ignoring invalid MicrophoneDSPChainType: %d",
                 static_cast<int>(chainType));
    return record;
  }
  AppendProcessors(chain, BeamformerOutputTable(), chainType);
  return record;
}

// Supplies all four names that the chain builders look up. A model "m1" gives "m1-mrfx-firf-qrnl"
// and so on; the 'sens' name alone has "-bf" at the end.
TuningNameMap MakeMicrophoneTuningNames(const std::string& model) {
  return {{FourCC("firf"), model + "-mrfx-firf-qrnl"},
          {FourCC("ocns"), model + "-mrfx-ocns-qrnl"},
          {FourCC("bem2"), model + "-mrfx-bem2-qrnl"},
          {FourCC("sens"), model + "-mrfx-sens-qrnl-bf"}};
}

bool IsMicrophoneInputProcessingDisabled() {
  // The run-time default can only switch processing off: when it isn't set, the product types
  // below still have it disabled.
  if (RunTimeDefaults::DisableInputProcessing()) return true;
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  return product == 166 || product == 167;
}

}  // namespace ox
