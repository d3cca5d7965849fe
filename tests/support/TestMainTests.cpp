#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ShellQuoted.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

struct FixtureRun {
  int status;
  std::string output;
};

// A shell command's exit status and standard output.
FixtureRun RunCommand(const std::string& command) {
  FILE* const pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  FixtureRun run{0, ""};
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) != 0;) run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The fixture program with these arguments and environment (words of a shell command line).
FixtureRun RunFixture(const std::string& arguments, const std::string& environment = "",
                      const char* program = ORVEX_TEST_MAIN_FIXTURE) {
  return RunCommand(environment + " " + oxtest::ShellQuoted(program) + " " + arguments + " 2>/dev/null");
}

TEST(TestMain, AWholeRunGivesEachCaseAProcessOfItsOwn) {
  const FixtureRun whole = RunFixture("");
  EXPECT_EQ(whole.status, 0) << whole.output;
  // The disabled cases get none; each parameterised one its own.
  EXPECT_NE(whole.output.find("[==========] 9 cases, each in a process of its own"), std::string::npos) << whole.output;
  const char* const kSkippedNamed =
      "[  PASSED  ] 6 cases\n[  SKIPPED ] 3 cases\n[  SKIPPED ] OnRequest.Fails\n[  SKIPPED ] OnRequest.Aborts\n"
      "[  SKIPPED ] OnRequest.Exits\n";
  EXPECT_NE(whole.output.find(kSkippedNamed), std::string::npos) << whole.output;
  // A filter that selects several cases is a whole run too.
  EXPECT_EQ(RunFixture("--gtest_filter=OncePerProcess.*").status, 0);
}

TEST(TestMain, NoForkAndASingleCaseStayInOneProcess) {
  const FixtureRun together = RunFixture("--no-fork");
  EXPECT_EQ(together.status, 1);
  EXPECT_NE(together.output.find("[  FAILED  ] OncePerProcess.Second"), std::string::npos) << together.output;
  EXPECT_EQ(RunFixture("--gtest_filter=OncePerProcess.Second").status, 0);
}

