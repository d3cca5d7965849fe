#include "utilities/Log.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBString.h"
#include "utilities/PreferenceSubscriptions.h"
#include "utilities/TolvaneQB.h"

namespace ox {

const char* const kOrvexLogSubsystem = "quarnell.corvail";

namespace {

struct AreaRow {
  const char* category;
  const char* traceKey;
};

// Categories are nine characters, short ones padded with blanks.
constexpr std::array<AreaRow, kLogAreaCount> kAreaRows = {{
    {"ox_oxcntl", "traceorvexcontrol"},
    {"ox_oxdevc", "traceorvexdevice"},
    {"ox_oxplug", "traceorvexplugin"},
    {"ox_oxport", "traceorvexport"},
    {"ox_oxstrm", "traceorvexstream"},
    {"ox_hplayr", "tracehplayer"},
    {"ox_sngltn", "tracesingleton"},
    {"ox_devmgr", "tracedevicemanager"},
    {"ox_rtmgr ", "traceroutingmanager"},
    {"ox_prtmgr", "traceportmanager"},
    {"ox_sysmgr", "tracesystemsettingsmanager"},
    {"ox_ostmgr", "traceostrelmanager"},
    {"ox_wdrtel", "tracewendrixinterface"},
    {"ox_utils ", "traceutilities"},
    {"ox_object", "traceobject"},
    {"ox_serliz", "traceserialization"},
    {"ox_aggdev", "traceaggregatedevice"},
    {"ox_device", "tracedevice"},
    {"ox_contrl", "tracecontrol"},
    {"ox_rthndl", "traceroutinghandler"},
    {"ox_rtutil", "traceroutingutilities"},
    {"ox_ptutil", "traceportutilities"},
    {"ox_stream", "tracestream"},
    {"ox_port  ", "traceport"},
    {"ox_dsp   ", "tracedsp"},
    {"ox_anc   ", "traceanc"},
    {"ox_haptic", "tracehaptics"},
    {"ox_lorimx", "tracelorimax"},
    {"ox_blutoo", "tracebluetooth"},
    {"ox_kestrn", "tracekestrin"},
    {"ox_hdphon", "traceheadphones"},
    {"ox_io    ", "traceio"},
    {"ox_dorbus", "tracedorritbus"},
    {"ox_multrt", "tracemultiroute"},
    {"ox_routng", "tracerouting"},
    {"ox_smpfmt", "tracesampleformat"},
    {"ox_smprt ", "tracesamplerate"},
    {"ox_usbost", "traceusbostrel"},
    {"ox_volume", "tracevolume"},
    {"ox_telsr ", "tracetelephonysamplerate"},
    {"ox_captur", "tracecapture"},
}};

using LogCategoryTable = std::array<LogScope*, kLogAreaCount>;

// Published once, after the array is complete; never changed or freed.
std::atomic<const LogCategoryTable*> sLogCategoryTable{nullptr};

// Every scope ever made; the list owns them and nothing is removed.
std::shared_mutex& ScopeListLock() {
  static std::shared_mutex* lock = new std::shared_mutex();
  return *lock;
}
std::vector<std::unique_ptr<LogScope>>& ScopeList() {
  static auto* list = new std::vector<std::unique_ptr<LogScope>>();
  return *list;
}

logging::Type TypeForLevel(int32_t level) {
  switch (level) {
    case kLogLevel_Error:
      return logging::Type::Error;
    case kLogLevel_Info:
      return logging::Type::Info;
    case kLogLevel_Details:
    case kLogLevel_Minutiae:
    case kLogLevel_Spew:
      return logging::Type::Debug;
    default:
      return logging::Type::Default;
  }
}

// "%d" reading without its undefined overflow: leading blanks, a sign, digits, the rest ignored;
// values beyond 32 bits saturate.
bool ReadDecimalInt32(const char* text, int32_t& outValue) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text) return false;
  if (value > INT32_MAX) {
    outValue = INT32_MAX;
  } else if (value < INT32_MIN) {
    outValue = INT32_MIN;
  } else {
    outValue = static_cast<int32_t>(value);
  }
  return true;
}

// A framework string as text of at most 63 bytes in the given encoding.
bool ShortText(QBTypeRef string, QBStringEncoding encoding, char (&buffer)[64]) {
  return QBStringGetCString(static_cast<QBStringRef>(string), buffer, sizeof(buffer), encoding);
}

bool IsKind(QBTypeRef value, QBTypeID kind) { return value != nullptr && QBGetTypeID(value) == kind; }

