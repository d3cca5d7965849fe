// The middle route rows of the Q23 family: the end of the TTY call list, the record list and the
// first part of the play-and-record list. The device answers they depend on are asked at the row,
// through the functions below, so a test can stand in another device. Builder thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

class Q23RouteRow;

struct Q23MiddleRowConditions {
  // The product's own answers.
  static Q23MiddleRowConditions Product();

  std::function<bool()> mNoiseCancellationOff;     // "DisableEANC"
  std::function<uint32_t()> mSpeakerTelemetry;     // the speaker policy's telemetry value; 1: it has one
  std::function<bool()> mStereoPhone;              // stereo recording on the phone device class
  std::function<bool()> mSpeechTapStream;          // feature "talvon_requires_tap_stream"
  std::function<bool()> mBargeIn;                  // "DeviceSupportsNembraBargeIn"
  std::function<bool()> mMorvish;                  // feature "morvishEnabled"
  std::function<bool()> mCarTestRoutes;            // "EnableKestrinTesting"
  std::function<bool()> mUSBInVoiceChat;           // "AllowUSBInVoiceChat"
};

// Goes on with 'ctty' after the rows the first phase appended, then begins and fills 'crec', then
// begins 'cpar' and appends its first rows; the last phase goes on with 'cpar'.
void BuildQ23RouteRowsMiddle(Q23Build& ioBuild, const Q23MiddleRowConditions& inConditions);

// The play-and-record rows of this phase (RoutingSettings_Q23_RowsPlayAndRecord.cpp); 'cpar'
// must be the row's current category.
void AppendQ23PlayAndRecordRowsFirst(Q23RouteRow& ioRow, const Q23ConnectionMaps& inMaps,
                                     const Q23MiddleRowConditions& inConditions);

}  // namespace ox
