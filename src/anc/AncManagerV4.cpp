// The K67 manager: the status poll over the chip's state parameters, the trims it applies once per
// switch-on and the status report it sends once the DSP program has booted.
#include <algorithm>
#include <cmath>
#include <map>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>

#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "dsp/HollinReporting.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint64_t kMillisecond = 1000000;
constexpr uint32_t kBootedState = 6;
constexpr uint32_t kDefaultPollMilliseconds = 10000;
constexpr uint32_t kVersionRegister = 0xB09400;

// "ANCPollRate", read once per process on the first poll.
uint32_t PollMilliseconds() {
  static std::once_flag sOnce;
  static uint32_t sMilliseconds = kDefaultPollMilliseconds;
  std::call_once(sOnce, [] {
    int32_t value = 0;
    if (!RunTimeDefaults::GetAppIntegerOrBoolean("ANCPollRate", RunTimeDefaults::kOrvexDomain, value)) return;
    OX_LOG_NOTE(kLogArea_Utilities, "Default %s: %d.", "ANCPollRate", value);
    if (value > 0) sMilliseconds = static_cast<uint32_t>(value);
  });
  return sMilliseconds;
}

struct Reading {
  uint32_t mID;
  const char* mFailure;
};

// The current word scaled by the trim, rounded half away from zero within 32 bits.
uint32_t Scaled(uint32_t inWord, float inTrimDecibels) {
  const double scaled = std::round(static_cast<double>(inWord) * std::pow(10.0, inTrimDecibels / 20.0));
  return static_cast<uint32_t>(std::clamp(scaled, 0.0, 4294967295.0));
}

}  // namespace

AncManagerV4::AncManagerV4(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext)
    : AncManager(inProductNumber, std::move(inChipDevice), inClientContext) {
  mGeneration = kGenerationK67;
}

AncManagerV4::~AncManagerV4() {
  mEnabled.store(false);
  mDSPOK.store(0);
  mRunning.store(false);
}

float AncManagerV4::GetSampleRate() const {
  float rate = 48000.0f;
  if (mChipDevice != nullptr) mChipDevice->getSampleRate(rate, mClientContext);
  return rate;
}

bool AncManagerV4::PrintTrimGains(std::string* ioText, bool inHumanReadable) const {
  if (ioText == nullptr) return false;
  AppendTrimLines(ioText, inHumanReadable);
  AppendVersionLine(ioText, inHumanReadable, kVersionRegister);
  return true;
}

void AncManagerV4::StartStatusPolling(bool inShortDelay) {
  if (!mEnabled.load()) return;
  const uint64_t delay = (inShortDelay ? 200 : PollMilliseconds()) * kMillisecond;
  ScheduleCheck(delay, &AncManagerV4::CheckStatus, false);
}

void AncManagerV4::ScheduleProximityCheck(bool) {
  if (!HasProximityToken() || !mEnabled.load()) return;
  ScheduleCheck(200 * kMillisecond, &AncManager::CheckProximity, false);
}

bool AncManagerV4::ApplyTrimGains() {
  if (mTrimsApplied.load()) return true;
  OX_LOG_DETAILS(kLogArea_ANC, "ANC V4 ApplyTrimGains:%f:%f:%f:%f", static_cast<double>(mTrimGains[0]),
                 static_cast<double>(mTrimGains[1]), static_cast<double>(mTrimGains[2]),
                 static_cast<double>(mTrimGains[3]));
  struct Trim {
    uint32_t mID;
    float mDecibels;
    const char* mName;
  };
  const Trim trims[] = {{kAncParam_anc_mic_vx_scale_cal, mTrimGains[0], "mic_vx_scale_cal"},
                        {kAncParam_mic_err_scale, mTrimGains[2], "kAncParam_mic_err_scale"},
                        {kAncParam_mic_ref1_scale, mTrimGains[1], "kAncParam_mic_ref1_scale"}};
  for (const Trim& trim : trims) {
    uint32_t word = 0;
    if (!GetAncParameter(trim.mID, word)) {
      OX_LOG_ERROR(kLogArea_ANC, "Failure reading %s", trim.mName);
      return false;
    }
    if (!SetAncParameter(trim.mID, Scaled(word, trim.mDecibels))) {
      OX_LOG_ERROR(kLogArea_ANC, "Failure writing %s", trim.mName);
      return false;
    }
  }
  mTrimsApplied.store(true);
  return true;
}

