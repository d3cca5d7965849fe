#include "ports/Port_BluetoothLE_Kelvane.h"

#include "corvail/FourCC.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

Port_BluetoothLE_Kelvane::~Port_BluetoothLE_Kelvane() = default;

bool Port_BluetoothLE_Kelvane::IsCompatibleWith(const Port* inOther) const {
  return inOther != nullptr && !IsOneOf(inOther->GetPortType(), {FourCC("phpb"), FourCC("pmbt")});
}

Port_BluetoothLEInput_Kelvane::~Port_BluetoothLEInput_Kelvane() = default;

Port_BluetoothLEOutput_Kelvane::~Port_BluetoothLEOutput_Kelvane() = default;

bool Port_BluetoothLEOutput_Kelvane::IsEligibleForCbrdRoutes() const {
  return SystemSettingsManager_Kelvane::GetInstance().GetBTLEHearingAidRingtonePreference() == 0;
}

}  // namespace ox
