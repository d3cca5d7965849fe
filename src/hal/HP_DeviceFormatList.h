// The device-level format handler: answers the device's nominal and available sample rates and
// hands every channel's format question to the stream that carries the channel.
// Threads: host request threads under the device's state mutex (the host entry frame holds it;
// the streams take it again without effect). No lock of its own; nothing runs on an IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"
#include "hal/HP_FormatList.h"
#include "hal/HP_Object.h"

namespace ox {

class HP_Device;

class HP_DeviceFormatList : public HP_Property {
 public:
  explicit HP_DeviceFormatList(HP_Device* inOwningDevice);
  ~HP_DeviceFormatList() override;
  HP_DeviceFormatList(const HP_DeviceFormatList&) = delete;
  HP_DeviceFormatList& operator=(const HP_DeviceFormatList&) = delete;

  // 'nsrt' and 'nsr#' on every scope; the format selectors on 'outp' or 'inpt' while the device
  // has a stream of that direction.
  bool IsActive(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'nsrt' on element 0 goes to the first stream that supports the rate, outputs first; the rest
  // reaches the addressed stream with the device's address unchanged.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;
  uint32_t GetNumberAddressesImplemented() const override;
  void GetImplementedAddressByIndex(uint32_t inIndex, CorvailPropertyAddress& ioAddress) const override;

  // The union of every stream's available rates (inputs, then outputs), sorted and disjoint.
  SampleRateRangeList GetDeviceSampleRateRanges() const;

  HP_Device* GetOwningDevice() const { return mOwningDevice; }

 private:
  HP_Device* const mOwningDevice;
};

}  // namespace ox
