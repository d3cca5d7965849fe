/*
 * Reads, checks, copies and writes property lists, and offers simple file streams that can carry
 * them. Input from data, a stream or a file is first gathered in memory, then goes through one
 * Parse, which picks the binary or the XML reader from the leading bytes. Output takes the
 * opposite path: Serialize builds the complete bytes before a data object, stream or file receives
 * them, so a list that is refused leaves the destination unwritten. File writes go to a temporary
 * neighbour that is renamed over the target, and a mutex-guarded set of names records which
 * temporaries this process is still writing. Internal helpers report failures as std::string, and
 * the C entry points turn those into the caller's optional error string.
 */
#include <dirent.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>

#include "fennick/Object.h"
#include "fennick/PropertyListInternal.h"
#include "fennick/QBData.h"
#include "fennick/QBDate.h"
#include "fennick/QBString.h"

using namespace fennick;

// A stream over one file, closed with the stream.
struct FileStream : Object {
  explicit FileStream(QBTypeID type) : Object(type) {}
  ~FileStream() override {
    if (file) std::fclose(file);
  }
  std::string path;
  // Null means not open. Open refuses a stream whose pointer is set, and Close sets it back to
  // null, so the destructor cannot close the same FILE twice.
  FILE* file = nullptr;
};

// Creation only records the path, so a missing or unreadable file shows up at QBReadStreamOpen and
// not before.
struct QBOpaqueReadStream : FileStream {
  QBOpaqueReadStream() : FileStream(kTypeIDReadStream) {}
  int32_t error = 0;  // errno of the last failed open
};

struct QBOpaqueWriteStream : FileStream {
  QBOpaqueWriteStream() : FileStream(kTypeIDWriteStream) {}
};

