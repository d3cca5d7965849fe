// The output side's chains: the built-in speaker per use with its protection, then the external
// speaker, headset, car and volume-only chains.
#include <string>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_Q23_Outputs.h"
#include "product/SpeakerPolicyDatabase.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;
using R = Q23OutputRecords;

constexpr uint32_t kOwnAlarmChain = 2;  // the speaker policy's alarm value that asks for its own chain

// The order in which the protection chain goes into the pairs.
constexpr Q23SpeakerChainPair R::*kProtectedPairs[] = {
    &R::mSpeakerGeneral, &R::mSpeakerLateNightGeneral, &R::mSpeakerMovie,   &R::mSpeakerLateNightMovie,
    &R::mSpeakerMeasurement, &R::mSpeakerRaw,          &R::mSpeakerMeasurementCopy, &R::mSpeakerAlarm,
    &R::mSpeakerRingtone, &R::mSpeakerVoiceAssistant,
};

void CopyProtectionIntoPairs(Q23OutputRecords& ioRecords) {
  for (Q23SpeakerChainPair R::*pair : kProtectedPairs) (ioRecords.*pair)[1] = ioRecords.mSpeakerProtection;
}

void CopyUseChain(Q23OutputRecords& ioRecords, Q23SpeakerChainPair R::*inFrom, Q23SpeakerChainPair R::*inTo) {
  (ioRecords.*inTo)[0] = (ioRecords.*inFrom)[0];
}

void BuildGraphSpeakerChains(const Q23Build& inBuild, Q23OutputRecords& ioRecords, uint32_t inProtectionType) {
  const auto chain = [&](const char* name) {
    return DSPGraphConfigData::GetDSPChainConfig(inBuild.mGraphConfigurationTable, name, inBuild.mGraphConfiguration);
  };
  ioRecords.mSpeakerGeneral[0] = chain("speaker_general");
  ioRecords.mSpeakerLateNightGeneral[0] = chain("speaker_latenight_general");
  ioRecords.mSpeakerMovie[0] = chain("speaker_movie");
  ioRecords.mSpeakerLateNightMovie[0] = chain("speaker_latenight_movie");
  ioRecords.mSpeakerAlarm[0] = chain("speaker_alarm");
  ioRecords.mSpeakerMeasurement[0] = chain("speaker_measurement");
  ioRecords.mSpeakerRaw[0] = chain("speaker_raw");
  CopyUseChain(ioRecords, &R::mSpeakerMeasurement, &R::mSpeakerMeasurementCopy);
  ioRecords.mSpeakerRingtone[0] = chain("speaker_ringtone");
  if (inBuild.mDuckingForSpeaker) {
    ioRecords.mSpeakerVoiceAssistant[0] = chain("speaker_nembra");
  } else {
    CopyUseChain(ioRecords, &R::mSpeakerGeneral, &R::mSpeakerVoiceAssistant);
  }
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Using GraphConfig Map, speakerProtectionType = %d",
              static_cast<int>(inProtectionType));
  if (inProtectionType != kSpeakerProtectionType_ClosedLoopHost) return;
  OX_PRECONDITION(kLogArea_RoutingUtilities,
                  inBuild.mProtectionGraphConfiguration && inBuild.mProtectionGraphConfigurationTable);
  ioRecords.mSpeakerProtection =
      DSPGraphConfigData::GetDSPChainConfig(*inBuild.mProtectionGraphConfigurationTable, "speaker_protection",
                                 *inBuild.mProtectionGraphConfiguration);
  CopyProtectionIntoPairs(ioRecords);
}

// The options' speaker chain types of the five groups.
struct SpeakerChainTypes {
  uint32_t mGeneral, mMovie, mMeasurement, mRaw, mRingtone;
};

boost::optional<SpeakerChainTypes> ReadSpeakerChainTypes(const RoutingSettingsOptions& inOptions) {
  const boost::optional<uint32_t>* const types[] = {&inOptions.mSpeakerGeneralChainType,
                                                    &inOptions.mSpeakerMovieChainType,
                                                    &inOptions.mSpeakerMeasurementChainType,
                                                    &inOptions.mSpeakerRawChainType,
                                                    &inOptions.mSpeakerRingtoneChainType};
  for (const boost::optional<uint32_t>* type : types) {
    if (!*type) return boost::none;
  }
  return SpeakerChainTypes{*inOptions.mSpeakerGeneralChainType, *inOptions.mSpeakerMovieChainType,
                           *inOptions.mSpeakerMeasurementChainType, *inOptions.mSpeakerRawChainType,
                           *inOptions.mSpeakerRingtoneChainType};
}

