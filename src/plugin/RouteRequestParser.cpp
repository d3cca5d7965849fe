// The one parse of a route-change dictionary into the plug-in's route configuration record, the
// port-only test and the partner ports of a built-in speaker request. Runs on the caller's thread
// under the Global Routing Mutex; reads the snapshot and the managers it names and changes nothing
// outside the record.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "device/RouteActivationDescription.h"
#include "device/RoutingCategoryTranslation.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "hal/HP_Object.h"
#include "orvex/OrvexPlugInProperties.h"
#include "plugin/RouteRequestParser.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "ports/PortManager.h"
#include "routing/engine/RoutingCommand.h"
#include "routing/engine/RoutingManager.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/Tellix.h"
#include "utilities/QBTextForms.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// Parse lines go to whichever of the plug-in's and the routing area's scopes is more verbose.
#define OX_PARSE_LOG(level, ...) OX_LOG2(level, kLogArea_OrvexPlugIn, kLogArea_Routing, __VA_ARGS__)

// The session value is read as a number, while the speaker key is tested for presence alone, so
// its value has no effect on the parse.
constexpr const char* kSessionKey = "morvish session";
constexpr const char* kRouteToBuiltInSpeakerKey = "route to builtinspeaker";

// Takes the higher of the two thresholds because OX_PARSE_LOG writes to the more verbose scope;
// testing one scope alone could skip text the other would print.
int32_t ParseThreshold() {
  return std::max(ChooseLogScope(kLogArea_OrvexPlugIn)->Threshold(), ChooseLogScope(kLogArea_Routing)->Threshold());
}

// Nothing in this parser releases the value returned here, so code that keeps it beyond the
// request must retain it first, as GetDictionaryValueOfType does for an owning wrapper.
QBTypeRef ValueOf(QBDictionaryRef inDictionary, const char* inKey) {
  return GetDictionaryValueForKey(inDictionary, inKey);
}

// True for a value of any type. A key can therefore count as present here while ReadArray or
// ReadNumber treats it as absent because its type is wrong.
bool Has(QBDictionaryRef inDictionary, const char* inKey) { return ValueOf(inDictionary, inKey) != nullptr; }

// A number only, read as signed 32 bits and kept as the same bits.
bool ReadNumber(QBTypeRef inValue, uint32_t& outValue) {
  // On failure outValue is left untouched. Callers rely on this: they preset a default or the
  // current value and ignore the result when a missing key is acceptable.
  const boost::optional<int32_t> number = TL::QB::NumberToOptionalInt32(inValue);
  if (!number) return false;
  // The cast keeps the bit pattern, so -1 becomes 4294967295. Four-character codes and object IDs
  // with the top bit set survive the signed read this way.
  outValue = static_cast<uint32_t>(*number);
  return true;
}

bool ReadNumber(QBDictionaryRef inDictionary, const char* inKey, uint32_t& outValue) {
  return ReadNumber(ValueOf(inDictionary, inKey), outValue);
}

// A boolean, or a number (not 0 is true).
bool ReadBool(QBDictionaryRef inDictionary, const char* inKey, bool& outValue) {
  // The boolean type is tested first and a number is the fallback. A missing key falls through to
  // the number read, and on failure outValue keeps what the caller put there.
  const QBTypeRef value = ValueOf(inDictionary, inKey);
  if (value != nullptr && QBGetTypeID(value) == QBBooleanGetTypeID()) {
    outValue = QBBooleanGetValue(static_cast<QBBooleanRef>(value));
    return true;
  }
  uint32_t number = 0;
  if (!ReadNumber(value, number)) return false;
  outValue = number != 0;
  return true;
}

// Gives null both for a missing key and for a value that is not an array, so callers skip a key of
// the wrong type instead of refusing the request. The array still belongs to the request.
QBArrayRef ReadArray(QBDictionaryRef inDictionary, const char* inKey) {
  const QBTypeRef value = ValueOf(inDictionary, inKey);
  if (value == nullptr || QBGetTypeID(value) != QBArrayGetTypeID()) return nullptr;
  return static_cast<QBArrayRef>(value);
}

const char* TrueFalse(bool inValue) { return inValue ? "true" : "false"; }

// The registry of published objects: the ID must name a published port.
Orvex_Port* LookUpPublishedPort(uint32_t inObjectID) {
  // Three cases end in the same bad-object status: no object map, an ID the map doesn't know, and
  // an ID that names an object which is not a port. The last is caught by the dynamic_cast, which
  // also passes null through.
  VLTokenMap<HP_Object>* const map = HP_Object::GetObjectMap();
  Orvex_Port* const theOXPort = dynamic_cast<Orvex_Port*>(map != nullptr ? map->GetObject(inObjectID) : nullptr);
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, theOXPort, kCorvailHardwareBadObjectError,
                          "no Orvex port object with the specified ID");
  return theOXPort;
}

// The sub-port keys look ports up here, through the port manager, and not in the object map. An
// unknown ID or an absent manager is reported as an illegal operation, where LookUpPublishedPort
// reports a bad object.
Orvex_Port* FindPortForSubPorts(Orvex_PortManager* inManager, uint32_t inObjectID) {
  Orvex_Port* const port = inManager != nullptr ? inManager->FindPortByObjectID(inObjectID) : nullptr;
  OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, port, kCorvailHardwareIllegalOperationError,
                          "Requested port ID (%u) to enable does not exist.", inObjectID);
  return port;
}

// Every element of the array as a number; the message names the key's constant.
std::vector<uint32_t> ReadPortIDs(QBArrayRef inArray, const char* inKeyConstant) {
  // Either the whole array is read or the call throws, so a caller never works with part of a
  // list. Order and duplicates are kept; callers that need unique IDs insert them into a set.
  std::vector<uint32_t> ids;
  for (QBIndex i = 0; i < QBArrayGetCount(inArray); ++i) {
    uint32_t id = 0;
    if (!ReadNumber(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(inArray, i)), id)) {
      OX_LOG_QUOTED_(kLogArea_OrvexPlugIn, "EXCEPTION (kCorvailHardwareIllegalOperationError): ",
                     "The array specified by %s does not contain OrvexPortIDs.", inKeyConstant);
      throw VLException(kCorvailHardwareIllegalOperationError);
    }
    ids.push_back(id);
  }
  return ids;
}

std::string ArrayText(QBArrayRef inArray) { return QBArrayToString(inArray); }

// Which categories each mode allows; a mode missing here is unhandled.
struct ModeCategories {
  // CheckModeAgainstCategory stops at the first row that lists the mode, so a mode should stand in
  // one row; a second entry further down would have no effect.
  std::vector<uint32_t> mModes;
  // When true, mCategories is not consulted and can stay empty.
  bool mEveryCategory;
  // Takes 'crec' and 'crcB' out of an every-category row. It has no effect without mEveryCategory,
  // because the list test then overwrites the result.
  bool mExceptRecord;
  // The allowed categories of a row whose mEveryCategory is false.
  std::vector<uint32_t> mCategories;
};

