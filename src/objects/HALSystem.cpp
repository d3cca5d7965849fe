#include "objects/HALSystem.h"

#include "corvail/CorvailHardware.h"
#include "log/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

CorvailStatus HALSystem::AddPropertyListener(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                             CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  return CorvailObjectAddPropertyListener(inObjectID, &inAddress, inListener, inClientData);
}

bool HALSystem::HasProperty(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) {
  return CorvailObjectHasProperty(inObjectID, &inAddress);
}

bool HALSystem::IsPropertySettable(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) {
  bool settable = false;
  return CorvailObjectIsPropertySettable(inObjectID, &inAddress, &settable) == 0 && settable;
}

uint32_t HALSystem::GetPropertyDataSize(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                        uint32_t inQualifierDataSize, const void* inQualifierData) {
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &size) != 0) {
    return 0;
  }
  return size;
}

CorvailStatus HALSystem::GetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                         uint32_t inQualifierDataSize, const void* inQualifierData,
                                         uint32_t& ioDataSize, void* outData) {
  return CorvailObjectGetPropertyData(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, &ioDataSize,
                                      outData);
}

CorvailStatus HALSystem::SetPropertyData(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress,
                                         uint32_t inQualifierDataSize, const void* inQualifierData,
                                         uint32_t inDataSize, const void* inData) {
  return CorvailObjectSetPropertyData(inObjectID, &inAddress, inQualifierDataSize, inQualifierData, inDataSize,
                                      inData);
}

bool HALSystem::IsPropertyPresent(CorvailObjectID inObjectID, const CorvailPropertyAddress& inAddress) noexcept {
  try {
    return HasProperty(inObjectID, inAddress);
  } catch (const VLException& e) {
    try {
      logging::EmitFormat(logging::DefaultHandle(), logging::Type::Default, "Exception (%s) looking for presence of property %s",
                      FourCCToString(static_cast<uint32_t>(e.GetStatus())).c_str(),
                      FourCCToString(inAddress.mSelector).c_str());
    } catch (...) {
    }
  } catch (...) {
    try {
      logging::EmitFormat(logging::DefaultHandle(), logging::Type::Default, "Unknown Exception looking for presence of property %s",
                      FourCCToString(inAddress.mSelector).c_str());
    } catch (...) {
    }
  }
  return false;
}

}  // namespace ox
