// Loading a scenario of many steps: the parse, the checks and the line of each step. The cost per
// step (time divided by the step count) stays flat as scenarios grow; 20 000 steps load well under
// a second.
#include <benchmark/benchmark.h>

#include <string>

#include "Scenario.h"

namespace {

std::string ScenarioOf(int steps) {
  std::string text = "{\"steps\": [";
  for (int i = 0; i < steps; ++i) {
    text += i == 0 ? "\n" : ",\n";
    text += "  {\"op\": \"set\", \"object\": \"system\", \"selector\": \"abcd\", \"value\": " + std::to_string(i) + "}";
  }
  return text + "\n]}\n";
}

void BM_LoadScenario(benchmark::State& state) {
  const std::string text = ScenarioOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(orvexhost::ParseScenario(text, "bench.json"));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadScenario)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
