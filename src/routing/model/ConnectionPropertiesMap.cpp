/*
 * Stores the tuning of one end of a connection and answers lookups by loosening the key until a
 * value turns up. Inserts reduce a key to its mode and two effect bits and file the setting in the
 * source map or the destination map, of which at most one may have entries. Reads look for that
 * entry, then for the one with effects off, and finally start again in the default mode; settings
 * kept per sub type may also fall back to sub type 0. Forced channel count and forced layout are
 * cross-checked on insertion, whichever comes first.
 */
#include "routing/model/ConnectionPropertiesMap.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>

#include "utilities/StringUtilities.h"

namespace ox {

namespace {

constexpr uint32_t kMultiCode = corvail::FourCC("mult");
// The low 16 bits are the channel count: 0xF0100006 & 0xFFFF = 6. The room below must be at least
// that count, or the fill returns the bad-size error.
constexpr uint32_t kForcedChannelLayoutTag = 0xF0100006;
constexpr uint32_t kForcedChannelLayoutRoom = 6;

// Sub types accepted on either side. Sub type 0 is not listed because Validate admits it
// separately. A key with a sub type missing here breaks the invariant in its constructor, so a new
// one must be added before it is used.
constexpr uint32_t kValidPortSubTypes[] = {
    corvail::FourCC("Hkw1"), corvail::FourCC("Hkw2"), corvail::FourCC("Hdft"), corvail::FourCC("aa2d"),
    corvail::FourCC("ahfp"), corvail::FourCC("aull"), corvail::FourCC("zm04"), corvail::FourCC("zm05"),
    corvail::FourCC("zm06"), corvail::FourCC("zm07"), corvail::FourCC("zm08"), corvail::FourCC("ckfp"),
    corvail::FourCC("hdft"), corvail::FourCC("ht47"), corvail::FourCC("iqvl"), corvail::FourCC("jkw4"),
    corvail::FourCC("mult"), corvail::FourCC("usbD"), corvail::FourCC("wdef"), corvail::FourCC("wt47"),
};
constexpr uint32_t kDestinationOnlyPortSubType = corvail::FourCC("rhac");

// A mode has to be listed here before a key can be constructed with it. The search is linear, so
// the order of the list does not matter.
constexpr uint32_t kValidModes[] = {
    corvail::FourCC("becn"), corvail::FourCC("fdra"), corvail::FourCC("gmct"), corvail::FourCC("hacc"),
    corvail::FourCC("imdf"), corvail::FourCC("imlp"), corvail::FourCC("imoc"), corvail::FourCC("imvc"),
    corvail::FourCC("imvr"), corvail::FourCC("mcam"), corvail::FourCC("mcdf"), corvail::FourCC("mcmv"),
    corvail::FourCC("movp"), corvail::FourCC("msmt"), corvail::FourCC("mult"), corvail::FourCC("raw "),
    corvail::FourCC("rmvc"), corvail::FourCC("sosn"), corvail::FourCC("spkn"), corvail::FourCC("sppl"),
    corvail::FourCC("spre"), corvail::FourCC("vhst"), corvail::FourCC("vlss"), corvail::FourCC("vmsg"),
    corvail::FourCC("vpgc"), corvail::FourCC("vpvi"), corvail::FourCC("vpvo"), corvail::FourCC("vprm"),
    corvail::FourCC("vrcg"), corvail::FourCC("vrnb"), corvail::FourCC("vrom"), corvail::FourCC("webc"),
};

template <size_t N>
bool Contains(const uint32_t (&codes)[N], uint32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The host framework has no channel-layout-for-tag query yet; this fills the tag's ordered
// channel descriptions (labels 1..n) the way that query would.
CorvailStatus FillChannelLayoutForTag(uint32_t tag, uint32_t ioDataSize, CorvailChannelLayout* layout) {
  const uint32_t channels = tag & 0xFFFF;
  if (channels == 0) return kCorvailFormatUnknownFormatError;
  // The size is checked before the first write, since the descriptions run past the fixed part of
  // the structure. For 6 channels the buffer must hold the header and 6 descriptions.
  if (ioDataSize < CorvailChannelLayoutSize(channels)) return kCorvailHardwareBadPropertySizeError;
  layout->mChannelLayoutTag = tag;
  layout->mChannelBitmap = 0;
  layout->mNumberChannelDescriptions = channels;
  for (uint32_t index = 0; index < channels; ++index) {
    CorvailChannelDescription& description = layout->mChannelDescriptions[index];
    description.mChannelLabel = index + 1;
    description.mChannelFlags = 0;
    description.mCoordinates[0] = description.mCoordinates[1] = description.mCoordinates[2] = 0.0f;
  }
  return 0;
}

// Changes only the mode. Effects, sub type and sub port IDs are kept, so the effects-off and sub
// type 0 fallbacks get a second chance in the default mode.
PortConfigurationKey WithDefaultMode(const PortConfigurationKey& key) {
  PortConfigurationKey secondary = key;
  secondary.mMode = kRoutingDefaultMode;
  return secondary;
}

}  // namespace

PortConfigurationKey::PortConfigurationKey(uint32_t side, uint32_t mode, uint32_t portSubType)
    : PortConfigurationKey(side, mode, GetDefaultSystemAudioEffectsSettings(), portSubType, {}) {}

PortConfigurationKey::PortConfigurationKey(uint32_t side, uint32_t mode, const SystemAudioEffectsSettings& effects,
                                           uint32_t portSubType)
    : PortConfigurationKey(side, mode, effects, portSubType, {}) {}

// The shorter constructors delegate to this one, so each newly built key is validated once.
// Copies, and fields assigned afterwards, are not checked again.
PortConfigurationKey::PortConfigurationKey(uint32_t side, uint32_t mode, const SystemAudioEffectsSettings& effects,
                                           uint32_t portSubType, const std::vector<uint32_t>& subPortIDs)
    : mSide(side), mMode(mode), mEffects(effects), mPortSubType(portSubType), mSubPortIDs(subPortIDs) {
  Validate();
}

void PortConfigurationKey::Validate() const {
  const bool subTypeValid = mPortSubType == 0 || Contains(kValidPortSubTypes, mPortSubType) ||
                            (mSide == kPortConfigurationSide_Destination && mPortSubType == kDestinationOnlyPortSubType);
  OX_INVARIANT(kLogArea_Utilities, subTypeValid);
  OX_INVARIANT(kLogArea_Utilities, Contains(kValidModes, mMode));
}

// Compares the complete effect flags and value, so it is stricter than the map's index: two
// unequal keys can still reach the same entry.
bool PortConfigurationKey::operator==(const PortConfigurationKey& other) const {
  return mSide == other.mSide && mMode == other.mMode && mEffects.mEffectFlags == other.mEffects.mEffectFlags &&
         mEffects.mValue == other.mEffects.mValue && mPortSubType == other.mPortSubType &&
         mSubPortIDs == other.mSubPortIDs;
}

std::string PortConfigurationKeyToString(const PortConfigurationKey& key) {
  std::string text = "[ ";
  text += key.mSide == kPortConfigurationSide_Destination ? "dst; " : "src; ";
  text += FourCCToString(key.mMode) + "; ";
  text += SystemAudioEffectsSettingsToString(key.mEffects) + "; ";
  text += (key.mPortSubType == 0 ? std::string("None") : FourCCToString(key.mPortSubType)) + "; ";
  text += FourCCListToString(key.mSubPortIDs) + " ]";
  return text;
}

// Built on the first call, so it can be used while other static objects are being initialised, and
// C++ makes that first construction thread-safe.
const PortConfigurationKey& kMultiModeInputKey() {
  static const PortConfigurationKey sKey(kPortConfigurationSide_Source, kMultiCode, kMultiCode);
  return sKey;
}

const PortConfigurationKey& kMultiModeOutputKey() {
  static const PortConfigurationKey sKey(kPortConfigurationSide_Destination, kMultiCode, kMultiCode);
  return sKey;
}

// Sub type 0 stands for the port as a whole. Settings that do not depend on mode or sub type are
// filed under this key.
const PortConfigurationKey& kDefaultModeOutputKey() {
  static const PortConfigurationKey sKey(kPortConfigurationSide_Destination, kRoutingDefaultMode, 0);
  return sKey;
}

const PortConfigurationKey& kDefaultModeInputKey() {
  static const PortConfigurationKey sKey(kPortConfigurationSide_Source, kRoutingDefaultMode, 0);
  return sKey;
}

PortConfigurationKey OutputPortKey(uint32_t mode, uint64_t effects, uint32_t portSubType) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, mode, SystemAudioEffectsSettings{effects, 0},
                              portSubType);
}

