// The R46 maps with fixed content: what each key holds, where the speaker's channel count and
// software mix go, and what a speaker without its voice-processing chain needs.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_R46_PortBlocks.h"

namespace ox {
namespace {

using corvail::FourCC;

// Calls the R46 map builders on empty maps and compares the pointers they file with the fixture's
// own records and volume descriptions, so an entry is right when it names the same object. A
// lookup goes from the key's mode and effects to an entry, then by sub-type to a group, and from
// there to its configurations or volume types. The helpers read the exact key while the map's
// getters may fall back to the default mode, and the tests use both to tell a stored value from an
// inherited one. The fixture owns the records and outlives the maps, which are local to the tests.
constexpr uint32_t kR46BlockVoiceProcessingModes[] = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"),
                                              FourCC("fdra")};

// Sub-type 0 and no effects are the defaults, so a call with a mode alone gives the plain key of
// that mode. The sub-type goes last in the key although it comes second here.
PortConfigurationKey R46BlockOutput(uint32_t inMode, uint32_t inSubType = 0, uint64_t inEffects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0},
                              inSubType);
}

// The entry of exactly this key, without the default-mode fallback the readers apply.
const ConnectionPropertiesMap::PortProperties* R46BlockEntry(const ConnectionPropertiesMap& inMap,
                                                      const PortConfigurationKey& inKey) {
  // The sub-type plays no part at this level: keys that differ in nothing else reach the same
  // entry, as the two hands-free keys do further down.
  const ConnectionPropertiesMap::SideMap& side = inMap.GetSide(kPortConfigurationSide_Destination);
  const auto entry = side.find(ModeAndSystemAudioEffectsSettingsCombination(inKey));
  return entry == side.end() ? nullptr : &entry->second;
}

// Null means either that the mode and effects have no entry or that the entry has no group for
// this exact sub-type. There is no step back to sub-type 0.
const SubPortConfigurationGroup* R46BlockGroup(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  const ConnectionPropertiesMap::PortProperties* entry = R46BlockEntry(inMap, inKey);
  if (entry == nullptr) return nullptr;
  const auto group = entry->mSubPortConfigurationGroups.find(inKey.mPortSubType);
  return group == entry->mSubPortConfigurationGroups.end() ? nullptr : &group->second;
}

std::vector<const SubPortConfiguration*> R46BlockConfigurations(const ConnectionPropertiesMap& inMap,
                                                        const PortConfigurationKey& inKey) {
  const SubPortConfigurationGroup* group = R46BlockGroup(inMap, inKey);
  // An absent group gives an empty list, so a comparison with an expected record fails as a normal
  // mismatch instead of dereferencing null.
  return group == nullptr ? std::vector<const SubPortConfiguration*>() : group->mConfigurations;
}

std::vector<int32_t> R46BlockVolumeTypes(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  std::vector<int32_t> types;
  if (const SubPortConfigurationGroup* group = R46BlockGroup(inMap, inKey)) {
    // Types come out in the container's own order, and the A2DP test relies on 0 coming before 1.
    for (const auto& [type, description] : group->mExtendedVolumeDescriptions) types.push_back(type);
  }
  return types;
}

// The caller takes ownership of the raw pointer. Apart from the marker the options are empty,
// because the tests compare addresses and not contents.
const SubPortConfiguration* R46BlockNewRecord(uint32_t inMarker) {
  return new SubPortConfiguration(Option<uint32_t>(inMarker), Option<float>(), Option<float>(), Option<float>(),
                                  Option<const DSPChainConfig*>(), Option<const DevicePropertySettingList*>(),
                                  VolumeControlSettings());
}

