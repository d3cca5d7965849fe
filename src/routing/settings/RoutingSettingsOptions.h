// The per-product choices that one option preset and the product's own values fill and one model
// builder reads. A value type built, filled and read on the thread that builds the routing
// database; nothing keeps it afterwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "dsp/DSPGraphConfigData.h"
#include "device/AlternateDeviceOptions.h"
#include "utilities/Option.h"
#include "utilities/TolvaneQB.h"

namespace ox {


// The number of built-in microphones the capability service reports; 0 without an answer. Asked
// once per process; a malformed answer throws ("Could not construct" for no number, "Could not
// convert" for an unreadable one) and the next call asks again.
uint32_t GetMicrophoneCount();

// Values reach the record in layers: the initializers below, then the shared helpers, then the
// product's own assignments. AssignOption replaces what an option held, so the last write counts
// and a shared helper has to run before the product values that differ from it. A field without an
// initializer carries no choice until a product assigns one.
struct RoutingSettingsOptions {
  // The defaults below; asks GetMicrophoneCount and throws what it throws.
  RoutingSettingsOptions();

  // Microphones and switches.
  Option<uint32_t> mOmniMicDataSource;
  Option<uint32_t> mMicFIRFilterElement;
  // Starts as the count the device reports, set by the constructor. A product may replace it with
  // a fixed number: product 40 stores 0, product 82 stores 5.
  Option<uint32_t> mMicrophoneCount;
  std::vector<uint32_t> mOmniMicNumbers;
  // Kept in the order given, which differs between products: 66 stores {2, 1} and 67 stores {1,
  // 2}. Sorting the list would lose that difference.
  std::vector<uint32_t> mBeamformerMicNumbers;
  Option<bool> mEnableExtraRouteConfiguration;
  Option<bool> mUseMixedVolumeOverride;
  Option<bool> mPhonePresetSwitchC;
  Option<bool> mUseAlternateSubPortConfiguration;
  Option<bool> mInputSwitchA;
  Option<bool> mInputSwitchB;
  Option<bool> mSupportsMulticamRecording;
  Option<bool> mPhonePresetSwitchH;
  // On unless a product turns it off. Products 67 and 68 do so while still storing a type in
  // mSpeakerVPChainType, so a stored type alone doesn't mean the chain is wanted.
  Option<bool> mUseSpeakerVPChain{true};
  Option<bool> mUseDSPGraphs{false};
  // A set, so a mode that two helpers add is held once.
  std::set<uint32_t> mModes;
  // Plain flags, unlike the options above: false stands both for never assigned and for switched
  // off.
  bool mUseMicNumberLists = false;
  bool mReservedFlag = false;
  bool mSpareFlag = false;
  AlternateDeviceOptions deviceOptions;  // the optional alternate virtual devices' switches

  // Volume ranges and gains, dB.
  Option<float> mReceiverUnprocessedMinimumVolumeDB{-24.0f};
  Option<float> mHearingAidUnprocessedMinimumVolumeDB{-24.0f};
  Option<float> mUnprocessedMaximumVolumeDB{0.0f};
  Option<float> mDefaultModeDeviceVolumeDB{-8.0f};
  // Each minimum and maximum is a separate field and the record doesn't compare them, so a product
  // that changes one has to keep the pair in order.
  Option<float> mSpeakerMinimumVolumeDB{-58.0f};
  Option<float> mSpeakerMaximumVolumeDB{0.0f};
  Option<float> mSpeakerVPMinimumVolumeDB{-58.0f};
  Option<float> mSpeakerVPMaximumVolumeDB{0.0f};
  Option<float> mSpeakerUnprocessedMinimumVolumeDB{-24.0f};
  Option<float> mSpeakerUnprocessedMaximumVolumeDB{0.0f};
  Option<float> mSpeakerAlertMinimumVolumeDB{-58.0f};
  Option<float> mSpeakerAlertMaximumVolumeDB{0.0f};
  Option<float> mReceiverMinimumVolumeDB{-58.0f};
  Option<float> mReceiverMaximumVolumeDB{-9.0f};
  Option<float> mReceiverSecondaryMinimumVolumeDB{-58.0f};
  Option<float> mReceiverUnprocessedMaximumVolumeDB{0.0f};
  Option<float> mReceiverSecondaryMaximumVolumeDB{-9.0f};
  Option<float> mHearingAidMinimumVolumeDB{-58.0f};
  Option<float> mHearingAidMaximumVolumeDB{-9.0f};
  Option<float> mHearingAidSecondaryMinimumVolumeDB{-58.0f};
  Option<float> mHearingAidUnprocessedMaximumVolumeDB{0.0f};
  Option<float> mHearingAidSecondaryMaximumVolumeDB{-9.0f};
  Option<float> mHeadsetLimitedMaximumVolumeDB{-26.0f};
  Option<float> mMixedVolumeMaximumDB{2.0f};
  Option<bool> mMixedVolumeOverrideEnabled{false};
  Option<bool> mOutputSwitchB{false};
  Option<float> mMicGeneralGainDB{0.0f};
  Option<float> mMicVoiceMessagesGainDB{0.0f};
  Option<float> mMicVoiceRecognitionGainDB{25.0f};
  Option<float> mMicVideoRecordingGainDB{0.0f};
  Option<float> mMicHearingAccessibilityGainDB{12.0f};
  Option<float> mMicMeasurementGainDB{12.0f};
  Option<float> mMicUnprocessedGainDB{12.0f};
  // With the maximum below, the default range is -6 to 32 dB. The top-microphone tablets lower
  // just the minimum, which gives -32 to 32 dB.
  Option<float> mMicInputVolumeMinimumDB{-6.0f};
  Option<float> mMicInputVolumeMaximumDB{32.0f};
  Option<float> mInputMixedVolumeMaximumDB{32.0f};
  Option<float> mMicVoiceAssistantGainDB{10.0f};
  Option<float> mInputMixedVolumeOffsetDB{0.0f};
  Option<float> mMicChainGainDB{0.0f};
  Option<bool> mInputMixedVolumeEnabled{false};
  // Independent of the range above: product 54 sets a minimum of -96 dB and leaves this switch
  // off.
  Option<bool> mMicInputVolumeEnabled{false};

