// The R46 connection-property maps over fixture sub-port records, with each switch set both ways:
// what a lookup finds, with the fallbacks the routing engine applies.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "R46SubPortsFixture.h"
#include "corvail/FourCC.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"
#include "routing/settings/RoutingSettings_R46_Microphones.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"

namespace ox {
namespace r46_connection_properties_tests {

using corvail::FourCC;

// Fills the R46 connection maps from fixture sub-port records and reads them back by key: side,
// mode, effects and sub-type. The fixture class holds the inputs of both steps; a test sets its
// switches there first, then Fill() makes the records and a new set of maps from them. Volume
// descriptions are recognised by address, so empty objects are enough to tell them apart. The last
// test works without the fixture: it runs the two build stages over the process's records and
// checks that a stage which threw can be run again to a complete result.
constexpr uint32_t kA2DP = FourCC("aa2d");
constexpr uint32_t kMovie = FourCC("movp");
// With software volume and barge-in both on, the recording map must answer these modes differently
// from the default mode.
constexpr uint32_t kVoiceRecognitionModes[] = {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")};

// Left at their defaults, the effects and the sub-type give the plain key of a mode, the one that
// lookups for more specific keys can fall back to.
PortConfigurationKey Output(uint32_t inMode, uint64_t inEffects = 0, uint32_t inSubType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0},
                              inSubType);
}
// No effects can be given here; a test that needs an input key with effects spells the key out.
PortConfigurationKey Input(uint32_t inMode, uint32_t inSubType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Source, inMode, inSubType);
}

// Every extended volume description in one side of a map.
size_t DescriptionCount(const ConnectionPropertiesMap& inMap, uint32_t inSide) {
  size_t count = 0;
  for (const auto& entry : inMap.GetSide(inSide)) {
    for (const auto& group : entry.second.mSubPortConfigurationGroups) {
      // Counts what is stored, with no fallback applied, so a stored "no description" marker
      // counts like a real description.
      count += group.second.mExtendedVolumeDescriptions.size();
    }
  }
  return count;
}

// Searches for exactly this key, without the fallbacks of the map's own getters, so a hit proves
// that the record is stored there. Null means that the combination of mode and effects is missing,
// that it has no group for the sub-type, or that the group has no records. Further records of a
// group are not looked at.
const SubPortConfiguration* FirstRecord(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  const ConnectionPropertiesMap::SideMap& side = inMap.GetSide(inKey.mSide);
  // The side is keyed by mode and effects alone; the sub-type is resolved afterwards among the
  // groups of the entry found.
  const auto entry = side.find(ModeAndSystemAudioEffectsSettingsCombination(inKey));
  if (entry == side.end()) return nullptr;
  const auto group = entry->second.mSubPortConfigurationGroups.find(inKey.mPortSubType);
  if (group == entry->second.mSubPortConfigurationGroups.end()) return nullptr;
  return group->second.mConfigurations.empty() ? nullptr : group->second.mConfigurations.front();
}

// Gives each volume pointer set here an empty object of its own, so that a lookup's answer can be
// identified by its address. The pointers for variable EQ and relative volume are not set here:
// the tests that turn those switches set switch and pointer together.
class R46ConnectionPropertiesTest : public ::testing::Test {
 protected:
  R46ConnectionPropertiesTest() {
    mSubPortInputs = r46_fixture::FixtureInputs();
    R46MapVolumes& volumes = mInputs.mVolumes;
    volumes.mSoftwareMixUnityVolumeSettingsRef = &mSoftwareMixUnityRef;
    volumes.mEmptyVolumeSettings = &mEmpty;
    volumes.mHardwareReadOnlyVolumeSettings = &mHardwareReadOnly;
    volumes.mSoftwareMixUnityVolumeSettings = &mSoftwareMixUnity;
    volumes.mHardwareReadOnlyModeVolumeSettings = &mHardwareReadOnlyMode;
    volumes.mMixedVolumeSettingsRef = &mMixed;
    volumes.mHardwareReadOnlyModeVolumeSettingsRef = &mHardwareReadOnlyModeRef;
    // With this on, the speaker map can be filled without a channel count from the options; the
    // last test shows the throw when both are missing.
    mInputs.mSpeakerVPAvailable = true;
    // The test of the shared references passes these same four chains again, in the same order, to
    // get its expected values.
    const r46_fixture::FixtureChains& chains = r46_fixture::Chains();
    mInputs.mExternalSpeakerLateNightGeneral = &chains.externalGeneral;
    mInputs.mExternalSpeakerLateNightMovie = &chains.externalMovie;
    mInputs.mKestrinVoicemail = &chains.volumeOnly;
    mInputs.mKestrinSpokenAudio = &chains.fixedGain;
  }

