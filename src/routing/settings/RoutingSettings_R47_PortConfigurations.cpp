#include "routing/settings/RoutingSettings_R47_PortConfigurations.h"

#include <initializer_list>

#include "corvail/FourCC.h"
#include "routing/model/SharedDefaultConnectionProperties.h"
#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"
#include "routing/settings/RoutingSettings_R47_SubPorts.h"
#include "routing/settings/SpeakerPortConfigurations.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint64_t kOff = 0;
constexpr uint64_t kLN = kSystemAudioEffect_LateNightMode;
constexpr uint64_t kVL = kSystemAudioEffect_VolumeLimit;
constexpr uint64_t kLNVL = kLN | kVL;

constexpr uint32_t kDefault = kRoutingDefaultMode;
constexpr uint32_t kMovie = FourCC("movp");
constexpr uint32_t kMeasurement = FourCC("msmt");
constexpr uint32_t kHt47 = FourCC("ht47");
constexpr uint32_t kChatModes[] = {FourCC("imvc"), FourCC("imoc"), FourCC("gmct")};
// R47 files its voice-processing modes in this order and has no 'fdra'; Q125 the other order with it.
constexpr uint32_t kR47VoiceModes[] = {FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"), FourCC("rmvc")};
constexpr uint32_t kQ125VoiceModes[] = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")};
constexpr uint32_t kAlertVolumeCurve = 6;

template <class T>
const T& Required(const T* inValue) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inValue != nullptr);
  return *inValue;
}

using Map = std::unique_ptr<ConnectionPropertiesMap>;

// Builds one map the first time; a throw leaves the record's member unset.
template <class Fill>
void Once(R47PortRecords::Map& ioMember, Fill&& inFill) {
  if (ioMember) return;
  Map map = inFill();
  ioMember = std::move(map);
}

class PortFiller {
 public:
  explicit PortFiller(const R47PortInputs& inInputs)
      : mIn(inInputs), mCfg(Required(inInputs.sHeadsetConfigurationSet)), mBase(Required(inInputs.sHeadsetBaseConfigurationSet)) {}

  Map Groups(const SubPortConfigurationGroupsByMode* inTable, bool inMicrophoneVolume) const {
    Map map = std::make_unique<ConnectionPropertiesMap>(&Required(inTable));
    if (inMicrophoneVolume && !mIn.mQ125 && mIn.sBuiltInMicrophoneVolumeDescription != nullptr) {
      map->InsertNamedPortSetting(kDefaultModeInputKey(), mIn.sBuiltInMicrophoneVolumeDescription, 0);
    }
    return map;
  }

