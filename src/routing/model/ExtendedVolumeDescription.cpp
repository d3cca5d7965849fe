#include "routing/model/ExtendedVolumeDescription.h"

#include <cstdio>

namespace ox {

namespace {

std::string FloatText(const boost::optional<float>& inValue) {
  if (!inValue) return "no value assigned";
  char text[32];
  std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(*inValue));
  return text;
}

}  // namespace

ExtendedVolumeDescription MakeExtendedVolumeDescription(uint32_t inMode, boost::optional<float> inMinimum,
                                                        boost::optional<float> inMaximum) {
  ExtendedVolumeDescription description;
  description.SWVolumeMode = inMode;
  description.minVolume = inMinimum;
  description.maxVolume = inMaximum;
  return description;
}

const ExtendedVolumeDescription& kNoExtendedVolumeDescription() {
  static const ExtendedVolumeDescription* const sEmpty = new ExtendedVolumeDescription();
  return *sEmpty;
}

bool IsExtendedVolumeDescriptionPresent(const ExtendedVolumeDescription* inDescription) {
  return inDescription != nullptr && inDescription != &kNoExtendedVolumeDescription();
}

const char* SoftwareVolumeModeName(uint32_t inMode) {
  switch (inMode) {
    case 0:
      return "HardwareOnly";
    case 1:
      return "SoftwareHardwareMix";
    case 2:
      return "SoftwareOnly";
    case 3:
      return "HardwareOnlyReadOnly";
    default:
      return "Unknown";
  }
}

std::string ExtendedVolumeDescriptionToString(const ExtendedVolumeDescription& inDescription) {
  std::string text = "{ SWVolumeMode:";
  text += inDescription.SWVolumeMode ? SoftwareVolumeModeName(*inDescription.SWVolumeMode) : "no value assigned";
  text += ", minVolume(dB):" + FloatText(inDescription.minVolume);
  text += ", maxVolume(dB):" + FloatText(inDescription.maxVolume);
  if (inDescription.override) {
    char range[96];
    std::snprintf(range, sizeof(range), ", override(dB): minimum:%f, maximum:%f", inDescription.override->first,
                  inDescription.override->second);
    text += range;
  }
  return text + "} ";
}

}  // namespace ox
