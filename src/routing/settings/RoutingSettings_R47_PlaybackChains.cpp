#include "routing/settings/RoutingSettings_R47_PlaybackChains.h"

#include <initializer_list>
#include <string>
#include <utility>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "dsp/TuningPListMgr.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "product/SpeakerPolicyDatabase.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"
#include "volume/VolumeControl.h"

namespace ox {

namespace {

using corvail::FourCC;
using R = R47PlaybackRecords;

constexpr uint32_t kQ125SpeakerChainType = 2;
constexpr uint32_t kQ125SpeakerProtectionType = 1;
constexpr uint32_t kMeasurementChainType = 22;
constexpr uint32_t kRawChainType = 30;

// The software volume modes of the descriptions.
ExtendedVolumeDescription Mixed(float inMinimum, float inMaximum) {
  return MakeExtendedVolumeDescription(SoftwareHardwareMix, inMinimum, inMaximum);
}
ExtendedVolumeDescription ReadOnly(boost::optional<float> inMinimum, boost::optional<float> inMaximum) {
  return MakeExtendedVolumeDescription(HardwareOnlyReadOnly, inMinimum, inMaximum);
}

// One built-in speaker chain: where it goes, its strip suffix, chain type and volume strategy,
// and, for the closed-loop lookup, its volume unit sub-type. The raw chain runs over the
// measurement strip.
struct SpeakerChain {
  DSPChainConfig R::*mChain;
  const char* mSuffix;
  uint32_t mType;
  uint32_t mStrategy;
  uint32_t mVolumeUnit;
};

// How this build asks for its built-in speaker chains.
struct SpeakerLookup {
  bool mOpenLoop = false;
  uint32_t mProtectionType = 0;  // closed loop only
};

// Built whole into a local first, so a lookup that throws leaves the record's chain empty.
void BuildSpeakerChain(const R47Build& inBuild, const SpeakerLookup& inLookup, const SpeakerChain& inChain,
                       R47PlaybackRecords& ioRecords) {
  const std::string strip = inBuild.mModelCode + inChain.mSuffix;
  const TL::QB::StringRef folder = TL::QB::MakeString(inBuild.mHardwareModelName.c_str());
  DSPChainConfig chain;
  if (inLookup.mOpenLoop) {
    const std::string protection = inBuild.mModelCode + "-mrfx-spp2-qrnl";
    GetBuiltInSpeakerDSPChain_OpenLoop(chain, inChain.mType, strip.c_str(), folder.get(), inBuild.mTunings.get(),
                                       inChain.mStrategy, protection.c_str());
  } else {
    const std::string protection = inBuild.mModelCode + "-mrfx-spp3-qrnl";
    GetBuiltInSpeakerDSPChain(chain, inChain.mType, strip.c_str(), folder.get(), inBuild.mTunings.get(),
                              inLookup.mProtectionType, inChain.mStrategy, protection.c_str(), inChain.mVolumeUnit,
                              0u);
  }
  ioRecords.*inChain.mChain = std::move(chain);
}

void BuildSpeakerChains(const R47Build& inBuild, const SpeakerLookup& inLookup,
                        std::initializer_list<SpeakerChain> inChains, R47PlaybackRecords& ioRecords) {
  for (const SpeakerChain& chain : inChains) {
    BuildSpeakerChain(inBuild, inLookup, chain, ioRecords);
    if (chain.mChain == &R::sSpeakerRawChain) ioRecords.sSpeakerMeasurementCopyChain = ioRecords.sSpeakerMeasurementChain;
  }
}

void BuildBuiltInSpeakerChains(const R47Build& inBuild, R47PlaybackRecords& ioRecords) {
  const uint32_t mdp2 = FourCC("mdp2");
  if (inBuild.mQ125) {
    const SpeakerLookup lookup{false, kQ125SpeakerProtectionType};
    const uint32_t t = kQ125SpeakerChainType;
    BuildSpeakerChains(inBuild, lookup,
                       {{&R::sSpeakerGeneralChain, "_speaker_general", t, 2, mdp2},
                        {&R::sSpeakerLateNightGeneralChain, "_speaker_latenight_general", t, 2, mdp2},
                        {&R::sSpeakerMovieChain, "_speaker_movie", t, 2, mdp2},
                        {&R::sSpeakerLateNightMovieChain, "_speaker_latenight_movie", t, 2, mdp2},
                        {&R::sSpeakerMeasurementChain, "_speaker_measurement", kMeasurementChainType, 1, mdp2},
                        {&R::sSpeakerRawChain, "_speaker_measurement", kRawChainType, 1, mdp2},
                        {&R::sSpeakerRingtoneChain, "_speaker_ringtone", t, 2, mdp2}},
                       ioRecords);
    return;
  }
  const RoutingSettingsOptions& options = inBuild.mOptions;
  if (options.mUseSpeakerProtectionUnit2.Value()) {
    const SpeakerLookup lookup{true, 0};
    BuildSpeakerChains(inBuild, lookup,
                       {{&R::sSpeakerGeneralChain, "_speaker_general", 0, 2, 0},
                        {&R::sSpeakerLateNightGeneralChain, "_speaker_latenight_general", 0, 2, 0},
                        {&R::sSpeakerMovieChain, "_speaker_movie", 0, 2, 0},
                        {&R::sSpeakerLateNightMovieChain, "_speaker_latenight_movie", 0, 2, 0},
                        {&R::sSpeakerMeasurementChain, "_speaker_measurement", kMeasurementChainType, 1, 0},
                        {&R::sSpeakerRawChain, "_speaker_measurement", kRawChainType, 1, 0},
                        // The ringtone keeps its level: no volume stage of its own.
                        {&R::sSpeakerRingtoneChain, "_speaker_ringtone", 0, 0, 0}},
                       ioRecords);
    return;
  }
  const uint32_t type = options.mSpeakerGeneralChainType.value();
  const uint32_t unit = options.mSpeakerProcessingSubType.Value();
  const SpeakerLookup lookup{false, GetSpeakerPolicyDatabase().speakerProtectionType};
  BuildSpeakerChains(inBuild, lookup,
                     {{&R::sSpeakerGeneralChain, "_speaker_general", type, 2, unit},
                      {&R::sSpeakerLateNightGeneralChain, "_speaker_latenight_general", type, 2, unit},
                      {&R::sSpeakerMovieChain, "_speaker_movie", type, 2, unit},
                      {&R::sSpeakerLateNightMovieChain, "_speaker_latenight_movie", type, 2, unit},
                      {&R::sSpeakerRingtoneChain, "_speaker_ringtone", type, 2, unit},
                      {&R::sSpeakerMeasurementChain, "_speaker_measurement", kMeasurementChainType, 1, mdp2},
                      {&R::sSpeakerRawChain, "_speaker_measurement", kRawChainType, 1, mdp2}},
                     ioRecords);
}

void BuildAccessoryChains(const R47Build& inBuild, R47PlaybackRecords& ioRecords) {
  TuningPListMgr* tunings = inBuild.mTunings.get();
  GetExternalSpeakerLateNightDSPChains(ioRecords.sExternalSpeakerLateNightGeneralChain,
                                       ioRecords.sExternalSpeakerLateNightMovieChain, tunings);
  ioRecords.sWirelessHeadsetPlaybackChainSet = MakeHeadsetChainSettings(tunings);
  ioRecords.sHeadsetVolumeLimitChainSet = MakeHeadsetVolumeLimitSettings(tunings);
  GetKestrinDSPChains(ioRecords.sKestrinVoicemailChain, ioRecords.sKestrinSpokenAudioChain, tunings);
}

void TakeSpeakerMaxima(R47Build& ioBuild) {
  const RoutingSettingsOptions& options = ioBuild.mOptions;
  if (ioBuild.mQ125) {
    ioBuild.mMaxSpeakerVolumeDecibels = Option<float>(options.mSpeakerMaximumVolumeDB.Value());
    ioBuild.mMaxSpeakerVolumeDecibelsAlt = Option<float>(options.mSpeakerVPMaximumVolumeDB.Value());
  } else {
    ioBuild.mMaxSpeakerVolumeDecibels = options.mSpeakerMaximumVolumeDB;
    ioBuild.mMaxSpeakerVolumeDecibelsAlt = options.mSpeakerVPMaximumVolumeDB;
  }
  float decibels = 0.0f;
  if (RunTimeDefaults::GetMaxSpeakerVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum speaker volume of %f dB", static_cast<double>(decibels));
    ioBuild.mMaxSpeakerVolumeDecibels = Option<float>(decibels);
    ioBuild.mMaxSpeakerVolumeDecibelsAlt = Option<float>(decibels);
  }
}

void TakeWiredHeadphoneLevels(R47Build& ioBuild) {
  float decibels = -2.0f;
  if (RunTimeDefaults::GetMaxWiredHeadphonesVoiceChatVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using maximum wired headphones voice chat volume of %f dB",
                   static_cast<double>(decibels));
  }
  ioBuild.mMaxWiredHeadphonesVoiceChatVolumeDecibels = decibels;
  decibels = -58.0f;
  if (RunTimeDefaults::GetMinWiredHeadphonesVoiceChatVolumeDecibels(decibels)) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Using minimum wired headphones voice chat volume of %f dB",
                   static_cast<double>(decibels));
  }
  ioBuild.mMinWiredHeadphonesVoiceChatVolumeDecibels = decibels;
}

}  // namespace

