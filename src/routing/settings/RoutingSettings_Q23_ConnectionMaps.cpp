/*
 * Fills the numbered connection-properties maps, each of which ties a key of side, mode, sub-type
 * and effects to a port record, a volume description or a group of sub-ports.
 * FillQ23ConnectionMaps makes a short-lived MapFiller whose FillAll walks the maps in number
 * order, calling one helper per kind of port. The maps store pointers to records, volumes and
 * groups that the inputs supply, so those must outlive the maps. Pointers that must be set pass
 * through Required or Volume on the way in.
 */
#include "routing/settings/RoutingSettings_Q23_ConnectionMaps.h"

#include <initializer_list>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/SpeakerPortConfigurations.h"

namespace ox {

namespace {

using corvail::FourCC;

// The two mode lists are kept apart because several ports use one record for the chat modes and
// another for the voice-processing modes. No mode is in both, so the loops over them never write
// the same key.
constexpr uint32_t kChatModes[] = {FourCC("imvc"), FourCC("imoc"), FourCC("gmct")};
constexpr uint32_t kVoiceProcessingModes[] = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"),
                                              FourCC("fdra")};
constexpr uint32_t kMovie = FourCC("movp");

// With the defaults left at zero the key names a mode with no particular sub-type and no system
// effects.
PortConfigurationKey Output(uint32_t inMode, uint32_t inSubType = 0, uint64_t inEffects = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Destination, inMode, SystemAudioEffectsSettings{inEffects, 0},
                              inSubType);
}
PortConfigurationKey Input(uint32_t inMode, uint32_t inSubType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Source, inMode, inSubType);
}
// Same key as Output but with the late-night effect bit set, so it is distinct from the plain key
// for that mode.
PortConfigurationKey LateNightOutput(uint32_t inMode) {
  return Output(inMode, 0, kSystemAudioEffect_LateNightMode);
}

// Returns a reference to the very object passed in, so &Required(p) gives back p itself after the
// null check.
template <class T>
const T& Required(const T* inValue) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inValue != nullptr);
  return *inValue;
}

// Fills one numbered map; every map starts empty and is filled once.
class MapFiller {
 public:
  // The record set is checked once here. Volume descriptions are checked one by one where they are
  // used, because the receiver's may rightly be null.
  MapFiller(Q23ConnectionMaps& ioMaps, const Q23MapInputs& inInputs)
      : mMaps(ioMaps), mInputs(inInputs), mRecords(Required(inInputs.mRecords)), mVolumes(inInputs.mVolumes) {}

  // The numbers are the maps' identities, which the route rows depend on, so a helper must keep
  // its number even if the calls are rearranged.
  void FillAll() {
    const Q23MicrophoneGroups& groups = mInputs.mGroups;
    BuiltInMicrophone(1, groups.mRecording, true);
    BuiltInMicrophone(2, groups.mMultiOutput, true);
    BuiltInMicrophone(3, groups.mAccessory, true);
    BuiltInMicrophone(4, groups.mSpeaker, true);
    BuiltInMicrophone(5, groups.mReceiver, false);
    // Map 6 gets the recording modes alone; map 7 gets the same entries plus the chat and
    // voice-processing modes.
    WiredMicrophoneRecording(mMaps[6]);
    WiredMicrophone();
    Speaker();
    AlertSpeaker(9, mRecords.mSpeakerRingtone);
    AlertSpeaker(10, mRecords.mSpeakerAlarm);
    VoiceAssistantSpeaker();
    ExternalOutput();
    mMaps[13].InsertPortProperty(kDefaultModeOutputKey(), mRecords.mActuator);
    WiredHeadphones();
    MixedVolumeHeadphones();
    BluetoothOutput();
    IsolatedBluetoothA2DP();
    BroadcastHeadphones();
    mMaps[19].InsertPortProperty(kDefaultModeOutputKey(), Slot(8));
    AddEmergencyBluetoothHFPPortConfigurations(mMaps[20], mRecords.mHeadsetSlots);
    Receiver();
    ReceiverVoice();
    mMaps[23].InsertPortProperty(kDefaultModeOutputKey(), mRecords.mHACReceiverDefault);
    HACReceiver();
    // The flags are the hearing-aid sub-type and the single channel: the receiver takes both, the
    // HAC receiver only the channel, and the speaker the channel only when it is not a
    // multi-speaker output.
    Downlink(25, mRecords.mReceiverDownlink, true, true);
    Downlink(26, mRecords.mHACReceiverDownlink, false, true);
    Downlink(27, mRecords.mSpeakerDownlink, false, !mInputs.mMultiSpeakerOutput);
    NoiseCancellation();
    mMaps[29].AssignSubPortConfigurationGroups(&Required(groups.mNoiseCancellationChat));
    mMaps[30].AssignSubPortConfigurationGroups(&Required(groups.mReceiverUplink));
    mMaps[31].AssignSubPortConfigurationGroups(&Required(groups.mAccessoryUplink));
    mMaps[32].AssignSubPortConfigurationGroups(&Required(groups.mSpeakerUplink));
  }

