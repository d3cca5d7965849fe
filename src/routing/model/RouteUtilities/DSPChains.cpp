// A route's DSP chain built from the routing database's chain configurations: the chain kind, one
// configured processor per block, and the IO delegates the configuration asks for.
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "dsp/DSPChainConfig.h"
#include "dsp/DSPChainUpdaters.h"
#include "dsp/DSPGraphChain.h"
#include "dsp/OrientationIODelegate.h"
#include "dsp/SpeakerInterferenceMitigationIODelegate.h"
#include "dsp/DSPGraphConfig_Actions.h"
#include "dsp/DSPProcessorManager.h"
#include "fennick/QBData.h"
#include "fennick/QBNumber.h"
#include "mirelon/Mirelon.h"
#include "physical/PhysicalDevice.h"
#include "routing/model/DSPPropertyList.h"
#include "dsp/PlaybackDosimetry.h"
#include "routing/model/RouteQueries.h"
#include "routing/model/RouteUtilities.h"
#include "ports/PortUtilities.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }
constexpr uint32_t kGlobal = kMirelonScope_Global;

// Returns a pointer into the map, valid only while that map and entry live; null means the key is
// absent, which callers use to tell a missing setting from a stored zero.
const VariType* Find(const VariTypeMap& map, uint32_t key) {
  const auto found = map.find(key);
  return found != map.end() ? &found->second : nullptr;
}

// Accepts a single type or a list of them. A value of another variant type gives an empty result,
// which ApplyPortSpecificData reads as "any port will do".
std::vector<uint32_t> PortTypesOf(const VariType& value) {
  std::vector<uint32_t> types;
  if (value.GetType() == kVariTypeUInt32) {
    types.push_back(value.GetUInt32());
  } else if (value.GetType() == kVariTypeList) {
    for (const VariType& item : value.GetList()) types.push_back(item.GetUInt32());
  }
  return types;
}

std::string PortTypesText(const std::vector<uint32_t>& types) {
  std::string text;
  for (size_t i = 0; i < types.size(); ++i) text += (i == 0 ? "" : ", ") + FourCCToString(types[i]);
  return text;
}

// Turns a failed create call into an exception at once, so the dictionary built in
// SetGraphProperty never receives a null number or data object.
TL::QB::ObjectRef Checked(QBTypeRef taken) {
  if (taken == nullptr) throw std::runtime_error("Could not construct");
  return TL::QB::ObjectRef(taken);
}

TL::QB::ObjectRef SInt32Number(int32_t value) {
  return Checked(QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value));
}

TL::QB::ObjectRef DataObject(const void* bytes, size_t size) {
  return Checked(QBDataCreate(kQBAllocatorDefault, static_cast<const uint8_t*>(bytes), static_cast<QBIndex>(size)));
}

// The null check lets SetVolumeCurve log a port that yields no curve without asking for the
// description of a null object.
std::string DescriptionOf(QBTypeRef object) {
  if (object == nullptr) return "(null)";
  const TL::QB::StringRef text(QBCopyDescription(object));
  return QBStringToStdString(text.get());
}

// Sends a property to a graph processor indirectly: the id and the payload are packed into a
// dictionary, which goes through ApplyDSPPropertyList under the key 'grpr'. The payload key tells
// which form the value has: "cfobject" for an object, "data" for raw bytes.
void SetGraphProperty(IDSPProcessorManagedInstance& instance, uint32_t id, const char* payloadKey,
                      const TL::QB::ObjectRef& payload) {
  const TL::QB::DictionaryRef dictionary = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::make_KeyValuePair("ID", SInt32Number(static_cast<int32_t>(id))),
      TL::QB::make_KeyValuePair(payloadKey, payload)});
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Setting property %s on the DSP Processor instance", FourCCToString(id).c_str());
  ApplyDSPPropertyList(VariTypeMap{{FC("grpr"), VariType(static_cast<QBDictionaryRef>(dictionary.get()))}}, instance);
}

void SetVolumeCurve(IDSPProcessorManagedInstance& instance, const Port& port, uint32_t id) {
  PlaybackDosimetry::LogPortDescription(port);
  const TL::QB::DictionaryRef curve = PlaybackDosimetry::CopyVolumeCurve(port);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Headset volume curve: %s", DescriptionOf(curve.get()).c_str());
  // The id selects the way of delivery. For 64001 the property's value is the dictionary reference
  // itself, so the size is that of a pointer and not of the curve; `curve` holds the object
  // through the call. The other id, 'curv', is wrapped by SetGraphProperty.
  if (id == 64001) {
    const QBDictionaryRef reference = curve.get();
    instance.SetProperty(id, &reference, sizeof(reference), kGlobal, 0);
  } else {
    SetGraphProperty(instance, id, "cfobject", TL::QB::ObjectRef(curve));
  }
}

