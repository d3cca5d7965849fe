// Processing one route configuration change: the parse, the request's port, sub-port, voice
// processing and routing-manager wishes, and the routing manager's answer with the parsed request.
// Runs on the route-changing thread (a host request thread, or start-up for the initial route)
// under the Global Routing Mutex; never on an IO thread.
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/Orvex_Device.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "hal/HP_Object.h"
#include "log/Trace.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/ReporterGroup.h"
#include "physical/PhysicalDevice.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/engine/MultichannelMode.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// Context number for enabling or disabling the alternate type; it must stay distinct from the 15
// and 16 that AlternateOXTContextID returns.
constexpr uint32_t kSpeakerAlertContextID = 10;

// Null means there is no object map or the ID does not lead to an Orvex_Port; the cast filters out
// other kinds of objects. Callers must test the result before use.
Orvex_Port* FindPublishedPort(uint32_t inObjectID) {
  VLTokenMap<HP_Object>* const map = HP_Object::GetObjectMap();
  return dynamic_cast<Orvex_Port*>(map != nullptr ? map->GetObject(inObjectID) : nullptr);
}

// Type 'vmus' gives 15 and any other type gives 16, so a new persisting type would share 16 unless
// it is given a case here. ForgetRemovedPersistingAlternateOXT repeats the same mapping and has to
// change along with this one.
uint32_t AlternateOXTContextID(uint32_t inDeviceType) { return inDeviceType == FourCC("vmus") ? 15 : 16; }

// The voice-processing state follows the request only where voice processing can run.
bool TakesVoiceProcessing(const CategoryMode& inCategoryMode) {
  const uint32_t category = inCategoryMode.mCategory;
  const uint32_t mode = inCategoryMode.mMode;
  // Each category has its own mode test: 'cpar' accepts the voice-processing modes, while 'ctty'
  // and 'cvcl' accept 'imdf' alone. So 'ctty' with 'vpvo' gives false, although the mode might
  // pass under 'cpar'. Categories not named here give false.
  if (category == FourCC("cpar")) return IsVoiceProcessingMode(mode);
  if (category == FourCC("ctty") || category == FourCC("cvcl")) return mode == FourCC("imdf");
  return category == FourCC("cvct") && mode == FourCC("imvc");
}

void UpdateMultichannelModePreferences(RoutingManager& ioManager, QBArrayRef inPreferences) {
  OX_LOG(kLogLevel_Details, kLogArea_RoutingManager, "Updating multichannel mode preferences with array %s",
         inPreferences != nullptr ? QBArrayToString(inPreferences).c_str() : "(null)");
  if (QBArrayGetCount(inPreferences) == 0) {
    // An empty array is an instruction, not an absence: it turns the preference off for 'vdef'. A
    // request that carries no array never gets here and leaves the preferences as they are.
    ioManager.SetMultichannelModePreference(FourCC("vdef"), false);
    return;
  }
  for (QBIndex i = 0; i < QBArrayGetCount(inPreferences); ++i) {
    const QBTypeRef entry = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(inPreferences, i));
    if (entry == nullptr || QBGetTypeID(entry) != QBDictionaryGetTypeID()) {
      OX_LOG(kLogLevel_Error, kLogArea_RoutingManager, "Entry in multichannel mode preference array was not a QBDictionary!");
      // A malformed entry costs only itself; the entries after it are still applied.
      continue;
    }
    const QBDictionaryRef dictionary = static_cast<QBDictionaryRef>(entry);
    // The four-character code arrives as a signed number and is cast back to unsigned below, which
    // keeps its bits. An entry without a usable type is skipped without a log line.
    const boost::optional<int32_t> type = TL::QB::NumberToOptionalInt32(GetDictionaryValueForKey(dictionary, "OXT type 4cc"));
    if (!type) continue;
    const QBTypeRef prefers = GetDictionaryValueForKey(dictionary, "prefers multichannel mode");
    // Only a real Boolean set to true counts. A missing key or the number 1 becomes false, and
    // that false is still sent to the manager, replacing the earlier preference for the type.
    const bool prefersMultichannel = prefers != nullptr && QBGetTypeID(prefers) == QBBooleanGetTypeID() &&
                                     QBBooleanGetValue(static_cast<QBBooleanRef>(prefers));
    ioManager.SetMultichannelModePreference(static_cast<uint32_t>(*type), prefersMultichannel);
  }
}

}  // namespace

