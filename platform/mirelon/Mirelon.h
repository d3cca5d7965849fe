// Processing units: the component registry, unit instances and their calls.
// Registry and instance creation take the registry's mutex (control threads only). The unit calls
// go straight to the unit: Process and ProcessMultiple, and the parameter calls, are realtime-safe
// (no lock, no allocation, no log); the other unit calls are for control threads, and a unit's
// configuration must not change while another thread processes it.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"

typedef struct MirelonOpaqueComponent* MirelonComponent;
typedef struct MirelonOpaqueUnit* MirelonUnit;

struct MirelonComponentDescription {
  uint32_t componentType;
  uint32_t componentSubType;
  uint32_t componentManufacturer;
  uint32_t componentFlags;
  uint32_t componentFlagsMask;
};
static_assert(sizeof(MirelonComponentDescription) == 20, "five words");

constexpr uint32_t kMirelonType_Effect = corvail::FourCC("mrfx");
constexpr uint32_t kMirelonManufacturer_Quarnell = corvail::FourCC("qrnl");

typedef uint32_t MirelonScope;
enum : uint32_t {
  kMirelonScope_Global = 0,
  kMirelonScope_Input = 1,
  kMirelonScope_Output = 2,
};

// Properties every unit answers (some only on some scopes); units add their own.
enum : uint32_t {
  kMirelonProperty_ClassInfo = 0,               // QBPropertyListRef, global
  kMirelonProperty_SampleRate = 2,              // f64, input/output
  kMirelonProperty_StreamFormat = 8,            // CorvailStreamBasicDescription, input/output
  kMirelonProperty_ElementCount = 11,           // u32, input/output
  kMirelonProperty_Latency = 12,                // f64 seconds, global
  kMirelonProperty_MaximumFramesPerSlice = 14,  // u32, global
  kMirelonProperty_BypassEffect = 21,           // u32, global
  kMirelonProperty_PresentPreset = 36,          // MirelonPreset, global
  kMirelonProperty_ShouldAllocateBuffer = 51,   // u32, input/output
  kMirelonProperty_LatencyOffset = 3100,        // f64 seconds, global (units that want it)
  kMirelonProperty_RequiresFixedSlice = 3700,   // u32, global (units that want it)
  kMirelonProperty_FIRImpulseResponse = 4501,   // 32-bit float words, global ('firf')
};

struct MirelonPreset {
  int32_t presetNumber;
  QBStringRef presetName;  // a get hands out a retained name (or null)
};

// Selector of the can-do query for process-multiple.
enum : int16_t { kMirelonSelect_ProcessMultiple = 21 };

// Render flag that spares the unit its argument checks.
enum : uint32_t { kMirelonRenderAction_DoNotCheckRenderArgs = 512 };

enum : int32_t {
  kMirelonErr_None = 0,
  kMirelonErr_Param = -50,
  kMirelonErr_InvalidProperty = -10879,
  kMirelonErr_InvalidParameter = -10878,
  kMirelonErr_InvalidElement = -10877,
  kMirelonErr_NoConnection = -10876,
  kMirelonErr_FailedInitialization = -10875,
  kMirelonErr_TooManyFramesToProcess = -10874,
  kMirelonErr_FormatNotSupported = -10868,
  kMirelonErr_Uninitialized = -10867,
  kMirelonErr_InvalidScope = -10866,
  kMirelonErr_PropertyNotWritable = -10865,
  kMirelonErr_CannotDoInCurrentContext = -10863,
  kMirelonErr_InvalidPropertyValue = -10851,
  kMirelonErr_InstanceCreationFailed = -10849,
};

extern "C" {

// First registered component after `after` (null: from the start) that matches: zero type,
// sub-type or manufacturer fields match anything; flags compare under the mask.
MirelonComponent MirelonComponentFindNext(MirelonComponent after, const MirelonComponentDescription* description);
int32_t MirelonComponentGetDescription(MirelonComponent component, MirelonComponentDescription* outDescription);
// "Maker: Unit" as a new string the caller releases.
int32_t MirelonComponentCopyName(MirelonComponent component, QBStringRef* outName);

int32_t MirelonComponentInstanceNew(MirelonComponent component, MirelonUnit* outUnit);
int32_t MirelonComponentInstanceDispose(MirelonUnit unit);
// 1 when the unit can do the selector, 0 otherwise.
int32_t MirelonComponentInstanceCanDo(MirelonUnit unit, int16_t selector);

int32_t MirelonUnitInitialize(MirelonUnit unit);
int32_t MirelonUnitUninitialize(MirelonUnit unit);
int32_t MirelonUnitReset(MirelonUnit unit, MirelonScope scope, uint32_t element);
int32_t MirelonUnitGetPropertyInfo(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                                   uint32_t* outDataSize, bool* outWritable);
int32_t MirelonUnitGetProperty(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                               void* outData, uint32_t* ioDataSize);
int32_t MirelonUnitSetProperty(MirelonUnit unit, uint32_t propertyID, MirelonScope scope, uint32_t element,
                               const void* inData, uint32_t inDataSize);
int32_t MirelonUnitGetParameter(MirelonUnit unit, uint32_t parameterID, MirelonScope scope, uint32_t element,
                                float* outValue);
int32_t MirelonUnitSetParameter(MirelonUnit unit, uint32_t parameterID, MirelonScope scope, uint32_t element,
                                float value, uint32_t bufferOffsetFrames);
// In place on ioData. Realtime-safe.
int32_t MirelonUnitProcess(MirelonUnit unit, uint32_t* ioActionFlags, const CorvailTimeStamp* inTimeStamp,
                           uint32_t inFrames, CorvailBufferList* ioData);
// Realtime-safe.
int32_t MirelonUnitProcessMultiple(MirelonUnit unit, uint32_t* ioActionFlags, const CorvailTimeStamp* inTimeStamp,
                                   uint32_t inFrames, uint32_t inNumberInputs, const CorvailBufferList** inInputs,
                                   uint32_t inNumberOutputs, CorvailBufferList** ioOutputs);

}  // extern "C"
