/*
 * Builds the records that headset outputs use and files them into connection property maps, keyed
 * by mode, effects and headphone sub-type. The Make functions run first: they pair each numbered
 * slot with a chain from a chain set and, for some slots, a volume range. The Add functions then
 * pick records out of those arrays by slot number, so a slot's index is the contract between the
 * two halves. Most entries come in pairs, the main array's slot under the plain key and the same
 * index of the 30-slot volume-limit array under the volume-limit key. Slots from 30 up exist in
 * the main array alone and must be filed without that pairing.
 */
#include "routing/settings/RoutingSettings_Kelvane_HeadsetPorts.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "corvail/FourCC.h"

namespace ox {

namespace {

using corvail::FourCC;

constexpr uint64_t kNone = 0;
constexpr uint64_t kLateNight = kSystemAudioEffect_LateNightMode;
constexpr uint64_t kVolumeLimit = kSystemAudioEffect_VolumeLimit;
// Effects are bits, so both together make a key value of their own; an entry filed under either
// single effect is a different key from this one.
constexpr uint64_t kLateNightVolumeLimit = kLateNight | kVolumeLimit;

// The chain set entry of each of the 30 slots.
constexpr size_t kSlotChains[30] = {0, 20, 21, 22, 23, 20, 1, 2, 3, 20, 8,  9,  10, 11, 4,
                                    5, 6,  7,  12, 13, 14, 15, 16, 17, 18, 19, 24, 25, 26, 27};
// Slots 1, 5 and 9 all take chain 20; what sets slot 9 apart is the volume range that its record
// carries.
constexpr size_t kVoiceChatSlot = 9;
constexpr uint32_t kAlertVolumeCurve = 6;

// Made once and never freed: routes refer to the records for the life of the process.
const SubPortConfiguration* NewRecord(const DSPChainConfig* inChain, const Option<float>& inMinimum,
                                      const Option<float>& inMaximum,
                                      const VolumeControlSettings& inSettings = VolumeControlSettings()) {
  // A null chain turns into an empty Option and not into an Option that holds null, so a record
  // without a chain is marked as having none.
  const Option<const DSPChainConfig*> chain =
      inChain != nullptr ? Option<const DSPChainConfig*>(inChain) : Option<const DSPChainConfig*>();
  // The constructor takes its values by position: minimum, then maximum, with the unused Options
  // left empty around them. Both limits have the same type, so swapping them would still compile.
  return new SubPortConfiguration(Option<uint32_t>(), inMinimum, inMaximum, Option<float>(), chain,
                                  Option<const DevicePropertySettingList*>(), inSettings);
}

Option<float> Maximum(float inDecibels) { return Option<float>(inDecibels); }

const SubPortConfiguration* EmptyRecord() {
  // A function-local static is initialised on the first call, so all keys filed through Empty
  // share this single record, which has no chain and no range.
  static const SubPortConfiguration* const sRecord = NewRecord(nullptr, Option<float>(), Option<float>());
  return sRecord;
}

// One headphone model's slots of one mode: the main set's general and late-night slots, the
// volume-limit set's slots at the same indices.
struct ModelSlots {
  // Zero means no sub-type, which makes the entry the mode's general one and not one for a
  // particular model.
  uint32_t mSubType;
  // Both indices are used on the main array and on the 30-slot volume-limit array, so they have to
  // stay below 30.
  size_t mGeneral;
  size_t mLateNight;
};

// Turns one slot number into the matching pair of map entries, so that the main and volume-limit
// keys can't drift apart. It holds references only and must not outlive the map and the two arrays
// it was given.
class HeadsetFiler {
 public:
  HeadsetFiler(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
               const HeadsetPortProperties& inVolumeLimit)
      : mMap(ioMap), mMain(inMain), mVolumeLimit(inVolumeLimit) {}

