// A scenario: the steps orvex-host plays, read from JSON. Loaded and checked on the main thread
// before any step runs, so a malformed file never half-runs; immutable afterwards, no locks.
//
// {"clock": "stepped", "steps": [{"op": ..., ...}, ...]}. Objects are named by ID, UID, name, "system", "plugin",
// "defaultOutput", "defaultInput" or "defaultSystemOutput"; addresses by "selector", "scope"
// (default "glob") and "element" (default 0); values as PropertyValue.h says.
//   set        object selector [scope element qualifier qualifierType] value [type] [status]
//              'rtcf' and 'iupd' with an object value send it as the request dictionary (a
//              four-character string at its top level is a code) in the set-with-reply record;
//              the reply is printed and "expect" {key: value, ...} checks it (null: only present);
//              in such a request (and a get's "request"), {"port": "<type>"} at any depth is the
//              object ID of the plug-in's one published port of that type when the step runs (as
//              'prts' answers for the type); no such port or several fail the run; a simulated
//              object's property takes only a value of its kind (a framework object, or other data)
//   get        object selector [scope element qualifier qualifierType | request, type expect] [status]
//              "request" {key: value, ...}: a route configuration request as the qualifier, the
//              dictionary's reference being the qualifier data itself (size 8); a four-character
//              string at its top level is a code; a framework object is read as one, other data in
//              "type", else as "expect" reads it: a type the value cannot have is bad input when
//              the step runs
//              "status" (a code such as "!siz" or a number) expects the host's answer: the step
//              passes when the call returns it and, for an integer object, reaches the host even
//              when no such object exists; "portTypes" [codes]: the value lists port objects
//              whose types ('ptyp') are these, in any order; "within" ms: what the plug-in does
//              on its own threads after a step is waited for: the read is made again, the
//              plug-in settled in between, until it gives "expect" or the time is up
//   start      device [input: "sine" (default) | "silence" | "ramp" | WAV path, frequency, amplitude]
//              (a ramp's frames each carry their own index, see expectContinuity)
//              the program's IO procedure plays the input to the device's outputs and keeps what
//              the device's inputs bring; a named input is what the simulated inputs (the
//              device's, or every simulated device's for a plug-in's device) hear too, else they
//              keep their profile's "signal" (or silence); a sine at or above half the rate
//              of a stream it plays on is bad input when the step runs
//   stop       device
//   wait       ms | cycles [device]; on the stepped clock, cycles step every running device
//   addDevice  device (a device of the product profile's "host" form)
//   removeDevice, changeDeviceProperty (device selector [scope element] value [type]: of the
//              property's kind, as in set)
//   plug, unplug  device: the simulated device's 'jack' (every scope it has) becomes 1 or 0
//   notify     name [state]; the step waits until the plug-in's queues have handled it
//   hid        service usage down: the key "usage" ("<page>:<usage>", numbers as in C) of the first
//              simulated HID service whose primary usage is "service" (the same form) goes down
//              (true) or up; the step waits until the plug-in's queues have handled it
//   preference domain key value: from now on the application preference answers the value (a
//              framework object: a number, true or false, a string, an array or an object), over
//              the preference files and without writing them, as "defaults" do; null lifts it.
//              Post the setting's notification in a step of its own
//   bluetooth  action accessory [profiles primary secondary ownership decibels]: an accessory of the
//              profile's "services"/"bluetooth" (named by its UID) as its headset would act:
//              "connect" (its device is published), "disconnect", "profiles" (the ones it offers
//              now), "inEar" (primary, secondary: 0 in the ear, 1 out), "ownership" (the value),
//              "take", "relinquish" (it asks for the audio connection or gives it up), "volume"
//              (its own volume in decibels); the step waits until the plug-in has settled
//   accessory  [transports] [sampleRates] [statuses]: the accessory-protocol service's accessory
//              changes as the product profile's "services"/"accessory" form says (members given
//              replace the accessory's); the plug-in hears of it on its run loop and the step
//              waits until its queues handled it
//   dump       [object]; a plug-in's device adds its streams, its aggregate and its route
//   expectOutput device [frames | minFrames] [nonSilent channel] [stream peak rms tolerance
//              match gain] [element]; for a plug-in's device, what reached any simulated output;
//              "element" (the profile's name or number of an output element of the stream, a
//              simulated device's): what that element heard
//   expectInput  the same keys, for what the program's IO procedure on the device received
//              (while it runs or after it stopped)
//              peak and rms: a number (every channel, or "channel") or one per channel, within
//              "tolerance" (default 1e-4); match {input, frequency, amplitude}: every kept frame
//              of the stream equals that signal from its start times "gain" (default 1), within
//              the tolerance; these need a simulated device and look at "stream" (default 0)
//   expectRoute [device] [category mode] [output input: port types, in any order]; the plug-in's
//              category ('rctx') and mode ('inpm'), a device's active ports ('dacp' by 'ptyp');
//              the device defaults to the plug-in's default output device, else its first
//   expectContinuity device [stream] elements maxLost: a ramp played through the route changes
//              reached the simulated device's output elements in the order listed (an element
//              may come again), each time as one unbroken run of frames; frames lost before the
//              first run and between two runs are counted, each gap at most "maxLost"; a frame
//              heard twice, or out of order, fails; silence is skipped. An element may be
//              {"device", "element", "gain"}: an element of another simulated device, heard at
//              the gain the route plays at (a processing chain's, default 1)
//   expectLog  subsystem level text [category since count]: lines of the log of that subsystem
//              ("*": every one; "default" without a category: the default handle) and
//              category (trailing blanks aside; without it, any) at that
//              level ("default", "info", "debug", "error", "fault": as the log prints it) whose
//              message holds the text; "since": "last" (default) counts the lines logged after
//              the previous expectLog step (the run's start for the first), "start" those since
//              the run began, the plug-in's start-up included; "count": exactly that many (0:
//              none), else at least one.
//              Info and debug lines are logged only when ORVEX_LOG enables them; a step that
//              asks for lines the log drops for any handle it covers is bad input
//   expectNotification name [since count]: posts of the system-wide notification of that name
//              by anyone but this program's own notify steps, "since" and "count" as for
//              expectLog (the previous expectNotification step)
// "defaults": {"<domain>": {"<key>": value, ...}, ...} forces run-time defaults (booleans,
// numbers or strings) for the run, over the preference files and without writing them, before
// the plug-in loads.
// After the start-up and after every step that changes it, the route is printed: the category,
// the mode and each published plug-in device's output and input ports, each by its type and name.
// Every step may carry a "comment". The run ends with a verdict line: the steps run and the
// expectations held (expect* steps, and the "expect", "status" and "portTypes" keys of set and
// get), then the step that failed, or why the run failed once its steps had run.
#pragma once

