// ScenarioRunner's property steps: set (with a reply, for the route requests) and get, once or
// until it passes "within"; the types values are read and written in, and the checks on both.
// The core resolves what they name (object, address, ports); Shared.h holds the texts they share.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostRead.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "orvex/OrvexPlugInProperties.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

bool IsAmong(uint32_t s, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (s == CodeOf(code)) return true;
  }
  return false;
}
// Selectors whose values are f64 or f32, for a get that names no type.
bool IsFloatSelector(uint32_t s) { return IsAmong(s, {"nsrt", "asrt", "nsr#", "fsz#", "vdb#"}); }
bool IsFloat32Selector(uint32_t s) { return IsAmong(s, {"volm", "vold", "mavd", "ncyc"}); }
// A process ID, -1 for none, as the dump shows it.
bool IsSigned32Selector(uint32_t s) { return IsAmong(s, {"oink"}); }

enum class StoredKind { kUnknown, kRaw, kObject };

// What a simulated object stores at the address; kUnknown for a plug-in's object, or an address the
// object has no value at.
StoredKind StoredKindOf(corvail::Host& host, CorvailObjectID id, const CorvailPropertyAddress& a) {
  corvail::ObjectInfo info;
  if (!host.GetObjectInfo(id, &info) || info.fromPlugIn) return StoredKind::kUnknown;
  const std::optional<bool> isObject = host.StoresFrameworkObject(id, a);
  if (!isObject.has_value()) return StoredKind::kUnknown;
  return *isObject ? StoredKind::kObject : StoredKind::kRaw;
}

// What a property holds, as a refusal names it: a framework object by its kind (object: the live
// one a read handed over), else the size of its data.
std::string HeldText(QBTypeRef object, size_t size) {
  if (object == nullptr) return std::to_string(size) + (size == 1 ? " byte" : " bytes") + ", not a framework object";
  const QBTypeID type = QBGetTypeID(object);
  const std::pair<QBTypeID, const char*> kinds[] = {
      {QBDictionaryGetTypeID(), "a dictionary"}, {QBArrayGetTypeID(), "an array"},    {QBStringGetTypeID(), "a string"},
      {QBNumberGetTypeID(), "a number"},         {QBBooleanGetTypeID(), "a boolean"}, {QBDataGetTypeID(), "data"}};
  for (const auto& kind : kinds) {
    if (type == kind.first) return std::string("a framework object (") + kind.second + ")";
  }
  return "a framework object";
}

// The same for what a simulated object stores, read as a client reads it.
std::string StoredText(CorvailObjectID id, const CorvailPropertyAddress& a, StoredKind stored) {
  std::vector<uint8_t> bytes;
  if (ReadProperty(id, a, PropertyData{}, &bytes) != kCorvailHardwareNoError) {
    return stored == StoredKind::kObject ? "a framework object" : "data that is not a framework object";
  }
  QBTypeRef object = nullptr;
  if (stored == StoredKind::kObject && bytes.size() == sizeof object) std::memcpy(&object, bytes.data(), sizeof object);
  const std::string text = HeldText(object, bytes.size());
  if (object != nullptr) QBRelease(object);
  return text;
}

// What chose the type a value is read or written in, for a refusal: the step's "type", else what
// the value of key (none: the type itself) infers.
std::string TypeChoiceText(const ScenarioStep& step, const char* key, ValueType type) {
  const json& args = step.args;
  if (args.contains("type")) return "'type' " + tellix::QuotedText(args["type"].get<std::string>());
  if (key == nullptr) return tellix::QuotedText(ValueTypeName(type));
  return "'" + std::string(key) + "' " + tellix::ValueTextIn(args[key], step.text, {{key}}) + ", as \"" +
         ValueTypeName(type) + "\",";
}

// The float a selector is known to hold, for a value written without a type; kBytes for none.
ValueType KnownFloatOf(uint32_t selector) {
  if (IsFloatSelector(selector)) return ValueType::kF64;
  if (IsFloat32Selector(selector)) return ValueType::kF32;
  return ValueType::kBytes;
}

