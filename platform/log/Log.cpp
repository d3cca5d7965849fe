#include "log/Log.h"

#include "log/CaptureSink.h"
#include "log/Printed.h"
#include "log/RegularFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <poll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace logging {

namespace {
constexpr unsigned char kInfoBit = 1;
constexpr unsigned char kDebugBit = 2;
// Thresholds above the default type: its lines, and then error lines, are dropped too.
constexpr unsigned char kNoDefaultBit = 4;
constexpr unsigned char kNoErrorBit = 8;
constexpr unsigned char kNoFaultBit = 16;  // "off": nothing at all
// The configuration file is a few lines; anything near this is not one.
constexpr size_t kMaxConfigurationFileBytes = size_t{1} << 20;
}  // namespace

struct Handle {
  std::string subsystem;
  std::string category;
  bool isDefault = false;
  std::atomic<unsigned char> enabled{0};
};

namespace {

// One line to standard error in one write, which keeps lines of concurrent threads whole. A
// descriptor that does not block is waited on when full, as a blocking one would be: no line is
// dropped for it.
void WriteWhole(const std::string& line) {
  const char* rest = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t wrote = ::write(STDERR_FILENO, rest, left);
    if (wrote > 0) {
      rest += wrote;
      left -= static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    pollfd ready{STDERR_FILENO, POLLOUT, 0};
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&ready, 1, -1) >= 0) continue;
    break;
  }
}