 private:
  // The index counts from slot 30, so Slot(7) reads slot 37 and Slot(8) reads slot 38. The lookup
  // through at() rejects an index that is out of range.
  const SubPortConfiguration* Slot(size_t inHeadsetIndex) const {
    return mRecords.mHeadsetSlots.at(30 + inHeadsetIndex);
  }
  const ExtendedVolumeDescription* Volume(const ExtendedVolumeDescription* inDescription) const {
    return &Required(inDescription);
  }
  // The speaker's software-mix volume goes under type 1 with voice-assistant ducking, else type 0.
  int32_t SpeakerMixType() const { return mInputs.mDuckingForSpeaker ? 1 : 0; }

  // inSpatialLayout is false for the receiver's map, so the demo switch changes maps 1 to 4 and
  // leaves map 5 alone.
  void BuiltInMicrophone(size_t inNumber, const SubPortConfigurationGroupsByMode* inGroups, bool inSpatialLayout) {
    ConnectionPropertiesMap& map = mMaps[inNumber];
    map.AssignSubPortConfigurationGroups(&Required(inGroups));
    if (inSpatialLayout && mInputs.mSpatialCaptureDemo) map.InsertForcedChannelLayoutForTag(Input(FourCC("spre")));
  }

  // Takes the map as an argument because two maps share these entries. Voice messages have two
  // keys, a general one and one for sub-type 'wt47', each with its own record.
  void WiredMicrophoneRecording(ConnectionPropertiesMap& ioMap) const {
    for (const uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst")}) {
      ioMap.InsertPortProperty(Input(mode), mRecords.mWiredMicVoiceRecognition);
    }
    ioMap.InsertPortProperty(Input(FourCC("vmsg")), mRecords.mWiredMicVoiceMessages);
    ioMap.InsertPortProperty(Input(FourCC("vmsg"), FourCC("wt47")), mRecords.mWiredMicVoiceMessagesWt47);
  }

  void WiredMicrophone() {
    ConnectionPropertiesMap& map = mMaps[7];
    for (const uint32_t mode : kChatModes) map.InsertPortProperty(Input(mode), mRecords.mWiredMicChat);
    for (const uint32_t mode : kVoiceProcessingModes) {
      map.InsertPortProperty(Input(mode), mRecords.mWiredMicVoiceProcessing);
    }
    WiredMicrophoneRecording(map);
  }

  // Chat modes get a record of their own here, while the volume entries differ by mode:
  // voice-processing modes use the mNone description under type 0, and the default mode uses the
  // software mix under the type that ducking selects.
  void Speaker() {
    ConnectionPropertiesMap& map = mMaps[8];
    // The records are passed by position, with each late-night record right after its normal
    // counterpart; swapping two would compile and file them under the wrong use.
    AddSpeakerUsePortConfigurations(map, {mRecords.mSpeakerGeneral, mRecords.mSpeakerLateNightGeneral,
                                          mRecords.mSpeakerMovie, mRecords.mSpeakerLateNightMovie,
                                          mRecords.mSpeakerMeasurement, mRecords.mSpeakerRaw});
    for (const uint32_t mode : kChatModes) map.InsertPortProperty(Output(mode), mRecords.mSpeakerMeasurementCopy);
    for (const uint32_t mode : kVoiceProcessingModes) {
      map.InsertPortProperty(Output(mode), mRecords.mSpeakerVoiceProcessing);
      map.InsertNamedPortSetting(Output(mode), Volume(mVolumes.mNone), 0);
    }
    map.InsertNamedPortSetting(kDefaultModeOutputKey(), Volume(mVolumes.mSpeakerSoftwareMixUnity), SpeakerMixType());
    // A multi-speaker output keeps its own channel count; otherwise the map is held to one virtual
    // channel.
    if (!mInputs.mMultiSpeakerOutput) map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  }

