// Virtual devices that clients ask for: the home-audio and per-application streaming devices bound
// to one published port, and on-demand devices of a client's context ID. Creation ('oxtc') and
// deletion ('oxtd') change the routing manager's policy or its on-demand list and run a route
// change; 'odrs' and 'odra' ask before creating. Host request threads. The queries run under the
// Global Routing Mutex taken by the property operation; creation and deletion take it in sections
// around the route change, which takes it itself and leaves it released. Never an IO thread.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/Orvex_Device.h"
#include "device/RoutingCategoryTranslation.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInPublication.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "orvex/OrvexPlugInProperties.h"
#include "plugin/RouteQueryFrame.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "routing/engine/RouteChangeOperations.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "tellix/Tellix.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr const char* kTypeKey = "OXT type 4cc";
constexpr const char* kMirrorKey = "mirror oxt";
constexpr const char* kPortIDsKey = "port id array";
constexpr const char* kContextIDKey = "on-demand context id";
constexpr const char* kCreationCause = "OXT Creation";
constexpr const char* kDeletionCause = "OXT Deletion";
constexpr uint32_t kOnDemandSpecificationType = AlternateOXT::kOnDemand;

bool IsAdditiveRoutingEnabled() { return tellix::IsFeatureEnabled("Orvex", "additive_routing"); }

bool Has(QBDictionaryRef inDictionary, const char* inKey) { return TL::QB::FindValue(inDictionary, inKey) != nullptr; }

// A number as signed 32 bits, kept as the same bits; 0 for anything else.
uint32_t ReadCode(QBTypeRef inValue) {
  const boost::optional<int32_t> number = TL::QB::NumberToOptionalInt32(inValue);
  return number ? static_cast<uint32_t>(*number) : 0;
}

uint32_t ReadCode(QBDictionaryRef inDictionary, const char* inKey) {
  return ReadCode(TL::QB::FindValue(inDictionary, inKey));
}

// The numbers of an array under the key; empty when the value is not an array.
std::vector<uint32_t> ReadCodes(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = TL::QB::FindValue(inDictionary, inKey);
  std::vector<uint32_t> codes;
  if (value == nullptr || QBGetTypeID(value) != QBArrayGetTypeID()) return codes;
  const auto array = static_cast<QBArrayRef>(value);
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    codes.push_back(ReadCode(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i))));
  }
  return codes;
}

std::string DecimalListText(const std::vector<uint32_t>& inValues) {
  std::string text = "{ ";
  for (size_t i = 0; i < inValues.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(inValues[i]);
  return text + " }";
}

int32_t SpecificationTypeOf(uint32_t inOXTType) {
  return static_cast<int32_t>(inOXTType == FourCC("vmus") ? AlternateOXT::kVelmot : AlternateOXT::kPerAppLorimax);
}

// The wireless-streaming outputs a streaming device can be bound to.
bool IsStreamingOutputType(uint32_t inPortType) {
  return inPortType == FourCC("plma") || inPortType == FourCC("papw");
}

// 'nope' without the type or the context ID, in that order.
void RequireOnDemandKeys(QBDictionaryRef inRequest) {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !Has(inRequest, kTypeKey), kCorvailHardwareIllegalOperationError,
                     "kOrvexPlugInPropertyCreateOXT - kOrvexPlugInPropertyOXTKey is required");
  OX_THROW_STATUS_IF(kLogArea_Utilities, !Has(inRequest, kContextIDKey), kCorvailHardwareIllegalOperationError,
                     "kOrvexPlugInPropertyCreateOXT - kOrvexPlugInPropertyContextIDKey is required");
}

}  // namespace

// --- on-demand requests and the queries ----------------------------------------------------------

