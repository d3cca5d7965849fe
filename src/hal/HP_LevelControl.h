// A control with a continuous value, read and written as a scalar or in decibels ('levl'). It
// stores nothing: the concrete class supplies the value, the range and the translations.
// Threads: host request threads, under the owning device's state mutex; no lock of its own.
// Not for IO threads.
#pragma once

#include <cstdint>

#include "hal/HP_Control.h"

namespace ox {

// The two translations a level control answers in place, in the caller's 4-byte buffer.
constexpr CorvailPropertySelector kHPLevelControlPropertyConvertScalarToDecibels = corvail::FourCC("lcsd");
constexpr CorvailPropertySelector kHPLevelControlPropertyConvertDecibelsToScalar = corvail::FourCC("lcds");

class HP_LevelControl : public HP_Control {
 public:
  using HP_Control::HP_Control;
  ~HP_LevelControl() override;

  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // 'lcsv' and 'lcdv' hand the float to SetScalar or SetDecibels; a read-only control refuses
  // them with 'nope' before anything is read.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override;

  CorvailClassID GetBaseClass() const override { return kCorvailLevelControlClassID; }

  virtual float GetMinimumDecibels() const = 0;
  virtual float GetMaximumDecibels() const = 0;
  virtual float GetDecibels() const = 0;
  virtual void SetDecibels(float inDecibels) = 0;
  virtual float GetScalar() const = 0;
  virtual void SetScalar(float inScalar) = 0;
  virtual float ScalarToDecibels(float inScalar) const = 0;
  virtual float DecibelsToScalar(float inDecibels) const = 0;
};

}  // namespace ox