namespace fennick {
namespace plist {

namespace {

// Seconds since 1970 of 0000-01-01T00:00:00Z and of 10000-01-01T00:00:00Z.
constexpr double kFirstXMLSecond = -62167219200.0;
// Exclusive bound: 253402300799, the last second of year 9999, is still accepted.
constexpr double kEndOfXMLSeconds = 253402300800.0;

// Rounds down before comparing, just as FormatISODate does, so both judge the same whole second.
// Half a second before year 10000 floors to 253402300799 and passes, while half a second before
// year 0000 floors to -62167219201 and fails. NaN and the infinities fail the isfinite test.
bool XMLDateInRange(double absoluteTime) {
  const double unix = std::floor(absoluteTime + kQBAbsoluteTimeIntervalSince1970);
  return std::isfinite(unix) && unix >= kFirstXMLSecond && unix < kEndOfXMLSeconds;
}

// XML 1.0 characters: tab, line feed, carriage return (written as a reference), U+0020 and up,
// except U+FFFE and U+FFFF. Strings hold valid UTF-8, so the two are EF BF BE and EF BF BF.
bool XMLCanCarry(const std::string& text) {
  for (size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    // Masking with 0xFE clears the lowest bit, so one comparison matches both BE and BF as the
    // third byte. The bound on k + 2 keeps the look-ahead inside the string.
    if (c == 0xEF && k + 2 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[k + 2]) & 0xFE) == 0xBE)
      return false;
  }
  return true;
}

// Walks the graph depth first and stops at the first fault, leaving its description in error. With
// forXML set, strings and dates must also be expressible in XML; the other leaf types pass in
// either mode. stack holds just the containers between the root and obj, not each one seen so far.
bool ValidateNode(QBTypeRef obj, bool forXML, int depth, std::unordered_set<const void*>& stack, std::string& error) {
  if (!obj) {
    error = "null value in property list";
    return false;
  }
  // The root has depth 0 and a node at exactly the maximum still passes. The limit also bounds the
  // recursion, and CopyNode applies the same one.
  if (depth > kQBPropertyListMaxDepth) {
    error = "property list nested too deeply";
    return false;
  }
  QBTypeID t = QBGetTypeID(obj);
  switch (t) {
    case kTypeIDString:
      if (forXML && !XMLCanCarry(StringText(static_cast<QBStringRef>(obj)))) {
        error = "string with a character XML 1.0 cannot carry";
        return false;
      }
      return true;
    case kTypeIDDate:
      if (forXML && !XMLDateInRange(QBDateGetAbsoluteTime(static_cast<QBDateRef>(obj)))) {
        error = "date outside the years 0000 to 9999 that XML can carry";
        return false;
      }
      return true;
    case kTypeIDNumber:
    case kTypeIDBoolean:
    case kTypeIDData:
      return true;
    case kTypeIDArray:
    case kTypeIDDictionary:
      break;
    default:
      error = "object of type " + TypeName(t) + " is not a property list type";
      return false;
  }
  // A failed insert means obj is already open further up the path, so descending again would not
  // end. Leaves returned earlier and are not tracked.
  if (!stack.insert(obj).second) {
    error = "property list contains itself";
    return false;
  }
  bool ok = true;
  if (t == kTypeIDArray) {
    auto a = static_cast<QBArrayRef>(obj);
    for (QBIndex k = 0, n = QBArrayGetCount(a); ok && k < n; ++k)
      ok = ValidateNode(QBArrayGetValueAtIndex(a, k), forXML, depth + 1, stack, error);
  } else {
    auto d = static_cast<const QBOpaqueDictionary*>(AsObject(obj));
    // keys and values are parallel: the same index gives one pair. Reading them directly allows
    // the key's type to be checked before either half is visited.
    for (size_t k = 0; ok && k < d->keys.size(); ++k) {
      if (QBGetTypeID(d->keys[k]) != kTypeIDString) {
        error = "dictionary key is not a string";
        ok = false;
        break;
      }
      ok = ValidateNode(d->keys[k], forXML, depth + 1, stack, error) &&
           ValidateNode(d->values[k], forXML, depth + 1, stack, error);
    }
  }
  // Leaving the container takes it off the path. Without this, an array that holds the same child
  // array twice would be reported as containing itself.
  stack.erase(obj);
  return ok;
}

// Returns a reference the caller must release, or null once the depth or the budget runs out. Each
// visit costs one unit, containers and dictionary keys included: an array of two numbers costs 3,
// and an object reachable by two routes is paid for twice. budget is shared by reference through
// the whole recursion, so it limits the total and not one branch.
QBTypeRef CopyNode(QBTypeRef obj, QBPropertyListMutabilityOptions options, int depth, size_t& budget) {
  if (!obj || depth > kQBPropertyListMaxDepth || budget == 0) return nullptr;
  --budget;
  bool leaves = options == kQBPropertyListMutableContainersAndLeaves;
  bool containers = options != kQBPropertyListImmutable;
  switch (QBGetTypeID(obj)) {
    case kTypeIDString:
      if (leaves) return QBStringCreateMutableCopy(nullptr, 0, static_cast<QBStringRef>(obj));
      return QBStringCreateCopy(nullptr, static_cast<QBStringRef>(obj));
    case kTypeIDData:
      if (leaves) return QBDataCreateMutableCopy(nullptr, 0, static_cast<QBDataRef>(obj));
      return QBDataCreateCopy(nullptr, static_cast<QBDataRef>(obj));
    case kTypeIDNumber:
    case kTypeIDBoolean:
    case kTypeIDDate:
      // These leaves are shared with the source by an extra reference, even when mutable leaves
      // were asked for.
      return QBRetain(obj);
    case kTypeIDArray: {
      auto a = static_cast<QBArrayRef>(obj);
      // The copy is built in a mutable array whichever option was given, because elements are
      // added one at a time. An immutable result is made from it at the end.
      QBMutableArrayRef m = QBArrayCreateMutable(nullptr, QBArrayGetCount(a), &kQBTypeArrayCallBacks);
      for (QBIndex k = 0, n = QBArrayGetCount(a); k < n; ++k) {
        QBTypeRef c = CopyNode(QBArrayGetValueAtIndex(a, k), options, depth + 1, budget);
        if (!c) {
          QBRelease(m);
          return nullptr;
        }
        QBArrayAppendValue(m, c);
        // Drops the reference CopyNode returned; from here the array's own reference keeps the
        // element alive.
        QBRelease(c);
      }
      if (containers) return m;
      QBArrayRef r = QBArrayCreateCopy(nullptr, m);
      QBRelease(m);
      return r;
    }
    case kTypeIDDictionary: {
      auto d = static_cast<const QBOpaqueDictionary*>(AsObject(obj));
      QBMutableDictionaryRef m = QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks,
                                                           &kQBTypeDictionaryValueCallBacks);
      for (size_t k = 0; k < d->keys.size(); ++k) {
        // Keys are copied as immutable under each option, mutable leaves included, since changing
        // a key in place would break its lookup in the dictionary.
        QBTypeRef key = CopyNode(d->keys[k], kQBPropertyListImmutable, depth + 1, budget);
        QBTypeRef value = key ? CopyNode(d->values[k], options, depth + 1, budget) : nullptr;
        if (!value) {
          QBRelease(key);
          QBRelease(m);
          return nullptr;
        }
        QBDictionarySetValue(m, key, value);
        QBRelease(key);
        QBRelease(value);
      }
      if (containers) return m;
      QBDictionaryRef r = QBDictionaryCreateCopy(nullptr, m);
      QBRelease(m);
      return r;
    }
    default:
      return nullptr;
  }
}

