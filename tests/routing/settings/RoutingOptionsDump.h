// A text dump of a routing options record for golden files: every field in declaration order with
// its engagement ("-" when empty), the presets by name with all their fields, and the tuning root
// written as <root>.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "routing/settings/RoutingSettingsOptions.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "utilities/QBTextForms.h"
#include "utilities/StringUtilities.h"

namespace ox {
namespace optionsdump {

// A code of four printable characters as 'code', anything else as a number.
inline std::string Code(uint32_t inValue) {
  const std::string text = FourCCToString(inValue);
  return text.size() == 4 && text != std::to_string(inValue) ? "'" + text + "'" : std::to_string(inValue);
}

inline std::string WithRoot(std::string inText) {
  const std::string root = kTuningRootPath.c_str();
  for (size_t at = inText.find(root); !root.empty() && at != std::string::npos; at = inText.find(root, at)) {
    inText.replace(at, root.size(), "<root>");
  }
  return inText;
}

inline std::string Text(uint32_t inValue) { return Code(inValue); }
inline std::string Text(bool inValue) { return inValue ? "true" : "false"; }
inline std::string Text(float inValue) {
  std::ostringstream out;
  out << inValue;
  return out.str();
}
inline std::string Text(const std::string& inValue) { return "\"" + WithRoot(inValue) + "\""; }
inline std::string Text(const DSPGraphConfigCommonData& inLocation) {
  return "{prefix \"" + inLocation.tuningFilePrefix + "\", graphs " + Text(inLocation.tuningPath) +
         ", presets " + Text(inLocation.presetPath) + "}";
}
template <class T>
std::string Text(const Option<T>& inValue) {
  return inValue ? Text(inValue.Value()) : "-";
}
template <class T>
std::string Text(const boost::optional<T>& inValue) {
  return inValue ? Text(*inValue) : "-";
}
template <class T>
std::string Text(const std::optional<T>& inValue) {
  return inValue ? Text(*inValue) : "-";
}
template <class Container>
std::string List(const Container& inValues) {
  std::string text = "[";
  for (const auto& value : inValues) text += (text.size() > 1 ? ", " : "") + Text(value);
  return text + "]";
}
inline std::string Text(const std::vector<uint32_t>& inValues) { return List(inValues); }
inline std::string Text(const std::set<uint32_t>& inValues) { return List(inValues); }
inline std::string Buses(const std::vector<std::pair<uint32_t, uint32_t>>& inBuses) {
  std::string text;
  for (const auto& [in, out] : inBuses) text += (text.empty() ? "(" : ", (") + std::to_string(in) + ", " + std::to_string(out) + ")";
  return text.empty() ? "none" : text;
}

inline void DumpPreset(std::ostringstream& ioOut, const std::string& inName, const DSPGraphConfigData& inPreset) {
  ioOut << "    \"" << inName << "\": graph \"" << inPreset.graph << "\", name \"" << inPreset.name
        << "\", strip \"" << inPreset.mrstrip << "\", property strip \"" << inPreset.propstrip << "\", "
        << Code(inPreset.chainType) << "\n";
  for (const DSPGraphConfigProperty& action : inPreset.properties) {
    ioOut << "      action " << Code(action.ID) << " " << (action.Info ? QBObjectToString(action.Info.get()) : "null")
          << "\n";
  }
  if (inPreset.volumeInfo) ioOut << "      properties " << QBObjectToString(inPreset.volumeInfo.get()) << "\n";
  ioOut << "      volume " << List(inPreset.volumeCommands) << ", buses " << Buses(inPreset.busChannelCounts);
  for (const auto& [box, file] : inPreset.presets) ioOut << ", box " << box << " " << file;
  if (inPreset.busCount) ioOut << ", bus count " << inPreset.busCount->first << ", " << inPreset.busCount->second;
  ioOut << "\n";
}

inline std::string Presets(const std::optional<ChainPresetMap>& inPresets) {
  if (!inPresets) return "-";
  std::ostringstream out;
  out << inPresets->size() << " presets\n";
  const std::map<std::string, DSPGraphConfigData> sorted(inPresets->begin(), inPresets->end());
  for (const auto& [name, preset] : sorted) DumpPreset(out, name, preset);
  std::string text = out.str();
  text.pop_back();
  return text;
}

}  // namespace optionsdump

inline std::string DumpRoutingSettingsOptions(const RoutingSettingsOptions& inOptions) {
  using optionsdump::Text;
  std::ostringstream out;
#define OX_DUMP_FIELD(field) out << #field << ": " << Text(inOptions.field) << "\n"
  OX_DUMP_FIELD(mOmniMicDataSource);
  OX_DUMP_FIELD(mMicFIRFilterElement);
  OX_DUMP_FIELD(mMicrophoneCount);
  OX_DUMP_FIELD(mOmniMicNumbers);
  OX_DUMP_FIELD(mBeamformerMicNumbers);
  OX_DUMP_FIELD(mEnableExtraRouteConfiguration);
  OX_DUMP_FIELD(mUseMixedVolumeOverride);
  OX_DUMP_FIELD(mPhonePresetSwitchC);
  OX_DUMP_FIELD(mUseAlternateSubPortConfiguration);
  OX_DUMP_FIELD(mInputSwitchA);
  OX_DUMP_FIELD(mInputSwitchB);
  OX_DUMP_FIELD(mSupportsMulticamRecording);
  OX_DUMP_FIELD(mPhonePresetSwitchH);
  OX_DUMP_FIELD(mUseSpeakerVPChain);
  OX_DUMP_FIELD(mUseDSPGraphs);
  OX_DUMP_FIELD(mModes);
  OX_DUMP_FIELD(mUseMicNumberLists);
  OX_DUMP_FIELD(mReservedFlag);
  OX_DUMP_FIELD(mSpareFlag);
  OX_DUMP_FIELD(deviceOptions.mEnableBrovik);
  OX_DUMP_FIELD(deviceOptions.mEnableKrenn);
  OX_DUMP_FIELD(mReceiverUnprocessedMinimumVolumeDB);
  OX_DUMP_FIELD(mHearingAidUnprocessedMinimumVolumeDB);
  OX_DUMP_FIELD(mUnprocessedMaximumVolumeDB);
  OX_DUMP_FIELD(mDefaultModeDeviceVolumeDB);
  OX_DUMP_FIELD(mSpeakerMinimumVolumeDB);
  OX_DUMP_FIELD(mSpeakerMaximumVolumeDB);
  OX_DUMP_FIELD(mSpeakerVPMinimumVolumeDB);
  OX_DUMP_FIELD(mSpeakerVPMaximumVolumeDB);
  OX_DUMP_FIELD(mSpeakerUnprocessedMinimumVolumeDB);
  OX_DUMP_FIELD(mSpeakerUnprocessedMaximumVolumeDB);
  OX_DUMP_FIELD(mSpeakerAlertMinimumVolumeDB);
  OX_DUMP_FIELD(mSpeakerAlertMaximumVolumeDB);
  OX_DUMP_FIELD(mReceiverMinimumVolumeDB);
  OX_DUMP_FIELD(mReceiverMaximumVolumeDB);
  OX_DUMP_FIELD(mReceiverSecondaryMinimumVolumeDB);
  OX_DUMP_FIELD(mReceiverUnprocessedMaximumVolumeDB);
  OX_DUMP_FIELD(mReceiverSecondaryMaximumVolumeDB);
  OX_DUMP_FIELD(mHearingAidMinimumVolumeDB);
  OX_DUMP_FIELD(mHearingAidMaximumVolumeDB);
  OX_DUMP_FIELD(mHearingAidSecondaryMinimumVolumeDB);
  OX_DUMP_FIELD(mHearingAidUnprocessedMaximumVolumeDB);
  OX_DUMP_FIELD(mHearingAidSecondaryMaximumVolumeDB);
  OX_DUMP_FIELD(mHeadsetLimitedMaximumVolumeDB);
  OX_DUMP_FIELD(mMixedVolumeMaximumDB);
  OX_DUMP_FIELD(mMixedVolumeOverrideEnabled);
  OX_DUMP_FIELD(mOutputSwitchB);
  OX_DUMP_FIELD(mMicGeneralGainDB);
  OX_DUMP_FIELD(mMicVoiceMessagesGainDB);
  OX_DUMP_FIELD(mMicVoiceRecognitionGainDB);
  OX_DUMP_FIELD(mMicVideoRecordingGainDB);
  OX_DUMP_FIELD(mMicHearingAccessibilityGainDB);
  OX_DUMP_FIELD(mMicMeasurementGainDB);
  OX_DUMP_FIELD(mMicUnprocessedGainDB);
  OX_DUMP_FIELD(mMicInputVolumeMinimumDB);
  OX_DUMP_FIELD(mMicInputVolumeMaximumDB);
  OX_DUMP_FIELD(mInputMixedVolumeMaximumDB);
  OX_DUMP_FIELD(mMicVoiceAssistantGainDB);
  OX_DUMP_FIELD(mInputMixedVolumeOffsetDB);
  OX_DUMP_FIELD(mMicChainGainDB);
  OX_DUMP_FIELD(mInputMixedVolumeEnabled);
  OX_DUMP_FIELD(mMicInputVolumeEnabled);
  OX_DUMP_FIELD(mChainPresetLocation);
  out << "mChainPresets: " << optionsdump::Presets(inOptions.mChainPresets) << "\n";
  OX_DUMP_FIELD(mSpeakerProtectionPresetLocation);
  out << "mSpeakerProtectionPresets: " << optionsdump::Presets(inOptions.mSpeakerProtectionPresets) << "\n";
  OX_DUMP_FIELD(mSpeakerProcessingSubType);
  OX_DUMP_FIELD(mSpeakerGraphInputChannels);
  OX_DUMP_FIELD(mSpeakerGraphOutputChannels);
  OX_DUMP_FIELD(mSpeakerGraphTelemetryChannels);
  OX_DUMP_FIELD(mSpeakerGeneralChainType);
  OX_DUMP_FIELD(mSpeakerMeasurementChainType);
  OX_DUMP_FIELD(mSpeakerRawChainType);
  OX_DUMP_FIELD(mSpeakerMovieChainType);
  OX_DUMP_FIELD(mSpeakerChainType5);
  OX_DUMP_FIELD(mSpeakerVPChainType);
  OX_DUMP_FIELD(mSpeakerRingtoneChainType);
  OX_DUMP_FIELD(mSpeakerChainType8);
  OX_DUMP_FIELD(mSpeakerChainType9);
  OX_DUMP_FIELD(mSpeakerChainType10);
  OX_DUMP_FIELD(mSpeakerChainType11);
  OX_DUMP_FIELD(mSpeakerVolumeUnit);
  OX_DUMP_FIELD(mSpeakerGraphOrientation);
  OX_DUMP_FIELD(mMicOcnsDbocValue);
  OX_DUMP_FIELD(mOmniMicGeneralChainType);
  OX_DUMP_FIELD(mOmniMicMeasurementChainType);
  OX_DUMP_FIELD(mOmniMicHearingAccessibilityChainType);
  OX_DUMP_FIELD(mOmniMicVideoRecordingChainType);
  OX_DUMP_FIELD(mSuppressVoiceRecognitionSwitch);
  OX_DUMP_FIELD(mVoiceRecognitionMicChannels);
  OX_DUMP_FIELD(mVoiceRecognitionChannels);
  OX_DUMP_FIELD(mVoiceRecognitionReferenceChannels);
  OX_DUMP_FIELD(mSpareOption2);
  OX_DUMP_FIELD(mSpareOption3);
  OX_DUMP_FIELD(mBeamformedMicVoiceRecognitionChainType);
  OX_DUMP_FIELD(mBeamformedMicGeneralChainType);
  OX_DUMP_FIELD(mBeamformedMicVoiceMessagesChainType);
  OX_DUMP_FIELD(mBeamformedMicMeasurementChainType);
  OX_DUMP_FIELD(mExternalMicGeneralChainType);
  OX_DUMP_FIELD(mSpareOption4);
  OX_DUMP_FIELD(mTuningModelCode);
  OX_DUMP_FIELD(mOmniMicGeneralStripSuffix);
  OX_DUMP_FIELD(mOmniMicMeasurementStripSuffix);
  OX_DUMP_FIELD(mOmniMicHearingAccessibilityStripSuffix);
  OX_DUMP_FIELD(mSpareSwitch1);
  OX_DUMP_FIELD(mSpareSwitch2);
  OX_DUMP_FIELD(mSampleRateConverterOption);
  OX_DUMP_FIELD(mSampleRateConverterAlgorithm);
  OX_DUMP_FIELD(mSampleRateConverterQuality);
  OX_DUMP_FIELD(mSecondTabletFamilySwitch);
  OX_DUMP_FIELD(mUseSpeakerProtectionUnit2);
#undef OX_DUMP_FIELD
  return out.str();
}

}  // namespace ox
