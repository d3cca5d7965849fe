// The sub-port operations of Port: lookups by ID, the available sub-ports of a mode, the
// client-visible ID of the active configuration, preferred and active sub-ports. Called on the
// routing path, which serialises the writes of the sub-port IDs; no lock of their own.
#include <algorithm>
#include <stdexcept>

#include "corvail/FourCC.h"
#include "ports/Port.h"
#include "ports/PortManager.h"
#include "ports/SubPort.h"
#include "routing/base/CategoryMode.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

// Compares against the client-side ID from GetID(), not the mDataSourceID values inside the
// configurations, so an internal ID such as the one in mActiveSubPortID must not be passed here.
// Null entries in the list are skipped. The result is a borrowed pointer: the shared_ptr in
// mSubPorts keeps the object alive, so don't hold it beyond the port's lifetime.
const SubPort* Port::FindSubPort(uint32_t inSubPortID) const {
  const auto found = std::find_if(mSubPorts.begin(), mSubPorts.end(), [inSubPortID](const std::shared_ptr<SubPort>& s) {
    return s != nullptr && s->GetID() == inSubPortID;
  });
  return found != mSubPorts.end() ? found->get() : nullptr;
}

bool Port::SubPortHasPolarPatterns(uint32_t inSubPortID) const {
  const SubPort* const subPort = FindSubPort(inSubPortID);
  // An unknown ID is only logged here, whereas GetSubPortType and CopySubPortName throw for one.
  if (subPort == nullptr) {
    OX_LOG_DETAILS(kLogArea_Port, "Unable to locate unknown sub-port (%s) type on port with type %s.",
                   FourCCToString(inSubPortID).c_str(), FourCCToString(mPortType).c_str());
    return false;
  }
  const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
  // Two or more configurations count as patterns without looking at their values; a single one
  // counts only if its pattern is not 'none'. So no configurations gives false, one 'none' gives
  // false, and two give true.
  return configs.size() >= 2 || (configs.size() == 1 && configs.front().mPolarPattern != corvail::FourCC("none"));
}

// Collects client IDs in mSubPorts order, each at most once, from sub-ports of scope 0.
std::vector<uint32_t> Port::CopyAvailableSubPortIDs(uint32_t inMode) const {
  std::vector<uint32_t> ids;
  for (const std::shared_ptr<SubPort>& subPort : mSubPorts) {
    if (subPort == nullptr || subPort->GetScope() != 0) continue;
    const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
    // One configuration that doesn't exclude the mode is enough: with two configurations of which
    // one excludes it, the sub-port is still listed. A sub-port without configurations is left
    // out, because any_of over an empty range is false.
    const bool available = std::any_of(configs.begin(), configs.end(), [inMode](const PolarPatternConfig& c) {
      return std::find(c.mExcludedModes.begin(), c.mExcludedModes.end(), inMode) == c.mExcludedModes.end();
    });
    if (available) AppendUniqueUInt32(ids, subPort->GetID());
  }
  return ids;
}

std::vector<uint32_t> Port::CopyAvailableSubPortIDs(const CategoryMode& inCategoryMode) const {
  // Only the mode counts here; the call is virtual, so a kind's override of the mode overload also
  // serves this one.
  return CopyAvailableSubPortIDs(inCategoryMode.mMode);
}

// Translates the internal ID in mActiveSubPortID back to the client ID of the first sub-port whose
// configurations match it. The mode is ignored in this base version, and the result is empty while
// no sub-port is active.
Option<uint32_t> Port::GetClientVisibleSubPortID(uint32_t) const {
  OX_PRECONDITION(kLogArea_Utilities, !mSubPorts.empty());
  if (!mActiveSubPortID) return {};
  const uint32_t active = mActiveSubPortID.Value();
  OX_LOG_DETAILS(kLogArea_Port, "Looking up client visible port ID for %u (%s)", active, FourCCToString(active).c_str());
  for (const std::shared_ptr<SubPort>& subPort : mSubPorts) {
    if (subPort != nullptr && SubPortHasDataSources(subPort->GetConfigs(), active)) {
      return Option<uint32_t>(subPort->GetID());
    }
  }
  OX_LOG_ERROR(kLogArea_Port, "Could not find match for internal sub-port ID %u (%s) for Port %s", active,
               FourCCToString(active).c_str(), GetDescription().c_str());
  OX_PRECONDITION(kLogArea_Utilities, false);
  return {};
}

Option<uint32_t> Port::GetClientVisibleSubPortIDForBeamDirection(uint32_t inMode, float) const {
  return GetClientVisibleSubPortID(inMode);
}

