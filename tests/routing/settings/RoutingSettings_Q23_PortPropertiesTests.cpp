// The Q23 output, headset and accessory port records and the connection-properties maps made
// from them: the builders over fixture chains with each switch set both ways, and the phone's own
// build through the routing database factory.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/settings/RoutingSettingsFactory.h"
#include "routing/settings/RoutingSettings_Q23_ConnectionMaps.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "services/PlatformUtilities_Kelvane.h"

namespace ox {
namespace {

using corvail::FourCC;

constexpr uint32_t kSpatial = FourCC("spre");
constexpr uint32_t kVoiceProcessing = FourCC("vpvo");

// Gives a chain exactly one default block, or none when inWithBlock is false. A chain without
// blocks stands for a use without processing, which is how the alarm record ends up with an empty
// list. The name is only a label, because the tests recognise a chain by its address.
DSPChainConfig Chain(const std::string& inName, bool inWithBlock = true) {
  DSPChainConfig chain;
  chain.mName = inName;
  if (inWithBlock) chain.mBlocks.push_back(DSPBlock{std::make_shared<DSPBlockConfig>()});
  return chain;
}

// Builds a table with one entry, at 8000, whose value is the marker. A test reads that entry back
// to learn which model's sidetones a record was given: Sidetones(3) yields 3 under the key 8000.
VolumeControlSettings Sidetones(uint32_t inMarker) {
  return VolumeControlSettings(VariTypeMap{{8000u, VariType(inMarker)}});
}

// Chains that outlive the records pointing at them (the records are never freed).
struct FixtureChains {
  // Gives each slot of the two sets a chain object of its own, so slot 11 of the playback set and
  // slot 11 of the volume-limit set have different addresses and a lookup that picks the wrong set
  // is noticed.
  FixtureChains() {
    for (size_t index = 0; index < DSPChainConfigSet::kCount; ++index) {
      playback.mConfigs[index] = Chain("playback " + std::to_string(index));
      volumeLimit.mConfigs[index] = Chain("limit " + std::to_string(index));
    }
    speaker[0] = Chain("speaker use");
    speaker[1] = Chain("speaker protection");
    // The use chain has no block but the protection chain has one. That combination lets a test
    // tell that the protection was dropped because of the use in front of it, and not because it
    // was empty itself.
    unprocessedSpeaker[0] = Chain("no blocks", false);
    unprocessedSpeaker[1] = Chain("protection alone");
  }
  Q23SpeakerChainPair speaker, unprocessedSpeaker;
  DSPChainConfig external = Chain("external"), actuator = Chain("actuator"), volumeOnly = Chain("volume only");
  DSPChainConfig headsetMic = Chain("headset mic"), headsetVolumeOnly = Chain("headset volume only");
  DSPChainConfig voiceAssistant = Chain("voice assistant"), fixedGain = Chain("fixed gain");
  DSPChainConfigSet playback, volumeLimit;
};

// Built on the first call and handed out unchanged afterwards. Expected values are written as
// addresses of these chains, so there must be one instance for the whole run; a second one would
// make equal-looking chains compare as different.
const FixtureChains& Chains() {
  static const FixtureChains* const sChains = new FixtureChains();
  return *sChains;
}

// Returns a complete set of inputs by value, so a test can change a switch or a limit in its own
// copy without affecting the shared fixture records. The chain pointers in each copy still lead to
// the one set from Chains().
Q23PortInputs FixtureInputs() {
  const FixtureChains& chains = Chains();
  Q23PortInputs inputs;
  for (size_t index = 0; index < 3; ++index) {
    inputs.mSpeakerMinimum[index] = Option<float>(-58.0f);
    inputs.mReceiverMaximum[index] = -9.0f;
    inputs.mHACMaximum[index] = -9.0f;
  }
  // Only indices 0 and 1 get a minimum here, while the maxima above are set for indices 0 to 2.
  // The resulting range of -58 to -9 is the one that ARangeThePresetsBreakFailsTheRecord turns
  // upside down.
  inputs.mReceiverMinimum[0] = inputs.mReceiverMinimum[1] = Option<float>(-58.0f);
  inputs.mHACMinimum[0] = inputs.mHACMinimum[1] = Option<float>(-58.0f);
  // Deliberately different from the -58 and -9 used above, so a voice-chat record that picked up
  // another range would not pass the checks for -50 and -4.
  inputs.mVoiceChatMinimum = -50.0f;
  inputs.mVoiceChatMaximum = -4.0f;
  inputs.mHeadphoneLimit = Option<float>(-26.0f);
  // Markers 1 to 4 identify the four tables. The headset test expects 1 in the shared voice-chat
  // record, 2 for 'Hkw1', 3 for 'zm06' and 4 for 'zm05', so the table set through mZm01Sidetones
  // is the one that 'Hkw1' reads.
  inputs.mHeadsetSidetones = Sidetones(1);
  inputs.mZm01Sidetones = Sidetones(2);
  inputs.mZm06Sidetones = Sidetones(3);
  inputs.mZm05Sidetones = Sidetones(4);
  // Walks over the addresses of the pointer members so that each member itself is set. All nine
  // uses share one pair; a test can therefore not tell these uses apart by their chains, only
  // whether the pair was taken.
  for (const Q23SpeakerChainPair** pair :
       {&inputs.mSpeakerGeneral, &inputs.mSpeakerLateNightGeneral, &inputs.mSpeakerMovie,
        &inputs.mSpeakerLateNightMovie, &inputs.mSpeakerMeasurement, &inputs.mSpeakerRaw,
        &inputs.mSpeakerMeasurementCopy, &inputs.mSpeakerRingtone, &inputs.mSpeakerVoiceAssistant}) {
    *pair = &chains.speaker;
  }
  // The alarm is the one speaker use with a pair whose first chain is empty, which
  // SpeakerChainListsTakeTheProtectionOnlyBehindAUseChain relies on.
  inputs.mSpeakerAlarm = &chains.unprocessedSpeaker;
  inputs.mExternalSpeakerGeneral = inputs.mExternalSpeakerMovie = &chains.external;
  inputs.mActuator = &chains.actuator;
  inputs.mVolumeOnly = &chains.volumeOnly;
  inputs.mHeadsetMicVoiceMessages = &chains.headsetMic;
  inputs.mHeadsetPlayback = &chains.playback;
  inputs.mHeadsetVolumeOnly = &chains.headsetVolumeOnly;
  inputs.mHeadsetVoiceAssistantOutput = &chains.voiceAssistant;
  inputs.mHeadsetFixedGain = &chains.fixedGain;
  inputs.mHeadsetVolumeLimit = &chains.volumeLimit;
  return inputs;
}

// Records stay reachable for the life of the test program, as the builder's do: the list is
// never destroyed, so the records its entries point to are not freed before the leak check.
const Q23PortRecords& MakeRecords(const Q23PortInputs& inInputs) {
  // The new object is put on the kept list before it is filled. If MakeQ23PortRecords throws, as
  // one test wants it to, the partly filled object is still reachable and does not count as a
  // leak.
  Q23PortRecords* records = new Q23PortRecords();
  static std::vector<Q23PortRecords*>* const sKept = new std::vector<Q23PortRecords*>();
  sKept->push_back(records);
  MakeQ23PortRecords(*records, inInputs);
  return *records;
}

// Makes the records once and returns the same object from then on. Tests compare record pointers
// taken from the maps with pointers taken from here, which works only while both come from a
// single build.
const Q23PortRecords& FixtureRecords() {
  static const Q23PortRecords& sRecords = MakeRecords(FixtureInputs());
  return sRecords;
}

// Builds an output key. Subtype 0 names no particular headset model, and the effect flags go into
// the first field of the effects settings with the second left at 0, so flags can be combined with
// a bitwise or.
PortConfigurationKey Output(uint32_t inMode, uint32_t inSubType = 0, uint64_t inEffects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0},
                              inSubType);
}
PortConfigurationKey Input(uint32_t inMode) { return PortConfigurationKey(kPortConfigurationSide_Source, inMode, 0); }

