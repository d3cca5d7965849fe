// The port configurations of the R47 and Q125 builders, read through the map's own lookups: what a
// port gets per mode, effects state and sub-type, where the two families differ, and that a build
// that fails leaves the unfinished maps to be made again. Each test builds records of its own over
// marked sub-port configurations (the marker is the configuration's maximum volume).
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "corvail/FourCC.h"
#include "KeptRecords.h"
#include "routing/model/DeviceModeSettings.h"
#include "routing/model/RoutingDatabase.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"
#include "routing/settings/RoutingSettings_R47_SubPorts.h"

namespace ox {
namespace {

using corvail::FourCC;

// These are bits of one effects word, and kPortLNVL is both at once. The tests treat the pair as a
// key of its own: an entry made for late night alone is not expected to answer for late night with
// volume limit.
constexpr uint64_t kPortLN = kSystemAudioEffect_LateNightMode;
constexpr uint64_t kPortVL = kSystemAudioEffect_VolumeLimit;
constexpr uint64_t kPortLNVL = kPortLN | kPortVL;
// No marker is negative (slots count from 0, the others start at 100, 200 and 300), so -1 cannot
// be mistaken for a configuration that was found.
constexpr float kNothing = -1.0f;

// Makes a key for the output side; the microphone tests build theirs by hand with the source side.
// Sub-type 0 stands for no sub-type, and the second member of the effects settings stays 0.
PortConfigurationKey PortKey(uint32_t inMode, uint64_t inEffects = 0, uint32_t inSubType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0},
                              inSubType);
}

// A code from text read at run time, as FourCC makes it from a literal.
uint32_t PortTestCode(const char* inText) {
  // The first character ends in the highest byte: "imdf" gives 0x696D6466. The cast to unsigned
  // char keeps a character above 0x7F from being sign-extended over the bytes already shifted in.
  // The text must hold at least four characters, so a short code needs its padding, as in "raw ".
  uint32_t code = 0;
  for (int index = 0; index < 4; ++index) code = (code << 8) | static_cast<unsigned char>(inText[index]);
  return code;
}

// The marker of the configuration the map's reader picks, or kNothing.
float PortMarker(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  // Reading the maximum volume tells which configuration the lookup reached, because Marked fills
  // that one field with a different number for each record.
  const Option<float> found = inMap.GetMaximumVolumeDecibels(inKey);
  return found ? found.Value() : kNothing;
}

// Looks for exactly the mode, effects and sub-type of the key, with none of the fallback that the
// map's own readers apply. It returns nullptr when either level has no entry, so a caller that
// dereferences the result at once relies on the group being there. The pointer stays valid as long
// as the map does.
const SubPortConfigurationGroup* PortGroup(const ConnectionPropertiesMap& inMap, const PortConfigurationKey& inKey) {
  const ConnectionPropertiesMap::SideMap& side = inMap.GetSide(kPortConfigurationSide_Destination);
  // The outer level is keyed by mode and effects without the sub-type, which picks the group
  // inside the entry.
  const auto entry = side.find(ModeAndSystemAudioEffectsSettingsCombination(inKey));
  if (entry == side.end()) return nullptr;
  const auto group = entry->second.mSubPortConfigurationGroups.find(inKey.mPortSubType);
  return group == entry->second.mSubPortConfigurationGroups.end() ? nullptr : &group->second;
}

