// Policy mute ('pomu'): the plug-in decides per virtual device whether the category its route
// serves allows it and tells the route device, which ramps its output. Host request threads and
// the route-change path, under the Global Routing Mutex.
#include <map>
#include <stdexcept>

#include "aggregate/AggregateDevice.h"
#include "corvail/FourCC.h"
#include "device/Orvex_Device.h"
#include "plugin/Orvex_PlugIn.h"
#include "plugin/Orvex_PlugInPropertyData.h"
#include "routing/engine/RoutingManager.h"
#include "routing/base/RoutingMutex.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// One match is enough: category 'ctty' counts with whatever mode, and mode 'vpvo' counts under
// whatever category. ApplyPolicyMute uses the answer for its regional exception, which is separate
// from the per-category flag below.
bool IsCallOrVoiceProcessingRoute(const CategoryMode& inCategoryMode) {
  const uint32_t category = inCategoryMode.mCategory;
  const uint32_t mode = inCategoryMode.mMode;
  return category == FourCC("ctty") || category == FourCC("cvcl") || mode == FourCC("vpgc") ||
         mode == FourCC("vpvo") || mode == FourCC("vpvi") || mode == FourCC("fdra") || mode == FourCC("rmvc");
}

// The category's policy-mute flag; a failed lookup leaves with its status.
bool CategoryAllowsPolicyMute(const RoutingManager& inManager, uint32_t inCategory) {
  std::map<uint32_t, bool> info;
  const int32_t result = inManager.GetCategoryInfo(inCategory, info);
  // Results 1 and 2 keep their own status codes, so the caller can tell them apart; other nonzero
  // results become the unspecified hardware error.
  if (result == 1) throw VLException(static_cast<int32_t>(FourCC("nort")));
  if (result == 2) throw VLException(static_cast<int32_t>(FourCC("noct")));
  OX_THROW_STATUS_IF(kLogArea_Utilities, result != 0, kCorvailHardwareUnspecifiedError,
                     "Routing category info lookup failed.");
  const auto found = info.find(FourCC("cipm"));
  // A category whose info lacks 'cipm' counts as not allowing the mute, so the absence of the flag
  // leaves the device unmuted.
  return found != info.end() && found->second;
}

}  // namespace

bool RouteChangeRunner::ApplyPolicyMute(bool inRequested) {
  VLMutex::Locker locker(GetGlobalRoutingMutex());
  // The tests run left to right, so the default configuration is built here only when the region
  // and the ducking setting already match. In this case no device is touched and the stored value
  // is returned, which is how SetPolicyMute notices a refusal.
  if (SystemSettingsManager_Kelvane::GetInstance().IsRegionalBehaviorShutterClick() &&
      IsNembraDuckingForSpeakerEnabled() &&
      IsCallOrVoiceProcessingRoute(
          mPlugIn.MakeRouteRequestParser().CreateDefaultRouteConfiguration().mRouteConfiguration.mCategoryMode)) {
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Ignoring PolicyMute for J/K VP routes (incoming mute value = %d)",
           inRequested ? 1 : 0);
    return mPolicyMute;
  }
  // Without a routing manager there is no category to look up. The request still counts as
  // applied, so SetPolicyMute stores it.
  if (mPlugIn.mRoutingManager == nullptr) return inRequested;

  // Used for the log line below; the decision rests on the category each route device serves.
  const CategoryMode current =
      mPlugIn.MakeRouteRequestParser().CreateDefaultRouteConfiguration().mRouteConfiguration.mCategoryMode;
  for (Orvex_Device* device : mPlugIn.mVirtualDevices) {
    AggregateDevice* const routeDevice = device->GetRouteDevice();
    // A device between routes has nothing to mute; it takes the state with its next route.
    if (routeDevice == nullptr) {
      OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "OXT %s has no active aggregate device, skipping PolicyMute",
             DeviceIdentityToString(device->GetIdentity()).c_str());
      continue;
    }
    const AggregateRouteRecord& served = routeDevice->GetRouteRecord();
    // Unmuting needs no category: it cannot fail the route change that re-applies it.
    bool mute = inRequested && CategoryAllowsPolicyMute(*mPlugIn.mRoutingManager, served.mCategory);
    const uint32_t setting = mPlugIn.mRoutingManager->GetDeviceTypePolicyMuteSetting(device->GetIdentity().mDeviceType);
    // A setting of 0 leaves the category's decision alone, 2 keeps it, and another value forces
    // unmute. With a request of 1 and an allowing category, setting 2 gives 1 and setting 1 gives
    // 0. No setting can mute a device that the request or the category left unmuted.
    if (setting != 0) mute = mute && setting == 2;
    OX_LOG(kLogLevel_Note, kLogArea_OrvexPlugIn, "Applying PolicyMute %d to OXT %s, category mode: current: %s, oxt: %s",
           mute ? 1 : 0, DeviceIdentityToString(device->GetIdentity()).c_str(), CategoryModeToString(current).c_str(),
           CategoryModeToString(CategoryMode{served.mCategory, served.mMode, Option<uint32_t>(0)}).c_str());
    routeDevice->SetPolicyMuted(mute);
  }
  // This is the request, not the outcome per device: it is true even if the categories kept some
  // devices unmuted.
  return inRequested;
}

void RouteChangeRunner::GetPolicyMute(const PropertyRequest&, uint32_t&, void* outData) const {
  OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_RoutingManager, "Returning policy mute: %u.",
          mPolicyMute ? 1u : 0u);
  // Reports the stored request state, so it can read 1 while a particular device is unmuted.
  WriteUInt32(outData, mPolicyMute ? 1 : 0);
}

void RouteChangeRunner::SetPolicyMute(const PropertyRequest& inRequest, uint32_t, const void* inData) {
  const uint32_t value = ReadUInt32(inData);
  OX_LOG2(kLogLevel_Note, kLogArea_OrvexPlugIn, kLogArea_RoutingManager, "%s: %u.",
          PropertyAddressToString(inRequest.mAddress).c_str(), value);
  const bool requested = value != 0;
  const bool applied = ApplyPolicyMute(requested);
  // Stored before the check, so a refused request writes the old value back. With 0 stored, a
  // refused 1 comes back as 0 and throws; with 1 stored, a refused 1 comes back as 1 and passes.
  mPolicyMute = applied;
  OX_THROW_IF(kLogArea_OrvexPlugIn, applied != requested, std::runtime_error,
              "PolicyMute not applied - expected for JK region VP routes");
}

}  // namespace ox
