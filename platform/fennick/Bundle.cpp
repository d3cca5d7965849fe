/*
 * Keeps a registry of bundles, each with a resources directory, and finds localized strings in
 * tables parsed from their .strings files. A lookup takes the registry mutex, uses the bundle's
 * cached table or reads, decodes and parses the file on first use, then falls back to the caller's
 * value and last to the key. Helpers ending in Locked expect that mutex to be held already.
 * Bundles are immortal and stay registered, so callers get borrowed pointers that remain valid;
 * registering an identifier again changes the directory and drops the cached tables.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "fennick/LoadedFile.h"
#include "fennick/Object.h"
#include "fennick/QBBundle.h"
#include "fennick/QBData.h"
#include "fennick/QBString.h"

using namespace fennick;

struct QBOpaqueBundle : Object {
  // Immortality turns QBRetain and QBRelease into no-ops, so an unbalanced release by a caller
  // cannot free a bundle the registry still points to.
  QBOpaqueBundle() : Object(kTypeIDBundle) { MakeImmortal(); }
  std::string Describe() const override { return "<QBBundle " + StringText(identifier) + " " + resources + ">"; }
  QBStringRef identifier = nullptr;  // constant (or null for an unnamed main bundle)
  std::string resources;
  std::map<std::string, QBDictionaryRef> tables;  // owned; guarded by the registry mutex
};

namespace {

const char* const kPlugInBundleID = "quarnell.audio.Corvail.Orvex";

struct Registry {
  std::mutex mutex;
  std::map<std::string, QBOpaqueBundle*> bundles;
  // Held outside the map and without an identifier, so a lookup by identifier does not return it.
  QBOpaqueBundle* main = nullptr;
  bool plugInRegistered = false;
};

Registry& TheRegistry() {
  // Allocated once and not destroyed, so bundle calls still work during static destruction.
  static Registry* r = new Registry();
  return *r;
}

void DropTables(QBOpaqueBundle* b) {
  // Gives up the cache's own reference to each table. Strings already handed out survive, because
  // QBBundleCopyLocalizedString retained them.
  for (auto& t : b->tables) QBRelease(t.second);
  b->tables.clear();
}

QBOpaqueBundle* RegisterLocked(Registry& r, const std::string& id, const std::string& dir) {
  // b refers to the map slot itself: a new identifier creates a null slot, and the assignment
  // below fills it. A known identifier keeps its object, so pointers handed out earlier see the
  // new directory.
  QBOpaqueBundle*& b = r.bundles[id];
  if (!b) {
    b = new QBOpaqueBundle();
    b->identifier = QBStringMakeConstant(id.c_str());
  }
  DropTables(b);
  b->resources = dir;
  return b;
}

void EnsurePlugInBundleLocked(Registry& r) {
  if (r.plugInRegistered) return;
  r.plugInRegistered = true;
  // Registering again here would overwrite the directory that was chosen explicitly.
  if (r.bundles.count(kPlugInBundleID)) return;  // a test registered it first
  const char* env = std::getenv("ORVEX_BUNDLE_RESOURCES");
  if (env && *env) {
    RegisterLocked(r, kPlugInBundleID, env);
    return;
  }
  // Else the resources of the data folder beside this library, installed or built.
  const fennick::DataFolder data =
      fennick::FindDataFolder(&kPlugInBundleID, FENNICK_DATA_FOLDER_INSTALLED, FENNICK_DATA_FOLDER_BUILT);
  RegisterLocked(r, kPlugInBundleID, fennick::DataFolderEntry(data, "Resources"));
}

QBOpaqueBundle* Bundle(QBBundleRef b) { return AsMutable<QBOpaqueBundle>(b, kTypeIDBundle); }

// ---- strings tables: `"key" = "value";` with comments, escapes and unquoted words.
struct TableParser {
  // Only a reference is kept, so the text must outlive the parser.
  const std::string& text;
  size_t at = 0;
  int line = 1;
  std::string error;

  explicit TableParser(const std::string& t) : text(t) {}

  bool Fail(const std::string& what) {
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // False means an unterminated comment. Reaching the end of the text returns true, so callers
  // test the position themselves.
  bool SkipBlanks() {
    while (at < text.size()) {
      char c = text[at];
      if (c == '\n') {
        ++line;
        ++at;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++at;
      } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
        while (at < text.size() && text[at] != '\n') ++at;
      } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
        size_t end = text.find("*/", at + 2);
        if (end == std::string::npos) return Fail("unterminated comment");
        for (size_t k = at; k < end; ++k) line += text[k] == '\n';
        at = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // The slash belongs to words, and comments are recognised only between tokens: unquoted a//b is
  // one word.
  static bool WordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_$+/:.-", c) != nullptr;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // One quoted or unquoted token, as UTF-8.
  bool Token(std::string& out) {
    out.clear();
    if (at >= text.size()) return Fail("unexpected end of text");
    if (text[at] != '"') {
      size_t start = at;
      while (at < text.size() && WordChar(text[at])) ++at;
      if (at == start) return Fail(std::string("unexpected character '") + text[at] + "'");
      out = text.substr(start, at - start);
      return true;
    }
    ++at;
    std::u16string units;  // escapes may spell surrogate pairs
    // Consecutive \U escapes gather in units and are converted together when something else
    // follows. \UD83D\UDE00 thus becomes the single character U+1F600; converted one at a time,
    // the halves would not form it.
    auto flush = [&] {
      if (!units.empty()) {
        out += UTF16ToUTF8(reinterpret_cast<const UniChar*>(units.data()), units.size());
        units.clear();
      }
    };
    for (;;) {
      if (at >= text.size()) return Fail("unterminated string");
      char c = text[at++];
      if (c == '"') break;
      if (c == '\n') ++line;
      if (c != '\\') {
        // Flushing first keeps the order: the pending escapes came before this character.
        flush();
        out += c;
        continue;
      }
      if (at >= text.size()) return Fail("unterminated string");
      char e = text[at++];
      switch (e) {
        case 'n': flush(); out += '\n'; break;
        case 't': flush(); out += '\t'; break;
        case 'r': flush(); out += '\r'; break;
        case 'a': flush(); out += '\a'; break;
        case 'b': flush(); out += '\b'; break;
        case 'f': flush(); out += '\f'; break;
        case 'v': flush(); out += '\v'; break;
        case 'U':
        case 'u': {
          int v = 0;
          // Exactly four hex digits are required. \U00e9 runs through 0, 0, 14 and 14 * 16 + 9 =
          // 233, which is U+00E9.
          for (int k = 0; k < 4; ++k) {
            int h = at < text.size() ? Hex(text[at]) : -1;
            if (h < 0) return Fail("malformed \\U escape");
            v = v * 16 + h;
            ++at;
          }
          units += static_cast<char16_t>(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            // Takes up to three octal digits, the result being a code point and not a raw byte:
            // \101 runs through 1, 8 and 65, the letter A.
            int v = e - '0';
            for (int k = 0; k < 2 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++k)
              v = v * 8 + (text[at++] - '0');
            flush();
            AppendUTF8(out, static_cast<uint32_t>(v));
          } else {
            flush();
            if (e == '\n') ++line;
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
    // A string may end in an escape whose units are still waiting.
    flush();
    return true;
  }

  // Reads entries until the text ends. Entries stored before an error stay in the table, so the
  // caller must discard it on false.
  bool Parse(QBMutableDictionaryRef table) {
    for (;;) {
      if (!SkipBlanks()) return false;
      if (at >= text.size()) return true;
      std::string key, value;
      if (!Token(key) || !SkipBlanks()) return false;
      if (at < text.size() && text[at] == '=') {
        ++at;
        if (!SkipBlanks() || !Token(value) || !SkipBlanks()) return false;
      } else {
        value = key;  // `"key";` alone maps the key to itself
      }
      // The semicolon is required after the last entry too.
      if (at >= text.size() || text[at] != ';') return Fail("expected ';'");
      ++at;
      QBStringRef k = MakeString(key), v = MakeString(value);
      QBDictionarySetValue(table, k, v);
      // The table holds its own references, so the two made here are given up.
      QBRelease(k);
      QBRelease(v);
    }
  }
};

// Text of a strings file in UTF-8: UTF-16 with a byte-order mark, else UTF-8, else Latin-1.
std::string DecodeTableBytes(const uint8_t* b, size_t n) {
  // The byte-order mark is tested before anything else, as it also tells the byte order: FF FE 41
  // 00 and FE FF 00 41 both decode to A. An odd byte at the end is ignored.
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    bool little = b[0] == 0xFF;
    std::vector<UniChar> u;
    for (size_t k = 2; k + 1 < n; k += 2)
      u.push_back(static_cast<UniChar>(little ? (b[k] | b[k + 1] << 8) : (b[k] << 8 | b[k + 1])));
    return UTF16ToUTF8(u.data(), u.size());
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    // Left in place, the mark would reach Token as an unexpected character and the whole table
    // would be refused.
    b += 3;
    n -= 3;
  }
  if (ValidUTF8(reinterpret_cast<const char*>(b), n)) return std::string(reinterpret_cast<const char*>(b), n);
  std::string out;
  // In Latin-1 each byte is the code point of the same number, so this last resort accepts any
  // input: byte E9 becomes U+00E9.
  for (size_t k = 0; k < n; ++k) AppendUTF8(out, b[k]);
  return out;
}

// Returns an immutable table the caller owns, or null with the error text set; a table with a
// syntax error is dropped whole, not used in part.
QBDictionaryRef ParseTable(const uint8_t* bytes, size_t n, std::string& error) {
  std::string text = DecodeTableBytes(bytes, n);
  QBMutableDictionaryRef table =
      QBDictionaryCreateMutable(nullptr, 0, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks);
  TableParser p(text);
  if (!p.Parse(table)) {
    error = p.error;
    QBRelease(table);
    return nullptr;
  }
  QBDictionaryRef result = QBDictionaryCreateCopy(nullptr, table);
  QBRelease(table);
  return result;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; ferror separates them. After a
  // failure, out may hold part of the file.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Without slashes or "..", the joined path names an entry directly inside the resources directory.
// A name such as a..b is refused too.
bool SafeName(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s.find("..") == std::string::npos;
}

// The returned table is borrowed from the cache and may be released by a new registration, so use
// it only while the mutex is held.
QBDictionaryRef TableLocked(QBOpaqueBundle* b, const std::string& name) {
  auto it = b->tables.find(name);
  if (it != b->tables.end()) return it->second;
  QBDictionaryRef table = nullptr;
  std::vector<uint8_t> bytes;
  std::string path = b->resources + "/" + name + ".strings";
  if (SafeName(name) && ReadWholeFile(path, bytes)) {
    std::string error;
    table = ParseTable(bytes.data(), bytes.size(), error);
    if (!table) std::fprintf(stderr, "fennick: ignoring strings table %s: %s\n", path.c_str(), error.c_str());
  }
  // A missing, malformed or refused table is cached as an empty one, so the file is not read, nor
  // the message printed, at every lookup.
  if (!table) table = QBDictionaryCreate(nullptr, nullptr, nullptr, 0, &kQBTypeDictionaryKeyCallBacks, nullptr);
  b->tables[name] = table;
  return table;
}

}  // namespace

extern "C" {

QBTypeID QBBundleGetTypeID(void) { return kTypeIDBundle; }

QBBundleRef QBBundleGetBundleWithIdentifier(QBStringRef bundleID) {
  // QBGetTypeID accepts null and reports no type for it, so this check turns away null as well as
  // other objects.
  if (QBGetTypeID(bundleID) != kTypeIDString) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  EnsurePlugInBundleLocked(r);
  auto it = r.bundles.find(StringText(bundleID));
  return it == r.bundles.end() ? nullptr : it->second;
}

QBBundleRef QBBundleGetPlugInBundle(void) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  EnsurePlugInBundleLocked(r);
  // The entry must exist: the call above registers it or finds it there, and nothing erases from
  // the map.
  return r.bundles.at(kPlugInBundleID);
}

QBBundleRef QBBundleGetMainBundle(void) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!r.main) {
    r.main = new QBOpaqueBundle();
    const char* env = std::getenv("ORVEX_MAIN_BUNDLE_RESOURCES");
    // An empty variable counts as unset. The choice is made at the first call, so later changes to
    // the variable or the working directory have no effect.
    if (env && *env) {
      r.main->resources = env;
    } else {
      char cwd[4096];
      r.main->resources = getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
  }
  return r.main;
}

QBStringRef QBBundleGetIdentifier(QBBundleRef bundle) {
  QBOpaqueBundle* b = Bundle(bundle);
  // Borrowed, not a copy. No lock is needed, as the identifier is set under the mutex before the
  // bundle is handed out and is not changed later.
  return b ? b->identifier : nullptr;
}

QBStringRef QBBundleCopyResourcesDirectoryPath(QBBundleRef bundle) {
  QBOpaqueBundle* b = Bundle(bundle);
  if (!b) return nullptr;
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return MakeString(b->resources);
}

QBStringRef QBBundleCopyResourcePath(QBBundleRef bundle, QBStringRef name, QBStringRef type) {
  QBOpaqueBundle* b = Bundle(bundle);
  std::string n = StringText(name), t = StringText(type);
  if (!b || !SafeName(n) || (!t.empty() && !SafeName(t))) return nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    // Name icon with type png gives icon.png; an empty type adds no dot.
    path = b->resources + "/" + n + (t.empty() ? "" : "." + t);
  }
  struct stat st;
  // The file system is asked after the lock is gone, so a slow disk does not hold up other bundle
  // calls. Only existence is tested, so a directory matches too.
  return stat(path.c_str(), &st) == 0 ? MakeString(path) : nullptr;
}

