/*
 * Exercises port configuration keys and the connection properties map through tables of cases run
 * against small maps built in place. The configurations are passed by address and kept static, so
 * they outlive the maps built from them. Reads are checked by their result and often also by the
 * log lines a CaptureSink collects, since the count of fallback lines shows which path a read
 * took. Broken rules surface as std::logic_error, and ExpectFailure tells a precondition from an
 * invariant by the exact exception text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "../RoutingFakes.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "routing/model/ConnectionPropertiesMap.h"

namespace {

using corvail::FourCC;
using namespace ox;

// The expected outcome of an operation. The two failing kinds share one exception type and differ
// only in their message.
enum class Failure { None, Precondition, Invariant };

// Runs the operation and checks which way it ends. A normal return is right only for None; a
// std::logic_error is right only for the other two, and its whole text must match. Exceptions of
// other types are not caught here and fail the test through gtest. The name labels every message,
// so a failing table row can be found.
void ExpectFailure(Failure expected, const std::function<void()>& operation, const std::string& name) {
  try {
    operation();
    // Reached only when nothing was thrown, so this reports a failure that was expected and did
    // not come.
    EXPECT_EQ(expected, Failure::None) << name;
  } catch (const std::logic_error& e) {
    // For None this picks the invariant text, which then goes unused because the comparison below
    // is skipped.
    const char* text = expected == Failure::Precondition ? "Precondition failure." : "Invariant failure.";
    // An unexpected exception is reported with its own text, as that is the only hint of what went
    // wrong.
    EXPECT_NE(expected, Failure::None) << name << ": " << e.what();
    if (expected != Failure::None) {
      EXPECT_STREQ(e.what(), text) << name;
    }
  }
}

// Sets just the sub-port ID and the volume range and leaves the other options empty. Tests give
// each configuration its own maximum, so the value read back tells which entry answered.
SubPortConfiguration Volumes(Option<uint32_t> id, float minimum, float maximum) {
  return SubPortConfiguration(id, Option<float>(minimum), Option<float>(maximum), Option<float>(),
                              Option<const DSPChainConfig*>(), Option<const DevicePropertySettingList*>(),
                              VolumeControlSettings());
}

// All options are absent, for tests that turn on the key alone or on a value that is missing.
SubPortConfiguration Empty() {
  return SubPortConfiguration(Option<uint32_t>(), Option<float>(), Option<float>(), Option<float>(),
                              Option<const DSPChainConfig*>(), Option<const DevicePropertySettingList*>(),
                              VolumeControlSettings());
}

// The reference to an array of five characters takes only literals of four characters plus the
// terminator, so a mode of another length does not compile.
PortConfigurationKey Dst(const char (&mode)[5], uint32_t subType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, FourCC(mode), subType);
}
PortConfigurationKey Src(const char (&mode)[5], uint32_t subType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Source, FourCC(mode), subType);
}

// The constructor judges side, mode and sub-type together: 'rhac' in 'imdf' is accepted with side
// 1 and refused with side 0. The text forms print an effect that is on with a leading space and
// one that is off with '!', which keeps the width the same.
TEST(PortConfigurationKeyTest, ValidationAndTextForms) {
  const SystemAudioEffectsSettings none;
  const struct {
    const char* name;
    uint32_t side;
    uint32_t mode;
    uint32_t subType;
    Failure failure;
  } cases[] = {
      {"rhac on the destination side", 1, FourCC("imdf"), FourCC("rhac"), Failure::None},
      {"rhac on the source side", 0, FourCC("imdf"), FourCC("rhac"), Failure::Invariant},
      {"listed sub-type", 0, FourCC("raw "), FourCC("usbD"), Failure::None},
      {"unknown sub-type", 1, FourCC("imdf"), FourCC("pspk"), Failure::Invariant},
      {"unknown mode", 1, FourCC("cpar"), 0, Failure::Invariant},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    // The key is a discarded temporary, because only the checks made during construction matter
    // here.
    ExpectFailure(c.failure, [&] { PortConfigurationKey(c.side, c.mode, none, c.subType); }, c.name);
    // An invariant failure logs exactly one such line besides throwing, and a valid key logs none.
    EXPECT_EQ(oxtest::CountLines(sink, "INVARIANT FAILURE (std::logic_error)."), c.failure == Failure::Invariant ? 1u : 0u)
        << c.name;
  }

  EXPECT_EQ(SystemAudioEffectsSettingsToString(SystemAudioEffectsSettings{}), "[ LateNightMode: !lnm!vlt ]");
  // The value 3 turns on both effects, while the 1 in the key below turns on late night only. The
  // second member, here 9, leaves no trace in the text.
  EXPECT_EQ(SystemAudioEffectsSettingsToString(SystemAudioEffectsSettings{3, 9}), "[ LateNightMode:  lnm vlt ]");
  const PortConfigurationKey key(0, FourCC("vpvi"), SystemAudioEffectsSettings{1, 0}, FourCC("aull"), {FourCC("btm1")});
  EXPECT_EQ(PortConfigurationKeyToString(key), "[ src; vpvi; [ LateNightMode:  lnm!vlt ]; aull; { 'btm1' } ]");
  // A sub-type of 0 prints as None, and an empty set of sub-port IDs keeps both its spaces.
  EXPECT_EQ(PortConfigurationKeyToString(kDefaultModeOutputKey()), "[ dst; imdf; [ LateNightMode: !lnm!vlt ]; None; {  } ]");
  // Side 0 is the input side, printed as src above, and side 1 the output side, printed as dst.
  EXPECT_EQ(kDefaultModeInputKey().mSide, 0u);
  EXPECT_EQ(kDefaultModeOutputKey().mSide, 1u);
}

// Each row inserts into a map that already holds a source entry, so the side is settled
// beforehand. Anything for the destination side is then an invariant failure, while an argument
// the insert cannot accept is a precondition failure. The last row shows that a further source
// entry with another sub-type is fine.
TEST(ConnectionPropertiesMapTest, InsertionsKeepOneSideAndTheirPreconditions) {
  // Static storage lets the lambdas below take its address without capturing anything.
  static const SubPortConfiguration sConfiguration = Empty();
  const struct {
    const char* name;
    std::function<void(ConnectionPropertiesMap&)> insert;
    Failure failure;
  } cases[] = {
      {"destination key into a source map", [](auto& map) { map.InsertPortProperty(Dst("imdf"), &sConfiguration); },
       Failure::Invariant},
      {"preferred channels go to the destination side", [](auto& map) { map.InsertPreferredNumVirtualChannels(2); },
       Failure::Invariant},
      {"multi source key", [](auto& map) { map.InsertPortProperty(kMultiModeInputKey(), &sConfiguration); },
       Failure::Precondition},
      {"two sub-port IDs",
       [](auto& map) {
         map.InsertPortProperty(PortConfigurationKey(0, FourCC("imdf"), {}, 0, {FourCC("btm1"), FourCC("fnt1")}),
                                &sConfiguration);
       },
       Failure::Precondition},
      {"null configuration", [](auto& map) { map.InsertPortProperty(Src("vpvi"), nullptr); }, Failure::Precondition},
      {"for-key insert on the source side", [](auto& map) { map.InsertPortPropertyForKey(Src("vpvi"), &sConfiguration); },
       Failure::Precondition},
      {"forced channels with a sub-type", [](auto& map) { map.InsertForcedNumVirtualChannels(Src("imdf", FourCC("aull")), 1); },
       Failure::Precondition},
      {"second source entry", [](auto& map) { map.InsertPortProperty(Src("vpvi", FourCC("aull")), &sConfiguration); },
       Failure::None},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh map, so that it cannot be refused because of what an earlier row
    // inserted.
    ConnectionPropertiesMap map(kDefaultModeInputKey(), &sConfiguration);
    ExpectFailure(c.failure, [&] { c.insert(map); }, c.name);
  }
}

// A read tries the asked mode with the key's sub-type, then with sub-type 0, and moves to 'imdf'
// only when both give nothing. For example 'ahfp' in 'imdf' has no group, so sub-type 0 answers
// with -10 and no fallback line is logged.
TEST(ConnectionPropertiesMapTest, ReadsRetrySubTypeZeroThenTheSecondaryMode) {
  static const SubPortConfiguration sAny = Volumes(Option<uint32_t>(), -40.0f, -10.0f);
  static const SubPortConfiguration sHeadset = Volumes(Option<uint32_t>(), -30.0f, -5.0f);
  static const VariTypeMap sControls{{FourCC("gain"), VariType(1.0f)}};
  static const SubPortConfiguration sWithControls{Option<uint32_t>(), Option<float>(), Option<float>(), Option<float>(),
                                                  Option<const DSPChainConfig*>(),
                                                  Option<const DevicePropertySettingList*>(),
                                                  VolumeControlSettings(sControls)};
  ConnectionPropertiesMap map(Dst("imdf"), &sAny);
  // The headset group stands beside the sub-type 0 group of the same mode, and the maxima -5 and
  // -10 tell them apart.
  map.InsertPortProperty(Dst("imdf", FourCC("aa2d")), &sHeadset);
  // This entry exists but has no maximum volume, so asking 'vpvi' for one moves on to 'imdf' and
  // yields -10.
  map.InsertPortProperty(Dst("vpvi"), &sWithControls);
  const std::string secondary = "Did not find entry for current mode: vpvi, looking in secondary mode: imdf instead.";

  const struct {
    const char* name;
    PortConfigurationKey key;
    Option<float> maximum;
    // How often the move to the secondary mode is logged; 0 shows that the asked mode itself gave
    // the answer.
    size_t fallbackLines;
  } cases[] = {
      {"imdf only: one fallback line", Dst("vpvi"), Option<float>(-10.0f), 1},
      {"sub-type group of its own", Dst("imdf", FourCC("aa2d")), Option<float>(-5.0f), 0},
      {"sub-type without a group uses sub-type 0", Dst("imdf", FourCC("ahfp")), Option<float>(-10.0f), 0},
      {"source side holds nothing", Src("vpvi"), Option<float>(), 1},
  };
  for (const auto& c : cases) {
    // A new sink for each row, so that the count covers this read alone.
    logging::CaptureSink sink;
    EXPECT_EQ(map.GetMaximumVolumeDecibels(c.key), c.maximum) << c.name;
    EXPECT_EQ(oxtest::CountLines(sink, secondary), c.fallbackLines) << c.name;
  }

  // Volume control settings do not retry sub-type 0: 'vpvi' has them only for sub-type 0.
  EXPECT_TRUE(map.GetVolumeControlSettings(Dst("vpvi")).HasValue());
  logging::CaptureSink sink;
  // 'vpvi' has no group for 'aa2d', and the 'imdf' configurations carry no controls, so the read
  // ends in an empty value after one fallback line.
  const VolumeControlSettings& none = map.GetVolumeControlSettings(Dst("vpvi", FourCC("aa2d")));
  EXPECT_FALSE(none.HasValue());
  EXPECT_EQ(oxtest::CountLines(sink, secondary), 1u);
}

// The first configuration under a key decides the list even when it has no chain: the answer is
// then a list with one null element. An empty option means something else, namely that no
// configuration was found, as on the source side at the end.
TEST(ConnectionPropertiesMapTest, DSPListComesFromTheFirstSelectedConfigurationOnly) {
  static DSPChainConfig sChain;
  static const SubPortConfiguration sNoList = Empty();
  static const SubPortConfiguration sWithList{Option<uint32_t>(), Option<float>(), Option<float>(), Option<float>(),
                                              Option<const DSPChainConfig*>(&sChain),
                                              Option<const DevicePropertySettingList*>(), VolumeControlSettings()};
  ConnectionPropertiesMap map(Dst("imdf"), &sNoList);
  // This second configuration has a chain, but it stands behind one without, so the chain must not
  // show up in the result.
  map.InsertPortProperty(Dst("imdf"), &sWithList);
  const Option<DSPChainConfigVector> list = map.GetDSPListVector(Dst("vpvi"));
  ASSERT_TRUE(list.HasValue());
  EXPECT_EQ(list.Value(), DSPChainConfigVector{nullptr});

  ConnectionPropertiesMap second(Dst("imdf"), &sWithList);
  EXPECT_EQ(second.GetDSPListVector(Dst("imdf")).Value(), DSPChainConfigVector{&sChain});
  EXPECT_FALSE(second.GetDSPListVector(Src("imdf")).HasValue());
}

// Inserting a layout also sets the forced channel count when none is stored, here to 6. A count
// that is already there has to equal the layout's, and a count given after the layout is refused
// as a second value.
TEST(ConnectionPropertiesMapTest, ForcedChannelCountAndLayoutAgree) {
  // The exception carries this text with its placeholders unfilled, whereas the log line checked
  // below has the numbers 6 and 2 filled in.
  const std::string layoutMismatch =
      "Attempting to InsertForcedChannelLayoutForTag with %u channels which doesn't match the ForcedNumVirtualChannels "
      "channel count %u";
  {
    ConnectionPropertiesMap map;
    map.InsertForcedChannelLayoutForTag(kDefaultModeOutputKey());
    EXPECT_EQ(map.GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 6u);
    // The layout was stored for 'imdf' and is read through 'vpvi', so this covers the mode
    // fallback as well.
    const CorvailChannelLayout* layout = map.GetForcedChannelLayout(Dst("vpvi"));
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->mChannelLayoutTag, 0xF0100006u);
    EXPECT_EQ(layout->mNumberChannelDescriptions, 6u);
  }
  {
    ConnectionPropertiesMap map;
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 2);
    logging::CaptureSink sink;
    // ExpectFailure does not fit here, because this exception has neither of the two texts it
    // knows.
    try {
      map.InsertForcedChannelLayoutForTag(kDefaultModeOutputKey());
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(e.what(), layoutMismatch);
    }
    EXPECT_NE(sink.FindContaining("with 6 channels which doesn't match the ForcedNumVirtualChannels channel count 2"),
              std::nullopt);
    EXPECT_NE(map.GetForcedChannelLayout(kDefaultModeOutputKey()), nullptr);  // the stored layout stays
  }
  // The layout set the count already, so a count given afterwards is a second value.
  for (const uint32_t count : {6u, 2u}) {
    // Both counts are refused, the 6 that agrees with the layout as well as the 2 that does not.
    ConnectionPropertiesMap map;
    map.InsertForcedChannelLayoutForTag(kDefaultModeOutputKey());
    ExpectFailure(Failure::Precondition, [&] { map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), count); },
                  "count after layout");
    // The refused insert has left the count from the layout in place.
    EXPECT_EQ(map.GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 6u);
  }
  {
    ConnectionPropertiesMap map;
    // In this order the two go together: the count comes first and the layout finds it equal to
    // its own 6 channels.
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 6);
    map.InsertForcedChannelLayoutForTag(kDefaultModeOutputKey());
    EXPECT_EQ(map.GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 6u);
  }
}

TEST(ConnectionPropertiesMapTest, PortPropertyReadsAndTheirPreconditions) {
  ConnectionPropertiesMap map;
  // This insert takes no key. Its value comes back below as the volume curve transfer function,
  // found in 'imdf' on the destination side.
  map.InsertOptionalPortSetting(3);
  map.InsertPreferredNumVirtualChannels(2);
  logging::CaptureSink sink;
  EXPECT_EQ(map.GetVolumeCurveTransferFunction(Dst("vpvi")).Value(), 3u);
  EXPECT_EQ(oxtest::CountLines(sink, "Did not find volume curve transfer function in vpvi mode.  Looking in imdf mode instead"),
            1u);
  // The entry exists but nobody set a block size, which gives an empty option and not a failure.
  EXPECT_FALSE(map.GetFixedBlockSize(Dst("imdf")).HasValue());
  // This read accepts destination keys only; a source key fails instead of answering with an empty
  // option.
  ExpectFailure(Failure::Precondition, [&] { map.GetVolumeCurveTransferFunction(Src("imdf")); }, "source key");
  // The 3 stored above already fills the setting, so another value is refused.
  ExpectFailure(Failure::Precondition, [&] { map.InsertOptionalPortSetting(4); }, "set once");
  // The call returns sub-port IDs, so a key that already names some is not a valid question.
  ExpectFailure(Failure::Precondition,
                [&] { FindModeSettingsWithSecondaryFallback(map, PortConfigurationKey(1, FourCC("imdf"), {}, 0, {1})); },
                "sub-port IDs");
  // The effects value takes no part in the ordering: a key with another value finds the entry.
  const PortConfigurationKey otherValue(1, FourCC("imdf"), SystemAudioEffectsSettings{0, 7}, 0);
  EXPECT_EQ(map.GetPreferredNumVirtualChannels(otherValue).Value(), 2u);
  // Without a late-night entry the entry with the effects off answers.
  const PortConfigurationKey lateNight(1, FourCC("imdf"), SystemAudioEffectsSettings{1, 0}, 0);
  EXPECT_EQ(map.GetPreferredNumVirtualChannels(lateNight).Value(), 2u);
}

// Like Dst, but with the effect bits chosen by the caller; the second settings member stays 0.
PortConfigurationKey Effects(const char (&mode)[5], uint64_t effects, uint32_t subType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, FourCC(mode), SystemAudioEffectsSettings{effects, 0},
                              subType);
}

// (mode, effects), then (mode, effects off) only when the first entry is missing, then the same
// two for 'imdf'; an entry that exists is used even when it lacks what is asked for.
TEST(ConnectionPropertiesMapTest, AMissingEffectsEntryFallsBackToTheEffectsOffBeforeTheDefaultMode) {
  constexpr uint64_t kLN = kSystemAudioEffect_LateNightMode;
  constexpr uint64_t kVL = kSystemAudioEffect_VolumeLimit;
  // The four maxima run from -1 to -4, so each result below names the entry it came from.
  static const SubPortConfiguration sDefault = Volumes(Option<uint32_t>(), -60.0f, -1.0f);
  static const SubPortConfiguration sLateNight = Volumes(Option<uint32_t>(), -60.0f, -2.0f);
  static const SubPortConfiguration sMovie = Volumes(Option<uint32_t>(), -60.0f, -3.0f);
  static const SubPortConfiguration sMovieHeadset = Volumes(Option<uint32_t>(), -60.0f, -4.0f);
  ConnectionPropertiesMap map(Effects("imdf", 0), &sDefault);
  map.InsertPortProperty(Effects("imdf", kLN), &sLateNight);
  map.InsertPortProperty(Effects("movp", 0), &sMovie);
  // A late-night movie entry with a group for one sub-type only.
  map.InsertPortProperty(Effects("movp", kLN, FourCC("aa2d")), &sMovieHeadset);
  // Although a late-night 'imdf' entry exists by now, only the entry with the effects off receives
  // this value. The last three reads depend on that.
  map.InsertOptionalPortSetting(6);
  const struct {
    PortConfigurationKey key;
    Option<float> maximum;
    const char* name;
  } cases[] = {
      {Effects("imdf", kVL), Option<float>(-1.0f), "volume limit: the default entry"},
      {Effects("imdf", kLN | kVL), Option<float>(-1.0f), "both: the effects off, not late night"},
      {Effects("imdf", kLN), Option<float>(-2.0f), "late night's own entry"},
      {Effects("movp", kVL), Option<float>(-3.0f), "the mode's entry with the effects off"},
      {Effects("movp", kLN), Option<float>(-2.0f), "an entry without the sub-type goes to the default mode"},
      {Effects("movp", kLN, FourCC("aa2d")), Option<float>(-4.0f), "the entry's own sub-type"},
      {Effects("vpvi", kLN), Option<float>(-2.0f), "no entry of the mode: the default mode's"},
      {Effects("vpvi", kVL), Option<float>(-1.0f), "and there the effects off"},
  };
  // For example 'movp' with the volume limit has no entry, so the effects are dropped and 'movp'
  // gives -3. With late night the 'movp' entry exists but has no group for sub-type 0; the search
  // then skips the effects-off 'movp' entry and takes -2 from late-night 'imdf'.
  for (const auto& c : cases) EXPECT_EQ(map.GetMaximumVolumeDecibels(c.key), c.maximum) << c.name;
  // A per-entry value: the late-night entry exists and lacks it, so 'imdf' late night answers none.
  EXPECT_EQ(map.GetVolumeCurveTransferFunction(Effects("imdf", kVL)).Value(), 6u);
  // The effects-off 'movp' entry is found but has no curve. The search goes on to 'imdf', where
  // the volume limit has no entry either, and the effects-off entry gives 6.
  EXPECT_EQ(map.GetVolumeCurveTransferFunction(Effects("movp", kVL)).Value(), 6u);
  EXPECT_FALSE(map.GetVolumeCurveTransferFunction(Effects("imdf", kLN)).HasValue());
}

TEST(ConnectionPropertiesMapTest, SubPortIDsAndNamedSettingsOfTheGroups) {
  static const SubPortConfiguration sBottom{Option<uint32_t>(FourCC("btm1")), Option<float>(), Option<float>(),
                                            Option<float>(), Option<const DSPChainConfig*>(),
                                            Option<const DevicePropertySettingList*>(), VolumeControlSettings()};
  static const ExtendedVolumeDescription sDescription{2u, {}, {}, {}};
  ConnectionPropertiesMap map(Src("imdf"), &sBottom);
  // Neither 'vpvi' nor the sub-type 'aull' is stored, so the ID comes from the sub-type 0 group of
  // 'imdf'.
  EXPECT_EQ(FindModeSettingsWithSecondaryFallback(map, Src("vpvi", FourCC("aull"))),
            std::vector<uint32_t>{FourCC("btm1")});

  SubPortConfigurationGroupsByMode groups;
  // The group names 'fnt1' while its configuration says 'btm1'. The lookup below returns the
  // group's ID, not the configuration's.
  const SubPortConfigurationGroup group({FourCC("fnt1")}, {&sBottom});
  InsertSubPortConfigurationGroup(groups, FourCC("vpvi"), &group);
  const ConnectionPropertiesMap assigned(&groups);
  EXPECT_EQ(FindModeSettingsWithSecondaryFallback(assigned, Src("vpvi", FourCC("aull"))),
            std::vector<uint32_t>{FourCC("fnt1")});
  // Groups handed over in this way fill the source side and leave the destination side empty.
  EXPECT_TRUE(assigned.GetSide(kPortConfigurationSide_Destination).empty());
  // The cast selects the constructor that takes groups.
  ExpectFailure(Failure::Precondition, [] { ConnectionPropertiesMap(static_cast<const SubPortConfigurationGroupsByMode*>(nullptr)); },
                "null groups");

  ConnectionPropertiesMap named;
  // The description is filed under the type number 1 as well as the key. Reading type 2 gives null
  // without a failure, while storing type 1 again is refused.
  named.InsertNamedPortSetting(Dst("imdf", FourCC("aa2d")), &sDescription, 1);
  EXPECT_EQ(named.GetExtendedVolumeDescription(Dst("vpvi", FourCC("aa2d")), 1), &sDescription);
  EXPECT_EQ(named.GetExtendedVolumeDescription(Dst("imdf", FourCC("aa2d")), 2), nullptr);
  ExpectFailure(Failure::Precondition, [&] { named.InsertNamedPortSetting(Dst("imdf", FourCC("aa2d")), &sDescription, 1); },
                "type set once");
  // The group made for the description holds no configuration: selecting from it is an invariant failure.
  ExpectFailure(Failure::Invariant, [&] { named.GetMaximumVolumeDecibels(Dst("imdf", FourCC("aa2d"))); }, "empty group");
}

// Only the value for 'imdf' counts. One stored for 'vpvi' is not returned, and 'pnul' in 'imdf'
// reads as no port type at all.
TEST(ConnectionPropertiesMapTest, AssociatedPortTypeOfTheDefaultMode) {
  ConnectionPropertiesMap map;
  EXPECT_FALSE(map.GetAssociatedPortType().HasValue());
  map.InsertAssociatedPortType(FourCC("vpvi"), FourCC("pspk"));
  EXPECT_FALSE(map.GetAssociatedPortType().HasValue());
  map.InsertAssociatedPortType(FourCC("imdf"), FourCC("pnul"));
  EXPECT_FALSE(map.GetAssociatedPortType().HasValue());
  // A separate map, so that 'imdf' has no value yet when 'pspk' is inserted.
  ConnectionPropertiesMap withPort;
  withPort.InsertAssociatedPortType(FourCC("imdf"), FourCC("pspk"));
  EXPECT_EQ(withPort.GetAssociatedPortType().Value(), FourCC("pspk"));
}

}  // namespace
