#include "ScenarioRunner.h"
#include "ScenarioProfile.h"

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "corvail/IOSource.h"
#include "dispatch/Queue.h"
#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "harvold/HID.h"
#include "services/BluetoothAudio.h"
#include "services/OstrelAudio.h"
#include "HostNotify.h"
#include "HostOptions.h"
#include "HostRead.h"
#include "orvex/OrvexPlugInProperties.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iomanip>
#include <set>
#include <sstream>
#include <thread>

namespace orvexhost {
namespace {

using corvail::FourCC;
using nlohmann::json;

constexpr uint32_t kMaxClientChannels = 64;
constexpr uint32_t kMaxClientFrames = 16384;
constexpr double kKeptInputSeconds = 10.0;

// A port reference that finds no port or several: the scenario's mistake, though a read that
// waits ("within") may see the port published yet.
class PortReferenceMiss : public InputError {
 public:
  using InputError::InputError;
};

using corvail::QuotedFourCC;

// Codes held as their four bytes, as a list of fields: [phpw pmwi].
std::string CodesText(const std::vector<std::string>& codes) {
  std::string s = "[";
  for (size_t i = 0; i < codes.size(); ++i) s += (i == 0 ? "" : " ") + CodeField(CodeOf(codes[i]));
  return s + "]";
}

// A status that is a printable code as the code, else as its number, which no quoted code looks like.
std::string StatusText(CorvailStatus status) {
  const uint32_t u = static_cast<uint32_t>(status);
  if (corvail::IsPrintableFourCC(u)) return QuotedFourCC(u);
  std::ostringstream s;
  s << status;
  return s.str();
}

// A stream's virtual format as a sample layout; kUnsupported when it cannot be read.
corvail::SampleLayout StreamLayout(CorvailObjectID stream) {
  CorvailStreamBasicDescription f{};
  if (!ReadScalar(stream, kCorvailStreamPropertyVirtualFormat, kCorvailObjectPropertyScopeGlobal, &f)) return {};
  return corvail::MakeSampleLayout(f.mChannelsPerFrame, f.mBitsPerChannel, f.mBytesPerFrame,
                                   (f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0,
                                   f.mFormatID == kCorvailFormatLinearPCM);
}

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
  if (expect.is_string() && size == 4) return expect.get_ref<const std::string&>().size() == 4 ? ValueType::kFourCC : ValueType::kU32;
  if (!expect.is_number_integer() && !expect.is_boolean()) return inferred;
  const bool negative = expect.is_number_integer() && !expect.is_number_unsigned() && expect.get<int64_t>() < 0;
  if (size == 8) return negative ? ValueType::kI64 : ValueType::kU64;
  if (size == 4) return negative ? ValueType::kI32 : ValueType::kU32;
  return inferred;
}

// The layout for a buffer: its stream's, else (no format that fits the buffer) the host's
// canonical float samples; empty for a buffer that cannot be used.
corvail::SampleLayout BufferLayout(corvail::SampleLayout known, const CorvailBuffer& buffer) {
  if (known.kind == corvail::SampleKind::kUnsupported || known.channels != buffer.mNumberChannels) {
    known = corvail::MakeSampleLayout(buffer.mNumberChannels, 32, 4 * buffer.mNumberChannels, true, true);
  }
  if (known.channels > kMaxClientChannels || known.bytesPerFrame == 0 || buffer.mData == nullptr) return {};
  return known;
}

// Keeps what each input buffer brought in the stream's capture, as floats.
void KeepInputs(ClientIO* c, const CorvailBufferList* inputs) {
  if (inputs == nullptr) return;
  const uint32_t buffers = std::min<uint32_t>(inputs->mNumberBuffers, static_cast<uint32_t>(c->received.size()));
  for (uint32_t b = 0; b < buffers; ++b) {
    const CorvailBuffer& buffer = inputs->mBuffers[b];
    const corvail::SampleLayout layout = BufferLayout(c->inputLayouts[b], buffer);
    // A buffer whose layout differs from the capture's is not kept rather than kept garbled.
    if (layout.bytesPerFrame == 0 || layout.channels != c->inputLayouts[b].channels) continue;
    const uint32_t frames = std::min(buffer.mDataByteSize / layout.bytesPerFrame, c->maxFrames);
    corvail::SamplesToFloats(buffer.mData, c->narrowed.data(), frames, layout);
    c->received[b]->Append(c->narrowed.data(), frames);
  }
}

CorvailStatus ClientIOProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inputs,
                           const CorvailTimeStamp*, CorvailBufferList* outputs, const CorvailTimeStamp*,
                           void* clientData) {
  auto* c = static_cast<ClientIO*>(clientData);
  KeepInputs(c, inputs);
  if (outputs != nullptr && c->signal != nullptr) {
    corvail::SampleLayout layouts[8];
    const uint32_t buffers = std::min<uint32_t>(outputs->mNumberBuffers, 8);
    uint32_t frames = 0;
    for (uint32_t b = 0; b < buffers; ++b) {
      const CorvailBuffer& buffer = outputs->mBuffers[b];
      const corvail::SampleLayout layout =
          BufferLayout(b < c->layouts.size() ? c->layouts[b] : corvail::SampleLayout{}, buffer);
      layouts[b] = layout;
      if (layout.bytesPerFrame != 0) frames = std::max(frames, std::min(buffer.mDataByteSize / layout.bytesPerFrame, c->maxFrames));
    }
    c->signal->Render(c->rendered.data(), frames, c->maxChannels);
    for (uint32_t b = 0; b < buffers; ++b) {
      const corvail::SampleLayout& layout = layouts[b];
      if (layout.bytesPerFrame == 0) continue;
      CorvailBuffer& buffer = outputs->mBuffers[b];
      const uint32_t n = std::min(buffer.mDataByteSize / layout.bytesPerFrame, frames);
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t ch = 0; ch < layout.channels; ++ch) {
          c->narrowed[i * layout.channels + ch] = c->rendered[i * c->maxChannels + std::min(ch, c->maxChannels - 1)];
        }
      }
      corvail::FloatsToSamples(c->narrowed.data(), buffer.mData, n, layout);
    }
  }
  c->cycles.fetch_add(1, std::memory_order_release);
  return kCorvailHardwareNoError;
}

// The UID the host knows, else the object's own 'uid ' (plug-in objects answer it through their table);
// none when the object has none.
std::optional<std::string> UIDOf(const corvail::ObjectInfo& info) {
  if (info.hasUID) return info.uid;
  const json uid = ReadFrameworkValue(info.id, kCorvailDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal);
  if (uid.is_string()) return uid.get<std::string>();
  return std::nullopt;
}

// An object as its records hold it: its name and UID null when it has none, apart from empty ones.
json ObjectJson(const corvail::ObjectInfo& info) {
  const std::optional<std::string> uid = UIDOf(info);
  return {{"id", info.id},
          {"class", corvail::FourCCText(info.classID)},
          {"owner", info.owner},
          {"name", info.hasName ? json(info.name) : json()},
          {"uid", uid.has_value() ? json(*uid) : json()},
          {"plugIn", info.fromPlugIn}};
}

std::string SafeFileName(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '-' || ch == '_';
    out.push_back(ok ? ch : '_');
  }
  return out.empty() || out[0] == '.' ? "_" + out : out;
}

// The simulated devices whose outputs the summary reports (aggregates share their sub-devices'
// captures, so they are left out).
std::vector<corvail::ObjectInfo> SimulatedDevices(corvail::Host& host) {
  std::vector<corvail::ObjectInfo> devices;
  for (const corvail::ObjectInfo& info : host.ListObjects()) {
    if (!info.fromPlugIn && info.classID == kCorvailDeviceClassID) devices.push_back(info);
  }
  return devices;
}

uint32_t OutputStreamCount(corvail::Host& host, CorvailObjectID device) {
  uint32_t n = 0;
  while (host.GetStreamEndpoint(device, false, n) != nullptr) ++n;
  return n;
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

}  // namespace

ScenarioRunner::ScenarioRunner(corvail::Host& host, CorvailObjectID plugInObject, std::string baseDir,
                               std::ostream& out)
    : host_(host), plugIn_(plugInObject), baseDir_(std::move(baseDir)), out_(out) {}

ScenarioRunner::~ScenarioRunner() { StopAll(); }

void ScenarioRunner::PrepareCaptures() { host_.SetCaptureEveryOutput(true); }

void ScenarioRunner::RunStepAfterStartUp(const ScenarioStep& step) {
  try {
    RunStep(step);
  } catch (const std::exception& e) {
    if (startUpFailure_.empty()) throw;
    // Without its start-up the plug-in cannot do what a step asks of it (no default device, no
    // route, a property it does not answer): the step fails for that, and the input is to blame
    // only when the start-up failed on a file of it.
    const std::string why = std::string(e.what()) + ": the plug-in's start-up failed: " + startUpFailure_;
    if (startUpFailedOnInput_) throw InputError(why);
    throw RunError(why);
  }
}

void ScenarioRunner::Run(const Scenario& scenario) {
  source_ = scenario.source;
  const auto noteOutputs = [this] {
    if (outputs_ != nullptr) outputs_->Note(host_);
  };
  try {
    ReportRoute();
    CheckMachineOutput();
    noteOutputs();
    for (const ScenarioStep& step : scenario.steps) {
      step_ = &step;
      failed_ = &step;
      RunStepAfterStartUp(step);
      noteOutputs();
      failed_ = nullptr;
      ++stepsRun_;
      expectationsHeld_ += ExpectationsOf(step);
      ReportRoute();
      PrintPowerLog();
      CheckMachineOutput();
    }
  } catch (...) {
    StopAll();
    PrintPowerLog();
    step_ = nullptr;
    throw;
  }
  step_ = nullptr;
  StopAll();
}

std::string RunVerdict::Text() const {
  std::ostringstream s;
  s << "verdict: " << steps << (steps == 1 ? " step" : " steps") << " run, " << expectations
    << (expectations == 1 ? " expectation" : " expectations") << " held";
  if (stepFailed) {
    s << "; step " << step << " (" << FieldText(op, ')', tellix::kMaxEchoBytes) << ") failed";
    if (line != 0) s << " at " << FieldText(file, ':') << ":" << line;
  } else if (!failure.empty()) {
    s << "; the run failed: " << Printable(failure);
  }
  return s.str();
}