TEST(TestMain, FailedAndEndedCasesAreNamedAndFailTheRun) {
  const FixtureRun run = RunFixture("", "env ORVEX_TEST_MAIN_FAIL=1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("[  PASSED  ] 6 cases\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[  FAILED  ] OnRequest.Fails\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[  FAILED  ] OnRequest.Aborts (ended by signal 6)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 FAILED CASES"), std::string::npos) << run.output;
}

// A program that ends before GoogleTest is done with its run fails, whatever the status it ends
// with, and says in which case: the case run alone, every case in one process, each in a child
// (where the child is named, however it ended), and a configuration's run in a child. The file that
// tells is the run's alone.
TEST(TestMain, ARunThatEndsBeforeItsCasesAreDoneFails) {
  struct Case {
    const char* arguments;
    const char* exit;
    const char* said;
    const char* program = ORVEX_TEST_MAIN_FIXTURE;
    const char* environment = "";
  };
  const char* const kInTheCase = "[  FAILED  ] the program ended in OnRequest.Exits, before its run was done\n";
  const char* const kChild = "[  FAILED  ] OnRequest.Exits (ended before its run was done)\n";
  const char* const kConfiguration = "[  FAILED  ] configuration first (ended before its run was done)\n";
  const char* const kNoConfigurationSet = "-u ORVEX_TEST_MAIN_PROFILE -u ORVEX_TEST_MAIN_ROOT -u ORVEX_TEST_MAIN_FAIL";
  const Case cases[] = {
      {"--gtest_filter=OnRequest.Exits", "exit 0", kInTheCase},
      {"--gtest_filter=OnRequest.Exits", "exit 77", kInTheCase},
      {"--gtest_filter=OnRequest.Exits", "exit 77", kInTheCase, ORVEX_TEST_MAIN_FIXTURE, "ORVEX_TEST_SKIPPING_FAILS=1"},
      {"--gtest_filter=OnRequest.Exits", "quick_exit 0", kInTheCase},
      {"--no-fork", "exit 0", kInTheCase},
      {"--no-fork --gtest_filter=OnRequest.*", "exit 77", kInTheCase},
      {"--gtest_filter=OnRequest.*:Environment.Shown", "exit 0", kChild},
      {"--gtest_filter=OnRequest.*:Environment.Shown", "_exit 0", kChild},
      {"--gtest_filter=OnRequest.*:Environment.Shown", "_exit 77", kChild},
      {"--gtest_filter=OnRequest.Exits", "exit 0", kConfiguration, ORVEX_TEST_MAIN_CONFIGURATIONS_FIXTURE,
       kNoConfigurationSet},
      {"--no-fork --gtest_filter=OnRequest.Exits", "_exit 0", kConfiguration, ORVEX_TEST_MAIN_CONFIGURATIONS_FIXTURE,
       kNoConfigurationSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " with " + c.exit + " " + c.environment);
    const FixtureRun run = RunFixture(
        c.arguments, std::string("env ") + c.environment + " 'ORVEX_TEST_MAIN_EXIT=" + c.exit + "'", c.program);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  // A child that a case forks ends as it will: the run is its parent's.
  const FixtureRun forked = RunFixture("--gtest_filter=OnRequest.Exits", "env 'ORVEX_TEST_MAIN_EXIT=fork 3'");
  EXPECT_EQ(forked.status, 0) << forked.output;
  // No case sees the run's file: a test program it starts would make it and remove it as its own.
  for (const char* arguments : {"--gtest_filter=Environment.Shown", "--no-fork --gtest_filter=Environment.*",
                                "--gtest_filter=Environment.*:OncePerProcess.First"}) {
    const FixtureRun run = RunFixture(arguments);
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("premature-exit file=(unset)\n"), std::string::npos) << arguments << "\n" << run.output;
  }
}

// A run exits 77, which ctest reads as skipped, only where it ran cases and GoogleTest skipped
// every one of them (a global set-up that skips, too), or left them to another shard: in this
// process or each in a child of its own. A run that ran any case, or only listed them, exits 0.
TEST(TestMain, OnlyARunWhoseEveryCaseWasSkippedExitsSkipped) {
  struct Case {
    const char* arguments;
    int status;
    const char* environment = "";
  };
  const char* const kSetUpSkips = "env ORVEX_TEST_MAIN_SKIP_ALL=1";
  const Case cases[] = {
      {"--gtest_filter=OnRequest.Fails", 77},
      {"--no-fork --gtest_filter=OnRequest.*", 77},
      {"--gtest_filter=OnRequest.*", 77},
      {"--no-fork --gtest_filter=OnRequest.*:Environment.Shown", 0},
      {"--gtest_filter=OnRequest.*:Environment.Shown", 0},
      {"--gtest_list_tests --gtest_filter=OnRequest.*", 0},
      {"--gtest_list_tests --gtest_filter=None.Such", 0},
      {"--gtest_filter=Environment.Shown", 77, kSetUpSkips},
      {"--no-fork", 77, kSetUpSkips},
      {"", 77, kSetUpSkips},
      // A case that another shard runs is selected, and nothing of this shard ran.
      {"--gtest_filter=Environment.Shown", 77, "env GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=1"},
  };
  for (const Case& c : cases) {
    const FixtureRun run = RunFixture(c.arguments, c.environment);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
  }
}

// A run whose filter selects no case fails, and so does one with a pattern that selects none of
// the cases it runs (one renamed away, or mistyped), in this process, in children and once per
// configuration alike; its output says which. Listing them is no run. An entry that picks its cases
// with a filter of its own fails where every one of them was skipped.
TEST(TestMain, ARunWhoseFilterSelectsNoCaseFails) {
  struct Case {
    const char* arguments;
    const char* said;
    const char* program = ORVEX_TEST_MAIN_FIXTURE;
    const char* environment = "";
  };
  const char* const kNoConfigurationSet =
      "env -u ORVEX_TEST_MAIN_PROFILE -u ORVEX_TEST_MAIN_ROOT -u ORVEX_TEST_MAIN_FAIL";
  const Case cases[] = {
      {"--gtest_filter=None.Such", "[  FAILED  ] the filter 'None.Such' selected no case\n"},
      {"--no-fork --gtest_filter=None.*", "[  FAILED  ] the filter 'None.*' selected no case\n"},
      {"--gtest_filter=None.*", "[  FAILED  ] the filter 'None.*' selected no case\n"},
      {"--gtest_filter=OncePerProcess.*-OncePerProcess.*", "selected no case\n"},
      {"--no-fork --gtest_filter=Environment.Shown:None.*",
       "[  FAILED  ] the filter 'Environment.Shown:None.*' selected no case for 'None.*'\n"},
      {"--gtest_filter=Environment.Shown:None.*:Nor.This",
       "[  FAILED  ] the filter 'Environment.Shown:None.*:Nor.This' selected no case for 'None.*', 'Nor.This'\n"},
      {"--gtest_filter=Environment.Shown:OncePerProcess.*-OncePerProcess.*",
       "selected no case for 'OncePerProcess.*'\n"},
      {"--gtest_filter=Environment.Shown:None.*", "[  FAILED  ] configuration first\n",
       ORVEX_TEST_MAIN_CONFIGURATIONS_FIXTURE, kNoConfigurationSet},
      // An entry that picks its cases, all of which skip themselves.
      {"--no-fork --gtest_filter=Whole.*:Rows.EverySkipped",
       "[  FAILED  ] every case the filter 'Whole.*:Rows.EverySkipped' selected was skipped\n", ORVEX_ROW_SKIPS_FIXTURE,
       "env ORVEX_TEST_SKIPPING_FAILS=1"},
  };
  for (const Case& c : cases) {
    const FixtureRun run = RunFixture(c.arguments, c.environment, c.program);
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << "\n" << run.output;
  }
}

// The entry's reading in a ctest run's output: "<n>/<m> Test #<k>: <entry> ....<reading>   0.01 sec",
// dots and spaces between; empty where no entry is so named.
std::string Reading(const std::string& inOutput, const std::string& inEntry) {
  const std::string named = ": " + inEntry + " ";
  const size_t at = inOutput.find(named);
  if (at == std::string::npos) return "";
  const size_t reading = inOutput.find_first_not_of(" .", at + named.size());
  return inOutput.substr(reading, inOutput.find(' ', reading) - reading);
}

// ctest over a CTestTestfile.cmake of these lines, in a folder of its own; --show-only lists the
// entries without running them.
FixtureRun Ctest(const oxtest::TempDir& inFolder, const std::string& inLines, const std::string& inOptions = "",
                 const std::string& inEnvironment = "") {
  inFolder.Write("CTestTestfile.cmake", inLines);
  return RunCommand("cd " + oxtest::ShellQuoted(inFolder.Path().string()) + " && " + inEnvironment + " " +
                    oxtest::ShellQuoted(ORVEX_CTEST) + " " + inOptions + " 2>&1");
}

// ctest reads an entry skipped only where nothing of it ran: GoogleTest skipped the case, or every
// row of its table was skipped. One that ran rows reads passed or failed on them, whatever its
// output says, and one whose filter selects no case, or a pattern of which selects none, fails;
// ctest fails the run where any failed.
TEST(TestMain, CtestReadsAnEntrySkippedOnlyWhereNothingOfItRan) {
  const oxtest::TempDir folder("orvex-ctest-readings");
  // Entries as a configuration's, which pick their cases with a filter of their own, marked as
  // orvex_add_test_run marks them; in one process, or (the last) each case in a process of its own.
  std::string lines = "include([==[" ORVEX_ROW_SKIPS_ENTRIES "]==])\n";
  for (const char* filtered : {"Filter.SelectsNoCase --no-fork --gtest_filter=Rows.Renamed",
                               "Filter.APatternSelectsNoCase --no-fork --gtest_filter=Plain.*:Rows.Renamed*",
                               "Filter.EveryCaseSkipped --no-fork --gtest_filter=Whole.*:Rows.EverySkipped",
                               "Filter.SomeCasesSkipped --no-fork --gtest_filter=Whole.*:Plain.*",
                               "Filter.SomeCasesSkippedEachInAProcess --gtest_filter=Whole.*:Plain.*",
                               "Filter.EveryCaseSkippedEachInAProcess --gtest_filter=Whole.*:Rows.EverySkipped"}) {
    const std::string entry(filtered, std::strchr(filtered, ' '));
    lines += "add_test(" + entry +
             " env ORVEX_TEST_SKIPPING_FAILS=1 [==[" ORVEX_ROW_SKIPS_FIXTURE "]==] --gtest_shuffle" +
             std::strchr(filtered, ' ') + ")\nset_tests_properties(" + entry + " PROPERTIES SKIP_RETURN_CODE 77)\n";
  }
  const FixtureRun run = Ctest(folder, lines);
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(" failed out of 13\n"), std::string::npos) << run.output;
  struct Case {
    const char* entry;
    const char* reading;
  };
  const Case cases[] = {
      {"Rows.OneSkippedAndOneFailed", "***Failed"},
      {"Rows.OneSkippedAndOnePassed", "Passed"},
      {"Rows.EverySkipped", "***Skipped"},
      {"Rows.EverySkippedAfterAFailure", "***Failed"},
      {"Whole.SkippedByGoogleTest", "***Skipped"},
      {"Output.ASkipLineOfItsOwnAndAFailure", "***Failed"},
      // Another program of the fixtures holds a case of this name.
      {"orvex_row_skips_fixture:Plain.Passes", "Passed"},
      {"Filter.SelectsNoCase", "***Failed"},
      {"Filter.APatternSelectsNoCase", "***Failed"},
      {"Filter.EveryCaseSkipped", "***Failed"},
      {"Filter.SomeCasesSkipped", "Passed"},
      // The mark is the run's, not each child's: a child whose one case skipped is no run of them.
      {"Filter.SomeCasesSkippedEachInAProcess", "Passed"},
      {"Filter.EveryCaseSkippedEachInAProcess", "***Failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reading(run.output, c.entry), c.reading) << c.entry << "\n" << run.output;
  }
  // So does orvex_add_test_run mark the suite's own: a configuration's entry, and not the whole
  // program's run.
  const std::string suite = RunCommand("cat " + oxtest::ShellQuoted(ORVEX_AGGREGATE_TESTFILE)).output;
  const auto lineOf = [&suite](const std::string& inEntry) {
    const size_t at = suite.find("add_test([=[" + inEntry + "]=]");
    return at == std::string::npos ? std::string() : suite.substr(at, suite.find('\n', at) - at);
  };
  EXPECT_NE(lineOf("aggregate_internal_build").find(" \"ORVEX_TEST_SKIPPING_FAILS=1\" "), std::string::npos) << suite;
  EXPECT_NE(lineOf("no_fork.aggregate_tests"), "") << suite;
  EXPECT_EQ(lineOf("no_fork.aggregate_tests").find("ORVEX_TEST_SKIPPING_FAILS"), std::string::npos) << suite;
}

// Every entry's name is its own: where two programs hold a case of one name, each of their
// entries takes its program's name before the case's; the others keep the case's own. So does an
// entry whose case is named as another test of the suite, which the suite's registry names. A
// disabled case has its entry, which ctest does not run.
TEST(TestMain, EveryEntryHasANameOfItsOwn) {
  const oxtest::TempDir folder("orvex-ctest-names");
  const FixtureRun run =
      Ctest(folder, "include([==[" ORVEX_ROW_SKIPS_ENTRIES "]==])\ninclude([==[" ORVEX_ENTRY_NAMES_ENTRIES "]==])\n");
  EXPECT_NE(run.status, 0) << run.output;
  for (const char* entry : {"orvex_row_skips_fixture:Plain.Passes", "orvex_entry_names_fixture:Plain.Passes",
                            "Names.OnlyHere", "Rows.OneSkippedAndOnePassed"}) {
    EXPECT_EQ(Reading(run.output, entry), "Passed") << entry << "\n" << run.output;
  }
  EXPECT_EQ(Reading(run.output, "Plain.Passes"), "") << run.output;
  // A disabled case's entry is there, and not run.
  EXPECT_EQ(Reading(run.output, "Names.DISABLED_NeverRun"), "***Not") << run.output;
  EXPECT_NE(run.output.find(" failed out of 9\n"), std::string::npos) << run.output;

  const oxtest::TempDir named("orvex-ctest-named-tests");
  const std::string program = "[==[" ORVEX_ENTRY_NAMES_FIXTURE "]==] [==[" + named.Path().string() + "]==] 60";
  const std::string registry = named.Write(
      "registry.cmake", "_orvex_test_program(named names " + program + ")\n_orvex_test_names(named Names.OnlyHere)\n");
  const FixtureRun shown = Ctest(named,
                                 "include([==[" ORVEX_TEST_ENTRIES_SCRIPT "]==])\norvex_add_test_entries([==[" +
                                     registry + "]==] named names " + program + ")\n",
                                 "--show-only");
  EXPECT_EQ(shown.status, 0) << shown.output;
  EXPECT_NE(shown.output.find(": names:Names.OnlyHere\n"), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find(": Names.OnlyHere\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find(": Plain.Passes\n"), std::string::npos) << shown.output;
  // Each entry has the program's time-out.
  const FixtureRun listed = Ctest(named,
                                  "include([==[" ORVEX_TEST_ENTRIES_SCRIPT "]==])\norvex_add_test_entries([==[" +
                                      registry + "]==] named names " + program + ")\n",
                                  "--show-only=json-v1");
  const nlohmann::json entries = nlohmann::json::parse(listed.output, nullptr, false)["tests"];
  ASSERT_TRUE(entries.is_array()) << listed.output;
  EXPECT_EQ(entries.size(), 3u) << listed.output;
  for (const nlohmann::json& entry : entries) {
    double timeout = 0;
    for (const nlohmann::json& property : entry["properties"]) {
      if (property["name"] == "TIMEOUT") timeout = property["value"].get<double>();
    }
    EXPECT_EQ(timeout, 60) << entry["name"];
  }
  // The suite's registry names its tests that are no program's entries.
  const std::string suite = RunCommand("cat " + oxtest::ShellQuoted(ORVEX_SUITE_REGISTRY)).output;
  const size_t names = suite.find("_orvex_test_names([==[suite]==]");
  ASSERT_NE(names, std::string::npos) << suite;
  for (const char* test : {"no_fork.test_main_tests", "Docs.CoverLoaders", "e2e.default_run"}) {
    EXPECT_NE(suite.find(std::string(" [=[") + test + "]=]", names), std::string::npos) << test;
  }
}

// A program's cases are listed anew as ctest starts where the program is newer than the list kept
// beside it: a case added since gets an entry, and one gone loses its own, whatever filter ctest's
// environment sets (the list is kept for later runs). A list newer than the program is kept as it
// is, unread by the program. A copy of the program, whose time the test sets, is newer than the
// script, which also makes a list older than itself stale.
TEST(TestMain, TheKeptListOfCasesFollowsTheProgram) {
  const oxtest::TempDir folder("orvex-ctest-kept-list");
  const std::string program = folder.File("fixture");
  fs::copy_file(ORVEX_ROW_SKIPS_FIXTURE, program);
  const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(program, now + std::chrono::hours(2));
  const std::string quoted = "[==[" + program + "]==] [==[" + folder.Path().string() + "]==] 60";
  const std::string registry =
      folder.Write("registry.cmake", "_orvex_test_program(kept fixture " + quoted + ")\n_orvex_test_names(kept)\n");
  const std::string lines = "include([==[" ORVEX_TEST_ENTRIES_SCRIPT "]==])\norvex_add_test_entries([==[" + registry +
                            "]==] kept fixture " + quoted + ")\n";
  struct Case {
    const char* what;
    fs::file_time_type listed;
    bool kept;
    const char* environment = "";
  };
  const Case cases[] = {
      {"a list older than the program", now + std::chrono::hours(1), false},
      {"a list older than the program, a filter set", now + std::chrono::hours(1), false,
       "env GTEST_FILTER=Rows.EverySkipped"},
      {"a list newer than the program", now + std::chrono::hours(3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = folder.Write("fixture_cases.txt", "Gone.Case\nRows.EverySkipped\n");
    fs::last_write_time(list, c.listed);
    const FixtureRun run = Ctest(folder, lines, "--show-only", c.environment);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find(": Gone.Case\n") != std::string::npos, c.kept) << run.output;
    EXPECT_EQ(run.output.find(": Rows.OneSkippedAndOnePassed\n") == std::string::npos, c.kept) << run.output;
    EXPECT_NE(run.output.find(": Rows.EverySkipped\n"), std::string::npos) << run.output;
  }
}

// A program's temporary files go below TMPDIR and are gone when it ends, also those of a child
// that ended without cleaning up: for a case run alone and for a whole run.
TEST(TestMain, AProgramLeavesNothingInTheTemporaryFolder) {
  const oxtest::TempDir temp("orvex-test-main");
  for (const char* arguments : {"--gtest_filter=Temporary.AChildLeavesAFile", "--gtest_filter=Temporary.*"}) {
    const FixtureRun run = RunFixture(arguments, "env TMPDIR=" + oxtest::ShellQuoted(temp.Path().string()));
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
    EXPECT_NE(run.output.find("temporary=" + temp.Path().string() + "/orvex-test-"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(temp.Path())) << arguments;
  }
}

// By hand, with none of its ctest environment set, a program takes all of it; a run that sets
// any of it keeps its own configuration.
TEST(TestMain, AProgramRunByHandTakesItsTestEnvironment) {
  const char* const kCase = "--gtest_filter=Environment.Shown";
  struct Case {
    const char* environment;
    const char* shown;
  };
  const Case cases[] = {
      {"env -u ORVEX_TEST_MAIN_PROFILE -u ORVEX_TEST_MAIN_ROOT", "profile=fixture.json root=tunings"},
      {"env -u ORVEX_TEST_MAIN_ROOT ORVEX_TEST_MAIN_PROFILE=other.json", "profile=other.json root=(unset)"},
  };
  for (const Case& c : cases) {
    const FixtureRun run = RunFixture(kCase, c.environment);
    EXPECT_EQ(run.status, 0) << c.environment;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << c.environment << "\n" << run.output;
  }
}

// By hand, with none of its configurations' variables set, a program runs once per
// configuration, each with what it sets and unsets; a failing one is named and fails the run, and
// so, run whole, does one whose every case was skipped. A run that sets any of them is a run of its
// own.
TEST(TestMain, AProgramRunByHandRunsEachOfItsConfigurations) {
  const char* const kNoneSet = "env -u ORVEX_TEST_MAIN_PROFILE -u ORVEX_TEST_MAIN_ROOT -u ORVEX_TEST_MAIN_FAIL";
  const char* const kOwn = "env -u ORVEX_TEST_MAIN_PROFILE -u ORVEX_TEST_MAIN_FAIL ORVEX_TEST_MAIN_ROOT=";
  const char* const kFixture = ORVEX_TEST_MAIN_CONFIGURATIONS_FIXTURE;
  const FixtureRun shown = RunFixture("--gtest_filter=Environment.Shown", kNoneSet, kFixture);
  EXPECT_EQ(shown.status, 0) << shown.output;
  for (const char* expected : {"[ CONFIG   ] first\n", "profile=a.json root=(unset)", "[ CONFIG   ] second\n",
                               "profile=b.json root=r", "profile=c.json root=(unset)", "[  PASSED  ] 3 configurations"}) {
    EXPECT_NE(shown.output.find(expected), std::string::npos) << expected << "\n" << shown.output;
  }
  const FixtureRun failing = RunFixture("--gtest_filter=OnRequest.Fails", kNoneSet, kFixture);
  EXPECT_EQ(failing.status, 1);
  // The case skips itself where it is not asked to fail.
  const char* const kNamed =
      "[  PASSED  ] 0 configurations\n[  SKIPPED ] 2 configurations\n[  SKIPPED ] configuration first\n"
      "[  SKIPPED ] configuration second\n[  FAILED  ] configuration failing\n";
  EXPECT_NE(failing.output.find(kNamed), std::string::npos) << failing.output;
  // Run whole, a configuration whose every case was skipped fails, as its entry does.
  const FixtureRun skipped = RunFixture("", std::string(kNoneSet) + " ORVEX_TEST_MAIN_SKIP_ALL=1", kFixture);
  EXPECT_EQ(skipped.status, 1) << skipped.output;
  for (const char* expected : {"every case the filter '*' selected was skipped", "[  FAILED  ] configuration first\n",
                               "[  FAILED  ] configuration second\n", "3 FAILED CONFIGURATIONS"}) {
    EXPECT_NE(skipped.output.find(expected), std::string::npos) << expected << "\n" << skipped.output;
  }
  const FixtureRun own = RunFixture("--gtest_filter=Environment.Shown", kOwn, kFixture);
  EXPECT_EQ(own.status, 0) << own.output;
  EXPECT_EQ(own.output.find("[ CONFIG"), std::string::npos) << own.output;
  EXPECT_NE(own.output.find("profile=(unset) root=\n"), std::string::npos) << own.output;
}

}  // namespace
