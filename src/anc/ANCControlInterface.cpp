#include "anc/ANCControlInterface.h"

#include <exception>

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {

constexpr CorvailStatus kUnspecified = static_cast<CorvailStatus>(corvail::FourCC("what"));

// Runs the call on the context's Object. A status exception answers its status; anything else
// answers 'what', so that a caller never takes a failed call for a success.
template <class Call>
CorvailStatus Forward(void* inContext, Call&& inCall) {
  if (inContext == nullptr) {
    OX_LOG_ERROR(kLogArea_DSP, "%s", "Client passed NULL context.");
    return kUnspecified;
  }
  try {
    inCall(*static_cast<Object*>(inContext));
    return 0;
  } catch (const VLException& e) {
    return static_cast<CorvailStatus>(e.GetStatus());
  } catch (...) {
    OX_LOG_ERROR(kLogArea_DSP, "%s", "Unknown exception thrown from OXT.");
    return kUnspecified;
  }
}

}  // namespace

bool ANCControlInterface_HasProperty(const CorvailPropertyAddress* inAddress, void* inContext) {
  bool has = false;
  const CorvailStatus status =
      Forward(inContext, [&](Object& inObject) { has = inObject.HasProperty(*inAddress); });
  return status == 0 && has;
}

CorvailStatus ANCControlInterface_IsPropertySettable(const CorvailPropertyAddress* inAddress, bool* outSettable,
                                                     void* inContext) {
  return Forward(inContext, [&](Object& inObject) { *outSettable = inObject.IsPropertySettable(*inAddress); });
}

CorvailStatus ANCControlInterface_GetPropertyDataSize(const CorvailPropertyAddress* inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData,
                                                      uint32_t* outDataSize, void* inContext) {
  return Forward(inContext, [&](Object& inObject) {
    *outDataSize = inObject.GetPropertyDataSize(*inAddress, inQualifierDataSize, inQualifierData);
  });
}

CorvailStatus ANCControlInterface_GetPropertyData(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData, uint32_t* ioDataSize, void* outData,
                                                  void* inContext) {
  return Forward(inContext, [&](Object& inObject) {
    inObject.GetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, *ioDataSize, outData);
  });
}

CorvailStatus ANCControlInterface_SetPropertyData(const CorvailPropertyAddress* inAddress, uint32_t inQualifierDataSize,
                                                  const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                                  void* inContext) {
  return Forward(inContext, [&](Object& inObject) {
    inObject.SetPropertyData(*inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
  });
}

ControlDeviceCallbackInterface MakeControlDeviceCallbackInterface() {
  return {&ANCControlInterface_HasProperty, &ANCControlInterface_IsPropertySettable,
          &ANCControlInterface_GetPropertyDataSize, &ANCControlInterface_GetPropertyData,
          &ANCControlInterface_SetPropertyData};
}

}  // namespace ox
