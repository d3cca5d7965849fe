// The route change entry, the handling of the routing manager's answer (failure, no change, apply)
// and the recovery that releases whatever a route change left held.
// Runs on the route-changing thread (a host request thread, or start-up for the initial route);
// the Global Routing Mutex is taken at the entry and released by the result handling. Never on
// an IO thread.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "hal/RouteChangeAnnouncements.h"
#include "log/Trace.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;
constexpr int32_t kArea = kLogArea_OrvexPlugIn;

bool ThisThreadOwnsStateMutex() { return GetGlobalRoutingMutex().IsOwnedByCurrentThread(); }

void AssertStateMutexHeld() {
  if (!ThisThreadOwnsStateMutex()) OX_LOG(kLogLevel_Error, kArea, "The state mutex is not held by this thread.");
}

bool HoldsIOMonitor(const Orvex_Device& inDevice) { return inDevice.GetIOMonitor()->IsHeldByCurrentThread(); }

// A per-device step that must not stop the loop over the devices.
template <class Step>
void RunLoggingFailure(Step&& inStep) {
  try {
    inStep();
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kArea, "VLException: %d.", e.GetStatus());
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kArea, "Standard Library exception: %s.", e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kArea, "Unknown exception.");
  }
}

void SetDictionaryValue(const VLQBDictionary& ioDictionary, const char* inKey, QBTypeRef inValue) {
  if (!ioDictionary.IsMutable() || ioDictionary.Get() == nullptr || inValue == nullptr) return;
  const TL::QB::StringRef key = TL::QB::MakeString(inKey);
  QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(ioDictionary.Get()), key.get(), inValue);
}

}  // namespace

uint32_t RoutingResultToStatus(int32_t inRoutingResult) {
  switch (inRoutingResult) {
    case 0:
      return 0;
    case 1:
      return FourCC("nort");
    case 2:
      return FourCC("noct");
    default:
      OX_THROW_STATUS(kArea, kCorvailHardwareUnspecifiedError, "Unsupported result returned from RoutingManager: %s",
                      FourCCToString(static_cast<uint32_t>(inRoutingResult)).c_str());
  }
}

double ElapsedMillisecondsFromMicroseconds(int64_t inMicroseconds) {
  return static_cast<double>(inMicroseconds / 1000);
}

void AddRouteConfigurationValue(const VLQBDictionary& ioDictionary, const char* inKey, QBTypeRef inValue) {
  SetDictionaryValue(ioDictionary, inKey, inValue);
}

void AddRouteConfigurationNumber(const VLQBDictionary& ioDictionary, const char* inKey, uint32_t inValue) {
  const TL::QB::NumberRef number = TL::QB::MakeUInt32Number(inValue);
  SetDictionaryValue(ioDictionary, inKey, number.get());
}

// A voice-processing configuration is reported only while voice processing is on and the request
// carried a non-empty one.
void AddVoiceProcessingConfiguration(const VLQBDictionary& ioDictionary, const PluginRouteUpdateResult& inResult,
                                     bool inVoiceProcessingEnabled) {
  const PluginRouteConfiguration* const configuration = inResult.mPluginRouteConfiguration.get();
  if (configuration == nullptr || !configuration->mVPBlockConfiguration.mIsSet) return;
  const QBDictionaryRef block = configuration->mVPBlockConfiguration.mConfiguration.Get();
  if (block == nullptr || QBDictionaryGetCount(block) == 0 || !inVoiceProcessingEnabled) return;
  AddRouteConfigurationValue(ioDictionary, "voice processing configuration", block);
}

