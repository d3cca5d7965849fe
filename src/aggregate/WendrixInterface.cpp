#include "aggregate/WendrixInterface.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/ExceptionBarrierBlock.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr int32_t kMinutiae = kLogLevel_Minutiae;
constexpr double kDefaultRate = 8000.0;

#define WX_LOG(level, ...) OX_LOG(level, kLogArea_WendrixInterface, __VA_ARGS__)
#define WX_RATE_LOG(level, ...) OX_LOG2(level, kLogArea_WendrixInterface, kLogArea_TelephonySampleRate, __VA_ARGS__)

TL::QB::KeyValuePair Entry(QBStringRef inKey, QBTypeRef inValue) {
  return TL::QB::KeyValuePair(TL::QB::StringRef(inKey, TL::QB::kRetain), TL::QB::ObjectRef(inValue, TL::QB::kRetain));
}

bool Succeeded(const WXError& inError) { return inError.domain == 0 && inError.error == 0; }

std::string Describe(QBTypeRef inObject) {
  if (inObject == nullptr) return "(null)";
  QBStringRef description = QBCopyDescription(inObject);
  std::string text = QBStringToStdString(description);
  QBRelease(description);
  return text;
}

struct VocoderName {
  QBStringRef mName;
  uint32_t mCode;
};

boost::optional<uint32_t> VocoderCodeForName(QBStringRef inName) {
  const VocoderName names[] = {
      {kWXAudioVocoderTypeQCELP13, corvail::FourCC("qclp")}, {kWXAudioVocoderTypeEVRC, corvail::FourCC("evrc")}, {kWXAudioVocoderTypeEVRCB, corvail::FourCC("evrb")},
      {kWXAudioVocoderType4GVNB, corvail::FourCC("4vnb")},   {kWXAudioVocoderType4GVWB, corvail::FourCC("4vwb")}, {kWXAudioVocoderType4GVNW, corvail::FourCC("4vnw")},
      {kWXAudioVocoderTypeFR, corvail::FourCC("fr  ")},      {kWXAudioVocoderTypeHR, corvail::FourCC("hr  ")},    {kWXAudioVocoderTypeEFR, corvail::FourCC("efr ")},
      {kWXAudioVocoderTypeAMR, corvail::FourCC("samr")},     {kWXAudioVocoderTypeWAMR, corvail::FourCC("sawb")},  {kWXAudioVocoderTypeEAMR, corvail::FourCC("eamr")},
      {kWXAudioVocoderTypeEVS, corvail::FourCC("sevs")},
  };
  for (const VocoderName& entry : names) {
    if (QBEqual(inName, entry.mName)) return entry.mCode;
  }
  return boost::none;
}

double RateOrDefault(uint32_t inRate) {
  if (inRate != 0) return inRate;
  OX_LOG_ERROR(kLogArea_WendrixInterface, "Invalid vocoder sample rate: %u Hz. Setting to default sample rate: %u Hz",
               0u, 8000u);
  return kDefaultRate;
}

std::string ChangeSetToString(const TelephonyValueChangeSet& inChanges, bool inNumeric) {
  std::string text = "{ ";
  bool first = true;
  for (TelephonyValueChangeType change : inChanges) {
    if (!first) text += ", ";
    first = false;
    text += inNumeric ? std::to_string(static_cast<uint32_t>(change)) : TelephonyValueChangeTypeToString(change);
  }
  return text + " }";
}

QBStringRef InputKey(uint32_t inCode) {
  if (inCode == corvail::FourCC("imic") || inCode == corvail::FourCC("imi1")) return kWXAudioBuiltInMic1Key;
  if (inCode == corvail::FourCC("imi2") || inCode == corvail::FourCC("smic")) return kWXAudioBuiltInMic2Key;
  if (inCode == corvail::FourCC("fmic")) return kWXAudioBuiltInMic3Key;
  WX_LOG(kMinutiae, "Unable to determine WXkey for %s %s", "Input", FourCCToString(inCode).c_str());
  return nullptr;
}

