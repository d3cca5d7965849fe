// Applying a successful route result to the virtual devices: creation, reconfiguration onto the
// new route devices, visibility, removal, the sample-rate policy of shared hardware, the public
// route configuration and publication, and the release of the IO monitors and the mutex.
// Runs on the route-changing thread with the Global Routing Mutex and the changing devices' IO
// monitors held on entry; both are released before the devices end their route change. Never on
// an IO thread.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_IONotificationManager.h"
#include "hal/HP_Object.h"
#include "hal/HP_Stream.h"
#include "objects/GetPropertyIfPresent.h"
#include "objects/ObjectDestructionManager.h"
#include "physical/DeviceInfoListener.h"
#include "plugin/Orvex_PlugIn.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "streams/DeviceState.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/ControlSet.h"

namespace ox {

namespace {

using corvail::FourCC;
// Carries out a route result in two phases that share one RouteResultApplication, built by
// ApplyRouteUpdateResult and passed by reference to the helpers. Under the mutex, it queues
// devices the result leaves out for removal, notes which monitors must be let go, and has
// ApplyRouteDeviceChanges work through the entries, apply the policies and publish. After the
// locks are dropped, it ends the route change on the devices, makes the postponed speech-detection
// rate move and sends the collected property changes. A failure while applying becomes a status
// and does not skip the second phase. The device list and the set of changing identities belong to
// longer-lived objects, so the order of updates to them matters.
constexpr int32_t kArea = kLogArea_OrvexPlugIn;
constexpr CorvailObjectID kSystemObject = 1;
// The reference device of this code: a Deactivate entry for it is refused, the other devices'
// hardware is compared with its own, and the final listener notification is sent in its name.
const DeviceIdentity kDefaultDevice{FourCC("vdef"), 0};
const DeviceIdentity kSpeechDetectionDevice{FourCC("vspd"), 0};
constexpr double kSpeechDetectionRate = 16000.0;

const char* ContextText(uint32_t inContext) {
  switch (inContext) {
    case kReconfigurationContextDeactivate: return "Deactivate";
    case kReconfigurationContextCreate: return "Create";
    case kReconfigurationContextChange: return "Change";
    case kReconfigurationContextHideReveal: return "Hide / Reveal";
    case kReconfigurationContextPersist: return "Persist";
    default: return "Unknown";
  }
}

// The handler's record in the form the virtual device takes.
DeviceState MakeDeviceState(const DeviceContext& inContext) {
  DeviceState state;
  state.mIdentity = inContext.mDeviceIdentity;
  state.mVisibility = inContext.mVisibility;
  state.mSharing = inContext.mSharing;
  state.mDevice = inContext.mAggregateDevice;
  state.mOutputVolumeControl = inContext.mOutputVolumeControls;
  state.mOutputMuteControl = inContext.mOutputMuteControls;
  state.mInputVolumeControl = inContext.mInputVolumeControls;
  state.mInputMuteControl = inContext.mInputMuteControls;
  // Assignment by key means that a device ID present in the source replaces whatever the fresh
  // state holds for it; no entries are merged.
  for (const auto& [deviceID, controls] : inContext.mPerDeviceVolumeControls) state.mPortVolumeControls[deviceID] = controls;
  state.mReconfigurationContext = inContext.mReconfigurationContext;
  return state;
}

std::string Describe(const Orvex_Device& inDevice) {
  return std::to_string(inDevice.GetObjectID()) + " (" + DeviceIdentityToString(inDevice.GetIdentity()) + ")";
}

// Turns the caught exception into a status that is never 0, because the caller reads 0 as success.
// A VLException with status 0 therefore comes back as 'what', as do standard and unknown
// exceptions, while a VLException with a non-zero status keeps it.
uint32_t FailureStatus(const std::exception_ptr& inFailure) {
  try {
    std::rethrow_exception(inFailure);
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kArea,
           "VLException thrown during device creation, reconfiguration, and preparation for destruction: '%s'.",
           FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str());
    return e.GetStatus() != 0 ? static_cast<uint32_t>(e.GetStatus()) : FourCC("what");
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kArea,
           "Standard Library exception thrown during device creation, reconfiguration, and preparation for "
           "destruction: %s.",
           e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kArea,
           "Unknown exception thrown during device creation, reconfiguration, and preparation for destruction.");
  }
  return FourCC("what");
}

}  // namespace