const std::vector<ModeCategories>& ModeCategoryTable() {
  // Built once, on the first call, and shared afterwards; C++ guarantees that the initialisation
  // of a local static runs a single time even with several threads.
  static const std::vector<ModeCategories> sTable = [] {
    const std::vector<uint32_t> playAndRecord = {FourCC("cpar"), FourCC("cprs"), FourCC("cprB"), FourCC("cpBs")};
    // The longer lists start as copies of playAndRecord, so a category added there reaches them
    // too: withRecord ends up with six categories and withVoiceCall with five.
    std::vector<uint32_t> withRecord = playAndRecord;
    withRecord.insert(withRecord.end(), {FourCC("crec"), FourCC("crcB")});
    std::vector<uint32_t> withVoiceCall = playAndRecord;
    withVoiceCall.push_back(FourCC("cvct"));
    return std::vector<ModeCategories>{
        {{FourCC("imdf"), FourCC("mcdf"), FourCC("msmt"), FourCC("raw ")}, true, false, {}},
        {{FourCC("mcmv"), FourCC("movp"), FourCC("spkn")}, true, true, {}},
        {{FourCC("becn")}, false, false, {FourCC("cema"), FourCC("cemm")}},
        {{FourCC("gmct"), FourCC("hacc"), FourCC("fdra"), FourCC("imoc"), FourCC("mcam"), FourCC("rmvc"),
          FourCC("spre"), FourCC("vpgc"), FourCC("vpvo")},
         false,
         false,
         playAndRecord},
        {{FourCC("imlp"), FourCC("imvr"), FourCC("vmsg")}, false, false, withRecord},
        {{FourCC("imvc"), FourCC("vpvi")}, false, false, withVoiceCall},
        {{FourCC("sosn")}, false, false, {FourCC("calm")}},
        {{FourCC("sppl"), FourCC("vprm"), FourCC("webc")}, false, false, {FourCC("csav")}},
        {{FourCC("vhst"), FourCC("vrcg"), FourCC("vrom")}, false, false, {FourCC("cspr")}},
    };
  }();
  return sTable;
}

// Reports a mismatch in the log and refuses nothing, so the parse goes on with the pair as it
// stands. A mismatch is logged just when inTraced is set; a mode missing from the table is logged
// regardless.
void CheckModeAgainstCategory(uint32_t inCategory, uint32_t inMode, bool inTraced) {
  for (const ModeCategories& entry : ModeCategoryTable()) {
    if (std::find(entry.mModes.begin(), entry.mModes.end(), inMode) == entry.mModes.end()) continue;
    // The order of the three tests matters. 'movp' with 'crec' starts as allowed and is then
    // turned down by the record exception, while 'movp' with 'cpar' stays allowed. For 'sosn' the
    // list decides alone, and it holds 'calm'.
    bool allowed = entry.mEveryCategory;
    if (entry.mExceptRecord) allowed = inCategory != FourCC("crec") && inCategory != FourCC("crcB");
    if (!entry.mEveryCategory) {
      allowed = std::find(entry.mCategories.begin(), entry.mCategories.end(), inCategory) != entry.mCategories.end();
    }
    if (!allowed && inTraced) {
      OX_PARSE_LOG(kLogLevel_Details, "Mode '%s' is not allowed with category '%s'", FourCCToString(inMode).c_str(),
                   FourCCToString(inCategory).c_str());
    }
    return;
  }
  // Reached when no row lists the mode, since a matching row returns from inside the loop.
  OX_LOG_QUOTED_(kLogArea_OrvexPlugIn, "ASSERTION FAILURE: ", "Unhandled OrvexPlugInMode '%s'",
                 FourCCToString(inMode).c_str());
}

// Formats the value for the log line of ParseDeviceHints. Two selectors have a known layout, and a
// hint with another selector gives an empty string.
std::string DeviceHintValueText(const DeviceHint& inHint) {
  char text[64] = "";
  if (inHint.mAddress.mSelector == FourCC("fsiz")) {
    // The data must be exactly as long as the number it is copied into; a longer one would make
    // the copy below write past the variable.
    OX_PRECONDITION(kLogArea_OrvexPlugIn, inHint.mData.size() == sizeof(uint32_t));
    uint32_t value = 0;
    // Copied byte by byte because the hint's data is a plain byte buffer, which need not be
    // aligned for a 32-bit read.
    std::copy(inHint.mData.begin(), inHint.mData.end(), reinterpret_cast<uint8_t*>(&value));
    std::snprintf(text, sizeof(text), "%u", value);
  } else if (inHint.mAddress.mSelector == FourCC("nsrt")) {
    OX_PRECONDITION(kLogArea_OrvexPlugIn, inHint.mData.size() == sizeof(double));
    double value = 0;
    std::copy(inHint.mData.begin(), inHint.mData.end(), reinterpret_cast<uint8_t*>(&value));
    // A value of 48000 prints as "48000.000000". A number too long for the 64-byte buffer is cut
    // by snprintf, not written past its end.
    std::snprintf(text, sizeof(text), "%f", value);
  }
  return text;
}

}  // namespace

void GetDictionaryValueOfType(QBDictionaryRef inDictionary, const char* inKey, VLQBDictionary& outDictionary) {
  // Cleared before the lookup, so a caller that reuses the wrapper finds null, and not the
  // previous dictionary, when the key is missing or holds another type. The ownership and
  // mutability flags are carried over.
  outDictionary = VLQBDictionary(nullptr, outDictionary.IsOwned(), outDictionary.IsMutable());
  const QBTypeRef value = inDictionary != nullptr ? ValueOf(inDictionary, inKey) : nullptr;
  if (value == nullptr || QBGetTypeID(value) != QBDictionaryGetTypeID()) return;
  const bool owned = outDictionary.IsOwned();
  const QBDictionaryRef dictionary = static_cast<QBDictionaryRef>(value);
  // An owning wrapper gets its own retain to balance its later release; a non-owning one borrows
  // the request's reference and must not outlive it. The result is marked immutable because the
  // dictionary belongs to the caller.
  outDictionary = VLQBDictionary(owned ? static_cast<QBDictionaryRef>(QBRetain(dictionary)) : dictionary, owned, false);
}

// Decides by counting: the request is port-only if its keys are all among five known ones and its
// coupling and session values, where readable, equal those in force. CreateRouteConfiguration uses
// the answer to decide whether colistening survives a fresh request, and stores it in the route.
bool IsPortOnlyRouteChange(QBDictionaryRef inRequest, uint32_t inCouplingPolicy, uint32_t inSessionValue) {
  OX_PRECONDITION(kLogArea_OrvexPlugIn, inRequest != nullptr);
  // A route to the built-in speaker needs the unroutable ports beside it, because ParsePortKeys
  // collects the partners from that list. As CreateRouteConfiguration calls this method, the rule
  // binds its requests too.
  OX_PRECONDITION(kLogArea_OrvexPlugIn, !Has(inRequest, kRouteToBuiltInSpeakerKey) ||
                                            Has(inRequest, kOrvexPlugInRouteConfigurationUnroutablePortsKey));
  QBIndex known = 0;
  for (const char* key :
       {kOrvexPlugInRouteConfigurationRoutablePortsKey, kOrvexPlugInRouteConfigurationUnroutablePortsKey,
        kRouteToBuiltInSpeakerKey, kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, kSessionKey}) {
    if (Has(inRequest, key)) ++known;
  }
  // Dictionary keys are unique, so equal counts mean that no foreign key is present. Routable
  // ports plus a session give 2 and 2; adding a category gives 3 and 2, and the answer is false.
  // An empty request is not port-only either.
  const QBIndex count = QBDictionaryGetCount(inRequest);
  if (count == 0 || count != known) return false;
  bool decoupled = false;
  // The boolean is turned into the policy code it asks for, 'decp' or 'coup', before comparing.
  // Asking for the policy already in force keeps the request port-only; asking for the other one
  // does not.
  if (ReadBool(inRequest, kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, decoupled) &&
      (decoupled ? FourCC("decp") : FourCC("coup")) != inCouplingPolicy) {
    return false;
  }
  uint32_t session = 0;
  // CreateRouteConfiguration passes 1 while colistening is active and 0 otherwise, so with an
  // active session the value 1 keeps the request port-only, while 0 or 2 does not.
  if (ReadNumber(inRequest, kSessionKey, session) && session != inSessionValue) return false;
  return true;
}

