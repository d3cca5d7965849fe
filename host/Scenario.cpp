#include "Scenario.h"

#include "HostOptions.h"
#include "PropertyValue.h"
#include "corvail/Clock.h"
#include "corvail/CorvailHost.h"
#include "corvail/IOSource.h"
#include "harvold/HID.h"
#include "services/BluetoothAudio.h"
#include "services/OstrelAudio.h"
#include "tellix/Profile.h"
#include "tellix/ProfileKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

namespace orvexhost {
namespace {

using nlohmann::json;
using tellix::QuotedText;

// What a key of a step may hold.
enum class KeyKind {
  kObjectRef,  // object ID (number) or name / UID (string)
  kFourCC,     // four-character string
  kUInt,       // non-negative integer
  kNumber,     // a number read as a double
  kFloat,      // a number read as a 32-bit float
  kString,
  kBool,
  kObject,    // JSON object
  kFields,    // JSON object whose keys are each compared with what the step reads: one of none compares nothing
  kStatus,    // a host status: a four-character string or an integer
  kCodes,     // an array of four-character strings
  kRefs,      // a non-empty array of object references (numbers or names)
  kElements,  // a non-empty array of element references, or of {"device", "element", "gain"} objects
  kLevels,    // a number, or an array of numbers (one per channel)
  kAny,
};

// When a key is read, other than always: why this step leaves it unread ("works only with ..."),
// or empty when the step reads it. keys is the object that holds the key.
using UnreadWhy = std::string (*)(const json& keys, const char* key);

struct KeyRule {
  const char* name;
  KeyKind kind;
  bool required;
  // The key takes effect only beside one of these (none: beside anything).
  std::vector<const char*> with = {};
  // And only when the step's values let it be read. A key that works only with another comes after
  // it in the table and needs none of the other's reasons: the other is named first.
  UnreadWhy unread = nullptr;
};

struct OpRule {
  const char* op;
  std::vector<KeyRule> keys;
  // Keys of which the step gives exactly one (none: no such choice).
  std::vector<const char*> oneOf = {};
  // Keys of which an expectation gives at least one: without, it would compare nothing.
  std::vector<const char*> anyOf = {};
};

bool IsSineInput(const json& keys) { return keys.value("input", std::string("sine")) == "sine"; }

// A sine's frequency and amplitude: any other input plays as it is.
std::string UnlessSine(const json& keys, const char*) {
  return IsSineInput(keys) ? std::string() : "works only with a sine (\"input\": \"sine\", the default)";
}

// What a set or get compares: a status it expects other than success ends the step at the call.
std::string UnlessCallSucceeds(const json& keys, const char*) {
  const auto status = keys.find("status");
  if (status == keys.end() || (status->is_number_integer() && status->get<int64_t>() == 0)) return std::string();
  return "works only when the call succeeds, and the step expects it to return " + status->dump() +
         ": the step ends there";
}

// 'rtcf' and 'iupd' send their request dictionary as it is, with no qualifier.
bool IsRequestSet(const json& keys) {
  const std::string selector = keys.value("selector", std::string());
  return selector == "rtcf" || selector == "iupd";
}
std::string UnlessPlainSet(const json& keys, const char*) {
  return IsRequestSet(keys) ? "works only with a value that is not the request dictionary of 'rtcf' or 'iupd'"
                            : std::string();
}
std::string UnlessRequestSet(const json& keys, const char* key) {
  if (IsRequestSet(keys)) return UnlessCallSucceeds(keys, key);
  return "works only with 'rtcf' or 'iupd', whose reply it checks";
}

std::string BluetoothKeyUnread(const json& keys, const char* key);

// expectOutput and expectInput: what a device's streams carried.
std::vector<KeyRule> SignalExpectationKeys() {
  const auto perChannelLevels = [](const json& keys, const char* key) {
    if (!keys.contains("channel") || !keys[key].is_array()) return std::string();
    return std::string("works only as one number beside 'channel', which compares that one channel");
  };
  return {{"device", KeyKind::kObjectRef, true},
          {"frames", KeyKind::kUInt, false},
          {"minFrames", KeyKind::kUInt, false},
          {"nonSilent", KeyKind::kBool, false},
          {"channel", KeyKind::kUInt, false, {"nonSilent", "peak", "rms"}},
          {"peak", KeyKind::kLevels, false, {}, perChannelLevels},
          {"rms", KeyKind::kLevels, false, {}, perChannelLevels},
          {"tolerance", KeyKind::kFloat, false, {"peak", "rms", "match"}},
          {"match", KeyKind::kObject, false},
          {"gain", KeyKind::kFloat, false, {"match"}},
          {"stream", KeyKind::kUInt, false},
          {"element", KeyKind::kObjectRef, false}};
}

const std::vector<OpRule>& OpRules() {
  static const std::vector<const char*> kSignalComparisons = {"frames", "minFrames", "nonSilent",
                                                              "peak",   "rms",       "match"};
  static const std::vector<OpRule> kRules = {
      {"set",
       {{"object", KeyKind::kObjectRef, true},
        {"selector", KeyKind::kFourCC, true},
        {"scope", KeyKind::kFourCC, false},
        {"element", KeyKind::kUInt, false},
        {"qualifier", KeyKind::kAny, false, {}, UnlessPlainSet},
        {"qualifierType", KeyKind::kString, false, {"qualifier"}},
        {"value", KeyKind::kAny, true},
        {"type", KeyKind::kString, false, {}, UnlessPlainSet},
        {"expect", KeyKind::kFields, false, {}, UnlessRequestSet},
        {"status", KeyKind::kStatus, false}}},
      {"get",
       {{"object", KeyKind::kObjectRef, true},
        {"selector", KeyKind::kFourCC, true},
        {"scope", KeyKind::kFourCC, false},
        {"element", KeyKind::kUInt, false},
        {"qualifier", KeyKind::kAny, false},
        {"qualifierType", KeyKind::kString, false, {"qualifier"}},
        {"request", KeyKind::kObject, false},
        {"type", KeyKind::kString, false, {}, UnlessCallSucceeds},
        {"expect", KeyKind::kAny, false, {}, UnlessCallSucceeds},
        {"portTypes", KeyKind::kCodes, false, {}, UnlessCallSucceeds},
        {"status", KeyKind::kStatus, false},
        {"within", KeyKind::kUInt, false, {"expect"}}}},
      {"start",
       {{"device", KeyKind::kObjectRef, true},
        {"input", KeyKind::kString, false},
        {"frequency", KeyKind::kNumber, false, {}, UnlessSine},
        {"amplitude", KeyKind::kFloat, false, {}, UnlessSine}}},
      {"stop", {{"device", KeyKind::kObjectRef, true}}},
      {"wait",
       {{"ms", KeyKind::kUInt, false},
        {"cycles", KeyKind::kUInt, false},
        {"device", KeyKind::kObjectRef, false, {"cycles"}}},
       {"ms", "cycles"}},
      {"addDevice", {{"device", KeyKind::kObject, true}}},
      {"removeDevice", {{"device", KeyKind::kObjectRef, true}}},
      {"changeDeviceProperty",
       {{"device", KeyKind::kObjectRef, true},
        {"selector", KeyKind::kFourCC, true},
        {"scope", KeyKind::kFourCC, false},
        {"element", KeyKind::kUInt, false},
        {"value", KeyKind::kAny, true},
        {"type", KeyKind::kString, false}}},
      {"notify", {{"name", KeyKind::kString, true}, {"state", KeyKind::kUInt, false}}},
      {"hid", {{"service", KeyKind::kString, true}, {"usage", KeyKind::kString, true}, {"down", KeyKind::kBool, true}}},
      {"accessory",
       {{"transports", KeyKind::kAny, false},
        {"sampleRates", KeyKind::kAny, false},
        {"statuses", KeyKind::kObject, false}}},
      {"preference",
       {{"domain", KeyKind::kString, true}, {"key", KeyKind::kString, true}, {"value", KeyKind::kAny, true}}},
      {"dump", {{"object", KeyKind::kObjectRef, false}}},
      {"bluetooth",
       {{"action", KeyKind::kString, true},
        {"accessory", KeyKind::kString, true},
        {"profiles", KeyKind::kCodes, false, {}, BluetoothKeyUnread},
        {"primary", KeyKind::kUInt, false, {}, BluetoothKeyUnread},
        {"secondary", KeyKind::kUInt, false, {}, BluetoothKeyUnread},
        {"ownership", KeyKind::kUInt, false, {}, BluetoothKeyUnread},
        {"decibels", KeyKind::kFloat, false, {}, BluetoothKeyUnread}}},
      {"expectOutput", SignalExpectationKeys(), {}, kSignalComparisons},
      {"expectInput", SignalExpectationKeys(), {}, kSignalComparisons},
      {"plug", {{"device", KeyKind::kObjectRef, true}}},
      {"unplug", {{"device", KeyKind::kObjectRef, true}}},
      {"expectRoute",
       {{"device", KeyKind::kObjectRef, false, {"output", "input"}},
        {"category", KeyKind::kFourCC, false},
        {"mode", KeyKind::kFourCC, false},
        {"output", KeyKind::kCodes, false},
        {"input", KeyKind::kCodes, false}},
       {},
       {"category", "mode", "output", "input"}},
      {"expectContinuity",
       {{"device", KeyKind::kObjectRef, true},
        {"stream", KeyKind::kUInt, false},
        {"elements", KeyKind::kElements, true},
        {"maxLost", KeyKind::kUInt, true}}},
      {"expectLog",
       {{"subsystem", KeyKind::kString, true},
        {"category", KeyKind::kString, false},
        {"level", KeyKind::kString, true},
        {"text", KeyKind::kString, true},
        {"since", KeyKind::kString, false},
        {"count", KeyKind::kUInt, false}}},
      {"expectNotification",
       {{"name", KeyKind::kString, true}, {"since", KeyKind::kString, false}, {"count", KeyKind::kUInt, false}}},
  };
  return kRules;
}

const char* KindName(KeyKind kind) {
  switch (kind) {
    case KeyKind::kObjectRef: return "an object ID or a name";
    case KeyKind::kFourCC: return "a four-character string";
    case KeyKind::kUInt: return "a non-negative integer";
    case KeyKind::kNumber:
    case KeyKind::kFloat:
      return "a number";
    case KeyKind::kString: return "a string";
    case KeyKind::kBool: return "true or false";
    case KeyKind::kObject:
    case KeyKind::kFields:
      return "an object";
    case KeyKind::kStatus: return "a four-character string or an integer";
    case KeyKind::kCodes: return "an array of four-character strings";
    case KeyKind::kRefs: return "a non-empty array of numbers or names";
    case KeyKind::kElements:
      return "a non-empty array of numbers, names or {\"device\", \"element\", \"gain\"} objects";
    case KeyKind::kLevels: return "a number or an array of numbers";
    case KeyKind::kAny: return "a value";
  }
  return "a value";
}

bool HasKind(const json& v, KeyKind kind) {
  switch (kind) {
    case KeyKind::kObjectRef:
      return (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFFFFFFLL) ||
             (v.is_string() && !v.get_ref<const std::string&>().empty());
    case KeyKind::kFourCC: return v.is_string() && v.get_ref<const std::string&>().size() == 4;
    case KeyKind::kUInt:
      return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
    case KeyKind::kNumber:
    case KeyKind::kFloat:
      return v.is_number();
    case KeyKind::kString: return v.is_string();
    case KeyKind::kBool: return v.is_boolean();
    case KeyKind::kObject:
    case KeyKind::kFields:
      return v.is_object();
    case KeyKind::kStatus:
      return (v.is_number_integer() && v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= UINT32_MAX &&
              !(v.is_number_unsigned() && v.get<uint64_t>() > UINT32_MAX)) ||
             HasKind(v, KeyKind::kFourCC);
    case KeyKind::kCodes:
      return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return HasKind(e, KeyKind::kFourCC); });
    case KeyKind::kRefs:
      return v.is_array() && !v.empty() &&
             std::all_of(v.begin(), v.end(), [](const json& e) { return HasKind(e, KeyKind::kObjectRef); });
    case KeyKind::kElements:
      return v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), [](const json& e) {
        if (HasKind(e, KeyKind::kObjectRef)) return true;
        if (!e.is_object() || !e.contains("element") || !HasKind(e["element"], KeyKind::kObjectRef)) return false;
        for (const auto& item : e.items()) {
          // A gain is judged apart (CheckNumbers), saying what is wrong with it.
          const bool known = item.key() == "element" || item.key() == "gain" ||
                             (item.key() == "device" && HasKind(item.value(), KeyKind::kObjectRef));
          if (!known) return false;
        }
        return true;
      });
    case KeyKind::kLevels:
      return v.is_number() ||
             (v.is_array() && !v.empty() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); }));
    case KeyKind::kAny: return true;
  }
  return false;
}