AlternateOXTSpecification PlugInPublication::CreateOnDemandOXTSpecification(QBDictionaryRef inRequest) const {
  RequireOnDemandKeys(inRequest);
  OX_PRECONDITION(kLogArea_Utilities, ReadCode(inRequest, kTypeKey) == FourCC("vodd"));
  const uint32_t contextID = ReadCode(inRequest, kContextIDKey);
  OX_THROW_STATUS_IF(kLogArea_Utilities, !Has(inRequest, "category") || !Has(inRequest, "mode"),
                     kCorvailHardwareIllegalOperationError, "All keys are required.");
  const RoutingCategoryTranslation translation = GetTranslatedRoutingCategoryAndMode(
      CategoryMode{ReadCode(inRequest, "category"), ReadCode(inRequest, "mode"), {}}, TL::QB::DictionaryRef());
  const std::vector<uint32_t> portTypes = ReadCodes(inRequest, "requested port types");
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "create OXT of type %s with ports types %s", "vodd",
         DecimalListText(portTypes).c_str());
  return AlternateOXTSpecification(contextID, kOnDemandSpecificationType, portTypes, translation.mDisallowedPortTypes,
                                   1, FourCC("vodd"), translation.mCategory, {translation.mMode}, true,
                                   AlternateOXTSpecification::AnyPort(), AlternateOXTSpecification::AnyActivation(),
                                   AlternateOXTSpecification::AnyCategoryMode(), AlternateOXTSpecification::AnyRoutes(),
                                   {});
}

bool PlugInPublication::IsAdditiveRoutingPresent(const CorvailPropertyAddress&) const {
  return IsAdditiveRoutingEnabled();
}

