// Text forms of framework objects for log lines and state dumps: one line, or indented lines.
// Free functions without state; any thread except IO threads (they allocate). The caller keeps
// the printed objects alive and unchanged while they are printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fennick/QBArray.h"
#include "fennick/QBBase.h"
#include "fennick/QBDictionary.h"

namespace ox {

// Null objects give the empty forms: "", "{  }" and "[  ]".
std::string QBObjectToString(QBTypeRef object);
std::string QBArrayToString(QBArrayRef array);
std::string QBDictionaryToString(QBDictionaryRef dictionary);

// "- key: value" lines; containers below depth 2 print on one line, deeper ones as nested lines
// under "  " + prefix.
std::vector<std::string> QBDictionaryToLines(QBDictionaryRef dictionary, int32_t depth, const std::string& prefix);
// Lines of a dictionary or an array; any other object gives none.
std::vector<std::string> QBObjectToLines(QBTypeRef object, int32_t depth, const std::string& prefix);

}  // namespace ox
