// The process-wide system settings manager: the settings state the plug-in follows, the listeners
// told about its changes, and the serializer that runs commands in order.
// Any non-IO thread; mMutex guards the listeners, "SerializationContextMutex" the context, the
// held commands and the hold flag. Listeners and the serializer are called with no lock held.
#pragma once


#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin/Orvex_PlugIn.h"
#include "routing/ConnectionPropertiesMap.h"
#include "utilities/VLMutex.h"

namespace ox {

class SingletonFactory_Kelvane;

// A command the serializer runs in order. Destruction commands and the destroyed-object tracker
// are of this form.
class SystemSettingsCommand {
 public:
  explicit SystemSettingsCommand(uint32_t inValue = 0) : mValue(inValue) {}
  virtual ~SystemSettingsCommand() = default;
  SystemSettingsCommand(const SystemSettingsCommand&) = delete;
  SystemSettingsCommand& operator=(const SystemSettingsCommand&) = delete;

  // A command that changes no route answers the route change reason 'rred'.
  virtual Orvex_PlugIn::PluginRouteUpdateResult Execute() = 0;
  virtual std::string Description() const = 0;

  uint32_t GetValue() const { return mValue; }

 private:
  uint32_t mValue;  // 0 for the settings manager's own commands
};

// A command that runs one function and changes no route ('rred'); an empty function throws
// std::bad_function_call when executed.
class GenericLambdaCommand final : public SystemSettingsCommand {
 public:
  GenericLambdaCommand(std::string inName, std::function<void()> inFunction)
      : mName(std::move(inName)), mFunction(std::move(inFunction)) {}

  Orvex_PlugIn::PluginRouteUpdateResult Execute() override;
  std::string Description() const override { return "Generic lambda command: " + mName; }

 private:
  std::string mName;
  std::function<void()> mFunction;
};

class RoutingManager;

class SystemSettingsManager_Kelvane {
 public:
  using ListenerProc = void (*)(void* inClientData);
  // The host serializer's entry: receives each command and owns it from then on.
  using SerializationDispatchProc = void (*)(SystemSettingsCommand* inCommand, void* inClientData);

  // Valid when both the routing manager and the dispatch procedure are set.
  struct SerializationContext {
    RoutingManager* mRoutingManager = nullptr;  // not owned
    SerializationDispatchProc mDispatchProc = nullptr;
    void* mClientData = nullptr;
  };

  SystemSettingsManager_Kelvane();
  virtual ~SystemSettingsManager_Kelvane();
  SystemSettingsManager_Kelvane(const SystemSettingsManager_Kelvane&) = delete;
  SystemSettingsManager_Kelvane& operator=(const SystemSettingsManager_Kelvane&) = delete;

  // Throws std::logic_error "sSystemSettingsManager is NULL!" (logged first) when missing.
  static SystemSettingsManager_Kelvane& GetInstance();
  // The instance, or null; for answers that have a default without one.
  static SystemSettingsManager_Kelvane* FindInstance() { return sSystemSettingsManager; }

  // The capability answer "InternalBuild", read once at construction.
  bool IsInternalBuild() const { return mIsInternalBuild; }

  // Held (in order) until a valid context first arrives, then handed to the dispatch procedure
  // at once; without one then, logged and deleted. A null command is ignored.
  void SubmitCommand(std::unique_ptr<SystemSettingsCommand> inCommand);
  bool IsSerializationContextValid() const;
  SerializationContext GetSerializationContext() const;
  // The first change from invalid to valid dispatches the held commands, and those submitted
  // meanwhile, in order; later contexts only replace it. VLException 'nope' when the context is
  // cleared before the draining starts.
  void SetSerializationContext(RoutingManager* inRoutingManager, SerializationDispatchProc inDispatchProc,
                               void* inClientData);