// The group filed under exactly this key, without any fallback.
const SubPortConfigurationGroup* Group(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  // Looks up in two steps, first mode and effects together, then the port subtype, and gives
  // nullptr if either step finds nothing. The maps' own getters may answer from a different entry,
  // so they cannot show that an entry is missing; this can.
  const ConnectionPropertiesMap::SideMap& side = inMap.GetSide(inKey.mSide);
  const auto entry = side.find(ModeAndSystemAudioEffectsSettingsCombination(inKey));
  if (entry == side.end()) return nullptr;
  const auto group = entry->second.mSubPortConfigurationGroups.find(inKey.mPortSubType);
  return group == entry->second.mSubPortConfigurationGroups.end() ? nullptr : &group->second;
}

// Gives nullptr both for a missing group and for a group that holds no record or several.
// Comparing the result with an expected record thus checks in one go that the group exists, that
// it has a single record and that it is the right one.
const SubPortConfiguration* OnlyRecord(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  const SubPortConfigurationGroup* group = Group(inMap, inKey);
  if (group == nullptr || group->mConfigurations.size() != 1) return nullptr;
  return group->mConfigurations.front();
}

class Q23ConnectionMapsTest : public ::testing::Test {
 protected:
  Q23ConnectionMapsTest() {
    // One group under subtype 0, holding the empty record and filed under the default mode only.
    // All ten microphone group pointers lead to this same map, so an entry for another mode in an
    // input map has to come from the map builder itself.
    mGroup = SubPortConfigurationGroupMap{{0u, SubPortConfigurationGroup(FixtureRecords().mEmpty)}};
    mGroups[kRoutingDefaultMode] = mGroup;
    Q23MicrophoneGroups& groups = mInputs.mGroups;
    for (const SubPortConfigurationGroupsByMode** each :
         {&groups.mRecording, &groups.mMultiOutput, &groups.mAccessory, &groups.mSpeaker, &groups.mReceiver,
          &groups.mNoiseCancellation, &groups.mNoiseCancellationChat, &groups.mReceiverUplink,
          &groups.mAccessoryUplink, &groups.mSpeakerUplink}) {
      *each = &mGroups;
    }
    Q23VolumeDescriptions& volumes = mInputs.mVolumes;
    // The list is assigned by position, so its order has to follow the members of
    // Q23VolumeDescriptions. The eight descriptions are default-constructed and alike in content;
    // tests tell them apart by address alone.
    volumes = {&mNone, &mMixUnity, &mReadOnlyMode, &mReadOnly, &mSpeakerMix, &mMixed, &mHeadsetReadOnly, &mReceiverMix};
    mInputs.mRecords = &FixtureRecords();
  }

