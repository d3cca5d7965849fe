// The product profile's "services" section as every service of this library reads it: the
// keys each service knows, checked before any of them takes a value. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tellix/Profile.h"

namespace services {

const tellix::KeyTree& ServicesProfileKeys();

// The profile, its sections and its "services" keys checked (tellix::ProfileError otherwise).
nlohmann::json ReadServicesProfile(const std::string& inPath);
nlohmann::json ParseServicesProfile(const std::string& inText);

// inObject[inKey] as an integer within [inLow, inHigh]; std::runtime_error naming
// <inWhere>."<inKey>" otherwise.
int64_t IntegerWithin(const nlohmann::json& inObject, const char* inKey, const std::string& inWhere, int64_t inLow,
                      int64_t inHigh);

}  // namespace services
