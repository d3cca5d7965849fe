/*
 * Fills eight connection property maps on the first call and hands the same eight pointers back on
 * every call. The work runs in layers: one-entry device property lists feed the sub-port
 * configurations, and the maps are filled with the addresses of those configurations under keys
 * made of side, mode and effects. Since the layers refer to each other by address, everything
 * below the maps is a function-local static, and the maps themselves are released from their
 * owners and never deleted. The order of the statics follows that dependency, so a new
 * configuration belongs above the first map that uses it.
 */
#include "routing/model/SharedDefaultConnectionProperties.h"

#include <memory>

namespace ox {

namespace {

// The array reference accepts exactly four characters plus the terminator, so a code of another
// length does not compile. Short codes carry their blank, as in "raw ".
constexpr uint32_t FC(const char (&code)[5]) { return corvail::FourCC(code); }

// The uint32_t parameter gives the value an integer tag, which the DevicePropertySetting
// precondition demands. The two false arguments mean that no undo is recorded and nobody waits for
// the change.
DevicePropertySettingList StatList(uint32_t value) {
  const CorvailPropertyAddress address{FC("stat"), FC("glob"), 0};
  return DevicePropertySettingList{DevicePropertySetting(address, VariType(value), false, false)};
}

// Static because MakeConfiguration keeps the address of the list; a list returned by value would
// leave the configurations with a dangling pointer.
const DevicePropertySettingList& MediaList() {
  static const DevicePropertySettingList sList = StatList(FC("atme"));
  return sList;
}
const DevicePropertySettingList& AlertList() {
  static const DevicePropertySettingList sList = StatList(FC("atal"));
  return sList;
}
const DevicePropertySettingList& ChatList() {
  static const DevicePropertySettingList sList = StatList(FC("atte"));
  return sList;
}
const DevicePropertySettingList& SpeechList() {
  static const DevicePropertySettingList sList = StatList(FC("atsr"));
  return sList;
}

// A null chain has to become an absent option. A present option holding null would be stored as a
// one-entry list with a null entry, which is not the same as having no list. The volumes stay
// absent, so the range checks of the constructor have nothing to compare. The properties are kept
// by address and must outlive the result.
SubPortConfiguration MakeConfiguration(const DSPChainConfig* chain, const DevicePropertySettingList& properties) {
  return SubPortConfiguration(Option<uint32_t>(), Option<float>(), Option<float>(), Option<float>(),
                              chain != nullptr ? Option<const DSPChainConfig*>(chain) : Option<const DSPChainConfig*>(),
                              Option<const DevicePropertySettingList*>(&properties), VolumeControlSettings());
}

// The effects value is part of the key, so one mode can have two entries: Destination(mode) stands
// for no effects, Destination(mode, kLateNight) for the late-night variant.
PortConfigurationKey Destination(uint32_t mode, uint64_t effects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, mode, SystemAudioEffectsSettings{effects, 0}, 0);
}
PortConfigurationKey Source(uint32_t mode) { return PortConfigurationKey(kPortConfigurationSide_Source, mode, 0); }

// Each map is handed out only once it is complete, so a throw leaves the next call to retry.
template <class Fill>
const ConnectionPropertiesMap* Build(std::unique_ptr<ConnectionPropertiesMap> map, Fill fill) {
  // The unique_ptr still owns the map while it is being filled, so a throwing insertion frees it.
  // Ownership is given up only after the last insertion.
  fill(*map);
  return map.release();
}

std::unique_ptr<ConnectionPropertiesMap> Empty() { return std::make_unique<ConnectionPropertiesMap>(); }

// Starts a map with one entry already in place; the configuration is passed on by address, so
// callers hand in statics.
std::unique_ptr<ConnectionPropertiesMap> With(const PortConfigurationKey& key, const SubPortConfiguration& configuration) {
  return std::make_unique<ConnectionPropertiesMap>(key, &configuration);
}

}  // namespace