  // Starts from an empty set each time, so entries made under earlier switches cannot linger. The
  // previous set is destroyed in the process: any reference into it is dead after the next call,
  // which is why the loops below fetch the maps again in each round.
  const Q23ConnectionMaps& Fill() {
    mMaps = std::make_unique<Q23ConnectionMaps>();
    FillQ23ConnectionMaps(*mMaps, mInputs);
    return *mMaps;
  }

  SubPortConfigurationGroupMap mGroup;
  SubPortConfigurationGroupsByMode mGroups;
  ExtendedVolumeDescription mNone, mMixUnity, mReadOnlyMode, mReadOnly, mSpeakerMix, mMixed, mHeadsetReadOnly,
      mReceiverMix;
  Q23MapInputs mInputs;
  std::unique_ptr<Q23ConnectionMaps> mMaps;
};

TEST_F(Q23ConnectionMapsTest, TheSpatialDemoForcesSixChannelsOnTheFourBuiltInMicMapsOnly) {
  for (const bool demo : {false, true}) {
    mInputs.mSpatialCaptureDemo = demo;
    const Q23ConnectionMaps& maps = Fill();
    // Maps 1 to 4 must react to the demo and map 5, the receiver's, must not. With the demo on,
    // map 3 reports a layout and six channels, while map 5 reports neither; with it off, none of
    // the five reports anything.
    for (size_t number = 1; number <= 5; ++number) {
      SCOPED_TRACE("map " + std::to_string(number) + (demo ? " with" : " without") + " the demo");
      const CorvailChannelLayout* layout = maps[number].GetForcedChannelLayout(Input(kSpatial));
      if (!demo || number == 5) {
        EXPECT_EQ(layout, nullptr);
        EXPECT_FALSE(maps[number].GetForcedNumVirtualChannels(Input(kSpatial)));
        continue;
      }
      ASSERT_NE(layout, nullptr);
      EXPECT_EQ(layout->mChannelLayoutTag, 0xF0100006u);
      EXPECT_EQ(layout->mNumberChannelDescriptions, 6u);
      // The channel count is read separately from the layout, so both have to be checked: a forced
      // count that disagreed with the six descriptions of the layout would pass unnoticed
      // otherwise.
      EXPECT_EQ(maps[number].GetForcedNumVirtualChannels(Input(kSpatial)).Value(), 6u);
      // Only the spatial mode: the default mode keeps the microphone's own channels.
      EXPECT_EQ(maps[number].GetForcedChannelLayout(Input(kRoutingDefaultMode)), nullptr);
      EXPECT_TRUE(maps[number].GetSide(kPortConfigurationSide_Destination).empty());
    }
  }
}

