// The named parameters of the noise-cancellation DSP: the sorted parameter-name table (the index
// is the parameter ID, the same for every chip), the five descriptor tables that say where each
// parameter lives and how its words are stored, the process-wide choice of the active table, and
// the conversions between real values and the chip's fixed-point words.
// Threads: the tables are built once on first use and only read afterwards; the active index is
// an atomic written when a manager is constructed. No locks; nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <vector>

namespace ox {

constexpr uint32_t kAncParameterCount = 3542;
constexpr uint32_t kAncParameterTableCount = 5;
// The ID field of a parameter a table lacks; also "no parameter" wherever an ID is expected.
constexpr uint32_t kAncNoParameter = 0xFFFFFFFF;

// The IDs the managers use directly.
enum AncParameterID : uint32_t {
  kAncParam_an_bias_gain = 0,
  kAncParam_an_gain = 1,
  kAncParam_anc_action_2_ambtone = 2,
  kAncParam_anc_mic_vx_scale_cal = 1469,
  kAncParam_anc_power_state = 2238,
  kAncParam_anc_snlm_noise_lvl = 2433,
  kAncParam_clip_1 = 2732,
  kAncParam_clip_5 = 2736,
  kAncParam_clp_primus_state = 2757,
  kAncParam_clp_sw_fsm_state = 2765,
  kAncParam_cust_block_exec_count = 2842,
  kAncParam_cust_offear_detection_result = 2864,
  kAncParam_cust_prox_offear = 2884,
  kAncParam_fifo_overflow_1 = 2915,
  kAncParam_fifo_overflow_3 = 2917,
  kAncParam_mic_err_scale = 2970,
  kAncParam_mic_ref1_scale = 2973,
  kAncParam_x_ext_regs_dac_out_dec32_input_sel = 3541,
};

struct AncParameterDescriptor {
  uint32_t mID = kAncNoParameter;  // kAncNoParameter: absent from this table
  uint32_t mAddress = 0;
  uint32_t mWordCount = 0;
  uint8_t mSigned = 0;
  uint32_t mIntegerBits = 0;
  uint32_t mFractionBits = 0;
  uint32_t mFieldKind = 0;  // 0 to 3; a kind-0 field narrower than 24 bits sits left-justified
  double mNominalValue = 0.0;
};

// The name of an ID; "NONAME" from kAncParameterCount on.
const char* GetAncParameterName(uint32_t inID);
// The ID of a name, kAncNoParameter when the table has no such name.
uint32_t FindAncParameterID(const char* inName);

// One of the five tables (kAncParameterCount descriptors); index 5 and up: std::out_of_range.
const AncParameterDescriptor* GetParameterTable(uint32_t inIndex);
// The table the last manager constructed chose; "Invalid config" (std::runtime_error) before that.
const AncParameterDescriptor* GetActiveParameterTable();
void SetActiveParameterTableIndex(uint32_t inIndex);
uint32_t GetActiveParameterTableIndex();
// "Invalid ANC parameter id" (std::runtime_error) for an ID the active table lacks.
const AncParameterDescriptor& GetParameterDescriptor(uint32_t inID);

namespace AncParams {

// Width, left-justification shift and mask of a descriptor's words.
uint32_t Width(const AncParameterDescriptor& inDescriptor);
uint32_t Shift(const AncParameterDescriptor& inDescriptor);
uint32_t Mask(const AncParameterDescriptor& inDescriptor);

// The chip words of the values; a value outside the field's range is logged and throws
// std::runtime_error "out of range" (negative values are outside an unsigned field).
std::vector<uint32_t> FloatToFixed(const AncParameterDescriptor& inDescriptor, const std::vector<double>& inValues);
double FixedToFloat(const AncParameterDescriptor& inDescriptor, uint32_t inWord);

}  // namespace AncParams

}  // namespace ox
