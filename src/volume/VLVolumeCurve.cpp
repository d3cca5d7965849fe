#include "volume/VLVolumeCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <boost/lexical_cast.hpp>

#include "utilities/Log.h"

namespace ox {

namespace {

constexpr int32_t kRawMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kRawMin = std::numeric_limits<int32_t>::min();

// Halves away from zero, held to the 32-bit range.
int32_t Nearest(float value) {
  const double rounded = std::round(static_cast<double>(value));
  if (rounded >= static_cast<double>(kRawMax)) return kRawMax;
  if (rounded <= static_cast<double>(kRawMin)) return kRawMin;
  return static_cast<int32_t>(rounded);
}

int32_t SaturatingSum(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > kRawMax) return kRawMax;
  if (sum < kRawMin) return kRawMin;
  return static_cast<int32_t>(sum);
}

}  // namespace

VLVolumeCurve::VLVolumeCurve(uint32_t transferFunction, double minimumDB, double maximumDB) {
  SetTransferFunction(transferFunction);
  AddRange(0, kRawMax, static_cast<float>(minimumDB), static_cast<float>(maximumDB));
}

void VLVolumeCurve::SetTransferFunction(uint32_t transferFunction) {
  mTransferFunction = transferFunction;
  mApplyTransferFunction = transferFunction != kLinearCurve;
  float numerator = 2.0f;
  float denominator = 1.0f;
  switch (transferFunction) {
    case 0: numerator = 1.0f; denominator = 1.0f; break;
    case 1: numerator = 1.0f; denominator = 3.0f; break;
    case 2: numerator = 1.0f; denominator = 2.0f; break;
    case 3: numerator = 3.0f; denominator = 4.0f; break;
    case 4: numerator = 3.0f; denominator = 2.0f; break;
    case 5: break;
    default:
      if (transferFunction <= 15) numerator = static_cast<float>(transferFunction - 3);
      break;
  }
  mExponentNumerator = numerator;
  mExponentDenominator = denominator;
}

void VLVolumeCurve::AddRange(int32_t rawMinimum, int32_t rawMaximum, float dBMinimum, float dBMaximum) {
  for (const auto& range : mRanges) {
    if (range.first.mRawMaximum > rawMinimum && range.first.mRawMinimum < rawMaximum) {
      LogToDefaultLog(kLogLevel_Note, "%s", " VLVolumeCurve::AddRange: new point overlaps");
      return;
    }
  }
  mRanges.emplace(RawRange{rawMinimum, rawMaximum}, DBRange{dBMinimum, dBMaximum});
}

int32_t VLVolumeCurve::GetMinimumRaw() const { return mRanges.empty() ? 0 : mRanges.begin()->first.mRawMinimum; }
int32_t VLVolumeCurve::GetMaximumRaw() const { return mRanges.empty() ? 0 : mRanges.rbegin()->first.mRawMaximum; }
float VLVolumeCurve::GetMinimumDB() const { return mRanges.empty() ? 0.0f : mRanges.begin()->second.mDBMinimum; }
float VLVolumeCurve::GetMaximumDB() const { return mRanges.empty() ? 0.0f : mRanges.rbegin()->second.mDBMaximum; }

bool VLVolumeCurve::TransferFunctionApplies() const {
  return mApplyTransferFunction && GetMaximumDB() - GetMinimumDB() > 30.0f;
}

float VLVolumeCurve::ConvertScalarToDB(float scalar) const {
  if (mRanges.empty()) return 0.0f;
  float s = std::isnan(scalar) ? 0.0f : std::min(std::max(scalar, 0.0f), 1.0f);
  if (TransferFunctionApplies()) s = std::pow(s, mExponentDenominator / mExponentNumerator);
  const int32_t rawMin = GetMinimumRaw();
  const int32_t rawMax = GetMaximumRaw();
  const int32_t span = rawMax - rawMin;
  int32_t raw = SaturatingSum(rawMin, Nearest(s * static_cast<float>(span)));
  raw = std::min(std::max(raw, rawMin), rawMax);
  int32_t steps = raw - rawMin;
  float dB = mRanges.begin()->second.mDBMinimum;
  for (const auto& range : mRanges) {
    if (steps < 1) break;
    const int32_t rangeSpan = range.first.mRawMaximum - range.first.mRawMinimum;
    const int32_t n = std::min(steps, rangeSpan);
    dB = dB + ((range.second.mDBMaximum - range.second.mDBMinimum) / static_cast<float>(rangeSpan)) *
                  static_cast<float>(n);
    steps -= n;
  }
  return dB;
}

float VLVolumeCurve::ConvertDBToScalar(float decibels) const {
  if (mRanges.empty()) return 0.0f;
  float d = decibels;
  if (!std::isnan(d)) d = std::min(std::max(d, GetMinimumDB()), GetMaximumDB());
  int32_t raw = mRanges.begin()->first.mRawMinimum;
  for (const auto& range : mRanges) {
    const int32_t rangeSpan = range.first.mRawMaximum - range.first.mRawMinimum;
    if (std::isnan(d) || d <= range.second.mDBMaximum) {
      if (!std::isnan(d)) {
        const float perStep = (range.second.mDBMaximum - range.second.mDBMinimum) / static_cast<float>(rangeSpan);
        raw = SaturatingSum(raw, Nearest((d - range.second.mDBMinimum) / perStep));
      }
      break;
    }
    raw = static_cast<int32_t>(static_cast<uint32_t>(raw) + static_cast<uint32_t>(rangeSpan));
  }
  const int32_t rawMin = GetMinimumRaw();
  const int32_t rawMax = GetMaximumRaw();
  raw = std::min(std::max(raw, rawMin), rawMax);
  float s = static_cast<float>(raw - rawMin) / static_cast<float>(rawMax - rawMin);
  if (TransferFunctionApplies()) s = std::pow(s, mExponentNumerator / mExponentDenominator);
  return s;
}

std::string FormatOptionalFloat(const boost::optional<float>& value) {
  if (!value) return "no value assigned";
  return boost::lexical_cast<std::string>(*value);
}

std::string FormatOptionalPointer(const boost::optional<const void*>& value) {
  if (!value) return "no value assigned";
  std::ostringstream text;
  text << *value;
  return text.str();
}

std::string FormatOptionalUInt32(const boost::optional<uint32_t>& value) {
  if (!value) return "no value assigned";
  return boost::lexical_cast<std::string>(*value);
}

std::string VolumeProperties::Describe() const {
  std::string text = "[ ";
  if (Min) text += "Min: " + FormatOptionalFloat(Min);
  if (Max) text += "; Max: " + FormatOptionalFloat(Max);
  if (Default) text += "; Default: " + FormatOptionalFloat(Default);
  if (Ext) text += "; Ext: " + FormatOptionalPointer(boost::optional<const void*>(*Ext));
  // No separator before the curve: its text follows the previous field directly.
  if (Curve) text += "Curve: " + FormatOptionalUInt32(Curve);
  return text + " ]";
}

}  // namespace ox
