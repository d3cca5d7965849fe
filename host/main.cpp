// orvex-host: loads a product's simulated hardware and a plug-in into the in-process host, plays
// a scenario and reports what each simulated output received. Exit status: 0 done, 1 the run went
// wrong (a failed expectation or host call, a start-up that failed on the host's own files, an
// output, standard output too, that could not be written once the run had begun), 2 bad input
// (command line, unknown file, object or property, malformed scenario or profile, an output file
// that is an input, a start-up that failed on a file of the tuning root given). Nothing is printed on stdout until
// nothing before the run can refuse it.
#include "HostOptions.h"
#include "HostOutput.h"
#include "HostPaths.h"
#include "HostRoute.h"
#include "WholeFile.h"
#include "Scenario.h"
#include "ScenarioProfile.h"
#include "RunRecords.h"
#include "ScenarioRunner.h"
#include "mirelon/Unit.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "fennick/QBPreferences.h"
#include "harvold/Harvold.h"
#include "log/CaptureSink.h"
#include "log/Log.h"
#include "orvex/OrvexPlugInProperties.h"
#include "services/BluetoothAudio.h"
#include "services/OstrelAudio.h"
#include "services/Pirvane.h"
#include "services/SettingsServices.h"
#include "tellix/Profile.h"
#include "tellix/ProfileKeys.h"
#include "tellix/Tellix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using namespace orvexhost;
using nlohmann::json;

// What an error says: the host's own words as they are, any other's (a library's exception) in
// its printed form.
std::string MessageOf(const std::exception& e) {
  const bool own = dynamic_cast<const InputError*>(&e) != nullptr || dynamic_cast<const RunError*>(&e) != nullptr;
  return own ? std::string(e.what()) : tellix::PrintedText(e.what());
}

// A plug-in that has no serialization context property (another plug-in, or one still
// starting up) is left without a serializer.
void ConnectSerializer(corvail::Host& host, CorvailObjectID plugInObject, const HostOptions& options) {
  const CorvailPropertyAddress address{kOrvexPlugInPropertySerializationContext, kCorvailObjectPropertyScopeGlobal, 0};
  if (options.withholdSerializer || !CorvailObjectHasProperty(plugInObject, &address)) return;
  const CorvailStatus status = host.ConnectSerializer(plugInObject);
  if (status != 0) {
    std::cout << "serialization context refused: " << corvail::QuotedFourCC(static_cast<uint32_t>(status)) << "\n";
  }
}

// The plug-in object's line for a start-up that threw (its 'inot' listener catches it, after the
// place it logs from), or empty.
std::string StartUpFailure(const logging::CaptureSink& startUp) {
  for (const logging::Record& record : startUp.InCategory("ox_oxplug")) {
    if (record.type != logging::Type::Error) continue;
    for (const char* caught : {"std::exception thrown: ", "VLException thrown: "}) {
      const size_t at = record.message.find(caught);
      if (at != std::string::npos) return record.message.substr(at);
    }
  }
  return {};
}

// Whether a start-up failure's line names a file under the tuning root the user gave (as given,
// or as the system finds it): a tuning tree of the host's own that fails is no fault of the input.
bool NamesFileUnder(const std::string& line, const std::string& givenRoot) {
  if (givenRoot.empty()) return false;
  for (std::string text : {givenRoot, PathAsFound(givenRoot)}) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (!text.empty() && line.find(text + "/") != std::string::npos) return true;
  }
  return false;
}

// The scenario's run-time defaults, forced for this run only, before the plug-in loads.
void ForceDefaults(const Scenario& scenario) {
  for (const Scenario::Default& entry : scenario.defaults) ForcePreference(entry.domain, entry.key, entry.value);
}

// The defaults forced, in the run's header.
void PrintDefaults(const Scenario& scenario) {
  for (const Scenario::Default& entry : scenario.defaults) {
    std::cout << "  default  " << FieldText(entry.domain) << " " << FieldText(entry.key) << " = "
              << tellix::PrintedJson(entry.value) << "\n";
  }
}

