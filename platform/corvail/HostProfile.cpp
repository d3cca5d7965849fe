// Simulated hardware from the product profile's "host" key, and JSON property values.
//
// "host": {"system": {"<4cc>": value, ...}, "devices": [device, ...]}; a device:
//   {"uid": "Speaker", "name": "...", "manufacturer": "...", "modelUID": "...", "transportType": "bltn",
//    "nominalSampleRate": 48000, "availableSampleRates": [44100, 48000, [8000, 96000]],
//    "sampleRateSettable": true, "bufferFrameSize": 512, "bufferFrameSizeRange": [16, 4096],
//    "bufferFrameSizeSettable": true, "latency": {"input": 0, "output": 0},
//    "safetyOffset": {"input": 0, "output": 0}, "clockDomain": 0, "canBeDefault": true,
//    "canBeDefaultSystem": true, "hidden": false, "default": ["input", "output", "systemOutput"],
//    "streams": [{"direction": "output", "channels": 2, "format": "f32", "physicalFormat": "i24",
//                 "formats": ["f32"], "physicalFormats": ["i16", "i24"], "formatSettable": true,
//                 "terminalType": "spkr", "latency": 0,
//                 "signal": {"frequency": 440, "amplitude": 0.5},  (an input's sine)
//                 "signals": {"emic": {"frequency": 300}},  (the first input's sine per data source)
//                 "elements": [{"element": 4, "name": "speaker", "jack": "unplugged",
//                               "followsVolume": true}],
//                 (where an output plays; "jack": heard only while the headset jack is so;
//                 "followsVolume": heard at the element's output 'vold')
//                 "properties": [{"selector": "taps", "value": 1}]}],  (as a device's, below)
//    "hogModeOwner": 4242, "tapStream": "output", "svcd": true, "channelLayout": [1, 2],
//    "dataSources": [{"scope": "input", "element": 0, "current": "imic", "available": ["imic", "emic"],
//                     "settable": true, "names": {"imic": "Bottom"}}],
//    "controls": [{"type": "volume", "scope": "output", "element": 0, "decibels": -12, "range": [-64, 0],
//                  "minimumAudible": -64, "settable": true},
//                 {"type": "mute", "scope": "output", "element": 0, "value": false, "settable": true}],
//    "properties": [{"selector": "Eanc", "scope": "ptru", "element": 0, "value": {"u32": 1},
//                    "settable": false, "deferred": false, "confirms": true}],
//    "ancChip": {...},  (a noise-cancellation chip behind the register window, see AncChip.h)
//    "hostGraph": {"load": "store", "delayMs": 0, "parameters": {"mspw": 0.0},
//                  "properties": {"sppe": {"u32": 0}}}}
// "hostGraph" gives the device a DSP graph its client loads ('hdsp') and addresses by graph code
// ('dgpr' properties, 'dgpm' parameters: the codes listed, with their values); "load" is "store",
// "ignore" (accepted, never held), "alter" (another "dsp graph" text held) or "alterFirst" (that
// one first, then the given one), applied "delayMs" after the write.
// "hogModeOwner" is a process holding 'oink'; "tapStream" gives a 'tapd' switch of that scope;
// "svcd" and "channelLayout" as ProfileDeviceProperties.h says.
// "names" answers 'lscn'; "confirms": false makes a driver that accepts writes and ignores them.
// An output element hears its stream while the device's 'mute' of its element (output scope) is
// not 1 and its output 'jack' is as the element's "jack" says, and keeps what it heard apart (the
// stream endpoint's elements). A device with 'STen' on the play-through scope has a sidetone path
// from its first input to its outputs (SimDevice.h). A listed property with "variableSize" takes
// writes of any size.
// A format is "f32", "f64", "i16", "i24", "i32" (interleaved packed linear PCM) or an object
// {"formatID": "lpcm", "flags": 9, "bitsPerChannel": 32, "bytesPerFrame": 8, "framesPerPacket": 1,
//  "bytesPerPacket": 8, "channels": 2, "sampleRate": 48000}.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "corvail/AggregatePlugIn.h"
#include "corvail/AncChip.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "corvail/HostImpl.h"
#include "corvail/HostProfile.h"
#include "corvail/IOSamples.h"
#include "corvail/ProfileDeviceProperties.h"
#include "corvail/SimDevice.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "tellix/Profile.h"
#include "tellix/Tellix.h"

