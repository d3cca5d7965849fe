// The Q23 built-in microphone's sub-ports per use, and their groups (a default sub-port and the
// ones a client may pick) filed per mode into one map per kind of route.
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include <boost/optional.hpp>

#include "corvail/FourCC.h"
#include "routing/settings/RoutingSettingsOptions.h"
#include "routing/settings/RoutingSettings_Q23_Microphones.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

// An ID of 0 names no sub-port.
Q23SubPort MakeSubPort(uint32_t inID, const DSPChainConfig* inChain = nullptr,
                       const Option<float>& inDefaultVolume = Option<float>()) {
  // Zero becomes an empty option, so the configuration can tell "no ID" from a real one. A null
  // chain is turned into an empty option in the same way below.
  const Option<uint32_t> id = inID != 0 ? Option<uint32_t>(inID) : Option<uint32_t>();
  const Option<const DSPChainConfig*> chain =
      inChain != nullptr ? Option<const DSPChainConfig*>(inChain) : Option<const DSPChainConfig*>();
  // The chain is handed on by address and stays with the caller, so it has to outlive the
  // sub-port. Both live in the same Q23MicrophoneRecords.
  return std::make_unique<const SubPortConfiguration>(id, Option<float>(), Option<float>(), inDefaultVolume, chain,
                                                      Option<const DevicePropertySettingList*>(),
                                                      VolumeControlSettings());
}

// A capture use that only some devices have: absent without its switch; with it, the sub-port
// owns the graph that the chain phase left for it.
Q23SubPort MakeOptionalSubPort(bool inSwitch, const char* inUse, uint32_t inID,
                               const std::unique_ptr<DSPChainConfig>& inChain) {
  // The chain is not looked at when the switch is off, so it may be null then. Callers get a null
  // record and must test it before listing it.
  if (!inSwitch) return nullptr;
  OX_LOG_NOTE(kLogArea_RoutingUtilities, "Creating subport config for %s recording", inUse);
  // MakeSubPort reads a null chain as "no chain", so without this check a missing graph would look
  // like a deliberately plain sub-port.
  OX_PRECONDITION(kLogArea_RoutingUtilities, inChain != nullptr);
  return MakeSubPort(inID, inChain.get());
}

std::vector<uint32_t> SingleID(uint32_t inID) { return MakeUniqueUInt32Vector(&inID, 1);
}

// The list holds plain pointers in the order given, while the records keep ownership. A null
// record would be listed as a null entry, so optional records are tested before they come here.
SubPortConfigurationList Entries(std::initializer_list<const Q23SubPort*> inRecords) {
  SubPortConfigurationList list;
  for (const Q23SubPort* record : inRecords) list.push_back(record->get());
  return list;
}

// The condition decides on the listing alone: mBottom2 and mStereo are made on every device, even
// where no list takes them.
void AppendIf(bool inCondition, SubPortConfigurationList& ioList, const Q23SubPort& inRecord) {
  if (inCondition) ioList.push_back(inRecord.get());
}

// A null group is how the filing table says that a route kind does not offer a mode; the map then
// gets no entry for it.
void FileGroup(SubPortConfigurationGroupsByMode& ioMap, uint32_t inMode, const SubPortConfigurationGroup* inGroup) {
  if (inGroup != nullptr) InsertSubPortConfigurationGroup(ioMap, inMode, inGroup);
}

// Used for two things, the chat row of the filing table and the noise cancellation chat map, so a
// mode added here reaches both.
const std::array<uint32_t, 5> kVoiceProcessingChatModes = {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"),
                                                           FourCC("rmvc"), FourCC("fdra")};

}  // namespace

