#include "services/VorrelDataImpl.h"

namespace ox {
namespace VorrelDataImpl {

QBDictionaryRef CopyCalibrationDictionary() { return nullptr; }

QBArrayRef CopyBuiltInMicrophoneCalibration(const std::vector<uint32_t>&) { return nullptr; }

QBArrayRef CopyReceiverCalibration() { return nullptr; }

QBArrayRef CopySpeakerCalibration(const std::vector<uint32_t>&) { return nullptr; }

}  // namespace VorrelDataImpl
}  // namespace ox