namespace corvail {

using nlohmann::json;

namespace {

using tellix::AtPath;
using tellix::FailAt;
using tellix::JsonPath;
using tellix::ValueText;

// A fault of the value being read; its caller knows where it stands.
[[noreturn]] void Fail(const std::string& what) { FailAt({}, what); }

JsonPath KeyPath(std::string key) { return {{std::move(key)}}; }
JsonPath IndexPath(size_t index) { return {{std::string(), index, true}}; }

// A number as T, read as every reader of scenarios and profiles reads one.
template <typename T>
T NumberOf(const json& j) {
  T value{};
  std::string why;
  if (!tellix::ReadNumber(j, &value, &why)) throw tellix::JsonPathError({}, j, why);
  return value;
}

// obj[key] as T within [low, high], fallback when absent.
template <typename T>
T FieldOf(const json& obj, const char* key, T fallback, T low = std::numeric_limits<T>::lowest(),
          T high = std::numeric_limits<T>::max()) {
  if (!obj.is_object() || !obj.contains(key)) return fallback;
  const T v = AtPath(KeyPath(key), [&] { return NumberOf<T>(obj[key]); });
  if (v < low || v > high) {
    std::ostringstream range;
    range << "is outside [" << low << ", " << high << "]";
    throw tellix::JsonPathError(KeyPath(key), obj[key], range.str());
  }
  return v;
}

// Lists of a device are short on any real hardware: a longer one is a mistake (and every
// reader walks them).
constexpr size_t kMaxListEntries = 256;

// obj[key] as a list of at most kMaxListEntries entries; fallback when absent.
json ListOf(const json& obj, const char* key, json fallback = json::array()) {
  if (!obj.is_object() || !obj.contains(key)) return fallback;
  const json& list = obj[key];
  if (!list.is_array()) FailAt(KeyPath(key), "is a list, not " + ValueText(list));
  if (list.size() > kMaxListEntries) {
    FailAt(KeyPath(key),
           "lists " + std::to_string(list.size()) + " entries, more than " + std::to_string(kMaxListEntries));
  }
  return list;
}

// Runs read for each element of a list, a fault placed at the element.
template <typename F>
void ForEachOf(const json& list, F&& read) {
  for (size_t i = 0; i < list.size(); ++i) AtPath(IndexPath(i), [&] { read(list[i], i); });
}

// The same for each element of obj[key] (ListOf), a fault placed at the key and the element.
template <typename F>
void ForEachListed(const json& obj, const char* key, F&& read, json fallback = json::array()) {
  const json list = ListOf(obj, key, std::move(fallback));
  AtPath(KeyPath(key), [&] { ForEachOf(list, read); });
}

double RateOf(const json& j) {
  const double rate = NumberOf<double>(j);
  if (!(rate > 0.0 && rate <= kMaxSampleRate))
    throw tellix::JsonPathError({}, "a sample rate is above 0 and at most 1536000, not ", j, "");
  return rate;
}

// A device runs at one of the rates it lists: a client reading both would be told a rate it
// cannot ask for. given: the rate as the device gives it (or its default).
void CheckNominalRate(const json& given, double rate, const std::vector<CorvailValueRange>& rates) {
  const bool listed = std::any_of(rates.begin(), rates.end(), [&](const CorvailValueRange& r) {
    return rate >= r.mMinimum && rate <= r.mMaximum;
  });
  if (!listed)
    throw tellix::JsonPathError(KeyPath("nominalSampleRate"), given, "is not among the \"availableSampleRates\"");
}

// obj's "nominalSampleRate" (48000 when absent), and its "availableSampleRates" in *rates (the
// nominal one when absent), each a rate or, where ranges are taken, [minimum, maximum].
double RatesOf(const json& obj, bool ranges, std::vector<CorvailValueRange>* rates) {
  const double rate = obj.contains("nominalSampleRate")
                          ? AtPath(KeyPath("nominalSampleRate"), [&] { return RateOf(obj["nominalSampleRate"]); })
                          : 48000.0;
  ForEachListed(
      obj, "availableSampleRates",
      [&](const json& r, size_t) {
        if (ranges && r.is_array() && r.size() == 2) {
          rates->push_back(
              {AtPath(IndexPath(0), [&] { return RateOf(r[0]); }), AtPath(IndexPath(1), [&] { return RateOf(r[1]); })});
        } else {
          rates->push_back({RateOf(r), RateOf(r)});
        }
      },
      json::array({rate}));
  CheckNominalRate(obj.value("nominalSampleRate", json(48000)), rate, *rates);
  return rate;
}

uint32_t Code(const json& j, const char* what) {
  uint32_t v = 0;
  if (j.is_number_unsigned() || j.is_number_integer()) return NumberOf<uint32_t>(j);
  if (j.is_string() && ParseAddressField(j.get<std::string>(), &v)) return v;
  throw tellix::JsonPathError({}, std::string("bad ") + what + ": ", j, "");
}

// A framework object from JSON (+1).
QBTypeRef PlistOf(const json& j) {
  switch (j.type()) {
    case json::value_t::object: {
      QBMutableDictionaryRef d =
          QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
      for (const auto& item : j.items()) {
        const std::string& k = item.key();
        const json& v = item.value();
        QBTypeRef value = nullptr;
        try {
          value = AtPath(KeyPath(k), [&] { return PlistOf(v); });
        } catch (...) {
          QBRelease(d);
          throw;
        }
        QBStringRef key = MakeString(k);
        QBDictionarySetValue(d, key, value);
        QBRelease(key);
        QBRelease(value);
      }
      return d;
    }
    case json::value_t::array: {
      QBMutableArrayRef a = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
      for (size_t i = 0; i < j.size(); ++i) {
        QBTypeRef value = nullptr;
        try {
          value = AtPath(IndexPath(i), [&] { return PlistOf(j[i]); });
        } catch (...) {
          QBRelease(a);
          throw;
        }
        QBArrayAppendValue(a, value);
        QBRelease(value);
      }
      return a;
    }
    case json::value_t::string:
      return MakeString(j.get<std::string>());
    case json::value_t::boolean:
      return QBRetain(j.get<bool>() ? kQBBooleanTrue : kQBBooleanFalse);
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: {
      const int64_t v = NumberOf<int64_t>(j);
      if (v >= INT32_MIN && v <= INT32_MAX) {
        const int32_t n = static_cast<int32_t>(v);
        return QBNumberCreate(nullptr, kQBNumberSInt32Type, &n);
      }
      return QBNumberCreate(nullptr, kQBNumberSInt64Type, &v);
    }
    case json::value_t::number_float: {
      const double v = j.get<double>();
      return QBNumberCreate(nullptr, kQBNumberFloat64Type, &v);
    }
    default:
      Fail("no framework value for " + ValueText(j));
  }
}

std::vector<uint8_t> HexBytes(const json& j) {
  if (!j.is_string()) throw tellix::JsonPathError({}, "bytes are a string of hex digits, not ", j, "");
  const std::string& hex = j.get_ref<const std::string&>();
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail("bad hex digit in " + ValueText(j));
    digits += c;
  }
  if (digits.size() % 2 != 0) Fail("odd number of hex digits in " + ValueText(j));
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename T>
std::vector<T> NumbersOf(const json& j) {
  if (!j.is_array()) throw tellix::JsonPathError({}, "an array of numbers is wanted, not ", j, "");
  std::vector<T> out;
  for (size_t i = 0; i < j.size(); ++i) out.push_back(AtPath(IndexPath(i), [&] { return NumberOf<T>(j[i]); }));
  return out;
}

PropertyValue ValueOf(const json& j) {
  if (j.is_boolean()) return PropertyValue::Of(uint32_t{j.get<bool>() ? 1u : 0u});
  if (j.is_number_float()) return PropertyValue::Of(NumberOf<double>(j));
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (!j.is_number_unsigned() && j.get<int64_t>() < 0) return PropertyValue::Of(NumberOf<int32_t>(j));
    return PropertyValue::Of(NumberOf<uint32_t>(j));
  }
  if (j.is_string()) {
    QBTypeRef s = PlistOf(j);
    PropertyValue v = PropertyValue::Object(s);
    QBRelease(s);
    return v;
  }
  if (!j.is_object() || j.size() != 1)
    throw tellix::JsonPathError({}, "a property value is a number, a string or {\"<kind>\": ...}, not ", j, "");
  const std::string kind = j.begin().key();
  const json& v = j.begin().value();
  return AtPath(KeyPath(kind), [&] {
    if (kind == "u32") return PropertyValue::Of(NumberOf<uint32_t>(v));
    if (kind == "i32") return PropertyValue::Of(NumberOf<int32_t>(v));
    if (kind == "u64") return PropertyValue::Of(NumberOf<uint64_t>(v));
    if (kind == "i64") return PropertyValue::Of(NumberOf<int64_t>(v));
    if (kind == "f32") return PropertyValue::Of(NumberOf<float>(v));
    if (kind == "f64") return PropertyValue::Of(NumberOf<double>(v));
    if (kind == "fourcc") return PropertyValue::Of(Code(v, "four-character code"));
    if (kind == "bytes" || kind == "data") return PropertyValue::Bytes(HexBytes(v));
    if (kind == "u32s") return PropertyValue::Array(NumbersOf<uint32_t>(v));
    if (kind == "f64s") return PropertyValue::Array(NumbersOf<double>(v));
    if (kind == "range") {
      const auto r = NumbersOf<double>(v);
      if (r.size() != 2) throw tellix::JsonPathError({}, "a range has two numbers, not ", v, "");
      return PropertyValue::Of(CorvailValueRange{r[0], r[1]});
    }
    if (kind == "string" || kind == "plist") {
      QBTypeRef o = PlistOf(v);
      PropertyValue out = PropertyValue::Object(o);
      QBRelease(o);
      return out;
    }
    Fail("unknown value kind " + tellix::QuotedText(kind) +
         " (u32, i32, u64, i64, f32, f64, fourcc, bytes, data, u32s, f64s, range, string or plist)");
  });
}

CorvailStreamBasicDescription FormatOf(const json& j, uint32_t channels, double rate) {
  CorvailStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kCorvailFormatLinearPCM;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = channels;
  std::string kind = j.is_string() ? j.get<std::string>() : j.value("kind", std::string());
  if (!kind.empty()) {
    uint32_t bits = 0, bytes = 0, flags = kCorvailFormatFlagIsPacked;
    if (kind == "f32") {
      bits = 32, bytes = 4, flags |= kCorvailFormatFlagIsFloat;
    } else if (kind == "f64") {
      bits = 64, bytes = 8, flags |= kCorvailFormatFlagIsFloat;
    } else if (kind == "i16") {
      bits = 16, bytes = 2, flags |= kCorvailFormatFlagIsSignedInteger;
    } else if (kind == "i24") {
      bits = 24, bytes = 3, flags |= kCorvailFormatFlagIsSignedInteger;
    } else if (kind == "i32") {
      bits = 32, bytes = 4, flags |= kCorvailFormatFlagIsSignedInteger;
    } else {
      FailAt(j.is_string() ? JsonPath() : KeyPath("kind"), "unknown sample format " + tellix::QuotedText(kind));
    }
    f.mFormatFlags = flags;
    f.mBitsPerChannel = bits;
    f.mBytesPerFrame = bytes * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
  }
  if (j.is_object()) {
    if (j.contains("formatID"))
      f.mFormatID = AtPath(KeyPath("formatID"), [&] { return Code(j["formatID"], "format ID"); });
    f.mFormatFlags = FieldOf<uint32_t>(j, "flags", f.mFormatFlags);
    f.mBitsPerChannel = FieldOf<uint32_t>(j, "bitsPerChannel", f.mBitsPerChannel);
    f.mChannelsPerFrame = FieldOf<uint32_t>(j, "channels", f.mChannelsPerFrame);
    f.mBytesPerFrame = FieldOf<uint32_t>(j, "bytesPerFrame", f.mBytesPerFrame);
    f.mFramesPerPacket = FieldOf<uint32_t>(j, "framesPerPacket", f.mFramesPerPacket);
    f.mBytesPerPacket = FieldOf<uint32_t>(j, "bytesPerPacket", f.mBytesPerFrame * f.mFramesPerPacket);
    if (j.contains("sampleRate"))
      f.mSampleRate = AtPath(KeyPath("sampleRate"), [&] { return RateOf(j["sampleRate"]); });
  }
  return f;
}

// The keys of the "host" section, what each holds and in what range; the builders below check
// what a tree cannot say (codes, rates, one value against another).
using tellix::KeyTree;

KeyTree Typed(unsigned types) { return KeyTree(types); }
KeyTree IntegerIn(int64_t low, int64_t high) { return KeyTree(KeyTree::kInteger).Range(low, high); }
KeyTree U32() { return IntegerIn(0, std::numeric_limits<uint32_t>::max()); }
// A code: four characters or their 32-bit number.
KeyTree CodeKeys() {
  return KeyTree(KeyTree::kString | KeyTree::kInteger).Range(0, std::numeric_limits<uint32_t>::max());
}
const std::vector<std::string> kSampleFormats = {"f32", "f64", "i16", "i24", "i32"};

const KeyTree& PropertyKeys() {
  static const KeyTree tree = KeyTree(KeyTree::kObject)
                                  .Require("selector", CodeKeys())
                                  .Key("scope", Typed(KeyTree::kString))
                                  .Key("element", CodeKeys())
                                  .Require("value", KeyTree())
                                  .Key("settable", Typed(KeyTree::kBoolean))
                                  .Key("deferred", Typed(KeyTree::kBoolean))
                                  .Key("variableSize", Typed(KeyTree::kBoolean))
                                  .Key("confirms", Typed(KeyTree::kBoolean));
  return tree;
}

KeyTree FormatKeys() {
  KeyTree format(KeyTree::kString | KeyTree::kObject);
  format.OneOf(kSampleFormats)
      .Key("kind", Typed(KeyTree::kString).OneOf(kSampleFormats))
      .Key("formatID", CodeKeys())
      .Key("flags", U32())
      .Key("bitsPerChannel", IntegerIn(0, 64))
      .Key("channels", IntegerIn(1, kMaxChannels))
      .Key("bytesPerFrame", IntegerIn(0, 8 * kMaxChannels))
      .Key("framesPerPacket", IntegerIn(0, kMaxBufferFrames))
      .Key("bytesPerPacket", U32());
  return format.Key("sampleRate", Typed(KeyTree::kNumber));
}

KeyTree StreamKeys() {
  const KeyTree signal = KeyTree(KeyTree::kObject)
                             .Key("frequency", Typed(KeyTree::kNumber))
                             .Key("amplitude", Typed(KeyTree::kNumber).NumberRange(0.0, 1.0));
  const KeyTree element = KeyTree(KeyTree::kObject)
                              .Require("element", U32())
                              .Require("name", Typed(KeyTree::kString))
                              .Key("jack", Typed(KeyTree::kString).OneOf({"plugged", "unplugged"}))
                              .Key("followsVolume", Typed(KeyTree::kBoolean));
  return KeyTree(KeyTree::kObject)
      .Key("direction", Typed(KeyTree::kString).OneOf({"input", "output"}))
      .Key("channels", IntegerIn(1, kMaxChannels))
      .Key("format", FormatKeys())
      .Key("physicalFormat", FormatKeys())
      .Key("formats", Typed(KeyTree::kArray).Elements(FormatKeys()))
      .Key("physicalFormats", Typed(KeyTree::kArray).Elements(FormatKeys()))
      .Key("formatSettable", Typed(KeyTree::kBoolean))
      .Key("terminalType", CodeKeys())
      .Key("latency", IntegerIn(0, 1 << 24))
      .Key("signal", signal)
      .Key("signals", Typed(KeyTree::kObject).Values(signal))
      .Key("elements", Typed(KeyTree::kArray).Elements(element))
      .Key("properties", Typed(KeyTree::kArray).Elements(PropertyKeys()));
}

KeyTree AncChipKeys() {
  const KeyTree rule = KeyTree(KeyTree::kObject)
                           .Require("address", KeyTree())
                           .Key("counter", Typed(KeyTree::kBoolean))
                           .Key("or", KeyTree())
                           .Key("value", KeyTree())
                           .Key("afterMs", KeyTree());
  return KeyTree(KeyTree::kObject)
      .Require("name", Typed(KeyTree::kString))
      .Key("addressing", Typed(KeyTree::kString).OneOf({"words", "mixed"}))
      .Key("rate", Typed(KeyTree::kNumber))
      .Key("transfer", KeyTree(KeyTree::kObject).Key("read", KeyTree()).Key("write", KeyTree()))
      .Key("words", Typed(KeyTree::kObject).Values(KeyTree()))
      .Key("rules", Typed(KeyTree::kArray).Elements(rule));
}

const KeyTree& DeviceKeys() {
  static const KeyTree tree = [] {
    const KeyTree directions =
        KeyTree(KeyTree::kObject).Key("input", IntegerIn(0, 1 << 24)).Key("output", IntegerIn(0, 1 << 24));
    const KeyTree dataSource = KeyTree(KeyTree::kObject)
                                   .Key("scope", Typed(KeyTree::kString))
                                   .Key("element", U32())
                                   .Key("current", CodeKeys())
                                   .Key("available", Typed(KeyTree::kArray).Elements(CodeKeys()))
                                   .Key("settable", Typed(KeyTree::kBoolean))
                                   .Key("names", Typed(KeyTree::kObject).Values(Typed(KeyTree::kString)));
    const KeyTree control =
        KeyTree(KeyTree::kObject)
            .Require("type", Typed(KeyTree::kString).OneOf({"volume", "mute"}))
            .Key("scope", Typed(KeyTree::kString))
            .Key("element", U32())
            .Key("decibels", Typed(KeyTree::kNumber))
            .Key("range", Typed(KeyTree::kArray).Elements(Typed(KeyTree::kNumber)))
            .Key("minimumAudible", Typed(KeyTree::kNumber))
            .Key("settable", Typed(KeyTree::kBoolean))
            .Key("value", Typed(KeyTree::kBoolean | KeyTree::kInteger).Range(0, std::numeric_limits<uint32_t>::max()));
    const KeyTree hostGraph =
        KeyTree(KeyTree::kObject)
            .Key("load", Typed(KeyTree::kString).OneOf({"store", "ignore", "alter", "alterFirst"}))
            .Key("delayMs", IntegerIn(0, 10000))
            .Key("parameters", Typed(KeyTree::kObject).Values(Typed(KeyTree::kNumber)))
            .Key("properties", Typed(KeyTree::kObject).Values(KeyTree()));
    KeyTree device(KeyTree::kObject);
    device.Require("uid", Typed(KeyTree::kString));
    for (const char* key : {"name", "manufacturer", "modelUID", "tapStream"}) device.Key(key, Typed(KeyTree::kString));
    for (const char* key : {"sampleRateSettable", "bufferFrameSizeSettable", "canBeDefault", "canBeDefaultSystem",
                            "hidden", "svcd"}) {
      device.Key(key, Typed(KeyTree::kBoolean));
    }
    return device.Key("bufferFrameSize", IntegerIn(1, kMaxBufferFrames))
        .Key("clockDomain", U32())
        .Key("hogModeOwner", IntegerIn(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()))
        .Key("transportType", CodeKeys())
        .Key("nominalSampleRate", Typed(KeyTree::kNumber))
        .Key("availableSampleRates", Typed(KeyTree::kArray))
        .Key("bufferFrameSizeRange", Typed(KeyTree::kArray).Elements(IntegerIn(1, kMaxBufferFrames)))
        .Key("latency", directions)
        .Key("safetyOffset", directions)
        .Key("default",
             Typed(KeyTree::kArray).Elements(Typed(KeyTree::kString).OneOf({"input", "output", "systemOutput"})))
        .Key("streams", Typed(KeyTree::kArray).Elements(StreamKeys()))
        .Key("channelLayout", Typed(KeyTree::kArray).Elements(U32()))
        .Key("dataSources", Typed(KeyTree::kArray).Elements(dataSource))
        .Key("controls", Typed(KeyTree::kArray).Elements(control))
        .Key("properties", Typed(KeyTree::kArray).Elements(PropertyKeys()))
        .Key("ancChip", AncChipKeys())
        .Key("hostGraph", hostGraph);
  }();
  return tree;
}

const KeyTree& HostKeys() {
  static const KeyTree tree = KeyTree(KeyTree::kObject)
                                  .Key("system", Typed(KeyTree::kObject))
                                  .Key("devices", Typed(KeyTree::kArray).Elements(DeviceKeys()));
  return tree;
}

PropertyKey Glob(CorvailPropertySelector s) { return PropertyKey{s, kCorvailObjectPropertyScopeGlobal, 0}; }

CorvailPropertyScope ScopeOf(const json& j, CorvailPropertyScope fallback) {
  if (j.is_null()) return fallback;
  const std::string s = j.get<std::string>();
  if (s == "input") return kCorvailObjectPropertyScopeInput;
  if (s == "output") return kCorvailObjectPropertyScopeOutput;
  if (s == "global") return kCorvailObjectPropertyScopeGlobal;
  if (s == "playthrough") return kCorvailObjectPropertyScopePlayThrough;
  return Code(j, "scope");
}

// obj[key] as a scope, fallback when absent.
CorvailPropertyScope ScopeField(const json& obj, const char* key, CorvailPropertyScope fallback) {
  return AtPath(KeyPath(key), [&] { return ScopeOf(obj.value(key, json()), fallback); });
}

uint32_t CodeField(const json& obj, const char* key, const char* what) {
  return AtPath(KeyPath(key), [&] { return Code(obj[key], what); });
}

void SetString(HostObject& o, CorvailPropertySelector sel, const std::string& text) {
  QBStringRef s = MakeString(text);
  o.SetPropertyLocked(Glob(sel), PropertyValue::Object(s));
  QBRelease(s);
}

// The object's "properties": any other property, with its value.
void SetListedProperties(HostObject& o, const json& owner) {
  ForEachListed(owner, "properties", [&](const json& p, size_t) {
    const PropertyKey key{CodeField(p, "selector", "selector"),
                          ScopeField(p, "scope", kCorvailObjectPropertyScopeGlobal),
                          p.contains("element") ? CodeField(p, "element", "element") : 0u};
    o.SetPropertyLocked(key, AtPath(KeyPath("value"), [&] { return ValueOf(p["value"]); }), p.value("settable", false),
                        p.value("deferred", false));
    if (Property* stored = o.FindLocked({key.selector, key.scope, key.element})) {
      stored->variableSize = !stored->value.IsObject() && p.value("variableSize", false);
      stored->ignoresWrites = !p.value("confirms", true);
    }
  });
}

// One stream of a device's "streams" at the device's rate; nextChannel ([input, output]) moves
// on. Host state mutex held.
std::shared_ptr<SimStream> BuildStream(Host& host, const json& s, CorvailObjectID id, double rate,
                                       const std::vector<CorvailValueRange>& rates, uint32_t* nextChannel) {
  HostImpl& impl = host.Impl();
  const bool input = s.value("direction", std::string("output")) == "input";
  const uint32_t channels = FieldOf<uint32_t>(s, "channels", 2u);
  auto stream = std::make_shared<SimStream>(host, impl.NewObjectID(), id, input);
  const json vf = s.value("format", json("f32"));
  const json pf = s.value("physicalFormat", vf);
  const bool formatSettable = s.value("formatSettable", true);
  const auto format = [&](const json& f, const JsonPath& at, double formatRate) {
    return AtPath(s.contains(at.front().key) ? at : JsonPath(), [&] { return FormatOf(f, channels, formatRate); });
  };
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyVirtualFormat),
                            PropertyValue::Of(format(vf, KeyPath("format"), rate)), formatSettable, true);
  stream->SetPropertyLocked(
      Glob(kCorvailStreamPropertyPhysicalFormat),
      PropertyValue::Of(format(pf, KeyPath(s.contains("physicalFormat") ? "physicalFormat" : "format"), rate)),
      formatSettable, true);
  for (auto [key, fallback, sel] :
       {std::tuple<const char*, json, CorvailPropertySelector>{"formats", vf, kCorvailStreamPropertyAvailableVirtualFormats},
        {"physicalFormats", pf, kCorvailStreamPropertyAvailablePhysicalFormats}}) {
    std::vector<CorvailStreamRangedDescription> list;
    const json formats = ListOf(s, key, json::array({fallback}));
    if (formats.size() * rates.size() > 4 * kMaxListEntries) {
      FailAt(KeyPath(key), "at the device's " + std::to_string(rates.size()) + " rates make " +
                               std::to_string(formats.size() * rates.size()) + " formats, more than " +
                               std::to_string(4 * kMaxListEntries));
    }
    for (size_t i = 0; i < formats.size(); ++i) {
      for (auto& r : rates) {
        const CorvailStreamBasicDescription b =
            format(formats[i], KeyPath(key) + IndexPath(i), r.mMinimum == r.mMaximum ? r.mMinimum : 0.0);
        list.push_back({b, r});
      }
    }
    stream->SetPropertyLocked(Glob(sel), PropertyValue::Array(list));
  }
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyStartingChannel), PropertyValue::Of(nextChannel[input]));
  nextChannel[input] += channels;
  stream->SetPropertyLocked(
      Glob(kCorvailStreamPropertyTerminalType),
      PropertyValue::Of(s.contains("terminalType") ? CodeField(s, "terminalType", "terminal type") : uint32_t{0}));
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyLatency),
                            PropertyValue::Of(FieldOf<uint32_t>(s, "latency", 0u)));
  const auto sine = [&](const json& signal) {
    if (!input) Fail("only an input stream hears a sine");
    const double frequency = FieldOf<double>(signal, "frequency", 440.0, 1.0);
    // At half the rate and above, the stream carries nothing of the sine (the default's neither).
    if (frequency >= rate / 2) {
      std::ostringstream most;
      most << "is not below half the device's rate, " << rate / 2;
      throw tellix::JsonPathError(KeyPath("frequency"), signal.value("frequency", json(440)), most.str());
    }
    const float amplitude = FieldOf<float>(signal, "amplitude", 0.5f);
    return std::shared_ptr<InputSource>(MakeSineSource(frequency, amplitude));
  };
  // What the hardware hears until a scenario gives the input another source.
  if (s.contains("signal")) stream->Endpoint()->source = AtPath(KeyPath("signal"), [&] { return sine(s["signal"]); });
  if (s.contains("signals")) {
    for (const auto& item : s["signals"].items()) {
      const std::string& code = item.key();
      const json& signal = item.value();
      AtPath(KeyPath("signals") + KeyPath(code),
             [&] { stream->SetDataSourceSignalLocked(Code(json(code), "data source"), sine(signal)); });
    }
  }
  if (input && !ListOf(s, "elements").empty()) FailAt(KeyPath("elements"), "only an output stream has elements");
  ForEachListed(s, "elements", [&](const json& e, size_t) {
    auto element = std::make_shared<OutputElement>();
    element->element = FieldOf<uint32_t>(e, "element", 0u);
    for (const auto& earlier : stream->Endpoint()->elements) {
      if (earlier->element == element->element) {
        FailAt(KeyPath("element"),
               "two output elements of a stream have the number " + std::to_string(element->element));
      }
    }
    element->name = e["name"].get<std::string>();
    // A scenario names an element by its name, and "" names none.
    if (element->name.empty()) FailAt(KeyPath("name"), "an output element's \"name\" is empty");
    const std::string jack = e.value("jack", std::string());
    element->jack = jack.empty()        ? OutputElement::Jack::kIgnored
                    : jack == "plugged" ? OutputElement::Jack::kPlugged
                                        : OutputElement::Jack::kUnplugged;
    element->followsVolume = e.value("followsVolume", false);
    element->capture = std::make_shared<OutputCapture>();
    element->capture->Reset(channels, rate, impl.captureCapFrames);
    stream->Endpoint()->elements.push_back(std::move(element));
  });
  SetListedProperties(*stream, s);
  return stream;
}

