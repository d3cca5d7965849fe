// The process-wide store and calculator of the power budgets the power-management service hands
// the speaker and the haptic actuator: the last budget table per client, the actuator's reference
// ranges from the device tree, the nominal range the hardware reported, the efficiency factors and
// haptics outputs derived from them, and the relay on which aggregates register listeners of the
// thermal budget.
// Host request threads; never IO threads. The interface mutex guards the client tables and every
// lookup that may add an entry; the references the accessors hand out are used on the aggregate's
// request path only. The relay has its own mutex. Made once, on first use, and never destroyed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fennick/QBBase.h"
#include "hal/Object.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class YalvekInterface {
 public:
  // Time-scale key text to milliwatts.
  using BudgetTable = std::map<std::string, int32_t>;
  using RangeTable = std::map<std::string, std::vector<int32_t>>;

  // One client's last budget: its table and the budget number it came with (0 until first filed).
  struct ClientBudget {
    BudgetTable mTable;
    uint32_t mNumber = 0;
  };
  enum ClientIndex : uint32_t { kClient_Speaker = 0, kClient_Haptics = 1, kClient_Beacon = 2 };

  static YalvekInterface& GetInstance();
  // Asked of the service once per process: for the haptics client where the capability answer
  // says the actuator is managed, else for the speaker client.
  static bool IsYalvekSupported();
  // 5 (speaker) gives 0, 6 (haptics) gives 1; anything else throws std::runtime_error.
  static uint32_t ClientIndexFromQualifier(uint32_t inClient);
  // Throws std::runtime_error for a null dictionary, or one without a time-scale key or with
  // more than four entries.
  void ValidateBudgetDictionary(QBDictionaryRef inDictionary) const;

  // The client's budget (0 speaker, 1 haptics, 2 beacon), handed to the two filing calls; read its
  // number through GetBudgetNumber. std::out_of_range for another index.
  ClientBudget& GetClientBudget(uint32_t inClientIndex);
  uint32_t GetBudgetNumber(uint32_t inClientIndex) const;
  // First filing: the table becomes the dictionary's entries (std::runtime_error "Could not
  // convert" for anything but string keys and number values) with the missing time scales at
  // 100000, and the number is recorded. Under the mutex.
  void InitializeBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber, BudgetTable& ioTable,
                                  uint32_t& ioNumber);
  // Later filings: only the time scales the dictionary holds change. Under the mutex.
  void UpdateBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber, BudgetTable& ioTable,
                              uint32_t& ioNumber);
  // Files the dictionary for the client: the first time as InitializeBudgetDictionary, later as
  // UpdateBudgetDictionary.
  void FileBudgetDictionary(QBDictionaryRef inDictionary, uint32_t inNumber, uint32_t inClientIndex);
  // A new dictionary of the client's table and its recorded budget number; std::out_of_range for
  // another index.
  std::pair<TL::QB::DictionaryRef, uint32_t> GetCachedBudgetDictionary(uint32_t inClientIndex);

  // The haptics budget as the actuator's one nominal value: scaled between the ranges on a
  // switch actuator, through the efficiency factors on a continuous one.
  uint32_t ConvertHapticsBudget(QBDictionaryRef inDictionary);
  // Each the nominal maximum over the reference maximum, for the 100 ms and instantaneous
  // scales; std::runtime_error when a reference is missing or a factor is 0 (both stay stored).
  void ComputeActuatorEfficiencyFactors();
  float EfficiencyFactorForTimeScale(const std::string& inKey);
  // The haptics table's value for the key times the factor, in whole milliwatts.
  uint32_t ContinuousHapticsValue(const std::string& inKey, float inFactor);
  // Fills "thermal_100" (100 ms) and "peakpower_i" (instantaneous); std::runtime_error for a
  // factor of 0.
  void UpdateContinuousHapticsBudgets();
  // The output's entry, made with 0 when absent.
  uint32_t& HapticsBudgetValue(const std::string& inOutputName);

  // The range first reported stays in effect.
  void SetNominalBudgetRange(uint32_t inMinimum, uint32_t inMaximum);
  std::vector<int32_t> CopyNominalBudgetRange() const;
  // The key's reference range (minimum, maximum), made empty when absent.
  std::vector<int32_t>& ReferenceBudgetRange(const std::string& inKey);
  // Kept when the key has one already.
  void AddNominalBudget(const std::string& inKey, uint32_t inMilliwatts);
  std::pair<float, float> GetEfficiencyFactors() const;  // 100 ms, instantaneous

  const std::string& Key100msText() const { return mKey100ms; }
  const std::string& KeyInstantaneousText() const { return mKeyInstantaneous; }
  // The service's keys: instantaneous, 100 ms, 1 s, thermal.
  const std::vector<QBStringRef>& TimeScaleKeys() const { return mTimeScaleKeys; }
  VudirOdadozPropertyListenerRelay& GetPropertyListenerRelay() { return mRelay; }

  static TL::QB::DictionaryRef MakeBudgetDictionary(const BudgetTable& inTable);

 private:
  YalvekInterface();
  YalvekInterface(const YalvekInterface&) = delete;
  YalvekInterface& operator=(const YalvekInterface&) = delete;

  const ClientBudget& ClientAt(uint32_t inClientIndex) const;
  // Under the mutex.
  float EfficiencyFactorLocked(const std::string& inKey);
  uint32_t ContinuousHapticsValueLocked(const std::string& inKey, float inFactor);
  uint32_t ConvertSwitchHapticsBudget(QBDictionaryRef inDictionary);

  ClientBudget mSpeaker;
  ClientBudget mBeacon;
  ClientBudget mHaptics;
  RangeTable mReferenceRanges;
  std::vector<int32_t> mNominalRange;
  std::map<std::string, uint32_t> mHapticsOutputs;
  std::map<std::string, uint32_t> mNominalBudgets;
  std::vector<std::string> mOutputNames;
  float mHapticsEfficiencyFactor100ms = 0.0f;
  float mHapticsEfficiencyFactorInstantaneous = 0.0f;
  std::vector<QBStringRef> mTimeScaleKeys;
  std::string mKey100ms;
  std::string mKeyInstantaneous;
  mutable std::mutex mMutex;
  VudirOdadozPropertyListenerRelay mRelay;
};

}  // namespace ox
