// Property lists of a DSP block configuration written onto a processor: one property write per
// entry, its byte form chosen by the value's kind. Runs on the thread that builds a route's DSP
// chain (under the Global Routing Mutex); no lock of its own, never on an IO thread.
#pragma once

#include "dsp/IDSPProcessorManagedInstance.h"
#include "utilities/VariType.h"

namespace ox {

// Unsupported kinds and empty lists are logged and skipped. A mixed list's bad cast, an empty
// generator and the processor's exceptions leave at once; earlier entries stay written.
void ApplyDSPPropertyList(const VariTypeMap& propertyList, IDSPProcessorManagedInstance& instance);

}  // namespace ox