#include <nlohmann/json.hpp>

#include "corvail/Clock.h"
#include "log/Log.h"
#include "tellix/ProfileKeys.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvexhost {

// Bad input: a malformed scenario, an unknown object, property or file. orvex-host exits 2.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run that went wrong although its input was sound (a failed expectation, a host call that
// failed). orvex-host exits 1.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds of a wait step: beyond them a scenario is taken for a mistake rather than left to hang.
constexpr uint64_t kMaxWaitMs = 10 * 60 * 1000;
constexpr uint64_t kMaxWaitCycles = 1000000;

struct ScenarioStep {
  std::string op;
  nlohmann::json args;  // the whole step object, checked against the op's keys
  size_t index = 0;     // 1-based
  size_t line = 0;      // line of the step's opening brace in the file; 0 when not from a file
  std::string text;     // the step's own JSON text, for its numbers as the file writes them

  // "<file>:<line>: step <n> (<op>): " prefix for messages about this step.
  std::string Where(const std::string& source) const;
};

struct Scenario {
  std::string source;  // file path or "<text>"
  std::vector<ScenarioStep> steps;
  // "clock": the IO clock the scenario needs, over the command line's. Stepped: IO moves only
  // in "wait" steps of cycles, so what a step does meets no cycle of IO between its start and end.
  std::optional<corvail::ClockMode> clock;
  // "defaults": (domain, key, value), by domain, then key.
  struct Default {
    std::string domain;
    std::string key;
    nlohmann::json value;
  };
  std::vector<Default> defaults;
};

