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
#include <set>
#include <sstream>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "corvail/AggregatePlugIn.h"
#include "corvail/AncChip.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "corvail/HostImpl.h"
#include "corvail/IOSamples.h"
#include "corvail/ProfileDeviceProperties.h"
#include "corvail/SimDevice.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "tellix/Profile.h"

namespace corvail {

using nlohmann::json;

namespace {

struct ProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what) { throw ProfileError(what); }

// A number as T: integers within T's range, floating values finite and within it (a cast of
// anything else is undefined).
template <typename T>
T NumberOf(const json& j, const std::string& what) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) Fail(what + " must be a number, not " + j.dump());
    const double v = j.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) {
      Fail(what + " is out of range: " + j.dump());
    }
    return static_cast<T>(v);
  } else {
    if (j.is_number_unsigned()) {
      if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) Fail(what + " is out of range: " + j.dump());
      return static_cast<T>(j.get<uint64_t>());
    }
    if (!j.is_number_integer()) Fail(what + " must be an integer, not " + j.dump());
    const int64_t v = j.get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))) {
      Fail(what + " is out of range: " + j.dump());
    }
    return static_cast<T>(v);
  }
}

// obj[key] as T within [low, high], fallback when absent.
template <typename T>
T FieldOf(const json& obj, const char* key, T fallback, T low = std::numeric_limits<T>::lowest(),
          T high = std::numeric_limits<T>::max()) {
  if (!obj.is_object() || !obj.contains(key)) return fallback;
  const T v = NumberOf<T>(obj[key], std::string("\"") + key + "\"");
  if (v < low || v > high) {
    std::ostringstream range;
    range << "\"" << key << "\" is " << obj[key].dump() << ", outside [" << low << ", " << high << "]";
    Fail(range.str());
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
  if (!list.is_array()) Fail(std::string("\"") + key + "\" is a list, not " + list.dump().substr(0, 64));
  if (list.size() > kMaxListEntries) {
    Fail(std::string("\"") + key + "\" lists " + std::to_string(list.size()) + " entries, more than " +
         std::to_string(kMaxListEntries));
  }
  return list;
}

double RateOf(const json& j) {
  const double rate = NumberOf<double>(j, "a sample rate");
  if (!(rate > 0.0 && rate <= kMaxSampleRate)) Fail("a sample rate is above 0 and at most 1536000, not " + j.dump());
  return rate;
}

// A device runs at one of the rates it lists: a client reading both would be told a rate it
// cannot ask for.
void CheckNominalRate(double rate, const std::vector<CorvailValueRange>& rates, const std::string& uid) {
  const bool listed = std::any_of(rates.begin(), rates.end(), [&](const CorvailValueRange& r) {
    return rate >= r.mMinimum && rate <= r.mMaximum;
  });
  if (!listed) {
    std::ostringstream text;
    text << "\"nominalSampleRate\" " << rate << " is not among the \"availableSampleRates\"";
    if (!uid.empty()) text << " of device " << json(uid).dump();
    Fail(text.str());
  }
}

uint32_t Code(const json& j, const char* what) {
  uint32_t v = 0;
  if (j.is_number_unsigned() || j.is_number_integer()) return NumberOf<uint32_t>(j, what);
  if (j.is_string() && ParseAddressField(j.get<std::string>(), &v)) return v;
  Fail(std::string("bad ") + what + ": " + j.dump());
}

// A framework object from JSON (+1).
QBTypeRef PlistOf(const json& j) {
  switch (j.type()) {
    case json::value_t::object: {
      QBMutableDictionaryRef d =
          QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
      for (auto& [k, v] : j.items()) {
        QBStringRef key = MakeString(k);
        QBTypeRef value = PlistOf(v);
        QBDictionarySetValue(d, key, value);
        QBRelease(key);
        QBRelease(value);
      }
      return d;
    }
    case json::value_t::array: {
      QBMutableArrayRef a = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
      for (auto& v : j) {
        QBTypeRef value = PlistOf(v);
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
      const int64_t v = j.get<int64_t>();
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
      Fail("no framework value for " + j.dump());
  }
}

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == ':' || c == '-') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) Fail("bad hex digit in \"" + hex + "\"");
    digits += c;
  }
  if (digits.size() % 2 != 0) Fail("odd number of hex digits in \"" + hex + "\"");
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename T>
std::vector<T> NumbersOf(const json& j, const std::string& what) {
  if (!j.is_array()) Fail(what + " is an array of numbers, not " + j.dump());
  std::vector<T> out;
  for (const json& e : j) out.push_back(NumberOf<T>(e, what));
  return out;
}

