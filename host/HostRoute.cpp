/*
 * Takes a snapshot of the active route and renders it. ReadRoute asks the plug-in for its category
 * and mode, then walks the host's objects and fills a RouteView with each published plug-in device
 * and its sorted active ports. The view prints itself as text or JSON from that snapshot alone.
 * RouteGraph needs the live host as well: it looks up aggregates, sub-devices, port owners and
 * heard elements while it draws, so it should be called before the route moves on from the view it
 * is given.
 */
#include "HostRoute.h"

#include "HostRead.h"
#include "corvail/FourCC.h"
#include "corvail/SimDevice.h"
#include "orvex/OrvexPlugInProperties.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace orvexhost {

namespace {

using corvail::FourCC;
using nlohmann::json;

// The active ports of a virtual device in a direction ('dacp').
std::vector<RoutePort> ActivePorts(CorvailObjectID device, CorvailPropertyScope scope) {
  std::vector<RoutePort> ports;
  const json ids = ReadFrameworkValue(device, FourCC("dacp"), scope);
  if (!ids.is_array()) return ports;
  for (const json& id : ids) {
    // Framework numbers come back signed.
    if (!id.is_number_integer() || id.get<int64_t>() <= 0) continue;
    RoutePort port = ReadPort(id.get<CorvailObjectID>());
    // ReadPort signals an unreadable port by an empty type, and such a port is left out here.
    if (!port.type.empty()) ports.push_back(std::move(port));
  }
  // Sorting makes the listing independent of the order in which the plug-in answers. Ports equal
  // in both type and name may still come out either way round.
  std::sort(ports.begin(), ports.end(),
            [](const RoutePort& a, const RoutePort& b) { return a.type != b.type ? a.type < b.type : a.name < b.name; });
  return ports;
}

json PortsJson(const std::vector<RoutePort>& ports) {
  json list = json::array();
  for (const RoutePort& p : ports) {
    list.push_back({{"id", p.id}, {"type", corvail::FourCCText(CodeOf(p.type))}, {"name", p.name}});
  }
  return list;
}

// A double-quoted Graphviz string. The names and codes in a label come in their printed forms; a
// line end of anything else is Graphviz's own, never a space.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes gain a backslash, so a label that already holds an escape shows it
    // literally: a backslash followed by n stays those two characters, while a real line end
    // becomes Graphviz's line break.
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out + "\"";
}

// Graphviz reads a quoted string of at most 16 384 bytes: a name in a graph's label keeps its first
// kMaxLabelNameBytes bytes, then "...". Cut before it is escaped, so no escape is split.
constexpr size_t kMaxLabelNameBytes = 256;

// A name in a label: always in its quoted printed form, as the route line quotes a port's, so that
// a name never draws like a label's own words (a device's type after its name, an element's
// number) and a newline in it never looks like a space.
std::string LabelName(const std::string& name) {
  // The limit counts the name's raw bytes: 256 are printed whole, 257 are cut.
  return name.size() > kMaxLabelNameBytes ? tellix::PrintedText(name, kMaxLabelNameBytes) : tellix::JsonQuoted(name);
}

// pspk "Speaker"; the code alone for a port without a name.
std::string PortLabel(const std::string& type, const std::string& name) {
  const std::string code = CodeField(CodeOf(type));
  return name.empty() ? code : code + " " + LabelName(name);
}

// The output elements of a simulated device that hear its stream now (not muted, their jack fits).
std::vector<std::pair<CorvailPropertyElement, std::string>> HeardElements(corvail::Host& host, CorvailObjectID device) {
  std::vector<std::pair<CorvailPropertyElement, std::string>> heard;
  // Endpoints are asked for by rising index until the host answers null, so the count need not be
  // known beforehand.
  for (uint32_t i = 0;; ++i) {
    const std::shared_ptr<corvail::StreamEndpoint> endpoint = host.GetStreamEndpoint(device, false, i);
    if (endpoint == nullptr) break;
    for (const std::shared_ptr<corvail::OutputElement>& e : endpoint->elements) {
      // The flag is atomic and may change right after this load, so the result is a snapshot.
      // Names are copied out, so it does not depend on the endpoint staying alive.
      if (e->audible.load(std::memory_order_acquire)) heard.emplace_back(e->element, e->name);
    }
  }
  return heard;
}

// A code held as four bytes, in quotes.
std::string QuotedCode(const std::string& fourBytes) { return corvail::QuotedFourCC(CodeOf(fourBytes)); }

}  // namespace

// Packs the bytes with the first one highest: "pspk" gives 0x7073706B. A shorter string is filled
// up with zero bytes, an empty one gives 0, and bytes past the fourth are ignored. The cast to
// unsigned char matters where char is signed: a byte of 0x80 or more would otherwise extend its
// sign over the bytes already packed.
uint32_t CodeOf(const std::string& fourBytes) {
  uint32_t code = 0;
  for (size_t i = 0; i < 4; ++i) {
    const char c = i < fourBytes.size() ? fourBytes[i] : '\0';
    code = (code << 8) | static_cast<unsigned char>(c);
  }
  return code;
}