// Markers: headset set slot n is n, base slot n is 100 + n, the named records from 200.
class R47PortConfigurationsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The parameter chooses the family, true for Q125 and false for R47. Expectations that differ
    // between the two ask Q125() and not the parameter.
    mIn.mQ125 = GetParam();
    // The marker equals the slot number, so an expected value such as 14 in a test reads directly
    // as slot 14 of this set.
    for (size_t slot = 0; slot < mSet.size(); ++slot) mSet[slot] = Marked(static_cast<float>(slot));
    for (size_t slot = 0; slot < mBase.size(); ++slot) mBase[slot] = Marked(100.0f + slot);
    mIn.sHeadsetConfigurationSet = &mSet;
    mIn.sHeadsetBaseConfigurationSet = &mBase;
    // The order matters: the position in this list is the number the tests pass to Named. General
    // is 0, late night 1, movie 2, voice processing 7, ringtone 8 and Bluetooth voice processing
    // 12. Add a record at the end, or the expected markers of those behind it shift.
    const SubPortConfiguration** named[] = {&mIn.sSpeakerGeneralSubPortConfiguration,
                                            &mIn.sSpeakerLateNightSubPortConfiguration,
                                            &mIn.sSpeakerMovieSubPortConfiguration,
                                            &mIn.sSpeakerLateNightMovieSubPortConfiguration,
                                            &mIn.sSpeakerMeasurementSubPortConfiguration,
                                            &mIn.sSpeakerRawSubPortConfiguration,
                                            &mIn.sSpeakerChatSubPortConfiguration,
                                            &mIn.sSpeakerVoiceProcessingSubPortConfiguration,
                                            &mIn.sRingtoneSpeakerSubPortConfiguration,
                                            &mIn.sAlternateRingtoneSpeakerSubPortConfiguration,
                                            &mIn.sExternalOutputLateNightSubPortConfiguration,
                                            &mIn.sExternalOutputLateNightMovieSubPortConfiguration,
                                            &mIn.sBluetoothVoiceProcessingSubPortConfiguration};
    // Thirteen records get the markers 200 to 212. Writing through the pointer to a pointer sets
    // the member of mIn itself.
    for (size_t index = 0; index < std::size(named); ++index) *named[index] = Marked(200.0f + index);
    mMicrophoneGroup = SubPortConfigurationGroup(Marked(300.0f));
    // One group with marker 300 serves all five microphone inputs, under the default mode. The
    // marker therefore proves that a microphone map was filled, but not from which of the five
    // inputs; the tests tell those maps apart by their descriptions or by whether they exist.
    InsertSubPortConfigurationGroup(mMicrophoneGroups, FourCC("imdf"), &mMicrophoneGroup);
    mIn.sBuiltInMicrophoneRecordingSubPortGroups = &mMicrophoneGroups;
    mIn.sBuiltInMicrophoneSubPortGroups = &mMicrophoneGroups;
    mIn.sBuiltInMicrophoneAltSubPortGroups = &mMicrophoneGroups;
    mIn.sWiredMicrophoneRecordingSubPortGroups = &mMicrophoneGroups;
    mIn.sWiredMicrophoneSubPortGroups = &mMicrophoneGroups;
    // The descriptions are all default-made and are compared by address, so each role needs an
    // object of its own for a mix-up to show.
    mIn.sSpeakerVolumeDescription = &mSpeakerVolume;
    mIn.sSpeakerEmptyVolumeDescription = &mSpeakerEmpty;
    mIn.sEmptyVolumeDescription = &mEmpty;
    mIn.sHeadphonesVolumeDescription = &mHeadphones;
    mIn.sHeadphonesReadOnlyModeDescription = &mHeadphonesReadOnly;
    mIn.sReadOnlyHardwareVolumeDescription = &mReadOnlyHardware;
    mIn.sReadOnlyHardwareModeDescription = &mReadOnlyMode;
    mIn.sMixedVolumeDescription = &mMixed;
    // The shared maps are made once per process and keep their chains: these never die.
    static const DSPChainConfig* const sPortTestChain = new DSPChainConfig();
    // The four chain inputs share one object, so these tests judge the late-night and voice
    // outputs by the markers of their configurations and not by the chain.
    mIn.sExternalSpeakerLateNightGeneralChain = sPortTestChain;
    mIn.sExternalSpeakerLateNightMovieChain = sPortTestChain;
    mIn.sKestrinVoicemailChain = sPortTestChain;
    mIn.sKestrinSpokenAudioChain = sPortTestChain;
  }

  // Only the maximum volume is set; the other options stay empty, so nothing else distinguishes
  // two records. The fixture owns the result and hands out a plain pointer, which stays valid when
  // the vector grows because the vector moves the unique_ptr and not the record.
  const SubPortConfiguration* Marked(float inMarker) {
    mOwned.push_back(std::make_unique<SubPortConfiguration>(
        Option<uint32_t>(), Option<float>(), Option<float>(inMarker), Option<float>(),
        Option<const DSPChainConfig*>(), Option<const DevicePropertySettingList*>(), VolumeControlSettings()));
    return mOwned.back().get();
  }
  // Gives the marker SetUp wrote for the record at this position of its list: Named(7) is 207, the
  // speaker's voice-processing record.
  float Named(size_t inIndex) const { return 200.0f + inIndex; }
  bool Q125() const { return mIn.mQ125; }

  // Declared before mRecords and so destroyed after it: members go in reverse order, and the maps
  // in mRecords hold pointers to these configurations.
  std::vector<std::unique_ptr<SubPortConfiguration>> mOwned;
  HeadsetPortPropertiesExtended mSet{};
  HeadsetPortProperties mBase{};
  SubPortConfigurationGroup mMicrophoneGroup;
  SubPortConfigurationGroupsByMode mMicrophoneGroups;
  ExtendedVolumeDescription mSpeakerVolume, mSpeakerEmpty, mEmpty, mHeadphones, mHeadphonesReadOnly,
      mReadOnlyHardware, mReadOnlyMode, mMixed, mMicrophoneVolume;
  // Holds pointers to mSet and mBase, not copies, so a slot changed after SetUp is seen by the
  // next build. The failed-build test depends on this.
  R47PortInputs mIn;
  R47PortRecords mRecords;
};

// Runs each TEST_P of the fixture twice, with false and then true, and names the runs R47 and Q125
// instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(BothFamilies, R47PortConfigurationsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& inInfo) { return inInfo.param ? "Q125" : "R47"; });

