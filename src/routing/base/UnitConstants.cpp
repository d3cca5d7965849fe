/*
 * Supplies fixed tables of chip memory regions, port kinds, action keys and preset values. Each
 * table is a static inside its accessor, so it is built once on the first call, even when threads
 * race for it, and later calls return a reference to the same object. The port tables all go
 * through one helper that trims their attribute bits.
 */
#include "routing/base/UnitConstants.h"

#include "corvail/FourCC.h"

namespace ox {

namespace {

// The array of five takes four characters and the terminator, so a code of another length does not
// compile.
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

PortTypeRecord Record(uint32_t type, uint32_t portClass, Option<uint32_t> code, std::set<uint32_t> deviceTypes,
                      uint16_t bits) {
  // The mask keeps bits 0 to 10: 0x416 passes unchanged, while 0x1416 would become 0x416. Masking
  // yields an int, hence the cast back, as braces refuse a narrowing conversion.
  return PortTypeRecord{type, portClass, std::move(code), std::move(deviceTypes), static_cast<uint16_t>(bits & 0x7FF)};
}

}  // namespace

const std::vector<NoiseCancellationMemoryRegion>& kNoiseCancellationMemoryRegions() {
  // Rows are not sorted by address: W1 has the highest base but stands fifth.
  static const std::vector<NoiseCancellationMemoryRegion> sRegions{
      {"P", 0x800000, 0x8C00},  {"X", 0x810000, 0x8000},   {"Y", 0x820000, 0x6000},   {"W1", 0xEC0000, 0x200},
      {"W2", 0xE10000, 0x200},  {"LE1", 0xE14000, 0x200},  {"LE2", 0xE18000, 0x200},  {"SE", 0xE1C000, 0x200},
      {"W3", 0xE20000, 0x200},  {"LE3", 0xE24000, 0x200},
  };
  return sRegions;
}

const std::vector<PortTypeRecord>& kDevicePortTypeRecords() {
  // The first two records differ only in bit 9 (0x416 against 0x616), so a search by port type
  // alone cannot tell them apart.
  static const std::vector<PortTypeRecord> sRecords{
      Record(FC("phpw"), FC("pcwi"), Option<uint32_t>(FC("ephp")), {FC("vdwc")}, 0x416),
      Record(FC("phpw"), FC("pcwi"), Option<uint32_t>(FC("ephp")), {FC("vdwc")}, 0x616),
      Record(FC("pmwi"), FC("pcwi"), Option<uint32_t>(), {FC("vdwc")}, 0x417),
      Record(FC("plou"), FC("pcwi"), Option<uint32_t>(FC("epun")), {FC("vdwc")}, 0x41E),
      Record(FC("hdbi"), FC("pcxx"), Option<uint32_t>(), {FC("vdwc")}, 0x421),
      Record(FC("plqi"), FC("pcbi"), Option<uint32_t>(), {FC("vlqd")}, 0x421),
      Record(FC("plqo"), FC("pcbi"), Option<uint32_t>(), {FC("vlqd")}, 0x420),
  };
  return sRecords;
}

const PortTypeRecord& kSpeakerTapStreamPortTypeRecord() {
  static const PortTypeRecord sRecord = Record(FC("pstp"), FC("pcxx"), Option<uint32_t>(), {FC("vdwc")}, 0x021);
  return sRecord;
}

const PortTypeRecord& kWiredTapStreamPortTypeRecord() {
  static const PortTypeRecord sRecord = Record(FC("phwt"), FC("pcxx"), Option<uint32_t>(), {FC("vdwc")}, 0x407);
  return sRecord;
}

const PortTypeRecord& kBrovikInputPortTypeRecord() {
  static const PortTypeRecord sRecord = Record(FC("pbvi"), FC("pcbi"), Option<uint32_t>(), {FC("vbrv")}, 0x421);
  return sRecord;
}

const std::vector<uint32_t>& kGraphPropertyActionKeys() {
  static const std::vector<uint32_t> sKeys{FC("pbud"), FC("firi"), FC("bidx"), FC("gndb"), 21,
                                           FC("rvrs"), FC("ddpr"), FC("chsl"), FC("iods"), FC("spts"),
                                           14,         FC("spim"), FC("prst"), FC("pseq")};
  return sKeys;
}

const std::vector<uint32_t>& kGraphProcessorActionKeys() {
  static const std::vector<uint32_t> sKeys{FC("vugd"), FC("volu"), FC("cvol"), FC("lvol"), FC("tvol"), FC("hwvo")};
  return sKeys;
}

const std::vector<uint32_t>& kSpeakerPresetValues() {
  // A list rather than a set, because the 2 occurs twice and the order is kept.
  static const std::vector<uint32_t> sValues{2, 2, 4, 0};
  return sValues;
}

}  // namespace ox
