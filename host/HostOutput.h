// What a run prints, for tools: JSON lines (--json) and the route as Graphviz graphs (--dot),
// written beside the text. Main thread only; each write is flushed, so a failed run leaves what
// came before it.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace orvexhost {

// A file the run reads or writes: what it is, for messages ("the product profile", "--json"),
// and its path as given.
struct RunFile {
  std::string what;
  std::string path;
  bool read = true;  // else one the run writes
};

// Throws InputError naming both files when a file of writes is one of apart (files the run reads
// or writes besides) or another of writes: the same file after links (device and inode) or, for a
// file not made yet, the same name in the same folder once links are resolved. Nothing is opened.
void CheckWritesApart(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart);

class MachineOutput {
 public:
  // The files named (an empty name: none), once they are apart from each other and from every
  // file the run reads; throws InputError when they are not. Nothing is opened yet: a refusal
  // before the run leaves every file as it was.
  MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads);

  // Opens and empties the files, both or neither: throws InputError when one cannot be opened,
  // leaving each as it was (one it made is removed again).
  void Open();

  bool WantsRecords() const { return !jsonPath_.empty(); }
  bool WantsGraphs() const { return !dotPath_.empty(); }
  // The files it writes, for the run's later outputs to stay apart from.
  std::vector<RunFile> Files() const;
  // One object as one line, once Open. Throws RunError when the file cannot take it.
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