// The first key of rules that holder gives and nothing would read, and why (none: key null): a key
// whose effect needs another key that is not there, or that the step's values leave unread.
struct Unread {
  const char* key = nullptr;
  std::string why;
};

// "'a', 'b' or 'c'": keys as a message names them, the last after the word given.
std::string KeyList(const std::vector<const char*>& keys, const char* last) {
  std::string list;
  for (size_t i = 0; i < keys.size(); ++i) {
    list += std::string(i == 0 ? "" : i + 1 == keys.size() ? last : ", ") + "'" + keys[i] + "'";
  }
  return list;
}

Unread FirstUnread(const std::vector<KeyRule>& rules, const json& holder) {
  for (const KeyRule& rule : rules) {
    if (!holder.contains(rule.name)) continue;
    if (!rule.with.empty() &&
        std::none_of(rule.with.begin(), rule.with.end(), [&](const char* k) { return holder.contains(k); })) {
      return {rule.name, "works only with " + KeyList(rule.with, " or ")};
    }
    if (rule.unread == nullptr) continue;
    std::string why = rule.unread(holder, rule.name);
    if (!why.empty()) return {rule.name, std::move(why)};
  }
  return {};
}

// " (did you mean 'x'?)" when a known key is that near, else nothing. A key longer than any
// sane one is no misspelling, and the search's cost grows with its length.
std::string MeantText(const std::string& key, const std::vector<std::string>& known) {
  if (key.size() > tellix::kMaxSuggestedKeyBytes) return std::string();
  const std::string nearest = tellix::NearestKey(key, known);
  return nearest.empty() ? std::string() : " (did you mean " + QuotedText(nearest) + "?)";
}