// Works in two halves: it first brings ports, alternate types and voice processing in line with
// the request, then asks the engine for a route. The engine must see the finished state, so a new
// wish belongs before AskRoutingManager. The wishes are not rolled back here if the engine answers
// with a failure.
PluginRouteUpdateResult RouteChangeRunner::ProcessRouteConfigurationChange(QBDictionaryRef inRequest, const char* inCause) {
  // No device's IO monitor is held here; the request is logged whole.
  for (Orvex_Device* device : mPlugIn.mVirtualDevices) {
    OX_PRECONDITION(kLogArea_OrvexPlugIn, device == nullptr || !device->GetIOMonitor()->IsHeldByCurrentThread());
  }
  // KeepPersistingAlternateOXT and AskRoutingManager dereference the routing manager without a
  // test of their own and rely on this check.
  OX_PRECONDITION(kLogArea_OrvexPlugIn, inRequest != nullptr && mPlugIn.mRoutingManager != nullptr);
  RoutingManager& manager = *mPlugIn.mRoutingManager;
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Route configuration change initiated [ %s ]. Route configuration:", inCause);
  for (const std::string& line : QBDictionaryToLines(inRequest, 2, "  ")) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "%s", line.c_str());
  }

  // The parsed configuration; ports a route to the built-in speaker made routable go back first.
  auto configuration = std::make_shared<PluginRouteConfiguration>(
      mPlugIn.MakeRouteRequestParser().CreateRouteConfiguration(inRequest, true, true));
  // A reference into the shared record, not a copy: the mapped mode, the disallowed ports and the
  // final category rewrite all end up in the record the result carries.
  RouteConfiguration& route = configuration->mRouteConfiguration;
  // Taken before this request changes anything; the undo step and the probe compare the request
  // with it.
  const CategoryMode current =
      mPlugIn.MakeRouteRequestParser().CreateDefaultRouteConfiguration().mRouteConfiguration.mCategoryMode;
  // Must run before the new IDs are stored below. In the other order the list of this request
  // would replace the earlier one and could be undone at once. The ports it finds join
  // mRoutablePorts, so the later steps treat them like ports the request itself named.
  UndoRouteToBuiltInSpeakerPorts(current, *configuration);
  if (configuration->mRouteToBuiltInSpeakerPartnerPortIDs) {
    mRouteToBuiltInSpeakerPortIDs = configuration->mRouteToBuiltInSpeakerPartnerPortIDs;
  }
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Parsed RouteConfiguration: %s", RouteConfigurationToString(route).c_str());

  // The multichannel preferences and the mode they map to.
  if (configuration->mMultichannelModePreferences.Get() != nullptr) {
    UpdateMultichannelModePreferences(manager, configuration->mMultichannelModePreferences.Get());
  }
  // Follows the preference update because the mapping is given the manager; mapped earlier, the
  // mode would not reflect preferences sent in the same request.
  route.mCategoryMode.mMode = MapModeToMultichannelMode(manager, route.mCategoryMode.mMode, FourCC("vdef"));

  // The speaker alert device, kept where the region wants shutter sounds.
  const SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  // The type is disabled only when the request asks for that and the region does not want shutter
  // sounds. With no settings manager, the request's flag decides alone.
  if (!configuration->mDisableSpeakerAlertOXT ||
      (settings != nullptr && settings->IsRegionalBehaviorShutterClick())) {
    manager.EnableAlternateOXTType(kSpeakerAlertContextID);
  } else {
    manager.DisableAlternateOXTType(kSpeakerAlertContextID);
  }

  // A persisting streaming device stays.
  KeepPersistingAlternateOXT(route);
  logging::Probe("Orvex_RouteChange", "Begin", current.mCategory, current.mMode, route.mCategoryMode.mCategory,
                 route.mCategoryMode.mMode);

  ApplyRequestedPortWishes(*configuration);

  // Voice processing follows the category and mode.
  const PluginRouteConfiguration::VPBlockConfiguration& block = configuration->mVPBlockConfiguration;
  if (block.mIsSet) {
    // A block that is set must agree with the enabled flag: entries go with true, an empty
    // dictionary goes with false. Two entries with the flag false would fail here.
    OX_PRECONDITION(kLogArea_OrvexPlugIn,
                    (QBDictionaryGetCount(block.mConfiguration.Get()) > 0) == configuration->mVoiceProcessingEnabled);
  }
  // The category and mode decide, not the presence of a block. If they take no voice processing,
  // the handler is reset even when the request brought parameters, so nothing from an earlier
  // route stays behind.
  if (TakesVoiceProcessing(route.mCategoryMode)) {
    mPlugIn.mVoiceProcessingHandler->mEnabled = configuration->mVoiceProcessingEnabled;
    mPlugIn.mVoiceProcessingHandler->mIsSet = block.mIsSet;
    mPlugIn.mVoiceProcessingHandler->mParameters = block.mConfiguration;
  } else {
    mPlugIn.mVoiceProcessingHandler->mEnabled = false;
    mPlugIn.mVoiceProcessingHandler->mIsSet = false;
    // A fresh empty dictionary rather than the old one, so the parameters of the previous route
    // are not reported or used again.
    mPlugIn.mVoiceProcessingHandler->mParameters = VLQBDictionary::CreateMutable();
  }
  // Passes on the handler's state rather than the request's flag, so a route that takes no voice
  // processing switches the devices off.
  SetVoiceProcessingEnabledOnDevices(mPlugIn.mVirtualDevices, mPlugIn.mVoiceProcessingHandler->mEnabled);

  // Ports made routable or unroutable go to the engine as one update.
  PortUpdateMap updates;
  PortList changed;
  for (const auto* ports : {&configuration->mRoutablePorts, &configuration->mUnroutablePorts}) {
    for (Orvex_Port* port : *ports) {
      // Both directions go into one list, as the engine is told which ports changed, not which
      // way. Wrappers without an underlying port are left out.
      if (std::shared_ptr<Port> underlying = port->GetPort()) changed.push_back(std::move(underlying));
    }
  }
  // The key is added only when there is something to report. AskRoutingManager reads an empty map
  // as no port update, and reads 'fcru' without a further test when the map is not empty.
  if (!changed.empty()) updates[FourCC("fcru")] = changed;
  manager.SetStreamUsage(configuration->mStreamUsage);

  // The engine's answer, under the routing mutex.
  PluginRouteUpdateResult result = PluginRouteUpdateResult::Failed();
  {
    VLMutex::Locker locker(GetGlobalRoutingMutex());
    if (!GetGlobalRoutingMutex().IsOwnedByCurrentThread()) {
      OX_THROW(kLogArea_OrvexPlugIn, std::runtime_error, "Unable to acquire routing mutex.");
    }
    result = AskRoutingManager(*configuration, updates);
  }

  // The reporters' IDs and the colistening record the request carries.
  ReplaceReporterIDs(inRequest);
  // Reached once the engine has answered, whatever its status. An exception before that point
  // leaves the earlier reporter IDs and colistening record in place.
  mPlugIn.mColistening->Save(configuration->mColisteningInfo);

  // The record goes back with the speech-recognition category shown as play and record.
  ReportSpeechRecognitionAsPlayAndRecord(route);
  // Handed over last: the category rewrite above has to follow the engine's answer, so that the
  // engine works with the category requested. The local pointer must not be used after the move.
  result.mPluginRouteConfiguration = std::move(configuration);
  return result;
}

