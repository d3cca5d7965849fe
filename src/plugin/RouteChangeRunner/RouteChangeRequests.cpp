// The route-change requests of the plug-in object: a client's route configuration ('rtcf') and
// the plug-in's own internal updates ('iupd'), each run through the route-change runner and
// followed by the work that keeps side features in line with the new route. Host request
// threads (the serializer's for 'iupd'); they run unlocked at entry and take the Global Routing
// Mutex in sections, the runner takes it for the change itself. Never an IO thread.
#include <cstddef>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/RouteActivationDescription.h"
#include "device/RoutingCategoryTranslation.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "log/Trace.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "orvex/OrvexPlugInProperties.h"
#include "objects/RouteConfiguration.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/PropertyChecks.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kInternalUpdateBegins = 0x2B040820;
constexpr uint32_t kInternalUpdateReplied = 0x2B040824;
constexpr const char* kClientCause = "client request";
constexpr const char* kInternalCause = "internal update";

const DeviceIdentity kDefaultDevice{FourCC("vdef"), 0};
const DeviceIdentity kSpeechDetectionDevice{FourCC("vspd"), 0};

bool SpeakerPolicyWantsEarplug() { return GetSpeakerPolicyDatabase().earplugDSP == 1; }

PlugInRequestData ReadRequest(const void* inData) {
  PlugInRequestData request;
  std::memcpy(&request, inData, sizeof(request));
  return request;
}

bool ReadDictionaryUInt32(QBDictionaryRef inDictionary, const char* inKey, uint32_t& outValue) {
  return inDictionary != nullptr && VLQBDictionary::GetUInt32(inDictionary, TL::QB::MakeString(inKey).get(), outValue);
}

void AddUInt32(VLQBDictionary& ioReply, const char* inKey, uint32_t inValue) {
  ioReply.AddUInt32(TL::QB::MakeString(inKey).get(), inValue);
}

void AddObject(VLQBDictionary& ioReply, const char* inKey, QBTypeRef inValue) {
  if (ioReply.Get() == nullptr || !ioReply.IsMutable() || inValue == nullptr) return;
  QBDictionarySetValue(const_cast<QBMutableDictionaryRef>(ioReply.Get()),
                       TL::QB::MakeString(inKey).get(), inValue);
}

}  // namespace

// --- what both handlers share --------------------------------------------------------------------

std::set<uint32_t> RouteChangeRunner::CopyDefaultOutputPorts() const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const Orvex_Device* const device = mPlugIn.FindVirtualDevice(kDefaultDevice);
  return device != nullptr ? device->GetPorts(true) : std::set<uint32_t>();
}

void RouteChangeRunner::AddActiveDevices(VLQBDictionary& ioReply) const {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const VLQBArray devices = mPlugIn.mPublication->CopyDeviceDescriptions();
  AddObject(ioReply, "active devices", devices.Get());
}

void RouteChangeRunner::AddActivationInputSource(VLQBDictionary& ioReply) {
  const ActivationInputSource source = GetActivationInputSource();
  AddUInt32(ioReply, "nembra input source", source.mSource);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Nembra input source: %s.", FourCCToString(source.mSource).c_str());
  if (source.mSource != FourCC("sobi") && source.mSource != FourCC("sedi")) return;
  OX_ASSERT(kLogArea_Utilities, !source.mUUID.empty(), "Invalid UUID for out of band speech input device");
  ioReply.AddCString(TL::QB::MakeString("nembra input source UUID").get(), source.mUUID.c_str());
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Nembra input source UUID: %s.", source.mUUID.c_str());
}

void RouteChangeRunner::CheckSpeakerProtectionForCurrentRoute() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const TL::QB::DictionaryRef block(mPlugIn.mVoiceProcessingHandler->mParameters.Get(), TL::QB::kRetain);
  const RoutingCategoryTranslation translated = GetTranslatedRoutingCategoryAndMode(mPlugIn.mCurrentCategoryAndMode, block);
  CheckSpeakerProtection(mPlugIn.mVirtualDevices, CategoryMode{translated.mCategory, translated.mMode, translated.mOutputMode},
                         mPlugIn.mColistening->IsActive());
}