// Only the late night and volume limit bits choose an entry. Keys that differ in other effect bits
// share one, because those bits are masked off here.
ModeAndSystemAudioEffectsSettingsCombination::ModeAndSystemAudioEffectsSettingsCombination(
    const PortConfigurationKey& key)
    : mMode(key.mMode),
      mEffectFlags(key.mEffects.mEffectFlags & (kSystemAudioEffect_LateNightMode | kSystemAudioEffect_VolumeLimit)),
      mEffectsValue(key.mEffects.mValue) {}

// The effects value takes no part in the order, so keys with the same mode and masked bits but
// different values find the same entry.
bool ModeAndSystemAudioEffectsSettingsCombination::operator<(
    const ModeAndSystemAudioEffectsSettingsCombination& other) const {
  if (mMode != other.mMode) return mMode < other.mMode;
  return mEffectFlags < other.mEffectFlags;
}

ConnectionPropertiesMap::ConnectionPropertiesMap(const PortConfigurationKey& key,
                                                 const SubPortConfiguration* configuration) {
  InsertPortProperty(key, configuration);
  Validate();
}

ConnectionPropertiesMap::ConnectionPropertiesMap(const SubPortConfigurationGroupsByMode* groupsByMode) {
  AssignSubPortConfigurationGroups(groupsByMode);
  Validate();
}

