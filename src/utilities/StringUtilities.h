// The one text form of each value that log lines and state dumps print, two vocabulary tables
// and helpers on lists of 32-bit values.
// Free functions without state, any thread except IO threads (they allocate).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class VLQBString;

std::string FourCCToString(uint32_t code);
std::string StatusToString(int32_t status);
std::string PropertyAddressToString(const CorvailPropertyAddress& address);
std::string StreamFormatToString(const CorvailStreamBasicDescription& format);
std::string StreamRangedFormatToString(const CorvailStreamRangedDescription& format);
std::string ChannelLayoutToString(const CorvailChannelLayout& layout);
std::string OXStreamUsageToString(const CorvailStreamUsage& usage);
std::string UInt32VectorToString(const uint32_t* begin, const uint32_t* end);
std::string UInt32VectorToString(const std::vector<uint32_t>& values);
std::string FourCCListToString(const uint32_t* begin, const uint32_t* end);
std::string FourCCListToString(const std::vector<uint32_t>& codes);
// Up to 8 four-character codes separated by blanks or commas; a token of another length is
// skipped (logged) and still counts towards the 8.
std::vector<uint32_t> ParseFourCCList(const std::string& text);
std::string FourCCSetToString(const std::set<uint32_t>& codes);

namespace detail {
inline std::string PortText(const std::string& text) { return text; }
inline std::string PortText(const TL::QB::StringRef& text) { return QBStringToStdString(text.get()); }
std::string PortText(const VLQBString& text);
std::string JoinPortTexts(const std::vector<std::string>& texts);
}  // namespace detail

// Names (useNames) or UIDs of the ports in list order. A port needs only CopyName and CopyUID,
// each returning a copy of its text (std::string or an owning string reference) taken under the
// port's own lock.
template <class PortType>
std::string PortListToString(const std::vector<std::shared_ptr<PortType>>& ports, bool useNames) {
  std::vector<std::string> texts;
  texts.reserve(ports.size());
  for (const auto& port : ports) {
    texts.push_back(useNames ? detail::PortText(port->CopyName()) : detail::PortText(port->CopyUID()));
  }
  return detail::JoinPortTexts(texts);
}

// The fixed UID of a virtual device type; std::logic_error for a type outside the table.
const char* OXTDeviceTypeToUID(uint32_t deviceType);
bool IsKnownPortType(uint32_t portType);

void AppendUniqueUInt32(std::vector<uint32_t>& values, uint32_t value);
// The value is one of the listed codes.
inline bool IsOneOf(uint32_t value, std::initializer_list<uint32_t> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}
std::vector<uint32_t> MakeUniqueUInt32Vector(const uint32_t* values, size_t count);

}  // namespace ox
