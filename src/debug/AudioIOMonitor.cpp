#include "debug/AudioIOMonitor.h"

#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "debug/MakeMonitorName.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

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

void AudioIOMonitor::MakeCapture(const StreamIdentity& inIdentity, uint32_t inPortType, const char* /*inDirectory*/,
                                 const CorvailStreamBasicDescription& /*inFormat*/) {
  std::shared_ptr<AudioCapturer>& entry = mCaptures[inIdentity];
  const std::string name = MakeMonitorName(inPortType, inIdentity, mName);
  entry.reset();
}

void AudioIOMonitor::StartIO() { OX_LOG_MINUTIAE(kLogArea_Capture, "%s", "Starting I/O"); }

void AudioIOMonitor::StopIO() { OX_LOG_MINUTIAE(kLogArea_Capture, "%s", "Stopping I/O"); }

}  // namespace ox
