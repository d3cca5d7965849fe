/*
 * Answers audio settings from preference domains, product and device-class queries and the HID
 * system. The key accessors go through a few shared readers, which fetch a value, log it when it
 * is defined and otherwise report it missing or fall back to a default. Many accessors keep their
 * first answer for the life of the process, so a changed preference shows only after a restart;
 * others synchronise the domain and read again on each call. Integer and boolean settings use the
 * application lookup, while string and number settings are copied from the product domain for the
 * current user and any host.
 */
#include "utilities/RunTimeDefaults.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "corvail/FourCC.h"
#include "dispatch/Once.h"
#include "fennick/QBNumber.h"
#include "fennick/QBNumberFormatter.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "harvold/HID.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PlatformProduct.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace RunTimeDefaults {

// The domain is part of a key's meaning: the same key set in another of these domains is not seen
// by its accessor, so check which constant an accessor passes before moving it.
const char* const kOrvexDomain = "quarnell.audio.orvex";
const char* const kCorvailDomain = "quarnell.corvail";
const char* const kDemoSettingsDomain = "quarnell.demo-settings";

namespace {

namespace PU = PlatformUtilities_Kelvane;

// Null for null text; the readers treat that as a missing key or domain.
TL::QB::StringRef MakeKey(const char* text) {
  if (text == nullptr) return TL::QB::StringRef();
  return TL::QB::StringRef(QBStringCreateWithCString(kQBAllocatorDefault, text, kQBStringEncodingUTF8));
}

// The value of the product domain for the current user and any host, +1.
TL::QB::ObjectRef CopyProductValue(const char* key) {
  // KeyExists, GetStringValue and GetNumberValue rest on this lookup, which names user and host
  // explicitly. An empty result means a missing value or null key text; the caller still has to
  // check the type of what it gets.
  const TL::QB::StringRef name = MakeKey(key);
  const TL::QB::StringRef domain = MakeKey(kOrvexDomain);
  if (!name || !domain) return TL::QB::ObjectRef();
  return TL::QB::ObjectRef(
      QBPreferencesCopyValue(name.get(), domain.get(), kQBPreferencesCurrentUser, kQBPreferencesAnyHost));
}

bool IsKind(QBTypeRef object, QBTypeID kind) { return object != nullptr && QBGetTypeID(object) == kind; }

// Also called from outside the unnamed namespace, by IsNembraDuckingForSpeakerEnabled at the end,
// through the enclosing namespace's name.
bool IsProductOneOf(uint32_t product, std::initializer_list<uint32_t> products) {
  return std::find(products.begin(), products.end(), product) != products.end();
}

// The fallback for CaptureIOData and EnableHALMediaMonitor when their key is undefined: on for
// products 2 to 5 of an internal build, off elsewhere.
bool IsCaptureProduct() {
  return PU::IsInternalBuild() && IsProductOneOf(PU::GetProductType(), {2, 3, 4, 5});
}

// A key read once: the first call reads and stores, later calls answer the stored value. Two
// first calls at once may both read; they store the same answer.
struct PlainCache {
  // Set after value, so a thread that sees true here also sees the stored answer.
  std::atomic<bool> loaded{false};
  std::atomic<bool> value{false};
};

template <class Read>
bool ReadOnce(PlainCache& cache, Read read) {
  // The acquire load pairs with the release store below, which is why value itself can be read and
  // written relaxed. No thread waits for another; the price is that read() may run, and log, more
  // than once.
  if (!cache.loaded.load(std::memory_order_acquire)) {
    cache.value.store(read(), std::memory_order_relaxed);
    cache.loaded.store(true, std::memory_order_release);
  }
  return cache.value.load(std::memory_order_relaxed);
}

// int-or-bool in the product domain, logged "Default %s: %d." when defined.
bool ReadDefaultFlag(const char* key) {
  // An undefined key gives false without a log line, so a line in the log shows that somebody set
  // the key, even to 0.
  int32_t value = 0;
  if (!GetAppIntegerOrBoolean(key, kOrvexDomain, value)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Default %s: %d.", key, value);
  return value != 0;
}

// bool in a domain, logged "Defaults key %s was defined to %u" when defined.
bool ReadDefinedBoolean(const char* key, const char* domain) {
  // Uses the boolean lookup alone, with no integer attempt before it, unlike ReadDefaultFlag and
  // ReadLoggedFlag.
  bool value = false;
  if (!GetAppBoolean(key, domain, value)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %u", key, static_cast<unsigned>(value));
  return value;
}

// An integer in decibels, read on every call.
bool ReadDecibels(const char* key, float& outDecibels) {
  // Synchronising first lets a limit changed while the process runs take effect on the next call.
  // When the key is undefined the result is false and outDecibels keeps the caller's value.
  SynchronizeDomain(kOrvexDomain);
  int32_t value = 0;
  if (!GetAppIntegerOrBoolean(key, kOrvexDomain, value)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Default %s: %d.", key, value);
  outDecibels = static_cast<float>(value);
  return true;
}

// Completed by "abling" in the log formats, giving "Enabling" or "Disabling".
const char* EnOrDis(int32_t value) { return value != 0 ? "En" : "Dis"; }

// int-or-bool, logged as "<line>: %u" when defined.
bool ReadLoggedFlag(const char* key, const char* domain, const char* line) {
  // Undefined and 0 both answer false; only the log tells them apart. A caller whose default is on
  // cannot use this reader alone.
  int32_t value = 0;
  if (!GetAppIntegerOrBoolean(key, domain, value)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "%s: %u", line, static_cast<unsigned>(value));
  return value != 0;
}

// bool, logged "Defaults key %s was defined to %u. <what> is Enabled/Disabled" when defined.
bool ReadSwitch(const char* key, const char* domain, const char* what) {
  // False stands for both "undefined" and "defined as false", which is why EnableMRSPL checks for
  // the key before it calls this.
  bool value = false;
  if (!GetAppBoolean(key, domain, value)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %u. %s is %s", key, static_cast<unsigned>(value),
              what, value ? "Enabled" : "Disabled");
  return value;
}

// int-or-bool read on every call from the freshly synchronised domains, logged
// "Defaults key %s was defined to %d. En/Disabling <what>." when defined.
bool ReadCaptureSwitch(const char* key, const char* domain, const char* what, int32_t& outValue) {
  // The return value says whether the key was defined, and outValue carries the setting. Callers
  // must test the result first, because outValue may have been overwritten even when the answer is
  // false.
  SynchronizeDomain(kOrvexDomain);
  // Compares the text, not the pointers, so that the product domain is not synchronised twice.
  if (std::strcmp(domain, kOrvexDomain) != 0) SynchronizeDomain(domain);
  if (!GetAppIntegerOrBoolean(key, domain, outValue)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %d. %sabling %s.", key, outValue, EnOrDis(outValue),
              what);
  return true;
}

// --- built-in microphones ------------------------------------------------------------------

enum class MicLayout { kNone, kUnknownProduct, kAtMostOne, kTwo, kThree, kFour, kFive };

// Both ends of a range are included, so a single product is written as a pair of equal numbers,
// such as {38, 38}.
bool InRanges(uint32_t product, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  for (const auto& range : ranges) {
    if (product >= range.first && product <= range.second) return true;
  }
  return false;
}

// No product appears in two of these lists, so apart from the check for 0 the order of the tests
// does not matter; keep it so when adding one. A number in none of them, such as 7, gives kNone,
// which means no log line and no selection.
MicLayout LayoutOf(uint32_t product) {
  if (product == 0) return MicLayout::kUnknownProduct;
  if (InRanges(product, {{2, 5}, {38, 38}, {58, 58}, {69, 69}, {72, 72}, {110, 111}, {116, 143}, {148, 149},
                         {151, 151}, {156, 156}, {158, 158}, {160, 161}, {164, 165}})) {
    return MicLayout::kAtMostOne;
  }
  if (InRanges(product, {{39, 42}, {44, 44}, {54, 57}, {59, 68}, {70, 71}, {73, 76}, {80, 81}, {152, 152},
                         {166, 167}})) {
    return MicLayout::kTwo;
  }
  if (product == 144) return MicLayout::kThree;
  if (InRanges(product, {{6, 6}, {8, 10}, {13, 36}, {106, 106}, {109, 109}, {154, 155}})) return MicLayout::kFour;
  if (IsProductOneOf(product, {77, 78, 82, 83, 86, 87, 90, 91})) return MicLayout::kFive;
  return MicLayout::kNone;
}

// Also the number of bits that ReadBuiltInMicSelection examines. The layouts without selectable
// microphones share 0, which ends the reading there.
uint32_t MicCount(MicLayout layout) {
  switch (layout) {
    case MicLayout::kTwo:
      return 2;
    case MicLayout::kThree:
      return 3;
    case MicLayout::kFour:
      return 4;
    case MicLayout::kFive:
      return 5;
    default:
      return 0;
  }
}

// The products whose first two sub-ports are "imi1" and "imi2" instead of "imic" and "smic". Every
// five-microphone product is in the set, so those five codes run from "imi1" to "imi5".
bool InSetP(uint32_t product) {
  return InRanges(product, {{40, 40}, {59, 59}, {62, 68}, {70, 71}, {73, 78}, {80, 83}, {86, 87}, {90, 91},
                            {152, 152}});
}

// One selectable microphone: the sub-port code that goes into the result, and a word for the log
// line.
struct MicBit {
  uint32_t code = 0;  // 0: no sub-port for this bit on this product
  const char* word = "";
};

// A layout's microphone count does not promise a code for each bit. Products 6 and 106 both have
// four microphones, but 6 has a code for bit 0 only, while 106 has one for each of its four bits.
// Bit 0 has a code on every product, so an empty result can come only from a higher bit.
MicBit MicBitFor(uint32_t bit, uint32_t product, MicLayout layout) {
  const bool five = layout == MicLayout::kFive;
  switch (bit) {
    case 0:
      return {InSetP(product) ? corvail::FourCC("imi1") : corvail::FourCC("imic"), "primary"};
    case 1:
      if (InSetP(product)) return {corvail::FourCC("imi2"), "back"};
      if (IsProductOneOf(product, {39, 41, 42, 44, 54, 55, 56, 57, 60, 61, 106})) return {corvail::FourCC("smic"), "back"};
      return {};
    case 2:
      // The layout is tested before the product because only five-microphone products and product
      // 106 have codes past bit 1.
      if (five) return {corvail::FourCC("imi3"), "front"};
      if (product == 106) return {corvail::FourCC("fmic"), "front"};
      return {};
    case 3:
      if (five) return {corvail::FourCC("imi4"), "back"};
      if (product == 106) return {corvail::FourCC("lmic"), "bottom"};
      return {};
    case 4:
      if (five) return {corvail::FourCC("imi5"), "side"};
      return {};
    default:
      return {};
  }
}

// Explains in the log how the bits will be read, or why the key is ignored. It is called before
// the bits are examined, so the explanation appears even when the selection turns out empty.
void LogLayout(MicLayout layout, uint32_t product, const char* key) {
  switch (layout) {
    case MicLayout::kUnknownProduct:
      OX_LOG_NOTE(kLogArea_Utilities, "Unknown product %u. Ignoring default %s (default OXT behavior will obtain).",
                  product, key);
      break;
    case MicLayout::kAtMostOne:
      OX_LOG_NOTE(kLogArea_Utilities,
                  "Product %u has 0 or 1 microphone. Ignoring default %s (default OXT behavior will obtain).", product,
                  key);
      break;
    case MicLayout::kTwo:
      OX_LOG_NOTE(kLogArea_Utilities,
                  "Product %u has two microphones. In the bit field, bit 0 corresponds to the top mic; bit 1 "
                  "corresponds to the back mic.",
                  product);
      break;
    case MicLayout::kThree:
      OX_LOG_NOTE(kLogArea_Utilities,
                  "Product %u has three microphones. In the bit field, bit 0 corresponds to the bottom mic; bit 1 "
                  "corresponds to the back mic; bit 2 corresponds to the front mic.",
                  product);
      break;
    case MicLayout::kFour:
      OX_LOG_NOTE(kLogArea_Utilities,
                  "Product %u has four microphones. In the bit field, bit 0 corresponds to the bottom mic; bit 1 "
                  "corresponds to the back mic; bit 2 corresponds to the front mic; bit 3 corresponds to the second "
                  "bottom mic",
                  product);
      break;
    case MicLayout::kFive:
      OX_LOG_NOTE(kLogArea_Utilities,
                  "Product %u has five microphones. In the bit field, bit 0 corresponds to the top left mic; bit 1 "
                  "corresponds to the top right mic; bit 2 corresponds to the front mic; bit 3 corresponds to the "
                  "back mic; bit 4 corresponds to the side mic",
                  product);
      break;
    case MicLayout::kNone:
      break;
  }
}

// Turns a bit field into sub-port codes in rising bit order. On product 106 the value 5 has bits 0
// and 2 set and gives "imic" and "fmic". Bits at or above the microphone count are ignored: the
// value 16 on a two-microphone product selects nothing. An empty vector means that the default
// behaviour applies.
std::vector<uint32_t> ReadBuiltInMicSelection() {
  static const char* const kKey = "BuiltInMicSelection";
  int32_t bits = 0;
  if (!GetAppIntegerOrBoolean(kKey, kOrvexDomain, bits)) return {};
  const uint32_t product = PU::GetProductType();
  const MicLayout layout = LayoutOf(product);
  LogLayout(layout, product, kKey);
  const uint32_t count = MicCount(layout);
  if (count == 0) return {};
  if (bits == 0) {
    OX_LOG_NOTE(kLogArea_Utilities, "No bits selected. Ignoring default %s (default OXT behavior will obtain).", kKey);
    return {};
  }
  std::vector<uint32_t> subPorts;
  for (uint32_t bit = 0; bit < count; ++bit) {
    if ((static_cast<uint32_t>(bits) & (1u << bit)) == 0) continue;
    const MicBit mic = MicBitFor(bit, product, layout);
    // One bit without a code discards the whole selection, including codes already collected, so a
    // caller never gets part of what was asked for.
    if (mic.code == 0) {
      OX_ASSERT(kLogArea_Utilities, false, "Encountered an unexpected bit (%u) / product (%d) combination.", bit,
                static_cast<int>(product));
      return {};
    }
    OX_LOG_NOTE(kLogArea_Utilities, "Bit %u: %s mic selected... Selecting sub-port %s.", bit, mic.word,
                FourCCToString(mic.code).c_str());
    subPorts.push_back(mic.code);
  }
  return subPorts;
}

}  // namespace

// Refreshes the process's view of a domain before a read. Accessors that must notice changes call
// it each time; a null domain does nothing.
void SynchronizeDomain(const char* domain) {
  const TL::QB::StringRef name = MakeKey(domain);
  if (name) QBPreferencesAppSynchronize(name.get());
}

// The platform's application boolean: defined only when it reads validly.
bool GetAppBoolean(const char* key, const char* domain, bool& outValue) {
  const TL::QB::StringRef name = MakeKey(key);
  const TL::QB::StringRef app = MakeKey(domain);
  if (!name || !app) return false;
  bool valid = false;
  const bool value = QBPreferencesGetAppBooleanValue(name.get(), app.get(), &valid);
  // An invalid reading leaves outValue as it was, so callers can preset their default.
  if (valid) outValue = value;
  return valid;
}

// Folder names joined into tuning-file paths: exactly one component, no way up or around.
bool IsPlainFolderName(const std::string& text) {
  // The allowed characters exclude every path separator, but "." and ".." consist of allowed
  // characters and need their own test. A name such as "a..b" passes, since it is still one
  // component.
  if (text.empty() || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// --- generic readers -------------------------------------------------------------------------------

bool KeyExists(const char* key) { return static_cast<bool>(CopyProductValue(key)); }

// Tries the integer reading first and the boolean one only if that is invalid, so a key may be set
// either way.
bool GetAppIntegerOrBoolean(const char* key, const char* domain, int32_t& outValue) {
  const TL::QB::StringRef name = MakeKey(key);
  const TL::QB::StringRef app = MakeKey(domain);
  if (!name || !app) return false;
  bool valid = false;
  const QBIndex integer = QBPreferencesGetAppIntegerValue(name.get(), app.get(), &valid);
  if (valid) {
    outValue = static_cast<int32_t>(integer);
    return true;
  }
  // Written before validity is known: outValue changes even when the function then returns false.
  // Only null text leaves it untouched.
  outValue = QBPreferencesGetAppBooleanValue(name.get(), app.get(), &valid) ? 1 : 0;
  return valid;
}

bool GetStringValue(const char* key, VLQBString& outValue) {
  TL::QB::ObjectRef value = CopyProductValue(key);
  if (!value) return false;
  // A value of another type is logged as an error but reported like a missing one, and outValue
  // stays unchanged.
  if (!IsKind(value.get(), QBStringGetTypeID())) {
    OX_LOG_ERROR(kLogArea_Utilities, "The value for key %s is not a QBString.", key);
    return false;
  }
  // release() gives up this function's reference without dropping it, so that the string object
  // can take it over.
  outValue = VLQBString(static_cast<QBStringRef>(value.release()), true);
  return true;
}

std::pair<bool, VLQBString> GetStringValue(const char* key) {
  VLQBString string;
  const bool found = GetStringValue(key, string);
  return {found, string};
}

// Accepts a number, or a string that parses as a decimal number. Each failure returns false with
// outValue untouched; only a missing value is silent.
bool GetNumberValue(const char* key, double& outValue) {
  TL::QB::ObjectRef value = CopyProductValue(key);
  if (!value) return false;
  if (IsKind(value.get(), QBStringGetTypeID())) {
    // The system locale is named explicitly, so the parse is not tied to the locale the user has
    // chosen.
    QBNumberFormatterRef formatter = QBNumberFormatterCreate(kQBAllocatorDefault, QBLocaleGetSystem(),
                                                             kQBNumberFormatterDecimalStyle);
    if (formatter == nullptr) {
      OX_LOG_ERROR(kLogArea_Utilities, "Unable to create a QBNumberFormatterRef.");
    } else {
      TL::QB::ObjectRef parsed(QBNumberFormatterCreateNumberFromString(
          kQBAllocatorDefault, formatter, static_cast<QBStringRef>(value.get()), nullptr, 0));
      // Released before the result is looked at, so both outcomes free the formatter.
      QBRelease(formatter);
      if (parsed) {
        // Replaces the string with the parsed number, which then passes the type check below. If
        // parsing failed, value is still the string and that check ends the call.
        value = std::move(parsed);
      } else {
        OX_LOG_ERROR(kLogArea_Utilities,
                     "The value for key %s is a QBString that cannot be converted to a QBNumber.", key);
      }
    }
  }
  if (!IsKind(value.get(), QBNumberGetTypeID())) {
    OX_LOG_ERROR(kLogArea_Utilities, "The value for key %s is neither a QBNumber nor a convertible QBString.", key);
    return false;
  }
  double number = 0;
  if (!QBNumberGetValue(static_cast<QBNumberRef>(value.get()), kQBNumberFloat64Type, &number)) {
    OX_LOG_ERROR(kLogArea_Utilities, "QBNumberGetValue() failed while trying to convert a QBNumber to a Float32.");
    return false;
  }
  outValue = number;
  return true;
}

// --- key accessors ---------------------------------------------------------------------------------

bool AllowUSBInputForNembra() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] {
    return ReadLoggedFlag("AllowUSBInputForNembra", kOrvexDomain, "Allow USB Input for Nembra");
  });
}

// The once flag makes simultaneous first callers share a single reading. The stored value starts
// as false and is assigned only if the key is defined.
bool AllowUSBForTelephony() {
  static dispatch::OnceFlag sOnce;
  static bool sValue = false;
  dispatch::once(sOnce, [] {
    ExceptionBarrier(
        [] {
          int32_t value = 0;
          if (GetAppIntegerOrBoolean("AllowUSBForTelephony", kOrvexDomain, value)) sValue = value != 0;
          // Logged even for an undefined key, unlike the flags read through ReadLoggedFlag.
          OX_LOG_NOTE(kLogArea_Utilities, "Allow USB for Telephony: %u", static_cast<unsigned>(sValue));
        },
        "", __LINE__);
  });
  return sValue;
}

bool DisallowUSBHostAudioOutput() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] {
    return ReadLoggedFlag("DisallowUSBHostAudioOutput", kOrvexDomain, "Disallow USB Host Audio Output");
  });
}

