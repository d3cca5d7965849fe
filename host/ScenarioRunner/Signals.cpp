// ScenarioRunner's signal steps: start, stop and wait for IO that this program runs as a client,
// and expectOutput and expectInput with what they check (levels, match); the files they play.
// The IO procedure runs on the devices' IO threads; the core stops the IO and resolves devices.
#include "ScenarioRunner.h"
#include "ScenarioRunner/Shared.h"

#include "HostOptions.h"
#include "HostRead.h"
#include "corvail/CorvailHardware.h"
#include "corvail/IOSource.h"
#include "tellix/ProfileKeys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvexhost {

namespace {

using namespace runner_files;

// These bound the scratch memory of a client: narrowed holds maxFrames x 64 floats, and maxFrames
// itself is held to 16384. The kept input is sized by time, so a 48000 Hz device gets room for
// 48000 x 10 = 480000 frames per stream.
constexpr uint32_t kMaxClientChannels = 64;
constexpr uint32_t kMaxClientFrames = 16384;
constexpr double kKeptInputSeconds = 10.0;

// A stream's virtual format as a sample layout; kUnsupported when it cannot be read.
corvail::SampleLayout StreamLayout(CorvailObjectID stream) {
  CorvailStreamBasicDescription f{};
  if (!ReadScalar(stream, kCorvailStreamPropertyVirtualFormat, kCorvailObjectPropertyScopeGlobal, &f)) return {};
  return corvail::MakeSampleLayout(f.mChannelsPerFrame, f.mBitsPerChannel, f.mBytesPerFrame,
                                   (f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0,
                                   f.mFormatID == kCorvailFormatLinearPCM);
}

// The layout for a buffer: its stream's, else (no format that fits the buffer) the host's
// canonical float samples; empty for a buffer that cannot be used.
corvail::SampleLayout BufferLayout(corvail::SampleLayout known, const CorvailBuffer& buffer) {
  // A channel count that disagrees with the buffer counts as no format at all, because the bytes
  // would be split into the wrong frames. The fallback for a stereo buffer is 32-bit float at 4 x
  // 2 = 8 bytes per frame.
  if (known.kind == corvail::SampleKind::kUnsupported || known.channels != buffer.mNumberChannels) {
    known = corvail::MakeSampleLayout(buffer.mNumberChannels, 32, 4 * buffer.mNumberChannels, true, true);
  }
  // The channel limit is what lets callers convert into narrowed without a check of their own.
  // Callers recognise an unusable buffer by bytesPerFrame being 0, and must test it before they
  // divide by it.
  if (known.channels > kMaxClientChannels || known.bytesPerFrame == 0 || buffer.mData == nullptr) return {};
  return known;
}

// Keeps what each input buffer brought in the stream's capture, as floats.
void KeepInputs(ClientIO* c, const CorvailBufferList* inputs) {
  if (inputs == nullptr) return;
  // Start fills received and inputLayouts in pairs, so an index below received.size() is valid for
  // both. Buffers beyond the streams known at the start are ignored.
  const uint32_t buffers = std::min<uint32_t>(inputs->mNumberBuffers, static_cast<uint32_t>(c->received.size()));
  for (uint32_t b = 0; b < buffers; ++b) {
    const CorvailBuffer& buffer = inputs->mBuffers[b];
    const corvail::SampleLayout layout = BufferLayout(c->inputLayouts[b], buffer);
    // A buffer whose layout differs from the capture's is not kept rather than kept garbled.
    if (layout.bytesPerFrame == 0 || layout.channels != c->inputLayouts[b].channels) continue;
    // Example: 4096 bytes of stereo float are 4096 / 8 = 512 frames. The clamp to maxFrames keeps
    // the conversion inside narrowed, whatever size the buffer claims.
    const uint32_t frames = std::min(buffer.mDataByteSize / layout.bytesPerFrame, c->maxFrames);
    corvail::SamplesToFloats(buffer.mData, c->narrowed.data(), frames, layout);
    // narrowed is scratch that the output half of the same cycle overwrites, so these samples have
    // to be handed over before KeepInputs returns.
    c->received[b]->Append(c->narrowed.data(), frames);
  }
}

// Runs once per IO cycle. Output takes two passes: the first finds each buffer's layout and the
// largest frame count, then the signal is rendered once, and the second pass copies that render
// into every usable buffer. Rendering per buffer instead would advance the signal several times a
// cycle and put the streams out of step.
CorvailStatus ClientIOProc(CorvailObjectID, const CorvailTimeStamp*, const CorvailBufferList* inputs,
                           const CorvailTimeStamp*, CorvailBufferList* outputs, const CorvailTimeStamp*,
                           void* clientData) {
  auto* c = static_cast<ClientIO*>(clientData);
  KeepInputs(c, inputs);
  if (outputs != nullptr && c->signal != nullptr) {
    // A fixed array needs no allocation on the IO thread; the buffer count is capped to its size.
    corvail::SampleLayout layouts[8];
    const uint32_t buffers = std::min<uint32_t>(outputs->mNumberBuffers, 8);
    uint32_t frames = 0;
    for (uint32_t b = 0; b < buffers; ++b) {
      const CorvailBuffer& buffer = outputs->mBuffers[b];
      // A buffer with no stream layout at its index passes an empty one, which makes BufferLayout
      // fall back to float samples.
      const corvail::SampleLayout layout =
          BufferLayout(b < c->layouts.size() ? c->layouts[b] : corvail::SampleLayout{}, buffer);
      layouts[b] = layout;
      // The longest usable buffer decides how much is rendered. With buffers of 512 and 256
      // frames, 512 are rendered and the second takes the first 256.
      if (layout.bytesPerFrame != 0)
        frames = std::max(frames, std::min(buffer.mDataByteSize / layout.bytesPerFrame, c->maxFrames));
    }
    // Start sized rendered for maxFrames x maxChannels, so frames must stay within maxFrames, as
    // the clamp above ensures.
    c->signal->Render(c->rendered.data(), frames, c->maxChannels);
    for (uint32_t b = 0; b < buffers; ++b) {
      const corvail::SampleLayout& layout = layouts[b];
      if (layout.bytesPerFrame == 0) continue;
      CorvailBuffer& buffer = outputs->mBuffers[b];
      const uint32_t n = std::min(buffer.mDataByteSize / layout.bytesPerFrame, frames);
      for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t ch = 0; ch < layout.channels; ++ch) {
          // Both sides are interleaved but may differ in width, hence the two strides. A buffer
          // wider than the render repeats the last rendered channel: with maxChannels 2, channel 3
          // of frame 5 reads index 5 x 2 + 1 = 11.
          c->narrowed[i * layout.channels + ch] = c->rendered[i * c->maxChannels + std::min(ch, c->maxChannels - 1)];
        }
      }
      corvail::FloatsToSamples(c->narrowed.data(), buffer.mData, n, layout);
    }
  }
  // Counted last, so the number covers finished cycles only. The release pairs with the acquire
  // loads in Wait: a waiter that sees the new count also sees what the cycle wrote before it.
  c->cycles.fetch_add(1, std::memory_order_release);
  return kCorvailHardwareNoError;
}

}  // namespace

