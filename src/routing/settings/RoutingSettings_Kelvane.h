// The chain settings: where the tuning files lie and how they are loaded, and the builders that
// turn them into DSP chain descriptions while the routing database is built.
// Called on the thread that builds the routing database (never on an IO thread); a builder's
// tuning manager is used by that thread only. The shared volume properties and constant tables
// are made once and only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "dsp/TuningPListMgr.h"
#include "fennick/QBBase.h"
#include "dsp/DSPGraphConfigData.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "utilities/TolvaneQB.h"
#include "utilities/TuningRoot.h"

namespace ox {

struct SampleRateInterestHandlerConfig;
class SoftwareVolumeProperty;
class ThermalVolumeProperty;
class VLVolumeCurve;

// --- Tuning-file lookup ---------------------------------------------------------------------------

// The folder of host-side graph tunings.
extern const char* const kTuningHALFolderName;

// Each loader gives the manager back when the file loaded, else null (a null manager at once,
// without a line). The model folder is the hardware model name.
TuningPListMgr* LoadGenericStripFile(TuningPListMgr* manager, const char* fileName);
TuningPListMgr* LoadModelStripFile(TuningPListMgr* manager, const char* fileName, QBStringRef modelFolder);
TuningPListMgr* LoadHeadphonesPresetFile(TuningPListMgr* manager, const char* fileName);
TuningPListMgr* LoadModelTuningFile(TuningPListMgr* manager, const char* fileName, QBStringRef modelFolder,
                                    uint32_t kind);
TuningPListMgr* LoadGenericPresetFile(TuningPListMgr* manager, const char* fileName);
// Logs nothing: its callers name the folder in their own lines.
TuningPListMgr* LoadGenericTuningFile(TuningPListMgr* manager, const char* folder, const char* fileName,
                                      uint32_t kind);

// Load and look up in one step; the dictionary stays the manager's.
QBDictionaryRef GetANCDictionary(const char* name, QBStringRef modelFolder, TuningPListMgr* manager);
QBDictionaryRef GetSidetoneDictionary(const char* name, QBStringRef modelFolder, TuningPListMgr* manager);

// <root>/<folder>/OXT/
std::string GetTuningDirectoryPath(QBStringRef folder);
// <root>/<model>/MR/<file>.plist
std::string GetFIRCoefficientsPath(QBStringRef modelFolder, const std::string& file);
// The name beside the graph file, given the suffix unless the name already holds it.
std::string GetSiblingFilePath(const std::string& graphPath, const std::string& name, const std::string& suffix);

// --- Processor configurations ---------------------------------------------------------------------

// Stores the preset of the index-th matching effect of the first strip that has one under 'dpap'
// and its bypass in ioBypass; false when no preset was stored.
bool FindStripPreset(DSPBlockConfig& config, uint32_t& ioBypass, const char* stripName, uint32_t index,
                     TuningPListMgr* manager, uint32_t subType);
DSPBlockConfig MakeDSPBlockConfig(const char* stripName, uint32_t index, uint32_t initialBypass,
                                  TuningPListMgr* manager, uint32_t subType,
                                  const SampleRateInterestHandlerConfig* handler);
void SetBypassProperty(DSPBlockConfig& config, uint32_t bypass);
// The new properties win over the ones already there.
void MergeProcessorProperties(DSPBlockConfig& config, const VariTypeMap& properties);
std::shared_ptr<DSPBlockConfig> CopyDSPBlockConfig(const DSPBlockConfig& config);
void AppendBlock(DSPBlockList& blocks, std::shared_ptr<const DSPBlockConfig> config);
void AddStripProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, uint32_t initialBypass,
                            TuningPListMgr* manager, uint32_t subType,
                            const SampleRateInterestHandlerConfig* handler);
