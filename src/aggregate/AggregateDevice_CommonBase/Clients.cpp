// The common base's lookups of the client stream serving a port.
#include <algorithm>

#include "aggregate/AggregateDevice_CommonBase.h"
#include "streams/VirtualStream.h"
#include "dsp/DSPChain.h"
#include "utilities/StandardUtilities.h"
#include "volume/VolumeCommand.h"

namespace ox {

namespace {

// Ports are matched by address, not by content: an equal but separate Port object does not match,
// and a null entry never does.
bool Serves(const VirtualStream& inStream, const Port& inPort) {
  const PortList ports = inStream.CopyAssociatedPorts();
  return std::any_of(ports.begin(), ports.end(),
                     [&inPort](const std::shared_ptr<Port>& inOne) { return inOne.get() == &inPort; });
}

}  // namespace

// The returned pointer does not own the stream, so it must not be kept past the stream's life.
Option<VirtualStream*> AggregateDevice_CommonBase::FindStreamForPort(const Port& inPort) const {
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      if (Serves(*stream, inPort)) return Option<VirtualStream*>(stream.get());
    }
  }
  return {};
}

std::weak_ptr<VolumeCommand> AggregateDevice_CommonBase::FindSoftwareVolumeCommand(const Port& inPort) const {
  std::weak_ptr<VolumeCommand> last;
  for (const auto* streams : {&mInputStreams, &mOutputStreams}) {
    for (const std::shared_ptr<VirtualStream>& stream : *streams) {
      // A stream without a chain is skipped before the chain is used below.
      if (!Serves(*stream, inPort) || stream->GetDSPChain() == nullptr) continue;
      last = stream->GetDSPChain()->GetSoftwareVolumeCommand();
      // An expired command does not end the search: if the input stream's is expired and an output
      // stream's is alive, the output's is returned.
      if (!last.expired()) return last;
    }
  }
  OX_LOG_WARNING(kLogArea_AggregateDevice, "failed to fetch software volume command on AggregateDevice %s with port %s",
                 mDescriptionForLogs.c_str(), inPort.GetDescription().c_str());
  // Empty or expired at this point, so callers must lock the result and test it.
  return last;
}

}  // namespace ox