// Everything a device needs, built before anything is registered.
struct BuiltDevice {
  std::shared_ptr<SimDevice> device;
  std::vector<std::shared_ptr<HostObject>> children;  // streams and controls
  std::vector<std::string> defaults;
};

std::shared_ptr<HostGraph> HostGraphOf(const json& g) {
  HostGraph::Settings settings;
  const std::string load = g.value("load", std::string("store"));
  settings.answer = load == "ignore"       ? HostGraph::LoadAnswer::kIgnore
                    : load == "alter"      ? HostGraph::LoadAnswer::kAlter
                    : load == "alterFirst" ? HostGraph::LoadAnswer::kAlterFirst
                                           : HostGraph::LoadAnswer::kStore;
  settings.delayMilliseconds = FieldOf<uint32_t>(g, "delayMs", 0u);
  const json parameters = g.value("parameters", json::object());
  const json properties = g.value("properties", json::object());
  for (const auto& item : parameters.items()) {
    const std::string& code = item.key();
    const json& value = item.value();
    AtPath(KeyPath("parameters") + KeyPath(code),
           [&] { settings.parameters[Code(json(code), "graph parameter")] = NumberOf<float>(value); });
  }
  for (const auto& item : properties.items()) {
    const std::string& code = item.key();
    const json& value = item.value();
    AtPath(KeyPath("properties") + KeyPath(code), [&] {
      const PropertyValue bytes = ValueOf(value);
      if (bytes.IsObject()) Fail("a host graph property is bytes, not an object: " + ValueText(value));
      settings.properties[Code(json(code), "graph property")] = bytes.Data();
    });
  }
  return std::make_shared<HostGraph>(std::move(settings));
}

