// The plug-in object: what the host's factory call builds, the routing-engine choice, the wait
// for the host's start-up and the deferred initialisation that brings up the managers, the
// custom selectors under the routing mutex. It makes the collaborators that run route changes
// (RouteChangeRunner), parse requests (RouteRequestParser), publish devices and answer queries
// (PlugInPublication), keep colistening (PlugInColistening) and report its state
// (PlugInDiagnostics).
// Threads: InitializeWithObjectID on the host's request thread; the 'inot' listener and the
// deferred initialisation on the host's notification thread; property operations on any host
// request thread; the hang-up handler on a global queue, the system listeners on the settings
// manager's thread. The Global Routing Mutex
// (GetObjectStateMutex) guards the fields; the deferred-initialisation state is atomic. Nothing
// here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailPlugIn.h"
#include "orvex/OrvexPlugInProperties.h"
#include "routing/base/DeviceIdentity.h"
#include "objects/ObjectPublicationChanges.h"
#include "hal/HP_HardwarePlugIn.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/PlugInColistening.h"
#include "plugin/PlugInDiagnostics.h"
#include "plugin/PlugInPropertyRequest.h"
#include "plugin/PlugInPublication.h"
#include "plugin/PluginRouteConfiguration.h"
#include "plugin/ReporterGroup.h"
#include "plugin/RouteChangeFollowUps.h"
#include "plugin/RouteChangeRunner.h"
#include "plugin/RouteRequestParser.h"
#include "objects/PlugInServices.h"
#include "objects/RouteConfiguration.h"
#include "ports/PortManager.h"
#include "routing/engine/PluginRouteInfo.h"
#include "routing/base/RouteInitiationInfo.h"
#include "routing/model/RoutingTypes.h"
#include "utilities/CheckedMutex.h"
#include "utilities/Option.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

class Orvex_Device;
class Orvex_IONotificationManager;
class SystemSettingsCommand;
class Orvex_PortManager;
class RoutingManager;
class AggregateDevice;
struct AlternateOXTSpecification;
struct RoutingCategoryTranslation;
class VLMutex;

// Deferred-initialisation states.
enum : uint32_t {
  kOrvexDeferredInitNotStarted = 0,
  kOrvexDeferredInitRunning = 1,
  kOrvexDeferredInitComplete = 2,
};

// Voice-processing state kept by the custom property operations: the enabled flag, the last
// request's block (whether one was set, and its dictionary), and the external beam former: a
// client-callback handle the host issued (0 for none), the client's context handed back unread,
// and the beam index the plug-in keeps while the beam former is in force.
struct Orvex_VoiceProcessingHandler {
  bool mEnabled = false;
  bool mIsSet = false;
  VLQBDictionary mParameters;
  uint64_t mBeamFormerCallback = 0;
  uint64_t mBeamFormerContext = 0;
  uint32_t mBeamIndex = 0;

  // Voice processing on and a beam former registered.
  bool IsExternalBeamFormerInForce() const { return mEnabled && mBeamFormerCallback != 0; }
};

// Owns one heap block; its use belongs to later route code.
struct Orvex_PlugInBlockHolder {
  std::unique_ptr<uint8_t[]> mBlock;
};

class Orvex_PlugIn : public HP_HardwarePlugIn, public PlugInServices {
 public:
  // One parsed route request, and what a route update (or a serialized command) produced.
  using PluginRouteConfiguration = ox::PluginRouteConfiguration;
  using PluginRouteUpdateResult = ox::PluginRouteUpdateResult;

  explicit Orvex_PlugIn(QBUUIDRef inFactoryID);
  ~Orvex_PlugIn() override;

  void Teardown() override;
  VLMutex* GetObjectStateMutex() override;

  // The custom selectors answer through one table (Orvex_PlugIn/Properties.cpp). Each operation
  // takes the Global Routing Mutex (a set of 'rtcf' or 'iupd' does not at entry) and refuses with
  // std::logic_error "Orvex PlugIn is not initialized yet" until deferred initialisation has
  // completed; size, get and set then run the common checks before a row's handler.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  // 'rtcf', 'iupd', 'vovp', 'oxtc' and 'oxtd': their handlers take the Global Routing Mutex in sections.
  bool SetTakesItsOwnStateMutex(const CorvailPropertyAddress& inAddress) const override;

  // Base first, then logging once, the engine choice once per process, and (when active) the
  // 'inot' listener. Throws VLException with the host's status when the registration fails.
  void InitializeWithObjectID(CorvailObjectID inObjectID) override;

