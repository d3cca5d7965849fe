// ScenarioRunner's expectations on what the run recorded: the route, a ramp's continuity across
// elements, log lines and notification posts (counted since the run's start or the op's last step).
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostOptions.h"
#include "HostRead.h"
#include "corvail/CorvailHardware.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

// The ramp frame a value heard at a known gain stands for. A gain other than 1 rounds the sample:
// the tolerance grows with the frame number, far below the half step between two frames.
int64_t RampFrameAtGain(float inValue, float inGain) {
  // At gain 1 the sample is unscaled, so the ramp's own decoder reads it without the rounding
  // allowance below.
  if (inGain == 1.0f) return corvail::RampFrameOf(inValue);
  // This inverts value = gain * (frame + 1) / (2 * kRampFrames). Frame 0 at gain 0.5 is heard as
  // 0.5 / (2 * kRampFrames), which gives scaled = 1, step = 1 and the result 0.
  const double scaled = static_cast<double>(inValue) / static_cast<double>(inGain) * 2.0 * corvail::kRampFrames;
  const double step = std::round(scaled);
  // The allowance is about 0.001 at step 1 and 0.101 at step 10000. Steps run from 1 to
  // kRampFrames, one above the frame number, and whatever falls outside or between them gives -1.
  if (std::fabs(scaled - step) > 1e-3 + step * 1e-5 || step < 1.0 || step > corvail::kRampFrames) return -1;
  return static_cast<int64_t>(step) - 1;
}

// A stretch of consecutive ramp frames one element heard.
struct RampRun {
  // The range is half open, so end - first is the number of frames and a run that continues
  // another starts at its end.
  int64_t first = 0;
  int64_t end = 0;     // one past the last
  size_t element = 0;  // index into the step's list of distinct elements
};

// "*" covers every line; "default" alone the default handle's, as the log prints it; any other
// name a subsystem's.
bool LogStepCovers(const std::string& subsystem, bool byCategory, const logging::Record& line) {
  if (subsystem == "*") return true;
  if (subsystem == "default" && !byCategory) return line.defaultHandle;
  // A line of the default handle is not matched by name, even if the step names its subsystem.
  // With a category given, "default" also lands here and means a subsystem of that name.
  return !line.defaultHandle && line.subsystem == subsystem;
}

}  // namespace

// Only the parts the step names are compared: category, mode, and the sorted port types of one
// device. The checks throw one at a time, so the first mismatch is the one reported.
void ScenarioRunner::ExpectRoute(const ScenarioStep& step) {
  host_.WaitForIdle();
  const RouteView view = ReadRoute(host_, plugIn_);
  if (view.category.empty()) throw InputError(step.Where(source_) + "no plug-in answers its route");
  const json& s = step.args;
  const std::string where = step.Where(source_) + "the " + view.Text() + ": ";
  if (s.contains("category") && s["category"].get<std::string>() != view.category) {
    throw RunError(where + "expected category " + QuotedFourCC(CodeOf(s["category"].get<std::string>())));
  }
  if (s.contains("mode") && s["mode"].get<std::string>() != view.mode) {
    throw RunError(where + "expected mode " + QuotedFourCC(CodeOf(s["mode"].get<std::string>())));
  }
  // The device asked for, else the plug-in's device that is the default output, else its first.
  CorvailObjectID device = 0;
  if (s.contains("device")) {
    device = ResolveDevice(s["device"], false);
  } else {
    // It stays 0 if the read fails, and then the choice falls to the plug-in's first device, or to
    // 0 when there is none.
    CorvailObjectID output = 0;
    ReadScalar(kCorvailObjectSystemObject, kCorvailHardwarePropertyDefaultOutputDevice,
               kCorvailObjectPropertyScopeGlobal, &output);
    device = view.devices.count(output) != 0 ? output : (view.devices.empty() ? 0 : view.devices.begin()->first);
  }
  const auto found = view.devices.find(device);
  if (found == view.devices.end()) {
    // A missing device matters only if the step expects ports; a check of category or mode alone
    // still passes.
    if (s.contains("output") || s.contains("input")) throw RunError(where + "no published plug-in device to check");
  } else {
    for (const char* key : {"output", "input"}) {
      if (!s.contains(key)) continue;
      std::vector<std::string> expected = s[key].get<std::vector<std::string>>();
      // Sorting lets the step list ports in whatever order it likes, but duplicates count: two
      // ports of one type must be listed twice. TypesOf has to return its list in the same order
      // for this comparison to hold.
      std::sort(expected.begin(), expected.end());
      const std::vector<std::string> actual =
          TypesOf(std::string(key) == "output" ? found->second.outputs : found->second.inputs);
      if (expected != actual) {
        throw RunError(where + "expected " + FieldText(found->second.name) + " " + key + " " + CodesText(expected));
      }
    }
  }
  out_ << "expected " << view.Text() << " (as expected)\n";
}

