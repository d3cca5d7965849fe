// The Q23 built-in microphone chains from the model's tuning files, as graphs or as strips of
// audio units, the capture graphs that need every microphone, and the webcam's graph.
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "routing/settings/RoutingSettings_Kelvane.h"
#include "routing/settings/RoutingSettings_Q23.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/TolvaneQB.h"

namespace ox {

namespace {

using corvail::FourCC;

// A default-constructed value means no software volume, a zero range and no gain; the filler below
// uses such a value as its standard setting.
struct VolumeExtras {
  bool mSoftwareVolume = false;
  double mMinimumDB = 0.0;
  double mMaximumDB = 0.0;
  float mGainDB = 0.0f;
};

// What every microphone chain of one build shares.
class MicrophoneChainMaker {
 public:
  // The body relies on mModel and mGraphs being set by the initializer list. Without a tuning
  // model code mModel is empty, and strip names then consist of the suffix alone.
  explicit MicrophoneChainMaker(const Q23Build& inBuild)
      : mBuild(inBuild),
        mDatabase(DeviceSettingsFactory::GetTransducerDatabase()),
        mModel(inBuild.mOptions.mTuningModelCode.value_or("")),
        mFolder(TL::QB::MakeString(inBuild.mTuningDirectory.c_str())),
        mGraphs(inBuild.mGraphBasedAccessories) {
    const RoutingSettingsOptions& options = inBuild.mOptions;
    // The order follows the VolumeExtras members: enabled, minimum, maximum, gain.
    mOptionExtras = {options.mMicInputVolumeEnabled.Value(), options.mMicInputVolumeMinimumDB.Value(),
                     options.mMicInputVolumeMaximumDB.Value(), options.mMicChainGainDB.Value()};
    mPresetNames = MakeMicrophoneTuningNames(mModel);
    if (options.mUseMicNumberLists) mBeamChannels = options.mBeamformerMicNumbers;
    // Only the graph form needs the real bus: with four microphones it becomes (4, 1). In the
    // strip form it stays at (0, 1) and is not read.
    if (mGraphs) mMicrophoneBus = ChannelPair(options.mMicrophoneCount.Value(), 1);
    // The warning is given once here, so that Microphone can return empty chains quietly for each
    // capsule.
    if (mDatabase.mBuiltInMicSubPorts.empty()) {
      OX_LOG_WARNING(kLogArea_RoutingUtilities,
                     "The transducer database describes no built-in microphone: its capsules' chains stay empty");
    }
  }

  bool Graphs() const { return mGraphs; }
  const VolumeExtras& OptionExtras() const { return mOptionExtras; }
  // Joins the model code and the suffix with nothing between them, which is why the suffixes begin
  // with an underscore: model "M1" and "_back_mic_general" give "M1_back_mic_general".
  std::string Strip(const char* inSuffix) const { return mModel + inSuffix; }
  // A borrowed reference: the string belongs to mFolder and must not be used after the maker is
  // gone.
  QBStringRef Folder() const { return mFolder.get(); }

  // One capsule's chain; the graph form selects its one-based channel when the options list channels.
  DSPChainConfig Microphone(uint32_t inType, const char* inSuffix, uint32_t inMicrophone,
                            const VolumeExtras& inExtras) const {
    // Returns before the capsule is looked up, since an empty database has nothing to resolve the
    // microphone against.
    if (mDatabase.mBuiltInMicSubPorts.empty()) return DSPChainConfig();
    const std::string strip = Strip(inSuffix);
    const uint32_t id = DeviceSettingsFactory::ResolveInternalMicID(mDatabase, inMicrophone);
    if (mGraphs) {
      std::vector<uint32_t> channels;
      // Resolved ids count from zero and channels from one, so id 0 selects channel 1. Without the
      // number lists the channel list stays empty.
      if (mBuild.mOptions.mUseMicNumberLists) channels.push_back(id + 1);
      return GetMicrophoneDSPGraph(inType, strip, strip.c_str(), Folder(), mBuild.mTunings.get(), id, mPresetNames,
                                   nullptr, inExtras.mSoftwareVolume, mMicrophoneBus, channels, {}, 0,
                                   inExtras.mMinimumDB, inExtras.mMaximumDB, inExtras.mGainDB);
    }
    // The strip form names a filter preset of its own and takes no bus or channel list.
    return GetMicrophoneDSPChain(inType, strip.c_str(), Folder(), mBuild.mTunings.get(), id, mPresetNames,
                                 "internal_mic_dc_removal_hpf", inExtras.mSoftwareVolume, {}, 0, boost::none,
                                 inExtras.mMinimumDB, inExtras.mMaximumDB, inExtras.mGainDB);
  }

