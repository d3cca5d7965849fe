#include "routing/settings/RoutingSettings_Q23_PortProperties.h"

#include "routing/settings/RoutingSettings_Q23.h"

namespace ox {

Q23PortRecords& GetQ23PortRecords() {
  static Q23PortRecords* const sRecords = new Q23PortRecords();  // never freed: routes point into it
  return *sRecords;
}

void BuildQ23PortProperties(Q23Build& ioBuild) { ioBuild.mPorts = &GetQ23PortRecords(); }

}  // namespace ox