// What one application works on; local to it.
struct RouteChangeRunner::RouteResultApplication {
  // A reference, not a copy: the result must outlive the application.
  const PluginRouteUpdateResult& mResult;
  std::vector<DeviceInfoState> mWorkList;
  // The context requested for each identity, as the public route configuration will report it. It
  // can differ from what ApplyRouteEntry carried out, and PlanSpeechDetectionMove may still raise
  // an entry to Change before the configuration is built.
  std::map<DeviceIdentity, uint32_t> mContexts;
  // Devices whose IO monitors are released together at the end. It takes in existing devices to be
  // changed or deactivated, new ones, and extra ones whose monitor this thread holds; devices that
  // are only hidden, revealed or kept stay out.
  std::vector<Orvex_Device*> mGuardedDevices;
  std::vector<Orvex_Device*> mChangedDevices;
  std::vector<Orvex_Device*> mRemovedDevices;
  std::vector<std::pair<Orvex_Device*, PortList>> mPublicList;
  ObjectPublicationChanges mPublication;
  std::set<DeviceIdentity> mHintedDevices;
  VLQBDictionary mDictionary;
  // Set only once PublishObjectChanges has returned. It tells the failure path whether the
  // gathered changes still need publishing.
  bool mPublished = false;
  // The speech-detection device moves to 16 kHz once every monitor of the change is free.
  bool mMovesSpeechDetection = false;
};

// Only queues the destruction. The device leaves the plug-in's list at once, so the later passes
// over that list (shared hardware, mute, voice processing, hints, monitored IDs) skip it, but the
// pointer kept in mRemovedDevices is still used after the locks are dropped. The object must
// therefore stay alive until the tracker is queued. Callers must not be iterating over
// mVirtualDevices itself, since the erase invalidates iterators.
void RouteChangeRunner::QueueDeviceForRemoval(Orvex_Device& inDevice, RouteResultApplication& ioApplication) {
  inDevice.PrepareForDestruction();
  ioApplication.mPublication.AddObjectToDestroy(std::make_unique<DestroyObjectCommand>(&inDevice));
  ioApplication.mPublication.AddToUnpublishList(kSystemObject, inDevice.GetObjectID());
  mPlugIn.mVirtualDevices.erase(std::remove(mPlugIn.mVirtualDevices.begin(), mPlugIn.mVirtualDevices.end(), &inDevice), mPlugIn.mVirtualDevices.end());
  ioApplication.mRemovedDevices.push_back(&inDevice);
}

Orvex_Device& RouteChangeRunner::CreateVirtualDevice(const DeviceContext& inContext, RouteResultApplication& ioApplication) {
  OX_LOG(kLogLevel_Minutiae, kArea, "- Creating Orvex_Device for [%s].",
         DeviceIdentityToString(inContext.mDeviceIdentity).c_str());
  Orvex_Device* device = nullptr;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    OX_PRECONDITION(kArea, inContext.mDeviceIdentity.mDeviceType != 0);
    device = Orvex_Device::Create(&mPlugIn, inContext.mDeviceIdentity, inContext.mVisibility, inContext.mSharing == 1);
    // Recorded straight after creation, so that if a later step throws, the failure path still
    // publishes the new object.
    ioApplication.mPublication.AddToPublishList(kSystemObject, device->GetObjectID());
  }
  device->PrepareForRouteChange();
  // Changing like the prepared ones, so that every way out ends its route change.
  mChangingDevices.insert(device->GetIdentity());
  // From here on the device is handled like one that existed before: the policy passes see it in
  // the list, and its monitor is released with the others.
  mPlugIn.mVirtualDevices.push_back(device);
  ioApplication.mGuardedDevices.push_back(device);
  return *device;
}

