// The product-profile loaders on any text: the simulated hardware, the capability answers and the
// device tree each take it or refuse it with a message; nothing else escapes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "corvail/CorvailHost.h"
#include "harvold/Harvold.h"
#include "tellix/Tellix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const orvexfuzz::TemporaryFolder folder("orvex-fuzz-profile");
  static const std::string path = (folder.Path() / "profile.json").string();
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  try {
    tellix::LoadProfile(path);
  } catch (const tellix::ProfileError&) {
  }
  try {
    harvold::LoadProfile(path);
  } catch (const tellix::ProfileError&) {
  }
  const std::unique_ptr<corvail::Host> host = corvail::Host::Create();
  std::string error;
  host->LoadProfileText(text, &error);
  return 0;
}
