#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFamily.h"

namespace ox {

using corvail::FourCC;

// Its beam for speech recognition is the upper pair's, its monitor hears the two pads as well,
// and the always-on microphone listens on the upper pair with the front one by default.
TransducerDatabase& DeviceSettings_S31(FamilyTransducerRecord& ioRecord) {
  static FamilySubPortDefinitions sDefinitions;
  static const FamilyTransducerContent sContent{
      {FourCC("smic"), FourCC("fmic")},
      true,
      {FourCC("pad0"), FourCC("pad1"), FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("ANCm"), FourCC("ANCM"),
       FourCC("ANCp")},
      {FourCC("smic"), FourCC("fmic")},
      {FourCC("fmic")}};
  return ioRecord.Build(FamilyOrderedDataSources(), [](TransducerDatabase& ioDatabase) {
    FillFamilyTransducerDatabase(ioDatabase, sContent, sDefinitions, true);
  });
}

}  // namespace ox
