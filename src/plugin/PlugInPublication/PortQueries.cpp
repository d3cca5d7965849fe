// The plug-in object's route queries: which virtual devices and ports a category or a route
// configuration would make active, the connected, built-in and sub-ports it could use, a
// category's broadcast and policy-mute information, port-type support, and whether the product
// has a noise-cancellation monitor. They evaluate without activating anything. Host request
// threads, under the Global Routing Mutex taken by the property operation; never an IO thread.
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "device/RoutingCategoryTranslation.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInPublication.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "plugin/RouteQueryFrame.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/Port.h"
#include "ports/PortFilter.h"
#include "routing/engine/RoutingManager.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;
using routequery::RequestKey;

// The property names that messages carry.
const char* PropertyName(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("apfc"):
      return "kOrvexPlugInPropertyActivePortsForCategory";
    case FourCC("anqp"):
      return "kOrvexPlugInPropertyActiveNonQuiesceablePortsForCategory";
    case FourCC("aprc"):
      return "kOrvexPlugInPropertyActivePortsForRouteConfiguration";
    case FourCC("anqr"):
      return "kOrvexPlugInPropertyActiveNonQuiesceablePortsForRouteConfiguration";
    case FourCC("anwr"):
      return "kOrvexPlugInPropertyActiveNonWirelessPortsForRouteConfiguration";
    case FourCC("cpfc"):
      return "kOrvexPlugInPropertyConnectedPortsForCategory";
    case FourCC("cprc"):
      return "kOrvexPlugInPropertyConnectedPortsForRouteConfiguration";
    case FourCC("bipt"):
      return "kOrvexPlugInPropertyBuiltInPortsForCategory";
    case FourCC("birc"):
      return "kOrvexPlugInPropertyBuiltInPortsForRouteConfiguration";
    case FourCC("acrc"):
    case FourCC("avrc"):
      // Both sub-port members refuse keys under the active one's name.
      return "kOrvexPlugInPropertyActiveSubPortsForRouteConfiguration";
    case FourCC("ctpr"):
      return "kOrvexPlugInPropertyCategoryInfo";
    case FourCC("prsp"):
      return "kOrvexPlugInPropertyRouteConfigurationSupportsPortType";
    // A selector without a case gives an empty string rather than null, so the result can go
    // straight into a %s format.
    default:
      return "";
  }
}

// The category and the route configuration form of a query share one filter: 'anqp' and 'anqr' map
// to the same value. 'apfc' and 'aprc' have no case of their own and take the default, which keeps
// all ports.
uint32_t ActivePortsFilterOf(CorvailPropertySelector inSelector) {
  switch (inSelector) {
    case FourCC("anqp"):
    case FourCC("anqr"):
      return kActivePortsFilter_NonQuiesceable;
    case FourCC("anwr"):
      return kActivePortsFilter_NonWireless;
    default:
      return kActivePortsFilter_All;
  }
}

// The answer goes to the caller, who owns the one reference left.
void HandOverArray(const VLQBArray& inAnswer, void* outData) {
  // The extra retain outlives inAnswer, whose own reference goes when the calling getter returns;
  // without it the caller would be left with a reference nobody holds for it. Copying the bytes
  // means outData needs no particular alignment.
  const QBTypeRef retained = QBRetain(inAnswer.Get());
  std::memcpy(outData, &retained, sizeof(retained));
}

bool IsInputPort(const Port& inPort) { return (inPort.GetFlags() & kPortFlag_Input) != 0; }

// Which ports a connected-ports scope admits: 'glob' both directions, 'inpt' and 'outp' one.
bool ScopeAdmits(uint32_t inScope, const Port& inPort) {
  if (inScope == FourCC("glob")) return true;
  if (inScope == FourCC("inpt")) return IsInputPort(inPort);
  if (inScope == FourCC("outp")) return !IsInputPort(inPort);
  // An unknown scope is not an error: it admits no port, so the query answers with an empty array.
  return false;
}

// The callers build the lines only when the plug-in's scope is at level 6.
void TraceLines(const std::vector<std::string>& inLines) {
  for (const std::string& line : inLines) {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing, "%s", line.c_str());
  }
}

}  // namespace