  void AlertSpeaker(size_t inNumber, const SubPortConfiguration* inRecord) {
    ConnectionPropertiesMap& map = mMaps[inNumber];
    map.InsertPortProperty(kDefaultModeOutputKey(), inRecord);
    map.InsertOptionalPortSetting(6);
    // Policy modes other than 1 and 2, such as the initial 0, leave the alert maps without a
    // software-mix volume.
    if (mInputs.mSpeakerPolicyMode == 1 || mInputs.mSpeakerPolicyMode == 2) {
      map.InsertNamedPortSetting(kDefaultModeOutputKey(), Volume(mVolumes.mSpeakerSoftwareMixUnity), SpeakerMixType());
    }
  }

  // Unlike the alert maps, this one carries the software-mix volume whatever the speaker policy
  // is.
  void VoiceAssistantSpeaker() {
    ConnectionPropertiesMap& map = mMaps[11];
    map.InsertPortProperty(kDefaultModeOutputKey(), mRecords.mSpeakerVoiceAssistant);
    map.InsertNamedPortSetting(kDefaultModeOutputKey(), Volume(mVolumes.mSpeakerSoftwareMixUnity), SpeakerMixType());
  }

  // Both keys have the late-night effect set; this helper adds no entry for the plain default
  // mode.
  void ExternalOutput() {
    ConnectionPropertiesMap& map = mMaps[12];
    map.InsertPortProperty(LateNightOutput(kRoutingDefaultMode), mRecords.mExternalSpeakerLateNightGeneral);
    map.InsertPortPropertyForKey(LateNightOutput(kMovie), mRecords.mExternalSpeakerLateNightMovie);
  }

  void WiredHeadphones() {
    ConnectionPropertiesMap& map = mMaps[14];
    AddHeadsetPortConfigurations(map, mRecords.mHeadsetSlots, mRecords.mHeadsetVolumeLimitSlots,
                                 *Volume(mVolumes.mHeadsetHardwareReadOnly), *Volume(mVolumes.mMixed));
    // Pairs a headset sub-type with its record; the first three share the voice-chat record. Every
    // pair is inserted for each voice-processing mode, so 5 modes and 10 sub-types give 50
    // entries.
    const std::pair<uint32_t, const SubPortConfiguration*> models[] = {
        {FourCC("hdft"), mRecords.mHeadphonesVoiceChat}, {FourCC("Hdft"), mRecords.mHeadphonesVoiceChat},
        {FourCC("zm04"), mRecords.mHeadphonesVoiceChat}, {FourCC("Hkw2"), mRecords.mHeadphonesHkw2},
        {FourCC("zm07"), mRecords.mHeadphonesZm07},      {FourCC("zm08"), mRecords.mHeadphonesZm08},
        {FourCC("Hkw1"), mRecords.mHeadphonesHkw1},      {FourCC("zm06"), mRecords.mHeadphonesZm06},
        {FourCC("zm05"), mRecords.mHeadphonesZm05},      {FourCC("ht47"), mRecords.mHeadphonesHt47}};
    for (const uint32_t mode : kVoiceProcessingModes) {
      for (const auto& [subType, record] : models) map.InsertPortProperty(Output(mode, subType), record);
    }
  }

  void MixedVolumeHeadphones() {
    ConnectionPropertiesMap& map = mMaps[15];
    map.InsertPortProperty(kDefaultModeOutputKey(), Slot(7));
    map.InsertNamedPortSetting(kDefaultModeOutputKey(), Volume(mVolumes.mMixed), 0);
  }

  // Each description checked before a map's first insert.
  BluetoothOutputVolumes BluetoothVolumes() const {
    // The order is that of the BluetoothOutputVolumes members, and all four descriptions must be
    // set. Maps 16 and 18 both use this bundle.
    return {Volume(mVolumes.mHardwareReadOnly), Volume(mVolumes.mHardwareReadOnlyMode),
            Volume(mVolumes.mSoftwareMixUnity), Volume(mVolumes.mNone)};
  }

  void BluetoothOutput() {
    AddBluetoothOutputPortConfigurations(mMaps[16], mRecords.mHeadsetSlots, mRecords.mHeadsetVolumeLimitSlots,
                                         mRecords.mEmpty, BluetoothVolumes(), true);
  }

  // Needs three of the Bluetooth descriptions and passes them separately, so mNone plays no part
  // in this map.
  void IsolatedBluetoothA2DP() {
    AddIsolatedBluetoothA2DPPortConfigurations(mMaps[17], mRecords.mHeadsetSlots, mRecords.mHeadsetVolumeLimitSlots,
                                               *Volume(mVolumes.mHardwareReadOnly),
                                               *Volume(mVolumes.mHardwareReadOnlyMode),
                                               *Volume(mVolumes.mSoftwareMixUnity));
  }