R47PlaybackRecords::R47PlaybackRecords(bool inQ125)
    : sReadOnlyHardwareVolumeDescription(ReadOnly(-96.0f, 0.0f)),
      sMixedVolumeDescription(Mixed(0.0f, 0.0f)),
      sReadOnlyHardwareModeDescription(ReadOnly(boost::none, boost::none)),
      sSpeakerVolumeDescription(new ExtendedVolumeDescription()),
      sHeadphonesVolumeDescription(new ExtendedVolumeDescription()),
      sHeadphonesReadOnlyModeDescription(new ExtendedVolumeDescription()),
      sSpeakerEmptyVolumeDescription(inQ125 ? new ExtendedVolumeDescription() : nullptr) {}

R47PlaybackRecords::~R47PlaybackRecords() {
  delete sSpeakerVolumeDescription;
  delete sHeadphonesVolumeDescription;
  delete sHeadphonesReadOnlyModeDescription;
  delete sSpeakerEmptyVolumeDescription;
}

R47PlaybackRecords& GetR47PlaybackRecords(bool inQ125) {
  // Never freed: port configurations and routes point into them.
  static R47PlaybackRecords* sR47 = new R47PlaybackRecords(false);
  static R47PlaybackRecords* sQ125 = new R47PlaybackRecords(true);
  return inQ125 ? *sQ125 : *sR47;
}

