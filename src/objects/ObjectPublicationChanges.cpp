#include "objects/ObjectPublicationChanges.h"

#include <algorithm>
#include <utility>

#include "hal/HP_Object.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace ox {

namespace {
constexpr int32_t kArea = kLogArea_Utilities;

void AppendUniqueID(std::vector<CorvailObjectID>& ioIDs, CorvailObjectID inID) {
  if (std::find(ioIDs.begin(), ioIDs.end(), inID) == ioIDs.end()) ioIDs.push_back(inID);
}
}  // namespace

void AddUniquePropertyAddress(std::vector<CorvailPropertyAddress>& ioAddresses, const CorvailPropertyAddress& inAddress) {
  for (const CorvailPropertyAddress& address : ioAddresses) {
    if (IsCongruentPropertyAddress(address, inAddress)) return;
  }
  ioAddresses.push_back(inAddress);
}

// ---------------------------------------------------------------------------------------------
DestroyedObjectList::~DestroyedObjectList() { DestroyObjects(); }

void DestroyedObjectList::AddObjectToDestroy(std::unique_ptr<Command> inCommand) {
  OX_PRECONDITION(kArea, inCommand != nullptr);
  mCommands.push_back(std::move(inCommand));
}

void DestroyedObjectList::DestroyObjects() {
  // Indexed: a command may add further commands while it runs.
  for (size_t i = 0; i < mCommands.size(); ++i) {
    std::unique_ptr<Command> command = std::move(mCommands[i]);
    if (command == nullptr) continue;
    ExceptionBarrier([&command] { command->Execute(); }, "", __LINE__);
    command.reset();
  }
  mCommands.clear();
}

// ---------------------------------------------------------------------------------------------
DestroyObjectCommand::~DestroyObjectCommand() {
  if (mObject != nullptr) OX_LOG(kLogLevel_Error, kArea, "Failed to execute command prior to destruction.");
}

void DestroyObjectCommand::Execute() {
  if (mObject == nullptr) return;
  // Logs its own failures and nulls the pointer once the object is gone.
  HP_Object::ExecuteSynchronized(mObject);
}

// ---------------------------------------------------------------------------------------------
void ChangedPropertyList::Add(HP_Object* inObject, uint32_t inNumberAddresses,
                              const CorvailPropertyAddress* inAddresses) {
  for (uint32_t i = 0; i < inNumberAddresses; ++i) {
    auto entry = std::find_if(mEntries.rbegin(), mEntries.rend(),
                              [inObject](const Entry& candidate) { return candidate.mObject == inObject; });
    if (entry == mEntries.rend()) {
      mEntries.push_back({inObject, {}});
      entry = mEntries.rbegin();
    }
    AddUniquePropertyAddress(entry->mAddresses, inAddresses[i]);
  }
}

void ChangedPropertyList::Send() const {
  for (const Entry& entry : mEntries) {
    if (entry.mObject == nullptr || entry.mAddresses.empty()) continue;
    entry.mObject->PropertiesChanged(static_cast<uint32_t>(entry.mAddresses.size()), entry.mAddresses.data(), true);
  }
}

std::vector<CorvailPropertyAddress> ChangedPropertyList::AddressesOf(const HP_Object* inObject) const {
  for (const Entry& entry : mEntries) {
    if (entry.mObject == inObject) return entry.mAddresses;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
ObjectPublicationChanges::ObjectPublicationChanges() : mDestroyedObjects(std::make_unique<DestroyedObjectList>()) {}

ObjectPublicationChanges::~ObjectPublicationChanges() {
  if (mDestroyedObjects == nullptr) return;
  if (!mDestroyedObjects->IsEmpty()) {
    OX_LOG(kLogLevel_Error, kArea,
           "The destroyed object tracker has not been detached. Manually executing DestroyObjects, which may be "
           "unsafe.");
  }
  mDestroyedObjects->DestroyObjects();
}

void ObjectPublicationChanges::AddObjectToDestroy(std::unique_ptr<DestroyedObjectList::Command> inCommand) {
  OX_PRECONDITION(kArea, inCommand != nullptr);
  if (mDestroyedObjects == nullptr) mDestroyedObjects = std::make_unique<DestroyedObjectList>();
  mDestroyedObjects->AddObjectToDestroy(std::move(inCommand));
}

ObjectPublicationChanges::OwnerEntry& ObjectPublicationChanges::EntryFor(CorvailObjectID inOwner) {
  auto entry = std::find_if(mOwnerEntries.rbegin(), mOwnerEntries.rend(),
                            [inOwner](const OwnerEntry& candidate) { return candidate.mOwner == inOwner; });
  if (entry != mOwnerEntries.rend()) return *entry;
  mOwnerEntries.push_back({inOwner, {}, {}});
  return mOwnerEntries.back();
}

void ObjectPublicationChanges::AddToPublishList(CorvailObjectID inOwner, CorvailObjectID inObjectID) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Device ID: %u (owner : %u)", inObjectID, inOwner);
  AppendUniqueID(EntryFor(inOwner).mToPublish, inObjectID);
}

void ObjectPublicationChanges::AddToUnpublishList(CorvailObjectID inOwner, CorvailObjectID inObjectID) {
  OX_LOG(kLogLevel_Minutiae, kLogArea_OrvexPlugIn, "Device ID: %u (owner : %u)", inObjectID, inOwner);
  AppendUniqueID(EntryFor(inOwner).mToUnpublish, inObjectID);
}

std::unique_ptr<DestroyedObjectList> ObjectPublicationChanges::DetachDestroyedObjects() {
  return std::move(mDestroyedObjects);
}

}  // namespace ox