// Zero stands both for a port that is not connected as 'pc!w' and for one whose headset type is
// unknown. A caller that must tell the two apart has to look at the connection type itself, as the
// 'hlht' case does.
uint32_t WirelessHeadsetType(const Port& port) {
  if (port.GetConnectionType() != FC("pc!w")) return 0;
  const boost::optional<uint32_t> type = GetBluetoothHeadsetType(port);
  return type ? *type : 0;
}

// The pair holds the wanted port types first and the property id second. The first non-null port
// in list order with one of these types supplies the data, and later matches are ignored, so the
// order of the port list matters.
void ApplyPortSpecificData(IDSPProcessorManagedInstance& instance, const VariTypePair& item, const PortList& ports) {
  const std::vector<uint32_t> types = PortTypesOf(item.first);
  const uint32_t id = item.second.GetUInt32();
  const auto match = std::find_if(ports.begin(), ports.end(), [&types](const std::shared_ptr<Port>& port) {
    return port != nullptr &&
           (types.empty() || std::find(types.begin(), types.end(), port->GetPortType()) != types.end());
  });
  if (match == ports.end()) {
    // Without a matching port the property is left unset on the processor; the chain is still
    // built.
    OX_ASSERT(kLogArea_Utilities, false, "No ports found that match any of the ones requested (%s) for property %s, skipping it",
              PortTypesText(types).c_str(), FourCCToString(id).c_str());
    return;
  }
  const Port& port = **match;
  const uint32_t processorType = instance.GetDSPProcessorType();
  switch (id) {
    // Id 1 is accepted for the processor type 'splm' alone, because so small a number can mean
    // something else on another processor. 'spse' below carries the same sensitivity under its own
    // id, with no check of the type.
    case 1:
      if (processorType != FC("splm")) {
        OX_LOG_ERROR(kLogArea_RoutingUtilities,
                     "No known process for collecting port specific data for parameter %d on processor type %s",
                     static_cast<int>(id), FourCCToString(processorType).c_str());
        return;
      }
      instance.SetParameter(1, kGlobal, 0, PlaybackDosimetry::GetHeadphoneSensitivity(port));
      return;
    case FC("spse"):
      instance.SetParameter(id, kGlobal, 0, PlaybackDosimetry::GetHeadphoneSensitivity(port));
      return;
    case 64001:
    case FC("curv"):
      SetVolumeCurve(instance, port, id);
      return;
    // Both ids carry the same four bytes, 64003 as a plain property and 'sphs' inside the graph
    // dictionary. The property is set even when the type is 0, so the processor also learns that
    // there is no known wireless headset.
    case 64003:
    case FC("sphs"): {
      const uint32_t type = WirelessHeadsetType(port);
      if (id == 64003) {
        instance.SetProperty(id, &type, sizeof(type), kGlobal, 0);
      } else {
        SetGraphProperty(instance, id, "data", DataObject(&type, sizeof(type)));
      }
      return;
    }
    // Three outcomes: a port not connected as 'pc!w' sets the fixed value 8210.0; a wireless one
    // with a known type sets that type as a float, so type 7 becomes 7.0; a wireless one with an
    // unknown type leaves the parameter as it was.
    case FC("hlht"): {
      if (port.GetConnectionType() != FC("pc!w")) {
        instance.SetParameter(id, kGlobal, 0, 8210.0f);
        return;
      }
      const uint32_t type = WirelessHeadsetType(port);
      if (type != 0) instance.SetParameter(id, kGlobal, 0, static_cast<float>(type));
      return;
    }
    // The port's data is not read here: that a port of the requested types exists is what sets the
    // parameter to 1.
    case FC("hlpm"):
      instance.SetParameter(id, kGlobal, 0, 1.0f);
      return;
    default:
      OX_LOG_ERROR(kLogArea_DSP, "Unsupported device specific property: %s", FourCCToString(id).c_str());
  }
}

