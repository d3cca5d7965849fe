// The port manager's own port, "Application Processor": belongs to no device and is connected
// from its instantiation until its teardown, as every basic port. Created and registered once by
// the singleton factory on its thread, owned by the port manager; any non-IO thread reads it.
#pragma once

#include "ports/BasicPort.h"

namespace ox {

class ApplicationProcessorPort : public BasicPort {
 public:
  ApplicationProcessorPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                           const PortLocalizedName& inNames, const VLQBString& inUID);
};

}  // namespace ox