  Map Speaker() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    SpeakerUseRecords uses;
    uses.mGeneral = mIn.sSpeakerGeneralSubPortConfiguration;
    uses.mLateNightGeneral = mIn.sSpeakerLateNightSubPortConfiguration;
    uses.mMovie = mIn.sSpeakerMovieSubPortConfiguration;
    uses.mLateNightMovie = mIn.sSpeakerLateNightMovieSubPortConfiguration;
    uses.mMeasurement = mIn.sSpeakerMeasurementSubPortConfiguration;
    uses.mRaw = mIn.sSpeakerRawSubPortConfiguration;
    AddSpeakerUsePortConfigurations(*map, uses);
    // One record serves the three chat modes.
    for (const uint32_t mode : kChatModes) {
      map->InsertPortProperty(OutputPortKey(mode), mIn.sSpeakerChatSubPortConfiguration);
    }
    const SubPortConfiguration* voice = mIn.sSpeakerVoiceProcessingSubPortConfiguration;
    if (!mIn.mQ125) {
      for (const uint32_t mode : kR47VoiceModes) map->InsertPortProperty(OutputPortKey(mode), voice);
      map->InsertNamedPortSetting(kDefaultModeOutputKey(), mIn.sSpeakerVolumeDescription, 0);
      for (const uint32_t mode : kR47VoiceModes) {
        map->InsertNamedPortSetting(OutputPortKey(mode), mIn.sEmptyVolumeDescription, 0);
      }
    } else {
      map->InsertNamedPortSetting(kDefaultModeOutputKey(), mIn.sSpeakerVolumeDescription, 0);
      for (const uint32_t mode : kQ125VoiceModes) {
        map->InsertPortProperty(OutputPortKey(mode), voice);
        map->InsertNamedPortSetting(OutputPortKey(mode), mIn.sSpeakerEmptyVolumeDescription, 0);
      }
      map->InsertForcedNumVirtualChannels(kDefaultModeOutputKey(), 1);
    }
    return map;
  }

  Map RingtoneSpeaker(const SubPortConfiguration* inRecord) const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    map->InsertPortProperty(kDefaultModeOutputKey(), inRecord);
    map->InsertOptionalPortSetting(kAlertVolumeCurve);
    // With the extra chain entries the ringtone speaker plays through the speaker's mix.
    if (!mIn.mQ125 && mIn.mExtraSpeakerChainEntries) {
      map->InsertNamedPortSetting(kDefaultModeOutputKey(), mIn.sSpeakerVolumeDescription, 0);
    }
    return map;
  }

  Map ExternalOutput() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    map->InsertPortProperty(OutputPortKey(kDefault, kLN), mIn.sExternalOutputLateNightSubPortConfiguration);
    map->InsertPortPropertyForKey(OutputPortKey(kMovie, kLN), mIn.sExternalOutputLateNightMovieSubPortConfiguration);
    return map;
  }

  Map WiredHeadphones() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    ConnectionPropertiesMap& m = *map;
    m.InsertPortProperty(OutputPortKey(kDefault), Cfg(1));
    m.InsertPortProperty(OutputPortKey(kDefault, kVL), Base(1));
    m.InsertNamedPortSetting(OutputPortKey(kDefault), mIn.sHeadphonesVolumeDescription, 0);
    m.InsertNamedPortSetting(OutputPortKey(kDefault, kOff, kHt47), mIn.sHeadphonesReadOnlyModeDescription, 0);

    struct Model {
      uint32_t mSubType;
      size_t mFirstSlot;  // general; +1 late night, +2 movie, +3 late-night movie
    };
    const Model models[] = {{FourCC("Hkw2"), 14}, {FourCC("Hkw1"), 10}, {FourCC("zm07"), 18},
                            {FourCC("zm08"), 22}, {kHt47, 26}};
    // The sub-type-less pair goes in just before 'ht47'.
    auto pairs = [&](uint32_t inMode, uint64_t inPlain, uint64_t inLimited, size_t inOffset, size_t inGeneric,
                     bool inForKey) {
      for (const Model& model : models) {
        if (model.mSubType == kHt47 && inGeneric != 0) Pair(m, inMode, inPlain, inLimited, 0, inGeneric, inForKey);
        Pair(m, inMode, inPlain, inLimited, model.mSubType, model.mFirstSlot + inOffset, inForKey);
      }
    };
    pairs(kDefault, kOff, kVL, 0, 0, false);
    pairs(kDefault, kLN, kLNVL, 1, 2, false);
    pairs(kMovie, kLN, kLNVL, 3, 4, true);
    pairs(kMovie, kOff, kVL, 2, 3, true);
    for (const Model& model : models) {
      if (model.mSubType == kHt47) {
        m.InsertPortPropertyForKey(OutputPortKey(kMeasurement), Cfg(5));
        m.InsertPortPropertyForKey(OutputPortKey(kMeasurement, kVL), Base(5));
      }
      Pair(m, kMeasurement, kOff, kVL, model.mSubType, model.mFirstSlot, false);
    }
    m.InsertPortProperty(OutputPortKey(FourCC("raw ")), Cfg(37));

    for (const uint32_t mode : kChatModes) Pair(m, mode, kOff, kVL, 0, 9, false);
    for (const uint32_t mode : kChatModes) Pair(m, mode, kOff, kVL, kHt47, 26, false);

    const ExtendedVolumeDescription* none = &kNoExtendedVolumeDescription();
    if (!mIn.mQ125) {
      for (const uint32_t mode : kR47VoiceModes) m.InsertPortProperty(OutputPortKey(mode), Cfg(36));
      for (const uint32_t mode : kR47VoiceModes) m.InsertPortProperty(OutputPortKey(mode, kOff, kHt47), Cfg(26));
      for (const uint32_t mode : kR47VoiceModes) m.InsertNamedPortSetting(OutputPortKey(mode), none, 0);
      m.InsertNamedPortSetting(OutputPortKey(FourCC("vpgc"), kOff, kHt47), none, 0);
    } else {
      for (const uint32_t mode : kQ125VoiceModes) {
        m.InsertPortProperty(OutputPortKey(mode), Cfg(36));
        m.InsertPortProperty(OutputPortKey(mode, kOff, kHt47), Cfg(26));
        m.InsertNamedPortSetting(OutputPortKey(mode), none, 0);
      }
    }
    return map;
  }

  Map WiredHeadphonesExtendedVolume() const {
    Map map = std::make_unique<ConnectionPropertiesMap>(kDefaultModeOutputKey(), Cfg(37));
    map->InsertNamedPortSetting(kDefaultModeOutputKey(), mIn.sHeadphonesVolumeDescription, 0);
    return map;
  }

  Map BluetoothProfiles() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    AddBluetoothProfilePortConfigurations(*map, mCfg, BluetoothVolumes());
    return map;
  }

  Map SingleEntry() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    map->InsertPortProperty(kDefaultModeOutputKey(), Cfg(38));
    return map;
  }

  Map HandsFree() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    AddEmergencyBluetoothHFPPortConfigurations(*map, mCfg);
    return map;
  }

  Map BluetoothOutput() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    AddBluetoothOutputPortConfigurations(*map, mCfg, mBase, mIn.sBluetoothVoiceProcessingSubPortConfiguration,
                                         BluetoothVolumes(), !mIn.mQ125);
    return map;
  }

  Map BluetoothA2DP() const {
    Map map = std::make_unique<ConnectionPropertiesMap>();
    AddIsolatedBluetoothA2DPPortConfigurations(*map, mCfg, mBase, Required(mIn.sReadOnlyHardwareVolumeDescription),
                                               Required(mIn.sReadOnlyHardwareModeDescription),
                                               Required(mIn.sMixedVolumeDescription));
    return map;
  }

 private:
  const SubPortConfiguration* Cfg(size_t inSlot) const { return mCfg[inSlot]; }
  const SubPortConfiguration* Base(size_t inSlot) const { return mBase[inSlot]; }

  // Slot n of the full set under the plain effects, slot n of the base set under the limited ones.
  void Pair(ConnectionPropertiesMap& ioMap, uint32_t inMode, uint64_t inPlain, uint64_t inLimited, uint32_t inSubType,
            size_t inSlot, bool inForKey) const {
    const PortConfigurationKey plain = OutputPortKey(inMode, inPlain, inSubType);
    const PortConfigurationKey limited = OutputPortKey(inMode, inLimited, inSubType);
    if (inForKey) {
      ioMap.InsertPortPropertyForKey(plain, Cfg(inSlot));
      ioMap.InsertPortPropertyForKey(limited, Base(inSlot));
    } else {
      ioMap.InsertPortProperty(plain, Cfg(inSlot));
      ioMap.InsertPortProperty(limited, Base(inSlot));
    }
  }

  BluetoothOutputVolumes BluetoothVolumes() const {
    return {mIn.sReadOnlyHardwareVolumeDescription, mIn.sReadOnlyHardwareModeDescription, mIn.sMixedVolumeDescription,
            mIn.sEmptyVolumeDescription};
  }

  const R47PortInputs& mIn;
  const HeadsetPortPropertiesExtended& mCfg;
  const HeadsetPortProperties& mBase;
};

}  // namespace

