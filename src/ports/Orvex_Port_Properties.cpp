// The property protocol of a published port object and its computed answers.
#include "ports/Orvex_Port.h"

#include "utilities/StandardUtilities.h"
#include "utilities/VLMutex.h"

namespace ox {

// The mutex is taken before the validity check and held until the base class has answered, so no
// other thread can change the state it guards in between. The other four calls keep the same
// order.
bool Orvex_Port::HasProperty(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  return HP_Object::HasProperty(inAddress);
}

// An object that is not valid makes this throw; it does not answer false, which would read as a
// property that cannot be set.
bool Orvex_Port::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  return HP_Object::IsPropertySettable(inAddress);
}

// Each call locks on its own, so a size answered here can be out of date by the time
// GetPropertyData runs.
uint32_t Orvex_Port::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                         const void* inQualifierData) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  return HP_Object::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void Orvex_Port::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  HP_Object::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void Orvex_Port::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                 const void* inQualifierData, uint32_t inDataSize, const void* inData,
                                 const CorvailTimeStamp* inWhen) {
  VLMutex::Locker locker(*mStateMutex);
  ThrowUnlessValid();
  HP_Object::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
}

}  // namespace ox
