/*
 * Turns a product number into a routing database. A table row says whether the product is known,
 * which builder family it uses and which model code goes into its options. From there the build
 * takes the fallback, a fixed record for a few products, or a per-product options record handed to
 * the family builder. The running product's database sits behind one atomic pointer, filled on
 * first demand under a mutex. A static initializer registers the getter with the lower layer, so
 * code there reaches the database without calling this class by name.
 */
#include "routing/settings/RoutingSettingsFactory.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>

#include "product/ProductIdentification.h"
#include "routing/settings/RoutingModelBuilders.h"
#include "routing/settings/RoutingSettingsOptionPresets.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

// Row i of the table describes product i + 6, so product 39 is found at row 33. Changing this
// number without moving the rows would shift every product.
constexpr uint32_t kFirstTableProduct = 6;

using F = RoutingModelFamily;
constexpr F kNone = F::kNone;
constexpr F kQ23 = F::kQ23;
constexpr F kR46 = F::kR46;
constexpr F kR47 = F::kR47;
constexpr F kQ125 = F::kQ125;

// Products 6 to 167; kNone takes the unknown-product path.
constexpr RoutingDatabaseDispatchRow kDispatchTable[] = {
    {6, kQ23}, {0, kNone}, {8, kQ23}, {0, kQ23}, {0, kQ23}, {0, kNone}, {0, kNone}, {8, kQ23},  // 6 to 13
    {14, kQ23}, {15, kQ23}, {16, kQ23}, {0, kQ23}, {0, kQ23}, {14, kQ23}, {15, kQ23}, {16, kQ23},  // 14 to 21
    {22, kQ23}, {23, kQ23}, {24, kQ23}, {25, kQ23}, {26, kQ23}, {0, kQ23}, {28, kQ23}, {29, kQ23},  // 22 to 29
    {30, kQ23}, {31, kQ23}, {0, kQ23}, {0, kQ23}, {0, kQ23}, {0, kQ23}, {36, kQ23}, {0, kNone},  // 30 to 37
    {0, kNone}, {39, kR47}, {40, kR46}, {41, kR47}, {39, kR47}, {0, kNone}, {44, kR47}, {0, kNone},  // 38 to 45
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 46 to 53
    {54, kR46}, {54, kR46}, {54, kR46}, {54, kR46}, {0, kNone}, {59, kR46}, {60, kR46}, {60, kR46},  // 54 to 61
    {62, kR46}, {63, kR46}, {64, kR46}, {65, kR46}, {66, kR46}, {67, kR46}, {68, kR46}, {0, kNone},  // 62 to 69
    {0, kR46}, {0, kR46}, {0, kNone}, {73, kR46}, {74, kR46}, {0, kR46}, {0, kR46}, {77, kR46},  // 70 to 77
    {78, kR46}, {0, kNone}, {80, kR46}, {81, kR46}, {82, kR46}, {83, kR46}, {0, kNone}, {0, kNone},  // 78 to 85
    {86, kR46}, {87, kR46}, {0, kNone}, {0, kNone}, {0, kR46}, {0, kR46}, {0, kNone}, {0, kNone},  // 86 to 93
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 94 to 101
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {106, kQ23}, {0, kNone}, {0, kNone}, {109, kQ23},  // 102 to 109
    {0, kNone}, {111, kQ125}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 110 to 117
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 118 to 125
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 126 to 133
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 134 to 141
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 142 to 149
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kQ23}, {0, kNone}, {0, kNone},  // 150 to 157
    {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone}, {0, kNone},  // 158 to 165
    {166, kQ23}, {167, kR46},  // 166 to 167
};
// The lookup goes by position alone, so a dropped or doubled row would give later products their
// neighbour's entry. The count (167 - 6 + 1 = 162) catches that, but not two rows that have been
// swapped.
static_assert(std::size(kDispatchTable) == 162, "one row per product 6 to 167");

// Published only once fully built, so a retry after a throw starts from nothing; never
// destroyed, as readers may outlive teardown.
std::mutex sRoutingDatabaseBuildMutex;
// Goes from null to the finished database once and never back, so a reader that has seen a
// non-null pointer can use it without the lock.
std::atomic<const RoutingDatabase*> sRoutingDatabase{nullptr};

// Rows with kNone are turned into null by FindRoutingDatabaseDispatchRow, so the dispatch below
// arrives here with a real family. A new family needs a case here, or its products would be left
// with an empty database.
void BuildWithFamily(RoutingModelFamily inFamily, const RoutingSettingsOptions& inOptions, RoutingDatabase& outDatabase) {
  switch (inFamily) {
    case F::kQ23: RoutingSettings_Q23::BuildRoutingDatabase(inOptions, outDatabase); break;
    case F::kR46: RoutingSettings_R46::BuildRoutingDatabase(inOptions, outDatabase); break;
    case F::kR47: RoutingSettings_R47::BuildRoutingDatabase(inOptions, outDatabase); break;
    case F::kQ125: RoutingSettings_Q125::BuildRoutingDatabase(inOptions, outDatabase); break;
    case F::kNone: break;
  }
}

}  // namespace