std::pair<uint32_t, VLQBDictionary> RouteChangeRunner::PerformRouteChange(const RouteChangeOperation& inOperation) {
  // No route changes before the serialization context is valid.
  const SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  if (settings == nullptr || !settings->IsSerializationContextValid()) {
    OX_THROW_STATUS(kArea, kCorvailHardwareUnspecifiedError,
                    "Attempt to change routes prior to establishing a valid serialization context.");
  }
  // What the change keeps to announce is made once it has let its locks go: made first, it ends
  // last.
  RouteChangeAnnouncements announcements;
  // A caller that already holds the routing mutex cannot wait for another change without
  // deadlocking it, so only an unlocked caller queues behind one.
  std::unique_lock<CheckedMutex> oneChange(mRouteChangeMutex, std::defer_lock);
  if (!ThisThreadOwnsStateMutex()) oneChange.lock();
  // The recovery runs however this is left.
  GetGlobalRoutingMutex().Lock();
  Oath recovery(false, [this] { RecoverFromRouteChange(); });

  // The operation, timed.
  const auto start = std::chrono::steady_clock::now();
  PluginRouteUpdateResult result = inOperation();
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  result.mElapsedTime = Option<double>(ElapsedMillisecondsFromMicroseconds(elapsed.count()));

  // The result is applied; a failure throws its status.
  const RouteUpdateReply reply = ProcessRouteUpdateResult(result);
  if (reply.first != 0) {
    const CorvailStatus status = static_cast<CorvailStatus>(reply.first);
    OX_THROW_IF_ERROR(kArea, status, "Route change failed: %s.", FourCCToString(reply.first).c_str());
  }
  return {result.mRouteChangeReason, reply.second};
}

void RouteChangeRunner::RecoverFromRouteChange() {
  for (Orvex_Device* device : mPlugIn.mVirtualDevices) {
    if (device == nullptr || mChangingDevices.count(device->GetIdentity()) == 0 || !HoldsIOMonitor(*device)) continue;
    RunLoggingFailure([device] {
      device->GetIOMonitor()->Unlock_Normal();
      OX_LOG(kLogLevel_Warning, kArea,
             "The IO monitor for device %u was left held after handling a route change. Unlocked it.",
             device->GetObjectID());
    });
  }
  if (ThisThreadOwnsStateMutex()) {
    GetGlobalRoutingMutex().Unlock();
    OX_LOG(kLogLevel_Warning, kArea, "The state mutex was left held after handling a route change. Unlocked it.");
  }
  if (!mChangingDevices.empty()) {
    OX_LOG(kLogLevel_Warning, kArea,
           "Orvex_Plugin belived it had changing devices after handling a route change. Clear it.");
  }
  mChangingDevices.clear();
}

RouteChangeRunner::RouteUpdateReply RouteChangeRunner::ProcessRouteUpdateResult(const PluginRouteUpdateResult& inResult) {
  AssertStateMutexHeld();
  RouteUpdateReply reply{FourCC("what"), VLQBDictionary::CreateMutable()};
  if (inResult.mStatus != 0) {
    reply = ProcessFailedRouteUpdate(inResult);
  } else if (RouteChangeReasonCarriesNoRouteInfo(inResult.mRouteChangeReason)) {
    reply = ProcessUnchangedRoute(inResult);
  } else {
    reply = ApplyRouteUpdateResult(inResult);
    OX_LOG(kLogLevel_Details, kArea, "Route change succeeded. Returning result: %s.",
           StatusToString(static_cast<int32_t>(reply.first)).c_str());
  }
  if (ThisThreadOwnsStateMutex()) OX_LOG(kLogLevel_Error, kArea, "The state mutex is held by this thread.");
  logging::Probe("Orvex_RouteChange", "End");
  return reply;
}

