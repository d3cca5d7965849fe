// The units behind the registry: the base every unit derives from, the built-in units and the
// registration calls (tests register their own units, duplicates included).
// A unit is configured from one control thread at a time; Process, ProcessMultiple and the
// parameter calls may run on an IO thread meanwhile: parameters are atomics, bypass is atomic,
// and everything a render reads is laid out by Initialize (formats cannot change while
// initialised). Nothing a render calls locks, allocates or logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mirelon/Mirelon.h"

// Marks what a render runs every cycle: kept together in the library's text, so that a cycle
// after a sleep (caches and translation buffers cold) touches few code pages.
#if defined(__GNUC__)
#define MIRELON_RENDER_CODE __attribute__((hot))
#else
#define MIRELON_RENDER_CODE
#endif

namespace mirelon {

// 32-bit float, packed, non-interleaved linear PCM with the given rate and channels.
CorvailStreamBasicDescription FloatFormat(double sampleRate, uint32_t channels, bool interleaved = false);

// One channel of a buffer list: the first sample and the distance between samples (in floats).
struct ChannelView {
  float* data = nullptr;
  uint32_t stride = 0;
};
// The channel `channel` counted over all buffers; a null view when the list lacks it or holds
// fewer than `frames` frames for it.
ChannelView ChannelOf(const CorvailBufferList& list, uint32_t channel, uint32_t frames) noexcept;
uint32_t ChannelCountOf(const CorvailBufferList& list) noexcept;
// out = gain * in, output channel c taking input channel c modulo the input's channels. Where the
// two lists are laid out alike each buffer is one run of samples: at unity gain a copy, or nothing
// when both are the same memory. kMirelonErr_Param when a list lacks a channel or frames.
int32_t ScaleInto(const CorvailBufferList& in, CorvailBufferList& out, uint32_t frames, float gain) noexcept;
// The same in place.
inline int32_t Scale(CorvailBufferList& io, uint32_t frames, float gain) noexcept { return ScaleInto(io, io, frames, gain); }

// Aligned so that the vtable pointer and what every render reads share one cache line.
class alignas(64) Unit {
 public:
  enum class Call : uint32_t {
    Initialize, Uninitialize, Reset, GetPropertyInfo, GetProperty, SetProperty, GetParameter, SetParameter,
    Process, ProcessMultiple, kCount
  };
  struct PropertyWrite {
    uint32_t propertyID;
    MirelonScope scope;
    uint32_t element;
    std::vector<uint8_t> data;
  };
  // What a unit declares of itself beyond its buses.
  struct Options {
    bool hasBypass = true;
    bool inputCountWritable = false;
    bool outputCountWritable = false;
    bool hasLatencyOffset = false;     // answers 3100
    bool hasFixedSliceProperty = false;  // answers 3700 with fixedSlice
    uint32_t fixedSlice = 0;
    double latencySeconds = 0.0;
  };

  Unit(uint32_t inputBuses, uint32_t outputBuses, const CorvailStreamBasicDescription& defaultFormat,
       const Options& options);
  virtual ~Unit();
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  // The calls of the C interface.
  int32_t Initialize();
  int32_t Uninitialize();
  int32_t Reset(MirelonScope scope, uint32_t element);
  int32_t GetPropertyInfo(uint32_t id, MirelonScope scope, uint32_t element, uint32_t* outSize, bool* outWritable);
  int32_t GetProperty(uint32_t id, MirelonScope scope, uint32_t element, void* outData, uint32_t* ioSize);
  int32_t SetProperty(uint32_t id, MirelonScope scope, uint32_t element, const void* data, uint32_t size);
  int32_t GetParameter(uint32_t id, MirelonScope scope, uint32_t element, float* outValue) noexcept;
  int32_t SetParameter(uint32_t id, MirelonScope scope, uint32_t element, float value) noexcept;
  int32_t Process(uint32_t flags, const CorvailTimeStamp& timeStamp, uint32_t frames, CorvailBufferList& io) noexcept;
  int32_t ProcessMultiple(uint32_t flags, const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                          const CorvailBufferList** inputs, uint32_t outputCount, CorvailBufferList** outputs) noexcept;
  virtual bool CanProcessMultiple() const { return false; }

  // For tests: faults to play and what the unit was asked.
  void RefuseFormats(bool refuse) { mRefuseFormats = refuse; }
  void RefuseInitialize(int32_t status) { mRefuseInitialize = status; }
  void RefuseProperty(uint32_t propertyID, int32_t status) { mRefusedProperty = propertyID; mRefusedPropertyStatus = status; }
  uint32_t CallCount(Call call) const { return mCalls[static_cast<uint32_t>(call)].load(std::memory_order_relaxed); }
  std::vector<PropertyWrite> PropertyWrites() const { return mWrites; }
  uint32_t WritesOf(uint32_t propertyID) const;
  bool IsInitialized() const { return mInitialized; }
  bool IsBypassed() const { return mBypass.load(std::memory_order_relaxed) != 0; }
  uint32_t MaximumFramesPerSlice() const { return mMaxFrames; }
  const CorvailStreamBasicDescription& Format(MirelonScope scope, uint32_t element) const;
  uint32_t LastFrames() const { return mLastFrames.load(std::memory_order_relaxed); }

