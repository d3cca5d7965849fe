// The output port of an A2DP link ('phpB'): its partner group (the connected A2DP ports of the
// devices its own names), the in-ear state combined over the group while a splitter route plays
// to it, the device's out-of-band identifier and the sub-type of its per-port configuration.
// Threads: any non-IO thread; the splitter flag is set by the splitter routing actions and its
// re-evaluation runs on the notification queue. The identifier is fixed at construction; the
// flag is atomic; the group is asked of the PortManager each time.
#pragma once

#include <atomic>

#include "ports/Port_Bluetooth_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace ox {

class Port_BluetoothA2DP_Kelvane : public Port_Bluetooth_Kelvane {
 public:
  // Reads the device's 'dpid' (empty when the host has none).
  Port_BluetoothA2DP_Kelvane(const PortTypeDescriptor& inDescriptor, BluetoothAudioDevice& inDevice,
                             std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                             const VLQBString& inUID, const std::string& inPartnershipUID, bool inRoutable);
  ~Port_BluetoothA2DP_Kelvane() override;

  // 'wssu' is the device's.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // Not with the hands-free output (nor with none).
  bool IsCompatibleWith(const Port* inOther) const override;
  bool IsInSplitterRoute() const override { return mInSplitterRoute.load(); }
  // Only for a device with 'wssu'; the group's routability follows at once if the combined
  // state changed with it.
  void SetInSplitterRoute(bool inInSplitterRoute) override;
  // The connected A2DP ports of the devices the device names as its partners, in its order;
  // empty while fewer than two A2DP ports are connected. May hold this port.
  PortList CopyAssociatedPorts() const override;
  // false: the port's own state; true: combined over the group in a splitter route.
  uint32_t GetInEarState(bool inCombined) const override;
  // The out-of-band identifier: supported and present exactly when it is allowed and not empty.
  bool SupportsAlternateOXT() const override { return HasOOBUUID(); }
  bool HasDeviceIdentifiers() const override { return HasOOBUUID(); }
  // Ready for activation: an identifier, not out of the ears, and routing permitted.
  bool IsAlternateOXTActive() const override;
  std::string CopyDeviceIdentifiers() const override;
  // 'aa2d' for headphones with in-ear detection or software volume, else 'wdef'.
  uint32_t GetPortSubType() const override;

  // The status's state, combined with the partners' own while in a splitter route: in the ear
  // while any member is, unknown as soon as any member's state is.
  uint32_t ComputeInEarState(const InEarStatus& inStatus) const;

 protected:
  uint32_t InEarStateForRule(const InEarStatus& inStatus) const override { return ComputeInEarState(inStatus); }
  // The whole group when there is one (ownership not asked), else this port as every port.
  void ApplyInEarState(bool inInEar) override;
  void ApplyDetectionOff(const InEarStatus& inOldStatus) override;

 private:
  bool HasOOBUUID() const;
  // Re-evaluates the combined state once the flag changed, on the notification queue.
  void ReevaluateAfterSplitterChange(uint32_t inStateBefore);

  TL::QB::ObjectRef mOOBUUID;
  bool mOOBUUIDAllowed;
  std::atomic<bool> mInSplitterRoute{false};
};

}  // namespace ox
