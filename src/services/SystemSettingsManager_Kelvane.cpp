/*
 * Follows system-wide notifications and preferences, caches the latest answers, and acts when one
 * changes. The constructor creates one setting per table row, registers them on the
 * NotificationManager's queue and then runs the updates once. An update reads its source, swaps
 * the cached word and, on a change, calls listeners, submits a command or just logs. Commands are
 * held until SetSerializationContext brings a valid context; after that each is filed under a
 * token, handed to the serializer and claimed once by that token. Destruction cancels the
 * registrations first and then drains both queues.
 */
#include "services/SystemSettingsManager_Kelvane.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>
#include <string>
#include <utility>

#include "dispatch/Semaphore.h"
#include "utilities/RunTimeDefaults.h"
#include "corvail/CorvailTypes.h"
#include "notify/Notify.h"
#include "harvold/PowerSource.h"
#include "services/SaldorInterface.h"
#include "services/SettingsServices.h"
#include "services/TKNManager.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "services/NotificationManager.h"
#include "corvail/CorvailHardware.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

// GetInstance throws std::logic_error while this is null.
SystemSettingsManager_Kelvane* SystemSettingsManager_Kelvane::sSystemSettingsManager = nullptr;

namespace {

constexpr const char* kClassName = "SystemSettingsManager_Kelvane";

// The external power adapter's family code that never counts as an active wireless source.
constexpr uint32_t kUncountedAdapterFamilyCode = 0xE0024006u;

// The observed notifications, in the manager's row order, with the line a refused registration
// logs.
struct NotificationRow {
  const char* mName;
  // Null for the do-not-disturb row, whose handler queues its update instead of calling through
  // this pointer.
  void (SystemSettingsManager_Kelvane::*mUpdate)();
  const char* mFailureMessage;
  bool mVolumeLimit;  // logs "Updating VolumeLimit state" first
};

using M = SystemSettingsManager_Kelvane;
// The position of a row is its identity: the row constants below, kRegistrationOrder and
// mNotificationSettings all index by it. Moving a row means changing those numbers as well.
const NotificationRow kNotificationRows[] = {
    {"quarnell.plessik.ringerstate", &M::UpdateRingerSwitchState, "Error initializing ringer switch setting", false},
    {"quarnell.preferences-sounds.surround_sound.changed", &M::UpdateMultiChannelPreferenceState,
     "Error initializing multichannel preference setting", false},
    {"quarnell.preferences-sounds.highQuality-enabled.changed", &M::UpdateHighQualityPCMPreferenceState,
     "Error initializing high quality audio preference setting", false},
    {"quarnell.accessibility.hac.status", &M::UpdateHearingAidCompliancePreferenceState,
     "Error initializing hearing aid compliance preference setting", false},
    {"quarnell.accessibility.hearing.earpiece.noise.cancel.status", &M::UpdateANCPreferenceState,
     "Error initializing anc preference setting", false},
    {"_ZQNotification_PersonalMediaEnabled", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing Tamber Enable Control Center setting", false},
    {"_ZQNotification_saldorAccommodationTypes", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing Tamber AudioAccommodationTypes setting", false},
    {"_ZQNotification_currentEnrollmentProgress", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing Tamber Enrollment setting", false},
    {"quarnell.accessibility.hearing.ringtone.stream.status", &M::UpdateBTLEHearingAidRingtonePreferenceState,
     "Error initializing BTLE Hearing Aid Ringtone preference setting", false},
    {"_ZQNotification_HearingAidSystemSoundsStream", &M::UpdateBTLEHearingAidSystemSoundsPreferenceState,
     "Error initializing BTLE Hearing Aid System Sounds preference setting", false},
    {"_ZQNotification_HearingAidsCallAudioRoute", &M::UpdateHearingAidCallAudioRoutingPreferenceState,
     "Error initializing BTLE Hearing Aid Call Audio Routing preference setting", false},
    {"_ZQNotification_HearingAidsMediaAudioRoute", &M::UpdateHearingAidMediaAudioRoutingPreferenceState,
     "Error initializing BTLE Hearing Aid Media Audio Routing preference setting", false},
    {"quarnell.mobiletunesettings.latenightmode", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing late night mode preference setting", false},
    {"STBAutomaticDNDStatusChangedNotification", nullptr, "Error initializing Car DnD state setting", false},
    {"quarnell.system.powermanagement.poweradapter", &M::UpdateExternalPowerSourceState,
     "Error initializing external power adapter state setting", false},
    {"quarnell.wolvar.vibration", &M::UpdateVibrationState, "Error initializing Vibration state setting", false},
    {"QuobelDravoStatusDidChange", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing volume limit mode preference setting", true},
    {"QuobelUnknownWiredDeviceStatusChanged", &M::UpdateSystemAudioEffectsSettings,
     "Error initializing volume limit unknown wired device setting", true},
};
constexpr size_t kRowCount = sizeof(kNotificationRows) / sizeof(kNotificationRows[0]);
// Guards the count only. A row added at the end also needs its index in kRegistrationOrder, or its
// setting is created but not registered.
static_assert(kRowCount == 18, "one setting per observed notification");

// Row indexes (0-based) of the settings the manager reads itself.
constexpr size_t kRingerRow = 0;
constexpr size_t kMultiChannelRow = 1;
constexpr size_t kHighQualityPCMRow = 2;
// CreateNotificationSettings compares against this index to give the row its queued handler.
constexpr size_t kCarDNDRow = 13;
constexpr size_t kExternalPowerRow = 14;
constexpr size_t kVibrationRow = 15;

// Registration order: the power adapter's row only behind its capability question.
constexpr size_t kRegistrationOrder[] = {0, 1, 2, 3, 12, 16, 17, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15};

constexpr const char* kSoundsDomain = "quarnell.preferences-sounds";
constexpr const char* kAccessibilityDomain = "quarnell.Accessibility";
constexpr const char* kHearingAidsDomain = "quarnell.HearingAids";

// Device class 4 defaults to 3, the rest to 0. The preference itself can only yield 3 to 6, so a 0
// in the cached word means that the default was used.
uint32_t DefaultMultiChannelPreference() { return TXGetSInt64Answer("DeviceClassNumber", 0) == 4 ? 3u : 0u; }

// "domain/key", as the preference lines name a preference.
std::string PreferenceName(const char* inDomain, const char* inKey) { return std::string(inDomain) + "/" + inKey; }

// The domain is synchronised first; an absent key logs that the default is used.
bool ReadPreference(const char* inDomain, const char* inKey, int32_t& outValue) {
  RunTimeDefaults::SynchronizeDomain(inDomain);
  if (RunTimeDefaults::GetAppIntegerOrBoolean(inKey, inDomain, outValue)) return true;
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "No preference for %s. Using default.",
                  PreferenceName(inDomain, inKey).c_str());
  return false;
}
// The type of outValue picks the overload: an int32_t accepts an integer or a boolean preference,
// a bool only a boolean one. Changing a caller's variable type therefore changes which stored
// values are accepted.
bool ReadPreference(const char* inDomain, const char* inKey, bool& outValue) {
  RunTimeDefaults::SynchronizeDomain(inDomain);
  if (RunTimeDefaults::GetAppBoolean(inKey, inDomain, outValue)) return true;
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "No preference for %s. Using default.",
                  PreferenceName(inDomain, inKey).c_str());
  return false;
}

void LogOutOfRange(const char* inDomain, const char* inKey) {
  OX_LOG_ERROR(kLogArea_SystemSettingsManager, "Raw preference value for %s is out-of-range. Using default.",
               PreferenceName(inDomain, inKey).c_str());
}

// A boolean read on every call; absent is false without a line.
bool ReadOnDemandBoolean(const char* inDomain, const char* inKey, int32_t inLevel) {
  RunTimeDefaults::SynchronizeDomain(inDomain);
  bool enabled = false;
  // outValue semantics matter little here: an absent key returns false before the line is logged,
  // so only stored values show up in the log.
  if (!RunTimeDefaults::GetAppBoolean(inKey, inDomain, enabled)) return false;
  OX_LOG(inLevel, kLogArea_SystemSettingsManager, "Preference %s: %u.", PreferenceName(inDomain, inKey).c_str(),
         enabled ? 1u : 0u);
  return enabled;
}

std::string SystemAudioEffectsText(bool inLateNight, bool inVolumeLimit) {
  return std::string("\nSystem Audio Effects Settings\n") + "    Late Night Mode: " + (inLateNight ? "on" : "off") +
         "\n" + "    Volume Limit Mode: " + (inVolumeLimit ? "on" : "off") + "\n";
}

// The volume limit's sound-pressure target: the threshold (100 without one) while enabled, else 0;
// 0 as well while personal media enrolls its speech stage.
uint32_t ReadVolumeLimitSPLTarget() {
  uint32_t target = 0;
  const TKNManager manager;
  const Option<bool> enabled = manager.CopyVolumeLimitEnabled();
  if (enabled && enabled.Value()) {
    const Option<int32_t> threshold = manager.CopyVolumeLimitThreshold();
    target = threshold ? static_cast<uint32_t>(threshold.Value()) : 100u;
  }
  // Checked last so that it overrides the preference: an enabled limit with threshold 85 gives 85,
  // but 0 during the speech stage.
  if (SaldorInterface::IsEnrollmentProgressSpeech()) target = 0;
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "[VolumeLimit] SPL Target Settings SPL: %u", target);
  return target;
}

// One adapter reading: 0 while a wireless adapter counts as active, else 1.
uint32_t ReadExternalPowerSourceState() {
  const std::optional<harvold::PowerAdapterDetails> details = harvold::CopyExternalPowerAdapterDetails();
  // No adapter details at all counts the same as no wireless adapter.
  if (!details) return 1;
  // Dictionary values come as a variant, so each kind is brought to one integer: true gives 1, 1.9
  // gives 1, and any other kind gives 0.
  const auto number = [](const harvold::PowerValue& inValue) -> int64_t {
    if (const auto* integer = std::get_if<std::int64_t>(&inValue)) return *integer;
    if (const auto* floating = std::get_if<double>(&inValue)) return static_cast<int64_t>(*floating);
    if (const auto* flag = std::get_if<bool>(&inValue)) return *flag ? 1 : 0;
    return 0;
  };
  const auto family = details->find("FamilyCode");
  if (family != details->end()) {
    // Narrowed to 32 bits because the code may arrive with or without a sign: 3758243846 and
    // -536723450 share the bits 0xE0024006, and the unsigned comparison below matches both.
    const auto code = static_cast<int32_t>(number(family->second));
    OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Details dictionary: familyCode %d", code);
    // This test comes before the wireless one, so an adapter of this family answers 1 even when it
    // reports itself as wireless.
    if (static_cast<uint32_t>(code) == kUncountedAdapterFamilyCode) return 1;
  }
  const auto wireless = details->find("IsWireless");
  if (wireless == details->end()) return 1;
  const bool isWireless = number(wireless->second) != 0;
  OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Details dictionary: IsWireless %s", isWireless ? "yes" : "no");
  return isWireless ? 0 : 1;
}

// What one do-not-disturb fetch answered; shared by the waiting query and the reply, so a reply
// that comes after the time-out writes into its own record, never into a later query's.
struct CarDNDReply {
  std::mutex mMutex;
  std::string mText;
  // Stays false when no reply arrives in time, so a timed-out query reads as not active.
  bool mActive = false;
  // Starts at 0, so the query blocks until the reply signals.
  dispatch::Semaphore mReplied{0};
};

// An on/off code preference: 1 -> inOn, 0 -> inOff, absent or out of range -> inDefault.
uint32_t ReadCodePreference(const char* inDomain, const char* inKey, uint32_t inOn, uint32_t inOff,
                            uint32_t inDefault) {
  int32_t raw = 0;
  uint32_t value = inDefault;
  if (ReadPreference(inDomain, inKey, raw)) {
    // A stored 2 is logged as out of range and leaves the caller's default in place.
    if (raw == 1 || raw == 0) {
      value = raw == 1 ? inOn : inOff;
    } else {
      LogOutOfRange(inDomain, inKey);
    }
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.", PreferenceName(inDomain, inKey).c_str(),
              FourCCToString(value).c_str());
  return value;
}

// A boolean preference stored as 0 (true) or 1 (false), shown with its two texts.
uint32_t ReadInvertedBooleanPreference(const char* inDomain, const char* inKey, uint32_t inDefault,
                                       const char* const (&inTexts)[2]) {
  bool raw = false;
  // The result also indexes inTexts, so inDefault has to be 0 or 1. With default 1, a stored true
  // gives 0, a stored false gives 1 and an absent key gives 1.
  const uint32_t value = ReadPreference(inDomain, inKey, raw) ? (raw ? 0u : 1u) : inDefault;
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.", PreferenceName(inDomain, inKey).c_str(),
              inTexts[value]);
  return value;
}

void LogEntry(const void* inManager, const char* inOperation) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::%s()", kClassName, inManager, inOperation);
}
void LogExit(const void* inManager, const char* inOperation) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::%s()", kClassName, inManager, inOperation);
}

}  // namespace

