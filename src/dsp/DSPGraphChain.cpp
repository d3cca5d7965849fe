/*
 * Lets callers address a processing unit by its own type and codes although the chain holds a
 * single graph processor. A request is first looked up in the translation tables; a code found
 * there goes to the base chain under 'dspg', and the plain graph chain hands other requests on
 * unchanged. The hosted protection kind puts a routing decision in front, which picks the local
 * graph, the host's graph or a refusal. Control calls and the IO cycle meet in atomics: the cycle
 * reads a flag instead of the host graph reference, so the flag has to change before the reference
 * is dropped. The factory at the end picks the class from the chain type.
 */
#include "dsp/DSPGraphChain.h"

#include <cstring>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "dsp/DSPChainConfig.h"
#include "dsp/DSPChain_SpeakerProtection.h"
#include "dsp/GraphTranslationTables.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "mirelon/Mirelon.h"
#include "services/GorvaneLibraryLoader.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// The type under which each translated request reaches the base chain, since the graph is the one
// processor the chain holds.
constexpr uint32_t kGraphType = FourCC("dspg");

// Returned by value, so the result's c_str() is valid only until the end of the full expression,
// which is enough for a log argument.
std::string Code(uint32_t code) { return FourCCToString(code); }

// The graph's code of a unit's property, the translation logged at the level; none for a property
// the graph does not translate.
boost::optional<uint32_t> TranslatedProperty(DSPProcessorType type, uint32_t id, int32_t level = kLogLevel_Details) {
  // An empty result is no error here: callers in the plain graph chain then pass the original type
  // and ID to the base chain.
  const boost::optional<uint32_t> code = TranslateToDSPGraphProperty(type, id);
  if (code) {
    OX_LOG(level, kLogArea_DSP, "Translating DSPProperty %s for MR subtype %s to graph property %s", Code(id).c_str(),
           Code(type).c_str(), Code(*code).c_str());
  }
  return code;
}

// Takes the graph's code, not the unit's own ID, so callers have to translate first.
bool IsHostParameter(uint32_t code) { return code == FourCC("mspw") || code == FourCC("mdpw"); }

// Has the signature ProcessStages expects of its telemetry test, and answers yes without looking
// at the processor's buses.
bool AlwaysTakesTelemetry(IDSPProcessorManagedInstance&) noexcept { return true; }

}  // namespace

// --- the graph chain -------------------------------------------------------------------------------

DSPGraphChain::DSPGraphChain(const std::string& inName) : DSPChain(inName, false) {
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSPGraph chain \"%s\"", inName.c_str());
  // The cycle's dosimetry call finds the library loaded.
  GorvaneLibraryLoader::LoadTeskinManagerFunctions();
}

DSPGraphChain::~DSPGraphChain() { OX_LOG_NOTE(kLogArea_DSP, "Deleting DSPGraph chain %s", GetName().c_str()); }

// The caller must hold the chain mutex, so that the slot found empty here is still empty when the
// processor is added. Looking at index 0 is enough because a graph chain never gets past one
// processor.
void DSPGraphChain::RefuseSecondProcessor() {
  OX_THROW_IF(kLogArea_Utilities, GetProcessorInstanceAtChainIndex(0) != nullptr, std::logic_error,
              "Only one DSPProcessorInstance allowed in graph-based chain");
}

int32_t DSPGraphChain::AddDSPProcessor(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor) {
  // Held over both the test and the insertion; otherwise two threads could each find the chain
  // empty and both add a processor.
  VLMutex::Locker lock(GetChainMutex());
  RefuseSecondProcessor();
  return DSPChain::AddDSPProcessor(inProcessor);
}

int32_t DSPGraphChain::AddDSPProcessorAtChainIndex(const std::shared_ptr<IDSPProcessorManagedInstance>& inProcessor,
                                                   uint64_t inChainIndex) {
  VLMutex::Locker lock(GetChainMutex());
  // The test ignores inChainIndex: once index 0 is taken, a request for any index throws.
  RefuseSecondProcessor();
  return DSPChain::AddDSPProcessorAtChainIndex(inProcessor, inChainIndex);
}

int32_t DSPGraphChain::DestroyDSPProcessorInstance(uint32_t) {
  OX_LOG_ERROR(kLogArea_DSP, "unsupported DestroyDSPProcessorInstance");
  OX_THROW(kLogArea_Utilities, std::logic_error, "unsupported method DestroyDSPProcessorInstance");
}