// Works in two passes: the first gathers the partner IDs the ports publish, the second turns IDs
// into ports. Failures in the first pass skip a port, but an ID that resolves to no port in the
// second ends the call with a bad-object status. The second pass walks the whole of outIDs,
// including entries the caller had put there. outIDs can hold duplicates when two ports share a
// partner; outPorts cannot.
void RouteRequestParser::CollectPartnerPortIDs(const std::set<Orvex_Port*>& inPorts, std::vector<uint32_t>& outIDs,
                                         std::set<Orvex_Port*>& outPorts) const {
  const CorvailPropertyAddress partners{FourCC("pprt"), FourCC("glob"), 0};
  for (Orvex_Port* port : inPorts) {
    std::vector<uint32_t> ids;
    try {
      if (!port->HasProperty(partners)) continue;
      uint32_t size = port->GetPropertyDataSize(partners, 0, nullptr);
      // Rounded down to whole IDs, and the byte size is then worked out again from that count: a
      // reported size of 10 gives two IDs and a buffer size of 8, so the read is not offered more
      // room than the vector has.
      ids.resize(size / sizeof(uint32_t));
      size = static_cast<uint32_t>(ids.size() * sizeof(uint32_t));
      port->GetPropertyData(partners, 0, nullptr, size, ids.data());
      // The vector is cut to the size that holds after the read, so unfilled entries don't end up
      // as IDs of 0.
      ids.resize(size / sizeof(uint32_t));
    } catch (...) {
      continue;  // a port that cannot be read contributes nothing
    }
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Partners for port %s : %zd", port->GetDescription().c_str(),
           static_cast<ptrdiff_t>(ids.size()));
    // Appended after the guarded block has finished, so a port that throws halfway leaves no
    // partial IDs behind.
    outIDs.insert(outIDs.end(), ids.begin(), ids.end());
  }
  for (const uint32_t id : outIDs) {
    Orvex_Port* const theOXPort =
        mState.mPortManager != nullptr ? mState.mPortManager->FindPortByObjectID(id) : nullptr;
    OX_THROW_STATUS_IF_NULL(kLogArea_OrvexPlugIn, theOXPort, kCorvailHardwareBadObjectError,
                            "no Orvex port object with the specified ID (%u)", id);
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Added %s to port list", theOXPort->GetDescription().c_str());
    outPorts.insert(theOXPort);
  }
}

