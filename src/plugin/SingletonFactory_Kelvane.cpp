/*
 * Builds the process-wide service objects in a fixed order at start-up and takes them down in the
 * reverse order. CreateSingletons and DestroySingletons each run their steps inside RunSteps,
 * which logs an exception and skips the steps after it, so neither lets one reach the caller. Most
 * objects live in a static pointer of their own class, which a step checks before it creates or
 * deletes; the run loop thread and the flexlid listener are held here. Later steps lean on earlier
 * ones: the flexlid listener takes the notification manager's queue, and device teardown needs the
 * destruction manager. The realtime messenger has no destroy step and is kept for the next
 * start-up.
 */
#include "plugin/SingletonFactory_Kelvane.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "devices/DeviceFactory_Kelvane.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "hal/Object.h"
#include "physical/DeviceInfoListener.h"
#include "physical/DeviceManager.h"
#include "physical/Device_HAL_Common.h"
#include "objects/HALSystem.h"
#include "objects/ObjectDestructionManager.h"
#include "ports/ApplicationProcessorPort.h"
#include "ports/PortManager.h"
#include "services/FlexlidEventListener.h"
#include "services/GorvaneLibraryLoader.h"
#include "services/NotificationManager.h"
#include "services/OstrelManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/AsyncExecution.h"
#include "utilities/RunLoopThread.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

// Made by CreateOstrelManager and deleted by DestroyOstrelManager, which needs it gone before the
// manager itself.
RunLoopThread* SingletonFactory_Kelvane::sOstrelRunLoopThread = nullptr;
// Holds a real or a null-object listener between creation and destruction, so it is set even where
// the secure microphone is not supported.
FlexlidEventListener* SingletonFactory_Kelvane::sFlexlidEventListener = nullptr;

namespace {

// The port manager's own port: 'pap ', connection 'pcxx', no attribute, serving every virtual
// device ('vdwc'): every route starts or ends at it.
const PortTypeDescriptor kApplicationProcessorPortDescriptor{
    corvail::FourCC("pap "), corvail::FourCC("pcxx"), {}, {corvail::FourCC("vdwc")}, 0x620};

// A progress line in the step's area, or in the singleton scope when that one is more verbose.
#define OX_SINGLETON_PROGRESS(area, ...) OX_LOG2(kLogLevel_Details, area, kLogArea_Singleton, __VA_ARGS__)

// One try block surrounds the whole sequence, so the first throw ends it: if CreatePortManager
// throws, the device manager and the flexlid listener are not made, while what came before stays.
// The caller gets no result, only the log line.
template <class Step>
void RunSteps(Step&& inSteps) {
  try {
    inSteps();
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kLogArea_Singleton, "VLException thrown: %s",
           FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str());
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kLogArea_Singleton, "std::exception thrown: %s", e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kLogArea_Singleton, "exception thrown");
  }
}

// Made on first use, so that a test program's factory handed in early is never overwritten.
PhysicalDeviceFactory& HandedInDeviceFactory() {
  static PhysicalDeviceFactory sFactory = &DeviceFactory_Kelvane::CreatePhysicalDevice;
  return sFactory;
}

// The static is cleared before the instance goes, so that no accessor finds it half destroyed.
template <class Instance>
void ClearAndDelete(Instance*& ioStatic) {
  Instance* const instance = ioStatic;
  ioStatic = nullptr;
  delete instance;
}

}  // namespace

// --- creation --------------------------------------------------------------------------------

void SingletonFactory_Kelvane::SetDeviceFactory(PhysicalDeviceFactory inFactory) {
  HandedInDeviceFactory() = std::move(inFactory);
}

// The query captures nothing and looks the settings manager up each time it runs, so it can be
// handed out before the singletons exist and used after they are gone. Without a manager it
// returns a default HearingAidRouteSettings.
RoutingNeighbourQueries SingletonFactory_Kelvane::GetRoutingNeighbourQueries() {
  RoutingNeighbourQueries queries;
  queries.mHearingAidRouteSettings = [] {
    HearingAidRouteSettings settings;
    if (const SystemSettingsManager_Kelvane* manager = SystemSettingsManager_Kelvane::FindInstance()) {
      settings.mCall = static_cast<int32_t>(manager->GetHearingAidCallAudioRoutingPreference());
      settings.mMedia = static_cast<int32_t>(manager->GetHearingAidMediaAudioRoutingPreference());
    }
    return settings;
  };
  return queries;
}