namespace routequery {

// In each of these pairs the first string is the key looked up in the request dictionary, and the
// second is the constant's name quoted in the error when that key is refused.
const RequestKey kOverriddenPorts{"overridden ports", "kOrvexPlugInRouteConfigurationOverriddenPortsKey"};
const RequestKey kRoutablePorts{"routable ports", "kOrvexPlugInRouteConfigurationRoutablePortsKey"};
const RequestKey kUnroutablePorts{"unroutable ports", "kOrvexPlugInRouteConfigurationUnroutablePortsKey"};
const RequestKey kPreferredSubPorts{"preferred sub-ports", "kOrvexPlugInRouteConfigurationPreferredSubPortsKey"};
const RequestKey kActiveDataSources{"active data sources", "kOrvexPlugInRouteConfigurationActiveDataSourcesKey"};
const RequestKey kInitiationContext{"initiation context", "kOrvexPlugInRouteConfigurationInitiationContextKey"};
const RequestKey kVPBlockConfiguration{"voice processing configuration",
                                       "kOrvexPlugInRouteConfigurationVPBlockConfigurationKey"};
const RequestKey kSubPortPreferences{"sub-port preferences", "kOrvexPlugInRouteConfigurationSubPortPreferencesKey"};
const RequestKey kScreenDarkPolicy{"screen dark policy enabled",
                                   "kOrvexPlugInRouteConfigurationScreenDarkPolicyEnabledKey"};

const std::vector<RequestKey>& PortQueryRefusedKeys() {
  // Built on the first call and shared by later ones. The initiation context and the screen dark
  // policy are not in this list, so the port queries let them through to the parser, while the
  // port-type query further down refuses both.
  static const std::vector<RequestKey> sKeys = {kOverriddenPorts,   kRoutablePorts,        kUnroutablePorts,
                                                kPreferredSubPorts, kActiveDataSources,    kVPBlockConfiguration,
                                                kSubPortPreferences};
  return sKeys;
}

// Presence alone counts, whatever the value. The first key in list order that is found ends the
// check with an exception, so a request with several refused keys reports just one. Callers must
// pass a dictionary, not null; each of them tests for null or substitutes an empty dictionary
// first.
void RefuseKeys(QBDictionaryRef inRequest, const char* inPropertyName, const std::vector<RequestKey>& inKeys) {
  for (const RequestKey& key : inKeys) {
    OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, TL::QB::FindValue(inRequest, key.mKey) != nullptr,
                       kCorvailHardwareIllegalOperationError, "%s doesn't support %s.", inPropertyName, key.mConstant);
  }
}

// Gives back the client's own reference without retaining it, so it is good only while the
// client's qualifier is. Null means that no qualifier was sent, which each getter handles in its
// own way; a qualifier that is not a live dictionary throws instead.
QBDictionaryRef ReadRouteConfigurationQualifier(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                                const void* inQualifierData) {
  OX_PRECONDITION(kLogArea_Utilities, inQualifierDataSize == 0 || inQualifierDataSize == sizeof(QBDictionaryRef));
  if (inQualifierDataSize == 0) return nullptr;
  // The qualifier is a reference the client passes as the data pointer itself: only a live
  // framework dictionary is ever read through it.
  OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, !IsLiveObjectOfType(inQualifierData, QBDictionaryGetTypeID()),
                     kCorvailHardwareIllegalOperationError, "%s: the qualifier is not a route configuration dictionary",
                     PropertyAddressToString(inAddress).c_str());
  return static_cast<QBDictionaryRef>(inQualifierData);
}

// Turns an engine status into an exception, so callers can read the result after this call without
// testing it again. 1 and 2 have codes of their own that clients can tell apart; any other nonzero
// value, negative ones included, becomes the unspecified error with the property name in its
// message.
void ThrowUnlessRouted(int32_t inResult, const char* inPropertyName) {
  switch (inResult) {
    case 0:
      return;
    case 1:
      throw VLException(static_cast<int32_t>(FourCC("nort")));
    case 2:
      throw VLException(static_cast<int32_t>(FourCC("noct")));
    default:
      OX_THROW_STATUS(kLogArea_OrvexPlugIn, kCorvailHardwareUnspecifiedError, "Error processing %s.", inPropertyName);
  }
}

