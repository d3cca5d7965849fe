/*
 * Runs the built-in microphone port: which microphones clients may pick, which polar pattern each
 * uses, and which one is reported as active. Clients name a sub-port by its own ID, while the
 * active, preferred and override selections hold internal IDs, taken from the chosen pattern
 * configuration; the lookups here translate between the two. Voice-processing chat modes use a
 * second sub-port list with its own default. A pattern is stored first and takes part when a
 * sub-port is next made preferred. Changes of preference or override reach the rest of the system
 * through PortManager::UpdatePort.
 */
#include "ports/Port_MicrophoneBuiltIn_Kelvane.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "corvail/FourCC.h"
#include "objects/Localization.h"
#include "ports/PortKindConstants.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "ports/TransducerDatabase.h"
#include "routing/base/CategoryMode.h"
#include "services/SystemSettingsManager_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// An internal ID that stands for no fixed microphone; CopyDataSourcesForInternalSubPortID resolves
// it through the run-time defaults.
constexpr uint32_t kRunTimeSelection = FourCC("ovrd");
constexpr uint32_t kOverrideSubPort = FourCC("mc02");

// Null descriptions are skipped, so the result may be shorter than the input. A negative
// visibility is raised to 0 before the cast, since -1 would otherwise become 4294967295.
SubPortList MakeSubPorts(const std::vector<const SubPortDescription*>& inDescriptions) {
  SubPortList subPorts;
  for (const SubPortDescription* description : inDescriptions) {
    if (description == nullptr) continue;
    auto subPort = std::make_shared<SubPort>(
        description->mID, description->mType, static_cast<uint32_t>(std::max(description->mClientVisibility, 0)),
        description->mRegion, description->mOrientation, description->mPatternConfigs,
        Localization::CopyLocalizedString(description->mType));
    OX_LOG_DETAILS(kLogArea_Port, "Adding a sub-port %s", SubPort::GetDescription(*subPort).c_str());
    subPorts.push_back(std::move(subPort));
  }
  OX_LOG_DETAILS(kLogArea_Port, "Finished creating sub-ports.  Added %lu subPorts",
                 static_cast<unsigned long>(subPorts.size()));
  return subPorts;
}

// The first match wins. The pointer refers into the sub-port's own configurations, so it must not
// be kept longer than the sub-port.
const PolarPatternConfig* FindConfigForPattern(const SubPort& inSubPort, uint32_t inPattern) {
  for (const PolarPatternConfig& config : inSubPort.GetConfigs()) {
    if (config.mPolarPattern == inPattern) return &config;
  }
  return nullptr;
}

bool Excludes(const PolarPatternConfig& inConfig, uint32_t inMode) {
  return std::find(inConfig.mExcludedModes.begin(), inConfig.mExcludedModes.end(), inMode) !=
         inConfig.mExcludedModes.end();
}

// Only the stored values 0 and 1 carry a direction, giving 0.0 and 1.0. For any other value the
// result is empty, so that configuration never matches a search by direction.
Option<float> BeamDirectionOf(const PolarPatternConfig& inConfig) {
  if (inConfig.mBeamDirection == 0) return Option<float>(0.0f);
  if (inConfig.mBeamDirection == 1) return Option<float>(1.0f);
  return {};
}

// The first configuration with the internal ID, when it has data sources.
bool ShowsInternalID(const SubPort& inSubPort, uint32_t inInternalID) {
  return SubPortHasDataSources(inSubPort.GetConfigs(), inInternalID);
}

std::string PortName(const Port& inPort) { return detail::PortText(inPort.GetName()); }

// State 0 is the active one. Without a settings manager instance the answer is false, so no
// override is set.
bool ExternalPowerAdapterActive() {
  const SystemSettingsManager_Kelvane* settings = SystemSettingsManager_Kelvane::FindInstance();
  return settings != nullptr && settings->GetExternalPowerSourceState() == 0;
}

}  // namespace

