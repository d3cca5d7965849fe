// Test objects for the hal tests: a property handler that records what reached it, published
// objects and a plug-in built on the bases, the test factory, and a listener recorder.
// Handlers and objects are used from the test thread and the host's request paths it drives;
// the recorder is filled on the host's listener thread under its own mutex.
#pragma once

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvail/CorvailPlugIn.h"
#include "corvail/FourCC.h"
#include "fennick/QBUUID.h"
#include "hal/HP_HardwarePlugIn.h"
#include "hal/HP_Object.h"
#include "utilities/PropertyDataUtilities.h"
#include "utilities/StandardUtilities.h"

namespace haltest {

using corvail::FourCC;

inline CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {FourCC(selector), FourCC(scope), element};
}

// Serves one address with a u32 value; records what reached it.
class TestHandler : public ox::HP_Property {
 public:
  explicit TestHandler(CorvailPropertyAddress served) : mServed(served) {}

  bool IsActive(const CorvailPropertyAddress&) const override { return mActive; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override {
    ++mSettableCalls;
    return mSettable;
  }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override {
    ++mSizeCalls;
    return sizeof(uint32_t);
  }
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    ++mGetCalls;
    mLastAddress = address;
    if (mInside) mInside();
    if (mThrow) mThrow();
    if (outData != nullptr) ox::StorePropertyData(mValue, ioDataSize, outData);
  }
  void SetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData, const CorvailTimeStamp*) override {
    ++mSetCalls;
    mLastAddress = address;
    if (mInside) mInside();
    if (mThrow) mThrow();
    if (inData != nullptr) mValue = ox::ReadPropertyData<uint32_t>(inDataSize, inData);
  }
  uint32_t GetNumberAddressesImplemented() const override { return 1; }
  void GetImplementedAddressByIndex(uint32_t, CorvailPropertyAddress& ioAddress) const override {
    ioAddress = mServed;
  }

  CorvailPropertyAddress mServed;
  bool mActive = true;
  bool mSettable = true;
  uint32_t mValue = 7;
  std::function<void()> mInside;  // runs inside get and set
  std::function<void()> mThrow;
  mutable int mSettableCalls = 0, mSizeCalls = 0, mGetCalls = 0, mSetCalls = 0;
  mutable CorvailPropertyAddress mLastAddress{};
};

// A published object serving 'tval' (any scope and element) through a TestHandler.
class TestObject : public ox::HP_Object {
 public:
  TestObject(CorvailObjectID id, CorvailClassID classID, ox::HP_HardwarePlugIn* plugIn, bool* destroyed = nullptr)
      : HP_Object(id, classID, plugIn), mHandler(Addr("tval", "****", 0xFFFFFFFF)), mDestroyed(destroyed) {
    AddPropertyHandler(&mHandler);
  }
  ~TestObject() override {
    if (mDestroyed != nullptr) *mDestroyed = true;
  }
  ox::VLMutex* GetObjectStateMutex() override { return mStateMutex; }
  void Teardown() override { ++mTeardowns; }
  void PropertyListenerRemoved(const CorvailPropertyAddress& address) override { mListenerRemoved = address; }

  TestHandler mHandler;
  ox::VLMutex* mStateMutex = nullptr;
  int mTeardowns = 0;
  CorvailPropertyAddress mListenerRemoved{};
  bool* mDestroyed;
};

// Records the order of its lock operations.
class RecordingMutex : public ox::VLMutex {
 public:
  RecordingMutex() : VLMutex("Recording Mutex") {}
  bool Lock() override {
    mEvents.push_back("lock");
    return VLMutex::Lock();
  }
  void Unlock() override {
    mEvents.push_back("unlock");
    VLMutex::Unlock();
  }
  std::vector<std::string> mEvents;
};

inline QBUUIDRef TestFactoryUUID() {
  return QBUUIDGetConstantUUIDWithBytes(nullptr, 0x3A, 0x91, 0x0C, 0x5E, 0x72, 0x14, 0x4B, 0x8D, 0xA6, 0x2F, 0x19,
                                        0xE0, 0x44, 0x7B, 0xC3, 0x58);
}

class TestPlugIn : public ox::HP_HardwarePlugIn {
 public:
  explicit TestPlugIn(bool* destroyed = nullptr) : HP_HardwarePlugIn(TestFactoryUUID()), mDestroyed(destroyed) {}
  ~TestPlugIn() override {
    if (mDestroyed != nullptr) *mDestroyed = true;
  }
  void InitializeWithObjectID(CorvailObjectID id) override {
    mInitializedWith.push_back(id);
    HP_HardwarePlugIn::InitializeWithObjectID(id);
  }
  std::vector<CorvailObjectID> mInitializedWith;
  bool* mDestroyed;
};

// The factory the host loads: a plug-in holding one reference, for the hardware plug-in type only.
inline void* TestFactory(QBAllocatorRef, QBUUIDRef requestedType) {
  if (!QBEqual(requestedType, CorvailHardwarePlugInTypeUUID())) return nullptr;
  auto* plugIn = new TestPlugIn();
  plugIn->AddRef();
  return plugIn->GetInterface();
}

// Listener calls as the host's listener thread delivers them.
class Recorder {
 public:
  struct Call {
    CorvailObjectID object;
    std::vector<CorvailPropertyAddress> addresses;
  };
  static CorvailStatus Proc(CorvailObjectID object, uint32_t count, const CorvailPropertyAddress addresses[],
                            void* data) {
    auto* self = static_cast<Recorder*>(data);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mCalls.push_back({object, std::vector<CorvailPropertyAddress>(addresses, addresses + count)});
    self->mChanged.notify_all();
    return 0;
  }
  // Waits for the first call; a broken build fails here instead of hanging.
  bool WaitForCall(Call* out) {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mChanged.wait_for(lock, std::chrono::seconds(20), [this] { return !mCalls.empty(); })) return false;
    *out = mCalls.front();
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls.size();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Call> mCalls;
};

}  // namespace haltest