// Bus 0's channels, unless the configuration has its channels already.
void SetProcessorIOChannels(DSPBlockConfig& config, uint32_t inputChannels, uint32_t outputChannels);
void SetOptionalIOChannels(DSPBlockConfig& config, const boost::optional<uint32_t>& channels);

// --- Presets and tuning property lists ------------------------------------------------------------

// A process-wide record that lives as long as the process; equal requests share one.
const SampleRateInterestHandlerConfig* MakeSampleRateHandlerConfig(uint32_t value, const std::string& path);

void AddTuningPlistProperty(DSPBlockConfig& config, const char* name, QBStringRef modelFolder,
                            TuningPListMgr* manager, uint32_t propertyID);
void AddSensProcessorBlock(DSPBlockList& blocks, const char* stripName, const char* plistName,
                           TuningPListMgr* manager, QBStringRef modelFolder, const boost::optional<uint32_t>& channels);
void AddOcnsProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                           const std::string& plistName, QBStringRef modelFolder,
                           const boost::optional<uint32_t>& outputBusCount);
void AddHeadphonesEQBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                          const char* presetName);
void AddGenericPresetEQBlock(DSPBlockList& blocks, const char* presetName, TuningPListMgr* manager);
void AddFIRFilterBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager, uint32_t value,
                       const std::string& fileName, QBStringRef modelFolder);
// One-based source channels, one per output channel; a 0 throws and appends nothing.
void LoadChannelSelector(DSPBlockList& blocks, const std::vector<uint32_t>& channelMap, uint32_t inputChannels);

// --- DSP graph configurations ---------------------------------------------------------------------

// Fills the record: the name as file prefix, root/<tuning folder>/secondFolderName for the graphs
// (OXT or HAL) and root/<tuning folder>/firstFolderName (MR) for the presets. The tuning folder is
// subFolder, or the acoustic ID when subFolder is empty.
void MakeDSPGraphConfig(DSPGraphConfigCommonData& record, const std::string& name, const std::string& subFolder,
                        const std::string& root, const std::string& firstFolderName,
                        const std::string& secondFolderName);

// The location a product without its own graph configuration gets: no prefix, the graphs in the
// acoustic-ID folder's OXT folder and the presets in its MR folder under the tuning root.
DSPGraphConfigCommonData MakeDefaultGraphConfigLocation();

// The one "speaker_protection" preset of the host-side protection graph ("speaker_hal" graph and
// strips under the acoustic-ID folder's HAL and MR folders) and its folders; a fresh record on
// every call.
struct SpeakerProtectionChainPresets {
  ChainPresetMap presets;
  DSPGraphConfigCommonData location;
};
SpeakerProtectionChainPresets AddSpeakerProtectionChainPresets();

using ChannelPair = std::pair<uint32_t, uint32_t>;  // input, output
void MakeDSPGraphChainConfig(DSPChainConfig& record, const std::string& name, const std::string& graphPath,
                             const boost::optional<std::string>& stripName,
                             const boost::optional<std::string>& propertyStripName, TuningPListMgr* manager,
                             const boost::optional<uint32_t>& inputChannels,
                             const boost::optional<uint32_t>& outputChannels, const DSPBlockConfig* extra,
                             float gainDB);
void BuildDSPGraphChainConfig(DSPChainConfig& record, const std::string& name, uint32_t deviceType,
                              const std::string& graphPath, const boost::optional<std::string>& stripName,
                              const boost::optional<std::string>& propertyStripName, TuningPListMgr* manager,
                              const std::vector<ChannelPair>& channelPairs, const DSPBlockConfig* extra,
                              float gainDB);
// Reads the file when called: {propertyID: its dictionary}, or an empty map.
VariTypeMapGenerator MakeTuningPlistLoader(const std::string& path, uint32_t propertyID);
// The channel word holds the input count in its low half, the output count in its high half.
void GetVolumeOnlyDSPGraph(DSPChainConfig& record, uint64_t channels);

// --- Graph properties -----------------------------------------------------------------------------

