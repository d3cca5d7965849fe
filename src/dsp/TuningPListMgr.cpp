/*
 * Reads tuning property lists from disk into four in-memory dictionaries, one for each kind, and
 * answers lookups from them. A load builds the path, parses the file, drops an older entry that
 * carries the same name and stores the result; lookups then read memory only. Strips are cached by
 * full path and found by their name text, while the other kinds are cached and found by the file
 * name given to the load. With a dump descriptor set, a successful load also prints the whole
 * cache of its kind as an indented tree.
 */
#include "dsp/TuningPListMgr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBData.h"
#include "fennick/QBDictionary.h"
#include "fennick/QBNumber.h"
#include "fennick/QBPropertyList.h"
#include "fennick/QBString.h"
#include "dsp/SampleRateInterestHandler.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

// Indexed by Kind, so the order must follow the enum.
constexpr const char* kSuffixes[TuningPListMgr::kKindCount] = {".mrstrip", ".mrpreset", ".plist", ".propstrip"};

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The "name" text of a cached value, or empty when it has none.
bool NameOf(QBTypeRef value, std::string& outName) {
  // False for a value that is no dictionary or whose name is no string; outName is then left as it
  // was.
  if (value == nullptr || QBGetTypeID(value) != QBDictionaryGetTypeID()) return false;
  QBTypeRef name = TL::QB::FindValue(static_cast<QBDictionaryRef>(value), "name");
  if (name == nullptr || QBGetTypeID(name) != QBStringGetTypeID()) return false;
  outName = TL::QB::StringToStdString(static_cast<QBStringRef>(name));
  return true;
}

// The cache's entries in order, up to the first null key or value.
void Entries(QBDictionaryRef cache, std::vector<const void*>& keys, std::vector<const void*>& values) {
  const QBIndex count = QBDictionaryGetCount(cache);
  keys.assign(static_cast<size_t>(count), nullptr);
  values.assign(static_cast<size_t>(count), nullptr);
  if (count > 0) QBDictionaryGetKeysAndValues(cache, keys.data(), values.data());
  // Cuts both lists at the first gap, so callers can use each key and value without a null test.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == nullptr || values[i] == nullptr) {
      keys.resize(i);
      values.resize(i);
      break;
    }
  }
}

void Line(const TuningPListMgr::DumpContext& context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(const TuningPListMgr::DumpContext& context, const char* format, ...) {
  // Held to 0 to 127 columns. At 4 columns a level, depth 31 gives 124, and depth 32 would give
  // 128 but prints 127.
  const int indentation = context.mIndentation < 0 ? 0 : (context.mIndentation > 127 ? 127 : context.mIndentation);
  dprintf(context.mFileDescriptor, "%*s", indentation, "");
  va_list arguments;
  va_start(arguments, format);
  vdprintf(context.mFileDescriptor, format, arguments);
  va_end(arguments);
}

// One character out for each byte in, so the four-character column keeps its width: 0x61626300
// prints as "abc" and a space for the zero byte.
char Printable(uint32_t byte) { return byte >= 32 && byte <= 126 ? static_cast<char>(byte) : ' '; }

}  // namespace

logging::Handle* TuningPListMgr::Log() {
  static logging::Handle* const sHandle = logging::Create("quarnell.corvail.utility", "TPLM");
  return sHandle;
}

TuningPListMgr::TuningPListMgr(const char* baseFolder)
    : mBaseFolder(QBStringCreateWithCString(kQBAllocatorDefault, baseFolder != nullptr ? baseFolder : "",
                                            kQBStringEncodingUTF8)) {
  for (auto& cache : mCaches) {
    cache = QBDictionaryCreateMutable(kQBAllocatorDefault, 0, &kQBTypeDictionaryKeyCallBacks,
                                      &kQBTypeDictionaryValueCallBacks);
  }
}

TuningPListMgr::~TuningPListMgr() {
  for (auto& cache : mCaches) {
    if (cache != nullptr) QBRelease(cache);
    cache = nullptr;
  }
  // The manager owns the descriptor, so it writes the closing line and closes it here; a negative
  // one means no dump is open.
  if (mDumpContext != nullptr) {
    if (mDumpContext->mFileDescriptor >= 0) {
      dprintf(mDumpContext->mFileDescriptor, "*** done.\n");
      close(mDumpContext->mFileDescriptor);
      mDumpContext->mFileDescriptor = -1;
    }
    delete mDumpContext;
  }
  if (mBaseFolder != nullptr) QBRelease(mBaseFolder);
}

void TuningPListMgr::SetDumpFile(int fileDescriptor) {
  if (mDumpContext == nullptr) mDumpContext = new DumpContext();
  // The previous descriptor is closed before the new one takes its place. A negative argument ends
  // dumping, since LoadPListFile tests for 0 or more.
  if (mDumpContext->mFileDescriptor >= 0) close(mDumpContext->mFileDescriptor);
  mDumpContext->mFileDescriptor = fileDescriptor;
}

