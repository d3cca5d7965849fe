/*
 * Turns the results of the output and microphone phases into port records and connection maps,
 * once per process. The limits, sidetones and chain addresses are first gathered into one input
 * structure, from which four helpers allocate the records. The map inputs then combine those
 * records with volume descriptions and microphone groups, and the maps are filled from them.
 * Records and maps hold addresses inside the process-wide output and microphone records, so those
 * must be in place beforehand and must not move afterwards. Later builds only receive a pointer to
 * the finished port records.
 */
#include "routing/settings/RoutingSettings_Q23_PortProperties.h"

#include <new>

#include "corvail/FourCC.h"
#include "routing/model/SharedDefaultConnectionProperties.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_ConnectionMaps.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "routing/settings/FamilyRouteRow.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/RunTimeDefaults.h"

namespace ox {

namespace {

using corvail::FourCC;

// An empty option: the port record carries no value for that limit or default, which is different
// from 0 dB.
const Option<float> kNoVolume;

Option<float> Volume(float inDecibels) { return Option<float>(inDecibels); }

// Made once and never freed: routes refer to the records for the life of the process.
const SubPortConfiguration* NewRecord(const Option<uint32_t>& inSubPort, const Option<float>& inMinimum,
                                      const Option<float>& inMaximum, const Option<float>& inDefault,
                                      const Option<DSPChainConfigVector>& inChains,
                                      const VolumeControlSettings& inSidetones = VolumeControlSettings()) {
  // The device property list is left empty for every record made here.
  return new SubPortConfiguration(inSubPort, inMinimum, inMaximum, inDefault, inChains,
                                  Option<const DevicePropertySettingList*>(), inSidetones);
}

// For records with a definite maximum: the minimum may be empty, while the sub-port and the
// default volume always are.
const SubPortConfiguration* NewVolumeRecord(const Option<float>& inMinimum, float inMaximum,
                                            const Option<DSPChainConfigVector>& inChains = Option<DSPChainConfigVector>(),
                                            const VolumeControlSettings& inSidetones = VolumeControlSettings()) {
  return NewRecord(Option<uint32_t>(), inMinimum, Volume(inMaximum), kNoVolume, inChains, inSidetones);
}

// The list is built from the chain's address, not from a copy, so the chain has to outlive the
// record. Callers pass chains that live in the process-wide records.
Option<DSPChainConfigVector> OneChain(const DSPChainConfig* inChain) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inChain != nullptr);
  return Option<DSPChainConfigVector>(DSPChainConfigVector{inChain});
}

// Both entries of the pair go into the list, the use's own chain and the protection chain, even
// when the second is empty.
Option<DSPChainConfigVector> ChainPair(const Q23SpeakerChainPair* inPair) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inPair != nullptr);
  return Option<DSPChainConfigVector>(MakeSpeakerChainList(*inPair));
}

// These records set at most a default volume, never a range. Those made with externalMic also name
// the 'emic' sub-port; the first three apply without one.
void MakeWiredMicRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs) {
  const Option<uint32_t> none;
  const Option<uint32_t> externalMic(FourCC("emic"));
  const Option<DSPChainConfigVector> noChains;
  ioRecords.mWiredMicChat = NewRecord(none, kNoVolume, kNoVolume, Volume(6.0f), noChains);
  ioRecords.mWiredMicVoiceProcessing = NewRecord(none, kNoVolume, kNoVolume, Volume(6.0f), noChains);
  // Recognition starts at 21 dB, where the chat and voice processing records above start at 6 dB.
  ioRecords.mWiredMicVoiceRecognition = NewRecord(none, kNoVolume, kNoVolume, Volume(21.0f), noChains);
  // The default comes from the inputs and may be empty. GatherPortInputs leaves it unset, so in a
  // normal build this record names just the sub-port.
  ioRecords.mExternalMicDefaultVolume =
      NewRecord(externalMic, kNoVolume, kNoVolume, inInputs.mExternalMicDefaultVolume, noChains);
  ioRecords.mExternalMic = NewRecord(externalMic, kNoVolume, kNoVolume, Volume(6.0f), noChains);
  ioRecords.mWiredMicVoiceMessages =
      NewRecord(externalMic, kNoVolume, kNoVolume, Volume(6.0f), OneChain(inInputs.mHeadsetMicVoiceMessages));
  ioRecords.mWiredMicVoiceMessagesWt47 = NewRecord(externalMic, kNoVolume, kNoVolume, kNoVolume, noChains);
}

