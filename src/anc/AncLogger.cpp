#include "anc/AncLogger.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "anc/AncText.h"
#include "dispatch/Clock.h"
#include "utilities/Log.h"

namespace ox {

namespace {

constexpr uint32_t kV2 = 1u << 2;
constexpr uint32_t kV3 = 1u << 3;
constexpr uint32_t kV4 = 1u << 4;
constexpr uint32_t kAll = kV2 | kV3 | kV4;
constexpr uint32_t kV2V3 = kV2 | kV3;
constexpr uint32_t kHeaderInterval = 20;
constexpr float kWallClockRestartSeconds = 5.0f;

// The merged column table: the rows of each generation, in order.
struct ColumnRow {
  const char* mParameter;  // null for the time and DSP-OK columns
  uint32_t mKind;
  uint32_t mWidth;
  const char* mHeader1;
  const char* mHeader2;
  uint32_t mGenerations;
  const char* mHeader2V2 = nullptr;  // where V2's second header word differs
};

const ColumnRow kColumnRows[] = {
    {nullptr, AncLogger::kTime, 6, "Time", "", kAll},
    {"anc_sbs_nsed_res", 1, 6, "NSED", "", kAll},
    {"anc_pbtone_detection_result", 1, 6, "PB", "TONE", kAll},
    {"anc_tone_howl_high_freq_result", 1, 6, "TONE", "HIFR", kAll},
    {"anc_lfhowl_ref1_result", 1, 6, "LF", "HOWL", kAll},
    {"anc_ctd_status", 1, 6, "CTD", "", kAll},
    {"anc_ctd_pwr_diff", 1, 6, "CTD", "PWDF", kAll},
    {"anc_sbs_ctd_res", 1, 6, "SCTD", "RES", kAll},
    {"anc_sbs_ctd_pwr_diff", 1, 6, "SCTD", "PWDF", kAll},
    {"anc_wsc_res", 1, 6, "WSC", "", kAll},
    {"anc_wsc_total_wind", 1, 6, "WSC", "TOTAL", kAll, ""},
    {"anc_wsc_xcorr_val", 1, 6, "WSC", "XCOR", kAll},
    {"anc_wsc_adpt_xcorr_thld", 1, 6, "WSC", "XCTHR", kAll},
    {"anc_clp_res", 1, 6, "CLP", "", kAll},
    {"anc_pbce_clip_res", 1, 6, "PBCE", "CLIP", kAll},
    {"anc_snlm_noise_lvl", 1, 6, "SNLM", "NOIS", kAll},
    {"anc_nsed_res", 1, 6, "NSED", "", kAll},
    {"anc_nsed_statistics", 1, 6, "NSED", "STAT", kAll},
    {"cust_prox_offear", 1, 6, "PROX", "OFFEAR", kAll},
    {"cust_offear_detection_result", 1, 6, "OFF", "EAR", kAll},
    {"cust_hone_flag", 1, 6, "HONE", "", kAll},
    {"cust_se_norm", 1, 6, "SE", "NORM", kAll},
    {"cust_w_crazy_detection_result", 1, 6, "W", "CRZY", kAll},
    {"cust_w1_l1_norm", 1, 6, "W1", "NORM", kAll},
    {"anc_device_loose_result", 1, 6, "DEV", "LOOS", kAll},
    {"anc_carnoise_detection_result", 1, 6, "CAR", "", kAll},
    {"anc_carnoise_lfr", 1, 6, "CAR", "LFR", kAll},
    {"anc_md_mgr_pb_status", 1, 6, "MD", "PB", kAll},
    {"anc_ambtone_ref1_overall_power", 1, 6, "TONE", "R1PWR", kAll},
    {"anc_ambtone_vx_overall_power", 1, 6, "TONE", "VXPWR", kAll},
    {"anc_th_diff1", 1, 6, "TH", "DIFF1", kAll},
    {"anc_ambtone_max_persistence", 1, 6, "TONE", "MAXPER", kAll},
    {"anc_ambtone_ch2_max_persistence", 1, 6, "TONE2", "MAXPER", kAll},
    {"anc_ambtone_percent_smoothed", 1, 6, "TONE", "% SMTH", kAll},
    {"anc_ambtone_ch2_percent_smoothed", 1, 6, "TONE2", "% SMTH", kAll},
    {"anc_fdback_gain", 1, 6, "FDBK", "GAIN", kV2V3},
    {"anc_dpbgate_se_min_th", 1, 6, "PBGT", "TH", kAll},
    {"anc_fb_anf_w", 1, 6, "FB", "ANFW", kAll},
    {"anc_se_adapt_status", 1, 6, "SE", "ADPT", kAll},
    {"anc_w1_adapt_status", 1, 6, "W1", "ADPT", kAll},
    {"anc_le1_adapt_status", 1, 6, "LE1", "ADPT", kAll},
    {"anc_mic_error_clip_status", 1, 6, "ERR", "CLIP", kV2V3},
    {"anc_mic_ref1_clip_status", 1, 6, "REF1", "CLIP", kAll},
    {"anc_mic_voice_clip_status", 1, 6, "VX", "CLIP", kAll},
    {"anc_not_pb_mode", 1, 6, "NOT", "PB", kAll},
    {"anc_se_norm", 1, 6, "SE", "NORM", kV4},
    {"anc_w1_l1_norm", 1, 6, "W1L1", "NORM", kV4},
    {"gain1", 1, 6, "GAIN1", "", kV4},
    {"gain2", 1, 6, "GAIN2", "", kV4},
    {"anc_howl_3ch_diff1", 1, 8, "HOWL3", "DIFF1", kV4},
    {"anc_limiter_nb_env_status", 1, 8, "LMTNB", "ENVSTS", kV4},
    {"anc_mic_err_clip_status", 1, 8, "MICERR", "CLPSTS", kV4},
    {"anc_gain1", 1, 6, "ANC", "GAIN1", kV2V3},
    {"anc_gain2", 1, 6, "ANC", "GAIN2", kV2V3},
    {nullptr, AncLogger::kDSPOK, 6, "DSPOK", "", kAll},
    {"anc_power_state", AncLogger::kStateWord, 8, "POWER", "STATE", kV4},
    {"clp_primus_state", AncLogger::kStateWord, 8, "PRIMUS", "STATE", kV3},
};

std::vector<AncLogger::Column> ColumnsOf(uint32_t inGeneration) {
  std::vector<AncLogger::Column> columns;
  for (const ColumnRow& row : kColumnRows) {
    if ((row.mGenerations & (1u << inGeneration)) == 0) continue;
    const char* second = inGeneration == AncManager::kGenerationK61 && row.mHeader2V2 != nullptr ? row.mHeader2V2
                                                                                                  : row.mHeader2;
    const uint32_t id = row.mParameter != nullptr ? FindAncParameterID(row.mParameter) : kAncNoParameter;
    columns.push_back({id, row.mKind, row.mWidth, row.mHeader1, second});
  }
  return columns;
}

// Padded with blanks or cut to the width.
std::string Fitted(std::string inText, uint32_t inWidth) {
  inText.resize(inWidth, ' ');
  return inText;
}

std::string Format(const char* inFormat, double inValue) {
  std::string text;
  AncAppendFormat(&text, inFormat, inValue);
  return text;
}

}  // namespace

AncLogger::AncLogger(const std::weak_ptr<AncManager>& inManager, std::vector<Column> inColumns)
    : mManager(inManager), mColumns(std::move(inColumns)) {}

AncLogger::~AncLogger() { CloseFile(); }

void AncLogger::CheckManager(const std::weak_ptr<AncManager>& inManager, uint32_t inGeneration, const char* inError) {
  const std::shared_ptr<AncManager> manager = inManager.lock();
  if (manager == nullptr) throw std::string("ancManager expired");
  if (manager->GetGeneration() != inGeneration) throw std::string(inError);
}

void AncLogger::Finish(const std::shared_ptr<AncLogger>& inLogger) {
  inLogger->mSelf = inLogger;
  const std::shared_ptr<AncManager> manager = inLogger->mManager.lock();
  const std::weak_ptr<AncLogger> weak = inLogger;
  inLogger->mRowWork.reset(new AncDeferredWork(manager->GetWorkQueue(), [weak] {
    if (const std::shared_ptr<AncLogger> logger = weak.lock()) logger->BuildLogRow();
  }));
}

bool AncLogger::OpenFile(const char* inPath) {
  if (mFile.load() != nullptr || inPath == nullptr) return false;
  mClockStart = 0;
  if (std::strcmp(inPath, "stdout") == 0) {
    mFileIsStandardOutput = true;
    mFile.store(stdout);
    return true;
  }
  mFileIsStandardOutput = false;
  mFile.store(std::fopen(inPath, "w"));
  return mFile.load() != nullptr;
}

bool AncLogger::TryLock(uint32_t inTries) {
  for (uint32_t attempt = 0; attempt < inTries; ++attempt) {
    if (mLock.exchange(1, std::memory_order_acquire) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void AncLogger::CloseFile() {
  FILE* const file = mFile.load();
  if (file == nullptr || mFileIsStandardOutput) {
    mFile.store(nullptr);
    mFileIsStandardOutput = false;
    mClockStart = 0;
    return;
  }
  if (!TryLock(200)) {
    OX_LOG_ERROR(kLogArea_ANC, "Failed to aquire lock after %u ms", 1000u);
    return;
  }
  std::fclose(file);
  mFile.store(nullptr);
  Unlock();
  mClockStart = 0;
}

void AncLogger::Setup(uint32_t inFramesPerCycle, bool inTableFormat, float inSampleRate, float inLogPeriod) {
  mFramesPerCycle = inFramesPerCycle;
  mTableFormat = inTableFormat;
  mSampleRate = inSampleRate;
  mLogPeriod = inLogPeriod;
  mHeaderInterval = inTableFormat ? kHeaderInterval : 0;
  mClockStart = 0;
  mCycleCount.store(0);
  mPeriodStart = 0;
  mRowsUntilHeader = 0;
}

uint64_t AncLogger::OnIOCycle(char* ioBuffer, uint64_t inSize) {
  const std::shared_ptr<AncManager> manager = mManager.lock();
  if (manager == nullptr) return 0;
  if ((mFile.load() != nullptr) == (ioBuffer != nullptr)) return 0;
  const uint32_t cycle = mCycleCount.fetch_add(1) + 1;
  const float elapsed = static_cast<float>(cycle - mPeriodStart) * (static_cast<float>(mFramesPerCycle) / mSampleRate);
  if (elapsed < mLogPeriod) return 0;
  mPeriodStart = cycle;
  // The builder never writes the text being read: it publishes first, then checks this mark.
  int reading = mPublished.load();
  mReading.store(reading);
  for (int now = mPublished.load(); now != reading; now = mPublished.load()) {
    reading = now;
    mReading.store(reading);
  }
  const std::string& text = mTexts[reading];
  uint64_t length = text.size();
  if (ioBuffer != nullptr && inSize > 0) {
    length = std::min<uint64_t>(length, inSize - 1);
    std::memcpy(ioBuffer, text.data(), length);
    std::memset(ioBuffer + length, 0, inSize - 1 - length);
  }
  mReading.store(-1);
  if (mRowWork != nullptr) mRowWork->Request();
  return length;
}

std::string AncLogger::TimeText() {
  if (mLogPeriod != 0.0f || !UsesWallClock()) {
    return Format("%f", static_cast<double>(static_cast<float>(mCycleCount.load()) *
                                            (static_cast<float>(mFramesPerCycle) / mSampleRate)));
  }
  const uint64_t now = dispatch::HostTimeNanoseconds();
  float seconds = static_cast<float>(static_cast<uint32_t>((now - mClockStart) / 1000000u)) / 1000.0f;
  if (seconds - mLastWallTime > kWallClockRestartSeconds) {
    mClockStart = now;
    seconds = 0.0f;
  }
  mLastWallTime = seconds;
  return Format("%f", static_cast<double>(seconds));
}

std::string AncLogger::ValueText(AncManager& inManager, const Column& inColumn) const {
  std::vector<double> values;
  if (!inManager.GetAncParameter(inColumn.mParameter, values) || values.size() != 1) return "!ERROR";
  if (inColumn.mKind == kStateWord) {
    std::string text;
    AncAppendFormat(&text, "0x%x", static_cast<uint32_t>(static_cast<int32_t>(values.front())));
    return text;
  }
  return Format("%f", values.front());
}

void AncLogger::AppendHeader(std::string& ioText, char inSeparator) const {
  std::string first;
  std::string second;
  for (const Column& column : mColumns) {
    if (mTableFormat) {
      first += Fitted(column.mHeader1, column.mWidth) + inSeparator;
      second += Fitted(column.mHeader2, column.mWidth) + inSeparator;
    } else {
      first += column.mParameter == kAncNoParameter ? column.mHeader1 : GetAncParameterName(column.mParameter);
      first += inSeparator;
    }
  }
  ioText += "\n" + first + "\n";
  if (!second.empty()) ioText += second + "\n";
}

void AncLogger::BuildLogRow() {
  const std::shared_ptr<AncLogger> self = mSelf.lock();
  const std::shared_ptr<AncManager> manager = mManager.lock();
  if (self == nullptr || manager == nullptr) return;
  if (!TryLock(6)) return;
  int target = 1 - mPublished.load();
  // The IO side may still copy a text published two rows ago.
  while (mReading.load() == target) std::this_thread::yield();
  std::string& text = mTexts[target];
  text.clear();
  try {
    const char separator = mTableFormat ? ' ' : ',';
    if (mRowsUntilHeader == 0) {
      mRowsUntilHeader = mHeaderInterval;
      AppendHeader(text, separator);
    }
    mRowsUntilHeader = mHeaderInterval == 0 ? 1 : mRowsUntilHeader - 1;
    for (const Column& column : mColumns) {
      std::string value;
      switch (column.mKind) {
        case kTime: value = TimeText(); break;
        case kValue:
        case kStateWord: value = ValueText(*manager, column); break;
        case kDSPOK: value = std::to_string(manager->GetDSPOK()); break;
        default: value = "!FORMAT"; break;
      }
      text += (mTableFormat ? Fitted(value, column.mWidth) : value) + separator;
    }
    text += "\n";
    if (FILE* const file = mFile.load()) std::fwrite(text.data(), 1, text.size(), file);
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_ANC, "Exception thrown %s.", e.what());
  } catch (const std::string& e) {
    OX_LOG_ERROR(kLogArea_ANC, "Exception thrown %s.", e.c_str());
  } catch (...) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "Unknown exception thrown.");
  }
  mPublished.store(target);
  Unlock();
}

std::shared_ptr<AncLoggerV2> AncLoggerV2::Create(const std::weak_ptr<AncManager>& inManager) {
  CheckManager(inManager, AncManager::kGenerationK61, "ancManager is not V2");
  std::shared_ptr<AncLoggerV2> logger(new AncLoggerV2(inManager, ColumnsOf(AncManager::kGenerationK61)));
  Finish(logger);
  return logger;
}

std::shared_ptr<AncLoggerV3> AncLoggerV3::Create(const std::weak_ptr<AncManager>& inManager) {
  CheckManager(inManager, AncManager::kGenerationK65, "ancManager is not V3");
  std::shared_ptr<AncLoggerV3> logger(new AncLoggerV3(inManager, ColumnsOf(AncManager::kGenerationK65)));
  Finish(logger);
  return logger;
}

std::string AncLoggerV3::ValueText(AncManager& inManager, const Column& inColumn) const {
  if (!inManager.IsRunning() && inColumn.mParameter != kAncParam_clp_primus_state) return "?";
  return AncLogger::ValueText(inManager, inColumn);
}

std::shared_ptr<AncLoggerV4> AncLoggerV4::Create(const std::weak_ptr<AncManager>& inManager) {
  CheckManager(inManager, AncManager::kGenerationK67, "ancManager is not V4");
  std::shared_ptr<AncLoggerV4> logger(new AncLoggerV4(inManager, ColumnsOf(AncManager::kGenerationK67)));
  Finish(logger);
  return logger;
}

}  // namespace ox