// The order matters. Notifications come first because later steps take the manager's queue, and
// the port manager is in place before the device manager, which starts listening for devices as
// soon as it is made. The closing log line appears even when a step threw.
void SingletonFactory_Kelvane::CreateSingletons() {
  OX_LOG(kLogLevel_Details, kLogArea_Singleton, "Beginning instantiation of singletons.");
  RunSteps([] {
    CreateNotificationManager();
    CreateSystemSettingsManager();
    CreateObjectDestructionManager();
    CreatePirvaneClockDeviceManager();
    CreateRealtimeMessengerSingleton();
    CreateOstrelManager();
    CreateDeviceInfoListener();
    CreatePortManager();
    CreateDeviceManager();
    CreateFlexlidEventListener();
  });
  OX_LOG(kLogLevel_Details, kLogArea_Singleton, "Completed instantiation of singletons.");
}

void SingletonFactory_Kelvane::CreateNotificationManager() {
  OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Attempting to create notification manager.");
  NotificationManager::Create("OX");  // refuses a second one itself
}

void SingletonFactory_Kelvane::CreateSystemSettingsManager() {
  OX_SINGLETON_PROGRESS(kLogArea_SystemSettingsManager, "Attempting to create SystemSettingsManager.");
  // The check precedes the allocation, so a second call throws std::logic_error and leaves the
  // existing instance in place. The other steps that keep their object in a class static follow
  // the same pattern.
  OX_THROW_IF(kLogArea_Utilities, SystemSettingsManager_Kelvane::sSystemSettingsManager != nullptr, std::logic_error,
              "sSystemSettingsManager is not NULL!");
  SystemSettingsManager_Kelvane::sSystemSettingsManager = new SystemSettingsManager_Kelvane();
}

void SingletonFactory_Kelvane::CreateObjectDestructionManager() {
  OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Attempting to create ObjectDestructionManager.");
  ObjectDestructionManager::Create();  // refuses a second one itself
}

// The HAL system and framework wrappers are made here and shared with the manager; the local
// references end with this step.
void SingletonFactory_Kelvane::CreatePirvaneClockDeviceManager() {
  std::shared_ptr<HALSystem> halSystem = std::make_shared<HALSystem>();
  std::shared_ptr<PirvaneFrameworkInterface> framework = std::make_shared<PirvaneFrameworkInterface>();
  const PirvaneClockCreatedCallback clockCreated = &PirvaneClockCreatedHandler::Dispatch;
  OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Creating PirvaneClockDeviceManager.");
  OX_THROW_IF(kLogArea_Utilities, PirvaneClockDeviceManager::sPirvaneClockDeviceManager != nullptr, std::logic_error,
              "sPirvaneClockDeviceManager is not NULL!");
  PirvaneClockDeviceManager* const manager = new PirvaneClockDeviceManager(halSystem, framework, clockCreated);
  PirvaneClockDeviceManager::sPirvaneClockDeviceManager = manager;
  // Only now can the listener find the manager through its accessor.
  manager->RegisterClockListListener();
}

// The messenger gets a function that fetches the notification queue, not the queue itself. A
// messenger kept across a teardown therefore holds no queue pointer from this call.
void SingletonFactory_Kelvane::CreateRealtimeMessengerSingleton() {
  // Destruction never removes the messenger: a start-up after an earlier teardown in this
  // process keeps it instead of stopping here with the rest of the singletons unmade.
  if (GetRealtimeMessenger() != nullptr) {
    OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Attempting to create realtime messenger");
    OX_LOG(kLogLevel_Details, kLogArea_Singleton, "Keeping the realtime messenger of an earlier start-up.");
    return;
  }
  // Logs its progress line and refuses a second messenger itself.
  CreateRealtimeMessenger(&NotificationManager::GetInstanceQueue);
}

void SingletonFactory_Kelvane::CreateOstrelManager() {
  OX_SINGLETON_PROGRESS(kLogArea_OstrelManager, "Attempting to create OstrelManager.");
  OX_THROW_IF(kLogArea_Utilities, OstrelManager::sOstrelManager != nullptr, std::logic_error,
              "sOstrelManager is not NULL!");
  // A thread already held is used again; otherwise one is made. It has to exist before the
  // manager, whose constructor takes the thread's run loop.
  if (sOstrelRunLoopThread == nullptr) {
    RunLoopThread* const thread = new RunLoopThread();
    if (thread->GetRunLoop() == nullptr) {
      OX_LOG(kLogLevel_Error, kLogArea_Utilities, "Received run loop ready signal but run loop is NULL!");
    }
    sOstrelRunLoopThread = thread;
  }
  OstrelManager::sOstrelManager = new OstrelManager(sOstrelRunLoopThread->GetRunLoop());
}

void SingletonFactory_Kelvane::CreateDeviceInfoListener() {
  OX_SINGLETON_PROGRESS(kLogArea_Device, "Attempting to create DeviceInfoListener.");
  OX_THROW_IF(kLogArea_Utilities, DeviceInfoListener::sDeviceInfoListener != nullptr, std::logic_error,
              "sDeviceInfoListener is not NULL!");
  DeviceInfoListener::sDeviceInfoListener = new DeviceInfoListener();
}