void RouteChangeRunner::ApplyRouteEntry(const DeviceInfoState& inEntry, RouteResultApplication& ioApplication) {
  const DeviceContext& context = inEntry.mDeviceContext;
  const DeviceIdentity& identity = context.mDeviceIdentity;
  const std::string identityText = DeviceIdentityToString(identity);
  uint32_t reconfiguration = context.mReconfigurationContext;
  OX_LOG(kLogLevel_Minutiae, kArea, "Device %s; reconfiguration context %s; visibility: %s.", identityText.c_str(),
         ContextText(reconfiguration), context.mVisibility == 1 ? "visible" : "hidden");
  // Recorded before any correction below, so a Create that is carried out as a Change is still
  // reported as Create. emplace keeps the first value if an identity appears twice.
  ioApplication.mContexts.emplace(identity, reconfiguration);
  Orvex_Device* device = mPlugIn.FindVirtualDevice(identity);
  if (device != nullptr && reconfiguration == kReconfigurationContextCreate) {
    OX_LOG(kLogLevel_Error, kArea, "Device Type: %s already exists, modifying reconfiguration context to Change.",
           FourCCToString(identity.mDeviceType).c_str());
    // Creating a second device with the same identity is avoided by reconfiguring the one that
    // exists. Only the local value changes.
    reconfiguration = kReconfigurationContextChange;
  }
  const char* const text = identityText.c_str();
  switch (reconfiguration) {
    case kReconfigurationContextDeactivate:
      OX_THROW_IF(kArea, device == nullptr, std::runtime_error, "Encountered a NULL device (type %s) slated to deactivate",
                  text);
      OX_THROW_IF(kArea, identity == kDefaultDevice, std::runtime_error,
                  "Attempt to remove the default Orvex device. Not allowed.");
      OX_LOG(kLogLevel_Note, kArea, "Queuing OXT %p for removal", static_cast<void*>(device));
      QueueDeviceForRemoval(*device, ioApplication);
      break;
    case kReconfigurationContextCreate:
      OX_THROW_IF(kArea, device != nullptr, std::runtime_error, "Creating an already constructed device (%s)", text);
      device = &CreateVirtualDevice(context, ioApplication);
      // A new device has no route yet, so it takes the same Reconfigure step as a changed one and
      // also ends up in mChangedDevices.
      [[fallthrough]];
    case kReconfigurationContextChange:
      OX_THROW_IF(kArea, device == nullptr, std::runtime_error, "Encountered a NULL device (%s) slated to change", text);
      device->Reconfigure(MakeDeviceState(context), inEntry.mPorts, ioApplication.mPublication);
      ioApplication.mChangedDevices.push_back(device);
      break;
    case kReconfigurationContextHideReveal:
      OX_THROW_IF(kArea, device == nullptr, std::runtime_error,
                  "Encountered a NULL device (type %s) slated to hide /reveal", text);
      // Runs before the visibility test below, so a device revealed by this entry joins the public
      // route configuration and one hidden by it does not.
      device->SetVisibilityAndRecordChange(context.mVisibility, ioApplication.mPublication);
      reconfiguration = kReconfigurationContextPersist;
      break;
    case kReconfigurationContextPersist:
      OX_THROW_IF(kArea, device == nullptr, std::runtime_error, "Encountered a NULL device (type %s) slated to persist",
                  text);
      break;
    default:
      break;
  }
  // The context is tested as well because a deactivated device's pointer is still non-null here. A
  // visible device with an unrecognised context is left untouched above but is still listed.
  if (device != nullptr && !device->IsHidden() && reconfiguration != kReconfigurationContextDeactivate) {
    OX_LOG(kLogLevel_Minutiae, kArea, "Adding Device %s to the public route configuration", Describe(*device).c_str());
    ioApplication.mPublicList.emplace_back(device, inEntry.mPorts);
  }
}

