// The output chains beside the built-in speaker's strips: sidetone presets, the speaker and
// external speaker graphs and chains, and the host-side protection graph.
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/DSPGraphConfig_Actions.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/VorrelDataImpl.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/QBTextForms.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"

namespace ox {

using corvail::FourCC;

namespace {

// The factories of the built-in speaker graph, each made once.
const std::shared_ptr<SoftwareVolumeProperty>& LoudspeakerGraphVariableEQFactory() {
  // The range is fixed at -58 to 0 dB and must agree with LoudspeakerCurve, which is passed beside
  // it. Every record that uses the factory shares this one object.
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory = std::make_shared<CurveVariableEQVolumeProperty>(
      FourCC("dspg"), kNoVolumeParameter, -58.0, 0.0, LoudspeakerCurve(), FourCC("volu"), FourCC("veqg"));
  return sFactory;
}

// The protection type is an index into the table: 0 gives 'dflt', 1 'sprt', 2 'clsp' and 3 'clhs'.
// The order of the table is therefore part of its meaning. A value of 4 or more gives 0, which
// matches neither of the codes that GetBuiltInSpeakerDSPGraph tests for its additional data.
uint32_t GraphDeviceType(uint32_t protectionType) {
  static const std::array<uint32_t, 4> kDeviceTypes{FourCC("dflt"), FourCC("sprt"), FourCC("clsp"), FourCC("clhs")};
  return protectionType < kDeviceTypes.size() ? kDeviceTypes[protectionType] : 0u;
}

// The factory calibration's loudspeaker data as a graph property, when there is any.
void AddThieleSmallData(DSPBlockConfig& extra) {
  const TL::QB::ArrayRef thieleSmall = VorrelDataImpl::CopyCalibrationDictionary();
  // Missing calibration data is not an error: the property is left out and the caller goes on to
  // build the graph without it.
  if (!thieleSmall) return;
  OX_LOG_INFO(kLogArea_RoutingUtilities, "Vorrel Speaker Thiele-Small data: %s",
              QBObjectToString(thieleSmall.get()).c_str());
  AddGraphProperty(extra, MakeThieleSmallGraphProperty(thieleSmall.get()));
}

}  // namespace

// Wraps the loader's result so that a null dictionary becomes none, and callers need to test only
// the optional.
boost::optional<VariType> GetSidetonePreset(const char* fileName, const std::string& directory,
                                            TuningPListMgr* manager) {
  const TL::QB::StringRef folder = TL::QB::MakeString(directory.c_str());
  QBDictionaryRef dictionary = GetSidetoneDictionary(fileName, folder.get(), manager);
  if (dictionary == nullptr) return boost::none;
  return VariType(dictionary);
}

// Only type 36 builds a graph. For the other types the call is passed on to the strip chain
// builder, and the graph name, the channel counts and the orientation flag have no effect. The
// graph path fills the extra properties first, then builds the record, then appends the volume
// properties.
void GetBuiltInSpeakerDSPGraph(DSPChainConfig& record, uint32_t chainType, const std::string& graphName,
                               const std::string& stripName, QBStringRef modelFolder, TuningPListMgr* manager,
                               uint32_t protectionType, const std::string& protectionTuningName,
                               uint32_t inputChannels, uint32_t outputChannels, uint32_t telemetryChannels,
                               uint32_t strategy, uint32_t dynamicsSubType, uint32_t volumeUnit, bool orientation) {
  if (chainType != kSpeakerChainType_DSPGraph) {
    GetBuiltInSpeakerDSPChain(record, chainType, stripName.c_str(), modelFolder, manager, protectionType, strategy,
                              protectionTuningName.c_str(), dynamicsSubType, volumeUnit);
    return;
  }
  const uint32_t deviceType = GraphDeviceType(protectionType);
  const std::string graphPath = GetTuningDirectoryPath(modelFolder) + graphName + ".dspg";
  // The first bus carries the audio. With protection type 2, two inputs, two outputs and four
  // telemetry channels, the list becomes {2, 2} and {4, 0}; the telemetry bus has no outputs.
  std::vector<ChannelPair> channelPairs{{inputChannels, outputChannels}};
  if (deviceType == FourCC("clsp")) channelPairs.emplace_back(telemetryChannels, 0);
  DSPBlockConfig extra;
  // Both closed-loop types get the loudspeaker data, but only 'clsp' has the telemetry bus above.
  // The 'clhs' graph for the host, built by GetSpeakerProtectionDSPGraphForHAL, takes the
  // telemetry channels instead.
  if (deviceType == FourCC("clhs") || deviceType == FourCC("clsp")) AddThieleSmallData(extra);
  if (orientation) AddIODelegateEntry(extra, FourCC("dspg"), FourCC("oren"), 1);
  // The strip is looked up by the strip name, while the property strip follows the graph name, so
  // renaming a graph means renaming its .propstrip file too.
  BuildDSPGraphChainConfig(record, stripName, deviceType, graphPath, stripName, graphName + ".propstrip", manager,
                           channelPairs, &extra, 0.0f);
  // These calls add to the record that the build has just filled, so they have to come after it.
  // The thermal and loudness properties don't depend on the strategy.
  AppendThermalGraphVolumeProperty(stripName.c_str(), record);
  AppendLoudnessCurveVolumeProperty(stripName.c_str(), record);
  // The strategy adds at most one further volume property. A strategy other than these two adds
  // none and is not reported.
  if (strategy == kVolumeStrategy_VariableEQ) {
    record.AppendSoftwareVolumeProperty(LoudspeakerGraphVariableEQFactory(), 0);
  } else if (strategy == kVolumeStrategy_VolumeUnit) {
    record.AppendSoftwareVolumeProperty(GraphVolumeFactory(), 0);
  }
}

void GetSpeakerProtectionDSPGraphForHAL(DSPChainConfig& record, const std::string& name, QBStringRef modelFolder,
                                        TuningPListMgr* manager, uint32_t inputChannels, uint32_t outputChannels,
                                        uint32_t telemetryChannels) {
  // The path library puts in the separators here, so the folder needs no trailing one. An absolute
  // path on the right of the slash operator would replace everything before it, so the model
  // folder and the name have to be relative.
  const std::string path = (std::filesystem::path(kTuningRootPath.c_str()) / TL::QB::StringToStdString(modelFolder) /
                            kTuningHALFolderName / (name + ".dspg"))
                               .string();
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "configuring SpeakerProtection DSPGraph For HAL from %s", path.c_str());
  DSPBlockConfig extra;
  // The device type is fixed at 'clhs' here, so the loudspeaker data is asked for without a test
  // of the protection type.
  AddThieleSmallData(extra);
  BuildDSPGraphChainConfig(record, name, FourCC("clhs"), path, name, name, manager,
                           {{inputChannels, outputChannels}, {telemetryChannels, 0}}, &extra, 0.0f);
  // The build returns no status, so an empty block list is the sign of a failed load. The record
  // stays empty in that case, and product type 0 is exempt from the message.
  if (record.mBlocks.empty() && PlatformUtilities_Kelvane::GetProductType() != 0) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetSpeakerProtectionDSPGraphForHAL() - config didn't load properly");
  }
}