namespace {

// The listener calls the current thread is inside, innermost first.
struct ListenerCallFrame {
  // Frames live on the stack inside CallListener and are linked outwards, so no allocation is
  // needed and the chain unwinds with the calls.
  const SettingListener* mRecord;
  const ListenerCallFrame* mOuter;
};
// Per thread, as a removal needs to know which of the running calls are its own callers.
thread_local const ListenerCallFrame* tListenerCalls = nullptr;

// Counts one record's frames on this thread. A listener that leads to its own record being called
// again shows up twice, matching the two counts it added to mRunningCalls.
uint32_t CallsOnThisThread(const SettingListener* inRecord) {
  uint32_t count = 0;
  for (const ListenerCallFrame* frame = tListenerCalls; frame != nullptr; frame = frame->mOuter) {
    if (frame->mRecord == inRecord) ++count;
  }
  return count;
}

// Atomic because updates read it from the notifier and settings queues while SetCommandMaker may
// store it from another thread.
std::atomic<SystemSettingsManager_Kelvane::CommandMaker> sCommandMaker{nullptr};

std::unique_ptr<SystemSettingsCommand> MakeCommand(SettingsChange inChange) {
  const SystemSettingsManager_Kelvane::CommandMaker maker = sCommandMaker.load(std::memory_order_acquire);
  // Without a maker the answer is null, which SubmitCommand ignores: a change seen that early
  // updates its cached word but sends no command.
  return maker != nullptr ? maker(inChange) : nullptr;
}

}  // namespace

