/*
 * Carries out the property actions and volume commands of a graph configuration, each found by its
 * code in one of two tables. A property action reads its "Info" dictionary through the small typed
 * readers and writes to the processor map: merged under 'dprp' as packed bytes, an object or plain
 * numbers, or placed at the map's top level. A volume command instead appends software volume
 * properties to the chain configuration. Some actions skip input of the wrong kind, others fail a
 * precondition or throw, so the choice has to be checked action by action. The tables and the
 * default volume properties are function-local statics, made on first use and shared by later
 * calls.
 */
#include "dsp/DSPGraphConfig_Actions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "dsp/DSPChainConfig.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/VorrelDataImpl.h"
#include "services/YalvekInterface.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/SoftwareVolumeProperty.h"
#include "volume/VLVolumeCurve.h"
#include "volume/VolumeCommandKinds.h"

namespace ox {

namespace {

using corvail::FourCC;

// Serves twice: as the table key that selects the bypass action and as the "ID" written into each
// bypass property.
constexpr uint32_t kBypassProperty = 21;
// Also used twice, as the table key of the maximum-frames action and as the key that action merges
// under 'dprp'.
constexpr uint32_t kMaximumFramesProperty = 14;
constexpr uint32_t kFixedBlockSizeProperty = 3700;
constexpr uint32_t kFIRProperty = 4501;

// --- reading "Info" values ---------------------------------------------------------------------

QBTypeRef Value(QBDictionaryRef inInfo, const char* inKey) { return TL::QB::FindValue(inInfo, inKey); }

// Null is settled before the type is asked for, so an absent key simply counts as no kind at all.
bool IsKind(QBTypeRef inValue, QBTypeID inType) { return inValue != nullptr && QBGetTypeID(inValue) == inType; }
bool IsNumber(QBTypeRef inValue) { return IsKind(inValue, QBNumberGetTypeID()); }
bool IsBoolean(QBTypeRef inValue) { return IsKind(inValue, QBBooleanGetTypeID()); }

// The number is read as signed and then cast, so -1 comes back as 4294967295. An absent key,
// another kind or a failed conversion gives the default.
uint32_t NumberOr(QBDictionaryRef inInfo, const char* inKey, uint32_t inDefault) {
  const QBTypeRef value = Value(inInfo, inKey);
  if (!IsNumber(value)) return inDefault;
  const boost::optional<int32_t> number = TL::QB::NumberToOptionalInt32(value);
  return number ? static_cast<uint32_t>(*number) : inDefault;
}

// Accepts true and false as 1 and 0 where a number is expected; anything else is left to NumberOr
// and its default.
uint32_t NumberOrBooleanOr(QBDictionaryRef inInfo, const char* inKey, uint32_t inDefault) {
  const QBTypeRef value = Value(inInfo, inKey);
  if (IsBoolean(value)) return TL::QB::convert_to_bool(value) ? 1u : 0u;
  return NumberOr(inInfo, inKey, inDefault);
}

// Only a real Boolean true counts. A number 1 under the key reads as false, just like an absent
// key.
bool BooleanKey(QBDictionaryRef inInfo, const char* inKey) {
  const QBTypeRef value = Value(inInfo, inKey);
  return IsBoolean(value) && TL::QB::convert_to_bool(value);
}

// The array under the key, or none when it is absent or of another kind.
TL::QB::ArrayRef ArrayOrNone(QBDictionaryRef inInfo, const char* inKey) {
  const QBTypeRef value = Value(inInfo, inKey);
  if (!IsKind(value, QBArrayGetTypeID())) return {};
  return TL::QB::ArrayRef(value, TL::QB::kRetain);
}

// The references returned are borrowed. Callers often pass a temporary array reference, so the
// array must be kept alive elsewhere, as it is while the "Info" dictionary holds it. A missing
// array gives no elements.
std::vector<QBTypeRef> Elements(const TL::QB::ArrayRef& inArray) {
  std::vector<QBTypeRef> elements;
  for (QBIndex i = 0; inArray && i < inArray.size(); ++i) {
    elements.push_back(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(inArray.get(), i)));
  }
  return elements;
}

// The strings of the array; empty when any element is not a string.
std::vector<std::string> Strings(QBDictionaryRef inInfo, const char* inKey) {
  std::vector<std::string> strings;
  for (QBTypeRef element : Elements(ArrayOrNone(inInfo, inKey))) {
    // One odd element discards the strings already gathered, so callers cannot tell a malformed
    // list from an absent or empty one.
    if (!IsKind(element, QBStringGetTypeID())) return {};
    strings.push_back(TL::QB::ConvertToStdString(element));
  }
  return strings;
}

// Codes given as one four-character code or an array of them.
std::vector<uint32_t> Codes(QBTypeRef inValue) {
  std::vector<uint32_t> codes;
  if (IsKind(inValue, QBArrayGetTypeID())) {
    for (QBTypeRef element : Elements(TL::QB::ArrayRef(inValue, TL::QB::kRetain))) codes.push_back(ToFourCC(element));
  } else {
    // A single value gives exactly one code, which is 0 when the value is null or of another kind.
    // The result is therefore empty only for an empty array.
    codes.push_back(ToFourCC(inValue));
  }
  return codes;
}

// --- entries of the processor property map -------------------------------------------------------

void SetTopLevelOnce(VariTypeMap& ioProcessor, uint32_t inKey, const VariType& inValue) {
  // emplace leaves an existing entry alone, so when an action runs twice the first value stays.
  ioProcessor.emplace(inKey, inValue);
}

// Packs the elements as raw bytes in memory order: three int32_t values make a 12-byte property.
// An empty vector fails the precondition.
template <class T>
void AddGraphArray(uint32_t inID, const std::vector<T>& inValues, VariTypeMap& ioProcessor) {
  OX_PRECONDITION(kLogArea_Utilities, !inValues.empty());
  DSPGraphConfig_Actions::AddGraphProperty(inID, inValues.data(), inValues.size() * sizeof(T), ioProcessor);
}

// --- property actions ----------------------------------------------------------------------------

void SpeakerBudget(QBDictionaryRef, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  // The pair keeps the dictionary alive until the property is made. A null dictionary makes
  // AddGraphObjectProperty throw.
  const std::pair<TL::QB::DictionaryRef, uint32_t> cached =
      YalvekInterface::GetInstance().GetCachedBudgetDictionary(YalvekInterface::kClient_Speaker);
  DSPGraphConfig_Actions::AddGraphObjectProperty(FourCC("pbud"), cached.first.get(), ioProcessor);
}

void FIRFilter(QBDictionaryRef inInfo, const DSPGraphConfigCommonData& inCommonData, VariTypeMap& ioProcessor) {
  const QBTypeRef configName = Value(inInfo, "ConfigName");
  // A "ConfigName" that is not a string is treated like a missing one. With prefix "A_" the
  // default file is then "A_-mrfx-firf-qrnl.plist" in the preset folder.
  const std::string name =
      IsKind(configName, QBStringGetTypeID()) ? TL::QB::ConvertToStdString(configName) : "-mrfx-firf-qrnl";
  const uint32_t index = NumberOr(inInfo, "VPMicIndex", 0);
  const std::string path =
      (std::filesystem::path(inCommonData.presetPath) / (inCommonData.tuningFilePrefix + name + ".plist")).string();
  // The filter file is not opened here; only a record of index, path and property number is left
  // under 'chis'.
  SetTopLevelOnce(ioProcessor, FourCC("chis"),
                  VariType(VariTypeMap{{DSPGraphConfig_Actions::kFIRRecordIndex, VariType(index)},
                                       {DSPGraphConfig_Actions::kFIRRecordPath, VariType(path)},
                                       {DSPGraphConfig_Actions::kFIRRecordProperty, VariType(kFIRProperty)}}));
}

void BeamIndex(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const float beam = static_cast<float>(NumberOrBooleanOr(inInfo, "BeamIndex", 1));
  auto parameters = ioProcessor.find(FourCC("dpap"));
  // An entry of another kind is replaced by an empty map, since GetMap below needs one. An
  // existing map keeps its other parameters and only 'bidx' is overwritten.
  if (parameters == ioProcessor.end() || parameters->second.GetType() != kVariTypeMap) {
    ioProcessor.insert_or_assign(FourCC("dpap"), VariType(VariTypeMap()));
    parameters = ioProcessor.find(FourCC("dpap"));
  }
  parameters->second.GetMap().insert_or_assign(FourCC("bidx"), VariType(beam));
}

void FixedGains(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const QBTypeRef value = Value(inInfo, "FixedGains");
  // Unlike the tolerant readers, this insists on an array of numbers: a missing key or one odd
  // element fails a precondition.
  OX_PRECONDITION(kLogArea_Utilities, IsKind(value, QBArrayGetTypeID()));
  std::vector<float> gains;
  for (QBTypeRef element : Elements(TL::QB::ArrayRef(value, TL::QB::kRetain))) {
    OX_PRECONDITION(kLogArea_Utilities, IsNumber(element));
    // The optional is dereferenced unchecked, which leans on the IsNumber test just above.
    gains.push_back(*TL::QB::NumberToOptionalFloat32(element));
  }
  // The gains themselves, packed: an empty list stays an empty property.
  DSPGraphConfig_Actions::AddGraphProperty(FourCC("gndb"), gains.data(), gains.size() * sizeof(float), ioProcessor);
}

void Bypass(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const std::vector<std::string> bypassed = Strings(inInfo, "MRsToBypass");
  const std::vector<std::string> unbypassed = Strings(inInfo, "MRsToUnbypass");
  // Either list alone is enough. A list holding a non-string reads as empty, so it counts as not
  // given.
  OX_PRECONDITION(kLogArea_Utilities, !bypassed.empty() || !unbypassed.empty());
  // Bypassed boxes go in first. A box named in both lists gets two entries, the one that turns
  // bypass off being the later.
  for (const std::string& box : bypassed) DSPGraphConfig_Actions::AddBypassProperty(box, true, ioProcessor);
  for (const std::string& box : unbypassed) DSPGraphConfig_Actions::AddBypassProperty(box, false, ioProcessor);
}

void DataSourceOrder(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  // The property is written even when the key is absent, with the value 0, and a Boolean becomes 0
  // or 1.
  const uint32_t order = NumberOrBooleanOr(inInfo, "DataSourceOrder", 0);
  DSPGraphConfig_Actions::AddGraphProperty(FourCC("rvrs"), &order, sizeof(order), ioProcessor);
}

// Both the device-specific and the speaker Thiele-Small action feed 'ddpr', so the list is
// extended and never replaced; either action may run first.
void AppendDeferred(VariTypeMap& ioProcessor, const VariTypeList& inPairs) {
  auto deferred = ioProcessor.find(FourCC("ddpr"));
  if (deferred == ioProcessor.end()) {
    ioProcessor.emplace(FourCC("ddpr"), VariType(inPairs));
    return;
  }
  VariTypeList& list = deferred->second.GetList();
  list.insert(list.end(), inPairs.begin(), inPairs.end());
}

void DeviceSpecificProperties(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const std::vector<QBTypeRef> elements = Elements(ArrayOrNone(inInfo, "DeviceSpecificProperties"));
  if (elements.empty()) return;
  // The kinds are checked in a pass of their own, so one element that is not an array turns the
  // whole action into a no-op before anything is written.
  for (QBTypeRef element : elements) {
    if (!IsKind(element, QBArrayGetTypeID())) return;
  }
  VariTypeList pairs;
  for (QBTypeRef element : elements) {
    const std::vector<QBTypeRef> items = Elements(TL::QB::ArrayRef(element, TL::QB::kRetain));
    // From here on mistakes are no longer skipped: a wrong element count or an unknown port type
    // fails a precondition.
    OX_PRECONDITION(kLogArea_Utilities, items.size() == 2);
    const std::vector<uint32_t> portTypes = Codes(items[0]);
    OX_PRECONDITION(kLogArea_Utilities, !portTypes.empty());
    VariTypeList ports;
    for (const uint32_t portType : portTypes) {
      OX_PRECONDITION(kLogArea_Utilities, IsKnownPortType(portType));
      ports.push_back(VariType(portType));
    }
    // One pair is made per property, each with the full port list. The element ["pspk", ["spts",
    // "chsl"]] gives ([pspk], spts) and ([pspk], chsl).
    for (const uint32_t property : Codes(items[1])) {
      pairs.push_back(VariType(VariTypePair(VariType(ports), VariType(property))));
    }
  }
  AppendDeferred(ioProcessor, pairs);
}

void ChannelSelector(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const QBTypeRef value = Value(inInfo, "ChannelSelectorMap");
  std::vector<int32_t> channels;
  bool numbers = IsKind(value, QBArrayGetTypeID());
  for (QBTypeRef element : numbers ? Elements(TL::QB::ArrayRef(value, TL::QB::kRetain)) : std::vector<QBTypeRef>()) {
    // Once an element is not a number the flag stays false, so later elements are passed over and
    // the check below throws.
    numbers = numbers && IsNumber(element);
    // The file counts channels from 1 and the property from 0: [2, 1] is stored as [1, 0], and an
    // entry of 0 becomes -1.
    if (numbers) channels.push_back(TL::QB::ConvertToInt32(element) - 1);
  }
  // An absent, empty or mixed map throws here, which also guarantees AddGraphArray the non-empty
  // vector it requires.
  OX_THROW_IF(kLogArea_Utilities, !numbers || channels.empty(), std::logic_error,
              "Requires the channel selector map to be populated.");
  AddGraphArray(FourCC("chsl"), channels, ioProcessor);
}

void IODelegates(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  std::vector<std::vector<uint32_t>> triples;
  for (QBTypeRef element : Elements(ArrayOrNone(inInfo, "IODelegates"))) {
    if (!IsKind(element, QBArrayGetTypeID())) return;
    std::vector<uint32_t> numbers;
    for (QBTypeRef item : Elements(TL::QB::ArrayRef(element, TL::QB::kRetain))) {
      // Nothing has been written yet, so a non-number anywhere drops the whole action quietly. The
      // length of each entry is checked later, and more strictly.
      if (!IsNumber(item)) return;
      numbers.push_back(TL::QB::convert_to_UInt32(item));
    }
    triples.push_back(std::move(numbers));
  }
  if (triples.empty()) return;
  VariTypeList parameters;
  for (const std::vector<uint32_t>& triple : triples) {
    OX_PRECONDITION(kLogArea_Utilities, triple.size() == 3);
    parameters.push_back(VariType(VariTypePair(VariType(triple[1]), VariType(triple[2]))));
  }
  // The second and third numbers of each triple become the parameter pairs, while the first is
  // taken from the last triple. [[1, 2, 3], [1, 4, 5]] gives (1, [(2, 3), (4, 5)]).
  SetTopLevelOnce(ioProcessor, FourCC("iods"),
                  VariType(VariTypePair(VariType(triples.back()[0]), VariType(parameters))));
}

void SpeakerThieleSmall(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  if (BooleanKey(inInfo, "DeferUntilRouteCreation")) {
    // Deferring only notes that 'spts' is due for port 'pspk'. The return then skips the
    // calibration lookup and the telemetry sources as well.
    AppendDeferred(ioProcessor, VariTypeList{VariType(VariTypePair(VariType(FourCC("pspk")), VariType(FourCC("spts"))))});
    return;
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Getting Speaker Thiele-Small data From Vorrel");
  const TL::QB::ArrayRef calibration = VorrelDataImpl::CopyCalibrationDictionary();
  // Missing calibration is only a warning: no 'spts' property is added, but the telemetry sources
  // below are still handled.
  if (!calibration) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Vorrel doesn't have Speaker Thiele-Small data");
  } else {
    const TL::QB::StringRef text(QBCopyDescription(calibration.get()));
    OX_LOG_NOTE(kLogArea_RoutingUtilities, "Vorrel Speaker Thiele-Small data: %s",
                QBStringToStdString(text.get()).c_str());
    DSPGraphConfig_Actions::AddGraphObjectProperty(FourCC("spts"), calibration.get(), ioProcessor);
  }
  if (!BooleanKey(inInfo, "SetTelemetryDataSources")) return;
  const std::vector<uint32_t>& sources =
      GetSpeakerPolicyDatabase().channelConfigurations.at(1).mTelemetryDataSources;
  // Returning here keeps AddGraphArray from failing its precondition on an empty list.
  if (sources.empty()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Telemetry Data Sources from SpeakerPolicyDatabase are empty");
    return;
  }
  std::string text;
  for (size_t i = 0; i < sources.size(); ++i) text += (i == 0 ? "" : ", ") + FourCCToString(sources[i]);
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Telemetry Data Sources: [ %s ]", text.c_str());
  AddGraphArray(FourCC("sido"), sources, ioProcessor);
}

void MaximumFrames(QBDictionaryRef inInfo, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
  const QBTypeRef frames = Value(inInfo, "MaximumFramesPerSlice");
  // The frame count has no default, so a missing or non-numeric value throws.
  OX_THROW_IF(kLogArea_Utilities, !IsNumber(frames), std::logic_error, "Could not find valid maximum block size");
  const uint32_t fixed = BooleanKey(inInfo, "UseFixedBlockSize") ? 1u : 0u;
  // Both keys go in together, the fixed-size one also when it is 0. A count of 4096 with
  // "UseFixedBlockSize" true merges {3700: 1, 14: 4096}.
  MergeDSPProperties(ioProcessor, VariTypeMap{{kFixedBlockSizeProperty, VariType(fixed)},
                                              {kMaximumFramesProperty, VariType(TL::QB::convert_to_UInt32(frames))}});
}

// Makes an action that needs no "Info": its presence in the record is what sets the key to true.
// The key is captured by value because the returned action lives on in the static table.
DSPGraphConfig_Actions::PropertyAction Flag(uint32_t inKey) {
  return [inKey](QBDictionaryRef, const DSPGraphConfigCommonData&, VariTypeMap& ioProcessor) {
    SetTopLevelOnce(ioProcessor, inKey, VariType(true));
  };
}

// --- volume-command actions ----------------------------------------------------------------------

void Append(DSPChainConfig& ioConfig, const std::shared_ptr<SoftwareVolumeProperty>& inProperty) {
  ioConfig.AppendSoftwareVolumeProperty(inProperty, 0);
}

const VLVolumeCurve& DefaultSpeakerCurve() {
  // One curve serves as the default for the speaker property and for CurveOf, which returns a copy
  // of it.
  static const VLVolumeCurve sCurve(6, -58.0, 0.0);
  return sCurve;
}

// Saturating 1.31 fixed point.
int32_t ToFixedPoint(double inScalar) {
  // A scalar of 0.5 becomes 1073741824. A scalar of 1.0 scales to 2147483648, one more than
  // int32_t can hold, and is therefore held at 2147483647.
  const double scaled = std::round(inScalar * 2147483648.0);
  // The limits are compared as doubles before the cast, since converting an out-of-range double to
  // int32_t is undefined.
  if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

std::pair<double, double> NumberPairOf(QBTypeRef inValue) {
  const std::vector<QBTypeRef> items =
      IsKind(inValue, QBArrayGetTypeID()) ? Elements(TL::QB::ArrayRef(inValue, TL::QB::kRetain)) : std::vector<QBTypeRef>();
  // A null value or another kind arrives here as an empty list and fails on its size, which is
  // tested before the items are indexed.
  OX_PRECONDITION(kLogArea_Utilities, items.size() == 2 && IsNumber(items[0]) && IsNumber(items[1]));
  return {*TL::QB::NumberToOptionalFloat32(items[0]), *TL::QB::NumberToOptionalFloat32(items[1])};
}

VLVolumeCurve CurveOf(QBDictionaryRef inVolumeInfo) {
  const QBTypeRef value = Value(inVolumeInfo, "VolumeCurve");
  // Only an absent curve falls back to the default. A value of another kind throws, and a curve
  // without points fails the precondition below.
  if (value == nullptr) return DefaultSpeakerCurve();
  if (!IsKind(value, QBDictionaryGetTypeID())) throw TL::QB::MakeConstructError();
  const auto curveInfo = static_cast<QBDictionaryRef>(value);
  VLVolumeCurve curve;
  curve.SetTransferFunction(NumberOr(curveInfo, "TransferFunction", 0));
  const std::vector<QBTypeRef> points = Elements(ArrayOrNone(curveInfo, "VolumeCurvePoints"));
  OX_PRECONDITION(kLogArea_Utilities, !points.empty());
  for (QBTypeRef point : points) {
    OX_PRECONDITION(kLogArea_Utilities, IsKind(point, QBDictionaryGetTypeID()));
    const auto pointInfo = static_cast<QBDictionaryRef>(point);
    const std::pair<double, double> scalar = NumberPairOf(Value(pointInfo, "scalar"));
    const std::pair<double, double> decibels = NumberPairOf(Value(pointInfo, "dB"));
    // Each point is a range and not a single position: scalar [0, 0.5] with dB [-58, -20] adds the
    // range 0 to 1073741824 for -58 to -20 dB.
    curve.AddRange(ToFixedPoint(scalar.first), ToFixedPoint(scalar.second), static_cast<float>(decibels.first),
                   static_cast<float>(decibels.second));
  }
  return curve;
}

std::shared_ptr<SoftwareVolumeProperty> DefaultPropertyOfPortType(QBDictionaryRef inVolumeInfo) {
  const QBTypeRef portValue = Value(inVolumeInfo, "PortType");
  // Without a "PortType" the chain is treated as a speaker.
  const uint32_t portType = portValue != nullptr ? ToFourCC(portValue) : FourCC("pspk");
  OX_PRECONDITION(kLogArea_Utilities, IsKnownPortType(portType));
  switch (portType) {
    case FourCC("pspk"): {
      // Each default property is made once and then shared by the chain configurations that ask
      // for it, so changing one through a configuration would change it for the others.
      static const auto sSpeaker = std::make_shared<CurveVariableEQVolumeProperty>(
          FourCC("dspg"), kNoVolumeParameter, -58.0, 0.0, DefaultSpeakerCurve(), FourCC("volu"), FourCC("veqg"));
      return sSpeaker;
    }
    case FourCC("pmbi"): {
      static const auto sMicrophone = std::make_shared<CurveVariableEQVolumeProperty>(
          FourCC("dspg"), kNoVolumeParameter, -32.0, 32.0, VLVolumeCurve(0, -32.0, 32.0), FourCC("volu"),
          FourCC("veqg"));
      return sMicrophone;
    }
    // The three headphone codes share one property, which unlike the speaker's and the
    // microphone's is built without a curve.
    case FourCC("phpB"):
    case FourCC("phpb"):
    case FourCC("phpw"): {
      static const auto sHeadphones = std::make_shared<VariableEQVolumeProperty>(FourCC("dspg"), -46.0, 0.0);
      return sHeadphones;
    }
    default:
      // A known port type without a default gives null, and the callers then append nothing.
      // Unknown port types have already failed the precondition.
      return nullptr;
  }
}

// Four outcomes are possible. With no duck parameters and no gain box the port type's default is
// used; a gain box alone gives a parameter property on 'volu'; both together give the same
// property with ducking; duck parameters alone give a curve property with ducking.
void CustomVolume(const DSPGraphConfigData& inData, const DSPGraphConfigCommonData&, DSPChainConfig& ioConfig) {
  const auto volumeInfo = static_cast<QBDictionaryRef>(inData.volumeInfo.get());
  const QBTypeRef duck = Value(volumeInfo, "DuckParameters");
  // This tests whether the gain-box key is present, not whether it is true, so a key set to false
  // goes on to the checks below.
  if (volumeInfo == nullptr || (duck == nullptr && Value(volumeInfo, "dBGainBoxUsedWithVolu") == nullptr)) {
    if (auto property = DefaultPropertyOfPortType(volumeInfo)) Append(ioConfig, property);
    return;
  }
  // Describing the dictionary walks it completely, so the text is built only when this log level
  // is on.
  if (OX_LOG_ENABLED(kLogLevel_Info, kLogArea_DSP)) {
    OX_LOG_INFO(kLogArea_DSP, "Creating custom volume command property for config %s. Volume info: %s",
                ioConfig.mName.c_str(), DSPGraphConfig_Actions::DescribeDictionaryAsJSON(volumeInfo, 0).c_str());
  }
  const uint32_t mute = NumberOr(volumeInfo, "MuteParameter", 0);
  const bool gainBox = BooleanKey(volumeInfo, "dBGainBoxUsedWithVolu");
  if (duck == nullptr) {
    // Reached when the gain-box key exists but is not a true Boolean; the result is the same
    // default as without the key.
    if (!gainBox) {
      if (auto property = DefaultPropertyOfPortType(volumeInfo)) Append(ioConfig, property);
      return;
    }
    Append(ioConfig, std::make_shared<ParameterVolumeProperty>(FourCC("volu"), mute));
    return;
  }
  if (!IsKind(duck, QBDictionaryGetTypeID())) throw TL::QB::MakeConstructError();
  const auto duckInfo = static_cast<QBDictionaryRef>(duck);
  DuckParameters parameters;
  const QBTypeRef id = Value(duckInfo, "ID");
  // Absent duck entries read as 0, with "GainUnitType" the exception, which defaults to 1. Both
  // unit types may also be given as Booleans.
  parameters.ID = id != nullptr ? ToFourCC(id) : 0;
  parameters.EnableKey = NumberOr(duckInfo, "EnableKey", 0);
  parameters.GainKey = NumberOr(duckInfo, "GainKey", 0);
  parameters.TimeKey = NumberOr(duckInfo, "TimeKey", 0);
  parameters.GainUnitType = NumberOrBooleanOr(duckInfo, "GainUnitType", 1);
  parameters.TimeUnitType = NumberOrBooleanOr(duckInfo, "TimeUnitType", 0);
  // With a gain box the "VolumeCurve" entry is not consulted at all.
  if (gainBox) {
    Append(ioConfig, std::make_shared<ParameterVolumeProperty>(FourCC("volu"), mute, parameters));
    return;
  }
  // The property's dB limits are taken from the curve itself, so the two agree for default and
  // custom curves alike.
  const VLVolumeCurve curve = CurveOf(volumeInfo);
  Append(ioConfig, std::make_shared<CurveVariableEQVolumeProperty>(FourCC("dspg"), kNoVolumeParameter,
                                                                   curve.GetMinimumDB(), curve.GetMaximumDB(), curve,
                                                                   FourCC("volu"), FourCC("veqg"), parameters));
}

void GraphVolume(const DSPGraphConfigData&, const DSPGraphConfigCommonData&, DSPChainConfig& ioConfig) {
  // The property takes nothing from the record, so one instance can serve every configuration.
  static const auto sGraphVolume = std::make_shared<ParameterVolumeProperty>(FourCC("vugd"), 0);
  Append(ioConfig, sGraphVolume);
}

// Adapts a function that takes a graph name to the signature of the table. It passes the record's
// graph and not the chain's name, and the character pointer is good only while the record lives.
DSPGraphConfig_Actions::VolumeCommandAction Named(void (*inAppend)(const char*, DSPChainConfig&)) {
  return [inAppend](const DSPGraphConfigData& inData, const DSPGraphConfigCommonData&, DSPChainConfig& ioConfig) {
    inAppend(inData.graph.c_str(), ioConfig);
  };
}

// --- the log text of a dictionary ---------------------------------------------------------------

std::string Quoted(const std::string& inText) {
  std::string quoted = "\"";
  for (const char c : inText) {
    // Only the backslash and the double quote are escaped, so a"b becomes "a\"b"; line breaks pass
    // through as they are.
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Declared ahead because arrays and values describe each other recursively.
std::string DescribeValue(QBTypeRef inValue, size_t inIndent);

std::string DescribeArray(QBArrayRef inArray, size_t inIndent) {
  std::string text = "[\n";
  const QBIndex count = QBArrayGetCount(inArray);
  for (QBIndex i = 0; i < count; ++i) {
    // Elements sit two spaces deeper than the bracket that closes them. The opening bracket gets
    // no indent, as it continues the line its caller has begun.
    text += std::string(inIndent + 2, ' ') +
            DescribeValue(static_cast<QBTypeRef>(QBArrayGetValueAtIndex(inArray, i)), inIndent + 2);
    text += i + 1 < count ? ",\n" : "\n";
  }
  return text + std::string(inIndent, ' ') + "]";
}

std::string DescribeValue(QBTypeRef inValue, size_t inIndent) {
  if (IsKind(inValue, QBStringGetTypeID())) return Quoted(TL::QB::ConvertToStdString(inValue));
  if (IsBoolean(inValue)) return TL::QB::convert_to_bool(inValue) ? "true" : "false";
  if (IsNumber(inValue)) {
    // Room for the longest result: the largest 32-bit float prints with 39 digits, a sign, a point
    // and six decimals, 47 characters in all.
    char number[64];
    std::snprintf(number, sizeof(number), "%f", static_cast<double>(*TL::QB::NumberToOptionalFloat32(inValue)));
    return number;
  }
  if (IsKind(inValue, QBArrayGetTypeID())) return DescribeArray(static_cast<QBArrayRef>(inValue), inIndent);
  if (IsKind(inValue, QBDictionaryGetTypeID())) {
    return DSPGraphConfig_Actions::DescribeDictionaryAsJSON(static_cast<QBDictionaryRef>(inValue), inIndent);
  }
  // Null and kinds such as data objects end up here, so one such value anywhere inside aborts the
  // description of the whole dictionary.
  throw std::runtime_error("Error, not a json style QBDictionary");
}

}  // namespace

const std::unordered_map<uint32_t, DSPGraphConfig_Actions::PropertyAction>& DSPGraphConfig_Actions::PropertyActions() {
  // The key is what a record names, which need not be the key an action writes: 'firi' leaves its
  // record under 'chis'. A code missing here fails the precondition in CreateDSPChainConfig.
  static const std::unordered_map<uint32_t, PropertyAction> sPropertyActions{
      {FourCC("pbud"), &SpeakerBudget},
      {FourCC("firi"), &FIRFilter},
      {FourCC("bidx"), &BeamIndex},
      {FourCC("gndb"), &FixedGains},
      {kBypassProperty, &Bypass},
      {FourCC("rvrs"), &DataSourceOrder},
      {FourCC("ddpr"), &DeviceSpecificProperties},
      {FourCC("chsl"), &ChannelSelector},
      {FourCC("iods"), &IODelegates},
      {FourCC("spts"), &SpeakerThieleSmall},
      {kMaximumFramesProperty, &MaximumFrames},
      {FourCC("spim"), Flag(FourCC("spim"))},
      {FourCC("prst"), Flag(FourCC("prst"))},
      {FourCC("pseq"), Flag(FourCC("pseq"))},
  };
  return sPropertyActions;
}

const std::unordered_map<uint32_t, DSPGraphConfig_Actions::VolumeCommandAction>&
DSPGraphConfig_Actions::VolumeCommandActions() {
  // The first two commands build their properties in this file, while the other four wrap
  // functions that need only the graph's name.
  static const std::unordered_map<uint32_t, VolumeCommandAction> sVolumeCommandActions{
      {FourCC("vugd"), &GraphVolume},
      {FourCC("volu"), &CustomVolume},
      {FourCC("cvol"), Named(&AppendFlagMuteVolumeProperty)},
      {FourCC("lvol"), Named(&AppendLoudnessCurveVolumeProperty)},
      {FourCC("tvol"), Named(&AppendThermalGraphVolumeProperty)},
      {FourCC("hwvo"), Named(&AppendHeadsetGraphVolumeProperty)},
  };
  return sVolumeCommandActions;
}

// Wraps raw bytes as {"ID", "data"} and merges them under 'grpr'. All graph properties share that
// key, so from the second one on the entry is a list in the order of the calls.
void DSPGraphConfig_Actions::AddGraphProperty(uint32_t inID, const void* inData, size_t inSize,
                                              VariTypeMap& ioProcessor) {
  const TL::QB::ObjectRef data(
      QBDataCreate(kQBAllocatorDefault, static_cast<const uint8_t*>(inData), static_cast<QBIndex>(inSize)));
  if (!data) throw TL::QB::MakeConstructError();
  const TL::QB::DictionaryRef property = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::make_KeyNumberPair("ID", inID), TL::QB::KeyValuePair(TL::QB::MakeString("data"), data)});
  AddDSPProperty(FourCC("grpr"), VariType(property.get()), ioProcessor);
}

void DSPGraphConfig_Actions::AddGraphObjectProperty(uint32_t inID, QBTypeRef inObject, VariTypeMap& ioProcessor) {
  // A null object throws before anything is merged, so callers with optional data, such as the
  // calibration, have to test it first.
  if (inObject == nullptr) throw TL::QB::MakeConstructError();
  // Uses the same 'grpr' key as the raw-byte form; the "cfobject" entry in place of "data" tells
  // the two apart.
  const TL::QB::DictionaryRef property = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::make_KeyNumberPair("ID", inID),
      TL::QB::KeyValuePair(TL::QB::MakeString("cfobject"), TL::QB::ObjectRef(inObject, TL::QB::kRetain))});
  AddDSPProperty(FourCC("grpr"), VariType(property.get()), ioProcessor);
}