SharedDefaultPortConfigurations AddSharedDefaultPortConfigurations(const DSPChainConfig& config1,
                                                                   const DSPChainConfig& config2,
                                                                   const DSPChainConfig& config3,
                                                                   const DSPChainConfig& config4) {
  // Each configuration pairs one property list with at most one chain. For example, sB ends up
  // with the media list and a chain list of one entry, &config1, while sA has the media list and
  // no chain list at all.
  static const SubPortConfiguration sA = MakeConfiguration(nullptr, MediaList());
  static const SubPortConfiguration sB = MakeConfiguration(&config1, MediaList());
  static const SubPortConfiguration sC = MakeConfiguration(&config2, MediaList());
  static const SubPortConfiguration sD = MakeConfiguration(nullptr, AlertList());
  static const SubPortConfiguration sE = MakeConfiguration(nullptr, SpeechList());
  static const SubPortConfiguration sF = MakeConfiguration(nullptr, ChatList());
  static const SubPortConfiguration sG = MakeConfiguration(&config3, MediaList());
  static const SubPortConfiguration sH = MakeConfiguration(&config4, MediaList());
  constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;

  static const ConnectionPropertiesMap* const sMap1 = Build(With(kDefaultModeOutputKey(), sD), [](auto& map) {
    map.InsertPreferredNumVirtualChannels(2);
  });
  // Three source modes share the speech settings, but 'vmsg' takes the media settings. The forced
  // count of one channel is filed under the default input key, not under each mode.
  static const ConnectionPropertiesMap* const sMap2 = Build(Empty(), [](auto& map) {
    map.InsertPortProperty(Source(FC("imdf")), &sE);
    map.InsertPortProperty(Source(FC("vrcg")), &sE);
    map.InsertPortProperty(Source(FC("vrom")), &sE);
    map.InsertPortProperty(Source(FC("vmsg")), &sA);
    map.InsertForcedNumVirtualChannels(kDefaultModeInputKey(), 1);
  });
  // 'imdf' is entered twice, plain with no chain and late-night with the first chain. 'movp' is
  // entered for late night only.
  static const ConnectionPropertiesMap* const sMap3 = Build(Empty(), [kLateNight](auto& map) {
    map.InsertPortProperty(Destination(FC("imdf")), &sA);
    map.InsertPortProperty(Destination(FC("imdf"), kLateNight), &sB);
    map.InsertPortPropertyForKey(Destination(FC("movp"), kLateNight), &sC);
    map.InsertPortProperty(Destination(FC("spkn")), &sH);
    map.InsertPreferredNumVirtualChannels(2);
  });
  // The late-night keys get the same speech settings as the plain one, so late night brings in no
  // chain here. The first loop adds four more modes with speech settings, the second gives seven
  // modes the chat settings.
  static const ConnectionPropertiesMap* const sMap4 = Build(Empty(), [kLateNight](auto& map) {
    map.InsertPortProperty(Destination(FC("imdf")), &sE);
    map.InsertPortProperty(Destination(FC("imdf"), kLateNight), &sE);
    map.InsertPortPropertyForKey(Destination(FC("movp"), kLateNight), &sE);
    for (const uint32_t mode : {FC("vrcg"), FC("vrom"), FC("msmt"), FC("raw ")}) {
      map.InsertPortProperty(Destination(mode), &sE);
    }
    for (const uint32_t mode : {FC("vpvo"), FC("vpvi"), FC("vpgc"), FC("imoc"), FC("imvc"), FC("gmct"), FC("rmvc")}) {
      map.InsertPortProperty(Destination(mode), &sF);
    }
    map.InsertPortProperty(Destination(FC("vmsg")), &sE);
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  });
  // The default input key serves twice: With files the chat settings under it, then the forced
  // channel count is set for it.
  static const ConnectionPropertiesMap* const sMap5 = Build(With(kDefaultModeInputKey(), sF), [](auto& map) {
    map.InsertForcedNumVirtualChannels(kDefaultModeInputKey(), 1);
  });
  static const ConnectionPropertiesMap* const sMap6 = Build(With(kDefaultModeOutputKey(), sF), [](auto& map) {
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  });
  static const ConnectionPropertiesMap* const sMap7 = Build(Empty(), [](auto& map) {
    map.InsertPortProperty(Destination(FC("imdf")), &sG);
    map.InsertPreferredNumVirtualChannels(2);
  });
  // Unlike the fourth map, this one covers 'imdf' alone and states one channel as a preference
  // instead of forcing it.
  static const ConnectionPropertiesMap* const sMap8 = Build(Empty(), [](auto& map) {
    map.InsertPortProperty(Destination(FC("imdf")), &sE);
    map.InsertPreferredNumVirtualChannels(1);
  });
  // Callers tell the maps apart by position alone, so this order must match the list in the
  // header. Positions count from zero: sMap5, the chat input map, is element 4.
  return {sMap1, sMap2, sMap3, sMap4, sMap5, sMap6, sMap7, sMap8};
}

}  // namespace ox
