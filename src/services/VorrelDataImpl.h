// Factory calibration of the built-in audio hardware: the record parsers that turn one
// device-tree blob (header, fixed-size records, 16-bit checksum) into an array of dictionaries,
// and the per-process items built from them (speaker, receiver and microphone trim gains, the
// loudspeaker's Thiele-Small parameters).
// Any non-IO thread. The parsers keep no state; each item is built once, at its first request,
// under its own once-only flag, and is immutable afterwards. Trim gains are put in the order of
// the asking device's data sources on every request.
#pragma once

#include <cstdint>
#include <vector>

#include "utilities/TolvaneQB.h"

namespace ox {
namespace VorrelDataImpl {

// The parsers: no array for an empty range, a failed checksum or a blob shorter than its header
// says; an empty array for a count of 0.
TL::QB::ArrayRef ParseTrimGains(const uint8_t* inBegin, const uint8_t* inEnd);
TL::QB::ArrayRef ParseThieleSmall(const uint8_t* inBegin, const uint8_t* inEnd);
// Logs an unexpected version or a record size of 0; parsing goes on either way.
void CheckRecordHeader(uint32_t inHeader);
// The first array's dictionaries, then the second's; no array only when both are absent.
TL::QB::ArrayRef ConcatenateArrays(const TL::QB::ArrayRef& inFirst, const TL::QB::ArrayRef& inSecond);

// Each retained for the caller, or no array. The trim gains follow the given data sources when
// there are any, one entry per source.
TL::QB::ArrayRef CopySpeakerTrimGains(const std::vector<uint32_t>& inDataSources);
TL::QB::ArrayRef CopyReceiverTrimGains();
TL::QB::ArrayRef CopyMicTrimGains(const std::vector<uint32_t>& inDataSources);
// The Thiele-Small array: one dictionary per loudspeaker record.
TL::QB::ArrayRef CopyCalibrationDictionary();

}  // namespace VorrelDataImpl

namespace VorrelUtils {

// One dictionary per data source, in their order: the source's first trim gain, or 0.0 dB when
// the array has none for it. No array in, no array out.
TL::QB::ArrayRef SortTrimGains(const uint32_t* inBegin, const uint32_t* inEnd, TL::QB::ArrayRef inTrimGains);

}  // namespace VorrelUtils
}  // namespace ox