void SystemSettingsManager_Kelvane::SetCommandMaker(CommandMaker inMaker) {
  // The release store pairs with the acquire load in MakeCommand, so whatever the installer wrote
  // beforehand is visible to the maker.
  sCommandMaker.store(inMaker, std::memory_order_release);
}

SettingListener::SettingListener() : mMutex("SettingListenerMutex") {}

// Installs a listener, or removes it when inProc is null. Removal returns only after calls running
// on other threads have ended, so the caller may then free what inClientData points to, unless it
// is itself inside such a call.
void SettingListener::SetListener(ListenerProc inProc, void* inClientData) {
  {
    VLMutex::Locker locker(mMutex);
    mProc = inProc;
    mClientData = inProc != nullptr ? inClientData : nullptr;
  }
  // A replacement does not wait: a call already under way may still finish with the previous
  // procedure and client data.
  if (inProc != nullptr) return;
  // Calls that this thread is inside cannot end before this method returns, so they are left out
  // of the wait. A listener removing itself has own 1 and running 1 and passes at once; with a
  // second thread inside too, running is 2 and it waits for 1.
  const uint32_t own = CallsOnThisThread(this);
  std::unique_lock<std::mutex> calls(mCallsMutex);
  mCallsEnded.wait(calls, [this, own] { return mRunningCalls <= own; });
}

// Calls the listener without holding the record's mutex, so that the listener may replace or
// remove itself. The running call is counted instead, which is what SetListener waits on.
void SettingListener::CallListener() {
  VLMutex::Locker locker(mMutex);
  if (mProc == nullptr) return;
  // Copied while locked, because the members may change as soon as the mutex is let go for the
  // call.
  const ListenerProc proc = mProc;
  void* const clientData = mClientData;
  {
    // Counted before the record's mutex is let go, so a removal after that sees the call.
    std::lock_guard<std::mutex> calls(mCallsMutex);
    ++mRunningCalls;
  }
  // Ties the count and this thread's frame to a scope, so both are undone even when the listener
  // throws. Otherwise a later removal would wait forever.
  struct CallScope {
    SettingListener& mOwner;
    ListenerCallFrame mFrame;
    explicit CallScope(SettingListener& inOwner) : mOwner(inOwner), mFrame{&inOwner, tListenerCalls} {
      tListenerCalls = &mFrame;
    }
    ~CallScope() {
      // The frame is unlinked before the count drops, on the thread that linked it.
      tListenerCalls = mFrame.mOuter;
      std::lock_guard<std::mutex> calls(mOwner.mCallsMutex);
      --mOwner.mRunningCalls;
      // Wakes all waiters, since each may be waiting for a different count.
      mOwner.mCallsEnded.notify_all();
    }
  } scope(*this);
  // Declared after scope, so it is undone first: the record's mutex is taken again and only then
  // does the count fall. SetListener must therefore not hold that mutex while it waits.
  VLMutex::Unlocker unlocker(mMutex);
  proc(clientData);
}

SystemNotificationSetting::SystemNotificationSetting(const char* inName, std::function<void()> inHandler)
    : mName(inName), mHandler(std::move(inHandler)) {}

SystemNotificationSetting::~SystemNotificationSetting() { Cancel(); }

bool SystemNotificationSetting::Register(const dispatch::QueueRef& inQueue) {
  int token = 0;
  // The block captures a copy of the handler rather than this setting. What the handler itself
  // captured, the manager, still has to outlive queued deliveries.
  const std::function<void()> handler = mHandler;
  const notify::Status status = notify::register_dispatch(mName, &token, inQueue, [handler](int) {
    ExceptionBarrier(handler, __FILE__, __LINE__);
  });
  if (status != notify::kStatusOK) return false;
  // Stored only on success, so a token of 0 means unregistered to Cancel and GetState.
  mToken = token;
  return true;
}

void SystemNotificationSetting::Cancel() {
  // The exchange lets one caller take the token, so a second Cancel, such as the destructor's
  // after the manager's own, does nothing.
  const int token = mToken.exchange(0);
  if (token == 0) return;
  if (notify::cancel(token) != notify::kStatusOK) OX_LOG_ERROR(kLogArea_SystemSettingsManager, "notify_cancel() failed");
}

// Reads the state through the registered token, or through a temporary one when there is none.
// This keeps initial reads working for a row whose registration was refused.
uint64_t SystemNotificationSetting::GetState() const {
  uint64_t state = 0;
  const int registered = mToken.load();
  int token = registered;
  // An unregistered setting still reads its name's state.
  if (token == 0 && notify::register_check(mName, &token) != notify::kStatusOK) token = 0;
  const notify::Status status = notify::get_state(token, &state);
  // Only a token taken in this call is cancelled, and it is given back before the status check can
  // throw.
  if (registered == 0 && token != 0) notify::cancel(token);
  OX_THROW_IF(kLogArea_SystemSettingsManager, status != notify::kStatusOK, std::runtime_error,
              "notify_get_state() failed.");
  return state;
}

// The initial values equal what the updates yield for absent preferences, so a first pass over
// unset preferences of these three reports no change. Both paths share
// DefaultMultiChannelPreference for the first of them.
SystemSettingsManager_Kelvane::SystemSettingsManager_Kelvane()
    : mMultiChannelPrefState(DefaultMultiChannelPreference()),
      mHighQualityPCMPrefState(corvail::FourCC("hqau")),
      mHearingAidCompliancePrefState(corvail::FourCC("!hac")),
      mSerializationContextMutex("SerializationContextMutex") {
  // Comes first, because registration and several of the updates below index into the settings it
  // creates.
  CreateNotificationSettings();
  mIsInternalBuild = TXGetBoolAnswer("InternalBuild");
  mRegionalBehaviorShutterClick = TXGetBoolAnswer("RegionalBehaviorShutterClick");
  // Needed before registration: a do-not-disturb notification may arrive at once, and its handler
  // queues work here.
  mSettingsDispatchQueue = dispatch::queue_create("quarnell.SettingsDispatchQueue");
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::%s()", kClassName, static_cast<void*>(this), kClassName);
  RegisterNotificationSettings();
  // The updates run after registration. A change that falls in between is delivered as a
  // notification, while the reverse order would lose it until the next change.
  UpdateRingerSwitchState();
  UpdateMultiChannelPreferenceState();
  UpdateHighQualityPCMPreferenceState();
  UpdateHearingAidCompliancePreferenceState();
  UpdateSystemAudioEffectsSettings();
  UpdateANCPreferenceState();
  UpdateBTLEHearingAidRingtonePreferenceState();
  UpdateBTLEHearingAidSystemSoundsPreferenceState();
  UpdateHearingAidCallAudioRoutingPreferenceState();
  UpdateHearingAidMediaAudioRoutingPreferenceState();
  UpdatePettrinDebugLevel();
  // Queued instead of called, so construction does not wait up to a second for the reply.
  QueueCarDNDAssertStateUpdate();
  UpdateExternalPowerSourceState();
  UpdateVibrationState();
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::%s()", kClassName, static_cast<void*>(this), kClassName);
}

