/*
 * Keeps recent trace events in one ring shared by the whole process. A writer takes the next
 * global index, fills the slot it maps to and publishes it through the slot's sequence number. A
 * recorder holds only a start index: its queries walk from there to the current end and copy out
 * the events still intact. Several recorders can therefore read the same ring without disturbing
 * each other.
 */
#include "log/Trace.h"

#include <thread>

namespace logging {

namespace detail {
std::atomic<int> gTraceRecorders{0};
}  // namespace detail

namespace {

static_assert((TraceRecorder::kRingSize & (TraceRecorder::kRingSize - 1)) == 0,
              "the ring size must be a power of two");

// One seqlock per slot: odd while being written, 2 * index + 2 once event `index` is in it.
struct Slot {
  std::atomic<std::uint64_t> sequence{0};
  // The payload fields are atomics too, so a reader overlapping a writer is no data race; the
  // sequence check then rejects the mixed copy.
  std::atomic<std::uint32_t> code{0};
  std::atomic<bool> isProbe{false};
  std::atomic<unsigned> argumentCount{0};
  std::atomic<const char*> provider{nullptr};
  std::atomic<const char*> name{nullptr};
  std::atomic<std::uint64_t> arguments[4] = {};
};

Slot gRing[TraceRecorder::kRingSize];
// Counts events and never wraps to the ring size: event 8200 goes to slot 8200 & 8191 = 8 and
// completes it with sequence 16402.
std::atomic<std::uint64_t> gNextIndex{0};

Slot& SlotFor(std::uint64_t index) { return gRing[index & (TraceRecorder::kRingSize - 1)]; }

// The oldest index that can still be in the ring: for start 100 and end 9000, 8900 events exceed
// 8192, so it is 9000 - 8192 = 808.
std::uint64_t FirstKept(std::uint64_t start, std::uint64_t end) {
  return end - start > TraceRecorder::kRingSize ? end - TraceRecorder::kRingSize : start;
}

// False when the slot no longer holds event `index` (overwritten by a newer one).
bool ReadSlot(std::uint64_t index, TraceEvent& event) {
  const Slot& slot = SlotFor(index);
  const std::uint64_t complete = 2 * index + 2;
  std::uint64_t before = slot.sequence.load(std::memory_order_acquire);
  while (before < complete) {  // a writer took the index and has not finished yet
    std::this_thread::yield();
    before = slot.sequence.load(std::memory_order_acquire);
  }
  // A greater sequence means a later lap has claimed the slot.
  if (before != complete) return false;
  event.kind = slot.isProbe.load(std::memory_order_relaxed) ? TraceEvent::Kind::Probe
                                                             : TraceEvent::Kind::Code;
  event.code = slot.code.load(std::memory_order_relaxed);
  const char* provider = slot.provider.load(std::memory_order_relaxed);
  const char* name = slot.name.load(std::memory_order_relaxed);
  event.argumentCount = slot.argumentCount.load(std::memory_order_relaxed);
  for (unsigned i = 0; i < 4; ++i) event.arguments[i] = slot.arguments[i].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  // The fence keeps the copies above before this second load; a changed sequence means a writer
  // came in meanwhile and the copy may mix two events.
  if (slot.sequence.load(std::memory_order_relaxed) != complete) return false;
  // Code events store null names, and a std::string must not be assigned a null pointer.
  event.provider = provider != nullptr ? provider : "";
  event.name = name != nullptr ? name : "";
  return true;
}

}  // namespace

namespace detail {

void RecordTrace(bool isProbe, std::uint32_t code, const char* provider, const char* name,
                 unsigned argumentCount, const std::uint64_t* arguments) noexcept {
  const std::uint64_t index = gNextIndex.fetch_add(1, std::memory_order_relaxed);
  Slot& slot = SlotFor(index);
  slot.sequence.store(2 * index + 1, std::memory_order_relaxed);
  // Keeps the odd sequence ahead of the payload stores, so a reader that sees new payload also
  // sees that the slot changed.
  std::atomic_thread_fence(std::memory_order_release);
  slot.isProbe.store(isProbe, std::memory_order_relaxed);
  slot.code.store(code, std::memory_order_relaxed);
  slot.provider.store(provider, std::memory_order_relaxed);
  slot.name.store(name, std::memory_order_relaxed);
  slot.argumentCount.store(argumentCount, std::memory_order_relaxed);
  for (unsigned i = 0; i < 4; ++i) {
    // Unused arguments are zeroed so that nothing remains from the slot's previous event.
    slot.arguments[i].store(i < argumentCount ? arguments[i] : 0, std::memory_order_relaxed);
  }
  // Release pairs with the acquire load in ReadSlot: whoever sees this value sees the whole
  // payload.
  slot.sequence.store(2 * index + 2, std::memory_order_release);
}

}  // namespace detail

TraceRecorder::TraceRecorder() {
  // Recording is switched on before the start index is taken, so this thread's next event is
  // already within range.
  detail::gTraceRecorders.fetch_add(1, std::memory_order_seq_cst);
  mStart = gNextIndex.load(std::memory_order_seq_cst);
}

TraceRecorder::~TraceRecorder() { detail::gTraceRecorders.fetch_sub(1, std::memory_order_seq_cst); }

std::vector<TraceEvent> TraceRecorder::Events() const {
  // The end is fixed once, so events traced during the walk cannot prolong it.
  const std::uint64_t end = gNextIndex.load(std::memory_order_acquire);
  std::vector<TraceEvent> events;
  for (std::uint64_t index = FirstKept(mStart, end); index < end; ++index) {
    TraceEvent event;
    if (ReadSlot(index, event)) events.push_back(std::move(event));
  }
  return events;
}

std::vector<std::uint32_t> TraceRecorder::Codes() const {
  std::vector<std::uint32_t> codes;
  for (const TraceEvent& event : Events()) {
    if (event.kind == TraceEvent::Kind::Code) codes.push_back(event.code);
  }
  return codes;
}

std::size_t TraceRecorder::CountCode(std::uint32_t code) const {
  std::size_t count = 0;
  for (const TraceEvent& event : Events()) {
    if (event.kind == TraceEvent::Kind::Code && event.code == code) ++count;
  }
  return count;
}

std::size_t TraceRecorder::CountProbe(const char* provider, const char* name) const {
  std::size_t count = 0;
  for (const TraceEvent& event : Events()) {
    // Compares the text, not the pointers, so equal literals from different places match.
    if (event.kind == TraceEvent::Kind::Probe && event.provider == provider && event.name == name) {
      ++count;
    }
  }
  return count;
}

std::uint64_t TraceRecorder::Dropped() const {
  const std::uint64_t end = gNextIndex.load(std::memory_order_acquire);
  return FirstKept(mStart, end) - mStart;
}

// Moves only this recorder's start; the ring and other recorders keep their events.
void TraceRecorder::Clear() { mStart = gNextIndex.load(std::memory_order_acquire); }

}  // namespace logging