// A map describes one end of a connection, so filling both sides breaks the invariant. Inserts
// call this after EntryFor, because that call may have just added the first entry of a side.
void ConnectionPropertiesMap::Validate() const {
  OX_INVARIANT(kLogArea_Utilities, mSource.empty() || mDestination.empty());
}

ConnectionPropertiesMap::PortProperties& ConnectionPropertiesMap::EntryFor(const PortConfigurationKey& key) {
  // Creates the entry when it is missing, so reads must use FindEntry instead. A new entry with an
  // effect bit also hides the effects-off entry of its mode from later lookups, even for settings
  // it does not hold.
  return MutableSide(key.mSide)[ModeAndSystemAudioEffectsSettingsCombination(key)];
}

// The entry (mode, effect bits); only when the side has none and some effect is on, the mode's
// entry with the effects off. An entry found is used even when it lacks what is asked for.
const ConnectionPropertiesMap::PortProperties* ConnectionPropertiesMap::FindEntry(
    const PortConfigurationKey& key) const {
  const SideMap& side = GetSide(key.mSide);
  const ModeAndSystemAudioEffectsSettingsCombination combination(key);
  auto entry = side.find(combination);
  // The bits are dropped together, not one by one. A key with both late night and volume limit
  // goes straight to the entry with neither; entries with just one of the two are not tried.
  if (entry == side.end() && combination.mEffectFlags != 0) {
    PortConfigurationKey effectsOff = key;
    effectsOff.mEffects.mEffectFlags = 0;
    entry = side.find(ModeAndSystemAudioEffectsSettingsCombination(effectsOff));
  }
  return entry == side.end() ? nullptr : &entry->second;
}

void ConnectionPropertiesMap::InsertPortProperty(const PortConfigurationKey& key,
                                                 const SubPortConfiguration* configuration) {
  OX_PRECONDITION(kLogArea_Utilities, configuration != nullptr);
  // A sub port ID is allowed in the key but does not affect where the configuration is filed; the
  // group is chosen by sub type alone.
  OX_PRECONDITION(kLogArea_Utilities, key.mSubPortIDs.size() <= 1);
  OX_PRECONDITION(kLogArea_Utilities, !(key == kMultiModeInputKey()));
  SubPortConfigurationGroupMap& groups = EntryFor(key).mSubPortConfigurationGroups;
  const auto group = groups.find(key.mPortSubType);
  // A second configuration for the same sub type joins the existing group instead of replacing it,
  // so descriptions already stored in that group survive.
  if (group != groups.end()) {
    group->second.AddConfiguration(configuration);
  } else {
    groups.emplace(key.mPortSubType, SubPortConfigurationGroup(configuration));
  }
  Validate();
}

