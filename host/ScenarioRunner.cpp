// ScenarioRunner's core: the run's loop, the step table and the verdict; what a step names (objects,
// devices, addresses, ports, elements); stopping IO and settling the plug-in between steps.
// The step families live in ScenarioRunner/; the helpers more than one of them uses are defined here.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostOptions.h"
#include "HostRead.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "dispatch/Queue.h"
#include "orvex/OrvexPlugInProperties.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace orvexhost {
namespace runner_files {

// Each code goes through CodeOf and back through CodeField, with a space before every one but the
// first: two codes print as "[a b]", an empty list as "[]".
std::string CodesText(const std::vector<std::string>& codes) {
  std::string s = "[";
  for (size_t i = 0; i < codes.size(); ++i) s += (i == 0 ? "" : " ") + CodeField(CodeOf(codes[i]));
  return s + "]";
}

// A status whose four bytes are all printable reads better as a quoted code; any other is printed
// as a decimal number.
std::string StatusText(CorvailStatus status) {
  const uint32_t u = static_cast<uint32_t>(status);
  if (corvail::IsPrintableFourCC(u)) return QuotedFourCC(u);
  std::ostringstream s;
  s << status;
  return s.str();
}

// The UID the host already holds wins over a property read. An answer that is not a string gives
// nullopt, which compares unequal to every string, so Resolve can match against the result without
// a check of its own.
std::optional<std::string> UIDOf(const corvail::ObjectInfo& info) {
  if (info.hasUID) return info.uid;
  const json uid = ReadFrameworkValue(info.id, kCorvailDevicePropertyDeviceUID, kCorvailObjectPropertyScopeGlobal);
  if (uid.is_string()) return uid.get<std::string>();
  return std::nullopt;
}

// Keeps the host's listing order. The class must be exactly kCorvailDeviceClassID, which is
// narrower than the IsDeviceClass test in ResolveDevice.
std::vector<corvail::ObjectInfo> SimulatedDevices(corvail::Host& host) {
  std::vector<corvail::ObjectInfo> devices;
  for (const corvail::ObjectInfo& info : host.ListObjects()) {
    if (!info.fromPlugIn && info.classID == kCorvailDeviceClassID) devices.push_back(info);
  }
  return devices;
}

// Probes stream indexes from 0 until the host has no endpoint, so it relies on streams being
// numbered without gaps. The false asks for the output side, as in ElementOf.
uint32_t OutputStreamCount(corvail::Host& host, CorvailObjectID device) {
  uint32_t n = 0;
  while (host.GetStreamEndpoint(device, false, n) != nullptr) ++n;
  return n;
}

std::string AddressText(const CorvailPropertyAddress& a) {
  std::ostringstream s;
  s << QuotedFourCC(a.mSelector) << " (scope " << QuotedFourCC(a.mScope) << ", element " << a.mElement << ")";
  return s.str();
}

std::string FloatText(float value) {
  char text[32];
  // The shortest form of a float fits well within 32 characters. to_chars writes no terminating
  // null, so the string is built up to the end it returns.
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, written.ptr);
}

}  // namespace runner_files

namespace {

using namespace runner_files;

// Whether value is within (or is) holder.
bool Holds(const json& holder, const json& value) {
  // Compares addresses, not contents, so that two keys with equal values are told apart. The value
  // must therefore be a reference into the holder itself: a copy of it is not found.
  if (&holder == &value) return true;
  if (!holder.is_structured()) return false;
  return std::any_of(holder.begin(), holder.end(), [&](const json& inner) { return Holds(inner, value); });
}

// The key of the step that holds ref, as a refusal names it.
std::string KeyHolding(const ScenarioStep* step, const json& ref) {
  if (step == nullptr) return std::string();
  // The answer is the step's top-level key however deep ref lies: for {"a": {"b": ref}} it is "a".
  for (const auto& item : step->args.items()) {
    if (Holds(item.value(), ref)) return item.key();
  }
  return std::string();
}

// The object must have "port" as its one member, with a string of exactly four bytes. {"port":
// "abc"} or an object with a second key is an ordinary value, and ResolvePortReferences walks into
// it instead of replacing it.
bool IsPortReference(const json& value) {
  if (!value.is_object() || value.size() != 1) return false;
  const auto port = value.find("port");
  return port != value.end() && port->is_string() && port->get_ref<const std::string&>().size() == 4;
}

}  // namespace