QBStringRef OutputKey(uint32_t inCode) {
  if (inCode == corvail::FourCC("prec")) return kWXAudioReceiverKey;
  if (inCode == corvail::FourCC("pspk")) return kWXAudioSpeakerKey;
  return kWXAudioOtherKey;
}

QBStringRef ConnectedPortKey(uint32_t inType) {
  if (inType == corvail::FourCC("pspk")) return kWXAudioSpeakerKey;
  if (inType == corvail::FourCC("prec")) return kWXAudioReceiverKey;
  OX_PRECONDITION(kLogArea_WendrixInterface, inType == corvail::FourCC("phpw"));
  return kWXAudioHeadphonesWiredPort;
}

// The keys start false; any entry with a count makes its key true.
TL::QB::DictionaryRef MakeBooleans(const std::vector<QBStringRef>& inKeys, const std::map<uint32_t, uint64_t>& inCounts,
                                   QBStringRef (*inKeyForCode)(uint32_t)) {
  std::map<QBStringRef, bool> values;
  for (QBStringRef key : inKeys) values[key] = false;
  for (const auto& entry : inCounts) {
    if (entry.second == 0) continue;
    const QBStringRef key = inKeyForCode(entry.first);
    if (key != nullptr) values[key] = true;
  }
  std::vector<TL::QB::KeyValuePair> pairs;
  for (QBStringRef key : inKeys) {
    pairs.emplace_back(TL::QB::StringRef(key, TL::QB::kRetain),
                       TL::QB::ObjectRef(values[key] ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain));
  }
  return TL::QB::MakeDictionary(pairs);
}

void SubtractCounts(std::map<uint32_t, uint64_t>& ioTotals, const std::map<uint32_t, uint64_t>& inRoute,
                    const char* inComplaint) {
  for (const auto& entry : inRoute) {
    const auto found = ioTotals.find(entry.first);
    if (found == ioTotals.end() || found->second == 0) continue;
    if (found->second < entry.second) OX_LOG_ERROR(kLogArea_WendrixInterface, "%s", inComplaint);
    found->second = found->second < entry.second ? 0 : found->second - entry.second;
  }
}

void SubmitToSettingsManager(std::unique_ptr<SystemSettingsCommand> inCommand) {
  SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(std::move(inCommand));
}

}  // namespace

std::string TelephonyValueChangeTypeToString(TelephonyValueChangeType inType) {
  switch (inType) {
    case TelephonyValueChangeType::kVocoderTypeChange:
      return "Vocoder type change";
    case TelephonyValueChangeType::kVocoderSampleRateChange:
      return "Vocoder sample rate change";
    case TelephonyValueChangeType::kHardwareSampleRateChange:
      return "Hardware sample rate change";
  }
  OX_ASSERT(kLogArea_WendrixInterface, false, "Invalid TelephonyValueChangeType");
  return "Invalid TelephonyValueChangeType";
}

std::string TelephonyRouteInfoToString(const TelephonyRouteInfo& inInfo) {
  std::ostringstream text;
  for (const auto& entry : inInfo.mInputCounts) {
    text << "Input: " << FourCCToString(entry.first) << " Count: " << entry.second << "\n";
  }
  for (const auto& entry : inInfo.mOutputCounts) {
    text << "Output: " << FourCCToString(entry.first) << " Count: " << entry.second << "\n";
  }
  text << "VP Use Count: " << inInfo.mVoiceProcessingUseCount << "\n";
  return text.str();
}

// --- the vocoder update command ------------------------------------------------------------------

class WendrixInterface::VocoderUpdateCommand final : public SystemSettingsCommand {
 public:
  VocoderUpdateCommand(TelephonyValueChangeSet inChanges, std::weak_ptr<WendrixInterface> inInterface)
      : SystemSettingsCommand(1), mChanges(std::move(inChanges)), mInterface(std::move(inInterface)) {}

  PluginRouteUpdateResult Execute() override {
    const std::shared_ptr<WendrixInterface> interface = mInterface.lock();
    if (interface != nullptr && !mChanges.empty()) {
      const TelephonyCallback callback = interface->CopyTelephonyCallback();
      if (callback) {
        for (TelephonyValueChangeType change : mChanges) callback(change);
      }
    }
    return PluginRouteUpdateResult(corvail::FourCC("rred"));
  }
  std::string Description() const override { return "Vocoder update: " + ChangeSetToString(mChanges, true); }