// Where a number stands in its step, as a refusal names it: a key of the step (a level in its list
// too) as 'key', a key below another as its path.
std::string NumberPlace(const tellix::JsonPath& at) {
  const bool own = std::all_of(at.begin() + 1, at.end(), [](const tellix::JsonPathStep& s) { return s.isIndex; });
  return own ? "'" + at.front().key + "'" : tellix::JsonPathText(at);
}

// A number of the step as the type it becomes when the step runs, read as every number is: an
// integer that type cannot hold exactly, or a float beyond its range or that becomes 0, is refused
// as the step writes it. at: where it stands in the step.
template <typename T>
void CheckNumberAs(const ScenarioStep& step, const std::string& source, const json& number,
                   const tellix::JsonPath& at) {
  T value{};
  std::string why;
  if (tellix::ReadNumber(number, &value, &why)) return;
  throw InputError(step.Where(source) + NumberPlace(at) + ": " + tellix::ValueTextIn(number, step.text, at) + " " +
                   why);
}

// The numbers a value of its kind holds (at: where it stands), each as the type it becomes: a level
// is compared as a 32-bit float (a gain as an infinite one would have a silent frame match
// anything), and an element's gain is the 32-bit float a processing chain scales by.
void CheckNumbers(const ScenarioStep& step, const std::string& source, KeyKind kind, const json& value,
                  const tellix::JsonPath& at) {
  const auto each = [&](const auto& check) {
    if (!value.is_array()) return check(value, at);
    for (size_t i = 0; i < value.size(); ++i) check(value[i], at + tellix::JsonPath{{std::string(), i, true}});
  };
  switch (kind) {
    case KeyKind::kNumber:
      return CheckNumberAs<double>(step, source, value, at);
    case KeyKind::kFloat:
      return CheckNumberAs<float>(step, source, value, at);
    case KeyKind::kLevels:
      return each(
          [&](const json& level, const tellix::JsonPath& place) { CheckNumberAs<float>(step, source, level, place); });
    case KeyKind::kElements:
      return each([&](const json& element, const tellix::JsonPath& place) {
        if (!element.is_object() || !element.contains("gain")) return;
        const json& gain = element["gain"];
        const tellix::JsonPath gainAt = place + tellix::JsonPath{{"gain"}};
        if (gain.is_number()) CheckNumberAs<float>(step, source, gain, gainAt);
        if (!gain.is_number() || !(gain.get<double>() > 0.0)) {
          throw InputError(step.Where(source) + NumberPlace(gainAt) + " is a 32-bit float above 0, not " +
                           tellix::ValueTextIn(gain, step.text, gainAt));
        }
      });
    default:
      return;
  }
}

// "match": {"input": "sine" | WAV path, "frequency", "amplitude"}, the signal start plays.
void CheckMatch(const ScenarioStep& step, const std::string& source) {
  static const std::vector<KeyRule> kKeys = {{"input", KeyKind::kString, false},
                                             {"frequency", KeyKind::kNumber, false, {}, UnlessSine},
                                             {"amplitude", KeyKind::kFloat, false, {}, UnlessSine}};
  const json& match = step.args["match"];
  for (const auto& item : match.items()) {
    const std::string& key = item.key();
    const auto rule = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyRule& k) { return key == k.name; });
    if (rule == kKeys.end()) {
      throw InputError(step.Where(source) + "'match' takes \"input\", \"frequency\" and \"amplitude\", not " +
                       QuotedText(key));
    }
    if (!HasKind(item.value(), rule->kind)) {
      throw InputError(step.Where(source) + "'match': \"" + key + "\" must be " + KindName(rule->kind) + ", not " +
                       tellix::ValueTextIn(item.value(), step.text, {{"match"}, {key}}));
    }
    CheckNumbers(step, source, rule->kind, item.value(), {{"match"}, {key}});
  }
  const bool sine = match.value("input", std::string("sine")) == "sine";
  const bool silent = match.contains("amplitude") && match["amplitude"].is_number() && match["amplitude"] == 0;
  if (match.value("input", std::string("sine")) == "silence" || (sine && silent)) {
    throw InputError(step.Where(source) + "'match' of silence" + (silent ? " (an amplitude of 0)" : "") +
                     ": use 'nonSilent': false");
  }
  // A signal matched is no silence: the two could never both hold.
  if (step.args.contains("nonSilent") && step.args["nonSilent"] == false) {
    throw InputError(step.Where(source) + "'match' compares a signal, and 'nonSilent': false expects silence");
  }
  const Unread unread = FirstUnread(kKeys, match);
  if (unread.key != nullptr) throw InputError(step.Where(source) + "'match': \"" + unread.key + "\" " + unread.why);
}

