// USB audio devices (transport 'usb '): headsets, generic interfaces and displays with audio.
// The kind answers its data sources under the plug-in's selectors, the accessory link identifier
// and the decibel floor, and builds its ports from what the device and its partner (the other
// host device of one accessory, same 'lcID') look like: headset ports for a headset-class side,
// generic USB ports otherwise, a tap port for a speaker tap stream. A partner already built is
// corrected when the second half arrives.
// Threads: host request, routing and port code; ports are built only on the notification queue
// (Initialize waits for it there, a stream-list change and the first follow-up run on it), so the
// side flags and a partner's ports are never built by two threads at once. The torn-down flag is
// atomic. Never IO threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_USB_Kelvane : public Device_HAL_Common {
 public:
  // Headset-class sides (1) may serve calls as a wired headset does; generic ones (2) are USB
  // ports.
  static constexpr uint32_t kUSBHeadsetClass = 1;
  static constexpr uint32_t kUSBGenericClass = 2;

  Device_USB_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_USB_Kelvane() override;

  // 'ddst'/'dsrc' (current output/input data source as a number object, settable as the host's
  // 'ssrc' is), 'dsts'/'srcs' (their lists), 'lcID' (always present, a 32-bit integer) and 'mavd'
  // (the minimum of 'vdb#', a float); everything else is the host device's.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;

  // Listeners off, the headset ports posted disconnected, then every port unregistered.
  void UnregisterAllPorts() override;
  // Streams, ports, the stream-list listener, and one more look at the ports on the queue.
  bool Initialize() override;
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;
  // The current data source of the port type's scope, when the device has one.
  std::vector<uint32_t> GetDefaultSubPorts(uint32_t inPortType) const override;
  // The UID names a display with audio ("Dreska" or "QuarnellDisplay").
  bool IsDisplayAudioDevice() const override;
  // At most one sub-port ID: the port holding it in the default mode gets it as its scope's
  // current data source.
  void SetSubPortsActive(const std::vector<uint32_t>& inSubPorts, bool inIsInput) override;

  // The one 'phpw' and the one 'pmwi' port set unplugged and posted.
  void TearDownPorts();
  // The stream-list listener: new streams may bring the ports a side lacked.
  static CorvailStatus HandleStreamsChanged(CorvailObjectID inObjectID, uint32_t inNumberAddresses,
                                            const CorvailPropertyAddress* inAddresses, void* inClientData);

  // The class of one side of a device (a missing device is generic).
  static uint32_t ClassifyUSBHeadsetSide(bool inIsOutput, const Device_HAL_Common* inDevice);
  // The first stream's terminal type when it is a speaker, headphones, microphone or headset
  // terminal, else 0.
  static uint32_t GetUSBTerminalType(bool inIsOutput, const Device_HAL_Common& inDevice);

 private:
  // Builds the ports of the sides not built yet; notification queue only.
  void CreatePorts();
  // CreatePorts on the notification queue, waiting for it from elsewhere.
  void CreatePortsOnQueue();
  void HandleStreamsChangedOnQueue();

  bool mOutputSideBuilt = false;  // notification queue only
  bool mInputSideBuilt = false;   // notification queue only
  std::atomic<bool> mTornDown{false};
};

}  // namespace ox
