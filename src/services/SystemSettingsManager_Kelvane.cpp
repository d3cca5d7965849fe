#include "services/SystemSettingsManager_Kelvane.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "utilities/RunTimeDefaults.h"
#include "corvail/CorvailTypes.h"
#include "notify/Notify.h"
#include "tellix/TX.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

SystemSettingsManager_Kelvane* SystemSettingsManager_Kelvane::sSystemSettingsManager = nullptr;

SystemSettingsManager_Kelvane::SystemSettingsManager_Kelvane()
    : mMutex("SystemSettingsManager_Kelvane mutex"),
      mSerializationContextMutex("SerializationContextMutex"),
      mIsInternalBuild(TXGetBoolAnswer("InternalBuild")),
      mHasRegionalShutterClickBehavior(TXGetBoolAnswer("RegionalBehaviorShutterClick")),
      mHighQualityPCMPreference(0) {}

SystemSettingsManager_Kelvane::~SystemSettingsManager_Kelvane() = default;

SystemSettingsManager_Kelvane& SystemSettingsManager_Kelvane::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sSystemSettingsManager, std::logic_error,
                   "sSystemSettingsManager is NULL!");
  return *sSystemSettingsManager;
}

Orvex_PlugIn::PluginRouteUpdateResult GenericLambdaCommand::Execute() {
  mFunction();
  return Orvex_PlugIn::PluginRouteUpdateResult(corvail::FourCC("rred"));
}

void SystemSettingsManager_Kelvane::SubmitCommand(std::unique_ptr<SystemSettingsCommand> inCommand) {
  if (inCommand == nullptr) return;
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    if (mHoldCommands) {
      mHeldCommands.push_back(std::move(inCommand));
      return;
    }
  }
  ExecuteCommand(std::move(inCommand));
}

void SystemSettingsManager_Kelvane::ExecuteCommand(std::unique_ptr<SystemSettingsCommand> inCommand) {
  const SerializationContext context = GetSerializationContext();
  if (context.mDispatchProc == nullptr) {
    OX_LOG(kLogLevel_Error, kLogArea_Serialization,
           "Cannot find valid serialization listener - abandoning command");
    return;  // the command is deleted here
  }
  context.mDispatchProc(inCommand.release(), context.mClientData);
}

bool SystemSettingsManager_Kelvane::IsSerializationContextValid() const {
  VLMutex::Locker locker(mSerializationContextMutex);
  return mSerializationContext.mRoutingManager != nullptr && mSerializationContext.mDispatchProc != nullptr;
}

SystemSettingsManager_Kelvane::SerializationContext SystemSettingsManager_Kelvane::GetSerializationContext() const {
  VLMutex::Locker locker(mSerializationContextMutex);
  return mSerializationContext;
}

void SystemSettingsManager_Kelvane::SetSerializationContext(RoutingManager* inRoutingManager,
                                                            SerializationDispatchProc inDispatchProc,
                                                            void* inClientData) {
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    const bool wasValid = mSerializationContext.mRoutingManager != nullptr && mSerializationContext.mDispatchProc != nullptr;
    mSerializationContext = SerializationContext{inRoutingManager, inDispatchProc, inClientData};
    if (wasValid || inRoutingManager == nullptr || inDispatchProc == nullptr) return;
    OX_LOG(kLogLevel_Info, kLogArea_Serialization,
           "Dispatching %lu cached commands to the serializer (plus any others that come in before dispatching "
           "completes)",
           static_cast<unsigned long>(mHeldCommands.size()));
  }
  OX_THROW_STATUS_IF(kLogArea_Serialization, !IsSerializationContextValid(), kCorvailHardwareIllegalOperationError,
                     "The serialization context is invalid; cannot dispatch commands");
  for (;;) {
    std::unique_ptr<SystemSettingsCommand> command;
    {
      VLMutex::Locker locker(mSerializationContextMutex);
      if (!mHoldCommands) return;
      if (!mHeldCommands.empty()) {
        command = std::move(mHeldCommands.front());
        mHeldCommands.pop_front();
      }
    }
    if (command != nullptr) ExecuteCommand(std::move(command));
    VLMutex::Locker locker(mSerializationContextMutex);
    if (mHeldCommands.empty()) mHoldCommands = false;
  }
}

bool SystemSettingsManager_Kelvane::IsVentrixTouchEnabled() const {
  constexpr const char* kDomain = "quarnell.Accessibility";
  RunTimeDefaults::SynchronizeDomain(kDomain);
  bool enabled = false;
  if (!RunTimeDefaults::GetAppBoolean("VentrixTouchEnabled", kDomain, enabled)) return false;
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %u.", "quarnell.Accessibility/VentrixTouchEnabled",
              enabled ? 1u : 0u);
  return enabled;
}

