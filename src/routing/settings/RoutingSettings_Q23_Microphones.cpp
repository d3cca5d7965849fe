#include "routing/settings/RoutingSettings_Q23_Microphones.h"

#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

Q23MicrophoneRecords& GetQ23MicrophoneRecords() {
  static Q23MicrophoneRecords* records = new Q23MicrophoneRecords();  // never freed: routes point into it
  return *records;
}

void BuildQ23InputSide(Q23Build& ioBuild) {
  Q23MicrophoneRecords& records = GetQ23MicrophoneRecords();
  ioBuild.mMicrophones = &records;
}

}  // namespace ox
