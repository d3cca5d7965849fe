// What the aggregates' IO paths share: their log texts (StatusText is safe on the IO thread), the
// mark of the IO thread inside a cycle, and the small buffer-list steps of the cycles. Everything
// but FlagBits is realtime: no lock, no allocation.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLMutex.h"
#include "aggregate/StreamCaptureFlags.h"
#include "dsp/DSPChain.h"
#include "utilities/IOCycleMark.h"
#include "utilities/IOThreadLog.h"
#include "utilities/Log.h"

namespace ox {

// The trace codes around the host start and stop of a single-procedure aggregate.
constexpr uint32_t kTraceBeforeStart = 0x21040815;
constexpr uint32_t kTraceAfterStart = 0x21040816;
constexpr uint32_t kTraceBeforeStop = 0x2104081D;
constexpr uint32_t kTraceAfterStop = 0x2104081E;

// A status as its four characters where they print, else as a number; no allocation.
struct StatusText {
  explicit StatusText(CorvailStatus inStatus) noexcept {
    const auto code = static_cast<uint32_t>(inStatus);
    bool printable = true;
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
      printable = printable && c >= 0x20 && c < 0x7F;
      mText[i] = c;
    }
    mText[4] = 0;
    if (!printable) std::snprintf(mText, sizeof(mText), "%d", static_cast<int>(inStatus));
  }
  char mText[16];
};

// The low eight capture flags as bits, highest first.
inline std::string FlagBits(StreamCaptureFlags inFlags) { return std::bitset<8>(inFlags & 0xFF).to_string(); }

// Marks the aggregate as inside its IO procedure, on this thread, for as long as the scope lives,
// and the thread as inside an IO cycle.
class IOProcThreadScope {
 public:
  IOProcThreadScope(std::atomic<bool>& inFlag, std::atomic<VLThreadID>& inThread) noexcept
      : mFlag(inFlag), mThread(inThread) {
    mThread.store(VLCurrentThread(), std::memory_order_release);
    mFlag.store(true, std::memory_order_release);
  }
  ~IOProcThreadScope() {
    mFlag.store(false, std::memory_order_release);
    mThread.store(kVLNoThread, std::memory_order_release);
  }
  IOProcThreadScope(const IOProcThreadScope&) = delete;
  IOProcThreadScope& operator=(const IOProcThreadScope&) = delete;

 private:
  std::atomic<bool>& mFlag;
  std::atomic<VLThreadID>& mThread;
  IOCycleScope mCycle;
};

// A silent client stretch this long (in frames) mutes the output and resets its chains once.
constexpr uint32_t kSilentStretchFrames = 24000;

// A cycle's line, written later on the asynchronous executor's thread.
template <class... Arguments>
void LogCycleLine(int32_t inLevel, const char* inFormat, Arguments... inArguments) noexcept {
  LogFromIOThread(inLevel, ChooseLogScope(kLogArea_AggregateDevice, kLogArea_IO), __FILE__, __LINE__,
                  "HandleHALIOProc", inFormat, inArguments...);
}

// Runs an IO procedure's cycle work, each exception it throws logged by its kind: the work's
// status, a VLException's own, or 'what' for any other exception.
template <class Work>
CorvailStatus RunCycleWork(Work&& inWork) noexcept {
  try {
    return inWork();
  } catch (const VLException& error) {
    LogCycleLine(kLogLevel_Error, "VLException thrown during HandleHALIOProc(): %d.", error.GetStatus());
    return error.GetStatus();
  } catch (const std::exception& error) {
    LogCycleLine(kLogLevel_Error, "Standard Library exception thrown HandleHALIOProc(): %s.", error.what());
  } catch (...) {
    LogCycleLine(kLogLevel_Error, "%s", "Unknown exception thrown HandleHALIOProc().");
  }
  return static_cast<CorvailStatus>(corvail::FourCC("what"));
}

// The first host stream a usage mask gives to the client (value 1), else 0.
inline uint32_t FirstClientStream(const std::vector<uint8_t>& inMask) noexcept {
  for (size_t i = 0; i < inMask.size(); ++i) {
    if (inMask[i] == 1) return static_cast<uint32_t>(i);
  }
  return 0;
}

inline CorvailBufferList OneBufferList(const CorvailBuffer& inBuffer) noexcept {
  CorvailBufferList list{};
  list.mNumberBuffers = 1;
  list.mBuffers[0] = inBuffer;
  return list;
}

inline void SetDataSizes(CorvailBufferList* ioList, uint32_t inBytes) noexcept {
  for (uint32_t b = 0; ioList != nullptr && b < ioList->mNumberBuffers; ++b) ioList->mBuffers[b].mDataByteSize = inBytes;
}

inline void ZeroBuffers(CorvailBufferList* ioList) noexcept {
  for (uint32_t b = 0; ioList != nullptr && b < ioList->mNumberBuffers; ++b) {
    CorvailBuffer& buffer = ioList->mBuffers[b];
    if (buffer.mData != nullptr) std::memset(buffer.mData, 0, buffer.mDataByteSize);
  }
}

// One pass of the chain over the frames: the main input, and a second input bus (the speaker's
// telemetry or tap stream) when there is one.
inline void ProcessChainWithSecondInput(DSPChain& ioChain, const CorvailBufferList* inInput,
                                        const CorvailBuffer* inSecond, CorvailBufferList* ioOutput, uint32_t inFrames,
                                        const CorvailTimeStamp& inTime) noexcept {
  const CorvailBufferList second = inSecond != nullptr ? OneBufferList(*inSecond) : CorvailBufferList{};
  const CorvailBufferList* inputs[2] = {inInput, &second};
  CorvailBufferList* outputs[1] = {ioOutput};
  ioChain.ProcessDSPChain(inTime, inFrames, inSecond != nullptr ? 2 : 1, inputs, 1, outputs);
}

inline int64_t SampleTimeOf(const CorvailTimeStamp& inTime) noexcept { return static_cast<int64_t>(inTime.mSampleTime); }

}  // namespace ox
