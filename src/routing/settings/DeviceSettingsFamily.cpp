/*
 * Fills the transducer record shared in shape by several product families and finds out whether
 * the codec has a noise-cancellation monitor. FillFamilyTransducerDatabase adds the general
 * sub-ports, then the optional monitor sub-port, then the voice-processing chat set. The lists
 * hold plain pointers to definitions kept in slots that are made once and never freed, so a record
 * built again after a throw points at the same definitions. The probe reaches the host through a
 * table of function pointers, which lets a caller substitute its own calls.
 */
#include "routing/settings/DeviceSettingsFamily.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "fennick/QBString.h"
#include "tellix/TX.h"
#include "tellix/Tellix.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;
using Sources = std::vector<uint32_t>;
using Modes = TransducerExcludedModes;

// The direction follows the side: 0 for the front's directional patterns, 1 for the back's, and -1
// for 'omni' and 'none', which have no side.
PolarPatternConfig Config(uint32_t inID, Sources inSources, uint32_t inPattern, int32_t inDirection, Modes inModes) {
  return PolarPatternConfig(inID, std::move(inSources), inPattern, inDirection, GetTransducerExcludedModes(inModes));
}

// The empty list excludes no mode, so the configuration is offered in all of them.
PolarPatternConfig AnyModeConfig(uint32_t inID, Sources inSources) {
  return PolarPatternConfig(inID, std::move(inSources), FourCC("none"), -1, {});
}

// Placed definitions carry a region and an orientation; the rest neither.
SubPortDescription Bottom(uint32_t inID, int32_t inVisibility, std::vector<PolarPatternConfig> inConfigs) {
  return SubPortDescription(inID, FourCC("mcbt"), inVisibility, FourCC("lowr"), FourCC("bttm"), std::move(inConfigs));
}
// Here 'mc02' is the front and 'mc03' the back. DeviceSettings_Kelvane.cpp pairs the two IDs with
// the opposite sides, so an ID alone does not tell the side.
SubPortDescription Front(std::vector<PolarPatternConfig> inConfigs) {
  return SubPortDescription(FourCC("mc02"), FourCC("mcfr"), 0, FourCC("uppr"), FourCC("frnt"), std::move(inConfigs));
}
SubPortDescription Back(std::vector<PolarPatternConfig> inConfigs) {
  return SubPortDescription(FourCC("mc03"), FourCC("mcbk"), 0, FourCC("uppr"), FourCC("back"), std::move(inConfigs));
}
SubPortDescription Unplaced(uint32_t inID, uint32_t inType, int32_t inVisibility, PolarPatternConfig inConfig) {
  return SubPortDescription(inID, inType, inVisibility, std::vector<PolarPatternConfig>{std::move(inConfig)});
}

