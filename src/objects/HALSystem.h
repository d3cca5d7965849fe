// Host system object access: the host's object-property calls by object ID, passed through
// unchanged, so that a manager can be handed another implementation. No state and no lock; any
// non-IO thread.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

class HALSystem {
 public:
  HALSystem() = default;
  virtual ~HALSystem() = default;
  HALSystem(const HALSystem&) = delete;
  HALSystem& operator=(const HALSystem&) = delete;

  virtual CorvailStatus AddPropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                            CorvailObjectPropertyListenerProc inListener, void* inClientData);
  virtual bool HasProperty(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress);
  // False when the host call fails.
  virtual bool IsPropertySettable(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress);
  // 0 when the host call fails.
  virtual uint32_t GetPropertyDataSize(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                       uint32_t inQualifierDataSize, const void* inQualifierData);
  virtual CorvailStatus GetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                        uint32_t& ioDataSize, void* outData);
  virtual CorvailStatus SetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                        uint32_t inQualifierDataSize, const void* inQualifierData,
                                        uint32_t inDataSize, const void* inData);

  // HasProperty through the virtual operation; every exception is logged and gives false.
  bool IsPropertyPresent(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) noexcept;
};

}  // namespace ox
