// Conversion between two stream formats at an edge of a DSP chain.
// Configure and Reconfigure run on the chain's configuring thread and replace the converter in
// place; ConvertBuffers runs on IO threads: no lock, no allocation, and its one complaint goes
// through the realtime messenger. A chain must not reconfigure while an IO thread converts.
#pragma once

#include <cstdint>

#include "mirelon/PlendrixConverter.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

class DSPReformatter {
 public:
  DSPReformatter(const VLStreamBasicDescription& inputFormat, const VLStreamBasicDescription& outputFormat);
  ~DSPReformatter();
  DSPReformatter(const DSPReformatter&) = delete;
  DSPReformatter& operator=(const DSPReformatter&) = delete;

  int32_t Configure(const VLStreamBasicDescription& inputFormat, const VLStreamBasicDescription& outputFormat);
  int32_t Reconfigure(const VLStreamBasicDescription& inputFormat, const VLStreamBasicDescription& outputFormat);
  // Realtime. Without a converter the lists are copied buffer by buffer.
  static void ConvertBuffers(PlendrixConverterRef converter, uint32_t frames, const CorvailBufferList* input,
                             CorvailBufferList* output) noexcept;

  PlendrixConverterRef GetConverter() const { return mConverterRef; }
  const VLStreamBasicDescription& GetInputFormat() const { return mInputFormat; }
  const VLStreamBasicDescription& GetOutputFormat() const { return mOutputFormat; }

 private:
  void DisposeConverter();

  VLStreamBasicDescription mInputFormat;
  VLStreamBasicDescription mOutputFormat;
  PlendrixConverterRef mConverterRef = nullptr;
};

}  // namespace ox