// Counts days from 1970-01-01 in the proleptic Gregorian calendar, negative before it. Eras are
// blocks of 400 years, each 146097 days long. For 1970-01-01 the shifted year is 1969, so era is
// 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before. That puts the
  // leap day at the end of the year, where it does not shift the months ahead of it.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are first lowered by 399 to round down. Year
  // 0 needs this: its January has y = -1 here, which must fall in era -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool Validate(QBPropertyListRef plist, bool forXML, std::string& error) {
  std::unordered_set<const void*> stack;
  return ValidateNode(plist, forXML, 0, stack, error);
}

// Validation runs first because CopyNode has no cycle check of its own and returns null without
// saying why. It uses the looser, non-XML rules, so a date or string that XML cannot express can
// still be copied. Reaching maxNodes gives null, and the partial copy is released on the way out.
QBPropertyListRef DeepCopy(QBPropertyListRef plist, QBPropertyListMutabilityOptions options, size_t maxNodes) {
  std::string error;
  if (!Validate(plist, false, error)) return nullptr;
  size_t budget = maxNodes;
  return CopyNode(plist, options, 0, budget);
}

// Writes at only on success. The pattern check comes first, so the later substr and stoi calls see
// nothing but digits in fields of known width and cannot throw.
bool ParseISODate(const std::string& text, double& at) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ": sscanf alone would take spaces and signs inside the fields.
  static const char kPattern[] = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != sizeof kPattern - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return false;
  }
  const auto field = [&](size_t from, size_t width) { return std::stoi(text.substr(from, width)); };
  const int y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2), s = field(17, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By this rule 2000 is a leap year and 1900 is not, so 1900-02-29 is refused below.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo < 1 || mo > 12) return false;
  const int monthDays = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  // Second 60 is let through for leap seconds and simply adds up: 23:59:60 becomes 00:00:00 of the
  // next day, and is formatted that way afterwards.
  if (d < 1 || d > monthDays || h > 23 || mi > 59 || s > 60) return false;
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  double unix = static_cast<double>(days) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
  at = unix - kQBAbsoluteTimeIntervalSince1970;
  return true;
}

