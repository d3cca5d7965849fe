// A stand-in DSP library for the tests that counts the registrations of its analyzer units.
#include <atomic>
#include <cstdint>

namespace {
std::atomic<uint32_t> sRegistrations{0};
}  // namespace

extern "C" __attribute__((visibility("default"))) void RegisterMirelons_Analyzer() { ++sRegistrations; }

extern "C" __attribute__((visibility("default"))) uint32_t FrestleStandInRegistrations() { return sRegistrations; }
