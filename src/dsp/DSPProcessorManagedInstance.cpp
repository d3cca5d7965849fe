/*
 * Wraps one Mirelon unit as a DSP processor: life cycle, properties, parameters, presets, bus
 * formats and rendering. Most calls go straight to the unit and return its status unchanged, while
 * out-of-range scopes and elements in the bus format calls are reported by exceptions. Formats are
 * kept in two caches, one per scope, which UpdateBusFormats refills from the unit; bus queries and
 * format changes depend on them, so they must be filled before a bus is addressed. A bus can have
 * its channel count fixed, after which a new format changes its other fields but not that count.
 * The render calls use a unit handle stored at construction and touch neither cache.
 */
#include "dsp/DSPProcessorManagedInstance.h"

#include <cmath>
#include <stdexcept>

#include "fennick/QBString.h"
#include "utilities/IOCycleMark.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Asks the unit to skip its checks of the render arguments, so callers of Process and
// ProcessMultiple must pass buffer lists and frame counts that fit the configured formats.
constexpr uint32_t kRenderFlags = kMirelonRenderAction_DoNotCheckRenderArgs;

// Rejects the global scope as well as unknown values. Cache() treats whatever is not input as
// output, so without this check a wrong scope would quietly work on the output formats.
void CheckScope(uint32_t scope) {
  OX_THROW_IF(kLogArea_Utilities, scope != kMirelonScope_Input && scope != kMirelonScope_Output,
              std::invalid_argument, "inScope must be kMirelonScope_Output or kMirelonScope_Input");
}

bool IsNonInterleaved(const CorvailStreamBasicDescription& format) {
  return (format.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0;
}

}  // namespace

// The render handle is fetched from the argument, not from mUnit, so it does not depend on the
// order in which the members are initialised.
DSPProcessorManagedInstance::DSPProcessorManagedInstance(uint32_t instanceID, const VLMirelon& unit, bool enhancement,
                                                         bool processMultiple)
    : mRenderUnit(unit.GetUnit()),
      mSupportsProcessMultiple(processMultiple),
      mInstanceID(instanceID),
      mUnit(unit),
      mEnhancement(enhancement) {}

// Calls the unit directly without looking at mInitialized. This also covers a unit that
// SetMaximumFramesPerSlice initialised, since that method leaves the flag alone.
DSPProcessorManagedInstance::~DSPProcessorManagedInstance() {
  mInputFormats.clear();
  mOutputFormats.clear();
  MirelonUnitUninitialize(mUnit.GetUnit());
}

std::string DSPProcessorManagedInstance::TypeText() const { return FourCCToString(GetDSPProcessorType()); }

std::vector<BusFormat>& DSPProcessorManagedInstance::Cache(uint32_t scope) {
  return scope == kMirelonScope_Input ? mInputFormats : mOutputFormats;
}
const std::vector<BusFormat>& DSPProcessorManagedInstance::Cache(uint32_t scope) const {
  return scope == kMirelonScope_Input ? mInputFormats : mOutputFormats;
}

// A repeated call is harmless and returns 0. The flag changes after success, so a failed attempt
// can be made again.
int32_t DSPProcessorManagedInstance::Initialize() {
  if (mInitialized) {
    OX_LOG(kLogLevel_Details, kLogArea_DSP, "Skipping initialization because the MR is already initialized.");
    return 0;
  }
  const int32_t status = MirelonUnitInitialize(mUnit.GetUnit());
  if (status != 0) {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, "Processor initialization of type '%s' failed with error: %d", TypeText().c_str(), status);
    return status;
  }
  mInitialized = true;
  return 0;
}

// Mirrors Initialize: if the unit refuses, the flag stays true and a later call tries again.
int32_t DSPProcessorManagedInstance::Uninitialize() {
  if (!mInitialized) {
    OX_LOG(kLogLevel_Details, kLogArea_DSP, "Skipping uninitialization because the MR is already uninitialized.");
    return 0;
  }
  const int32_t status = MirelonUnitUninitialize(mUnit.GetUnit());
  if (status != 0) {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, "Processor un-initialization of type '%s' failed with error: %d", TypeText().c_str(),
                 status);
    return status;
  }
  mInitialized = false;
  return 0;
}

int32_t DSPProcessorManagedInstance::Reset() { return MirelonUnitReset(mUnit.GetUnit(), kMirelonScope_Global, 0); }

