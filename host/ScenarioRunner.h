// Plays a scenario's steps against the in-process host, as a client of the host framework would,
// and reports what the simulated outputs received.
// Threads: the main thread drives the runner; the IO procedures of the IO it started run on the
// devices' IO threads and touch only their own ClientIO (preallocated buffers, atomics).
#pragma once

#include "HostOutput.h"
#include "HostRoute.h"
#include "PropertyValue.h"
#include "RunRecords.h"
#include "Scenario.h"
#include "corvail/CorvailHost.h"
#include "corvail/IOCapture.h"
#include "corvail/IOSamples.h"
#include "corvail/IOSource.h"
#include "tellix/ProfileKeys.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace orvexhost {

// A line a library printed on standard output, without its end, and whether it had one (only the
// last may lack it).
struct PrintedLine {
  std::string text;
  bool ended = true;
};
std::vector<PrintedLine> PrintedLines(const std::string& printed);
// What follows a line printed back whole when it came without its end (" (no end of line)"), else
// nothing: "a" and "a\n" print apart.
const char* EndOfLineMark(const PrintedLine& line);

// One IO procedure this program runs on a device: it writes its signal to every output buffer and
// keeps what every input buffer brought (one capture per input stream, memory reserved at start).
struct ClientIO {
  CorvailObjectID device = 0;
  CorvailDeviceIOProcID procID = nullptr;
  std::unique_ptr<corvail::InputSource> signal;
  std::vector<corvail::SampleLayout> layouts;  // one per output stream, from their virtual formats
  uint32_t maxChannels = 1;
  uint32_t maxFrames = 0;
  std::vector<float> rendered;  // maxFrames x maxChannels
  std::vector<float> narrowed;  // maxFrames x one stream's channels
  std::vector<corvail::SampleLayout> inputLayouts;  // one per input stream
  std::vector<std::shared_ptr<corvail::OutputCapture>> received;  // one per input stream
  std::atomic<uint64_t> cycles{0};
};

// How a run ended: the steps run and the expectations held, and what failed: a step, or the run
// once its steps had all run (failure).
struct RunVerdict {
  size_t steps = 0;
  size_t expectations = 0;
  bool stepFailed = false;
  size_t step = 0;
  std::string op;
  size_t line = 0;   // 0: not known
  std::string file;  // the scenario, as found, for the line
  std::string failure;

  // "verdict: 6 steps run, 1 expectation held", after a failed step "; step 3 (get) failed at
  // f.json:5", after a run that failed "; the run failed: <why>".
  std::string Text() const;
  // {"record": "verdict", "steps", "expectations", "failed": null | {step, op, line} | {why}}.
  nlohmann::json Record() const;
};

class RunOutputs;

class ScenarioRunner {
 public:
  // plugInObject: the loaded plug-in's object ID (0 when none); baseDir: where relative file
  // names of the scenario are looked up.
  ScenarioRunner(corvail::Host& host, CorvailObjectID plugInObject, std::string baseDir, std::ostream& out);
  ~ScenarioRunner();

  // Runs every step in order. Throws InputError (unknown object, property or file) or RunError
  // (a failed expectation or host call, or, between steps, an output that failed to be written);
  // IO it started is stopped either way.
  void Run(const Scenario& scenario);
  // Stops every IO this runner started. Safe to call twice.
  void StopAll();

  // Captures of every output stream of every simulated device, of those present now and of those
  // that arrive later, so that each records from its first cycle on.
  void PrepareCaptures();
  // The plug-in's line when its start-up failed: a missing default device is explained by it, and
  // is bad input only when onInput (the start-up failed on a file the run was given).
  void SetStartUpFailure(std::string line, bool onInput) {
    startUpFailure_ = std::move(line);
    startUpFailedOnInput_ = onInput;
  }
  // What the expectLog and expectNotification steps read, and the route's chains; none: those
  // steps are bad input.
  void SetRecords(RunRecords* records) { records_ = records; }
  // Where the route, the dumps and the verdict also go for tools; none: nowhere.
  void SetMachineOutput(MachineOutput* machine) { machine_ = machine; }
  // Where the outputs of the devices are noted before and after each step; none: nowhere.
  void SetOutputs(RunOutputs* outputs) { outputs_ = outputs; }

  // How the run has gone so far: the steps run, the expectations held, the step that failed.
  RunVerdict Verdict() const;