// The values an accessory's headset reports: its in-ear states, its ownership, its volume; each
// refused as text (the step's own, from its start) gives it.
void CheckBluetooth(const ScenarioStep& step, const std::string& source, std::string_view text) {
  const auto given = [&](const char* key) { return tellix::ValueTextIn(step.args[key], text, {{key}}); };
  for (const char* key : {"primary", "secondary"}) {
    if (step.args.contains(key) && step.args[key].get<uint64_t>() > services::kBluetoothInEarMost) {
      throw InputError(step.Where(source) + "'" + key + "' is an in-ear state from 0 to " +
                       std::to_string(services::kBluetoothInEarMost) + ", not " + given(key));
    }
  }
  if (step.args.contains("ownership") && step.args["ownership"].get<uint64_t>() > services::kBluetoothOwnershipMost) {
    throw InputError(step.Where(source) + "'ownership' is 0 (not owned) or 1 (owned), not " + given("ownership"));
  }
  if (step.args.contains("decibels")) {
    float decibels = 0.0f;
    std::string why;
    tellix::ReadNumber(step.args["decibels"], &decibels, &why);  // CheckNumbers saw that it becomes one
    if (!(decibels >= services::kBluetoothLeastDecibels && decibels <= services::kBluetoothMostDecibels)) {
      std::ostringstream out;
      out << step.Where(source) << "'decibels' is within the headset's range [" << services::kBluetoothLeastDecibels
          << ", " << services::kBluetoothMostDecibels << "], not " << given("decibels");
      throw InputError(out.str());
    }
  }
}

// What the bluetooth step's actions are, and the keys each needs.
struct BluetoothAction {
  const char* name;
  std::vector<const char*> needs;
  std::vector<const char*> takes = {};  // read when given
};
const std::vector<BluetoothAction>& BluetoothActions() {
  static const std::vector<BluetoothAction> kActions = {{"connect", {}},
                                                        {"disconnect", {}},
                                                        {"profiles", {}, {"profiles"}},
                                                        {"inEar", {"primary", "secondary"}},
                                                        {"ownership", {"ownership"}},
                                                        {"take", {}},
                                                        {"relinquish", {}},
                                                        {"volume", {"decibels"}}};
  return kActions;
}

bool ActionReads(const BluetoothAction& action, const std::string& key) {
  for (const auto* keys : {&action.needs, &action.takes}) {
    for (const char* k : *keys) {
      if (key == k) return true;
    }
  }
  return false;
}

// An action's own keys: another action leaves them unread (an unknown action is refused apart).
std::string BluetoothKeyUnread(const json& keys, const char* key) {
  const std::string action = keys.value("action", std::string());
  std::string readers;
  for (const BluetoothAction& a : BluetoothActions()) {
    if (a.name == action && ActionReads(a, key)) return std::string();
    if (ActionReads(a, key)) readers += std::string(readers.empty() ? "" : " or ") + "\"" + a.name + "\"";
  }
  for (const BluetoothAction& a : BluetoothActions()) {
    if (a.name == action) return "works only with the " + readers + " action";
  }
  return std::string();
}

