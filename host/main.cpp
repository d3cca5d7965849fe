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

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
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

// The absolute path of a file the run reads, refused as the profile's file is when it cannot be.
std::string Existing(const std::string& path, const char* what) { return ReadInputFile(path, what, nullptr); }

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
// or made absolute): a tuning tree of the host's own that fails is no fault of the input.
bool NamesFileUnder(const std::string& line, const std::string& givenRoot) {
  if (givenRoot.empty()) return false;
  std::error_code ec;
  for (std::filesystem::path root :
       {std::filesystem::path(givenRoot), std::filesystem::absolute(givenRoot, ec).lexically_normal()}) {
    std::string text = root.string();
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
    if (text.rfind("ORVEX_LIBRARY_PATH_", 0) == 0 && equals != std::string::npos) {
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

// The run's verdict, in the record and then on stdout, and the files put in place: the WAV files
// only when the run passed. A failure of an output met on the way (standard output or a file that
// cannot take the verdict) becomes the run's failure, unless something failed before it, and the
// record then says so in place of what it said; one the verdict cannot carry, since it names
// another, is a line of its own on stderr. The verdict line comes before the files go in place,
// so that standard output failing on it is in the record; what could keep a file from its place
// was checked before the run, and is checked again before the verdict, the file system having
// had the run's time to change.
RunVerdict Conclude(MachineOutput& machine, RunVerdict verdict) {
  std::vector<std::string> untold;
  const auto failed = [&verdict, &untold](const std::string& fault) {
    if (fault.empty()) return false;
    if (verdict.stepFailed || !verdict.failure.empty()) {
      if (fault != verdict.failure && std::find(untold.begin(), untold.end(), fault) == untold.end())
        untold.push_back(fault);
      return false;
    }
    verdict.failure = fault;
    return true;
  };
  failed(machine.Fault());
  // The verdict record, written again in place of itself whenever the verdict changes.
  const uint64_t start = machine.RecordsSize();
  const auto amend = [&] {
    machine.RecordAt(start, verdict.Record());
    machine.Flush();
  };
  amend();
  if (failed(machine.Fault())) amend();
  const auto passed = [&verdict] { return !verdict.stepFailed && verdict.failure.empty(); };
  bool changed = false;
  for (const std::string& fault : machine.PlaceFaults(passed())) changed = failed(fault) || changed;
  if (changed) {
    amend();
    failed(machine.Fault());
  }
  if (passed()) {
    for (const auto& wav : machine.Wavs()) std::cout << "wrote " << tellix::PrintedText(wav->Path()) << "\n";
  }
  const std::string printed = verdict.Text();
  std::cout << printed << "\n";
  if (failed(machine.Fault())) amend();
  {
    // No signal ends the run while its files go in place: they all do, or none. The records go
    // last, so that a file that cannot go in place is in their verdict.
    const CommitGroup group;
    if (failed(machine.PlaceGraphs())) amend();
    if (failed(machine.PlaceWavs(passed()))) amend();
    failed(machine.PlaceRecords());
  }
  // Only what changes the file system meanwhile keeps a file from its place now: the verdict line
  // comes again, saying so.
  if (verdict.Text() != printed) std::cout << verdict.Text() << "\n" << std::flush;
  for (const std::string& fault : untold) std::cerr << "orvex-host: " << Printable(fault) << "\n";
  return verdict;
}

int Run(const HostOptions& options) {
  const HostPaths defaults = CurrentHostPaths();
  std::string product = options.product;
  if (product.empty()) {
    const char* fromEnv = std::getenv("ORVEX_PRODUCT_PROFILE");
    product = fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : defaults.product;
  }
  // Read as every reader of it will read it: a file that cannot be is named with why.
  std::error_code absoluteError;
  product = std::filesystem::absolute(product, absoluteError).lexically_normal().string();
  try {
    tellix::ReadProfileDocument(product);
  } catch (const tellix::ProfileError& e) {
    throw InputError(e.what());
  }
  // Every stand-in that reads the profile (capability answers, device tree) reads this one.
  setenv("ORVEX_PRODUCT_PROFILE", product.c_str(), 1);
  // The products' tuning files ship beside their profiles; a root already set wins.
  const char* const tuningRoot = std::getenv("ORVEX_TUNING_ROOT");
  const std::string givenTuningRoot = tuningRoot != nullptr ? tuningRoot : "";
  SetUnlessGiven("ORVEX_TUNING_ROOT", defaults.tunings);
  // The plug-in's resources (its ports' display names) ship with the host.
  SetUnlessGiven("ORVEX_BUNDLE_RESOURCES", defaults.resources);
  // The diagnostics library beside the host writes the plug-in's captures; a mapping already set
  // wins.
  SetUnlessGiven("ORVEX_LIBRARY_PATH_LIBJASKER", defaults.captureLibrary);
  const std::string plugIn = Existing(options.plugin.empty() ? defaults.plugin : options.plugin, "plug-in");
  const Scenario scenario = LoadScenarioFile(options.scenario.empty() ? defaults.scenario : options.scenario);
  const std::string scenarioPath = scenario.source;
  const std::string scenarioDir = std::filesystem::path(scenarioPath).parent_path().string();
  // What the run reads, which no file it writes may be.
  std::vector<RunFile> reads = {
      {"the product profile", product}, {"the scenario", scenarioPath}, {"the plug-in", plugIn}};
  for (RunFile& input : ScenarioInputFiles(scenario, scenarioDir)) reads.push_back(std::move(input));
  // Every output is checked before the run, and none is opened until nothing but the plug-in's
  // load can refuse it.
  // Nor what standard output or standard error is, where a file or a pipe takes the text: the
  // two would spoil each other, as with "-".
  std::vector<RunFile> apartFromOutputs = reads;
  for (RunFile& file : EnvironmentFiles()) apartFromOutputs.push_back(std::move(file));
  std::vector<RunFile> standardFiles;
  for (const auto& [fd, what] :
       {std::make_pair(STDOUT_FILENO, "standard output"), std::make_pair(STDERR_FILENO, "standard error")}) {
    struct stat status {};
    const bool shared = ::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode));
    if (shared) standardFiles.push_back({what, "/dev/fd/" + std::to_string(fd), false});
  }
  // The run writes its text there too: into a file it reads, or one of a folder it reads, it would
  // spoil its own input. Each on its own: the two may be one file (2>&1), as a shell makes them.
  for (const RunFile& file : standardFiles) CheckWritesApart({file}, apartFromOutputs);
  for (RunFile& file : standardFiles) apartFromOutputs.push_back(std::move(file));
  MachineOutput machine(options.jsonFile, options.dotFile, apartFromOutputs);
  OutputFolder outFolder;
  if (!options.outDir.empty()) {
    outFolder = CheckOutputFolder(options.outDir);
    // No file of the run where --out is, or where it makes a folder.
    std::vector<RunFile> folders = {{"the --out folder", options.outDir, false}};
    for (const std::string& made : outFolder.toMake) folders.push_back({"a folder --out makes", made, false});
    CheckWritesApart(machine.Files(), folders);
  }

  const corvail::ClockMode clock = scenario.clock.value_or(options.realtime ? corvail::ClockMode::kRealTime
                                                                            : corvail::ClockMode::kAsFastAsPossible);
  static const char* const kClockTexts[] = {"real time", "as fast as possible", "stepped"};
  ForceDefaults(scenario);

  std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  // The products' chains run on the platform's graph unit and its processors.
  mirelon::RegisterDSPGraphUnit();
  mirelon::RegisterProductUnits();
  host->SetClockMode(clock);
  host->SetCaptureCapFrames(10 * 48000);
  // Every section of the profile loads now, before the plug-in starts: read on the plug-in's first
  // use instead, a malformed one would only be logged and the run go on without it. The file is
  // parsed once; each reader checks its own sections.
  std::string error;
  if (!host->LoadProfile(product, &error)) throw InputError(error);
  // The WAV files of the profile's devices are known now: one that is another file of the run is
  // refused before any step. Devices the steps add are checked once the run is done.
  std::vector<RunFile> apart = apartFromOutputs;
  for (RunFile& file : machine.Files()) apart.push_back(std::move(file));
  std::vector<RunFile> checkedWavs;
  if (!options.outDir.empty()) {
    checkedWavs = CapturedOutputFiles(*host, outFolder.landing);
    CheckWritesApart(checkedWavs, apart);
    CheckWavOutputs(checkedWavs);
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
  // What the steps name from the profile is there before anything runs.
  CheckScenarioAgainstProfile(scenario);
  // Opened before the plug-in loads, which a file that cannot be opened would tear down in its
  // start-up; a plug-in the host cannot load leaves the files as they were.
  machine.Open();
  bool notAPlugIn = false;
  // What the plug-in logs and posts from its start-up on, for the steps that expect it.
  RunRecords records;
  auto startUp = std::make_unique<logging::CaptureSink>();
  // What the library prints as it loads is kept out of standard output: a refused one's goes, a
  // plug-in's is printed after the header.
  CorvailObjectID plugInObject = 0;
  const std::string printedAtLoad =
      StandardOutput::Installed()->Capture([&] { plugInObject = host->LoadPlugIn(plugIn, &error, &notAPlugIn); });
  if (plugInObject == 0 && notAPlugIn) throw InputError("not a plug-in: " + error);
  if (plugInObject == 0) throw RunError("cannot load the plug-in: " + error);
  // Nothing before the run can refuse it now: from here on a failure is the run's, in its verdict.
  std::cout << "orvex-host\n  product  " << tellix::PrintedText(product) << "\n  plug-in  "
            << tellix::PrintedText(plugIn) << "\n  scenario " << FieldText(scenarioPath) << " ("
            << scenario.steps.size() << (scenario.steps.size() == 1 ? " step" : " steps") << ")\n  clock    "
            << kClockTexts[static_cast<int>(clock)] << (scenario.clock ? " (the scenario's)" : "") << "\n";
  PrintDefaults(scenario);
  PrintedAtLoad(printedAtLoad);
  // The outputs the steps see, kept when a step removes their device.
  RunOutputs outputs;
  RunVerdict verdict;
  std::unique_ptr<ScenarioRunner> runner;
  try {
    // The defaults the header prints, in its order.
    json defaultsRecord = json::array();
    for (const Scenario::Default& entry : scenario.defaults) {
      defaultsRecord.push_back({{"domain", entry.domain}, {"key", entry.key}, {"value", entry.value}});
    }
    machine.Record({{"record", "run"},
                    {"product", product},
                    {"plugIn", plugIn},
                    {"scenario", scenarioPath},
                    {"steps", scenario.steps.size()},
                    {"clock", kClockTexts[static_cast<int>(clock)]},
                    {"defaults", defaultsRecord}});
    host->WaitForIdle();
    ConnectSerializer(*host, plugInObject, options);
    // The scenario starts on the settled initial route: the hardware the plug-in adopts once its
    // serializer is there brings route updates of its own.
    host->WaitForPlugInToSettle(plugInObject);
    const std::string startUpFailure = StartUpFailure(*startUp);
    startUp.reset();
    PrintObjects(*host, std::cout, &machine);
    runner = std::make_unique<ScenarioRunner>(*host, plugInObject, scenarioDir, std::cout);
    // The plug-in's line is its text, not the host's: messages hold it in its printed form.
    const std::string startUpFailureText = startUpFailure.empty() ? std::string() : tellix::PrintedText(startUpFailure);
    runner->SetStartUpFailure(startUpFailureText, NamesFileUnder(startUpFailure, givenTuningRoot));
    runner->SetRecords(&records);
    runner->SetMachineOutput(&machine);
    runner->SetOutputs(&outputs);
    runner->PrepareCaptures();
    runner->Run(scenario);
    verdict = runner->Verdict();
    runner.reset();
    // What the last step set off is done before the summary and the unloading.
    host->WaitForPlugInToSettle(plugInObject);
    records.PrintPowerLog(std::cout);
    const std::vector<CapturedOutput> captured = outputs.All(*host);
    PrintOutputSummary(captured, std::cout, &machine);
    if (const std::string fault = machine.Fault(); !fault.empty()) throw RunError(fault);
    if (!options.outDir.empty()) machine.TakeWavs(WriteCapturedOutputs(captured, outFolder, apart, checkedWavs));
    host->UnloadPlugIns();
    host->WaitForPlugInToSettle(plugInObject);
    records.PrintPowerLog(std::cout);
    // Steps that needed none of the default devices may all have passed, but the run did not play
    // through the plug-in it was to play.
    if (!startUpFailure.empty()) {
      const std::string why = "the plug-in's start-up failed: " + startUpFailureText;
      if (NamesFileUnder(startUpFailure, givenTuningRoot)) throw InputError(why);
      throw RunError(why);
    }
  } catch (const std::exception& e) {
    // The verdict names the step that failed before the error says what went wrong; whatever else
    // failed once the run had begun failed the run.
    if (runner != nullptr) verdict = runner->Verdict();
    runner.reset();
    if (!verdict.stepFailed) verdict.failure = MessageOf(e);
    Conclude(machine, verdict);
    throw;
  }
  verdict = Conclude(machine, verdict);
  if (!verdict.failure.empty()) throw RunError(verdict.failure);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: each inherits the signals' mask.
  TakeOverSignals();
  StandardOutput& text = StandardOutput::Install();
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::cerr << "orvex-host: " << Printable(error) << " (orvex-host --help lists the options)\n";
    return 2;
  }
  if (options.help || options.version) {
    if (options.help) std::cout << HostUsage() << "\n" << HostHelp();
    if (!options.help) std::cout << "orvex-host " << ORVEX_VERSION << "\n";
    const std::string fault = text.Fault();
    if (fault.empty()) return 0;
    std::cerr << "orvex-host: " << fault << "\n";
    return 1;
  }
  try {
    return Run(options);
  } catch (const InputError& e) {
    std::cout.flush();
    std::cerr << "orvex-host: " << Printable(e.what()) << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "orvex-host: " << Printable(MessageOf(e)) << "\n";
    return 1;
  }
}
