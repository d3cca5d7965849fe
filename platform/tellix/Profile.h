#pragma once
// Product profile file access shared by the capability and driver-framework stand-ins.
// Stateless helpers; any thread may call them. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include "tellix/ProfileKeys.h"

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

// ORVEX_PRODUCT_PROFILE when set and not empty, else the phone's profile of the data folder
// beside the library (the install's, or the build tree's: fennick/LoadedFile.h).
std::string ResolveProfilePath();

// A top-level section of a profile and the keys its reader knows (null: the reader checks it).
struct ProfileSection {
    const char* name;
    const KeyTree* keys;
};

// Reads and parses a profile; the top level must be a JSON object of known sections, each of
// the sections given holding only the keys its tree knows. Refuses a file that is not a regular
// file or is larger than kMaxJsonTextBytes, and what FindJsonTextFault finds.
nlohmann::json ReadProfileDocument(const std::string& path, std::initializer_list<ProfileSection> sections = {});

// The same checks on a profile given as text ("profile text" in the messages).
nlohmann::json ParseProfileText(const std::string& text, std::initializer_list<ProfileSection> sections = {});

// Throws ProfileError "<origin>:<line>: <what>" for the first key tree does not know in value
// (at place at of the document text, which gives the line; no line when text does not hold it,
// and only <what> for an empty origin).
void CheckKeys(const nlohmann::json& value, const KeyTree& tree, const std::string& origin, std::string_view text,
               JsonPath at = {});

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
