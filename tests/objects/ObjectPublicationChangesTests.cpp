// The record of one route change's published objects: owner entries, property notices and the
// deletion commands, on test objects registered (or not) in the in-process host's registry.
#include <gtest/gtest.h>

#include "BasePlugInHost.h"

#include <memory>
#include <vector>

#include "hal/HP_Object.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"

namespace {

using corvail::FourCC;
using ox::ChangedPropertyList;
using ox::ObjectPublicationChanges;
using oxtest::gPlugIn;

// Reports its own destruction through a flag that must outlive the object; a null flag turns the
// report off.
class Doomed : public ox::HP_Object {
 public:
  Doomed(CorvailObjectID inID, bool* outDeleted) : HP_Object(inID, kCorvailStreamClassID, gPlugIn), mDeleted(outDeleted) {}
  ~Doomed() override {
    if (mDeleted != nullptr) *mDeleted = true;
  }
  bool* mDeleted;
};

// Lets the host assign the ID, so that objects built with it are known to the host's registry. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
CorvailObjectID NewID() {
  CorvailObjectID id = 0;
  EXPECT_EQ(CorvailHardwarePlugIn_CreateObject(gPlugIn->GetInterface(), oxtest::gPlugInID, kCorvailStreamClassID, &id), 0);
  return id;
}

TEST(ObjectPublicationChangesTest, OwnerEntriesKeepEachIDOnceInOrderOfFirstUse) {
  ObjectPublicationChanges changes;
  changes.AddToPublishList(1, 40);
  changes.AddToUnpublishList(1, 41);
  changes.AddToPublishList(7, 40);
  changes.AddToPublishList(1, 40);
  changes.AddToPublishList(1, 42);
  // Five calls give two entries: owner 1 has 40 and 42 to publish and 41 to unpublish, with the
  // repeated 40 ignored. Uniqueness holds per owner, so 40 also stands under owner 7.
  ASSERT_EQ(changes.GetOwnerEntries().size(), 2u);
  const ObjectPublicationChanges::OwnerEntry& first = changes.GetOwnerEntries()[0];
  EXPECT_EQ(first.mOwner, 1u);
  EXPECT_EQ(first.mToPublish, (std::vector<CorvailObjectID>{40, 42}));
  EXPECT_EQ(first.mToUnpublish, (std::vector<CorvailObjectID>{41}));
  EXPECT_EQ(changes.GetOwnerEntries()[1].mOwner, 7u);
}

TEST(ObjectPublicationChangesTest, CongruentAddressesAreListedOncePerObject) {
  bool unused = false;
  Doomed object(0, &unused);
  const CorvailPropertyAddress addresses[] = {{FourCC("nsrt"), FourCC("glob"), 0},
                                              {FourCC("nsrt"), FourCC("glob"), 0xFFFFFFFF},
                                              {FourCC("ltnc"), FourCC("outp"), 0}};
  ChangedPropertyList list;
  list.Add(&object, 3, addresses);
  const std::vector<CorvailPropertyAddress> listed = list.AddressesOf(&object);
  // The first two addresses differ just in the element, and 0xFFFFFFFF matches element 0, so the
  // second is dropped and the earlier one stays.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].mElement, 0u);
  EXPECT_EQ(listed[1].mSelector, FourCC("ltnc"));

  ChangedPropertyList wildcard;
  wildcard.Add(&object, {FourCC("****"), FourCC("glob"), 0});
  wildcard.Add(&object, {FourCC("vold"), FourCC("glob"), 0});
  // The wildcard selector already covers 'vold', so the later, narrower address adds nothing.
  EXPECT_EQ(wildcard.AddressesOf(&object).size(), 1u);
}

TEST(ObjectPublicationChangesTest, ACommandForAnUnregisteredObjectDeletesNothingAndSaysSo) {
  bool deleted = false;
  auto* object = new Doomed(NewID(), &deleted);
  const CorvailObjectID id = object->GetObjectID();
  // Removing the mapping first makes the command's lookup by ID fail, although the object itself
  // still exists.
  ox::HP_Object::GetObjectMap()->RemoveMappingOf(id, object);
  logging::CaptureSink log;
  {
    ox::DestroyedObjectList list;
    // The list runs its commands when it is destroyed at the end of this scope, and the exception
    // must not leave that destructor.
    list.AddObjectToDestroy(std::make_unique<ox::DestroyObjectCommand>(object));
  }
  EXPECT_FALSE(deleted);
  EXPECT_TRUE(log.FindContaining("HP_Object::ExecuteSynchronized: no object with given ID after locking"));
  EXPECT_TRUE(log.FindContaining("VLException thrown during object destruction: '!obj'."));
  EXPECT_TRUE(log.FindContaining("Failed to execute command prior to destruction."));
  // The failed command left the object alive, so the test has to delete it.
  delete object;
}

TEST(ObjectPublicationChangesTest, AnUndetachedListRunsItsCommandsWhenTheRecordGoes) {
  bool deleted = false;
  logging::CaptureSink log;
  {
    ObjectPublicationChanges changes;
    // The list stays with the record here, so the end of the scope runs the command and logs that
    // nobody detached it.
    changes.AddObjectToDestroy(std::make_unique<ox::DestroyObjectCommand>(new Doomed(NewID(), &deleted)));
  }
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(log.FindContaining("The destroyed object tracker has not been detached."));
  EXPECT_FALSE(log.FindContaining("Failed to execute command prior to destruction."));

  deleted = false;
  std::unique_ptr<ox::DestroyedObjectList> detached;
  {
    ObjectPublicationChanges changes;
    changes.AddObjectToDestroy(std::make_unique<ox::DestroyObjectCommand>(new Doomed(NewID(), &deleted)));
    // Detaching moves the list and its commands out of the record, whose end then deletes nothing.
    detached = changes.DetachDestroyedObjects();
  }
  EXPECT_FALSE(deleted) << "the tracker runs it";
  // Destroying the detached list runs its commands, so whoever holds the list decides when the
  // objects die.
  detached.reset();
  EXPECT_TRUE(deleted);
  // A null command is refused when it is added, so the list need not cope with one while it runs
  // from a destructor.
  EXPECT_THROW(ObjectPublicationChanges().AddObjectToDestroy(nullptr), std::logic_error);
}

}  // namespace