// What the plug-in printed as it loaded, in the run's header: a line each, quoted whole, as a dump
// quotes a line of another form than the plug-in's own, a last one without its end marked so.
void PrintedAtLoad(const std::string& printed) {
  if (printed.empty()) return;
  std::cout << "  printed by the plug-in as it loaded:\n";
  for (const PrintedLine& line : PrintedLines(printed)) {
    std::cout << "    " << tellix::JsonQuoted(line.text) << EndOfLineMark(line) << "\n";
  }
}

// An empty variable counts as unset, as everywhere else.
void SetUnlessGiven(const char* name, const std::string& value) {
  const char* given = std::getenv(name);
  if (given == nullptr || *given == '\0') setenv(name, value.c_str(), 1);
}

// What the environment names for the run and its stand-ins to read or write, which no output may
// be or lie in: the log's configuration, the libraries the plug-in loads, the tuning trees and the
// resources, the preferences folder and the plug-in's state folder.
std::vector<RunFile> EnvironmentFiles() {
  std::vector<RunFile> files;
  const auto given = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
  };
  files.push_back({"ORVEX_LOG_CONFIG", given("ORVEX_LOG_CONFIG")});
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    // A name without a '/' is searched for as the system searches for a library, not read here.
    if (text.rfind("ORVEX_LIBRARY_PATH_", 0) == 0 && equals != std::string::npos &&
        text.find('/', equals) != std::string::npos) {
      files.push_back({text.substr(0, equals), text.substr(equals + 1)});
    }
  }
  for (const char* name : {"ORVEX_TUNING_ROOT", "ORVEX_BUNDLE_RESOURCES", "ORVEX_MAIN_BUNDLE_RESOURCES"}) {
    files.push_back({std::string("the folder ") + name + " names", given(name), true, true});
  }
  files.push_back({"the preferences folder", fennick::PreferencesDirectory(), false, true});
  const std::string state = given("ORVEX_STATE_DIR");
  files.push_back({"the plug-in's state folder", state.rfind('/', 0) == 0 ? state : "/var/lib/orvex", false, true});
  return files;
}

// The run's failures as its end finds them: the first becomes the verdict's, unless a step failed
// or the run failed before it; each later one, which the verdict cannot carry since it names
// another, is a line of its own on stderr.
class Failures {
 public:
  explicit Failures(RunVerdict verdict) : verdict_(std::move(verdict)) {}
  void Add(const std::string& fault) {
    if (fault.empty()) return;
    if (Passed()) {
      verdict_.failure = fault;
    } else if (fault != verdict_.failure && std::find(untold_.begin(), untold_.end(), fault) == untold_.end()) {
      untold_.push_back(fault);
    }
  }
  void Add(const std::vector<std::string>& faults) {
    for (const std::string& fault : faults) Add(fault);
  }
  bool Passed() const { return !verdict_.stepFailed && verdict_.failure.empty(); }
  const RunVerdict& Verdict() const { return verdict_; }
  void TellTheOthers() const {
    for (const std::string& fault : untold_) SayOnStandardError("orvex-host: " + Printable(fault) + "\n");
  }

 private:
  RunVerdict verdict_;
  std::vector<std::string> untold_;
};