Port_MicrophoneBuiltIn_Kelvane::Port_MicrophoneBuiltIn_Kelvane(PhysicalDevice* inOwningDevice,
                                                               std::vector<uint32_t> inExcludedFilterValues,
                                                               const PortLocalizedName& inNames,
                                                               const VLQBString& inUID,
                                                               const TransducerDatabase& inBuiltInMicrophones)
    : BasicPort(BuiltInMicrophonePortDescriptor(), inOwningDevice, std::move(inExcludedFilterValues), inNames, inUID,
                MakeSubPorts(inBuiltInMicrophones.mBuiltInMicSubPorts), ""),
      mVPChatSubPorts(MakeSubPorts(inBuiltInMicrophones.mBuiltInMicVPChatSubPorts)) {
  const SubPortDescription* const defaultSubPort = inBuiltInMicrophones.mBuiltInMicDefaultSubPort;
  const SubPortDescription* const defaultVPChatSubPort = inBuiltInMicrophones.mBuiltInMicVPChatDefaultSubPort;
  // The null check must precede the next line, which dereferences the pointer. Together these
  // conditions ensure that there is a configuration to take the first active ID from.
  OX_PRECONDITION(kLogArea_Port, defaultSubPort != nullptr);
  OX_PRECONDITION(kLogArea_Port, !defaultSubPort->mPatternConfigs.empty());
  OX_PRECONDITION(kLogArea_Port, defaultVPChatSubPort != nullptr);
  // A temporary SubPort, needed because GetSubPortIDForPolarPattern works on a SubPort and not on
  // a description. No pattern is passed, as no client can have chosen one yet.
  const SubPort defaultView(defaultSubPort->mID, defaultSubPort->mType, 0, defaultSubPort->mRegion,
                            defaultSubPort->mOrientation, defaultSubPort->mPatternConfigs, {});
  // The active selection is an internal ID, whereas the two defaults below are client IDs.
  // Comparing one kind with the other would give wrong matches.
  mActiveSubPortID = Option<uint32_t>(GetSubPortIDForPolarPattern(defaultView, Option<uint32_t>()));
  mDefaultSubPortID = defaultSubPort->mID;
  mDefaultVPChatSubPortID = defaultVPChatSubPort->mID;
  // This comes last because it looks up a sub-port and compares it with the active ID set above.
  // SetPreferredSubPortOverride can't be used here: it calls shared_from_this, which has no owning
  // shared_ptr until construction is over.
  ApplyPreferredSubPortOverride(ExternalPowerAdapterActive());
}

// Decides both the sub-port list and the default used for a mode. A mode not named here, 0
// included, gets the ordinary list.
bool Port_MicrophoneBuiltIn_Kelvane::IsVoiceProcessingChatMode(uint32_t inMode) {
  switch (inMode) {
    case FourCC("fdra"):
    case FourCC("rmvc"):
    case FourCC("vpgc"):
    case FourCC("vpvi"):
    case FourCC("vpvo"):
      return true;
    default:
      return false;
  }
}

// Returns a reference to a list the port holds, so callers must not keep it beyond the port's
// life.
const SubPortList& Port_MicrophoneBuiltIn_Kelvane::SubPortsForMode(uint32_t inMode) const {
  return IsVoiceProcessingChatMode(inMode) ? mVPChatSubPorts : GetSubPorts();
}

const PolarPatternConfig* Port_MicrophoneBuiltIn_Kelvane::FindPatternConfigForBeamDirection(
    float inDirection, const std::vector<PolarPatternConfig>& inConfigs) {
  const PolarPatternConfig* found = nullptr;
  for (const PolarPatternConfig& config : inConfigs) {
    const Option<float> direction = BeamDirectionOf(config);
    // The loop doesn't stop at a match, so the last of several configurations with the same
    // direction wins. Exact float comparison works because stored directions are exactly 0.0 or
    // 1.0; a request for 0.5 finds nothing.
    if (direction && direction.Value() == inDirection) found = &config;
  }
  return found;
}

// --- sub-ports clients may see ----------------------------------------------------------------------

