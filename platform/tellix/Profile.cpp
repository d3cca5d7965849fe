#include "tellix/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fennick/LoadedFile.h"

namespace tellix {

std::string ResolveProfilePath() {
    const char* fromEnv = std::getenv("ORVEX_PRODUCT_PROFILE");
    if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
    // The phone's, of the data folder beside this library, installed or built.
    static const std::string fallback = fennick::DataFolderEntry(
        fennick::FindDataFolder(&fallback, TELLIX_DATA_FOLDER_INSTALLED, TELLIX_DATA_FOLDER_BUILT),
        "products/phone.json");
    return fallback;
}

std::string JsonParserErrorText(const char* what) {
    std::string s = what;
    const std::size_t at = s.find("parse error");
    if (at == std::string::npos) return s;
    const std::size_t colon = s.find(": ", at);
    if (colon != std::string::npos) s = s.substr(colon + 2);
    const std::string lastRead = "; last read: '";
    const std::size_t read = s.find(lastRead);
    const std::size_t from = read + lastRead.size();
    if (read == std::string::npos || s.back() != '\'' || s.size() - 1 - from <= kMaxEchoBytes) return s;
    return s.substr(0, read) + "; last read: " + QuotedText(std::string_view(s).substr(from, s.size() - 1 - from));
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A number written as an integer (no fraction, no exponent) that no 64-bit integer holds: the parser
// would read it as a double, which is another number.
bool IsIntegerBeyond64Bits(std::string_view number) {
    const bool negative = !number.empty() && number[0] == '-';
    std::string_view digits = number.substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    const std::string_view most = negative ? "9223372036854775808" : "18446744073709551615";
    return digits.size() > most.size() || (digits.size() == most.size() && digits > most);
}

// A number whose digits before its exponent are not all 0: it is not 0, whatever the double is.
bool IsWrittenNonZero(std::string_view number) {
    const std::string_view digits = number.substr(0, number.find_first_of("eE"));
    return digits.find_first_of("123456789") != std::string_view::npos;
}

// The length of the number that the parser reads at the start of text, as JSON writes one
// (-?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, "01" being 0 and 1), or 0 where it refuses one.
std::size_t JsonNumberLength(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    const auto skip = [&](std::string_view one) {
        if (i >= text.size() || one.find(text[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    skip("-");
    if (!skip("0") && !digits()) return 0;
    if (skip(".") && !digits()) return 0;
    if (skip("eE") && (skip("+-"), !digits())) return 0;
    return i;
}

// The value as the parser reads the text, or false with its fault at the byte it stopped on.
bool ParseAsTheParserDoes(std::string_view text, nlohmann::json* value, JsonTextFault* fault) {
    try {
        *value = nlohmann::json::parse(text.begin(), text.end());
        return true;
    } catch (const nlohmann::json::exception& e) {
        // The parser counts bytes from 1.
        const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e);
        *fault = {parse != nullptr && parse->byte > 0 ? parse->byte - 1 : 0, JsonParserErrorText(e.what())};
        return false;
    }
}

}  // namespace

bool FindJsonTextFault(std::string_view text, JsonTextFault* fault) {
    // One entry per open bracket: the keys seen so far of an object, as the parser reads them (it
    // would keep only the last of two equal keys, silently, however each is spelt).
    struct Level {
        bool object;
        std::set<std::string, std::less<>> keys;
    };
    std::vector<Level> levels;
    std::string key;
    // The parser takes a NUL for the end of its input: whatever follows would go unread.
    const auto nul = [&](std::size_t at) {
        *fault = {at, "a NUL byte"};
        return true;
    };
    // JSON all the same, named as what the host does not take, if the text is JSON up to it and at
    // it: the parser takes the text before cut with standIn after it, or stops only at their end.
    // Else the parser's own fault comes first.
    const auto refused = [&](std::size_t at, const std::string& what, std::size_t cut, std::string_view standIn) {
        std::string probe(text.substr(0, cut));
        probe += standIn;
        nlohmann::json value;
        if (!ParseAsTheParserDoes(probe, &value, fault) && fault->offset < probe.size()) {
            ParseAsTheParserDoes(text, &value, fault);
        } else {
            *fault = {at, what + ", which the host does not take", true};
        }
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return nul(i);
        if (c == '"') {
            const std::size_t start = i;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Escaped, a NUL cuts a name short for whatever takes it as a C string: two names become one.
                if (text.compare(i, 6, "\\u0000") == 0) {
                    return refused(i, "a NUL character (\\u0000) in a string", i, "\"");  // the string ended there
                }
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                if (text[i] == '\0') return nul(i);
            }
            std::size_t next = i + 1;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r')) {
                ++next;
            }
            const bool isKey = !levels.empty() && levels.back().object && next < text.size() && text[next] == ':';
            if (isKey && i < text.size()) {
                const std::string_view quoted = text.substr(start, i + 1 - start);
                if (!DecodeJsonString(quoted, &key)) key.assign(quoted.substr(1, quoted.size() - 2));  // refused later
                if (!levels.back().keys.insert(key).second) {
                    return refused(start, "duplicate key " + QuotedText(key), next + 1, {});
                }
            }
        } else if (c == '[' || c == '{') {
            levels.push_back({c == '{', {}});
            if (levels.size() > kMaxJsonDepth) {
                return refused(i, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels", i + 1, {});
            }
        } else if (c == ']' || c == '}') {
            if (!levels.empty()) levels.pop_back();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t length = JsonNumberLength(text.substr(i));
            if (length == 0) continue;  // the parser refuses it
            const std::string number(text.substr(i, length));
            const double read = std::strtod(number.c_str(), nullptr);
            const char* why = !std::isfinite(read)                      ? "beyond the range of a double"
                              : read == 0.0 && IsWrittenNonZero(number) ? "not 0 but 0 as a double"
                              : IsIntegerBeyond64Bits(number)           ? "an integer beyond 64 bits"
                                                                        : nullptr;
            // 0 in its place: the parser would refuse 1e400 itself.
            if (why != nullptr) return refused(i, "number " + EchoText(number) + ", " + why, i, "0");
            i += length - 1;
        }
    }
    return false;
}

namespace {

struct PlacedFault {
    JsonTextFault fault;
    std::size_t line = 0;
    std::size_t column = 0;
};

// The parsed text, or false with its first fault and where it stands: what FindJsonTextFault
// finds, else the parser's syntax error at the byte it stopped on.
bool ParseJson(const std::string& text, nlohmann::json* value, PlacedFault* placed) {
    JsonTextFault fault;
    if (!FindJsonTextFault(text, &fault) && ParseAsTheParserDoes(text, value, &fault)) return true;
    LineAndColumn(text, fault.offset, &placed->line, &placed->column);
    placed->fault = std::move(fault);
    return false;
}

// A file's fault as its other faults read, "<origin>:<line>: ..."; a text's with its line and column
// together. Only what is not JSON is called so.
ProfileError PlacedFaultError(const std::string& origin, bool isFile, const PlacedFault& placed) {
    const bool isJson = placed.fault.isJson;
    const std::string line = std::to_string(placed.line);
    const std::string column = "column " + std::to_string(placed.column) + ": " + placed.fault.what;
    if (isFile) return ProfileError(origin + ":" + line + ": " + (isJson ? "" : "not valid JSON at ") + column);
    return ProfileError(origin + (isJson ? ": line " : " is not valid JSON at line ") + line + ", " + column);
}

}  // namespace

nlohmann::json ParseJsonText(const std::string& text, const std::string& origin) {
    nlohmann::json value;
    PlacedFault fault;
    if (ParseJson(text, &value, &fault)) return value;
    throw PlacedFaultError(origin, false, fault);
}

namespace {

// The sections a profile may have; their readers check what each holds.
const KeyTree& ProfileSections() {
    static const KeyTree* const tree = [] {
        auto* t = new KeyTree(KeyTree::kObject);
        for (const char* name : {"capabilities", "deviceTree", "featureFlags", "hid", "host", "powerSource", "services",
                                 "systemInfo", "comment"}) {
            t->Key(name, KeyTree());
        }
        t->Key("name", KeyTree(KeyTree::kString));
        return t;
    }();
    return *tree;
}

}  // namespace

std::string ProfileDocument::Where(const JsonPath& at) const {
    for (std::size_t depth = at.size() + 1; depth-- > 0;) {
        const std::size_t offset =
            FindJsonPathOffset(text, JsonPath(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(depth)));
        if (offset != std::string_view::npos) {
            return origin + ":" + std::to_string(1 + CountLineEnds(text, 0, offset));
        }
    }
    return origin;
}

void ProfileDocument::Fail(const JsonPath& at, const std::string& what) const {
    const std::string placed = at.empty() ? what : JsonPathText(at) + ": " + what;
    throw ProfileError(origin.empty() ? placed : Where(at) + ": " + placed);
}

void ProfileDocument::Fail(const JsonPath& at, const JsonPathError& fault) const {
    Fail(at + fault.Path(), fault.WhatIn(text, at));
}

void ProfileDocument::Check(const nlohmann::json& value, const KeyTree& tree, JsonPath at) const {
    std::string what;
    if (tree.Check(value, &at, &what, text)) return;
    throw ProfileError(origin.empty() ? what : Where(at) + ": " + what);
}

namespace {

// Parses the text as a profile and checks its top level. A file's faults read as any other of its
// lines ("<path>:<line>: ..."); a text's as ParseJsonText words them.
std::shared_ptr<ProfileDocument> ParseProfile(std::string text, const std::string& origin, bool isFile) {
    auto doc = std::make_shared<ProfileDocument>();
    if (PlacedFault fault; !ParseJson(text, &doc->root, &fault)) throw PlacedFaultError(origin, isFile, fault);
    doc->origin = origin;
    doc->text = std::move(text);
    if (!doc->root.is_object()) doc->Fail({}, "the profile is not a JSON object");
    doc->Check(doc->root, ProfileSections());
    return doc;
}

void CheckSections(const ProfileDocument& doc, std::initializer_list<ProfileSection> sections,
                   std::set<std::string>* checked) {
    for (const ProfileSection& section : sections) {
        const auto found = doc.root.find(section.name);
        if (found == doc.root.end() || section.keys == nullptr || checked->count(section.name) != 0) continue;
        doc.Check(*found, *section.keys, {{section.name}});
        checked->insert(section.name);
    }
}

// The last document read, and the sections checked in it. Readers of several stand-ins ask for the
// same file one after another; a profile is parsed once. The file is read each time (a write
// within one tick of the file system's clock leaves its size and times as they were) and its text
// compared.
struct LastDocument {
    std::mutex mutex;
    std::string path;
    std::shared_ptr<ProfileDocument> document;
    std::set<std::string> checked;
};

LastDocument& Last() {
    static LastDocument* const last = new LastDocument();  // read by readers running at exit too
    return *last;
}

}  // namespace

ProfileDocumentRef ReadProfileDocument(const std::string& path, std::initializer_list<ProfileSection> sections) {
    const std::string origin = "product profile " + SingleQuoted(path);
    // Non-blocking, so that a FIFO in its place cannot hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw ProfileError(origin + " cannot be opened: " + std::generic_category().message(errno));
    struct stat st {};
    std::string text;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool small = regular && static_cast<std::uint64_t>(st.st_size) <= kMaxJsonTextBytes;
    if (small) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, &text[got], text.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    if (!regular) throw ProfileError(origin + " is not a regular file");
    if (!small) throw ProfileError(origin + " is larger than " + std::to_string(kMaxJsonTextBytes) + " bytes");
    LastDocument& last = Last();
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.document == nullptr || last.path != path || last.document->text != text) {
        last.document.reset();
        last.checked.clear();
        last.document = ParseProfile(std::move(text), PrintedText(path), true);
        last.path = path;
    }
    CheckSections(*last.document, sections, &last.checked);
    return last.document;
}

ProfileDocumentRef ParseProfileText(const std::string& text, std::initializer_list<ProfileSection> sections) {
    std::shared_ptr<ProfileDocument> doc = ParseProfile(text, "profile text", false);
    std::set<std::string> checked;
    CheckSections(*doc, sections, &checked);
    return doc;
}

void CheckValue(const nlohmann::json& value, const KeyTree& keys, std::string_view text) {
    ProfileDocument given;
    given.text = text;
    given.Check(value, keys);
}

Bytes ParseHexBytes(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ':') continue;
        const int v = HexValue(c);
        if (v < 0) throw std::invalid_argument(std::string("bad hex digit '") + c + "'");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

std::string FormatHexBytes(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

}  // namespace tellix
