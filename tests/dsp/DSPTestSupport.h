// Shared pieces of the DSP tests: test components the processor manager finds (their units made
// by a factory each test may set), level-6 DSP lines, and waiting for a captured line.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CallChecks.h"
#include "corvail/CorvailTypes.h"
#include "dsp/IDSPProcessorManagedInstance.h"
#include "log/CaptureSink.h"
#include "mirelon/Unit.h"

namespace oxtest {

// Sub-types of the test components ('tmst' and 'dspg' are kinds the manager looks for).
constexpr uint32_t kTestSubType = corvail::FourCC("tmst");
constexpr uint32_t kGraphSubType = corvail::FourCC("dspg");

// A list of `buffers` float buffers of `channels` channels and `bytes` bytes each, with its storage.
struct TestBufferList {
  TestBufferList(uint32_t buffers, uint32_t channels, uint32_t bytes)
      : storage(CorvailBufferListSize(buffers)), data(buffers, std::vector<float>(bytes / 4)) {
    get()->mNumberBuffers = buffers;
    for (uint32_t b = 0; b < buffers; ++b) get()->mBuffers[b] = {channels, bytes, data[b].data()};
  }
  CorvailBufferList* get() { return reinterpret_cast<CorvailBufferList*>(storage.data()); }
  std::vector<uint8_t> storage;
  std::vector<std::vector<float>> data;
};

using UnitMaker = std::function<std::unique_ptr<mirelon::Unit>()>;
// Units of the sub-type are made by `maker` until the next call; null restores the default
// (a stereo float pass-through unit at 44100 Hz).
void SetUnitMaker(uint32_t subType, UnitMaker maker);
// A pass-through unit of the given buses and options.
UnitMaker PassThrough(uint32_t inputs, uint32_t outputs, const CorvailStreamBasicDescription& format,
                      const mirelon::Unit::Options& options = {});

// Registers the test components once (before the manager exists) and sets up DSP logging. Without
// the test graph component the platform's graph unit can be the 'dspg' one; the first call decides.
void SetUpDSPTests(bool inTestGraphComponent = true);
// The preferences folder SetUpDSPTests points this process at: its own, removed at exit.
const std::string& DSPTestPreferencesFolder();

// A managed instance made through the manager from a unit of `maker`, and that unit.
struct MadeInstance {
  std::shared_ptr<ox::IDSPProcessorManagedInstance> instance;
  mirelon::Unit* unit = nullptr;
};
MadeInstance MakeInstance(UnitMaker maker, uint32_t flags = 0, uint32_t subType = kTestSubType);

inline bool WaitForLine(const logging::CaptureSink& sink, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!sink.FindContaining(text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace oxtest