std::string FormatISODate(double at) {
  if (!XMLDateInRange(at)) return std::string();  // Validate refuses such dates before any writing
  const double unix = std::floor(at + kQBAbsoluteTimeIntervalSince1970);
  int64_t secs = static_cast<int64_t>(unix);
  // Rounds down for times before 1970, where plain division would round toward zero. For secs = -1
  // this gives day -1 and rem 86399, which prints as 23:59:59 of 1969-12-31.
  int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  int64_t rem = secs - days * 86400;
  // civil from days
  int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Inverse of the doe sum in DaysFromCivil. The correction terms take out the leap days before
  // dividing by 365: doe 135080 becomes 134991, which gives year 369 of the era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp counts months from March = 0. Day 306 gives mp 10, which the lines below turn into January,
  // day 1, with the year raised by one to undo the March start.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
  return buf;
}

// Appends to out without clearing it, and bytes decoded before a fault stay there when false is
// returned. Whitespace is skipped anywhere, even between padding signs, and empty text succeeds
// with no bytes. For "TWE=" the symbols 19, 22 and 4 yield bytes 77 and 97, with the last two bits
// dropped.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out) {
  uint32_t acc = 0;
  int bits = 0, pad = 0;
  size_t symbols = 0;
  for (unsigned char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') { ++pad; continue; }
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    else return false;
    if (pad) return false;  // data after padding
    ++symbols;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      // Keeps only the bits not yet output, at most four of them, so the accumulator stays small
      // however long the text is.
      acc &= (1u << bits) - 1;
    }
  }
  // Whole groups of four: a last group of one symbol carries no byte, and padding completes a
  // group exactly.
  const size_t last = symbols % 4;
  if (last == 1) return false;
  // Two symbols in the last group need two signs and three need one. After a complete group the
  // required number is 0, so padding there is refused too.
  if (pad != 0 && pad != static_cast<int>((4 - last) % 4)) return false;
  if (pad == 0 && last != 0) return false;
  return true;
}

// Absent bytes of the last group count as zero bits and their symbols become '='. The single byte
// 77 gives 19 and 16, hence "TQ==". Empty input gives an empty string, and no line breaks are
// inserted.
std::string EncodeBase64(const uint8_t* b, size_t n) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  for (size_t k = 0; k < n; k += 3) {
    uint32_t v = static_cast<uint32_t>(b[k]) << 16;
    if (k + 1 < n) v |= static_cast<uint32_t>(b[k + 1]) << 8;
    if (k + 2 < n) v |= b[k + 2];
    s += t[(v >> 18) & 63];
    s += t[(v >> 12) & 63];
    s += k + 1 < n ? t[(v >> 6) & 63] : '=';
    s += k + 2 < n ? t[v & 63] : '=';
  }
  return s;
}

namespace {

// The temporary files this process writes now; any other of its own is a leftover of an earlier
// process that had the same ID.
struct Temporaries {
  // Guards writing, which threads saving different files share.
  std::mutex mutex;
  std::set<std::string> writing;
};

Temporaries& TheTemporaries() {
  static Temporaries* const temporaries = new Temporaries();  // writes may outlive static destructors
  return *temporaries;
}

// Keeps a name in the shared set for exactly as long as the object lives. Copying is disabled
// because a second object's destructor would drop the name while the first still needs it.
class WritingTemporary {
 public:
  explicit WritingTemporary(const std::string& path) : mPath(path) {
    std::lock_guard<std::mutex> lock(TheTemporaries().mutex);
    TheTemporaries().writing.insert(mPath);
  }
  ~WritingTemporary() {
    std::lock_guard<std::mutex> lock(TheTemporaries().mutex);
    TheTemporaries().writing.erase(mPath);
  }
  WritingTemporary(const WritingTemporary&) = delete;
  WritingTemporary& operator=(const WritingTemporary&) = delete;