// Keys inside a graph block's processor properties.
constexpr uint32_t kGraphProperty_BoxPresets = corvail::FourCC("bxps");
constexpr uint32_t kGraphProperty_Properties = corvail::FourCC("grpr");

// {'bxps': {"BoxName": box, "Preset": the file's preset}}, or none (logged) when the loader finds
// no file or the file no preset. An empty loader throws std::bad_function_call.
boost::optional<VariTypeMap> MakeSupplementaryPreset(const char* fileName, const char* boxName,
                                                     const std::function<TuningPListMgr*()>& loader);
// A key and a four-character code as a 32-bit signed number.
TL::QB::KeyValuePair MakeGraphPropertyPair(const char* key, uint32_t code);
// {'grpr': {"ID": id, "data": the bytes}}
VariTypeMap MakeGraphDataProperty(uint32_t id, const void* data, size_t size);
// {'grpr': {"ID": id, "cfobject": the object}}; the property keeps the object alive.
VariTypeMap MakeGraphObjectProperty(uint32_t id, QBTypeRef object);
// Puts the map first in the block's graph property list, before those already there.
void AddGraphProperty(DSPBlockConfig& config, const VariTypeMap& property);

// The process-wide volume properties the chains share; the first three are made when the library
// loads. The software volume drives '_swv' of 'voli' in decibels, with no mute parameter and no
// ducking; every chain's volume unit takes its commands from it.
const std::shared_ptr<SoftwareVolumeProperty>& SoftwareVolumeFactory();          // 'voli' '_swv'
const std::shared_ptr<SoftwareVolumeProperty>& GraphVolumeFactory();             // 'dspg' 'vugd'
const std::shared_ptr<SoftwareVolumeProperty>& LoudspeakerVariableEQFactory();   // 'vrq2', -58..0 dB
const std::shared_ptr<ThermalVolumeProperty>& ThermalVolumeFactory();            // 'voli' '_swv'
// Kind 6 over -58..0 dB.
const VLVolumeCurve& LoudspeakerCurve();
// A new 'vrq2' variable-EQ volume over the range, along a linear curve of the same range.
std::shared_ptr<SoftwareVolumeProperty> MakeVariableEQVolumeProperty(double minimumDB, double maximumDB);

// --- Processor block builders ---------------------------------------------------------------------

// SpeakerProtectionType
enum : uint32_t {
  kSpeakerProtection_None = 0,
  kSpeakerProtection_OpenLoop = 1,
  kSpeakerProtection_ClosedLoop = 2,
  kSpeakerProtection_ClosedLoopHAL = 3,
};

// Option bit 0 gives 'mstk' 6602 = 1, else bit 1 gives 0; a false flag gives 'mdp2' 64003 = 2.
void AddStripProcessorBlockWithOptions(DSPBlockList& blocks, const char* stripName, uint32_t index,
                                       TuningPListMgr* manager, uint32_t subType, bool flag,
                                       const boost::optional<uint32_t>& options);
void AddLdnmProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager);
void AddNbeqProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels);
void AddDccbProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels);
void AddHappProcessorBlock(DSPBlockList& blocks, const char* stripName, TuningPListMgr* manager);
void AddCfrkProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels);
void AddVolumeProcessorBlock(DSPBlockList& blocks, const char* stripName, uint32_t index, TuningPListMgr* manager,
                             const boost::optional<uint32_t>& channels);
void AddFixedGainBlock(DSPBlockList& blocks, uint32_t channels, float gainDB);
void AddSpeakerProtectionBlock(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager,
                               QBStringRef modelFolder, const char* plistName, uint32_t subType,
                               uint32_t protectionType, const boost::optional<uint32_t>& channels);
void GetVolumeOnlyDSPChain(DSPChainConfig& record);

// --- Built-in speaker chains ----------------------------------------------------------------------

