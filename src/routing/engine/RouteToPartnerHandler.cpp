/*
 * Picks the pair of ports for a partner switch from the device's routed output port, then looks
 * the device's ports up again to see whether the switch took. The same handler object must serve
 * both steps, because RouteToPartner leaves in mExpected what Verify compares against. The route
 * change itself happens between the two calls, in the caller's hands.
 */
#include "routing/engine/RouteToPartnerHandler.h"

#include <stdexcept>
#include <string>

#include "device/Orvex_Device.h"
#include "ports/Orvex_Port.h"
#include "ports/Orvex_PortManager.h"
#include "utilities/StandardUtilities.h"
#include "utilities/VLQBWrappers.h"

namespace ox {

namespace {

bool IsInput(const Port& inPort) { return (inPort.GetFlags() & kPortFlag_Input) != 0; }

[[noreturn]] void ThrowNoPartner(const Port& inPort) {
  const std::string message = "Error routing to partner port - No valid partner port available for port " +
                              QBStringToStdString(inPort.CopyName().Get());
  OX_LOG_QUOTED_(kLogArea_Utilities, "EXCEPTION (std::runtime_error): ", "%s", message.c_str());
  throw std::runtime_error(message);
}

// Takes the first match in list order and skips null entries; null means that no port has the
// wanted direction.
std::shared_ptr<Port> FirstOfDirection(const PortList& inPorts, bool inInput) {
  for (const std::shared_ptr<Port>& port : inPorts) {
    if (port != nullptr && IsInput(*port) == inInput) return port;
  }
  return nullptr;
}

}  // namespace

Orvex_Port* FindRoutedPort(const Orvex_Device* inDevice, Orvex_PortManager& inPortManager, bool inIsOutput) {
  OX_THROW_IF_NULL(kLogArea_Utilities, inDevice, std::runtime_error, "Invalid OXT argument");
  const std::set<uint32_t>& ids = inDevice->GetPorts(inIsOutput);
  if (ids.empty()) return nullptr;
  // The lookup may itself yield null, so callers test the result even for a device that has ports.
  return inPortManager.FindPortByObjectID(*ids.begin());
}

std::shared_ptr<Port> RouteToPartnerHandler::RoutedOutputPort() const {
  Orvex_Port* const output = FindRoutedPort(mDevice, mPortManager, true);
  OX_THROW_IF_NULL(kLogArea_Utilities, output, std::runtime_error,
                   "Error routing to partner port - No output port found for default oxt");
  return output->GetPort();
}

RouteToPartnerHandler::PortPair OutputRouteToPartnerHandler::RouteToPartner() {
  const std::shared_ptr<Port> current = RoutedOutputPort();
  const std::shared_ptr<Port> partner = FirstOfDirection(current->CopyPartnerPorts(), false);
  if (partner == nullptr) ThrowNoPartner(*current);
  // Kept as a bare address for Verify to compare; it is not dereferenced there.
  mExpected = partner.get();
  return {current, partner};
}

bool OutputRouteToPartnerHandler::Verify() {
  Orvex_Port* const output = FindRoutedPort(mDevice, mPortManager, true);
  if (output != nullptr && output->GetPort().get() == mExpected) return true;
  OX_LOG_ERROR(kLogArea_OrvexPlugIn, "Something went wrong ! Not routed to partner port");
  return false;
}

// The sibling is found from the output port, but the port that moves is the input. Only one half
// of the pair is filled: an input already on the sibling gives (sibling, null), another input
// gives (null, sibling).
RouteToPartnerHandler::PortPair InputRouteToPartnerHandler::RouteToPartner() {
  const std::shared_ptr<Port> current = RoutedOutputPort();
  const std::shared_ptr<Port> sibling = FirstOfDirection(current->CopySiblingPorts(), true);
  if (sibling == nullptr) ThrowNoPartner(*current);
  Orvex_Port* const input = FindRoutedPort(mDevice, mPortManager, false);
  mExpected = input;
  OX_THROW_IF_NULL(kLogArea_Utilities, input, std::runtime_error,
                   "Error routing to partner port - No valid input port in route");
  // Off the LE input when it carries the input already, else onto it.
  if (input->GetPort() == sibling) return {sibling, nullptr};
  return {nullptr, sibling};
}

// Compares published port objects, not the ports behind them as the output variant does. A device
// left without an input port counts as a failure.
bool InputRouteToPartnerHandler::Verify() {
  Orvex_Port* const input = FindRoutedPort(mDevice, mPortManager, false);
  if (input != nullptr && input != mExpected) return true;
  OX_LOG_ERROR(kLogArea_OrvexPlugIn,
               "Something went wrong ! Input ports didn't change (current input port: %p, previous input port: %p)",
               static_cast<const void*>(input), static_cast<const void*>(mExpected));
  return false;
}

}  // namespace ox
