#include "corvail/FourCC.h"
#include "routing/settings/DeviceSettingsFamily.h"

namespace ox {

using corvail::FourCC;

// Its speech recognition beam takes all four microphones, and the always-on microphone listens on
// all of them with the bottom one by default. Only some of its products probe for the monitor.
TransducerDatabase& DeviceSettings_S32Family(uint32_t inProbeForANC) {
  static FamilyTransducerRecord sRecord;
  static FamilySubPortDefinitions sDefinitions;
  static const FamilyTransducerContent sContent{
      FamilyOrderedDataSources(),
      true,
      {FourCC("imic"), FourCC("smic"), FourCC("fmic"), FourCC("ANCm"), FourCC("ANCM"), FourCC("ANCp")},
      FamilyOrderedDataSources(),
      {FourCC("imic")}};
  return sRecord.Build(FamilyOrderedDataSources(), [inProbeForANC](TransducerDatabase& ioDatabase) {
    FillFamilyTransducerDatabase(ioDatabase, sContent, sDefinitions, inProbeForANC != 0);
  });
}

}  // namespace ox
