// The key trees profile readers check their sections with, the place of a key in the text and the
// nearest known key.
#include "tellix/Profile.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <set>
#include <string>
#include <vector>

namespace {

using tellix::JsonPath;
using tellix::KeyTree;
using nlohmann::json;
using namespace std::string_literals;

TEST(ProfileKeys, APathIsFoundWhereItsLastKeyOrElementStands) {
    const std::string text =
        "{\"a\": {\"x\": \"}\\\"{\", \"b\": [1, {\"c\": 2},\n  {\"c\": [3], \"d\\u0065\": 4}]},\n \"e\": null}";
    struct Case {
        JsonPath path;
        const char* at;  // the text from the place on; nullptr: not there
    };
    const Case cases[] = {
        {{{"a"}}, "\"a\": {"},
        {{{"e"}}, "\"e\": null}"},
        {{{"a"}, {"b"}, {"", 1, true}}, "{\"c\": 2},"},
        {{{"a"}, {"b"}, {"", 2, true}, {"de"}}, "\"d\\u0065\": 4"},
        {{{"a"}, {"b"}, {"", 2, true}, {"c"}, {"", 0, true}}, "3]"},
        {{{"a"}, {"b"}, {"", 3, true}}, nullptr},
        {{{"a"}, {"y"}}, nullptr},
        {{{"e"}, {"f"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tellix::JsonPathText(c.path));
        const std::size_t offset = tellix::FindJsonPathOffset(text, c.path);
        if (c.at == nullptr) {
            EXPECT_EQ(offset, std::string::npos);
        } else {
            ASSERT_NE(offset, std::string::npos);
            EXPECT_EQ(text.compare(offset, std::string(c.at).size(), c.at), 0) << text.substr(offset);
        }
    }
}

TEST(ProfileKeys, TheNearestKeyIsOnlyOneThatIsClose) {
    const std::vector<std::string> known = {"capabilities", "streams", "uid", "switchDelayMs", "name"};
    const char* const cases[][2] = {
        {"capabilites", "capabilities"},
        {"strems", "streams"},
        {"UID", "uid"},
        {"switchDelay", "switchDelayMs"},
        {"nmae", "name"},
        {"id", "uid"},
        {"zzz", ""},
        {"channels", ""},
        {"", ""},
        // Edits count characters, not bytes: an invisible one among them is one edit.
        {"str\u200Beams", "streams"},
        {"nam\u00E9", "name"},
        {"n\u00E9\u00E9e", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tellix::NearestKey(c[0], known), c[1]) << c[0];
    // No name is that long: no suggestion, whatever it starts with.
    EXPECT_EQ(tellix::NearestKey("capabilities" + std::string(tellix::kMaxSuggestedKeyBytes, 'x'), known), "");
}

// A message echoes the start of what it quotes; an unknown key of megabytes is refused as soon.
TEST(ProfileKeys, WhatAMessageQuotesIsCut) {
    EXPECT_EQ(tellix::QuotedText("a\"b"), "\"a\\\"b\"");
    EXPECT_EQ(tellix::QuotedText(std::string(100, 'x')), "\"" + std::string(64, 'x') + "\"...");
    // Not inside a character: "é" is two bytes from the 64th on.
    EXPECT_EQ(tellix::QuotedText(std::string(63, 'a') + "\xC3\xA9"), "\"" + std::string(63, 'a') + "\"...");
    EXPECT_EQ(tellix::ValueText(json::parse("[1, 2]")), "[1,2]");
    EXPECT_EQ(tellix::ValueText(json(std::vector<int>(100, 7))).size(), 64u + 3u);

    const std::string key(8u << 20, 'k');
    try {
        tellix::ParseProfileText("{\"name\": \"p\",\n \"" + key + "\": 1}");
        ADD_FAILURE() << "no error";
    } catch (const tellix::ProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "profile text:2: unknown key \"" + std::string(64, 'k') + "\"...");
    }
    // What the parser last read too, as a scenario's message cuts it.
    try {
        tellix::ParseProfileText("{\"name\": \"" + key + "\x01\"}");
        ADD_FAILURE() << "no error";
    } catch (const tellix::ProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "profile text is not valid JSON at line 1, column " +
                                             std::to_string(11 + key.size()) +
                                             ": syntax error while parsing value - invalid string: control character "
                                             "U+0001 (SOH) must be escaped to \\u0001; last read: \"\\\"" +
                                             std::string(63, 'k') + "\"...");
    }
}

// A printed name keeps its line and reads back: bare when JSON writes it unchanged, else quoted
// whole, a backslash, DEL and the second range of control characters (U+0080 to U+009F, bounds
// included) escaped too, and a byte of no character as \xhh. So no two texts print alike.
TEST(ProfileKeys, APrintedTextReadsBackOnItsOneLine) {
    const std::string cases[][2] = {
        {"Codec", "Codec"},
        {"Null Device", "Null Device"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", "\"\""},
        {"Co\ndec", "\"Co\\ndec\""},
        {"Co\\ndec", "\"Co\\\\ndec\""},
        {"Co dec", "Co dec"},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\t\b\f\r\x0B"s + '\0', "\"\\t\\b\\f\\r\\u000b\\u0000\""},
        {"a\x7F", "\"a\\u007f\""},
        {"~", "~"},
        {"\xC2\x9B", "\"\\u009b\""},
        {"\xC2\x80", "\"\\u0080\""},
        {"\xC2\x9F", "\"\\u009f\""},
        {"\xC2\xA0", "\"\\u00a0\""},  // a no-break space, which shows as a space does
        // The line and paragraph separators, which some readers end a line at.
        {"a\u2028b", "\"a\\u2028b\""},
        {"\u2029", "\"\\u2029\""},
        {"\x1B[2J", "\"\\u001b[2J\""},
        // Characters that show nothing or turn the line around; one beyond U+FFFF as a pair.
        {"Cod\u202Eec", "\"Cod\\u202eec\""},
        {"Cod\u200Bec", "\"Cod\\u200bec\""},
        {"Codec\uFEFF", "\"Codec\\ufeff\""},
        {"Co\u00ADdec", "\"Co\\u00addec\""},
        {"Codec\U000E0041", "\"Codec\\udb40\\udc41\""},
        // A mark that joins its letter into one of its own code: else e and U+0301 would print as é.
        {"e\u0301", "\"e\\u0301\""},
        {"\u00E9", "\u00E9"},
        {"\u304B\u3099", "\"\u304B\\u3099\""},
        {"\u0915\u093C", "\u0915\u093C"},  // other scripts' marks print as they are
        {"C\u034FX", "\"C\\u034fX\""},
        {"get\U0001D173", "\"get\\ud834\\udd73\""},
        {"\u3164", "\"\\u3164\""},
        // Bytes of no character, each as itself.
        {"s\xFF.json", "\"s\\xff.json\""},
        {"s\xFE.json", "\"s\\xfe.json\""},
        {"s\\xff.json", "\"s\\\\xff.json\""},
        {"s\xEF\xBF\xBD.json", "s\xEF\xBF\xBD.json"},      // U+FFFD itself
        {"x\xE2\x82", "\"x\\xe2\\x82\""},                  // cut short
        {"\xC0\xAF", "\"\\xc0\\xaf\""},                    // overlong
        {"\xED\xA0\x80", "\"\\xed\\xa0\\x80\""},           // a surrogate
        {"\xF4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // beyond the last character
        {"\xF0\x9D\x84\x9E", "\xF0\x9D\x84\x9E"},          // four bytes
        {"\x80"
         "a",
         "\"\\x80a\""},  // a continuation byte alone
    };
    std::set<std::string> printedForms;
    for (const auto& c : cases) {
        const std::string printed = tellix::PrintedText(c[0]);
        EXPECT_EQ(printed, c[1]) << c[0];
        EXPECT_EQ(printed.find('\n'), std::string::npos);
        EXPECT_TRUE(printedForms.insert(printed).second) << printed;
        std::string text;
        EXPECT_TRUE(tellix::ReadPrintedText(printed, &text)) << printed;
        EXPECT_EQ(text, c[0]) << printed;
        // Quoted always, it reads back the same; and as JSON, when the text is UTF-8.
        EXPECT_TRUE(tellix::ReadPrintedText(tellix::JsonQuoted(c[0]), &text));
        EXPECT_EQ(text, c[0]) << printed;
        if (printed.front() == '"' && printed.find("\\x") == std::string::npos) {
            EXPECT_EQ(json::parse(printed).get<std::string>(), c[0]) << c[0];
        }
    }
    // An echo of input keeps its first bytes.
    EXPECT_EQ(tellix::PrintedText(std::string(100, 'x'), 64), "\"" + std::string(64, 'x') + "\"...");
    // What no text prints as.
    for (const char* printed :
         {"", "\"", "\"a", "a\"b", "a\nb", "\"a\\q\"", "\"a\\x4\"", "\"\\ud800\"", "\"a\"...", "\"a\nb\""}) {
        std::string text;
        EXPECT_FALSE(tellix::ReadPrintedText(printed, &text)) << printed;
    }
}

// A message's names are in their printed forms already: the rest of it is escaped alike, its
// quotes and backslashes left as they are.
TEST(ProfileKeys, AMessageEscapesWhatNoNameBrought) {
    EXPECT_EQ(tellix::EscapedControls("a \"b\\n\" c"), "a \"b\\n\" c");
    EXPECT_EQ(tellix::EscapedControls("a\nb\x01\xC2\x85\xFF"), "a\\nb\\u0001\\u0085\\xff");
}

// A value prints as JSON writes it, each string (keys too) escaped as a name.
TEST(ProfileKeys, AValuePrintsItsTextsAsNames) {
    const json value = {{"k\xC2\x85", {"\xC2\x85", 1, 2.5, true, nullptr}}, {"n", "\x7F"}};
    EXPECT_EQ(tellix::PrintedJson(value), "{\"k\\u0085\":[\"\\u0085\",1,2.5,true,null],\"n\":\"\\u007f\"}");
    EXPECT_EQ(tellix::PrintedJson(json("s\xFF")), "\"s\\xff\"");
    EXPECT_EQ(json::parse(tellix::PrintedJson(value)), value);
    EXPECT_EQ(tellix::ValueText(json::array({"\xC2\x85"})), "[\"\\u0085\"]");
}

// A record is JSON, and keeps every text apart: one that is not UTF-8 is held in its printed
// form, and so is a text that is the quoted printed form of one held so; every other text is held
// as it is. A string read back: one that begins with a quote and reads as a printed form to a text
// held so stands for that text, any other for itself.
TEST(ProfileKeys, ARecordHoldsEveryTextApart) {
    const auto held = [](const std::string& text) {
        return json::parse(tellix::RecordJson(json{{"name", text}})).at("name").get<std::string>();
    };
    const auto isUtf8 = [](const std::string& text) {
        try {
            (void)json(text).dump();
            return true;
        } catch (const json::type_error&) {
            return false;
        }
    };
    const auto heldSo = [&](std::string text) {
        while (isUtf8(text)) {
            std::string inner;
            if (text.empty() || text.front() != '"' || !tellix::ReadPrintedText(text, &inner)) return false;
            text = inner;
        }
        return true;
    };
    const auto readBack = [&](const std::string& string) {
        std::string text;
        return !string.empty() && string.front() == '"' && tellix::ReadPrintedText(string, &text) && heldSo(text)
                   ? text
                   : string;
    };
    const std::string cases[][2] = {
        {"Codec", "Codec"},
        {"Co\ndec", "Co\ndec"},
        {"\"Co\\ndec\"", "\"Co\\ndec\""},  // quoted, but of a text held as it is
        {"s\xFF.json", "\"s\\xff.json\""},
        {"s\xFE.json", "\"s\\xfe.json\""},
        {"s\xEF\xBF\xBD.json", "s\xEF\xBF\xBD.json"},
        {"\"s\\xff.json\"", "\"\\\"s\\\\xff.json\\\"\""},
        {"\"\\\"s\\\\xff.json\\\"\"", "\"\\\"\\\\\\\"s\\\\\\\\xff.json\\\\\\\"\\\"\""},
        {"s\\xff.json", "s\\xff.json"},
    };
    std::set<std::string> strings;
    for (const auto& c : cases) {
        const std::string string = held(c[0]);
        EXPECT_EQ(string, c[1]) << c[0];
        EXPECT_TRUE(strings.insert(string).second) << string;
        EXPECT_EQ(readBack(string), c[0]) << string;
    }
    // Not a string alone: keys and nested values too, numbers as JSON writes them.
    EXPECT_EQ(tellix::RecordJson(json{{"a", {1, 0.1, "\xC2\x85"}}}), "{\"a\":[1,0.1,\"\\u0085\"]}");
    EXPECT_EQ(tellix::RecordJson(json{{"k\xFF", nullptr}}), "{\"\\\"k\\\\xff\\\"\":null}");
}

// Numbers are read as their type holds them, never cut to fit.
TEST(ProfileKeys, ANumberIsReadOnlyWhenItsTypeHoldsIt) {
    const auto reads = [](const char* text, auto zero) {
        decltype(zero) value{};
        std::string why;
        return tellix::ReadNumber(json::parse(text), &value, &why);
    };
    EXPECT_TRUE(reads("255", uint8_t{}));
    EXPECT_FALSE(reads("256", uint8_t{}));
    EXPECT_FALSE(reads("1.0", uint32_t{}));
    EXPECT_TRUE(reads("-9223372036854775808", int64_t{}));
    EXPECT_FALSE(reads("-9223372036854775809", int64_t{}));  // JSON's double: -2^63
    EXPECT_FALSE(reads("18446744073709551616", uint64_t{}));
    // Halfway from the largest float to 2^128 rounds to an infinity; the double below it does not.
    EXPECT_FALSE(reads("340282356779733661637539395458142568448", float{}));
    EXPECT_TRUE(reads("340282356779733623858607532500980858880", float{}));
    EXPECT_TRUE(reads("1e-45", float{}));
    EXPECT_FALSE(reads("1e-46", float{}));
    EXPECT_TRUE(reads("0", float{}));
    EXPECT_TRUE(reads("1e300", double{}));
    // An integer as written, which the float would round to another.
    EXPECT_TRUE(reads("16777216", float{}));
    EXPECT_FALSE(reads("16777217", float{}));
    EXPECT_FALSE(reads("-16777217", float{}));
    EXPECT_TRUE(reads("9007199254740992", double{}));
    EXPECT_FALSE(reads("9007199254740993", double{}));
    EXPECT_FALSE(reads("18446744073709551615", double{}));  // the double 2^64
    EXPECT_TRUE(reads("-9223372036854775808", double{}));
    EXPECT_FALSE(reads("-9223372036854775807", double{}));
    EXPECT_TRUE(reads("16777217.0", float{}));  // a fraction rounds as written, as 0.1 does
    EXPECT_FALSE(reads("\"1\"", double{}));
}

// A number, alone or in an array or an object, is shown as the text writes it, where the text holds
// it; anything else as ValueText.
TEST(ProfileKeys, ANumberIsShownAsTheTextGivesIt) {
    const std::string text = "{\"a\": [1.50, -3.5e38], \"b\": \"5e2\", \"c\": 1E2, \"d\": " + std::string(70, '9') +
                             ",\n \"f\": {\"y\": 2E0, \"\\u00e9\": -0e0, \"x\": [ 1e0 , \"s\\n\"]}}";
    struct Case {
        JsonPath path;
        json value;
        std::string shown;
    };
    const Case cases[] = {
        {{{"a"}, {"", 0, true}}, 1.5, "1.50"},
        {{{"a"}, {"", 1, true}}, -3.5e38, "-3.5e38"},
        {{{"c"}}, 100.0, "1E2"},
        {{{"d"}}, 1e70, std::string(64, '9') + "..."},
        {{{"b"}}, "5e2", "\"5e2\""},  // a string, escaped as every string is
        {{{"b"}}, 500, "500"},        // no number stands there
        {{{"e"}}, 7.0, "7.0"},        // nor anything
        {{{"c"}}, 7.0, "7.0"},        // nor this number
        // Each number of an array or an object, in the printed form of the rest of the value.
        {{{"a"}}, {1.5, -3.5e38}, "[1.50,-3.5e38]"},
        {{{"f"}},
         {{"y", 2.0}, {"x", {1.0, "s\n"}}, {"\u00e9", -0.0}},
         "{\"x\":[1e0,\"s\\n\"],\"y\":2E0,\"\u00e9\":-0e0}"},
        {{}, json::parse(text), "{\"a\":[1.50,-3.5e38],\"b\":\"5e2\",\"c\":1E2,\"d\":" + std::string(22, '9') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tellix::JsonPathText(c.path));
        EXPECT_EQ(tellix::ValueTextIn(c.value, text, c.path), c.shown);
    }
    EXPECT_EQ(tellix::ValueTextIn(json(1.5), "", {}), "1.5");
    EXPECT_EQ(tellix::ValueTextIn(json(1.5), " 15e-1 ", {}), "15e-1");
    // Whole, where a line must say all of it.
    EXPECT_EQ(tellix::PrintedJsonIn(json::parse(text)["d"], text, {{"d"}}), std::string(70, '9'));
    EXPECT_EQ(tellix::PrintedJsonIn(json::parse(text)["f"], "", {}),
              "{\"x\":[1.0,\"s\\n\"],\"y\":2.0,\"\u00e9\":-0.0}");
}

// An integer no 64-bit integer holds would be read as another number, a double, and a number that is
// not 0 as 0: JSON that the host does not take.
TEST(ProfileKeys, ANumberReadAsAnotherIsAFaultOfTheText) {
    struct Case {
        std::string text;
        std::size_t offset;
        std::string what;  // empty: no fault
    };
    const std::string refused = ", which the host does not take";
    const Case cases[] = {
        {"[18446744073709551615, -9223372036854775808, 0, -0]", 0, ""},
        {"[18446744073709551616]", 1, "number 18446744073709551616, an integer beyond 64 bits" + refused},
        {"{\"a\": 1,\n \"b\": -9223372036854775809}", 15,
         "number -9223372036854775809, an integer beyond 64 bits" + refused},
        {"[99999999999999999999]", 1, "number 99999999999999999999, an integer beyond 64 bits" + refused},
        // A fraction or an exponent is a double as written.
        {"[18446744073709551616.0, -9223372036854775809e0, 1e19]", 0, ""},
        {"[\"18446744073709551616\"]", 0, ""},
        {"[" + std::string(100, '1') + "]", 1,
         "number " + std::string(64, '1') + "..., an integer beyond 64 bits" + refused},
        {"[0, 1e-400]", 4, "number 1e-400, not 0 but 0 as a double" + refused},
        {"{\"a\": -2e-324}", 6, "number -2e-324, not 0 but 0 as a double" + refused},
        {"[0.00000001e-320]", 1, "number 0.00000001e-320, not 0 but 0 as a double" + refused},
        // 0 written so, and the least doubles above it.
        {"[0e-400, -0.000E-9999, 0.0, 5e-324, -3e-324, 1e-310]", 0, ""},
        // Not a number as the parser reads one: its fault is the parser's.
        {"[1.e400, -e400, 1e+, 01]", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tellix::JsonTextFault fault;
        EXPECT_EQ(tellix::FindJsonTextFault(c.text, &fault), !c.what.empty());
        EXPECT_EQ(fault.what, c.what);
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_EQ(fault.isJson, !c.what.empty());
    }
}

// Two keys that read the same are the same key, however each is spelt.
TEST(ProfileKeys, KeysAreComparedAsTheParserReadsThem) {
    const std::string refused = ", which the host does not take";
    const std::string cases[][2] = {
        {R"({"host": 1, "\u0068ost": 2})", "duplicate key \"host\"" + refused},
        {R"({"a\"b": 1, "a\u0022b": 2})", "duplicate key \"a\\\"b\"" + refused},
        {"{\"\\ud83d\\ude00\": 1, \"\xF0\x9F\x98\x80\": 2}", "duplicate key \"\xF0\x9F\x98\x80\"" + refused},
        {R"({"a": {"b": 1, "\u0062": 2}})", "duplicate key \"b\"" + refused},
        {R"({"a": 1, "A": 2, "\u00e9": 3, "é": 4})", "duplicate key \"é\"" + refused},
        {R"({"a": {"x": 1}, "b": {"x": 1}, "c": [{"x": 1}, {"x": 2}]})", ""},
        // Not JSON: the parser's fault comes first.
        {R"({"\q": 1, "\q": 2})",
         "syntax error while parsing object key - invalid string: forbidden character after backslash; last read: "
         "'\"\\q'; expected string literal"},
    };
    for (const auto& c : cases) {
        tellix::JsonTextFault fault;
        EXPECT_EQ(tellix::FindJsonTextFault(c[0], &fault), !c[1].empty()) << c[0];
        EXPECT_EQ(fault.what, c[1]) << c[0];
    }
    std::string text;
    EXPECT_TRUE(tellix::DecodeJsonString(R"("a\tb\u00e9\ud83d\ude00\/")", &text));
    EXPECT_EQ(text, "a\tb\xC3\xA9\xF0\x9F\x98\x80/");
    for (const char* bad : {R"("\ud83d")", R"("\ude00")", R"("\u12")", R"("\x")", R"(abc)", R"(")"}) {
        EXPECT_FALSE(tellix::DecodeJsonString(bad, &text)) << bad;
    }
}

// The parser would end the text at a NUL and take what went before, and a name with an escaped one
// would end there as a C string; the first fault is named. An escaped one is JSON all the same, and
// so named only where the text is JSON up to it and at it.
TEST(ProfileKeys, ANulIsAFaultWhereverItStands) {
    struct Case {
        std::string text;
        std::size_t offset;
        const char* what;
        bool isJson;
    };
    const char* const escaped = "a NUL character (\\u0000) in a string, which the host does not take";
    const Case cases[] = {
        {"{\"steps\": []}\0{\"steps\": 1}"s, 13, "a NUL byte", false},
        {"\0"s, 0, "a NUL byte", false},
        {"{\"a\0b\": 1}"s, 3, "a NUL byte", false},
        {"[\"a\\\0\"]"s, 4, "a NUL byte", false},  // escaped
        {"{\"a\": \"x\0\", \"a\": 2}"s, 8, "a NUL byte", false},
        {"{\"a\": 1, \"a\": 2}\0"s, 9, "duplicate key \"a\", which the host does not take", true},
        {"[1e400]\0"s, 1, "number 1e400, beyond the range of a double, which the host does not take", true},
        // Escaped: a name taken as a C string would end there.
        {"{\"V\\u0000a\": 1}"s, 3, escaped, true},
        {"[\"\\\\\", \"\\\\u0000\", \"\\u0000\"]"s, 19, escaped, true},  // after two that are not
        {"[\"\\u0000\" x]"s, 2, escaped, true},                          // the text is no JSON after it
        {"[\"a\" \"\\u0000\"]"s, 12, "syntax error while parsing array - unexpected string literal; expected ']'",
         false},
        {"[\"\\ud83d\\u0000\"]"s, 13,
         "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
         "U+DC00..U+DFFF; last read: '\"\\ud83d\\u0000'",
         false},
        // So is any other fault that is JSON: a key given twice, a number, nesting.
        {"{\"a\": 1, \"a\":}"s, 9, "duplicate key \"a\", which the host does not take", true},
        {"{\"a\" 1, \"b\": 1, \"b\": 2}"s, 5,
         "syntax error while parsing object separator - unexpected number literal; expected ':'", false},
        {"{\"a\": 1 \"a\": 2}"s, 10, "syntax error while parsing object - unexpected string literal; expected '}'",
         false},
        {"[1 1e400]"s, 7, "syntax error while parsing array - unexpected number literal; expected ']'", false},
        {"[1e400.]"s, 1, "number 1e400, beyond the range of a double, which the host does not take", true},
        {"[1 " + std::string(64, '['), 3, "syntax error while parsing array - unexpected '['; expected ']'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.text).dump());
        tellix::JsonTextFault fault;
        ASSERT_TRUE(tellix::FindJsonTextFault(c.text, &fault));
        EXPECT_EQ(fault.offset, c.offset);
        EXPECT_EQ(fault.what, c.what);
        EXPECT_EQ(fault.isJson, c.isJson);
    }
}

// LF, CRLF and a bare CR each end a line, as an editor shows the text.
TEST(ProfileKeys, LinesEndAtEachKindOfLineEnd) {
    const std::string text = "a\nb\r\nc\rd\r";
    struct Case {
        std::size_t offset;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        {0, 1, 1}, {1, 1, 2}, {2, 2, 1}, {3, 2, 2}, {4, 2, 3}, {5, 3, 1}, {7, 4, 1}, {8, 4, 2}, {9, 5, 1}, {100, 5, 1},
    };
    for (const Case& c : cases) {
        std::size_t line = 0;
        std::size_t column = 0;
        tellix::LineAndColumn(text, c.offset, &line, &column);
        EXPECT_EQ(line, c.line) << c.offset;
        EXPECT_EQ(column, c.column) << c.offset;
    }
    // Counts of adjoining ranges add up, a CRLF split between them too.
    EXPECT_EQ(tellix::CountLineEnds(text, 0, text.size()), 4u);
    EXPECT_EQ(tellix::CountLineEnds(text, 0, 100), 4u);
    for (std::size_t b = 0; b <= text.size(); ++b) {
        for (std::size_t a = 0; a <= b; ++a) {
            EXPECT_EQ(tellix::CountLineEnds(text, 0, a) + tellix::CountLineEnds(text, a, b),
                      tellix::CountLineEnds(text, 0, b))
                << a << " " << b;
        }
    }
}

// A file's fault of its JSON reads as its other faults do ("<file>:<line>: ..."); a text that is
// no file keeps its line and column together.
TEST(ProfileKeys, AFaultOfTheJsonNamesItsLineAndColumn) {
    const oxtest::TempDir temp("profile-keys");
    struct Case {
        std::string text;
        std::string inFile;  // after the path
        std::string inText;  // after the origin
    };
    const Case cases[] = {
        {"{\"name\": \"p\"}\r\r\0"s, ":3: not valid JSON at column 1: a NUL byte",
         " is not valid JSON at line 3, column 1: a NUL byte"},
        // No JSON where a key would be given twice: the parser's fault.
        {"{\"name\": \"p\" \"name\": \"q\"}",
         ":1: not valid JSON at column 19: syntax error while parsing object - unexpected string literal; expected '}'",
         " is not valid JSON at line 1, column 19: syntax error while parsing object - unexpected string literal; "
         "expected '}'"},
        // JSON, but not what the host takes.
        {"{\r\n\"name\": \"p\",\r  \"name\": \"q\"}",
         ":3: column 3: duplicate key \"name\", which the host does not take",
         ": line 3, column 3: duplicate key \"name\", which the host does not take"},
        {"{\n\"name\": \"p\\u0000q\"}",
         ":2: column 11: a NUL character (\\u0000) in a string, which the host does not take",
         ": line 2, column 11: a NUL character (\\u0000) in a string, which the host does not take"},
        {"{\r\"name\": \"p\",,}",
         ":2: not valid JSON at column 13: syntax error while parsing object key - unexpected ','; expected string "
         "literal",
         " is not valid JSON at line 2, column 13: syntax error while parsing object key - unexpected ','; expected "
         "string literal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.text).dump());
        const std::string path = temp.Write("p.json", c.text);
        try {
            tellix::ReadProfileDocument(path);
            ADD_FAILURE() << "no error";
        } catch (const tellix::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()), path + c.inFile);
        }
        try {
            tellix::ParseJsonText(c.text, "the accessory");
            ADD_FAILURE() << "no error";
        } catch (const tellix::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()), "the accessory" + c.inText);
        }
    }
    // The line of a key, after bare CRs.
    try {
        tellix::ParseProfileText("{\r\"name\": \"p\",\r\r\"nmae\": 1}");
        ADD_FAILURE() << "no error";
    } catch (const tellix::ProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "profile text:4: unknown key \"nmae\" (did you mean \"name\"?)");
    }
}