SystemSettingsManager_Kelvane::~SystemSettingsManager_Kelvane() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+- %s[%p]::~%s()", kClassName, static_cast<void*>(this),
                  kClassName);
  // No delivery may start once the registrations are gone; then wait out those already queued or
  // running, and the queued do-not-disturb query.
  for (auto setting = mNotificationSettings.rbegin(); setting != mNotificationSettings.rend(); ++setting) {
    (*setting)->Cancel();
  }
  // FindInstance is used so that teardown does not depend on the notifier still existing.
  if (NotificationManager* const notifier = NotificationManager::FindInstance()) {
    // An empty task run with sync returns after the deliveries queued before it, which use this
    // object. On the notifier queue itself the wait would never end, so it is skipped there.
    if (!dispatch::is_current_queue(notifier->GetQueue())) dispatch::sync(notifier->GetQueue(), [] {});
  }
  // Drained after the notifier queue, because a delivery finishing there may still have added a
  // do-not-disturb query here.
  if (!dispatch::is_current_queue(mSettingsDispatchQueue)) dispatch::sync(mSettingsDispatchQueue, [] {});
  mSettingsDispatchQueue.reset();
  // Commands still held or filed at this point are destroyed without being run.
  mHeldCommands.clear();
  mSubmittedCommands.clear();
}

// Builds the settings in table order, so index and row agree. Handlers capture this manager, which
// is why the destructor cancels and drains before the members go.
void SystemSettingsManager_Kelvane::CreateNotificationSettings() {
  for (size_t row = 0; row < kRowCount; ++row) {
    const NotificationRow& info = kNotificationRows[row];
    std::function<void()> handler;
    if (row == kCarDNDRow) {
      // The query may wait a second: never on the notifier queue.
      handler = [this] { QueueCarDNDAssertStateUpdate(); };
    } else if (info.mVolumeLimit) {
      // The member pointer is copied into the handler; the extra line tells the two volume-limit
      // rows apart from others sharing the same update.
      handler = [this, update = info.mUpdate] {
        OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Updating VolumeLimit state");
        (this->*update)();
      };
    } else {
      handler = [this, update = info.mUpdate] { (this->*update)(); };
    }
    mNotificationSettings.push_back(std::make_unique<SystemNotificationSetting>(info.mName, std::move(handler)));
  }
}

void SystemSettingsManager_Kelvane::RegisterNotificationSettings() {
  const dispatch::QueueRef& queue = NotificationManager::GetInstance().GetQueue();
  const bool followsPowerAdapter = tellix::GetBoolAnswerByHash(kFollowsExternalPowerAdapterQuestionHash);
  for (const size_t row : kRegistrationOrder) {
    // The skipped row keeps its setting object, so a listener can still be installed on it and
    // UpdateExternalPowerSourceState can still address it.
    if (row == kExternalPowerRow && !followsPowerAdapter) continue;
    // A refused registration costs just that row's change notices; the loop goes on with the rest.
    if (!mNotificationSettings[row]->Register(queue)) {
      OX_LOG_ERROR(kLogArea_SystemSettingsManager, "%s", kNotificationRows[row].mFailureMessage);
    }
  }
}

void SystemSettingsManager_Kelvane::QueueCarDNDAssertStateUpdate() {
  // The barrier sits inside the queued task, because an exception thrown there has no caller on
  // this side to catch it. The captured manager stays valid as the destructor waits for this
  // queue.
  dispatch::async(mSettingsDispatchQueue, [this] { ExceptionBarrier([this] { UpdateCarDNDAssertState(); }, __FILE__, __LINE__); });
}

SystemSettingsManager_Kelvane& SystemSettingsManager_Kelvane::GetInstance() {
  OX_THROW_IF_NULL(kLogArea_Utilities, sSystemSettingsManager, std::logic_error,
                   "sSystemSettingsManager is NULL!");
  return *sSystemSettingsManager;
}

PluginRouteUpdateResult GenericLambdaCommand::Execute() {
  mFunction();
  // 'rred' is one of the two reasons that the one-argument constructor accepts; a reason that
  // needs a route part would fail its precondition.
  return PluginRouteUpdateResult(corvail::FourCC("rred"));
}

// --- serialization ------------------------------------------------------------------------------

void SystemSettingsManager_Kelvane::SubmitCommand(std::unique_ptr<SystemSettingsCommand> inCommand) {
  // MakeCommand answers null without a maker, so updates can pass its result on unchecked.
  if (inCommand == nullptr) return;
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    // The flag is tested and the command queued under one lock. SetSerializationContext clears the
    // flag under the same lock, so no command can slip into the queue after the last look at it.
    if (mHoldCommands) {
      mHeldCommands.push_back(std::move(inCommand));
      return;
    }
  }
  ExecuteCommand(std::move(inCommand));
}

// Hands a command to the serializer by number: the command is filed under a token, and only the
// token crosses over. Without a handle nothing is filed, token stays 0 and the command is dropped
// with an error line.
void SystemSettingsManager_Kelvane::ExecuteCommand(std::unique_ptr<SystemSettingsCommand> inCommand) {
  uint64_t handle = 0;
  uint64_t token = 0;
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    handle = mSerializationContext.mSerializerHandle;
    if (handle != 0) {
      token = mNextCommandToken++;
      // Filed before the submission below, since the serializer may run the token on another
      // thread before the submit call returns.
      mSubmittedCommands.emplace(token, std::move(inCommand));
    }
  }
  // Called with the mutex released, because ClaimSubmittedCommand takes the same mutex when the
  // token comes back.
  if (handle != 0 && CorvailSerializerSubmit(handle, token) == kCorvailHardwareNoError) return;
  if (token != 0) {
    // Refused: the serializer never saw the token, so it is still filed.
    inCommand = ClaimSubmittedCommand(token);
  }
  OX_LOG(kLogLevel_Error, kLogArea_Serialization, "Cannot find valid serialization listener - abandoning command");
  // inCommand (if any) is destroyed here, unrun.
}

// Takes a filed command out by its token and passes ownership to the caller. A token can be
// claimed once; an unknown or already claimed one answers null.
std::unique_ptr<SystemSettingsCommand> SystemSettingsManager_Kelvane::ClaimSubmittedCommand(uint64_t inToken) {
  VLMutex::Locker locker(mSerializationContextMutex);
  const auto found = mSubmittedCommands.find(inToken);
  if (found == mSubmittedCommands.end()) return nullptr;
  std::unique_ptr<SystemSettingsCommand> command = std::move(found->second);
  mSubmittedCommands.erase(found);
  return command;
}

void SystemSettingsManager_Kelvane::DropHeldCommands() {
  std::deque<std::unique_ptr<SystemSettingsCommand>> held;
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    // Leaves mHoldCommands alone, so commands submitted later are still held.
    held.swap(mHeldCommands);
  }
  // Destroyed unlocked: what a command owns may submit or ask on its way out.
  held.clear();
}

bool SystemSettingsManager_Kelvane::IsContextValidLocked() const {
  // A serializer the host has disposed of (as it does while it shuts down) runs nothing more:
  // what would be handed to it, destruction included, must run at once instead.
  return mSerializationContext.mRoutingManager != nullptr && mSerializationContext.mSerializerHandle != 0 &&
         CorvailSerializerIsValid(mSerializationContext.mSerializerHandle);
}