// The marker and the description of a row are separate lookups and may come from different
// entries. For 'movp' with the effects off the marker is 202, from the mode's own record, while
// the description is the one of the default mode.
TEST_P(R47PortConfigurationsTest, TheSpeakerResolvesModesAndEffectsItsOwnWay) {
  BuildR47PortRecords(mRecords, mIn);
  const ConnectionPropertiesMap& speaker = *mRecords.sSpeakerPortConfiguration;
  // In the voice modes Q125 uses the speaker's own empty description, while R47 uses the general
  // one.
  const ExtendedVolumeDescription* voiceEmpty = Q125() ? &mSpeakerEmpty : &mEmpty;
  struct Case {
    const char* mMode;
    uint64_t mEffects;
    float mMarker;
    const ExtendedVolumeDescription* mDescription;
  };
  // The rows show how a missing entry is replaced. 'hacc' with late night has none and gives 201,
  // the default mode's late-night record, whereas 'movp' with volume limit gives 202, its own
  // record with the effects off. The voice modes give 207 under each effects state listed, so late
  // night does not pull them to the default mode.
  const Case cases[] = {
      {"imdf", 0, Named(0), &mSpeakerVolume},
      {"imdf", kPortLN, Named(1), nullptr},  // the late-night entry exists and holds no description
      // No entry of their own: the entry with the effects off.
      {"imdf", kPortVL, Named(0), &mSpeakerVolume},
      {"imdf", kPortLNVL, Named(0), &mSpeakerVolume},
      {"movp", kPortVL, Named(2), &mSpeakerVolume},
      {"hacc", kPortVL, Named(0), &mSpeakerVolume},
      {"hacc", kPortLN, Named(1), nullptr},
      {"movp", 0, Named(2), &mSpeakerVolume},  // the description comes from the default mode
      {"movp", kPortLN, Named(3), nullptr},
      {"msmt", 0, Named(4), &mSpeakerVolume},
      {"raw ", 0, Named(5), &mSpeakerVolume},
      {"gmct", 0, Named(6), &mSpeakerVolume},
      {"hacc", 0, Named(0), &mSpeakerVolume},
      {"vpvi", 0, Named(7), voiceEmpty},
      {"vpvi", kPortLN, Named(7), voiceEmpty},
      {"vpvi", kPortVL, Named(7), voiceEmpty},
      {"vpvi", kPortLNVL, Named(7), voiceEmpty},
      {"rmvc", 0, Named(7), voiceEmpty},
      // R47 has no 'fdra' entry: it plays the default mode's record.
      {"fdra", 0, Q125() ? Named(7) : Named(0), Q125() ? voiceEmpty : &mSpeakerVolume},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mMode);
    SCOPED_TRACE(c.mEffects);
    // The marker is read with sub-type 'Hkw2' and the description with none. The wired headphones
    // tell that sub-type apart, but the speaker must answer as if it had not been given.
    EXPECT_EQ(PortMarker(speaker, PortKey(PortTestCode(c.mMode), c.mEffects, FourCC("Hkw2"))), c.mMarker);
    EXPECT_EQ(speaker.GetExtendedVolumeDescription(PortKey(PortTestCode(c.mMode), c.mEffects), 0), c.mDescription);
  }
  // The speaker's description sits at index 0 alone; index 1 is where the Bluetooth maps keep the
  // mixed one.
  EXPECT_EQ(speaker.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 1), nullptr);
  // The one entry Q125 has more is 'fdra'. The count also catches an entry added by mistake that
  // repeats what the fallback would give, which the table above cannot see.
  EXPECT_EQ(speaker.GetSide(kPortConfigurationSide_Destination).size(), Q125() ? 14u : 13u);
  EXPECT_TRUE(speaker.GetSide(kPortConfigurationSide_Source).empty());
}

// Goes through the stored entries instead of asking the reader, because a lookup for another mode
// could fall back to the default entry and report its channel count as if it were that mode's own.
TEST_P(R47PortConfigurationsTest, OnlyQ125ForcesOneSpeakerChannelAndOnlyOnTheDefaultKey) {
  BuildR47PortRecords(mRecords, mIn);
  for (const auto& [combination, entry] :
       mRecords.sSpeakerPortConfiguration->GetSide(kPortConfigurationSide_Destination)) {
    // Both parts are needed: the default mode has a late-night entry too, and that one must not
    // force a channel count.
    const bool isDefault = combination.mMode == FourCC("imdf") && combination.mEffectFlags == 0;
    EXPECT_EQ(entry.mForcedNumVirtualChannels.HasValue(), Q125() && isDefault);
  }
  if (Q125()) {
    // Asked only for Q125, since Value() needs an option that holds something and R47 forces no
    // count.
    EXPECT_EQ(mRecords.sSpeakerPortConfiguration->GetForcedNumVirtualChannels(kDefaultModeOutputKey()).Value(), 1u);
  }
}

