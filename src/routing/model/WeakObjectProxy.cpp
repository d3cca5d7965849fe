/*
 * Forwards each property and listener call to an object that is held only weakly. Every method
 * goes through Lock, which turns the weak reference into a temporary shared one. That temporary
 * lasts until the end of the full expression, so the target cannot be destroyed in the middle of a
 * forwarded call. Nothing is cached between calls.
 */
#include "routing/model/WeakObjectProxy.h"

#include "utilities/StandardUtilities.h"

namespace ox {

// Callers dereference the result unchecked; that relies on LockWeakPtr throwing for an expired
// target instead of returning null.
std::shared_ptr<Object> WeakObjectProxy::Lock() const { return LockWeakPtr(mTarget); }

bool WeakObjectProxy::HasProperty(const CorvailPropertyAddress& inAddress) const {
  return Lock()->HasProperty(inAddress);
}

bool WeakObjectProxy::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  return Lock()->IsPropertySettable(inAddress);
}

uint32_t WeakObjectProxy::GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData) const {
  return Lock()->GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void WeakObjectProxy::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                      const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  // ioDataSize is passed on by reference, so what the target writes to it reaches the caller
  // directly.
  Lock()->GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
}

void WeakObjectProxy::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                      const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  Lock()->SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

std::string WeakObjectProxy::GetDescription() const { return Lock()->GetDescription(); }

// The listener is registered with the target, not with the proxy, so the proxy has no list to
// clean up when it goes.
bool WeakObjectProxy::RegisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                              CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  return Lock()->RegisterRelayedListener(inAddress, inListener, inClientData);
}

bool WeakObjectProxy::UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                                CorvailObjectPropertyListenerProc inListener, void* inClientData) {
  return Lock()->UnregisterRelayedListener(inAddress, inListener, inClientData);
}

// Nothing is locked here, so an expired target is accepted and shows only at the first forwarded
// call.
std::shared_ptr<WeakObjectProxy> MakeWeakObjectProxy(const std::weak_ptr<Object>& inTarget) {
  return std::make_shared<WeakObjectProxy>(inTarget);
}

}  // namespace ox
