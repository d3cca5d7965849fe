/*
 * Resolves the formats, DSP chain and channel position of each stream ahead of IO. The client
 * cache is built first, one item per client stream, and the physical stream entries are then built
 * against it. Those entries hold raw pointers to client items, so the client cache must outlive
 * them. Format refreshes go through StreamFormatsAndChain::Update, which reads the stream's two
 * formats, configures its chain and borrows the chain's end buffers. Items hold their streams
 * weakly, so someone else has to keep the streams alive.
 */
#include "aggregate/StreamCacheItem.h"

#include <stdexcept>
#include <utility>

#include "aggregate/IOProcCache.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "physical/PhysicalDevice.h"
#include "physical/Stream_HAL_Common.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

bool IsNonInterleaved(const CorvailStreamBasicDescription& inFormat) {
  return (inFormat.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) != 0;
}

// The signed cast makes the reserved indices short in logs: 0xFFFFFFFF prints as -1 (disabled) and
// 0xFFFFFFFE as -2 (hidden).
std::string SignedIndex(uint32_t inIndex) { return std::to_string(static_cast<int32_t>(inIndex)); }

std::string DeviceText(const PhysicalDevice* inDevice) {
  return inDevice == nullptr ? "null" : inDevice->GetDescription();
}

std::string DeviceUID(const PhysicalDevice& inDevice) { return TL::QB::ConvertToStdString(inDevice.CopyUID().Get()); }

// A stream that has been destroyed reads "null", just like one that was never set.
std::string StreamText(const std::weak_ptr<VirtualStream>& inStream) {
  const std::shared_ptr<VirtualStream> stream = inStream.lock();
  return stream == nullptr ? "null" : stream->GetDescription();
}

}  // namespace

// Starts out disabled, so BuildUnderlyingStreamCache gives this stream an empty entry unless
// mClientStreamIndex is changed first.
UnderlyingStreamInfo::UnderlyingStreamInfo(PhysicalDevice* inDevice) : UnderlyingStreamInfo(inDevice, kDisabledStreamIndex) {}

UnderlyingStreamInfo::UnderlyingStreamInfo(PhysicalDevice* inDevice, uint32_t inClientStreamIndex)
    : mClientStreamIndex(inClientStreamIndex), mPhysicalDevice(inDevice) {
  // Even a disabled stream must name its device.
  OX_PRECONDITION(kLogArea_AggregateDevice, inDevice != nullptr);
}

std::string UnderlyingStreamInfo::Describe() const {
  std::string text = "[ Client Stream Index: " + SignedIndex(mClientStreamIndex) + "; ";
  if (mStream != nullptr) text += "Underlying Stream: " + mStream->GetDescription() + "; ";
  return text + "Physical Device: " + DeviceText(mPhysicalDevice) + " ]";
}

