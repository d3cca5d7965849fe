// The per-content builders of the transducer database and the data-source order of the products.
// Any non-IO thread; each content is filled once under its own guard.
#pragma once

#include <cstdint>

namespace ox {

struct TransducerDatabase;

class DeviceSettings_Kelvane {
 public:
  // 1 or 0 by product number, asked on every call; std::runtime_error for a product without one.
  static uint32_t GetDataSourceOrder();

  static TransducerDatabase& GetContentA();
  static TransducerDatabase& GetContentB();
  static TransducerDatabase& GetContentC(bool inWithBackOmni);
  static TransducerDatabase& GetContentD(uint32_t inVariant);
  static TransducerDatabase& GetContentE();
  static TransducerDatabase& GetContentF();
  static TransducerDatabase& GetFallbackDatabase();
};

}  // namespace ox
