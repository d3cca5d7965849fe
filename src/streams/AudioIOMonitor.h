// The IO monitor of an aggregate device (and of the noise-cancellation and haptic debug
// captures): decides per stream, from its direction and the port behind it, whether and where
// it is recorded, and makes its capture object through the diagnostics library loaded at run
// time ("/usr/local/lib/libJasker.so"; without it nothing is recorded).
// Threads: made, configured and started on the owner's thread while IO is stopped; the taps of
// the base run on the host IO thread. The library load and the capture options word are settled
// once per process, safe against first calls from two owners.
#pragma once

#include <cstdint>
#include <string>

#include "streams/AudioIOMonitorBase.h"

namespace ox {

class AudioIOMonitor : public AudioIOMonitorBase {
 public:
  // inEnabled: the monitor records; inName prefixes its capture names (may be empty).
  AudioIOMonitor(bool inEnabled, std::string inName);
  ~AudioIOMonitor() override;

  // A linear-PCM stream gets its table entry by the row of its direction and port type; another
  // format is ignored. An empty port list is a precondition failure.
  void SetStreamFormat(const StreamIdentity& inIdentity, const CorvailStreamBasicDescription& inFormat,
                       const PortList& inPorts) override;
  void StartIO() override;
  void StopIO() override;

  const std::string& GetName() const { return mName; }

 private:
  void MakeCapture(const StreamIdentity& inIdentity, uint32_t inPortType, const char* inDirectory,
                   const CorvailStreamBasicDescription& inFormat);

  std::string mName;
};

}  // namespace ox