void DSPGraphConfig_Actions::AddBypassProperty(const std::string& inBoxName, bool inBypass, VariTypeMap& ioProcessor) {
  // The flag is widened to uint32_t so that the data is four bytes long, whether it holds 1 or 0.
  const uint32_t flag = inBypass ? 1u : 0u;
  const TL::QB::ObjectRef data(QBDataCreate(kQBAllocatorDefault, reinterpret_cast<const uint8_t*>(&flag), sizeof(flag)));
  if (!data) throw TL::QB::MakeConstructError();
  // Addressed to one box by "MRName", and therefore merged under 'bxpr' and not with the
  // graph-wide 'grpr' properties.
  const TL::QB::DictionaryRef property = TL::QB::MakeDictionary(std::vector<TL::QB::KeyValuePair>{
      TL::QB::KeyValuePair(TL::QB::MakeString("MRName"), TL::QB::MakeString(inBoxName.c_str())),
      TL::QB::make_KeyNumberPair("ID", kBypassProperty), TL::QB::KeyValuePair(TL::QB::MakeString("data"), data)});
  AddDSPProperty(FourCC("bxpr"), VariType(property.get()), ioProcessor);
}

std::string DSPGraphConfig_Actions::DescribeDictionaryAsJSON(QBDictionaryRef inDictionary, size_t inIndent) {
  // A null dictionary is described like an empty one, as a pair of braces on two lines.
  const QBIndex count = inDictionary != nullptr ? QBDictionaryGetCount(inDictionary) : 0;
  std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
  if (count > 0) QBDictionaryGetKeysAndValues(inDictionary, keys.data(), values.data());
  std::string text = "{\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys and values are parallel arrays, so index i pairs them. The entry {"a": true} at indent
    // 0 prints as "a" : true, two spaces in, between the braces.
    text += std::string(inIndent + 2, ' ') + Quoted(TL::QB::ConvertToStdString(static_cast<QBTypeRef>(keys[i]))) +
            " : " + DescribeValue(static_cast<QBTypeRef>(values[i]), inIndent + 2);
    text += i + 1 < keys.size() ? ",\n" : "\n";
  }
  return text + std::string(inIndent, ' ') + "}";
}

}  // namespace ox