bool SystemSettingsManager_Kelvane::IsSerializationContextValid() const {
  // Takes the lock and leaves the test to IsContextValidLocked, which expects its caller to hold
  // the mutex already.
  VLMutex::Locker locker(mSerializationContextMutex);
  return IsContextValidLocked();
}

bool SystemSettingsManager_Kelvane::TakesCommands() const {
  VLMutex::Locker locker(mSerializationContextMutex);
  // True while commands are being held as well, because those are kept for a later context rather
  // than dropped.
  return mHoldCommands || IsContextValidLocked();
}

SystemSettingsManager_Kelvane::SerializationContext SystemSettingsManager_Kelvane::GetSerializationContext() const {
  // The answer is a copy, so it may be out of date as soon as the lock is released.
  VLMutex::Locker locker(mSerializationContextMutex);
  return mSerializationContext;
}

// Replaces the context and, when this turns an invalid one into a valid one, sends out the held
// commands in their order of arrival. A change between two valid contexts, or to an invalid one,
// just stores the new values.
void SystemSettingsManager_Kelvane::SetSerializationContext(RoutingManager* inRoutingManager,
                                                            uint64_t inSerializerHandle) {
  {
    VLMutex::Locker locker(mSerializationContextMutex);
    // Taken before the assignment, as the old context is gone afterwards.
    const bool wasValid = IsContextValidLocked();
    mSerializationContext = SerializationContext{inRoutingManager, inSerializerHandle};
    if (wasValid || !IsContextValidLocked()) return;
    OX_LOG(kLogLevel_Info, kLogArea_Serialization,
           "Dispatching %lu cached commands to the serializer (plus any others that come in before dispatching "
           "completes)",
           static_cast<unsigned long>(mHeldCommands.size()));
  }
  // Asked again because the lock was released in between and another thread may have replaced the
  // context.
  OX_THROW_STATUS_IF(kLogArea_Serialization, !IsSerializationContextValid(), kCorvailHardwareIllegalOperationError,
                     "The serialization context is invalid; cannot dispatch commands");
  // Sends one command per round with the mutex free, so others can submit meanwhile. Holding stays
  // on until the queue is seen empty: with A and B held and C arriving while A is sent, C joins
  // the end and the order stays A, B, C.
  for (;;) {
    std::unique_ptr<SystemSettingsCommand> command;
    {
      VLMutex::Locker locker(mSerializationContextMutex);
      // Holding ends once and is not switched on again here, so a context that becomes valid a
      // second time leaves at this point.
      if (!mHoldCommands) return;
      if (!mHeldCommands.empty()) {
        command = std::move(mHeldCommands.front());
        mHeldCommands.pop_front();
      }
    }
    if (command != nullptr) ExecuteCommand(std::move(command));
    VLMutex::Locker locker(mSerializationContextMutex);
    // Decided under the lock, so a command submitted at the same moment is either seen here and
    // sent next round, or finds the flag cleared and goes straight to the serializer.
    if (mHeldCommands.empty()) mHoldCommands = false;
  }
}

// --- listeners ----------------------------------------------------------------------------------

void SystemSettingsManager_Kelvane::AddListener(ListenerSet& ioSet, ListenerProc inProc, void* inClientData) {
  std::shared_ptr<SettingListener> record;
  {
    std::lock_guard<std::mutex> lock(ioSet.mMutex);
    // Records are keyed by procedure alone: adding the same procedure with other client data
    // replaces the first registration instead of adding a second.
    auto& slot = ioSet.mListeners[inProc];
    if (slot != nullptr) {
      OX_LOG_WARNING(kLogArea_SystemSettingsManager,
                     "Redundant registration for listener proc at %p will override previous listener",
                     reinterpret_cast<void*>(inProc));
    } else {
      slot = std::make_shared<SettingListener>();
    }
    record = slot;
  }
  // Outside the set's mutex, so a record's own locks are not taken while the set is locked.
  record->SetListener(inProc, inClientData);
}

// Takes the record out of the set, then clears it and waits for its running calls. False means the
// procedure was not registered.
bool SystemSettingsManager_Kelvane::RemoveListener(ListenerSet& ioSet, ListenerProc inProc) {
  std::shared_ptr<SettingListener> record;
  {
    std::lock_guard<std::mutex> lock(ioSet.mMutex);
    const auto found = ioSet.mListeners.find(inProc);
    if (found == ioSet.mListeners.end()) return false;
    // Moved out before the erase, which would otherwise drop the set's reference to the record.
    record = std::move(found->second);
    ioSet.mListeners.erase(found);
  }
  // A walk that copied the record before the removal skips it from now on.
  record->SetListener(nullptr, nullptr);
  return true;
}

// Walks a copy of the set with the mutex released, so a listener may add or remove listeners from
// inside its call. The shared pointers keep a record alive even if it is removed during the walk.
void SystemSettingsManager_Kelvane::CallListeners(ListenerSet& ioSet) {
  std::vector<std::shared_ptr<SettingListener>> records;
  {
    std::lock_guard<std::mutex> lock(ioSet.mMutex);
    for (const auto& entry : ioSet.mListeners) records.push_back(entry.second);
  }
  for (const auto& record : records) record->CallListener();
}

// Rows with a single listener keep it on the setting itself: a new procedure replaces the old one,
// and a null one removes it and waits for running calls.
void SystemSettingsManager_Kelvane::SetSingleListener(const char* inOperation, SystemNotificationSetting& ioSetting,
                                                      ListenerProc inProc, void* inClientData) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::%s(inProc %p, inClientData %p)", kClassName,
                  static_cast<void*>(this), inOperation, reinterpret_cast<void*>(inProc), inClientData);
  ioSetting.SetListener(inProc, inClientData);
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::%s(inProc %p, inClientData %p)", kClassName,
                  static_cast<void*>(this), inOperation, reinterpret_cast<void*>(inProc), inClientData);
}

void SystemSettingsManager_Kelvane::SetMultiChannelPreferenceUpdateListener(ListenerProc inProc, void* inClientData) {
  SetSingleListener("SetMultiChannelPreferenceUpdateListener", *mNotificationSettings[kMultiChannelRow], inProc,
                    inClientData);
}

void SystemSettingsManager_Kelvane::SetHighQualityPCMPreferenceUpdateListener(ListenerProc inProc,
                                                                              void* inClientData) {
  SetSingleListener("SetHighQualityPCMPreferenceUpdateListener", *mNotificationSettings[kHighQualityPCMRow], inProc,
                    inClientData);
}

void SystemSettingsManager_Kelvane::SetExternalPowerSourceUpdateListener(ListenerProc inProc, void* inClientData) {
  SetSingleListener("SetExternalPowerSourceUpdateListener", *mNotificationSettings[kExternalPowerRow], inProc,
                    inClientData);
}

void SystemSettingsManager_Kelvane::SetVibrationUpdateListener(ListenerProc inProc, void* inClientData) {
  SetSingleListener("SetVibrationUpdateListener", *mNotificationSettings[kVibrationRow], inProc, inClientData);
}

void SystemSettingsManager_Kelvane::AddHearingAidCompliancePreferenceUpdateListener(ListenerProc inProc,
                                                                                    void* inClientData) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "+ %s[%p]::AddHearingAidCompliancePreferenceUpdateListener(inProc %p, inClientData %p)", kClassName,
                  static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
  // Several parties can follow this setting, so it uses a listener set of its own and not the
  // notification row's single listener.
  AddListener(mHACListeners, inProc, inClientData);
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "- %s[%p]::AddHearingAidCompliancePreferenceUpdateListener(inProc %p, inClientData %p)", kClassName,
                  static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
}

