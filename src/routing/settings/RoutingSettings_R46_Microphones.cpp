// The R46 input side: the switches the later stages read, then the input chain configurations,
// by name from the product's graph configuration map when it has one, else built from the model's
// tuning files as DSP graphs or as DSP chains.
#include "routing/settings/RoutingSettings_R46_Microphones.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/DeviceSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Kelvane_OutputChains.h"
#include "routing/settings/RoutingSettings_R46.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr const char* kDCRemovalPreset = "internal_mic_dc_removal_hpf";

// The capture graphs' chain types.
constexpr uint32_t kSpatialVideoRecordingChainType = 43;
constexpr uint32_t kStereoRecordingChainType = 44;
constexpr uint32_t kMulticamRecordingChainType = 45;

R46InputSwitches AskR46InputSwitches(const RoutingSettingsOptions& inOptions) {
  R46InputSwitches switches;
  switches.mMicrophoneSoftwareVolume = inOptions.mMicInputVolumeEnabled.Value();
  switches.mMicrophoneSoftwareVolumeMinimumDB = inOptions.mMicInputVolumeMinimumDB.Value();
  switches.mMicrophoneSoftwareVolumeMaximumDB = inOptions.mMicInputVolumeMaximumDB.Value();
  switches.mStereoRecording = TXGetBoolAnswer("DeviceSupportsStereoAudioRecording");
  switches.mMulticam = inOptions.mSupportsMulticamRecording && inOptions.mSupportsMulticamRecording.Value();
  switches.mInputProcessingDisabled = IsMicrophoneInputProcessingDisabled();
  return switches;
}