struct Entry {
  std::string subsystem;  // empty with wildcard: "*"
  std::string category;   // empty: any category
  bool wildcard = false;
  bool defaultHandle = false;
  unsigned char bits = 0;
  std::string text;    // as given, for a reader told what drops its lines
  std::string origin;  // "ORVEX_LOG", "<file>:<line>", or empty
};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string TrimTrailingBlanks(const std::string& text) {
  const auto last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

struct Level {
  const char* name;
  unsigned char bits;
};
constexpr Level kLevels[] = {
    {"debug", kInfoBit | kDebugBit},
    {"info", kInfoBit},
    {"default", 0},
    {"error", kNoDefaultBit},
    {"fault", kNoDefaultBit | kNoErrorBit},
    {"off", kNoDefaultBit | kNoErrorBit | kNoFaultBit},
};

bool ParseLevel(const std::string& word, unsigned char& bits) {
  for (const Level& level : kLevels) {
    if (word != level.name) continue;
    bits = level.bits;
    return true;
  }
  return false;
}

// "debug, info, ... and off"
std::string LevelNames() {
  std::string names;
  for (const Level& level : kLevels) {
    if (!names.empty()) names += &level == std::end(kLevels) - 1 ? " and " : ", ";
    names += level.name;
  }
  return names;
}

// Where entries come from, for the line that names one with a level it does not know.
struct Source {
  const char* name;  // null: say nothing
  bool numbered;     // lines of a file
};

// What a message shows of an entry: a long one only its start, quoted.
std::string Shown(const std::string& text) {
  constexpr size_t kShown = 80;
  return QuotedText(text, kShown);
}

// "ORVEX_LOG", or the file's name and the line
std::string Origin(const Source& source, int line) {
  std::string origin = PrintedName(source.name);
  if (source.numbered) origin += ":" + std::to_string(line);
  return origin;
}

void ComplainOfLevel(const Source& source, int line, const std::string& level, const std::string& entry) {
  const std::string text = "log: " + Origin(source, line) + ": unknown level " + Shown(level) + " in " + Shown(entry) +
                           "; the levels are " + LevelNames() + "\n";
  WriteWhole(text);
}

// An empty pattern, subsystem or category (part) names no handle, or, read as no category, a whole
// subsystem: the entry is left out, saying so.
void ComplainOfPattern(const Source& source, int line, const char* part, const std::string& entry) {
  if (source.name == nullptr) return;
  const std::string text = "log: " + Origin(source, line) + ": empty " + part + " in " + Shown(entry) +
                           "; the patterns are *, <subsystem>, <subsystem>:<category>, <subsystem>:* and default\n";
  WriteWhole(text);
}

void ParseInto(const std::string& text, std::vector<Entry>& entries, const Source& source = {nullptr, false}) {
  std::string item;
  std::istringstream stream(text);
  int line = 0;
  while (std::getline(stream, item)) {
    ++line;
    std::string piece;
    std::istringstream pieces(item);
    while (std::getline(pieces, piece, ',')) {
      std::string part;
      std::istringstream parts(piece);
      while (std::getline(parts, part, ';')) {
        const auto equals = part.find('=');
        Entry entry;
        entry.text = Trim(part);
        if (source.name != nullptr) entry.origin = Origin(source, line);
        const std::string level = Trim(equals == std::string::npos ? part : part.substr(equals + 1));
        if (!ParseLevel(level, entry.bits)) {
          if (source.name != nullptr && !entry.text.empty()) ComplainOfLevel(source, line, level, entry.text);
          continue;
        }
        // A level alone is the threshold of every handle ("error": errors and faults only).
        if (equals == std::string::npos) {
          entry.wildcard = true;
          entries.push_back(std::move(entry));
          continue;
        }
        const std::string pattern = Trim(part.substr(0, equals));
        const char* empty = nullptr;
        if (pattern.empty()) {
          empty = "pattern";
        } else if (pattern == "*") {
          entry.wildcard = true;
        } else if (pattern == "default") {
          entry.defaultHandle = true;
        } else {
          const auto colon = pattern.find(':');
          entry.subsystem = pattern.substr(0, colon);
          if (colon != std::string::npos) {
            const std::string category = TrimTrailingBlanks(pattern.substr(colon + 1));
            if (category.empty()) empty = "category";
            if (category != "*") entry.category = category;
          }
          if (entry.subsystem.empty()) empty = "subsystem";
        }
        if (empty != nullptr) {
          ComplainOfPattern(source, line, empty, entry.text);
          continue;
        }
        entries.push_back(std::move(entry));
      }
    }
  }
}

// A handle as entries see it; a null name is one that no entry holds.
struct Name {
  bool isDefault = false;
  const std::string* subsystem = nullptr;
  const std::string* category = nullptr;
};

Name NameOf(const Handle& handle) { return {handle.isDefault, &handle.subsystem, &handle.category}; }

// 0: no match; higher is more specific.
int Specificity(const Entry& entry, const Name& name) {
  if (entry.wildcard) return 1;
  if (entry.defaultHandle) return name.isDefault ? 3 : 0;
  if (name.isDefault || name.subsystem == nullptr || entry.subsystem != *name.subsystem) return 0;
  if (entry.category.empty()) return 2;
  return name.category != nullptr && entry.category == TrimTrailingBlanks(*name.category) ? 3 : 0;
}

// The entry that decides for the name, or null when none matches.
const Entry* Deciding(const std::vector<Entry>& entries, const Name& name) {
  int best = 0;
  const Entry* deciding = nullptr;
  for (const Entry& entry : entries) {
    const int score = Specificity(entry, name);
    if (score > 0 && score >= best) {
      best = score;
      deciding = &entry;
    }
  }
  return deciding;
}

unsigned char BitsFor(const std::vector<Entry>& entries, const Handle& handle) {
  const Entry* deciding = Deciding(entries, NameOf(handle));
  return deciding != nullptr ? deciding->bits : 0;
}

std::vector<Entry> EnvironmentEntries() {
  std::vector<Entry> entries;
  if (const char* path = std::getenv("ORVEX_LOG_CONFIG"); path != nullptr && *path != '\0') {
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadRegularFile(path, kMaxConfigurationFileBytes, bytes, error) == FileRead::kRead) {
      ParseInto(std::string(bytes.begin(), bytes.end()), entries, {path, true});
    } else {
      WriteWhole("log: ORVEX_LOG_CONFIG not read: " + error + "\n");
    }
  }
  if (const char* text = std::getenv("ORVEX_LOG"); text != nullptr) ParseInto(text, entries, {"ORVEX_LOG", false});
  return entries;
}

bool StderrFromEnvironment() {
  const char* value = std::getenv("ORVEX_LOG_STDERR");
  return value == nullptr || std::strcmp(value, "0") != 0;
}

// Never destroyed: log sites may run during static destruction.
struct Registry {
  std::mutex mutex;  // guards handles and entries
  std::map<std::pair<std::string, std::string>, Handle*> handles;
  std::vector<Entry> entries;
  Handle defaultHandle;

