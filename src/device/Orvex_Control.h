// The controls a virtual device publishes (volume 'vlme', mute 'mute') and the device-level
// handler through which the host's device control properties reach them. A control holds no
// value: every value operation goes to the route-side control it is bound to, at
// (selector, 'glob', 0); while it is bound to nothing, reads answer 0 (or off) and writes do nothing.
// Threads: host request threads and route changes, under the owning device's state mutex (the
// Global Routing Mutex); no lock of their own. Not for IO threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "hal/HP_BooleanControl.h"
#include "hal/HP_Control.h"
#include "hal/HP_LevelControl.h"
#include "volume/ExternalHardwareVolumeHandler.h"

namespace ox {

class Object;

// What both controls keep: the scope and element they are published at, and the route-side
// control they are bound to (not owned: the route change that replaces it destroys it).
template <class Control>
class Orvex_BoundControl : public Control {
 public:
  Orvex_BoundControl(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn,
                     HP_Device* inOwningDevice, CorvailPropertyScope inScope, CorvailPropertyElement inElement)
      : Control(inObjectID, inClassID, inPlugIn, inOwningDevice), mScope(inScope), mElement(inElement) {}

  CorvailPropertyScope GetScope() const override { return mScope; }
  CorvailPropertyElement GetElement() const override { return mElement; }

  void SetDispatchControl(Object* inControl) { mDispatchControl = inControl; }
  Object* GetDispatchControl() const { return mDispatchControl; }

 protected:
  Object* mDispatchControl = nullptr;
  const CorvailPropertyScope mScope;
  const CorvailPropertyElement mElement;
};

class Orvex_LevelControl : public Orvex_BoundControl<HP_LevelControl> {
 public:
  Orvex_LevelControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                     CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  ~Orvex_LevelControl() override;

  // The product's volume selectors ('?vls', 'divc', 'dvsf', 'mvod', 'vasd', 'vcen', 'vcsp',
  // 'vlma') are the route-side control's, asked at ('glob', 0); only 'mvod', 'vasd' and 'vlma'
  // are written there, with the caller's address.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  // '?vls', 'divc', 'vlma' and 'vcsp' go to the owning device at this control's scope and
  // element, one report each (later ones on the global work queue, which finds the device by
  // its ID); the control's own listeners hear the list only when it holds something else.
  void PropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses,
                         bool inReportNow) override;

  float GetMinimumDecibels() const override;
  float GetMaximumDecibels() const override;
  float GetDecibels() const override;
  void SetDecibels(float inDecibels) override;
  float GetScalar() const override;
  void SetScalar(float inScalar) override;
  float ScalarToDecibels(float inScalar) const override;
  float DecibelsToScalar(float inDecibels) const override;

  // The client's handler: 'nope' when another one is held; stored, then registered with the
  // route-side control, whose failure is thrown for a non-empty record (which stays stored).
  // An empty record clears and never throws.
  void SetExternalVolumeHandler(const ExternalVolumeHandlerRecord& inHandler);
  ExternalVolumeHandlerRecord GetExternalVolumeHandler() const;
  // Has the route-side control's 'xvol' call this control back (or nothing, without a handler):
  // 'what' without a route-side control, 'unop' when it lacks 'xvol', both only with a handler.
  CorvailStatus RegisterExternalVolumeHandler();
  // What the route-side control calls; the context carries the control's object ID, so a report
  // after the control is gone finds nothing. Hands the volume to the client's handler with the
  // virtual device's ID. Any thread but an IO thread.
  static void HandleExternalVolumeChange(uint32_t inReserved, void* inContext, float inVolume);

  // A change report of the route-side control: the product's volume selectors ('?vls', 'divc',
  // 'vlma', 'vcsp') reach the device at once at this control's scope and element, anything
  // else makes the control announce its value.
  void HandleDispatchControlPropertiesChanged(uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);

 private:
  float ReadFloat(CorvailPropertySelector inSelector, float inFallback) const;
  void WriteFloat(CorvailPropertySelector inSelector, float inValue);
  float Convert(CorvailPropertySelector inSelector, float inValue) const;
  // Whether the route-side control answers the selector (true without one: nothing to convert).
  bool DispatchAnswers(CorvailPropertySelector inSelector) const;
  void ReportExternalVolume(float inVolume) const;
  void CheckForwardedAccess(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                            const void* inQualifierData, const char* inDataName, const void* inData) const;

  // Written on request threads, read on the route-side control's; always as one record.
  mutable std::mutex mHandlerMutex;
  ExternalVolumeHandlerRecord mExternalVolumeHandler;
};

class Orvex_BooleanControl : public Orvex_BoundControl<HP_BooleanControl> {
 public:
  Orvex_BooleanControl(CorvailObjectID inObjectID, HP_HardwarePlugIn* inPlugIn, HP_Device* inOwningDevice,
                       CorvailPropertyScope inScope, CorvailPropertyElement inElement);
  ~Orvex_BooleanControl() override;

  bool GetBooleanValue() const override;
  // An output route without a mute refuses to be muted with 'nope'; unmuting it changes nothing.
  void SetBooleanValue(bool inValue) override;

 private:
  bool DispatchHoldsMute() const;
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
