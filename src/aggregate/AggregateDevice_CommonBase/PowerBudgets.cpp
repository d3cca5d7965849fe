// Power budgets of an aggregate's output hardware: the thermal budget range from the devices
// (without the power-management service) or from the device tree's reference budgets, which
// for the actuator also feed the power budget interface; and the power tracking of the output
// chains around IO. Host request threads; the interface changes its tables under its mutex.
#include "aggregate/AggregateDevice_CommonBase.h"

#include <cstring>
#include <stdexcept>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dsp/DSPChain.h"
#include "dsp/RuskelManager.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "physical/PhysicalDevice.h"
#include "services/YalvekInterface.h"
#include "streams/VirtualStream.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/QBTextForms.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

// Pairs a device-tree key with the time-scale key it is filed under. Both members are borrowed:
// the name is a string literal, and the time-scale string belongs to the budget interface.
struct BudgetSource {
  const char* mName;
  QBStringRef mTimeScale;
};

// Device-tree keys in answer order: instantaneous, 100 ms, 1 s.
std::vector<BudgetSource> BudgetSources(const char* inDevice) {
  // Relies on the interface listing at least three keys, in the order instantaneous, 100 ms, 1 s.
  // A different order would file the ranges under the wrong time scale.
  const std::vector<QBStringRef>& keys = YalvekInterface::GetInstance().TimeScaleKeys();
  // Any name other than "speaker" gets the actuator's keys.
  if (std::strcmp(inDevice, "speaker") == 0) {
    return {{"speaker-yalvek-bgd_inst", keys[0]}, {"speaker-yalvek-bgd_100ms", keys[1]},
            {"speaker-yalvek-bgd_1s", keys[2]}};
  }
  return {{"actuator-yalvek-bgd_inst", keys[0]}, {"actuator-yalvek-bgd_100ms", keys[1]},
          {"actuator-yalvek-bgd_1s", keys[2]}};
}

// The first 8 bytes of a device-tree value, (0, 0) for one that is missing or shorter.
void ReadDeviceTreeBudgetRange(const char* inName, uint32_t outRange[2]) {
  // Cleared first, so the early return below leaves a defined result. A 4-byte value counts as too
  // short and gives (0, 0), not half a range.
  outRange[0] = outRange[1] = 0;
  const std::vector<uint8_t> bytes = CopyAudioDeviceTreeData(inName);
  if (bytes.size() < 2 * sizeof(uint32_t)) {
    OX_LOG_WARNING(kLogArea_AggregateDevice, "Yalvek Power Budget empty for Brask path '%s'; key '%s'",
                   harvold::kAudioProductNodePath, inName);
    return;
  }
  OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Yalvek Power Budget T::key %s returned valid", inName);
  // The two words are copied in the host's byte order; bytes after the eighth are ignored.
  std::memcpy(outRange, bytes.data(), 2 * sizeof(uint32_t));
}

// Builds the answer with one entry for each of the three time scales. A missing device-tree value
// does not drop its entry but is inserted as (0, 0).
TL::QB::DictionaryRef MakeDeviceTreeBudgetDictionary(const char* inDevice) {
  BudgetTable table;
  for (const BudgetSource& source : BudgetSources(inDevice)) {
    uint32_t range[2];
    ReadDeviceTreeBudgetRange(source.mName, range);
    PV_InsertYalvekEntry(source.mTimeScale, range, table);
  }
  return BudgetTableToDictionary(table);
}