bool DisallowUSBHostAudioInput() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] {
    return ReadLoggedFlag("DisallowUSBHostAudioInput", kOrvexDomain, "Disallow USB Host Audio Input");
  });
}

// A function-local static is initialised once, and other threads wait for it meanwhile; the
// ReadOnce accessors above may instead read twice but do not wait.
bool EnableKestrinTesting() {
  static const bool sValue = ReadLoggedFlag("EnableKestrinTesting", kCorvailDomain, "Enable Kestrin test routes");
  return sValue;
}

bool AllowVibeInMultiRoute() {
  static dispatch::OnceFlag sOnce;
  static bool sValue = false;
  dispatch::once(sOnce, [] {
    ExceptionBarrier(
        [] { sValue = ReadLoggedFlag("AllowVibeInMultiRoute", kOrvexDomain, "Allow vibe in multi-route"); },
        "", __LINE__);
  });
  return sValue;
}

bool AllowUSBInVoiceChat() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("AllowUSBInVoiceChat"); });
}

bool UseReceiverInVideoChat() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("UseReceiverInVideoChat"); });
}

bool DisableAudioProcessing() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("DisableAudioProcessing"); });
}

// On if either its own key or the general one is set. The general key is consulted only when the
// own key is off, and the combined answer is cached separately from both.
bool DisableInputProcessing() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("DisableInputProcessing") || DisableAudioProcessing(); });
}

