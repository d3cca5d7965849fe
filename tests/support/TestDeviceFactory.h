// The device factory of the test programs, handed to the singleton factory before the first case:
// it builds whatever the test installed, by UID. Install before the device manager starts (test
// thread); the factory runs on the notification queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "corvail/CorvailTypes.h"

namespace ox {
class PhysicalDevice;
}

namespace oxtest {

using DeviceMaker = std::function<std::shared_ptr<ox::PhysicalDevice>(CorvailObjectID inObjectID,
                                                                      const std::string& inUID)>;

// None installed: no device is built.
void SetDeviceMaker(DeviceMaker inMaker);

}  // namespace oxtest