json RunVerdict::Record() const {
  json failed = nullptr;
  if (stepFailed) {
    failed = {{"step", step}, {"op", op}, {"line", line}};
  } else if (!failure.empty()) {
    failed = {{"why", failure}};
  }
  return {{"record", "verdict"}, {"steps", steps}, {"expectations", expectations}, {"failed", failed}};
}

void ScenarioRunner::CheckMachineOutput() const {
  if (machine_ != nullptr && !machine_->Fault().empty()) throw RunError(machine_->Fault());
}

RunVerdict ScenarioRunner::Verdict() const {
  RunVerdict verdict;
  verdict.steps = stepsRun_;
  verdict.expectations = expectationsHeld_;
  if (failed_ != nullptr) {
    verdict.stepFailed = true;
    verdict.step = failed_->index;
    verdict.op = failed_->op;
    verdict.line = failed_->line;
    verdict.file = source_;
  }
  return verdict;
}

void ScenarioRunner::RunStep(const ScenarioStep& step) {
  using Handler = void (ScenarioRunner::*)(const ScenarioStep&);
  static const std::pair<const char*, Handler> kHandlers[] = {
      {"set", &ScenarioRunner::Set},
      {"get", &ScenarioRunner::Get},
      {"start", &ScenarioRunner::Start},
      {"stop", &ScenarioRunner::Stop},
      {"wait", &ScenarioRunner::Wait},
      {"addDevice", &ScenarioRunner::AddDevice},
      {"removeDevice", &ScenarioRunner::RemoveDevice},
      {"changeDeviceProperty", &ScenarioRunner::ChangeDeviceProperty},
      {"notify", &ScenarioRunner::Notify},
      {"hid", &ScenarioRunner::Hid},
      {"preference", &ScenarioRunner::Preference},
      {"bluetooth", &ScenarioRunner::Bluetooth},
      {"accessory", &ScenarioRunner::Accessory},
      {"dump", &ScenarioRunner::Dump},
      {"expectOutput", &ScenarioRunner::ExpectOutput},
      {"expectInput", &ScenarioRunner::ExpectInput},
      {"plug", &ScenarioRunner::Plug},
      {"unplug", &ScenarioRunner::Unplug},
      {"expectRoute", &ScenarioRunner::ExpectRoute},
      {"expectContinuity", &ScenarioRunner::ExpectContinuity},
      {"expectLog", &ScenarioRunner::ExpectLog},
      {"expectNotification", &ScenarioRunner::ExpectNotification},
  };
  const bool waits = step.op == "get" && step.args.contains("within");
  for (const auto& handler : kHandlers) {
    if (step.op == handler.first) {
      try {
        (this->*(waits ? &ScenarioRunner::GetWithin : handler.second))(step);
      } catch (const std::invalid_argument& e) {
        throw InputError(step.Where(source_) + e.what());
      }
      return;
    }
  }
  throw InputError(step.Where(source_) + "unknown op " + tellix::QuotedText(step.op));
}

std::vector<PrintedLine> PrintedLines(const std::string& printed) {
  std::vector<PrintedLine> lines;
  for (size_t at = 0; at < printed.size();) {
    const size_t end = std::min(printed.find('\n', at), printed.size());
    lines.push_back({printed.substr(at, end - at), end < printed.size()});
    at = end + 1;
  }
  return lines;
}

const char* EndOfLineMark(const PrintedLine& line) { return line.ended ? "" : " (no end of line)"; }

std::string ScenarioRunner::Describe(CorvailObjectID id) const {
  corvail::ObjectInfo info;
  std::ostringstream s;
  s << "object " << id;
  if (host_.GetObjectInfo(id, &info)) {
    if (info.hasName) s << " " << tellix::JsonQuoted(info.name);
    s << " (" << CodeField(info.classID) << ")";
  }
  return s.str();
}

namespace {

// Whether value is within (or is) holder.
bool Holds(const json& holder, const json& value) {
  if (&holder == &value) return true;
  if (!holder.is_structured()) return false;
  return std::any_of(holder.begin(), holder.end(), [&](const json& inner) { return Holds(inner, value); });
}

// The key of the step that holds ref, as a refusal names it.
std::string KeyHolding(const ScenarioStep* step, const json& ref) {
  if (step == nullptr) return std::string();
  for (const auto& item : step->args.items()) {
    if (Holds(item.value(), ref)) return item.key();
  }
  return std::string();
}

}  // namespace

CorvailObjectID ScenarioRunner::Resolve(const json& ref) {
  const std::string where = step_ != nullptr ? step_->Where(source_) : std::string();
  corvail::ObjectInfo info;
  if (ref.is_number_integer()) {
    const CorvailObjectID id = ref.get<CorvailObjectID>();
    if (!host_.GetObjectInfo(id, &info)) throw InputError(where + "unknown object " + std::to_string(id));
    return id;
  }
  const std::string name = ref.get<std::string>();
  // No object is named "": the first nameless one would stand for it.
  if (name.empty()) {
    throw InputError(where + "'" + KeyHolding(step_, ref) + "' must be an object ID or a name, not \"\"");
  }
  if (name == "system") return kCorvailObjectSystemObject;
  if (name == "plugin") {
    if (plugIn_ == 0) throw InputError(where + "no plug-in is loaded");
    return plugIn_;
  }
  struct Default {
    const char* name;
    CorvailPropertySelector selector;
  };
  static const Default kDefaults[] = {{"defaultOutput", kCorvailHardwarePropertyDefaultOutputDevice},
                                      {"defaultInput", kCorvailHardwarePropertyDefaultInputDevice},
                                      {"defaultSystemOutput", kCorvailHardwarePropertyDefaultSystemOutputDevice}};
  for (const Default& d : kDefaults) {
    if (name != d.name) continue;
    CorvailObjectID id = 0;
    if (!ReadScalar(kCorvailObjectSystemObject, d.selector, kCorvailObjectPropertyScopeGlobal, &id) || id == 0) {
      // The plug-in makes the default devices: a failed start-up explains their absence.
      throw InputError(where + "the system has no " + name + " device");
    }
    return id;
  }
  // A UID, else a name, held by one object alone: of two, a step would take the one found first.
  std::vector<CorvailObjectID> byUID;
  std::vector<CorvailObjectID> byName;
  for (const corvail::ObjectInfo& o : host_.ListObjects()) {
    if (UIDOf(o) == name) byUID.push_back(o.id);
    if (o.name == name) byName.push_back(o.id);
  }
  if (byUID.empty()) {
    if (const CorvailObjectID id = host_.FindDeviceByUID(name)) byUID.push_back(id);
  }
  for (const auto& [found, what] : {std::pair(&byUID, "UID"), std::pair(&byName, "name")}) {
    if (found->size() == 1) return found->front();
    if (found->size() > 1) {
      throw InputError(where + tellix::QuotedText(name) + " is the " + what + " of " + Describe((*found)[0]) +
                       " and of " + Describe((*found)[1]) + (found->size() > 2 ? " and others" : "") +
                       ": name it by its ID");
    }
  }
  throw InputError(where + "unknown object " + tellix::QuotedText(name) +
                   " (not an object ID, UID, name, \"system\", \"plugin\" or a default device)");
}

CorvailObjectID ScenarioRunner::ResolveDevice(const json& ref, bool simulatedOnly) {
  const CorvailObjectID id = Resolve(ref);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  if (!IsDeviceClass(info.classID)) throw InputError(step_->Where(source_) + Describe(id) + " is not a device");
  if (simulatedOnly && info.fromPlugIn) {
    throw InputError(step_->Where(source_) + Describe(id) + " is a plug-in's device, not simulated hardware");
  }
  return id;
}

CorvailPropertyAddress ScenarioRunner::AddressOf(const ScenarioStep& step) const {
  const json& s = step.args;
  CorvailPropertyAddress a;
  a.mSelector = CodeOf(s["selector"].get<std::string>());
  a.mScope = s.contains("scope") ? CodeOf(s["scope"].get<std::string>()) : kCorvailObjectPropertyScopeGlobal;
  const uint64_t element = s.contains("element") ? s["element"].get<uint64_t>() : 0;
  if (element > 0xFFFFFFFFULL) throw InputError(step.Where(source_) + "'element' is out of range");
  a.mElement = static_cast<CorvailPropertyElement>(element);
  return a;
}

namespace {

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

bool IsPortReference(const json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  const auto port = value.find("port");
  return port != value.end() && port->is_string() && port->get_ref<const std::string&>().size() == 4;
}

std::string AddressText(const CorvailPropertyAddress& a) {
  std::ostringstream s;
  s << QuotedFourCC(a.mSelector) << " (scope " << QuotedFourCC(a.mScope) << ", element " << a.mElement << ")";
  return s.str();
}

}  // namespace