// Holds everything the builders are given: the records, the slots that point to them and the
// volume descriptions. SetUp runs before each test, so no test sees another's records.
class R46PortBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Markers follow the slot number: headset slot 38 gets 138 and volume-limit slot 6 gets 206.
    for (size_t slot = 0; slot < mHeadsetSlots.size(); ++slot) mHeadsetSlots[slot] = Record(100 + slot);
    for (size_t slot = 0; slot < mVolumeLimitSlots.size(); ++slot) mVolumeLimitSlots[slot] = Record(200 + slot);
    // Each speaker use gets a record of its own, so a builder that swapped two of them would show
    // up as a different pointer.
    mSpeaker.mGeneral = Record(1);
    mSpeaker.mLateNightGeneral = Record(2);
    mSpeaker.mMovie = Record(3);
    mSpeaker.mLateNightMovie = Record(4);
    mSpeaker.mMeasurement = Record(5);
    mSpeaker.mRaw = Record(6);
    mSpeaker.mMeasurementCopy = Record(7);
    mSpeaker.mVP = Record(8);
    // Five separate descriptions stand behind these pointers for the same reason. The ducking flag
    // is not set here; the ducking test sets it itself.
    mVolumes.mSoftwareMixUnityRef = &mSpeakerMix;
    mVolumes.mEmpty = &mEmpty;
    mVolumes.mHardwareReadOnly = &mHardwareReadOnly;
    mVolumes.mSoftwareMixUnity = &mSoftwareMix;
    mVolumes.mHardwareReadOnlyMode = &mHardwareReadOnlyMode;
  }

  // Returned pointers stay valid when the vector grows, since reallocation moves the unique_ptrs
  // and not the records they own. Tests may therefore call this at any time.
  const SubPortConfiguration* Record(uint32_t inMarker) {
    mRecords.emplace_back(R46BlockNewRecord(inMarker));
    return mRecords.back().get();
  }

  // Sole owner of the records. The slots and speaker fields below hold plain pointers to them.
  std::vector<std::unique_ptr<const SubPortConfiguration>> mRecords;
  HeadsetPortPropertiesExtended mHeadsetSlots{};
  HeadsetPortProperties mVolumeLimitSlots{};
  R46SpeakerSubPorts mSpeaker;
  ExtendedVolumeDescription mSpeakerMix, mEmpty, mHardwareReadOnly, mSoftwareMix, mHardwareReadOnlyMode;
  R46BlockVolumes mVolumes;
};

// With the chain, the voice modes have entries but no forced count, so the getter yields the
// default mode's 2. Without it they store the count passed in.
TEST_F(R46PortBlocksTest, TheSpeakersOwnVoiceProcessingChainLeavesThoseModesToTheDefaultChannels) {
  ConnectionPropertiesMap withChain;
  MakeR46SpeakerProperties(withChain, mSpeaker, mVolumes, true, Option<uint32_t>());
  ConnectionPropertiesMap withoutChain;
  // The count is 1 because the default mode already forces 2: passing 2 would not show whether the
  // value was stored or inherited.
  MakeR46SpeakerProperties(withoutChain, mSpeaker, mVolumes, false, Option<uint32_t>(1));
  for (const uint32_t mode : kR46BlockVoiceProcessingModes) {
    // Has to be an ASSERT, as the next line dereferences the entry.
    ASSERT_NE(R46BlockEntry(withChain, R46BlockOutput(mode)), nullptr);
    EXPECT_FALSE(R46BlockEntry(withChain, R46BlockOutput(mode))->mForcedNumVirtualChannels.HasValue());
    EXPECT_EQ(withChain.GetForcedNumVirtualChannels(R46BlockOutput(mode)).Value(), 2u);  // read through 'imdf'
    EXPECT_EQ(withoutChain.GetForcedNumVirtualChannels(R46BlockOutput(mode)).Value(), 1u);
    EXPECT_EQ(R46BlockConfigurations(withChain, R46BlockOutput(mode)), std::vector<const SubPortConfiguration*>{mSpeaker.mVP});
    EXPECT_EQ(withChain.GetExtendedVolumeDescription(R46BlockOutput(mode), 0), &mEmpty);
  }
  // The count of 1 is confined to the voice modes, and the default mode still answers 2.
  EXPECT_EQ(withoutChain.GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 2u);
}

