/*
 * Exercises string tables in resource bundles: which syntax parses, what a lookup answers when
 * something is absent, and how UTF-16 input is read. Most tests write table files into a temporary
 * folder, register an identifier for that folder, then read strings back as UTF-8 text through the
 * fixture. The fixture remembers the identifiers it registered, so that teardown can drop the
 * cached tables before the base class compares live-object counts. The malformed inputs mostly go
 * straight to the parser, without a file.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FennickTestSupport.h"
#include "TempDir.h"

namespace {

class BundleTest : public BalancedTest {
 protected:
  void TearDown() override {
    // Bundles keep their parsed tables for the process; re-registering drops them before the count.
    for (const auto& id : registered_) {
      // Scoped to the loop body, so no identifier string is still alive when the base class counts
      // objects.
      Owned<QBStringRef> s(Str(id.c_str()));
      QBBundleRegister(s, dir_.c_str());
    }
    BalancedTest::TearDown();
  }
  // A failed open marks the test as failed but returns only from this helper. The size comes from
  // the string, so zero bytes inside a UTF-16 table are written too.
  void Write(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Key and result are both released on return; the text has been copied into the std::string by
  // then.
  std::string Lookup(QBBundleRef b, const char* key, QBStringRef value = nullptr, QBStringRef table = nullptr) {
    Owned<QBStringRef> k(Str(key));
    Owned<QBStringRef> s(QBBundleCopyLocalizedString(b, k, value, table));
    return Text(s);
  }
  QBBundleRef Register(const char* id) {
    registered_.push_back(id);
    Owned<QBStringRef> s(Str(id));
    return QBBundleRegister(s, dir_.c_str());
  }
  // Must stay declared ahead of dir_, whose initialiser reads it; members are initialised in
  // declaration order.
  const oxtest::TempDir temp_{"fennick-bundle"};
  const std::string dir_ = temp_.Path().string();
  std::vector<std::string> registered_;
};

}  // namespace

TEST_F(BundleTest, LocalizedStringsTableWithCommentsAndEscapes) {
  Write("Localizable.strings",
        "/* Port names\n   (two lines) */\n"
        "\"spkr\" = \"Speaker\";\n"
        "// a line comment\n"
        "\"specific-spkr\"=\"Bottom \\\"Speaker\\\"\" ;\n"
        "\"esc\" = \"tab\\there\\nnew \\\\ back \\U00e9 \\UD83C\\UDFB5 \\101\";\n"
        "unquoted = word;\n"
        "\"caf\xC3\xA9\" = \"utf-8 key\";\n"
        "\"alone\";\n"
        "\"spkr\" = \"Speaker (last wins)\";\n");
  QBBundleRef b = Register("test.bundle.strings");
  ASSERT_EQ(QBBundleGetBundleWithIdentifier(QBSTR("test.bundle.strings")), b);
  // The escapes in "esc" decode in three ways: \U00e9 is one UTF-16 unit, \UD83C\UDFB5 is a
  // surrogate pair joined into U+1F3B5 (four UTF-8 bytes), and \101 is octal for 65, 'A'.
  struct Case {
    const char *key, *expected;
  } cases[] = {
      {"spkr", "Speaker (last wins)"},
      {"specific-spkr", "Bottom \"Speaker\""},
      {"esc", "tab\there\nnew \\ back \xC3\xA9 \xF0\x9F\x8E\xB5 A"},
      {"unquoted", "word"},
      {"caf\xC3\xA9", "utf-8 key"},
      {"alone", "alone"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lookup(b, c.key), c.expected) << c.key;
}

