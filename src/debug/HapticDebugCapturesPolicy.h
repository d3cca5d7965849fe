// Which IO delegates a new aggregate device gets: the shared haptic debug adapter on internal and
// carrier builds when the route's connected ports matter to haptic debug capture, and the
// low-latency notification delegate on the low-latency virtual device's route.
// Routing thread under the Global Routing Mutex; no state besides two constant filters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aggregate/AggregateDevice.h"
#include "dsp/AggregateDevice_IODelegate.h"

namespace ox {

class Port;
struct RouteProcessingInfo;

class HapticDebugCapturesPolicy {
 public:
  // The delegates for the handler type, the route and its extra port types, in the order the
  // aggregate calls them. Throws std::logic_error; nothing made survives a throw.
  static AggregateDevice::IODelegateList SetupHapticDebugDelegate(uint32_t inHandlerType,
                                                                  const RouteProcessingInfo& inRoute,
                                                                  const std::vector<uint32_t>& inExtraPortTypes);
  // Appends the port's type when the port manager holds it among its connected ports.
  static void AppendTypeIfConnected(const std::shared_ptr<Port>& inPort, std::vector<uint32_t>& ioTypes);
};

// Tells the system whether the low-latency virtual device's IO runs: "quarnell.calvex.lla" has
// state 1 from just before its aggregate starts until after it stopped, 0 otherwise.
// Threads: those that start and stop the aggregate; the notification calls never block for long.
class CalvexIODelegate : public AggregateDevice_IODelegate {
 public:
  static constexpr const char* kNotificationName = "quarnell.calvex.lla";

  // Throws std::logic_error when the notification cannot be registered.
  CalvexIODelegate();
  ~CalvexIODelegate() override;

  void HandleIOWillStart() override;
  void HandleIOStart() override {}
  void HandleIOStop() override;

 private:
  void Announce(uint64_t inState);

  int mToken = 0;
};

}  // namespace ox
