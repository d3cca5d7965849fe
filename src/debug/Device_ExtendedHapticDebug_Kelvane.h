// The extended haptic debug devices (UIDs "DSP Debug1", "DSP Debug2"), on every build. A device
// whose driver offers the noise-cancellation monitor sources has a sub-port policy and, with a
// codec that does noise cancellation, an "ANC Monitor" port available while noise cancellation
// and hearing-aid compliance are off.
// Threads: as every physical device; constructed by the device factory only. The preference
// callbacks arrive on the settings manager's thread and rely on the port list's and the port
// manager's own locks.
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

  // With a policy: the "ANC Monitor" port when the codec does noise cancellation, and the
  // preference listeners that keep it up to date.
  bool Initialize() override;
  // The preference listeners go before the ports.
  void UnregisterAllPorts() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The policy's answer; none without a policy.
  std::vector<uint32_t> GetDataSourcesForPortType(uint32_t inPortType) const;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;
  // "DSP Debug1" masters the pair.
  bool IsMasterHapticDevice() const override;
  // On internal and carrier builds, once both exist: "DSP Debug1" and "DSP Debug2", in that order.
  void RegisterWithHapticDebugManager() override;
  // "DSP Debug1" forwards the built-in microphone's and the receiver's trim gains of the codec.
  std::vector<float> GetTrimGains(const Port& inPort) const override;

  void RegisterSettingsListeners();
  // The preference callback; inClientData is the device.
  static void OnSettingsChanged(void* inClientData);
  // Throws std::runtime_error for more than one monitor port or a null one.
  void RefreshANCMonitorPort();
  bool IsANCMonitorPortAvailable() const;

 private:
  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
};

}  // namespace ox