// The host and the stream are held by reference and are still used by the destructor, through
// StopAll, so both must outlive the runner.
ScenarioRunner::ScenarioRunner(corvail::Host& host, CorvailObjectID plugInObject, std::string baseDir,
                               std::ostream& out)
    : host_(host), plugIn_(plugInObject), baseDir_(std::move(baseDir)), out_(out) {}

// The IO procedures work on ClientIO objects this runner owns, so the IO has to end before the
// members are destroyed.
ScenarioRunner::~ScenarioRunner() { StopAll(); }

void ScenarioRunner::PrepareCaptures() { host_.SetCaptureEveryOutput(true); }

void ScenarioRunner::RunStepAfterStartUp(const ScenarioStep& step) {
  try {
    RunStep(step);
  } catch (const std::exception& e) {
    // With no start-up failure recorded the exception goes on with its own type. Otherwise the
    // type is chosen anew below: even an InputError becomes a RunError when the start-up did not
    // fail on the run's input.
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
    // step_ is still null here, so this route is reported as the start-up's, under step 0.
    ReportRoute();
    CheckMachineOutput();
    noteOutputs();
    for (const ScenarioStep& step : scenario.steps) {
      step_ = &step;
      // Set before the step and cleared after it and its note of the outputs, so an exception in
      // between leaves it for Verdict to name. If the reports further down throw, it is already
      // null, and the run has failed rather than the step.
      failed_ = &step;
      RunStepAfterStartUp(step);
      // Noted after each step so that a device this step added is known before a later step
      // removes it.
      noteOutputs();
      failed_ = nullptr;
      ++stepsRun_;
      // Reached once the step has passed: a failed step adds neither to the steps run nor to the
      // expectations held.
      expectationsHeld_ += ExpectationsOf(step);
      ReportRoute();
      PrintPowerLog();
      // Comes after the reports, because they write records and graphs and may be what brought the
      // fault.
      CheckMachineOutput();
    }
  } catch (...) {
    // StopAll swallows its RunErrors, so the failure being handled is the one thrown on. The power
    // log then shows what the failed step set off.
    StopAll();
    PrintPowerLog();
    // failed_ is kept, unlike step_, and points into the caller's scenario, so the scenario must
    // still exist when Verdict is called.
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
  // A failed step takes precedence over failure, here and in Record: with both set, the step alone
  // is told.
  if (stepFailed) {
    s << "; step " << step << " (" << FieldText(op, ')', tellix::kMaxEchoBytes) << ") failed";
    if (line != 0) s << " at " << FieldText(file, ':') << ":" << line;
  } else if (!failure.empty()) {
    s << "; the run failed: " << Printable(failure);
  }
  return s.str();
}

json RunVerdict::Record() const {
  // Stays null for a run that passed, so the "failed" key is present in every verdict record.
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

// The step's details are copied, so the verdict itself does not depend on the scenario's lifetime.
// failure is left empty: a run that failed outside a step looks here like one that passed, until
// the caller fills it in.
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
  // "get" has one entry in the table but two handlers: with a "within" key, GetWithin takes the
  // place of Get.
  const bool waits = step.op == "get" && step.args.contains("within");
  for (const auto& handler : kHandlers) {
    if (step.op == handler.first) {
      try {
        (this->*(waits ? &ScenarioRunner::GetWithin : handler.second))(step);
      } catch (const std::invalid_argument& e) {
        // An invalid_argument from a handler gets the step's place here and counts as bad input.
        // Exceptions of other types pass through unchanged.
        throw InputError(step.Where(source_) + e.what());
      }
      return;
    }
  }
  throw InputError(step.Where(source_) + "unknown op " + tellix::QuotedText(step.op));
}

// An ID the host does not know still gives "object 7", so messages can also describe an object
// that has gone.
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

// The order of the tests decides what a reference means: an integer is an ID, then come the
// reserved words and the default devices, then UIDs, and names last. An object whose own name is
// "system" is therefore reached by its ID or UID.
CorvailObjectID ScenarioRunner::Resolve(const json& ref) {
  // Empty outside a step, where there is no place to tell.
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
    // A failed read and an ID of 0 both mean there is no such device. The property is read at each
    // use, so a reference follows a default that changed during the run.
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
    // Every match is collected instead of stopping at the first, since the loop below has to tell
    // one holder from several.
    if (UIDOf(o) == name) byUID.push_back(o.id);
    if (o.name == name) byName.push_back(o.id);
  }
  // Asked when the listing had no match, so a device found there is not entered a second time and
  // taken for an ambiguity.
  if (byUID.empty()) {
    if (const CorvailObjectID id = host_.FindDeviceByUID(name)) byUID.push_back(id);
  }
  // UIDs are settled before names. One UID match wins even if three objects bear the text as a
  // name, and two UID matches are refused even if a single object bears it. No match in either
  // list falls through to the throw at the end.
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

// The refusals here take their place from step_ without a test for null, so call this while a step
// is running.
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
  // The step is const, so [] cannot add a missing key: "selector" must be present, while "scope"
  // and "element" are looked for first and have defaults.
  a.mSelector = CodeOf(s["selector"].get<std::string>());
  a.mScope = s.contains("scope") ? CodeOf(s["scope"].get<std::string>()) : kCorvailObjectPropertyScopeGlobal;
  // Read as 64 bits so that a value too large is refused instead of wrapped: 4294967296 would
  // otherwise become element 0. A -1 turns into the largest 64-bit value and is refused as well.
  const uint64_t element = s.contains("element") ? s["element"].get<uint64_t>() : 0;
  if (element > 0xFFFFFFFFULL) throw InputError(step.Where(source_) + "'element' is out of range");
  a.mElement = static_cast<CorvailPropertyElement>(element);
  return a;
}

