// The device's built-in microphones: two sub-port lists (ordinary modes, voice-processing chat
// modes), a polar pattern a client chose per sub-port, the beam direction of the client's
// preferred sub-port, and an internal sub-port override in force while an external power adapter
// is active. Translates between the sub-port IDs clients see and the internal IDs routing
// activates. No lock of its own: callers hold the Global Routing Mutex.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ports/BasicPort.h"
#include "utilities/Option.h"

namespace ox {

struct TransducerDatabase;
struct PolarPatternConfig;

class Port_MicrophoneBuiltIn_Kelvane : public BasicPort {
 public:
  // The record gives both sub-port lists and their defaults; a missing default, or a default
  // without configurations, is a precondition failure. The override follows the external power
  // adapter from the start (without a report: nobody knows the port yet).
  Port_MicrophoneBuiltIn_Kelvane(PhysicalDevice* inOwningDevice, std::vector<uint32_t> inExcludedFilterValues,
                                 const PortLocalizedName& inNames, const VLQBString& inUID,
                                 const TransducerDatabase& inBuiltInMicrophones);

  // Nothing for the categories 'cvcl' and 'ctty'; never a sub-port with client scope 1 or more.
  std::vector<uint32_t> CopyAvailableSubPortIDs(uint32_t inMode) const override;
  std::vector<uint32_t> CopyAvailableSubPortIDs(const CategoryMode& inCategoryMode) const override;
  // Always answers: a sub-port that is not client visible gives way to the mode's default.
  Option<uint32_t> GetClientVisibleSubPortID(uint32_t inMode) const override;
  Option<uint32_t> GetClientVisibleSubPortIDForBeamDirection(uint32_t inMode, float inDirection) const override;
  Option<float> GetBeamDirectionPreference() const override { return mBeamDirection; }
  bool SupportsBeamDirection() const override { return true; }
  void SetPreferredSubPort(uint32_t inSubPortID, bool inSkipNotification) override;
  // Without a current mode no pattern is refused for its mode.
  void SetPolarPattern(uint32_t inSubPortID, uint32_t inPolarPattern) override;
  // A pattern excluded in the mode is not stored; an unknown sub-port is logged and ignored.
  void SetPolarPattern(uint32_t inMode, uint32_t inSubPortID, uint32_t inPolarPattern);
  void ClearPreferredSubPort() override;
  // The selected pattern, else the pattern of a configuration with the beam, else the default's.
  uint32_t CopyPolarPatterns(uint32_t inSubPortID, const Option<float>& inBeamDirection) const override;
  bool HasScopeOneSubPorts() const override;
  // 'ovrd' names the microphones of the run-time selection.
  std::vector<uint32_t> CopyDataSourcesForInternalSubPortID(uint32_t inInternalID) const override;

  // Set: the internal ID of 'mc02' for its selected pattern; a port without 'mc02' logs and keeps
  // none. A change is reported as the port's 'ppup' update, told to nobody when silent.
  void SetPreferredSubPortOverride(bool inSet, bool inSilent);
  const Option<uint32_t>& GetPreferredSubPortOverride() const { return mInternalSubPortOverride; }
  // std::logic_error for a sub-port the first list lacks.
  Option<uint32_t> GetSelectedPolarPattern(uint32_t inSubPortID) const;

  // 'fdra', 'rmvc', 'vpgc', 'vpvi' and 'vpvo'.
  static bool IsVoiceProcessingChatMode(uint32_t inMode);
  // The last configuration whose beam is the direction, or null.
  static const PolarPatternConfig* FindPatternConfigForBeamDirection(float inDirection,
                                                                     const std::vector<PolarPatternConfig>& inConfigs);

 protected:
  // Sets or clears the override without reporting it; whether the port must be reported.
  bool ApplyPreferredSubPortOverride(bool inSet);

 private:
  const SubPortList& SubPortsForMode(uint32_t inMode) const;
  uint32_t SubstituteForMode(uint32_t inMode, uint32_t inActive) const;

  SubPortList mVPChatSubPorts;
  Option<float> mBeamDirection;
  std::map<uint32_t, uint32_t> mSelectedPolarPatterns;
  Option<uint32_t> mInternalSubPortOverride;
  uint32_t mDefaultSubPortID = 0;
  uint32_t mDefaultVPChatSubPortID = 0;
};

}  // namespace ox
