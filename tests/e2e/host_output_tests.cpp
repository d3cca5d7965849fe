// orvex-host's state for tools: --json writes what the run prints as JSON lines, --dot the route
// after each change as Graphviz graphs. Judged on a call on the phone and on the generic product's
// headset jack going in and out: every line parses and holds the records the text shows, and every
// graph is well formed, read back by Graphviz itself, and holds the route's nodes and edges; a
// device named by 100 000 characters is whole in the records and cut in the graphs. Also what a
// run prints, again and again, and its exit status when the plug-in's start-up fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <regex>
#include <tuple>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsNobody.h"
#include "RowSkips.h"
#include "RunProgram.h"
#include "TempDir.h"
#include "tellix/ProfileKeys.h"

namespace {

using nlohmann::json;

// orvex-host, or the host ORVEX_TEST_HOST names.
const std::string kHost = oxtest::TestHost(ORVEX_HOST);

std::string ReadFile(const std::string& inPath) {
  std::ifstream in(inPath);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- A reader of the graphs' language, as far as a graph of the route uses it: digraphs of
// statements ending in ';' (graph attributes, node and edge statements with attribute lists,
// default node attributes) and subgraphs. Throws std::runtime_error where the text is not one.
struct Edge {
  std::string from;
  std::string to;
  std::map<std::string, std::string> attributes;
};

struct Graph {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::map<std::string, std::map<std::string, std::string>> nodes;
  std::vector<Edge> edges;
  std::map<std::string, std::set<std::string>> clusters;  // subgraph name -> its nodes
  std::map<std::string, std::map<std::string, std::string>> clusterAttributes;

  const Edge* FindEdge(const std::string& inFrom, const std::string& inTo) const {
    for (const Edge& e : edges) {
      if (e.from == inFrom && e.to == inTo) return &e;
    }
    return nullptr;
  }
  // The node whose label is the text (or, with inPrefix, begins with it).
  std::string NodeLabelled(const std::string& inLabel, bool inPrefix = false) const {
    for (const auto& node : nodes) {
      const auto label = node.second.find("label");
      if (label == node.second.end()) continue;
      if (inPrefix ? label->second.rfind(inLabel, 0) == 0 : label->second == inLabel) return node.first;
    }
    return std::string();
  }
};

class DotReader {
 public:
  explicit DotReader(std::string inText) : mText(std::move(inText)) {}

  std::vector<Graph> Graphs() {
    std::vector<Graph> graphs;
    while (Peek() != "") {
      Expect("digraph");
      Graph graph;
      graph.name = Take();
      Expect("{");
      Statements(graph, nullptr);
      graphs.push_back(std::move(graph));
    }
    return graphs;
  }

 private:
  // The statements of the graph, or of its subgraph of that name, up to its '}'.
  void Statements(Graph& ioGraph, const std::string* inCluster) {
    if (inCluster != nullptr) ioGraph.clusters[*inCluster];
    while (Peek() != "}") {
      if (Peek() == "") throw std::runtime_error("a graph ends without its '}'");
      if (Peek() == "subgraph") {
        Take();
        const std::string name = Take();
        Expect("{");
        Statements(ioGraph, &name);
        continue;
      }
      const std::string first = Take();
      if (Peek() == "=") {
        Take();
        (inCluster != nullptr ? ioGraph.clusterAttributes[*inCluster] : ioGraph.attributes)[first] = Take();
      } else if (Peek() == "->") {
        Take();
        Edge edge{first, Take(), {}};
        if (Peek() == "[") edge.attributes = Attributes();
        for (const std::string& end : {edge.from, edge.to}) {
          if (ioGraph.nodes.count(end) == 0) throw std::runtime_error("an edge to the undeclared node " + end);
        }
        ioGraph.edges.push_back(std::move(edge));
      } else {
        const std::map<std::string, std::string> attributes = Peek() == "[" ? Attributes() : decltype(attributes){};
        if (first != "node") {
          ioGraph.nodes[first].insert(attributes.begin(), attributes.end());
          if (inCluster != nullptr) ioGraph.clusters[*inCluster].insert(first);
        }
      }
      Expect(";");
    }
    Take();
  }

  std::map<std::string, std::string> Attributes() {
    Expect("[");
    std::map<std::string, std::string> attributes;
    while (Peek() != "]") {
      const std::string key = Take();
      Expect("=");
      attributes[key] = Take();
      if (Peek() == ",") Take();
    }
    Take();
    return attributes;
  }

  void Expect(const std::string& inToken) {
    const std::string token = Take();
    if (token != inToken) throw std::runtime_error("'" + inToken + "' expected, not '" + token + "'");
  }
  std::string Peek() {
    const size_t at = mAt;
    const bool quoted = mQuoted;
    std::string token = Take();
    // A quoted empty string is a token too.
    if (token.empty() && mQuoted) token = "\"\"";
    mAt = at;
    mQuoted = quoted;
    return token;
  }
  // The next token: a punctuation mark, an identifier, or a quoted string without its quotes.
  std::string Take() {
    while (mAt < mText.size() && std::isspace(static_cast<unsigned char>(mText[mAt]))) ++mAt;
    mQuoted = false;
    if (mAt >= mText.size()) return std::string();
    if (mText.compare(mAt, 2, "->") == 0) {
      mAt += 2;
      return "->";
    }
    const char c = mText[mAt];
    if (std::string("{}[];=,").find(c) != std::string::npos) {
      ++mAt;
      return std::string(1, c);
    }
    std::string token;
    if (c == '"') {
      mQuoted = true;
      for (++mAt; mAt < mText.size() && mText[mAt] != '"'; ++mAt) {
        if (mText[mAt] == '\\' && mAt + 1 < mText.size()) ++mAt;
        token += mText[mAt];
      }
      if (mAt >= mText.size()) throw std::runtime_error("a string without its closing quote");
      ++mAt;
      return token;
    }
    while (mAt < mText.size() && (std::isalnum(static_cast<unsigned char>(mText[mAt])) || mText[mAt] == '_')) {
      token += mText[mAt++];
    }
    if (token.empty()) throw std::runtime_error(std::string("unexpected '") + c + "'");
    return token;
  }

  std::string mText;
  size_t mAt = 0;
  bool mQuoted = false;
};

// --- The runs.
struct HostRun {
  int status = -1;
  std::string text;             // stdout
  std::vector<json> records;    // the JSON lines
  std::vector<Graph> graphs;
};

// Graphviz's own reader takes every graph of the file, without a complaint (an over-long string is
// an error, a byte that is no UTF-8 a warning).
void ExpectGraphvizReads(const oxtest::TempDir& inFolder, const std::string& inGraphs) {
  ASSERT_TRUE(std::filesystem::exists(ORVEX_DOT)) << "Graphviz's dot is missing: scripts/bootstrap installs graphviz";
  const std::string complaints = (inFolder.Path() / "dot-errors.txt").string();
  EXPECT_EQ(oxtest::RunProgram({ORVEX_DOT, "-Tcanon", inGraphs}, {}, "/dev/null", complaints), 0)
      << ReadFile(complaints);
  EXPECT_EQ(ReadFile(complaints), "");
}

HostRun RunHost(const oxtest::TempDir& inFolder, const std::string& inProduct, const std::string& inScenario) {
  const std::string out = (inFolder.Path() / "out.txt").string();
  const std::string records = (inFolder.Path() / "run.jsonl").string();
  const std::string graphs = (inFolder.Path() / "route.dot").string();
  // The files are there, holding what neither reader takes: this run's records and graphs replace it.
  for (const std::string& file : {records, graphs}) std::ofstream(file) << "what an earlier run left\n";
  HostRun run;
  run.status =
      oxtest::RunProgram({kHost, "--product", inProduct, "--scenario", inScenario, "--json", records, "--dot", graphs},
                         {"ORVEX_LOG_STDERR=0"}, out);
  run.text = ReadFile(out);
  std::istringstream lines(ReadFile(records));
  for (std::string line; std::getline(lines, line);) {
    json record = json::parse(line);  // throws, failing the test, on a line that does not parse
    EXPECT_TRUE(record.is_object() && record.contains("record")) << line;
    run.records.push_back(std::move(record));
  }
  run.graphs = DotReader(ReadFile(graphs)).Graphs();
  ExpectGraphvizReads(inFolder, graphs);
  return run;
}

std::vector<json> RecordsOf(const HostRun& inRun, const std::string& inKind) {
  std::vector<json> found;
  for (const json& r : inRun.records) {
    if (r["record"] == inKind) found.push_back(r);
  }
  return found;
}

size_t LinesStartingWith(const std::string& inText, const std::string& inHead) {
  size_t count = 0;
  std::istringstream lines(inText);
  for (std::string line; std::getline(lines, line);) count += line.rfind(inHead, 0) == 0 ? 1 : 0;
  return count;
}

// The lines of the output summary: those after "Output summary:" that are indented.
size_t SummaryLines(const std::string& inText) {
  const size_t summary = inText.find("\nOutput summary:\n");
  return summary == std::string::npos ? 0 : LinesStartingWith(inText.substr(summary + 1), "  ");
}

// The ports of a virtual device's route record in a direction, as "type name" texts.
std::vector<std::string> PortsOf(const json& inRoute, const std::string& inDevice, const char* inDirection) {
  std::vector<std::string> ports;
  for (const json& d : inRoute["devices"]) {
    if (d["name"] != inDevice) continue;
    for (const json& p : d[inDirection]) {
      EXPECT_TRUE(p["id"].is_number_unsigned()) << p;
      ports.push_back(p["type"].get<std::string>() + " " + p["name"].get<std::string>());
    }
  }
  return ports;
}

// What every run writes: a run record first and a verdict last, an object record per line of the
// objects table, a route record per route line and an output record per summary line, which
// agree with the text.
void CheckRecordsMatchTheText(const HostRun& inRun) {
  ASSERT_FALSE(inRun.records.empty());
  EXPECT_EQ(inRun.records.front()["record"], "run");
  const json& verdict = inRun.records.back();
  ASSERT_EQ(verdict["record"], "verdict");
  EXPECT_TRUE(verdict["failed"].is_null());
  const std::string verdictLine = "verdict: " + std::to_string(verdict["steps"].get<size_t>()) + " steps run, " +
                                  std::to_string(verdict["expectations"].get<size_t>()) + " expectations held\n";
  EXPECT_EQ(inRun.text.substr(inRun.text.size() - std::min(inRun.text.size(), verdictLine.size())), verdictLine);
  EXPECT_EQ(RecordsOf(inRun, "route").size(), LinesStartingWith(inRun.text, "route: "));
  EXPECT_EQ(RecordsOf(inRun, "output").size(), SummaryLines(inRun.text));
  EXPECT_GT(SummaryLines(inRun.text), 0u);
  bool codecListed = false;
  for (const json& o : RecordsOf(inRun, "object")) {
    for (const char* key : {"id", "class", "owner", "name", "uid", "plugIn"}) EXPECT_TRUE(o.contains(key)) << o;
    codecListed = codecListed || (o["name"] == "Codec" && o["class"] == "adev" && o["uid"] == "Codec");
  }
  EXPECT_TRUE(codecListed);
  for (const json& route : RecordsOf(inRun, "route")) {
    EXPECT_NE(inRun.text.find("route: category '" + route["category"].get<std::string>() + "', mode '" +
                              route["mode"].get<std::string>() + "'"),
              std::string::npos)
        << route;
  }
}

TEST(HostOutput, ACallWritesItsRecordsAndItsGraphs) {
  const oxtest::TempDir folder("orvex-host-output");
  const HostRun run = RunHost(folder, ORVEX_SOURCE_DIR "/products/phone.json", ORVEX_SOURCE_DIR "/scenarios/e2e/phone_call.json");
  ASSERT_EQ(run.status, 0) << run.text;
  CheckRecordsMatchTheText(run);

  const std::vector<json> routes = RecordsOf(run, "route");
  ASSERT_GE(routes.size(), 2u);
  EXPECT_EQ(routes[0]["step"], 0);
  EXPECT_EQ(routes[0]["category"], "csav");
  EXPECT_EQ(PortsOf(routes[0], "OrvexDevice_Default", "output"), std::vector<std::string>{"pspk Speaker"});
  EXPECT_EQ(routes[1]["step"], 1);
  EXPECT_EQ(routes[1]["category"], "cvcl");
  EXPECT_EQ(routes[1]["mode"], "imdf");
  EXPECT_EQ(PortsOf(routes[1], "OrvexDevice_Default", "output"), std::vector<std::string>{"prec Receiver"});
  EXPECT_EQ(PortsOf(routes[1], "OrvexDevice_Default", "input"), std::vector<std::string>{"pmbi Microphone"});

  // The dump of the call's device: its streams, its aggregate with the host's properties.
  const std::vector<json> dumps = RecordsOf(run, "dump");
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_EQ(dumps[0]["objects"].size(), 1u);
  const json& device = dumps[0]["objects"][0];
  EXPECT_EQ(device["name"], "OrvexDevice_Default");
  EXPECT_EQ(device["streams"].size(), 4u);
  ASSERT_FALSE(device["aggregates"].empty());
  bool subDevicesListed = false;
  for (const json& p : device["aggregates"].back()["properties"]) {
    subDevicesListed = subDevicesListed || (p["selector"] == "grup" && p["value"] == "(\"Codec\", \"Baseband Voice\")");
  }
  EXPECT_TRUE(subDevicesListed) << device["aggregates"].back();
  EXPECT_EQ(PortsOf(device["route"], "OrvexDevice_Default", "output"), std::vector<std::string>{"prec Receiver"});

  bool coilHeard = false;
  for (const json& o : RecordsOf(run, "output")) {
    if (o["device"] != "Codec" || o["element"].is_null() || o["element"]["name"] != "coil") continue;
    coilHeard = o["frames"].get<uint64_t>() > 0 && o["peak"].size() == 2;
  }
  EXPECT_TRUE(coilHeard);

  // The call's graph: the default device -> its aggregate -> the codec and the baseband in one
  // cluster -> the receiver element -> the receiver port, the microphones' port pointing back.
  ASSERT_GE(run.graphs.size(), 2u);
  const Graph& call = run.graphs[1];
  EXPECT_EQ(call.name, "route 2, after step 1");
  EXPECT_EQ(call.attributes.at("label"), "category 'cvcl', mode 'imdf'");
  const std::string device41 = call.NodeLabelled("\"OrvexDevice_Default\" 'vdef'");
  const std::string codec = call.NodeLabelled("\"Codec\"");
  const std::string baseband = call.NodeLabelled("\"Baseband Voice\"");
  const std::string receiver = call.NodeLabelled("\"receiver\" (element 3)");
  const std::string receiverPort = call.NodeLabelled("prec \"Receiver\"");
  const std::string microphonePort = call.NodeLabelled("pmbi \"Microphone\"");
  for (const std::string& node : {device41, codec, baseband, receiver, receiverPort, microphonePort}) {
    ASSERT_FALSE(node.empty());
  }
  std::string aggregate;
  for (const Edge& e : call.edges) {
    if (e.from == device41) aggregate = e.to;
  }
  ASSERT_FALSE(aggregate.empty());
  EXPECT_EQ(call.nodes.at(aggregate).at("label").rfind("\"OXT [vdef] AggDev ", 0), 0u);
  const std::set<std::string> cluster = call.clusters.at("cluster_" + aggregate);
  EXPECT_EQ(cluster, (std::set<std::string>{codec, baseband}));
  EXPECT_EQ(call.clusterAttributes.at("cluster_" + aggregate).at("label"), call.nodes.at(aggregate).at("label"));
  EXPECT_NE(call.FindEdge(aggregate, codec), nullptr);
  EXPECT_NE(call.FindEdge(aggregate, baseband), nullptr);
  EXPECT_NE(call.FindEdge(codec, receiver), nullptr);
  ASSERT_NE(call.FindEdge(receiver, receiverPort), nullptr);
  EXPECT_EQ(call.FindEdge(receiver, receiverPort)->attributes.at("label"), "chain \"none\"");
  ASSERT_NE(call.FindEdge(codec, microphonePort), nullptr);
  EXPECT_EQ(call.FindEdge(codec, microphonePort)->attributes.at("dir"), "back");
  // Hearing-aid coupling switched on: a later graph has the coil beside the receiver.
  const Graph& coupled = run.graphs.back();
  const std::string coil = coupled.NodeLabelled("\"coil\" (element 5)");
  ASSERT_FALSE(coil.empty());
  EXPECT_NE(coupled.FindEdge(coil, coupled.NodeLabelled("prec \"Receiver\"")), nullptr);
  EXPECT_EQ(call.NodeLabelled("\"coil\" (element 5)"), "");
}

TEST(HostOutput, ARouteChangeWritesAGraphForEachRoute) {
  const oxtest::TempDir folder("orvex-host-output");
  const HostRun run = RunHost(folder, ORVEX_SOURCE_DIR "/products/generic.json", ORVEX_SOURCE_DIR "/scenarios/jack-plug.json");
  ASSERT_EQ(run.status, 0) << run.text;
  CheckRecordsMatchTheText(run);
  const std::vector<json> routes = RecordsOf(run, "route");
  ASSERT_EQ(routes.size(), 3u);
  const char* const outputs[] = {"pspk Speaker", "phpw Headphones", "pspk Speaker"};
  for (size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(PortsOf(routes[i], "OrvexDevice_Default", "output"), std::vector<std::string>{outputs[i]}) << i;
  }
  // The state dump of every object, taken with the headset in.
  const std::vector<json> dumps = RecordsOf(run, "dump");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_GE(dumps[0]["objects"].size(), RecordsOf(run, "object").size());
  bool jackIn = false;
  for (const json& o : dumps[0]["objects"]) {
    if (o["name"] != "Codec") continue;
    for (const json& p : o["properties"]) {
      jackIn = jackIn || (p["selector"] == "jack" && p["scope"] == "outp" && p["element"] == 0 && p["value"] == "1");
    }
  }
  EXPECT_TRUE(jackIn);

  // Speaker, headphones, speaker: one graph each, the output's element and port as they change.
  ASSERT_EQ(run.graphs.size(), 3u);
  const char* const elements[] = {"\"speaker\" (element ", "\"headphones\" (element ", "\"speaker\" (element "};
  const char* const ports[] = {"pspk \"Speaker\"", "phpw \"Headphones\"", "pspk \"Speaker\""};
  for (size_t i = 0; i < run.graphs.size(); ++i) {
    const Graph& g = run.graphs[i];
    const std::string element = g.NodeLabelled(elements[i], true);
    const std::string port = g.NodeLabelled(ports[i]);
    ASSERT_FALSE(element.empty()) << i;
    ASSERT_FALSE(port.empty()) << i;
    ASSERT_NE(g.FindEdge(element, port), nullptr) << i;
    EXPECT_EQ(g.FindEdge(element, port)->attributes.at("label").rfind("chain ", 0), 0u) << i;
    EXPECT_NE(g.FindEdge(g.NodeLabelled("\"Codec\""), element), nullptr) << i;
  }
  EXPECT_EQ(run.graphs[1].name, "route 2, after step 3");
}

// A name of any length: the records keep it whole; a graph's label keeps its first 256 bytes, cut
// on a character's first byte and before it is escaped, quoted as the text quotes a name, then
// "...", so that Graphviz reads it.
TEST(HostOutput, AGraphCutsALongNameThatTheRecordsKeepWhole) {
  const auto repeated = [](const std::string& inText, size_t inTimes) {
    std::string text;
    for (size_t i = 0; i < inTimes; ++i) text += inText;
    return text;
  };
  struct Case {
    const char* what;
    std::string name;  // the codec's
  };
  const Case cases[] = {
      {"100 000 letters", std::string(100000, 'k')},
      {"three-byte characters, the 256th byte inside one", repeated("\u20ac", 40000)},
      {"quotes and backslashes, each written escaped", repeated("\"\\", 50000)},
  };
  const json generic = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const oxtest::TempDir folder("orvex-host-output");
    json profile = generic;
    for (json& device : profile["host"]["devices"]) {
      if (device["uid"] == "Codec") device["name"] = c.name;
    }
    const HostRun run =
        RunHost(folder, folder.Write("profile.json", profile.dump()), ORVEX_SOURCE_DIR "/scenarios/default.json");
    ASSERT_EQ(run.status, 0) << run.text.substr(0, 2000);
    bool whole = false;
    for (const json& o : RecordsOf(run, "object")) whole = whole || (o["uid"] == "Codec" && o["name"] == c.name);
    EXPECT_TRUE(whole);
    ASSERT_FALSE(run.graphs.empty());
    const Graph& g = run.graphs[0];
    const std::string quotedStart = json(c.name.substr(0, 12)).dump();
    const std::string codec = g.NodeLabelled(quotedStart.substr(0, quotedStart.size() - 1), true);
    ASSERT_FALSE(codec.empty());
    const std::string label = g.nodes.at(codec).at("label");
    ASSERT_GT(label.size(), 5u);
    EXPECT_EQ(label.substr(label.size() - 3), "...");
    const std::string kept = json::parse(label.substr(0, label.size() - 3)).get<std::string>();
    EXPECT_LE(kept.size(), 256u);
    EXPECT_GE(kept.size(), 253u);
    EXPECT_EQ(c.name.compare(0, kept.size(), kept), 0);
    EXPECT_NE(static_cast<unsigned char>(c.name[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
  }
}

// A simulated device named as a virtual device's label reads draws apart from it: a label quotes
// every name it holds.
TEST(HostOutput, AGraphDrawsNoNameLikeALabel) {
  const oxtest::TempDir folder("orvex-host-output");
  // The demo run with the codec under that name.
  const auto runNamed = [&folder](const std::string& name) {
    json profile = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
    for (json& device : profile["host"]["devices"]) {
      if (device["uid"] == "Codec") device["name"] = name;
    }
    return RunHost(folder, folder.Write("profile.json", profile.dump()), ORVEX_SOURCE_DIR "/scenarios/default.json");
  };
  const HostRun run = runNamed("OrvexDevice_Default 'vdef'");
  ASSERT_EQ(run.status, 0) << run.text;
  ASSERT_FALSE(run.graphs.empty());
  std::set<std::string> labels;
  for (const auto& node : run.graphs[0].nodes) {
    if (node.second.count("label") != 0 && node.second.at("label").find("OrvexDevice_Default") != std::string::npos) {
      EXPECT_TRUE(labels.insert(node.second.at("label")).second) << node.second.at("label");
    }
  }
  EXPECT_EQ(labels, (std::set<std::string>{"\"OrvexDevice_Default\" 'vdef'", "\"OrvexDevice_Default 'vdef'\""}));
  // A device with no name draws as "", not as its ID, which no label tells from a name "3".
  const HostRun nameless = runNamed("");
  ASSERT_EQ(nameless.status, 0) << nameless.text;
  ASSERT_FALSE(nameless.graphs.empty());
  EXPECT_NE(nameless.graphs[0].NodeLabelled("\"\""), "");
  EXPECT_EQ(nameless.graphs[0].NodeLabelled("3"), "");
}

// A name, a UID or an element's name that holds a newline keeps its line whole, escaped as JSON
// escapes a string, the backslash too: in the objects table, in the dump's object line and its
// value column, in an expectation's line, in the route line and in the output summary; and in a
// graph's labels, which show it as the text does, never as a space. A name that holds a backslash
// and an n prints apart from one that holds a newline.
TEST(HostOutput, ANameWithANewlineStaysOnItsLine) {
  const oxtest::TempDir folder("orvex-host-output");
  json profile = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  for (json& device : profile["host"]["devices"]) {
    if (device["uid"] == "Codec") {
      device["name"] = "Co\ndec";
      device["streams"][0]["elements"][0]["name"] = "spe\naker";
    }
  }
  profile["host"]["devices"].push_back({{"uid", "dock\nX"},
                                        {"name", "Do\\nck"},
                                        {"canBeDefault", false},
                                        {"canBeDefaultSystem", false},
                                        {"streams", {{{"direction", "output"}}}}});
  const std::string scenario = folder.Write("dump.json", R"({"clock": "stepped", "steps": [
      {"op": "start", "device": "defaultOutput"}, {"op": "wait", "cycles": 3}, {"op": "stop", "device": "defaultOutput"},
      {"op": "expectOutput", "device": "Codec", "element": "spe\naker", "nonSilent": true},
      {"op": "dump", "object": "Codec"}, {"op": "dump", "object": "Do\\nck"}]})");
  const std::string out = folder.File("out.txt");
  const std::string graphs = folder.File("route.dot");
  ASSERT_EQ(oxtest::RunProgram({kHost, "--product", folder.Write("profile.json", profile.dump()), "--scenario",
                                scenario, "--dot", graphs},
                               {"ORVEX_LOG_STDERR=0"}, out),
            0)
      << ReadFile(out);
  ExpectGraphvizReads(folder, graphs);
  const std::vector<Graph> drawn = DotReader(ReadFile(graphs)).Graphs();
  ASSERT_FALSE(drawn.empty());
  for (const char* label : {"\"Co\\ndec\"", "\"spe\\naker\" (element 4)"})
    EXPECT_NE(drawn[0].NodeLabelled(label), "") << label << "\n" << ReadFile(graphs);
  const std::string text = ReadFile(out);
  for (const char* broken : {"\ndec", "\naker", "\nX"})
    EXPECT_EQ(text.find(broken), std::string::npos) << broken << "\n" << text;
  for (const char* line :
       {"\n  3     adev   1      \"Co\\ndec\"", "\nobject 3 'adev' owner 1 name \"Co\\ndec\" uid \"Codec\"\n",
        "\n--- object 3 \"Co\\ndec\" (adev)\n", "\n  'lnam' 'glob' 0 r  \"Co\\ndec\"\n",
        "\noutput of object 3 \"Co\\ndec\" (adev) stream 0 to its \"spe\\naker\": ",
        "\n  Codec output 0 \"spe\\naker\" (element 4): ", "\n  \"dock\\nX\" output 0: ",
        // A backslash and an n: escaped, so that it reads back as itself.
        "\n  'lnam' 'glob' 0 r  \"Do\\\\nck\"\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// The hardware of a product that holds only the null device the plug-in starts on, and devices.
std::string ProductOf(const oxtest::TempDir& inFolder, json inDevices) {
  const json null = {{"uid", "Null_Device"}, {"transportType", "null"}, {"streams", {{{"direction", "output"}}}}};
  inDevices.insert(inDevices.begin(), null);
  return inFolder.Write("product.json", json{{"host", {{"devices", inDevices}}}}.dump());
}

// A step names one object: a UID or a name two objects hold (a simulated device given the UID of the
// plug-in's own) is refused, not taken for the one found first.
TEST(HostOutput, AStepNamesOneObjectOnly) {
  const oxtest::TempDir folder("orvex-host-one-object");
  const json output = {{{"direction", "output"}}};
  const std::string product =
      ProductOf(folder, {{{"uid", "a"}, {"name", "Twin"}, {"streams", output}},
                         {{"uid", "b"}, {"name", "Twin"}, {"streams", output}},
                         {{"uid", "OrvexDevice_Default"}, {"name", "Sim"}, {"streams", output}}});
  const char* const cases[][2] = {
      {"Twin", "\"Twin\" is the name of object "},
      {"OrvexDevice_Default", "\"OrvexDevice_Default\" is the UID of object "},
      {"a", nullptr},
  };
  for (const auto& c : cases) {
    const std::string scenario =
        folder.Write("s.json", json{{"steps", {{{"op", "get"}, {"object", c[0]}, {"selector", "lnam"}}}}}.dump());
    const std::string err = folder.File("err.txt");
    const int status = oxtest::RunProgram({kHost, "--product", product, "--scenario", scenario}, {"ORVEX_LOG_STDERR=0"},
                                          "/dev/null", err);
    const std::string said = ReadFile(err);
    if (c[1] == nullptr) {
      EXPECT_EQ(status, 0) << said;
      continue;
    }
    EXPECT_EQ(status, 2) << c[0];
    EXPECT_NE(said.find(c[1]), std::string::npos) << said;
    EXPECT_NE(said.find(": name it by its ID\n"), std::string::npos) << said;
  }
}

// A name among the fields of a line (the objects table's, the output summary's labels, the header's
// scenario and defaults, a preference's domain, a log handle of an expectLog step) is quoted when it
// holds a space or a Unicode blank, the ':' that joins it to the next, is empty or reads as a mark
// ("-" for none, "[plug-in]"), and is apart from the next column when it is longer than its own; a
// check of one stream names it: no two rows, labels or steps print alike.
TEST(HostOutput, TheObjectsTableAndTheSummaryKeepTheirFieldsApart) {
  const oxtest::TempDir folder("orvex-host-fields");
  const std::string a34(34, 'A');
  const json output = {{{"direction", "output"}}};
  const std::string product = ProductOf(
      folder,
      {{{"uid", "Bx"}, {"name", a34}, {"streams", output}},
       {{"uid", "x"}, {"name", a34 + "B"}, {"streams", output}},
       {{"uid", "-"}, {"name", "dash"}, {"streams", output}},
       {{"uid", "u"}, {"name", ""}, {"streams", output}},
       {{"uid", "Y  [plug-in]"}, {"streams", output}},
       {{"uid", "n\u00a0b"}, {"streams", output}},
       {{"uid", "X"},
        {"streams", {{{"direction", "output"}, {"elements", {{{"element", 1}, {"name", "a output 0 b"}}}}}}}},
       {{"uid", "X output 0 a"},
        {"streams", {{{"direction", "output"}, {"elements", {{{"element", 1}, {"name", "b"}}}}}}}},
       {{"uid", "Two"},
        {"name", "Two"},
        {"streams", json::array({{{"direction", "output"}, {"elements", {{{"element", 1}, {"name", "a b"}}}}},
                                 {{"direction", "output"}, {"elements", {{{"element", 2}, {"name", "a b"}}}}}})}}});
  const std::string scenario = folder.Write("a b.json", R"({"clock": "stepped",
      "defaults": {"a b": {"c": 1}, "a": {"b c": 1}}, "steps": [
      {"op": "expectLog", "subsystem": "a:b", "category": "c", "level": "default", "text": "t", "count": 0},
      {"op": "expectLog", "subsystem": "a", "category": "b:c", "level": "default", "text": "t", "count": 0},
      {"op": "preference", "domain": "p q", "key": "r", "value": 1},
      {"op": "expectOutput", "device": "Two", "stream": 0, "element": "a b", "nonSilent": false},
      {"op": "expectOutput", "device": "Two", "stream": 1, "element": "a b", "nonSilent": false},
      {"op": "expectOutput", "device": "Two", "stream": 0, "nonSilent": false},
      {"op": "expectOutput", "device": "Two", "stream": 1, "nonSilent": false}]})");
  const HostRun run = RunHost(folder, product, scenario);
  ASSERT_EQ(run.status, 0) << run.text;
  for (const std::string& line :
       {"adev   1      " + a34 + " Bx\n",
        "adev   1      " + a34 + "B x\n",
        std::string("adev   1      dash                              \"-\"\n"),
        std::string("adev   1      \"\"                                u\n"),
        std::string("adev   1      \"Y  [plug-in]\"                    \"Y  [plug-in]\"\n"),
        std::string("asys   0      \"Orvex simulated host\"            -\n"),
        std::string("\n  \"-\" output 0: "),
        std::string("\n  \"Y  [plug-in]\" output 0: "),
        std::string(" \"n\\u00a0b\"\n"),
        std::string("\n  \"n\\u00a0b\" output 0: "),
        std::string("\n  X output 0 \"a output 0 b\" (element 1): "),
        std::string("\n  \"X output 0 a\" output 0 b (element 1): "),
        "\n  scenario \"" + folder.File("a b.json") + "\" (7 steps)\n",
        std::string("\n  default  \"a b\" c = 1\n"),
        std::string("\n  default  a \"b c\" = 1\n"),
        std::string("\n0 Default lines of \"a:b\":c holding \"t\" since the run began (as expected)\n"),
        std::string("\n0 Default lines of a:\"b:c\" holding \"t\" since the last expectLog step (as expected)\n"),
        std::string("\npreference \"p q\" \"r\" = 1\n"),
        std::string(" \"Two\" (adev) stream 0 to its \"a b\": 0 frames, silent (as expected)\n"),
        std::string(" \"Two\" (adev) stream 1 to its \"a b\": 0 frames, silent (as expected)\n"),
        std::string(" \"Two\" (adev) stream 0: 0 frames, silent (as expected)\n"),
        std::string(" \"Two\" (adev) stream 1: 0 frames, silent (as expected)\n")}) {
    EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;
  }
  // The run's record holds the defaults its header prints, in its order.
  const std::vector<json> runs = RecordsOf(run, "run");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["defaults"], json::parse(R"([{"domain": "a", "key": "b c", "value": 1},
                                                  {"domain": "a b", "key": "c", "value": 1}])"));
  // The records tell no name from an empty one too.
  for (const json& o : RecordsOf(run, "object")) {
    if (o["uid"] == "u") {
      EXPECT_EQ(o["name"], "") << o;
    } else if (o["class"] == "astr") {
      EXPECT_TRUE(o["name"].is_null() && o["uid"].is_null()) << o;
    }
  }
}

// A device a step removes keeps what its outputs received, in the summary, its records and its
// WAV file; one added again under its UID is named apart from it.
TEST(HostOutput, ARemovedDevicesOutputStaysInTheSummaryAndItsFile) {
  const oxtest::TempDir folder("orvex-host-removed-output");
  const std::string product = ProductOf(folder, json::array());
  const std::string scenario = folder.Write("removed.json", R"({"clock": "stepped", "steps": [
      {"op": "addDevice", "device": {"uid": "y", "streams": [{"direction": "output", "channels": 1}]}},
      {"op": "start", "device": "y"}, {"op": "wait", "cycles": 2}, {"op": "stop", "device": "y"},
      {"op": "removeDevice", "device": "y"},
      {"op": "addDevice", "device": {"uid": "y", "streams": [{"direction": "output", "channels": 1}]}},
      {"op": "start", "device": "y"}, {"op": "wait", "cycles": 1}, {"op": "stop", "device": "y"}]})");
  const std::string out = folder.File("out.txt");
  const std::string records = folder.File("run.jsonl");
  ASSERT_EQ(oxtest::RunProgram(
                {kHost, "--product", product, "--scenario", scenario, "--json", records, "--out", folder.File("wavs")},
                {"ORVEX_LOG_STDERR=0"}, out),
            0)
      << ReadFile(out);
  const std::string text = ReadFile(out);
  std::smatch removed;
  ASSERT_TRUE(
      std::regex_search(text, removed, std::regex(R"(\n  y output 0 \(object ([0-9]+), removed\): 1024 frames)")))
      << text;
  EXPECT_NE(text.find("\n  y output 0: 512 frames"), std::string::npos) << text;
  std::vector<std::tuple<uint64_t, bool, std::string>> outputs;
  std::istringstream lines(ReadFile(records));
  for (std::string line; std::getline(lines, line);) {
    const json record = json::parse(line);
    if (record["record"] == "output" && record["device"] == "y")
      outputs.emplace_back(record["frames"], record["removed"], std::to_string(record["object"].get<uint32_t>()));
  }
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[1], std::make_tuple(uint64_t{1024}, true, removed[1].str()));
  EXPECT_EQ(std::get<0>(outputs[0]), 512u);
  EXPECT_FALSE(std::get<1>(outputs[0]));
  EXPECT_NE(std::get<2>(outputs[0]), removed[1].str());
  EXPECT_TRUE(std::filesystem::exists(folder.File("wavs/y-out0.wav")));
  EXPECT_TRUE(std::filesystem::exists(folder.File("wavs/y-out0-object" + removed[1].str() + ".wav")));
}