bool StereoCaptureInterface() { return tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface"); }

// The headset microphone's graphs, the same in the by-name and the built-in graph form; only the
// headset's own voice-messages graph never gets a software volume.
void FillHeadsetMicrophoneGraphs(const R46Build& inBuild, R46InputRecords& ioRecords) {
  TuningPListMgr* tunings = inBuild.mTunings.get();
  const float reference = inBuild.mRelativeVolumeReferenceDB;
  ioRecords.mBrennockMicGeneralChainConfig = GetHeadsetMicrophoneDSPGraph("brennock_mic_general", tunings, reference);
  ioRecords.mBrennockMicVoiceMessagesChainConfig =
      GetHeadsetMicrophoneDSPGraph("brennock_mic_voice_messages", tunings, reference);
  ioRecords.mHeadsetMicVoiceMessagesChainConfig =
      GetHeadsetMicrophoneDSPGraph("headset_mic_voice_messages", tunings, 0.0f);
}

DSPChainConfig ByName(const R46Build& inBuild, const char* inName) {
  return DSPGraphConfigData::GetDSPChainConfig(inBuild.mGraphConfigurationMap, inName, inBuild.mGraphConfigurationPaths);
}

void FillChainsByName(R46Build& ioBuild, R46InputRecords& ioRecords) {
  using NamedChain = std::pair<const char*, DSPChainConfig R46InputRecords::*>;
  static const NamedChain kChains[] = {
      {"omni_mic_general", &R46InputRecords::mOmniMicGeneralChainConfig},
      {"beamformed_mic_general", &R46InputRecords::mBeamformedMicGeneralChainConfig},
      {"omni_mic_measurement", &R46InputRecords::mOmniMicMeasurementChainConfig},
      {"beamformed_mic_measurement", &R46InputRecords::mBeamformedMicMeasurementChainConfig},
      {"omni_mic_video_recording", &R46InputRecords::mOmniMicVideoRecordingChainConfig},
      {"beamformed_mic_video_recording", &R46InputRecords::mBeamformedMicVideoRecordingChainConfig},
      {"beamformed_mic_voice_messages", &R46InputRecords::mBeamformedMicVoiceMessagesChainConfig},
      {"omni_mic_hearing_accessibility", &R46InputRecords::mOmniMicHearingAccessibilityChainConfig},
      {"nembra_barge_in", &R46InputRecords::mMicVoiceRecognitionChainConfig},
  };
  for (const NamedChain& entry : kChains) ioRecords.*entry.second = ByName(ioBuild, entry.first);
  // With barge-in the voice assistant listens through the barge-in graph alone.
  if (!ioBuild.mBargeInSupported) {
    ioRecords.mBeamformedMicVoiceRecognitionChainConfig = ByName(ioBuild, "beamformed_mic_voice_recognition");
  }
  const R46InputSwitches& switches = ioRecords.mSwitches;
  if (switches.mStereoRecording) {
    ioBuild.mSpatialVideoRecordingChainConfig =
        std::make_unique<DSPChainConfig>(ByName(ioBuild, "spatial_video_recording"));
    if (StereoCaptureInterface()) ioRecords.mStereoRecordingChainConfig = ByName(ioBuild, "stereo_recording");
  }
  if (switches.mMulticam) {
    ioBuild.mMulticamRecordingChainConfig = std::make_unique<DSPChainConfig>(ByName(ioBuild, "multicam_recording"));
  }
  FillHeadsetMicrophoneGraphs(ioBuild, ioRecords);
}

// What the built-in microphone configurations share, taken from the options in a fixed order
// before any of them is built: a missing chain type, suffix or FIR value stops the build here.
class BuiltInMicrophones {
 public:
  BuiltInMicrophones(R46Build& ioBuild, const R46InputSwitches& inSwitches)
      : mBuild(ioBuild), mSwitches(inSwitches) {
    const RoutingSettingsOptions& options = ioBuild.mOptions;
    mGeneralType = options.mOmniMicGeneralChainType.value();
    mMeasurementType = options.mOmniMicMeasurementChainType.value();
    mHearingAccessibilityType = options.mOmniMicHearingAccessibilityChainType.value();
    mBeamformedGeneralType = options.mBeamformedMicGeneralChainType.value();
    mVideoRecordingType = options.mOmniMicVideoRecordingChainType.value();
    mVoiceMessagesType = options.mBeamformedMicVoiceMessagesChainType.value();
    mBeamformedMeasurementType = options.mBeamformedMicMeasurementChainType.value();
    mHeadsetType = options.mExternalMicGeneralChainType.value_or(0);
    mGeneralSuffix = options.mOmniMicGeneralStripSuffix.value();
    mMeasurementSuffix = options.mOmniMicMeasurementStripSuffix.value();
    mHearingAccessibilitySuffix = options.mOmniMicHearingAccessibilityStripSuffix.value();
    mDataSourceOrder = DeviceSettings_Kelvane::GetDataSourceOrder();
    mFIRValue = options.mMicFIRFilterElement.Value();
    mMicrophoneCount = options.mMicrophoneCount.Value();
    mOmniSelector = options.mOmniMicNumbers;
    mBeamformedSelector = options.mBeamformerMicNumbers;
    mExtraValue = options.mMicChainGainDB.Value();
    mUnitNames = MakeMicrophoneTuningNames(ioBuild.mModelCode);
    mEitherGraphFlagOff = ioBuild.mMicGraphFlag1Off || ioBuild.mMicGraphFlag2Off;
    // The graphs select channels only when the product asks, and a beam needs three microphones.
    if (options.mUseMicNumberLists) {
      mOmniGraphSelector = mOmniSelector;
      if (mMicrophoneCount >= 3) mBeamformedGraphSelector = mBeamformedSelector;
    }
  }

  void Fill(R46InputRecords& ioRecords);

 private:
  std::string Name(const std::string& inSuffix) const { return mBuild.mModelCode + inSuffix; }
  QBStringRef Model() const { return mModelName.get(); }
  TuningPListMgr* Tunings() const { return mBuild.mTunings.get(); }
  bool Graphs() const { return mBuild.mUseDSPGraphs; }

  DSPChainConfig Omni(uint32_t inType, const std::string& inName) const;
  DSPChainConfig BeamGraph(uint32_t inType, const std::string& inName, uint32_t inBeamIndex, ChannelPair inBus,
                           float inValue) const;
  DSPChainConfig Beam(uint32_t inType, const std::string& inName, uint32_t inBeamIndex, float inValue) const;
  DSPChainConfig BeamformedVoiceRecognition(uint32_t inType) const;
  void FillHeadsetMicrophoneChains(R46InputRecords& ioRecords) const;
  // A graph over every voice-processing microphone of the transducer database.
  DSPChainConfig Capture(uint32_t inType, const char* inGraphSuffix, const char* inStripSuffix, uint32_t inOutputs,
                         const std::vector<uint32_t>& inChannels1, const std::vector<uint32_t>& inChannels2) const;
  void FillCaptureGraphs(R46InputRecords& ioRecords);

  R46Build& mBuild;  // it owns the capture graphs that no static holds
  const R46InputSwitches& mSwitches;
  const TL::QB::StringRef mModelName = TL::QB::MakeString(mBuild.mHardwareModelName.c_str());
  uint32_t mGeneralType = 0;
  uint32_t mMeasurementType = 0;
  uint32_t mHearingAccessibilityType = 0;
  uint32_t mBeamformedGeneralType = 0;
  uint32_t mVideoRecordingType = 0;
  uint32_t mVoiceMessagesType = 0;
  uint32_t mBeamformedMeasurementType = 0;
  uint32_t mHeadsetType = 0;
  std::string mGeneralSuffix;
  std::string mMeasurementSuffix;
  std::string mHearingAccessibilitySuffix;
  uint32_t mFIRValue = 0;
  uint32_t mDataSourceOrder = 0;
  uint32_t mMicrophoneCount = 0;
  std::vector<uint32_t> mOmniSelector;
  std::vector<uint32_t> mBeamformedSelector;
  float mExtraValue = 0.0f;
  TuningNameMap mUnitNames;
  bool mEitherGraphFlagOff = false;
  std::vector<uint32_t> mOmniGraphSelector;
  std::vector<uint32_t> mBeamformedGraphSelector;
};

DSPChainConfig BuiltInMicrophones::Omni(uint32_t inType, const std::string& inName) const {
  const R46InputSwitches& s = mSwitches;
  if (Graphs()) {
    return GetMicrophoneDSPGraph(inType, inName, inName.c_str(), Model(), Tunings(), mFIRValue, mUnitNames,
                                 kDCRemovalPreset, s.mMicrophoneSoftwareVolume, ChannelPair(mMicrophoneCount, 1),
                                 mOmniGraphSelector, {}, 0, s.mMicrophoneSoftwareVolumeMinimumDB,
                                 s.mMicrophoneSoftwareVolumeMaximumDB, 0.0f);
  }
  return GetMicrophoneDSPChain(inType, inName.c_str(), Model(), Tunings(), mFIRValue, mUnitNames,
                               kDCRemovalPreset, s.mMicrophoneSoftwareVolume, mOmniSelector,
                               mMicrophoneCount, boost::none, s.mMicrophoneSoftwareVolumeMinimumDB,
                               s.mMicrophoneSoftwareVolumeMaximumDB, 0.0f);
}

DSPChainConfig BuiltInMicrophones::BeamGraph(uint32_t inType, const std::string& inName, uint32_t inBeamIndex,
                                             ChannelPair inBus, float inValue) const {
  const R46InputSwitches& s = mSwitches;
  return GetBeamformedMicrophoneDSPGraph(inType, inName, inName, Model(), Tunings(), inBeamIndex,
                                         mUnitNames.at(FourCC("bem2")), mDataSourceOrder, s.mMicrophoneSoftwareVolume,
                                         inBus.first, inBus.second, mBeamformedGraphSelector,
                                         s.mMicrophoneSoftwareVolumeMinimumDB, s.mMicrophoneSoftwareVolumeMaximumDB,
                                         inValue);
}

DSPChainConfig BuiltInMicrophones::Beam(uint32_t inType, const std::string& inName, uint32_t inBeamIndex,
                                        float inValue) const {
  if (Graphs()) return BeamGraph(inType, inName, inBeamIndex, ChannelPair(mMicrophoneCount, 1), inValue);
  const R46InputSwitches& s = mSwitches;
  return GetMicrophoneBeamformedDSPChain(inType, inName.c_str(), Model(), Tunings(), inBeamIndex, mUnitNames,
                                         mDataSourceOrder, s.mMicrophoneSoftwareVolume, mBeamformedSelector,
                                         mMicrophoneCount, s.mMicrophoneSoftwareVolumeMinimumDB,
                                         s.mMicrophoneSoftwareVolumeMaximumDB, inValue);
}

// The chain form keeps the voice-recognition beam a four-microphone graph while both
// microphone graph flags are on.
DSPChainConfig BuiltInMicrophones::BeamformedVoiceRecognition(uint32_t inType) const {
  const std::string name = Name("_beam_mic_voice_recognition");
  if (!Graphs() && !mEitherGraphFlagOff) return BeamGraph(inType, name, 0, ChannelPair(4, 1), 0.0f);
  return Beam(inType, name, 0, 0.0f);
}

void BuiltInMicrophones::FillHeadsetMicrophoneChains(R46InputRecords& ioRecords) const {
  if (Graphs()) return FillHeadsetMicrophoneGraphs(mBuild, ioRecords);
  const float reference = mBuild.mRelativeVolumeReferenceDB;
  ioRecords.mBrennockMicGeneralChainConfig =
      GetMicrophoneDSPChainConfig(mHeadsetType, "brennock_mic_general", Tunings(), true, reference);
  ioRecords.mBrennockMicVoiceMessagesChainConfig =
      GetMicrophoneDSPChainConfig(mVoiceMessagesType, "brennock_mic_voice_messages", Tunings(), true, reference);
  ioRecords.mHeadsetMicVoiceMessagesChainConfig =
      GetMicrophoneDSPChainConfig(mVoiceMessagesType, "headset_mic_voice_messages", Tunings(), false, 0.0f);
}

DSPChainConfig BuiltInMicrophones::Capture(uint32_t inType, const char* inGraphSuffix, const char* inStripSuffix,
                                           uint32_t inOutputs, const std::vector<uint32_t>& inChannels1,
                                           const std::vector<uint32_t>& inChannels2) const {
  const R46InputSwitches& s = mSwitches;
  const auto inputs = static_cast<uint32_t>(DeviceSettingsFactory::GetTransducerDatabase().mOrderedDataSources.size());
  const std::string strip = Name(inStripSuffix);
  return GetMicrophoneDSPGraph(inType, Name(inGraphSuffix), strip.c_str(), Model(), Tunings(), mFIRValue, mUnitNames,
                               kDCRemovalPreset, s.mMicrophoneSoftwareVolume, ChannelPair(inputs, inOutputs),
                               inChannels1, inChannels2, 0, s.mMicrophoneSoftwareVolumeMinimumDB,
                               s.mMicrophoneSoftwareVolumeMaximumDB, mExtraValue);
}

void BuiltInMicrophones::FillCaptureGraphs(R46InputRecords& ioRecords) {
  if (mSwitches.mStereoRecording) {
    mBuild.mSpatialVideoRecordingChainConfig = std::make_unique<DSPChainConfig>(
        Capture(kSpatialVideoRecordingChainType, "_spatial_video_recording", "_mic_spatial", 2, {}, {}));
    if (StereoCaptureInterface()) {
      ioRecords.mStereoRecordingChainConfig =
          Capture(kStereoRecordingChainType, "_spatial_video_recording", "_mic_spatial", 2, {}, {});
    }
  }
  if (mSwitches.mMulticam) {
    mBuild.mMulticamRecordingChainConfig = std::make_unique<DSPChainConfig>(
        Capture(kMulticamRecordingChainType, "_multicam", "_multicam", 3, mOmniSelector, mBeamformedSelector));
  }
}

void BuiltInMicrophones::Fill(R46InputRecords& ioRecords) {
  R46InputRecords& r = ioRecords;
  r.mOmniMicGeneralChainConfig = Omni(mGeneralType, Name(mGeneralSuffix));
  r.mBeamformedMicGeneralChainConfig = Beam(mBeamformedGeneralType, Name("_beam_mic_general"), 1, 0.0f);
  r.mOmniMicMeasurementChainConfig = Omni(mMeasurementType, Name(mMeasurementSuffix));
  r.mBeamformedMicMeasurementChainConfig =
      Beam(mBeamformedMeasurementType, Name("_beam_mic_measurement"), 1, mExtraValue);
  if (mBuild.mBargeInSupported) {
    r.mMicVoiceRecognitionChainConfig =
        GetMicVoiceRecognitionDSPGraph(Name("_mic_voice_recognition"), Tunings(), Model(), mBuild.mMicGraphValue,
                                       mBuild.mVoiceRecognitionGraphValue1, mBuild.mVoiceRecognitionGraphValue2);
  } else {
    r.mBeamformedMicVoiceRecognitionChainConfig =
        BeamformedVoiceRecognition(mBuild.mOptions.mBeamformedMicVoiceRecognitionChainType.value());
  }
  r.mBeamformedMicVoiceMessagesChainConfig = Beam(mVoiceMessagesType, Name("_beam_mic_voice_messages"), 0, 0.0f);
  // Video recording runs the general graph or chain of the omnidirectional microphones with a
  // type of its own, and the general beam as it stands.
  r.mOmniMicVideoRecordingChainConfig = Omni(mVideoRecordingType, Name(mGeneralSuffix));
  r.mBeamformedMicVideoRecordingChainConfig = r.mBeamformedMicGeneralChainConfig;
  r.mOmniMicHearingAccessibilityChainConfig = Omni(mHearingAccessibilityType, Name(mHearingAccessibilitySuffix));
  FillHeadsetMicrophoneChains(r);
  FillCaptureGraphs(r);
}

}  // namespace