R47PortRecords& GetR47PortRecords(bool inQ125) {
  static R47PortRecords* const sR47 = new R47PortRecords();
  static R47PortRecords* const sQ125 = new R47PortRecords();
  return inQ125 ? *sQ125 : *sR47;
}

void BuildR47PortRecords(R47PortRecords& ioRecords, const R47PortInputs& inInputs) {
  const PortFiller filler(inInputs);
  const bool r47 = !inInputs.mQ125;

  Once(ioRecords.sBuiltInMicrophoneRecordingPortConfiguration,
       [&] { return filler.Groups(inInputs.sBuiltInMicrophoneRecordingSubPortGroups, true); });
  Once(ioRecords.sBuiltInMicrophonePortConfiguration,
       [&] { return filler.Groups(inInputs.sBuiltInMicrophoneSubPortGroups, true); });
  if (r47) {
    Once(ioRecords.sBuiltInMicrophoneAltPortConfiguration,
         [&] { return filler.Groups(inInputs.sBuiltInMicrophoneAltSubPortGroups, true); });
  }
  Once(ioRecords.sWiredMicrophoneRecordingPortConfiguration,
       [&] { return filler.Groups(inInputs.sWiredMicrophoneRecordingSubPortGroups, false); });
  Once(ioRecords.sWiredMicrophonePortConfiguration,
       [&] { return filler.Groups(inInputs.sWiredMicrophoneSubPortGroups, false); });

  Once(ioRecords.sSpeakerPortConfiguration, [&] { return filler.Speaker(); });
  Once(ioRecords.sRingtoneSpeakerPortConfiguration,
       [&] { return filler.RingtoneSpeaker(inInputs.sRingtoneSpeakerSubPortConfiguration); });
  if (r47) {
    Once(ioRecords.sAlternateRingtoneSpeakerPortConfiguration,
         [&] { return filler.RingtoneSpeaker(inInputs.sAlternateRingtoneSpeakerSubPortConfiguration); });
  }
  Once(ioRecords.sExternalOutputPortConfiguration, [&] { return filler.ExternalOutput(); });
  Once(ioRecords.sWiredHeadphonesPortConfiguration, [&] { return filler.WiredHeadphones(); });
  Once(ioRecords.sWiredHeadphonesExtendedVolumePortConfiguration,
       [&] { return filler.WiredHeadphonesExtendedVolume(); });
  Once(ioRecords.sBluetoothProfilesPortConfiguration, [&] { return filler.BluetoothProfiles(); });
  Once(ioRecords.sSingleEntryPortConfiguration, [&] { return filler.SingleEntry(); });
  Once(ioRecords.sHandsFreePortConfiguration, [&] { return filler.HandsFree(); });
  Once(ioRecords.sBluetoothOutputPortConfiguration, [&] { return filler.BluetoothOutput(); });
  Once(ioRecords.sBluetoothA2DPPortConfiguration, [&] { return filler.BluetoothA2DP(); });

  if (ioRecords.sSharedOutputPortConfiguration == nullptr) {
    const SharedDefaultPortConfigurations shared = AddSharedDefaultPortConfigurations(
        Required(inInputs.sExternalSpeakerLateNightGeneralChain), Required(inInputs.sExternalSpeakerLateNightMovieChain),
        Required(inInputs.sKestrinVoicemailChain), Required(inInputs.sKestrinSpokenAudioChain));
    ioRecords.sSharedSystemInputPortConfiguration = shared[1];
    ioRecords.sSharedSystemOutputPortConfiguration = shared[2];
    ioRecords.sSharedSystemAudioPortConfiguration = shared[3];
    ioRecords.sSharedMonoInputPortConfiguration = shared[4];
    ioRecords.sSharedMonoOutputPortConfiguration = shared[5];
    ioRecords.sSharedVoiceOutputPortConfiguration = shared[6];
    ioRecords.sSharedAuxOutputPortConfiguration = shared[7];
    ioRecords.sSharedOutputPortConfiguration = shared[0];  // last: it marks the set as taken
  }
}

