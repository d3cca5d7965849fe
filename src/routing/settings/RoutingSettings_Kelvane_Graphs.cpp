// Graph chain descriptions: one graph processor configured with its graph file, strips, channel
// layout and extra properties; the volume-only graph; where a named graph configuration's files
// lie; and the volume properties the chains share.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "corvail/FourCC.h"
#include "dsp/SampleRateInterestHandler.h"
#include "product/ProductIdentification.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"

namespace ox {

namespace {

using corvail::FourCC;

// Made when the library loads, in this order, and only read afterwards.
const VLVolumeCurve sLoudspeakerCurve(6, -58.0, 0.0);
const std::shared_ptr<SoftwareVolumeProperty> sSoftwareVolumeFactory =
    std::make_shared<MuteByVolumeProperty>(FourCC("_swv"), 0);
const std::shared_ptr<SoftwareVolumeProperty> sGraphVolumeFactory =
    std::make_shared<ParameterVolumeProperty>(FourCC("vugd"), 0);
// Takes sLoudspeakerCurve as an argument, so the curve has to stay declared above: constants in
// one file are initialised from top to bottom. The range of -58 to 0 repeats the curve's own, so
// change both together.
const std::shared_ptr<SoftwareVolumeProperty> sLoudspeakerVariableEQFactory =
    std::make_shared<CurveVariableEQVolumeProperty>(FourCC("vrq2"), kNoVolumeParameter, -58.0, 0.0, sLoudspeakerCurve,
                                                    7, 5);

// The error_code overload keeps a failed lookup from throwing; it comes back as false, the same
// answer as for a missing file.
bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The extra map's entries go into the graph's configuration; maps merge, the extra values winning.
void MergeExtraConfig(DSPBlockConfig& config, const DSPBlockConfig& extra) {
  for (const auto& entry : extra) {
    const auto existing = config.find(entry.first);
    if (existing == config.end()) {
      config.insert(entry);
    } else if (entry.second.GetType() == kVariTypeMap) {
      OX_LOG_INFO(kLogArea_RoutingUtilities, "Merging Maps for key %s", FourCCToString(entry.first).c_str());
      // An extra map can only be laid over another map, so a shared key has to hold a map on both
      // sides.
      OX_PRECONDITION(kLogArea_Utilities, existing->second.GetType() == kVariTypeMap);
      // Starts from the extra map and then inserts the old entries, because insert skips keys
      // already present. Old {a: 1, b: 2} with extra {b: 3} gives {a: 1, b: 3}. The merge goes one
      // level deep: a map or list nested under a shared key is replaced whole.
      VariTypeMap merged = entry.second.GetMap();
      for (const auto& old : existing->second.GetMap()) merged.insert(old);
      existing->second = VariType(merged);
    } else {
      // A duplicate that is not a map is reported and dropped, so the value already in config
      // stays.
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Key (%s) is already present in DSP Info Map",
                   FourCCToString(entry.first).c_str());
    }
  }
}

// Stores each bus under its index as a list of input and output channel counts, then counts the
// buses that carry channels in each direction. Pairs {2, 2} and {4, 0} give bus 0 as [2, 2] and
// bus 1 as [4, 0], with two input buses and one output bus, so dbic is written as 2 and dboc is
// left out. With no pairs an empty dpio map is still written.
void SetChannelPairs(DSPBlockConfig& config, const std::vector<ChannelPair>& channelPairs) {
  VariTypeMap perBus;
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  for (size_t bus = 0; bus < channelPairs.size(); ++bus) {
    const ChannelPair& pair = channelPairs[bus];
    perBus.emplace(static_cast<uint32_t>(bus), VariType(VariTypeList{VariType(pair.first), VariType(pair.second)}));
    if (pair.first != 0) ++inputs;
    if (pair.second != 0) ++outputs;
  }
  config.emplace(FourCC("dpio"), VariType(perBus));
  if (inputs > 1) config.emplace(FourCC("dbic"), VariType(inputs));
  if (outputs > 1) config.emplace(FourCC("dboc"), VariType(outputs));
}

}  // namespace

// These accessors return references to the constants above, so they must not be called from
// another file's static initialisers, which may run before the constants are built.
const std::shared_ptr<SoftwareVolumeProperty>& SoftwareVolumeFactory() { return sSoftwareVolumeFactory; }
const std::shared_ptr<SoftwareVolumeProperty>& GraphVolumeFactory() { return sGraphVolumeFactory; }
const std::shared_ptr<SoftwareVolumeProperty>& LoudspeakerVariableEQFactory() { return sLoudspeakerVariableEQFactory; }