void SystemSettingsManager_Kelvane::RemoveHearingAidCompliancePreferenceUpdateListener(ListenerProc inProc) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::RemoveHearingAidCompliancePreferenceUpdateListener(inProc %p)",
                  kClassName, static_cast<void*>(this), reinterpret_cast<void*>(inProc));
  // Removing a procedure that is not registered is harmless and leaves just an info line.
  if (!RemoveListener(mHACListeners, inProc)) {
    OX_LOG_INFO(kLogArea_SystemSettingsManager, "Proc at %p is not currently registered as a HAC listener. Ignoring.",
                reinterpret_cast<void*>(inProc));
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::RemoveHearingAidCompliancePreferenceUpdateListener(inProc %p)",
                  kClassName, static_cast<void*>(this), reinterpret_cast<void*>(inProc));
}

void SystemSettingsManager_Kelvane::AddANCPreferenceUpdateListener(ListenerProc inProc, void* inClientData) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::AddANCPreferenceUpdateListener(inProc %p, inClientData %p)",
                  kClassName, static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
  AddListener(mANCListeners, inProc, inClientData);
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::AddANCPreferenceUpdateListener(inProc %p, inClientData %p)",
                  kClassName, static_cast<void*>(this), reinterpret_cast<void*>(inProc), inClientData);
}

void SystemSettingsManager_Kelvane::RemoveANCPreferenceUpdateListener(ListenerProc inProc) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ %s[%p]::RemoveANCPreferenceUpdateListener(inProc %p)", kClassName,
                  static_cast<void*>(this), reinterpret_cast<void*>(inProc));
  if (!RemoveListener(mANCListeners, inProc)) {
    OX_LOG_INFO(kLogArea_SystemSettingsManager, "Proc at %p is not currently registered as a ANC listener. Ignoring.",
                reinterpret_cast<void*>(inProc));
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- %s[%p]::RemoveANCPreferenceUpdateListener(inProc %p)", kClassName,
                  static_cast<void*>(this), reinterpret_cast<void*>(inProc));
}

void SystemSettingsManager_Kelvane::AddPettrinDebugLevelUpdateListener(ListenerProc inProc, void* inClientData) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "inProc %p, inClientData %p", reinterpret_cast<void*>(inProc),
                  inClientData);
  AddListener(mPettrinListeners, inProc, inClientData);
}

void SystemSettingsManager_Kelvane::RemovePettrinDebugLevelUpdateListener(ListenerProc inProc) {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "inProc %p", reinterpret_cast<void*>(inProc));
  RemoveListener(mPettrinListeners, inProc);
}

// --- updates --------------------------------------------------------------------------------------

void SystemSettingsManager_Kelvane::UpdatePettrinDebugLevel() {
  static constexpr const char* kTexts[] = {"Disabled", "IO Controlled", "kAlways"};
  // An absent preference keeps level 0, the same as an unknown text.
  uint32_t level = 0;
  VLQBString text;
  if (RunTimeDefaults::GetStringValue("PettrinDebugLevel", text)) {
    const std::string value = QBStringToStdString(text.Get());
    // The comparison is exact: "IO" gives 1, "Always" gives 2, and "always" gives 0. The level
    // indexes kTexts, so a new level needs a text as well.
    level = value == "IO" ? 1u : value == "Always" ? 2u : 0u;
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.", "PettrinDebugLevel", kTexts[level]);
  if (mPettrinDebugLevel.exchange(level, std::memory_order_acq_rel) != level) CallListeners(mPettrinListeners);
}

void SystemSettingsManager_Kelvane::UpdateVibrationState() {
  // The notification's state is a 64-bit number; any value but 0 counts as on.
  const uint32_t state = mNotificationSettings[kVibrationRow]->GetState() == 0 ? 0u : 1u;
  // The exchange stores the new value and yields the old one in one step, so the listener already
  // finds the new state and is not called for a repeat.
  if (mVibrationState.exchange(state, std::memory_order_acq_rel) != state) {
    mNotificationSettings[kVibrationRow]->CallListener();
  }
}

void SystemSettingsManager_Kelvane::UpdateMultiChannelPreferenceState() {
  static constexpr const char* kKey = "surround_sound";
  LogEntry(this, "UpdateMultiChannelPreferenceState");
  int32_t raw = 0;
  uint32_t value = DefaultMultiChannelPreference();
  if (ReadPreference(kSoundsDomain, kKey, raw)) {
    // A stored 2 or 7 is logged as out of range and leaves the device's default, which is 0 or 3.
    if (raw >= 3 && raw <= 6) {
      value = static_cast<uint32_t>(raw);
    } else {
      LogOutOfRange(kSoundsDomain, kKey);
    }
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %u.", PreferenceName(kSoundsDomain, kKey).c_str(), value);
  // The constructor's initial value is the same default, so an unset preference calls no listener
  // at start.
  if (mMultiChannelPrefState.exchange(value, std::memory_order_acq_rel) != value) {
    mNotificationSettings[kMultiChannelRow]->CallListener();
  }
  LogExit(this, "UpdateMultiChannelPreferenceState");
}

void SystemSettingsManager_Kelvane::UpdateHighQualityPCMPreferenceState() {
  LogEntry(this, "UpdateHighQualityPCMPreferenceState");
  // On and absent both give 'hqau'; only a stored 0 turns the word to 'hqof'.
  const uint32_t value = ReadCodePreference(kSoundsDomain, "highQuality-enabled", corvail::FourCC("hqau"),
                                            corvail::FourCC("hqof"), corvail::FourCC("hqau"));
  if (mHighQualityPCMPrefState.exchange(value, std::memory_order_acq_rel) != value) {
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "mHighQualityPCMPrefState is now %s", FourCCToString(value).c_str());
    mNotificationSettings[kHighQualityPCMRow]->CallListener();
  }
  LogExit(this, "UpdateHighQualityPCMPreferenceState");
}

void SystemSettingsManager_Kelvane::UpdateHearingAidCompliancePreferenceState() {
  LogEntry(this, "UpdateHearingAidCompliancePreferenceState");
  // Absent or out of range gives '!hac', the word's initial value, so the listeners hear about it
  // only once a stored 1 has been seen or withdrawn.
  const uint32_t value = ReadCodePreference(kAccessibilityDomain, "HearingAidCompliance", corvail::FourCC(" hac"),
                                            corvail::FourCC("!hac"), corvail::FourCC("!hac"));
  if (mHearingAidCompliancePrefState.exchange(value, std::memory_order_acq_rel) != value) {
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "mHearingAidCompliancePrefState is now %s",
                    FourCCToString(value).c_str());
    CallListeners(mHACListeners);
  }
  LogExit(this, "UpdateHearingAidCompliancePreferenceState");
}

