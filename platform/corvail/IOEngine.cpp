#include "corvail/IOEngine.h"

#include "corvail/CorvailHost.h"
#include "log/Log.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <system_error>

namespace corvail {
namespace {

// IO procedure IDs are tokens, never addresses: a non-canonical pointer value cannot be a
// function or an object, and the counter never repeats, so a stale ID never names a new entry.
constexpr uintptr_t kIOProcIDTag = 0x5E1D000000000000ULL;
std::atomic<uintptr_t> gNextIOProcToken{1};

CorvailDeviceIOProcID NewIOProcID() {
  const uintptr_t token = kIOProcIDTag | gNextIOProcToken.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<CorvailDeviceIOProcID>(token);
}

constexpr uint32_t kValidTimeFlags =
    kCorvailTimeStampSampleTimeValid | kCorvailTimeStampHostTimeValid | kCorvailTimeStampRateScalarValid;

// Streams at or beyond this index cannot be switched off: they always count as used.
constexpr uint32_t kMaskedStreams = 64;

uint64_t OffMask(const std::vector<uint32_t>& flags) {
  uint64_t mask = 0;
  for (uint32_t i = 0; i < flags.size() && i < kMaskedStreams; ++i) {
    if (flags[i] == 0) mask |= uint64_t{1} << i;
  }
  return mask;
}

// Whether a run of the layout can be sized: a start of anything else is refused, never thrown.
bool Sizeable(const IOConfig& config) {
  if (config.bufferFrameSize < 1 || config.bufferFrameSize > kMaxBufferFrames) return false;
  if (!(config.nominalSampleRate > 0.0 && config.nominalSampleRate <= kMaxSampleRate)) return false;
  for (const auto* streams : {&config.inputStreams, &config.outputStreams}) {
    for (const IOStreamConfig& s : *streams) {
      const CorvailStreamBasicDescription& f = s.virtualFormat;
      if (f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > kMaxChannels || f.mBytesPerFrame > 8 * kMaxChannels) {
        return false;
      }
    }
  }
  return true;
}

SampleLayout LayoutOf(const CorvailStreamBasicDescription& f) {
  const bool isFloat = (f.mFormatFlags & kCorvailFormatFlagIsFloat) != 0;
  const bool interleaved = (f.mFormatFlags & kCorvailFormatFlagIsNonInterleaved) == 0 || f.mChannelsPerFrame == 1;
  const bool bigEndian = (f.mFormatFlags & kCorvailFormatFlagIsBigEndian) != 0;
  const bool usable = f.mFormatID == kCorvailFormatLinearPCM && interleaved && !bigEndian;
  SampleLayout layout = MakeSampleLayout(f.mChannelsPerFrame, f.mBitsPerChannel, f.mBytesPerFrame, isFloat, usable);
  if (f.mFormatID != kCorvailFormatLinearPCM) {
    layout.channels = f.mChannelsPerFrame;
    layout.bytesPerFrame = f.mBytesPerFrame;
  }
  return layout;
}

// Asked for by the launching thread before the IO thread's first cycle, so the IO thread itself
// never reports anything. Refused (no privilege, a container): it runs on at normal priority.
void RequestRealtimeScheduling(std::thread& thread) {
  static std::atomic<bool> refusalReported{false};
  sched_param param{};
  param.sched_priority = IOEngine::kRealtimePriority;
  const int error = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
  if (error == 0 || refusalReported.exchange(true)) return;
  logging::EmitFormat(logging::Create("corvail", "io"), logging::Type::Error,
                      "real-time scheduling refused (%s): IO threads run at normal priority",
                      std::generic_category().message(error).c_str());
}

}  // namespace

struct IOEngine::Entry {
  CorvailDeviceIOProcID id = nullptr;
  CorvailDeviceIOProc proc = nullptr;
  void* clientData = nullptr;
  CorvailDispatchQueue queue;
  CorvailDeviceIOBlock block;
  // Built once so that running a block on its queue allocates nothing per cycle.
  std::function<void()> queuedCall;
  const CorvailTimeStamp* callTime = nullptr;  // IO thread: the time of the queued call