std::vector<uint32_t> Port_MicrophoneBuiltIn_Kelvane::CopyAvailableSubPortIDs(uint32_t inMode) const {
  std::vector<uint32_t> ids;
  for (const std::shared_ptr<SubPort>& subPort : SubPortsForMode(inMode)) {
    // Only scope 0 is offered to clients; sub-ports of scope 1 and above are left out of the list.
    if (subPort == nullptr || subPort->GetScope() >= 1) continue;
    const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
    // One permitted configuration is enough: with two patterns of which one excludes the mode, the
    // sub-port is still listed. A sub-port without configurations is dropped, since any_of is
    // false for an empty range.
    const bool allowed =
        std::any_of(configs.begin(), configs.end(), [inMode](const PolarPatternConfig& c) { return !Excludes(c, inMode); });
    if (allowed) AppendUniqueUInt32(ids, subPort->GetID());
  }
  return ids;
}

// These two categories offer no choice of microphone, whatever the mode; for the others only the
// mode counts.
std::vector<uint32_t> Port_MicrophoneBuiltIn_Kelvane::CopyAvailableSubPortIDs(const CategoryMode& inCategoryMode) const {
  if (inCategoryMode.mCategory == FourCC("cvcl") || inCategoryMode.mCategory == FourCC("ctty")) return {};
  return CopyAvailableSubPortIDs(inCategoryMode.mMode);
}

// The active ID serves only the log; the result depends on the mode alone. It is a client ID, like
// the IDs the lookups return on a match.
uint32_t Port_MicrophoneBuiltIn_Kelvane::SubstituteForMode(uint32_t inMode, uint32_t inActive) const {
  const uint32_t substitute = IsVoiceProcessingChatMode(inMode) ? mDefaultVPChatSubPortID : mDefaultSubPortID;
  OX_LOG_NOTE(kLogArea_Port, "The current active sub-port (%s) is not client-visible.  Substituting sub-port ID:%s",
              FourCCToString(inActive).c_str(), FourCCToString(substitute).c_str());
  return substitute;
}

// Translates the active internal ID into the ID of the first sub-port, in the mode's list, that
// has data sources for it. The result holds a value even without a match, because the mode's
// default then stands in.
Option<uint32_t> Port_MicrophoneBuiltIn_Kelvane::GetClientVisibleSubPortID(uint32_t inMode) const {
  OX_PRECONDITION(kLogArea_Port, !GetSubPorts().empty());
  // The constructor sets the active ID, and Value() below relies on it still being there.
  OX_INVARIANT(kLogArea_Port, mActiveSubPortID.HasValue());
  const uint32_t active = mActiveSubPortID.Value();
  OX_LOG_DETAILS(kLogArea_Port, "Looking up client visible sub-port ID for %u (%s)", active,
                 FourCCToString(active).c_str());
  for (const std::shared_ptr<SubPort>& subPort : SubPortsForMode(inMode)) {
    if (subPort == nullptr || !ShowsInternalID(*subPort, active)) continue;
    OX_LOG_DETAILS(kLogArea_Port, "Returning client visible sub-port ID %s", FourCCToString(subPort->GetID()).c_str());
    return Option<uint32_t>(subPort->GetID());
  }
  OX_LOG_NOTE(kLogArea_Port, "Could not find match for internal sub-port ID %s for Built-in Mic Port",
              FourCCToString(active).c_str());
  return Option<uint32_t>(SubstituteForMode(inMode, active));
}

