// What a run shows: the dump step and the lines a library printed, the objects table, the output
// summary and the WAV files of the captured outputs. The core resolves the object a dump names;
// Shared.h finds the simulated devices.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostOptions.h"
#include "HostRead.h"
#include "corvail/CorvailHardware.h"
#include "corvail/FourCC.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iomanip>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

// An object as its records hold it: its name and UID null when it has none, apart from empty ones.
json ObjectJson(const corvail::ObjectInfo& info) {
  const std::optional<std::string> uid = UIDOf(info);
  return {{"id", info.id},
          {"class", corvail::FourCCText(info.classID)},
          {"owner", info.owner},
          {"name", info.hasName ? json(info.name) : json()},
          {"uid", uid.has_value() ? json(*uid) : json()},
          {"plugIn", info.fromPlugIn}};
}

std::string SafeFileName(const std::string& s) {
  std::string out;
  for (char ch : s) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '-' || ch == '_';
    out.push_back(ok ? ch : '_');
  }
  return out.empty() || out[0] == '.' ? "_" + out : out;
}

}  // namespace

std::vector<PrintedLine> PrintedLines(const std::string& printed) {
  std::vector<PrintedLine> lines;
  for (size_t at = 0; at < printed.size();) {
    const size_t end = std::min(printed.find('\n', at), printed.size());
    lines.push_back({printed.substr(at, end - at), end < printed.size()});
    at = end + 1;
  }
  return lines;
}

const char* EndOfLineMark(const PrintedLine& line) { return line.ended ? "" : " (no end of line)"; }

namespace {

// An object of the host's dump as a record's object: its identity, its engine, its properties with
// each value as the text prints it.
json SectionJson(const corvail::DumpedObject& object) {
  json section = ObjectJson(object.info);
  if (object.hasEngine) {
    section["running"] = object.running;
    section["cycles"] = object.cycles;
  }
  if (object.info.fromPlugIn) return section;
  json properties = json::array();
  for (const corvail::DumpedProperty& p : object.properties) {
    const bool any = p.element == kCorvailObjectPropertyElementWildcard;
    properties.push_back({{"selector", corvail::FourCCText(p.selector)},
                          {"scope", corvail::FourCCText(p.scope)},
                          {"element", any ? json("*") : json(p.element)},
                          {"settable", p.settable},
                          {"value", p.value}});
  }
  section["properties"] = properties;
  return section;
}

// A line a plug-in's object showed of itself, as the dump prints it: its leading tabs as
// indentation, "<key>:<tabs><value>" as "<key>: <value>", each in its printed form, and any other
// line quoted whole, so that it reads apart from those, as is a line without its end, marked so.
// The record keeps the line as it came.
std::string ShownLine(const PrintedLine& line) {
  const size_t depth = std::min(line.text.find_first_not_of('\t'), line.text.size());
  const std::string content = line.text.substr(depth);
  const std::string indent(4 + 2 * depth, ' ');
  const size_t colon = content.find(':');
  if (!line.ended || colon == std::string::npos || (colon + 1 < content.size() && content[colon + 1] != '\t')) {
    return indent + tellix::JsonQuoted(content) + EndOfLineMark(line);
  }
  const size_t value = std::min(content.find_first_not_of('\t', colon + 1), content.size());
  return indent + tellix::PrintedText(content.substr(0, colon)) + ": " + tellix::PrintedText(content.substr(value));
}

}  // namespace