 private:
  const TelephonyValueChangeSet mChanges;
  const std::weak_ptr<WendrixInterface> mInterface;
};

// A counting semaphore, armed for one confirmation.
struct WendrixInterface::Confirmation {
  std::mutex mMutex;
  std::condition_variable mCondition;
  uint32_t mCount = 0;

  void Signal() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      ++mCount;
    }
    mCondition.notify_all();
  }
  // True when the deadline passed first.
  bool WaitUntil(std::chrono::system_clock::time_point inDeadline) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mCondition.wait_until(lock, inDeadline, [this] { return mCount != 0; })) return true;
    --mCount;
    return false;
  }
};

// --- creation and destruction --------------------------------------------------------------------

WendrixInterface::WendrixInterface(CommandSubmitter inSubmitter)
    : mMainQueue(dispatch::queue_create("OX Wendrix Notifier Queue")),
      mVocoderInfoQueue(dispatch::queue_create("Wendrix VocoderInfo Notifier Queue")),
      mSubmitter(std::move(inSubmitter)) {
  mPortsConnectedRecord.mTypes = {DeviceInfoNotificationType::PortsConnected};
  mPortsConnectedRecord.mProc = &WendrixInterface::PortsConnectedListener;
  mPortsConnectedRecord.mClientData = this;
}

std::shared_ptr<WendrixInterface> WendrixInterface::Make(CommandSubmitter inSubmitter, bool inListenForPorts) {
  auto* const raw = new WendrixInterface(std::move(inSubmitter));
  if (inListenForPorts) {
    DeviceInfoListener* const listener = DeviceInfoListener::FindInstance();
    if (listener != nullptr) {
      listener->AddListener(raw->mPortsConnectedRecord);
      raw->mListening = true;
    }
  }
  // The last owner may be any thread: the object goes on its own queue, after the work before it.
  std::shared_ptr<WendrixInterface> interface(raw, [](WendrixInterface* inInterface) {
    const dispatch::QueueRef queue = inInterface->mMainQueue;
    dispatch::async(queue, [inInterface] { delete inInterface; });
  });
  interface->mWeakSelf = interface;
  interface->Initialize();
  return interface;
}

std::shared_ptr<WendrixInterface> WendrixInterface::GetInstance() {
  static std::once_flag once;
  static std::shared_ptr<WendrixInterface>* instance = nullptr;
  std::call_once(once, [] { instance = new std::shared_ptr<WendrixInterface>(Make(&SubmitToSettingsManager, true)); });
  return *instance;
}

std::shared_ptr<WendrixInterface> WendrixInterface::Create(CommandSubmitter inSubmitter) {
  return Make(std::move(inSubmitter), false);
}

bool WendrixInterface::HasBaseband() {
  const bool hasBaseband = TXGetBoolAnswer("HasBaseband");
  if (!hasBaseband) OX_LOG_NOTE(kLogArea_WendrixInterface, "%s", "Baseband is not supported");
  return hasBaseband;
}

WendrixInterface::~WendrixInterface() {
  if (mListening) {
    DeviceInfoListener* const listener = DeviceInfoListener::FindInstance();
    if (listener != nullptr) listener->RemoveListener(mPortsConnectedRecord);
  }
  if (mConnection != nullptr) {
    _WXServerConnectionUnregisterForNotification(mConnection, kWXAudioSampleRateSwitchCompleteNotification);
    _WXServerConnectionUnregisterForNotification(mConnection, kWXAudioVocoderInfoNotification);
    _WXServerConnectionUnregisterForNotification(mConnection, kWXDaemonReadyNotification);
    _WXServerConnectionRelease(mConnection);
    mConnection = nullptr;
  }
}