// Builds the front and back configuration lists first, because their content depends on the
// family, then takes the nine definitions from their slots. On a run where the slots are already
// made, the two lists are built and dropped, and the earlier definitions stay in use.
void FillGeneralSet(TransducerDatabase& ioDatabase, const FamilyTransducerContent& inContent,
                    SubPortDefinitionSlot (&ioSlots)[9]) {
  const Sources& order = ioDatabase.mOrderedDataSources;
  const uint32_t imic = FourCC("imic"), smic = FourCC("smic"), fmic = FourCC("fmic"), lmic = FourCC("lmic");
  const Sources pairSF{smic, fmic};
  std::vector<PolarPatternConfig> front{Config(FourCC("fnt1"), {fmic}, FourCC("omni"), -1, Modes::kSingleMicrophone),
                                        Config(FourCC("beam"), pairSF, FourCC("crdd"), 0, Modes::kBeam)};
  std::vector<PolarPatternConfig> back{Config(FourCC("bak1"), {smic}, FourCC("omni"), -1, Modes::kSingleMicrophone),
                                       Config(FourCC("beam"), pairSF, FourCC("sbcd"), 1, Modes::kBeam)};
  // Appended after the omni and beam entries, so those two keep their places whether or not a
  // family has this beam.
  if (!inContent.mVoiceRecognitionBeamSources.empty()) {
    front.push_back(Config(FourCC("vcrg"), inContent.mVoiceRecognitionBeamSources, FourCC("crdd"), 0, Modes::kBeam));
  }
  // Asked on every run; only the run that first makes the front and back definitions uses it.
  if (inContent.mAsksStereoCapture && IsStereoCaptureOffered()) {
    // Both sides use all four sources; only the direction differs, 0 for the front and 1 for the
    // back.
    const Sources all{imic, smic, fmic, lmic};
    front.push_back(Config(FourCC("ster"), all, FourCC("ster"), 0, Modes::kStereo));
    back.push_back(Config(FourCC("ster"), all, FourCC("ster"), 1, Modes::kStereo));
  }
  const uint32_t mcal = FourCC("mcal");
  // Slot number and list position match, so the order here is the order in the record. Get runs
  // its lambda before it returns or not at all, so the lambdas can capture locals by reference and
  // move the two lists out.
  const SubPortDescription* const general[] = {
      ioSlots[0].Get([] {
        return Bottom(FourCC("mc01"), 0,
                      {Config(FourCC("btm1"), {FourCC("imic")}, FourCC("omni"), -1, Modes::kSingleMicrophone)});
      }),
      ioSlots[1].Get([] {
        return Bottom(FourCC("mc04"), 1,
                      {Config(FourCC("btm2"), {FourCC("lmic")}, FourCC("omni"), -1, Modes::kSingleMicrophone)});
      }),
      ioSlots[2].Get([&] { return Front(std::move(front)); }),
      ioSlots[3].Get([&] { return Back(std::move(back)); }),
      ioSlots[4].Get([&] {
        return Unplaced(FourCC("all "), mcal, 1, Config(FourCC("all "), order, FourCC("none"), -1, Modes::kRecording));
      }),
      ioSlots[5].Get([&] { return Unplaced(FourCC("cmb1"), mcal, 2, AnyModeConfig(FourCC("cmb1"), {imic, smic})); }),
      ioSlots[6].Get([&] { return Unplaced(FourCC("cmb2"), mcal, 2, AnyModeConfig(FourCC("cmb2"), {imic, fmic})); }),
      ioSlots[7].Get([&] { return Unplaced(FourCC("cmb3"), mcal, 2, AnyModeConfig(FourCC("cmb3"), pairSF)); }),
      ioSlots[8].Get([&] { return Unplaced(FourCC("ovrd"), FourCC("gnrc"), 2, AnyModeConfig(FourCC("ovrd"), order)); }),
  };
  // Only pointers are copied; the definitions stay in the slots, which must therefore outlive the
  // record.
  ioDatabase.mBuiltInMicSubPorts.assign(std::begin(general), std::end(general));
  // The first entry, the bottom microphone 'mc01'. CheckTransducerDatabase demands a default
  // whenever the list has entries.
  ioDatabase.mBuiltInMicDefaultSubPort = general[0];
  ioDatabase.mQuillonDataSourcesA = inContent.mQuillonDataSourcesA;
  ioDatabase.mQuillonDataSourcesB = inContent.mQuillonDataSourcesB;
  ioDatabase.mQuillonAlwaysOnDataSources = inContent.mQuillonDataSourcesB;
}

// Has slots of its own, because entries that share an ID with the general set differ in content:
// 'all ' has visibility 2 here and 1 there, and excludes the chat list of modes instead of the
// recording list. The front and back beams carry the configuration ID 'all ' here, not 'beam'.
void FillVPChatSet(TransducerDatabase& ioDatabase, SubPortDefinitionSlot (&ioSlots)[5]) {
  const Sources& order = ioDatabase.mOrderedDataSources;
  const Sources pairSF{FourCC("smic"), FourCC("fmic")};
  const Modes chat = Modes::kVoiceProcessingChat;
  const uint32_t mcal = FourCC("mcal");
  const SubPortDescription* const vpChat[] = {
      ioSlots[0].Get([&] { return Front({Config(FourCC("all "), pairSF, FourCC("crdd"), 0, chat)}); }),
      ioSlots[1].Get([&] { return Back({Config(FourCC("all "), pairSF, FourCC("sbcd"), 1, chat)}); }),
      ioSlots[2].Get([&] {
        return Unplaced(FourCC("cmb1"), mcal, 2,
                        Config(FourCC("cmb1"), {FourCC("imic"), FourCC("smic")}, FourCC("none"), -1, chat));
      }),
      ioSlots[3].Get(
          [&] { return Unplaced(FourCC("all "), mcal, 2, Config(FourCC("all "), order, FourCC("none"), -1, chat)); }),
      ioSlots[4].Get([&] { return Unplaced(FourCC("ovrd"), FourCC("gnrc"), 2, AnyModeConfig(FourCC("ovrd"), order)); }),
  };
  ioDatabase.mBuiltInMicVPChatSubPorts.assign(std::begin(vpChat), std::end(vpChat));
  // The default is the front beam, so the front entry has to stay first in the array.
  ioDatabase.mBuiltInMicVPChatDefaultSubPort = vpChat[0];
}