namespace {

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
    if (status != kCorvailHardwareNoError) throw RunError(step.Where(source_) + what + " failed: " + StatusText(status));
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

CorvailObjectID ScenarioRunner::TargetOf(const ScenarioStep& step) {
  // With an expected status an unknown ID goes to the host, which answers for it.
  const json& ref = step.args["object"];
  if (step.args.contains("status") && ref.is_number_integer()) return ref.get<CorvailObjectID>();
  return Resolve(ref);
}


// Port objects have no name or UID and their IDs vary from run to run: a client finds them by
// type through the plug-in's 'prts', and so does a reference here, when its step runs.
json ScenarioRunner::ResolvePortReferences(const json& value) {
  if (IsPortReference(value)) {
    const std::string type = value["port"].get<std::string>();
    if (plugIn_ == 0) throw InputError(step_->Where(source_) + "no plug-in is loaded to find a port of type '" + type + "'");
    const CorvailPropertyAddress a{kOrvexPlugInPropertyPublishedPortsOfTypes, kCorvailObjectPropertyScopeGlobal,
                                   kCorvailObjectPropertyElementMaster};
    std::vector<uint8_t> bytes;
    const CorvailStatus status =
        ReadProperty(plugIn_, a, EncodeValue(json::array({type}), ValueType::kFourCC), &bytes);
    if (status != kCorvailHardwareNoError || bytes.size() != sizeof(QBTypeRef)) {
      throw RunError(step_->Where(source_) + "reading the ports of type '" + type + "' failed: " + StatusText(status));
    }
    // The answer is an array of object IDs, handed over to the reader.
    const json ids = DecodeValue(bytes, ValueType::kFramework);
    const bool array = ids.is_array();
    if (array && ids.size() == 1 && ids.front().is_number_integer()) return ids.front();
    // No such port, or several, is the reference's fault; an answer of another form the plug-in's.
    const std::string found = std::to_string(array ? ids.size() : 0) + " published ports of type '" + type + "' (" +
                              ids.dump() + "), expected one";
    if (array && ids.size() != 1) throw PortReferenceMiss(step_->Where(source_) + found);
    throw RunError(step_->Where(source_) + found);
  }
  if (!value.is_array() && !value.is_object()) return value;
  json out = value;
  for (auto& item : out.items()) item.value() = ResolvePortReferences(item.value());
  return out;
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

std::unique_ptr<corvail::InputSource> ScenarioRunner::MakeSource(const ScenarioStep& step, const json& s) const {
  const std::string input = s.contains("input") ? s["input"].get<std::string>() : "sine";
  if (input == "silence") return corvail::MakeSilenceSource();
  if (input == "ramp") return corvail::MakeRampSource();
  if (input == "sine") return corvail::MakeSineSource(SineFrequency(s), SineAmplitude(s));
  // Read when the scenario was loaded; it may have gone since.
  std::unique_ptr<corvail::InputSource> source;
  std::string error;
  if (!corvail::MakeFileSource(StepFilePath(baseDir_, input), false, &source, &error)) {
    throw InputError(step.Where(source_) + "cannot use input " + tellix::QuotedText(input) + ": " + error);
  }
  return source;
}

void ScenarioRunner::CheckSineCarried(const ScenarioStep& step, const tellix::JsonPath& at, double rate,
                                      const std::string& stream) const {
  const json& keys = at.empty() ? step.args : step.args[at.front().key];
  if (keys.value("input", std::string("sine")) != "sine") return;
  if (SineFrequency(keys) < rate / 2) return;
  // The frequency as the step gives it, never rounded to look like one the stream carries.
  const std::string given = keys.contains("frequency") ? tellix::ValueTextIn(keys["frequency"], step.text,
                                                                             at + tellix::JsonPath{{"frequency"}})
                                                       : "440";
  std::ostringstream text;
  text << step.Where(source_) << "a sine of " << given << " Hz is not below half the sample rate of " << stream << " ("
       << rate << " Hz): the stream cannot carry it";
  throw InputError(text.str());
}

void ScenarioRunner::Start(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  if (clients_.count(device) != 0) throw InputError(step.Where(source_) + Describe(device) + " already runs IO");
  double rate = 48000.0;
  ReadScalar(device, kCorvailDevicePropertyNominalSampleRate, kCorvailObjectPropertyScopeGlobal, &rate);
  CheckSineCarried(step, {}, rate, Describe(device));
  corvail::ObjectInfo info;
  host_.GetObjectInfo(device, &info);
  // A named input is what the simulated hardware's inputs hear too: those of this device, or of
  // every simulated device when the device is a plug-in's. Without one they keep their own.
  std::vector<CorvailObjectID> hearing;
  for (const corvail::ObjectInfo& d : SimulatedDevices(host_)) {
    if (!step.args.contains("input")) break;
    if ((!info.fromPlugIn && d.id != device) || host_.GetStreamEndpoint(d.id, true, 0) == nullptr) continue;
    double heardAt = 48000.0;
    ReadScalar(d.id, kCorvailDevicePropertyNominalSampleRate, kCorvailObjectPropertyScopeGlobal, &heardAt);
    CheckSineCarried(step, {}, heardAt, Describe(d.id));
    hearing.push_back(d.id);
  }
  received_.erase(device);
  for (const CorvailObjectID d : hearing) {
    for (uint32_t i = 0; host_.GetStreamEndpoint(d, true, i) != nullptr; ++i) {
      host_.SetInputSource(d, i, std::shared_ptr<corvail::InputSource>(MakeSource(step, step.args)));
    }
  }

  auto client = std::make_unique<ClientIO>();
  client->device = device;
  uint32_t bufferFrames = 512;
  ReadScalar(device, kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, &bufferFrames);
  CorvailValueRange range{0, 0};
  ReadScalar(device, kCorvailDevicePropertyBufferFrameSizeRange, kCorvailObjectPropertyScopeGlobal, &range);
  client->maxFrames = std::min(kMaxClientFrames, std::max({bufferFrames, static_cast<uint32_t>(range.mMaximum), 4096u}));
  for (CorvailObjectID stream : ReadIDs(device, kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeOutput)) {
    const corvail::SampleLayout layout = StreamLayout(stream);
    client->maxChannels = std::max(client->maxChannels, std::min(layout.channels, kMaxClientChannels));
    client->layouts.push_back(layout);
  }
  for (CorvailObjectID stream : ReadIDs(device, kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeInput)) {
    const corvail::SampleLayout layout = StreamLayout(stream);
    auto capture = std::make_shared<corvail::OutputCapture>();
    capture->Reset(std::max(layout.channels, 1u), rate, static_cast<size_t>(rate * kKeptInputSeconds));
    client->inputLayouts.push_back(layout);
    client->received.push_back(std::move(capture));
  }
  client->rendered.assign(size_t{client->maxFrames} * client->maxChannels, 0.0f);
  client->narrowed.assign(size_t{client->maxFrames} * kMaxClientChannels, 0.0f);
  client->signal = MakeSource(step, step.args);
  client->signal->Prepare(client->maxChannels, rate);

  CorvailStatus status = CorvailDeviceCreateIOProcID(device, ClientIOProc, client.get(), &client->procID);
  if (status != kCorvailHardwareNoError) {
    throw RunError(step.Where(source_) + "cannot make an IO procedure on " + Describe(device) + ": " +
                   StatusText(status));
  }
  status = CorvailDeviceStart(device, client->procID);
  if (status != kCorvailHardwareNoError) {
    CorvailDeviceDestroyIOProcID(device, client->procID);
    throw RunError(step.Where(source_) + "cannot start IO on " + Describe(device) + ": " + StatusText(status));
  }
  out_ << "start " << Describe(device) << " playing " << client->signal->Describe() << "\n";
  clients_[device] = std::move(client);
}

void ScenarioRunner::StopClient(CorvailObjectID device) {
  const auto found = clients_.find(device);
  if (found == clients_.end()) return;
  ClientIO& c = *found->second;
  const CorvailStatus stopped = CorvailDeviceStop(device, c.procID);
  const CorvailStatus destroyed = CorvailDeviceDestroyIOProcID(device, c.procID);
  const uint64_t cycles = c.cycles.load(std::memory_order_acquire);
  received_[device] = std::move(c.received);
  clients_.erase(found);
  out_ << "stop " << Describe(device) << " after " << cycles << " cycles\n";
  if (stopped != kCorvailHardwareNoError || destroyed != kCorvailHardwareNoError) {
    throw RunError("stopping IO on " + Describe(device) + " failed: " + StatusText(stopped != 0 ? stopped : destroyed));
  }
}

void ScenarioRunner::StopAll() {
  while (!clients_.empty()) {
    try {
      StopClient(clients_.begin()->first);
    } catch (const RunError&) {
      // Already reported by the step that failed, or nothing more to do at the end of a run.
    }
  }
}

void ScenarioRunner::Stop(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  if (clients_.count(device) == 0) throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
  try {
    StopClient(device);
  } catch (const RunError& e) {
    throw RunError(step.Where(source_) + e.what());
  }
}

void ScenarioRunner::Wait(const ScenarioStep& step) {
  if (step.args.contains("ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step.args["ms"].get<uint64_t>()));
    host_.WaitForIdle();
    return;
  }
  const uint64_t cycles = step.args["cycles"].get<uint64_t>();
  std::vector<ClientIO*> targets;
  if (step.args.contains("device")) {
    const CorvailObjectID device = ResolveDevice(step.args["device"], false);
    const auto found = clients_.find(device);
    if (found == clients_.end()) throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
    targets.push_back(found->second.get());
  } else {
    for (auto& c : clients_) targets.push_back(c.second.get());
  }
  if (targets.empty()) throw InputError(step.Where(source_) + "nothing runs: start IO before waiting for cycles");
  std::vector<uint64_t> from;
  for (ClientIO* c : targets) from.push_back(c->cycles.load(std::memory_order_acquire));
  const bool stepped = host_.GetClockMode() == corvail::ClockMode::kStepped;
  // Generous: a real-time cycle of the largest buffer at a low rate, four times over, plus slack.
  const double seconds = std::min(86400.0, 10.0 + static_cast<double>(cycles) * 4.0 * kMaxClientFrames / 8000.0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  for (size_t i = 0; i < targets.size(); ++i) {
    while (targets[i]->cycles.load(std::memory_order_acquire) < from[i] + cycles) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw RunError(step.Where(source_) + Describe(targets[i]->device) + " ran " +
                       std::to_string(targets[i]->cycles.load() - from[i]) + " of " + std::to_string(cycles) +
                       " cycles in time");
      }
      if (!stepped) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      } else if (!StepRunningDevices()) {
        throw RunError(step.Where(source_) + "no simulated device runs IO to step");
      }
    }
  }
  host_.WaitForIdle();
}

bool ScenarioRunner::StepRunningDevices() {
  bool stepped = false;
  for (const corvail::ObjectInfo& o : host_.ListObjects()) {
    uint32_t running = 0;
    if (o.fromPlugIn || !IsDeviceClass(o.classID) ||
        !ReadScalar(o.id, kCorvailDevicePropertyDeviceIsRunning, kCorvailObjectPropertyScopeGlobal, &running) ||
        running == 0) {
      continue;
    }
    stepped = host_.StepDevice(o.id, 1) || stepped;
  }
  return stepped;
}

void ScenarioRunner::AddDevice(const ScenarioStep& step) {
  std::string error;
  const CorvailObjectID id = host_.AddDevice(step.args["device"].dump(), &error);
  if (id == 0) throw InputError(step.Where(source_) + "cannot add the device: " + error);
  // The plug-in adopts the device on its own queues.
  SettlePlugIn();
  out_ << "added " << Describe(id) << "\n";
}

void ScenarioRunner::RemoveDevice(const ScenarioStep& step) {
  const CorvailObjectID id = ResolveDevice(step.args["device"], true);
  const std::string described = Describe(id);
  StopClient(id);
  if (!host_.RemoveDevice(id)) throw RunError(step.Where(source_) + "cannot remove " + described);
  SettlePlugIn();
  out_ << "removed " << described << "\n";
}

void ScenarioRunner::ChangeDeviceProperty(const ScenarioStep& step) {
  const CorvailObjectID id = Resolve(step.args["device"]);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  if (info.fromPlugIn) throw InputError(step.Where(source_) + Describe(id) + " is a plug-in's object, not simulated hardware");
  const CorvailPropertyAddress a = AddressOf(step);
  const json& value = step.args["value"];
  const ValueType type = StepValueType(step.args, "type", value);
  CheckStored(step, id, a, type);
  const PropertyData data = EncodeValue(value, type);
  corvail::PropertyValue hostValue;
  if (type == ValueType::kFramework) {
    QBTypeRef object = nullptr;
    std::memcpy(&object, data.Bytes().data(), sizeof object);
    hostValue = corvail::PropertyValue::Object(object);
  } else {
    hostValue = corvail::PropertyValue::Bytes(data.Bytes());
  }
  std::string fault;
  // A number the hardware refuses is named as the scenario writes it, and a type it does not read is
  // the step's mistake.
  const corvail::GivenValue given{
      value.is_number() ? tellix::ValueTextIn(value, step.text, {{"value"}}) : std::string(), ValueTypeName(type)};
  const CorvailStatus status = host_.ChangeObjectProperty(id, a, hostValue, &fault, given);
  if (status == kCorvailHardwareBadObjectError) throw InputError(step.Where(source_) + "unknown object " + std::to_string(id));
  if (!fault.empty()) throw InputError(step.Where(source_) + Describe(id) + " cannot take it: " + fault);
  if (status != kCorvailHardwareNoError) {
    throw RunError(step.Where(source_) + "changing " + AddressText(a) + " of " + Describe(id) + " failed: " +
                   StatusText(status));
  }
  host_.WaitForIdle();
  out_ << "changed " << Describe(id) << " " << QuotedFourCC(a.mSelector) << " = " << TypedValueText(data.Bytes(), type)
       << "\n";
}

void ScenarioRunner::PrintPowerLog() {
  if (records_ == nullptr) return;
  // What the step set off on other threads has posted its events before they print.
  SettlePlugIn();
  records_->PrintPowerLog(out_);
}

void ScenarioRunner::SettlePlugIn() {
  if (plugIn_ != 0) {
    host_.WaitForPlugInToSettle(plugIn_);
  } else {
    dispatch::wait_for_idle(10ull * 1000 * 1000 * 1000);
    host_.WaitForIdle();
  }
}

void ScenarioRunner::Notify(const ScenarioStep& step) {
  const std::string name = step.args["name"].get<std::string>();
  std::string error;
  const bool hasState = step.args.contains("state");
  const uint64_t state = hasState ? step.args["state"].get<uint64_t>() : 0;
  const bool posted = records_ != nullptr ? records_->Post(name, hasState, state, &error)
                                          : PostNotification(name, hasState, state, &error);
  if (!posted) {
    throw RunError(step.Where(source_) + "cannot post " + tellix::QuotedText(name) + ": " + error);
  }
  // The plug-in handles the notification on its own queues, and may then submit route updates to
  // its serializer.
  SettlePlugIn();
  out_ << "notify " << tellix::JsonQuoted(name);
  if (hasState) out_ << " state " << step.args["state"].get<uint64_t>();
  out_ << "\n";
}

void ScenarioRunner::Hid(const ScenarioStep& step) {
  const std::string serviceText = step.args["service"].get<std::string>();
  const std::string usageText = step.args["usage"].get<std::string>();
  // The form was checked when the scenario loaded.
  harvold::HIDUsage key;
  harvold::ParseHIDUsage(usageText, &key);
  const bool down = step.args["down"].get<bool>();
  const uint64_t service = ProfileHIDService(step, source_);
  harvold::SetHIDKeyState(service, key, down);
  // The key's event reaches the plug-in's queues through harvold's delivery thread.
  harvold::WaitForDeliveries();
  SettlePlugIn();
  out_ << "hid " << serviceText << " " << usageText << (down ? " down" : " up") << "\n";
}

void ForcePreference(const std::string& domain, const std::string& key, const nlohmann::json& value) {
  QBTypeRef object = value.is_null() ? nullptr : JsonToFramework(value);
  QBStringRef domainRef = QBStringCreateWithCString(nullptr, domain.c_str(), kQBStringEncodingUTF8);
  QBStringRef keyRef = QBStringCreateWithCString(nullptr, key.c_str(), kQBStringEncodingUTF8);
  QBPreferencesSetForcedAppValue(keyRef, object, domainRef);
  QBRelease(keyRef);
  QBRelease(domainRef);
  if (object != nullptr) QBRelease(object);
}

void ScenarioRunner::Preference(const ScenarioStep& step) {
  const std::string domain = step.args["domain"].get<std::string>();
  const std::string key = step.args["key"].get<std::string>();
  ForcePreference(domain, key, step.args["value"]);
  out_ << "preference " << FieldText(domain) << " " << tellix::JsonQuoted(key) << " = "
       << tellix::PrintedJson(step.args["value"]) << "\n";
}

void ScenarioRunner::Bluetooth(const ScenarioStep& step) {
  const std::string action = step.args["action"].get<std::string>();
  const std::string uid = step.args["accessory"].get<std::string>();
  // An accessory the profile lacks is the scenario's mistake, whatever the action.
  CheckProfileAccessory(step, source_);
  // The loader saw that the action is known and has the keys it needs.
  const auto number = [&](const char* key) { return step.args[key].get<uint32_t>(); };
  bool done = false;
  if (action == "connect") {
    std::string error;
    const CorvailObjectID id = services::ConnectBluetoothAccessory(host_, uid, &error);
    if (id == 0) throw InputError(step.Where(source_) + "cannot connect: " + error);
    done = true;
  } else if (action == "disconnect") {
    const CorvailObjectID id = host_.FindDeviceByUID(uid);
    if (id != 0) StopClient(id);
    done = services::DisconnectBluetoothAccessory(host_, uid);
  } else if (action == "profiles") {
    std::vector<uint32_t> profiles;
    for (const json& code : step.args.value("profiles", json::array())) profiles.push_back(CodeOf(code.get<std::string>()));
    done = services::SetBluetoothProfiles(host_, uid, profiles);
  } else if (action == "inEar") {
    done = services::SetBluetoothInEar(host_, uid, number("primary"), number("secondary"));
  } else if (action == "ownership") {
    done = services::SetBluetoothOwnership(host_, uid, number("ownership"));
  } else if (action == "take" || action == "relinquish") {
    done = services::RequestBluetoothOwnership(host_, uid, action == "take");
  } else if (action == "volume") {
    done = services::SetBluetoothVolume(host_, uid, StepNumber<float>(step.args["decibels"]));
  } else {
    throw InputError(step.Where(source_) + "unknown bluetooth action " + tellix::QuotedText(action));
  }
  if (!done) {
    throw InputError(step.Where(source_) + "bluetooth " + action + " of " + tellix::QuotedText(uid) +
                     " failed: not connected");
  }
  // A switch the plug-in asks for waits for the accessory, which may bring more work.
  for (int round = 0; round < 2; ++round) {
    services::WaitForBluetoothSwitches();
    host_.WaitForPlugInToSettle(plugIn_);
  }
  out_ << "bluetooth " << action << " " << tellix::JsonQuoted(uid) << "\n";
}

void ScenarioRunner::Accessory(const ScenarioStep& step) {
  std::string error;
  if (!services::OstrelAudioApply(step.args.dump(), &error)) throw InputError(step.Where(source_) + error);
  // The plug-in hears of the change on its run loop and handles it on its queues.
  if (!services::OstrelAudioWaitForCallbacks(10 * 1000)) {
    throw RunError(step.Where(source_) + "the accessory's callbacks did not run within 10 s");
  }
  SettlePlugIn();
  json shown = step.args;
  shown.erase("op");
  shown.erase("comment");
  out_ << "accessory " << tellix::PrintedJson(shown) << "\n";
}

namespace {

// An object of the host's dump as a record's object: its identity, its engine, its properties with
// each value as the text prints it.
json SectionJson(const corvail::DumpedObject& object) {
  json section = ObjectJson(object.info);
  if (object.hasEngine) {
    section["running"] = object.running;
    section["cycles"] = object.cycles;
  }
  if (object.info.fromPlugIn) return section;
  json properties = json::array();
  for (const corvail::DumpedProperty& p : object.properties) {
    const bool any = p.element == kCorvailObjectPropertyElementWildcard;
    properties.push_back({{"selector", corvail::FourCCText(p.selector)},
                          {"scope", corvail::FourCCText(p.scope)},
                          {"element", any ? json("*") : json(p.element)},
                          {"settable", p.settable},
                          {"value", p.value}});
  }
  section["properties"] = properties;
  return section;
}

// A line a plug-in's object showed of itself, as the dump prints it: its leading tabs as
// indentation, "<key>:<tabs><value>" as "<key>: <value>", each in its printed form, and any other
// line quoted whole, so that it reads apart from those, as is a line without its end, marked so.
// The record keeps the line as it came.
std::string ShownLine(const PrintedLine& line) {
  const size_t depth = std::min(line.text.find_first_not_of('\t'), line.text.size());
  const std::string content = line.text.substr(depth);
  const std::string indent(4 + 2 * depth, ' ');
  const size_t colon = content.find(':');
  if (!line.ended || colon == std::string::npos || (colon + 1 < content.size() && content[colon + 1] != '\t')) {
    return indent + tellix::JsonQuoted(content) + EndOfLineMark(line);
  }
  const size_t value = std::min(content.find_first_not_of('\t', colon + 1), content.size());
  return indent + tellix::PrintedText(content.substr(0, colon)) + ": " + tellix::PrintedText(content.substr(value));
}

}  // namespace

void ScenarioRunner::Dump(const ScenarioStep& step) {
  host_.WaitForIdle();
  json record = {{"record", "dump"}, {"step", step.index}};
  if (!step.args.contains("object")) {
    const std::vector<corvail::DumpedObject> objects = host_.DumpObjects();
    out_ << "--- state\n" << host_.DumpText(objects) << "--- end of state\n";
    json sections = json::array();
    for (const corvail::DumpedObject& o : objects) sections.push_back(SectionJson(o));
    record["objects"] = sections;
    if (machine_ != nullptr) machine_->Record(record);
    return;
  }
  const CorvailObjectID id = Resolve(step.args["object"]);
  const std::vector<corvail::DumpedObject> objects = host_.DumpObjects();
  out_ << "--- " << Describe(id) << "\n";
  record["object"] = id;
  json section = PrintSection(id, objects);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  if (info.fromPlugIn && IsDeviceClass(info.classID)) section.update(DumpPlugInDevice(id, objects));
  // A plug-in's object shows itself on standard output: its lines are printed as the host's own.
  json lines = json::array();
  for (const PrintedLine& line : PrintedLines(ShowPlugInObject(id))) {
    if (lines.empty()) out_ << "  shown by the plug-in:\n";
    out_ << ShownLine(line) << "\n";
    lines.push_back(line.text);
  }
  if (!lines.empty()) section["shown"] = lines;
  record["objects"] = json::array({section});
  if (machine_ != nullptr) machine_->Record(record);
}

std::string ScenarioRunner::ShowPlugInObject(CorvailObjectID id) {
  out_.flush();
  StandardOutput* const output = StandardOutput::Installed();
  if (output == nullptr) {
    CorvailObjectShow(id);
    return std::string();
  }
  return output->Capture([id] { CorvailObjectShow(id); });
}

json ScenarioRunner::PrintSection(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects) {
  for (const corvail::DumpedObject& object : objects) {
    if (object.info.id != id) continue;
    out_ << corvail::DumpedObjectText(object);
    return SectionJson(object);
  }
  // Made since the dump was taken, or gone: what is known of it now.
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  return ObjectJson(info);
}

json ScenarioRunner::DumpPlugInDevice(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects) {
  json streams = json::array();
  for (const auto& [scope, name] : {std::pair<CorvailPropertyScope, const char*>{kCorvailObjectPropertyScopeOutput, "output"},
                                    {kCorvailObjectPropertyScopeInput, "input"}}) {
    for (CorvailObjectID stream : ReadIDs(id, kCorvailDevicePropertyStreams, scope)) {
      CorvailStreamBasicDescription f{};
      out_ << "  stream " << stream << " " << name;
      json entry = {{"id", stream}, {"direction", name}};
      if (ReadScalar(stream, kCorvailStreamPropertyVirtualFormat, kCorvailObjectPropertyScopeGlobal, &f)) {
        const bool isFloat = (f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0;
        out_ << ": " << f.mChannelsPerFrame << " ch, " << tellix::ShortestText(f.mSampleRate) << " Hz, "
             << f.mBitsPerChannel << "-bit" << (isFloat ? " float" : " integer");
        entry.update({{"channels", f.mChannelsPerFrame}, {"sampleRate", f.mSampleRate}, {"bits", f.mBitsPerChannel},
                      {"float", isFloat}});
      }
      out_ << "\n";
      streams.push_back(std::move(entry));
    }
  }
  json extra = {{"streams", streams}};
  // The plug-in names its aggregates after the device type they serve.
  uint32_t type = 0;
  if (ReadScalar(id, FourCC("vdtp"), kCorvailObjectPropertyScopeGlobal, &type)) {
    json aggregates = json::array();
    for (const corvail::ObjectInfo& o : AggregatesOf(host_, type)) {
      out_ << "  aggregate:\n";
      aggregates.push_back(PrintSection(o.id, objects));
    }
    extra["aggregates"] = aggregates;
  }
  const RouteView view = ReadRoute(host_, plugIn_);
  const auto found = view.devices.find(id);
  if (found != view.devices.end()) {
    out_ << "  route: category " << QuotedFourCC(CodeOf(view.category)) << ", mode " << QuotedFourCC(CodeOf(view.mode))
         << ", output " << PortsText(found->second.outputs) << ", input " << PortsText(found->second.inputs) << "\n";
    json route = view.Json();
    json own = json::array();
    for (const json& d : route["devices"]) {
      if (d["id"] == id) own.push_back(d);
    }
    route["devices"] = own;
    extra["route"] = route;
  }
  return extra;
}

void ScenarioRunner::ExpectOutput(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(device, &info);
  // A plug-in's device has no capture of its own: what it played is what reached the hardware.
  std::vector<CorvailObjectID> hardware;
  if (info.fromPlugIn) {
    for (const corvail::ObjectInfo& d : SimulatedDevices(host_)) hardware.push_back(d.id);
  } else {
    hardware.push_back(device);
  }
  std::vector<std::shared_ptr<corvail::OutputCapture>> captures;
  if (step.args.contains("element")) {
    if (info.fromPlugIn) throw InputError(step.Where(source_) + "'element' needs a simulated device");
    const uint32_t stream = static_cast<uint32_t>(step.args.value("stream", uint64_t{0}));
    const std::shared_ptr<corvail::OutputElement> element = ElementOf(step, device, stream, step.args["element"]);
    captures.resize(stream + 1);
    captures[stream] = element->capture;
    CheckSignal(
        step,
        "output of " + Describe(device) + " stream " + std::to_string(stream) + " to its " + FieldText(element->name),
        captures, true);
    return;
  }
  // A plug-in's device is heard on a simulated stream, named as the output summary names it.
  std::vector<std::string> names;
  for (CorvailObjectID d : hardware) {
    corvail::ObjectInfo owner;
    host_.GetObjectInfo(d, &owner);
    const std::string uid = owner.uid.empty() ? std::to_string(d) : owner.uid;
    const uint32_t count = OutputStreamCount(host_, d);
    for (uint32_t i = 0; i < count; ++i) {
      captures.push_back(host_.GetCapture(d, i));
      names.push_back(info.fromPlugIn ? "on " + FieldText(uid) + " output " + std::to_string(i)
                                      : "stream " + std::to_string(i));
    }
  }
  if (captures.empty()) throw InputError(step.Where(source_) + Describe(device) + " has no output streams");
  CheckSignal(step, "output of " + Describe(device), captures, !info.fromPlugIn, names);
}

void ScenarioRunner::ExpectInput(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  const std::vector<std::shared_ptr<corvail::OutputCapture>>* captures = nullptr;
  const auto running = clients_.find(device);
  if (running != clients_.end()) {
    captures = &running->second->received;
  } else if (received_.count(device) != 0) {
    captures = &received_[device];
  } else {
    throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
  }
  // A stream the device lacks is the step's mistake, as a "stream" beyond its streams is.
  if (captures->empty()) throw InputError(step.Where(source_) + Describe(device) + " has no input streams");
  std::vector<std::string> names;
  for (size_t i = 0; i < captures->size(); ++i) names.push_back("stream " + std::to_string(i));
  CheckSignal(step, "input of " + Describe(device), *captures, true, names);
}

namespace {

// Levels a step expects: one number for the step's channel (or every channel), or one per channel.
std::vector<float> ExpectedLevels(const json& v, size_t channels) {
  if (v.is_number()) return std::vector<float>(channels, StepNumber<float>(v));
  std::vector<float> levels;
  for (const json& e : v) levels.push_back(StepNumber<float>(e));
  return levels;
}

std::string LevelsText(const std::vector<float>& levels) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(4) << "[";
  for (size_t i = 0; i < levels.size(); ++i) s << (i == 0 ? "" : ", ") << levels[i];
  s << "]";
  return s.str();
}

// A float measured, as the shortest text that reads back as it: a failure never shows it rounded
// to look like what it was compared with.
std::string FloatText(float value) {
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, written.ptr);
}

std::string MeasuredText(const std::vector<float>& levels) {
  std::string text = "[";
  for (size_t i = 0; i < levels.size(); ++i) text += (i == 0 ? "" : ", ") + FloatText(levels[i]);
  return text + "]";
}

}  // namespace