// Index 0 of the speaker limits serves the general uses, index 1 the VP limits and index 2 the
// unprocessed ones. GatherPortInputs fills minima and maxima in the same order, so equal indices
// belong together here.
void MakeSpeakerRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs) {
  const Option<float>& min1 = inInputs.mSpeakerMinimum[0];
  const float max1 = inInputs.mSpeakerMaximum[0];
  ioRecords.mSpeakerGeneral = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerGeneral));
  ioRecords.mSpeakerLateNightGeneral = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerLateNightGeneral));
  ioRecords.mSpeakerMovie = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerMovie));
  ioRecords.mSpeakerLateNightMovie = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerLateNightMovie));
  ioRecords.mSpeakerMeasurement = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerMeasurement));
  // When raw mode disables speaker processing, the record gets no chain list at all, rather than a
  // list of empty chains. The volume limits stay the same.
  ioRecords.mSpeakerRaw = NewVolumeRecord(min1, max1,
                                          inInputs.mRawDisablesSpeakerProcessing ? Option<DSPChainConfigVector>()
                                                                                 : ChainPair(inInputs.mSpeakerRaw));
  ioRecords.mSpeakerMeasurementCopy = NewVolumeRecord(inInputs.mSpeakerMinimum[1], inInputs.mSpeakerMaximum[1],
                                                      ChainPair(inInputs.mSpeakerMeasurementCopy));
  ioRecords.mSpeakerVoiceProcessing = NewVolumeRecord(inInputs.mSpeakerMinimum[1], inInputs.mSpeakerMaximum[1]);
  // The alert limits are both optional, so NewRecord is used directly; NewVolumeRecord would
  // demand a maximum. The alarm record shares them.
  ioRecords.mSpeakerRingtone = NewRecord(Option<uint32_t>(), inInputs.mSpeakerAlertMinimum,
                                         inInputs.mSpeakerAlertMaximum, kNoVolume, ChainPair(inInputs.mSpeakerRingtone));
  ioRecords.mSpeakerAlarm = NewRecord(Option<uint32_t>(), inInputs.mSpeakerAlertMinimum, inInputs.mSpeakerAlertMaximum,
                                      kNoVolume, ChainPair(inInputs.mSpeakerAlarm));
  ioRecords.mSpeakerDownlink = NewVolumeRecord(inInputs.mSpeakerMinimum[2], inInputs.mSpeakerMaximum[2]);
  ioRecords.mSpeakerVoiceAssistant = NewVolumeRecord(min1, max1, ChainPair(inInputs.mSpeakerVoiceAssistant));
  // The external speaker and actuator records carry a chain but no volume limits.
  ioRecords.mExternalSpeakerLateNightGeneral =
      NewRecord(Option<uint32_t>(), kNoVolume, kNoVolume, kNoVolume, OneChain(inInputs.mExternalSpeakerGeneral));
  ioRecords.mExternalSpeakerLateNightMovie =
      NewRecord(Option<uint32_t>(), kNoVolume, kNoVolume, kNoVolume, OneChain(inInputs.mExternalSpeakerMovie));
  ioRecords.mActuator = NewRecord(Option<uint32_t>(), kNoVolume, kNoVolume, kNoVolume, OneChain(inInputs.mActuator));
}

void MakeHeadsetRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inInputs.mHeadsetPlayback != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, inInputs.mHeadsetVolumeLimit != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, inInputs.mHeadsetVolumeOnly != nullptr &&
                                                 inInputs.mHeadsetVoiceAssistantOutput != nullptr &&
                                                 inInputs.mHeadsetFixedGain != nullptr);
  const Option<float> voiceChatMinimum = Volume(inInputs.mVoiceChatMinimum);
  const Option<float> voiceChatMaximum = Volume(inInputs.mVoiceChatMaximum);
  // Fills the slots for the volume-limited chains; the extended call below fills a separate set
  // from the playback chains, with the extra chains, the headphone limit and the sidetones added.
  MakeHeadsetPortProperties(ioRecords.mHeadsetVolumeLimitSlots, *inInputs.mHeadsetVolumeLimit, voiceChatMaximum,
                            voiceChatMinimum);
  const HeadsetExtraChains extras{*inInputs.mHeadsetVolumeOnly, *inInputs.mHeadsetVoiceAssistantOutput,
                                  *inInputs.mHeadsetFixedGain};
  MakeHeadsetPortPropertiesExtended(ioRecords.mHeadsetSlots, *inInputs.mHeadsetPlayback, extras, voiceChatMaximum,
                                    voiceChatMinimum, inInputs.mHeadphoneLimit, inInputs.mHeadsetSidetones);
  // This shares the record in slot 36 instead of making a new one, so it has to follow the call
  // that fills the slots.
  ioRecords.mHeadphonesVoiceChat = ioRecords.mHeadsetSlots[36];

  // Each call allocates a separate record with the same voice chat range and no chains; only the
  // sidetones differ. The captures are by reference, which holds because the lambda is not used
  // beyond this function.
  const auto voiceChat = [&inInputs, &voiceChatMinimum](const VolumeControlSettings& inSidetones) {
    return NewVolumeRecord(voiceChatMinimum, inInputs.mVoiceChatMaximum, Option<DSPChainConfigVector>(), inSidetones);
  };
  // The Hkw2, Zm07 and Zm08 records all take the general headset sidetones, while Hkw1, Zm06 and
  // Zm05 have presets of their own.
  ioRecords.mHeadphonesHkw2 = voiceChat(inInputs.mHeadsetSidetones);
  ioRecords.mHeadphonesHkw1 = voiceChat(inInputs.mZm01Sidetones);
  ioRecords.mHeadphonesZm06 = voiceChat(inInputs.mZm06Sidetones);
  ioRecords.mHeadphonesZm05 = voiceChat(inInputs.mZm05Sidetones);
  ioRecords.mHeadphonesZm07 = voiceChat(inInputs.mHeadsetSidetones);
  ioRecords.mHeadphonesZm08 = voiceChat(inInputs.mHeadsetSidetones);
  // The 'ht47' general chain is the set's first entry for that model.
  constexpr size_t kHt47General = 24;
  // Keeps the address of an element inside the playback set, so the set must not be rebuilt with
  // fewer entries or moved to other storage while routes use this record. Reordering the set also
  // means changing the index.
  ioRecords.mHeadphonesHt47 = NewRecord(Option<uint32_t>(), kNoVolume, kNoVolume, kNoVolume,
                                        OneChain(&inInputs.mHeadsetPlayback->mConfigs.at(kHt47General)));
}

// The two-entry minima and three-entry maxima are indexed differently. Minimum 1 is the secondary
// minimum, whereas maximum 1 is the unprocessed maximum and maximum 2 the secondary one.
void MakeReceiverRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs) {
  ioRecords.mReceiverRunsVolumeOnlyChain = inInputs.mReceiverRunsVolumeOnlyChain;
  // The switch affects the three records below that take receiverChains. Voice processing,
  // downlink and all HAC records run without a chain either way.
  const Option<DSPChainConfigVector> receiverChains =
      inInputs.mReceiverRunsVolumeOnlyChain ? OneChain(inInputs.mVolumeOnly) : Option<DSPChainConfigVector>();
  const Option<DSPChainConfigVector> noChains;
  const float* receiverMax = inInputs.mReceiverMaximum;
  const float* hacMax = inInputs.mHACMaximum;
  ioRecords.mReceiver = NewVolumeRecord(inInputs.mReceiverMinimum[0], receiverMax[0], receiverChains);
  ioRecords.mReceiverVoice = NewVolumeRecord(inInputs.mReceiverMinimum[0], receiverMax[0], receiverChains);
  // Chat pairs minimum 1 with maximum 2 because both come from the secondary receiver options.
  ioRecords.mReceiverChat = NewVolumeRecord(inInputs.mReceiverMinimum[1], receiverMax[2], receiverChains);
  ioRecords.mReceiverVoiceProcessing =
      NewVolumeRecord(inInputs.mReceiverMinimum[1], receiverMax[1], noChains, inInputs.mReceiverSidetones);
  // Downlink has a minimum of its own, taken from the unprocessed option, to go with the
  // unprocessed maximum in entry 1.
  ioRecords.mReceiverDownlink =
      NewVolumeRecord(inInputs.mReceiverDownlinkMinimum, receiverMax[1], noChains, inInputs.mReceiverSidetones);
  ioRecords.mHACReceiverDefault = NewVolumeRecord(inInputs.mHACMinimum[0], hacMax[0]);
  ioRecords.mHACReceiver = NewVolumeRecord(inInputs.mHACMinimum[0], hacMax[0]);
  ioRecords.mHACReceiverChat = NewVolumeRecord(inInputs.mHACMinimum[1], hacMax[2]);
  ioRecords.mHACReceiverVoiceProcessing = NewVolumeRecord(inInputs.mHACMinimum[1], hacMax[1]);
  ioRecords.mHACReceiverDownlink = NewVolumeRecord(inInputs.mHACDownlinkMinimum, hacMax[1]);
  // A record with nothing set, for ports that need a record but no limits, default or chains.
  ioRecords.mEmpty = NewRecord(Option<uint32_t>(), kNoVolume, kNoVolume, kNoVolume, noChains);
}