bool DisableOutputProcessing() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("DisableOutputProcessing") || DisableAudioProcessing(); });
}

bool DisableEANC() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("DisableEANC"); });
}

bool Force24Bit() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] { return ReadDefaultFlag("Force24Bit"); });
}

// These three limits are read afresh on each call and come from integers, so a fraction of a
// decibel cannot be expressed here.
bool GetMaxSpeakerVolumeDecibels(float& outDecibels) { return ReadDecibels("MaxSpeakerVolumeDecibels", outDecibels); }

bool GetMaxWiredHeadphonesVoiceChatVolumeDecibels(float& outDecibels) {
  return ReadDecibels("MaxWiredHeadphonesVoiceChatVolumeDecibels", outDecibels);
}

bool GetMinWiredHeadphonesVoiceChatVolumeDecibels(float& outDecibels) {
  return ReadDecibels("MinWiredHeadphonesVoiceChatVolumeDecibels", outDecibels);
}

// A fraction between 0 and 1, or nothing when the key is missing or unreadable. Out-of-range
// settings are pulled to the nearest end: 1.5 gives 1 and -0.2 gives 0. The log shows the value
// before this limit.
boost::optional<float> OXTIOCycleUsage() {
  static std::once_flag sOnce;
  static boost::optional<float> sValue;
  std::call_once(sOnce, [] {
    static const char* const kKey = "OXTIOCycleUsage";
    double value = 0;
    if (!GetNumberValue(kKey, value)) return;
    OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %f", kKey, value);
    sValue = static_cast<float>(std::min(1.0, std::max(0.0, value)));
  });
  return sValue;
}