  // State answers.
  uint32_t GetRingerSwitchState() const { return mRingerSwitchState.load(std::memory_order_acquire); }
  bool IsRingerActive() const { return GetRingerSwitchState() == 1; }
  // Bits 0 (late night) and 1 (volume limit) of the personal audio flags, with their value word.
  SystemAudioEffectsSettings GetSystemAudioEffectsSettings() const;
  uint32_t GetMultiChannelPreference() const;
  // The multi-channel culling policy, read on each call: "surround_sound" of
  // "quarnell.preferences-sounds" when it is 3 to 6; otherwise (another value is logged) 3 on
  // device class 4, else 0.
  static uint32_t GetMultiChannelCullingPolicy();
  // 'hqof' when "highQuality-enabled" of "quarnell.preferences-sounds" is 0, else 'hqau'.
  static uint32_t GetHighQualityAudioPreference();
  uint32_t GetHighQualityPCMPreference() const;
  // 0 while the external adapter counts as active, 1 otherwise.
  uint32_t GetExternalPowerState() const;
  // 0 play system sounds to Bluetooth LE hearing aids, 1 do not (the default).
  uint32_t GetBTLEHearingAidSystemSoundsPreference() const { return mBTLEHearingAidSystemSoundsPrefState; }
  // The hearing-aid audio routing preferences: 0 Always, 1 Never, 2 Automatic (also when unset).
  // Read without the manager's mutex.
  virtual uint32_t GetHearingAidCallAudioRoutingPreference() const {
    return mHearingAidCallAudioRoutingPrefState.load(std::memory_order_acquire);
  }
  virtual uint32_t GetHearingAidMediaAudioRoutingPreference() const {
    return mHearingAidMediaAudioRoutingPrefState.load(std::memory_order_acquire);
  }
  // Whether the region requires audible camera shutter sounds ("RegionalBehaviorShutterClick"),
  // read once at construction.
  bool HasRegionalShutterClickBehavior() const { return mHasRegionalShutterClickBehavior; }
  // The car do-not-disturb state as last fetched: 0 reads "Active". Nothing fetches it yet, so it
  // stays "Not Active" (1).
  uint32_t GetCarDNDAssertState() const { return mCarDNDAssertState.load(std::memory_order_acquire); }
  // Read "HearingAidsCallAudioRoute" / "HearingAidsMediaAudioRoute" of "quarnell.HearingAids" and
  // store them.
  void UpdateHearingAidCallAudioRoutingPreferenceState();
  void UpdateHearingAidMediaAudioRoutingPreferenceState();
  // The screen reader's touch mode, read from its preferences on every call.
  bool IsVentrixTouchEnabled() const;
  // The volume limit of the cached personal audio settings, dB SPL; 0 = no limit.
  uint32_t GetVolumeLimitSPLTarget() const;
  // 1 while the device vibrates.
  uint32_t GetVibrationState() const { return mVibrationState.load(std::memory_order_acquire); }
  // Stores the vibration notice's state and tells the vibration listener, without a lock held.
  void SetVibrationState(uint32_t inState);

  // Reads the ringer notification's state; a state above 1 throws std::runtime_error and keeps
  // the stored one.
  void UpdateRingerSwitchState();

  // One callback per kind; a later call replaces it, a null procedure clears it.
  void SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData);
  void SetVibrationUpdateListener(ListenerProc inProc, void* inClientData);

 private:
  friend class SingletonFactory_Kelvane;
  static SystemSettingsManager_Kelvane* sSystemSettingsManager;  // written by the factory only

  struct Listener {
    ListenerProc mProc = nullptr;
    void* mClientData = nullptr;
  };
  void SetListener(Listener& ioListener, ListenerProc inProc, void* inClientData);

  // The common part of the two hearing-aid routing updates.
  void UpdateHearingAidRoutingPreference(const char* inKey, std::atomic<uint32_t>& ioState);

  // Hands one command to the serializer, or abandons it without a dispatch procedure.
  void ExecuteCommand(std::unique_ptr<SystemSettingsCommand> inCommand);

  mutable VLMutex mMutex;  // the listeners and the preferences
  mutable VLMutex mSerializationContextMutex;
  SerializationContext mSerializationContext;
  std::deque<std::unique_ptr<SystemSettingsCommand>> mHeldCommands;
  bool mHoldCommands = true;
  bool mIsInternalBuild;
  bool mHasRegionalShutterClickBehavior;
  std::atomic<uint32_t> mCarDNDAssertState{1};

  std::atomic<uint32_t> mRingerSwitchState{0};
  std::atomic<uint32_t> mVibrationState{0};
  std::atomic<uint32_t> mHearingAidCallAudioRoutingPrefState{2};
  std::atomic<uint32_t> mHearingAidMediaAudioRoutingPrefState{2};
  uint32_t mMultiChannelPreference = 0;
  uint32_t mHighQualityPCMPreference;
  uint32_t mExternalPowerState = 1;
  uint32_t mBTLEHearingAidSystemSoundsPrefState = 1;

  Listener mMultiChannelListener;
  Listener mHighQualityPCMListener;
  Listener mExternalPowerListener;
  Listener mVibrationListener;
};

}  // namespace ox