BuiltDevice BuildDevice(Host& host, const json& d) {
  HostImpl& impl = host.Impl();
  const std::string uid = d["uid"].get<std::string>();
  if (uid.empty()) FailAt(KeyPath("uid"), "a device's \"uid\" is empty");
  if (impl.DeviceForUID(uid) != kCorvailObjectUnknown) {
    FailAt(KeyPath("uid"), "a device with UID " + tellix::QuotedText(uid) + " exists already");
  }
  // A plug-in's device too: clients that find a device by its UID would find either.
  for (const ObjectInfo& o : host.ListObjects()) {
    if (o.fromPlugIn && o.hasUID && o.uid == uid) {
      FailAt(KeyPath("uid"),
             "the plug-in's device " + std::to_string(o.id) + " has the UID " + tellix::QuotedText(uid));
    }
  }

  BuiltDevice out;
  const CorvailObjectID id = impl.NewObjectID();
  auto device = std::make_shared<SimDevice>(host, id, kCorvailDeviceClassID, kCorvailObjectSystemObject);
  out.device = device;
  std::lock_guard<std::mutex> lock(host.StateMutex());

  SetString(*device, kCorvailDevicePropertyDeviceUID, uid);
  SetString(*device, kCorvailObjectPropertyName, d.value("name", uid));
  SetString(*device, kCorvailObjectPropertyManufacturer, d.value("manufacturer", std::string("Orvex simulated hardware")));
  SetString(*device, kCorvailDevicePropertyModelUID, d.value("modelUID", uid));
  device->SetPropertyLocked(
      Glob(kCorvailDevicePropertyTransportType),
      PropertyValue::Of(d.contains("transportType") ? CodeField(d, "transportType", "transport type")
                                                    : kCorvailDeviceTransportTypeBuiltIn));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyClockDomain), PropertyValue::Of(FieldOf<uint32_t>(d, "clockDomain", 0u)));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyDeviceCanBeDefaultDevice),
                            PropertyValue::Of(uint32_t{d.value("canBeDefault", true) ? 1u : 0u}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice),
                            PropertyValue::Of(uint32_t{d.value("canBeDefaultSystem", true) ? 1u : 0u}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyIsHidden),
                            PropertyValue::Of(uint32_t{d.value("hidden", false) ? 1u : 0u}));
  // Another process may hold the device from the start.
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyHogMode), PropertyValue::Of(FieldOf<int32_t>(d, "hogModeOwner", -1)),
                            true);
  if (d.contains("tapStream")) {
    device->SetPropertyLocked({FourCC("tapd"), ScopeField(d, "tapStream", kCorvailObjectPropertyScopeOutput), 0},
                              PropertyValue::Of(uint32_t{0}), true);
  }

  if (d.contains("hostGraph")) {
    device->SetHostGraphLocked(AtPath(KeyPath("hostGraph"), [&] { return HostGraphOf(d["hostGraph"]); }));
  }

  // Rates.
  std::vector<CorvailValueRange> rates;
  const double rate = RatesOf(d, true, &rates);
  const bool rateSettable = d.value("sampleRateSettable", true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate), rateSettable,
                            true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyAvailableNominalSampleRates), PropertyValue::Array(rates));

  // Buffer sizes and timing.
  const uint32_t frames = FieldOf<uint32_t>(d, "bufferFrameSize", 512u);
  std::vector<double> range{16, 4096};
  if (d.contains("bufferFrameSizeRange")) {
    range = AtPath(KeyPath("bufferFrameSizeRange"), [&] { return NumbersOf<double>(d["bufferFrameSizeRange"]); });
    if (range.size() != 2 || range[0] > range[1]) {
      FailAt(KeyPath("bufferFrameSizeRange"), "is [minimum, maximum], not " + ValueText(d["bufferFrameSizeRange"]));
    }
  }
  if (frames < range[0] || frames > range[1]) {
    std::ostringstream text;
    text << frames << " is outside the \"bufferFrameSizeRange\" [" << range[0] << ", " << range[1] << "]";
    FailAt(KeyPath("bufferFrameSize"), text.str());
  }
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyBufferFrameSize), PropertyValue::Of(frames),
                            d.value("bufferFrameSizeSettable", true), true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyBufferFrameSizeRange),
                            PropertyValue::Of(CorvailValueRange{range[0], range[1]}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyUsesVariableBufferFrameSizes), PropertyValue::Of(uint32_t{0}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyIOCycleUsage), PropertyValue::Of(1.0f), true);
  for (auto [key, sel] : {std::pair<const char*, CorvailPropertySelector>{"latency", kCorvailDevicePropertyLatency},
                          {"safetyOffset", kCorvailDevicePropertySafetyOffset}}) {
    const json v = d.value(key, json::object());
    for (auto [name, scope] : {std::pair<const char*, CorvailPropertyScope>{"input", kCorvailObjectPropertyScopeInput},
                               {"output", kCorvailObjectPropertyScopeOutput}}) {
      device->SetPropertyLocked({sel, scope, 0}, PropertyValue::Of(v.value(name, 0u)));
    }
  }

  // Streams.
  uint32_t nextChannel[2] = {1, 1};
  ForEachListed(d, "streams", [&](const json& s, size_t) {
    auto stream = BuildStream(host, s, id, rate, rates, nextChannel);
    device->AddStreamLocked(stream);
    out.children.push_back(stream);
  });

  // Data sources.
  ForEachListed(d, "dataSources", [&](const json& ds, size_t) {
    const CorvailPropertyScope scope = ScopeField(ds, "scope", kCorvailObjectPropertyScopeOutput);
    const uint32_t element = FieldOf<uint32_t>(ds, "element", 0u);
    std::vector<uint32_t> available;
    ForEachListed(ds, "available", [&](const json& a, size_t) { available.push_back(Code(a, "data source")); });
    if (ds.contains("available") && available.empty())
      FailAt(KeyPath("available"), "a data source's \"available\" list is empty");
    const uint32_t current =
        ds.contains("current") ? CodeField(ds, "current", "data source") : (available.empty() ? 0u : available.front());
    if (available.empty()) available.push_back(current);
    if (std::find(available.begin(), available.end(), current) == available.end()) {
      FailAt(KeyPath("current"),
             "a data source's \"current\" " + ValueText(ds["current"]) + " is not among its \"available\" ones");
    }
    device->SetPropertyLocked({kCorvailDevicePropertyDataSource, scope, element}, PropertyValue::Of(current),
                              ds.value("settable", true), true);
    device->SetPropertyLocked({kCorvailDevicePropertyDataSources, scope, element}, PropertyValue::Array(available));
    if (ds.contains("names")) {
      std::map<uint32_t, std::string> names;
      for (const auto& item : ds["names"].items()) {
        const std::string& code = item.key();
        names[AtPath(KeyPath("names") + KeyPath(code), [&] { return Code(json(code), "data source"); })] =
            item.value().get<std::string>();
      }
      device->SetDataSourceNamesLocked(scope, std::move(names));
    }
    auto control =
        std::make_shared<SimControl>(host, impl.NewObjectID(), kCorvailDataSourceControlClassID, id, scope, element);
    device->AddControlLocked(control->ID(), kCorvailDataSourceControlClassID, scope, element);
    out.children.push_back(control);
  });

  // Volume and mute controls: device properties of their scope and element, and a control object.
  ForEachListed(d, "controls", [&](const json& c, size_t) {
    const std::string type = c["type"].get<std::string>();
    const CorvailPropertyScope scope = ScopeField(c, "scope", kCorvailObjectPropertyScopeOutput);
    const uint32_t element = FieldOf<uint32_t>(c, "element", 0u);
    const bool settable = c.value("settable", true);
    CorvailClassID kind;
    if (type == "volume") {
      kind = kCorvailVolumeControlClassID;
      std::vector<float> r{-96.0f, 0.0f};
      if (c.contains("range")) {
        r = AtPath(KeyPath("range"), [&] { return NumbersOf<float>(c["range"]); });
        if (r.size() != 2 || !(r[0] < r[1])) {
          throw tellix::JsonPathError(
              KeyPath("range"), "a volume range is [minimum, maximum] with minimum < maximum, not ", c["range"], "");
        }
      }
      const float db = std::clamp(FieldOf<float>(c, "decibels", r[1]), r[0], r[1]);
      const float scalar = static_cast<float>((db - r[0]) / (r[1] - r[0]));
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeDecibels, scope, element}, PropertyValue::Of(db),
                                settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeScalar, scope, element}, PropertyValue::Of(scalar),
                                settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeRangeDecibels, scope, element},
                                PropertyValue::Of(CorvailValueRange{r[0], r[1]}));
      device->SetPropertyLocked({kCorvailDevicePropertyMinimumAudibleVolumeDecibels, scope, element},
                                PropertyValue::Of(FieldOf<float>(c, "minimumAudible", r[0])));
    } else {
      kind = kCorvailMuteControlClassID;
      const json v = c.value("value", json(false));
      const uint32_t muted = v.is_boolean() ? (v.get<bool>() ? 1u : 0u) : v.get<uint32_t>();
      device->SetPropertyLocked({kCorvailDevicePropertyMute, scope, element}, PropertyValue::Of(muted), settable);
    }
    auto control = std::make_shared<SimControl>(host, impl.NewObjectID(), kind, id, scope, element);
    device->AddControlLocked(control->ID(), kind, scope, element);
    out.children.push_back(control);
  });

  AddNamedDeviceProperties(*device, d);
  // Any other property, with its value.
  SetListedProperties(*device, d);

  if (d.contains("ancChip"))
    device->SetAncChip(AtPath(KeyPath("ancChip"), [&] { return AncChip::FromProfile(d["ancChip"]); }));

  for (auto& role : d.value("default", json::array())) out.defaults.push_back(role.get<std::string>());
  // An input stream with a signal per data source hears the current one's.
  if (!device->StreamsLocked(true).empty()) {
    if (const Property* current = device->FindLocked({kCorvailDevicePropertyDataSource, kCorvailObjectPropertyScopeInput, 0})) {
      device->StreamsLocked(true).front()->SelectDataSourceSignalLocked(current->value.As<uint32_t>());
    }
  }
  device->RefreshDerivedPropertiesLocked();
  return out;
}

