// The mute control for places that have no real one: it has every property, accepts every write
// and changes nothing; the physical devices' mute controls derive from it.
// Threads: those of its holders (host request threads, routing code); no state, no locks.
// Nothing here runs on an IO thread.
#pragma once

#include <cstdint>
#include <string>

#include "hal/Object.h"

namespace ox {

class MuteControl : public Object {
 public:
  MuteControl() = default;
  ~MuteControl() override;

  bool HasProperty(const CorvailPropertyAddress&) const override { return true; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return true; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 0; }
  // Writes nothing and leaves the size alone: the reader keeps what its buffer held.
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t&, void*) const override {}
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  std::string GetDescription() const override;
  bool RegisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) override {
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress&, CorvailObjectPropertyListenerProc, void*) override {
    return true;
  }
};

}  // namespace ox