TEST_F(Q23ConnectionMapsTest, TheReceiverMapsCarryTheSoftwareMixVolumeOnlyWithStereoRecording) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo recording" : "no stereo recording");
    mInputs.mStereoRecording = stereo;
    // The switch and the description have to change together. With the switch off the pointer is
    // null, so the fixture matches the situation in which the description does not exist at all.
    mInputs.mVolumes.mReceiverSoftwareMixUnity = stereo ? &mReceiverMix : nullptr;  // else never made
    const Q23ConnectionMaps& maps = Fill();
    // With stereo recording the default mode of maps 21 and 22 answers &mReceiverMix and voice
    // processing in map 22 answers &mNone from an entry of its own. Without it both answers are
    // nullptr. The explicit "none" is what keeps a lookup for voice processing from ending at the
    // default mode's mix.
    const ExtendedVolumeDescription* expected = stereo ? &mReceiverMix : nullptr;
    EXPECT_EQ(maps[21].GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), expected);
    EXPECT_EQ(maps[22].GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), expected);
    // Voice processing never inherits the receiver's software mix through the default mode.
    EXPECT_EQ(maps[22].GetExtendedVolumeDescription(Output(kVoiceProcessing), 0), stereo ? &mNone : nullptr);
    // The single forced channel and the voice-processing record do not depend on stereo recording,
    // so the same result is expected in both rounds.
    EXPECT_EQ(maps[22].GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 1u);
    EXPECT_EQ(OnlyRecord(maps[22], Output(kVoiceProcessing)), FixtureRecords().mReceiverVoiceProcessing);
  }
}

TEST_F(Q23ConnectionMapsTest, TheSpeakerPolicyDecidesChannelsAndWhereTheSoftwareMixVolumeGoes) {
  const struct {
    bool multiSpeaker;
    bool ducking;
    uint32_t policyMode;
  } cases[] = {{false, false, 0}, {true, true, 2}, {false, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.multiSpeaker) + std::to_string(c.ducking) + std::to_string(c.policyMode));
    mInputs.mMultiSpeakerOutput = c.multiSpeaker;
    mInputs.mDuckingForSpeaker = c.ducking;
    mInputs.mSpeakerPolicyMode = c.policyMode;
    const Q23ConnectionMaps& maps = Fill();
    // The forced channel count is present exactly when multi-speaker output is off. Only its
    // presence is checked, not its value.
    for (const size_t speakerMap : {size_t{8}, size_t{27}}) {
      const Option<uint32_t> channels = maps[speakerMap].GetForcedNumVirtualChannels(kDefaultModeOutputKey());
      EXPECT_EQ(channels.HasValue(), !c.multiSpeaker) << "map " << speakerMap;
    }
    // Ducking selects the volume type that carries the mix: 1 with ducking, 0 without. In the
    // third case ducking is on, so maps 8 and 11 must answer &mSpeakerMix for type 1 and nullptr
    // for type 0; checking 1 - type makes sure the mix is not filed under both.
    const int32_t type = c.ducking ? 1 : 0;
    for (const size_t mixMap : {size_t{8}, size_t{11}}) {
      EXPECT_EQ(maps[mixMap].GetExtendedVolumeDescription(kDefaultModeOutputKey(), type), &mSpeakerMix);
      EXPECT_EQ(maps[mixMap].GetExtendedVolumeDescription(kDefaultModeOutputKey(), 1 - type), nullptr);
    }
    // Voice processing has its own "none" description in every case, so the mix filed for the
    // default mode does not reach it.
    EXPECT_EQ(maps[8].GetExtendedVolumeDescription(Output(kVoiceProcessing), 0), &mNone);
    for (const size_t alertMap : {size_t{9}, size_t{10}}) {
      // The alert maps keep curve 6 whatever the policy, but carry the mix only when the policy
      // mode is not 0. In the first case they answer nullptr although map 8 has the mix; in the
      // other two they answer &mSpeakerMix.
      EXPECT_EQ(maps[alertMap].GetVolumeCurveTransferFunction(kDefaultModeOutputKey()).Value(), 6u);
      EXPECT_EQ(maps[alertMap].GetExtendedVolumeDescription(kDefaultModeOutputKey(), type),
                c.policyMode == 0 ? nullptr : &mSpeakerMix);
    }
  }
}

