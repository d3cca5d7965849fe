// What one route change (or stream update) does to published objects, collected while the
// virtual devices change and carried out once the plug-in's state is consistent again: the
// objects to destroy later, the property changes to announce, and the IDs to publish and
// unpublish per owner.
// Threads: filled and consumed by one thread at a time, under the Global Routing Mutex; the
// destruction commands run where the destroyed-object tracker runs them. Not for IO threads.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "corvail/CorvailTypes.h"

namespace ox {

class HP_Object;

// Appends the address unless an entry matches it (wildcard selector, scope or element on either side).
void AddUniquePropertyAddress(std::vector<CorvailPropertyAddress>& ioAddresses, const CorvailPropertyAddress& inAddress);

// Deletions waiting for the end of a change, run in the order they were added.
class DestroyedObjectList {
 public:
  // One deletion; runs once. Its destructor may report that it never ran.
  class Command {
   public:
    Command() = default;
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual void Execute() = 0;
  };

  DestroyedObjectList() = default;
  // Runs what is still pending.
  ~DestroyedObjectList();
  DestroyedObjectList(const DestroyedObjectList&) = delete;
  DestroyedObjectList& operator=(const DestroyedObjectList&) = delete;

  // std::logic_error "Precondition failure." for a null command.
  void AddObjectToDestroy(std::unique_ptr<Command> inCommand);
  // Executes and deletes each command in order, commands added meanwhile included; a command's
  // exception is logged and the next one goes on. The list ends empty.
  void DestroyObjects();
  bool IsEmpty() const { return mCommands.empty(); }
  size_t GetCount() const { return mCommands.size(); }

 private:
  std::vector<std::unique_ptr<Command>> mCommands;
};

// Destroys one published object through the registry, once no host call is inside it.
class DestroyObjectCommand : public DestroyedObjectList::Command {
 public:
  explicit DestroyObjectCommand(HP_Object* inObject) : mObject(inObject) {}
  // Logs "Failed to execute command prior to destruction." when the object is still held.
  ~DestroyObjectCommand() override;

  // Failures are logged, never thrown; the object is kept when it could not be destroyed.
  void Execute() override;

 private:
  HP_Object* mObject;
};

// Property changes to announce, per published object in order of first use; within one object
// no two matching addresses.
class ChangedPropertyList {
 public:
  struct Entry {
    HP_Object* mObject;  // not owned
    std::vector<CorvailPropertyAddress> mAddresses;
  };

  void Add(HP_Object* inObject, uint32_t inNumberAddresses, const CorvailPropertyAddress* inAddresses);
  void Add(HP_Object* inObject, const CorvailPropertyAddress& inAddress) { Add(inObject, 1, &inAddress); }
  // Reports each object's addresses at once; the caller must not hold the routing mutex. The
  // list keeps its content.
  void Send() const;
  bool IsEmpty() const { return mEntries.empty(); }
  const std::vector<Entry>& GetEntries() const { return mEntries; }
  // The addresses listed for the object; empty when none.
  std::vector<CorvailPropertyAddress> AddressesOf(const HP_Object* inObject) const;

 private:
  std::vector<Entry> mEntries;
};

class ObjectPublicationChanges {
 public:
  // One owner's IDs, each once, in order of first addition.
  struct OwnerEntry {
    CorvailObjectID mOwner;
    std::vector<CorvailObjectID> mToPublish;
    std::vector<CorvailObjectID> mToUnpublish;
  };

  ObjectPublicationChanges();
  // Runs the deletions of a list nobody detached (logged: it may be unsafe).
  ~ObjectPublicationChanges();
  ObjectPublicationChanges(const ObjectPublicationChanges&) = delete;
  ObjectPublicationChanges& operator=(const ObjectPublicationChanges&) = delete;

  // std::logic_error "Precondition failure." for a null command.
  void AddObjectToDestroy(std::unique_ptr<DestroyedObjectList::Command> inCommand);
  void AddToPublishList(CorvailObjectID inOwner, CorvailObjectID inObjectID);
  void AddToUnpublishList(CorvailObjectID inOwner, CorvailObjectID inObjectID);
  // A virtual device whose visibility changed.
  void AddChangedDevice(CorvailObjectID inDeviceID) { mChangedDevices.insert(inDeviceID); }

  // Hands the deletions over (to the destroyed-object tracker); null once detached.
  std::unique_ptr<DestroyedObjectList> DetachDestroyedObjects();

  ChangedPropertyList& GetChangedProperties() { return mChangedProperties; }
  const std::vector<OwnerEntry>& GetOwnerEntries() const { return mOwnerEntries; }
  const std::set<CorvailObjectID>& GetChangedDevices() const { return mChangedDevices; }

 private:
  OwnerEntry& EntryFor(CorvailObjectID inOwner);

  std::unique_ptr<DestroyedObjectList> mDestroyedObjects;
  ChangedPropertyList mChangedProperties;
  std::vector<OwnerEntry> mOwnerEntries;
  std::set<CorvailObjectID> mChangedDevices;
};

}  // namespace ox
