#include "HostOutput.h"

#include "Scenario.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace orvexhost {

namespace {

namespace fs = std::filesystem;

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

Identity IdentityOf(const std::string& path) {
  fs::path at(path);
  // Opening a link that leads nowhere makes the file it names: that name is where it leads.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::stat(at.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(at, ec).parent_path(), ec);
  return {false, 0, 0, (folder / at.filename()).string()};
}

// Opens the file to append, so that nothing is lost yet; false when it cannot be opened. made:
// nothing was at the name before (a link that leads nowhere is something: it is never removed).
bool OpenKeeping(std::ofstream& file, const std::string& path, bool* made) {
  std::error_code ec;
  *made = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
  file.open(path, std::ios::out | std::ios::app | std::ios::binary);
  return static_cast<bool>(file);
}

void Write(std::ofstream& file, const std::string& path, const std::string& text) {
  file << text;
  file.flush();
  if (!file) throw RunError("cannot write '" + path + "'");
}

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
      throw InputError(write.what + " '" + write.path + "' names the same file as " + other->what + " '" + other->path +
                       "'" + (other->read ? ", which the run reads" : ""));
    }
    seen.emplace_back(&write, identity);
  }
}

MachineOutput::MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads)
    : jsonPath_(jsonPath), dotPath_(dotPath) {
  CheckWritesApart(Files(), reads);
}

void MachineOutput::Open() {
  struct Output {
    std::ofstream& file;
    const std::string& path;
    const char* what;
    bool made = false;
  };
  Output outputs[] = {{json_, jsonPath_, "JSON"}, {dot_, dotPath_, "graph"}};
  for (Output& output : outputs) {
    if (output.path.empty() || OpenKeeping(output.file, output.path, &output.made)) continue;
    for (Output& opened : outputs) {
      if (!opened.file.is_open()) continue;
      opened.file.close();
      std::error_code ec;
      if (opened.made) fs::remove(opened.path, ec);
    }
    throw InputError(std::string("cannot write the ") + output.what + " file '" + output.path + "'");
  }
  // Both are open: what they held goes now. A device or a pipe has nothing to empty.
  for (const Output& output : outputs) {
    std::error_code ec;
    if (output.path.empty() || !fs::is_regular_file(output.path, ec)) continue;
    fs::resize_file(output.path, 0, ec);
    if (ec)
      throw InputError(std::string("cannot empty the ") + output.what + " file '" + output.path + "': " + ec.message());
  }
}

std::vector<RunFile> MachineOutput::Files() const {
  std::vector<RunFile> files;
  if (!jsonPath_.empty()) files.push_back({"--json", jsonPath_, false});
  if (!dotPath_.empty()) files.push_back({"--dot", dotPath_, false});
  return files;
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