  bool started = false;          // mutex_
  std::vector<uint32_t> usage[2];  // mutex_: [input, output] as set
  std::atomic<bool> active{false};            // what the IO thread sees of `started`
  std::atomic<double> startSample{0.0};
  std::atomic<uint64_t> inputOff{0};
  std::atomic<uint64_t> outputOff{0};
};

std::unique_ptr<DeviceIOEngine> CreateDeviceIOEngine(SimDevice& device) {
  IODeviceHooks hooks;
  hooks.config = [&device] {
    IOConfig config = device.GetIOConfig();
    // The host sets sources and captures under its state mutex: take this run's pointers there.
    std::lock_guard<std::mutex> lock(device.GetHost().StateMutex());
    for (auto* streams : {&config.inputStreams, &config.outputStreams}) {
      for (IOStreamConfig& s : *streams) {
        s.endpoint = s.endpoint ? std::make_shared<StreamEndpoint>(*s.endpoint) : std::make_shared<StreamEndpoint>();
        for (std::shared_ptr<StreamEndpoint>& mirror : s.mirrors) {
          mirror = mirror ? std::make_shared<StreamEndpoint>(*mirror) : std::make_shared<StreamEndpoint>();
        }
      }
    }
    return config;
  };
  hooks.runningChanged = [&device] {
    device.PropertiesChanged({{kCorvailDevicePropertyDeviceIsRunning, kCorvailObjectPropertyScopeGlobal,
                               kCorvailObjectPropertyElementMaster}});
  };
  return std::make_unique<IOEngine>(std::move(hooks));
}

IOEngine::IOEngine(IODeviceHooks hooks) : hooks_(std::move(hooks)) {
  for (auto& slot : slots_) slot.store(nullptr, std::memory_order_relaxed);
  entries_.reserve(kMaxIOProcs);
  retired_.reserve(kMaxIOProcs);  // so that a destroy on the IO thread never allocates
  deadlineFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

IOEngine::~IOEngine() {
  announce_.store(false, std::memory_order_release);
  closing_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> life(lifeMutex_);
  stopRequested_.store(true, std::memory_order_release);
  Wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the IO thread dropped the last reference on its way out
    } else {
      thread_.join();
    }
  }
  if (deadlineFd_ >= 0) close(deadlineFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

void IOEngine::AnnounceRunning() {
  if (announce_.load(std::memory_order_acquire) && hooks_.runningChanged) hooks_.runningChanged();
}

bool IOEngine::IsIOThread() const noexcept {
  return ioThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// --- IO procedure IDs -------------------------------------------------------------------------

IOEngine::Entry* IOEngine::FindLocked(CorvailDeviceIOProcID id) const {
  if (id == nullptr) return nullptr;
  for (const auto& e : entries_) {
    if (e->id == id || (e->proc != nullptr && e->proc == id)) return e.get();
  }
  return nullptr;
}

CorvailStatus IOEngine::AddEntry(std::unique_ptr<Entry> entry, CorvailDeviceIOProcID* outID) {
  FreeRetired();
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find_if(slots_.begin(), slots_.end(), [](const std::atomic<Entry*>& s) {
    return s.load(std::memory_order_relaxed) == nullptr;
  });
  if (slot == slots_.end() || entries_.size() + retired_.size() >= kMaxIOProcs) {
    return kCorvailHardwareIllegalOperationError;
  }
  entry->id = NewIOProcID();
  *outID = entry->id;
  slot->store(entry.get(), std::memory_order_release);
  entries_.push_back(std::move(entry));
  return kCorvailHardwareNoError;
}

CorvailStatus IOEngine::CreateIOProcID(CorvailDeviceIOProc proc, void* clientData, CorvailDeviceIOProcID* outID) {
  if (proc == nullptr || outID == nullptr) return kCorvailHardwareIllegalOperationError;
  auto entry = std::make_unique<Entry>();
  entry->proc = proc;
  entry->clientData = clientData;
  return AddEntry(std::move(entry), outID);
}

CorvailStatus IOEngine::CreateIOProcIDWithBlock(CorvailDispatchQueue queue, CorvailDeviceIOBlock block,
                                                CorvailDeviceIOProcID* outID) {
  if (!block || !*block || outID == nullptr) return kCorvailHardwareIllegalOperationError;
  auto entry = std::make_unique<Entry>();
  entry->queue = std::move(queue);
  entry->block = std::move(block);
  Entry* e = entry.get();
  entry->queuedCall = [this, e] {
    (*e->block)(e->callTime, inputList_, e->callTime, outputList_, e->callTime);
  };
  return AddEntry(std::move(entry), outID);
}

CorvailStatus IOEngine::DestroyIOProcID(CorvailDeviceIOProcID id) {
  const bool onIOThread = IsIOThread();
  std::unique_lock<std::mutex> life(lifeMutex_, std::defer_lock);
  if (!onIOThread) life.lock();
  bool stopEngine = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* e = id == nullptr ? nullptr : FindLocked(id);
    if (e == nullptr) return kCorvailHardwareIllegalOperationError;
    if (e->started) {
      e->started = false;
      --startedCount_;
      stopEngine = !ShouldRunLocked();
    }
    // The stop first, as in Stop.
    if (stopEngine) stopRequested_.store(true, std::memory_order_release);
    e->active.store(false, std::memory_order_release);
    if (quietSeam_) quietSeam_();
    for (auto& slot : slots_) {
      if (slot.load(std::memory_order_relaxed) == e) slot.store(nullptr);  // seq_cst: see RunCycle
    }
    auto it = std::find_if(entries_.begin(), entries_.end(), [e](const auto& p) { return p.get() == e; });
    // A cycle that loaded the entry before the slot was cleared may still be calling it.
    retired_.emplace_back(std::move(*it), cycleSeq_.load());
    entries_.erase(it);
  }
  if (onIOThread) return kCorvailHardwareNoError;
  if (stopEngine) {
    SettleLocked();
  } else {
    WaitForCycleBoundary();
  }
  FreeRetired();
  return kCorvailHardwareNoError;
}

void IOEngine::FreeRetired() {
  if (IsIOThread()) return;
  std::vector<std::unique_ptr<Entry>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t seq = cycleSeq_.load();
    for (auto it = retired_.begin(); it != retired_.end();) {
      // Retired outside a cycle (even), or the cycle it was retired in has ended.
      const uint64_t at = it->second;
      if ((at % 2 == 0) || seq > at || !running_.load(std::memory_order_acquire)) {
        doomed.push_back(std::move(it->first));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// --- Start and stop ---------------------------------------------------------------------------

CorvailStatus IOEngine::Start(CorvailDeviceIOProcID id) { return StartEntry(id, nullptr); }

CorvailStatus IOEngine::StartAtTime(CorvailDeviceIOProcID id, CorvailTimeStamp* ioRequestedStartTime,
                                    uint32_t /*flags: input and output times coincide here*/) {
  if (id == nullptr || ioRequestedStartTime == nullptr) return StartEntry(id, nullptr);
  if ((ioRequestedStartTime->mFlags & kCorvailTimeStampSampleHostTimeValid) == 0) {
    return kCorvailHardwareIllegalOperationError;
  }
  return StartEntry(id, ioRequestedStartTime);
}

CorvailStatus IOEngine::StartEntry(CorvailDeviceIOProcID id, CorvailTimeStamp* request) {
  const bool onIOThread = IsIOThread();
  std::unique_lock<std::mutex> life(lifeMutex_, std::defer_lock);
  if (!onIOThread) life.lock();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (id != nullptr && FindLocked(id) == nullptr) return kCorvailHardwareIllegalOperationError;
    if (id != nullptr && FindLocked(id)->started) return kCorvailHardwareNoError;  // keeps its first start
    if (onIOThread && closing_.load(std::memory_order_acquire)) return kCorvailHardwareIllegalOperationError;
    // On its own IO thread the engine runs by definition; a stop requested there is revoked.
    if (!running_.load(std::memory_order_acquire) || onIOThread || !stopRequested_.load(std::memory_order_acquire)) {
      break;
    }
    // A stop from inside a procedure is ending the run: let it end (or be revoked), then look again.
    lock.unlock();
    SettleLocked();
    lock.lock();
  }
  Entry* e = FindLocked(id);
  if (e != nullptr) {
    e->started = true;
    ++startedCount_;
  } else {
    ++nullStarts_;
  }
  if (running_.load(std::memory_order_acquire)) {
    if (onIOThread && stopRequested_.exchange(false)) paceCv_.notify_all();
    if (e != nullptr) {
      const double at = request != nullptr ? NearestStartSample(*request) : 0.0;
      if (request != nullptr) FillTimeStamp(at, request);
      e->startSample.store(at, std::memory_order_release);
      e->active.store(true, std::memory_order_release);
    }
    return kCorvailHardwareNoError;
  }
  // Not running: only a client thread gets here. The thread waits at its start gate until the
  // procedure's start time is stored.
  if (e != nullptr) e->active.store(true, std::memory_order_release);
  lock.unlock();
  if (!LaunchLocked()) {
    lock.lock();
    if (e != nullptr) {
      e->started = false;
      e->active.store(false, std::memory_order_release);
      --startedCount_;
    } else {
      --nullStarts_;
    }
    return kCorvailHardwareUnspecifiedError;
  }
  if (e != nullptr) {
    const double at = request != nullptr ? NearestStartSample(*request) : 0.0;
    if (request != nullptr) FillTimeStamp(at, request);
    e->startSample.store(at, std::memory_order_release);
  }
  {
    std::lock_guard<std::mutex> pace(paceMutex_);
    startGate_ = true;
  }
  paceCv_.notify_all();
  AnnounceRunning();
  return kCorvailHardwareNoError;
}

CorvailStatus IOEngine::Stop(CorvailDeviceIOProcID id) {
  const bool onIOThread = IsIOThread();
  std::unique_lock<std::mutex> life(lifeMutex_, std::defer_lock);
  if (!onIOThread) life.lock();
  bool stopEngine = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry* stopped = nullptr;
    if (id == nullptr) {
      if (nullStarts_ == 0) return kCorvailHardwareNoError;
      --nullStarts_;
    } else {
      stopped = FindLocked(id);
      if (stopped == nullptr) return kCorvailHardwareIllegalOperationError;
      if (!stopped->started) return kCorvailHardwareNoError;
      stopped->started = false;
      --startedCount_;
    }
    stopEngine = !ShouldRunLocked();
    // The stop before the quiet entry: a cycle that finds no procedure to call then finds the stop
    // too, and plays nothing instead of a cycle of silence after the last one.
    if (stopEngine) stopRequested_.store(true, std::memory_order_release);
    if (stopped != nullptr) {
      stopped->active.store(false, std::memory_order_release);
      if (quietSeam_) quietSeam_();
    }
  }
  // From inside a procedure: the cycle ends, then the thread stops and clears 'goin' itself.
  if (onIOThread) return kCorvailHardwareNoError;
  if (stopEngine) {
    SettleLocked();
  } else {
    WaitForCycleBoundary();  // no call of the stopped procedure after Stop returns
  }
  return kCorvailHardwareNoError;
}

void IOEngine::Wake() const {
  { std::lock_guard<std::mutex> pace(paceMutex_); }
  paceCv_.notify_all();
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);  // a full counter already wakes the thread
  }
}

void IOEngine::SettleLocked() {
  Wake();
  {
    std::unique_lock<std::mutex> pace(paceMutex_);
    // The IO thread changes stopRequested_ without this mutex: poll briefly between wake-ups.
    while (!threadDone_) {
      if (!stopRequested_.load(std::memory_order_acquire)) return;
      paceCv_.wait_for(pace, std::chrono::milliseconds(1));
    }
  }
  if (thread_.joinable()) thread_.join();
}

void IOEngine::WaitForCycleBoundary() const {
  if (IsIOThread()) return;
  const uint64_t seq = cycleSeq_.load();
  if (seq % 2 == 0) return;
  std::unique_lock<std::mutex> pace(paceMutex_);
  // The IO thread notifies without taking the mutex; the short timeout covers a missed wake-up.
  while (cycleSeq_.load() == seq) {
    paceCv_.wait_for(pace, std::chrono::milliseconds(1));
  }
}

bool IOEngine::LaunchLocked() {
  if (thread_.joinable()) thread_.join();  // the previous run has left its loop
  IOConfig config;
  try {
    if (hooks_.config) config = hooks_.config();
  } catch (const std::exception&) {
    return false;
  }
  if (!Sizeable(config)) return false;
  deviceID_ = config.deviceID;
  frames_ = std::max<uint32_t>(config.bufferFrameSize, 1);
  uint32_t maxChannels = 1;
  auto setUp = [&](const std::vector<IOStreamConfig>& from, std::vector<Stream>* to, bool isInput) {
    to->clear();
    to->resize(from.size());
    for (size_t i = 0; i < from.size(); ++i) {
      Stream& s = (*to)[i];
      s.config = from[i];
      s.layout = LayoutOf(s.config.virtualFormat);
      s.bytes = s.layout.BytesFor(frames_);
      s.buffer.reset(new double[(s.bytes + sizeof(double) - 1) / sizeof(double) + 1]());
      maxChannels = std::max(maxChannels, s.layout.channels);
      if (s.config.endpoint) {
        s.source = s.config.endpoint->source;
        s.capture = s.config.endpoint->capture;
        s.elements = s.config.endpoint->elements;
        s.sidetone = s.config.endpoint->sidetone;
      }
      if (isInput && s.source) s.source->PrepareShared(s.layout.channels, config.nominalSampleRate);
      if (!isInput) {
        s.mix.assign(static_cast<size_t>(frames_) * s.layout.channels, 0.0f);
        s.mirrors.clear();
        for (const std::shared_ptr<StreamEndpoint>& mirror : s.config.mirrors) {
          if (mirror) s.mirrors.push_back(*mirror);
        }
        if (s.capture) s.capture->PrepareFor(s.layout.channels, config.nominalSampleRate);
        for (auto& e : s.elements) e->capture->PrepareFor(s.layout.channels, config.nominalSampleRate);
        for (StreamEndpoint& mirror : s.mirrors) {
          if (mirror.capture) mirror.capture->PrepareFor(s.layout.channels, config.nominalSampleRate);
          for (auto& e : mirror.elements) e->capture->PrepareFor(s.layout.channels, config.nominalSampleRate);
        }
      }
    }
  };
  auto listMemory = [](size_t streams, std::unique_ptr<double[]>* memory) {
    const size_t bytes = CorvailBufferListSize(static_cast<uint32_t>(streams));
    memory->reset(new double[bytes / sizeof(double) + 1]());
    auto* list = reinterpret_cast<CorvailBufferList*>(memory->get());
    list->mNumberBuffers = static_cast<uint32_t>(streams);
    return list;
  };
  try {
    setUp(config.inputStreams, &inputs_, true);
    setUp(config.outputStreams, &outputs_, false);
    FindSharedOwners(inputs_, true);
    FindSharedOwners(outputs_, false);
    LinkSidetones();
    scratch_.assign(static_cast<size_t>(frames_) * maxChannels, 0.0f);
    inputList_ = listMemory(inputs_.size(), &inputListMemory_);
    outputList_ = listMemory(outputs_.size(), &outputListMemory_);
  } catch (const std::bad_alloc&) {
    return false;  // the start fails with the host's status, never with an exception
  }

  clock_.SetMode(mode_.load(std::memory_order_acquire));
  cycleTimes_ = std::atomic_load(&cycleTimesSetting_);
  clock_.Start(config.nominalSampleRate);
  cyclesBegun_.store(0, std::memory_order_release);
  cyclesDone_.store(0, std::memory_order_release);
  {
    std::lock_guard<std::mutex> pace(paceMutex_);
    stepsGranted_ = 0;
    startGate_ = false;  // opened by StartEntry once the start is complete
    threadDone_ = false;
  }
  stopRequested_.store(false, std::memory_order_release);
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    running_.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> pace(paceMutex_);
    threadDone_ = true;
    return false;
  }
  if (clock_.Mode() == ClockMode::kRealTime) RequestRealtimeScheduling(thread_);
  return true;
}

