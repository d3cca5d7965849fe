#include "HostOutput.h"

#include "Scenario.h"
#include "tellix/ProfileKeys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <system_error>

namespace orvexhost {

namespace {

namespace fs = std::filesystem;

// A path in a message: in its printed form, between the message's quotes.
std::string Named(const std::string& path) { return "'" + tellix::PrintedText(path) + "'"; }

// Where a path leads: a file that exists by its device and inode; one not made yet by the folder
// it would be made in, resolved, and its name.
struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;

  bool operator==(const Identity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : place == other.place;
  }
};

// Where a path leads: the path itself when something is there, else, through links that lead
// nowhere, the name opening it would make. Sets *exists when a file is there after links.
fs::path LeadsTo(const std::string& path, struct stat* status, bool* exists) {
  fs::path at(path);
  for (int hops = 0; hops < 40; ++hops) {
    if (::stat(at.c_str(), status) == 0) {
      *exists = true;
      return at;
    }
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  *exists = false;
  return at;
}

Identity IdentityOf(const std::string& path) {
  struct stat status {};
  bool exists = false;
  // Opening a link that leads nowhere makes the file it names: that name is where it leads.
  const fs::path at = LeadsTo(path, &status, &exists);
  if (exists) return {true, status.st_dev, status.st_ino, {}};
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(at, ec).parent_path(), ec);
  return {false, 0, 0, (folder / at.filename()).string()};
}

// Opens the file to append, so that nothing is lost yet; false when it cannot be opened. made: the
// file opening it made, where nothing was (at the end of a link that led nowhere, the link's
// target, never the link); empty when it was there.
bool OpenKeeping(std::ofstream& file, const std::string& path, std::string* made) {
  struct stat status {};
  bool exists = false;
  const fs::path at = LeadsTo(path, &status, &exists);
  file.open(path, std::ios::out | std::ios::app | std::ios::binary);
  *made = file && !exists ? at.string() : std::string();
  return static_cast<bool>(file);
}

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

void CheckWritesApart(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart) {
  std::vector<std::pair<const RunFile*, Identity>> seen;
  for (const RunFile& file : apart) {
    if (!file.path.empty()) seen.emplace_back(&file, IdentityOf(file.path));
  }
  for (const RunFile& write : writes) {
    if (write.path.empty()) continue;
    const Identity identity = IdentityOf(write.path);
    for (const auto& [other, otherIdentity] : seen) {
      if (!(otherIdentity == identity)) continue;
      throw InputError(write.what + " " + Named(write.path) + " names the same file as " + other->what + " " +
                       Named(other->path) + (other->read ? ", which the run reads" : ""));
    }
    seen.emplace_back(&write, identity);
  }
}

void CheckWavOutputs(const std::vector<RunFile>& writes) {
  for (const RunFile& write : writes) {
    struct stat status {};
    if (::stat(write.path.c_str(), &status) != 0) continue;  // made when written
    if (S_ISDIR(status.st_mode)) throw InputError(write.what + " " + Named(write.path) + " is a folder");
    if (::access(write.path.c_str(), W_OK) != 0) {
      throw InputError(write.what + " " + Named(write.path) + " cannot be written: " + ErrnoText(errno));
    }
  }
}

OutputFolder CheckOutputFolder(const std::string& dir) {
  const auto refuse = [&](const std::string& why) {
    return InputError("cannot make output folder " + Named(dir) + ": " + why);
  };
  OutputFolder folder{dir, {}};
  // Each component as the system takes it: what is there is walked through (a link followed, ".."
  // from where it leads). From the first that is not there on, each path up to a component is one
  // to make, in order, as mkdir -p makes them: a ".." there leads up from the folder just made.
  fs::path at;    // the path up to the component, as given
  fs::path base;  // the deepest part that is there; empty: the working folder
  for (const fs::path& part : fs::path(dir)) {
    if (part.empty()) continue;
    at = at.empty() ? part : at / part;
    if (!folder.toMake.empty()) {
      folder.toMake.push_back(at.string());
      continue;
    }
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) {
        throw refuse(at == fs::path(dir) ? "it is not a folder" : Named(at.string()) + " is not a folder");
      }
      base = at;
      continue;
    }
    const int error = errno;
    if (error != ENOENT) throw refuse(Named(at.string()) + ": " + ErrnoText(error));
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(at, ec))) throw refuse(Named(at.string()) + " is a link that leads nowhere");
    folder.toMake.push_back(at.string());
  }
  const std::string deepest = base.empty() ? "." : base.string();
  if (::access(deepest.c_str(), W_OK | X_OK) != 0) {
    const std::string why = ErrnoText(errno);
    if (folder.toMake.empty()) throw InputError("output folder " + Named(dir) + " cannot be written: " + why);
    throw refuse(Named(deepest) + " cannot be written: " + why);
  }
  return folder;
}