void WendrixInterface::Initialize() {
  OX_PRECONDITION(kLogArea_WendrixInterface, mConnection == nullptr);
  WX_LOG(kMinutiae, "%s", "Initializing");
  const std::weak_ptr<WendrixInterface> weakSelf = mWeakSelf;
  mConnection = _WXServerConnectionCreateOnTargetQueue(
      nullptr, QBSTR("Orvex"), mMainQueue, [weakSelf](QBStringRef inName, QBDictionaryRef inInfo) {
        ExceptionBarrier(
            [&] {
              const std::shared_ptr<WendrixInterface> self = weakSelf.lock();
              if (self == nullptr) {
                OX_LOG_ERROR(kLogArea_WendrixInterface, "%s", "Wendrix Server Connection Interface is invalid");
                return;
              }
              self->HandleNotification(inName, inInfo);
            },
            __FILE__, __LINE__);
      });
  if (mConnection == nullptr) {
    OX_LOG_ERROR(kLogArea_WendrixInterface, "%s", "Error encountered when attempting to establish Wendrix connection");
    return;
  }
  dispatch::async(mMainQueue, ExceptionBarrierBlock([weakSelf] {
                    if (const std::shared_ptr<WendrixInterface> self = weakSelf.lock()) self->RegisterForNotifications();
                  }));
  dispatch::async(mVocoderInfoQueue, ExceptionBarrierBlock([weakSelf] {
                    if (const std::shared_ptr<WendrixInterface> self = weakSelf.lock()) self->CopyVocoderInfo();
                  }));
}

void WendrixInterface::RegisterForNotifications() {
  _WXServerConnectionRegisterForNotification(mConnection, kWXDaemonReadyNotification);
  _WXServerConnectionRegisterForNotification(mConnection, kWXAudioVocoderInfoNotification);
  _WXServerConnectionRegisterForNotification(mConnection, kWXAudioSampleRateSwitchCompleteNotification);
}

// --- notifications -------------------------------------------------------------------------------

void WendrixInterface::HandleNotification(QBStringRef inName, QBDictionaryRef inInfo) {
  OX_PRECONDITION(kLogArea_WendrixInterface, inName != nullptr);
  OX_LOG_NOTE(kLogArea_WendrixInterface, "Received Wendrix Notification: [%s] with info: %s",
              QBStringToStdString(inName).c_str(), Describe(inInfo).c_str());
  if (QBEqual(inName, kWXAudioVocoderInfoNotification)) {
    HandleVocoderInfoNotification(inInfo);
  } else if (QBEqual(inName, kWXAudioSampleRateSwitchCompleteNotification)) {
    HandleSampleRateSwitchComplete(inInfo);
  } else if (QBEqual(inName, kWXDaemonReadyNotification)) {
    handleRestartNotification();
  }
}

void WendrixInterface::handleRestartNotification() {
  WX_LOG(kMinutiae, "+ WendrixInterface[%p]::handleRestartNotification()", static_cast<void*>(this));
  UpdateTTYMode(false);
  SendActiveAudioSystemConfiguration();
  WX_LOG(kMinutiae, "- WendrixInterface[%p]::handleRestartNotification()", static_cast<void*>(this));
}

// --- TTY -----------------------------------------------------------------------------------------

void WendrixInterface::SetTTYEnabled(bool inEnabled) {
  dispatch::sync(mMainQueue, ExceptionBarrierBlock([this, inEnabled] {
                   mTTYEnabled = inEnabled;
                   UpdateTTYMode(true);
                 }));
}

bool WendrixInterface::GetTTYEnabled() {
  bool enabled = false;
  dispatch::sync(mMainQueue, [this, &enabled] { enabled = mTTYEnabled; });
  return enabled;
}

void WendrixInterface::UpdateTTYMode(bool inForce) {
  if (mConnection == nullptr || !(mTTYEnabled || inForce)) return;
  WX_LOG(kMinutiae, "Updating TTY enabled state: %s", mTTYEnabled ? "True" : "False");
  const WXError error = _WXServerConnectionSetTTYMode(mConnection, mTTYEnabled);
  if (!Succeeded(error)) {
    OX_LOG_ERROR(kLogArea_WendrixInterface, "There was an error attempting to set the TTY %d (%d)", error.error,
                 error.domain);
  }
}

