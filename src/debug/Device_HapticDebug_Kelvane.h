// The physical devices that carry debug data of the haptic actuator and the DSP: time-division
// multiplexed inputs whose channels each carry one selectable data source. The driver's default
// source of each channel is kept in "hdds<channels>.dat" in the host's state folder
// (ORVEX_STATE_DIR, read at each use), so that a later construction gets the defaults back after
// a capture has changed the driver's sources. The folder is made with mode 0700 and the file is
// opened without following links, made afresh (O_EXCL, mode 0600), and only trusted when every
// value is one the driver offers.
// Threads: as every physical device: normal threads, never an IO thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aggregate/Aggregate_HAL_Common.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_HapticDebug_Kelvane;
// The haptic debug devices of one capture, the master among them.
using HapticDebugDeviceList = std::vector<std::shared_ptr<Device_HapticDebug_Kelvane>>;
// The devices as the members of their host aggregate, each with its own master answer.
std::vector<HapticAggregateMember> HapticAggregateMembers(const HapticDebugDeviceList& inDevices);

class Device_HapticDebug_Kelvane : public Device_HAL_Common {
 public:
  ~Device_HapticDebug_Kelvane() override;

  // Creates the streams, registers with the haptic debug manager and publishes the "Haptic Debug
  // Input" port with fixed controls.
  bool Initialize() override;

  // Element 0 for the haptic debug input port; any other type is std::logic_error.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

  // Whether the device is the master of the haptic debug host aggregate.
  virtual bool IsMasterHapticDevice() const = 0;
  // The data sources to capture, one per input channel: "TDMDebugInputs" when set, else the
  // driver's defaults; empty when the list does not fit the device.
  virtual std::vector<uint32_t> GetHapticDebugInputs();
  // Whether the device offers every one of the data sources.
  virtual bool AreDataSourcesSupported(const std::vector<uint32_t>& inDataSources);
  // Makes this device the haptic debug manager's only device; a device that no shared reference
  // holds cannot be kept and is not registered.
  virtual void RegisterWithHapticDebugManager();

  const std::vector<uint32_t>& GetDefaultDataSources() const { return mDefaultDataSources; }

 protected:
  // Throws VLException with the host status when the driver's sources are needed and unreadable.
  Device_HapticDebug_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);

 private:
  std::vector<uint32_t> mDefaultDataSources;
};

}  // namespace ox