namespace {
// Unlike ReadDecibels, this keeps fractions and accepts numeric strings. The empty result keeps
// "not set" apart from a setting of 0 dB, so callers must test it before using the value.
boost::optional<float> ReadDecibelsDefault(const char* key) {
  double value = 0;
  if (!GetNumberValue(key, value)) return {};
  OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %f dB", key, value);
  return static_cast<float>(value);
}
}  // namespace

// Each kept from its first reading for the life of the process.
boost::optional<float> MinOutputVolume() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("MinOutputVolume");
  return sValue;
}
boost::optional<float> MaxOutputVolume() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("MaxOutputVolume");
  return sValue;
}
boost::optional<float> CodecInputGain() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("CodecInputGain");
  return sValue;
}
boost::optional<float> HandsetUplinkGain() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("HandsetUplinkGain");
  return sValue;
}
boost::optional<float> SpeakerphoneUplinkGain() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("SpeakerphoneUplinkGain");
  return sValue;
}
boost::optional<float> HeadsetUplinkGain() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("HeadsetUplinkGain");
  return sValue;
}
boost::optional<float> TTYUplinkGain() {
  static const boost::optional<float> sValue = ReadDecibelsDefault("TTYUplinkGain");
  return sValue;
}

// The flag tells whether an override exists; the string is meaningful only when it is true. The
// pair is built once and each caller gets a copy.
std::pair<bool, VLQBString> GetHeadsetOverride() {
  static const std::pair<bool, VLQBString> sValue = [] {
    static const char* const kKey = "HeadsetOverride";
    VLQBString string;
    if (!GetStringValue(kKey, string)) return std::pair<bool, VLQBString>(false, VLQBString());
    OX_ASSERT(kLogArea_Utilities, string.Get() != nullptr, "An invalid string was retrieved for defaults key %s",
              kKey);
    // Repeats the asserted condition, so that a null string is reported as "no override" even
    // where the assertion does not stop execution.
    if (string.Get() == nullptr) return std::pair<bool, VLQBString>(false, VLQBString());
    OX_LOG_DETAILS(kLogArea_Utilities, "Defaults key %s was defined as %s", kKey,
                   QBStringToStdString(string.Get()).c_str());
    return std::pair<bool, VLQBString>(true, string);
  }();
  return sValue;
}