  // Presets, chain types, names and sample-rate conversion.
  std::optional<DSPGraphConfigCommonData> mChainPresetLocation;
  std::optional<ChainPresetMap> mChainPresets;
  std::optional<DSPGraphConfigCommonData> mSpeakerProtectionPresetLocation;
  // Products 90 and 91 take this and its location from one SpeakerProtectionChainPresets record,
  // which keeps the preset and its folders matched.
  std::optional<ChainPresetMap> mSpeakerProtectionPresets;
  Option<uint32_t> mSpeakerProcessingSubType;
  Option<uint32_t> mSpeakerGraphInputChannels;
  Option<uint32_t> mSpeakerGraphOutputChannels;
  Option<uint32_t> mSpeakerGraphTelemetryChannels;
  // The speaker chain types are alternatives to ready-made presets: products 75, 76, 90 and 91
  // assign none of them and fill mChainPresets instead.
  boost::optional<uint32_t> mSpeakerGeneralChainType;
  boost::optional<uint32_t> mSpeakerMeasurementChainType;
  boost::optional<uint32_t> mSpeakerRawChainType;
  boost::optional<uint32_t> mSpeakerMovieChainType;
  boost::optional<uint32_t> mSpeakerChainType5;
  boost::optional<uint32_t> mSpeakerVPChainType;
  boost::optional<uint32_t> mSpeakerRingtoneChainType;
  boost::optional<uint32_t> mSpeakerChainType8;
  boost::optional<uint32_t> mSpeakerChainType9;
  boost::optional<uint32_t> mSpeakerChainType10;
  boost::optional<uint32_t> mSpeakerChainType11;
  boost::optional<uint32_t> mSpeakerVolumeUnit;  // empty counts as 0
  bool mSpeakerGraphOrientation = true;
  Option<uint32_t> mMicOcnsDbocValue;
  boost::optional<uint32_t> mOmniMicGeneralChainType;
  boost::optional<uint32_t> mOmniMicMeasurementChainType;
  boost::optional<uint32_t> mOmniMicHearingAccessibilityChainType;
  boost::optional<uint32_t> mOmniMicVideoRecordingChainType;
  Option<bool> mSuppressVoiceRecognitionSwitch;
  Option<uint32_t> mVoiceRecognitionMicChannels;
  // Derived from the microphone and reference channel counts beside it, so it has to be worked out
  // again whenever either of them changes.
  Option<uint32_t> mVoiceRecognitionChannels;
  Option<uint32_t> mVoiceRecognitionReferenceChannels;
  Option<uint32_t> mSpareOption2;
  Option<uint32_t> mSpareOption3;
  boost::optional<uint32_t> mBeamformedMicVoiceRecognitionChainType;
  // The tablets' shared helper stores the same number here and in mOmniMicGeneralChainType;
  // product 54 then changes this one to 17 and leaves the omni type at 28.
  boost::optional<uint32_t> mBeamformedMicGeneralChainType;
  boost::optional<uint32_t> mBeamformedMicVoiceMessagesChainType;
  boost::optional<uint32_t> mBeamformedMicMeasurementChainType;
  boost::optional<uint32_t> mExternalMicGeneralChainType;  // empty counts as 0
  Option<uint32_t> mSpareOption4;
  boost::optional<std::string> mTuningModelCode;
  boost::optional<std::string> mOmniMicGeneralStripSuffix;
  boost::optional<std::string> mOmniMicMeasurementStripSuffix;
  boost::optional<std::string> mOmniMicHearingAccessibilityStripSuffix;
  Option<bool> mSpareSwitch1{false};
  Option<bool> mSpareSwitch2;
  std::optional<uint32_t> mSampleRateConverterOption;
  std::optional<uint32_t> mSampleRateConverterAlgorithm;
  std::optional<uint32_t> mSampleRateConverterQuality;
  Option<bool> mSecondTabletFamilySwitch;
  Option<bool> mUseSpeakerProtectionUnit2;
};

}  // namespace ox
