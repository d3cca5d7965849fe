#pragma once
// Product profile file access shared by the capability and driver-framework stand-ins.
// Stateless helpers; any thread may call them. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tellix {

using Bytes = std::vector<std::uint8_t>;

// A profile that cannot be read or does not have the expected shape. The message names
// the file and, for JSON syntax errors, the line and column.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ORVEX_PRODUCT_PROFILE when set and not empty, else the compiled-in default profile.
std::string ResolveProfilePath();

// Reads and parses a profile; the top level must be a JSON object. Refuses a file that is not a
// regular file or is larger than kMaxJsonTextBytes, and what FindJsonTextFault finds.
nlohmann::json ReadProfileDocument(const std::string& path);

// JSON that the parser would take badly: nesting deeper than kMaxJsonDepth (parsing, copying and
// walking a value recurse), numbers beyond the double range (a range error, not a parse error)
// and a key given twice in one object (the parser would keep the last silently).
inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonTextBytes = 64u << 20;
struct JsonTextFault {
    std::size_t offset = 0;  // byte offset into the text
    std::string what;
};
// The first such place in text, scanning linearly; does not need text to be valid JSON.
bool FindJsonTextFault(std::string_view text, JsonTextFault* fault);

// Parses JSON text after that check. Throws ProfileError "<origin> is not valid JSON at line L,
// column C: ..." on a fault or a syntax error.
nlohmann::json ParseJsonText(const std::string& text, const std::string& origin);

// "0a 1B:ff" style hex: digits in pairs; spaces, tabs, newlines and ':' are ignored.
// Throws std::invalid_argument on any other character or an odd number of digits.
Bytes ParseHexBytes(std::string_view text);
std::string FormatHexBytes(const Bytes& bytes);

}  // namespace tellix