boost::optional<std::string> GetAcousticIDFolder() {
  static const boost::optional<std::string> sValue = []() -> boost::optional<std::string> {
    static const char* const kKey = "AcousticIDFolder";
    VLQBString string;
    if (!GetStringValue(kKey, string)) return boost::none;
    std::string folder = TL::QB::ConvertToStdString(string.Get());
    // The name ends up inside a file path, so a value with a separator, or one that means the
    // current or parent folder, is refused and treated as not set. The refusal is cached as well.
    if (!IsPlainFolderName(folder)) {
      OX_LOG_ERROR(kLogArea_Utilities, "Ignoring defaults key %s: '%s' is not a single folder name.", kKey,
                   folder.c_str());
      return boost::none;
    }
    return folder;
  }();
  return sValue;
}

// The product's layout and the key are evaluated on the first call only; later calls copy the
// stored vector.
std::vector<uint32_t> GetBuiltInMicSelection() {
  static const std::vector<uint32_t> sValue = ReadBuiltInMicSelection();
  return sValue;
}

// A defined key wins in both directions: 0 turns capture off even on the products where it is on
// by default.
bool CaptureIOData() {
  int32_t value = 0;
  if (!ReadCaptureSwitch("CaptureIOData", kOrvexDomain, "OX IO capture", value)) return IsCaptureProduct();
  return value != 0;
}

