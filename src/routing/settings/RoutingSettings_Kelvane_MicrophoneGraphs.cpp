// The built-in, headset and voice-recognition microphones' graph chains, the beamformed graph, and
// the graph properties they share.
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

// The folder path and the file name are joined without a separator, so the directory path has to
// end in one.
std::string GraphPath(QBStringRef folder, const std::string& graphName) {
  return GetTuningDirectoryPath(folder) + graphName + ".dspg";
}

// {"MRName": "MRVariableEQV2", "ID": true, "data": 1}
VariType VariableEQBoxProperty() {
  // The value goes into the dictionary as the four raw bytes of a uint32_t in host byte order, not
  // as a number object.
  const uint32_t one = 1;
  QBDataRef data = QBDataCreate(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(&one), sizeof(one));
  // The null check comes before the data is wrapped, so a failed creation throws instead of
  // putting a null value into the dictionary.
  if (data == nullptr) throw TL::QB::MakeConstructError();
  const TL::QB::DictionaryRef property = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      MakeVariableEQBoxName(), TL::QB::KeyValuePair("ID", kQBBooleanTrue),
      TL::QB::KeyValuePair(TL::QB::MakeString("data"), TL::QB::ObjectRef(data))});
  return VariType(property.get());
}

// A null preset name means that the graph has no supplementary EQ, so callers may pass their
// optional name on unchecked. A preset that can't be made is skipped too, and the properties stay
// as they were.
void AddSupplementaryNbeqPreset(DSPBlockConfig& properties, const char* presetName, TuningPListMgr* manager) {
  if (presetName == nullptr) return;
  const boost::optional<VariTypeMap> preset = MakeSupplementaryPreset(
      presetName, "MRNBandEQ", [manager, presetName] { return LoadGenericPresetFile(manager, presetName); });
  if (preset) MergeProcessorProperties(properties, *preset);
}

}  // namespace

// The tuning names must hold a 'firf' entry: at() throws std::out_of_range when it is absent, and
// an entry with an empty file name fails the precondition. Any chain type that asks for the FIR
// handler therefore depends on that entry.
const SampleRateInterestHandlerConfig* MakeFIRSampleRateHandlerConfig(const TuningNameMap& tuningNames,
                                                                      uint32_t microphoneIndex,
                                                                      QBStringRef modelFolder) {
  const std::string& fileName = tuningNames.at(FourCC("firf"));
  OX_PRECONDITION(kLogArea_RoutingUtilities, !fileName.empty());
  return MakeSampleRateHandlerConfig(microphoneIndex, GetFIRCoefficientsPath(modelFolder, fileName));
}

TL::QB::KeyValuePair MakeVariableEQBoxName() {
  return TL::QB::KeyValuePair(TL::QB::MakeString("MRName"), TL::QB::MakeString("MRVariableEQV2"));
}

// The gains travel as a packed float array whose size is given in bytes, so one gain makes 4 bytes
// and a pair makes 8. An empty list is refused, as it would give a property with no data.
VariTypeMap MakeGainGraphProperty(const std::vector<float>& gainsDB) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, !gainsDB.empty());
  return MakeGraphDataProperty(FourCC("gndb"), gainsDB.data(), gainsDB.size() * sizeof(float));
}