void AncManagerV4::CheckStatus(const std::shared_ptr<AncManager>& inManager, bool) {
  if (inManager == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Invalid this");
    return;
  }
  auto& manager = static_cast<AncManagerV4&>(*inManager);
  if (!manager.IsANCEnabled()) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Client disabled");
    return;
  }
  manager.ApplyTrimGains();
  uint32_t clips[5] = {};
  for (uint32_t i = 0; i < 5; ++i) {
    if (!manager.GetAncParameter(kAncParam_clip_1 + i, clips[i])) {
      OX_LOG_ERROR(kLogArea_ANC, "Failure reading clip %u", i + 1);
      clips[i] = 0;
    }
  }
  const Reading readings[] = {{kAncParam_fifo_overflow_1, "Failure reading fifo overflow 1"},
                              {kAncParam_fifo_overflow_1 + 1, "Failure reading fifo overflow 2"},
                              {kAncParam_fifo_overflow_3, "Failure reading fifo overflow 3"},
                              {kAncParam_anc_power_state, "Failure reading power state"},
                              {kAncParam_anc_snlm_noise_lvl, "Failure reading SNLM"},
                              {kAncParam_cust_prox_offear, "Failure reading prox_offear"},
                              {kAncParam_cust_offear_detection_result, "Failure reading offear_detection_result"}};
  uint32_t words[7] = {};
  for (size_t i = 0; i < 7; ++i) {
    if (!manager.GetAncParameter(readings[i].mID, words[i])) {
      OX_LOG_ERROR(kLogArea_ANC, "%s", readings[i].mFailure);
      return;
    }
  }
  const auto [fifo1, fifo2, fifo3, power, snlm, prox, offear] =
      std::make_tuple(words[0], words[1], words[2], words[3], words[4], words[5], words[6]);
  if (std::any_of(std::begin(clips), std::end(clips), [](uint32_t c) { return c != 0; }) ||
      fifo1 != 0 || fifo2 != 0 || fifo3 != 0) {
    OX_LOG_ERROR(kLogArea_ANC, "BAD State Clip:%x:%x:%x:%x:%x overflow:%x:%x:%x", clips[0], clips[1], clips[2],
                 clips[3], clips[4], fifo1, fifo2, fifo3);
  }
  uint32_t state = 0;
  if (!manager.GetAncParameter(kAncParam_clp_sw_fsm_state, state)) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Failure reading clp_sw_state");
    return;
  }
  if ((state & 0xFF) != kBootedState) {
    if (++manager.mHealthCounter % 10 == 0) {
      OX_LOG_ERROR(kLogArea_ANC, "Warning: ANC DSP program still not booted after %g seconds, clp_sw_state = 0x%x",
                   manager.mHealthCounter * 200 / 1000.0, state);
    }
    manager.StartStatusPolling(true);
    return;
  }
  SendHollinSingleMessage({{"AncActive", TL::QB::MakeUInt32Number(power)},
                           {"SNLM", TL::QB::MakeUInt32Number(snlm)},
                           {"Fifo1", TL::QB::MakeUInt32Number(fifo1)},
                           {"Fifo2", TL::QB::MakeUInt32Number(fifo2)},
                           {"Fifo3", TL::QB::MakeUInt32Number(fifo3)}},
                          1, 0);
  OX_LOG_DETAILS(kLogArea_ANC, "ANC status ok. SNLM:%x AncActive:%d Hang:%d offear:%d:%d", snlm,
                 static_cast<int>(power), static_cast<int>(manager.mHealthCounter), static_cast<int>(prox),
                 static_cast<int>(offear));
  manager.mHealthCounter = 0;
  manager.mDSPOK.store(1, std::memory_order_relaxed);
  manager.mRunning.store(true);
  manager.StartStatusPolling(false);
}

}  // namespace ox
