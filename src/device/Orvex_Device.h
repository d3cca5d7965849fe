// The published virtual device (OXT): what the host's clients open. It owns no hardware: while a
// route is active it stands in front of that route's aggregate device (the route device) and
// hands it clocks, rates, buffer sizes and the one client IO procedure; its IO monitor keeps the
// host's IO thread out while what stands behind the device changes.
// Threads: host request threads and the route-changing thread, all under the state mutex, which
// is the process-wide Global Routing Mutex. The route device's IO thread enters only through
// ClientIOProcTrampoline: it try-locks the IO monitor, never blocks, never allocates and hands
// what it may not do to other threads (the realtime messenger, the asynchronous executor).
// The counters, the stop flag and the IO-thread record are atomics for that reason.
// Lock order: the routing mutex, then the IO monitor. A thread holding the monitor never waits
// for the routing mutex; it lets the monitor go first (a failed route change does). The one
// exception is the end of an engine start's lending, which takes back a routing mutex its thread
// owned throughout (see RoutingMutex).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "routing/base/DeviceIdentity.h"
#include "hal/IOMonitor.h"
#include "objects/ObjectPublicationChanges.h"
#include "hal/HP_Device.h"
#include "ports/PortManager.h"
#include "utilities/LockedString.h"
#include "utilities/RealtimeMessenger.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class AggregateDevice;
class HP_Control;
class Object;
class Orvex_DeviceControlProperty;
class Orvex_DevicePropertyManager;
class Orvex_Stream;
class Orvex_LevelControl;
class VirtualStream;
class WorkgroupIntervalHolder;
struct DeviceState;
struct ExternalVolumeHandlerRecord;
struct SystemSoundVolumeCap;

// The route activation triggers: '2ear', 'auto', 'away', 'btbp', 'btdt', 'cpvc', 'davc', 'dict',
// 'hdvc', 'home', 'hstr', 'post', 'rais', 'uibp', 'vehb', 'voic', 'whbp'.
bool IsValidRouteActivationTrigger(uint32_t inTrigger);

class Orvex_Device : public HP_Device {
 public:
  // Destroys one object a route change let go (a route device or a route-side control), after the
  // change. Left unexecuted it keeps the object alive for the rest of the process.
  class RouteObjectReleaseCommand : public DestroyedObjectList::Command {
   public:
    explicit RouteObjectReleaseCommand(std::shared_ptr<Object> inObject) : mObject(std::move(inObject)) {}
    ~RouteObjectReleaseCommand() override;
    void Execute() override { mObject.reset(); }

   private:
    std::shared_ptr<Object> mObject;
  };

  // The host object of class 'adev' under the system object, the device, its Initialize and the
  // state mutex registration. VLException with the host's status when it refuses the object;
  // Initialize's failures pass on (the device is deleted first).
  static Orvex_Device* Create(HP_HardwarePlugIn* inPlugIn, const DeviceIdentity& inIdentity, uint32_t inVisibility,
                              bool inSharing);

  Orvex_Device(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, const DeviceIdentity& inIdentity,
               uint32_t inVisibility, bool inSharing);
  ~Orvex_Device() override;

  // Throws std::logic_error "Error during creating workgroup interval for OXT %s" when the IO
  // workgroup interval is refused.
  void Initialize() override;
  // Requires the engine stopped and the IO monitor free for the caller ("Precondition failure.").
  void Teardown() override;

  std::string GetDescription() const override { return mDescription.Get(); }
  bool IsHidden() const override { return mVisibility != 1; }
  QBStringRef CreateNameString() const override;
  QBStringRef CreateManufacturerString() const override;
  QBStringRef CreateUIDString() const override { return CopyDeviceUID(); }
  bool CanBeDefault(bool /*inIsInput*/, bool /*inIsSystemDefault*/) const override { return true; }
  // The state mutex is the Global Routing Mutex; it is never destroyed here.
  void CreateStateMutex() override;
  void DestroyStateMutex() override;
  QBStringRef CopyDeviceUID() const;