// This function and the two after it have exactly the signatures of the ANCProbeHostCalls members,
// so their addresses can fill the table.
CorvailStatus HostGetPropertyDataSize(CorvailObjectID inObject, const CorvailPropertyAddress* inAddress,
                                      uint32_t inQualifierSize, const void* inQualifier, uint32_t* outSize) {
  return CorvailObjectGetPropertyDataSize(inObject, inAddress, inQualifierSize, inQualifier, outSize);
}
CorvailStatus HostGetPropertyData(CorvailObjectID inObject, const CorvailPropertyAddress* inAddress,
                                  uint32_t inQualifierSize, const void* inQualifier, uint32_t* ioSize, void* outData) {
  return CorvailObjectGetPropertyData(inObject, inAddress, inQualifierSize, inQualifier, ioSize, outData);
}
bool HostHasProperty(CorvailObjectID inObject, const CorvailPropertyAddress* inAddress) {
  return CorvailObjectHasProperty(inObject, inAddress);
}

// The UID when the device answers one string, else null (the read logged); the caller owns it.
QBStringRef CopyDeviceUID(const ANCProbeHostCalls& inCalls, CorvailObjectID inDevice) {
  static const CorvailPropertyAddress sUID{FourCC("uid "), kCorvailObjectPropertyScopeGlobal, 0};
  QBStringRef uid = nullptr;
  // Goes in as the room available and comes back as the bytes written, which shows whether a whole
  // reference arrived.
  uint32_t size = sizeof(uid);
  const CorvailStatus status = inCalls.getPropertyData(inDevice, &sUID, 0, nullptr, &size, &uid);
  const bool whole = status == 0 && size == sizeof(uid);
  // A successful read that yields null is logged as well; it passes the next check and is returned
  // as null at the end.
  if (!whole || uid == nullptr) {
    OX_LOG(kLogLevel_Details, kLogArea_RoutingUtilities,
           "failed to read device UID for device %u (status = %d, propSize = %u, uid = %p)", inDevice,
           static_cast<int>(status), size, static_cast<const void*>(uid));
  }
  // A reference that came with a failure or a short answer cannot be trusted as one.
  if (!whole) return nullptr;
  // An object of another type is still owned here, so it is released before the device is given
  // up. This case is not logged.
  if (uid != nullptr && QBGetTypeID(uid) != QBStringGetTypeID()) {
    QBRelease(uid);
    return nullptr;
  }
  return uid;
}

}  // namespace

// The lists are function statics, so the returned references stay valid after the call. 'raw ' is
// in the beam list but not in the recording list: a beam is withheld in that mode while the 'all '
// recording configuration is offered. A value outside the enumeration gets the single-microphone
// list.
const std::vector<uint32_t>& GetTransducerExcludedModes(TransducerExcludedModes inList) {
  static const Sources sSingle{FourCC("vpvi"), FourCC("vpvo"), FourCC("vpgc"),
                               FourCC("rmvc"), FourCC("vrcg"), FourCC("vmsg")};
  static const Sources sBeam{FourCC("raw "), FourCC("vrcg"), FourCC("vmsg")};
  static const Sources sRecording{FourCC("vrcg"), FourCC("vmsg")};
  static const Sources sChat{FourCC("vpvo"), FourCC("rmvc")};
  static const Sources sStereo{FourCC("raw "), FourCC("vrcg"), FourCC("hacc"), FourCC("vmsg"),
                               FourCC("vpvi"), FourCC("imvc"), FourCC("vpvo"), FourCC("imoc"),
                               FourCC("vpgc"), FourCC("gmct"), FourCC("rmvc"), FourCC("imlp"),
                               FourCC("spkn"), FourCC("spre"), FourCC("msmt"), FourCC("mcam")};
  switch (inList) {
    case Modes::kSingleMicrophone: return sSingle;
    case Modes::kBeam: return sBeam;
    case Modes::kRecording: return sRecording;
    case Modes::kVoiceProcessingChat: return sChat;
    case Modes::kStereo: return sStereo;
  }
  return sSingle;
}

