// Session information ('sesi'): clients tell the plug-in about one audio session at a time. The
// plug-in routes nothing on it: it switches its analytics on or off, gives the session's reporter
// IDs to its session reporters and to the aggregate devices the session plays and records
// through, and sends the session report while the session is active. Host request threads, under
// the Global Routing Mutex taken by the property operation; never an IO thread.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateIssueDetector.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInDiagnostics.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "plugin/ReporterGroup.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

QBTypeRef Value(QBDictionaryRef inDictionary, const char* inKey) { return TL::QB::FindValue(inDictionary, inKey); }

// A boolean value; anything else counts as absent.
bool OptionalBool(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = Value(inDictionary, inKey);
  return value != nullptr && QBGetTypeID(value) == QBBooleanGetTypeID() &&
         QBBooleanGetValue(static_cast<QBBooleanRef>(value));
}

bool RequiredBool(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = Value(inDictionary, inKey);
  if (value == nullptr) throw TL::QB::CouldNotFindItemError();
  if (QBGetTypeID(value) != QBBooleanGetTypeID()) throw TL::QB::MakeConvertError();
  return QBBooleanGetValue(static_cast<QBBooleanRef>(value));
}

// Only an array of strings is read as a list of UIDs.
std::vector<std::string> RequiredUIDs(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = Value(inDictionary, inKey);
  if (value == nullptr || QBGetTypeID(value) != QBArrayGetTypeID()) throw TL::QB::CouldNotFindItemError();
  const auto array = static_cast<QBArrayRef>(value);
  std::vector<std::string> uids;
  for (QBIndex i = 0; i < QBArrayGetCount(array); ++i) {
    const auto element = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(array, i));
    if (element == nullptr || QBGetTypeID(element) != QBStringGetTypeID()) throw TL::QB::CouldNotFindItemError();
    uids.push_back(QBStringToStdString(static_cast<QBStringRef>(element)));
  }
  return uids;
}

uint32_t AppState(QBDictionaryRef inDictionary) {
  const QBTypeRef value = Value(inDictionary, kOrvexPlugInSessionAppStateKey);
  if (value == nullptr || QBGetTypeID(value) != QBNumberGetTypeID()) return 0;
  double number = 0;
  QBNumberGetValue(static_cast<QBNumberRef>(value), kQBNumberFloat64Type, &number);
  return number > 0 ? static_cast<uint32_t>(number) : 0;
}

// Every element a number, or no IDs at all.
std::vector<int64_t> ReporterIDs(QBDictionaryRef inDictionary) {
  return ReporterGroup::IDsFrom(Value(inDictionary, kOrvexPlugInSessionReporterIDsKey))
      .value_or(std::vector<int64_t>());
}

TL::QB::ObjectRef MakeText(const std::string& inText) {
  const TL::QB::StringRef text = TL::QB::MakeString(inText.c_str());
  return TL::QB::ObjectRef(text.get(), TL::QB::kRetain);
}

TL::QB::ObjectRef MakeBool(bool inValue) {
  return TL::QB::ObjectRef(inValue ? kQBBooleanTrue : kQBBooleanFalse, TL::QB::kRetain);
}

TL::QB::ObjectRef MakeSInt32(int32_t inValue) {
  TL::QB::ObjectRef number(QBNumberCreate(nullptr, kQBNumberSInt32Type, &inValue));
  if (number.get() == nullptr) throw TL::QB::MakeConstructError();
  return number;
}

std::string FlagText(bool inValue) { return inValue ? "1" : "0"; }

}  // namespace

std::string StreamFormatReportText(const CorvailStreamBasicDescription& inFormat) {
  return "[ " + std::to_string(inFormat.mBitsPerChannel) + "/" +
         std::to_string(static_cast<uint32_t>(inFormat.mSampleRate)) + "/" +
         std::to_string(inFormat.mChannelsPerFrame) + " " + FourCCToString(inFormat.mFormatID) + " ]";
}

