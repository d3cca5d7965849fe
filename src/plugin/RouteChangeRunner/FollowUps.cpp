// The follow-ups of a route change that keep side features in line with the new route: the
// earplug setting, the personal-media (Tamber) state, the speaker protection check, the voice
// assistant's input source and the speech-detection device's processing. Host request threads
// of the route-change handlers; never an IO thread.
#include <cstring>
#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/Orvex_Utilities.h"
#include "hal/HP_Object.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/RouteChangeFollowUps.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "ports/PortUtilities.h"
#include "routing/model/RouteQueries.h"
#include "routing/base/RoutingMutex.h"
#include "services/SaldorInterface.h"
#include "tellix/TX.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// Key for looking up the default device, matched on both type and number 0. CheckSpeakerProtection
// also compares identities with it to tell the default device from the others.
const DeviceIdentity kDefaultDevice{FourCC("vdef"), 0};
const DeviceIdentity kSpeechDetectionDevice{FourCC("vspd"), 0};
const DeviceIdentity kVoiceAssistantDevice{FourCC("vnbr"), 0};

constexpr uint32_t kEarplugProperty = 64002;

// Goes from a port's object ID to the Port behind it. A missing manager, an unknown ID and a
// wrapper without a port all end in null, so callers must test the result before using it.
std::shared_ptr<Port> UnderlyingPort(Orvex_PortManager* inManager, uint32_t inPortID) {
  Orvex_Port* const port = inManager != nullptr ? inManager->FindPortByObjectID(inPortID) : nullptr;
  return port != nullptr ? port->GetPort() : nullptr;
}

// Writes a 32-bit value through the host, as a client would; a refusal is thrown with its status.
void WriteThroughHost(const Orvex_Device& inDevice, const CorvailPropertyAddress& inAddress, uint32_t inValue) {
  const CorvailStatus status =
      CorvailObjectSetPropertyData(inDevice.GetObjectID(), &inAddress, 0, nullptr, sizeof(inValue), &inValue);
  if (status != 0) throw VLException(status);
}

// Sets the property to 1 unless it is missing, unreadable or already 1.
void RaiseFlagThroughHost(const Orvex_Device& inDevice, const CorvailPropertyAddress& inAddress) {
  // The value is read from the object directly, while the write goes through the host. A failed
  // read ends here quietly, but a refused write leaves as a VLException, so callers must be ready
  // for a throw.
  const auto [status, value] = GetUInt32PropertyNoThrow(inDevice, inAddress);
  if (status == 0 && value && value.Value() != 1) WriteThroughHost(inDevice, inAddress, 1);
}

}  // namespace

// --- property calls that answer a status -----------------------------------------------------

bool HasPropertyNoThrow(const HP_Object& inObject, const CorvailPropertyAddress& inAddress) {
  // A check that throws counts as "present" unless the exception carries status 0.
  // GetUInt32PropertyNoThrow then goes on to query the property, and a failure there comes back as
  // a status of its own.
  try {
    return inObject.HasProperty(inAddress);
  } catch (const VLException& e) {
    return e.GetStatus() != 0;
  } catch (...) {
    return true;
  }
}

// Turns the exceptions of a direct property write into a status: a VLException gives its own,
// anything else becomes the unspecified error. Callers must look at the result, since nothing is
// thrown to stop them.
CorvailStatus SetPropertyDataNoThrow(HP_Object& ioObject, const CorvailPropertyAddress& inAddress,
                                     uint32_t inQualifierDataSize, const void* inQualifierData, uint32_t inDataSize,
                                     const void* inData) {
  try {
    ioObject.SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, nullptr);
    return 0;
  } catch (const VLException& e) {
    return e.GetStatus();
  } catch (...) {
    return kCorvailHardwareUnspecifiedError;
  }
}

// Reads in three steps: presence, size, then the value. The Option is filled only together with
// status 0; an absent property gives the unknown-property error and an empty Option.
std::pair<CorvailStatus, Option<uint32_t>> GetUInt32PropertyNoThrow(const HP_Object& inObject,
                                                                    const CorvailPropertyAddress& inAddress) {
  if (!HasPropertyNoThrow(inObject, inAddress)) return {kCorvailHardwareUnknownPropertyError, {}};
  // The size itself is discarded. The query is made so that an object which refuses it ends the
  // call with that status before any data is read.
  try {
    (void)inObject.GetPropertyDataSize(inAddress, 0, nullptr);
  } catch (const VLException& e) {
    if (e.GetStatus() != 0) return {e.GetStatus(), {}};
  } catch (...) {
    return {kCorvailHardwareUnspecifiedError, {}};
  }
  uint32_t value = 0;
  uint32_t size = sizeof(value);
  const CorvailStatus status = HP_ObjectGetPropertyData(inObject, inAddress, 0, nullptr, size, &value);
  if (status != 0) return {status, {}};
  return {0, Option<uint32_t>(value)};
}

