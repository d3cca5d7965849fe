#include "services/YalvekInterface.h"

#include <stdexcept>

#include "services/Yalvek.h"
#include "tellix/Tellix.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kSpeakerClient = 5;
constexpr uint32_t kHapticsClient = 6;
constexpr int32_t kUnbudgetedMilliwatts = 100000;
// The capability question, known here only by its hash, that says the actuator is managed.
constexpr const char* kHapticsManagedQuestionHash = "9c3d5e1f20a7b846";
const char* const kClientNames[] = {"Speaker", "Haptics", "Beacon"};

const char* TimeScaleLabel(const std::string& inKey) {
  if (inKey == TL::QB::ConvertToStdString(kYalvekPowerTimeScaleInstantaneous)) return "1ms";
  if (inKey == TL::QB::ConvertToStdString(kYalvekPowerTimeScale100ms)) return "100ms";
  if (inKey == TL::QB::ConvertToStdString(kYalvekPowerTimeScale1s)) return "1000ms";
  if (inKey == TL::QB::ConvertToStdString(kYalvekPowerTimeScaleThermal)) return "1min";
  return "Unknown";
}

// Every entry as key text and whole milliwatts; "Could not convert" for anything else.
YalvekInterface::BudgetTable ConvertBudgetEntries(QBTypeRef inDictionary) {
  if (inDictionary == nullptr || QBGetTypeID(inDictionary) != QBDictionaryGetTypeID()) {
    throw TL::QB::MakeConvertError();
  }
  const auto dictionary = static_cast<QBDictionaryRef>(inDictionary);
  const auto count = static_cast<size_t>(QBDictionaryGetCount(dictionary));
  std::vector<const void*> keys(count);
  std::vector<const void*> values(count);
  QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  YalvekInterface::BudgetTable table;
  for (size_t index = 0; index < count; ++index) {
    const auto key = static_cast<QBTypeRef>(keys[index]);
    const auto value = static_cast<QBTypeRef>(values[index]);
    if (key == nullptr || QBGetTypeID(key) != QBStringGetTypeID()) throw TL::QB::MakeConvertError();
    if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) throw TL::QB::MakeConvertError();
    table[TL::QB::StringToStdString(static_cast<QBStringRef>(key))] = TL::QB::ConvertToInt32(value);
  }
  return table;
}

int32_t BudgetValue(QBDictionaryRef inDictionary, QBStringRef inKey) {
  const auto value = static_cast<QBTypeRef>(QBDictionaryGetValue(inDictionary, inKey));
  if (value == nullptr) throw TL::QB::CouldNotFindItemError();
  return TL::QB::ConvertToInt32(value);
}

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
  if (inClient == kSpeakerClient) return kClient_Speaker;
  if (inClient == kHapticsClient) return kClient_Haptics;
  OX_THROW(kLogArea_Utilities, std::runtime_error,
           "Unrecognized Yalvek Client Qualifier data sent with kOrvexDevicePropertyThermalBudgetRange: %u", inClient);
}

void YalvekInterface::ValidateBudgetDictionary(QBDictionaryRef inDictionary) const {
  OX_THROW_IF(kLogArea_Utilities, inDictionary == nullptr, std::runtime_error, "Could not construct");
  const QBIndex count = QBDictionaryGetCount(inDictionary);
  bool holdsTimeScale = false;
  for (const QBStringRef key : mTimeScaleKeys) holdsTimeScale = holdsTimeScale || QBDictionaryContainsKey(inDictionary, key);
  OX_THROW_IF(kLogArea_Utilities, !holdsTimeScale || count < 1 || count > 4, std::runtime_error,
              "Given Yalvek dictionary was not valid. Returning %u for the dictionary: %s", 0u,
              QBObjectToString(inDictionary).c_str());
}

const YalvekInterface::ClientBudget& YalvekInterface::ClientAt(uint32_t inClientIndex) const {
  switch (inClientIndex) {
    case kClient_Speaker:
      return mSpeaker;
    case kClient_Haptics:
      return mHaptics;
    case kClient_Beacon:
      return mBeacon;
    default:
      throw std::out_of_range("Yalvek client index");
  }
}

YalvekInterface::ClientBudget& YalvekInterface::GetClientBudget(uint32_t inClientIndex) {
  return const_cast<ClientBudget&>(ClientAt(inClientIndex));
}

uint32_t YalvekInterface::GetBudgetNumber(uint32_t inClientIndex) const {
  std::lock_guard<std::mutex> lock(mMutex);
  return ClientAt(inClientIndex).mNumber;
}

