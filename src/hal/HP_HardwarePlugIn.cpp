/*
 * Ties a plug-in object to the host through a small interface field that outlives it. The
 * constructor creates the field and announces the instance under its factory ID; the destructor
 * clears the field's owner, so FromInterface then yields null. Initialisation moves the object
 * from ID 0 to the host's ID in the object map. The reference count starts at 0, so a holder calls
 * AddRef before its Release can bring about the destruction.
 */
#include "hal/HP_HardwarePlugIn.h"

#include <deque>
#include <exception>
#include <mutex>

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
    // Listeners hear only of later changes, so this call hands over the starting value.
    SystemObjectPropertyListener(kCorvailObjectSystemObject, 1, &address, nullptr);
  }
}
}  // namespace

HP_HardwarePlugIn::InterfaceField* HP_HardwarePlugIn::MakeInterfaceField(HP_HardwarePlugIn* inOwner) {
  // Both statics are heap-allocated and never deleted, so no static destructor invalidates a
  // reference still held at process exit.
  static std::mutex* const mutex = new std::mutex();
  static auto* const fields = new std::deque<InterfaceField>();  // stable addresses, for the process
  std::lock_guard<std::mutex> lock(*mutex);
  InterfaceField& field = fields->emplace_back();
  field.mTable = &HP_HardwarePlugInInterface();
  field.mOwner.store(inOwner, std::memory_order_release);
  return &field;
}

HP_HardwarePlugIn::HP_HardwarePlugIn(QBUUIDRef inFactoryID)
    : HP_Object(0, kCorvailPlugInClassID, this),
      mInterface(MakeInterfaceField(this)),
      mFactoryID(static_cast<QBUUIDRef>(QBRetain(inFactoryID))) {
  try {
    CorvailPlugInAddInstanceForFactory(mFactoryID);
  } catch (...) {
    // A throwing constructor never reaches the destructor, so the owner and the retained ID are
    // undone here.
    mInterface->mOwner.store(nullptr, std::memory_order_release);
    QBRelease(mFactoryID);
    mFactoryID = nullptr;
    throw;
  }
}

HP_HardwarePlugIn::~HP_HardwarePlugIn() {
  // Cleared first, so that lookups starting from here on get null while the rest is torn down.
  mInterface->mOwner.store(nullptr, std::memory_order_release);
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
  // The cast holds because mTable is the field's first member and so shares its address.
  return static_cast<const InterfaceField*>(inSelf)->mOwner.load(std::memory_order_acquire);
}

void HP_HardwarePlugIn::Initialize() { InitializeWithObjectID(0); }

void HP_HardwarePlugIn::InitializeWithObjectID(CorvailObjectID inObjectID) {
  // A second initialisation would unmap the object the host reaches under its first ID.
  OX_THROW_STATUS_IF(kLogArea_HPLayer, mInitialized.exchange(true), kCorvailHardwareIllegalOperationError,
                     "HP_HardwarePlugIn::InitializeWithObjectID: already initialized");
  if (!sSystemListenersRegistered) {
    RegisterSystemListeners();
    sSystemListenersRegistered = true;
  }
  // Must precede SetObjectID, since the old mapping is found by the current ID.
  if (VLTokenMap<HP_Object>* map = GetObjectMap()) map->RemoveMappingOf(GetObjectID(), this);
  SetObjectID(inObjectID);
  if (inObjectID != 0) GetOrCreateObjectMap().AddMapping(inObjectID, this);
}

uint32_t HP_HardwarePlugIn::AddRef() { return mReferenceCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

uint32_t HP_HardwarePlugIn::Release() {
  uint32_t count = mReferenceCount.load(std::memory_order_acquire);
  do {
    // A failed exchange reloads count, so this check runs again on the fresh value.
    if (count == 0) return 0;  // nothing left to release: no wrap, no second destruction
  } while (!mReferenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  // With two holders releasing at once, one takes 2 to 1 and the other 1 to 0; only the latter
  // gets here with 0. The return uses the local count, not the object.
  if (count - 1 == 0) DeleteWhenIdle(this);
  return count - 1;
}

}  // namespace ox