// The data is not checked for null here; AddThieleSmallData calls this only after it has found
// some.
VariTypeMap MakeThieleSmallGraphProperty(QBTypeRef thieleSmall) {
  // The graph holds the data itself, retained, rather than its address.
  return MakeGraphObjectProperty(FourCC("spts"), thieleSmall);
}

void GetExternalSpeakerDSPChain(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                                TuningPListMgr* manager) {
  // The record is initialised before the type is checked, so a refused type still leaves a named
  // default record behind instead of the caller's old contents.
  InitDefaultDSPChainConfig(record, stripName);
  // The two accepted types build the same blocks. What sets general and movie apart is the strip
  // name that the caller passes along with the type.
  if (chainType != kSpeakerChainType_ExternalLateNightGeneral && chainType != kSpeakerChainType_ExternalLateNightMovie) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "GetExternalSpeakerDSPChain: Ignoring invalid SpeakerDSPChainType: %d",
                 static_cast<int>(chainType));
    return;
  }
  // All four blocks take their settings from this one strip file. The two 'cfrk' blocks are told
  // apart by their index, 0 and 1, so these numbers must stay different.
  TuningPListMgr* strips = LoadGenericStripFile(manager, stripName);
  AddCfrkProcessorBlock(record.mBlocks, stripName, 0, strips, boost::none);
  AddStripProcessorBlock(record.mBlocks, stripName, 0, 0, strips, FourCC("mozs"), nullptr);
  AddCfrkProcessorBlock(record.mBlocks, stripName, 1, strips, boost::none);
  AddNbeqProcessorBlock(record.mBlocks, stripName, 0, strips, boost::none);
}

