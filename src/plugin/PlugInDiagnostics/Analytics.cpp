// Route-change analytics: the record of one route change, its delivery through a reporter group
// to the statistics library, and the text of the active routes.
// On the route-changing thread under the Global Routing Mutex; the one-time load may come from
// any thread. Never on an IO thread.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBNumber.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInDiagnostics.h"
#include "plugin/ReporterGroup.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "dsp/HollinReporting.h"
#include "tellix/Tellix.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

TL::QB::ObjectRef MakeText(const std::string& inText) {
  TL::QB::StringRef text = TL::QB::MakeString(inText.c_str());
  if (text.get() == nullptr) throw TL::QB::MakeConstructError();
  return TL::QB::ObjectRef(text.get(), TL::QB::kRetain);
}

TL::QB::ObjectRef MakeSInt32(int32_t inValue) {
  TL::QB::ObjectRef number(QBNumberCreate(nullptr, kQBNumberSInt32Type, &inValue));
  if (number.get() == nullptr) throw TL::QB::MakeConstructError();
  return number;
}

std::string CategoryText(uint32_t inCategory) {
  return FourCCToString(ReportedCategory(inCategory));
}

}  // namespace

boost::optional<std::vector<int64_t>> ReporterGroup::IDsFrom(QBTypeRef inValue) {
  if (inValue == nullptr || QBGetTypeID(inValue) != QBArrayGetTypeID()) return boost::none;
  const auto array = static_cast<QBArrayRef>(inValue);
  std::vector<int64_t> ids;
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    const auto element = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i));
    int64_t id = 0;
    if (element == nullptr || QBGetTypeID(element) != QBNumberGetTypeID() ||
        !QBNumberGetValue(static_cast<QBNumberRef>(element), kQBNumberSInt64Type, &id)) {
      return boost::none;
    }
    ids.push_back(id);
  }
  return ids;
}

void ReporterGroup::SendMessage(QBDictionaryRef inMessage) const {
  if (!IsEnabled() || mReporterIDs.empty()) return;
  for (const int64_t reporterID : mReporterIDs) {
    const auto send = reinterpret_cast<VLReportingClientSendMessageProc>(
        LoadHollinReportingFunctions().mEntries[HollinReportingTable::kSendMessage]);
    if (send != nullptr) send(reporterID, inMessage, static_cast<int32_t>(mCategory), 0);
  }
}

std::string ActiveRoutesToString(const std::vector<std::pair<DeviceIdentity, PortList>>& inRoutes) {
  std::string text = "[ ";
  bool first = true;
  for (const auto& [identity, ports] : inRoutes) {
    if (!first) text += ", ";
    first = false;
    text += "{ ";
    text += tellix::IsFeatureEnabled("Orvex", "additive_routing") ? DeviceIdentityToString(identity)
                                                                   : FourCCToString(identity.mDeviceType);
    text += ", ";
    PortManager& manager = PortManager::GetInstance();
    VLMutex::Locker locker(manager.GetMutex());
    PortList inputs;
    PortList outputs;
    for (const std::shared_ptr<Port>& port : ports) {
      if (port == nullptr || !manager.IsConnected(*port) || port->GetPortType() == FourCC("pap ")) continue;
      ((port->GetFlags() & kPortFlag_Input) != 0 ? inputs : outputs).push_back(port);
    }
    text += PortListToString(inputs) + ", " + PortListToString(outputs) + " }";
  }
  return text + " ]";
}

void PlugInDiagnostics::SendRouteChangeAnalytics(const PluginRouteUpdateResult& inResult) {
  // A copy of the result, and the change's time in milliseconds as text.
  const PluginRouteUpdateResult result(inResult);
  char elapsed[64];
  std::snprintf(elapsed, sizeof(elapsed), "%f", result.mElapsedTime ? result.mElapsedTime.Value() : 0.0);
  // Every change reports its outcome, reason and time.
  std::map<std::string, TL::QB::ObjectRef> entries;
  entries.emplace("Result", MakeText(result.mStatus == 0 ? "Succeeded" : "Failed"));
  entries.emplace("route change reason", MakeText(FourCCToString(result.mRouteChangeReason)));
  entries.emplace("route_change_time_ms", MakeText(elapsed));
  // A success adds the route it made.
  if (result.mStatus == 0) {
    const PluginRouteInfo& info = result.GetRouteInfo();
    entries.emplace("category", MakeText(CategoryText(info.mCategoryMode.mCategory)));
    entries.emplace("mode", MakeText(FourCCToString(info.mCategoryMode.mMode)));
    entries.emplace("active devices", MakeText(ActiveRoutesToString(mPlugIn.GetActiveRoutes())));
    entries.emplace("morvish session", MakeSInt32(info.mColisteningActive ? 1 : 0));
  }
  const TL::QB::DictionaryRef record = TL::QB::MakeDictionary(entries);
  if (record.get() == nullptr) throw TL::QB::MakeConstructError();
  if (mPlugIn.GetRouteChangeReporters() != nullptr) mPlugIn.GetRouteChangeReporters()->SendMessage(record.get());
}

}  // namespace ox
