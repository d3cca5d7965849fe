// The product number and the build type the capability service answers: the facts below every
// other platform question, read by the run-time defaults as much as by the platform services.
// Any non-IO thread; the build type is read once under its own once-only guard, and the product
// number is settled while the library loads (single-threaded) and only read after.
#pragma once

#include <cstdint>

namespace ox {
namespace PlatformUtilities_Kelvane {

// 1 to 167 for a product of the product table, 0 for an unknown product code.
uint32_t GetProductType();

// Fills the internal, carrier and UI build flags; runs once per process, later calls do nothing.
void InitBuildTypeFlags();
// The flags; each makes sure InitBuildTypeFlags has run.
bool IsInternalBuild();
bool IsCarrierBuild();
bool IsUIBuild();

}  // namespace PlatformUtilities_Kelvane
}  // namespace ox