// Puts the manager in place with notifications suspended, registers the application processor
// port, which belongs to no device, and then resumes them. Clients thus do not hear of the port
// before SetApplicationProcessorPort has been called.
void SingletonFactory_Kelvane::CreatePortManager() {
  OX_SINGLETON_PROGRESS(kLogArea_PortManager, "Attempting to create PortManager.");
  OX_THROW_IF(kLogArea_Utilities, PortManager::sPortManager != nullptr, std::logic_error,
              "sPortManager is not NULL!");
  PortManager* const manager = new PortManager();
  // Suspended before the static is set, so nobody can reach the manager while it would still send
  // notifications.
  manager->SuspendNotifications();
  PortManager::sPortManager = manager;

  const VLQBString name(QBStringCreateWithCString(nullptr, "Application Processor", kQBStringEncodingUTF8));
  std::shared_ptr<Port> owner = std::make_shared<ApplicationProcessorPort>(
      kApplicationProcessorPortDescriptor, nullptr, PortLocalizedName{name, {}, {}}, name);
  // Registered with a null device, and what comes back is the port used from here on. A null
  // result throws, while an unexpected owning device is reported through the assertion.
  const std::shared_ptr<Port> port = Device_HAL_Common::RegisterPort(nullptr, owner);
  OX_THROW_IF_NULL(kLogArea_Utilities, port, std::runtime_error, "Encountered a NULL port");
  if (port->GetOwningDevice() != nullptr) {
    OX_ASSERT(kLogArea_Utilities, false, "Invalid Port provided: Port %s has owning device at %p",
              port->GetDescription().c_str(), static_cast<const void*>(port->GetOwningDevice()));
  }
  manager->SetApplicationProcessorPort(port);
  // The port's connection reaches clients only now, as the first batch.
  manager->ResumeNotifications(true);
}

void SingletonFactory_Kelvane::CreateDeviceManager() {
  OX_SINGLETON_PROGRESS(kLogArea_DeviceManager, "Attempting to create DeviceManager.");
  OX_THROW_IF(kLogArea_Utilities, DeviceManager::sDeviceManager != nullptr, std::logic_error,
              "sDeviceManager is not NULL!");
  // The device factory is read here, so a replacement has to be handed to SetDeviceFactory before
  // CreateSingletons runs.
  DeviceManager* const manager = new DeviceManager(HandedInDeviceFactory());
  // Set before the listener is registered, as with the clock manager: a device callback could
  // otherwise come while the accessor still finds nothing.
  DeviceManager::sDeviceManager = manager;
  // Only the start-up devices until a client sets up the serialization context.
  manager->GetDeviceListener().SetDeviceListener(&DeviceManager::HandleDeviceStateChange, manager,
                                                 DeviceManager::kStartUpDeviceFilter);

  // Both are process-wide and outlive the singletons: a later start-up finds them in place.
  if (const GorvaneLibraryLoader::StartServicesProc startServices = GorvaneLibraryLoader::GetStartServices()) {
    startServices();
  }
  VudirOdadozPropertyListenerRelay::GetInstance();
}

// Without secure microphone support a null object is installed instead of leaving the pointer
// empty. Users need no null test, and the precondition in DestroyFlexlidEventListener holds in
// both cases.
void SingletonFactory_Kelvane::CreateFlexlidEventListener() {
  OX_PRECONDITION(kLogArea_Utilities, sFlexlidEventListener == nullptr);
  if (!PlatformUtilities_Kelvane::SupportsSecureMicrophone()) {
    sFlexlidEventListener = new FlexlidEventListenerNull();
    return;
  }
  // Needs the notification manager, which CreateSingletons makes first and DestroySingletons
  // removes last, so the queue's owner outlives this listener.
  sFlexlidEventListener = new FlexlidEventListenerImpl(NotificationManager::GetInstance().GetQueue());
}

// --- destruction -----------------------------------------------------------------------------

void SingletonFactory_Kelvane::DestroySingletons() {
  OX_LOG(kLogLevel_Details, kLogArea_Singleton, "Beginning destruction of singletons.");
  RunSteps([] {
    DestroyFlexlidEventListener();
    DestroyDeviceManager();
    DestroyPortManager();
    DestroyDeviceInfoListener();
    DestroyOstrelManager();
    DestroyPirvaneClockDeviceManager();
    DestroyObjectDestructionManager();
    DestroySystemSettingsManager();
    DestroyNotificationManager();
  });
  OX_LOG(kLogLevel_Details, kLogArea_Singleton, "Completed destruction of singletons.");
}

void SingletonFactory_Kelvane::DestroyFlexlidEventListener() {
  OX_PRECONDITION(kLogArea_Utilities, sFlexlidEventListener != nullptr);
  ClearAndDelete(sFlexlidEventListener);
}

