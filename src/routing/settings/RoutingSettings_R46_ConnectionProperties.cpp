// The R46 connection-property maps: the microphones' from their group maps, the outputs' from the
// sub-port records and headset slots, with the frame's volume settings as extended volume
// descriptions; the emergency, speaker and isolated A2DP maps come from the port blocks.
#include "routing/settings/RoutingSettings_R46_ConnectionProperties.h"

#include <initializer_list>
#include <new>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "routing/settings/RoutingSettings_R46_Microphones.h"
#include "routing/settings/RoutingSettings_R46_Outputs.h"
#include "routing/settings/RoutingSettings_R46_PortBlocks.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint32_t kMovie = FourCC("movp");
// This and the jack code are used as the sub-type of a key, not as its mode.
constexpr uint32_t kUSB = FourCC("usbD");
constexpr uint32_t kJack = FourCC("jkw4");
// In these modes the wired 'ht47' output takes headset slot 26; see WiredHeadphones.
constexpr std::initializer_list<uint32_t> kVoiceProcessingModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                                                   FourCC("rmvc"), FourCC("fdra")};

constexpr uint64_t kDefaultEffects = 0;
constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;

// Left out, the sub-type is 0 and the key names the mode alone.
PortConfigurationKey Input(uint32_t inMode, uint32_t inSubType = 0) {
  return PortConfigurationKey(kPortConfigurationSide_Source, inMode, inSubType);
}

// Hands the pointer back after the check, so it can be used inside an initialiser or dereferenced
// in the same expression.
template <class T>
const T* Required(const T* inValue) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, inValue != nullptr);
  return inValue;
}

// Fills the maps of one record, in the stage's order; every map starts empty.
class MapFiller {
 public:
  // Keeps references only, so the maps and the inputs must outlive the filler; it is made and used
  // up within one statement of FillR46ConnectionMaps. The sub-port record is checked before the
  // reference to it is bound.
  MapFiller(R46ConnectionMaps& ioMaps, const R46MapInputs& inInputs)
      : mMaps(ioMaps), mInputs(inInputs), mSubPorts(*Required(inInputs.mSubPorts)), mVolumes(inInputs.mVolumes) {}

  // The wired headphones come before their mixed-volume map, since their step checks the mixed
  // volume record that both use. The shared maps come last, so their pointers are still null if an
  // earlier step throws.
  void FillAll() {
    VariableEQInput();
    Microphones();
    BroadcastHeadphones();
    Blocks();
    ExternalOutput();
    WiredHeadphones();
    WiredHeadphonesMixedVolume();
    BluetoothOutput();
    MakeR46BluetoothA2DPIsolatedProperties(mMaps.mBluetoothA2DPIsolatedConnectionProperties,
                                           mSubPorts.mHeadsetSubPortConfigs,
                                           mSubPorts.mHeadsetVolumeLimitSubPortConfigs, BlockVolumes());
    SharedMaps();
  }

 private:
  // at() checks the index, so a slot number beyond the table throws instead of reading past it.
  const SubPortConfiguration* Slot(size_t inIndex) const { return mSubPorts.mHeadsetSubPortConfigs.at(inIndex); }
  // Filing this description is not the same as filing nothing: it keeps the default mode's volume
  // from applying to the more specific key.
  static const ExtendedVolumeDescription* Empty() { return &kNoExtendedVolumeDescription(); }

  void VariableEQInput() {
    ConnectionPropertiesMap& map = mMaps.mVariableEQInputConnectionProperties;
    map.InsertPortProperty(kDefaultModeInputKey(), mSubPorts.mVariableEQSubPortConfig);
    // The record is made only when the option asks for it, so without this test the pointer could
    // be null. The port property above is filed in both cases.
    if (mInputs.mUseVariableEQVolume) {
      map.InsertNamedPortSetting(kDefaultModeInputKey(), mVolumes.mVariableEQVolumeSettingsRef, 0);
    }
  }

