#include "TestDeviceFactory.h"

#include <mutex>

#include "devices/DeviceFactory_Kelvane.h"
#include "physical/PhysicalDevice.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

namespace {
std::mutex sMakerMutex;
DeviceMaker sMaker;
}  // namespace

void SetDeviceMaker(DeviceMaker inMaker) {
  std::lock_guard<std::mutex> lock(sMakerMutex);
  sMaker = std::move(inMaker);
}

}  // namespace oxtest

namespace ox {

std::shared_ptr<PhysicalDevice> DeviceFactory_Kelvane::CreatePhysicalDevice(CorvailObjectID inObjectID,
                                                                            QBStringRef inUID) {
  oxtest::DeviceMaker maker;
  {
    std::lock_guard<std::mutex> lock(oxtest::sMakerMutex);
    maker = oxtest::sMaker;
  }
  if (!maker) return nullptr;
  return maker(inObjectID, inUID != nullptr ? QBStringToStdString(inUID) : std::string());
}

}  // namespace ox
