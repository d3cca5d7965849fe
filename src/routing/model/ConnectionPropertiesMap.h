// The settings of one connection of an abstract route, per mode, per state of the system audio
// effects and for one side of the connection, and the keys that read them.
// Filled by the product builders inside the routing database's one-time initialisation, then
// only read, on any thread but IO threads (reads allocate temporary keys and copies); no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "corvail/FourCC.h"
#include "routing/model/SubPortConfiguration.h"
#include "services/SystemAudioEffectsSettings.h"
#include "utilities/Option.h"
#include "utilities/VLStreamBasicDescription.h"

namespace ox {

constexpr uint32_t kRoutingDefaultMode = corvail::FourCC("imdf");

enum PortConfigurationSide : uint32_t {
  kPortConfigurationSide_Source = 0,
  kPortConfigurationSide_Destination = 1,
};

// Every constructor validates: a sub-type outside the known list or a mode outside the known
// list is an invariant failure.
struct PortConfigurationKey {
  PortConfigurationKey(uint32_t side, uint32_t mode, uint32_t portSubType);
  PortConfigurationKey(uint32_t side, uint32_t mode, const SystemAudioEffectsSettings& effects, uint32_t portSubType);
  PortConfigurationKey(uint32_t side, uint32_t mode, const SystemAudioEffectsSettings& effects, uint32_t portSubType,
                       const std::vector<uint32_t>& subPortIDs);

  void Validate() const;
  bool operator==(const PortConfigurationKey& other) const;

  uint32_t mSide;
  uint32_t mMode;
  SystemAudioEffectsSettings mEffects;
  uint32_t mPortSubType;
  std::vector<uint32_t> mSubPortIDs;
};

std::string PortConfigurationKeyToString(const PortConfigurationKey& key);

// The routing types' keys, made on first use.
const PortConfigurationKey& kMultiModeInputKey();     // source, 'mult', sub-type 'mult'
const PortConfigurationKey& kMultiModeOutputKey();    // destination, 'mult', sub-type 'mult'
const PortConfigurationKey& kDefaultModeOutputKey();  // destination, 'imdf', sub-type 0
const PortConfigurationKey& kDefaultModeInputKey();   // source, 'imdf', sub-type 0

// The destination key of a mode under the given effect bits, for a port sub-type.
PortConfigurationKey OutputPortKey(uint32_t mode, uint64_t effects = 0, uint32_t portSubType = 0);

// The key of the per-side maps: ordered by mode, then by the two effect bits; the value takes no part.
struct ModeAndSystemAudioEffectsSettingsCombination {
  explicit ModeAndSystemAudioEffectsSettingsCombination(const PortConfigurationKey& key);
  bool operator<(const ModeAndSystemAudioEffectsSettingsCombination& other) const;

  uint32_t mMode;
  uint64_t mEffectFlags;
  uint32_t mEffectsValue;
};

class ConnectionPropertiesMap {
 public:
  struct PortProperties {
    Option<uint32_t> mPreferredNumVirtualChannels;
    Option<uint32_t> mForcedNumVirtualChannels;
    ChannelLayoutPtr mForcedChannelLayout;
    Option<uint32_t> mVolumeCurveTransferFunction;
    Option<uint32_t> mFixedBlockSize;
    SubPortConfigurationGroupMap mSubPortConfigurationGroups;
  };
  // Per-connection record of a mode; the engine reads the associated port type of 'imdf'.
  struct ConnectionProperties {
    uint32_t mAssociatedPortType = corvail::FourCC("pnul");
  };
  using SideMap = std::map<ModeAndSystemAudioEffectsSettingsCombination, PortProperties>;

  ConnectionPropertiesMap() = default;
  ConnectionPropertiesMap(const PortConfigurationKey& key, const SubPortConfiguration* configuration);
  explicit ConnectionPropertiesMap(const SubPortConfigurationGroupsByMode* groupsByMode);
  ConnectionPropertiesMap(const ConnectionPropertiesMap&) = delete;
  ConnectionPropertiesMap& operator=(const ConnectionPropertiesMap&) = delete;

