// How the product's haptic actuator output is processed and whether it has telemetry (voltage and
// current sense) inputs: one process-wide record, filled once by product number. The first call
// of GetActuatorDSPGraph fills it (concurrent first callers wait); afterwards it is only read.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/settings/ProductDSPChainConfig.h"

namespace ox {

struct ActuatorDSPSettings {
  uint32_t noTelemetry = 0;  // 1: no telemetry inputs
  std::vector<uint32_t> mTelemetryDataSources;
  DSPChainConfig mChain;  // 'dflt' without blocks when the actuator runs no processing
};

// Fills the record on the first successful call; a product without an actuator configuration
// throws std::logic_error "Invalid Product Type" on every call and leaves the record as it was.
void GetActuatorDSPGraph();
const ActuatorDSPSettings& GetActuatorDSPSettings();

// The actuator strip chain of a product's model code: 'happ', then 'nbeq' and the software volume
// unit, or a bare 'voli'. Each fills the process-wide record.
void BuildActuatorChainWithEQ(uint32_t product);
void BuildActuatorChain(uint32_t product);

}  // namespace ox
