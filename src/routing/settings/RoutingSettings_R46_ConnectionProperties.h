// The R46 connection-property maps that the route rows point at, and what they are made of. One
// process-wide record, made empty on first use and filled once by the single build on the
// builder's thread (never an IO thread, no locks); afterwards only read, for the life of the
// process, so it never moves and nothing in it is ever freed.
#pragma once

#include <cstdint>

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/model/ExtendedVolumeDescription.h"
#include "routing/model/SharedDefaultConnectionProperties.h"
#include "routing/settings/ProductDSPChainConfig.h"
#include "routing/settings/RoutingSettings_R46_SubPorts.h"

namespace ox {

struct R46ConnectionMaps {
  // The variable-EQ input 'phki'; no row points at it without variable-EQ volume.
  ConnectionPropertiesMap mVariableEQInputConnectionProperties;
  // Built-in microphone 'pmbi': in recording, in rows whose output is external (USB, Thunderbolt,
  // HDMI, DisplayPort, line out, 'plma', 'plms', car), and with the speaker, Bluetooth, wired
  // headphones or 'pscp'.
  ConnectionPropertiesMap mBuiltInMicRecordConnectionProperties;
  ConnectionPropertiesMap mBuiltInMicExternalOutputConnectionProperties;
  ConnectionPropertiesMap mBuiltInMicConnectionProperties;
  // Wired microphone 'pmwi': in recording, and everywhere else.
  ConnectionPropertiesMap mWiredMicRecordConnectionProperties;
  ConnectionPropertiesMap mWiredMicConnectionProperties;
  // Wired headphones 'phpw' in the ringtone and alarm broadcast rows, and in the emergency one.
  ConnectionPropertiesMap mBroadcastHeadphonesConnectionProperties;
  ConnectionPropertiesMap mEmergencyHeadphonesConnectionProperties;
  // Bluetooth hands-free 'phpb' in the emergency broadcast row.
  ConnectionPropertiesMap mEmergencyBluetoothHFPConnectionProperties;
  // Speaker 'pspk': ringtone and emergency broadcast rows, alarm row, the 'ciso' row, the rest.
  ConnectionPropertiesMap mRingtoneSpeakerConnectionProperties;
  ConnectionPropertiesMap mAlarmSpeakerConnectionProperties;
  ConnectionPropertiesMap mNembraSpeakerConnectionProperties;
  ConnectionPropertiesMap mSpeakerConnectionProperties;
  // HDMI, DisplayPort, USB 'puso' and 'puio', Thunderbolt, line out, 'plma', 'plms'.
  ConnectionPropertiesMap mExternalOutputConnectionProperties;
  // Wired headphones 'phpw' in ordinary rows, and in the two rows with mixed hardware and software volume.
  ConnectionPropertiesMap mWiredHeadphonesConnectionProperties;
  ConnectionPropertiesMap mWiredHeadphonesMixedVolumeConnectionProperties;
  // Bluetooth outputs 'pleo', 'phpB' and 'phpb'; 'phpB' in the 'ciso' row.
  ConnectionPropertiesMap mBluetoothOutputConnectionProperties;
  ConnectionPropertiesMap mBluetoothA2DPIsolatedConnectionProperties;

  // Shared default maps 0, 1, 2, 3, 6 and 7 (counted from 0): the broadcast rows' 'psto', and the
  // car's 'psto', 'psti' and 'psao'; null until the stage has run.
  const ConnectionPropertiesMap* mSharedConnectionProperties0Ref = nullptr;
  const ConnectionPropertiesMap* mSharedConnectionProperties1Ref = nullptr;
  const ConnectionPropertiesMap* mSharedConnectionProperties2Ref = nullptr;
  const ConnectionPropertiesMap* mSharedConnectionProperties3Ref = nullptr;
  const ConnectionPropertiesMap* mSharedConnectionProperties6Ref = nullptr;
  const ConnectionPropertiesMap* mSharedConnectionProperties7Ref = nullptr;

  bool mFilled = false;  // filled once per process
};

// The process's record, empty until the build fills it.
R46ConnectionMaps& GetR46ConnectionMaps();

// The frame's volume settings the maps file. Each must be set where a map uses it (the
// variable-EQ and relative ones only under their switches).
struct R46MapVolumes {
  const ExtendedVolumeDescription* mVariableEQVolumeSettingsRef = nullptr;
  const ExtendedVolumeDescription* mRelativeVolumeSettingsRef = nullptr;
  const ExtendedVolumeDescription* mSoftwareMixUnityVolumeSettingsRef = nullptr;
  const ExtendedVolumeDescription* mMixedVolumeSettingsRef = nullptr;
  const ExtendedVolumeDescription* mHardwareReadOnlyModeVolumeSettingsRef = nullptr;
  const ExtendedVolumeDescription* mEmptyVolumeSettings = nullptr;
  const ExtendedVolumeDescription* mHardwareReadOnlyVolumeSettings = nullptr;
  const ExtendedVolumeDescription* mSoftwareMixUnityVolumeSettings = nullptr;
  const ExtendedVolumeDescription* mHardwareReadOnlyModeVolumeSettings = nullptr;
  bool mNembraDuckingForSpeakerEnabled = false;  // the speaker's software-mix volume as type 1, else 0
};

struct R46MapInputs {
  const R46SubPortRecords* mSubPorts = nullptr;
  R46MapVolumes mVolumes;
  bool mUseVariableEQVolume = false;
  bool mUseMicrophoneSoftwareVolume = false;
  bool mUseRelativeVolumeSettings = false;
  bool mNembraBargeInSupported = false;
  bool mSpeakerVPAvailable = false;
  Option<uint32_t> mVPSpeakerChannels;  // required by the speaker map without the VP strip
  // The four configurations the shared default maps are built from.
  const DSPChainConfig* mExternalSpeakerLateNightGeneral = nullptr;
  const DSPChainConfig* mExternalSpeakerLateNightMovie = nullptr;
  const DSPChainConfig* mKestrinVoicemail = nullptr;
  const DSPChainConfig* mKestrinSpokenAudio = nullptr;
};

// Fills every map of an empty record in the stage's order; a null value the maps need fails the
// precondition.
void FillR46ConnectionMaps(R46ConnectionMaps& ioMaps, const R46MapInputs& inInputs);

}  // namespace ox
