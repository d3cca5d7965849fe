// A plug-in that the host loaded and whose start-up the test completes, asked through the host's
// property calls as a client asks it. Test threads only; every test case runs in a process of
// its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "RouteConfigurationTestSupport.h"
#include "corvail/CorvailHardware.h"

namespace propertytest {

using corvail::FourCC;
using plugintest::Addr;

constexpr CorvailStatus kWho = static_cast<CorvailStatus>(FourCC("who?"));
constexpr CorvailStatus kSize = static_cast<CorvailStatus>(FourCC("!siz"));
constexpr CorvailStatus kNope = static_cast<CorvailStatus>(FourCC("nope"));
constexpr CorvailStatus kWhat = static_cast<CorvailStatus>(FourCC("what"));

// The 'iupd' write of a host serializer as the plug-in received it.
struct UpdateWrite {
  uint64_t mToken;
  uint32_t mRequestSize;
  bool mHasReplySlot;
  uint32_t mReplySize;
};

// The plug-in class with the last start-up step callable: the steps between the routing manager
// and the end of start-up take no part in the property protocol. It keeps the internal updates
// written to it instead of running them.
class StartedPlugIn : public ox::Orvex_PlugIn {
 public:
  using Orvex_PlugIn::Orvex_PlugIn;
  using Orvex_PlugIn::CompleteDeferredInitialization;

  void SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                       const void* inQualifierData, uint32_t inDataSize, const void* inData,
                       const CorvailTimeStamp* inWhen) override {
    if (!mKeepUpdates || inAddress.mSelector != FourCC("iupd") || inDataSize != 32) {
      Orvex_PlugIn::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData, inWhen);
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(inData);
    UpdateWrite write{};
    void* replySlot = nullptr;
    std::memcpy(&write.mToken, bytes, 8);
    std::memcpy(&write.mRequestSize, bytes + 8, 4);
    std::memcpy(&replySlot, bytes + 16, 8);
    std::memcpy(&write.mReplySize, bytes + 24, 4);
    write.mHasReplySlot = replySlot != nullptr;
    std::lock_guard<std::mutex> lock(mMutex);
    mUpdateWrites.push_back(write);
  }
  // Off: internal updates reach the plug-in's own handler.
  std::atomic<bool> mKeepUpdates{true};
  std::vector<UpdateWrite> UpdateWrites() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUpdateWrites;
  }

 private:
  std::mutex mMutex;
  std::vector<UpdateWrite> mUpdateWrites;
};

inline void* NewStartedPlugIn(QBAllocatorRef, QBUUIDRef inType) {
  auto* const plugIn = new StartedPlugIn(inType);
  plugIn->AddRef();
  return plugIn->GetInterface();
}

class PlugInProperties : public routeconfigurationtest::PublishedPortsPlugIn {
 protected:
  PlugInProperties() { mFactory = NewStartedPlugIn; }
  void SetUp() override {
    PublishedPortsPlugIn::SetUp();
    if (HasFatalFailure()) return;
    Started().CompleteDeferredInitialization();
  }
  StartedPlugIn& Started() { return *static_cast<StartedPlugIn*>(mPlugIn); }

  CorvailStatus Size(const CorvailPropertyAddress& inAddress, uint32_t& outSize, uint32_t inQualifierSize = 0,
                     const void* inQualifier = nullptr) {
    return CorvailObjectGetPropertyDataSize(mPlugInID, &inAddress, inQualifierSize, inQualifier, &outSize);
  }
  CorvailStatus Get(const CorvailPropertyAddress& inAddress, uint32_t& ioSize, void* outData,
                    uint32_t inQualifierSize = 0, const void* inQualifier = nullptr) {
    return CorvailObjectGetPropertyData(mPlugInID, &inAddress, inQualifierSize, inQualifier, &ioSize, outData);
  }
  CorvailStatus Set(const CorvailPropertyAddress& inAddress, uint32_t inSize, const void* inData) {
    return CorvailObjectSetPropertyData(mPlugInID, &inAddress, 0, nullptr, inSize, inData);
  }
  // A u32 answer, or the status as a failure.
  uint32_t GetUInt32(const CorvailPropertyAddress& inAddress) {
    uint32_t value = 0xFFFFFFFF;
    uint32_t size = sizeof(value);
    EXPECT_EQ(Get(inAddress, size, &value), 0) << corvail::FourCCToString(inAddress.mSelector);
    return value;
  }
  CorvailStatus SetUInt32(const CorvailPropertyAddress& inAddress, uint32_t inValue) {
    return Set(inAddress, sizeof(inValue), &inValue);
  }
  // The log texts since the mark, without their heads.
  std::vector<std::string> TextsSince(size_t inMark) const {
    const std::vector<std::string> messages = mSink.Messages();
    std::vector<std::string> texts;
    for (size_t i = inMark; i < messages.size(); ++i) texts.push_back(plugintest::Text(messages[i]));
    return texts;
  }
  size_t Mark() const { return mSink.Messages().size(); }
};

}  // namespace propertytest