// The run's end, told last. What failed to be written while the run went, and what the file
// system has changed since the run began, fail it first. Then the files go in place: the graphs,
// the WAV files when the run passed, then the verdict's record and the records file. Only then come
// the "wrote" lines, for the files in place, and the one verdict line: nothing told is taken back.
// No signal ends the host while the files go in place, but where it waits on another process (a
// FIFO's records go out after, for that). failedWith: the exit status of the run's failure, if it
// failed before its end.
RunVerdict Conclude(MachineOutput& machine, const RunVerdict& run, int failedWith) {
  Failures failures(run);
  failures.Add(machine.Faults());
  failures.Add(machine.PlaceFaults(failures.Passed()));
  std::vector<std::string> wrote;
  const auto records = [&] {
    failures.Add(machine.ReadyRecords());
    failures.Add(machine.PlaceRecords(failures.Verdict().Record()));
  };
  {
    const PlacingGroup group;
    failures.Add(machine.PlaceGraphs());
    failures.Add(machine.PlaceWavs(failures.Passed(), &wrote));
    // What those left behind, before the records tell.
    failures.Add(machine.Left());
    if (!machine.RecordsAsTheyGo()) records();
  }
  if (machine.RecordsAsTheyGo()) records();
  failures.Add(machine.Left());
  for (const std::string& path : wrote) std::cout << "wrote " << tellix::PrintedText(path) << "\n";
  // Out before the verdict line (Faults flushes standard output): a signal meanwhile still ends the
  // host by the signal.
  failures.Add(machine.Faults());
  // From the verdict line's first byte on, a signal ends the host with the status it tells.
  TellVerdictLine(failures.Verdict().Text() + "\n", failures.Passed() ? 0 : std::max(failedWith, 1));
  // Standard output failing on the verdict line fails the run, after all was in place.
  failures.Add(machine.Faults());
  failures.TellTheOthers();
  return failures.Verdict();
}

// What the run reads, as given or by default: each file as the system finds it.
struct RunInputs {
  std::string product;
  tellix::ProfileDocumentRef profile;  // what a failed start-up tells of it comes from the text the run loaded
  std::string plugIn;
  Scenario scenario;
  std::string scenarioDir;
  std::string givenTuningRoot;  // ORVEX_TUNING_ROOT as the user gave it
};

RunInputs ReadInputs(const HostOptions& options, const HostPaths& defaults) {
  RunInputs inputs;
  std::string product = options.product;
  if (product.empty()) {
    const char* fromEnv = std::getenv("ORVEX_PRODUCT_PROFILE");
    product = fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : defaults.product;
  }
  // Opened as given, then read as every reader of it will read it, by the path as found (or as
  // given, where only that one can be walked: a working folder deeper than a path may be, a folder
  // above it the user may not search): a file that cannot be is named with why.
  ReadInputFile(product, "product profile", nullptr);
  inputs.product = PathToRead(product);
  try {
    inputs.profile = tellix::ReadProfileDocument(inputs.product);
  } catch (const tellix::ProfileError& e) {
    throw InputError(e.what());
  }
  // Every stand-in that reads the profile (capability answers, device tree) reads this one.
  setenv("ORVEX_PRODUCT_PROFILE", inputs.product.c_str(), 1);
  // The products' tuning files ship beside their profiles; a root already set wins.
  const char* const tuningRoot = std::getenv("ORVEX_TUNING_ROOT");
  inputs.givenTuningRoot = tuningRoot != nullptr ? tuningRoot : "";
  SetUnlessGiven("ORVEX_TUNING_ROOT", defaults.tunings);
  // The plug-in's resources (its ports' display names) ship with the host.
  SetUnlessGiven("ORVEX_BUNDLE_RESOURCES", defaults.resources);
  // The diagnostics library beside the host writes the plug-in's captures; a mapping already set
  // wins.
  SetUnlessGiven("ORVEX_LIBRARY_PATH_LIBJASKER", defaults.captureLibrary);
  const std::string plugIn = options.plugin.empty() ? defaults.plugin : options.plugin;
  ReadInputFile(plugIn, "plug-in", nullptr);
  inputs.plugIn = PathToRead(plugIn);
  inputs.scenario = LoadScenarioFile(options.scenario.empty() ? defaults.scenario : options.scenario);
  inputs.scenarioDir = std::filesystem::path(inputs.scenario.source).parent_path().string();
  return inputs;
}

