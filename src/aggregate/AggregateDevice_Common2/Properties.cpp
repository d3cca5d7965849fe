// The client-stream-cache aggregate's host properties, in front of the common base's: clients
// see the client streams, never the physical streams' usage or list. And the cache dumps.
#include <cstring>
#include <mutex>

#include "aggregate/AggregateDevice_Common2.h"
#include "dsp/DSPChain.h"
#include "utilities/PropertyChecks.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

// Answers the host's property calls from the client streams' point of view and dumps both stream
// caches to the log. Two selectors are hidden, the stream configuration is answered here as a
// read-only layout, and the rest goes to the common base. The data calls all start from
// HasProperty, so its answer decides which selectors and scopes can reach the later code. Size and
// contents of the layout are read under mClientLayoutMutex. The dumps walk the client streams
// first, then the underlying ones, with input before output.
bool IsHiddenSelector(uint32_t inSelector) {
  return inSelector == kCorvailDevicePropertyIOProcStreamUsage || inSelector == kCorvailDevicePropertyStreams;
}

// The struct ends in an array of variable length, so the size is the offset of that array plus one
// CorvailBuffer per entry. With an offset of 8 and entries of 16 bytes, two buffers take 40. An
// empty list gives 0 and not the size of a bare header, and GetPropertyData relies on this to
// write nothing.
uint32_t LayoutSize(const OXAudioBufferList& inList) {
  const uint32_t buffers = inList.NumberBuffers();
  return buffers == 0 ? 0 : static_cast<uint32_t>(offsetof(CorvailBufferList, mBuffers) + sizeof(CorvailBuffer) * buffers);
}

}  // namespace

// Missing settings and a mode without a flag both read as false, so a caller cannot tell them from
// a flag that is set to false.
bool IsDeviceFlagSetForMode(const DeviceModeSettingsMap* inSettings, uint32_t inMode) {
  if (inSettings == nullptr) return false;
  const Option<bool> flag = FindQueryFlagForModeOrDefault(*inSettings, inMode);
  return flag.HasValue() && flag.Value();
}

bool AggregateDevice_Common2::HasProperty(const CorvailPropertyAddress& inAddress) const {
  CheckInvariants();
  // Tested before the base is asked, so the base's own answer for these selectors cannot show
  // through.
  if (IsHiddenSelector(inAddress.mSelector)) return false;
  // The stream configuration exists for the input and output scopes alone. Any other scope, the
  // global one included, is answered with false without asking the base.
  if (inAddress.mSelector == kCorvailDevicePropertyStreamConfiguration) {
    return inAddress.mScope == kCorvailObjectPropertyScopeOutput || inAddress.mScope == kCorvailObjectPropertyScopeInput;
  }
  return AggregateDevice_CommonBase::HasProperty(inAddress);
}

bool AggregateDevice_Common2::IsPropertySettable(const CorvailPropertyAddress& inAddress) const {
  CheckInvariants();
  // The layout follows from the client streams and cannot be written by a client, so the base is
  // not consulted.
  if (inAddress.mSelector == kCorvailDevicePropertyStreamConfiguration) return false;
  return AggregateDevice_CommonBase::IsPropertySettable(inAddress);
}

// The answer holds only for the moment of the call: the lock is released on return and the layout
// may change before the data is fetched. GetPropertyData therefore measures again.
uint32_t AggregateDevice_Common2::GetPropertyDataSize(const CorvailPropertyAddress& inAddress,
                                                      uint32_t inQualifierDataSize, const void* inQualifierData) const {
  CheckInvariants();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  if (inAddress.mSelector == kCorvailDevicePropertyStreamConfiguration) {
    std::lock_guard<std::mutex> lock(mClientLayoutMutex);
    // HasProperty has already narrowed the scope to input or output, so whatever is not input is
    // output.
    return LayoutSize(GetClientBufferList(inAddress.mScope != kCorvailObjectPropertyScopeInput));
  }
  return AggregateDevice_CommonBase::GetPropertyDataSize(inAddress, inQualifierDataSize, inQualifierData);
}

void AggregateDevice_Common2::GetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t& ioDataSize, void* outData) const {
  CheckInvariants();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("outData", outData, inAddress);
  if (inAddress.mSelector != kCorvailDevicePropertyStreamConfiguration) {
    // Forwarded before the layout lock is taken, so the base does not run while this method holds
    // mClientLayoutMutex.
    AggregateDevice_CommonBase::GetPropertyData(inAddress, inQualifierDataSize, inQualifierData, ioDataSize, outData);
    return;
  }
  // One lock over size and contents: a cache refresh cannot slip between them.
  std::lock_guard<std::mutex> lock(mClientLayoutMutex);
  const OXAudioBufferList& list = GetClientBufferList(inAddress.mScope != kCorvailObjectPropertyScopeInput);
  const uint32_t size = LayoutSize(list);
  // The caller's buffer may be larger than needed but not smaller. The size handed back is the
  // number of bytes really used.
  CheckPropertyDataSizeMinimum(inAddress, ioDataSize, size);
  ioDataSize = size;
  // An empty layout takes no bytes, so not even the buffer count may be written: the caller may
  // have brought no room for it.
  if (size == 0) return;
  auto* answer = static_cast<CorvailBufferList*>(outData);
  answer->mNumberBuffers = list.NumberBuffers();
  for (uint32_t b = 0; b < answer->mNumberBuffers; ++b) {
    // The property describes a layout, so only the channel counts are passed on. Sizes and
    // pointers are blanked, which keeps the aggregate's own sample memory out of the caller's
    // hands.
    answer->mBuffers[b] = CorvailBuffer{list.Get()->mBuffers[b].mNumberChannels, 0, nullptr};
  }
}

