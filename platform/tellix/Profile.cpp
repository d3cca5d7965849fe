#include "tellix/Profile.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifndef ORVEX_DEFAULT_PRODUCT_PROFILE
#define ORVEX_DEFAULT_PRODUCT_PROFILE "products/phone.json"
#endif

namespace tellix {

std::string ResolveProfilePath() {
    const char* fromEnv = std::getenv("ORVEX_PRODUCT_PROFILE");
    if (fromEnv != nullptr && fromEnv[0] != '\0') return fromEnv;
    return ORVEX_DEFAULT_PRODUCT_PROFILE;
}

namespace {

// nlohmann reports a byte offset; people want line and column.
std::string DescribePosition(const std::string& text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end = byte == 0 ? 0 : std::min(byte - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

nlohmann::json ReadProfileDocument(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ProfileError("product profile '" + path + "' cannot be opened");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw ProfileError("product profile '" + path + "' is not valid JSON at " +
                           DescribePosition(text, e.byte) + ": " + e.what());
    }
    if (!doc.is_object()) throw ProfileError("product profile '" + path + "' is not a JSON object");
    return doc;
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
