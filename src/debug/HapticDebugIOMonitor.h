// Turns the input of the private haptic debug aggregate into one capture stream: each IO cycle
// interleaves, frame by frame, the input buffers of every haptic debug device into one buffer
// and hands it to an audio IO monitor of its own.
// Threads: made and configured by its owner while the private aggregate is stopped; WriteBuffer
// runs only on that aggregate's IO thread, takes no lock and allocates nothing. No lock of its
// own: the owner destroys it only once the IO procedure no longer uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "streams/AudioIOMonitor.h"
#include "debug/Device_HapticDebug_Kelvane.h"

namespace ox {

class HapticDebugIOMonitor {
 public:
  explicit HapticDebugIOMonitor(uint32_t inBufferFrameSize);
  virtual ~HapticDebugIOMonitor();
  HapticDebugIOMonitor(const HapticDebugIOMonitor&) = delete;
  HapticDebugIOMonitor& operator=(const HapticDebugIOMonitor&) = delete;

  // Combines the devices' first input formats and makes the capture for the connected haptic
  // debug input port. Throws std::logic_error; the monitor then stays unconfigured.
  virtual void Configure(const HapticDebugDeviceList& inDevices);

  // Realtime: 0 when nothing was written, else the capture's result. A buffer list that does not
  // fit the configuration is std::logic_error before anything is copied.
  int32_t WriteBuffer(const CorvailBufferList* inInput);

  // Null only if making it failed; the owner starts and stops it around the capture.
  AudioIOMonitor* GetAudioMonitor() const { return mAudioMonitor.get(); }
  bool IsConfigured() const { return mOutputFormat.mFormatID != kUnconfigured; }
  const CorvailStreamBasicDescription& GetOutputFormat() const { return mOutputFormat; }
  // What the last WriteBuffer interleaved.
  const CorvailBufferList& GetOutputBufferList() const { return mOutputBufferList; }

 private:
  static constexpr uint32_t kUnconfigured = 0xFFFFFFFF;

  std::unique_ptr<AudioIOMonitor> mAudioMonitor;
  CorvailBufferList mOutputBufferList{};
  CorvailStreamBasicDescription mOutputFormat{};
  std::vector<CorvailStreamBasicDescription> mInputFormats;
  StreamIdentity mStreamIdentity{0, 0, 0, -1};
  uint32_t mBufferFrameSize;
  std::unique_ptr<uint8_t[]> mOutputBuffer;
};

// Realtime: a capture result as FourCCToString writes it, without making a string.
void FormatResultCode(int32_t inResult, char (&outText)[12]) noexcept;

}  // namespace ox
