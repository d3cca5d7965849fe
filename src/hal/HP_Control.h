// The base of every control the plug-in publishes: scope, element, name and manufacturer, the
// show printout, and the change reports of the device-level addresses a control's value feeds;
// plus the device handler that answers device-level control properties through the controls.
// Threads: host request threads, under the owning device's state mutex (the control's own state
// mutex is the device's). No lock and no state of its own besides the device. Not for IO threads.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"
#include "hal/HP_Object.h"

namespace ox {

class HP_Device;
class HP_HardwarePlugIn;

class HP_Control : public HP_Object {
 public:
  // The device is not owned; it outlives its controls.
  HP_Control(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn,
             HP_Device* inOwningDevice);
  ~HP_Control() override;

  // The owning device's state mutex.
  VLMutex* GetObjectStateMutex() override;
  void Show() const override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // A null data pointer gets nothing written; the in/out size is never changed.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;

  virtual CorvailClassID GetBaseClass() const = 0;
  // Retained strings (the caller releases them) or null.
  virtual QBStringRef CopyControlName() const { return nullptr; }
  virtual QBStringRef CopyManufacturer() const;
  virtual CorvailPropertyScope GetScope() const = 0;
  virtual CorvailPropertyElement GetElement() const = 0;
  virtual CorvailClassID GetClassCode() const { return GetClassID(); }
  // A read-only control refuses writes of its value properties with 'nope'.
  virtual bool IsReadOnly() const { return false; }

  // Reports the device-level addresses of the value (range) at once, to the device and to the
  // stream that carries the control's channel.
  virtual void AnnounceValueChange();
  virtual void AnnounceRangeChange();
  // ioAddresses is emptied first.
  virtual void GatherValueChangeAddresses(std::vector<CorvailPropertyAddress>& ioAddresses) const;
  virtual void GatherRangeChangeAddresses(std::vector<CorvailPropertyAddress>& ioAddresses) const;
  virtual void SendChangedAddresses(const std::vector<CorvailPropertyAddress>& inAddresses);

  HP_Device* GetOwningDevice() const { return mOwningDevice; }

 protected:
  // The size rule of every value get and set: the caller's size must equal this object's own
  // GetPropertyDataSize, else '!siz' with "wrong data size for <inPropertyName>".
  void CheckDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                     const void* inQualifierData, uint32_t inDataSize, const char* inPropertyName) const;
  // Write refusal of a value property the control reports as not settable: 'nope'.
  void CheckSettable(const CorvailPropertyAddress& inAddress) const;

 private:
  HP_Device* const mOwningDevice;
};

// Device-level control properties ('volm', 'mute', 'lscn', ...) answered by the device's control
// for the address, at the control's own selector with scope 'glob' and element 0. The product's
// subclass says which addresses it serves and when it is active.
// Threads: host request threads under the device's state mutex; no state besides the device.
class HP_DeviceControlProperty : public HP_Property {
 public:
  explicit HP_DeviceControlProperty(HP_Device* inOwningDevice) : mOwningDevice(inOwningDevice) {}

  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // The name and kind translations read a CorvailValueTranslation record from the caller's data
  // and write the answer to its output buffer; every size and both buffers are checked first.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  HP_Device* GetOwningDevice() const { return mOwningDevice; }

 private:
  HP_Device* const mOwningDevice;
};

}  // namespace ox
