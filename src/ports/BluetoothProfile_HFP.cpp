#include "ports/BluetoothProfile_HFP.h"

#include "corvail/FourCC.h"

namespace ox {

using corvail::FourCC;

namespace {
const std::vector<uint32_t> kHandsFreePortTypes{FourCC("phpb"), FourCC("pmbt"), FourCC("phft")};
}  // namespace

BluetoothProfile_HFP::~BluetoothProfile_HFP() = default;

void BluetoothProfile_HFP::EnsureVolumeControl() {
  std::call_once(mVolumeControlOnce, [this] { CreateVolumeControl(FourCC("tsco"), FourCC("phpb")); });
}

const std::vector<uint32_t>& BluetoothProfile_HFP::GetPortTypes() const { return kHandsFreePortTypes; }

}  // namespace ox