CorvailObjectID ScenarioRunner::TargetOf(const ScenarioStep& step) {
  // With an expected status an unknown ID goes to the host, which answers for it.
  const json& ref = step.args["object"];
  // A name is resolved even with a status, since without an object there is no ID to send.
  if (step.args.contains("status") && ref.is_number_integer()) return ref.get<CorvailObjectID>();
  return Resolve(ref);
}

// Port objects have no name or UID and their IDs vary from run to run: a client finds them by
// type through the plug-in's 'prts', and so does a reference here, when its step runs.
json ScenarioRunner::ResolvePortReferences(const json& value) {
  // Tested before the walk over members below, because the whole object gives way to the ID, not
  // the string inside it.
  if (IsPortReference(value)) {
    const std::string type = value["port"].get<std::string>();
    if (plugIn_ == 0) throw InputError(step_->Where(source_) + "no plug-in is loaded to find a port of type '" + type + "'");
    const CorvailPropertyAddress a{kOrvexPlugInPropertyPublishedPortsOfTypes, kCorvailObjectPropertyScopeGlobal,
                                   kCorvailObjectPropertyElementMaster};
    std::vector<uint8_t> bytes;
    const CorvailStatus status =
        ReadProperty(plugIn_, a, EncodeValue(json::array({type}), ValueType::kFourCC), &bytes);
    // The size is checked before the bytes are decoded as a framework object: an answer of another
    // length does not hold exactly one reference.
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
    // None or two ports give PortReferenceMiss, a type a caller can catch apart. An answer that is
    // no array, or whose one entry is not an integer, gives RunError.
    if (array && ids.size() != 1) throw PortReferenceMiss(step_->Where(source_) + found);
    throw RunError(step_->Where(source_) + found);
  }
  if (!value.is_array() && !value.is_object()) return value;
  // Works on a copy: the step keeps its references, and they are resolved afresh whenever it is
  // run.
  json out = value;
  for (auto& item : out.items()) item.value() = ResolvePortReferences(item.value());
  return out;
}