Option<uint32_t> Port_MicrophoneBuiltIn_Kelvane::GetClientVisibleSubPortIDForBeamDirection(uint32_t inMode,
                                                                                            float inDirection) const {
  OX_PRECONDITION(kLogArea_Port, !GetSubPorts().empty());
  OX_INVARIANT(kLogArea_Port, mActiveSubPortID.HasValue());
  const uint32_t active = mActiveSubPortID.Value();
  OX_LOG_DETAILS(kLogArea_Port, "Looking up client visible sub-port ID for %u (%s)", active,
                 FourCCToString(active).c_str());
  const bool chat = IsVoiceProcessingChatMode(inMode);
  for (const std::shared_ptr<SubPort>& subPort : SubPortsForMode(inMode)) {
    if (subPort == nullptr || FindPatternConfigForBeamDirection(inDirection, subPort->GetConfigs()) == nullptr) continue;
    // Outside the chat modes a sub-port must match both the direction and the active internal ID.
    // In a chat mode the direction alone decides, so the first sub-port offering it is returned
    // whatever is active.
    if (!chat && !ShowsInternalID(*subPort, active)) continue;
    OX_LOG_DETAILS(kLogArea_Port, "Returning client visible sub-port ID %s", FourCCToString(subPort->GetID()).c_str());
    return Option<uint32_t>(subPort->GetID());
  }
  if (chat) {
    OX_LOG_NOTE(kLogArea_Port, "Could not find matching sub-port for beam direction %f", inDirection);
  } else {
    OX_LOG_NOTE(kLogArea_Port, "Could not find match for internal sub-port ID %s and beam direction %f",
                FourCCToString(active).c_str(), inDirection);
  }
  return Option<uint32_t>(SubstituteForMode(inMode, active));
}

// --- preferences and patterns ---------------------------------------------------------------------

void Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPort(uint32_t inSubPortID, bool inSkipNotification) {
  OX_LOG_NOTE(kLogArea_Port, "Setting preferred sub-port %s on port %s", FourCCToString(inSubPortID).c_str(),
              PortName(*this).c_str());
  const SubPort* const subPort = FindSubPort(inSubPortID);
  // Thrown before any member is changed, so a call with an unknown ID leaves the former preference
  // in place.
  OX_THROW_IF(kLogArea_Port, subPort == nullptr, std::logic_error,
              "Attempt to set unknown sub-port (%s) preferred on port with type %s. Requested sub-port: %s",
              FourCCToString(inSubPortID).c_str(), FourCCToString(GetPortType()).c_str(),
              FourCCToString(inSubPortID).c_str());
  // The pattern stored by SetPolarPattern is read here, so it has to be set before this call to
  // shape the choice. A pattern set afterwards leaves the preferred internal ID as it is until the
  // sub-port is made preferred again.
  const PolarPatternConfig& config = SubPort::SelectConfiguration(*subPort, GetSelectedPolarPattern(inSubPortID));
  // Both IDs are kept: the configuration's data source for comparison with the active selection,
  // and the ID the client asked for.
  mPreferredSubPortID = Option<uint32_t>(config.mDataSourceID);
  mPreferredClientSubPortID = Option<uint32_t>(inSubPortID);
  mBeamDirection = BeamDirectionOf(config);
  // A scope of 2 or more is only logged; the preference stands.
  if (subPort->GetScope() >= 2) {
    OX_LOG_NOTE(kLogArea_Port, "Client has set a preferred sub-port that does not have client scope: %s",
                SubPort::GetDescription(*subPort).c_str());
  }
  // The preferred ID was set just above, so the update is sent when there is no active ID or a
  // different one. With active 5 and preferred 5 nothing is sent; with preferred 7 it is. The
  // active ID itself is not changed here.
  if (mActiveSubPortID.HasValue() != mPreferredSubPortID.HasValue() ||
      (mActiveSubPortID && mActiveSubPortID.Value() != mPreferredSubPortID.Value())) {
    PortManager::GetInstance().UpdatePort(FourCC("ppup"), shared_from_this(), inSkipNotification);
  }
}

void Port_MicrophoneBuiltIn_Kelvane::SetPolarPattern(uint32_t inSubPortID, uint32_t inPolarPattern) {
  // The mode is given as 0, so the pattern is refused only if its configuration lists 0 among the
  // excluded modes.
  SetPolarPattern(0, inSubPortID, inPolarPattern);
}