// Has to run while the ObjectDestructionManager still exists, since the deletion is wrapped as a
// managed destruction.
void SingletonFactory_Kelvane::DestroyDeviceManager() {
  OX_SINGLETON_PROGRESS(kLogArea_DeviceManager, "Attempting to destroy DeviceManager.");
  OX_THROW_IF_NULL(kLogArea_Utilities, DeviceManager::sDeviceManager, std::logic_error, "sDeviceManager is NULL!");
  // Removes the device-list callback, then drops its devices, which the destruction manager must see go.
  RunAsManagedDestruction([] { ClearAndDelete(DeviceManager::sDeviceManager); });
}

void SingletonFactory_Kelvane::DestroyDeviceInfoListener() {
  OX_SINGLETON_PROGRESS(kLogArea_Device, "Attempting to destroy DeviceInfoListener.");
  OX_THROW_IF_NULL(kLogArea_Utilities, DeviceInfoListener::sDeviceInfoListener, std::logic_error,
                   "sDeviceInfoListener is NULL!");
  ClearAndDelete(DeviceInfoListener::sDeviceInfoListener);
}

// Comes after the device manager has dropped its devices, so that ports belonging to them have had
// the chance to go first.
void SingletonFactory_Kelvane::DestroyPortManager() {
  OX_SINGLETON_PROGRESS(kLogArea_PortManager, "Attempting to destroy PortManager.");
  OX_THROW_IF_NULL(kLogArea_Utilities, PortManager::sPortManager, std::logic_error, "sPortManager is NULL!");
  ClearAndDelete(PortManager::sPortManager);  // warns about what is left
}

void SingletonFactory_Kelvane::DestroyOstrelManager() {
  OX_SINGLETON_PROGRESS(kLogArea_OstrelManager, "Attempting to destroy OstrelManager.");
  // Checked before the thread is touched: without a manager this throws and leaves the run loop
  // thread held, and CreateOstrelManager would use it again.
  OX_THROW_IF_NULL(kLogArea_Utilities, OstrelManager::sOstrelManager, std::logic_error, "sOstrelManager is NULL!");
  // The run loop ends before the service's callbacks are unregistered.
  ClearAndDelete(sOstrelRunLoopThread);
  ClearAndDelete(OstrelManager::sOstrelManager);
}

void SingletonFactory_Kelvane::DestroyPirvaneClockDeviceManager() {
  OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Destroying PirvaneClockDeviceManager.");
  OX_THROW_IF_NULL(kLogArea_Utilities, PirvaneClockDeviceManager::sPirvaneClockDeviceManager, std::logic_error,
                   "sPirvaneClockDeviceManager is NULL!");
  PirvaneClockDeviceManager* const manager = PirvaneClockDeviceManager::sPirvaneClockDeviceManager;
  delete manager;  // removes its clock-list listener before anything else
  PirvaneClockDeviceManager::sPirvaneClockDeviceManager = nullptr;
}

// Placed after the port and device managers and before the settings manager, because it still
// calls into the settings manager to drop held commands.
void SingletonFactory_Kelvane::DestroyObjectDestructionManager() {
  OX_SINGLETON_PROGRESS(kLogArea_DeviceManager, "Attempting to destroy ObjectDestructionManager.");
  // Commands still held for a serializer that never came (a failed start-up) own ports and port
  // objects: they go while the manager sees them go, not later with the settings manager.
  SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::sSystemSettingsManager;
  // Both are tested because either may be absent; the held commands are then left alone, and
  // Destroy below deals with a missing manager.
  if (settings != nullptr && ObjectDestructionManager::FindInstance() != nullptr) {
    RunAsManagedDestruction([settings] { settings->DropHeldCommands(); });
  }
  ObjectDestructionManager::Destroy();  // refuses a missing one itself
}

// Follows the destruction manager's step, which still uses these settings. Clearing the static
// also makes the query from GetRoutingNeighbourQueries fall back to its defaults.
void SingletonFactory_Kelvane::DestroySystemSettingsManager() {
  OX_SINGLETON_PROGRESS(kLogArea_SystemSettingsManager, "Attempting to destroy SystemSettingsManager.");
  OX_THROW_IF_NULL(kLogArea_Utilities, SystemSettingsManager_Kelvane::sSystemSettingsManager, std::logic_error,
                   "sSystemSettingsManager is NULL!");
  ClearAndDelete(SystemSettingsManager_Kelvane::sSystemSettingsManager);
}

// Last, because it was made first and its queue was given to objects made later, such as the
// flexlid listener.
void SingletonFactory_Kelvane::DestroyNotificationManager() {
  OX_SINGLETON_PROGRESS(kLogArea_Singleton, "Attempting to destroy notification manager.");
  NotificationManager::Destroy();  // refuses a missing one itself
}

}  // namespace ox