// --- Time -------------------------------------------------------------------------------------

void IOEngine::FillTimeStamp(double sampleTime, CorvailTimeStamp* out) const {
  std::memset(out, 0, sizeof *out);
  out->mSampleTime = sampleTime;
  out->mHostTime = clock_.HostTimeOfSample(sampleTime);
  out->mRateScalar = 1.0;
  out->mFlags = kValidTimeFlags;
}

double IOEngine::NearestStartSample(const CorvailTimeStamp& request) const {
  double wanted = (request.mFlags & kCorvailTimeStampSampleTimeValid) != 0 ? request.mSampleTime
                                                                          : clock_.SampleTimeOfHost(request.mHostTime);
  // The earliest cycle that has not begun, on a cycle boundary.
  const double next = static_cast<double>(cyclesBegun_.load(std::memory_order_acquire)) * frames_;
  if (!(wanted > next)) wanted = next;  // also replaces NaN
  // A host time carries the sample time to within one nanosecond: allow that much before
  // rounding up, so the host time of a boundary lands on that boundary.
  const double tick = clock_.SampleRate() * 1e-9;
  return std::max(next, std::ceil((wanted - tick) / frames_) * frames_);
}

CorvailStatus IOEngine::GetCurrentTime(CorvailTimeStamp* outTime) {
  if (outTime == nullptr) return kCorvailHardwareIllegalOperationError;
  if (!IsRunning()) return kCorvailHardwareNotRunningError;
  if (clock_.Mode() == ClockMode::kRealTime) {
    const uint64_t now = clock_.Now();
    FillTimeStamp(clock_.SampleTimeOfHost(now), outTime);
    outTime->mHostTime = now;
  } else {
    FillTimeStamp(clock_.NowSampleTime(), outTime);
  }
  return kCorvailHardwareNoError;
}

