// Conditions on the two ports of a connection that must hold before the connection joins a
// concrete route. Immutable after construction, no locks; evaluated by the routing engine on
// its thread under the Global Routing Mutex (never on an IO thread: property reads allocate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "routing/base/FourCCFilter.h"
#include "objects/RoutingNeighbours.h"
#include "utilities/TolvaneQB.h"

namespace ox {

// The Bluetooth feature dictionary ('btsf', 'glob', 0) of a port or device: whether the read
// succeeded, and what it gave (null when the object answered no dictionary).
std::pair<bool, TL::QB::DictionaryRef> CopyBluetoothFeatures(const Object& object);
// A boolean entry of that dictionary; none when it is missing or not a boolean.
boost::optional<bool> GetBluetoothFeature(const TL::QB::DictionaryRef& features, const std::string& key);

class ConnectionInclusionPolicy {
 public:
  virtual bool operator()(const Port& source, const Port& destination) const = 0;
  virtual ~ConnectionInclusionPolicy() = default;
  virtual std::string Description() const = 0;
};

// Looks at one end: the source when side is nonzero, else the destination.
class EndpointInclusionPolicy : public ConnectionInclusionPolicy {
 public:
  explicit EndpointInclusionPolicy(int32_t side) : mSide(side) {}
  bool operator()(const Port& source, const Port& destination) const override;
  virtual bool Evaluate(const Port& port) const = 0;

 protected:
  const char* SideText() const { return mSide != 0 ? "src" : "dst"; }

  int32_t mSide;
};

class RoutingRequirement : public EndpointInclusionPolicy {
 public:
  RoutingRequirement(std::function<bool(const Port&)> predicate, std::string text, int32_t side);
  bool Evaluate(const Port& port) const override;
  std::string Description() const override;

 private:
  std::function<bool(const Port&)> mPredicate;
  std::string mText;
};

// A boolean entry of the port's 'btsf' dictionary; an unreadable property or entry passes a
// Forbid condition and fails a Require condition.
class PropertyPolicyCondition : public EndpointInclusionPolicy {
 public:
  PropertyPolicyCondition(uint32_t kind, uint8_t value, std::string key, int32_t side);
  bool Evaluate(const Port& port) const override;
  std::string Description() const override;

 private:
  FourCCFilter<uint8_t> mFilter;
  std::string mKey;
};

// The port's 32-bit 'doap' value.
class UInt32PropertyPolicyCondition : public EndpointInclusionPolicy {
 public:
  UInt32PropertyPolicyCondition(uint32_t kind, uint32_t value, int32_t side);
  bool Evaluate(const Port& port) const override;
  std::string Description() const override;

 private:
  FourCCFilter<uint32_t> mFilter;
};

// All of the policies, in order; stops at the first that refuses. The policies are not owned.
class AggregateConnectionInclusionPolicy : public ConnectionInclusionPolicy {
 public:
  explicit AggregateConnectionInclusionPolicy(std::vector<const ConnectionInclusionPolicy*> policies);
  bool operator()(const Port& source, const Port& destination) const override;
  std::string Description() const override;

 private:
  std::vector<const ConnectionInclusionPolicy*> mPolicies;
};

}  // namespace ox
