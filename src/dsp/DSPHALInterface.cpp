/*
 * Loads a DSP graph into the host's speaker device and passes later property and parameter
 * requests on to it. The factory at the bottom gathers the ingredients from the chain
 * configuration and the speaker: graph text, strips, calibration and channel counts. It puts them
 * into one interface object and loads that. Loading packs the object's members into a dictionary,
 * sets it on the device and reads it back to compare the graph text. Later requests address the
 * graph by a code sent as the property qualifier. A process-wide weak pointer lets callers share
 * the loaded object, whose destructor unloads the graph after the last holder lets go.
 */
#include "dsp/DSPHALInterface.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChainConfig.h"
#include "dsp/DSPChainUtilities.h"
#include "dsp/GraphTranslationTables.h"
#include "fennick/QBNumber.h"
#include "physical/DeviceManager.h"
#include "physical/HALPropertySynchronizer.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TuningFiles.h"

namespace ox {

namespace {

using corvail::FourCC;

// The set and the read-back share this one address, so Load compares against the same place it
// wrote to. Its scope is fixed to output and does not follow mInputScope.
constexpr CorvailPropertyAddress kHostDSPAddress{FourCC("hdsp"), kCorvailObjectPropertyScopeOutput, 0};

// The new number's reference passes to the returned ObjectRef. No kRetain is given, unlike in the
// constructor below, because a further retain would leak the number.
TL::QB::ObjectRef SInt32Number(int32_t value) {
  QBNumberRef number = QBNumberCreate(kQBAllocatorDefault, kQBNumberSInt32Type, &value);
  if (number == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::ObjectRef(number);
}

// The one interface while any holder keeps it; replaced by each new build.
std::weak_ptr<DSPHALInterface>& CachedInterface() {
  // The weak pointer itself is made on the heap and left undestroyed, so late callers during
  // process exit still find a valid object. Being weak, it does not delay the unload: once the
  // last shared holder is gone, lock() gives null and the factory builds anew.
  static std::weak_ptr<DSPHALInterface>* const sCache = new std::weak_ptr<DSPHALInterface>;
  return *sCache;
}

// Converted once and kept for the life of the process. Each interface that uses it takes its own
// retain in the constructor.
const TL::QB::StringRef& BuiltInGraphString() {
  static const TL::QB::StringRef* const sText = new TL::QB::StringRef(TL::QB::MakeString(BuiltInSpeakerProtectionGraphText()));
  return *sText;
}

// Turns the file's bytes into a string, reading them as UTF-8. An unreadable file and bytes that
// give no string end the same way: the detailed cause goes to the log, and the caller gets a
// runtime_error that names just the path.
TL::QB::StringRef ReadGraphText(const std::string& inPath) {
  try {
    const TL::QB::DataRef data = TuningFiles::ReadFileToData(inPath);
    QBStringRef text = QBStringCreateWithBytes(kQBAllocatorDefault, QBDataGetBytePtr(data.get()),
                                               QBDataGetLength(data.get()), kQBStringEncodingUTF8, false);
    if (text == nullptr) throw TL::QB::MakeConstructError();
    return TL::QB::StringRef(text);
  } catch (const std::exception& error) {
    OX_LOG_ERROR(kLogArea_DSP, "Exception reading DSP graph from path %s : %s", inPath.c_str(), error.what());
    throw std::runtime_error("Cannot read file " + inPath);
  }
}

// Looks at stream 0 of the chosen direction, so the device must have one there. The count comes
// from the virtual format, and a failed read throws instead of giving a count of 0, which would
// otherwise end up in the graph's substitutions.
uint32_t ChannelsOfStream(const PhysicalDevice& inDevice, bool inIsOutput) {
  const std::shared_ptr<Stream_HAL_Common> stream = inDevice.CopyStreamByIndex(inIsOutput, 0);
  CorvailStreamBasicDescription format{};
  const CorvailStatus status = stream->GetCurrentFormat(format, kCorvailStreamPropertyVirtualFormat);
  OX_THROW_IF_ERROR(kLogArea_Utilities, status, "Could not read the speaker's stream format");
  return format.mChannelsPerFrame;
}

}  // namespace

// The audio path is in, DeInterleaveBox, Gain, MRSpeakerProtectionV3, InterleaveBox, out, while
// inTelemetry feeds the protection box's second input. The four def names at the top are also the
// keys of the substitutions the factory sets, so renaming one here means renaming it there. Load
// compares the whole text with what the device returns, white space included.
const char* BuiltInSpeakerProtectionGraphText() {
  return
    "\n"
    "\tgraphName nembra_output\n"
    "\t\t\n"
    "\t[def sampleRate 48000]\n"
    "\t[def numChannelsIn 4]\n"
    "\t[def numChannelsOut 4]\n"
    "\t[def numChannelsTelemetry 4]\n"
    "\t\n"
    "\t; I/O\n"
    "\tin in\n"
    "\tin inTelemetry\n"
    "\tout out\n"
    "\t\t\n"
    "\tbox Gain gain 1 1\n"
    "\tbox DeInterleaveBox srlconverter 1 1\n"
    "\tbox InterleaveBox srlconverter 1 1\n"
    "\tbox MRSpeakerProtectionV3 (mrfx spp3 qrnl) 2 1\n"
    "\t\t\n"
    "\t; Wires\n"
    "\n"
    "\twire inTelemetry ( MRSpeakerProtectionV3 1 ) ([sampleRate] [numChannelsTelemetry]i)\n"
    "\t\n"
    "\twire (in 0) (DeInterleaveBox 0) ([sampleRate] [numChannelsIn]i)\n"
    "\twire (DeInterleaveBox 0) (Gain 0) ([sampleRate] [numChannelsIn])\n"
    "\twire (Gain 0) (MRSpeakerProtectionV3 0) ([sampleRate] [numChannelsOut])\n"
    "\twire (MRSpeakerProtectionV3 0) (InterleaveBox 0) ([sampleRate] [numChannelsOut])\n"
    "\twire (InterleaveBox 0) (out 0) ([sampleRate] [numChannelsOut]i)\n"
    "\n"
    "\n"
    "\tparam mvol 0.9\n"
    "\twireGraphParam mvol (Gain 0)\n"
    "\t\n"
    "\t[def kGraphParameter_SpkModelPwr mdpw]\n"
    "\tparam [kGraphParameter_SpkModelPwr] 0 out\n"
    "\n"
    "\t[def kMRSpeakerProtectionV3Param_SpkModelPwr 15]\n"
    "\twireGraphParam [kGraphParameter_SpkModelPwr] (MRSpeakerProtectionV3 [kMRSpeakerProtectionV3Param_SpkModelPwr] global 0) false\n"
    "\n"
    "\t[def kGraphParameter_SpkMeasuredPwr mspw]\n"
    "\tparam [kGraphParameter_SpkMeasuredPwr] 0 out\n"
    "\n"
    "\t[def kMRSpeakerProtectionV3Param_SpkMeasuredPwr 16]\n"
    "\twireGraphParam [kGraphParameter_SpkMeasuredPwr] (MRSpeakerProtectionV3 [kMRSpeakerProtectionV3Param_SpkMeasuredPwr] global 0) false\n"
    "\n"
    "\t; Properties\n"
    "\tproperty spts in\n"
    "\twireGraphProperty spts ( MRSpeakerProtectionV3 64009 0 0)\n"
    "\n"
    "\tproperty ylvk in\n"
    "\twireGraphProperty ylvk (MRSpeakerProtectionV3 64008 0 0)\n"
    "\n"
    "\t";
}

// --- the interface -------------------------------------------------------------------------------

DSPHALInterface::DSPHALInterface(PhysicalDevice& inDevice, std::vector<uint32_t> inInputStreamBusses,
                                 QBStringRef inGraphText, QBTypeRef inTuningStrip, QBTypeRef inPropertyStrip)
    : mDevice(inDevice),
      mInputStreamBusses(std::move(inInputStreamBusses)),
      mGraphText(inGraphText, TL::QB::kRetain),
      mTuningStrip(inTuningStrip, TL::QB::kRetain),
      mPropertyStrip(inPropertyStrip, TL::QB::kRetain) {
  // Checked after the members have taken their retains. When this throws, the destructor does not
  // run, but the members already built still release what they hold.
  OX_PRECONDITION(kLogArea_Utilities, mGraphText);
  mStringSubstitutions.max_load_factor(1.0f);
}

DSPHALInterface::~DSPHALInterface() {
  // An interface whose load failed or was not attempted sends nothing to the device here.
  if (!mLoaded) return;
  // An exception leaving a destructor would end the process, so an unconfirmed unload goes no
  // further than the log.
  try {
    Unload();
  } catch (const std::exception& error) {
    OX_LOG_ERROR(kLogArea_DSP, "Unloading HAL DSP was not confirmed: %s", error.what());
  }
}

void DSPHALInterface::SetStringSubstitutions(StringSubstitutions inSubstitutions) {
  mStringSubstitutions = std::move(inSubstitutions);
  // Move assignment brings the source map's load factor along, so the constructor's setting has to
  // be applied again.
  mStringSubstitutions.max_load_factor(1.0f);
}

// Absent parts are left out instead of being sent as null values. For the built-in graph, which
// has no strips, the factory's object gives "dsp graph", "target stream" 0, "input stream busses"
// [0] and "dsp graph string substitutions", plus "initialization properties" if calibration was
// found.
TL::QB::DictionaryRef DSPHALInterface::MakeLoadDictionary() const {
  std::vector<TL::QB::KeyValuePair> entries;
  entries.emplace_back(TL::QB::MakeString("dsp graph"), mGraphText);
  entries.emplace_back(TL::QB::MakeString("target stream"), SInt32Number(static_cast<int32_t>(mTargetStream)));
  if (mTuningStrip) entries.emplace_back(TL::QB::MakeString("mr tuning strip"), mTuningStrip);
  if (mPropertyStrip) entries.emplace_back(TL::QB::MakeString("property strip"), mPropertyStrip);
  if (!mInputStreamBusses.empty()) {
    std::vector<TL::QB::ObjectRef> busses;
    for (const uint32_t bus : mInputStreamBusses) busses.push_back(SInt32Number(static_cast<int32_t>(bus)));
    entries.emplace_back(TL::QB::MakeString("input stream busses"), TL::QB::MakeArrayFromValues(busses));
  }
  if (mInitializationProperties) {
    entries.emplace_back(TL::QB::MakeString("initialization properties"), mInitializationProperties);
  }
  if (!mStringSubstitutions.empty()) {
    std::vector<TL::QB::KeyValuePair> substitutions;
    for (const auto& entry : mStringSubstitutions) {
      substitutions.emplace_back(TL::QB::MakeString(entry.first.c_str()), TL::QB::MakeString(entry.second.c_str()));
    }
    entries.emplace_back(TL::QB::MakeString("dsp graph string substitutions"), TL::QB::MakeDictionary(substitutions));
  }
  return TL::QB::MakeDictionary(entries);
}

// A set that returns success is not taken as proof: the dictionary is fetched again and its graph
// text compared with ours. The other entries are not compared.
void DSPHALInterface::Load() {
  if (mLoaded) return;
  const TL::QB::DictionaryRef description = MakeLoadDictionary();
  SetHostDSPDictionary(description.get());
  const TL::QB::DictionaryRef held = CopyHostDSPDictionary();
  // If no string is found under the key, the comparison runs against a blank text, so the
  // postcondition reports it like any other mismatch.
  const boost::optional<std::string> heldText = TL::QB::convert_as_string(TL::QB::FindValue(held.get(), "dsp graph"));
  OX_POSTCONDITION(kLogArea_Utilities, heldText.value_or(std::string()) == QBStringToStdString(mGraphText.get()));
  // Set last, so that after a throw above Load can be called again and the destructor sends no
  // unload.
  mLoaded = true;
}

// Sends a short description with just a graph text and the target stream; strips, busses and
// substitutions are not repeated. It does not test mLoaded itself, as the destructor does that
// first. The flag is cleared after the set is confirmed, so a throw leaves it true.
void DSPHALInterface::Unload() {
  const TL::QB::DictionaryRef description = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("dsp graph"), TL::QB::MakeString("")),
      TL::QB::KeyValuePair(TL::QB::MakeString("target stream"), SInt32Number(static_cast<int32_t>(mTargetStream)))});
  SetHostDSPDictionary(description.get());
  mLoaded = false;
  OX_LOG_NOTE(kLogArea_DSP, "Unloading HAL DSP");
}

