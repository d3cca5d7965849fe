// Deferred initialisation of the plug-in object: runs once, on the host's notification thread,
// after the host reported that it finished initialising. Takes the Global Routing Mutex only
// where a step says so.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/Orvex_IONotificationManager.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/RouteChangeAnnouncements.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/RouteChangeHandlers.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "routing/handlers/RoutingHandlerLists.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/QBTextForms.h"
#include "services/FlexlidEventListener.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "device/Orvex_Utilities.h"

namespace ox {

namespace {

// Product types 2 to 5 qualify at once, without the device-class question; any other type
// qualifies only when that answer is 4. So type 3 returns true straight away, while type 6 depends
// on the class.
bool ProductHasNetworkClockDevices() {
  const uint32_t productType = PlatformUtilities_Kelvane::GetProductType();
  if (productType >= 2 && productType <= 5) return true;
  return TXGetSInt64Answer("DeviceClassNumber", 0) == 4;
}

// Whether this device's start-up waits for the haptic actuator's port: our own question, asked
// in hashed form ("WaitsForActuatorPort").
constexpr const char* kWaitsForActuatorPortQuestionHash = "dd09b1392577a6a8";
// 8,000,000,000 ns is 8 s and the interval below is 100 ms, so a wait makes about 80 polls at
// most. The warning after the loop spells out "8 seconds" and has to change with this value.
constexpr uint64_t kActuatorWaitLimitNs = 8000000000ULL;
constexpr uint64_t kActuatorPollIntervalNs = 100000000ULL;

// Host time counts in ticks, so it is converted before it is compared with the nanosecond limits
// above.
uint64_t HostNanoseconds() { return HostTicksToNanoseconds(CorvailGetCurrentHostTime()); }

uint64_t CountActuatorPorts(Orvex_PortManager& inPortManager) {
  PortFilter filter;
  filter.mPortTypes = {corvail::FourCC("pact")};
  return inPortManager.CountPortObjectsMatching(filter);
}

}  // namespace

// Gives the actuator's port time to be published before the first route is worked out. Running out
// of time is only logged, and initialisation carries on without the port.
void Orvex_PlugIn::WaitForActuatorPort() {
  if (PlatformUtilities_Kelvane::IsUIBuild() || !tellix::GetBoolAnswerByHash(kWaitsForActuatorPortQuestionHash)) return;
  OX_PRECONDITION(kLogArea_Utilities, mPortManager != nullptr);
  const uint64_t start = HostNanoseconds();
  OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "Beginning loop to wait for actuator port");
  // The limit is tested before each poll, not during the pause. A poll at 7.95 s that finds
  // nothing pauses until about 8.05 s, and the loop then ends without another count.
  while (HostNanoseconds() < start + kActuatorWaitLimitNs) {
    const bool found = ExceptionBarrier([this] { return CountActuatorPorts(*mPortManager) != 0; }, "", __LINE__);
    if (found) {
      OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "Found actuator port!");
      break;
    }
    CorvailPauseForHostTime(kActuatorPollIntervalNs);
  }
  // Counts afresh instead of remembering the loop's result, so a port that arrived during the last
  // pause does not cause a warning.
  if (CountActuatorPorts(*mPortManager) == 0) {
    OX_LOG2(kLogLevel_Warning, kLogArea_OrvexPlugIn, kLogArea_Routing,
            "Could not find actuator port after 8 seconds of waiting");
  }
}

// The order of the steps matters: the port manager exists before the wait that polls it, the
// routing manager before the first route is requested, and the state becomes complete only after
// everything else has succeeded.
void Orvex_PlugIn::DeferredInitialization() {
  uint32_t expected = kOrvexDeferredInitNotStarted;
  // Only the caller that moves the state from 0 to 1 goes on. A second call finds 1 or 2 and
  // returns at once, also after a run that ended in an exception, so a failed initialisation is
  // not retried.
  if (!mDeferredInitializationState.compare_exchange_strong(expected, kOrvexDeferredInitRunning)) return;
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "***** Beginning Deferred Initialization *****");

  // Comes first because later steps use these singletons: the routing manager takes its neighbour
  // queries from the factory, and the system listeners need the Flexlid event listener.
  SingletonFactory_Kelvane::CreateSingletons();
  if (ProductHasNetworkClockDevices()) CreatePirvaneClockDevices();
  mPortManager = std::make_unique<Orvex_PortManager>(*this, GetGlobalRoutingMutex(), this);
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Orvex_PortManager creation complete.");
  CreateIONotificationManager();
  CreateRoutingManager();
  WaitForActuatorPort();
  EstablishInitialRoute();
  // Follows the initial route because it also applies settings to the virtual devices as they
  // stand at that moment.
  InstallSystemListeners();
  CompleteDeferredInitialization();
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "***** Ending Deferred Initialization *****");
}