 protected:
  struct Parameter {
    uint32_t id;
    MirelonScope scope;
    uint32_t element;
    float minimum;
    float maximum;
    bool writable;
    std::atomic<float> value;
  };
  // Declares a parameter: constructors, and units that learn theirs while not initialised.
  void AddParameter(uint32_t id, MirelonScope scope, uint32_t element, float minimum, float maximum, float value,
                    bool writable = true);
  float ParameterValue(uint32_t id, MirelonScope scope = kMirelonScope_Global, uint32_t element = 0) const noexcept;
  // Where a declared parameter's value lives, for renders that read it every cycle: parameters
  // are never removed, so the address stays valid. Null when the unit does not declare it.
  const std::atomic<float>* ParameterSlot(uint32_t id, MirelonScope scope = kMirelonScope_Global,
                                          uint32_t element = 0) const noexcept {
    const Parameter* parameter = FindParameter(id, scope, element);
    return parameter != nullptr ? &parameter->value : nullptr;
  }
  bool HasParameter(uint32_t id, MirelonScope scope, uint32_t element) const noexcept {
    return FindParameter(id, scope, element) != nullptr;
  }
  // Parameters the unit does not declare itself (a graph's boxes'): kMirelonErr_InvalidParameter
  // unless a unit answers them.
  virtual int32_t GetForwardedParameter(uint32_t, MirelonScope, uint32_t, float*) noexcept {
    return kMirelonErr_InvalidParameter;
  }
  virtual int32_t SetForwardedParameter(uint32_t, MirelonScope, uint32_t, float) noexcept {
    return kMirelonErr_InvalidParameter;
  }
  // Readings a render publishes (read-only parameters).
  void PublishParameter(uint32_t id, float value) noexcept;
  // A new class info (a preset) was stored; the unit keeps its own reference if it needs one.
  virtual void DidSetClassInfo(QBPropertyListRef) {}

  // Hooks. DoInitialize may allocate; the renders may not.
  virtual int32_t DoInitialize() { return 0; }
  virtual void DoUninitialize() {}
  virtual void DoReset() {}
  virtual bool AcceptsFormat(MirelonScope scope, uint32_t element, const CorvailStreamBasicDescription& format) const;
  // Unit-specific properties: kMirelonErr_InvalidProperty when the unit has none by that ID.
  virtual int32_t UnitPropertyInfo(uint32_t id, MirelonScope scope, uint32_t element, uint32_t* outSize,
                                   bool* outWritable) const;
  virtual int32_t GetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, void* outData, uint32_t* ioSize);
  virtual int32_t SetUnitProperty(uint32_t id, MirelonScope scope, uint32_t element, const void* data, uint32_t size);
  virtual int32_t Render(const CorvailTimeStamp& timeStamp, uint32_t frames, CorvailBufferList& io) noexcept = 0;
  virtual int32_t RenderMultiple(const CorvailTimeStamp& timeStamp, uint32_t frames, uint32_t inputCount,
                                 const CorvailBufferList** inputs, uint32_t outputCount,
                                 CorvailBufferList** outputs) noexcept;

  std::vector<CorvailStreamBasicDescription>& Buses(MirelonScope scope) { return scope == kMirelonScope_Input ? mInputs : mOutputs; }
  const std::vector<CorvailStreamBasicDescription>& Buses(MirelonScope scope) const {
    return scope == kMirelonScope_Input ? mInputs : mOutputs;
  }
  const Options& UnitOptions() const { return mOptions; }

 private:
  Parameter* FindParameter(uint32_t id, MirelonScope scope, uint32_t element) const noexcept;
  int32_t CheckBus(MirelonScope scope, uint32_t element) const;
  void Count(Call call) noexcept { mCalls[static_cast<uint32_t>(call)].fetch_add(1, std::memory_order_relaxed); }

  // What every render reads or writes first, in the vtable pointer's line: a chain's stages are
  // cold after each sleep.
  std::atomic<uint32_t> mBypass{0};
  std::atomic<uint32_t> mLastFrames{0};
  uint32_t mMaxFrames = 1156;
  bool mInitialized = false;
  std::atomic<uint32_t> mCalls[static_cast<uint32_t>(Call::kCount)] = {};

