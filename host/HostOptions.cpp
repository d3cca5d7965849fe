#include "HostOptions.h"

namespace orvexhost {

const char* HostUsage() {
  return "usage: orvex-host [--product FILE] [--plugin PATH] [--scenario FILE] [--out DIR] [--realtime]\n"
         "                  [--withhold-serializer]\n";
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  *options = HostOptions{};
  struct Valued {
    const char* name;
    std::string HostOptions::*field;
  };
  static const Valued kValued[] = {{"--product", &HostOptions::product},
                                   {"--plugin", &HostOptions::plugin},
                                   {"--scenario", &HostOptions::scenario},
                                   {"--out", &HostOptions::outDir}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--realtime") {
      options->realtime = true;
      continue;
    }
    if (arg == "--withhold-serializer") {
      options->withholdSerializer = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    bool matched = false;
    for (const Valued& v : kValued) {
      const std::string name = v.name;
      std::string value;
      if (arg == name) {
        if (i + 1 >= args.size()) {
          *error = name + " needs a value";
          return false;
        }
        value = args[++i];
      } else if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
      } else {
        continue;
      }
      if (value.empty()) {
        *error = name + " needs a non-empty value";
        return false;
      }
      options->*(v.field) = value;
      matched = true;
      break;
    }
    if (!matched) {
      *error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  return true;
}

}  // namespace orvexhost
