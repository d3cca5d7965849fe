#include "tellix/ProfileKeys.h"

#include "log/Printed.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iomanip>
#include <map>
#include <sstream>

namespace tellix {

namespace {

std::size_t SkipJsonString(std::string_view t, std::size_t i) {
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '"') {
            return i + 1;
        }
    }
    return t.size();
}

// A key as the parser reads it, from its quoted text (empty for a malformed one).
std::string KeyText(std::string_view quoted) {
    std::string text;
    return DecodeJsonString(quoted, &text) ? text : std::string();
}

// The characters of text, ASCII letters in lower case: a byte of no character counts as one.
std::u32string Lower(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code = static_cast<unsigned char>(text[i]);
        const std::size_t length = logging::Utf8CharacterAt(text, i, &code);
        out += static_cast<char32_t>(code < 0x80 ? std::tolower(static_cast<int>(code)) : code);
        i += length == 0 ? 1 : length;
    }
    return out;
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours) from a to b, in characters;
// both short.
std::size_t Distance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

std::string NumberText(double value) {
    std::ostringstream text;
    text << std::setprecision(15) << value;
    return text.str();
}

// "a", "a or b", "a, b or c"
std::string OrList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

std::string TextsText(const std::vector<std::string>& texts) {
    std::vector<std::string> quoted;
    for (const std::string& text : texts) quoted.push_back(QuotedText(text));
    return OrList(quoted);
}

unsigned TypeOf(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return KeyTree::kNull;
    case nlohmann::json::value_t::boolean: return KeyTree::kBoolean;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return KeyTree::kInteger;
    case nlohmann::json::value_t::number_float: return KeyTree::kNumber & ~KeyTree::kInteger;
    case nlohmann::json::value_t::string: return KeyTree::kString;
    case nlohmann::json::value_t::object: return KeyTree::kObject;
    case nlohmann::json::value_t::array: return KeyTree::kArray;
    default: return 0;
    }
}

std::string TypesText(unsigned types) {
    std::vector<std::string> kinds;
    if (types & KeyTree::kObject) kinds.push_back("an object");
    if (types & KeyTree::kArray) kinds.push_back("an array");
    if (types & KeyTree::kString) kinds.push_back("a string");
    if ((types & KeyTree::kNumber) == KeyTree::kNumber) {
        kinds.push_back("a number");
    } else if (types & KeyTree::kInteger) {
        kinds.push_back("an integer");
    }
    if (types & KeyTree::kBoolean) kinds.push_back("true or false");
    if (types & KeyTree::kNull) kinds.push_back("null");
    return OrList(kinds);
}

}  // namespace

std::string JsonPathText(const JsonPath& path) {
    if (path.empty()) return "the document";
    std::string text;
    for (const JsonPathStep& step : path) {
        if (step.isIndex) {
            text += "[" + std::to_string(step.index) + "]";
        } else {
            if (!text.empty()) text += ".";
            text += QuotedText(step.key);
        }
    }
    return text;
}

JsonPath operator+(JsonPath head, const JsonPath& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

std::string_view CharacterPrefix(std::string_view text, std::size_t maxBytes) {
    std::size_t cut = std::min(text.size(), maxBytes);
    // Not inside a character: back to the start of the one the cut falls in.
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

namespace {

bool IsUtf8(std::string_view text) {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = logging::Utf8CharacterAt(text, i, &code);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::uint32_t code, std::string* out) {
    const auto byte = [out](std::uint32_t b) { *out += static_cast<char>(b); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | code >> 6);
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | code >> 12);
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | code >> 18);
        byte(0x80 | (code >> 12 & 0x3F));
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The text between the quotes of a quoted printed form, from after its opening quote; the index
// after its closing quote, or npos where it is not one.
std::size_t ReadQuoted(std::string_view t, std::size_t i, std::string* out) {
    const auto hex = [&](std::size_t at, std::size_t digits, std::uint32_t* value) {
        if (at + digits > t.size()) return false;
        *value = 0;
        for (std::size_t k = at; k < at + digits; ++k) {
            const int v = HexDigit(t[k]);
            if (v < 0) return false;
            *value = *value << 4 | static_cast<std::uint32_t>(v);
        }
        return true;
    };
    for (; i < t.size(); ++i) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"') return i + 1;
        if (c < 0x20) return std::string_view::npos;
        if (c != '\\') {
            *out += t[i];
            continue;
        }
        if (++i >= t.size()) return std::string_view::npos;
        static constexpr std::string_view kEscapes = "\"\\/bfnrt";
        static constexpr char kMeant[] = "\"\\/\b\f\n\r\t";
        if (const std::size_t simple = kEscapes.find(t[i]); simple != std::string_view::npos) {
            *out += kMeant[simple];
            continue;
        }
        std::uint32_t code = 0;
        if (t[i] == 'x') {
            if (!hex(i + 1, 2, &code)) return std::string_view::npos;
            *out += static_cast<char>(code);
            i += 2;
            continue;
        }
        if (t[i] != 'u') return std::string_view::npos;
        if (!hex(i + 1, 4, &code)) return std::string_view::npos;
        i += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) return std::string_view::npos;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (i + 2 >= t.size() || t[i + 1] != '\\' || t[i + 2] != 'u' || !hex(i + 3, 4, &low) || low < 0xDC00 ||
                low > 0xDFFF) {
                return std::string_view::npos;
            }
            i += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
    }
    return std::string_view::npos;
}

