// An Object that stands for a physical device's control in a route's control set without keeping
// it alive: it holds the control weakly and forwards every property call to it while it lives.
// Threads: whoever calls the control set; no lock and no state beyond the weak reference. Each
// forwarded call holds the control for its duration.
#pragma once

#include <memory>
#include <string>

#include "hal/Object.h"

namespace ox {

class WeakObjectProxy : public Object {
 public:
  explicit WeakObjectProxy(std::weak_ptr<Object> inTarget) : mTarget(std::move(inTarget)) {}

  // Each throws std::runtime_error "Could not lock weak ptr" once the target has gone.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  // The target's own text.
  std::string GetDescription() const override;
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                                 void* inClientData) override;

 private:
  std::shared_ptr<Object> Lock() const;

  std::weak_ptr<Object> mTarget;
};

// One allocation for the proxy and its count; the target's life is not extended.
std::shared_ptr<WeakObjectProxy> MakeWeakObjectProxy(const std::weak_ptr<Object>& inTarget);

}  // namespace ox