PropertyValue ValueOf(const json& j) {
  if (j.is_boolean()) return PropertyValue::Of(uint32_t{j.get<bool>() ? 1u : 0u});
  if (j.is_number_float()) return PropertyValue::Of(NumberOf<double>(j, "a value"));
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (!j.is_number_unsigned() && j.get<int64_t>() < 0) return PropertyValue::Of(NumberOf<int32_t>(j, "a value"));
    return PropertyValue::Of(NumberOf<uint32_t>(j, "a value"));
  }
  if (j.is_string()) {
    QBTypeRef s = PlistOf(j);
    PropertyValue v = PropertyValue::Object(s);
    QBRelease(s);
    return v;
  }
  if (!j.is_object() || j.size() != 1) Fail("a property value is a number, a string or {\"<kind>\": ...}: " + j.dump());
  const std::string kind = j.begin().key();
  const json& v = j.begin().value();
  if (kind == "u32") return PropertyValue::Of(NumberOf<uint32_t>(v, kind));
  if (kind == "i32") return PropertyValue::Of(NumberOf<int32_t>(v, kind));
  if (kind == "u64") return PropertyValue::Of(NumberOf<uint64_t>(v, kind));
  if (kind == "i64") return PropertyValue::Of(NumberOf<int64_t>(v, kind));
  if (kind == "f32") return PropertyValue::Of(NumberOf<float>(v, kind));
  if (kind == "f64") return PropertyValue::Of(NumberOf<double>(v, kind));
  if (kind == "fourcc") return PropertyValue::Of(Code(v, "four-character code"));
  if (kind == "bytes" || kind == "data") return PropertyValue::Bytes(HexBytes(v.get<std::string>()));
  if (kind == "u32s") return PropertyValue::Array(NumbersOf<uint32_t>(v, kind));
  if (kind == "f64s") return PropertyValue::Array(NumbersOf<double>(v, kind));
  if (kind == "range") {
    const auto r = NumbersOf<double>(v, kind);
    if (r.size() != 2) Fail("a range has two numbers: " + v.dump());
    return PropertyValue::Of(CorvailValueRange{r[0], r[1]});
  }
  if (kind == "string" || kind == "plist") {
    QBTypeRef o = PlistOf(v);
    PropertyValue out = PropertyValue::Object(o);
    QBRelease(o);
    return out;
  }
  Fail("unknown value kind \"" + kind + "\"");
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
      Fail("unknown sample format \"" + kind + "\"");
    }
    f.mFormatFlags = flags;
    f.mBitsPerChannel = bits;
    f.mBytesPerFrame = bytes * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
  }
  if (j.is_object()) {
    if (j.contains("formatID")) f.mFormatID = Code(j["formatID"], "format ID");
    f.mFormatFlags = FieldOf<uint32_t>(j, "flags", f.mFormatFlags);
    f.mBitsPerChannel = FieldOf<uint32_t>(j, "bitsPerChannel", f.mBitsPerChannel, 0, 64);
    f.mChannelsPerFrame = FieldOf<uint32_t>(j, "channels", f.mChannelsPerFrame, 1, kMaxChannels);
    f.mBytesPerFrame = FieldOf<uint32_t>(j, "bytesPerFrame", f.mBytesPerFrame, 0, 8 * kMaxChannels);
    f.mFramesPerPacket = FieldOf<uint32_t>(j, "framesPerPacket", f.mFramesPerPacket, 0, kMaxBufferFrames);
    f.mBytesPerPacket = FieldOf<uint32_t>(j, "bytesPerPacket", f.mBytesPerFrame * f.mFramesPerPacket);
    if (j.contains("sampleRate")) f.mSampleRate = RateOf(j["sampleRate"]);
  }
  return f;
}

// The keys of the "host" section, and what each holds; the builders below check the values.
using tellix::KeyTree;

KeyTree Typed(unsigned types) { return KeyTree(types); }

const KeyTree& PropertyKeys() {
  static const KeyTree tree = KeyTree(KeyTree::kObject)
                                  .Key("selector", Typed(KeyTree::kString | KeyTree::kInteger))
                                  .Key("scope", Typed(KeyTree::kString))
                                  .Key("element", Typed(KeyTree::kString | KeyTree::kInteger))
                                  .Key("value", KeyTree())
                                  .Key("settable", Typed(KeyTree::kBoolean))
                                  .Key("deferred", Typed(KeyTree::kBoolean))
                                  .Key("variableSize", Typed(KeyTree::kBoolean))
                                  .Key("confirms", Typed(KeyTree::kBoolean));
  return tree;
}