int32_t DSPGraphChain::GetDSPProcessorInstanceIDAtChainIndex(uint32_t, uint32_t&) {
  OX_THROW(kLogArea_Utilities, std::logic_error, "unsupported method GetDSPProcessorInstanceIDAtChainIndex");
}

// The answer comes from the graph when the tables know the parameter, and from a lookup under the
// caller's own type when they do not. Scope is passed through untouched in both cases.
bool DSPGraphChain::HasDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope) {
  const boost::optional<uint32_t> code = TranslateToDSPGraphParameter(inType, inParameterID);
  if (!code) {
    OX_LOG_DETAILS(kLogArea_DSP, "Checking for presence of DSPProperty %s for MR subtype %s",
                   Code(inParameterID).c_str(), Code(inType).c_str());
    return DSPChain::HasDSPParameter(inType, inParameterID, inScope);
  }
  const bool found = DSPChain::HasDSPParameter(kGraphType, *code, inScope);
  OX_LOG_DETAILS(kLogArea_DSP, "Checking for presence of DSPParameter %s for MR subtype %s as graph parameter %s, found: %d",
                 Code(inParameterID).c_str(), Code(inType).c_str(), Code(*code).c_str(), found ? 1 : 0);
  return found;
}

int32_t DSPGraphChain::GetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, float& outValue,
                                       uint32_t inScope) {
  // Get and Set have to translate in the same way as HasDSPParameter, or a parameter reported as
  // present would be read or written under another code.
  const boost::optional<uint32_t> code = TranslateToDSPGraphParameter(inType, inParameterID);
  if (!code) return DSPChain::GetDSPParameter(inType, inParameterID, outValue, inScope);
  return DSPChain::GetDSPParameter(kGraphType, *code, outValue, inScope);
}

int32_t DSPGraphChain::SetDSPParameter(DSPProcessorType inType, uint32_t inParameterID, uint32_t inScope,
                                       float inValue) {
  const boost::optional<uint32_t> code = TranslateToDSPGraphParameter(inType, inParameterID);
  if (!code) {
    OX_LOG_DETAILS(kLogArea_DSP, "Setting DSPParameter %s for MR subtype %s: %f", Code(inParameterID).c_str(),
                   Code(inType).c_str(), static_cast<double>(inValue));
    return DSPChain::SetDSPParameter(inType, inParameterID, inScope, inValue);
  }
  OX_LOG_DETAILS(kLogArea_DSP, "Translatating DSPParameter <%s, %s> as graph parameter %s",
                 Code(inParameterID).c_str(), Code(inType).c_str(), Code(*code).c_str());
  // The value is forwarded as given; only the type and the ID are replaced.
  return DSPChain::SetDSPParameter(kGraphType, *code, inScope, inValue);
}

bool DSPGraphChain::HasDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, uint32_t inScope) {
  const boost::optional<uint32_t> code = TranslatedProperty(inType, inPropertyID);
  if (!code) return DSPChain::HasDSPProperty(inType, inPropertyID, inScope);
  return DSPChain::HasDSPProperty(kGraphType, *code, inScope);
}

bool DSPGraphChain::GetDSPPropertyInfo(DSPProcessorType inType, uint32_t inPropertyID, uint32_t& outSize,
                                       bool& outWritable, uint32_t inScope) {
  // Size and writability are those of the graph's property when a translation exists, so they
  // describe the data that GetDSPProperty and SetDSPProperty exchange for the same ID.
  const boost::optional<uint32_t> code = TranslatedProperty(inType, inPropertyID);
  if (!code) {
    OX_LOG_DETAILS(kLogArea_DSP, "Getting DSPPropertyInfo %s for MR subtype %s", Code(inPropertyID).c_str(),
                   Code(inType).c_str());
    return DSPChain::GetDSPPropertyInfo(inType, inPropertyID, outSize, outWritable, inScope);
  }
  return DSPChain::GetDSPPropertyInfo(kGraphType, *code, outSize, outWritable, inScope);
}