void Orvex_PlugIn::EstablishInitialRoute() {
  // Declared before the lock is taken, so it lives through the whole change and, on success, is
  // destroyed after the mutex has been released.
  RouteChangeAnnouncements announcements;
  // Not scoped: the result handling releases it, and on a failure the 'inot' listener does.
  GetGlobalRoutingMutex().Lock();
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing, "Establishing inital route configuration.");
  const CategoryMode& request = DefaultRouteRequest();
  VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  dictionary.AddUInt32(TL::QB::MakeString("category").get(), request.mCategory);
  dictionary.AddUInt32(TL::QB::MakeString("mode").get(), request.mMode);
  const char* const cause = "internal update";
  const PluginRouteUpdateResult result = mRouteChanges->ProcessRouteConfigurationChange(dictionary.Get(), cause);
  // Runs for every status, ahead of the switch that may throw, because this call is what releases
  // the mutex taken above.
  const RouteChangeRunner::RouteUpdateReply reply = mRouteChanges->ProcessRouteUpdateResult(result);

  // This status tells whether the request produced a route; the handling's own status is separate
  // and is checked after the switch. A request can therefore succeed here and still fail there.
  switch (result.mStatus) {
    case PluginRouteUpdateResult::kStatus_Success:
      break;
    case PluginRouteUpdateResult::kStatus_Failed:
      throw VLException(static_cast<int32_t>(corvail::FourCC("nort")));
    case PluginRouteUpdateResult::kStatus_CategoryNotFound:
      throw VLException(static_cast<int32_t>(corvail::FourCC("noct")));
    default:
      OX_THROW_STATUS(kLogArea_Utilities, kCorvailHardwareUnspecifiedError,
                      "Error setting route configuration via HandlePortUpdate.");
  }
  OX_THROW_STATUS_IF(kLogArea_Utilities, reply.first != 0, static_cast<int32_t>(reply.first),
                     "Initial route change failed: %s.", FourCCToString(reply.first).c_str());
  // Confirms that the lock taken by hand at the top was given back, since no scope object here
  // does it.
  OX_ASSERT(kLogArea_Utilities, !GetGlobalRoutingMutex().IsOwnedByCurrentThread(),
            "The state mutex is held by this thread.");

  OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing,
          "Route configuration change completed [ %s ]. Route description:", cause);
  for (const std::string& line : QBDictionaryToLines(reply.second.Get(), 2, "  ")) {
    OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "%s", line.c_str());
  }
  mDiagnostics->DumpState();
}