// Compares each visible device with the default one and sets or clears its shared-hardware
// assertion. It has to run after all entries are applied, since it looks at the devices' new
// routes, and before the public configuration is built, since it can change mContexts.
void RouteChangeRunner::ApplySharedHardwarePolicy(RouteResultApplication& ioApplication) {
  Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
  // Checked before the size test, so that a missing default device is an error even when only one
  // device is left.
  if (defaultDevice == nullptr) OX_THROW(kArea, std::runtime_error, "No Default OXT");
  // With a single device there is nothing to compare: it is the default one, which the loop would
  // skip anyway.
  if (mPlugIn.mVirtualDevices.size() <= 1) return;
  // Iterates over a copy, so a change to the plug-in's list during the loop could not invalidate
  // the iterators.
  for (Orvex_Device* device : std::vector<Orvex_Device*>(mPlugIn.mVirtualDevices)) {
    const std::string text = DeviceIdentityToString(device->GetIdentity());
    OX_LOG(kLogLevel_Minutiae, kArea, "Checking Device [%s] for shared hardware", text.c_str());
    if (device == defaultDevice) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Ignoring default OXT [%s]", text.c_str());
      continue;
    }
    if (device->IsHidden()) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Ignoring hidden OXT [%s]", text.c_str());
      continue;
    }
    bool shares = device->SharesHardwareWith(*defaultDevice);
    // An exception to the sharing rule: in mode 'spre', a 'vdfi' device counts as not sharing as
    // soon as one of these streams has the 'taps' property. Its assertion is then cleared below
    // even though the hardware is common.
    if (shares && mPlugIn.mRoutingManager->GetCurrentMode() == FourCC("spre") && device->GetIdentity().mDeviceType == FourCC("vdfi")) {
      const CorvailPropertyAddress taps{FourCC("taps"), FourCC("inpt"), 0};
      for (HP_Stream* stream : device->GetStreams(true)) {
        if (stream != nullptr && stream->HasProperty(taps)) shares = false;
      }
    }
    if (shares) {
      device->UpdateSampleRateAssertion(true, Orvex_Device::kSampleRateAssertion_SharedHardware);
      OX_LOG(kLogLevel_Details, kArea,
             "Virtual devices share a physical device. Told the %s device to ignore sample rate changes.", text.c_str());
      continue;
    }
    // Clearing is as necessary as setting: an assertion left from an earlier route would otherwise
    // outlast the sharing that caused it.
    device->UpdateSampleRateAssertion(false, Orvex_Device::kSampleRateAssertion_SharedHardware);
    if (device->GetIdentity() == kSpeechDetectionDevice) PlanSpeechDetectionMove(*device, ioApplication);
  }
}

// Only plans the move; the rate itself is set by MoveSpeechDetectionTo16k after the locks are
// released. What changes now is the context recorded for the public configuration, which must be
// corrected before that is built.
void RouteChangeRunner::PlanSpeechDetectionMove(Orvex_Device& ioDevice, RouteResultApplication& ioApplication) {
  const std::string text = DeviceIdentityToString(ioDevice.GetIdentity());
  const bool needsChange =
      ioDevice.GetRouteDevice() != nullptr && ioDevice.ComputeSampleRateChange(kSpeechDetectionRate).mChanged;
  OX_LOG(kLogLevel_Minutiae, kArea, "[%s] OXT does%s need to change sample rates", text.c_str(), needsChange ? "" : " not");
  if (needsChange) {
    OX_LOG(kLogLevel_Info, kArea, "Glimmel is running with no shared HW, setting it to 16k");
    const auto found = ioApplication.mContexts.find(ioDevice.GetIdentity());
    if (found == ioApplication.mContexts.end()) {
      OX_LOG(kLogLevel_Error, kArea, "EXCEPTION (std::logic_error): \"Unable to find device %s\"", text.c_str());
      throw std::logic_error("Unable to find device %s");
    }
    if (found->second == kReconfigurationContextHideReveal || found->second == kReconfigurationContextPersist) {
      OX_LOG(kLogLevel_Minutiae, kArea, "Stopping Speech Detection OXT to change sample rate");
      // The rate change will interrupt a device that the result meant to keep running, so a
      // recorded Persist or Hide / Reveal is reported as Change. Create and Change already say as
      // much and are left alone.
      found->second = kReconfigurationContextChange;
    }
  }
  // Set even when no change was found necessary; the move then makes its own checks against the
  // state it finds.
  ioApplication.mMovesSpeechDetection = true;
}

void RouteChangeRunner::MoveSpeechDetectionTo16k() {
  // The caller has given up the mutex by now, so it is taken afresh and held until this method
  // returns or throws.
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  // Gone when a change ran while the routing mutex was free.
  Orvex_Device* const device = mPlugIn.FindVirtualDevice(kSpeechDetectionDevice);
  if (device == nullptr) return;
  Orvex_Device& ioDevice = *device;
  // A configuration change of its own: it takes the device's monitor alone.
  ioDevice.SetActiveDeviceSampleRate(kSpeechDetectionRate);
  const CorvailPropertyAddress rate{FourCC("pdsr"), FourCC("glob"), 0};
  if (!ioDevice.HasProperty(rate)) return;
  const PropertyIfPresent current = GetPropertyIfPresent(ioDevice, rate);
  // An absent value with status 0 must also count as a failure, so it is thrown as 'what'; a
  // non-zero status is thrown unchanged.
  if (current.mStatus != 0 || !current.mPresent) {
    throw VLException(current.mStatus != 0 ? current.mStatus : static_cast<CorvailStatus>(FourCC("what")));
  }
  // An exact comparison is enough, as 16000.0 has an exact double form. A current value of 48000
  // goes on to the set below, while 16000 returns without a needless write.
  if (current.mValue == kSpeechDetectionRate) return;
  const double target = kSpeechDetectionRate;
  ioDevice.SetPropertyData(rate, 0, nullptr, sizeof(target), &target, nullptr);
}