// Checks a pointer before it is turned into a reference, so that the check can sit inside a call
// expression.
template <class T>
T& Required(T* inValue) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inValue != nullptr);
  return *inValue;
}

// Builds a separate map from the presets, so the records keep their sidetones after
// ReleaseQ23OutputBuildValues has emptied the source. An empty source gives settings with an empty
// map.
VolumeControlSettings Sidetones(const Q23SidetonePresetMap& inPresets) {
  return VolumeControlSettings(VariTypeMap(inPresets.begin(), inPresets.end()));
}

// Limits and switches are taken by value, chains by address. The returned structure may be
// temporary, but inOutputs and inMicrophones must outlive the records made from it.
Q23PortInputs GatherPortInputs(const RoutingSettingsOptions& inOptions, const Q23OutputRecords& inOutputs,
                               const Q23MicrophoneRecords& inMicrophones) {
  Q23PortInputs inputs;
  inputs.mSpeakerMinimum[0] = inOptions.mSpeakerMinimumVolumeDB;
  inputs.mSpeakerMinimum[1] = inOptions.mSpeakerVPMinimumVolumeDB;
  inputs.mSpeakerMinimum[2] = inOptions.mSpeakerUnprocessedMinimumVolumeDB;
  // Maxima are read from the output record instead of the options, because run-time defaults may
  // have replaced them there. The minima come straight from the options.
  for (size_t index = 0; index < 3; ++index) {
    inputs.mSpeakerMaximum[index] = inOutputs.mSpeakerMaximumVolumeDB[index];
    inputs.mReceiverMaximum[index] = inOutputs.mReceiverMaximumVolumeDB[index];
    inputs.mHACMaximum[index] = inOutputs.mHearingAidMaximumVolumeDB[index];
  }
  // Both alert limits bypass the output record. With a run-time speaker maximum of -10 dB, the
  // general speaker records stop at -10 while ringtone and alarm keep the option's maximum.
  inputs.mSpeakerAlertMinimum = inOptions.mSpeakerAlertMinimumVolumeDB;
  inputs.mSpeakerAlertMaximum = inOptions.mSpeakerAlertMaximumVolumeDB;
  inputs.mReceiverMinimum[0] = inOptions.mReceiverMinimumVolumeDB;
  inputs.mReceiverMinimum[1] = inOptions.mReceiverSecondaryMinimumVolumeDB;
  inputs.mHACMinimum[0] = inOptions.mHearingAidMinimumVolumeDB;
  inputs.mHACMinimum[1] = inOptions.mHearingAidSecondaryMinimumVolumeDB;
  inputs.mReceiverDownlinkMinimum = inOptions.mReceiverUnprocessedMinimumVolumeDB;
  inputs.mHACDownlinkMinimum = inOptions.mHearingAidUnprocessedMinimumVolumeDB;
  // The voice chat range also comes from the output record, so it is -58 to -2 dB unless a
  // run-time default changed either end.
  inputs.mVoiceChatMinimum = inOutputs.mVoiceChatMinimumVolumeDB;
  inputs.mVoiceChatMaximum = inOutputs.mVoiceChatMaximumVolumeDB;
  inputs.mHeadphoneLimit = inOptions.mHeadsetLimitedMaximumVolumeDB;
  // The options carry no external-microphone default volume: that record goes without one.

  inputs.mReceiverRunsVolumeOnlyChain = inOptions.mOutputSwitchB.Value();
  inputs.mRawDisablesSpeakerProcessing = RunTimeDefaults::RawModeDisablesSpeakerProcessing();

  inputs.mReceiverSidetones = Sidetones(inOutputs.mReceiverSidetonePresets);
  inputs.mHeadsetSidetones = Sidetones(inOutputs.mHeadsetSidetonePresets);
  inputs.mZm01Sidetones = Sidetones(inOutputs.mZm01SidetonePresets);
  inputs.mZm06Sidetones = Sidetones(inOutputs.mZm06SidetonePresets);
  inputs.mZm05Sidetones = Sidetones(inOutputs.mZm05SidetonePresets);

  inputs.mSpeakerGeneral = &inOutputs.mSpeakerGeneral;
  inputs.mSpeakerLateNightGeneral = &inOutputs.mSpeakerLateNightGeneral;
  inputs.mSpeakerMovie = &inOutputs.mSpeakerMovie;
  inputs.mSpeakerLateNightMovie = &inOutputs.mSpeakerLateNightMovie;
  inputs.mSpeakerMeasurement = &inOutputs.mSpeakerMeasurement;
  inputs.mSpeakerRaw = &inOutputs.mSpeakerRaw;
  inputs.mSpeakerMeasurementCopy = &inOutputs.mSpeakerMeasurementCopy;
  inputs.mSpeakerRingtone = &inOutputs.mSpeakerRingtone;
  inputs.mSpeakerAlarm = &inOutputs.mSpeakerAlarm;
  inputs.mSpeakerVoiceAssistant = &inOutputs.mSpeakerVoiceAssistant;
  inputs.mExternalSpeakerGeneral = &inOutputs.mExternalSpeakerGeneral;
  inputs.mExternalSpeakerMovie = &inOutputs.mExternalSpeakerMovie;
  inputs.mActuator = &inOutputs.mActuator;
  inputs.mVolumeOnly = &inOutputs.mVolumeOnly;
  inputs.mHeadsetMicVoiceMessages = &inMicrophones.mChains.mHeadsetVoiceMessages;
  // This has to stay a reference: the addresses taken below would point into a local object if the
  // settings were copied.
  const HeadsetChainSettings& playback = inOutputs.mHeadsetPlaybackChains;
  inputs.mHeadsetPlayback = &playback.mChains;
  inputs.mHeadsetVolumeOnly = &playback.mVolumeOnly;
  inputs.mHeadsetVoiceAssistantOutput = &playback.mVoiceAssistantOutput;
  inputs.mHeadsetFixedGain = &playback.mFixedGain;
  inputs.mHeadsetVolumeLimit = &inOutputs.mHeadsetVolumeLimitChains;
  return inputs;
}