void ScenarioRunner::CheckSignal(const ScenarioStep& step, const std::string& judged,
                                 const std::vector<std::shared_ptr<corvail::OutputCapture>>& captures, bool oneDevice,
                                 const std::vector<std::string>& streams) {
  std::string what = judged;
  const json& s = step.args;
  const bool perChannel = s.contains("peak") || s.contains("rms") || s.contains("match") || s.contains("stream");
  if (s.contains("stream") && !oneDevice) {
    throw InputError(step.Where(source_) + "'stream' needs a simulated device");
  }
  // Per-channel checks look at one stream: "stream" (an index in the direction), else the first;
  // for a plug-in's device, the one simulated stream that received anything.
  size_t chosen = s.value("stream", uint64_t{0});
  if (perChannel && !oneDevice) {
    size_t fed = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
      if (captures[i] == nullptr || captures[i]->FramesReceived() == 0) continue;
      chosen = i;
      ++fed;
    }
    if (fed != 1) {
      throw RunError(step.Where(source_) + what + ": " + std::to_string(fed) +
                     " simulated output streams received frames; 'peak', 'rms' and 'match' need exactly one");
    }
  }
  if (chosen >= captures.size()) {
    throw InputError(step.Where(source_) + "there is no stream " + std::to_string(chosen) + " in that direction");
  }
  if (perChannel && chosen < streams.size()) what += " " + streams[chosen];
  if (s.contains("match") && captures[chosen] != nullptr) {
    CheckSineCarried(step, {{"match"}}, captures[chosen]->SampleRate(), "the stream it is matched against");
  }
  uint64_t frames = 0;
  uint64_t beyondCap = 0;
  bool nonSilent = false;
  std::vector<float> peak;
  std::vector<float> rms;
  uint32_t channels = 0;  // the most any stream looked at has
  for (size_t i = 0; i < captures.size(); ++i) {
    const std::shared_ptr<corvail::OutputCapture>& capture = captures[i];
    if (capture == nullptr || (perChannel && i != chosen)) continue;
    frames = std::max(frames, capture->FramesReceived());
    beyondCap = std::max<uint64_t>(beyondCap, capture->FramesReceived() - capture->FramesKept());
    capture->Levels(&peak, &rms);
    channels = std::max(channels, static_cast<uint32_t>(peak.size()));
    for (size_t ch = 0; ch < peak.size(); ++ch) {
      if (s.contains("channel") && ch != s["channel"].get<uint64_t>()) continue;
      nonSilent = nonSilent || peak[ch] > 0.0f;
    }
  }
  // A channel no stream has would check nothing, and pass.
  if (s.contains("channel") && s["channel"].get<uint64_t>() >= channels) {
    throw InputError(step.Where(source_) + what + ": no channel " + std::to_string(s["channel"].get<uint64_t>()) +
                     " (the " + (perChannel ? "stream has " : "streams have at most ") + std::to_string(channels) +
                     (channels == 1 ? " channel)" : " channels)"));
  }
  // Levels for channels the stream lacks would be compared with nothing, and pass.
  for (const char* key : {"peak", "rms"}) {
    if (!s.contains(key) || !s[key].is_array() || s[key].size() <= channels) continue;
    throw InputError(step.Where(source_) + what + ": '" + key + "' gives " + std::to_string(s[key].size()) +
                     " levels, for a stream of " + std::to_string(channels) +
                     (channels == 1 ? " channel" : " channels"));
  }
  // What was measured, for a failure. The line of a step that held says the silence only where
  // the step compared it or what decides it (the samples' levels or match, or no frames at all):
  // a count of frames alone says nothing of what they held.
  std::ostringstream got;
  got << frames << " frames, " << (nonSilent ? "not silent" : "silent");
  std::string held = std::to_string(frames) + " frames";
  const bool silenceCompared = s.contains("nonSilent") || s.contains("peak") || s.contains("rms") ||
                               s.contains("match") || (s.contains("frames") && s["frames"] == 0);
  if (silenceCompared) held += nonSilent ? ", not silent" : ", silent";
  const std::string where = step.Where(source_) + what + ": ";
  if (s.contains("frames") && frames != s["frames"].get<uint64_t>()) {
    throw RunError(where + got.str() + ", expected " + std::to_string(s["frames"].get<uint64_t>()) + " frames");
  }
  if (s.contains("minFrames") && frames < s["minFrames"].get<uint64_t>()) {
    throw RunError(where + got.str() + ", expected at least " + std::to_string(s["minFrames"].get<uint64_t>()) +
                   " frames");
  }
  if (s.contains("nonSilent") && nonSilent != s["nonSilent"].get<bool>()) {
    throw RunError(where + got.str() + ", expected it " + (s["nonSilent"].get<bool>() ? "not silent" : "silent"));
  }
  const float tolerance = StepNumber(s, "tolerance", 1e-4f);
  // The numbers the step compares with, as it writes them.
  const auto given = [&](const char* key) { return tellix::ValueTextIn(s[key], step.text, {{key}}); };
  const std::string toleranceText = s.contains("tolerance") ? given("tolerance") : FloatText(tolerance);
  for (const char* key : {"peak", "rms"}) {
    if (!s.contains(key)) continue;
    const std::vector<float>& measured = std::string(key) == "peak" ? peak : rms;
    const std::vector<float> expected = ExpectedLevels(s[key], measured.size());
    for (size_t ch = 0; ch < measured.size(); ++ch) {
      if (s.contains("channel") && ch != s["channel"].get<uint64_t>()) continue;
      if (ch >= expected.size() || std::fabs(measured[ch] - expected[ch]) > tolerance) {
        // Levels are of the kept frames: a run that outgrew the capture measured none of its end.
        const std::string cap = beyondCap == 0 ? std::string()
                                               : " (the last " + std::to_string(beyondCap) +
                                                     " frames were beyond the capture's cap and not kept)";
        throw RunError(where + got.str() + ", " + key + " " + MeasuredText(measured) + ", expected " + given(key) +
                       " within " + toleranceText + cap);
      }
    }
    got << ", " << key << " " << MeasuredText(measured);
    held += ", " + std::string(key) + " " + LevelsText(measured);
  }
  if (s.contains("match")) held += ", " + MatchSignal(step, *captures[chosen], tolerance, toleranceText);
  out_ << what << ": " << held << " (as expected)\n";
}

