// The format converter: linear PCM of 32-bit float, 16-bit or 32-bit signed integers, interleaved
// or not, any channel counts (a channel map or a downmix between them) and sample rates
// (libsoxr). Work buffers for kPlendrixConverterMaximumFrames input frames are made at
// creation, so a conversion neither allocates nor locks nor logs: it may run on an IO thread.
// One converter serves one thread at a time; properties are set before converting.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

typedef struct PlendrixOpaqueConverter* PlendrixConverterRef;

enum : uint32_t {
  // Array of signed 32-bit input channel indices, one per output channel (-1: silence).
  kPlendrixConverterProperty_ChannelMap = corvail::FourCC("chmp"),
  // u32, 1: fewer output than input channels are averages of the input channels they gather.
  kPlendrixConverterProperty_PerformDownmix = corvail::FourCC("dmix"),
};

enum : int32_t {
  kPlendrixConverterErr_FormatNotSupported = static_cast<int32_t>(corvail::FourCC("fmt?")),
  kPlendrixConverterErr_PropertyNotSupported = static_cast<int32_t>(corvail::FourCC("prop")),
  kPlendrixConverterErr_BadPropertySize = static_cast<int32_t>(corvail::FourCC("!siz")),
  kPlendrixConverterErr_InvalidPropertyValue = static_cast<int32_t>(corvail::FourCC("!val")),
  kPlendrixConverterErr_InvalidInputSize = static_cast<int32_t>(corvail::FourCC("insz")),
  kPlendrixConverterErr_InvalidOutputSize = static_cast<int32_t>(corvail::FourCC("otsz")),
  kPlendrixConverterErr_TooManyFrames = static_cast<int32_t>(corvail::FourCC("toom")),
  kPlendrixConverterErr_Param = -50,
};

constexpr uint32_t kPlendrixConverterMaximumFrames = 4096;

extern "C" {

int32_t PlendrixConverterNew(const CorvailStreamBasicDescription* inSourceFormat,
                             const CorvailStreamBasicDescription* inDestinationFormat,
                             PlendrixConverterRef* outConverter);
int32_t PlendrixConverterDispose(PlendrixConverterRef converter);
int32_t PlendrixConverterSetProperty(PlendrixConverterRef converter, uint32_t propertyID, uint32_t inDataSize,
                                     const void* inData);
int32_t PlendrixConverterGetProperty(PlendrixConverterRef converter, uint32_t propertyID, uint32_t* ioDataSize,
                                     void* outData);
// Converts inFrames input frames. The output buffers' byte sizes give their room on entry and
// the bytes written on return. With a rate change every call returns what its input is worth at
// the output rate (the fractions carried over, so a call is within one frame of inFrames times
// the ratio): the converter is primed at creation with one block of its resampler's output, which
// it hands out ahead of the input; what does not fit waits for the next call. Realtime-safe.
int32_t PlendrixConverterConvertComplexBuffer(PlendrixConverterRef converter, uint32_t inFrames,
                                              const CorvailBufferList* inInput, CorvailBufferList* outOutput);

}  // extern "C"
