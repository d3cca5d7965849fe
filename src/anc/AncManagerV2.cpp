// The K61 manager: power-on through the chip's own switch, the DSP program images, the tuning
// (checked, kept and printed) and the hang check of the execution counter.
#include <algorithm>
#include <string>
#include <vector>

#include "anc/AncManager.h"
#include "anc/AncParams.h"
#include "anc/AncText.h"
#include "fennick/QBArray.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr uint64_t kMillisecond = 1000000;
constexpr QBIndex kMostCategories = 20;
constexpr QBIndex kMostEntries = 2000;

QBTypeRef Lookup(QBTypeRef inDictionary, const char* inKey) {
  if (inDictionary == nullptr || QBGetTypeID(inDictionary) != QBDictionaryGetTypeID()) return nullptr;
  return TL::QB::FindValue(static_cast<QBDictionaryRef>(inDictionary), inKey);
}

bool IsNumber(QBTypeRef inValue) { return inValue != nullptr && QBGetTypeID(inValue) == QBNumberGetTypeID(); }

void AppendNumber(std::string* ioText, QBTypeRef inNumber) {
  const auto number = static_cast<QBNumberRef>(inNumber);
  if (QBNumberIsFloatType(number)) {
    double value = 0.0;
    QBNumberGetValue(number, kQBNumberFloat64Type, &value);
    AncAppendFormat(ioText, "%.40g ", value);
  } else {
    int64_t value = 0;
    QBNumberGetValue(number, kQBNumberSInt64Type, &value);
    AncAppendFormat(ioText, "%lld ", static_cast<long long>(value));
  }
}

// The keys of a dictionary as UTF-8, in byte order, with their values.
std::vector<std::pair<std::string, QBTypeRef>> SortedEntries(QBDictionaryRef inDictionary) {
  const QBIndex count = QBDictionaryGetCount(inDictionary);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  QBDictionaryGetKeysAndValues(inDictionary, keys.data(), values.data());
  std::vector<std::pair<std::string, QBTypeRef>> entries;
  for (QBIndex i = 0; i < count; ++i) {
    const QBTypeRef key = keys[static_cast<size_t>(i)];
    std::string name;
    if (key != nullptr && QBGetTypeID(key) == QBStringGetTypeID()) name = TL::QB::StringToStdString(static_cast<QBStringRef>(key));
    entries.emplace_back(std::move(name), values[static_cast<size_t>(i)]);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

void AppendEntry(std::string* ioText, const std::string& inName, QBTypeRef inValue, bool inHumanReadable) {
  const bool isArray = inValue != nullptr && QBGetTypeID(inValue) == QBArrayGetTypeID();
  if (inHumanReadable) {
    AncAppendFormat(ioText, isArray ? "    %s = " : "    %-40s = ", inName.c_str());
  } else {
    AncAppendFormat(ioText, ", %s,", inName.c_str());
  }
  if (isArray) {
    const auto array = static_cast<QBArrayRef>(inValue);
    for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
      const QBTypeRef element = QBArrayGetValueAtIndex(array, i);
      if (!IsNumber(element)) {
        AncAppendFormat(ioText, "%s", "*** INVALID NUMBER ARRAY ***");
        break;
      }
      if (inHumanReadable) AncAppendFormat(ioText, "%s", "\n        ");
      AppendNumber(ioText, element);
    }
  } else if (IsNumber(inValue)) {
    AppendNumber(ioText, inValue);
  } else {
    AncAppendFormat(ioText, "%s", "*** INVALID DATA ***");
  }
  AncAppendFormat(ioText, "%s", "\n");
}

// The message goes to the log and to the caller's text.
bool RefuseTuning(const char* inMessage, std::string* ioErrors) {
  OX_LOG_ERROR(kLogArea_ANC, "%s", inMessage);
  AncAppendFormat(ioErrors, "%s", inMessage);
  return false;
}

}  // namespace

