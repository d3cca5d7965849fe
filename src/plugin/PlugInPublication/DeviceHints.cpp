// Device hints: property values a client wants set on virtual devices of the new route, applied
// after the routing manager answered. On the route-changing thread under the Global Routing Mutex;
// the host's set-property call comes back into the plug-in on the same thread.
#include <algorithm>
#include <cstring>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/PlugInPublication.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

// Hints are applied in list order, and the first one that finds no device or whose set fails ends
// the loop; hints before it stay applied. The returned set names only devices whose
// SetActiveDeviceSampleRate call returned true, so a successful hint for another property leaves
// no trace in it.
std::set<DeviceIdentity> PlugInPublication::ApplyDeviceHints(const std::vector<Orvex_Device*>& inDevices,
                                                         const std::vector<DeviceHint>& inHints) {
  std::set<DeviceIdentity> changed;
  for (const DeviceHint& hint : inHints) {
    OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn, "Processing device hint for device type %s and property %s.",
           FourCCToString(hint.mDeviceType).c_str(), PropertyAddressToString(hint.mAddress).c_str());
    // The second identity field is fixed at 0, so a device of the right type with another value
    // there is not matched.
    const DeviceIdentity identity{hint.mDeviceType, 0};
    const auto found = std::find_if(inDevices.begin(), inDevices.end(), [&](const Orvex_Device* device) {
      return device != nullptr && device->GetIdentity() == identity;
    });
    if (found == inDevices.end()) {
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
             "Client specified a device hint for a device type that does not exist in the new route. Ceasing "
             "further processing.");
      break;
    }
    Orvex_Device& device = **found;
    if (hint.mAddress.mSelector == FourCC("nsrt")) {
      OX_PRECONDITION(kLogArea_OrvexPlugIn, hint.mData.size() == sizeof(double));
      double rate = 0;
      // Copied bytewise because the hint's byte vector promises no alignment for a double; the
      // copy reads sizeof(double) bytes, hence the exact size demanded above.
      std::memcpy(&rate, hint.mData.data(), sizeof(rate));
      // The same hint still goes on to the host call below, and the identity stays in the result
      // even when that call fails.
      if (device.SetActiveDeviceSampleRate(rate)) changed.insert(identity);
    }
    const CorvailStatus status = CorvailObjectSetPropertyData(
        device.GetObjectID(), &hint.mAddress, static_cast<uint32_t>(hint.mQualifierData.size()),
        hint.mQualifierData.empty() ? nullptr : hint.mQualifierData.data(), static_cast<uint32_t>(hint.mData.size()),
        hint.mData.empty() ? nullptr : hint.mData.data());
    if (status != 0) {
      OX_LOG(kLogLevel_Details, kLogArea_OrvexPlugIn,
             "Failed to apply device hint for property %s with status %s. Ceasing further processing.",
             PropertyAddressToString(hint.mAddress).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str());
      break;
    }
  }
  return changed;
}

}  // namespace ox