int32_t DSPProcessorManagedInstance::GetPropertyInfo(uint32_t propertyID, uint32_t* outSize, bool* outWritable,
                                                     uint32_t scope, uint32_t element) {
  bool writable = false;
  const int32_t status = MirelonUnitGetPropertyInfo(mUnit.GetUnit(), propertyID, scope, element, outSize, &writable);
  // On a failed query the answer is forced to false, so a caller that ignores the status does not
  // take the property for writable. A null outWritable is allowed because the unit writes to a
  // local.
  if (outWritable != nullptr) *outWritable = status == 0 && writable;
  return status;
}

int32_t DSPProcessorManagedInstance::GetProperty(uint32_t propertyID, void* outData, uint32_t* ioSize, uint32_t scope,
                                                 uint32_t element) {
  return MirelonUnitGetProperty(mUnit.GetUnit(), propertyID, scope, element, outData, ioSize);
}

int32_t DSPProcessorManagedInstance::SetProperty(uint32_t propertyID, const void* data, uint32_t size, uint32_t scope,
                                                 uint32_t element) {
  return MirelonUnitSetProperty(mUnit.GetUnit(), propertyID, scope, element, data, size);
}

int32_t DSPProcessorManagedInstance::GetParameter(uint32_t parameterID, float* outValue, uint32_t scope,
                                                  uint32_t element) {
  // A wrapper without state is answered with a parameter error before its unit handle is used;
  // SetParameter does the same.
  if (!mUnit.HasState()) return kMirelonErr_Param;
  return MirelonUnitGetParameter(mUnit.GetUnit(), parameterID, scope, element, outValue);
}

int32_t DSPProcessorManagedInstance::SetParameter(uint32_t parameterID, uint32_t scope, uint32_t element, float value) {
  if (!mUnit.HasState()) return kMirelonErr_Param;
  // Looking up the name costs a fetch, a string and a conversion, so it is done just when this log
  // level is on. CopyName gives a reference of our own, released once the text is copied out.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_DSP)) {
    QBStringRef name = CopyName();
    char text[256] = "";
    QBStringGetCString(name, text, sizeof text, kQBStringEncodingUTF8);
    QBRelease(name);
    OX_LOG_MINUTIAE(kLogArea_DSP, "Setting parameter '%s' (%u) on Mirelon with name \"%s\" to value %f",
                    FourCCToString(parameterID).c_str(), parameterID, text, static_cast<double>(value));
  }
  return MirelonUnitSetParameter(mUnit.GetUnit(), parameterID, scope, element, value, 0);
}

int32_t DSPProcessorManagedInstance::GetPresetNumber(int32_t* outNumber) {
  MirelonPreset preset{};
  uint32_t size = sizeof preset;
  const int32_t status = GetProperty(kMirelonProperty_PresentPreset, &preset, &size, kMirelonScope_Global, 0);
  // The preset arrives with a name reference that nobody receives, as just the number goes out;
  // without this release each query would leak it.
  if (status == 0 && preset.presetName != nullptr) QBRelease(preset.presetName);
  if (status == 0 && outNumber != nullptr) *outNumber = preset.presetNumber;
  return status;
}

// The preset is chosen by number alone, with a null name.
int32_t DSPProcessorManagedInstance::SetPresetNumber(int32_t number) {
  const MirelonPreset preset{number, nullptr};
  return SetProperty(kMirelonProperty_PresentPreset, &preset, sizeof preset, kMirelonScope_Global, 0);
}

int32_t DSPProcessorManagedInstance::SetClassInfo(QBPropertyListRef classInfo) {
  // The property's value is the reference itself, so its address and the size of a pointer are
  // passed, not the list's contents.
  return SetProperty(kMirelonProperty_ClassInfo, &classInfo, sizeof classInfo, kMirelonScope_Global, 0);
}

OX_IO_CYCLE_CODE int32_t DSPProcessorManagedInstance::Process(const CorvailTimeStamp& timeStamp, uint32_t frames,
                                                              CorvailBufferList& ioData) noexcept {
  // The flags are passed by address, so a fresh local keeps anything the unit writes there from
  // reaching the next cycle. The same goes for ProcessMultiple.
  uint32_t flags = kRenderFlags;
  return MirelonUnitProcess(mRenderUnit, &flags, &timeStamp, frames, &ioData);
}

OX_IO_CYCLE_CODE int32_t DSPProcessorManagedInstance::ProcessMultiple(const CorvailTimeStamp& timeStamp,
                                                                      uint32_t frames, uint32_t inputCount,
                                                                      const CorvailBufferList** inputs,
                                                                      uint32_t outputCount,
                                                                      CorvailBufferList** outputs) noexcept {
  uint32_t flags = kRenderFlags;
  return MirelonUnitProcessMultiple(mRenderUnit, &flags, &timeStamp, frames, inputCount, inputs, outputCount, outputs);
}