TEST(ProfileKeys, ATreeRefusesTheFirstKeyItDoesNotKnowAndValuesOfAnotherKind) {
    const KeyTree element = KeyTree(KeyTree::kObject).Require("name", KeyTree(KeyTree::kString));
    const KeyTree tree = KeyTree(KeyTree::kObject)
                             .Key("count", KeyTree(KeyTree::kInteger).Range(-1, 3))
                             .Key("ratio", KeyTree(KeyTree::kNumber).NumberRange(0.0, 1.0))
                             .Key("mode", KeyTree(KeyTree::kString).OneOf({"fast", "slow"}))
                             .Key("delay", KeyTree(KeyTree::kInteger | KeyTree::kNull))
                             .Key("gain", KeyTree(KeyTree::kNumber))
                             .Key("list", KeyTree(KeyTree::kArray).Elements(element))
                             .Key("map", KeyTree(KeyTree::kObject).Values(element))
                             .Key("open", KeyTree(KeyTree::kObject))
                             .Key("any", KeyTree());
    const char* const cases[][2] = {
        {R"({"delay": null, "gain": 1, "list": [{"name": "a"}], "map": {"k": {"name": "b"}}, "open": {"z": 1}, "any": 1})",
         ""},
        {R"({"gain": 0.5, "any": {"deep": [1]}})", ""},
        {R"({"dealy": 1})", "unknown key \"dealy\" (did you mean \"delay\"?)"},
        {R"({"delay": 1.5})", "\"delay\" is an integer or null, not 1.5"},
        {R"({"delay": "5"})", "\"delay\" is an integer or null, not \"5\""},
        {R"({"gain": true})", "\"gain\" is a number, not true"},
        {R"({"list": [{"name": "a"}, {"nam": "b"}]})", "unknown key \"list\"[1].\"nam\" (did you mean \"name\"?)"},
        {R"({"list": [7]})", "\"list\"[0] is an object, not 7"},
        {R"({"map": {"k": {"name": 3}}})", "\"map\".\"k\".\"name\" is a string, not 3"},
        {R"({"list": {}})", "\"list\" is an array, not {}"},
        {R"({"other": 1})", "unknown key \"other\""},
        {R"([1])", "the document is an object, not [1]"},
        {R"({"count": 3, "ratio": 1, "mode": "slow"})", ""},
        {R"({"count": 4})", "\"count\" is 4, not an integer in [-1, 3]"},
        {R"({"count": -2})", "\"count\" is -2, not an integer in [-1, 3]"},
        {R"({"count": 18446744073709551615})", "\"count\" is 18446744073709551615, not an integer in [-1, 3]"},
        {R"({"ratio": 1.5})", "\"ratio\" is 1.5, not a number in [0, 1]"},
        // A number as the text gives it.
        {R"({"count": 4e0})", "\"count\" is an integer, not 4e0"},
        {R"({"list": [{"name": 1.50}]})", "\"list\"[0].\"name\" is a string, not 1.50"},
        {R"({"ratio": -3.5e38})", "\"ratio\" is -3.5e38, not a number in [0, 1]"},
        {R"({"mode": "fsat"})", "\"mode\" is \"fast\" or \"slow\", not \"fsat\" (did you mean \"fast\"?)"},
        {R"({"list": [{"nam": "a"}]})", "unknown key \"list\"[0].\"nam\" (did you mean \"name\"?)"},
        {R"({"list": [{}]})", "\"list\"[0] has no \"name\""},
    };
    for (const auto& c : cases) {
        JsonPath place;
        std::string what;
        EXPECT_EQ(tree.Check(json::parse(c[0]), &place, &what, c[0]), *c[1] == '\0') << c[0];
        EXPECT_EQ(what, c[1]) << c[0];
    }
    // Without the text, as JSON reads it.
    JsonPath place;
    std::string what;
    EXPECT_FALSE(tree.Check(json::parse(R"({"count": 4e0})"), &place, &what));
    EXPECT_EQ(what, "\"count\" is an integer, not 4.0");
}

