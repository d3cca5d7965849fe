#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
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

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits (insertions, deletions, substitutions, swaps of two neighbours) from a to b; both short.
std::size_t Distance(const std::string& a, const std::string& b) {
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

std::string JsonQuoted(std::string_view text) {
    const std::string quoted =
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // DEL and the second range of control characters (U+0080 to U+009F, which a terminal may take
    // for commands) are escaped as well: JSON reads them back alike.
    std::string out;
    out.reserve(quoted.size());
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        const auto c = static_cast<unsigned char>(quoted[i]);
        const bool second = c == 0xC2 && i + 1 < quoted.size() && static_cast<unsigned char>(quoted[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(quoted[i + 1]) <= 0x9F;
        if (c != 0x7F && !second) {
            out += quoted[i];
            continue;
        }
        const unsigned code = second ? static_cast<unsigned char>(quoted[++i]) : c;
        static const char kDigits[] = "0123456789abcdef";
        out += "\\u00";
        out += kDigits[code >> 4];
        out += kDigits[code & 0xF];
    }
    return out;
}

std::string QuotedText(std::string_view text) {
    const std::string_view kept = CharacterPrefix(text, kMaxEchoBytes);
    const std::string quoted = JsonQuoted(kept);
    return kept.size() < text.size() ? quoted + "..." : quoted;
}

std::string PrintedText(std::string_view text, std::size_t maxBytes) {
    if (text.size() > maxBytes) return JsonQuoted(CharacterPrefix(text, maxBytes)) + "...";
    std::string quoted = JsonQuoted(text);
    if (!text.empty() && quoted.size() == text.size() + 2 && quoted.compare(1, text.size(), text) == 0) {
        return std::string(text);
    }
    return quoted;
}

std::string ValueText(const nlohmann::json& value) {
    if (value.is_string()) return QuotedText(value.get_ref<const std::string&>());
    return EchoText(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string EchoText(std::string_view text) {
    return text.size() > kMaxEchoBytes ? std::string(text.substr(0, kMaxEchoBytes)) + "..." : std::string(text);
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
    if (value.is_number() && !text.empty()) {
        // A number's own characters need no escaping; anything else there is not its text.
        const std::string_view given = JsonValueText(text, path);
        if (!given.empty() && given.find_first_not_of("0123456789+-.eE") == std::string_view::npos) {
            return EchoText(given);
        }
    }
    return ValueText(value);
}

std::string JsonPathError::WhatIn(std::string_view t, const JsonPath& at) const {
    return mValued ? mLead + ValueTextIn(mValue, t, at + mPath) + mTail : mWhat;
}

std::string NearestKey(std::string_view key, const std::vector<std::string>& known) {
    if (key.size() > kMaxSuggestedKeyBytes) return std::string();
    const std::string wanted = Lower(key);
    std::string best;
    std::size_t bestDistance = 3;  // more edits than that is another word
    for (const std::string& candidate : known) {
        // Each edit changes the length by one at most.
        const std::size_t longer = std::max(wanted.size(), candidate.size());
        if (longer - std::min(wanted.size(), candidate.size()) >= bestDistance || longer > 2 * kMaxSuggestedKeyBytes)
            continue;
        const std::size_t d = Distance(wanted, Lower(candidate));
        if (d < bestDistance && 3 * d <= std::max(wanted.size(), candidate.size())) {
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
