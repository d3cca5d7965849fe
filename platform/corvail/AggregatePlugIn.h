// The host's aggregate-device plug-in ("quarnell.audio.V5"): 'cagg' builds an aggregate device from
// a description dictionary, 'dagg' destroys one.
// Threads: any client thread; aggregate state is guarded by the host state mutex, which is not
// held while sub-devices or the registry are asked. No IO-thread use.
#pragma once

#include <memory>
#include <string>

#include "corvail/HostObject.h"
#include "corvail/SimDevice.h"

namespace corvail {

// An aggregate: streams mirror the sub-devices' (outputs of each stack's first device, inputs of
// every device) and share their endpoints; a nominal rate write moves every sub-device too.
class SimAggregate : public SimDevice {
 public:
  SimAggregate(Host& host, CorvailObjectID id, CorvailObjectID owner);
  std::vector<CorvailObjectID> subDevices;  // host state mutex; stack order, each device once
  CorvailObjectID masterDevice = 0;          // host state mutex; its rate is the aggregate's

 protected:
  void ApplyNominalSampleRate(double rate) override;
};

class AggregatePlugIn : public HostObject {
 public:
  AggregatePlugIn(Host& host, CorvailObjectID id);
  bool HasProperty(const CorvailPropertyAddress& address) const override;
  CorvailStatus IsPropertySettable(const CorvailPropertyAddress& address, bool* outSettable) const override;
  CorvailStatus GetPropertyDataSize(const CorvailPropertyAddress& address, uint32_t qualifierSize,
                                    const void* qualifier, uint32_t* outSize) const override;
  CorvailStatus GetPropertyData(const CorvailPropertyAddress& address, uint32_t qualifierSize, const void* qualifier,
                                uint32_t* ioSize, void* outData) const override;

  // Builds an aggregate from a description; 0 and a status on failure (nothing left behind).
  CorvailStatus Create(QBDictionaryRef description, CorvailObjectID* outID) const;
  CorvailStatus Destroy(CorvailObjectID aggregate) const;
};

}  // namespace corvail