void RouteChangeRunner::LogRouteDescription(const char* inCause, const VLQBDictionary& inReply) {
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Route configuration change completed [ %s ]. Route description:",
         inCause);
  for (const std::string& line : QBDictionaryToLines(inReply.Get(), 2, "  ")) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", line.c_str());
  }
}

void RouteChangeRunner::LogRouteChangeCompletion(const char* inCause, const VLQBDictionary& inReply) {
  LogRouteDescription(inCause, inReply);
  mPlugIn.mDiagnostics->DumpState();
}

void RouteChangeRunner::WriteReply(const PlugInRequestData& inRequest, const VLQBDictionary& inReply, const void* inData) {
  // The writer's slot gets a reference of its own; the record is the writer's as well.
  const QBTypeRef reply = QBRetain(inReply.Get());
  std::memcpy(inRequest.mReply, &reply, sizeof(reply));
  // The record is the writer's; its reply size is rewritten only when it does not say 8 yet.
  const uint32_t replySize = sizeof(reply);
  if (inRequest.mReplySize != replySize) {
    std::memcpy(static_cast<uint8_t*>(const_cast<void*>(inData)) + offsetof(PlugInRequestData, mReplySize), &replySize,
                sizeof(replySize));
  }
}

// --- 'rtcf' --------------------------------------------------------------------------------------

QBDictionaryRef RouteChangeRunner::ReadDictionaryRequest(const PropertyRequest& inRequest, const void* inData,
                                                   PlugInRequestData& outRecord) {
  outRecord = ReadRequest(inData);
  // Only a framework dictionary alive here is read as the request (the bytes are the writer's,
  // never followed before that), and only the writer's slot is written.
  const QBTypeRef value = reinterpret_cast<QBTypeRef>(static_cast<uintptr_t>(outRecord.mRequestValue));
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, !IsLiveObjectOfType(value, QBDictionaryGetTypeID()),
                     kCorvailHardwareIllegalOperationError, "%s: the request is not a dictionary",
                     PropertyAddressToString(inRequest.mAddress).c_str());
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, outRecord.mReply == nullptr, kCorvailHardwareBadPropertySizeError,
                     "%s: the request has no reply slot", PropertyAddressToString(inRequest.mAddress).c_str());
  return static_cast<QBDictionaryRef>(value);
}