void ScenarioRunner::Dump(const ScenarioStep& step) {
  host_.WaitForIdle();
  json record = {{"record", "dump"}, {"step", step.index}};
  if (!step.args.contains("object")) {
    const std::vector<corvail::DumpedObject> objects = host_.DumpObjects();
    out_ << "--- state\n" << host_.DumpText(objects) << "--- end of state\n";
    json sections = json::array();
    for (const corvail::DumpedObject& o : objects) sections.push_back(SectionJson(o));
    record["objects"] = sections;
    if (machine_ != nullptr) machine_->Record(record);
    return;
  }
  const CorvailObjectID id = Resolve(step.args["object"]);
  const std::vector<corvail::DumpedObject> objects = host_.DumpObjects();
  out_ << "--- " << Describe(id) << "\n";
  record["object"] = id;
  json section = PrintSection(id, objects);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  if (info.fromPlugIn && IsDeviceClass(info.classID)) section.update(DumpPlugInDevice(id, objects));
  // A plug-in's object shows itself on standard output: its lines are printed as the host's own.
  json lines = json::array();
  for (const PrintedLine& line : PrintedLines(ShowPlugInObject(id))) {
    if (lines.empty()) out_ << "  shown by the plug-in:\n";
    out_ << ShownLine(line) << "\n";
    lines.push_back(line.text);
  }
  if (!lines.empty()) section["shown"] = lines;
  record["objects"] = json::array({section});
  if (machine_ != nullptr) machine_->Record(record);
}

std::string ScenarioRunner::ShowPlugInObject(CorvailObjectID id) {
  out_.flush();
  StandardOutput* const output = StandardOutput::Installed();
  if (output == nullptr) {
    CorvailObjectShow(id);
    return std::string();
  }
  return output->Capture([id] { CorvailObjectShow(id); });
}

json ScenarioRunner::PrintSection(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects) {
  for (const corvail::DumpedObject& object : objects) {
    if (object.info.id != id) continue;
    out_ << corvail::DumpedObjectText(object);
    return SectionJson(object);
  }
  // Made since the dump was taken, or gone: what is known of it now.
  corvail::ObjectInfo info;
  host_.GetObjectInfo(id, &info);
  return ObjectJson(info);
}