// The type a selector is known to hold at this size (f64 values, one f32, one i32); kBytes for none.
ValueType KnownTypeOf(uint32_t selector, size_t size) {
  const ValueType known = KnownFloatOf(selector);
  if (known == ValueType::kF64 && size > 0 && size % sizeof(double) == 0) return known;
  if (known == ValueType::kF32 && size == sizeof(float)) return known;
  if (IsSigned32Selector(selector) && size == sizeof(int32_t)) return ValueType::kI32;
  return ValueType::kBytes;
}

// How to read a value that an expectation gives as JSON: raw bytes as bytes; else as the selector is
// known to hold it, whatever the expectation; else an integer (or a boolean) at the width of the
// data, and anything else as a value of it is written (a fraction an f64). So four bytes are never
// read as a float no one said they hold, nor a float's as an integer.
ValueType ReadTypeFor(const json& expect, size_t size, uint32_t selector) {
  const ValueType inferred = InferValueType(expect);
  if (inferred == ValueType::kBytes) return inferred;
  if (const ValueType known = KnownTypeOf(selector, size); known != ValueType::kBytes) return known;
  // Four bytes expected as text: a code, or an object named by its name or UID.
  if (expect.is_string() && size == 4)
    return expect.get_ref<const std::string&>().size() == 4 ? ValueType::kFourCC : ValueType::kU32;
  if (!expect.is_number_integer() && !expect.is_boolean()) return inferred;
  const bool negative = expect.is_number_integer() && !expect.is_number_unsigned() && expect.get<int64_t>() < 0;
  if (size == 8) return negative ? ValueType::kI64 : ValueType::kU64;
  if (size == 4) return negative ? ValueType::kI32 : ValueType::kU32;
  return inferred;
}

// The port types ('ptyp') of a list of port object IDs, sorted in *types; false when the value is
// no such list: not a list, or one holding what is no port.
bool PortTypesOf(const json& ids, std::vector<std::string>* types) {
  if (!ids.is_array()) return false;
  for (const json& id : ids) {
    // Framework numbers come back signed.
    if (!id.is_number_integer() || id.get<int64_t>() <= 0 || id.get<int64_t>() > UINT32_MAX) return false;
    const RoutePort port = ReadPort(id.get<CorvailObjectID>());
    if (port.type.empty()) return false;
    types->push_back(port.type);
  }
  std::sort(types->begin(), types->end());
  return true;
}

// Request dictionaries carry codes as numbers: a four-character string at the top level is one
// (the loader saw that each number there fits in 32 bits).
json CodesAsNumbers(const json& request) {
  json out = request;
  for (auto& item : out.items()) {
    const json& value = item.value();
    if (value.is_string() && value.get_ref<const std::string&>().size() == 4)
      item.value() = CodeOf(value.get<std::string>());
  }
  return out;
}

// A request given as resolved (its port references already object IDs) wins over "qualifier".
PropertyData QualifierOf(const json& args, const json& request) {
  if (args.contains("request")) return PropertyData::ObjectAsData(JsonToFramework(CodesAsNumbers(request)));
  if (!args.contains("qualifier")) return PropertyData{};
  return EncodeValue(args["qualifier"], StepValueType(args, "qualifierType", args["qualifier"]));
}

bool IsSetWithReply(CorvailPropertySelector s) {
  return s == kOrvexPlugInPropertyRouteConfiguration || s == kOrvexPlugInPropertyInternalRouteUpdate;
}

// For reading replies: numbers whose four bytes are printable characters show as codes.
json NumbersAsCodes(const json& value) {
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() > 0)) {
    const uint64_t v = value.get<uint64_t>();
    if (v >= 0x20202020 && v <= 0xFFFFFFFFULL && corvail::IsPrintableFourCC(static_cast<uint32_t>(v))) {
      return corvail::FourCCToString(static_cast<uint32_t>(v));
    }
    return value;
  }
  if (value.is_array() || value.is_object()) {
    json out = value;
    for (auto& item : out.items()) item.value() = NumbersAsCodes(item.value());
    return out;
  }
  return value;
}

}  // namespace