// An undefined key means off on every product; there is no fallback to IsCaptureProduct here.
bool EnableHALGlimmelMonitor() {
  int32_t value = 0;
  return ReadCaptureSwitch("EnableHALGlimmelMonitor", kOrvexDomain, "HAL Glimmel capture", value) && value != 0;
}

// Returns the number itself and not a flag, so callers can tell settings such as 1 and 2 apart.
// The fallback on capture products is 2.
int32_t EnableHALMediaMonitor() {
  int32_t value = 0;
  if (!ReadCaptureSwitch("EnableHALMediaMonitor", kCorvailDomain, "HAL IO capture", value)) {
    return IsCaptureProduct() ? 2 : 0;
  }
  return value;
}

bool PreferInEarOverStolbar() {
  int32_t value = 0;
  return ReadCaptureSwitch("PreferInEarOverStolbar", kCorvailDomain, "prioritizing in-ear status", value) &&
         value != 0;
}

bool RawModeDisablesSpeakerProcessing() {
  static PlainCache sCache;
  return ReadOnce(sCache, [] {
    int32_t value = 0;
    // The build is tested first, so outside internal builds the key is not even looked up and the
    // answer is false. The log line below is written either way.
    const bool answer = PU::IsInternalBuild() &&
                        GetAppIntegerOrBoolean("RawModeDisablesSpeakerProcessing", kOrvexDomain, value) && value != 0;
    OX_LOG_NOTE(kLogArea_Utilities, "Speaker EQ & Speaker Protection will be %s in raw mode",
                answer ? "disabled" : "enabled");
    return answer;
  });
}

