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
//                 "terminalType": "spkr", "latency": 0}],
//    "hogModeOwner": 4242, "tapStream": "output",
//    "dataSources": [{"scope": "input", "element": 0, "current": "imic", "available": ["imic", "emic"],
//                     "settable": true, "names": {"imic": "Bottom"}}],
//    "controls": [{"type": "volume", "scope": "output", "element": 0, "decibels": -12, "range": [-64, 0],
//                  "minimumAudible": -64, "settable": true},
//                 {"type": "mute", "scope": "output", "element": 0, "value": false, "settable": true}],
//    "properties": [{"selector": "Eanc", "scope": "ptru", "element": 0, "value": {"u32": 1},
//                    "settable": false, "deferred": false, "confirms": true}]}
// "hogModeOwner" is a process holding 'oink'; "tapStream" gives a 'tapd' switch of that scope;
// "names" answers 'lscn'; "confirms": false makes a driver that accepts writes and ignores them.
// A format is "f32", "f64", "i16", "i24", "i32" (interleaved packed linear PCM) or an object
// {"formatID": "lpcm", "flags": 9, "bitsPerChannel": 32, "bytesPerFrame": 8, "framesPerPacket": 1,
//  "bytesPerPacket": 8, "channels": 2, "sampleRate": 48000}.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <sstream>

#include <nlohmann/json.hpp>

#include "corvail/AggregatePlugIn.h"
#include "corvail/CorvailHost.h"
#include "corvail/HostImpl.h"
#include "corvail/SimDevice.h"
#include "fennick/QBArray.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace corvail {

using nlohmann::json;

namespace {

struct ProfileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what) { throw ProfileError(what); }