// Out-of-range numbers and kNone rows both give null, so callers need a single check. The pointer
// leads into the constant table and stays valid for the whole run.
const RoutingDatabaseDispatchRow* RoutingSettingsFactory::FindRoutingDatabaseDispatchRow(uint32_t inProduct) {
  // The unsigned wrap lets one comparison reject both ends: product 5 becomes 4294967295 and
  // product 168 becomes 162, and neither is below the 162 rows.
  const uint32_t index = inProduct - kFirstTableProduct;  // wraps below 6
  // The bound test must stay first, because it guards the table read after it.
  if (index >= std::size(kDispatchTable) || kDispatchTable[index].mFamily == F::kNone) return nullptr;
  return &kDispatchTable[index];
}

// The order of the steps matters: unknown products leave first, then those with a fixed record,
// and only the rest reach the options switch and the family builder. The result is never null, and
// the caller owns it.
std::unique_ptr<RoutingDatabase> RoutingSettingsFactory::BuildRoutingDatabaseForProduct(uint32_t inProduct) {
  auto database = std::make_unique<RoutingDatabase>();
  const RoutingDatabaseDispatchRow* row = FindRoutingDatabaseDispatchRow(inProduct);
  if (row == nullptr) {
    OX_LOG(kLogLevel_Error, kLogArea_RoutingUtilities,
           "Unknown product ID (%d): unable to return a valid Harlune RoutingDatabase", static_cast<int>(inProduct));
    // This second line reports the device's own product type, not the argument. The two numbers
    // differ when a caller asks for another product's database.
    OX_LOG(kLogLevel_Error, kLogArea_RoutingUtilities, "Unknown product ID (%d): unable to return a valid RoutingDatabase",
           static_cast<int>(PlatformUtilities_Kelvane::GetProductType()));
    BuildFallbackRoutingDatabase(*database);
    return database;
  }
  // Products whose wrapper builds from a record of its own, whatever the product number.
  if (inProduct == 39 || inProduct == 42) {
    // No product number is passed on, so 39 and 42 get the same database. Their table row only has
    // to exist here; its family and model code are not read.
    RoutingSettings_R47::BuildRoutingDatabaseForTopMicProducts(*database);
    return database;
  }
  if (inProduct >= 54 && inProduct <= 57) {
    RoutingSettings_R46::BuildRoutingDatabaseForSideMicProducts(*database);
    return database;
  }
  if (inProduct == 60 || inProduct == 61) {
    BuildRoutingDatabase_P60(*database);
    return database;
  }
  RoutingSettingsOptions options = MakeRoutingSettingsOptionsForProduct(inProduct);
  // Runs after the preset so that the row's code wins. Product 15 gets a preset carrying 14's
  // code, and its row replaces that with 15's. A 0 in the row keeps whatever the preset wrote, if
  // anything.
  if (row->mModelCodeProduct != 0) options.mTuningModelCode = GetModelCodeForProductID(row->mModelCodeProduct);
  BuildWithFamily(row->mFamily, options, *database);
  return database;
}

void RoutingSettingsFactory::InitializeRoutingDatabase() {
  // Fast path without the lock. The acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the complete database behind it.
  if (sRoutingDatabase.load(std::memory_order_acquire) != nullptr) return;
  const std::lock_guard<std::mutex> lock(sRoutingDatabaseBuildMutex);
  // Another thread may have finished the build while this one waited for the lock; without this
  // second look it would build again and replace a database already in use. Relaxed order is
  // enough, since the mutex already orders the two threads.
  if (sRoutingDatabase.load(std::memory_order_relaxed) != nullptr) return;
  std::unique_ptr<RoutingDatabase> database = BuildRoutingDatabaseForProduct(PlatformUtilities_Kelvane::GetProductType());
  sRoutingDatabase.store(database.release(), std::memory_order_release);
}

const RoutingDatabase& RoutingSettingsFactory::GetRoutingDatabase() {
  InitializeRoutingDatabase();
  // The call above either returns with the pointer set or throws, so this never dereferences null.
  return *sRoutingDatabase.load(std::memory_order_acquire);
}

namespace {
// The aggregates and the device, below this layer, read the product's database through this.
[[maybe_unused]] const bool sProductRoutingDatabaseInstalled =
    (SetProductRoutingDatabaseSource(&RoutingSettingsFactory::GetRoutingDatabase), true);
}  // namespace

}  // namespace ox
