/*
 * Exercises the preferences calls against real files in a temporary folder that each test gets for
 * itself. A value that is set stays in this process's cache until a synchronise merges it into the
 * domain's file. SecondHandle then drops the cache, so the next read shows what the file really
 * holds. Many tests therefore run set, synchronise, SecondHandle, read, in that order; without the
 * third step a read could be answered from memory and prove nothing about the file. Later tests
 * plant damaged files, links and leftovers at the names the writer uses, and the last one runs two
 * writer processes at once.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FennickTestSupport.h"
#include "TempDir.h"
#include "log/CaptureSink.h"

namespace {

// Follows symbolic links and is true for folders and FIFOs too, since stat opens nothing. A
// failure of any kind reads as absent, so a link with a missing target counts as not there.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Points the preferences code at a private folder for the length of one test. The directory call
// doubles as the way to empty the cache, which is why SetUp, TearDown and SecondHandle all make it
// with the same path.
class PreferencesTest : public BalancedTest {
 protected:
  // The folder is switched before the base SetUp runs, so the test's own part starts with no
  // domain cached from an earlier test.
  void SetUp() override {
    QBPreferencesSetDirectoryForTesting(dir_.c_str());
    BalancedTest::SetUp();
  }
  void TearDown() override {
    QBPreferencesSetDirectoryForTesting(dir_.c_str());  // drops cached domains before the balance check
    BalancedTest::TearDown();
    // Comes last because the base TearDown still runs with the test folder in place; dir_ and the
    // folder itself go away with the fixture right after.
    QBPreferencesSetDirectoryForTesting(nullptr);
  }
  // Another process's view: forget every cached domain and read the files again.
  void SecondHandle() { QBPreferencesSetDirectoryForTesting(dir_.c_str()); }

  // Must stay declared above dir_: members are initialised in declaration order, and dir_ takes
  // its path from temp_.
  const oxtest::TempDir temp_{"fennick-prefs"};
  const std::string dir_ = temp_.Path().string();
};

// The domain's name is also the stem of its file, so this one is stored as
// quarnell.audio.orvex.plist. Tests that spell that file name out must change together with it.
const QBStringRef kDomain = QBSTR("quarnell.audio.orvex");

// Returns the bytes unchanged, with no newline translation. A file that cannot be opened gives an
// empty string, so a comparison with expected text also fails when the file is missing.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The stream is a temporary that closes at the end of the statement, so
// the text has been handed to the system before the caller goes on to read or synchronise.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Follows one key through its three states: pending in memory, stored in the file, and removed
// again.
TEST_F(PreferencesTest, ValueWrittenIsReadBackAfterSynchronizeFromASecondHandle) {
  int v = 7;
  Owned<QBNumberRef> seven(QBNumberCreate(nullptr, kQBNumberIntType, &v));
  QBPreferencesSetAppValue(QBSTR("Force24Bit"), seven, kDomain);
  Owned<QBPropertyListRef> pending(QBPreferencesCopyAppValue(QBSTR("Force24Bit"), kDomain));
  EXPECT_TRUE(QBEqual(pending, seven));  // visible to this process before it is written
  SecondHandle();
  Owned<QBPropertyListRef> unsynced(QBPreferencesCopyAppValue(QBSTR("Force24Bit"), kDomain));
  EXPECT_EQ(unsynced.get(), nullptr);  // nothing reached the disk without synchronize

  // Set again because SecondHandle threw the first, unsynchronised value away; a synchronise alone
  // would have nothing to write here.
  QBPreferencesSetAppValue(QBSTR("Force24Bit"), seven, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  EXPECT_TRUE(Exists(dir_ + "/quarnell.audio.orvex.plist"));
  SecondHandle();
  Owned<QBPropertyListRef> back(QBPreferencesCopyAppValue(QBSTR("Force24Bit"), kDomain));
  EXPECT_TRUE(QBEqual(back, seven));

  // Null removes the key.
  QBPreferencesSetAppValue(QBSTR("Force24Bit"), nullptr, kDomain);
  // The removal has to reach the file as well. Without this synchronise the reload below would
  // bring the old 7 back.
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  SecondHandle();
  Owned<QBPropertyListRef> gone(QBPreferencesCopyAppValue(QBSTR("Force24Bit"), kDomain));
  EXPECT_EQ(gone.get(), nullptr);
}

// Covers the merge of a pending change with a file that changed underneath the cache. A writer
// that simply saved its cached view would lose "Theirs".
TEST_F(PreferencesTest, SynchronizeSeesAnotherWritersFileAndKeepsItsKeys) {
  QBPreferencesSetAppValue(QBSTR("Mine"), kQBBooleanTrue, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  // Another process rewrites the file with its own key.
  const void* keys[] = {QBSTR("Mine"), QBSTR("Theirs")};
  const void* values[] = {kQBBooleanTrue, QBSTR("yes")};
  Owned<QBDictionaryRef> other(
      QBDictionaryCreate(nullptr, keys, values, 2, &kQBTypeDictionaryKeyCallBacks, &kQBTypeDictionaryValueCallBacks));
  std::string path = dir_ + "/quarnell.audio.orvex.plist";
  // Written with the property-list call and not through preferences, so the cached domain does not
  // learn of it, just as with a write from another process.
  ASSERT_TRUE(QBPropertyListWriteToFile(other, path.c_str(), kQBPropertyListXMLFormat_v1_0, nullptr));
  Owned<QBPropertyListRef> cached(QBPreferencesCopyAppValue(QBSTR("Theirs"), kDomain));
  EXPECT_EQ(cached.get(), nullptr);  // cached until synchronized
  // This change is made on top of a cached view that lacks "Theirs". The synchronise has to read
  // the file again and apply only the change to it.
  QBPreferencesSetAppValue(QBSTR("Later"), kQBBooleanFalse, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  bool valid = false;
  // The stored value is the string "yes", which the boolean reader accepts as true; valid tells
  // that apart from a default.
  EXPECT_TRUE(QBPreferencesGetAppBooleanValue(QBSTR("Theirs"), kDomain, &valid));
  EXPECT_TRUE(valid);
  SecondHandle();
  Owned<QBArrayRef> list(QBPreferencesCopyKeyList(kDomain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost));
  // Mine, Theirs and Later: the two keys from the other writer's file plus the one pending here.
  EXPECT_EQ(QBArrayGetCount(list), 3);
}

// Each combination of application, user and host has a file of its own. One key gets a different
// number in each, so a mix-up between files shows up as a wrong number.
TEST_F(PreferencesTest, VariantsUseDistinctFilesAndAppValuesSearchThem) {
  struct Variant {
    QBStringRef app, user, host;
    const char* file;
  } variants[] = {
      {kDomain, kQBPreferencesCurrentUser, kQBPreferencesAnyHost, "/quarnell.audio.orvex.plist"},
      {kDomain, kQBPreferencesCurrentUser, kQBPreferencesCurrentHost, "/ByHost/quarnell.audio.orvex.plist"},
      {kDomain, kQBPreferencesAnyUser, kQBPreferencesAnyHost, "/AnyUser/quarnell.audio.orvex.plist"},
      {kQBPreferencesAnyApplication, kQBPreferencesAnyUser, kQBPreferencesCurrentHost,
       "/AnyUser/ByHost/.AnyApplication.plist"},
  };
  // The row's index is the value stored for it: 0 for the first variant up to 3 for the
  // any-application one.
  int k = 0;
  for (const auto& v : variants) {
    Owned<QBNumberRef> n(QBNumberCreate(nullptr, kQBNumberIntType, &k));
    QBPreferencesSetValue(QBSTR("Key"), n, v.app, v.user, v.host);
    ASSERT_TRUE(QBPreferencesSynchronize(v.app, v.user, v.host));
    EXPECT_TRUE(Exists(dir_ + v.file)) << v.file;
    ++k;
  }
  // Makes the second loop read the four files and not the values the first loop left in memory.
  SecondHandle();
  k = 0;
  for (const auto& v : variants) {
    Owned<QBPropertyListRef> got(QBPreferencesCopyValue(QBSTR("Key"), v.app, v.user, v.host));
    // Starts at -1, which is no row's index, so a read that leaves it untouched cannot pass for
    // the 0 of the first row.
    int out = -1;
    QBNumberGetValue(static_cast<QBNumberRef>(got.get()), kQBNumberIntType, &out);
    EXPECT_EQ(out, k++) << v.file;
  }
  // The most specific variant wins the search; the any-application domain fills in missing keys.
  bool valid = false;
  // 1 is the index of the current-user, current-host row. It is chosen over 0 (any host) and 2
  // (any user), which hold the same key for this domain.
  EXPECT_EQ(QBPreferencesGetAppIntegerValue(QBSTR("Key"), kDomain, &valid), 1);
  EXPECT_TRUE(valid);
  // Left unsynchronised on purpose of the check: the search below also has to see values pending
  // in memory. The domain asked for has no values of its own, so only the any-application fallback
  // can answer true.
  QBPreferencesSetValue(QBSTR("Shared"), QBSTR("true"), kQBPreferencesAnyApplication, kQBPreferencesAnyUser,
                        kQBPreferencesCurrentHost);
  EXPECT_TRUE(QBPreferencesGetAppBooleanValue(QBSTR("Shared"), QBSTR("some.other.domain"), &valid));
}

// A forced value lies over the stored one without replacing it. The file holds false throughout,
// and the readers see true only while the forced value is in place.
TEST_F(PreferencesTest, AForcedValueWinsOverTheFilesIsNeverWrittenAndCanBeLifted) {
  QBPreferencesSetAppValue(QBSTR("Managed"), kQBBooleanFalse, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  const std::string file = dir_ + "/quarnell.audio.orvex.plist";
  // Taken after the first synchronise, so it holds the stored false. Comparing whole contents
  // later catches the forced value leaking into the file as well as any other rewrite that alters
  // it.
  const std::string before = Contents(file);
  QBPreferencesSetForcedAppValue(QBSTR("Managed"), kQBBooleanTrue, kDomain);
  bool valid = false;
  EXPECT_TRUE(QBPreferencesGetAppBooleanValue(QBSTR("Managed"), kDomain, &valid));
  EXPECT_TRUE(QBPreferencesAppValueIsForced(QBSTR("Managed"), kDomain));
  // Forcing is tied to one domain; the same key asked for through another domain is not forced.
  EXPECT_FALSE(QBPreferencesAppValueIsForced(QBSTR("Managed"), QBSTR("some.other.domain")));
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  EXPECT_EQ(Contents(file), before);
  QBPreferencesSetForcedAppValue(QBSTR("Managed"), nullptr, kDomain);
  EXPECT_FALSE(QBPreferencesAppValueIsForced(QBSTR("Managed"), kDomain));
  // Once lifted, the stored false is back. The check of valid that follows matters because a
  // missing key reads as false too, only with valid unset.
  EXPECT_FALSE(QBPreferencesGetAppBooleanValue(QBSTR("Managed"), kDomain, &valid));
  EXPECT_TRUE(valid);
}

// Each row gives a stored value and what the boolean and integer readers must answer. The two
// differ: "YES" is a boolean but no integer, while " 12 " with its spaces is both, true and 12.
// "12abc" is refused by both, so leading digits are not enough. The real 0.5 is true because it is
// not zero, and its integer is a valid 0 because the fraction is cut off.
TEST_F(PreferencesTest, TypedReadersAcceptTheirFormsOnly) {
  double half = 0.5;
  Owned<QBNumberRef> realHalf(QBNumberCreate(nullptr, kQBNumberDoubleType, &half));
  struct Case {
    const char* key;
    QBPropertyListRef value;
    bool boolValid, boolValue;
    bool intValid;
    QBIndex intValue;
  } cases[] = {
      {"t", kQBBooleanTrue, true, true, true, 1},
      {"yes", QBSTR("YES"), true, true, false, 0},
      {"no", QBSTR("false"), true, false, false, 0},
      {"num", QBSTR(" 12 "), true, true, true, 12},
      {"zero", QBSTR("0"), true, false, true, 0},
      {"word", QBSTR("maybe"), false, false, false, 0},
      {"lead", QBSTR("12abc"), false, false, false, 0},
      {"real", realHalf.get(), true, true, true, 0},
      {"data", nullptr, false, false, false, 0},
  };
  Owned<QBDataRef> blob(QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>("x"), 1));
  // Index 8 is the "data" row, whose value is null in the table until the blob exists. A row
  // inserted above it moves the index.
  cases[8].value = blob.get();
  for (const auto& c : cases) QBPreferencesSetAppValue(QBStringMakeConstant(c.key), c.value, kDomain);
  for (const auto& c : cases) {
    Owned<QBStringRef> key(Str(c.key));
    // Starts as the opposite of what is expected, so a reader that forgets to set it fails the
    // check. The integer half does the same.
    bool valid = !c.boolValid;
    EXPECT_EQ(QBPreferencesGetAppBooleanValue(key, kDomain, &valid), c.boolValue) << c.key;
    EXPECT_EQ(valid, c.boolValid) << c.key;
    valid = !c.intValid;
    EXPECT_EQ(QBPreferencesGetAppIntegerValue(key, kDomain, &valid), c.intValue) << c.key;
    EXPECT_EQ(valid, c.intValid) << c.key;
  }
  bool valid = true;
  // An absent key gives the same false as a stored one; only valid, set to true beforehand, shows
  // the difference.
  EXPECT_FALSE(QBPreferencesGetAppBooleanValue(QBSTR("absent"), kDomain, &valid));
  EXPECT_FALSE(valid);
}

// Domain names become file names, so names that could leave the folder, hide the file or confuse a
// path have to be turned away before any file is touched.
TEST_F(PreferencesTest, UnknownOrUnsafeDomainsAnswerNullAndWriteNothingOutside) {
  Owned<QBPropertyListRef> unknown(QBPreferencesCopyAppValue(QBSTR("Key"), QBSTR("never.written.domain")));
  EXPECT_EQ(unknown.get(), nullptr);
  // Covers a climb to the parent, a subfolder, the parent itself, a leading dot, an empty name, a
  // control character and a backslash.
  const char* unsafe[] = {"../escape", "a/b", "..", ".hidden", "", "tab\tname", "back\\slash"};
  for (const char* name : unsafe) {
    Owned<QBStringRef> domain(Str(name));
    QBPreferencesSetAppValue(QBSTR("Key"), kQBBooleanTrue, domain);
    EXPECT_FALSE(QBPreferencesAppSynchronize(domain)) << name;
    // The refused value must not linger in memory either, where this process would see a setting
    // that can never be saved.
    Owned<QBPropertyListRef> v(QBPreferencesCopyAppValue(QBSTR("Key"), domain));
    EXPECT_EQ(v.get(), nullptr) << name;
  }
  EXPECT_FALSE(Exists(dir_ + "/../escape.plist"));
  // Writing the domain "a/b" would have needed this folder, so its absence shows that no part of
  // the path was created.
  EXPECT_FALSE(Exists(dir_ + "/a"));
  // A domain file that is not a property list reads as empty and is not a crash.
  std::string path = dir_ + "/broken.domain.plist";
  // This domain has not been read before in the test, so nothing is cached for it and the copy
  // below really opens the file.
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("<plist><dict><key>x</key>", f);
  std::fclose(f);
  Owned<QBPropertyListRef> broken(QBPreferencesCopyAppValue(QBSTR("x"), QBSTR("broken.domain")));
  EXPECT_EQ(broken.get(), nullptr);
  // Values that are not property lists are refused.
  Owned<QBUUIDRef> uuid(QBUUIDCreate(nullptr));
  // A UUID has no property-list form. It is dropped when it is set, so the read finds nothing even
  // before a synchronise.
  QBPreferencesSetAppValue(QBSTR("uuid"), uuid, kDomain);
  Owned<QBPropertyListRef> none(QBPreferencesCopyAppValue(QBSTR("uuid"), kDomain));
  EXPECT_EQ(none.get(), nullptr);
  // Refused user and host names.
  QBPreferencesSetValue(QBSTR("Key"), kQBBooleanTrue, kDomain, QBSTR("someone-else"), kQBPreferencesAnyHost);
  // Only the predefined user names are used elsewhere; an arbitrary one makes the synchronise
  // report failure.
  EXPECT_FALSE(QBPreferencesSynchronize(kDomain, QBSTR("someone-else"), kQBPreferencesAnyHost));
}

// The array grows to two elements after it was set, and the stored one must still have one. Were
// the caller's object kept, later changes to it would alter the preferences unnoticed.
TEST_F(PreferencesTest, StoredValueIsACopyOfTheCallers) {
  Owned<QBMutableArrayRef> list(QBArrayCreateMutable(nullptr, 0, &kQBTypeArrayCallBacks));
  QBArrayAppendValue(list, QBSTR("a"));
  QBPreferencesSetAppValue(QBSTR("List"), list, kDomain);
  QBArrayAppendValue(list, QBSTR("b"));
  Owned<QBPropertyListRef> stored(QBPreferencesCopyAppValue(QBSTR("List"), kDomain));
  EXPECT_EQ(QBArrayGetCount(static_cast<QBArrayRef>(stored.get())), 1);
}

// The XML form refuses U+FFFE, control characters and dates past the year 9999, yet a domain
// holding them must still be saved. Values are added one at a time, and after each the file is
// read afresh.
TEST_F(PreferencesTest, EveryValueSurvivesTheFileAndKeepsTheDomainReadable) {
  // Device UIDs come from hardware: one odd UID must not cost every other key of the domain.
  Owned<QBStringRef> fffe(Str("usb-\xEF\xBF\xBE"));
  Owned<QBStringRef> control(Str("bt-\x01\x02"));
  Owned<QBStringRef> cr(Str("name\rwith\r\nreturns"));
  Owned<QBDateRef> nanDate(QBDateCreate(nullptr, std::nan("")));
  Owned<QBDateRef> farDate(QBDateCreate(nullptr, 1e12));  // beyond the year 9999
  // A quarter of a second is exact in a double, so the equality check below notices if the
  // fraction is dropped or rounded.
  Owned<QBDateRef> fraction(QBDateCreate(nullptr, 700000000.25));
  const struct {
    const char* key;
    QBPropertyListRef value;
  } cases[] = {{"U+FFFE", fffe}, {"controls", control}, {"returns", cr}, {"far date", farDate},
               {"fraction", fraction}, {"plain", QBSTR("ordinary")}};
  for (const auto& c : cases) {
    QBPreferencesSetAppValue(QBStringMakeConstant(c.key), c.value, kDomain);
    ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain)) << c.key;
    SecondHandle();
    // Reads back everything written so far, up to and including the current row, so a value that
    // spoils its neighbours is caught at the row that did it.
    for (const auto& earlier : cases) {
      Owned<QBPropertyListRef> back(QBPreferencesCopyAppValue(QBStringMakeConstant(earlier.key), kDomain));
      EXPECT_TRUE(QBEqual(back, earlier.value)) << earlier.key << " after writing " << c.key;
      // Compares addresses, which works because both loops take references into the same array.
      // With copies the break would never be reached and keys not yet written would be checked.
      if (&earlier == &c) break;
    }
  }
  // Kept out of the table because NaN is not equal to itself; the type is checked first and then
  // the time with isnan.
  QBPreferencesSetAppValue(QBSTR("nan date"), nanDate, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  SecondHandle();
  Owned<QBPropertyListRef> back(QBPreferencesCopyAppValue(QBSTR("nan date"), kDomain));
  ASSERT_EQ(QBGetTypeID(back), QBDateGetTypeID());
  EXPECT_TRUE(std::isnan(QBDateGetAbsoluteTime(static_cast<QBDateRef>(back.get()))));
}

// A file that cannot be parsed may still hold something worth recovering, so the next write
// renames it and starts a new one. The log has to name both paths.
TEST_F(PreferencesTest, AnUnreadableDomainFileIsKeptAsideInsteadOfOverwritten) {
  const std::string path = dir_ + "/quarnell.audio.orvex.plist";
  // One XML list cut short and one that has the binary header but nonsense after it, so both
  // parsers get to fail.
  const char* broken[] = {"<plist><dict><key>Devices</key>", "bplist00 not really"};
  int n = 0;
  for (const char* text : broken) {
    ++n;
    WriteText(path, text);
    // Needed in each round: the file has just been replaced by hand, and in the second round the
    // cache still holds the domain written in the first.
    SecondHandle();
    Owned<QBPropertyListRef> none(QBPreferencesCopyAppValue(QBSTR("Devices"), kDomain));
    EXPECT_EQ(none.get(), nullptr);
    logging::CaptureSink sink;
    QBPreferencesSetAppValue(QBSTR("New"), kQBBooleanTrue, kDomain);
    ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
    // The number rises with each file set aside, 1 and then 2, so the second does not replace the
    // first.
    const std::string aside = path + ".unreadable-" + std::to_string(n);
    EXPECT_EQ(Contents(aside), text);
    EXPECT_TRUE(sink.FindContaining("kept unreadable preferences file " + path + " as " + aside)) << n;
    SecondHandle();
    Owned<QBPropertyListRef> written(QBPreferencesCopyAppValue(QBSTR("New"), kDomain));
    EXPECT_TRUE(QBEqual(written, kQBBooleanTrue));
  }
}

// A value that would make the domain's file larger than the reader takes is refused: the old file
// stays, so every other key is there after a restart, and the domain still takes small writes.
TEST_F(PreferencesTest, AFileOverTheReadersLimitIsNotWrittenAndTheDomainStaysReadable) {
  const std::string path = dir_ + "/quarnell.audio.orvex.plist";
  QBPreferencesSetAppValue(QBSTR("Kept"), QBSTR("before"), kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  const std::string before = Contents(path);
  // Base64 turns 3 bytes into 4 characters: the first term alone encodes to the whole limit, and
  // the extra 1024 bytes add about 1368 characters more. The raw data is smaller than the limit,
  // so it is the encoded size that has to be checked.
  const std::vector<uint8_t> bytes(kQBPreferencesMaxFileBytes / 4 * 3 + 1024, 0x5A);  // base64 passes the limit
  Owned<QBDataRef> large(QBDataCreate(nullptr, bytes.data(), static_cast<QBIndex>(bytes.size())));
  logging::CaptureSink sink;
  QBPreferencesSetAppValue(QBSTR("Large"), large, kDomain);
  EXPECT_FALSE(QBPreferencesAppSynchronize(kDomain));
  EXPECT_TRUE(sink.FindContaining("refusing to write preferences file " + path + ": it would be "));
  EXPECT_EQ(Contents(path), before);
  Owned<QBPropertyListRef> dropped(QBPreferencesCopyAppValue(QBSTR("Large"), kDomain));
  EXPECT_EQ(dropped.get(), nullptr) << "the refused change is not kept in memory either";

  // Succeeds only if the large value is really gone from the pending changes; otherwise each later
  // synchronise would be refused for the same reason.
  QBPreferencesSetAppValue(QBSTR("Later"), kQBBooleanTrue, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  SecondHandle();
  Owned<QBPropertyListRef> kept(QBPreferencesCopyAppValue(QBSTR("Kept"), kDomain));
  Owned<QBPropertyListRef> later(QBPreferencesCopyAppValue(QBSTR("Later"), kDomain));
  EXPECT_TRUE(QBEqual(kept, QBSTR("before")));
  EXPECT_TRUE(QBEqual(later, kQBBooleanTrue));
}

// Things at the domain's path that should not be read as a list: each must be ignored with a log
// message, must not block the caller, and must be moved aside when the domain is next written.
TEST_F(PreferencesTest, DomainFilesThatAreNotSmallRegularFilesAreRefused) {
  const std::string path = dir_ + "/quarnell.audio.orvex.plist";
  struct {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(path.c_str(), 0600) == 0; }},  // reading it would wait for a writer
      {"a folder", [&] { return mkdir(path.c_str(), 0700) == 0; }},
      {"a file over the limit", [&] {  // sparse: no real bytes written
         FILE* f = std::fopen(path.c_str(), "w");
         const bool made = f && ftruncate(fileno(f), kQBPreferencesMaxFileBytes + 1) == 0;
         if (f) std::fclose(f);
         return made;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(c.make()) << c.what;
    SecondHandle();
    // Installed before the read, since here it is the read that logs, unlike the unreadable-file
    // test where the message comes from the write.
    logging::CaptureSink sink;
    Owned<QBPropertyListRef> none(QBPreferencesCopyAppValue(QBSTR("Key"), kDomain));
    EXPECT_EQ(none.get(), nullptr) << c.what;
    EXPECT_TRUE(sink.FindContaining("ignoring preferences file " + path)) << c.what;
    QBPreferencesSetAppValue(QBSTR("Key"), kQBBooleanTrue, kDomain);
    ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain)) << c.what;
    EXPECT_TRUE(Exists(path + ".unreadable-" + std::to_string(++n))) << c.what;
    // Removes the regular file the synchronise has just written. mkfifo and mkdir fail when the
    // name is taken, so the next row could not be set up otherwise.
    std::remove(path.c_str());
  }
}

// A writer killed inside its write leaves its temporary file; the next write of the domain
// removes those of writers that are gone, and leaves a live writer's and other files alone.
TEST_F(PreferencesTest, WritingADomainRemovesTheTemporaryFilesOfWritersThatAreGone) {
  // Yields a process ID known to have ended. The child leaves through _exit so that it runs none
  // of the test program's exit handlers, and waitpid reaps it, since an unreaped child still
  // counts as an existing process.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string file = dir_ + "/quarnell.audio.orvex.plist";
  struct Case {
    std::string name;
    bool kept;
  };
  // A temporary name is the domain's file followed by ".tmp.", the writer's process ID and a
  // number. The rows vary one part at a time, so each shows which part decides.
  const Case cases[] = {
      {file + ".tmp." + std::to_string(gone) + ".0", false},       // a writer that is gone
      {file + ".tmp." + std::to_string(getpid()) + ".7", false},  // one of this process's ID, not writing now
      {file + ".tmp." + std::to_string(getppid()) + ".3", true},  // a live writer
      {file + ".tmp.x.1", true},                                  // not a temporary name
      {dir_ + "/quarnell.other.plist.tmp." + std::to_string(gone) + ".0", true},  // another domain's
  };
  for (const Case& c : cases) WriteText(c.name, std::string(4096, 'x'));
  int v = 1;
  Owned<QBNumberRef> one(QBNumberCreate(nullptr, kQBNumberIntType, &v));
  QBPreferencesSetAppValue(QBSTR("Force24Bit"), one, kDomain);
  ASSERT_TRUE(QBPreferencesAppSynchronize(kDomain));
  for (const Case& c : cases) EXPECT_EQ(Exists(c.name), c.kept) << c.name;
  EXPECT_TRUE(Exists(file));
}

// Whoever can write into the folder (the shared fallback folder) may plant links at the names the
// writer takes: what they point to is never written. Past links at the temporary names the domain
// is written; a link at the lock file's name fails the write, which says so.
TEST_F(PreferencesTest, LinksPlantedAtTheWritersNamesAreNotFollowed) {
  const std::string file = dir_ + "/quarnell.audio.orvex.plist";
  const std::string target = dir_ + "/target";  // stands for a file outside the folder
  // Sixteen links, numbered 0 to 15 under this process's own ID, the names its writer would pick.
  // The write must get past the ones it meets.
  std::vector<std::string> temporaries;
  for (int n = 0; n < 16; ++n) {
    temporaries.push_back(file + ".tmp." + std::to_string(getpid()) + "." + std::to_string(n));
  }
  struct Case {
    const char* what;
    std::vector<std::string> links;
    bool written;
  };
  const Case cases[] = {
      {"the temporary names", temporaries, true},
      {"the lock file", {file + ".lock"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, so the comparison after the synchronise starts from known text.
    WriteText(target, "untouched");
    for (const std::string& link : c.links) ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
    logging::CaptureSink sink;
    QBPreferencesSetAppValue(QBSTR("Key"), kQBBooleanTrue, kDomain);
    EXPECT_EQ(QBPreferencesAppSynchronize(kDomain), c.written);
    EXPECT_EQ(Contents(target), "untouched");
    struct stat st {};
    // lstat looks at the link itself and not at its target. The links must still be in place
    // afterwards, so the writer neither wrote through them nor replaced them.
    for (const std::string& link : c.links) EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << link;
    SecondHandle();
    Owned<QBPropertyListRef> back(QBPreferencesCopyAppValue(QBSTR("Key"), kDomain));
    EXPECT_EQ(back.get() != nullptr, c.written);
    if (c.written) {
      ASSERT_EQ(lstat(file.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      // 0022 masks the write bits of group and others; both must be off in the new file.
      EXPECT_EQ(st.st_mode & 0022, 0u) << "writable by others";
    } else {
      EXPECT_FALSE(Exists(file));
      EXPECT_TRUE(sink.FindContaining("cannot write preferences file " + file + ": cannot lock " + file + ".lock: "));
    }
    // Clears the names for the next case. remove takes away a link and not its target, and its
    // result is ignored because the failed case leaves no domain file.
    for (const std::string& name : c.links) std::remove(name.c_str());
    for (const std::string& name : {file, file + ".lock"}) std::remove(name.c_str());
  }
}

// Two processes write one domain at the same time, each its own keys, synchronising after every
// write: at the end every value either synchronised is in the file, none written over by the
// other's older view of it.
TEST_F(PreferencesTest, WritersInTwoProcessesLoseNoSynchronisedValue) {
  constexpr int kWrites = 200;
  const std::string writes = std::to_string(kWrites);
  const char* const names[] = {"first", "second"};
  std::vector<pid_t> writers;
  for (const char* name : names) {
    // The order is the child's: folder, domain, key prefix, count. It checks for exactly these
    // four arguments after its own name and exits with 2 otherwise.
    const char* const argv[] = {
        FENNICK_PREFERENCES_WRITER, dir_.c_str(), "quarnell.audio.orvex", name, writes.c_str(), nullptr};
    pid_t pid = 0;
    // Both children are started before either is waited for, so their writes overlap. The cast
    // only meets the type posix_spawn declares.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only when WIFEXITED holds, so that is tested first; a child
    // killed by a signal fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << status;
  }
  SecondHandle();
  for (const char* name : names) {
    int lost = 0;
    for (int i = 0; i < kWrites; ++i) {
      Owned<QBStringRef> key(Str((std::string(name) + "." + std::to_string(i)).c_str()));
      bool valid = false;
      // Counts a key as lost when its number is wrong or it is not there. valid is needed for i =
      // 0, where the 0 read for a missing key would look right. The left side of || runs first, so
      // valid is set by the time it is read.
      lost += QBPreferencesGetAppIntegerValue(key, kDomain, &valid) != i || !valid;
    }
    EXPECT_EQ(lost, 0) << name << "'s values lost of " << kWrites;
  }
}