PortFilter ClientVisiblePortFilter() {
  PortFilter filter;
  // Each criterion takes two bits, so field 6 sits at bits 12 and 13 and the cleared mask is 3 <<
  // 12 = 0x3000. The other fields keep their match-all bits, so this filter constrains nothing but
  // visibility.
  filter.mCriteria = PortFilter::kMatchAllCriteria & ~(3u << (2 * 6));  // field 6: client visible
  return filter;
}

}  // namespace routequery

using namespace routequery;

// --- the shared frame ------------------------------------------------------------------------------

CategoryMode PlugInPublication::GetQualifierCategoryMode(uint32_t inQualifierDataSize,
                                                         const void* inQualifierData) const {
  // Size and pointer have to agree: either 0 with null, or 4 with a real pointer. A pointer with
  // size 0 fails here as much as a size of 4 with null.
  OX_PRECONDITION(kLogArea_Utilities, (inQualifierDataSize == 0 && inQualifierData == nullptr) ||
                                          (inQualifierDataSize == sizeof(uint32_t) && inQualifierData != nullptr));
  // The qualifier replaces the category only, so a query about another category is still made with
  // the mode now in force. Without a qualifier both come from the current state.
  CategoryMode categoryMode = mPlugIn.mCurrentCategoryAndMode;
  if (inQualifierDataSize == sizeof(uint32_t)) categoryMode.mCategory = ReadUInt32(inQualifierData);
  return categoryMode;
}

RoutingCategoryTranslation PlugInPublication::TranslateQualifierCategory(const PlugInPropertyRequest& inRequest) const {
  const CategoryMode requested = GetQualifierCategoryMode(inRequest.mQualifierDataSize, inRequest.mQualifierData);
  // The wrapper takes a reference of its own, so giving it up at the end of this method leaves the
  // handler's reference untouched.
  const TL::QB::DictionaryRef block(mPlugIn.mVoiceProcessingHandler->mParameters.Get(), TL::QB::kRetain);
  return GetTranslatedRoutingCategoryAndMode(requested, block);
}

// Fills in only what a category query can know; the other fields keep their defaults. The
// active-port queries pass true for the disallowed types so that the translation's exclusions
// shape the route, while the connected and built-in queries pass false for both flags.
RouteConfiguration PlugInPublication::MakeCategoryQueryConfiguration(const RoutingCategoryTranslation& inTranslation,
                                                                 bool inDisallowTranslatedTypes,
                                                                 bool inColistening) const {
  RouteConfiguration configuration;
  configuration.mCategoryMode = {inTranslation.mCategory, inTranslation.mMode, inTranslation.mOutputMode};
  if (inDisallowTranslatedTypes) configuration.mDisallowedPortTypes = inTranslation.mDisallowedPortTypes;
  configuration.mColisteningActive = inColistening;
  return configuration;
}

VLQBArray PlugInPublication::CopyEvaluatedDeviceDescriptions(const RouteConfiguration& inConfiguration,
                                                        CorvailPropertySelector inSelector) const {
  // The selector decides twice here: it picks the port filter for the engine and the name used in
  // the error. The status is checked before the entries are read, so a failed evaluation never
  // yields a partial answer.
  const RoutingManager::RouteEvaluation evaluation =
      mPlugIn.mRoutingManager->EvaluateRouteConfiguration(inConfiguration, ActivePortsFilterOf(inSelector));
  ThrowUnlessRouted(evaluation.mStatus, PropertyName(inSelector));
  const VLQBArray answer = VLQBArray::FromUInt32Vector({});
  for (const RoutingManager::RouteEvaluation::Entry& entry : evaluation.mEntries) {
    // All ports of an entry are checked before any of them is described, since the description is
    // made from the whole list at once.
    for (const std::shared_ptr<Port>& port : entry.mPorts) OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    const VLQBDictionary description = CopyDeviceDescription(entry.mIdentity, entry.mPorts);
    // Starts from the empty array made above and grows by one description per entry, in the
    // engine's order. The cast holds only as long as FromUInt32Vector creates a mutable array,
    // even for an empty vector.
    QBArrayAppendValue(const_cast<QBMutableArrayRef>(answer.Get()), description.Get());
  }
  return answer;
}