void RouteChangeRunner::UndoRouteToBuiltInSpeakerPorts(const CategoryMode& inCurrent, PluginRouteConfiguration& ioConfiguration) {
  if (!mRouteToBuiltInSpeakerPortIDs) return;
  const CategoryMode& requested = ioConfiguration.mRouteConfiguration.mCategoryMode;
  // Undone only when category and mode both differ from the current ones. If just the mode
  // changes, the list is kept for a later request. The modes are compared as parsed, before the
  // multichannel mapping.
  if (requested.mCategory == inCurrent.mCategory || requested.mMode == inCurrent.mMode) return;
  const std::vector<uint32_t> ids = mRouteToBuiltInSpeakerPortIDs.Value();
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Undoing route-to-builtin-speaker ports by making ports %s routable",
         UInt32VectorToString(ids).c_str());
  for (const uint32_t id : ids) {
    if (Orvex_Port* const port = FindPublishedPort(id)) {
      // Nothing is made routable here; ApplyRequestedPortWishes does that later, from this set.
      ioConfiguration.mRoutablePorts.insert(port);
    } else {
      OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Could not get port for id %u", id);
    }
  }
  // The whole list is dropped, including IDs whose port was not found, so those are not tried
  // again on the next change.
  mRouteToBuiltInSpeakerPortIDs = Option<std::vector<uint32_t>>();
}