// Failures are treated differently: an unknown sub-port is logged and ignored, a pattern the
// sub-port lacks throws std::logic_error, and a pattern excluded in this mode is ignored with the
// earlier selection kept.
void Port_MicrophoneBuiltIn_Kelvane::SetPolarPattern(uint32_t inMode, uint32_t inSubPortID, uint32_t inPolarPattern) {
  const SubPort* const subPort = FindSubPort(inSubPortID);
  if (subPort == nullptr) {
    OX_LOG_ERROR(kLogArea_Port, "ERROR!! Could not find sub-port with client ID: %s for built-in mic port",
                 FourCCToString(inSubPortID).c_str());
    return;
  }
  if (subPort->GetScope() >= 2) {
    OX_LOG_NOTE(kLogArea_Port, "Attempting to set polar pattern on an sub-port that does not have client scope:%s",
                SubPort::GetDescription(*subPort).c_str());
  }
  const PolarPatternConfig* config = FindConfigForPattern(*subPort, inPolarPattern);
  OX_THROW_IF_NULL(kLogArea_Port, config, std::logic_error, "Invalid pattern %s for sub-port %s",
                   FourCCToString(inPolarPattern).c_str(), FourCCToString(inSubPortID).c_str());
  if (Excludes(*config, inMode)) {
    OX_LOG_NOTE(kLogArea_Port,
                "Ignoring set of polar pattern: %s on sub-port %s, because it is not allowed for the current mode: %s",
                FourCCToString(inPolarPattern).c_str(), FourCCToString(inSubPortID).c_str(),
                FourCCToString(inMode).c_str());
    return;
  }
  // Only the map changes, replacing an earlier pattern for this sub-port; no port update is sent
  // from here.
  mSelectedPolarPatterns[inSubPortID] = inPolarPattern;
}

void Port_MicrophoneBuiltIn_Kelvane::ClearPreferredSubPort() {
  mPreferredSubPortID = Option<uint32_t>();
  mBeamDirection = Option<float>();
  // The patterns of all sub-ports go, not just that of the preferred one, so later selections
  // start without a client's pattern.
  mSelectedPolarPatterns.clear();
}

// An empty result means that the client chose no pattern, and leaves the choice to
// SubPort::SelectConfiguration. An unknown sub-port throws instead, so the two cases can't be
// confused.
Option<uint32_t> Port_MicrophoneBuiltIn_Kelvane::GetSelectedPolarPattern(uint32_t inSubPortID) const {
  const SubPort* const subPort = FindSubPort(inSubPortID);
  OX_THROW_IF_NULL(kLogArea_Port, subPort, std::logic_error,
                   "Could not locate client sub-port ID: %s for built-in mic port", FourCCToString(inSubPortID).c_str());
  const auto found = mSelectedPolarPatterns.find(inSubPortID);
  return found != mSelectedPolarPatterns.end() ? Option<uint32_t>(found->second) : Option<uint32_t>();
}

// Returns a single pattern, found in order of priority: the client's stored selection, then the
// configuration for the given beam direction, then the sub-port's default choice. With a stored
// selection the direction is not looked at, and a direction no configuration offers falls through
// to the default.
uint32_t Port_MicrophoneBuiltIn_Kelvane::CopyPolarPatterns(uint32_t inSubPortID,
                                                           const Option<float>& inBeamDirection) const {
  const SubPort* const subPort = FindSubPort(inSubPortID);
  OX_THROW_IF(kLogArea_Port, subPort == nullptr, std::logic_error, "Could not find sub-port for id: %u (%s)",
              inSubPortID, FourCCToString(inSubPortID).c_str());
  OX_THROW_IF(kLogArea_Port, !SubPortHasPolarPatterns(inSubPortID), std::logic_error,
              "Sub-port %s does not have any polar patterns", FourCCToString(inSubPortID).c_str());
  if (subPort->GetScope() >= 2) {
    OX_LOG_NOTE(kLogArea_Port, "Accessing a sub-port that does not have client visibility: %s",
                SubPort::GetDescription(*subPort).c_str());
  }
  const auto selected = mSelectedPolarPatterns.find(inSubPortID);
  if (selected != mSelectedPolarPatterns.end()) return selected->second;
  if (inBeamDirection) {
    const PolarPatternConfig* config = FindPatternConfigForBeamDirection(inBeamDirection.Value(), subPort->GetConfigs());
    if (config != nullptr) return config->mPolarPattern;
  }
  return SubPort::SelectConfiguration(*subPort, Option<uint32_t>()).mPolarPattern;
}