  void Microphones() {
    ConnectionPropertiesMap& record = mMaps.mBuiltInMicRecordConnectionProperties;
    ConnectionPropertiesMap& external = mMaps.mBuiltInMicExternalOutputConnectionProperties;
    ConnectionPropertiesMap& builtIn = mMaps.mBuiltInMicConnectionProperties;
    record.AssignSubPortConfigurationGroups(&mSubPorts.mBuiltInMicRecordSubPortGroups);
    external.AssignSubPortConfigurationGroups(&mSubPorts.mBuiltInMicExternalOutputSubPortGroups);
    builtIn.AssignSubPortConfigurationGroups(&mSubPorts.mBuiltInMicSubPortGroups);
    if (mInputs.mUseMicrophoneSoftwareVolume) {
      // Checked inside the branch, because the record is needed only when the microphones have
      // software volume.
      const ExtendedVolumeDescription* software = Required(mSubPorts.mMicSoftwareVolumeSettingsRef);
      record.InsertNamedPortSetting(kDefaultModeInputKey(), software, 0);
      // Voice recognition with barge-in runs at unity: the default mode's software volume stops here.
      if (mInputs.mNembraBargeInSupported) {
        // Only the record map gets these entries; the other two built-in microphone maps keep the
        // software volume as their default with no exception for a mode.
        for (const uint32_t mode : {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"), FourCC("vrnb")}) {
          record.InsertNamedPortSetting(Input(mode), Empty(), 0);
        }
      }
      external.InsertNamedPortSetting(kDefaultModeInputKey(), software, 0);
      builtIn.InsertNamedPortSetting(kDefaultModeInputKey(), software, 0);
    }

    ConnectionPropertiesMap& wiredRecord = mMaps.mWiredMicRecordConnectionProperties;
    ConnectionPropertiesMap& wired = mMaps.mWiredMicConnectionProperties;
    wiredRecord.AssignSubPortConfigurationGroups(&mSubPorts.mWiredMicRecordSubPortGroups);
    wired.AssignSubPortConfigurationGroups(&mSubPorts.mWiredMicSubPortGroups);
    if (mInputs.mUseRelativeVolumeSettings) {
      const ExtendedVolumeDescription* relative = Required(mVolumes.mRelativeVolumeSettingsRef);
      for (ConnectionPropertiesMap* map : {&wiredRecord, &wired}) {
        map->InsertNamedPortSetting(kDefaultModeInputKey(), relative, 0);
        // Stops the relative volume of the default key from reaching USB microphones.
        map->InsertNamedPortSetting(Input(kRoutingDefaultMode, kUSB), Empty(), 0);
      }
    }
    // USB and jack microphones run at unity gain.
    for (ConnectionPropertiesMap* map : {&wiredRecord, &wired}) {
      // Outside the relative-volume branch, so the unity-gain sub-port is filed whether or not
      // that volume is in use.
      map->InsertPortProperty(Input(kRoutingDefaultMode, kUSB), mSubPorts.mWiredMicUnityGainSubPortConfig);
      map->InsertPortProperty(Input(kRoutingDefaultMode, kJack), mSubPorts.mWiredMicUnityGainSubPortConfig);
    }
  }

  // The read-only hardware volumes and the software-mix unity volume, as the Bluetooth maps file them.
  BluetoothOutputVolumes BluetoothVolumes() const {
    // Filled by position: the two read-only records, then the unity mix, then the empty one. These
    // are addresses of members of the output records, so they are not null even when nothing was
    // made on the heap.
    return {mVolumes.mHardwareReadOnlyVolumeSettings, mVolumes.mHardwareReadOnlyModeVolumeSettings,
            mVolumes.mSoftwareMixUnityVolumeSettings, mVolumes.mEmptyVolumeSettings};
  }

  void BroadcastHeadphones() {
    ConnectionPropertiesMap& map = mMaps.mBroadcastHeadphonesConnectionProperties;
    AddBluetoothProfilePortConfigurations(map, mSubPorts.mHeadsetSubPortConfigs, BluetoothVolumes());
    // Gives jack headphones the empty sub-port configuration, as the wired map does below.
    map.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kDefaultEffects, kJack), mSubPorts.mEmptySubPortConfigA);
  }

  // Carries the unity mix twice: the Ref is the pointer held by the output records, the other the
  // address of a record stored inside them. The ducking value is the first build's stored answer,
  // which can differ from the current build's own.
  R46BlockVolumes BlockVolumes() const {
    R46BlockVolumes volumes;
    volumes.mSoftwareMixUnityRef = mVolumes.mSoftwareMixUnityVolumeSettingsRef;
    volumes.mEmpty = mVolumes.mEmptyVolumeSettings;
    volumes.mHardwareReadOnly = mVolumes.mHardwareReadOnlyVolumeSettings;
    volumes.mSoftwareMixUnity = mVolumes.mSoftwareMixUnityVolumeSettings;
    volumes.mHardwareReadOnlyMode = mVolumes.mHardwareReadOnlyModeVolumeSettings;
    volumes.mDuckingForSpeaker = mVolumes.mNembraDuckingForSpeakerEnabled;
    return volumes;
  }

  // The maps whose whole content the port blocks give.
  void Blocks() {
    const R46SubPortRecords& s = mSubPorts;
    const R46BlockVolumes volumes = BlockVolumes();
    MakeR46EmergencyHeadphonesProperties(mMaps.mEmergencyHeadphonesConnectionProperties, s.mHeadsetSubPortConfigs);
    MakeR46EmergencyBluetoothHFPProperties(mMaps.mEmergencyBluetoothHFPConnectionProperties, s.mHeadsetSubPortConfigs);
    // Ringtone and alarm use the same maker and volumes and differ only in the sub-port they are
    // given.
    MakeR46AlertSpeakerProperties(mMaps.mRingtoneSpeakerConnectionProperties, s.mSpeakerRingtoneSubPortConfig, volumes);
    MakeR46AlertSpeakerProperties(mMaps.mAlarmSpeakerConnectionProperties, s.mSpeakerAlertGeneralSubPortConfig,
                                  volumes);
    // Value() is called without a test, so the sub-port stage must have set this option by now.
    // The map gets the address of the value inside the sub-port record, not of a temporary.
    MakeR46NembraSpeakerProperties(mMaps.mNembraSpeakerConnectionProperties, &s.mNembraSpeakerSubPortConfig.Value(),
                                   volumes);
    R46SpeakerSubPorts speaker;
    speaker.mGeneral = s.mSpeakerGeneralSubPortConfig;
    speaker.mLateNightGeneral = s.mSpeakerLateNightGeneralSubPortConfig;
    speaker.mMovie = s.mSpeakerMovieSubPortConfig;
    speaker.mLateNightMovie = s.mSpeakerLateNightMovieSubPortConfig;
    speaker.mMeasurement = s.mSpeakerMeasurementSubPortConfig;
    speaker.mRaw = s.mSpeakerRawSubPortConfig;
    speaker.mMeasurementCopy = s.mSpeakerMeasurementCopySubPortConfig;
    speaker.mVP = s.mSpeakerVPSubPortConfig;
    // The VP sub-port is passed along in any case; the availability flag travels with it, so the
    // maker can decide on its use.
    MakeR46SpeakerProperties(mMaps.mSpeakerConnectionProperties, speaker, volumes, mInputs.mSpeakerVPAvailable,
                             mInputs.mVPSpeakerChannels);
  }

  // Both entries carry the late-night effect. The map has no entry for the default effects, so
  // nothing from here applies a late-night sub-port to ordinary playback.
  void ExternalOutput() {
    ConnectionPropertiesMap& map = mMaps.mExternalOutputConnectionProperties;
    map.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kLateNight),
                           mSubPorts.mExternalSpeakerLateNightGeneralSubPortConfig);
    map.InsertPortPropertyForKey(OutputPortKey(kMovie, kLateNight),
                                 mSubPorts.mExternalSpeakerLateNightMovieSubPortConfig);
  }

  void WiredHeadphones() {
    ConnectionPropertiesMap& map = mMaps.mWiredHeadphonesConnectionProperties;
    // These two records are passed by reference, so they must exist before this step; the check
    // comes ahead of the dereference.
    AddHeadsetPortConfigurations(map, mSubPorts.mHeadsetSubPortConfigs, mSubPorts.mHeadsetVolumeLimitSubPortConfigs,
                                 *Required(mVolumes.mHardwareReadOnlyModeVolumeSettingsRef),
                                 *Required(mVolumes.mMixedVolumeSettingsRef));
    const PortConfigurationKey usb = OutputPortKey(kRoutingDefaultMode, kDefaultEffects, kUSB);
    const PortConfigurationKey jack = OutputPortKey(kRoutingDefaultMode, kDefaultEffects, kJack);
    // USB and jack get both an empty volume description and the empty sub-port, so neither the
    // default volume nor the default sub-port stands for them.
    map.InsertNamedPortSetting(usb, Empty(), 0);
    map.InsertNamedPortSetting(jack, Empty(), 0);
    map.InsertPortProperty(usb, mSubPorts.mEmptySubPortConfigA);
    map.InsertPortProperty(jack, mSubPorts.mEmptySubPortConfigA);
    for (const uint32_t mode : kVoiceProcessingModes) {
      map.InsertPortProperty(OutputPortKey(mode, kDefaultEffects, FourCC("ht47")), Slot(26));
    }
  }

  void WiredHeadphonesMixedVolume() {
    ConnectionPropertiesMap& map = mMaps.mWiredHeadphonesMixedVolumeConnectionProperties;
    map.InsertPortProperty(kDefaultModeOutputKey(), Slot(37));
    // The pointer is not checked again here, because WiredHeadphones has already required the same
    // record.
    map.InsertNamedPortSetting(kDefaultModeOutputKey(), mVolumes.mMixedVolumeSettingsRef, 0);
  }

  void BluetoothOutput() {
    AddBluetoothOutputPortConfigurations(mMaps.mBluetoothOutputConnectionProperties, mSubPorts.mHeadsetSubPortConfigs,
                                         mSubPorts.mHeadsetVolumeLimitSubPortConfigs, mSubPorts.mEmptySubPortConfigB,
                                         BluetoothVolumes(), true);
  }

  // Takes the four chain configurations by reference and gets back a list of maps, of which six
  // are kept under their index; 4 and 5 are not stored. Index 0 goes to the broadcast route and
  // index 7 to the 'psao' row, so a change of order in that list would change those routes without
  // any error.
  void SharedMaps() {
    const SharedDefaultPortConfigurations shared = AddSharedDefaultPortConfigurations(
        *Required(mInputs.mExternalSpeakerLateNightGeneral), *Required(mInputs.mExternalSpeakerLateNightMovie),
        *Required(mInputs.mKestrinVoicemail), *Required(mInputs.mKestrinSpokenAudio));
    mMaps.mSharedConnectionProperties0Ref = shared[0];
    mMaps.mSharedConnectionProperties1Ref = shared[1];
    mMaps.mSharedConnectionProperties2Ref = shared[2];
    mMaps.mSharedConnectionProperties3Ref = shared[3];
    mMaps.mSharedConnectionProperties6Ref = shared[6];
    mMaps.mSharedConnectionProperties7Ref = shared[7];
  }

  R46ConnectionMaps& mMaps;
  const R46MapInputs& mInputs;
  const R46SubPortRecords& mSubPorts;
  const R46MapVolumes& mVolumes;
};

