/*
 * Builds the port of a streaming receiver from its type, name and UID. LorimaxDescriptor turns the
 * type into a flag word, and the constructor passes that to RoutablePort with the excluded modes
 * and the UID, which also serves as the partnership. The input flag chosen there is what
 * IsEligibleForCbrdRoutes later tests.
 */
#include "ports/Port_Lorimax_Kelvane.h"

#include "corvail/FourCC.h"
#include "ports/PortKindConstants.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"
#include "utilities/StringUtilities.h"

namespace ox {

using corvail::FourCC;

namespace {

PortTypeDescriptor LorimaxDescriptor(uint32_t inPortType) {
  OX_PRECONDITION(kLogArea_Utilities, IsOneOf(inPortType, {FourCC("plma"), FourCC("plms"), FourCC("papw"),
                                                           FourCC("papl"), FourCC("past")}));
  // Bits are only added to the base word: 'papw' keeps 0x65C, 'plma' and 'papl' gain the cacheable
  // flag, 'plms' gains cacheable and sibling routability, and 'past' gains those two and the input
  // flag.
  uint16_t flags = 0x65C;
  if (inPortType == FourCC("past")) flags |= kPortFlag_Input;
  if (inPortType != FourCC("papw")) flags |= kPortFlag_Cacheable;
  if (inPortType == FourCC("plms") || inPortType == FourCC("past")) flags |= kPortFlag_RoutabilityToSiblings;
  return PortTypeDescriptor{inPortType, FourCC("pc!w"), LorimaxPortTypeAttribute(), LorimaxPortVirtualDeviceTypes(),
                            flags};
}

}  // namespace

Port_Lorimax_Kelvane::Port_Lorimax_Kelvane(PhysicalDevice* inDevice, const VLQBString& inName, const VLQBString& inUID,
                                           uint32_t inPortType)
    : RoutablePort(LorimaxDescriptor(inPortType), inDevice, {FourCC("vrcg"), FourCC("vrom"), FourCC("vhst"),
                                                            FourCC("vmsg")},
                   PortLocalizedName(inName, {}, {}), inUID, {}, QBStringToStdString(inUID.Get()), false) {
  OX_LOG_NOTE(kLogArea_Lorimax,
              "Creating an Lorimax port '%s' from Lorimax with audio object id '%s', and Lorimax device UID '%s'.",
              FourCCToString(inPortType).c_str(), "", QBStringToStdString(inUID.Get()).c_str());
}

Port_Lorimax_Kelvane::~Port_Lorimax_Kelvane() = default;

bool Port_Lorimax_Kelvane::IsEligibleForCbrdRoutes() const {
  return IsRoutable() && (GetFlags() & kPortFlag_Input) == 0;
}

}  // namespace ox
