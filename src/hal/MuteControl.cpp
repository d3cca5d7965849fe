#include "hal/MuteControl.h"

namespace ox {

MuteControl::~MuteControl() = default;

std::string MuteControl::GetDescription() const { return PlainControlDescription(this); }

}  // namespace ox