// Seeds the record from the plug-in's current state, lays the request's keys over it and returns
// it; an exception leaves the caller without a record and mState unchanged. The order of steps
// counts. Category and mode are translated after the voice processing block is known, as the
// translation takes that block. Colistening and the translated values go into the route before
// ParsePolicyKeys, which reads them. inFreshRequest says whether a change beyond ports may end
// colistening; inVerbose turns on the per-key log lines.
PluginRouteConfiguration RouteRequestParser::CreateRouteConfiguration(QBDictionaryRef inRequest, bool inVerbose,
                                                                bool inFreshRequest) const {
  // Whether the request changes ports only, against the coupling and colistening in force.
  OX_PRECONDITION(kLogArea_OrvexPlugIn, inRequest != nullptr);
  const int32_t threshold = ParseThreshold();
  // Follows the log thresholds alone, so inVerbose does not turn it on. It guards the longest
  // texts and the mode check's mismatch line, while verbose guards the line for a single key.
  const bool traced = threshold > kLogLevel_Details;
  const bool verbose = inVerbose || traced;
  if (traced) OX_PARSE_LOG(kLogLevel_Details, "inRouteChangeDictionary: %s.", QBDictionaryToString(inRequest).c_str());
  // Without a routing manager the coupling in force is taken as 'coup' and the session as 0, so a
  // request for decoupling then does not pass as port-only.
  const uint32_t currentCoupling =
      mState.mRoutingManager != nullptr ? mState.mRoutingManager->GetStreamCouplingPolicy() : FourCC("coup");
  const uint32_t currentSession =
      mState.mRoutingManager != nullptr && mState.mRoutingManager->IsColisteningActive() ? 1 : 0;
  const bool portOnly = IsPortOnlyRouteChange(inRequest, currentCoupling, currentSession);

  // Colistening: a fresh request that changes more than ports ends it, unless it asks to keep it.
  uint32_t session = 0;
  // The read stands left of && because it also stores the value; with verbose tested first, a
  // quiet parse would leave session at 0 and lose the request for colistening.
  if (ReadNumber(inRequest, kSessionKey, session) && verbose) {
    OX_PARSE_LOG(kLogLevel_Note, "- Colistening: %u", session);
  }
  Orvex_PlugInColisteningInfo colistening;
  // Take an active session. A fresh request that changes the category without naming a session
  // drops the cached info, and with session 1 it keeps it. A port-only request, or one that is not
  // fresh, keeps the cached info whatever its session value.
  const bool endsColistening = inFreshRequest && !portOnly;
  if (!endsColistening || (mState.mColisteningInfo.mState != kColisteningState_Inactive && session != 0)) {
    colistening = mState.mColisteningInfo;
    OX_PARSE_LOG(kLogLevel_Details, "Using cached colistening state %s", ColisteningInfoToString(colistening).c_str());
  }

  // What the request does not name stays as it is.
  PluginRouteConfiguration configuration;
  RouteConfiguration& route = configuration.mRouteConfiguration;
  // These are the plug-in's current values, and they serve as defaults further down: a request
  // that names just a mode is translated with the current category. The output mode starts empty
  // and is not inherited.
  route.mCategoryMode = {mState.mCurrentCategoryAndMode.mCategory, mState.mCurrentCategoryAndMode.mMode,
                         Option<uint32_t>()};
  route.mIsPortOnlyChange = portOnly;
  configuration.mVoiceProcessingEnabled = mState.mVoiceProcessingEnabled;
  configuration.mVPBlockConfiguration = mState.mVPBlockConfiguration;
  configuration.mColisteningInfo = colistening;

  ParsePortKeys(inRequest, verbose, traced, configuration);

  // Voice processing: an empty block turns it off.
  VLQBDictionary block;
  GetDictionaryValueOfType(inRequest, kOrvexPlugInRouteConfigurationVPBlockConfigurationKey, block);
  if (block.Get() != nullptr) {
    // Reached when the key holds a dictionary. An empty one is still stored as the configuration,
    // with processing off; a missing key or a value of another type leaves the settings copied
    // from the current state.
    configuration.mVoiceProcessingEnabled = QBDictionaryGetCount(block.Get()) > 0;
    configuration.mVPBlockConfiguration = {true, block};
    if (verbose) {
      OX_PARSE_LOG(kLogLevel_Details, "- Voice Processing Enabled: %s.",
                   TrueFalse(configuration.mVoiceProcessingEnabled));
      OX_PARSE_LOG(kLogLevel_Details, "- VP configuration data: %s.", QBDictionaryToString(block.Get()).c_str());
    }
  }
  // The read writes straight into the route, so it has to be evaluated before verbose. The other
  // reads of this form depend on the same order.
  if (ReadBool(inRequest, kOrvexPlugInRouteConfigurationScreenDarkPolicyEnabledKey, route.mScreenDarkPolicyEnabled) &&
      verbose) {
    OX_PARSE_LOG(kLogLevel_Details, "- Screen dark policy enabled: %s.", TrueFalse(route.mScreenDarkPolicyEnabled));
  }
  ParseDeviceHints(inRequest, configuration);
  ParseDisallowedPorts(inRequest, verbose, configuration);
  if (ReadBool(inRequest, "ignore ringer switch", route.mIgnoreRingerSwitch) && verbose) {
    OX_PARSE_LOG(kLogLevel_Details, "- Ignoring ringer switch: %s.", TrueFalse(route.mIgnoreRingerSwitch));
  }
  ParseAggregationKeys(inRequest, configuration);

  // Category, mode, the aggregate's clock device and the output mode; colistening defaults the
  // output mode.
  uint32_t category = route.mCategoryMode.mCategory;
  // Local copies hold the category and mode as requested. The initiation context and the
  // translation take these, and the route receives the translated pair afterwards.
  uint32_t mode = route.mCategoryMode.mMode;
  if (ReadNumber(inRequest, kOrvexPlugInRouteConfigurationCategoryKey, category) && verbose) {
    OX_PARSE_LOG(kLogLevel_Details, "- Category: %s.", FourCCToString(category).c_str());
  }
  if (ReadNumber(inRequest, kOrvexPlugInRouteConfigurationModeKey, mode) && verbose) {
    OX_PARSE_LOG(kLogLevel_Details, "- Mode: %s.", FourCCToString(mode).c_str());
  }
  const QBTypeRef clockDevice = ValueOf(inRequest, "aggregate device clock device");
  // A value that is not a string is ignored, and the option then stays as the route's construction
  // left it.
  if (clockDevice != nullptr && QBGetTypeID(clockDevice) == QBStringGetTypeID()) {
    route.mAggregateDeviceClockDeviceUID =
        Option<std::string>(QBStringToStdString(static_cast<QBStringRef>(clockDevice)));
    if (verbose) {
      OX_PARSE_LOG(kLogLevel_Note, "- Aggregate Clock Device: %s",
                   route.mAggregateDeviceClockDeviceUID.Value().c_str());
    }
  }
  Option<uint32_t> outputMode;
  uint32_t requestedOutputMode = 0;
  // An output mode the request names wins, even when it is 0. Without one, a non-zero session
  // gives 'imdf', and otherwise the option stays empty.
  if (ReadNumber(inRequest, "optional output mode", requestedOutputMode)) {
    outputMode = Option<uint32_t>(requestedOutputMode);
    if (verbose)
      OX_PARSE_LOG(kLogLevel_Note, "- Optional Output Mode: %s", FourCCToString(requestedOutputMode).c_str());
  } else if (session != 0) {
    outputMode = Option<uint32_t>(FourCC("imdf"));
  }

  // How the route was asked for.
  VLQBDictionary description;
  GetDictionaryValueOfType(inRequest, kOrvexPlugInRouteConfigurationInitiationContextKey, description);
  // Gets the category and mode as requested, before translation. The description wrapper stays in
  // scope because ApplyRouteActivationTrigger uses it again below.
  ParseInitiationContext(description.Get(), CategoryMode{category, mode, outputMode}, route.mRouteInitiationInfo);

  // The routing category and mode the request translates to, and the stream usage.
  boost::optional<uint32_t> streamUsage;
  // This is the request's block if it sent one, and the block in force otherwise, so a request
  // that doesn't mention voice processing is translated against the current one.
  const QBDictionaryRef vpBlock = configuration.mVPBlockConfiguration.mConfiguration.Get();
  // The temporary reference takes its own retain, which leaves the record's reference to the block
  // intact when the temporary is destroyed. streamUsage starts empty, and if it is still empty
  // after the call, mStreamUsage is not set.
  const RoutingCategoryTranslation translation = TranslateRoutingCategoryAndMode(
      CategoryMode{category, mode, outputMode},
      vpBlock != nullptr ? TL::QB::DictionaryRef(vpBlock, TL::QB::kRetain) : TL::QB::DictionaryRef(), streamUsage);
  if (streamUsage) configuration.mStreamUsage = Option<uint32_t>(*streamUsage);

  // A session asked for with none in force starts colistening on the initial route.
  if (session != 0 && mState.mColisteningInfo.mState == kColisteningState_Inactive) {
    configuration.mColisteningInfo = Orvex_PlugInColisteningInfo{kColisteningState_InitialRoute, true, {}, {}};
  }
  // A reference into the record, so it sees the initial-route info if that was just stored.
  const Orvex_PlugInColisteningInfo& info = configuration.mColisteningInfo;
  if (info.mState != kColisteningState_Inactive) {
    route.mColisteningActive = true;
    route.mApplyNonStereoHFPCulling = info.mApplyNonStereoHFPCulling;
    // The info holds weak references. If the disallowed port is gone, neither it nor the allowed
    // port's type is added; if just the allowed port is gone, the disallowed one still goes in.
    if (const std::shared_ptr<Port> disallowed = info.mDisallowedPort.lock()) {
      route.mDisallowedPorts.insert(disallowed);
      if (const std::shared_ptr<Port> allowed = info.mAllowedPort.lock()) {
        route.mDefaultAllowedPortTypes.insert(allowed->GetPortType());
      }
    }
    OX_PARSE_LOG(kLogLevel_Note, "Colistening state: %s", ColisteningInfoToString(info).c_str());
  }

  // The multichannel preferences; the translated category and mode.
  if (QBArrayRef preferences = ReadArray(inRequest, "multichannel mode preferences")) {
    // Retained because the wrapper is built as an owner and the record can outlive the request.
    configuration.mMultichannelModePreferences = VLQBArray(static_cast<QBArrayRef>(QBRetain(preferences)), true, false);
  }
  route.mCategoryMode = {translation.mCategory, translation.mMode, translation.mOutputMode};
  // This assignment replaces the whole set. ParsePolicyKeys inserts further types, so it must run
  // after this line or its additions would be lost.
  route.mDisallowedPortTypes = translation.mDisallowedPortTypes;

  // The description is null when the request has no initiation context. The call comes before
  // ParsePolicyKeys, which therefore reads the record as this step leaves it.
  ApplyRouteActivationTrigger(description.Get(), configuration);

  ParsePolicyKeys(inRequest, verbose, traced, configuration);
  // Camera parameters.
  VLQBDictionary camera;
  GetDictionaryValueOfType(inRequest, "camera parameters", camera);
  // An empty dictionary counts as given, unlike a missing key, which leaves the record's camera
  // parameters alone.
  if (camera.Get() != nullptr) {
    OX_PARSE_LOG(kLogLevel_Note, "Parsing camera parameters ");
    configuration.mCameraParameters = {true, camera};
  }
  if (verbose) {
    OX_PARSE_LOG(kLogLevel_Details, "outConfiguration.mRouteConfiguration: %s.",
                 RouteConfigurationToString(route).c_str());
  }
  return configuration;
}

