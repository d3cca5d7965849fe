// The option presets: each constructs a routing options record (asking the microphone count, and
// throwing what that throws) and writes the values a group of products shares. They run inside the
// routing database's one-time build and keep nothing.
#pragma once

#include <cstdint>

#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettingsOptions.h"

namespace ox {

// Products 6, 8 and 13, under 6's model code.
struct RoutingSettings_S31 {
  static RoutingSettingsOptions BuildRoutingSettingsOptions();
};
// Products 9, 10 and 155, with their thirty chain presets; resolves their microphones in the
// transducer database (one it lacks throws std::logic_error). No model code.
struct RoutingSettings_S32 {
  static RoutingSettingsOptions BuildRoutingSettingsOptions();
};

RoutingSettingsOptions MakeRoutingSettingsOptions_P14();  // 14 to 16, 19 to 21, 24 and 166: S31's, changed
RoutingSettingsOptions MakeRoutingSettingsOptions_P25();  // 25, 26 and 36
RoutingSettingsOptions MakeRoutingSettingsOptions_P27();  // 27, with its chain presets
RoutingSettingsOptions MakeRoutingSettingsOptions_P28();  // 28 to 31
RoutingSettingsOptions MakeRoutingSettingsOptions_P32();  // 32 and 33, with their chain presets
RoutingSettingsOptions MakeRoutingSettingsOptions_P77();  // 77, 78 and 167
RoutingSettingsOptions MakeRoutingSettingsOptions_P60();  // 60 and 61
RoutingSettingsOptions MakeRoutingSettingsOptions_P54();  // the side-microphone tablets 54 to 57

// Products 60 and 61 build from a record of their own, whatever the product number.
void BuildRoutingDatabase_P60(RoutingDatabase& outDatabase);

// The record the product switch hands the product's builder, before the product's model code:
// the product's preset and what it changes after it, or the defaults and the values assigned in
// place. Products without either get the defaults.
RoutingSettingsOptions MakeRoutingSettingsOptionsForProduct(uint32_t inProduct);

}  // namespace ox
