/*
 * Moves audio buffers from one stream format to another, through a Plendrix converter when the
 * formats differ and by plain copying when they match. Configure builds the converter and records
 * both formats; Reconfigure calls it only when a format has changed. ConvertBuffers is static and
 * sees none of the object's state, so its caller passes in the reference from GetConverter, and a
 * null one selects the copy path. The object owns the converter and disposes of it on replacement
 * and destruction.
 */
#include "dsp/DSPReformatter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

DSPReformatter::DSPReformatter(const VLStreamBasicDescription& inputFormat, const VLStreamBasicDescription& outputFormat)
    : mInputFormat(inputFormat), mOutputFormat(outputFormat) {}

DSPReformatter::~DSPReformatter() { DisposeConverter(); }

void DSPReformatter::DisposeConverter() {
  if (mConverterRef != nullptr) PlendrixConverterDispose(mConverterRef);
  mConverterRef = nullptr;
}

int32_t DSPReformatter::Configure(const VLStreamBasicDescription& inputFormat,
                                  const VLStreamBasicDescription& outputFormat) {
  // The old converter goes first, so a reference fetched earlier through GetConverter is dead
  // after this and must be fetched again.
  DisposeConverter();
  PlendrixConverterRef converter = nullptr;
  // Matching formats leave the converter null, which makes ConvertBuffers copy.
  if (!StreamFormatsMatch(inputFormat, outputFormat, kStreamFormatCompare_Wildcards)) {
    const int32_t status = PlendrixConverterNew(&inputFormat, &outputFormat, &converter);
    if (status != 0) {
      OX_LOG_FAILIF();
      return status;
    }
    if (inputFormat.mChannelsPerFrame == 1 && outputFormat.mChannelsPerFrame >= 2) {
      // One entry per output channel, all naming input channel 0, so that mono reaches each
      // output: for 2 channels the map is {0, 0}, 8 bytes.
      const std::vector<int32_t> map(outputFormat.mChannelsPerFrame, 0);
      const int32_t mapStatus = PlendrixConverterSetProperty(
          converter, kPlendrixConverterProperty_ChannelMap, static_cast<uint32_t>(map.size() * sizeof(int32_t)),
          map.data());
      // A refused property is only logged, here and for the downmix: the converter is kept and the
      // result is still 0.
      if (mapStatus != 0) {
        OX_LOG_ERROR(kLogArea_DSP, "Error %d setting mono channel map property on converter", mapStatus);
      }
    } else if (inputFormat.mChannelsPerFrame == 2 && outputFormat.mChannelsPerFrame == 1) {
      const uint32_t on = 1;
      const int32_t downmixStatus =
          PlendrixConverterSetProperty(converter, kPlendrixConverterProperty_PerformDownmix, sizeof on, &on);
      if (downmixStatus != 0) {
        OX_LOG_ERROR(kLogArea_DSP, "Error %d setting perform downmix property on converter", downmixStatus);
      }
    }
  }
  mInputFormat = inputFormat;
  mOutputFormat = outputFormat;
  mConverterRef = converter;
  OX_LOG_MINUTIAE(kLogArea_DSP, "Reformatter config (this %p): mInputFormat = %s, mOutputFormat = %s, mConverterRef = %p",
                  static_cast<const void*>(this), StreamFormatToString(mInputFormat).c_str(),
                  StreamFormatToString(mOutputFormat).c_str(), static_cast<const void*>(mConverterRef));
  return 0;
}

int32_t DSPReformatter::Reconfigure(const VLStreamBasicDescription& inputFormat,
                                    const VLStreamBasicDescription& outputFormat) {
  // A change on one side alone is enough to rebuild.
  if (StreamFormatsMatch(inputFormat, mInputFormat, kStreamFormatCompare_Wildcards) &&
      StreamFormatsMatch(outputFormat, mOutputFormat, kStreamFormatCompare_Wildcards)) {
    return 0;
  }
  return Configure(inputFormat, outputFormat);
}

OX_IO_CYCLE_CODE void DSPReformatter::ConvertBuffers(PlendrixConverterRef converter, uint32_t frames,
                                                     const CorvailBufferList* input,
                                                     CorvailBufferList* output) noexcept {
  if (input == nullptr || output == nullptr) return;
  if (converter != nullptr) {
    PlendrixConverterConvertComplexBuffer(converter, frames, input, output);
    return;
  }
  bool sameData = false;
  // Copying pairs buffers by index, so without a converter lists of different structure leave the
  // output untouched.
  if (!BufferListStructuresMatch(*input, *output, &sameData)) {
    LogFromIOThread(kLogLevel_Error, ChooseLogScope(kLogArea_Utilities), SourceFileName(__FILE__), __LINE__, __func__,
                    "ASSERTION FAILURE: \"%s\"", "No converter in place even though buffer lists differ in structure");
    return;
  }
  if (sameData) return;
  for (uint32_t b = 0; b < input->mNumberBuffers; ++b) {
    const CorvailBuffer& from = input->mBuffers[b];
    CorvailBuffer& to = output->mBuffers[b];
    // The smaller size bounds the copy: 4096 bytes into a buffer of 2048 copies 2048. The frames
    // argument plays no part on this path.
    const uint32_t bytes = std::min(from.mDataByteSize, to.mDataByteSize);
    // A single buffer shared by both lists is skipped, since memcpy must not be given overlapping
    // blocks.
    if (from.mData != to.mData && bytes != 0 && from.mData != nullptr && to.mData != nullptr) {
      std::memcpy(to.mData, from.mData, bytes);
    }
  }
}

}  // namespace ox
