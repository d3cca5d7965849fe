// The connector-module device (UID "Zintle"): one input and one output port that share one
// volume and one mute control, with every data source of the host device active.
// Threads: as every physical device; the synchronizers are made by the factory.
#pragma once

#include <memory>

#include "physical/Device_HAL_Common.h"

namespace ox {

class Device_Krenn_Kelvane : public Device_HAL_Common {
 public:
  Device_Krenn_Kelvane(CorvailObjectID inObjectID, QBStringRef inUID);
  ~Device_Krenn_Kelvane() override;

  // Streams, the shared controls, both ports, then all data sources selected in both scopes;
  // an unreadable data-source list throws VLException.
  bool Initialize() override;
  // Element 0 for 'plqo' and 'plqi'.
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t inPortType) const override;

 private:
  std::unique_ptr<HALPropertySynchronizer> mInputDataSourceSynchronizer;
  std::unique_ptr<HALPropertySynchronizer> mOutputDataSourceSynchronizer;
};

}  // namespace ox