int32_t DSPGraphChain::GetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, void* outData, uint32_t& ioSize,
                                      uint32_t inScope, uint32_t inElement) {
  // Reads log their translation at note level, while the other property calls use the helper's
  // default, details.
  const boost::optional<uint32_t> code = TranslatedProperty(inType, inPropertyID, kLogLevel_Note);
  if (!code) {
    OX_LOG_NOTE(kLogArea_DSP, "Getting DSPProperty %s for MR subtype %s", Code(inPropertyID).c_str(),
                Code(inType).c_str());
    return DSPChain::GetDSPProperty(inType, inPropertyID, outData, ioSize, inScope, inElement);
  }
  return DSPChain::GetDSPProperty(kGraphType, *code, outData, ioSize, inScope, inElement);
}

int32_t DSPGraphChain::SetDSPProperty(DSPProcessorType inType, uint32_t inPropertyID, const void* inData,
                                      uint32_t inSize, uint32_t inScope) {
  const boost::optional<uint32_t> code = TranslatedProperty(inType, inPropertyID);
  if (!code) {
    OX_LOG_DETAILS(kLogArea_DSP, "Setting DSPProperty %s for MR subtype %s", Code(inPropertyID).c_str(),
                   Code(inType).c_str());
    return DSPChain::SetDSPProperty(inType, inPropertyID, inData, inSize, inScope);
  }
  return DSPChain::SetDSPProperty(kGraphType, *code, inData, inSize, inScope);
}

// The graph is the chain's processor and not one of its own boxes, so 'dspg' is asked of the base
// chain. A type such as 'spp3' can only be found by searching the box list.
bool DSPGraphChain::ContainsDSPProcessorType(DSPProcessorType inType) {
  if (inType == kGraphType) return DSPChain::ContainsDSPProcessorType(inType);
  return GraphHasBox(inType);
}

// Reads the graph's box list and compares each box's component sub-type with the one asked for. An
// unreadable or empty list gives false, while a list of the wrong kind or an element that is no
// dictionary throws.
bool DSPGraphChain::GraphHasBox(DSPProcessorType inType) {
  QBTypeRef boxes = nullptr;
  // Goes in as the room available, here one reference, because the property delivers a pointer to
  // the array and not the array itself.
  uint32_t size = sizeof(boxes);
  if (GetDSPProperty(kGraphType, FourCC("gbox"), &boxes, size, 0, 0) != 0) return false;
  const TL::QB::ArrayRef list{boxes};  // takes the read's reference; "Could not construct" for another kind
  if (!list) return false;
  // The description is built only when the line will be logged; the wrapper owns the copy and
  // releases it at the end of this block.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_DSP)) {
    const TL::QB::StringRef text(QBCopyDescription(list.get()));
    OX_LOG_MINUTIAE(kLogArea_DSP, "boxes: %s", QBStringToStdString(text.get()).c_str());
  }
  for (QBIndex i = 0; i < list.size(); ++i) {
    const TL::QB::ObjectRef box = list.at(i);
    // A box that is no dictionary means the list does not have the expected form, so the search
    // throws instead of skipping it.
    OX_THROW_IF(kLogArea_Utilities, QBGetTypeID(box.get()) != QBDictionaryGetTypeID(), std::logic_error,
                "Dictionary expected as value");
    QBTypeRef description =
        GetDictionaryValueForKey(static_cast<QBDictionaryRef>(box.get()), "mirelonComponentDescription");
    // A box without a component description cannot match, but later boxes still can, so the search
    // goes on.
    if (description == nullptr || QBGetTypeID(description) != QBDictionaryGetTypeID()) continue;
    const boost::optional<uint32_t> subType = TL::QB::NumberToOptionalUInt32(
        GetDictionaryValueForKey(static_cast<QBDictionaryRef>(description), "componentSubType"));
    // The optional is tested first: a missing sub-type yields none and must not be dereferenced.
    if (subType && *subType == inType) return true;
  }
  return false;
}