uint32_t ValueOrZero(const Option<uint32_t>& inValue) { return inValue ? inValue.Value() : 0u; }

// One row of the strip tables; a null chain-type member makes the row a copy of the general pair.
struct StripRow {
  Q23SpeakerChainPair R::*mPair;
  uint32_t SpeakerChainTypes::*mType;
  const char* mFirstStrip;
  const char* mSecondStrip;
  uint32_t mStrategy;
};

bool RowIsCopyOfGeneral(const StripRow& inRow, const Q23Build& inBuild, uint32_t inAlarmValue) {
  if (inRow.mPair == &R::mSpeakerAlarm) return inAlarmValue != kOwnAlarmChain;
  if (inRow.mPair == &R::mSpeakerVoiceAssistant) return inRow.mType == nullptr || !inBuild.mDuckingForSpeaker;
  return false;
}

void BuildStripSpeakerChains(const Q23Build& inBuild, Q23OutputRecords& ioRecords, uint32_t inProtectionType,
                             uint32_t inAlarmValue) {
  const boost::optional<SpeakerChainTypes> types = ReadSpeakerChainTypes(inBuild.mOptions);
  if (!types) {
    OX_LOG_ERROR(kLogArea_RoutingUtilities, "The options name no speaker chain types; the speaker chains stay empty");
    return;
  }
  const bool closedLoop = inProtectionType == kSpeakerProtectionType_ClosedLoop ||
                          inProtectionType == kSpeakerProtectionType_ClosedLoopHost;
  if (!closedLoop && inProtectionType != kOpenLoop) {
    OX_ASSERT(kLogArea_RoutingUtilities, false, "Unexpected speaker protection type: %u", inProtectionType);
    return;
  }
  using T = SpeakerChainTypes;
  static const StripRow kClosedLoopRows[] = {
      {&R::mSpeakerGeneral, &T::mGeneral, "_speaker_general", "_speaker_general", 2},
      {&R::mSpeakerLateNightGeneral, &T::mGeneral, "_speaker_general", "_speaker_latenight_general", 2},
      {&R::mSpeakerMovie, &T::mMovie, "_speaker_general", "_speaker_movie", 2},
      {&R::mSpeakerLateNightMovie, &T::mMovie, "_speaker_general", "_speaker_latenight_movie", 2},
      {&R::mSpeakerAlarm, &T::mGeneral, "_speaker_general", "_speaker_alarm", 2},
      {&R::mSpeakerMeasurement, &T::mMeasurement, "_speaker_measurement", "_speaker_measurement", 1},
      {&R::mSpeakerRaw, &T::mRaw, "_speaker_raw", "_speaker_measurement", 1},
      {&R::mSpeakerRingtone, &T::mRingtone, "_speaker_general", "_speaker_ringtone", 2},
      {&R::mSpeakerVoiceAssistant, &T::mGeneral, "_speaker_general", "_speaker_nembra", 2},
  };
  static const StripRow kOpenLoopRows[] = {
      {&R::mSpeakerGeneral, &T::mGeneral, nullptr, "_speaker_general", 2},
      {&R::mSpeakerLateNightGeneral, &T::mGeneral, nullptr, "_speaker_latenight_general", 2},
      {&R::mSpeakerMovie, &T::mMovie, nullptr, "_speaker_movie", 2},
      {&R::mSpeakerLateNightMovie, &T::mMovie, nullptr, "_speaker_latenight_movie", 2},
      {&R::mSpeakerAlarm, &T::mGeneral, nullptr, "_speaker_alarm", 2},
      {&R::mSpeakerMeasurement, &T::mMeasurement, nullptr, "_speaker_measurement", 1},
      {&R::mSpeakerRaw, &T::mRaw, nullptr, "_speaker_measurement", 1},
      {&R::mSpeakerRingtone, &T::mRingtone, nullptr, "_speaker_ringtone", 0},
      {&R::mSpeakerVoiceAssistant, nullptr, nullptr, nullptr, 0},
  };
  const std::string& model = inBuild.mModelCode;
  const std::string presetName = model + (closedLoop ? "-mrfx-spp3-qrnl" : "-mrfx-spp2-qrnl");
  const RoutingSettingsOptions& options = inBuild.mOptions;
  const TL::QB::StringRef folder = TL::QB::MakeString(inBuild.mTuningDirectory.c_str());
  for (const StripRow& row : closedLoop ? kClosedLoopRows : kOpenLoopRows) {
    if (RowIsCopyOfGeneral(row, inBuild, inAlarmValue)) {
      CopyUseChain(ioRecords, &R::mSpeakerGeneral, row.mPair);
      continue;
    }
    DSPChainConfig& target = (ioRecords.*row.mPair)[0];
    const uint32_t chainType = (*types).*row.mType;
    if (closedLoop) {
      GetBuiltInSpeakerDSPGraph(target, chainType, model + row.mFirstStrip, model + row.mSecondStrip, folder.get(),
                                inBuild.mTunings.get(), inProtectionType, presetName,
                                ValueOrZero(options.mSpeakerGraphInputChannels),
                                ValueOrZero(options.mSpeakerGraphOutputChannels),
                                ValueOrZero(options.mSpeakerGraphTelemetryChannels), row.mStrategy, FourCC("mdp2"), 0,
                                true);
    } else {
      GetBuiltInSpeakerDSPChain_OpenLoop(target, chainType, (model + row.mSecondStrip).c_str(), folder.get(),
                                         inBuild.mTunings.get(), row.mStrategy, presetName.c_str());
    }
    if (row.mPair == &R::mSpeakerRaw) CopyUseChain(ioRecords, &R::mSpeakerMeasurement, &R::mSpeakerMeasurementCopy);
  }
  if (inProtectionType != kSpeakerProtectionType_ClosedLoopHost) return;
  OX_PRECONDITION(kLogArea_RoutingUtilities,
                  IsNembraDuckingForSpeakerEnabled() || tellix::IsFeatureEnabled("Orvex", "spp_hal_graph"));
  GetSpeakerProtectionDSPGraphForHAL(ioRecords.mSpeakerProtection, "speaker_hal", folder.get(), inBuild.mTunings.get(),
                                     0, 0, 0);
  CopyProtectionIntoPairs(ioRecords);
}

}  // namespace

