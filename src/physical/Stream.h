// The interface every stream behind a physical or aggregate device answers: direction, the
// current and available formats (virtual or physical by selector), plain and synchronous format
// changes, and the ports it carries.
// Threads: host request threads, device code under the Global Routing Mutex, aggregate set-up;
// never IO threads. Implementations say what they lock.
#pragma once

#include <cstdint>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "hal/Object.h"
#include "ports/Port.h"

namespace ox {

using StreamFormatList = std::vector<CorvailStreamRangedDescription>;

class Stream : public Object {
 public:
  virtual void Initialize() = 0;
  virtual bool IsOutput() const = 0;
  // The list must start empty.
  virtual CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats) const = 0;
  virtual CorvailStatus GetAvailableFormats(StreamFormatList& ioFormats, CorvailPropertySelector inSelector) const = 0;
  virtual CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const = 0;
  virtual CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat,
                                         CorvailPropertySelector inSelector) const = 0;
  virtual CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) = 0;
  virtual CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat,
                                         CorvailPropertySelector inSelector) = 0;
  virtual CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) = 0;
  virtual CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                                      CorvailPropertySelector inSelector) = 0;
  virtual PortList CopyAssociatedPorts() const = 0;
  virtual void RefreshStreamFormats() = 0;
};

}  // namespace ox
