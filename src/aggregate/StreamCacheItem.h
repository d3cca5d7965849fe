// What a client-stream-cache aggregate resolves once per stream so that its IO cycle neither
// searches, locks nor allocates: one item per client stream (formats, chain, the buffer lists on
// both sides of the chain) and one entry per physical stream of the host aggregate pointing at
// the client item it serves, or hidden (the speaker telemetry input no client sees).
// Threads: built and refreshed on the aggregate's control thread while its IO procedure does not
// run; the IO thread only reads the items and rewrites sizes and data pointers of their lists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/OXAudioBufferList.h"
#include "utilities/Option.h"

namespace ox {

class DSPChain;
class PhysicalDevice;
class VirtualStream;

constexpr uint32_t kDisabledStreamIndex = 0xFFFFFFFF;  // the physical stream is not used
constexpr uint32_t kHiddenStreamIndex = 0xFFFFFFFE;    // used, but no client sees it

// How a kind lays out one physical stream of its host aggregate.
struct UnderlyingStreamInfo {
  // Null devices fail with "Precondition failure.".
  explicit UnderlyingStreamInfo(PhysicalDevice* inDevice);
  UnderlyingStreamInfo(PhysicalDevice* inDevice, uint32_t inClientStreamIndex);

  std::string Describe() const;

  uint32_t mClientStreamIndex = kDisabledStreamIndex;
  std::shared_ptr<VirtualStream> mStream;  // a stream of its own: a Full entry
  PhysicalDevice* mPhysicalDevice = nullptr;  // not owned
};

class StreamCacheItem {
 public:
  virtual ~StreamCacheItem() = default;

  virtual bool IsOn() const = 0;
  virtual void UpdateFormats() = 0;
  virtual DSPChain* GetDSPChain() const = 0;
  // A chain with processing and a linear-PCM client format.
  virtual bool IsDSPEnabled() const = 0;
  virtual const CorvailStreamBasicDescription& GetVirtualFormat() const = 0;
  virtual const CorvailStreamBasicDescription& GetNonVirtualFormat() const = 0;
  virtual OXAudioBufferList& GetDSPInputBufferList() = 0;
  virtual OXAudioBufferList& GetDSPOutputBufferList() = 0;
  virtual const CorvailStreamBasicDescription& GetDSPInputFormat() const = 0;
  virtual const CorvailStreamBasicDescription& GetDSPOutputFormat() const = 0;
  // Realtime. A format without bytes per frame answers 0 frames.
  virtual uint32_t ConvertNonVirtualBytesToFrames(uint32_t inBytes) const = 0;
  virtual uint32_t ConvertNonVirtualFramesToBytes(uint32_t inFrames) const = 0;
  virtual uint32_t ConvertVirtualBytesToFrames(uint32_t inBytes) const = 0;
  virtual uint32_t ConvertVirtualFramesToBytes(uint32_t inFrames) const = 0;
  virtual std::string Describe() const = 0;
};

// The formats, chain and chain boundary lists of one stream: what a client item and a Full
// entry both keep.
struct StreamFormatsAndChain {
  std::weak_ptr<VirtualStream> mStream;
  DSPChain* mDSPChain = nullptr;  // the stream's
  CorvailStreamBasicDescription mVirtualFormat{};
  CorvailStreamBasicDescription mNonVirtualFormat{};
  OXAudioBufferList mDSPInputBufferList;   // borrowed from the chain
  OXAudioBufferList mDSPOutputBufferList;  // borrowed from the chain
  CorvailStreamBasicDescription mDSPInputFormat{};
  CorvailStreamBasicDescription mDSPOutputFormat{};

  // Re-reads both formats and sets the chain up for them. inCheckLists: a chain with processing
  // must offer boundary lists.
  void Update(const Option<CorvailStreamBasicDescription>& inTelemetryBusFormat, bool inCheckLists);
  bool IsDSPEnabled() const;
  // The stream and its chain; none for a null stream.
  void TakeStream(const std::shared_ptr<VirtualStream>& inStream);
};

// What a client item and a Full entry answer from the formats and chain they keep. Conversions
// by a format without a frame size give 0 frames. Realtime.
template <class Base>
class WithFormatsAndChain : public Base {
 public:
  using Base::Base;