CorvailStatus IOEngine::TranslateTime(const CorvailTimeStamp* inTime, CorvailTimeStamp* outTime) {
  if (inTime == nullptr || outTime == nullptr) return kCorvailHardwareIllegalOperationError;
  if (!IsRunning()) return kCorvailHardwareNotRunningError;
  const CorvailTimeStamp in = *inTime;  // the two may be the same record
  if ((in.mFlags & kCorvailTimeStampSampleTimeValid) != 0) {
    FillTimeStamp(in.mSampleTime, outTime);
  } else if ((in.mFlags & kCorvailTimeStampHostTimeValid) != 0) {
    FillTimeStamp(clock_.SampleTimeOfHost(in.mHostTime), outTime);
    outTime->mHostTime = in.mHostTime;
  } else {
    return kCorvailHardwareIllegalOperationError;
  }
  return kCorvailHardwareNoError;
}

CorvailStatus IOEngine::GetNearestStartTime(CorvailTimeStamp* ioRequestedStartTime, uint32_t /*flags*/) {
  if (ioRequestedStartTime == nullptr) return kCorvailHardwareIllegalOperationError;
  if (!IsRunning()) return kCorvailHardwareNotRunningError;
  if ((ioRequestedStartTime->mFlags & kCorvailTimeStampSampleHostTimeValid) == 0) {
    return kCorvailHardwareIllegalOperationError;
  }
  FillTimeStamp(NearestStartSample(*ioRequestedStartTime), ioRequestedStartTime);
  return kCorvailHardwareNoError;
}

