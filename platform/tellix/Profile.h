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

// Reads and parses a profile; the top level must be a JSON object.
nlohmann::json ReadProfileDocument(const std::string& path);

// "0a 1B:ff" style hex: digits in pairs; spaces, tabs, newlines and ':' are ignored.
// Throws std::invalid_argument on any other character or an odd number of digits.
Bytes ParseHexBytes(std::string_view text);
std::string FormatHexBytes(const Bytes& bytes);

}  // namespace tellix