void ScenarioRunner::Set(const ScenarioStep& step) {
  const CorvailObjectID id = TargetOf(step);
  const CorvailPropertyAddress a = AddressOf(step);
  const bool statusExpected = step.args.contains("status");
  if (!statusExpected && !CorvailObjectHasProperty(id, &a)) {
    throw InputError(step.Where(source_) + Describe(id) + " has no property " + AddressText(a));
  }
  if (IsSetWithReply(a.mSelector) && step.args["value"].is_object()) {
    SetWithReply(step, id, a);
    return;
  }
  const json& value = step.args["value"];
  const ValueType type = StepValueType(step.args, "type", value);
  // A number of another type than the float the selector holds would be read as other bits (1, a
  // u32, for 'volm' the float 1e-45).
  const ValueType known = KnownFloatOf(a.mSelector);
  if (known != ValueType::kBytes && type != known && !step.args.contains("type") &&
      (value.is_number() || value.is_boolean())) {
    throw InputError(step.Where(source_) + TypeChoiceText(step, "value", type) + " cannot write " + AddressText(a) +
                     " of " + Describe(id) + ": it holds " +
                     (known == ValueType::kF32 ? "an f32 (\"type\": \"f32\")" : "f64 values (\"type\": \"f64\")"));
  }
  CheckStored(step, id, a, type);
  const PropertyData data = EncodeValue(value, type);
  const json request = step.args.contains("request") ? ResolvePortReferences(step.args["request"]) : json();
  const PropertyData qualifier = QualifierOf(step.args, request);
  const CorvailStatus status =
      CorvailObjectSetPropertyData(id, &a, qualifier.Size(), qualifier.Data(), data.Size(), data.Data());
  const std::string what = "setting " + AddressText(a) + " on " + Describe(id);
  if (CheckStatus(step, what, status)) return;
  host_.WaitForIdle();  // deferred writes are applied and announced before the next step
  out_ << "set " << Describe(id) << " " << QuotedFourCC(a.mSelector) << " = " << TypedValueText(data.Bytes(), type)
       << "\n";
}

void ScenarioRunner::CheckStored(const ScenarioStep& step, CorvailObjectID id, const CorvailPropertyAddress& a,
                                 ValueType type) {
  // A simulated object's value keeps its kind: one of the other would be read as it is not.
  const StoredKind stored = StoredKindOf(host_, id, a);
  if (stored == StoredKind::kUnknown || (stored == StoredKind::kObject) == (type == ValueType::kFramework)) return;
  throw InputError(step.Where(source_) + TypeChoiceText(step, "value", type) + " cannot write " + AddressText(a) +
                   " of " + Describe(id) + ": it holds " + StoredText(id, a, stored));
}

bool ScenarioRunner::CheckStatus(const ScenarioStep& step, const std::string& what, CorvailStatus status) {
  if (!step.args.contains("status")) {
    if (status != kCorvailHardwareNoError)
      throw RunError(step.Where(source_) + what + " failed: " + StatusText(status));
    return false;
  }
  const json& expected = step.args["status"];
  const CorvailStatus wanted = expected.is_string() ? static_cast<CorvailStatus>(CodeOf(expected.get<std::string>()))
                                                    : expected.get<CorvailStatus>();
  if (status != wanted) {
    throw RunError(step.Where(source_) + what + " returned " + StatusText(status) + ", expected " + StatusText(wanted));
  }
  host_.WaitForIdle();
  out_ << what << ": " << StatusText(status) << " (as expected)\n";
  return status != kCorvailHardwareNoError;
}

