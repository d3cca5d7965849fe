/*
 * Renders framework objects as text, either on one line or as indented lines. QBObjectToString
 * picks a form by type ID and calls the array and dictionary forms, which call it back for their
 * elements, so a whole nested object ends up in one string. The two line builders call each other
 * in the same way but count the depth down, and pass what lies below the limit to the one-line
 * forms. No state is kept between calls.
 */
#include "utilities/QBTextForms.h"

#include "fennick/QBNumber.h"
#include "fennick/QBString.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

bool IsKind(QBTypeRef object, QBTypeID kind) { return object != nullptr && QBGetTypeID(object) == kind; }

// The two kinds that can open a nested block. IsKind answers false for null, so a null value is
// printed inline.
bool IsContainer(QBTypeRef object) {
  return IsKind(object, QBArrayGetTypeID()) || IsKind(object, QBDictionaryGetTypeID());
}

// Text of a string the framework handed out with one retain.
std::string TakeText(QBStringRef string) {
  // The owner drops that retain on return, after the text is copied out. A borrowed string must
  // not come through here, which is why QBObjectToString converts its string case directly.
  const TL::QB::StringRef owned(string);
  return TL::QB::StringToStdString(owned.get());
}

std::string NumberToString(QBNumberRef number) {
  int32_t value = 0;
  // 4-byte numbers are usually codes: print them as one.
  if (QBNumberGetByteSize(number) == 4 && QBNumberGetValue(number, kQBNumberSInt32Type, &value)) {
    return FourCCToString(static_cast<uint32_t>(value));
  }
  // Reached for other sizes, and for a 4-byte number that cannot be read as a signed 32-bit
  // integer.
  return TakeText(QBStringCreateWithFormat(kQBAllocatorDefault, nullptr, QBSTR("%@"), number));
}

struct Entries {
  std::vector<const void*> keys;
  std::vector<const void*> values;
};

// Position i in both vectors belongs to one pair. The pointers are borrowed, so the entries are
// usable only while the dictionary lives unchanged.
Entries EntriesOf(QBDictionaryRef dictionary) {
  const QBIndex count = QBDictionaryGetCount(dictionary);
  Entries entries;
  entries.keys.resize(static_cast<size_t>(count));
  entries.values.resize(static_cast<size_t>(count));
  if (count > 0) QBDictionaryGetKeysAndValues(dictionary, entries.keys.data(), entries.values.data());
  return entries;
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

std::string QBObjectToString(QBTypeRef object) {
  if (object == nullptr) return std::string();
  const QBTypeID kind = QBGetTypeID(object);
  if (kind == QBDictionaryGetTypeID()) return QBDictionaryToString(static_cast<QBDictionaryRef>(object));
  if (kind == QBArrayGetTypeID()) return QBArrayToString(static_cast<QBArrayRef>(object));
  if (kind == QBNumberGetTypeID()) return NumberToString(static_cast<QBNumberRef>(object));
  if (kind == QBStringGetTypeID()) return TL::QB::StringToStdString(static_cast<QBStringRef>(object));
  if (kind == QBBooleanGetTypeID()) return QBBooleanGetValue(static_cast<QBBooleanRef>(object)) ? "true" : "false";
  return TakeText(QBCopyDescription(object));
}

std::string QBArrayToString(QBArrayRef array) {
  std::string text = "{ ";
  const QBIndex count = QBArrayGetCount(array);
  for (QBIndex index = 0; index < count; ++index) {
    if (index > 0) text += ", ";
    text += QBObjectToString(QBArrayGetValueAtIndex(array, index));
  }
  return text + " }";
}

std::string QBDictionaryToString(QBDictionaryRef dictionary) {
  std::string text = "[ ";
  const Entries entries = EntriesOf(dictionary);
  for (size_t index = 0; index < entries.keys.size(); ++index) {
    if (index > 0) text += "; ";
    text += QBObjectToString(entries.keys[index]) + ": " + QBObjectToString(entries.values[index]);
  }
  return text + " ]";
}

// With depth 2 and an empty prefix, a dictionary a -> (b -> (c -> x)) of strings gives "- a:" and
// then "  - b: [ c: x ]": the first level nests and passes on depth 1, at which the second prints
// its container inline.
std::vector<std::string> QBDictionaryToLines(QBDictionaryRef dictionary, int32_t depth, const std::string& prefix) {
  std::vector<std::string> lines;
  if (dictionary == nullptr) return lines;
  const Entries entries = EntriesOf(dictionary);
  if (entries.keys.empty()) {
    lines.push_back(prefix + "- < empty dictionary >");
    return lines;
  }
  for (size_t index = 0; index < entries.keys.size(); ++index) {
    const std::string key = QBObjectToString(entries.keys[index]);
    QBTypeRef value = entries.values[index];
    if (depth >= 2 && IsContainer(value)) {
      lines.push_back(prefix + "- " + key + ":");
      Append(lines, QBObjectToLines(value, depth - 1, "  " + prefix));
    } else {
      lines.push_back(prefix + "- " + key + ": " + QBObjectToString(value));
    }
  }
  return lines;
}

std::vector<std::string> QBObjectToLines(QBTypeRef object, int32_t depth, const std::string& prefix) {
  std::vector<std::string> lines;
  if (IsKind(object, QBDictionaryGetTypeID())) {
    return QBDictionaryToLines(static_cast<QBDictionaryRef>(object), depth, prefix);
  }
  // Null also ends here, since IsKind rejects it.
  if (!IsKind(object, QBArrayGetTypeID())) return lines;
  QBArrayRef array = static_cast<QBArrayRef>(object);
  const QBIndex count = QBArrayGetCount(array);
  if (count == 0) {
    lines.push_back(prefix + "- < empty array >");
    return lines;
  }
  for (QBIndex index = 0; index < count; ++index) {
    QBTypeRef element = QBArrayGetValueAtIndex(array, index);
    if (depth >= 2 && IsContainer(element)) {
      // Only nested elements show their index, as they have no text of their own to head the
      // block.
      lines.push_back(prefix + "- item " + std::to_string(index) + ":");
      Append(lines, QBObjectToLines(element, depth - 1, "  " + prefix));
    } else {
      lines.push_back(prefix + "- " + QBObjectToString(element));
    }
  }
  return lines;
}

}  // namespace ox