TEST_F(BundleTest, MissingKeyAnswersTheDefaultValueOrTheKey) {
  Write("Localizable.strings", "\"a\" = \"A\";");
  Write("Other.strings", "\"a\" = \"other A\";");
  QBBundleRef b = Register("test.bundle.missing");
  EXPECT_EQ(Lookup(b, "absent"), "absent");
  EXPECT_EQ(Lookup(b, "absent", QBSTR("fallback")), "fallback");
  EXPECT_EQ(Lookup(b, "absent", QBSTR("")), "absent");
  EXPECT_EQ(Lookup(b, "a", QBSTR("fallback")), "A");
  // Both files define "a" with different text, so the answer shows which table was read.
  EXPECT_EQ(Lookup(b, "a", nullptr, QBSTR("Other")), "other A");
  EXPECT_EQ(Lookup(b, "a", nullptr, QBSTR("NoSuchTable")), "a");
  EXPECT_EQ(Lookup(b, "a", nullptr, QBSTR("../Localizable")), "a");  // table names stay inside the folder
  EXPECT_EQ(QBBundleGetBundleWithIdentifier(QBSTR("no.such.bundle")), nullptr);
  // Without a bundle the answer is null, not the key.
  EXPECT_EQ(QBBundleCopyLocalizedString(nullptr, QBSTR("a"), nullptr, nullptr), nullptr);
}

TEST_F(BundleTest, MalformedTablesAreRefusedWithAnError) {
  const char* cases[] = {
      "\"a\" = \"A\"",           // missing ';'
      "\"a\" = \"unterminated;",  // unterminated string
      "/* open comment",
      "\"a\" = ;",
      "= \"x\";",
      "\"a\" = \"\\U12\";",       // short escape
  };
  for (const char* text : cases) {
    Owned<QBDataRef> data(QBDataCreate(nullptr, reinterpret_cast<const uint8_t*>(text), static_cast<QBIndex>(strlen(text))));
    QBStringRef error = nullptr;
    Owned<QBDictionaryRef> table(QBBundleCreateStringsTableFromData(nullptr, data, &error));
    EXPECT_EQ(table.get(), nullptr) << text;
    EXPECT_TRUE(error) << text;
    // The error string comes back through an out-parameter with a reference the caller must drop,
    // or the balance check fails.
    QBRelease(error);
  }
  // A broken file in a bundle reads as an empty table.
  Write("Localizable.strings", "\"a\" = ");
  QBBundleRef b = Register("test.bundle.broken");
  EXPECT_EQ(Lookup(b, "a"), "a");
}

TEST_F(BundleTest, UTF16TableWithByteOrderMark) {
  std::string utf16 = "\xFF\xFE";  // little-endian
  // Widens each ASCII character to two bytes, low byte first: 'k' becomes 6B 00.
  for (unsigned char c : std::string("\"k\" = \"v")) {
    utf16 += static_cast<char>(c);
    utf16 += '\0';
  }
  // U+00E9 in the same byte order; the lookup below must return it as the UTF-8 pair C3 A9.
  utf16 += "\xE9";
  utf16 += '\0';
  for (char c : std::string("\";")) {
    utf16 += c;
    utf16 += '\0';
  }
  Write("Localizable.strings", utf16);
  QBBundleRef b = Register("test.bundle.utf16");
  EXPECT_EQ(Lookup(b, "k"), "v\xC3\xA9");
}

TEST_F(BundleTest, PlugInBundleComesFromTheHostSetting) {
  // ctest sets ORVEX_BUNDLE_RESOURCES for this program to a folder that need not exist.
  QBBundleRef b = QBBundleGetBundleWithIdentifier(QBSTR("quarnell.audio.Corvail.Orvex"));
  ASSERT_TRUE(b);
  registered_.push_back("quarnell.audio.Corvail.Orvex");  // drops its tables at the end
  Owned<QBStringRef> path(QBBundleCopyResourcesDirectoryPath(b));
  const char* env = std::getenv("ORVEX_BUNDLE_RESOURCES");
  // The path is compared only when the variable is set, so the rest of the test also works outside
  // ctest.
  if (env) {
    EXPECT_EQ(Text(path), env);
  }
  EXPECT_EQ(Lookup(b, "spkr"), "spkr");  // no table there: the key comes back
}