// The keys come from s rather than from step because the same names serve a start step's own
// arguments and the "match" object of an expectation. A missing "input" means a sine, and a name
// that is none of the three generated signals is taken as a file path relative to baseDir_. Each
// call makes a separate source.
std::unique_ptr<corvail::InputSource> ScenarioRunner::MakeSource(const ScenarioStep& step, const json& s) const {
  const std::string input = s.contains("input") ? s["input"].get<std::string>() : "sine";
  if (input == "silence") return corvail::MakeSilenceSource();
  if (input == "ramp") return corvail::MakeRampSource();
  if (input == "sine") return corvail::MakeSineSource(SineFrequency(s), SineAmplitude(s));
  // Read when the scenario was loaded; it may have gone since.
  std::unique_ptr<corvail::InputSource> source;
  std::string error;
  if (!corvail::MakeFileSource(StepFilePath(baseDir_, input), false, &source, &error)) {
    throw InputError(step.Where(source_) + "cannot use input " + tellix::QuotedText(input) + ": " + error);
  }
  return source;
}

// An empty path means the keys are the step's own arguments; otherwise its first element names the
// object that holds them, such as "match". The same path then locates the frequency in the step's
// text for the message.
void ScenarioRunner::CheckSineCarried(const ScenarioStep& step, const tellix::JsonPath& at, double rate,
                                      const std::string& stream) const {
  const json& keys = at.empty() ? step.args : step.args[at.front().key];
  if (keys.value("input", std::string("sine")) != "sine") return;
  // The limit itself is refused: at 48000 Hz a sine of 23999 Hz passes, while 24000 Hz does not,
  // since 24000 < 24000 is false.
  if (SineFrequency(keys) < rate / 2) return;
  // The frequency as the step gives it, never rounded to look like one the stream carries.
  const std::string given = keys.contains("frequency") ? tellix::ValueTextIn(keys["frequency"], step.text,
                                                                             at + tellix::JsonPath{{"frequency"}})
                                                       : "440";
  std::ostringstream text;
  text << step.Where(source_) << "a sine of " << given << " Hz is not below half the sample rate of " << stream << " ("
       << rate << " Hz): the stream cannot carry it";
  throw InputError(text.str());
}

