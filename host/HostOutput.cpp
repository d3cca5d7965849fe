#include "HostOutput.h"

#include "Scenario.h"

namespace orvexhost {

namespace {

void OpenFor(std::ofstream& file, const std::string& path, const char* what) {
  if (path.empty()) return;
  file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file) throw InputError(std::string("cannot write the ") + what + " file '" + path + "'");
}

void Write(std::ofstream& file, const std::string& path, const std::string& text) {
  file << text;
  file.flush();
  if (!file) throw RunError("cannot write '" + path + "'");
}

}  // namespace

MachineOutput::MachineOutput(const std::string& jsonPath, const std::string& dotPath)
    : jsonPath_(jsonPath), dotPath_(dotPath) {
  OpenFor(json_, jsonPath_, "JSON");
  OpenFor(dot_, dotPath_, "graph");
}

void MachineOutput::Record(const nlohmann::json& record) {
  if (!WantsRecords()) return;
  // Names come from the hardware and the plug-in: bytes of no character are replaced, not fatal.
  Write(json_, jsonPath_, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void MachineOutput::Graph(const std::string& graph) {
  if (WantsGraphs()) Write(dot_, dotPath_, graph);
}

}  // namespace orvexhost