std::string CurrentFormatsReportText(const std::vector<CorvailStreamBasicDescription>& inFormats) {
  std::string text = "{ ";
  for (size_t i = 0; i < inFormats.size(); ++i) text += (i == 0 ? "" : ", ") + StreamFormatReportText(inFormats[i]);
  return text + " }";
}

std::string AvailableFormatsReportText(const std::vector<std::vector<CorvailStreamBasicDescription>>& inFormats) {
  std::string text = "{ ";
  for (size_t i = 0; i < inFormats.size(); ++i) text += (i == 0 ? "" : ", ") + CurrentFormatsReportText(inFormats[i]);
  return text + " }";
}

const char* MultichannelPreferenceName(uint32_t inPreference) {
  static const char* const kNames[] = {"default",       "unknown", "unknown",  "best quality available",
                                       "Dolby Digital", "stereo",  "Atmos off"};
  return inPreference < std::size(kNames) ? kNames[inPreference] : "unknown";
}

void UpdateReporterIDsForSession(AggregateDevice& ioDevice, const SessionInfo& inSession) {
  std::vector<int64_t> current;
  for (const uint64_t id : ioDevice.GetIssueDetector().mReporterIDs.Copy()) current.push_back(static_cast<int64_t>(id));
  std::vector<int64_t> incoming = inSession.mReporterIDs;
  std::sort(current.begin(), current.end());
  std::sort(incoming.begin(), incoming.end());
  std::vector<int64_t> result;
  if (inSession.mActivating) {
    std::set_union(current.begin(), current.end(), incoming.begin(), incoming.end(), std::back_inserter(result));
  } else {
    std::set_difference(current.begin(), current.end(), incoming.begin(), incoming.end(), std::back_inserter(result));
  }
  ioDevice.SetReporterIDs(std::vector<uint64_t>(result.begin(), result.end()));
}

Orvex_Device* PlugInDiagnostics::FindSessionOXT(const std::vector<std::string>& inUIDs) const {
  for (const std::string& uid : inUIDs) {
    for (Orvex_Device* device : mPlugIn.GetVirtualDevices()) {
      if (device == nullptr) continue;
      const TL::QB::StringRef name(device->CopyDeviceUID());
      if (QBStringToStdString(name.get()) == uid) return device;
    }
  }
  return mPlugIn.FindVirtualDevice({FourCC("vdef"), 0});
}