TEST_F(Q23ConnectionMapsTest, HeadsetModelsShareTheVoiceChatRecordOrGetTheirOwnSidetones) {
  const Q23ConnectionMaps& maps = Fill();
  const Q23PortRecords& records = FixtureRecords();
  const ConnectionPropertiesMap& headphones = maps[14];
  // These subtypes must lead to the very same record object and not to equal copies, hence the
  // comparison of pointers.
  for (const uint32_t shared : {FourCC("hdft"), FourCC("Hdft"), FourCC("zm04")}) {
    EXPECT_EQ(OnlyRecord(headphones, Output(kVoiceProcessing, shared)), records.mHeadphonesVoiceChat);
  }
  // The named member is a second pointer to slot 36 and not a record of its own. Whoever renumbers
  // the headset slots has to keep the two in step.
  EXPECT_EQ(records.mHeadphonesVoiceChat, records.mHeadsetSlots[36]);
  EXPECT_EQ(records.mHeadphonesVoiceChat->mVolumeControlSettings.Value().at(8000u), VariType(1u));
  const struct {
    uint32_t subType;
    uint32_t sidetones;
  } own[] = {{FourCC("Hkw1"), 2}, {FourCC("zm06"), 3}, {FourCC("zm05"), 4}};
  for (const auto& model : own) {
    // A model with its own sidetones gets a separate record, but that record keeps the common
    // voice-chat range of -50 to -4. Only the sidetone table may differ between the models checked
    // here.
    const SubPortConfiguration* record = OnlyRecord(headphones, Output(kVoiceProcessing, model.subType));
    ASSERT_NE(record, nullptr) << FourCCToString(model.subType);
    EXPECT_NE(record, records.mHeadphonesVoiceChat);
    EXPECT_EQ(record->mVolumeControlSettings.Value().at(8000u), VariType(model.sidetones));
    EXPECT_EQ(record->mMinimumVolume.Value(), -50.0f);
    EXPECT_EQ(record->mMaximumVolume.Value(), -4.0f);
  }
  // 'ht47' in group chat: the headset routine's empty setting group gains the model's record.
  const SubPortConfigurationGroup* ht47 = Group(headphones, Output(FourCC("vpgc"), FourCC("ht47")));
  ASSERT_NE(ht47, nullptr);
  ASSERT_EQ(ht47->mConfigurations.size(), 1u);
  // This record leaves the maximum volume unset and runs slot 24 of the main playback set, unlike
  // the voice-chat records above, which carry a range.
  EXPECT_FALSE(ht47->mConfigurations[0]->mMaximumVolume);
  EXPECT_EQ(ht47->mConfigurations[0]->mDSPList.Value(), DSPChainConfigVector{&Chains().playback.mConfigs[24]});
}