json ScenarioRunner::DumpPlugInDevice(CorvailObjectID id, const std::vector<corvail::DumpedObject>& objects) {
  json streams = json::array();
  for (const auto& [scope, name] :
       {std::pair<CorvailPropertyScope, const char*>{kCorvailObjectPropertyScopeOutput, "output"},
        {kCorvailObjectPropertyScopeInput, "input"}}) {
    for (CorvailObjectID stream : ReadIDs(id, kCorvailDevicePropertyStreams, scope)) {
      CorvailStreamBasicDescription f{};
      out_ << "  stream " << stream << " " << name;
      json entry = {{"id", stream}, {"direction", name}};
      if (ReadScalar(stream, kCorvailStreamPropertyVirtualFormat, kCorvailObjectPropertyScopeGlobal, &f)) {
        const bool isFloat = (f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0;
        out_ << ": " << f.mChannelsPerFrame << " ch, " << tellix::ShortestText(f.mSampleRate) << " Hz, "
             << f.mBitsPerChannel << "-bit" << (isFloat ? " float" : " integer");
        entry.update({{"channels", f.mChannelsPerFrame},
                      {"sampleRate", f.mSampleRate},
                      {"bits", f.mBitsPerChannel},
                      {"float", isFloat}});
      }
      out_ << "\n";
      streams.push_back(std::move(entry));
    }
  }
  json extra = {{"streams", streams}};
  // The plug-in names its aggregates after the device type they serve.
  uint32_t type = 0;
  if (ReadScalar(id, FourCC("vdtp"), kCorvailObjectPropertyScopeGlobal, &type)) {
    json aggregates = json::array();
    for (const corvail::ObjectInfo& o : AggregatesOf(host_, type)) {
      out_ << "  aggregate:\n";
      aggregates.push_back(PrintSection(o.id, objects));
    }
    extra["aggregates"] = aggregates;
  }
  const RouteView view = ReadRoute(host_, plugIn_);
  const auto found = view.devices.find(id);
  if (found != view.devices.end()) {
    out_ << "  route: category " << QuotedFourCC(CodeOf(view.category)) << ", mode " << QuotedFourCC(CodeOf(view.mode))
         << ", output " << PortsText(found->second.outputs) << ", input " << PortsText(found->second.inputs) << "\n";
    json route = view.Json();
    json own = json::array();
    for (const json& d : route["devices"]) {
      if (d["id"] == id) own.push_back(d);
    }
    route["devices"] = own;
    extra["route"] = route;
  }
  return extra;
}

namespace {

// A column of the objects table: as wide as its heading's, and apart from the next by a space at
// least, however long what it holds.
std::string Column(const std::string& text, size_t width) {
  return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

void PrintObjects(corvail::Host& host, std::ostream& out, MachineOutput* machine) {
  out << "Published objects:\n";
  out << "  " << Column("ID", 6) << Column("class", 7) << Column("owner", 7) << Column("name", 34) << "UID\n";
  for (const corvail::ObjectInfo& o : host.ListObjects()) {
    // "-" for none: a name or UID that reads so, or is empty, is quoted (FieldText).
    const std::optional<std::string> uid = UIDOf(o);
    out << "  " << Column(std::to_string(o.id), 6) << Column(CodeField(o.classID), 7)
        << Column(std::to_string(o.owner), 7) << Column(o.hasName ? FieldText(o.name) : "-", 34)
        << (uid.has_value() ? FieldText(*uid) : "-") << (o.fromPlugIn ? "  [plug-in]" : "") << "\n";
    if (machine != nullptr) {
      json record = ObjectJson(o);
      record["record"] = "object";
      machine->Record(record);
    }
  }
}

namespace {

// What one capture received, after its label; and as a record.
void PrintCapture(const CapturedOutput& entry, std::ostream& out, MachineOutput* machine) {
  const std::shared_ptr<corvail::OutputCapture>& capture = entry.capture;
  json record = {{"record", "output"}, {"device", entry.device}, {"stream", entry.stream}, {"element", nullptr}};
  if (entry.element != nullptr)
    record["element"] = {{"element", entry.element->element}, {"name", entry.element->name}};
  record["object"] = entry.object;
  record["removed"] = entry.removed;
  out << "  " << entry.label << ": ";
  std::vector<float> peak;
  std::vector<float> rms;
  const uint64_t received = capture == nullptr ? 0 : capture->FramesReceived();
  record["frames"] = received;
  record["kept"] = received == 0 ? 0 : capture->FramesKept();
  if (received == 0) {
    out << "nothing received\n";
  } else {
    capture->Levels(&peak, &rms);
    out << received << " frames";
    if (capture->FramesKept() < received) out << " (" << capture->FramesKept() << " kept)";
    out << std::fixed << std::setprecision(4);
    for (size_t ch = 0; ch < peak.size(); ++ch) out << ", ch" << ch + 1 << " peak " << peak[ch] << " rms " << rms[ch];
    out << std::defaultfloat << "\n";
  }
  record["peak"] = peak;
  record["rms"] = rms;
  if (machine != nullptr) machine->Record(record);
}

// The outputs of the simulated devices there are now.
std::vector<CapturedOutput> CapturedOutputs(corvail::Host& host) {
  std::vector<CapturedOutput> entries;
  for (const corvail::ObjectInfo& device : SimulatedDevices(host)) {
    const std::string name = device.uid.empty() ? std::to_string(device.id) : device.uid;
    const uint32_t streams = OutputStreamCount(host, device.id);
    for (uint32_t i = 0; i < streams; ++i) {
      const std::string stream = FieldText(name) + " output " + std::to_string(i);
      const std::string stem = SafeFileName(name) + "-out" + std::to_string(i);
      entries.push_back({stream, stem, host.GetCapture(device.id, i), name, device.id, i, nullptr});
      const std::shared_ptr<corvail::StreamEndpoint> endpoint = host.GetStreamEndpoint(device.id, false, i);
      for (const std::shared_ptr<corvail::OutputElement>& e : endpoint->elements) {
        entries.push_back({stream + " " + FieldText(e->name) + " (element " + std::to_string(e->element) + ")",
                           stem + "-" + SafeFileName(e->name), e->capture, name, device.id, i, e});
      }
    }
  }
  return entries;
}

bool SameOutput(const CapturedOutput& a, const CapturedOutput& b) {
  return a.object == b.object && a.stream == b.stream &&
         (a.element == nullptr ? b.element == nullptr
                               : b.element != nullptr && a.element->element == b.element->element);
}

}  // namespace

void RunOutputs::Note(corvail::Host& host) {
  for (CapturedOutput& entry : CapturedOutputs(host)) {
    const bool known =
        std::any_of(seen_.begin(), seen_.end(), [&](const CapturedOutput& s) { return SameOutput(s, entry); });
    if (!known) seen_.push_back(std::move(entry));
  }
}

std::vector<CapturedOutput> RunOutputs::All(corvail::Host& host) const {
  std::vector<CapturedOutput> all = CapturedOutputs(host);
  std::set<CorvailObjectID> present;
  for (const CapturedOutput& entry : all) present.insert(entry.object);
  for (const CapturedOutput& noted : seen_) {
    if (present.count(noted.object) != 0) continue;
    // Gone before the run ended: what it received stays, marked, and named by its object apart
    // from a device of its UID added again.
    CapturedOutput entry = noted;
    entry.removed = true;
    entry.label += " (object " + std::to_string(entry.object) + ", removed)";
    entry.fileStem += "-object" + std::to_string(entry.object);
    all.push_back(std::move(entry));
  }
  return all;
}

void PrintOutputSummary(const std::vector<CapturedOutput>& outputs, std::ostream& out, MachineOutput* machine) {
  out << "Output summary:\n";
  for (const CapturedOutput& entry : outputs) PrintCapture(entry, out, machine);
}

namespace {

// Named by the output it holds: two devices whose names make one file name are told apart.
RunFile WavFile(const std::string& dir, const CapturedOutput& entry) {
  return {"the WAV output of " + entry.label, (std::filesystem::path(dir) / (entry.fileStem + ".wav")).string(), false};
}

}  // namespace

std::vector<RunFile> CapturedOutputFiles(corvail::Host& host, const std::string& dir) {
  std::vector<RunFile> files;
  for (const CapturedOutput& entry : CapturedOutputs(host)) files.push_back(WavFile(dir, entry));
  return files;
}

void WriteCapturedOutputs(const std::vector<CapturedOutput>& outputs, const OutputFolder& folder,
                          const std::vector<RunFile>& apart, MachineOutput* machine) {
  std::vector<std::pair<std::shared_ptr<corvail::OutputCapture>, RunFile>> files;
  for (const CapturedOutput& entry : outputs) {
    if (entry.capture == nullptr || entry.capture->FramesKept() == 0) continue;
    files.push_back({entry.capture, WavFile(folder.landing, entry)});
  }
  std::vector<RunFile> writes;
  for (const auto& file : files) writes.push_back(file.second);
  // A device a step added is checked now, as the profile's were before the run: apart from those,
  // and from every other file of the run. What the others name now the end looks at again.
  std::vector<RunFile> added;
  std::vector<RunFile> others = apart;
  for (const RunFile& write : writes) (machine->WasChecked(write.path) ? others : added).push_back(write);
  CheckWritesApart(added, others);
  std::vector<std::unique_ptr<WholeFile>> wavs;
  for (const RunFile& write : writes) {
    std::unique_ptr<WholeFile> wav = machine->TakeCheckedWav(write.path);
    wavs.push_back(wav != nullptr ? std::move(wav) : CheckedWav(write));
  }
  MakeOutputFolder(folder);
  for (size_t i = 0; i < files.size(); ++i) {
    WholeFile& wav = *wavs[i];
    std::string bytes;
    std::string why;
    if (!files[i].first->EncodeWav(&bytes, &why)) throw RunError(AudioFileFault(wav.Path(), why));
    // A place that passed its check changed since: the run's failure, said as the check says it.
    if (!wav.Open(&why)) throw RunError(WavRefusal(writes[i], why));
    if (!wav.WriteWhole(std::move(bytes))) throw RunError(AudioFileFault(wav.Path(), wav.Why()));
  }
  machine->TakeWavs(std::move(wavs), writes);
}

}  // namespace orvexhost