// Adds to the change list but sends nothing; the list goes out at the end of the route change. For
// example, 'rdor' adds 'iupd' alone, 'rovr' adds 'rctx', 'rtcf' and 'iupd', and a reason not
// listed adds nothing.
void RouteChangeRunner::AnnouncePlugInProperties(uint32_t inReason, ChangedPropertyList& ioChanges) {
  std::vector<uint32_t> selectors;
  switch (inReason) {
    case FourCC("rbcs"):
    case FourCC("rcnv"):
    case FourCC("rdor"):
    case FourCC("rnwd"):
    case FourCC("rolu"):
    case FourCC("rpqu"):
      selectors = {FourCC("iupd")};
      break;
    case FourCC("rovr"):
    case FourCC("rplc"):
      selectors = {FourCC("rctx"), FourCC("rtcf"), FourCC("iupd")};
      break;
    default:
      return;
  }
  for (const uint32_t selector : selectors) ioChanges.Add(&mPlugIn, {selector, FourCC("glob"), 0});
}

// The steps depend on one another: entries fill mContexts and mPublicList, the hardware policy may
// adjust mContexts, and only then is the public configuration built from them. An exception leaves
// the remaining steps undone and is dealt with by the caller.
void RouteChangeRunner::ApplyRouteDeviceChanges(RouteResultApplication& ioApplication) {
  // Each named device is created, changed, revealed, hidden or removed.
  ioApplication.mDictionary = VLQBDictionary::CreateMutable();
  for (const DeviceInfoState& entry : ioApplication.mWorkList) ApplyRouteEntry(entry, ioApplication);
  ApplySharedHardwarePolicy(ioApplication);
  // The plug-in's own properties, the policy mute and voice processing follow the new devices.
  AnnouncePlugInProperties(ioApplication.mResult.mRouteChangeReason, ioApplication.mPublication.GetChangedProperties());
  ApplyPolicyMute(mPolicyMute);
  SetVoiceProcessingEnabledOnDevices(mPlugIn.mVirtualDevices, mPlugIn.IsVoiceProcessingEnabled());
  // Hints, the public route configuration and the object changes are published.
  if (const PluginRouteConfiguration* const configuration = ioApplication.mResult.mPluginRouteConfiguration.get()) {
    ioApplication.mHintedDevices = mPlugIn.mPublication->ApplyDeviceHints(mPlugIn.mVirtualDevices, configuration->mDeviceHints);
  }
  ioApplication.mDictionary = mPlugIn.mPublication->BuildPublicRouteConfiguration(
      ioApplication.mResult, ioApplication.mPublicList, ioApplication.mContexts, ioApplication.mHintedDevices);
  mPlugIn.mPublication->PublishObjectChanges(ioApplication.mPublication);
  // Placed before the analytics call, so that a failure there is reported without the same changes
  // being published a second time.
  ioApplication.mPublished = true;
  mPlugIn.mDiagnostics->SendRouteChangeAnalytics(ioApplication.mResult);
}

