/*
 * Decides whether two prepared IO caches are interchangeable, and whether a DSP chain has work to
 * do. Comparing whole caches checks the client lists first and then the stream entries, which rest
 * on the format and list comparisons here. Buffers and chains are compared by address, so the
 * answer concerns where audio flows, not what the samples hold.
 */
#include "aggregate/IOProcCache.h"

#include <tuple>

#include "dsp/DSPChain.h"
#include "utilities/IOCycleMark.h"

namespace ox {

bool BufferListsMatch(const OXAudioBufferList& inFirst, const OXAudioBufferList& inSecond) {
  // Settles empty lists before the loop reads through Get(): two empty lists match, an empty and a
  // filled one do not.
  if (inFirst.IsEmpty() || inSecond.IsEmpty()) return inFirst.IsEmpty() && inSecond.IsEmpty();
  if (inFirst.NumberBuffers() != inSecond.NumberBuffers()) return false;
  for (uint32_t b = 0; b < inFirst.NumberBuffers(); ++b) {
    const CorvailBuffer& one = inFirst.Get()->mBuffers[b];
    const CorvailBuffer& other = inSecond.Get()->mBuffers[b];
    if (one.mNumberChannels != other.mNumberChannels || one.mData != other.mData) return false;
  }
  return true;
}

bool SameStreamFormat(const CorvailStreamBasicDescription& inFirst, const CorvailStreamBasicDescription& inSecond) {
  // std::tie holds references, so the format must come in by reference; a by-value parameter would
  // leave the returned tuple dangling.
  const auto fields = [](const CorvailStreamBasicDescription& inFormat) {
    return std::tie(inFormat.mSampleRate, inFormat.mFormatID, inFormat.mFormatFlags, inFormat.mBytesPerPacket,
                    inFormat.mFramesPerPacket, inFormat.mBytesPerFrame, inFormat.mChannelsPerFrame,
                    inFormat.mBitsPerChannel);
  };
  return fields(inFirst) == fields(inSecond);
}

bool IOProcCache::StreamData::operator==(const StreamData& inOther) const {
  return SameStreamFormat(mVirtualizedStreamFormat, inOther.mVirtualizedStreamFormat) &&
         SameStreamFormat(mNonVirtualizedStreamFormat, inOther.mNonVirtualizedStreamFormat) &&
         SameStreamFormat(mDSPInputFormat, inOther.mDSPInputFormat) &&
         SameStreamFormat(mDSPOutputFormat, inOther.mDSPOutputFormat) && mDSPChain == inOther.mDSPChain &&
         BufferListsMatch(mDSPInputBufferList, inOther.mDSPInputBufferList) &&
         BufferListsMatch(mDSPOutputBufferList, inOther.mDSPOutputBufferList);
}

bool IOProcCache::operator==(const IOProcCache& inOther) const {
  // Vectors compare by size and then by position, so the same streams in another order count as
  // different.
  return BufferListsMatch(mClientInputBufferList, inOther.mClientInputBufferList) &&
         BufferListsMatch(mClientOutputBufferList, inOther.mClientOutputBufferList) &&
         mInputStreamData == inOther.mInputStreamData && mOutputStreamData == inOther.mOutputStreamData;
}

OX_IO_CYCLE_CODE bool ChainHasProcessing(const DSPChain& inChain) {
  return inChain.HasProcessors() || inChain.ReformatsAroundProcessing();
}

}  // namespace ox
