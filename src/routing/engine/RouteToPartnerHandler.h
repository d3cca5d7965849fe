// Moves the default virtual device of a colistening route over to the other port of its
// Bluetooth accessory: chooses the port to disallow and the port to allow, and afterwards checks
// that the route moved. Runs on the host property call's thread under the Global Routing Mutex;
// changes no routing state itself. Never on an IO thread.
#pragma once

#include <memory>
#include <utility>

#include "ports/Port.h"

namespace ox {

class Orvex_Device;
class Orvex_Port;
class Orvex_PortManager;

// The published port object under the lowest ID of the device's ports of one direction, or
// null. A null device throws std::runtime_error "Invalid OXT argument".
Orvex_Port* FindRoutedPort(const Orvex_Device* inDevice, Orvex_PortManager& inPortManager, bool inIsOutput);

class RouteToPartnerHandler {
 public:
  // (port to disallow, port to allow); either may be null.
  using PortPair = std::pair<std::shared_ptr<Port>, std::shared_ptr<Port>>;

  RouteToPartnerHandler(const Orvex_Device* inDevice, Orvex_PortManager& inPortManager)
      : mDevice(inDevice), mPortManager(inPortManager) {}
  virtual ~RouteToPartnerHandler() = default;
  RouteToPartnerHandler(const RouteToPartnerHandler&) = delete;
  RouteToPartnerHandler& operator=(const RouteToPartnerHandler&) = delete;

  // Throws std::runtime_error when there is nothing to move to; records what Verify expects.
  virtual PortPair RouteToPartner() = 0;
  // After the route change: whether it moved the way RouteToPartner chose (logged when not).
  virtual bool Verify() = 0;

 protected:
  // The routed output port's port; throws when the device has none.
  std::shared_ptr<Port> RoutedOutputPort() const;

  const Orvex_Device* mDevice;  // not owned
  Orvex_PortManager& mPortManager;
};

// A2DP or hands-free output: the output moves to the first output partner.
class OutputRouteToPartnerHandler final : public RouteToPartnerHandler {
 public:
  using RouteToPartnerHandler::RouteToPartnerHandler;
  PortPair RouteToPartner() override;
  bool Verify() override;

 private:
  const Port* mExpected = nullptr;  // the partner chosen
};

// Bluetooth LE output: the input moves onto or off its first input sibling.
class InputRouteToPartnerHandler final : public RouteToPartnerHandler {
 public:
  using RouteToPartnerHandler::RouteToPartnerHandler;
  PortPair RouteToPartner() override;
  bool Verify() override;

 private:
  const Orvex_Port* mExpected = nullptr;  // the input port object before the change
};

}  // namespace ox
