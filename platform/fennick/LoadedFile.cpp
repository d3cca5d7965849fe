/*
 * Finds the folder of the loaded program or library that contains a given address, and from it the
 * data folder and its entries. Failures come back as empty strings, and the file-system calls use
 * error codes instead of throwing.
 */
#include "fennick/LoadedFile.h"

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <system_error>

namespace fennick {

namespace fs = std::filesystem;

std::string LoadedFileFolder(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  // RTLD_DL_LINKMAP makes dladdr1 hand back the loader's own record, whose l_name is read below.
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr) return {};
  // The program itself has no name in the loader's list (dladdr gives its argv[0]).
  const char* const file = map->l_name[0] != '\0' ? map->l_name : "/proc/self/exe";
  std::error_code ec;
  const fs::path path = fs::canonical(file, ec);
  return ec ? std::string() : path.parent_path().string();
}

DataFolder FindDataFolder(const void* address, const char* installed, const char* built) {
  DataFolder found;
  found.folder = LoadedFileFolder(address);
  if (found.folder.empty()) return found;
  const fs::path folder = found.folder;
  // Normalising is purely textual: "/opt/x/bin" with "../share" becomes "/opt/x/share", whether or
  // not it exists.
  const fs::path install = (folder / installed).lexically_normal();
  const fs::path build = (folder / built).lexically_normal();
  std::error_code ec;
  found.installed = fs::is_directory(install, ec);
  // The build folder wins only when the install folder is missing and the build folder exists.
  // With neither present, path is the install location while installed stays false.
  found.path = (found.installed || !fs::is_directory(build, ec) ? install : build).string();
  return found;
}

std::string DataFolderEntry(const DataFolder& data, const char* entry) {
  if (data.folder.empty()) return {};
  std::error_code ec;
  const fs::path path = fs::path(data.path) / entry;
  // Resolves links in the part that exists and keeps the rest, so a missing entry still yields a
  // usable path. On an error the unresolved path is returned.
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return (ec ? path : resolved).string();
}

}  // namespace fennick
