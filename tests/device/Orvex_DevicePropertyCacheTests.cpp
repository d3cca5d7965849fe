// The property cache and its entries on fake route-side objects, for an owner that records what
// its clients are told.
#include <gtest/gtest.h>

#include <cfloat>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallChecks.h"
#include "FakeRouteDevice.h"
#include "corvail/FourCC.h"
#include "device/Orvex_DevicePropertyCache.h"
#include "hal/HP_Object.h"
#include "log/CaptureSink.h"
#include "objects/ObjectPublicationChanges.h"
#include "utilities/VLMutex.h"

namespace {

using corvail::FourCC;
using ox::Orvex_DevicePropertyCache;
using oxtest::Address;
using oxtest::FakeRouteDevice;
using oxtest::Format;
using oxtest::Text;
using oxtest::Texts;

// A published object of no particular class: its clients hear every change as it is.
class RecordingOwner : public ox::HP_Object {
 public:
  RecordingOwner() : HP_Object(0, FourCC("abcd"), nullptr) {}
  void PropertiesChanged(uint32_t count, const CorvailPropertyAddress* addresses, bool) override {
    std::lock_guard<std::mutex> lock(mMutex);
    for (uint32_t i = 0; i < count; ++i) mHeard.push_back(Text(addresses[i]));
  }
  std::vector<std::string> Heard() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeard;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mHeard;
};

class PropertyCacheTest : public ::testing::Test {
 protected:
  // The cache on object a, queueing off as between route changes.
  void Mirror(FakeRouteDevice& object) {
    ox::ChangedPropertyList changes;
    cache.SetCurrentObject(&object, changes);
    ox::VLMutex::Locker locker(mutex);
    cache.SetQueueNotifications(false);
  }
  void Detach() {
    cache.ClearCurrentObject();
    ox::VLMutex::Locker locker(mutex);
    cache.RemovePendingListeners();
  }

