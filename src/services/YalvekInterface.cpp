#include "services/YalvekInterface.h"

#include <stdexcept>

#include "services/Yalvek.h"
#include "tellix/Tellix.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kSpeakerClient = 5;
constexpr uint32_t kHapticsClient = 6;
// The capability question, known here only by its hash, that says the actuator is managed.
constexpr const char* kHapticsManagedQuestionHash = "9c3d5e1f20a7b846";
const char* const kClientNames[] = {"Speaker", "Haptics", "Beacon"};

}  // namespace

YalvekInterface::YalvekInterface()
    : mHapticsOutputs{{"thermal_100", 0}, {"peakpower_i", 0}},
      mOutputNames{"thermal_100", "peakpower_i"},
      mTimeScaleKeys{kYalvekPowerTimeScaleInstantaneous, kYalvekPowerTimeScale100ms, kYalvekPowerTimeScale1s,
                     kYalvekPowerTimeScaleThermal},
      mKey100ms(TL::QB::ConvertToStdString(kYalvekPowerTimeScale100ms)),
      mKeyInstantaneous(TL::QB::ConvertToStdString(kYalvekPowerTimeScaleInstantaneous)) {}

YalvekInterface& YalvekInterface::GetInstance() {
  static YalvekInterface* const sInstance = new YalvekInterface();
  return *sInstance;
}

bool YalvekInterface::IsYalvekSupported() {
  static const bool sSupported = [] {
    const bool haptics = tellix::GetBoolAnswerByHash(kHapticsManagedQuestionHash);
    const bool supported = YalvekAgentIsYalvekSupportedForClient(haptics ? kHapticsClient : kSpeakerClient);
    OX_LOG_NOTE(kLogArea_Utilities, haptics ? "Yalvek for Haptics is %s" : "Yalvek for Speaker is %s",
                supported ? "supported" : "unsupported");
    return supported;
  }();
  return sSupported;
}

uint32_t YalvekInterface::ClientIndexFromQualifier(uint32_t inClient) {
  if (inClient == kSpeakerClient) return 0;
  if (inClient == kHapticsClient) return 1;
  OX_THROW(kLogArea_Utilities, std::runtime_error,
           "Unrecognized Yalvek Client Qualifier data sent with kOrvexDevicePropertyThermalBudgetRange: %u", inClient);
}

std::pair<TL::QB::DictionaryRef, uint32_t> YalvekInterface::GetCachedBudgetDictionary(uint32_t inClientIndex) {
  if (inClientIndex > 2) throw std::out_of_range("Yalvek client index");
  std::lock_guard<std::mutex> lock(mMutex);
  const ClientBudget& client = mClients[inClientIndex];
  TL::QB::DictionaryRef dictionary = MakeBudgetDictionary(client.mTable);
  OX_LOG_INFO(kLogArea_Utilities, "Fetching cached Yalvek speaker dictionary from %s: %s", kClientNames[inClientIndex],
              QBObjectToString(dictionary.get()).c_str());
  return {std::move(dictionary), client.mNumber};
}

void YalvekInterface::SetReferenceBudgetRanges(RangeTable inRanges) {
  std::lock_guard<std::mutex> lock(mMutex);
  mReferenceRanges = std::move(inRanges);
}

YalvekInterface::RangeTable YalvekInterface::CopyReferenceBudgetRanges() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReferenceRanges;
}

void YalvekInterface::SetNominalBudgetRange(uint32_t inMinimum, uint32_t inMaximum) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mNominalRange.empty()) mNominalRange = {static_cast<int32_t>(inMinimum), static_cast<int32_t>(inMaximum)};
  OX_LOG_NOTE(kLogArea_Utilities, "Yalvek -- Nominal Budget returned from Oskel: min '%u' ; max '%u'",
              static_cast<uint32_t>(mNominalRange[0]), static_cast<uint32_t>(mNominalRange[1]));
}

std::vector<int32_t> YalvekInterface::CopyNominalBudgetRange() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mNominalRange;
}

void YalvekInterface::AddNominalBudget(const std::string& inKey, uint32_t inMilliwatts) {
  std::lock_guard<std::mutex> lock(mMutex);
  mNominalBudgets.emplace(inKey, inMilliwatts);
}

float YalvekInterface::EfficiencyFactorForTimeScale(const std::string& inKey) const {
  const auto reference = mReferenceRanges.find(inKey);
  OX_THROW_IF(kLogArea_Utilities, reference == mReferenceRanges.end() || reference->second.size() < 2,
              std::runtime_error, "Yalvek reference budget for timescale '%s' via Embedded Device Tree is Null!",
              inKey.c_str());
  const float maxReference = static_cast<float>(reference->second[1]);
  float maxNominal = 0.0f;
  if (mNominalRange.size() >= 2) {
    maxNominal = static_cast<float>(mNominalRange[1]);
  } else if (const auto nominal = mNominalBudgets.find(inKey); nominal != mNominalBudgets.end()) {
    maxNominal = static_cast<float>(nominal->second);
  }
  OX_LOG_INFO(kLogArea_Utilities, "maxReferenceVal: %4.3f || maxNominalValue from '%s' == %4.3f",
              static_cast<double>(maxReference), inKey.c_str(), static_cast<double>(maxNominal));
  return maxReference == 0.0f ? 0.0f : maxNominal / maxReference;
}

void YalvekInterface::ComputeActuatorEfficiencyFactors() {
  std::lock_guard<std::mutex> lock(mMutex);
  mHapticsEfficiencyFactor100ms = EfficiencyFactorForTimeScale(mKey100ms);
  mHapticsEfficiencyFactorInstantaneous = EfficiencyFactorForTimeScale(mKeyInstantaneous);
  OX_THROW_IF(kLogArea_Utilities,
              mHapticsEfficiencyFactor100ms == 0.0f || mHapticsEfficiencyFactorInstantaneous == 0.0f,
              std::runtime_error, "Yalvek Continuous Power for Actuator -- An Efficiency Factor is zero!");
  OX_LOG_NOTE(kLogArea_Utilities,
              "Yalvek Continuous Power for Actuator -- Efficincy Factors: mHapticsEfficiencyFactor100ms %4.3f ; "
              "mHapticsEfficiencyFactorInstantaneous %4.3f",
              static_cast<double>(mHapticsEfficiencyFactor100ms),
              static_cast<double>(mHapticsEfficiencyFactorInstantaneous));
}

std::pair<float, float> YalvekInterface::GetEfficiencyFactors() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return {mHapticsEfficiencyFactor100ms, mHapticsEfficiencyFactorInstantaneous};
}

TL::QB::DictionaryRef YalvekInterface::MakeBudgetDictionary(const BudgetTable& inTable) {
  std::vector<TL::QB::KeyValuePair> pairs;
  for (const auto& entry : inTable) {
    pairs.emplace_back(TL::QB::MakeString(entry.first.c_str()),
                       TL::QB::MakeUInt32Number(static_cast<uint32_t>(entry.second)));
  }
  return TL::QB::MakeDictionary(pairs);
}

}  // namespace ox