std::string ScenarioRunner::MatchSignal(const ScenarioStep& step, const corvail::OutputCapture& capture,
                                        float tolerance, const std::string& toleranceText) {
  const json& m = step.args["match"];
  const corvail::AudioData kept = capture.Snapshot();
  if (kept.Frames() == 0) throw RunError(step.Where(source_) + "nothing was kept to compare");
  std::unique_ptr<corvail::InputSource> source = MakeSource(step, m);
  source->Prepare(kept.channels, kept.sampleRate);
  std::vector<float> expected(kept.samples.size());
  source->Render(expected.data(), static_cast<uint32_t>(kept.Frames()), kept.channels);
  const float gain = StepNumber(step.args, "gain", 1.0f);
  const std::string gainText =
      step.args.contains("gain") ? tellix::ValueTextIn(step.args["gain"], step.text, {{"gain"}}) : FloatText(gain);
  // Silence at the end is the device running on after the IO stopped; a gap anywhere else fails.
  size_t compared = kept.samples.size();
  while (compared > 0 && kept.samples[compared - 1] == 0.0f) --compared;
  compared = (compared + kept.channels - 1) / kept.channels * kept.channels;
  if (compared == 0) throw RunError(step.Where(source_) + "the stream kept only silence");
  // What the step matches against, its numbers as it writes them: a sine's frequency and amplitude.
  const auto given = [&](const char* key, const std::string& otherwise) {
    return m.contains(key) ? tellix::ValueTextIn(m[key], step.text, {{"match"}, {key}}) : otherwise;
  };
  const std::string matched = m.value("input", std::string("sine")) == "sine"
                                  ? "sine " + given("frequency", tellix::ShortestText(SineFrequency(m))) +
                                        " Hz, amplitude " + given("amplitude", FloatText(SineAmplitude(m)))
                                  : source->Describe();
  for (size_t i = 0; i < compared; ++i) {
    const float want = expected[i] * gain;
    if (std::fabs(kept.samples[i] - want) > tolerance) {
      std::ostringstream s;
      s << step.Where(source_) << "frame " << i / kept.channels << " channel " << i % kept.channels << " is "
        << FloatText(kept.samples[i]) << ", expected " << FloatText(want) << " (" << matched << " x " << gainText
        << ", within " << toleranceText << ")";
      throw RunError(s.str());
    }
  }
  std::ostringstream s;
  s << "matches " << source->Describe() << " x " << gain << " over " << compared / kept.channels << " frames";
  if (compared < kept.samples.size()) s << ", then " << (kept.samples.size() - compared) / kept.channels << " silent";
  return s.str();
}