  std::mutex sinkMutex;  // guards sinks
  std::vector<CaptureSink*> sinks;
  std::atomic<bool> toStderr{true};

  Registry() {
    defaultHandle.isDefault = true;
    entries = EnvironmentEntries();
    toStderr.store(StderrFromEnvironment());
    defaultHandle.enabled.store(BitsFor(entries, defaultHandle));
  }

  void ApplyLocked() {
    defaultHandle.enabled.store(BitsFor(entries, defaultHandle), std::memory_order_relaxed);
    for (auto& item : handles) {
      item.second->enabled.store(BitsFor(entries, *item.second), std::memory_order_relaxed);
    }
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

const Handle& Resolve(const Handle* handle) {
  return handle != nullptr ? *handle : TheRegistry().defaultHandle;
}

// A handle's subsystem and category as an entry's first line shows them: each a name among fields,
// joined by ':'; each cut at maxBytes.
std::string HandleName(std::string_view subsystem, std::string_view category,
                       std::size_t maxBytes = std::string_view::npos) {
  return FieldName(subsystem, ':', maxBytes) + ":" + FieldName(category, ':', maxBytes);
}

void WriteStderr(const Handle& handle, Type type, const char* message) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  char fraction[24];
  std::snprintf(fraction, sizeof fraction, ".%06ld ", static_cast<long>((now.tv_nsec / 1000) % 1000000));
  line += fraction;
  if (handle.isDefault) {
    line += "default";
  } else {
    // The blanks a category is padded with stay outside its quotes.
    const std::size_t named = handle.category.find_last_not_of(' ') + 1;
    line += HandleName(handle.subsystem, std::string_view(handle.category).substr(0, named));
    line.append(handle.category, named, std::string::npos);
  }
  line += ' ';
  line += TypeName(type);
  line += ": ";
  line += EntryText(message);
  line += '\n';
  WriteWhole(line);
}

}  // namespace

Handle* Create(const char* subsystem, const char* category) {
  Registry& registry = TheRegistry();
  std::pair<std::string, std::string> key(subsystem ? subsystem : "", category ? category : "");
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto found = registry.handles.find(key);
  if (found != registry.handles.end()) return found->second;
  auto* handle = new Handle();
  handle->subsystem = key.first;
  handle->category = key.second;
  handle->enabled.store(BitsFor(registry.entries, *handle));
  registry.handles.emplace(std::move(key), handle);
  return handle;
}

Handle* DefaultHandle() { return &TheRegistry().defaultHandle; }

const char* Subsystem(const Handle* handle) { return Resolve(handle).subsystem.c_str(); }
const char* Category(const Handle* handle) { return Resolve(handle).category.c_str(); }

const char* TypeName(Type type) {
  switch (type) {
    case Type::Default: return "Default";
    case Type::Info: return "Info";
    case Type::Debug: return "Debug";
    case Type::Error: return "Error";
    case Type::Fault: return "Fault";
  }
  return "Unknown";
}

namespace {

bool BitsEnable(unsigned char bits, Type type) {
  switch (type) {
    case Type::Info:
      return (bits & kInfoBit) != 0;
    case Type::Debug:
      return (bits & kDebugBit) != 0;
    case Type::Default:
      return (bits & kNoDefaultBit) == 0;
    case Type::Error:
      return (bits & kNoErrorBit) == 0;
    case Type::Fault:
      return (bits & kNoFaultBit) == 0;
  }
  return false;
}

}  // namespace

bool IsEnabled(const Handle* handle, Type type) {
  return BitsEnable(Resolve(handle).enabled.load(std::memory_order_relaxed), type);
}