KeyTree FormatKeys() {
  KeyTree format(KeyTree::kString | KeyTree::kObject);
  format.Key("kind", Typed(KeyTree::kString)).Key("formatID", Typed(KeyTree::kString | KeyTree::kInteger));
  for (const char* key : {"flags", "bitsPerChannel", "channels", "bytesPerFrame", "framesPerPacket", "bytesPerPacket"}) {
    format.Key(key, Typed(KeyTree::kInteger));
  }
  return format.Key("sampleRate", Typed(KeyTree::kNumber));
}

KeyTree StreamKeys() {
  const KeyTree signal = KeyTree(KeyTree::kObject)
                             .Key("frequency", Typed(KeyTree::kNumber))
                             .Key("amplitude", Typed(KeyTree::kNumber));
  const KeyTree element = KeyTree(KeyTree::kObject)
                              .Key("element", Typed(KeyTree::kInteger))
                              .Key("name", Typed(KeyTree::kString))
                              .Key("jack", Typed(KeyTree::kString))
                              .Key("followsVolume", Typed(KeyTree::kBoolean));
  return KeyTree(KeyTree::kObject)
      .Key("direction", Typed(KeyTree::kString))
      .Key("channels", Typed(KeyTree::kInteger))
      .Key("format", FormatKeys())
      .Key("physicalFormat", FormatKeys())
      .Key("formats", Typed(KeyTree::kArray).Elements(FormatKeys()))
      .Key("physicalFormats", Typed(KeyTree::kArray).Elements(FormatKeys()))
      .Key("formatSettable", Typed(KeyTree::kBoolean))
      .Key("terminalType", Typed(KeyTree::kString | KeyTree::kInteger))
      .Key("latency", Typed(KeyTree::kInteger))
      .Key("signal", signal)
      .Key("signals", Typed(KeyTree::kObject).Values(signal))
      .Key("elements", Typed(KeyTree::kArray).Elements(element))
      .Key("properties", Typed(KeyTree::kArray).Elements(PropertyKeys()));
}

KeyTree AncChipKeys() {
  const KeyTree rule = KeyTree(KeyTree::kObject)
                           .Key("address", KeyTree())
                           .Key("counter", Typed(KeyTree::kBoolean))
                           .Key("or", KeyTree())
                           .Key("value", KeyTree())
                           .Key("afterMs", KeyTree());
  return KeyTree(KeyTree::kObject)
      .Key("name", Typed(KeyTree::kString))
      .Key("addressing", Typed(KeyTree::kString))
      .Key("rate", Typed(KeyTree::kNumber))
      .Key("transfer", KeyTree(KeyTree::kObject).Key("read", KeyTree()).Key("write", KeyTree()))
      .Key("words", Typed(KeyTree::kObject).Values(KeyTree()))
      .Key("rules", Typed(KeyTree::kArray).Elements(rule));
}