// --- vocoder -------------------------------------------------------------------------------------

TelephonyValueChangeSet WendrixInterface::UpdateVocoderInfo(QBDictionaryRef inInfo) {
  OX_PRECONDITION(kLogArea_WendrixInterface, inInfo != nullptr);
  const QBTypeRef name = QBDictionaryGetValue(inInfo, kWXAudioVocoderType);
  OX_PRECONDITION(kLogArea_WendrixInterface, name != nullptr && QBGetTypeID(name) == QBStringGetTypeID());
  const boost::optional<uint32_t> vocoderRate =
      TL::QB::NumberToOptionalUInt32(QBDictionaryGetValue(inInfo, kWXAudioVocoderSampleRate));
  OX_PRECONDITION(kLogArea_WendrixInterface, vocoderRate.has_value());
  const boost::optional<uint32_t> hardwareRate =
      TL::QB::NumberToOptionalUInt32(QBDictionaryGetValue(inInfo, kWXAudioVocoderI2SClockRate));
  OX_PRECONDITION(kLogArea_WendrixInterface, hardwareRate.has_value());

  const std::string nameText = QBStringToStdString(static_cast<QBStringRef>(name));
  OX_LOG_NOTE(kLogArea_WendrixInterface,
              "vocoder type is \"%s\", vocoder sample rate is %u Hz, hardware sample rate is %u", nameText.c_str(),
              *vocoderRate, *hardwareRate);
  const double newVocoderRate = RateOrDefault(*vocoderRate);
  const double newHardwareRate = RateOrDefault(*hardwareRate);
  const boost::optional<uint32_t> code = VocoderCodeForName(static_cast<QBStringRef>(name));
  OX_ASSERT(kLogArea_WendrixInterface, code.has_value(), "Unhandled vocoder type: \"%s\"", nameText.c_str());

  TelephonyValueChangeSet changes;
  const bool sameType = mVocoderType.has_value() && code.has_value() && *mVocoderType == *code;
  const bool stillUnknown = !mVocoderType.has_value() && !code.has_value();
  if (!sameType && !stillUnknown) {
    changes.insert(TelephonyValueChangeType::kVocoderTypeChange);
    mVocoderType = code;
  }
  if (newVocoderRate != mVocoderSampleRate) {
    changes.insert(TelephonyValueChangeType::kVocoderSampleRateChange);
    mVocoderSampleRate = newVocoderRate;
  }
  if (newHardwareRate != mHardwareSampleRate) {
    changes.insert(TelephonyValueChangeType::kHardwareSampleRateChange);
    mHardwareSampleRate = newHardwareRate;
  }
  OX_LOG_NOTE(kLogArea_WendrixInterface, "Result of vocoder update was %s", ChangeSetToString(changes, false).c_str());
  return changes;
}

void WendrixInterface::HandleVocoderInfoNotification(QBDictionaryRef inInfo) {
  OX_PRECONDITION(kLogArea_WendrixInterface, inInfo != nullptr);
  TelephonyValueChangeSet changes = UpdateVocoderInfo(inInfo);
  const std::string type = mVocoderType.has_value() ? "Vocoder Type: " + FourCCToString(*mVocoderType) : "";
  OX_LOG_NOTE(kLogArea_WendrixInterface, "Current Vocoder Info: [ %s; Vocoder Rate: %f; Hardware Rate: %f ]",
              type.c_str(), mVocoderSampleRate, mHardwareSampleRate);
  mSubmitter(std::make_unique<VocoderUpdateCommand>(std::move(changes), mWeakSelf));
}

void WendrixInterface::CopyVocoderInfo() {
  QBDictionaryRef info = nullptr;
  const WXError error = _WXServerConnectionCopyAudioVocoderInfo(mConnection, &info);
  if (!Succeeded(error)) {
    OX_LOG_ERROR(kLogArea_WendrixInterface,
                 "_WXServerConnectionCopyAudioVocoderInfo returned error: {domain, error} : {%d, %d}", error.domain,
                 error.error);
    return;
  }
  TL::QB::DictionaryRef held = info != nullptr ? TL::QB::DictionaryRef(info) : TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{});
  const std::weak_ptr<WendrixInterface> weakSelf = mWeakSelf;
  dispatch::async(mMainQueue, ExceptionBarrierBlock([weakSelf, held] {
                    // The first read sets the state only: no command, no callback.
                    if (const std::shared_ptr<WendrixInterface> self = weakSelf.lock()) self->UpdateVocoderInfo(held.get());
                  }));
}

