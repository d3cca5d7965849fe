// What a run writes besides its text, and the checks its outputs pass before the run: JSON lines
// (--json), the route as Graphviz graphs (--dot), the --out folder and its WAV files. Main thread
// only.
#pragma once

#include "WholeFile.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvexhost {

// A file the run reads or writes: what it is, for messages ("the product profile", "--json"),
// and its path as given.
struct RunFile {
  std::string what;
  std::string path;
  bool read = true;     // else one the run writes
  bool folder = false;  // a folder whose files the run reads or writes: no write may lie in it
};

// Where a path leads: a file that exists by its device and inode; one not made yet by the folder
// it would be made in, resolved, and its name.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : place == other.place;
  }
};

// Throws InputError naming both files when a file of writes is one of apart (files the run reads
// or writes besides) or another of writes: the same file after links (device and inode) or, for a
// file not made yet, the same name in the same folder once links are resolved. Nothing is opened.
void CheckWritesApart(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart);
// The first file of writes that is so, by its index, and how ("names the same file as the
// scenario '<path>', which the run reads").
struct SharedWrite {
  size_t write;
  std::string how;
  std::optional<size_t> other;  // the other, where it is one of writes too
};
std::optional<SharedWrite> FirstSharedWrite(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart);

// A WAV file checked before it is written, as every output is (WholeFile::Check): throws InputError
// naming the output when it cannot take the run's output where its path leads (a folder there, a
// FIFO no process reads, or what PlacementOf finds). Nothing is made.
std::unique_ptr<WholeFile> CheckedWav(const RunFile& write);
// What such a refusal says, for why the check gave.
std::string WavRefusal(const RunFile& write, const std::string& why);

// An --out folder as the system resolves the path, component by component (links followed, ".."
// taken from where a link leads): the folders to make, in order, as mkdir -p makes them: from the
// first component that is not there, the path up to each component, as given.
struct OutputFolder {
  std::string path;                 // as given
  std::vector<std::string> toMake;  // none: the folder is there
  std::string landing;              // where the walk ends: a folder there and those made below it
};

// What a WAV file that cannot be written says, in the verdict and on stderr.
std::string AudioFileFault(const std::string& path, const std::string& why);

// The folder for dir, once the part of it that is there is folders the run can write in: throws
// InputError naming the part that is not a folder, a link that leads nowhere, or the folder that
// cannot be written. Nothing is made.
OutputFolder CheckOutputFolder(const std::string& dir);
// Makes the folders the check found missing, each unless a folder is there by then ("a/b/.." once
// "a/b" is made, or one made while the run went); throws RunError when one cannot be made.
void MakeOutputFolder(const OutputFolder& folder);

// What the run writes beside its text: JSON lines (--json) and graphs (--dot), each into a file
// replaced only by a whole one (WholeFile), and the text on standard output itself. A write that
// fails is the run's failure, never a throw in the middle of what the run was doing (the plug-in's
// start-up, say): that output takes nothing more, and the run finds the fault (Fault()) where it
// can end in its verdict.
class MachineOutput {
 public:
  // The files named (an empty name: none), once they are apart from each other and from every
  // file the run reads; throws InputError when they are not. Nothing is opened yet.
  MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads);
  MachineOutput(const MachineOutput&) = delete;
  MachineOutput& operator=(const MachineOutput&) = delete;

  // The WAV files of the profile's devices, checked before the run (CheckedWav) and held (a FIFO
  // stays open) for the run's end to write.
  void CheckWavs(const std::vector<RunFile>& wavs);
  // The WAV file checked at path, taken; null when none was.
  std::unique_ptr<WholeFile> TakeCheckedWav(const std::string& path);
  // Checks and opens the files, both or neither (WholeFile::Open), and the WAV files checked whose
  // folders are there: throws InputError when one cannot be. A run that ends before its files are
  // placed leaves every file as it was.
  void Open();

  bool WantsRecords() const { return !jsonPath_.empty(); }
  bool WantsGraphs() const { return !dotPath_.empty(); }
  // The files it writes, for the run's later outputs to stay apart from.
  std::vector<RunFile> Files() const;
  // One object as one line, once Open; nothing once the file has failed.
  void Record(const nlohmann::json& record);
  // One graph after the ones before it; nothing once the file has failed.
  void Graph(const std::string& graph);
  // The first output that failed ("cannot write '<file>': <why>", "cannot write standard output:
  // <why>"), what standard output holds flushed first; empty while none has.
  std::string Fault();
  // Every output that failed so, in that order.
  std::vector<std::string> Faults();
  // The run's WAV files, written whole away from their places, to go in place only when the run
  // passes; files says what each is.
  void TakeWavs(std::vector<std::unique_ptr<WholeFile>> wavs, const std::vector<RunFile>& files);
  // Whether a WAV file of that path was checked before the run, as the profile's devices' are.
  bool WasChecked(const std::string& path) const;

  // The run's end, in its order (Conclude). What keeps a file from its place as the file system is
  // now (the WAV files only with wavs), each as its failure says it; such a file goes, and will not
  // be placed.
  std::vector<std::string> PlaceFaults(bool wavs);
  // The --dot file put in place: its fault, or empty.
  std::string PlaceGraphs() { return Place(dot_); }
  // The WAV files put in place together, each path that went into placed: the fault of the one
  // that could not, or empty. Without keep, they go and the earlier ones stay.
  std::string PlaceWavs(bool keep, std::vector<std::string>* placed);
  // Whether the records go out as the run goes (a FIFO, a device) rather than in place at its end.
  bool RecordsAsTheyGo() const { return json_.How() == Placing::kWrittenAsIs; }
  // What keeps the --json file from telling the run as it ends, before its verdict's record is
  // written: a temporary to be copied in that its folder will not let go (among Left()).
  std::vector<std::string> ReadyRecords();
  // The verdict's record written last, and the --json file put in place: its fault, or empty.
  std::string PlaceRecords(const nlohmann::json& verdict);
  // The temporaries that could not be removed, where their files did not fail (WholeFile::Left).
  std::vector<std::string> Left() const;

 private:
  static std::string Place(WholeFile& file) { return file.Place() ? std::string() : file.Fault(); }

  std::string jsonPath_;
  std::string dotPath_;
  WholeFile json_;
  WholeFile dot_;
  std::vector<std::pair<RunFile, std::unique_ptr<WholeFile>>> checkedWavs_;
  std::vector<std::unique_ptr<WholeFile>> wavs_;
  std::vector<RunFile> wavFiles_;                  // what each of wavs_ is
  std::vector<RunFile> reads_;                     // what the outputs stay apart from, at the end as before the run
  std::map<std::string, FileIdentity> checkedAt_;  // where each output led when it was checked
  std::vector<std::pair<RunFile, FileIdentity>> readAt_;  // each file the run reads, as it was then
};

}  // namespace orvexhost