 private:
  const std::string mPath;
};

// The process ID of a temporary name's "<pid>.<n>", or 0 when it is not of that form.
pid_t WriterOf(const std::string& suffix) {
  const size_t dot = suffix.find('.');
  // Nine digits at most before the dot, so the number fits a 32-bit process ID and stol cannot
  // overflow. "12.3" passes and yields 12, while ".3", "12." and "12.3.4" yield 0.
  if (dot == 0 || dot == std::string::npos || dot + 1 == suffix.size() || dot > 9) return 0;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (i != dot && (suffix[i] < '0' || suffix[i] > '9')) return 0;
  }
  return static_cast<pid_t>(std::stol(suffix.substr(0, dot)));
}

// For this process's own ID the set decides, since a check for a running process would succeed in
// any case. The set is keyed by the full path string, not by the bare file name.
bool WriterIsGone(pid_t writer, const std::string& temporary) {
  if (writer == getpid()) {
    std::lock_guard<std::mutex> lock(TheTemporaries().mutex);
    return TheTemporaries().writing.count(temporary) == 0;
  }
  // Signal 0 delivers nothing and only tests for existence. Failure with EPERM means the process
  // exists under another user, so ESRCH alone counts as gone.
  return kill(writer, 0) != 0 && errno == ESRCH;
}

// Temporary files of path that writers killed in the middle of a write left: each is as large
// as the file was, and nobody else would ever remove them. A live writer's are kept.
void RemoveLeftoverTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string head = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string folder = head.empty() ? "." : head;
  const std::string prefix = path.substr(head.size()) + ".tmp.";
  DIR* const dir = opendir(folder.c_str());
  // Cleanup is best effort: a folder that cannot be listed is skipped, and the write itself goes
  // on.
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t writer = WriterOf(name.substr(prefix.size()));
    struct stat st {};
    // Only regular files qualify; links are examined themselves and not followed. Rejecting 0
    // matters beyond malformed names, because kill with ID 0 addresses the caller's whole process
    // group.
    if (writer <= 0 || fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (WriterIsGone(writer, head + name)) unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

// Names taken by files already there are passed over; so many of them is someone's doing.
constexpr int kTemporaryAttempts = 1000;

// Creates a new temporary file beside path, never through a link or over a file that is there;
// -1 with `error` set when none can be made. `writing` marks it as this process's while it lives.
int CreateTemporary(const std::string& path, std::string& tmp, std::optional<WritingTemporary>& writing,
                    std::string& error) {
  static std::atomic<unsigned> counter{0};
  int why = 0;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    // The atomic counter gives concurrent threads different names, and the process ID separates
    // processes.
    tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    // Registered before the file exists. In the opposite order, another thread cleaning up after
    // the same path could see the file unregistered and delete it as a leftover.
    writing.emplace(tmp);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Saved at once, because taking the name out of the set below may change errno.
    why = errno;
    if (fd >= 0) return fd;
    writing.reset();
    // Only a taken name is worth another try with the next number. Other errors, such as a missing
    // folder or no permission, would just repeat.
    if (why != EEXIST) break;
  }
  error = "cannot create a temporary file beside " + path + ": " + std::strerror(why);
  return -1;
}

// write may accept fewer bytes than asked for, so the loop continues from the first unwritten one,
// and a call interrupted by a signal is repeated. On failure errno is left for the caller to read.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The temporary lies in the target's own folder, so the rename stays on one file system and
// replaces the target in a single step: whoever opens path finds the old content or the new, not a
// mixture. On failure the temporary is removed and the target is left as it was.
bool WriteFileAtomically(const char* path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string tmp;
  // Must live until the function returns, so that the name stays registered through the writing
  // and the rename.
  std::optional<WritingTemporary> writing;
  const int fd = CreateTemporary(path, tmp, writing, error);
  if (fd < 0) return false;
  RemoveLeftoverTemporaries(path);
  bool ok = WriteAll(fd, bytes);
  // Read before close, which can overwrite errno. It is used only if WriteAll failed.
  int why = errno;
  // Some file systems report a failed write only at close, so its result decides whether the
  // rename may happen. An earlier write error keeps precedence.
  if (close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && std::rename(tmp.c_str(), path) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    error = std::string("cannot write ") + path + ": " + std::strerror(why);
  }
  return ok;
}