// Collects all that the filler reads, so that it depends on these inputs and not on the whole
// build. The Ref fields copy pointers that may be null when the volume was not asked for, while
// the others are addresses inside the output records. Those records must therefore outlive the
// filling. The output and input pointers are dereferenced without a test, as the calling stage has
// checked them.
R46MapInputs GatherMapInputs(const R46Build& inBuild) {
  const R46OutputRecords& outputs = *inBuild.mOutputs;
  R46MapInputs in;
  in.mSubPorts = inBuild.mSubPorts;
  R46MapVolumes& volumes = in.mVolumes;
  volumes.mVariableEQVolumeSettingsRef = outputs.mVariableEQVolumeSettingsRef;
  volumes.mRelativeVolumeSettingsRef = outputs.mRelativeVolumeSettingsRef;
  volumes.mSoftwareMixUnityVolumeSettingsRef = outputs.mSoftwareMixUnityVolumeSettingsRef;
  volumes.mMixedVolumeSettingsRef = outputs.mMixedVolumeSettingsRef;
  volumes.mHardwareReadOnlyModeVolumeSettingsRef = outputs.mHardwareReadOnlyModeVolumeSettingsRef;
  volumes.mEmptyVolumeSettings = &outputs.mEmptyVolumeSettings;
  volumes.mHardwareReadOnlyVolumeSettings = &outputs.mHardwareReadOnlyVolumeSettings;
  volumes.mSoftwareMixUnityVolumeSettings = &outputs.mSoftwareMixUnityVolumeSettings;
  volumes.mHardwareReadOnlyModeVolumeSettings = &outputs.mHardwareReadOnlyModeVolumeSettings;
  // Taken from the records and not from the build, so the speaker maps follow the first stored
  // answer.
  volumes.mNembraDuckingForSpeakerEnabled = outputs.mNembraDuckingForSpeakerEnabled;
  in.mUseVariableEQVolume = inBuild.mUseVariableEQVolume;
  in.mUseMicrophoneSoftwareVolume = inBuild.mInputs->mSwitches.mMicrophoneSoftwareVolume;
  in.mUseRelativeVolumeSettings = inBuild.mUseRelativeVolumeSettings;
  in.mNembraBargeInSupported = inBuild.mBargeInSupported;
  in.mSpeakerVPAvailable = inBuild.mSpeakerVPAvailable;
  in.mVPSpeakerChannels = inBuild.mOptions.mSpeakerGraphOutputChannels;
  // The addresses of chain configurations held in the output records, not copies.
  in.mExternalSpeakerLateNightGeneral = &outputs.mExternalSpeakerLateNightGeneralChainConfig;
  in.mExternalSpeakerLateNightMovie = &outputs.mExternalSpeakerLateNightMovieChainConfig;
  in.mKestrinVoicemail = &outputs.mKestrinVoicemailChainConfig;
  in.mKestrinSpokenAudio = &outputs.mKestrinSpokenAudioChainConfig;
  return in;
}

}  // namespace