// What no output may be: the files the run reads, what the environment names, and standard output
// and standard error where a file or a pipe takes them (the two would spoil each other, as with
// "-"). The run writes its text there too: into a file it reads, or one of a folder it reads, it
// would spoil its own input, which is refused. Each on its own: the two may be one file (2>&1), as
// a shell makes them.
std::vector<RunFile> FilesApartFromOutputs(const RunInputs& inputs) {
  std::vector<RunFile> apart = {{"the product profile", inputs.product},
                                {"the scenario", inputs.scenario.source},
                                {"the plug-in", inputs.plugIn}};
  for (RunFile& input : ScenarioInputFiles(inputs.scenario, inputs.scenarioDir)) apart.push_back(std::move(input));
  for (RunFile& file : EnvironmentFiles()) apart.push_back(std::move(file));
  std::vector<RunFile> standardFiles;
  for (const auto& [fd, what] :
       {std::make_pair(STDOUT_FILENO, "standard output"), std::make_pair(STDERR_FILENO, "standard error")}) {
    struct stat status {};
    const bool shared = ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode));
    if (shared) standardFiles.push_back({what, "/dev/fd/" + std::to_string(fd), false});
  }
  for (const RunFile& file : standardFiles) CheckWritesApart({file}, apart);
  for (RunFile& file : standardFiles) apart.push_back(std::move(file));
  return apart;
}

// Every section of the profile loads before the plug-in starts: read on the plug-in's first use
// instead, a malformed one would only be logged and the run go on without it. The file is parsed
// once; each reader checks its own sections. The WAV files of the profile's devices are known once
// its host section is in: each is checked before any step, as every output is.
void LoadProduct(corvail::Host& host, const std::string& product, MachineOutput& machine,
                 const std::vector<RunFile>& apart, const OutputFolder* outFolder) {
  std::string error;
  if (!host.LoadProfile(product, &error)) throw InputError(error);
  if (outFolder != nullptr) {
    const std::vector<RunFile> wavs = CapturedOutputFiles(host, outFolder->landing);
    CheckWritesApart(wavs, apart);
    machine.CheckWavs(wavs);
  }
  // The accessories a scenario may connect.
  if (!services::LoadBluetoothAccessories(product, &error)) throw InputError(error);
  // The settings services' answers (car do-not-disturb, personal audio, volume limit).
  if (!services::LoadSettingsServices(product, &error)) throw InputError(error);
  if (!services::LoadNetworkTime(product, &error)) throw InputError(error);
  try {
    // Capability answers, feature flags, system information; device tree, HID, power source.
    tellix::LoadProfile(product);
    harvold::LoadProfile(product);
  } catch (const tellix::ProfileError& e) {
    throw InputError(e.what());
  }
  if (!services::OstrelAudioLoadProfile(product, &error)) throw InputError(error);
}

// Loads the plug-in, once its outputs are open: a file that cannot be opened would tear its start-up
// down; a plug-in the host cannot load leaves the files as they were. What the library prints as it
// loads is kept out of standard output: a refused one's goes, a plug-in's is printed after the
// header.
CorvailObjectID LoadPlugIn(corvail::Host& host, const std::string& plugIn, MachineOutput& machine,
                           std::string* printedAtLoad) {
  machine.Open();
  bool notAPlugIn = false;
  std::string error;
  CorvailObjectID plugInObject = 0;
  *printedAtLoad =
      StandardOutput::Installed()->Capture([&] { plugInObject = host.LoadPlugIn(plugIn, &error, &notAPlugIn); });
  if (plugInObject == 0 && notAPlugIn) throw InputError("not a plug-in: " + error);
  if (plugInObject == 0) throw RunError("cannot load the plug-in: " + error);
  return plugInObject;
}

constexpr const char* kClockTexts[] = {"real time", "as fast as possible", "stepped"};

