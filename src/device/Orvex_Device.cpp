// Orvex_Device: the object itself, its creation, initialisation and teardown, its description
// and constant answers, its controls and the small utilities it offers others.
#include "device/Orvex_Device.h"

#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailPlugIn.h"
#include "device/DeviceFileShorthands.h"
#include "device/Orvex_Control.h"
#include "device/Orvex_DevicePropertyManager.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_IOProcList.h"
#include "hal/HP_Stream.h"
#include "routing/base/RoutingMutex.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"
#include "utilities/WorkgroupIntervalHolder.h"

namespace ox {

namespace {

using namespace device_files;

// The one address whose change counts as an overload; it is copied into the listener's record and
// compared there with each address the host reports.
constexpr CorvailPropertyAddress kOverloadAddress{FC("over"), kCorvailObjectPropertyScopeGlobal, 0};

// The device's own volume selectors, served by its volume controls behind the standard ones.
const std::vector<CorvailPropertySelector> kCustomControlSelectors = {FC("divc"), FC("vcsp"), FC("mvod"),
                                                                      FC("?vls"), FC("vasd"), FC("vlma")};

// The same list is given to the control property handler in Initialize, so a selector added there
// is both published by the device and mapped to its volume controls. The search is linear, so the
// list's order is free.
bool IsCustomControlSelector(CorvailPropertySelector inSelector) {
  return std::find(kCustomControlSelectors.begin(), kCustomControlSelectors.end(), inSelector) !=
         kCustomControlSelectors.end();
}

// Sorted, for the lookup.
constexpr uint32_t kRouteActivationTriggers[] = {
    FC("2ear"), FC("auto"), FC("away"), FC("btbp"), FC("btdt"), FC("cpvc"), FC("davc"), FC("dict"), FC("hdvc"),
    FC("home"), FC("hstr"), FC("post"), FC("rais"), FC("uibp"), FC("vehb"), FC("voic"), FC("whbp"),
};

// "LogAudioOverloads", read once per process.
bool LogsAudioOverloads() {
  // The static is initialised by the first caller while concurrent callers wait, so a preference
  // changed later has no effect until the process restarts. An absent preference counts as off,
  // whatever value came back with it.
  static const bool sValue = [] {
    const TL::QB::StringRef key = TL::QB::make_StringRef("LogAudioOverloads");
    const TL::QB::StringRef domain = TL::QB::make_StringRef("quarnell.audio.orvex");
    bool found = false;
    const bool value = ReadBooleanPreference(key.get(), domain.get(), &found);
    if (found) OX_LOG(kLogLevel_Note, kArea, "Default %s: %d.", "LogAudioOverloads", value ? 1 : 0);
    return found && value;
  }();
  return sValue;
}

// Kept alive for the rest of the process: an object whose release command never ran must not be
// destroyed from wherever the command happens to be dropped.
void KeepAliveForever(std::shared_ptr<Object> inObject) {
  // Both statics are heap objects that are never deleted: a plain static vector would be destroyed
  // at process exit and release the very objects it is meant to hold.
  static std::mutex* const sMutex = new std::mutex;
  static auto* const sKept = new std::vector<std::shared_ptr<Object>>;
  std::lock_guard<std::mutex> lock(*sMutex);
  sKept->push_back(std::move(inObject));
}

// Stops every exception at the control it came from, so the noexcept DestroyControl cannot end the
// process and Teardown goes on to the next control. The steps of the body after the throw are
// skipped.
template <class Body>
void LogControlDestructionFailures(Body&& inBody) noexcept {
  try {
    inBody();
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kArea, "VLException thrown during control destruction: '%s'.",
           StatusToString(e.GetStatus()).c_str());
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kArea, "Standard Library exception thrown during control destruction: %s.", e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kArea, "Unknown exception thrown during control destruction.");
  }
}

// The stream counterpart: Teardown wraps each stream separately, so a failure costs only the
// remaining steps of that stream and the loop reaches the others.
template <class Body>
void LogStreamDestructionFailures(Body&& inBody) noexcept {
  try {
    inBody();
  } catch (const VLException& e) {
    OX_LOG(kLogLevel_Error, kArea, "VLException thrown during stream destruction: '%s'.",
           StatusToString(e.GetStatus()).c_str());
  } catch (const std::exception& e) {
    OX_LOG(kLogLevel_Error, kArea, "Standard Library exception thrown during stream destruction: %s.", e.what());
  } catch (...) {
    OX_LOG(kLogLevel_Error, kArea, "Unknown exception thrown during stream destruction.");
  }
}

}  // namespace

