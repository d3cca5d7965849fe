// The parameter-name table. The chip's own list is data that comes with its DSP program; this one
// holds every name the code uses at its fixed ID, sorted, with generated names between them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "anc/AncParams.h"

namespace ox {

namespace {

// Names whose IDs other code relies on.
const std::pair<uint32_t, const char*> kFixedNames[] = {
    {0, "an_bias_gain"},
    {1, "an_gain"},
    {2, "anc_action_2_ambtone"},
    {1469, "anc_mic_vx_scale_cal"},
    {2238, "anc_power_state"},
    {2433, "anc_snlm_noise_lvl"},
    {2732, "clip_1"},
    {2733, "clip_2"},
    {2734, "clip_3"},
    {2735, "clip_4"},
    {2736, "clip_5"},
    {2757, "clp_primus_state"},
    {2765, "clp_sw_fsm_state"},
    {2842, "cust_block_exec_count"},
    {2864, "cust_offear_detection_result"},
    {2884, "cust_prox_offear"},
    {2915, "fifo_overflow_1"},
    {2916, "fifo_overflow_2"},
    {2917, "fifo_overflow_3"},
    {2970, "mic_err_scale"},
    {2973, "mic_ref1_scale"},
    {3541, "x_ext_regs_dac_out_dec32_input_sel"},
};

// Names looked up by name (the loggers' columns, the filter coefficients) and a few of each
// family the chip's list has; their IDs follow from the sort.
const char* const kOtherNames[] = {
    "anc_ambtone_ch2_max_persistence", "anc_ambtone_ch2_percent_smoothed", "anc_ambtone_max_persistence",
    "anc_ambtone_percent_smoothed", "anc_ambtone_ref1_overall_power", "anc_ambtone_vx_overall_power",
    "anc_carnoise_detection_result", "anc_carnoise_lfr", "anc_clp_res", "anc_ctd_pwr_diff", "anc_ctd_status",
    "anc_device_loose_result", "anc_dpbgate_se_min_th", "anc_fb_anf_w", "anc_fdback_gain", "anc_gain1", "anc_gain2",
    "anc_howl_3ch_diff1", "anc_le1", "anc_le1_adapt_status", "anc_lfhowl_ref1_result", "anc_limiter_nb_env_status",
    "anc_md_mgr_pb_status", "anc_mic_err_clip_status", "anc_mic_error_clip_status", "anc_mic_ref1_clip_status",
    "anc_mic_voice_clip_status", "anc_not_pb_mode", "anc_nsed_res", "anc_nsed_statistics", "anc_pbce_clip_res",
    "anc_pbtone_detection_result", "anc_sbs_ctd_pwr_diff", "anc_sbs_ctd_res", "anc_sbs_nsed_res", "anc_se",
    "anc_se_adapt_status", "anc_se_norm", "anc_th_diff1", "anc_tone_howl_high_freq_result", "anc_w1",
    "anc_w1_adapt_status", "anc_w1_l1_norm", "anc_wsc_adpt_xcorr_thld", "anc_wsc_res", "anc_wsc_total_wind",
    "anc_wsc_xcorr_val", "apb_gain", "clp_res", "cust_hone_flag", "cust_se_norm", "cust_w1_l1_norm",
    "cust_w_crazy_detection_result", "dac_gain", "debug_state", "divisor_ratio", "fb_gain", "gain1", "gain2", "gain3",
    "gain4", "gpio_read", "hpf_coef", "interrupt_status", "le1_step", "le2_step", "le3_step", "lms_step",
    "mic_err_gain", "mic_ref2_scale", "mic_vx_scale", "mips_peak", "nsp_gain", "osr_config", "pb_gain", "pbce_thld",
    "peak_level", "se", "se_mu", "st_gain", "synth_freq", "w1", "w1_mu", "w2", "w2_mu", "w3_mu", "x_ext_regs_adc_sel",
};

bool IsPrefixOf(const std::string& inPrefix, const std::string& inText) {
  return inText.size() > inPrefix.size() && inText.compare(0, inPrefix.size(), inPrefix) == 0;
}

// inCount names strictly between inLeft and inRight (inRight empty: no bound), in order.
void AppendFillers(const std::string& inLeft, const std::string& inRight, size_t inCount,
                   std::vector<std::string>& ioNames) {
  if (inCount == 0) return;
  for (const char* stem : {"_f", ""}) {
    const auto make = [&](size_t i) {
      char digits[24];  // room for any size_t
      std::snprintf(digits, sizeof(digits), "%04zu", i + 1);
      return inLeft + stem + digits;
    };
    if (!inRight.empty() && !(make(inCount - 1) < inRight)) continue;
    for (size_t i = 0; i < inCount; ++i) ioNames.push_back(make(i));
    return;
  }
  throw std::logic_error("no room for parameter names after " + inLeft);
}

// The names between two fixed ones: the other names that sort there and generated ones, spread
// over the gaps whose left name is not a prefix of the right one.
void FillGap(const std::string& inLeft, const std::string& inRight, size_t inSlots,
             const std::vector<std::string>& inMiddle, std::vector<std::string>& ioNames) {
  if (inMiddle.size() > inSlots) throw std::logic_error("too many parameter names before " + inRight);
  std::vector<std::string> bounds{inLeft};
  bounds.insert(bounds.end(), inMiddle.begin(), inMiddle.end());
  bounds.push_back(inRight);
  std::vector<size_t> open;
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (!IsPrefixOf(bounds[i], bounds[i + 1])) open.push_back(i);
  }
  if (open.empty()) {
    for (size_t i = 0; i + 1 < bounds.size(); ++i) open.push_back(i);
  }
  const size_t fillers = inSlots - inMiddle.size();
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (i > 0) ioNames.push_back(bounds[i]);
    const auto at = std::find(open.begin(), open.end(), i);
    if (at == open.end()) continue;
    const size_t index = static_cast<size_t>(at - open.begin());
    const size_t count = fillers / open.size() + (index < fillers % open.size() ? 1 : 0);
    AppendFillers(bounds[i], bounds[i + 1], count, ioNames);
  }
}