std::string CodeField(uint32_t code) {
  const std::string text = corvail::FourCCText(code);
  // A code such as "abc " would look like a field and a separator if printed bare, so the quotes
  // mark where it ends.
  return text.find(' ') == std::string::npos ? text : corvail::QuotedFourCC(code);
}

std::string PortsText(const std::vector<RoutePort>& ports) {
  std::string text = "[";
  for (size_t i = 0; i < ports.size(); ++i) {
    const RoutePort& p = ports[i];
    text += (i == 0 ? "" : ", ") + CodeField(CodeOf(p.type)) +
            (p.name.empty() ? std::string() : " " + tellix::JsonQuoted(p.name));
  }
  return text + "]";
}

// Duplicates are kept, so comparing two such lists also compares how many ports of each type there
// are.
std::vector<std::string> TypesOf(const std::vector<RoutePort>& ports) {
  std::vector<std::string> types;
  for (const RoutePort& p : ports) types.push_back(p.type);
  std::sort(types.begin(), types.end());
  return types;
}

RoutePort ReadPort(CorvailObjectID id) {
  RoutePort port;
  port.id = id;
  uint32_t type = 0;
  // Without a type the port goes back with only its id set, and callers test for the empty type. A
  // missing name is no failure: the type stands and the name is left empty.
  if (!ReadScalar(id, FourCC("ptyp"), kCorvailObjectPropertyScopeGlobal, &type)) return port;
  port.type = corvail::FourCCToString(type);
  const json name = ReadFrameworkValue(id, FourCC("pnam"), kCorvailObjectPropertyScopeGlobal);
  port.name = name.is_string() ? name.get<std::string>() : std::string();
  return port;
}

std::string RouteView::Text() const {
  std::ostringstream s;
  s << "route: category " << QuotedCode(category) << ", mode " << QuotedCode(mode);
  // The map is keyed by object ID, so devices print in ID order whatever order the host listed
  // them in.
  for (const auto& d : devices) {
    s << "; " << FieldText(d.second.name, ';') << " output " << PortsText(d.second.outputs) << " input "
      << PortsText(d.second.inputs);
  }
  return s.str();
}

json RouteView::Json() const {
  json list = json::array();
  for (const auto& d : devices) {
    list.push_back({{"id", d.first},
                    {"name", d.second.name},
                    {"type", corvail::FourCCText(d.second.type)},
                    {"output", PortsJson(d.second.outputs)},
                    {"input", PortsJson(d.second.inputs)}});
  }
  return {{"category", corvail::FourCCText(CodeOf(category))},
          {"mode", corvail::FourCCText(CodeOf(mode))},
          {"devices", list}};
}

RouteView ReadRoute(corvail::Host& host, CorvailObjectID plugIn) {
  RouteView view;
  uint32_t category = 0;
  uint32_t mode = 0;
  const CorvailPropertyScope global = kCorvailObjectPropertyScopeGlobal;
  // Category and mode are taken together or not at all: if either cannot be read, the view goes
  // back blank with no devices, and an empty category tells callers that no plug-in answers.
  if (plugIn == 0 || !ReadScalar(plugIn, kOrvexPlugInPropertyCurrentCategory, global, &category) ||
      !ReadScalar(plugIn, kOrvexPlugInPropertyCurrentMode, global, &mode)) {
    return view;
  }
  view.category = corvail::FourCCToString(category);
  view.mode = corvail::FourCCToString(mode);
  for (const corvail::ObjectInfo& o : host.ListObjects()) {
    if (!o.fromPlugIn || !o.published || !IsDeviceClass(o.classID)) continue;
    DeviceRoute& d = view.devices[o.id];
    d.id = o.id;
    // A device without a name goes by its ID in decimal, so each entry can be told apart in the
    // text and the graph.
    d.name = o.name.empty() ? std::to_string(o.id) : o.name;
    // The result is not checked: a device that lacks the property keeps type 0 and still appears
    // in the view.
    ReadScalar(o.id, FourCC("vdtp"), global, &d.type);
    d.outputs = ActivePorts(o.id, kCorvailObjectPropertyScopeOutput);
    d.inputs = ActivePorts(o.id, kCorvailObjectPropertyScopeInput);
  }
  return view;
}

std::vector<corvail::ObjectInfo> AggregatesOf(corvail::Host& host, uint32_t deviceType) {
  std::vector<corvail::ObjectInfo> found;
  // The aggregate is matched by its UID containing the type in brackets, so type 'abcd' looks for
  // "[abcd]". The brackets keep the same four letters elsewhere in a UID from matching.
  const std::string tag = "[" + corvail::FourCCToString(deviceType) + "]";
  for (const corvail::ObjectInfo& o : host.ListObjects()) {
    if (o.classID == kCorvailAggregateDeviceClassID && o.uid.find(tag) != std::string::npos) found.push_back(o);
  }
  return found;
}

