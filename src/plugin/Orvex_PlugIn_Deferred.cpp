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
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/RouteChangeHandlers.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "routing/RoutingManager.h"
#include "routing/RoutingMutex.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Builds the parts of the plug-in that have to wait until the host is up. DeferredInitialization
// is the entry point: an atomic state lets one caller through, which creates the singletons, clock
// devices on some products, the port manager, the I/O notification manager and the routing
// manager, in that order. The last step may block for several seconds, polling the port manager
// for an actuator port. The order matters, because the wait needs mPortManager to exist.
bool ProductHasNetworkClockDevices() {
  const uint32_t productType = PlatformUtilities_Kelvane::GetProductType();
  if (productType >= 2 && productType <= 5) return true;
  // Asked only when the product type lies outside 2 to 5.
  return TXGetSInt64Answer("DeviceClassNumber", 0) == 4;
}

// Whether this device's start-up waits for the haptic actuator's port: our own question, asked
// in hashed form ("WaitsForActuatorPort").
constexpr const char* kWaitsForActuatorPortQuestionHash = "dd09b1392577a6a8";
constexpr uint64_t kActuatorWaitLimitNs = 8000000000ULL;
// One poll each 0.1 s within the 8 s limit makes about 80 polls at most. The warning in
// WaitForActuatorPort spells out the 8 seconds, so it must change along with the limit.
constexpr uint64_t kActuatorPollIntervalNs = 100000000ULL;

// Converts host ticks so that the result can be compared with the nanosecond limits above.
uint64_t HostNanoseconds() { return HostTicksToNanoseconds(CorvailGetCurrentHostTime()); }

// Only the port type is narrowed; the other criteria stay as PortFilter sets them up.
uint64_t CountActuatorPorts(Orvex_PortManager& inPortManager) {
  PortFilter filter;
  filter.mPortTypes = {corvail::FourCC("pact")};
  return inPortManager.CountPortObjectsMatching(filter);
}

}  // namespace

void Orvex_PlugIn::WaitForActuatorPort() {
  // UI builds return without asking the hashed question; other devices wait only if its answer is
  // true.
  if (PlatformUtilities_Kelvane::IsUIBuild() || !tellix::GetBoolAnswerByHash(kWaitsForActuatorPortQuestionHash)) return;
  OX_PRECONDITION(kLogArea_Utilities, mPortManager != nullptr);
  const uint64_t start = HostNanoseconds();
  OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "Beginning loop to wait for actuator port");
  // The deadline counts from the start and includes the time spent counting ports: a start at 5 s
  // ends the loop at the first test from 13 s on.
  while (HostNanoseconds() < start + kActuatorWaitLimitNs) {
    const bool found = ExceptionBarrier([this] { return CountActuatorPorts(*mPortManager) != 0; }, "", __LINE__);
    if (found) {
      OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_Routing, "Found actuator port!");
      break;
    }
    CorvailPauseForHostTime(kActuatorPollIntervalNs);
  }
  // Counts afresh instead of keeping the loop's result, so a port that appears during the last
  // pause is still noticed. A missing port is only logged, and start-up goes on.
  if (CountActuatorPorts(*mPortManager) == 0) {
    OX_LOG2(kLogLevel_Warning, kLogArea_OrvexPlugIn, kLogArea_Routing,
            "Could not find actuator port after 8 seconds of waiting");
  }
}

void Orvex_PlugIn::DeferredInitialization() {
  uint32_t expected = kOrvexDeferredInitNotStarted;
  // Only the caller that moves the state from "not started" to "running" continues; a second or
  // concurrent call returns here without waiting for the first to finish.
  if (!mDeferredInitializationState.compare_exchange_strong(expected, kOrvexDeferredInitRunning)) return;
  OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "***** Beginning Deferred Initialization *****");

  SingletonFactory_Kelvane::CreateSingletons();
  if (ProductHasNetworkClockDevices()) CreatePirvaneClockDevices();
  mPortManager = std::make_unique<Orvex_PortManager>(*this);
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Orvex_PortManager creation complete.");
  CreateIONotificationManager();
  CreateRoutingManager();
  WaitForActuatorPort();
  // The initial route, the listeners and the end of the phase come next, once route results
  // are applied to the virtual devices; until then the state stays "running".
}

void Orvex_PlugIn::CreatePirvaneClockDevices() {
  // Kept in a member because the same record is needed again to remove the listener. It carries
  // this object's pointer, so the object must outlive the registration.
  mDeviceInfoListenerRegistration =
      DeviceInfoListenerRecord{{}, {DeviceInfoNotificationType::PirvaneDeviceCreated}, &PirvaneDeviceCreatedListener, this};
  // Registered before the devices are requested, so that one created in between is not missed.
  DeviceInfoListener::GetInstance().AddListener(mDeviceInfoListenerRegistration);

  PirvaneClockDeviceManager& clockManager = PirvaneClockDeviceManager::GetInstance();
  const std::optional<std::string> defaultUID = clockManager.CreateClockDeviceForOXT(DeviceIdentity{corvail::FourCC("vdef"), 0});
  const std::optional<std::string> lowLatencyUID = clockManager.CreateClockDeviceForOXT(DeviceIdentity{corvail::FourCC("vlow"), 0});
  // If even one of the two is missing, the listener stays registered; it is removed below only
  // when both already exist.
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

void Orvex_PlugIn::CreateRoutingManager() {
  // Has to be a statement of its own before the construction, because C++ does not fix the order
  // in which the arguments below are evaluated.
  RoutingSettingsFactory::InitializeRoutingDatabase();
  mRoutingManager = std::make_unique<RoutingManager>(
      RoutingSettingsFactory::GetRoutingDatabase(),
      RoutingSettingsFactory::CreateRoutingHandlerDispatcher(PlatformUtilities_Kelvane::GetProductType()),
      std::make_unique<RouteChangePreparationHandler>(this), std::make_unique<RouteChangeFailureHandler>(this));
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "RoutingManager creation complete.");
  // These two alternate devices are built only once a client asks for them.
  mRoutingManager->DisableAlternateOXTType(AlternateOXT::kVelmot);
  // Disabling goes through the same per-type state that GetSpeechDetectionPolicy reads for its own
  // type. It has to follow the construction above, since the state belongs to the routing manager.
  mRoutingManager->DisableAlternateOXTType(AlternateOXT::kPerAppLorimax);
  mRouteChangeReporters = std::make_unique<ReporterGroup>(10);
  mSessionReporters = std::make_unique<ReporterGroup>(8);
}

}  // namespace ox
