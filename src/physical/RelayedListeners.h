// The listeners of a device kind that answers some host-device addresses itself: those addresses'
// listeners live in the kind's own relay, which it triggers when it changes them; every other
// address's go to the host device (Device_HAL_Common). On the registering thread; the relay holds
// its own lock.
#pragma once

#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"

namespace ox {

inline bool RegisterListenerInRelay(Device_HAL_Common& ioDevice, VudirOdadozPropertyListenerRelay& ioRelay,
                                    bool inRelayed, const CorvailPropertyAddress& inAddress,
                                    CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!inRelayed) return ioDevice.Device_HAL_Common::RegisterRelayedListener(inAddress, inListener, inClientData);
  ioRelay.RegisterClientCallback(inAddress, ClientCallbackInfo{inAddress, inListener, inClientData});
  return true;
}

inline bool UnregisterListenerInRelay(Device_HAL_Common& ioDevice, VudirOdadozPropertyListenerRelay& ioRelay,
                                      bool inRelayed, const CorvailPropertyAddress& inAddress,
                                      CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!inRelayed) return ioDevice.Device_HAL_Common::UnregisterRelayedListener(inAddress, inListener, inClientData);
  ioRelay.UnregisterClientCallback(inAddress, ClientCallbackInfo{inAddress, inListener, inClientData});
  return true;
}

// Tells the relay's listeners of the address, where there are any.
inline void TriggerRelayedListeners(const Device_HAL_Common& inDevice, VudirOdadozPropertyListenerRelay& ioRelay,
                                    const CorvailPropertyAddress& inAddress) {
  if (ioRelay.IsListening(inAddress)) ioRelay.ExecuteTrigger(inAddress, inDevice.GetObjectID());
}

}  // namespace ox
