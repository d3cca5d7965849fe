/*
 * Checks the ox utility helpers, from the exception barrier and throwing macros to Option, Oath,
 * guards, arithmetic, weak pointers and the dispatch holder. The fixture redirects the preferences
 * and starts logging once per suite, then gives each test its own capture sink. A test provokes a
 * helper and compares the exception it raises with the log lines left in the sink, so wording,
 * order and number of lines all matter. Table tests clear the sink before each case, as leftovers
 * would be counted against the next one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestSupport.h"
#include "corvail/CorvailTypes.h"
#include "log/CaptureSink.h"
#include "utilities/DispatchObjectHolder.h"
#include "utilities/Option.h"
#include "utilities/StandardUtilities.h"

namespace {

using corvail::FourCC;

// The message after the "%25s:%-5d " prefix (a longer file name widens it).
std::string Text(const logging::Record& record) { return record.message.substr(record.message.find(':') + 7); }

// Keeps the order of the records, so comparing the result with a full list also proves that
// nothing else was logged. Text skips 7 characters from the first colon: the colon itself, 5 for
// the padded line number and 1 space.
std::vector<std::string> Lines(const logging::CaptureSink& sink) {
  std::vector<std::string> lines;
  for (const auto& record : sink.Records()) lines.push_back(Text(record));
  return lines;
}

class StandardUtilitiesTest : public ::testing::Test {
 protected:
  // The folder is made before logging starts, so that any preference read during initialization
  // looks there and not at the user's own settings.
  static void SetUpTestSuite() {
    sPreferences = new oxtest::TemporaryPreferences();
    ox::InitializeLogging();
  }
  // Deleting the object points the preferences back and removes the folder, so it has to wait
  // until the suite's last test is done.
  static void TearDownTestSuite() { delete sPreferences; }
  // GoogleTest builds a new fixture object per test, so no record carries over from one test to
  // another.
  void SetUp() override { sink = std::make_unique<logging::CaptureSink>(); }

  // Static because the suite-level functions run without a fixture object.
  static oxtest::TemporaryPreferences* sPreferences;
  std::unique_ptr<logging::CaptureSink> sink;
};
oxtest::TemporaryPreferences* StandardUtilitiesTest::sPreferences = nullptr;

TEST_F(StandardUtilitiesTest, BarrierLogsWhatItCaughtAndReturns) {
  // A path is cut to its last component, so "/src/hal/HP_Object.cpp" logs as "HP_Object.cpp:73",
  // while an empty name leaves ":73". The status is written as a signed decimal and not as four
  // characters: 'nope' is 0x6E6F7065, hence 1852797029.
  const struct {
    const char* name;
    std::function<void()> operation;
    const char* file;
    const char* line;
  } cases[] = {
      {"VLException", [] { throw ox::VLException(static_cast<int32_t>(FourCC("nope"))); }, "",
       "VLException caught by ExceptionBarrier: 1852797029 (:73)."},
      {"VLException with a path", [] { throw ox::VLException(-1); }, "/src/hal/HP_Object.cpp",
       "VLException caught by ExceptionBarrier: -1 (HP_Object.cpp:73)."},
      {"standard", [] { throw std::runtime_error("x"); }, "",
       "Standard Library exception caught by ExceptionBarrier: x (:73)."},
      {"unknown", [] { throw 7; }, "", "Unknown exception caught by ExceptionBarrier (:73)."},
  };
  for (const auto& c : cases) {
    sink->Clear();
    ox::ExceptionBarrier(c.operation, c.file, 73);
    // An assertion rather than an expectation, because the next lines index the first record and
    // must not run on an empty sink.
    ASSERT_EQ(sink->Count(), 1u) << c.name;
    EXPECT_EQ(Text(sink->Records()[0]), c.line) << c.name;
    EXPECT_EQ(sink->Records()[0].category, "ox_utils ");
    EXPECT_EQ(sink->Records()[0].type, logging::Type::Error);
  }
  sink->Clear();
  ox::ExceptionBarrier([] {}, "", 1);
  EXPECT_EQ(sink->Count(), 0u);
}

// The fallback is an empty value of the operation's return type, so a caller cannot tell a caught
// exception from an operation that really returned "". Only the log differs: one line for the two
// calls.
TEST_F(StandardUtilitiesTest, BarrierValueFormYieldsValueOrEmpty) {
  EXPECT_EQ(ox::ExceptionBarrier([] { return std::string("made"); }, "", 1), "made");
  EXPECT_EQ(ox::ExceptionBarrier([]() -> std::string { throw ox::VLException(1); }, "", 2), "");
  EXPECT_EQ(sink->Count(), 1u);
}

TEST_F(StandardUtilitiesTest, ThrowSitesLogTheirLineBeforeThrowing) {
  // The macros print their argument as it is spelled in the source, so the names theResult and
  // device are part of the expected lines below. Renaming either variable means changing those
  // strings too.
  const int32_t theResult = static_cast<int32_t>(FourCC("!siz"));
  const char* device = nullptr;
  // The log line and the exception carry different text. The log gets the formatted message, "bad
  // rate 3", while what() keeps the raw format "bad %s %u". A VLException has the fixed text
  // "VLException" and tells its cause through the status.
  const struct {
    const char* name;
    std::function<void()> site;
    const char* line;
    const char* what;
    int32_t status;  // of a VLException, else 0
  } cases[] = {
      {"condition", [] { OX_THROW_IF(ox::kLogArea_Utilities, true, std::range_error, "bad %s %u", "rate", 3u); },
       "EXCEPTION (std::range_error): \"bad rate 3\"", "bad %s %u", 0},
      {"null check", [&] { OX_THROW_IF_NULL(ox::kLogArea_Utilities, device, std::runtime_error, "no device"); },
       "EXCEPTION (std::runtime_error) [device is NULL]: \"no device\"", "no device", 0},
      {"status constant",
       [] { OX_THROW_STATUS_IF(ox::kLogArea_Utilities, true, kCorvailHardwareUnknownPropertyError, "who is %d", 5); },
       "EXCEPTION (kCorvailHardwareUnknownPropertyError): \"who is 5\"", "VLException", static_cast<int32_t>(FourCC("who?"))},
      {"status null check",
       [&] { OX_THROW_STATUS_IF_NULL(ox::kLogArea_Utilities, device, kCorvailHardwareBadDeviceError, "gone"); },
       "EXCEPTION (kCorvailHardwareBadDeviceError) [device is NULL]: \"gone\"", "VLException", static_cast<int32_t>(FourCC("!dev"))},
      {"status variable", [&] { OX_THROW_IF_ERROR(ox::kLogArea_Utilities, theResult, "size"); },
       "EXCEPTION (theResult) [error theResult is an error]: \"size\"", "VLException",
       static_cast<int32_t>(FourCC("!siz"))},
      {"precondition", [] { OX_PRECONDITION(ox::kLogArea_Utilities, false); },
       "PRECONDITION FAILURE (std::logic_error).", "Precondition failure.", 0},
      {"postcondition", [] { OX_POSTCONDITION(ox::kLogArea_Utilities, false); },
       "POSTCONDITION FAILURE (std::logic_error).", "Postcondition failure.", 0},
      {"invariant", [] { OX_INVARIANT(ox::kLogArea_Utilities, false); }, "INVARIANT FAILURE (std::logic_error).",
       "Invariant failure.", 0},
  };
  for (const auto& c : cases) {
    sink->Clear();
    try {
      c.site();
      ADD_FAILURE() << c.name << " did not throw";
    } catch (const ox::VLException& e) {
      EXPECT_EQ(e.GetStatus(), c.status) << c.name;
      EXPECT_STREQ(e.what(), c.what) << c.name;
    } catch (const std::exception& e) {
      // A status of 0 marks the cases that expect a standard exception, so a status case ending up
      // in this handler fails here.
      EXPECT_EQ(c.status, 0) << c.name;
      EXPECT_STREQ(e.what(), c.what) << c.name;
    }
    // Comparing with a one-element list proves that a throw site logs exactly once.
    EXPECT_EQ(Lines(*sink), std::vector<std::string>{c.line}) << c.name;
  }
}

// The 600-character detail and the long member name make a line that a 512-byte buffer, for
// example, would cut. The closing quote after the detail shows that the end survived.
TEST_F(StandardUtilitiesTest, LongLinesAreWrittenWhole) {
  const std::string detail(600, 'd');
  struct Owner {
    const char* theDeviceThatWasLookedUpByItsIdentifierInTheRegistry = nullptr;
  } owner;
  EXPECT_THROW(OX_THROW_STATUS_IF_NULL(ox::kLogArea_Utilities, owner.theDeviceThatWasLookedUpByItsIdentifierInTheRegistry,
                                       kCorvailHardwareUnsupportedOperationError, "no device: %s", detail.c_str()),
               ox::VLException);
  EXPECT_EQ(Lines(*sink), std::vector<std::string>{
                              "EXCEPTION (kCorvailHardwareUnsupportedOperationError) "
                              "[owner.theDeviceThatWasLookedUpByItsIdentifierInTheRegistry is NULL]: \"no device: " +
                              detail + "\""});
}

TEST_F(StandardUtilitiesTest, AssertionsLogAndCarryOn) {
  const int32_t status = 5;
  // Three assertions in a row show that a failed one neither throws nor returns. The true
  // condition stays silent, so two lines are expected. OX_ASSERT_NOERR fails on the non-zero
  // status and logs the variable's name, not its value 5.
  OX_ASSERT(ox::kLogArea_Utilities, 1 + 1 == 3, "Could not take %s.", "the lock");
  OX_ASSERT(ox::kLogArea_Utilities, true, "never");
  OX_ASSERT_NOERR(ox::kLogArea_Utilities, status, "write failed");
  EXPECT_EQ(Lines(*sink), (std::vector<std::string>{"ASSERTION FAILURE: \"Could not take the lock.\"",
                                                     "ASSERTION FAILURE (status): \"write failed\""}));
}

TEST_F(StandardUtilitiesTest, OptionReadsAndSetsOnlyAsAllowed) {
  ox::Option<uint32_t> empty;
  // The inner handler checks the message and rethrows, so a single call to Value() proves both the
  // text and the exception type.
  EXPECT_THROW(
      {
        try {
          (void)empty.Value();
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "Precondition failure.");
          throw;
        }
      },
      std::logic_error);
  EXPECT_EQ(Lines(*sink), std::vector<std::string>{"PRECONDITION FAILURE (std::logic_error)."});

  ox::Option<uint32_t> engaged;
  engaged.SetValue(4);
  // SetValue works once only. The refused second call must leave the first value, 4, untouched.
  EXPECT_THROW(engaged.SetValue(5), std::logic_error);
  EXPECT_EQ(engaged.Value(), 4u);
}

TEST_F(StandardUtilitiesTest, OptionEquality) {
  using Vector = std::vector<int>;
  const ox::Option<Vector> none;
  const ox::Option<Vector> a(Vector{1, 2});
  const ox::Option<Vector> same(Vector{1, 2});
  const ox::Option<Vector> longer(Vector{1, 2, 3});
  // Two empty options are equal, and an empty one differs from any that holds a value.
  EXPECT_EQ(none, ox::Option<Vector>());
  EXPECT_NE(none, a);
  EXPECT_EQ(a, same);
  EXPECT_NE(a, longer);
  ox::Option<Vector> copy(a);
  // Assignment may replace a value that is already held, where SetValue would throw.
  copy = longer;
  EXPECT_EQ(copy, longer);
}

TEST_F(StandardUtilitiesTest, OathRunsItsFunctionOnceAndReportsABrokenContract) {
  const char* kBroken =
      "Contract broken: object initialized to require a call to Fulfill, but no call was made. Manually executing "
      "Fulfill to avoid breaking the oath.";
  // The function runs exactly once on every path: on the first Fulfill, or else in the destructor.
  // A line is logged only when fulfilment was required and did not happen.
  const struct {
    const char* name;
    bool requires;
    bool fulfil;
    std::vector<std::string> lines;
  } cases[] = {
      {"required, not fulfilled", true, false, {kBroken}},
      {"not required, not fulfilled", false, false, {}},
      {"required, fulfilled", true, true, {}},
  };
  for (const auto& c : cases) {
    sink->Clear();
    int runs = 0;
    {
      // The inner block ends the oath's life before the counter is checked, so a run made by the
      // destructor is included.
      ox::Oath oath(c.requires, [&runs] { ++runs; });
      if (c.fulfil) {
        oath.Fulfill();
        // The second call must do nothing, otherwise runs would be 2.
        oath.Fulfill();
      }
    }
    EXPECT_EQ(runs, 1) << c.name;
    EXPECT_EQ(Lines(*sink), c.lines) << c.name;
  }
  // The last table case cleared the sink and logged nothing, so the record counted next belongs to
  // the following oath alone.
  ASSERT_EQ(sink->Count(), 0u);
  { ox::Oath oath(true, [] {}); }
  ASSERT_EQ(sink->Count(), 1u);
  // A broken oath is logged at the default level and not as an error, since the function was still
  // run.
  EXPECT_EQ(sink->Records()[0].type, logging::Type::Default);
}

// The function runs inside the destructor, where an escaping exception would end the program
// through std::terminate. An ExceptionBarrier therefore catches it and leaves one log line.
TEST_F(StandardUtilitiesTest, OathFunctionThrowingOnDestructionIsContained) {
  { ox::Oath oath(false, [] { throw std::runtime_error("late"); }); }
  ASSERT_EQ(sink->Count(), 1u);
  // Only the start of the line is compared, because the place of the barrier call follows the
  // parenthesis and shifts with edits to its file.
  EXPECT_EQ(Text(sink->Records()[0]).rfind("Standard Library exception caught by ExceptionBarrier: late (:", 0), 0u);
}

TEST_F(StandardUtilitiesTest, OathRefusesAnEmptyFunction) {
  // A nullptr turns into an empty std::function, which is refused at construction instead of
  // failing later in the destructor.
  EXPECT_THROW(ox::Oath(true, nullptr), std::logic_error);
  EXPECT_EQ(Lines(*sink),
            std::vector<std::string>{"EXCEPTION (std::logic_error) [inFunction is NULL]: \"inFunction is a nullptr.\""});
}

TEST_F(StandardUtilitiesTest, ScopeFailGuardRollsBackOnlyWhenLeftByAnException) {
  int rollbacks = 0;
  { ox::ScopeFailGuard guard([&rollbacks] { ++rollbacks; }); }
  EXPECT_EQ(rollbacks, 0);
  try {
    ox::ScopeFailGuard guard([&rollbacks] { ++rollbacks; });
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(rollbacks, 1);
  // A guard made while an exception is already in flight (in a destructor) does not fire.
  struct Unwinder {
    int* count;
    // Runs while the thrown 1 is unwinding, so an exception is in flight during the guard's whole
    // life. The guard's own scope still ends normally, so merely asking whether an exception is
    // active would wrongly roll back.
    ~Unwinder() {
      ox::ScopeFailGuard guard([this] { ++*count; });
    }
  };
  try {
    Unwinder unwinder{&rollbacks};
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(rollbacks, 1);
}

TEST_F(StandardUtilitiesTest, ClampChoosesOneOfItsThreeArguments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The order is minimum, value, maximum, unlike std::clamp, which takes the value first. Here 5
  // is cut to the maximum 1.
  EXPECT_EQ(ox::clamp(0.0, 5.0, 1.0), 1.0);
  EXPECT_EQ(ox::clamp(0.0, -1.0, 1.0), 0.0);
  EXPECT_EQ(ox::clamp(0.0, 0.5, 1.0), 0.5);
  EXPECT_EQ(ox::clamp(0.0f, 2.0f, 1.0f), 1.0f);
  // NaN compares false with both bounds and comes back as it is, so a caller has to check for it
  // separately.
  EXPECT_TRUE(std::isnan(ox::clamp(0.0, nan, 1.0)));
  EXPECT_THROW(ox::clamp(1.0, 0.5, 0.0), std::invalid_argument);
  EXPECT_EQ(Lines(*sink),
            std::vector<std::string>{"EXCEPTION (std::invalid_argument): \"clamp() requires that maxVal >= minVal.\""});
}

TEST_F(StandardUtilitiesTest, CheckedArithmeticRefusesOverflow) {
  // 65535 * 65537 is exactly 4294967295, the largest 32-bit value. 65536 * 65536 below is one more
  // and would wrap to 0.
  EXPECT_EQ(ox::CheckedMultiply(65535, 65537), 4294967295u);
  EXPECT_EQ(ox::CheckedAdd(4294967295u, 0), 4294967295u);
  const struct {
    std::function<uint32_t()> operation;
    const char* what;
  } failures[] = {
      {[] { return ox::CheckedMultiply(65536, 65536); }, "arithmetic multiplication overflow"},
      {[] { return ox::CheckedAdd(4294967295u, 1); }, "arithmetic addition overflow"},
  };
  for (const auto& f : failures) {
    try {
      f.operation();
      ADD_FAILURE() << f.what;
    } catch (const std::overflow_error& e) {
      EXPECT_STREQ(e.what(), f.what);
    }
  }
  // Overflow is reported by the exception alone; nothing is logged.
  EXPECT_EQ(sink->Count(), 0u);
}

TEST_F(StandardUtilitiesTest, LockWeakPtrFailsWithTheCallersMessage) {
  std::weak_ptr<int> expired;
  {
    auto owner = std::make_shared<int>(1);
    expired = owner;
    EXPECT_EQ(*ox::LockWeakPtr(expired), 1);
  }
  const struct {
    const char* message;
    const char* what;
  } cases[] = {{"No device", "No device"}, {nullptr, "Could not lock weak ptr"}};
  for (const auto& c : cases) {
    sink->Clear();
    try {
      ox::LockWeakPtr(expired, c.message);
      ADD_FAILURE();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.what);
    }
    // The line holds the source text of the message expression, so it is the same for both cases
    // and only what() tells them apart.
    EXPECT_EQ(Lines(*sink), std::vector<std::string>{
                                "EXCEPTION (std::runtime_error): errorMessage ? errorMessage : \"Could not lock weak ptr\""});
  }
}

TEST_F(StandardUtilitiesTest, LockWeakPtrListLocksAllOrNothing) {
  auto a = std::make_shared<int>(1);
  auto b = std::make_shared<int>(2);
  std::vector<std::weak_ptr<int>> list{a, b};
  {
    const auto locked = ox::LockWeakPtrList(list);
    ASSERT_EQ(locked.size(), 2u);
    EXPECT_EQ(*locked[0], 1);
    EXPECT_EQ(*locked[1], 2);
  }
  // The block above must have ended first: locked owned b as well, and the weak pointer would not
  // expire while it lived. With b gone the whole call throws, although a could still be locked.
  b.reset();
  EXPECT_THROW(ox::LockWeakPtrList(list), std::runtime_error);
}

TEST_F(StandardUtilitiesTest, SharedFromThisFindsTheOwner) {
  struct Node : std::enable_shared_from_this<Node> {};
  auto owned = std::make_shared<Node>();
  EXPECT_EQ(ox::SharedFromThis(owned.get()), owned);
  // No shared pointer owns this node, so there is nothing to share and std::bad_weak_ptr results.
  // A null pointer is refused earlier, as a std::logic_error.
  Node loose;
  EXPECT_THROW(ox::SharedFromThis(&loose), std::bad_weak_ptr);
  EXPECT_THROW(ox::SharedFromThis(static_cast<Node*>(nullptr)), std::logic_error);
}

}  // namespace

namespace {

TEST(DispatchObjectHolder, FieldIsClearedBeforeTheObjectGoesAway) {
  struct Watched;
  // A local class cannot use the test's automatic variables, so its destructor reaches the holder
  // and reports back through statics.
  static ox::DispatchObjectHolder<Watched>* sHolder = nullptr;
  static bool sSawEmptyField = false;
  struct Watched {
    // Runs while the holder drops its object. The holder must already test as empty here, so that
    // code called from the destructor cannot reach a half-destroyed object through it.
    ~Watched() { sSawEmptyField = sHolder != nullptr && !*sHolder; }
  };
  ox::DispatchObjectHolder<Watched> holder(std::make_shared<Watched>());
  sHolder = &holder;
  holder.Release();
  EXPECT_TRUE(sSawEmptyField);
  holder.Release();  // nothing held: nothing happens
  // The static outlives this test, and the second object's destructor below would otherwise look
  // at the first holder.
  sHolder = nullptr;

  std::weak_ptr<Watched> watch;
  {
    ox::DispatchObjectHolder<Watched> scoped(std::make_shared<Watched>());
    // A weak pointer does not keep the object alive, so its expiry after the block proves that the
    // holder's destructor released the object.
    watch = scoped.Get();
  }
  EXPECT_TRUE(watch.expired());
}

}  // namespace