// Registers a built device and makes it the default where asked (or where nothing is yet).
void InstallDevice(Host& host, BuiltDevice built, std::vector<CorvailPropertyAddress>* systemChanges) {
  HostImpl& impl = host.Impl();
  for (auto& c : built.children) impl.Register(c);
  impl.Register(built.device);
  built.device->CreateEngine();
  std::lock_guard<std::mutex> lock(host.StateMutex());
  if (impl.captureEveryOutput) impl.CaptureOutputsLocked(*built.device);
  // A device that cannot be a default takes a role only when the profile asks for it.
  const auto canBe = [&](CorvailPropertySelector s) {
    const Property* p = built.device->FindLocked({s, kCorvailObjectPropertyScopeGlobal, 0});
    return p == nullptr || p->value.As<uint32_t>() != 0;
  };
  const bool hasIn = !built.device->StreamsLocked(true).empty() && canBe(kCorvailDevicePropertyDeviceCanBeDefaultDevice);
  const bool hasOut = !built.device->StreamsLocked(false).empty() && canBe(kCorvailDevicePropertyDeviceCanBeDefaultDevice);
  const bool hasSystemOut = hasOut && canBe(kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice);
  auto roleAsked = [&](const char* role) {
    return std::find(built.defaults.begin(), built.defaults.end(), role) != built.defaults.end();
  };
  for (auto [role, sel, fits] :
       {std::tuple<const char*, CorvailPropertySelector, bool>{"input", kCorvailHardwarePropertyDefaultInputDevice, hasIn},
        {"output", kCorvailHardwarePropertyDefaultOutputDevice, hasOut},
        {"systemOutput", kCorvailHardwarePropertyDefaultSystemOutputDevice, hasSystemOut}}) {
    Property* p = impl.system->FindLocked({sel, kCorvailObjectPropertyScopeGlobal, 0});
    const bool unset = p != nullptr && p->value.As<CorvailObjectID>() == kCorvailObjectUnknown;
    if (roleAsked(role) || (unset && fits && built.defaults.empty())) {
      impl.system->UpdateValueLocked(Glob(sel), PropertyValue::Of(built.device->ID()));
      systemChanges->push_back({sel, kCorvailObjectPropertyScopeGlobal, 0});
    }
  }
}

