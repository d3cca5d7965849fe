// A sanitizer's report ends a program of the address-sanitizer build with the sanitizers' own
// status, 70, which no program of the tree exits with by design: a memory fault in a run expected
// to fail does not pass as that failure. Elsewhere there is no report to end it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Kept from the optimiser: what the faults read and write is used.
volatile int sSink = 0;

void OverrunTheHeap() {
  char* const block = static_cast<char*>(std::malloc(8));
  std::memset(block, 0, 8);
  sSink = block[sSink + 8];
  std::free(block);
}

void OverflowASignedInt() {
  volatile int large = INT_MAX;
  sSink = large + 1;
}

void* volatile sLeaked = nullptr;

__attribute__((noinline)) void Leak() {
  sLeaked = std::malloc(64);
  sLeaked = nullptr;
}

void LeakAndExit() {
  Leak();
  std::exit(0);
}

TEST(SanitizerStatus, AReportEndsTheProgramWithTheSanitizersOwnStatus) {
  if (!kAddressSanitizer) GTEST_SKIP() << "built without the address sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OverrunTheHeap(), testing::ExitedWithCode(70), "heap-buffer-overflow");
  EXPECT_EXIT(OverflowASignedInt(), testing::ExitedWithCode(70), "signed integer overflow");
  EXPECT_EXIT(LeakAndExit(), testing::ExitedWithCode(70), "detected memory leaks");
}

}  // namespace