  ox::VLMutex mutex{"PropertyCacheMutex"};
  RecordingOwner owner;
  Orvex_DevicePropertyCache cache{&owner, mutex};
  FakeRouteDevice a;
  FakeRouteDevice b;
  logging::CaptureSink log;
};

// ---------------------------------------------------------------------------------------------
TEST_F(PropertyCacheTest, AMoveWritesBackOnlyWhatTheClientOwnsAndTheNewObjectTakes) {
  struct Case {
    const char* what;
    CorvailPropertyAddress address;
    uint32_t flags;
    double before;    // on a
    double after;     // on b
    bool settable;    // on b
    double written;   // what b holds after the move
    bool announced;
  };
  const Case cases[] = {
      {"fsiz written back", Address("fsiz"), 0, 512, 256, true, 512, false},
      {"fsiz refused", Address("fsiz"), 0, 512, 256, false, 256, true},
      {"nsrt device-owned", Address("nsrt"), ox::kCachedPropertyDeviceOwned, 48000, 44100, true, 44100, true},
      {"nsrt unchanged", Address("nsrt"), ox::kCachedPropertyDeviceOwned, 48000, 48000, true, 48000, false},
      {"untracked", Address("goin"), ox::kCachedPropertyUntracked, 1, 0, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRouteDevice from;
    FakeRouteDevice to;
    ox::VLMutex caseMutex("PropertyCacheMutex");
    Orvex_DevicePropertyCache caseCache(&owner, caseMutex);
    caseCache.AddProperty(c.address, c.flags);
    const bool isFloat = c.address.mSelector == FourCC("nsrt");
    if (isFloat) {
      from.Put(c.address, c.before, true);
      to.Put(c.address, c.after, c.settable);
    } else {
      from.Put(c.address, static_cast<uint32_t>(c.before), true);
      to.Put(c.address, static_cast<uint32_t>(c.after), c.settable);
    }
    ox::ChangedPropertyList changes;
    caseCache.SetCurrentObject(&from, changes);
    EXPECT_TRUE(changes.IsEmpty()) << "a first object announces nothing";
    caseCache.SetCurrentObject(&to, changes);
    const double held = isFloat ? to.Value<double>(c.address) : to.Value<uint32_t>(c.address);
    EXPECT_EQ(held, c.written);
    EXPECT_EQ(Texts(changes.AddressesOf(&owner)).size(), c.announced ? 1u : 0u);
    caseCache.ClearCurrentObject();
    ox::VLMutex::Locker locker(caseMutex);
    caseCache.RemovePendingListeners();
  }
}

TEST_F(PropertyCacheTest, EntriesCompareByTheirKindAndAFailedReadTakesTheInitialValue) {
  cache.AddProperty(Address("sfmt"), ox::kCachedPropertyDeviceOwned);
  cache.AddProperty(Address("fsiz"), 0);
  Orvex_DevicePropertyCache::Property& format = cache.FindProperty(Address("sfmt"));

  // Nothing readable: a change, and the value becomes the unknown format.
  EXPECT_TRUE(format.Refresh(&a));
  CorvailStreamBasicDescription unknown;
  unknown.mSampleRate = DBL_MAX;
  unknown.mFormatID = unknown.mFormatFlags = unknown.mBytesPerPacket = unknown.mFramesPerPacket =
      unknown.mBytesPerFrame = unknown.mChannelsPerFrame = unknown.mBitsPerChannel = unknown.mReserved = 0xFFFFFFFFu;
  a.Put(Address("sfmt"), unknown);
  EXPECT_FALSE(format.Refresh(&a)) << "the cached value is the unknown format";

  // Zero fields match anything.
  const CorvailStreamBasicDescription stereo = Format(48000, 2);
  format.SetCachedValue(sizeof(stereo), &stereo);
  CorvailStreamBasicDescription partial = stereo;
  partial.mBitsPerChannel = 0;
  partial.mFormatFlags = 0;
  b.Put(Address("sfmt"), partial);
  EXPECT_FALSE(format.Refresh(&b));
  b.Put(Address("sfmt"), Format(44100, 2));
  EXPECT_TRUE(format.Refresh(&b));

  const uint64_t eight = 8;
  EXPECT_THROW(cache.FindProperty(Address("fsiz")).SetCachedValue(sizeof(eight), &eight), std::logic_error);
  EXPECT_TRUE(log.FindContaining("incorrect data size"));
  EXPECT_THROW(cache.FindProperty(Address("fsiz", "outp")), std::logic_error) << "addresses match exactly";
  cache.AddProperty(Address("zzzz"), 0);
  EXPECT_TRUE(log.FindContaining("unhandled selector 'zzzz'"));
  EXPECT_EQ(cache.GetPropertyCount(), 2u);
}

TEST_F(PropertyCacheTest, AMoveToTheSameObjectReadsNothingAndListensOnce) {
  cache.AddProperty(Address("fsiz"), 0);
  ox::ChangedPropertyList changes;
  cache.SetCurrentObject(&a, changes);
  EXPECT_EQ(a.CountListeners(), 1u);
  a.Put(Address("fsiz"), uint32_t{1024}, true);
  cache.SetCurrentObject(&a, changes);
  EXPECT_TRUE(changes.IsEmpty());
  EXPECT_EQ(a.CountListeners(), 1u);
  EXPECT_EQ(a.Value<uint32_t>(Address("fsiz")), 1024u) << "nothing written back";
  Detach();
  EXPECT_EQ(a.CountListeners(), 0u);
}

TEST_F(PropertyCacheTest, WhileQueueingOneAddressIsQueuedOnceAndTheVolumeValuesNotAtAll) {
  const uint32_t quiet = ox::kCachedPropertyDeviceOwned | ox::kCachedPropertyQuietWhenQueued;
  cache.AddProperty(Address("fsiz"), 0);
  const CorvailPropertyAddress volumes[] = {Address("volm"), Address("vlma"), Address("vold")};
  for (const CorvailPropertyAddress& volume : volumes) cache.AddProperty(volume, quiet);
  a.Put(Address("fsiz"), uint32_t{512}, true);
  for (const CorvailPropertyAddress& volume : volumes) a.Put(volume, 0.5f);
  ox::ChangedPropertyList changes;
  cache.SetCurrentObject(&a, changes);

  a.Change(Address("fsiz"), uint32_t{256});
  a.Change(Address("fsiz"), uint32_t{128});
  for (const CorvailPropertyAddress& volume : volumes) a.Change(volume, 0.25f);
  EXPECT_EQ(Texts(cache.GetQueuedNotifications()), (std::vector<std::string>{"fsiz/glob/0"}));
  EXPECT_TRUE(owner.Heard().empty());

  cache.MoveQueuedNotifications(changes);
  EXPECT_EQ(Texts(changes.AddressesOf(&owner)), (std::vector<std::string>{"fsiz/glob/0"}));
  EXPECT_TRUE(cache.GetQueuedNotifications().empty());
  Detach();
}

TEST_F(PropertyCacheTest, LiveChangesReachTheClientsOnlyFromTheCurrentObjectAndOnlyWhenTheyChange) {
  cache.AddProperty(Address("fsiz"), 0);
  cache.AddProperty(Address("avto"), ox::kCachedPropertyUntracked);
  a.Put(Address("fsiz"), uint32_t{512}, true);
  a.Put(Address("avto"), uint64_t{0});
  b.Put(Address("fsiz"), uint32_t{512}, true);
  Mirror(a);

  a.Change(Address("fsiz"), uint32_t{512});
  EXPECT_TRUE(owner.Heard().empty()) << "the same value";
  a.Change(Address("fsiz"), uint32_t{256});
  a.Change(Address("avto"), uint64_t{0});
  EXPECT_EQ(owner.Heard(), (std::vector<std::string>{"fsiz/glob/0", "avto/glob/0"}));
  EXPECT_TRUE(log.FindContaining("The Quillon driver reports a Hey Nembra trigger."));

  ox::ChangedPropertyList changes;
  {
    ox::VLMutex::Locker locker(mutex);
    cache.SetQueueNotifications(true);
  }
  cache.SetCurrentObject(&b, changes);
  {
    ox::VLMutex::Locker locker(mutex);
    cache.SetQueueNotifications(false);
  }
  EXPECT_EQ(cache.GetPendingListenerRemovalCount(), 2u) << "a's listeners go only at the end of the change";
  a.Report(Address("fsiz"));
  EXPECT_EQ(owner.Heard().size(), 2u) << "a report from the former object is ignored";
  {
    ox::VLMutex::Locker locker(mutex);
    cache.RemovePendingListeners();
  }
  EXPECT_EQ(a.CountListeners(), 0u);
  Detach();
}

TEST_F(PropertyCacheTest, TheListenerRefusesMissingArgumentsAndTeardownLetsGoOfEverything) {
  cache.AddProperty(Address("fsiz"), 0);
  a.Put(Address("fsiz"), uint32_t{512}, true);
  Orvex_DevicePropertyCache::Property& entry = cache.FindProperty(Address("fsiz"));
  const CorvailPropertyAddress fsiz = Address("fsiz");
  EXPECT_THROW(Orvex_DevicePropertyCache::PropertyListener(nullptr, 1, &fsiz, &entry), std::logic_error);
  EXPECT_THROW(Orvex_DevicePropertyCache::PropertyListener(&a, 1, nullptr, &entry), std::logic_error);
  EXPECT_TRUE(log.FindContaining("inAddresses is NULL, but inNumberAddresses is 1."));
  EXPECT_THROW(Orvex_DevicePropertyCache::PropertyListener(&a, 1, &fsiz, nullptr), std::logic_error);

  Mirror(a);
  cache.Teardown();
  EXPECT_TRUE(log.FindContaining("is being torn down while an active object is selected"));
  EXPECT_EQ(cache.GetCurrentObject(), nullptr);
  EXPECT_EQ(a.CountListeners(), 0u);
}

}  // namespace
