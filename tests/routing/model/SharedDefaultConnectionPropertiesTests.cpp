/*
 * Checks the connection property maps that are built once per process from four DSP chains and
 * then shared. It looks up settings and chains by port side, mode and effects, then checks the
 * channel counts the maps yield for a device. The checks run in a fresh process because the maps
 * keep the chains of the first call.
 */
#include <gtest/gtest.h>

#include "FreshProcess.h"
#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/SharedDefaultConnectionProperties.h"

namespace {

using corvail::FourCC;
using namespace ox;

// Gives 0 for a null list or one without exactly one entry, so a missing setting fails the
// comparison instead of crashing.
uint32_t StatValue(const DevicePropertySettingList* list) {
  return list != nullptr && list->size() == 1 ? list->front().mValue.GetUInt32() : 0;
}

PortConfigurationKey Dst(uint32_t mode, uint64_t effects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, mode, SystemAudioEffectsSettings{effects, 0}, 0);
}

TEST(SharedDefaultConnectionPropertiesTest, BuiltOnceWithTheFirstCallsChains) {
  oxtest::ExpectInAFreshProcess([&] {
    // Static because the maps keep the chains' addresses, which the table below compares.
    static DSPChainConfig s1, s2, s3, s4, sOther;
    const SharedDefaultPortConfigurations maps = AddSharedDefaultPortConfigurations(s1, s2, s3, s4);
    EXPECT_EQ(AddSharedDefaultPortConfigurations(sOther, sOther, sOther, sOther), maps);
    const ConnectionPropertiesMap& speaker = *maps[2];
    const ConnectionPropertiesMap& speech = *maps[3];
    const uint64_t lateNight = kSystemAudioEffect_LateNightMode;

    // Lookups depend on mode and effects: 'movp' with late night finds s2, while without the
    // effect it falls back to the 'imdf' entry, which has no chain.
    const struct {
      const char* name;
      const ConnectionPropertiesMap* map;
      PortConfigurationKey key;
      uint32_t stat;
      const DSPChainConfig* chain;
    } cases[] = {
        {"speaker late night imdf: B", &speaker, Dst(FourCC("imdf"), lateNight), FourCC("atme"), &s1},
        {"speaker late night movp: C", &speaker, Dst(FourCC("movp"), lateNight), FourCC("atme"), &s2},
        {"speaker movp falls back to imdf: A", &speaker, Dst(FourCC("movp")), FourCC("atme"), nullptr},
        {"speaker spkn: H", &speaker, Dst(FourCC("spkn")), FourCC("atme"), &s4},
        {"speech vpvi: chat", &speech, Dst(FourCC("vpvi")), FourCC("atte"), nullptr},
        {"speech hacc falls back: speech", &speech, Dst(FourCC("hacc")), FourCC("atsr"), nullptr},
        {"alert", maps[0], Dst(FourCC("imdf")), FourCC("atal"), nullptr},
        {"third chain", maps[6], Dst(FourCC("imdf")), FourCC("atme"), &s3},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(StatValue(c.map->GetDeviceProperties(c.key)), c.stat) << c.name;
      // A configuration with no chain still yields one element, a null pointer.
      EXPECT_EQ(c.map->GetDSPListVector(c.key).Value(), DSPChainConfigVector{c.chain}) << c.name;
    }

    // Map 2 holds source settings only.
    EXPECT_EQ(maps[1]->GetDeviceProperties(Dst(FourCC("vrcg"))), nullptr);
    EXPECT_EQ(StatValue(maps[1]->GetDeviceProperties(PortConfigurationKey(0, FourCC("vmsg"), 0))), FourCC("atme"));
    EXPECT_EQ(maps[1]->GetForcedNumVirtualChannels(kDefaultModeInputKey()).Value(), 1u);

    const struct {
      size_t index;
      uint32_t preferred, forced;
    } channels[] = {{0, 2, 0}, {1, 0, 1}, {2, 2, 0}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}, {6, 2, 0}, {7, 1, 0}};
    // The device map is empty, so the counts come from the shared map alone; each row expects
    // either a preferred or a forced count, with 0 for the other.
    for (const auto& c : channels) {
      const VirtualStreamFormatSettings shaped =
          GetVirtualStreamFormatSettings(*maps[c.index], DeviceModeSettingsMap(), FourCC("vdef"), FourCC("imdf"));
      EXPECT_EQ(shaped.mPreferredNumVirtualChannels, c.preferred) << c.index;
      EXPECT_EQ(shaped.mForcedNumVirtualChannels, c.forced) << c.index;
    }
  });
}

}  // namespace