int32_t ClampedLevel(int64_t n) {
  const int64_t level = n + kLogLevel_Note;
  return level > INT32_MAX ? INT32_MAX : static_cast<int32_t>(level);
}

void AppendFormatV(std::string& text, const char* format, va_list arguments) {
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof(small)) {
    text.append(small, static_cast<size_t>(length));
    return;
  }
  const size_t start = text.size();
  text.resize(start + static_cast<size_t>(length) + 1);
  std::vsnprintf(&text[start], static_cast<size_t>(length) + 1, format, arguments);
  text.resize(start + static_cast<size_t>(length));
}

void AppendFormat(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string& text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AppendFormatV(text, format, arguments);
  va_end(arguments);
}

void EmitPrefixed(const LogScope* scope, int32_t level, const char* fileName, int line, const char* head,
                  bool quoted, const char* format, va_list arguments) {
  const logging::Type type = TypeForLevel(level);
  logging::Handle* handle = scope->Handle();
  if (!logging::IsEnabled(handle, type)) return;

  std::string text;
  AppendFormat(text, "%25s:%-5d ", fileName, line);
  text += head;
  if (quoted) text += '"';
  AppendFormatV(text, format, arguments);
  if (quoted) text += '"';
  logging::Emit(handle, type, text.c_str());
}

}  // namespace

LogScope::LogScope(const char* category, const char* subsystem, const char* traceKey)
    : mHandle(logging::Create(subsystem, category)),
      mCategory(category),
      mSubsystem(subsystem != nullptr ? subsystem : ""),
      mTraceKey(traceKey != nullptr ? traceKey : "") {}

LogScope* LogScope::Create(const char* category, const char* subsystem, const char* traceKey) {
  std::unique_ptr<LogScope> made(new LogScope(category, subsystem, traceKey));
  LogScope* scope = made.get();
  {
    std::unique_lock<std::shared_mutex> lock(ScopeListLock());
    ScopeList().push_back(std::move(made));
  }
  const TL::QB::StringRef key = TL::QB::MakeString(scope->mTraceKey.c_str());
  const TL::QB::StringRef domain = TL::QB::MakeString(scope->mSubsystem.c_str());
  PreferenceSubscriptions::Add(key.get(), domain.get(),
                               [scope](QBTypeRef value) { return scope->ApplyTraceKeyValue(value); });
  return scope;
}

bool LogScope::ApplyTraceKeyValue(QBTypeRef value) {
  const std::pair<int32_t, bool> parsed = ParseLogLevel(value);
  if (!parsed.second) return false;
  mThreshold.store(parsed.first, std::memory_order_relaxed);
  return true;
}

const LogScope* FallbackLogScope() {
  static LogScope* const sFallback = LogScope::Create("ox_lstrst", kOrvexLogSubsystem, "");
  return sFallback;
}

const LogScope* ChooseLogScope(int32_t area) {
  const LogCategoryTable* table = sLogCategoryTable.load(std::memory_order_acquire);
  if (table != nullptr && area >= 0 && area < kLogAreaCount) {
    if (const LogScope* scope = (*table)[static_cast<size_t>(area)]) return scope;
  }
  return FallbackLogScope();
}

const LogScope* ChooseLogScope(int32_t area1, int32_t area2) {
  const LogScope* chosen = ChooseLogScope(area1);
  const LogScope* second = ChooseLogScope(area2);
  return second->Threshold() > chosen->Threshold() ? second : chosen;
}

const LogScope* ChooseLogScope(int32_t area1, int32_t area2, int32_t area3) {
  const LogScope* chosen = ChooseLogScope(area1, area2);
  const LogScope* third = ChooseLogScope(area3);
  return third->Threshold() > chosen->Threshold() ? third : chosen;
}

bool IsLogLevelEnabled(int32_t level, const LogScope* scope) {
  if (level >= kLogLevel_Error && level <= kLogLevel_Note) return true;
  if (level == kLogLevel_Info && logging::IsEnabled(scope->Handle(), logging::Type::Info)) return true;
  if (level == kLogLevel_Details && logging::IsEnabled(scope->Handle(), logging::Type::Debug)) return true;
  return scope->Threshold() >= level;
}

void EmitLogLine(const LogScope* scope, int32_t level, const char* fileName, int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitPrefixed(scope, level, fileName, line, "", false, format, arguments);
  va_end(arguments);
}

void EmitQuotedLogLine(const LogScope* scope, int32_t level, const char* fileName, int line, const char* head,
                       const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitPrefixed(scope, level, fileName, line, head, true, format, arguments);
  va_end(arguments);
}