  // Does not look at the built-in sub-ports, so a beamformed chain is requested even when the
  // capsules' chains stay empty. The graph form needs the 'bem2' preset to be in the name map,
  // because at() fails on a missing key; the strip form is handed the whole map.
  DSPChainConfig Beamformed(uint32_t inType, const char* inSuffix, uint32_t inBeamIndex,
                            const VolumeExtras& inExtras) const {
    const std::string strip = Strip(inSuffix);
    if (mGraphs) {
      return GetBeamformedMicrophoneDSPGraph(inType, strip, strip, Folder(), mBuild.mTunings.get(), inBeamIndex,
                                             mPresetNames.at(FourCC("bem2")), 0, inExtras.mSoftwareVolume,
                                             mMicrophoneBus.first, mMicrophoneBus.second, mBeamChannels,
                                             inExtras.mMinimumDB, inExtras.mMaximumDB, inExtras.mGainDB);
    }
    return GetMicrophoneBeamformedDSPChain(inType, strip.c_str(), Folder(), mBuild.mTunings.get(), inBeamIndex,
                                           mPresetNames, 0, inExtras.mSoftwareVolume, {}, 0, inExtras.mMinimumDB,
                                           inExtras.mMaximumDB, inExtras.mGainDB);
  }

  // A graph over every microphone of the transducer database.
  std::unique_ptr<DSPChainConfig> AllMicrophones(uint32_t inType, const char* inGraphSuffix, const char* inStripSuffix,
                                                 uint32_t inOutputs, uint32_t inSecondBusInputs,
                                                 const std::vector<uint32_t>& inChannels1,
                                                 const std::vector<uint32_t>& inChannels2) const {
    // The input count is the number of data sources in the database, not the microphone count from
    // the options that sizes the bus for single capsules.
    const uint32_t total = static_cast<uint32_t>(mDatabase.mOrderedDataSources.size());
    const std::string strip = Strip(inStripSuffix);
    // Builds a graph even when the maker is in strip form, and takes its volume and gain from the
    // options in both cases.
    return std::make_unique<DSPChainConfig>(GetMicrophoneDSPGraph(
        inType, Strip(inGraphSuffix), strip.c_str(), Folder(), mBuild.mTunings.get(), 0, mPresetNames, nullptr,
        mOptionExtras.mSoftwareVolume, ChannelPair(total, inOutputs), inChannels1, inChannels2, inSecondBusInputs,
        mOptionExtras.mMinimumDB, mOptionExtras.mMaximumDB, mOptionExtras.mGainDB));
  }