QBStringRef QBBundleCopyLocalizedString(QBBundleRef bundle, QBStringRef key, QBStringRef value, QBStringRef tableName) {
  QBOpaqueBundle* b = Bundle(bundle);
  if (!b || QBGetTypeID(key) != kTypeIDString) return nullptr;
  std::string name = QBGetTypeID(tableName) == kTypeIDString ? StringText(tableName) : std::string();
  if (name.empty()) name = "Localizable";
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    QBTypeRef found = QBDictionaryGetValue(TableLocked(b, name), key);
    // Retained while the mutex is held: once it is released, another thread may re-register the
    // bundle and drop the table that keeps this string alive.
    if (found) return static_cast<QBStringRef>(QBRetain(found));
  }
  // An empty value counts as none: key Save with value "" yields Save. Every path returns a
  // reference the caller must release.
  if (QBGetTypeID(value) == kTypeIDString && QBStringGetLength(value) > 0)
    return static_cast<QBStringRef>(QBRetain(value));
  return static_cast<QBStringRef>(QBRetain(key));
}

QBBundleRef QBBundleRegister(QBStringRef bundleID, const char* resourcesDirectory) {
  if (QBGetTypeID(bundleID) != kTypeIDString || !resourcesDirectory) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return RegisterLocked(r, StringText(bundleID), resourcesDirectory);
}

QBDictionaryRef QBBundleCreateStringsTableFromData(QBAllocatorRef, QBDataRef data, QBStringRef* error) {
  // Cleared first, so that after success the caller finds null rather than an old value.
  if (error) *error = nullptr;
  if (QBGetTypeID(data) != kTypeIDData) {
    if (error) *error = MakeString("no data");
    return nullptr;
  }
  std::string err;
  QBDictionaryRef table = ParseTable(QBDataGetBytePtr(data), static_cast<size_t>(QBDataGetLength(data)), err);
  if (!table && error) *error = MakeString(err);
  return table;
}

}  // extern "C"