void YalvekInterface::InitializeBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber,
                                                 BudgetTable& ioTable, uint32_t& ioNumber) {
  std::lock_guard<std::mutex> lock(mMutex);
  OX_THROW_IF(kLogArea_Utilities, inDictionary == nullptr, std::runtime_error,
              "Initialized dictionary from Yalvek is null!");
  BudgetTable table = ConvertBudgetEntries(inDictionary);
  for (const QBStringRef key : mTimeScaleKeys) table.emplace(TL::QB::StringToStdString(key), kUnbudgetedMilliwatts);
  ioTable = std::move(table);
  ioNumber = inNumber;
}

void YalvekInterface::UpdateBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber, BudgetTable& ioTable,
                                             uint32_t& ioNumber) {
  std::lock_guard<std::mutex> lock(mMutex);
  OX_THROW_IF(kLogArea_Utilities, inDictionary == nullptr, std::runtime_error, "Could not construct");
  // Converted first, so that a bad value leaves the table as it was.
  BudgetTable changes;
  for (const QBStringRef key : mTimeScaleKeys) {
    if (QBDictionaryContainsKey(inDictionary, key)) changes[TL::QB::StringToStdString(key)] = BudgetValue(inDictionary, key);
  }
  for (const auto& change : changes) ioTable[change.first] = change.second;
  ioNumber = inNumber;
}

void YalvekInterface::FileBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber, uint32_t inClientIndex) {
  ClientBudget& budget = GetClientBudget(inClientIndex);
  if (budget.mNumber != 0) {
    UpdateBudgetDictionary(inDictionary, inNumber, budget.mTable, budget.mNumber);
  } else {
    InitializeBudgetDictionary(inDictionary, inNumber, budget.mTable, budget.mNumber);
  }
}

std::pair<TL::QB::DictionaryRef, uint32_t> YalvekInterface::GetCachedBudgetDictionary(uint32_t inClientIndex) {
  std::lock_guard<std::mutex> lock(mMutex);
  const ClientBudget& client = ClientAt(inClientIndex);
  TL::QB::DictionaryRef dictionary = MakeBudgetDictionary(client.mTable);
  OX_LOG_INFO(kLogArea_Utilities, "Fetching cached Yalvek speaker dictionary from %s: %s", kClientNames[inClientIndex],
              QBObjectToString(dictionary.get()).c_str());
  return {std::move(dictionary), client.mNumber};
}

uint32_t YalvekInterface::ConvertHapticsBudget(QBDictionaryRef inDictionary) {
  OX_THROW_IF(kLogArea_Utilities, inDictionary == nullptr, std::runtime_error, "Yalvek haptic budget is null!");
  OX_LOG_INFO(kLogArea_Utilities, "Yalvek Haptics -- In Reference Dictionary: %s",
              QBObjectToString(inDictionary).c_str());
  uint32_t result = 0;
  if (IsDeviceClassLunvar()) {
    result = ConvertSwitchHapticsBudget(inDictionary);
  } else if (IsDeviceClassTavrin()) {
    ComputeActuatorEfficiencyFactors();
    BudgetTable table = ConvertBudgetEntries(inDictionary);
    std::lock_guard<std::mutex> lock(mMutex);
    mHaptics.mTable = std::move(table);
    result = ContinuousHapticsValueLocked(mKey100ms, mHapticsEfficiencyFactor100ms);
  } else {
    OX_THROW(kLogArea_Utilities, std::runtime_error, "inData did not match Oskel values!");
  }
  if (result != 0) OX_LOG_INFO(kLogArea_Utilities, "Yalvek Haptics -- Out Nominal Value: %u", result);
  return result;
}

uint32_t YalvekInterface::ConvertSwitchHapticsBudget(QBDictionaryRef inDictionary) {
  std::lock_guard<std::mutex> lock(mMutex);
  const std::vector<int32_t>& reference = mReferenceRanges[mKeyInstantaneous];
  OX_THROW_IF(kLogArea_Utilities, reference.size() < 2, std::runtime_error,
              "Yalvek reference budget for timescale '%s' via Embedded Device Tree is Null!",
              mKeyInstantaneous.c_str());
  OX_THROW_IF(kLogArea_Utilities, mNominalRange.size() < 2, std::runtime_error,
              "Yalvek nominal budget range was not reported");
  const int64_t value = BudgetValue(inDictionary, kYalvekPowerTimeScaleInstantaneous);
  const int64_t refMin = reference[0];
  const int64_t refMax = reference[1];
  OX_THROW_IF(kLogArea_Utilities, value < refMin || value > refMax, std::runtime_error,
              "SInt32 inRefernceValue is outside of the supported range!");
  OX_LOG_INFO(kLogArea_Utilities, "Yalvek Switch Haptics -- In Battery Referenced Value: %u ",
              static_cast<uint32_t>(value));
  OX_PRECONDITION(kLogArea_Utilities, refMax != refMin);
  // Milliwatt ranges overflow 32 bits in the product.
  const int64_t nomMin = mNominalRange[0];
  const int64_t nomMax = mNominalRange[1];
  return static_cast<uint32_t>(nomMin + ((nomMax - nomMin) * (value - refMin)) / (refMax - refMin));
}