// Passes through the non-throwing setter and then throws on any non-zero status, so a failure of
// any kind reaches the caller as a VLException. A normal return is therefore 0, and inValue must
// point to a 32-bit value.
CorvailStatus SetZLLProperty(HP_Object& ioObject, uint32_t inScope, uint32_t inElement, const uint32_t* inValue) {
  const CorvailPropertyAddress address{FourCC("xzll"), inScope, inElement};
  const CorvailStatus status = SetPropertyDataNoThrow(ioObject, address, 0, nullptr, sizeof(*inValue), inValue);
  if (status != 0) throw VLException(status);
  return 0;
}

// Undoes what UpdateTamberState may have set. The volume-limit flag is dropped unconditionally,
// the cached flag bit only under the condition below.
void ClearTamberState() {
  SaldorInterface::TamberState& state = SaldorInterface::EnsureTamberState();
  state.mKeepVolumeLimitChain.store(0);
  CachedSaldorSettings& cached = GetCachedSaldorSettings();
  // The bit survives while either the cached value is non-zero or the accommodation is active. The
  // mask clears that one bit and keeps the rest: flags of 7 become 5, and flags of 5 stay 5.
  if (cached.mValue2.load() == 0 && !SaldorInterface::IsPersonalMediaAccommodationActive()) {
    cached.mFlags.fetch_and(~2u);
  }
}

// --- the follow-ups ---------------------------------------------------------------------------

bool RouteChangeRunner::OutputPortsHoldType(const Orvex_Device& inDevice, uint32_t inPortType) const {
  // The argument true selects output ports. IDs that no longer lead to a port are skipped, so a
  // device with no ports, or with none that resolve, answers false.
  for (const uint32_t id : inDevice.GetPorts(true)) {
    const std::shared_ptr<Port> port = UnderlyingPort(mPlugIn.mPortManager.get(), id);
    if (port != nullptr && port->GetPortType() == inPortType) return true;
  }
  return false;
}

// Needs a default device that already has a route device; without either one it returns without an
// error, so it has an effect only once the route exists.
void RouteChangeRunner::ConfigureEarplugDSP() {
  Orvex_Device* const device = mPlugIn.FindVirtualDevice(kDefaultDevice);
  AggregateDevice* const route = device != nullptr ? device->GetRouteDevice() : nullptr;
  if (route == nullptr) return;
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "%s", "Configuring Earplug DSP");
  const float value[2] = {0.0f, -120.0f};
  // The value is an array of two floats passed by address, so sizeof(value) is the full 8 bytes.
  // Moving the array behind a pointer would change that size.
  route->SetDSPProperty(FourCC("plug"), kEarplugProperty, value, sizeof(value), true, 0);
}

