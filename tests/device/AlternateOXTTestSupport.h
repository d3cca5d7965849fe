// The product configurations the alternate device programs run under: ctest starts them once per
// row with ORVEX_ALTOXT_CONFIGURATION naming the row and ORVEX_PRODUCT_PROFILE its profile;
// without the variable the row is "phone" (the reference phone's profile). Test threads only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/AlternateOXT.h"

namespace oxtest {

struct AlternateOXTConfiguration {
  const char* name;
  int64_t deviceClass;
  std::vector<uint32_t> supported;  // without options, in the order the rules add them
  const char* defaultsLine;         // the line a run-time default logs when read
  uint32_t unbuildableType;         // a type whose own condition fails here
};

inline const AlternateOXTConfiguration& CurrentConfiguration() {
  namespace AO = ox::AlternateOXT;
  static const std::vector<AlternateOXTConfiguration> sTable{
      {"phone", 1,
       {AO::kSpeakerAlert, AO::kVelmot, AO::kPerAppLorimax, AO::kCallTelmar, AO::kSpeechDetection,
        AO::kPrimarySpeechDetection, AO::kMandatorySpeechDetection, AO::kMandatoryNembraOutput,
        AO::kOptionalNembraOutput, AO::kNembraOutputForSpeaker},
       "Defaults key ForceKrenn was defined to 0. Forcing creation of Krenn alternate OXT.", AO::kMandatoryRemote},
      {"phone_without_speech_detection", 1,
       {AO::kSpeakerAlert, AO::kVelmot, AO::kPerAppLorimax, AO::kCallTelmar, AO::kNembraOutputForSpeaker},
       "Defaults key DisableSpeechDetectionRoute was defined to 1. Disabling voice trigger OXT creation.",
       AO::kMandatoryRemote},
      {"rendle", 1, {AO::kVelmot, AO::kPerAppLorimax, AO::kCallTelmar, AO::kMandatoryRemote, AO::kOptionalRemote},
       "Defaults key ForceKrenn was defined to 0. Forcing creation of Krenn alternate OXT.",
       AO::kMandatorySpeechDetection},
      {"rendle_speaker_alert", 1,
       {AO::kSpeakerAlert, AO::kVelmot, AO::kPerAppLorimax, AO::kCallTelmar, AO::kMandatoryRemote,
        AO::kOptionalRemote},
       "Defaults key ForceKrenn was defined to 0. Forcing creation of Krenn alternate OXT.",
       AO::kMandatorySpeechDetection},
      {"class4", 4, {AO::kVelmot, AO::kPerAppLorimax},
       "Defaults key ForceKrenn was defined to 0. Forcing creation of Krenn alternate OXT.", AO::kCallTelmar},
  };
  const char* const name = std::getenv("ORVEX_ALTOXT_CONFIGURATION");
  for (const AlternateOXTConfiguration& configuration : sTable) {
    if (name != nullptr && std::string(name) == configuration.name) return configuration;
  }
  return sTable.front();
}

}  // namespace oxtest