// Entry point limited to destination keys; the filing itself is left to InsertPortProperty.
void ConnectionPropertiesMap::InsertPortPropertyForKey(const PortConfigurationKey& key,
                                                       const SubPortConfiguration* configuration) {
  OX_PRECONDITION(kLogArea_Utilities, configuration != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, key.mSide == kPortConfigurationSide_Destination);
  InsertPortProperty(key, configuration);
}

void ConnectionPropertiesMap::AssignSubPortConfigurationGroups(const SubPortConfigurationGroupsByMode* groupsByMode) {
  OX_PRECONDITION(kLogArea_Utilities, groupsByMode != nullptr);
  for (const auto& [mode, groups] : *groupsByMode) {
    // The groups are filed on the source side with the default effects, and each mode's previous
    // groups are replaced, not merged. Other settings in the entry, such as a forced channel
    // count, stay. Building the key also validates the mode.
    EntryFor(PortConfigurationKey(kPortConfigurationSide_Source, mode, 0)).mSubPortConfigurationGroups = groups;
  }
  Validate();
}

void ConnectionPropertiesMap::InsertPreferredNumVirtualChannels(uint32_t count) {
  // Filed under the default output mode, so a read in another mode reaches it through the fallback
  // unless that mode has a count of its own. Source keys do not see it.
  EntryFor(kDefaultModeOutputKey()).mPreferredNumVirtualChannels.SetValue(count);
  Validate();
}

void ConnectionPropertiesMap::InsertForcedNumVirtualChannels(const PortConfigurationKey& key, uint32_t count) {
  // The count belongs to the whole entry, so a key naming a sub type or sub port would suggest a
  // distinction that is not stored.
  OX_PRECONDITION(kLogArea_Utilities, key.mPortSubType == 0);
  OX_PRECONDITION(kLogArea_Utilities, key.mSubPortIDs.empty());
  PortProperties& entry = EntryFor(key);
  entry.mForcedNumVirtualChannels.SetValue(count);
  Validate();
  // Covers the case where the layout was inserted first. With the 6-channel layout in place a
  // count of 6 is accepted and a count of 2 throws. In the other order
  // InsertForcedChannelLayoutForTag makes the same comparison.
  if (entry.mForcedChannelLayout) {
    const uint32_t layoutChannels = entry.mForcedChannelLayout->mChannelLayoutTag & 0xFFFF;
    OX_THROW_IF(kLogArea_RoutingUtilities, layoutChannels != count, std::logic_error,
                "Attempting to InsertForcedNumVirtualChannels %u which doesn't match the ForcedChannelLayout channel "
                "count %u",
                count, layoutChannels);
  }
}