const VLVolumeCurve& LoudspeakerCurve() { return sLoudspeakerCurve; }

// Builds a new property on every call, unlike the shared ones above, and passes the same range to
// the property and to its curve so that the two agree.
std::shared_ptr<SoftwareVolumeProperty> MakeVariableEQVolumeProperty(double minimumDB, double maximumDB) {
  return std::make_shared<CurveVariableEQVolumeProperty>(FourCC("vrq2"), kNoVolumeParameter, minimumDB, maximumDB,
                                                         VLVolumeCurve(0, minimumDB, maximumDB), 7, 5);
}

// Built on the first call rather than at library load, so it does not depend on the order of the
// constants above.
const std::shared_ptr<ThermalVolumeProperty>& ThermalVolumeFactory() {
  static const std::shared_ptr<ThermalVolumeProperty> sFactory =
      std::make_shared<ThermalMuteByVolumeProperty>(FourCC("_swv"));
  return sFactory;
}

// Both folders sit under root and subFolder, with the acoustic ID standing in for an empty
// subFolder. The record takes the second folder's path before the first's, the reverse of the
// parameter order.
void MakeDSPGraphConfig(DSPGraphConfigCommonData& record, const std::string& name, const std::string& subFolder,
                        const std::string& root, const std::string& firstFolderName,
                        const std::string& secondFolderName) {
  const std::filesystem::path folder =
      std::filesystem::path(root) / (subFolder.empty() ? GetAcousticIDString() : subFolder);
  record = DSPGraphConfigCommonData{name, (folder / secondFolderName).string(), (folder / firstFolderName).string()};
}

// The empty name leaves the record unnamed, and the empty subFolder selects the acoustic ID folder
// under the tuning root.
DSPGraphConfigCommonData MakeDefaultGraphConfigLocation() {
  DSPGraphConfigCommonData paths;
  MakeDSPGraphConfig(paths, "", "", kTuningRootPath.c_str(), "MR", "OXT");
  return paths;
}

// Returns one preset, keyed speaker_protection, together with the place its files are looked for.
// The location differs from the default one only in its second folder, kTuningHALFolderName
// instead of OXT.
SpeakerProtectionChainPresets AddSpeakerProtectionChainPresets() {
  DSPGraphConfigData preset;
  preset.graph = "speaker_hal";
  preset.mrstrip = "speaker_hal";
  preset.propstrip = "speaker_hal";
    preset.properties.emplace_back(FourCC("spts"), TL::QB::ObjectRef());
  preset.busChannelCounts = {{2, 2}, {4, 0}};
  SpeakerProtectionChainPresets result;
  result.presets.emplace("speaker_protection", std::move(preset));
  MakeDSPGraphConfig(result.location, "", "", kTuningRootPath.c_str(), "MR", kTuningHALFolderName);
  return result;
}

// Shortcut for a graph with at most one bus and the dflt device type; everything else is passed on
// to BuildDSPGraphChainConfig.
void MakeDSPGraphChainConfig(DSPChainConfig& record, const std::string& name, const std::string& graphPath,
                             const boost::optional<std::string>& stripName,
                             const boost::optional<std::string>& propertyStripName, TuningPListMgr* manager,
                             const boost::optional<uint32_t>& inputChannels,
                             const boost::optional<uint32_t>& outputChannels, const DSPBlockConfig* extra,
                             float gainDB) {
  std::vector<ChannelPair> pairs;
  // Both counts are needed to describe a bus, so a count given alone is ignored and the graph gets
  // no channel pair.
  if (inputChannels && outputChannels) pairs.emplace_back(*inputChannels, *outputChannels);
  BuildDSPGraphChainConfig(record, name, FourCC("dflt"), graphPath, stripName, propertyStripName, manager, pairs,
                           extra, gainDB);
}

