// An IO monitor: records the buffers an aggregate hands it under tap keys, for debug capture.
// Threads: built and configured on normal threads before its aggregate's cycle sees it; the
// buffer hand-offs run on the IO thread and neither lock nor allocate. Owned by one aggregate at a
// time and destroyed off the IO thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "ports/Port.h"

namespace ox {

// Direction (0 input, 1 output), speaker-input marker, position (1 before, 2 after DSP), stream.
struct AudioIOMonitorTapKey {
  uint32_t mDirection = 0;
  uint32_t mSpeakerInput = 0;
  uint32_t mPosition = 0;
  uint32_t mStream = 0;
  bool operator==(const AudioIOMonitorTapKey& inOther) const {
    return std::tie(mDirection, mSpeakerInput, mPosition, mStream) ==
           std::tie(inOther.mDirection, inOther.mSpeakerInput, inOther.mPosition, inOther.mStream);
  }
};

class AudioIOMonitor {
 public:
  // inEnabled: the monitor records; inName prefixes its capture names.
  AudioIOMonitor(bool inEnabled, std::string inName);
  virtual ~AudioIOMonitor();
  AudioIOMonitor(const AudioIOMonitor&) = delete;
  AudioIOMonitor& operator=(const AudioIOMonitor&) = delete;

  // Registers one stream to monitor; normal threads, before Start.
  virtual void ConfigureStream(const AudioIOMonitorTapKey& inKey, const CorvailStreamBasicDescription& inFormat,
                               const PortList& inPorts);
  virtual void Start();
  virtual void StopIO();

  // Realtime: hand one cycle's buffers to the stream of the key, when one is configured and the
  // monitor records; a null data pointer for such a stream is std::runtime_error "data buffer is NULL".
  void ProcessInputBuffer(const AudioIOMonitorTapKey& inKey, const CorvailBuffer& inBuffer, uint32_t inFrames);
  void ProcessOutputBuffer(const AudioIOMonitorTapKey& inKey, const CorvailBufferList& inBuffers, uint32_t inFrames,
                           int64_t inSampleTime) noexcept;

  bool IsEnabled() const { return mEnabled; }
  const std::string& GetName() const { return mName; }
  bool IsStarted() const { return mStarted.load(std::memory_order_acquire); }
  size_t CountStreams() const { return mStreams.size(); }

  // What a configured stream has been handed so far.
  struct StreamRecord {
    AudioIOMonitorTapKey mKey;
    CorvailStreamBasicDescription mFormat;
    PortList mPorts;
    uint64_t mBuffers = 0;  // the IO thread's
    uint64_t mFrames = 0;
    int64_t mLastSampleTime = 0;
  };
  // Normal threads, while no cycle hands it buffers.
  const std::vector<StreamRecord>& GetStreams() const { return mStreams; }

 private:
  StreamRecord* Find(const AudioIOMonitorTapKey& inKey) noexcept;

  bool mEnabled;
  std::string mName;
  std::vector<StreamRecord> mStreams;
  std::atomic<bool> mStarted{false};
};

}  // namespace ox
