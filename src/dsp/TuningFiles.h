// Where the tuning files live: the tuning root. The per-device folder inside it is
// GetAcousticIDString's (routing/settings/ProductIdentification.h). Any non-IO thread.
#pragma once

#include <string>

namespace ox {

// The tuning root (the host setting ORVEX_TUNING_ROOT, else "/usr/share/orvex/tunings").
std::string TuningsDirectory();

}  // namespace ox
