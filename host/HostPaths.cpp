#include "HostPaths.h"

#include <filesystem>
#include <system_error>

namespace orvexhost {

namespace fs = std::filesystem;

HostPaths HostPathsFor(const std::string& executable) {
  const fs::path bin = fs::path(executable).parent_path();
  const fs::path data = (bin / ORVEX_HOST_INSTALLED_DATA).lexically_normal();
  std::error_code ec;
  if (!executable.empty() && fs::is_directory(data / "products", ec)) {
    const fs::path libraries = (bin / ORVEX_HOST_INSTALLED_PRIVATE_LIBS).lexically_normal();
    HostPaths paths;
    paths.product = (data / "products" / "generic.json").string();
    paths.scenario = (data / "scenarios" / "default.json").string();
    paths.tunings = (data / "tunings").string();
    paths.resources = (data / "Resources").string();
    paths.plugin = (bin / ORVEX_HOST_INSTALLED_PLUGIN).lexically_normal().string();
    paths.captureLibrary = (libraries / ORVEX_HOST_CAPTURE_LIBRARY_NAME).string();
    paths.installed = true;
    return paths;
  }
  HostPaths paths;
  paths.product = ORVEX_HOST_DEFAULT_PRODUCT;
  paths.scenario = ORVEX_HOST_DEFAULT_SCENARIO;
  paths.tunings = ORVEX_HOST_DEFAULT_TUNINGS;
  paths.resources = ORVEX_HOST_DEFAULT_RESOURCES;
  paths.plugin = ORVEX_HOST_DEFAULT_PLUGIN;
  paths.captureLibrary = ORVEX_HOST_CAPTURE_LIBRARY;
  return paths;
}

HostPaths CurrentHostPaths() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return HostPathsFor(ec ? std::string() : self.string());
}

}  // namespace orvexhost
