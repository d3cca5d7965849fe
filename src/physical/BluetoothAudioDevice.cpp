/*
 * Derives a partnership UID by checking that a UID ends in the suffix and then cutting the suffix
 * out.
 */
#include "physical/BluetoothAudioDevice.h"

#include <stdexcept>

#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

std::string BluetoothAudioDevice::CreatePartnershipUID(const std::string& inUID, const std::string& inSuffix) {
  // An empty suffix would match at every position without moving start, so the loop below would
  // never end.
  if (inSuffix.empty()) return {};
  const bool endsInSuffix =
      inUID.size() >= inSuffix.size() && inUID.compare(inUID.size() - inSuffix.size(), inSuffix.size(), inSuffix) == 0;
  OX_THROW_IF(kLogArea_Bluetooth, !endsInSuffix, std::logic_error, "invalid UID");
  std::string partnership;
  for (size_t start = 0; start < inUID.size();) {
    const size_t found = inUID.find(inSuffix, start);
    partnership.append(inUID, start, found == std::string::npos ? std::string::npos : found - start);
    if (found == std::string::npos) break;
    start = found + inSuffix.size();
  }
  return partnership;
}

}  // namespace ox