bool EnableNembraOverUSB() {
  static const bool sValue = ReadSwitch("EnableNembraOverUSB", kOrvexDomain, "Nembra over USB");
  return sValue;
}

bool ForceRamstadSRCForTelephony() {
  static const bool sValue =
      ReadSwitch("ForceRamstadSRCForTelephony", kCorvailDomain, "Forcing Ramstad SRC for telephony");
  return sValue;
}

bool EnableDSPGraph() {
  static const bool sValue = ReadDefinedBoolean("EnableDSPGraph", kOrvexDomain);
  return sValue;
}

bool EnableMRSPL() {
  // On unless the key says otherwise.
  static const bool sValue = [] {
    // Only the success of this read matters, not its value: it separates a missing key, which
    // means on, from a key set to false. The second read then logs and returns the setting.
    bool defined = false;
    if (!GetAppBoolean("EnableMRSPL", kCorvailDomain, defined)) return true;
    return ReadSwitch("EnableMRSPL", kCorvailDomain, "Enable MRSPL");
  }();
  return sValue;
}

bool DisableAudio() {
  static const bool sValue = ReadDefinedBoolean("DisableAudio", kOrvexDomain);
  return sValue;
}

bool ForceSoftwareVolumeMode() {
  static const bool sValue = ReadDefinedBoolean("ForceSoftwareVolumeMode", kOrvexDomain);
  return sValue;
}

bool EnableVemlaInput() {
  static const bool sValue = ReadDefinedBoolean("EnableVemlaInput", kOrvexDomain);
  return sValue;
}

// Depends on the chipset name first. A name starting with "fdra" is allowed whatever the key says;
// one starting with "kolm21" or "kolm22" needs the key set to true; any other name is refused.
// Nothing is cached here, so the chipset and the key are queried on each call.
bool AllowFendraOnKolm() {
  const TL::QB::ObjectRef chipset(TXCopyAnswer("BasebandChipset"));
  if (!IsKind(chipset.get(), QBStringGetTypeID())) return false;
  // Borrowed from chipset, which must outlive this pointer and the lambda that captures it.
  const auto name = static_cast<QBStringRef>(chipset.get());
  const auto hasPrefix = [name](const char* prefix) {
    const TL::QB::StringRef text = MakeKey(prefix);
    return text && QBStringHasPrefix(name, text.get());
  };
  if (hasPrefix("fdra")) return true;
  SynchronizeDomain(kOrvexDomain);
  bool allowed = false;
  if (!GetAppBoolean("AllowFendraOnKolm", kOrvexDomain, allowed)) return false;
  OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %u", "AllowFendraOnKolm",
              static_cast<unsigned>(allowed));
  return allowed && (hasPrefix("kolm21") || hasPrefix("kolm22"));
}

// The device class decides which preference counts: class 6 reads the demo settings domain, every
// other class a different key that applies to any application. The two are not combined, and a
// missing preference leaves the answer false without a log line.
bool IsTetheredDemoModeEnabled() {
  static dispatch::OnceFlag sOnce;
  static bool sValue = false;
  dispatch::once(sOnce, [] {
    ExceptionBarrier(
        [] {
          bool found = false;
          if (TXGetSInt64Answer("DeviceClassNumber", 0) == 6) {
            const TL::QB::StringRef key = TL::QB::MakeString("EnableTinnelTetheredDemoMode");
            const TL::QB::StringRef domain = TL::QB::MakeString(kDemoSettingsDomain);
            QBPreferencesAppSynchronize(domain.get());
            const bool value = ReadBooleanPreference(key.get(), domain.get(), &found);
            if (!found) return;
            sValue = value;
            OX_LOG_NOTE(kLogArea_Utilities, "Preference %s: %u.", "quarnell.demo-settings/EnableTinnelTetheredDemoMode",
                        static_cast<unsigned>(value));
            return;
          }
          const TL::QB::StringRef key = TL::QB::MakeString("EnableTetheredDisplayPortMode");
          QBPreferencesAppSynchronize(kQBPreferencesAnyApplication);
          const bool value = ReadBooleanPreference(key.get(), kQBPreferencesAnyApplication, &found);
          if (!found) return;
          sValue = value;
          OX_LOG_NOTE(kLogArea_Utilities, "Preference %s / %s: %u.",
                      QBStringToStdString(kQBPreferencesAnyApplication).c_str(), "EnableTetheredDisplayPortMode",
                      static_cast<unsigned>(value));
        },
        "", __LINE__);
  });
  return sValue;
}