void PlugInDiagnostics::SetSessionInformation(const PlugInPropertyRequest&, uint32_t, const void* inData) {
  // Nothing changes before the whole request is read; only a live dictionary is.
  QBTypeRef value = nullptr;
  std::memcpy(&value, inData, sizeof(value));
  if (!IsLiveObjectOfType(value, QBDictionaryGetTypeID())) throw TL::QB::CouldNotFindItemError();
  const auto session = static_cast<QBDictionaryRef>(value);
  const bool goingActive = OptionalBool(session, kOrvexPlugInSessionGoingActiveKey);
  const bool active = OptionalBool(session, kOrvexPlugInSessionActiveKey);
  const uint32_t appState = AppState(session);
  SessionInfo info;
  info.mActivating = goingActive || active;
  info.mInputRunning = RequiredBool(session, kOrvexPlugInSessionInputRunningKey);
  info.mOutputRunning = RequiredBool(session, kOrvexPlugInSessionOutputRunningKey);
  const std::vector<std::string> inputUIDs = RequiredUIDs(session, kOrvexPlugInSessionInputOXTUIDsKey);
  const std::vector<std::string> outputUIDs = RequiredUIDs(session, kOrvexPlugInSessionOutputOXTUIDsKey);
  info.mReporterIDs = ReporterIDs(session);

  // The reporters follow the session's IDs and whether it goes active.
  mPlugIn.GetSessionReporters()->SetReporterIDs(info.mReporterIDs);
  mPlugIn.GetSessionReporters()->SetEnabled(info.mActivating);
  mPlugIn.GetRouteChangeReporters()->SetEnabled(info.mActivating);

  // The session's input and output devices must both exist.
  Orvex_Device* const inputOXT = FindSessionOXT(inputUIDs);
  Orvex_Device* const outputOXT = FindSessionOXT(outputUIDs);
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, inputOXT, std::runtime_error, "No input OXT");
  OX_THROW_IF_NULL(kLogArea_OrvexPlugIn, outputOXT, std::runtime_error, "No output OXT");

  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_OrvexPlugIn)) {
    const TL::QB::StringRef inputName(inputOXT->CopyDeviceUID());
    const TL::QB::StringRef outputName(outputOXT->CopyDeviceUID());
    OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Found input OXT: %s",
           QBStringToStdString(inputName.get()).c_str());
    OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Found output OXT: %s",
           QBStringToStdString(outputName.get()).c_str());
    std::string ids;
    for (size_t i = 0; i < info.mReporterIDs.size(); ++i)
      ids += (i == 0 ? "" : ", ") + std::to_string(info.mReporterIDs[i]);
    OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Session info: %s",
           ("[ activating: " + FlagText(info.mActivating) + "; input IO: " + FlagText(info.mInputRunning) +
            "; output IO: " + FlagText(info.mOutputRunning) + "; IDs: { " + ids + " } ]")
               .c_str());
  }

  // A device between routes has no aggregate to tell.
  if (AggregateDevice* const inputRoute = inputOXT->GetRouteDevice()) UpdateReporterIDsForSession(*inputRoute, info);
  if (outputOXT != inputOXT) {
    if (AggregateDevice* const outputRoute = outputOXT->GetRouteDevice())
      UpdateReporterIDsForSession(*outputRoute, info);
  }

  // Only an active session is reported.
  if (active) SendSessionReport(goingActive, appState, info.mInputRunning, info.mOutputRunning, *outputOXT);
}

void PlugInDiagnostics::SendSessionReport(bool inGoingActive, uint32_t inAppState, bool inInputRunning,
                                     bool inOutputRunning, const Orvex_Device& inOutputOXT) const {
  // The route and the session's state.
  std::map<std::string, TL::QB::ObjectRef> entries;
  entries.emplace(kGoingActiveKey, MakeBool(inGoingActive));
  entries.emplace(kStayingActiveKey, MakeBool(true));
  entries.emplace("category", MakeText(FourCCToString(mPlugIn.GetCurrentCategoryAndMode().mCategory)));
  entries.emplace("mode", MakeText(FourCCToString(mPlugIn.GetCurrentCategoryAndMode().mMode)));
  entries.emplace("active devices", MakeText(ActiveRoutesToString(mPlugIn.GetActiveRoutes())));
  entries.emplace("session app state", MakeSInt32(static_cast<int32_t>(inAppState)));
  entries.emplace("session input running", MakeBool(inInputRunning));
  entries.emplace("session output running", MakeBool(inOutputRunning));
  entries.emplace("morvish session", MakeSInt32(mPlugIn.GetColistening().IsActive() ? 1 : 0));
  // The multichannel preference and the output formats offered and chosen.
  const uint32_t preference = SystemSettingsManager_Kelvane::GetInstance().GetMultiChannelPreference();
  std::vector<std::vector<CorvailStreamBasicDescription>> available;
  std::vector<CorvailStreamBasicDescription> current;
  if (const AggregateDevice* const route = inOutputOXT.GetRouteDevice()) {
    available = route->GetAvailableOutputStreamFormats();
    current = route->GetCurrentOutputStreamFormats();
  }
  entries.emplace("session user pref", MakeText(MultichannelPreferenceName(preference)));
  entries.emplace("session available formats", MakeText(AvailableFormatsReportText(available)));
  entries.emplace("session selected format", MakeText(CurrentFormatsReportText(current)));
  const TL::QB::DictionaryRef report = TL::QB::MakeDictionary(entries);
  if (report.get() == nullptr) throw TL::QB::MakeConstructError();
  mPlugIn.GetSessionReporters()->SendMessage(report.get());
}

}  // namespace ox