void ScenarioRunner::ChangeJack(const ScenarioStep& step, uint32_t plugged) {
  const CorvailObjectID id = ResolveDevice(step.args["device"], true);
  std::vector<std::string> scopes;
  for (CorvailPropertyScope scope : {kCorvailObjectPropertyScopeOutput, kCorvailObjectPropertyScopeInput,
                                     kCorvailObjectPropertyScopeGlobal}) {
    const CorvailPropertyAddress a{FourCC("jack"), scope, kCorvailObjectPropertyElementMaster};
    if (!CorvailObjectHasProperty(id, &a)) continue;
    const CorvailStatus status = host_.ChangeObjectProperty(id, a, corvail::PropertyValue::Of(plugged));
    if (status != kCorvailHardwareNoError) {
      throw RunError(step.Where(source_) + "changing 'jack' of " + Describe(id) + " failed: " + StatusText(status));
    }
    host_.WaitForPlugInToSettle(plugIn_);
    scopes.push_back(QuotedFourCC(scope));
  }
  if (scopes.empty()) throw InputError(step.Where(source_) + Describe(id) + " has no 'jack'");
  host_.WaitForPlugInToSettle(plugIn_);
  out_ << (plugged != 0 ? "plugged " : "unplugged ") << Describe(id) << " (jack";
  for (const std::string& scope : scopes) out_ << " " << scope;
  out_ << ")\n";
}

void ScenarioRunner::Plug(const ScenarioStep& step) { ChangeJack(step, 1); }
void ScenarioRunner::Unplug(const ScenarioStep& step) { ChangeJack(step, 0); }

void ScenarioRunner::ReportRoute() {
  const RouteView view = ReadRoute(host_, plugIn_);
  if (view.category.empty()) return;
  const std::string text = view.Text();
  // The step that brought it: 0 for the start-up.
  const size_t step = step_ != nullptr ? step_->index : 0;
  if (text != lastRoute_) {
    lastRoute_ = text;
    out_ << text << "\n";
    if (machine_ != nullptr) {
      json record = view.Json();
      record["record"] = "route";
      record["step"] = step;
      machine_->Record(record);
    }
  }
  if (machine_ == nullptr || !machine_->WantsGraphs()) return;
  if (records_ != nullptr) records_->ScanChains();
  const ChainNameOf chainOf = [this](uint32_t type, const std::string& port) {
    return records_ != nullptr ? records_->ChainName(type, port) : std::nullopt;
  };
  // Compared without its title, which names the step.
  const std::string graph = RouteGraph(host_, view, chainOf, "");
  if (graph == lastGraph_) return;
  lastGraph_ = graph;
  ++graphs_;
  machine_->Graph(RouteGraph(host_, view, chainOf,
                             "route " + std::to_string(graphs_) +
                                 (step == 0 ? std::string(", at start-up") : ", after step " + std::to_string(step))));
}

