// The speech-detection policy ('spde'). Host request threads, under the Global Routing Mutex taken
// by the property operation; the policy change itself runs later on the serializer's thread, as a
// settings command.
#include <cstring>
#include <memory>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "device/AlternateOXT.h"
#include "physical/DeviceManager.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "routing/engine/RouteChangeOperations.h"
#include "routing/engine/RoutingManager.h"
#include "routing/engine/SystemSettingsCommands_Kelvane.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "tellix/TX.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {
using corvail::FourCC;
}  // namespace

// Lets clients see and change whether the speech-detection alternate device is allowed. The
// property is present if either of two capability checks says yes. Reads invert the routing
// manager's "disabled" state, while writes switch off a setting on the virtual device at once and
// then queue a route update. Because the queued part runs later, a read straight after a write can
// still give the old policy.
bool Orvex_PlugIn::IsSpeechDetectionPolicyPresent(const CorvailPropertyAddress&) const {
  return TXGetBoolAnswer("assistant") || PlatformUtilities_Kelvane::IsNembraCapableDevice();
}

void Orvex_PlugIn::GetSpeechDetectionPolicy(const PropertyRequest&, uint32_t&, void* outData) const {
  OX_PRECONDITION(kLogArea_Utilities, mRoutingManager != nullptr);
  // The routing manager records what is disabled, so the answer is turned round: disabled gives 0,
  // allowed gives 1.
  WriteUInt32(outData, mRoutingManager->IsAlternateOXTTypeDisabled(AlternateOXT::kSpeechDetection) ? 0 : 1);
}

void Orvex_PlugIn::SetSpeechDetectionPolicy(const PropertyRequest&, uint32_t, const void* inData) {
  OX_PRECONDITION(kLogArea_Utilities, mRoutingManager != nullptr);
  // Only the first byte of the data is looked at; a nonzero value there means allow.
  const bool allow = static_cast<const uint8_t*>(inData)[0] != 0;
  const CorvailObjectID speechDevice = FindVirtualDeviceObjectID({FourCC("vspd"), 0});
  const CorvailPropertyAddress alwaysOnAddress{FourCC("aolg"), FourCC("glob"), 0};
  // Needed only when disallowing, and only if the device exists (the lookup gives 0 otherwise) and
  // has the property. Allowing does not switch 'aolg' back on here.
  if (!allow && speechDevice != 0 && CorvailObjectHasProperty(speechDevice, &alwaysOnAddress)) {
    const uint32_t off = 0;
    const CorvailStatus status =
        CorvailObjectSetPropertyData(speechDevice, &alwaysOnAddress, 0, nullptr, sizeof(off), &off);
    // An error leaves the method before the command is submitted, so the policy is not changed
    // when the switch-off fails.
    OX_THROW_IF_ERROR(kLogArea_OrvexPlugIn, status, "Failed to switch off 'aolg' on the speech detection OXT");
  }
  SystemSettingsManager_Kelvane::GetInstance().SubmitCommand(std::make_unique<GenericRouteUpdateCommand>(
      std::string(allow ? "Add" : "Remove") + " alt OXT from disable policy",
      SpeechDetectionPolicyOperation(GetRoutingManager(), allow)));
}

}  // namespace ox