// Looks for the first output port of the default device that is connected and supports Tamber,
// applies the state for that port and stops. If the route lacks the DSP parameter, or no port
// qualifies, the state is cleared instead.
void RouteChangeRunner::UpdateTamberState() {
  Orvex_Device* const device = mPlugIn.FindVirtualDevice(kDefaultDevice);
  const AggregateDevice* const route = device != nullptr ? device->GetRouteDevice() : nullptr;
  if (route == nullptr || !route->HasDSPParameter(FourCC("dspg"), FourCC("lkfs"), 0)) {
    ClearTamberState();
    return;
  }
  // The assistant device is optional. When it exists it gets the same updates as the default
  // device even while hidden; its visibility matters only for the volume write at the end.
  Orvex_Device* const assistant = mPlugIn.FindVirtualDevice(kVoiceAssistantDevice);
  const bool assistantShown = assistant != nullptr && !assistant->IsHidden();
  const bool accommodation = SaldorInterface::IsPersonalMediaAccommodationActive();

  const std::set<uint32_t> outputPorts = device->GetPorts(true);
  for (const uint32_t id : outputPorts) {
    const std::shared_ptr<Port> port = UnderlyingPort(mPlugIn.mPortManager.get(), id);
    if (port == nullptr) continue;
    {
      // Connection and Tamber support are read under the port manager's lock. The inner block
      // releases it before the device calls below, and a continue releases it too.
      VLMutex::Locker portLocker(PortManager::GetInstance().GetMutex());
      if (!PortManager::GetInstance().IsConnected(*port) || !port->SupportsTamber()) continue;
    }
    const CategoryMode current =
        mPlugIn.MakeRouteRequestParser().CreateDefaultRouteConfiguration().mRouteConfiguration.mCategoryMode;
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Port Subtype supported by Tamber for route category %u and mode %u",
           current.mCategory, current.mMode);
    SaldorInterface::TamberState& state = SaldorInterface::EnsureTamberState();
    // Only an active accommodation sets the flag. An inactive one leaves it as it was, because the
    // reset to 0 belongs to ClearTamberState.
    if (SaldorInterface::IsPersonalMediaAccommodationActive()) state.mKeepVolumeLimitChain.store(1);
    // Both devices take the new state before either has its volume limit applied in the next loop,
    // so keep the two loops separate. The assistant entry may be null.
    for (Orvex_Device* target : {device, assistant}) {
      if (target != nullptr) target->HandleTamberEnableStateChange(accommodation ? 1 : 0, current.mCategory, current.mMode);
    }
    for (Orvex_Device* target : {device, assistant}) {
      if (target != nullptr) Orvex_Utilities::ApplyVolumeLimitSPLTarget(target);
    }
    // Skipped only when the assistant device is shown and the accommodation is inactive.
    if (!assistantShown || accommodation) {
      // The volume written back as it is brings the new processing to it.
      const CorvailPropertyAddress volume{FourCC("volm"), FourCC("outp"), 0};
      uint32_t value = 0;
      uint32_t size = sizeof(value);
      device->GetPropertyData(volume, 0, nullptr, size, &value);
      device->SetPropertyData(volume, 0, nullptr, sizeof(value), &value, nullptr);
    }
    // One qualifying port is enough. Without this return the loop would repeat the work for
    // further ports and then fall through to the clearing below.
    return;
  }
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", "Port Subtype is not supported by Tamber - Clearing Tamber state");
  ClearTamberState();
}

// The caller must already hold the Global Routing Mutex, and the method does not take it. With the
// feature enabled, a missing default device throws even when inDevices is empty, because that test
// comes first.
void RouteChangeRunner::CheckSpeakerProtection(const std::vector<Orvex_Device*>& inDevices,
                                          const CategoryMode& inCategoryMode, bool inPartnerRouteActive) {
  if (!IsNembraDuckingForSpeakerEnabled()) return;
  OX_ASSERT(kLogArea_Utilities, GetGlobalRoutingMutex().IsOwnedByCurrentThread(),
            "The state mutex is not held by this thread");
  const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, defaultDevice, std::runtime_error, "No default OXT present");
  const bool defaultHasSpeaker = OutputPortsHoldType(*defaultDevice, FourCC("pspk"));
  if (inDevices.empty()) return;

  const uint32_t mode = inCategoryMode.mMode;
  const bool voiceProcessingMode = mode == FourCC("vpgc") || mode == FourCC("vpvo") || mode == FourCC("vpvi") ||
                                   mode == FourCC("fdra") || mode == FourCC("rmvc");
  // An active partner route cancels the mode's part but not the category's. Mode 'vpgc' with a
  // partner route gives false under most categories, yet category 'cvcl' or 'ctty' gives true
  // whatever the mode or partner.
  const bool vpProtection = (voiceProcessingMode && !inPartnerRouteActive) ||
                            inCategoryMode.mCategory == FourCC("cvcl") || inCategoryMode.mCategory == FourCC("ctty");

  for (const Orvex_Device* device : inDevices) {
    if (device == nullptr || !OutputPortsHoldType(*device, FourCC("pspk"))) continue;
    const auto [status, value] = GetUInt32PropertyNoThrow(*device, {FourCC("spac"), 2, 0});
    // A property that is missing or can't be read counts as 0, the same as protection being off.
    const uint32_t halProtection = status == 0 && value ? value.Value() : 0;
    const std::string identity = DeviceIdentityToString(device->GetIdentity());
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "OX/HAL Speaker protection for oxt %s is %s", identity.c_str(),
           halProtection != 0 ? "active" : "none");
    // The two cases differ in weight. A default device with neither kind of protection is only
    // logged, and the loop goes on. Another speaker device with HAL protection, while the default
    // speaker route has the VP kind, throws and leaves later devices unchecked.
    if (device->GetIdentity() == kDefaultDevice) {
      if (halProtection == 0 && !vpProtection) {
        // Reported whatever the area's level; the route stays as it is.
        EmitLogLine(ChooseLogScope(kLogArea_OrvexPlugIn), kLogLevel_Error, SourceFileName(__FILE__), __LINE__, "%s",
                    "Speaker Protection is not active on speaker route");
      }
    } else if (halProtection != 0 && vpProtection && defaultHasSpeaker) {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn,
                   "EXCEPTION (std::runtime_error): \"Unexpected HAL speaker protection for OXT %s. Error as default "
                   "route has *VP* speaker protection\"",
                   identity.c_str());
      throw std::runtime_error(
          "Unexpected HAL speaker protection for OXT %s. Error as default route has *VP* speaker protection");
    }
  }
}