// Reads the keys that name ports or sub-ports. A malformed value ends the whole parse, with a
// status for some keys and std::logic_error for others, so callers have to expect both. Unroutable
// ports must be read before the overridden ones, which are checked against them.
void RouteRequestParser::ParsePortKeys(QBDictionaryRef inRequest, bool inVerbose, bool inTraced,
                                 PluginRouteConfiguration& ioConfiguration) const {
  // An old key, refused with a log line.
  if (Has(inRequest, kOrvexPlugInRouteConfigurationEnabledSubPortsKey)) {
    OX_PARSE_LOG(kLogLevel_Error,
                 "kOrvexPlugInRouteConfigurationEnabledSubPortsKey is no longer supported. Please use "
                 "kOrvexPlugInRouteConfigurationPreferredSubPortsKey");
  }
  // Preferred sub-ports; the clearing mode drops them.
  uint32_t rawMode = 0;
  // Reads the mode from the request itself, before translation. Without a mode key the value stays
  // 0, so a current mode of 'spre' doesn't clear the preferences again on a later request that
  // leaves the mode out.
  ReadNumber(inRequest, kOrvexPlugInRouteConfigurationModeKey, rawMode);
  const bool clearingMode = rawMode == FourCC("spre");
  VLQBDictionary preferred;
  GetDictionaryValueOfType(inRequest, kOrvexPlugInRouteConfigurationPreferredSubPortsKey, preferred);
  if (preferred.Get() != nullptr && !clearingMode) {
    if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Preferred Sub-Ports:");
    const QBIndex count = QBDictionaryGetCount(preferred.Get());
    // Two parallel arrays: the key and the value at the same index form one entry.
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    QBDictionaryGetKeysAndValues(preferred.Get(), keys.data(), values.data());
    for (QBIndex i = 0; i < count; ++i) {
      const QBTypeRef key = static_cast<QBTypeRef>(keys[static_cast<size_t>(i)]);
      const QBTypeRef value = static_cast<QBTypeRef>(values[static_cast<size_t>(i)]);
      // Checked before the cast and the read below. Unlike a wrong type for the outer value, which
      // is skipped, a wrong type inside the dictionary throws.
      OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, QBGetTypeID(key) != QBNumberGetTypeID(),
                         kCorvailHardwareIllegalOperationError,
                         "Unknown type (%u) used as key in preferred sub-ports dictionary (expected QBNumber).",
                         static_cast<unsigned>(QBGetTypeID(key)));
      OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, value == nullptr, kCorvailHardwareUnspecifiedError,
                         "Dictionary claimed to have a key, but failed to retrieve it.");
      OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, QBGetTypeID(value) != QBArrayGetTypeID(),
                         kCorvailHardwareIllegalOperationError,
                         "Unknown type (%u) used as key in preferred sub-ports dictionary (expected QBArray).",
                         static_cast<unsigned>(QBGetTypeID(value)));
      uint32_t portID = 0;
      ReadNumber(key, portID);
      Orvex_Port* const port = FindPortForSubPorts(mState.mPortManager, portID);
      const QBArrayRef subPorts = static_cast<QBArrayRef>(value);
      if (inVerbose) {
        OX_PARSE_LOG(kLogLevel_Details, "    - OrvexSubPortIDs %s on Port %s.", ArrayText(subPorts).c_str(),
                     port->GetDescription().c_str());
      }
      std::vector<uint32_t> list;
      for (QBIndex j = 0; j < QBArrayGetCount(subPorts); ++j) {
        uint32_t subPort = 0;
        ReadNumber(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(subPorts, j)), subPort);
        // Keeps the first occurrence and the order, so a list of 3, 1, 3 becomes 3, 1. A set would
        // lose the order the client gave.
        if (std::find(list.begin(), list.end(), subPort) == list.end()) list.push_back(subPort);
      }
      ioConfiguration.mPreferredSubPorts.emplace(port, std::move(list));
    }
  }
  // Stands outside the block above because the mode clears the preferences even when the request
  // has no preferred sub-ports.
  if (clearingMode) ioConfiguration.mClearPreferredSubPorts = true;

  // Sub-port preferences and polar patterns; an empty list drops them.
  if (QBArrayRef preferences = ReadArray(inRequest, kOrvexPlugInRouteConfigurationSubPortPreferencesKey)) {
    if (inTraced) OX_PARSE_LOG(kLogLevel_Details, "Processing subPortPreferences %s", ArrayText(preferences).c_str());
    // An empty array is a request to clear, whereas a missing key changes nothing. With entries
    // present, the clearing mode still wins and they are not read.
    if (QBArrayGetCount(preferences) == 0) {
      if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Clearing all sub-port preferences:");
      ioConfiguration.mClearPreferredSubPorts = true;
    } else if (!clearingMode) {
      if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Sub-Ports preferences:");
      for (QBIndex i = 0; i < QBArrayGetCount(preferences); ++i) {
        const QBTypeRef element = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(preferences, i));
        // A malformed entry throws std::logic_error here, while the preferred sub-ports dictionary
        // above answers bad types with a status.
        OX_THROW_IF(kLogArea_OrvexPlugIn, element == nullptr || QBGetTypeID(element) != QBDictionaryGetTypeID(),
                    std::logic_error, "Invalid QBDictionary for sub-port preferences.");
        const QBDictionaryRef entry = static_cast<QBDictionaryRef>(element);
        if (inVerbose) {
          OX_PARSE_LOG(kLogLevel_Details, "%u: preferences: %s", static_cast<unsigned>(i),
                       QBDictionaryToString(entry).c_str());
        }
        uint32_t portID = 0, subPort = 0, pattern = 0;
        OX_THROW_IF(kLogArea_OrvexPlugIn, !ReadNumber(entry, "port id", portID), std::logic_error,
                    "Sub-port preferences specified without PortID");
        OX_THROW_IF(kLogArea_OrvexPlugIn, !ReadNumber(entry, "sub-port id", subPort), std::logic_error,
                    "Sub-port preferences specified without sub-port ID");
        // The pattern is optional, and its presence is what counts: a pattern of 0 is still stored
        // as a pattern.
        const bool hasPattern = ReadNumber(entry, "polar pattern", pattern);
        Orvex_Port* const port = FindPortForSubPorts(mState.mPortManager, portID);
        if (inVerbose) {
          OX_PARSE_LOG(kLogLevel_Details, "    - OrvexSubPortID %s on Port %s.", FourCCToString(subPort).c_str(),
                       port->GetDescription().c_str());
        }
        if (hasPattern) {
          if (inVerbose) {
            OX_PARSE_LOG(kLogLevel_Details, "    - %s polar pattern on sub-port %s.", FourCCToString(pattern).c_str(),
                         FourCCToString(subPort).c_str());
          }
          // An entry with a pattern sets the pattern alone and does not join the preferred list,
          // hence the continue. If two entries name the same port and sub-port, the later pattern
          // replaces the earlier one.
          ioConfiguration.mSubPortPolarPatterns[{port, subPort}] = pattern;
          continue;
        }
        // Adds to the list the dictionary above may have filled. If that gave 1, 2 for this port,
        // an entry for 3 makes it 1, 2, 3, and an entry for 2 changes nothing.
        std::vector<uint32_t>& list = ioConfiguration.mPreferredSubPorts[port];
        if (std::find(list.begin(), list.end(), subPort) == list.end()) list.push_back(subPort);
      }
    }
  }

  // An old key, ignored.
  VLQBDictionary dataSources;
  GetDictionaryValueOfType(inRequest, kOrvexPlugInRouteConfigurationActiveDataSourcesKey, dataSources);
  // The value is fetched for this log line and has no other use.
  if (dataSources.Get() != nullptr && inVerbose) {
    OX_PARSE_LOG(kLogLevel_Details, "%s is no longer supported.  It will be ignored.", "active data sources");
  }

  // Routable and unroutable ports; a route to the built-in speaker names the partners too.
  if (QBArrayRef routable = ReadArray(inRequest, kOrvexPlugInRouteConfigurationRoutablePortsKey)) {
    if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Routable Ports: %s.", ArrayText(routable).c_str());
    for (const uint32_t id : ReadPortIDs(routable, "kOrvexPlugInRouteConfigurationRoutablePortsKey")) {
      // An ID that names no published port ends the parse here, before the record reaches the
      // caller; a repeated ID collapses in the set.
      ioConfiguration.mRoutablePorts.insert(LookUpPublishedPort(id));
    }
  }
  if (QBArrayRef unroutable = ReadArray(inRequest, kOrvexPlugInRouteConfigurationUnroutablePortsKey)) {
    if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Unroutable Ports: %s.", ArrayText(unroutable).c_str());
    for (const uint32_t id : ReadPortIDs(unroutable, "kOrvexPlugInRouteConfigurationUnroutablePortsKey")) {
      // The set holds raw pointers and doesn't keep the ports alive, so the record depends on the
      // published ports outlasting its use.
      ioConfiguration.mUnroutablePorts.insert(LookUpPublishedPort(id));
    }
    // Placed after the loop because the partners are collected from the finished set of unroutable
    // ports.
    if (Has(inRequest, kRouteToBuiltInSpeakerKey)) {
      std::vector<uint32_t> partnerIDs;
      std::set<Orvex_Port*> partners;
      // The partner ports themselves are dropped and their IDs kept. The call still matters as a
      // check, because a partner ID that resolves to no port makes it throw.
      CollectPartnerPortIDs(ioConfiguration.mUnroutablePorts, partnerIDs, partners);
      ioConfiguration.mRouteToBuiltInSpeakerPartnerPortIDs = Option<std::vector<uint32_t>>(std::move(partnerIDs));
    }
  }

  // Overridden ports, never an unroutable one.
  const QBTypeRef overridden = ValueOf(inRequest, kOrvexPlugInRouteConfigurationOverriddenPortsKey);
  // A key with ports adds those ports, and a key with an empty array adds none, which is how a
  // client drops its overrides. Without the key none are added either, except for a request whose
  // single key is the voice processing block.
  if (overridden != nullptr) {
    const QBArrayRef ports =
        QBGetTypeID(overridden) == QBArrayGetTypeID() ? static_cast<QBArrayRef>(overridden) : nullptr;
    if (QBArrayGetCount(ports) > 0) {
      if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Overridden Ports: %s.", ArrayText(ports).c_str());
      for (const uint32_t id : ReadPortIDs(ports, "kOrvexPlugInRouteConfigurationOverriddenPortsKey")) {
        Orvex_Port* const port = LookUpPublishedPort(id);
        // For example, port 57 listed both as unroutable and as overridden is refused, in whatever
        // order the client wrote the two keys, because the unroutable set is complete by now.
        OX_THROW_IF(kLogArea_OrvexPlugIn, ioConfiguration.mUnroutablePorts.count(port) != 0, std::logic_error,
                    "Invalid use of route configuration! Cannot override to a port that is set as unroutable!");
        // A published port with no underlying port is passed over without an error, since the
        // route works on the underlying ports.
        if (std::shared_ptr<Port> underlying = port->GetPort()) {
          ioConfiguration.mRouteConfiguration.mOverridePorts.insert(std::move(underlying));
        }
      }
    }
  } else if (QBDictionaryGetCount(inRequest) == 1 &&
             Has(inRequest, kOrvexPlugInRouteConfigurationVPBlockConfigurationKey) &&
             mState.mRoutingManager != nullptr) {
    // A request that only changes voice processing keeps the overrides in force.
    ioConfiguration.mRouteConfiguration.mOverridePorts = mState.mRoutingManager->CopyInstantiatedOverridePorts();
  }
}

