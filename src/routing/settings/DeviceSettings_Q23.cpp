#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFamily.h"

namespace ox {

using corvail::FourCC;

// No speech recognition beam and no stereo pair; the always-on microphone listens on the upper
// pair with the front one by default.
TransducerDatabase& DeviceSettings_Q23() {
  static FamilyTransducerRecord sRecord;
  static FamilySubPortDefinitions sDefinitions;
  static const FamilyTransducerContent sContent{
      {},
      false,
      {FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("ANCm"), FourCC("ANCM"), FourCC("ANCp")},
      {FourCC("smic"), FourCC("fmic")},
      {FourCC("fmic")}};
  return sRecord.Build(FamilyOrderedDataSources(), [](TransducerDatabase& ioDatabase) {
    FillFamilyTransducerDatabase(ioDatabase, sContent, sDefinitions, true);
  });
}

}  // namespace ox
