// The product profile's "services" section as every service of this library reads it: the
// keys each service knows, their kinds and ranges, checked before any of them takes a value.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "tellix/Profile.h"

namespace services {

const tellix::KeyTree& ServicesProfileKeys();
// What "services"/"networkTime" and "services"/"accessory" hold, for the same objects given
// elsewhere (a scenario's step).
const tellix::KeyTree& NetworkTimeKeys();
const tellix::KeyTree& AccessoryKeys();

// The profile, its sections and its "services" keys checked (tellix::ProfileError otherwise).
tellix::ProfileDocumentRef ReadServicesProfile(const std::string& inPath);
tellix::ProfileDocumentRef ParseServicesProfile(const std::string& inText);

// The value at "services"/inKey, or null when the profile has none.
const nlohmann::json* ServiceSection(const tellix::ProfileDocument& inDocument, const char* inKey);

}  // namespace services
