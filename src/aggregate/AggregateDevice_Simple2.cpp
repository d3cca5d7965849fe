#include "aggregate/AggregateDevice_Simple2.h"

#include "corvail/FourCC.h"
#include "physical/PhysicalDevicePortAssociation.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace ox {

std::unique_ptr<AggregateDevice> AggregateDevice_Simple2::Create(
    const std::vector<PhysicalDevicePortAssociation>& inAssociations, const ConcreteRoute&,
    const SystemAudioEffectsSettings&, const Option<SystemAudioEffectsSettings>&, const AggregateDevice::IODelegateList&,
    const DiagnosticsContext&, const SpeakerInputUsageSettings&, const std::set<uint32_t>&, const Option<std::string>&) {
  if (inAssociations.empty() || inAssociations.size() > 2) {
    OX_LOG_ERROR(kLogArea_AggregateDevice, "Incorrect # (%lu) of PhysicalDevices in list",
                 static_cast<unsigned long>(inAssociations.size()));
  }
  OX_LOG_ERROR(kLogArea_AggregateDevice, "%s", "Client-stream cache aggregates are not available");
  throw VLException(static_cast<int32_t>(corvail::FourCC("unop")));
}

}  // namespace ox