// The sine is checked against every rate involved before any input source is replaced, then the
// client is built completely before its procedure is registered. The client enters clients_ only
// once IO has started, so Stop, Wait and ExpectInput can take an entry there as a device that was
// started.
void ScenarioRunner::Start(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  if (clients_.count(device) != 0) throw InputError(step.Where(source_) + Describe(device) + " already runs IO");
  double rate = 48000.0;
  // The result is not tested, so the 48000 set above serves as the fallback rate.
  ReadScalar(device, kCorvailDevicePropertyNominalSampleRate, kCorvailObjectPropertyScopeGlobal, &rate);
  CheckSineCarried(step, {}, rate, Describe(device));
  corvail::ObjectInfo info;
  host_.GetObjectInfo(device, &info);
  // A named input is what the simulated hardware's inputs hear too: those of this device, or of
  // every simulated device when the device is a plug-in's. Without one they keep their own.
  std::vector<CorvailObjectID> hearing;
  // With no "input" the loop ends at its first pass and hearing stays empty. Devices without an
  // input stream 0 are passed over, as they have nothing to hear with.
  for (const corvail::ObjectInfo& d : SimulatedDevices(host_)) {
    if (!step.args.contains("input")) break;
    if ((!info.fromPlugIn && d.id != device) || host_.GetStreamEndpoint(d.id, true, 0) == nullptr) continue;
    double heardAt = 48000.0;
    ReadScalar(d.id, kCorvailDevicePropertyNominalSampleRate, kCorvailObjectPropertyScopeGlobal, &heardAt);
    CheckSineCarried(step, {}, heardAt, Describe(d.id));
    // Devices are only collected here. A later one whose rate cannot carry the sine still throws
    // before the first has had its source changed.
    hearing.push_back(d.id);
  }
  // ExpectInput falls back on received_ when the device is not in clients_. Dropping the entry of
  // an earlier run keeps it from being judged as the result of this one.
  received_.erase(device);
  for (const CorvailObjectID d : hearing) {
    for (uint32_t i = 0; host_.GetStreamEndpoint(d, true, i) != nullptr; ++i) {
      // Every input stream gets a source of its own, so no two streams draw from, and advance, the
      // same signal.
      host_.SetInputSource(d, i, std::shared_ptr<corvail::InputSource>(MakeSource(step, step.args)));
    }
  }

  auto client = std::make_unique<ClientIO>();
  client->device = device;
  uint32_t bufferFrames = 512;
  ReadScalar(device, kCorvailDevicePropertyBufferFrameSize, kCorvailObjectPropertyScopeGlobal, &bufferFrames);
  CorvailValueRange range{0, 0};
  ReadScalar(device, kCorvailDevicePropertyBufferFrameSizeRange, kCorvailObjectPropertyScopeGlobal, &range);
  // Room is made for the largest buffer size the device allows, not just the current one, with a
  // floor of 4096 and a ceiling of 16384. A current size of 512 with a maximum of 2048 gives 4096;
  // a maximum of 20000 gives 16384.
  client->maxFrames =
      std::min(kMaxClientFrames, std::max({bufferFrames, static_cast<uint32_t>(range.mMaximum), 4096u}));
  // The procedure looks layouts up by buffer index, so they must be stored in the order of the
  // device's streams, including those whose format could not be read.
  for (CorvailObjectID stream : ReadIDs(device, kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeOutput)) {
    const corvail::SampleLayout layout = StreamLayout(stream);
    // The signal is rendered once at the width of the widest output stream, and narrower streams
    // take its first channels.
    client->maxChannels = std::max(client->maxChannels, std::min(layout.channels, kMaxClientChannels));
    client->layouts.push_back(layout);
  }
  for (CorvailObjectID stream : ReadIDs(device, kCorvailDevicePropertyStreams, kCorvailObjectPropertyScopeInput)) {
    const corvail::SampleLayout layout = StreamLayout(stream);
    auto capture = std::make_shared<corvail::OutputCapture>();
    // An unreadable layout has 0 channels; its capture is still made, with one channel, so that
    // the list keeps one entry per input stream and stream numbers stay right.
    capture->Reset(std::max(layout.channels, 1u), rate, static_cast<size_t>(rate * kKeptInputSeconds));
    client->inputLayouts.push_back(layout);
    client->received.push_back(std::move(capture));
  }
  // All memory the procedure uses is allocated here, ahead of the IO thread. narrowed has the full
  // 64 channels because input buffers and fallback layouts may be wider than maxChannels; for 4096
  // frames that is 262144 floats.
  client->rendered.assign(size_t{client->maxFrames} * client->maxChannels, 0.0f);
  client->narrowed.assign(size_t{client->maxFrames} * kMaxClientChannels, 0.0f);
  // This source is separate from those given to the simulated inputs. It has to be prepared before
  // IO starts, because the procedure renders from it in its first cycle.
  client->signal = MakeSource(step, step.args);
  client->signal->Prepare(client->maxChannels, rate);

  // The procedure gets a bare pointer to the client, so the client must outlive its registration.
  CorvailStatus status = CorvailDeviceCreateIOProcID(device, ClientIOProc, client.get(), &client->procID);
  if (status != kCorvailHardwareNoError) {
    throw RunError(step.Where(source_) + "cannot make an IO procedure on " + Describe(device) + ": " +
                   StatusText(status));
  }
  // From here the procedure may run on another thread, so everything it reads must already be in
  // place. If the start fails, the procedure is destroyed before the throw frees the client it
  // points to.
  status = CorvailDeviceStart(device, client->procID);
  if (status != kCorvailHardwareNoError) {
    CorvailDeviceDestroyIOProcID(device, client->procID);
    throw RunError(step.Where(source_) + "cannot start IO on " + Describe(device) + ": " + StatusText(status));
  }
  out_ << "start " << Describe(device) << " playing " << client->signal->Describe() << "\n";
  // Moving the unique_ptr hands over ownership but leaves the ClientIO at the same address, which
  // the running procedure relies on.
  clients_[device] = std::move(client);
}