 private:
  // RunStep, its failure explained by the plug-in's start-up when that failed.
  void RunStepAfterStartUp(const ScenarioStep& step);
  void RunStep(const ScenarioStep& step);
  void Set(const ScenarioStep& step);
  void Get(const ScenarioStep& step);
  // A get with "within": Get again until it passes or the time is up; only the last one prints.
  void GetWithin(const ScenarioStep& step);
  void Start(const ScenarioStep& step);
  void Stop(const ScenarioStep& step);
  void Wait(const ScenarioStep& step);
  void AddDevice(const ScenarioStep& step);
  void RemoveDevice(const ScenarioStep& step);
  void ChangeDeviceProperty(const ScenarioStep& step);
  void Notify(const ScenarioStep& step);
  void Hid(const ScenarioStep& step);
  void Preference(const ScenarioStep& step);
  void Bluetooth(const ScenarioStep& step);
  void Accessory(const ScenarioStep& step);
  void Dump(const ScenarioStep& step);
  void ExpectOutput(const ScenarioStep& step);
  void ExpectInput(const ScenarioStep& step);
  void Plug(const ScenarioStep& step);
  void Unplug(const ScenarioStep& step);
  void ExpectRoute(const ScenarioStep& step);
  void ExpectContinuity(const ScenarioStep& step);
  void ExpectLog(const ScenarioStep& step);
  void ExpectNotification(const ScenarioStep& step);
  // For expectLog and expectNotification: the index in the records where the step's count starts
  // ("since"), given where the previous step of the op ended; none: the run's start.
  std::optional<size_t> SinceOf(const ScenarioStep& step, const std::optional<size_t>& lastSeen) const;
  // The count a step asks for met by found (exactly "count", else at least one), or RunError;
  // fromStart: counted since the run began.
  void CheckCount(const ScenarioStep& step, size_t found, bool fromStart, const std::string& what,
                  const std::string& heard);

  void SetWithReply(const ScenarioStep& step, CorvailObjectID id, const CorvailPropertyAddress& a);
  // A request value with each {"port": "<type>"} replaced by that port object's ID.
  nlohmann::json ResolvePortReferences(const nlohmann::json& value);
  // Stepped clock: one cycle of every simulated device and aggregate that runs IO; false when none does.
  bool StepRunningDevices();
  void ChangeJack(const ScenarioStep& step, uint32_t plugged);
  // Checks captures against a step's frames, nonSilent, peak, rms and match keys. A check of one
  // stream's channels names that stream after what, by its entry in streams (none: what names it).
  void CheckSignal(const ScenarioStep& step, const std::string& what,
                   const std::vector<std::shared_ptr<corvail::OutputCapture>>& captures, bool oneDevice,
                   const std::vector<std::string>& streams = {});
  // Prints the route when it differs from the one printed last (and writes it as a record), and
  // writes its graph when that differs from the last one.
  void ReportRoute();
  // Throws RunError with the machine output's fault, once a file of it failed to be written.
  void CheckMachineOutput() const;
  // Prints the dump's lines of one object of objects; the object as a record's object.
  nlohmann::json PrintSection(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects);
  nlohmann::json DumpPlugInDevice(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects);
  // What a plug-in's object shows of itself on standard output, kept out of the text; empty for
  // a host's object.
  std::string ShowPlugInObject(CorvailObjectID id);

  CorvailObjectID Resolve(const nlohmann::json& ref);
  CorvailObjectID ResolveDevice(const nlohmann::json& ref, bool simulatedOnly);
  // The output element of a simulated device's output stream named by ref (its name or number).
  std::shared_ptr<corvail::OutputElement> ElementOf(const ScenarioStep& step, CorvailObjectID device, uint32_t stream,
                                                    const nlohmann::json& ref);
  CorvailPropertyAddress AddressOf(const ScenarioStep& step) const;
  // "object 3 \"Codec\" (adev)": the name whole, escaped as JSON escapes a string.
  std::string Describe(CorvailObjectID id) const;
  // The signal that keys describe ("input", "frequency", "amplitude"), for messages about step.
  std::unique_ptr<corvail::InputSource> MakeSource(const ScenarioStep& step, const nlohmann::json& keys) const;
  // Throws InputError when the step's keys at at (the step's own, or its "match") describe a sine
  // that a stream at rate cannot carry (at or above half the rate); stream names it.
  void CheckSineCarried(const ScenarioStep& step, const tellix::JsonPath& at, double rate,
                        const std::string& stream) const;
  // With the step's "status": checks status against it and says whether the call failed (the
  // step ends then); without: throws RunError on a failure.
  bool CheckStatus(const ScenarioStep& step, const std::string& what, CorvailStatus status);
  // Throws InputError when a simulated object's value at a holds a framework object and type is
  // not one, or the other way round.
  void CheckStored(const ScenarioStep& step, CorvailObjectID id, const CorvailPropertyAddress& a, ValueType type);
  CorvailObjectID TargetOf(const ScenarioStep& step);
  std::string MatchSignal(const ScenarioStep& step, const corvail::OutputCapture& capture, float tolerance,
                          const std::string& toleranceText);
  void StopClient(CorvailObjectID device);
  // Until the plug-in's queues, the host's listeners and the plug-in's serializer are all quiet:
  // work a step set off is done before the step reports.
  void SettlePlugIn();
  // Once the plug-in has settled, the power log's events posted since the last print, in order.
  void PrintPowerLog();