// Selects the reader by content, not by a file name or a hint. The byte after "bplist0" must be
// '0', so other minor versions get their own message. For XML, a UTF-8 byte order mark and leading
// whitespace are skipped just to find the '<'; the reader still receives the data from its first
// byte. format is written only on success.
QBPropertyListRef Parse(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                        QBPropertyListFormat* format, std::string& err) {
  QBPropertyListRef result = nullptr;
  QBPropertyListFormat found = 0;
  if (length >= 8 && std::memcmp(bytes, "bplist0", 7) == 0) {
    found = kQBPropertyListBinaryFormat_v1_0;
    if (bytes[7] != '0')
      err = "unsupported binary property list version";
    else
      result = plist::ReadBinary(bytes, length, options, err);
  } else {
    size_t k = 0;
    if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) k = 3;
    while (k < length && (bytes[k] == ' ' || bytes[k] == '\t' || bytes[k] == '\n' || bytes[k] == '\r')) ++k;
    if (k < length && bytes[k] == '<') {
      found = kQBPropertyListXMLFormat_v1_0;
      result = plist::ReadXML(bytes, length, options, err);
    } else {
      err = length ? "data is not a property list" : "empty data is not a property list";
    }
  }
  if (!result) {
    // Guarantees a message for each failure, even when a reader returned null without giving one.
    if (err.empty()) err = "malformed property list";
    return nullptr;
  }
  if (format) *format = found;
  return result;
}

}  // namespace plist
}  // namespace fennick

namespace {

void SetError(QBStringRef* error, const std::string& text) {
  if (error) *error = MakeString(text);
}

QBPropertyListRef Parse(const uint8_t* bytes, size_t length, QBPropertyListMutabilityOptions options,
                        QBPropertyListFormat* format, QBStringRef* error) {
  std::string err;
  QBPropertyListRef result = plist::Parse(bytes, length, options, format, err);
  if (!result) SetError(error, err);
  return result;
}

// Single point where an output format is chosen. An unknown format fails here, before any
// destination is touched.
bool Serialize(QBPropertyListRef plist, QBPropertyListFormat format, std::vector<uint8_t>& out, std::string& err) {
  if (format == kQBPropertyListXMLFormat_v1_0) {
    std::string s;
    if (!plist::WriteXML(plist, s, err)) return false;
    out.assign(s.begin(), s.end());
    return true;
  }
  if (format == kQBPropertyListBinaryFormat_v1_0) return plist::WriteBinary(plist, out, err);
  err = "unsupported property list format";
  return false;
}

}  // namespace

