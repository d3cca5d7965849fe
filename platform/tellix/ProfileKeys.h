#pragma once
// The keys a JSON document's objects may hold and the kinds of value each takes, so that a reader
// refuses a misspelt key or a value of the wrong type with its place (path and line) before it
// reads: a typo never silently falls back to a default. Also the nearest known key, for the
// message, and the text scanning that finds a path's line. Trees are built once by the reader
// that owns a section, then only read; any thread. Nothing here runs on an IO thread.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tellix {

// A place in a JSON document: object keys and array indices from the top down.
struct JsonPathStep {
    std::string key;
    std::size_t index = 0;
    bool isIndex = false;
};
using JsonPath = std::vector<JsonPathStep>;

// "services"."bluetooth"[0]."uid" (each key as QuotedText gives it)
std::string JsonPathText(const JsonPath& path);
JsonPath operator+(JsonPath head, const JsonPath& tail);

// What a message echoes of a document is cut: a key or a value of megabytes is not repeated.
inline constexpr std::size_t kMaxEchoBytes = 64;
// The first at most maxBytes bytes of text, not ending inside a UTF-8 character.
std::string_view CharacterPrefix(std::string_view text, std::size_t maxBytes);
// How every line shows a name or a value, so that it stays on its line, reads back, and two texts
// never print alike: text in double quotes, escaped as JSON escapes a string (\" \\ \b \f \n \r \t,
// \u00xx for the other control characters), DEL and U+0080 to U+009F (which a terminal may take
// for commands) as \u00xx too, and each byte that is no part of a UTF-8 character as \xhh. The
// result is UTF-8 on one line, and JSON but for the \x escapes.
std::string JsonQuoted(std::string_view text);
// text in double quotes as JsonQuoted writes it, its first kMaxEchoBytes bytes and "..." after a longer one.
std::string QuotedText(std::string_view text);
// A name or a value as a printed line shows it: as it is when JsonQuoted leaves it unchanged
// between its quotes (nothing to escape, no quote, no backslash), else JsonQuoted, so that a
// newline in it never ends its line and what is printed reads back: bare text never begins with a
// quote. A text longer than maxBytes (an echo of input: kMaxEchoBytes) keeps only as many, quoted,
// then "...".
std::string PrintedText(std::string_view text, std::size_t maxBytes = std::string_view::npos);
// A name in single quotes, as messages hold a file or an argument: its printed form, the quoted
// one also when it holds a single quote, so that no quote in it reads as the end: 'a.json',
// '"a' b.json"'.
std::string SingleQuoted(std::string_view text);
// How a line made of space-separated fields shows a name: in its printed form, quoted also when it
// holds a blank (a space, or a Unicode one that a reader splitting at white space splits at) or
// the joiner the line puts between it and what follows (the ':' of "subsystem:category" and of
// "file:line", the ')' closing a step's op), is empty, or could be taken for a mark of the line
// ("-" for none, a "[...]" tag), so that the fields stay apart and read back; the log's own form
// (logging::FieldName). A name longer than maxBytes is cut as PrintedText cuts.
std::string FieldText(std::string_view name, char joiner = ' ', std::size_t maxBytes = std::string_view::npos);
// A float as the shortest text that reads back as it: two numbers never print alike.
std::string ShortestText(double number);
std::string ShortestText(float number);
// The text a whole printed form stands for (PrintedText or JsonQuoted of it): a quoted one read as
// JSON reads a string, \xhh standing for the byte hh; a bare one as it is. False for what no text
// prints as.
bool ReadPrintedText(std::string_view printed, std::string* text);
// text with each control character and each byte of no character escaped as JsonQuoted escapes
// them, and nothing else: the names a message holds in their printed forms are left as they are.
std::string EscapedControls(std::string_view text);
// A JSON value as dump() writes it on one line, each string (and key) as JsonQuoted writes it.
std::string PrintedJson(const nlohmann::json& value);
// A JSON value as JSON, every string held as it is but for two kinds, held in their printed form
// (JsonQuoted), so that a record keeps every text apart: one that is not UTF-8, which JSON cannot
// hold, and one that is itself the quoted printed form of a text held so.
std::string RecordJson(const nlohmann::json& value);
// A value as JSON writes it, cut as QuotedText cuts.
std::string ValueText(const nlohmann::json& value);
// Text of the document that needs no escaping (a number as it is written), cut as ValueText cuts.
std::string EchoText(std::string_view text);

// The text of a JSON string from its quoted form ("a\u0062" -> "ab"); false for one that is not
// JSON. Needs no more of the document than the string.
bool DecodeJsonString(std::string_view quoted, std::string* text);

