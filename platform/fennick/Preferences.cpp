#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "fennick/Object.h"
#include "fennick/PropertyListInternal.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPreferences.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"
#include "log/Log.h"

using namespace fennick;

extern "C" {
const QBStringRef kQBPreferencesAnyApplication = QBSTR("kQBPreferencesAnyApplication");
const QBStringRef kQBPreferencesCurrentApplication = QBSTR("kQBPreferencesCurrentApplication");
const QBStringRef kQBPreferencesAnyHost = QBSTR("kQBPreferencesAnyHost");
const QBStringRef kQBPreferencesCurrentHost = QBSTR("kQBPreferencesCurrentHost");
const QBStringRef kQBPreferencesAnyUser = QBSTR("kQBPreferencesAnyUser");
const QBStringRef kQBPreferencesCurrentUser = QBSTR("kQBPreferencesCurrentUser");
}

namespace {

// One (domain, user, host) file: what was last read from disk and what waits to be written.
struct Domain {
  QBDictionaryRef cache = nullptr;              // owned; null until loaded
  std::map<std::string, QBTypeRef> pending;     // owned values; null = remove
};

struct State {
  std::mutex mutex;
  std::string overrideDir;
  bool hasOverride = false;
  std::map<std::string, Domain> domains;  // by file path
  // Forced values by domain name, then key: they win over every file and are never written.
  std::map<std::string, std::map<std::string, QBTypeRef>> forced;  // owned values
};

State& TheState() {
  static State* s = new State();  // outlives every static destructor that might still read preferences
  return *s;
}

void Log(const std::string& line) {
  static logging::Handle* const handle = logging::Create("fennick", "preferences");
  logging::Emit(handle, logging::Type::Error, line.c_str());
}

std::string DirectoryLocked(State& st) {
  if (st.hasOverride) return st.overrideDir;
  const char* env = std::getenv("ORVEX_PREFERENCES_DIR");
  if (env && *env) return env;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.orvex/Preferences";
  return "/tmp/orvex-preferences";
}

bool AcceptableDomain(const std::string& d) {
  if (d.empty() || d.size() > 255 || d[0] == '.' || d.find("..") != std::string::npos) return false;
  for (unsigned char c : d)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string CurrentApplicationName() {
  const char* env = std::getenv("ORVEX_APPLICATION_ID");
  if (env && *env) return env;
  return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name : "orvex";
}

// The domain name an application ID stands for.
std::string ApplicationName(QBStringRef app) {
  if (QBEqual(app, kQBPreferencesAnyApplication)) return ".AnyApplication";
  return QBEqual(app, kQBPreferencesCurrentApplication) ? CurrentApplicationName() : StringText(app);
}

// The forced value of the key in the application's domain (borrowed), or null.
QBTypeRef ForcedLocked(State& st, QBStringRef key, QBStringRef app) {
  if (QBGetTypeID(key) != kTypeIDString || QBGetTypeID(app) != kTypeIDString) return nullptr;
  const auto domain = st.forced.find(ApplicationName(app));
  if (domain == st.forced.end()) return nullptr;
  const auto found = domain->second.find(StringText(key));
  return found == domain->second.end() ? nullptr : found->second;
}

// The file of (app, user, host), or "" when any part is refused.
std::string PathFor(State& st, QBStringRef app, QBStringRef user, QBStringRef host) {
  if (QBGetTypeID(app) != kTypeIDString) return std::string();
  std::string base;
  if (QBEqual(app, kQBPreferencesAnyApplication)) {
    base = ".AnyApplication";
  } else {
    base = QBEqual(app, kQBPreferencesCurrentApplication) ? CurrentApplicationName() : StringText(app);
    if (!AcceptableDomain(base)) {
      Log("refusing preferences domain \"" + base + "\"");
      return std::string();
    }
  }
  bool anyUser;
  if (QBEqual(user, kQBPreferencesAnyUser)) {
    anyUser = true;
  } else if (QBEqual(user, kQBPreferencesCurrentUser)) {
    anyUser = false;
  } else {
    const char* me = std::getenv("USER");
    if (!me || StringText(user) != me) {
      Log("refusing preferences of user \"" + StringText(user) + "\"");
      return std::string();
    }
    anyUser = false;
  }
  bool anyHost;
  if (QBEqual(host, kQBPreferencesAnyHost)) {
    anyHost = true;
  } else if (QBEqual(host, kQBPreferencesCurrentHost)) {
    anyHost = false;
  } else {
    Log("refusing preferences of host \"" + StringText(host) + "\"");
    return std::string();
  }
  std::string path = DirectoryLocked(st);
  if (anyUser) path += "/AnyUser";
  if (!anyHost) path += "/ByHost";
  return path + "/" + base + ".plist";
}

QBDictionaryRef EmptyDictionary() {
  return QBDictionaryCreate(nullptr, nullptr, nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                            &kQBTypeDictionaryValueCallBacks);
}

// A domain file as found on disk: absent, read, or there but not to be taken (why says why).
struct DiskFile {
  QBDictionaryRef values = nullptr;  // +1; empty unless read
  bool unreadable = false;
  std::string why;
};

DiskFile ReadFile(const std::string& path) {
  DiskFile file;
  std::vector<uint8_t> bytes;
  std::string error;
  const plist::FileRead read = plist::ReadRegularFile(path.c_str(), kQBPreferencesMaxFileBytes, bytes, error);
  QBPropertyListRef p = nullptr;
  if (read == plist::FileRead::kRead) {
    p = plist::Parse(bytes.data(), bytes.size(), kQBPropertyListImmutable, nullptr, error);
    if (p && QBGetTypeID(p) != kTypeIDDictionary) {
      QBRelease(p);
      p = nullptr;
      error = "not a dictionary";
    }
  }
  if (p) {
    file.values = static_cast<QBDictionaryRef>(p);
    return file;
  }
  file.values = EmptyDictionary();
  file.unreadable = read != plist::FileRead::kAbsent;
  file.why = error;
  return file;
}

QBDictionaryRef ReadCache(const std::string& path) {
  DiskFile file = ReadFile(path);
  if (file.unreadable) Log("ignoring preferences file " + path + ": " + file.why);
  return file.values;
}

Domain& Load(State& st, const std::string& path) {
  Domain& d = st.domains[path];
  if (!d.cache) d.cache = ReadCache(path);
  return d;
}

bool MakeDirectories(const std::string& filePath) {
  for (size_t at = 1; (at = filePath.find('/', at)) != std::string::npos; ++at) {
    std::string dir = filePath.substr(0, at);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Moves an unreadable domain file to the first free "<file>.unreadable-<n>", so that writing the
// domain never destroys what someone may still recover.
bool KeepAside(const std::string& path, const std::string& why) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = path + ".unreadable-" + std::to_string(n);
    int moved = renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {  // a file system without the flag
      moved = link(path.c_str(), aside.c_str());
      if (moved == 0) unlink(path.c_str());
    }
    if (moved == 0) {
      Log("kept unreadable preferences file " + path + " as " + aside + ": " + why);
      return true;
    }
    if (errno != EEXIST) break;
  }
  Log("cannot keep unreadable preferences file " + path + " aside (" + std::strerror(errno) +
      "); not writing over it");
  return false;
}

// Held by one writer of a domain from its read of the file to its write: a writer in another
// process waits, then merges over what this one wrote instead of writing over it. The lock file
// stays beside the domain; it is never followed through a link.
class DomainLock {
 public:
  explicit DomainLock(const std::string& path) : mPath(path + ".lock") {
    mFd = open(mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (mFd < 0) {
      mWhy = std::strerror(errno);
      return;
    }
    struct stat st {};
    if (fstat(mFd, &st) != 0 || !S_ISREG(st.st_mode)) {
      mWhy = "not a regular file";
    } else {
      while (flock(mFd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        mWhy = std::strerror(errno);
        break;
      }
    }
    if (mWhy.empty()) return;
    close(mFd);
    mFd = -1;
  }
  ~DomainLock() {
    if (mFd >= 0) close(mFd);  // releases the lock
  }
  DomainLock(const DomainLock&) = delete;
  DomainLock& operator=(const DomainLock&) = delete;

  bool Held() const { return mFd >= 0; }
  // Why it is not held.
  std::string Why() const { return "cannot lock " + mPath + ": " + mWhy; }

 private:
  const std::string mPath;
  int mFd = -1;
  std::string mWhy;
};

// The XML form when it reads back equal, else the binary form, which carries every value.
bool Encode(QBDictionaryRef values, std::vector<uint8_t>& out, std::string& error) {
  std::string xml, unused;
  if (plist::WriteXML(values, xml, unused)) {
    QBPropertyListRef back = plist::ReadXML(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                                            kQBPropertyListImmutable, unused);
    const bool same = back && QBEqual(back, values);
    QBRelease(back);
    if (same) {
      out.assign(xml.begin(), xml.end());
      return true;
    }
  }
  return plist::WriteBinary(values, out, error);
}

void DropPending(Domain& d) {
  for (auto& kv : d.pending) QBRelease(kv.second);
  d.pending.clear();
}

bool SyncLocked(State& st, const std::string& path) {
  Domain& d = Load(st, path);
  bool ok = true;
  if (!d.pending.empty()) {
    if (!MakeDirectories(path)) {
      Log("cannot write preferences file " + path + ": cannot make its folder: " + std::strerror(errno));
      return false;
    }
    const DomainLock lock(path);
    if (!lock.Held()) {
      Log("cannot write preferences file " + path + ": " + lock.Why());
      return false;
    }
    DiskFile disk = ReadFile(path);  // merge over what other writers left there
    QBMutableDictionaryRef merged = QBDictionaryCreateMutableCopy(nullptr, 0, disk.values);
    QBRelease(disk.values);
    for (auto& kv : d.pending) {
      QBStringRef key = MakeString(kv.first);
      if (kv.second)
        QBDictionarySetValue(merged, key, kv.second);
      else
        QBDictionaryRemoveValue(merged, key);
      QBRelease(key);
    }
    std::string error;
    std::vector<uint8_t> bytes;
    ok = Encode(merged, bytes, error);
    QBRelease(merged);
    // A file the reader would refuse loses every key of the domain at the next start: the old
    // file stays, and so do the values on disk (the changes are dropped).
    if (ok && bytes.size() > kQBPreferencesMaxFileBytes) {
      Log("refusing to write preferences file " + path + ": it would be " + std::to_string(bytes.size()) +
          " bytes, over the limit of " + std::to_string(kQBPreferencesMaxFileBytes));
      DropPending(d);
      return false;
    }
    if (ok && disk.unreadable && !KeepAside(path, disk.why)) return false;
    ok = ok && plist::WriteFileAtomically(path.c_str(), bytes, error);
    if (!ok) Log("cannot write preferences file " + path + (error.empty() ? std::string() : ": " + error));
    if (!ok) return false;
    DropPending(d);
  }
  QBRelease(d.cache);
  d.cache = ReadCache(path);
  return ok;
}

// +1 or null. Pending changes win over the cache.
QBTypeRef CopyLocked(State& st, const std::string& path, QBStringRef key) {
  Domain& d = Load(st, path);
  auto it = d.pending.find(StringText(key));
  if (it != d.pending.end()) return QBRetain(it->second);
  return QBRetain(QBDictionaryGetValue(d.cache, key));
}

bool ParseDecimal(const std::string& s, long long& out) {
  const char* p = s.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(p, &end, 10);
  if (end == p || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

bool EqualsIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

namespace fennick {
std::string PreferencesDirectory() {
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  return DirectoryLocked(st);
}
}  // namespace fennick

extern "C" {

QBPropertyListRef QBPreferencesCopyValue(QBStringRef key, QBStringRef applicationID, QBStringRef userName,
                                         QBStringRef hostName) {
  if (QBGetTypeID(key) != kTypeIDString) return nullptr;
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  std::string path = PathFor(st, applicationID, userName, hostName);
  if (path.empty()) return nullptr;
  return CopyLocked(st, path, key);
}

void QBPreferencesSetValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID, QBStringRef userName,
                           QBStringRef hostName) {
  if (QBGetTypeID(key) != kTypeIDString) return;
  QBTypeRef copy = nullptr;
  if (value) {
    copy = QBPropertyListCreateDeepCopy(nullptr, value, kQBPropertyListImmutable);
    if (!copy) {
      Log("refusing preference value for key \"" + StringText(key) + "\": not a property list");
      return;
    }
  }
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  std::string path = PathFor(st, applicationID, userName, hostName);
  if (path.empty()) {
    QBRelease(copy);
    return;
  }
  Domain& d = Load(st, path);
  auto& slot = d.pending[StringText(key)];
  QBRelease(slot);
  slot = copy;
}

bool QBPreferencesSynchronize(QBStringRef applicationID, QBStringRef userName, QBStringRef hostName) {
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  std::string path = PathFor(st, applicationID, userName, hostName);
  if (path.empty()) return false;
  return SyncLocked(st, path);
}

QBArrayRef QBPreferencesCopyKeyList(QBStringRef applicationID, QBStringRef userName, QBStringRef hostName) {
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  std::string path = PathFor(st, applicationID, userName, hostName);
  if (path.empty()) return nullptr;
  Domain& d = Load(st, path);
  QBMutableArrayRef keys = QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks);
  QBIndex n = QBDictionaryGetCount(d.cache);
  std::vector<const void*> cached(static_cast<size_t>(n));
  QBDictionaryGetKeysAndValues(d.cache, cached.data(), nullptr);
  for (const void* k : cached)
    if (d.pending.find(StringText(static_cast<QBStringRef>(k))) == d.pending.end()) QBArrayAppendValue(keys, k);
  for (auto& kv : d.pending) {
    if (!kv.second) continue;
    QBStringRef k = MakeString(kv.first);
    QBArrayAppendValue(keys, k);
    QBRelease(k);
  }
  QBArrayRef result = QBArrayCreateCopy(nullptr, keys);
  QBRelease(keys);
  return result;
}

QBDictionaryRef QBPreferencesCopyMultiple(QBArrayRef keysToFetch, QBStringRef applicationID, QBStringRef userName,
                                          QBStringRef hostName) {
  QBArrayRef keys = keysToFetch ? static_cast<QBArrayRef>(QBRetain(keysToFetch))
                                : QBPreferencesCopyKeyList(applicationID, userName, hostName);
  QBMutableDictionaryRef out =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  for (QBIndex k = 0, n = QBArrayGetCount(keys); k < n; ++k) {
    auto key = static_cast<QBStringRef>(QBArrayGetValueAtIndex(keys, k));
    QBTypeRef v = QBPreferencesCopyValue(key, applicationID, userName, hostName);
    if (v) QBDictionarySetValue(out, key, v);
    QBRelease(v);
  }
  QBRelease(keys);
  QBDictionaryRef result = QBDictionaryCreateCopy(nullptr, out);
  QBRelease(out);
  return result;
}

QBPropertyListRef QBPreferencesCopyAppValue(QBStringRef key, QBStringRef applicationID) {
  {
    // A refused application name answers null without reading the shared domains.
    State& st = TheState();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (PathFor(st, applicationID, kQBPreferencesCurrentUser, kQBPreferencesAnyHost).empty()) return nullptr;
    if (QBTypeRef forced = ForcedLocked(st, key, applicationID)) return QBRetain(forced);
  }
  const QBStringRef apps[2] = {applicationID, kQBPreferencesAnyApplication};
  const QBStringRef users[2] = {kQBPreferencesCurrentUser, kQBPreferencesAnyUser};
  const QBStringRef hosts[2] = {kQBPreferencesCurrentHost, kQBPreferencesAnyHost};
  for (QBStringRef user : users)
    for (QBStringRef app : apps)
      for (QBStringRef host : hosts) {
        QBPropertyListRef v = QBPreferencesCopyValue(key, app, user, host);
        if (v) return v;
      }
  return nullptr;
}

void QBPreferencesSetAppValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID) {
  QBPreferencesSetValue(key, value, applicationID, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
}

bool QBPreferencesAppSynchronize(QBStringRef applicationID) {
  // Every cached variant of the application, so that a search sees fresh files.
  bool ok = QBPreferencesSynchronize(applicationID, kQBPreferencesCurrentUser, kQBPreferencesAnyHost);
  if (!ok) return false;
  const QBStringRef users[2] = {kQBPreferencesCurrentUser, kQBPreferencesAnyUser};
  const QBStringRef hosts[2] = {kQBPreferencesCurrentHost, kQBPreferencesAnyHost};
  for (QBStringRef user : users)
    for (QBStringRef host : hosts) {
      if (user == users[0] && host == hosts[1]) continue;
      ok = QBPreferencesSynchronize(applicationID, user, host) && ok;
    }
  return ok;
}

bool QBPreferencesGetAppBooleanValue(QBStringRef key, QBStringRef applicationID, bool* valid) {
  QBTypeRef v = QBPreferencesCopyAppValue(key, applicationID);
  bool ok = false, result = false;
  switch (QBGetTypeID(v)) {
    case kTypeIDBoolean:
      ok = true;
      result = QBBooleanGetValue(static_cast<QBBooleanRef>(v));
      break;
    case kTypeIDNumber: {
      double d = 0;
      QBNumberGetValue(static_cast<QBNumberRef>(v), kQBNumberFloat64Type, &d);
      ok = true;
      result = d != 0;
      break;
    }
    case kTypeIDString: {
      std::string s = StringText(static_cast<QBStringRef>(v));
      long long n;
      if (EqualsIgnoringCase(s, "yes") || EqualsIgnoringCase(s, "true")) {
        ok = result = true;
      } else if (EqualsIgnoringCase(s, "no") || EqualsIgnoringCase(s, "false")) {
        ok = true;
      } else if (ParseDecimal(s, n)) {
        ok = true;
        result = n != 0;
      }
      break;
    }
    default:
      break;
  }
  QBRelease(v);
  if (valid) *valid = ok;
  return ok && result;
}

QBIndex QBPreferencesGetAppIntegerValue(QBStringRef key, QBStringRef applicationID, bool* valid) {
  QBTypeRef v = QBPreferencesCopyAppValue(key, applicationID);
  bool ok = false;
  QBIndex result = 0;
  switch (QBGetTypeID(v)) {
    case kTypeIDBoolean:
      ok = true;
      result = QBBooleanGetValue(static_cast<QBBooleanRef>(v)) ? 1 : 0;
      break;
    case kTypeIDNumber: {
      int64_t n = 0;
      QBNumberGetValue(static_cast<QBNumberRef>(v), kQBNumberSInt64Type, &n);
      ok = true;
      result = static_cast<QBIndex>(n);
      break;
    }
    case kTypeIDString: {
      long long n;
      if (ParseDecimal(StringText(static_cast<QBStringRef>(v)), n)) {
        ok = true;
        result = static_cast<QBIndex>(n);
      }
      break;
    }
    default:
      break;
  }
  QBRelease(v);
  if (valid) *valid = ok;
  return ok ? result : 0;
}

bool QBPreferencesAppValueIsForced(QBStringRef key, QBStringRef applicationID) {
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  return ForcedLocked(st, key, applicationID) != nullptr;
}

void QBPreferencesSetForcedAppValue(QBStringRef key, QBPropertyListRef value, QBStringRef applicationID) {
  if (QBGetTypeID(key) != kTypeIDString || QBGetTypeID(applicationID) != kTypeIDString) return;
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  std::map<std::string, QBTypeRef>& domain = st.forced[ApplicationName(applicationID)];
  QBTypeRef& slot = domain[StringText(key)];
  if (value) QBRetain(value);
  if (slot) QBRelease(slot);
  slot = value;
  if (!slot) domain.erase(StringText(key));
}

void QBPreferencesSetDirectoryForTesting(const char* path) {
  State& st = TheState();
  std::lock_guard<std::mutex> lock(st.mutex);
  for (auto& kv : st.domains) {
    QBRelease(kv.second.cache);
    for (auto& p : kv.second.pending) QBRelease(p.second);
  }
  st.domains.clear();
  st.hasOverride = path != nullptr;
  st.overrideDir = path ? path : "";
}

}  // extern "C"
