#include "plugin/Orvex_PlugIn.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDeviceUtilities.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "device/Orvex_IONotificationManager.h"
#include "devices/PirvaneClockDeviceManager.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "fennick/QBUUID.h"
#include "objects/ObjectDestructionManager.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

constexpr const char* kRoutingEngineKey = "AudioRoutingEngine";
constexpr const char* kRoutingEngineDomain = "quarnell.zandor";

const CorvailPropertyAddress kIsInitingOrExitingAddress{corvail::FourCC("inot"), corvail::FourCC("glob"), 0};

// The engine choice, made once per process on the host's request thread.
std::once_flag sRoutingEngineOnce;
std::atomic<bool> sRoutingEngineDecided{false};
std::atomic<bool> sOrvexDisabled{false};

std::string CopyRoutingEngineSetting() {
  const char* environment = std::getenv(kRoutingEngineKey);
  if (environment != nullptr && *environment != '\0') return environment;

  TL::QB::StringRef key(QBStringCreateWithCString(nullptr, kRoutingEngineKey, kQBStringEncodingUTF8));
  TL::QB::StringRef domain(QBStringCreateWithCString(nullptr, kRoutingEngineDomain, kQBStringEncodingUTF8));
  QBPropertyListRef value =
      QBPreferencesCopyValue(key.get(), domain.get(), kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
  std::string text;
  if (value != nullptr && QBGetTypeID(value) == QBStringGetTypeID()) {
    text = QBStringToStdString(static_cast<QBStringRef>(value));
  }
  if (value != nullptr) QBRelease(value);
  return text;
}

void DecideRoutingEngine() {
  std::string value = CopyRoutingEngineSetting();
  if (!value.empty()) {
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    OX_LOG_NOTE(kLogArea_Utilities, "Default %s: %s.", "quarnell.zandor AudioRoutingEngine", value.c_str());
    if (value == "none" || value == "tarrow") sOrvexDisabled.store(true);
  }
  sRoutingEngineDecided.store(true);
}

}  // namespace

Orvex_PlugIn::Orvex_PlugIn(QBUUIDRef inFactoryID)
    : HP_HardwarePlugIn(inFactoryID),
      mVoiceProcessingHandler(new Orvex_VoiceProcessingHandler{false, false, VLQBDictionary::CreateMutable(), 0, 0, 0}),
      mCurrentCategoryAndMode(DefaultRouteRequest()),
      mClientRequestedActivationInfo{corvail::FourCC("none"), std::string(), corvail::FourCC("auto"),
                                     corvail::FourCC("unde")},
      mDeviceInfoListenerRegistration{{}, {DeviceInfoNotificationType::PirvaneDeviceCreated},
                                      PirvaneDeviceCreatedListener, this},
      mDiagnostics(std::make_unique<PlugInDiagnostics>(*this)),
      mColistening(std::make_unique<PlugInColistening>(*this)),
      mPublication(std::make_unique<PlugInPublication>(*this)),
      mRouteChanges(std::make_unique<RouteChangeRunner>(*this)) {}

Orvex_PlugIn::~Orvex_PlugIn() {
  PlugInDiagnostics::ForgetStateDumpPlugIn(mDiagnostics.get());
  const CorvailObjectID objectID = GetObjectID();
  if (objectID != 0 && HP_Object::GetObjectStateMutexForID(objectID) == &GetGlobalRoutingMutex()) {
    HP_Object::SetObjectStateMutexForID(objectID, nullptr);
  }
  // A listener left behind would hand the host a dangling client data pointer.
  if (mIsInitingOrExitingListenerRegistered) RemoveIsInitingOrExitingListener();
  // The remaining members go in reverse order of declaration; the virtual devices belong to
  // teardown and the managers to their own destructors.
}

bool Orvex_PlugIn::IsRoutingEngineDecided() { return sRoutingEngineDecided.load(); }
bool Orvex_PlugIn::IsOrvexDisabled() { return sOrvexDisabled.load(); }

