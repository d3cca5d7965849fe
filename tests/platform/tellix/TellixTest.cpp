#include "tellix/TX.h"
#include "tellix/Tellix.h"

#include <gtest/gtest.h>

#include "TempDir.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TellixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("ORVEX_PRODUCT_PROFILE");
        tellix::Reset();
    }
    void TearDown() override { tellix::Reset(); }
    std::string Write(const std::string& name, const std::string& text) { return mTemp.Write(name, text); }
    oxtest::TempDir mTemp{"tellix"};
};

const char* kSmallProfile = R"({
  "name": "small",
  "capabilities": {
    "HasBaseband": true, "MicrophoneCount": 4, "DeviceClassNumber": 9007199254740993,
    "ReleaseType": "Carrier", "MicrophoneTrimGainCalibration": {"data": "00 ff:10"}, "ProductType": 1234,
    "#7f4ddc09d318fee3": true
  },
  "featureFlags": {"Orvex": {"stereo_capture_interface": true, "spatial_capture_demo": false}},
  "systemInfo": {"hw.model": "X1AP"},
  "host": {"ignored": [1, 2]}
})";

TEST_F(TellixTest, AnswersOfEveryKindComeFromTheProfile) {
    tellix::LoadProfile(Write("p.json", kSmallProfile));
    // Fractions the plug-in never asks of a profile, set as a test may.
    tellix::SetAnswer("Ratio", tellix::Answer(0.5));
    tellix::SetAnswer("Huge", tellix::Answer(1e300));

    EXPECT_EQ(*tellix::CopyAnswer("HasBaseband").AsBool(), true);
    EXPECT_EQ(*tellix::CopyAnswer("DeviceClassNumber").AsInt(), 9007199254740993LL);  // no trip through double
    EXPECT_EQ(*tellix::CopyAnswer("Ratio").AsDouble(), 0.5);
    EXPECT_EQ(*tellix::CopyAnswer("ReleaseType").AsString(), "Carrier");
    EXPECT_EQ(*tellix::CopyAnswer("MicrophoneTrimGainCalibration").AsData(), (tellix::Bytes{0x00, 0xFF, 0x10}));
    EXPECT_TRUE(tellix::CopyAnswer("Missing").IsAbsent());
    EXPECT_EQ(tellix::GetProductType(), 1234);
    EXPECT_EQ(TXGetProductType(), 1234);

    struct Row {
        const char* key;
        bool asBool;
        std::int64_t asInt;  // default -7
        bool valid;
    };
    const Row rows[] = {
        {"HasBaseband", true, 1, true},   {"MicrophoneCount", true, 4, true},
        {"Ratio", false, 0, true},        {"Huge", false, -7, true},
        {"ReleaseType", false, -7, true}, {"MicrophoneTrimGainCalibration", false, -7, true},
        {"Missing", false, -7, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(tellix::GetBoolAnswer(r.key), r.asBool);
        EXPECT_EQ(tellix::GetIntAnswer(r.key, -7), r.asInt);
        EXPECT_EQ(tellix::IsValidQuestion(r.key), r.valid);
        EXPECT_EQ(TXIsValidQuestion(r.key), r.valid);
    }
    EXPECT_FALSE(tellix::GetStringAnswer("MicrophoneCount"));
    EXPECT_FALSE(tellix::GetDataAnswer("ReleaseType"));
    EXPECT_FALSE(TXGetBoolAnswer(nullptr));
    EXPECT_EQ(TXGetSInt64Answer(nullptr, 9), 9);
}

TEST_F(TellixTest, AQuestionIsOneHoweverItIsSpelt) {
    tellix::LoadProfile(Write("p.json", kSmallProfile));
    EXPECT_EQ(tellix::HashQuestionKey("AssistantCapableDevice"), "7f4ddc09d318fee3");
    EXPECT_EQ(tellix::HashQuestionKey("MicrophoneCount"), "72ad7e5a5f09cbd0");
    // The profile answers MicrophoneCount by its name and AssistantCapableDevice by its hash.
    struct Row {
        const char* asked;
        bool byHash;  // CopyAnswerByHash, else CopyAnswer
        tellix::Answer answer;
    };
    const Row rows[] = {
        {"MicrophoneCount", false, tellix::Answer(std::int64_t{4})},
        {"#72ad7e5a5f09cbd0", false, tellix::Answer(std::int64_t{4})},
        {"#72AD7E5A5F09CBD0", true, tellix::Answer(std::int64_t{4})},
        {"72ad7e5a5f09cbd0", true, tellix::Answer(std::int64_t{4})},
        {"AssistantCapableDevice", false, tellix::Answer(true)},
        {"#7F4DDC09D318FEE3", false, tellix::Answer(true)},
        {"7f4ddc09d318fee3", true, tellix::Answer(true)},
        {"0000000000000000", true, tellix::Answer()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.asked);
        EXPECT_EQ(r.byHash ? tellix::CopyAnswerByHash(r.asked) : tellix::CopyAnswer(r.asked), r.answer);
    }
    EXPECT_TRUE(TXIsValidQuestion("#72ad7e5a5f09cbd0"));
    // Set under one spelling, the answer of the other.
    tellix::SetAnswer("#72ad7e5a5f09cbd0", tellix::Answer(std::int64_t{2}));
    EXPECT_EQ(tellix::GetIntAnswer("MicrophoneCount"), 2);
    tellix::RemoveAnswer("AssistantCapableDevice");
    EXPECT_FALSE(tellix::GetBoolAnswerByHash("7f4ddc09d318fee3"));
}

TEST_F(TellixTest, BadProfilesGiveAClearErrorAndChangeNothing) {
    tellix::LoadProfile(Write("good.json", kSmallProfile));
    struct Row {
        const char* name;
        const char* text;  // nullptr: the file does not exist
        const char* needle;
    };
    const Row rows[] = {
        {"missing.json", nullptr, "cannot be opened"},
        {"syntax.json", "{\n  \"capabilities\": {\n    \"A\": tru\n  }\n}", "syntax.json:3: not valid JSON at column "},
        {"array.json", "[1, 2]", "not a JSON object"},
        {"null.json", R"({"capabilities": {"HasBaseband": null}})",
         "null.json:1: \"capabilities\".\"HasBaseband\" is true or false, not null"},
        {"hex.json", R"({"capabilities": {"MicrophoneTrimGainCalibration": {"data": "abc"}}})",
         "\"capabilities\".\"MicrophoneTrimGainCalibration\".\"data\": bad hex data"},
        {"range.json", R"({"capabilities": {"ProductType": 18446744073709551615}})",
         "\"capabilities\".\"ProductType\": 18446744073709551615 is beyond the 64-bit signed range"},
        // Each integer as wide as the plug-in reads it.
        {"wide_count.json", R"({"capabilities": {"MicrophoneCount": 1099511627776}})",
         "\"capabilities\".\"MicrophoneCount\" is 1099511627776, not an integer in [0, 4294967295]"},
        {"negative_count.json", R"({"capabilities": {"MicrophoneCount": -1}})",
         "\"capabilities\".\"MicrophoneCount\" is -1, not an integer in [0, 4294967295]"},
        {"hashed_count.json", R"({"capabilities": {"#72ad7e5a5f09cbd0": 4294967296}})",
         "is 4294967296, not an integer in"},
        {"wide_acoustic_id.json", R"({"capabilities": {"AcousticID": 2147483648}})",
         "\"capabilities\".\"AcousticID\" is 2147483648, not an integer in [-2147483648, 2147483647]"},
        {"misspelt_question.json", "{\"capabilities\": {\n  \"ProductTyp\": 1}}",
         "misspelt_question.json:2: unknown key \"capabilities\".\"ProductTyp\" (did you mean \"ProductType\"?)"},
        {"wrong_kind.json", R"({"capabilities": {"DeviceClassNumber": "1"}})",
         "\"capabilities\".\"DeviceClassNumber\" is an integer, not \"1\""},
        {"fraction.json", R"({"capabilities": {"DeviceClassNumber": 1.5}})", "is an integer, not 1.5"},
        {"unknown_hash.json", R"({"capabilities": {"#0123456789abcdef": true}})",
         "unknown key \"capabilities\".\"#0123456789abcdef\""},
        {"hash_form.json", R"({"capabilities": {"#7f4ddc09": true}})", "is \"#\" and 16 hexadecimal digits"},
        {"hashed_kind.json", R"({"capabilities": {"#7F4DDC09D318FEE3": 1}})", "is true or false, not 1"},
        {"both_spellings.json", "{\"capabilities\": {\"#72ad7e5a5f09cbd0\": 4,\n\"MicrophoneCount\": 5}}",
         "both_spellings.json:2: \"capabilities\".\"MicrophoneCount\": the same question as \"#72ad7e5a5f09cbd0\", "
         "answered twice"},
        {"escaped_twice.json", R"({"capabilities": {"HasBaseband": true, "Has\u0042aseband": false}})",
         "escaped_twice.json:1: column 40: duplicate key \"HasBaseband\", which the host does not take"},
        {"flag.json", R"({"featureFlags": {"Orvex": {"stereo_capture_interface": 1}}})",
         "\"featureFlags\".\"Orvex\".\"stereo_capture_interface\" is true or false, not 1"},
        {"misspelt_flag.json", "{\"featureFlags\": {\"Orvex\": {\n\"stereo_capture_interfac\": true}}}",
         "misspelt_flag.json:2: unknown key \"featureFlags\".\"Orvex\".\"stereo_capture_interfac\" (did you mean "
         "\"stereo_capture_interface\"?)"},
        {"domain.json", R"({"featureFlags": {"Orvx": {}}})",
         "unknown key \"featureFlags\".\"Orvx\" (did you mean \"Orvex\"?)"},
        {"info.json", R"({"systemInfo": {"hw.model": 17}})", "\"systemInfo\".\"hw.model\" is a string, not 17"},
        {"misspelt_info.json", "{\"systemInfo\": {\n\"hw.modl\": \"X1AP\"}}",
         "misspelt_info.json:2: unknown key \"systemInfo\".\"hw.modl\" (did you mean \"hw.model\"?)"},
        {"overflow.json", R"({"capabilities": {"A": 1e400}})",
         "overflow.json:1: column 24: number 1e400, beyond the range of a double, which the host does not take"},
        {"misspelt.json", "{\n  \"name\": \"x\",\n  \"capabilites\": {\"MicrophoneCount\": 5}\n}",
         "misspelt.json:3: unknown key \"capabilites\" (did you mean \"capabilities\"?)"},
        {"name.json", R"({"name": 7})", "name.json:1: \"name\" is a string, not 7"},
        {"deep.json",
         R"({"capabilities": {"A": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}})",
         "deep.json:1: column 86: nesting deeper than 64 levels, which the host does not take"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = r.text ? Write(r.name, r.text) : (mTemp.Path() / r.name).string();
        try {
            tellix::LoadProfile(path);
            ADD_FAILURE() << "no error";
        } catch (const tellix::ProfileError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.needle), std::string::npos) << e.what();
        }
        EXPECT_EQ(tellix::GetIntAnswer("MicrophoneCount"), 4);
    }
}

TEST_F(TellixTest, AFailedFirstUseLoadAnswersNothingAndKeepsTheError) {
    const std::string path = Write("broken.json", "{ \"capabilities\": ");
    ::setenv("ORVEX_PRODUCT_PROFILE", path.c_str(), 1);
    EXPECT_TRUE(tellix::CopyAnswer("ProductType").IsAbsent());
    EXPECT_FALSE(tellix::IsFeatureEnabled("Orvex", "stereo_capture_interface"));
    EXPECT_NE(tellix::LastProfileError().find(path), std::string::npos);
}

TEST_F(TellixTest, RunTimeChangesAreSeenOnTheNextAsk) {
    tellix::LoadProfile(Write("p.json", kSmallProfile));
    const char* const on = "stereo_capture_interface";
    const char* const off = "spatial_capture_demo";
    EXPECT_TRUE(tellix::IsFeatureEnabled("Orvex", on));
    EXPECT_FALSE(tellix::IsFeatureEnabled("Orvex", off));
    EXPECT_FALSE(tellix::IsFeatureEnabled("Other", on));
    tellix::SetFeatureFlag("Orvex", on, false);
    tellix::SetFeatureFlag("Orvex", off, true);
    const std::uint64_t askedOn = tellix::FeatureFlagQueryCount("Orvex", on);
    EXPECT_FALSE(tellix::IsFeatureEnabled("Orvex", on));
    EXPECT_TRUE(tellix::IsFeatureEnabled("Orvex", off));
    EXPECT_EQ(tellix::FeatureFlagQueryCount("Orvex", on), askedOn + 1) << "each ask is counted, setting is not";
    EXPECT_EQ(tellix::FeatureFlagQueryCount("Orvex", "never asked"), 0u);

    tellix::SetAnswer("MicrophoneCount", tellix::Answer(std::string("four")));
    EXPECT_EQ(*tellix::GetStringAnswer("MicrophoneCount"), "four");
    tellix::RemoveAnswer("MicrophoneCount");
    EXPECT_FALSE(tellix::IsValidQuestion("MicrophoneCount"));
}

TEST_F(TellixTest, ChangeHandlersHearEachRealChangeUntilCancelled) {
    tellix::LoadProfile(Write("p.json", kSmallProfile));
    std::mutex m;
    std::vector<std::string> heard;
    auto record = [&](const std::string& k) {
        std::lock_guard<std::mutex> lock(m);
        heard.push_back(k);
    };
    const int token = tellix::RegisterForAnswerChanges({"ReleaseType", "AssistantCapableDevice"}, record);
    ASSERT_GT(token, 0);
    EXPECT_EQ(tellix::RegisterForAnswerChanges({}, record), -1);

    tellix::SetAnswer("ReleaseType", tellix::Answer(std::string("Carrier")));  // unchanged: no notice
    tellix::SetAnswer("ReleaseType", tellix::Answer(std::string("User")));
    tellix::SetAnswer("#7f4ddc09d318fee3", tellix::Answer(false));  // hashed spelling of a registered key
    tellix::SetAnswer("MicrophoneCount", tellix::Answer(std::int64_t{2}));  // not registered
    tellix::WaitForAnswerChangeDeliveries();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(heard, (std::vector<std::string>{"ReleaseType", "AssistantCapableDevice"}));
    }

    tellix::CancelAnswerChanges(token);
    tellix::SetAnswer("ReleaseType", tellix::Answer(std::string("Internal")));
    tellix::WaitForAnswerChangeDeliveries();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(TellixTest, ProfileReloadNotifiesChangedAnswersOnly) {
    tellix::LoadProfile(Write("a.json", R"({"capabilities": {"MicrophoneCount": 1, "AcousticID": 2}})"));
    std::atomic<int> calls{0};
    std::string last;
    const int token = tellix::RegisterForAnswerChanges({"MicrophoneCount", "AcousticID"}, [&](const std::string& k) {
        last = k;
        ++calls;
    });
    tellix::LoadProfile(Write("b.json", R"({"capabilities": {"MicrophoneCount": 1, "AcousticID": 3}})"));
    tellix::WaitForAnswerChangeDeliveries();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(last, "AcousticID");
    tellix::CancelAnswerChanges(token);
}

TEST_F(TellixTest, SystemInfoByNameNeverWritesPastTheBuffer) {
    tellix::LoadProfile(Write("p.json", kSmallProfile));
    tellix::SetSystemInfo("long", std::string(70, 'a'));
    struct Row {
        const char* name;
        std::size_t size;
        int result;
        int err;
        std::size_t copied;
    };
    const Row rows[] = {
        {"hw.model", 64, 0, 0, 5},
        {"hw.model", 3, -1, ENOMEM, 3},
        {"long", 64, -1, ENOMEM, 64},
        {"nothing", 64, -1, ENOENT, 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + "/" + std::to_string(r.size));
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        std::size_t size = r.size;
        errno = 0;
        EXPECT_EQ(tellix::GetSystemInfoByName(r.name, buf, &size), r.result);
        if (r.result != 0) {
            EXPECT_EQ(errno, r.err);
        }
        EXPECT_EQ(size, r.copied);
        EXPECT_EQ(buf[r.size], '#');
    }
    char model[64] = {};
    std::size_t size = sizeof model;
    ASSERT_EQ(tellix::GetSystemInfoByName("hw.model", model, &size), 0);
    EXPECT_STREQ(model, "X1AP");
}

TEST_F(TellixTest, DefaultProfileGivesThePhoneProductAnswer) {
    EXPECT_EQ(tellix::GetProductType(), 0x4F580011);
    EXPECT_EQ(tellix::GetIntAnswer("DeviceClassNumber"), 1);
    EXPECT_EQ(tellix::GetIntAnswer("MicrophoneCount"), 4);
    const tellix::Answer internal = tellix::CopyAnswer("InternalBuild");
    ASSERT_TRUE(internal.IsBool());
    EXPECT_FALSE(*internal.AsBool());
    EXPECT_NE(*tellix::GetStringAnswer("ReleaseType"), "Carrier");
    EXPECT_TRUE(tellix::IsFeatureEnabled("Orvex", "nembra_ducking_for_speaker"));
    EXPECT_EQ(tellix::LastProfileError(), "");
}

}  // namespace