// A dumped value shows its kind: a string always quoted (in a framework object too), so that no
// string reads as a number, a size or a word; a code of a byte that is no printable character
// prints as a number, in the dump and a get alike, on its line. The dump's record holds every
// property the text shows, each as the text shows it.
TEST(HostOutput, EachKindOfValueAndEachCodeDumpsApart) {
  const oxtest::TempDir folder("orvex-host-values");
  const json properties = json::parse(R"j([
      {"selector": "zzz1", "value": "48000 (f64)"}, {"selector": "zzz2", "value": {"f64": 48000}},
      {"selector": "zzz3", "value": "3"}, {"selector": "zzz4", "value": 3},
      {"selector": "zzz5", "value": "0 bytes"}, {"selector": "zzz6", "value": {"bytes": ""}},
      {"selector": "zzz7", "value": "<this process>"},
      {"selector": "zzza", "value": {"plist": {"a": "b; c = d"}}}, {"selector": "zzzb", "value": {"plist": {"a": "b", "c": "d"}}},
      {"selector": 168430090, "value": 1}, {"selector": 4294967295, "value": 2}])j");
  const std::string product =
      ProductOf(folder, {{{"uid", "V"}, {"streams", {{{"direction", "output"}}}}, {"properties", properties}}});
  const HostRun run = RunHost(folder, product, folder.Write("dump.json", R"({"steps": [{"op": "dump", "object": "V"},
      {"op": "get", "object": "V", "selector": "\n\n\n\n"}]})"));
  ASSERT_EQ(run.status, 0) << run.text;
  for (const char* line :
       {"\n  'zzz1' 'glob' 0 r  \"48000 (f64)\"\n", "\n  'zzz2' 'glob' 0 r  48000 (f64)\n",
        "\n  'zzz3' 'glob' 0 r  \"3\"\n", "\n  'zzz4' 'glob' 0 r  3\n", "\n  'zzz5' 'glob' 0 r  \"0 bytes\"\n",
        "\n  'zzz6' 'glob' 0 r  0 bytes\n", "\n  'zzz7' 'glob' 0 r  \"<this process>\"\n",
        "\n  'zzza' 'glob' 0 r  { \"a\" = \"b; c = d\"; }\n",
        "\n  'zzzb' 'glob' 0 r  { \"a\" = \"b\"; \"c\" = \"d\"; }\n", "\n  0x0a0a0a0a 'glob' 0 r  1\n",
        "\n  0xffffffff 'glob' 0 r  2\n", " (adev) 0x0a0a0a0a = 1\n"}) {
    EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;
  }
  const std::vector<json> dumps = RecordsOf(run, "dump");
  ASSERT_EQ(dumps.size(), 1u);
  const json& dumped = dumps[0]["objects"][0];
  size_t shown = 0;  // the property lines of the text
  std::istringstream lines(run.text.substr(run.text.find("\nobject ")));
  for (std::string line; std::getline(lines, line) && line.rfind("Output summary:", 0) != 0;) {
    shown += line.rfind("  '", 0) == 0 || line.rfind("  0x", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(dumped["properties"].size(), shown);
  const auto code = [](const json& c) {
    const std::string text = c.get<std::string>();
    return text.size() == 4 ? "'" + text + "'" : text;
  };
  for (const json& p : dumped["properties"]) {
    const std::string element = p["element"].is_string() ? "*" : std::to_string(p["element"].get<uint32_t>());
    const std::string line = "\n  " + code(p["selector"]) + " " + code(p["scope"]) + " " + element +
                             (p["settable"].get<bool>() ? " rw " : " r  ") + p["value"].get<std::string>() + "\n";
    EXPECT_NE(run.text.find(line), std::string::npos) << line;
  }
}

// What a plug-in's object shows of itself on standard output prints as the host's own lines, on
// the stepped clock of the demo: a key and its value in their printed forms, no tab, and whole in
// the dump's record.
TEST(HostOutput, APlugInObjectShowsItselfInTheHostsLines) {
  const oxtest::TempDir folder("orvex-host-shown");
  const HostRun run = RunHost(folder, ORVEX_SOURCE_DIR "/products/generic.json",
                              folder.Write("dump.json", R"({"steps": [{"op": "dump", "object": "defaultOutput"}]})"));
  ASSERT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text.find('\t'), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("\n  shown by the plug-in:\n    CorvailObjectID: 0x"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("\n      Name: OrvexDevice_Default\n"), std::string::npos) << run.text;
  const std::vector<json> dumps = RecordsOf(run, "dump");
  ASSERT_EQ(dumps.size(), 1u);
  const json& shown = dumps[0]["objects"][0]["shown"];
  ASSERT_TRUE(shown.is_array() && !shown.empty()) << dumps[0];
  EXPECT_EQ(shown[0].get<std::string>().rfind("CorvailObjectID:\t0x", 0), 0u) << shown;
  EXPECT_NE(std::find(shown.begin(), shown.end(), "\tName:\t\t\tOrvexDevice_Default"), shown.end()) << shown;
}

// What a plug-in prints on standard output as it loads comes after the run's header, a line each
// quoted whole, never before it nor bare; a last line without its end is marked so, there and in
// what its object shows of itself.
TEST(HostOutput, WhatAPlugInPrintsAsItLoadsComesAfterTheHeader) {
  const oxtest::TempDir folder("orvex-host-load-prints");
  const std::string out = folder.File("out.txt");
  ASSERT_EQ(
      oxtest::RunProgram({kHost, "--plugin", ORVEX_TESTPLUGIN_PRINTS, "--scenario",
                          folder.Write("dump.json", R"({"steps": [{"op": "dump", "object": "Orvex test object"}]})")},
                         {"ORVEX_LOG_STDERR=0"}, out),
      0)
      << ReadFile(out);
  const std::string text = ReadFile(out);
  EXPECT_EQ(text.rfind("orvex-host\n", 0), 0u) << text;
  EXPECT_NE(text.find(" (1 step)\n  clock    as fast as possible\n  printed by the plug-in as it loaded:\n"
                      "    \"loaded\\tnow \\u001b[1m\"\n    \"\"\n    \"bye\" (no end of line)\nPublished objects:\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  shown by the plug-in:\n    \"Orvex test object "), std::string::npos) << text;
  EXPECT_NE(text.find(":\\ttval 7\" (no end of line)\nOutput summary:\n"), std::string::npos) << text;
}

// Bytes of no character print as \xhh, on stdout and stderr alike, and a backslash escaped: the
// scenarios s<FF>.json, s<FE>.json and s\xff.json (a backslash, an x and two f), and --out folders
// named so, print apart, in the run's header, its "wrote" lines, a verdict and errors; a record holds a
// name that is not UTF-8 as it prints. A value prints its text as a name does: a default's, a
// preference's, a get's.
TEST(HostOutput, TwoNamesNeverPrintAlike) {
  const oxtest::TempDir folder("orvex-host-names");
  const std::string dir = folder.Path().string();
  json profile = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  for (json& device : profile["host"]["devices"]) {
    if (device["uid"] == "Codec") device["name"] = "Co\u0085dec";
  }
  const std::string product = folder.Write("profile.json", profile.dump());
  struct Case {
    std::string name;      // the scenario's file name, without ".json"
    std::string printed;   // the same, as printed between the folder and ".json"
    std::string recorded;  // the scenario's path in the run record
  };
  const Case cases[] = {
      {"s\xff", "s\\xff", "\"" + dir + "/s\\xff.json\""},
      {"s\xfe", "s\\xfe", "\"" + dir + "/s\\xfe.json\""},
      {"s\\xff", "s\\\\xff", dir + "/s\\xff.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    const std::string scenario = folder.Write(c.name + ".json", R"({"clock": "stepped",
        "defaults": {"d": {"k": "\u0085"}}, "steps": [{"op": "preference", "domain": "d", "key": "k", "value": "x\u009f"},
        {"op": "get", "object": "Codec", "selector": "lnam"}, {"op": "start", "device": "defaultOutput"},
        {"op": "wait", "cycles": 2}, {"op": "stop", "device": "defaultOutput"}]})");
    const std::string out = folder.File("out.txt");
    const std::string records = folder.File("run.jsonl");
    ASSERT_EQ(oxtest::RunProgram({kHost, "--product", product, "--scenario", scenario, "--out", dir + "/w" + c.name,
                                  "--json", records},
                                 {"ORVEX_LOG_STDERR=0"}, out),
              0)
        << ReadFile(out);
    const std::string text = ReadFile(out);
    for (const std::string& line :
         {"\n  scenario \"" + dir + "/" + c.printed + ".json\" (5 steps)\n",
          std::string("\n  default  d k = \"\\u0085\"\n"), std::string("\npreference d \"k\" = \"x\\u009f\"\n"),
          std::string("\nget object 3 \"Co\\u0085dec\" (adev) 'lnam' = \"Co\\u0085dec\"\n"),
          "\nwrote \"" + dir + "/w" + c.printed + "/Codec-out0.wav\"\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(json::parse(ReadFile(records).substr(0, ReadFile(records).find('\n')))["scenario"], c.recorded);
    // A step that fails names the file so in the verdict and on stderr.
    const std::string failing =
        folder.Write(c.name + "-fails.json", R"({"steps": [{"op": "expectNotification", "name": "n"}]})");
    const std::string err = folder.File("err.txt");
    EXPECT_EQ(oxtest::RunProgram({kHost, "--scenario", failing}, {"ORVEX_LOG_STDERR=0"}, out, err), 1);
    EXPECT_NE(
        ReadFile(out).find("; step 1 (expectNotification) failed at \"" + dir + "/" + c.printed + "-fails.json\":1\n"),
        std::string::npos)
        << ReadFile(out);
    EXPECT_EQ(ReadFile(err).rfind("orvex-host: \"" + dir + "/" + c.printed + "-fails.json\":1: step 1 ", 0), 0u)
        << ReadFile(err);
    // A file that is no plug-in, named so on stderr.
    EXPECT_EQ(oxtest::RunProgram({kHost, "--plugin", scenario}, {}, out, err), 2);
    EXPECT_EQ(ReadFile(err), "orvex-host: not a plug-in: \"" + dir + "/" + c.printed +
                                 ".json\": not a shared library (no ELF header)\n");
  }
}

// Two runs print the same text: the power log's lines among it although other threads post them,
// and a dump and a get although the host's process, whose ID differs from run to run, holds a
// device's hog mode. Every other run holds the power log's events back until a settle of the process finds
// them (ORVEX_TEST_LATE_POWER_LOG), as late as the plug-in's threads may post them: a line printed
// before the plug-in settled then lands behind a later step's line, every time, not only when a
// messenger's thread is slow.
TEST(HostOutput, EveryRunPrintsTheSameText) {
  struct Case {
    const char* product;
    const char* scenario;
    const char* line;  // the text holds at least `count` lines that begin so
    size_t count;
  };
  const Case cases[] = {
      // The phone's volume scenario on its stepped clock: the speaker chain posts at each stop.
      {"/products/phone.json", "/scenarios/e2e/phone_volume.json", "power log: category 26 \"Speaker Amp\" ", 2},
      // The headset jack on the generic product, the whole state dumped with the headset in: the
      // codec's hog mode, which the host's process holds.
      {"/products/generic.json", "/scenarios/jack-plug.json", "  'oink' 'glob' 0 rw <this process>", 1},
      // The same hog mode read by a get; a device no one holds prints -1 in a get and a dump alike.
      {"/products/generic.json", "/scenarios/e2e/hog_mode.json",
       "get object 3 \"Codec\" (adev) 'oink' = <this process>", 1},
      {"/products/generic.json", "/scenarios/e2e/hog_mode.json", "get object 42 \"e2e.free\" (adev) 'oink' = -1", 1},
      {"/products/generic.json", "/scenarios/e2e/hog_mode.json", "  'oink' 'glob' 0 rw -1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const oxtest::TempDir folder("orvex-host-output");
    std::vector<std::string> texts;
    for (int run = 0; run < 4; ++run) {
      const std::string out = (folder.Path() / ("out" + std::to_string(run) + ".txt")).string();
      const std::string held = run % 2 == 1 ? "ORVEX_TEST_LATE_POWER_LOG=1" : "ORVEX_TEST_LATE_POWER_LOG";
      ASSERT_EQ(oxtest::RunProgram({kHost, "--product", ORVEX_SOURCE_DIR + std::string(c.product), "--scenario",
                                    ORVEX_SOURCE_DIR + std::string(c.scenario)},
                                   {"ORVEX_LOG_STDERR=0", held}, out),
                0);
      texts.push_back(ReadFile(out));
    }
    EXPECT_GE(LinesStartingWith(texts[0], c.line), c.count) << texts[0];
    for (size_t run = 0; run < texts.size(); ++run) {
      EXPECT_EQ(texts[run], texts[0]) << "run " << run;
      // Each power log line stands right behind the stop that set it off (or another of them).
      std::istringstream lines(texts[run]);
      std::string previous;
      for (std::string line; std::getline(lines, line); previous = line) {
        if (line.rfind("power log: ", 0) != 0) continue;
        EXPECT_TRUE(previous.rfind("stop ", 0) == 0 || previous.rfind("power log: ", 0) == 0)
            << "run " << run << ": \"" << line << "\" behind \"" << previous << "\"";
      }
    }
  }
}

// A run that failed once its steps had run: stdout ends with its verdict, which begins as given and
// then says why, as the one line on stderr does; the JSON lines end with the same verdict, whose
// "failed" says why.
void ExpectVerdictOfAFailedRun(const std::string& inOut, const std::string& inErr, const std::string& inRecords,
                               const std::string& inVerdict) {
  const std::string text = ReadFile(inOut);
  // The last line, behind the log's when it is on.
  const std::string err = ReadFile(inErr);
  const size_t last = err.size() < 2 ? 0 : err.rfind('\n', err.size() - 2) + 1;
  const std::string said = err.substr(last);
  const std::string prefix = "orvex-host: ";
  ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
  const std::string why = said.substr(prefix.size(), said.size() - prefix.size() - 1);
  const std::string verdict = inVerdict + why + "\n";
  EXPECT_EQ(text.size() >= verdict.size() ? text.substr(text.size() - verdict.size()) : text, verdict);
  std::vector<json> records;
  std::istringstream lines(ReadFile(inRecords));
  for (std::string line; std::getline(lines, line);) records.push_back(json::parse(line));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back()["record"], "verdict");
  EXPECT_EQ(records.back()["failed"], json({{"why", why}})) << records.back();
}

// A plug-in whose start-up fails on a tuning tree the user gave is bad input (2); on the host's
// own, the run went wrong (1). The host's own tree is that of an installed layout made here
// around a copy of the program, with an empty tuning folder: the phone's start-up finds none of
// its graph configurations, and the scenario finds no default output device.
TEST(HostExit, AStartUpFailureIsBadInputOnlyOnATuningTreeTheUserGave) {
  namespace fs = std::filesystem;
  const oxtest::TempDir folder("orvex-host-exit");
  const fs::path bin = folder.Path() / ORVEX_INSTALLED_BIN;
  const fs::path data = folder.Path() / ORVEX_INSTALLED_DATA;
  fs::create_directories(bin);
  fs::create_directories(data / "tunings");
  fs::copy_file(kHost, bin / "orvex-host");
  // The platform libraries where an install puts them, which the copy's run path leads to.
  const fs::path libraries = bin / ORVEX_INSTALLED_BIN_TO_PRIVATE;
  fs::create_directories(libraries);
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(ORVEX_HOST).parent_path().parent_path() / "platform")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("liborvex-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".so.0") {
      fs::create_symlink(entry.path(), libraries / name);
    }
  }
  for (const char* shared : {"products", "scenarios"})
    fs::create_directory_symlink(fs::path(ORVEX_SOURCE_DIR) / shared, data / shared);
  fs::create_directory_symlink(fs::path(ORVEX_SOURCE_DIR) / "resources", data / "Resources");
  const std::string tunings = (data / "tunings").string();
  const std::string out = (folder.Path() / "out.txt").string();
  struct Case {
    const char* tuningRoot;  // an entry of the environment, or the name left out of it
    int status;
  };
  const Case cases[] = {{"ORVEX_TUNING_ROOT", 1}, {nullptr, 2}};
  for (const Case& c : cases) {
    const std::string root = c.tuningRoot != nullptr ? c.tuningRoot : "ORVEX_TUNING_ROOT=" + tunings;
    EXPECT_EQ(oxtest::RunProgram({(bin / "orvex-host").string(), "--product", ORVEX_SOURCE_DIR "/products/phone.json",
                                  "--plugin", ORVEX_PLUGIN},
                                 {"ORVEX_LOG_STDERR=0", root}, out),
              c.status)
        << root;
    // The scenario in its printed form: the clone's folder may hold a blank.
    EXPECT_NE(ReadFile(out).find("\nverdict: 1 step run, 0 expectations held; step 2 (start) failed at " +
                                 tellix::FieldText(ORVEX_SOURCE_DIR "/scenarios/default.json", ':') + ":"),
              std::string::npos)
        << root << "\n"
        << ReadFile(out);
  }
  // A scenario that needs no default device runs all its steps, and the run still fails as above.
  const std::string scenario = (folder.Path() / "system.json").string();
  std::ofstream(scenario) << R"({"steps": [{"op": "dump", "object": "system"}]})";
  for (const Case& c : cases) {
    const std::string root = c.tuningRoot != nullptr ? c.tuningRoot : "ORVEX_TUNING_ROOT=" + tunings;
    const std::string err = (folder.Path() / "err.txt").string();
    const std::string records = (folder.Path() / "run.jsonl").string();
    EXPECT_EQ(oxtest::RunProgram({(bin / "orvex-host").string(), "--product", ORVEX_SOURCE_DIR "/products/phone.json",
                                  "--plugin", ORVEX_PLUGIN, "--scenario", scenario, "--json", records},
                                 {"ORVEX_LOG_STDERR=0", root}, out, err),
              c.status)
        << root;
    ExpectVerdictOfAFailedRun(out, err, records, "\nverdict: 1 step run, 0 expectations held; the run failed: ");
    EXPECT_NE(ReadFile(err).find("orvex-host: the plug-in's start-up failed: "), std::string::npos) << ReadFile(err);
  }
}

// The line of the null device's "streams" in a profile as json dumps it, an object's keys sorted:
// the last "streams" before its UID.
size_t NullStreamsLine(const std::string& inText) {
  const size_t streams = inText.rfind("\"streams\"", inText.find("\"uid\": \"Null_Device\""));
  return 1 +
         static_cast<size_t>(std::count(inText.begin(), inText.begin() + static_cast<std::ptrdiff_t>(streams), '\n'));
}

// A null device of two output streams, beside an input stream or not: the families' and product
// 28's start-up routes to it, the generic products' fallback route takes one alone and their
// start-up fails. Where the profile answers no product code, the load tells that the product is
// one the plug-in does not know and refuses it (2) at the streams. Elsewhere the code may be a
// product the plug-in knows, and the start-up is left to find it: a failed run (1) whose failing
// step, be it one that needs a default device or the plug-in's route, says why with the start-up's
// line and the null device's streams in the profile, and no assertion.
TEST(HostExit, TheStartUpFindsWhatOnlySomeProductsNeedOfTheNullDevice) {
  const oxtest::TempDir folder("orvex-host-null-outputs");
  const std::string out = folder.File("out.txt");
  const std::string err = folder.File("err.txt");
  const std::string failed = ": the plug-in's start-up failed: VLException thrown: nort; ";
  const std::string twoOutputs =
      "\"Null_Device\" has 2 output streams, and the start-up of a product the plug-in does not know";
  const std::vector<std::vector<std::string>> streamLists = {{"output", "output"},
                                                             {"output", "input", "output"},
                                                             {"output", "output", "input"},
                                                             {"input", "output", "output"}};
  struct Case {
    const char* product;
    bool productType;  // the profile's code kept
    const char* scenario;
    int status;
    std::string says;  // the end of stderr, before the null device's place
  };
  const Case cases[] = {
      {"phone", true, "default", 0, ""},
      {"phone-28", true, "default", 0, ""},
      {"player-111", true, "default", 0, ""},
      {"tablet-41", true, "default", 0, ""},
      {"tablet-54", true, "default", 0, ""},
      {"generic", true, "default", 1, "step 2 (start): the system has no defaultOutput device" + failed},
      {"generic", true, "jack-plug", 1, "step 1 (expectRoute): no plug-in answers its route" + failed},
      {"generic-cover", true, "default", 1, "step 2 (start): the system has no defaultOutput device" + failed},
      {"generic-cover", true, "cover", 1,
       "step 1 (expectLog): 0 Default lines of quarnell.corvail holding \"FlexlidState::Open\" since the run began, "
       "expected 1" +
           failed},
      {"generic", false, "default", 2, "orvex-host: "},
      {"generic-cover", false, "cover", 2, "orvex-host: "},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& directions : streamLists) {
      std::string list;
      for (const std::string& direction : directions) list += " " + direction;
      SCOPED_TRACE(std::string(c.product) + (c.productType ? "" : " without its code") + " " + c.scenario + list);
      json profile = json::parse(ReadFile(std::string(ORVEX_SOURCE_DIR "/products/") + c.product + ".json"));
      if (!c.productType) profile["capabilities"].erase("ProductType");
      json& devices = profile["host"]["devices"];
      size_t index = 0;
      while (devices.at(index)["uid"] != "Null_Device") ++index;
      json& streams = devices[index]["streams"];
      // Its first stream is its output; the input is its own, else a plain one.
      const json output = streams.at(0);
      json input = {{"direction", "input"}, {"channels", 1}, {"format", "f32"}};
      for (const json& stream : streams) {
        if (stream.value("direction", "output") == "input") input = stream;
      }
      streams = json::array();
      for (const std::string& direction : directions) streams.push_back(direction == "output" ? output : input);
      const std::string path = folder.File(std::string(c.product) + ".json");
      const std::string text = profile.dump(1);
      std::ofstream(path) << text;
      EXPECT_EQ(oxtest::RunProgram({kHost, "--product", path, "--plugin", ORVEX_PLUGIN, "--scenario",
                                    std::string(ORVEX_SOURCE_DIR "/scenarios/") + c.scenario + ".json"},
                                   {}, out, err),
                c.status);
      const std::string place = path + ":" + std::to_string(NullStreamsLine(text)) + ": \"host\".\"devices\"[" +
                                std::to_string(index) + "].\"streams\": ";
      // Refused at load, the product named as the profile tells it; failed at the start-up, as the
      // start-up of any product the plug-in does not know.
      std::string says = c.says;
      if (c.status != 0) {
        says += place + twoOutputs + (c.status == 2 ? ", as one without a \"ProductType\" answer," : "") +
                " routes to one alone\n";
      }
      const std::string log = ReadFile(err);
      const std::string tail = log.substr(log.size() - std::min(log.size(), says.size()));
      EXPECT_EQ(tail, says) << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
      EXPECT_EQ(log.find("ASSERTION FAILURE"), std::string::npos);
      // Refused before the run: stderr holds the refusal alone, stdout nothing.
      if (c.status == 2) {
        EXPECT_EQ(log, says);
        EXPECT_EQ(ReadFile(out), "");
      }
    }
  }
}

// A refusal that comes before the run leaves every file as it was: the --json and --dot files
// already there keep what they held, whichever check refuses the run (a WAV file of a device of
// the profile over either of them or where a folder is, two devices whose WAV files are one, an
// --out that is a file, below one, through one and "..", a link that leads nowhere, or one whose
// ".." climbs past what it makes into a folder that cannot be written, a profile
// or a plug-in the host refuses, an accessory the profile lacks, a --json or --dot that cannot be
// opened), and none is made, not even at the end of a link that leads nowhere. Each is refused
// before the plug-in starts: the log, left on, has no line of it, and stdout has nothing, not even
// the run's header. What the checks refuse leaves no trace either: no temporary is made and let go
// in the folder, but where only making one tells (a folder not there, /proc) or the plug-in's
// load refuses the run. Root writes anywhere: as root, the cases that need permissions to hold run
// the host as nobody.
TEST(HostExit, ARefusalBeforeTheRunLeavesEveryFileAsItWas) {
  namespace fs = std::filesystem;
  const oxtest::TempDir folder("orvex-host-refused-before");
  const bool root = ::geteuid() == 0;
  // Nobody reaches the folder, and reads but does not write what is in it.
  oxtest::AsNobody nobody;
  const std::string jsonFile = folder.File("run.json");
  const std::string dot = folder.File("run.dot");
  const std::string wav = folder.File("Codec-out0.wav");
  const std::string profile = ORVEX_SOURCE_DIR "/products/generic.json";
  // Where the null device's WAV file would go, a folder; a link to other.json, which is not there;
  // a folder no one but root may write in.
  fs::create_directory(folder.File("Null_Device-out0.wav"));
  fs::create_symlink("other.json", folder.File("dangling"));
  // A link into the tuning tree: "up/.." is the tree itself.
  fs::create_directories(folder.File("tunings/inner"));
  fs::create_directory_symlink("tunings/inner", folder.File("up"));
  const std::string locked = folder.File("locked");
  fs::create_directory(locked);
  // A folder anyone may write in, inside the locked one: "w/new/../../y" would make y in locked.
  fs::create_directory(locked + "/w");
  fs::permissions(locked + "/w", fs::perms::all);
  fs::permissions(locked,
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  // A loop of links; a FIFO that no process reads; a folder of the sticky kind whose files are
  // root's, which nobody may replace or write.
  fs::create_symlink("loop-b", folder.File("loop-a"));
  fs::create_symlink("loop-a", folder.File("loop-b"));
  ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0666), 0);
  fs::create_directory(folder.File("fifos"));
  ASSERT_EQ(::mkfifo(folder.File("fifos/Codec-out0.wav").c_str(), 0666), 0);
  const std::string sticky = folder.File("sticky");
  fs::create_directory(sticky);
  for (const char* name : {"run.json", "Codec-out0.wav", "Codec-out0-speaker.wav"})
    std::ofstream(sticky + "/" + name) << "root's\n";
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  // Two devices whose UIDs make one WAV file's name.
  json clashing = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  for (const char* uid : {"a/b", "a_b"}) {
    clashing["host"]["devices"].push_back({{"uid", uid}, {"streams", {{{"direction", "output"}}}}});
  }
  const std::string clash = folder.Write("clashing.json", clashing.dump());
  // A device whose WAV file's name is longer than any folder takes.
  json longNamed = json::parse(ReadFile(ORVEX_SOURCE_DIR "/products/generic.json"));
  longNamed["host"]["devices"].push_back({{"uid", std::string(300, 'L')}, {"streams", {{{"direction", "output"}}}}});
  const std::string longName = folder.Write("long.json", longNamed.dump());
  struct Case {
    std::vector<std::string> args;
    std::string says;           // a part of the one line on stderr
    bool unprivileged = false;  // only a user whom permissions hold can see it refused
    bool othersFiles = false;   // needs files another user owns: root makes them
    std::vector<std::string> environment = {};
    // Refused as a temporary is made, or by the plug-in's load: a folder took one and let it go.
    bool traced = false;
  };
  const Case cases[] = {
      {{"--out", folder.Path().string(), "--json", wav, "--dot", dot}, "names the same file as --json"},
      {{"--out", folder.Path().string(), "--json", jsonFile, "--dot", wav}, "names the same file as --dot"},
      {{"--out", folder.Path().string(), "--json", folder.File("other.json"), "--dot", dot},
       "the WAV output of Null_Device output 0 '" + folder.File("Null_Device-out0.wav") + "' is a folder"},
      {{"--product", clash, "--out", folder.Path().string(), "--json", folder.File("other.json")},
       "the WAV output of a_b output 0 '" + folder.File("a_b-out0.wav") +
           "' names the same file as the WAV output of "
           "a/b output 0 '" +
           folder.File("a_b-out0.wav") + "'"},
      {{"--out", jsonFile, "--json", folder.File("other.json"), "--dot", dot}, "run.json': it is not a folder"},
      {{"--out", jsonFile + "/wavs", "--json", wav, "--dot", dot},
       "run.json/wavs': '" + jsonFile + "' is not a folder"},
      {{"--out", jsonFile + "/../wavs", "--json", folder.File("other.json"), "--dot", dot},
       "run.json/../wavs': '" + jsonFile + "' is not a folder"},
      {{"--out", folder.File("dangling") + "/wavs", "--json", folder.File("other.json")},
       "dangling/wavs': '" + folder.File("dangling") + "' is a link that leads nowhere"},
      {{"--out", locked + "/wavs", "--json", folder.File("other.json")},
       "cannot make output folder '" + locked + "/wavs': '" + locked + "' cannot be written: Permission denied",
       true},
      {{"--out", locked, "--json", folder.File("other.json")},
       "the WAV output of Codec output 0 '" + locked + "/Codec-out0.wav' cannot be written: '" + locked +
           "': Permission denied",
       true},
      {{"--out", locked + "/w/new/../../y", "--json", folder.File("other.json")},
       "cannot make output folder '" + locked + "/w/new/../../y': '" + locked +
           "/w/..' cannot be written: Permission denied",
       true},
      // What would keep a file from its place once the run is done is found before it.
      {{"--json", folder.File("loop-a")},
       "cannot write the JSON file '" + folder.File("loop-a") + "': Too many levels of symbolic links"},
      {{"--json", folder.File(std::string(256, 'j'))}, "': File name too long"},
      {{"--json", sticky + "/run.json"},
       "cannot write the JSON file '" + sticky + "/run.json': Permission denied",
       true,
       true},
      {{"--out", sticky, "--json", folder.File("other.json")},
       "/sticky/Codec-out0.wav' cannot be written: Permission denied",
       true,
       true},
      {{"--json", folder.File("wavs"), "--out", folder.File("wavs")},
       "--json '" + folder.File("wavs") + "' names the same file as the --out folder"},
      {{"--dot", folder.File("wavs"), "--out", folder.File("wavs/sub")}, "names the same file as a folder --out makes"},
      {{"--json", folder.File("out.txt")}, "names the same file as standard output"},
      {{"--dot", folder.File("err.txt")}, "names the same file as standard error"},
      {{"--json", folder.File("fifo")}, "': it is a FIFO that no process reads"},
      {{"--json", folder.File("run.json/")}, "': it ends in '/', as a folder's path does"},
      // A folder where no file can be made, whatever its permissions say.
      {{"--out", "/proc", "--json", folder.File("other.json")},
       "the WAV output of Codec output 0 '/proc/Codec-out0.wav' cannot be written: '/proc': ",
       false,
       false,
       {},
       true},
      {{"--out", folder.File("fifos"), "--json", folder.File("other.json")},
       "the WAV output of Codec output 0 '" + folder.File("fifos/Codec-out0.wav") +
           "' cannot be written: it is a FIFO that no process reads"},
      // A WAV file is checked where the --out walk lands, in a folder made on the way too.
      {{"--out", folder.File("new/.."), "--json", wav},
       "the WAV output of Codec output 0 '" + folder.File("Codec-out0.wav") + "' names the same file as --json"},
      {{"--product", longName, "--out", folder.File("new"), "--json", folder.File("other.json")},
       "-out0.wav' cannot be written: File name too long"},
      // Nor is an output one of the files or folders the environment names for the run.
      {{"--json", jsonFile}, "names the same file as ORVEX_LOG_CONFIG", false, false, {"ORVEX_LOG_CONFIG=" + jsonFile}},
      {{"--dot", folder.File("tunings/run.dot")},
       "--dot '" + folder.File("tunings/run.dot") + "' lies in the folder ORVEX_TUNING_ROOT names",
       false,
       false,
       {"ORVEX_TUNING_ROOT=" + folder.File("tunings")}},
      // Named through a link and "..", as the system finds it: the folder the plug-in reads.
      {{"--dot", folder.File("tunings/run.dot")},
       "--dot '" + folder.File("tunings/run.dot") + "' lies in the folder ORVEX_TUNING_ROOT names '" +
           folder.File("up/..") + "'",
       false,
       false,
       {"ORVEX_TUNING_ROOT=" + folder.File("up/..")}},
      // Nor is the text: standard output in a folder the run reads.
      {{},
       "standard output '/dev/fd/1' lies in the folder ORVEX_TUNING_ROOT names",
       false,
       false,
       {"ORVEX_TUNING_ROOT=" + folder.Path().string()}},
      // The scenario's defaults are printed with the header, once nothing can refuse the run.
      {{"--scenario", ORVEX_SOURCE_DIR "/scenarios/usb-headset.json", "--json", folder.File("none/run.json")},
       "cannot write the JSON file"},
      {{"--product", ORVEX_SOURCE_DIR "/scenarios/e2e/hostile/empty_uid_profile.json", "--json", jsonFile, "--dot",
        dot},
       "a device's \"uid\" is empty"},
      {{"--plugin", profile, "--json", jsonFile, "--dot", dot}, "not a plug-in: ", false, false, {}, true},
      // A shared library, but not the plug-in: it is loaded, and refused before anything is printed.
      {{"--plugin", ORVEX_NOT_A_PLUGIN, "--json", jsonFile, "--dot", dot},
       "no New_Orvex_PlugIn in the library",
       false,
       false,
       {},
       true},
      // One that prints on standard output as it loads: what it printed goes with it.
      {{"--plugin", ORVEX_PRINTS_AT_LOAD, "--json", jsonFile, "--dot", dot},
       "no New_Orvex_PlugIn in the library",
       false,
       false,
       {},
       true},
      {{"--scenario", ORVEX_SOURCE_DIR "/scenarios/e2e/hostile/unknown_accessory.json", "--json", jsonFile, "--dot",
        dot},
       "the product profile has no Bluetooth accessory"},
      // Both or neither: the --json file made for the run goes again when --dot cannot be opened,
      // and so does the file a link that led nowhere made, the link staying.
      {{"--json", folder.File("other.json"), "--dot", folder.File("none/run.dot")},
       "cannot write the graph file",
       false,
       false,
       {},
       true},
      {{"--json", folder.File("dangling"), "--dot", folder.File("none/run.dot")},
       "cannot write the graph file",
       false,
       false,
       {},
       true},
      // What the checks refuse of either, before a temporary of the other is made.
      {{"--json", folder.File("other.json"), "--dot", folder.File("loop-a")},
       "cannot write the graph file '" + folder.File("loop-a") + "': Too many levels of symbolic links"},
      {{"--json", folder.File("none/run.json")}, "cannot write the JSON file"},
  };
  oxtest::RowSkips skips(std::size(cases));
  for (const Case& c : cases) {
    const std::string args = std::accumulate(c.args.begin(), c.args.end(), std::string(),
                                             [](const std::string& a, const std::string& b) { return a + " " + b; });
    if (c.othersFiles && !root) {
      skips.Skip(args, "other users' files need root");
      continue;
    }
    SCOPED_TRACE(args);
    for (const std::string& file : {jsonFile, dot, wav}) std::ofstream(file) << "precious " << file << "\n";
    // The profile and the plug-in unless the case gives its own: an option is given once.
    std::vector<std::string> run = {kHost};
    for (const auto& option :
         {std::make_pair("--product", profile), std::make_pair("--plugin", std::string(ORVEX_PLUGIN))}) {
      if (std::find(c.args.begin(), c.args.end(), option.first) == c.args.end())
        run.insert(run.end(), {option.first, option.second});
    }
    run.insert(run.end(), c.args.begin(), c.args.end());
    std::vector<std::string> environment = c.environment;
    if (c.unprivileged && root && !nobody.Make(folder.Path(), &run, &environment)) {
      skips.Skip(args, nobody.Unreachable());
      continue;
    }
    const std::string out = folder.File("out.txt");
    const std::string err = folder.File("err.txt");
    std::ofstream{out};
    std::ofstream{err};
    struct stat before {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &before), 0);
    EXPECT_EQ(oxtest::RunProgram(run, environment, out, err), 2);
    struct stat after {};
    ASSERT_EQ(::stat(folder.Path().c_str(), &after), 0);
    const bool untouched =
        after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
    EXPECT_TRUE(untouched || c.traced) << "the folder took a file and let it go";
    // One line of the host's own, the last; before it only what the log says of its settings (a
    // configuration file that holds none).
    const std::string told = ReadFile(err);
    std::vector<std::string> lines;
    std::istringstream stream(told);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("log: ", 0), 0u) << told;
    const std::string& said = lines.back();
    EXPECT_EQ(said.rfind("orvex-host: ", 0), 0u) << told;
    EXPECT_EQ(told.back(), '\n');
    EXPECT_NE(said.find(c.says), std::string::npos) << told;
    EXPECT_EQ(ReadFile(out), "");
    for (const std::string& file : {jsonFile, dot, wav}) EXPECT_EQ(ReadFile(file), "precious " + file + "\n");
    EXPECT_FALSE(fs::exists(folder.File("other.json")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.File("dangling"))));
    EXPECT_FALSE(fs::exists(folder.File("wavs")));
    EXPECT_FALSE(fs::exists(folder.File("new")));
    EXPECT_TRUE(fs::is_empty(locked + "/w"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder.File("loop-a"))));
    for (const auto& entry : fs::directory_iterator(sticky)) EXPECT_EQ(ReadFile(entry.path().string()), "root's\n");
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// A run that fails once its steps have begun: the WAV files of a device a step added, one that is
// the --json file, one where a folder is, a FIFO that no process reads, one on a full disk (a link
// to /dev/full); and --dot or
// --json on a full disk, whose first graph or record fails as the plug-in starts. The clash and the
// folder are found before any WAV file is written, the full disk as it is written; each verdict, on
// stdout and in the JSON (the other file, when --json is the one that failed), says that the run
// failed and why. A file that fails as the plug-in starts lets it finish: the log, left on, has no
// line of an exception or a broken precondition from a start-up torn down.
TEST(HostExit, ARunThatFailsOnceItsStepsHaveRunSaysSoInItsVerdict) {
  const oxtest::TempDir folder("orvex-host-failed-after-steps");
  const std::string out = folder.File("out.txt");
  const std::string err = folder.File("err.txt");
  const std::string wav = folder.File("Late-out0.wav");
  const std::string full = folder.File("full");
  std::filesystem::create_symlink("/dev/full", full);
  const std::string records = folder.File("run.jsonl");
  const std::string afterSteps = "\nverdict: 3 steps run, 0 expectations held; the run failed: ";
  const std::string atStartUp = "\nverdict: 0 steps run, 0 expectations held; the run failed: ";
  struct Case {
    const char* what;
    int status;
    std::vector<std::string> outputs;  // --json, --dot
    std::string says;                  // what stderr's line says after "orvex-host: "
    std::string verdict;               // how the verdict begins
  };
  const Case cases[] = {
      {"over the JSON",
       2,
       {"--json", wav},
       "the WAV output of Late output 0 '" + wav + "' names the same file as --json '" + wav + "'",
       afterSteps},
      {"a folder", 2, {"--json", records}, "the WAV output of Late output 0 '" + wav + "' is a folder", afterSteps},
      // Only this check can tell: the device was not there before the run.
      {"a FIFO no process reads",
       2,
       {"--json", records},
       "the WAV output of Late output 0 '" + wav + "' cannot be written: it is a FIFO that no process reads",
       afterSteps},
      {"a full disk", 1, {"--json", records}, "cannot write audio file '" + wav + "': ", afterSteps},
      {"graphs on a full disk",
       1,
       {"--json", records, "--dot", full},
       "cannot write '" + full + "': No space left on device",
       atStartUp},
      {"records on a full disk",
       1,
       {"--json", full, "--dot", folder.File("run.dot")},
       "cannot write '" + full + "': No space left on device",
       atStartUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(wav);
    if (std::string(c.what) == "a folder") std::filesystem::create_directory(wav);
    if (std::string(c.what) == "a full disk") std::filesystem::create_symlink("/dev/full", wav);
    if (std::string(c.what) == "a FIFO no process reads") {
      ASSERT_EQ(::mkfifo(wav.c_str(), 0644), 0);
    }
    std::vector<std::string> run = {kHost,
                                    "--product",
                                    ORVEX_SOURCE_DIR "/products/generic.json",
                                    "--plugin",
                                    ORVEX_PLUGIN,
                                    "--scenario",
                                    ORVEX_SOURCE_DIR "/scenarios/e2e/hostile/late_device_output.json",
                                    "--out",
                                    folder.Path().string()};
    run.insert(run.end(), c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(oxtest::RunProgram(run, {}, out, err), c.status);
    const std::string log = ReadFile(err);
    EXPECT_NE(log.find("\norvex-host: " + c.says), std::string::npos)
        << log.substr(log.size() - std::min<size_t>(log.size(), 2000));
    for (const char* broken : {"EXCEPTION", "PRECONDITION FAILURE"})
      EXPECT_EQ(log.find(broken), std::string::npos) << broken;
    if (c.outputs[1] != full) {
      ExpectVerdictOfAFailedRun(out, err, c.outputs[1], c.verdict);
    } else {
      // No record can say it: the verdict on stdout does.
      const std::string text = ReadFile(out);
      const std::string verdict = c.verdict + c.says + "\n";
      EXPECT_EQ(text.size() >= verdict.size() ? text.substr(text.size() - verdict.size()) : text, verdict);
    }
    // No WAV file was written: each failure comes at the first, or before.
    EXPECT_EQ(ReadFile(out).find("\nwrote "), std::string::npos) << ReadFile(out);
  }
}

// --out makes its folders as mkdir -p makes them, each component in order: the WAV files are written
// where the path leads, below a ".." after folders that were not there too, and nothing else is
// made but the folders on the way.
TEST(HostExit, AnOutFolderIsMadeAsMkdirMakesIt) {
  namespace fs = std::filesystem;
  struct Case {
    const char* out;                   // below the test's folder
    const char* wavs;                  // where the WAV files are
    std::vector<const char*> folders;  // every folder there is afterwards
  };
  const Case cases[] = {
      {"new/sub/../x", "new/x", {"new", "new/sub", "new/x"}},
      {"new/..", ".", {"new"}},
      {"new/./a/", "new/a", {"new", "new/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const oxtest::TempDir folder("orvex-host-out-folder");
    const std::string out = folder.File("out.txt");
    EXPECT_EQ(oxtest::RunProgram({kHost, "--product", ORVEX_SOURCE_DIR "/products/generic.json", "--plugin",
                                  ORVEX_PLUGIN, "--out", (folder.Path() / c.out).string()},
                                 {"ORVEX_LOG_STDERR=0"}, out),
              0)
        << ReadFile(out);
    EXPECT_TRUE(fs::is_regular_file(folder.Path() / c.wavs / "Codec-out0.wav"));
    std::set<std::string> folders;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
      if (entry.is_directory()) folders.insert(fs::relative(entry.path(), folder.Path()).string());
    }
    EXPECT_EQ(folders, std::set<std::string>(c.folders.begin(), c.folders.end()));
  }
}

TEST(HostOutput, TheReaderRefusesWhatIsNoGraph) {
  for (const char* text : {"digraph \"a\" {", "digraph \"a\" { \"x\" -> \"y\"; }", "digraph \"a\" { \"x\" [label=\"y\"] }",
                           "graph \"a\" { }", "digraph \"a\" { \"x\" [label=\"y]; }"}) {
    EXPECT_THROW(DotReader(text).Graphs(), std::runtime_error) << text;
  }
  EXPECT_EQ(DotReader("digraph \"a\" { \"x\" [label=\"y\\\"z\"]; \"x\" -> \"x\"; }").Graphs().at(0).NodeLabelled("y\"z"),
            "x");
}

}  // namespace