VLMutex* Orvex_PlugIn::GetObjectStateMutex() { return &GetGlobalRoutingMutex(); }

RouteRequestParser Orvex_PlugIn::MakeRouteRequestParser() const {
  RouteRequestParser::State state;
  state.mRoutingManager = mRoutingManager.get();
  state.mPortManager = mPortManager.get();
  state.mCurrentCategoryAndMode = mCurrentCategoryAndMode;
  state.mClientRequestedActivationInfo = mClientRequestedActivationInfo;
  state.mColisteningInfo = mColistening->GetInfo();
  state.mVoiceProcessingEnabled = mVoiceProcessingHandler->mEnabled;
  state.mVPBlockConfiguration = {mVoiceProcessingHandler->mIsSet, mVoiceProcessingHandler->mParameters};
  return RouteRequestParser(std::move(state));
}

void Orvex_PlugIn::InitializeWithObjectID(CorvailObjectID inObjectID) {
  HP_HardwarePlugIn::InitializeWithObjectID(inObjectID);
  // The entry frame then takes the routing mutex before the destroyer lock, as for every other
  // object: the property operations take it anyway, and taking it under the destroyer lock
  // inverts the order a destroyer holding the routing mutex uses.
  if (inObjectID != 0) HP_Object::SetObjectStateMutexForID(inObjectID, &GetGlobalRoutingMutex());
  InitializeLogging();
  std::call_once(sRoutingEngineOnce, DecideRoutingEngine);

  if (sOrvexDisabled.load()) {
    OX_LOG_NOTE(kLogArea_OrvexPlugIn, "Using Orvex Plug-In: NO");
    return;
  }
  OX_LOG_MINUTIAE(kLogArea_OrvexPlugIn, "Using Orvex Plug-In: YES");

  const CorvailStatus theError = CorvailObjectAddPropertyListener(
      kCorvailObjectSystemObject, &kIsInitingOrExitingAddress, IsInitingOrExitingListener, this);
  OX_THROW_IF_ERROR(kLogArea_Utilities, theError,
                    "error registering a kCorvailHardwarePropertyIsInitingOrExiting property listener with the HAL "
                    "system");
  mIsInitingOrExitingListenerRegistered = true;
}

void Orvex_PlugIn::RemoveIsInitingOrExitingListener() {
  // The host does not return while a call of the listener still runs.
  (void)CorvailObjectRemovePropertyListener(kCorvailObjectSystemObject, &kIsInitingOrExitingAddress,
                                            IsInitingOrExitingListener, this);
  mIsInitingOrExitingListenerRegistered = false;
}

CorvailStatus Orvex_PlugIn::IsInitingOrExitingListener(CorvailObjectID /*inObjectID*/, uint32_t inNumberAddresses,
                                                       const CorvailPropertyAddress* inAddresses,
                                                       void* inClientData) {
  if (inNumberAddresses == 0 || inAddresses == nullptr) return 0;
  bool mentionsInot = false;
  for (uint32_t index = 0; index < inNumberAddresses; ++index) {
    if (inAddresses[index].mSelector == kIsInitingOrExitingAddress.mSelector) mentionsInot = true;
  }
  if (!mentionsInot) return 0;

  uint32_t isInitingOrExiting = 1;
  uint32_t size = sizeof(isInitingOrExiting);
  const CorvailStatus status = CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &kIsInitingOrExitingAddress,
                                                            0, nullptr, &size, &isInitingOrExiting);
  if (status != 0) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Error %d ('%s') reading kCorvailHardwarePropertyIsInitingOrExiting property",
                 static_cast<int>(status), FourCCToString(static_cast<uint32_t>(status)).c_str());
    return 0;
  }
  if (isInitingOrExiting != 0) return 0;
  if (inClientData == nullptr) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Received NULL client data");
    return 0;
  }

  auto* plugIn = static_cast<Orvex_PlugIn*>(inClientData);
  try {
    plugIn->DeferredInitialization();
  } catch (const VLException& e) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "VLException thrown: %s",
                 FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str());
  } catch (const std::exception& e) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "std::exception thrown: %s", e.what());
  } catch (...) {
    OX_LOG_ERROR(kLogArea_OrvexPlugIn, "exception thrown");
  }

  RoutingMutex& routingMutex = GetGlobalRoutingMutex();
  if (routingMutex.IsOwnedByCurrentThread()) routingMutex.Unlock();
  if (plugIn->GetDeferredInitializationState() == kOrvexDeferredInitComplete) {
    PlugInDiagnostics::RegisterStateDumpHandler(*plugIn->mDiagnostics);
  }
  return 0;
}