int32_t TuningPListMgr::LoadPListFile(QBStringRef component0, QBStringRef component1, QBStringRef fileName,
                                      uint32_t kind) {
  // Must come before kSuffixes and mCaches are indexed by kind.
  if (kind >= kKindCount) return -1;
  const std::string first = TL::QB::StringToStdString(component0);
  // The base folder is left out when component0 is already absolute. With base "/t", the parts
  // "dev", "strips" and "spk" of kind 0 give "/t/dev/strips/spk.mrstrip"; "spk.mrstrip" gives the
  // same path, because the suffix is added only when absent.
  std::string path = first.rfind('/', 0) == 0 ? std::string() : TL::QB::StringToStdString(mBaseFolder);
  for (QBStringRef component : {component0, component1, fileName}) path += "/" + TL::QB::StringToStdString(component);
  if (!EndsWith(path, kSuffixes[kind])) path += kSuffixes[kind];

  const TL::QB::StringRef pathString = TL::QB::MakeString(path.c_str());
  int32_t error = 0;
  std::string why;
  TL::QB::ObjectRef plist = ReadPropertyListFile(pathString.get(), error, &why);
  // Strips are cast to a dictionary below, so another root type is turned into a load error. The
  // other kinds may hold any root type, but GetStripDictionary returns null for one that is no
  // dictionary.
  if (plist && kind == kKind_UnitStrip && QBGetTypeID(plist.get()) != QBDictionaryGetTypeID()) {
    plist = TL::QB::ObjectRef();
    why = "a strip is a dictionary";
  }
  if (!plist) {
    const std::string message = "Error loading plist file " + path + ": " + why + "\n";
    logging::Emit(Log(), logging::Type::Error, message.c_str());
    return -1;
  }

  std::string key;
  if (kind == kKind_UnitStrip) {
    // A strip that lacks a name gets the file name as passed in, so GetStripDictionary can find
    // it. The defaults go into a mutable copy, as the parsed object may not accept changes. A
    // "name" that is present is kept even when it is no string; such a strip can't be found by
    // name.
    TL::QB::ObjectRef copy(QBDictionaryCreateMutableCopy(kQBAllocatorDefault, 0, static_cast<QBDictionaryRef>(plist.get())));
    auto* mutableCopy = static_cast<QBMutableDictionaryRef>(const_cast<void*>(copy.get()));
    for (const char* name : {"name", "displayname"}) {
      const TL::QB::StringRef nameKey = TL::QB::MakeString(name);
      if (!QBDictionaryContainsKey(mutableCopy, nameKey.get())) QBDictionaryAddValue(mutableCopy, nameKey.get(), fileName);
    }
    plist = copy;
    key = path;
  } else {
    key = TL::QB::StringToStdString(fileName);
  }

  QBMutableDictionaryRef cache = mCaches[kind];
  std::string newName;
  // Loading a second item with the same name replaces the first, even under another key. Otherwise
  // a strip loaded from two folders would stay twice and the lookup could return either. The loop
  // can stop at the first match, because earlier loads removed their own duplicates.
  if (NameOf(plist.get(), newName)) {
    std::vector<const void*> keys, values;
    Entries(cache, keys, values);
    for (size_t i = 0; i < keys.size(); ++i) {
      std::string cachedName;
      if (NameOf(values[i], cachedName) && cachedName == newName) {
        QBDictionaryRemoveValue(cache, keys[i]);
        break;
      }
    }
  }
  const TL::QB::StringRef cacheKey = TL::QB::MakeString(key.c_str());
  QBDictionarySetValue(cache, cacheKey.get(), plist.get());

  if (mDumpContext != nullptr && mDumpContext->mFileDescriptor >= 0) {
    // The date and time are those of the build, not of the load.
    const std::string label = std::string("@@ Strips ") + __DATE__ + " " + __TIME__;
    DumpObject(cache, label.c_str(), *mDumpContext);
  }
  return 0;
}

QBDictionaryRef TuningPListMgr::GetStripDictionary(const char* name, uint32_t kind) const {
  if (kind >= kKindCount || mCaches[kind] == nullptr || name == nullptr) return nullptr;
  QBDictionaryRef cache = mCaches[kind];
  // The name must be exactly the one given to the load: an item loaded as "eq.plist" isn't found
  // as "eq".
  if (kind != kKind_UnitStrip) {
    QBTypeRef value = TL::QB::FindValue(cache, name);
    if (value != nullptr && QBGetTypeID(value) == QBDictionaryGetTypeID()) return static_cast<QBDictionaryRef>(value);
    logging::Emit(Log(), logging::Type::Default, "return dictionary is null");
    return nullptr;
  }
  std::vector<const void*> keys, values;
  Entries(cache, keys, values);
  for (const void* value : values) {
    std::string cachedName;
    if (NameOf(value, cachedName) && cachedName == name) return static_cast<QBDictionaryRef>(value);
  }
  logging::Emit(Log(), logging::Type::Default, "Did not match strip name field to file name!");
  logging::Emit(Log(), logging::Type::Default, "return dictionary is null");
  return nullptr;
}