// Three modes are tried to show that the mode makes no difference here: each must give marker 208
// and transfer function 6, the latter in all four effects states as well.
TEST_P(R47PortConfigurationsTest, RingtoneSpeakersCarryTheAlertCurveAndTheMixOnlyWithExtraChains) {
  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra);
    // Each pass needs fresh records, because a build keeps the maps it finds already made. With
    // shared records the second pass would read the maps built without the extra chains.
    R47PortRecords records;
    mIn.mExtraSpeakerChainEntries = extra;
    BuildR47PortRecords(records, mIn);
    // Both conditions must hold: extra entries are on and the family is R47. In the other three of
    // the four combinations the ringtone map has no description.
    const ExtendedVolumeDescription* expected = extra && !Q125() ? &mSpeakerVolume : nullptr;
    const ConnectionPropertiesMap& ringtone = *records.sRingtoneSpeakerPortConfiguration;
    for (const char* mode : {"imdf", "movp", "sosn"}) {
      for (const uint64_t effects : {uint64_t{0}, kPortLN, kPortVL, kPortLNVL}) {
        EXPECT_EQ(ringtone.GetVolumeCurveTransferFunction(PortKey(PortTestCode(mode), effects)), Option<uint32_t>(6u))
            << mode << " " << effects;
      }
      EXPECT_EQ(ringtone.GetExtendedVolumeDescription(PortKey(PortTestCode(mode)), 0), expected);
      EXPECT_EQ(PortMarker(ringtone, PortKey(PortTestCode(mode))), Named(8));
    }
    // Q125 leaves the alternate map null, so its marker, 209, is read only for R47.
    EXPECT_EQ(records.sAlternateRingtoneSpeakerPortConfiguration != nullptr, !Q125());
    if (!Q125()) {
      EXPECT_EQ(PortMarker(*records.sAlternateRingtoneSpeakerPortConfiguration, kDefaultModeOutputKey()), Named(9));
    }
  }
}

// Under late night 'msmt' has no record of its own and takes the default mode's 210, while 'movp'
// has 211. Each other effects state must give nothing, including late night with volume limit, so
// a match on the late-night bit alone would fail here.
TEST_P(R47PortConfigurationsTest, ExternalOutputsGetAChainOnlyWithLateNightAlone) {
  BuildR47PortRecords(mRecords, mIn);
  const ConnectionPropertiesMap& external = *mRecords.sExternalOutputPortConfiguration;
  EXPECT_EQ(PortMarker(external, PortKey(FourCC("imdf"), kPortLN)), Named(10));
  EXPECT_EQ(PortMarker(external, PortKey(FourCC("msmt"), kPortLN)), Named(10));
  EXPECT_EQ(PortMarker(external, PortKey(FourCC("movp"), kPortLN)), Named(11));
  for (const uint64_t effects : {uint64_t{0}, kPortVL, kPortLNVL}) {
    EXPECT_EQ(PortMarker(external, PortKey(FourCC("imdf"), effects)), kNothing);
    EXPECT_EQ(PortMarker(external, PortKey(FourCC("movp"), effects)), kNothing);
  }
}

// Markers below 100 come from the headset set and those from 100 up from the base set. Each row
// with volume limit expects the base set and each other row the headset set: 'imdf' without a
// sub-type is slot 1 of both, read as 1 with the effects off and as 101 with volume limit.
TEST_P(R47PortConfigurationsTest, WiredHeadphonesPickTheSlotOfModeEffectsAndModel) {
  BuildR47PortRecords(mRecords, mIn);
  const ConnectionPropertiesMap& wired = *mRecords.sWiredHeadphonesPortConfiguration;
  struct Case {
    const char* mMode;
    uint64_t mEffects;
    const char* mSubType;  // nullptr: none
    float mMarker;
  };
  // 'hacc' with late night and 'Hkw1' reads 11 through the default mode, so the sub-type survives
  // the fallback of the mode. 'fdra' is 36 in Q125, the slot of the voice modes, and 1 in R47, the
  // slot of the default mode.
  const Case cases[] = {
      {"imdf", 0, nullptr, 1},          {"imdf", kPortVL, nullptr, 101},   {"imdf", 0, "Hkw2", 14},
      {"imdf", kPortVL, "Hkw1", 110},   {"imdf", kPortLN, nullptr, 2},     {"imdf", kPortLNVL, "ht47", 127},
      {"imdf", kPortLN, "zm07", 19},    {"movp", kPortLN, "zm08", 25},     {"movp", kPortLNVL, nullptr, 104},
      {"movp", kPortVL, "Hkw1", 112},   {"movp", 0, nullptr, 3},           {"movp", 0, "ht47", 28},
      {"msmt", 0, nullptr, 5},          {"msmt", kPortVL, "zm07", 118},    {"msmt", kPortVL, "ht47", 126},
      {"raw ", 0, "Hkw2", 37},          {"imvc", 0, nullptr, 9},           {"gmct", kPortVL, "ht47", 126},
      {"imoc", kPortVL, "zm08", 109},   {"vpvi", 0, nullptr, 36},          {"vpgc", 0, "ht47", 26},
      {"rmvc", 0, "Hkw2", 36},    {"fdra", 0, nullptr, Q125() ? 36.0f : 1.0f},
      {"hacc", kPortLN, "Hkw1", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mMode);
    SCOPED_TRACE(c.mEffects);
    SCOPED_TRACE(c.mSubType ? c.mSubType : "none");
    // A missing sub-type becomes 0 before PortTestCode is reached, as that function would read
    // characters through the null pointer.
    EXPECT_EQ(PortMarker(wired, PortKey(PortTestCode(c.mMode), c.mEffects, c.mSubType ? PortTestCode(c.mSubType) : 0)),
              c.mMarker);
  }
  EXPECT_EQ(wired.GetExtendedVolumeDescription(PortKey(FourCC("imdf")), 0), &mHeadphones);
  EXPECT_EQ(wired.GetExtendedVolumeDescription(PortKey(FourCC("imdf"), 0, FourCC("Hkw2")), 0), &mHeadphones);
  // Only 'ht47' of the sub-types read here changes the description; 'Hkw2' has a different slot
  // but shares the one used without a sub-type.
  EXPECT_EQ(wired.GetExtendedVolumeDescription(PortKey(FourCC("imdf"), 0, FourCC("ht47")), 0), &mHeadphonesReadOnly);
  // The voice-processing modes carry the shared empty description; R47 also on 'vpgc' 'ht47'.
  EXPECT_EQ(PortGroup(wired, PortKey(FourCC("vpvo")))->mExtendedVolumeDescriptions.at(0),
            &kNoExtendedVolumeDescription());
  // Counting the index works in both families, where at() would throw in Q125, which stores no
  // description for this group.
  EXPECT_EQ(PortGroup(wired, PortKey(FourCC("vpgc"), 0, FourCC("ht47")))->mExtendedVolumeDescriptions.count(0),
            Q125() ? 0u : 1u);
  // Every group holds exactly one configuration: no key was filled twice.
  for (const auto& [combination, entry] : wired.GetSide(kPortConfigurationSide_Destination)) {
    for (const auto& [subType, group] : entry.mSubPortConfigurationGroups) EXPECT_EQ(group.mConfigurations.size(), 1u);
  }
}