bool IsStereoCaptureOffered() {
  // The flag is asked only of a device that can record in stereo.
  return TXGetBoolAnswer("DeviceSupportsStereoAudioRecording") &&
         tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface");
}

// The position in this list is the index ResolveInternalMicID returns: 'fmic' is 2.
const std::vector<uint32_t>& FamilyOrderedDataSources() {
  static const Sources sOrder{FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("lmic")};
  return sOrder;
}

const ANCProbeHostCalls& GetHostANCProbeCalls() {
  static const ANCProbeHostCalls sCalls{HostGetPropertyDataSize, HostGetPropertyData, HostHasProperty};
  return sCalls;
}

// Asks for the size of the device list, reads the list, then compares UIDs until one equals
// "Codec". A failure of either list call throws, while a device without a usable UID is only
// passed over.
bool CodecOffersANCMonitor(const ANCProbeHostCalls& inCalls) {
  const CorvailPropertyAddress address{FourCC("rdv#"), kCorvailObjectPropertyScopeGlobal, 0};
  uint32_t size = 0;
  CorvailStatus status = inCalls.getPropertyDataSize(kCorvailObjectSystemObject, &address, 0, nullptr, &size);
  OX_THROW_IF_ERROR(kLogArea_Utilities, status, "VudirOdadozGetPropertyDataSize(%s) returned error %s (%d).",
                    PropertyAddressToString(address).c_str(), FourCCToString(static_cast<uint32_t>(status)).c_str(),
                    static_cast<int>(status));
  std::vector<CorvailObjectID> devices(size / sizeof(CorvailObjectID));
  // With no devices there is nothing to read, so the second host call is skipped.
  if (devices.empty()) return false;
  // Set again from the whole IDs, so the host is never offered more room than the vector has. If
  // an ID takes four bytes, an answer of 14 gives three devices and a size of 12.
  size = static_cast<uint32_t>(devices.size() * sizeof(CorvailObjectID));
  status = inCalls.getPropertyData(kCorvailObjectSystemObject, &address, 0, nullptr, &size, devices.data());
  OX_THROW_IF_ERROR(kLogArea_Utilities, status, "failed to read current device list");
  // The list may have shrunk since its size was asked: only whole IDs that came back count.
  devices.resize(std::min<size_t>(devices.size(), size / sizeof(CorvailObjectID)));

  // Created once and kept for later calls, so it is not released, unlike the UIDs read in the
  // loop.
  static const QBStringRef sCodec = QBStringCreateWithCString(nullptr, "Codec", kQBStringEncodingUTF8);
  static const CorvailPropertyAddress sANCEnable{FourCC("Eanc"), FourCC("ptru"), 0};
  for (const CorvailObjectID device : devices) {
    const QBStringRef uid = CopyDeviceUID(inCalls, device);
    if (uid == nullptr) continue;
    // The result is saved first because the UID is released before it is used.
    const bool isCodec = QBStringCompare(uid, sCodec, 0) == kQBCompareEqualTo;
    QBRelease(uid);
    // The first match settles the answer, even when it is false; later devices are not examined.
    if (isCodec) return inCalls.hasProperty(device, &sANCEnable);
  }
  return false;
}

// Each part is filled only while its list is empty, so a list that already has entries is left as
// it is.
void FillFamilyTransducerDatabase(TransducerDatabase& ioDatabase, const FamilyTransducerContent& inContent,
                                  FamilySubPortDefinitions& ioDefinitions, bool inProbeForANC) {
  if (ioDatabase.mBuiltInMicSubPorts.empty()) FillGeneralSet(ioDatabase, inContent, ioDefinitions.mGeneral);
  // Evaluated left to right, so the host is asked only when the flag is set and no reference
  // sub-port exists yet. A throw here leaves the chat set unfilled; FamilyTransducerRecord::Build
  // then destroys the partial record.
  if (inProbeForANC && ioDatabase.mReferenceSubPorts.empty() && CodecOffersANCMonitor()) {
    ioDatabase.mReferenceSubPorts.push_back(ioDefinitions.mANCMonitor.Get([&] {
      return Unplaced(FourCC("aanc"), FourCC("gnrc"), 1, AnyModeConfig(FourCC("aanc"), inContent.mANCMonitorSources));
    }));
  }
  if (ioDatabase.mBuiltInMicVPChatSubPorts.empty()) FillVPChatSet(ioDatabase, ioDefinitions.mVPChat);
}

}  // namespace ox