void MakeOutputFolder(const OutputFolder& folder) {
  for (const std::string& path : folder.toMake) {
    if (::mkdir(path.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    throw RunError("cannot make output folder " + Named(folder.path) + ": " + Named(path) + ": " + ErrnoText(error));
  }
}

MachineOutput::MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads)
    : jsonPath_(jsonPath), dotPath_(dotPath) {
  CheckWritesApart(Files(), reads);
}

MachineOutput::~MachineOutput() {
  if (!begun_) Abandon();
}

void MachineOutput::Abandon() {
  for (std::ofstream* file : {&json_, &dot_}) {
    if (file->is_open()) file->close();
  }
  for (const std::string& path : made_) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  made_.clear();
}

void MachineOutput::Open() {
  struct Output {
    std::ofstream& file;
    const std::string& path;
    const char* what;
  };
  const Output outputs[] = {{json_, jsonPath_, "JSON"}, {dot_, dotPath_, "graph"}};
  for (const Output& output : outputs) {
    if (output.path.empty()) continue;
    std::string made;
    const bool opened = OpenKeeping(output.file, output.path, &made);
    if (!made.empty()) made_.push_back(made);
    if (opened) continue;
    Abandon();
    throw InputError(std::string("cannot write the ") + output.what + " file " + Named(output.path));
  }
}

void MachineOutput::Begin() {
  begun_ = true;
  made_.clear();
  // What the files held goes now. A device or a pipe has nothing to empty.
  for (const auto& [file, path] : {std::make_pair(&json_, &jsonPath_), std::make_pair(&dot_, &dotPath_)}) {
    std::error_code ec;
    if (path->empty() || !fs::is_regular_file(*path, ec)) continue;
    fs::resize_file(*path, 0, ec);
    if (ec && fault_.empty()) fault_ = "cannot write " + Named(*path) + ": " + ec.message();
    if (ec) file->close();
  }
}

void MachineOutput::Write(std::ofstream& file, const std::string& path, const std::string& text) {
  if (!file.is_open()) return;
  file << text;
  file.flush();
  if (file) return;
  // What follows a failed write would be a record or a graph cut short: the file takes no more.
  file.close();
  if (fault_.empty()) fault_ = "cannot write " + Named(path);
}

std::vector<RunFile> MachineOutput::Files() const {
  std::vector<RunFile> files;
  if (!jsonPath_.empty()) files.push_back({"--json", jsonPath_, false});
  if (!dotPath_.empty()) files.push_back({"--dot", dotPath_, false});
  return files;
}

void MachineOutput::Record(const nlohmann::json& record) {
  if (!WantsRecords()) return;
  // Names come from the hardware and the plug-in: one that JSON cannot hold is held in its printed form.
  Write(json_, jsonPath_, tellix::RecordJson(record) + "\n");
}

void MachineOutput::Graph(const std::string& graph) {
  if (WantsGraphs()) Write(dot_, dotPath_, graph);
}

}  // namespace orvexhost