// The answer is a single array reference, so the size does not depend on how many ports there are
// and nothing has to be evaluated to give it. A qualifier of the wrong size is caught already at
// this stage.
uint32_t PlugInPublication::GetCategoryQualifiedQuerySize(const PlugInPropertyRequest& inRequest) const {
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mQualifierDataSize == 0 || inRequest.mQualifierDataSize == 4);
  return sizeof(QBArrayRef);
}

// Stricter than ReadRouteConfigurationQualifier, which takes a missing qualifier as no request:
// here both the exact size and a non-null pointer are needed. It does not look at what the pointer
// refers to; that check comes when the getter reads the qualifier.
void PlugInPublication::RequireRouteConfigurationQualifier(const PlugInPropertyRequest& inRequest) {
  const uint32_t required = sizeof(QBDictionaryRef);
  if (inRequest.mQualifierDataSize == required && inRequest.mQualifierData != nullptr) return;
  OX_LOG_ERROR(kLogArea_Utilities,
               "HAL PRECONDITION FAILURE: Property %s requires that qualifier size is %u and that qualifier data is "
               "%sNULL (inQualifierDataSize: %u; inQualifierData: %p).",
               PropertyAddressToString(inRequest.mAddress).c_str(), required, "non-", inRequest.mQualifierDataSize,
               inRequest.mQualifierData);
  throw VLException(kCorvailHardwareBadPropertySizeError);
}

// The size query is where a missing request is turned away; ReadRouteConfigurationQualifier, which
// the getters use, would let it pass as null.
uint32_t PlugInPublication::GetRequiredDictionaryQuerySize(const PlugInPropertyRequest& inRequest) const {
  RequireRouteConfigurationQualifier(inRequest);
  return sizeof(QBArrayRef);
}

// --- active ports ----------------------------------------------------------------------------------

void PlugInPublication::GetActivePortsForCategory(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                  void* outData) const {
  // Serves 'apfc' and 'anqp'; whatever is not 'apfc' is treated as the non-quiesceable form.
  const CorvailPropertySelector selector = inRequest.mAddress.mSelector;
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mQualifierDataSize == 0 || inRequest.mQualifierDataSize == 4);
  const RoutingCategoryTranslation translation = TranslateQualifierCategory(inRequest);
  const bool activePorts = selector == FourCC("apfc");
  VLQBArray answer;
  std::string header;
  // Only 'apfc' without a qualifier is answered from the current devices, with no evaluation.
  // 'anqp' without one still goes through the engine, because its filter has to be applied, and
  // uses the current category.
  if (activePorts && inRequest.mQualifierDataSize == 0) {
    answer = CopyDeviceDescriptions();
    header = "Returning active ports for category [null]:";
  } else {
    // Colistening counts for 'apfc' alone; the non-quiesceable query is evaluated as if it were
    // inactive, whatever the current state.
    const bool colistening = activePorts && mPlugIn.mColistening->IsActive();
    answer = CopyEvaluatedDeviceDescriptions(MakeCategoryQueryConfiguration(translation, true, colistening), selector);
    header = std::string(activePorts ? "Returning active ports for category [" :
                                       "Returning active non-quiesceable ports for category [") +
             FourCCToString(translation.mCategory) + "]:";
  }
  // Building the lines walks every description, so the level is tested first and the work is
  // skipped when nobody would see it.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_OrvexPlugIn)) {
    TraceLines(DeviceDescriptionsToLines(answer.Get(), header));
  }
  HandOverArray(answer, outData);
}