void ScenarioRunner::ExpectRoute(const ScenarioStep& step) {
  host_.WaitForIdle();
  const RouteView view = ReadRoute(host_, plugIn_);
  if (view.category.empty()) throw InputError(step.Where(source_) + "no plug-in answers its route");
  const json& s = step.args;
  const std::string where = step.Where(source_) + "the " + view.Text() + ": ";
  if (s.contains("category") && s["category"].get<std::string>() != view.category) {
    throw RunError(where + "expected category " + QuotedFourCC(CodeOf(s["category"].get<std::string>())));
  }
  if (s.contains("mode") && s["mode"].get<std::string>() != view.mode) {
    throw RunError(where + "expected mode " + QuotedFourCC(CodeOf(s["mode"].get<std::string>())));
  }
  // The device asked for, else the plug-in's device that is the default output, else its first.
  CorvailObjectID device = 0;
  if (s.contains("device")) {
    device = ResolveDevice(s["device"], false);
  } else {
    CorvailObjectID output = 0;
    ReadScalar(kCorvailObjectSystemObject, kCorvailHardwarePropertyDefaultOutputDevice, kCorvailObjectPropertyScopeGlobal,
               &output);
    device = view.devices.count(output) != 0 ? output : (view.devices.empty() ? 0 : view.devices.begin()->first);
  }
  const auto found = view.devices.find(device);
  if (found == view.devices.end()) {
    if (s.contains("output") || s.contains("input")) throw RunError(where + "no published plug-in device to check");
  } else {
    for (const char* key : {"output", "input"}) {
      if (!s.contains(key)) continue;
      std::vector<std::string> expected = s[key].get<std::vector<std::string>>();
      std::sort(expected.begin(), expected.end());
      const std::vector<std::string> actual = TypesOf(std::string(key) == "output" ? found->second.outputs : found->second.inputs);
      if (expected != actual) {
        throw RunError(where + "expected " + FieldText(found->second.name) + " " + key + " " + CodesText(expected));
      }
    }
  }
  out_ << "expected " << view.Text() << " (as expected)\n";
}

std::shared_ptr<corvail::OutputElement> ScenarioRunner::ElementOf(const ScenarioStep& step, CorvailObjectID device,
                                                                   uint32_t stream, const json& ref) {
  const std::shared_ptr<corvail::StreamEndpoint> endpoint = host_.GetStreamEndpoint(device, false, stream);
  if (endpoint == nullptr) {
    throw InputError(step.Where(source_) + Describe(device) + " has no output stream " + std::to_string(stream));
  }
  for (const std::shared_ptr<corvail::OutputElement>& e : endpoint->elements) {
    if (ref.is_string() ? e->name == ref.get<std::string>() : e->element == ref.get<uint32_t>()) return e;
  }
  throw InputError(step.Where(source_) + "output stream " + std::to_string(stream) + " of " + Describe(device) +
                   " has no element " + ref.dump());
}

namespace {

// The ramp frame a value heard at a known gain stands for. A gain other than 1 rounds the sample:
// the tolerance grows with the frame number, far below the half step between two frames.
int64_t RampFrameAtGain(float inValue, float inGain) {
  if (inGain == 1.0f) return corvail::RampFrameOf(inValue);
  const double scaled = static_cast<double>(inValue) / static_cast<double>(inGain) * 2.0 * corvail::kRampFrames;
  const double step = std::round(scaled);
  if (std::fabs(scaled - step) > 1e-3 + step * 1e-5 || step < 1.0 || step > corvail::kRampFrames) return -1;
  return static_cast<int64_t>(step) - 1;
}

// A stretch of consecutive ramp frames one element heard.
struct RampRun {
  int64_t first = 0;
  int64_t end = 0;  // one past the last
  size_t element = 0;  // index into the step's list of distinct elements
};

}  // namespace

void ScenarioRunner::ExpectContinuity(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], true);
  const uint32_t stream = static_cast<uint32_t>(step.args.value("stream", uint64_t{0}));
  // At most 32 bits (the loader saw to it): a frame count as a signed one.
  const int64_t maxLost = static_cast<int64_t>(step.args["maxLost"].get<uint64_t>());
  const std::string judged = "output of " + Describe(device) + " stream " + std::to_string(stream);
  const std::string where = step.Where(source_) + judged + ": ";
  // The order the runs must come in, and each distinct element once with the gain it plays at.
  std::vector<std::shared_ptr<corvail::OutputElement>> elements;
  std::vector<float> gains;
  std::vector<std::string> gainTexts;  // as the step writes them
  std::vector<size_t> order;
  const json& refs = step.args["elements"];
  for (size_t i = 0; i < refs.size(); ++i) {
    const json& ref = refs[i];
    const bool object = ref.is_object();
    const CorvailObjectID owner = object && ref.contains("device") ? ResolveDevice(ref["device"], true) : device;
    const std::shared_ptr<corvail::OutputElement> e = ElementOf(step, owner, stream, object ? ref["element"] : ref);
    const auto known = std::find(elements.begin(), elements.end(), e);
    order.push_back(static_cast<size_t>(known - elements.begin()));
    if (known == elements.end()) {
      elements.push_back(e);
      const bool given = object && ref.contains("gain");
      gains.push_back(given ? StepNumber<float>(ref["gain"]) : 1.0f);
      gainTexts.push_back(given ? tellix::PrintedJsonIn(ref["gain"], step.text, {{"elements"}, {"", i, true}, {"gain"}})
                                : "1");
    }
  }
  std::vector<RampRun> runs;
  uint64_t silent = 0;
  for (size_t k = 0; k < elements.size(); ++k) {
    const corvail::AudioData kept = elements[k]->capture->Snapshot();
    for (size_t f = 0; f < kept.Frames(); ++f) {
      const float v = kept.samples[f * kept.channels];
      if (v == 0.0f) {
        ++silent;
        continue;
      }
      const int64_t frame = RampFrameAtGain(v, gains[k]);
      if (frame < 0) {
        std::ostringstream s;
        s << where << "the " << tellix::PrintedText(elements[k]->name) << " heard " << FloatText(v) << " at its frame "
          << f << " (gain " << gainTexts[k] << "), which no ramp frame carries";
        throw RunError(s.str());
      }
      if (!runs.empty() && runs.back().element == k && runs.back().end == frame) {
        ++runs.back().end;
      } else {
        runs.push_back(RampRun{frame, frame + 1, k});
      }
    }
  }
  std::sort(runs.begin(), runs.end(), [](const RampRun& a, const RampRun& b) { return a.first < b.first; });
  std::ostringstream heard;
  if (runs.empty()) heard << "nothing";
  for (size_t i = 0; i < runs.size(); ++i) {
    heard << (i == 0 ? "" : ", ") << FieldText(elements[runs[i].element]->name) << " " << runs[i].first << ".."
          << runs[i].end;
  }
  bool inOrder = runs.size() == order.size();
  for (size_t i = 0; inOrder && i < runs.size(); ++i) inOrder = runs[i].element == order[i];
  if (!inOrder) {
    throw RunError(where + "the ramp reached " + heard.str() + ", expected one run each on " +
                   tellix::PrintedJsonIn(refs, step.text, {{"elements"}}));
  }
  std::vector<int64_t> lost;
  int64_t heardFrames = 0;
  int64_t previousEnd = 0;
  for (const RampRun& run : runs) {
    if (run.first < previousEnd) throw RunError(where + "frames were heard twice: " + heard.str());
    lost.push_back(run.first - previousEnd);
    heardFrames += run.end - run.first;
    previousEnd = run.end;
  }
  std::ostringstream lostText;
  for (size_t i = 0; i < lost.size(); ++i) lostText << (i == 0 ? "" : " ") << lost[i];
  const int64_t most = *std::max_element(lost.begin(), lost.end());
  const std::string report = "the ramp reached " + heard.str() + "; " + std::to_string(heardFrames) +
                             " frames heard, lost [" + lostText.str() + "] (first before the first run), " +
                             std::to_string(silent) + " silent";
  if (most > maxLost) {
    throw RunError(where + report + ": " + std::to_string(most) + " frames lost at once, expected at most " +
                   std::to_string(maxLost));
  }
  out_ << judged << ": " << report << " (as expected)\n";
}

std::optional<size_t> ScenarioRunner::SinceOf(const ScenarioStep& step, const std::optional<size_t>& lastSeen) const {
  return step.args.value("since", std::string("last")) == "start" ? std::nullopt : lastSeen;
}

void ScenarioRunner::CheckCount(const ScenarioStep& step, size_t found, bool fromStart, const std::string& what,
                                const std::string& heard) {
  const std::string since = fromStart ? std::string("since the run began") : "since the last " + step.op + " step";
  const std::string text = std::to_string(found) + " " + what + " " + since;
  if (step.args.contains("count") ? found != step.args["count"].get<uint64_t>() : found == 0) {
    const std::string wanted = step.args.contains("count") ? std::to_string(step.args["count"].get<uint64_t>()) : "at least 1";
    throw RunError(step.Where(source_) + text + ", expected " + wanted + heard);
  }
  out_ << text << " (as expected)\n";
}

namespace {

// "*" covers every line; "default" alone the default handle's, as the log prints it; any other
// name a subsystem's.
bool LogStepCovers(const std::string& subsystem, bool byCategory, const logging::Record& line) {
  if (subsystem == "*") return true;
  if (subsystem == "default" && !byCategory) return line.defaultHandle;
  return !line.defaultHandle && line.subsystem == subsystem;
}

}  // namespace