  // Three switches exist in both input structs, and the records and the maps must be built from
  // the same values. The copy runs from mInputs to mSubPortInputs, so a test sets them in mInputs
  // only; a value set in mSubPortInputs would be overwritten. A new call destroys the earlier
  // maps, so references taken from them end there.
  const R46ConnectionMaps& Fill() {
    mSubPortInputs.mUseMicrophoneSoftwareVolume = mInputs.mUseMicrophoneSoftwareVolume;
    mSubPortInputs.mNembraBargeInSupported = mInputs.mNembraBargeInSupported;
    mSubPortInputs.mUseRelativeVolumeSettings = mInputs.mUseRelativeVolumeSettings;
    // Only the address is kept, and the maps point at these records, which therefore have to
    // outlive them.
    mSubPorts = &r46_fixture::Make(mSubPortInputs);
    mInputs.mSubPorts = mSubPorts;
    // A new object for each fill keeps entries made under the former switches out of the next
    // result.
    mMaps = std::make_unique<R46ConnectionMaps>();
    FillR46ConnectionMaps(*mMaps, mInputs);
    return *mMaps;
  }

  // The contents are never set, since the tests compare addresses only. Declared before mMaps,
  // these objects are destroyed after the maps that point at them.
  ExtendedVolumeDescription mSoftwareMixUnityRef, mEmpty, mHardwareReadOnly, mSoftwareMixUnity, mHardwareReadOnlyMode,
      mMixed, mHardwareReadOnlyModeRef, mVariableEQ, mRelative;
  R46SubPortInputs mSubPortInputs;
  R46MapInputs mInputs;
  const R46SubPortRecords* mSubPorts = nullptr;
  std::unique_ptr<R46ConnectionMaps> mMaps;
};

TEST_F(R46ConnectionPropertiesTest, VariableEQInputKeepsItsRecordAndGetsTheVolumeOnlyWithTheSwitch) {
  for (const bool variableEQ : {false, true}) {
    SCOPED_TRACE(variableEQ ? "variable EQ" : "no variable EQ");
    mInputs.mUseVariableEQVolume = variableEQ;
    // Switch and pointer change together, so that the absent description goes with the switch
    // being off.
    mInputs.mVolumes.mVariableEQVolumeSettingsRef = variableEQ ? &mVariableEQ : nullptr;
    // The reference points into mMaps and stays good until the next round calls Fill() again.
    const ConnectionPropertiesMap& map = Fill().mVariableEQInputConnectionProperties;
    EXPECT_EQ(FirstRecord(map, kDefaultModeInputKey()), mSubPorts->mVariableEQSubPortConfig);
    EXPECT_EQ(map.GetExtendedVolumeDescription(kDefaultModeInputKey(), 0), variableEQ ? &mVariableEQ : nullptr);
  }
}