// The binary search compares plain numbers, so a new trigger must be inserted at its numeric place
// in the table; out of order, it or a neighbour could be missed.
bool IsValidRouteActivationTrigger(uint32_t inTrigger) {
  return std::binary_search(std::begin(kRouteActivationTriggers), std::end(kRouteActivationTriggers), inTrigger);
}

// ---------------------------------------------------------------------------------------------
// The overload listener's registration; destroying it removes the host listener first.
struct Orvex_Device::OverloadListener {
  // The host gets this record's address as client data and passes it back with each report, so the
  // record must stay at one place in memory while registered. That is why the struct lives on the
  // heap.
  OverloadNotification mRecord;
  // Set only once the host has accepted the listener; the destructor must not remove a
  // registration that was never made.
  bool mRegistered = false;

  ~OverloadListener() {
    // Removal names the same object, address, function and client data as the registration, since
    // the host identifies a listener by all of them.
    if (mRegistered) {
      CorvailObjectRemovePropertyListener(mRecord.mObjectID, &mRecord.mAddress, OverloadNotificationListener, &mRecord);
    }
  }
};

// An object still held here is moved, not copied, into the permanent list, so the member's own
// destruction releases nothing. A command whose object is already gone ends silently.
Orvex_Device::RouteObjectReleaseCommand::~RouteObjectReleaseCommand() {
  if (mObject == nullptr) return;
  OX_LOG(kLogLevel_Error, kArea, "Failed to execute command prior to destruction.");
  KeepAliveForever(std::move(mObject));
}

// ---------------------------------------------------------------------------------------------
Orvex_Device* Orvex_Device::Create(HP_HardwarePlugIn* inPlugIn, const DeviceIdentity& inIdentity,
                                   uint32_t inVisibility, bool inSharing) {
  // The ID comes first because the constructor needs it; when the host refuses one, the throw
  // leaves no device behind to clean up.
  CorvailObjectID objectID = kCorvailObjectUnknown;
  const CorvailStatus status = CorvailHardwarePlugIn_CreateObject(inPlugIn->GetInterface(), kCorvailObjectSystemObject,
                                                                  kCorvailDeviceClassID, &objectID);
  if (status != kCorvailHardwareNoError) {
    OX_LOG(kLogLevel_Error, kArea, "CorvailObjectCreate failed to create a device ID for a new Orvex device.");
    throw VLException(status);
  }
  auto* device = new Orvex_Device(objectID, inPlugIn, inIdentity, inVisibility, inSharing);
  OX_LOG(kLogLevel_Details, kArea, "Constructed Orvex_Device: %s.", device->GetDescription().c_str());
  try {
    device->Initialize();
  } catch (...) {
    // What Initialize made (controls, lists) goes with the device.
    ExceptionBarrier([device] { device->Teardown(); }, "", __LINE__);
    // Teardown's own failure is held back by the barrier, so the device is handed over for
    // deletion in either case and the caller sees the exception that Initialize threw.
    HP_Object::DeleteWhenIdle(device);
    throw;
  }
  // Reached only when Initialize succeeded. It ties the ID to the same mutex that CreateStateMutex
  // gives the device, so locking by ID and locking by object exclude each other.
  HP_Object::SetObjectStateMutexForID(objectID, &GetGlobalRoutingMutex());
  // The address in hexadecimal after one "0x" (a %p of its own would print a second).
  OX_LOG(kLogLevel_Note, kArea, "Created Orvex_Device [%s] with ID %u at address 0x%" PRIxPTR ".",
         DeviceIdentityToString(inIdentity).c_str(), objectID, reinterpret_cast<uintptr_t>(device));
  return device;
}

Orvex_Device::Orvex_Device(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, const DeviceIdentity& inIdentity,
                           uint32_t inVisibility, bool inSharing)
    : HP_Device(inObjectID, kCorvailDeviceClassID, inPlugIn),
      mIdentity(inIdentity),
      mIdentityText(DeviceIdentityToString(inIdentity)),
      mVisibility(inVisibility),
      mUID(QBStringCreateWithCString(kQBAllocatorDefault, OXTDeviceTypeToUID(inIdentity.mDeviceType),
                                     kQBStringEncodingASCII)),
      mCommandHandoff(nullptr),
      mRouteFlag(inSharing) {
  // The IO thread logs and hands work on through these; neither may be made there.
  AsyncExecutorImpl::InitializeShared();
  // Made in the body rather than the initialiser list, because the shared executors have to be set
  // up before it.
  mCommandHandoff = NewCommandHandoff();
  // The test is a static function, the same one for each device, so setting it again with every
  // construction changes nothing.
  RoutingMutex::SetDeviceIOMonitorTest(&Orvex_Device::CallerHoldsIOMonitor);
}

