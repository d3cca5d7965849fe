#include "anc/AncManager.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "anc/AncFilterLogger.h"
#include "anc/AncLogger.h"
#include "anc/AncParams.h"
#include "anc/AncText.h"
#include "corvail/FourCC.h"
#include "notify/Notify.h"
#include "utilities/ExceptionBarrierBlock.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr const char* kQueueLabel = "quarnell.audio.eanc";
constexpr const char* kProximityNotification = "quarnell.dremlin.proximity.changed";

const std::vector<uint32_t> kMonitorChannelMap{0, 1, 2, 4, 5, 6};

bool IsOneOf(uint32_t inValue, std::initializer_list<uint32_t> inValues) {
  return std::find(inValues.begin(), inValues.end(), inValue) != inValues.end();
}

bool HasEightMonitorChannels(uint32_t inProduct) {
  return IsOneOf(inProduct, {6, 8, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 109});
}

bool HasSixMonitorChannels(uint32_t inProduct) { return IsOneOf(inProduct, {25, 26, 28, 29, 30, 31, 36}); }

bool IsMonitoredProduct(uint32_t inProduct) {
  return HasEightMonitorChannels(inProduct) || HasSixMonitorChannels(inProduct) || inProduct == 106;
}

// The parameter table a generation's program uses on the product.
uint32_t ParameterTableFor(uint32_t inGeneration, uint32_t inProduct) {
  switch (inGeneration) {
    case AncManager::kGenerationK61:
      if (IsOneOf(inProduct, {6, 8, 13})) return 1;
      if (inProduct == 106) return 0;
      break;
    case AncManager::kGenerationK65:
      if (IsOneOf(inProduct, {14, 15, 16, 19, 20, 21})) return 2;
      if (IsOneOf(inProduct, {22, 23, 24, 109})) return 3;
      break;
    case AncManager::kGenerationK67:
      if (HasSixMonitorChannels(inProduct)) return 4;
      break;
    default:
      break;
  }
  throw std::runtime_error("Invalid productType");
}

// The loggers of one generation: the filter logger first, as the ANC interface makes them.
template <class StateLogger, class FilterLogger>
bool MakeLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                 std::shared_ptr<AncFilterLogger>& outFilterLogger) {
  std::shared_ptr<AncFilterLogger> filter = FilterLogger::Create(inSelf);
  std::shared_ptr<AncLogger> state = StateLogger::Create(inSelf);
  outStateLogger = std::move(state);
  outFilterLogger = std::move(filter);
  return true;
}

}  // namespace

bool AncManagerV2::CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                                 std::shared_ptr<AncFilterLogger>& outFilterLogger) {
  return MakeLoggers<AncLoggerV2, AncFilterLoggerV2>(inSelf, outStateLogger, outFilterLogger);
}

bool AncManagerV3::CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                                 std::shared_ptr<AncFilterLogger>& outFilterLogger) {
  return MakeLoggers<AncLoggerV3, AncFilterLoggerV3>(inSelf, outStateLogger, outFilterLogger);
}

bool AncManagerV4::CreateLoggers(const std::shared_ptr<AncManager>& inSelf, std::shared_ptr<AncLogger>& outStateLogger,
                                 std::shared_ptr<AncFilterLogger>& outFilterLogger) {
  return MakeLoggers<AncLoggerV4, AncFilterLoggerV4>(inSelf, outStateLogger, outFilterLogger);
}

std::shared_ptr<AncManager> AncManager::Create(uint32_t inGeneration, uint32_t inProductNumber,
                                               const std::shared_ptr<ControlDeviceCallbackInterface>& inTable,
                                               void* inClientContext) {
  const uint32_t table = ParameterTableFor(inGeneration, inProductNumber);
  std::shared_ptr<AncManager> manager;
  switch (inGeneration) {
    case kGenerationK61:
      manager = std::make_shared<AncManagerV2>(inProductNumber, std::make_unique<K61Device>(inTable), inClientContext);
      break;
    case kGenerationK65:
      manager = std::make_shared<AncManagerV3>(inProductNumber, std::make_unique<K65Device>(inTable), inClientContext);
      break;
    default:
      manager = std::make_shared<AncManagerV4>(inProductNumber, std::make_unique<K67Device>(inTable), inClientContext);
      break;
  }
  SetActiveParameterTableIndex(table);
  manager->mSelf = manager;
  return manager;
}

