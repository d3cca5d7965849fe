// The process-wide store of the power budgets the power-management service hands the speaker
// and the haptic actuator: the cached budget per client, the actuator's reference ranges from
// the device tree, the nominal range the hardware reported, the efficiency factors derived from
// them, and the relay on which aggregates register listeners of the thermal budget.
// Host request threads; never IO threads. The interface mutex guards every table and factor;
// the relay has its own mutex. Made once, on first use, and never destroyed.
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
  using BudgetTable = std::map<std::string, int32_t>;
  using RangeTable = std::map<std::string, std::vector<int32_t>>;

  static YalvekInterface& GetInstance();
  // Asked of the service once per process: for the haptics client where the capability answer
  // says the actuator is managed, else for the speaker client.
  static bool IsYalvekSupported();
  // 5 (speaker) gives 0, 6 (haptics) gives 1; anything else throws std::runtime_error.
  static uint32_t ClientIndexFromQualifier(uint32_t inClient);
  // A new dictionary of the client's table (0 speaker, 1 haptics, 2 beacon) and its recorded
  // budget number; std::out_of_range for another index.
  std::pair<TL::QB::DictionaryRef, uint32_t> GetCachedBudgetDictionary(uint32_t inClientIndex);

  // The actuator's reference ranges, replaced as a whole.
  void SetReferenceBudgetRanges(RangeTable inRanges);
  RangeTable CopyReferenceBudgetRanges() const;
  // The range first reported stays in effect.
  void SetNominalBudgetRange(uint32_t inMinimum, uint32_t inMaximum);
  std::vector<int32_t> CopyNominalBudgetRange() const;
  // Kept when the key has one already.
  void AddNominalBudget(const std::string& inKey, uint32_t inMilliwatts);
  // Each the nominal maximum over the reference maximum, for the 100 ms and instantaneous
  // scales; std::runtime_error when a reference is missing or a factor is 0 (both stay stored).
  void ComputeActuatorEfficiencyFactors();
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
  // Under the mutex.
  float EfficiencyFactorForTimeScale(const std::string& inKey) const;

  struct ClientBudget {
    BudgetTable mTable;
    uint32_t mNumber = 0;  // 0 until first filed
  };
  ClientBudget mClients[3];  // speaker, beacon... by index: 0 speaker, 1 haptics, 2 beacon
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