  Options mOptions;
  std::vector<CorvailStreamBasicDescription> mInputs;
  std::vector<CorvailStreamBasicDescription> mOutputs;
  std::vector<uint32_t> mShouldAllocate[2];
  std::vector<std::unique_ptr<Parameter>> mParameters;
  double mLatencyOffset = 0.0;
  int32_t mPresetNumber = -1;
  QBPropertyListRef mClassInfo = nullptr;
  bool mRefuseFormats = false;
  int32_t mRefuseInitialize = 0;
  uint32_t mRefusedProperty = 0xFFFFFFFFu;
  int32_t mRefusedPropertyStatus = 0;
  std::vector<PropertyWrite> mWrites;
};

// The unit behind an instance handle (tests read it and play faults through it).
Unit* UnitOf(MirelonUnit unit);

using UnitFactory = std::function<std::unique_ptr<Unit>()>;
// Adds a component at the end of the registry; a factory that returns null makes instance
// creation fail. The handle stays valid after unregistering (finds skip it).
MirelonComponent RegisterComponent(const MirelonComponentDescription& description, const std::string& name,
                                   UnitFactory factory);
void UnregisterComponent(MirelonComponent component);
// The effect description of a sub-type ('mrfx', sub-type, 'qrnl', 0, 0).
MirelonComponentDescription EffectDescription(uint32_t subType);

// Built-in units, registered when the library loads.
constexpr uint32_t kVolumeSubType = corvail::FourCC("voli");
constexpr uint32_t kFIRFilterSubType = corvail::FourCC("firf");
constexpr uint32_t kLevelMeterSubType = corvail::FourCC("splm");
constexpr uint32_t kMixerSubType = corvail::FourCC("mstk");

// 'voli': gain on every channel; '_swv' is the gain in decibels (-120 to +12, 0 at start), the
// unit every writer of '_swv' sends.
constexpr uint32_t kVolumeParameter_Gain = corvail::FourCC("_swv");
constexpr float kVolumeMinimumDecibels = -120.0f;
constexpr float kVolumeMaximumDecibels = 12.0f;
// Decibels as a linear gain; at or below -120 dB (where the volume commands mute) silence.
float DecibelsToGain(float decibels) noexcept;
// A linear gain as decibels for '_swv'; 0 and below give -120 dB.
float GainToDecibels(float gain) noexcept;
// 'splm' parameters: 0 hardware volume (dB, written), 12 volume scalar (written); readings of the
// last cycle: 3 estimated level (dB SPL), 5 RMS (dBFS), 7 peak (dBFS), 8 measured seconds.
enum : uint32_t {
  kLevelMeterParameter_HardwareVolume = 0,
  kLevelMeterParameter_Level = 3,
  kLevelMeterParameter_RMS = 5,
  kLevelMeterParameter_Peak = 7,
  kLevelMeterParameter_Seconds = 8,
  kLevelMeterParameter_VolumeScalar = 12,
};
// 'mstk': two input buses mixed into one output, parameter 0 per input element is its gain.
enum : uint32_t { kMixerParameter_InputGain = 0 };
// 'firf': at most this many taps.
constexpr uint32_t kFIRMaximumTaps = 4096;

// Stand-ins for the processors the products' chains name (equalisers, dynamics, speaker
// protection, the variable-EQ volume and the rest of the processor manager's list that the
// built-in units do not serve), registered on the first call (a host that runs product chains
// calls it). Each passes its first input to its output, output channel c taking input channel
// c modulo the input's channels, at the gain its preset's "gain" (decibels) gives, and takes any
// parameter and property it is handed. The variable EQ ('vrq2') also plays its pre-gain
// parameter (7, decibels); 'ldnm' its volume parameter 1 (decibels).
void RegisterProductUnits();
constexpr uint32_t kVariableEQParameter_PreGain = 7;
constexpr uint32_t kVariableEQParameter_CurrentGain = 5;
constexpr uint32_t kLoudnessParameter_Volume = 1;

// The DSP graph unit ('dspg'), whose graph file (property 'dspg', a path) names registered units
// as boxes run in series; registered on the first call (a host that runs graphs calls it).
void RegisterDSPGraphUnit();

// A pass-through unit with configurable buses and options, for tests.
class PassThroughUnit : public Unit {
 public:
  PassThroughUnit(uint32_t inputBuses, uint32_t outputBuses, const CorvailStreamBasicDescription& format,
                  const Options& options)
      : Unit(inputBuses, outputBuses, format, options) {}
  void AddTestParameter(uint32_t id, float value) { AddParameter(id, kMirelonScope_Global, 0, -1e9f, 1e9f, value); }

 protected:
  int32_t Render(const CorvailTimeStamp&, uint32_t, CorvailBufferList&) noexcept override { return 0; }
};

}  // namespace mirelon