void ConnectionPropertiesMap::InsertForcedChannelLayoutForTag(const PortConfigurationKey& key) {
  OX_PRECONDITION(kLogArea_Utilities, key.mPortSubType == 0);
  OX_PRECONDITION(kLogArea_Utilities, key.mSubPortIDs.empty());
  const uint32_t layoutSize = static_cast<uint32_t>(CorvailChannelLayoutSize(kForcedChannelLayoutRoom));
  // The structure ends in a variable number of descriptions, so it is allocated by byte size
  // instead of with new.
  ChannelLayoutPtr layout(static_cast<CorvailChannelLayout*>(std::calloc(1, layoutSize)));
  if (!layout) throw std::bad_alloc();
  // With the present constants this returns 0, as the tag's count of 6 is nonzero and the buffer
  // has room for 6 descriptions.
  const CorvailStatus status = FillChannelLayoutForTag(kForcedChannelLayoutTag, layoutSize, layout.get());
  if (status == kCorvailFormatUnknownFormatError) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities,
                   "CorvailFormatGetProperty(kCorvailFormatProperty_ChannelLayoutForTag,..,) returned "
                   "kCorvailFormatUnknownFormatError.");
  } else {
    OX_THROW_IF(kLogArea_RoutingUtilities, status != 0, std::logic_error,
                "CorvailFormatGetProperty(kCorvailFormatProperty_ChannelLayoutForTag,..,) returned error %d",
                static_cast<int>(status));
  }
  // The entry is fetched only once the layout is complete, so a failed allocation or fill leaves
  // the map unchanged.
  PortProperties& entry = EntryFor(key);
  entry.mForcedChannelLayout = std::move(layout);
  Validate();
  const uint32_t tagChannels = kForcedChannelLayoutTag & 0xFFFF;
  // Without an earlier count the layout supplies it, here 6, so that later reads of forced count
  // and forced layout agree. An existing count is never overwritten, only compared, and a stored 2
  // would throw.
  if (!entry.mForcedNumVirtualChannels) {
    entry.mForcedNumVirtualChannels.SetValue(tagChannels);
    return;
  }
  const uint32_t stored = entry.mForcedNumVirtualChannels.Value();
  OX_THROW_IF(kLogArea_RoutingUtilities, stored != tagChannels, std::logic_error,
              "Attempting to InsertForcedChannelLayoutForTag with %u channels which doesn't match the "
              "ForcedNumVirtualChannels channel count %u",
              tagChannels, stored);
}

void ConnectionPropertiesMap::InsertOptionalPortSetting(uint32_t volumeCurveTransferFunction) {
  // Like the preferred channel count, this is filed under the default output mode and found from
  // other modes by fallback.
  EntryFor(kDefaultModeOutputKey()).mVolumeCurveTransferFunction.SetValue(volumeCurveTransferFunction);
  Validate();
}

void ConnectionPropertiesMap::InsertNamedPortSetting(const PortConfigurationKey& key,
                                                     const ExtendedVolumeDescription* description, int32_t type) {
  OX_PRECONDITION(kLogArea_Utilities, description != nullptr);
  OX_PRECONDITION(kLogArea_Utilities, key.mSubPortIDs.empty());
  // Creates the group when the sub type has none yet, so a description can be stored before any
  // configuration is inserted for it.
  SubPortConfigurationGroup& group = EntryFor(key).mSubPortConfigurationGroups[key.mPortSubType];
  // One description is allowed per type within a group. A second is refused, not swapped in,
  // because readers may already hold the pointer to the first.
  OX_PRECONDITION(kLogArea_Utilities, group.mExtendedVolumeDescriptions.count(type) == 0);
  group.mExtendedVolumeDescriptions.emplace(type, description);
  Validate();
}

void ConnectionPropertiesMap::InsertAssociatedPortType(uint32_t mode, uint32_t portType) {
  // Each mode takes one associated port type, and a repeated insert fails the precondition.
  // GetAssociatedPortType reads only the record of the default mode.
  OX_PRECONDITION(kLogArea_Utilities, mConnectionProperties.count(mode) == 0);
  mConnectionProperties[mode].mAssociatedPortType = portType;
}

// Searches per sub type settings from most to least specific. For mode M and sub type S with the
// retry on, the order is (M, S), (M, 0), (default, S), (default, 0). The pick function gets the
// configurations selected for the key's sub port IDs and returns an empty result to keep the
// search going.
template <class Result, class Pick>
Result ConnectionPropertiesMap::ReadSubPortSetting(const PortConfigurationKey& key, bool retrySubTypeZero,
                                                   Pick pick) const {
  Validate();
  if (const PortProperties* entry = FindEntry(key)) {
    const SubPortConfigurationGroupMap& groups = entry->mSubPortConfigurationGroups;
    std::vector<uint32_t> subTypes{key.mPortSubType};
    // Sub type 0 is added only when the key asks for another one, which avoids searching the same
    // group twice.
    if (retrySubTypeZero && key.mPortSubType != 0) subTypes.push_back(0);
    for (const uint32_t subType : subTypes) {
      const auto group = groups.find(subType);
      if (group == groups.end()) continue;
      const Option<SubPortConfigurationList> selection = GetSubPortConfigurations(group->second, key.mSubPortIDs);
      if (!selection) continue;
      Result found = pick(selection.Value());
      // For an Option this tests presence and not the number inside, so a volume of 0 dB counts as
      // found and ends the search.
      if (found) return found;
    }
  }
  // Ends the recursion. The call below switches to the default mode, so the function calls itself
  // at most once.
  if (key.mMode == kRoutingDefaultMode) return Result();
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                  "Did not find entry for current mode: %s, looking in secondary mode: %s instead.",
                  FourCCToString(key.mMode).c_str(), FourCCToString(kRoutingDefaultMode).c_str());
  return ReadSubPortSetting<Result>(WithDefaultMode(key), retrySubTypeZero, pick);
}

