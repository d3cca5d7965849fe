// The route side of one client stream: what a route device offers a virtual device's stream to
// stand on (its format and the ports it carries). The route devices make the kinds; this root
// keeps the port list. Threads: normal threads under the Global Routing Mutex; not for IO threads.
#pragma once

#include "hal/Object.h"
#include "ports/PortManager.h"

namespace ox {

class VirtualStream : public Object {
 public:
  VirtualStream() = default;
  explicit VirtualStream(PortList inPorts) : mPorts(std::move(inPorts)) {}

  // A copy of the ports the stream carries.
  PortList GetPorts() const { return mPorts; }

 protected:
  PortList mPorts;
};

}  // namespace ox