// Serves 'aprc', 'anqr' and 'anwr'. The request dictionary is checked for refused keys before it
// is parsed, so an unsupported key gives an error that names it instead of being quietly dropped
// from the query.
void PlugInPublication::GetActivePortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                       void* outData) const {
  const CorvailPropertySelector selector = inRequest.mAddress.mSelector;
  QBDictionaryRef request =
      ReadRouteConfigurationQualifier(inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  VLQBArray answer;
  std::string header;
  // As with the category form, only the unfiltered selector may take the shortcut of describing
  // the current devices; the filtered ones need an evaluation even without a request.
  if (request == nullptr && selector == FourCC("aprc")) {
    answer = CopyDeviceDescriptions();
    header = "Returning active ports for category/mode [null]:";
  } else {
    // 'anwr' without a request evaluates the route in force.
    const VLQBDictionary empty = VLQBDictionary::CreateMutable();
    // request only borrows this reference, so empty has to live until parsing is done, which the
    // enclosing block ensures. An empty dictionary also passes the refused-key check below without
    // a special case.
    if (request == nullptr) request = empty.Get();
    RefuseKeys(request, PropertyName(selector), PortQueryRefusedKeys());
    const PluginRouteConfiguration parsed =
        mPlugIn.MakeRouteRequestParser().CreateRouteConfiguration(request, false, true);
    answer = CopyEvaluatedDeviceDescriptions(parsed.mRouteConfiguration, selector);
    // The wording follows the selector, with 'anwr' as the remaining case; a further selector
    // routed here would be logged as non-wireless.
    const char* what = selector == FourCC("aprc")   ? "active"
                       : selector == FourCC("anqr") ? "active non-quiesceable"
                                                    : "active non-wireless";
    header = std::string("Returning ") + what + " ports for category/mode " +
             CategoryModeToString(parsed.mRouteConfiguration.mCategoryMode) + ":";
  }
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_OrvexPlugIn)) {
    TraceLines(DeviceDescriptionsToLines(answer.Get(), header));
  }
  HandOverArray(answer, outData);
}

// --- connected and built-in ports ------------------------------------------------------------------

VLQBArray PlugInPublication::CopyQueriedPortIDs(const RouteConfiguration& inConfiguration,
                                           const PlugInPropertyRequest& inRequest) const {
  const CorvailPropertySelector selector = inRequest.mAddress.mSelector;
  // 'cpfc' and 'cprc' ask for connected ports; any other selector falls to the built-in query, so
  // a new selector sent here needs its own case.
  const bool connected = selector == FourCC("cpfc") || selector == FourCC("cprc");
  const RoutingManager::PortQueryResult result =
      connected ? mPlugIn.mRoutingManager->GetConnectedPortsForRouteConfiguration(inConfiguration)
                : mPlugIn.mRoutingManager->GetBuiltInPortsForRouteConfiguration(inConfiguration);
  ThrowUnlessRouted(result.mStatus, PropertyName(selector));
  const PortFilter published = ClientVisiblePortFilter();
  if (connected) {
    // Ascending, once each; a port without a published, client-visible object is left out.
    std::set<uint32_t> ids;
    // The set does the sorting and removes duplicates: ports with IDs 7, 0, 3 and 7 come out as 3
    // and 7. A null port is skipped here, whereas the built-in loop below treats one as a broken
    // precondition.
    for (const std::shared_ptr<Port>& port : result.mPorts) {
      if (port == nullptr || !ScopeAdmits(inRequest.mAddress.mScope, *port)) continue;
      const uint32_t id = mPlugIn.mPortManager->GetObjectIDForPort(port, published);
      if (id != 0) ids.insert(id);
    }
    return VLQBArray::FromUInt32Set(ids);
  }
  // One entry per built-in output in the engine's order, 0 for one without a usable object.
  std::vector<uint32_t> ids;
  // Positions carry meaning in this list, so nothing is sorted or merged: output ports with IDs 7,
  // 0 and 3 stay 7, 0, 3. The request's scope is not consulted; inputs are left out whatever it
  // says.
  for (const std::shared_ptr<Port>& port : result.mPorts) {
    OX_PRECONDITION(kLogArea_Utilities, port != nullptr);
    if (IsInputPort(*port)) continue;
    ids.push_back(mPlugIn.mPortManager->GetObjectIDForPort(port, published));
  }
  return VLQBArray::FromUInt32Vector(ids);
}

