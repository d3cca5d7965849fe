// The reference device (UID "Reference"): echo reference, speaker telemetry and
// noise-cancellation inputs by data source. Its one port, the noise-cancellation monitor, is
// available while noise cancellation is on and hearing-aid compliance is off.
// Threads: as every physical device; the preference callbacks arrive on the settings manager's
// notification queue and rely on the port list's and the port manager's own locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physical/Device_HAL_Common.h"
#include "ports/SubPortPolicy.h"

namespace ox {

class Device_Reference_Kelvane : public Device_HAL_Common {
 public:
  Device_Reference_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID,
                           std::unique_ptr<SubPortPolicy> inSubPortPolicy);
  ~Device_Reference_Kelvane() override;

  // The monitor port only with a codec present; the preference listeners always.
  bool Initialize() override;
  // The preference listeners go before the ports.
  void UnregisterAllPorts() override;
  // 0 for every port type.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  std::vector<uint32_t> GetDataSourcesForPortType(uint32_t inPortType) const;
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;
  // The codec's answer for built-in microphone and receiver ports.
  std::vector<float> GetTrimGains(const Port& inPort) const override;

  // Re-evaluates the monitor port; a change of its connected state goes to the port manager.
  void UpdateANCMonitorPort();
  bool IsANCMonitorAvailable() const;
  static void HandlePreferenceChange(void* inClientData);

 private:
  void CreateANCMonitorPort();

  std::unique_ptr<SubPortPolicy> mSubPortPolicy;  // may be none
};

}  // namespace ox