// How a property's value reads, for a message.
std::string KindText(const PropertyValue& v) {
  if (v.IsObject()) return "a framework object";
  const std::string bits = std::to_string(8 * v.Size()) + "-bit";
  switch (v.GetKind()) {
    case PropertyValue::Kind::kUnsigned:
      return "an unsigned " + bits + " integer";
    case PropertyValue::Kind::kSigned:
      return "a signed " + bits + " integer";
    case PropertyValue::Kind::kFloat:
      return "a " + bits + " fraction";
    default:
      return std::to_string(v.Size()) + " bytes";
  }
}

// Until a client comes, the plug-in's start-up admits only this device (and "Actuator") and routes
// to its output: without it, of transport 'null' and with an output stream, the first route fails
// on every product and the start-up with it.
constexpr const char* kStartUpDeviceUID = "Null_Device";

// The start-up device's index in a list of devices (read already), or the list's size.
size_t StartUpDeviceIndex(const json& deviceList) {
  size_t i = 0;
  while (i < deviceList.size() && deviceList[i].value("uid", std::string()) != kStartUpDeviceUID) ++i;
  return i;
}

// The output streams of a device (read already).
size_t OutputStreamCount(const json& device) {
  const json streams = device.value("streams", json::array());
  return static_cast<size_t>(std::count_if(streams.begin(), streams.end(), [](const json& s) {
    return s.value("direction", std::string("output")) == "output";
  }));
}

