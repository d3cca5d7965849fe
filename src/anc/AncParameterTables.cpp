// The five descriptor tables. The chip's own tables come with its DSP program; these hold every
// parameter the code uses with its format, the rest of each table's parameters as plain 24-bit
// words, and addresses inside the chip's memory regions.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "anc/AncParams.h"

namespace ox {

namespace {

// How many parameters each table holds.
constexpr uint32_t kPresentCounts[kAncParameterTableCount] = {2032, 2118, 2288, 2288, 3011};

struct Format {
  uint32_t mWords;
  uint8_t mSigned;
  uint32_t mIntegerBits;
  uint32_t mFractionBits;
  uint32_t mKind;
};

constexpr Format kPlainWord{1, 0, 24, 0, 2};
constexpr Format kSignedLevel{1, 1, 7, 16, 2};

// A parameter at a fixed address, in the tables whose bit is set in mTables.
struct Placed {
  const char* mName;
  uint32_t mTables;
  uint32_t mAddress;
  Format mFormat;
};

constexpr uint32_t kK61Tables = 0b00011;
constexpr uint32_t kK65Tables = 0b01100;
constexpr uint32_t kK67Table = 0b10000;

// Status words at the places the programs keep them.
const Placed kPlaced[] = {
    {"anc_power_state", kK61Tables, 0x830538, {1, 0, 24, 0, 3}},
    {"anc_power_state", kK65Tables, 0x830569, {1, 0, 24, 0, 3}},
    {"anc_power_state", kK67Table, 0xB02838, {1, 0, 24, 0, 3}},
    {"anc_snlm_noise_lvl", kK61Tables, 0x8304C6, {1, 1, 7, 16, 3}},
    {"anc_snlm_noise_lvl", kK65Tables, 0x8304F0, {1, 1, 7, 16, 3}},
    {"anc_snlm_noise_lvl", kK67Table, 0xB02654, {1, 1, 7, 16, 1}},
    {"cust_prox_offear", kK61Tables, 0x8306F5, {1, 1, 23, 0, 2}},
    {"cust_prox_offear", kK65Tables, 0x830828, {1, 1, 23, 0, 2}},
    {"cust_prox_offear", kK67Table, 0xB021AC, {1, 1, 23, 0, 2}},
    {"cust_block_exec_count", kK61Tables, 0x8306F6, {1, 0, 24, 0, 2}},
    {"cust_block_exec_count", kK65Tables, 0x830829, {1, 0, 24, 0, 2}},
    {"cust_block_exec_count", kK67Table, 0xB021B0, {1, 0, 24, 0, 2}},
    {"cust_offear_detection_result", kK61Tables, 0x8306F7, kPlainWord},
    {"cust_offear_detection_result", kK65Tables, 0x83082A, kPlainWord},
    {"cust_offear_detection_result", kK67Table, 0xB021B4, kPlainWord},
    {"anc_mic_vx_scale_cal", kK61Tables, 0x830217, {1, 1, 3, 20, 1}},
    {"anc_mic_vx_scale_cal", kK65Tables, 0x83021A, {1, 1, 3, 20, 1}},
    {"anc_mic_vx_scale_cal", kK67Table, 0xB02AC4, {1, 1, 3, 20, 1}},
    {"clp_primus_state", kK65Tables, 0x810003, {1, 0, 24, 0, 2}},
    {"clp_sw_fsm_state", kK67Table, 0xB00C00, {1, 0, 24, 0, 2}},
    {"clip_1", kK67Table, 0xBC03E0, {1, 0, 24, 0, 0}},
    {"clip_2", kK67Table, 0xBC03E4, {1, 0, 24, 0, 0}},
    {"clip_3", kK67Table, 0xBC03E8, {1, 0, 24, 0, 0}},
    {"clip_4", kK67Table, 0xBC03EC, {1, 0, 24, 0, 0}},
    {"clip_5", kK67Table, 0xBC03F0, {1, 0, 24, 0, 0}},
    {"fifo_overflow_1", kK67Table, 0xBC0400, kPlainWord},
    {"fifo_overflow_2", kK67Table, 0xBC0404, kPlainWord},
    {"fifo_overflow_3", kK67Table, 0xBC0408, kPlainWord},
    {"mic_err_scale", kK67Table, 0xBC0010, {1, 1, 3, 8, 0}},
    {"mic_ref1_scale", kK67Table, 0xBC0014, {1, 1, 3, 8, 0}},
};

// Parameters whose addresses the tables' allocation gives, with their formats.
struct Allocated {
  const char* mName;
  uint32_t mTables;
  Format mFormat;
};

const Allocated kAllocated[] = {
    {"an_gain", kK67Table, {1, 1, 3, 12, 0}},
    {"gpio_read", kK67Table, {1, 0, 32, 0, 2}},
    {"anc_se", kK67Table, {512, 1, 5, 26, 1}},
    {"anc_w1", kK67Table, {512, 1, 5, 26, 1}},
    {"anc_le1", kK67Table, {514, 1, 4, 27, 1}},
    {"se", kK61Tables, {128, 1, 1, 22, 2}},
    {"w1", kK61Tables, {192, 1, 1, 22, 2}},
    {"se", kK65Tables, {256, 1, 1, 22, 2}},
    {"w1", kK65Tables, {256, 1, 1, 22, 2}},
};

// The state loggers' value columns, by the generations that show them.
struct Column {
  const char* mName;
  uint32_t mTables;
};

constexpr uint32_t kAllGenerations = kK61Tables | kK65Tables | kK67Table;
constexpr uint32_t kK6xTables = kK61Tables | kK65Tables;

const Column kColumns[] = {
    {"anc_sbs_nsed_res", kAllGenerations}, {"anc_pbtone_detection_result", kAllGenerations},
    {"anc_tone_howl_high_freq_result", kAllGenerations}, {"anc_lfhowl_ref1_result", kAllGenerations},
    {"anc_ctd_status", kAllGenerations}, {"anc_ctd_pwr_diff", kAllGenerations}, {"anc_sbs_ctd_res", kAllGenerations},
    {"anc_sbs_ctd_pwr_diff", kAllGenerations}, {"anc_wsc_res", kAllGenerations},
    {"anc_wsc_total_wind", kAllGenerations}, {"anc_wsc_xcorr_val", kAllGenerations},
    {"anc_wsc_adpt_xcorr_thld", kAllGenerations}, {"anc_clp_res", kAllGenerations},
    {"anc_pbce_clip_res", kAllGenerations}, {"anc_nsed_res", kAllGenerations},
    {"anc_nsed_statistics", kAllGenerations}, {"cust_hone_flag", kAllGenerations},
    {"cust_se_norm", kAllGenerations}, {"cust_w_crazy_detection_result", kAllGenerations},
    {"cust_w1_l1_norm", kAllGenerations}, {"anc_device_loose_result", kAllGenerations},
    {"anc_carnoise_detection_result", kAllGenerations}, {"anc_carnoise_lfr", kAllGenerations},
    {"anc_md_mgr_pb_status", kAllGenerations}, {"anc_ambtone_ref1_overall_power", kAllGenerations},
    {"anc_ambtone_vx_overall_power", kAllGenerations}, {"anc_th_diff1", kAllGenerations},
    {"anc_ambtone_max_persistence", kAllGenerations}, {"anc_ambtone_ch2_max_persistence", kAllGenerations},
    {"anc_ambtone_percent_smoothed", kAllGenerations}, {"anc_ambtone_ch2_percent_smoothed", kAllGenerations},
    {"anc_fdback_gain", kK6xTables}, {"anc_dpbgate_se_min_th", kAllGenerations},
    {"anc_fb_anf_w", kAllGenerations}, {"anc_se_adapt_status", kAllGenerations},
    {"anc_w1_adapt_status", kAllGenerations}, {"anc_le1_adapt_status", kAllGenerations},
    {"anc_mic_error_clip_status", kK6xTables}, {"anc_mic_ref1_clip_status", kAllGenerations},
    {"anc_mic_voice_clip_status", kAllGenerations}, {"anc_not_pb_mode", kAllGenerations},
    {"anc_se_norm", kK67Table}, {"anc_w1_l1_norm", kK67Table}, {"gain1", kK67Table}, {"gain2", kK67Table},
    {"anc_howl_3ch_diff1", kK67Table}, {"anc_limiter_nb_env_status", kK67Table},
    {"anc_mic_err_clip_status", kK67Table}, {"anc_gain1", kK6xTables}, {"anc_gain2", kK6xTables},
};

// Levels, gains and powers are signed fixed point; results and states plain words.
Format ColumnFormat(const char* inName) {
  for (const char* hint : {"gain", "pwr", "power", "norm", "diff", "lfr", "xcorr", "thld", "smoothed", "_th"}) {
    if (std::strstr(inName, hint) != nullptr) return kSignedLevel;
  }
  return kPlainWord;
}

// Where each table's allocation starts, inside the chip's memory regions (K67: byte addresses).
constexpr uint32_t kAllocationStart[kAncParameterTableCount] = {0x800100, 0x800100, 0x800100, 0x800100, 0xB8C000};

uint32_t RequireID(const char* inName) {
  const uint32_t id = FindAncParameterID(inName);
  if (id == kAncNoParameter) throw std::logic_error(std::string("no parameter named ") + inName);
  return id;
}

AncParameterDescriptor Describe(uint32_t inID, uint32_t inAddress, const Format& inFormat) {
  AncParameterDescriptor d;
  d.mID = inID;
  d.mAddress = inAddress;
  d.mWordCount = inFormat.mWords;
  d.mSigned = inFormat.mSigned;
  d.mIntegerBits = inFormat.mIntegerBits;
  d.mFractionBits = inFormat.mFractionBits;
  d.mFieldKind = inFormat.mKind;
  return d;
}

// A spread of the remaining IDs, the same for every build.
uint32_t Scatter(uint32_t inID, uint32_t inTable) { return (inID * 2654435761u) ^ (inTable * 40503u); }

std::vector<AncParameterDescriptor> BuildTable(uint32_t inIndex) {
  std::vector<AncParameterDescriptor> table(kAncParameterCount);
  const uint32_t bit = 1u << inIndex;
  const uint32_t step = inIndex == 4 ? 4 : 1;
  uint32_t next = kAllocationStart[inIndex];
  const auto allocate = [&](uint32_t inID, const Format& inFormat) {
    if (table[inID].mID != kAncNoParameter) return;
    table[inID] = Describe(inID, next, inFormat);
    next += inFormat.mWords * step;
  };
  for (const Placed& p : kPlaced) {
    if ((p.mTables & bit) != 0) table[RequireID(p.mName)] = Describe(RequireID(p.mName), p.mAddress, p.mFormat);
  }
  for (const Allocated& a : kAllocated) {
    if ((a.mTables & bit) != 0) allocate(RequireID(a.mName), a.mFormat);
  }
  for (const Column& c : kColumns) {
    if ((c.mTables & bit) != 0) allocate(RequireID(c.mName), ColumnFormat(c.mName));
  }
  std::vector<uint32_t> rest;
  for (uint32_t id = 0; id < kAncParameterCount; ++id) {
    if (table[id].mID == kAncNoParameter) rest.push_back(id);
  }
  // Parameters that only one chip's program has stay absent from the others.
  std::vector<bool> named(kAncParameterCount, false);
  for (const Placed& p : kPlaced) named[RequireID(p.mName)] = true;
  for (const Allocated& a : kAllocated) named[RequireID(a.mName)] = true;
  for (const Column& c : kColumns) named[RequireID(c.mName)] = true;
  const auto reserved = [&](uint32_t inID) { return named[inID]; };
  rest.erase(std::remove_if(rest.begin(), rest.end(), reserved), rest.end());
  std::sort(rest.begin(), rest.end(),
            [&](uint32_t a, uint32_t b) { return Scatter(a, inIndex) < Scatter(b, inIndex); });
  uint32_t present = kAncParameterCount - static_cast<uint32_t>(
                                              std::count_if(table.begin(), table.end(), [](const auto& d) {
                                                return d.mID == kAncNoParameter;
                                              }));
  std::vector<uint32_t> chosen;
  for (uint32_t id : rest) {
    if (present >= kPresentCounts[inIndex]) break;
    chosen.push_back(id);
    ++present;
  }
  std::sort(chosen.begin(), chosen.end());
  for (uint32_t id : chosen) allocate(id, kPlainWord);
  return table;
}

struct Tables {
  // The two K65 tables are the same, descriptor for descriptor.
  std::array<std::vector<AncParameterDescriptor>, 4> mDistinct{BuildTable(0), BuildTable(1), BuildTable(2),
                                                               BuildTable(4)};
  const AncParameterDescriptor* mTables[kAncParameterTableCount] = {
      mDistinct[0].data(), mDistinct[1].data(), mDistinct[2].data(), mDistinct[2].data(), mDistinct[3].data()};
};

}  // namespace

const AncParameterDescriptor* GetParameterTable(uint32_t inIndex) {
  if (inIndex >= kAncParameterTableCount) throw std::out_of_range("ANC parameter table index");
  static const Tables sTables;
  return sTables.mTables[inIndex];
}

}  // namespace ox