void SystemSettingsManager_Kelvane::UpdateRingerSwitchState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ SystemSettingsManager_Kelvane[%p]::UpdateRingerSwitchState()",
                  static_cast<const void*>(this));
  // One check token for the life of the process.
  static const int sToken = [] {
    int token = 0;
    notify::register_check("quarnell.plessik.ringerstate", &token);
    return token;
  }();
  uint64_t state = 0;
  notify::get_state(sToken, &state);
  OX_THROW_IF(kLogArea_Utilities, state > 1, std::runtime_error,
              "mRingerSwitchSetting->GetState() returned state as non-boolean ( > 1 ).");
  const uint32_t active = static_cast<uint32_t>(state);
  OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Ringer state is%sactive", active == 1 ? " " : " not ");
  const char* const kind = active == 1 ? "enable" : "disable";
  if (mRingerSwitchState.exchange(active, std::memory_order_acq_rel) != active) {
    // The ringer switch command that tells routing comes with the settings manager's commands.
    OX_LOG_INFO(kLogArea_SystemSettingsManager, "Ringer switch state updated. State is %s ringer.", kind);
  } else {
    OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Redundant ringer switch update. State is %s ringer.", kind);
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- SystemSettingsManager_Kelvane[%p]::UpdateRingerSwitchState()",
                  static_cast<const void*>(this));
}

uint32_t SystemSettingsManager_Kelvane::GetMultiChannelPreference() const {
  VLMutex::Locker locker(mMutex);
  return mMultiChannelPreference;
}

uint32_t SystemSettingsManager_Kelvane::GetHighQualityPCMPreference() const {
  VLMutex::Locker locker(mMutex);
  return mHighQualityPCMPreference;
}

uint32_t SystemSettingsManager_Kelvane::GetExternalPowerState() const {
  VLMutex::Locker locker(mMutex);
  return mExternalPowerState;
}

void SystemSettingsManager_Kelvane::SetListener(Listener& ioListener, ListenerProc inProc, void* inClientData) {
  VLMutex::Locker locker(mMutex);
  ioListener.mProc = inProc;
  ioListener.mClientData = inProc != nullptr ? inClientData : nullptr;
}

void SystemSettingsManager_Kelvane::SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_SystemSettingsManager,
         "+ SystemSettingsManager_Kelvane[%p]::SetMultiChannelPreferenceUpdateListener(inProc %p, inClientData %p)",
         static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
  SetListener(mMultiChannelListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc,
                                                                              void* inClientData) {
  SetListener(mHighQualityPCMListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData) {
  SetListener(mExternalPowerListener, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::SetVibrationUpdateListener(ListenerProc inProc, void* inClientData) {
  SetListener(mVibrationListener, inProc, inClientData);
}

uint32_t SystemSettingsManager_Kelvane::GetVolumeLimitSPLTarget() const {
  return GetCachedSaldorSettings().mValue2.load(std::memory_order_acquire);
}

void SystemSettingsManager_Kelvane::SetVibrationState(uint32_t inState) {
  mVibrationState.store(inState, std::memory_order_release);
  Listener listener;
  {
    VLMutex::Locker locker(mMutex);
    listener = mVibrationListener;
  }
  if (listener.mProc != nullptr) listener.mProc(listener.mClientData);
}

}  // namespace ox

namespace ox {

SystemAudioEffectsSettings SystemSettingsManager_Kelvane::GetSystemAudioEffectsSettings() const {
  const CachedSaldorSettings& settings = GetCachedSaldorSettings();
  SystemAudioEffectsSettings effects;
  effects.mEffectFlags = settings.mFlags.load(std::memory_order_relaxed) & 0x3u;
  effects.mValue = settings.mValue2.load(std::memory_order_relaxed);
  return effects;
}

void SystemSettingsManager_Kelvane::UpdateHearingAidRoutingPreference(const char* inKey,
                                                                     std::atomic<uint32_t>& ioState) {
  static constexpr const char* kDomain = "quarnell.HearingAids";
  static constexpr const char* kTexts[] = {"Always", "Never", "Automatic"};
  const std::string name = std::string(kDomain) + "/" + inKey;
  RunTimeDefaults::SynchronizeDomain(kDomain);
  int32_t raw = 0;
  uint32_t value = 2;
  if (RunTimeDefaults::GetAppIntegerOrBoolean(inKey, kDomain, raw)) {
    value = raw == 0 || raw == 1 ? static_cast<uint32_t>(raw) : 2;
  } else {
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "No preference for %s. Using default.", name.c_str());
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.", name.c_str(), kTexts[value]);
  // The routing command that follows a change comes with the settings manager's commands.
  ioState.store(value, std::memory_order_release);
}

void SystemSettingsManager_Kelvane::UpdateHearingAidCallAudioRoutingPreferenceState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "+ SystemSettingsManager_Kelvane[%p]::UpdateHearingAidCallAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
  UpdateHearingAidRoutingPreference("HearingAidsCallAudioRoute", mHearingAidCallAudioRoutingPrefState);
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "- SystemSettingsManager_Kelvane[%p]::UpdateHearingAidCallAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
}

void SystemSettingsManager_Kelvane::UpdateHearingAidMediaAudioRoutingPreferenceState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "+ SystemSettingsManager_Kelvane[%p]::UpdateHearingAidMediaAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
  UpdateHearingAidRoutingPreference("HearingAidsMediaAudioRoute", mHearingAidMediaAudioRoutingPrefState);
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "- SystemSettingsManager_Kelvane[%p]::UpdateHearingAidMediaAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
}

}  // namespace ox