TEST_F(R46ConnectionPropertiesTest, MicrophoneSoftwareVolumeAndBargeInUnityOnTheBuiltInMaps) {
  struct Case {
    bool mSoftwareVolume;
    bool mBargeIn;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.mSoftwareVolume ? "software volume" : "no software volume") +
                 (c.mBargeIn ? ", barge-in" : ", no barge-in"));
    mInputs.mUseMicrophoneSoftwareVolume = c.mSoftwareVolume;
    mInputs.mNembraBargeInSupported = c.mBargeIn;
    const R46ConnectionMaps& maps = Fill();
    // Read after Fill(), which may have pointed mSubPorts at other records for this pair of
    // switches.
    const ExtendedVolumeDescription* software = mSubPorts->mMicSoftwareVolumeSettingsRef;
    // Fixes what the comparisons below mean: with the switch off they expect null, with it on a
    // real description.
    ASSERT_EQ(software != nullptr, c.mSoftwareVolume);
    for (const ConnectionPropertiesMap* map : {&maps.mBuiltInMicRecordConnectionProperties,
                                               &maps.mBuiltInMicExternalOutputConnectionProperties,
                                               &maps.mBuiltInMicConnectionProperties}) {
      EXPECT_EQ(map->GetExtendedVolumeDescription(kDefaultModeInputKey(), 0), software);
      // These maps describe inputs only, so nothing may have been filed on the destination side.
      EXPECT_TRUE(map->GetSide(kPortConfigurationSide_Destination).empty());
    }
    // With barge-in, voice recognition in recording stops the default mode's software volume.
    for (const uint32_t mode : kVoiceRecognitionModes) {
      const ExtendedVolumeDescription* found =
          maps.mBuiltInMicRecordConnectionProperties.GetExtendedVolumeDescription(Input(mode), 0);
      // Three answers are possible. Without software volume it is null, as for the default mode;
      // with software volume alone it is the default mode's description; with both switches it is
      // the marker for no description. The marker is an entry of its own, which is why the lookup
      // does not go on to the default mode.
      EXPECT_EQ(found, c.mSoftwareVolume && c.mBargeIn ? &kNoExtendedVolumeDescription() : software);
    }
    // The microphone records come from the group maps, mode by mode.
    EXPECT_EQ(maps.mBuiltInMicConnectionProperties.GetDefaultVolumeDecibels(Input(FourCC("msmt"))).Value(), 13.0f);
  }
}

// The microphone's groups stand under the effects off; late night and volume limit read them.
TEST_F(R46ConnectionPropertiesTest, TheBuiltInMicrophoneMapsAnswerEveryEffectAsTheEffectsOff) {
  const R46ConnectionMaps& maps = Fill();
  for (const ConnectionPropertiesMap* map :
       {&maps.mBuiltInMicConnectionProperties, &maps.mBuiltInMicRecordConnectionProperties}) {
    const Option<DSPChainConfigVector> off =
        GetInputDSPChainConfigVector(kRoutingDefaultMode, SystemAudioEffectsSettings{}, *map, {}, {});
    // Two empty options would compare equal, so without this check the loop below could pass with
    // no chains found at all.
    ASSERT_TRUE(off.HasValue());
    // The effects are bits of one number; the third value sets both to show that the combination
    // falls back as well.
    for (const uint64_t effects : {uint64_t{kSystemAudioEffect_LateNightMode}, uint64_t{kSystemAudioEffect_VolumeLimit},
                                   uint64_t{kSystemAudioEffect_LateNightMode | kSystemAudioEffect_VolumeLimit}}) {
      EXPECT_EQ(GetInputDSPChainConfigVector(kRoutingDefaultMode, SystemAudioEffectsSettings{effects, 0}, *map, {}, {}),
                off)
          << effects;
    }
  }
  // A mode with a gain of its own keeps it when an effect is on: the 13 dB are those of the
  // measurement mode without effects, not the default mode's gain.
  const PortConfigurationKey measurementLateNight(kPortConfigurationSide_Source, FourCC("msmt"),
                                                  SystemAudioEffectsSettings{kSystemAudioEffect_LateNightMode, 0}, 0);
  EXPECT_EQ(maps.mBuiltInMicConnectionProperties.GetDefaultVolumeDecibels(measurementLateNight).Value(), 13.0f);
}

