// Log scopes and the log line.
// Log sites run on any thread: the scope table is published once through an atomic pointer and
// thresholds are relaxed atomics, so choosing a scope takes no lock. Formatting happens only for
// lines that pass the level test; host IO threads still must not log (formatting allocates), and
// debug builds stop the process on a log line inside an IO cycle (utilities/IOCycleMark.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "fennick/QBBase.h"
#include "log/Log.h"
#include "utilities/IOCycleMark.h"

namespace ox {

// Level numbers of a log line; a threshold uses the same scale.
enum LogLevel : int32_t {
  kLogLevel_Error = 1,
  kLogLevel_Warning = 2,
  kLogLevel_Note = 3,
  kLogLevel_Info = 4,
  kLogLevel_Details = 5,
  kLogLevel_Minutiae = 6,
  kLogLevel_Spew = 7,
};

// The functional areas, each with its own scope once logging is initialised.
enum LogArea : int32_t {
  kLogArea_OrvexControl = 0,
  kLogArea_OrvexDevice = 1,
  kLogArea_OrvexPlugIn = 2,
  kLogArea_OrvexPort = 3,
  kLogArea_OrvexStream = 4,
  kLogArea_HPLayer = 5,
  kLogArea_Singleton = 6,
  kLogArea_DeviceManager = 7,
  kLogArea_RoutingManager = 8,
  kLogArea_PortManager = 9,
  kLogArea_SystemSettingsManager = 10,
  kLogArea_OstrelManager = 11,
  kLogArea_WendrixInterface = 12,
  kLogArea_Utilities = 13,
  kLogArea_Object = 14,
  kLogArea_Serialization = 15,
  kLogArea_AggregateDevice = 16,
  kLogArea_Device = 17,
  kLogArea_Control = 18,
  kLogArea_RoutingHandler = 19,
  kLogArea_RoutingUtilities = 20,
  kLogArea_PortUtilities = 21,
  kLogArea_Stream = 22,
  kLogArea_Port = 23,
  kLogArea_DSP = 24,
  kLogArea_ANC = 25,
  kLogArea_Haptics = 26,
  kLogArea_Lorimax = 27,
  kLogArea_Bluetooth = 28,
  kLogArea_Kestrin = 29,
  kLogArea_Headphones = 30,
  kLogArea_IO = 31,
  kLogArea_DorritBus = 32,
  kLogArea_MultiRoute = 33,
  kLogArea_Routing = 34,
  kLogArea_SampleFormat = 35,
  kLogArea_SampleRate = 36,
  kLogArea_UsbOstrel = 37,
  kLogArea_Volume = 38,
  kLogArea_TelephonySampleRate = 39,
  kLogArea_Capture = 40,
  kLogAreaCount = 41,
};

extern const char* const kOrvexLogSubsystem;  // "quarnell.corvail"

// One area's binding to the platform log. Created once, never destroyed.
// Any thread reads it; the threshold is written only by the area's trace-key subscription.
class LogScope {
 public:
  static LogScope* Create(const char* category, const char* subsystem, const char* traceKey);

  int32_t Threshold() const { return mThreshold.load(std::memory_order_relaxed); }
  const char* Category() const { return mCategory; }
  const std::string& Subsystem() const { return mSubsystem; }
  const std::string& TraceKey() const { return mTraceKey; }
  logging::Handle* Handle() const { return mHandle; }

  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  LogScope(const char* category, const char* subsystem, const char* traceKey);
  bool ApplyTraceKeyValue(QBTypeRef value);

