#include "objects/RelayObject.h"

#include "corvail/CorvailTypes.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

bool SameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

}  // namespace

RelayObject::RelayObject(const CorvailPropertyAddress& inClientAddress, const CorvailPropertyAddress& inTargetAddress,
                         Object* inTarget)
    : mClientAddress(inClientAddress), mTargetAddress(inTargetAddress), mTarget(inTarget) {
  OX_ASSERT(kLogArea_Utilities, mTarget != nullptr && mTarget->HasProperty(mTargetAddress),
            "invalid relay object target. target: %p; property: %s", static_cast<void*>(mTarget),
            FourCCToString(mTargetAddress.mSelector).c_str());
}

RelayObject::~RelayObject() {
  if (mTarget == nullptr || !mClientListeners.IsListening(mTargetAddress)) return;
  (void)Object::RemoveListenerRelay(mTarget, mTargetAddress, &RelayListener, this);
}

bool RelayObject::Serves(const CorvailPropertyAddress& inAddress) const {
  return mTarget != nullptr && SameAddress(inAddress, mClientAddress);
}

bool RelayObject::HasProperty(const CorvailPropertyAddress& inAddress) const { return Serves(inAddress); }

bool RelayObject::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return Serves(inAddress) && mTarget->IsPropertySettable(mTargetAddress);
}

uint32_t RelayObject::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                          const void* inQualifierData) const {
  if (!Serves(inAddress)) return 0;
  return mTarget->GetPropertyDataSize(mTargetAddress, inQualifierDataSize, inQualifierData);
}

void RelayObject::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !Serves(inAddress), kCorvailHardwareUnknownPropertyError,
                     "invalid property address %s", PropertyAddressToString(inAddress).c_str());
  mTarget->GetPropertyData(mTargetAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void RelayObject::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                  const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  OX_THROW_STATUS_IF(kLogArea_Utilities, !Serves(inAddress), kCorvailHardwareUnknownPropertyError,
                     "invalid property address %s", PropertyAddressToString(inAddress).c_str());
  OX_THROW_STATUS_IF(kLogArea_Utilities, !IsPropertySettable(inAddress), kCorvailHardwareUnsupportedOperationError,
                     "property %s is read-only", PropertyAddressToString(inAddress).c_str());
  mTarget->SetPropertyData(mTargetAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

std::string RelayObject::GetDescription() const {
  std::string text = "[ addr: " + ObjectAddressText(this) + "; client addr: " + PropertyAddressToString(mClientAddress) +
                     "; target addr: " + PropertyAddressToString(mTargetAddress);
  if (mTarget != nullptr) text += "; target obj: " + mTarget->GetDescription();
  return text + " ]";
}

bool RelayObject::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                          CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!HasProperty(inAddress)) return false;
  const bool wasListening = mClientListeners.IsListening(mTargetAddress);
  const ClientCallbackInfo client{inAddress, inListener, inClientData};
  mClientListeners.RegisterClientCallback(mTargetAddress, client);
  if (wasListening) return true;
  if (Object::AddListenerRelay(mTarget, mTargetAddress, &RelayListener, this) == 0) return true;
  mClientListeners.UnregisterClientCallback(mTargetAddress, client);
  return false;
}

bool RelayObject::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                            CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  if (!HasProperty(inAddress)) return false;
  if (!mClientListeners.IsListening(mTargetAddress)) return false;
  mClientListeners.UnregisterClientCallback(mTargetAddress, ClientCallbackInfo{inAddress, inListener, inClientData});
  if (mClientListeners.IsListening(mTargetAddress)) return true;
  return Object::RemoveListenerRelay(mTarget, mTargetAddress, &RelayListener, this) == 0;
}

CorvailStatus RelayObject::RelayListener(Object* inObject, uint32_t inNumberAddresses,
                                         const CorvailPropertyAddress* inAddresses, void* inClientData) {
  auto* const relay = static_cast<RelayObject*>(inClientData);
  if (relay == nullptr || inObject != relay->mTarget || inNumberAddresses == 0 || inAddresses == nullptr) return 0;
  for (uint32_t index = 0; index < inNumberAddresses; ++index) {
    if (!SameAddress(inAddresses[index], relay->mTargetAddress)) continue;
    // The last client may have gone since the report was made.
    if (relay->mClientListeners.IsListening(relay->mTargetAddress)) {
      relay->mClientListeners.ExecuteTrigger(relay->mTargetAddress, 0);
    }
    break;
  }
  return 0;
}

}  // namespace ox
