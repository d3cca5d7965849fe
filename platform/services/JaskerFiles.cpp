// Capture files under the host's capture root, made without following links and never reused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JaskerInternal.h"
#include "log/Log.h"

namespace jasker {

namespace {

constexpr const char* kPlugInCaptureFolder = "/tmp/AudioCapture/";
constexpr const char* kFileScheme = "file://";
constexpr int kMostNameTries = 100;

// The folder and its missing parents (mode 0700), then the folder itself opened.
FileHandle OpenRoot(const std::string& inRoot) {
  // The search starts at index 1 so that the leading '/' is not taken for a folder: for "/a/b/c"
  // the loop makes "/a" and "/a/b", and the call after it makes the last one. The results of mkdir
  // go unread because a folder that exists fails too; a real failure shows when the root is
  // opened.
  for (size_t slash = inRoot.find('/', 1); slash != std::string::npos; slash = inRoot.find('/', slash + 1)) {
    ::mkdir(inRoot.substr(0, slash).c_str(), 0700);
  }
  ::mkdir(inRoot.c_str(), 0700);
  // The root itself may be a link to a folder; O_NOFOLLOW applies only to what lies below it.
  return FileHandle(::open(inRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The components after the plug-in's capture folder; empty when the path lies elsewhere or has a
// component that could leave the folder.
std::vector<std::string> Components(std::string inPath) {
  if (inPath.rfind(kFileScheme, 0) == 0) inPath.erase(0, std::string(kFileScheme).size());
  const std::string folder = kPlugInCaptureFolder;
  if (inPath.rfind(folder, 0) != 0) return {};
  std::vector<std::string> components;
  size_t start = folder.size();
  for (;;) {
    const size_t slash = inPath.find('/', start);
    const std::string component = inPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty component stands for a doubled slash, a trailing one, or the bare capture folder,
    // so an accepted path has at least one component, the last being the file's name.
    if (component.empty() || component == "." || component == "..") return {};
    components.push_back(component);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return components;
}

// "take.wav" on try 2 gives "take-2.wav", and "a.b.wav" on try 1 gives "a.b-1.wav". A dot in first
// place starts no extension, so ".wav" becomes ".wav-1".
std::string Candidate(const std::string& inName, int inTry) {
  if (inTry == 0) return inName;
  const size_t dot = inName.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? inName : inName.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : inName.substr(dot);
  return stem + "-" + std::to_string(inTry) + extension;
}

}  // namespace

FileHandle::~FileHandle() {
  if (mDescriptor >= 0) ::close(mDescriptor);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (mDescriptor >= 0) ::close(mDescriptor);
    mDescriptor = other.mDescriptor;
    other.mDescriptor = -1;
  }
  return *this;
}

void Report(const std::string& inLine) noexcept {
  try {
    // Made on the first report and shared by later ones; if making it throws, the next call tries
    // again.
    static logging::Handle* const handle = logging::Create("jasker", "capture");
    logging::Emit(handle, logging::Type::Error, inLine.c_str());
  } catch (...) {  // a line that cannot be made is not worth stopping the writer for
  }
}

std::string CaptureRoot(std::string* outWhy) {
  const char* root = std::getenv("ORVEX_CAPTURE_ROOT");
  if (root != nullptr && *root == '/') return root;
  // A variable that is set but empty counts as unset and falls through to HOME. A relative root is
  // joined to the folder current at the time of the call, so a later chdir moves the captures made
  // after it.
  if (root != nullptr && *root != '\0') {
    char folder[PATH_MAX];
    if (::getcwd(folder, sizeof(folder)) == nullptr) {
      if (outWhy != nullptr) {
        *outWhy = "the capture root '" + std::string(root) + "' is relative, and the current folder is unknown: " +
                  std::strerror(errno);
      }
      return {};
    }
    return std::string(folder) + "/" + root;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') return std::string(home) + "/.orvex/AudioCapture";
  if (outWhy != nullptr) *outWhy = "there is no capture root: ORVEX_CAPTURE_ROOT is unset and HOME is not a path";
  return {};
}

// Works byte by byte and keeps the length, so a character of two UTF-8 bytes becomes "__".
std::string SafeFileName(const std::string& inName) {
  std::string safe = inName;
  for (char& c : safe) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return safe;
}

FileHandle CreateCaptureFile(const std::string& inPlugInPath, std::string* outPath) {
  std::vector<std::string> components = Components(inPlugInPath);
  const std::string name = components.empty() ? std::string() : SafeFileName(components.back());
  if (components.empty() || name == "." || name == "..") {
    Report("refusing capture file '" + inPlugInPath + "': not a file below " + kPlugInCaptureFolder);
    return {};
  }
  components.pop_back();
  std::string why;
  const std::string root = CaptureRoot(&why);
  if (root.empty()) {
    // No file is made anywhere: the line names the capture as it would lie below a root.
    std::string capture;
    for (const std::string& component : components) capture += component + "/";
    Report("no capture of '" + capture + name + "': " + why);
    return {};
  }
  std::string path = root;
  for (const std::string& component : components) path += "/" + component;
  // The reason arrives as finished text, so nothing the logging does to errno can change it.
  const auto fail = [&](const std::string& inWhy) {
    Report("cannot make capture file '" + path + "/" + name + "': " + inWhy);
    return FileHandle();
  };
  FileHandle folder = OpenRoot(root);
  if (!folder) return fail("the capture root '" + root + "': " + std::strerror(errno));
  std::string reached = root;
  for (const std::string& component : components) {
    ::mkdirat(folder.Get(), component.c_str(), 0700);
    // Each folder is opened relative to the descriptor of its parent, so renaming a parent
    // meanwhile cannot redirect the walk. The child is opened before the assignment closes the
    // parent's descriptor, which openat still needs. A link in the child's place fails here and
    // ends the attempt.
    folder = FileHandle(::openat(folder.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    reached += "/" + component;
    if (!folder) return fail("the folder '" + reached + "': " + std::strerror(errno));
  }
  for (int attempt = 0; attempt < kMostNameTries; ++attempt) {
    const std::string candidate = Candidate(name, attempt);
    // O_EXCL makes the test for an existing file and its creation one step, so two captures
    // started together under one name get different files.
    FileHandle file(::openat(folder.Get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file) {
      if (outPath != nullptr) *outPath = path + "/" + candidate;
      return file;
    }
    // Only a taken name is worth another try; a full disk or a missing permission would fail the
    // same way for the other candidates.
    if (errno != EEXIST) return fail(std::strerror(errno));
  }
  return fail("it and its " + std::to_string(kMostNameTries - 1) + " numbered names ('" + Candidate(name, 1) + "', ...) are taken");
}

}  // namespace jasker
