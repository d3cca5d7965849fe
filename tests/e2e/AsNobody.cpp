#include "AsNobody.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include "RunProgram.h"

namespace oxtest {

namespace fs = std::filesystem;

namespace {

const std::string kBuild = ORVEX_NOBODY_BUILD_DIR "/";
const std::string kSource = ORVEX_NOBODY_SOURCE_DIR "/";

std::vector<std::string> Nobody(std::vector<std::string> inRun) {
  inRun.insert(inRun.begin(), {ORVEX_NOBODY_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
  return inRun;
}

// What may follow a path in an argument or a variable's value: a list's or an option's separator.
// Looked for only past the tree's own folder, which may hold any of them (a blank, say).
bool EndsPath(char inCharacter) { return std::string(" :;'\"\t\n").find(inCharacter) != std::string::npos; }

// Everything below the folder readable by all, folders and programs open to all.
void OpenToAll(const fs::path& inFolder) {
  const auto all = fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(inFolder, all, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(inFolder)) {
    const fs::file_status status = entry.symlink_status();
    if (fs::is_directory(status) ||
        (fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none)) {
      fs::permissions(entry.path(), all, fs::perm_options::add);
    } else if (fs::is_regular_file(status)) {
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
    }
  }
}

std::string ReadText(const std::string& inPath) {
  std::ifstream in(inPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folder and those above it, up to the program's temporary folder, let nobody in and read.
void LetIn(const fs::path& inFolder) {
  const fs::path temporary = fs::temp_directory_path();
  const fs::path below = inFolder.lexically_relative(temporary);
  const bool inside = !below.empty() && *below.begin() != "..";
  for (fs::path at = inFolder;; at = at.parent_path()) {
    fs::permissions(at, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    if (!inside || at == temporary || at == at.parent_path()) break;
  }
}

}  // namespace

void AsNobody::MakeCopy() {
  mCopy.emplace("orvex-nobodys-copy");
  LetIn(mCopy->Path());
  const std::string temporary = fs::temp_directory_path().string();
  if (RunProgram(Nobody({"/bin/sh", "-c", "cd \"$0\"", temporary}), {}) != 0) {
    mUnreachable = "nobody cannot reach the program's temporary folder '" + temporary +
                   "': TMPDIR, or a folder above it, lets nobody in";
    return;
  }
  // The build as it installs: the host finds its libraries and its files relative to itself.
  const std::string installed = mCopy->File("installed");
  const std::string log = mCopy->File("install.log");
  if (RunProgram({ORVEX_NOBODY_CMAKE, "--install", ORVEX_NOBODY_BUILD_DIR, "--prefix", installed}, {"DESTDIR"}, log,
                 log) != 0) {
    ADD_FAILURE() << "the build did not install for nobody: " << ReadText(log);
    mUnreachable = "the build did not install";
    return;
  }
  OpenToAll(installed);
  for (const char* folder : {"bin", "lib"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(installed) / folder)) {
      if (!entry.is_directory()) mInstalled.emplace(entry.path().filename().string(), entry.path().string());
    }
  }
}

bool AsNobody::Make(const fs::path& inFolder, std::vector<std::string>* ioRun,
                    std::vector<std::string>* ioEnvironment) {
  if (!mCopy) MakeCopy();
  if (!mUnreachable.empty()) return false;
  LetIn(inFolder);
  std::vector<std::string> run;
  for (const std::string& argument : *ioRun) run.push_back(Named(argument));
  *ioRun = Nobody(run);
  std::vector<std::string> entries;
  std::set<std::string> given;
  for (const std::string& entry : *ioEnvironment) {
    entries.push_back(Named(entry));
    given.insert(entry.substr(0, entry.find('=')));
  }
  // Given first, they are the ones the run sees.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string named = Named(text);
    if (named != text && given.count(text.substr(0, text.find('='))) == 0) entries.push_back(named);
  }
  *ioEnvironment = entries;
  return true;
}

std::string AsNobody::Named(const std::string& inText) {
  std::string named;
  for (size_t at = 0; at < inText.size();) {
    const bool build = inText.compare(at, kBuild.size(), kBuild) == 0;
    if (!build && inText.compare(at, kSource.size(), kSource) != 0) {
      named += inText[at++];
      continue;
    }
    size_t end = at + (build ? kBuild : kSource).size();
    while (end < inText.size() && !EndsPath(inText[end])) ++end;
    named += InCopy(inText.substr(at, end - at));
    at = end;
  }
  return named;
}

std::string AsNobody::InCopy(const std::string& inPath) {
  if (inPath.rfind(kBuild, 0) == 0) {
    // A program or library of the build, where the install put it; any other file of the build (a
    // library a test preloads) beside the install, as it lay in the build tree. A folder of it (the
    // working folder the test was started in) is nothing the run reads, and stays as it is.
    std::error_code ec;
    if (!fs::is_regular_file(inPath, ec)) return inPath;
    const auto found = mInstalled.find(fs::path(inPath).filename().string());
    if (found != mInstalled.end()) return found->second;
    const fs::path copy = mCopy->Path() / "build" / inPath.substr(kBuild.size());
    if (mCopied.insert(copy.string()).second) {
      fs::create_directories(copy.parent_path());
      fs::copy_file(inPath, copy, fs::copy_options::overwrite_existing);
      OpenToAll(mCopy->Path() / "build");
    }
    return copy.string();
  }
  // A file of the source tree, with every file of the tree's folder it lies in (the tunings beside
  // a profile, the sounds beside a scenario).
  const std::string below = inPath.substr(kSource.size());
  const std::string top = below.substr(0, below.find('/'));
  const fs::path copy = mCopy->Path() / "source";
  // Never the folder that holds the build trees (a working folder in it, say).
  if (kBuild.rfind(kSource + top + "/", 0) == 0) return inPath;
  if (!top.empty() && mCopied.insert(top).second && fs::exists(kSource + top)) {
    fs::create_directories(copy);
    fs::copy(kSource + top, copy / top, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    OpenToAll(copy);
  }
  return (copy / below).string();
}

}  // namespace oxtest
