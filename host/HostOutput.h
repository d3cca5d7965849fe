// What a run prints, for tools: JSON lines (--json) and the route as Graphviz graphs (--dot),
// written beside the text. Main thread only; each write is flushed, so a failed run leaves what
// came before it.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace orvexhost {

class MachineOutput {
 public:
  // Opens the files named (an empty name: none). Throws InputError when one cannot be made.
  MachineOutput(const std::string& jsonPath, const std::string& dotPath);

  bool WantsRecords() const { return !jsonPath_.empty(); }
  bool WantsGraphs() const { return !dotPath_.empty(); }
  // One object as one line. Throws RunError when the file cannot take it.
  void Record(const nlohmann::json& record);
  // One graph after the ones before it. Throws RunError when the file cannot take it.
  void Graph(const std::string& graph);

 private:
  std::string jsonPath_;
  std::string dotPath_;
  std::ofstream json_;
  std::ofstream dot_;
};

}  // namespace orvexhost
