/*
 * Checks and stores sub-port settings, groups them as alternatives and picks the ones that answer
 * a request. Both configuration constructors end in the same volume check, so an inconsistent
 * range is caught at construction. Groups refer to configurations by plain pointer and own none of
 * them, so the configurations must outlive every group and every selection made from it. A filled
 * group is copied into the per-mode map, and GetSubPortConfigurations later reads a group without
 * changing it.
 */
#include "routing/model/SubPortConfiguration.h"

#include <stdexcept>

#include "utilities/StringUtilities.h"

namespace ox {

DevicePropertySetting::DevicePropertySetting(const CorvailPropertyAddress& address, const VariType& value,
                                             bool recordUndo, bool setSynchronously)
    : mAddress(address), mValue(value), mRecordUndo(recordUndo), mSetSynchronously(setSynchronously) {
  // The tag is read from the stored copy and must be one of three numeric kinds; any other kind of
  // value is refused here, before a handler could meet it.
  const uint32_t tag = mValue.GetType();
  OX_PRECONDITION(kLogArea_Utilities, tag == kVariTypeUInt32 || tag == kVariTypeFloat32 || tag == kVariTypeFloat64);
}

// Wraps the single chain and delegates. An absent option stays absent and does not become an empty
// list, while a present option always yields exactly one entry, even when the pointer in it is
// null.
SubPortConfiguration::SubPortConfiguration(const Option<uint32_t>& subPortID, const Option<float>& minimumVolume,
                                           const Option<float>& maximumVolume, const Option<float>& defaultVolume,
                                           const Option<const DSPChainConfig*>& dspChainConfig,
                                           const Option<const DevicePropertySettingList*>& deviceProperties,
                                           const VolumeControlSettings& volumeControlSettings)
    : SubPortConfiguration(subPortID, minimumVolume, maximumVolume, defaultVolume,
                           dspChainConfig ? Option<DSPChainConfigVector>(DSPChainConfigVector{dspChainConfig.Value()})
                                          : Option<DSPChainConfigVector>(),
                           deviceProperties, volumeControlSettings) {}

SubPortConfiguration::SubPortConfiguration(const Option<uint32_t>& subPortID, const Option<float>& minimumVolume,
                                           const Option<float>& maximumVolume, const Option<float>& defaultVolume,
                                           const Option<DSPChainConfigVector>& dspList,
                                           const Option<const DevicePropertySettingList*>& deviceProperties,
                                           const VolumeControlSettings& volumeControlSettings)
    : mSubPortID(subPortID),
      mMinimumVolume(minimumVolume),
      mMaximumVolume(maximumVolume),
      mDefaultVolume(defaultVolume),
      mDSPList(dspList),
      mDeviceProperties(deviceProperties),
      mVolumeControlSettings(volumeControlSettings) {
  CheckInvariant();
}

// Each pair is compared only when both values are present, so a lone minimum or default passes.
// Equal values are allowed. With minimum 0.2, maximum 0.8 and default 0.9 the first two checks
// hold and the third fails. A NaN fails any comparison it takes part in.
void SubPortConfiguration::CheckInvariant() const {
  if (mMinimumVolume && mMaximumVolume) {
    OX_INVARIANT(kLogArea_Utilities, mMinimumVolume.Value() <= mMaximumVolume.Value());
  }
  if (mDefaultVolume && mMinimumVolume) {
    OX_INVARIANT(kLogArea_Utilities, mDefaultVolume.Value() >= mMinimumVolume.Value());
  }
  if (mDefaultVolume && mMaximumVolume) {
    OX_INVARIANT(kLogArea_Utilities, mDefaultVolume.Value() <= mMaximumVolume.Value());
  }
}

// A configuration without a sub-port ID leaves the ID list empty, so here the list holds either no
// ID or one.
SubPortConfigurationGroup::SubPortConfigurationGroup(const SubPortConfiguration* configuration) {
  OX_PRECONDITION(kLogArea_Utilities, configuration != nullptr);
  if (configuration->mSubPortID) mSubPortIDs.push_back(configuration->mSubPortID.Value());
  mConfigurations.push_back(configuration);
}

// Several configurations may share the single ID. The ID is not compared with the IDs that the
// configurations carry themselves.
SubPortConfigurationGroup::SubPortConfigurationGroup(const std::vector<uint32_t>& subPortIDs,
                                                     const SubPortConfigurationList& configurations)
    : mSubPortIDs(subPortIDs), mConfigurations(configurations) {
  OX_PRECONDITION(kLogArea_Utilities, !mConfigurations.empty());
  OX_PRECONDITION(kLogArea_Utilities, mSubPortIDs.size() == 1);
}

void SubPortConfigurationGroup::AddConfiguration(const SubPortConfiguration* configuration) {
  OX_PRECONDITION(kLogArea_Utilities, configuration != nullptr);
  mConfigurations.push_back(configuration);
  CheckInvariant();
}

// A default-constructed group does not satisfy this until a configuration has been added.
void SubPortConfigurationGroup::CheckInvariant() const {
  OX_INVARIANT(kLogArea_Utilities, !mConfigurations.empty());
}

void InsertSubPortConfigurationGroup(SubPortConfigurationGroupsByMode& groupsByMode, uint32_t mode,
                                     const SubPortConfigurationGroup* group) {
  OX_PRECONDITION(kLogArea_Utilities, group != nullptr);
  // The test has to come before the assignment below, because operator[] would silently replace
  // the groups already filed under the mode.
  OX_THROW_IF(kLogArea_RoutingUtilities, groupsByMode.count(mode) != 0, std::logic_error,
              "Attempting to insert a SubPortConfigurationGroup for an existing mode \"%s\"",
              FourCCToString(mode).c_str());
  // The group is copied under sub-type 0, so alternatives added to the original afterwards do not
  // show up in the map. The copy still points at the same configurations.
  groupsByMode[mode] = SubPortConfigurationGroupMap{{0u, *group}};
}

// Take a group with entries for IDs 1 and 2. Request {2, 1} gives both entries in that order, {2,
// 3} gives an absent result and an empty request gives the entry for 1. If the first entry had no
// ID, all three requests would give that entry alone, even if a later entry named ID 2. A present
// result therefore holds at least one configuration.
Option<SubPortConfigurationList> GetSubPortConfigurations(const SubPortConfigurationGroup& group,
                                                          const std::vector<uint32_t>& requestedSubPortIDs) {
  // Must run first, since front() on an empty list is undefined.
  group.CheckInvariant();
  const SubPortConfiguration* first = group.mConfigurations.front();
  const bool firstIsDefault = !first->mSubPortID;
  if (firstIsDefault) {
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                    "Returned the first SubPortConfiguration entry using the rule that if the first entry has no "
                    "sub-port ID, it is the default for the SubPortConfigurationGroup.");
  }
  if (!firstIsDefault && !requestedSubPortIDs.empty()) {
    SubPortConfigurationList selection;
    for (uint32_t requested : requestedSubPortIDs) {
      const SubPortConfiguration* match = nullptr;
      // The first entry with the ID wins, so a later duplicate in the group is never selected. An
      // ID requested twice appears twice in the selection.
      for (const SubPortConfiguration* candidate : group.mConfigurations) {
        if (candidate->mSubPortID && candidate->mSubPortID.Value() == requested) {
          match = candidate;
          break;
        }
      }
      // One unmatched ID voids the whole request: the matches collected so far are dropped, and
      // the IDs the group does offer are logged to help find the wrong entry.
      if (match == nullptr) {
        OX_LOG_WARNING(kLogArea_RoutingUtilities,
                       "Unable to locate a SubPortConfiguration for sub-port '%s'. Returning failure. Is this an "
                       "error in the database?",
                       FourCCToString(requested).c_str());
        for (const SubPortConfiguration* candidate : group.mConfigurations) {
          if (candidate->mSubPortID) {
            OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "SubPortID: %s",
                            FourCCToString(candidate->mSubPortID.Value()).c_str());
          }
        }
        return Option<SubPortConfigurationList>();
      }
      selection.push_back(match);
    }
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Returned all SubPortConfiguration entries for the SubPortGroup %s.",
                    FourCCListToString(requestedSubPortIDs).c_str());
    return Option<SubPortConfigurationList>(std::move(selection));
  }
  if (requestedSubPortIDs.empty()) {
    OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                    "Returned the first SubPortConfiguration entry using the rule that if requested SubPortGroup is "
                    "empty, use the first entry.");
  }
  // Reached when the first entry is the default, when nothing specific was requested, or both; in
  // the last case both messages are logged and the result is the same.
  return Option<SubPortConfigurationList>(SubPortConfigurationList{first});
}

}  // namespace ox