// Serves the connected and the built-in selector for a category. Without a qualifier the current
// category is used, so unlike 'apfc' there is no separate answer for that case: the engine is
// asked either way.
void PlugInPublication::GetPortsForCategory(const PlugInPropertyRequest& inRequest, uint32_t&, void* outData) const {
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mQualifierDataSize == 0 || inRequest.mQualifierDataSize == 4);
  const RoutingCategoryTranslation translation = TranslateQualifierCategory(inRequest);
  // Both flags are false: the translation's disallowed port types are not passed on, so they don't
  // narrow the list, and colistening is left inactive.
  const VLQBArray answer = CopyQueriedPortIDs(MakeCategoryQueryConfiguration(translation, false, false), inRequest);
  const bool connected = inRequest.mAddress.mSelector == FourCC("cpfc");
  OX_LOG2(
      kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing,
      connected ? "Returning connected ports for category '%s': %s" : "Returning built-in ports for category '%s': %s",
      FourCCToString(translation.mCategory).c_str(), QBArrayToString(answer.Get()).c_str());
  HandOverArray(answer, outData);
}

void PlugInPublication::GetPortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                      void* outData) const {
  const QBDictionaryRef request =
      ReadRouteConfigurationQualifier(inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  // With no request there is no key to refuse, and RefuseKeys must not be given null. The parser
  // does get the null and supplies the configuration for that case.
  if (request != nullptr) RefuseKeys(request, PropertyName(inRequest.mAddress.mSelector), PortQueryRefusedKeys());
  const PluginRouteConfiguration parsed = mPlugIn.MakeRouteRequestParser().ParseQueryRouteConfiguration(request);
  // Refers into parsed, which must therefore stay a named local until the logging below is done.
  const RouteConfiguration& configuration = parsed.mRouteConfiguration;
  const VLQBArray answer = CopyQueriedPortIDs(configuration, inRequest);
  // The scope is logged for connected ports only, because it has no effect on the built-in answer.
  if (inRequest.mAddress.mSelector == FourCC("cprc")) {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing,
            "Returning for category/mode: %s; scope: %s; connected ports: %s",
            CategoryModeToString(configuration.mCategoryMode).c_str(),
            FourCCToString(inRequest.mAddress.mScope).c_str(), QBArrayToString(answer.Get()).c_str());
  } else {
    OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing,
            "Returning built-in ports for category '%s': %s",
            FourCCToString(configuration.mCategoryMode.mCategory).c_str(), QBArrayToString(answer.Get()).c_str());
  }
  HandOverArray(answer, outData);
}

// --- sub-ports -------------------------------------------------------------------------------------

Orvex_Port& PlugInPublication::FindQueriedPort(uint32_t inObjectID) const {
  // A missing port manager is handled like an unknown ID: both leave the pointer null and end in
  // the same logic_error. Callers therefore get a reference they need not test, but which they do
  // not own.
  Orvex_Port* const port =
      mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->FindPortByObjectID(inObjectID) : nullptr;
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, port, std::logic_error, "Orvex_Port could not be located for ID: %u",
                   inObjectID);
  return *port;
}

// The address's element holds a port object ID here, not an element number. The question is passed
// to that port as one of its own properties, 'pacs' for 'acrc' and 'pasb' otherwise, at global
// scope and element 0. An ID without a port throws rather than answering false.
bool PlugInPublication::IsSubPortQueryPresent(const CorvailPropertyAddress& inAddress) const {
  const Orvex_Port& port = FindQueriedPort(inAddress.mElement);
  const uint32_t portSelector = inAddress.mSelector == FourCC("acrc") ? FourCC("pacs") : FourCC("pasb");
  return port.HasProperty(CorvailPropertyAddress{portSelector, FourCC("glob"), 0});
}