Q23MapInputs GatherMapInputs(const Q23PortRecords& inRecords, const Q23OutputRecords& inOutputs,
                             const Q23MicrophoneRecords& inMicrophones) {
  Q23MapInputs inputs;
  inputs.mRecords = &inRecords;
  Q23VolumeDescriptions& volumes = inputs.mVolumes;
  // The first three descriptions are members, so their address is taken; the other five are
  // already pointers to heap records. The maps thus see values written through those pointers
  // later on.
  volumes.mNone = &inOutputs.mNoVolumeDescription;
  volumes.mSoftwareMixUnity = &inOutputs.mMixedUnityVolumeDescription;
  volumes.mHardwareReadOnlyMode = &inOutputs.mReadOnlyVolumeDescription;
  volumes.mHardwareReadOnly = inOutputs.mReadOnlyFullRangeVolume;
  volumes.mSpeakerSoftwareMixUnity = inOutputs.mSpeakerMixedVolume;
  volumes.mMixed = inOutputs.mHeadsetVoiceChatVolume;
  volumes.mHeadsetHardwareReadOnly = inOutputs.mHeadsetReadOnlyVolume;
  volumes.mReceiverSoftwareMixUnity = inOutputs.mStereoRecordingReceiverVolume;
  Q23MicrophoneGroups& groups = inputs.mGroups;
  groups.mRecording = &inMicrophones.mRecordingGroups;
  groups.mMultiOutput = &inMicrophones.mMultiOutputGroups;
  groups.mAccessory = &inMicrophones.mAccessoryGroups;
  groups.mSpeaker = &inMicrophones.mSpeakerGroups;
  groups.mReceiver = &inMicrophones.mReceiverGroups;
  groups.mNoiseCancellation = &inMicrophones.mNoiseCancellationGroups;
  groups.mNoiseCancellationChat = &inMicrophones.mNoiseCancellationChatGroups;
  groups.mReceiverUplink = &inMicrophones.mReceiverUplinkGroups;
  groups.mAccessoryUplink = &inMicrophones.mAccessoryUplinkGroups;
  groups.mSpeakerUplink = &inMicrophones.mSpeakerUplinkGroups;
  inputs.mSpatialCaptureDemo = inMicrophones.mSwitches.mSpatialDemo;
  inputs.mStereoRecording = inMicrophones.mSwitches.mStereoRecording;
  // The stored flag is an integer fixed on the first output pass; any nonzero value means ducking
  // is on.
  inputs.mDuckingForSpeaker = inOutputs.mDuckingForSpeakerValue != 0;
  const SpeakerPolicyDatabase& speakerPolicy = GetSpeakerPolicyDatabase();
  // Any channel configuration other than 0 counts as multi-speaker output.
  inputs.mMultiSpeakerOutput = speakerPolicy.defaultChannelConfiguration != 0;
  inputs.mSpeakerPolicyMode = speakerPolicy.speakerLayout;
  return inputs;
}