void CheckBluetoothAction(const ScenarioStep& step, const std::string& source) {
  const std::string& action = step.args["action"].get_ref<const std::string&>();
  std::vector<std::string> names;
  for (const BluetoothAction& a : BluetoothActions()) {
    names.push_back(a.name);
    if (action != a.name) continue;
    for (const char* key : a.needs) {
      if (!step.args.contains(key)) throw InputError(step.Where(source) + "\"" + action + "\" needs \"" + key + "\"");
    }
    return;
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  throw InputError(step.Where(source) + "unknown bluetooth action " + QuotedText(action) + " (" + list + ")" +
                   MeantText(action, names));
}

// A request dictionary: its top-level values are codes, a number fitting in 32 bits (a wider one
// would reach the plug-in cut to its low bytes), and the whole has a framework form.
void CheckRequest(const ScenarioStep& step, const std::string& source, const json& request) {
  for (const auto& item : request.items()) {
    const json& value = item.value();
    if ((value.is_number_unsigned() && value.get<uint64_t>() > UINT32_MAX) ||
        (value.is_number_integer() && value.get<int64_t>() < INT32_MIN)) {
      throw InputError(step.Where(source) + "the request's " + QuotedText(item.key()) + " is " + value.dump() +
                       ", wider than a 32-bit code");
    }
  }
  QBRelease(JsonToFramework(request));
}

// What a set expects of its reply's keys is what a reply can hold: a framework form, or null (the
// key only present).
void CheckReplyExpected(const ScenarioStep& step, const std::string& source, const json& expected) {
  for (const auto& item : expected.items()) {
    if (item.value().is_null()) continue;
    try {
      QBRelease(JsonToFramework(item.value()));
    } catch (const std::invalid_argument& e) {
      throw InputError(step.Where(source) + "'expect' " + QuotedText(item.key()) + ": no reply holds it: " + e.what());
    }
  }
}

// The values a step hands over take their type's form, as the step encodes them when it runs; a
// number that does not fit is printed as text (the step's own, from its start) gives it.
void CheckValues(const ScenarioStep& step, const std::string& source, std::string_view text) {
  const json& s = step.args;
  const bool request = step.op == "set" && IsRequestSet(s);
  const auto encode = [&](const char* key, const char* typeKey) {
    try {
      EncodeValue(s[key], StepValueType(s, typeKey, s[key]));
    } catch (const tellix::JsonPathError& e) {
      throw InputError(step.Where(source) + e.WhatIn(text, {{key}}));
    }
  };
  try {
    if ((step.op == "set" && !request) || step.op == "changeDeviceProperty") encode("value", "type");
    if (s.contains("qualifier")) encode("qualifier", "qualifierType");
    if (request) CheckRequest(step, source, s["value"]);
    if (request && s.contains("expect")) CheckReplyExpected(step, source, s["expect"]);
    if (s.contains("request")) CheckRequest(step, source, s["request"]);
    if (step.op == "preference" && !s["value"].is_null()) QBRelease(JsonToFramework(s["value"]));
  } catch (const std::invalid_argument& e) {
    throw InputError(step.Where(source) + e.what());
  }
  // What a get expects in a type it names is read as a value of that type is written; with none
  // named, as the property's type, which the run learns: what no type reads (a null) would fail
  // whatever the run finds, and is refused now.
  if (step.op != "get" || !s.contains("expect")) return;
  if (!s.contains("type")) {
    std::string why;
    for (int type = 0; type <= static_cast<int>(ValueType::kFramework); ++type) {
      try {
        ValueAsRead(s["expect"], static_cast<ValueType>(type));
        return;
      } catch (const std::exception& e) {
        why = e.what();
      }
    }
    throw InputError(step.Where(source) + "'expect' is read as the property's type, and no type reads it (as \"" +
                     ValueTypeName(ValueType::kFramework) + "\": " + why + ")");
  }
  try {
    ValueAsRead(s["expect"], StepValueType(s, "type", s["expect"]));
  } catch (const tellix::JsonPathError& e) {
    throw InputError(step.Where(source) + "'expect': " + e.WhatIn(text, {{"expect"}}));
  } catch (const std::invalid_argument& e) {
    throw InputError(step.Where(source) + "'expect': " + e.what());
  }
}

// What a start step plays, or a match compares with (at: where its keys stand in the step): a sine
// (a frequency above 0, an amplitude within [0, 1], each as the type the generator takes;
// whether its stream's rate carries it is known when the step runs), silence, a ramp, else a WAV
// file, read here as the step reads it (once per file: readFiles holds those read).
void CheckInput(const ScenarioStep& step, const std::string& source, const tellix::JsonPath& at,
                std::set<std::string>* readFiles) {
  const json& keys = at.empty() ? step.args : step.args[at.front().key];
  const std::string input = keys.value("input", std::string("sine"));
  if (input == "sine") {
    const auto refuse = [&](const char* key, const char* range) {
      throw InputError(step.Where(source) + "a sine's " + key + " is " + range + ", not " +
                       tellix::ValueTextIn(keys[key], step.text, at + tellix::JsonPath{{key}}));
    };
    if (keys.contains("frequency") && !(SineFrequency(keys) > 0)) refuse("frequency", "above 0");
    const float amplitude = SineAmplitude(keys);
    if (keys.contains("amplitude") && !(amplitude >= 0 && amplitude <= 1)) refuse("amplitude", "within [0, 1]");
    return;
  }
  if (IsGeneratedInput(input)) return;
  const std::string where = step.Where(source) + "cannot use input " + QuotedText(input) + ": ";
  if (input.size() > PATH_MAX) throw InputError(where + "no file has a name that long");
  const std::string path = StepFilePath(std::filesystem::path(source).parent_path().string(), input);
  if (!readFiles->insert(path).second) return;
  std::unique_ptr<corvail::InputSource> file;
  std::string error;
  if (!corvail::MakeFileSource(path, false, &file, &error)) throw InputError(where + error);
}

// What the log drops never reaches the records: a step asking for it is the scenario's mistake,
// though only some of the handles it covers drop their lines.
void CheckLogged(const ScenarioStep& step, const std::string& source) {
  const std::string& subsystem = step.args["subsystem"].get_ref<const std::string&>();
  const logging::Type level = *ParseLogLevel(step.args["level"].get<std::string>());
  const bool byCategory = step.args.contains("category");
  const std::string category = TrimmedCategory(step.args.value("category", std::string()));
  const std::vector<logging::DroppedLines> dropped =
      logging::Dropped(subsystem.c_str(), byCategory ? category.c_str() : nullptr, level, tellix::kMaxEchoBytes);
  if (dropped.empty()) return;
  std::string why;
  std::string remedies;
  for (const logging::DroppedLines& lines : dropped) {
    why += why.empty() ? ": " : "; ";
    why += (lines.entry.empty() ? "no entry logs" : lines.entry + " drops") + " those of " + lines.handles;
    remedies += (remedies.empty() ? "" : &lines == &dropped.back() ? " and " : ", ") + QuotedText(lines.remedy);
  }
  // An entry's subsystem ends at its first ':': one that holds a ':' cannot be named.
  const std::string remedy = subsystem.find(':') == std::string::npos
                                 ? "; adding " + remedies + " to ORVEX_LOG logs them"
                                 : "; and no ORVEX_LOG entry can name a subsystem that holds ':'";
  throw InputError(step.Where(source) + logging::TypeName(level) + " lines of " +
                   FieldText(subsystem, ':', tellix::kMaxEchoBytes) +
                   (byCategory ? ":" + FieldText(category, ':', tellix::kMaxEchoBytes) : "") +
                   " are not logged in this run" + why + remedy);
}

// A number of the step, as its text writes it.
std::string GivenNumber(const ScenarioStep& step, const char* key) {
  return tellix::ValueTextIn(step.args[key], step.text, {{key}});
}

// A count the step gives (a non-negative integer) at most most.
void CheckAtMost(const ScenarioStep& step, const std::string& source, const char* key, uint64_t most) {
  if (step.args.value(key, uint64_t{0}) <= most) return;
  throw InputError(step.Where(source) + "'" + key + "': " + GivenNumber(step, key) + " is above " +
                   std::to_string(most));
}

// Counts the step reads into 32 bits when it runs; a continuity's frames lost, at most as many.
void CheckWidths(const ScenarioStep& step, const std::string& source) {
  for (const char* key : {"element", "stream", "channel"}) {
    if (step.args.contains(key) && step.args[key].is_number_unsigned() && step.args[key].get<uint64_t>() > UINT32_MAX) {
      throw InputError(step.Where(source) + "'" + key + "': " + GivenNumber(step, key) + " is wider than 32 bits");
    }
  }
  CheckAtMost(step, source, "maxLost", UINT32_MAX);
}

// An empty domain or key (part) names no preference the plug-in reads, in defaults or a step.
void CheckPreferenceName(const std::string& where, const char* part, const std::string& name) {
  if (name.empty()) throw InputError(where + "a preference's " + part + " is empty");
}

// text: the step's own, from its start on (empty when not known).
void CheckStep(const ScenarioStep& step, const std::string& source, std::string_view text,
               std::set<std::string>* readFiles) {
  const OpRule* rule = nullptr;
  for (const OpRule& s : OpRules()) {
    if (step.op == s.op) rule = &s;
  }
  if (rule == nullptr) throw InputError(step.Where(source) + "unknown op " + QuotedText(step.op));
  for (const auto& item : step.args.items()) {
    if (item.key() == "op" || item.key() == "comment") continue;
    const KeyRule* key = nullptr;
    for (const KeyRule& k : rule->keys) {
      if (item.key() == k.name) key = &k;
    }
    if (key == nullptr) {
      std::vector<std::string> names = {"op", "comment"};
      for (const KeyRule& k : rule->keys) names.push_back(k.name);
      throw InputError(step.Where(source) + "unknown key " + QuotedText(item.key()) + MeantText(item.key(), names));
    }
    if (!HasKind(item.value(), key->kind)) {
      throw InputError(step.Where(source) + "'" + item.key() + "' must be " + KindName(key->kind) + ", not " +
                       tellix::ValueTextIn(item.value(), text, {{item.key()}}));
    }
    CheckNumbers(step, source, key->kind, item.value(), {{item.key()}});
  }
  for (const KeyRule& k : rule->keys) {
    if (k.required && !step.args.contains(k.name)) {
      throw InputError(step.Where(source) + "missing key '" + k.name + "'");
    }
  }
  // What the step lacks comes before what a key it gives works with.
  const auto stepGives = [&](const char* k) { return step.args.contains(k); };
  if (!rule->oneOf.empty() && std::count_if(rule->oneOf.begin(), rule->oneOf.end(), stepGives) != 1) {
    throw InputError(step.Where(source) + "give exactly one of " + KeyList(rule->oneOf, " and "));
  }
  if (!rule->anyOf.empty() && std::none_of(rule->anyOf.begin(), rule->anyOf.end(), stepGives)) {
    throw InputError(step.Where(source) + "give at least one of " + KeyList(rule->anyOf, " or ") +
                     ": nothing else is compared");
  }
  for (const char* key : {"type", "qualifierType"}) {
    ValueType type;
    if (step.args.contains(key) && !ParseValueType(step.args[key].get<std::string>(), &type)) {
      throw InputError(step.Where(source) + "unknown value type " + QuotedText(step.args[key].get<std::string>()) +
                       " (u8 u16 u32 u64 i8 i16 i32 i64 f32 f64 fourcc bytes format qb)");
    }
  }
  if (step.op == "bluetooth") {
    CheckBluetoothAction(step, source);
    CheckBluetooth(step, source, text);
  }
  if (step.op == "accessory") {
    std::string error;
    // The step's own text, so that a number at fault is printed as it gives it.
    const std::string_view given = tellix::JsonValueText(text, {});
    if (!services::OstrelAudioCheck(given.empty() ? step.args.dump() : std::string(given), &error)) {
      throw InputError(step.Where(source) + error);
    }
  }
  // The device alone; whether its UID is taken when the step comes is the step's to find.
  if (step.op == "addDevice") {
    std::string error;
    if (!corvail::Host::CheckDeviceDescription(step.args["device"], &error,
                                               tellix::JsonValueText(text, {{"device"}}))) {
      throw InputError(step.Where(source) + "cannot add the device: " + error);
    }
  }
  CheckWidths(step, source);
  // A name no post can have would hold for a count of 0 and never for any other.
  if (step.op == "notify" || step.op == "expectNotification") {
    const std::string& name = step.args["name"].get_ref<const std::string&>();
    if (name.empty()) throw InputError(step.Where(source) + "a notification needs a name");
  }
  if (step.op == "preference") {
    for (const char* part : {"domain", "key"}) {
      CheckPreferenceName(step.Where(source), part, step.args[part].get_ref<const std::string&>());
    }
  }
  if (step.op == "hid") {
    for (const char* key : {"service", "usage"}) {
      const std::string& given = step.args[key].get_ref<const std::string&>();
      harvold::HIDUsage usage;
      if (!harvold::ParseHIDUsage(given, &usage)) {
        throw InputError(step.Where(source) + QuotedText(given) + " is not \"<page>:<usage>\"");
      }
    }
  }
  if (step.op == "set" && IsRequestSet(step.args) && !step.args["value"].is_object()) {
    throw InputError(step.Where(source) + "'" + step.args["selector"].get<std::string>() +
                     "' takes a request dictionary (an object) as its value, not " +
                     std::string(step.args["value"].type_name()));
  }
  // A key that nothing would read: the step would pass on what it never compared.
  const Unread unread = FirstUnread(rule->keys, step.args);
  if (unread.key != nullptr) throw InputError(step.Where(source) + "'" + unread.key + "' " + unread.why);
  for (const KeyRule& k : rule->keys) {
    if (k.kind == KeyKind::kFields && step.args.contains(k.name) && step.args[k.name].empty()) {
      throw InputError(step.Where(source) + "'" + k.name + "' compares the keys it holds, and holds none");
    }
  }
  CheckValues(step, source, text);
  if (step.op == "start") CheckInput(step, source, {}, readFiles);
  if (step.args.contains("request") && step.args.contains("qualifier")) {
    throw InputError(step.Where(source) + "give at most one of 'qualifier' and 'request'");
  }
  CheckAtMost(step, source, "within", kMaxWaitMs);
  if (step.op == "wait") CheckAtMost(step, source, "ms", kMaxWaitMs);
  if (step.op == "wait") CheckAtMost(step, source, "cycles", kMaxWaitCycles);
  const bool signal = step.op == "expectOutput" || step.op == "expectInput";
  if (signal && step.args.contains("frames") && step.args.contains("minFrames")) {
    throw InputError(step.Where(source) + "give at most one of 'frames' and 'minFrames'");
  }
  if (signal && step.args.contains("match")) {
    CheckMatch(step, source);
    CheckInput(step, source, {{"match"}}, readFiles);
  }
  if (step.op == "expectInput" && step.args.contains("element")) {
    throw InputError(step.Where(source) + "'element' names where an output plays: it belongs to expectOutput");
  }
  if (signal && StepNumber(step.args, "tolerance", 0.0f) < 0) {
    throw InputError(step.Where(source) + "'tolerance': " +
                     tellix::ValueTextIn(step.args["tolerance"], text, {{"tolerance"}}) + " is below 0");
  }
  if (step.args.contains("since")) {
    const std::string since = step.args["since"].get<std::string>();
    if (since != "start" && since != "last") {
      throw InputError(step.Where(source) + "'since' is \"start\" (the run's start) or \"last\" (the last " + step.op +
                       " step), not " + QuotedText(since) + MeantText(since, {"start", "last"}));
    }
  }
  if (step.op == "expectLog") {
    const std::string level = step.args["level"].get<std::string>();
    if (!ParseLogLevel(level).has_value()) {
      throw InputError(step.Where(source) + "unknown log level " + QuotedText(level) + " (" + LogLevelNames() + ")" +
                       MeantText(level, LogLevelList()));
    }
    // No handle has an empty or blank name, nor the category "*": such a step would match no line,
    // and a count of 0 would pass comparing nothing.
    const auto blank = [](const std::string& name) { return name.find_first_not_of(" \t") == std::string::npos; };
    const std::string& subsystem = step.args["subsystem"].get_ref<const std::string&>();
    if (step.args["text"].get_ref<const std::string&>().empty() || blank(subsystem)) {
      throw InputError(step.Where(source) + "'subsystem' and 'text' are not empty or blank");
    }
    if (step.args.contains("category")) {
      const std::string& category = step.args["category"].get_ref<const std::string&>();
      if (blank(category) || TrimmedCategory(category) == "*") {
        throw InputError(step.Where(source) + "'category' names one category, not " + tellix::QuotedText(category) +
                         " (without it the step counts the whole subsystem)");
      }
    }
    CheckLogged(step, source);
  }
}

}  // namespace

