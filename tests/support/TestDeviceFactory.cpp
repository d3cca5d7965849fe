/*
 * Routes device creation to the maker a test has installed. An environment registered during
 * static initialisation hands MakeInstalled to the singleton factory, and each call there looks up
 * the current maker, so a test can replace it without registering again.
 */
#include "TestDeviceFactory.h"

#include <gtest/gtest.h>

#include <mutex>

#include "physical/PhysicalDevice.h"
#include "plugin/SingletonFactory_Kelvane.h"
#include "utilities/TolvaneQB.h"

namespace oxtest {

namespace {

std::mutex sMakerMutex;
DeviceMaker sMaker;

std::shared_ptr<ox::PhysicalDevice> MakeInstalled(CorvailObjectID inObjectID, QBStringRef inUID) {
  DeviceMaker maker;
  {
    std::lock_guard<std::mutex> lock(sMakerMutex);
    // Copied so that the maker runs with the mutex released; one that called SetDeviceMaker itself
    // would otherwise deadlock.
    maker = sMaker;
  }
  if (!maker) return nullptr;
  return maker(inObjectID, inUID != nullptr ? ox::QBStringToStdString(inUID) : std::string());
}

// Handed in before any case runs: the program's device managers build only the test kinds.
class TestDeviceFactoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ox::SingletonFactory_Kelvane::SetDeviceFactory(&MakeInstalled); }
};

[[maybe_unused]] ::testing::Environment* const sEnvironment =
    ::testing::AddGlobalTestEnvironment(new TestDeviceFactoryEnvironment);

}  // namespace

void SetDeviceMaker(DeviceMaker inMaker) {
  std::lock_guard<std::mutex> lock(sMakerMutex);
  sMaker = std::move(inMaker);
}

}  // namespace oxtest
