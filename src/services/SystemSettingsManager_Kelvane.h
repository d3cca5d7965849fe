// The process-wide system settings manager: the settings state the plug-in follows, the listeners
// told about its changes, and the serializer that runs commands in order.
// Any non-IO thread. Setting updates run on the notifier queue (the car do-not-disturb query on
// the manager's own queue); the state words are atomic and read without locks. Each listener set
// has its own mutex; "SerializationContextMutex" guards the context, the held and submitted
// commands and the hold flag. Listeners and the serializer are called with no lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dispatch/Queue.h"
#include "services/PluginRouteUpdateResult.h"
#include "services/SystemAudioEffectsSettings.h"
#include "utilities/VLMutex.h"

namespace ox {

// The capability question, known only by its hash, whether the external power adapter is followed.
constexpr const char* kFollowsExternalPowerAdapterQuestionHash = "25ad0edba79dc3de";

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
  virtual PluginRouteUpdateResult Execute() = 0;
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

  PluginRouteUpdateResult Execute() override;
  std::string Description() const override { return "Generic lambda command: " + mName; }

 private:
  std::string mName;
  std::function<void()> mFunction;
};

class RoutingManager;

// The record behind every settings listener: a procedure and its client data, guarded by its own
// "SettingListenerMutex". Called with that mutex released, so a procedure may register again.
class SettingListener {
 public:
  using ListenerProc = void (*)(void* inClientData);

  SettingListener();
  virtual ~SettingListener() = default;
  SettingListener(const SettingListener&) = delete;
  SettingListener& operator=(const SettingListener&) = delete;

  // A removal (null procedure) returns once no other thread is inside the procedure, so the
  // client data may go right after; calls made by the removing thread itself are not waited for.
  void SetListener(ListenerProc inProc, void* inClientData);
  // Calls the procedure with the client data, if one is stored.
  void CallListener();

 private:
  VLMutex mMutex;
  ListenerProc mProc = nullptr;
  void* mClientData = nullptr;
  std::mutex mCallsMutex;
  std::condition_variable mCallsEnded;
  uint32_t mRunningCalls = 0;  // mCallsMutex
};

// One observed system-wide notification: its name, its registration and the update its delivery
// runs on the notifier queue, inside an exception barrier. Holds the single listener of settings
// that have one.
class SystemNotificationSetting final : public SettingListener {
 public:
  SystemNotificationSetting(const char* inName, std::function<void()> inHandler);
  // Cancels a registration still in force.
  ~SystemNotificationSetting() override;

  const char* GetName() const { return mName; }
  // Registers for delivery on the queue; false when the notification service refuses.
  bool Register(const dispatch::QueueRef& inQueue);
  // Cancels the registration, so that no later delivery runs the handler; "notify_cancel() failed"
  // when the service refuses.
  void Cancel();
  // The notification's state; std::runtime_error "notify_get_state() failed." when the service
  // fails.
  uint64_t GetState() const;

 private:
  const char* mName;
  std::atomic<int> mToken{0};  // cancelled at destruction while a delivery may read it
  std::function<void()> mHandler;
};

// The setting changes that become route updates, carried in order with the client's own route
// changes by a command the routing engine makes.
enum class SettingsChange {
  RingerSwitch,
  SystemAudioEffects,
  HearingAidCallAudio,
  HearingAidMediaAudio,
  HearingAidSystemSounds,
};

class SystemSettingsManager_Kelvane {
 public:
  using ListenerProc = SettingListener::ListenerProc;
  // Makes the command of a change; the routing engine installs it when the plug-in loads. Without
  // one, a change submits nothing.
  using CommandMaker = std::unique_ptr<SystemSettingsCommand> (*)(SettingsChange inChange);
  static void SetCommandMaker(CommandMaker inMaker);

  // Valid when both the routing manager and the host serializer's handle are non-zero. The host
  // issues the handle; the manager never calls through anything a client wrote.
  struct SerializationContext {
    RoutingManager* mRoutingManager = nullptr;  // not owned
    uint64_t mSerializerHandle = 0;
  };

  // Registers the observed notifications on the notifier queue (the notification manager must
  // exist) and reads every setting once; commands it submits are held.
  SystemSettingsManager_Kelvane();
  // Cancels the registrations and drains the notifier and settings queues before freeing, so no
  // handler or queued query outlives the manager. Commands never claimed die unrun.
  virtual ~SystemSettingsManager_Kelvane();
  SystemSettingsManager_Kelvane(const SystemSettingsManager_Kelvane&) = delete;
  SystemSettingsManager_Kelvane& operator=(const SystemSettingsManager_Kelvane&) = delete;

  // Throws std::logic_error "sSystemSettingsManager is NULL!" (logged first) when missing.
  static SystemSettingsManager_Kelvane& GetInstance();
  // The instance, or null; for answers that have a default without one.
  static SystemSettingsManager_Kelvane* FindInstance() { return sSystemSettingsManager; }