void ScenarioRunner::ExpectLog(const ScenarioStep& step) {
  if (records_ == nullptr) throw InputError(step.Where(source_) + "this run keeps no log");
  const std::string subsystem = step.args["subsystem"].get<std::string>();
  const std::string levelName = step.args["level"].get<std::string>();
  const logging::Type level = *ParseLogLevel(levelName);
  const std::string text = step.args["text"].get<std::string>();
  const bool byCategory = step.args.contains("category");
  const std::string category = TrimmedCategory(step.args.value("category", std::string()));
  const std::vector<logging::Record> lines = records_->Lines();
  size_t found = 0;
  std::map<std::string, size_t> otherLevels;
  const std::optional<size_t> from = SinceOf(step, linesSeen_);
  for (size_t i = from.value_or(0); i < lines.size(); ++i) {
    const logging::Record& r = lines[i];
    if (!LogStepCovers(subsystem, byCategory, r) || (byCategory && TrimmedCategory(r.category) != category) ||
        r.message.find(text) == std::string::npos) {
      continue;
    }
    if (r.type == level) {
      ++found;
    } else {
      ++otherLevels[logging::TypeName(r.type)];
    }
  }
  linesSeen_ = lines.size();
  std::string heard;
  for (const auto& other : otherLevels) heard += ", " + std::to_string(other.second) + " at " + other.first;
  CheckCount(step, found, !from.has_value(),
             std::string(logging::TypeName(level)) + (found == 1 ? " line of " : " lines of ") +
                 FieldText(subsystem, ':') + (byCategory ? ":" + FieldText(category, ':') : "") + " holding " +
                 tellix::JsonQuoted(text),
             heard.empty() ? std::string() : " (" + heard.substr(2) + ")");
}

void ScenarioRunner::ExpectNotification(const ScenarioStep& step) {
  if (records_ == nullptr) throw InputError(step.Where(source_) + "this run keeps no notifications");
  const std::string name = step.args["name"].get<std::string>();
  // What a post set off is done before the posts are counted.
  SettlePlugIn();
  const std::vector<notify::PostRecord> posts = records_->Posts();
  size_t found = 0;
  const std::optional<size_t> from = SinceOf(step, postsSeen_);
  for (size_t i = from.value_or(0); i < posts.size(); ++i) {
    if (posts[i].name == name && !records_->IsOwnPost(i)) ++found;
  }
  postsSeen_ = posts.size();
  CheckCount(step, found, !from.has_value(),
             std::string(found == 1 ? "post" : "posts") + " of " + tellix::JsonQuoted(name), std::string());
}

namespace {

// A column of the objects table: as wide as its heading's, and apart from the next by a space at
// least, however long what it holds.
std::string Column(const std::string& text, size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

void PrintObjects(corvail::Host& host, std::ostream& out, MachineOutput* machine) {
  out << "Published objects:\n";
  out << "  " << Column("ID", 6) << Column("class", 7) << Column("owner", 7) << Column("name", 34) << "UID\n";
  for (const corvail::ObjectInfo& o : host.ListObjects()) {
    // "-" for none: a name or UID that reads so, or is empty, is quoted (FieldText).
    const std::optional<std::string> uid = UIDOf(o);
    out << "  " << Column(std::to_string(o.id), 6) << Column(CodeField(o.classID), 7)
        << Column(std::to_string(o.owner), 7) << Column(o.hasName ? FieldText(o.name) : "-", 34)
        << (uid.has_value() ? FieldText(*uid) : "-") << (o.fromPlugIn ? "  [plug-in]" : "") << "\n";
    if (machine != nullptr) {
      json record = ObjectJson(o);
      record["record"] = "object";
      machine->Record(record);
    }
  }
}

namespace {

// What one capture received, after its label; and as a record.
void PrintCapture(const CapturedOutput& entry, std::ostream& out, MachineOutput* machine) {
  const std::shared_ptr<corvail::OutputCapture>& capture = entry.capture;
  json record = {{"record", "output"}, {"device", entry.device}, {"stream", entry.stream}, {"element", nullptr}};
  if (entry.element != nullptr) record["element"] = {{"element", entry.element->element}, {"name", entry.element->name}};
  record["object"] = entry.object;
  record["removed"] = entry.removed;
  out << "  " << entry.label << ": ";
  std::vector<float> peak;
  std::vector<float> rms;
  const uint64_t received = capture == nullptr ? 0 : capture->FramesReceived();
  record["frames"] = received;
  record["kept"] = received == 0 ? 0 : capture->FramesKept();
  if (received == 0) {
    out << "nothing received\n";
  } else {
    capture->Levels(&peak, &rms);
    out << received << " frames";
    if (capture->FramesKept() < received) out << " (" << capture->FramesKept() << " kept)";
    out << std::fixed << std::setprecision(4);
    for (size_t ch = 0; ch < peak.size(); ++ch) out << ", ch" << ch + 1 << " peak " << peak[ch] << " rms " << rms[ch];
    out << std::defaultfloat << "\n";
  }
  record["peak"] = peak;
  record["rms"] = rms;
  if (machine != nullptr) machine->Record(record);
}

// The outputs of the simulated devices there are now.
std::vector<CapturedOutput> CapturedOutputs(corvail::Host& host) {
  std::vector<CapturedOutput> entries;
  for (const corvail::ObjectInfo& device : SimulatedDevices(host)) {
    const std::string name = device.uid.empty() ? std::to_string(device.id) : device.uid;
    const uint32_t streams = OutputStreamCount(host, device.id);
    for (uint32_t i = 0; i < streams; ++i) {
      const std::string stream = FieldText(name) + " output " + std::to_string(i);
      const std::string stem = SafeFileName(name) + "-out" + std::to_string(i);
      entries.push_back({stream, stem, host.GetCapture(device.id, i), name, device.id, i, nullptr});
      const std::shared_ptr<corvail::StreamEndpoint> endpoint = host.GetStreamEndpoint(device.id, false, i);
      for (const std::shared_ptr<corvail::OutputElement>& e : endpoint->elements) {
        entries.push_back({stream + " " + FieldText(e->name) + " (element " + std::to_string(e->element) + ")",
                           stem + "-" + SafeFileName(e->name), e->capture, name, device.id, i, e});
      }
    }
  }
  return entries;
}

bool SameOutput(const CapturedOutput& a, const CapturedOutput& b) {
  return a.object == b.object && a.stream == b.stream &&
         (a.element == nullptr ? b.element == nullptr
                               : b.element != nullptr && a.element->element == b.element->element);
}

}  // namespace

void RunOutputs::Note(corvail::Host& host) {
  for (CapturedOutput& entry : CapturedOutputs(host)) {
    const bool known =
        std::any_of(seen_.begin(), seen_.end(), [&](const CapturedOutput& s) { return SameOutput(s, entry); });
    if (!known) seen_.push_back(std::move(entry));
  }
}

std::vector<CapturedOutput> RunOutputs::All(corvail::Host& host) const {
  std::vector<CapturedOutput> all = CapturedOutputs(host);
  std::set<CorvailObjectID> present;
  for (const CapturedOutput& entry : all) present.insert(entry.object);
  for (const CapturedOutput& noted : seen_) {
    if (present.count(noted.object) != 0) continue;
    // Gone before the run ended: what it received stays, marked, and named by its object apart
    // from a device of its UID added again.
    CapturedOutput entry = noted;
    entry.removed = true;
    entry.label += " (object " + std::to_string(entry.object) + ", removed)";
    entry.fileStem += "-object" + std::to_string(entry.object);
    all.push_back(std::move(entry));
  }
  return all;
}

void PrintOutputSummary(const std::vector<CapturedOutput>& outputs, std::ostream& out, MachineOutput* machine) {
  out << "Output summary:\n";
  for (const CapturedOutput& entry : outputs) PrintCapture(entry, out, machine);
}

namespace {

// Named by the output it holds: two devices whose names make one file name are told apart.
RunFile WavFile(const std::string& dir, const CapturedOutput& entry) {
  return {"the WAV output of " + entry.label, (std::filesystem::path(dir) / (entry.fileStem + ".wav")).string(), false};
}

}  // namespace

std::vector<RunFile> CapturedOutputFiles(corvail::Host& host, const std::string& dir) {
  std::vector<RunFile> files;
  for (const CapturedOutput& entry : CapturedOutputs(host)) files.push_back(WavFile(dir, entry));
  return files;
}

void WriteCapturedOutputs(const std::vector<CapturedOutput>& outputs, const OutputFolder& folder,
                          const std::vector<RunFile>& apart, MachineOutput* machine) {
  std::vector<std::pair<std::shared_ptr<corvail::OutputCapture>, RunFile>> files;
  for (const CapturedOutput& entry : outputs) {
    if (entry.capture == nullptr || entry.capture->FramesKept() == 0) continue;
    files.push_back({entry.capture, WavFile(folder.landing, entry)});
  }
  std::vector<RunFile> writes;
  for (const auto& file : files) writes.push_back(file.second);
  // A device a step added is checked now, as the profile's were before the run: apart from those,
  // and from every other file of the run. What the others name now the end looks at again.
  std::vector<RunFile> added;
  std::vector<RunFile> others = apart;
  for (const RunFile& write : writes) (machine->WasChecked(write.path) ? others : added).push_back(write);
  CheckWritesApart(added, others);
  std::vector<std::unique_ptr<WholeFile>> wavs;
  for (const RunFile& write : writes) {
    std::unique_ptr<WholeFile> wav = machine->TakeCheckedWav(write.path);
    wavs.push_back(wav != nullptr ? std::move(wav) : CheckedWav(write));
  }
  MakeOutputFolder(folder);
  for (size_t i = 0; i < files.size(); ++i) {
    WholeFile& wav = *wavs[i];
    std::string bytes;
    std::string why;
    if (!files[i].first->EncodeWav(&bytes, &why)) throw RunError(AudioFileFault(wav.Path(), why));
    // A place that passed its check changed since: the run's failure, said as the check says it.
    if (!wav.Open(&why)) throw RunError(WavRefusal(writes[i], why));
    if (!wav.WriteWhole(std::move(bytes))) throw RunError(AudioFileFault(wav.Path(), wav.Why()));
  }
  machine->TakeWavs(std::move(wavs), writes);
}

std::vector<RunFile> ScenarioInputFiles(const Scenario& scenario, const std::string& baseDir) {
  std::vector<RunFile> files;
  for (const ScenarioStep& step : scenario.steps) {
    // A start step plays its input; an expectation matches what was heard against its "match".
    for (const json* keys : {&step.args, step.args.contains("match") ? &step.args["match"] : nullptr}) {
      if (keys == nullptr || !keys->is_object() || !keys->contains("input") || !(*keys)["input"].is_string()) continue;
      const std::string input = (*keys)["input"].get<std::string>();
      if (!IsGeneratedInput(input)) files.push_back({"the scenario's input", StepFilePath(baseDir, input)});
    }
  }
  return files;
}

}  // namespace orvexhost