  DSPChain* GetDSPChain() const override { return mData.mDSPChain; }
  bool IsDSPEnabled() const override { return mData.IsDSPEnabled(); }
  const CorvailStreamBasicDescription& GetVirtualFormat() const override { return mData.mVirtualFormat; }
  const CorvailStreamBasicDescription& GetNonVirtualFormat() const override { return mData.mNonVirtualFormat; }
  OXAudioBufferList& GetDSPInputBufferList() override { return mData.mDSPInputBufferList; }
  OXAudioBufferList& GetDSPOutputBufferList() override { return mData.mDSPOutputBufferList; }
  const CorvailStreamBasicDescription& GetDSPInputFormat() const override { return mData.mDSPInputFormat; }
  const CorvailStreamBasicDescription& GetDSPOutputFormat() const override { return mData.mDSPOutputFormat; }
  uint32_t ConvertNonVirtualBytesToFrames(uint32_t inBytes) const override {
    return Frames(mData.mNonVirtualFormat, inBytes);
  }
  uint32_t ConvertNonVirtualFramesToBytes(uint32_t inFrames) const override {
    return Bytes(mData.mNonVirtualFormat, inFrames);
  }
  uint32_t ConvertVirtualBytesToFrames(uint32_t inBytes) const override {
    return Frames(mData.mVirtualFormat, inBytes);
  }
  uint32_t ConvertVirtualFramesToBytes(uint32_t inFrames) const override {
    return Bytes(mData.mVirtualFormat, inFrames);
  }
  uint32_t ConvertDSPInputBytesToFrames(uint32_t inBytes) const { return Frames(mData.mDSPInputFormat, inBytes); }
  uint32_t ConvertDSPInputFramesToBytes(uint32_t inFrames) const { return Bytes(mData.mDSPInputFormat, inFrames); }
  uint32_t ConvertDSPOutputBytesToFrames(uint32_t inBytes) const { return Frames(mData.mDSPOutputFormat, inBytes); }
  uint32_t ConvertDSPOutputFramesToBytes(uint32_t inFrames) const { return Bytes(mData.mDSPOutputFormat, inFrames); }

 protected:
  static uint32_t Frames(const CorvailStreamBasicDescription& inFormat, uint32_t inBytes) {
    return inFormat.mBytesPerFrame == 0 ? 0 : inBytes / inFormat.mBytesPerFrame;
  }
  static uint32_t Bytes(const CorvailStreamBasicDescription& inFormat, uint32_t inFrames) {
    return inFormat.mBytesPerFrame * inFrames;
  }

  StreamFormatsAndChain mData;
};

class ClientStreamCacheItem final : public WithFormatsAndChain<StreamCacheItem> {
 public:
  ClientStreamCacheItem(const std::shared_ptr<VirtualStream>& inStream,
                        const Option<CorvailStreamBasicDescription>& inTelemetryBusFormat);

  bool IsOn() const override { return mIsOn; }
  void UpdateFormats() override { mData.Update(mTelemetryBusFormat, true); }
  std::string Describe() const override;

  std::weak_ptr<VirtualStream> GetVirtualStream() const { return mData.mStream; }
  void SetIsOn(bool inIsOn) { mIsOn = inIsOn; }
  bool IsLinearPCM() const;
  CorvailBufferList* GetClientBufferList() const { return mClientBufferList; }
  void SetClientBufferList(CorvailBufferList* inList) { mClientBufferList = inList; }
  const Option<CorvailStreamBasicDescription>& GetTelemetryBusFormat() const { return mTelemetryBusFormat; }
  // Buffers the stream takes in its side's client list: one per channel when non-interleaved.
  uint32_t ClientBufferCount() const;

  // Written by the aggregate's cache refresh at IO start, read by the cycle.
  uint32_t mFirstBufferIndex = 0xFFFFFFFF;
  uint32_t mPreDSPNodeID = 0;
  uint32_t mPostDSPNodeID = 0;

 private:
  bool mIsOn = true;
  Option<CorvailStreamBasicDescription> mTelemetryBusFormat;
  CorvailBufferList* mClientBufferList = nullptr;  // one of the chain boundary lists
};

class UnderlyingStreamCacheItem : public StreamCacheItem {
 public:
  // Finds the physical stream's first channel on its device; a null device fails with
  // "Precondition failure.", a stream missing from its device with std::logic_error.
  UnderlyingStreamCacheItem(uint32_t inClientStreamIndex, ClientStreamCacheItem* inClientItem,
                            PhysicalDevice* inDevice);

  virtual bool IsPointer() const { return false; }
  virtual bool IsHidden() const { return false; }
  virtual bool IsFull() const { return false; }
  uint32_t GetClientStreamIndex() const { return mClientStreamIndex; }
  bool HasChannelIndex() const { return mChannelIndex.HasValue(); }
  // "Precondition failure." without one.
  uint32_t GetChannelIndex() const;
  PhysicalDevice* GetPhysicalDevice() const { return mPhysicalDevice; }
  ClientStreamCacheItem* GetClientItem() const { return mClientItem; }

 protected:
  std::string DescribeHead(const char* inType) const;
  std::string DescribeTail() const;

  uint32_t mClientStreamIndex;
  Option<uint32_t> mChannelIndex;
  ClientStreamCacheItem* mClientItem;  // not owned; null when hidden
  PhysicalDevice* mPhysicalDevice;     // not owned
};

// The physical stream carries exactly its client stream: every answer is the client item's.
class UnderlyingStreamCacheItem_Pointer final : public UnderlyingStreamCacheItem {
 public:
  using UnderlyingStreamCacheItem::UnderlyingStreamCacheItem;