// The answer turned back into the interface's reference table.
YalvekInterface::RangeTable ReferenceRangesFromDictionary(QBTypeRef inAnswer) {
  // Null is a construct error and a wrong type a convert error, so the two stay distinguishable
  // for whoever catches them.
  if (inAnswer == nullptr) throw TL::QB::MakeConstructError();
  if (QBGetTypeID(inAnswer) != QBDictionaryGetTypeID()) throw TL::QB::MakeConvertError();
  const auto dictionary = static_cast<QBDictionaryRef>(inAnswer);
  const QBIndex count = QBDictionaryGetCount(dictionary);
  // Both arrays must be sized to the count before the call below, which fills them in parallel:
  // keys[i] belongs to values[i]. The references are borrowed from the dictionary, so it has to
  // outlive the loop.
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  QBDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  YalvekInterface::RangeTable table;
  for (QBIndex index = 0; index < count; ++index) {
    const auto value = static_cast<QBTypeRef>(values[static_cast<size_t>(index)]);
    // One entry that is not an array rejects the whole dictionary; no partial table is returned.
    if (value == nullptr || QBGetTypeID(value) != QBArrayGetTypeID()) throw TL::QB::MakeConvertError();
    const auto array = static_cast<QBArrayRef>(value);
    std::vector<int32_t> range;
    for (QBIndex element = 0; element < QBArrayGetCount(array); ++element) {
      range.push_back(TL::QB::ConvertToInt32(QBArrayGetValueAtIndex(array, element)));
    }
    table[TL::QB::ConvertToStdString(static_cast<QBTypeRef>(keys[static_cast<size_t>(index)]))] = std::move(range);
  }
  return table;
}

// Reads two words from the device's output scope. The range is cleared beforehand, so it is (0, 0)
// if the device writes nothing.
void ReadRange(PhysicalDevice& inDevice, uint32_t inSelector, uint32_t inQualifierDataSize,
               const void* inQualifierData, uint32_t outRange[2]) {
  const CorvailPropertyAddress address{inSelector, kCorvailObjectPropertyScopeOutput, 0};
  outRange[0] = outRange[1] = 0;
  uint32_t size = 2 * sizeof(uint32_t);
  inDevice.GetPropertyData(address, inQualifierDataSize, inQualifierData, size, outRange);
}

}  // namespace

// Keeps the order of its arguments in the array, so (500, 3000) becomes [500, 3000] under the
// single key.
TL::QB::DictionaryRef MakePeakPowerBudgetRangeDictionary(uint32_t inFirst, uint32_t inSecond) {
  return TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("peak power budget range"), TL::QB::MakeUInt32Array({inFirst, inSecond}))});
}