namespace {

// The level named after a type logs its lines and drops no more than it must.
std::string LevelLogging(Type type) {
  std::string name = TypeName(type);
  name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

std::string Described(const Entry& entry) {
  std::string text = Shown(entry.text);
  if (!entry.origin.empty()) text += " (" + entry.origin + ")";
  return text;
}

}  // namespace

std::vector<DroppedLines> Dropped(const char* subsystem, const char* category, Type type, std::size_t maxNameBytes) {
  const std::string asked = subsystem != nullptr ? subsystem : "";
  const bool everySubsystem = asked == "*";
  const std::string trimmed = category != nullptr ? TrimTrailingBlanks(category) : std::string();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  const std::vector<Entry>& entries = registry.entries;
  // Names that entries hold tell handles apart; every other name stands with the rest.
  std::set<std::string> subsystems;
  if (!everySubsystem) subsystems.insert(asked);
  std::map<std::string, std::set<std::string>> categories;
  for (const Entry& entry : entries) {
    if (entry.wildcard || entry.defaultHandle) continue;
    if (everySubsystem) subsystems.insert(entry.subsystem);
    if (!entry.category.empty()) categories[entry.subsystem].insert(entry.category);
  }
  std::vector<DroppedLines> dropped;
  const auto check = [&](const Name& name, std::string handles, std::string pattern) {
    const Entry* deciding = Deciding(entries, name);
    if (BitsEnable(deciding != nullptr ? deciding->bits : 0, type)) return;
    dropped.push_back({std::move(handles), deciding != nullptr ? Described(*deciding) : std::string(),
                       pattern + "=" + LevelLogging(type)});
  };
  // Alone, "default" is the default handle, as the log prints it and as an entry names it.
  if ((everySubsystem && trimmed.empty()) || (asked == "default" && category == nullptr)) {
    check({true, nullptr, nullptr}, "default", "default");
  }
  if (asked == "default" && category == nullptr) return dropped;
  const auto checkSubsystem = [&](const std::string* name) {
    const std::string shown = name != nullptr ? *name : "*";
    // Alone, "default" is the default handle's pattern, and "*" every handle's.
    const std::string whole = name == nullptr ? "*" : shown == "default" || shown == "*" ? shown + ":*" : shown;
    if (category != nullptr) {
      check({false, name, &trimmed}, HandleName(shown, trimmed, maxNameBytes),
            name != nullptr ? shown + ":" + trimmed : "*");
      return;
    }
    if (name != nullptr) {
      for (const std::string& named : categories[*name])
        check({false, name, &named}, HandleName(shown, named, maxNameBytes), shown + ":" + named);
    }
    check({false, name, nullptr}, FieldName(shown, ':', maxNameBytes), whole);
  };
  for (const std::string& name : subsystems) checkSubsystem(&name);
  if (everySubsystem) checkSubsystem(nullptr);
  return dropped;
}

void Emit(Handle* handle, Type type, const char* message) {
  if (!IsEnabled(handle, type)) return;
  Registry& registry = TheRegistry();
  const Handle& target = Resolve(handle);
  if (message == nullptr) message = "";
  if (registry.toStderr.load(std::memory_order_relaxed)) WriteStderr(target, type, message);
  std::lock_guard<std::mutex> lock(registry.sinkMutex);
  for (CaptureSink* sink : registry.sinks) {
    sink->Add(Record{target.subsystem, target.category, type, message, target.isDefault});
  }
}

void EmitFormatV(Handle* handle, Type type, const char* format, va_list arguments) {
  if (!IsEnabled(handle, type)) return;
  if (format == nullptr) format = "";
  char small[512];
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) {
    Emit(handle, type, format);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    Emit(handle, type, small);
    return;
  }
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, arguments);
  Emit(handle, type, large.c_str());
}

void EmitFormat(Handle* handle, Type type, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  EmitFormatV(handle, type, format, arguments);
  va_end(arguments);
}

void SetConfiguration(const char* text) {
  std::vector<Entry> entries;
  if (text != nullptr) ParseInto(text, entries);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.entries = std::move(entries);
  registry.ApplyLocked();
}

void ConfigureFromEnvironment() {
  std::vector<Entry> entries = EnvironmentEntries();
  Registry& registry = TheRegistry();
  registry.toStderr.store(StderrFromEnvironment());
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.entries = std::move(entries);
  registry.ApplyLocked();
}

void SetStderrEnabled(bool enabled) { TheRegistry().toStderr.store(enabled); }

// The sink list belongs to the registry; these two are the sinks' way in.
void RegisterSink(CaptureSink* sink) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.sinkMutex);
  registry.sinks.push_back(sink);
}

void UnregisterSink(CaptureSink* sink) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.sinkMutex);
  for (auto it = registry.sinks.begin(); it != registry.sinks.end(); ++it) {
    if (*it == sink) {
      registry.sinks.erase(it);
      return;
    }
  }
}

}  // namespace logging