// Takes a client ID but stores the internal one, so that the preference can be compared directly
// with mActiveSubPortID. An unknown ID throws before anything is written, leaving the earlier
// preference in place.
void Port::SetPreferredSubPort(uint32_t inSubPortID, bool inSkipNotification) {
  OX_LOG_DETAILS(kLogArea_Port, "Setting preferred sub-port on port %s", GetDescription().c_str());
  const SubPort* const subPort = FindSubPort(inSubPortID);
  OX_THROW_IF(kLogArea_Utilities, subPort == nullptr, std::logic_error,
              "Attempt to set unknown sub-port (%s) preferred on port with type %s. Requested sub-port: %s",
              FourCCToString(inSubPortID).c_str(), FourCCToString(mPortType).c_str(),
              FourCCToString(inSubPortID).c_str());
  const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
  // This base version handles only sub-ports with exactly one configuration, of pattern 'none',
  // since otherwise one client ID would not determine a single data source ID.
  OX_PRECONDITION(kLogArea_Utilities,
                  configs.size() == 1 && configs.front().mPolarPattern == corvail::FourCC("none"));
  const uint32_t preferred = configs.front().mDataSourceID;
  mPreferredSubPortID = Option<uint32_t>(preferred);
  // A scope of 2 or more is logged, not refused; the preference set above stands.
  if (subPort->GetScope() >= 2) {
    OX_LOG(kLogLevel_Note, kLogArea_Port, "Client has set a preferred sub-port that does not have client scope: %s",
           SubPort::GetDescription(*subPort).c_str());
  }
  // The manager is told only if the preference differs from the active sub-port, or none is
  // active. With 5 active, preferring a sub-port whose mDataSourceID is 5 ends here, while 7
  // triggers the update. The preference is already stored by then, so the manager can read it
  // during the call. shared_from_this needs the port to be owned by a shared_ptr.
  if (!mActiveSubPortID || mActiveSubPortID.Value() != preferred) {
    PortManager::GetInstance().UpdatePort(corvail::FourCC("ppup"), shared_from_this(), inSkipNotification);
  }
}

// Kinds whose sub-ports have patterns must override this; the base rejects every call.
void Port::SetPolarPattern(uint32_t, uint32_t) {
  OX_THROW(kLogArea_Utilities, std::logic_error,
           "Attempting to set a polar pattern on a port (%s) that does not support polar patterns.",
           GetDescription().c_str());
}

uint32_t Port::GetSubPortType(uint32_t inSubPortID) const {
  const SubPort* const subPort = FindSubPort(inSubPortID);
  OX_THROW_IF(kLogArea_Utilities, subPort == nullptr, std::logic_error,
              "Attempt to get type for unknown sub-port (%s) type on port with type %s.",
              FourCCToString(inSubPortID).c_str(), FourCCToString(mPortType).c_str());
  return subPort->GetType();
}

VLQBString Port::CopySubPortName(uint32_t inSubPortID) const {
  OX_PRECONDITION(kLogArea_Utilities, !mSubPorts.empty());
  const SubPort* const subPort = FindSubPort(inSubPortID);
  OX_THROW_IF(kLogArea_Utilities, subPort == nullptr, std::logic_error,
              "Attempt to get name for unknown sub-port (%s) type on port with type %s.",
              FourCCToString(inSubPortID).c_str(), FourCCToString(mPortType).c_str());
  const VLQBString& name = subPort->GetName();
  // An absent or empty name is only noted in the log and still returned, so callers must cope with
  // both. The null test comes first so that the length is taken only of a real string.
  if (name.Get() == nullptr || QBStringGetLength(name.Get()) == 0) {
    OX_LOG(kLogLevel_Note, kLogArea_Port, "Returning empty string for sub-port name.  Sub-port ID:%s",
           FourCCToString(inSubPortID).c_str());
  }
  return name;
}

uint32_t Port::CopyPolarPatterns(uint32_t, const Option<float>&) const {
  OX_THROW(kLogArea_Utilities, std::logic_error, "Port: %s does not have sub-ports with Polar patterns",
           GetDescription().c_str());
}

// Searches by internal ID, the mDataSourceID of a configuration, and returns a copy of that
// configuration's data sources. It either returns a non-empty list or throws.
std::vector<uint32_t> Port::CopyDataSourcesForInternalSubPortID(uint32_t inInternalID) const {
  OX_LOG_DETAILS(kLogArea_Port, "Port: %s; ID: %u (%s)", GetDescription().c_str(), inInternalID,
                 FourCCToString(inInternalID).c_str());
  for (const std::shared_ptr<SubPort>& subPort : mSubPorts) {
    if (subPort == nullptr) continue;
    const std::vector<PolarPatternConfig>& configs = subPort->GetConfigs();
    const auto found = std::find_if(configs.begin(), configs.end(),
                                    [inInternalID](const PolarPatternConfig& c) { return c.mDataSourceID == inInternalID; });
    // A match without data sources doesn't end the search; it goes on with the next sub-port. Only
    // the first matching configuration within each sub-port is considered.
    if (found == configs.end() || found->mDataSources.empty()) continue;
    OX_LOG_DETAILS(kLogArea_Port, "Returning %s", FourCCListToString(found->mDataSources).c_str());
    return found->mDataSources;
  }
  OX_THROW(kLogArea_Utilities, std::logic_error, "No match found for internal sub-port ID: %s",
           FourCCToString(inInternalID).c_str());
}

// Expects an internal ID, unlike SetPreferredSubPort, and doesn't notify the port manager.
void Port::SetActiveSubPort(uint32_t inInternalID) {
  OX_LOG_DETAILS(kLogArea_Port, "Setting sub-port %u (%s) active on port %s.", inInternalID,
                 FourCCToString(inInternalID).c_str(), GetDescription().c_str());
  // The lookup serves as validation and its list is otherwise unused. It is virtual, so the
  // emptiness check below still matters for a kind whose override returns an empty list instead of
  // throwing.
  const std::vector<uint32_t> dataSources = CopyDataSourcesForInternalSubPortID(inInternalID);
  OX_THROW_IF(kLogArea_Utilities, dataSources.empty(), std::logic_error,
              "Could not find a match for sub-port %u (%s) active on port %s.", inInternalID,
              FourCCToString(inInternalID).c_str(), GetDescription().c_str());
  // Written last, so a failed lookup leaves the previously active sub-port unchanged.
  mActiveSubPortID = Option<uint32_t>(inInternalID);
}

}  // namespace ox
