// The port manager's own port, "Application Processor": belongs to no device and is connected
// from its instantiation until its teardown. Created and registered once by the singleton factory
// on its thread, owned by the port manager; any non-IO thread reads it. The instantiated flag is
// written only by Instantiate and TearDown, which its owner calls on one thread.
#pragma once

#include <atomic>

#include "ports/Port.h"

namespace ox {

class ApplicationProcessorPort : public Port {
 public:
  ApplicationProcessorPort(const PortTypeDescriptor& inDescriptor, PhysicalDevice* inOwningDevice,
                           const PortLocalizedName& inNames, TL::QB::StringRef inUID);

  bool Instantiate() override;
  void TearDown() override;
  bool IsConnected() const override { return mInstantiated.load(std::memory_order_acquire); }

  bool GetFlag() const { return mFlag; }

 private:
  std::atomic<bool> mInstantiated{false};
  bool mFlag = false;
};

}  // namespace ox