void RouteChangeRunner::KeepPersistingAlternateOXT(RouteConfiguration& ioRoute) {
  if (!mPersistingAlternateOXT) return;
  const Orvex_PlugInAlternateOXTRecord record = mPersistingAlternateOXT.Value();
  const std::string type = FourCCToString(record.mDeviceType);
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Persisting Alternate OXT '%s' between route changes", type.c_str());
  const uint32_t contextID = AlternateOXTContextID(record.mDeviceType);
  // A missing port manager has the same effect as a missing port: the record is cleared below.
  Orvex_Port* const port = mPlugIn.mPortManager != nullptr ? mPlugIn.mPortManager->FindPortByObjectID(record.mPortID) : nullptr;
  if (port == nullptr) {
    // A gone port would fail every later route change: the record goes and the type is off again.
    OX_LOG(kLogLevel_Error, kLogArea_OrvexPlugIn,
           "Port %u of persisting Alternate OXT '%s' no longer exists, clearing state", record.mPortID, type.c_str());
    mPersistingAlternateOXT = Option<Orvex_PlugInAlternateOXTRecord>();
    mPlugIn.mRoutingManager->DisableAlternateOXTType(contextID);
    return;
  }
  if (record.mDeviceType == FourCC("vlrx")) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Disallowing ports %s for OXT '%s'", port->GetDescription().c_str(),
           "vdef");
    if (std::shared_ptr<Port> underlying = port->GetPort()) {
      // Keeps the port for the streaming device by barring it from 'vdef', in addition to whatever
      // the request already disallows. A persisting 'vmus' adds no such bar.
      ioRoute.mDisallowedPortsByDeviceType[FourCC("vdef")].insert(std::move(underlying));
    }
  }
  mPlugIn.mRoutingManager->EnableAlternateOXTType(contextID);
}

