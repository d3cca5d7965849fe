// The extended haptic debug devices (UIDs "DSP Debug1", "DSP Debug2"), on every build; the
// noise-cancellation monitor sub-ports when the host device offers them.
// Threads: as every physical device; constructed by the device factory only.
#pragma once

#include <memory>
#include <vector>

#include "debug/Device_HapticDebug_Kelvane.h"
#include "ports/SubPortPolicy.h"

namespace ox {

class Device_ExtendedHapticDebug_Kelvane : public Device_HapticDebug_Kelvane {
 public:
  Device_ExtendedHapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                                     std::unique_ptr<SubPortPolicy> inSubPortPolicy);
  ~Device_ExtendedHapticDebug_Kelvane() override;

  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;
  // "DSP Debug1" masters the pair.
  bool IsMasterHapticDevice() const override;
  // On internal and carrier builds, once both exist: "DSP Debug1" and "DSP Debug2", in that order.
  void RegisterWithHapticDebugManager() override;
  // "DSP Debug1" forwards the built-in microphone's and the receiver's trim gains of the codec.
  std::vector<float> GetTrimGains(const Port& inPort) const override;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
};

}  // namespace ox