uint32_t Code(const json& j, const char* what) {
  uint32_t v = 0;
  if (j.is_number_unsigned() || j.is_number_integer()) return j.get<uint32_t>();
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

PropertyValue ValueOf(const json& j) {
  if (j.is_boolean()) return PropertyValue::Of(uint32_t{j.get<bool>() ? 1u : 0u});
  if (j.is_number_float()) return PropertyValue::Of(j.get<double>());
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (j.get<int64_t>() < 0) return PropertyValue::Of(j.get<int32_t>());
    return PropertyValue::Of(j.get<uint32_t>());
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
  if (kind == "u32") return PropertyValue::Of(v.get<uint32_t>());
  if (kind == "i32") return PropertyValue::Of(v.get<int32_t>());
  if (kind == "u64") return PropertyValue::Of(v.get<uint64_t>());
  if (kind == "i64") return PropertyValue::Of(v.get<int64_t>());
  if (kind == "f32") return PropertyValue::Of(v.get<float>());
  if (kind == "f64") return PropertyValue::Of(v.get<double>());
  if (kind == "fourcc") return PropertyValue::Of(Code(v, "four-character code"));
  if (kind == "bytes" || kind == "data") return PropertyValue::Bytes(HexBytes(v.get<std::string>()));
  if (kind == "u32s") return PropertyValue::Array(v.get<std::vector<uint32_t>>());
  if (kind == "f64s") return PropertyValue::Array(v.get<std::vector<double>>());
  if (kind == "range") {
    const auto r = v.get<std::vector<double>>();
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
    f.mFormatFlags = j.value("flags", f.mFormatFlags);
    f.mBitsPerChannel = j.value("bitsPerChannel", f.mBitsPerChannel);
    f.mChannelsPerFrame = j.value("channels", f.mChannelsPerFrame);
    f.mBytesPerFrame = j.value("bytesPerFrame", f.mBytesPerFrame);
    f.mFramesPerPacket = j.value("framesPerPacket", f.mFramesPerPacket);
    f.mBytesPerPacket = j.value("bytesPerPacket", f.mBytesPerFrame * f.mFramesPerPacket);
    f.mSampleRate = j.value("sampleRate", f.mSampleRate);
  }
  return f;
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

// Everything a device needs, built before anything is registered.
struct BuiltDevice {
  std::shared_ptr<SimDevice> device;
  std::vector<std::shared_ptr<HostObject>> children;  // streams and controls
  std::vector<std::string> defaults;
};

BuiltDevice BuildDevice(Host& host, const json& d) {
  HostImpl& impl = host.Impl();
  if (!d.is_object()) Fail("a device is an object: " + d.dump());
  if (!d.contains("uid") || !d["uid"].is_string()) Fail("a device needs a \"uid\" string");
  const std::string uid = d["uid"].get<std::string>();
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
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyClockDomain), PropertyValue::Of(d.value("clockDomain", 0u)));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyDeviceCanBeDefaultDevice),
                            PropertyValue::Of(uint32_t{d.value("canBeDefault", true) ? 1u : 0u}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyDeviceCanBeDefaultSystemDevice),
                            PropertyValue::Of(uint32_t{d.value("canBeDefaultSystem", true) ? 1u : 0u}));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyIsHidden),
                            PropertyValue::Of(uint32_t{d.value("hidden", false) ? 1u : 0u}));
  // Another process may hold the device from the start.
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyHogMode), PropertyValue::Of(d.value("hogModeOwner", int32_t{-1})),
                            true);
  if (d.contains("tapStream")) {
    device->SetPropertyLocked({FourCC("tapd"), ScopeOf(d["tapStream"], kCorvailObjectPropertyScopeOutput), 0},
                              PropertyValue::Of(uint32_t{0}), true);
  }

  // Rates.
  const double rate = d.value("nominalSampleRate", 48000.0);
  std::vector<CorvailValueRange> rates;
  for (auto& r : d.value("availableSampleRates", json::array({rate}))) {
    if (r.is_array() && r.size() == 2) {
      rates.push_back({r[0].get<double>(), r[1].get<double>()});
    } else {
      rates.push_back({r.get<double>(), r.get<double>()});
    }
  }
  const bool rateSettable = d.value("sampleRateSettable", true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyNominalSampleRate), PropertyValue::Of(rate), rateSettable,
                            true);
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyActualSampleRate), PropertyValue::Of(rate));
  device->SetPropertyLocked(Glob(kCorvailDevicePropertyAvailableNominalSampleRates), PropertyValue::Array(rates));

  // Buffer sizes and timing.
  const uint32_t frames = d.value("bufferFrameSize", 512u);
  const auto range = d.value("bufferFrameSizeRange", std::vector<double>{16, 4096});
  if (range.size() != 2 || frames < range[0] || frames > range[1]) Fail("buffer frame size outside its range");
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
  for (auto& s : d.value("streams", json::array())) {
    const std::string dir = s.value("direction", std::string("output"));
    if (dir != "input" && dir != "output") Fail("stream direction is \"input\" or \"output\", not \"" + dir + "\"");
    const bool input = dir == "input";
    const uint32_t channels = s.value("channels", 2u);
    if (channels == 0) Fail("a stream needs at least one channel");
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
      for (auto& f : s.value(key, json::array({fallback}))) {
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
    stream->SetPropertyLocked(Glob(kCorvailStreamPropertyLatency), PropertyValue::Of(s.value("latency", 0u)));
    device->AddStreamLocked(stream);
    out.children.push_back(stream);
  }

  // Data sources.
  for (auto& ds : d.value("dataSources", json::array())) {
    const CorvailPropertyScope scope = ScopeOf(ds.value("scope", json("output")), kCorvailObjectPropertyScopeOutput);
    const uint32_t element = ds.value("element", 0u);
    std::vector<uint32_t> available;
    for (auto& a : ds.value("available", json::array())) available.push_back(Code(a, "data source"));
    const uint32_t current = ds.contains("current") ? Code(ds["current"], "data source")
                                                    : (available.empty() ? 0u : available.front());
    if (available.empty()) available.push_back(current);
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
  for (auto& c : d.value("controls", json::array())) {
    const std::string type = c.value("type", std::string());
    const CorvailPropertyScope scope = ScopeOf(c.value("scope", json("output")), kCorvailObjectPropertyScopeOutput);
    const uint32_t element = c.value("element", 0u);
    const bool settable = c.value("settable", true);
    CorvailClassID kind;
    if (type == "volume") {
      kind = kCorvailVolumeControlClassID;
      const auto r = c.value("range", std::vector<double>{-96.0, 0.0});
      if (r.size() != 2 || !(r[0] < r[1])) Fail("a volume range is [minimum, maximum] with minimum < maximum");
      const float db = static_cast<float>(std::clamp(c.value("decibels", r[1]), r[0], r[1]));
      const float scalar = static_cast<float>((db - r[0]) / (r[1] - r[0]));
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeDecibels, scope, element}, PropertyValue::Of(db), settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeScalar, scope, element}, PropertyValue::Of(scalar),
                                settable);
      device->SetPropertyLocked({kCorvailDevicePropertyVolumeRangeDecibels, scope, element},
                                PropertyValue::Of(CorvailValueRange{r[0], r[1]}));
      device->SetPropertyLocked({kCorvailDevicePropertyMinimumAudibleVolumeDecibels, scope, element},
                                PropertyValue::Of(static_cast<float>(c.value("minimumAudible", r[0]))));
    } else if (type == "mute") {
      kind = kCorvailMuteControlClassID;
      const json v = c.value("value", json(false));
      const uint32_t muted = v.is_boolean() ? (v.get<bool>() ? 1u : 0u) : v.get<uint32_t>();
      device->SetPropertyLocked({kCorvailDevicePropertyMute, scope, element}, PropertyValue::Of(muted), settable);
    } else {
      Fail("a control's type is \"volume\" or \"mute\", not \"" + type + "\"");
    }
    auto control = std::make_shared<SimControl>(host, impl.NewObjectID(), kind, id, scope, element);
    device->AddControlLocked(control->ID(), kind, scope, element);
    out.children.push_back(control);
  }

  // Any other property, with its value.
  for (auto& p : d.value("properties", json::array())) {
    if (!p.contains("selector") || !p.contains("value")) Fail("a property needs \"selector\" and \"value\"");
    const PropertyKey key{Code(p["selector"], "selector"), ScopeOf(p.value("scope", json()), kCorvailObjectPropertyScopeGlobal),
                          p.contains("element") ? Code(p["element"], "element") : 0u};
    device->SetPropertyLocked(key, ValueOf(p["value"]), p.value("settable", false), p.value("deferred", false));
    if (Property* stored = device->FindLocked({key.selector, key.scope, key.element})) {
      stored->variableSize = !stored->value.IsObject() && p.value("variableSize", false);
      stored->ignoresWrites = !p.value("confirms", true);
    }
  }

  for (auto& role : d.value("default", json::array())) out.defaults.push_back(role.get<std::string>());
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
  const bool hasIn = !built.device->StreamsLocked(true).empty();
  const bool hasOut = !built.device->StreamsLocked(false).empty();
  auto roleAsked = [&](const char* role) {
    return std::find(built.defaults.begin(), built.defaults.end(), role) != built.defaults.end();
  };
  for (auto [role, sel, fits] :
       {std::tuple<const char*, CorvailPropertySelector, bool>{"input", kCorvailHardwarePropertyDefaultInputDevice, hasIn},
        {"output", kCorvailHardwarePropertyDefaultOutputDevice, hasOut},
        {"systemOutput", kCorvailHardwarePropertyDefaultSystemOutputDevice, hasOut}}) {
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
    *out = ValueOf(json::parse(jsonText));
    return true;
  } catch (const std::exception& e) {
    if (error != nullptr) *error = e.what();
    return false;
  }
}