// Chooses a candidate from the trigger, then the assistant's ports, then the default device's
// ports, and finally lets the speech-detection device or the mode replace a source that has no
// UUID. The mutex is held throughout, so devices, trigger and mode are read under one hold.
ActivationInputSource RouteChangeRunner::GetActivationInputSource() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, defaultDevice, std::runtime_error, "Unable to find default OXT");
  const std::set<uint32_t> outputPorts = defaultDevice->GetPorts(true);
  const bool speechDetection = mPlugIn.FindVirtualDevice(kSpeechDetectionDevice) != nullptr;
  const uint32_t trigger = mPlugIn.mClientRequestedActivationInfo.mTrigger;
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Using mClientRequestedActivationInfo %s.",
         FourCCToString(trigger).c_str());

  ActivationInputSource candidate{FourCC("sino"), std::string()};
  if (trigger == FourCC("rais") || trigger == FourCC("hstr")) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", "activation trigger is raiseToSpeak or QN Training");
    // This source carries no UUID, so it also passes through the final step below. With a
    // speech-detection device both steps give 'sisd'; without one, 'sidf' stays.
    candidate = {speechDetection ? FourCC("sisd") : FourCC("sidf"), std::string()};
  } else if (trigger == FourCC("btdt") || trigger == FourCC("hdvc") || trigger == FourCC("davc") ||
             IsDeviceTypeRoutable(trigger)) {
    const std::string& uid = mPlugIn.mClientRequestedActivationInfo.mDeviceUID;
    // The device named by the client must be available for this trigger type before its UID is
    // handed out. Trigger 'davc' gives 'sedi'; the other triggers of this branch give 'sobi'.
    OX_PRECONDITION(kLogArea_Utilities, IsDeviceTypeAvailableForPort(trigger, uid));
    candidate = {trigger == FourCC("davc") ? FourCC("sedi") : FourCC("sobi"), uid};
  } else if (const Orvex_Device* const assistant = mPlugIn.FindVirtualDevice(kVoiceAssistantDevice)) {
    candidate = FindInputSourceAmongPorts(assistant->GetPorts(true));
  } else {
    bool identifiedPort = false;
    bool profiledPort = false;
    for (const uint32_t id : outputPorts) {
      Orvex_Port* const port = mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->FindPortByObjectID(id) : nullptr;
      if (port == nullptr) continue;
      identifiedPort = identifiedPort || HasPropertyNoThrow(*port, {FourCC("dpid"), FourCC("glob"), 0});
      const std::shared_ptr<Port> underlying = port->GetPort();
      profiledPort = profiledPort || (underlying != nullptr && PortUtilities::PortDeviceHasMultipleProfiles(underlying.get()));
    }
    // Both flags are gathered over all output ports, so a single port with multiple profiles rules
    // out the search even if a different port has the identifier. The candidate then stays 'sino'
    // with no UUID.
    if (identifiedPort && !profiledPort) candidate = FindInputSourceAmongPorts(outputPorts);
  }

  ActivationInputSource result = candidate;
  // A candidate with a UUID is final. Without one, 'sino' becomes 'sisd' if the speech-detection
  // device exists, becomes 'sidf' in mode 'vrom' if it doesn't, and stays 'sino' in a mode not
  // listed here.
  if (candidate.mUUID.empty()) {
    const uint32_t mode = mPlugIn.mCurrentCategoryAndMode.mMode;
    if (speechDetection) {
      result.mSource = FourCC("sisd");
    } else if (mode == FourCC("vhst") || mode == FourCC("vrcg") || mode == FourCC("vrom")) {
      result.mSource = FourCC("sidf");
    }
  }
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Nembra input source: %s.", FourCCToString(result.mSource).c_str());
  return result;
}

