// The base of the plug-in object: the host's link to the plug-in (the interface table field whose
// address is the plug-in reference), factory instance bookkeeping, reference counting and the
// initialisation with the host's object ID.
// Threads: AddRef and Release from any host thread (atomic count); Initialize,
// InitializeWithObjectID and Teardown on the calling host thread. No lock of its own; nothing
// here runs on an IO thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "corvail/CorvailPlugIn.h"
#include "hal/HP_Object.h"

namespace ox {

class HP_HardwarePlugIn : public HP_Object {
 public:
  // Retains the factory ID and announces the instance to the host's plug-in framework.
  explicit HP_HardwarePlugIn(QBUUIDRef inFactoryID);
  ~HP_HardwarePlugIn() override;

  // InitializeWithObjectID(0), through the (possibly overridden) virtual operation.
  void Initialize() override;
  void Teardown() override {}
  // Registers the system-object listeners once per process, then re-registers this object
  // under the new ID (none for 0). Once only: a second initialisation throws 'nope' and leaves
  // the object registered as it is.
  virtual void InitializeWithObjectID(CorvailObjectID inObjectID);
  virtual uint32_t AddRef();
  // The count that brings it to 0 destroys the object; at 0 already it stays 0.
  virtual uint32_t Release();

  // The plug-in reference the host passes to every entry and the plug-in to every host call.
  CorvailHardwarePlugInRef GetInterface() { return &mInterface->mTable; }
  // The plug-in object whose reference this is: null for a null reference and for the reference
  // of a plug-in object that is gone (a Release past zero, a late call), since the reference
  // outlives its object.
  static HP_HardwarePlugIn* FromInterface(const void* inSelf);

  // Whether a set of this address on the plug-in object takes the state mutex itself, in sections,
  // so that the host entry must not hold it around the call (none by default).
  virtual bool SetTakesItsOwnStateMutex(const CorvailPropertyAddress& /*inAddress*/) const { return false; }

  uint32_t GetReferenceCount() const { return mReferenceCount.load(std::memory_order_acquire); }

 private:
  // The reference points at mTable; the object sits in the word after it. Fields are never freed
  // (a handful per process), so a reference held past the object's end still reads null.
  struct InterfaceField {
    CorvailHardwarePlugInInterface* mTable;
    std::atomic<HP_HardwarePlugIn*> mOwner;
  };
  static InterfaceField* MakeInterfaceField(HP_HardwarePlugIn* inOwner);

  InterfaceField* const mInterface;
  std::atomic<bool> mInitialized{false};
  QBUUIDRef mFactoryID;
  bool mOwnsFactoryID = true;
  std::atomic<uint32_t> mReferenceCount{0};
};

}  // namespace ox