TEST_F(R46ConnectionPropertiesTest, WiredMicrophonesRunUSBAndJackAtUnityWithOrWithoutRelativeVolume) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative volume" : "absolute volume");
    mInputs.mUseRelativeVolumeSettings = relative;
    mInputs.mVolumes.mRelativeVolumeSettingsRef = relative ? &mRelative : nullptr;
    const R46ConnectionMaps& maps = Fill();
    for (const ConnectionPropertiesMap* map :
         {&maps.mWiredMicRecordConnectionProperties, &maps.mWiredMicConnectionProperties}) {
      // The two are the port's own description and the marker stored for USB. The jack adds none,
      // and without relative volume nothing is stored.
      EXPECT_EQ(DescriptionCount(*map, kPortConfigurationSide_Source), relative ? 2u : 0u);
      for (const uint32_t subType : {FourCC("usbD"), FourCC("jkw4")}) {
        // Both sub-types must have a group of their own in either case, as this lookup does not
        // fall back to the port's record.
        EXPECT_EQ(FirstRecord(*map, Input(kRoutingDefaultMode, subType)), mSubPorts->mWiredMicUnityGainSubPortConfig);
        EXPECT_EQ(map->GetDefaultVolumeDecibels(Input(kRoutingDefaultMode, subType)).Value(), 0.0f);
      }
      // The jack has no description of its own and falls back to the port's; USB is kept at none.
      EXPECT_EQ(map->GetExtendedVolumeDescription(Input(kRoutingDefaultMode, FourCC("jkw4")), 0),
                relative ? &mRelative : nullptr);
      // The marker stops the fallback, so USB does not take over the port's relative volume. In
      // absolute mode there is nothing to hold back, and the answer is plain null.
      EXPECT_EQ(map->GetExtendedVolumeDescription(Input(kRoutingDefaultMode, FourCC("usbD")), 0),
                relative ? &kNoExtendedVolumeDescription() : nullptr);
      // The port's own gain stays at 23 dB, so the zero above comes from the sub-types' records.
      EXPECT_EQ(map->GetDefaultVolumeDecibels(kDefaultModeInputKey()).Value(), 23.0f);
    }
  }
}

TEST_F(R46ConnectionPropertiesTest, BluetoothOutputLookupsFindTheirSlotsByEffects) {
  const R46ConnectionMaps& maps = Fill();
  const ConnectionPropertiesMap& map = maps.mBluetoothOutputConnectionProperties;
  const HeadsetPortPropertiesExtended& slots = mSubPorts->mHeadsetSubPortConfigs;
  const HeadsetPortProperties& limitSlots = mSubPorts->mHeadsetVolumeLimitSubPortConfigs;
  struct Case {
    uint32_t mMode;
    uint64_t mEffects;
    const SubPortConfiguration* mExpected;
  };
  // Late night moves the default mode from slot 6 to slot 7 and the movie mode to slot 8. The
  // volume limit keeps the slot number but takes it from the other array, so the movie mode with
  // both effects gets limitSlots[8].
  const Case cases[] = {
      {kRoutingDefaultMode, 0, slots[6]},
      {kRoutingDefaultMode, kSystemAudioEffect_VolumeLimit, limitSlots[6]},
      {kRoutingDefaultMode, kSystemAudioEffect_LateNightMode, slots[7]},
      {kMovie, kSystemAudioEffect_LateNightMode, slots[8]},
      {kMovie, kSystemAudioEffect_LateNightMode | kSystemAudioEffect_VolumeLimit, limitSlots[8]},
      {kMovie, 0, slots[6]},  // nothing of its own: the default mode's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PortConfigurationKeyToString(Output(c.mMode, c.mEffects, kA2DP)));
    const PortConfigurationKey key = Output(c.mMode, c.mEffects, kA2DP);
    // Asked through the map's getter and not through FirstRecord, because the last row has no
    // entry of its own and is answered by the fallback. The lists are therefore compared by value.
    const Option<DSPChainConfigVector> chains = map.GetDSPListVector(key);
    ASSERT_TRUE(chains);
    EXPECT_EQ(chains.Value(), c.mExpected->mDSPList.Value());
    // Types 0 and 1 are separate descriptions under one key, and both must hold for every row, the
    // one answered by fallback included.
    EXPECT_EQ(map.GetExtendedVolumeDescription(key, 0), &mHardwareReadOnlyMode);
    EXPECT_EQ(map.GetExtendedVolumeDescription(key, 1), &mSoftwareMixUnity);
  }
  // Without a sub-type: the plain slot with the full read-only range; the voice modes: nothing.
  EXPECT_EQ(map.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), &mHardwareReadOnly);
  EXPECT_EQ(map.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 1), nullptr);
  // This mode stores an empty description and an empty record, which keep the default mode's
  // read-only volume from answering for it.
  EXPECT_EQ(map.GetExtendedVolumeDescription(Output(FourCC("vpvo")), 0), &mEmpty);
  EXPECT_EQ(FirstRecord(map, Output(FourCC("vpvo"))), mSubPorts->mEmptySubPortConfigB);
  // Hearing accessibility over hands-free has no software-mix volume.
  EXPECT_EQ(map.GetExtendedVolumeDescription(Output(FourCC("hacc"), 0, FourCC("ahfp")), 1), nullptr);
  EXPECT_EQ(FirstRecord(map, Output(FourCC("hacc"), kSystemAudioEffect_VolumeLimit, FourCC("ahfp"))), limitSlots[6]);
}