// Turns binary elements into device hints and logs the result. Any bad element throws, so a record
// that reaches the caller holds a hint for every element of the array, in the same order.
void RouteRequestParser::ParseDeviceHints(QBDictionaryRef inRequest, PluginRouteConfiguration& ioConfiguration) const {
  const QBArrayRef hints = ReadArray(inRequest, kOrvexPlugInRouteConfigurationDeviceHintsKey);
  if (hints == nullptr) return;
  for (QBIndex i = 0; i < QBArrayGetCount(hints); ++i) {
    const QBTypeRef element = static_cast<QBTypeRef>(QBArrayGetValueAtIndex(hints, i));
    OX_THROW_STATUS_IF(
        kLogArea_OrvexPlugIn, element == nullptr || QBGetTypeID(element) != QBDataGetTypeID(),
        kCorvailHardwareIllegalOperationError,
        "The array specified by kOrvexPlugInRouteConfigurationDeviceHintsKey does not contain QBDataRefs.");
    const QBDataRef data = static_cast<QBDataRef>(element);
    // A zero-length element is mapped to null, so it meets the same refusal as one without bytes.
    const uint8_t* const deviceHint = QBDataGetLength(data) > 0 ? QBDataGetBytePtr(data) : nullptr;
    OX_THROW_STATUS_IF_NULL(
        kLogArea_OrvexPlugIn, deviceHint, kCorvailHardwareIllegalOperationError,
        "The QBDataRef specified at index %u by kOrvexPlugInRouteConfigurationDeviceHintsKey is NULL.",
        static_cast<unsigned>(i));
    // Bytes only: a hint never carries an address of the caller's memory.
    boost::optional<DeviceHint> hint = DeviceHint::FromBytes(deviceHint, static_cast<size_t>(QBDataGetLength(data)));
    // FromBytes gives an empty optional for bytes it can't read as a hint. This test must stay
    // ahead of the dereference below.
    OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn, !hint, kCorvailHardwareIllegalOperationError,
                       "The QBDataRef specified at index %u by kOrvexPlugInRouteConfigurationDeviceHintsKey is not a "
                       "device hint.",
                       static_cast<unsigned>(i));
    ioConfiguration.mDeviceHints.push_back(std::move(*hint));
  }
  // The text is built whether or not the parse is verbose, so the size preconditions in
  // DeviceHintValueText apply to every request that carries hints.
  std::string text = "{ ";
  for (size_t i = 0; i < ioConfiguration.mDeviceHints.size(); ++i) {
    const DeviceHint& hint = ioConfiguration.mDeviceHints[i];
    if (i != 0) text += ", ";
    text += "[ " + FourCCToString(hint.mDeviceType) + ": " + PropertyAddressToString(hint.mAddress) + " " +
            DeviceHintValueText(hint) + " ]";
  }
  text += " }";
  OX_PARSE_LOG(kLogLevel_Note, "- Device Hints: %s.", text.c_str());
}