// Answers with a dictionary whose ownership passes to the caller through outData. Without Yalvek
// support the range comes from the first device that has it; otherwise it comes from the device
// tree, for the actuator if one is present and else for the speaker. The actuator case also
// changes state: it refreshes the interface's reference and nominal budgets.
void AggregateDevice_CommonBase::GetThermalBudgetRange(uint32_t inSelector, uint32_t inScope,
                                                       uint32_t inQualifierDataSize, const void* inQualifierData,
                                                       uint32_t& ioDataSize, void* outData) const {
  OX_PRECONDITION(kLogArea_AggregateDevice, inSelector == FourCC("thbr"));
  // For other scopes nothing is written, so outData keeps its previous content. The same holds
  // below when no device has the range.
  if (inScope != kCorvailObjectPropertyScopeOutput) return;
  const std::vector<std::shared_ptr<PhysicalDevice>> devices = LockPhysicalDevices();

  if (!YalvekInterface::IsYalvekSupported()) {
    const CorvailPropertyAddress range{FourCC("ThBr"), kCorvailObjectPropertyScopeOutput, 0};
    for (const std::shared_ptr<PhysicalDevice>& device : devices) {
      if (!device->HasProperty(range)) continue;
      uint32_t values[2];
      ReadRange(*device, FourCC("ThBr"), inQualifierDataSize, inQualifierData, values);
      TL::QB::DictionaryRef dictionary = MakePeakPowerBudgetRangeDictionary(values[0], values[1]);
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice, "Legacy: Get ThermalBudgetRange Dictionary description: %s",
                      QBObjectToString(dictionary.get()).c_str());
      *static_cast<QBDictionaryRef*>(outData) = dictionary.release();
      ioDataSize = sizeof(QBDictionaryRef);
      return;
    }
    return;
  }

  std::shared_ptr<PhysicalDevice> actuator;
  for (const std::shared_ptr<PhysicalDevice>& device : devices) {
    if (IsActuatorDevice(*device)) {
      actuator = device;
      break;
    }
  }

  // A missing qualifier is taken as the speaker's request. One that maps to a client index other
  // than 0 gets no answer here.
  if (actuator == nullptr) {
    if (inQualifierData != nullptr &&
        YalvekInterface::ClientIndexFromQualifier(ReadPropertyData<uint32_t>(inQualifierDataSize, inQualifierData)) !=
            0) {
      return;  // the haptics client on a route without the actuator
    }
    TL::QB::DictionaryRef answer = MakeDeviceTreeBudgetDictionary("speaker");
    OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek-Speaker: Get ThermalBudgetRange Array description: %s",
                QBObjectToString(answer.get()).c_str());
    *static_cast<QBDictionaryRef*>(outData) = answer.release();
    return;
  }

  TL::QB::DictionaryRef answer = MakeDeviceTreeBudgetDictionary("actuator");
  YalvekInterface& budgets = YalvekInterface::GetInstance();
  // Stores each time scale's reference range in the interface, replacing an earlier one under the
  // same key. The table is a temporary that lives for the whole loop, so its vectors can be moved
  // out instead of copied.
  for (auto& range : ReferenceRangesFromDictionary(answer.get())) {
    budgets.ReferenceBudgetRange(range.first) = std::move(range.second);
  }
  OX_LOG_NOTE(kLogArea_AggregateDevice, "Yalvek-Actuator: Get ThermalBudgetRange Array description: %s",
              QBObjectToString(answer.get()).c_str());
  *static_cast<QBDictionaryRef*>(outData) = answer.release();

  // The answer is already complete at this point. What follows only brings the interface's nominal
  // budgets up to date from the actuator's own ranges.
  const CorvailPropertyAddress thermal{FourCC("ThBr"), kCorvailObjectPropertyScopeOutput, 0};
  const CorvailPropertyAddress peak{FourCC("PPBr"), kCorvailObjectPropertyScopeOutput, 0};
  uint32_t range[2];
  if (IsDeviceClassTavrin() && HasPowerBudgetProperties(*actuator)) {
    // Two separate ranges feed two time scales: with a thermal range of (0, 3000) and a peak range
    // of (0, 5000), the 100 ms budget becomes 3000 and the instantaneous one 5000.
    uint32_t peakRange[2];
    ReadRange(*actuator, FourCC("ThBr"), inQualifierDataSize, inQualifierData, range);
    ReadRange(*actuator, FourCC("PPBr"), inQualifierDataSize, inQualifierData, peakRange);
    // The interface keeps one value per time scale: the maximum, which the factors divide.
    budgets.AddNominalBudget(budgets.Key100msText(), range[1]);
    budgets.AddNominalBudget(budgets.KeyInstantaneousText(), peakRange[1]);
    // Must follow both additions and the reference ranges stored above, because the factors are
    // computed from them.
    budgets.ComputeActuatorEfficiencyFactors();
  } else if (IsDeviceClassTavrin() && actuator->HasProperty(thermal)) {
    // With only one range to go by, both of its ends are stored as the nominal range and no
    // factors are computed here. Tavrin uses the thermal range, Lunvar the peak range.
    ReadRange(*actuator, FourCC("ThBr"), inQualifierDataSize, inQualifierData, range);
    budgets.SetNominalBudgetRange(range[0], range[1]);
  } else if (IsDeviceClassLunvar() && actuator->HasProperty(peak)) {
    ReadRange(*actuator, FourCC("PPBr"), inQualifierDataSize, inQualifierData, range);
    budgets.SetNominalBudgetRange(range[0], range[1]);
  }
}

// Starts tracking for every output chain, in stream order; input chains take no part.
void AggregateDevice_CommonBase::BeginOutputPowerTracking() const {
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    RuskelManager::BeginPowerTracking(*stream->GetDSPChain());
  }
}

// Visits the same output streams as the start, but ending needs each chain's speaker power vendor
// and not the chain itself.
void AggregateDevice_CommonBase::EndOutputPowerTracking() const {
  for (const std::shared_ptr<VirtualStream>& stream : mOutputStreams) {
    RuskelManager::EndRuskelTracking(stream->GetDSPChain()->GetSpeakerPowerVendor());
  }
}

}  // namespace ox
