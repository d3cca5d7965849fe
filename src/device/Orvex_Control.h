// The controls a virtual device publishes (volume 'vlme', mute 'mute') and the device-level
// handler through which the host's device control properties reach them. A control holds no
// value: every value operation goes to the route-side control it is bound to, at
// (selector, 'glob', 0); while it is bound to nothing, reads answer 0 (or off) and writes do nothing.
// Threads: host request threads and route changes, under the owning device's state mutex (the
// Global Routing Mutex); no lock of their own. Not for IO threads.
#pragma once

#include <cstdint>
#include <vector>

#include "hal/HP_BooleanControl.h"
#include "hal/HP_Control.h"
#include "hal/HP_LevelControl.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace ox {

class Object;

class Orvex_LevelControl : public HP_LevelControl {
 public:
  Orvex_LevelControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                     CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  ~Orvex_LevelControl() override;

  CorvailPropertyScope GetScope() const override { return mScope; }
  CorvailPropertyElement GetElement() const override { return mElement; }

  float GetMinimumDecibels() const override;
  float GetMaximumDecibels() const override;
  float GetDecibels() const override;
  void SetDecibels(float inDecibels) override;
  float GetScalar() const override;
  void SetScalar(float inScalar) override;
  float ScalarToDecibels(float inScalar) const override;
  float DecibelsToScalar(float inDecibels) const override;

  // The route-side control; not owned (the route change that replaces it destroys it).
  void SetDispatchControl(Object* inControl) { mDispatchControl = inControl; }
  Object* GetDispatchControl() const { return mDispatchControl; }

  // The client's external volume handler; an empty record when none is registered.
  void SetExternalVolumeHandler(const ExternalVolumeHandlerRecord& inHandler) { mExternalVolumeHandler = inHandler; }
  const ExternalVolumeHandlerRecord& GetExternalVolumeHandler() const { return mExternalVolumeHandler; }
  // Writes the handler (empty or not) to the route-side control's 'xvol' when it has one; 0 or
  // the write's status.
  CorvailStatus RegisterExternalVolumeHandler();

  // A change report of the route-side control: the product's volume selectors ('?vls', 'divc',
  // 'vlma', 'vcsp') reach the device at this control's scope and element, anything else makes
  // the control announce its value.
  void HandleDispatchControlPropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);

 private:
  float ReadFloat(CorvailPropertySelector inSelector, float inFallback) const;
  void WriteFloat(CorvailPropertySelector inSelector, float inValue);
  float Convert(CorvailPropertySelector inSelector, float inValue) const;

  Object* mDispatchControl = nullptr;
  ExternalVolumeHandlerRecord mExternalVolumeHandler;
  const CorvailPropertyScope mScope;
  const CorvailPropertyElement mElement;
};

class Orvex_BooleanControl : public HP_BooleanControl {
 public:
  Orvex_BooleanControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                       CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  ~Orvex_BooleanControl() override;

  CorvailPropertyScope GetScope() const override { return mScope; }
  CorvailPropertyElement GetElement() const override { return mElement; }
  bool GetBooleanValue() const override;
  void SetBooleanValue(bool inValue) override;

  void SetDispatchControl(Object* inControl) { mDispatchControl = inControl; }
  Object* GetDispatchControl() const { return mDispatchControl; }

 private:
  Object* mDispatchControl = nullptr;
  const CorvailPropertyScope mScope;
  const CorvailPropertyElement mElement;
};

// The device-level control addresses a virtual device serves: the 38 standard selectors, then the
// device's own, each at any scope and element; an address is active while a control of the
// device answers it.
class Orvex_DeviceControlProperty : public HP_DeviceControlProperty {
 public:
  static constexpr uint32_t kStandardCount = 38;

  Orvex_DeviceControlProperty(HP_Device* inOwningDevice, std::vector<CorvailPropertySelector> inExtraSelectors);

  bool IsActive(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetNumberAddressesImplemented() const override;
  // std::out_of_range "Invalid control address index" past the last one.
  void GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const override;

 private:
  const std::vector<CorvailPropertySelector> mExtraSelectors;
};

}  // namespace ox