namespace {

// The name the log prints for a type, in lower case; empty for a number that is no type.
std::string LevelName(int type) {
  std::string name = logging::TypeName(static_cast<logging::Type>(type));
  if (name == "Unknown") return std::string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

}  // namespace

std::vector<std::string> LogLevelList() {
  std::vector<std::string> names;
  for (int t = 0; t <= 0xFF; ++t) {
    if (!LevelName(t).empty()) names.push_back(LevelName(t));
  }
  return names;
}

std::string LogLevelNames() {
  std::string text;
  for (const std::string& name : LogLevelList()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::optional<logging::Type> ParseLogLevel(const std::string& name) {
  for (int t = 0; t <= 0xFF; ++t) {
    if (!name.empty() && LevelName(t) == name) return static_cast<logging::Type>(t);
  }
  return std::nullopt;
}

bool IsGeneratedInput(const std::string& input) { return input == "silence" || input == "ramp" || input == "sine"; }

std::string StepFilePath(const std::string& baseDir, const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(baseDir) / p;
  return PathToRead(p.string());
}

std::string TrimmedCategory(std::string category) {
  while (!category.empty() && category.back() == ' ') category.pop_back();
  return category;
}

size_t ExpectationsOf(const ScenarioStep& step) {
  if (step.op.compare(0, 6, "expect") == 0) return 1;
  if (step.op != "set" && step.op != "get") return 0;
  size_t count = 0;
  for (const char* key : {"expect", "status", "portTypes"}) count += step.args.contains(key) ? 1 : 0;
  return count;
}

std::string ScenarioStep::Where(const std::string& source) const {
  std::ostringstream out;
  out << FieldText(source, ':');
  if (line != 0) out << ":" << line;
  out << ": step " << index;
  // A step that gives an op names it, an empty one too; one before its op is read does not.
  const auto given = args.find("op");
  if (given != args.end() && given->is_string()) out << " (" << FieldText(op, ')', tellix::kMaxEchoBytes) << ")";
  out << ": ";
  return out.str();
}

std::vector<size_t> StepOffsets(const std::string& t) {
  std::vector<size_t> offsets;
  size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  i = tellix::SkipJsonSpace(t, i);
  if (i >= t.size() || t[i] != '{') return offsets;
  ++i;
  while (true) {
    i = tellix::SkipJsonSpace(t, i);
    if (i >= t.size() || t[i] != '"') return offsets;
    const size_t keyEnd = tellix::SkipJsonValue(t, i);
    // A key may spell any of its characters as an escape ("\u0073teps").
    std::string key;
    const bool isSteps = tellix::DecodeJsonString(std::string_view(t).substr(i, keyEnd - i), &key) && key == "steps";
    i = tellix::SkipJsonSpace(t, keyEnd);
    if (i >= t.size() || t[i] != ':') return offsets;
    i = tellix::SkipJsonSpace(t, i + 1);
    if (isSteps && i < t.size() && t[i] == '[') {
      offsets.clear();  // the last "steps" wins, as in the parsed value
      ++i;
      while (true) {
        i = tellix::SkipJsonSpace(t, i);
        if (i >= t.size() || t[i] == ']') break;
        offsets.push_back(i);
        i = tellix::SkipJsonSpace(t, tellix::SkipJsonValue(t, i));
        if (i < t.size() && t[i] == ',') ++i;
      }
      ++i;
    } else {
      i = tellix::SkipJsonValue(t, i);
    }
    i = tellix::SkipJsonSpace(t, i);
    if (i >= t.size() || t[i] != ',') return offsets;
    ++i;
  }
}

Scenario ParseScenario(const std::string& text, const std::string& source) {
  const std::string shown = FieldText(source, ':');
  // Only what is not JSON is called malformed.
  auto faultAt = [&](size_t offset, const std::string& why, bool isJson = false) {
    size_t line = 0;
    size_t column = 0;
    tellix::LineAndColumn(text, offset, &line, &column);
    return InputError(shown + ":" + std::to_string(line) + ":" + std::to_string(column) +
                      (isJson ? ": " : ": malformed scenario: ") + why);
  };
  tellix::JsonTextFault fault;
  if (tellix::FindJsonTextFault(text, &fault)) throw faultAt(fault.offset, fault.what, fault.isJson);
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    throw faultAt(e.byte == 0 ? 0 : e.byte - 1, tellix::JsonParserErrorText(e.what()));
  }
  if (!doc.is_object()) throw InputError(shown + ":1: a scenario is an object with \"steps\"");
  const auto steps = doc.find("steps");
  if (steps == doc.end() || !steps->is_array()) {
    throw InputError(shown + ":1: a scenario needs a \"steps\" array");
  }
  // "<file>:<line>" of a key's place (keys are not given twice: the text was checked).
  const auto at = [&](const tellix::JsonPath& path) {
    const size_t offset = tellix::FindJsonPathOffset(text, path);
    if (offset == std::string_view::npos) return shown;
    size_t line = 0;
    size_t column = 0;
    tellix::LineAndColumn(text, offset, &line, &column);
    return shown + ":" + std::to_string(line);
  };
  const auto key = [](const std::string& name) { return tellix::JsonPathStep{name, 0, false}; };
  const std::vector<std::string> topLevelKeys = {"steps", "comment", "name", "clock", "defaults"};
  for (const auto& item : doc.items()) {
    if (std::find(topLevelKeys.begin(), topLevelKeys.end(), item.key()) == topLevelKeys.end()) {
      throw InputError(at({key(item.key())}) + ": unknown top-level key " + QuotedText(item.key()) +
                       MeantText(item.key(), topLevelKeys));
    }
  }
  Scenario scenario;
  if (doc.contains("clock")) {
    const json& clock = doc["clock"];
    corvail::ClockMode mode;
    if (!clock.is_string() || !corvail::ParseClockMode(clock.get<std::string>(), &mode)) {
      throw InputError(at({key("clock")}) + ": \"clock\" is \"realtime\", \"fast\" or \"stepped\"");
    }
    scenario.clock = mode;
  }
  if (doc.contains("defaults")) {
    const json& defaults = doc["defaults"];
    const std::string form = ": \"defaults\" is {\"<domain>\": {\"<key>\": a boolean, number or string}}";
    if (!defaults.is_object()) throw InputError(at({key("defaults")}) + form);
    for (const auto& domain : defaults.items()) {
      const std::string domainAt = at({key("defaults"), key(domain.key())});
      CheckPreferenceName(domainAt + ": \"defaults\": ", "domain", domain.key());
      if (!domain.value().is_object()) throw InputError(domainAt + form);
      for (const auto& entry : domain.value().items()) {
        const json& value = entry.value();
        const std::string where = at({key("defaults"), key(domain.key()), key(entry.key())});
        CheckPreferenceName(where + ": \"defaults\": " + QuotedText(domain.key()) + ": ", "key", entry.key());
        if (!(value.is_boolean() || value.is_number() || value.is_string())) throw InputError(where + form);
        try {
          QBRelease(JsonToFramework(value));
        } catch (const std::invalid_argument& e) {
          throw InputError(where + ": \"defaults\": " + QuotedText(domain.key()) + ": " + QuotedText(entry.key()) +
                           ": " + e.what());
        }
        scenario.defaults.push_back({domain.key(), entry.key(), value});
      }
    }
  }
  const std::vector<size_t> offsets = StepOffsets(text);
  scenario.source = source;
  std::set<std::string> readFiles;
  // Offsets ascend: count lines from the previous step on, so loading stays linear.
  size_t line = 1;
  size_t counted = 0;
  for (size_t n = 0; n < steps->size(); ++n) {
    ScenarioStep step;
    step.index = n + 1;
    step.args = std::move((*steps)[n]);
    if (n < offsets.size()) {
      line += tellix::CountLineEnds(text, counted, offsets[n]);
      counted = offsets[n];
      step.line = line;
    }
    if (!step.args.is_object()) throw InputError(step.Where(source) + "a step is an object");
    const auto op = step.args.find("op");
    if (op == step.args.end() || !op->is_string()) {
      throw InputError(step.Where(source) + "a step needs a string \"op\"");
    }
    step.op = op->get<std::string>();
    // The step's own text, for its values as the file gives them.
    if (n < offsets.size()) {
      step.text = text.substr(offsets[n], tellix::SkipJsonValue(text, offsets[n]) - offsets[n]);
    }
    CheckStep(step, source, step.text, &readFiles);
    scenario.steps.push_back(std::move(step));
  }
  return scenario;
}

namespace {

// The folder as the system walks it: each component resolved from where the one before leads, the
// rest as given once one is not found.
std::filesystem::path FoundFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  std::filesystem::path found = absolute.root_path();
  bool lost = false;
  for (const std::filesystem::path& part : absolute.relative_path()) {
    if (part.empty()) continue;
    // "." and ".." are looked up in a folder as any name is: past a file that is no folder, or one
    // the user may not search, they lead nowhere and are kept as given.
    if (!lost && (part == "." || part == "..")) {
      struct stat status {};
      lost = ::stat(found.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
             ::faccessat(AT_FDCWD, found.c_str(), X_OK, AT_EACCESS) != 0;
      if (!lost) {
        found = part == "." ? found : found.parent_path();
        continue;
      }
    }
    if (!lost) {
      const std::filesystem::path next = std::filesystem::canonical(found / part, ec);
      lost = static_cast<bool>(ec);
      if (!lost) {
        found = next;
        continue;
      }
    }
    found /= part;
  }
  return found;
}

}  // namespace

std::string PathAsFound(const std::string& path) {
  const std::filesystem::path given(path);
  const std::filesystem::path name = given.filename();
  const bool walks = name.empty() || name == "." || name == "..";
  const std::filesystem::path folder = walks ? given : given.parent_path();
  std::string found = FoundFolder(folder.empty() ? std::filesystem::path(".") : folder).string();
  if (!walks) return (std::filesystem::path(found) / name).string();
  if (name.empty() && !path.empty() && found.back() != '/') found += '/';
  return found;
}

std::string PathToRead(const std::string& given) {
  const std::string found = PathAsFound(given);
  return ::access(found.c_str(), F_OK) == 0 || ::access(given.c_str(), F_OK) != 0 ? found : given;
}

std::string ReadInputFile(const std::string& path, const char* what, std::string* text) {
  const std::string absolute = PathAsFound(path);
  const std::string named = std::string(what) + " " + tellix::SingleQuoted(absolute);
  // As given, as any program opens it; non-blocking, so that a FIFO in its place cannot hang the run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw InputError(named + " cannot be opened: " + std::generic_category().message(errno));
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) {
    why = " cannot be read: " + std::generic_category().message(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = " is not a regular file";
  }
  char chunk[65536];
  while (why.empty() && text != nullptr) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = " cannot be read: " + std::generic_category().message(errno);
    if (n > 0) text->append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!why.empty()) throw InputError(named + why);
  return absolute;
}

Scenario LoadScenarioFile(const std::string& path) {
  std::string text;
  const std::string absolute = ReadInputFile(path, "scenario file", &text);
  return ParseScenario(text, absolute);
}

}  // namespace orvexhost