  // The plain slot under no effects, the volume-limit slot under the volume limit.
  void Plain(uint32_t inMode, uint32_t inSubType, size_t inSlot, bool inOutputForm = false) {
    // The index is unchecked and goes to both arrays, so the slot must be below 30 here even
    // though the main array has 40. For example, slot 26 files main record 26 under no effects and
    // volume-limit record 26 under the volume limit.
    Insert(OutputPortKey(inMode, kNone, inSubType), mMain[inSlot], inOutputForm);
    Insert(OutputPortKey(inMode, kVolumeLimit, inSubType), mVolumeLimit[inSlot], inOutputForm);
  }
  void LateNight(uint32_t inMode, uint32_t inSubType, size_t inSlot, bool inOutputForm = false) {
    Insert(OutputPortKey(inMode, kLateNight, inSubType), mMain[inSlot], inOutputForm);
    Insert(OutputPortKey(inMode, kLateNightVolumeLimit, inSubType), mVolumeLimit[inSlot], inOutputForm);
  }
  // USB and the remote-bus headphones take the empty record under the effects given.
  void Empty(uint32_t inMode, std::initializer_list<uint64_t> inEffects, bool inOutputForm = false) {
    // Files one entry per sub-type and effect, so two effects make four entries, all pointing at
    // the same empty record.
    for (const uint32_t subType : {FourCC("usbD"), FourCC("jkw4")}) {
      for (const uint64_t effects : inEffects)
        Insert(OutputPortKey(inMode, effects, subType), EmptyRecord(), inOutputForm);
    }
  }
  void Setting(uint32_t inMode, uint32_t inSubType, const ExtendedVolumeDescription& inSetting) {
    // The key carries no effects, so the description goes with the plain entry and the
    // volume-limit entry of the same mode and sub-type gets none.
    mMap.InsertNamedPortSetting(OutputPortKey(inMode, kNone, inSubType), &inSetting, 0);
  }
  // For slots that have no volume-limit counterpart, such as 36 and 37. Passing those to Plain
  // would read past the end of the 30-slot array.
  void Main(uint32_t inMode, uint32_t inSubType, size_t inSlot) {
    Insert(OutputPortKey(inMode, kNone, inSubType), mMain[inSlot], false);
  }

 private:
  void Insert(const PortConfigurationKey& inKey, const SubPortConfiguration* inRecord, bool inOutputForm) {
    // The flag picks which of the map's two insert calls is used. The movie entries ask for
    // InsertPortPropertyForKey and the other modes leave the flag false.
    if (inOutputForm) {
      mMap.InsertPortPropertyForKey(inKey, inRecord);
    } else {
      mMap.InsertPortProperty(inKey, inRecord);
    }
  }

