// The chip's register window: the few codec device properties (scope 'ptru', element 0) through
// which the chip's registers are written and read, reached through the control entry points.
// Threads: any non-IO thread; it keeps no state besides its references. Each call holds the
// table's owner for its duration, so a call racing the table's release answers 5.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "anc/ANCControlInterface.h"
#include "corvail/CorvailTypes.h"

namespace ox {

class AncHardwareControl {
 public:
  // The status of every call once the table is gone.
  static constexpr CorvailStatus kTableGone = 5;
  // GetPropertyRange of a property whose size is neither 8 nor a list of pairs.
  static constexpr CorvailStatus kUnusableRange = static_cast<CorvailStatus>(-1);

  explicit AncHardwareControl(const std::shared_ptr<ControlDeviceCallbackInterface>& inTable)
      : mTable(inTable.get()), mTableOwner(inTable) {}

  CorvailStatus SetProperty(CorvailPropertySelector inSelector, uint32_t inQualifierDataSize,
                            const void* inQualifierData, uint32_t inDataSize, const void* inData,
                            void* inContext) const;
  CorvailStatus GetProperty(CorvailPropertySelector inSelector, uint32_t inQualifierDataSize,
                            const void* inQualifierData, uint32_t& ioDataSize, void* outData, void* inContext) const;
  // The property's {minimum, maximum}: from 8 raw bytes, or the last of a list of float64 pairs
  // truncated toward zero to 32 bits; -1 for any other size, the read's status on failure.
  CorvailStatus GetPropertyRange(CorvailPropertySelector inSelector, std::pair<uint32_t, uint32_t>& outRange,
                                 void* inContext) const;

  // The block sequences: address, register count, then the bytes through 'canc'.
  CorvailStatus WriteBlock(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes, const void* inData,
                           void* inContext) const;
  CorvailStatus ReadBlock(uint32_t inAddress, uint32_t inRegisters, uint32_t inBytes, void* outData,
                          void* inContext) const;

 private:
  const ControlDeviceCallbackInterface* mTable;
  std::weak_ptr<ControlDeviceCallbackInterface> mTableOwner;
};

}  // namespace ox
