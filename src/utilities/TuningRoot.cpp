#include "utilities/TuningRoot.h"

#include <cstdlib>

namespace ox {

const TuningRootPathSetting kTuningRootPath{};

const char* TuningRootPathSetting::c_str() const {
  const char* root = std::getenv("ORVEX_TUNING_ROOT");
  return root != nullptr && *root != '\0' ? root : ORVEX_DEFAULT_TUNING_ROOT;
}

}  // namespace ox