// Both families agree on the rest of the map. Its voice record, 212, also answers for 'fdra' in
// R47, unlike the speaker and the wired headphones, where R47 falls back to the default mode.
TEST_P(R47PortConfigurationsTest, BluetoothOutputKeepsTheLimitedLateNightMovieOnlyInR47) {
  BuildR47PortRecords(mRecords, mIn);
  const ConnectionPropertiesMap& bluetooth = *mRecords.sBluetoothOutputPortConfiguration;
  // Without its own entry Q125 reads ('imdf', late night + volume limit).
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("movp"), kPortLNVL)), Q125() ? 102.0f : 104.0f);
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("movp"), kPortLN)), 4.0f);
  // Under volume limit 'aa2d' and 'ahfp' both read base slot 6, hence 106 twice; their
  // descriptions, checked further down, are what separates them.
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("imdf"), kPortVL, FourCC("aa2d"))), 106.0f);
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("movp"), kPortLN, FourCC("aa2d"))), 8.0f);
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("hacc"), kPortVL, FourCC("ahfp"))), 106.0f);
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("fdra"))), Named(12));
  // The voice-processing entry answers under volume limit too, not the default mode's limited one.
  EXPECT_EQ(PortMarker(bluetooth, PortKey(FourCC("vpvi"), kPortVL)), Named(12));
  // The mixed description is at index 1, beside whatever index 0 holds, so the index is part of
  // what is checked.
  EXPECT_EQ(bluetooth.GetExtendedVolumeDescription(PortKey(FourCC("imdf"), kPortLNVL, FourCC("aa2d")), 1), &mMixed);
  EXPECT_EQ(bluetooth.GetExtendedVolumeDescription(PortKey(FourCC("hacc"), 0, FourCC("ahfp")), 0), &mReadOnlyMode);
  EXPECT_EQ(bluetooth.GetExtendedVolumeDescription(PortKey(FourCC("imdf")), 0), &mReadOnlyHardware);
  EXPECT_EQ(bluetooth.GetExtendedVolumeDescription(PortKey(FourCC("vpvi")), 0), &mEmpty);
}