// A device without IO of this runner is passed over in silence.
void ScenarioRunner::StopClient(CorvailObjectID device) {
  const auto found = clients_.find(device);
  if (found == clients_.end()) return;
  ClientIO& c = *found->second;
  // Both calls are made whatever the first returns, so a failed stop does not keep the procedure
  // from being destroyed. The ClientIO has to stay alive until both are done, as the IO thread
  // uses it.
  const CorvailStatus stopped = CorvailDeviceStop(device, c.procID);
  const CorvailStatus destroyed = CorvailDeviceDestroyIOProcID(device, c.procID);
  const uint64_t cycles = c.cycles.load(std::memory_order_acquire);
  // Replaces what earlier IO on the same device received. It is moved out before the erase, which
  // destroys the object c refers to.
  received_[device] = std::move(c.received);
  clients_.erase(found);
  out_ << "stop " << Describe(device) << " after " << cycles << " cycles\n";
  // Thrown last, when the entry is already gone; StopAll's loop depends on that. If both calls
  // failed, the status of the stop is the one told.
  if (stopped != kCorvailHardwareNoError || destroyed != kCorvailHardwareNoError) {
    throw RunError("stopping IO on " + Describe(device) + " failed: " + StatusText(stopped != 0 ? stopped : destroyed));
  }
}

void ScenarioRunner::StopAll() {
  // StopClient erases the entry even when it throws, so each pass shortens the map and the loop
  // ends. begin() is taken anew because the erase invalidates the old iterator.
  while (!clients_.empty()) {
    try {
      StopClient(clients_.begin()->first);
    } catch (const RunError&) {
      // Already reported by the step that failed, or nothing more to do at the end of a run.
    }
  }
}

void ScenarioRunner::PrintPowerLog() {
  if (records_ == nullptr) return;
  // What the step set off on other threads has posted its events before they print.
  SettlePlugIn();
  records_->PrintPowerLog(out_);
}

// With no plug-in there is no object to wait on, so the dispatch queues and then the host are
// waited for instead.
void ScenarioRunner::SettlePlugIn() {
  if (plugIn_ != 0) {
    host_.WaitForPlugInToSettle(plugIn_);
  } else {
    dispatch::wait_for_idle(10ull * 1000 * 1000 * 1000);
    host_.WaitForIdle();
  }
}

void ScenarioRunner::ReportRoute() {
  const RouteView view = ReadRoute(host_, plugIn_);
  // With no category there is no route to report. lastRoute_ is left alone, so the same route
  // coming back later is not printed again.
  if (view.category.empty()) return;
  const std::string text = view.Text();
  // The step that brought it: 0 for the start-up.
  const size_t step = step_ != nullptr ? step_->index : 0;
  // Compared with the last route printed, not with all earlier ones: a change from A to B and back
  // to A prints three times.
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
  // The graph is handled apart from the text, because it can change while the route's text stays
  // the same.
  if (machine_ == nullptr || !machine_->WantsGraphs()) return;
  // The scan comes first, as the graph asks for chain names while it is drawn.
  if (records_ != nullptr) records_->ScanChains();
  const ChainNameOf chainOf = [this](uint32_t type, const std::string& port) {
    return records_ != nullptr ? records_->ChainName(type, port) : std::nullopt;
  };
  // Compared without its title, which names the step.
  const std::string graph = RouteGraph(host_, view, chainOf, "");
  if (graph == lastGraph_) return;
  lastGraph_ = graph;
  // Counts the graphs written, not the steps: if the first change comes at step 3, the titles are
  // "route 1, at start-up" and "route 2, after step 3".
  ++graphs_;
  // Drawn a second time, now with its title, since the text kept for comparison has none.
  machine_->Graph(RouteGraph(host_, view, chainOf,
                             "route " + std::to_string(graphs_) +
                                 (step == 0 ? std::string(", at start-up") : ", after step " + std::to_string(step))));
}

std::shared_ptr<corvail::OutputElement> ScenarioRunner::ElementOf(const ScenarioStep& step, CorvailObjectID device,
                                                                   uint32_t stream, const json& ref) {
  const std::shared_ptr<corvail::StreamEndpoint> endpoint = host_.GetStreamEndpoint(device, false, stream);
  if (endpoint == nullptr) {
    throw InputError(step.Where(source_) + Describe(device) + " has no output stream " + std::to_string(stream));
  }
  for (const std::shared_ptr<corvail::OutputElement>& e : endpoint->elements) {
    // The type of ref decides what is compared: "1" is looked for as a name, 1 as an element
    // number. The first match in the endpoint's order is returned.
    if (ref.is_string() ? e->name == ref.get<std::string>() : e->element == ref.get<uint32_t>()) return e;
  }
  throw InputError(step.Where(source_) + "output stream " + std::to_string(stream) + " of " + Describe(device) +
                   " has no element " + ref.dump());
}

}  // namespace orvexhost