bool Host::LoadProfile(const std::string& path, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    if (error != nullptr) *error = path + ": cannot open the product profile";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json root;
  try {
    root = json::parse(text.str());
  } catch (const json::parse_error& e) {
    if (error != nullptr) *error = path + ": " + e.what();
    return false;
  }
  return LoadHostJson(*this, root, path, error);
}

bool Host::LoadProfileText(const std::string& jsonText, std::string* error) {
  json root;
  try {
    root = json::parse(jsonText);
  } catch (const json::parse_error& e) {
    if (error != nullptr) *error = std::string("profile text: ") + e.what();
    return false;
  }
  return LoadHostJson(*this, root, "profile text", error);
}

CorvailObjectID Host::AddDevice(const std::string& deviceJson, std::string* error) {
  BuiltDevice built;
  try {
    built = BuildDevice(*this, json::parse(deviceJson));
  } catch (const std::exception& e) {
    if (error != nullptr) *error = std::string("device: ") + e.what();
    return kCorvailObjectUnknown;
  }
  const CorvailObjectID id = built.device->ID();
  std::vector<CorvailPropertyAddress> changes;
  InstallDevice(*this, std::move(built), &changes);
  impl_->AnnounceDeviceLists();
  if (!changes.empty()) impl_->Announce(kCorvailObjectSystemObject, std::move(changes));
  return id;
}

}  // namespace corvail
