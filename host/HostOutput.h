// What a run prints, for tools: JSON lines (--json) and the route as Graphviz graphs (--dot),
// written beside the text. Main thread only; each write is flushed, so a failed run leaves what
// came before it. A write that fails is the run's failure, never a throw in the middle of what the
// run was doing (the plug-in's start-up, say): the file takes nothing more, and the run finds the
// fault (Fault()) where it can end in its verdict.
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

// Throws InputError when a WAV file of writes that is there already cannot take the run's output
// (a folder, a file the run may not write). Nothing is opened.
void CheckWavOutputs(const std::vector<RunFile>& writes);

// An --out folder as the system resolves the path, component by component (links followed, ".."
// taken from where a link leads): the folders to make, in order, as mkdir -p makes them: from the
// first component that is not there, the path up to each component, as given.
struct OutputFolder {
  std::string path;                 // as given
  std::vector<std::string> toMake;  // none: the folder is there
};

// The folder for dir, once the part of it that is there is folders the run can write in: throws
// InputError naming the part that is not a folder, a link that leads nowhere, or the folder that
// cannot be written. Nothing is made.
OutputFolder CheckOutputFolder(const std::string& dir);
// Makes the folders the check found missing, each unless a folder is there by then ("a/b/.." once
// "a/b" is made, or one made while the run went); throws RunError when one cannot be made.
void MakeOutputFolder(const OutputFolder& folder);

class MachineOutput {
 public:
  // The files named (an empty name: none), once they are apart from each other and from every
  // file the run reads; throws InputError when they are not. Nothing is opened yet.
  MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads);
  // A run refused after Open and before Begin leaves every file as it was: the files Open made
  // go again (a link that led nowhere stays, and so does nothing at its end).
  ~MachineOutput();
  MachineOutput(const MachineOutput&) = delete;
  MachineOutput& operator=(const MachineOutput&) = delete;

  // Opens the files, both or neither, keeping what they hold: throws InputError when one cannot be
  // opened, leaving each as it was.
  void Open();
  // The run begins: what the files held goes (a file that cannot be emptied is a fault).
  void Begin();

  bool WantsRecords() const { return !jsonPath_.empty(); }
  bool WantsGraphs() const { return !dotPath_.empty(); }
  // The files it writes, for the run's later outputs to stay apart from.
  std::vector<RunFile> Files() const;
  // One object as one line, once Open; nothing once the file has failed.
  void Record(const nlohmann::json& record);
  // One graph after the ones before it; nothing once the file has failed.
  void Graph(const std::string& graph);
  // "cannot write '<file>'" for the first file that failed, empty while none has.
  const std::string& Fault() const { return fault_; }

 private:
  // Closes the files; those Open made are removed.
  void Abandon();
  void Write(std::ofstream& file, const std::string& path, const std::string& text);

  std::string jsonPath_;
  std::string dotPath_;
  std::ofstream json_;
  std::ofstream dot_;
  std::vector<std::string> made_;  // where Open made a file that was not there
  bool begun_ = false;
  std::string fault_;
};

}  // namespace orvexhost