void RouteChangeRunner::SetRouteConfiguration(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData) {
  mPlugIn.CheckDataSize(inRequest, inDataSize);
  PlugInRequestData request;
  const VLQBDictionary routeChange(ReadDictionaryRequest(inRequest, inData, request), false);

  // Where the speaker policy asks for the earplug, the output ports before the change.
  const bool earplugPolicy = SpeakerPolicyWantsEarplug();
  std::set<uint32_t> portsBefore;
  if (earplugPolicy) {
    const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
    OX_THROW_IF_NULL(kLogArea_Utilities, defaultDevice, std::runtime_error, "No default OXT could be found!");
    portsBefore = CopyDefaultOutputPorts();
  }

  // The change itself.
  const auto [reason, replyDictionary] = PerformRouteChange(ClientRouteChangeOperation(*this, routeChange));
  VLQBDictionary reply = replyDictionary;
  OX_POSTCONDITION(kLogArea_Utilities, reply.Get() != nullptr);
  const bool beamChanged = mPlugIn.ApplyBeamFormerPreference();
  const bool redundant = RouteChangeReasonCarriesNoRouteInfo(reason);

  // Under the routing mutex: the serializer thread's updates read and write these too.
  CategoryMode current;
  uint32_t requestedTrigger = 0;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    const uint32_t coupling = mPlugIn.mRoutingManager != nullptr ? mPlugIn.mRoutingManager->GetStreamCouplingPolicy() : FourCC("coup");
    const uint32_t session = mPlugIn.mRoutingManager != nullptr && mPlugIn.mRoutingManager->IsColisteningActive() ? 1 : 0;
    const bool portOnly = IsPortOnlyRouteChange(routeChange.Get(), coupling, session);
    // The category and mode in force, and the output mode the request or the reply names.
    ReadDictionaryUInt32(routeChange.Get(), "category", mPlugIn.mCurrentCategoryAndMode.mCategory);
    ReadDictionaryUInt32(routeChange.Get(), "mode", mPlugIn.mCurrentCategoryAndMode.mMode);
    uint32_t outputMode = 0;
    if (ReadDictionaryUInt32(routeChange.Get(), "optional output mode", outputMode) ||
        ReadDictionaryUInt32(reply.Get(), "optional output mode", outputMode)) {
      mPlugIn.mCurrentCategoryAndMode.mOutputMode = Option<uint32_t>(outputMode);
    }

    // How the client asked for the route: kept for a change of ports only, reset otherwise.
    VLQBDictionary initiationContext;
    GetDictionaryValueOfType(routeChange.Get(), "initiation context", initiationContext);
    const bool logActivation = OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_RoutingManager);
    if (initiationContext.Get() != nullptr) {
      const uint32_t trigger = GetActivationTrigger(mPlugIn.mCurrentCategoryAndMode, initiationContext.Get());
      if (trigger != FourCC("auto")) {
        mPlugIn.mClientRequestedActivationInfo = {trigger, GetActivationDeviceUID(initiationContext.Get(), trigger),
                                          FourCC("auto"), FourCC("unde")};
        if (logActivation) {
          OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Updated to mClientRequestedActivationInfo %s.",
                 FourCCToString(trigger).c_str());
        }
      }
    } else if (portOnly) {
      if (logActivation) {
        OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Keeping mClientRequestedActivationInfo %s.",
               FourCCToString(mPlugIn.mClientRequestedActivationInfo.mTrigger).c_str());
      }
    } else {
      mPlugIn.mClientRequestedActivationInfo = RouteInitiationInfo();
      if (logActivation) {
        OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Resetting mClientRequestedActivationInfo %s.",
               FourCCToString(mPlugIn.mClientRequestedActivationInfo.mTrigger).c_str());
      }
    }

    current = mPlugIn.mCurrentCategoryAndMode;
    requestedTrigger = mPlugIn.mClientRequestedActivationInfo.mTrigger;
  }

  // Camera parameters and the speech detection the mode asks for.
  VLQBDictionary cameraParameters;
  GetDictionaryValueOfType(routeChange.Get(), "camera parameters", cameraParameters);
  if (cameraParameters.Get() != nullptr) {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    mPlugIn.ApplyCameraParameters(cameraParameters.Get());
  }
  ConfigureSpeechDetectionDSP(current.mMode, requestedTrigger);

  // The reply names the category and mode; a redundant change that moved the beam says so.
  AddUInt32(reply, "category", ReportedCategory(current.mCategory));
  AddUInt32(reply, "mode", current.mMode);
  if (redundant && beamChanged) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
           "Route change was redundant, but the beam direction changed.  Updating the route change description.");
    AddUInt32(reply, "route change reason", FourCC("rbdc"));
  }

  // The active devices; after a real change, the earplug, the tamber state and the speaker's
  // protection.
  AddActiveDevices(reply);
  if (!redundant) {
    if (earplugPolicy && HoldsPortType(mPlugIn.mPortManager.get(), portsBefore, FourCC("prec")) &&
        HoldsPortType(mPlugIn.mPortManager.get(), CopyDefaultOutputPorts(), FourCC("pspk"))) {
      VLMutex::Locker locker(GetGlobalRoutingMutex());
      ConfigureEarplugDSP();
    }
    {
      VLMutex::Locker locker(GetGlobalRoutingMutex());
      UpdateTamberState();
    }
    CheckSpeakerProtectionForCurrentRoute();
  }

  // The input source of an activation, the log line and the reply.
  AddActivationInputSource(reply);
  if (redundant && !OX_LOG_ENABLED(kLogLevel_Details, kLogArea_OrvexPlugIn)) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
           "Route configuration change completed [ %s ]. Route description: Redundant.", kClientCause);
  } else {
    LogRouteChangeCompletion(kClientCause, reply);
  }
  WriteReply(request, reply, inData);
}