// Returns the same object on each call; the pointer has no destructor to run, so the maps also
// stay in place while the process exits.
R46ConnectionMaps& GetR46ConnectionMaps() {
  static R46ConnectionMaps* const sMaps = new R46ConnectionMaps();  // never freed: routes point into it
  return *sMaps;
}

void FillR46ConnectionMaps(R46ConnectionMaps& ioMaps, const R46MapInputs& inInputs) {
  MapFiller(ioMaps, inInputs).FillAll();
  // Set only after the last step, so an exception on the way leaves it false and the next build
  // fills again.
  ioMaps.mFilled = true;
}

void BuildR46ConnectionProperties(R46Build& ioBuild) {
  OX_PRECONDITION(kLogArea_RoutingUtilities, ioBuild.mOutputs != nullptr && ioBuild.mInputs != nullptr &&
                                                 ioBuild.mSubPorts != nullptr);
  R46ConnectionMaps& maps = GetR46ConnectionMaps();
  // Filled once per process; a build that threw part-way starts the maps again from empty.
  if (!maps.mFilled) {
    // Destroying and rebuilding in place keeps the address, so a reference taken earlier still
    // names the maps, but now empty. This also happens on the first run, where one empty object
    // replaces another.
    maps.~R46ConnectionMaps();
    new (&maps) R46ConnectionMaps();
    FillR46ConnectionMaps(maps, GatherMapInputs(ioBuild));
  }
  // Assigned last, so a throw above leaves the build's pointer as it was, and LastRowMaps refuses
  // to go on with a null one.
  ioBuild.mMaps = &maps;
}

}  // namespace ox