TEST_F(R46PortBlocksTest, ASpeakerWithoutItsVoiceProcessingChainNeedsTheChannelCount) {
  ConnectionPropertiesMap map;
  // Written as try and catch because the message is checked too. FAIL returns from the test, so
  // the checks below run only after the throw.
  try {
    MakeR46SpeakerProperties(map, mSpeaker, mVolumes, false, Option<uint32_t>());
    FAIL() << "no channel count accepted";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "Precondition failure.");
  }
  // Nothing was filed: the map can still be built once the count is there.
  EXPECT_TRUE(map.GetSide(kPortConfigurationSide_Destination).empty());
  // Uses the same map again on purpose, which would not prove a clean retry with a new one.
  EXPECT_NO_THROW(MakeR46SpeakerProperties(map, mSpeaker, mVolumes, false, Option<uint32_t>(2)));
}

TEST_F(R46PortBlocksTest, EachSpeakerUseHasItsModeAndTheChatModesShareOneRecord) {
  ConnectionPropertiesMap map;
  MakeR46SpeakerProperties(map, mSpeaker, mVolumes, true, Option<uint32_t>());
  const uint32_t movie = FourCC("movp");
  // Late-night rows differ from their neighbours in the effects alone. The last three modes expect
  // mMeasurementCopy, which is a different record from the one under 'msmt'.
  const struct {
    PortConfigurationKey key;
    const SubPortConfiguration* record;
  } uses[] = {
      {kDefaultModeOutputKey(), mSpeaker.mGeneral},
      {R46BlockOutput(kRoutingDefaultMode, 0, kSystemAudioEffect_LateNightMode), mSpeaker.mLateNightGeneral},
      {R46BlockOutput(movie), mSpeaker.mMovie},
      {R46BlockOutput(movie, 0, kSystemAudioEffect_LateNightMode), mSpeaker.mLateNightMovie},
      {R46BlockOutput(FourCC("msmt")), mSpeaker.mMeasurement},
      {R46BlockOutput(FourCC("raw ")), mSpeaker.mRaw},
      {R46BlockOutput(FourCC("imoc")), mSpeaker.mMeasurementCopy},
      {R46BlockOutput(FourCC("imvc")), mSpeaker.mMeasurementCopy},
      {R46BlockOutput(FourCC("gmct")), mSpeaker.mMeasurementCopy},
  };
  for (const auto& use : uses) {
    // Reads the exact entry, so a mode that was never filed gives an empty list and cannot pass by
    // falling back to the general record.
    EXPECT_EQ(R46BlockConfigurations(map, use.key), std::vector<const SubPortConfiguration*>{use.record})
        << PortConfigurationKeyToString(use.key);
  }
}

TEST_F(R46PortBlocksTest, TheSpeakersSoftwareMixGoesUnderTheDuckingType) {
  for (const bool ducking : {false, true}) {
    // Must be set before the maps are built, since the builders take the volumes as an argument.
    mVolumes.mDuckingForSpeaker = ducking;
    ConnectionPropertiesMap speaker, ringtone, alarm, nembra;
    MakeR46SpeakerProperties(speaker, mSpeaker, mVolumes, true, Option<uint32_t>());
    MakeR46AlertSpeakerProperties(ringtone, Record(10), mVolumes);
    MakeR46AlertSpeakerProperties(alarm, Record(11), mVolumes);
    MakeR46NembraSpeakerProperties(nembra, Record(12), mVolumes);
    for (const ConnectionPropertiesMap* map : {&speaker, &ringtone, &alarm, &nembra}) {
      // Comparing the whole list proves the mix sits under one type: 0 without ducking, 1 with it,
      // and not under both.
      EXPECT_EQ(R46BlockVolumeTypes(*map, kDefaultModeOutputKey()), std::vector<int32_t>{ducking ? 1 : 0});
      EXPECT_EQ(map->GetExtendedVolumeDescription(kDefaultModeOutputKey(), ducking ? 1 : 0), &mSpeakerMix);
      EXPECT_EQ(map->GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 2u);
    }
  }
}