// Initialises the record first and appends the graph block last, so the early returns leave a
// named chain with no blocks. Strips are read from files next to the graph; the manager is only
// tested for null here.
void BuildDSPGraphChainConfig(DSPChainConfig& record, const std::string& name, uint32_t deviceType,
                              const std::string& graphPath, const boost::optional<std::string>& stripName,
                              const boost::optional<std::string>& propertyStripName, TuningPListMgr* manager,
                              const std::vector<ChannelPair>& channelPairs, const DSPBlockConfig* extra,
                              float gainDB) {
  // A missing graph file is logged but does not stop the build, so the chain still refers to that
  // path.
  if (!FileExists(graphPath)) OX_LOG_ERROR(kLogArea_RoutingUtilities, "Could not find graph file %s", graphPath.c_str());
  InitDSPChainConfig(record, name, deviceType);
  if (stripName && manager == nullptr) return;

  DSPBlockConfig config{{FourCC("dprt"), VariType(FourCC("dspg"))}};
  VariTypeMap properties{{FourCC("dspg"), VariType(graphPath)}};
  if (stripName) {
    properties.emplace(FourCC("gnam"), VariType(*stripName));
    const std::string stripPath = GetSiblingFilePath(graphPath, *stripName, ".mrstrip");
    // Checked now because the loader below opens the file later and then yields just an empty map
    // on failure, too late to give up on the chain.
    if (!FileExists(stripPath)) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Failed to load MRStrip %s for MRDSPGraph %s", stripName->c_str(),
                   graphPath.c_str());
      return;
    }
    properties.emplace(FourCC("mrsp"), VariType(MakeTuningPlistLoader(stripPath, FourCC("mrsp"))));
  }
  if (propertyStripName) {
    // Unlike the strip above, this path is not checked: a missing file shows up as an empty map
    // when the loader runs, and the graph is still added.
    const std::string path = GetSiblingFilePath(graphPath, *propertyStripName, ".propstrip");
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "strip path is %s", path.c_str());
    properties.emplace(FourCC("prsp"), VariType(MakeTuningPlistLoader(path, FourCC("prsp"))));
  }
  MergeProcessorProperties(config, properties);
  SetChannelPairs(config, channelPairs);
  // Merged after the graph's own properties and channel layout, so that the caller's entries win
  // inside maps, while a plain key set above keeps its value.
  if (extra != nullptr) MergeExtraConfig(config, *extra);

  // A gain of exactly zero means no gain volume property. Otherwise the range runs from 6 below
  // the gain to 32 above it: a gain of -10 gives -16 to 22.
  if (gainDB != 0.0f) {
    // The first caller's gain fixes the range for every later graph.
    static const std::shared_ptr<SoftwareVolumeProperty> sFactory = [gainDB] {
      const double minimum = static_cast<double>(gainDB) - 6.0;
      const double maximum = static_cast<double>(gainDB) + 32.0;
      return std::make_shared<CurveVariableEQVolumeProperty>(FourCC("dspg"), kNoVolumeParameter, minimum, maximum,
                                                             VLVolumeCurve(0, minimum, maximum), FourCC("volu"),
                                                             FourCC("veqg"));
    }();
    record.AppendSoftwareVolumeProperty(sFactory, 0);
  }
  AppendBlock(record.mBlocks, CopyDSPBlockConfig(config));
}

// Returns a function that reads the file each time it is called, not now. It captures path and
// propertyID by value, so it can outlive the caller's strings.
VariTypeMapGenerator MakeTuningPlistLoader(const std::string& path, uint32_t propertyID) {
  return [path, propertyID]() {
    OX_LOG_DETAILS(kLogArea_DSP, "Loading plist for property %s from path %s", FourCCToString(propertyID).c_str(),
                   path.c_str());
    const TL::QB::StringRef pathString = TL::QB::MakeString(path.c_str());
    int32_t error = 0;
    const TL::QB::ObjectRef plist = ReadPropertyListFile(pathString.get(), error);
    // An unreadable file and a list whose root is not a dictionary end the same way, as an empty
    // map.
    if (!plist || QBGetTypeID(plist.get()) != QBDictionaryGetTypeID()) return VariTypeMap();
    return VariTypeMap{{propertyID, VariType(static_cast<QBDictionaryRef>(plist.get()))}};
  };
}

// Calls the loader once, looks up fileName as a unit preset and wraps it in a dictionary naming
// the box it is meant for. A failed load or lookup is logged and gives none, so callers can carry
// on without the preset.
boost::optional<VariTypeMap> MakeSupplementaryPreset(const char* fileName, const char* boxName,
                                                     const std::function<TuningPListMgr*()>& loader) {
  TuningPListMgr* manager = loader();
  if (manager == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load disk tunings using preset file %s", fileName);
    return boost::none;
  }
  const QBDictionaryRef preset = manager->GetStripDictionary(fileName, TuningPListMgr::kKind_UnitPreset);
  if (preset == nullptr) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Could not load MR preset by name for %s: %s", boxName, fileName);
    return boost::none;
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Adding supplementary preset  %s (%s)", fileName,
              QBObjectToString(preset).c_str());
  const TL::QB::DictionaryRef boxPreset = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("BoxName"), TL::QB::MakeString(boxName)),
      TL::QB::KeyValuePair("Preset", preset)});
  return VariTypeMap{{kGraphProperty_BoxPresets, VariType(boxPreset.get())}};
}