void StreamFormatsAndChain::Update(const Option<CorvailStreamBasicDescription>& inTelemetryBusFormat,
                                   bool inCheckLists) {
  // The lock keeps the stream, and with it the chain it owns, alive for the whole update. If the
  // stream is gone, all stored values stay as they were.
  const std::shared_ptr<VirtualStream> stream = mStream.lock();
  if (stream == nullptr) return;
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, stream->GetCurrentHALIOProcFormat(mNonVirtualFormat),
                    "Stream::GetCurrentHALIOProcFormat() returned an error.");
  OX_THROW_IF_ERROR(kLogArea_AggregateDevice, stream->GetCurrentFormat(mVirtualFormat),
                    "Stream::GetCurrentFormat() returned an error.");
  // The chain is configured only when both sides are linear PCM. On this return the two formats
  // above are already refreshed, but nothing belonging to the chain has been touched.
  if (mVirtualFormat.mFormatID != kCorvailFormatLinearPCM || mNonVirtualFormat.mFormatID != kCorvailFormatLinearPCM ||
      mDSPChain == nullptr) {
    return;
  }
  const double rate = mNonVirtualFormat.mSampleRate;
  // Dividing the latency in frames by the rate gives seconds: 480 frames at 48000 Hz is 0.01. A
  // rate of zero gives 0 instead of a division by zero.
  const double latency = rate > 0.0 ? stream->GetPhysicalDeviceLatency() / rate : 0.0;
  // The client format always takes the first bus; the telemetry format, if there is one, becomes
  // the second.
  std::vector<VLStreamBasicDescription> buses{VLStreamBasicDescription(mVirtualFormat)};
  if (inTelemetryBusFormat.HasValue()) buses.emplace_back(inTelemetryBusFormat.Value());
  const VLStreamBasicDescription client(mVirtualFormat);
  const VLStreamBasicDescription device(mNonVirtualFormat);
  // Output audio runs from client to device and input audio from device to client, so the two end
  // formats swap places.
  const int32_t status = stream->IsOutput() ? mDSPChain->SetChainFormat(client, buses, device, latency)
                                            : mDSPChain->SetChainFormat(device, buses, client, latency);
  // A refused chain format is only logged and the update goes on, whereas a failure to read the
  // stream's formats above throws.
  if (status != 0) OX_LOG_ERROR(kLogArea_AggregateDevice, "Error %d setting the DSP chain format", status);
  if (!ChainHasProcessing(*mDSPChain)) return;
  mDSPChain->SetMaximumFramesPerSlice(DSPChain::kMaximumSliceFrames);
  mDSPChain->ResetProcessors();
  // The lists are copied after the format, slice limit and reset, so that they come from the chain
  // as just configured.
  mDSPInputBufferList = mDSPChain->CopyInputEndBufferList();
  mDSPOutputBufferList = mDSPChain->CopyOutputEndBufferList();
  // Client items ask for this check and Full entries do not. One list without buffers is enough to
  // throw, even if the other has some.
  if (inCheckLists) {
    OX_THROW_IF(kLogArea_AggregateDevice,
                mDSPInputBufferList.NumberBuffers() == 0 || mDSPOutputBufferList.NumberBuffers() == 0,
                std::runtime_error, "DSP chain ABL should not be invalid if DSP processing is enabled");
  }
  // Until these are first set their bytes per frame are zero, and the conversions between DSP
  // bytes and frames answer 0.
  mDSPInputFormat = mDSPChain->GetInputFormat(0);
  mDSPOutputFormat = mDSPChain->GetOutputFormat(0);
}

void StreamFormatsAndChain::TakeStream(const std::shared_ptr<VirtualStream>& inStream) {
  mStream = inStream;
  // Keeps a bare pointer that does not extend the chain's life. A null stream leaves mDSPChain
  // unchanged, which is null when called from the constructors here.
  if (inStream != nullptr) mDSPChain = inStream->GetDSPChain().get();
}

bool StreamFormatsAndChain::IsDSPEnabled() const {
  // The null test must come first because ChainHasProcessing takes a reference. The chain is asked
  // anew on each call, while the format is the one stored by the last Update.
  return mDSPChain != nullptr && ChainHasProcessing(*mDSPChain) && mVirtualFormat.mFormatID == kCorvailFormatLinearPCM;
}

ClientStreamCacheItem::ClientStreamCacheItem(const std::shared_ptr<VirtualStream>& inStream,
                                             const Option<CorvailStreamBasicDescription>& inTelemetryBusFormat)
    : mTelemetryBusFormat(inTelemetryBusFormat) {
  mData.TakeStream(inStream);
}

bool ClientStreamCacheItem::IsLinearPCM() const { return mData.mVirtualFormat.mFormatID == kCorvailFormatLinearPCM; }

uint32_t ClientStreamCacheItem::ClientBufferCount() const {
  // Six non-interleaved channels take 6 buffers, six interleaved ones take 1. Before UpdateFormats
  // has filled the format its flags are zero and the answer is 1.
  return IsNonInterleaved(mData.mVirtualFormat) ? mData.mVirtualFormat.mChannelsPerFrame : 1;
}

std::string ClientStreamCacheItem::Describe() const {
  return "[ virtual fmt: " + StreamFormatToString(mData.mVirtualFormat) +
         "; nonvirt fmt: " + StreamFormatToString(mData.mNonVirtualFormat) +
         "; virtual stream: " + StreamText(mData.mStream) + " ]";
}