RouteChangeRunner::RouteUpdateReply RouteChangeRunner::ApplyRouteUpdateResult(const PluginRouteUpdateResult& inResult) {
  // Called under the routing mutex, within a route change, with a result that names devices.
  if (!GetGlobalRoutingMutex().IsOwnedByCurrentThread()) {
    OX_LOG(kLogLevel_Error, kArea, "The state mutex is not held by this thread.");
  }
  const PluginRouteInfo& info = inResult.GetRouteInfo();
  // A result that hides or reveals devices can arrive with no device prepared, because that work
  // needs no held monitor; an empty set of changing devices is then not logged as an error.
  const bool revealsOrHides = std::any_of(info.mDeviceStates.begin(), info.mDeviceStates.end(), [](const DeviceInfoState& entry) {
    return entry.mDeviceContext.mReconfigurationContext == kReconfigurationContextHideReveal;
  });
  if (mChangingDevices.empty() && !revealsOrHides) OX_LOG(kLogLevel_Error, kArea, "No route changes in progress.");
  OX_PRECONDITION(kArea, inResult.mStatus == 0);
  OX_PRECONDITION(kArea, inResult.mRouteChangeReason != 0);
  OX_PRECONDITION(kArea, !RouteChangeReasonCarriesNoRouteInfo(inResult.mRouteChangeReason));
  OX_PRECONDITION(kArea, !info.mDeviceStates.empty());

  // Removals come last, so that nothing is torn down before its successor stands.
  RouteResultApplication application{inResult, info.mDeviceStates, {}, {}, {}, {}, {}, {}, {}, VLQBDictionary(), false, false};
  // Relies on Deactivate being numbered below Create and the other contexts above it. The order
  // within each group is kept: Persist A, Deactivate B, Change C becomes A, C, B. The work list is
  // a copy, so the result itself is not reordered.
  std::stable_partition(application.mWorkList.begin(), application.mWorkList.end(), [](const DeviceInfoState& entry) {
    return entry.mDeviceContext.mReconfigurationContext >= kReconfigurationContextCreate;
  });
  const auto isNamed = [&](const Orvex_Device* inDevice) {
    return std::any_of(application.mWorkList.begin(), application.mWorkList.end(), [&](const DeviceInfoState& entry) {
      return entry.mDeviceContext.mDeviceIdentity == inDevice->GetIdentity();
    });
  };

  // A device the result does not name is removed.
  std::vector<Orvex_Device*> extra(mPlugIn.mVirtualDevices);
  // The unnamed devices move to the front and firstNamed marks their end. With devices D, X and E,
  // of which D and E are named, X comes first and the loop below runs once. Working on a copy is
  // required, since each removal erases from mVirtualDevices.
  const auto firstNamed = std::partition(extra.begin(), extra.end(), [&](const Orvex_Device* device) { return !isNamed(device); });
  for (auto it = extra.begin(); it != firstNamed; ++it) {
    // A prepared one's monitor goes with the others, before it completes and is destroyed.
    if ((*it)->GetIOMonitor()->IsHeldByCurrentThread()) application.mGuardedDevices.push_back(*it);
    QueueDeviceForRemoval(**it, application);
    OX_LOG(kLogLevel_Note, kArea, "Queuing an extra OXT %p for removal", static_cast<void*>(*it));
  }

  // Each changed device is stopped and prepared: its IO monitor is held.
  for (const DeviceInfoState& entry : application.mWorkList) {
    const uint32_t context = entry.mDeviceContext.mReconfigurationContext;
    Orvex_Device* const device = mPlugIn.FindVirtualDevice(entry.mDeviceContext.mDeviceIdentity);
    // A device yet to be created is not found here; CreateVirtualDevice adds it to the guarded
    // list later. An existing device with a Create context does get through, which is right
    // because it will be reconfigured.
    if (device == nullptr || context == kReconfigurationContextHideReveal || context == kReconfigurationContextPersist) continue;
    const std::string identity = DeviceIdentityToString(device->GetIdentity());
    if (device->IsIOEngineRunning()) {
      OX_LOG(kLogLevel_Error, kArea, "Device ID %u (%p)(%s): is running.", device->GetObjectID(),
             static_cast<void*>(device), identity.c_str());
    }
    if (!device->GetIOMonitor()->IsHeldByCurrentThread()) {
      OX_LOG(kLogLevel_Error, kArea, "The IO monitor for device ID %u (%p)(%s) is not held by this thread.",
             device->GetObjectID(), static_cast<void*>(device), identity.c_str());
    }
    OX_LOG(kLogLevel_Minutiae, kArea, "Pushing back device id %u (%p)(%s) to guardedDevices", device->GetObjectID(),
           static_cast<void*>(device), identity.c_str());
    application.mGuardedDevices.push_back(device);
  }

  // A failure in applying them still ends with what was created published and what was removed
  // announced, and is returned instead of a success.
  uint32_t status = 0;
  try {
    ApplyRouteDeviceChanges(application);
  } catch (...) {
    status = FailureStatus(std::current_exception());
    // If publication had already succeeded, only a later step failed and there is nothing left to
    // publish.
    if (!application.mPublished) {
      ExceptionBarrier([&] { mPlugIn.mPublication->PublishObjectChanges(application.mPublication); }, "", __LINE__);
    }
  }

  // The monitors go before the state mutex.
  // Declared in this order so that the clearing runs before the unlocking.
  Oath unlocking(true, [] { GetGlobalRoutingMutex().Unlock(); });
  Oath clearing(true, [this] { mChangingDevices.clear(); });
  // Collected while every guarded device still exists, and captured by value, so the release
  // depends on neither the vector nor the application record.
  std::vector<IOMonitor*> monitors;
  for (Orvex_Device* device : application.mGuardedDevices) monitors.push_back(device->GetIOMonitor());
  Oath releasing(true, [monitors] { ReleaseHeldIOMonitors(monitors); });
  // Taken after publication, when no further object will be queued. The tracker holds the list
  // from here, and it is queued only after the last use of the removed devices below.
  std::unique_ptr<DestroyedObjectList> destroyed = application.mPublication.DetachDestroyedObjects();
  OX_PRECONDITION(kArea, destroyed != nullptr);
  auto tracker = std::make_unique<Orvex_DestroyedObjectTracker>(destroyed.release());
  releasing.Fulfill();
  // The set of changing devices is deliberately not cleared yet: the loop over guarded devices
  // below still consults it.
  unlocking.Fulfill();

  // The devices end their route change; the removed ones drop their caches.
  ChangedPropertyList& changes = application.mPublication.GetChangedProperties();
  for (Orvex_Device* device : application.mChangedDevices) {
    ExceptionBarrier([&] { device->RouteChangeCompleted(&changes); }, "", __LINE__);
  }
  for (Orvex_Device* device : application.mRemovedDevices) {
    // Changes reported by a removed device go into this throwaway list and are never sent, since
    // the object has already been queued for unpublishing.
    ChangedPropertyList dropped;
    ExceptionBarrier([&] { device->RouteChangeCompleted(&dropped); }, "", __LINE__);
    ExceptionBarrier([&] { device->ReleasePropertyCaches(); }, "", __LINE__);
  }
  // A failure can leave prepared devices unchanged: they too end their route change.
  for (Orvex_Device* device : application.mGuardedDevices) {
    const auto& changed = application.mChangedDevices;
    const auto& removed = application.mRemovedDevices;
    // Skips devices whose route change one of the two loops above has ended, so that it is not
    // ended twice, and those that are not in the changing set.
    if (std::find(changed.begin(), changed.end(), device) != changed.end() ||
        std::find(removed.begin(), removed.end(), device) != removed.end() ||
        mChangingDevices.count(device->GetIdentity()) == 0) {
      continue;
    }
    ExceptionBarrier([&] { device->RouteChangeCompleted(&changes); }, "", __LINE__);
  }
  // Its rate change stops and restarts its IO under its own monitor: taken while the change held
  // the others, it would break the monitors' order and wait for the routing mutex under them.
  if (application.mMovesSpeechDetection) {
    try {
      MoveSpeechDetectionTo16k();
    } catch (...) {
      const uint32_t failure = FailureStatus(std::current_exception());
      // The first failure is the one reported; an error in the move shows only if everything
      // before it succeeded.
      if (status == 0) status = failure;
    }
  }
  // Sent once, after the devices have added their own changes and with the routing mutex given up
  // by this method.
  changes.Send();
  DeviceInfoListener::GetInstance().NotifyListeners(kDefaultDevice, {FourCC("phpb"), FourCC("pmbt")},
                                                   DeviceInfoNotificationType::RouteDidChange, 0);

  // Destroyed objects go to the tracker; the IO notifications watch the devices left.
  QueueDestroyedObjectTracker(std::move(tracker));
  if (mPlugIn.mIONotificationManager != nullptr) {
    // Rebuilt from the current list, so new devices are included and removed ones are gone; hidden
    // devices stay in.
    std::vector<CorvailObjectID> ids;
    for (const Orvex_Device* device : mPlugIn.mVirtualDevices) ids.push_back(device->GetObjectID());
    mPlugIn.mIONotificationManager->SetMonitoredDevices(std::move(ids));
  }
  clearing.Fulfill();
  // On failure the caller gets a new, empty dictionary, even if a public configuration was built
  // before the error occurred.
  return {status, status == 0 ? application.mDictionary : VLQBDictionary::CreateMutable()};
}

}  // namespace ox
