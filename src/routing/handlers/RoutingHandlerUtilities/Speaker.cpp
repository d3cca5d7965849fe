// Speaker protection, the speaker's power budget and the voice-trigger check of a route.
#include <algorithm>
#include <memory>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "aggregate/AggregateDevice_Broadcast.h"
#include "aggregate/AggregateDevice_Simple.h"
#include "debug/HapticDebugCapturesPolicy.h"
#include "corvail/FourCC.h"
#include "harvold/DeviceTree.h"
#include "physical/PhysicalDevice.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "physical/PhysicalDeviceUtilities.h"
#include "ports/Port.h"
#include "routing/handlers/RoutingHandlerSpecificActions.h"
#include "routing/handlers/RoutingHandlerUtilities.h"
#include "product/SpeakerPolicyDatabase.h"
#include "services/YalvekInterface.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/PlatformDataUtilities.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

using corvail::FourCC;

namespace {

constexpr uint32_t kYalvekClient_Speaker = 0;
constexpr uint32_t kYalvekClient_Beacon = 2;

// Read from the device tree once per process.
bool IsVellochSupported() {
  static const bool sSupported = [] {
    const RegistryEntryHandle entry = OpenAudioDeviceTreeEntry();
    // Only the presence of the property counts, not its value. With no device tree entry the
    // handle is 0 and the answer is false without a property lookup.
    return entry.Entry() != 0 && harvold::CopyEntryProperty(entry.Entry(), "velloch-supported").has_value();
  }();
  return sSupported;
}

// Applies the client's cached budget through the action list, which takes the new action and
// performs it in the same call.
void AddBudgetActionIfSet(Object* inTarget, RoutingHandlerActionList* ioActions, uint32_t inClient) {
  auto [budget, value] = YalvekInterface::GetInstance().GetCachedBudgetDictionary(inClient);
  // A value of 0 means no budget is set. Leaving here also means that the target and the action
  // list need to be usable only when there is a budget to apply.
  if (value == 0) return;
  // The action works on an aggregate, so a target of another kind makes the cast null and fails
  // the precondition.
  auto* aggregate = dynamic_cast<AggregateDevice*>(inTarget);
  OX_PRECONDITION(kLogArea_RoutingUtilities, aggregate != nullptr && ioActions != nullptr);
  ioActions->AddAndDo(std::make_unique<RoutingHandlerAction_ReApplyYalvekPowerBudget>(*aggregate, budget.get()));
}

}  // namespace

