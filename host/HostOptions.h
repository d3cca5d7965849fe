// Command line of orvex-host. Parsed once on the main thread before anything starts; no locks.
#pragma once

#include "tellix/ProfileKeys.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvexhost {

struct HostOptions {
  std::string product;   // product profile path; empty: the compiled-in default
  std::string plugin;    // plug-in library path; empty: the compiled-in default
  std::string scenario;  // scenario path; empty: the compiled-in default scenario
  std::string outDir;    // where captured outputs go as WAV files; empty: nowhere
  std::string jsonFile;  // what the run prints, as JSON lines; empty: not written
  std::string dotFile;   // the route after each change, as Graphviz graphs; empty: not written
  bool realtime = false; // pace IO in real time instead of as fast as possible; IO threads ask for SCHED_FIFO
  // The plug-in is not handed its serializer of internal route updates ('srzl') after start-up.
  bool withholdSerializer = false;
  bool help = false;
  bool version = false;
};

// Fills *options from argv (without argv[0]). On a bad command line returns false and says why
// in *error; nothing is started then.
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);

// The usage line, and the whole help text (options, exit statuses, environment).
const char* HostUsage();
const char* HostHelp();

// A message as a line on stderr or in the verdict shows it: its names and values, and any text
// the host did not make (a library's message), are in their printed forms already
// (tellix::PrintedText), so it is printed as it is; one that still holds what is no printable text
// (a control character, a byte of no UTF-8 character) is printed whole in quotes, escaped as a
// printed form escapes (tellix::JsonQuoted), so that it reads back as stdout does.
std::string Printable(const std::string& text);

// How a line made of space-separated fields shows a name, as the log's do (tellix::FieldText).
using tellix::FieldText;

}  // namespace orvexhost
