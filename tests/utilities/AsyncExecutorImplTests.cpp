// Linked with the counting heap, which replaces the program's allocation functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "LogTexts.h"
#include "TestSupport.h"
#include "ThreadsTestSupport.h"
#include "galdur/PoolAllocator.h"
#include "log/CaptureSink.h"
#include "utilities/AsyncExecutorImpl.h"
#include "utilities/Log.h"

namespace {

using ox::AsyncExecutorImpl;

class AsyncExecutorTest : public ::testing::Test {
 protected:
  // Scopes subscribe to their trace keys once per process, so they are made once.
  static void SetUpTestSuite() {
    // The initialiser of a function-local static runs once, even if the suite is set up again. The
    // temporary preferences live only inside it, so the scopes must keep the threshold they got at
    // creation. "tracequiet" is given no value, which leaves sQuiet at 3, while "minutiae" puts
    // sLoud at 6.
    static const bool made = [] {
      oxtest::TemporaryPreferences preferences;
      preferences.WriteDomain("oxtest.executor", {{"traceloud", oxtest::Text("minutiae")}});
      sQuiet = ox::LogScope::Create("ox_quiet ", "oxtest.executor", "tracequiet");
      sLoud = ox::LogScope::Create("ox_loud  ", "oxtest.executor", "traceloud");
      return true;
    }();
    (void)made;
    AsyncExecutorImpl::InitializeShared();
  }
  // Every handle logs its debug lines: a case counts only its scope's records (oxtest::RecordsOf),
  // whatever the process's other threads log meanwhile.
  void SetUp() override { logging::SetConfiguration("*=debug"); }
  void TearDown() override { logging::SetConfiguration(""); }

  static const ox::LogScope* sQuiet;  // threshold 3
  static const ox::LogScope* sLoud;   // threshold 6
};
const ox::LogScope* AsyncExecutorTest::sQuiet = nullptr;
const ox::LogScope* AsyncExecutorTest::sLoud = nullptr;

// Sends one line per row and checks three things: whether it was written, with which record type,
// and that its text turned up on the scope's own handle alone.
TEST_F(AsyncExecutorTest, PriorityChoosesWhetherAndHowTheLineIsWritten) {
  ASSERT_EQ(sLoud->Threshold(), 6);
  ASSERT_EQ(sQuiet->Threshold(), 3);
  // Priorities 1 to 7 are known and pass when they are not above the scope's threshold: 6 is
  // dropped at threshold 3 and written at 6, and 7 is dropped even by the loud scope. 0 and 8 lie
  // outside the range and give the unknown-priority line as an error; 8 does so although it is
  // above the threshold of 6.
  const struct {
    int32_t priority;
    bool loud;
    bool written;
    logging::Type type;
    bool unknown;  // the unknown-priority line instead of the text
  } cases[] = {
      {1, false, true, logging::Type::Error, false},   {2, false, true, logging::Type::Default, false},
      {3, false, true, logging::Type::Default, false}, {4, false, true, logging::Type::Info, false},
      {5, false, true, logging::Type::Debug, false},   {6, false, false, logging::Type::Debug, false},
      {6, true, true, logging::Type::Debug, false},    {7, true, false, logging::Type::Debug, false},
      {0, false, true, logging::Type::Error, true},    {8, true, true, logging::Type::Error, true},
  };
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    const ox::LogScope* scope = c.loud ? sLoud : sQuiet;
    AsyncExecutorImpl::Shared()->SendMsg(c.priority, scope, "Caller.cpp", 42, "Run", "value %d of %s", 5, "five");
    // The line is written on the executor's thread, so the records may be read only after a flush.
    ASSERT_TRUE(oxtest::FlushExecutor());
    const std::string expected = c.unknown
                                     ? "AsyncExecutorImpl::SendMsg unknown priority = " + std::to_string(c.priority)
                                     : "Caller.cpp:42:Run: value 5 of five";
    const auto records = oxtest::RecordsOf(sink, scope->Handle());
    // Has to be an ASSERT, because records[0] is read below for the written rows.
    ASSERT_EQ(records.size(), c.written ? 1u : 0u) << "priority " << c.priority;
    // Searches the records of all handles, so a line that also landed on another handle would
    // raise the count to 2.
    const auto all = sink.Records();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [&](const logging::Record& r) { return r.message.find(expected) != std::string::npos; }),
              c.written ? 1 : 0)
        << "priority " << c.priority << ": on no other handle";
    if (!c.written) continue;
    EXPECT_EQ(records[0].type, c.type) << "priority " << c.priority;
    EXPECT_NE(records[0].message.find(expected), std::string::npos) << records[0].message;
  }
}

