/*
 * Turns the argument list into a HostOptions by matching each argument against two tables, flags
 * and options with a value, and writing through the member pointer of the matching row. Parsing
 * stops at the first mistake with a message in *error, and the paths named are not looked at here.
 * Help and version are only recorded, so a mistake beside them still fails the parse. The usage
 * and help texts are fixed strings apart from the tables: an option added to a table must be
 * written into both by hand.
 */
#include "HostOptions.h"

#include "tellix/ProfileKeys.h"

#include <set>
#include <utility>

namespace orvexhost {

// The escaped copy serves as the test: when it equals the text, nothing needed escaping and the
// text is returned unchanged.
std::string Printable(const std::string& text) {
  // A text that needs escaping is quoted whole, so that an escape never reads as a backslash the
  // text held.
  return tellix::EscapedControls(text) == text ? text : tellix::JsonQuoted(text);
}

const char* HostUsage() {
  return "usage: orvex-host [--product FILE] [--plugin PATH] [--scenario FILE] [--out DIR] [--json FILE]\n"
         "                  [--dot FILE] [--realtime] [--withhold-serializer] [--version] [-h|--help]\n";
}

const char* HostHelp() {
  return "orvex-host: loads a product's simulated hardware and the Orvex plug-in into an in-process host,\n"
         "plays a scenario through it and reports what each simulated output received.\n"
         "\n"
         "options:\n"
         "  --product FILE         the product profile (default: the generic product)\n"
         "  --plugin PATH          the plug-in library (default: the one built or installed beside the host)\n"
         "  --scenario FILE        the scenario to play (default: the demo scenario)\n"
         "  --out DIR              also write what each output received as WAV files into DIR\n"
         "  --json FILE            also write what the run prints as JSON lines into FILE\n"
         "                         (docs/host-output.md); never a file the run reads, nor -\n"
         "  --dot FILE             also write the route after each change as a Graphviz graph into FILE\n"
         "  --realtime             pace IO by the wall clock (when the scenario names no clock), asking\n"
         "                         for real-time scheduling of the IO threads\n"
         "  --withhold-serializer  do not hand the plug-in the host's serializer of route updates\n"
         "  --version              print the version and exit\n"
         "  -h, --help             print this text and exit\n"
         "\n"
         "The run ends with a verdict line: the steps run and the expectations held, then the step that\n"
         "failed, or why the run failed once its steps had run (docs/host-output.md).\n"
         "\n"
         "exit status: 0 done, 1 the run went wrong (a failed expectation or host call, a plug-in whose\n"
         "libraries fail to load, a start-up that failed on the host's own files or the hardware, an output\n"
         "file or standard output that could not be written once the run had begun), 2 bad input (command\n"
         "line, profile, scenario, a step's mistake found as it runs, unknown object or property, a\n"
         "--plugin that is missing, not a shared library or without the plug-in's factory, an output file\n"
         "that is an input or another output, an output file or --out folder that cannot be opened, made\n"
         "or written before the run, a start-up that failed on the tuning root given)\n"
         "\n"
         "environment:\n"
         "  ORVEX_PRODUCT_PROFILE          the product profile when --product is not given\n"
         "  ORVEX_TUNING_ROOT              the tuning files' root (default: the products' tunings)\n"
         "  ORVEX_BUNDLE_RESOURCES         the plug-in's resources (its strings table)\n"
         "  ORVEX_PREFERENCES_DIR          where preference domains are read and written\n"
         "  ORVEX_STATE_DIR                where the plug-in keeps state between runs\n"
         "  ORVEX_CAPTURE_ROOT             where debug captures are written (default ~/.orvex/AudioCapture)\n"
         "  ORVEX_LOG                      log levels: a level (\"error\") or pattern=level entries\n"
         "                                 (\"quarnell.corvail=debug\"); see docs/environment.md\n"
         "  ORVEX_LOG_CONFIG               a file of ORVEX_LOG entries, read first\n"
         "  ORVEX_LOG_STDERR               0: no log lines on stderr\n"
         "  ORVEX_LIBRARY_PATH_<NAME>      where a library the plug-in loads at run time is\n"
         "  ORVEX_YALVEK_CLIENTS           the power clients the power-management service manages, comma-separated\n"
         "  AudioRoutingEngine             \"none\" or \"tarrow\" (any case): the plug-in stands aside and\n"
         "                                 is not the routing engine\n";
}

// Starts from a fresh HostOptions, so nothing of an earlier parse stays. After a failure *options
// holds what was read before the mistake and is not to be used; *error is written on failure only.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  *options = HostOptions{};
  struct Valued {
    const char* name;
    std::string HostOptions::*field;
  };
  // Names are matched whole, up to the end or the "=", so the order of the rows does not matter.
  static const Valued kValued[] = {{"--product", &HostOptions::product},
                                   {"--plugin", &HostOptions::plugin},
                                   {"--scenario", &HostOptions::scenario},
                                   {"--out", &HostOptions::outDir},
                                   {"--json", &HostOptions::jsonFile},
                                   {"--dot", &HostOptions::dotFile}};
  struct Flag {
    const char* name;
    const char* alias;  // null: none
    bool HostOptions::*field;
  };
  static const Flag kFlags[] = {{"--realtime", nullptr, &HostOptions::realtime},
                                {"--withhold-serializer", nullptr, &HostOptions::withholdSerializer},
                                {"--version", nullptr, &HostOptions::version},
                                {"--help", "-h", &HostOptions::help}};
  // One of two values given would be dropped unseen: an option is given once.
  std::set<std::string> given;
  // The set holds table names, not the arguments as typed, so both spellings of an option count as
  // one.
  const auto once = [&](const std::string& name) {
    if (given.insert(name).second) return true;
    *error = name + " is given twice";
    return false;
  };
  // Counted by index because an option whose value is the next argument moves i past it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags) {
      if (arg == f.name || (f.alias != nullptr && arg == f.alias)) flag = &f;
    }
    if (flag != nullptr) {
      // Asked with the row's name: "-h --help" is refused as --help given twice.
      if (!once(flag->name)) return false;
      options->*(flag->field) = true;
      continue;
    }
    bool matched = false;
    for (const Valued& v : kValued) {
      const std::string name = v.name;
      std::string value;
      // Two spellings are taken, "--out DIR" and "--out=DIR"; any other argument goes on to the
      // next row.
      if (arg == name) {
        if (i + 1 >= args.size()) {
          *error = name + " needs a value";
          return false;
        }
        // The next argument is the value whatever it looks like: "--out --realtime" names a folder
        // "--realtime" and leaves the flag unset.
        value = args[++i];
      } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        // Cuts after the first "=" only: for "--json=a=b" the name has 6 characters and the value
        // from position 7 is "a=b". "--json=" gives an empty value, refused below.
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      // An empty field means the option was not given, so an empty value would pass for its
      // absence.
      if (value.empty()) {
        *error = name + " needs a non-empty value";
        return false;
      }
      // Comes after the value checks: in "--out a --out" the second is told as lacking a value,
      // not as a repeat.
      if (!once(name)) return false;
      options->*(v.field) = value;
      matched = true;
      break;
    }
    // Plain words with no option before them end here, and so does "--realtime=1", since a flag is
    // compared whole and takes no value.
    if (!matched) {
      *error = "unknown argument " + tellix::SingleQuoted(arg);
      return false;
    }
  }
  // Standard output carries the text: JSON lines or graphs mixed into it would spoil both.
  for (const auto& file : {std::make_pair("--json", &options->jsonFile), std::make_pair("--dot", &options->dotFile)}) {
    // Looked at after the loop, so both spellings of the option are covered. Only a bare "-" is
    // refused: "./-" passes as a file name, and an option not given is empty and passes too.
    if (*file.second == "-") {
      *error = std::string(file.first) + " writes a file, not standard output ('-'), which carries the text";
      return false;
    }
  }
  return true;
}

}  // namespace orvexhost
