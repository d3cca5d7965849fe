#include "debug/AudioIOMonitor.h"

#include <stdexcept>
#include <utility>

#include "utilities/Log.h"

namespace ox {

AudioIOMonitor::AudioIOMonitor(bool inEnabled, std::string inName) : mEnabled(inEnabled), mName(std::move(inName)) {}

AudioIOMonitor::~AudioIOMonitor() = default;

void AudioIOMonitor::ConfigureStream(const AudioIOMonitorTapKey& inKey, const CorvailStreamBasicDescription& inFormat,
                                     const PortList& inPorts) {
  StreamRecord record;
  record.mKey = inKey;
  record.mFormat = inFormat;
  record.mPorts = inPorts;
  mStreams.push_back(std::move(record));
}

AudioIOMonitor::StreamRecord* AudioIOMonitor::Find(const AudioIOMonitorTapKey& inKey) noexcept {
  if (!mEnabled) return nullptr;
  for (StreamRecord& record : mStreams) {
    if (record.mKey == inKey) return &record;
  }
  return nullptr;
}

void AudioIOMonitor::ProcessInputBuffer(const AudioIOMonitorTapKey& inKey, const CorvailBuffer& inBuffer,
                                        uint32_t inFrames) {
  StreamRecord* record = Find(inKey);
  if (record == nullptr) return;
  if (inBuffer.mData == nullptr) throw std::runtime_error("data buffer is NULL");
  ++record->mBuffers;
  record->mFrames += inFrames;
}

void AudioIOMonitor::ProcessOutputBuffer(const AudioIOMonitorTapKey& inKey, const CorvailBufferList& inBuffers,
                                         uint32_t inFrames, int64_t inSampleTime) noexcept {
  StreamRecord* record = Find(inKey);
  if (record == nullptr || inBuffers.mNumberBuffers == 0) return;
  ++record->mBuffers;
  record->mFrames += inFrames;
  record->mLastSampleTime = inSampleTime;
}

void AudioIOMonitor::Start() {
  OX_LOG_DETAILS(kLogArea_IO, "Starting I/O");
  mStarted.store(true, std::memory_order_release);
}

void AudioIOMonitor::StopIO() {
  OX_LOG_DETAILS(kLogArea_IO, "Stopping I/O");
  mStarted.store(false, std::memory_order_release);
}

}  // namespace ox