// The run's header, on stdout and as its first record.
void PrintHeader(const RunInputs& inputs, corvail::ClockMode clock, const std::string& printedAtLoad,
                 MachineOutput& machine) {
  const Scenario& scenario = inputs.scenario;
  std::cout << "orvex-host\n  product  " << tellix::PrintedText(inputs.product) << "\n  plug-in  "
            << tellix::PrintedText(inputs.plugIn) << "\n  scenario " << FieldText(scenario.source) << " ("
            << scenario.steps.size() << (scenario.steps.size() == 1 ? " step" : " steps") << ")\n  clock    "
            << kClockTexts[static_cast<int>(clock)] << (scenario.clock ? " (the scenario's)" : "") << "\n";
  PrintDefaults(scenario);
  PrintedAtLoad(printedAtLoad);
  // The defaults the header prints, in its order.
  json defaultsRecord = json::array();
  for (const Scenario::Default& entry : scenario.defaults) {
    defaultsRecord.push_back({{"domain", entry.domain}, {"key", entry.key}, {"value", entry.value}});
  }
  machine.Record({{"record", "run"},
                  {"product", inputs.product},
                  {"plugIn", inputs.plugIn},
                  {"scenario", scenario.source},
                  {"steps", scenario.steps.size()},
                  {"clock", kClockTexts[static_cast<int>(clock)]},
                  {"defaults", defaultsRecord}});
}

// Plays the scenario through the loaded plug-in, from its settled start-up to its unloading, and
// writes the WAV files away from their places: the verdict of its steps. Throws what failed once
// the run had begun, the verdict of the steps run by then in *verdict.
void Play(corvail::Host& host, CorvailObjectID plugInObject, const RunInputs& inputs, const HostOptions& options,
          MachineOutput& machine, const std::vector<RunFile>& apart, const OutputFolder* outFolder, RunRecords& records,
          std::unique_ptr<logging::CaptureSink> startUp, RunVerdict* verdict) {
  // The outputs the steps see, kept when a step removes their device.
  RunOutputs outputs;
  std::unique_ptr<ScenarioRunner> runner;
  try {
    host.WaitForIdle();
    ConnectSerializer(host, plugInObject, options);
    // The scenario starts on the settled initial route: the hardware the plug-in adopts once its
    // serializer is there brings route updates of its own.
    host.WaitForPlugInToSettle(plugInObject);
    const std::string startUpFailure = StartUpFailure(*startUp);
    startUp.reset();
    PrintObjects(host, std::cout, &machine);
    runner = std::make_unique<ScenarioRunner>(host, plugInObject, inputs.scenarioDir, std::cout);
    // The plug-in's line is its text, not the host's: messages hold it in its printed form.
    const std::string startUpFailureText = StartUpFailureText(startUpFailure, *inputs.profile);
    const bool namesInput = NamesFileUnder(startUpFailure, inputs.givenTuningRoot);
    runner->SetStartUpFailure(startUpFailureText, namesInput);
    runner->SetRecords(&records);
    runner->SetMachineOutput(&machine);
    runner->SetOutputs(&outputs);
    runner->PrepareCaptures();
    runner->Run(inputs.scenario);
    *verdict = runner->Verdict();
    runner.reset();
    // What the last step set off is done before the summary and the unloading.
    host.WaitForPlugInToSettle(plugInObject);
    records.PrintPowerLog(std::cout);
    const std::vector<CapturedOutput> captured = outputs.All(host);
    PrintOutputSummary(captured, std::cout, &machine);
    if (const std::string fault = machine.Fault(); !fault.empty()) throw RunError(fault);
    if (outFolder != nullptr) WriteCapturedOutputs(captured, *outFolder, apart, &machine);
    host.UnloadPlugIns();
    host.WaitForPlugInToSettle(plugInObject);
    records.PrintPowerLog(std::cout);
    // Steps that needed none of the default devices may all have passed, but the run did not play
    // through the plug-in it was to play.
    if (!startUpFailure.empty()) {
      const std::string why = "the plug-in's start-up failed: " + startUpFailureText;
      if (namesInput) throw InputError(why);
      throw RunError(why);
    }
  } catch (const std::exception& e) {
    // The verdict names the step that failed before the error says what went wrong; whatever else
    // failed once the run had begun failed the run.
    if (runner != nullptr) *verdict = runner->Verdict();
    if (!verdict->stepFailed) verdict->failure = MessageOf(e);
    throw;
  }
}

