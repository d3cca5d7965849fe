#pragma once
// Product profile file access shared by the capability and driver-framework stand-ins.
// Stateless helpers; any thread may call them. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include "tellix/ProfileKeys.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tellix {

using Bytes = std::vector<std::uint8_t>;

// A profile that cannot be read or does not have the expected shape. The message names the
// file, the line and the key's path (ProfileDocument::Fail), or for a fault of its text the line
// and column ("<path>:<line>: not valid JSON at column <column>: <what>"; "<path>:<line>: column
// <column>: <what>" for JSON that the host does not take: FindJsonTextFault).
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

// A parsed profile with its text, so that any reader can say where in the file a value stands.
struct ProfileDocument {
    std::string origin;  // the file's path as a line prints it, "profile text", or empty (no file to name)
    std::string text;
    nlohmann::json root;

    // "<origin>:<line>" of the place, or of the nearest place above it that the text holds (the
    // key of a default left out); "<origin>" when none is.
    std::string Where(const JsonPath& at) const;
    // Throws ProfileError "<origin>:<line>: <path>: <what>" (without what origin lacks).
    [[noreturn]] void Fail(const JsonPath& at, const std::string& what) const;
    // The same for a fault found below at; a number's as the text gives it.
    [[noreturn]] void Fail(const JsonPath& at, const JsonPathError& fault) const;
    // Throws ProfileError "<origin>:<line>: <what>" for the first fault tree finds in value, which
    // stands at at, a number as the text gives it.
    void Check(const nlohmann::json& value, const KeyTree& tree, JsonPath at = {}) const;
    // read(), a JsonPathError it throws placed below at and thrown as a ProfileError.
    template <typename F>
    decltype(auto) Read(const JsonPath& at, F&& read) const {
        try {
            return std::forward<F>(read)();
        } catch (const JsonPathError& e) {
            Fail(at, e);
        }
    }
};
using ProfileDocumentRef = std::shared_ptr<const ProfileDocument>;

// Reads and parses a profile; the top level must be a JSON object of known sections, each of
// the sections given holding only the keys its tree knows. Refuses a file that is not a regular
// file or is larger than kMaxJsonTextBytes, and what FindJsonTextFault finds. The document last
// read is kept: the same text at the same path is not parsed again, and a section is checked once.
ProfileDocumentRef ReadProfileDocument(const std::string& path, std::initializer_list<ProfileSection> sections = {});

// The same checks on a profile given as text ("profile text" in the messages).
ProfileDocumentRef ParseProfileText(const std::string& text, std::initializer_list<ProfileSection> sections = {});

// A value given with no file to name (a scenario's step) checked against keys: ProfileError with
// the first fault, naming its place in the value. text, when known, is the value's JSON text, from
// which a number at fault is printed.
void CheckValue(const nlohmann::json& value, const KeyTree& keys, std::string_view text = {});

// JSON that the parser would take badly, which the host does not take: nesting deeper than
// kMaxJsonDepth (parsing, copying and walking a value recurse), numbers beyond the double range (a
// range error, not a parse error) or so near 0 that a double takes them for 0 though they are not
// (1e-400), an integer beyond 64 bits (above UINT64_MAX or below INT64_MIN: the parser would take
// it for the nearest double, another number), a key given twice in one object (the parser would
// keep the last silently) and a NUL escaped in a string (\u0000: a name taken as a C string would
// end there). And a NUL byte anywhere, in a string too, which is no JSON (the parser would stop
// there and take what went before).
inline constexpr std::size_t kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonTextBytes = 64u << 20;
struct JsonTextFault {
    std::size_t offset = 0;  // byte offset into the text
    std::string what;
    bool isJson = false;  // the text is JSON there; what it holds is what the host does not take
};
// The first such place in text, scanning linearly; does not need text to be valid JSON. One that
// is JSON (all but the NUL byte) is only where the text is JSON up to it and at it: else the
// parser's fault, which comes first, is named in its place (a syntax error, not isJson).
bool FindJsonTextFault(std::string_view text, JsonTextFault* fault);

// The parser's own words for its fault, after its "[json.exception...] parse error at line L, column
// C: "; what it last read (a whole string token, of any length), when long, cut as QuotedText cuts it.
std::string JsonParserErrorText(const char* what);

// Parses JSON text that is no file after that check. Throws ProfileError "<origin> is not valid
// JSON at line L, column C: ..." on a fault or a syntax error ("<origin>: line L, column C: ..."
// on JSON that the host does not take).
nlohmann::json ParseJsonText(const std::string& text, const std::string& origin);

// "0a 1B:ff" style hex: digits in pairs; spaces, tabs, newlines and ':' are ignored.
// Throws std::invalid_argument on any other character or an odd number of digits.
Bytes ParseHexBytes(std::string_view text);
std::string FormatHexBytes(const Bytes& bytes);

}  // namespace tellix