// --- Stream usage -----------------------------------------------------------------------------

CorvailStatus IOEngine::GetStreamUsage(CorvailDeviceIOProcID id, bool isInput, std::vector<uint32_t>* outFlags) {
  if (outFlags == nullptr) return kCorvailHardwareIllegalOperationError;
  std::lock_guard<std::mutex> lock(mutex_);
  const Entry* e = FindLocked(id);
  if (e == nullptr) return kCorvailHardwareBadObjectError;
  const std::vector<uint32_t>& stored = e->usage[isInput ? 0 : 1];
  // The caller sizes the answer to the device's streams; unsized, the stored flags are the answer.
  if (outFlags->empty()) outFlags->resize(stored.size());
  for (size_t i = 0; i < outFlags->size(); ++i) (*outFlags)[i] = i < stored.size() ? stored[i] : 1u;
  return kCorvailHardwareNoError;
}

CorvailStatus IOEngine::SetStreamUsage(CorvailDeviceIOProcID id, bool isInput, const std::vector<uint32_t>& flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* e = FindLocked(id);
  if (e == nullptr) return kCorvailHardwareBadObjectError;
  auto& stored = e->usage[isInput ? 0 : 1];
  stored.clear();
  for (uint32_t f : flags) stored.push_back(f != 0 ? 1u : 0u);
  (isInput ? e->inputOff : e->outputOff).store(OffMask(stored), std::memory_order_release);
  return kCorvailHardwareNoError;
}