// Counterpart of ReadSubPortSetting for values held by the entry as a whole; sub type and sub port
// IDs play no part. If an entry for (M, volume limit) exists without the value, the next place
// searched is the default mode, even when (M, no effects) has it.
template <class Result, class Pick>
Result ConnectionPropertiesMap::ReadPortProperty(const PortConfigurationKey& key, const char* fallbackFormat,
                                                 Pick pick) const {
  Validate();
  if (const PortProperties* entry = FindEntry(key)) {
    Result found = pick(*entry);
    if (found) return found;
  }
  if (key.mMode == kRoutingDefaultMode) return Result();
  // The format arrives as an argument, hence the direct call and the silenced warning. It must
  // contain exactly two %s, first for the current mode and then for the secondary one. The strings
  // are built only when the line will be logged.
  if (OX_LOG_ENABLED(kLogLevel_Minutiae, kLogArea_RoutingUtilities)) {
    const std::string mode = FourCCToString(key.mMode);
    const std::string secondary = FourCCToString(kRoutingDefaultMode);
    const LogScope* scope = ChooseLogScope(kLogArea_RoutingUtilities);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    EmitLogLine(scope, kLogLevel_Minutiae, SourceFileName(__FILE__), __LINE__, fallbackFormat, mode.c_str(),
                secondary.c_str());
#pragma GCC diagnostic pop
  }
  return ReadPortProperty<Result>(WithDefaultMode(key), fallbackFormat, pick);
}

namespace {

// Builds a pick function for one optional field. It returns the value from the first configuration
// in the selection that has it set, or an empty value, which makes ReadSubPortSetting go on.
template <class Field>
auto FirstWith(Field field) {
  return [field](const SubPortConfigurationList& selection) {
    using Value = std::decay_t<decltype(selection.front()->*field)>;
    for (const SubPortConfiguration* configuration : selection) {
      if (configuration->*field) return Value(configuration->*field);
    }
    return Value();
  };
}

}  // namespace

// Default, maximum and minimum are looked up independently, so the three may come from different
// configurations, sub types or modes.
Option<float> ConnectionPropertiesMap::GetDefaultVolumeDecibels(const PortConfigurationKey& key) const {
  return ReadSubPortSetting<Option<float>>(key, true, FirstWith(&SubPortConfiguration::mDefaultVolume));
}

Option<float> ConnectionPropertiesMap::GetMaximumVolumeDecibels(const PortConfigurationKey& key) const {
  return ReadSubPortSetting<Option<float>>(key, true, FirstWith(&SubPortConfiguration::mMaximumVolume));
}

Option<float> ConnectionPropertiesMap::GetMinimumVolumeDecibels(const PortConfigurationKey& key) const {
  return ReadSubPortSetting<Option<float>>(key, true, FirstWith(&SubPortConfiguration::mMinimumVolume));
}

const DevicePropertySettingList* ConnectionPropertiesMap::GetDeviceProperties(const PortConfigurationKey& key) const {
  return ReadSubPortSetting<const DevicePropertySettingList*>(
      key, true, [](const SubPortConfigurationList& selection) -> const DevicePropertySettingList* {
        for (const SubPortConfiguration* configuration : selection) {
          // A field that is set but holds a null pointer yields null, which the search treats as
          // not found and continues with the next sub type or mode.
          if (configuration->mDeviceProperties) return configuration->mDeviceProperties.Value();
        }
        return nullptr;
      });
}