TEST_F(Q23ConnectionMapsTest, TheWiredHeadphoneEntriesFollowModelModeAndEffects) {
  // This refers into the set that Fill() has just stored in the fixture, so the test must not call
  // Fill() a second time while it uses the reference.
  const ConnectionPropertiesMap& headphones = Fill()[14];
  const uint64_t lateNight = kSystemAudioEffect_LateNightMode;
  const uint64_t limit = kSystemAudioEffect_VolumeLimit;
  // USB headphones have no plain default-mode entry of their own, only the effect variants.
  EXPECT_EQ(Group(headphones, Output(kRoutingDefaultMode, FourCC("usbD"))), nullptr);
  EXPECT_NE(Group(headphones, Output(kRoutingDefaultMode, FourCC("usbD"), limit)), nullptr);
  // Late-night movie on 'Hkw1' runs that model's late-night movie chain of the main set.
  EXPECT_EQ(headphones.GetDSPListVector(Output(FourCC("movp"), FourCC("Hkw1"), lateNight)).Value(),
            DSPChainConfigVector{&Chains().playback.mConfigs[11]});
  // Model, mode and late night choose the slot, and the volume limit chooses the set. Adding the
  // limit to the previous key therefore keeps slot 11 but takes it from the volume-limit set.
  EXPECT_EQ(headphones.GetDSPListVector(Output(FourCC("movp"), FourCC("Hkw1"), lateNight | limit)).Value(),
            DSPChainConfigVector{&Chains().volumeLimit.mConfigs[11]});
  // Voice chat uses the voice-chat range; the default-mode entry carries the mixed volume.
  EXPECT_EQ(headphones.GetMinimumVolumeDecibels(Output(FourCC("imvc"))).Value(), -50.0f);
  // The maximum stays at -4 with the volume limit on, although the fixture sets a headphone limit
  // of -26: the voice-chat range is not narrowed by it.
  EXPECT_EQ(headphones.GetMaximumVolumeDecibels(Output(FourCC("imvc"), 0, limit)).Value(), -4.0f);
  EXPECT_EQ(headphones.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), &mMixed);
  // 'ht47' answers with the headset's read-only volume instead of the mixed one, so its
  // default-mode entry must carry a description of its own and must not share that of the plain
  // headphones.
  EXPECT_EQ(headphones.GetExtendedVolumeDescription(Output(kRoutingDefaultMode, FourCC("ht47")), 0), &mHeadsetReadOnly);
}

TEST(Q23PortRecordsTest, SpeakerChainListsTakeTheProtectionOnlyBehindAUseChain) {
  const Q23PortRecords& records = FixtureRecords();
  const FixtureChains& chains = Chains();
  // The order matters to the comparison: the chain for the use comes first and the protection
  // follows it.
  EXPECT_EQ(records.mSpeakerGeneral->mDSPList.Value(), (DSPChainConfigVector{&chains.speaker[0], &chains.speaker[1]}));
  // A use without processing runs no protection either; the list is there but empty.
  ASSERT_TRUE(records.mSpeakerAlarm->mDSPList);
  // A list that is present but empty and a list that is not set are two different results. The
  // alarm has the first, and speaker voice processing, checked next, has the second.
  EXPECT_TRUE(records.mSpeakerAlarm->mDSPList.Value().empty());
  EXPECT_FALSE(records.mSpeakerVoiceProcessing->mDSPList);
}

TEST(Q23PortRecordsTest, TheRawSwitchAndTheReceiverFlagChangeOnlyTheirOwnRecords) {
  // Both switches are turned on in a single build, because they affect different records and so
  // cannot hide each other's effect. The unchanged fixture records serve as the comparison.
  Q23PortInputs inputs = FixtureInputs();
  inputs.mRawDisablesSpeakerProcessing = true;
  inputs.mReceiverRunsVolumeOnlyChain = true;
  const Q23PortRecords& changed = MakeRecords(inputs);
  const Q23PortRecords& plain = FixtureRecords();
  EXPECT_FALSE(changed.mSpeakerRaw->mDSPList);
  EXPECT_TRUE(plain.mSpeakerRaw->mDSPList);
  // The raw switch removes the list from the raw record only; general and measurement playback
  // keep their two chains, use and protection.
  for (const SubPortConfiguration* speaker : {changed.mSpeakerGeneral, changed.mSpeakerMeasurement}) {
    EXPECT_EQ(speaker->mDSPList.Value().size(), 2u);
  }
  const DSPChainConfigVector volumeOnly{&Chains().volumeOnly};
  for (const auto& [withFlag, without] : {std::make_pair(changed.mReceiver, plain.mReceiver),
                                          std::make_pair(changed.mReceiverVoice, plain.mReceiverVoice),
                                          std::make_pair(changed.mReceiverChat, plain.mReceiverChat)}) {
    EXPECT_EQ(withFlag->mDSPList.Value(), volumeOnly);
    EXPECT_FALSE(without->mDSPList);
  }
  // Even with the flag on, the receiver's voice-processing record gets no list, so the volume-only
  // chain is limited to the three records above.
  EXPECT_FALSE(changed.mReceiverVoiceProcessing->mDSPList);
}