// Walks the device's streams of the client stream's direction in index order and adds up their
// channels until it meets the wrapped stream. With streams of 2, 2 and 4 channels, the third one
// starts at channel 4.
UnderlyingStreamCacheItem::UnderlyingStreamCacheItem(uint32_t inClientStreamIndex, ClientStreamCacheItem* inClientItem,
                                                     PhysicalDevice* inDevice)
    : mClientStreamIndex(inClientStreamIndex), mClientItem(inClientItem), mPhysicalDevice(inDevice) {
  OX_PRECONDITION(kLogArea_AggregateDevice, inDevice != nullptr);
  // Hidden entries stop here, and so do entries whose client stream has expired; neither gets a
  // channel index.
  if (inClientItem == nullptr) return;
  const std::shared_ptr<VirtualStream> stream = inClientItem->GetVirtualStream().lock();
  if (stream == nullptr) return;
  const bool isOutput = stream->IsOutput();
  const char* direction = isOutput ? "output" : "input";
  const std::shared_ptr<Stream> wrapped = stream->CopyUnderlyingStream();
  const uint32_t count = inDevice->GetNumberStreams(isOutput);
  uint32_t channels = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Stream_HAL_Common* physical = inDevice->GetStreamByIndex(isOutput, i);
    OX_THROW_IF(kLogArea_AggregateDevice, physical == nullptr, std::logic_error,
                "Encountered a NULL %s stream at index %u in PhysicalDevice ID %u (uid: \"%s\").", direction, i,
                inDevice->GetObjectID(), DeviceUID(*inDevice).c_str());
    // Compared before this stream's own channels are added, so the sum covers only the streams
    // ahead of it. A null wrapped stream can never match, because null physical streams have
    // thrown above, and so ends in the throw after the loop.
    if (physical == wrapped.get()) {
      mChannelIndex = Option<uint32_t>(channels);
      OX_LOG_MINUTIAE(kLogArea_AggregateDevice,
                      "%s channels for stream %s begin at index %u within the CorvailChannelLayouts of PhysicalDevice "
                      "ID %u (uid: \"%s\").",
                      direction, stream->GetDescription().c_str(), channels, inDevice->GetObjectID(),
                      DeviceUID(*inDevice).c_str());
      return;
    }
    // An unreadable format adds nothing: its channels are unknown.
    CorvailStreamBasicDescription format{};
    // If a 2-channel stream is followed by an unreadable one and then the match, the index is 2.
    if (physical->GetCurrentFormat(format, kCorvailStreamPropertyPhysicalFormat) == 0) {
      channels += format.mChannelsPerFrame;
    }
  }
  OX_THROW_IF(kLogArea_AggregateDevice, true, std::logic_error,
              "Could not find stream %s in PhysicalDevice ID %u (uid: \"%s\").", stream->GetDescription().c_str(),
              inDevice->GetObjectID(), DeviceUID(*inDevice).c_str());
}

uint32_t UnderlyingStreamCacheItem::GetChannelIndex() const {
  // Hidden entries have no index, so ask HasChannelIndex first where the kind of entry is not
  // known.
  OX_PRECONDITION(kLogArea_AggregateDevice, mChannelIndex.HasValue());
  return mChannelIndex.Value();
}

// Opens the bracket that DescribeTail closes, so the two belong together. The values come from
// virtual calls, which for a Pointer entry go through its client item and need it to be non-null.
std::string UnderlyingStreamCacheItem::DescribeHead(const char* inType) const {
  return std::string("[ type: ") + inType + "; on: " + (IsOn() ? "yes" : "no") +
         "; virtual fmt: " + StreamFormatToString(GetVirtualFormat()) +
         "; nonvirt fmt: " + StreamFormatToString(GetNonVirtualFormat()) + "; ";
}

std::string UnderlyingStreamCacheItem::DescribeTail() const {
  return "client idx: " + SignedIndex(mClientStreamIndex) +
         "; chan idx: " + (mChannelIndex.HasValue() ? std::to_string(mChannelIndex.Value()) : "(none)") +
         "; physical device: " + DeviceText(mPhysicalDevice) + " ]";
}

std::string UnderlyingStreamCacheItem_Pointer::Describe() const { return DescribeHead("Pointer") + DescribeTail(); }

std::string UnderlyingStreamCacheItem_Hidden::Describe() const {
  // Without a client item nothing says it is on, whatever the host usage holds.
  return "[ type: Hidden; on: no; client idx: " + SignedIndex(mClientStreamIndex) +
         "; physical device: " + DeviceText(mPhysicalDevice) + " ]";
}

// The channel index is searched with the client item's stream, while inStream supplies only the
// formats and the chain. The formats stay zeroed until UpdateFormats runs.
UnderlyingStreamCacheItem_Full::UnderlyingStreamCacheItem_Full(uint32_t inClientStreamIndex,
                                                               ClientStreamCacheItem* inClientItem,
                                                               PhysicalDevice* inDevice,
                                                               const std::shared_ptr<VirtualStream>& inStream)
    : WithFormatsAndChain(inClientStreamIndex, inClientItem, inDevice) {
  mData.TakeStream(inStream);
}