  logging::Handle* mHandle;  // platform log handle for (subsystem, category)
  std::atomic<int32_t> mThreshold{kLogLevel_Note};
  const char* mCategory;
  std::string mSubsystem;
  std::string mTraceKey;
};

// The scope of one area: the table's entry once logging is initialised, else the fallback.
const LogScope* ChooseLogScope(int32_t area);
// Several areas: the one with the strictly highest threshold wins, the first named on ties.
const LogScope* ChooseLogScope(int32_t area1, int32_t area2);
const LogScope* ChooseLogScope(int32_t area1, int32_t area2, int32_t area3);
// The scope used before the table exists ("ox_lstrst").
const LogScope* FallbackLogScope();

bool IsLogLevelEnabled(int32_t level, const LogScope* scope);

// Writes one line, prefixed with "%25s:%-5d ", when the platform enables the level's log type.
// Callers test the level first (the OX_LOG macros do).
void EmitLogLine(const LogScope* scope, int32_t level, const char* fileName, int line,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
// The same with the formatted message between double quotes after a fixed head text.
void EmitQuotedLogLine(const LogScope* scope, int32_t level, const char* fileName, int line,
                       const char* head, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

// The scope-less path to the platform's default log (no prefix); messages begin with one blank.
void LogToDefaultLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Builds the area table and logs that logging is up, both once per process.
void InitializeLogging();

// A trace-key value as a level: (level, true), or (0, false) for a value it cannot use.
std::pair<int32_t, bool> ParseLogLevel(QBTypeRef value);

// Preference readers of the current user's application domain; neither synchronises first.
int32_t ReadIntegerPreference(QBStringRef key, QBStringRef domain);
bool ReadBooleanPreference(QBStringRef key, QBStringRef domain, bool* outFound = nullptr);

// __FILE__ without its directories, worked out at compile time. A file of a class split over a
// folder named after the class keeps that folder ("PortManager/Updates.cpp"): layer folders are
// lower case, class folders are not, and the file's own name alone would not say whose it is.
constexpr const char* SourceFileName(const char* path) {
  const char* name = path;
  const char* folder = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') {
      folder = name;
      name = p + 1;
    }
  }
  return folder != name && *folder >= 'A' && *folder <= 'Z' ? folder : name;
}

}  // namespace ox

#define OX_LOG_WITH_SCOPE_(level, scopeExpr, ...)                                              \
  do {                                                                                         \
    OX_CHECK_OUTSIDE_IO_CYCLE("a log line");                                                   \
    const ::ox::LogScope* oxLogScope_ = (scopeExpr);                                           \
    if (::ox::IsLogLevelEnabled((level), oxLogScope_)) {                                       \
      constexpr const char* oxLogFile_ = ::ox::SourceFileName(__FILE__);                      \
      ::ox::EmitLogLine(oxLogScope_, (level), oxLogFile_, __LINE__, __VA_ARGS__);              \
    }                                                                                          \
  } while (0)

// OX_LOG(level, area, "format", args...); OX_LOG2/OX_LOG3 name two or three areas.
#define OX_LOG(level, area, ...) OX_LOG_WITH_SCOPE_(level, ::ox::ChooseLogScope(area), __VA_ARGS__)
#define OX_LOG2(level, area1, area2, ...) \
  OX_LOG_WITH_SCOPE_(level, ::ox::ChooseLogScope(area1, area2), __VA_ARGS__)
#define OX_LOG3(level, area1, area2, area3, ...) \
  OX_LOG_WITH_SCOPE_(level, ::ox::ChooseLogScope(area1, area2, area3), __VA_ARGS__)

#define OX_LOG_ERROR(area, ...) OX_LOG(::ox::kLogLevel_Error, area, __VA_ARGS__)
#define OX_LOG_WARNING(area, ...) OX_LOG(::ox::kLogLevel_Warning, area, __VA_ARGS__)
#define OX_LOG_NOTE(area, ...) OX_LOG(::ox::kLogLevel_Note, area, __VA_ARGS__)
#define OX_LOG_INFO(area, ...) OX_LOG(::ox::kLogLevel_Info, area, __VA_ARGS__)
#define OX_LOG_DETAILS(area, ...) OX_LOG(::ox::kLogLevel_Details, area, __VA_ARGS__)
#define OX_LOG_MINUTIAE(area, ...) OX_LOG(::ox::kLogLevel_Minutiae, area, __VA_ARGS__)

// For sites that guard diagnostic work with the level test.
#define OX_LOG_ENABLED(level, area) ::ox::IsLogLevelEnabled((level), ::ox::ChooseLogScope(area))
