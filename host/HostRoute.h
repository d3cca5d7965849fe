// The active route as a client sees it: the plug-in's category and mode and each published
// plug-in device's active ports, as text, as JSON and as a Graphviz graph. Read on the main
// thread between steps; no state of its own.
#pragma once

#include "HostOptions.h"  // FieldText
#include "corvail/CorvailHost.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvexhost {

// A code held as its four bytes (a port's type, the route's category): the code, and the code
// among space-separated fields: bare when printable and holding no space, else as
// corvail::QuotedFourCC shows it.
uint32_t CodeOf(const std::string& fourBytes);
std::string CodeField(uint32_t code);

struct RoutePort {
  CorvailObjectID id = 0;
  std::string type;  // 'ptyp' as its four bytes, for comparing; printed through CodeField
  std::string name;  // 'pnam': the hardware's name, else the plug-in's display name of the type
};

struct DeviceRoute {
  CorvailObjectID id = 0;
  std::string name;
  uint32_t type = 0;  // 'vdtp'
  std::vector<RoutePort> outputs;  // by type, then name
  std::vector<RoutePort> inputs;
};

struct RouteView {
  std::string category;  // four bytes; empty: no plug-in answers its route
  std::string mode;
  std::map<CorvailObjectID, DeviceRoute> devices;

  // "route: category 'csav', mode 'imdf'; <device> output [pspk "Speaker"] input []; ..."
  std::string Text() const;
  // {"category", "mode", "devices": [{"id", "name", "type", "output": [{"id", "type", "name"}], "input"}]}
  nlohmann::json Json() const;
};

// [pspk "Speaker", pstp "Speaker Tap"]
std::string PortsText(const std::vector<RoutePort>& ports);
// The ports' types, sorted.
std::vector<std::string> TypesOf(const std::vector<RoutePort>& ports);
// A port object's type and name; an empty type when it answers none.
RoutePort ReadPort(CorvailObjectID id);

RouteView ReadRoute(corvail::Host& host, CorvailObjectID plugIn);

// The aggregates the plug-in made for a virtual device type (named after it), oldest first.
std::vector<corvail::ObjectInfo> AggregatesOf(corvail::Host& host, uint32_t deviceType);

// The name of the processing chain of a virtual device type's port type, as the plug-in made it
// last (a chain may have an empty name); none when unknown.
using ChainNameOf = std::function<std::optional<std::string>(uint32_t deviceType, const std::string& portType)>;

// The route as one Graphviz digraph named title: each virtual device -> its aggregate -> the
// aggregate's sub-devices (one cluster) -> for an output port, the elements of its device that
// are heard -> the port; the edge into a port carries its chain's name ("chain 'x'", or "chain
// unknown"). Input ports point back. A name in a label keeps its first 256 bytes, then "...".
std::string RouteGraph(corvail::Host& host, const RouteView& view, const ChainNameOf& chainOf, const std::string& title);

}  // namespace orvexhost
