/*
 * Exercises the logging utilities from preference value to written record: parsing a trace key
 * into a level, storing it as the threshold of an area's scope, choosing a scope for a log line
 * and letting the platform's configuration have the last word. Most cases write a preference
 * domain, reload it and look at a threshold or at the records a CaptureSink gathered. Thresholds
 * live as long as the process, so a case that depends on one sets it first, and several put the
 * default back afterwards.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"
#include "utilities/PreferenceSubscriptions.h"

namespace {

using ox::ChooseLogScope;

// Shares one set of temporary preferences and one start of logging among its tests. TearDown
// resets the platform configuration but not the thresholds, which carry over from test to test.
class LogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made before logging starts, so that the trace keys are read with the temporary preferences
    // already in place.
    sPreferences = new oxtest::TemporaryPreferences();
    ox::InitializeLogging();
  }
  static void TearDownTestSuite() {
    delete sPreferences;
    sPreferences = nullptr;
  }
  void TearDown() override { logging::SetConfiguration(""); }

  // Writes the trace keys as the only content of the domain and reloads them.
  static void SetTraceKeys(const std::map<std::string, TL::QB::ObjectRef>& values) {
    // The reload is done when ReloadAll returns, so callers check thresholds straight afterwards.
    // A key missing from the map keeps its old threshold; it does not go back to the default.
    sPreferences->WriteDomain("quarnell.corvail", values);
    ox::PreferenceSubscriptions::ReloadAll();
  }

  static oxtest::TemporaryPreferences* sPreferences;
};
oxtest::TemporaryPreferences* LogTest::sPreferences = nullptr;

TEST_F(LogTest, EveryAreaHasItsOwnNineCharacterScope) {
  std::set<std::string> categories;
  for (int32_t area = 0; area < ox::kLogAreaCount; ++area) {
    const ox::LogScope* scope = ChooseLogScope(area);
    // The nine characters include padding: "ox_utils " has eight and a blank.
    EXPECT_EQ(std::string(scope->Category()).size(), 9u) << scope->Category();
    EXPECT_EQ(std::string(scope->Category()).rfind("ox_", 0), 0u);
    EXPECT_EQ(scope->Subsystem(), "quarnell.corvail");
    EXPECT_EQ(scope->TraceKey().rfind("trace", 0), 0u);
    categories.insert(scope->Category());
  }
  // The set drops duplicates, so two areas sharing a category would leave 40 here.
  EXPECT_EQ(categories.size(), 41u);
  EXPECT_EQ(categories.count("ox_lstrst"), 0u);
  // Valid areas run from 0 to 40; one past the end and a negative number both get the fallback
  // scope.
  EXPECT_STREQ(ChooseLogScope(41)->Category(), "ox_lstrst");
  EXPECT_STREQ(ChooseLogScope(-1)->Category(), "ox_lstrst");
  EXPECT_STREQ(ChooseLogScope(ox::kLogArea_Utilities)->Category(), "ox_utils ");
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_TelephonySampleRate)->TraceKey(), "tracetelephonysamplerate");
}

TEST_F(LogTest, LineStartsWithFileAndLinePrefix) {
  logging::CaptureSink sink;
  // The log call must stay on the very next line, or the expected number is wrong.
  const int line = __LINE__ + 1;
  OX_LOG_ERROR(ox::kLogArea_Utilities, "value %d", 42);
  char expected[128];
  // The name is padded on the left to 25, which puts 13 blanks before the 12 characters of
  // "LogTests.cpp". The number is padded on the right to 5, so a three-digit one is followed by
  // two blanks and then the separating blank.
  std::snprintf(expected, sizeof(expected), "%25s:%-5d value 42", "LogTests.cpp", line);
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.Records()[0].message, expected);
  EXPECT_EQ(sink.Records()[0].type, logging::Type::Error);
}

TEST(LogSourceFileNameTest, KeepsOnlyTheFolderOfASplitClass) {
  // In these rows the folder directly above the file stays when it begins with a capital, as
  // PortManager does, and goes when it is lower case, as utilities does. A capital further up, as
  // in /Home, makes no difference.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/r/src/ports/PortManager/Updates.cpp", "PortManager/Updates.cpp"},
      {"/r/src/ports/PortManager.cpp", "PortManager.cpp"},
      {"/Home/src/utilities/Log.cpp", "Log.cpp"},
      {"Orvex_PlugIn/Deferred.cpp", "Orvex_PlugIn/Deferred.cpp"},
      {"/Log.cpp", "Log.cpp"},
      {"Log.cpp", "Log.cpp"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ox::SourceFileName(c.path), c.name) << c.path;
  // The first character is the O of the kept folder. The check also holds the function to being
  // constexpr: otherwise this would not compile.
  static_assert(ox::SourceFileName("/r/src/plugin/Orvex_PlugIn/Deferred.cpp")[0] == 'O', "worked out at compile time");
}

TEST_F(LogTest, ParseLogLevelTakesNumbersAndWords) {
  const QBTypeRef kData = QBDataCreate(kQBAllocatorDefault, nullptr, 0);
  // Tells cutting from rounding: 2.7 is cut to 2 and gives 3 + 2 = 5, where rounding would give 6.
  double fraction = 2.7;
  const TL::QB::ObjectRef kFloat(QBNumberCreate(kQBAllocatorDefault, kQBNumberFloat64Type, &fraction));
  // A number is added to the default level 3 and refused when the sum is below 1: -2 gives 1, -3
  // gives 0. Sums too large stop at INT32_MAX instead of wrapping. Text is either an exact level
  // word or a number read from its start, so "  1 more" gives 3 + 1 = 4. A refused value comes
  // back as level 0 with false.
  const struct {
    const char* name;
    TL::QB::ObjectRef value;
    int32_t level;
    bool ok;
  } cases[] = {
      {"number 0", oxtest::Number(0), 3, true},
      {"number 2", oxtest::Number(2), 5, true},
      {"number 3", oxtest::Number(3), 6, true},
      {"number -2", oxtest::Number(-2), 1, true},
      {"number -3", oxtest::Number(-3), 0, false},
      {"float 2.7", kFloat, 5, true},
      {"largest number", oxtest::Number(INT32_MAX), INT32_MAX, true},
      {"error", oxtest::Text("error"), 1, true},
      {"warning", oxtest::Text("warning"), 2, true},
      {"note", oxtest::Text("note"), 3, true},
      {"notice", oxtest::Text("notice"), 3, true},
      {"info", oxtest::Text("info"), 4, true},
      {"details", oxtest::Text("details"), 5, true},
      {"minutiae", oxtest::Text("minutiae"), 6, true},
      {"spew", oxtest::Text("spew"), 7, true},
      {"word case matters", oxtest::Text("Details"), 0, false},
      {"text -1", oxtest::Text("-1"), 2, true},
      {"text with blanks and tail", oxtest::Text("  1 more"), 4, true},
      {"text too large", oxtest::Text("99999999999"), INT32_MAX, true},
      {"other text", oxtest::Text("loud"), 0, false},
      {"boolean", oxtest::Boolean(true), 0, false},
      {"data", TL::QB::ObjectRef(kData), 0, false},
      {"nothing", TL::QB::ObjectRef(), 0, false},
  };
  for (const auto& c : cases) {
    const auto parsed = ox::ParseLogLevel(c.value.get());
    EXPECT_EQ(parsed.first, c.level) << c.name;
    EXPECT_EQ(parsed.second, c.ok) << c.name;
  }
}

TEST_F(LogTest, TraceKeysSetThresholdsAndInvalidValuesLeaveThem) {
  SetTraceKeys({{"traceroutingmanager", oxtest::Text("details")}, {"tracedsp", oxtest::Number(3)}});
  // Neither -3 nor a boolean is a usable level, so the first two areas keep the 5 and 6 of the
  // call before, while volume takes its new value in the same reload.
  SetTraceKeys({{"traceroutingmanager", oxtest::Number(-3)}, {"tracedsp", oxtest::Boolean(true)},
                {"tracevolume", oxtest::Text("minutiae")}});
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_RoutingManager)->Threshold(), 5);
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_DSP)->Threshold(), 6);
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_Volume)->Threshold(), 6);

  // A removed value leaves the old threshold in place.
  SetTraceKeys({});
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_Volume)->Threshold(), 6);
  // Since removing a key changes nothing, the default has to be restored by writing 0, which means
  // 3 + 0.
  SetTraceKeys({{"tracevolume", oxtest::Number(0)}, {"traceroutingmanager", oxtest::Number(0)},
                {"tracedsp", oxtest::Number(0)}});
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_Volume)->Threshold(), 3);
}

TEST_F(LogTest, HangUpSignalReloadsEditedTraceKeys) {
  // Written without a reload, so the new threshold can only arrive through the signal.
  sPreferences->WriteDomain("quarnell.corvail", {{"tracehaptics", oxtest::Text("minutiae")}});
  // By default SIGHUP ends a process, so the reload handling must already be installed when this
  // runs.
  ASSERT_EQ(kill(getpid(), SIGHUP), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The reload may finish after kill returns, hence the polling. The loop also ends after ten
  // seconds, so the check below is what tells success from a timeout.
  while (ChooseLogScope(ox::kLogArea_Haptics)->Threshold() != 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ChooseLogScope(ox::kLogArea_Haptics)->Threshold(), 6);
  SetTraceKeys({{"tracehaptics", oxtest::Number(0)}});
}

TEST_F(LogTest, LevelTestAndPlatformDecideWhetherALineIsWritten) {
  // The level test passes when the threshold reaches the level or, for 4 and 5, when the platform
  // has that type enabled: "note" is 3, yet level 4 passes with "info". Level 6 needs the
  // threshold itself, so "details" with "debug" fails at 6. Levels 2 and 3 pass even with the
  // threshold at 1. Passing is not enough for a record, because the platform must let the type
  // through as well: "minutiae" with "default" passes at 6 and writes nothing.
  const struct {
    const char* traceKey;   // of area 8
    const char* platform;   // enablement of its handle
    int32_t level;
    bool enabled;  // IsLogLevelEnabled
    bool written;
  } cases[] = {
      {"error", "default", 2, true, true},
      {"error", "default", 3, true, true},
      {"note", "default", 4, false, false},
      {"note", "info", 4, true, true},
      {"note", "info", 5, false, false},
      {"note", "debug", 5, true, true},
      {"details", "default", 4, true, false},  // the threshold alone does not get it written
      {"details", "default", 5, true, false},
      {"details", "debug", 6, false, false},
      {"minutiae", "debug", 6, true, true},
      {"minutiae", "default", 6, true, false},
      {"spew", "debug", 6, true, true},
  };
  for (const auto& c : cases) {
    SetTraceKeys({{"traceroutingmanager", oxtest::Text(c.traceKey)}});
    // Names one handle, without the blank that pads its category, so the other scopes keep the
    // platform's default.
    logging::SetConfiguration((std::string("quarnell.corvail:ox_rtmgr=") + c.platform).c_str());
    // Made after the reload, so that the single line below is what gets counted.
    logging::CaptureSink sink;
    const ox::LogScope* scope = ChooseLogScope(ox::kLogArea_RoutingManager);
    EXPECT_EQ(ox::IsLogLevelEnabled(c.level, scope), c.enabled) << c.traceKey << " " << c.platform << " " << c.level;
    OX_LOG(c.level, ox::kLogArea_RoutingManager, "line");
    EXPECT_EQ(sink.Count(), c.written ? 1u : 0u) << c.traceKey << " " << c.platform << " " << c.level;
  }
}

TEST_F(LogTest, SiteNamingSeveralAreasUsesTheHighestThreshold) {
  // The numbers are added to 3, and on a tie the area named first wins. 2/2/3 gives thresholds 5,
  // 5 and 6: the pair goes to the routing manager, the three to volume. 1/2/2 gives 4, 5 and 5, so
  // routing wins both times, the second time by standing before volume.
  const struct {
    int32_t first;   // trace key value (number) of area 8
    int32_t second;  // of area 34
    int32_t third;   // of area 38
    const char* twoAreas;
    const char* threeAreas;
  } cases[] = {
      {0, 0, 0, "ox_rtmgr ", "ox_rtmgr "},
      {0, 3, 0, "ox_routng", "ox_routng"},
      {3, 0, 0, "ox_rtmgr ", "ox_rtmgr "},
      {2, 2, 3, "ox_rtmgr ", "ox_volume"},
      {1, 2, 2, "ox_routng", "ox_routng"},
  };
  for (const auto& c : cases) {
    // All three keys are written for each row, since one left out would keep the threshold of the
    // row before.
    SetTraceKeys({{"traceroutingmanager", oxtest::Number(c.first)},
                  {"tracerouting", oxtest::Number(c.second)},
                  {"tracevolume", oxtest::Number(c.third)}});
    logging::CaptureSink sink;
    OX_LOG2(ox::kLogLevel_Note, ox::kLogArea_RoutingManager, ox::kLogArea_Routing, "two");
    OX_LOG3(ox::kLogLevel_Note, ox::kLogArea_RoutingManager, ox::kLogArea_Routing, ox::kLogArea_Volume, "three");
    const auto records = sink.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].category, c.twoAreas) << c.first << "/" << c.second;
    EXPECT_EQ(records[1].category, c.threeAreas) << c.first << "/" << c.second << "/" << c.third;
  }
}

TEST_F(LogTest, SecondSubscriptionOfAKeyIsDropped) {
  sPreferences->WriteDomain("oxtest.subscriptions", {{"key", oxtest::Number(1)}});
  ox::PreferenceSubscriptions::ReloadAll();
  // The callbacks hold references to these locals, while the subscription outlasts the test.
  // Emptying the domain at the end keeps them from being called, as a key without a value is not
  // delivered.
  int first = 0;
  int second = 0;
  const TL::QB::StringRef key = TL::QB::MakeString("key");
  const TL::QB::StringRef domain = TL::QB::MakeString("oxtest.subscriptions");
  ox::PreferenceSubscriptions::Add(key.get(), domain.get(), [&first](QBTypeRef) { return ++first, true; });
  // Uses newly made strings with the same text, so the duplicate has to be found by content and
  // not by pointer.
  ox::PreferenceSubscriptions::Add(TL::QB::MakeString("key").get(), TL::QB::MakeString("oxtest.subscriptions").get(),
                                   [&second](QBTypeRef) { return ++second, true; });
  // Add itself delivers the current value once, before any reload; the reload below then makes it
  // 2.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  ox::PreferenceSubscriptions::ReloadAll();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 0);
  // Later reloads must not reach the counters of this test any more.
  sPreferences->WriteDomain("oxtest.subscriptions", {});
  ox::PreferenceSubscriptions::ReloadAll();
}

TEST_F(LogTest, PreferenceReadersInterpretEachKindOfValue) {
  sPreferences->WriteDomain("oxtest.readers", {
                                                  {"YES", oxtest::Text("YES")},
                                                  {"True", oxtest::Text("True")},
                                                  {"no", oxtest::Text("no")},
                                                  {"FALSE", oxtest::Text("FALSE")},
                                                  {"maybe", oxtest::Text("maybe")},
                                                  {"seven", oxtest::Text("7")},
                                                  {"zero", oxtest::Text("0")},
                                                  {"digits", oxtest::Text("12ab")},
                                                  {"number", oxtest::Number(-5)},
                                                  {"true", oxtest::Boolean(true)},
                                                  {"false", oxtest::Boolean(false)},
                                              });
  QBPreferencesAppSynchronize(TL::QB::MakeString("oxtest.readers").get());
  // The words yes, no, true and false count in any of the spellings listed, but read as integer 0,
  // even "YES". Text beginning with digits is read up to the first other character, so "12ab" is
  // 12, and as a boolean it is true because it is not zero. "maybe" is present but unusable, and
  // is reported as not found just like a missing key.
  const struct {
    const char* key;
    bool boolean;
    bool found;
    int32_t integer;
  } cases[] = {
      {"YES", true, true, 0},     {"True", true, true, 0},     {"no", false, true, 0},
      {"FALSE", false, true, 0},  {"maybe", false, false, 0},  {"seven", true, true, 7},
      {"zero", false, true, 0},   {"digits", true, true, 12},  {"number", true, true, -5},
      {"true", true, true, 1},    {"false", false, true, 0},   {"missing", false, false, 0},
  };
  const TL::QB::StringRef domain = TL::QB::MakeString("oxtest.readers");
  for (const auto& c : cases) {
    const TL::QB::StringRef key = TL::QB::MakeString(c.key);
    // Starts as the opposite of the expected answer, so a reader that leaves it untouched fails
    // the check.
    bool found = !c.found;
    EXPECT_EQ(ox::ReadBooleanPreference(key.get(), domain.get(), &found), c.boolean) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
    EXPECT_EQ(ox::ReadIntegerPreference(key.get(), domain.get()), c.integer) << c.key;
  }
}

}  // namespace