// The receiver's software-mix volume on a device that records in stereo: unity, software and hardware.
void SetSoftwareMixUnity(ExtendedVolumeDescription& ioDescription) {
  ioDescription.SWVolumeMode = 1u;
  ioDescription.minVolume = 0.0f;
  ioDescription.maxVolume = 0.0f;
}

// Destroys and reconstructs maps 1 to 32 in place, so each keeps its address and pointers to it
// stay usable. Number 0 is left untouched. Both steps must stay paired, since a map that was only
// destroyed would be destroyed again later.
void ResetPortPropertyMaps(Q23ConnectionMaps& ioMaps) {
  for (size_t number = 1; number <= 32; ++number) {
    ConnectionPropertiesMap& map = ioMaps[number];
    map.~ConnectionPropertiesMap();
    new (&map) ConnectionPropertiesMap();
  }
}

}  // namespace

Q23PortRecords& GetQ23PortRecords() {
  static Q23PortRecords* const sRecords = new Q23PortRecords();  // never freed: routes point into it
  return *sRecords;
}

// The helpers write separate fields and do not depend on each other's results. Every call
// allocates new records and overwrites the stored pointers without freeing the old ones, which
// routes may still refer to.
void MakeQ23PortRecords(Q23PortRecords& ioRecords, const Q23PortInputs& inInputs) {
  MakeWiredMicRecords(ioRecords, inInputs);
  MakeSpeakerRecords(ioRecords, inInputs);
  MakeHeadsetRecords(ioRecords, inInputs);
  MakeReceiverRecords(ioRecords, inInputs);
}

// Needs the output, microphone and map phases to have set their pointers in ioBuild. The records
// reflect the first build that completes: later builds with other options still get the same ones.
void BuildQ23PortProperties(Q23Build& ioBuild) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioBuild.mOutputs != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioBuild.mMicrophones != nullptr);
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioBuild.mMaps != nullptr);
  const Q23OutputRecords& outputs = *ioBuild.mOutputs;
  const Q23MicrophoneRecords& microphones = *ioBuild.mMicrophones;
  Q23PortRecords& records = GetQ23PortRecords();

  // Made once per process; a build that threw part-way starts its maps again from empty.
  static bool sStarted = false;
  static bool sDone = false;
  if (!sDone) {
    // If filling the maps throws, sStarted is true and sDone still false, so the next build comes
    // through here and clears the half-filled maps before adding entries again.
    if (sStarted) ResetPortPropertyMaps(*ioBuild.mMaps);
    sStarted = true;
    // The records come before the maps, because the map inputs refer to them by address.
    MakeQ23PortRecords(records, GatherPortInputs(ioBuild.mOptions, outputs, microphones));
    // Without stereo recording the description keeps its initial state. The maps receive its
    // address either way, through GatherMapInputs.
    if (microphones.mSwitches.mStereoRecording) SetSoftwareMixUnity(Required(outputs.mStereoRecordingReceiverVolume));
    FillQ23ConnectionMaps(*ioBuild.mMaps, GatherMapInputs(records, outputs, microphones));
    ioBuild.mMaps->mShared = AddSharedDefaultPortConfigurations(
        outputs.mExternalSpeakerGeneral, outputs.mExternalSpeakerMovie, outputs.mCarVoicemail, outputs.mCarSpokenAudio);
    // Set last, after the shared configurations too, so that an exception in any step above leaves
    // the work marked as unfinished.
    sDone = true;
  }
  // Outside the one-time block, because each build has its own mPorts to set.
  ioBuild.mPorts = &records;
}

}  // namespace ox