Orvex_Device::~Orvex_Device() {
  OX_LOG(kLogLevel_Details, kArea, "Destructing Orvex_Device: %s.", GetDescription().c_str());
  ReleaseCommandHandoff();
  // Teardown drops the workgroup only together with a route device; a device that has none at that
  // point keeps it until here. Resetting an already empty holder does nothing.
  mIOWorkgroup.reset();
  mOverloadListener.reset();
}

void Orvex_Device::Initialize() {
  HP_Device::Initialize();
  // The route device hands the client its own buffers; the lists keep sizes only.
  GetIOProcList()->SetBufferMode(true, kIOBufferModeNone);
  GetIOProcList()->SetBufferMode(false, kIOBufferModeNone);

  auto controlProperty = std::make_unique<Orvex_DeviceControlProperty>(this, kCustomControlSelectors);
  // The base class is given a bare pointer while mControlProperty owns the handler, so Teardown
  // has to unregister it before destroying it.
  AddPropertyHandler(controlProperty.get());
  mControlProperty = std::move(controlProperty);

  CreateControls();
  // The overload message names the device: the description comes first.
  UpdateDescription();
  InstallOverloadListener();

  mIOWorkgroup = std::make_unique<WorkgroupIntervalHolder>("OXT Audio IO workgroup interval",
                                                           "quarnell.corvail.hal.iothread");
  // By now the controls and perhaps the overload listener exist; the throw reaches Create, whose
  // Teardown takes them down again.
  OX_THROW_IF(kArea, mIOWorkgroup->GetHandle() == nullptr, std::logic_error,
              "Error during creating workgroup interval for OXT %s", mIdentityText.c_str());
  OX_LOG(kLogLevel_Details, kArea, "Created workgroup interval handle %p for %s", mIOWorkgroup->GetHandle(),
         mIdentityText.c_str());
  OX_LOG(kLogLevel_Details, kArea, "Initialized Orvex_Device: %s.", GetDescription().c_str());
}

void Orvex_Device::CreateControls() {
  // The cast holds because CreateControl makes an Orvex_LevelControl for the volume class. A
  // control the host gives no ID for comes back null and the member stays null, which
  // DestroyControl accepts.
  mOutputVolumeControl = static_cast<Orvex_LevelControl*>(
      CreateControl(kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeOutput, 0));
  mOutputMuteControl = CreateControl(kCorvailMuteControlClassID, kCorvailObjectPropertyScopeOutput, 0);
  mInputVolumeControl = static_cast<Orvex_LevelControl*>(
      CreateControl(kCorvailVolumeControlClassID, kCorvailObjectPropertyScopeInput, 0));
  mInputMuteControl = CreateControl(kCorvailMuteControlClassID, kCorvailObjectPropertyScopeInput, 0);
}

void Orvex_Device::InstallOverloadListener() {
  // With logging off no listener object is made, and the resets in Teardown and the destructor
  // find nothing to remove.
  if (!LogsAudioOverloads()) return;
  auto listener = std::make_unique<OverloadListener>();
  // The message is composed once, so it keeps the description as of initialisation; later calls of
  // UpdateDescription do not reach it.
  listener->mRecord = {GetObjectID(), kOverloadAddress, "Audio overload on Orvex Device: " + GetDescription()};
  const CorvailStatus status = CorvailObjectAddPropertyListener(GetObjectID(), &listener->mRecord.mAddress,
                                                                OverloadNotificationListener, &listener->mRecord);
  if (status == kCorvailHardwareNoError) {
    // After a refusal the listener object is still stored, but unflagged, so its destructor leaves
    // the host alone. The failure is logged and the device works on without overload messages.
    listener->mRegistered = true;
  } else {
    OX_LOG(kLogLevel_Error, kArea, "Error %s (%d) registering listener for property %s on object %u",
           StatusToString(status).c_str(), status, PropertyAddressToString(kOverloadAddress).c_str(), GetObjectID());
  }
  // Moving the unique_ptr transfers ownership only; the record stays where it is and the pointer
  // the host holds remains valid.
  mOverloadListener = std::move(listener);
}

