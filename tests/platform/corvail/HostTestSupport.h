// Helpers for the host tests: a host with a small profile, typed property calls, a listener
// recorder. Test threads only.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "fennick/QBNumber.h"
#include "fennick/QBString.h"

namespace corvail::test {

// The char[5] references accept only four characters plus the terminator, so a code of the wrong
// length fails to compile; short codes carry their padding, as in "uid ".
inline CorvailPropertyAddress Addr(const char (&sel)[5], const char (&scope)[5] = "glob", uint32_t element = 0) {
  return {FourCC(sel), FourCC(scope), element};
}

// Reads a property of fixed size. A call that succeeds but returns another number of bytes than T
// has is reported as 'size', so a test that picks the wrong type fails instead of comparing a
// half-filled value.
template <typename T>
CorvailStatus Get(CorvailObjectID id, const CorvailPropertyAddress& a, T* out, uint32_t qualifierSize = 0,
                  const void* qualifier = nullptr) {
  uint32_t size = sizeof(T);
  const CorvailStatus s = CorvailObjectGetPropertyData(id, &a, qualifierSize, qualifier, &size, out);
  if (s == 0 && size != sizeof(T)) return FourCC("size");
  return s;
}

// T is deduced from the argument and sets the number of bytes sent: 24000.0 goes out as an 8-byte
// double, whereas a plain 24000 would go out as a 4-byte int.
template <typename T>
CorvailStatus Set(CorvailObjectID id, const CorvailPropertyAddress& a, const T& value) {
  return CorvailObjectSetPropertyData(id, &a, 0, nullptr, sizeof(T), &value);
}

// Reads an array of 4-byte object IDs, asking for the size first. The second resize trims the list
// to what the read really returned. A failed call gives an empty list, so callers can't tell it
// from a property that holds no objects.
inline std::vector<CorvailObjectID> GetList(CorvailObjectID id, const CorvailPropertyAddress& a) {
  uint32_t size = 0;
  if (CorvailObjectGetPropertyDataSize(id, &a, 0, nullptr, &size) != 0) return {};
  std::vector<CorvailObjectID> ids(size / 4);
  if (CorvailObjectGetPropertyData(id, &a, 0, nullptr, &size, ids.data()) != 0) return {};
  ids.resize(size / 4);
  return ids;
}

inline std::string GetString(CorvailObjectID id, const CorvailPropertyAddress& a) {
  QBStringRef s = nullptr;
  if (Get(id, a, &s) != 0 || s == nullptr) return "<none>";
  const char* p = QBStringGetCStringPtr(s, kQBStringEncodingUTF8);
  std::string text = p != nullptr ? p : "";
  QBRelease(s);
  return text;
}

// Records every listener callback: the addresses and whether it ran on the listener thread.
struct Recorder {
  struct Call {
    CorvailObjectID object;
    std::vector<CorvailPropertyAddress> addresses;
    bool onListenerThread;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::vector<Call> calls;

  // The client pointer must be the Recorder itself, so it has to outlive the registration. The
  // lock is needed because callbacks may run on another thread than the test that reads the calls.
  static CorvailStatus Proc(CorvailObjectID object, uint32_t n, const CorvailPropertyAddress a[], void* client) {
    auto* self = static_cast<Recorder*>(client);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->calls.push_back({object, std::vector<CorvailPropertyAddress>(a, a + n), CorvailIsListenerThread(),
                           std::this_thread::get_id()});
    return 0;
  }
  // Counts matching addresses, not callbacks: one call that carries the selector twice adds 2.
  // Scope and element are ignored. Call WaitForIdle on the host first, or late notices are missed.
  size_t CountFor(CorvailObjectID object, CorvailPropertySelector selector) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto& c : calls) {
      for (auto& a : c.addresses) n += (c.object == object && a.mSelector == selector) ? 1 : 0;
    }
    return n;
  }
};

// Two simple devices: a speaker (output, 48 k / 44.1 k) and a microphone (input).
inline const char* kSmallProfile = R"({
  "name": "test",
  "host": {
    "system": {"pmut": 0},
    "devices": [
      {"uid": "Speaker", "name": "Speaker", "transportType": "bltn",
       "nominalSampleRate": 48000, "availableSampleRates": [44100, 48000],
       "bufferFrameSize": 512, "bufferFrameSizeRange": [64, 4096],
       "latency": {"output": 24}, "safetyOffset": {"output": 16},
       "streams": [{"direction": "output", "channels": 2, "format": "f32", "physicalFormat": "i24"}],
       "dataSources": [{"scope": "output", "current": "ispk", "available": ["ispk", "hdpn"]}],
       "controls": [{"type": "volume", "scope": "output", "decibels": -12, "range": [-64, 0]},
                    {"type": "mute", "scope": "output", "value": false}],
       "properties": [{"selector": "Eanc", "scope": "ptru", "value": {"u32": 1}}],
       "default": ["output", "systemOutput"]},
      {"uid": "Microphone", "name": "Microphone",
       "streams": [{"direction": "input", "channels": 1, "format": "f32"}],
       "default": ["input"]}
    ]
  }
})";

// Gives each test a fresh host loaded with kSmallProfile and the IDs of its two devices. Waiting
// for idle at the end of SetUp keeps notices caused by loading out of what a test's own listeners
// record.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = Host::Create();
    std::string error;
    ASSERT_TRUE(host->LoadProfileText(kSmallProfile, &error)) << error;
    speaker = host->FindDeviceByUID("Speaker");
    microphone = host->FindDeviceByUID("Microphone");
    ASSERT_NE(speaker, 0u);
    ASSERT_NE(microphone, 0u);
    host->WaitForIdle();
  }
  void TearDown() override { host.reset(); }

  std::unique_ptr<Host> host;
  CorvailObjectID speaker = 0;
  CorvailObjectID microphone = 0;
};

}  // namespace corvail::test