// --- 'iupd' --------------------------------------------------------------------------------------

void RouteChangeRunner::SetInternalRouteUpdate(const PropertyRequest& inRequest, uint32_t inDataSize, const void* inData) {
  logging::TraceCode(kInternalUpdateBegins);
  mPlugIn.CheckDataSize(inRequest, inDataSize);
  const PlugInRequestData request = ReadRequest(inData);
  OX_PRECONDITION(kLogArea_Utilities, request.mRequestSize == sizeof(uint64_t) && request.mRequestValue != 0);
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, request.mReply == nullptr, kCorvailHardwareBadPropertySizeError,
                     "%s: the request has no reply slot", PropertyAddressToString(inRequest.mAddress).c_str());
  // The value is a token of the settings manager's table, never an address; a token is run once.
  const std::unique_ptr<SystemSettingsCommand> command =
      SystemSettingsManager_Kelvane::GetInstance().ClaimSubmittedCommand(request.mRequestValue);
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, command, kCorvailHardwareIllegalOperationError,
                          "No internal route update is held under token %llu.",
                          static_cast<unsigned long long>(request.mRequestValue));
  const bool willNotReconfigure = command->GetValue() == 1;

  // The output ports before the change, where the always-on processor or the earplug asks for them.
  const bool alwaysOnProcessor = mPlugIn.HasAlwaysOnProcessorDevice();
  const bool earplugPolicy = SpeakerPolicyWantsEarplug();
  const bool snapshot = alwaysOnProcessor || earplugPolicy;
  bool headphonesBefore = false;
  bool receiverBefore = false;
  if (snapshot) {
    const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice(kDefaultDevice);
    OX_THROW_IF_NULL(kLogArea_Utilities, defaultDevice, std::runtime_error, "No default OXT could be found!");
    const std::set<uint32_t> portsBefore = CopyDefaultOutputPorts();
    headphonesBefore = HoldsPortType(mPlugIn.mPortManager.get(), portsBefore, FourCC("phpw"));
    receiverBefore = HoldsPortType(mPlugIn.mPortManager.get(), portsBefore, FourCC("prec"));
  }

  // The change; the reply names the category and mode, the beam and the active devices.
  VLQBDictionary reply = PerformRouteChange(InternalRouteChangeOperation(command)).second;
  OX_POSTCONDITION(kLogArea_Utilities, reply.Get() != nullptr);
  const bool beamChanged = mPlugIn.ApplyBeamFormerPreference();
  // The voice-processing record is the routing state a client's request replaces: copied under
  // the routing mutex, as the category is.
  CategoryMode current;
  bool voiceProcessingEnabled = false;
  VLQBDictionary voiceProcessingParameters;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    current = mPlugIn.mCurrentCategoryAndMode;
    voiceProcessingEnabled = mPlugIn.mVoiceProcessingHandler->mEnabled;
    voiceProcessingParameters = mPlugIn.mVoiceProcessingHandler->mParameters;
  }
  AddUInt32(reply, "category", ReportedCategory(current.mCategory));
  AddUInt32(reply, "mode", current.mMode);
  uint32_t replyReason = 0;
  ReadDictionaryUInt32(reply.Get(), "route change reason", replyReason);
  const bool redundant = RouteChangeReasonCarriesNoRouteInfo(replyReason);
  if (redundant && beamChanged) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
           "Route change was redundant, but the beam direction changed. Updating the route change description.");
    AddUInt32(reply, "route change reason", FourCC("rbdc"));
  }
  AddActiveDevices(reply);

  if (voiceProcessingEnabled && QBDictionaryGetCount(voiceProcessingParameters.Get()) > 0) {
    AddObject(reply, "voice processing configuration", voiceProcessingParameters.Get());
  }

  // What the change may have removed: the persisting streaming device, colistening; the
  // speech-detection device's ZLL switch follows the headphones.
  ForgetRemovedPersistingAlternateOXT();
  mPlugIn.mColistening->ResetColisteningWithoutPartnerOutput();
  if (snapshot) FollowHeadphonesWithZLL(headphonesBefore);

  // From the receiver to the speaker: the earplug.
  if (earplugPolicy && receiverBefore && HoldsPortType(mPlugIn.mPortManager.get(), CopyDefaultOutputPorts(), FourCC("pspk"))) {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    ConfigureEarplugDSP();
  }

  // The log line; after a real change, the input source and the speaker's protection; the tamber
  // state.
  if (redundant && !OX_LOG_ENABLED(kLogLevel_Details, kLogArea_OrvexPlugIn)) {
    if (command->GetValue() == 0) {
      OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn,
             "Route configuration change completed [ %s ]. Route description: Redundant.", kInternalCause);
    }
  } else {
    if (!redundant && willNotReconfigure) {
      OX_LOG_ERROR(kLogArea_OrvexPlugIn,
                   "Logic Error: An internal update labeled kWillNotReconfigureRoutes effected a non-redundant route "
                   "change.");
    }
    LogRouteChangeCompletion(kInternalCause, reply);
  }
  if (!redundant) {
    AddActivationInputSource(reply);
    CheckSpeakerProtectionForCurrentRoute();
  }
  if (!willNotReconfigure) {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    UpdateTamberState();
  }

  // The reply.
  WriteReply(request, reply, inData);
  if (OX_LOG_ENABLED(kLogLevel_Details, kLogArea_OrvexPlugIn)) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Route change dictionary: %s",
           QBDictionaryToString(reply.Get()).c_str());
  }
  logging::TraceCode(kInternalUpdateReplied);
}

