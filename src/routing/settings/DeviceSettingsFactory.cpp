#include "routing/settings/DeviceSettingsFactory.h"

namespace ox {

const TransducerDatabase& DeviceSettingsFactory::GetTransducerDatabase() {
  static const TransducerDatabase sDatabase;
  return sDatabase;
}

}  // namespace ox