  ConnectionPropertiesMap& mMap;
  const HeadsetPortPropertiesExtended& mMain;
  const HeadsetPortProperties& mVolumeLimit;
};

}  // namespace

// The maximum comes before the minimum in this parameter list, while NewRecord wants the minimum
// first. The order is turned round in the call below and has to be kept so.
void MakeHeadsetPortProperties(HeadsetPortProperties& outRecords, const DSPChainConfigSet& inChains,
                               const Option<float>& inMaximum, const Option<float>& inMinimum) {
  for (size_t slot = 0; slot < outRecords.size(); ++slot) {
    // The largest index in the table is 27, so the chain set needs at least 28 entries. Slot 10,
    // for instance, takes chain 8, and slot 14 takes chain 4.
    const DSPChainConfig* chain = &inChains.mConfigs.at(kSlotChains[slot]);
    outRecords[slot] = slot == kVoiceChatSlot ? NewRecord(chain, inMinimum, inMaximum)
                                              : NewRecord(chain, Option<float>(), Option<float>());
  }
}

void MakeHeadsetPortPropertiesExtended(HeadsetPortPropertiesExtended& outRecords, const DSPChainConfigSet& inChains,
                                       const HeadsetExtraChains& inExtras, const Option<float>& inMaximum,
                                       const Option<float>& inMinimum, const Option<float>& inSecondMaximum,
                                       const VolumeControlSettings& inVoiceChatSettings) {
  // The copy below sets slots 0 to 29 and the assignments set 30 to 39, so no null remains at the
  // end. If a chain lookup throws on the way, the caller is left with nulls and not with old
  // pointers.
  outRecords.fill(nullptr);
  // A 30-slot array is a different type from the 40-slot one, so the shared part is built here and
  // its pointers are copied over. The records themselves are not duplicated.
  HeadsetPortProperties base{};
  MakeHeadsetPortProperties(base, inChains, inMaximum, inMinimum);
  std::copy(base.begin(), base.end(), outRecords.begin());
  const Option<float> none;
  outRecords[30] = NewRecord(&inExtras.mVoiceAssistantOutput, none, none);
  // Slots 31, 32 and 37 share the volume-only chain and differ in their maximum: -12, -30 and
  // none.
  outRecords[31] = NewRecord(&inExtras.mVolumeOnly, none, Maximum(-12.0f));
  outRecords[32] = NewRecord(&inExtras.mVolumeOnly, none, Maximum(-30.0f));
  outRecords[33] = NewRecord(nullptr, none, Maximum(-12.0f));
  outRecords[34] = NewRecord(&inExtras.mFixedGain, none, Maximum(-30.0f));
  outRecords[35] = NewRecord(nullptr, none, Maximum(0.0f));
  // The same range as slot 9, but with no chain and with the caller's volume-control settings,
  // which no other slot receives.
  outRecords[36] = NewRecord(nullptr, inMinimum, inMaximum, inVoiceChatSettings);
  outRecords[37] = NewRecord(&inExtras.mVolumeOnly, none, none);
  outRecords[38] = NewRecord(nullptr, none, Maximum(-40.0f));
  outRecords[39] = NewRecord(nullptr, none, inSecondMaximum);
}

void AddHeadsetPortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                  const HeadsetPortProperties& inVolumeLimit,
                                  const ExtendedVolumeDescription& inModelSetting,
                                  const ExtendedVolumeDescription& inDefaultSetting) {
  HeadsetFiler filer(ioMap, inMain, inVolumeLimit);
  const uint32_t defaultMode = kRoutingDefaultMode;
  const uint32_t movie = FourCC("movp");
  // General and late-night slots of the default mode, then of the movie mode, per model.
  const ModelSlots defaultModels[] = {{0, 1, 2},
                                      {FourCC("Hkw2"), 14, 15},
                                      {FourCC("Hkw1"), 10, 11},
                                      {FourCC("zm07"), 18, 19},
                                      {FourCC("zm08"), 22, 23},
                                      {FourCC("ht47"), 26, 27}};
  // The rows match the default table, with each index two higher: 'Hkw2' has 14 and 15 there and
  // 16 and 17 here. A new model needs a row in both tables.
  const ModelSlots movieModels[] = {{0, 3, 4},
                                    {FourCC("Hkw2"), 16, 17},
                                    {FourCC("Hkw1"), 12, 13},
                                    {FourCC("zm07"), 20, 21},
                                    {FourCC("zm08"), 24, 25},
                                    {FourCC("ht47"), 28, 29}};

  for (const ModelSlots& model : defaultModels) {
    filer.Plain(defaultMode, model.mSubType, model.mGeneral);
    // The row without a sub-type and the 'ht47' row also get a volume description, filed under the
    // key whose record Plain has just inserted.
    if (model.mSubType == 0) filer.Setting(defaultMode, 0, inDefaultSetting);
    if (model.mSubType == FourCC("ht47")) filer.Setting(defaultMode, model.mSubType, inModelSetting);
  }
  // Only the volume limit is listed, so in the default mode these two sub-types get no entry here
  // for the case of no effects.
  filer.Empty(defaultMode, {kVolumeLimit});
  for (const ModelSlots& model : defaultModels) filer.LateNight(defaultMode, model.mSubType, model.mLateNight);
  filer.Empty(defaultMode, {kLateNight, kLateNightVolumeLimit});

  // The late-night entries go in before the plain ones here, the reverse of the default mode, and
  // the final true sends each through the map's other insert call.
  filer.Empty(movie, {kLateNight, kLateNightVolumeLimit}, true);
  for (const ModelSlots& model : movieModels) filer.LateNight(movie, model.mSubType, model.mLateNight, true);
  for (const ModelSlots& model : movieModels) filer.Plain(movie, model.mSubType, model.mGeneral, true);
  filer.Empty(movie, {kNone, kVolumeLimit}, true);

  // Measurement keeps the general slots of the models, with its own sub-type-less slot.
  const uint32_t measurement = FourCC("msmt");
  filer.Plain(measurement, 0, 5);
  // Starts at 1 to skip the row without a sub-type. That key was filed just above with slot 5, and
  // index 0 would file it again with slot 1.
  for (size_t index = 1; index < std::size(defaultModels); ++index) {
    filer.Plain(measurement, defaultModels[index].mSubType, defaultModels[index].mGeneral);
  }
  filer.Empty(measurement, {kNone, kVolumeLimit});

  const uint32_t raw = FourCC("raw ");
  // Slot 37 lies beyond the volume-limit array, so Main is used and the raw mode has no
  // volume-limit entries.
  filer.Main(raw, 0, 37);
  filer.Empty(raw, {kNone});

  for (const uint32_t chat : {FourCC("imvc"), FourCC("imoc"), FourCC("gmct")}) {
    filer.Plain(chat, 0, 9);
    // With 'ht47' these modes use the general slot 26, whose record has no volume range, unlike
    // slot 9 just above.
    filer.Plain(chat, FourCC("ht47"), 26);
    filer.Empty(chat, {kNone, kVolumeLimit});
  }

  const ExtendedVolumeDescription& none = kNoExtendedVolumeDescription();
  for (const uint32_t voice : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")}) {
    filer.Main(voice, 0, 36);
    filer.Setting(voice, 0, none);
  }
  // Adds only a description: this function files no record for 'ht47' in this mode.
  filer.Setting(FourCC("vpgc"), FourCC("ht47"), none);
}