// --- steps of 'iupd' only ------------------------------------------------------------------------

void RouteChangeRunner::ForgetRemovedPersistingAlternateOXT() {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  if (!mPersistingAlternateOXT) return;
  const uint32_t type = mPersistingAlternateOXT.Value().mDeviceType;
  if (mPlugIn.FindVirtualDevice({type, 0}) != nullptr) return;
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Velmot OXT %s removed after route change, clearing state",
         FourCCToString(type).c_str());
  OX_PRECONDITION(kLogArea_Utilities, type == FourCC("vlrx") || type == FourCC("vmus"));
  mPlugIn.mRoutingManager->DisableAlternateOXTType(type == FourCC("vmus") ? 15 : 16);
  mPersistingAlternateOXT = Option<Orvex_PlugInAlternateOXTRecord>();
}

void RouteChangeRunner::FollowHeadphonesWithZLL(bool inHeadphonesBefore) {
  Orvex_Device* const speechDevice = mPlugIn.FindVirtualDevice(kSpeechDetectionDevice);
  const CorvailPropertyAddress zll{FourCC("xzll"), FourCC("glob"), 0};
  if (speechDevice == nullptr || !HasPropertyNoThrow(*speechDevice, zll)) return;
  // The default device may be gone after the change: then there are no headphones to follow.
  bool headphonesAfter = false;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    if (mPlugIn.FindVirtualDevice(kDefaultDevice) == nullptr) return;
    headphonesAfter = HoldsPortType(mPlugIn.mPortManager.get(), CopyDefaultOutputPorts(), FourCC("phpw"));
  }
  uint32_t value = 0;
  if (!headphonesAfter && inHeadphonesBefore) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", "Enabling ZLL, headphones are disconnected");
    value = 1;
  } else if (headphonesAfter && !inHeadphonesBefore) {
    const auto [status, voiceTrigger] = GetUInt32PropertyNoThrow(*speechDevice, {FourCC("avte"), FourCC("glob"), 0});
    if (status == 0 && voiceTrigger && voiceTrigger.Value() != 0) return;
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s",
           "Disabling ZLL, headphones are connected and voicetrigger is turned off");
  } else {
    return;
  }
  SetZLLProperty(*speechDevice, FourCC("glob"), 0, &value);
}

}  // namespace ox
