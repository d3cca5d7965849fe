/*
 * Builds the descriptor for either direction of a null port and logs the creation; BasicPort does
 * the rest, except for one route question that is answered from the flags chosen here.
 */
#include "ports/Port_Null_Kelvane.h"

#include "corvail/FourCC.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

namespace {

using corvail::FourCC;

PortTypeDescriptor NullPortDescriptor(uint32_t inPortType) {
  // Runs while the base class is still being initialised, so once it has passed, "not 'pnli'" in
  // the next line can only mean 'pnul'.
  OX_PRECONDITION(kLogArea_Port, inPortType == FourCC("pnli") || inPortType == FourCC("pnul"));
  const uint16_t flags = inPortType == FourCC("pnli") ? 0x421 : 0x420;
  return PortTypeDescriptor{inPortType, FourCC("pcbi"), {}, {FourCC("vdwc")}, flags};
}

}  // namespace

Port_Null_Kelvane::Port_Null_Kelvane(PhysicalDevice* inOwningDevice, uint32_t inPortType, const VLQBString& inUID)
    // Both directions carry the output's name.
    : BasicPort(NullPortDescriptor(inPortType), inOwningDevice, {}, PortLocalizedName(FourCC("pnul")), inUID, {}, "") {
  OX_LOG_NOTE(kLogArea_Port, "Creating a NULL port with name \"%s,\" and uid \"%s\"",
              detail::PortText(GetDisplayName()).c_str(), detail::PortText(inUID).c_str());
}

Port_Null_Kelvane::~Port_Null_Kelvane() = default;

bool Port_Null_Kelvane::IsEligibleForCbrdRoutes() const { return (GetFlags() & kPortFlag_Input) == 0; }

}  // namespace ox
