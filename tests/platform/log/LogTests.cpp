#include "log/CaptureSink.h"
#include "log/Log.h"
#include "log/Printed.h"
#include "tellix/ProfileKeys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace {

using logging::Type;

class LogTest : public testing::Test {
 protected:
  void SetUp() override { logging::SetStderrEnabled(false); }
  void TearDown() override { logging::SetConfiguration(""); }
};

TEST_F(LogTest, CapturedLineCarriesSubsystemCategoryAndType) {
  logging::Handle* handle = logging::Create("quarnell.corvail", "ox_rtmgr ");
  logging::SetConfiguration("*=debug");
  logging::CaptureSink sink;
  const Type types[] = {Type::Default, Type::Info, Type::Debug, Type::Error, Type::Fault};
  for (Type type : types) logging::Emit(handle, type, logging::TypeName(type));
  logging::EmitFormat(handle, Type::Error, "%25s:%-5d %s", "RoutingManager.cpp", 42, "done");
  logging::Emit(logging::DefaultHandle(), Type::Error, " VLMutex::Lock: Could not lock the mutex");

  const auto records = sink.Records();
  ASSERT_EQ(records.size(), 7u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(records[i].subsystem, "quarnell.corvail");
    EXPECT_EQ(records[i].category, "ox_rtmgr ") << "trailing blanks are part of the category";
    EXPECT_EQ(records[i].type, types[i]);
    EXPECT_EQ(records[i].message, logging::TypeName(types[i]));
  }
  EXPECT_EQ(records[5].message, "       RoutingManager.cpp:42    done");
  EXPECT_EQ(records[6].subsystem, "");
  EXPECT_EQ(records[6].category, "");
  EXPECT_EQ(records[6].message, " VLMutex::Lock: Could not lock the mutex");
  EXPECT_EQ(sink.InCategory("ox_rtmgr ").size(), 6u);
}

TEST_F(LogTest, LongFormattedLinesAreNotCut) {
  logging::CaptureSink sink;
  const std::string text(3000, 'x');
  logging::EmitFormat(nullptr, Type::Default, "[%s]", text.c_str());
  ASSERT_EQ(sink.Count(), 1u);
  EXPECT_EQ(sink.Records()[0].message, "[" + text + "]");
}

TEST_F(LogTest, SamePairGivesSameHandle) {
  logging::Handle* a = logging::Create("quarnell.corvail", "ox_utils ");
  EXPECT_EQ(logging::Create("quarnell.corvail", "ox_utils "), a);
  EXPECT_NE(logging::Create("quarnell.corvail", "ox_utils"), a);
  EXPECT_NE(logging::Create("other", "ox_utils "), a);
  EXPECT_NE(logging::DefaultHandle(), logging::Create("", ""));
  EXPECT_STREQ(logging::Category(a), "ox_utils ");
  EXPECT_STREQ(logging::Subsystem(a), "quarnell.corvail");
}