  // At most one side holds entries.
  void Validate() const;

  void InsertPortProperty(const PortConfigurationKey& key, const SubPortConfiguration* configuration);
  void InsertPortPropertyForKey(const PortConfigurationKey& key, const SubPortConfiguration* configuration);
  void AssignSubPortConfigurationGroups(const SubPortConfigurationGroupsByMode* groupsByMode);
  void InsertPreferredNumVirtualChannels(uint32_t count);
  void InsertForcedNumVirtualChannels(const PortConfigurationKey& key, uint32_t count);
  void InsertForcedChannelLayoutForTag(const PortConfigurationKey& key);
  void InsertOptionalPortSetting(uint32_t volumeCurveTransferFunction);
  void InsertNamedPortSetting(const PortConfigurationKey& key, const ExtendedVolumeDescription* description,
                              int32_t type);
  // Set once per mode; 'pnul' names no port.
  void InsertAssociatedPortType(uint32_t mode, uint32_t portType);

  Option<float> GetDefaultVolumeDecibels(const PortConfigurationKey& key) const;
  Option<float> GetMaximumVolumeDecibels(const PortConfigurationKey& key) const;
  Option<float> GetMinimumVolumeDecibels(const PortConfigurationKey& key) const;
  const DevicePropertySettingList* GetDeviceProperties(const PortConfigurationKey& key) const;
  // The process-wide empty value (absent) when nothing is found.
  const VolumeControlSettings& GetVolumeControlSettings(const PortConfigurationKey& key) const;
  Option<DSPChainConfigVector> GetDSPListVector(const PortConfigurationKey& key) const;
  const ExtendedVolumeDescription* GetExtendedVolumeDescription(const PortConfigurationKey& key, int32_t type) const;
  Option<uint32_t> GetPreferredNumVirtualChannels(const PortConfigurationKey& key) const;
  Option<uint32_t> GetForcedNumVirtualChannels(const PortConfigurationKey& key) const;
  const CorvailChannelLayout* GetForcedChannelLayout(const PortConfigurationKey& key) const;
  Option<uint32_t> GetVolumeCurveTransferFunction(const PortConfigurationKey& key) const;
  Option<uint32_t> GetFixedBlockSize(const PortConfigurationKey& key) const;
  // The port type of the 'imdf' record unless it is 'pnul'.
  Option<uint32_t> GetAssociatedPortType() const;

  const SideMap& GetSide(uint32_t side) const { return side == kPortConfigurationSide_Source ? mSource : mDestination; }
  const std::map<uint32_t, ConnectionProperties>& GetConnectionProperties() const { return mConnectionProperties; }

 private:
  friend std::vector<uint32_t> FindModeSettingsWithSecondaryFallback(const ConnectionPropertiesMap& map,
                                                                     const PortConfigurationKey& key);
  SideMap& MutableSide(uint32_t side) { return side == kPortConfigurationSide_Source ? mSource : mDestination; }
  PortProperties& EntryFor(const PortConfigurationKey& key);
  const PortProperties* FindEntry(const PortConfigurationKey& key) const;
  template <class Result, class Pick>
  Result ReadSubPortSetting(const PortConfigurationKey& key, bool retrySubTypeZero, Pick pick) const;
  template <class Result, class Pick>
  Result ReadPortProperty(const PortConfigurationKey& key, const char* fallbackFormat, Pick pick) const;

  SideMap mSource;
  SideMap mDestination;
  std::map<uint32_t, ConnectionProperties> mConnectionProperties;
};

// The sub-port ID list of the group for the key (no sub-port IDs allowed in the key); empty when
// the mode has groups but neither the sub-type nor 0 has one.
std::vector<uint32_t> FindModeSettingsWithSecondaryFallback(const ConnectionPropertiesMap& map,
                                                            const PortConfigurationKey& key);

// Every connection without settings of its own refers to this one.
const ConnectionPropertiesMap& kEmptyConnectionPropertiesMap();

}  // namespace ox