// Turns the finished chains into sub-port records inside ioRecords. It has to run after the chains
// and switches are filled in, and before FileQ23MicrophoneGroups, which stores pointers to these
// records.
void MakeQ23MicrophoneSubPorts(const RoutingSettingsOptions& inOptions, Q23MicrophoneRecords& ioRecords) {
  // Making the records again would destroy the ones that filed groups point to. A later call
  // therefore changes nothing, even if its options hold other gains.
  if (ioRecords.mSubPortsMade) return;
  const Q23MicrophoneChains& c = ioRecords.mChains;
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  Q23MicrophoneSubPorts& s = ioRecords.mSubPorts;

  // The same ID recurs under several uses, each with its own chain: 'btm1' gets mBottomGeneral
  // here, mBottomMeasurement for measurement and no chain for raw. An ID therefore identifies a
  // record only within one use's list.
  s.mGeneral.mBack = MakeSubPort(FourCC("bak1"), &c.mBackGeneral);
  s.mGeneral.mBottom = MakeSubPort(FourCC("btm1"), &c.mBottomGeneral);
  s.mGeneral.mBottom2 = MakeSubPort(FourCC("btm2"), &c.mBottom2General);
  s.mGeneral.mFront = MakeSubPort(FourCC("fnt1"), &c.mFrontGeneral);
  s.mGeneral.mBeam = MakeSubPort(FourCC("beam"), &c.mBeamformedGeneral);
  // This 'vcrg' record has no chain, unlike mBargeIn further down, which has the same ID and does
  // carry one.
  s.mGeneral.mBargeIn = MakeSubPort(FourCC("vcrg"));
  s.mGeneral.mAll = MakeSubPort(FourCC("all "));
  // The combined sub-port shares the bottom microphone's general chain, so a change to that chain
  // affects 'btm1' and 'cmb1' alike.
  s.mGeneral.mCombined = MakeSubPort(FourCC("cmb1"), &c.mBottomGeneral);
  s.mGeneral.mOverride = MakeSubPort(FourCC("ovrd"));
  s.mMeasurement.mBack = MakeSubPort(FourCC("bak1"), &c.mBackMeasurement);
  s.mMeasurement.mBottom = MakeSubPort(FourCC("btm1"), &c.mBottomMeasurement);
  s.mMeasurement.mBottom2 = MakeSubPort(FourCC("btm2"), &c.mBottom2Measurement);
  s.mMeasurement.mFront = MakeSubPort(FourCC("fnt1"), &c.mFrontMeasurement);
  s.mMeasurement.mBeam = MakeSubPort(FourCC("beam"), &c.mBeamformedMeasurement);
  s.mMeasurement.mAll = MakeSubPort(FourCC("all "));
  s.mVoiceMessages.mBottom = MakeSubPort(FourCC("btm1"), &c.mBottomVoiceMessages);
  s.mVoiceMessages.mBeam = MakeSubPort(FourCC("beam"), &c.mBeamformedVoiceMessages);
  s.mMeasurement.mOverride = MakeSubPort(FourCC("ovrd"));
  s.mVideoRecording.mAll = MakeSubPort(FourCC("all "));
  s.mVideoRecording.mBack = MakeSubPort(FourCC("bak1"), &c.mBackVideoRecording);
  s.mVideoRecording.mBottom = MakeSubPort(FourCC("btm1"), &c.mBottomVideoRecording);
  s.mVideoRecording.mFront = MakeSubPort(FourCC("fnt1"), &c.mFrontVideoRecording);
  s.mVideoRecording.mBeam = MakeSubPort(FourCC("beam"), &c.mBeamformedVideoRecording);
  // The three optional records stay null where their switch is off, and the filing step then
  // leaves out their modes.
  s.mSpatialRecording =
      MakeOptionalSubPort(switches.mStereoRecording, "spatial", FourCC("all "), ioRecords.mSpatialRecordingChain);
  s.mMulticamRecording =
      MakeOptionalSubPort(switches.mMulticamera, "multicam", FourCC("all "), ioRecords.mMulticamRecordingChain);
  s.mWebcam = MakeOptionalSubPort(switches.mWebcam, "webcam", FourCC("beam"), ioRecords.mWebcamChain);
  s.mStereo = MakeSubPort(FourCC("ster"), &c.mStereoRecording);
  s.mRaw.mBack = MakeSubPort(FourCC("bak1"));
  s.mRaw.mBottom = MakeSubPort(FourCC("btm1"));
  s.mRaw.mBottom2 = MakeSubPort(FourCC("btm2"));
  s.mRaw.mFront = MakeSubPort(FourCC("fnt1"));
  s.mRaw.mAll = MakeSubPort(FourCC("all "));
  s.mRaw.mOverride = MakeSubPort(FourCC("ovrd"));
  // Has neither ID nor chain. It serves as the single entry of the group filed for the chat modes
  // and the uplink maps.
  s.mDefault = MakeSubPort(0);
  // Voice processing borrows the measurement chains for these three microphones instead of having
  // chains of its own.
  s.mVoiceProcessing.mBack = MakeSubPort(FourCC("bak1"), &c.mBackMeasurement);
  s.mVoiceProcessing.mBottom = MakeSubPort(FourCC("btm1"), &c.mBottomMeasurement);
  s.mVoiceProcessing.mFront = MakeSubPort(FourCC("fnt1"), &c.mFrontMeasurement);
  s.mVoiceProcessing.mAll = MakeSubPort(FourCC("all "));
  s.mVoiceProcessing.mOverride = MakeSubPort(FourCC("ovrd"));
  // Voice recognition and hearing accessibility pass a default volume; the other sub-ports leave
  // that option empty.
  const Option<float>& voiceRecognitionVolume = inOptions.mMicVoiceRecognitionGainDB;
  s.mBottomVoiceRecognition = MakeSubPort(FourCC("btm1"), &c.mBottomVoiceRecognition, voiceRecognitionVolume);
  s.mBeamVoiceRecognition = MakeSubPort(FourCC("beam"), &c.mBeamformedVoiceRecognition, voiceRecognitionVolume);
  s.mBargeIn = MakeSubPort(FourCC("vcrg"), &c.mBargeIn);
  s.mHearingAccessibility =
      MakeSubPort(FourCC("btm1"), &c.mBottomHearingAccessibility, inOptions.mMicHearingAccessibilityGainDB);
  // A plain pointer to a record owned elsewhere, so it can be set only once mBeamVoiceRecognition
  // exists. Voice processing thus gets that record's chain and default volume with it.
  s.mVoiceProcessing.mBeam = s.mBeamVoiceRecognition.get();
  ioRecords.mSubPortsMade = true;
}