// Looks the processor up again by instance ID and gives the handler the chain's own pointer, not
// the caller's. A null argument skips the loop and ends in the same exception as a processor the
// chain does not hold.
void DSPGraphChain::InstallSampleRateInterestHandler(IDSPProcessorManagedInstance* inProcessor,
                                                     const SampleRateInterestHandlerConfig& inConfiguration) {
  IDSPProcessorManagedInstance* found = nullptr;
  {
    // The lock covers the search alone and is released before the handler is added.
    VLMutex::Locker lock(GetChainMutex());
    for (uint32_t index = 0; inProcessor != nullptr && found == nullptr; ++index) {
      IDSPProcessorManagedInstance* candidate = GetProcessorInstanceAtChainIndex(index);
      // The first empty index marks the end of the chain.
      if (candidate == nullptr) break;
      if (candidate->GetInstanceID() == inProcessor->GetInstanceID()) found = candidate;
    }
    OX_THROW_IF(kLogArea_Utilities, found == nullptr, std::logic_error, "Instance does  not exist");
  }
  const uint32_t instanceID = found->GetInstanceID();
  // The handler is filed under the instance ID, and its ownership moves to the chain.
  AddSampleRateInterestHandler(
      instanceID, std::unique_ptr<SampleRateInterestHandler>(new SampleRateInterestHandler_DSPGraphChain(inConfiguration, found)));
  OX_LOG_NOTE(kLogArea_DSP, "Installed samplerate handler for dsp graph %s - instance id %d", GetName().c_str(),
              static_cast<int>(instanceID));
}

// Runs in the IO cycle: it leaves early when SPL reporting does not apply, then reads five levels
// from the graph and passes them on with the cycle's time stamp.
OX_IO_CYCLE_CODE void DSPGraphChain::ProcessDosimetrySPL(const CorvailTimeStamp& inTimeStamp) noexcept {
  if (!HasMRSPL() || !GetReportSPL()) return;
  // Loaded when the chain was made; reading the table takes no lock.
  const auto process = GorvaneLibraryLoader::LoadTeskinManagerFunctions().Get<TeskinManagerProcessSPLProc>(
      TeskinManagerTable::kProcessSPL);
  IDSPProcessorManagedInstance* graph = TakeUpFirstProcessor();
  // Either can be absent, the function when the loaded table lacks it and the graph when the chain
  // has no processor yet; nothing is reported for that cycle.
  if (process == nullptr || graph == nullptr) return;
  // 'sdba', 'sdbc', 'skfs', 'sdur', 'svol'; a failed read leaves 0.
  const uint32_t codes[5] = {FourCC("sdba"), FourCC("sdbc"), FourCC("skfs"), FourCC("sdur"), FourCC("svol")};
  float values[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 5; ++k) {
    // Writes 0 again on failure, in case the failed read left something in the slot.
    if (graph->GetParameter(codes[k], &values[k], 0, 0) != 0) values[k] = 0.0f;
  }
  // The arguments do not follow the order of the codes array: values[4], 'svol', goes before
  // values[3], 'sdur'. Reordering the array means changing the indexes here too.
  process(GetDosimetrySessionID(), 0, &inTimeStamp, values[0], values[1], values[2], values[4], values[3]);
}

std::deque<VLStreamBasicDescription> DSPGraphChain::GetInputBusFormats() { return CollectInputBusFormats(true); }

// The protection unit is a box inside the graph, so it is looked for as 'spp3' but tracked under
// 'dspg', the processor the chain can address. Without that box, or when the box list cannot be
// read, the source is installed with no type.
void DSPGraphChain::SetUpSpeakerPowerTracking() {
  if (ContainsDSPProcessorType(FourCC("spp3"))) return InstallSpeakerPowerSource(kGraphType);
  InstallSpeakerPowerSource(boost::none);
}

// --- protection in the chain's graph ---------------------------------------------------------------

DSPGraphChain_SpeakerProtection::DSPGraphChain_SpeakerProtection(const std::string& inName) : DSPGraphChain(inName) {
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSPGraph chain \"%s\"", inName.c_str());
}

DSPGraphChain_SpeakerProtection::~DSPGraphChain_SpeakerProtection() {
  OX_LOG_NOTE(kLogArea_DSP, "Deleting DSPGraphChain_SpeakerProtection %s", GetName().c_str());
}

OX_IO_CYCLE_CODE int32_t DSPGraphChain_SpeakerProtection::ProcessDSPChain(const CorvailTimeStamp& inTimeStamp,
                                                                          uint32_t inFrames, uint32_t inInputCount,
                                                                          const CorvailBufferList** inInputs,
                                                                          uint32_t inOutputCount,
                                                                          CorvailBufferList** outOutputs) noexcept {
  // The test decides per processor whether it gets the telemetry: a 'dspg' processor with two
  // input buses does, one with a single bus does not.
  return ProcessStages(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs,
                       &DSPChain_ClosedLoopSpeakerProtection::HasTelemetryInputBus);
}