boost::optional<uint32_t> WendrixInterface::GetVocoderType() {
  boost::optional<uint32_t> type;
  dispatch::sync(mMainQueue, [this, &type] { type = mVocoderType; });
  return type;
}

double WendrixInterface::GetVocoderSampleRate() {
  double rate = 0.0;
  dispatch::sync(mMainQueue, [this, &rate] { rate = mVocoderSampleRate; });
  WX_RATE_LOG(kLogLevel_Note, "Vocoder rate is %f", rate);
  return rate;
}

double WendrixInterface::GetVocoderHardwareRate() {
  double rate = 0.0;
  dispatch::sync(mMainQueue, [this, &rate] { rate = mHardwareSampleRate; });
  WX_RATE_LOG(kLogLevel_Note, "Vocoder hardware rate is %f", rate);
  return rate;
}

void WendrixInterface::RegisterTelephonyCallback(TelephonyCallback inCallback) {
  dispatch::sync(mMainQueue, [this, &inCallback] {
    WX_RATE_LOG(kMinutiae, "%s", "Registering Telephony callback");
    mTelephonyCallback = std::move(inCallback);
  });
}

void WendrixInterface::UnregisterTelephonyCallback() {
  dispatch::sync(mMainQueue, [this] {
    WX_RATE_LOG(kMinutiae, "%s", "Unregistering Telephony callback");
    mTelephonyCallback = nullptr;
  });
}

WendrixInterface::TelephonyCallback WendrixInterface::CopyTelephonyCallback() {
  TelephonyCallback callback;
  dispatch::sync(mMainQueue, [this, &callback] { callback = mTelephonyCallback; });
  return callback;
}

// --- sample-rate confirmation --------------------------------------------------------------------

void WendrixInterface::confirmVocoderSampleRate(double inSampleRate) {
  WX_RATE_LOG(kMinutiae, "+- WendrixInterface::confirmVocoderSampleRate(inSampleRate %f)", inSampleRate);
  bool known = false;
  dispatch::sync(mMainQueue, [this, &known] { known = mVocoderType.has_value(); });
  OX_PRECONDITION(kLogArea_WendrixInterface, known);
  OX_PRECONDITION(kLogArea_WendrixInterface, mConnection != nullptr);

  const TL::QB::DictionaryRef info =
      TL::QB::MakeDictionary({TL::QB::KeyValuePair(TL::QB::StringRef(kWXAudioVocoderI2SClockRate, TL::QB::kRetain),
                                                   TL::QB::MakeUInt32Number(static_cast<uint32_t>(inSampleRate)))});
  WX_RATE_LOG(kLogLevel_Note, "Confirming sample rate switch with Wendrix for sample rate %f Hz", inSampleRate);

  // Arming and calling in one main-queue step: the completion can only be handled after it.
  std::shared_ptr<Confirmation> confirmation;
  WXError error{0, 0};
  dispatch::sync(mMainQueue, [this, &info, &confirmation, &error] {
    mConfirmation = std::make_shared<Confirmation>();
    confirmation = mConfirmation;
    error = _WXServerConnectionAudioSampleRateSwitchDidComplete(mConnection, info.get());
  });
  if (!Succeeded(error)) {
    OX_LOG_ERROR(kLogArea_WendrixInterface, "Error confirming sample rate: %d (domain: %d)", error.error, error.domain);
  } else {
    const auto started = std::chrono::steady_clock::now();
    const bool timedOut = confirmation->WaitUntil(std::chrono::system_clock::now() + std::chrono::seconds(2));
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    WX_RATE_LOG(kLogLevel_Note,
                "waited %llu milliseconds for sample rate confirmation notification for sample rate %f Hz (timed out = %ld)",
                static_cast<unsigned long long>(waited), inSampleRate, static_cast<long>(timedOut));
  }
  dispatch::sync(mMainQueue, [this, &confirmation] {
    if (mConfirmation == confirmation) mConfirmation.reset();
  });
}