int Run(const HostOptions& options) {
  const RunInputs inputs = ReadInputs(options, CurrentHostPaths());
  // Every output is checked before the run, and none is opened until nothing but the plug-in's
  // load can refuse it.
  const std::vector<RunFile> apartFromOutputs = FilesApartFromOutputs(inputs);
  MachineOutput machine(options.jsonFile, options.dotFile, apartFromOutputs);
  std::optional<OutputFolder> outFolder;
  if (!options.outDir.empty()) {
    outFolder = CheckOutputFolder(options.outDir);
    // No file of the run where --out is, or where it makes a folder.
    std::vector<RunFile> folders = {{"the --out folder", options.outDir, false}};
    for (const std::string& made : outFolder->toMake) folders.push_back({"a folder --out makes", made, false});
    CheckWritesApart(machine.Files(), folders);
  }
  // The WAV files stay apart from every other file of the run.
  std::vector<RunFile> apart = apartFromOutputs;
  for (RunFile& file : machine.Files()) apart.push_back(std::move(file));

  const Scenario& scenario = inputs.scenario;
  const corvail::ClockMode clock =
      scenario.clock.value_or(options.realtime ? corvail::ClockMode::kRealTime : corvail::ClockMode::kAsFastAsPossible);
  ForceDefaults(scenario);
  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  // The products' chains run on the platform's graph unit and its processors.
  mirelon::RegisterDSPGraphUnit();
  mirelon::RegisterProductUnits();
  host->SetClockMode(clock);
  host->SetCaptureCapFrames(10 * 48000);
  LoadProduct(*host, inputs.product, machine, apart, outFolder ? &*outFolder : nullptr);
  // What the steps name from the profile is there before anything runs.
  CheckScenarioAgainstProfile(scenario);
  // What the plug-in logs and posts from its start-up on, for the steps that expect it.
  RunRecords records;
  auto startUp = std::make_unique<logging::CaptureSink>();
  std::string printedAtLoad;
  const CorvailObjectID plugInObject = LoadPlugIn(*host, inputs.plugIn, machine, &printedAtLoad);
  // Nothing before the run can refuse it now: from here on a failure is the run's, in its verdict.
  PrintHeader(inputs, clock, printedAtLoad, machine);
  RunVerdict verdict;
  try {
    Play(*host, plugInObject, inputs, options, machine, apart, outFolder ? &*outFolder : nullptr, records,
         std::move(startUp), &verdict);
  } catch (const InputError&) {
    Conclude(machine, verdict, 2);
    throw;
  } catch (const std::exception&) {
    Conclude(machine, verdict, 1);
    throw;
  }
  verdict = Conclude(machine, verdict, 0);
  if (!verdict.failure.empty()) throw RunError(verdict.failure);
  return 0;
}

int HostMain(int argc, char** argv) {
  StandardOutput& text = StandardOutput::Install();
  // The log reads its settings now: what it says of ones it cannot take comes in every run,
  // refused or not.
  (void)logging::DefaultHandle();
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    TellOnStandardError("orvex-host: " + Printable(error) + " (orvex-host --help lists the options)\n", 2);
    return 2;
  }
  if (options.help || options.version) {
    if (options.help) std::cout << HostUsage() << "\n" << HostHelp();
    if (!options.help) std::cout << "orvex-host " << ORVEX_VERSION << "\n";
    const std::string fault = text.Fault();
    if (fault.empty()) return 0;
    TellOnStandardError("orvex-host: " + fault + "\n", 1);
    return 1;
  }
  try {
    return Run(options);
  } catch (const InputError& e) {
    TellOnStandardError("orvex-host: " + Printable(e.what()) + "\n", 2);
    return 2;
  } catch (const std::exception& e) {
    TellOnStandardError("orvex-host: " + Printable(MessageOf(e)) + "\n", 1);
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: each inherits the signals' mask.
  TakeOverSignals();
  const int status = HostMain(argc, argv);
  RunDone();
  return status;
}
