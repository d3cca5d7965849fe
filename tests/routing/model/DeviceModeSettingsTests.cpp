/*
 * Checks how a route's settings, kept by mode and in part by device type, are inserted and found,
 * and how they combine with the properties of a connection. Static inserters fill a
 * DeviceModeSettingsMap, and free functions read it, retrying with 'imdf' when the asked mode has
 * nothing. Where both sources could answer, the connection is asked first and the route only fills
 * in. Several tests compare log or text output literally, so a change of wording or spacing breaks
 * them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/DeviceModeSettings.h"

namespace {

using corvail::FourCC;
using namespace ox;

// A null chain becomes an absent option rather than an option holding null, so the configuration
// counts as having no chain set.
SubPortConfiguration WithChain(const DSPChainConfig* chain) {
  return SubPortConfiguration(Option<uint32_t>(), Option<float>(), Option<float>(), Option<float>(),
                              chain != nullptr ? Option<const DSPChainConfig*>(chain) : Option<const DSPChainConfig*>(),
                              Option<const DevicePropertySettingList*>(), VolumeControlSettings());
}

// The fallback replaces the mode and keeps the device type. Reading 'vpvi' for 'vdef' ends at the
// 'imdf' value, while 'vspd' is not exchanged for 'vdef' and finds nothing.
TEST(DeviceModeSettingsTest, CullingPolicyFallsBackByModeButNotByDeviceType) {
  DeviceModeSettingsMap route;
  // The two inserters fill different settings: this one the stream culling policy for the given
  // mode, the next one the sample rate culling policy for 'imdf'.
  DeviceModeSettings::InsertDefaultDeviceValue(route, FourCC("imdf"));
  DeviceModeSettings::InsertDefaultDeviceDefaultModeValue(route);
  const struct {
    uint32_t deviceType;
    bool found;
    // The complete log of the read in order, so an extra line fails the row as well as a missing
    // one.
    std::vector<std::string> lines;
  } cases[] = {
      {FourCC("vdef"), true,
       {"Did not find entry for current mode: vpvi and device type: vdef, looking in default mode instead.",
        "Found a stream culling policy:Cull > 16bit for mode:imdf, device type:vdef"}},
      {FourCC("vspd"), false, {"Did not find entry for current mode: vpvi and device type: vspd, looking in default mode instead."}},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    const Option<uint32_t> policy = FindStreamCullingPolicyForModeOrDefault(route, FourCC("vpvi"), c.deviceType);
    EXPECT_EQ(policy.HasValue(), c.found);
    EXPECT_EQ(oxtest::Lines(sink), c.lines);
  }
  logging::CaptureSink sink;
  // 'imdf' is asked directly, so no fallback line comes before the one that reports the find.
  EXPECT_EQ(FindSampleRateCullingPolicyForModeOrDefault(route, FourCC("imdf"), FourCC("vdef")).Value(), 1u);
  EXPECT_EQ(oxtest::Lines(sink),
            std::vector<std::string>{"Found a sample rate culling policy:Cull < 48KHz for mode:imdf, device type:vdef"});
}

// A second insert for the same setting throws and leaves the first value alone: after 32 is
// refused, 'vpvi' still reads 96.
TEST(DeviceModeSettingsTest, InsertersSetOnceAndAnEmptyChainListStoresNothing) {
  DeviceModeSettingsMap route;
  logging::CaptureSink sink;
  // The empty list is only logged and does not occupy the setting, which is why the chain inserted
  // further down is accepted.
  DeviceModeSettings::InsertDSPChainConfigVector(route, {});
  EXPECT_EQ(oxtest::CountLines(sink, "Empty DSPChainConfigVector (expected during bringup)"), 1u);
  EXPECT_FALSE(FindDSPChainConfigVectorForModeOrDefault(route, FourCC("imdf")).HasValue());

  static DSPChainConfig sChain;
  DeviceModeSettings::InsertDSPChainConfigVectorCopy(route, {&sChain});
  DeviceModeSettings::InsertValue(route, FourCC("vpvi"), 96);
  DeviceModeSettings::InsertDefaultModeQueryFlag(route);
  // This inserter and the copying one fill the same setting, so the chain stored above blocks it.
  EXPECT_THROW(DeviceModeSettings::InsertDSPChainConfigVector(route, {nullptr}), std::logic_error);
  EXPECT_THROW(DeviceModeSettings::InsertValue(route, FourCC("vpvi"), 32), std::logic_error);
  EXPECT_THROW(DeviceModeSettings::InsertDefaultModeQueryFlag(route), std::logic_error);
  EXPECT_EQ(FindDSPChainConfigVectorForModeOrDefault(route, FourCC("vpvi")).Value(), DSPChainConfigVector{&sChain});
  EXPECT_EQ(FindDeviceSetting2ForModeOrDefault(route, FourCC("vpvi")).Value(), 96u);
  // The 96 belongs to 'vpvi'. A read for 'movp' falls back to 'imdf' only, not to some other mode.
  EXPECT_FALSE(FindDeviceSetting2ForModeOrDefault(route, FourCC("movp")).HasValue());
  EXPECT_TRUE(FindQueryFlagForModeOrDefault(route, FourCC("vpvi")).Value());
  EXPECT_FALSE(FindI2SSwapWorkaroundForModeOrDefault(route, FourCC("vpvi")).HasValue());
}

// With a single port the lookup uses that port's sub-type, here 'aa2d'; with two ports it uses
// sub-type 0. The route's chain is reached only when the connection has no configuration to offer.
TEST(DeviceModeSettingsTest, OutputChainsComeFromTheConnectionBeforeTheRoute) {
  static DSPChainConfig sHeadsetChain, sAnyChain, sRouteChain;
  static const SubPortConfiguration sHeadset = WithChain(&sHeadsetChain);
  static const SubPortConfiguration sAny = WithChain(&sAnyChain);
  static const SubPortConfiguration sNoChain = WithChain(nullptr);
  ConnectionPropertiesMap connection(PortConfigurationKey(1, FourCC("imdf"), FourCC("aa2d")), &sHeadset);
  connection.InsertPortProperty(PortConfigurationKey(1, FourCC("imdf"), 0), &sAny);
  // Has a configuration but no chain, which still counts as an answer: the result is one null
  // element, and the route is not consulted.
  ConnectionPropertiesMap noChain(PortConfigurationKey(1, FourCC("imdf"), 0), &sNoChain);
  DeviceModeSettingsMap route;
  DeviceModeSettings::InsertDSPChainConfigVector(route, {&sRouteChain});
  const auto headset = std::make_shared<FakePort>(FourCC("phpb"), FourCC("aa2d"));
  const auto speaker = std::make_shared<FakePort>(FourCC("pspk"));
  const SystemAudioEffectsSettings effects;

  const struct {
    const char* name;
    std::vector<std::shared_ptr<Port>> ports;
    const ConnectionPropertiesMap* connection;
    DSPChainConfigVector expected;
  } cases[] = {
      {"one port: its sub-type", {headset}, &connection, {&sHeadsetChain}},
      {"two ports: sub-type 0", {headset, speaker}, &connection, {&sAnyChain}},
      {"connection without a chain answers null, not the route's", {headset}, &noChain, {nullptr}},
      {"no connection settings: the route's", {headset}, &kEmptyConnectionPropertiesMap(), {&sRouteChain}},
  };
  for (const auto& c : cases) {
    // The chains are all stored for 'imdf' and asked for with 'vpvi', so each row passes through
    // the mode fallback too.
    const Option<DSPChainConfigVector> chains =
        GetOutputDSPChainConfigVector(FourCC("vpvi"), effects, c.ports, *c.connection, route);
    ASSERT_TRUE(chains.HasValue()) << c.name;
    EXPECT_EQ(chains.Value(), c.expected) << c.name;
  }
  // The connection holds destination entries only and the route is empty, so an input lookup finds
  // nothing in either.
  EXPECT_FALSE(GetInputDSPChainConfigVector(FourCC("imdf"), effects, connection, {speaker}, {}).HasValue());
}

// The route alone gives a forced count of 1, as the second call shows, and the connection's 6
// takes its place in the first. The stream culling policy still comes from the route in that same
// result, so the sources are combined setting by setting.
TEST(DeviceModeSettingsTest, StreamShapingTakesConnectionThenRoute) {
  static const SubPortConfiguration sAny = WithChain(nullptr);
  // The map starts with a source entry, matching the default input key used for the forced count
  // on the next line.
  ConnectionPropertiesMap forcesSix(PortConfigurationKey(0, FourCC("imdf"), 0), &sAny);
  forcesSix.InsertForcedNumVirtualChannels(kDefaultModeInputKey(), 6);
  DeviceModeSettingsMap route;
  DeviceModeSettings::InsertDefaultModeValue(route);
  DeviceModeSettings::InsertDefaultDeviceValue(route, FourCC("imdf"));

  const VirtualStreamFormatSettings shaped = GetVirtualStreamFormatSettings(forcesSix, route, FourCC("vdef"), FourCC("vpvi"));
  EXPECT_EQ(shaped.mForcedNumVirtualChannels, 6u);
  EXPECT_EQ(shaped.mPreferredNumVirtualChannels, 0u);
  EXPECT_EQ(shaped.mStreamCullingPolicy.Value(), 1u);
  EXPECT_FALSE(shaped.mSampleRateCullingPolicy.HasValue());

  const VirtualStreamFormatSettings routeOnly =
      GetVirtualStreamFormatSettings(kEmptyConnectionPropertiesMap(), route, FourCC("vdef"), FourCC("vpvi"));
  EXPECT_EQ(routeOnly.mForcedNumVirtualChannels, 1u);

  // With neither source filled, the channel counts are 0 and the layout is null with its found
  // flag false, while the policies and the block size are empty options.
  const VirtualStreamFormatSettings none =
      GetVirtualStreamFormatSettings(kEmptyConnectionPropertiesMap(), DeviceModeSettingsMap(), FourCC("vdef"), FourCC("imdf"));
  EXPECT_EQ(none.mPreferredNumVirtualChannels, 0u);
  EXPECT_EQ(none.mForcedNumVirtualChannels, 0u);
  EXPECT_FALSE(none.mForcedChannelLayoutFound);
  EXPECT_EQ(none.mForcedChannelLayout, nullptr);
  EXPECT_FALSE(none.mStreamCullingPolicy.HasValue());
  EXPECT_FALSE(none.mSampleRateCullingPolicy.HasValue());
  EXPECT_FALSE(none.mFixedBlockSize.HasValue());
}

TEST(DeviceModeSettingsTest, ChainConfigurationTexts) {
  DSPChainConfig chain;
  chain.mName = "speaker";
  chain.mDeviceType = FourCC("vdef");
  const auto first = std::make_shared<const DSPBlockConfig>(
      DSPBlockConfig{{FourCC("dpio"), VariType(VariTypeMap{{0u, VariType(VariTypeList{VariType(2u), VariType(1u)})}})}});
  const auto second = std::make_shared<const DSPBlockConfig>(DSPBlockConfig{{FourCC("dbic"), VariType(3u)}});
  chain.mBlocks = {{first}, {second}};
  // The runs of spaces are part of the expected text and are compared as they stand.
  const std::string text =
      "[ DSPChainConfig:speaker; Device Type:vdef [ DSPBlockConfig: [dpio]: VariTypeMap {         [0]: VariTypeList { "
      "                {                    2                    1                } }  }  ] [ DSPBlockConfig: [dbic]: 3 ] ]";
  EXPECT_EQ(DSPChainConfigToString(chain), text);
  const struct {
    DSPChainConfigVector list;
    std::string expected;
  } cases[] = {
      {{}, "{  }"},
      {{nullptr, &chain}, "{ [ " + text + " ] }"},
      {{&chain, &chain}, "{ [ " + text + " ], [ " + text + " ] }"},
  };
  // A null chain is left out together with its separator, so {nullptr, &chain} prints one chain
  // and no comma. A list with nothing in it keeps two spaces between the braces.
  for (const auto& c : cases) EXPECT_EQ(DSPChainConfigVectorToString(c.list), c.expected);
}

}  // namespace