void WendrixInterface::HandleSampleRateSwitchComplete(QBDictionaryRef inInfo) {
  OX_PRECONDITION(kLogArea_WendrixInterface, inInfo != nullptr);
  if (mConfirmation == nullptr) return;
  const QBTypeRef value = QBDictionaryGetValue(inInfo, kWXAudioSampleRateSwitchCompleteStatus);
  boost::optional<bool> status;
  if (value != nullptr && QBGetTypeID(value) == QBBooleanGetTypeID()) {
    status = QBBooleanGetValue(static_cast<QBBooleanRef>(value));
  } else if (value != nullptr && QBGetTypeID(value) == QBNumberGetTypeID()) {
    const boost::optional<int32_t> number = TL::QB::NumberToOptionalInt32(value);
    if (number.has_value()) status = *number != 0;
  }
  if (!status.has_value()) return;
  if (!*status) {
    WX_RATE_LOG(kLogLevel_Note, "%s",
                "Sample rate switch did not complete, this most likely means we are on a VoWifi call, so dont wait for "
                "confirmation");
  }
  mConfirmation->Signal();
}

// --- route reporting -----------------------------------------------------------------------------

TelephonyRouteInfo WendrixInterface::Totals() const {
  TelephonyRouteInfo totals;
  totals.mInputCounts = mInputCounts;
  totals.mOutputCounts = mOutputCounts;
  totals.mVoiceProcessingUseCount = mVoiceProcessingUseCount;
  return totals;
}

void WendrixInterface::ActivateRoute(const TelephonyRouteInfo& inRoute) {
  WX_LOG(kMinutiae, "Activating Route: %s Current: %s", TelephonyRouteInfoToString(inRoute).c_str(),
         TelephonyRouteInfoToString(Totals()).c_str());
  for (const auto& entry : inRoute.mInputCounts) mInputCounts[entry.first] += entry.second;
  for (const auto& entry : inRoute.mOutputCounts) mOutputCounts[entry.first] += entry.second;
  mVoiceProcessingUseCount += inRoute.mVoiceProcessingUseCount;
  WX_LOG(kMinutiae, "Resultant Route Info %s", TelephonyRouteInfoToString(Totals()).c_str());
  SendActiveAudioSystemConfiguration();
}

void WendrixInterface::DeactivateRoute(const TelephonyRouteInfo& inRoute) {
  WX_LOG(kMinutiae, "Deactivating Route: %s Current: %s", TelephonyRouteInfoToString(inRoute).c_str(),
         TelephonyRouteInfoToString(Totals()).c_str());
  SubtractCounts(mInputCounts, inRoute.mInputCounts, "Removing more inputs than we have");
  SubtractCounts(mOutputCounts, inRoute.mOutputCounts, "Removing more outputs than we have");
  if (inRoute.mVoiceProcessingUseCount != 0) {
    if (inRoute.mVoiceProcessingUseCount > mVoiceProcessingUseCount) {
      OX_LOG_ERROR(kLogArea_WendrixInterface, "%s", "Removing more NR count than we have");
    }
    mVoiceProcessingUseCount = inRoute.mVoiceProcessingUseCount > mVoiceProcessingUseCount
                                   ? 0
                                   : mVoiceProcessingUseCount - inRoute.mVoiceProcessingUseCount;
  }
  WX_LOG(kMinutiae, "Resultant Route Info %s", TelephonyRouteInfoToString(Totals()).c_str());
  SendActiveAudioSystemConfiguration();
}

