// The ports behind a headset jack: wired headphones (with the out-of-band variant of display
// devices), the headset microphone and the TTY pair. Their connected state is pushed in by the
// jack handler or the creating device kind through SetJackState, never read from the device.
// Threads: SetJackState under the jack handler's mutex (or on the creating thread); the connected
// flag is atomic because routing and host request threads read it without that mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ports/Port.h"

namespace ox {

class Port_WiredBase_Kelvane : public Port {
 public:
  Port_WiredBase_Kelvane(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                         std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                         const VLQBString& inUID, SubPortList inSubPorts);

  // The common part only: a wired port connects through SetJackState.
  bool Instantiate() override;
  bool IsConnected() const override { return mIsConnected.load(std::memory_order_acquire); }

  // Connected exactly while both jacks are; the descriptor is not used.
  virtual void SetJackState(uint32_t inInputConnected, uint32_t inOutputConnected, uint32_t inJackDescriptor);

 protected:
  // Stores the low byte of the value as the connected flag and refreshes the descriptions.
  void StoreConnected(uint32_t inValue);

 private:
  std::atomic<bool> mIsConnected{false};
};

class Port_HeadphonesWired_Kelvane : public Port_WiredBase_Kelvane {
 public:
  // The jack of a built-in device: names of 'phpw', UID "Wired Headphones"; the 24-bit record
  // marks the port high quality.
  Port_HeadphonesWired_Kelvane(PhysicalDevice* inOwningDevice, bool in24BitCapable);
  // A USB headset: the 24-bit record with the device's names and UID.
  Port_HeadphonesWired_Kelvane(PhysicalDevice* inOwningDevice, const PortLocalizedName& inNames,
                               const VLQBString& inUID);

  // 'ephp', or 'epot' when the analysis library says the device behind the jack is no headphone.
  Option<uint32_t> GetTypeAttribute() const override;
  bool SupportsTamber() const override;
  // Connected follows the output; while connected the descriptor becomes the sub-type, and an
  // unknown one throws std::logic_error "Unknown HALJackStateHandler::JackDescriptor." with the
  // flag already stored.
  void SetJackState(uint32_t inInputConnected, uint32_t inOutputConnected, uint32_t inJackDescriptor) override;

  // The sub-type of a jack descriptor; false for a descriptor the port does not know.
  static bool SubTypeForJackDescriptor(uint32_t inJackDescriptor, uint32_t& outSubType);
};

// The USB display device's headphones, carrying the device's out-of-band UUID ('xtuu').
class Port_HeadphonesWiredOOB_Kelvane : public Port_HeadphonesWired_Kelvane {
 public:
  // Reads the UUID from the device; an unreadable one is kept as the empty string.
  Port_HeadphonesWiredOOB_Kelvane(PhysicalDevice* inOwningDevice, const PortLocalizedName& inNames,
                                  const VLQBString& inUID);

  // All four answer from the UUID's text; a missing UUID throws std::runtime_error.
  bool SupportsAlternateOXT() const override { return HasOOBUUID(); }
  bool HasDeviceIdentifiers() const override { return HasOOBUUID(); }
  bool IsAlternateOXTActive() const override { return HasOOBUUID(); }
  std::string CopyDeviceIdentifiers() const override;

 private:
  bool HasOOBUUID() const { return !CopyDeviceIdentifiers().empty(); }

  VLQBString mOOBUUID;
};

class Port_MicrophoneWired_Kelvane : public Port_WiredBase_Kelvane {
 public:
  // Names of 'pmwi', UID "Wired Microphone".
  Port_MicrophoneWired_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts);
  Port_MicrophoneWired_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts,
                               const PortLocalizedName& inNames, const VLQBString& inUID);
};

// The TTY pair of a headset jack: each connected exactly while both jacks are.
class Port_TTYInput_Kelvane : public Port_WiredBase_Kelvane {
 public:
  // UID "TTY Input", names of 'ptti'.
  Port_TTYInput_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts);
};

class Port_TTYOutput_Kelvane : public Port_WiredBase_Kelvane {
 public:
  // UID "TTY Output", names of 'ptto'.
  Port_TTYOutput_Kelvane(PhysicalDevice* inOwningDevice, SubPortList inSubPorts);
};

}  // namespace ox
