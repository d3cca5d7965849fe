// Ties a device's headset jack to its wired ports: every jack change reaches each port through
// SetJackState, and the ports whose connected state changed go to the port manager ('fcru'), the
// headphones under 'ppup' when only the microphone came or went.
// Threads: changes arrive on the notification manager's queue (the first one on the creating
// thread); "HeadsetJackHandler mutex" serialises them with Invalidate and is always taken before
// "HALJackStateHandler mutex". The ports are the device's; the handler only points at them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ports/HALJackStateHandler.h"
#include "utilities/VLMutex.h"

namespace ox {

class PhysicalDevice;
class Port_WiredBase_Kelvane;

class HeadsetJackHandler {
 public:
  // Any port may be null, but not all four, and the TTY ports only together (std::logic_error).
  // The ports receive the current jack state before this returns.
  HeadsetJackHandler(Port_WiredBase_Kelvane* inWiredHeadphonesPort, Port_WiredBase_Kelvane* inWiredMicrophonePort,
                     Port_WiredBase_Kelvane* inTTYInputPort, Port_WiredBase_Kelvane* inTTYOutputPort,
                     PhysicalDevice* inDevice);
  // Stops listening and waits for a change still being delivered on another thread.
  virtual ~HeadsetJackHandler();
  HeadsetJackHandler(const HeadsetJackHandler&) = delete;
  HeadsetJackHandler& operator=(const HeadsetJackHandler&) = delete;

  static void JackStateChanged(uint32_t inInputConnected, uint32_t inOutputConnected,
                               HALJackStateHandler::JackDescriptor inDescriptor, void* inClientData);
  // Applies one state to every port, even when one of them refuses it (that is logged), and
  // reports the ports that changed.
  void HandleJackStateChange(uint32_t inInputConnected, uint32_t inOutputConnected,
                             HALJackStateHandler::JackDescriptor inDescriptor);
  // Before the device unregisters its ports: stops listening, reports every connected port as
  // disconnected and forgets the ports.
  void Invalidate();

 private:
  void LogConsistency() const;
  bool TTYConnected() const;

  std::shared_ptr<HALJackStateHandler> mJackStateHandler;
  mutable VLMutex mMutex;
  Port_WiredBase_Kelvane* mWiredHeadphonesPort;
  Port_WiredBase_Kelvane* mWiredMicrophonePort;
  Port_WiredBase_Kelvane* mTTYOutputPort;
  Port_WiredBase_Kelvane* mTTYInputPort;
};

}  // namespace ox
