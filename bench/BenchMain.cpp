// The main of the benchmark programs that need no other: Google Benchmark's own, after the log is
// made quiet.
#include <benchmark/benchmark.h>

#include "QuietLog.h"

int main(int argc, char** argv) {
  benchlog::LogErrorsOnlyUnlessAsked();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