// --- Stepping ---------------------------------------------------------------------------------

bool IOEngine::Step(uint32_t cycles) {
  if (IsIOThread() || !IsRunning() || clock_.Mode() != ClockMode::kStepped) return false;
  std::unique_lock<std::mutex> pace(paceMutex_);
  if (threadDone_) return false;
  stepsGranted_ += cycles;
  const uint64_t target = stepsGranted_;
  paceCv_.notify_all();  // paceMutex_ held: the IO thread cannot miss it
  paceCv_.wait(pace, [&] { return threadDone_ || cyclesDone_.load(std::memory_order_acquire) >= target; });
  return true;
}

void IOEngine::SetQuietSeamForTesting(std::function<void()> seam) {
  std::lock_guard<std::mutex> lock(mutex_);
  quietSeam_ = std::move(seam);
}

void IOEngine::RecordWakeLateness(std::shared_ptr<WakeLateness> record) {
  std::lock_guard<std::mutex> pace(paceMutex_);
  wakeRecord_ = std::move(record);
}

void WakeLateness::Record(int64_t lateNs) noexcept {
  const int64_t us = lateNs <= 0 ? 0 : lateNs / 1000;
  std::atomic<uint32_t>& bucket = buckets_[static_cast<size_t>(std::min<int64_t>(us, kBuckets - 1))];
  bucket.store(bucket.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint64_t WakeLateness::Count() const noexcept {
  uint64_t n = 0;
  for (const auto& bucket : buckets_) n += bucket.load(std::memory_order_relaxed);
  return n;
}

uint32_t WakeLateness::PercentileUs(double p) const noexcept {
  const uint64_t total = Count();
  if (total == 0) return 0;
  const auto wanted = static_cast<uint64_t>(std::max(1.0, p * static_cast<double>(total) + 0.5));
  uint64_t seen = 0;
  for (size_t us = 0; us < kBuckets; ++us) {
    seen += buckets_[us].load(std::memory_order_relaxed);
    if (seen >= wanted) return static_cast<uint32_t>(us);
  }
  return kBuckets - 1;
}

void CycleTimes::Record(int64_t ns) noexcept {
  const size_t at = count_.fetch_add(1, std::memory_order_relaxed);
  if (at < capacity_) ns_[at].store(ns, std::memory_order_relaxed);
}

std::vector<int64_t> CycleTimes::Recorded() const {
  const size_t n = std::min(count_.load(std::memory_order_acquire), capacity_);
  std::vector<int64_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = ns_[i].load(std::memory_order_relaxed);
  return out;
}

// --- The IO thread ----------------------------------------------------------------------------

void IOEngine::ThreadMain() {
  ioThread_.store(std::this_thread::get_id(), std::memory_order_release);
  keep_ = weak_from_this().lock();  // null when the engine is not shared-owned
  CycleTimes* const times = cycleTimes_.get();
  for (uint64_t cycle = 0; WaitForCycle(cycle); ++cycle) {
    const auto woke = times != nullptr ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
    if (!RunCycle(cycle)) break;
    if (times != nullptr) times->Record((std::chrono::steady_clock::now() - woke).count());
    bool wake = true;
    {
      std::lock_guard<std::mutex> pace(paceMutex_);  // the pacing lock: no client holds it for long
      cyclesDone_.store(cycle + 1, std::memory_order_release);
      // A stepping client only cares about the end of its steps (boundary waiters poll).
      if (clock_.Mode() == ClockMode::kStepped) wake = cycle + 1 >= stepsGranted_;
    }
    if (wake) paceCv_.notify_all();
    if (stopRequested_.load(std::memory_order_acquire) || Orphaned()) break;
  }
  // The run is over: nothing below is on the realtime path any more.
  const bool orphaned = Orphaned();
  clock_.Stop();
  running_.store(false, std::memory_order_release);
  ioThread_.store(std::thread::id(), std::memory_order_release);
  if (!orphaned) AnnounceRunning();  // before threadDone_: a stop or step that returns finds it queued
  {
    std::lock_guard<std::mutex> pace(paceMutex_);
    threadDone_ = true;
  }
  paceCv_.notify_all();
  // Last: when this was the final reference, the engine is destroyed here (and detaches us).
  std::shared_ptr<IOEngine> last = std::move(keep_);
  last.reset();
}

bool IOEngine::WaitForCycle(uint64_t cycle) {
  // Waits wake up now and then to see whether the engine was dropped while idle.
  constexpr auto kOrphanPoll = std::chrono::milliseconds(20);
  std::unique_lock<std::mutex> pace(paceMutex_);
  auto stopping = [&] { return stopRequested_.load(std::memory_order_acquire) || Orphaned(); };
  // The start completes (start time of its procedure stored) before the first cycle.
  while (!startGate_ && !stopping()) paceCv_.wait_for(pace, kOrphanPoll);
  if (stopping()) return false;
  switch (clock_.Mode()) {
    case ClockMode::kAsFastAsPossible:
      return true;
    case ClockMode::kStepped:
      while (cycle >= stepsGranted_ && !stopping()) paceCv_.wait_for(pace, kOrphanPoll);
      return !stopping();
    case ClockMode::kRealTime: {
      const auto due = std::chrono::steady_clock::time_point(
          std::chrono::nanoseconds(clock_.HostTimeOfSample(static_cast<double>(cycle) * frames_)));
      const auto now = SleepUntil(due, pace, stopping);
      if (wakeRecord_ && !stopping()) {
        wakeRecord_->Record(std::chrono::duration_cast<std::chrono::nanoseconds>(now - due).count());
      }
      return !stopping();
    }
  }
  return false;
}

template <class Stopping>
std::chrono::steady_clock::time_point IOEngine::SleepUntil(std::chrono::steady_clock::time_point due,
                                                           std::unique_lock<std::mutex>& pace, Stopping&& stopping) {
  constexpr auto kOrphanPoll = std::chrono::milliseconds(20);
  auto now = std::chrono::steady_clock::now();
  if (now >= due) return now;
  // An absolute deadline on the monotonic clock (steady_clock's), so that a late wake-up does not
  // push the next one back; a stop writes wakeFd_ and wakes the poll at once.
  const int64_t dueNs = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
  itimerspec deadline{};
  deadline.it_value.tv_sec = static_cast<time_t>(dueNs / 1000000000);
  deadline.it_value.tv_nsec = static_cast<long>(dueNs % 1000000000);
  if (deadlineFd_ < 0 || wakeFd_ < 0 || timerfd_settime(deadlineFd_, TFD_TIMER_ABSTIME, &deadline, nullptr) != 0) {
    while (!stopping() && now < due) {
      paceCv_.wait_until(pace, std::min(due, now + kOrphanPoll));
      now = std::chrono::steady_clock::now();
    }
    return now;
  }
  pace.unlock();
  pollfd fds[2] = {{deadlineFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping()) {
    const int ready = poll(fds, 2, static_cast<int>(kOrphanPoll.count()));
    uint64_t count = 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) (void)!read(wakeFd_, &count, sizeof count);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      (void)!read(deadlineFd_, &count, sizeof count);
      break;
    }
  }
  now = std::chrono::steady_clock::now();
  pace.lock();
  return now;
}

void IOEngine::FindSharedOwners(std::vector<Stream>& ioStreams, bool inIsInput) {
  // Endpoints are copied per run: streams of one device stream share what the copies point to.
  const auto same = [inIsInput](const Stream& a, const Stream& b) {
    if (inIsInput) return a.source != nullptr && a.source == b.source;
    return (a.capture != nullptr || !a.elements.empty()) && a.capture == b.capture && a.elements == b.elements;
  };
  for (size_t i = 0; i < ioStreams.size(); ++i) {
    Stream& s = ioStreams[i];
    s.sharedOwner = i;
    for (size_t j = 0; j < i; ++j) {
      const Stream& other = ioStreams[j];
      if (!same(other, s) || other.layout.channels != s.layout.channels || other.bytes != s.bytes) continue;
      s.sharedOwner = j;
      break;
    }
  }
}

void IOEngine::LinkSidetones() {
  for (Stream& output : outputs_) {
    output.sidetoneInput = SIZE_MAX;
    if (!output.sidetone) continue;
    for (size_t i = 0; i < inputs_.size(); ++i) {
      Stream& input = inputs_[i];
      if (input.sharedOwner != i || input.sidetone != output.sidetone) continue;
      input.heard.assign(static_cast<size_t>(frames_) * input.layout.channels, 0.0f);
      output.sidetoneInput = i;
      break;
    }
  }
}

void IOEngine::MixSidetone(Stream& ioOutput) noexcept {
  if (ioOutput.sidetoneInput >= inputs_.size() || !ioOutput.sidetone->on.load(std::memory_order_acquire)) return;
  const Stream& input = inputs_[ioOutput.sidetoneInput];
  const float gain = ioOutput.sidetone->gain.load(std::memory_order_acquire);
  const uint32_t in = input.layout.channels;
  const uint32_t out = ioOutput.layout.channels;
  for (uint32_t f = 0; f < frames_; ++f) {
    const float v = input.heard[static_cast<size_t>(f) * in] * gain;
    for (uint32_t c = 0; c < out; ++c) ioOutput.mix[static_cast<size_t>(f) * out + c] += v;
  }
}

void IOEngine::BuildList(CorvailBufferList* list, std::vector<Stream>& streams, uint64_t offMask, bool zero) noexcept {
  for (size_t i = 0; i < streams.size(); ++i) {
    Stream& s = streams[i];
    CorvailBuffer& b = list->mBuffers[i];
    b.mNumberChannels = s.layout.channels;
    const bool used = i >= kMaskedStreams || (offMask & (uint64_t{1} << i)) == 0;
    // A stream the procedure does not use comes without memory: no data, size 0.
    b.mDataByteSize = used ? s.bytes : 0;
    b.mData = used ? s.buffer.get() : nullptr;
    if (used && zero) std::memset(s.buffer.get(), 0, s.bytes);
  }
  list->mNumberBuffers = static_cast<uint32_t>(streams.size());
}

void IOEngine::CallEntry(Entry& e, const CorvailTimeStamp& time) {
  BuildList(inputList_, inputs_, e.inputOff.load(std::memory_order_acquire), false);
  BuildList(outputList_, outputs_, e.outputOff.load(std::memory_order_acquire), true);
  if (e.proc != nullptr) {
    e.proc(deviceID_, &time, inputList_, &time, outputList_, &time, e.clientData);
  } else if (e.queue) {
    e.callTime = &time;
    e.queue->RunSync(e.queuedCall);
  } else {
    (*e.block)(&time, inputList_, &time, outputList_, &time);
  }
  const uint64_t off = e.outputOff.load(std::memory_order_acquire);
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (i < kMaskedStreams && (off & (uint64_t{1} << i)) != 0) continue;
    Stream& s = outputs_[i];
    SamplesToFloats(s.buffer.get(), scratch_.data(), frames_, s.layout);
    const size_t n = s.mix.size();
    for (size_t k = 0; k < n; ++k) s.mix[k] += scratch_[k];
  }
}