TEST_F(AsyncExecutorTest, AFilePassedWithItsPathShowsItsNameOnly) {
  logging::CaptureSink sink;
  AsyncExecutorImpl::Shared()->SendMsg(3, sQuiet, "/home/builder/orvex/src/aggregate/Caller.cpp", 42, "Run", "text");
  ASSERT_TRUE(oxtest::FlushExecutor());
  const auto records = oxtest::RecordsOf(sink, sQuiet->Handle());
  ASSERT_EQ(records.size(), 1u);
  // The blank before the name matters: with any folder left in front, a slash would stand there
  // instead.
  EXPECT_NE(records[0].message.find(" Caller.cpp:42:Run: text"), std::string::npos) << records[0].message;
  EXPECT_EQ(records[0].message.find("/home/builder"), std::string::npos) << records[0].message;
}

TEST_F(AsyncExecutorTest, TextIsCutTo255Characters) {
  logging::CaptureSink sink;
  const std::string text(300, 'x');
  AsyncExecutorImpl::Shared()->SendMsg(1, sQuiet, "", 0, "", "%s", text.c_str());
  ASSERT_TRUE(oxtest::FlushExecutor());
  const auto records = oxtest::RecordsOf(sink, sQuiet->Handle());
  ASSERT_EQ(records.size(), 1u);
  const std::string message = records[0].message;
  // Of the 300 characters 45 must go. The ": " in front makes the check exact: with 256 kept, an x
  // would stand where the blank is expected, and with 254 the tail would be too short to match.
  const std::string tail = ": " + std::string(255, 'x');
  ASSERT_GE(message.size(), tail.size());
  EXPECT_EQ(message.substr(message.size() - tail.size()), tail);
}

// Every message goes back to the realtime pool once performed, a throwing one included.
TEST_F(AsyncExecutorTest, AsyncRunsOnTheExecutorThreadAndGivesItsBlockBack) {
  ASSERT_TRUE(oxtest::FlushExecutor());
  ASSERT_TRUE(oxtest::FlushExecutor());  // the first flush's block is back by now
  const std::size_t inUseBefore = galdur::SharedPool().BlocksInUse();  // the last flush's, maybe
  // Written on the executor's thread and read here without a lock; waiting on the future below
  // orders the two.
  std::thread::id ranOn;
  AsyncExecutorImpl::Shared()->Async([&] { ranOn = std::this_thread::get_id(); });
  // If a throwing message kept its block, these three would raise the count by three, more than
  // the bound at the end allows.
  for (int i = 0; i < 3; ++i) AsyncExecutorImpl::Shared()->Async([] { throw std::runtime_error("from async"); });
  // Priority 7 is above the quiet threshold of 3, so this covers a message that ends without a
  // line.
  AsyncExecutorImpl::Shared()->SendMsg(7, sQuiet, "", 0, "", "never written");
  std::size_t inUseDuring = 0;
  std::promise<void> done;
  // The count is taken inside the last message, when the ones queued before it should be done and
  // its own block is still out.
  AsyncExecutorImpl::Shared()->Async([&] {
    inUseDuring = galdur::SharedPool().BlocksInUse();
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(oxtest::kPatience), std::future_status::ready);
  // A default-made id stands for no thread, so this shows that the first callback ran at all.
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // With one block of the last flush still out at the start, the bound is 2; three lost blocks and
  // the current one would come to at least 3 even after that flush block is back.
  EXPECT_LE(inUseDuring, inUseBefore + 1);  // only the message being performed
}

}  // namespace
