#include "hal/HP_HardwarePlugIn.h"

#include <exception>

#include "corvail/CorvailHardware.h"
#include "hal/HP_HardwarePlugInInterface.h"
#include "utilities/PropertyDataUtilities.h"

namespace ox {

namespace {
// Set by the first InitializeWithObjectID; read and written only there (host thread).
bool sSystemListenersRegistered = false;

void RegisterSystemListeners() {
  for (CorvailPropertySelector selector : {kCorvailHardwarePropertyUserSessionIsActiveOrHeadless,
                                           kCorvailHardwarePropertyProcessIsMuted,
                                           kCorvailHardwarePropertySleepingIsAllowed}) {
    const CorvailPropertyAddress address{selector, kCorvailObjectPropertyScopeGlobal, 0};
    // A failed registration goes unnoticed; the direct call below still reads the value.
    (void)CorvailObjectAddPropertyListener(kCorvailObjectSystemObject, &address, SystemObjectPropertyListener,
                                           nullptr);
    SystemObjectPropertyListener(kCorvailObjectSystemObject, 1, &address, nullptr);
  }
}
}  // namespace

HP_HardwarePlugIn::HP_HardwarePlugIn(QBUUIDRef inFactoryID)
    : HP_Object(0, kCorvailPlugInClassID, this),
      mInterface{&HP_HardwarePlugInInterface(), this},
      mFactoryID(static_cast<QBUUIDRef>(QBRetain(inFactoryID))) {
  try {
    CorvailPlugInAddInstanceForFactory(mFactoryID);
  } catch (...) {
    QBRelease(mFactoryID);
    mFactoryID = nullptr;
    throw;
  }
}

HP_HardwarePlugIn::~HP_HardwarePlugIn() {
  try {
    CorvailPlugInRemoveInstanceForFactory(mFactoryID);
  } catch (...) {
    std::terminate();
  }
  if (mOwnsFactoryID && mFactoryID != nullptr) {
    QBRelease(mFactoryID);
    mFactoryID = nullptr;
  }
}

HP_HardwarePlugIn* HP_HardwarePlugIn::FromInterface(const void* inSelf) {
  if (inSelf == nullptr) return nullptr;
  return static_cast<const InterfaceField*>(inSelf)->mOwner;
}

void HP_HardwarePlugIn::Initialize() { InitializeWithObjectID(0); }

void HP_HardwarePlugIn::InitializeWithObjectID(CorvailObjectID inObjectID) {
  if (!sSystemListenersRegistered) {
    RegisterSystemListeners();
    sSystemListenersRegistered = true;
  }
  if (VLTokenMap<HP_Object>* map = GetObjectMap()) map->RemoveMappingOf(GetObjectID(), this);
  SetObjectID(inObjectID);
  if (inObjectID != 0) GetOrCreateObjectMap().AddMapping(inObjectID, this);
}

uint32_t HP_HardwarePlugIn::AddRef() { return mReferenceCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

uint32_t HP_HardwarePlugIn::Release() {
  uint32_t count = mReferenceCount.load(std::memory_order_acquire);
  do {
    if (count == 0) return 0;  // nothing left to release: no wrap, no second destruction
  } while (!mReferenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  if (count - 1 == 0) DeleteWhenIdle(this);
  return count - 1;
}

}  // namespace ox
