/*
 * Builds the name of a capture from the port type, the stream identity and the monitor's own name.
 * The port type is looked up in a fixed table, a DSP mark is added for the less usual side, and
 * the noise-cancellation type also gets a channel suffix. An unknown type or channel is reported
 * through OX_ASSERT and still yields a usable string.
 */
#include "streams/MakeMonitorName.h"

#include <iterator>

#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

struct StreamName {
  uint32_t mPortType;
  const char* mName;
};

// 'brdc' is no port's type: the monitor names a stream behind several ports by it.
constexpr StreamName kStreamNames[] = {
    {FourCC("brdc"), "OXT_Broadcast"},
    {FourCC("hdbi"), "OXT_HapticDebug"},
    {FourCC("pa2t"), "OXT_BluetoothA2DPTapInput"},
    {FourCC("pact"), "OXT_Actuator"},
    {FourCC("paiv"), "OXT_ActuatorIV"},
    {FourCC("panc"), "EANC"},
    {FourCC("pcpt"), "OXT_KestrinTapInput"},
    {FourCC("plma"), "OXT_LorimaxAudio"},
    {FourCC("plms"), "OXT_LorimaxScreen"},
    {FourCC("plei"), "OXT_BluetoothLEInput"},
    {FourCC("pleo"), "OXT_BluetoothLEOutput"},
    {FourCC("plet"), "OXT_BluetoothLETapInput"},
    {FourCC("plou"), "OXT_LineOut"},
    {FourCC("pnul"), "OXT_NULL_Output"},
    {FourCC("prec"), "OXT_Receiver"},
    {FourCC("pscp"), "OXT_SystemCapture"},
    {FourCC("pspf"), "OXT_SPDIF"},
    {FourCC("pspk"), "OXT_BuiltInSpeaker"},
    {FourCC("psta"), "OXT_KestrinAltOutput"},
    {FourCC("psti"), "OXT_KestrinMainInput"},
    {FourCC("psto"), "OXT_KestrinMainOutput"},
    {FourCC("pstp"), "OXT_SpeakerTapStreamInput"},
    {FourCC("pdln"), "OXT_BBDownlink"},
    {FourCC("pdsp"), "OXT_DisplayPort"},
    {FourCC("phac"), "OXT_HACOutput"},
    {FourCC("phdm"), "OXT_HDMI"},
    {FourCC("phft"), "OXT_BluetoothHFPTapInput"},
    {FourCC("phpB"), "OXT_A2DP"},
    {FourCC("phpb"), "OXT_HFPOutput"},
    {FourCC("phpw"), "OXT_WiredHeadphones"},
    {FourCC("phwt"), "OXT_HeadphonesWiredTapStreamInput"},
    {FourCC("pmbi"), "OXT_BuiltInMic"},
    {FourCC("pmbt"), "OXT_HFPInput"},
    {FourCC("pmwi"), "OXT_WiredMic"},
    {FourCC("pnli"), "OXT_NULL_Input"},
    {FourCC("ptbi"), "OXT_ThunderboltInput"},
    {FourCC("ptbo"), "OXT_ThunderboltOutput"},
    {FourCC("ptbt"), "OXT_ThunderboltTapStreamInput"},
    {FourCC("ptti"), "OXT_TTYInput"},
    {FourCC("ptto"), "OXT_TTYOutput"},
    {FourCC("puln"), "OXT_BBUplink"},
    {FourCC("pusi"), "OXT_USBInput"},
    {FourCC("puso"), "OXT_USBOutput"},
};

// The noise-cancellation channels by their role.
constexpr const char* kANCChannelSuffixes[] = {"_VoiceMic",   "_RefMic",       "_ErrMic",
                                               "_DACMonitor", "_ANCMonitor1", "_ANCMonitor2"};

// Scans the table from the top and returns the first match, so a second row for the same type
// would have no effect. A new port type needs a row here, otherwise its captures share the
// fallback name.
std::string StreamNameOf(uint32_t inPortType) {
  for (const StreamName& entry : kStreamNames) {
    if (entry.mPortType == inPortType) return entry.mName;
  }
  OX_ASSERT(kLogArea_Utilities, false, "Unexpected port type:%s in switch statement", FourCCToString(inPortType).c_str());
  return "OXT_UnknownStream";
}

}  // namespace

// For port type 'panc', direction 0, stage 2, index 1 and monitor name "Mon", the steps give
// "EANC", then "EANC_PostDSP", then "EANC_PostDSP_RefMic", and the result is
// "Mon_EANC_PostDSP_RefMic".
std::string MakeMonitorName(uint32_t inPortType, const StreamIdentity& inIdentity, const std::string& inMonitorName) {
  std::string stream = StreamNameOf(inPortType);
  // An output is named plainly after its DSP and an input before it: only the other side is marked.
  if (inIdentity.direction == 1 && inIdentity.dspStage == 1) {
    stream += "_PreDSP";
  } else if (inIdentity.direction == 0 && inIdentity.dspStage == 2) {
    stream += "_PostDSP";
  }
  if (inPortType == FourCC("panc")) {
    // The cast turns a negative index into a very large number, so the single upper bound check
    // below rejects it too.
    const auto channel = static_cast<uint32_t>(inIdentity.index);
    if (channel < std::size(kANCChannelSuffixes)) {
      stream += kANCChannelSuffixes[channel];
    } else {
      OX_ASSERT(kLogArea_Utilities, false, "Unexpected stream index:%u in switch statement", channel);
      // Replaces the whole stream name, including a DSP mark added above, rather than appending to
      // it.
      stream = "UnknownStreamIndex";
    }
  }
  // The underscore is added even when the monitor name is empty, so such a name begins with "_".
  return inMonitorName + "_" + stream;
}

}  // namespace ox