const KeyTree& DeviceKeys() {
  static const KeyTree tree = [] {
    const KeyTree directions =
        KeyTree(KeyTree::kObject).Key("input", Typed(KeyTree::kInteger)).Key("output", Typed(KeyTree::kInteger));
    const KeyTree dataSource = KeyTree(KeyTree::kObject)
                                   .Key("scope", Typed(KeyTree::kString))
                                   .Key("element", Typed(KeyTree::kInteger))
                                   .Key("current", Typed(KeyTree::kString | KeyTree::kInteger))
                                   .Key("available", Typed(KeyTree::kArray))
                                   .Key("settable", Typed(KeyTree::kBoolean))
                                   .Key("names", Typed(KeyTree::kObject).Values(Typed(KeyTree::kString)));
    const KeyTree control = KeyTree(KeyTree::kObject)
                                .Key("type", Typed(KeyTree::kString))
                                .Key("scope", Typed(KeyTree::kString))
                                .Key("element", Typed(KeyTree::kInteger))
                                .Key("decibels", Typed(KeyTree::kNumber))
                                .Key("range", Typed(KeyTree::kArray))
                                .Key("minimumAudible", Typed(KeyTree::kNumber))
                                .Key("settable", Typed(KeyTree::kBoolean))
                                .Key("value", Typed(KeyTree::kBoolean | KeyTree::kInteger));
    const KeyTree hostGraph = KeyTree(KeyTree::kObject)
                                  .Key("load", Typed(KeyTree::kString))
                                  .Key("delayMs", Typed(KeyTree::kInteger))
                                  .Key("parameters", Typed(KeyTree::kObject).Values(Typed(KeyTree::kNumber)))
                                  .Key("properties", Typed(KeyTree::kObject).Values(KeyTree()));
    KeyTree device(KeyTree::kObject);
    for (const char* key : {"uid", "name", "manufacturer", "modelUID", "tapStream"}) device.Key(key, Typed(KeyTree::kString));
    for (const char* key : {"sampleRateSettable", "bufferFrameSizeSettable", "canBeDefault", "canBeDefaultSystem",
                            "hidden", "svcd"}) {
      device.Key(key, Typed(KeyTree::kBoolean));
    }
    for (const char* key : {"bufferFrameSize", "clockDomain", "hogModeOwner"}) device.Key(key, Typed(KeyTree::kInteger));
    return device.Key("transportType", Typed(KeyTree::kString | KeyTree::kInteger))
        .Key("nominalSampleRate", Typed(KeyTree::kNumber))
        .Key("availableSampleRates", Typed(KeyTree::kArray))
        .Key("bufferFrameSizeRange", Typed(KeyTree::kArray))
        .Key("latency", directions)
        .Key("safetyOffset", directions)
        .Key("default", Typed(KeyTree::kArray).Elements(Typed(KeyTree::kString)))
        .Key("streams", Typed(KeyTree::kArray).Elements(StreamKeys()))
        .Key("channelLayout", Typed(KeyTree::kArray))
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

void SetString(HostObject& o, CorvailPropertySelector sel, const std::string& text) {
  QBStringRef s = MakeString(text);
  o.SetPropertyLocked(Glob(sel), PropertyValue::Object(s));
  QBRelease(s);
}

// The object's "properties": any other property, with its value.
void SetListedProperties(HostObject& o, const json& owner) {
  for (auto& p : ListOf(owner, "properties")) {
    if (!p.contains("selector") || !p.contains("value")) Fail("a property needs \"selector\" and \"value\"");
    const PropertyKey key{Code(p["selector"], "selector"), ScopeOf(p.value("scope", json()), kCorvailObjectPropertyScopeGlobal),
                          p.contains("element") ? Code(p["element"], "element") : 0u};
    o.SetPropertyLocked(key, ValueOf(p["value"]), p.value("settable", false), p.value("deferred", false));
    if (Property* stored = o.FindLocked({key.selector, key.scope, key.element})) {
      stored->variableSize = !stored->value.IsObject() && p.value("variableSize", false);
      stored->ignoresWrites = !p.value("confirms", true);
    }
  }
}

// One stream of a device's "streams" at the device's rate; nextChannel ([input, output]) moves
// on. Host state mutex held.
std::shared_ptr<SimStream> BuildStream(Host& host, const json& s, CorvailObjectID id, double rate,
                                       const std::vector<CorvailValueRange>& rates, uint32_t* nextChannel) {
  HostImpl& impl = host.Impl();
  const std::string dir = s.value("direction", std::string("output"));
  if (dir != "input" && dir != "output") Fail("stream direction is \"input\" or \"output\", not \"" + dir + "\"");
  const bool input = dir == "input";
  const uint32_t channels = FieldOf<uint32_t>(s, "channels", 2u, 1, kMaxChannels);
  auto stream = std::make_shared<SimStream>(host, impl.NewObjectID(), id, input);
  const json vf = s.value("format", json("f32"));
  const json pf = s.value("physicalFormat", vf);
  const bool formatSettable = s.value("formatSettable", true);
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyVirtualFormat), PropertyValue::Of(FormatOf(vf, channels, rate)),
                            formatSettable, true);
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyPhysicalFormat), PropertyValue::Of(FormatOf(pf, channels, rate)),
                            formatSettable, true);
  for (auto [key, fallback, sel] :
       {std::tuple<const char*, json, CorvailPropertySelector>{"formats", vf, kCorvailStreamPropertyAvailableVirtualFormats},
        {"physicalFormats", pf, kCorvailStreamPropertyAvailablePhysicalFormats}}) {
    std::vector<CorvailStreamRangedDescription> list;
    const json formats = ListOf(s, key, json::array({fallback}));
    if (formats.size() * rates.size() > 4 * kMaxListEntries) {
      Fail(std::string("a stream's \"") + key + "\" at the device's rates make " +
           std::to_string(formats.size() * rates.size()) + " formats, more than " + std::to_string(4 * kMaxListEntries));
    }
    for (auto& f : formats) {
      for (auto& r : rates) {
        CorvailStreamBasicDescription b = FormatOf(f, channels, r.mMinimum == r.mMaximum ? r.mMinimum : 0.0);
        list.push_back({b, r});
      }
    }
    stream->SetPropertyLocked(Glob(sel), PropertyValue::Array(list));
  }
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyStartingChannel), PropertyValue::Of(nextChannel[input]));
  nextChannel[input] += channels;
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyTerminalType),
                            PropertyValue::Of(s.contains("terminalType") ? Code(s["terminalType"], "terminal type")
                                                                        : uint32_t{0}));
  stream->SetPropertyLocked(Glob(kCorvailStreamPropertyLatency),
                            PropertyValue::Of(FieldOf<uint32_t>(s, "latency", 0u, 0, 1u << 24)));
  const auto sine = [&](const json& signal, const char* what) {
    if (!input || !signal.is_object()) Fail(std::string(what) + " is an object of an input stream");
    const double frequency = FieldOf<double>(signal, "frequency", 440.0, 1.0, rate / 2);
    const float amplitude = FieldOf<float>(signal, "amplitude", 0.5f, 0.0f, 1.0f);
    return std::shared_ptr<InputSource>(MakeSineSource(frequency, amplitude));
  };
  // What the hardware hears until a scenario gives the input another source.
  if (s.contains("signal")) stream->Endpoint()->source = sine(s["signal"], "\"signal\"");
  if (s.contains("signals")) {
    if (!s["signals"].is_object()) Fail("\"signals\" is an object of data sources and their sines");
    for (auto& [code, signal] : s["signals"].items()) {
      stream->SetDataSourceSignalLocked(Code(json(code), "data source"), sine(signal, "a data source's signal"));
    }
  }
  for (auto& e : ListOf(s, "elements")) {
    if (input || !e.is_object() || !e.contains("element") || !e.contains("name") || !e["name"].is_string()) {
      Fail("\"elements\" of an output stream are objects with an \"element\" and a \"name\"");
    }
    auto element = std::make_shared<OutputElement>();
    element->element = FieldOf<uint32_t>(e, "element", 0u);
    for (const auto& earlier : stream->Endpoint()->elements) {
      if (earlier->element == element->element) {
        Fail("two output elements of a stream have the number " + std::to_string(element->element));
      }
    }
    element->name = e["name"].get<std::string>();
    const std::string jack = e.value("jack", std::string());
    if (!jack.empty() && jack != "plugged" && jack != "unplugged") {
      Fail("an output element's \"jack\" is \"plugged\" or \"unplugged\", not \"" + jack + "\"");
    }
    element->jack = jack.empty() ? OutputElement::Jack::kIgnored
                    : jack == "plugged" ? OutputElement::Jack::kPlugged
                                        : OutputElement::Jack::kUnplugged;
    element->followsVolume = e.value("followsVolume", false);
    element->capture = std::make_shared<OutputCapture>();
    element->capture->Reset(channels, rate, impl.captureCapFrames);
    stream->Endpoint()->elements.push_back(std::move(element));
  }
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
  if (!g.is_object()) Fail("\"hostGraph\" is an object: " + g.dump());
  HostGraph::Settings settings;
  const std::string load = g.value("load", std::string("store"));
  static const std::map<std::string, HostGraph::LoadAnswer> kAnswers{
      {"store", HostGraph::LoadAnswer::kStore},
      {"ignore", HostGraph::LoadAnswer::kIgnore},
      {"alter", HostGraph::LoadAnswer::kAlter},
      {"alterFirst", HostGraph::LoadAnswer::kAlterFirst}};
  const auto answer = kAnswers.find(load);
  if (answer == kAnswers.end()) Fail("a host graph's \"load\" is store, ignore, alter or alterFirst, not \"" + load + "\"");
  settings.answer = answer->second;
  settings.delayMilliseconds = FieldOf<uint32_t>(g, "delayMs", 0u, 0, 10000);
  const json parameters = g.value("parameters", json::object());
  const json properties = g.value("properties", json::object());
  for (auto& [code, value] : parameters.items()) {
    settings.parameters[Code(json(code), "graph parameter")] = NumberOf<float>(value, "a graph parameter");
  }
  for (auto& [code, value] : properties.items()) {
    const PropertyValue bytes = ValueOf(value);
    if (bytes.IsObject()) Fail("a host graph property is bytes, not an object: " + value.dump());
    settings.properties[Code(json(code), "graph property")] = bytes.Data();
  }
  return std::make_shared<HostGraph>(std::move(settings));
}

