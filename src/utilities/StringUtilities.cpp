#include "utilities/StringUtilities.h"

#include "utilities/VLQBWrappers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

bool IsPrintable(uint32_t byte) { return byte >= 0x20 && byte <= 0x7E; }

// Truncated toward zero into 32 bits: negative or NaN gives 0, too large the largest value.
uint32_t RateToUInt32(double rate) {
  if (!(rate > 0.0)) return 0;
  if (rate >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rate);
}

std::string Hex(uint32_t value) {
  std::ostringstream text;
  text << std::hex << value;
  return text.str();
}

std::string FormatText(const CorvailStreamBasicDescription& format, const std::string& rangeText) {
  std::string text = "[ ";
  text += std::to_string(format.mBitsPerChannel) + "/" + std::to_string(RateToUInt32(format.mSampleRate)) + "/" +
          std::to_string(format.mChannelsPerFrame);
  text += rangeText;
  if (format.mFormatID != kCorvailFormatLinearPCM) text += "; fmt: " + FourCCToString(format.mFormatID);
  text += "; flags: 0x" + Hex(format.mFormatFlags);
  text += "; bpp: " + std::to_string(format.mBytesPerPacket);
  text += "; fpp: " + std::to_string(format.mFramesPerPacket);
  text += "; Bpf: " + std::to_string(format.mBytesPerFrame);
  text += " ]";
  return text;
}

template <class Iterator, class Print>
std::string BracedList(Iterator begin, Iterator end, Print print) {
  std::string text = "{ ";
  for (Iterator it = begin; it != end; ++it) {
    if (it != begin) text += ", ";
    text += print(*it);
  }
  text += " }";
  return text;
}

struct DeviceTypeUID {
  uint32_t type;
  const char* uid;
};

const DeviceTypeUID kDeviceTypeUIDs[] = {
    {FourCC("vdef"), "OrvexDevice_Default"},
    {FourCC("vmus"), "OrvexDevice_Music"},
    {FourCC("vsyl"), "OrvexDevice_SystemLocal"},
    {FourCC("vsyr"), "OrvexDevice_SystemRemote"},
    {FourCC("vlrx"), "OrvexDevice_PerAppLorimax"},
    {FourCC("vnbr"), "OrvexDevice_NembraOutput"},
    {FourCC("vspa"), "OrvexDevice_SpeakerAlert"},
    {FourCC("vspc"), "OrvexDevice_SpatialCapture"},
    {FourCC("vspd"), "OrvexDevice_SpeechDetection"},
    {FourCC("vlow"), "OrvexDevice_LowLatency"},
    {FourCC("vzzz"), "OrvexDevice_Actuator"},
    {FourCC("vcal"), "OrvexDevice_CallTelmar"},
    {FourCC("vdcp"), "OrvexDevice_DedicatedVideoRecording"},
    {FourCC("vdmt"), "OrvexDevice_DedicatedMeasurement"},
    {FourCC("vdfi"), "OrvexDevice_DecoupledInput"},
    {FourCC("vbrv"), "OrvexDevice_Brovik"},
    {FourCC("vlqd"), "OrvexDevice_Krenn"},
    {FourCC("hdbg"), "OrvexDevice_HapticDebug"},
    {FourCC("vodd"), "kOrvexDeviceUID_OnDemand"},
};

const uint32_t kKnownPortTypes[] = {
    FourCC("hdbi"), FourCC("pact"), FourCC("paiv"), FourCC("panc"), FourCC("pap "), FourCC("plma"),
    FourCC("papl"), FourCC("plms"), FourCC("papw"), FourCC("parc"), FourCC("part"), FourCC("pbfm"),
    FourCC("pdgi"), FourCC("pdgo"), FourCC("pdln"), FourCC("pdsp"), FourCC("phac"), FourCC("phdm"),
    FourCC("phki"), FourCC("phpB"), FourCC("phpb"), FourCC("phpw"), FourCC("plei"), FourCC("pleo"),
    FourCC("plou"), FourCC("plqi"), FourCC("plqo"), FourCC("pmbi"), FourCC("pmbt"), FourCC("pmwi"),
    FourCC("pnli"), FourCC("pnul"), FourCC("prec"), FourCC("pref"), FourCC("psao"), FourCC("pscp"),
    FourCC("pspf"), FourCC("pspk"), FourCC("pspr"), FourCC("psta"), FourCC("psti"), FourCC("psto"),
    FourCC("pstp"), FourCC("ptbi"), FourCC("ptbo"), FourCC("ptti"), FourCC("ptto"), FourCC("puii"),
    FourCC("puio"), FourCC("puln"), FourCC("pusi"), FourCC("puso"),
};
static_assert(sizeof(kKnownPortTypes) / sizeof(kKnownPortTypes[0]) == 52, "the port catalogue has 52 types");

}  // namespace

std::string FourCCToString(uint32_t code) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (!IsPrintable((code >> shift) & 0xFF)) return std::to_string(code);
  }
  return corvail::FourCCToString(code);
}

std::string StatusToString(int32_t status) {
  if (status == 0) return "ok";
  return FourCCToString(static_cast<uint32_t>(status));
}

std::string PropertyAddressToString(const CorvailPropertyAddress& address) {
  return "[" + FourCCToString(address.mSelector) + "/" + FourCCToString(address.mScope) + "/" +
         std::to_string(address.mElement) + "]";
}