// Also runs on a device whose Initialize failed halfway, so each part is checked for null before
// it is taken down. The IO engine must have stopped, and the calling thread must not hold the IO
// monitor.
void Orvex_Device::Teardown() {
  OX_PRECONDITION(kArea, !IsIOEngineRunning());
  OX_PRECONDITION(kArea, !mIOMonitor.IsHeldByCurrentThread());
  OX_LOG(kLogLevel_Minutiae, kArea, "Tearing down Orvex_Device: %s.", GetDescription().c_str());
  // Goes first, so the host listener is removed while the device's other parts still exist.
  mOverloadListener.reset();
  if (mPropertyManager != nullptr) {
    mPropertyManager->Teardown();
    mPropertyManager.reset();
  }
  if (mControlProperty != nullptr) {
    // Unregistering comes before the reset, or the base class would be left with a pointer to a
    // destroyed handler.
    RemovePropertyHandler(mControlProperty.get());
    mControlProperty.reset();
  }

  // The exchange empties the member before the control is destroyed, so nothing that reads the
  // member during the teardown finds a dying control.
  DestroyControl(std::exchange(mOutputVolumeControl, nullptr));
  DestroyControl(std::exchange(mOutputMuteControl, nullptr));
  DestroyControl(std::exchange(mInputVolumeControl, nullptr));
  DestroyControl(std::exchange(mInputMuteControl, nullptr));
  while (!mOtherControls.empty()) {
    HP_Control* control = mOtherControls.front();
    // The entry leaves the list before its control is destroyed. As DestroyControl swallows
    // failures, the list shrinks by one each round and the loop ends.
    mOtherControls.erase(mOtherControls.begin());
    DestroyControl(control);
  }

  for (const bool isInput : {true, false}) {
    // A copy of the list, because RemoveStream below changes the device's own list while this loop
    // runs.
    const std::vector<HP_Stream*> streams = GetStreams(isInput);
    for (HP_Stream* stream : streams) {
      LogStreamDestructionFailures([&] {
        // Read up front: once DeleteWhenIdle has been called the stream may be gone, but its ID is
        // still needed to clear the mutex registration.
        const CorvailObjectID streamID = stream->GetObjectID();
        RemoveStream(stream);
        VLMutex::Locker locker(*GetObjectStateMutex());
        stream->Teardown();
        HP_Object::DeleteWhenIdle(stream);
        HP_Object::SetObjectStateMutexForID(streamID, nullptr);
      });
    }
  }

  if (mDevice != nullptr) {
    // The property's value is itself a pointer, so what is written is the address of a null
    // pointer, with a pointer's size, meaning no workgroup.
    void* noWorkgroup = nullptr;
    // Only a route device that took a workgroup has one to let go.
    const CorvailPropertyAddress workgroup{FC("oswg"), kCorvailObjectPropertyScopeGlobal, 0};
    ExceptionBarrier(
        [&] {
          if (mDevice->HasProperty(workgroup)) {
            mDevice->SetPropertyData(workgroup, 0, nullptr, sizeof(noWorkgroup), &noWorkgroup);
          }
        },
        "", __LINE__);
    // The route device is asked to let go before the workgroup and then the device are released. A
    // failure of that request stops at the barrier, and both are released all the same.
    mIOWorkgroup.reset();
    mDevice.reset();
  }
  DiscardPendingCommands();
  HP_Device::Teardown();
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::UpdateDescription() {
  std::string text = "[ type: " + FourCCToString(mIdentity.mDeviceType);
  text += "; id: " + std::to_string(GetObjectID());
  text += "; addr: " + ObjectAddressText(this);
  text += "; context id: " + std::to_string(mIdentity.mContextID);
  text += "; hidden: " + FourCCToString(IsHidden() ? 1 : 0);
  text += "; OX strms: { ";
  // One flag spans both directions, so commas also separate the last input from the first output.
  // Input stream 51 and output stream 52 give "i/51/" and its address, a comma, then "o/52/" and
  // its address.
  bool first = true;
  for (const bool isInput : {true, false}) {
    for (const HP_Stream* stream : GetStreams(isInput)) {
      if (!first) text += ", ";
      first = false;
      text += std::string(isInput ? "i/" : "o/") + std::to_string(stream->GetObjectID()) + "/" +
              ObjectAddressText(stream);
    }
  }
  text += " }; agg dev: ";
  text += mDevice != nullptr ? mDevice->GetDescription() : std::string("null");
  text += " ]";
  // The text is built in a local string and handed over whole, so a half-made description is never
  // stored.
  mDescription.Set(std::move(text));
}

QBStringRef Orvex_Device::CopyDeviceUID() const {
  QBStringRef uid = mUID.Get();
  // The extra retain gives the caller a reference of its own to release, leaving the device's
  // intact. A null UID is returned as it is, since it cannot be retained.
  if (uid != nullptr) QBRetain(uid);
  return uid;
}

QBStringRef Orvex_Device::CreateNameString() const { return CopyDeviceUID(); }

QBStringRef Orvex_Device::CreateManufacturerString() const {
  static const QBStringRef sManufacturer =
      QBStringCreateWithCString(kQBAllocatorDefault, "Quarnell Inc.", kQBStringEncodingASCII);
  // The static keeps the creating reference for the life of the process. Without this retain, a
  // caller's release would use that one up and later callers would get a freed string.
  QBRetain(sManufacturer);
  return sManufacturer;
}

// The mutex is borrowed, not created: every device of this class shares the routing mutex, which
// is why the counterpart below only forgets the pointer.
void Orvex_Device::CreateStateMutex() { mStateMutex = &GetGlobalRoutingMutex(); }

void Orvex_Device::DestroyStateMutex() { mStateMutex = nullptr; }

bool Orvex_Device::CallerHoldsIOMonitor(const Orvex_Device& inDevice) {
  // Any one of three conditions is enough: the thread holds the monitor, is the device's IO
  // thread, or is the one reporting that the device is going. RoutingMutex gets this function from
  // the constructor as its test.
  return inDevice.mIOMonitor.IsHeldByCurrentThread() || inDevice.IsIOThread() ||
         inDevice.IsReportingGoingOnCurrentThread();
}

void Orvex_Device::SetPropertyManager(std::unique_ptr<Orvex_DevicePropertyManager> inManager) {
  mPropertyManager = std::move(inManager);
}

Orvex_Device::GoingNotificationScope::~GoingNotificationScope() {
  // Only a scope that recorded clears the mark; otherwise one that ended without recording could
  // wipe the mark another scope had set.
  if (mRecorded) mDevice.mGoingNotificationThread.store(kVLNoThread, std::memory_order_release);
}

void Orvex_Device::GoingNotificationScope::Record() {
  // Stores the calling thread, so Record has to run on the thread that delivers the notification.
  // The mark lasts until the scope ends.
  mDevice.mGoingNotificationThread.store(VLCurrentThread(), std::memory_order_release);
  mRecorded = true;
}

void Orvex_Device::SetStreamCaptureFlags() {
  if (mDevice != nullptr) mDevice->SetStreamCaptureFlags();
}

// ---------------------------------------------------------------------------------------------
void Orvex_Device::MapControlPropertyAddress(const CorvailPropertyAddress& inAddress, CorvailClassID& outClassID,
                                             CorvailPropertyScope& outScope,
                                             CorvailPropertyElement& outElement) const {
  if (!IsCustomControlSelector(inAddress.mSelector)) {
    HP_Device::MapControlPropertyAddress(inAddress, outClassID, outScope, outElement);
    return;
  }
  // The device's own selectors are all answered by volume controls, at the scope and element asked
  // for. So 'vlma' at output scope, element 0, leads to the control held in mOutputVolumeControl.
  outClassID = kCorvailVolumeControlClassID;
  outScope = inAddress.mScope;
  outElement = inAddress.mElement;
}

CorvailPropertySelector Orvex_Device::GetControlPropertySelector(CorvailPropertySelector inDeviceSelector) const {
  // The volume control knows these selectors under the same code, so they pass unchanged; the base
  // class translates the standard ones.
  if (IsCustomControlSelector(inDeviceSelector)) return inDeviceSelector;
  return HP_Device::GetControlPropertySelector(inDeviceSelector);
}

// ---------------------------------------------------------------------------------------------
HP_Control* Orvex_Device::CreateControl(CorvailClassID inClassID, CorvailPropertyScope inScope,
                                        CorvailPropertyElement inElement) {
  CorvailObjectID controlID = kCorvailObjectUnknown;
  // No ID means no control, reported by null instead of an exception, so the device can still be
  // initialised without it. Later failures in this function throw.
  if (CorvailHardwarePlugIn_CreateObject(GetPlugIn()->GetInterface(), GetObjectID(), inClassID, &controlID) !=
      kCorvailHardwareNoError) {
    return nullptr;
  }
  HP_Control* control = nullptr;
  switch (inClassID) {
    case kCorvailMuteControlClassID:
      control = new Orvex_BooleanControl(controlID, GetPlugIn(), this, inScope, inElement);
      break;
    case kCorvailVolumeControlClassID:
      control = new Orvex_LevelControl(controlID, GetPlugIn(), this, inScope, inElement);
      break;
    default:
      OX_THROW(kArea, std::logic_error, "Unhandled control class %s.", FourCCToString(inClassID).c_str());
  }
  control->Initialize();
  AddControl(control);
  // The mutex is tied to the ID before the control is announced, so a host call prompted by the
  // announcement finds the lock in place.
  HP_Object::SetObjectStateMutexForID(controlID, control->GetObjectStateMutex());
  // The counts come in pairs with their lists: one object published, none died. DestroyControl
  // makes the same call with the two reversed.
  const CorvailStatus theError =
      CorvailHardwarePlugIn_ObjectsPublishedAndDied(GetPlugIn()->GetInterface(), GetObjectID(), 1, &controlID, 0, nullptr);
  OX_THROW_IF_ERROR(kArea, theError, "couldn't tell the HAL about the controls");
  return control;
}

void Orvex_Device::DestroyControl(HP_Control* inControl) noexcept {
  if (inControl == nullptr) return;
  LogControlDestructionFailures([&] {
    // ID and mutex are fetched while the control is certain to exist; both are used after it has
    // been given up for deletion.
    const CorvailObjectID controlID = inControl->GetObjectID();
    VLMutex* stateMutex = inControl->GetObjectStateMutex();
    // The lock is taken only if the control has a mutex, and it is held to the end of the body,
    // through removal and the report to the host.
    std::unique_ptr<VLMutex::Locker> locker;
    if (stateMutex != nullptr) locker = std::make_unique<VLMutex::Locker>(*stateMutex);
    inControl->Teardown();
    RemoveControl(inControl);
    // A host call may still run in the control; it goes when the last one returns.
    HP_Object::DeleteWhenIdle(inControl);
    HP_Object::SetObjectStateMutexForID(controlID, nullptr);
    // The host hears of the death last, when the device no longer lists the control. If the report
    // fails, the error is only logged and the control stays removed.
    const CorvailStatus theError = CorvailHardwarePlugIn_ObjectsPublishedAndDied(GetPlugIn()->GetInterface(),
                                                                                GetObjectID(), 0, nullptr, 1, &controlID);
    OX_THROW_IF_ERROR(kArea, theError, "couldn't tell the HAL about the controls");
  });
}

HP_Control* Orvex_Device::FindControlByElement(uint32_t inElement) const {
  // Looks only among the additional controls, so the four standard volume and mute controls are
  // not found here even though they use element 0. The first match wins; null means none.
  for (HP_Control* control : mOtherControls) {
    if (control != nullptr && control->GetElement() == inElement) return control;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
CorvailStatus Orvex_Device::OverloadNotificationListener(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                                         const CorvailPropertyAddress inAddresses[],
                                                         void* inClientData) {
  const auto* record = static_cast<const OverloadNotification*>(inClientData);
  // Starts as failure and turns to success at the first matching address. Of three addresses with
  // two matches, two messages are logged and the result is success.
  CorvailStatus result = kCorvailHardwareUnspecifiedError;
  if (record != nullptr && inObjectID == record->mObjectID && inNumberAddresses > 0 && inAddresses != nullptr) {
    for (uint32_t i = 0; i < inNumberAddresses; ++i) {
      if (!IsCongruentPropertyAddress(inAddresses[i], record->mAddress)) continue;
      OX_LOG(kLogLevel_Warning, kLogArea_IO, "%s", record->mMessage.c_str());
      result = kCorvailHardwareNoError;
    }
  }
  // Reached with an error when the record or list is missing, the object is another one, or no
  // address matched; a single match among unrelated addresses is enough to avoid the warning.
  if (result != kCorvailHardwareNoError) {
    OX_LOG(kLogLevel_Warning, kLogArea_IO, "Encountered one or more unexpected notification parameters");
  }
  return result;
}

}  // namespace ox