namespace {
// A failed read counts as 0.
uint32_t ReadSystemUInt32(CorvailPropertySelector inSelector) {
  const CorvailPropertyAddress address{inSelector, corvail::FourCC("glob"), 0};
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  if (CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &address, 0, nullptr, &size, &value) != 0) return 0;
  return value;
}
}  // namespace

void Orvex_PlugIn::LogPreparingToDestroy(const Orvex_Device& inDevice) {
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Preparing to destroy Orvex_Device ID %u (%s).",
         inDevice.GetObjectID(), inDevice.GetNameBuffer());
}

void Orvex_PlugIn::TearDownPropertyManager(Orvex_Device& inDevice) {
  Orvex_DevicePropertyManager* const manager = inDevice.GetPropertyManager();
  if (manager == nullptr) return;
  // Its caches remove host listeners, whose running callbacks may be waiting for the routing
  // mutex.
  VLMutex::Unlocker unlocked(GetGlobalRoutingMutex());
  manager->Teardown();
}

void Orvex_PlugIn::Teardown() {
  if (!TeardownUnderRoutingMutex()) return;
  // Outside the routing mutex: the host waits for a running call of the listener, and that call
  // may be waiting for the mutex.
  if (mIsInitingOrExitingListenerRegistered) RemoveIsInitingOrExitingListener();
}

bool Orvex_PlugIn::TeardownUnderRoutingMutex() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const bool fullTeardown =
      ReadSystemUInt32(corvail::FourCC("inot")) == 0 || ReadSystemUInt32(corvail::FourCC("main")) == 1;
  for (Orvex_Device* device : mVirtualDevices) OX_PRECONDITION(kLogArea_Utilities, device != nullptr);
  // Every device stops before any goes: a device may share its route device's IO with another.
  for (Orvex_Device* device : mVirtualDevices) device->StopAllIOProcs();
  if (!fullTeardown) {
    // The host keeps its objects while it exits: only the property caches let their listeners go.
    for (Orvex_Device* device : mVirtualDevices) {
      LogPreparingToDestroy(*device);
      TearDownPropertyManager(*device);
      OX_LOG(kLogLevel_Details, kLogArea_OrvexDevice, "Finalized Orvex_Device: %s.", device->GetDescription().c_str());
    }
    return false;
  }
  while (!mVirtualDevices.empty()) {
    Orvex_Device* const device = mVirtualDevices.front();
    LogPreparingToDestroy(*device);
    const CorvailObjectID deviceID = device->GetObjectID();
    TearDownPropertyManager(*device);
    // Torn down already, without the routing mutex: the device's own teardown must not repeat it.
    device->SetPropertyManager(nullptr);
    device->Teardown();
    mVirtualDevices.erase(mVirtualDevices.begin());
    HP_Object::DeleteWhenIdle(device);
    HP_Object::SetObjectStateMutexForID(deviceID, nullptr);
  }

  // Unpublishes the port objects; the PortManager must not keep calling a manager that is about
  // to go.
  if (mPortManager) mPortManager->Teardown();

  // An inactive or never-started plug-in made no singletons: there is nothing to take down.
  if (mDeferredInitializationState.load() != kOrvexDeferredInitNotStarted) {
    try {
      SystemSettingsManager_Kelvane::GetInstance().SetMultiChannelPreferenceUpdateListener(nullptr, nullptr);
    } catch (const std::logic_error&) {
      // Already logged; the factory stopped before the settings manager.
    }
    ReleaseRouteState();
    SingletonFactory_Kelvane::DestroySingletons();
  }
  return true;
}