std::string StreamFormatToString(const CorvailStreamBasicDescription& format) { return FormatText(format, ""); }

std::string StreamRangedFormatToString(const CorvailStreamRangedDescription& format) {
  const double rate = format.mFormat.mSampleRate;
  const CorvailValueRange& range = format.mSampleRateRange;
  std::string rangeText;
  if (!(rate == range.mMaximum && range.mMaximum == range.mMinimum)) {
    rangeText = " (" + std::to_string(RateToUInt32(range.mMinimum)) + "-" +
                 std::to_string(RateToUInt32(range.mMaximum)) + ")";
  }
  return FormatText(format.mFormat, rangeText);
}

std::string ChannelLayoutToString(const CorvailChannelLayout& layout) {
  std::ostringstream text;
  text << "[" << "tag: " << std::hex << layout.mChannelLayoutTag << "; " << "bitmap: " << layout.mChannelBitmap
       << "; " << std::dec;
  text << "descs: [";
  for (uint32_t index = 0; index < layout.mNumberChannelDescriptions; ++index) {
    const CorvailChannelDescription& description = layout.mChannelDescriptions[index];
    if (index != 0) text << "; ";
    text << "[" << "label: " << description.mChannelLabel << "; " << "flags: " << std::hex
         << description.mChannelFlags << std::dec << "; " << "coords: (" << description.mCoordinates[0] << ","
         << description.mCoordinates[1] << "," << description.mCoordinates[2] << ")" << "]";
  }
  text << "]; " << "]";
  return text.str();
}

std::string OXStreamUsageToString(const CorvailStreamUsage& usage) {
  std::string text = "mNumberStreams: " + std::to_string(usage.mNumberStreams) + "; " + "mStreamIsOn: [";
  for (uint32_t index = 0; index < usage.mNumberStreams; ++index) text += std::to_string(usage.mStreamIsOn[index]);
  text += "]";
  return text;
}

std::string UInt32VectorToString(const uint32_t* begin, const uint32_t* end) {
  return BracedList(begin, end, [](uint32_t value) { return std::to_string(value); });
}

std::string UInt32VectorToString(const std::vector<uint32_t>& values) {
  return UInt32VectorToString(values.data(), values.data() + values.size());
}

std::string FourCCListToString(const uint32_t* begin, const uint32_t* end) {
  return BracedList(begin, end, [](uint32_t code) { return "'" + FourCCToString(code) + "'"; });
}

std::string FourCCListToString(const std::vector<uint32_t>& codes) {
  return FourCCListToString(codes.data(), codes.data() + codes.size());
}

std::vector<uint32_t> ParseFourCCList(const std::string& text) {
  constexpr size_t kMaximumTokens = 8;
  const auto separator = [](char c) { return c == ' ' || c == ','; };
  std::vector<uint32_t> codes;
  size_t position = 0;
  for (size_t tokens = 0; tokens < kMaximumTokens; ++tokens) {
    while (position < text.size() && separator(text[position])) ++position;
    if (position == text.size()) break;
    size_t end = position + 1;
    while (end < text.size() && !separator(text[end])) ++end;
    const std::string token = text.substr(position, end - position);
    position = end;
    if (token.size() != 4) {
      OX_LOG_INFO(kLogArea_Utilities, "Skipping... 4cc code is not of size 4 : %s", token.c_str());
      continue;
    }
    uint32_t code = 0;
    for (const char c : token) code = (code << 8) | static_cast<unsigned char>(c);
    codes.push_back(code);
  }
  OX_LOG_MINUTIAE(kLogArea_Utilities, "FCC in Vector: %s", FourCCListToString(codes).c_str());
  return codes;
}

std::string FourCCSetToString(const std::set<uint32_t>& codes) {
  std::string text = "{ ";
  for (uint32_t code : codes) text += FourCCToString(code) + " ";
  text += "}";
  return text;
}

namespace detail {
std::string PortText(const VLQBString& text) { return QBStringToStdString(text.Get()); }

std::string JoinPortTexts(const std::vector<std::string>& texts) {
  return BracedList(texts.begin(), texts.end(), [](const std::string& text) { return text; });
}
}  // namespace detail

const char* OXTDeviceTypeToUID(uint32_t deviceType) {
  for (const DeviceTypeUID& entry : kDeviceTypeUIDs) {
    if (entry.type == deviceType) return entry.uid;
  }
  OX_THROW(kLogArea_Utilities, std::logic_error,
           "Attempt to get an UID from an unknown OrvexDeviceType ([%s]/%u).", FourCCToString(deviceType).c_str(),
           deviceType);
}

bool IsKnownPortType(uint32_t portType) {
  return std::find(std::begin(kKnownPortTypes), std::end(kKnownPortTypes), portType) != std::end(kKnownPortTypes);
}

void AppendUniqueUInt32(std::vector<uint32_t>& values, uint32_t value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
}

std::vector<uint32_t> MakeUniqueUInt32Vector(const uint32_t* values, size_t count) {
  std::vector<uint32_t> result;
  for (size_t index = 0; index < count; ++index) AppendUniqueUInt32(result, values[index]);
  return result;
}

}  // namespace ox