  // The 'inot' listener on the host system object; client data is the plug-in object.
  static CorvailStatus IsInitingOrExitingListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                  const CorvailPropertyAddress* inAddresses, void* inClientData);

  // Process-wide engine choice; IsOrvexDisabled is meaningful once the decision is made.
  static bool IsRoutingEngineDecided();
  static bool IsOrvexDisabled();

  // Runs at most once per object (state 0 -> 1 -> 2); failures leave by exception with state 1.
  void DeferredInitialization();

  // DeviceInfoListener callback for created network clock devices (kind 5, 'vdef' or 'vlow').
  static void PirvaneDeviceCreatedListener(const DeviceIdentity& inDevice, const std::set<uint32_t>& inValues,
                                           DeviceInfoNotificationType inType, void* inClientData);


  // --- Hang-up handler: installed once per process; runs on a global queue, never in a
  // signal context.
  static void InstallHangUpHandler();
  static void PlugInHUPhandler(int inSignal);

  // --- System listeners; the client data must be the plug-in object.
  static void MultiChannelPreferenceUpdateListener(void* inClientData);
  static void HighQualityPCMPreferenceUpdateListener(void* inClientData);
  static void VibrationUpdateListener(void* inClientData);
  static void ExternalPowerSourceUpdateListener(void* inClientData);
  void HandleStreamFormatPreferenceChange();
  // Returns the haptic gain it chose (dB).
  float HandleExternalPowerSourceChange();
  // The gain and the adapter's state on the haptic device {'vzzz', 0}, when it has output ports
  // and its route device the gain parameter; the caller holds the Global Routing Mutex.
  void ApplyExternalPowerHapticGain(uint32_t inState, float inGain);

  // --- Port objects. Each takes the Global Routing Mutex. The DSP of the first virtual device
  // using the port that has the parameter answers; Get and Set throw VLException 'nope' when
  // no device does. While the external beam former is in force the plug-in's beam index stands
  // for ('bem2', 0), and a new one goes to the client instead of the DSP.
  bool HasDSPParameterForPort(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const override;
  float GetDSPParameterForPortID(CorvailObjectID inPortID, uint32_t inParameter, uint32_t inElement) const override;
  void SetDSPParameterForPortID(float inValue, CorvailObjectID inPortID, uint32_t inParameter,
                                uint32_t inElement) override;
  bool PortUserRouteHasDSPProperty(CorvailObjectID inPortID, uint32_t inDSP, uint32_t inProperty,
                                   uint32_t inElement) const override;
  CategoryMode GetCurrentCategoryMode() const override;
  CategoryMode GetRequestedCategoryMode(QBDictionaryRef inRequest) const override;
  // After a route change: hands the beam direction preferences of the default device's input
  // ports to its processing (or the external beam former); true when the beam changed. Takes
  // the Global Routing Mutex. 'nope' from the port operations passes on.
  bool ApplyBeamFormerPreference();

  const Orvex_VoiceProcessingHandler& GetVoiceProcessingHandler() const { return *mVoiceProcessingHandler; }
  // A parser of route-change dictionaries over the state in force; the caller holds the Global
  // Routing Mutex while it is used.
  RouteRequestParser MakeRouteRequestParser() const;
  std::shared_ptr<const PluginRouteConfiguration> CopyPartnerRouteConfiguration() const override;
  // The camera parameters (dictionary or null) reach 'vdfi', else 'vdef', in the play-and-record
  // categories with mode 'spre' or 'mcam'; elsewhere nothing happens. Caller holds the mutex.
  void ApplyCameraParameters(QBDictionaryRef inParameters);

  uint32_t GetDeferredInitializationState() const { return mDeferredInitializationState.load(); }
  // The address and qualifier of one custom property call, as the host passed them.
  using PropertyRequest = PlugInPropertyRequest;
  RoutingManager* GetRoutingManager() const { return mRoutingManager.get(); }
  Orvex_PortManager* GetPortManager() const override { return mPortManager.get(); }
  Orvex_IONotificationManager* GetIONotificationManager() const { return mIONotificationManager.get(); }
  const std::vector<Orvex_Device*>& GetVirtualDevices() const { return mVirtualDevices; }
  // The first virtual device of the list with the identity, or null.
  Orvex_Device* FindVirtualDevice(const DeviceIdentity& inIdentity) const;
  // Its host object ID; 0 without one.
  CorvailObjectID FindVirtualDeviceObjectID(const DeviceIdentity& inIdentity) const;
  const CategoryMode& GetCurrentCategoryAndMode() const { return mCurrentCategoryAndMode; }
  const RouteInitiationInfo& GetClientRequestedActivationInfo() const {
    return mClientRequestedActivationInfo;
  }
  const DeviceInfoListenerRecord& GetDeviceInfoListenerRegistration() const {
    return mDeviceInfoListenerRegistration;
  }
  ReporterGroup* GetRouteChangeReporters() const { return mRouteChangeReporters.get(); }
  ReporterGroup* GetSessionReporters() const { return mSessionReporters.get(); }
  PlugInDiagnostics& GetDiagnostics() const { return *mDiagnostics; }
  PlugInColistening& GetColistening() const { return *mColistening; }
  PlugInPublication& GetPublication() const { return *mPublication; }
  RouteChangeRunner& GetRouteChangeRunner() const { return *mRouteChanges; }

  // {device identity, ports} of each device of the last applied route, in its order.
  const std::vector<std::pair<DeviceIdentity, PortList>>& GetActiveRoutes() const { return mActiveRoutes; }
  bool IsVoiceProcessingEnabled() const { return mVoiceProcessingHandler != nullptr && mVoiceProcessingHandler->mEnabled; }


 protected:
  // The last step of deferred initialisation: the property operations answer from now on.
  void CompleteDeferredInitialization() { mDeferredInitializationState.store(kOrvexDeferredInitComplete); }

 private:
  // Tests put virtual devices of their own making into the list.
  friend struct Orvex_PlugInTestAccess;
  // They keep the set of devices in a route change and call the client's callback.
  friend class RouteChangePreparationHandler;
  friend class RouteChangeFailureHandler;
  // The collaborators it makes read its route state.
  friend class PlugInDiagnostics;
  friend class PlugInColistening;
  friend class PlugInPublication;
  friend class RouteChangeRunner;
  // --- Custom property table and its handlers (one row per selector). Handlers run after the
  // common checks, under the Global Routing Mutex unless their row says otherwise.
  struct SelectorRow;
  static const SelectorRow* FindSelectorRow(CorvailPropertySelector inSelector);
  bool IsSelectorPresent(const SelectorRow& inRow, const CorvailPropertyAddress& inAddress) const;
  uint32_t GetSelectorDataSize(const SelectorRow& inRow, const PropertyRequest& inRequest) const;
  // Step 7 of the common checks: the passed size against the object's own size answer.
  void CheckDataSize(const PropertyRequest& inRequest, uint32_t inDataSize) const;

  // Small selectors.
  void GetCurrentCategory(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetCurrentMode(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetVoiceProcessingEnabled(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetRouteUpdateInProgress(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetBargeInSupported(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetHasAlwaysOnProcessorDevice(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetPlugInName(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void GetPortDiscoveryEnabled(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetPortDiscoveryEnabled(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void GetAlwaysOne(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void RefreshStreamCaptureSettings(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void GetClientCallback(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetClientCallback(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void SetCameraParameters(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  void GetPublishedPortsOfTypes(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  uint32_t GetRoutedDeviceTypesSize(const PropertyRequest& inRequest) const;
  void GetRoutedDeviceTypes(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  // The always-on processor's physical device ("Quillon Audio-1") is present.
  bool HasAlwaysOnProcessorDevice() const;
  // 'xbem': the data is an Orvex_PlugInBeamFormerRecord. Set refuses a handle the host did not
  // issue ('nope') and a second registration ('what'), then calls a registered beam former once
  // with the current beam index.
  void GetExternalBeamFormer(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetExternalBeamFormer(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);
  bool IsSpeechDetectionPolicyPresent(const CorvailPropertyAddress& inAddress) const;
  void GetSpeechDetectionPolicy(const PropertyRequest& inRequest, uint32_t& ioDataSize, void* outData) const;
  void SetSpeechDetectionPolicy(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData);

  void RemoveIsInitingOrExitingListener();
  // False for a finalize-only teardown (the host is exiting and this is not its main process).
  bool TeardownUnderRoutingMutex();
  static void LogPreparingToDestroy(const Orvex_Device& inDevice);
  // The routing manager and the routes the plug-in keeps, before the singletons go: afterwards
  // the plug-in has no routing manager.
  void ReleaseRouteState();
  // With the Global Routing Mutex released meanwhile; nothing without a property manager.
  static void TearDownPropertyManager(Orvex_Device& inDevice);
  // std::logic_error "Orvex PlugIn is not initialized yet" unless the state is complete.
  void ThrowUnlessInitialized() const;


  // Deferred initialisation, first stage, one step each.
  void CreatePirvaneClockDevices();
  void CreateIONotificationManager();
  void CreateRoutingManager();
  // Second stage. On a build that is not a UI build, and when the capability answer asks for it,
  // polls for a published actuator port every 100 ms for up to 8 s of host time; never fails.
  void WaitForActuatorPort();
  // Takes the Global Routing Mutex and asks for the default route ("internal update"); the result
  // handling releases the mutex. A failed route change throws ('nort', 'noct', 'what' or the
  // handling's status) and leaves the state at "running".
  void EstablishInitialRoute();
  // The hang-up handler, the settings manager's listeners (external power only where the product
  // follows the adapter), the cover sensor's handler; each applied once at start-up.
  void InstallSystemListeners();

  // Not started, running or complete; the second stage runs once.
  std::atomic<uint32_t> mDeferredInitializationState{kOrvexDeferredInitNotStarted};
  // The engine and the managers the second stage creates.
  std::unique_ptr<RoutingManager> mRoutingManager;
  std::unique_ptr<Orvex_PortManager> mPortManager;
  std::unique_ptr<Orvex_IONotificationManager> mIONotificationManager;
  // Not owned here; teardown destroys them.
  std::vector<Orvex_Device*> mVirtualDevices;
  // 'rwbu': a client-callback handle the host issued (0 none) and its argument.
  uint64_t mClientCallbackHandle = 0;
  uint64_t mClientCallbackArgument = 0;
  // Voice processing of the current route: enabled, parameters, beam former.
  std::unique_ptr<Orvex_VoiceProcessingHandler> mVoiceProcessingHandler;
  // The category and mode in force, and how the client asked for its route.
  CategoryMode mCurrentCategoryAndMode;
  RouteInitiationInfo mClientRequestedActivationInfo;
  std::shared_ptr<void> mCustomPropertyObject;
  // The analytics reporters of route changes and of sessions.
  std::unique_ptr<ReporterGroup> mRouteChangeReporters;
  std::unique_ptr<ReporterGroup> mSessionReporters;
  // Hears physical devices come and go.
  DeviceInfoListenerRecord mDeviceInfoListenerRegistration;
  // The routes in force, by device.
  std::vector<std::pair<DeviceIdentity, PortList>> mActiveRoutes;
  // The routes of a route update being applied, by device; kept by the route-update path.
  std::map<DeviceIdentity, ConcreteRoute> mRouteUpdateMap;
  Option<uint32_t> mCategoryModeOption;
  std::unique_ptr<Orvex_PlugInBlockHolder> mHolder;
  // Cleared when teardown or the destructor withdraws the 'inot' listener.
  bool mIsInitingOrExitingListenerRegistered = false;
  // The collaborators, last: they read the fields above and go before them.
  std::unique_ptr<PlugInDiagnostics> mDiagnostics;
  std::unique_ptr<PlugInColistening> mColistening;
  std::unique_ptr<PlugInPublication> mPublication;
  std::unique_ptr<RouteChangeRunner> mRouteChanges;
};

}  // namespace ox

namespace ox {
// Routing results 0, 1 and 2 as host statuses (0, 'nort', 'noct'); VLException 'what' for others.
uint32_t RoutingResultToStatus(int32_t inRoutingResult);
// A route change's time as whole milliseconds.
double ElapsedMillisecondsFromMicroseconds(int64_t inMicroseconds);
// Dictionary writes that skip a dictionary that is absent or not mutable.
void AddRouteConfigurationValue(const VLQBDictionary& ioDictionary, const char* inKey, QBTypeRef inValue);
void AddRouteConfigurationNumber(const VLQBDictionary& ioDictionary, const char* inKey, uint32_t inValue);
// "voice processing configuration" of a result's request: only while voice processing is on and
// the request carried a non-empty one.
void AddVoiceProcessingConfiguration(const VLQBDictionary& ioDictionary, const PluginRouteUpdateResult& inResult,
                                     bool inVoiceProcessingEnabled);
// Log lines of an array of device descriptions, after the header when it is not empty; the port
// types and stream lists are read from the host.
std::vector<std::string> DeviceDescriptionsToLines(QBArrayRef inDescriptions, const std::string& inHeader);
}  // namespace ox

// The factory the host calls; the allocator is not used.
extern "C" void* New_Orvex_PlugIn(QBAllocatorRef inAllocator, QBUUIDRef inRequestedTypeUUID);