  // State answers: single atomic words, any thread, no lock.
  virtual uint32_t GetRingerSwitchState() const { return mRingerSwitchState.load(std::memory_order_acquire); }
  bool IsRingerActive() const { return GetRingerSwitchState() == 1; }
  // 0, or 3 to 6: the multi-channel culling policy of the stream formats.
  virtual uint32_t GetMultiChannelPreference() const { return mMultiChannelPrefState.load(std::memory_order_acquire); }
  virtual void SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  // 'hqau' or 'hqof'.
  virtual uint32_t GetHighQualityPCMPreference() const {
    return mHighQualityPCMPrefState.load(std::memory_order_acquire);
  }
  virtual void SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  // '!hac' (off) or ' hac' (on).
  virtual uint32_t GetHearingAidCompliancePreference() const {
    return mHearingAidCompliancePrefState.load(std::memory_order_acquire);
  }
  virtual void AddHearingAidCompliancePreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  virtual void RemoveHearingAidCompliancePreferenceUpdateListener(ListenerProc inProc);
  // 0 on, 1 off.
  virtual uint32_t GetANCPreference() const { return mANCPrefState.load(std::memory_order_acquire); }
  virtual void AddANCPreferenceUpdateListener(ListenerProc inProc, void* inClientData);
  virtual void RemoveANCPreferenceUpdateListener(ListenerProc inProc);
  // 0 play ringtones to Bluetooth LE hearing aids, 1 do not.
  virtual uint32_t GetBTLEHearingAidRingtonePreference() const {
    return mBTLEHearingAidRingtonePrefState.load(std::memory_order_acquire);
  }
  // 0 play system sounds to Bluetooth LE hearing aids, 1 do not (the default).
  virtual uint32_t GetBTLEHearingAidSystemSoundsPreference() const {
    return mBTLEHearingAidSystemSoundsPrefState.load(std::memory_order_acquire);
  }
  // The hearing-aid audio routing preferences: 0 Always, 1 Never, 2 Automatic (also when unset).
  virtual uint32_t GetHearingAidCallAudioRoutingPreference() const {
    return mHearingAidCallAudioRoutingPrefState.load(std::memory_order_acquire);
  }
  virtual uint32_t GetHearingAidMediaAudioRoutingPreference() const {
    return mHearingAidMediaAudioRoutingPrefState.load(std::memory_order_acquire);
  }
  // 0 disabled, 1 IO controlled, 2 always.
  virtual uint32_t GetPettrinDebugLevel() const { return mPettrinDebugLevel.load(std::memory_order_acquire); }
  virtual void AddPettrinDebugLevelUpdateListener(ListenerProc inProc, void* inClientData);
  virtual void RemovePettrinDebugLevelUpdateListener(ListenerProc inProc);
  // 0 active, 1 not active (also before the first answer).
  virtual uint32_t GetCarDNDAssertState() const { return mCarDNDAssertState.load(std::memory_order_acquire); }
  // 0 while the external adapter counts as active, 1 otherwise.
  virtual uint32_t GetExternalPowerSourceState() const {
    return mExternalPowerSourceState.load(std::memory_order_acquire);
  }
  virtual void SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData);
  // Bits 0 (late night) and 1 (volume limit) of the personal audio flags, with their value word.
  virtual SystemAudioEffectsSettings GetSystemAudioEffectsSettings() const;
  // The screen reader's touch mode and the assistant's switch, read from their preferences on
  // every call.
  virtual bool IsVentrixTouchEnabled() const;
  virtual bool IsAssistantEnabled() const;
  // The capability answers "InternalBuild" and "RegionalBehaviorShutterClick", read once.
  virtual bool IsInternalBuild() const { return mIsInternalBuild; }
  virtual bool IsRegionalBehaviorShutterClick() const { return mRegionalBehaviorShutterClick; }
  // 1 while the device vibrates.
  virtual uint32_t GetVibrationState() const { return mVibrationState.load(std::memory_order_acquire); }
  virtual void SetVibrationUpdateListener(ListenerProc inProc, void* inClientData);

  virtual bool IsSerializationContextValid() const;
  // Whether a command submitted now would run or wait its turn: commands are still held, or the
  // serializer is valid. False once the host disposed of the serializer (it shuts down), when a
  // submitted command would only be logged and destroyed.
  bool TakesCommands() const;
  virtual SerializationContext GetSerializationContext() const;
  // The first change from invalid to valid dispatches the held commands, and those submitted
  // meanwhile, in order; later contexts only replace it. VLException 'nope' when the context is
  // cleared before the draining starts.
  virtual void SetSerializationContext(RoutingManager* inRoutingManager, uint64_t inSerializerHandle);
  // Held (in order) until a valid context first arrives, then handed to the serializer at once;
  // without a serializer then, logged and destroyed. A null command is ignored.
  virtual void SubmitCommand(std::unique_ptr<SystemSettingsCommand> inCommand);
  // The command filed under a token handed to the serializer, taken out of the table; null for a
  // token never issued or already claimed.
  std::unique_ptr<SystemSettingsCommand> ClaimSubmittedCommand(uint64_t inToken);
  // Destroys, unrun, the commands still held for a serializer that never came (a start-up that
  // failed before a client set one up); later ones are held as before. For the teardown.
  void DropHeldCommands();

  // Re-reads "PettrinDebugLevel" now and tells the listeners of a change.
  virtual void UpdatePettrinDebugLevel();
  // The volume limit of the cached personal audio settings, dB SPL; 0 = no limit.
  virtual uint32_t GetVolumeLimitSPLTarget() const;

  // The setting updates that the notifications run; each keeps its stored value until it reads a
  // different one. A change of the ringer or of a hearing-aid routing preference submits that
  // setting's command.
  // Reads the ringer notification's state; a state above 1 throws std::runtime_error and keeps
  // the stored one.
  void UpdateRingerSwitchState();
  void UpdateMultiChannelPreferenceState();
  void UpdateHighQualityPCMPreferenceState();
  void UpdateHearingAidCompliancePreferenceState();
  void UpdateANCPreferenceState();
  void UpdateSystemAudioEffectsSettings();
  void UpdateBTLEHearingAidRingtonePreferenceState();
  void UpdateBTLEHearingAidSystemSoundsPreferenceState();
  // Read "HearingAidsCallAudioRoute" / "HearingAidsMediaAudioRoute" of "quarnell.HearingAids".
  void UpdateHearingAidCallAudioRoutingPreferenceState();
  void UpdateHearingAidMediaAudioRoutingPreferenceState();
  // The vibration notification's state, 0 or 1; a change tells the vibration listener.
  void UpdateVibrationState();
  void UpdateExternalPowerSourceState();
  void UpdateCarDNDAssertState();

 private:
  friend class SingletonFactory_Kelvane;
  static SystemSettingsManager_Kelvane* sSystemSettingsManager;  // written by the factory only

  // A listener set keyed by procedure, guarded by its own mutex; listeners are called on a copy
  // of the records, with no lock held.
  struct ListenerSet {
    std::mutex mMutex;
    std::map<ListenerProc, std::shared_ptr<SettingListener>> mListeners;
  };
  void AddListener(ListenerSet& ioSet, ListenerProc inProc, void* inClientData);
  // False when the procedure was not registered.
  bool RemoveListener(ListenerSet& ioSet, ListenerProc inProc);
  static void CallListeners(ListenerSet& ioSet);
  // Stores a single listener in its notification setting, logging entry and exit.
  void SetSingleListener(const char* inOperation, SystemNotificationSetting& ioSetting, ListenerProc inProc,
                         void* inClientData);

  // The common part of the two hearing-aid routing updates; true when the stored value changed.
  bool UpdateHearingAidRoutingPreference(const char* inKey, std::atomic<uint32_t>& ioState);

  void CreateNotificationSettings();
  void RegisterNotificationSettings();
  // Queues the car do-not-disturb query on the settings queue.
  void QueueCarDNDAssertStateUpdate();

  // Hands one command to the serializer under a fresh token, or abandons it.
  void ExecuteCommand(std::unique_ptr<SystemSettingsCommand> inCommand);
  bool IsContextValidLocked() const;

  std::atomic<uint32_t> mRingerSwitchState{1};
  std::atomic<uint32_t> mMultiChannelPrefState{0};
  std::atomic<uint32_t> mHighQualityPCMPrefState;
  std::atomic<uint32_t> mHearingAidCompliancePrefState;
  std::atomic<uint32_t> mANCPrefState{0};
  std::atomic<uint32_t> mBTLEHearingAidRingtonePrefState{0};
  std::atomic<uint32_t> mBTLEHearingAidSystemSoundsPrefState{1};
  std::atomic<uint32_t> mHearingAidCallAudioRoutingPrefState{2};
  std::atomic<uint32_t> mHearingAidMediaAudioRoutingPrefState{2};
  std::atomic<uint32_t> mPettrinDebugLevel{0};
  std::atomic<uint32_t> mCarDNDAssertState{1};
  std::atomic<uint32_t> mExternalPowerSourceState{1};
  std::atomic<uint32_t> mVibrationState{0};

  // One per observed notification, in the order of their rows (see the source).
  std::vector<std::unique_ptr<SystemNotificationSetting>> mNotificationSettings;
  ListenerSet mHACListeners;
  ListenerSet mANCListeners;
  ListenerSet mPettrinListeners;

  bool mIsInternalBuild = false;
  bool mRegionalBehaviorShutterClick = false;

  mutable VLMutex mSerializationContextMutex;
  SerializationContext mSerializationContext;
  std::deque<std::unique_ptr<SystemSettingsCommand>> mHeldCommands;
  bool mHoldCommands = true;
  // Commands handed to the serializer and not yet claimed, by token.
  std::map<uint64_t, std::unique_ptr<SystemSettingsCommand>> mSubmittedCommands;
  uint64_t mNextCommandToken = 1;

  dispatch::QueueRef mSettingsDispatchQueue;
  uint32_t mVolumeLimitSPLTarget = 0;
};

}  // namespace ox