AncManager::AncManager(uint32_t inProductNumber, std::unique_ptr<CodecDevice> inChipDevice, void* inClientContext)
    : mProductNumber(inProductNumber),
      mChipDevice(std::move(inChipDevice)),
      mClientContext(inClientContext),
      mWorkQueue(dispatch::queue_create(kQueueLabel)) {
  dispatch::set_target_queue(mWorkQueue, nullptr);
  int token = 0;
  const notify::Status status = notify::register_check(kProximityNotification, &token);
  if (status != notify::kStatusOK) {
    OX_LOG_ERROR(kLogArea_ANC, "notify_register_check failed (%s), status=%u", kProximityNotification, status);
    token = 0;
  }
  mProximityToken = token;
}

AncManager::~AncManager() {
  if (mProximityToken != 0) notify::cancel(mProximityToken);
  mWorkQueue.reset();
  OX_LOG_ERROR(kLogArea_ANC, "%s", "AncManager removed");
  mChipDevice.reset();
}

CorvailStatus AncManager::WriteANCSwitch(uint32_t inValue) {
  return mChipDevice->GetHardwareControl().SetProperty(corvail::FourCC("Eanc"), 0, nullptr, sizeof(inValue), &inValue,
                                                       mClientContext);
}

bool AncManager::EnableANC(bool inOn, std::string* ioErrors) {
  const bool wasOn = mEnabled.exchange(inOn);
  if (wasOn == inOn) return true;
  CorvailStatus status = static_cast<CorvailStatus>(-1);
  dispatch::sync(mWorkQueue, [&] {
    ExceptionBarrier(
        [&] {
          if (inOn) {
            mDSPOK.store(0, std::memory_order_relaxed);
            status = WriteANCSwitch(1);
            mLastExecutionCount = 0;
            mHealthCounter = 0;
            // The polls would only watch a chip that stayed off.
            if (status != 0) return;
            StartStatusPolling(true);
            ScheduleProximityCheck(false);
          } else {
            status = WriteANCSwitch(0);
            mDSPOK.store(0, std::memory_order_relaxed);
            mRunning.store(false);
            mTrimsApplied.store(false);
          }
        },
        "AncManager.cpp", __LINE__);
  });
  if (status == 0) return true;
  // The chip did not follow: the next request must try again rather than find nothing to do.
  mEnabled.store(wasOn);
  AncAppendFormat(ioErrors, "%s failed, status = 0x%x\n", "EnableANC", status);
  return false;
}

bool AncManager::SetTrimGains(float inVoice, float inReference, float inError, float inReceiver) {
  mTrimGains[0] = inVoice;
  mTrimGains[1] = inReference;
  mTrimGains[2] = inError;
  mTrimGains[3] = inReceiver;
  return true;
}