void GetExternalSpeakerLateNightDSPChains(DSPChainConfig& general, DSPChainConfig& movie, TuningPListMgr* manager) {
  GetExternalSpeakerDSPChain(general, kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight_general",
                             manager);
  // The remap changes both the type and the strip, so the movie record is then built with the same
  // arguments as the general one. It is filled in either case, and callers don't need to know
  // about the feature.
  if (tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general")) {
    GetExternalSpeakerDSPChain(movie, kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight_general",
                               manager);
  } else {
    GetExternalSpeakerDSPChain(movie, kSpeakerChainType_ExternalLateNightMovie, "external_speaker_latenight_movie",
                               manager);
  }
}

// The late-night general type is used here because GetExternalSpeakerDSPChain accepts only types
// 37 and 38; the tuning itself comes from the two strip names.
void GetKestrinDSPChains(DSPChainConfig& voicemail, DSPChainConfig& spokenAudio, TuningPListMgr* manager) {
  GetExternalSpeakerDSPChain(voicemail, kSpeakerChainType_ExternalLateNightGeneral, "kestrin_voicemail", manager);
  GetExternalSpeakerDSPChain(spokenAudio, kSpeakerChainType_ExternalLateNightGeneral, "kestrin_spoken_audio", manager);
}

// The chain type is unnamed because it has no influence on the result: the graph name selects the
// file, and the strip name selects the tuning. Callers that want another variant must change one
// of those names, not just the type.
void GetExternalSpeakerDSPGraph(DSPChainConfig& record, uint32_t, const char* graphName, const char* stripName,
                                TuningPListMgr* manager, const boost::optional<uint32_t>& inputChannels,
                                const boost::optional<uint32_t>& outputChannels) {
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  const std::string path = GetTuningDirectoryPath(generic.get()) + graphName + ".dspg";
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "DSP graph path for external speaker chain: %s", path.c_str());
  // No property strip is given, and unset channel counts are handed on as unset rather than
  // replaced by a default here.
  MakeDSPGraphChainConfig(record, stripName, path, std::string(stripName), boost::none, manager, inputChannels,
                          outputChannels, nullptr, 0.0f);
}

void GetExternalSpeakerLateNightDSPGraph(DSPChainConfig& record, TuningPListMgr* manager) {
  // Both branches load the same graph file, "external_speaker_latenight", and differ only in the
  // strip applied to it. The feature is queried on each call, so its state at build time decides.
  if (tellix::IsFeatureEnabled("Orvex", "remap_movie_mode_to_general")) {
    GetExternalSpeakerDSPGraph(record, kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight",
                               "external_speaker_latenight_general", manager, boost::none, boost::none);
  } else {
    GetExternalSpeakerDSPGraph(record, kSpeakerChainType_ExternalLateNightMovie, "external_speaker_latenight",
                               "external_speaker_latenight_movie", manager, boost::none, boost::none);
  }
}

// The general graph is built directly and the movie graph through the function above, which keeps
// the remap decision in one place. With the remap on, both records come from the same graph and
// strip.
void GetExternalSpeakerLateNightDSPGraphs(DSPChainConfig& general, DSPChainConfig& movie, TuningPListMgr* manager) {
  GetExternalSpeakerDSPGraph(general, kSpeakerChainType_ExternalLateNightGeneral, "external_speaker_latenight",
                             "external_speaker_latenight_general", manager, boost::none, boost::none);
  GetExternalSpeakerLateNightDSPGraph(movie, manager);
}

void GetKestrinDSPGraphs(DSPChainConfig& voicemail, DSPChainConfig& spokenAudio, TuningPListMgr* manager) {
  // Graph and strip share one name here, unlike the late-night graphs, where one graph serves two
  // strips. The counts are fixed at two in and two out, while the late-night graphs leave them
  // unset.
  GetExternalSpeakerDSPGraph(voicemail, kSpeakerChainType_ExternalLateNightGeneral, "kestrin_voicemail",
                             "kestrin_voicemail", manager, 2u, 2u);
  GetExternalSpeakerDSPGraph(spokenAudio, kSpeakerChainType_ExternalLateNightGeneral, "kestrin_spoken_audio",
                             "kestrin_spoken_audio", manager, 2u, 2u);
}

}  // namespace ox