TEST(Q23PortRecordsTest, ARangeThePresetsBreakFailsTheRecord) {
  // Only index 0 is changed. The fixture's -58 lies below the maximum of -9 and is accepted, while
  // 0 lies above it and has to stop the build. The check names std::logic_error, so exceptions
  // derived from it are accepted as well.
  Q23PortInputs inputs = FixtureInputs();
  inputs.mReceiverMinimum[0] = Option<float>(0.0f);  // above the receiver's -9 dB maximum
  EXPECT_THROW(MakeRecords(inputs), std::logic_error);
}

// The phone's own build, once per process, as the factory runs it.
class Q23PhonePortPropertiesTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this suite. On another product the failed assertion returns
  // before the database is initialised, so the message about the product appears ahead of the
  // failures that follow from it.
  static void SetUpTestSuite() {
    ASSERT_EQ(PlatformUtilities_Kelvane::GetProductType(), 17u) << "the Q23 tests run on products/phone.json";
    RoutingSettingsFactory::InitializeRoutingDatabase();
  }
};

TEST_F(Q23PhonePortPropertiesTest, EveryMapTheRowsNameIsFilledOnOneSideOnly) {
  const Q23ConnectionMaps& maps = GetQ23ConnectionMaps();
  const Q23MicrophoneRecords& microphones = GetQ23MicrophoneRecords();
  // The input maps made from the microphone's groups hold one entry per mode of their group map,
  // and on the phone every one of them has modes.
  const std::pair<size_t, const SubPortConfigurationGroupsByMode*> groupMaps[] = {
      {1, &microphones.mRecordingGroups},          {2, &microphones.mMultiOutputGroups},
      {3, &microphones.mAccessoryGroups},          {4, &microphones.mSpeakerGroups},
      {5, &microphones.mReceiverGroups},           {28, &microphones.mNoiseCancellationGroups},
      {29, &microphones.mNoiseCancellationChatGroups}, {30, &microphones.mReceiverUplinkGroups},
      {31, &microphones.mAccessoryUplinkGroups},   {32, &microphones.mSpeakerUplinkGroups}};
  for (const auto& [number, groups] : groupMaps) {
    // Checked before the sizes are compared, since an empty map and an empty group map would also
    // agree, at 0 and 0.
    EXPECT_FALSE(maps[number].GetSide(kPortConfigurationSide_Source).empty()) << "map " << number;
    EXPECT_EQ(maps[number].GetSide(kPortConfigurationSide_Source).size(), groups->size()) << "map " << number;
    EXPECT_TRUE(maps[number].GetSide(kPortConfigurationSide_Destination).empty()) << "map " << number;
  }
  // Maps 6 and 7 are input maps and 8 to 27 output maps. Each must have entries on its own side
  // and none on the other.
  for (size_t number = 6; number <= 27; ++number) {
    const bool input = number <= 7;
    const ConnectionPropertiesMap& map = maps[number];
    EXPECT_FALSE(map.GetSide(input ? kPortConfigurationSide_Source : kPortConfigurationSide_Destination).empty())
        << "map " << number;
    EXPECT_TRUE(map.GetSide(input ? kPortConfigurationSide_Destination : kPortConfigurationSide_Source).empty())
        << "map " << number;
  }
  // The route rows take their maps through these pointers, so each one has to be set once the
  // build is done.
  for (const ConnectionPropertiesMap* shared : maps.mShared) EXPECT_NE(shared, nullptr);
  EXPECT_EQ(maps[28].GetAssociatedPortType().Value(), FourCC("pmbi"));
}