// Each captured sample is turned back into its ramp frame number, consecutive numbers are joined
// into runs, and the runs are sorted along the ramp. Their order, overlaps and gaps then show
// whether playback passed from element to element without losing more than maxLost frames at once.
void ScenarioRunner::ExpectContinuity(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], true);
  const uint32_t stream = static_cast<uint32_t>(step.args.value("stream", uint64_t{0}));
  // At most 32 bits (the loader saw to it): a frame count as a signed one.
  const int64_t maxLost = static_cast<int64_t>(step.args["maxLost"].get<uint64_t>());
  const std::string judged = "output of " + Describe(device) + " stream " + std::to_string(stream);
  const std::string where = step.Where(source_) + judged + ": ";
  // The order the runs must come in, and each distinct element once with the gain it plays at.
  std::vector<std::shared_ptr<corvail::OutputElement>> elements;
  std::vector<float> gains;
  std::vector<std::string> gainTexts;  // as the step writes them
  // Holds indexes into elements, with repeats. A step listing A, B, A gives two distinct elements
  // and the order 0, 1, 0, so A's capture is read once though two runs are expected of it.
  std::vector<size_t> order;
  const json& refs = step.args["elements"];
  for (size_t i = 0; i < refs.size(); ++i) {
    const json& ref = refs[i];
    const bool object = ref.is_object();
    const CorvailObjectID owner = object && ref.contains("device") ? ResolveDevice(ref["device"], true) : device;
    const std::shared_ptr<corvail::OutputElement> e = ElementOf(step, owner, stream, object ? ref["element"] : ref);
    const auto known = std::find(elements.begin(), elements.end(), e);
    // For an element not met before, this index equals elements.size(), the very place it takes in
    // the push_back below. The gain is read at that first mention too, which keeps elements, gains
    // and gainTexts parallel.
    order.push_back(static_cast<size_t>(known - elements.begin()));
    if (known == elements.end()) {
      elements.push_back(e);
      const bool given = object && ref.contains("gain");
      gains.push_back(given ? StepNumber<float>(ref["gain"]) : 1.0f);
      gainTexts.push_back(given ? tellix::PrintedJsonIn(ref["gain"], step.text, {{"elements"}, {"", i, true}, {"gain"}})
                                : "1");
    }
  }
  std::vector<RampRun> runs;
  uint64_t silent = 0;
  for (size_t k = 0; k < elements.size(); ++k) {
    const corvail::AudioData kept = elements[k]->capture->Snapshot();
    for (size_t f = 0; f < kept.Frames(); ++f) {
      // The first channel alone stands for the frame.
      const float v = kept.samples[f * kept.channels];
      // Zero is silence, because even ramp frame 0 has a nonzero value. Silence is counted but
      // does not break a run: frames 10, silence, 11 still make the run 10..12.
      if (v == 0.0f) {
        ++silent;
        continue;
      }
      const int64_t frame = RampFrameAtGain(v, gains[k]);
      if (frame < 0) {
        std::ostringstream s;
        s << where << "the " << tellix::PrintedText(elements[k]->name) << " heard " << FloatText(v) << " at its frame "
          << f << " (gain " << gainTexts[k] << "), which no ramp frame carries";
        throw RunError(s.str());
      }
      // A run grows only by its next frame on the same element, so frames 5, 6, 9 become 5..7 and
      // 9..10. The element test keeps a handover apart when one element starts exactly where the
      // previous one ended.
      if (!runs.empty() && runs.back().element == k && runs.back().end == frame) {
        ++runs.back().end;
      } else {
        runs.push_back(RampRun{frame, frame + 1, k});
      }
    }
  }
  // The runs were collected element by element; sorting by first frame puts them in the order of
  // the ramp, which the checks below rely on.
  std::sort(runs.begin(), runs.end(), [](const RampRun& a, const RampRun& b) { return a.first < b.first; });
  std::ostringstream heard;
  if (runs.empty()) heard << "nothing";
  for (size_t i = 0; i < runs.size(); ++i) {
    heard << (i == 0 ? "" : ", ") << FieldText(elements[runs[i].element]->name) << " " << runs[i].first << ".."
          << runs[i].end;
  }
  // The sizes are compared first, so the loop can index both lists. A gap inside one element
  // yields an extra run and fails here, unless the step lists that element again.
  bool inOrder = runs.size() == order.size();
  for (size_t i = 0; inOrder && i < runs.size(); ++i) inOrder = runs[i].element == order[i];
  if (!inOrder) {
    throw RunError(where + "the ramp reached " + heard.str() + ", expected one run each on " +
                   tellix::PrintedJsonIn(refs, step.text, {{"elements"}}));
  }
  std::vector<int64_t> lost;
  int64_t heardFrames = 0;
  int64_t previousEnd = 0;
  for (const RampRun& run : runs) {
    // The runs are sorted by start, so one that begins before the previous end repeats frames:
    // 90..200 after 0..100 would replay 90 to 99.
    if (run.first < previousEnd) throw RunError(where + "frames were heard twice: " + heard.str());
    // With runs 0..100 and 110..200, lost becomes [0, 10] and heardFrames 190. Since previousEnd
    // starts at 0, the first entry counts the frames missing before the first run.
    lost.push_back(run.first - previousEnd);
    heardFrames += run.end - run.first;
    previousEnd = run.end;
  }
  std::ostringstream lostText;
  for (size_t i = 0; i < lost.size(); ++i) lostText << (i == 0 ? "" : " ") << lost[i];
  // The largest single gap is judged, not the sum: lost [0, 10, 10] passes a maxLost of 10. There
  // must be at least one run here, which follows from the order check when the step lists at least
  // one element.
  const int64_t most = *std::max_element(lost.begin(), lost.end());
  const std::string report = "the ramp reached " + heard.str() + "; " + std::to_string(heardFrames) +
                             " frames heard, lost [" + lostText.str() + "] (first before the first run), " +
                             std::to_string(silent) + " silent";
  if (most > maxLost) {
    throw RunError(where + report + ": " + std::to_string(most) + " frames lost at once, expected at most " +
                   std::to_string(maxLost));
  }
  out_ << judged << ": " << report << " (as expected)\n";
}

