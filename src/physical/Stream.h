// The stream interface shared by the wrappers of host streams and the streams of aggregates and
// virtual streams: the Object protocol plus format lists, current formats and their setters.
// Threads: normal threads (the aggregate's builder, host request and listener threads); never
// an IO thread. Each kind says which lock it takes.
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
  ~Stream() override = default;

  virtual void Initialize() = 0;
  virtual bool IsOutput() const = 0;
  // The client-visible formats; the list must be empty on entry.
  virtual CorvailStatus GetAvailableVirtualFormats(StreamFormatList& outList) const = 0;
  // 'sfma' or 'pfta'.
  virtual CorvailStatus GetAvailableFormats(StreamFormatList& outList, uint32_t inSelector) const = 0;
  virtual CorvailStatus GetCurrentFormat(CorvailStreamBasicDescription& outFormat) const = 0;
  // 'pft ' or 'sfmt'.
  virtual CorvailStatus GetFormat(CorvailStreamBasicDescription& outFormat, uint32_t inSelector) const = 0;
  virtual CorvailStatus SetCurrentFormat(const CorvailStreamBasicDescription& inFormat) = 0;
  virtual CorvailStatus SetFormat(const CorvailStreamBasicDescription& inFormat, uint32_t inSelector) = 0;
  // Waits for the change to show.
  virtual CorvailStatus SetCurrentFormatSynchronously(const CorvailStreamBasicDescription& inFormat) = 0;
  virtual CorvailStatus SetFormatSynchronously(const CorvailStreamBasicDescription& inFormat,
                                               uint32_t inSelector) = 0;
  virtual PortList GetPorts() const = 0;
  virtual void RefreshStreamFormats() = 0;
};

}  // namespace ox