// How a playback chain places its volume processor.
enum VolumeStrategy : uint32_t {
  kVolumeStrategy_None = 0,
  kVolumeStrategy_VolumeUnit = 1,  // 'voli'
  kVolumeStrategy_VariableEQ = 2,  // 'vrq2'
};

// Fills the record from scratch for a SpeakerDSPChainType; an invalid type is logged and leaves
// the record without blocks. A volume unit of 2 or more throws before the record is touched.
void GetBuiltInSpeakerDSPChain(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                               QBStringRef modelFolder, TuningPListMgr* manager, uint32_t protectionType,
                               uint32_t strategy, const char* protectionTuningName, uint32_t dynamicsSubType,
                               uint32_t volumeUnit);
// Types 0, 1, 22, 23, 30 and 31 with the open-loop unit 'spp2'.
void GetBuiltInSpeakerDSPChain_OpenLoop(DSPChainConfig& record, uint32_t chainType, const char* stripName,
                                        QBStringRef modelFolder, TuningPListMgr* manager, uint32_t strategy,
                                        const char* protectionTuningName);
void AddVolumeStrategyBlocks(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager,
                             uint32_t strategy);
void AddThermalVolumeBlock(DSPChainConfig& record, const char* stripName, uint32_t instance,
                           TuningPListMgr* manager);
void AddRoshProcessorBlock(DSPChainConfig& record, const char* stripName, TuningPListMgr* manager, uint32_t mode,
                           const boost::optional<uint32_t>& inputChannels,
                           const boost::optional<uint32_t>& outputChannels);
void AddMbeqProcessorBlock(DSPChainConfig& record, const char* stripName, uint32_t index, TuningPListMgr* manager,
                           const boost::optional<uint32_t>& channels);
// 'iods' = (value, [(first, second), ...]); a later entry replaces the value and adds its pair.
void AddIODelegateEntry(DSPBlockConfig& config, uint32_t first, uint32_t second, uint32_t value);
// 'ldnm' for chain type 8 ('ldnm' for type 13 is its own), 'axtc' driving 'svol'.
const std::shared_ptr<SoftwareVolumeProperty>& LdnmVolumeFactory();
const std::shared_ptr<SoftwareVolumeProperty>& AxtcVolumeFactory();

// --- Microphone chains ----------------------------------------------------------------------------

// Tuning file names by processor sub-type ('firf', 'sens', 'ocns').
using TuningNameMap = std::map<uint32_t, std::string>;

// The model's microphone unit tunings: "<model>-mrfx-<unit>-qrnl" for 'firf', 'ocns' and 'bem2',
// "<model>-mrfx-sens-qrnl-bf" for 'sens'; an empty model leaves the suffixes alone.
TuningNameMap MakeMicrophoneTuningNames(const std::string& model);

// The built-in microphones run without processing: the run-time default says so, or the
// product (166, 167) has none.
bool IsMicrophoneInputProcessingDisabled();

// An invalid MicrophoneDSPChainType is logged and gives what was added before its processors; a
// tuning name the type needs and the map lacks throws std::out_of_range.
DSPChainConfig GetMicrophoneDSPChain(uint32_t chainType, const char* stripName, QBStringRef modelFolder,
                                     TuningPListMgr* manager, uint32_t voiceProcessingMicrophoneIndex,
                                     const TuningNameMap& tuningNames, const char* eqPresetName, bool softwareVolume,
                                     const std::vector<uint32_t>& selectorChannels, uint32_t selectorInputChannels,
                                     const boost::optional<uint32_t>& ocnsOutputBusCount, double volumeMinimumDB,
                                     double volumeMaximumDB, float fixedGainDB);
// Types 0, 1, 20, 22 and 23 from the generic strips.
DSPChainConfig GetMicrophoneDSPChainConfig(uint32_t chainType, const char* stripName, TuningPListMgr* manager,
                                           bool useGainVolume, float gainDB);