void ScenarioRunner::Stop(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  if (clients_.count(device) == 0) throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
  // StopClient is given only the device and cannot say which step failed, so its error is thrown
  // again with the step's place in front.
  try {
    StopClient(device);
  } catch (const RunError& e) {
    throw RunError(step.Where(source_) + e.what());
  }
}

// "ms" sleeps for that long and wins if "cycles" is given too. "cycles" waits until each target
// has run that many more cycles than at the start of the step. Both end by letting the host go
// idle.
void ScenarioRunner::Wait(const ScenarioStep& step) {
  if (step.args.contains("ms")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step.args["ms"].get<uint64_t>()));
    host_.WaitForIdle();
    return;
  }
  const uint64_t cycles = step.args["cycles"].get<uint64_t>();
  std::vector<ClientIO*> targets;
  if (step.args.contains("device")) {
    const CorvailObjectID device = ResolveDevice(step.args["device"], false);
    const auto found = clients_.find(device);
    if (found == clients_.end()) throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
    targets.push_back(found->second.get());
  } else {
    for (auto& c : clients_) targets.push_back(c.second.get());
  }
  // With no targets the loop below would end at once and the step would pass without having
  // waited.
  if (targets.empty()) throw InputError(step.Where(source_) + "nothing runs: start IO before waiting for cycles");
  std::vector<uint64_t> from;
  // All counts are read before any waiting, so devices that run side by side are measured from the
  // same moment. With counts of 10 and 25 and a wait for 5 cycles, the goals are 15 and 30.
  for (ClientIO* c : targets) from.push_back(c->cycles.load(std::memory_order_acquire));
  const bool stepped = host_.GetClockMode() == corvail::ClockMode::kStepped;
  // Generous: a real-time cycle of the largest buffer at a low rate, four times over, plus slack.
  const double seconds = std::min(86400.0, 10.0 + static_cast<double>(cycles) * 4.0 * kMaxClientFrames / 8000.0);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  // Targets are waited for in turn against one shared deadline. Later ones usually progress during
  // the earlier waits, so the times do not add up.
  for (size_t i = 0; i < targets.size(); ++i) {
    while (targets[i]->cycles.load(std::memory_order_acquire) < from[i] + cycles) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw RunError(step.Where(source_) + Describe(targets[i]->device) + " ran " +
                       std::to_string(targets[i]->cycles.load() - from[i]) + " of " + std::to_string(cycles) +
                       " cycles in time");
      }
      // In stepped mode this loop itself drives the devices, one cycle per pass. Each pass steps
      // every running simulated device, so some may run further than the step asked. If none could
      // be stepped, the count would not move, and the error comes at once instead of at the
      // deadline.
      if (!stepped) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      } else if (!StepRunningDevices()) {
        throw RunError(step.Where(source_) + "no simulated device runs IO to step");
      }
    }
  }
  host_.WaitForIdle();
}