// Adds to the route's disallowed ports. It has to run before ParsePolicyKeys, where
// DisallowA2DPBehindHandsFreePartners looks for partners in that set.
void RouteRequestParser::ParseDisallowedPorts(QBDictionaryRef inRequest, bool inVerbose,
                                        PluginRouteConfiguration& ioConfiguration) const {
  const QBArrayRef disallowed = ReadArray(inRequest, kOrvexPlugInRouteConfigurationDisallowedPortsKey);
  if (disallowed == nullptr) return;
  if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Disallowed Ports: %s.", ArrayText(disallowed).c_str());
  for (const uint32_t id : ReadPortIDs(disallowed, "kOrvexPlugInRouteConfigurationDisallowedPortsKey")) {
    // An unknown ID throws in the lookup, while a published port without an underlying one is
    // skipped.
    if (std::shared_ptr<Port> underlying = LookUpPublishedPort(id)->GetPort()) {
      ioConfiguration.mRouteConfiguration.mDisallowedPorts.insert(std::move(underlying));
    }
  }
}

// Runs the same steps for two keys through a small table. The IDs are stored as numbers and not
// looked up, so an ID without a port is not refused here, nor is one that appears under both keys.
void RouteRequestParser::ParseAggregationKeys(QBDictionaryRef inRequest,
                                              PluginRouteConfiguration& ioConfiguration) const {
  struct Key {
    bool mAggregated;
    const char* mName;
    const char* mConstant;
    // A reference into the record, which is why inserting through the const table entry still
    // changes the configuration.
    std::set<uint32_t>& mIDs;
  };
  const Key keys[] = {
      {true, kOrvexPlugInRouteConfigurationAggregatedPortsKey, "kOrvexPlugInRouteConfigurationAggregatedPortsKey",
       ioConfiguration.mAggregatedPortIDs},
      {false, kOrvexPlugInRouteConfigurationDeaggregatedPortsKey, "kOrvexPlugInRouteConfigurationDeaggregatedPortsKey",
       ioConfiguration.mDeaggregatedPortIDs},
  };
  for (const Key& key : keys) {
    const QBArrayRef ids = ReadArray(inRequest, key.mName);
    if (ids == nullptr) continue;
    OX_PARSE_LOG(kLogLevel_Note, "- %s Ports: %s.", key.mAggregated ? "Aggregated" : "Deaggregated",
                 ArrayText(ids).c_str());
    for (const uint32_t id : ReadPortIDs(ids, key.mConstant)) key.mIDs.insert(id);
  }
}

void RouteRequestParser::ParseInitiationContext(QBDictionaryRef inDescription, const CategoryMode& inRequested,
                                          RouteInitiationInfo& outInfo) const {
  // Reset first, so a request without a context reports a default-built info and not an earlier
  // trigger.
  outInfo = RouteInitiationInfo();
  if (inDescription == nullptr) return;
  const uint32_t trigger = GetActivationTrigger(inRequested, inDescription);
  // An 'auto' trigger takes over the info last requested by a client, device and call details
  // included, in place of what this description says. If that info has the trigger 'none', the
  // error is logged and the info is still returned.
  if (trigger == FourCC("auto")) {
    outInfo = mState.mClientRequestedActivationInfo;
    if (outInfo.mTrigger == FourCC("none")) {
      OX_PARSE_LOG(kLogLevel_Error, "Current trigger is '%s', but previous trigger is unknown",
                   FourCCToString(trigger).c_str());
    }
    return;
  }
  outInfo.mTrigger = trigger;
  outInfo.mDeviceUID = GetActivationDeviceUID(inDescription, trigger);
  // The call details apply to call triggers alone. An empty description also ends here, which
  // spares it the exception for a missing accessibility preference below.
  if (!IsCallActivationTrigger(trigger) || QBDictionaryGetCount(inDescription) == 0) return;
  // Each detail has two spellings, and the "initiation" one wins when both are present. The call
  // direction may be missing altogether, in which case the value from the reset stays.
  if (!ReadNumber(inDescription, "initiation call direction", outInfo.mCallDirection)) {
    ReadNumber(inDescription, "activation call direction", outInfo.mCallDirection);
  }
  if (!ReadNumber(inDescription, "initiation accessibility preference", outInfo.mAccessibilityPreference) &&
      !ReadNumber(inDescription, "activation accessibility preference", outInfo.mAccessibilityPreference)) {
    OX_THROW(kLogArea_OrvexPlugIn, std::logic_error,
             "Route activation description does not contain accessibility preference");
  }
}