// Looks at the ordinary list only; the voice-processing chat sub-ports don't count.
bool Port_MicrophoneBuiltIn_Kelvane::HasScopeOneSubPorts() const {
  const SubPortList& subPorts = GetSubPorts();
  return std::any_of(subPorts.begin(), subPorts.end(),
                     [](const std::shared_ptr<SubPort>& s) { return s != nullptr && s->GetScope() == 1; });
}

std::vector<uint32_t> Port_MicrophoneBuiltIn_Kelvane::CopyDataSourcesForInternalSubPortID(uint32_t inInternalID) const {
  // Ordinary IDs are left to the base class; only the run-time selection needs its own source.
  if (inInternalID != kRunTimeSelection) return BasicPort::CopyDataSourcesForInternalSubPortID(inInternalID);
  OX_LOG_DETAILS(kLogArea_Port, "%s", "Looking up runtime override for built-in mic data sources");
  std::vector<uint32_t> dataSources = RunTimeDefaults::GetBuiltInMicSelection();
  // An empty selection is an error, so a caller that gets a result has at least one data source.
  OX_THROW_IF(kLogArea_Port, dataSources.empty(), std::logic_error,
              "Could not translate data sources for sub-port ID:%s (%u)", FourCCToString(inInternalID).c_str(),
              inInternalID);
  return dataSources;
}

// --- the override while an external power adapter is active ---------------------------------------

bool Port_MicrophoneBuiltIn_Kelvane::ApplyPreferredSubPortOverride(bool inSet) {
  // The result tells the caller whether the port needs an update; this method sends none itself.
  // Clearing an override that isn't set gives false, so repeated clears cause no further updates.
  if (!inSet) {
    if (!mInternalSubPortOverride) return false;
    OX_LOG_NOTE(kLogArea_Port, "Clearing preferred sub-port override on port %s", PortName(*this).c_str());
    mInternalSubPortOverride = Option<uint32_t>();
    return true;
  }
  OX_LOG_NOTE(kLogArea_Port, "Setting preferred sub-port override %s on port %s",
              FourCCToString(kOverrideSubPort).c_str(), PortName(*this).c_str());
  const SubPort* const subPort = FindSubPort(kOverrideSubPort);
  if (subPort == nullptr) {
    // A product without that microphone keeps its port (and its device) without an override.
    OX_LOG_ERROR(kLogArea_Port,
                 "Attempt to set unknown sub-port (%s) preferred override on port with type %s. Requested sub-port: %s",
                 FourCCToString(kOverrideSubPort).c_str(), FourCCToString(GetPortType()).c_str(),
                 FourCCToString(kOverrideSubPort).c_str());
    mInternalSubPortOverride = Option<uint32_t>();
    return false;
  }
  // The override holds an internal ID, so the client ID is first resolved with the pattern the
  // client selected for that microphone, if there is one.
  const uint32_t internalID = GetSubPortIDForPolarPattern(*subPort, GetSelectedPolarPattern(kOverrideSubPort));
  mInternalSubPortOverride = Option<uint32_t>(internalID);
  // The comparison is with the active ID, not with the former override. If 7 is active and the
  // override resolves to 7, no update is needed; setting it again while another ID is active
  // returns true each time.
  return !mActiveSubPortID || mActiveSubPortID.Value() != internalID;
}

// Stores the override before the update goes out, so whatever reads the port during UpdatePort
// finds the new value. The port must already be held by a shared_ptr, as shared_from_this
// requires.
void Port_MicrophoneBuiltIn_Kelvane::SetPreferredSubPortOverride(bool inSet, bool inSilent) {
  if (ApplyPreferredSubPortOverride(inSet)) {
    PortManager::GetInstance().UpdatePort(FourCC("ppup"), shared_from_this(), inSilent);
  }
}

}  // namespace ox