TEST_F(R46ConnectionPropertiesTest, BroadcastHeadphonesCarryTheCurveAndTheA2DPVolumes) {
  const R46ConnectionMaps& maps = Fill();
  const ConnectionPropertiesMap& map = maps.mBroadcastHeadphonesConnectionProperties;
  const HeadsetPortPropertiesExtended& slots = mSubPorts->mHeadsetSubPortConfigs;
  // One mode can hold several sub-type groups with different records: the port itself gets slot
  // 39, while the jack is given an empty record further down.
  EXPECT_EQ(FirstRecord(map, kDefaultModeOutputKey()), slots[39]);
  EXPECT_EQ(map.GetVolumeCurveTransferFunction(kDefaultModeOutputKey()).Value(), 6u);
  // The exact lookup shows that this mode has its own A2DP entry and does not borrow the default
  // mode's.
  EXPECT_EQ(FirstRecord(map, Output(FourCC("sosn"), 0, kA2DP)), slots[32]);
  EXPECT_EQ(map.GetExtendedVolumeDescription(Output(FourCC("sosn"), 0, kA2DP), 1), &mSoftwareMixUnity);
  EXPECT_EQ(map.GetMaximumVolumeDecibels(Output(kRoutingDefaultMode, 0, FourCC("ckfp"))).Value(), 0.0f);
  EXPECT_EQ(FirstRecord(map, Output(kRoutingDefaultMode, 0, FourCC("jkw4"))), mSubPorts->mEmptySubPortConfigA);
}

TEST_F(R46ConnectionPropertiesTest, WiredHeadphonesAddUSBJackAndTheVoiceProcessingModelSlot) {
  const R46ConnectionMaps& maps = Fill();
  const ConnectionPropertiesMap& map = maps.mWiredHeadphonesConnectionProperties;
  for (const uint32_t subType : {FourCC("usbD"), FourCC("jkw4")}) {
    // Unlike on the wired microphone, the jack has the marker here too, so neither sub-type takes
    // over the port's mixed volume checked below.
    EXPECT_EQ(map.GetExtendedVolumeDescription(Output(kRoutingDefaultMode, 0, subType), 0),
              &kNoExtendedVolumeDescription());
  }
  EXPECT_EQ(map.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), &mMixed);
  for (const uint32_t mode : {FourCC("vpvo"), FourCC("vpgc"), FourCC("fdra")}) {
    // Each of the three modes must store the slot under this sub-type itself, since FirstRecord
    // would not find it through the default mode.
    EXPECT_EQ(FirstRecord(map, Output(mode, 0, FourCC("ht47"))), mSubPorts->mHeadsetSubPortConfigs[26]);
  }
  const ConnectionPropertiesMap& mixed = maps.mWiredHeadphonesMixedVolumeConnectionProperties;
  // The mixed-volume map has the same description as the ordinary one but a record of its own,
  // slot 37.
  EXPECT_EQ(FirstRecord(mixed, kDefaultModeOutputKey()), mSubPorts->mHeadsetSubPortConfigs[37]);
  EXPECT_EQ(mixed.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), &mMixed);
}

