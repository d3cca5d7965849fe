// The plug-in library loaded into the in-process host on a product's hardware, as orvex-host
// loads it, on the stepped clock: its start-up done and the host's serializer connected. Test and
// benchmark threads only.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "mirelon/Unit.h"
#include "tellix/Tellix.h"

namespace loadedplugin {

struct LoadedPlugIn {
  std::unique_ptr<corvail::Host> host;
  CorvailObjectID plugIn = 0;
  double loadSeconds = 0;  // from loading the library to its initial route being active, settled
};

// The product profile a test program runs on: the one a run names in ORVEX_E2E_PROFILE (ctest runs
// a program once per model family that way), else the program's own.
inline std::string ProfileOr(const std::string& inDefault) {
  const char* named = std::getenv("ORVEX_E2E_PROFILE");
  return named != nullptr && *named != '\0' ? std::string(named) : inDefault;
}

// No host and the reason in *outError when a step fails.
inline LoadedPlugIn Load(const std::string& inProduct, const std::string& inLibrary, std::string* outError,
                         corvail::ClockMode inClock = corvail::ClockMode::kStepped) {
  setenv("ORVEX_PRODUCT_PROFILE", inProduct.c_str(), 1);
  tellix::LoadProfile(inProduct);
  // The products' chains run on the platform's graph unit and its processors, as orvex-host has them.
  mirelon::RegisterDSPGraphUnit();
  mirelon::RegisterProductUnits();
  LoadedPlugIn loaded;
  loaded.host = corvail::Host::Create();
  loaded.host->SetClockMode(inClock);
  if (!loaded.host->LoadProfile(inProduct, outError)) return {};
  const auto start = std::chrono::steady_clock::now();
  loaded.plugIn = loaded.host->LoadPlugIn(inLibrary, outError);
  if (loaded.plugIn == 0) return {};
  loaded.host->WaitForIdle();
  if (loaded.host->ConnectSerializer(loaded.plugIn) != 0) {
    *outError = "the host's serializer did not connect";
    return {};
  }
  // Settled on the initial route, with the hardware adopted after the serializer came.
  loaded.host->WaitForPlugInToSettle(loaded.plugIn);
  loaded.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return loaded;
}

// The host's default output device; 0 when it has none.
inline CorvailObjectID DefaultOutputDevice() {
  const CorvailPropertyAddress a{kCorvailHardwarePropertyDefaultOutputDevice, kCorvailObjectPropertyScopeGlobal, 0};
  CorvailObjectID id = 0;
  uint32_t size = sizeof(id);
  return CorvailObjectGetPropertyData(kCorvailObjectSystemObject, &a, 0, nullptr, &size, &id) == 0 ? id : 0;
}

// The last host aggregate the plug-in's route built for its default device, whose UID carries
// the device type ("[vdef]"); products with several virtual devices build one for each. 0 for none.
inline CorvailObjectID RouteAggregate(corvail::Host& inHost) {
  CorvailObjectID aggregate = 0;
  for (const corvail::ObjectInfo& o : inHost.ListObjects()) {
    if (o.classID == kCorvailAggregateDeviceClassID && o.uid.find("[vdef]") != std::string::npos) aggregate = o.id;
  }
  return aggregate;
}

// A client's output: a square wave of amplitude 0.25 and period 64 samples in every buffer.
inline void PlaySquare(CorvailBufferList* outOutputs) {
  for (uint32_t b = 0; outOutputs != nullptr && b < outOutputs->mNumberBuffers; ++b) {
    auto* samples = static_cast<float*>(outOutputs->mBuffers[b].mData);
    const uint32_t n = outOutputs->mBuffers[b].mDataByteSize / sizeof(float);
    for (uint32_t i = 0; samples != nullptr && i < n; ++i) samples[i] = (i % 64) < 32 ? 0.25f : -0.25f;
  }
}

}  // namespace loadedplugin