  // --- properties: the catalogue of what the device answers itself, what goes unchanged to the
  // route device or the output volume control, and what the base answers
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  // The port-ID set of a direction; the caller holds the state mutex ("Precondition failure.").
  const std::set<uint32_t>& GetPorts(bool inIsOutput) const;
  // Sub-port IDs of every input stream's associated ports, at 'pacs' or 'pasb'.
  static std::vector<uint32_t> CollectInputSubPorts(const Orvex_Device* inDevice,
                                                    const CorvailPropertyAddress& inSubPortsAddress);
  // The IDs of the published port objects standing for the ports, filtered by direction.
  static std::set<uint32_t> CollectPortIDs(const PortList& inPorts, CorvailPropertyScope inScope);
  // Switches the route device's DSP of one direction and records the device's changed addresses.
  void SetEnhancementProcessingEnabled(bool inIsInput, bool inEnable, ChangedPropertyList& ioChanges);
  // Tells a speech-detection device's route device so ('sddr').
  void IdentifySpeechDetectionDevice();

  // --- tuning and DSP pushed onto the route device
  // Loads the sound auto-configuration strips that match the route device's state; logs failures.
  void HandleSoundAutoConfigChange();
  void HandleTamberEnableStateChange(uint32_t inEnabled, uint32_t inCategory, uint32_t inMode);
  // The route device's DSP takes the camera direction and field of view ('spre') or microphones ('mcam').
  void ApplyCameraParameters(QBDictionaryRef inParameters, uint32_t inMode);
  // Every output stream re-reads its underlying stream's format; the caller holds no IO lock.
  void HandleStreamFormatPreferenceChange();
  // A client's external volume handler record ('xvol'), after the write's common checks: 'unop'
  // for any scope but output, then '!siz' unless 16 bytes, 'what' without the output volume
  // control, 'nope' for a callback the host did not issue or while another one is held.
  void RegisterClientVolumeHandler(CorvailPropertyScope inScope, uint32_t inDataSize, const void* inData);
  // Sets the format on the underlying stream inside a configuration change and tells clients;
  // the caller holds the state mutex and no IO lock; the stream's refusal passes on.
  void SetHardwareStreamFormat(const CorvailStreamBasicDescription& inFormat, VirtualStream& inStream);

  // --- IO monitor protocol of the command machinery
  // A command queued on the IO thread also raises mCommandsPending for the cycle's end.
  void ExecuteCommand(HP_DeviceCommand* inCommand) override;
  bool CanRunCommandNow(const HP_DeviceCommand* inCommand) const override;
  bool BeginCommand(const HP_DeviceCommand* inCommand, uint32_t& outSavedState) override;
  void EndCommand(uint32_t inSavedState) override;
  // On the IO thread, a start or null-stop command is handed to a normal thread instead.
  void RunPendingCommands() override;
  IOMonitor* GetIOMonitor() const override { return &mIOMonitor; }