void BuildQ23SpeakerChains(const Q23Build& inBuild, const SpeakerPolicyDatabase& inPolicy,
                           Q23OutputRecords& ioRecords) {
  if (inBuild.mGraphMode) {
    BuildGraphSpeakerChains(inBuild, ioRecords, inPolicy.speakerProtectionType);
  } else {
    // The policy's layout value is the alarm value: 2 gives the alarm use its own chain.
    BuildStripSpeakerChains(inBuild, ioRecords, inPolicy.speakerProtectionType, inPolicy.speakerLayout);
  }
}

void BuildQ23AccessoryChains(const Q23Build& inBuild, Q23OutputRecords& ioRecords) {
  TuningPListMgr* tunings = inBuild.mTunings.get();
  if (inBuild.mGraphMode) {
    GetExternalSpeakerLateNightDSPGraphs(ioRecords.mExternalSpeakerGeneral, ioRecords.mExternalSpeakerMovie, tunings);
  } else {
    GetExternalSpeakerLateNightDSPChains(ioRecords.mExternalSpeakerGeneral, ioRecords.mExternalSpeakerMovie, tunings);
  }
  ioRecords.mHeadsetVolumeLimitChains = MakeHeadsetVolumeLimitSettings(tunings);

  const bool graphs = inBuild.mGraphBasedAccessories;
  ioRecords.mHeadsetPlaybackChains = graphs ? MakeHeadsetGraphSettings(tunings) : MakeHeadsetChainSettings(tunings);
  ioRecords.mVolumeOnly = ioRecords.mHeadsetPlaybackChains.mVolumeOnly;
  if (graphs) {
    GetKestrinDSPGraphs(ioRecords.mCarVoicemail, ioRecords.mCarSpokenAudio, tunings);
  } else {
    GetKestrinDSPChains(ioRecords.mCarVoicemail, ioRecords.mCarSpokenAudio, tunings);
  }
}

}  // namespace ox