void BuildR47PlaybackChains(R47Build& ioBuild) {
  if (ioBuild.mPlayback == nullptr) ioBuild.mPlayback = &GetR47PlaybackRecords(ioBuild.mQ125);
  R47PlaybackRecords& records = *ioBuild.mPlayback;
  if (RunTimeDefaults::DisableOutputProcessing()) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Output processing disabled");
    ioBuild.mOutputProcessing = false;
    ioBuild.mMaxSpeakerVolumeDecibels = Option<float>(0.0f);
    ioBuild.mMaxSpeakerVolumeDecibelsAlt = Option<float>(0.0f);
    ioBuild.mMaxWiredHeadphonesVoiceChatVolumeDecibels = 0.0f;
    ioBuild.mMinWiredHeadphonesVoiceChatVolumeDecibels = -58.0f;
    return;
  }
  *records.sSpeakerVolumeDescription = Mixed(0.0f, 0.0f);
  TakeSpeakerMaxima(ioBuild);
  *records.sHeadphonesVolumeDescription = Mixed(-30.0f, 2.0f);
  *records.sHeadphonesReadOnlyModeDescription = ReadOnly(boost::none, boost::none);
  TakeWiredHeadphoneLevels(ioBuild);
  BuildBuiltInSpeakerChains(ioBuild, records);
  BuildAccessoryChains(ioBuild, records);
}

}  // namespace ox