QBDictionaryRef PlugInPublication::ReadOnDemandQualifier(const PlugInPropertyRequest& inRequest) const {
  OX_PRECONDITION(kLogArea_Utilities,
                  inRequest.mQualifierDataSize == sizeof(QBDictionaryRef) && inRequest.mQualifierData != nullptr);
  const QBDictionaryRef request = routequery::ReadRouteConfigurationQualifier(
      inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  RequireOnDemandKeys(request);
  return request;
}

void PlugInPublication::GetOnDemandOXTSupported(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                void* outData) const {
  const AlternateOXTSpecification onDemand = CreateOnDemandOXTSpecification(ReadOnDemandQualifier(inRequest));
  const CategoryMap& categories = mPlugIn.mRoutingManager->GetRoutingDatabase().mCategories;
  const auto found = categories.find(onDemand.mCategory);
  bool supported = false;
  if (found != categories.end()) {
    const std::vector<uint32_t>& wanted = onDemand.mPortTypes;
    for (const AbstractRoute& route : found->second.mRoutes) {
      supported = std::any_of(route.mConnections.begin(), route.mConnections.end(), [&](const AbstractConnection& c) {
        return std::find(wanted.begin(), wanted.end(), c.mSourcePortType) != wanted.end() ||
               std::find(wanted.begin(), wanted.end(), c.mDestinationPortType) != wanted.end();
      });
      if (supported) break;
    }
    OX_LOG(kLogLevel_Minutiae, kLogArea_RoutingManager, "Category %s and mode %s %s support %s",
           FourCCToString(onDemand.mCategory).c_str(), FourCCToString(onDemand.mModes.front()).c_str(),
           supported ? "does" : "does not", DeviceIdentityToString({FourCC("vodd"), onDemand.mContextID}).c_str());
  }
  WriteUInt32(outData, supported ? 1 : 0);
}

void PlugInPublication::GetOnDemandOXTRouted(const PlugInPropertyRequest& inRequest, uint32_t&, void* outData) const {
  const QBDictionaryRef request = ReadOnDemandQualifier(inRequest);
  const PluginRouteConfiguration configuration = mPlugIn.MakeRouteRequestParser().CreateDefaultRouteConfiguration();
  const AlternateOXTSpecification onDemand = CreateOnDemandOXTSpecification(request);
  const std::vector<RoutingManager::RouteEvaluation::Entry> entries =
      mPlugIn.mRoutingManager->EvaluateOnDemandOXT(configuration.mRouteConfiguration, onDemand);
  const bool routed = std::any_of(entries.begin(), entries.end(), [&](const RoutingManager::RouteEvaluation::Entry& e) {
    return e.mIdentity.mContextID == onDemand.mContextID;
  });
  WriteUInt32(outData, routed ? 1 : 0);
}

// --- creation --------------------------------------------------------------------------------------

std::shared_ptr<Port> PlugInPublication::GetRequestedPort(Orvex_PortManager& inPortManager, uint32_t inPortID) {
  Orvex_Port* const published = inPortManager.FindPortByObjectID(inPortID);
  OX_THROW_IF_NULL(kLogArea_Utilities, published, std::logic_error, "No Orvex port found with port id %u", inPortID);
  const std::shared_ptr<Port> port = published->GetPort();
  OX_THROW_IF_NULL(kLogArea_Utilities, port, std::runtime_error, "Invalid Output Port");
  return port;
}

VLQBDictionary PlugInPublication::FinishClientDeviceChange(const VLQBDictionary& inDescription, const char* inCause) {
  OX_POSTCONDITION(kLogArea_Utilities, inDescription.Get() != nullptr);
  mPlugIn.GetRouteChangeRunner().LogRouteDescription(inCause, inDescription);
  return inDescription;
}

VLQBDictionary PlugInPublication::CreateOXT(QBDictionaryRef inRequest) {
  std::optional<OXTCreationRequest> creation;
  std::optional<AlternateOXTSpecification> onDemand;
  std::shared_ptr<Port> port;
  int32_t specificationType = 0;
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    // The type is required: an on-demand device, or a streaming device of two kinds.
    OX_THROW_STATUS_IF(kLogArea_Utilities, !Has(inRequest, kTypeKey), kCorvailHardwareIllegalOperationError,
                       "kOrvexPlugInPropertyCreateOXT - kOrvexPlugInPropertyOXTKey is required");
    const uint32_t type = ReadCode(inRequest, kTypeKey);
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Creating OXT of type %s", FourCCToString(type).c_str());
    if (type == FourCC("vodd") && IsAdditiveRoutingEnabled()) {
      onDemand.emplace(CreateOnDemandOXTSpecification(inRequest));
    } else {
      OX_THROW_STATUS_IF(kLogArea_Utilities, type != FourCC("vmus") && type != FourCC("vlrx"),
                         kCorvailHardwareIllegalOperationError, "kOrvexPlugInPropertyCreateOXT - unknown OXT type %s",
                         FourCCToString(type).c_str());
      creation.emplace(ParseOXTCreationRequest(inRequest));
      specificationType = SpecificationTypeOf(creation->mOXTType);
      port = FindPortForOXTCreation(*creation, specificationType);
    }
  }
  // The route change takes the mutex itself.
  const uint32_t oxtType = creation ? creation->mOXTType : FourCC("vodd");
  const VLQBDictionary description =
      onDemand ? mPlugIn.GetRouteChangeRunner().PerformRouteChange(CreateOnDemandOXTOperation(mPlugIn.GetRoutingManager(), &*onDemand)).second
               : mPlugIn.GetRouteChangeRunner().PerformRouteChange(DisallowPortForOXTOperation(&oxtType, &port, mPlugIn.GetRoutingManager(),
                                                                        &specificationType))
                     .second;
  // The reply; the request is kept until the device is deleted.
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  const VLQBDictionary answer = FinishClientDeviceChange(description, kCreationCause);
  if (creation) mOXTCreationRequest = std::make_unique<OXTCreationRequest>(*creation);
  return answer;
}

