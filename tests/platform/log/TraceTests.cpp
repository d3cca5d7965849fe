/*
 * Exercises the trace recorder by emitting codes and probes through free functions and reading
 * them back from a TraceRecorder. Nothing passes the recorder to the emitters, so being alive is
 * what makes it receive events; a code sent before it exists never shows up. The tests cover
 * argument capture, eight threads tracing at once, and what remains once the ring has overflowed.
 */
#include "log/Trace.h"

#include "CountingHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using logging::TraceEvent;

TEST(Trace, RecorderSeesCodesAndProbesWithTheirArguments) {
  logging::TraceCode(0x21040011, 1);  // nobody records yet
  logging::TraceRecorder recorder;
  double rate = 48000.0;
  std::uint64_t rateBits = 0;
  // Copies the bit pattern, since an argument slot holds 64 raw bits; a cast would store the
  // integer 48000 instead.
  std::memcpy(&rateBits, &rate, sizeof rate);
  logging::TraceCode(0x21040809, rateBits);
  logging::Probe("Orvex_RouteChange", "Begin", 1u, 2u, 3u, 4u);
  logging::Probe("Orvex_RouteChange", "End");
  logging::TraceCode(553912341, 2, 0, 0, 9);

  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, TraceEvent::Kind::Code);
  EXPECT_EQ(events[0].code, 0x21040809u);
  EXPECT_EQ(events[0].arguments[0], rateBits);
  EXPECT_EQ(events[1].kind, TraceEvent::Kind::Probe);
  EXPECT_EQ(events[1].provider, "Orvex_RouteChange");
  EXPECT_EQ(events[1].name, "Begin");
  EXPECT_EQ(events[1].argumentCount, 4u);
  EXPECT_EQ(events[1].arguments, (std::array<std::uint64_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(events[2].name, "End");
  EXPECT_EQ(events[2].argumentCount, 0u);
  EXPECT_EQ(events[3].arguments, (std::array<std::uint64_t, 4>{2, 0, 0, 9}));
  EXPECT_EQ(recorder.Codes(), (std::vector<std::uint32_t>{0x21040809u, 553912341u}));
  EXPECT_EQ(recorder.CountProbe("Orvex_RouteChange", "Begin"), 1u);
  EXPECT_EQ(recorder.CountProbe("Other", "Begin"), 0u);

  recorder.Clear();
  logging::TraceCode(0x2B040820);
  EXPECT_EQ(recorder.Codes(), (std::vector<std::uint32_t>{0x2B040820u}));
}

TEST(Trace, ConcurrentTracersLoseNothingAndNeverAllocate) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  logging::TraceRecorder recorder;
  std::vector<std::thread> threads;
  // Sized before any thread starts, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::size_t> allocations(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Counting begins inside the thread body, leaving the vector growth in emplace_back outside
      // the measured stretch.
      countingheap::Begin();
      for (int i = 0; i < kEach; ++i) {
        logging::TraceCode(1000 + t, static_cast<std::uint64_t>(i));
        logging::Probe("AggregateDevice_IOProc", "DSPDone");
      }
      allocations[t] = countingheap::End();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(allocations[t], 0u) << "thread " << t;

  // Threads may interleave freely, but each one's events must keep their order. An event with code
  // 1003 has to carry next[3], which then goes up by one, so a lost, repeated or swapped event
  // breaks the match.
  std::vector<int> next(kThreads, 0);
  for (const TraceEvent& event : recorder.Events()) {
    if (event.kind != TraceEvent::Kind::Code) continue;
    const int t = static_cast<int>(event.code) - 1000;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(event.arguments[0], static_cast<std::uint64_t>(next[t]++));
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kEach);
  EXPECT_EQ(recorder.CountProbe("AggregateDevice_IOProc", "DSPDone"),
            static_cast<std::size_t>(kThreads * kEach));
  // 8 threads times 500 rounds times 2 events is 8000, all of which must fit in the ring for this
  // to hold.
  EXPECT_EQ(recorder.Dropped(), 0u);
}

TEST(Trace, OverflowKeepsTheNewestAndCountsTheRest) {
  logging::TraceRecorder recorder;
  const std::size_t total = logging::TraceRecorder::kRingSize + 100;
  for (std::size_t i = 0; i < total; ++i) logging::TraceCode(7, i);
  const auto events = recorder.Events();
  ASSERT_EQ(events.size(), logging::TraceRecorder::kRingSize);
  // Events 0 to 99 were pushed out by the last 100, so the oldest survivor carries 100.
  EXPECT_EQ(events.front().arguments[0], 100u);
  EXPECT_EQ(events.back().arguments[0], total - 1);
  EXPECT_EQ(recorder.Dropped(), 100u);
}

}  // namespace
