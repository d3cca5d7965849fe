// The R46 sub-port records: the microphones' per pickup and use, filed per mode into the group
// maps of the microphone connections, and the outputs' with their volume ranges and chains.
#include "routing/settings/RoutingSettings_R46_SubPorts.h"

#include <initializer_list>
#include <vector>

#include "corvail/FourCC.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Microphones.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// Turns the chains, volumes and switches of an R46 build into one process-wide set of sub-port
// records, and files the microphones' records in maps keyed by mode. The build's values are first
// gathered into one flat input struct. The wired and built-in microphone records are then made,
// each set before the groups that point at it, and the output records come last. Two flags in the
// shared record tell a finished run from one that threw, so a later build either reuses the result
// or starts again from empty.
const Option<float> kNoVolume;
const Option<uint32_t> kNoSubPort;
// An absent chain list differs from a list that holds chains: a record made with this one names no
// processing at all.
const Option<DSPChainConfigVector> kNoChains;

// Made once and never freed: maps and routes refer to the records for the life of the process.
const SubPortConfiguration* NewRecord(const Option<uint32_t>& inSubPort, const Option<float>& inMinimum,
                                      const Option<float>& inMaximum, const Option<float>& inDefault,
                                      const Option<DSPChainConfigVector>& inChains) {
  // The property list is left absent and the volume control settings at their defaults for every
  // record made here, so the callers differ just in sub-port, volumes and chains.
  return new SubPortConfiguration(inSubPort, inMinimum, inMaximum, inDefault, inChains,
                                  Option<const DevicePropertySettingList*>(), VolumeControlSettings());
}

// Wraps one chain as a present list of length one. A null pointer fails here, before it could end
// up inside a record that is kept for good.
Option<DSPChainConfigVector> OneChain(const DSPChainConfig* inChain) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inChain != nullptr);
  return Option<DSPChainConfigVector>(DSPChainConfigVector{inChain});
}

// Expands a speaker pair through MakeSpeakerChainList. The pair is dereferenced, so null has to be
// caught first; callers for whom the pair is optional choose kNoChains instead of calling this.
Option<DSPChainConfigVector> ChainPair(const R46SpeakerChainPair* inPair) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPair != nullptr);
  return Option<DSPChainConfigVector>(MakeSpeakerChainList(*inPair));
}

// Builds a record with a sub-port ID and perhaps a default volume, but no range. A null chain is
// accepted and gives an absent chain list, so OneChain's null check is not reached from here; the
// 'all ' and raw records rely on that.
const SubPortConfiguration* Microphone(uint32_t inSubPort, const Option<float>& inDefault,
                                       const DSPChainConfig* inChain = nullptr) {
  return NewRecord(Option<uint32_t>(inSubPort), kNoVolume, kNoVolume, inDefault,
                   inChain != nullptr ? OneChain(inChain) : kNoChains);
}

// The counterpart of Microphone: an output has a range, which may be absent, but neither a
// sub-port ID nor a default volume.
const SubPortConfiguration* Output(const Option<float>& inMinimum, const Option<float>& inMaximum,
                                   const Option<DSPChainConfigVector>& inChains) {
  return NewRecord(kNoSubPort, inMinimum, inMaximum, kNoVolume, inChains);
}

// A capture that only some devices have: null without its switch; with it, the record takes
// over the graph the microphone stage left for it.
const SubPortConfiguration* TakeOverGraph(bool inSwitch, const char* inUse, std::unique_ptr<DSPChainConfig>* ioGraph,
                                          std::unique_ptr<DSPChainConfig>& outOwner) {
  // Returning before the precondition lets a device without the capture pass a null or empty
  // graph. The null result is what later keeps the mode out of the maps.
  if (!inSwitch) return nullptr;
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Creating subport config for %s recording", inUse);
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioGraph != nullptr && *ioGraph != nullptr);
  // Ownership moves before the record is made because the record is given the raw pointer. The
  // graph keeps its heap address when the unique_ptr moves, so that pointer stays good as long as
  // outOwner holds it. The source is left empty, and a second call on it fails the precondition
  // unless it is filled again.
  outOwner = std::move(*ioGraph);
  return Microphone(FourCC("all "), kNoVolume, outOwner.get());
}

// Passes the address of its own by-value parameter as an array of one, which is valid for the
// length of the call.
std::vector<uint32_t> SingleID(uint32_t inID) { return MakeUniqueUInt32Vector(&inID, 1); }

using Group = SubPortConfigurationGroup;