void IOEngine::Play(const std::vector<float>& mix, const std::shared_ptr<OutputCapture>& capture,
                    const std::vector<std::shared_ptr<OutputElement>>& elements) noexcept {
  if (capture) capture->Append(mix.data(), frames_);
  for (auto& e : elements) {
    if (!e->audible.load(std::memory_order_acquire)) continue;
    const float gain = e->gain.load(std::memory_order_acquire);
    if (gain == 1.0f) {
      e->capture->Append(mix.data(), frames_);
      continue;
    }
    const size_t n = mix.size();
    for (size_t k = 0; k < n; ++k) scratch_[k] = mix[k] * gain;
    e->capture->Append(scratch_.data(), frames_);
  }
}

bool IOEngine::RunCycle(uint64_t cycle) {
  // Sequentially consistent with the slot stores of DestroyIOProcID: either the destroyer sees
  // this cycle running (and waits), or this cycle sees the cleared slot.
  cycleSeq_.fetch_add(1);  // odd: inside a cycle
  cyclesBegun_.store(cycle + 1, std::memory_order_release);
  const double sampleTime = static_cast<double>(cycle) * frames_;
  CorvailTimeStamp time;
  FillTimeStamp(sampleTime, &time);

  for (size_t i = 0; i < inputs_.size(); ++i) {
    Stream& s = inputs_[i];
    if (s.sharedOwner != i) {
      // The hardware heard this cycle once.
      std::memcpy(s.buffer.get(), inputs_[s.sharedOwner].buffer.get(), s.bytes);
      continue;
    }
    if (s.source) {
      s.source->RenderShared(scratch_.data(), frames_, s.layout.channels);
    } else {
      std::memset(scratch_.data(), 0, sizeof(float) * frames_ * s.layout.channels);
    }
    if (!s.heard.empty()) std::memcpy(s.heard.data(), scratch_.data(), sizeof(float) * s.heard.size());
    FloatsToSamples(scratch_.data(), s.buffer.get(), frames_, s.layout);
  }
  for (Stream& s : outputs_) std::fill(s.mix.begin(), s.mix.end(), 0.0f);

  bool called = false;
  for (auto& slot : slots_) {
    Entry* e = slot.load();
    if (e == nullptr || !e->active.load(std::memory_order_acquire)) continue;
    if (sampleTime < e->startSample.load(std::memory_order_acquire)) continue;
    CallEntry(*e, time);
    called = true;
  }
  // The last start was stopped after this cycle began and before any procedure was called: the
  // device stopped first, so the cycle never happens (no silent tail reaches the outputs).
  if (!called && stopRequested_.load(std::memory_order_acquire)) {
    cycleSeq_.fetch_add(1);
    return false;
  }

  // Streams of one device stream sum into the first of them: the hardware plays one cycle.
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const Stream& s = outputs_[i];
    if (s.sharedOwner == i) continue;
    std::vector<float>& owner = outputs_[s.sharedOwner].mix;
    for (size_t k = 0; k < owner.size(); ++k) owner[k] += s.mix[k];
  }
  for (size_t i = 0; i < outputs_.size(); ++i) {
    Stream& s = outputs_[i];
    if (s.sharedOwner != i) continue;
    MixSidetone(s);
    Play(s.mix, s.capture, s.elements);
    // A broadcast stack's other devices play the same cycle.
    for (const StreamEndpoint& mirror : s.mirrors) Play(s.mix, mirror.capture, mirror.elements);
  }
  clock_.AdvanceTo(sampleTime + frames_);
  cycleSeq_.fetch_add(1);  // even: between cycles
  return true;
}

}  // namespace corvail