// Rebuilds one scope's cache from the unit, in element order, so that the index equals the element
// number. The old entries go first, and with them their fixed channel count marks and any pointer
// or reference into the cache, such as one from GetBusFormat. Scope is not checked here, so
// callers must pass input or output.
void DSPProcessorManagedInstance::UpdateBusFormats(uint32_t scope) {
  std::vector<BusFormat>& cache = Cache(scope);
  cache.clear();
  uint32_t count = 0;
  uint32_t size = sizeof count;
  int32_t status = MirelonUnitGetProperty(mUnit.GetUnit(), kMirelonProperty_ElementCount, scope, 0, &count, &size);
  for (uint32_t element = 0; status == 0 && element < count; ++element) {
    BusFormat entry;
    size = sizeof(CorvailStreamBasicDescription);
    status = MirelonUnitGetProperty(mUnit.GetUnit(), kMirelonProperty_StreamFormat, scope, element, &entry.mFormat, &size);
    // The loop stops at the first failure, so the cache keeps a gapless run from element 0. If
    // element 2 of 4 fails, it holds elements 0 and 1, and later calls for 2 or 3 throw
    // out_of_range.
    if (status == 0) cache.push_back(entry);
  }
  if (status == 0) return;
  OX_LOG_FAILIF();
  OX_LOG_ERROR(kLogArea_DSP, "Error while updating DSP instance bus %s formats",
               scope == kMirelonScope_Input ? "input" : "output");
}

// Skips the unit when the new format brings no change, and otherwise updates the cached entry and
// sends that entry. For a bus with a fixed count, the format that reaches the unit can therefore
// differ from the argument in its channels.
int32_t DSPProcessorManagedInstance::SetBusFormat(uint32_t scope, uint32_t element,
                                                  const VLStreamBasicDescription& format) {
  CheckScope(scope);
  std::vector<BusFormat>& cache = Cache(scope);
  if (element >= cache.size()) {
    OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::out_of_range): ",
                   "inElement (%u) cannot exceed bus count (%u) for scope: %u", element,
                   static_cast<uint32_t>(cache.size()), scope);
    throw std::out_of_range("inElement (%u) cannot exceed bus count (%u) for scope: %u");
  }
  BusFormat& entry = cache[element];
  // The channel count is left out of this comparison because the incoming one will not be used.
  if (entry.mChannelCountFixed) {
    if (entry.mFormat.mSampleRate == format.mSampleRate && entry.mFormat.mFormatID == format.mFormatID &&
        entry.mFormat.mFormatFlags == format.mFormatFlags) {
      return 0;
    }
    // The count is saved before the assignment overwrites it, then put back with the layout of the
    // new format. A bus fixed at 4 channels that is given 2 channels at 48000 Hz ends with 4
    // channels at 48000 Hz.
    const uint32_t channels = entry.mFormat.mChannelsPerFrame;
    entry.mFormat = format;
    VLStreamBasicDescription::ChangeNumberChannels(entry.mFormat, channels, !IsNonInterleaved(format));
  } else {
    if (StreamFormatsAreEquivalent(entry.mFormat, format,
                                   kStreamFormatCompare_Wildcards | kStreamFormatCompare_NonMixableMatters)) {
      return 0;
    }
    entry.mFormat = format;
  }
  const int32_t status = SetProperty(kMirelonProperty_StreamFormat, &entry.mFormat, sizeof(CorvailStreamBasicDescription),
                                     scope, element);
  if (status != 0) {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, "DSP (%s) format setup failed with error: (%d) %s, format: %s", TypeText().c_str(),
                 status, FourCCToString(static_cast<uint32_t>(status)).c_str(),
                 StreamFormatToString(entry.mFormat).c_str());
  }
  return status;
}

// The reference points into the cache, so it must not be kept across UpdateBusFormats or
// SetBusCount.
const BusFormat& DSPProcessorManagedInstance::GetBusFormat(uint32_t scope, uint32_t element) const {
  CheckScope(scope);
  const std::vector<BusFormat>& cache = Cache(scope);
  if (element >= cache.size()) {
    OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::out_of_range): ",
                   "inElement (%u) cannot exceed bus count (%u) for scope: %u", element,
                   static_cast<uint32_t>(cache.size()), scope);
    throw std::out_of_range("inElement (%u) cannot exceed bus count (%u) for scope: %u");
  }
  return cache[element];
}