// Covers the four smaller Bluetooth and headset maps. In the profiles map the mode matters for
// 'aa2d': 'movp' gives slot 31 and 'sosn' slot 32.
TEST_P(R47PortConfigurationsTest, TheRingtoneHeadsetAndIsolatedA2DPMapsFallBackAsTheirPortsNeed) {
  BuildR47PortRecords(mRecords, mIn);
  const ConnectionPropertiesMap& profiles = *mRecords.sBluetoothProfilesPortConfiguration;
  EXPECT_EQ(PortMarker(profiles, PortKey(FourCC("movp"), 0, FourCC("aa2d"))), 31.0f);
  EXPECT_EQ(PortMarker(profiles, PortKey(FourCC("sosn"), 0, FourCC("aa2d"))), 32.0f);
  EXPECT_EQ(PortMarker(profiles, PortKey(FourCC("sosn"), 0, FourCC("ckfp"))), 35.0f);
  EXPECT_EQ(PortMarker(profiles, PortKey(FourCC("sosn"), 0, FourCC("wdef"))), 39.0f);
  EXPECT_EQ(profiles.GetVolumeCurveTransferFunction(PortKey(FourCC("sosn"))).Value(), 6u);
  // The single-entry map is asked with a mode and a sub-type other than the defaults and must
  // still give its one slot, 38.
  EXPECT_EQ(PortMarker(*mRecords.sSingleEntryPortConfiguration, PortKey(FourCC("movp"), 0, FourCC("Hkw2"))),
            38.0f);
  EXPECT_EQ(PortMarker(*mRecords.sHandsFreePortConfiguration, PortKey(FourCC("imdf"), 0, FourCC("ckfp"))), 33.0f);

  const ConnectionPropertiesMap& a2dp = *mRecords.sBluetoothA2DPPortConfiguration;
  const uint32_t aa2d = FourCC("aa2d");
  EXPECT_EQ(PortMarker(a2dp, PortKey(FourCC("movp"), 0, aa2d)), 30.0f);
  // Volume limit alone has an entry in this map, from base slot 6, the same slot the Bluetooth
  // output map reads for this sub-type.
  EXPECT_EQ(PortMarker(a2dp, PortKey(FourCC("imdf"), kPortVL, aa2d)), 106.0f);
  // Late night, alone or with volume limit, has no entry of its own: the effects off answer.
  for (const uint64_t effects : {uint64_t{0}, kPortLN, kPortLNVL}) {
    EXPECT_EQ(PortMarker(a2dp, PortKey(FourCC("imdf"), effects, aa2d)), 30.0f) << effects;
  }
  EXPECT_EQ(a2dp.GetExtendedVolumeDescription(PortKey(FourCC("imdf"), kPortVL, aa2d), 1), &mMixed);
  // The limited entry has only the 'aa2d' group: another sub-type finds nothing there.
  EXPECT_EQ(PortMarker(a2dp, PortKey(FourCC("imdf"), kPortVL, FourCC("wdef"))), kNothing);
  // With the effects off the same unknown sub-type does find a description, so the empty answer
  // above belongs to the limited entry and not to the sub-type.
  EXPECT_EQ(a2dp.GetExtendedVolumeDescription(PortKey(FourCC("imdf"), 0, FourCC("wdef")), 0), &mReadOnlyHardware);
}

// The description is offered to both families in the inputs; Q125 must ignore it. The wired
// microphone must stay without one in both, although it is built from the same group.
TEST_P(R47PortConfigurationsTest, TheMicrophoneVolumeGoesOnTheBuiltInMapsOnlyWhenR47HasOne) {
  mIn.sBuiltInMicrophoneVolumeDescription = &mMicrophoneVolume;
  BuildR47PortRecords(mRecords, mIn);
  const ExtendedVolumeDescription* expected = Q125() ? nullptr : &mMicrophoneVolume;
  // Microphones are read on the source side. A key for the destination side would look in the
  // wrong half of the map.
  const PortConfigurationKey input(kPortConfigurationSide_Source, FourCC("imdf"), 0);
  EXPECT_EQ(mRecords.sBuiltInMicrophonePortConfiguration->GetExtendedVolumeDescription(input, 0), expected);
  EXPECT_EQ(mRecords.sBuiltInMicrophoneRecordingPortConfiguration->GetExtendedVolumeDescription(input, 0), expected);
  EXPECT_EQ(mRecords.sWiredMicrophonePortConfiguration->GetExtendedVolumeDescription(input, 0), nullptr);
  EXPECT_EQ(mRecords.sBuiltInMicrophoneAltPortConfiguration != nullptr, !Q125());

  // New records again: the maps already in mRecords would be kept with the description they were
  // built with.
  R47PortRecords without;
  mIn.sBuiltInMicrophoneVolumeDescription = nullptr;
  BuildR47PortRecords(without, mIn);
  EXPECT_EQ(without.sBuiltInMicrophonePortConfiguration->GetExtendedVolumeDescription(input, 0), nullptr);
}

// Compares each effects state with the chains found when the effects are off, so it needs no
// knowledge of which chains the maps hold.
TEST_P(R47PortConfigurationsTest, TheBuiltInMicrophoneKeepsItsChainUnderEveryEffect) {
  BuildR47PortRecords(mRecords, mIn);
  for (const ConnectionPropertiesMap* map :
       {mRecords.sBuiltInMicrophonePortConfiguration.get(), mRecords.sBuiltInMicrophoneRecordingPortConfiguration.get()}) {
    const Option<DSPChainConfigVector> off =
        GetInputDSPChainConfigVector(FourCC("imdf"), SystemAudioEffectsSettings{}, *map, {}, {});
    // Two empty options compare equal, so without this stop a map with no chains at all would pass
    // the comparisons below.
    ASSERT_TRUE(off.HasValue());
    for (const uint64_t effects : {kPortLN, kPortVL, kPortLNVL}) {
      EXPECT_EQ(GetInputDSPChainConfigVector(FourCC("imdf"), SystemAudioEffectsSettings{effects, 0}, *map, {}, {}), off)
          << effects;
    }
  }
}