extern "C" {

QBPropertyListRef QBPropertyListCreateWithData(QBAllocatorRef, QBDataRef data, QBPropertyListMutabilityOptions options,
                                               QBPropertyListFormat* format, QBStringRef* error) {
  // Cleared up front so that a null error string after the call means no error was reported. The
  // old value is overwritten without being released.
  if (error) *error = nullptr;
  if (QBGetTypeID(data) != kTypeIDData) {
    SetError(error, "no data");
    return nullptr;
  }
  return Parse(QBDataGetBytePtr(data), static_cast<size_t>(QBDataGetLength(data)), options, format, error);
}

QBDataRef QBPropertyListCreateData(QBAllocatorRef, QBPropertyListRef plist, QBPropertyListFormat format, QBOptionFlags,
                                   QBStringRef* error) {
  if (error) *error = nullptr;
  std::vector<uint8_t> out;
  std::string err;
  if (!Serialize(plist, format, out, err)) {
    SetError(error, err);
    return nullptr;
  }
  return QBDataCreate(nullptr, out.data(), static_cast<QBIndex>(out.size()));
}

// Asks whether the list can be written in this particular format: a string holding a control
// character such as U+0001 is valid for binary but not for XML.
bool QBPropertyListIsValid(QBPropertyListRef plist, QBPropertyListFormat format) {
  if (format != kQBPropertyListXMLFormat_v1_0 && format != kQBPropertyListBinaryFormat_v1_0) return false;
  std::string err;
  return plist::Validate(plist, format == kQBPropertyListXMLFormat_v1_0, err);
}

QBPropertyListRef QBPropertyListCreateDeepCopy(QBAllocatorRef, QBPropertyListRef plist,
                                               QBPropertyListMutabilityOptions options) {
  // SIZE_MAX makes the node budget no practical limit; the depth limit still applies.
  return plist::DeepCopy(plist, options, SIZE_MAX);
}

QBTypeID QBReadStreamGetTypeID(void) { return kTypeIDReadStream; }
QBTypeID QBWriteStreamGetTypeID(void) { return kTypeIDWriteStream; }

QBReadStreamRef QBReadStreamCreateWithFile(QBAllocatorRef, QBStringRef path) {
  if (QBGetTypeID(path) != kTypeIDString) return nullptr;
  auto* s = new QBOpaqueReadStream();
  s->path = StringText(path);
  return s;
}

QBWriteStreamRef QBWriteStreamCreateWithFile(QBAllocatorRef, QBStringRef path) {
  if (QBGetTypeID(path) != kTypeIDString) return nullptr;
  auto* s = new QBOpaqueWriteStream();
  s->path = StringText(path);
  return s;
}

bool QBReadStreamOpen(QBReadStreamRef stream) {
  auto* s = AsMutable<QBOpaqueReadStream>(stream, kTypeIDReadStream);
  // Opening an open stream fails without touching its recorded error. After a close, opening again
  // starts at the beginning of the file.
  if (!s || s->file) return false;
  s->file = std::fopen(s->path.c_str(), "rb");
  s->error = s->file ? 0 : static_cast<int32_t>(errno);
  return s->file != nullptr;
}

int32_t QBReadStreamGetError(QBReadStreamRef stream) {
  auto* s = AsMutable<QBOpaqueReadStream>(stream, kTypeIDReadStream);
  return s ? s->error : 0;
}

void QBReadStreamClose(QBReadStreamRef stream) {
  auto* s = AsMutable<QBOpaqueReadStream>(stream, kTypeIDReadStream);
  if (s && s->file) {
    std::fclose(s->file);
    s->file = nullptr;
  }
}

// Returns the number of bytes read, 0 at the end of the file and -1 on failure. A count below
// length is not an error, and bytes obtained before a read error are still delivered.
QBIndex QBReadStreamRead(QBReadStreamRef stream, uint8_t* buffer, QBIndex length) {
  auto* s = AsMutable<QBOpaqueReadStream>(stream, kTypeIDReadStream);
  if (!s || !s->file || !buffer || length < 0) return -1;
  size_t n = std::fread(buffer, 1, static_cast<size_t>(length), s->file);
  if (n == 0 && std::ferror(s->file)) return -1;
  return static_cast<QBIndex>(n);
}

bool QBWriteStreamOpen(QBWriteStreamRef stream) {
  auto* s = AsMutable<QBOpaqueWriteStream>(stream, kTypeIDWriteStream);
  if (!s || s->file) return false;
  // Mode "wb" creates the file or empties an existing one at once, unlike
  // QBPropertyListWriteToFile, which leaves the old content until the rename.
  s->file = std::fopen(s->path.c_str(), "wb");
  return s->file != nullptr;
}

void QBWriteStreamClose(QBWriteStreamRef stream) {
  auto* s = AsMutable<QBOpaqueWriteStream>(stream, kTypeIDWriteStream);
  if (s && s->file) {
    std::fclose(s->file);
    s->file = nullptr;
  }
}

// Succeeds only for the full length; a partial write returns -1 although some bytes may have been
// taken. A null buffer is accepted when length is 0.
QBIndex QBWriteStreamWrite(QBWriteStreamRef stream, const uint8_t* buffer, QBIndex length) {
  auto* s = AsMutable<QBOpaqueWriteStream>(stream, kTypeIDWriteStream);
  if (!s || !s->file || (!buffer && length > 0) || length < 0) return -1;
  size_t n = length ? std::fwrite(buffer, 1, static_cast<size_t>(length), s->file) : 0;
  if (n != static_cast<size_t>(length)) return -1;
  return static_cast<QBIndex>(n);
}

// A positive streamLength caps the bytes taken from the stream; zero or less means read to its
// end. With 10000 the first request is for 8192 bytes and, if that is filled, the next for 1808. A
// stream that ends before the cap is not an error here, and the parser judges what arrived.
QBPropertyListRef QBPropertyListCreateWithStream(QBAllocatorRef, QBReadStreamRef stream, QBIndex streamLength,
                                                 QBPropertyListMutabilityOptions options, QBPropertyListFormat* format,
                                                 QBStringRef* error) {
  if (error) *error = nullptr;
  std::vector<uint8_t> bytes;
  uint8_t chunk[8192];
  for (;;) {
    QBIndex want = sizeof chunk;
    if (streamLength > 0) {
      QBIndex left = streamLength - static_cast<QBIndex>(bytes.size());
      if (left <= 0) break;
      if (left < want) want = left;
    }
    QBIndex n = QBReadStreamRead(stream, chunk, want);
    if (n < 0) {
      SetError(error, "cannot read the stream");
      return nullptr;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return Parse(bytes.data(), bytes.size(), options, format, error);
}

// Returns the number of bytes written, or 0 on failure. The stream must already be open and stays
// open afterwards.
QBIndex QBPropertyListWrite(QBPropertyListRef plist, QBWriteStreamRef stream, QBPropertyListFormat format, QBOptionFlags,
                            QBStringRef* error) {
  if (error) *error = nullptr;
  std::vector<uint8_t> out;
  std::string err;
  if (!Serialize(plist, format, out, err)) {
    SetError(error, err);
    return 0;
  }
  if (QBWriteStreamWrite(stream, out.data(), static_cast<QBIndex>(out.size())) != static_cast<QBIndex>(out.size())) {
    SetError(error, "cannot write the stream");
    return 0;
  }
  return static_cast<QBIndex>(out.size());
}

QBPropertyListRef QBPropertyListCreateWithContentsOfFile(QBAllocatorRef, const char* path,
                                                         QBPropertyListMutabilityOptions options,
                                                         QBPropertyListFormat* format, QBStringRef* error) {
  if (error) *error = nullptr;
  if (!path) {
    SetError(error, "no path");
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  std::string err;
  // The size cap is passed to the reader, so it applies before parsing. Any result other than
  // kRead counts as failure, with the reason in err.
  if (plist::ReadRegularFile(path, kQBPropertyListMaxFileBytes, bytes, err) != plist::FileRead::kRead) {
    SetError(error, err);
    return nullptr;
  }
  return Parse(bytes.data(), bytes.size(), options, format, error);
}

bool QBPropertyListWriteToFile(QBPropertyListRef plist, const char* path, QBPropertyListFormat format,
                               QBStringRef* error) {
  if (error) *error = nullptr;
  if (!path) {
    SetError(error, "no path");
    return false;
  }
  std::vector<uint8_t> out;
  std::string err;
  if (!Serialize(plist, format, out, err)) {
    SetError(error, err);
    return false;
  }
  if (!plist::WriteFileAtomically(path, out, err)) {
    SetError(error, err);
    return false;
  }
  return true;
}

}  // extern "C"