void LogToDefaultLog(int32_t level, const char* format, ...) {
  OX_CHECK_OUTSIDE_IO_CYCLE("a log line");
  va_list arguments;
  va_start(arguments, format);
  logging::EmitFormatV(logging::DefaultHandle(), TypeForLevel(level), format, arguments);
  va_end(arguments);
}

void InitializeLogging() {
  static std::once_flag sTableOnce;
  std::call_once(sTableOnce, [] {
    auto* table = new LogCategoryTable();
    for (size_t index = 0; index < kAreaRows.size(); ++index) {
      (*table)[index] = LogScope::Create(kAreaRows[index].category, kOrvexLogSubsystem, kAreaRows[index].traceKey);
    }
    sLogCategoryTable.store(table, std::memory_order_release);
    // Once per process, however many plug-in initialisations call in.
    OX_LOG_NOTE(kLogArea_Utilities, "Orvex logging has been initialized.");
  });
}

std::pair<int32_t, bool> ParseLogLevel(QBTypeRef value) {
  int32_t level = -1;
  if (IsKind(value, QBNumberGetTypeID())) {
    if (const boost::optional<int32_t> n = TL::QB::NumberToOptionalInt32(value)) level = ClampedLevel(*n);
  } else if (IsKind(value, QBStringGetTypeID())) {
    static const std::array<std::pair<const char*, int32_t>, 8> kWords = {{{"error", kLogLevel_Error},
                                                                          {"warning", kLogLevel_Warning},
                                                                          {"note", kLogLevel_Note},
                                                                          {"notice", kLogLevel_Note},
                                                                          {"info", kLogLevel_Info},
                                                                          {"details", kLogLevel_Details},
                                                                          {"minutiae", kLogLevel_Minutiae},
                                                                          {"spew", kLogLevel_Spew}}};
    const std::string text = TL::QB::CopyCString(static_cast<QBStringRef>(value));
    bool isWord = false;
    for (const auto& word : kWords) {
      if (text == word.first) {
        level = word.second;
        isWord = true;
        break;
      }
    }
    char shortText[64];
    int32_t n = 0;
    if (!isWord && ShortText(value, kQBStringEncodingUTF8, shortText) && ReadDecimalInt32(shortText, n)) {
      level = ClampedLevel(n);
    }
  }
  if (level <= 0) return {0, false};
  return {level, true};
}

int32_t ReadIntegerPreference(QBStringRef key, QBStringRef domain) {
  const TL::QB::ObjectRef value(QBPreferencesCopyAppValue(key, domain));
  QBTypeRef raw = value.get();
  if (raw == nullptr) return 0;
  if (IsKind(raw, QBBooleanGetTypeID())) return QBBooleanGetValue(static_cast<QBBooleanRef>(raw)) ? 1 : 0;
  if (IsKind(raw, QBNumberGetTypeID())) return TL::QB::NumberToOptionalInt32(raw).value_or(0);
  if (IsKind(raw, QBStringGetTypeID())) {
    char text[64];
    int32_t n = 0;
    if (ShortText(raw, kQBStringEncodingASCII, text) && ReadDecimalInt32(text, n)) return n;
  }
  return 0;
}

bool ReadBooleanPreference(QBStringRef key, QBStringRef domain, bool* outFound) {
  bool found = false;
  bool result = false;
  const TL::QB::ObjectRef value(QBPreferencesCopyAppValue(key, domain));
  QBTypeRef raw = value.get();
  if (IsKind(raw, QBBooleanGetTypeID())) {
    result = QBBooleanGetValue(static_cast<QBBooleanRef>(raw));
    found = true;
  } else if (IsKind(raw, QBNumberGetTypeID())) {
    result = TL::QB::NumberToOptionalInt32(raw).value_or(0) != 0;
    found = true;
  } else if (IsKind(raw, QBStringGetTypeID())) {
    char text[64];
    int32_t n = 0;
    if (ShortText(raw, kQBStringEncodingASCII, text)) {
      if (ReadDecimalInt32(text, n)) {
        result = n != 0;
        found = true;
      } else {
        for (char* c = text; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (std::strcmp(text, "no") == 0 || std::strcmp(text, "false") == 0) {
          found = true;
        } else if (std::strcmp(text, "yes") == 0 || std::strcmp(text, "true") == 0) {
          result = true;
          found = true;
        }
      }
    }
  }
  if (outFound != nullptr) *outFound = found;
  return result;
}

}  // namespace ox
