#include "ports/ApplicationProcessorPort.h"

#include <utility>

namespace ox {

ApplicationProcessorPort::ApplicationProcessorPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                                                   const PortLocalizedName& inNames, TL::QB::StringRef inUID)
    : Port(inDescriptor, inOwningDevice, inNames, std::move(inUID)) {}

bool ApplicationProcessorPort::Instantiate() {
  const bool instantiated = InstantiateCommon();
  if (instantiated) mInstantiated.store(true, std::memory_order_release);
  UpdateDescriptions();
  return instantiated;
}

void ApplicationProcessorPort::TearDown() {
  mInstantiated.store(false, std::memory_order_release);
  Port::TearDown();
}

}  // namespace ox