// Asks the ports' owning devices in list order for the value of one processor property and passes
// the bytes on uninterpreted. The first device that delivers wins and ends the search.
void ApplyDeviceSpecificData(IDSPProcessorManagedInstance& instance, uint32_t processorType, uint32_t propertyID,
                             const PortList& ports) {
  const CorvailPropertyAddress address{FC("dfpp"), FC("glob"), 0};
  // The qualifier tells the device which value is wanted, so one device property 'dfpp' can serve
  // many processor types and property ids.
  const uint32_t qualifier[2] = {processorType, propertyID};
  for (const std::shared_ptr<Port>& port : ports) {
    const PhysicalDevice* device = port != nullptr ? port->GetOwningDevice() : nullptr;
    // Null ports, ports without an owning device and devices without the property are passed over,
    // as are an empty size and a failed read further down; each simply moves the search to the
    // next port.
    if (device == nullptr || !ObjectHasProperty(*device, address)) continue;
    uint32_t size = ObjectGetPropertyDataSize(*device, address, sizeof(qualifier), qualifier);
    if (size == 0) continue;
    std::vector<uint8_t> data(size);
    if (ObjectGetPropertyData(*device, address, sizeof(qualifier), qualifier, size, data.data()) != 0) continue;
    OX_LOG_MINUTIAE(kLogArea_DSP, "Setting device-specific property '%s' (%u) on DSP processor with type '%s'",
                    FourCCToString(propertyID).c_str(), propertyID, FourCCToString(processorType).c_str());
    instance.SetProperty(propertyID, data.data(), size, kGlobal, 0);
    return;
  }
  // Reached only when no port's device delivered. This is logged as information and not raised as
  // an error, and the processor keeps the value it had.
  OX_LOG_INFO(kLogArea_RoutingUtilities,
              "Unable to find a physical device that provides device-specific data for DSP processor %s, property '%s' (%u)",
              FourCCToString(processorType).c_str(), FourCCToString(propertyID).c_str(), propertyID);
}

// Applies one entry of a block to the block's processor. An entry may leave out its type; one that
// names a type is expected to name the master's.
void ApplyBlockConfig(IDSPProcessorManagedInstance& instance, const DSPBlockConfig& config, uint32_t masterType) {
  const VariType* type = Find(config, FC("dprt"));
  if (type != nullptr && type->GetUInt32() != masterType) {
    OX_ASSERT(kLogArea_Utilities, false, "Type for config at %p ('%s') does not match master config's type ('%s')",
              static_cast<const void*>(&config), FourCCToString(type->GetUInt32()).c_str(),
              FourCCToString(masterType).c_str());
  }
  const VariType* parameters = Find(config, FC("dpap"));
  if (parameters == nullptr) return;
  // 'dpap' comes in two forms: a map, whose keys are parameter ids and whose values are set one by
  // one as floats in the global scope, or a dictionary handed over whole as class info. Any other
  // variant type is ignored.
  if (parameters->GetType() == kVariTypeMap) {
    for (const auto& entry : parameters->GetMap()) {
      instance.SetParameter(entry.first, kGlobal, 0, entry.second.GetFloat32());
    }
  } else if (parameters->GetType() == kVariTypeQBDictionary) {
    instance.SetClassInfo(parameters->GetQBDictionary());
  }
}

// The map's key is the bus index and its value a list of input count, then output count. Zero
// means "leave this side alone": bus 0 with the counts 2 and 0 sets two input channels and does
// not touch the output.
void ApplyChannelCounts(IDSPProcessorManagedInstance& instance, const VariTypeMap& perBus) {
  for (const auto& entry : perBus) {
    const VariTypeList& counts = entry.second.GetList();
    OX_ASSERT(kLogArea_Utilities, counts.size() == 2, "Invalid channel list size");
    // front() and back() on an empty list are undefined, so such an entry is dropped before they
    // are called.
    if (counts.empty()) continue;
    const uint32_t input = counts.front().GetUInt32();
    const uint32_t output = counts.back().GetUInt32();
    if (input != 0) instance.SetBusChannelCount(kMirelonScope_Input, entry.first, input);
    if (output != 0) instance.SetBusChannelCount(kMirelonScope_Output, entry.first, output);
  }
}

}  // namespace

