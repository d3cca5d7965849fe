// The factory calibration store: per-process calibration data of the built-in microphone, the
// receiver and the speaker, and the factory calibration dictionary. This product carries no
// factory calibration, so every answer is none. Any non-IO thread; no state.
#pragma once

#include <cstdint>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"

namespace ox {
namespace VorrelDataImpl {

// Each is retained for the caller, or null.
QBDictionaryRef CopyCalibrationDictionary();
QBArrayRef CopyBuiltInMicrophoneCalibration(const std::vector<uint32_t>& inDataSources);
QBArrayRef CopyReceiverCalibration();
QBArrayRef CopySpeakerCalibration(const std::vector<uint32_t>& inDataSources);

}  // namespace VorrelDataImpl
}  // namespace ox