TEST_F(R46PortBlocksTest, OnlyTheAlertSpeakersTakeTheAlertVolumeCurve) {
  ConnectionPropertiesMap ringtone, nembra;
  const SubPortConfiguration* alert = Record(10);
  MakeR46AlertSpeakerProperties(ringtone, alert, mVolumes);
  MakeR46NembraSpeakerProperties(nembra, Record(12), mVolumes);
  // The alert map stores curve 6, while the Nembra map, built from the same volumes, stores none.
  EXPECT_EQ(ringtone.GetVolumeCurveTransferFunction(kDefaultModeOutputKey()).Value(), 6u);
  EXPECT_FALSE(nembra.GetVolumeCurveTransferFunction(kDefaultModeOutputKey()).HasValue());
  EXPECT_EQ(R46BlockConfigurations(ringtone, kDefaultModeOutputKey()), std::vector<const SubPortConfiguration*>{alert});
}

// Pins slot numbers: 38 for headphones, 34 and 33 for hands-free, 30 for A2DP and volume-limit
// slot 6 for A2DP under the limit effect.
TEST_F(R46PortBlocksTest, TheHeadsetMapsTakeTheirSlots) {
  ConnectionPropertiesMap headphones, handsFree, a2dp;
  MakeR46EmergencyHeadphonesProperties(headphones, mHeadsetSlots);
  MakeR46EmergencyBluetoothHFPProperties(handsFree, mHeadsetSlots);
  MakeR46BluetoothA2DPIsolatedProperties(a2dp, mHeadsetSlots, mVolumeLimitSlots, mVolumes);
  using Records = std::vector<const SubPortConfiguration*>;
  const PortConfigurationKey a2dpKey = R46BlockOutput(kRoutingDefaultMode, FourCC("aa2d"));
  const PortConfigurationKey a2dpLimitKey =
      R46BlockOutput(kRoutingDefaultMode, FourCC("aa2d"), kSystemAudioEffect_VolumeLimit);

  EXPECT_EQ(R46BlockConfigurations(headphones, kDefaultModeOutputKey()), Records{mHeadsetSlots[38]});
  // Both hands-free entries live in the default mode: the 'ahfp' sub-type and any sub-type.
  EXPECT_EQ(R46BlockConfigurations(handsFree, R46BlockOutput(kRoutingDefaultMode, FourCC("ahfp"))), Records{mHeadsetSlots[34]});
  EXPECT_EQ(R46BlockConfigurations(handsFree, kDefaultModeOutputKey()), Records{mHeadsetSlots[33]});
  // One entry for two sub-types shows that they are groups inside it and not entries of their own.
  EXPECT_EQ(handsFree.GetSide(kPortConfigurationSide_Destination).size(), 1u);

  EXPECT_EQ(R46BlockConfigurations(a2dp, kDefaultModeOutputKey()), Records{mHeadsetSlots[30]});
  // The 'aa2d' key shares slot 30 with the any-sub-type key, so the two differ in their volumes
  // and not in their record.
  EXPECT_EQ(R46BlockConfigurations(a2dp, a2dpKey), Records{mHeadsetSlots[30]});
  EXPECT_EQ(R46BlockConfigurations(a2dp, a2dpLimitKey), Records{mVolumeLimitSlots[6]});
  EXPECT_EQ(R46BlockVolumeTypes(a2dp, kDefaultModeOutputKey()), std::vector<int32_t>{0});
  EXPECT_EQ(a2dp.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), &mHardwareReadOnly);
  for (const PortConfigurationKey& key : {a2dpKey, a2dpLimitKey}) {
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(R46BlockVolumeTypes(a2dp, key), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(a2dp.GetExtendedVolumeDescription(key, 0), &mHardwareReadOnlyMode);
    EXPECT_EQ(a2dp.GetExtendedVolumeDescription(key, 1), &mSoftwareMix);
  }
}

}  // namespace
}  // namespace ox