// Steps each running simulated device by one cycle and tells whether at least one did step, which
// Wait uses to stop waiting for cycles that cannot come.
bool ScenarioRunner::StepRunningDevices() {
  bool stepped = false;
  for (const corvail::ObjectInfo& o : host_.ListObjects()) {
    uint32_t running = 0;
    if (o.fromPlugIn || !IsDeviceClass(o.classID) ||
        !ReadScalar(o.id, kCorvailDevicePropertyDeviceIsRunning, kCorvailObjectPropertyScopeGlobal, &running) ||
        running == 0) {
      continue;
    }
    // The call stands to the left of the || on purpose of order: the other way round, the first
    // success would short-circuit it and leave the later devices unstepped.
    stepped = host_.StepDevice(o.id, 1) || stepped;
  }
  return stepped;
}

// Gathers the captures to judge and leaves the checks to CheckSignal. With "element" it is one
// element's capture; otherwise it is those of the device's output streams, or of all simulated
// devices for a plug-in's device.
void ScenarioRunner::ExpectOutput(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  corvail::ObjectInfo info;
  host_.GetObjectInfo(device, &info);
  // A plug-in's device has no capture of its own: what it played is what reached the hardware.
  std::vector<CorvailObjectID> hardware;
  if (info.fromPlugIn) {
    for (const corvail::ObjectInfo& d : SimulatedDevices(host_)) hardware.push_back(d.id);
  } else {
    hardware.push_back(device);
  }
  std::vector<std::shared_ptr<corvail::OutputCapture>> captures;
  if (step.args.contains("element")) {
    if (info.fromPlugIn) throw InputError(step.Where(source_) + "'element' needs a simulated device");
    const uint32_t stream = static_cast<uint32_t>(step.args.value("stream", uint64_t{0}));
    const std::shared_ptr<corvail::OutputElement> element = ElementOf(step, device, stream, step.args["element"]);
    // CheckSignal picks a capture by stream number, so the element's is placed at that index. For
    // stream 2 the list has three entries, and the null ones at 0 and 1 are skipped there.
    captures.resize(stream + 1);
    captures[stream] = element->capture;
    CheckSignal(
        step,
        "output of " + Describe(device) + " stream " + std::to_string(stream) + " to its " + FieldText(element->name),
        captures, true);
    return;
  }
  // A plug-in's device is heard on a simulated stream, named as the output summary names it.
  std::vector<std::string> names;
  for (CorvailObjectID d : hardware) {
    corvail::ObjectInfo owner;
    host_.GetObjectInfo(d, &owner);
    const std::string uid = owner.uid.empty() ? std::to_string(d) : owner.uid;
    const uint32_t count = OutputStreamCount(host_, d);
    for (uint32_t i = 0; i < count; ++i) {
      // Captures and names are pushed together, because CheckSignal uses one index for both.
      captures.push_back(host_.GetCapture(d, i));
      names.push_back(info.fromPlugIn ? "on " + FieldText(uid) + " output " + std::to_string(i)
                                      : "stream " + std::to_string(i));
    }
  }
  if (captures.empty()) throw InputError(step.Where(source_) + Describe(device) + " has no output streams");
  // For a plug-in's device oneDevice is false: CheckSignal then refuses "stream" and looks for the
  // one stream that received frames.
  CheckSignal(step, "output of " + Describe(device), captures, !info.fromPlugIn, names);
}

// Judges what the client's procedure kept: from the client while the device is in clients_, else
// from received_.
void ScenarioRunner::ExpectInput(const ScenarioStep& step) {
  const CorvailObjectID device = ResolveDevice(step.args["device"], false);
  const std::vector<std::shared_ptr<corvail::OutputCapture>>* captures = nullptr;
  const auto running = clients_.find(device);
  if (running != clients_.end()) {
    captures = &running->second->received;
  } else if (received_.count(device) != 0) {
    captures = &received_[device];
  } else {
    throw InputError(step.Where(source_) + "no IO was started on " + Describe(device));
  }
  // A stream the device lacks is the step's mistake, as a "stream" beyond its streams is.
  if (captures->empty()) throw InputError(step.Where(source_) + Describe(device) + " has no input streams");
  std::vector<std::string> names;
  for (size_t i = 0; i < captures->size(); ++i) names.push_back("stream " + std::to_string(i));
  CheckSignal(step, "input of " + Describe(device), *captures, true, names);
}