  // --- the single client IO procedure ('nope' "only a single IOProc is supported")
  CorvailDeviceIOProcID CreateIOProcID(CorvailDeviceIOProc inProc, void* inClientData) override;
  CorvailDeviceIOProcID CreateIOProcIDWithClockedProc(CorvailDeviceIOProc inProc, void* inClientData) override;
  void AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) override;
  void Do_AddIOProc(CorvailDeviceIOProc inProc, void* inClientData) override;
  void StartIOProc(CorvailDeviceIOProcID inProc) override;
  void Do_StartIOProc(CorvailDeviceIOProcID inProc) override;
  void Do_StartIOProcAtTime(CorvailDeviceIOProcID inProc, const CorvailTimeStamp& inStartTime,
                            uint32_t inStartFlags) override;
  void StopIOProc(CorvailDeviceIOProcID inProc) override;
  void SetIOProcStreamUsage(CorvailDeviceIOProcID inProc, bool inIsInput, uint32_t inNumberStreams,
                            const uint32_t* inStreamIsOn) override;

  // --- the IO engine: the route device's IO of one kind
  bool IsIOEngineRunning() const override;
  void StartIOEngine(bool inIsNullIOProc) override;
  void StartIOEngineAtTime(const CorvailTimeStamp& inStartTime, uint32_t inStartFlags, bool inIsNullIOProc) override;
  void StopIOEngine(bool inIsNullIOProc) override;
  // Waits at most 100 x 5 ms for a stop requested on the IO thread to finish.
  void WaitForStopToFinish();
  // The route device's client IO procedure; the client data is the device.
  static CorvailStatus ClientIOProcTrampoline(CorvailObjectID inDevice, const CorvailTimeStamp* inNow,
                                              const CorvailBufferList* inInputData,
                                              const CorvailTimeStamp* inInputTime, CorvailBufferList* outOutputData,
                                              const CorvailTimeStamp* inOutputTime, void* inClientData);

  // --- time, rates and buffer sizes, all the route device's; refused without one
  void GetCurrentTime(CorvailTimeStamp& outTime) override;
  void TranslateTime(const CorvailTimeStamp& inTime, CorvailTimeStamp& outTime) override;
  void GetNearestStartTime(CorvailTimeStamp& ioRequestedStartTime, uint32_t inFlags) override;
  double GetNominalSampleRate() const override;
  double GetActualSampleRate() const override;
  uint32_t GetLatency(bool inIsInput) const override;
  uint32_t GetSafetyOffset(bool inIsInput) const override;
  uint32_t GetMinimumIOBufferFrameSize() const override;
  uint32_t GetMaximumIOBufferFrameSize() const override;
  void SetIOBufferFrameSize(uint32_t inSize) override;
  void SetIOBufferFrameSizeSilently(uint32_t inSize) override;
  // Always 'unop': the device's buffer size follows the route device.
  void IOBufferFrameSizeChanged(bool inNotify, std::vector<CorvailPropertyAddress>* ioAddresses) override;
  // Writes the size to the route device ('fsiz', or 'qfsz' when quiet) and reads it back.
  void ApplyBufferFrameSize(uint32_t inFrames, bool inNotify);
  // Reads the route device's 'fsiz' into the device's buffer frame size.
  void UpdateIOBufferFrameSize();
  // UpdateIOBufferFrameSize under the state mutex the caller holds, then the property cache.
  void RefreshIOBufferFrameSize();
  uint32_t GetIOCycleCount() const { return mIOCycleCount.load(std::memory_order_relaxed); }
  uint32_t GetLostIOCycleCount() const { return mLostIOCycleCount.load(std::memory_order_relaxed); }
  bool IsStopPending() const { return mStopPending.load(std::memory_order_acquire); }
  // Passes the capture permissions to the route device; nothing without one.
  void SetStreamCaptureFlags();

  // --- device-level control properties: the device's own volume selectors map to 'vlme'
  void MapControlPropertyAddress(const CorvailPropertyAddress& inAddress, CorvailClassID& outClassID,
                                 CorvailPropertyScope& outScope, CorvailPropertyElement& outElement) const override;
  CorvailPropertySelector GetControlPropertySelector(CorvailPropertySelector inDeviceSelector) const override;

  // --- controls
  // Null when the host refuses the object; std::logic_error "Unhandled control class %s." for a
  // class other than 'vlme' and 'mute'; the host's status when it refuses the publication.
  HP_Control* CreateControl(CorvailClassID inClassID, CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  // Never throws; the caller forgets the control in its own fields.
  void DestroyControl(HP_Control* inControl) noexcept;
  // The first per-port control whose element is the given one.
  HP_Control* FindControlByElement(uint32_t inElement) const;

  // --- route hand-over
  // Moves the device, its streams, controls, caches and IO procedure onto the state's route
  // device. Requires the routing mutex and the IO monitor held by the caller, the engine stopped
  // and a route device in the state ("Precondition failure."); std::runtime_error for a missing
  // route-side control. Replaced route objects only join ioChanges' objects to destroy.
  void Reconfigure(const DeviceState& inState, const PortList& inRoutePorts, ObjectPublicationChanges& ioChanges);
  // Stores a changed visibility, rebuilds the description and records the device in the changes.
  void SetVisibilityAndRecordChange(uint32_t inVisibility, ObjectPublicationChanges& ioChanges);

  // --- configuration changes: the IO thread kept out, the running engine kinds stopped and the
  // property caches queueing while something behind the device changes
  // takeIOMonitor: the caller holds the monitor exactly when false. stopAll: every procedure is
  // marked stopped; otherwise the marks stay so that the end can restart the same kinds.
  void BeginInternalConfigurationChange(bool inTakeIOMonitor, bool inStopAll);
  // The caller holds the monitor exactly when releaseIOMonitor, and the state mutex exactly
  // when stateMutexHeld. The caches' queued changes join ioChanges, or go out without a list.
  void EndInternalConfigurationChange(ChangedPropertyList* ioChanges, bool inRestartIOProcs, bool inReleaseIOMonitor,
                                      bool inStateMutexHeld);
  bool IsConfigurationChangeInProgress() const { return mConfigChangeInProgress; }
  // A route change around the attach: the preparation takes the monitor; the completion comes
  // with the monitor and the state mutex released, the failure with the monitor still held
  // (let go before the failure takes the routing mutex).
  // Both restart the procedures that were running, on the route device then attached.
  void PrepareForRouteChange();
  void RouteChangeCompleted(ChangedPropertyList* ioChanges);
  void RouteChangeFailed(ChangedPropertyList* ioChanges);
  // The failure of one change over several devices: every monitor goes before any device ends its
  // change, which takes the routing mutex and its own monitor back; each failure is logged.
  static void RouteChangesFailed(const std::vector<Orvex_Device*>& inDevices, ChangedPropertyList* ioChanges);
  // The route device's client streams flagged trustworthy or not; nothing without one.
  void SetAggregateIsTrustworthy(bool inTrustworthy);
  // Before a removed device is destroyed: its route device's IO procedure uses no stream, and
  // (with the state mutex and the IO monitor held, the engine stopped) every stream lets go of
  // its underlying stream; that last step's failures are logged, not thrown.
  void PrepareForDestruction();
  // A removed device's property caches let their host listeners go, outside the routing mutex
  // (its destruction holds the device's state mutex, under which a listener's running call could
  // wait for it); called without the routing mutex, once the device's route change ended.
  void ReleasePropertyCaches();
  // Whether the two route devices share an active sub-device; both must have a route device.
  bool SharesHardwareWith(const Orvex_Device& inOther) const;
  // Every stream lets go of its underlying stream (the engine stopped, both locks held).
  void ReleaseUnderlyingStreams();
  // Sets the route device's underlying rates inside a configuration change and tells clients;
  // with a list, the changes join it instead, for a caller that sends it once its locks are free
  // (a route change: letting the routing mutex go there would free it under the change's monitors).
  void ApplyUnderlyingSampleRates(const SampleRateDescription& inRates, ChangedPropertyList* ioLaterChanges = nullptr);

  // --- sample-rate policy
  enum SampleRateAssertion : int32_t {
    kSampleRateAssertion_SharedHardware = 0,
    kSampleRateAssertion_TelephonyRoute = 1,
  };
  struct SampleRateChange {
    bool mChanged;
    SampleRateDescription mTarget;
  };
  SampleRateChange ComputeSampleRateChange(double inRate) const;
  // 'what' without a route device; 'nope' "Sample rate changes are currently blocked by policy."
  // for a new rate while an assertion is held.
  void SetSampleRateSynchronously(double inRate);
  // Adopts the rate on the route device; true when a physical device's rate had to change.
  bool SetActiveDeviceSampleRate(double inRate);
  void UpdateSampleRateAssertion(bool inAssert, SampleRateAssertion inKind);
  size_t GetSampleRateAssertionCount() const { return mSampleRateAssertions.size(); }
  // Follows the route device's telephony rate and hands it the vocoder data; the list as in
  // ApplyUnderlyingSampleRates.
  void HandleTelephonySampleRateChange(ChangedPropertyList* ioLaterChanges = nullptr);

  // --- streams
  // Retires every stream and makes one per client stream of the route device.
  void SynchronizeStreams(AggregateDevice* inRouteDevice, ObjectPublicationChanges& ioChanges);
  // Every stream re-reads its format from the route device's stream at its index.
  void UpdateStreamsFromRouteDevice(ChangedPropertyList& ioChanges);
  bool HasHapticOutputStream() const;

  // --- property caches (made at the first attach)
  Orvex_DevicePropertyManager* GetPropertyManager() const { return mPropertyManager.get(); }
  void SetPropertyManager(std::unique_ptr<Orvex_DevicePropertyManager> inManager);

  // The thread reporting the device's 'goin' change to the host; the routing mutex admits it as
  // it admits the IO thread. Kept apart from the IO monitor's IO-thread record.
  class GoingNotificationScope {
   public:
    explicit GoingNotificationScope(Orvex_Device& inDevice) : mDevice(inDevice) {}
    ~GoingNotificationScope();
    GoingNotificationScope(const GoingNotificationScope&) = delete;
    GoingNotificationScope& operator=(const GoingNotificationScope&) = delete;
    void Record();

   private:
    Orvex_Device& mDevice;
    bool mRecorded = false;
  };
  bool IsReportingGoingOnCurrentThread() const {
    return mGoingNotificationThread.load(std::memory_order_acquire) == VLCurrentThread();
  }

  void UpdateDescription();
  // The calling thread is inside the client IO procedure.
  bool IsIOThread() const { return mIOMonitor.IsOwnedByCurrentThread(); }
  // The routing mutex's test: the calling thread holds the IO monitor or runs the IO cycle.
  static bool CallerHoldsIOMonitor(const Orvex_Device& inDevice);

  // What the processor-overload listener knows: this device, ('over', 'glob', 0) and its message.
  struct OverloadNotification {
    CorvailObjectID mObjectID;
    CorvailPropertyAddress mAddress;
    std::string mMessage;
  };
  // The host listener for processor overloads; the client data is an OverloadNotification.
  // 'what' for another object, no addresses or none matching ('over', 'glob', 0).
  static CorvailStatus OverloadNotificationListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                    const CorvailPropertyAddress inAddresses[], void* inClientData);

  const DeviceIdentity& GetIdentity() const { return mIdentity; }
  uint32_t GetVisibility() const { return mVisibility; }
  bool GetRouteFlag() const { return mRouteFlag; }
  AggregateDevice* GetRouteDevice() const { return mDevice.get(); }
  Orvex_LevelControl* GetOutputVolumeControl() const { return mOutputVolumeControl; }
  HP_Control* GetOutputMuteControl() const { return mOutputMuteControl; }
  Orvex_LevelControl* GetInputVolumeControl() const { return mInputVolumeControl; }
  HP_Control* GetInputMuteControl() const { return mInputMuteControl; }
  const std::vector<HP_Control*>& GetOtherControls() const { return mOtherControls; }
  bool HasOverloadListener() const { return mOverloadListener != nullptr; }
  const WorkgroupIntervalHolder* GetIOWorkgroup() const { return mIOWorkgroup.get(); }

 private:
  struct OverloadListener;

  AggregateDevice& RequireRouteDevice(const char* inMessage) const;
  Orvex_LevelControl& RequireOutputVolumeControl() const;
  void LogVolumeRead(const CorvailPropertyAddress& inAddress, const void* inData) const;
  void LogVolumeWrite(const CorvailPropertyAddress& inAddress, uint32_t inDataSize, const void* inData) const;
  std::set<uint32_t> CollectActiveStreams(CorvailPropertyScope inScope, const std::vector<uint32_t>& inPortTypes) const;
  std::set<uint32_t> CollectConnectedPorts(CorvailPropertyScope inScope,
                                           const std::vector<uint32_t>& inPortTypes) const;
  double GetClientNominalSampleRate(const CorvailPropertyAddress& inAddress) const;
  uint32_t CalculateBufferFrameSize(uint32_t inRequested) const;
  float GetSystemSoundVolumeCapScalar() const;
  void GetPreferredStereoChannels(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  void SetNominalSampleRateForClient(double inRate);
  void ReleaseReplacedRouteDevice(const DeviceState& inState, ObjectPublicationChanges& ioChanges);
  void RebindRouteSideControl(size_t inSlot, const std::shared_ptr<Object>& inControl,
                              ObjectPublicationChanges& ioChanges);
  void UpdatePortIDs(const PortList& inRoutePorts, ChangedPropertyList& ioChanges);
  void RebuildPortVolumeControls(const DeviceState& inState);
  bool CarriesTelephonyPort() const;
  void EndRouteChange(ChangedPropertyList* ioChanges, bool inMonitorHeld);
  class IOThreadCommandHandoff;

  // The hand-off of IO-thread commands lives in the IO part; see RunPendingCommands.
  IOThreadCommandHandoff* NewCommandHandoff();
  void ReleaseCommandHandoff() noexcept;
  void HandOffFromIOThread(HP_DeviceCommand* inCommand) noexcept;
  void CreateControls();
  void InstallOverloadListener();
  void ThrowUnlessSingleIOProc(bool inCheckClockedList) const;
  void StartIOEngineOfKind(bool inIsNullIOProc, const CorvailTimeStamp* inStartTime, uint32_t inStartFlags);
  void StartIOProcOfKind(CorvailDeviceIOProcID inProc, const CorvailTimeStamp* inStartTime, uint32_t inStartFlags);
  void ReportLostIOCycles(uint32_t inLost) const;
  double ReadRouteDeviceFloat64(CorvailPropertySelector inSelector, const char* inWhat) const;
  uint32_t ReadRouteDeviceUInt32(CorvailPropertySelector inSelector, CorvailPropertyScope inScope,
                                 const char* inWhat) const;
  CorvailValueRange ReadBufferFrameSizeRange() const;

  const DeviceIdentity mIdentity;
  // Made once: the IO thread's lines name the device without building text.
  const std::string mIdentityText;
  uint32_t mVisibility;
  VLQBString mUID;
  bool mInputEnhancementEnabled = true;
  bool mOutputEnhancementEnabled = true;
  std::set<int32_t> mSampleRateAssertions;
  std::unique_ptr<Orvex_DevicePropertyManager> mPropertyManager;
  // The IO cycle's fields, together on their own cache lines: the monitor's try-locks, the
  // cycle counters and the command hand-off.
  alignas(64) mutable IOMonitor mIOMonitor;
  std::atomic<uint32_t> mIOCycleCount{0};
  std::atomic<uint32_t> mLostIOCycleCount{0};
  // Raised (release) when a command was queued; the cycle reads this flag beside the monitor's
  // IO-thread record instead of the base's command list.
  std::atomic<bool> mCommandsPending{false};
  // Owned by the device, handed to the messenger only while it carries commands.
  IOThreadCommandHandoff* mCommandHandoff;
  // End of the IO cycle's fields.
  alignas(64) std::unique_ptr<Orvex_DeviceControlProperty> mControlProperty;
  Orvex_LevelControl* mOutputVolumeControl = nullptr;
  std::vector<HP_Control*> mOtherControls;
  HP_Control* mOutputMuteControl = nullptr;
  Orvex_LevelControl* mInputVolumeControl = nullptr;
  HP_Control* mInputMuteControl = nullptr;
  std::shared_ptr<AggregateDevice> mDevice;
  // The route-side controls the four controls are bound to: output volume, output mute, input
  // volume, input mute. Kept until a route change lets them go.
  std::array<std::shared_ptr<Object>, 4> mRouteSideControls;
  // Replaced route objects the route change could not take; destroyed when it ends.
  std::vector<std::shared_ptr<Object>> mUnreleasedRouteObjects;
  std::set<uint32_t> mInputPortIDs;
  std::set<uint32_t> mOutputPortIDs;
  std::unique_ptr<OverloadListener> mOverloadListener;
  // Ended by route changes outside the routing mutex, read under it.
  std::atomic<bool> mConfigChangeInProgress{false};
  std::atomic<bool> mStopPending{false};
  bool mRouteFlag;
  std::unique_ptr<WorkgroupIntervalHolder> mIOWorkgroup;
  LockedString mDescription;
  std::atomic<VLThreadID> mGoingNotificationThread{kVLNoThread};
};

}  // namespace ox