// The unit is taken down, given the new limit and brought up again, each step running just if the
// one before succeeded. An unchanged value returns early and spares the unit that restart. The new
// limit is stored at the end, so after a failure the same request is not mistaken for one already
// met.
int32_t DSPProcessorManagedInstance::SetMaximumFramesPerSlice(uint32_t frames) {
  if (frames == mMaximumFramesPerSlice) return 0;
  int32_t status = MirelonUnitUninitialize(mUnit.GetUnit());
  if (status == 0) status = mUnit.SetMaxFramesPerSlice(frames);
  if (status == 0) status = MirelonUnitInitialize(mUnit.GetUnit());
  if (status != 0) {
    OX_LOG_FAILIF();
    return status;
  }
  mMaximumFramesPerSlice = frames;
  return 0;
}

DSPProcessorType DSPProcessorManagedInstance::GetDSPProcessorType() const {
  return mUnit.GetComponentRecord().GetDescription().componentSubType;
}

// The caller owns the result and must release it on each path: a name held by the record is
// retained first, and the "unknown" fallback is newly created. The unit name is preferred to the
// full name.
QBStringRef DSPProcessorManagedInstance::CopyName() {
  VLMirelonComponent& record = mUnit.GetComponentRecord();
  record.FetchNames();
  QBStringRef name = record.GetUnitName() != nullptr ? record.GetUnitName() : record.GetFullName();
  if (name == nullptr) return QBStringCreateWithCString(kQBAllocatorDefault, "unknown", kQBStringEncodingUTF8);
  QBRetain(name);
  return name;
}

const MirelonComponentDescription& DSPProcessorManagedInstance::GetComponentDescription() const {
  return mUnit.GetComponentRecord().GetDescription();
}

// The unit knows bypass, the opposite of active, so the value is inverted: active sends 0,
// inactive sends 1.
int32_t DSPProcessorManagedInstance::SetActive(bool active) {
  const uint32_t bypass = active ? 0 : 1;
  return SetProperty(kMirelonProperty_BypassEffect, &bypass, sizeof bypass, kMirelonScope_Global, 0);
}

bool DSPProcessorManagedInstance::IsActive() {
  uint32_t bypass = 0;
  uint32_t size = sizeof bypass;
  // Just a successful read of a non-zero bypass counts as inactive. A unit that cannot answer the
  // property is taken as active.
  return !(GetProperty(kMirelonProperty_BypassEffect, &bypass, &size, kMirelonScope_Global, 0) == 0 && bypass != 0);
}

double DSPProcessorManagedInstance::GetLatencySeconds() {
  double seconds = 0.0;
  uint32_t size = sizeof seconds;
  // An unanswered latency counts as none, which then gives 0 frames in GetLatencyFrames.
  return GetProperty(kMirelonProperty_Latency, &seconds, &size, kMirelonScope_Global, 0) == 0 ? seconds : 0.0;
}

uint32_t DSPProcessorManagedInstance::GetLatencyFrames() {
  const double seconds = GetLatencySeconds();
  double rate = 0.0;
  uint32_t size = sizeof rate;
  if (GetProperty(kMirelonProperty_SampleRate, &rate, &size, kMirelonScope_Input, 0) != 0) {
    OX_LOG_FAILIF();
    return 0;
  }
  // Rounded up so that a part of a frame counts as a whole one: 0.0101 s at 48000 Hz is 484.8 and
  // gives 485.
  const double frames = std::ceil(seconds * rate);
  // Written as a negation so that NaN, which fails every comparison, also gives 0 along with zero
  // and negative values.
  if (!(frames > 0.0)) return 0;
  // Converting a double beyond the range of uint32_t is undefined, so large and infinite values
  // are capped before the cast.
  if (frames >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(frames);
}

int32_t DSPProcessorManagedInstance::GetBusCount(uint32_t scope, uint32_t* outCount) {
  CheckScope(scope);
  uint32_t size = sizeof(uint32_t);
  return GetProperty(kMirelonProperty_ElementCount, outCount, &size, scope, 0);
}

// The count is written just when the unit reports it as writable. Otherwise nothing is set and the
// result is the status of the info query, so 0 alone does not show that the unit now has that many
// buses; GetBusCount does.
int32_t DSPProcessorManagedInstance::SetBusCount(uint32_t scope, uint32_t count) {
  CheckScope(scope);
  uint32_t size = 0;
  bool writable = false;
  const int32_t infoStatus = GetPropertyInfo(kMirelonProperty_ElementCount, &size, &writable, scope, 0);
  if (infoStatus == 0 && writable) {
    const int32_t status = SetProperty(kMirelonProperty_ElementCount, &count, sizeof count, scope, 0);
    if (status != 0) {
      OX_LOG_FAILIF();
      // Leaves before the refresh, so after a refused count the cache still has its earlier
      // entries and marks.
      return status;
    }
  }
  // Needed because elements may have come or gone. It also drops the fixed channel counts, so
  // SetBusChannelCount has to be called after this method, not before.
  UpdateBusFormats(scope);
  return infoStatus;
}

int32_t DSPProcessorManagedInstance::ReadElementCount(uint32_t scope, uint32_t& outCount) {
  uint32_t size = sizeof outCount;
  return GetProperty(kMirelonProperty_ElementCount, &outCount, &size, scope, 0);
}

// Shared lookup for the three channel count methods. A unit that cannot give its count yields a
// status, while a bad element throws. failureLine is used as a format and must take the type text,
// the status as a number and the status as text, in that order. outEntry is set on success only
// and points into the cache.
int32_t DSPProcessorManagedInstance::StaticChannelQuery(uint32_t scope, uint32_t element, const char* failureLine,
                                                        const BusFormat*& outEntry) {
  CheckScope(scope);
  uint32_t count = 0;
  const int32_t status = ReadElementCount(scope, count);
  if (status != 0) {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, failureLine, TypeText().c_str(), status,
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return status;
  }
  // Both limits matter: the unit's own count is current, but the cache can be shorter after a
  // refresh that stopped early, and indexing it by the unit's count alone could run past its end.
  if (element >= count || element >= Cache(scope).size()) {
    OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::out_of_range): ",
                   "inElement cannot exceed bus count for scope: %u", scope);
    throw std::out_of_range("inElement cannot exceed bus count for scope: %u");
  }
  outEntry = &Cache(scope)[element];
  return 0;
}