BuiltDevice BuildDevice(Host& host, const json& d) {
  HostImpl& impl = host.Impl();
  if (!d.is_object()) Fail("a device is an object: " + d.dump());
  if (!d.contains("uid") || !d["uid"].is_string()) Fail("a device needs a \"uid\" string");
  const std::string uid = d["uid"].get<std::string>();
  if (uid.empty()) Fail("a device's \"uid\" is empty");
  if (impl.DeviceForUID(uid) != kCorvailObjectUnknown) Fail("a device with UID \"" + uid + "\" exists already");

  BuiltDevice out;
  const CorvailObjectID id = impl.NewObjectID();
  auto device = std::make_shared<SimDevice>(host, id, kCorvailDeviceClassID, kCorvailObjectSystemObject);
  out.device = device;
  std::lock_guard<std::mutex> lock(host.StateMutex());

  SetString(*device, kCorvailDevicePropertyDeviceUID, uid);
  SetString(*device, kCorvailObjectPropertyName, d.value("name", uid));
  SetString(*device, kCorvailObjectPropertyManufacturer, d.value("manufacturer", std::string("Orvex simulated hardware")));
  SetString(*device, kCorvailDevicePropertyModelUID, d.value("modelUID", uid));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyTransportType),
                            PropertyValue::Of(d.contains("transportType") ? Code(d["transportType"], "transport type")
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
    device->SetPropertyLocked({FourCC("tapd"), ScopeOf(d["tapStream"], kCorvailObjectPropertyScopeOutput), 0},
                              PropertyValue::Of(uint32_t{0}), true);
  }

  if (d.contains("hostGraph")) device->SetHostGraphLocked(HostGraphOf(d["hostGraph"]));

  // Rates.
  const double rate = d.contains("nominalSampleRate") ? RateOf(d["nominalSampleRate"]) : 48000.0;
  std::vector<CorvailValueRange> rates;
  for (auto& r : ListOf(d, "availableSampleRates", json::array({rate}))) {
    if (r.is_array() && r.size() == 2) {
      rates.push_back({RateOf(r[0]), RateOf(r[1])});
    } else {
      rates.push_back({RateOf(r), RateOf(r)});
    }
  }
  CheckNominalRate(rate, rates, uid);
  const bool rateSettable = d.value("sampleRateSettable", true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate), rateSettable,
                            true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyAvailableNominalSampleRates), PropertyValue::Array(rates));

  // Buffer sizes and timing.
  const uint32_t frames = FieldOf<uint32_t>(d, "bufferFrameSize", 512u, 1, kMaxBufferFrames);
  const auto range = d.contains("bufferFrameSizeRange") ? NumbersOf<double>(d["bufferFrameSizeRange"], "\"bufferFrameSizeRange\"")
                                                        : std::vector<double>{16, 4096};
  if (range.size() != 2 || !(range[0] >= 1 && range[1] <= kMaxBufferFrames) || frames < range[0] || frames > range[1]) {
    Fail("buffer frame size outside its range, or the range outside [1, 16384]");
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
      device->SetPropertyLocked({sel, scope, 0}, PropertyValue::Of(FieldOf<uint32_t>(v, name, 0u, 0, 1u << 24)));
    }
  }

  // Streams.
  uint32_t nextChannel[2] = {1, 1};
  for (auto& s : ListOf(d, "streams")) {
    auto stream = BuildStream(host, s, id, rate, rates, nextChannel);
    device->AddStreamLocked(stream);
    out.children.push_back(stream);
  }

  // Data sources.
  for (auto& ds : ListOf(d, "dataSources")) {
    const CorvailPropertyScope scope = ScopeOf(ds.value("scope", json("output")), kCorvailObjectPropertyScopeOutput);
    const uint32_t element = FieldOf<uint32_t>(ds, "element", 0u);
    std::vector<uint32_t> available;
    for (auto& a : ListOf(ds, "available")) available.push_back(Code(a, "data source"));
    if (ds.contains("available") && available.empty()) Fail("a data source's \"available\" list is empty");
    const uint32_t current = ds.contains("current") ? Code(ds["current"], "data source")
                                                    : (available.empty() ? 0u : available.front());
    if (available.empty()) available.push_back(current);
    if (std::find(available.begin(), available.end(), current) == available.end()) {
      Fail("a data source's \"current\" " + ds["current"].dump() + " is not among its \"available\" ones");
    }
    device->SetPropertyLocked({kCorvailDevicePropertyDataSource, scope, element}, PropertyValue::Of(current),
                              ds.value("settable", true), true);
    device->SetPropertyLocked({kCorvailDevicePropertyDataSources, scope, element}, PropertyValue::Array(available));
    if (ds.contains("names")) {
      std::map<uint32_t, std::string> names;
      for (auto& [code, name] : ds["names"].items()) names[Code(json(code), "data source")] = name.get<std::string>();
      device->SetDataSourceNamesLocked(scope, std::move(names));
    }
    auto control = std::make_shared<SimControl>(host, impl.NewObjectID(), kCorvailDataSourceControlClassID, id, scope,
                                                element);
    device->AddControlLocked(control->ID(), kCorvailDataSourceControlClassID, scope, element);
    out.children.push_back(control);
  }

  // Volume and mute controls: device properties of their scope and element, and a control object.
  for (auto& c : ListOf(d, "controls")) {
    const std::string type = c.value("type", std::string());
    const CorvailPropertyScope scope = ScopeOf(c.value("scope", json("output")), kCorvailObjectPropertyScopeOutput);
    const uint32_t element = FieldOf<uint32_t>(c, "element", 0u);
    const bool settable = c.value("settable", true);
    CorvailClassID kind;
    if (type == "volume") {
      kind = kCorvailVolumeControlClassID;
      const auto r = c.contains("range") ? NumbersOf<float>(c["range"], "a volume range") : std::vector<float>{-96.0f, 0.0f};
      if (r.size() != 2 || !(r[0] < r[1])) Fail("a volume range is [minimum, maximum] with minimum < maximum");
      const float db = std::clamp(FieldOf<float>(c, "decibels", r[1]), r[0], r[1]);
      const float scalar = static_cast<float>((db - r[0]) / (r[1] - r[0]));
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeDecibels, scope, element}, PropertyValue::Of(db), settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeScalar, scope, element}, PropertyValue::Of(scalar),
                                settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeRangeDecibels, scope, element},
                                PropertyValue::Of(CorvailValueRange{r[0], r[1]}));
      device->SetPropertyLocked({kCorvailDevicePropertyMinimumAudibleVolumeDecibels, scope, element},
                                PropertyValue::Of(FieldOf<float>(c, "minimumAudible", r[0])));
    } else if (type == "mute") {
      kind = kCorvailMuteControlClassID;
      const json v = c.value("value", json(false));
      const uint32_t muted = v.is_boolean() ? (v.get<bool>() ? 1u : 0u) : NumberOf<uint32_t>(v, "a mute value");
      device->SetPropertyLocked({kCorvailDevicePropertyMute, scope, element}, PropertyValue::Of(muted), settable);
    } else {
      Fail("a control's type is \"volume\" or \"mute\", not \"" + type + "\"");
    }
    auto control = std::make_shared<SimControl>(host, impl.NewObjectID(), kind, id, scope, element);
    device->AddControlLocked(control->ID(), kind, scope, element);
    out.children.push_back(control);
  }

  AddNamedDeviceProperties(*device, d);
  // Any other property, with its value.
  SetListedProperties(*device, d);

  if (d.contains("ancChip")) device->SetAncChip(AncChip::FromProfile(d["ancChip"]));

  for (auto& role : d.value("default", json::array())) {
    const std::string name = role.get<std::string>();
    if (name != "input" && name != "output" && name != "systemOutput") {
      Fail("a default role is \"input\", \"output\" or \"systemOutput\", not \"" + name + "\"");
    }
    out.defaults.push_back(name);
  }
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