const VolumeControlSettings& ConnectionPropertiesMap::GetVolumeControlSettings(const PortConfigurationKey& key) const {
  static const VolumeControlSettings sEmpty;
  // The retry is off, so a sub type without settings goes straight to the same sub type in the
  // default mode and never to sub type 0.
  const VolumeControlSettings* found = ReadSubPortSetting<const VolumeControlSettings*>(
      key, false, [](const SubPortConfigurationList& selection) -> const VolumeControlSettings* {
        for (const SubPortConfiguration* configuration : selection) {
          // The address points into the configuration itself and not into the temporary selection,
          // so it stays valid after the lookup returns.
          if (configuration->mVolumeControlSettings) return &configuration->mVolumeControlSettings;
        }
        return nullptr;
      });
  // Callers always get a usable reference; when nothing is found it is the shared empty object.
  return found != nullptr ? *found : sEmpty;
}

Option<DSPChainConfigVector> ConnectionPropertiesMap::GetDSPListVector(const PortConfigurationKey& key) const {
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities, "Looking up DSP list vector for %s",
                  PortConfigurationKeyToString(key).c_str());
  // Only the first selected configuration counts: without a list it answers one null entry.
  return ReadSubPortSetting<Option<DSPChainConfigVector>>(key, true, [](const SubPortConfigurationList& selection) {
    // The selection must not be empty here. Because the result is always set, the first sub type
    // that selects anything ends the search, and a configuration without a list hides lists under
    // sub type 0 or the default mode.
    const SubPortConfiguration* first = selection.front();
    return Option<DSPChainConfigVector>(first->mDSPList ? first->mDSPList.Value() : DSPChainConfigVector{nullptr});
  });
}

// Descriptions hang on the group and not on its configurations, so this repeats the search order
// of ReadSubPortSetting without selecting by sub port IDs.
const ExtendedVolumeDescription* ConnectionPropertiesMap::GetExtendedVolumeDescription(const PortConfigurationKey& key,
                                                                                       int32_t type) const {
  Validate();
  if (const PortProperties* entry = FindEntry(key)) {
    const SubPortConfigurationGroupMap& groups = entry->mSubPortConfigurationGroups;
    for (const uint32_t subType : {key.mPortSubType, 0u}) {
      const auto group = groups.find(subType);
      if (group != groups.end()) {
        const auto description = group->second.mExtendedVolumeDescriptions.find(type);
        // A stored null is treated like a missing description, so the search moves on to sub type
        // 0 and then to the default mode.
        if (description != group->second.mExtendedVolumeDescriptions.end() && description->second != nullptr) {
          if (OX_LOG_ENABLED(kLogLevel_Note, kLogArea_RoutingUtilities)) {
            OX_LOG_NOTE(kLogArea_RoutingUtilities, "Extended volume description of type %u present: %s",
                        static_cast<unsigned>(type), ExtendedVolumeDescriptionToString(*description->second).c_str());
          }
          return description->second;
        }
      }
      // When the key's own sub type is 0, the list reads {0, 0}; stopping here avoids the second,
      // identical lookup.
      if (subType == 0) break;
    }
  }
  if (key.mMode == kRoutingDefaultMode) return nullptr;
  OX_LOG2(kLogLevel_Minutiae, kLogArea_RoutingUtilities, kLogArea_Volume,
          "Did not find entry for current mode: %s, looking in secondary mode: %s instead.",
          FourCCToString(key.mMode).c_str(), FourCCToString(kRoutingDefaultMode).c_str());
  return GetExtendedVolumeDescription(WithDefaultMode(key), type);
}

Option<uint32_t> ConnectionPropertiesMap::GetPreferredNumVirtualChannels(const PortConfigurationKey& key) const {
  return ReadPortProperty<Option<uint32_t>>(
      key, "Did not find preferred number of virtual channels in %s mode.  Looking in %s mode instead",
      [](const PortProperties& entry) { return entry.mPreferredNumVirtualChannels; });
}

