// What the input and output volume controls of one element of a physical device share: the device
// and the element, the addresses the control lists, the relay that tells the control's listeners
// of the device's notices, and the ledger of the relays the control added on the device.
// Threads: those of the controls (host request threads, routing code, the host's listener thread
// and the notification queue); never IO threads. What is set at construction never changes; the
// relay and the ledger guard themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "dispatch/Queue.h"
#include "physical/PhysicalDevice.h"
#include "services/NotificationManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "volume/VolumeControl.h"

namespace ox {

class VolumeControl_HAL_Common : public VolumeControl {
 public:
  std::string GetDescription() const override {
    return PlainControlDescription(static_cast<const VolumeControl*>(this));
  }

  PhysicalDevice* GetDevice() const { return mDevice; }
  CorvailPropertyScope GetScope() const { return mScope; }
  CorvailPropertyElement GetElement() const { return mElement; }
  uint32_t GetVolumeCurveKind() const { return mVolumeCurveKind; }
  uint32_t GetPropertyFlags() const { return mPropertyFlags; }

 protected:
  // The device is not owned and outlives the control. The addresses are built first, so that bad
  // flags are refused before a null device.
  VolumeControl_HAL_Common(PhysicalDevice* inDevice, std::vector<CorvailPropertyAddress> inAddresses,
                           CorvailPropertyScope inScope, CorvailPropertyElement inElement, uint32_t inVolumeCurveKind,
                           uint32_t inPropertyFlags)
      : mDevice(inDevice),
        mAddresses(std::move(inAddresses)),
        mScope(inScope),
        mElement(inElement),
        mVolumeCurveKind(inVolumeCurveKind),
        mPropertyFlags(inPropertyFlags),
        mRelay(std::make_shared<VudirOdadozPropertyListenerRelay>()) {
    OX_PRECONDITION(kLogArea_Utilities, inDevice != nullptr);
  }

  CorvailPropertyAddress DeviceAddress(CorvailPropertySelector inSelector) const {
    return {inSelector, mScope, mElement};
  }

  // Adds the device relay; a refusal is logged and answers false.
  bool AddDeviceRelay(const CorvailPropertyAddress& inTrigger, ObjectRelayedListenerProc inProc, void* inClientData) {
    const CorvailStatus status = mDeviceRelays.Add(mDevice, inTrigger, inProc, inClientData);
    if (status == 0) return true;
    OX_LOG_ERROR(kLogArea_Control,
                 "AddPropertyListener() failed with status '%s'. mPhysicalDevice: %p; selector: '%s'; scope: %u; "
                 "element: %u.",
                 FourCCToString(static_cast<uint32_t>(status)).c_str(), static_cast<void*>(mDevice),
                 FourCCToString(inTrigger.mSelector).c_str(), mScope, mElement);
    return false;
  }

  // On the notification queue, the relay's listeners of the device's address are told; a relay
  // gone meanwhile logs inGoneLine, or nothing for none.
  void PostRelayTrigger(CorvailPropertySelector inSelector, const char* inGoneLine) const {
    const std::weak_ptr<VudirOdadozPropertyListenerRelay> relay = mRelay;
    const CorvailPropertyAddress address = DeviceAddress(inSelector);
    const CorvailObjectID objectID = mDevice->GetObjectID();
    ExceptionBarrier(
        [&] {
          dispatch::async(NotificationManager::GetInstance().GetQueue(), [relay, address, objectID, inGoneLine] {
            ExceptionBarrier(
                [&] {
                  const std::shared_ptr<VudirOdadozPropertyListenerRelay> held = relay.lock();
                  if (held == nullptr) {
                    if (inGoneLine != nullptr) OX_VOLUME_CONTROL_LOG(kLogLevel_Note, "%s", inGoneLine);
                    return;
                  }
                  if (held->IsListening(address)) held->ExecuteTrigger(address, objectID);
                },
                __FILE__, __LINE__);
          });
        },
        __FILE__, __LINE__);
  }

  // The control a device notice is for, its client data, once the notice's arguments are checked
  // (std::logic_error).
  template <typename Control>
  static Control& DeviceNoticeTarget(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                                     void* inClientData) {
    constexpr int32_t kArea = kLogArea_Utilities;
    OX_THROW_IF(kArea, inNumberAddresses == 0, std::logic_error, "inNumberAddresses is 0.");
    OX_THROW_IF(kArea, inClientData == nullptr, std::logic_error, "inClientData is NULL.");
    OX_THROW_IF(kArea, inAddresses == nullptr, std::logic_error, "inAddresses is NULL.");
    Control& control = *static_cast<Control*>(inClientData);
    OX_THROW_IF(kArea, inAddresses[0].mElement != static_cast<const VolumeControl_HAL_Common&>(control).mElement,
                std::logic_error, "inAddresses[0].mElement != This->mElement.");
    return control;
  }

  PhysicalDevice* const mDevice;  // not owned; outlives the control
  const std::vector<CorvailPropertyAddress> mAddresses;
  const CorvailPropertyScope mScope;
  const CorvailPropertyElement mElement;
  const uint32_t mVolumeCurveKind;
  const uint32_t mPropertyFlags;
  const std::shared_ptr<VudirOdadozPropertyListenerRelay> mRelay;
  DeviceRelayLedger mDeviceRelays;
};

}  // namespace ox