// A value as a message shows it (ValueText), and each number in it (the value itself, or one in an
// array or an object) as text (which parsed as JSON) gives it at path when text holds it there:
// 5.12e2 stays 5.12e2, never 512.0, [1E2] stays [1E2], and -3.5e38 keeps its sign. Every refusal
// of a value whose text is known prints it so.
std::string ValueTextIn(const nlohmann::json& value, std::string_view text, const JsonPath& path);
// The same, whole: for a line that must say all of the value (what a failed expectation expected).
std::string PrintedJsonIn(const nlohmann::json& value, std::string_view text, const JsonPath& path);

// A fault of a value whose place is known only in part where it is found: each caller that knows
// more of the place puts its part in front (AtPath), and the reader of the whole document names
// the file and the line (ProfileDocument::Fail). what() is "<path>: <what>" ("<what>" at the top).
// A fault made with the value it refuses ("<value> is not a 32-bit float", or the value between a
// lead and a tail) prints it as the text gives it where a reader has the text (WhatIn).
class JsonPathError : public std::invalid_argument {
public:
    JsonPathError(JsonPath path, std::string what);
    JsonPathError(JsonPath path, const nlohmann::json& value, const std::string& why);
    JsonPathError(JsonPath path, std::string lead, const nlohmann::json& value, std::string tail);
    const JsonPath& Path() const { return mPath; }
    const std::string& What() const { return mWhat; }
    // What(), with the value that stands at at + Path() in text (which parsed as JSON) shown as
    // ValueTextIn shows it.
    std::string WhatIn(std::string_view text, const JsonPath& at) const;
    void Prepend(const JsonPath& head);
    const char* what() const noexcept override { return mText.c_str(); }

private:
    JsonPath mPath;
    std::string mWhat;
    // For a fault made with its value: the value and the words around it.
    bool mValued = false;
    nlohmann::json mValue;
    std::string mLead;
    std::string mTail;
    std::string mText;
};

[[noreturn]] void FailAt(JsonPath path, std::string what);

// How a type's values are named in a refusal: "an unsigned 8-bit integer", "a 32-bit float",
// "a number" (a double).
template <typename T>
std::string NumberTypeName() {
    if constexpr (std::is_same_v<T, float>) {
        return "a 32-bit float";
    } else if constexpr (std::is_same_v<T, double>) {
        return "a number";
    } else {
        return std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") + std::to_string(8 * sizeof(T)) +
               "-bit integer";
    }
}

// Whether T (float or double) holds the JSON integer value exactly; its conversion rounds the others.
template <typename T>
bool HoldsInteger(const nlohmann::json& value) {
    const T most = std::ldexp(T(1), 64);
    if (value.is_number_unsigned()) {
        const std::uint64_t u = value.get<std::uint64_t>();
        const T t = static_cast<T>(u);
        return t < most && static_cast<std::uint64_t>(t) == u;
    }
    const std::int64_t v = value.get<std::int64_t>();
    const T t = static_cast<T>(v);
    return t >= -most / 2 && t < most / 2 && static_cast<std::int64_t>(t) == v;
}

// A JSON number as a value of T (an integer of at most 64 bits, float or double), as every reader
// of scenarios and profiles reads one. An integer is a JSON integer within T's range: a fraction
// is refused, 1.0 too (an integer beyond 64 bits, which JSON would read as a fraction, is refused
// with the text: FindJsonTextFault). A float is any number that becomes a finite T as the
// conversion rounds it (the largest float's shortest text among them), unless it is not 0 and
// becomes 0, or is written as an integer that T does not hold exactly (16777217 as a float).
// False with *why ("is not an unsigned 8-bit integer") when it does not fit.
template <typename T>
bool ReadNumber(const nlohmann::json& value, T* out, std::string* why) {
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a number type");
    *why = "is not " + NumberTypeName<T>();
    if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) return false;
        if (value.is_number_integer() && !HoldsInteger<T>(value)) {
            *why = std::string("is an integer that ") + (std::is_same_v<T, float> ? "a 32-bit float" : "a double") +
                   " cannot hold exactly";
            return false;
        }
        const double d = value.get<double>();
        if (!std::isfinite(d)) return false;
        if constexpr (std::is_same_v<T, float>) {
            // Halfway from the largest float to the next power of two rounds to an infinity.
            const double limit = static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
            if (!(std::fabs(d) < limit)) {
                *why = "is beyond a 32-bit float's range";
                return false;
            }
            constexpr float kMost = std::numeric_limits<float>::max();
            const float f = std::fabs(d) > kMost ? (d > 0 ? kMost : -kMost) : static_cast<float>(d);
            if (f == 0.0f && d != 0.0) {
                *why = "is not 0 but becomes 0 as a 32-bit float";
                return false;
            }
            *out = f;
        } else {
            *out = d;
        }
        return true;
    } else {
        if (value.is_number_unsigned()) {
            const std::uint64_t u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
            *out = static_cast<T>(u);
            return true;
        }
        if (!value.is_number_integer()) return false;
        const std::int64_t v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    }
}

