#include "streams/AudioIOMonitor.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "streams/MakeMonitorName.h"
#include "services/GorvaneLibraryLoader.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr const char* kCaptureLibraryPath = "/usr/local/lib/libJasker.so";
constexpr const char* kCaptureFactoryName = "NewAudioCapturerImpl";
constexpr uint32_t kCaptureFileType = FourCC("vlff");
constexpr const char* kCaptureDirectory = "/tmp/AudioCapture/OX";
constexpr const char* kANCCaptureDirectory = "/tmp/AudioCapture/ANC";

// What SetStreamFormat does with a stream: record it (in mDirectory) or only say why not.
struct StreamRow {
  const char* mKind;       // "Set stream format for <kind>: <format>"; null for a stream not recorded
  const char* mDirectory;  // null: not recorded
  bool mNeedsEnabled;
  bool mIdentityLine;
  const char* mIgnoredLine;  // the line of a stream not recorded
};

StreamRow Recorded(const char* inKind, bool inIdentityLine) {
  return {inKind, kCaptureDirectory, true, inIdentityLine, nullptr};
}

StreamRow Ignored(const char* inLine) { return {nullptr, nullptr, false, false, inLine}; }

StreamRow ChooseOutputRow(uint32_t inPortType, bool inClientVisible) {
  if (inPortType == FourCC("puln")) return Recorded("baseband uplink", true);
  if (inClientVisible) return Recorded("user output", true);
  return Ignored("ignoring output stream that is not client visible");
}

StreamRow ChooseInputRow(uint32_t inPortType, bool inClientVisible) {
  switch (inPortType) {
    case FourCC("hdbi"): return Recorded("haptic debug", false);
    case FourCC("pa2t"): return Recorded("BluetoothA2DP input tap stream", true);
    // The noise-cancellation channels are recorded even by a disabled monitor.
    case FourCC("panc"): return {"EANC audio", kANCCaptureDirectory, false, false, nullptr};
    case FourCC("pdln"): return Recorded("baseband downlink", true);
    case FourCC("phft"): return Recorded("BluetoothHFP input tap stream", true);
    case FourCC("pspr"): return Ignored("identified speaker protection stream");
    case FourCC("pstp"): return Recorded("speaker input tap stream", true);
    default: break;
  }
  if (inClientVisible) return Recorded("user input", true);
  return Ignored("ignoring input stream that is not client visible");
}

// The options word handed to the capture factory; the ring-buffer duration bit is settled once.
uint64_t sCaptureOptions = 0x22111;
std::atomic<bool> sRingBufferDurationResolved{false};
std::once_flag sRingBufferDurationOnce;

NewAudioCapturerImplProc sCaptureFactory = nullptr;
std::once_flag sCaptureLibraryOnce;

uint64_t RingBufferDurationBit(const std::string& inDuration) {
  if (inDuration == "short") return 0x100000;
  if (inDuration == "normal") return 0x200000;
  if (inDuration == "long") return 0x400000;
  return 0;
}

// The smart-speaker products keep a short ring buffer on internal builds unless capture is
// configured by hand.
bool WantsDefaultRingBuffer() {
  if (RunTimeDefaults::KeyExists("CaptureIOData") || RunTimeDefaults::KeyExists("EnableOXTTelephonyMonitor")) {
    return false;
  }
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  return product >= 2 && product <= 5 && PlatformUtilities_Kelvane::IsInternalBuild();
}

void ResolveRingBufferDuration() {
  if (sRingBufferDurationResolved.load(std::memory_order_acquire)) return;
  std::call_once(sRingBufferDurationOnce, [] {
    static const char* const kKey = "RingBufferDuration";
    VLQBString value;
    if (RunTimeDefaults::GetStringValue(kKey, value) && value.Get() != nullptr) {
      const std::string duration = TL::QB::ConvertToStdString(value.Get());
      OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %s", kKey, duration.c_str());
      sCaptureOptions |= RingBufferDurationBit(duration);
    } else if (WantsDefaultRingBuffer()) {
      OX_LOG_NOTE(kLogArea_Utilities, "%s",
                  "(Internal only) No defaults key was set, ring buffer capture options set on Hestrel");
      sCaptureOptions |= 0x100000;
    }
    sRingBufferDurationResolved.store(true, std::memory_order_release);
  });
}

// Without the library (or its factory) nothing is recorded; it is not looked for again.
NewAudioCapturerImplProc LoadCaptureLibrary() {
  std::call_once(sCaptureLibraryOnce, [] {
    void* entry = nullptr;
    OpenRunTimeLibrary({kCaptureLibraryPath}, &kCaptureFactoryName, 1, &entry);
    sCaptureFactory = reinterpret_cast<NewAudioCapturerImplProc>(entry);
  });
  return sCaptureFactory;
}

}  // namespace

AudioIOMonitor::AudioIOMonitor(bool inEnabled, std::string inName)
    : AudioIOMonitorBase(inEnabled), mName(std::move(inName)) {}

AudioIOMonitor::~AudioIOMonitor() = default;

void AudioIOMonitor::SetStreamFormat(const StreamIdentity& inIdentity, const CorvailStreamBasicDescription& inFormat,
                                     const PortList& inPorts) {
  if (inFormat.mFormatID != kCorvailFormatLinearPCM) return;
  OX_PRECONDITION(kLogArea_Utilities, !inPorts.empty());
  const uint32_t portType = inPorts.size() == 1 ? inPorts.front()->GetPortType() : FourCC("brdc");
  const bool clientVisible = (inPorts.front()->GetFlags() & kPortFlag_Visible) != 0;
  ResolveRingBufferDuration();
  const StreamRow row = inIdentity.direction != 0 ? ChooseOutputRow(portType, clientVisible)
                                                  : ChooseInputRow(portType, clientVisible);
  if (row.mDirectory != nullptr && (IsEnabled() || !row.mNeedsEnabled)) {
    MakeCapture(inIdentity, portType, row.mDirectory, inFormat);
  }
  if (row.mKind == nullptr) {
    OX_LOG_MINUTIAE(kLogArea_Capture, "%s", row.mIgnoredLine);
    return;
  }
  OX_LOG_MINUTIAE(kLogArea_Capture, "Set stream format for %s: %s", row.mKind, StreamFormatToString(inFormat).c_str());
  if (row.mIdentityLine) {
    OX_LOG_MINUTIAE(kLogArea_Capture, "stream identity: %s", StreamIdentityToString(inIdentity).c_str());
  }
}

void AudioIOMonitor::MakeCapture(const StreamIdentity& inIdentity, uint32_t inPortType, const char* inDirectory,
                                 const CorvailStreamBasicDescription& inFormat) {
  std::shared_ptr<AudioCapturer>& entry = mCaptures[inIdentity];
  const std::string name = MakeMonitorName(inPortType, inIdentity, mName);
  std::unique_ptr<AudioCapturer> capture;
  if (const NewAudioCapturerImplProc factory = LoadCaptureLibrary()) {
    capture.reset(factory(sCaptureOptions, inDirectory, name.c_str(), kCaptureFileType, 0, &inFormat));
  }
  // A tap still holding the replaced capture keeps it alive until it returns.
  entry = std::move(capture);
}

void AudioIOMonitor::StartIO() { OX_LOG_MINUTIAE(kLogArea_Capture, "%s", "Starting I/O"); }

void AudioIOMonitor::StopIO() { OX_LOG_MINUTIAE(kLogArea_Capture, "%s", "Stopping I/O"); }

}  // namespace ox
