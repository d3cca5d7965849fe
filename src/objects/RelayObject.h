// An object that presents one property address of another object (its target) under an address
// of its own: reads, writes and listeners on the client address go to the target's address. A
// device kind uses it to make a stand-alone control of one of its device properties.
// Threads: any thread except IO threads. The client listener lists are guarded by the relay's own
// "VudirOdadozPropertyListenerRelay mutex"; everything else is fixed at construction.
// RelayListener runs on the thread that reports the target's change.
#pragma once

#include <cstdint>
#include <string>

#include "corvail/CorvailTypes.h"
#include "hal/Object.h"

namespace ox {

class RelayObject : public Object {
 public:
  // The target is not owned; its owner keeps it alive for the relay's life. A null target, or one
  // without the target address, is logged and kept: the relay then answers as for an address it
  // does not have.
  RelayObject(const CorvailPropertyAddress& inClientAddress, const CorvailPropertyAddress& inTargetAddress,
              Object* inTarget);
  // Withdraws its listener from the target when clients are still filed, so that no later change
  // of the target reaches a relay that is gone.
  ~RelayObject() override;

  // Only the client address, compared exactly.
  bool HasProperty(const CorvailPropertyAddress& inAddress) const override;
  bool IsPropertySettable(const CorvailPropertyAddress& inAddress) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                               const void* inQualifierData) const override;
  // VLException 'who?' for another address.
  void GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t& ioDataSize, void* outData) const override;
  // VLException 'who?' for another address, 'unop' when the target does not let it be written.
  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData) override;
  std::string GetDescription() const override;

  // The target carries one listener for all the relay's clients: added with the first, removed
  // with the last. False for another address, or when the target refuses.
  bool RegisterRelayedListener(const CorvailPropertyAddress& inAddress, CorvailObjectPropertyListenerProc inListener,
                               void* inClientData) override;
  bool UnregisterRelayedListener(const CorvailPropertyAddress& inAddress,
                                 CorvailObjectPropertyListenerProc inListener, void* inClientData) override;

  // The listener registered on the target; the client data is the relay object.
  static CorvailStatus RelayListener(Object* inObject, uint32_t inNumberAddresses,
                                     const CorvailPropertyAddress* inAddresses, void* inClientData);

  const CorvailPropertyAddress& GetClientAddress() const { return mClientAddress; }
  const CorvailPropertyAddress& GetTargetAddress() const { return mTargetAddress; }
  Object* GetTarget() const { return mTarget; }

 private:
  // The client address on a relay that has a target.
  bool Serves(const CorvailPropertyAddress& inAddress) const;

  const CorvailPropertyAddress mClientAddress;
  const CorvailPropertyAddress mTargetAddress;
  Object* const mTarget;
  VudirOdadozPropertyListenerRelay mClientListeners;
};

}  // namespace ox