// --- protection in the host's graph ----------------------------------------------------------------

DSPGraphChain_HAL_SpeakerProtection::DSPGraphChain_HAL_SpeakerProtection(
    const std::string& inName, const std::vector<const DSPChainConfig*>& inConfigs)
    : HostGraphRoutedChain(inName) {
  // The order of the tests matters: the size makes index 1 valid, and the null test comes before
  // the blocks are looked at. With one configuration the first test already fails.
  OX_PRECONDITION(kLogArea_Utilities,
                  inConfigs.size() >= 2 && inConfigs[1] != nullptr && !inConfigs[1]->mBlocks.empty());
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSPGraphChain_HAL_SpeakerProtection - %s", inName.c_str());
  // The host graph is built from the second configuration; the first is not used here.
  mHALInterface = DSPHALInterfaceFactory::GetDSPHALInterface(*inConfigs[1]);
  OX_POSTCONDITION(kLogArea_Utilities, mHALInterface != nullptr);
  // Set last, once the reference is known to be there. The release store pairs with the acquire
  // load in ProcessDSPChain, and until it happens a cycle puts out silence.
  mHALAvailable.store(true, std::memory_order_release);
}

DSPGraphChain_HAL_SpeakerProtection::~DSPGraphChain_HAL_SpeakerProtection() {
  OX_LOG_NOTE(kLogArea_DSP, "Deleting DSPGraphChain_SpeakerProtectionHAL %s", GetName().c_str());
  // Gives up this chain's hold on the host graph before the base class destructors run.
  mHALInterface.reset();
}

bool DSPGraphChain_HAL_SpeakerProtection::InitializeDSPChain(const DSPChainConfig* inConfiguration) {
  DSPGraphChain::InitializeDSPChain(inConfiguration);
  return true;
}

// Reached for requests routed to the host. The reference is empty after HandleStreamUsageCleared,
// so such requests throw from then on, while those routed to the local graph do not come through
// here.
DSPHALInterface& DSPGraphChain_HAL_SpeakerProtection::HostInterface() {
  if (mHALInterface == nullptr) {
    const std::string message = "HAL Speaker Protection is not available for DSP chain " + GetName();
    OX_LOG_ERROR(kLogArea_Utilities, "EXCEPTION (std::runtime_error): %s", message.c_str());
    throw std::runtime_error(message);
  }
  return *mHALInterface;
}

namespace {
// The graph parameter of a unit's parameter, logged when there is none.
boost::optional<uint32_t> GraphParameter(DSPProcessorType type, uint32_t id) {
  const boost::optional<uint32_t> code = TranslateToDSPGraphParameter(type, id);
  if (!code) {
    OX_LOG_ERROR(kLogArea_DSP, "TranslateToDSPGraphParameter failure for MR subtype %s as graph parameter %s",
                 FourCCToString(type).c_str(), FourCCToString(id).c_str());
  }
  return code;
}

// The property counterpart of GraphParameter; RouteProperty turns an empty result into a refusal.
boost::optional<uint32_t> GraphProperty(DSPProcessorType type, uint32_t id) {
  const boost::optional<uint32_t> code = TranslateToDSPGraphProperty(type, id);
  if (!code) {
    OX_LOG_ERROR(kLogArea_DSP, "TranslateToDSPGraphProperty failure for MR subtype %s as graph parameter %s",
                 FourCCToString(type).c_str(), FourCCToString(id).c_str());
  }
  return code;
}

// The switch is asked only for the two host codes, and anew for each request, so the same
// parameter can go to the host at one call and to the local graph at the next.
bool RoutesParameterToHost(uint32_t code) { return IsHostParameter(code) && IsHALSpeakerProtectionGraphEnabled(); }
}  // namespace

// With the switch on, a parameter that translates to 'mspw' gives {kHost, inType, 'mspw'}; with it
// off, {kChain, 'dspg', 'mspw'}. The host route keeps the caller's unit type and the chain route
// replaces it with the graph's.
HostGraphRoute DSPGraphChain_HAL_SpeakerProtection::RouteParameter(DSPProcessorType inType, uint32_t inParameterID) {
  const boost::optional<uint32_t> code = GraphParameter(inType, inParameterID);
  // Unlike the plain graph chain, which passes an untranslated ID to the base chain, this kind
  // refuses it and keeps the original ID in the route.
  if (!code) return {HostGraphRoute::kRefused, inType, inParameterID};
  if (!RoutesParameterToHost(*code)) return {HostGraphRoute::kChain, kGraphType, *code};
  return {HostGraphRoute::kHost, inType, *code};
}

