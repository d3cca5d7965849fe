#include "debug/AudioIOMonitor.h"

#include <utility>

#include "utilities/Log.h"

namespace ox {

AudioIOMonitor::AudioIOMonitor(bool inEnabled, std::string inName) : mEnabled(inEnabled), mName(std::move(inName)) {}

AudioIOMonitor::~AudioIOMonitor() = default;

void AudioIOMonitor::SetStreamFormat(const AudioIOMonitorTapKey& inKey, const CorvailStreamBasicDescription& inFormat,
                                     const PortList& inPorts) {
  mStreams.push_back({inKey, inFormat, inPorts});
}

void AudioIOMonitor::StartIO() {
  OX_LOG_DETAILS(kLogArea_IO, "Starting I/O");
  mStarted.store(true, std::memory_order_release);
}

void AudioIOMonitor::StopIO() {
  OX_LOG_DETAILS(kLogArea_IO, "Stopping I/O");
  mStarted.store(false, std::memory_order_release);
}

}  // namespace ox
