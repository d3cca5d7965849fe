// The two ports of a low-energy audio link: input ('plei') and output ('pleo'). The routing
// engine sets their routability directly on port updates; they ignore the in-ear status, refuse
// hands-free partners, and the output follows the ringtone-to-hearing-device preference.
// Threads: any non-IO thread; no state of their own.
#pragma once

#include "ports/Port_Bluetooth_Kelvane.h"

namespace ox {

class Port_BluetoothLE_Kelvane : public Port_Bluetooth_Kelvane {
 public:
  using Port_Bluetooth_Kelvane::Port_Bluetooth_Kelvane;
  ~Port_BluetoothLE_Kelvane() override;

  // A single-port update reconnects it.
  bool RequiresReconnectOnUpdate() const override { return true; }
  // Not with a hands-free port (nor with none).
  bool IsCompatibleWith(const Port* inOther) const override;
  bool IsVoiceProcessingPort() const override { return DeviceHasECNR(); }
  // The in-ear status changes nothing.
  void UpdateHeadsetStatus(const InEarStatus&) override {}
};

class Port_BluetoothLEInput_Kelvane : public Port_BluetoothLE_Kelvane {
 public:
  using Port_BluetoothLE_Kelvane::Port_BluetoothLE_Kelvane;
  ~Port_BluetoothLEInput_Kelvane() override;
};

class Port_BluetoothLEOutput_Kelvane : public Port_BluetoothLE_Kelvane {
 public:
  using Port_BluetoothLE_Kelvane::Port_BluetoothLE_Kelvane;
  ~Port_BluetoothLEOutput_Kelvane() override;

  // Ringtones only while the preference does not keep them off the LE hearing device.
  bool IsEligibleForCbrdRoutes() const override;
};

}  // namespace ox