TEST_F(R46ConnectionPropertiesTest, PortBlocksGetTheSpeakerAndHeadsetRecordsOfTheirRows) {
  const R46ConnectionMaps& maps = Fill();
  const R46SubPortRecords& s = *mSubPorts;
  EXPECT_EQ(FirstRecord(maps.mRingtoneSpeakerConnectionProperties, kDefaultModeOutputKey()),
            s.mSpeakerRingtoneSubPortConfig);
  EXPECT_EQ(FirstRecord(maps.mAlarmSpeakerConnectionProperties, kDefaultModeOutputKey()),
            s.mSpeakerAlertGeneralSubPortConfig);
  // This record is held by value in an option, so its address is taken; the other records here are
  // already pointers.
  EXPECT_EQ(FirstRecord(maps.mNembraSpeakerConnectionProperties, kDefaultModeOutputKey()),
            &s.mNembraSpeakerSubPortConfig.Value());
  EXPECT_EQ(FirstRecord(maps.mSpeakerConnectionProperties, kDefaultModeOutputKey()), s.mSpeakerGeneralSubPortConfig);
  EXPECT_EQ(FirstRecord(maps.mSpeakerConnectionProperties, Output(FourCC("vpvo"))), s.mSpeakerVPSubPortConfig);
  EXPECT_EQ(FirstRecord(maps.mEmergencyHeadphonesConnectionProperties, kDefaultModeOutputKey()),
            s.mHeadsetSubPortConfigs[38]);
  // The isolated map uses the same volume-limit slot as the Bluetooth output map does for the
  // default mode.
  EXPECT_EQ(FirstRecord(maps.mBluetoothA2DPIsolatedConnectionProperties,
                        Output(kRoutingDefaultMode, kSystemAudioEffect_VolumeLimit, kA2DP)),
            s.mHeadsetVolumeLimitSubPortConfigs[6]);
  // Without ducking the speaker's software mix is type 0.
  EXPECT_EQ(maps.mSpeakerConnectionProperties.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0),
            &mSoftwareMixUnityRef);
}

TEST_F(R46ConnectionPropertiesTest, ExternalOutputRunsTheLateNightChainsOnly) {
  const ConnectionPropertiesMap& map = Fill().mExternalOutputConnectionProperties;
  EXPECT_EQ(FirstRecord(map, Output(kRoutingDefaultMode, kSystemAudioEffect_LateNightMode)),
            mSubPorts->mExternalSpeakerLateNightGeneralSubPortConfig);
  EXPECT_EQ(FirstRecord(map, Output(kMovie, kSystemAudioEffect_LateNightMode)),
            mSubPorts->mExternalSpeakerLateNightMovieSubPortConfig);
  // The getter applies the fallbacks, so an empty answer means that no DSP list is stored anywhere
  // the plain key could reach.
  EXPECT_FALSE(map.GetDSPListVector(kDefaultModeOutputKey()));
}

TEST_F(R46ConnectionPropertiesTest, SharedReferencesAreTheSharedDefaultMaps) {
  const R46ConnectionMaps& maps = Fill();
  const r46_fixture::FixtureChains& chains = r46_fixture::Chains();
  // A second call with the chains the fixture handed in; it has to answer with the same references
  // the maps received during Fill(). The number in each member's name is the index into this
  // array.
  const SharedDefaultPortConfigurations shared =
      AddSharedDefaultPortConfigurations(chains.externalGeneral, chains.externalMovie, chains.volumeOnly,
                                         chains.fixedGain);
  EXPECT_EQ(maps.mSharedConnectionProperties0Ref, shared[0]);
  EXPECT_EQ(maps.mSharedConnectionProperties1Ref, shared[1]);
  EXPECT_EQ(maps.mSharedConnectionProperties2Ref, shared[2]);
  EXPECT_EQ(maps.mSharedConnectionProperties3Ref, shared[3]);
  EXPECT_EQ(maps.mSharedConnectionProperties6Ref, shared[6]);
  EXPECT_EQ(maps.mSharedConnectionProperties7Ref, shared[7]);
  EXPECT_TRUE(maps.mFilled);
}