namespace {

// Levels a step expects: one number for the step's channel (or every channel), or one per channel.
std::vector<float> ExpectedLevels(const json& v, size_t channels) {
  // A single number is repeated, so 0.5 for two channels becomes {0.5, 0.5}. An array keeps its
  // own length, which CheckSignal compares with the channels measured.
  if (v.is_number()) return std::vector<float>(channels, StepNumber<float>(v));
  std::vector<float> levels;
  for (const json& e : v) levels.push_back(StepNumber<float>(e));
  return levels;
}

// Text for a step that held, always with four decimals: 0.5 shows as 0.5000. Rounding touches only
// the text, as the comparison uses the values themselves.
std::string LevelsText(const std::vector<float>& levels) {
  std::ostringstream s;
  s << std::fixed << std::setprecision(4) << "[";
  for (size_t i = 0; i < levels.size(); ++i) s << (i == 0 ? "" : ", ") << levels[i];
  s << "]";
  return s.str();
}

// Text for a failed step. It goes through FloatText rather than four fixed decimals, which could
// hide a small difference.
std::string MeasuredText(const std::vector<float>& levels) {
  std::string text = "[";
  for (size_t i = 0; i < levels.size(); ++i) text += (i == 0 ? "" : ", ") + FloatText(levels[i]);
  return text + "]";
}

}  // namespace