// Works in three stages: the first block decides the kind of chain, the loop makes, configures and
// adds one processor per block, and the IO delegates, the state flag and the ports are set once
// all processors are in. Processors come from entry 0 alone, although the whole list is handed to
// the chain's creator.
std::shared_ptr<DSPChain> RouteUtilities::CreateDSPChainFromConfigs(const DSPChainConfigVector& inConfigs,
                                                                    const PortList& inPorts) {
  if (inConfigs.empty() || inConfigs[0] == nullptr || inConfigs[0]->mBlocks.empty()) return nullptr;
  const DSPChainConfig& config = *inConfigs[0];
  OX_LOG_NOTE(kLogArea_DSP, "DSPChainConfig: %s", DSPChainConfigToString(config).c_str());
  const std::string name = config.mName.empty() ? PortUtilities::DescribePortTypes(inPorts) : config.mName;

  const DSPBlock& firstBlock = config.mBlocks.front();
  // The first block is read before the loop, so here an empty block or a null master is a
  // precondition failure, while the same in a later block is skipped.
  OX_PRECONDITION(kLogArea_Utilities, !firstBlock.empty() && firstBlock.front() != nullptr);
  const VariType* firstType = Find(*firstBlock.front(), FC("dprt"));
  OX_PRECONDITION(kLogArea_Utilities, firstType == nullptr || firstType->GetType() == kVariTypeUInt32);
  // A first block without a type counts as not graph-based and gets past this point; the loop then
  // throws for it.
  const bool graphBased = firstType != nullptr && firstType->GetUInt32() == FC("dspg");
  OX_LOG_NOTE(kLogArea_DSP, "dspchain name is %s, graph-based: %d", name.c_str(), graphBased ? 1 : 0);

  std::shared_ptr<DSPChain> chain = graphBased ? CreateDSPGraphChain(name, config.mDeviceType, inConfigs)
                                              : DSPChain::CreateDSPChain(name, config.mDeviceType, inConfigs);
  DSPProcessorManager& manager = DSPProcessorManager::Instance();

  // These outlive the loop because they belong to the chain and not to one processor: orientation
  // targets gather over all blocks and end up in a single delegate.
  std::vector<std::pair<uint32_t, uint32_t>> orientation;
  uint32_t orientationSource = 0;
  bool mitigation = false;
  bool keepState = false;
  for (const DSPBlock& block : config.mBlocks) {
    // A block without a master has nothing to make a processor from.
    if (block.empty() || block.front() == nullptr) continue;
    // The first entry of a block is its master. Keys for the whole processor, such as its type,
    // preset, properties and bus counts, are read from it alone; the other entries add only their
    // 'dpap' parameters.
    const VariTypeMap& master = *block.front();
    const VariType* typeValue = Find(master, FC("dprt"));
    OX_THROW_IF(kLogArea_Utilities, typeValue == nullptr, std::runtime_error,
                "Routing database error: Unable to locate kDSP_Processor_Type within a DSP processor map entry.");
    const uint32_t type = typeValue->GetUInt32();
    OX_LOG_MINUTIAE(kLogArea_DSP, "Found DSP Processor type %s", FourCCToString(type).c_str());

    // A missing 'enp?' and a stored 0 both create the processor without the enhancement flag.
    const VariType* enhancement = Find(master, FC("enp?"));
    const bool isEnhancement = enhancement != nullptr && enhancement->GetUInt32() != 0;
    std::shared_ptr<IDSPProcessorManagedInstance> inst =
        manager.CreateDSPProcessorInstance(type, isEnhancement ? uint32_t{kDSPProcessorFlag_Enhancement} : 0u);
    OX_THROW_IF_NULL(kLogArea_Utilities, inst.get(), std::runtime_error, "Unable to instantiate DSPProcessor.");
    OX_LOG_NOTE(kLogArea_DSP, "Instantiated DSP Processor type '%s', instanceID: %u dspchain: %p",
                FourCCToString(inst->GetDSPProcessorType()).c_str(), inst->GetInstanceID(),
                static_cast<const void*>(chain.get()));

    // The order of the following steps counts: preset, property list, port and device data, then
    // block parameters. Where port data and 'dpap' write the same parameter id, the value from
    // 'dpap' is set last.
    if (const VariType* preset = Find(master, FC("dpst"))) inst->SetPresetNumber(preset->GetSInt32());
    if (const VariType* properties = Find(master, FC("dprp"))) ApplyDSPPropertyList(properties->GetMap(), *inst);
    // 'iods' is a pair: the orientation source, then a list of pairs of numbers, each of which
    // becomes one DSPOrientationTarget after the loop.
    if (const VariType* orientationEntry = Find(master, FC("iods"))) {
      const VariTypePair& pair = orientationEntry->GetPair();
      orientationSource = pair.first.GetUInt32();
      for (const VariType& item : pair.second.GetList()) {
        const VariTypePair& parameter = item.GetPair();
        orientation.emplace_back(parameter.first.GetUInt32(), parameter.second.GetUInt32());
      }
    }
    // An absent key counts as off, while a stored value that is no boolean throws and ends the
    // building of the chain.
    const boost::optional<bool> spim = GetOptionalBoolForKey(master, FC("spim"));
    const boost::optional<bool> prst = GetOptionalBoolForKey(master, FC("prst"));
    mitigation = spim && *spim;
    keepState = prst && *prst;
    if (const VariType* data = Find(master, FC("ddpr"))) {
      for (const VariType& item : data->GetList()) {
        // The shape of the item selects the source of the data: a pair names port types and an id
        // and is answered from a port, a plain number is an id answered by a port's device.
        if (item.GetType() == kVariTypePair) {
          ApplyPortSpecificData(*inst, item.GetPair(), inPorts);
        } else {
          ApplyDeviceSpecificData(*inst, type, item.GetUInt32(), inPorts);
        }
      }
    }
    // The walk starts with the master itself, so its own 'dpap' is applied first and later entries
    // can overwrite single parameters. A null entry after the master throws, unlike a null master,
    // which skips the block.
    for (const std::shared_ptr<const DSPBlockConfig>& entry : block) {
      const DSPBlockConfig* blockConfig = entry.get();
      OX_THROW_IF_NULL(kLogArea_Utilities, blockConfig, std::runtime_error,
                       "Routing database error: NULL configuration in list of configs for processor of type '%s'",
                       FourCCToString(type).c_str());
      ApplyBlockConfig(*inst, *blockConfig, type);
    }
    // Bus counts are set before the channel counts of 'dpio', whose keys are indexes of these
    // buses.
    if (const VariType* inputs = Find(master, FC("dbic"))) inst->SetBusCount(kMirelonScope_Input, inputs->GetUInt32());
    if (const VariType* outputs = Find(master, FC("dboc"))) {
      inst->SetBusCount(kMirelonScope_Output, outputs->GetUInt32());
    }
    if (const VariType* perBus = Find(master, FC("dpio"))) ApplyChannelCounts(*inst, perBus->GetMap());

    // A missing chain is noticed only here, after the processor has been configured, so database
    // errors in the steps above still throw when no chain could be made.
    if (chain == nullptr) continue;
    const int32_t status = chain->AddDSPProcessor(inst);
    // A processor the chain refuses is logged and left out, and the remaining blocks are still
    // tried. The `continue` also skips the handlers below, which would otherwise be installed for
    // a processor the chain does not hold.
    if (status != 0) {
      OX_LOG_ERROR(kLogArea_RoutingUtilities, "Error %u adding DSP processor", static_cast<uint32_t>(status));
      continue;
    }
    if (const VariType* record = Find(master, FC("chis"))) {
      // The FIR record of a graph configuration: its values, read here.
      OX_THROW_IF(kLogArea_Utilities, record->GetType() != kVariTypeMap, std::logic_error,
                  "Invalid sample rate dsp interest handler config");
      const VariTypeMap& values = record->GetMap();
      const VariType* index = Find(values, DSPGraphConfig_Actions::kFIRRecordIndex);
      const VariType* path = Find(values, DSPGraphConfig_Actions::kFIRRecordPath);
      const VariType* property = Find(values, DSPGraphConfig_Actions::kFIRRecordProperty);
      // All three values are needed to build the handler's configuration; a record with one of
      // them absent throws instead of installing a partly filled handler.
      OX_THROW_IF(kLogArea_Utilities, index == nullptr || path == nullptr || property == nullptr, std::logic_error,
                  "Invalid sample rate dsp interest handler config");
      SampleRateInterestHandlerConfig handlerConfig;
      handlerConfig.mImpulseResponseSelector = index->GetUInt32();
      handlerConfig.mConfigPath = QBStringToStdString(path->GetQBString());
      handlerConfig.mPropertyID = property->GetUInt32();
      chain->InstallSampleRateInterestHandler(inst.get(), handlerConfig);
    }
    // Here the map carries a pointer to a finished configuration, unlike the record of 'chis'. The
    // cast is unchecked, so whoever fills 'sihc' must store exactly this type and keep it alive
    // until the chain is built. A block with both keys installs two handlers.
    if (const VariType* handler = Find(master, FC("sihc"))) {
      const auto* parsedConfig = static_cast<const SampleRateInterestHandlerConfig*>(handler->GetPointer());
      OX_THROW_IF_NULL(kLogArea_Utilities, parsedConfig, std::logic_error,
                       "Invalid sample rate dsp interest handler config");
      chain->InstallSampleRateInterestHandler(inst.get(), *parsedConfig);
    }
  }
  if (chain == nullptr) return nullptr;

  // Without targets there is nothing to update on a change of orientation, so no delegate is
  // added.
  if (!orientation.empty()) {
    std::vector<DSPOrientationTarget> targets;
    for (const auto& parameter : orientation) targets.push_back(DSPOrientationTarget{parameter.first, parameter.second});
    chain->AddIODelegate(OrientationIODelegate::Create(
        chain->GetName(), DSPChainOrientationUpdater(chain, std::move(targets)), orientationSource));
  }
  if (mitigation) {
    chain->AddIODelegate(SpeakerInterferenceMitigationIODelegate::Create(chain->GetName(), DSPChainInterferenceUpdater(chain)));
  }
  if (keepState) chain->SetKeepsProcessorState(true);
  // The ports are handed over last, when the chain already has its processors and delegates.
  chain->SetPorts(inPorts);
  OX_LOG_MINUTIAE(kLogArea_DSP, "Created a DSP chain with input format: %s and output format: %s \n %s",
                  StreamFormatToString(chain->GetInputFormat(0)).c_str(),
                  StreamFormatToString(chain->GetOutputFormat(0)).c_str(), chain->GetName().c_str());
  return chain;
}

