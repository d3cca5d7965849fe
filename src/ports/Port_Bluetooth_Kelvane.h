// The ports of a Bluetooth audio link: the properties they mirror from their device with one
// listener holder per listenable selector, the headset's in-ear status and the rule that makes
// the port routable while a bud is in an ear (ownership permitting), and the answers about the
// endpoint behind the link. Also the tap-stream (reference input) port of a link.
// Threads: any non-IO thread; the in-ear status comes from the device's notification queue.
// mInEarStatusMutex guards only the stored status; each holder's "Property Listener Mutex" its
// own set and is released while the listeners run. Routability goes through the PortManager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ports/BasicPort.h"
#include "utilities/VLMutex.h"

namespace ox {

class BluetoothAudioDevice;

namespace BluetoothUtilities {
// 0 'epun', 1 'ephp', 2 'epvh', 3 'epsp', 4 'epha', 5 'epot'; above that 'epun' (logged).
uint32_t GetEndpointTypeForCategory(uint32_t inCategory);
}  // namespace BluetoothUtilities

// The host-style listeners of one port property.
class Port_PropertyListener_Kelvane {
 public:
  explicit Port_PropertyListener_Kelvane(uint32_t inSelector);
  virtual ~Port_PropertyListener_Kelvane();

  // False (logged) for a pair already there, or not there.
  bool Add(CorvailObjectPropertyListenerProc inProc, void* inClientData);
  bool Remove(CorvailObjectPropertyListenerProc inProc, void* inClientData);
  // Calls each listener with object ID 0 and {selector, 'glob', 0}, from a copy, unlocked.
  void Notify() const;

 private:
  using Listener = std::pair<CorvailObjectPropertyListenerProc, void*>;
  uint32_t mSelector;
  std::set<Listener> mListeners;
  mutable VLMutex mMutex;
};

class Port_Bluetooth_Kelvane : public RoutablePort {
 public:
  // Reads the device's in-ear status (a failed read throws) and its Tamber support. Public so
  // that the kinds which add nothing to it inherit it as it is (the class stays abstract).
  Port_Bluetooth_Kelvane(const PortTypeDescriptor& inDescriptor, BluetoothAudioDevice& inDevice,
                         std::vector<uint32_t> inExcludedFilterValues, const PortLocalizedName& inNames,
                         const VLQBString& inUID, const std::string& inPartnershipUID, bool inRoutable);
  ~Port_Bluetooth_Kelvane() override = 0;

  // Any scope and element: the selector decides.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // Every settable selector is written to the device.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // The listenable selectors are held here, the rest go to the routable port.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

  // The device's current endpoint type, always present.
  Option<uint32_t> GetTypeAttribute() const override;
  // Then tells the 'pnam' listeners.
  void SetNames(const PortLocalizedName& inNames) override;
  // The device's host object has 'iede'.
  bool SupportsInEarStatus() const override;
  void UpdateHeadsetStatus(const InEarStatus& inStatus) override;
  // The stored status's state; the kinds that combine a group answer that for true.
  uint32_t GetInEarState(bool inCombined) const override;
  // Not while the device is disowned (ownership 2).
  bool IsRoutingPermitted() const override;
  bool IsTemporaryGuestDevice() const override;
  bool SupportsTamber() const override { return mSupportsTamber; }
  // Not for a vehicle endpoint.
  bool IsPortSelectable() const override;
  // The device's 'hrfa' is non-zero.
  bool HasHearingAidFeature() const override;

  // 0: none; the hands-free and A2DP kinds answer theirs.
  virtual uint32_t GetPortSubType() const { return 0; }

  // Tells each selector's listeners; a selector without a holder is a precondition failure.
  void NotifyPropertiesChanged(const std::vector<uint32_t>& inSelectors) const;
  // Routable or not through the PortManager (which skips ports that are not connected).
  void SetRoutabilityForPorts(const PortList& inPorts, bool inRoutable) const;
  InEarStatus CopyInEarStatus() const;
  BluetoothAudioDevice& GetBluetoothDevice() const { return mDevice; }

 protected:
  // Unknown selector 'who?', qualifier size against pointer '!siz'.
  void CheckPropertyRequest(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData) const;
  // The device's answer for a selector a kind passes on to it, after the request's checks.
  void GetDevicePropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                             const void* inQualifierData, uint32_t& ioDataSize, void* outData) const;
  // The state the in-ear rule compares: the plain one here.
  virtual uint32_t InEarStateForRule(const InEarStatus& inStatus) const { return inStatus.GetState(); }
  // The state changed while detection is on: this port alone, unless it is a tap port or the
  // device is disowned.
  virtual void ApplyInEarState(bool inInEar);
  // Detection went off: routable again, ownership permitting.
  virtual void ApplyDetectionOff(const InEarStatus& inOldStatus);
  // The status the rule starts from; stores the new one. False when nothing changed.
  bool ExchangeInEarStatus(const InEarStatus& inStatus, InEarStatus& outOldStatus);
  // The in-ear rule over an old and a new status that differ.
  void ApplyInEarRule(const InEarStatus& inOldStatus, const InEarStatus& inNewStatus);
  void LogUnchangedRoutability() const;
  // The device's ('ecnr', 'inpt', 0) is non-zero: the headset runs its own voice processing.
  bool DeviceHasECNR() const;
  std::string UIDText() const;

 private:
  BluetoothAudioDevice& mDevice;  // owns the port
  mutable std::mutex mInEarStatusMutex;
  InEarStatus mInEarStatus;
  std::map<uint32_t, std::unique_ptr<Port_PropertyListener_Kelvane>> mPropertyListeners;
  bool mSupportsTamber = false;
};

// The reference (tap-stream) input of a link: 'pa2t', 'phft' or 'plet'.
class Port_BluetoothTapStream_Kelvane : public Port_Bluetooth_Kelvane {
 public:
  // std::runtime_error "unexpected tap stream port type %s" for another type.
  Port_BluetoothTapStream_Kelvane(BluetoothAudioDevice& inDevice, uint32_t inPortType,
                                  const PortLocalizedName& inNames, const VLQBString& inUID,
                                  const std::string& inPartnershipUID, bool inRoutable, uint32_t inEndpointType);
  ~Port_BluetoothTapStream_Kelvane() override;
};

}  // namespace ox
