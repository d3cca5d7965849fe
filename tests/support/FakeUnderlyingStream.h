// A stream as an aggregate's IO procedure sees it, for tests of what stands on it: its formats,
// its current physical format, an optional latency and the listeners registered on it; and
// makers of ranged formats. Test threads only.
#pragma once

#include <algorithm>
#include <functional>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeRouteDevice.h"
#include "corvail/FourCC.h"
#include "streams/VirtualStream.h"
#include "physical/Stream_HAL_Common.h"

namespace oxtest {

using corvail::FourCC;

// Builds a format of one frame per packet, so bytes per packet and bytes per frame are the same
// number. The minimum and maximum go in as given: nothing checks that they enclose the rate.
inline CorvailStreamRangedDescription Ranged(uint32_t formatID, uint32_t channels, uint32_t bits, double rate,
                                             double minimum, double maximum, uint32_t flags = 0x8) {
  CorvailStreamRangedDescription f{};
  f.mFormat.mSampleRate = rate;
  f.mFormat.mFormatID = formatID;
  f.mFormat.mFormatFlags = flags;
  f.mFormat.mFramesPerPacket = 1;
  f.mFormat.mChannelsPerFrame = channels;
  f.mFormat.mBitsPerChannel = bits;
  // Bits are rounded up to whole bytes per sample: 2 channels of 24 bits give 2 * ((24 + 7) / 8) =
  // 6 bytes, and 20 bits give 6 as well.
  f.mFormat.mBytesPerFrame = f.mFormat.mBytesPerPacket = channels * ((bits + 7) / 8);
  f.mSampleRateRange = {minimum, maximum};
  return f;
}
// The rate serves as minimum and maximum too, so the range holds that single rate.
inline CorvailStreamRangedDescription LPCM(uint32_t channels, uint32_t bits, double rate = 48000.0) {
  return Ranged(FourCC("lpcm"), channels, bits, rate, rate, rate);
}

// The stream the aggregate's IO procedure sees, a host stream wrapper with nothing behind it: its formats, its current physical and host-side
// formats, an optional latency, and the listeners registered on it.
class UnderlyingStream : public ox::Stream_HAL_Common {
 public:
  // No host stream stands behind it.
  UnderlyingStream() : ox::Stream_HAL_Common(kCorvailObjectUnknown) {}

  struct Listener {
    CorvailPropertyAddress address;
    CorvailObjectPropertyListenerProc proc;
    void* data;
  };

  // A latency of 0 makes the property absent rather than present with value 0. Only the selector
  // counts; scope and element are ignored.
  bool HasProperty(const CorvailPropertyAddress& a) const override {
    return a.mSelector == FourCC("ltnc") && mLatency != 0;
  }
  bool IsPropertySettable(const CorvailPropertyAddress&) const override { return false; }
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress&, uint32_t, const void*) const override { return 4; }
  // Answers the latency whatever the address, without looking at the incoming ioSize, so outData
  // must have room for four bytes.
  void GetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t& ioSize,
                       void* outData) const override {
    std::memcpy(outData, &mLatency, sizeof(mLatency));
    ioSize = sizeof(mLatency);
  }
  void SetPropertyData(const CorvailPropertyAddress&, uint32_t, const void*, uint32_t, const void*) override {}
  std::string GetDescription() const override { return "[ underlying ]"; }
  // Duplicates are kept: a listener registered twice is called twice by Fire and needs two
  // removals.
  bool RegisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                               void* data) override {
    mListeners.push_back({a, proc, data});
    return true;
  }
  bool UnregisterRelayedListener(const CorvailPropertyAddress& a, CorvailObjectPropertyListenerProc proc,
                                 void* data) override {
    // Scope and element are not compared, so a removal can match a registration that differs only
    // in those. The earliest match goes first.
    const auto found = std::find_if(mListeners.begin(), mListeners.end(), [&](const Listener& l) {
      return l.address.mSelector == a.mSelector && l.proc == proc && l.data == data;
    });
    if (found == mListeners.end()) return false;
    mListeners.erase(found);
    return true;
  }
  // Calls the matching listeners on the caller's thread, before it returns. The selector must be a
  // literal of four characters, the fifth being its terminator.
  void Fire(const char (&selector)[5]) {
    const CorvailPropertyAddress address = Address(selector);
    // Walks a copy, since a listener may register or unregister from within its call, which would
    // invalidate iterators into mListeners. One removed during the round is still called in it.
    for (const Listener& l : std::vector<Listener>(mListeners)) {
      if (l.address.mSelector == address.mSelector) l.proc(0, 1, &address, l.data);
    }
  }

  void Initialize() override {}
  bool IsOutput() const override { return mIsOutput; }
  CorvailStatus GetAvailableFormats(ox::StreamFormatList& outList) const override {
    outList = mFormats;
    return 0;
  }
  // The hook runs first, so it can change mFormats or set mThrowOnFormats and affect this very
  // answer. The overload without a selector neither calls the hook nor throws.
  CorvailStatus GetAvailableFormats(ox::StreamFormatList& outList, uint32_t) const override {
    if (mOnFormatsAsked) mOnFormatsAsked();
    if (mThrowOnFormats) throw std::runtime_error("host went away");
    outList = mFormats;
    return 0;
  }
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const override {
    return GetCurrentFormat(outFormat, FourCC("sfmt"));
  }
  CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat, uint32_t selector) const override {
    // Only "pft " gets the physical format as it was set; any other selector gets the format
    // derived from it.
    outFormat = selector == FourCC("pft ") ? mPhysical : ox::VirtualStream::HALIOProcFormatFor(mPhysical);
    return 0;
  }
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& f) override { return SetCurrentFormat(f, 0); }
  // Every setter ends here, so mSets holds one entry per call, in order, repeats included. The
  // selector is ignored, the format is not checked against mFormats, and no listener is told: a
  // test calls Fire for that.
  CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& f, uint32_t) override {
    mPhysical = f;
    mSets.push_back(f);
    return 0;
  }
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& f) override {
    return SetCurrentFormat(f, 0);
  }
  CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& f, uint32_t) override {
    return SetCurrentFormat(f, 0);
  }
  ox::PortList CopyAssociatedPorts() const override { return {}; }
  void RefreshStreamFormats() override {}

  bool mIsOutput = true;
  bool mThrowOnFormats = false;
  ox::StreamFormatList mFormats;
  CorvailStreamBasicDescription mPhysical{};
  uint32_t mLatency = 0;
  std::vector<CorvailStreamBasicDescription> mSets;
  std::vector<Listener> mListeners;
  std::function<void()> mOnFormatsAsked;  // called when the formats are asked for
};

}  // namespace oxtest