// `outConfig` is written only once a non-null entry 0 is found; on the earlier returns it keeps
// the caller's value, so the caller must initialise it. It can also be set while the result is
// null, for instance when entry 0 has no blocks.
std::shared_ptr<DSPChain> RouteUtilities::CreateOutputDSPChainForRoute(uint32_t inMode,
                                                                       const SystemAudioEffectsSettings& inEffects,
                                                                       const PortList& inPorts,
                                                                       const ConnectionPropertiesMap& inConnection,
                                                                       const DeviceModeSettingsMap& inPerModeSettings,
                                                                       const DSPChainConfig*& outConfig) {
  const Option<DSPChainConfigVector> list =
      GetOutputDSPChainConfigVector(inMode, inEffects, inPorts, inConnection, inPerModeSettings);
  if (!list) return nullptr;
  const DSPChainConfigVector& configs = list.Value();
  if (configs.empty()) {
    OX_LOG2(kLogLevel_Warning, kLogArea_RoutingUtilities, kLogArea_DSP,
            "Empty DSPChainConfigVector (expected during bringup)");
    return nullptr;
  }
  // A list of two passes without this message; from three entries on it is logged. The input side
  // already logs at two.
  if (configs.size() >= 3) {
    OX_LOG2(kLogLevel_Info, kLogArea_RoutingUtilities, kLogArea_DSP,
            "Get DSP properties returned a list of %lu entries. We currently base DSP on the first entry only.",
            static_cast<unsigned long>(configs.size()));
  }
  if (configs[0] == nullptr) return nullptr;
  // The list is local and ends with this call, so the caller gets the pointer stored in it and not
  // a reference into the list.
  outConfig = configs[0];
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Creating output DSP Chain.");
  return CreateDSPChainFromConfigs(configs, inPorts);
}

