// The speech recognition rows the family builders share: the car head unit, headphones and
// Bluetooth outputs that carry the voice assistant's alternate devices, each in every mode but
// 'vhst' and again for 'vhst', ending with the display or the speaker. Builder thread only.
#pragma once

#include "routing/model/ConnectionPropertiesMap.h"
#include "routing/settings/FamilyRouteRow.h"
#include "routing/settings/RouteRowConditions.h"

namespace ox {

// The port configurations the rows point at; each must live for the process.
struct FamilySpeechRowMaps {
  const ConnectionPropertiesMap& mSystemOutput;          // 'psto'
  const ConnectionPropertiesMap& mSystemAudio;           // 'psto' with 'psti'
  const ConnectionPropertiesMap& mSystemInput;           // 'psti' of the car test routes
  const ConnectionPropertiesMap& mHeadphonesVolumeOnly;  // 'phpw' of the car test routes
  const ConnectionPropertiesMap& mWiredMicrophone;       // 'pmwi' of the car test routes
  const ConnectionPropertiesMap& mExternalOutput;        // 'puso', 'phdm'
  const ConnectionPropertiesMap& mWiredHeadphones;       // 'phpw'
  const ConnectionPropertiesMap& mBluetoothOutput;       // 'pleo', 'phpB'
  const ConnectionPropertiesMap& mSpeaker;               // 'pspk'
};

// Begins 'cspr' and appends its rows. The ducking row joins with voice-assistant ducking for the
// speaker; tethered, the display takes the speaker's place as the last row.
void AppendFamilySpeechRecognitionRows(FamilyRouteRow& ioRow, const FamilySpeechRowMaps& inMaps,
                                       const RouteRowConditions& inConditions, bool inDuckingForSpeaker,
                                       bool inTetheredMode);

}  // namespace ox
