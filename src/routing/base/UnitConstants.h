// Constant tables that modules outside the routing types define for themselves (the
// noise-cancellation chip interface, the port kinds, the DSP graph configuration data and the
// speaker presets), kept here as plain data until those modules exist. Each is made on first use
// and never changed; any thread may read them, no locks, nothing here for IO threads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "utilities/Option.h"

namespace ox {

// A memory region of the noise-cancellation chip: name, base address, size in bytes.
struct NoiseCancellationMemoryRegion {
  std::string mName;
  uint32_t mBaseAddress;
  uint32_t mSize;
};
const std::vector<NoiseCancellationMemoryRegion>& kNoiseCancellationMemoryRegions();

// What a port kind hands to the port constructor; only the low 11 attribute bits are used
// (bit 0 marks an input port).
struct PortTypeRecord {
  uint32_t mPortType;
  uint32_t mPortClass;
  Option<uint32_t> mOptionalCode;
  std::set<uint32_t> mVirtualDeviceTypes;
  uint16_t mAttributeBits;
};
// The port descriptions of the device kinds, in their table order.
const std::vector<PortTypeRecord>& kDevicePortTypeRecords();
const PortTypeRecord& kSpeakerTapStreamPortTypeRecord();  // "Speaker Tap Stream Input"
const PortTypeRecord& kWiredTapStreamPortTypeRecord();    // "Wired Headphones Reference"
const PortTypeRecord& kBrovikInputPortTypeRecord();       // "Brovik Input"

// Keys of the DSP graph configuration's action tables, in their building order; 21 and 14 are
// plain numbers.
const std::vector<uint32_t>& kGraphPropertyActionKeys();
const std::vector<uint32_t>& kGraphProcessorActionKeys();

// The values the speaker DSP chain presets copy into their presets.
const std::vector<uint32_t>& kSpeakerPresetValues();

}  // namespace ox