bool ForceKrenn() {
  static const bool sValue = [] {
    int32_t value = 0;
    if (!GetAppIntegerOrBoolean("ForceKrenn", kCorvailDomain, value)) return false;
    OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %d. Forcing creation of Krenn alternate OXT.",
                "ForceKrenn", value);
    return value != 0;
  }();
  return sValue;
}

// The key is a negative one, so a nonzero value logs "Disabling"; EnOrDis would give the opposite
// word.
bool DisableSpeechDetectionRoute() {
  static const bool sValue = [] {
    int32_t value = 0;
    if (!GetAppIntegerOrBoolean("DisableSpeechDetectionRoute", kCorvailDomain, value)) return false;
    OX_LOG_NOTE(kLogArea_Utilities, "Defaults key %s was defined to %d. %sabling voice trigger OXT creation.",
                "DisableSpeechDetectionRoute", value, value != 0 ? "Dis" : "En");
    return value != 0;
  }();
  return sValue;
}

bool EnableA2DPForNembra() {
  static const bool sValue = ReadDefinedBoolean("EnableA2DPForNembra", kOrvexDomain);
  return sValue;
}

// Three conditions must hold: an internal or carrier build, the general key, and the key for the
// given kind. The keys are read from freshly synchronised domains on each call, so monitoring can
// be switched while the process runs.
bool IsTelephonyMonitorEnabled(uint32_t kind) {
  if (!PU::IsInternalBuild() && !PU::IsCarrierBuild()) return false;
  const auto readsNonZero = [](const char* key, const char* domain) {
    SynchronizeDomain(domain);
    const TL::QB::StringRef name = MakeKey(key);
    const TL::QB::StringRef app = MakeKey(domain);
    return name && app && ReadIntegerPreference(name.get(), app.get()) != 0;
  };
  // The general switch comes before the kind is examined, so an unknown kind reaches the error
  // line only while this key is on.
  if (!readsNonZero("EnableTelephonyMonitor", kCorvailDomain)) return false;
  switch (kind) {
    case kTelephonyMonitor_VirtualDevice:
      return readsNonZero("EnableOXTTelephonyMonitor", kOrvexDomain);
    case kTelephonyMonitor_Host:
      return readsNonZero("EnableHALTelephonyMonitor", kCorvailDomain);
    case kTelephonyMonitor_NoiseCancellation:
      return readsNonZero("EnableEANCTelephonyMonitor", kOrvexDomain);
    default:
      LogToDefaultLog(kLogLevel_Error, " Unhandled case in switch");
      return false;
  }
}

}  // namespace RunTimeDefaults

// --- platform answers ------------------------------------------------------------------------------

bool IsDeviceClassTavrin() {
  // The number is queried once; if the platform gives no answer the default 0 matches none of the
  // three classes tested here.
  static const bool sValue = TXGetSInt64Answer("DeviceClassNumber", 0) == 1;
  return sValue;
}

bool IsDeviceClassLunvar() {
  static const bool sValue = TXGetSInt64Answer("DeviceClassNumber", 0) == 6;
  return sValue;
}

bool IsDeviceClassDravik() {
  static const bool sValue = TXGetSInt64Answer("DeviceClassNumber", 0) == 3;
  return sValue;
}

// The feature flag is queried only on the listed products. The answer is not cached, so a flag
// that changes is seen on the next call.
bool IsNembraDuckingForSpeakerEnabled() {
  const uint32_t product = PlatformUtilities_Kelvane::GetProductType();
  if (!RunTimeDefaults::IsProductOneOf(product, {17, 18, 34, 35, 58, 59, 90, 91})) return false;
  return tellix::IsFeatureEnabled("Orvex", "nembra_ducking_for_speaker");
}

bool QueryHIDVendorKeyState() {
  // Made on first use and kept for the process.
  static harvold::HIDEventSystemClient* const sClient = [] {
    auto* client = new harvold::HIDEventSystemClient();
    // Set before the client is published through the static, so every CopyServices call runs with
    // the matching in place.
    client->SetMatching(0xFF00, 0x29);
    return client;
  }();
  const std::vector<harvold::HIDService> services = sClient->CopyServices();
  if (services.empty()) return false;
  // Only the first service is asked. No service, no event, or an event that is not down all answer
  // false.
  const auto event = services.front().CopyEvent(harvold::HIDUsage{0xFF09, 0x10});
  return event.has_value() && event->down;
}

// One object shared by all callers through a mutable reference. It is not deleted, so the
// reference stays valid even during static destruction. Its creation is thread-safe, but this
// function adds no locking for later access.
CachedSaldorSettings& GetCachedSaldorSettings() {
  static CachedSaldorSettings* const sSettings = new CachedSaldorSettings();
  return *sSettings;
}

}  // namespace ox
