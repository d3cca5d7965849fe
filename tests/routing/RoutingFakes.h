// Stand-ins for what the routing model asks of its neighbours (a port kind, the settings manager,
// the per-product device settings) until their subsystems exist, and the log set-up the routing tests share. Test threads only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "routing/settings/ProductDSPChainConfig.h"
#include "hal/Object.h"
#include "log/CaptureSink.h"
#include "ports/BasicPort.h"
#include "objects/RoutingNeighbours.h"
#include "utilities/TolvaneQB.h"

namespace ox {

// A basic port with a type, a sub-type, names and a small property table ('btsf' dictionary,
// 'doap'), instantiated (so connected) from construction and torn down at destruction; it
// answers the routing predicates as told and counts the asks.
class FakePort : public BasicPort {
 public:
  FakePort(uint32_t type, uint32_t subType = 0, const std::string& name = "Port", const std::string& uid = "port-uid",
           PhysicalDevice* device = nullptr);
  ~FakePort() override;

  bool HasProperty(const CorvailPropertyAddress& address) const override;
  uint32_t GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t, const void*) const override;
  void GetPropertyData(const CorvailPropertyAddress& address, uint32_t, const void*, uint32_t& ioDataSize,
                       void* outData) const override;
  bool HasDeviceIdentifiers() const override;

  bool mHasDeviceIdentifiers = false;
  mutable int mPredicateCalls = 0;  // how often a requirement asked this port
  // 'btsf': published when mPublishesBtsf; the dictionary may be null (reads succeed with no object).
  bool mPublishesBtsf = false;
  TL::QB::ObjectRef mBtsf;
  Option<uint32_t> mDoap;
};

}  // namespace ox

namespace oxtest {

// Messages of the capture sink without their "file:line" prefix.
std::vector<std::string> Lines(const logging::CaptureSink& sink);
size_t CountLines(const logging::CaptureSink& sink, const std::string& text);

}  // namespace oxtest