OXTCreationRequest PlugInPublication::ParseOXTCreationRequest(QBDictionaryRef inRequest) const {
  // Either a device to mirror or the port IDs.
  const bool hasMirror = Has(inRequest, kMirrorKey);
  const bool hasPorts = Has(inRequest, kPortIDsKey);
  OX_THROW_STATUS_IF(kLogArea_Utilities, !hasMirror && !hasPorts, kCorvailHardwareIllegalOperationError,
                     "kOrvexPlugInPropertyCreateOXT - either kOrvexPlugInMirrorOXTKey or kOrvexPlugInPortIDsKey is "
                     "required. has mirror oxt key: %d has portIDs key: %d",
                     0, 0);
  OXTCreationRequest request;
  request.mOXTType = ReadCode(inRequest, kTypeKey);
  request.mMirrorOXTType = hasMirror ? ReadCode(inRequest, kMirrorKey) : 0;
  const QBTypeRef ports = TL::QB::FindValue(inRequest, kPortIDsKey);
  if (hasPorts) request.mPortIDs = ReadCodes(inRequest, kPortIDsKey);
  const bool portArray = ports != nullptr && QBGetTypeID(ports) == QBArrayGetTypeID();
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "create OXT of type %s with ports %s, mirroring %s",
         FourCCToString(request.mOXTType).c_str(),
         portArray ? QBArrayToString(static_cast<QBArrayRef>(ports)).c_str() : "{  }",
         FourCCToString(request.mMirrorOXTType).c_str());
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Creating OXT of type %s", FourCCToString(request.mOXTType).c_str());
  OX_PRECONDITION(kLogArea_Utilities, request.mOXTType == FourCC("vlrx") || request.mOXTType == FourCC("vmus"));
  OX_PRECONDITION(kLogArea_Utilities, request.mMirrorOXTType != 0 || !request.mPortIDs.empty());
  return request;
}

std::shared_ptr<Port> PlugInPublication::FindPortForOXTCreation(const OXTCreationRequest& inRequest,
                                                           int32_t inSpecificationType) {
  // A kind that is already enabled exists already.
  OX_PRECONDITION(kLogArea_Utilities,
                  mPlugIn.mRoutingManager->IsAlternateOXTTypeDisabled(static_cast<uint32_t>(inSpecificationType)));
  // Exactly one port, which the default device does not use.
  const uint32_t count = static_cast<uint32_t>(inRequest.mPortIDs.size());
  OX_THROW_IF(kLogArea_Utilities, count != 1, std::logic_error,
              "Only one port ID can be specified (actual specified = %u)", count);
  const uint32_t portID = inRequest.mPortIDs.front();
  const Orvex_Device* const defaultDevice = mPlugIn.FindVirtualDevice({FourCC("vdef"), 0});
  OX_THROW_IF_NULL(kLogArea_Utilities, defaultDevice, std::runtime_error, "No default OXT found !");
  OX_THROW_IF(kLogArea_Utilities, defaultDevice->GetPorts(true).count(portID) != 0, std::runtime_error,
              "Default OXT is using the requested port %u", portID);
  // Only a streaming output port.
  const std::shared_ptr<Port> port = GetRequestedPort(*mPlugIn.mPortManager, portID);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Requested port is %s",
         QBStringToStdString(port->CopyName().Get()).c_str());
  OX_THROW_IF(kLogArea_Utilities, !IsStreamingOutputType(port->GetPortType()), std::logic_error,
              "Unsupported port type %s specified for OXT creation", FourCCToString(port->GetPortType()).c_str());
  // Made routable; not undone when the change fails.
  if (port->CanSetRoutable()) mPlugIn.mPortManager->FindPortByObjectID(portID)->SetRoutable(1);
  return port;
}

void PlugInPublication::SetCreateOXT(const PlugInPropertyRequest& inRequest, uint32_t, const void* inData) {
  PlugInRequestData record;
  const QBDictionaryRef request = mPlugIn.GetRouteChangeRunner().ReadDictionaryRequest(inRequest, inData, record);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "input dictionary: %s", QBDictionaryToString(request).c_str());
  mPlugIn.GetRouteChangeRunner().WriteReply(record, CreateOXT(request), inData);
}

// --- deletion --------------------------------------------------------------------------------------

