// What the transducer database builders of the S31, S32 and Q23 families share: the record's
// storage behind its one-time guard, the sub-port definitions each made once, the general and
// voice-processing chat sets, and the probe for the codec's noise-cancellation monitor.
// Any non-IO thread; a record is built under its guard and only read afterwards.
#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "corvail/CorvailTypes.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/StandardUtilities.h"

namespace ox {

// The routing modes in which a pattern configuration is not offered.
enum class TransducerExcludedModes {
  kSingleMicrophone,     // the voice-processing and speech modes
  kBeam,                 // raw and speech
  kRecording,            // speech only
  kVoiceProcessingChat,  // the two chat modes that hide it
  kStereo,               // every mode but plain recording and playback
};
const std::vector<uint32_t>& GetTransducerExcludedModes(TransducerExcludedModes inList);

// A family's record in process-lifetime storage behind its own one-time guard. A fill that throws
// unmakes the half-built record before the guard reopens, so the next caller (one already waiting
// on the guard included) builds afresh from an empty record. Never destroyed.
class FamilyTransducerRecord {
 public:
  template <typename Fill>
  TransducerDatabase& Build(const std::vector<uint32_t>& inOrderedDataSources, Fill inFill) {
    mOnce.Run([&] {
      TransducerDatabase* database = new (mStorage) TransducerDatabase(inOrderedDataSources);
      try {
        inFill(*database);
      } catch (...) {
        database->~TransducerDatabase();
        throw;
      }
      mDatabase = database;
    });
    return *mDatabase;
  }

 private:
  OnceUnlessThrown mOnce;
  alignas(TransducerDatabase) unsigned char mStorage[sizeof(TransducerDatabase)];
  TransducerDatabase* mDatabase = nullptr;
};

// One sub-port definition, made at most once per process by its first user and never freed.
class SubPortDefinitionSlot {
 public:
  template <typename Make>
  const SubPortDescription* Get(Make inMake) {
    std::call_once(mOnce, [&] { mDescription = new SubPortDescription(inMake()); });
    return mDescription;
  }

 private:
  std::once_flag mOnce;
  const SubPortDescription* mDescription = nullptr;
};

// A family's own definitions: nine general, five for voice-processing chat and the monitor's.
struct FamilySubPortDefinitions {
  SubPortDefinitionSlot mGeneral[9];
  SubPortDefinitionSlot mVPChat[5];
  SubPortDefinitionSlot mANCMonitor;
};

// What sets a family's content apart; the rest of the tables is common to the three.
struct FamilyTransducerContent {
  // The data sources of the front sub-port's 'vcrg' beam; empty: the family has none.
  std::vector<uint32_t> mVoiceRecognitionBeamSources;
  // Whether the stereo pair may be offered (asked of the capability service and the flag).
  bool mAsksStereoCapture = false;
  std::vector<uint32_t> mANCMonitorSources;
  std::vector<uint32_t> mQuillonDataSourcesA;
  std::vector<uint32_t> mQuillonDataSourcesB;  // the always-on list is a copy of it
};

// The device records in stereo and the stereo capture flag is on; asked anew on each call.
bool IsStereoCaptureOffered();

// 'imic' 'smic' 'fmic' 'lmic': the three families' microphones in channel order.
const std::vector<uint32_t>& FamilyOrderedDataSources();

// Fills a freshly made record: the general set and the always-on lists, the monitor sub-port when
// asked to probe and the codec offers it, then the voice-processing chat set. Definitions already
// made by an earlier run are reused as they are. What the probe throws passes on.
void FillFamilyTransducerDatabase(TransducerDatabase& ioDatabase, const FamilyTransducerContent& inContent,
                                  FamilySubPortDefinitions& ioDefinitions, bool inProbeForANC);

// The host calls the probe makes; the host's own unless a test hands others.
struct ANCProbeHostCalls {
  CorvailStatus (*getPropertyDataSize)(CorvailObjectID, const CorvailPropertyAddress*, uint32_t, const void*,
                                       uint32_t*);
  CorvailStatus (*getPropertyData)(CorvailObjectID, const CorvailPropertyAddress*, uint32_t, const void*, uint32_t*,
                                   void*);
  bool (*hasProperty)(CorvailObjectID, const CorvailPropertyAddress*);
};
const ANCProbeHostCalls& GetHostANCProbeCalls();

// Whether the first host device whose UID is "Codec" has 'Eanc' in 'ptru'. A device whose UID
// cannot be read is logged and skipped; a device list that cannot be read throws VLException.
bool CodecOffersANCMonitor(const ANCProbeHostCalls& inCalls = GetHostANCProbeCalls());

// The family builders. S31 fills the record it is handed (the factory keeps one per product
// group); S32 and Q23 own theirs. S32 runs once per process, the flag of the first call deciding
// whether it probes for the monitor; Q23 always probes.
TransducerDatabase& DeviceSettings_S31(FamilyTransducerRecord& ioRecord);
TransducerDatabase& DeviceSettings_S32Family(uint32_t inProbeForANC);
TransducerDatabase& DeviceSettings_Q23();

}  // namespace ox