// The two stages over the process's records, from the builder's options: a run that throws
// part-way leaves nothing that would break the next run.
TEST(R46SubPortAndMapStagesTest, ARunThatThrewPartWayIsFollowedByACompleteOne) {
  RoutingDatabase database;
  R46Build build(RoutingSettingsOptions(), database);
  // Kept for the process: the process's sub-port records point into both.
  static const R46OutputRecords* const sOutputs = new R46OutputRecords();
  static const R46InputRecords* const sInputs = new R46InputRecords();
  // Default-made records take the place of the earlier stages' results, as those stages are not
  // run here.
  build.mOutputs = sOutputs;
  build.mInputs = sInputs;
  build.mOptions.mUseAlternateSubPortConfiguration = Option<bool>(true);
  // No omnidirectional sub-port yet: the wired groups are filed when the stage stops.
  EXPECT_THROW(BuildR46SubPortGroups(build), std::logic_error);
  // The pointer must stay null after a throw, so that no later stage takes half-filled records for
  // finished ones.
  EXPECT_EQ(build.mSubPorts, nullptr);
  // The same build object goes on with just the missing option added, so the second run starts
  // from whatever the first one left behind.
  build.mOptions.mOmniMicDataSource = Option<uint32_t>(FourCC("sid1"));
  ASSERT_NO_THROW(BuildR46SubPortGroups(build));
  // The stage hands out the process's one record, the same that the interrupted run was filling.
  ASSERT_EQ(build.mSubPorts, &GetR46SubPortRecords());
  const R46SubPortRecords& subPorts = *build.mSubPorts;
  // The omnidirectional source from the options ends up in this mode's group, while vpvo names all
  // sub-ports and does not depend on it.
  EXPECT_EQ(subPorts.mBuiltInMicSubPortGroups.at(FourCC("imvc")).at(0).mSubPortIDs,
            std::vector<uint32_t>{FourCC("sid1")});
  EXPECT_EQ(subPorts.mBuiltInMicSubPortGroups.at(FourCC("vpvo")).at(0).mSubPortIDs,
            std::vector<uint32_t>{FourCC("all ")});
  // Compared with the build's own options and not with fixed numbers, so the check follows the
  // default gains if they change.
  EXPECT_EQ(subPorts.mOmniMicGeneralSubPortConfig->mDefaultVolume, build.mOptions.mMicGeneralGainDB);
  EXPECT_EQ(subPorts.mOmniMicRawSubPortConfig->mDefaultVolume, build.mOptions.mMicUnprocessedGainDB);

  // Without its own VP chain the speaker map needs the options' channel count: the maps before it
  // are filled when it stops.
  build.mSpeakerVPAvailable = false;
  EXPECT_THROW(BuildR46ConnectionProperties(build), std::logic_error);
  // The rule of the sub-port stage holds here as well: the maps are published only after the whole
  // stage has succeeded.
  EXPECT_EQ(build.mMaps, nullptr);
  build.mOptions.mSpeakerGraphOutputChannels = Option<uint32_t>(2u);
  ASSERT_NO_THROW(BuildR46ConnectionProperties(build));
  ASSERT_EQ(build.mMaps, &GetR46ConnectionMaps());
  EXPECT_TRUE(build.mMaps->mFilled);
  // The count of 2 given in the options above comes back as the forced channel count of a voice
  // mode.
  EXPECT_EQ(build.mMaps->mSpeakerConnectionProperties.GetForcedNumVirtualChannels(Output(FourCC("vpvi"))).Value(), 2u);
  EXPECT_EQ(FirstRecord(build.mMaps->mBluetoothOutputConnectionProperties, kDefaultModeOutputKey()),
            subPorts.mHeadsetSubPortConfigs[0]);
}

}  // namespace r46_connection_properties_tests
}  // namespace ox