std::string RouteGraph(corvail::Host& host, const RouteView& view, const ChainNameOf& chainOf, const std::string& title) {
  std::ostringstream g;
  g << "digraph " << Quoted(title) << " {\n";
  g << "  label=" << Quoted("category " + QuotedCode(view.category) + ", mode " + QuotedCode(view.mode)) << ";\n";
  g << "  node [shape=box];\n";
  // Several virtual devices may play to one port.
  std::set<CorvailObjectID> portsDrawn;
  for (const auto& entry : view.devices) {
    const DeviceRoute& d = entry.second;
    const std::string device = "dev" + std::to_string(d.id);
    g << "  " << Quoted(device) << " [label=" << Quoted(LabelName(d.name) + " " + corvail::QuotedFourCC(d.type))
      << "];\n";
    const std::vector<corvail::ObjectInfo> aggregates = AggregatesOf(host, d.type);
    // A device with no aggregate stays a lone node: its ports are not drawn, even when the view
    // lists some.
    if (aggregates.empty()) continue;
    // The newest aggregate of the type is the one the route plays through.
    const corvail::ObjectInfo& aggregate = aggregates.back();
    const std::string agg = device + "_agg" + std::to_string(aggregate.id);
    g << "  " << Quoted(agg) << " [label=" << Quoted(LabelName(aggregate.uid)) << ", shape=box3d];\n";
    g << "  " << Quoted(device) << " -> " << Quoted(agg) << ";\n";
    const std::vector<CorvailObjectID> subDevices =
        ReadIDs(aggregate.id, kCorvailAggregateDevicePropertyActiveSubDeviceList, kCorvailObjectPropertyScopeGlobal);
    // The name carries the device and aggregate too, as in "dev40_agg52_sub31", so a sub-device
    // used by two aggregates gets a node in each cluster instead of tying the clusters together.
    const auto subNode = [&](CorvailObjectID sub) { return agg + "_sub" + std::to_string(sub); };
    // Graphviz draws a box around a subgraph only when its name starts with "cluster", so the
    // prefix has to stay.
    g << "  subgraph " << Quoted("cluster_" + agg) << " {\n";
    g << "    label=" << Quoted(LabelName(aggregate.uid)) << ";\n";
    for (CorvailObjectID sub : subDevices) {
      corvail::ObjectInfo info;
      host.GetObjectInfo(sub, &info);
      g << "    " << Quoted(subNode(sub)) << " [label=" << Quoted(LabelName(info.name)) << "];\n";
    }
    g << "  }\n";
    // These edges are written after the cluster is closed, because naming the aggregate's node
    // inside the braces would pull it into the box.
    for (CorvailObjectID sub : subDevices) g << "  " << Quoted(agg) << " -> " << Quoted(subNode(sub)) << ";\n";
    std::set<std::string> elementsDrawn;
    for (const bool output : {true, false}) {
      for (const RoutePort& port : output ? d.outputs : d.inputs) {
        const std::string portNode = "port" + std::to_string(port.id);
        if (portsDrawn.insert(port.id).second) {
          g << "  " << Quoted(portNode) << " [label=" << Quoted(PortLabel(port.type, port.name))
            << ", shape=ellipse];\n";
        }
        uint32_t owner = 0;
        // The owner stays 0 when the port does not have the property. An owner that is not among
        // the sub-devices makes the port hang from the aggregate itself below.
        ReadScalar(port.id, FourCC("pown"), kCorvailObjectPropertyScopeGlobal, &owner);
        const bool inAggregate = std::find(subDevices.begin(), subDevices.end(), owner) != subDevices.end();
        std::vector<std::string> from;
        if (inAggregate && output) {
          for (const auto& element : HeardElements(host, owner)) {
            const std::string node = subNode(owner) + "_e" + std::to_string(element.first);
            // Several ports can belong to one sub-device, so its element nodes are declared for
            // the first port only. The node still goes into from for each port.
            if (elementsDrawn.insert(node).second) {
              g << "  " << Quoted(node)
                << " [label=" << Quoted(LabelName(element.second) + " (element " + std::to_string(element.first) + ")")
                << ", shape=oval];\n";
              g << "  " << Quoted(subNode(owner)) << " -> " << Quoted(node) << ";\n";
            }
            from.push_back(node);
          }
        }
        // Reached with nothing in from for input ports, for ports owned outside the aggregate, and
        // for an output whose device has no heard element. Falling back to the sub-device or the
        // aggregate keeps a muted port connected in the graph.
        if (from.empty()) from.push_back(inAggregate ? subNode(owner) : agg);
        // An empty chainOf is allowed and gives "chain unknown". A chain that is known but has an
        // empty name still counts as known, which is why this is an optional and not a plain
        // string.
        const std::optional<std::string> chain = chainOf ? chainOf(d.type, port.type) : std::nullopt;
        const std::string label = chain.has_value() ? "chain " + LabelName(*chain) : "chain unknown";
        for (const std::string& node : from) {
          // An input edge is also written from the inner node to the port, so Graphviz ranks it
          // like an output. Only the arrowhead is turned to show the sound coming in.
          g << "  " << Quoted(node) << " -> " << Quoted(portNode) << " [label=" << Quoted(label)
            << (output ? "" : ", dir=back") << "];\n";
        }
      }
    }
  }
  g << "}\n";
  return g.str();
}

}  // namespace orvexhost