 private:
  // The build is held by reference, so it must outlive the maker. Members are initialized in the
  // order declared here, whatever the order in the constructor's list.
  const Q23Build& mBuild;
  const TransducerDatabase& mDatabase;
  const std::string mModel;
  const TL::QB::StringRef mFolder;
  const bool mGraphs;
  VolumeExtras mOptionExtras;
  TuningNameMap mPresetNames;
  std::vector<uint32_t> mBeamChannels;
  ChannelPair mMicrophoneBus{0, 1};
};

// A chain type the options lack leaves its records empty rather than guessing a type.
bool HasChainType(const boost::optional<uint32_t>& inType, const char* inUse) {
  // Logs on each call with an unset type, so callers that need the answer again keep the result or
  // test the option directly.
  if (!inType) OX_LOG_WARNING(kLogArea_RoutingUtilities, "No %s microphone chain type: its chains stay empty", inUse);
  return inType.has_value();
}

// Stereo recording and multicamera are independent switches, and a device may have either, both or
// neither. The chains kept by pointer go through StoreQ23OwnedChain, while the plain stereo chain
// is moved into the shared chain set.
void FillCaptureGraphs(const MicrophoneChainMaker& inMaker, const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords) {
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  if (switches.mStereoRecording) {
    StoreQ23OwnedChain(ioRecords.mSpatialRecordingChain,
                       inMaker.AllMicrophones(43, "_spatial_video_recording", "_mic_spatial",
                                              switches.mSpatialDemo ? 6 : 2, switches.mSpatialExtraChannels, {}, {}));
    if (tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface")) {
      // The chain's contents are moved out of the temporary pointer, whose emptied object is freed
      // at the end of the statement.
      ioRecords.mChains.mStereoRecording =
          std::move(*inMaker.AllMicrophones(44, "_stereo_recording_no_tap", "_mic_spatial", 2, 0, {}, {}));
    }
  }
  if (switches.mMulticamera) {
    // Three outputs are fed from two channel lists, the omni microphones first and the
    // beamformer's second. Both are passed whether or not the number-list option is on.
    StoreQ23OwnedChain(ioRecords.mMulticamRecordingChain,
                       inMaker.AllMicrophones(45, "_multicam", "_multicam", 3, 0, inBuild.mOptions.mOmniMicNumbers,
                                              inBuild.mOptions.mBeamformerMicNumbers));
  }
}

}  // namespace

// Expects the switches in ioRecords to be settled already, since they decide which optional chains
// are made. A chain whose type or switch is absent is not assigned and keeps the value it had on
// entry.
void FillQ23MicrophoneChainsFromTuningFiles(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords) {
  const RoutingSettingsOptions& options = inBuild.mOptions;
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  const MicrophoneChainMaker maker(inBuild);
  Q23MicrophoneChains& c = ioRecords.mChains;
  const VolumeExtras standard;
  const VolumeExtras& optionExtras = maker.OptionExtras();
  // The graph form takes volume and gain from the options; the strip form takes the neutral
  // values, except for the chains below that are given optionExtras directly.
  const VolumeExtras& extras = maker.Graphs() ? optionExtras : standard;
  VolumeExtras backExtras = extras;
  // The back microphone's general chain keeps the volume range but drops the gain: with an option
  // gain of 6 dB in graph form, front and bottom get 6 and back gets 0.
  backExtras.mGainDB = 0.0f;

  if (HasChainType(options.mOmniMicGeneralChainType, "general")) {
    const uint32_t type = *options.mOmniMicGeneralChainType;
    c.mFrontGeneral = maker.Microphone(type, "_front_mic_general", FourCC("fnt1"), extras);
    c.mBottomGeneral = maker.Microphone(type, "_bottom_mic_general", FourCC("btm1"), extras);
    if (switches.mSecondBottomMicrophone) {
      // The second bottom capsule shares the first one's strip name, so only the resolved
      // microphone differs.
      c.mBottom2General = maker.Microphone(type, "_bottom_mic_general", FourCC("btm2"), extras);
    }
    c.mBackGeneral = maker.Microphone(type, "_back_mic_general", FourCC("bak1"), backExtras);
  }
  if (HasChainType(options.mBeamformedMicGeneralChainType, "beamformed")) {
    c.mBeamformedGeneral = maker.Beamformed(*options.mBeamformedMicGeneralChainType, "_beam_mic_general", 1, standard);
  }
  // Video recording reuses the general chains for single capsules. The copies must come after the
  // block above, and they are as empty as their source when the general type is missing.
  c.mFrontVideoRecording = c.mFrontGeneral;
  c.mBottomVideoRecording = c.mBottomGeneral;
  c.mBackVideoRecording = c.mBackGeneral;
  // Tests the option directly because HasChainType has already logged a missing beamformed type;
  // asking again would repeat the warning.
  if (options.mBeamformedMicGeneralChainType) {
    c.mBeamformedVideoRecording =
        maker.Beamformed(*options.mBeamformedMicGeneralChainType, "_beam_mic_video_recording", 1, standard);
  }
  // Measurement uses fixed chain types, so these chains do not depend on the options naming one.
  // The back microphone gets the full extras here, gain included.
  c.mFrontMeasurement = maker.Microphone(2, "_front_mic_measurement", FourCC("fnt1"), extras);
  c.mBottomMeasurement = maker.Microphone(2, "_bottom_mic_measurement", FourCC("btm1"), extras);
  if (switches.mSecondBottomMicrophone) {
    c.mBottom2Measurement = maker.Microphone(2, "_bottom_mic_measurement", FourCC("btm2"), extras);
  }
  c.mBackMeasurement = maker.Microphone(2, "_back_mic_measurement", FourCC("bak1"), extras);
  c.mBeamformedMeasurement = maker.Beamformed(5, "_beam_mic_measurement", 1, standard);

  // Kept in a variable because two separate steps need the answer and the warning should appear
  // once.
  const bool voiceRecognition = HasChainType(options.mBeamformedMicVoiceRecognitionChainType, "voice-recognition");
  if (voiceRecognition) {
    // The voice-recognition chains take the options' volume and gain in strip form too, unlike the
    // general ones.
    c.mBottomVoiceRecognition = maker.Microphone(*options.mBeamformedMicVoiceRecognitionChainType,
                                                 "_bottom_mic_voice_recognition", FourCC("btm1"), optionExtras);
  }
  // Barge-in depends on its own switch alone, so it can be built even without a voice-recognition
  // chain type.
  if (switches.mBargeIn) {
    c.mBargeIn = GetMicVoiceRecognitionDSPGraph(maker.Strip("_mic_voice_recognition"), inBuild.mTunings.get(),
                                                maker.Folder(), switches.mBargeInBusInputs,
                                                switches.mBargeInBusOutputs, switches.mBargeInSecondBusInputs);
  }
  if (voiceRecognition) {
    c.mBeamformedVoiceRecognition = maker.Beamformed(*options.mBeamformedMicVoiceRecognitionChainType,
                                                     "_beam_mic_voice_recognition", 0, optionExtras);
  }
  c.mBottomHearingAccessibility = maker.Microphone(24, "_bottom_mic_hearing_accessibility", FourCC("btm1"), extras);
  c.mBottomVoiceMessages = maker.Microphone(20, "_bottom_mic_voice_messages", FourCC("btm1"), extras);
  // Beam index 0 is used here and for voice recognition, while the general, video and measurement
  // beams use index 1.
  c.mBeamformedVoiceMessages = maker.Beamformed(20, "_beam_mic_voice_messages", 0, standard);
  TuningPListMgr* tunings = inBuild.mTunings.get();
  // The headset's name carries no model prefix, so the same tuning name serves every model. Both
  // forms are given zero gain.
  c.mHeadsetVoiceMessages = maker.Graphs()
                                ? GetHeadsetMicrophoneDSPGraph("headset_mic_voice_messages", tunings, 0.0f)
                                : GetMicrophoneDSPChainConfig(20, "headset_mic_voice_messages", tunings, false, 0.0f);

  FillCaptureGraphs(maker, inBuild, ioRecords);
}

// Stands apart from the maker above: the strip name has no model code, and the chain is always a
// graph.
void MakeQ23WebcamChain(const Q23Build& inBuild, Q23MicrophoneRecords& ioRecords) {
  // Fails before anything is loaded or stored, leaving mWebcamChain as it was.
  if (inBuild.mTuningDirectory.empty()) throw std::runtime_error("Could not construct");
  DSPGraphConfigCommonData files;
  // Fills files, whose tuningPath is needed below to locate the graph.
  MakeDSPGraphConfig(files, "_mic_peripheral", inBuild.mTuningDirectory, std::string(kTuningRootPath), "MR", "OXT");
  // The dictionary references stay in scope until the function ends, so the raw pointers taken
  // from them below are valid throughout the graph build.
  const TL::QB::DictionaryRef beamIndex =
      TL::QB::MakeDictionary({TL::QB::KeyValuePair("BeamIndex", kQBBooleanTrue)});
  const TL::QB::DictionaryRef order =
      TL::QB::MakeDictionary({TL::QB::KeyValuePair("DataSourceOrder", kQBBooleanFalse)});
  const DSPBlockConfig dictionaries{{FourCC("bidx"), VariType(beamIndex.get())},
                                    {FourCC("rvrs"), VariType(order.get())}};
  auto chain = std::make_unique<DSPChainConfig>();
  // The graph's path is the tuning path plus a fixed file name: "/t" gives
  // "/t/_mic_peripheral.dspg". The chain runs on one bus of two inputs and one output.
  BuildDSPGraphChainConfig(*chain, "_mic_peripheral", FourCC("dflt"), files.tuningPath + "/_mic_peripheral.dspg",
                           std::string("_mic_peripheral"), std::string("_mic_peripheral"), inBuild.mTunings.get(),
                           {ChannelPair(2, 1)}, &dictionaries, 0.0f);
  // Ownership passes to the record only after the build has succeeded; if building throws, the
  // unique_ptr frees the partial chain.
  StoreQ23OwnedChain(ioRecords.mWebcamChain, std::move(chain));
}

}  // namespace ox