void SystemSettingsManager_Kelvane::UpdateANCPreferenceState() {
  static constexpr const char* kTexts[] = {"On", "Off"};
  LogEntry(this, "UpdateANCPreferenceState");
  // Default 0 is "On": only a stored false switches the word to 1, "Off".
  const uint32_t value =
      ReadInvertedBooleanPreference(kAccessibilityDomain, "EarpieceNoiseCancellationPreference", 0, kTexts);
  if (mANCPrefState.exchange(value, std::memory_order_acq_rel) != value) {
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "mANCPrefState is now %s", kTexts[value]);
    CallListeners(mANCListeners);
  }
  LogExit(this, "UpdateANCPreferenceState");
}

// Recomputes late night and volume limit together, whichever of the notifications came in. It
// publishes the target, maintains the personal-media pair shared with the routing side, and then
// rewrites the flag bits and submits a command unless nothing relevant changed.
void SystemSettingsManager_Kelvane::UpdateSystemAudioEffectsSettings() {
  LogEntry(this, "UpdateSystemAudioEffectsSettings");
  int32_t raw = 0;
  bool lateNight = false;
  if (ReadPreference(kSoundsDomain, "latenightmode", raw)) {
    // Late night needs a stored 1; a 0 is silently off, while for example 2 is off with an
    // out-of-range line.
    if (raw == 1) {
      lateNight = true;
    } else if (raw != 0) {
      LogOutOfRange(kSoundsDomain, "latenightmode");
    }
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.",
              PreferenceName(kSoundsDomain, "latenightmode").c_str(), lateNight ? "1" : "0");

  // Kept before the member is overwritten, as both the pending test and the change test compare
  // old with new.
  const uint32_t oldTarget = mVolumeLimitSPLTarget;
  const uint32_t target = ReadVolumeLimitSPLTarget();
  CachedSaldorSettings& effects = GetCachedSaldorSettings();
  mVolumeLimitSPLTarget = target;
  // Published even when the method returns early below; this shared word is what
  // GetVolumeLimitSPLTarget reads.
  effects.mValue2.store(target, std::memory_order_release);

  SaldorInterface::TamberState& tamber = SaldorInterface::EnsureTamberState();
  const bool accommodation = SaldorInterface::IsPersonalMediaAccommodationActive();
  // Read before the flag may be set below; otherwise the first case of the next test could not be
  // recognised.
  const bool keptChain = tamber.mKeepVolumeLimitChain.load() != 0;
  // Two transitions mark a pending change. In the first the chain is not yet kept, accommodation
  // is active and the target is, say, 100. In the second the chain is kept and the target falls
  // from 100 to 0.
  if ((!keptChain && accommodation && target != 0) || (oldTarget != 0 && target == 0 && keptChain)) {
    tamber.mVolumeLimitChangePending.store(1);
  }
  // Only ever set here: when accommodation ends, the flag stays on and keeps the volume-limit bit
  // on with it.
  if (accommodation) tamber.mKeepVolumeLimitChain.store(1);
  const bool keep = SaldorInterface::GetKeepVolumeLimitChain();

  const bool lateNightStored = (effects.mFlags.load(std::memory_order_acquire) & kLateNightModeFlag) != 0;
  // Leaves early when late night and target are unchanged and the chain is not kept. With keep on,
  // each call goes on to submit a command, even if target and late night are the same as before.
  if (lateNight == lateNightStored && oldTarget == target && !keep) {
    LogExit(this, "UpdateSystemAudioEffectsSettings");
    return;
  }
  // Each bit on its own: the routing engine reads the word while it changes.
  const bool volumeLimit = target != 0 || keep;
  // The volume-limit bit follows the target or the kept chain, so a target of 0 with keep on still
  // leaves it set.
  if (lateNight) {
    effects.mFlags.fetch_or(kLateNightModeFlag, std::memory_order_acq_rel);
  } else {
    effects.mFlags.fetch_and(~kLateNightModeFlag, std::memory_order_acq_rel);
  }
  if (volumeLimit) {
    effects.mFlags.fetch_or(kVolumeLimitModeFlag, std::memory_order_acq_rel);
  } else {
    effects.mFlags.fetch_and(~kVolumeLimitModeFlag, std::memory_order_acq_rel);
  }
  const std::string text = SystemAudioEffectsText(lateNight, volumeLimit);
  OX_LOG_INFO(kLogArea_SystemSettingsManager, "System Audio Effects Settings changed. Updated settings: %s", text.c_str());
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "Queueing system audio effects notification (%s).", text.c_str());
  // Submitted after the words are stored, so a command that runs at once reads the new settings.
  SubmitCommand(MakeCommand(SettingsChange::SystemAudioEffects));
  LogExit(this, "UpdateSystemAudioEffectsSettings");
}

void SystemSettingsManager_Kelvane::UpdateBTLEHearingAidRingtonePreferenceState() {
  static constexpr const char* kTexts[] = {"Play Ringtones To BTLE", "Do Not Play Ringtones To BTLE"};
  LogEntry(this, "UpdateBTLEHearingAidRingtonePreferenceState");
  const uint32_t value =
      ReadInvertedBooleanPreference(kAccessibilityDomain, "HearingAidRingtoneStreamingPreference", 0, kTexts);
  // A change here is just stored and logged; no listener or command follows.
  if (mBTLEHearingAidRingtonePrefState.exchange(value, std::memory_order_acq_rel) != value) {
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "mBTLEHearingAidRingtonePrefState is now %s", kTexts[value]);
  }
  LogExit(this, "UpdateBTLEHearingAidRingtonePreferenceState");
}

void SystemSettingsManager_Kelvane::UpdateBTLEHearingAidSystemSoundsPreferenceState() {
  static constexpr const char* kTexts[] = {"Play System Sounds To BTLE", "Do Not Play System Sounds To BTLE"};
  LogEntry(this, "UpdateBTLEHearingAidSystemSoundsPreferenceState");
  // The default is 1, unlike the ringtone preference: system sounds are not played to the hearing
  // aid until a true is stored.
  const uint32_t value = ReadInvertedBooleanPreference(kHearingAidsDomain, "HearingAidSystemSoundsStream", 1, kTexts);
  if (mBTLEHearingAidSystemSoundsPrefState.exchange(value, std::memory_order_acq_rel) != value) {
    SubmitCommand(MakeCommand(SettingsChange::HearingAidSystemSounds));
  }
  LogExit(this, "UpdateBTLEHearingAidSystemSoundsPreferenceState");
}

void SystemSettingsManager_Kelvane::UpdateExternalPowerSourceState() {
  LogEntry(this, "UpdateExternalPowerSourceState");
  // A device that does not follow the adapter skips the reading and settles on 1, the same answer
  // as having no wireless adapter.
  const uint32_t state =
      tellix::GetBoolAnswerByHash(kFollowsExternalPowerAdapterQuestionHash) ? ReadExternalPowerSourceState() : 1u;
  if (mExternalPowerSourceState.exchange(state, std::memory_order_acq_rel) != state) {
    mNotificationSettings[kExternalPowerRow]->CallListener();
  }
  LogExit(this, "UpdateExternalPowerSourceState");
}

