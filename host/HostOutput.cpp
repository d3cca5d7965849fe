#include "HostOutput.h"

#include "Scenario.h"
#include "tellix/ProfileKeys.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <filesystem>
#include <system_error>

namespace orvexhost {

namespace {

namespace fs = std::filesystem;

// A path in a message, in its printed form.
std::string Named(const std::string& path) { return tellix::SingleQuoted(path); }

FileIdentity IdentityOf(const std::string& path) {
  // The system's own walk first: it follows the links /proc gives (/dev/stdout to a pipe) too.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
  // Opening a link that leads nowhere makes the file it names: that name is where it leads.
  const PathEnd end = ResolvePathEnd(path);
  if (end.exists && ::stat(end.path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, {}};
  return {false, 0, 0, PathAsFound(end.path.string())};
}

// How a write that names the same file as another is told.
std::string SameFileAs(const RunFile& other) {
  return "names the same file as " + other.what + " " + Named(other.path) + (other.read ? ", which the run reads" : "");
}

}  // namespace

std::optional<SharedWrite> FirstSharedWrite(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart) {
  std::vector<std::pair<const RunFile*, FileIdentity>> seen;
  for (const RunFile& file : apart) {
    if (!file.path.empty() && !file.folder) seen.emplace_back(&file, IdentityOf(file.path));
  }
  // Where a path lands once the system has walked it (a ".." after a link goes up from where it
  // leads): what a folder of apart holds below it.
  const auto landing = [](const std::string& path) {
    std::string found = PathAsFound(ResolvePathEnd(path).path.string());
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    return fs::path(found);
  };
  std::vector<std::pair<const RunFile*, fs::path>> folders;
  for (const RunFile& file : apart) {
    if (file.folder && !file.path.empty()) folders.emplace_back(&file, landing(file.path));
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    const RunFile& write = writes[i];
    if (write.path.empty()) continue;
    const fs::path at = landing(write.path);
    for (const auto& [folder, where] : folders) {
      const auto [end, inside] = std::mismatch(where.begin(), where.end(), at.begin(), at.end());
      if (end != where.end() || inside == at.end()) continue;
      return SharedWrite{i,
                         "lies in " + folder->what + " " + Named(folder->path) +
                             (folder->read ? ", which the run reads" : ", which the run writes in"),
                         std::nullopt};
    }
    const FileIdentity identity = IdentityOf(write.path);
    for (const auto& [other, otherIdentity] : seen) {
      if (!(otherIdentity == identity)) continue;
      const bool written = other >= writes.data() && other < writes.data() + writes.size();
      return SharedWrite{i, SameFileAs(*other),
                         written ? std::optional<size_t>(static_cast<size_t>(other - writes.data())) : std::nullopt};
    }
    seen.emplace_back(&write, identity);
  }
  return std::nullopt;
}

void CheckWritesApart(const std::vector<RunFile>& writes, const std::vector<RunFile>& apart) {
  if (const std::optional<SharedWrite> shared = FirstSharedWrite(writes, apart)) {
    const RunFile& write = writes[shared->write];
    throw InputError(write.what + " " + Named(write.path) + " " + shared->how);
  }
}

std::string WavRefusal(const RunFile& write, const std::string& why) {
  if (why == "it is a folder") return write.what + " " + Named(write.path) + " is a folder";
  return write.what + " " + Named(write.path) + " cannot be written: " + why;
}

std::unique_ptr<WholeFile> CheckedWav(const RunFile& write) {
  auto wav = std::make_unique<WholeFile>(write.path);
  std::string why;
  if (!wav->Check(&why)) throw InputError(WavRefusal(write, why));
  return wav;
}

OutputFolder CheckOutputFolder(const std::string& dir) {
  const auto refuse = [&](const std::string& why) {
    return InputError("cannot make output folder " + Named(dir) + ": " + why);
  };
  // A folder that takes a new one: writable, still there (a working folder removed leaves its
  // permissions), with an inode to spare where its file system counts them.
  const auto writable = [&](const fs::path& folder) {
    const std::string path = folder.empty() ? "." : folder.string();
    if (::access(path.c_str(), W_OK | X_OK) != 0) throw refuse(Named(path) + " cannot be written: " + ErrnoText(errno));
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_nlink == 0)
      throw refuse(Named(path) + ": " + ErrnoText(ENOENT));
    struct statvfs room {};
    if (::statvfs(path.c_str(), &room) == 0 && room.f_files != 0 && room.f_favail == 0) {
      throw refuse(Named(path) + " cannot take a new folder: " + ErrnoText(ENOSPC));
    }
  };
  OutputFolder folder{dir, {}, {}};
  // The path as mkdir -p walks it: through what is there (a link followed, ".." from where it
  // leads), then into the folders it makes, out of which a ".." climbs back to what is there. From
  // the first component that is not there on, each path up to a component is one to make, in order;
  // every folder that is there and has one made in it must be writable.
  fs::path at;                 // the path up to the component, as given
  fs::path there;              // the deepest folder reached that is there; empty: the working folder
  std::vector<fs::path> made;  // the folders below it that the walk makes, outermost first
  for (const fs::path& part : fs::path(dir)) {
    if (part.empty()) continue;
    at = at.empty() ? part : at / part;
    if (!folder.toMake.empty()) folder.toMake.push_back(at.string());
    if (part == ".") continue;
    if (part == ".." && !made.empty()) {
      made.pop_back();
      continue;
    }
    if (part == ".." || made.empty()) {
      const fs::path next = there.empty() ? part : there / part;
      struct stat status {};
      if (part == ".." || ::stat(next.c_str(), &status) == 0) {
        if (part != ".." && !S_ISDIR(status.st_mode)) {
          throw refuse(at == fs::path(dir) ? "it is not a folder" : Named(at.string()) + " is not a folder");
        }
        there = next;
        continue;
      }
      const int error = errno;
      if (error != ENOENT) throw refuse(Named(at.string()) + ": " + ErrnoText(error));
      std::error_code ec;
      if (fs::is_symlink(fs::symlink_status(next, ec)))
        throw refuse(Named(at.string()) + " is a link that leads nowhere");
      writable(there);
      if (folder.toMake.empty()) folder.toMake.push_back(at.string());
    }
    const long most = ::pathconf(there.empty() ? "." : there.c_str(), _PC_NAME_MAX);
    if (part.string().size() > static_cast<size_t>(most > 0 ? most : 255)) {
      throw refuse(Named(at.string()) + ": " + ErrnoText(ENAMETOOLONG));
    }
    made.push_back(part);
  }
  fs::path landing = there;
  for (const fs::path& name : made) landing = landing.empty() ? name : landing / name;
  folder.landing = landing.empty() ? "." : landing.string();
  // A folder that is there is each WAV file's to check: one there may be copied into, a new one
  // needs the folder to take it.
  if (!made.empty() || folder.toMake.empty()) return folder;
  const std::string where = there.empty() ? "." : there.string();
  if (::access(where.c_str(), W_OK | X_OK) != 0) throw refuse(Named(where) + " cannot be written: " + ErrnoText(errno));
  return folder;
}

std::string AudioFileFault(const std::string& path, const std::string& why) {
  return "cannot write audio file " + tellix::SingleQuoted(path) + ": " + why;
}

void MakeOutputFolder(const OutputFolder& folder) {
  for (const std::string& path : folder.toMake) {
    if (::mkdir(path.c_str(), 0777) == 0) continue;
    const int error = errno;
    struct stat status {};
    if (error == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    // Made while the run went: said as the check before the run says it.
    if (error == EEXIST)
      throw RunError("cannot make output folder " + Named(folder.path) + ": " + Named(path) + " is not a folder");
    throw RunError("cannot make output folder " + Named(folder.path) + ": " + Named(path) + ": " + ErrnoText(error));
  }
}

MachineOutput::MachineOutput(const std::string& jsonPath, const std::string& dotPath, const std::vector<RunFile>& reads)
    : jsonPath_(jsonPath), dotPath_(dotPath), json_(jsonPath), dot_(dotPath), reads_(reads) {
  CheckWritesApart(Files(), reads);
  for (const RunFile& file : Files()) checkedAt_[file.path] = IdentityOf(file.path);
  // The files the run reads, as they are now: renamed away later, one is still the file it read.
  for (const RunFile& file : reads) {
    if (file.path.empty() || file.folder || !file.read) continue;
    if (const FileIdentity identity = IdentityOf(file.path); identity.exists) readAt_.emplace_back(file, identity);
  }
}

void MachineOutput::CheckWavs(const std::vector<RunFile>& wavs) {
  for (const RunFile& wav : wavs) {
    checkedWavs_.push_back({wav, CheckedWav(wav)});
    checkedAt_[wav.path] = IdentityOf(wav.path);
  }
}

bool MachineOutput::WasChecked(const std::string& path) const {
  return std::any_of(checkedWavs_.begin(), checkedWavs_.end(), [&](const auto& wav) { return wav.first.path == path; });
}

void MachineOutput::TakeWavs(std::vector<std::unique_ptr<WholeFile>> wavs, const std::vector<RunFile>& files) {
  wavs_ = std::move(wavs);
  wavFiles_ = files;
  for (const auto& wav : wavs_) checkedAt_.emplace(wav->Path(), IdentityOf(wav->Path()));
}

std::unique_ptr<WholeFile> MachineOutput::TakeCheckedWav(const std::string& path) {
  for (auto& [file, wav] : checkedWavs_) {
    if (wav != nullptr && file.path == path) return std::move(wav);
  }
  return nullptr;
}

void MachineOutput::Open() {
  const auto discard = [this] {
    json_.Discard();
    dot_.Discard();
    for (auto& checked : checkedWavs_) checked.second->Discard();
  };
  struct Output {
    WholeFile& file;
    const char* what;
  };
  const Output outputs[] = {{json_, "JSON"}, {dot_, "graph"}};
  // Each is checked before any temporary is made: what the checks refuse leaves no trace in a
  // folder. Only what making the temporary tells (a folder not there, out of inodes) comes after.
  for (const bool open : {false, true}) {
    for (const Output& output : outputs) {
      if (output.file.Path().empty()) continue;
      std::string why;
      if (open ? output.file.Open(&why) : output.file.Check(&why)) continue;
      discard();
      throw InputError(std::string("cannot write the ") + output.what + " file " + Named(output.file.Path()) + ": " +
                       why);
    }
  }
  // The WAV files whose folder is there: a temporary that cannot be made refuses the run now, as
  // the records' does. One in a folder --out makes is made once the run is done.
  for (auto& [file, wav] : checkedWavs_) {
    struct stat status {};
    if (::stat(FolderOf(ResolvePathEnd(file.path).path).c_str(), &status) != 0) continue;
    std::string why;
    if (wav->Open(&why)) continue;
    discard();
    throw InputError(WavRefusal(file, why));
  }
}

std::vector<RunFile> MachineOutput::Files() const {
  std::vector<RunFile> files;
  if (!jsonPath_.empty()) files.push_back({"--json", jsonPath_, false});
  if (!dotPath_.empty()) files.push_back({"--dot", dotPath_, false});
  return files;
}

namespace {

// Names come from the hardware and the plug-in: one that JSON cannot hold is held in its printed
// form.
std::string RecordLine(const nlohmann::json& record) { return tellix::RecordJson(record) + "\n"; }

}  // namespace

void MachineOutput::Record(const nlohmann::json& record) {
  if (WantsRecords()) json_.Write(RecordLine(record));
}

void MachineOutput::Graph(const std::string& graph) {
  if (WantsGraphs()) dot_.Write(graph);
}

std::string MachineOutput::Fault() {
  const std::vector<std::string> faults = Faults();
  return faults.empty() ? std::string() : faults.front();
}

std::vector<std::string> MachineOutput::Faults() {
  std::vector<std::string> faults;
  for (const WholeFile* file : {&json_, &dot_}) {
    if (!file->Fault().empty()) faults.push_back(file->Fault());
  }
  StandardOutput* const text = StandardOutput::Installed();
  if (const std::string fault = text != nullptr ? text->Fault() : std::string(); !fault.empty())
    faults.push_back(fault);
  return faults;
}

std::vector<std::string> MachineOutput::PlaceFaults(bool wavs) {
  std::vector<std::string> faults;
  // A link or a name changed while the run went may lead a file onto one the run reads, or onto
  // another the run writes: such a file does not go in place. Of two outputs that now name one
  // file, the one that was led there goes (both, where the file system cannot tell which), and the
  // file there stays as it was. The WAV files are looked at whether or not they are to go, so that
  // no other lands on one; only those that are to go tell.
  std::vector<RunFile> writes = Files();
  struct Written {
    WholeFile* file;
    bool wav;
  };
  std::vector<Written> files;
  if (!jsonPath_.empty()) files.push_back({&json_, false});
  if (!dotPath_.empty()) files.push_back({&dot_, false});
  const auto addWav = [&](const std::string& what, WholeFile* wav) {
    writes.push_back({what, wav->Path(), false});
    files.push_back({wav, true});
  };
  for (size_t i = 0; i < wavs_.size(); ++i) addWav(wavFiles_[i].what, wavs_[i].get());
  for (const auto& [file, wav] : checkedWavs_) {
    if (wav != nullptr) addWav(file.what, wav.get());
  }
  const auto led = [&](size_t i) {
    const auto at = checkedAt_.find(writes[i].path);
    return at == checkedAt_.end() || !(at->second == IdentityOf(writes[i].path));
  };
  // Each refused with what it now names, and looked at no more.
  const auto refuse = [&](size_t i, const std::string& how) {
    WholeFile& file = *files[i].file;
    if (file.Fault().empty()) {
      file.Refuse("it now " + how);
      if (!files[i].wav || wavs)
        faults.push_back(files[i].wav ? AudioFileFault(file.Path(), file.Why()) : file.Fault());
    }
    writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(i));
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
  };
  // A file the run read, renamed onto an output's name, is still the file it read (one that keeps
  // its name too is told below, by it).
  for (size_t i = writes.size(); i-- > 0;) {
    const FileIdentity now = IdentityOf(writes[i].path);
    const auto read = std::find_if(readAt_.begin(), readAt_.end(), [&](const auto& r) { return r.second == now; });
    if (read != readAt_.end() && !(IdentityOf(read->first.path) == now)) {
      refuse(i, "names the file the run read as " + read->first.what + " " + Named(read->first.path));
    }
  }
  while (const std::optional<SharedWrite> shared = FirstSharedWrite(writes, reads_)) {
    std::vector<std::pair<size_t, std::string>> refused;
    if (!shared->other.has_value()) {
      refused.push_back({shared->write, shared->how});
    } else {
      const size_t one = *shared->other;
      const size_t two = shared->write;
      if (led(one) || !led(two)) refused.push_back({one, SameFileAs(writes[two])});
      if (led(two) || !led(one)) refused.push_back({two, shared->how});
    }
    std::sort(refused.begin(), refused.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [i, how] : refused) refuse(i, how);
  }
  // A file that failed before is the run's failure already.
  if (dot_.Fault().empty() && !dot_.CheckPlace()) faults.push_back(dot_.Fault());
  for (const auto& wav : wavs_) {
    if (wavs && !wav->CheckPlace()) faults.push_back(AudioFileFault(wav->Path(), wav->Why()));
  }
  if (json_.Fault().empty() && !json_.CheckPlace()) faults.push_back(json_.Fault());
  // And the temporaries that their folders will not let go once the files are in place.
  for (std::string& left : Left()) faults.push_back(std::move(left));
  return faults;
}

std::string MachineOutput::PlaceWavs(bool keep, std::vector<std::string>* placed) {
  // Those checked that took nothing go either way.
  for (auto& checked : checkedWavs_) {
    if (checked.second != nullptr) checked.second->Discard();
  }
  std::vector<WholeFile*> together;
  for (const auto& wav : wavs_) together.push_back(wav.get());
  if (!keep) {
    for (WholeFile* wav : together) wav->Discard();
    return {};
  }
  std::vector<const WholeFile*> went;
  const WholeFile* const failed = PlaceTogether(together, &went);
  for (const WholeFile* wav : went) placed->push_back(wav->Path());
  return failed != nullptr ? AudioFileFault(failed->Path(), failed->Why()) : std::string();
}

std::vector<std::string> MachineOutput::ReadyRecords() {
  json_.LetGoOfName();
  return Left();
}

std::string MachineOutput::PlaceRecords(const nlohmann::json& verdict) {
  Record(verdict);
  return Place(json_);
}

std::vector<std::string> MachineOutput::Left() const {
  std::vector<std::string> left;
  for (const WholeFile* file : {&dot_, &json_}) {
    if (!file->Left().empty()) left.push_back(file->Left());
  }
  for (const auto& wav : wavs_) {
    if (!wav->Left().empty()) left.push_back(wav->Left());
  }
  for (const auto& checked : checkedWavs_) {
    if (checked.second != nullptr && !checked.second->Left().empty()) left.push_back(checked.second->Left());
  }
  return left;
}

}  // namespace orvexhost