std::shared_ptr<DSPChain> RouteUtilities::CreateInputDSPChainForRoute(uint32_t inMode,
                                                                      const SystemAudioEffectsSettings& inEffects,
                                                                      const PortList& inPorts,
                                                                      const ConnectionPropertiesMap& inConnection,
                                                                      const std::vector<uint32_t>& inSubPortIDs,
                                                                      const DSPChainConfig*& outConfig) {
  const Option<DSPChainConfigVector> list =
      GetInputDSPChainConfigVector(inMode, inEffects, inConnection, inPorts, inSubPortIDs);
  if (!list) return nullptr;
  const DSPChainConfigVector& configs = list.Value();
  if (configs.size() >= 2) {
    OX_LOG2(kLogLevel_Info, kLogArea_RoutingUtilities, kLogArea_DSP,
            "Get DSP properties returned a list of %lu entries. We currently base DSP on the first entry only.",
            static_cast<unsigned long>(configs.size()));
  }
  // Unlike the output side, blocks are checked before `outConfig` is written, so an entry without
  // blocks leaves it untouched. Two sub-ports are still accepted, three give no chain; an empty
  // list of sub-ports passes.
  if (configs.empty() || configs[0] == nullptr || configs[0]->mBlocks.empty() || inSubPortIDs.size() > 2) {
    return nullptr;
  }
  outConfig = configs[0];
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Creating input DSP Chain.");
  return CreateDSPChainFromConfigs(configs, inPorts);
}

}  // namespace ox