float YalvekInterface::EfficiencyFactorForTimeScale(const std::string& inKey) {
  std::lock_guard<std::mutex> lock(mMutex);
  return EfficiencyFactorLocked(inKey);
}

float YalvekInterface::EfficiencyFactorLocked(const std::string& inKey) {
  const auto reference = mReferenceRanges.find(inKey);
  // The maximum is the range's second element: a shorter range counts as none.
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
  mHapticsEfficiencyFactor100ms = EfficiencyFactorLocked(mKey100ms);
  mHapticsEfficiencyFactorInstantaneous = EfficiencyFactorLocked(mKeyInstantaneous);
  OX_THROW_IF(kLogArea_Utilities,
              mHapticsEfficiencyFactor100ms == 0.0f || mHapticsEfficiencyFactorInstantaneous == 0.0f,
              std::runtime_error, "Yalvek Continuous Power for Actuator -- An Efficiency Factor is zero!");
  OX_LOG_NOTE(kLogArea_Utilities,
              "Yalvek Continuous Power for Actuator -- Efficincy Factors: mHapticsEfficiencyFactor100ms %4.3f ; "
              "mHapticsEfficiencyFactorInstantaneous %4.3f",
              static_cast<double>(mHapticsEfficiencyFactor100ms),
              static_cast<double>(mHapticsEfficiencyFactorInstantaneous));
}

uint32_t YalvekInterface::ContinuousHapticsValue(const std::string& inKey, float inFactor) {
  std::lock_guard<std::mutex> lock(mMutex);
  return ContinuousHapticsValueLocked(inKey, inFactor);
}

uint32_t YalvekInterface::ContinuousHapticsValueLocked(const std::string& inKey, float inFactor) {
  const int32_t budget = mHaptics.mTable[inKey];
  const float scaled = static_cast<float>(budget) * inFactor;
  // A negative budget has no milliwatts to give.
  const uint32_t value = scaled > 0.0f ? static_cast<uint32_t>(scaled) : 0;
  OX_LOG_INFO(kLogArea_Utilities,
              "Yalvek Continuous Haptics -- In Battery Referenced Value[%s]: %u ; Efficiency Factor: %4.3f",
              TimeScaleLabel(inKey), static_cast<uint32_t>(budget), static_cast<double>(inFactor));
  return value;
}

void YalvekInterface::UpdateContinuousHapticsBudgets() {
  std::lock_guard<std::mutex> lock(mMutex);
  const struct {
    const std::string& mOutput;
    const std::string& mKey;
    float mFactor;
  } outputs[] = {{mOutputNames[0], mKey100ms, mHapticsEfficiencyFactor100ms},
                 {mOutputNames[1], mKeyInstantaneous, mHapticsEfficiencyFactorInstantaneous}};
  for (const auto& output : outputs) {
    OX_THROW_IF(kLogArea_Utilities, output.mFactor == 0.0f, std::runtime_error,
                "Yalvek Continuous Haptics -- EfficiencyFactor is zero! Sending a zero value to Ivrel!");
    const uint32_t value = ContinuousHapticsValueLocked(output.mKey, output.mFactor);
    mHapticsOutputs[output.mOutput] = value;
    OX_LOG_INFO(kLogArea_Utilities, "Yalvek Continuous Haptics -- Updated %s mwValue %u", output.mOutput.c_str(),
                value);
  }
}

uint32_t& YalvekInterface::HapticsBudgetValue(const std::string& inOutputName) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mHapticsOutputs[inOutputName];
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

std::vector<int32_t>& YalvekInterface::ReferenceBudgetRange(const std::string& inKey) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReferenceRanges[inKey];
}

void YalvekInterface::AddNominalBudget(const std::string& inKey, uint32_t inMilliwatts) {
  std::lock_guard<std::mutex> lock(mMutex);
  mNominalBudgets.emplace(inKey, inMilliwatts);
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