// ReadNumber's value, or a JsonPathError that shows value with why, for its caller to place.
template <typename T>
T NumberAs(const nlohmann::json& value) {
    T out{};
    std::string why;
    if (!ReadNumber(value, &out, &why)) throw JsonPathError({}, value, why);
    return out;
}

// read(), a JsonPathError it throws placed below head.
template <typename F>
decltype(auto) AtPath(const JsonPath& head, F&& read) {
    try {
        return std::forward<F>(read)();
    } catch (JsonPathError& e) {
        e.Prepend(head);
        throw;
    }
}

// On text that parsed as JSON: the index after the white space at i, and after the value at i.
std::size_t SkipJsonSpace(std::string_view text, std::size_t i);
std::size_t SkipJsonValue(std::string_view text, std::size_t i);

// Line ends of a text: LF, CRLF (one, at its LF) and a bare CR, so that every editor's lines are
// the lines a message names. The line ends in [from, to) (each clamped to the text); a CR at to - 1
// whose LF is at to is counted with that LF, so that counts of adjoining ranges add up.
std::size_t CountLineEnds(std::string_view text, std::size_t from, std::size_t to);
// Line and column, both from 1, of a byte offset (one beyond the text: its end); the column counts
// bytes since the last line end.
void LineAndColumn(std::string_view text, std::size_t offset, std::size_t* line, std::size_t* column);

// Byte offset in text (which parsed as JSON) of the path's last key, or of its last element;
// npos when the path is not there.
std::size_t FindJsonPathOffset(std::string_view text, const JsonPath& path);
// The text of the value at path in text (which parsed as JSON); empty when the path is not there.
std::string_view JsonValueText(std::string_view text, const JsonPath& path);

// The known key that key most likely meant (a letter or two off, or another case); empty when
// none is that close, and for a key longer than kMaxSuggestedKeyBytes (no name is that long, and
// the search stays short).
inline constexpr std::size_t kMaxSuggestedKeyBytes = 64;
std::string NearestKey(std::string_view key, const std::vector<std::string>& known);

class KeyTree {
public:
    // What a value may be: any of the bits given.
    enum : unsigned {
        kNull = 1u,
        kBoolean = 2u,
        kInteger = 4u,
        kNumber = 4u | 8u,  // an integer or a fraction
        kString = 16u,
        kObject = 32u,
        kArray = 64u,
        kAnything = 127u,
    };

    explicit KeyTree(unsigned types = kAnything) : mTypes(types) {}

    // A key an object may hold, and what it holds; an object with keys given holds no other.
    KeyTree& Key(std::string name, KeyTree value);
    // A key the object must hold.
    KeyTree& Require(std::string name, KeyTree value);
    // An integer value lies in [low, high].
    KeyTree& Range(std::int64_t low, std::int64_t high);
    // A number value (an integer or a fraction) lies in [low, high].
    KeyTree& NumberRange(double low, double high);
    // A string value is one of these.
    KeyTree& OneOf(std::vector<std::string> texts);
    // What every member holds of an object whose keys are data.
    KeyTree& Values(KeyTree value);
    // What every element of an array holds.
    KeyTree& Elements(KeyTree element);

    // The first key this tree does not know in value, a value of a kind it does not take, out of
    // its range or not among its texts, or a required key missing: false, with the place and, in
    // *what, what is wrong ("unknown key ...", "... is a string, not 7", "... is 9, not an integer
    // in [0, 3]", "... has no "uid""). A value is shown as ValueTextIn shows it in text, the JSON
    // text value stands in at *place (empty: none known). Walks at most as deep as the document
    // (which the parser bounds); each key is looked up among a fixed few.
    bool Check(const nlohmann::json& value, JsonPath* place, std::string* what, std::string_view text = {}) const;

private:
    bool CheckScalar(const nlohmann::json& value, const JsonPath& place, std::string* what,
                     std::string_view text) const;

    unsigned mTypes;
    bool mRanged = false;
    std::int64_t mLow = 0;
    std::int64_t mHigh = 0;
    bool mNumberRanged = false;
    double mNumberLow = 0;
    double mNumberHigh = 0;
    std::vector<std::string> mTexts;
    std::vector<std::pair<std::string, KeyTree>> mKeys;
    std::vector<std::string> mRequired;
    std::shared_ptr<const KeyTree> mValues;
    std::shared_ptr<const KeyTree> mElements;
};

}  // namespace tellix
