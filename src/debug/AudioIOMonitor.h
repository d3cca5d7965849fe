// An IO monitor: records the buffers an aggregate hands it under tap keys, for debug capture.
// Threads: built and configured on normal threads; the buffer hand-offs run on the IO thread and
// neither lock nor allocate. Owned by one aggregate at a time and destroyed off the IO thread.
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

  // Registers one stream to monitor; normal threads, before StartIO.
  virtual void SetStreamFormat(const AudioIOMonitorTapKey& inKey, const CorvailStreamBasicDescription& inFormat,
                               const PortList& inPorts);
  virtual void StartIO();
  virtual void StopIO();

  bool IsEnabled() const { return mEnabled; }
  const std::string& GetName() const { return mName; }
  bool IsStarted() const { return mStarted.load(std::memory_order_acquire); }
  size_t CountStreams() const { return mStreams.size(); }

 private:
  struct StreamRecord {
    AudioIOMonitorTapKey mKey;
    CorvailStreamBasicDescription mFormat;
    PortList mPorts;
  };
  bool mEnabled;
  std::string mName;
  std::vector<StreamRecord> mStreams;
  std::atomic<bool> mStarted{false};
};

}  // namespace ox