std::vector<std::string> BuildNames() {
  const std::set<std::string> others(std::begin(kOtherNames), std::end(kOtherNames));
  std::vector<std::string> names;
  names.reserve(kAncParameterCount);
  for (size_t k = 0; k < std::size(kFixedNames); ++k) {
    const auto [id, name] = kFixedNames[k];
    if (k == 0) {
      if (id != 0) throw std::logic_error("the first parameter name has ID 0");
      names.push_back(name);
      continue;
    }
    const std::string left = kFixedNames[k - 1].second;
    std::vector<std::string> middle;
    for (auto it = others.upper_bound(left); it != others.end() && *it < name; ++it) middle.push_back(*it);
    FillGap(left, name, id - kFixedNames[k - 1].first - 1, middle, names);
    names.push_back(name);
  }
  if (names.size() != kAncParameterCount || !std::is_sorted(names.begin(), names.end()) ||
      std::adjacent_find(names.begin(), names.end()) != names.end()) {
    throw std::logic_error("the parameter-name table is not sorted");
  }
  return names;
}

const std::vector<std::string>& Names() {
  static const std::vector<std::string> sNames = BuildNames();
  return sNames;
}

}  // namespace

const char* GetAncParameterName(uint32_t inID) {
  if (inID >= kAncParameterCount) return "NONAME";
  return Names()[inID].c_str();
}

uint32_t FindAncParameterID(const char* inName) {
  const std::vector<std::string>& names = Names();
  const auto it = std::lower_bound(names.begin(), names.end(), inName,
                                   [](const std::string& a, const char* b) { return std::strcmp(a.c_str(), b) < 0; });
  if (it == names.end() || *it != inName) return kAncNoParameter;
  return static_cast<uint32_t>(it - names.begin());
}

}  // namespace ox