// Whether a record holds the text in its printed form: a text that is not UTF-8, or the quoted
// printed form of one held so (of any depth), so that no text held as it is reads as another.
bool HeldPrinted(std::string_view text) {
    std::string current(text);
    while (IsUtf8(current)) {
        std::string inner;
        if (current.empty() || current.front() != '"' || !ReadPrintedText(current, &inner)) return false;
        current = std::move(inner);
    }
    return true;
}

// The text of each member of an object's text (which parsed as JSON) by its key; none for other text.
std::map<std::string, std::string_view> MemberTexts(std::string_view given) {
    std::map<std::string, std::string_view> members;
    if (given.empty() || given.front() != '{') return members;
    std::string key;
    for (std::size_t i = SkipJsonSpace(given, 1); i < given.size() && given[i] == '"';) {
        const std::size_t keyEnd = SkipJsonValue(given, i);
        if (!DecodeJsonString(given.substr(i, keyEnd - i), &key)) break;
        i = SkipJsonSpace(given, keyEnd);
        if (i >= given.size() || given[i] != ':') break;
        i = SkipJsonSpace(given, i + 1);
        const std::size_t end = SkipJsonValue(given, i);
        members[key] = given.substr(i, end - i);
        i = SkipJsonSpace(given, end);
        if (i < given.size() && given[i] == ',') i = SkipJsonSpace(given, i + 1);
    }
    return members;
}

// value as JSON on one line; given, when not empty, is the value's own JSON text, from which each
// number in it is written as that text writes it.
void AppendJson(const nlohmann::json& value, bool record, std::string_view given, std::string* out) {
    const auto appendString = [&](const std::string& text) {
        *out += record && HeldPrinted(text) ? JsonQuoted(JsonQuoted(text)) : JsonQuoted(text);
    };
    if (value.is_string()) {
        appendString(value.get_ref<const std::string&>());
    } else if (value.is_array()) {
        // Each element's text follows the one before it.
        if (!given.empty() && given.front() != '[') given = {};
        std::size_t at = given.empty() ? 0 : SkipJsonSpace(given, 1);
        *out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) *out += ',';
            const std::size_t end = given.empty() ? 0 : SkipJsonValue(given, at);
            AppendJson(value[i], record, given.substr(at, end - at), out);
            if (given.empty()) continue;
            at = SkipJsonSpace(given, end);
            if (at < given.size() && given[at] == ',') at = SkipJsonSpace(given, at + 1);
        }
        *out += ']';
    } else if (value.is_object()) {
        const std::map<std::string, std::string_view> members = MemberTexts(given);
        *out += '{';
        bool first = true;
        for (const auto& item : value.items()) {
            if (!first) *out += ',';
            first = false;
            appendString(item.key());
            *out += ':';
            const auto member = members.find(item.key());
            AppendJson(item.value(), record, member == members.end() ? std::string_view() : member->second, out);
        }
        *out += '}';
    } else if (value.is_number() && !given.empty() &&
               given.find_first_not_of("0123456789+-.eE") == std::string_view::npos &&
               nlohmann::json::parse(given.begin(), given.end(), nullptr, false) == value) {
        *out += given;  // the number's own text, which needs no escaping
    } else {
        *out += value.dump();  // a number, true, false or null: no text in it
    }
}

}  // namespace