// Applies the keys whose meaning depends on the category and mode, reading both from the route
// after translation and not from the request. Steps build on each other: the coupling policy is
// settled before the allowed port types, which test it. A key in the wrong category is logged and
// skipped, except for decoupling, which throws.
void RouteRequestParser::ParsePolicyKeys(QBDictionaryRef inRequest, bool inVerbose, bool inTraced,
                                   PluginRouteConfiguration& ioConfiguration) const {
  RouteConfiguration& route = ioConfiguration.mRouteConfiguration;
  const uint32_t category = route.mCategoryMode.mCategory;
  const uint32_t mode = route.mCategoryMode.mMode;
  // Default to the speaker: no receiver.
  bool value = false;
  if (ReadBool(inRequest, kOrvexPlugInRouteConfigurationDefaultToSpeakerKey, value)) {
    if (category == FourCC("cspr") || category == FourCC("cpar")) {
      // A value of false is accepted and adds nothing; it does not remove a 'prec' that the
      // translation has already put in the set.
      if (value) route.mDisallowedPortTypes.insert(FourCC("prec"));
    } else {
      OX_PARSE_LOG(kLogLevel_Error, "kOrvexPlugInRouteConfigurationDefaultToSpeakerKey used with wrong category");
    }
  }
  // No hands-free Bluetooth.
  if (ReadBool(inRequest, kOrvexPlugInRouteConfigurationDisallowHFPKey, value)) {
    if (category == FourCC("cpar") || category == FourCC("cspr") || category == FourCC("crec")) {
      if (value) route.mDisallowedPortTypes.insert({FourCC("pmbt"), FourCC("phpb")});
    } else {
      OX_PARSE_LOG(kLogLevel_Error, "kOrvexPlugInRouteConfigurationDisallowHFPKey used with wrong category");
    }
  }
  // Input and output decoupled, where the category and mode allow it.
  bool decoupled = false;
  if (!ReadBool(inRequest, kOrvexPlugInRouteConfigurationDecoupledInputOutputKey, decoupled)) {
    // Without the key, 'cpar' with 'imlp' is the one pair that becomes decoupled; for others the
    // policy stays as it was in the route.
    if (category == FourCC("cpar") && mode == FourCC("imlp")) route.mStreamCouplingPolicy = FourCC("decp");
  } else {
    // Asking for false is accepted in any category; just true is limited to 'cpar' and 'carl'.
    if (decoupled && category != FourCC("cpar") && category != FourCC("carl")) {
      OX_LOG_QUOTED_(kLogArea_OrvexPlugIn, "EXCEPTION (kCorvailHardwareIllegalOperationError): ",
                     "kOrvexPlugInRouteConfigurationDecoupledInputOutputKey can only be true when category is "
                     "kOrvexPlugInRoutingCategoryPlayAndRecord or kOrvexPlugInRoutingCategoryEARCLoopback; currently "
                     "requested category is %s.",
                     FourCCToString(category).c_str());
      throw VLException(kCorvailHardwareIllegalOperationError);
    }
    const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
    const bool coupledMode =
        IsOneOf(mode, {FourCC("fdra"), FourCC("rmvc"), FourCC("vpgc"), FourCC("vpvi"), FourCC("vpvo")});
    // The product range includes both ends. With 'cpar', 'imvr' and decoupling asked for, product
    // 40 gives 'coup' and product 38 gives 'decp'.
    const bool coupledRecording = mode == FourCC("imvr") && product >= 39 && product <= 42;
    // The request is a wish that some modes overrule: a coupled mode yields 'coup' without an
    // error even though the client asked for decoupling.
    route.mStreamCouplingPolicy = decoupled && !coupledMode && !coupledRecording ? FourCC("decp") : FourCC("coup");
  }
  // The port types allowed by default.
  if (QBArrayRef allowed = ReadArray(inRequest, kOrvexPlugInRouteConfigurationAllowedPortTypesKey)) {
    if (inVerbose) OX_PARSE_LOG(kLogLevel_Details, "- Allowed Port Types: %s.", ArrayText(allowed).c_str());
    for (QBIndex i = 0; i < QBArrayGetCount(allowed); ++i) {
      uint32_t type = 0;
      // One element that is not a number ends the whole parse with an illegal-operation status.
      OX_THROW_STATUS_IF(kLogArea_OrvexPlugIn,
                         !ReadNumber(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(allowed, i)), type),
                         kCorvailHardwareIllegalOperationError,
                         "The array specified by kOrvexPlugInRouteConfigurationAllowedPortTypesKey does not contain "
                         "OrvexPortType.");
      route.mDefaultAllowedPortTypes.insert(type);
    }
    // Needs the complete set of allowed types, so it follows the loop.
    DisallowA2DPBehindHandsFreePartners(route);
    if (route.mStreamCouplingPolicy == FourCC("decp") && tellix::GetIntAnswer("DeviceClassNumber", 0) == 6 &&
        category == FourCC("cpar") && mode == FourCC("imdf")) {
      // Inserted after the partner check above, which looks for 'phpB' among the allowed types;
      // inserting it earlier would let this default trigger that check as well.
      route.mDefaultAllowedPortTypes.insert(FourCC("phpB"));
    }
  }
  // The speaker alert device may be disabled; the old key to create it is refused.
  ReadBool(inRequest, kOrvexPlugInRouteConfigurationDisableSpeakerAlertOXTKey, ioConfiguration.mDisableSpeakerAlertOXT);
  // The key is logged and has no other effect, so the disable flag read above stands.
  if (Has(inRequest, kOrvexPlugInRouteConfigurationCreateSpeakerAlertOXTKey)) {
    OX_PARSE_LOG(kLogLevel_Error,
                 "kOrvexPlugInRouteConfigurationCreateSpeakerAlertOXTKey is no longer supported. Please use "
                 "kOrvexPlugInRouteConfigurationDisableSpeakerAlertOXTKey to explicitly disable the default-created "
                 "speaker alert OXT.");
  }
  // The mode must belong to the category.
  OX_PRECONDITION(kLogArea_OrvexPlugIn, category != 0 && mode != 0);
  // Runs on the translated pair. By now every policy key has been applied, and the outcome affects
  // the log alone.
  CheckModeAgainstCategory(category, mode, inTraced);
}

// Disallows connected 'phpB' ports that have partners, unless a partner is itself disallowed. It
// applies when 'phpB' is allowed by default, neither 'phpb' nor 'pmbt' is disallowed, and the
// category and mode support 'phpb'. The route's mode, colistening flag, port types and disallowed
// ports must be filled in before the call.
void RouteRequestParser::DisallowA2DPBehindHandsFreePartners(RouteConfiguration& ioRoute) const {
  // References into the route, not copies. They stay valid and unchanged here because the method
  // modifies mDisallowedPorts and neither of these two sets.
  const std::set<uint32_t>& allowed = ioRoute.mDefaultAllowedPortTypes;
  const std::set<uint32_t>& disallowedTypes = ioRoute.mDisallowedPortTypes;
  if (allowed.count(FourCC("phpB")) == 0 || disallowedTypes.count(FourCC("phpb")) != 0 ||
      disallowedTypes.count(FourCC("pmbt")) != 0 || mState.mRoutingManager == nullptr) {
    return;
  }
  if (!RoutingManager::CategoryAndModeSupportPortType(
          mState.mRoutingManager->GetRoutingDatabase(), ioRoute.mCategoryMode, FourCC("phpb"), disallowedTypes, allowed,
          ioRoute.mColisteningActive, mState.mRoutingManager->GetHearingAidRouteSettings())) {
    return;
  }
  PortFilter filter;
  filter.mPortTypes = {FourCC("phpB")};
  filter.mCriteria = PortFilter::kConnectedCriteria;
  // Collected apart and merged after the loop. Inserting at once would let a port disallowed in
  // this pass count as a disallowed partner of a later one, and the result would depend on the
  // order of the ports.
  PortList disallow;
  for (const std::shared_ptr<Port>& port : PortManager::GetInstance().CopyConnectedPortsMatching(filter)) {
    const PortList partners = port->CopyPartnerPorts();
    if (partners.empty()) continue;
    // If port A has partner B and B is not disallowed, A is added to the list. If B is already
    // disallowed, A stays usable, so the pair is not lost entirely.
    const bool partnerDisallowed = std::any_of(partners.begin(), partners.end(), [&](const std::shared_ptr<Port>& p) {
      return ioRoute.mDisallowedPorts.count(p) != 0;
    });
    if (partnerDisallowed) continue;
    OX_LOG(kLogLevel_Note, kLogArea_RoutingManager, "Disallowing port %s", detail::PortText(port->CopyName()).c_str());
    disallow.push_back(port);
  }
  ioRoute.mDisallowedPorts.insert(disallow.begin(), disallow.end());
}

// Parses an empty request, so the record comes out as the current state run through translation
// and policy. An empty request is not port-only, and passing false for inFreshRequest is what
// keeps the cached colistening info from being dropped.
PluginRouteConfiguration RouteRequestParser::CreateDefaultRouteConfiguration() const {
  const VLQBDictionary request = VLQBDictionary::CreateMutable();
  return CreateRouteConfiguration(request.Get(), false, false);
}

PluginRouteConfiguration RouteRequestParser::ParseQueryRouteConfiguration(QBDictionaryRef inRequest) const {
  // A query with a dictionary is parsed as a fresh request, so it shows the same end of
  // colistening that a real change would bring. Null asks about the state in force; an empty
  // dictionary is not the same, because it counts as fresh and drops the cached colistening info.
  if (inRequest != nullptr) return CreateRouteConfiguration(inRequest, false, true);
  return CreateDefaultRouteConfiguration();
}

}  // namespace ox
