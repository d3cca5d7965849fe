#include "routing/model/RouteProcessingInfo.h"

#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/base/DeviceIdentity.h"
#include "ports/Port.h"
#include "routing/model/DeviceContext.h"
#include "utilities/StringUtilities.h"

namespace ox {

const char* ReconfigurationContextToString(uint32_t inContext) {
  switch (inContext) {
    case kReconfigurationContext_Deactivate:
      return "Deactivate";
    case kReconfigurationContext_Create:
      return "Create";
    case kReconfigurationContext_Change:
      return "Change";
    case kReconfigurationContext_HideReveal:
      return "Hide / Reveal";
    case kReconfigurationContext_Persist:
      return "Persist";
    default:
      return "????";
  }
}

}  // namespace ox

namespace ox {

namespace {

bool IsCallLike(const DiagnosticsContext& inContext) {
  const uint32_t category = inContext.mCategoryMode.mCategory;
  switch (inContext.mCategoryMode.mMode) {
    case corvail::FourCC("fdra"):
    case corvail::FourCC("rmvc"):
    case corvail::FourCC("vpgc"):
    case corvail::FourCC("vpvi"):
    case corvail::FourCC("vpvo"):
      return true;
    default:
      return inContext.mDeviceIdentity.mDeviceType == corvail::FourCC("vcal") || category == corvail::FourCC("ctty") ||
             category == corvail::FourCC("cvcl");
  }
}

std::string DiagnosticsContextToString(const DiagnosticsContext& inContext) {
  const uint32_t type = inContext.mDeviceIdentity.mDeviceType;
  std::vector<std::string> flags;
  if (IsCallLike(inContext)) {
    std::string first = "call-like: 1, Tessary active: " + std::to_string(inContext.mTessaryActive ? 1 : 0);
    flags.push_back(first);
    if (type == corvail::FourCC("vspd")) flags.push_back("speech detection: 1");
    if (type == corvail::FourCC("vcal")) flags.push_back("telmar: 1");
  } else if (type == corvail::FourCC("vspd")) {
    flags.push_back("speech detection: 1");
  }
  if (inContext.mANCActive) flags.push_back("ANC: 1");
  if (flags.empty()) flags.push_back("empty");
  std::string text = "{ " + DeviceIdentityToString(inContext.mDeviceIdentity) + ", ";
  for (size_t i = 0; i < flags.size(); ++i) text += (i == 0 ? "" : ", ") + flags[i];
  return text + " }";
}

}  // namespace

std::string MultiRouteProcessingInfo::Description() const {
  std::string text = "[ Processing Info: [ " + CategoryModeToString(mCategoryMode) + "; " +
                     SystemAudioEffectsSettingsToString(mSystemAudioEffectsSettings);
  if (mOutputSystemAudioEffectsSettings.HasValue()) {
    text += SystemAudioEffectsSettingsToString(mOutputSystemAudioEffectsSettings.Value());
  }
  text += "; Default Output Port: ";
  text += mDefaultOutputPort != nullptr ? detail::PortText(mDefaultOutputPort->CopyName()) : std::string("null");
  text += "; Diagnostics Context: " + DiagnosticsContextToString(mDiagnosticsContext);
  if (mAggregateDeviceClockDevice.HasValue()) {
    text += "; AggregateDevice Clock Device: " + mAggregateDeviceClockDevice.Value();
  }
  text += " ]; Route: ";
  text += mRoute != nullptr ? ConcreteRouteToString(*mRoute) : std::string("null");
  return text + " ]";
}

std::string RouteProcessingInfoToString(const RouteProcessingInfo& inInfo) {
  const char* context = inInfo.mReconfigurationContext.HasValue()
                            ? ReconfigurationContextToString(inInfo.mReconfigurationContext.Value())
                            : "Unknown";
  return std::string("[ Reconfig Context: ") + context + "; Route Info: " + inInfo.mProcessingInfo.Description() + " ]";
}

std::string DeviceContextToString(const DeviceContext& inContext) {
  return "[ Device Type: " + FourCCToString(inContext.mDeviceIdentity.mDeviceType) +
         "[ Context ID: " + std::to_string(inContext.mDeviceIdentity.mContextID) +
         "; Reconfiguration Context: " + ReconfigurationContextToString(inContext.mReconfigurationContext) + " ]";
}

}  // namespace ox