namespace {

template <typename F>
std::string ShortestOf(F number) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, number);
    return std::string(text, written.ptr);
}

}  // namespace

std::string ShortestText(double number) { return ShortestOf(number); }
std::string ShortestText(float number) { return ShortestOf(number); }

std::string JsonQuoted(std::string_view text) { return logging::QuotedText(text); }

std::string SingleQuoted(std::string_view text) {
    const bool quote = text.find('\'') != std::string_view::npos;
    return "'" + (quote ? JsonQuoted(text) : PrintedText(text)) + "'";
}

std::string QuotedText(std::string_view text) {
    const std::string_view kept = CharacterPrefix(text, kMaxEchoBytes);
    const std::string quoted = JsonQuoted(kept);
    return kept.size() < text.size() ? quoted + "..." : quoted;
}

std::string PrintedText(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes) return JsonQuoted(CharacterPrefix(text, maxBytes)) + "...";
    std::string quoted = JsonQuoted(text);
    // Every escape is longer than what it stands for.
    if (!text.empty() && quoted.size() == text.size() + 2) return std::string(text);
    return quoted;
}

std::string FieldText(std::string_view name, char joiner, std::size_t maxBytes) {
    return logging::FieldName(name, joiner, maxBytes);
}

bool ReadPrintedText(std::string_view printed, std::string* text) {
    text->clear();
    if (printed.empty() || printed.front() != '"') {
        // A bare form is one PrintedText leaves as it is.
        if (printed.empty() || PrintedText(printed).size() != printed.size()) return false;
        text->assign(printed);
        return true;
    }
    if (ReadQuoted(printed, 1, text) == printed.size()) return true;
    text->clear();
    return false;
}

std::string EscapedControls(std::string_view text) { return logging::EscapedControls(text); }

std::string PrintedJson(const nlohmann::json& value) {
    std::string out;
    AppendJson(value, false, {}, &out);
    return out;
}

std::string RecordJson(const nlohmann::json& value) {
    std::string out;
    AppendJson(value, true, {}, &out);
    return out;
}

std::string ValueText(const nlohmann::json& value) {
    if (value.is_string()) return QuotedText(value.get_ref<const std::string&>());
    return EchoText(PrintedJson(value));
}

std::string EchoText(std::string_view text) {
    // Not cut inside a character: the message stays UTF-8.
    const std::string_view kept = CharacterPrefix(text, kMaxEchoBytes);
    return kept.size() < text.size() ? std::string(kept) + "..." : std::string(text);
}

bool DecodeJsonString(std::string_view t, std::string* out) {
    out->clear();
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
    if (t.find('\\') == std::string_view::npos) {
        out->assign(t.substr(1, t.size() - 2));
        return true;
    }
    const nlohmann::json decoded = nlohmann::json::parse(t.begin(), t.end(), nullptr, false);
    if (!decoded.is_string()) return false;
    *out = decoded.get<std::string>();
    return true;
}

JsonPathError::JsonPathError(JsonPath path, std::string what)
    : std::invalid_argument(what), mPath(std::move(path)), mWhat(std::move(what)) {
    Prepend({});
}

JsonPathError::JsonPathError(JsonPath path, const nlohmann::json& value, const std::string& why)
    : JsonPathError(std::move(path), std::string(), value, " " + why) {}

JsonPathError::JsonPathError(JsonPath path, std::string lead, const nlohmann::json& value, std::string tail)
    : std::invalid_argument(lead + tail),
      mPath(std::move(path)),
      mWhat(lead + ValueText(value) + tail),
      mValued(true),
      mValue(value),
      mLead(std::move(lead)),
      mTail(std::move(tail)) {
    Prepend({});
}

void JsonPathError::Prepend(const JsonPath& head) {
    mPath.insert(mPath.begin(), head.begin(), head.end());
    mText = mPath.empty() ? mWhat : JsonPathText(mPath) + ": " + mWhat;
}

void FailAt(JsonPath path, std::string what) { throw JsonPathError(std::move(path), std::move(what)); }

std::size_t SkipJsonSpace(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
    return i;
}

std::size_t SkipJsonValue(std::string_view t, std::size_t i) {
    if (i >= t.size()) return i;
    if (t[i] == '"') return SkipJsonString(t, i);
    if (t[i] == '{' || t[i] == '[') {
        int depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                i = SkipJsonString(t, i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return i;
    }
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\n' && t[i] != '\r' &&
           t[i] != '\t') {
        ++i;
    }
    return i;
}