void AddEmergencyBluetoothHFPPortConfigurations(ConnectionPropertiesMap& ioMap,
                                                const HeadsetPortPropertiesExtended& inMain) {
  // The 'ahfp' record has the lower maximum, -30 with the fixed-gain chain, against -12 and no
  // chain for the default entry.
  ioMap.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kNone, FourCC("ahfp")), inMain[34]);
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inMain[33]);
}

void AddIsolatedBluetoothA2DPPortConfigurations(ConnectionPropertiesMap& ioMap,
                                                const HeadsetPortPropertiesExtended& inMain,
                                                const HeadsetPortProperties& inVolumeLimit,
                                                const ExtendedVolumeDescription& inHardwareReadOnly,
                                                const ExtendedVolumeDescription& inHardwareReadOnlyMode,
                                                const ExtendedVolumeDescription& inSoftwareMix) {
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inMain[30]);
  ioMap.InsertNamedPortSetting(kDefaultModeOutputKey(), &inHardwareReadOnly, 0);
  const PortConfigurationKey key = OutputPortKey(kRoutingDefaultMode, kNone, FourCC("aa2d"));
  const PortConfigurationKey limitKey = OutputPortKey(kRoutingDefaultMode, kVolumeLimit, FourCC("aa2d"));
  ioMap.InsertPortProperty(key, inMain[30]);
  // Slot 30 has no counterpart in the 30-slot limit array, so the limited key takes slot 6, the
  // general 'aa2d' slot.
  ioMap.InsertPortProperty(limitKey, inVolumeLimit[6]);
  ioMap.InsertNamedPortSetting(key, &inHardwareReadOnlyMode, 0);
  ioMap.InsertNamedPortSetting(limitKey, &inHardwareReadOnlyMode, 0);
  // The last argument tells two descriptions under one key apart: the read-only mode is 0 and the
  // software mix is 1.
  ioMap.InsertNamedPortSetting(key, &inSoftwareMix, 1);
  ioMap.InsertNamedPortSetting(limitKey, &inSoftwareMix, 1);
}

namespace {

// A slot under inPlain and its volume-limit slot under inLimited, each with the read-only mode
// volume as type 0 and, when asked, the software mix as type 1.
void InsertBluetoothPair(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                         const HeadsetPortProperties& inVolumeLimit, const BluetoothOutputVolumes& inVolumes,
                         uint32_t inMode, uint64_t inPlain, uint64_t inLimited, uint32_t inSubType, size_t inSlot,
                         bool inWithMix) {
  const PortConfigurationKey plain = OutputPortKey(inMode, inPlain, inSubType);
  const PortConfigurationKey limited = OutputPortKey(inMode, inLimited, inSubType);
  ioMap.InsertPortProperty(plain, inMain[inSlot]);
  ioMap.InsertPortProperty(limited, inVolumeLimit[inSlot]);
  ioMap.InsertNamedPortSetting(plain, inVolumes.mHardwareReadOnlyMode, 0);
  ioMap.InsertNamedPortSetting(limited, inVolumes.mHardwareReadOnlyMode, 0);
  // The 'hacc' pair with 'ahfp' stops here; the 'aa2d' pairs go on to get the mix.
  if (!inWithMix) return;
  ioMap.InsertNamedPortSetting(plain, inVolumes.mSoftwareMix, 1);
  ioMap.InsertNamedPortSetting(limited, inVolumes.mSoftwareMix, 1);
}

}  // namespace

void AddBluetoothOutputPortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                          const HeadsetPortProperties& inVolumeLimit,
                                          const SubPortConfiguration* inVoiceProcessing,
                                          const BluetoothOutputVolumes& inVolumes, bool inMovieVolumeLimit) {
  const uint32_t defaultMode = kRoutingDefaultMode;
  const uint32_t movie = FourCC("movp");
  const uint32_t a2dp = FourCC("aa2d");
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inMain[0]);
  ioMap.InsertPortProperty(OutputPortKey(defaultMode, kVolumeLimit, 0), inVolumeLimit[0]);
  ioMap.InsertNamedPortSetting(kDefaultModeOutputKey(), inVolumes.mHardwareReadOnly, 0);
  ioMap.InsertPortProperty(OutputPortKey(defaultMode, kLateNight, 0), inMain[2]);
  ioMap.InsertPortProperty(OutputPortKey(defaultMode, kLateNightVolumeLimit, 0), inVolumeLimit[2]);
  ioMap.InsertPortPropertyForKey(OutputPortKey(movie, kLateNight, 0), inMain[4]);
  // Without the flag, the movie mode has no entry here for late night together with the volume
  // limit when no sub-type is given; the 'aa2d' pair for those effects is filed either way.
  if (inMovieVolumeLimit)
    ioMap.InsertPortPropertyForKey(OutputPortKey(movie, kLateNightVolumeLimit, 0), inVolumeLimit[4]);
  InsertBluetoothPair(ioMap, inMain, inVolumeLimit, inVolumes, defaultMode, kNone, kVolumeLimit, a2dp, 6, true);
  InsertBluetoothPair(ioMap, inMain, inVolumeLimit, inVolumes, defaultMode, kLateNight, kLateNightVolumeLimit, a2dp, 7,
                      true);
  // For 'aa2d' the movie mode is filed under the late-night effects only, from slot 8; no plain
  // movie key is added.
  InsertBluetoothPair(ioMap, inMain, inVolumeLimit, inVolumes, movie, kLateNight, kLateNightVolumeLimit, a2dp, 8, true);
  InsertBluetoothPair(ioMap, inMain, inVolumeLimit, inVolumes, FourCC("hacc"), kNone, kVolumeLimit, FourCC("ahfp"), 6,
                      false);
  for (const uint32_t voice : {FourCC("vpvo"), FourCC("vpvi"), FourCC("vpgc"), FourCC("rmvc"), FourCC("fdra")}) {
    ioMap.InsertPortProperty(OutputPortKey(voice, kNone, 0), inVoiceProcessing);
    ioMap.InsertNamedPortSetting(OutputPortKey(voice, kNone, 0), inVolumes.mEmpty, 0);
  }
}

void AddBluetoothProfilePortConfigurations(ConnectionPropertiesMap& ioMap, const HeadsetPortPropertiesExtended& inMain,
                                           const BluetoothOutputVolumes& inVolumes) {
  ioMap.InsertPortProperty(kDefaultModeOutputKey(), inMain[39]);
  ioMap.InsertOptionalPortSetting(kAlertVolumeCurve);
  // Both slots use the volume-only chain: the default mode gets slot 31 with a maximum of -12,
  // 'sosn' gets slot 32 with -30. The second pair is a bare braced list and takes its type from
  // the first.
  for (const auto& [mode, slot] : {std::pair<uint32_t, size_t>{kRoutingDefaultMode, 31}, {FourCC("sosn"), 32}}) {
    const PortConfigurationKey key = OutputPortKey(mode, kNone, FourCC("aa2d"));
    ioMap.InsertPortProperty(key, inMain[slot]);
    ioMap.InsertNamedPortSetting(key, inVolumes.mHardwareReadOnlyMode, 0);
    ioMap.InsertNamedPortSetting(key, inVolumes.mSoftwareMix, 1);
  }
  ioMap.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kNone, FourCC("ahfp")), inMain[33]);
  ioMap.InsertPortProperty(OutputPortKey(kRoutingDefaultMode, kNone, FourCC("ckfp")), inMain[35]);
}

}  // namespace ox