  bool IsOn() const override { return mClientItem->IsOn(); }
  void UpdateFormats() override {}
  DSPChain* GetDSPChain() const override { return mClientItem->GetDSPChain(); }
  bool IsDSPEnabled() const override { return mClientItem->IsDSPEnabled(); }
  const CorvailStreamBasicDescription& GetVirtualFormat() const override { return mClientItem->GetVirtualFormat(); }
  const CorvailStreamBasicDescription& GetNonVirtualFormat() const override {
    return mClientItem->GetNonVirtualFormat();
  }
  OXAudioBufferList& GetDSPInputBufferList() override { return mClientItem->GetDSPInputBufferList(); }
  OXAudioBufferList& GetDSPOutputBufferList() override { return mClientItem->GetDSPOutputBufferList(); }
  const CorvailStreamBasicDescription& GetDSPInputFormat() const override { return mClientItem->GetDSPInputFormat(); }
  const CorvailStreamBasicDescription& GetDSPOutputFormat() const override {
    return mClientItem->GetDSPOutputFormat();
  }
  uint32_t ConvertNonVirtualBytesToFrames(uint32_t inBytes) const override {
    return mClientItem->ConvertNonVirtualBytesToFrames(inBytes);
  }
  uint32_t ConvertNonVirtualFramesToBytes(uint32_t inFrames) const override {
    return mClientItem->ConvertNonVirtualFramesToBytes(inFrames);
  }
  uint32_t ConvertVirtualBytesToFrames(uint32_t inBytes) const override {
    return mClientItem->ConvertVirtualBytesToFrames(inBytes);
  }
  uint32_t ConvertVirtualFramesToBytes(uint32_t inFrames) const override {
    return mClientItem->ConvertVirtualFramesToBytes(inFrames);
  }
  std::string Describe() const override;
  bool IsPointer() const override { return true; }
};

// The speaker telemetry input: on, without format, chain or client.
class UnderlyingStreamCacheItem_Hidden final : public UnderlyingStreamCacheItem {
 public:
  UnderlyingStreamCacheItem_Hidden(uint32_t inClientStreamIndex, PhysicalDevice* inDevice)
      : UnderlyingStreamCacheItem(inClientStreamIndex, nullptr, inDevice) {}

  // The host must keep delivering the telemetry, so the stream counts as used.
  bool IsOn() const override { return true; }
  void UpdateFormats() override {}
  DSPChain* GetDSPChain() const override { return nullptr; }
  bool IsDSPEnabled() const override { return false; }
  const CorvailStreamBasicDescription& GetVirtualFormat() const override { return mNoFormat; }
  const CorvailStreamBasicDescription& GetNonVirtualFormat() const override { return mNoFormat; }
  OXAudioBufferList& GetDSPInputBufferList() override { return mNoList; }
  OXAudioBufferList& GetDSPOutputBufferList() override { return mNoList; }
  const CorvailStreamBasicDescription& GetDSPInputFormat() const override { return mNoFormat; }
  const CorvailStreamBasicDescription& GetDSPOutputFormat() const override { return mNoFormat; }
  uint32_t ConvertNonVirtualBytesToFrames(uint32_t) const override { return 0; }
  uint32_t ConvertNonVirtualFramesToBytes(uint32_t) const override { return 0; }
  uint32_t ConvertVirtualBytesToFrames(uint32_t) const override { return 0; }
  uint32_t ConvertVirtualFramesToBytes(uint32_t) const override { return 0; }
  std::string Describe() const override;
  bool IsHidden() const override { return true; }

 private:
  CorvailStreamBasicDescription mNoFormat{};
  OXAudioBufferList mNoList;
};

// A physical stream with a stream and chain of its own besides the client it serves.
class UnderlyingStreamCacheItem_Full final : public WithFormatsAndChain<UnderlyingStreamCacheItem> {
 public:
  UnderlyingStreamCacheItem_Full(uint32_t inClientStreamIndex, ClientStreamCacheItem* inClientItem,
                                 PhysicalDevice* inDevice, const std::shared_ptr<VirtualStream>& inStream);

  bool IsOn() const override { return mClientItem->IsOn(); }
  void UpdateFormats() override { mData.Update({}, false); }
  std::string Describe() const override;
  bool IsFull() const override { return true; }
};

using ClientStreamCache = std::vector<std::unique_ptr<ClientStreamCacheItem>>;
using UnderlyingStreamCache = std::vector<std::unique_ptr<UnderlyingStreamCacheItem>>;

// One item per stream, in order. With inUseTelemetryFormat each item's chain gets a second input
// bus in the "Speaker" device's input stream 0 format at inNominalRate.
ClientStreamCache BuildClientStreamCache(const std::vector<std::shared_ptr<VirtualStream>>& inStreams,
                                         const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices,
                                         double inNominalRate, bool inUseTelemetryFormat);
// One entry per info: empty for a disabled stream. An index beyond the client cache throws
// std::out_of_range "%s cache has %lu items (requested index %u).".
UnderlyingStreamCache BuildUnderlyingStreamCache(bool inIsOutput, const std::vector<UnderlyingStreamInfo>& inInfos,
                                                 ClientStreamCache& inClientCache);
// The client item at the index, or that std::out_of_range.
ClientStreamCacheItem& GetClientStreamCacheItem(bool inIsOutput, ClientStreamCache& inCache, uint32_t inIndex);

}  // namespace ox