// The external output is made before the wired headphones and survives the failure; the wired
// headphones, the Bluetooth output and the shared output must still be null. A half-filled map
// left in the records would be taken as finished by the next build and not filled again.
TEST_P(R47PortConfigurationsTest, AFailedBuildLeavesTheUnfinishedMapsToTheNextBuild) {
  const SubPortConfiguration* raw = mSet[37];
  mSet[37] = nullptr;  // the wired headphones' raw slot
  EXPECT_THROW(BuildR47PortRecords(mRecords, mIn), std::logic_error);
  ASSERT_NE(mRecords.sExternalOutputPortConfiguration, nullptr);
  // The address is kept to prove after the second build that the speaker map was reused and not
  // made anew, since other records may already point at it.
  const ConnectionPropertiesMap* speaker = mRecords.sSpeakerPortConfiguration.get();
  EXPECT_EQ(mRecords.sWiredHeadphonesPortConfiguration, nullptr);
  EXPECT_EQ(mRecords.sBluetoothOutputPortConfiguration, nullptr);
  EXPECT_EQ(mRecords.sSharedOutputPortConfiguration, nullptr);

  // Putting the slot back is enough to repair the inputs, because mIn points at this set.
  mSet[37] = raw;
  BuildR47PortRecords(mRecords, mIn);
  EXPECT_EQ(mRecords.sSpeakerPortConfiguration.get(), speaker);  // built maps keep their address
  EXPECT_EQ(PortMarker(*mRecords.sWiredHeadphonesPortConfiguration, PortKey(FourCC("raw "))), 37.0f);
  ASSERT_NE(mRecords.sSharedSystemAudioPortConfiguration, nullptr);
  // The two shared maps must be separate objects, so that one can be told from the other by
  // address.
  EXPECT_NE(mRecords.sSharedSystemOutputPortConfiguration, mRecords.sSharedSystemAudioPortConfiguration);
}

// Enters through the phase function, which gathers the inputs from the playback and sub-port
// records itself. A record passed on under the wrong name shows as a wrong marker or address,
// since the markers are those of the fixture.
TEST_P(R47PortConfigurationsTest, ThePhaseBuildsFromTheEarlierPhasesRecords) {
  RoutingSettingsOptions options;
  RoutingDatabase database;
  R47Build build(options, database, Q125());
  R47PlaybackRecords playback(Q125());
  R47SubPortRecords subPorts;
  // The pointers are borrowed from mIn, and mOwned still owns the configurations they lead to.
  subPorts.sSpeakerGeneralSubPortConfiguration = mIn.sSpeakerGeneralSubPortConfiguration;
  subPorts.sSpeakerLateNightSubPortConfiguration = mIn.sSpeakerLateNightSubPortConfiguration;
  subPorts.sSpeakerMovieSubPortConfiguration = mIn.sSpeakerMovieSubPortConfiguration;
  subPorts.sSpeakerLateNightMovieSubPortConfiguration = mIn.sSpeakerLateNightMovieSubPortConfiguration;
  subPorts.sSpeakerMeasurementSubPortConfiguration = mIn.sSpeakerMeasurementSubPortConfiguration;
  subPorts.sSpeakerRawSubPortConfiguration = mIn.sSpeakerRawSubPortConfiguration;
  subPorts.sSpeakerChatSubPortConfiguration = mIn.sSpeakerChatSubPortConfiguration;
  subPorts.sSpeakerVoiceProcessingSubPortConfiguration = mIn.sSpeakerVoiceProcessingSubPortConfiguration;
  subPorts.sRingtoneSpeakerSubPortConfiguration = mIn.sRingtoneSpeakerSubPortConfiguration;
  subPorts.sAlternateRingtoneSpeakerSubPortConfiguration = mIn.sAlternateRingtoneSpeakerSubPortConfiguration;
  subPorts.sExternalOutputLateNightSubPortConfiguration = mIn.sExternalOutputLateNightSubPortConfiguration;
  subPorts.sExternalOutputLateNightMovieSubPortConfiguration = mIn.sExternalOutputLateNightMovieSubPortConfiguration;
  subPorts.sBluetoothVoiceProcessingSubPortConfiguration = mIn.sBluetoothVoiceProcessingSubPortConfiguration;
  // Copies the slot tables but not the configurations; slot 37 still leads to marker 37, which is
  // checked below for 'raw '.
  subPorts.sHeadsetConfigurationSet = mSet;
  subPorts.sHeadsetBaseConfigurationSet = mBase;
  subPorts.sBuiltInMicrophoneVolumeDescription = &mMicrophoneVolume;
  for (SubPortConfigurationGroupsByMode* groups :
       {&subPorts.sBuiltInMicrophoneSubPortGroups, &subPorts.sBuiltInMicrophoneAltSubPortGroups,
        &subPorts.sBuiltInMicrophoneRecordingSubPortGroups, &subPorts.sWiredMicrophoneSubPortGroups,
        &subPorts.sWiredMicrophoneRecordingSubPortGroups}) {
    InsertSubPortConfigurationGroup(*groups, FourCC("imdf"), &mMicrophoneGroup);
  }
  // The phase finds its inputs and its output through these pointers, so they must be set before
  // the call.
  build.mPlayback = &playback;
  build.mSubPorts = &subPorts;
  build.mPorts = &mRecords;
  // Without this the ringtone speaker would have no description in R47 either, and the check below
  // could not tell the families apart.
  build.mExtraSpeakerChainEntries = true;
  BuildR47PortConfigurations(build);

  const ConnectionPropertiesMap& speaker = *mRecords.sSpeakerPortConfiguration;
  EXPECT_EQ(PortMarker(speaker, kDefaultModeOutputKey()), Named(0));
  EXPECT_EQ(speaker.GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0), playback.sSpeakerVolumeDescription);
  // Q125 holds this description by pointer and R47 uses the address of a member, hence the
  // different forms of the two branches.
  EXPECT_EQ(speaker.GetExtendedVolumeDescription(PortKey(FourCC("vpvo")), 0),
            Q125() ? playback.sSpeakerEmptyVolumeDescription : &playback.sEmptyVolumeDescription);
  EXPECT_EQ(mRecords.sRingtoneSpeakerPortConfiguration->GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0),
            Q125() ? nullptr : playback.sSpeakerVolumeDescription);
  EXPECT_EQ(PortMarker(*mRecords.sWiredHeadphonesPortConfiguration, PortKey(FourCC("raw "))), 37.0f);
  EXPECT_EQ(mRecords.sWiredHeadphonesPortConfiguration->GetExtendedVolumeDescription(kDefaultModeOutputKey(), 0),
            playback.sHeadphonesVolumeDescription);
  EXPECT_EQ(mRecords.sBluetoothOutputPortConfiguration->GetExtendedVolumeDescription(PortKey(FourCC("fdra")), 0),
            &playback.sEmptyVolumeDescription);
  // The microphones again need a source-side key; 300 is the marker of the one group inserted into
  // all five microphone inputs.
  const PortConfigurationKey input(kPortConfigurationSide_Source, FourCC("imdf"), 0);
  EXPECT_EQ(PortMarker(*mRecords.sWiredMicrophonePortConfiguration, input), 300.0f);
  EXPECT_EQ(mRecords.sBuiltInMicrophonePortConfiguration->GetExtendedVolumeDescription(input, 0),
            Q125() ? nullptr : &mMicrophoneVolume);
  EXPECT_NE(mRecords.sSharedVoiceOutputPortConfiguration, nullptr);
}