bool TuningPListMgr::GetSInt32(QBTypeRef object, int32_t& outValue) {
  // The type is tested before the cast. On null or a non-number the result is false and outValue
  // keeps its value, so a caller can preset a default.
  if (object == nullptr || QBGetTypeID(object) != QBNumberGetTypeID()) return false;
  return QBNumberGetValue(static_cast<QBNumberRef>(object), kQBNumberSInt32Type, &outValue);
}

// Prints one line for the object and calls itself for the members of dictionaries and arrays. The
// context carries the indentation down and gets it back unchanged, so one context serves many
// dumps.
void TuningPListMgr::DumpObject(QBTypeRef object, const char* label, DumpContext& context) {
  if (object == nullptr || context.mFileDescriptor < 0) return;
  const QBTypeID type = QBGetTypeID(object);
  const int count = static_cast<int>(QBGetRetainCount(object));
  if (type == QBStringGetTypeID()) {
    Line(context, "'%s' | String{%d} | \"%s\"\n", label, count,
         TL::QB::StringToStdString(static_cast<QBStringRef>(object)).c_str());
  } else if (type == QBNumberGetTypeID()) {
    QBNumberRef number = static_cast<QBNumberRef>(object);
    switch (QBNumberGetType(number)) {
      case kQBNumberFloat32Type: case kQBNumberFloat64Type: case kQBNumberFloatType: case kQBNumberDoubleType: {
        double value = 0;
        QBNumberGetValue(number, kQBNumberFloat64Type, &value);
        Line(context, "'%s' | Number(float){%d} | %f\n", label, count, value);
        break;
      }
      case kQBNumberSInt8Type: case kQBNumberCharType: {
        int8_t value = 0;
        QBNumberGetValue(number, kQBNumberSInt8Type, &value);
        // Through the unsigned type first, so -1 prints as 0xff and not sign-extended as
        // 0xffffffff.
        Line(context, "'%s' | Number(SInt8){%d} | 0x%02x\n", label, count, static_cast<unsigned>(static_cast<uint8_t>(value)));
        break;
      }
      case kQBNumberSInt16Type: case kQBNumberShortType: {
        int16_t value = 0;
        QBNumberGetValue(number, kQBNumberSInt16Type, &value);
        Line(context, "'%s' | Number(SInt16){%d} | 0x%04x\n", label, count, static_cast<unsigned>(static_cast<uint16_t>(value)));
        break;
      }
      // The remaining number types print as decimal, hex and four characters, high byte first:
      // 1684108385 is 0x64617461 and shows as "data".
      default: {
        int32_t value = 0;
        QBNumberGetValue(number, kQBNumberSInt32Type, &value);
        const uint32_t bits = static_cast<uint32_t>(value);
        Line(context, "'%s' | Number(SInt32){%d} | %-6d 0x%08x %c%c%c%c\n", label, count, value, bits,
             Printable(bits >> 24), Printable((bits >> 16) & 0xFF), Printable((bits >> 8) & 0xFF), Printable(bits & 0xFF));
        break;
      }
    }
  } else if (type == QBDictionaryGetTypeID()) {
    QBDictionaryRef dictionary = static_cast<QBDictionaryRef>(object);
    Line(context, "'%s' | Dictionary{%d} | %d key/value pairs\n", label, count,
         static_cast<int>(QBDictionaryGetCount(dictionary)));
    if (std::string(label) == "mrpreset") context.mInsidePreset = true;
    context.mIndentation += 4;
    std::vector<const void*> keys, values;
    Entries(dictionary, keys, values);
    for (size_t i = 0; i < keys.size(); ++i) {
      // A key that is no string is printed with an empty label; its value is still dumped.
      const std::string key = QBGetTypeID(keys[i]) == QBStringGetTypeID()
                                  ? TL::QB::StringToStdString(static_cast<QBStringRef>(keys[i]))
                                  : std::string();
      DumpObject(values[i], key.c_str(), context);
    }
    context.mIndentation -= 4;
    context.mInsidePreset = false;
  } else if (type == QBArrayGetTypeID()) {
    QBArrayRef array = static_cast<QBArrayRef>(object);
    const QBIndex n = QBArrayGetCount(array);
    Line(context, "'%s' | Array{%d} | %d ordered objects\n", label, count, static_cast<int>(n));
    context.mIndentation += 4;
    for (QBIndex i = 0; i < n; ++i) {
      char element[24];
      std::snprintf(element, sizeof element, "[%u]", static_cast<unsigned>(i));
      DumpObject(QBArrayGetValueAtIndex(array, i), element, context);
    }
    context.mIndentation -= 4;
  } else if (type == QBDataGetTypeID()) {
    Line(context, "'%s' | %sData{%d} | %d bytes\n", label, context.mInsidePreset ? "MRPreset" : "", count,
         static_cast<int>(QBDataGetLength(static_cast<QBDataRef>(object))));
  } else {
    Line(context, "'%s' | <unknown type id: %d)>\n", label, static_cast<int>(type));
  }
}

}  // namespace ox
