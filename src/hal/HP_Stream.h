// The base of every stream the plug-in publishes ('astr'): a run of one device's channels in one
// direction, its identity properties, and the stream-level format list that serves its formats.
// Threads: host request threads; every property operation holds the owning device's state mutex
// (taken through VLMutex::Locker, so a caller that holds it already is fine). Not for IO threads.
#pragma once

#include <cstdint>
#include <memory>

#include "corvail/CorvailTypes.h"
#include "fennick/QBBase.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_Object.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

class HP_Device;
class HP_HardwarePlugIn;

class HP_Stream : public HP_Object {
 public:
  HP_Stream(CorvailObjectID inObjectID, CorvailClassID inClassID, HP_HardwarePlugIn* inPlugIn,
            HP_Device* inOwningDevice, bool inIsInput, uint32_t inStartingChannel);
  ~HP_Stream() override;

  // Makes the format list and registers it; Teardown unregisters and destroys it.
  void Initialize() override;
  void Teardown() override;
  // The owning device's state mutex.
  VLMutex* GetObjectStateMutex() override;
  void Show() const override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  // Retained strings (+1) or null. The base has no name; the rest come from the owning device,
  // the element names for the stream's element mapped to the device's channel.
  virtual QBStringRef CopyName() const;
  virtual QBStringRef CopyManufacturerName() const;
  virtual QBStringRef CopyElementName(const CorvailPropertyAddress& inAddress) const;
  virtual QBStringRef CopyElementCategoryName(const CorvailPropertyAddress& inAddress) const;
  virtual QBStringRef CopyElementNumberName(const CorvailPropertyAddress& inAddress) const;
  virtual uint32_t GetTerminalType() const { return 0; }
  virtual uint32_t GetLatency() const { return 0; }
  // Makes the hardware behind the stream take the format; true when it did. The format list
  // stores a new current format only then.
  virtual bool ApplyPhysicalFormat(const VLStreamBasicDescription& inFormat) = 0;
  // Told of each IO buffer an IO procedure list makes or frees for this stream (the size and
  // address of the whole block or of its data area, as the list's whole-buffer flag says).
  // The base keeps nothing.
  virtual void RegisterIOBuffer(uint32_t /*inBufferTag*/, uint32_t /*inSize*/, void* /*inAddress*/) {}
  virtual void UnregisterIOBuffer(uint32_t /*inBufferTag*/, uint32_t /*inSize*/, void* /*inAddress*/) {}

  HP_Device* GetOwningDevice() const { return mOwningDevice; }
  bool IsInput() const { return mIsInput; }
  uint32_t GetStartingChannel() const { return mStartingChannel; }
  // The channels per frame of the current format; 0 without a format list.
  uint32_t GetCurrentNumberChannels() const;
  // Null before Initialize and after Teardown.
  HP_FormatList* GetFormatList() const { return mFormatList.get(); }

  // The device's address for one of this stream's elements: the stream's direction as scope,
  // element 0 stays 0, else element + starting channel - 1.
  CorvailPropertyAddress MapAddressToDevice(const CorvailPropertyAddress& inAddress) const;
  // The stream's own element for a device element: 0 stays 0, else element - starting channel + 1.
  uint32_t MapDeviceElementToStream(uint32_t inDeviceElement) const;

 private:
  VLMutex* GetDeviceStateMutex() const;

  HP_Device* const mOwningDevice;
  const bool mIsInput;
  const uint32_t mStartingChannel;
  std::unique_ptr<HP_FormatList> mFormatList;
};

}  // namespace ox