// What the fallback route, that of a product the plug-in does not know (as one the profile tells
// it by, when known), finds of a start-up device of more than one output stream.
std::string FallbackRouteFault(size_t outputs, const std::string& as = {}) {
  return tellix::QuotedText(kStartUpDeviceUID) + " has " + std::to_string(outputs) +
         " output streams, and the start-up of a product the plug-in does not know" +
         (as.empty() ? std::string() : ", as " + as + ",") + " routes to one alone";
}

// The product of a profile (its top level), as a refusal names it, where the profile tells that
// the plug-in does not know it; else empty. The plug-in looks its product number up by the product
// code alone ("ProductType"; "hw.model" plays no part) in tables of its own, which the host does
// not repeat: any code the profile gives may be one of them. But the capability service answers 0
// for the code left unanswered, and 0 is no product's code. The section is not checked yet: what
// its reader will refuse (an answer of another kind, or twice) tells nothing.
std::string UnknownProduct(const json& root) {
  const std::string without = "one without a \"ProductType\" answer";
  const auto capabilities = root.find("capabilities");
  if (capabilities == root.end()) return without;
  if (!capabilities->is_object()) return {};
  // The question's hashed spelling asks it too, in either case of its digits.
  const std::string hashed = "#" + tellix::HashQuestionKey(tellix::kProductTypeQuestion);
  const json* answer = nullptr;
  for (auto it = capabilities->begin(); it != capabilities->end(); ++it) {
    std::string key = it.key();
    if (!key.empty() && key.front() == '#') {
      std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    if (key != tellix::kProductTypeQuestion && key != hashed) continue;
    if (answer != nullptr) return {};
    answer = &it.value();
  }
  if (answer == nullptr) return without;
  if (answer->is_number_integer() && answer->get<int64_t>() == 0) return "one of \"ProductType\" 0";
  return {};
}

// Refuses a list of devices (already read) that lacks what every product's start-up needs of the
// start-up device, at the list or at the key of that device at fault; and one that lacks what the
// start-up of the profile's product needs, where the profile (its top level: root) tells which
// product that is. Elsewhere only the start-up can tell (FallbackStartUpFault).
void CheckStartUpDevice(const json& deviceList, const json& root) {
  const size_t i = StartUpDeviceIndex(deviceList);
  if (i == deviceList.size()) {
    Fail("lists no " + tellix::QuotedText(kStartUpDeviceUID) +
         " (transport type \"null\", an output stream), which the plug-in's start-up routes to");
  }
  const json& d = deviceList[i];
  const std::string name = tellix::QuotedText(kStartUpDeviceUID);
  const bool typed = d.contains("transportType");
  if ((typed ? CodeField(d, "transportType", "transport type") : kCorvailDeviceTransportTypeBuiltIn) !=
      FourCC("null")) {
    FailAt(IndexPath(i) + (typed ? KeyPath("transportType") : JsonPath{}),
           name + " is of transport type \"null\" for the plug-in's start-up, not " +
               (typed ? ValueText(d["transportType"]) : std::string("\"bltn\" (the default)")));
  }
  const size_t outputs = OutputStreamCount(d);
  if (outputs == 0) {
    FailAt(IndexPath(i) + (d.contains("streams") ? KeyPath("streams") : JsonPath{}),
           name + " has no output stream, which the plug-in's start-up routes to");
  }
  if (outputs == 1) return;
  const std::string unknown = UnknownProduct(root);
  if (!unknown.empty()) FailAt(IndexPath(i) + KeyPath("streams"), FallbackRouteFault(outputs, unknown));
}

// The "host" section of a document at at (the document itself for a bare value): its system
// properties and devices, built whole before any is installed. A product's host (startUp) has
// the device the plug-in's start-up needs. False with the message.
bool LoadHostJson(Host& host, const tellix::ProfileDocument& doc, const JsonPath& at, bool startUp,
                  std::string* error) {
  const json& value = at.empty() ? doc.root : doc.root["host"];
  HostImpl& impl = host.Impl();
  std::vector<BuiltDevice> devices;
  std::vector<std::pair<PropertyKey, PropertyValue>> system;
  try {
    doc.Read(at, [&] {
      std::vector<std::string> systemKeys;
      const json systemValues = value.value("system", json::object());
      for (const auto& item : systemValues.items()) {
        const std::string& k = item.key();
        const json& v = item.value();
        AtPath(KeyPath("system") + KeyPath(k), [&] {
          uint32_t sel;
          if (!ParseAddressField(k, &sel)) Fail("a system property is named by its four characters or its number");
          PropertyValue given = ValueOf(v);
          // A property the system object has keeps its type: a fraction is not its integer.
          std::lock_guard<std::mutex> lock(host.StateMutex());
          if (const Property* p = impl.system->FindLocked({sel, kCorvailObjectPropertyScopeGlobal, 0})) {
            if (p->value.IsObject() != given.IsObject() ||
                (!given.IsObject() && (p->value.GetKind() != given.GetKind() || p->value.Size() != given.Size()))) {
              throw tellix::JsonPathError(
                  {}, v, "is not " + KindText(p->value) + ", as the system's '" + FourCCToString(sel) + "' is");
            }
          }
          system.push_back({Glob(sel), std::move(given)});
          systemKeys.push_back(k);
        });
      }
      std::map<std::string, size_t> uids;  // the index of each UID's device
      const json deviceList = value.value("devices", json::array());
      AtPath(KeyPath("devices"), [&] {
        ForEachOf(deviceList, [&](const json& d, size_t i) {
          const auto [earlier, first] = uids.emplace(d["uid"].get<std::string>(), i);
          if (!first) FailAt(KeyPath("uid"), "device [" + std::to_string(earlier->second) + "] has this UID");
          devices.push_back(BuildDevice(host, d));
        });
      });
      // A default device named by ID must be one: a client would otherwise be sent to nothing.
      for (size_t i = 0; i < system.size(); ++i) {
        const auto& [key, v] = system[i];
        if (key.selector != kCorvailHardwarePropertyDefaultInputDevice &&
            key.selector != kCorvailHardwarePropertyDefaultOutputDevice &&
            key.selector != kCorvailHardwarePropertyDefaultSystemOutputDevice) {
          continue;
        }
        const CorvailObjectID id = v.As<CorvailObjectID>();
        const bool built =
            std::any_of(devices.begin(), devices.end(), [&](const BuiltDevice& b) { return b.device->ID() == id; });
        const std::shared_ptr<HostObject> existing = impl.Find(id);
        if (id != kCorvailObjectUnknown && !built &&
            (existing == nullptr ||
             (existing->ClassID() != kCorvailDeviceClassID && existing->ClassID() != kCorvailAggregateDeviceClassID))) {
          FailAt(KeyPath("system") + KeyPath(systemKeys[i]),
                 "system property \"" + FourCCToString(key.selector) + "\" names no device: " + std::to_string(id));
        }
      }
      if (startUp) AtPath(KeyPath("devices"), [&] { CheckStartUpDevice(deviceList, doc.root); });
    });
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = doc.origin + ": " + e.what();
    return false;
  }
  std::vector<CorvailPropertyAddress> changes;
  {
    std::lock_guard<std::mutex> lock(host.StateMutex());
    for (auto& [key, v] : system) {
      if (Property* p = impl.system->FindLocked({key.selector, key.scope, key.element})) {
        p->value = v;
      } else {
        impl.system->SetPropertyLocked(key, v);
      }
      changes.push_back({key.selector, key.scope, key.element});
    }
  }
  for (auto& d : devices) InstallDevice(host, std::move(d), &changes);
  if (!devices.empty()) impl.AnnounceDeviceLists();
  if (!changes.empty()) impl.Announce(kCorvailObjectSystemObject, std::move(changes));
  return true;
}

// What a device's streams are replaced with: its rates and its streams.
const KeyTree& StreamReplacementKeys() {
  static const KeyTree tree = KeyTree(KeyTree::kObject)
                                  .Key("nominalSampleRate", Typed(KeyTree::kNumber))
                                  .Key("availableSampleRates", Typed(KeyTree::kArray))
                                  .Key("streams", Typed(KeyTree::kArray).Elements(StreamKeys()));
  return tree;
}

// A value given by a caller with no file to name (a scenario's step): checked, then read. Throws
// std::exception whose text names the place in the value, a number as text (the value's JSON
// text, when known) gives it.
template <typename F>
void ReadGiven(const json& value, std::string_view text, const KeyTree& keys, F&& read) {
  tellix::ProfileDocument given;
  given.text = text;
  given.Check(value, keys);
  given.Read({}, [&] { read(value); });
}

// The same for a value given as text, parsed first.
template <typename F>
void ReadGiven(const std::string& text, const char* what, const KeyTree& keys, F&& read) {
  ReadGiven(tellix::ParseJsonText(text, what), text, keys, std::forward<F>(read));
}

}  // namespace