void WendrixInterface::PortsConnectedListener(const DeviceIdentity&, const std::set<uint32_t>& inPortTypes,
                                              DeviceInfoNotificationType inType, void*) {
  if (inType != DeviceInfoNotificationType::PortsConnected || !TXGetBoolAnswer("HasBaseband")) return;
  const std::shared_ptr<WendrixInterface> interface = GetInstance();
  const std::weak_ptr<WendrixInterface> weakInterface = interface;
  dispatch::async(interface->mMainQueue, ExceptionBarrierBlock([weakInterface, inPortTypes] {
                    if (const std::shared_ptr<WendrixInterface> self = weakInterface.lock()) {
                      self->UpdateConnectedPorts(inPortTypes);
                    }
                  }));
}

void WendrixInterface::UpdateConnectedPorts(const std::set<uint32_t>& inPortTypes) {
  mConnectedPortTypes = inPortTypes;
  WX_LOG(kMinutiae, "Updating Connected Ports %s",
         FourCCListToString(std::vector<uint32_t>(inPortTypes.begin(), inPortTypes.end())).c_str());
  SendActiveAudioSystemConfiguration();
}

void WendrixInterface::SendActiveAudioSystemConfiguration() {
  OX_PRECONDITION(kLogArea_WendrixInterface, mConnection != nullptr);
  const TL::QB::DictionaryRef inputs = MakeBooleans(
      {kWXAudioBuiltInMic1Key, kWXAudioBuiltInMic2Key, kWXAudioBuiltInMic3Key}, mInputCounts, &InputKey);
  const TL::QB::DictionaryRef outputs =
      MakeBooleans({kWXAudioSpeakerKey, kWXAudioOtherKey, kWXAudioReceiverKey}, mOutputCounts, &OutputKey);
  // Wired headphones are the one connected port the server is told of.
  std::vector<TL::QB::ObjectRef> ports;
  for (uint32_t type : mConnectedPortTypes) {
    if (type == corvail::FourCC("phpw")) ports.emplace_back(ConnectedPortKey(type), TL::QB::kRetain);
  }
  const TL::QB::ArrayRef portArray = TL::QB::MakeArray(ports);
  WX_LOG(kMinutiae, "WXKeys for PortTypes: %s", Describe(portArray.get()).c_str());
  const QBBooleanRef noiseReduction = mVoiceProcessingUseCount != 0 ? kQBBooleanTrue : kQBBooleanFalse;
  const TL::QB::DictionaryRef configuration = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      Entry(kWXAudioInputsKey, inputs.get()),
      Entry(kWXAudioOutputsKey, outputs.get()),
      Entry(kWXAudioNoiseReductionEnabledKey, noiseReduction),
      Entry(kWXAudioConnectedPortsKey, portArray.get()),
  });
  OX_PRECONDITION(kLogArea_WendrixInterface, configuration.get() != nullptr);
  WX_LOG(kMinutiae, "Sending Info %s to Wendrix", Describe(configuration.get()).c_str());
  _WXServerConnectionSetActiveAudioSystemConfiguration(mConnection, configuration.get());
}

// --- the IO delegate -----------------------------------------------------------------------------

WendrixIODelegate::WendrixIODelegate(TelephonyRouteInfo inRoute, const std::shared_ptr<WendrixInterface>& inInterface)
    : AggregateDevice_IODelegate("WendrixIODelegate"), mRoute(std::move(inRoute)), mInterface(inInterface) {}

void WendrixIODelegate::HandleIOWillStart() { Queue(&WendrixInterface::ActivateRoute); }

void WendrixIODelegate::HandleIOStop() { Queue(&WendrixInterface::DeactivateRoute); }

void WendrixIODelegate::Queue(void (WendrixInterface::*inOperation)(const TelephonyRouteInfo&)) {
  const std::shared_ptr<WendrixInterface> interface = mInterface.lock();
  if (interface == nullptr) {
    OX_LOG_ERROR(kLogArea_WendrixInterface, "%s", "Unable to aquire concrete server connection");
    return;
  }
  const std::weak_ptr<WendrixInterface> weakInterface = interface;
  const TelephonyRouteInfo route = mRoute;
  dispatch::async(interface->GetMainQueue(), ExceptionBarrierBlock([weakInterface, route, inOperation] {
                    if (const std::shared_ptr<WendrixInterface> self = weakInterface.lock()) ((*self).*inOperation)(route);
                  }));
}

}  // namespace ox