// Over the sub-port phase's own records: every map it needs is there in both families.
TEST(R47PortConfigurationsOverSubPortsTest, EveryMapIsMadeFromTheSubPortPhasesRecords) {
  for (const bool q125 : {false, true}) {
    SCOPED_TRACE(q125);
    RoutingDatabase database;
    R47Build build(RoutingSettingsOptions(), database, q125);
    // The records are kept beyond the test because the shared maps are made once per process and
    // hold on to the chains they were given.
    R47PlaybackRecords& playback = oxtest::NewKeptRecord<R47PlaybackRecords>(q125);
    R47SubPortRecords& subPorts = oxtest::NewKeptRecord<R47SubPortRecords>();
    R47PortRecords& ports = oxtest::NewKeptRecord<R47PortRecords>();
    build.mPlayback = &playback;
    build.mSubPorts = &subPorts;
    build.mPorts = &ports;
    // The two limits differ, so records built from one are not equal to records built from the
    // other by accident.
    build.mMaxSpeakerVolumeDecibels = Option<float>(-3.0f);
    build.mMaxSpeakerVolumeDecibelsAlt = Option<float>(-4.0f);
    // The order is fixed: the second call reads the sub-port records that the first one fills.
    BuildR47SubPortConfigurations(build);
    BuildR47PortConfigurations(build);

    // Walks to the stored default entry with at(), so a missing entry or group throws instead of
    // being replaced by a fallback. The list must hold the general speaker record and nothing
    // else.
    EXPECT_EQ(ports.sSpeakerPortConfiguration->GetSide(kPortConfigurationSide_Destination)
                  .at(ModeAndSystemAudioEffectsSettingsCombination(kDefaultModeOutputKey()))
                  .mSubPortConfigurationGroups.at(0)
                  .mConfigurations,
              SubPortConfigurationList{subPorts.sSpeakerGeneralSubPortConfiguration});
    // Slot 30 is the same one the marker test finds for this map in the default mode.
    EXPECT_EQ(ports.sBluetoothA2DPPortConfiguration->GetMaximumVolumeDecibels(kDefaultModeOutputKey()),
              subPorts.sHeadsetConfigurationSet[30]->mMaximumVolume);
    EXPECT_EQ(ports.sBuiltInMicrophoneAltPortConfiguration != nullptr, !q125);
    EXPECT_EQ(ports.sAlternateRingtoneSpeakerPortConfiguration != nullptr, !q125);
    // Lists maps that both families must have; the two that exist in R47 alone are checked just
    // above.
    for (const R47PortRecords::Map* map :
         {&ports.sBuiltInMicrophonePortConfiguration, &ports.sWiredMicrophonePortConfiguration,
          &ports.sExternalOutputPortConfiguration, &ports.sWiredHeadphonesPortConfiguration,
          &ports.sBluetoothProfilesPortConfiguration, &ports.sHandsFreePortConfiguration,
          &ports.sBluetoothOutputPortConfiguration}) {
      EXPECT_NE(*map, nullptr);
    }
  }
}

}  // namespace
}  // namespace ox