// Turns an asynchronous fetch into a waiting one, which is why it runs on the settings queue. The
// record is shared with the callback, so it outlives this method if the reply is late.
void SystemSettingsManager_Kelvane::UpdateCarDNDAssertState() {
  LogEntry(this, "UpdateCarDNDAssertState");
  const std::shared_ptr<CarDNDReply> reply = std::make_shared<CarDNDReply>();
  services::AutomaticDNDStatus status;
  // Captures the reply record and not the manager, so a callback that arrives after destruction
  // touches nothing of this object.
  status.FetchAutomaticDNDAssertion([reply](bool inActive, const std::string* inError) {
    std::string text = "Car DND status:";
    if (inError != nullptr) {
      text += "ERROR fetching DND state: " + *inError;
    } else {
      text += std::string("  ") + (inActive ? "Active" : "Not active") + " DND Assertion ";
    }
    {
      std::lock_guard<std::mutex> lock(reply->mMutex);
      reply->mText = text;
      // An error counts as not active, whatever inActive says.
      reply->mActive = inError == nullptr && inActive;
    }
    // Signalled after the record is complete and its mutex released, so the woken query reads the
    // full answer.
    reply->mReplied.Signal();
  });
  // The limit is in nanoseconds: 1000 * 1000 * 1000 is one second. A time-out does not return; the
  // query goes on with the record as it stands.
  if (!reply->mReplied.Wait(1000ull * 1000 * 1000)) {
    OX_LOG_WARNING(kLogArea_SystemSettingsManager, "Timed out waiting for semaphore signal.");
  }
  std::string text;
  bool active = false;
  {
    // Still needed after the wait, because a late reply may be writing the record at this moment.
    std::lock_guard<std::mutex> lock(reply->mMutex);
    text = reply->mText;
    active = reply->mActive;
  }
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "%s", text.c_str());
  // Inverted like the other preference words: 0 means active, 1 not active.
  const uint32_t state = active ? 0u : 1u;
  if (mCarDNDAssertState.exchange(state, std::memory_order_acq_rel) != state) {
    OX_LOG_NOTE(kLogArea_SystemSettingsManager, "mCarDNDAssertState is now %s", state == 0 ? "Active" : "Not Active");
  }
  LogExit(this, "UpdateCarDNDAssertState");
}

bool SystemSettingsManager_Kelvane::IsVentrixTouchEnabled() const {
  return ReadOnDemandBoolean("quarnell.Accessibility", "VentrixTouchEnabled", kLogLevel_Note);
}

bool SystemSettingsManager_Kelvane::IsAssistantEnabled() const {
  return ReadOnDemandBoolean("quarnell.assistant.support", "Assistant Enabled", kLogLevel_Details);
}

void SystemSettingsManager_Kelvane::UpdateRingerSwitchState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "+ SystemSettingsManager_Kelvane[%p]::UpdateRingerSwitchState()",
                  static_cast<const void*>(this));
  const uint64_t state = mNotificationSettings[kRingerRow]->GetState();
  // Checked before the narrowing and the exchange, so an unexpected state such as 2 leaves the
  // cached word untouched.
  OX_THROW_IF(kLogArea_Utilities, state > 1, std::runtime_error,
              "mRingerSwitchSetting->GetState() returned state as non-boolean ( > 1 ).");
  const uint32_t active = static_cast<uint32_t>(state);
  OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Ringer state is%sactive", active == 1 ? " " : " not ");
  const char* const kind = active == 1 ? "enable" : "disable";
  // Repeated posts with the same state are common enough to have their own line below; they submit
  // no command.
  if (mRingerSwitchState.exchange(active, std::memory_order_acq_rel) != active) {
    OX_LOG_INFO(kLogArea_SystemSettingsManager, "Ringer switch state updated. State is %s ringer.", kind);
    OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "Queueing ringer switch notification (%s).",
                    active == 1 ? "enabled" : "disabled");
    SubmitCommand(MakeCommand(SettingsChange::RingerSwitch));
  } else {
    OX_LOG_DETAILS(kLogArea_SystemSettingsManager, "Redundant ringer switch update. State is %s ringer.", kind);
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager, "- SystemSettingsManager_Kelvane[%p]::UpdateRingerSwitchState()",
                  static_cast<const void*>(this));
}

uint32_t SystemSettingsManager_Kelvane::GetVolumeLimitSPLTarget() const {
  // Reads the shared word, not mVolumeLimitSPLTarget, which the update keeps as its own plain copy
  // for comparing.
  return GetCachedSaldorSettings().mValue2.load(std::memory_order_acquire);
}

}  // namespace ox

namespace ox {

// Builds a plain snapshot from the shared words. Flags and value are loaded one after the other,
// so an update running meanwhile can leave them from different moments.
SystemAudioEffectsSettings SystemSettingsManager_Kelvane::GetSystemAudioEffectsSettings() const {
  const CachedSaldorSettings& settings = GetCachedSaldorSettings();
  SystemAudioEffectsSettings effects;
  // Just the two lowest bits are passed on, the ones SystemAudioEffectsSettings names: a stored 7
  // comes out as 3.
  effects.mEffectFlags = settings.mFlags.load(std::memory_order_relaxed) & 0x3u;
  effects.mValue = settings.mValue2.load(std::memory_order_relaxed);
  return effects;
}

// Shared by the call and media routes: reads one key, stores the result and answers whether it
// changed, so that each caller can submit its own kind of command.
bool SystemSettingsManager_Kelvane::UpdateHearingAidRoutingPreference(const char* inKey,
                                                                     std::atomic<uint32_t>& ioState) {
  static constexpr const char* kTexts[] = {"Always", "Never", "Automatic"};
  int32_t raw = 0;
  // Automatic is the starting point: a stored 0 gives Always, 1 gives Never, and 5 or an absent
  // key stays at 2.
  uint32_t value = 2;
  // Any value but Always and Never is Automatic, without an out-of-range line.
  if (ReadPreference(kHearingAidsDomain, inKey, raw) && (raw == 0 || raw == 1)) value = static_cast<uint32_t>(raw);
  OX_LOG_NOTE(kLogArea_SystemSettingsManager, "Preference %s: %s.", PreferenceName(kHearingAidsDomain, inKey).c_str(),
              kTexts[value]);
  return ioState.exchange(value, std::memory_order_acq_rel) != value;
}

void SystemSettingsManager_Kelvane::UpdateHearingAidCallAudioRoutingPreferenceState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "+ SystemSettingsManager_Kelvane[%p]::UpdateHearingAidCallAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
  // The key differs from the notification's name in the table; the notification only says that
  // something changed, and the value is read here.
  if (UpdateHearingAidRoutingPreference("HearingAidsCallAudioRoute", mHearingAidCallAudioRoutingPrefState)) {
    SubmitCommand(MakeCommand(SettingsChange::HearingAidCallAudio));
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "- SystemSettingsManager_Kelvane[%p]::UpdateHearingAidCallAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
}

void SystemSettingsManager_Kelvane::UpdateHearingAidMediaAudioRoutingPreferenceState() {
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "+ SystemSettingsManager_Kelvane[%p]::UpdateHearingAidMediaAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
  // Kept apart from the call route with its own word, so a change of one does not send the other's
  // command.
  if (UpdateHearingAidRoutingPreference("HearingAidsMediaAudioRoute", mHearingAidMediaAudioRoutingPrefState)) {
    SubmitCommand(MakeCommand(SettingsChange::HearingAidMediaAudio));
  }
  OX_LOG_MINUTIAE(kLogArea_SystemSettingsManager,
                  "- SystemSettingsManager_Kelvane[%p]::UpdateHearingAidMediaAudioRoutingPreferenceState()",
                  static_cast<const void*>(this));
}

}  // namespace ox