// Works in stages: choose the streams, collect their measurements, refuse expectations that do not
// fit them with InputError, then compare. Comparisons run in the order frames, minFrames,
// nonSilent, peak, rms, match; the first that fails throws RunError, and the summary line is
// written only when all hold.
void ScenarioRunner::CheckSignal(const ScenarioStep& step, const std::string& judged,
                                 const std::vector<std::shared_ptr<corvail::OutputCapture>>& captures, bool oneDevice,
                                 const std::vector<std::string>& streams) {
  std::string what = judged;
  const json& s = step.args;
  // Any of these keys narrows the step to one stream. Without them, frame counts and silence are
  // taken over all the captures; "channel" alone does not narrow the streams.
  const bool perChannel = s.contains("peak") || s.contains("rms") || s.contains("match") || s.contains("stream");
  if (s.contains("stream") && !oneDevice) {
    throw InputError(step.Where(source_) + "'stream' needs a simulated device");
  }
  // Per-channel checks look at one stream: "stream" (an index in the direction), else the first;
  // for a plug-in's device, the one simulated stream that received anything.
  size_t chosen = s.value("stream", uint64_t{0});
  if (perChannel && !oneDevice) {
    size_t fed = 0;
    for (size_t i = 0; i < captures.size(); ++i) {
      if (captures[i] == nullptr || captures[i]->FramesReceived() == 0) continue;
      chosen = i;
      ++fed;
    }
    if (fed != 1) {
      throw RunError(step.Where(source_) + what + ": " + std::to_string(fed) +
                     " simulated output streams received frames; 'peak', 'rms' and 'match' need exactly one");
    }
  }
  if (chosen >= captures.size()) {
    throw InputError(step.Where(source_) + "there is no stream " + std::to_string(chosen) + " in that direction");
  }
  if (perChannel && chosen < streams.size()) what += " " + streams[chosen];
  if (s.contains("match") && captures[chosen] != nullptr) {
    CheckSineCarried(step, {{"match"}}, captures[chosen]->SampleRate(), "the stream it is matched against");
  }
  uint64_t frames = 0;
  uint64_t beyondCap = 0;
  bool nonSilent = false;
  std::vector<float> peak;
  std::vector<float> rms;
  uint32_t channels = 0;  // the most any stream looked at has
  for (size_t i = 0; i < captures.size(); ++i) {
    const std::shared_ptr<corvail::OutputCapture>& capture = captures[i];
    if (capture == nullptr || (perChannel && i != chosen)) continue;
    // The longest stream counts, not the sum: streams of 480 and 512 frames give 512.
    frames = std::max(frames, capture->FramesReceived());
    beyondCap = std::max<uint64_t>(beyondCap, capture->FramesReceived() - capture->FramesKept());
    // peak and rms are overwritten for each capture. Comparing them after the loop works because
    // "peak" and "rms" set perChannel, so only the chosen stream gets this far.
    capture->Levels(&peak, &rms);
    channels = std::max(channels, static_cast<uint32_t>(peak.size()));
    for (size_t ch = 0; ch < peak.size(); ++ch) {
      if (s.contains("channel") && ch != s["channel"].get<uint64_t>()) continue;
      nonSilent = nonSilent || peak[ch] > 0.0f;
    }
  }
  // A channel no stream has would check nothing, and pass.
  if (s.contains("channel") && s["channel"].get<uint64_t>() >= channels) {
    throw InputError(step.Where(source_) + what + ": no channel " + std::to_string(s["channel"].get<uint64_t>()) +
                     " (the " + (perChannel ? "stream has " : "streams have at most ") + std::to_string(channels) +
                     (channels == 1 ? " channel)" : " channels)"));
  }
  // Levels for channels the stream lacks would be compared with nothing, and pass.
  for (const char* key : {"peak", "rms"}) {
    // Only arrays that are too long are refused here: three levels for a stereo stream. One that
    // is too short fails in the comparison, at the first channel checked that has no level.
    if (!s.contains(key) || !s[key].is_array() || s[key].size() <= channels) continue;
    throw InputError(step.Where(source_) + what + ": '" + key + "' gives " + std::to_string(s[key].size()) +
                     " levels, for a stream of " + std::to_string(channels) +
                     (channels == 1 ? " channel" : " channels"));
  }
  // What was measured, for a failure. The line of a step that held says the silence only where
  // the step compared it or what decides it (the samples' levels or match, or no frames at all):
  // a count of frames alone says nothing of what they held.
  std::ostringstream got;
  got << frames << " frames, " << (nonSilent ? "not silent" : "silent");
  std::string held = std::to_string(frames) + " frames";
  const bool silenceCompared = s.contains("nonSilent") || s.contains("peak") || s.contains("rms") ||
                               s.contains("match") || (s.contains("frames") && s["frames"] == 0);
  if (silenceCompared) held += nonSilent ? ", not silent" : ", silent";
  const std::string where = step.Where(source_) + what + ": ";
  if (s.contains("frames") && frames != s["frames"].get<uint64_t>()) {
    throw RunError(where + got.str() + ", expected " + std::to_string(s["frames"].get<uint64_t>()) + " frames");
  }
  if (s.contains("minFrames") && frames < s["minFrames"].get<uint64_t>()) {
    throw RunError(where + got.str() + ", expected at least " + std::to_string(s["minFrames"].get<uint64_t>()) +
                   " frames");
  }
  if (s.contains("nonSilent") && nonSilent != s["nonSilent"].get<bool>()) {
    throw RunError(where + got.str() + ", expected it " + (s["nonSilent"].get<bool>() ? "not silent" : "silent"));
  }
  const float tolerance = StepNumber(s, "tolerance", 1e-4f);
  // The numbers the step compares with, as it writes them.
  const auto given = [&](const char* key) { return tellix::ValueTextIn(s[key], step.text, {{key}}); };
  const std::string toleranceText = s.contains("tolerance") ? given("tolerance") : FloatText(tolerance);
  for (const char* key : {"peak", "rms"}) {
    if (!s.contains(key)) continue;
    const std::vector<float>& measured = std::string(key) == "peak" ? peak : rms;
    const std::vector<float> expected = ExpectedLevels(s[key], measured.size());
    for (size_t ch = 0; ch < measured.size(); ++ch) {
      if (s.contains("channel") && ch != s["channel"].get<uint64_t>()) continue;
      // "channel" selects from the array as well: with "channel" 1, the level compared is the
      // second.
      if (ch >= expected.size() || std::fabs(measured[ch] - expected[ch]) > tolerance) {
        // Levels are of the kept frames: a run that outgrew the capture measured none of its end.
        const std::string cap = beyondCap == 0 ? std::string()
                                               : " (the last " + std::to_string(beyondCap) +
                                                     " frames were beyond the capture's cap and not kept)";
        throw RunError(where + got.str() + ", " + key + " " + MeasuredText(measured) + ", expected " + given(key) +
                       " within " + toleranceText + cap);
      }
    }
    // Adding the levels that passed means a later failure on rms shows the measured peak too.
    got << ", " << key << " " << MeasuredText(measured);
    held += ", " + std::string(key) + " " + LevelsText(measured);
  }
  if (s.contains("match")) held += ", " + MatchSignal(step, *captures[chosen], tolerance, toleranceText);
  out_ << what << ": " << held << " (as expected)\n";
}