// Parses and checks a scenario. Throws InputError naming the file and line on anything
// malformed: bad JSON, a step that is not an object, an unknown op, a missing, unknown or
// mistyped key, a value out of its range or not of its type's form, an addDevice's device the host
// would not build, a WAV input that cannot be read (a relative path is taken from source's folder).
// What the profile defines is checked once it is loaded (ScenarioProfile.h); what depends on the
// run (objects, properties, streams) is left to the step.
Scenario ParseScenario(const std::string& text, const std::string& source);
// The scenario file at path, its source the path as found (ReadInputFile, which refuses as it does).
Scenario LoadScenarioFile(const std::string& path);

// A path the user gave, as the system finds it from the working folder, for the host to name and
// read the file by: absolute, the folder it lies in resolved as the system resolves it (links
// followed, a ".." taken from where a link leads), its name as given; a path whose name walks (".",
// "..") is the folder it leads to. Past a folder that cannot be found, the rest stays as given, a
// trailing "/" too: the form leads where the path leads.
std::string PathAsFound(const std::string& path);
// The path a file is read and named by: as found, unless only the one given leads to it (a working
// folder deeper than a path may be, a folder above it the user may not search).
std::string PathToRead(const std::string& given);

// A file the run reads, opened as given and named as a product profile's file is: by the path as the
// system finds it (PathAsFound, which it returns) in its printed form, and why it cannot be read:
// InputError "<what> '<path>' cannot be opened: <why>", "... is not a regular file" or "... cannot
// be read: <why>". Opened without waiting (a FIFO in its place never hangs the run); read whole
// into *text unless text is null.
std::string ReadInputFile(const std::string& path, const char* what, std::string* text);

// What a step expects: 1 for an expect* step, each of "expect", "status" and "portTypes" of a
// set or get, else 0.
size_t ExpectationsOf(const ScenarioStep& step);

// A number of a step as the type it becomes (a level as a 32-bit float, a sine's frequency as a
// double, ...), which the loader read it in and refused it for when it would not fit.
template <typename T>
T StepNumber(const nlohmann::json& number) {
  T value{};
  std::string why;
  tellix::ReadNumber(number, &value, &why);
  return value;
}
// The same for keys[key], fallback when the keys do not give it.
template <typename T>
T StepNumber(const nlohmann::json& keys, const char* key, T fallback) {
  return keys.contains(key) ? StepNumber<T>(keys[key]) : fallback;
}

// A sine's frequency and amplitude from the keys of a start step or a match, as the generator
// takes them (440 Hz and 0.5 when not given).
inline double SineFrequency(const nlohmann::json& keys) { return StepNumber(keys, "frequency", 440.0); }
inline float SineAmplitude(const nlohmann::json& keys) { return StepNumber(keys, "amplitude", 0.5f); }

// Whether a step's "input" is one the program makes itself (silence, ramp, sine) rather than a file.
bool IsGeneratedInput(const std::string& input);

// Where a file a step names lies, as the system finds it (PathToRead): a relative path is taken
// from baseDir, the scenario's folder.
std::string StepFilePath(const std::string& baseDir, const std::string& path);

// A log category as expectLog matches it: trailing blanks aside.
std::string TrimmedCategory(std::string category);

// The log's levels by their lower-case names ("default", "error", ...), and back.
std::vector<std::string> LogLevelList();
std::string LogLevelNames();
std::optional<logging::Type> ParseLogLevel(const std::string& name);

// Byte offsets of the elements of the top-level object's "steps" array, in order. Works on
// text that already parsed as JSON.
std::vector<size_t> StepOffsets(const std::string& text);

}  // namespace orvexhost