void AncManager::ExtractMonitorChannels(uint32_t inFrames, const CorvailBufferList* inInput,
                                        CorvailBufferList* ioChannels) const {
  if (ioChannels == nullptr) return;
  const uint32_t channels = HasEightMonitorChannels(mProductNumber) ? 8 : 6;
  const uint32_t outputs = std::min<uint32_t>(static_cast<uint32_t>(kMonitorChannelMap.size()), ioChannels->mNumberBuffers);
  const bool enough = inInput != nullptr && inInput->mNumberBuffers > 0 && inInput->mBuffers[0].mData != nullptr &&
                      static_cast<uint64_t>(channels) * inFrames <= inInput->mBuffers[0].mDataByteSize / sizeof(float);
  if (!enough) {
    for (uint32_t i = 0; i < outputs; ++i) {
      CorvailBuffer& out = ioChannels->mBuffers[i];
      if (out.mData == nullptr || out.mDataByteSize < sizeof(float)) continue;
      std::fill_n(static_cast<float*>(out.mData), out.mDataByteSize / sizeof(float), 0.5f);
    }
    return;
  }
  const uint32_t first = HasEightMonitorChannels(mProductNumber) ? 2 : 0;
  const float* const samples = static_cast<const float*>(inInput->mBuffers[0].mData);
  for (uint32_t i = 0; i < outputs; ++i) {
    CorvailBuffer& out = ioChannels->mBuffers[i];
    if (out.mData == nullptr) continue;
    float* const destination = static_cast<float*>(out.mData);
    const uint32_t frames = std::min<uint32_t>(inFrames, out.mDataByteSize / sizeof(float));
    for (uint32_t k = 0; k < frames; ++k) destination[k] = samples[first + i + k * channels];
  }
}

void AncManager::UnsupportedOperation() const { throw std::runtime_error("unsupported"); }

const std::vector<uint32_t>& AncManager::GetMonitorChannelMap(uint32_t inProductNumber) {
  OX_THROW_IF(kLogArea_ANC, !IsMonitoredProduct(inProductNumber), std::runtime_error, "Unsupported product type");
  return kMonitorChannelMap;
}

uint32_t AncManager::GetMonitorChannelCount(uint32_t inProductNumber) {
  if (HasEightMonitorChannels(inProductNumber)) return 8;
  if (HasSixMonitorChannels(inProductNumber)) return 6;
  return static_cast<uint32_t>(GetMonitorChannelMap(inProductNumber).size());
}

void AncManager::ScheduleCheck(uint64_t inDelayNanoseconds, Check inCheck, bool inFlag) {
  const std::weak_ptr<AncManager> weak = mSelf;
  dispatch::async_after(inDelayNanoseconds, mWorkQueue,
                        ExceptionBarrierBlock([weak, inCheck, inFlag] { inCheck(weak.lock(), inFlag); }));
}

void AncManager::CheckProximity(const std::shared_ptr<AncManager>& inManager, bool) {
  if (inManager == nullptr) return;
  if (inManager->mEnabled.load() && inManager->mRunning.load()) {
    uint64_t state = 0;
    notify::get_state(inManager->mProximityToken, &state);
    inManager->mOffEar = state == 0 ? 1 : 0;
    inManager->SetAncParameter(kAncParam_cust_prox_offear, uint32_t{inManager->mOffEar});
  }
  inManager->ScheduleProximityCheck(false);
}

void AncManager::AppendTrimLines(std::string* ioText, bool inHumanReadable) const {
  static const char* const kLabels[4] = {"Voice mic trim", "Ref mic trim", "Error mic trim", "Receiver trim"};
  for (size_t i = 0; i < 4; ++i) {
    if (inHumanReadable) {
      const std::string label = std::string(kLabels[i]) + ":";
      AncAppendFormat(ioText, "%-20s %-.6f\n", label.c_str(), static_cast<double>(mTrimGains[i]));
    } else {
      AncAppendFormat(ioText, "%s, %-.6f\n", kLabels[i], static_cast<double>(mTrimGains[i]));
    }
  }
}

void AncManager::AppendVersionLine(std::string* ioText, bool inHumanReadable, uint32_t inAddress) const {
  if (inHumanReadable) {
    AncAppendFormat(ioText, "%-20s ", "ANC DSP SW version:");
  } else {
    AncAppendFormat(ioText, "%s", "ANC DSP SW version, ");
  }
  uint32_t version = 0;
  CorvailStatus status = static_cast<CorvailStatus>(-1);
  try {
    status = mChipDevice->ReadRegisters(inAddress, 1, sizeof(version), &version, mClientContext);
  } catch (const std::exception&) {
  }
  if (status != 0) {
    AncAppendFormat(ioText, "%s", "*** ERROR ***\n");
  } else {
    AncAppendFormat(ioText, "0x%08x\n", version);
  }
}

}  // namespace ox