// Works in three steps: lists of sub-ports per use, groups that pair a list with a default ID, and
// a table that files the groups by mode and route kind. MakeQ23MicrophoneSubPorts must have run,
// or the lists would hold null pointers.
void FileQ23MicrophoneGroups(Q23MicrophoneRecords& ioRecords) {
  // The speaker map can serve as the marker because 'imdf' is filed in it on every device. A
  // second pass would also replace mNoiseCancellation while filed groups still refer to the old
  // record.
  if (!ioRecords.mSpeakerGroups.empty()) return;  // filed once per process
  const Q23InputSwitches& switches = ioRecords.mSwitches;
  const Q23MicrophoneSubPorts& s = ioRecords.mSubPorts;
  // The feature is asked only when the stereo switch is on. It governs the extra stereo entries
  // alone; the spatial group below depends on the switch by itself.
  const bool stereoEntries = switches.mStereoRecording && tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface");

  // Eight entries are always present. A second bottom microphone and stereo entries each add one
  // at the end, so a device with both lists ten.
  SubPortConfigurationList general = Entries({&s.mGeneral.mBottom, &s.mGeneral.mBack, &s.mGeneral.mFront,
                                              &s.mGeneral.mBeam, &s.mGeneral.mBargeIn, &s.mGeneral.mAll,
                                              &s.mGeneral.mCombined, &s.mGeneral.mOverride});
  AppendIf(switches.mSecondBottomMicrophone, general, s.mGeneral.mBottom2);
  AppendIf(stereoEntries, general, s.mStereo);
  SubPortConfigurationList measurement =
      Entries({&s.mMeasurement.mBottom, &s.mMeasurement.mBack, &s.mMeasurement.mFront, &s.mMeasurement.mBeam,
               &s.mMeasurement.mAll, &s.mMeasurement.mOverride});
  AppendIf(switches.mSecondBottomMicrophone, measurement, s.mMeasurement.mBottom2);
  SubPortConfigurationList video = Entries({&s.mVideoRecording.mBottom, &s.mVideoRecording.mBack,
                                            &s.mVideoRecording.mFront, &s.mVideoRecording.mBeam,
                                            &s.mVideoRecording.mAll});
  AppendIf(stereoEntries, video, s.mStereo);
  // Raw has no beam entry, and no stereo entry is added to it either.
  SubPortConfigurationList raw =
      Entries({&s.mRaw.mBottom, &s.mRaw.mBack, &s.mRaw.mFront, &s.mRaw.mAll, &s.mRaw.mOverride});
  AppendIf(switches.mSecondBottomMicrophone, raw, s.mRaw.mBottom2);
  SubPortConfigurationList voiceProcessing =
      Entries({&s.mVoiceProcessing.mBottom, &s.mVoiceProcessing.mBack, &s.mVoiceProcessing.mFront});
  // mBeam is already a plain pointer, which Entries does not accept, so it is pushed by hand. The
  // two after it follow separately to keep the order.
  voiceProcessing.push_back(s.mVoiceProcessing.mBeam);
  voiceProcessing.push_back(s.mVoiceProcessing.mAll.get());
  voiceProcessing.push_back(s.mVoiceProcessing.mOverride.get());

  using Group = SubPortConfigurationGroup;
  const bool allInPlayAndRecord = tellix::IsFeatureEnabled("Orvex", "vspd_in_play_and_record");
  // A group's default has to be the ID of a record in its own list; both choices here are in the
  // general list. The exception is anySubPort, whose one record has no ID.
  const Group playAndRecord(SingleID(allInPlayAndRecord ? FourCC("all ") : FourCC("btm1")), general);
  const Group videoRecording(SingleID(FourCC("beam")), video);
  const Group measurementUse(SingleID(FourCC("btm1")), measurement);
  const Group rawUse(SingleID(FourCC("btm1")), raw);
  // Built only when the record exists, since Entries would otherwise list a null pointer.
  const boost::optional<Group> spatial =
      s.mSpatialRecording ? boost::make_optional(Group(SingleID(FourCC("all ")), Entries({&s.mSpatialRecording})))
                          : boost::none;
  const boost::optional<Group> multicam =
      s.mMulticamRecording ? boost::make_optional(Group(SingleID(FourCC("all ")), Entries({&s.mMulticamRecording})))
                           : boost::none;
  const Group hearingAccessibility(SingleID(FourCC("btm1")), Entries({&s.mHearingAccessibility}));
  // Chat modes: the default record answers every request.
  const Group anySubPort(SingleID(FourCC("all ")), Entries({&s.mDefault}));
  // Affects the speaker map only: the default there is 'fnt1' unless mBottomDefault is set, while
  // the other route kinds use 'btm1' in either case.
  const uint32_t voiceProcessingDefault = switches.mBottomDefault ? FourCC("btm1") : FourCC("fnt1");
  const Group voiceProcessingSpeaker(SingleID(voiceProcessingDefault), voiceProcessing);
  const Group voiceProcessingOther(SingleID(FourCC("btm1")), voiceProcessing);
  const Group beamVoiceRecognition(SingleID(FourCC("beam")), Entries({&s.mBeamVoiceRecognition}));
  const Group bargeIn(SingleID(FourCC("vcrg")), Entries({&s.mBargeIn}));
  const Group bottomVoiceRecognition(SingleID(FourCC("btm1")), Entries({&s.mBottomVoiceRecognition}));
  const Group beamVoiceMessages(SingleID(FourCC("beam")), Entries({&s.mVoiceMessages.mBeam}));
  const Group bottomVoiceMessages(SingleID(FourCC("btm1")), Entries({&s.mVoiceMessages.mBottom}));
  const boost::optional<Group> webcam =
      s.mWebcam ? boost::make_optional(Group(SingleID(FourCC("beam")), Entries({&s.mWebcam}))) : boost::none;
  // The choice reaches every place in the table that uses vr. The receiver's 'vrcg' entry does
  // not, and keeps the bottom microphone.
  const Group* const voiceRecognition = switches.mBargeIn ? &bargeIn : &beamVoiceRecognition;
  // Absent groups become null pointers, the form in which the table marks a mode as not offered.
  const Group* const spatialGroup = spatial ? &*spatial : nullptr;
  const Group* const multicamGroup = multicam ? &*multicam : nullptr;
  const Group* const webcamGroup = webcam ? &*webcam : nullptr;

  // The five route kinds' maps: speaker, receiver, accessory, multi-output, recording.
  std::array<SubPortConfigurationGroupsByMode*, 5> maps = {&ioRecords.mSpeakerGroups, &ioRecords.mReceiverGroups,
                                                           &ioRecords.mAccessoryGroups, &ioRecords.mMultiOutputGroups,
                                                           &ioRecords.mRecordingGroups};
  // mGroups is matched to maps by index, so a column belongs to the map at the same position.
  // Reordering one without the other would file groups under the wrong route kind.
  struct Filing {
    std::vector<uint32_t> mModes;
    std::array<const Group*, 5> mGroups;
  };
  const std::vector<uint32_t> chatModes(kVoiceProcessingChatModes.begin(), kVoiceProcessingChatModes.end());
  const Group* const vr = voiceRecognition;
  // Read a row across the route kinds: 'hacc' gives the receiver the play-and-record group, the
  // recording map nothing, and the other three the hearing group. 'vrom', 'vrnb' and 'vhst' are
  // filed for accessory and recording routes only.
  const Filing filings[] = {
      {{FourCC("imdf")}, {&playAndRecord, &playAndRecord, &playAndRecord, &playAndRecord, &playAndRecord}},
      {{FourCC("imvr"), FourCC("imlp")},
       {&videoRecording, &videoRecording, &videoRecording, &videoRecording, &videoRecording}},
      {{FourCC("hacc")},
       {&hearingAccessibility, &playAndRecord, &hearingAccessibility, &hearingAccessibility, nullptr}},
      {{FourCC("imoc"), FourCC("imvc"), FourCC("gmct")},
       {&voiceProcessingSpeaker, &voiceProcessingOther, &voiceProcessingOther, &voiceProcessingOther, nullptr}},
      {chatModes, {&anySubPort, &anySubPort, &anySubPort, &anySubPort, nullptr}},
      {{FourCC("vrcg")}, {vr, &bottomVoiceRecognition, vr, vr, vr}},
      {{FourCC("vrom"), FourCC("vrnb"), FourCC("vhst")}, {nullptr, nullptr, vr, nullptr, vr}},
      {{FourCC("msmt")}, {&measurementUse, &measurementUse, &measurementUse, &measurementUse, &measurementUse}},
      {{FourCC("raw ")}, {&rawUse, &rawUse, &rawUse, &rawUse, &rawUse}},
      {{FourCC("vmsg")},
       {&beamVoiceMessages, &bottomVoiceMessages, &beamVoiceMessages, &beamVoiceMessages, &beamVoiceMessages}},
      {{FourCC("spre")}, {spatialGroup, nullptr, spatialGroup, spatialGroup, spatialGroup}},
      {{FourCC("mcam")}, {multicamGroup, nullptr, multicamGroup, multicamGroup, multicamGroup}},
      {{FourCC("webc")}, {webcamGroup, webcamGroup, webcamGroup, webcamGroup, webcamGroup}},
  };
  // At map 4, the recording map, the null groups for 'hacc', the voice chat modes and chatModes
  // are skipped. Ten modes are filed there, plus up to three for the optional spatial, multicam
  // and webcam groups.
  for (size_t map = 0; map < maps.size(); ++map) {
    for (const Filing& filing : filings) {
      for (const uint32_t mode : filing.mModes) FileGroup(*maps[map], mode, filing.mGroups[map]);
    }
  }
  // The uplink maps get the default mode alone, with the same catch-all group as the chat modes.
  for (SubPortConfigurationGroupsByMode* uplink : {&ioRecords.mReceiverUplinkGroups, &ioRecords.mSpeakerUplinkGroups,
                                                   &ioRecords.mWiredHeadsetUplinkGroups,
                                                   &ioRecords.mAccessoryUplinkGroups}) {
    FileGroup(*uplink, FourCC("imdf"), &anySubPort);
  }

  // This record is made here and not with the others, and has to exist before the next line takes
  // its pointer. It is written through ioRecords because s is a const view.
  ioRecords.mSubPorts.mNoiseCancellation = MakeSubPort(FourCC("aanc"));
  const Group noiseCancellation(SingleID(FourCC("aanc")), Entries({&ioRecords.mSubPorts.mNoiseCancellation}));
  FileGroup(ioRecords.mNoiseCancellationGroups, FourCC("imdf"), &noiseCancellation);
  // One group serves both noise cancellation maps: the first holds it under 'imdf', the second
  // under each of the five chat modes.
  for (const uint32_t mode : kVoiceProcessingChatModes) {
    FileGroup(ioRecords.mNoiseCancellationChatGroups, mode, &noiseCancellation);
  }
}

}  // namespace ox