// Order matters throughout, because later steps override earlier ones on the same port. Wishes for
// a port whose underlying object is gone are dropped silently in the sub-port steps.
void RouteChangeRunner::ApplyRequestedPortWishes(const PluginRouteConfiguration& inConfiguration) {
  // The parse only marked the clearing; it comes before the request's own sub-port choices.
  if (inConfiguration.mClearPreferredSubPorts) ClearPreferredSubPorts();
  for (const auto& [key, pattern] : inConfiguration.mSubPortPolarPatterns) {
    if (std::shared_ptr<Port> port = key.first->GetPort()) port->SetPolarPattern(key.second, pattern);
  }
  for (const auto& [port, subPorts] : inConfiguration.mPreferredSubPorts) {
    // The vector must hold exactly one choice, since front() is read without looking at the rest.
    OX_PRECONDITION(kLogArea_OrvexPlugIn, subPorts.size() == 1);
    if (std::shared_ptr<Port> underlying = port->GetPort()) underlying->SetPreferredSubPort(subPorts.front(), true);
  }
  for (Orvex_Port* port : inConfiguration.mRoutablePorts) port->SetRoutable(1);
  // Runs after the routable set, so a port named in both ends up unroutable: it gets 1, then 0.
  // This also holds for ports added by the undo step.
  for (Orvex_Port* port : inConfiguration.mUnroutablePorts) port->SetRoutable(0);
  SetPortAggregation(inConfiguration.mDeaggregatedPortIDs, false);
  // Aggregation follows deaggregation, so a port in both sets first receives the empty list and
  // then the new group.
  SetPortAggregation(inConfiguration.mAggregatedPortIDs, true);
}

PluginRouteUpdateResult RouteChangeRunner::AskRoutingManager(const PluginRouteConfiguration& inConfiguration,
                                                        const PortUpdateMap& inUpdates) {
  RoutingManager& manager = *mPlugIn.mRoutingManager;
  const RouteConfiguration& route = inConfiguration.mRouteConfiguration;
  if (route.mIsPortOnlyChange) {
    // A port-only change has nothing but the map to offer the engine, so an empty one is a
    // caller's error. It returns without touching category, mode or the hearing-aid setting.
    OX_PRECONDITION(kLogArea_OrvexPlugIn, !inUpdates.empty());
    return manager.HandlePortUpdate(inUpdates, {});
  }
  if (!inUpdates.empty()) {
    OX_LOG(kLogLevel_Info, kLogArea_RoutingManager, "Port update with port map %s.",
           DescribePortUpdateMap(inUpdates).c_str());
    PortList notConnectedAndRoutable;
    // The engine's cached ports are refreshed before SetRouteConfiguration chooses a route. The
    // second argument is required by the call; its contents are not used here.
    manager.UpdateCachedPortStackForPort(inUpdates.at(FourCC("fcru")), notConnectedAndRoutable);
  }
  // Read before SetRouteConfiguration, while the manager still holds the old category and mode.
  const bool wasCall = IsCallCategoryAndMode(manager.GetCurrentCategory(), manager.GetCurrentMode());
  const bool isCall = IsCallCategoryAndMode(route.mCategoryMode.mCategory, route.mCategoryMode.mMode);
  const SystemSettingsManager_Kelvane* const settings = SystemSettingsManager_Kelvane::FindInstance();
  // Applies only when a call starts or ends. Going from media to a call takes the call preference
  // and going back takes the media one; from one call mode to another the setting is left alone.
  if (wasCall != isCall && settings != nullptr) {
    manager.ApplyBTLERoutabilitySetting(isCall ? settings->GetHearingAidCallAudioRoutingPreference()
                                                : settings->GetHearingAidMediaAudioRoutingPreference());
  }
  // Override ports change the reason from 'rplc' to 'rovr'; the configuration passed is the same
  // either way.
  return manager.SetRouteConfiguration(route, route.mOverridePorts.empty() ? FourCC("rplc") : FourCC("rovr"));
}

void RouteChangeRunner::ReplaceReporterIDs(QBDictionaryRef inRequest) {
  if (mPlugIn.mRouteChangeReporters == nullptr) return;
  // Not an array of 64-bit numbers: the list stays as it was.
  boost::optional<std::vector<int64_t>> ids =
      ReporterGroup::IDsFrom(GetDictionaryValueForKey(inRequest, "reporter IDs"));
  if (!ids) return;
  for (const int64_t id : *ids) {
    OX_LOG(kLogLevel_Info, kLogArea_OrvexPlugIn, "Client set reporter ID: %lld", static_cast<long long>(id));
  }
  // An array that yields no IDs still replaces the list, unlike a missing or unreadable one. The
  // vector is moved, so the logging has to come first.
  mPlugIn.mRouteChangeReporters->SetReporterIDs(std::move(*ids));
}