void PlugInPublication::SetDeleteOXT(const PlugInPropertyRequest& inRequest, uint32_t, const void* inData) {
  PlugInRequestData record;
  const QBDictionaryRef request = mPlugIn.GetRouteChangeRunner().ReadDictionaryRequest(inRequest, inData, record);
  const bool byObjectID = Has(request, kTypeKey);
  const bool byContextID = Has(request, kContextIDKey);
  OX_THROW_STATUS_IF(kLogArea_Utilities, !byObjectID && !byContextID, kCorvailHardwareIllegalOperationError,
                     "kOrvexPlugInPropertyCreateOXT - the id key is required");
  VLQBDictionary description;
  if (byObjectID) {
    int32_t specificationType = 0;
    PortsByDeviceType released;
    {
      VLMutex::Locker locker(GetGlobalRoutingMutex());
      specificationType = PrepareOXTDeletion(ReadCode(request, kTypeKey), released);
    }
    description =
        mPlugIn.GetRouteChangeRunner().PerformRouteChange(UndoDisallowedPortsOperation(mPlugIn.GetRoutingManager(), &specificationType, &released))
            .second;
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    description = FinishClientDeviceChange(description, kDeletionCause);
    mOXTCreationRequest.reset();
  } else {
    OX_THROW_STATUS_IF(kLogArea_Utilities, !IsAdditiveRoutingEnabled(), kCorvailHardwareIllegalOperationError,
                       "kOrvexPlugInPropertyDeleteOXT - invalid dictionary");
    const uint32_t contextID = ReadCode(request, kContextIDKey);
    description = mPlugIn.GetRouteChangeRunner().PerformRouteChange(DeleteOnDemandOXTOperation(mPlugIn.GetRoutingManager(), &contextID)).second;
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    description = FinishClientDeviceChange(description, kDeletionCause);
  }
  mPlugIn.GetRouteChangeRunner().WriteReply(record, description, inData);
}

int32_t PlugInPublication::PrepareOXTDeletion(uint32_t inObjectID, PortsByDeviceType& outReleased) {
  // Only a client-made device, found by its object ID.
  OX_PRECONDITION(kLogArea_Utilities, mOXTCreationRequest != nullptr);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Deleting OXT (ID: %u)", inObjectID);
  const auto found =
      std::find_if(mPlugIn.mVirtualDevices.begin(), mPlugIn.mVirtualDevices.end(),
                   [inObjectID](const Orvex_Device* d) { return d != nullptr && d->GetObjectID() == inObjectID; });
  const Orvex_Device* const oxt = found != mPlugIn.mVirtualDevices.end() ? *found : nullptr;
  OX_THROW_IF_NULL(kLogArea_Utilities, oxt, std::logic_error, "No OXT of id %u found", inObjectID);
  // One of the two kinds, holding one port.
  const uint32_t type = oxt->GetIdentity().mDeviceType;
  OX_PRECONDITION(kLogArea_Utilities, type == FourCC("vlrx") || type == FourCC("vmus"));
  const std::set<uint32_t> ports = oxt->GetPorts(true);
  OX_PRECONDITION(kLogArea_Utilities, ports.size() == 1);
  // Made unroutable; not restored when the change fails.
  for (const uint32_t portID : ports) {
    Orvex_Port* const published = mPlugIn.mPortManager->FindPortByObjectID(portID);
    const std::shared_ptr<Port> port = published != nullptr ? published->GetPort() : nullptr;
    if (port != nullptr && port->CanSetRoutable()) published->SetRoutable(0);
  }
  // A device that took its port from the default device hands it back.
  outReleased.clear();
  if (mOXTCreationRequest->mOXTType == FourCC("vlrx")) {
    const std::vector<uint32_t>& requested = mOXTCreationRequest->mPortIDs;
    OX_PRECONDITION(kLogArea_Utilities, !requested.empty() && *ports.begin() == requested.front());
    outReleased[FourCC("vdef")].insert(GetRequestedPort(*mPlugIn.mPortManager, requested.front()));
  }
  return SpecificationTypeOf(type);
}

}  // namespace ox