void BuildR47PortConfigurations(R47Build& ioBuild) {
  if (ioBuild.mPorts == nullptr) ioBuild.mPorts = &GetR47PortRecords(ioBuild.mQ125);
  const R47PlaybackRecords& playback = Required(ioBuild.mPlayback);
  const R47SubPortRecords& subPorts = Required(ioBuild.mSubPorts);

  R47PortInputs inputs;
  inputs.mQ125 = ioBuild.mQ125;
  inputs.sBuiltInMicrophoneRecordingSubPortGroups = &subPorts.sBuiltInMicrophoneRecordingSubPortGroups;
  inputs.sBuiltInMicrophoneSubPortGroups = &subPorts.sBuiltInMicrophoneSubPortGroups;
  inputs.sBuiltInMicrophoneAltSubPortGroups = &subPorts.sBuiltInMicrophoneAltSubPortGroups;
  inputs.sWiredMicrophoneRecordingSubPortGroups = &subPorts.sWiredMicrophoneRecordingSubPortGroups;
  inputs.sWiredMicrophoneSubPortGroups = &subPorts.sWiredMicrophoneSubPortGroups;
  inputs.sBuiltInMicrophoneVolumeDescription = subPorts.sBuiltInMicrophoneVolumeDescription;

  static_cast<R47OutputSubPortRecords&>(inputs) = subPorts;
  inputs.mExtraSpeakerChainEntries = ioBuild.mExtraSpeakerChainEntries;
  inputs.sHeadsetConfigurationSet = &subPorts.sHeadsetConfigurationSet;
  inputs.sHeadsetBaseConfigurationSet = &subPorts.sHeadsetBaseConfigurationSet;

  inputs.sSpeakerVolumeDescription = playback.sSpeakerVolumeDescription;
  inputs.sSpeakerEmptyVolumeDescription = playback.sSpeakerEmptyVolumeDescription;
  inputs.sEmptyVolumeDescription = &playback.sEmptyVolumeDescription;
  inputs.sHeadphonesVolumeDescription = playback.sHeadphonesVolumeDescription;
  inputs.sHeadphonesReadOnlyModeDescription = playback.sHeadphonesReadOnlyModeDescription;
  inputs.sReadOnlyHardwareVolumeDescription = &playback.sReadOnlyHardwareVolumeDescription;
  inputs.sReadOnlyHardwareModeDescription = &playback.sReadOnlyHardwareModeDescription;
  inputs.sMixedVolumeDescription = &playback.sMixedVolumeDescription;

  inputs.sExternalSpeakerLateNightGeneralChain = &playback.sExternalSpeakerLateNightGeneralChain;
  inputs.sExternalSpeakerLateNightMovieChain = &playback.sExternalSpeakerLateNightMovieChain;
  inputs.sKestrinVoicemailChain = &playback.sKestrinVoicemailChain;
  inputs.sKestrinSpokenAudioChain = &playback.sKestrinSpokenAudioChain;

  BuildR47PortRecords(*ioBuild.mPorts, inputs);
}

}  // namespace ox