void PlugInPublication::GetSubPortsForRouteConfiguration(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                    void* outData) const {
  const QBDictionaryRef request =
      ReadRouteConfigurationQualifier(inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  if (request != nullptr) {
    // The keys refused for the port queries plus the initiation context. Only the category and
    // mode of the request are used below, so a key that would have no effect is reported to the
    // client.
    static const std::vector<RequestKey> sKeys = {kOverriddenPorts,      kRoutablePorts,     kUnroutablePorts,
                                                  kPreferredSubPorts,    kActiveDataSources, kInitiationContext,
                                                  kVPBlockConfiguration, kSubPortPreferences};
    RefuseKeys(request, PropertyName(inRequest.mAddress.mSelector), sKeys);
  }
  // Takes a copy out of the temporary parse result; a reference to the member would dangle after
  // this statement.
  const CategoryMode categoryMode =
      mPlugIn.MakeRouteRequestParser().ParseQueryRouteConfiguration(request).mRouteConfiguration.mCategoryMode;
  const Orvex_Port& port = FindQueriedPort(inRequest.mAddress.mElement);
  if (inRequest.mAddress.mSelector == FourCC("acrc")) {
    HandOverArray(port.GetActiveSubPort(categoryMode), outData);
    return;
  }
  // Holding the shared pointer in a local keeps the port alive while its sub-port IDs are copied.
  // A port object with nothing behind it gives a runtime_error, distinct from the logic_error for
  // an unknown ID.
  const std::shared_ptr<Port> underlying = port.GetPort();
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, underlying, std::runtime_error, "Underlying Port is not valid");
  HandOverArray(VLQBArray::FromUInt32Vector(underlying->CopyAvailableSubPortIDs(categoryMode)), outData);
}

// --- category information and port-type support ------------------------------------------------------

void PlugInPublication::GetCategoryInfo(const PlugInPropertyRequest& inRequest, uint32_t&, void* outData) const {
  OX_PRECONDITION(kLogArea_Utilities, inRequest.mQualifierDataSize == 0 || inRequest.mQualifierDataSize == 4);
  // Only the translated category is kept; the mode plays no part in this answer.
  const uint32_t category = TranslateQualifierCategory(inRequest).mCategory;
  std::map<uint32_t, bool> info;
  // The engine fills info and returns a status in the same call; the map is read only once the
  // status has passed.
  ThrowUnlessRouted(mPlugIn.mRoutingManager->GetCategoryInfo(category, info), PropertyName(FourCC("ctpr")));
  const VLQBDictionary answer = VLQBDictionary::CreateMutable();
  for (const auto& [key, value] : info) {
    OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Found category info key / value pair. key: '%s'; value: %u",
           FourCCToString(key).c_str(), value ? 1u : 0u);
    // The answer has an entry only for keys found in the map. A client must therefore tell a
    // missing key from a false one, since nothing is filled in for a key the engine did not
    // report.
    if (key == FourCC("cibc")) {
      AddRouteConfigurationValue(answer, "broadcast", value ? kQBBooleanTrue : kQBBooleanFalse);
    } else if (key == FourCC("cipm")) {
      AddRouteConfigurationValue(answer, "policyMute", value ? kQBBooleanTrue : kQBBooleanFalse);
    } else {
      // An unknown key is logged and left out, so it does not cost the client the entries that are
      // known.
      OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Unknown key / value pair stored in a CategoryInfoMap. key: '%s'; value: %u",
                   FourCCToString(key).c_str(), value ? 1u : 0u);
    }
  }
  // The same hand-over as in HandOverArray, written out because that helper takes arrays only.
  const QBTypeRef retained = QBRetain(answer.Get());
  std::memcpy(outData, &retained, sizeof(retained));
  OX_LOG2(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, kLogArea_Routing, "%s",
          PropertyAddressToString(inRequest.mAddress).c_str());
}

