#include "services/PlatformUtilities_Kelvane.h"

#include <mutex>

#include "services/GorvaneLibraryLoader.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {
namespace PlatformUtilities_Kelvane {
namespace {

// --- capability questions ----------------------------------------------------------------------

// The assistant capability question is known only by its hash.
constexpr const char* kAssistantCapabilityQuestion = "#7f4ddc09d318fee3";

bool ReadAudioDeviceTreeFlag(const char* name) {
  const RegistryEntryHandle entry = OpenAudioDeviceTreeEntry();
  return ReadRegistryEntryFlag(entry.Entry(), name);
}

// --- DSP library -------------------------------------------------------------------------------

struct RunTimeLibraryEntry {
  const char* path;
  const char* symbol;
  void* entry;
  std::once_flag once;
};

RunTimeLibraryEntry sFrestleManagerEntry{"/usr/lib/plendrix/libFrestle.so", "GetFrestleManager", nullptr, {}};

void* LoadEntry(RunTimeLibraryEntry& library) {
  std::call_once(library.once, [&library] {
    OpenRunTimeLibrary({library.path}, &library.symbol, 1, &library.entry);
  });
  return library.entry;
}

}  // namespace

bool IsNembraCapableDevice() {
  static const bool sAnswer = [] {
    if (TXGetBoolAnswer(kAssistantCapabilityQuestion)) return true;
    const uint32_t product = GetProductType();
    return product == 148 || product == 161;
  }();
  return sAnswer;
}

bool IsCachedProductType() {
  static const bool sAnswer = GetProductType() == 165;
  return sAnswer;
}

bool SupportsSecureMicrophone() {
  static const bool sAnswer = ReadAudioDeviceTreeFlag("supports-secure-microphone");
  return sAnswer;
}

bool SupportsNembraRecordingFlexibility() {
  static const bool sConcurrentMics = ReadAudioDeviceTreeFlag("supports-concurrent-hp-lp-mics");
  if (!tellix::IsFeatureEnabled("Orvex", "nembra_recording_flexibility")) return false;
  if (!TXGetBoolAnswer("DeviceSupportsNembraBargeIn")) return false;
  return sConcurrentMics;
}

bool VoiceProcessorVersionAbove9() {
  static const bool sAnswer = [] {
    const auto getManager = reinterpret_cast<GetFrestleManagerProc>(LoadEntry(sFrestleManagerEntry));
    if (getManager == nullptr) return false;
    const FrestleManager* manager = getManager();
    if (manager == nullptr || manager->GetVoiceProcessorVersion == nullptr) return false;
    const uint32_t version = manager->GetVoiceProcessorVersion(manager);
    OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Voice processor version is %u", version);
    return version > 9;
  }();
  return sAnswer;
}

}  // namespace PlatformUtilities_Kelvane
}  // namespace ox