// An empty result means counting from the first record. That is also what "last" gives until a
// step of the kind has set lastSeen, and the callers word their message by it.
std::optional<size_t> ScenarioRunner::SinceOf(const ScenarioStep& step, const std::optional<size_t>& lastSeen) const {
  return step.args.value("since", std::string("last")) == "start" ? std::nullopt : lastSeen;
}

void ScenarioRunner::CheckCount(const ScenarioStep& step, size_t found, bool fromStart, const std::string& what,
                                const std::string& heard) {
  const std::string since = fromStart ? std::string("since the run began") : "since the last " + step.op + " step";
  const std::string text = std::to_string(found) + " " + what + " " + since;
  // A given count must match exactly, so a count of 0 asserts that nothing was found; without one,
  // a single match is enough.
  if (step.args.contains("count") ? found != step.args["count"].get<uint64_t>() : found == 0) {
    const std::string wanted =
        step.args.contains("count") ? std::to_string(step.args["count"].get<uint64_t>()) : "at least 1";
    throw RunError(step.Where(source_) + text + ", expected " + wanted + heard);
  }
  out_ << text << " (as expected)\n";
}

// Lines are matched by subsystem, by category if given, and by a piece of the message; the level
// is compared last, so a failure can tell at which other levels the text did appear.
void ScenarioRunner::ExpectLog(const ScenarioStep& step) {
  if (records_ == nullptr) throw InputError(step.Where(source_) + "this run keeps no log");
  const std::string subsystem = step.args["subsystem"].get<std::string>();
  const std::string levelName = step.args["level"].get<std::string>();
  const logging::Type level = *ParseLogLevel(levelName);
  const std::string text = step.args["text"].get<std::string>();
  const bool byCategory = step.args.contains("category");
  const std::string category = TrimmedCategory(step.args.value("category", std::string()));
  const std::vector<logging::Record> lines = records_->Lines();
  size_t found = 0;
  std::map<std::string, size_t> otherLevels;
  const std::optional<size_t> from = SinceOf(step, linesSeen_);
  for (size_t i = from.value_or(0); i < lines.size(); ++i) {
    const logging::Record& r = lines[i];
    if (!LogStepCovers(subsystem, byCategory, r) || (byCategory && TrimmedCategory(r.category) != category) ||
        r.message.find(text) == std::string::npos) {
      continue;
    }
    if (r.type == level) {
      ++found;
    } else {
      ++otherLevels[logging::TypeName(r.type)];
    }
  }
  // The mark moves before CheckCount can throw, and past lines that did not match too. It uses the
  // size of the copy examined: if 40 lines were read and more arrive meanwhile, the next step
  // starts at index 40 and misses none.
  linesSeen_ = lines.size();
  std::string heard;
  for (const auto& other : otherLevels) heard += ", " + std::to_string(other.second) + " at " + other.first;
  CheckCount(step, found, !from.has_value(),
             std::string(logging::TypeName(level)) + (found == 1 ? " line of " : " lines of ") +
                 FieldText(subsystem, ':') + (byCategory ? ":" + FieldText(category, ':') : "") + " holding " +
                 tellix::JsonQuoted(text),
             heard.empty() ? std::string() : " (" + heard.substr(2) + ")");
}

void ScenarioRunner::ExpectNotification(const ScenarioStep& step) {
  if (records_ == nullptr) throw InputError(step.Where(source_) + "this run keeps no notifications");
  const std::string name = step.args["name"].get<std::string>();
  // What a post set off is done before the posts are counted.
  SettlePlugIn();
  const std::vector<notify::PostRecord> posts = records_->Posts();
  size_t found = 0;
  const std::optional<size_t> from = SinceOf(step, postsSeen_);
  for (size_t i = from.value_or(0); i < posts.size(); ++i) {
    // IsOwnPost takes the position in the full list of posts, so the loop keeps the original index
    // even when it starts late. Posts it claims are left out of the count.
    if (posts[i].name == name && !records_->IsOwnPost(i)) ++found;
  }
  // Moves on as linesSeen_ does, for posts of every name and not just the one asked for.
  postsSeen_ = posts.size();
  CheckCount(step, found, !from.has_value(),
             std::string(found == 1 ? "post" : "posts") + " of " + tellix::JsonQuoted(name), std::string());
}

}  // namespace orvexhost