// Fixes the channel count of a bus so that later SetBusFormat calls keep it. The unit is changed
// first and the cache after it, so on failure the cached format and its mark stay as they were.
int32_t DSPProcessorManagedInstance::SetBusChannelCount(uint32_t scope, uint32_t element, uint32_t channels) {
  const BusFormat* entry = nullptr;
  int32_t status = StaticChannelQuery(scope, element, "DSP (%s) static channel setup failed with error: (%d) %s", entry);
  if (status != 0) return status;
  BusFormat& cached = Cache(scope)[element];
  // The count already matches, so the unit is not touched; the mark alone makes it binding from
  // now on.
  if (cached.mFormat.mChannelsPerFrame == channels) {
    cached.mChannelCountFixed = true;
    return 0;
  }
  CorvailStreamBasicDescription unitFormat{};
  uint32_t size = sizeof unitFormat;
  // The change starts from the format the unit holds now, not from the cached one, so its other
  // fields are sent back as the unit reported them.
  status = GetProperty(kMirelonProperty_StreamFormat, &unitFormat, &size, scope, element);
  if (status == 0) {
    VLStreamBasicDescription::ChangeNumberChannels(unitFormat, channels, !IsNonInterleaved(unitFormat));
    status = SetProperty(kMirelonProperty_StreamFormat, &unitFormat, sizeof unitFormat, scope, element);
  }
  if (status != 0) {
    OX_LOG_FAILIF();
    OX_LOG_ERROR(kLogArea_DSP, "DSP (%s) static channel setup failed with error: (%d) %s", TypeText().c_str(), status,
                 FourCCToString(static_cast<uint32_t>(status)).c_str());
    return status;
  }
  // The cached format is altered separately and keeps its own layout, interleaved or not.
  VLStreamBasicDescription::ChangeNumberChannels(cached.mFormat, channels, !IsNonInterleaved(cached.mFormat));
  cached.mChannelCountFixed = true;
  return 0;
}

int32_t DSPProcessorManagedInstance::HasStaticChannelCountForBus(uint32_t scope, uint32_t element, bool* outFixed) {
  // Cleared before the lookup, so the caller has a defined answer even when the lookup fails or
  // throws.
  if (outFixed != nullptr) *outFixed = false;
  const BusFormat* entry = nullptr;
  const int32_t status =
      StaticChannelQuery(scope, element, "DSP (%s) static channel query failed with error: (%d) %s", entry);
  if (status == 0 && outFixed != nullptr) *outFixed = entry->mChannelCountFixed;
  return status;
}

int32_t DSPProcessorManagedInstance::GetChannelCountForBus(uint32_t scope, uint32_t element, uint32_t* outCount) {
  const BusFormat* entry = nullptr;
  const int32_t status =
      StaticChannelQuery(scope, element, "DSP (%s) static channel setup failed with error: (%d) %s", entry);
  if (status == 0 && outCount != nullptr) {
    *outCount = IsNonInterleaved(entry->mFormat) ? entry->mFormat.mChannelsPerFrame : 1;
  }
  return status;
}

}  // namespace ox