  corvail::Host& host_;
  CorvailObjectID plugIn_;
  std::string baseDir_;
  std::ostream& out_;
  const ScenarioStep* step_ = nullptr;  // the step running, for messages
  std::string source_;
  std::map<CorvailObjectID, std::unique_ptr<ClientIO>> clients_;
  // What the inputs of IO that was stopped received, by device.
  std::map<CorvailObjectID, std::vector<std::shared_ptr<corvail::OutputCapture>>> received_;
  std::string lastRoute_;
  std::string lastGraph_;
  size_t graphs_ = 0;
  std::string startUpFailure_;
  bool startUpFailedOnInput_ = false;
  RunRecords* records_ = nullptr;
  MachineOutput* machine_ = nullptr;
  RunOutputs* outputs_ = nullptr;
  size_t stepsRun_ = 0;
  size_t expectationsHeld_ = 0;
  const ScenarioStep* failed_ = nullptr;
  // The lines and posts the last expectLog and expectNotification steps saw; none before the first.
  std::optional<size_t> linesSeen_;
  std::optional<size_t> postsSeen_;
};

// Forces the application preference for the rest of the run, over the preference files and
// without writing them; null lifts it. std::invalid_argument for a value with no framework form.
void ForcePreference(const std::string& domain, const std::string& key, const nlohmann::json& value);

// The published objects: ID, class, owner, name, UID; each also as a record.
void PrintObjects(corvail::Host& host, std::ostream& out, MachineOutput* machine);
// A captured output stream of a simulated device, or one of its elements: the label (device
// output n [element]) and the file name stem that name it.
struct CapturedOutput {
  std::string label;
  std::string fileStem;
  std::shared_ptr<corvail::OutputCapture> capture;
  std::string device;  // UID, else ID
  CorvailObjectID object = 0;
  uint32_t stream = 0;
  std::shared_ptr<const corvail::OutputElement> element;  // none: the whole stream
  bool removed = false;                                   // the device went before the run ended
};

// The outputs of every simulated device the run has seen: one a step removed keeps what it
// received, for the summary and the WAV files.
class RunOutputs {
 public:
  // Takes in the outputs there are now.
  void Note(corvail::Host& host);
  // Those there are now, then those of the devices gone since they were noted.
  std::vector<CapturedOutput> All(corvail::Host& host) const;

 private:
  std::vector<CapturedOutput> seen_;
};

// What each output received: frames, peak and RMS per channel; each also as a record.
void PrintOutputSummary(const std::vector<CapturedOutput>& outputs, std::ostream& out, MachineOutput* machine);
// The WAV files WriteCapturedOutputs may write into DIR for the simulated devices there are now,
// whatever they receive: what the run writes is checked apart before it starts.
std::vector<RunFile> CapturedOutputFiles(corvail::Host& host, const std::string& dir);
// Writes each captured output stream that received frames for <folder>/<device UID>-out<n>.wav,
// making the folder first: each whole away from its place, into the machine's WAV files, for the
// run's end to put in place. The profile's devices' files were checked before the run (the
// machine holds them); a device a step added is checked now. Throws InputError when a file would
// be one of apart or cannot take the output (CheckedWav; nothing is written then), RunError when
// the folder cannot be made, a file cannot be written (what was written goes again), or one
// checked before the run cannot take it now.
void WriteCapturedOutputs(const std::vector<CapturedOutput>& outputs, const OutputFolder& folder,
                          const std::vector<RunFile>& apart, MachineOutput* machine);
// The WAV files the scenario's steps play or match against (a relative one beside baseDir).
std::vector<RunFile> ScenarioInputFiles(const Scenario& scenario, const std::string& baseDir);

}  // namespace orvexhost