void RouteChangeRunner::SetVoiceProcessingEnabledOnDevices(const std::vector<Orvex_Device*>& inDevices, bool inEnabled) {
  const CorvailPropertyAddress address{FourCC("dvpn"), FourCC("glob"), 0};
  const uint32_t value = inEnabled ? 1 : 0;
  for (Orvex_Device* device : inDevices) {
    // Asked first, so that devices without a settable 'dvpn' are passed over instead of being sent
    // a value they do not take.
    if (device == nullptr || !device->HasProperty(address) || !device->IsPropertySettable(address)) continue;
    device->SetPropertyData(address, 0, nullptr, sizeof(value), &value, nullptr);
  }
}

void RouteChangeRunner::SetPortAggregation(const std::set<uint32_t>& inPortIDs, bool inAggregate) {
  if (inPortIDs.empty()) return;
  // A group needs at least two ports, while a single port can leave one: {7} fails for aggregation
  // but is fine for deaggregation.
  OX_PRECONDITION(kLogArea_OrvexPlugIn, !inAggregate || inPortIDs.size() != 1);
  const std::string ids = UInt32VectorToString(std::vector<uint32_t>(inPortIDs.begin(), inPortIDs.end()));
  QBMutableArrayRef uids = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  const TL::QB::ObjectRef uidsHolder(uids);
  // For deaggregation the array stays empty, and that empty array is what tells the port to leave
  // its group.
  if (inAggregate) {
    for (const uint32_t id : inPortIDs) {
      Orvex_Port* const port = FindPublishedPort(id);
      const std::shared_ptr<Port> underlying = port != nullptr ? port->GetPort() : nullptr;
      PhysicalDevice* const device = underlying != nullptr ? underlying->GetOwningDevice() : nullptr;
      if (device == nullptr) continue;  // only published ports of a device take part
      const VLQBString uid = device->CopyUID();
      QBArrayAppendValue(uids, uid.Get());
    }
  }
  OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Setting %s for ports: %s.", inAggregate ? "aggregation" : "deaggregation",
         ids.c_str());
  const CorvailPropertyAddress address{FourCC("wsag"), FourCC("glob"), 0};
  // The ports all receive the same list of device UIDs. With IDs 7, 9 and 12, where 12 is not
  // published, the list holds the UIDs for 7 and 9; both ports are set, and 12 yields a bad-object
  // status and a log line.
  for (const uint32_t id : inPortIDs) {
    Orvex_Port* const port = FindPublishedPort(id);
    // Errors become statuses: one refusing port does not stop the others.
    const QBArrayRef reference = uids;
    const CorvailStatus status =
        port == nullptr ? kCorvailHardwareBadObjectError
                        : SetPropertyDataNoThrow(*port, address, 0, nullptr, sizeof(reference), &reference);
    if (status != 0) {
      OX_LOG(kLogLevel_Error, kLogArea_OrvexPlugIn, "%s failed for ports: %s.", inAggregate ? "Aggregation" : "Deaggregation",
             ids.c_str());
    }
  }
}

void RouteChangeRunner::ClearPreferredSubPorts() {
  if (mPlugIn.mPortManager == nullptr) return;
  PortFilter filter;
  filter.mCriteria = 0x2AA8A8A;  // client-visible input ports
  // The IDs are collected first and looked up one by one, so a port that can no longer be found is
  // skipped.
  for (const uint32_t id : mPlugIn.mPortManager->CopyPortObjectsMatching(filter)) {
    Orvex_Port* const port = mPlugIn.mPortManager->FindPortByObjectID(id);
    if (port == nullptr) continue;
    if (std::shared_ptr<Port> underlying = port->GetPort()) underlying->ClearPreferredSubPort();
  }
}

}  // namespace ox