// Renders the expected signal again from its beginning and compares it with the capture sample by
// sample. No offset is searched for, so a late start or a dropped frame shows up as a mismatch.
std::string ScenarioRunner::MatchSignal(const ScenarioStep& step, const corvail::OutputCapture& capture,
                                        float tolerance, const std::string& toleranceText) {
  const json& m = step.args["match"];
  const corvail::AudioData kept = capture.Snapshot();
  if (kept.Frames() == 0) throw RunError(step.Where(source_) + "nothing was kept to compare");
  std::unique_ptr<corvail::InputSource> source = MakeSource(step, m);
  // The capture's own channel count and rate are used, so that index i means the same frame and
  // channel in both sample arrays.
  source->Prepare(kept.channels, kept.sampleRate);
  std::vector<float> expected(kept.samples.size());
  source->Render(expected.data(), static_cast<uint32_t>(kept.Frames()), kept.channels);
  const float gain = StepNumber(step.args, "gain", 1.0f);
  const std::string gainText =
      step.args.contains("gain") ? tellix::ValueTextIn(step.args["gain"], step.text, {{"gain"}}) : FloatText(gain);
  // Silence at the end is the device running on after the IO stopped; a gap anywhere else fails.
  size_t compared = kept.samples.size();
  while (compared > 0 && kept.samples[compared - 1] == 0.0f) --compared;
  // Trimming may stop in the middle of a frame, so the count is rounded up to whole frames. In
  // stereo, 7 samples left become (7 + 1) / 2 x 2 = 8, which brings back the silent channel of the
  // last frame.
  compared = (compared + kept.channels - 1) / kept.channels * kept.channels;
  if (compared == 0) throw RunError(step.Where(source_) + "the stream kept only silence");
  // What the step matches against, its numbers as it writes them: a sine's frequency and amplitude.
  const auto given = [&](const char* key, const std::string& otherwise) {
    return m.contains(key) ? tellix::ValueTextIn(m[key], step.text, {{"match"}, {key}}) : otherwise;
  };
  const std::string matched = m.value("input", std::string("sine")) == "sine"
                                  ? "sine " + given("frequency", tellix::ShortestText(SineFrequency(m))) +
                                        " Hz, amplitude " + given("amplitude", FloatText(SineAmplitude(m)))
                                  : source->Describe();
  for (size_t i = 0; i < compared; ++i) {
    // The gain scales the expected signal, not the capture, so the tolerance stays in units of
    // what was heard. An expected 0.8 with gain 0.5 must be heard as 0.4.
    const float want = expected[i] * gain;
    if (std::fabs(kept.samples[i] - want) > tolerance) {
      std::ostringstream s;
      // Interleaved index to position: in stereo, index 7 is frame 3, channel 1.
      s << step.Where(source_) << "frame " << i / kept.channels << " channel " << i % kept.channels << " is "
        << FloatText(kept.samples[i]) << ", expected " << FloatText(want) << " (" << matched << " x " << gainText
        << ", within " << toleranceText << ")";
      throw RunError(s.str());
    }
  }
  std::ostringstream s;
  s << "matches " << source->Describe() << " x " << gain << " over " << compared / kept.channels << " frames";
  // Example in stereo: 1000 samples kept and 960 compared read as 480 frames, then 20 silent.
  if (compared < kept.samples.size()) s << ", then " << (kept.samples.size() - compared) / kept.channels << " silent";
  return s.str();
}

// Lists the files the steps name without opening them. Paths are built with StepFilePath, as in
// MakeSource, so both mean the same file; one that several steps use is listed once for each use.
std::vector<RunFile> ScenarioInputFiles(const Scenario& scenario, const std::string& baseDir) {
  std::vector<RunFile> files;
  for (const ScenarioStep& step : scenario.steps) {
    // A start step plays its input; an expectation matches what was heard against its "match".
    for (const json* keys : {&step.args, step.args.contains("match") ? &step.args["match"] : nullptr}) {
      // A step without "match" gives a null pointer here, and an "input" that is not text is
      // passed over rather than making get throw.
      if (keys == nullptr || !keys->is_object() || !keys->contains("input") || !(*keys)["input"].is_string()) continue;
      const std::string input = (*keys)["input"].get<std::string>();
      if (!IsGeneratedInput(input)) files.push_back({"the scenario's input", StepFilePath(baseDir, input)});
    }
  }
  return files;
}

}  // namespace orvexhost