uint32_t GetTuningHardwareType(QBDictionaryRef inTuning) {
  const QBTypeRef type = Lookup(inTuning, "HW type");
  if (type == nullptr || QBGetTypeID(type) != QBStringGetTypeID()) return 0xFFFFFFFF;
  const std::string text = TL::QB::StringToStdString(static_cast<QBStringRef>(type));
  if (text == "K61") return AncManager::kGenerationK61;
  if (text == "K65") return AncManager::kGenerationK65;
  if (text == "K67") return AncManager::kGenerationK67;
  return 0xFFFFFFFF;
}

AncManagerV2::AncManagerV2(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext)
    : AncManager(inProductNumber, std::move(inChipDevice), inClientContext) {
  mGeneration = kGenerationK61;
}

AncManagerV2::~AncManagerV2() {
  QBRelease(mDSPInitImage);
  QBRelease(mDSPMainImage);
  QBRelease(mTuning);
}

bool AncManagerV2::EnableANC(bool inOn, std::string* ioErrors) {
  const bool wasOn = mEnabled.exchange(inOn);
  if (wasOn == inOn) return true;
  mChipDevice->SetActive(inOn);
  if (inOn) {
    CorvailStatus status = static_cast<CorvailStatus>(-1);
    ExceptionBarrier([&] { status = mChipDevice->SetANCEnable(1, mClientContext); }, "AncManagerV2.cpp", __LINE__);
    if (status == 0) return true;
    // Left marked on, the next switch-on would report success with the block off.
    mChipDevice->SetActive(wasOn);
    mEnabled.store(wasOn);
    AncAppendFormat(ioErrors, "%s failed, status = 0x%x\n", "PowerOnANCBlock", status);
    return false;
  }
  dispatch::sync(mWorkQueue, [&] {
    ExceptionBarrier(
        [&] {
          if (mChipDevice->SetANCEnable(0, mClientContext) == 0) mRunning.store(false);
        },
        "AncManagerV2.cpp", __LINE__);
  });
  return true;
}

bool AncManagerV2::SetDSPImage(DSPImage inKind, QBDataRef inImage) {
  if (inImage == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "inDSPImage!=nullptr failed");
    return false;
  }
  QBDataRef& held = inKind == DSPImage::kInit ? mDSPInitImage : mDSPMainImage;
  QBRetain(inImage);
  QBRelease(held);
  held = inImage;
  return true;
}

bool AncManagerV2::LoadTuning(QBDictionaryRef inTuning, std::string* ioErrors) {
  if (inTuning == nullptr) {
    OX_LOG_ERROR(kLogArea_ANC, "%s", "tuningData!=nullptr failed");
    AncAppendFormat(ioErrors, "%s", "tuningData!=nullptr failed\n");
    return false;
  }
  const QBTypeRef parameters = Lookup(inTuning, "Parameters");
  bool complete = Lookup(inTuning, "HW type") != nullptr && Lookup(inTuning, "Tuning ID") != nullptr &&
                  parameters != nullptr;
  for (const char* category : {"Registers", "Oversight", "Filters", "FIR filters"}) {
    complete = complete && Lookup(parameters, category) != nullptr;
  }
  if (!complete) return RefuseTuning("Invalid ANC tuning data\n", ioErrors);
  if (GetTuningHardwareType(inTuning) == 0xFFFFFFFF) return RefuseTuning("Invalid HW type in tuning data\n", ioErrors);
  QBMutableDictionaryRef copy = QBDictionaryCreateMutableCopy(nullptr, 0, inTuning);
  QBRelease(mTuning);
  mTuning = copy;
  return true;
}

bool AncManagerV2::GetTuning(QBDictionaryRef& outTuning) const {
  outTuning = mTuning;
  return true;
}