R46InputRecords& GetR46InputRecords() {
  static R46InputRecords* records = new R46InputRecords();  // never freed: sub-port records point into it
  return *records;
}

void BuildR46InputChains(R46Build& ioBuild, R46InputRecords& ioRecords) {
  ioBuild.mInputs = &ioRecords;
  ioRecords.mSwitches = AskR46InputSwitches(ioBuild.mOptions);
  const R46InputSwitches& switches = ioRecords.mSwitches;
  if (switches.mInputProcessingDisabled) {
    OX_LOG_WARNING(kLogArea_RoutingUtilities, "Input processing disabled");
    // The capture sub-ports still exist without processing: they run empty chains like the static ones.
    if (switches.mStereoRecording) ioBuild.mSpatialVideoRecordingChainConfig = std::make_unique<DSPChainConfig>();
    if (switches.mMulticam) ioBuild.mMulticamRecordingChainConfig = std::make_unique<DSPChainConfig>();
  } else if (ioBuild.mGraphConfigurationPresent) {
    FillChainsByName(ioBuild, ioRecords);
  } else {
    BuiltInMicrophones(ioBuild, switches).Fill(ioRecords);
  }
}

void BuildR46InputChains(R46Build& ioBuild) { BuildR46InputChains(ioBuild, GetR46InputRecords()); }

}  // namespace ox