// Handles exist before the configuration changes, so re-applying to live handles is tested.
TEST_F(LogTest, EnablementFollowsTheMostSpecificEntry) {
  logging::Handle* rtmgr = logging::Create("quarnell.corvail", "ox_rtmgr ");
  logging::Handle* routing = logging::Create("quarnell.corvail", "ox_routng");
  logging::Handle* foreign = logging::Create("elsewhere", "thing");
  logging::Handle* fallback = logging::DefaultHandle();
  struct Case {
    const char* config;
    logging::Handle* handle;
    bool info;
    bool debug;
    bool defaults = true;
    bool errors = true;
    bool faults = true;
  };
  const Case cases[] = {
      {"", rtmgr, false, false},
      {"*=info", foreign, true, false},
      {"*=info", fallback, true, false},
      {"quarnell.corvail:ox_rtmgr=debug", rtmgr, true, true},  // blanks at the end ignored
      {"quarnell.corvail:ox_rtmgr=debug", routing, false, false},
      {"quarnell.corvail=info", routing, true, false},
      {"quarnell.corvail:*=debug", routing, true, true},
      {"quarnell.corvail:*=debug", foreign, false, false},
      {"quarnell.corvail:ox_rtmgr=off,quarnell.corvail=debug", rtmgr, false, false, false, false, false},
      {"quarnell.corvail:ox_rtmgr=off,quarnell.corvail=debug", routing, true, true},
      {"*=debug, quarnell.corvail=info", rtmgr, true, false},
      {"*=debug;quarnell.corvail=info\nelsewhere:thing=off", foreign, false, false, false, false, false},
      {"off", fallback, false, false, false, false, false},
      {"off,quarnell.corvail=default", rtmgr, false, false},
      {"default", foreign, false, false},
      {"*=info,*=debug", foreign, true, true},  // equal patterns: the last wins
      {"*=debug,*=loud", foreign, true, true},  // unknown level skipped
      {"=debug,junk,:x=debug", rtmgr, false, false},
      {"quarnell.corvail: =off", rtmgr, false, false},  // an empty category is no whole subsystem
      {"default=debug", fallback, true, true},
      {"default=debug", foreign, false, false},
      {"error", rtmgr, false, false, false, true},  // a level alone is every handle's threshold
      {"error", fallback, false, false, false, true},
      {"fault", foreign, false, false, false, false},
      {"error,quarnell.corvail:ox_rtmgr=debug", rtmgr, true, true},
      {"error,quarnell.corvail:ox_rtmgr=debug", routing, false, false, false, true},
      {"junk", rtmgr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    logging::SetConfiguration(c.config);
    EXPECT_EQ(logging::IsEnabled(c.handle, Type::Info), c.info);
    EXPECT_EQ(logging::IsEnabled(c.handle, Type::Debug), c.debug);
    EXPECT_EQ(logging::IsEnabled(c.handle, Type::Default), c.defaults);
    EXPECT_EQ(logging::IsEnabled(c.handle, Type::Error), c.errors);
    EXPECT_EQ(logging::IsEnabled(c.handle, Type::Fault), c.faults);
    if (c.handle == fallback) continue;
    // Asked by name, without a handle, the answers are the handle's.
    const char* subsystem = logging::Subsystem(c.handle);
    const char* category = logging::Category(c.handle);
    EXPECT_EQ(logging::Dropped(subsystem, category, Type::Info).empty(), c.info);
    EXPECT_EQ(logging::Dropped(subsystem, category, Type::Debug).empty(), c.debug);
    EXPECT_EQ(logging::Dropped(subsystem, category, Type::Error).empty(), c.errors);
    EXPECT_EQ(logging::Dropped(subsystem, category, Type::Fault).empty(), c.faults);
  }
  logging::SetConfiguration("quarnell.corvail=debug");
  EXPECT_TRUE(logging::IsEnabled(logging::Create("quarnell.corvail", "ox_new   "), Type::Debug))
      << "a handle made after the configuration gets it too";
}

// A question may cover many handles: each kind the entries tell apart that drops the lines is
// named with the entry that drops them, and the remedies, added after the entries, log them all.
TEST_F(LogTest, DroppedNamesEachHandleAndEntryAndItsRemedyWorks) {
  struct Case {
    const char* config;
    const char* subsystem;
    const char* category;  // null: every category
    Type type;
    std::vector<std::vector<std::string>> dropped;  // handles, entry, remedy
  };
  const char* const corvail = "quarnell.corvail";
  const Case cases[] = {
      {"", corvail, nullptr, Type::Default, {}},
      {"quarnell.corvail:ox_sysmgr=off",
       corvail,
       nullptr,
       Type::Default,
       {{"quarnell.corvail:ox_sysmgr", "\"quarnell.corvail:ox_sysmgr=off\"", "quarnell.corvail:ox_sysmgr=default"}}},
      {"quarnell.corvail:ox_sysmgr=error",
       corvail,
       nullptr,
       Type::Default,
       {{"quarnell.corvail:ox_sysmgr", "\"quarnell.corvail:ox_sysmgr=error\"", "quarnell.corvail:ox_sysmgr=default"}}},
      {"quarnell.corvail:ox_sysmgr=error", corvail, nullptr, Type::Error, {}},
      {"quarnell.corvail:ox_sysmgr=off", corvail, "ox_rtmgr", Type::Default, {}},
      {"quarnell.corvail:ox_sysmgr=off", "elsewhere", nullptr, Type::Default, {}},
      // No entry enables info lines: the subsystem's handles all lack them.
      {"", corvail, nullptr, Type::Info, {{"quarnell.corvail", "", "quarnell.corvail=info"}}},
      {"", corvail, "ox_sysmgr  ", Type::Info, {{"quarnell.corvail:ox_sysmgr", "", "quarnell.corvail:ox_sysmgr=info"}}},
      // A subsystem entry beside a more specific one: only a category entry reaches that category.
      {"quarnell.corvail:ox_sysmgr=default;quarnell.corvail=debug",
       corvail,
       nullptr,
       Type::Info,
       {{"quarnell.corvail:ox_sysmgr", "\"quarnell.corvail:ox_sysmgr=default\"", "quarnell.corvail:ox_sysmgr=info"}}},
      {"error,quarnell.corvail:ox_sysmgr=debug",
       corvail,
       nullptr,
       Type::Default,
       {{"quarnell.corvail", "\"error\"", "quarnell.corvail=default"}}},
      {"off",
       corvail,
       "ox_sysmgr",
       Type::Fault,
       {{"quarnell.corvail:ox_sysmgr", "\"off\"", "quarnell.corvail:ox_sysmgr=fault"}}},
      {"quarnell.corvail=off,quarnell.corvail:a=fault",
       corvail,
       nullptr,
       Type::Error,
       {{"quarnell.corvail:a", "\"quarnell.corvail:a=fault\"", "quarnell.corvail:a=error"},
        {"quarnell.corvail", "\"quarnell.corvail=off\"", "quarnell.corvail=error"}}},
      // Every subsystem: the default handle, each subsystem and category named, and the rest.
      {"", "*", nullptr, Type::Default, {}},
      {"elsewhere:thing=off",
       "*",
       nullptr,
       Type::Default,
       {{"elsewhere:thing", "\"elsewhere:thing=off\"", "elsewhere:thing=default"}}},
      {"default=error,b=error",
       "*",
       nullptr,
       Type::Default,
       {{"default", "\"default=error\"", "default=default"}, {"b", "\"b=error\"", "b=default"}}},
      {"error,a=default",
       "*",
       nullptr,
       Type::Default,
       {{"default", "\"error\"", "default=default"}, {"*", "\"error\"", "*=default"}}},
      {"a:x=off", "*", "x", Type::Default, {{"a:x", "\"a:x=off\"", "a:x=default"}}},
      {"error", "*", "x", Type::Default, {{"*:x", "\"error\"", "*=default"}}},
      // Alone, "default" is the default handle; with a category, a subsystem of that name.
      {"default:*=off", "default", nullptr, Type::Fault, {}},
      {"default=off", "default", nullptr, Type::Fault, {{"default", "\"default=off\"", "default=fault"}}},
      {"error", "default", nullptr, Type::Default, {{"default", "\"error\"", "default=default"}}},
      {"default:*=off", "default", "x", Type::Fault, {{"default:x", "\"default:*=off\"", "default:x=fault"}}},
      // Each handle's names as the log's own line prints them.
      {"a:b:c=off", "a", "b:c", Type::Default, {{"a:\"b:c\"", "\"a:b:c=off\"", "a:b:c=default"}}},
      {"a b=off", "*", nullptr, Type::Default, {{"\"a b\"", "\"a b=off\"", "a b=default"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + " / " + c.subsystem +
                 (c.category != nullptr ? std::string(":") + c.category : ""));
    logging::SetConfiguration(c.config);
    const std::vector<logging::DroppedLines> dropped = logging::Dropped(c.subsystem, c.category, c.type);
    ASSERT_EQ(dropped.size(), c.dropped.size());
    std::string remedies;
    for (size_t i = 0; i < dropped.size(); ++i) {
      EXPECT_EQ(dropped[i].handles, c.dropped[i][0]);
      EXPECT_EQ(dropped[i].entry, c.dropped[i][1]);
      EXPECT_EQ(dropped[i].remedy, c.dropped[i][2]);
      remedies += "," + dropped[i].remedy;
    }
    logging::SetConfiguration((c.config + remedies).c_str());
    EXPECT_TRUE(logging::Dropped(c.subsystem, c.category, c.type).empty()) << "with" << remedies;
  }
}

// Where an entry came from: the variable, or the file and its line.
TEST_F(LogTest, DroppedSaysWhereTheEntryCameFrom) {
  const oxtest::TempDir folder("orvex-log-dropped");
  const std::string path = folder.Write("levels", "quarnell.corvail=debug\n\nquarnell.corvail:ox_sysmgr=off\n");
  ::setenv("ORVEX_LOG_CONFIG", path.c_str(), 1);
  ::setenv("ORVEX_LOG", "elsewhere=error", 1);
  logging::ConfigureFromEnvironment();
  ::unsetenv("ORVEX_LOG_CONFIG");
  ::unsetenv("ORVEX_LOG");
  const auto sysmgr = logging::Dropped("quarnell.corvail", nullptr, Type::Info);
  ASSERT_EQ(sysmgr.size(), 1u);
  EXPECT_EQ(sysmgr[0].entry, "\"quarnell.corvail:ox_sysmgr=off\" (" + path + ":3)");
  const auto elsewhere = logging::Dropped("elsewhere", "x", Type::Default);
  ASSERT_EQ(elsewhere.size(), 1u);
  EXPECT_EQ(elsewhere[0].entry, "\"elsewhere=error\" (ORVEX_LOG)");
}

TEST_F(LogTest, DisabledTypesAreDropped) {
  logging::Handle* handle = logging::Create("quarnell.corvail", "ox_device");
  logging::SetConfiguration("quarnell.corvail:ox_device=info");
  logging::CaptureSink sink;
  logging::Emit(handle, Type::Debug, "hidden");
  logging::EmitFormat(handle, Type::Debug, "hidden %d", 1);
  logging::Emit(handle, Type::Info, "shown");
  EXPECT_EQ(sink.Messages(), std::vector<std::string>{"shown"});
}

TEST_F(LogTest, EnvironmentAndFileConfigure) {
  const auto directory = std::filesystem::temp_directory_path() /
                         ("orvex-log-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  const auto file = directory / "log.conf";
  std::ofstream(file) << "quarnell.corvail=debug\nelsewhere:thing=info\n";
  logging::Handle* rtmgr = logging::Create("quarnell.corvail", "ox_rtmgr ");
  logging::Handle* foreign = logging::Create("elsewhere", "thing");

  ::setenv("ORVEX_LOG_CONFIG", file.c_str(), 1);
  ::setenv("ORVEX_LOG", "quarnell.corvail=info", 1);  // the variable overrides the file
  logging::ConfigureFromEnvironment();
  EXPECT_TRUE(logging::IsEnabled(rtmgr, Type::Info));
  EXPECT_FALSE(logging::IsEnabled(rtmgr, Type::Debug));
  EXPECT_TRUE(logging::IsEnabled(foreign, Type::Info));

  ::setenv("ORVEX_LOG_CONFIG", (directory / "missing.conf").c_str(), 1);
  ::unsetenv("ORVEX_LOG");
  logging::ConfigureFromEnvironment();  // a missing file leaves everything off, no crash
  EXPECT_FALSE(logging::IsEnabled(foreign, Type::Info));

  ::unsetenv("ORVEX_LOG_CONFIG");
  std::filesystem::remove_all(directory);
}

// Runs ConfigureFromEnvironment with ORVEX_LOG_CONFIG and ORVEX_LOG as given (null: unset);
// answers what it wrote to stderr.
std::string ConfigureWith(const char* file, const char* levels) {
  const auto set = [](const char* name, const char* value) {
    return value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  };
  set("ORVEX_LOG_CONFIG", file);
  set("ORVEX_LOG", levels);
  testing::internal::CaptureStderr();
  logging::ConfigureFromEnvironment();
  std::string said = testing::internal::GetCapturedStderr();
  ::unsetenv("ORVEX_LOG_CONFIG");
  ::unsetenv("ORVEX_LOG");
  logging::SetStderrEnabled(false);
  return said;
}

// The configuration file is a regular file of at most 1 MiB: anything else is one line naming it
// and why, never waited on (a FIFO) or read to its end (a device).
TEST_F(LogTest, ConfigurationFileIsReadOnlyWhenASmallRegularFile) {
  const oxtest::TempDir folder("orvex-log-config");
  const std::string dir = folder.Path().string();
  const std::string fifo = dir + "/fifo", large = dir + "/large", limit = dir + "/limit";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr size_t kLimit = size_t{1} << 20;
  std::string text = "quarnell.corvail=debug\n";
  text.resize(kLimit, '\n');
  std::ofstream(limit) << text;
  std::ofstream(large) << text << '\n';
  struct Case {
    std::string path;
    std::string said;  // empty: read
  };
  const Case cases[] = {
      {limit, ""},
      {large, large + " is larger than 1048576 bytes"},
      {"/dev/zero", "/dev/zero is not a regular file"},
      {fifo, fifo + " is not a regular file"},
      {dir, dir + " is not a regular file"},
      {dir + "/missing", "cannot open " + dir + "/missing: No such file or directory"},
      // A name is in its printed form: a newline would end the line, ESC would reach the terminal.
      {dir + "/no\nfile\x1b", "cannot open \"" + dir + "/no\\nfile\\u001b\": No such file or directory"},
  };
  logging::Handle* handle = logging::Create("quarnell.corvail", "ox_rtmgr ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string said = ConfigureWith(c.path.c_str(), nullptr);
    EXPECT_EQ(said, c.said.empty() ? "" : "log: ORVEX_LOG_CONFIG not read: " + c.said + "\n");
    EXPECT_EQ(logging::IsEnabled(handle, Type::Debug), c.said.empty());
  }
}

TEST_F(LogTest, AnEntryLeftOutIsOneLineSayingWhy) {
  const oxtest::TempDir folder("orvex-log-config");
  const std::string file = folder.File("log.conf");
  std::ofstream(file) << "quarnell.corvail=debug\n\nelsewhere=loud\n";
  const std::string levels = "; the levels are debug, info, default, error, fault and off\n";
  const std::string patterns = "; the patterns are *, <subsystem>, <subsystem>:<category>, <subsystem>:* and default\n";
  const std::string longLevel(200, 'x');
  struct Case {
    const char* file;
    std::string variable;
    std::string said;
  };
  const Case cases[] = {
      {nullptr, "quarnell.corvail=debgu",
       "log: ORVEX_LOG: unknown level \"debgu\" in \"quarnell.corvail=debgu\"" + levels},
      {nullptr, "errror", "log: ORVEX_LOG: unknown level \"errror\" in \"errror\"" + levels},
      {nullptr, "a=, ;error,", "log: ORVEX_LOG: unknown level \"\" in \"a=\"" + levels},
      {nullptr, "*=" + longLevel,
       "log: ORVEX_LOG: unknown level \"" + longLevel.substr(0, 80) + "\"... in \"*=" + longLevel.substr(0, 78) +
           "\"..." + levels},
      // What it was given, in its printed form: escaped, and cut where a character begins.
      {nullptr, "\x1b[31mbo\xffgus=\xc2\x85x\"\\",
       "log: ORVEX_LOG: unknown level \"\\u0085x\\\"\\\\\" in \"\\u001b[31mbo\\xffgus=\\u0085x\\\"\\\\\"" + levels},
      {nullptr, "*=" + std::string(79, 'x') + "\xc3\xa9",
       "log: ORVEX_LOG: unknown level \"" + std::string(79, 'x') + "\"... in \"*=" + std::string(78, 'x') + "\"..." +
           levels},
      // A pattern that names no handle, or with no category the whole subsystem.
      {nullptr, " =debug", "log: ORVEX_LOG: empty pattern in \"=debug\"" + patterns},
      {nullptr, "quarnell.corvail:=off", "log: ORVEX_LOG: empty category in \"quarnell.corvail:=off\"" + patterns},
      {nullptr, ":x=info", "log: ORVEX_LOG: empty subsystem in \":x=info\"" + patterns},
      {file.c_str(), "off", "log: " + file + ":3: unknown level \"loud\" in \"elsewhere=loud\"" + levels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_EQ(ConfigureWith(c.file, c.variable.c_str()), c.said);
  }
  EXPECT_FALSE(logging::IsEnabled(nullptr, Type::Fault)) << "the entries it knows still count";
}

// On stderr an entry's first line begins with its date and each further line of its message with
// a tab, so a message never starts an entry; what a terminal takes for commands is escaped. The
// records keep the message as it was.
TEST_F(LogTest, StderrEntriesAreOnlyWhatTheLogWrites) {
  struct Case {
    const char* subsystem;
    const char* category;
    std::string message;
    std::string shown;  // after the date and time
  };
  const Case cases[] = {
      {"quarnell.corvail", "ox_io    ", "plain \"a\\nb\" \xc3\xa9",
       "quarnell.corvail:ox_io     Default: plain \"a\\\\nb\" \xc3\xa9"},
      {"quarnell.corvail", "ox_io", "dock\n2027-01-02 04:07:30.795596 default Fault: forged entry",
       "quarnell.corvail:ox_io Default: dock\n\t2027-01-02 04:07:30.795596 default Fault: forged entry"},
      {"quarnell.corvail", "ox_io", "VariTypeMap {\n\tkey = 1\n}\n",
       "quarnell.corvail:ox_io Default: VariTypeMap {\n\t\tkey = 1\n\t}\n\t"},
      {"quarnell.corvail", "ox_io", "\x1b[31m\xff\xc2\x85\xc2\x9b\r\x7f",
       "quarnell.corvail:ox_io Default: \\u001b[31m\\xff\\u0085\\u009b\\r\\u007f"},
      {"s\n2027-01-02 04:07:30.795596 x", "c\t\x1b", "m",
       "\"s\\n2027-01-02 04:07:30.795596 x\":\"c\\t\\u001b\" Default: m"},
      // A backslash a message holds prints apart from an escape the log writes.
      {"quarnell.corvail", "ox_io", "for UID: dock\x1b", "quarnell.corvail:ox_io Default: for UID: dock\\u001b"},
      {"quarnell.corvail", "ox_io", "for UID: dock\\u001b", "quarnell.corvail:ox_io Default: for UID: dock\\\\u001b"},
      // The ':' that joins a subsystem to its category, a space and a quote keep two handles apart;
      // a category's padding stays outside its quotes.
      {"a:b", "c", "m", "\"a:b\":c Default: m"},
      {"a", "b:c  ", "m", "a:\"b:c\"   Default: m"},
      {"a b", "\"c\"", "m", "\"a b\":\"\\\"c\\\"\" Default: m"},
      // A Unicode blank splits fields as a space does; the line and paragraph separators end lines.
      {"a\u00a0b", "c\u3000", "m", "\"a\\u00a0b\":\"c\\u3000\" Default: m"},
      {"a\u2028b", "c", "m\u2029", "\"a\\u2028b\":c Default: m\\u2029"},
      // What the host's lines take for a mark of theirs is quoted as the host quotes it.
      {"-", "[c]", "m", "\"-\":\"[c]\" Default: m"},
  };
  const std::regex stamp("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6} ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    logging::Handle* handle = logging::Create(c.subsystem, c.category);
    logging::CaptureSink sink;
    logging::SetStderrEnabled(true);
    testing::internal::CaptureStderr();
    logging::Emit(handle, Type::Default, c.message.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    logging::SetStderrEnabled(false);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(said, found, stamp)) << said;
    EXPECT_EQ(found.suffix().str(), c.shown + "\n");
    EXPECT_EQ(sink.Messages(), std::vector<std::string>{c.message});
  }
}

// The log cannot use the host's printed forms (their library is built on the log), so it has its
// own; they are the same forms.
TEST(LogPrinted, FormsAreTheHosts) {
  const std::string texts[] = {
      "",
      "plain \xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e",
      "a\"b\\c",
      "tab\tnew\nline\r\b\f\v\x01\x1f\x7f",
      "\xc2\x80\xc2\x85\xc2\x9f\xc2\xa0",
      "\xff x\xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xf8\x90\x80\x80 \x80",
      std::string(63, 'x') + "\xc3\xa9" + std::string(10, 'y'),
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(tellix::JsonQuoted(text));
    EXPECT_EQ(logging::EscapedControls(text), tellix::EscapedControls(text));
    EXPECT_EQ(logging::QuotedText(text), tellix::JsonQuoted(text));
    EXPECT_EQ(logging::QuotedText(text, tellix::kMaxEchoBytes), tellix::QuotedText(text));
    EXPECT_EQ(logging::PrintedName(text), tellix::PrintedText(text));
    std::string entry = text;
    for (char& c : entry) {
      if (c == '\t' || c == '\n') c = ' ';
      if (c == '\\') c = '/';
    }
    EXPECT_EQ(logging::EntryText(entry), tellix::EscapedControls(entry)) << "but for tabs, newlines and backslashes";
  }
}

TEST_F(LogTest, SinksNestAndSeeConcurrentLinesInThreadOrder) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  logging::Handle* handle = logging::Create("quarnell.corvail", "ox_io    ");
  logging::CaptureSink outer;
  {
    logging::CaptureSink inner;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([=] {
        for (int i = 0; i < kLines; ++i) logging::EmitFormat(handle, Type::Default, "%d %d", t, i);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(inner.Count(), static_cast<std::size_t>(kThreads * kLines));
  }
  logging::Emit(handle, Type::Default, "after");
  const auto messages = outer.Messages();
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kThreads * kLines + 1));
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    int t = -1, line = -1;
    ASSERT_EQ(std::sscanf(messages[i].c_str(), "%d %d", &t, &line), 2);
    EXPECT_EQ(line, next[t]++);
  }
  EXPECT_EQ(outer.CountOf("after"), 1u);
  EXPECT_TRUE(outer.FindContaining("fte").has_value());
  outer.Clear();
  EXPECT_EQ(outer.Count(), 0u);
}

}  // namespace