// Files one group under several modes, one insertion per mode in the order listed.
void File(SubPortConfigurationGroupsByMode& ioMap, std::initializer_list<uint32_t> inModes, const Group& inGroup) {
  for (const uint32_t mode : inModes) InsertSubPortConfigurationGroup(ioMap, mode, &inGroup);
}

constexpr std::initializer_list<uint32_t> kChatModes = {FourCC("imoc"), FourCC("imvc"), FourCC("gmct")};
// FileBuiltInMicGroups uses this list whole for external outputs, but for the main built-in map it
// files 'vpvo' apart and spells out the other four. A mode added here must be added there too, or
// that map will lack it.
constexpr std::initializer_list<uint32_t> kVoiceProcessingModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                                                   FourCC("rmvc"), FourCC("fdra")};
constexpr std::initializer_list<uint32_t> kVideoRecordingModes = {FourCC("imvr"), FourCC("imlp")};

void MakeMicSoftwareVolume(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs) {
  // Leaves the settings pointer null, which is how the record says that no software volume was
  // asked for.
  if (!inInputs.mUseMicrophoneSoftwareVolume) return;
  ExtendedVolumeDescription* volume = new ExtendedVolumeDescription();  // never freed: maps point at it
  volume->SWVolumeMode = 1u;                                            // SoftwareHardwareMix
  volume->minVolume = 0.0f;
  volume->maxVolume = 0.0f;
  // The pair is minimum first, then maximum. The plain range above stays at 0 to 0, so the limits
  // from the inputs travel in this override alone.
  volume->override = std::make_pair(inInputs.mMicrophoneSoftwareVolumeMinDecibels,
                                    inInputs.mMicrophoneSoftwareVolumeMaxDecibels);
  ioRecords.mMicSoftwareVolumeSettingsRef = volume;
}

// Makes the five wired records. The reference is added to four default volumes whether or not
// relative settings are on; the switch decides just the chains. With a reference of -10 dB,
// general becomes 13, chat and voice messages -4, and voice recognition 11.
void MakeWiredMicRecords(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs) {
  const bool relative = inInputs.mUseRelativeVolumeSettings;
  const float reference = inInputs.mRelativeVolumeReferenceDecibels;
  // The general chain is looked at just when relative settings are on, so without them its pointer
  // may be null.
  const Option<DSPChainConfigVector> relativeChains = relative ? OneChain(inInputs.mBrennockMicGeneral) : kNoChains;
  const auto wired = [](float inDefault, const Option<DSPChainConfigVector>& inChains) {
    return NewRecord(kNoSubPort, kNoVolume, kNoVolume, Option<float>(inDefault), inChains);
  };
  // Unity gain ignores the reference and stays at 0 dB with no chains, even with relative
  // settings.
  ioRecords.mWiredMicUnityGainSubPortConfig = wired(0.0f, kNoChains);
  ioRecords.mWiredMicGeneralSubPortConfig = wired(reference + 23.0f, relativeChains);
  ioRecords.mWiredMicChatSubPortConfig = wired(reference + 6.0f, relativeChains);
  ioRecords.mWiredMicVoiceRecognitionSubPortConfig = wired(reference + 21.0f, relativeChains);
  // Unlike the other wired records, this one has a chain in both cases: the switch picks which of
  // the two, and the picked one must not be null.
  ioRecords.mWiredMicVoiceMessagesSubPortConfig =
      wired(reference + 6.0f,
            OneChain(relative ? inInputs.mBrennockMicVoiceMessages : inInputs.mHeadsetMicVoiceMessages));
}