bool AncManagerV2::PrintTuning(std::string* ioText, bool inHumanReadable) const {
  if (ioText == nullptr) return false;
  if (mTuning == nullptr) {
    AncAppendFormat(ioText, "%s", "Tuning not loaded\n");
    return true;
  }
  const QBTypeRef parameters = Lookup(mTuning, "Parameters");
  if (parameters == nullptr || QBGetTypeID(parameters) != QBDictionaryGetTypeID()) return true;
  const auto categories = static_cast<QBDictionaryRef>(parameters);
  if (QBDictionaryGetCount(categories) > kMostCategories) {
    AncAppendFormat(ioText, "%s", "Too many categories\n");
    return true;
  }
  for (const auto& [name, category] : SortedEntries(categories)) {
    AncAppendFormat(ioText, "%s\n", name.c_str());
    if (category == nullptr || QBGetTypeID(category) != QBDictionaryGetTypeID()) {
      AncAppendFormat(ioText, "%s", "*** INVALID DICTIONARY ***\n\n");
      continue;
    }
    const auto entries = static_cast<QBDictionaryRef>(category);
    if (QBDictionaryGetCount(entries) > kMostEntries) {
      AncAppendFormat(ioText, "%s", "Too many params\n");
      continue;
    }
    for (const auto& [entry, value] : SortedEntries(entries)) AppendEntry(ioText, entry, value, inHumanReadable);
    AncAppendFormat(ioText, "%s", "\n");
  }
  return true;
}

bool AncManagerV2::PrintTrimGains(std::string* ioText, bool inHumanReadable) const {
  if (ioText == nullptr) return false;
  AppendTrimLines(ioText, inHumanReadable);
  if (inHumanReadable) {
    AncAppendFormat(ioText, "%-20s ", "Tuning device type:");
  } else {
    AncAppendFormat(ioText, "%s", "Tuning device type, ");
  }
  const uint32_t type = mTuning == nullptr ? 0xFFFFFFFF : GetTuningHardwareType(mTuning);
  if (type == 0xFFFFFFFF) {
    AncAppendFormat(ioText, "%s", "No Tuning loaded\n");
  } else {
    AncAppendFormat(ioText, "%s", type == kGenerationK61 ? "K61\n" : "*** Invalid ***\n");
  }
  if (inHumanReadable) {
    AncAppendFormat(ioText, "%-20s ", "ANC tuning ID:");
  } else {
    AncAppendFormat(ioText, "%s", "ANC tuning ID, ");
  }
  const QBTypeRef identifier = Lookup(mTuning, "Tuning ID");
  if (mTuning == nullptr) {
    AncAppendFormat(ioText, "%s", "Unknown\n");
  } else if (identifier != nullptr && QBGetTypeID(identifier) == QBStringGetTypeID()) {
    AncAppendFormat(ioText, "%s\n", TL::QB::StringToStdString(static_cast<QBStringRef>(identifier)).c_str());
  } else {
    AncAppendFormat(ioText, "%s", "*** Missing ***\n");
  }
  return true;
}

void AncManagerV2::StartStatusPolling(bool inShortDelay) {
  if (!mRunning.load()) return;
  ScheduleCheck((inShortDelay ? 2000 : 1000) * kMillisecond, &AncManagerV2::CheckHang, false);
}

void AncManagerV2::ScheduleProximityCheck(bool inFlag) {
  if (!HasProximityToken() || !mRunning.load()) return;
  ScheduleCheck((inFlag ? 2000 : 200) * kMillisecond, &AncManager::CheckProximity, false);
}

void AncManagerV2::CheckHang(const std::shared_ptr<AncManager>& inManager, bool) {
  if (inManager == nullptr) return;
  auto& manager = static_cast<AncManagerV2&>(*inManager);
  if (manager.mRunning.load() && manager.mEnabled.load()) {
    uint32_t count = 0;
    if (!manager.GetAncParameter(kAncParam_cust_block_exec_count, count)) {
      OX_LOG_ERROR(kLogArea_ANC, "%s", "Could not read cust_block_exec_count");
      count = 0;
    }
    if (count <= manager.mLastExecutionCount) {
      OX_LOG_ERROR(kLogArea_ANC, "DSP detected to be not running. HangCount = %u", manager.mHealthCounter);
      if (++manager.mHealthCounter >= 5) manager.mDSPOK.store(0, std::memory_order_relaxed);
    } else {
      manager.mDSPOK.store(1, std::memory_order_relaxed);
      manager.mLastExecutionCount = count;
      manager.mHealthCounter = 0;
    }
  }
  manager.StartStatusPolling(false);
}

}  // namespace ox
