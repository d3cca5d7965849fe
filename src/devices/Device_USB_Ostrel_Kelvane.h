// USB audio driven by the accessory protocol (UID "USB Audio Output"): the device answers its own
// volume, mute and rate selectors and follows the accessory's volume-control support from its
// construction on. Threads: as every physical device; the support callback runs on the accessory
// manager's callback thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"
#include "physical/Stream_HAL_Common.h"

namespace ox {

class Stream_USB_Ostrel_Kelvane : public Stream_HAL_Common {
 public:
  explicit Stream_USB_Ostrel_Kelvane(CorvailObjectID inStreamID) : Stream_HAL_Common(inStreamID) {}
  ~Stream_USB_Ostrel_Kelvane() override;
};

class Device_USB_Ostrel_Kelvane : public Device_HAL_Common {
 public:
  // Registers for the accessory's USB output ('dgou') volume-support changes; throws
  // std::logic_error when there is no accessory manager.
  Device_USB_Ostrel_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  // Unregisters first: the callback names the device.
  ~Device_USB_Ostrel_Kelvane() override;

  // 'mute', 'nsr#', 'nsrt', 'vcsp', 'vdb#' and 'vold' in any scope and element; the rest as the
  // host device has them, after the port list settled.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  // 'mute', 'nsrt' and 'vold' are settable, 'nsr#', 'vcsp' and 'vdb#' are not.
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  std::shared_ptr<Stream_HAL_Common> CreateStream(CorvailObjectID inStreamID) override;

  static void VolumeSupportChanged(uint32_t inPortType, void* inClientData);
  uint32_t GetVolumeSupportChangeCount() const { return mVolumeSupportChanges.load(); }

 private:
  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
  std::atomic<uint32_t> mVolumeSupportChanges{0};
};

}  // namespace ox
