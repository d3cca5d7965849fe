// The five plain entry points through which the noise-cancellation code reaches the codec device,
// and the table that carries them. The context of every entry is the codec's Object; the entries
// forward to its property operations and turn every exception into a status (or false).
// Threads: any non-IO thread (the owner's thread, the chip devices' queues); no state of their own.
#pragma once

#include <cstdint>

#include "corvail/CorvailTypes.h"

namespace ox {

struct ControlDeviceCallbackInterface {
  bool (*mHasProperty)(const CorvailPropertyAddress* inAddress, void* inContext);
  CorvailStatus (*mIsPropertySettable)(const CorvailPropertyAddress* inAddress, bool* outSettable, void* inContext);
  CorvailStatus (*mGetPropertyDataSize)(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                        const void* inQualifierData, uint32_t* outDataSize, void* inContext);
  CorvailStatus (*mGetPropertyData)(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                    const void* inQualifierData, uint32_t* ioDataSize, void* outData,
                                    void* inContext);
  CorvailStatus (*mSetPropertyData)(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                    const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                    void* inContext);
};

// A null context answers false or 'what' after "Client passed NULL context."; a status exception
// answers its status; any other exception is logged and answers 'what' (false for the first).
bool ANCControlInterface_HasProperty(const CorvailPropertyAddress* inAddress, void* inContext);
CorvailStatus ANCControlInterface_IsPropertySettable(const CorvailPropertyAddress* inAddress, bool* outSettable,
                                                     void* inContext);
CorvailStatus ANCControlInterface_GetPropertyDataSize(const CorvailPropertyAddress* inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t* outDataSize, void* inContext);
CorvailStatus ANCControlInterface_GetPropertyData(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData, uint32_t* ioDataSize, void* outData,
                                                  void* inContext);
CorvailStatus ANCControlInterface_SetPropertyData(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                                  void* inContext);

// The table of the five entries, in their order.
ControlDeviceCallbackInterface MakeControlDeviceCallbackInterface();

}  // namespace ox