void DSPHALInterface::SetHostDSPDictionary(QBDictionaryRef inDictionary) {
  HALPropertySynchronizer synchronizer(mDevice.GetObjectID(), kHostDSPAddress);
  const CorvailStatus status = synchronizer.SetPropertyAndWait(kHostDSPAddress, static_cast<QBTypeRef>(inDictionary));
  // Turns a failed or unconfirmed set into an exception, which is why Load and Unload can go on
  // without checking a status.
  OX_POSTCONDITION(kLogArea_Utilities, status == 0);
}

// The host hands over a reference that the returned DictionaryRef takes on without another retain.
// A host error and a successful answer with no dictionary raise different exceptions.
TL::QB::DictionaryRef DSPHALInterface::CopyHostDSPDictionary() const {
  QBTypeRef held = nullptr;
  uint32_t size = sizeof(held);
  const CorvailStatus status =
      CorvailObjectGetPropertyData(mDevice.GetObjectID(), &kHostDSPAddress, 0, nullptr, &size, &held);
  OX_PRECONDITION(kLogArea_Utilities, status == 0);
  if (held == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::DictionaryRef(held);
}

// Property and parameter requests both build their address here, so they cannot drift apart in
// scope.
CorvailPropertyAddress DSPHALInterface::GraphAddress(CorvailPropertySelector inSelector) const {
  return {inSelector, mInputScope ? kCorvailObjectPropertyScopeInput : kCorvailObjectPropertyScopeOutput, 0};
}

// One host selector serves the whole graph: the code travels as the qualifier, and the data is the
// value itself. The getters and the parameter calls below follow the same scheme.
CorvailStatus DSPHALInterface::SetPropertyData(uint32_t inCode, uint32_t inDataSize, const void* inData) {
  const CorvailPropertyAddress address = GraphAddress(FourCC("dgpr"));
  return CorvailObjectSetPropertyData(mDevice.GetObjectID(), &address, sizeof(inCode), &inCode, inDataSize, inData);
}

CorvailStatus DSPHALInterface::GetPropertyData(uint32_t inCode, uint32_t* ioDataSize, void* outData) {
  const CorvailPropertyAddress address = GraphAddress(FourCC("dgpr"));
  return CorvailObjectGetPropertyData(mDevice.GetObjectID(), &address, sizeof(inCode), &inCode, ioDataSize, outData);
}

bool DSPHALInterface::GetPropertyInfo(uint32_t inCode, uint32_t& outSize, bool& outWritable) {
  outWritable = true;
  const CorvailPropertyAddress address = GraphAddress(FourCC("dgpr"));
  // The particular host status is lost here; callers learn just whether a size was answered.
  return CorvailObjectGetPropertyDataSize(mDevice.GetObjectID(), &address, sizeof(inCode), &inCode, &outSize) == 0;
}

// Parameters use their own selector, 'dgpm', and are single floats, so the size is fixed here and
// not left to the caller as it is for properties.
CorvailStatus DSPHALInterface::GetParameter(uint32_t inCode, float& outValue) {
  const CorvailPropertyAddress address = GraphAddress(FourCC("dgpm"));
  uint32_t size = sizeof(outValue);
  return CorvailObjectGetPropertyData(mDevice.GetObjectID(), &address, sizeof(inCode), &inCode, &size, &outValue);
}

CorvailStatus DSPHALInterface::SetParameter(uint32_t inCode, float inValue) {
  const CorvailPropertyAddress address = GraphAddress(FourCC("dgpm"));
  return CorvailObjectSetPropertyData(mDevice.GetObjectID(), &address, sizeof(inCode), &inCode, sizeof(inValue),
                                      &inValue);
}

// --- the factory ---------------------------------------------------------------------------------

std::shared_ptr<DSPHALInterface> DSPHALInterfaceFactory::GetDSPHALInterface(const DSPChainConfig& inConfig) {
  // A live interface is returned before the configuration is read, so a changed configuration
  // takes effect after the current holders have let go.
  if (std::shared_ptr<DSPHALInterface> live = CachedInterface().lock()) return live;

  const TL::QB::StringRef speakerUID = TL::QB::MakeString("Speaker");
  PhysicalDevice* speaker = DeviceManager::GetInstance().FindDeviceByUID(speakerUID.get());
  // Has to come before the stream and sample-rate queries, which dereference the speaker.
  OX_PRECONDITION(kLogArea_Utilities, speaker != nullptr);

  const VariTypeMap& properties = DSPChainUtilities::GetDSPPropertyMap(inConfig.mBlocks);
  const std::string path = TL::QB::ConvertToStdString(DSPChainUtilities::CopyDSPGraph(properties).get());
  // Read even when the built-in text is loaded: a chain without a readable graph is not built.
  const TL::QB::StringRef fileText = ReadGraphText(path);
  const TL::QB::DictionaryRef tuningStrip = DSPChainUtilities::CopyObjectForKey(properties, FourCC("mrsp"));
  const TL::QB::DictionaryRef propertyStrip = DSPChainUtilities::CopyObjectForKey(properties, FourCC("prsp"));

  struct Bus {
    uint32_t mInputChannels;
    uint32_t mOutputChannels;
  };
  const uint32_t outputChannels = ChannelsOfStream(*speaker, true);
  const uint32_t inputChannels = ChannelsOfStream(*speaker, false);
  // Bus 0 carries the speaker's output stream in and out; bus 1 carries its input stream into the
  // graph and has no output. With 4 output and 2 input channels the log shows 4/4 for bus 0 and
  // 2/0 for bus 1.
  const Bus busses[2] = {{outputChannels, outputChannels}, {inputChannels, 0}};
  OX_LOG_NOTE(kLogArea_DSP, "Graph file path=%s\n", path.c_str());
  for (int bus = 0; bus < 2; ++bus) {
    OX_LOG_NOTE(kLogArea_DSP, " Bus %d - inputChannelCount=%d outputChannelCount=%d\n", bus,
                static_cast<int>(busses[bus].mInputChannels), static_cast<int>(busses[bus].mOutputChannels));
  }

  std::shared_ptr<DSPHALInterface> made;
  // The strips go along with the graph from the file; the built-in graph is loaded without them.
  if (IsHALSpeakerProtectionGraphEnabled()) {
    made = std::make_shared<DSPHALInterface>(*speaker, std::vector<uint32_t>{0}, fileText.get(), tuningStrip.get(),
                                             propertyStrip.get());
  } else {
    made = std::make_shared<DSPHALInterface>(*speaker, std::vector<uint32_t>{0}, BuiltInGraphString().get(), nullptr,
                                             nullptr);
  }
  OX_LOG_NOTE(kLogArea_DSP, "DSPChain config is %s", DSPChainConfigToString(inConfig).c_str());

  const VariTypeMap& first = DSPChainUtilities::GetFirstChainConfiguration(inConfig.mBlocks);
  TL::QB::DictionaryRef calibration;
  const auto found = first.find(FourCC("dprp"));
  if (found != first.end()) {
    const VariType copy = found->second;
    calibration = DSPChainUtilities::FindTaggedDictionary(copy, FourCC("grpr"));
  }
  // Missing calibration is logged, not fatal: the graph then loads without "initialization
  // properties". The dictionary is wrapped in a one-element array because that entry holds a list.
  if (calibration) {
    made->SetInitializationProperties(TL::QB::MakeArrayFromValues({TL::QB::ObjectRef(calibration)}));
  } else {
    OX_LOG_WARNING(kLogArea_DSP, "Invalid Speaker Calibration Info / Initial property strip");
  }

  const uint32_t sampleRate = static_cast<uint32_t>(speaker->GetNominalSampleRate());
  // In and out both take the output stream's count, as the graph processes that stream in place;
  // telemetry takes the input stream's. A speaker at 48000.0 Hz with 4 output and 2 input channels
  // gives "48000", "4", "4" and "2". The cast drops any fraction of the rate.
  made->SetStringSubstitutions({{"sampleRate", std::to_string(sampleRate)},
                                {"numChannelsIn", std::to_string(outputChannels)},
                                {"numChannelsOut", std::to_string(outputChannels)},
                                {"numChannelsTelemetry", std::to_string(inputChannels)}});
  // Must follow the setters, since Load builds the description from what they stored. The cache is
  // filled after it, so an interface whose load throws is not shared and the next call starts
  // afresh.
  made->Load();
  CachedInterface() = made;
  return made;
}

}  // namespace ox