  void BroadcastHeadphones() {
    AddBluetoothProfilePortConfigurations(mMaps[18], mRecords.mHeadsetSlots, BluetoothVolumes());
  }

  // The receiver's software-mix volume exists only on a device that records in stereo.
  const ExtendedVolumeDescription* ReceiverMix() const {
    // Null is a normal answer without stereo recording, and callers then skip the volume. With
    // stereo recording on, a missing description fails the check in Volume instead.
    return mInputs.mStereoRecording ? Volume(mVolumes.mReceiverSoftwareMixUnity) : nullptr;
  }

  void Receiver() {
    ConnectionPropertiesMap& map = mMaps[21];
    map.InsertPortProperty(kDefaultModeOutputKey(), mRecords.mReceiver);
    if (const ExtendedVolumeDescription* mix = ReceiverMix()) map.InsertNamedPortSetting(kDefaultModeOutputKey(), mix, 0);
  }

  void ReceiverVoice() {
    ConnectionPropertiesMap& map = mMaps[22];
    map.InsertPortProperty(kDefaultModeOutputKey(), mRecords.mReceiverVoice);
    for (const uint32_t mode : kChatModes) map.InsertPortProperty(Output(mode), mRecords.mReceiverChat);
    for (const uint32_t mode : kVoiceProcessingModes) {
      map.InsertPortProperty(Output(mode), mRecords.mReceiverVoiceProcessing);
    }
    // The mNone entries for voice processing go in only along with the mix. Without stereo
    // recording this map holds no volume entries from here, just the records and the forced
    // channel.
    if (const ExtendedVolumeDescription* mix = ReceiverMix()) {
      map.InsertNamedPortSetting(kDefaultModeOutputKey(), mix, 0);
      for (const uint32_t mode : kVoiceProcessingModes) map.InsertNamedPortSetting(Output(mode), Volume(mVolumes.mNone), 0);
    }
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  }

  // Has no software mix to depend on, so the mNone entries go in regardless of stereo recording,
  // unlike in ReceiverVoice.
  void HACReceiver() {
    ConnectionPropertiesMap& map = mMaps[24];
    map.InsertPortProperty(kDefaultModeOutputKey(), mRecords.mHACReceiver);
    for (const uint32_t mode : kChatModes) map.InsertPortProperty(Output(mode), mRecords.mHACReceiverChat);
    for (const uint32_t mode : kVoiceProcessingModes) {
      map.InsertPortProperty(Output(mode), mRecords.mHACReceiverVoiceProcessing);
      map.InsertNamedPortSetting(Output(mode), Volume(mVolumes.mNone), 0);
    }
    map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  }

  // The downlink maps: the record, the hearing-aid sub-type too for the receiver, a linear curve.
  void Downlink(size_t inNumber, const SubPortConfiguration* inRecord, bool inWithHearingAidSubType,
                bool inOneChannel) {
    ConnectionPropertiesMap& map = mMaps[inNumber];
    map.InsertPortProperty(kDefaultModeOutputKey(), inRecord);
    // The same record is filed a second time under the 'rhac' sub-type, next to the entry for the
    // general key.
    if (inWithHearingAidSubType) map.InsertPortProperty(Output(kRoutingDefaultMode, FourCC("rhac")), inRecord);
    map.InsertOptionalPortSetting(0);
    if (inOneChannel) map.InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
  }

  void NoiseCancellation() {
    ConnectionPropertiesMap& map = mMaps[28];
    map.AssignSubPortConfigurationGroups(&Required(mInputs.mGroups.mNoiseCancellation));
    map.InsertAssociatedPortType(kRoutingDefaultMode, FourCC("pmbi"));
    // Validation runs after both the groups and the associated port type are in place, so it sees
    // the finished map.
    map.Validate();
  }

  // These references borrow from the caller, which is enough because the filler exists only for
  // the length of one call.
  Q23ConnectionMaps& mMaps;
  const Q23MapInputs& mInputs;
  const Q23PortRecords& mRecords;
  const Q23VolumeDescriptions& mVolumes;
};

}  // namespace

void FillQ23ConnectionMaps(Q23ConnectionMaps& ioMaps, const Q23MapInputs& inInputs) {
  MapFiller(ioMaps, inInputs).FillAll();
}

}  // namespace ox