HostGraphRoute DSPGraphChain_HAL_SpeakerProtection::RouteProperty(DSPProcessorType inType, uint32_t inPropertyID) {
  const boost::optional<uint32_t> code = GraphProperty(inType, inPropertyID);
  if (!code) return {HostGraphRoute::kRefused, inType, inPropertyID};
  // The test is made on the translated code, so a unit's own property ID must not be passed here.
  if (!IsHALGraphProperty(*code)) return {HostGraphRoute::kChain, kGraphType, *code};
  return {HostGraphRoute::kHost, inType, *code};
}

OX_IO_CYCLE_CODE int32_t DSPGraphChain_HAL_SpeakerProtection::ProcessDSPChain(const CorvailTimeStamp& inTimeStamp,
                                                                              uint32_t inFrames, uint32_t inInputCount,
                                                                              const CorvailBufferList** inInputs,
                                                                              uint32_t inOutputCount,
                                                                              CorvailBufferList** outOutputs) noexcept {
  // Read once at the top of the cycle, so one cycle is either wholly silent or wholly processed.
  if (!mHALAvailable.load(std::memory_order_acquire)) {
    // The buffers are cleared explicitly because no stage runs in this cycle to fill them.
    ZeroOutputs(inOutputCount, outOutputs);
    // Once per release: the line would otherwise come with every cycle.
    if (!mReleaseLogged.exchange(true, std::memory_order_acq_rel)) {
      OX_LOG_FROM_IO_THREAD(kLogLevel_Error, kLogArea_DSP, "ERROR: HAL Speaker Protection is not available for DSP chain %s",
                            GetName().c_str());
    }
    // Silence counts as a completed cycle, so the caller sees success and not an error.
    return 0;
  }
  // Here each processor is offered the telemetry, whatever its bus count, unlike in the chain
  // whose protection sits in its own graph.
  return ProcessStages(inTimeStamp, inFrames, inInputCount, inInputs, inOutputCount, outOutputs, &AlwaysTakesTelemetry);
}

void DSPGraphChain_HAL_SpeakerProtection::HandleStreamUsageCleared() {
  // The flag goes down before the reference is dropped, so a cycle that starts afterwards takes
  // the silent path.
  mHALAvailable.store(false, std::memory_order_release);
  // Re-arms the log line, so each release is reported once by the first cycle that follows it.
  mReleaseLogged.store(false, std::memory_order_release);
  // Nothing here creates the reference again: the constructor is the only place that does, so a
  // released chain stays silent.
  mHALInterface.reset();
}

// --- the factory -----------------------------------------------------------------------------------

std::shared_ptr<DSPChain> CreateDSPGraphChain(const std::string& inName, uint32_t inChainType,
                                              const std::vector<const DSPChainConfig*>& inConfigs) {
  // Logged before the type is examined, so an unsupported type leaves this line as well as the one
  // in the default case.
  OX_LOG_NOTE(kLogArea_DSP, "Creating DSP Graph Chain %s, chain type: %s", inName.c_str(),
              FourCCToString(inChainType).c_str());
  switch (inChainType) {
    case FourCC("dflt"):
      return MakeSharedDSPChain(new DSPGraphChain(inName));
    // Open-loop and closed-loop types share one class in graph form; the telemetry test at run
    // time tells whether the graph takes the second input.
    case FourCC("sprt"):
    case FourCC("clsp"):
      return MakeSharedDSPChain(new DSPGraphChain_SpeakerProtection(inName));
    case FourCC("clhs"):
      // The one kind that uses inConfigs. Its constructor throws when the second configuration is
      // unusable, so a failure here does not come back as null.
      return MakeSharedDSPChain(new DSPGraphChain_HAL_SpeakerProtection(inName, inConfigs));
    default:
      OX_LOG_NOTE(kLogArea_DSP, "Unsupported DSP Chain Type: %s", FourCCToString(inChainType).c_str());
      // Callers have to test for null before using the chain.
      return nullptr;
  }
}

}  // namespace ox
