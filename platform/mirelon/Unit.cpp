/*
 * Holds the behaviour units share: bus formats, parameters, the standard properties and the checks
 * in front of rendering, together with the sample helpers that renders use. A unit is configured
 * through SetProperty, then Initialize checks its formats and opens the gate that Process and
 * ProcessMultiple test; formats, bus counts and the frame limit are frozen until Uninitialize.
 * Properties and parameters not handled here go to the subclass's hooks. Parameter values and the
 * bypass switch are relaxed atomics, so a control thread can change them while a render reads
 * them, but each is independent and orders no other data. The helpers address a channel as a
 * pointer and a stride, which lets the same code serve interleaved and separate buffers.
 */
#include "mirelon/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fennick/QBString.h"

namespace mirelon {

namespace {

// Must hold before a scope is used to index mShouldAllocate, where scope - 1 picks the input or
// the output row.
bool IsBusScope(MirelonScope scope) { return scope == kMirelonScope_Input || scope == kMirelonScope_Output; }

// The common exit of the property getters. The buffer may be larger than the value, and *ioSize
// then shrinks to the bytes written: a uint32_t read into 8 bytes returns 4. On failure neither
// the data nor the size is touched. The copy goes through memcpy, so the caller's buffer needs no
// particular alignment.
template <class T>
int32_t Store(void* outData, uint32_t* ioSize, const T& value) {
  if (outData == nullptr || ioSize == nullptr || *ioSize < sizeof(T)) return kMirelonErr_InvalidPropertyValue;
  std::memcpy(outData, &value, sizeof(T));
  *ioSize = sizeof(T);
  return 0;
}

// Unlike Store, the size must match exactly. On failure out keeps its old value, which the latency
// offset relies on when it reads straight into its member.
template <class T>
bool Read(const void* data, uint32_t size, T& out) {
  if (data == nullptr || size != sizeof(T)) return false;
  std::memcpy(&out, data, sizeof(T));
  return true;
}

}  // namespace

MIRELON_RENDER_CODE float DecibelsToGain(float decibels) noexcept {
  // Written as a negated comparison so that NaN also lands here and plays as silence. The floor
  // itself gives exactly 0 rather than a very small gain.
  if (!(decibels > kVolumeMinimumDecibels)) return 0.0f;
  // Amplitude, not power: 20 dB gives 10, and -20 dB gives 0.1.
  return std::pow(10.0f, decibels / 20.0f);
}

float GainToDecibels(float gain) noexcept {
  // Zero, negative and NaN gains give the floor, which keeps log10 away from zero. DecibelsToGain
  // turns the floor back into 0, so silence survives a round trip.
  if (!(gain > 0.0f)) return kVolumeMinimumDecibels;
  return std::max(20.0f * std::log10(gain), kVolumeMinimumDecibels);
}

CorvailStreamBasicDescription FloatFormat(double sampleRate, uint32_t channels, bool interleaved) {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = sampleRate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFormatFlags = kCorvailFormatFlagIsFloat | kCorvailFormatFlagIsPacked |
                   (interleaved ? 0u : kCorvailFormatFlagIsNonInterleaved);
  // Without interleaving each buffer carries one channel, so a frame is 4 bytes whatever the
  // channel count. Interleaved stereo takes 8.
  f.mBytesPerFrame = interleaved ? 4 * channels : 4;
  f.mBytesPerPacket = f.mBytesPerFrame;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = 32;
  return f;
}

// Sums over the buffers, so one interleaved stereo buffer and two mono buffers both count as 2.
MIRELON_RENDER_CODE uint32_t ChannelCountOf(const CorvailBufferList& list) noexcept {
  uint32_t count = 0;
  for (uint32_t b = 0; b < list.mNumberBuffers; ++b) count += list.mBuffers[b].mNumberChannels;
  return count;
}

// Channels are numbered across the buffers in order. With buffers of 2 and 1 channels, channel 2
// passes the first buffer, becomes 0 and yields the start of the second with stride 1. The stride
// is the channel count of the buffer it was found in.
MIRELON_RENDER_CODE ChannelView ChannelOf(const CorvailBufferList& list, uint32_t channel, uint32_t frames) noexcept {
  for (uint32_t b = 0; b < list.mNumberBuffers; ++b) {
    const CorvailBuffer& buffer = list.mBuffers[b];
    if (channel < buffer.mNumberChannels) {
      // Widened before multiplying, so that large frame and channel counts cannot wrap at 32 bits
      // and pass the size test below.
      const uint64_t needed = static_cast<uint64_t>(frames) * buffer.mNumberChannels * sizeof(float);
      // A missing or short buffer gives an empty view, the same as a channel that does not exist.
      // Callers must test data before using it.
      if (buffer.mData == nullptr || buffer.mDataByteSize < needed) return {};
      return {static_cast<float*>(buffer.mData) + channel, buffer.mNumberChannels};
    }
    channel -= buffer.mNumberChannels;
  }
  return {};
}

namespace {

// The lists hold the same buffers by channel count, each with the frames.
MIRELON_RENDER_CODE bool SameLayout(const CorvailBufferList& in, const CorvailBufferList& out,
                                    uint32_t frames) noexcept {
  // Two empty lists do not count as the same layout, so ScaleInto goes on to its channel check and
  // reports an error instead of success.
  if (in.mNumberBuffers == 0 || in.mNumberBuffers != out.mNumberBuffers) return false;
  for (uint32_t b = 0; b < in.mNumberBuffers; ++b) {
    const CorvailBuffer& source = in.mBuffers[b];
    const CorvailBuffer& target = out.mBuffers[b];
    const uint64_t needed = static_cast<uint64_t>(frames) * source.mNumberChannels * sizeof(float);
    // Both sizes are tested against the source's need, which is enough because the channel counts
    // have to be equal.
    if (source.mNumberChannels != target.mNumberChannels || source.mData == nullptr || target.mData == nullptr ||
        source.mDataByteSize < needed || target.mDataByteSize < needed) {
      return false;
    }
  }
  return true;
}

// One run of samples; unit-stride loops the compiler vectorises.
MIRELON_RENDER_CODE void ScaleRun(const float* source, float* target, size_t samples, float gain) noexcept {
  if (gain == 1.0f) {
    // memmove, since source and target may overlap without being the same pointer.
    if (source != target) std::memmove(target, source, samples * sizeof(float));
    return;
  }
  if (source == target) {
    for (size_t i = 0; i < samples; ++i) target[i] *= gain;
    return;
  }
  for (size_t i = 0; i < samples; ++i) target[i] = gain * source[i];
}

// One channel between interleaved layouts; the strides the products' buffers have are constants
// here, so that the compiler vectorises the loop.
template <uint32_t kIn, uint32_t kOut>
MIRELON_RENDER_CODE void ScaleStrided(const float* source, float* target, uint32_t frames, float gain) noexcept {
  for (uint32_t f = 0; f < frames; ++f) target[f * kOut] = gain * source[f * kIn];
}

// The strides select one of the constant-stride loops; the loop at the end gives the same result
// for other pairs, only with strides known at run time.
MIRELON_RENDER_CODE void ScaleChannel(const ChannelView& src, const ChannelView& dst, uint32_t frames,
                                      float gain) noexcept {
  const uint32_t in = src.stride;
  const uint32_t out = dst.stride;
  // Equal pointers alone are not enough: with different strides the samples still have to move.
  // When both agree, the channel is already in place and nothing is written.
  if (gain == 1.0f && in == out && src.data == dst.data) return;
  if (gain == 1.0f && in == 1 && out == 1) {
    std::memmove(dst.data, src.data, frames * sizeof(float));
    return;
  }
  if (in == 1 && out == 2) return ScaleStrided<1, 2>(src.data, dst.data, frames, gain);
  if (in == 1 && out == 4) return ScaleStrided<1, 4>(src.data, dst.data, frames, gain);
  if (in == 2 && out == 1) return ScaleStrided<2, 1>(src.data, dst.data, frames, gain);
  if (in == 4 && out == 1) return ScaleStrided<4, 1>(src.data, dst.data, frames, gain);
  if (in == 1 && out == 1) return ScaleStrided<1, 1>(src.data, dst.data, frames, gain);
  // Takes the remaining pairs, such as 2 to 2, including copies at unity gain between different
  // buffers.
  for (uint32_t f = 0; f < frames; ++f) dst.data[f * out] = gain * src.data[f * in];
}

}  // namespace

// Writes in, times gain, into out. Equal layouts are handled buffer by buffer as plain runs of
// samples, while other layouts go channel by channel. Both lists may be the same buffers; at unity
// gain nothing is then written.
MIRELON_RENDER_CODE int32_t ScaleInto(const CorvailBufferList& in, CorvailBufferList& out, uint32_t frames,
                                      float gain) noexcept {
  if (SameLayout(in, out, frames)) {
    for (uint32_t b = 0; b < in.mNumberBuffers; ++b) {
      const size_t samples = static_cast<size_t>(frames) * in.mBuffers[b].mNumberChannels;
      ScaleRun(static_cast<const float*>(in.mBuffers[b].mData), static_cast<float*>(out.mBuffers[b].mData), samples,
               gain);
    }
    return 0;
  }
  const uint32_t inChannels = ChannelCountOf(in);
  const uint32_t outChannels = ChannelCountOf(out);
  // Also guards the remainder below against division by zero.
  if (inChannels == 0) return kMirelonErr_Param;
  for (uint32_t c = 0; c < outChannels; ++c) {
    // Input channels repeat when the output has more: mono feeds both sides of stereo, and 2 into
    // 4 reads channels 0, 1, 0, 1. With fewer outputs the extra input channels are dropped, not
    // mixed.
    const ChannelView src = ChannelOf(in, c % inChannels, frames);
    const ChannelView dst = ChannelOf(out, c, frames);
    // The check is made per channel, so an error can come after earlier channels have already been
    // written.
    if (src.data == nullptr || dst.data == nullptr) return kMirelonErr_Param;
    ScaleChannel(src, dst, frames, gain);
  }
  return 0;
}

Unit::Unit(uint32_t inputBuses, uint32_t outputBuses, const CorvailStreamBasicDescription& defaultFormat,
           const Options& options)
    : mOptions(options), mInputs(inputBuses, defaultFormat), mOutputs(outputBuses, defaultFormat) {
  // Row 0 is input and row 1 output, one flag per bus. The rows must keep the length of the bus
  // lists, because CheckBus tests only those.
  mShouldAllocate[0].assign(inputBuses, 1);
  mShouldAllocate[1].assign(outputBuses, 1);
}

Unit::~Unit() {
  // Gives back the reference taken when the class info was set.
  if (mClassInfo != nullptr) QBRelease(mClassInfo);
}

// Each parameter gets its own heap block, so a pointer to it or to its value stays valid while
// mParameters grows. The list has no lock: add parameters before other threads look them up.
void Unit::AddParameter(uint32_t id, MirelonScope scope, uint32_t element, float minimum, float maximum, float value,
                        bool writable) {
  auto parameter = std::make_unique<Parameter>();
  parameter->id = id;
  parameter->scope = scope;
  parameter->element = element;
  parameter->minimum = minimum;
  parameter->maximum = maximum;
  parameter->writable = writable;
  parameter->value.store(value, std::memory_order_relaxed);
  mParameters.push_back(std::move(parameter));
}

// A linear search that needs id, scope and element all to match; with duplicates the first one
// added wins. It takes no lock, so renders may call it.
Unit::Parameter* Unit::FindParameter(uint32_t id, MirelonScope scope, uint32_t element) const noexcept {
  for (const auto& parameter : mParameters) {
    if (parameter->id == id && parameter->scope == scope && parameter->element == element) return parameter.get();
  }
  return nullptr;
}

// An unknown parameter reads as 0, which cannot be told apart from a stored 0.
MIRELON_RENDER_CODE float Unit::ParameterValue(uint32_t id, MirelonScope scope, uint32_t element) const noexcept {
  const Parameter* parameter = FindParameter(id, scope, element);
  return parameter ? parameter->value.load(std::memory_order_relaxed) : 0.0f;
}

// The unit's own way to write a value: it skips the range and the writable flag that SetParameter
// enforces, so a read-only parameter can still report something. It reaches global element 0 only,
// and an unknown id is ignored.
MIRELON_RENDER_CODE void Unit::PublishParameter(uint32_t id, float value) noexcept {
  if (Parameter* parameter = FindParameter(id, kMirelonScope_Global, 0)) {
    parameter->value.store(value, std::memory_order_relaxed);
  }
}

// Includes writes that were refused, because SetProperty records before it checks.
uint32_t Unit::WritesOf(uint32_t propertyID) const {
  return static_cast<uint32_t>(std::count_if(mWrites.begin(), mWrites.end(),
                                             [&](const PropertyWrite& w) { return w.propertyID == propertyID; }));
}

const CorvailStreamBasicDescription& Unit::Format(MirelonScope scope, uint32_t element) const {
  // at() throws std::out_of_range for an element past the last bus, unlike the property calls,
  // which return an error.
  return Buses(scope).at(element);
}

// The scope is tested first, then the element. Callers run it before they index the buses or the
// allocation flags.
int32_t Unit::CheckBus(MirelonScope scope, uint32_t element) const {
  if (!IsBusScope(scope)) return kMirelonErr_InvalidScope;
  if (element >= Buses(scope).size()) return kMirelonErr_InvalidElement;
  return 0;
}

// The sample format must be 32-bit float, interleaved or not. The byte sizes are not compared with
// the channel count here, and a NaN sample rate fails the last test.
bool Unit::AcceptsFormat(MirelonScope, uint32_t, const CorvailStreamBasicDescription& format) const {
  return format.mFormatID == kCorvailFormatLinearPCM && (format.mFormatFlags & kCorvailFormatFlagIsFloat) != 0 &&
         format.mBitsPerChannel == 32 && format.mChannelsPerFrame >= 1 && format.mSampleRate > 0.0;
}

int32_t Unit::Initialize() {
  Count(Call::Initialize);
  if (mRefuseInitialize != 0) return mRefuseInitialize;
  // A repeated call succeeds without running DoInitialize again.
  if (mInitialized) return 0;
  // Formats are checked again here because a sample rate or a bus count can change without passing
  // through the stream format's own check, and the constructor's default format is taken
  // unchecked.
  for (MirelonScope scope : {kMirelonScope_Input, kMirelonScope_Output}) {
    for (uint32_t e = 0; e < Buses(scope).size(); ++e) {
      if (!AcceptsFormat(scope, e, Buses(scope)[e])) return kMirelonErr_FormatNotSupported;
    }
  }
  const int32_t status = DoInitialize();
  // Set only on success, so after a failure the unit still refuses to render and can be
  // reconfigured and tried again.
  if (status == 0) mInitialized = true;
  return status;
}

int32_t Unit::Uninitialize() {
  Count(Call::Uninitialize);
  // DoUninitialize runs only to match an earlier successful Initialize; calling this on an idle
  // unit still returns 0.
  if (mInitialized) DoUninitialize();
  mInitialized = false;
  return 0;
}

// Works whether or not the unit is initialised. The element is ignored.
int32_t Unit::Reset(MirelonScope scope, uint32_t) {
  Count(Call::Reset);
  if (scope != kMirelonScope_Global) return kMirelonErr_InvalidScope;
  DoReset();
  return 0;
}

// The defaults for units without properties of their own. A subclass overrides these three
// together to add some, as ProductUnit does.
int32_t Unit::UnitPropertyInfo(uint32_t, MirelonScope, uint32_t, uint32_t*, bool*) const {
  return kMirelonErr_InvalidProperty;
}
int32_t Unit::GetUnitProperty(uint32_t, MirelonScope, uint32_t, void*, uint32_t*) { return kMirelonErr_InvalidProperty; }
int32_t Unit::SetUnitProperty(uint32_t, MirelonScope, uint32_t, const void*, uint32_t) {
  return kMirelonErr_InvalidProperty;
}

// Size and writability are gathered in locals and handed out only when the status is 0, so a
// failed query leaves the caller's variables alone. Either pointer may be null.
int32_t Unit::GetPropertyInfo(uint32_t id, MirelonScope scope, uint32_t element, uint32_t* outSize, bool* outWritable) {
  Count(Call::GetPropertyInfo);
  uint32_t size = 0;
  bool writable = false;
  int32_t status = 0;
  switch (id) {
    case kMirelonProperty_ClassInfo: size = sizeof(QBPropertyListRef); writable = true; status = scope == 0 ? 0 : kMirelonErr_InvalidScope; break;
    case kMirelonProperty_SampleRate: size = sizeof(double); writable = !mInitialized; status = CheckBus(scope, element); break;
    case kMirelonProperty_StreamFormat: size = sizeof(CorvailStreamBasicDescription); writable = !mInitialized; status = CheckBus(scope, element); break;
    case kMirelonProperty_ElementCount:
      size = sizeof(uint32_t);
      writable = scope == kMirelonScope_Input ? mOptions.inputCountWritable : mOptions.outputCountWritable;
      status = IsBusScope(scope) ? 0 : kMirelonErr_InvalidScope;
      break;
    case kMirelonProperty_Latency: size = sizeof(double); status = scope == 0 ? 0 : kMirelonErr_InvalidScope; break;
    case kMirelonProperty_MaximumFramesPerSlice: size = sizeof(uint32_t); writable = true; status = scope == 0 ? 0 : kMirelonErr_InvalidScope; break;
    case kMirelonProperty_BypassEffect:
      size = sizeof(uint32_t); writable = true;
      // Units without the feature report the property as unknown whatever the scope; the scope
      // matters only once the property exists.
      status = !mOptions.hasBypass ? kMirelonErr_InvalidProperty : scope == 0 ? 0 : kMirelonErr_InvalidScope;
      break;
    case kMirelonProperty_PresentPreset: size = sizeof(MirelonPreset); writable = true; status = scope == 0 ? 0 : kMirelonErr_InvalidScope; break;
    case kMirelonProperty_ShouldAllocateBuffer: size = sizeof(uint32_t); writable = true; status = CheckBus(scope, element); break;
    case kMirelonProperty_LatencyOffset:
      size = sizeof(double); writable = true;
      status = mOptions.hasLatencyOffset ? (scope == 0 ? 0 : kMirelonErr_InvalidScope) : kMirelonErr_InvalidProperty;
      break;
    case kMirelonProperty_RequiresFixedSlice:
      size = sizeof(uint32_t);
      status = mOptions.hasFixedSliceProperty ? (scope == 0 ? 0 : kMirelonErr_InvalidScope) : kMirelonErr_InvalidProperty;
      break;
    // The subclass writes to the locals, so it never sees a null pointer from the caller.
    default: status = UnitPropertyInfo(id, scope, element, &size, &writable); break;
  }
  if (status != 0) return status;
  if (outSize) *outSize = size;
  if (outWritable) *outWritable = writable;
  return 0;
}

int32_t Unit::GetProperty(uint32_t id, MirelonScope scope, uint32_t element, void* outData, uint32_t* ioSize) {
  Count(Call::GetProperty);
  int32_t status = 0;
  switch (id) {
    case kMirelonProperty_ClassInfo: {
      if (scope != 0) return kMirelonErr_InvalidScope;
      QBPropertyListRef info = mClassInfo;
      if (info == nullptr) return kMirelonErr_InvalidPropertyValue;
      status = Store(outData, ioSize, info);
      // Retained only after the pointer was delivered. The caller then owns this reference and
      // must release it; retaining before a failed Store would leak it.
      if (status == 0) QBRetain(info);
      return status;
    }
    case kMirelonProperty_SampleRate:
      if ((status = CheckBus(scope, element)) != 0) return status;
      return Store(outData, ioSize, Buses(scope)[element].mSampleRate);
    case kMirelonProperty_StreamFormat:
      if ((status = CheckBus(scope, element)) != 0) return status;
      return Store(outData, ioSize, Buses(scope)[element]);
    case kMirelonProperty_ElementCount:
      if (!IsBusScope(scope)) return kMirelonErr_InvalidScope;
      return Store(outData, ioSize, static_cast<uint32_t>(Buses(scope).size()));
    case kMirelonProperty_Latency:
      return scope != 0 ? kMirelonErr_InvalidScope : Store(outData, ioSize, mOptions.latencySeconds);
    case kMirelonProperty_MaximumFramesPerSlice:
      return scope != 0 ? kMirelonErr_InvalidScope : Store(outData, ioSize, mMaxFrames);
    case kMirelonProperty_BypassEffect:
      if (!mOptions.hasBypass) return kMirelonErr_InvalidProperty;
      return scope != 0 ? kMirelonErr_InvalidScope : Store(outData, ioSize, mBypass.load(std::memory_order_relaxed));
    case kMirelonProperty_PresentPreset: {
      if (scope != 0) return kMirelonErr_InvalidScope;
      MirelonPreset preset{mPresetNumber, QBStringCreateWithCString(kQBAllocatorDefault, "Untitled", kQBStringEncodingUTF8)};
      status = Store(outData, ioSize, preset);
      // On success the new name string passes to the caller along with the preset; on failure
      // nobody received it, so it is released here.
      if (status != 0) QBRelease(preset.presetName);
      return status;
    }
    case kMirelonProperty_ShouldAllocateBuffer:
      if ((status = CheckBus(scope, element)) != 0) return status;
      // CheckBus has already limited scope to input or output, which keeps scope - 1 within the
      // two rows.
      return Store(outData, ioSize, mShouldAllocate[scope - 1][element]);
    case kMirelonProperty_LatencyOffset:
      if (!mOptions.hasLatencyOffset) return kMirelonErr_InvalidProperty;
      return scope != 0 ? kMirelonErr_InvalidScope : Store(outData, ioSize, mLatencyOffset);
    case kMirelonProperty_RequiresFixedSlice:
      if (!mOptions.hasFixedSliceProperty) return kMirelonErr_InvalidProperty;
      return scope != 0 ? kMirelonErr_InvalidScope : Store(outData, ioSize, mOptions.fixedSlice);
    default:
      return GetUnitProperty(id, scope, element, outData, ioSize);
  }
}

// Each write is recorded first, then checked in a fixed pattern: the property exists, the scope is
// right, the value is readable, and last whether the unit is initialised. A bad value is therefore
// reported as such even on an initialised unit.
int32_t Unit::SetProperty(uint32_t id, MirelonScope scope, uint32_t element, const void* data, uint32_t size) {
  Count(Call::SetProperty);
  {
    PropertyWrite write{id, scope, element, {}};
    // The bytes are copied, so the record does not depend on the caller's buffer. Null data is
    // recorded as an empty write.
    if (data != nullptr) write.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    mWrites.push_back(std::move(write));
  }
  // Tested after recording, so a refused write still shows up in WritesOf.
  if (id == mRefusedProperty) return mRefusedPropertyStatus;
  int32_t status = 0;
  switch (id) {
    case kMirelonProperty_ClassInfo: {
      QBPropertyListRef info = nullptr;
      if (scope != 0) return kMirelonErr_InvalidScope;
      if (!Read(data, size, info) || info == nullptr) return kMirelonErr_InvalidPropertyValue;
      // The new object is retained before the old one is released: if both are the same object,
      // releasing first could destroy it.
      QBRetain(info);
      if (mClassInfo != nullptr) QBRelease(mClassInfo);
      mClassInfo = info;
      // Runs once the info is stored and retained, so the subclass can read its settings from it;
      // ProductUnit derives its preset gain here.
      DidSetClassInfo(info);
      return 0;
    }
    case kMirelonProperty_SampleRate: {
      double rate = 0;
      if ((status = CheckBus(scope, element)) != 0) return status;
      // The negated test refuses NaN along with zero and negative rates.
      if (!Read(data, size, rate) || !(rate > 0.0)) return kMirelonErr_InvalidPropertyValue;
      if (mInitialized) return kMirelonErr_CannotDoInCurrentContext;
      Buses(scope)[element].mSampleRate = rate;
      return 0;
    }
    case kMirelonProperty_StreamFormat: {
      CorvailStreamBasicDescription format{};
      if ((status = CheckBus(scope, element)) != 0) return status;
      if (!Read(data, size, format)) return kMirelonErr_InvalidPropertyValue;
      if (mInitialized) return kMirelonErr_CannotDoInCurrentContext;
      if (mRefuseFormats || !AcceptsFormat(scope, element, format)) return kMirelonErr_FormatNotSupported;
      Buses(scope)[element] = format;
      return 0;
    }
    case kMirelonProperty_ElementCount: {
      uint32_t count = 0;
      if (!IsBusScope(scope)) return kMirelonErr_InvalidScope;
      const bool writable = scope == kMirelonScope_Input ? mOptions.inputCountWritable : mOptions.outputCountWritable;
      if (!writable) return kMirelonErr_PropertyNotWritable;
      // Zero buses are allowed; the upper limit is 64.
      if (!Read(data, size, count) || count > 64) return kMirelonErr_InvalidPropertyValue;
      if (mInitialized) return kMirelonErr_CannotDoInCurrentContext;
      auto& buses = Buses(scope);
      // A copy, not a reference, because resize may move the buses. Added buses inherit the last
      // one's format: growing from one bus at 48000 Hz to three gives all three 48000 Hz. Growing
      // from none starts with mono at 44100 Hz.
      const CorvailStreamBasicDescription last = buses.empty() ? FloatFormat(44100.0, 1) : buses.back();
      buses.resize(count, last);
      // Resized together with the buses so that an element CheckBus accepts also has a flag.
      // Existing flags are kept and new ones start at 1.
      mShouldAllocate[scope - 1].resize(count, 1);
      return 0;
    }
    case kMirelonProperty_MaximumFramesPerSlice: {
      uint32_t frames = 0;
      if (scope != 0) return kMirelonErr_InvalidScope;
      if (!Read(data, size, frames) || frames == 0) return kMirelonErr_InvalidPropertyValue;
      if (mInitialized) return kMirelonErr_CannotDoInCurrentContext;
      // The most frames one Process or ProcessMultiple call may ask for; a larger call is refused,
      // not split.
      mMaxFrames = frames;
      return 0;
    }
    case kMirelonProperty_BypassEffect: {
      uint32_t bypass = 0;
      if (!mOptions.hasBypass) return kMirelonErr_InvalidProperty;
      if (scope != 0) return kMirelonErr_InvalidScope;
      if (!Read(data, size, bypass)) return kMirelonErr_InvalidPropertyValue;
      // Stored as 0 or 1, so a write of 5 reads back as 1. Allowed while initialised: the next
      // process call picks it up.
      mBypass.store(bypass != 0 ? 1 : 0, std::memory_order_relaxed);
      return 0;
    }
    case kMirelonProperty_PresentPreset: {
      MirelonPreset preset{};
      if (scope != 0) return kMirelonErr_InvalidScope;
      if (!Read(data, size, preset)) return kMirelonErr_InvalidPropertyValue;
      // Only the number is kept. The name is neither stored nor retained, and reading the preset
      // back gives a fixed name.
      mPresetNumber = preset.presetNumber;
      return 0;
    }
    case kMirelonProperty_ShouldAllocateBuffer: {
      uint32_t value = 0;
      if ((status = CheckBus(scope, element)) != 0) return status;
      if (!Read(data, size, value)) return kMirelonErr_InvalidPropertyValue;
      mShouldAllocate[scope - 1][element] = value;
      return 0;
    }
    case kMirelonProperty_LatencyOffset: {
      if (!mOptions.hasLatencyOffset) return kMirelonErr_InvalidProperty;
      if (scope != 0) return kMirelonErr_InvalidScope;
      // Read leaves the member unchanged when the size is wrong, so a failed write keeps the old
      // offset.
      return Read(data, size, mLatencyOffset) ? 0 : kMirelonErr_InvalidPropertyValue;
    }
    case kMirelonProperty_Latency:
    case kMirelonProperty_RequiresFixedSlice:
      return kMirelonErr_PropertyNotWritable;
    default:
      return SetUnitProperty(id, scope, element, data, size);
  }
}

// The unit's own parameters come first; one it did not add is passed to the subclass, which may
// know it or refuse it.
int32_t Unit::GetParameter(uint32_t id, MirelonScope scope, uint32_t element, float* outValue) noexcept {
  Count(Call::GetParameter);
  if (scope > kMirelonScope_Output) return kMirelonErr_InvalidScope;
  const Parameter* parameter = FindParameter(id, scope, element);
  if (parameter == nullptr) return GetForwardedParameter(id, scope, element, outValue);
  if (outValue == nullptr) return kMirelonErr_Param;
  *outValue = parameter->value.load(std::memory_order_relaxed);
  return 0;
}

int32_t Unit::SetParameter(uint32_t id, MirelonScope scope, uint32_t element, float value) noexcept {
  Count(Call::SetParameter);
  if (scope > kMirelonScope_Output) return kMirelonErr_InvalidScope;
  Parameter* parameter = FindParameter(id, scope, element);
  if (parameter == nullptr) return SetForwardedParameter(id, scope, element, value);
  if (!parameter->writable) return kMirelonErr_InvalidParameter;
  // std::clamp would let NaN through, since its comparisons are all false, and the render would
  // then compute with it.
  if (value != value) return kMirelonErr_InvalidPropertyValue;  // NaN
  // Out-of-range values are limited, not refused: with a maximum of 40, setting 55 stores 40 and
  // returns 0.
  parameter->value.store(std::clamp(value, parameter->minimum, parameter->maximum), std::memory_order_relaxed);
  return 0;
}

// Renders in place: io is both input and output. The checks run from cheapest to the subclass's
// Render, which can rely on an initialised unit and at most mMaxFrames frames.
MIRELON_RENDER_CODE int32_t Unit::Process(uint32_t flags, const CorvailTimeStamp& timeStamp, uint32_t frames,
                                          CorvailBufferList& io) noexcept {
  Count(Call::Process);
  (void)flags;
  if (!mInitialized) return kMirelonErr_Uninitialized;
  if (frames > mMaxFrames) return kMirelonErr_TooManyFramesToProcess;
  // Recorded before the bypass test, so bypassed calls count too.
  mLastFrames.store(frames, std::memory_order_relaxed);
  // In place, bypass means leaving the buffers as they are.
  if (mBypass.load(std::memory_order_relaxed) != 0) return 0;
  return Render(timeStamp, frames, io);
}

// The form with separate input and output lists. A unit that does not offer it is refused before
// its state is looked at.
MIRELON_RENDER_CODE int32_t Unit::ProcessMultiple(uint32_t flags, const CorvailTimeStamp& timeStamp, uint32_t frames,
                                                  uint32_t inputCount, const CorvailBufferList** inputs,
                                                  uint32_t outputCount, CorvailBufferList** outputs) noexcept {
  Count(Call::ProcessMultiple);
  (void)flags;
  if (!CanProcessMultiple()) return kMirelonErr_InvalidProperty;
  if (!mInitialized) return kMirelonErr_Uninitialized;
  if (frames > mMaxFrames) return kMirelonErr_TooManyFramesToProcess;
  // Only the first input and the first output are required here; a unit that uses further lists
  // must check them itself.
  if (inputCount == 0 || outputCount == 0 || inputs == nullptr || outputs == nullptr || inputs[0] == nullptr ||
      outputs[0] == nullptr) {
    return kMirelonErr_NoConnection;
  }
  mLastFrames.store(frames, std::memory_order_relaxed);
  if (mBypass.load(std::memory_order_relaxed) != 0) {
    // Bypassed: the first input goes to the first output as it is.
    const CorvailBufferList& in = *inputs[0];
    CorvailBufferList& out = *outputs[0];
    // Unity gain turns this into a plain copy, or into nothing when both lists share their
    // buffers.
    if (SameLayout(in, out, frames)) return ScaleInto(in, out, frames, 1.0f);
    // Copies the channels both sides have, without the repetition ScaleInto does.
    const uint32_t channels = std::min(ChannelCountOf(in), ChannelCountOf(out));
    for (uint32_t c = 0; c < channels; ++c) {
      const ChannelView src = ChannelOf(in, c, frames);
      const ChannelView dst = ChannelOf(out, c, frames);
      if (src.data == nullptr || dst.data == nullptr) return kMirelonErr_Param;
      for (uint32_t f = 0; f < frames; ++f) dst.data[f * dst.stride] = src.data[f * src.stride];
    }
    return 0;
  }
  return RenderMultiple(timeStamp, frames, inputCount, inputs, outputCount, outputs);
}

// The default for units that render in place only. It reports the same error as the
// CanProcessMultiple check in ProcessMultiple.
int32_t Unit::RenderMultiple(const CorvailTimeStamp&, uint32_t, uint32_t, const CorvailBufferList**, uint32_t,
                             CorvailBufferList**) noexcept {
  return kMirelonErr_InvalidProperty;
}

}  // namespace mirelon
