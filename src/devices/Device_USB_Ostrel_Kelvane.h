// USB audio driven by the accessory protocol (UID "USB Audio Output"): the phone is the USB audio
// function and the accessory owns volume, mute and the usable rates. The device answers those
// properties from the accessory manager, tells the accessory of every rate before the host
// device, offers only formats at the accessory's rate, and has one output port ('puso') that is
// connected while the accessory reports its USB audio connected.
// Threads: host request and routing threads; the accessory manager's listeners run on the
// notification queue. The relay's own mutex guards its listeners; the port guards its state.
// Never IO threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "devices/Device_HAL_OwnListeners.h"
#include "physical/Stream_HAL_Common.h"

namespace ox {

class Stream_USB_Ostrel_Kelvane : public Stream_HAL_Common {
 public:
  explicit Stream_USB_Ostrel_Kelvane(CorvailObjectID inStreamID) : Stream_HAL_Common(inStreamID) {}
  ~Stream_USB_Ostrel_Kelvane() override;

  // The host formats whose rate range holds the accessory's rate, once per accessory rate, in the
  // accessory's order; the list must start empty (std::runtime_error).
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats) const override;
  CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats, CorvailPropertySelector inSelector) const override;
  // Only a rate the accessory supports exactly ('!dat' otherwise), and only once it took it
  // ('what' otherwise), reaches the host.
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                 CorvailPropertySelector inSelector) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) override;
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                              CorvailPropertySelector inSelector) override;

 private:
  CorvailStatus SetFormatThroughAccessory(const CorvailStreamBasicDescription& inFormat, bool inSynchronous,
                                          CorvailPropertySelector inSelector);
};

class Device_USB_Ostrel_Kelvane : public Device_HAL_OwnListeners {
 public:
  // Registers for the accessory's USB audio ('dgou') volume-support changes; throws
  // std::logic_error when there is no accessory manager.
  Device_USB_Ostrel_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  // Unregisters what UnregisterAllPorts did not: the callbacks name the device.
  ~Device_USB_Ostrel_Kelvane() override;

  // 'mute', 'vold' (the accessory's scalar as -100..0 dB), 'vcsp', 'vdb#' (-100..0), 'nsr#' (the
  // accessory's rate) and 'nsrt' in any scope and element; the rest as the host device has them.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  void UnregisterAllPorts() override;
  // The host device's rate; a failed read throws VLException with the host's status.
  double GetNominalSampleRate() const override;
  CorvailStatus SetSampleRateSynchronously(double inSampleRate) override;
  bool Initialize() override;
  // Follows the host's rate once a stream is used.
  void DidSetStreamIsUsed(bool inIsOutput, bool inIsUsed) override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  std::shared_ptr<Stream_HAL_Common> CreateStream(CorvailObjectID inStreamID) override;

  // The accessory first, then the host device when its rate differs; a refusal throws
  // VLException ('what' from the accessory, the host's status from the host).
  void SetSampleRate(double inSampleRate, bool inSynchronous);

  // The accessory manager's listeners; the context is the device.
  static void HandleVolumeSupportChanged(uint32_t inPortType, void* inClientData);
  static void ReconcileSampleRates(uint32_t inPortType, void* inClientData);

 private:
  // The output 'volm', 'vold' and 'vcsp' of element 0 are the device's own to announce.
  bool IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const override;
  void RemoveAccessoryListeners();

  std::atomic<bool> mVolumeSupportListenerAdded{false};
  std::atomic<bool> mConnectionListenerAdded{false};
};

}  // namespace ox