// The number is stored as signed 32-bit. The cast matters for codes of 0x80000000 and above, which
// turn negative; four ASCII characters stay positive.
TL::QB::KeyValuePair MakeGraphPropertyPair(const char* key, uint32_t code) {
  const auto value = static_cast<int32_t>(code);
  QBNumberRef number = QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value);
  if (number == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::KeyValuePair(TL::QB::MakeString(key), TL::QB::ObjectRef(number));
}

namespace {

// Every graph property has the same shape, a dictionary with its ID and one payload; the payload
// key tells raw data from an object.
VariTypeMap MakeGraphProperty(uint32_t id, const char* payloadKey, TL::QB::ObjectRef payload) {
  const TL::QB::DictionaryRef property = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      MakeGraphPropertyPair("ID", id), TL::QB::KeyValuePair(TL::QB::MakeString(payloadKey), std::move(payload))});
  return VariTypeMap{{kGraphProperty_Properties, VariType(property.get())}};
}

}  // namespace

VariTypeMap MakeGraphDataProperty(uint32_t id, const void* data, size_t size) {
  QBDataRef bytes = QBDataCreate(kQBAllocatorDefault, static_cast<const uint8_t*>(data), static_cast<QBIndex>(size));
  if (bytes == nullptr) throw TL::QB::MakeConstructError();
  return MakeGraphProperty(id, "data", TL::QB::ObjectRef(bytes));
}

// The caller keeps its own reference to object, so the wrapper retains one more; the null check
// comes first because there would be nothing to retain.
VariTypeMap MakeGraphObjectProperty(uint32_t id, QBTypeRef object) {
  if (object == nullptr) throw TL::QB::MakeConstructError();
  return MakeGraphProperty(id, "cfobject", TL::QB::ObjectRef(object, TL::QB::kRetain));
}

// Rebuilds the property list with the new property in front of the earlier ones. Adding byeq and
// then byvl gives byvl, byeq. A single earlier property that is not yet a list becomes one entry.
void AddGraphProperty(DSPBlockConfig& config, const VariTypeMap& property) {
  VariTypeList list{VariType(property)};
  const auto properties = config.find(FourCC("dprp"));
  if (properties != config.end()) {
    // This refers into config itself, so the old items are copied into list before the merge at
    // the end changes config.
    const VariTypeMap& existing = properties->second.GetMap();
    const auto old = existing.find(kGraphProperty_Properties);
    if (old != existing.end()) {
      if (old->second.GetType() == kVariTypeList) {
        for (const VariType& item : old->second.GetList()) list.push_back(item);
      } else {
        list.push_back(old->second);
      }
    }
  }
  MergeProcessorProperties(config, VariTypeMap{{kGraphProperty_Properties, VariType(list)}});
}

// The channel counts arrive packed in one value, inputs in the low 32 bits and outputs in the high
// 32. (2 << 32) | 2 means two of each.
void GetVolumeOnlyDSPGraph(DSPChainConfig& record, uint64_t channels) {
  static const std::shared_ptr<SoftwareVolumeProperty> sFactory =
      std::make_shared<VariableEQVolumeProperty>(FourCC("dspg"), -46.0, 0.0);
  const TL::QB::StringRef generic = TL::QB::MakeString("Generic");
  const std::string path = GetTuningDirectoryPath(generic.get()) + "volume_only.dspg";
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Volume only graph is %s", path.c_str());
  // With no strip name the null manager is accepted, and the zero gain keeps the gain-based volume
  // property out; the -46 to 0 one is appended below instead.
  MakeDSPGraphChainConfig(record, "volume only", path, boost::none, boost::none, nullptr,
                          static_cast<uint32_t>(channels & 0xFFFFFFFFu), static_cast<uint32_t>(channels >> 32), nullptr,
                          0.0f);
  record.AppendSoftwareVolumeProperty(sFactory, 0);
}

}  // namespace ox
