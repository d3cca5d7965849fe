// Test objects for the object tests: a control double that relays through its own listener relay
// and logs what reached it, and a recorder of relayed callbacks. The double is used from the test
// thread and from the threads a test starts; the recorder has its own mutex.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "utilities/StandardUtilities.h"

namespace objecttest {

using corvail::FourCC;

inline CorvailPropertyAddress Addr(const char (&selector)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {FourCC(selector), FourCC(scope), element};
}

inline bool SameAddress(const CorvailPropertyAddress& a, const CorvailPropertyAddress& b) {
  return a.mSelector == b.mSelector && a.mScope == b.mScope && a.mElement == b.mElement;
}

// Answers the selectors it holds (4-byte values, any scope); relays registrations through its own
// relay under the registered address. Every call it serves is appended to the shared call log.
class FakeControl : public ox::Object {
 public:
  FakeControl(std::string name, std::vector<std::string>* callLog = nullptr) : mName(std::move(name)), mLog(callLog) {}
  ~FakeControl() override { ForgetListenerRelays(); }

  void SetUInt32(const char (&selector)[5], uint32_t value) { mValues[FourCC(selector)] = value; }
  void SetFloat(const char (&selector)[5], float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    mValues[FourCC(selector)] = bits;
  }
  float GetFloat(const char (&selector)[5]) const {
    float value = 0;
    std::memcpy(&value, &mValues.at(FourCC(selector)), sizeof(value));
    return value;
  }

  bool HasProperty(const CorvailPropertyAddress& a) const override { return mValues.count(a.mSelector) != 0; }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return mSettable; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& a, uint32_t, const void*) const override {
    return HasProperty(a) ? mSize : 0;
  }
  void GetPropertyData(const CorvailPropertyAddress& a, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override {
    Note("get " + corvail::FourCCToString(a.mSelector));
    if (mGetThrows != 0) throw ox::VLException(mGetThrows);
    if (ioDataSize < 4 || !HasProperty(a)) throw ox::VLException(corvail::FourCC("!siz"));
    std::memcpy(outData, &mValues.at(a.mSelector), 4);
    ioDataSize = 4;
  }
  void SetPropertyData(const CorvailPropertyAddress& a, uint32_t, const void*, uint32_t inDataSize,
                       const void* inData) override {
    Note("set " + corvail::FourCCToString(a.mSelector));
    if (mSetThrows) throw std::runtime_error("set refused");
    if (inDataSize == 4) std::memcpy(&mValues[a.mSelector], inData, 4);
  }
  std::string GetDescription() const override { return "[ fake " + mName + " ]"; }
  bool RegisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                               void* data) override {
    Note("register");
    mRegisteredData.push_back(data);
    if (!mRegisterAnswer) return false;
    mRelay.RegisterClientCallback(a, {a, proc, data});
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                                 void* data) override {
    Note("unregister");
    ++mUnregisterCalls;
    if (mRelay.IsListening(a)) mRelay.UnregisterClientCallback(a, {a, proc, data});
    return mUnregisterAnswer;
  }

  // The property changed: every relayed client hears of it.
  void Fire(const CorvailPropertyAddress& a) { mRelay.ExecuteTrigger(a, 0); }
  bool IsListening(const CorvailPropertyAddress& a) const { return mRelay.IsListening(a); }

  std::string mName;
  std::vector<std::string>* mLog;
  std::map<uint32_t, uint32_t> mValues;
  uint32_t mSize = 4;
  bool mSettable = true;
  int32_t mGetThrows = 0;
  bool mSetThrows = false;
  bool mRegisterAnswer = true;
  bool mUnregisterAnswer = true;
  int mUnregisterCalls = 0;
  std::vector<void*> mRegisteredData;  // the client data of every registration asked for

 private:
  void Note(const std::string& what) const {
    if (mLog != nullptr) mLog->push_back(mName + " " + what);
  }
  ox::VudirOdadozPropertyListenerRelay mRelay;
};

// Relayed callbacks as they arrived.
struct RelayedCall {
  ox::Object* object;
  std::vector<CorvailPropertyAddress> addresses;
};

class RelayRecorder {
 public:
  static CorvailStatus Proc(ox::Object* object, uint32_t count, const CorvailPropertyAddress* addresses, void* data) {
    auto* self = static_cast<RelayRecorder*>(data);
    std::lock_guard<std::mutex> lock(self->mMutex);
    self->mCalls.push_back({object, std::vector<CorvailPropertyAddress>(addresses, addresses + count)});
    return 0;
  }
  std::vector<RelayedCall> Calls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCalls;
  }

 private:
  mutable std::mutex mMutex;
  std::vector<RelayedCall> mCalls;
};

// Whether a captured line ends with the text (lines carry a "file:line" prefix).
inline bool HasLineEndingWith(const logging::CaptureSink& sink, const std::string& text) {
  for (const auto& message : sink.Messages()) {
    if (message.size() >= text.size() && message.compare(message.size() - text.size(), text.size(), text) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace objecttest