// Adds no property of its own, only the checks before the base is called. Support and settability
// are separate tests: the stream configuration passes the first but is not settable.
void AggregateDevice_Common2::SetPropertyData(const CorvailPropertyAddress& inAddress, uint32_t inQualifierDataSize,
                                              const void* inQualifierData, uint32_t inDataSize, const void* inData) {
  CheckInvariants();
  CheckPropertySupported(HasProperty(inAddress), inAddress);
  CheckPropertyQualifier(inAddress, inQualifierDataSize, inQualifierData);
  CheckPropertyDataPointer("inData", inData, inAddress);
  CheckPropertySettable(IsPropertySettable(inAddress), inAddress);
  AggregateDevice_CommonBase::SetPropertyData(inAddress, inQualifierDataSize, inQualifierData, inDataSize, inData);
}

void AggregateDevice_Common2::LogStreamFormats() const {
  // Leaves early so that no format strings are built when nobody would see them.
  if (!OX_LOG_ENABLED(kLogLevel_Details, kLogArea_AggregateDevice)) return;
  OX_LOG_DETAILS(kLogArea_AggregateDevice, "AggregateDevice_Common2 instance %p stream formats",
                 static_cast<const void*>(this));
  // Takes the common base type, so client items and underlying items that hold their own formats
  // are printed the same way.
  const auto formats = [](uint32_t inIndex, const StreamCacheItem& inItem) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "    stream %u > virtual fmt %s", inIndex,
                   StreamFormatToString(inItem.GetVirtualFormat()).c_str());
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "    stream %u > nonvirt fmt %s", inIndex,
                   StreamFormatToString(inItem.GetNonVirtualFormat()).c_str());
  };
  for (const bool isOutput : {false, true}) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", isOutput ? "Client output stream cache data:"
                                                            : "Client input stream cache data:");
    const ClientStreamCache& clients = GetClientStreamCache(isOutput);
    // Client entries are used without a null test, so the client cache must hold no empty slots.
    // The underlying cache below may.
    for (uint32_t i = 0; i < clients.size(); ++i) formats(i, *clients[i]);
  }
  for (const bool isOutput : {false, true}) {
    OX_LOG_DETAILS(kLogArea_AggregateDevice, "%s", isOutput ? "Underlying output stream cache data:"
                                                            : "Underlying input stream cache data:");
    const UnderlyingStreamCache& entries = GetUnderlyingStreamCache(isOutput);
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const UnderlyingStreamCacheItem* item = entries[i].get();
      // Null has to be ruled out first, as the later tests call into the item. A pointer entry
      // names its client stream instead of repeating the formats, which were printed with that
      // stream above.
      if (item == nullptr) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice, "    stream %u > disabled", i);
      } else if (item->IsPointer()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "    stream %u > see output client stream %d" : "    stream %u > see input client stream %d",
                       i, static_cast<int32_t>(item->GetClientStreamIndex()));
      } else if (item->IsHidden()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice, "    stream %u > hidden", i);
      } else {
        formats(i, *item);
      }
    }
  }
}

void AggregateDevice_Common2::LogDSPChainDescriptions() const {
  // Runs if either log area wants details, since the chains concern both the aggregate and the DSP
  // log.
  if (!OX_LOG_ENABLED(kLogLevel_Details, kLogArea_AggregateDevice) && !OX_LOG_ENABLED(kLogLevel_Details, kLogArea_DSP)) {
    return;
  }
  OX_LOG_INFO(kLogArea_AggregateDevice, "AggregateDevice_Common2 instance %p DSPChain descriptions",
              static_cast<const void*>(this));
  for (const bool isOutput : {false, true}) {
    const ClientStreamCache& clients = GetClientStreamCache(isOutput);
    for (uint32_t i = 0; i < clients.size(); ++i) {
      const ClientStreamCacheItem& item = *clients[i];
      // The chain is dereferenced only behind this test, because a stream without DSP need not
      // have one.
      if (item.IsDSPEnabled()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Client output stream [%u] DSP Chain:\n%s" : "Client input stream [%u] DSP Chain:\n%s",
                       i, item.GetDSPChain()->GetDescription().c_str());
      } else {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Client output stream [%u] DSP Chain: disabled." : "Client input stream [%u] DSP Chain: disabled.",
                       i);
      }
    }
  }
  for (const bool isOutput : {false, true}) {
    const UnderlyingStreamCache& entries = GetUnderlyingStreamCache(isOutput);
    for (uint32_t i = 0; i < entries.size(); ++i) {
      const UnderlyingStreamCacheItem* item = entries[i].get();
      // The order matters: null stands for an unused stream, an entry that is not full keeps no
      // chain of its own, and only then is it asked whether DSP is enabled.
      if (item == nullptr) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Underlying output stream [%u] is not used in this AggregateDevice."
                                : "Underlying input stream [%u] is not used in this AggregateDevice.",
                       i);
      } else if (!item->IsFull()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Underlying output stream [%u] maintains no DSP chain (it is a pass through)."
                                : "Underlying input stream [%u] maintains no DSP chain (it is a pass through).",
                       i);
      } else if (item->IsDSPEnabled()) {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Underlying output stream [%u] DSP Chain:\n%s" : "Underlying input stream [%u] DSP Chain:\n%s",
                       i, item->GetDSPChain()->GetDescription().c_str());
      } else {
        OX_LOG_DETAILS(kLogArea_AggregateDevice,
                       isOutput ? "Underlying output stream [%u] DSP Chain: disabled."
                                : "Underlying input stream [%u] DSP Chain: disabled.",
                       i);
      }
    }
  }
}

}  // namespace ox
