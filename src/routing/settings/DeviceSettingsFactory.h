// The product's device settings. Any non-IO thread; the transducer database is built once and
// only read afterwards.
#pragma once

#include <cstdint>
#include <vector>

namespace ox {

struct TransducerDatabase {
  // The order in which built-in microphone data sources are listed; empty keeps the device's.
  std::vector<uint32_t> mDataSourceOrder;
};

class DeviceSettingsFactory {
 public:
  // Process-wide; not owned by the caller.
  static const TransducerDatabase& GetTransducerDatabase();
};

}  // namespace ox