void PlugInPublication::GetRouteConfigurationSupportsPortType(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                         void* outData) const {
  const char* const name = PropertyName(FourCC("prsp"));
  const QBDictionaryRef request =
      ReadRouteConfigurationQualifier(inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  // A request has to name both category and mode, as the answer depends on the pair. Sending no
  // request at all is allowed and skips these checks, leaving both to the parser.
  if (request != nullptr) {
    OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, TL::QB::FindValue(request, "category") == nullptr,
                       kCorvailHardwareIllegalOperationError,
                       "%s requires that RouteConfiguration dictionary has kOrvexPlugInRouteConfigurationCategoryKey.",
                       name);
    OX_THROW_STATUS_IF(
        kLogArea_OrvexPlugIn, TL::QB::FindValue(request, "mode") == nullptr, kCorvailHardwareIllegalOperationError,
        "%s requires that RouteConfiguration dictionary has kOrvexPlugInRouteConfigurationModeKey.", name);
    // Goes beyond the sub-port list with the screen dark policy and six keys spelled out here,
    // because those settings are not meant to be part of this question. A key added to the request
    // format has to be listed too if it should be refused.
    static const std::vector<RequestKey> sKeys = {
        kOverriddenPorts,
        kRoutablePorts,
        kUnroutablePorts,
        kPreferredSubPorts,
        kActiveDataSources,
        kInitiationContext,
        kVPBlockConfiguration,
        kSubPortPreferences,
        kScreenDarkPolicy,
        {"device hints", "kOrvexPlugInRouteConfigurationDeviceHintsKey"},
        {"default to speaker", "kOrvexPlugInRouteConfigurationDefaultToSpeakerKey"},
        {"disallow hfp", "kOrvexPlugInRouteConfigurationDisallowHFPKey"},
        {"create speaker oxt", "kOrvexPlugInRouteConfigurationCreateSpeakerAlertOXTKey"},
        {"disallowed ports", "kOrvexPlugInRouteConfigurationDisallowedPortsKey"},
        {"disable speaker oxt", "kOrvexPlugInRouteConfigurationDisableSpeakerAlertOXTKey"},
    };
    RefuseKeys(request, name, sKeys);
  }
  const RouteConfiguration configuration =
      mPlugIn.MakeRouteRequestParser().ParseQueryRouteConfiguration(request).mRouteConfiguration;
  // The element carries the port type being asked about, not an object ID. This is a static check
  // against the routing database and settings, with no route evaluated, so it returns a plain yes
  // or no instead of a status for ThrowUnlessRouted.
  const bool supported = RoutingManager::CategoryAndModeSupportPortType(
      mPlugIn.mRoutingManager->GetRoutingDatabase(), configuration.mCategoryMode, inRequest.mAddress.mElement,
      configuration.mDisallowedPortTypes, configuration.mDefaultAllowedPortTypes, configuration.mColisteningActive,
      mPlugIn.mRoutingManager->GetHearingAidRouteSettings());
  WriteUInt32(outData, supported ? 1 : 0);
}

// --- disruptiveness and noise cancellation -------------------------------------------------------------

uint32_t PlugInPublication::GetDisruptivenessQuerySize(const PlugInPropertyRequest& inRequest) const {
  // The reply is a 32-bit flag rather than a reference, but the request is just as mandatory as
  // for the dictionary queries.
  RequireRouteConfigurationQualifier(inRequest);
  return sizeof(uint32_t);
}

void PlugInPublication::GetRouteConfigurationIsDisruptive(const PlugInPropertyRequest& inRequest, uint32_t&,
                                                     void* outData) const {
  const QBDictionaryRef request =
      ReadRouteConfigurationQualifier(inRequest.mAddress, inRequest.mQualifierDataSize, inRequest.mQualifierData);
  // The request goes to the runner unparsed and without a refused-key check, unlike in the port
  // queries; only its being a live dictionary has been established.
  WriteUInt32(outData, mPlugIn.GetRouteChangeRunner().IsRouteConfigurationDisruptive(request) ? 1 : 0);
}

void PlugInPublication::GetANCSupported(const PlugInPropertyRequest&, uint32_t&, void* outData) const {
  // Decided by the transducer database alone: one reference sub-port or more gives 1, none gives
  // 0. Neither the request nor the current route matters.
  WriteUInt32(outData, DeviceSettingsFactory::GetTransducerDatabase().mReferenceSubPorts.empty() ? 0 : 1);
}

}  // namespace ox