bool LoadHostJson(Host& host, const json& root, const std::string& origin, std::string* error) {
  const json& value = root.contains("host") ? root["host"] : root;
  if (!value.is_object()) {
    if (error != nullptr) *error = origin + ": \"host\" is not an object";
    return false;
  }
  HostImpl& impl = host.Impl();
  std::vector<BuiltDevice> devices;
  std::vector<std::pair<PropertyKey, PropertyValue>> system;
  try {
    const json systemValues = value.value("system", json::object());
    for (auto& [k, v] : systemValues.items()) {
      uint32_t sel;
      if (!ParseAddressField(k, &sel)) Fail("bad system property \"" + k + "\"");
      system.push_back({Glob(sel), ValueOf(v)});
    }
    std::set<std::string> uids;
    const json deviceList = value.value("devices", json::array());
    for (auto& d : deviceList) {
      const std::string uid = d.value("uid", std::string());
      if (!uids.insert(uid).second) Fail("two devices with UID \"" + uid + "\"");
      devices.push_back(BuildDevice(host, d));
    }
    // A default device named by ID must be one: a client would otherwise be sent to nothing.
    for (const auto& [key, v] : system) {
      if (key.selector != kCorvailHardwarePropertyDefaultInputDevice &&
          key.selector != kCorvailHardwarePropertyDefaultOutputDevice &&
          key.selector != kCorvailHardwarePropertyDefaultSystemOutputDevice) {
        continue;
      }
      const CorvailObjectID id = v.As<CorvailObjectID>();
      const bool built = std::any_of(devices.begin(), devices.end(), [&](const BuiltDevice& b) { return b.device->ID() == id; });
      const std::shared_ptr<HostObject> existing = impl.Find(id);
      if (id != kCorvailObjectUnknown && !built &&
          (existing == nullptr || (existing->ClassID() != kCorvailDeviceClassID &&
                                   existing->ClassID() != kCorvailAggregateDeviceClassID))) {
        Fail("system property \"" + FourCCToString(key.selector) + "\" names no device: " + std::to_string(id));
      }
    }
  } catch (const std::exception& e) {
    if (error != nullptr) *error = origin + ": " + e.what();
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

}  // namespace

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

bool Host::LoadProfile(const std::string& path, std::string* error) {
  json root;
  try {
    root = tellix::ReadProfileDocument(path, {{"host", &HostKeys()}});
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  // A product profile file holds its hardware under "host"; only text may be the bare value.
  if (!root.contains("host")) {
    if (error != nullptr) *error = path + ": a product profile has a \"host\" object";
    return false;
  }
  return LoadHostJson(*this, root, path, error);
}

bool Host::LoadProfileText(const std::string& jsonText, std::string* error) {
  json root;
  try {
    root = tellix::ParseJsonText(jsonText, "profile text");
    const bool section = root.is_object() && root.contains("host");
    tellix::CheckKeys(section ? root["host"] : root, HostKeys(), "profile text", jsonText,
                      section ? tellix::JsonPath{{"host"}} : tellix::JsonPath{});
  } catch (const tellix::ProfileError& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
  return LoadHostJson(*this, root, "profile text", error);
}

CorvailStatus Host::ReplaceDeviceStreams(CorvailObjectID device, const std::string& streamsJson, std::string* error) {
  auto d = impl_->FindAs<SimDevice>(device);
  if (!d || d->ClassID() != kCorvailDeviceClassID) return kCorvailHardwareBadObjectError;
  if (auto engine = d->EngineRef(); engine != nullptr && engine->IsRunning()) return kCorvailHardwareIllegalOperationError;
  std::vector<std::shared_ptr<SimStream>> streams;
  try {
    const json j = tellix::ParseJsonText(streamsJson, "streams");
    tellix::CheckKeys(j, DeviceKeys(), "", {});
    std::lock_guard<std::mutex> lock(StateMutex());
    const double rate = j.contains("nominalSampleRate") ? RateOf(j["nominalSampleRate"]) : 48000.0;
    std::vector<CorvailValueRange> rates;
    for (auto& r : ListOf(j, "availableSampleRates", json::array({rate}))) rates.push_back({RateOf(r), RateOf(r)});
    CheckNominalRate(rate, rates, "");
    uint32_t nextChannel[2] = {1, 1};
    for (auto& s : ListOf(j, "streams")) streams.push_back(BuildStream(*this, s, device, rate, rates, nextChannel));
    d->UpdateValueLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate));
    d->UpdateValueLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
    d->UpdateValueLocked(Glob(kCorvailDevicePropertyAvailableNominalSampleRates), PropertyValue::Array(rates));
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
    const json d = tellix::ParseJsonText(deviceJson, "device");
    tellix::CheckKeys(d, DeviceKeys(), "", {});
    built = BuildDevice(*this, d);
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

}  // namespace corvail