void ScenarioRunner::SetWithReply(const ScenarioStep& step, CorvailObjectID id, const CorvailPropertyAddress& a) {
  const json given = ResolvePortReferences(step.args["value"]);
  const json request = CodesAsNumbers(given);
  QBTypeRef dictionary = JsonToFramework(request);
  PlugInRequestData record;
  record.mRequestValue = reinterpret_cast<uintptr_t>(dictionary);
  record.mRequestSize = sizeof(QBTypeRef);
  QBTypeRef reply = nullptr;
  record.mReply = &reply;
  record.mReplySize = sizeof(reply);
  const CorvailStatus status = CorvailObjectSetPropertyData(id, &a, 0, nullptr, sizeof(record), &record);
  QBRelease(dictionary);
  const json replied = reply != nullptr ? NumbersAsCodes(FrameworkToJson(reply)) : json();
  if (reply != nullptr) QBRelease(reply);
  const std::string what = "setting " + AddressText(a) + " on " + Describe(id);
  if (CheckStatus(step, what, status)) return;
  host_.WaitForPlugInToSettle(plugIn_);
  out_ << "set " << Describe(id) << " " << QuotedFourCC(a.mSelector) << " = " << tellix::PrintedJson(given) << "\n";
  out_ << "reply " << tellix::PrintedJson(replied) << "\n";
  if (!step.args.contains("expect")) return;
  if (!replied.is_object()) throw RunError(step.Where(source_) + "no reply dictionary came back");
  // null asks only that the key is there.
  for (const auto& item : step.args["expect"].items()) {
    const auto found = replied.find(item.key());
    if (found == replied.end()) {
      throw RunError(step.Where(source_) + "the reply has no " + tellix::QuotedText(item.key()));
    }
    if (!item.value().is_null() && !ValuesMatch(*found, item.value())) {
      throw RunError(step.Where(source_) + "expected the reply's " + tellix::QuotedText(item.key()) + " to be " +
                     tellix::PrintedJsonIn(item.value(), step.text, {{"expect"}, {item.key()}}) + ", got " +
                     tellix::PrintedJson(*found));
    }
  }
}