namespace {

// A CR ends a line only when no LF follows it: a CRLF ends at its LF.
bool EndsLine(std::string_view t, std::size_t i) {
    return t[i] == '\n' || (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n'));
}

}  // namespace

std::size_t CountLineEnds(std::string_view t, std::size_t from, std::size_t to) {
    to = std::min(to, t.size());
    std::size_t ends = 0;
    for (std::size_t i = from; i < to; ++i) ends += EndsLine(t, i) ? 1 : 0;
    return ends;
}

void LineAndColumn(std::string_view t, std::size_t offset, std::size_t* line, std::size_t* column) {
    offset = std::min(offset, t.size());
    *line = 1 + CountLineEnds(t, 0, offset);
    std::size_t lineStart = offset;
    while (lineStart > 0 && !EndsLine(t, lineStart - 1)) --lineStart;
    *column = 1 + offset - lineStart;
}

std::size_t FindJsonPathOffset(std::string_view t, const JsonPath& path) {
    std::size_t i = SkipJsonSpace(t, t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    for (std::size_t s = 0; s < path.size(); ++s) {
        const JsonPathStep& step = path[s];
        if (i >= t.size() || t[i] != (step.isIndex ? '[' : '{')) return std::string_view::npos;
        i = SkipJsonSpace(t, i + 1);
        bool found = false;
        for (std::size_t n = 0; !found && i < t.size() && t[i] != '}' && t[i] != ']'; ++n) {
            const std::size_t at = i;  // the key's quote, or the element
            bool match = step.isIndex && n == step.index;
            if (!step.isIndex) {
                const std::size_t keyEnd = SkipJsonValue(t, i);
                match = KeyText(t.substr(i, keyEnd - i)) == step.key;
                i = SkipJsonSpace(t, keyEnd);
                if (i >= t.size() || t[i] != ':') return std::string_view::npos;
                i = SkipJsonSpace(t, i + 1);
            }
            if (match && s + 1 == path.size()) return at;
            found = match;
            if (!found) {
                i = SkipJsonSpace(t, SkipJsonValue(t, i));
                if (i < t.size() && t[i] == ',') i = SkipJsonSpace(t, i + 1);
            }
        }
        if (!found) return std::string_view::npos;
    }
    return path.empty() ? i : std::string_view::npos;
}

std::string_view JsonValueText(std::string_view t, const JsonPath& path) {
    std::size_t i = FindJsonPathOffset(t, path);
    // A key's value follows its colon.
    if (i != std::string_view::npos && !path.empty() && !path.back().isIndex) {
        i = SkipJsonSpace(t, SkipJsonValue(t, i));
        i = i < t.size() && t[i] == ':' ? SkipJsonSpace(t, i + 1) : std::string_view::npos;
    }
    if (i == std::string_view::npos) return std::string_view();
    return t.substr(i, SkipJsonValue(t, i) - i);
}

std::string ValueTextIn(const nlohmann::json& value, std::string_view text, const JsonPath& path) {
    if (value.is_string() || text.empty()) return ValueText(value);
    return EchoText(PrintedJsonIn(value, text, path));
}

std::string PrintedJsonIn(const nlohmann::json& value, std::string_view text, const JsonPath& path) {
    std::string out;
    AppendJson(value, false, text.empty() ? std::string_view() : JsonValueText(text, path), &out);
    return out;
}

std::string JsonPathError::WhatIn(std::string_view t, const JsonPath& at) const {
    return mValued ? mLead + ValueTextIn(mValue, t, at + mPath) + mTail : mWhat;
}

std::string NearestKey(std::string_view key, const std::vector<std::string>& known) {
    if (key.size() > kMaxSuggestedKeyBytes) return std::string();
    const std::u32string wanted = Lower(key);
    std::string best;
    std::size_t bestDistance = 3;  // more edits than that is another word
    for (const std::string& candidate : known) {
        if (candidate.size() > 2 * kMaxSuggestedKeyBytes) continue;
        const std::u32string lowered = Lower(candidate);
        // Each edit changes the length by one at most.
        const std::size_t longer = std::max(wanted.size(), lowered.size());
        if (longer - std::min(wanted.size(), lowered.size()) >= bestDistance) continue;
        const std::size_t d = Distance(wanted, lowered);
        if (d < bestDistance && 3 * d <= longer) {
            best = candidate;
            bestDistance = d;
        }
    }
    return best;
}

KeyTree& KeyTree::Key(std::string name, KeyTree value) {
    mKeys.emplace_back(std::move(name), std::move(value));
    return *this;
}

KeyTree& KeyTree::Require(std::string name, KeyTree value) {
    mRequired.push_back(name);
    return Key(std::move(name), std::move(value));
}

KeyTree& KeyTree::Range(std::int64_t low, std::int64_t high) {
    mRanged = true;
    mLow = low;
    mHigh = high;
    return *this;
}

KeyTree& KeyTree::NumberRange(double low, double high) {
    mNumberRanged = true;
    mNumberLow = low;
    mNumberHigh = high;
    return *this;
}

KeyTree& KeyTree::OneOf(std::vector<std::string> texts) {
    mTexts = std::move(texts);
    return *this;
}

KeyTree& KeyTree::Values(KeyTree value) {
    mValues = std::make_shared<const KeyTree>(std::move(value));
    return *this;
}

KeyTree& KeyTree::Elements(KeyTree element) {
    mElements = std::make_shared<const KeyTree>(std::move(element));
    return *this;
}

bool KeyTree::CheckScalar(const nlohmann::json& value, const JsonPath& place, std::string* what,
                          std::string_view text) const {
    if (mRanged && value.is_number_integer()) {
        const bool inside = value.is_number_unsigned()
                                ? mHigh >= 0 && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(mHigh) &&
                                      (mLow <= 0 || value.get<std::uint64_t>() >= static_cast<std::uint64_t>(mLow))
                                : value.get<std::int64_t>() >= mLow && value.get<std::int64_t>() <= mHigh;
        if (!inside) {
            *what = JsonPathText(place) + " is " + ValueTextIn(value, text, place) + ", not an integer in [" +
                    std::to_string(mLow) + ", " + std::to_string(mHigh) + "]";
            return false;
        }
    }
    if (mNumberRanged && value.is_number() &&
        !(value.get<double>() >= mNumberLow && value.get<double>() <= mNumberHigh)) {
        *what = JsonPathText(place) + " is " + ValueTextIn(value, text, place) + ", not a number in [" +
                NumberText(mNumberLow) + ", " + NumberText(mNumberHigh) + "]";
        return false;
    }
    if (!mTexts.empty() && value.is_string() &&
        std::find(mTexts.begin(), mTexts.end(), value.get_ref<const std::string&>()) == mTexts.end()) {
        const std::string nearest = NearestKey(value.get_ref<const std::string&>(), mTexts);
        *what = JsonPathText(place) + " is " + TextsText(mTexts) + ", not " + ValueText(value) +
                (nearest.empty() ? std::string() : " (did you mean " + QuotedText(nearest) + "?)");
        return false;
    }
    return true;
}

bool KeyTree::Check(const nlohmann::json& value, JsonPath* place, std::string* what, std::string_view text) const {
    if ((mTypes & TypeOf(value)) == 0) {
        *what = JsonPathText(*place) + " is " + TypesText(mTypes) + ", not " + ValueTextIn(value, text, *place);
        return false;
    }
    if (!CheckScalar(value, *place, what, text)) return false;
    if (value.is_object() && (!mKeys.empty() || mValues)) {
        for (const auto& item : value.items()) {
            const KeyTree* tree = mValues.get();
            for (const auto& [name, known] : mKeys) {
                if (name == item.key()) tree = &known;
            }
            place->push_back({item.key()});
            if (tree == nullptr) {
                std::vector<std::string> names;
                for (const auto& entry : mKeys) names.push_back(entry.first);
                const std::string nearest = NearestKey(item.key(), names);
                *what = "unknown key " + JsonPathText(*place) +
                        (nearest.empty() ? std::string() : " (did you mean " + QuotedText(nearest) + "?)");
                return false;
            }
            if (!tree->Check(item.value(), place, what, text)) return false;
            place->pop_back();
        }
        for (const std::string& name : mRequired) {
            if (!value.contains(name)) {
                *what = JsonPathText(*place) + " has no " + QuotedText(name);
                return false;
            }
        }
    }
    if (value.is_array() && mElements) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            place->push_back({std::string(), i, true});
            if (!mElements->Check(value[i], place, what, text)) return false;
            place->pop_back();
        }
    }
    return true;
}

}  // namespace tellix