TEST(ProfileKeys, AProfileSectionIsCheckedWithItsLine) {
    const KeyTree host = KeyTree(KeyTree::kObject).Key("devices", KeyTree(KeyTree::kArray));
    try {
        tellix::ParseProfileText("{\n  \"name\": \"p\",\n  \"host\": {\n    \"devices\": [],\n    \"devises\": []\n  }\n}",
                                 {{"host", &host}});
        ADD_FAILURE() << "no error";
    } catch (const tellix::ProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "profile text:5: unknown key \"host\".\"devises\" (did you mean \"devices\"?)");
    }
    // A section without a tree is its reader's to check.
    EXPECT_NO_THROW(tellix::ParseProfileText(R"({"capabilities": {"Anything": 1}, "services": {"x": 1}})"));
}

// A reader names the file, the line of the key (or of the nearest one the text holds) and its path.
TEST(ProfileKeys, AFaultIsPlacedAtItsKeysLine) {
    const tellix::ProfileDocumentRef doc =
        tellix::ParseProfileText("{\n  \"name\": \"p\",\n  \"host\": {\n    \"devices\": [\n      {\"uid\": \"A\"}]}}");
    const auto message = [&](const JsonPath& at) {
        try {
            doc->Fail(at, "is wrong");
        } catch (const tellix::ProfileError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message({{"host"}, {"devices"}, {"", 0, true}, {"uid"}}),
              "profile text:5: \"host\".\"devices\"[0].\"uid\": is wrong");
    EXPECT_EQ(message({{"host"}, {"devices"}, {"", 0, true}, {"rate"}}),
              "profile text:5: \"host\".\"devices\"[0].\"rate\": is wrong");  // left out: its object's line
    EXPECT_EQ(message({{"name"}}), "profile text:2: \"name\": is wrong");
    EXPECT_EQ(message({}), "profile text:1: is wrong");
    // A fault found below a place, placed by each caller that knows more of it.
    try {
        doc->Read({{"host"}}, [] {
            tellix::AtPath({{"devices"}, {"", 0, true}}, [] { tellix::FailAt({{"uid"}}, "is taken"); });
        });
        ADD_FAILURE() << "no error";
    } catch (const tellix::ProfileError& e) {
        EXPECT_EQ(std::string(e.what()), "profile text:5: \"host\".\"devices\"[0].\"uid\": is taken");
    }
}

// The stand-ins read one profile one after another: the file is parsed once, and again once it
// changes.
// A profile's file is named in its printed form: a byte of no character in its path, and a
// backslash, print apart.
TEST(ProfileKeys, AProfileFileIsNamedAsItPrints) {
    const oxtest::TempDir temp("profile-keys");
    const std::string dir = temp.Path().string();
    const std::string cases[][3] = {
        {"p\xff.json", "'\"" + dir + "/p\\xff.json\"'", "\"" + dir + "/p\\xff.json\""},
        {"p\\xff.json", "'\"" + dir + "/p\\\\xff.json\"'", "\"" + dir + "/p\\\\xff.json\""},
        {"p.json", "'" + dir + "/p.json'", dir + "/p.json"},
    };
    for (const auto& c : cases) {
        try {
            tellix::ReadProfileDocument(temp.File(c[0]));
            ADD_FAILURE() << "no error";
        } catch (const tellix::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "product profile " + c[1] + " cannot be opened: No such file or directory");
        }
        try {
            tellix::ReadProfileDocument(temp.Write(c[0], "[]"));
            ADD_FAILURE() << "no error";
        } catch (const tellix::ProfileError& e) {
            EXPECT_EQ(std::string(e.what()), c[2] + ":1: the profile is not a JSON object");
        }
    }
}

TEST(ProfileKeys, AProfileIsParsedOnceUntilItChanges) {
    const oxtest::TempDir temp("profile-keys");
    const std::string path = temp.Write("p.json", R"({"name": "first"})");
    const tellix::ProfileDocumentRef first = tellix::ReadProfileDocument(path);
    EXPECT_EQ(tellix::ReadProfileDocument(path), first);
    temp.Write("p.json", R"({"name": "other"})");  // as long: its text tells it apart
    const tellix::ProfileDocumentRef second = tellix::ReadProfileDocument(path);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->root["name"], "other");
    // A section is checked for each reader that asks, the first time as every time.
    const KeyTree strict = KeyTree(KeyTree::kObject).Key("devices", KeyTree(KeyTree::kArray));
    temp.Write("p.json", R"({"host": {"devises": []}})");
    for (int i = 0; i < 2; ++i)
        EXPECT_THROW(tellix::ReadProfileDocument(path, {{"host", &strict}}), tellix::ProfileError);
}

}  // namespace
