// Fixture chains and inputs of the R46 sub-port records, shared by the sub-port and the
// connection-property tests: every chain has one block unless named otherwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvail/FourCC.h"
#include "KeptRecords.h"
#include "routing/settings/RoutingSettings_R46_SubPorts.h"

namespace ox {
namespace r46_fixture {

// Supplies a complete, valid set of inputs for building sub-port records, along with the chains
// those inputs point at. The chains are made once and shared, FixtureInputs hands out a fresh
// input record pointing into them, and Make turns such a record into sub-port records. A test can
// change single fields of its copy before calling Make, then compare chain pointers in the result
// with the members of Chains().
constexpr uint32_t kOmni = corvail::FourCC("top1");

// Without a block the chain keeps its name but has an empty block list. With one, the block holds
// a single processor whose configuration is empty, which is enough for the chain to count as
// non-empty.
inline DSPChainConfig Chain(const std::string& inName, bool inWithBlock = true) {
  DSPChainConfig chain;
  chain.mName = inName;
  if (inWithBlock) chain.mBlocks.push_back(DSPBlock{std::make_shared<DSPBlockConfig>()});
  return chain;
}

// Chains that outlive the records pointing at them (the records are never freed).
struct FixtureChains {
  FixtureChains() {
    // Each entry carries its index in its name, such as "playback 0" and "limit 0", so a chain
    // taken from the wrong set or the wrong position can be recognised.
    for (size_t index = 0; index < DSPChainConfigSet::kCount; ++index) {
      playback.mConfigs[index] = Chain("playback " + std::to_string(index));
      volumeLimit.mConfigs[index] = Chain("limit " + std::to_string(index));
    }
    // The three pairs cover both chains with a block, only the first with one, and only the second
    // with one.
    speaker = {Chain("speaker use"), Chain("speaker protection")};
    unprotectedSpeaker = {Chain("speaker alone"), Chain("no protection", false)};
    emptySpeaker = {Chain("empty strip", false), Chain("protection alone")};
  }
  DSPChainConfig brennockGeneral = Chain("brennock general"), brennockVoiceMessages = Chain("brennock voice messages");
  DSPChainConfig headsetVoiceMessages = Chain("headset voice messages");
  DSPChainConfig omniGeneral = Chain("omni general"), beamGeneral = Chain("beam general");
  DSPChainConfig omniMeasurement = Chain("omni measurement"), beamMeasurement = Chain("beam measurement");
  DSPChainConfig omniVideo = Chain("omni video"), beamVideo = Chain("beam video");
  DSPChainConfig voiceRecognition = Chain("voice recognition"), beamVoiceMessages = Chain("beam voice messages");
  DSPChainConfig beamVoiceRecognition = Chain("beam voice recognition");
  DSPChainConfig hearingAccessibility = Chain("hearing accessibility"), stereo = Chain("stereo");
  DSPChainConfig variableEQ = Chain("variable EQ"), externalGeneral = Chain("external general");
  DSPChainConfig externalMovie = Chain("external movie");
  DSPChainConfig volumeOnly = Chain("volume only"), voiceAssistant = Chain("voice assistant");
  DSPChainConfig fixedGain = Chain("fixed gain");
  // These have no initializers of their own; the constructor body fills them after the named
  // chains above are made.
  DSPChainConfigSet playback, volumeLimit;
  R46SpeakerChainPair speaker, unprotectedSpeaker, emptySpeaker;
};

// Every call returns the same object, so chain addresses stay comparable across calls and tests.
// It is const because a change would reach every record that points at it.
inline const FixtureChains& Chains() {
  static const FixtureChains* const sChains = new FixtureChains();
  return *sChains;
}

// The result is a copy the caller may alter freely, but the chain pointers in it lead to the
// shared chains.
inline R46SubPortInputs FixtureInputs() {
  const FixtureChains& c = Chains();
  R46SubPortInputs in;
  in.mOmniMicSubPortType = Option<uint32_t>(kOmni);
  in.mVPOutputAllMicsSubPort = Option<bool>(false);
  // The seven microphone levels all differ (1, 2, 25, 3, 12, 13 and 14), so a level that lands in
  // the wrong sub-port shows by its value.
  in.mMicGeneralDefaultVolumeDecibels = Option<float>(1.0f);
  in.mMicVoiceDefaultVolumeDecibels = Option<float>(2.0f);
  in.mMicVoiceRecognitionDefaultVolumeDecibels = Option<float>(25.0f);
  in.mMicVideoRecordingDefaultVolumeDecibels = Option<float>(3.0f);
  in.mMicHearingAccessibilityDefaultVolumeDecibels = Option<float>(12.0f);
  in.mMicMeasurementDefaultVolumeDecibels = Option<float>(13.0f);
  in.mMicRawDefaultVolumeDecibels = Option<float>(14.0f);
  // Both minimums are -58, so a test that must tell which one was used has to change one of them
  // first.
  in.mMinSpeakerVolumeDecibels = in.mMinSpeakerVolumeDecibels2 = Option<float>(-58.0f);
  in.mAlertMinSpeakerVolumeDecibels = Option<float>(-40.0f);
  in.mAlertMaxSpeakerVolumeDecibels = Option<float>(0.0f);
  in.mBroadcastHeadphonesMaxVolumeDecibels = Option<float>(-26.0f);
  in.mMaxSpeakerVolumeA = Option<float>(0.0f);
  in.mMaxSpeakerVolumeB = Option<float>(-6.0f);
  in.mSpeakerVPAvailable = true;
  in.mBrennockMicGeneral = &c.brennockGeneral;
  in.mBrennockMicVoiceMessages = &c.brennockVoiceMessages;
  in.mHeadsetMicVoiceMessages = &c.headsetVoiceMessages;
  in.mOmniMicGeneral = &c.omniGeneral;
  in.mBeamformedMicGeneral = &c.beamGeneral;
  in.mOmniMicMeasurement = &c.omniMeasurement;
  in.mBeamformedMicMeasurement = &c.beamMeasurement;
  in.mOmniMicVideoRecording = &c.omniVideo;
  in.mBeamformedMicVideoRecording = &c.beamVideo;
  in.mMicVoiceRecognition = &c.voiceRecognition;
  in.mBeamformedMicVoiceMessages = &c.beamVoiceMessages;
  in.mBeamformedMicVoiceRecognition = &c.beamVoiceRecognition;
  in.mOmniMicHearingAccessibility = &c.hearingAccessibility;
  in.mStereoRecording = &c.stereo;
  in.mVariableEQVolume = &c.variableEQ;
  // The loop runs over the addresses of the pointer fields, so the assignment sets the fields
  // themselves. All ten get the pair in which both chains have a block; a test of the other two
  // pairs must set the field itself.
  for (const R46SpeakerChainPair** pair :
       {&in.mSpeakerGeneral, &in.mSpeakerLateNightGeneral, &in.mSpeakerMovie, &in.mSpeakerLateNightMovie,
        &in.mSpeakerMeasurement, &in.mSpeakerRaw, &in.mSpeakerMeasurementCopy, &in.mSpeakerVP, &in.mSpeakerRingtone,
        &in.mSpeakerNembra}) {
    *pair = &c.speaker;
  }
  in.mExternalSpeakerLateNightGeneral = &c.externalGeneral;
  in.mExternalSpeakerLateNightMovie = &c.externalMovie;
  in.mHeadsetVolumeLimit = &c.volumeLimit;
  in.mHeadsetPlayback = &c.playback;
  in.mHeadsetVolumeOnly = &c.volumeOnly;
  in.mHeadsetVoiceAssistantOutput = &c.voiceAssistant;
  in.mHeadsetFixedGain = &c.fixedGain;
  return in;
}

// Records stay reachable for the life of the test program, as the builder's do.
inline R46SubPortRecords& NewKeptRecords() { return oxtest::NewKeptRecord<R46SubPortRecords>(); }

// Each call fills a new record, so references from earlier calls stay valid and unchanged. The
// record is already at its final heap address when it is filled, so pointers into it made during
// the build keep their target. The caller must not delete it.
inline const R46SubPortRecords& Make(const R46SubPortInputs& inInputs) {
  R46SubPortRecords& records = NewKeptRecords();
  MakeR46SubPortRecords(records, inInputs);
  return records;
}

}  // namespace r46_fixture
}  // namespace ox
