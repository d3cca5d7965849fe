/*
 * Answers which alternate types this product gets, from two sides: GetAlternateOXTTypes gathers a
 * list and IsSupportConditionMet judges a single type, both built on the small capability checks
 * at the top. The list can ask for more than the single test does: kSpeakerAlert also needs the
 * speaker policy, and kSpeechDetection also needs DisableSpeechDetectionRoute to be false. A
 * change to a type's condition therefore has to be weighed in both places.
 */
#include "device/AlternateOXTSupport.h"

#include <vector>

#include "device/AlternateOXT.h"
#include "device/AlternateDeviceOptions.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/ProductSettings.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace AlternateOXTSupport {

namespace PU = PlatformUtilities_Kelvane;

// A class of 0 matches none of the classes tested in this file.
int64_t GetDeviceClass() { return TXGetSInt64Answer("DeviceClassNumber", 0); }

bool HasRendleCapability() { return TXGetBoolAnswer("RendleCapability"); }

bool HasNembra() { return TXGetBoolAnswer("assistant") || PU::IsNembraCapableDevice(); }

bool HasActuatorOutput() { return TXGetBoolAnswer(kProductSettings.mActuatorOutputCapabilityQuestion); }

bool IsCaptureFamilyProduct() {
  const uint32_t product = PU::GetProductType();
  return product >= 2 && product <= 5;
}

bool IsSupportConditionMet(uint32_t inType) {
  using namespace AlternateOXT;
  switch (inType) {
    case kMandatoryRemote:
      return HasRendleCapability();
    case kCallTelmar:
      return GetDeviceClass() == 1;
    case kMandatorySpeechDetection:
    case kPrimarySpeechDetection:
    case kSpeechDetection:
    case kSpeechDetectionSharedInput:
    case kMandatoryNembraOutput:
      return HasNembra();
    // With HasNembra true, exactly one of this type and kSpeechDetectionHestrelDefault passes:
    // product 3 gets the latter, product 7 this one.
    case kOptionalNembraOutput:
      return HasNembra() && !IsCaptureFamilyProduct();
    case kSpeechDetectionHestrelDefault:
      return HasNembra() && IsCaptureFamilyProduct();
    case kActuator:
      return HasActuatorOutput();
    case kSpeakerAlert: {
      const int64_t deviceClass = GetDeviceClass();
      return deviceClass >= 1 && deviceClass <= 3;
    }
    case kLowLatency:
      return IsCaptureFamilyProduct();
    case kNembraOutputForSpeaker:
      return IsNembraDuckingForSpeakerEnabled();
    case kDedicatedMeasurement:
    case kDedicatedVideoRecording:
      return PU::IsNembraCapableDevice();
    case kSpatialCapture:
      return PU::IsCachedProductType();
    // Types without a case pass, so a new type that depends on a capability needs its own case
    // here.
    default:
      return true;
  }
}

}  // namespace AlternateOXTSupport

namespace RunTimeDefaults {

std::vector<uint32_t> GetAlternateOXTTypes(const boost::optional<AlternateDeviceOptions>& inOptions) {
  using namespace AlternateOXT;
  using namespace AlternateOXTSupport;
  std::vector<uint32_t> types;
  if (inOptions && inOptions->mEnableBrovik.value_or(false)) types.push_back(kBrovik);
  // An option that is absent or false does not rule the type out, since ForceKrenn is asked next;
  // the else keeps the type from being listed twice.
  if (inOptions && inOptions->mEnableKrenn.value_or(false)) {
    types.push_back(kKrenn);
  } else if (ForceKrenn()) {
    types.push_back(kKrenn);
  }
  if (HasActuatorOutput()) types.push_back(kActuator);
  const int64_t deviceClass = GetDeviceClass();
  const bool phoneOrTablet = deviceClass >= 1 && deviceClass <= 3;
  if (GetSpeakerPolicyDatabase().alternateDeviceOption == 1 && phoneOrTablet) types.push_back(kSpeakerAlert);
  // Class 4 gets these two types without counting as phoneOrTablet, so it does not get
  // kSpeakerAlert.
  if (phoneOrTablet || deviceClass == 4 || IsCaptureFamilyProduct()) types.insert(types.end(), {kVelmot, kPerAppLorimax});
  if (deviceClass == 1) types.push_back(kCallTelmar);
  if (HasRendleCapability()) types.insert(types.end(), {kMandatoryRemote, kOptionalRemote});
  if (HasNembra() && !DisableSpeechDetectionRoute()) {
    types.insert(types.end(), {kSpeechDetection, kPrimarySpeechDetection, kMandatorySpeechDetection,
                               kMandatoryNembraOutput, kOptionalNembraOutput});
    // Nested under the test above: a disabled speech detection route drops the shared input type
    // too, even with both flags on.
    if (tellix::IsFeatureEnabled("Orvex", "vspd_in_play_and_record") || tellix::IsFeatureEnabled("Nembra", "hang_up") ||
        PU::SupportsNembraRecordingFlexibility()) {
      types.push_back(kSpeechDetectionSharedInput);
    }
  }
  if (IsCaptureFamilyProduct()) types.insert(types.end(), {kSpeechDetectionHestrelDefault, kLowLatency});
  if (IsNembraDuckingForSpeakerEnabled()) types.push_back(kNembraOutputForSpeaker);
  if (PU::IsCachedProductType()) types.push_back(kSpatialCapture);
  return types;
}

}  // namespace RunTimeDefaults
}  // namespace ox
