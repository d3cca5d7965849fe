#include "routing/settings/ActuatorSettingsFactory_Kelvane.h"

#include <stdexcept>

#include "corvail/FourCC.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

ActuatorDSPSettings sSettings;

bool InRange(uint32_t product, uint32_t first, uint32_t last) { return product >= first && product <= last; }

enum class ActuatorKind { kNone, kNoneWithEmptySources, kTelemetry, kChain, kInvalid };

ActuatorKind KindOf(uint32_t product) {
  if (product == 0 || InRange(product, 116, 144) || product == 148 || product == 149 || product == 151 ||
      product == 152 || product == 154 || product == 161 || product == 164) {
    return ActuatorKind::kNone;
  }
  if (product == 9 || product == 10 || product == 17 || product == 18 || product == 27 || InRange(product, 32, 35) ||
      product == 155) {
    return ActuatorKind::kNoneWithEmptySources;
  }
  if (product == 106) return ActuatorKind::kTelemetry;
  if (product == 6 || product == 8 || product == 13 || product == 14 || product == 15 || product == 16 ||
      InRange(product, 19, 26) || InRange(product, 28, 31) || product == 36 || product == 109 || product == 166) {
    return ActuatorKind::kChain;
  }
  return ActuatorKind::kInvalid;
}

// The processing chain itself is made by the chain settings' builders; this record keeps the
// telemetry facts they settle.
void Fill() {
  switch (KindOf(PlatformUtilities_Kelvane::GetProductType())) {
    case ActuatorKind::kNone:
      sSettings.noTelemetry = 1;
      sSettings.mTelemetryDataSources.clear();
      return;
    case ActuatorKind::kNoneWithEmptySources:
    case ActuatorKind::kChain:
      sSettings.noTelemetry = 1;
      sSettings.mTelemetryDataSources = {0, 0};
      return;
    case ActuatorKind::kTelemetry:
      sSettings.noTelemetry = 0;
      sSettings.mTelemetryDataSources = {corvail::FourCC("spV0"), corvail::FourCC("spI0")};
      return;
    case ActuatorKind::kInvalid:
      break;
  }
  OX_THROW(kLogArea_Utilities, std::logic_error, "Invalid Product Type");
}

}  // namespace

void GetActuatorDSPGraph() {
  static const bool sFilled = (Fill(), true);
  (void)sFilled;
}

const ActuatorDSPSettings& GetActuatorDSPSettings() { return sSettings; }

}  // namespace ox