std::string FallbackStartUpFault(const tellix::ProfileDocument& doc) {
  const auto host = doc.root.find("host");
  if (host == doc.root.end() || !host->is_object()) return {};
  const json deviceList = host->value("devices", json::array());
  const size_t i = StartUpDeviceIndex(deviceList);
  if (i == deviceList.size()) return {};
  const size_t outputs = OutputStreamCount(deviceList[i]);
  if (outputs < 2) return {};
  const JsonPath at = KeyPath("host") + KeyPath("devices") + IndexPath(i) + KeyPath("streams");
  const std::string what = tellix::JsonPathText(at) + ": " + FallbackRouteFault(outputs);
  return doc.origin.empty() ? what : doc.Where(at) + ": " + what;
}

bool ParseAddressField(const std::string& text, uint32_t* out) {
  if (text.size() == 4) {
    *out = (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
    return true;
  }
  if (text.empty()) return false;
  try {
    size_t used = 0;
    const unsigned long long v = std::stoull(text, &used, 0);
    if (used != text.size() || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

bool PropertyValueFromJson(const std::string& jsonText, PropertyValue* out, std::string* error) {
  try {
    *out = ValueOf(tellix::ParseJsonText(jsonText, "a property value"));
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

bool Host::LoadProfile(const std::string& path, std::string* error, ProfileUse use) {
  tellix::ProfileDocumentRef doc;
  try {
    doc = tellix::ReadProfileDocument(path, {{"host", &HostKeys()}});
    // A product profile file holds its hardware under "host"; only text may be the bare value.
    if (!doc->root.contains("host")) doc->Fail({}, "a product profile has a \"host\" object");
    // The plug-in's start-up fails on a host with no device, and a product's on one without the
    // device it starts on (checked once the devices are read). Text, which tests load, adds to a
    // host that may have its devices already.
    if (doc->root["host"].value("devices", json::array()).empty()) {
      doc->Fail({{"host"}, {"devices"}}, "lists no device");
    }
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  return LoadHostJson(*this, *doc, {{"host"}}, use == ProfileUse::kProduct, error);
}

bool Host::LoadProfileText(const std::string& jsonText, std::string* error) {
  tellix::ProfileDocument doc;
  doc.origin = "profile text";
  try {
    doc.root = tellix::ParseJsonText(jsonText, doc.origin);
    doc.text = jsonText;
    const bool section = doc.root.is_object() && doc.root.contains("host");
    const JsonPath at = section ? JsonPath{{"host"}} : JsonPath{};
    doc.Check(section ? doc.root["host"] : doc.root, HostKeys(), at);
    return LoadHostJson(*this, doc, at, false, error);
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

CorvailStatus Host::ReplaceDeviceStreams(CorvailObjectID device, const std::string& streamsJson, std::string* error) {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d || d->ClassID() != kCorvailDeviceClassID) return kCorvailHardwareBadObjectError;
  if (auto engine = d->EngineRef(); engine != nullptr && engine->IsRunning()) return kCorvailHardwareIllegalOperationError;
  std::vector<std::shared_ptr<SimStream>> streams;
  try {
    ReadGiven(streamsJson, "streams", StreamReplacementKeys(), [&](const json& j) {
      std::lock_guard<std::mutex> lock(StateMutex());
      std::vector<CorvailValueRange> rates;
      const double rate = RatesOf(j, false, &rates);
      uint32_t nextChannel[2] = {1, 1};
      ForEachListed(j, "streams", [&](const json& s, size_t) {
        streams.push_back(BuildStream(*this, s, device, rate, rates, nextChannel));
      });
      d->UpdateValueLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate));
      d->UpdateValueLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
      d->UpdateValueLocked(Glob(kCorvailDevicePropertyAvailableNominalSampleRates), PropertyValue::Array(rates));
    });
  } catch (const std::exception& e) {
    if (error != nullptr) *error = std::string("streams: ") + e.what();
    return kCorvailHardwareIllegalOperationError;
  }
  // A device whose outputs were captured keeps being captured on its new streams.
  bool captured = false;
  const std::vector<std::shared_ptr<SimStream>> old = d->Streams(false);
  {
    std::lock_guard<std::mutex> lock(StateMutex());
    captured = impl_->captureEveryOutput;
    for (const auto& stream : old) captured = captured || stream->Endpoint()->capture != nullptr;
  }
  const CorvailStatus status = d->ReplaceStreams(std::move(streams));
  if (status == kCorvailHardwareNoError && captured) {
    for (uint32_t i = 0; i < d->Streams(false).size(); ++i) GetCapture(device, i);
  }
  if (status == kCorvailHardwareNoError) {
    const auto global = [](CorvailPropertySelector inSelector) {
      return CorvailPropertyAddress{inSelector, kCorvailObjectPropertyScopeGlobal, 0};
    };
    d->PropertiesChanged({global(kCorvailDevicePropertyNominalSampleRate), global(kCorvailDevicePropertyActualSampleRate),
                          global(kCorvailDevicePropertyAvailableNominalSampleRates)});
  }
  return status;
}

bool Host::SetPropertyWriteHandler(CorvailObjectID device, CorvailPropertySelector selector,
                                   SimDevice::WriteHandler handler) {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d) return false;
  d->SetWriteHandler(selector, std::move(handler));
  return true;
}

CorvailObjectID Host::AddDevice(const std::string& deviceJson, std::string* error,
                                const std::function<void(SimDevice&)>& beforeAnnounce) {
  BuiltDevice built;
  try {
    ReadGiven(deviceJson, "device", DeviceKeys(), [&](const json& d) { built = BuildDevice(*this, d); });
  } catch (const std::exception& e) {
    if (error != nullptr) *error = std::string("device: ") + e.what();
    return kCorvailObjectUnknown;
  }
  const CorvailObjectID id = built.device->ID();
  if (beforeAnnounce) beforeAnnounce(*built.device);
  std::vector<CorvailPropertyAddress> changes;
  InstallDevice(*this, std::move(built), &changes);
  impl_->AnnounceDeviceLists();
  if (!changes.empty()) impl_->Announce(kCorvailObjectSystemObject, std::move(changes));
  return id;
}

bool Host::CheckDeviceDescription(const json& device, std::string* error, std::string_view text) {
  // The device is built on a host of its own, then dropped: the builder is the one check of what
  // a device may be. That host is nobody's current one, holds nothing and is never destroyed (a
  // host's destruction settles the process's host threads); its outputs keep one frame.
  static Host* const scratch = [] {
    Host* host = new Host();
    host->SetCaptureCapFrames(1);
    return host;
  }();
  try {
    ReadGiven(device, text, DeviceKeys(), [&](const json& d) { BuildDevice(*scratch, d); });
  } catch (const std::exception& e) {
    if (error != nullptr) *error = std::string("device: ") + e.what();
    return false;
  }
  return true;
}

}  // namespace corvail
