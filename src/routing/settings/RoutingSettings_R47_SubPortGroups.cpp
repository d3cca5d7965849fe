// The R47 and Q125 microphone sub-port records and their groups per mode, one map per microphone
// port and use; the port configurations are made from the maps later. R47 offers the internal
// microphone, the beam and all microphones in most modes; Q125 has one record per mode and no
// sub-ports.
#include "routing/settings/RoutingSettings_R47_SubPorts.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/RoutingSettings_R47_MicrophoneChains.h"

namespace ox {

namespace {

using corvail::FourCC;
using Group = SubPortConfigurationGroup;
using R = R47SubPortRecords;

// MicrophoneRecord passes this as both minimum and maximum, so a microphone record carries a
// default level but no range.
const Option<float> kNoVolume;
// Q125's built-in records and the wired ones in both families name no sub-port.
const Option<uint32_t> kNoSubPort;

constexpr std::initializer_list<uint32_t> kChatModes = {FourCC("imoc"), FourCC("imvc"), FourCC("gmct")};
constexpr std::initializer_list<uint32_t> kR47VoiceProcessingModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                                                      FourCC("rmvc")};
// Only Q125 counts 'fdra' as voice processing; the R47 maps get no entry of their own for it.
constexpr std::initializer_list<uint32_t> kQ125VoiceProcessingModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                                                       FourCC("rmvc"), FourCC("fdra")};
constexpr std::initializer_list<uint32_t> kVideoRecordingModes = {FourCC("imvr"), FourCC("imlp")};
constexpr std::initializer_list<uint32_t> kVoiceRecognitionModes = {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")};
// For the R47 wired map outside recording. 'vrom' and 'vhst' are filed only in the recording maps
// of R47, while Q125 files them in both.
constexpr std::initializer_list<uint32_t> kR47WiredVoiceRecognitionModes = {FourCC("vrcg")};

// Inserts the one group once per listed mode, so kChatModes puts the same chat group under 'imoc',
// 'imvc' and 'gmct'.
void FileGroup(SubPortConfigurationGroupsByMode& ioMap, std::initializer_list<uint32_t> inModes, const Group& inGroup) {
  for (const uint32_t mode : inModes) InsertSubPortConfigurationGroup(ioMap, mode, &inGroup);
}

// The built-in microphone's recording map, the same in both families but for the groups.
void FileRecordingGroups(SubPortConfigurationGroupsByMode& ioMap, const Group& inGeneral, const Group& inVideoRecording,
                         const Group& inVoiceRecognition, const Group& inMeasurement, const Group& inRaw,
                         const Group& inVoiceMessages) {
  // A recording map has no entries for chat, voice processing or 'hacc'; a mode added for both
  // uses has to be filed here and in the family's other map.
  FileGroup(ioMap, {kRoutingDefaultMode}, inGeneral);
  FileGroup(ioMap, kVideoRecordingModes, inVideoRecording);
  // All three voice-recognition modes go in for both families here, although the other R47
  // built-in maps file only 'vrcg'.
  FileGroup(ioMap, kVoiceRecognitionModes, inVoiceRecognition);
  FileGroup(ioMap, {FourCC("msmt")}, inMeasurement);
  FileGroup(ioMap, {FourCC("raw ")}, inRaw);
  FileGroup(ioMap, {FourCC("vmsg")}, inVoiceMessages);
}

// Every call allocates a new record that is never freed. Make a record once, keep it in its field
// and share the pointer among the groups; a second call with the same values gives a different
// object.
const SubPortConfiguration* MicrophoneRecord(const Option<uint32_t>& inSubPort, const Option<float>& inDefault,
                                             const DSPChainConfig* inChain) {
  return NewR47SubPortConfiguration(inSubPort, kNoVolume, kNoVolume, inDefault, inChain);
}

// The override range the built-in microphone port configurations carry; none without the switch.
void MakeBuiltInMicrophoneVolumeDescription(const RoutingSettingsOptions& inOptions, R47SubPortRecords& ioRecords) {
  // The records outlive a run, so the pointer is reset before the switch is tested. Otherwise a
  // run with the switch off would still show the description of an earlier run that had it on.
  ioRecords.sBuiltInMicrophoneVolumeDescription = nullptr;
  if (!inOptions.mMicInputVolumeEnabled.Value()) return;
  ExtendedVolumeDescription* volume = new ExtendedVolumeDescription();  // never freed: port configurations point at it
  volume->SWVolumeMode = 1u;                                            // SoftwareHardwareMix
  // The plain range stays at 0 to 0 dB and the limits from the options go into the override alone.
  // With option limits of -12 and 24, for instance, the override is the pair (-12.0, 24.0) and
  // both of these remain 0.
  volume->minVolume = 0.0f;
  volume->maxVolume = 0.0f;
  volume->override = std::make_pair(static_cast<double>(inOptions.mMicInputVolumeMinimumDB.Value()),
                                    static_cast<double>(inOptions.mMicInputVolumeMaximumDB.Value()));
  ioRecords.sBuiltInMicrophoneVolumeDescription = volume;
}

// Works in three steps whose order matters: a record for each pickup and use, groups over those
// records, then the groups filed per mode into three maps. A group takes the pointers its fields
// hold at that moment, so one built before its records would hold null or an earlier run's
// pointers. The build's microphone chains must already be set.
void MakeR47BuiltInMicrophones(const R47Build& inBuild, R47SubPortRecords& ioRecords) {
  const RoutingSettingsOptions& o = inBuild.mOptions;
  const R47MicrophoneRecords& c = *inBuild.mMicrophones;
  R47SubPortRecords& r = ioRecords;
  // The maps belong to a record that lives as long as the process, so a repeated run starts from
  // empty ones instead of adding to entries that lead to the earlier run's records.
  r.sBuiltInMicrophoneSubPortGroups.clear();
  r.sBuiltInMicrophoneRecordingSubPortGroups.clear();
  r.sBuiltInMicrophoneAltSubPortGroups.clear();

  // The internal microphone's ID comes from the options, while 'beam' and 'all ' are fixed codes.
  // The records and the group lists both take it from this one value, which keeps them in
  // agreement.
  const uint32_t internalID = o.mOmniMicDataSource.Value();
  const Option<uint32_t> internal(internalID);
  const Option<uint32_t> all(FourCC("all "));
  const Option<uint32_t> beam(FourCC("beam"));
  // Each list names a single sub-port, and every group below that starts with one also holds a
  // record for that sub-port. Keep this true when changing a group: one that starts with beamList
  // needs a 'beam' record.
  const std::vector<uint32_t> internalList{internalID};
  const std::vector<uint32_t> allList{FourCC("all ")};
  const std::vector<uint32_t> beamList{FourCC("beam")};

  const Option<float>& general = o.mMicGeneralGainDB;
  const Option<float>& measurement = o.mMicMeasurementGainDB;
  const Option<float>& videoRecording = o.mMicVideoRecordingGainDB;
  const Option<float>& raw = o.mMicUnprocessedGainDB;
  const Option<float>& voiceRecognition = o.mMicVoiceRecognitionGainDB;
  // One gain serves three uses: chat, voice processing and voice messages. Changing the option
  // moves all of them, except the chat beam, which has the voice-recognition gain.
  const Option<float>& chat = o.mMicVoiceMessagesGainDB;
  const Option<float>& hearingAccessibility = o.mMicHearingAccessibilityGainDB;

  r.sMicGeneralSubPortConfiguration = MicrophoneRecord(internal, general, &c.sMicGeneralChain);
  r.sBeamMicGeneralSubPortConfiguration = MicrophoneRecord(beam, general, &c.sBeamMicGeneralChain);
  // The records for all microphones have no chain in any use; only their gain differs from one use
  // to another.
  r.sAllMicsGeneralSubPortConfiguration = MicrophoneRecord(all, general, nullptr);
  r.sMicMeasurementSubPortConfiguration = MicrophoneRecord(internal, measurement, &c.sMicMeasurementChain);
  r.sBeamMicMeasurementSubPortConfiguration = MicrophoneRecord(beam, measurement, &c.sBeamMicMeasurementChain);
  r.sAllMicsMeasurementSubPortConfiguration = MicrophoneRecord(all, measurement, nullptr);
  r.sMicVideoRecordingSubPortConfiguration = MicrophoneRecord(internal, videoRecording, &c.sMicVideoRecordingChain);
  r.sBeamMicVideoRecordingSubPortConfiguration =
      MicrophoneRecord(beam, videoRecording, &c.sBeamMicVideoRecordingChain);
  r.sAllMicsVideoRecordingSubPortConfiguration = MicrophoneRecord(all, videoRecording, nullptr);
  // Raw input runs no chain whichever pickup is chosen, and it has no beam record, so its group
  // offers two records where the general group offers three.
  r.sMicRawSubPortConfiguration = MicrophoneRecord(internal, raw, nullptr);
  r.sAllMicsRawSubPortConfiguration = MicrophoneRecord(all, raw, nullptr);
  // Has to be made before the chat beam below, which copies this pointer. Made later, the chat
  // beam would be null on a first run and the earlier run's record on a repeated one.
  r.sBeamMicVoiceRecognitionSubPortConfiguration =
      MicrophoneRecord(beam, voiceRecognition, &c.sBeamMicVoiceRecognitionChain);
  r.sAllMicsVoiceProcessingSubPortConfiguration = MicrophoneRecord(all, chat, nullptr);
  r.sMicVoiceProcessingSubPortConfiguration = MicrophoneRecord(internal, chat, nullptr);
  // Chat listens through the internal microphone's measurement chain.
  r.sMicChatSubPortConfiguration = MicrophoneRecord(internal, chat, &c.sMicMeasurementChain);
  // The chat beam is the voice-recognition beam itself.
  r.sBeamMicChatSubPortConfiguration = r.sBeamMicVoiceRecognitionSubPortConfiguration;
  // Equal in content to the voice-processing record for all microphones, but an object of its own,
  // so comparing pointers tells the two apart.
  r.sAllMicsChatSubPortConfiguration = MicrophoneRecord(all, chat, nullptr);
  r.sMicHearingAccessibilitySubPortConfiguration =
      MicrophoneRecord(internal, hearingAccessibility, &c.sMicHearingAccessibilityChain);
  // Voice messages are recorded through the beam only in R47, so their group holds this single
  // record.
  r.sBeamMicVoiceMessagesSubPortConfiguration = MicrophoneRecord(beam, chat, &c.sBeamMicVoiceMessagesChain);

  const Group generalGroup(internalList, {r.sMicGeneralSubPortConfiguration, r.sBeamMicGeneralSubPortConfiguration,
                                          r.sAllMicsGeneralSubPortConfiguration});
  const Group measurementGroup(internalList,
                               {r.sMicMeasurementSubPortConfiguration, r.sBeamMicMeasurementSubPortConfiguration,
                                r.sAllMicsMeasurementSubPortConfiguration});
  const Group rawGroup(internalList, {r.sMicRawSubPortConfiguration, r.sAllMicsRawSubPortConfiguration});
  const Group voiceRecognitionGroup(beamList, {r.sBeamMicVoiceRecognitionSubPortConfiguration});
  // Unlike the general and measurement groups, video recording starts from the beam and lists the
  // beam record first.
  const Group videoRecordingGroup(beamList,
                                  {r.sBeamMicVideoRecordingSubPortConfiguration,
                                   r.sMicVideoRecordingSubPortConfiguration, r.sAllMicsVideoRecordingSubPortConfiguration});
  // Both voice-processing groups share this list in the same order, all microphones before the
  // internal one. They differ only in the sub-port they start from, 'all ' or the internal ID.
  const SubPortConfigurationList voiceProcessing = {r.sAllMicsVoiceProcessingSubPortConfiguration,
                                                    r.sMicVoiceProcessingSubPortConfiguration};
  const Group voiceProcessingAllGroup(allList, voiceProcessing);
  const Group voiceProcessingGroup(internalList, voiceProcessing);
  const Group chatGroup(internalList, {r.sMicChatSubPortConfiguration, r.sBeamMicChatSubPortConfiguration,
                                       r.sAllMicsChatSubPortConfiguration});
  const Group hearingAccessibilityGroup(internalList, {r.sMicHearingAccessibilitySubPortConfiguration});
  const Group voiceMessagesGroup(beamList, {r.sBeamMicVoiceMessagesSubPortConfiguration});

  // The two non-recording maps differ only in 'vpvi' and 'vpgc', which the alternate one gives all microphones.
  const auto fileBuiltIn = [&](SubPortConfigurationGroupsByMode& ioMap, const Group& inVoiceInputGroup) {
    FileGroup(ioMap, {kRoutingDefaultMode}, generalGroup);
    FileGroup(ioMap, kVideoRecordingModes, videoRecordingGroup);
    FileGroup(ioMap, {FourCC("hacc")}, hearingAccessibilityGroup);
    FileGroup(ioMap, kChatModes, chatGroup);
    // 'vpvo' and 'rmvc' get the internal group in both maps, so they are filed apart from 'vpvi'
    // and 'vpgc', whose group the caller passes in.
    FileGroup(ioMap, {FourCC("vpvo")}, voiceProcessingGroup);
    FileGroup(ioMap, {FourCC("vpvi"), FourCC("vpgc")}, inVoiceInputGroup);
    FileGroup(ioMap, {FourCC("rmvc")}, voiceProcessingGroup);
    FileGroup(ioMap, {FourCC("vrcg")}, voiceRecognitionGroup);
    FileGroup(ioMap, {FourCC("msmt")}, measurementGroup);
    FileGroup(ioMap, {FourCC("raw ")}, rawGroup);
    FileGroup(ioMap, {FourCC("vmsg")}, voiceMessagesGroup);
  };
  // Here all four voice-processing modes end up with the internal group. In the alternate map
  // filed next, 'vpvi' and 'vpgc' start from 'all ' while 'vpvo' and 'rmvc' stay as they are here.
  fileBuiltIn(r.sBuiltInMicrophoneSubPortGroups, voiceProcessingGroup);
  fileBuiltIn(r.sBuiltInMicrophoneAltSubPortGroups, voiceProcessingAllGroup);

  // Reuses the groups filed above, so a general recording leads to the very same records as the
  // general group of the other maps.
  FileRecordingGroups(r.sBuiltInMicrophoneRecordingSubPortGroups, generalGroup, videoRecordingGroup,
                      voiceRecognitionGroup, measurementGroup, rawGroup, voiceMessagesGroup);
}

// Without sub-ports, each use has one record and each group is made from that record alone, with
// no list of IDs. The alternate map is neither cleared nor filled, since this family makes no
// second set of groups.
void MakeQ125BuiltInMicrophones(const R47Build& inBuild, R47SubPortRecords& ioRecords) {
  const RoutingSettingsOptions& o = inBuild.mOptions;
  const R47MicrophoneRecords& c = *inBuild.mMicrophones;
  R47SubPortRecords& r = ioRecords;
  r.sBuiltInMicrophoneSubPortGroups.clear();
  r.sBuiltInMicrophoneRecordingSubPortGroups.clear();

  r.sMicGeneralSubPortConfiguration = MicrophoneRecord(kNoSubPort, o.mMicGeneralGainDB, &c.sMicGeneralChain);
  // Chat and voice processing share a gain and differ in the chain: chat runs the measurement
  // chain, as the internal microphone's chat record does in R47, and voice processing runs none.
  r.sMicChatSubPortConfiguration = MicrophoneRecord(kNoSubPort, o.mMicVoiceMessagesGainDB, &c.sMicMeasurementChain);
  r.sMicVoiceProcessingSubPortConfiguration = MicrophoneRecord(kNoSubPort, o.mMicVoiceMessagesGainDB, nullptr);
  // R47 leaves this field null and uses its beam record for voice recognition instead.
  r.sMicVoiceRecognitionSubPortConfiguration =
      MicrophoneRecord(kNoSubPort, o.mMicVoiceRecognitionGainDB, &c.sMicVoiceRecognitionChain);
  r.sMicVideoRecordingSubPortConfiguration =
      MicrophoneRecord(kNoSubPort, o.mMicVideoRecordingGainDB, &c.sMicVideoRecordingChain);
  r.sMicMeasurementSubPortConfiguration =
      MicrophoneRecord(kNoSubPort, o.mMicMeasurementGainDB, &c.sMicMeasurementChain);
  r.sMicRawSubPortConfiguration = MicrophoneRecord(kNoSubPort, o.mMicUnprocessedGainDB, nullptr);
  r.sMicVoiceMessagesSubPortConfiguration =
      MicrophoneRecord(kNoSubPort, o.mMicVoiceMessagesGainDB, &c.sMicVoiceMessagesChain);

  const Group general(r.sMicGeneralSubPortConfiguration);
  const Group chat(r.sMicChatSubPortConfiguration);
  const Group voiceProcessing(r.sMicVoiceProcessingSubPortConfiguration);
  const Group voiceRecognition(r.sMicVoiceRecognitionSubPortConfiguration);
  const Group videoRecording(r.sMicVideoRecordingSubPortConfiguration);
  const Group measurement(r.sMicMeasurementSubPortConfiguration);
  const Group raw(r.sMicRawSubPortConfiguration);
  const Group voiceMessages(r.sMicVoiceMessagesSubPortConfiguration);

  SubPortConfigurationGroupsByMode& builtIn = r.sBuiltInMicrophoneSubPortGroups;
  FileGroup(builtIn, {kRoutingDefaultMode}, general);
  FileGroup(builtIn, kVideoRecordingModes, videoRecording);
  // Q125 makes no record for 'hacc', so the mode gets the general group, with the general gain and
  // chain.
  FileGroup(builtIn, {FourCC("hacc")}, general);
  FileGroup(builtIn, kChatModes, chat);
  FileGroup(builtIn, kQ125VoiceProcessingModes, voiceProcessing);
  FileGroup(builtIn, kVoiceRecognitionModes, voiceRecognition);
  FileGroup(builtIn, {FourCC("msmt")}, measurement);
  FileGroup(builtIn, {FourCC("raw ")}, raw);
  FileGroup(builtIn, {FourCC("vmsg")}, voiceMessages);

  FileRecordingGroups(r.sBuiltInMicrophoneRecordingSubPortGroups, general, videoRecording, voiceRecognition,
                      measurement, raw, voiceMessages);
}

// Fixed input levels; only voice messages runs a chain. Q125 has no general wired record.
void MakeWiredMicrophones(const R47Build& inBuild, R47SubPortRecords& ioRecords) {
  const bool q125 = inBuild.mQ125;
  R47SubPortRecords& r = ioRecords;
  r.sWiredMicrophoneSubPortGroups.clear();
  r.sWiredMicrophoneRecordingSubPortGroups.clear();
  // Takes a plain number because these levels are set here and not read from the options, unlike
  // the built-in microphone's gains.
  const auto wired = [](float inDefault, const DSPChainConfig* inChain) {
    return MicrophoneRecord(kNoSubPort, Option<float>(inDefault), inChain);
  };
  // In Q125 the field stays null, so nothing may build a group from it there.
  if (!q125) r.sWiredMicGeneralSubPortConfiguration = wired(23.0f, nullptr);
  // The chat and voice-processing records have the same level and no chain, but they stay two
  // objects because each has its own field and group.
  r.sWiredMicChatSubPortConfiguration = wired(6.0f, nullptr);
  r.sWiredMicVoiceProcessingSubPortConfiguration = wired(6.0f, nullptr);
  r.sWiredMicVoiceRecognitionSubPortConfiguration = wired(21.0f, nullptr);
  r.sWiredMicVoiceMessagesSubPortConfiguration = wired(6.0f, &inBuild.mMicrophones->sHeadsetMicVoiceMessagesChain);

  const Group chat(r.sWiredMicChatSubPortConfiguration);
  const Group voiceProcessing(r.sWiredMicVoiceProcessingSubPortConfiguration);
  const Group voiceRecognition(r.sWiredMicVoiceRecognitionSubPortConfiguration);
  const Group voiceMessages(r.sWiredMicVoiceMessagesSubPortConfiguration);
  SubPortConfigurationGroupsByMode& other = r.sWiredMicrophoneSubPortGroups;
  SubPortConfigurationGroupsByMode& recording = r.sWiredMicrophoneRecordingSubPortGroups;
  // The general group is built inside this branch because in Q125 it would hold a null record. As
  // a result neither Q125 wired map has an entry for the default mode.
  if (!q125) {
    const Group general(r.sWiredMicGeneralSubPortConfiguration);
    FileGroup(other, {kRoutingDefaultMode}, general);
    FileGroup(recording, {kRoutingDefaultMode}, general);
  }
  FileGroup(other, kChatModes, chat);
  FileGroup(other, q125 ? kQ125VoiceProcessingModes : kR47VoiceProcessingModes, voiceProcessing);
  // For 'vrom' this means an entry in Q125 and none in R47, whose wired microphone has that mode
  // only in the recording map filled below.
  FileGroup(other, q125 ? kVoiceRecognitionModes : kR47WiredVoiceRecognitionModes, voiceRecognition);
  FileGroup(other, {FourCC("vmsg")}, voiceMessages);
  FileGroup(recording, kVoiceRecognitionModes, voiceRecognition);
  FileGroup(recording, {FourCC("vmsg")}, voiceMessages);
}

}  // namespace

// Fills the microphone side of the family's record, and may run again in the same process. The
// chains are looked up first because the makers take pointers into them.
void BuildR47SubPortGroups(R47Build& ioBuild) {
  // A pointer already set in the build is kept; the family's own record is only the fallback.
  if (ioBuild.mMicrophones == nullptr) ioBuild.mMicrophones = &GetR47MicrophoneRecords(ioBuild.mQ125);
  if (ioBuild.mSubPorts == nullptr) ioBuild.mSubPorts = &GetR47SubPortRecords(ioBuild.mQ125);
  R47SubPortRecords& records = *ioBuild.mSubPorts;
  // Must come before the makers, which clear the maps and overwrite the record pointers. Called
  // after them, it would save the new state and lose the earlier one.
  records.KeepEarlierRun(records.mGroupsRan);
  if (ioBuild.mQ125) {
    MakeQ125BuiltInMicrophones(ioBuild, records);
  } else {
    // Only R47 makes the volume override, so in Q125 this phase leaves the description as it was.
    MakeBuiltInMicrophoneVolumeDescription(ioBuild.mOptions, records);
    MakeR47BuiltInMicrophones(ioBuild, records);
  }
  MakeWiredMicrophones(ioBuild, records);
}

}  // namespace ox
