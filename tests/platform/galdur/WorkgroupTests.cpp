/*
 * Drives workgroup intervals through their reference counting, the order their calls must keep,
 * and the limit on how many may be live. An interval starts with one reference and stops being
 * recognised when the last is released, while the default one survives a release. Start, Update
 * and Finish form one cycle; Join and Leave are tracked per thread and may happen outside it. The
 * limit test counts on no interval being left over in the process, so each test releases what it
 * creates.
 */
#include "galdur/Workgroup.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(GaldurWorkgroup, HandlesAreNeverNullAndOnlyIssuedOnesAreRecognised) {
  galdur::WorkgroupInterval* interval =
      galdur::WorkgroupInterval::Create("OXT Audio IO workgroup interval", "quarnell.corvail.hal.iothread");
  ASSERT_NE(interval, nullptr);
  EXPECT_EQ(interval->Name(), "OXT Audio IO workgroup interval");
  EXPECT_EQ(interval->WorkloadIdentifier(), "quarnell.corvail.hal.iothread");
  EXPECT_FALSE(interval->IsDefault());
  ASSERT_NE(galdur::WorkgroupInterval::Default(), nullptr);
  EXPECT_TRUE(galdur::WorkgroupInterval::Default()->IsDefault());

  int unrelated = 0;
  EXPECT_TRUE(galdur::WorkgroupInterval::IsIssued(interval));
  EXPECT_TRUE(galdur::WorkgroupInterval::IsIssued(galdur::WorkgroupInterval::Default()));
  EXPECT_FALSE(galdur::WorkgroupInterval::IsIssued(&unrelated));
  EXPECT_FALSE(galdur::WorkgroupInterval::IsIssued(nullptr));

  interval->Retain();
  interval->Release();
  EXPECT_TRUE(galdur::WorkgroupInterval::IsIssued(interval)) << "one reference is left";
  // Kept as a bare address: after the last release it may be looked up but not dereferenced.
  const void* gone = interval;
  interval->Release();
  EXPECT_FALSE(galdur::WorkgroupInterval::IsIssued(gone));
  galdur::WorkgroupInterval::Default()->Release();  // does nothing to the default
  EXPECT_TRUE(galdur::WorkgroupInterval::IsIssued(galdur::WorkgroupInterval::Default()));
}

TEST(GaldurWorkgroup, IntervalAndJoinCallsCheckTheirOrder) {
  galdur::WorkgroupInterval* interval = galdur::WorkgroupInterval::Create("io", "work");
  using galdur::WorkgroupInterval;
  struct Step {
    const char* what;
    int (*call)(WorkgroupInterval&);
    int expected;
  };
  // The steps share one interval, so their order is part of the test. A refused call must not
  // disturb the next: Start(100, 50) fails and Start(100, 200) still succeeds, and the refused
  // Update(99) leaves the way open for Update(300).
  const Step steps[] = {
      {"finish before start", [](WorkgroupInterval& w) { return w.Finish(); }, galdur::kWorkgroupNotStarted},
      {"update before start", [](WorkgroupInterval& w) { return w.Update(10); }, galdur::kWorkgroupNotStarted},
      {"deadline before start", [](WorkgroupInterval& w) { return w.Start(100, 50); }, galdur::kWorkgroupBadDeadline},
      {"start", [](WorkgroupInterval& w) { return w.Start(100, 200); }, galdur::kWorkgroupOK},
      {"start again", [](WorkgroupInterval& w) { return w.Start(150, 250); }, galdur::kWorkgroupAlreadyStarted},
      {"update backwards", [](WorkgroupInterval& w) { return w.Update(99); }, galdur::kWorkgroupBadDeadline},
      {"update", [](WorkgroupInterval& w) { return w.Update(300); }, galdur::kWorkgroupOK},
      {"finish", [](WorkgroupInterval& w) { return w.Finish(); }, galdur::kWorkgroupOK},
      {"finish again", [](WorkgroupInterval& w) { return w.Finish(); }, galdur::kWorkgroupNotStarted},
      {"leave unjoined", [](WorkgroupInterval& w) { return w.Leave(); }, galdur::kWorkgroupNotJoined},
      {"join", [](WorkgroupInterval& w) { return w.Join(); }, galdur::kWorkgroupOK},
      {"join again", [](WorkgroupInterval& w) { return w.Join(); }, galdur::kWorkgroupAlreadyJoined},
  };
  for (const Step& step : steps) EXPECT_EQ(step.call(*interval), step.expected) << step.what;
  // The deadline of 200 was moved to 300 by the one accepted update and outlasts Finish; the
  // second, refused Finish is not counted.
  EXPECT_EQ(interval->Deadline(), 300u);
  EXPECT_EQ(interval->FinishedIntervals(), 1u);

  std::thread other([&] {
    EXPECT_EQ(interval->Join(), galdur::kWorkgroupOK) << "membership is per thread";
    // The main thread is still a member from the last step of the table, hence two.
    EXPECT_EQ(interval->JoinedThreads(), 2);
    EXPECT_EQ(interval->Leave(), galdur::kWorkgroupOK);
  });
  other.join();
  EXPECT_EQ(interval->Leave(), galdur::kWorkgroupOK);
  EXPECT_EQ(interval->JoinedThreads(), 0);
  interval->Release();
}

}  // namespace

namespace {

TEST(GaldurWorkgroup, CreationIsRefusedAtTheLimitAndAllowedAgainAfterARelease) {
  std::vector<galdur::WorkgroupInterval*> made;
  while (galdur::WorkgroupInterval* interval = galdur::WorkgroupInterval::Create("io", "work")) {
    made.push_back(interval);
    // Stops the loop should creation never be refused.
    ASSERT_LE(made.size(), size_t{galdur::WorkgroupInterval::kMaxLiveIntervals});
  }
  EXPECT_EQ(made.size(), size_t{galdur::WorkgroupInterval::kMaxLiveIntervals});
  made.back()->Retain();
  made.back()->Release();
  EXPECT_EQ(galdur::WorkgroupInterval::Create("io", "work"), nullptr) << "a retain is not a new interval";
  made.back()->Release();
  // Its last reference is gone, so it must leave the list before the final loop releases what the
  // list holds.
  made.pop_back();
  galdur::WorkgroupInterval* again = galdur::WorkgroupInterval::Create("io", "work");
  ASSERT_NE(again, nullptr);
  made.push_back(again);
  for (galdur::WorkgroupInterval* interval : made) interval->Release();
}

}  // namespace
