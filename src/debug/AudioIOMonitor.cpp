#include "debug/AudioIOMonitor.h"

#include <utility>

#include "utilities/Log.h"

namespace ox {

AudioIOMonitor::AudioIOMonitor(bool inPrimaryCapture, std::string inName)
    : mPrimaryCapture(inPrimaryCapture), mName(std::move(inName)) {}

AudioIOMonitor::~AudioIOMonitor() = default;

void AudioIOMonitor::ConfigureStream(const AudioIOMonitorTapKey& inKey, const CorvailStreamBasicDescription& inFormat,
                                     const PortList& inPorts) {
  mStreams.push_back({inKey, inFormat, inPorts});
}

void AudioIOMonitor::Start() {
  OX_LOG_DETAILS(kLogArea_IO, "Starting I/O");
  mStarted.store(true, std::memory_order_release);
}

}  // namespace ox
