// What an aggregate's IO cycle reads per client stream, prepared on an ordinary thread: the
// formats on both sides of the stream's DSP chain, the chain's first and last stage buffers and
// the two buffer lists handed to the client IO procedure.
// Threads: built and replaced on normal threads while the IO procedure does not run; the IO
// thread only reads it and rewrites data sizes and data pointers of the borrowed lists.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/OXAudioBufferList.h"

namespace ox {

class DSPChain;

// Descriptor-by-descriptor equality of two lists: both absent, or the same buffer count with,
// buffer by buffer, the same channel count and data pointer (byte sizes are not compared).
bool BufferListsMatch(const OXAudioBufferList& inFirst, const OXAudioBufferList& inSecond);
// The nine defined fields.
bool SameStreamFormat(const CorvailStreamBasicDescription& inFirst, const CorvailStreamBasicDescription& inSecond);

struct IOProcCache {
  struct StreamData {
    CorvailStreamBasicDescription mVirtualizedStreamFormat{};     // the client's side
    CorvailStreamBasicDescription mNonVirtualizedStreamFormat{};  // the device's side
    CorvailStreamBasicDescription mDSPInputFormat{};
    CorvailStreamBasicDescription mDSPOutputFormat{};
    OXAudioBufferList mDSPInputBufferList;   // empty without processing
    OXAudioBufferList mDSPOutputBufferList;  // empty without processing
    DSPChain* mDSPChain = nullptr;           // owned by the stream
    uint32_t mPreDSPNodeID = 0;              // 0: no node
    uint32_t mPostDSPNodeID = 0;

    StreamData() = default;
    StreamData(StreamData&&) = default;
    StreamData& operator=(StreamData&&) = default;
    // Node IDs are not compared.
    bool operator==(const StreamData& inOther) const;
  };

  std::vector<StreamData> mInputStreamData;
  std::vector<StreamData> mOutputStreamData;
  OXAudioBufferList mClientInputBufferList;
  OXAudioBufferList mClientOutputBufferList;

  bool operator==(const IOProcCache& inOther) const;
};

// Whether the chain does anything: processors, or a conversion before or after them.
bool ChainHasProcessing(const DSPChain& inChain);

}  // namespace ox
