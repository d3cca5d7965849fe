// A device kind that answers some host-device addresses itself keeps those addresses' listeners in
// a relay of its own and calls them when it changes the values; every other address's listeners
// go to the host device. The kind names its addresses (IsOwnListenerAddress).
// Threads: the registering thread; the relay holds its own lock.
#pragma once

#include <cstdint>

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "physical/Device_HAL_Common.h"
#include "physical/RelayedListeners.h"

namespace ox {

class Device_HAL_OwnListeners : public Device_HAL_Common {
 public:
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override {
    return RegisterListenerInRelay(*this, mPropertyListenerRelay, IsOwnListenerAddress(inAddress), inAddress,
                                   inListener, inClientData);
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override {
    return UnregisterListenerInRelay(*this, mPropertyListenerRelay, IsOwnListenerAddress(inAddress), inAddress,
                                     inListener, inClientData);
  }

 protected:
  using Device_HAL_Common::Device_HAL_Common;

  // Tells the own listeners of the address, where there are any.
  void TriggerOwnListeners(const CorvailPropertyAddress& inAddress) {
    TriggerRelayedListeners(*this, mPropertyListenerRelay, inAddress);
  }
  // The output 'volm' and 'vold' of the element, in that order.
  void TriggerOwnVolumeListeners(CorvailPropertyElement inElement) {
    for (const uint32_t selector : {corvail::FourCC("volm"), corvail::FourCC("vold")}) {
      TriggerOwnListeners({selector, kCorvailObjectPropertyScopeOutput, inElement});
    }
  }

 private:
  virtual bool IsOwnListenerAddress(const CorvailPropertyAddress& inAddress) const = 0;

  VudirOdadozPropertyListenerRelay mPropertyListenerRelay;
};

}  // namespace ox
