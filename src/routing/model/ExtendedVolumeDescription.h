// A routing table's extra facts about one output volume control: how the volume is split between
// hardware and software, the hardware part's range and a curve range that overrides the control's.
// Built with the routing database and only read afterwards, from any non-IO thread; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/optional.hpp>

namespace ox {

struct ExtendedVolumeDescription {
  boost::optional<uint32_t> SWVolumeMode;  // a VolumeMode
  boost::optional<float> minVolume;        // dB
  boost::optional<float> maxVolume;        // dB
  boost::optional<std::pair<double, double>> override;  // minimum, maximum dB
};

// A description with a software volume mode and a hardware range but no override.
ExtendedVolumeDescription MakeExtendedVolumeDescription(uint32_t inMode, boost::optional<float> inMinimum,
                                                        boost::optional<float> inMaximum);

// The one empty description tables hold where a port has none; readers treat it as absent.
const ExtendedVolumeDescription& kNoExtendedVolumeDescription();
// Null and the shared empty description both count as none.
bool IsExtendedVolumeDescriptionPresent(const ExtendedVolumeDescription* inDescription);

// "HardwareOnly", "SoftwareHardwareMix", "SoftwareOnly", "HardwareOnlyReadOnly", else "Unknown".
const char* SoftwareVolumeModeName(uint32_t inMode);
// "{ SWVolumeMode:..., minVolume(dB):..., maxVolume(dB):...[, override(dB): minimum:..., maximum:...]} ".
std::string ExtendedVolumeDescriptionToString(const ExtendedVolumeDescription& inDescription);

}  // namespace ox