void Orvex_PlugIn::ReleaseRouteState() {
  // No command may find the routing manager once it is gone.
  SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  if (settings != nullptr && mRoutingManager != nullptr &&
      settings->GetSerializationContext().mRoutingManager == mRoutingManager.get()) {
    settings->SetSerializationContext(nullptr, 0);
  }
  // They hold the routes' ports and objects, which the destruction manager must see go.
  RunAsManagedDestruction([this] {
    mRouteUpdateMap.clear();
    mActiveRoutes.clear();
    mRoutingManager.reset();
  });
}

void Orvex_PlugIn::ThrowUnlessInitialized() const {
  OX_THROW_IF(kLogArea_OrvexPlugIn, mDeferredInitializationState.load() != kOrvexDeferredInitComplete,
              std::logic_error, "Orvex PlugIn is not initialized yet");
}

void Orvex_PlugIn::PirvaneDeviceCreatedListener(const DeviceIdentity& inDevice, const std::set<uint32_t>& /*inValues*/,
                                                DeviceInfoNotificationType inType, void* inClientData) {
  OX_THROW_IF(kLogArea_Utilities, inType != DeviceInfoNotificationType::PirvaneDeviceCreated, std::logic_error,
              "Listener updated about %s, instead of time sync device creation!",
              DeviceInfoListener::NotificationTypeToString(inType));
  OX_THROW_IF(kLogArea_Utilities,
              inDevice.mDeviceType != corvail::FourCC("vdef") && inDevice.mDeviceType != corvail::FourCC("vlow"),
              std::logic_error,
              "Listener updated about time sync device creation, but orvex device type is %s instead of Default or "
              "Low-Latency",
              FourCCToString(inDevice.mDeviceType).c_str());
  if (inClientData == nullptr) return;
  auto* plugIn = static_cast<Orvex_PlugIn*>(inClientData);
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const std::vector<Orvex_Device*>& devices = plugIn->mVirtualDevices;
  const auto device = std::find_if(devices.begin(), devices.end(),
                                   [&](const Orvex_Device* d) { return d != nullptr && d->GetIdentity() == inDevice; });
  if (device == devices.end()) return;
  VLMutex::Locker deviceLocker(*(*device)->GetObjectStateMutex());
  AggregateDevice* const route = (*device)->GetRouteDevice();
  if (route == nullptr) {
    // The clock reaches the device with its next route instead.
    OX_LOG(kLogLevel_Warning, kLogArea_AggregateDevice, "No route device takes the Pirvane clock of %s",
           DeviceIdentityToString(inDevice).c_str());
    return;
  }
  route->SetPirvaneClockUID(GetPirvaneClockUIDForOXT(route->GetRouteRecord().mDeviceIdentity));
}

}  // namespace ox

extern "C" __attribute__((visibility("default"))) void* New_Orvex_PlugIn(QBAllocatorRef /*inAllocator*/,
                                                                          QBUUIDRef inRequestedTypeUUID) {
  const auto& bytes = kCorvailHardwarePlugInTypeBytes.bytes;
  QBUUIDRef hardwarePlugInType =
      QBUUIDGetConstantUUIDWithBytes(nullptr, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6],
                                     bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13],
                                     bytes[14], bytes[15]);
  if (inRequestedTypeUUID == nullptr || !QBEqual(inRequestedTypeUUID, hardwarePlugInType)) return nullptr;
  try {
    auto* plugIn = new ox::Orvex_PlugIn(inRequestedTypeUUID);
    plugIn->AddRef();
    return plugIn->GetInterface();
  } catch (...) {
    // The host sees a factory that made nothing.
    return nullptr;
  }
}
