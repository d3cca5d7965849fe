// The settings services' profile section: values outside what each service takes are refused
// with their key, and what is taken is answered.
#include <gtest/gtest.h>

#include <string>

#include "services/SettingsServices.h"

namespace {

// Each case holds one mistake: a wrong type, a number out of range, a misspelt word or an unknown
// key. A near miss must also name the likely word.
TEST(SettingsServices, ValuesThatAreNotValuesAreRefusedWithTheirKey) {
  struct Case {
    const char* services;  // the "services" object
    const char* error;     // a part of the message
  };
  // 3000000000 is a whole number but above 2147483647, the largest signed 32-bit value, so it
  // fails on range; 1e12 and 1e300 fail earlier, for not being written as integers.
  const Case cases[] = {
      {R"({"carDND": {"reply": "active", "delayMs": -5}})",
       "profile text:1: \"services\".\"carDND\".\"delayMs\" is -5, not an integer in [0, 60000]"},
      {R"({"carDND": {"reply": "acitve"}})",
       "\"services\".\"carDND\".\"reply\" is \"active\", \"inactive\", \"error\" or \"never\", not \"acitve\" (did you "
       "mean \"active\"?)"},
      {R"({"carDND": {"delayMs": 1e12}})", "\"services\".\"carDND\".\"delayMs\" is an integer, not 1e12"},
      {R"({"carDND": {"delay": 5}})", "unknown key \"services\".\"carDND\".\"delay\" (did you mean \"delayMs\"?)"},
      {R"({"carDnd": {}})", "unknown key \"services\".\"carDnd\" (did you mean \"carDND\"?)"},
      {R"({"volumeLimit": {"enabled": true, "threshold": 1e300}})",
       "\"services\".\"volumeLimit\".\"threshold\" is an integer, not 1e300"},
      {R"({"volumeLimit": {"threshold": 3000000000}})",
       "\"volumeLimit\".\"threshold\" is 3000000000, not an integer in"},
      {R"({"volumeLimit": {"enabled": 1}})", "\"volumeLimit\".\"enabled\" is true or false, not 1"},
      {R"({"personalAudio": {"enrollmentProgress": "done"}})",
       "\"personalAudio\".\"enrollmentProgress\" is an integer, not \"done\""},
      {R"({"personalAudio": {"accommodationTypes": -1}})", "\"personalAudio\".\"accommodationTypes\" is -1"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(services::ParseSettingsServices(std::string(R"({"services": )") + c.services + "}", &error))
        << c.services;
    // Matches a part only, so a case may leave out the position or the end of a range.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.services << "\n-> " << error;
  }
  std::string error;
  // 60000 is the top of the delay's range and still accepted. The threshold may be negative.
  ASSERT_TRUE(services::ParseSettingsServices(
      R"({"services": {"carDND": {"reply": "error", "delayMs": 60000}, "volumeLimit": {"threshold": -3}}})", &error))
      << error;
  EXPECT_EQ(services::CopyVolumeLimitPreferences().threshold, -3);
  // A key that was not given stays empty, which is different from false.
  EXPECT_FALSE(services::CopyVolumeLimitPreferences().enabled.has_value());
}

}  // namespace
