// The settings of one sub-port (or of a whole port) and the alternative settings of one port
// sub-type in one mode, with the rule that picks among them for a request.
// Built by the product builders inside the routing database's one-time initialisation and only
// read afterwards, from any thread but IO threads (selections allocate); no locks.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "objects/RoutingNeighbours.h"
#include "utilities/Option.h"
#include "utilities/VariType.h"

namespace ox {

class DSPChainConfig;

// Entry 0 configures the chain, entry 1 the host-side graph; an entry may be null.
using DSPChainConfigVector = std::vector<const DSPChainConfig*>;

// One property value that the routing handlers apply to the physical device behind a port.
struct DevicePropertySetting {
  // The value's tag must be u32, f32 or f64 (a precondition).
  DevicePropertySetting(const CorvailPropertyAddress& address, const VariType& value, bool recordUndo,
                        bool setSynchronously);

  CorvailPropertyAddress mAddress;
  VariType mValue;
  bool mRecordUndo;        // the handlers record an undoable action when they change it
  bool mSetSynchronously;  // the handlers wait up to 2000 ms for the change
};
using DevicePropertySettingList = std::vector<DevicePropertySetting>;

using VolumeControlSettings = Option<VariTypeMap>;

class SubPortConfiguration {
 public:
  // The DSP argument is one configuration, stored as a one-entry list.
  SubPortConfiguration(const Option<uint32_t>& subPortID, const Option<float>& minimumVolume,
                       const Option<float>& maximumVolume, const Option<float>& defaultVolume,
                       const Option<const DSPChainConfig*>& dspChainConfig,
                       const Option<const DevicePropertySettingList*>& deviceProperties,
                       const VolumeControlSettings& volumeControlSettings);
  SubPortConfiguration(const Option<uint32_t>& subPortID, const Option<float>& minimumVolume,
                       const Option<float>& maximumVolume, const Option<float>& defaultVolume,
                       const Option<DSPChainConfigVector>& dspList,
                       const Option<const DevicePropertySettingList*>& deviceProperties,
                       const VolumeControlSettings& volumeControlSettings);

  Option<uint32_t> mSubPortID;
  Option<float> mMinimumVolume;
  Option<float> mMaximumVolume;
  Option<float> mDefaultVolume;
  Option<DSPChainConfigVector> mDSPList;
  Option<const DevicePropertySettingList*> mDeviceProperties;
  VolumeControlSettings mVolumeControlSettings;

 private:
  void CheckInvariant() const;
};

using SubPortConfigurationList = std::vector<const SubPortConfiguration*>;

class SubPortConfigurationGroup {
 public:
  // Holds no configuration: only the named-setting insertion makes one of these.
  SubPortConfigurationGroup() = default;
  explicit SubPortConfigurationGroup(const SubPortConfiguration* configuration);
  // The configuration list must not be empty and the ID list must hold exactly one ID.
  SubPortConfigurationGroup(const std::vector<uint32_t>& subPortIDs, const SubPortConfigurationList& configurations);

  // Appends an alternative; the ID list stays as it is.
  void AddConfiguration(const SubPortConfiguration* configuration);
  void CheckInvariant() const;

  std::vector<uint32_t> mSubPortIDs;
  SubPortConfigurationList mConfigurations;
  std::map<int32_t, const ExtendedVolumeDescription*> mExtendedVolumeDescriptions;
};

// Port sub-type (0 = any) -> group, and mode -> those groups.
using SubPortConfigurationGroupMap = std::map<uint32_t, SubPortConfigurationGroup>;
using SubPortConfigurationGroupsByMode = std::map<uint32_t, SubPortConfigurationGroupMap>;

// Adds the mode with { 0 -> copy of the group }; a mode already present is refused.
void InsertSubPortConfigurationGroup(SubPortConfigurationGroupsByMode& groupsByMode, uint32_t mode,
                                     const SubPortConfigurationGroup* group);

// The configurations that answer the requested sub-port IDs, in request order; absent when an
// ID has none. A group whose first entry names no sub-port answers everything with that entry.
Option<SubPortConfigurationList> GetSubPortConfigurations(const SubPortConfigurationGroup& group,
                                                          const std::vector<uint32_t>& requestedSubPortIDs);

}  // namespace ox
