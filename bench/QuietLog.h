// The benchmarks' log: errors and faults only, unless the run asks for more through the log's own
// variables (ORVEX_LOG, ORVEX_LOG_CONFIG). Called first thing in a benchmark program's main.
#pragma once

namespace benchlog {

void LogErrorsOnlyUnlessAsked();

}  // namespace benchlog