void Orvex_PlugIn::InstallSystemListeners() {
  if (RunTimeDefaults::IsTetheredDemoModeEnabled()) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Tethered demo (Pembrix) mode is enabled.");
  }
  InstallHangUpHandler();

  SystemSettingsManager_Kelvane& settings = SystemSettingsManager_Kelvane::GetInstance();
  // The listener is registered before the state is read, so a change between the two steps is not
  // missed.
  if (tellix::GetBoolAnswerByHash(kFollowsExternalPowerAdapterQuestionHash)) {
    settings.SetExternalPowerSourceUpdateListener(&ExternalPowerSourceUpdateListener, this);
    const uint32_t state = settings.GetExternalPowerSourceState();
    // State 0 means the adapter is active. An adapter already attached at start-up is handled here
    // directly, as the listener is for later updates; with any other state nothing is applied.
    if (state == 0) HandleExternalPowerSourceChange();
    OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "External power adapter state is [%s]",
           state == 0 ? "active" : "not active");
  }

  settings.SetVibrationUpdateListener(&VibrationUpdateListener, this);
  // Applies the vibration setting to the existing virtual devices now, without waiting for the
  // listener's first update.
  Orvex_Utilities::SetHapticVibrationParameterOnDSP(GetVirtualDevices());

  OX_PRECONDITION(kLogArea_Utilities, SingletonFactory_Kelvane::sFlexlidEventListener != nullptr);
  SingletonFactory_Kelvane::sFlexlidEventListener->AddListener(&FlexlidStateReporter::GetInstance());

  // The holder starts out empty: its block pointer is null until something fills it.
  mHolder = std::make_unique<Orvex_PlugInBlockHolder>();

  // For this preference and the next, start-up only registers the listener and logs the current
  // value; no change handler is called.
  settings.SetMultiChannelPreferenceUpdateListener(&MultiChannelPreferenceUpdateListener, this);
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "Multichannel state is [%u]", settings.GetMultiChannelPreference());
  settings.SetHighQualityPCMPreferenceUpdateListener(&HighQualityPCMPreferenceUpdateListener, this);
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "High Quality (24-bit) state is [%s]",
         FourCCToString(settings.GetHighQualityPCMPreference()).c_str());
}

// Listens first and asks second, so a clock device that appears in between is still heard of. If
// both UIDs are already known the listener is withdrawn again; if only 'vdef' is known, it stays
// registered and neither device is logged.
void Orvex_PlugIn::CreatePirvaneClockDevices() {
  // Kept in a member because the same record is needed again to remove the listener.
  mDeviceInfoListenerRegistration =
      DeviceInfoListenerRecord{{}, {DeviceInfoNotificationType::PirvaneDeviceCreated}, &PirvaneDeviceCreatedListener, this};
  DeviceInfoListener::GetInstance().AddListener(mDeviceInfoListenerRegistration);

  PirvaneClockDeviceManager& clockManager = PirvaneClockDeviceManager::GetInstance();
  const std::optional<std::string> defaultUID = clockManager.CopyOrRequestClockUID(DeviceIdentity{corvail::FourCC("vdef"), 0});
  // Requested before either result is tested, so a missing default clock does not hold back the
  // request for the low-latency one.
  const std::optional<std::string> lowLatencyUID = clockManager.CopyOrRequestClockUID(DeviceIdentity{corvail::FourCC("vlow"), 0});
  if (!defaultUID || !lowLatencyUID) return;  // the listener hears of them when they appear

  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Created time sync clock device %s for default OXT",
         defaultUID->c_str());
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Created time sync clock device %s for low-latency OXT",
         lowLatencyUID->c_str());
  DeviceInfoListener::GetInstance().RemoveListener(mDeviceInfoListenerRegistration);
}

void Orvex_PlugIn::CreateIONotificationManager() {
  mIONotificationManager = std::make_unique<Orvex_IONotificationManager>();
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Orvex_IONotificationManager creation complete.");
}

// The database must be initialised before it is fetched for the manager. The manager owns both
// route-change handlers, which are given a plain pointer to this plug-in.
void Orvex_PlugIn::CreateRoutingManager() {
  RoutingSettingsFactory::InitializeRoutingDatabase();
  mRoutingManager = std::make_unique<RoutingManager>(
      RoutingSettingsFactory::GetRoutingDatabase(),
      CreateRoutingHandlerDispatcher(PlatformUtilities_Kelvane::GetProductType()),
      std::make_unique<RouteChangePreparationHandler>(this), std::make_unique<RouteChangeFailureHandler>(this),
      SingletonFactory_Kelvane::GetRoutingNeighbourQueries());
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "RoutingManager creation complete.");
  // These two alternate devices are built only once a client asks for them.
  mRoutingManager->DisableAlternateOXTType(AlternateOXT::kVelmot);
  mRoutingManager->DisableAlternateOXTType(AlternateOXT::kPerAppLorimax);
  // Until this step the getters for both reporter groups return null.
  mRouteChangeReporters = std::make_unique<ReporterGroup>(10);
  mSessionReporters = std::make_unique<ReporterGroup>(8);
}

}  // namespace ox