// Needs the records from MakeWiredMicRecords, since the groups are built from those pointers. The
// unity-gain record goes into neither map and is reached through its own field.
void FileWiredMicGroups(R46SubPortRecords& ioRecords) {
  const Group general(ioRecords.mWiredMicGeneralSubPortConfig);
  const Group chat(ioRecords.mWiredMicChatSubPortConfig);
  const Group voiceRecognition(ioRecords.mWiredMicVoiceRecognitionSubPortConfig);
  const Group voiceMessages(ioRecords.mWiredMicVoiceMessagesSubPortConfig);

  // The recording map has no chat or voice-processing entries, but it files 'vrom' with voice
  // recognition, which the map below does not.
  SubPortConfigurationGroupsByMode& record = ioRecords.mWiredMicRecordSubPortGroups;
  File(record, {kRoutingDefaultMode}, general);
  File(record, {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")}, voiceRecognition);
  File(record, {FourCC("vmsg")}, voiceMessages);

  SubPortConfigurationGroupsByMode& other = ioRecords.mWiredMicSubPortGroups;
  File(other, {kRoutingDefaultMode}, general);
  File(other, kChatModes, chat);
  File(other, kVoiceProcessingModes, chat);
  File(other, {FourCC("vrcg"), FourCC("vhst")}, voiceRecognition);
  File(other, {FourCC("vmsg")}, voiceMessages);
}

// Makes one record per pickup and use, and has to run before FileBuiltInMicGroups, which copies
// these pointers into its lists. The omnidirectional sub-port ID comes from an option that must be
// present; the default volumes are passed on as Options and may be absent.
void MakeBuiltInMicRecords(R46SubPortRecords& ioRecords, const R46SubPortInputs& in) {
  R46SubPortRecords& r = ioRecords;
  const uint32_t omni = in.mOmniMicSubPortType.Value();
  const uint32_t beam = FourCC("beam");
  const uint32_t all = FourCC("all ");

  r.mOmniMicGeneralSubPortConfig = Microphone(omni, in.mMicGeneralDefaultVolumeDecibels, in.mOmniMicGeneral);
  r.mBeamformedMicGeneralSubPortConfig =
      Microphone(beam, in.mMicGeneralDefaultVolumeDecibels, in.mBeamformedMicGeneral);
  // The 'all ' records for general, measurement, video, voice processing and chat carry a default
  // volume but no chain.
  r.mAllMicsGeneralSubPortConfig = Microphone(all, in.mMicGeneralDefaultVolumeDecibels);
  r.mOmniMicMeasurementSubPortConfig =
      Microphone(omni, in.mMicMeasurementDefaultVolumeDecibels, in.mOmniMicMeasurement);
  r.mBeamformedMicMeasurementSubPortConfig =
      Microphone(beam, in.mMicMeasurementDefaultVolumeDecibels, in.mBeamformedMicMeasurement);
  r.mAllMicsMeasurementSubPortConfig = Microphone(all, in.mMicMeasurementDefaultVolumeDecibels);
  r.mOmniMicVideoRecordingSubPortConfig =
      Microphone(omni, in.mMicVideoRecordingDefaultVolumeDecibels, in.mOmniMicVideoRecording);
  r.mBeamformedMicVideoRecordingSubPortConfig =
      Microphone(beam, in.mMicVideoRecordingDefaultVolumeDecibels, in.mBeamformedMicVideoRecording);
  r.mAllMicsVideoRecordingSubPortConfig = Microphone(all, in.mMicVideoRecordingDefaultVolumeDecibels);
  // Raw capture has no chain for either pickup, and there is no beam record for it.
  r.mOmniMicRawSubPortConfig = Microphone(omni, in.mMicRawDefaultVolumeDecibels);
  r.mAllMicsRawSubPortConfig = Microphone(all, in.mMicRawDefaultVolumeDecibels);
  // Carries a chain but no default volume, unlike the beamformed voice-recognition record made
  // below for devices without barge-in.
  r.mMicVoiceRecognitionSubPortConfig = Microphone(beam, kNoVolume, in.mMicVoiceRecognition);
  // Must be made before the chat beam, which with barge-in becomes a second pointer to this same
  // record. In the other order the chat field would pick up null.
  r.mBeamformedMicVoiceMessagesSubPortConfig =
      Microphone(beam, in.mMicVoiceDefaultVolumeDecibels, in.mBeamformedMicVoiceMessages);
  r.mAllMicsVoiceProcessingSubPortConfig = Microphone(all, in.mMicVoiceDefaultVolumeDecibels);
  r.mOmniMicVoiceProcessingSubPortConfig = Microphone(omni, in.mMicVoiceDefaultVolumeDecibels);
  // Omnidirectional chat pairs the measurement chain with the voice default volume, so a change to
  // the measurement chain also reaches chat.
  r.mOmniMicChatSubPortConfig = Microphone(omni, in.mMicVoiceDefaultVolumeDecibels, in.mOmniMicMeasurement);
  // With barge-in the chat beam is the voice-messages pickup; without, the voice-recognition one.
  r.mBeamformedMicChatSubPortConfig =
      in.mNembraBargeInSupported
          ? r.mBeamformedMicVoiceMessagesSubPortConfig
          : Microphone(beam, in.mMicVoiceRecognitionDefaultVolumeDecibels, in.mBeamformedMicVoiceRecognition);
  r.mAllMicsChatSubPortConfig = Microphone(all, in.mMicVoiceDefaultVolumeDecibels);
  r.mOmniMicHearingAccessibilitySubPortConfig =
      Microphone(omni, in.mMicHearingAccessibilityDefaultVolumeDecibels, in.mOmniMicHearingAccessibility);
  // Both takeovers empty the build's graph slots and move ownership into this record, next to the
  // sub-port records that point at the graphs.
  r.mSpatialRecordingSubPortConfig = TakeOverGraph(in.mStereoRecordingSupported, "spatial",
                                                   in.mSpatialVideoRecording, r.mSpatialRecordingChainConfig);
  r.mMulticamRecordingSubPortConfig = TakeOverGraph(in.mMulticamEnabled, "multicam", in.mMulticamRecording,
                                                    r.mMulticamRecordingChainConfig);
}

// Collects the built-in records into lists by use, pairs each list with a sub-port ID to form
// groups, then files the groups in three maps. The maps share groups and differ in which modes
// they offer and in the pickup used for voice processing.
void FileBuiltInMicGroups(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs) {
  R46SubPortRecords& r = ioRecords;
  // Not const, like the video list, because the stereo record may still be appended; the other
  // lists are final as written.
  SubPortConfigurationList general = {r.mOmniMicGeneralSubPortConfig, r.mBeamformedMicGeneralSubPortConfig,
                                      r.mAllMicsGeneralSubPortConfig};
  const SubPortConfigurationList measurement = {r.mOmniMicMeasurementSubPortConfig,
                                                r.mBeamformedMicMeasurementSubPortConfig,
                                                r.mAllMicsMeasurementSubPortConfig};
  SubPortConfigurationList video = {r.mBeamformedMicVideoRecordingSubPortConfig, r.mOmniMicVideoRecordingSubPortConfig,
                                    r.mAllMicsVideoRecordingSubPortConfig};
  const SubPortConfigurationList raw = {r.mOmniMicRawSubPortConfig, r.mAllMicsRawSubPortConfig};
  const SubPortConfigurationList chat = {r.mOmniMicChatSubPortConfig, r.mBeamformedMicChatSubPortConfig,
                                         r.mAllMicsChatSubPortConfig};
  const SubPortConfigurationList voiceProcessing = {r.mAllMicsVoiceProcessingSubPortConfig,
                                                    r.mOmniMicVoiceProcessingSubPortConfig};

  const std::vector<uint32_t> omni = SingleID(inInputs.mOmniMicSubPortType.Value());
  const std::vector<uint32_t> all = SingleID(FourCC("all "));
  const std::vector<uint32_t> beam = SingleID(FourCC("beam"));

  // GatherSubPortInputs already clears the interface flag without stereo recording, but inputs
  // filled in another way may not, so both are tested. The record has to join the lists before the
  // groups are built from them: general and video then hold four records instead of three.
  if (inInputs.mStereoRecordingSupported && inInputs.mStereoCaptureInterface) {
    r.mStereoRecordingSubPortConfig = Microphone(FourCC("ster"), kNoVolume, inInputs.mStereoRecording);
    general.push_back(r.mStereoRecordingSubPortConfig);
    video.push_back(r.mStereoRecordingSubPortConfig);
  }

  // The flag changes the ID paired with the list, 'all ' instead of the omnidirectional one, and
  // not the records in it.
  const Group generalGroup(inInputs.mAllMicsInPlayAndRecord ? all : omni, general);
  const Group videoGroup(beam, video);
  // With barge-in the chat beam is the voice-messages record, so voice recognition needs its own
  // record. Without barge-in the chat beam already holds the voice-recognition chain and default
  // volume, and is reused here.
  const Group voiceRecognitionGroup(beam, inInputs.mNembraBargeInSupported
                                              ? SubPortConfigurationList{r.mMicVoiceRecognitionSubPortConfig}
                                              : SubPortConfigurationList{r.mBeamformedMicChatSubPortConfig});
  const Group measurementGroup(omni, measurement);
  const Group rawGroup(omni, raw);
  const Group chatGroup(omni, chat);
  // The two voice-processing groups hold the same two records and differ just in the ID, so each
  // map can choose the pickup without further records.
  const Group voiceProcessingAllMics(all, voiceProcessing);
  const Group voiceProcessingOmni(omni, voiceProcessing);
  const Group hearingAccessibility(omni, {r.mOmniMicHearingAccessibilitySubPortConfig});
  const Group voiceMessages(beam, {r.mBeamformedMicVoiceMessagesSubPortConfig});

  // The captures every built-in map offers, in their order, after its own modes.
  const auto fileCaptures = [&](SubPortConfigurationGroupsByMode& ioMap) {
    File(ioMap, {FourCC("msmt")}, measurementGroup);
    File(ioMap, {FourCC("raw ")}, rawGroup);
    File(ioMap, {FourCC("vmsg")}, voiceMessages);
    // Null means that the device lacks the capture. The test keeps a group holding a null record
    // out of the map; the multicam test below does the same.
    if (r.mSpatialRecordingSubPortConfig != nullptr) {
      File(ioMap, {FourCC("spre")}, Group(all, {r.mSpatialRecordingSubPortConfig}));
    }
    if (r.mMulticamRecordingSubPortConfig != nullptr) {
      File(ioMap, {FourCC("mcam")}, Group(all, {r.mMulticamRecordingSubPortConfig}));
    }
  };

  SubPortConfigurationGroupsByMode& record = r.mBuiltInMicRecordSubPortGroups;
  // Recording alone offers neither chat, voice processing nor hearing accessibility, but it files
  // 'vrom' and 'vrnb', which the other two built-in maps leave out.
  File(record, {kRoutingDefaultMode}, generalGroup);
  File(record, kVideoRecordingModes, videoGroup);
  File(record, {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")}, voiceRecognitionGroup);
  fileCaptures(record);

  SubPortConfigurationGroupsByMode& external = r.mBuiltInMicExternalOutputSubPortGroups;
  File(external, {kRoutingDefaultMode}, generalGroup);
  File(external, kVideoRecordingModes, videoGroup);
  File(external, {FourCC("hacc")}, hearingAccessibility);
  File(external, kChatModes, chatGroup);
  // With external outputs all five voice-processing modes use the omnidirectional ID, whatever the
  // all-microphones option says.
  File(external, kVoiceProcessingModes, voiceProcessingOmni);
  File(external, {FourCC("vrcg"), FourCC("vhst")}, voiceRecognitionGroup);
  fileCaptures(external);

  // Read only now: voice-processing output takes all microphones or the omnidirectional one.
  const Group voiceProcessingOutput =
      inInputs.mVPOutputAllMicsSubPort.Value() ? voiceProcessingAllMics : voiceProcessingOmni;
  SubPortConfigurationGroupsByMode& other = r.mBuiltInMicSubPortGroups;
  File(other, {kRoutingDefaultMode}, generalGroup);
  File(other, kVideoRecordingModes, videoGroup);
  File(other, {FourCC("hacc")}, hearingAccessibility);
  File(other, kChatModes, chatGroup);
  // Of the voice-processing modes, just 'vpvo' follows the option. The four on the next line use
  // 'all ' in either case.
  File(other, {FourCC("vpvo")}, voiceProcessingOutput);
  File(other, {FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")}, voiceProcessingAllMics);
  File(other, {FourCC("vrcg")}, voiceRecognitionGroup);
  fileCaptures(other);
}

void MakeOutputRecords(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs) {
  const R46SubPortInputs& in = inInputs;
  R46SubPortRecords& r = ioRecords;
  // Two speaker ranges are in play: A serves the general, movie, measurement and raw records, B
  // the measurement copy and voice processing. Ringtone and alert records use the alert range
  // instead.
  const Option<float>& minimumA = in.mMinSpeakerVolumeDecibels;
  const Option<float>& maximumA = in.mMaxSpeakerVolumeA;
  const Option<float>& minimumB = in.mMinSpeakerVolumeDecibels2;
  const Option<float>& maximumB = in.mMaxSpeakerVolumeB;
  const Option<float>& alertMinimum = in.mAlertMinSpeakerVolumeDecibels;
  const Option<float>& alertMaximum = in.mAlertMaxSpeakerVolumeDecibels;

  r.mVariableEQSubPortConfig = Output(kNoVolume, kNoVolume, OneChain(in.mVariableEQVolume));
  r.mSpeakerGeneralSubPortConfig = Output(minimumA, maximumA, ChainPair(in.mSpeakerGeneral));
  r.mSpeakerLateNightGeneralSubPortConfig = Output(minimumA, maximumA, ChainPair(in.mSpeakerLateNightGeneral));
  r.mSpeakerMovieSubPortConfig = Output(minimumA, maximumA, ChainPair(in.mSpeakerMovie));
  r.mSpeakerLateNightMovieSubPortConfig = Output(minimumA, maximumA, ChainPair(in.mSpeakerLateNightMovie));
  r.mSpeakerMeasurementSubPortConfig = Output(minimumA, maximumA, ChainPair(in.mSpeakerMeasurement));
  // When raw mode disables processing the record keeps range A and loses its chain list. The raw
  // pair is then not looked at, so it may be null.
  r.mSpeakerRawSubPortConfig =
      Output(minimumA, maximumA, in.mRawModeDisablesSpeakerProcessing ? kNoChains : ChainPair(in.mSpeakerRaw));
  r.mSpeakerMeasurementCopySubPortConfig = Output(minimumB, maximumB, ChainPair(in.mSpeakerMeasurementCopy));
  r.mSpeakerVPSubPortConfig = Output(minimumB, maximumB, in.mSpeakerVPAvailable ? ChainPair(in.mSpeakerVP) : kNoChains);
  r.mSpeakerRingtoneSubPortConfig = Output(alertMinimum, alertMaximum, ChainPair(in.mSpeakerRingtone));
  // Same chains as the general speaker record, but limited to the alert range.
  r.mSpeakerAlertGeneralSubPortConfig = Output(alertMinimum, alertMaximum, ChainPair(in.mSpeakerGeneral));
  // Stored by value inside the process-wide record instead of through NewRecord, so a pointer to
  // it is a pointer into that record and would dangle if the record moved.
  r.mNembraSpeakerSubPortConfig.SetValue(SubPortConfiguration(kNoSubPort, minimumA, maximumA, kNoVolume,
                                                              ChainPair(in.mSpeakerNembra),
                                                              Option<const DevicePropertySettingList*>(),
                                                              VolumeControlSettings()));
  r.mExternalSpeakerLateNightGeneralSubPortConfig =
      Output(kNoVolume, kNoVolume, OneChain(in.mExternalSpeakerLateNightGeneral));
  r.mExternalSpeakerLateNightMovieSubPortConfig =
      Output(kNoVolume, kNoVolume, OneChain(in.mExternalSpeakerLateNightMovie));

  // These five pointers are dereferenced below, so they are checked first; the chains above are
  // checked one by one in OneChain and ChainPair.
  OX_PRECONDITION(kLogArea_RoutingUtilities, in.mHeadsetVolumeLimit != nullptr && in.mHeadsetPlayback != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, in.mHeadsetVolumeOnly != nullptr &&
                                                 in.mHeadsetVoiceAssistantOutput != nullptr &&
                                                 in.mHeadsetFixedGain != nullptr);
  // Plain floats wrapped as present Options. Both calls below take the maximum before the minimum,
  // and as the two share a type a swap would still compile. With the struct's defaults they are -2
  // and -58 dB.
  const Option<float> voiceChatMaximum(in.mWiredHeadphonesVoiceChatMaximum);
  const Option<float> voiceChatMinimum(in.mWiredHeadphonesVoiceChatMinimum);
  MakeHeadsetPortProperties(r.mHeadsetVolumeLimitSubPortConfigs, *in.mHeadsetVolumeLimit, voiceChatMaximum,
                            voiceChatMinimum);
  // The three extras are all chains of one type, so their order here decides which role each one
  // gets: volume only, voice assistant output, fixed gain.
  const HeadsetExtraChains extras{*in.mHeadsetVolumeOnly, *in.mHeadsetVoiceAssistantOutput, *in.mHeadsetFixedGain};
  MakeHeadsetPortPropertiesExtended(r.mHeadsetSubPortConfigs, *in.mHeadsetPlayback, extras, voiceChatMaximum,
                                    voiceChatMinimum, in.mBroadcastHeadphonesMaxVolumeDecibels,
                                    VolumeControlSettings());

  // A and B have equal contents but are separate objects, so code that compares record pointers
  // can tell them apart.
  r.mEmptySubPortConfigA = Output(kNoVolume, kNoVolume, kNoChains);
  r.mEmptySubPortConfigB = Output(kNoVolume, kNoVolume, kNoChains);
}

// Flattens the build into the inputs. Chains are passed by address, not copied, and the records
// keep those addresses. The build is not const because the spatial and multicam graphs will be
// moved out of it.
R46SubPortInputs GatherSubPortInputs(R46Build& ioBuild) {
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  // This and the microphone records must be bound by reference: the addresses taken below would
  // dangle if these were local copies.
  const R46OutputRecords& outputs = *ioBuild.mOutputs;
  const R46InputRecords& microphones = *ioBuild.mInputs;
  const R46InputSwitches& switches = microphones.mSwitches;
  R46SubPortInputs in;
  in.mOmniMicSubPortType = options.mOmniMicDataSource;
  in.mVPOutputAllMicsSubPort = options.mUseAlternateSubPortConfiguration;
  in.mMicGeneralDefaultVolumeDecibels = options.mMicGeneralGainDB;
  // This one gain serves voice messages, voice processing and most of the chat records, so
  // changing the option shifts them together.
  in.mMicVoiceDefaultVolumeDecibels = options.mMicVoiceMessagesGainDB;
  in.mMicVoiceRecognitionDefaultVolumeDecibels = options.mMicVoiceRecognitionGainDB;
  in.mMicVideoRecordingDefaultVolumeDecibels = options.mMicVideoRecordingGainDB;
  in.mMicHearingAccessibilityDefaultVolumeDecibels = options.mMicHearingAccessibilityGainDB;
  in.mMicMeasurementDefaultVolumeDecibels = options.mMicMeasurementGainDB;
  in.mMicRawDefaultVolumeDecibels = options.mMicUnprocessedGainDB;
  in.mMinSpeakerVolumeDecibels = options.mSpeakerMinimumVolumeDB;
  // The second speaker minimum comes from the voice-processing option and pairs with maximum B, so
  // it also bounds the measurement copy.
  in.mMinSpeakerVolumeDecibels2 = options.mSpeakerVPMinimumVolumeDB;
  in.mAlertMinSpeakerVolumeDecibels = options.mSpeakerAlertMinimumVolumeDB;
  in.mAlertMaxSpeakerVolumeDecibels = options.mSpeakerAlertMaximumVolumeDB;
  in.mBroadcastHeadphonesMaxVolumeDecibels = options.mHeadsetLimitedMaximumVolumeDB;

  in.mMaxSpeakerVolumeA = ioBuild.mMaxSpeakerVolumeA;
  in.mMaxSpeakerVolumeB = ioBuild.mMaxSpeakerVolumeB;
  in.mRelativeVolumeReferenceDecibels = ioBuild.mRelativeVolumeReferenceDB;
  in.mUseRelativeVolumeSettings = ioBuild.mUseRelativeVolumeSettings;
  in.mNembraBargeInSupported = ioBuild.mBargeInSupported;
  in.mStereoRecordingSupported = switches.mStereoRecording;
  in.mMulticamEnabled = switches.mMulticam;
  in.mSpeakerVPAvailable = ioBuild.mSpeakerVPAvailable;
  in.mWiredHeadphonesVoiceChatMaximum = ioBuild.mWiredHeadphonesVoiceChatMaximumDB;
  in.mWiredHeadphonesVoiceChatMinimum = ioBuild.mWiredHeadphonesVoiceChatMinimumDB;
  in.mUseMicrophoneSoftwareVolume = switches.mMicrophoneSoftwareVolume;
  in.mMicrophoneSoftwareVolumeMinDecibels = switches.mMicrophoneSoftwareVolumeMinimumDB;
  in.mMicrophoneSoftwareVolumeMaxDecibels = switches.mMicrophoneSoftwareVolumeMaximumDB;

  in.mAllMicsInPlayAndRecord = tellix::IsFeatureEnabled("Orvex", "vspd_in_play_and_record");
  // The feature is asked for only when stereo recording is on, so the flag cannot be true without
  // it.
  in.mStereoCaptureInterface =
      switches.mStereoRecording && tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface");
  in.mRawModeDisablesSpeakerProcessing = RunTimeDefaults::RawModeDisablesSpeakerProcessing();

  in.mBrennockMicGeneral = &microphones.mBrennockMicGeneralChainConfig;
  in.mBrennockMicVoiceMessages = &microphones.mBrennockMicVoiceMessagesChainConfig;
  in.mHeadsetMicVoiceMessages = &microphones.mHeadsetMicVoiceMessagesChainConfig;
  in.mOmniMicGeneral = &microphones.mOmniMicGeneralChainConfig;
  in.mBeamformedMicGeneral = &microphones.mBeamformedMicGeneralChainConfig;
  in.mOmniMicMeasurement = &microphones.mOmniMicMeasurementChainConfig;
  in.mBeamformedMicMeasurement = &microphones.mBeamformedMicMeasurementChainConfig;
  in.mOmniMicVideoRecording = &microphones.mOmniMicVideoRecordingChainConfig;
  in.mBeamformedMicVideoRecording = &microphones.mBeamformedMicVideoRecordingChainConfig;
  in.mMicVoiceRecognition = &microphones.mMicVoiceRecognitionChainConfig;
  in.mBeamformedMicVoiceMessages = &microphones.mBeamformedMicVoiceMessagesChainConfig;
  in.mBeamformedMicVoiceRecognition = &microphones.mBeamformedMicVoiceRecognitionChainConfig;
  in.mOmniMicHearingAccessibility = &microphones.mOmniMicHearingAccessibilityChainConfig;
  in.mStereoRecording = &microphones.mStereoRecordingChainConfig;
  // These two are addresses of the build's unique_ptrs, not of the graphs, so that TakeOverGraph
  // can empty them.
  in.mSpatialVideoRecording = &ioBuild.mSpatialVideoRecordingChainConfig;
  in.mMulticamRecording = &ioBuild.mMulticamRecordingChainConfig;

  in.mVariableEQVolume = &outputs.mVariableEQVolumeChainConfig;
  in.mSpeakerGeneral = &outputs.mSpeakerGeneralChainConfigs;
  in.mSpeakerLateNightGeneral = &outputs.mSpeakerLateNightGeneralChainConfigs;
  in.mSpeakerMovie = &outputs.mSpeakerMovieChainConfigs;
  in.mSpeakerLateNightMovie = &outputs.mSpeakerLateNightMovieChainConfigs;
  in.mSpeakerMeasurement = &outputs.mSpeakerMeasurementChainConfigs;
  in.mSpeakerRaw = &outputs.mSpeakerRawChainConfigs;
  in.mSpeakerMeasurementCopy = &outputs.mSpeakerMeasurementCopyChainConfigs;
  in.mSpeakerVP = &outputs.mSpeakerVPChainConfigs;
  in.mSpeakerRingtone = &outputs.mSpeakerRingtoneChainConfigs;
  in.mSpeakerNembra = &outputs.mSpeakerNembraChainConfigs;
  in.mExternalSpeakerLateNightGeneral = &outputs.mExternalSpeakerLateNightGeneralChainConfig;
  in.mExternalSpeakerLateNightMovie = &outputs.mExternalSpeakerLateNightMovieChainConfig;
  in.mHeadsetVolumeLimit = &outputs.mHeadsetVolumeLimitChainConfigSet;
  // The playback set and its three extra chains come from one settings object, held by reference
  // because their addresses outlast this function.
  const HeadsetChainSettings& playback = outputs.mHeadsetPlaybackChainConfigs;
  in.mHeadsetPlayback = &playback.mChains;
  in.mHeadsetVolumeOnly = &playback.mVolumeOnly;
  in.mHeadsetVoiceAssistantOutput = &playback.mVoiceAssistantOutput;
  in.mHeadsetFixedGain = &playback.mFixedGain;
  return in;
}

// Records of a build that threw part-way: nothing points at them, but like every record they are
// never freed.
std::vector<R46SubPortRecords>& AbandonedRecords() {
  // Holding the vector through a pointer means that no destructor runs at process exit, so the
  // graphs owned by abandoned records are not freed then either.
  static std::vector<R46SubPortRecords>* const sAbandoned = new std::vector<R46SubPortRecords>();
  return *sAbandoned;
}

}  // namespace

R46SubPortRecords& GetR46SubPortRecords() {
  static R46SubPortRecords* const sRecords = new R46SubPortRecords();  // never freed: maps point into it
  return *sRecords;
}

// Each filing step reads the pointers set by the step before it, so the pairs must stay in this
// order. Groups filed before their records were made would hold null.
void MakeR46SubPortRecords(R46SubPortRecords& ioRecords, const R46SubPortInputs& inInputs) {
  MakeMicSoftwareVolume(ioRecords, inInputs);
  MakeWiredMicRecords(ioRecords, inInputs);
  FileWiredMicGroups(ioRecords);
  MakeBuiltInMicRecords(ioRecords, inInputs);
  FileBuiltInMicGroups(ioRecords, inInputs);
  MakeOutputRecords(ioRecords, inInputs);
  // Set last, so an exception in any step above leaves it false and the next build knows that the
  // record is incomplete.
  ioRecords.mMade = true;
}

void BuildR46SubPortGroups(R46Build& ioBuild) {
  // GatherSubPortInputs dereferences both, so the output and microphone stages must have run
  // before this one.
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioBuild.mOutputs != nullptr && ioBuild.mInputs != nullptr);
  R46SubPortRecords& records = GetR46SubPortRecords();
  // Made once per process; after a build that threw part-way the stage starts again from empty.
  if (!records.mMade) {
    // Started but not made means that an earlier build threw. If it failed in MakeOutputRecords,
    // for example, the microphone maps are already filled and must not be filled a second time.
    if (records.mStarted) {
      AbandonedRecords().push_back(std::move(records));
      // Moving out does not clear the raw pointers and flags, so a fresh value is assigned to
      // bring every field back to its default.
      records = R46SubPortRecords();
    }
    // Set before the inputs are gathered, so that a throw there or later is seen by the next call.
    records.mStarted = true;
    MakeR46SubPortRecords(records, GatherSubPortInputs(ioBuild));
  }
  // A later build gets the same record as the first. Its own chains, volumes and switches are not
  // read by this stage, and its graphs are not taken.
  ioBuild.mSubPorts = &records;
}

}  // namespace ox