void ScenarioRunner::Get(const ScenarioStep& step) {
  const CorvailObjectID id = TargetOf(step);
  const CorvailPropertyAddress a = AddressOf(step);
  if (!step.args.contains("status") && !CorvailObjectHasProperty(id, &a)) {
    throw InputError(step.Where(source_) + Describe(id) + " has no property " + AddressText(a));
  }
  std::vector<uint8_t> bytes;
  const json request = step.args.contains("request") ? ResolvePortReferences(step.args["request"]) : json();
  const CorvailStatus status = ReadProperty(id, a, QualifierOf(step.args, request), &bytes);
  if (CheckStatus(step, "reading " + AddressText(a) + " of " + Describe(id), status)) return;
  // The reference the read handed over, if the value is one: the host knows its own values; of a
  // plug-in's, only a live framework object is taken for one (reading a number as one would
  // dereference it).
  const StoredKind stored = StoredKindOf(host_, id, a);
  std::unique_ptr<const void, void (*)(const void*)> object(nullptr, [](const void* o) { QBRelease(o); });
  if (bytes.size() == sizeof(QBTypeRef) && stored != StoredKind::kRaw) {
    QBTypeRef ref = nullptr;
    std::memcpy(&ref, bytes.data(), sizeof ref);
    if (stored == StoredKind::kObject || QBDebugIsObject(ref)) object.reset(ref);
  }
  // A framework object is read as one, whatever the expectation; raw data in the step's type, else
  // the one its expectation infers, else the selector's. A type the value cannot have is the step's
  // mistake, found only now: it would read a reference as numbers, or numbers as a reference.
  ValueType type = ValueType::kBytes;
  const char* chosenBy = nullptr;  // the key whose value chose the type
  if (step.args.contains("type")) {
    type = StepValueType(step.args, "type", json());
    chosenBy = "type";
  } else if (object != nullptr) {
    type = ValueType::kFramework;
  } else if (step.args.contains("expect")) {
    type = ReadTypeFor(step.args["expect"], bytes.size(), a.mSelector);
    chosenBy = "expect";
  } else if (const ValueType known = KnownTypeOf(a.mSelector, bytes.size()); known != ValueType::kBytes) {
    type = known;
  } else if (bytes.size() % sizeof(uint32_t) == 0) {
    type = ValueType::kU32;
  }
  const auto cannotRead = [&](const std::string& why) {
    return InputError(step.Where(source_) + TypeChoiceText(step, chosenBy, type) + " cannot read " + AddressText(a) +
                      " of " + Describe(id) + ": " + why);
  };
  if ((type == ValueType::kFramework) != (object != nullptr)) {
    throw cannotRead("it holds " + HeldText(object.get(), bytes.size()));
  }
  const std::string text = TypedValueText(bytes, type);
  // Decoding a framework value releases the reference; any other reading leaves it to the guard.
  if (type == ValueType::kFramework) object.release();
  json value;
  try {
    value = DecodeValue(bytes, type);
  } catch (const std::invalid_argument& e) {
    throw cannotRead(e.what());
  }
  // An object ID may be expected by name or UID; anything else is read as a value of the type is
  // written, and so compared as it reads back. A type the step did not name is known only now, and
  // so is an expectation it cannot read.
  const bool byName = step.args.contains("expect") && step.args["expect"].is_string() && value.is_number_unsigned() &&
                      type == ValueType::kU32;
  json expectedValue;
  // An object named is found before the value prints, as an expectation read is.
  const CorvailObjectID expectedObject = byName ? Resolve(step.args["expect"]) : 0;
  try {
    if (step.args.contains("expect") && !byName) expectedValue = ValueAsRead(step.args["expect"], type);
  } catch (const tellix::JsonPathError& e) {
    throw InputError(step.Where(source_) + "'expect', read as \"" + ValueTypeName(type) +
                     "\": " + e.WhatIn(step.text, {{"expect"}}));
  } catch (const std::invalid_argument& e) {
    throw InputError(step.Where(source_) + "'expect', read as \"" + ValueTypeName(type) + "\": " + e.what());
  }
  // The process ID differs from run to run; the dump's word does not.
  const std::string held =
      value.is_number_integer() ? corvail::ThisProcessText(a.mSelector, value.get<int64_t>()) : std::string();
  const std::string shown = held.empty() ? text : held;
  out_ << "get " << Describe(id) << " " << QuotedFourCC(a.mSelector) << " = " << shown << "\n";
  if (step.args.contains("portTypes")) {
    std::vector<std::string> expected = step.args["portTypes"].get<std::vector<std::string>>();
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> types;
    // A value of another kind is the step's mistake, as a type it cannot have is.
    if (!PortTypesOf(value, &types)) {
      throw InputError(step.Where(source_) + "'portTypes' compares the types of a list of ports, and " +
                       AddressText(a) + " of " + Describe(id) + " holds " + shown);
    }
    if (types != expected) {
      throw RunError(step.Where(source_) + "expected " + AddressText(a) + " of " + Describe(id) + " to list ports " +
                     CodesText(expected) + ", got " + CodesText(types));
    }
    out_ << "ports " << CodesText(types) << " (as expected)\n";
  }
  if (!step.args.contains("expect")) return;
  if (byName) {
    if (value.get<CorvailObjectID>() != expectedObject) {
      throw RunError(step.Where(source_) + "expected " + AddressText(a) + " of " + Describe(id) + " to be " +
                     Describe(expectedObject) + ", got " + shown);
    }
    return;
  }
  if (!ValuesMatch(value, expectedValue)) {
    throw RunError(step.Where(source_) + "expected " + AddressText(a) + " of " + Describe(id) + " to be " +
                   tellix::PrintedJsonIn(step.args["expect"], step.text, {{"expect"}}) + ", got " + shown);
  }
}

void ScenarioRunner::GetWithin(const ScenarioStep& step) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(step.args["within"].get<uint64_t>());
  // The reads that do not pass print nothing; the last one prints what it found.
  struct Redirect {
    std::ostream& out;
    std::streambuf* const kept;
    Redirect(std::ostream& o, std::streambuf* to) : out(o), kept(o.rdbuf(to)) {}
    ~Redirect() { out.rdbuf(kept); }
  };
  for (;;) {
    std::ostringstream attempt;
    try {
      const Redirect redirect(out_, attempt.rdbuf());
      Get(step);
    } catch (const std::runtime_error& e) {
      // What the plug-in may yet do on its threads: the value, or a port it publishes.
      if (dynamic_cast<const RunError*>(&e) == nullptr && dynamic_cast<const PortReferenceMiss*>(&e) == nullptr) throw;
      if (std::chrono::steady_clock::now() >= deadline) {
        out_ << attempt.str();
        throw;
      }
      SettlePlugIn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // leaves the plug-in's threads the processor
      continue;
    }
    out_ << attempt.str();
    return;
  }
}

}  // namespace orvexhost