Option<uint32_t> ConnectionPropertiesMap::GetForcedNumVirtualChannels(const PortConfigurationKey& key) const {
  return ReadPortProperty<Option<uint32_t>>(
      key, "Did not find forced number of virtual channels in %s mode.  Looking in %s mode instead",
      [](const PortProperties& entry) { return entry.mForcedNumVirtualChannels; });
}

// The map keeps ownership of the layout. The pointer must not be freed and is invalid once the map
// is destroyed or the layout of that entry is replaced.
const CorvailChannelLayout* ConnectionPropertiesMap::GetForcedChannelLayout(const PortConfigurationKey& key) const {
  return ReadPortProperty<const CorvailChannelLayout*>(
      key, "Did not find forced channel layout in %s mode.  Looking in %s mode instead",
      [](const PortProperties& entry) -> const CorvailChannelLayout* { return entry.mForcedChannelLayout.get(); });
}

Option<uint32_t> ConnectionPropertiesMap::GetVolumeCurveTransferFunction(const PortConfigurationKey& key) const {
  // The function is stored only for the output side, so asking with a source key is a caller error
  // and not an empty answer.
  OX_PRECONDITION(kLogArea_Utilities, key.mSide == kPortConfigurationSide_Destination);
  return ReadPortProperty<Option<uint32_t>>(
      key, "Did not find volume curve transfer function in %s mode.  Looking in %s mode instead",
      [](const PortProperties& entry) { return entry.mVolumeCurveTransferFunction; });
}

Option<uint32_t> ConnectionPropertiesMap::GetFixedBlockSize(const PortConfigurationKey& key) const {
  return ReadPortProperty<Option<uint32_t>>(
      key, "Did not find fixed block size in %s mode.  Looking in %s mode instead",
      [](const PortProperties& entry) { return entry.mFixedBlockSize; });
}

Option<uint32_t> ConnectionPropertiesMap::GetAssociatedPortType() const {
  const auto record = mConnectionProperties.find(kRoutingDefaultMode);
  // A stored 'pnul' reads the same as no record, so callers have a single empty case to handle.
  if (record == mConnectionProperties.end() || record->second.mAssociatedPortType == corvail::FourCC("pnul")) {
    return Option<uint32_t>();
  }
  return Option<uint32_t>(record->second.mAssociatedPortType);
}

std::vector<uint32_t> FindModeSettingsWithSecondaryFallback(const ConnectionPropertiesMap& map,
                                                            const PortConfigurationKey& key) {
  OX_PRECONDITION(kLogArea_Utilities, key.mSubPortIDs.empty());
  map.Validate();
  const ConnectionPropertiesMap::PortProperties* entry = map.FindEntry(key);
  // An entry that holds only port-wide values, such as a forced channel count, has no groups and
  // does not stop the search; the default mode is tried next.
  if (entry != nullptr && !entry->mSubPortConfigurationGroups.empty()) {
    const SubPortConfigurationGroupMap& groups = entry->mSubPortConfigurationGroups;
    auto group = groups.find(key.mPortSubType);
    if (group == groups.end()) group = groups.find(0);
    // Once the entry has any groups the answer is final. If neither the key's sub type nor 0 is
    // among them the result is empty, without a look at the default mode.
    return group != groups.end() ? group->second.mSubPortIDs : std::vector<uint32_t>();
  }
  if (key.mMode == kRoutingDefaultMode) return {};
  OX_LOG_MINUTIAE(kLogArea_RoutingUtilities,
                  "Did not find entry for current mode: %s, looking in secondary mode: %s instead.",
                  FourCCToString(key.mMode).c_str(), FourCCToString(kRoutingDefaultMode).c_str());
  return FindModeSettingsWithSecondaryFallback(map, WithDefaultMode(key));
}

// One shared map for callers that need a reference but have no settings. Each lookup on it runs
// through its fallbacks and comes back empty.
const ConnectionPropertiesMap& kEmptyConnectionPropertiesMap() {
  static const ConnectionPropertiesMap sEmpty;
  return sEmpty;
}

}  // namespace ox
