// A control with an on/off value ('togl'). It stores nothing: the concrete class supplies the value.
// Threads: host request threads, under the owning device's state mutex; no lock of its own.
// Not for IO threads.
#pragma once

#include <cstdint>

#include "hal/HP_Control.h"

namespace ox {

class HP_BooleanControl : public HP_Control {
 public:
  using HP_Control::HP_Control;
  ~HP_BooleanControl() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // 'bcvl' reads 0 or 1.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'bcvl': any non-zero value is on; a read-only control refuses it with 'nope'.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  CorvailClassID GetBaseClass() const override { return kCorvailBooleanControlClassID; }

  virtual bool GetBooleanValue() const = 0;
  virtual void SetBooleanValue(bool inValue) = 0;
};

}  // namespace ox