// Turns two lists of one-based channels into a single zero-based index array, with the B list
// first. For example, A = {1, 2} and B = {3} give the indexes {2, 0, 1}, logged as "{ 2, 0, 1 }".
// Swapping the lists changes which channel lands in which position.
void AddChannelSelectorMap(DSPBlockConfig& graphProperties, const std::vector<uint32_t>& channelsA,
                           const std::vector<uint32_t>& channelsB) {
  // With no channels at all the property is left out, rather than added with an empty array.
  if (channelsA.empty() && channelsB.empty()) return;
  std::vector<uint32_t> indexes;
  std::string text;
  for (const std::vector<uint32_t>* list : {&channelsB, &channelsA}) {
    for (const uint32_t channel : *list) {
      // One-based: a 0 names no channel.
      OX_PRECONDITION(kLogArea_RoutingUtilities, channel != 0);
      // The precondition above has to come first: the subtraction is unsigned, so a 0 would wrap
      // to 4294967295.
      indexes.push_back(channel - 1);
      text += (text.empty() ? "" : ", ") + std::to_string(channel - 1);
    }
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Adding channel selector map %s", ("{ " + text + " }").c_str());
  // The 4 is the byte size of one uint32_t index, so three channels give 12 bytes. It has to
  // change along with the element type of the vector.
  AddGraphProperty(graphProperties, MakeGraphDataProperty(FourCC("chsl"), indexes.data(), indexes.size() * 4));
}

// The factory is a function-local static, built on the first call and returned by reference
// afterwards. The arguments of later calls go through the precondition but don't alter the range:
// after a first call with -40 and 0, a call with -60 and 0 still gets -40 to 0.
const std::shared_ptr<SoftwareVolumeProperty>& GetMicrophoneGraphVolumeFactory(double minimumDB, double maximumDB) {
  // Only the pair 0 and 0 is refused, as a range that was not filled in; a single zero, such as a
  // maximum of 0 dB, is valid.
  OX_PRECONDITION(kLogArea_RoutingUtilities, !(minimumDB == 0.0 && maximumDB == 0.0));
  // Every microphone graph shares the range of the first that asked.
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = std::make_shared<CurveVariableEQVolumeProperty>(
      FourCC("dspg"), kNoVolumeParameter, minimumDB, maximumDB, VLVolumeCurve(0, minimumDB, maximumDB),
      FourCC("volu"), FourCC("veqg"));
  return sFactory;
}

// Works in three stages: the chain type selects the properties, the graph file is turned into a
// record with them, and the software volume is appended to that record. A property added after the
// build call would not reach the graph, so new ones belong before it.
DSPChainConfig GetMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName, const char* stripName,
                                     QBStringRef modelFolder, TuningPListMgr* manager, uint32_t microphoneIndex,
                                     const TuningNameMap& tuningNames, const char* eqPresetName, bool softwareVolume,
                                     ChannelPair bus0, const std::vector<uint32_t>& channelsA,
                                     const std::vector<uint32_t>& channelsB, uint32_t bus1Inputs, double minimumDB,
                                     double maximumDB, float gainDB) {
  // The name is converted to std::string below, which is undefined for a null pointer.
  OX_PRECONDITION(kLogArea_RoutingUtilities, stripName != nullptr);
  DSPBlockConfig properties;
  VariTypeList dependent;
  // The handler is stored under 'sihc' as an untyped address, with its const cast away to fit the
  // variant. Nothing in this function frees it, and whoever reads the entry has to cast it back to
  // the same type.
  const auto fir = [&] {
    const SampleRateInterestHandlerConfig* handler =
        MakeFIRSampleRateHandlerConfig(tuningNames, microphoneIndex, modelFolder);
    properties.insert_or_assign(FourCC("sihc"), VariType(const_cast<void*>(static_cast<const void*>(handler))));
  };
  // The box property is added only without software volume; with it, the shared volume property
  // appended at the end takes its place.
  const auto variableEQ = [&] {
    if (!softwareVolume) AddGraphProperty(properties, VariTypeMap{{FourCC("bxpr"), VariableEQBoxProperty()}});
  };
  // The pairs are collected first and stored after the switch as one 'ddpr' list, because
  // insert_or_assign replaces an earlier entry under the same key.
  const auto trimGains = [&] {
    dependent.emplace_back(VariTypePair(VariType(FourCC("pmbi")), VariType(FourCC("trim"))));
  };
  switch (chainType) {
    case 2:
    case 24:
    case 36:
    case 37:
    case 38:
    case 39:
      // These types have no software volume variant, so asking for one is a caller error and not
      // something to ignore.
      OX_PRECONDITION(kLogArea_RoutingUtilities, !softwareVolume);
      fir();
      AddSupplementaryNbeqPreset(properties, eqPresetName, manager);
      break;
    case 14:
      fir();
      variableEQ();
      // This graph takes one gain value, while the beamformed graph of the same type takes a pair.
      AddGraphProperty(properties, MakeGainGraphProperty({gainDB}));
      break;
    // Uses the same two steps as the first group, but permits software volume and merges the
    // preset first. The handler is set last here, so it replaces any 'sihc' entry that the preset
    // may have brought.
    case 16:
      AddSupplementaryNbeqPreset(properties, eqPresetName, manager);
      fir();
      break;
    case 20:
    case 29:
      fir();
      break;
    case 41:
      fir();
      variableEQ();
      break;
    // Shares the trim entry with type 44 and differs from it by the additional 'uior' delegate.
    case 43:
      trimGains();
      AddIODelegateEntry(properties, FourCC("dspg"), FourCC("uior"), 0);
      break;
    case 44:
      trimGains();
      break;
    case 45:
      // This type needs both lists, which the common step below would not enforce: that step
      // accepts one empty list and builds a shorter map.
      OX_PRECONDITION(kLogArea_RoutingUtilities, !channelsA.empty() && !channelsB.empty());
      break;
    // Other types are not an error: they get the plain graph, with a channel map if channels were
    // given.
    default:
      break;
  }
  AddChannelSelectorMap(properties, channelsA, channelsB);
  if (!dependent.empty()) properties.insert_or_assign(FourCC("ddpr"), VariType(dependent));
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Configuring microphone dsp from %s", path.c_str());
  DSPChainConfig record;
  // The second bus has inputs only, hence its output count of 0, and it is passed even when
  // bus1Inputs is 0.
  BuildDSPGraphChainConfig(record, stripName, FourCC("dflt"), path, std::string(stripName), std::string(stripName),
                           manager, {bus0, ChannelPair(bus1Inputs, 0)}, &properties, 0.0f);
  if (softwareVolume) record.AppendSoftwareVolumeProperty(GetMicrophoneGraphVolumeFactory(minimumDB, maximumDB), 0);
  return record;
}