// Each shares one property made from the range of its first call.
void AddMicrophoneSoftwareVolume(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips,
                                 double minimumDB, double maximumDB);
void AddMicrophoneGainVolume(DSPChainConfig& record, const char* stripName, TuningPListMgr* strips, float gainDB);

// Graph-based microphone chains: <tuning folder>/OXT/<graph>.dspg with the strip and property strip
// of the strip name, bus 0 (inputs, outputs) and bus 1 (inputs, 0). The chain type chooses the
// graph properties; measurement and hearing-accessibility graphs (2, 24, 36 to 39) take no software
// volume, and a multicamera graph (45) needs both channel lists: both are preconditions.
DSPChainConfig GetMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName, const char* stripName,
                                     QBStringRef modelFolder, TuningPListMgr* manager, uint32_t microphoneIndex,
                                     const TuningNameMap& tuningNames, const char* eqPresetName, bool softwareVolume,
                                     ChannelPair bus0, const std::vector<uint32_t>& channelsA,
                                     const std::vector<uint32_t>& channelsB, uint32_t bus1Inputs, double minimumDB,
                                     double maximumDB, float gainDB);
// The beam index goes to 'bidx' and the value to 'srvr' for the beam types; the beamformer preset,
// when named, to the "MRBeam2" box.
DSPChainConfig GetBeamformedMicrophoneDSPGraph(uint32_t chainType, const std::string& graphName,
                                               const std::string& stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, uint32_t beamIndex,
                                               const boost::optional<std::string>& beamformerPreset,
                                               uint32_t beamformerValue, bool softwareVolume, uint32_t inputChannels,
                                               uint32_t outputChannels, const std::vector<uint32_t>& channels,
                                               double minimumDB, double maximumDB, float gainDB);
// Buses (a inputs, b outputs) and (c inputs, 0).
DSPChainConfig GetMicVoiceRecognitionDSPGraph(const std::string& graphName, TuningPListMgr* manager,
                                              QBStringRef modelFolder, uint32_t busA, uint32_t busB, uint32_t busC);
// From the "Generic" folder.
DSPChainConfig GetHeadsetMicrophoneDSPGraph(const std::string& graphName, TuningPListMgr* manager, float gainDB);
// The beamformer ('bem2', two channels in, one out) with the processors of the chain type before
// and after it, and the model's Beam2 preset behind it in its block.
DSPChainConfig GetMicrophoneBeamformedDSPChain(uint32_t chainType, const char* stripName, QBStringRef modelFolder,
                                               TuningPListMgr* manager, uint32_t beamIndex,
                                               const TuningNameMap& tuningNames, uint32_t beamformerValue,
                                               bool softwareVolume, const std::vector<uint32_t>& selectorChannels,
                                               uint32_t selectorInputChannels, double volumeMinimumDB,
                                               double volumeMaximumDB, float fixedGainDB);

// The graph properties the microphone graphs share.
const SampleRateInterestHandlerConfig* MakeFIRSampleRateHandlerConfig(const TuningNameMap& tuningNames,
                                                                      uint32_t microphoneIndex,
                                                                      QBStringRef modelFolder);
TL::QB::KeyValuePair MakeVariableEQBoxName();  // "MRName" = "MRVariableEQV2"
// 'gndb': the gains as 32-bit floats; an empty list is a precondition failure.
VariTypeMap MakeGainGraphProperty(const std::vector<float>& gainsDB);
// 'chsl': B's then A's one-based channels as zero-based indexes; a 0 is a precondition failure.
void AddChannelSelectorMap(DSPBlockConfig& graphProperties, const std::vector<uint32_t>& channelsA,
                           const std::vector<uint32_t>& channelsB);
// One for every microphone graph, over the range of its first caller; 0..0 dB is a precondition
// failure.
const std::shared_ptr<SoftwareVolumeProperty>& GetMicrophoneGraphVolumeFactory(double minimumDB, double maximumDB);

}  // namespace ox