// An effect without an entry of its own reads the entry with the effects off before the default mode.
TEST_F(Q23PhonePortPropertiesTest, EffectsWithoutAnEntryOfTheirOwnReadTheEffectsOff) {
  const Q23ConnectionMaps& maps = GetQ23ConnectionMaps();
  constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;
  constexpr uint64_t kLimit = kSystemAudioEffect_VolumeLimit;
  const auto effects = [](uint64_t inFlags) { return SystemAudioEffectsSettings{inFlags, 0}; };
  // The built-in microphone with the speaker runs its chain whatever the effects.
  const Option<DSPChainConfigVector> microphone =
      GetInputDSPChainConfigVector(kRoutingDefaultMode, effects(0), maps[4], {}, {});
  ASSERT_TRUE(microphone.HasValue());
  // Tries each effect alone and both together, because the combination is a key of its own and is
  // not found through either single effect.
  for (const uint64_t flags : {kLateNight, kLimit, kLateNight | kLimit}) {
    EXPECT_EQ(GetInputDSPChainConfigVector(kRoutingDefaultMode, effects(flags), maps[4], {}, {}), microphone) << flags;
    // The alert speaker maps keep their volume curve.
    for (const size_t number : {size_t{9}, size_t{10}}) {
      EXPECT_EQ(maps[number].GetVolumeCurveTransferFunction(Output(kRoutingDefaultMode, 0, flags)), Option<uint32_t>(6u))
          << "map " << number << " " << flags;
    }
  }
  // The isolated A2DP map: late night reads the headset record, volume limit its own.
  const uint32_t aa2d = FourCC("aa2d");
  const Option<DSPChainConfigVector> headset = maps[17].GetDSPListVector(Output(kRoutingDefaultMode, aa2d));
  ASSERT_TRUE(headset.HasValue());
  // With both effects on, the expected list is again that of the effects-off entry: a missing
  // combination is not reduced to its volume-limit half, even though the limit alone has a list.
  for (const uint64_t flags : {kLateNight, kLateNight | kLimit}) {
    EXPECT_EQ(maps[17].GetDSPListVector(Output(kRoutingDefaultMode, aa2d, flags)), headset) << flags;
  }
  EXPECT_TRUE(maps[17].GetDSPListVector(Output(kRoutingDefaultMode, aa2d, kLimit)).HasValue());
  // The voice-assistant speaker keeps its chain pair and range under late night.
  const PortConfigurationKey assistant = Output(kRoutingDefaultMode);
  const PortConfigurationKey assistantLateNight = Output(kRoutingDefaultMode, 0, kLateNight);
  // Without this check the comparison below could succeed with two unset options and prove
  // nothing.
  ASSERT_TRUE(maps[11].GetDSPListVector(assistant).HasValue());
  EXPECT_EQ(maps[11].GetDSPListVector(assistantLateNight), maps[11].GetDSPListVector(assistant));
  EXPECT_EQ(maps[11].GetMinimumVolumeDecibels(assistantLateNight), maps[11].GetMinimumVolumeDecibels(assistant));
  EXPECT_EQ(maps[11].GetMaximumVolumeDecibels(assistantLateNight), maps[11].GetMaximumVolumeDecibels(assistant));
}

TEST_F(Q23PhonePortPropertiesTest, ThePhoneRecordsInStereoSoItsReceiverMapsCarryTheMixVolume) {
  const Q23ConnectionMaps& maps = GetQ23ConnectionMaps();
  ASSERT_TRUE(GetQ23MicrophoneRecords().mSwitches.mStereoRecording) << "products/phone.json records in stereo";
  for (const size_t receiverMap : {size_t{21}, size_t{22}}) {
    const ExtendedVolumeDescription* mix = maps[receiverMap].GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0);
    ASSERT_NE(mix, nullptr) << "map " << receiverMap;
    // Minimum and maximum are both 0, so the range allows a single value and the software mix
    // volume cannot move.
    EXPECT_EQ(mix->SWVolumeMode.value(), 1u);
    EXPECT_EQ(mix->minVolume.value(), 0.0f);
    EXPECT_EQ(mix->maxVolume.value(), 0.0f);
  }
  // The phone runs no spatial capture demo: its built-in microphone maps keep their own layout.
  for (size_t number = 1; number <= 4; ++number) EXPECT_EQ(maps[number].GetForcedChannelLayout(Input(kSpatial)), nullptr);
}

// The wired-headset rows read these records when they build their own maps.
TEST_F(Q23PhonePortPropertiesTest, TheHeadsetModelRecordsTheWiredHeadsetRowsReadExist) {
  const Q23PortRecords& records = GetQ23PortRecords();
  for (const SubPortConfiguration* model :
       {records.mHeadphonesHkw2, records.mHeadphonesHkw1, records.mHeadphonesZm06, records.mHeadphonesZm05,
        records.mHeadphonesZm07, records.mHeadphonesZm08, records.mHeadphonesHt47, records.mHeadphonesVoiceChat}) {
    // The pointers come straight from the phone's own records, without any substitute, so a model
    // the builder forgot shows up here and not later as a null record inside a row.
    EXPECT_NE(model, nullptr);
  }
  EXPECT_EQ(records.mHeadphonesVoiceChat, records.mHeadsetSlots[36]);
}

}  // namespace
}  // namespace ox