// The beam index, beamformer value, preset and gain take effect only for the chain types listed
// below. For any other type they are ignored without a message, and just the channel map and the
// software volume can apply.
DSPChainConfig GetBeamformedMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName,
                                               const std::string& stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, uint32_t beamIndex,
                                               const boost::optional<std::string>& beamformerPreset,
                                               uint32_t beamformerValue, bool softwareVolume, uint32_t inputChannels,
                                               uint32_t outputChannels, const std::vector<uint32_t>& channels,
                                               double minimumDB, double maximumDB, float gainDB) {
  OX_LOG_NOTE(kLogArea_RoutingUtilities,
              "Mic graph: %s, strip: %s, shortname: %s, Beam2 Presetfile: %s SoftwareVolume: %s", graphName.c_str(),
              stripName.c_str(), TL::QB::StringToStdString(modelFolder).c_str(),
              beamformerPreset ? beamformerPreset->c_str() : "None", softwareVolume ? "true" : "false");
  DSPBlockConfig properties;
  if (IsOneOf(chainType, {5, 7, 14, 20, 23, 36, 37, 38, 39, 41})) {
    // The index is sent as a float, so beam 2 becomes 2.0.
    properties.insert_or_assign(FourCC("dpap"), VariType(VariTypeMap{{FourCC("bidx"), VariType(static_cast<float>(beamIndex))}}));
    AddGraphProperty(properties, MakeGraphDataProperty(FourCC("srvr"), &beamformerValue, sizeof(beamformerValue)));
    if (beamformerPreset) {
      const std::string& name = *beamformerPreset;
      // The preset is loaded with the model folder, unlike the EQ preset of the plain microphone
      // graph, which comes from the generic loader. If it can't be made, the graph is still built
      // without it.
      const boost::optional<VariTypeMap> preset = MakeSupplementaryPreset(name.c_str(), "MRBeam2", [&] {
        return LoadModelTuningFile(manager, name.c_str(), modelFolder, TuningPListMgr::kKind_UnitPreset);
      });
      if (preset) MergeProcessorProperties(properties, *preset);
    }
    // The same gain is sent twice, so -3 dB becomes the array {-3, -3}.
    if (chainType == 7 || chainType == 14) AddGraphProperty(properties, MakeGainGraphProperty({gainDB, gainDB}));
    if ((chainType == 14 || chainType == 41) && !softwareVolume) {
      MergeProcessorProperties(properties, VariTypeMap{{FourCC("bxpr"), VariableEQBoxProperty()}});
    }
  }
  // With the B list empty, the channels keep their order and are only shifted to zero-based: {1,
  // 3} becomes {0, 2}.
  AddChannelSelectorMap(properties, channels, {});
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Configuring microphone dsp from %s", path.c_str());
  DSPChainConfig record;
  MakeDSPGraphChainConfig(record, stripName, path, stripName, stripName, manager, inputChannels, outputChannels,
                          &properties, 0.0f);
  // This is the same factory that GetMicrophoneDSPGraph uses, so whichever of the two asks first
  // sets the range for both.
  if (softwareVolume) record.AppendSoftwareVolumeProperty(GetMicrophoneGraphVolumeFactory(minimumDB, maximumDB), 0);
  return record;
}

// The graph name also serves as the strip name, and no extra properties are passed. The first bus
// pairs busA inputs with busB outputs; the second has busC inputs and no outputs.
DSPChainConfig GetMicVoiceRecognitionDSPGraph(const std::string& graphName, TuningPListMgr* manager,
                                              QBStringRef modelFolder, uint32_t busA, uint32_t busB, uint32_t busC) {
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring MicVoiceRecognition dsp from %s", path.c_str());
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, graphName, FourCC("dflt"), path, graphName, graphName, manager,
                           {ChannelPair(busA, busB), ChannelPair(busC, 0)}, nullptr, 0.0f);
  // A failed load shows as a record without blocks. It is logged only when the product type is not
  // 0, and the record is returned either way, so callers must cope with an empty one.
  if (record.mBlocks.empty() && PlatformUtilities_Kelvane::GetProductType() != 0) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetMicVoiceRecognitionDSPGraph() - config didn't load properly");
  }
  return record;
}

// The graph comes from the "Generic" folder and not from a model's folder. The gain is handed to
// the chain builder itself, where the other microphone graphs pass 0 dB, and the channel counts
// are left unset.
DSPChainConfig GetHeadsetMicrophoneDSPGraph(const std::string& graphName, TuningPListMgr* manager, float gainDB) {
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  const std::string path = GraphPath(generic.get(), graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring headset - mic dsp from %s", path.c_str());
  DSPChainConfig record;
  MakeDSPGraphChainConfig(record, graphName, path, graphName, boost::none, manager, boost::none, boost::none, nullptr,
                          gainDB);
  return record;
}

}  // namespace ox