// Ports are tried in ascending ID order, and the first that reports identifiers ends the search
// even if the copied string is empty. In that case the source stays 'sino', unless the subtype is
// 'jkw4', which gives 'sedi' either way.
ActivationInputSource RouteChangeRunner::FindInputSourceAmongPorts(const std::set<uint32_t>& inPortIDs) const {
  for (const uint32_t id : inPortIDs) {
    const std::shared_ptr<Port> port = UnderlyingPort(mPlugIn.mPortManager.get(), id);
    if (port == nullptr || !port->HasDeviceIdentifiers()) continue;
    ActivationInputSource source{FourCC("sino"), port->CopyDeviceIdentifiers()};
    if (port->GetSubType() == FourCC("jkw4")) {
      source.mSource = FourCC("sedi");
    } else if (!source.mUUID.empty()) {
      source.mSource = FourCC("sobi");
    }
    return source;
  }
  return {FourCC("sino"), std::string()};
}

void RouteChangeRunner::ConfigureSpeechDetectionDSP(uint32_t inMode, uint32_t inTrigger) {
  Orvex_Device* const device = mPlugIn.FindVirtualDevice(kSpeechDetectionDevice);
  if (device == nullptr) return;
  OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "ConfigureSpeechDetectionDSP inMode=%u inInitiationContext=%u\n",
         inMode, inTrigger);
  // Later lines override earlier ones. Trigger 'post' enables in any mode, while for 'hstr' the
  // device's capability answer replaces the mode's result: mode 'vrcg' with 'hstr' is still
  // disabled if the answer is false.
  bool enable = inMode == FourCC("vrcg");
  if (inTrigger == FourCC("post")) enable = true;
  if (inTrigger == FourCC("hstr")) enable = TXGetBoolAnswer("DeviceSupportsNembraBargeIn");
  if (enable) {
    // Enabling and disabling each raise a property of their own to 1, 'desd' here and 'debd'
    // below; neither path writes a 0 to the other's. The flag is raised before the ZLL value is
    // set in both paths.
    RaiseFlagThroughHost(*device, {FourCC("desd"), FourCC("inpt"), 0});
    SetSpeechDetectionZLL(1);
    Orvex_Utilities::SetVoiceRecognitionBeamParameter(device, true);
    Orvex_Utilities::SetButtonPressTriggerParameter(device, inTrigger == FourCC("home") || inTrigger == FourCC("uibp"));
    return;
  }
  Orvex_Utilities::SetVoiceRecognitionBeamParameter(device, false);
  Orvex_Utilities::SetButtonPressTriggerParameter(device, false);
  RaiseFlagThroughHost(*device, {FourCC("debd"), FourCC("inpt"), 0});
  SetSpeechDetectionZLL(0);
}

void RouteChangeRunner::SetSpeechDetectionZLL(uint32_t inValue) {
  Orvex_Device* const device = mPlugIn.FindVirtualDevice(kSpeechDetectionDevice);
  if (device == nullptr) return;
  const auto [status, voiceTrigger] = GetUInt32PropertyNoThrow(*device, {FourCC("avte"), FourCC("glob"), 0});
  // Goes on only if 'avte' can be read and is 0. A missing property, a failed read or any other
  // value leaves ZLL untouched, for enabling and disabling alike.
  if (status != 0 || !voiceTrigger || voiceTrigger.Value() != 0) return;
  const CorvailPropertyAddress zll{FourCC("xzll"), FourCC("glob"), 0};
  if (!HasPropertyNoThrow(*device, zll)) return;

  VLMutex::Locker locker(GetGlobalRoutingMutex());
  // The default device may be gone after the route change: then there is no port to follow.
  const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
  if (defaultDevice == nullptr || defaultDevice->GetPorts(true).empty()) return;
  // The set is ordered, so its first element is the lowest port ID, and that port alone decides.
  // With outputs 12 and 40, port 12 is examined and 40 is ignored. The empty check above makes the
  // dereference valid.
  const uint32_t lowest = *defaultDevice->GetPorts(true).begin();
  Orvex_Port* const port = mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->FindPortByObjectID(lowest) : nullptr;
  // Having no default device or no outputs is a quiet return, but an ID the device lists and the
  // port manager can't resolve is an error and throws.
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, port, kCorvailHardwareIllegalOperationError,
                          "Requested port ID (%u) to enable does not exist.", lowest);
  const std::shared_ptr<Port> underlying = port->GetPort();
  // ZLL is written only when that port's type is 'phpw'. The routing mutex taken above stays held
  // until the write through the host returns.
  if (underlying == nullptr || underlying->GetPortType() != FourCC("phpw")) return;
  WriteThroughHost(*device, zll, inValue);
}

}  // namespace ox