std::string UnderlyingStreamCacheItem_Full::Describe() const { return DescribeHead("Full") + DescribeTail(); }

ClientStreamCache BuildClientStreamCache(const std::vector<std::shared_ptr<VirtualStream>>& inStreams,
                                         const std::vector<std::shared_ptr<PhysicalDevice>>& inDevices,
                                         double inNominalRate, bool inUseTelemetryFormat) {
  Option<CorvailStreamBasicDescription> telemetry;
  for (const std::shared_ptr<PhysicalDevice>& device : inDevices) {
    // The flag is tested first, so no device is asked for its UID when telemetry is off, and null
    // devices are skipped before DeviceUID dereferences them.
    if (!inUseTelemetryFormat || device == nullptr || DeviceUID(*device) != "Speaker") continue;
    if (device->GetNumberStreams(false) == 0) continue;
    Stream_HAL_Common* stream = device->GetStreamByIndex(false, 0);
    CorvailStreamBasicDescription format{};
    // An unreadable telemetry format is passed over without an error, leaving whatever was found
    // before.
    if (stream == nullptr || stream->GetCurrentFormat(format, kCorvailStreamPropertyVirtualFormat) != 0) continue;
    // Only the rate is replaced: a format read at 16000 Hz under a nominal rate of 48000 is kept
    // as 48000, with its other fields unchanged. The loop goes on, so the last matching device
    // wins.
    format.mSampleRate = inNominalRate;
    telemetry = Option<CorvailStreamBasicDescription>(format);
  }
  ClientStreamCache cache;
  cache.reserve(inStreams.size());
  for (const std::shared_ptr<VirtualStream>& stream : inStreams) {
    // A null stream still gets an item, with zeroed formats, so that cache positions keep matching
    // client stream indices.
    auto item = std::make_unique<ClientStreamCacheItem>(stream, telemetry);
    item->UpdateFormats();
    cache.push_back(std::move(item));
  }
  return cache;
}

ClientStreamCacheItem& GetClientStreamCacheItem(bool inIsOutput, ClientStreamCache& inCache, uint32_t inIndex) {
  OX_THROW_IF(kLogArea_AggregateDevice, inIndex >= inCache.size(), std::out_of_range,
              "%s cache has %lu items (requested index %u).", inIsOutput ? "output" : "input",
              static_cast<unsigned long>(inCache.size()), inIndex);
  // Items live on the heap, so the reference stays valid even if the vector itself is moved or
  // grows.
  return *inCache[inIndex];
}

UnderlyingStreamCache BuildUnderlyingStreamCache(bool inIsOutput, const std::vector<UnderlyingStreamInfo>& inInfos,
                                                 ClientStreamCache& inClientCache) {
  UnderlyingStreamCache cache;
  cache.reserve(inInfos.size());
  for (const UnderlyingStreamInfo& info : inInfos) {
    // The two reserved values must be handled before any lookup, since as plain indices they would
    // be out of range. Infos with indices disabled, hidden and 0 give a null entry, a Hidden one
    // and one serving client item 0.
    if (info.mClientStreamIndex == kDisabledStreamIndex) {
      // The null entry holds the place, so that positions in the cache equal positions in inInfos;
      // readers must test for it.
      cache.emplace_back();
    } else if (info.mClientStreamIndex == kHiddenStreamIndex) {
      cache.push_back(std::make_unique<UnderlyingStreamCacheItem_Hidden>(info.mClientStreamIndex, info.mPhysicalDevice));
    } else if (info.mStream != nullptr) {
      ClientStreamCacheItem& client = GetClientStreamCacheItem(inIsOutput, inClientCache, info.mClientStreamIndex);
      auto item = std::make_unique<UnderlyingStreamCacheItem_Full>(info.mClientStreamIndex, &client,
                                                                   info.mPhysicalDevice, info.mStream);
      // Only Full entries are refreshed here, because they keep formats of their own; Pointer
      // entries read those their client item already holds.
      item->UpdateFormats();
      cache.push_back(std::move(item));
    } else {
      ClientStreamCacheItem& client = GetClientStreamCacheItem(inIsOutput, inClientCache, info.mClientStreamIndex);
      cache.push_back(
          std::make_unique<UnderlyingStreamCacheItem_Pointer>(info.mClientStreamIndex, &client, info.mPhysicalDevice));
    }
  }
  return cache;
}

}  // namespace ox
