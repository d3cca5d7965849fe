// The abstract IO monitor: a table from monitored streams to their capture objects, and the two
// taps an aggregate's IO procedure calls for them.
// Threads: the table is filled by SetStreamFormat on the owner's thread before the host device
// starts and is never changed while an IO thread may be inside a tap; the taps run on the host
// IO thread and take no lock, allocate nothing and log only on their error path (through the
// asynchronous executor). Destroyed by the owner after the host device has stopped.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "corvail/CorvailTypes.h"
#include "streams/AudioCapturer.h"
#include "ports/Port.h"

namespace ox {

// The key of a monitored stream. Any non-zero direction reads as output.
struct StreamIdentity {
  int32_t direction = 0;     // 0 input, 1 output
  int32_t isUnderlying = 0;  // 0 client-side stream, 1 underlying physical stream
  int32_t dspStage = 0;      // 0 none, 1 before the DSP, 2 after it
  int32_t index = 0;         // stream index; the channel role for the noise-cancellation channels
};

// Lexicographic over the four fields, in declaration order.
struct StreamIdentityLess {
  bool operator()(const StreamIdentity& inLeft, const StreamIdentity& inRight) const noexcept;
};

// For log lines, e.g. "Input, Client, pre-DSP, Index: 0".
std::string StreamIdentityToString(const StreamIdentity& inIdentity);

class AudioIOMonitorBase {
 public:
  using CaptureTable = std::map<StreamIdentity, std::shared_ptr<AudioCapturer>, StreamIdentityLess>;

  virtual ~AudioIOMonitorBase();
  AudioIOMonitorBase(const AudioIOMonitorBase&) = delete;
  AudioIOMonitorBase& operator=(const AudioIOMonitorBase&) = delete;

  // Owner's thread, while IO is stopped.
  virtual void SetStreamFormat(const StreamIdentity& inIdentity, const CorvailStreamBasicDescription& inFormat,
                               const PortList& inPorts) = 0;
  virtual void StartIO() = 0;
  virtual void StopIO() = 0;

  // Realtime: records one hardware-side buffer of the stream. A null data pointer for a stream
  // that has a capture object is std::runtime_error "data buffer is NULL".
  void ProcessInputBuffer(const StreamIdentity& inIdentity, const CorvailBuffer& inBuffer, uint32_t inFrames);
  // Realtime: records a client-side buffer list of the stream, stamped with the cycle's sample time.
  void ProcessOutputBuffer(const StreamIdentity& inIdentity, const CorvailBufferList& inBuffers, uint32_t inFrames,
                           int64_t inSampleTime);

  // Realtime: the stream's entry (whose capture may be empty), or null.
  const std::shared_ptr<AudioCapturer>* FindCapture(const StreamIdentity& inIdentity) const noexcept;

  bool IsEnabled() const { return mEnabled; }
  // Owner's thread, while IO is stopped.
  const CaptureTable& GetCaptures() const { return mCaptures; }

 protected:
  explicit AudioIOMonitorBase(bool inEnabled) : mEnabled(inEnabled) {}

 private:
  const bool mEnabled;

 protected:
  CaptureTable mCaptures;

 private:
  // The capture of an enabled monitor's stream, held for the length of a tap; empty otherwise.
  std::shared_ptr<AudioCapturer> HoldCapture(const StreamIdentity& inIdentity) const noexcept;
};

}  // namespace ox