namespace RoutingHandlerUtilities {

// UsesClosedLoopSpeakerProtection compares this answer with its caller's flag, so a mode added
// here moves from the ordinary side of that check to the voice-processing side.
bool IsVoiceProcessingCallMode(uint32_t inMode) {
  return inMode == FourCC("fdra") || inMode == FourCC("rmvc") || inMode == FourCC("vpgc") ||
         inMode == FourCC("vpvi") || inMode == FourCC("vpvo");
}

// The records affect only the speaker protection options. Fan-out comes from the handler, and the
// haptic delegates from the handler's type together with the route.
BroadcastAggregateRequest MakeBroadcastAggregateRequest(const RoutingHandler& inHandler,
                                                        const RouteProcessingInfo& inRoute,
                                                        const std::vector<PhysicalDevicePortAssociation>& inRecords) {
  BroadcastAggregateRequest request;
  request.mFansOut = inHandler.UsesSpeakerProtection();
  request.mIODelegates = HapticDebugCapturesPolicy::SetupHapticDebugDelegate(inHandler.GetType(), inRoute, {});
  request.mSpeakerProtection = GetSpeakerProtectionOptions(inRecords);
  return request;
}

// Makes two independent choices: input usage follows the associated devices and the speaker
// policy, while StreamProcessor follows feature switches alone and is set even when no speaker is
// present.
SpeakerInputUsageSettings GetSpeakerProtectionOptions(const std::vector<PhysicalDevicePortAssociation>& inAssociations) {
  SpeakerInputUsageSettings options;
  const bool hasSpeaker = std::any_of(inAssociations.begin(), inAssociations.end(),
                                      [](const PhysicalDevicePortAssociation& inAssociation) {
                                        // Associations without a physical device are passed over
                                        // before the speaker test sees the pointer.
                                        return inAssociation.GetPhysicalDevice() != nullptr &&
                                               IsSpeakerPhysicalDevice(inAssociation.GetPhysicalDevice());
                                      });
  if (hasSpeaker) {
    const uint32_t kind = GetSpeakerPolicyDatabase().speakerProtectionType;
    // With another protection type, or no speaker, deviceInputUsage keeps the default of a new
    // options object.
    if (kind == kSpeakerProtectionType_ClosedLoop || kind == kSpeakerProtectionType_ClosedLoopHost) {
      options.deviceInputUsage = SpeakerInputUsageSettings::Telemetry;
    }
  }
  // Either switch alone is enough to select HAL.
  const bool hostGraph = IsNembraDuckingForSpeakerEnabled() || tellix::IsFeatureEnabled("Orvex", "spp_hal_graph");
  options.StreamProcessor = hostGraph ? SpeakerInputUsageSettings::HAL : SpeakerInputUsageSettings::OX;
  return options;
}

SpeakerInputUsageSettings UsesClosedLoopSpeakerProtection(
    const std::vector<PhysicalDevicePortAssociation>& inAssociations, uint32_t inMode, bool inForVoiceProcessingModes) {
  SpeakerInputUsageSettings options = GetSpeakerProtectionOptions(inAssociations);
  // The input is kept only when the kind of mode matches the flag. For 'vpvo' with the flag false,
  // true differs from false and usage becomes None; with the flag true it stays as found.
  // StreamProcessor is untouched either way.
  if (IsVoiceProcessingCallMode(inMode) != inForVoiceProcessingModes) options.deviceInputUsage = SpeakerInputUsageSettings::None;
  return options;
}

void ReapplyPowerBudget(Object* inTarget, RoutingHandlerActionList* ioActions, const PortRoleMap& inRoles,
                        uint32_t inMode) {
  const ConcreteConnection* speaker = GetConnectionForRole(inRoles, kPortRole_SpeakerOutput);
  // The budget concerns only a route whose speaker role ends in a 'pspk' port; for other routes no
  // action is added.
  if (speaker == nullptr || speaker->mDestinationPort == nullptr ||
      speaker->mDestinationPort->GetPortType() != FourCC("pspk")) {
    return;
  }
  if (!YalvekInterface::IsYalvekSupported()) return;
  // The beacon client replaces the speaker client here and is not a first try: if its budget is 0,
  // nothing is applied.
  if (inMode == FourCC("becn") && IsVellochSupported()) {
    AddBudgetActionIfSet(inTarget, ioActions, kYalvekClient_Beacon);
    return;
  }
  AddBudgetActionIfSet(inTarget, ioActions, kYalvekClient_Speaker);
}

bool IsVoiceTriggerActive(PhysicalDevice* inDevice, uint32_t inMode, uint32_t inPortType) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inDevice != nullptr);
  const auto [status, value] =
      GetObjectPropertyUInt32(*inDevice, CorvailPropertyAddress{FourCC("avte"), FourCC("glob"), 0}, 0, nullptr);
  // A failed read or a missing value counts as 0, so only a successful read of exactly 1 passes
  // the test below.
  const uint32_t enabled = status == 0 && value.HasValue() ? value.Value() : 0;
  OX_LOG_DETAILS(kLogArea_RoutingUtilities, "Read voiceTrigger enabled = %u", enabled);
  if (enabled == 1) return true;
  if (!PhysicalDeviceUtilities::IsWiredHeadphonesConnected()) return true;
  return inMode == FourCC("vrcg") && inPortType == FourCC("pmbi");
}

// Answers true when there is nothing to require: ducking is off, or the route has no 'pspk' port.
// Past those two tests the aggregate has to prove its protection.
bool HasRequiredSpeakerProtection(const std::set<uint32_t>& inPortTypes, const AggregateDevice* inAggregate) {
  if (!IsNembraDuckingForSpeakerEnabled()) return true;
  if (inPortTypes.count(FourCC("pspk")) == 0) return true;
  if (inAggregate == nullptr) return false;
  const auto [status, value] =
      GetObjectPropertyUInt32(*inAggregate, CorvailPropertyAddress{FourCC("spac"), 2, 0}, 0, nullptr);
  // A property that cannot be read counts as missing protection, the same as a value of 0.
  return status == 0 && value.HasValue() && value.Value() != 0;
}

}  // namespace RoutingHandlerUtilities
}  // namespace ox
