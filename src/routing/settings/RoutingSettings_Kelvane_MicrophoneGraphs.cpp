// The built-in and headset microphones' graph chains, and the strip-based beamformed chain.
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

std::string GraphPath(QBStringRef folder, const std::string& graphName) {
  return GetTuningDirectoryPath(folder) + graphName + ".dspg";
}

// One property for every microphone graph, over the range of its first caller.
void AddGraphSoftwareVolume(DSPChainConfig& record, double minimumDB, double maximumDB) {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = std::make_shared<CurveVariableEQVolumeProperty>(
      FourCC("dspg"), kNoVolumeParameter, minimumDB, maximumDB, VLVolumeCurve(0, minimumDB, maximumDB),
      FourCC("volu"), FourCC("veqg"));
  record.AppendSoftwareVolumeProperty(sFactory, 0);
}

VariTypeList ChannelList(const std::vector<uint32_t>& channels) {
  VariTypeList list;
  for (const uint32_t channel : channels) list.emplace_back(channel);
  return list;
}

}  // namespace

DSPChainConfig GetMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName, const std::string& stripName,
                                     QBStringRef modelFolder, TuningPListMgr* manager, bool softwareVolume,
                                     ChannelPair bus0, const std::vector<uint32_t>& channels1,
                                     const std::vector<uint32_t>& channels2, uint32_t bus1Inputs, double minimumDB,
                                     double maximumDB, float gainDB) {
  const bool takesNoVolume = chainType == 2 || chainType == 5 || chainType == 24;
  OX_PRECONDITION(kLogArea_RoutingUtilities, !(softwareVolume && takesNoVolume));
  OX_PRECONDITION(kLogArea_RoutingUtilities, chainType != 45 || (!channels1.empty() && !channels2.empty()));
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Configuring microphone dsp from %s", path.c_str());
  DSPBlockConfig extra;
  if (!channels1.empty() || !channels2.empty()) {
    VariTypeList selector = ChannelList(channels1);
    for (const VariType& channel : ChannelList(channels2)) selector.push_back(channel);
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Adding channel selector map of %zu channels", selector.size());
    extra.emplace(FourCC("chsl"), VariType(selector));
  }
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, graphName, FourCC("dflt"), path, stripName, stripName, manager,
                           {bus0, ChannelPair(bus1Inputs, 0)}, &extra, chainType == 14 ? gainDB : 0.0f);
  if (softwareVolume) AddGraphSoftwareVolume(record, minimumDB, maximumDB);
  return record;
}

DSPChainConfig GetBeamformedMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName,
                                               const std::string& stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, float beamIndex,
                                               const boost::optional<std::string>& beamformerPreset,
                                               bool softwareVolume, ChannelPair bus0,
                                               const std::vector<uint32_t>& channels, double minimumDB,
                                               double maximumDB, float gainDB) {
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities,
              "Mic graph: %s, strip: %s, shortname: %s, Beam2 Presetfile: %s SoftwareVolume: %s", path.c_str(),
              stripName.c_str(), graphName.c_str(), beamformerPreset ? beamformerPreset->c_str() : "None",
              softwareVolume ? "true" : "false");
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Configuring microphone dsp from %s", path.c_str());
  DSPBlockConfig extra{{FourCC("bidx"), VariType(beamIndex)}};
  if (beamformerPreset) extra.emplace(FourCC("bem2"), VariType(*beamformerPreset));
  if (!channels.empty()) extra.emplace(FourCC("chsl"), VariType(ChannelList(channels)));
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, graphName, FourCC("dflt"), path, stripName, stripName, manager, {bus0}, &extra,
                           chainType == 14 ? gainDB : 0.0f);
  if (softwareVolume) AddGraphSoftwareVolume(record, minimumDB, maximumDB);
  return record;
}

DSPChainConfig GetMicVoiceRecognitionDSPGraph(const std::string& graphName, TuningPListMgr* manager,
                                              QBStringRef modelFolder, uint32_t busA, uint32_t busB, uint32_t busC) {
  const std::string path = GraphPath(modelFolder, graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring MicVoiceRecognition dsp from %s", path.c_str());
  DSPChainConfig record;
  BuildDSPGraphChainConfig(record, graphName, FourCC("dflt"), path, boost::none, boost::none, manager,
                           {ChannelPair(busA, busB), ChannelPair(busC, 0)}, nullptr, 0.0f);
  if (record.mBlocks.empty()) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetMicVoiceRecognitionDSPGraph() - config didn't load properly");
  }
  return record;
}

DSPChainConfig GetHeadsetMicrophoneDSPGraph(const std::string& graphName, TuningPListMgr* manager, float gainDB) {
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  const std::string path = GraphPath(generic.get(), graphName);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring headset - mic dsp from %s", path.c_str());
  DSPChainConfig record;
  MakeDSPGraphChainConfig(record, graphName, path, boost::none, boost::none, manager, boost::none, boost::none,
                          nullptr, gainDB);
  return record;
}

DSPChainConfig GetMicrophoneBeamformedDSPChain(uint32_t chainType, const char* stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, float beamIndex,
                                               const TuningNameMap& tuningNames, bool softwareVolume,
                                               double minimumDB, double maximumDB, float gainDB) {
  DSPChainConfig record;
  InitDSPChainConfig(record, stripName != nullptr ? stripName : "", FourCC("dflt"));
  TuningPListMgr* strips = LoadModelStripFile(manager, stripName, modelFolder);
  DSPBlockConfig beamformer = MakeDSPBlockConfig(stripName, 0, 0, strips, FourCC("bem2"), nullptr);
  MergeProcessorProperties(beamformer, VariTypeMap{{FourCC("bidx"), VariType(beamIndex)}});
  const auto preset = tuningNames.find(FourCC("bem2"));
  if (preset != tuningNames.end()) beamformer.emplace(FourCC("dpap"), VariType(preset->second));
  AppendBlock(record.mBlocks, CopyDSPBlockConfig(beamformer));
  if (chainType == 14) AddFixedGainBlock(record.mBlocks, 1, gainDB);
  if (softwareVolume) AddMicrophoneSoftwareVolume(record, stripName, strips, minimumDB, maximumDB);
  return record;
}

}  // namespace ox