RouteChangeRunner::RouteUpdateReply RouteChangeRunner::ProcessFailedRouteUpdate(const PluginRouteUpdateResult& inResult) {
  // Each changing device holds its IO monitor, and no other does.
  AssertStateMutexHeld();
  for (const Orvex_Device* device : mPlugIn.mVirtualDevices) {
    if (device == nullptr) continue;
    const bool changing = mChangingDevices.count(device->GetIdentity()) != 0;
    const bool held = HoldsIOMonitor(*device);
    const std::string identity = DeviceIdentityToString(device->GetIdentity());
    if (changing && !held) {
      OX_LOG(kLogLevel_Error, kArea,
             "route is changing on device %s, but the IO monitor for device ID %u (%p) is not held by this thread.",
             identity.c_str(), device->GetObjectID(), static_cast<const void*>(device));
    } else if (!changing && held) {
      OX_LOG(kLogLevel_Error, kArea,
             "route is not changing on device %s, but the IO monitor for device ID %u (%p) is already held by this "
             "thread.",
             identity.c_str(), device->GetObjectID(), static_cast<const void*>(device));
    }
  }
  // The devices take the state mutex to end their route change.
  if (ThisThreadOwnsStateMutex()) GetGlobalRoutingMutex().Unlock();
  // The changing devices end their change as failed.
  if (!mChangingDevices.empty()) {
    Oath clearing(true, [this] { mChangingDevices.clear(); });
    ChangedPropertyList changes;
    std::vector<Orvex_Device*> failed;
    for (Orvex_Device* device : mPlugIn.mVirtualDevices) {
      if (device != nullptr && mChangingDevices.count(device->GetIdentity()) != 0) failed.push_back(device);
    }
    Orvex_Device::RouteChangesFailed(failed, &changes);
    changes.Send();
  }
  mPlugIn.mDiagnostics->SendRouteChangeAnalytics(inResult);
  const uint32_t status = RoutingResultToStatus(inResult.mStatus);
  OX_LOG(kLogLevel_Details, kArea, "Route change failed. Returning result: %s (%u).",
         StatusToString(static_cast<int32_t>(status)).c_str(), status);
  return {status, VLQBDictionary::CreateMutable()};
}

RouteChangeRunner::RouteUpdateReply RouteChangeRunner::ProcessUnchangedRoute(const PluginRouteUpdateResult& inResult) {
  // No device's IO monitor is held.
  AssertStateMutexHeld();
  for (const Orvex_Device* device : mPlugIn.mVirtualDevices) {
    if (device != nullptr && HoldsIOMonitor(*device)) {
      OX_LOG(kLogLevel_Error, kArea, "The IO monitor for device ID %u (%p) is held by this thread.",
             device->GetObjectID(), static_cast<const void*>(device));
    }
  }
  // The device descriptions where the reason asks for them.
  const bool describesDevices = inResult.mRouteChangeReason == FourCC("rdvp");
  const VLQBArray devices = describesDevices ? mPlugIn.mPublication->CopyDeviceDescriptions() : VLQBArray::FromUInt32Vector({});
  if (!mChangingDevices.empty()) OX_LOG(kLogLevel_Error, kArea, "route changes in progress!.");
  // The hints write to the devices, which needs the state mutex: they come before it goes.
  if (inResult.mPluginRouteConfiguration != nullptr) {
    mPlugIn.mPublication->ApplyDeviceHints(mPlugIn.mVirtualDevices, inResult.mPluginRouteConfiguration->mDeviceHints);
  }
  // The reply: reason, category, mode, voice processing and perhaps the devices.
  if (ThisThreadOwnsStateMutex()) GetGlobalRoutingMutex().Unlock();
  const VLQBDictionary dictionary = VLQBDictionary::CreateMutable();
  AddRouteConfigurationNumber(dictionary, "route change reason", inResult.mRouteChangeReason);
  AddRouteConfigurationNumber(dictionary, "category", mPlugIn.mRoutingManager->GetCurrentCategory());
  AddRouteConfigurationNumber(dictionary, "mode", mPlugIn.mRoutingManager->GetCurrentMode());
  AddVoiceProcessingConfiguration(dictionary, inResult, mPlugIn.IsVoiceProcessingEnabled());
  if (describesDevices) {
    if (devices.Get() == nullptr) {
      OX_LOG(kLogLevel_Error, kArea, "Invalid current devices");
    } else {
      AddRouteConfigurationValue(dictionary, "active devices", devices.Get());
    }
  }
  OX_LOG(kLogLevel_Details, kArea, "Route did not change. Returning result: %s.", StatusToString(0).c_str());
  return {0, dictionary};
}

}  // namespace ox
