// orvex-host's input handling: command line, scenario files, JSON property values, and the files
// it writes kept apart from those it reads; and the route line and the power log's events it
// prints.
#include "HostOptions.h"
#include "HostOutput.h"
#include "HostRoute.h"
#include "PropertyValue.h"
#include "RunRecords.h"
#include "Scenario.h"
#include "ScenarioProfile.h"
#include "ScenarioRunner.h"
#include "TempDir.h"

#include "fennick/QBBase.h"
#include "fennick/QBString.h"
#include "services/Ruskel.h"
#include "tellix/Profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>

#include <string>
#include <vector>

namespace orvexhost {
namespace {

using nlohmann::json;

std::string ErrorOf(const std::string& text) {
  try {
    ParseScenario(text, "s.json");
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

// Each case's text is refused with a message holding its expected part.
template <typename Case, size_t N>
void ExpectErrors(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    EXPECT_NE(ErrorOf(c.text).find(c.expected), std::string::npos) << c.text << "\n-> " << ErrorOf(c.text);
  }
}

TEST(ScenarioParse, MalformedInputNamesTheLine) {
  struct Case {
    const char* text;
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      {"{\n  \"steps\": [\n    {\"op\": \"dump\"},\n    {\"op\": \"dump\"\n  ]\n}\n", "s.json:5:3: malformed scenario"},
      {"{\"steps\": [", "s.json:1:12: malformed scenario"},
      {"", "s.json:1:1: malformed scenario"},
      {"{\n\"steps\": [],\n}", "s.json:3:1: malformed scenario"},
      // No JSON before what would be a key given twice.
      {"{\"steps\": [] \"steps\": []}",
       "s.json:1:20: malformed scenario: syntax error while parsing object - unexpected string literal; expected '}'"},
      {"[1, 2]", "s.json:1: a scenario is an object"},
      {"{\"stepz\": []}", "needs a \"steps\" array"},
      {"{\"steps\": [], \"extra\": 1}", "s.json:1: unknown top-level key \"extra\""},
      // The top-level keys' faults at their lines.
      {"{\"steps\": [],\n\n \"extra\": 1}", "s.json:3: unknown top-level key \"extra\""},
      {"{\"steps\": [],\n \"clock\":\n \"slow\"}", "s.json:2: \"clock\" is \"realtime\", \"fast\" or \"stepped\""},
      {"{\"steps\": [],\n \"defaults\": {\"d\":\n {\"a\": 1,\n  \"k\": 10000000000000000000}}}",
       "s.json:4: \"defaults\": \"d\": \"k\": 10000000000000000000 is too large for a framework number"},
      {"{\"steps\": [],\n \"defaults\": {\"d\": {},\n \"e\": 1}}", "s.json:3: \"defaults\" is {"},
      {"{\"steps\": [],\n \"defaults\": {\"d\": {\"a\": 1,\n \"k\": null}}}", "s.json:3: \"defaults\" is {"},
      {"{\"steps\": [],\n \"defaults\": 1}", "s.json:2: \"defaults\" is {"},
      // An empty name is what is wrong, whatever the value.
      {"{\"steps\": [],\n \"defaults\": {\n\"\": {\"b\": 1}}}",
       "s.json:3: \"defaults\": a preference's domain is empty"},
      {"{\"steps\": [],\n \"defaults\": {\"d\": {\"a\": 1,\n \"\": 1}}}",
       "s.json:3: \"defaults\": \"d\": a preference's key is empty"},
      {"{\"steps\": [\n\n  {\"op\": \"fly\"}]}", "s.json:3: step 1 (fly): unknown op \"fly\""},
      {"{\"steps\": [{\"op\": \"dump\"},\n 7]}", "s.json:2: step 2: a step is an object"},
      {"{\"steps\": [{\"op\": 3}]}", "step 1: a step needs a string \"op\""},
      {"{\"steps\": [{\"op\": \"\"}]}", "s.json:1: step 1 (\"\"): unknown op \"\""},
      // An op that holds what closes it is quoted: it cannot read as two clauses.
      {"{\"steps\": [{\"op\": \"x) failed at y.json:3; (\"}]}",
       "s.json:1: step 1 (\"x) failed at y.json:3; (\"): unknown op"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"nsrt\"}]}", "step 1 (set): missing key 'value'"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"nsr\"}]}",
       "'selector' must be a four-character string"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": -1, \"selector\": \"nsrt\"}]}",
       "'object' must be an object ID or a name"},
      {"{\"steps\": [{\"op\": \"stop\", \"device\": 1, \"devise\": 2}]}", "unknown key \"devise\""},
      {"{\"steps\": [{\"op\": \"wait\"}]}", "exactly one of 'ms' and 'cycles'"},
      {"{\"steps\": [{\"op\": \"wait\", \"ms\": 1, \"cycles\": 2}]}", "exactly one of 'ms' and 'cycles'"},
      {"{\"steps\": [{\"op\": \"wait\", \"ms\": -5}]}", "'ms' must be a non-negative integer, not -5"},
      // A number taken as a double holds an integer as the file writes it exactly, or is refused.
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"frequency\": 9007199254740993}]}",
       "step 1 (start): 'frequency': 9007199254740993 is an integer that a double cannot hold exactly"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"amplitude\": 9007199254740993}}]}",
       "\"match\".\"amplitude\": 9007199254740993 is an integer"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"maxLost\": 1, \"elements\": [4, {\"element\": 4, "
       "\"gain\": 9007199254740993}]}]}",
       "\"elements\"[1].\"gain\": 9007199254740993 is an integer"},
      {"{\"steps\": [{\"op\": \"wait\", \"ms\": 6e5}]}", "'ms' must be a non-negative integer, not 6e5"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"nsrt\", \"type\": \"float\"}]}",
       "unknown value type \"float\""},
      {"{\"steps\": [\n{\"op\": \"wait\", \"ms\": 1e400}]}",
       "s.json:2:22: number 1e400, beyond the range of a double, which the host does not take"},
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"frequency\": -1e999}]}",
       "s.json:1:54: number -1e999, beyond the range of a double, which the host does not take"},
      {"{\"steps\": [{\"op\": \"wait\", \"ms\": 600001}]}", "step 1 (wait): 'ms': 600001 is above 600000"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"nsrt\", \"expect\": 1, \"within\": 600001}]}",
       "step 1 (get): 'within': 600001 is above 600000"},
      {"{\"steps\": [{\"op\": \"wait\", \"cycles\": 18446744073709551615}]}",
       "step 1 (wait): 'cycles': 18446744073709551615 is above"},
      {"{\"steps\": [{\"op\": \"plug\"}]}", "step 1 (plug): missing key 'device'"},
      {"{\"steps\": [{\"op\": \"expectRoute\", \"output\": [\"pspk\", \"hp\"]}]}",
       "'output' must be an array of four-character strings"},
      {"{\"steps\": [{\"op\": \"expectRoute\", \"category\": \"csav\", \"port\": \"pspk\"}]}", "unknown key \"port\""},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"peak\": []}]}", "'peak' must be a number or an array"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"frames\": 1, \"minFrames\": 1}]}",
       "at most one of 'frames' and 'minFrames'"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": \"sine\", \"phase\": 1}}]}",
       "'match' takes \"input\", \"frequency\" and \"amplitude\", not \"phase\""},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": \"silence\"}}]}",
       "'match' of silence"},
      // A match that could never hold: a sine of nothing, or a signal expected silent.
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"amplitude\": 0}}]}",
       "step 1 (expectOutput): 'match' of silence (an amplitude of 0): use 'nonSilent': false"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {}, \"nonSilent\": false}]}",
       "step 1 (expectOutput): 'match' compares a signal, and 'nonSilent': false expects silence"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"peak\": 0, \"tolerance\": -5e-4}]}",
       "step 1 (expectOutput): 'tolerance': -5e-4 is below 0"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {}, \"status\": \"nope!\"}]}",
       "'status' must be a four-character string or an integer"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {}, \"expect\": 3}]}",
       "'expect' must be an object"},
      {"{\"clock\": \"slow\", \"steps\": []}", "\"clock\" is \"realtime\", \"fast\" or \"stepped\""},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [], \"maxLost\": 0}]}",
       "'elements' must be a non-empty array of numbers, names or {\"device\", \"element\", \"gain\"} objects"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [{\"device\": \"Speaker\"}], "
       "\"maxLost\": 0}]}",
       "'elements' must be a non-empty array"},
      // A gain at fault is named, as the file writes it.
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [{\"element\": 0, \"gain\": 0}], "
       "\"maxLost\": 0}]}",
       "step 1 (expectContinuity): \"elements\"[0].\"gain\" is a 32-bit float above 0, not 0"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [4, {\"element\": 0, \"gain\": -0}], "
       "\"maxLost\": 0}]}",
       "\"elements\"[1].\"gain\" is a 32-bit float above 0, not -0"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [{\"element\": 0, \"gain\": \"1\"}], "
       "\"maxLost\": 0}]}",
       "\"elements\"[0].\"gain\" is a 32-bit float above 0, not \"1\""},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [\"speaker\"]}]}",
       "missing key 'maxLost'"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"element\": \"speaker\", \"frames\": 0}]}",
       "'element' names where an output plays"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"disr\", \"request\": {}, \"qualifier\": 1}]}",
       "at most one of 'qualifier' and 'request'"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"disr\", \"request\": 1}]}",
       "'request' must be an object"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"prts\", \"portTypes\": \"phpw\"}]}",
       "'portTypes' must be an array of four-character strings"},
      {"{\"steps\": [{\"op\": \"accessory\", \"transports\": [{\"lineout\": 2}]}]}",
       "step 1 (accessory): \"transports\"[0] has no \"transport\""},
      {"{\"steps\": [{\"op\": \"accessory\", \"statuses\": {\"fly\": 0}}]}", "unknown key \"statuses\".\"fly\""},
      {"{\"steps\": [{\"op\": \"dump\"}],\n \"\\u0073teps\": []}",
       "s.json:2:2: duplicate key \"steps\", which the host does not take"},
      {"{\"defaults\": {\"quarnell.audio.orvex\": {\"AllowUSBForTelephony\": [1]}}, \"steps\": []}",
       "\"defaults\" is {\"<domain>\": {\"<key>\": a boolean, number or string}}"},
      {"{\"defaults\": {\"quarnell.audio.orvex\": true}, \"steps\": []}", "\"defaults\" is"},
      {"{\"steps\": [{\"op\": \"stop\", \"devise\": 1}]}", "unknown key \"devise\" (did you mean \"device\"?)"},
      {"{\"clok\": \"fast\", \"steps\": []}", "unknown top-level key \"clok\" (did you mean \"clock\"?)"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"inEar\", \"accessory\": \"a\", \"primary\": 7, "
       "\"secondary\": 0}]}",
       "step 1 (bluetooth): 'primary' is an in-ear state from 0 to 3, not 7"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"ownership\", \"accessory\": \"a\", \"ownership\": 2}]}",
       "step 1 (bluetooth): 'ownership' is 0 (not owned) or 1 (owned), not 2"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"volume\", \"accessory\": \"a\", \"decibels\": 500}]}",
       "step 1 (bluetooth): 'decibels' is within the headset's range [-60, 0], not 500"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"volume\", \"accessory\": \"a\", \"decibels\": 1e39}]}",
       "step 1 (bluetooth): 'decibels': 1e39 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"volume\", \"accessory\": \"a\", \"decibels\": -60.5}]}",
       "'decibels' is within the headset's range [-60, 0], not -60.5"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"level\": \"eror\", \"text\": \"t\"}]}",
       "step 1 (expectLog): unknown log level \"eror\" (default, info, debug, error, fault) (did you mean \"error\"?)"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"level\": \"Error\", \"text\": \"t\"}]}",
       "unknown log level \"Error\""},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"level\": \"error\"}]}", "missing key 'text'"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"\", \"level\": \"error\", \"text\": \"t\"}]}",
       "'subsystem' and 'text' are not empty"},
      // No handle is named so: each would match no line.
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"   \", \"level\": \"error\", \"text\": \"t\"}]}",
       "s.json:1: step 1 (expectLog): 'subsystem' and 'text' are not empty or blank"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"category\": \"*\", \"level\": \"error\", "
       "\"text\": \"t\"}]}",
       "s.json:1: step 1 (expectLog): 'category' names one category, not \"*\""},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"category\": \"\", \"level\": \"error\", \"text\": "
       "\"t\"}]}",
       "'category' names one category, not \"\""},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"category\": \"   \", \"level\": \"error\", "
       "\"text\": \"t\"}]}",
       "'category' names one category, not \"   \""},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"level\": \"error\", \"text\": \"t\", \"cont\": "
       "1}]}",
       "unknown key \"cont\" (did you mean \"count\"?)"},
      {"{\"steps\": [{\"op\": \"expectNotification\", \"name\": \"n\", \"since\": \"begin\"}]}",
       "step 1 (expectNotification): 'since' is \"start\" (the run's start) or \"last\" (the last expectNotification "
       "step), not \"begin\""},
      {"{\"steps\": [{\"op\": \"expectNotification\", \"name\": \"n\", \"count\": -1}]}",
       "'count' must be a non-negative integer"},
  };
  ExpectErrors(cases);
}

// A NUL byte, which would end the text for the parser, is refused wherever it is; a bare CR ends a
// line as LF and CRLF do.
TEST(ScenarioParse, TheTextIsReadToItsEndWhateverEndsItsLines) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      {"{\"steps\": []}\0anything"s, "s.json:1:14: malformed scenario: a NUL byte"},
      {"{\"steps\": [\n{\"op\": \"dump\", \"comment\": \"a\0b\"}]}"s, "s.json:2:29: malformed scenario: a NUL byte"},
      {"{\r\"steps\": [],\r\"steps\": []}", "s.json:3:1: duplicate key \"steps\", which the host does not take"},
      {"{\r\n\"steps\": [],\r\n\"steps\": []}", "s.json:3:1: duplicate key \"steps\", which the host does not take"},
      {"{\r\"steps\": [\r{\"op\": \"dump\"},\r\r{\"op\": \"fly\"}]}", "s.json:5: step 2 (fly): unknown op \"fly\""},
      {"{\"steps\": [],\r\r \"extra\": 1}", "s.json:3: unknown top-level key \"extra\""},
  };
  for (const Case& c : cases) EXPECT_NE(ErrorOf(c.text).find(c.expected), std::string::npos) << ErrorOf(c.text);
}

// What a step's values, inputs, actions and counts are is found when the scenario loads, before
// any step runs.
TEST(ScenarioParse, StepArgumentsAreCheckedOnLoad) {
  struct Case {
    const char* text;
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"conect\", \"accessory\": \"a\"}]}",
       "step 1 (bluetooth): unknown bluetooth action \"conect\" (connect, disconnect, profiles, inEar, ownership, "
       "take, relinquish, volume) (did you mean \"connect\"?)"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"inEar\", \"accessory\": \"a\", \"primary\": 0}]}",
       "step 1 (bluetooth): \"inEar\" needs \"secondary\""},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"volume\", \"accessory\": \"a\"}]}",
       "\"volume\" needs \"decibels\""},
      // The sine's number at fault, as the file gives it: 1.0000001 is above 1 as a float too.
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"amplitude\": 1.0000001}]}",
       "step 1 (start): a sine's amplitude is within [0, 1], not 1.0000001"},
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"input\": \"sine\", \"frequency\": 0e3, \"amplitude\": 2}]}",
       "step 1 (start): a sine's frequency is above 0, not 0e3"},
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"input\": \"no-such-file.wav\"}]}",
       "step 1 (start): cannot use input \"no-such-file.wav\": cannot read audio file"},
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"input\": \"/\"}]}",
       "cannot use input \"/\": audio file '/' is not a regular file"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"amplitude\": -5E-1}}]}",
       "step 1 (expectOutput): a sine's amplitude is within [0, 1], not -5E-1"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"match\": {\"input\": \"none.wav\"}}]}",
       "step 1 (expectInput): cannot use input \"none.wav\""},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"tval\", \"value\": 300, \"type\": \"u8\"}]}",
       "step 1 (set): 300 is not an unsigned 8-bit integer"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"tval\", \"value\": [1, null]}]}",
       "step 1 (set): null has no framework form"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"prts\", \"qualifier\": \"abc\", "
       "\"qualifierType\": \"fourcc\"}]}",
       "step 1 (get): expected a four-character string or 0x and eight hexadecimal digits, got \"abc\""},
      {"{\"steps\": [{\"op\": \"changeDeviceProperty\", \"device\": 1, \"selector\": \"nsrt\", \"value\": \"x\", "
       "\"type\": \"f64\"}]}",
       "step 1 (changeDeviceProperty): expected a number, got \"x\""},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {\"category\": "
       "1099511627776}}]}",
       "step 1 (set): the request's \"category\" is 1099511627776, wider than a 32-bit code"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"disr\", \"request\": {\"mode\": -2147483649}}]}",
       "step 1 (get): the request's \"mode\" is -2147483649, wider than a 32-bit code"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"disr\", \"request\": {\"mode\": [null]}}]}",
       "step 1 (get): null has no framework form"},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:1\", \"usage\": \"0xFF09\", \"down\": true}]}",
       "step 1 (hid): \"0xFF09\" is not \"<page>:<usage>\""},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:-1\", \"usage\": \"1:2\", \"down\": true}]}",
       "\"11:-1\" is not"},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:1\", \"usage\": \"1:4294967296\", \"down\": true}]}",
       "\"1:4294967296\" is not"},
      // Exactly the C form: no blank around a number, no sign.
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \" 11:1\", \"usage\": \"1:2\", \"down\": true}]}",
       "\" 11:1\" is not"},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:1\", \"usage\": \"0xFF09:+2\", \"down\": true}]}",
       "\"0xFF09:+2\" is not"},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:1\", \"usage\": \"0xFF09: 2\", \"down\": true}]}",
       "\"0xFF09: 2\" is not"},
      {"{\"steps\": [{\"op\": \"hid\", \"service\": \"11:1\", \"usage\": \"0x:2\", \"down\": true}]}",
       "\"0x:2\" is not"},
      {"{\"steps\": [{\"op\": \"notify\", \"name\": \"\"}]}", "step 1 (notify): a notification needs a name"},
      // A name no post has: a count of 0 would hold, any other never.
      {"{\"steps\": [{\"op\": \"expectNotification\", \"name\": \"\", \"count\": 0}]}",
       "step 1 (expectNotification): a notification needs a name"},
      {"{\"steps\": [{\"op\": \"expectNotification\", \"name\": \"a\\u0000b\"}]}",
       "s.json:1:51: a NUL character (\\u0000) in a string, which the host does not take"},
      // A float's range for what becomes one: a value, a qualifier, the levels and their tolerance.
      {"{\"steps\": [{\"op\": \"set\", \"object\": \"defaultOutput\", \"selector\": \"vold\", \"scope\": \"outp\", "
       "\"value\": 1e39, \"type\": \"f32\"}]}",
       "step 1 (set): 1e39 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"changeDeviceProperty\", \"device\": 1, \"selector\": \"vold\", \"value\": -1e39, "
       "\"type\": \"f32\"}]}",
       "step 1 (changeDeviceProperty): -1e39 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"vold\", \"qualifier\": [0.5, 1e39], "
       "\"qualifierType\": \"f32\"}]}",
       "step 1 (get): 1e39 is beyond a 32-bit float's range"},
      // Each number as the file gives it, refused as a profile's is.
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"vold\", \"value\": [0.5, 1E-46], \"type\": "
       "\"f32\"}]}",
       "step 1 (set): 1E-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"zzzz\", \"qualifier\": -2147483649, "
       "\"qualifierType\": \"i32\"}]}",
       "step 1 (get): -2147483649 is not a signed 32-bit integer"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"pft \", \"value\": [{\"channels\": 2}, "
       "{\"flags\": 1.50}], \"type\": \"format\"}]}",
       "step 1 (set): 1.50 is not an unsigned 32-bit integer"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"peak\": 0.5, \"tolerance\": 1e39}]}",
       "step 1 (expectOutput): 'tolerance': 1e39 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"rms\": [0.5, -1e39]}]}",
       "step 1 (expectInput): 'rms': -1e39 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"peak\": [0.5, 1E-46]}]}",
       "step 1 (expectInput): 'peak': 1E-46 is not 0 but becomes 0 as a 32-bit float"},
      // What becomes a float to the generator or the service is read as one.
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"amplitude\": 1e-46}]}",
       "step 1 (start): 'amplitude': 1e-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"amplitude\": 1e-46}}]}",
       "step 1 (expectOutput): \"match\".\"amplitude\": 1e-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"volume\", \"accessory\": \"a\", \"decibels\": -1e-46}]}",
       "step 1 (bluetooth): 'decibels': -1e-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {}, \"tolerance\": 16777217}]}",
       "step 1 (expectOutput): 'tolerance': 16777217 is an integer that a 32-bit float cannot hold exactly"},
      {"{\"steps\": [{\"op\": \"accessory\", \"transports\": [{\"transport\": 1, \"volume\": 1e-46}]}]}",
       "step 1 (accessory): \"transports\"[0].\"volume\": 1e-46 is not 0 but becomes 0 as a 32-bit float"},
      // An integer beyond 64 bits is no float, with a type or without, wherever it stands.
      {"{\"steps\": [{\"op\": \"changeDeviceProperty\", \"device\": \"Codec\", \"selector\": \"zzzz\", \"value\": "
       "-9223372036854775809, \"type\": \"i64\"}]}",
       "s.json:1:91: number -9223372036854775809, an integer beyond 64 bits, which the host does not take"},
      {"{\"steps\": [{\"op\": \"changeDeviceProperty\", \"device\": \"Codec\", \"selector\": \"zzzz\", \"value\": "
       "18446744073709551617}]}",
       "s.json:1:91: number 18446744073709551617, an integer beyond 64 bits, which the host does not take"},
      {"{\"defaults\": {\"d\": {\"k\": 18446744073709551616}}, \"steps\": []}",
       "s.json:1:26: number 18446744073709551616, an integer beyond 64 bits, which the host does not take"},
      {"{\"defaults\": {\"d\": {\"k\": -9223372036854775809}}, \"steps\": []}",
       "s.json:1:26: number -9223372036854775809, an integer beyond 64 bits, which the host does not take"},
      // Nor is a number that is not 0 taken as 0, nor a name cut at an escaped NUL.
      {"{\"defaults\": {\"d\": {\"k\": 1e-400}}, \"steps\": []}",
       "s.json:1:26: number 1e-400, not 0 but 0 as a double, which the host does not take"},
      {"{\"steps\": [{\"op\": \"start\", \"device\": 1, \"amplitude\": -2e-324}]}",
       "s.json:1:54: number -2e-324, not 0 but 0 as a double, which the host does not take"},
      {"{\"defaults\": {\"d\": {\"k\\u0000junk\": true}}, \"steps\": []}",
       "s.json:1:23: a NUL character (\\u0000) in a string, which the host does not take"},
      // An integer as written is a float's only when it holds it exactly.
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"vold\", \"value\": [1, 16777217], \"type\": "
       "\"f32\"}]}",
       "step 1 (set): 16777217 is an integer that a 32-bit float cannot hold exactly"},
      {"{\"steps\": [{\"op\": \"changeDeviceProperty\", \"device\": 1, \"selector\": \"zzzz\", \"value\": "
       "9007199254740993, \"type\": \"f64\"}]}",
       "step 1 (changeDeviceProperty): 9007199254740993 is an integer that a double cannot hold exactly"},
      // What is wrong with a match's key: its kind.
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"frequency\": \"440\"}}]}",
       "step 1 (expectOutput): 'match': \"frequency\" must be a number, not \"440\""},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": 7}}]}",
       "'match': \"input\" must be a string, not 7"},
      {"{\"steps\": [{\"op\": \"preference\", \"domain\": \"d\", \"key\": \"k\", \"value\": 9223372036854775808}]}",
       "step 1 (preference): 9223372036854775808 is too large for a framework number"},
      {"{\"steps\": [{\"op\": \"preference\", \"domain\": \"\", \"key\": \"k\", \"value\": null}]}",
       "step 1 (preference): a preference's domain is empty"},
      {"{\"steps\": [{\"op\": \"preference\", \"domain\": \"d\", \"key\": \"\", \"value\": 1}]}",
       "step 1 (preference): a preference's key is empty"},
      {"{\"defaults\": {\"d\": {\"k\": 18446744073709551615}}, \"steps\": []}",
       "s.json:1: \"defaults\": \"d\": \"k\": 18446744073709551615 is too large for a framework number"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"orvex.tests.unlogged\", \"level\": \"debug\", \"text\": "
       "\"t\"}]}",
       "step 1 (expectLog): Debug lines of orvex.tests.unlogged are not logged in this run"},
      // Its handle's subsystem and category apart, as the log's own line prints them.
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"a:b\", \"category\": \"c\", \"level\": \"debug\", "
       "\"text\": \"t\"}]}",
       "step 1 (expectLog): Debug lines of \"a:b\":c are not logged"},
      {"{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"a\", \"category\": \"b:c\", \"level\": \"debug\", "
       "\"text\": \"t\"}]}",
       "step 1 (expectLog): Debug lines of a:\"b:c\" are not logged"},
      // Counts read into 32 bits when the step runs.
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [0], \"maxLost\": "
       "9223372036854775808}]}",
       "step 1 (expectContinuity): 'maxLost': 9223372036854775808 is above 4294967295"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [0], \"maxLost\": 4294967296}]}",
       "'maxLost': 4294967296 is above 4294967295"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [0], \"maxLost\": 0, \"stream\": "
       "4294967296}]}",
       "step 1 (expectContinuity): 'stream': 4294967296 is wider than 32 bits"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"nonSilent\": true, \"channel\": "
       "9223372036854775808}]}",
       "step 1 (expectOutput): 'channel': 9223372036854775808 is wider than 32 bits"},
      {"{\"steps\": [{\"op\": \"expectInput\", \"device\": 1, \"frames\": 0, \"stream\": 18446744073709551615}]}",
       "'stream': 18446744073709551615 is wider than 32 bits"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": \"sine\"}, \"gain\": -1e39}]}",
       "step 1 (expectOutput): 'gain': -1e39 is beyond a 32-bit float's range"},
      // A device as the host's builder reads it: keys, ranges, and values that must agree.
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"bufferFrameSize\": 20000}}]}",
       "step 1 (addDevice): cannot add the device: device: \"bufferFrameSize\" is 20000, not an integer in [1, 16384]"},
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"nominalSampleRate\": 44100, "
       "\"availableSampleRates\": [48000]}}]}",
       "cannot add the device: device: \"nominalSampleRate\": 44100 is not among the \"availableSampleRates\""},
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"streams\": [{\"direction\": \"input\", "
       "\"elements\": [{\"element\": 1, \"name\": \"e\"}]}]}}]}",
       "device: \"streams\"[0].\"elements\": only an output stream has elements"},
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"name\": \"d\"}}]}", "device: the document has no \"uid\""},
      // The device's and the accessory's keys, each number as the file gives it.
      {"{\"steps\": [{\"op\": \"dump\"}, {\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"bufferFrameSize\": "
       "5.12e2}}]}",
       "step 2 (addDevice): cannot add the device: device: \"bufferFrameSize\" is an integer, not 5.12e2"},
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"controls\": [{\"type\": \"volume\", "
       "\"decibels\": -3.5e38}]}}]}",
       "cannot add the device: device: \"controls\"[0].\"decibels\": -3.5e38 is beyond a 32-bit float's range"},
      {"{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"nominalSampleRate\": 4.41e4, "
       "\"availableSampleRates\": [48000]}}]}",
       "cannot add the device: device: \"nominalSampleRate\": 4.41e4 is not among the \"availableSampleRates\""},
      {"{\"steps\": [{\"op\": \"accessory\", \"transports\": [{\"transport\": 1, \"volume\": 15e-1}]}]}",
       "step 1 (accessory): \"transports\"[0].\"volume\" is 15e-1, not a number in [0, 1]"},
      // And in an array or an object that a step refuses.
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [{\"device\": \"Codec\", "
       "\"element\": \"speaker\", \"gain\": 5.12e2, \"x\": 1}], \"maxLost\": 1}]}",
       "objects, not [{\"device\":\"Codec\",\"element\":\"speaker\",\"gain\":5.12e2,\"x\":1}]"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"zzzz\", \"value\": [2, [1E0]], \"type\": "
       "\"u32\"}]}",
       "step 1 (set): expected a number, got [1E0]"},
      {"{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"zzzz\", \"value\": 1E0, \"type\": \"fourcc\"}]}",
       "step 1 (set): expected a four-character string or 0x and eight hexadecimal digits, got 1E0"},
      // What a get expects in the type it names, read as a value of that type is written.
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"fsiz\", \"type\": \"u8\", \"expect\": [0, 2, 0, "
       "256]}]}",
       "step 1 (get): 'expect': 256 is not an unsigned 8-bit integer"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"nsrt\", \"type\": \"u64\", \"expect\": -1}]}",
       "step 1 (get): 'expect': -1 is not an unsigned 64-bit integer"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"fsiz\", \"type\": \"f32\", \"expect\": 1E-46}]}",
       "step 1 (get): 'expect': 1E-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"fsiz\", \"type\": \"u32\", \"expect\": 5.12e2}]}",
       "step 1 (get): 'expect': 5.12e2 is not an unsigned 32-bit integer"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"fsiz\", \"type\": \"u32\", \"expect\": "
       "\"512\"}]}",
       "step 1 (get): 'expect': expected a number, got \"512\""},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"tran\", \"type\": \"bytes\", \"expect\": "
       "\"zz\"}]}",
       "step 1 (get): 'expect': 'z' is not a hex digit"},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 4, \"selector\": \"sfmt\", \"type\": \"format\", \"expect\": "
       "{\"kind\": \"f32\"}}]}",
       "step 1 (get): 'expect': unknown format field \"kind\""},
      {"{\"steps\": [{\"op\": \"get\", \"object\": 4, \"selector\": \"sfmt\", \"type\": \"format\", \"expect\": "
       "{\"channels\": 2.0}}]}",
       "step 1 (get): 'expect': 2.0 is not an unsigned 32-bit integer"},
      // An element's gain is the 32-bit float a processing chain scales by.
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"maxLost\": 1, \"elements\": [{\"element\": 4, "
       "\"gain\": 1e-46}]}]}",
       "step 1 (expectContinuity): \"elements\"[0].\"gain\": 1e-46 is not 0 but becomes 0 as a 32-bit float"},
      {"{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"maxLost\": 1, \"elements\": [{\"element\": 4, "
       "\"gain\": 16777217}]}]}",
       "\"elements\"[0].\"gain\": 16777217 is an integer that a 32-bit float cannot hold exactly"},
      {"{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"peak\": [0.5, \"x\", 1E2]}]}",
       "step 1 (expectOutput): 'peak' must be a number or an array of numbers, not [0.5,\"x\",1E2]"},
  };
  ExpectErrors(cases);
}

// A key that nothing would read is refused, naming what it works with: a step holding it would pass
// on what it never compared. A row for each key's every "with" and "unread" of the step table.
TEST(ScenarioParse, AKeyThatNothingReadsIsRefused) {
  struct Case {
    const char* steps;     // the "steps" array
    const char* expected;  // a part of the message
  };
  const Case cases[] = {
      // What the step lacks is named before what a key it gives works with.
      {R"([{"op": "wait", "device": "Codec"}])", "step 1 (wait): give exactly one of 'ms' and 'cycles'"},
      {R"([{"op": "get", "object": 1, "qualifierType": "u32"}])", "step 1 (get): missing key 'selector'"},
      // The levels of the channels 'channel' leaves out.
      {R"([{"op": "expectOutput", "device": 1, "peak": [0.9, 0.5], "channel": 1}])",
       "step 1 (expectOutput): 'peak' works only as one number beside 'channel'"},
      {R"([{"op": "expectInput", "device": 1, "rms": [0.9, 0.5], "channel": 0}])", "'rms' works only as one number"},
      {R"([{"op": "expectOutput", "device": 1, "nonSilent": true, "gain": -1}])",
       "step 1 (expectOutput): 'gain' works only with 'match'"},
      // An expectation that compares nothing.
      {R"([{"op": "expectOutput", "device": 1, "stream": 0, "element": 4}])",
       "step 1 (expectOutput): give at least one of 'frames', 'minFrames', 'nonSilent', 'peak', 'rms' or 'match': "
       "nothing else is compared"},
      {R"([{"op": "expectInput", "device": 1}])", "step 1 (expectInput): give at least one of 'frames'"},
      {R"([{"op": "expectRoute", "device": 1}])",
       "step 1 (expectRoute): give at least one of 'category', 'mode', 'output' or 'input'"},
      {R"([{"op": "expectInput", "device": 1, "gain": 7, "peak": 0.5}])",
       "step 1 (expectInput): 'gain' works only with 'match'"},
      {R"([{"op": "expectOutput", "device": 1, "tolerance": 0.1, "nonSilent": true}])",
       "'tolerance' works only with 'peak', 'rms' or 'match'"},
      {R"([{"op": "expectOutput", "device": 1, "channel": 0, "frames": 4}])",
       "'channel' works only with 'nonSilent', 'peak' or 'rms'"},
      {R"([{"op": "expectOutput", "device": 1, "match": {"input": "ramp", "frequency": 440}}])",
       "step 1 (expectOutput): 'match': \"frequency\" works only with a sine"},
      {R"([{"op": "start", "device": 1, "input": "ramp", "amplitude": 0.5}])",
       "step 1 (start): 'amplitude' works only with a sine (\"input\": \"sine\", the default)"},
      {R"([{"op": "start", "device": 1, "input": "ramp", "frequency": 1000}])",
       "step 1 (start): 'frequency' works only with a sine"},
      {R"([{"op": "expectInput", "device": 1, "match": {"input": "ramp", "amplitude": 0.5}}])",
       "step 1 (expectInput): 'match': \"amplitude\" works only with a sine"},
      {R"([{"op": "wait", "ms": 5, "device": 1}])", "step 1 (wait): 'device' works only with 'cycles'"},
      {R"([{"op": "expectRoute", "device": 1, "category": "csav"}])",
       "step 1 (expectRoute): 'device' works only with 'output' or 'input'"},
      {R"([{"op": "get", "object": 1, "selector": "nsrt", "within": 10}])",
       "step 1 (get): 'within' works only with 'expect'"},
      {R"([{"op": "get", "object": 1, "selector": "prts", "qualifierType": "fourcc"}])",
       "step 1 (get): 'qualifierType' works only with 'qualifier'"},
      {R"([{"op": "set", "object": 1, "selector": "tval", "value": 1, "qualifierType": "u32"}])",
       "step 1 (set): 'qualifierType' works only with 'qualifier'"},
      // A status other than success ends the step at the call.
      {R"([{"op": "get", "object": 1, "selector": "nsrt", "status": "!siz", "expect": 1}])",
       "step 1 (get): 'expect' works only when the call succeeds, and the step expects it to return \"!siz\""},
      {R"([{"op": "get", "object": 1, "selector": "prts", "status": 1, "portTypes": ["pspk"]}])",
       "'portTypes' works only when the call succeeds"},
      {R"([{"op": "get", "object": 1, "selector": "nsrt", "status": "!siz", "type": "f64"}])",
       "'type' works only when the call succeeds"},
      {R"([{"op": "set", "object": 1, "selector": "rtcf", "value": {}, "status": "noct", "expect": {"mode": null}}])",
       "step 1 (set): 'expect' works only when the call succeeds"},
      {R"([{"op": "set", "object": 1, "selector": "nsrt", "value": 1, "expect": {}}])",
       "step 1 (set): 'expect' works only with 'rtcf' or 'iupd', whose reply it checks"},
      {R"([{"op": "set", "object": 1, "selector": "rtcf", "value": {}, "expect": {}}])",
       "step 1 (set): 'expect' compares the keys it holds, and holds none"},
      // 'rtcf' and 'iupd' send their dictionary as it is, with no qualifier.
      {R"([{"op": "set", "object": 1, "selector": "rtcf", "value": {}, "type": "qb"}])",
       "step 1 (set): 'type' works only with a value that is not the request dictionary of 'rtcf' or 'iupd'"},
      {R"([{"op": "set", "object": 1, "selector": "iupd", "value": {}, "qualifier": 1}])",
       "'qualifier' works only with a value"},
      {R"([{"op": "bluetooth", "action": "connect", "accessory": "a", "decibels": -6}])",
       "step 1 (bluetooth): 'decibels' works only with the \"volume\" action"},
      {R"([{"op": "bluetooth", "action": "take", "accessory": "a", "profiles": ["tacl"]}])",
       "'profiles' works only with the \"profiles\" action"},
      {R"([{"op": "bluetooth", "action": "connect", "accessory": "a", "primary": 0}])",
       "'primary' works only with the \"inEar\" action"},
      {R"([{"op": "bluetooth", "action": "connect", "accessory": "a", "secondary": 1}])",
       "'secondary' works only with the \"inEar\" action"},
      {R"([{"op": "bluetooth", "action": "volume", "accessory": "a", "decibels": -6, "ownership": 1}])",
       "'ownership' works only with the \"ownership\" action"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("{\"steps\": ") + c.steps + "}";
    EXPECT_NE(ErrorOf(text).find(c.expected), std::string::npos) << text << "\n-> " << ErrorOf(text);
  }
  // What each of those works with, given: the step reads it.
  const char* const sound[] = {
      R"([{"op": "expectOutput", "device": 1, "match": {"input": "sine"}, "gain": 1}])",
      R"([{"op": "expectOutput", "device": 1, "peak": 0.5, "tolerance": 0.01}])",
      R"([{"op": "expectOutput", "device": 1, "peak": 0.5, "channel": 1}])",
      R"([{"op": "expectOutput", "device": 1, "nonSilent": true, "channel": 1}])",
      R"([{"op": "expectInput", "device": 1, "rms": 0.5, "channel": 0}])",
      R"([{"op": "expectOutput", "device": 1, "match": {"input": "sine"}, "tolerance": 0.01}])",
      R"([{"op": "expectInput", "device": 1, "rms": [0.9, 0.5], "tolerance": 0.1}])",
      R"([{"op": "start", "device": 1, "frequency": 1000, "amplitude": 0.25}])",
      R"([{"op": "wait", "cycles": 5, "device": 1}])",
      R"([{"op": "expectRoute", "device": 1, "output": ["pspk"]}])",
      R"([{"op": "expectRoute", "device": 1, "input": ["pbim"]}])",
      R"([{"op": "get", "object": 1, "selector": "nsrt", "status": 0, "expect": 1, "within": 10}])",
      R"([{"op": "get", "object": 1, "selector": "prts", "qualifier": ["pspk"], "qualifierType": "fourcc"}])",
      R"([{"op": "set", "object": 1, "selector": "tval", "value": 1, "qualifier": 0, "qualifierType": "u32", "type": "u32"}])",
      R"([{"op": "set", "object": 1, "selector": "rtcf", "value": {}, "expect": {"mode": null}}])",
      // An empty dictionary or list read is compared whole: it holds nothing more.
      R"([{"op": "get", "object": 1, "selector": "acom", "expect": {}}, {"op": "get", "object": 1, "selector": "prts", "expect": []}])",
      R"([{"op": "bluetooth", "action": "profiles", "accessory": "a", "profiles": ["tacl"]}])",
      R"([{"op": "bluetooth", "action": "inEar", "accessory": "a", "primary": 0, "secondary": 1}])",
  };
  for (const char* steps : sound) EXPECT_EQ(ErrorOf(std::string("{\"steps\": ") + steps + "}"), "") << steps;
}

// The edges of what the loader refuses: each of these loads.
TEST(ScenarioParse, SoundStepsLoad) {
  const char* const cases[] = {
      "{\"steps\": [{\"op\": \"expectContinuity\", \"device\": 1, \"elements\": [0], \"maxLost\": 4294967295, "
      "\"stream\": 4294967295}]}",
      "{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"channel\": 4294967295, \"nonSilent\": true}]}",
      // The largest float as its shortest text, and the least above 0.
      "{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": \"ramp\"}, \"gain\": "
      "-3.4028235e38, \"tolerance\": 1e-45}]}",
      "{\"steps\": [{\"op\": \"start\", \"device\": 1, \"frequency\": 1e-3, \"amplitude\": 1}, {\"op\": \"start\", "
      "\"device\": 1, \"amplitude\": 0}]}",
      "{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"input\": \"ramp\"}}]}",
      "{\"steps\": [{\"op\": \"hid\", \"service\": \"0xFF00:0\", \"usage\": \"4294967295:011\", \"down\": false}]}",
      "{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"inEar\", \"accessory\": \"a\", \"primary\": 0, "
      "\"secondary\": 3}]}",
      "{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {\"mode\": 4294967295, "
      "\"ports\": [{\"port\": \"psto\"}]}}]}",
      "{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"disr\", \"request\": {\"mode\": -2147483648}}]}",
      "{\"steps\": [{\"op\": \"preference\", \"domain\": \"d\", \"key\": \"k\", \"value\": null}]}",
      "{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"orvex.tests.unlogged\", \"level\": \"error\", \"text\": "
      "\"t\"}]}",
      // Whether a UID is taken depends on the run: a device may leave and come again.
      "{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\"}}, {\"op\": \"removeDevice\", \"device\": "
      "\"d\"}, {\"op\": \"addDevice\", \"device\": {\"uid\": \"d\"}}]}",
  };
  for (const char* text : cases) EXPECT_EQ(ErrorOf(text), "") << text;
}

// A message quotes a bounded piece of what it echoes, and looks for no near key past a sane length.
TEST(ScenarioParse, MessagesCutWhatTheyEcho) {
  const std::string huge(1 << 20, 'k');
  // The last of the 64 bytes kept, and the cut (the parser's last token starts with its quote).
  const std::string cut = std::string(63, 'k') + "\"...";
  const char* const cases[] = {
      "{\"steps\": [{\"op\": \"@\"}]}",
      "{\"steps\": [{\"op\": \"dump\", \"@\": 1}]}",
      "{\"@\": 1, \"steps\": []}",
      "{\"steps\": [{\"op\": \"get\", \"object\": 1, \"selector\": \"nsrt\", \"type\": \"@\"}]}",
      "{\"steps\": [{\"op\": \"expectNotification\", \"name\": \"n\", \"since\": \"@\"}]}",
      "{\"steps\": [{\"op\": \"expectLog\", \"subsystem\": \"s\", \"level\": \"@\", \"text\": \"t\"}]}",
      "{\"steps\": [{\"op\": \"expectOutput\", \"device\": 1, \"match\": {\"@\": 1}}]}",
      "{\"steps\": [{\"op\": \"hid\", \"service\": \"@\", \"usage\": \"1:1\", \"down\": true}]}",
      "{\"steps\": [{\"op\": \"bluetooth\", \"action\": \"@\", \"accessory\": \"a\"}]}",
      "{\"steps\": [{\"op\": \"start\", \"device\": 1, \"input\": \"@\"}]}",
      "{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"tval\", \"value\": \"@\", \"type\": \"u32\"}]}",
      "{\"steps\": [{\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {\"@\": 1099511627776}}]}",
      "{\"steps\": [{\"op\": \"dump\", \"comment\": \"@\u0001\"}]}",
      "{\"steps\": [{\"op\": \"dump\", \"comment\": \"@\\ud83d\\u0000\"}]}",  // no JSON before the \u0000
      "{\"steps\": [{\"op\": \"accessory\", \"statuses\": {\"@\": 1}}]}",
      "{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"@\": 1}}]}",
      "{\"steps\": [{\"op\": \"addDevice\", \"device\": {\"uid\": \"d\", \"streams\": [{\"format\": \"@\"}]}}]}",
  };
  for (const char* form : cases) {
    std::string text = form;
    text.replace(text.find('@'), 1, huge);
    const std::string error = ErrorOf(text);
    EXPECT_LT(error.size(), 400u) << form << "\n-> " << error.substr(0, 400);
    EXPECT_NE(error.find(cut), std::string::npos) << form << "\n-> " << error.substr(0, 400);
    EXPECT_EQ(error.find("did you mean"), std::string::npos) << form;
  }
  // A character is not cut in two: the cut ends before it.
  const std::string accented = std::string(63, 'k') + "\xc3\xa9" + std::string(10, 'k');
  EXPECT_NE(ErrorOf("{\"" + accented + "\": 1, \"steps\": []}").find("\"" + std::string(63, 'k') + "\"..."),
            std::string::npos);
}

// Parsing, copying and walking a JSON value recurse: nesting beyond a bound is refused before.
TEST(ScenarioParse, DefaultsKeepTheirDomainKeyAndValueSortedByDomainAndKey) {
  const Scenario scenario = ParseScenario(
      "{\"defaults\": {\"d.one\": {\"B\": true, \"A\": 3}, \"d.two\": {\"C\": \"x\"}}, \"steps\": []}", "s.json");
  ASSERT_EQ(scenario.defaults.size(), 3u);
  EXPECT_EQ(scenario.defaults[0].domain, "d.one");
  EXPECT_EQ(scenario.defaults[0].key, "A");
  EXPECT_EQ(scenario.defaults[2].key, "C");
  EXPECT_EQ(scenario.defaults[2].value, json("x"));
}

TEST(ScenarioParse, DeepNestingIsRefusedWherePlaced) {
  for (const size_t depth : {size_t{65}, size_t{100000}}) {
    const std::string text = "{\"steps\": [\n {\"op\": \"set\", \"object\": 1, \"selector\": \"abcd\", \"value\": " +
                             std::string(depth, '[') + std::string(depth, ']') + "}]}";
    EXPECT_NE(ErrorOf(text).find("s.json:2:"), std::string::npos) << ErrorOf(text);
    EXPECT_NE(ErrorOf(text).find("s.json:2:119: nesting deeper than 64 levels, which the host does not take"),
              std::string::npos)
        << ErrorOf(text);
  }
  const std::string fits = "{\"steps\": [{\"op\": \"dump\", \"comment\": " + std::string(61, '[') + std::string(61, ']') + "}]}";
  EXPECT_EQ(ErrorOf(fits), "");
}

TEST(ScenarioParse, StepsKnowTheirLines) {
  const std::string text =
      "{\"name\": \"x [{\\\"\",\n"
      " \"steps\": [\n"
      "  {\"op\": \"dump\", \"comment\": \"} ] { [\"},\n"
      "\n"
      "  {\"op\": \"set\", \"object\": \"system\", \"selector\": \"abcd\",\n"
      "   \"value\": {\"k\": [1, {\"n\": \"]\"}]}},\n"
      "  {\"op\": \"notify\", \"name\": \"a\"}\n"
      " ]}\n";
  const Scenario s = ParseScenario(text, "s.json");
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].line, 3u);
  EXPECT_EQ(s.steps[1].line, 5u);
  EXPECT_EQ(s.steps[2].line, 7u);
  EXPECT_EQ(s.steps[1].Where("s.json"), "s.json:5: step 2 (set): ");

  // The steps' key spelt with escapes, as the parser reads it.
  for (const char* key : {"\\u0073teps", "st\\u0065p\\u0073"}) {
    const Scenario escaped = ParseScenario("{\"" + std::string(key) + "\": [\n\n {\"op\": \"dump\"}]}", "s.json");
    ASSERT_EQ(escaped.steps.size(), 1u) << key;
    EXPECT_EQ(escaped.steps[0].line, 3u) << key;
  }

  std::string many = "{\"steps\": [";
  for (int i = 0; i < 2000; ++i) many += std::string(i == 0 ? "" : ",") + "\n  {\"op\": \"dump\"}";
  const Scenario large = ParseScenario(many + "]}", "s.json");
  ASSERT_EQ(large.steps.size(), 2000u);
  EXPECT_EQ(large.steps[1999].line, 2001u);
}

// The verdict counts what each step expects.
TEST(ScenarioParse, ExpectationsAreCountedPerStep) {
  const Scenario s = ParseScenario(
      "{\"steps\": [{\"op\": \"dump\"}, {\"op\": \"expectRoute\", \"mode\": \"imdf\"},"
      " {\"op\": \"get\", \"object\": 1, \"selector\": \"nsrt\"},"
      " {\"op\": \"get\", \"object\": 1, \"selector\": \"prts\", \"portTypes\": [], \"status\": 0},"
      " {\"op\": \"set\", \"object\": 1, \"selector\": \"rtcf\", \"value\": {}, \"expect\": {\"mode\": null}},"
      " {\"op\": \"expectNotification\", \"name\": \"n\", \"count\": 0},"
      " {\"op\": \"notify\", \"name\": \"n\"}]}",
      "s.json");
  const size_t expected[] = {0, 1, 0, 2, 1, 1, 0};
  ASSERT_EQ(s.steps.size(), std::size(expected));
  for (size_t i = 0; i < s.steps.size(); ++i) EXPECT_EQ(ExpectationsOf(s.steps[i]), expected[i]) << s.steps[i].op;
}

// A file is read where the system finds it, as cat finds it: a ".." after a link goes up from where
// the link leads. One that cannot be read is named by its absolute path as the system finds it (a
// ".." past what is not there kept as given), in its printed form, with why.
TEST(ScenarioParse, AFileThatCannotBeReadIsNamedWithWhy) {
  const oxtest::TempDir folder("orvex-host-scenario-file");
  const std::string missing = folder.File("\x1b[2J\xff.json");
  const std::string here = std::filesystem::canonical(std::filesystem::current_path()).string();
  std::filesystem::create_directories(folder.Path() / "a" / "b");
  std::filesystem::create_directory_symlink("a/b", folder.Path() / "lnk");
  folder.Write("a/x.json", R"({"steps": [{"op": "wait", "ms": 1}]})");
  folder.Write("x.json", R"({"steps": []})");
  const Scenario found = LoadScenarioFile(folder.File("lnk/../x.json"));
  EXPECT_EQ(found.source, folder.File("a/x.json"));
  EXPECT_EQ(found.steps.size(), 1u);
  const std::string cases[][2] = {
      {"/nonexistent/dir/../x.json",
       "scenario file '/nonexistent/dir/../x.json' cannot be opened: No such file or directory"},
      {folder.File("lnk/../y.json"),
       "scenario file '" + folder.File("a/y.json") + "' cannot be opened: No such file or directory"},
      {".", "scenario file '" + here + "' is not a regular file"},
      // Past a file that is no folder, "." and ".." lead nowhere: kept, so the name is no file's.
      {folder.File("x.json/."), "scenario file '" + folder.File("x.json/.") + "' cannot be opened: Not a directory"},
      {folder.File("x.json/.."), "scenario file '" + folder.File("x.json/..") + "' cannot be opened: Not a directory"},
      // A single quote would end the quotes: the name is quoted within them.
      {folder.File("a' b.json"),
       "scenario file '\"" + folder.File("a' b.json") + "\"' cannot be opened: No such file or directory"},
      {folder.File("a/"), "scenario file '" + folder.File("a") + "/' is not a regular file"},
      {missing, "scenario file '\"" + folder.Path().string() +
                    "/\\u001b[2J\\xff.json\"' cannot be opened: No such file or directory"},
      {"nope.json", "scenario file '" + here + "/nope.json' cannot be opened: No such file or directory"},
      {folder.Path().string(), "scenario file '" + folder.Path().string() + "' is not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      LoadScenarioFile(c[0]);
      ADD_FAILURE() << "no error: " << c[0];
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), c[1]);
      EXPECT_EQ(Printable(e.what()), c[1]);
    }
  }
  // A fault in it names it so too.
  try {
    LoadScenarioFile(folder.Write("s\xff.json", "{\"steps\": [\n{\"op\": \"play\"}]}"));
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + folder.Path().string() + "/s\\xff.json\":2: step 1 (play): unknown op \"play\"");
  }
  // And a name that holds the ':' that joins it to its line is quoted, on the verdict too.
  try {
    LoadScenarioFile(folder.Write("x.json:3; step 2 (get", "{\"steps\": [\n{\"op\": \"play\"}]}"));
    ADD_FAILURE() << "no error";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "\"" + folder.Path().string() + "/x.json:3; step 2 (get\":2: step 1 (play): unknown op \"play\"");
  }
  RunVerdict verdict;
  verdict.stepFailed = true;
  verdict.step = 1;
  verdict.op = "get) failed at y.json:3; (";
  verdict.file = "x.json:3";
  verdict.line = 2;
  EXPECT_EQ(
      verdict.Text(),
      "verdict: 0 steps run, 0 expectations held; step 1 (\"get) failed at y.json:3; (\") failed at \"x.json:3\":2");
}

// What reaches the terminal is text: a message that holds control characters or bytes of no
// character is quoted whole, each escaped as a name's printed form escapes it, and its quotes and
// backslashes too; one that holds none is the message's own words and names' printed forms, and
// stays. So an escape and a backslash the message held never print alike.
TEST(HostOptions, MessagesQuoteInputAsPrintableText) {
  const char* const cases[][2] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", "plain \xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"},
      {"a\x01"
       "b\x7f",
       "\"a\\u0001b\\u007f\""},
      {"\x1b[31m", "\"\\u001b[31m\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x9b"
       "2J",
       "\"\\u009b2J\""},                                           // a control character of the second range
      {"\xc2\x80\xc2\x9f\xc2\xa9", "\"\\u0080\\u009f\xc2\xa9\""},  // its bounds, and a character after it
      {"x\xe2\x82", "\"x\\xe2\\x82\""},                            // cut short
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                              // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},                     // a surrogate
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},            // beyond the last character
      {"\xf8\x90\x80\x80", "\"\\xf8\\x90\\x80\\x80\""},            // no lead byte of a character
      {"name \"a\\nb\\\\xff\"", "name \"a\\nb\\\\xff\""},
      {"x\\ny", "x\\ny"},
      {"x\ny", "\"x\\ny\""},  // not the backslash and n above
      {"a \"b\"\tc\\d", "\"a \\\"b\\\"\\tc\\\\d\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c[0]), c[1]) << c[1];
}

TEST(HostOptions, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    const char* errorPart;
  };
  const Case cases[] = {
      {{}, true, ""},
      {{"--product", "p.json", "--plugin=x.so", "--scenario", "s.json", "--out", "o", "--realtime"}, true, ""},
      {{"--json", "run.jsonl", "--dot=route.dot"}, true, ""},
      {{"--json"}, false, "--json needs a value"},
      {{"--dot="}, false, "--dot needs a non-empty value"},
      // The same name, as any other spelling of one file, is the run's to refuse with both names.
      {{"--json", "a", "--dot", "a"}, true, ""},
      {{"--json", "-"}, false, "--json writes a file, not standard output ('-'), which carries the text"},
      {{"--dot=-"}, false, "--dot writes a file, not standard output"},
      {{"--product"}, false, "--product needs a value"},
      {{"--out="}, false, "--out needs a non-empty value"},
      // An option given twice is refused, whatever its spelling: the run would take one of the two.
      {{"--json", "a", "--json", "b"}, false, "--json is given twice"},
      {{"--product=p.json", "--product", "p.json"}, false, "--product is given twice"},
      {{"--realtime", "--realtime"}, false, "--realtime is given twice"},
      {{"-h", "--help"}, false, "--help is given twice"},
      {{"--bogus"}, false, "unknown argument '--bogus'"},
      {{"p.json"}, false, "unknown argument 'p.json'"},
      {{"\xff"}, false, "unknown argument '\"\\xff\"'"},
      {{"\\xff"}, false, "unknown argument '\"\\\\xff\"'"},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    EXPECT_EQ(ParseHostOptions(c.args, &o, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
  HostOptions o;
  std::string error;
  ASSERT_TRUE(ParseHostOptions({"--plugin=x.so", "--scenario", "s.json", "--realtime"}, &o, &error));
  EXPECT_EQ(o.plugin, "x.so");
  EXPECT_EQ(o.scenario, "s.json");
  EXPECT_TRUE(o.realtime);
  EXPECT_TRUE(o.product.empty());
  EXPECT_FALSE(o.withholdSerializer);
  ASSERT_TRUE(ParseHostOptions({"--withhold-serializer"}, &o, &error));
  EXPECT_TRUE(o.withholdSerializer);
  ASSERT_TRUE(ParseHostOptions({"--json", "run.jsonl", "--dot=route.dot"}, &o, &error));
  EXPECT_EQ(o.jsonFile, "run.jsonl");
  EXPECT_EQ(o.dotFile, "route.dot");
}

// A file the run writes is none it reads and no other it writes, whatever the names lead
// through: ".", "..", links to the file or to its folder, hard links, links to a file not made yet.
// The folders --out needs are found before the run and made after it: one that another program
// made meanwhile is taken as it is, and a file in the place of one fails the run.
TEST(HostOutput, AnOutFolderMadeWhileTheRunWentIsTaken) {
  namespace fs = std::filesystem;
  const oxtest::TempDir folder("orvex-host-out-meanwhile");
  const OutputFolder out = CheckOutputFolder((folder.Path() / "late/sub/../wavs").string());
  const std::vector<std::string> toMake = {folder.File("late"), folder.File("late/sub"), folder.File("late/sub/.."),
                                           folder.File("late/sub/../wavs")};
  EXPECT_EQ(out.toMake, toMake);
  fs::create_directories(folder.Path() / "late/wavs");
  EXPECT_NO_THROW(MakeOutputFolder(out));
  EXPECT_TRUE(fs::is_directory(folder.Path() / "late/sub"));
  const OutputFolder blocked = CheckOutputFolder(folder.File("blocked/wavs"));
  folder.Write("blocked", "a file");
  EXPECT_THROW(MakeOutputFolder(blocked), RunError);
}

TEST(HostOutput, WritesStayApartFromEachOtherAndFromReads) {
  const oxtest::TempDir folder("orvex-host-apart");
  const std::filesystem::path& d = folder.Path();
  const std::string profile = folder.Write("profile.json", "{}");
  folder.Write("other.json", "{}");
  std::filesystem::create_directory(d / "sub");
  std::filesystem::create_hard_link(profile, d / "hard.json");
  std::filesystem::create_symlink("profile.json", d / "link.json");
  std::filesystem::create_symlink(".", d / "here");
  std::filesystem::create_symlink("new.txt", d / "dangling");
  const auto at = [&d](const char* name) { return (d / name).string(); };
  struct Case {
    std::vector<std::string> writes;
    const char* error;  // empty: apart
  };
  const Case cases[] = {
      {{at("profile.json")}, "names the same file as the product profile"},
      {{at("link.json")}, "names the same file as the product profile"},
      {{at("hard.json")}, "names the same file as the product profile"},
      {{at("here/profile.json")}, "names the same file as the product profile"},
      {{at("a.txt"), at("a.txt")}, "names the same file as --json"},
      {{at("a.txt"), at("./a.txt")}, "names the same file as --json"},
      {{at("a.txt"), at("sub/../a.txt")}, "names the same file as --json"},
      {{at("here/b.txt"), at("b.txt")}, "names the same file as --json"},
      {{at("dangling"), at("new.txt")}, "names the same file as --json"},
      {{at("a.txt"), at("b.txt")}, ""},
      {{at("other.json"), at("sub/a.txt")}, ""},
  };
  for (const Case& c : cases) {
    std::vector<RunFile> writes;
    for (const std::string& path : c.writes) writes.push_back({writes.empty() ? "--json" : "--dot", path, false});
    std::string error;
    try {
      CheckWritesApart(writes, {{"the product profile", profile}});
    } catch (const InputError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.empty(), *c.error == '\0') << c.writes.back() << ": " << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.writes.back() << ": " << error;
  }
}

std::string HexOf(const json& value, const char* typeName) {
  ValueType type = InferValueType(value);
  if (typeName != nullptr) {
    EXPECT_TRUE(ParseValueType(typeName, &type)) << typeName;
  }
  const PropertyData d = EncodeValue(value, type);
  return ToHex(d.Bytes().data(), d.Bytes().size());
}

TEST(PropertyValues, EncodesRawValues) {
  struct Case {
    const char* value;
    const char* type;
    const char* hex;
  };
  const Case cases[] = {
      {"48000", nullptr, "80bb0000"},
      {"-2", nullptr, "feffffff"},
      {"5000000000", nullptr, "00f2052a01000000"},
      {"0.5", nullptr, "000000000000e03f"},
      {"true", nullptr, "01000000"},
      {"{\"bytes\": \"0A:0b ff\"}", nullptr, "0a0bff"},
      {"48000", "f64", "000000000070e740"},
      {"0.5", "f32", "0000003f"},
      {"-3.4028234663852886e38", "f32", "ffff7fff"},
      // The largest float's shortest text rounds to it, of either sign; the least float above 0.
      {"3.4028235e38", "f32", "ffff7f7f"},
      {"-3.4028235e38", "f32", "ffff7fff"},
      {"1e-45", "f32", "01000000"},
      // Integers each float holds exactly.
      {"16777216", "f32", "0000804b"},
      {"-9223372036854775808", "f64", "000000000000e0c3"},
      {"18446744073709551615", "u64", "ffffffffffffffff"},
      {"-9223372036854775808", "i64", "0000000000000080"},
      {"[1, 2]", "u16", "01000200"},
      {"-1", "i8", "ff"},
      {"true", "u8", "01"},
      {"\"bltn\"", "fourcc", "6e746c62"},
      {"[\"ispk\", \"hdpn\"]", "fourcc",
       "6b707369"
       "6e706468"},
      {"\"00ff\"", "bytes", "00ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(json::parse(c.value), c.type), c.hex) << c.value << " as " << (c.type ? c.type : "-");
}

TEST(PropertyValues, RefusesValuesThatDoNotFit) {
  struct Case {
    const char* value;
    const char* type;
  };
  const Case cases[] = {
      {"300", "u8"},
      {"-129", "i8"},
      {"-1", "u32"},
      {"1.5", "u32"},
      {"4294967296", "u32"},
      {"\"x\"", "f64"},
      {"\"abc\"", "fourcc"},
      {"\"0x0000020\"", "fourcc"},
      {"\"0x0000020g\"", "fourcc"},
      {"\"abc\"", "bytes"},
      {"\"zz\"", "bytes"},
      {"null", "qb"},
      {"{\"sampleRate\": 1, \"rate\": 2}", "format"},
      {"9223372036854775808", "qb"},
      // Beyond the type: a float's range, and doubles that round to 2^64 and 2^63.
      {"1e39", "f32"},
      {"-3.5e38", "f32"},
      {"[0.5, 1e39]", "f32"},
      {"18446744073709551616", "u64"},
      {"9223372036854775808.0", "i64"},
      {"-9223372036854777856.0", "i64"},
      // An integer is a JSON integer, as a profile's is: not 4.0, nor one JSON reads as a double.
      {"4.0", "u8"},
      {"18446744073709549568.0", "u64"},
      {"-9223372036854775809", "i64"},
      {"[1, 2.0]", "u16"},
      // Floats that round to an infinity, or to 0 from a number that is not.
      {"3.4028236e38", "f32"},
      {"1e-46", "f32"},
      {"-1e-300", "f32"},
      // Integers a float would round to another.
      {"16777217", "f32"},
      {"[2, 9007199254740993]", "f64"},
      {"18446744073709551615", "f64"},
      // The profile's names for a format's fields, not others.
      {"{\"formatFlags\": 9}", "format"},
      {"{\"channelsPerFrame\": 2}", "format"},
  };
  for (const Case& c : cases) {
    ValueType type;
    ASSERT_TRUE(ParseValueType(c.type, &type));
    EXPECT_THROW(EncodeValue(json::parse(c.value), type), std::invalid_argument) << c.value << " as " << c.type;
  }
  ValueType type;
  EXPECT_FALSE(ParseValueType("float", &type));
}

TEST(PropertyValues, DecodesWhatItEncodes) {
  const char* const cases[][2] = {
      {"[1, 2, 3]", "u32"},
      {"-7", "i64"},
      {"\"grup\"", "fourcc"},
      {"[\"grup\", \"\\n\\n\\n\\n\"]", "fourcc"},
      {"{\"bytes\": \"0102\"}", "bytes"},
      {"{\"sampleRate\": 44100.0, \"formatID\": \"lpcm\", \"flags\": 9, \"bytesPerPacket\": 8,"
       " \"framesPerPacket\": 1, \"bytesPerFrame\": 8, \"channels\": 2, \"bitsPerChannel\": 32}",
       "format"},
      {"{\"name\": \"x\", \"list\": [1, 2.5, true, {\"bytes\": \"ff\"}], \"nested\": {\"k\": \"v\"}}", "qb"},
  };
  const QBIndex liveBefore = QBDebugLiveObjectCount();
  for (const auto& c : cases) {
    const json value = json::parse(c[0]);
    ValueType type;
    ASSERT_TRUE(ParseValueType(c[1], &type));
    const PropertyData encoded = EncodeValue(value, type);
    const std::vector<uint8_t>& bytes = encoded.Bytes();
    if (type == ValueType::kFramework) {
      // A get hands out its own reference, which DecodeValue releases.
      QBTypeRef object;
      std::memcpy(&object, bytes.data(), sizeof object);
      QBRetain(object);
    }
    // A code reads back in its printed form.
    const json expected = type == ValueType::kFourCC ? CodesAsDecoded(value) : value;
    EXPECT_TRUE(ValuesMatch(DecodeValue(bytes, type), expected)) << c[0];
  }
  EXPECT_EQ(QBDebugLiveObjectCount(), liveBefore);
  EXPECT_EQ(DecodeValue({0x0a, 0x0a, 0x0a, 0x0a, 0x64, 0x63, 0x62, 0xff}, ValueType::kFourCC),
            json::parse(R"(["0x0a0a0a0a", "0xff626364"])"));
  EXPECT_THROW(DecodeValue({1, 2, 3}, ValueType::kU32), std::invalid_argument);
  EXPECT_THROW(DecodeValue({1, 2}, ValueType::kFramework), std::invalid_argument);
}

// An expectation reads back as a value of its type does, and so compares with one read.
TEST(PropertyValues, AnExpectationReadsAsItsTypeReadsBack) {
  const char* const cases[][3] = {
      {"\"6E746C62\"", "bytes", "{\"bytes\": \"6e746c62\"}"},
      {"true", "u32", "1"},
      {"[512]", "u32", "512"},
      {"0.1", "f32", "0.10000000149011612"},
      {"\"\\n\\n\\n\\n\"", "fourcc", "\"0x0a0a0a0a\""},
      // A code expected as the text prints it, where its bytes are no characters.
      {"\"0x00000200\"", "fourcc", "\"0x00000200\""},
      {"{\"channels\": 2}", "format",
       "{\"sampleRate\": 0.0, \"formatID\": \"0x00000000\", \"flags\": 0, \"bytesPerPacket\": 0, "
       "\"framesPerPacket\": 0, \"bytesPerFrame\": 0, \"channels\": 2, \"bitsPerChannel\": 0}"},
      {"[]", "format", "[]"},
      {"{\"k\": {\"bytes\": \"FF\"}}", "qb", "{\"k\": {\"bytes\": \"ff\"}}"},
  };
  const QBIndex liveBefore = QBDebugLiveObjectCount();
  for (const auto& c : cases) {
    ValueType type;
    ASSERT_TRUE(ParseValueType(c[1], &type));
    EXPECT_EQ(ValueAsRead(json::parse(c[0]), type), json::parse(c[2])) << c[0] << " as " << c[1];
  }
  EXPECT_EQ(QBDebugLiveObjectCount(), liveBefore);
  EXPECT_THROW(ValueAsRead(json::parse("[0, 256]"), ValueType::kU8), tellix::JsonPathError);
}

// A value read or written prints as the dump prints one of its kind, so that no two kinds print
// alike: raw bytes and framework data, a code and a string, numbers and an array.
TEST(PropertyValues, EachKindPrintsApart) {
  const char* const cases[][3] = {
      {"{\"bytes\": \"0102\"}", "bytes", "2 bytes: 01 02"},
      {"{\"bytes\": \"0102\"}", "qb", "<0102>"},
      {"{\"bytes\": \"\"}", "bytes", "0 bytes"},
      // Four bytes read as bytes are no code: as a u32 they would print as the float's bits.
      {"{\"bytes\": \"0000803f\"}", "bytes", "4 bytes: 00 00 80 3f"},
      {"{\"bytes\": \"01\"}", "bytes", "1 byte: 01"},
      {"{\"b\": \"0102\"}", "qb", "{ \"b\" = \"0102\"; }"},
      {"\"bltn\"", "fourcc", "1651274862 'bltn'"},
      {"\"bltn\"", "qb", "\"bltn\""},
      {"[1, 2]", "u32", "1 2"},
      {"[1, 2]", "qb", "(1, 2)"},
      {"[]", "qb", "()"},
      {"3", "qb", "3 (number)"},
      {"3", "u64", "3 (u64)"},
      {"44100.25", "f64", "44100.25 (f64)"},
      {"0.1", "f32", "0.1 (f32)"},
      {"{\"sampleRate\": 48000.0, \"channels\": 2}", "format",
       "{\"bitsPerChannel\":0,\"bytesPerFrame\":0,\"bytesPerPacket\":0,\"channels\":2,\"flags\":0,"
       "\"formatID\":\"0x00000000\",\"framesPerPacket\":0,\"sampleRate\":48000.0}"},
  };
  for (const auto& c : cases) {
    ValueType type;
    ASSERT_TRUE(ParseValueType(c[1], &type));
    EXPECT_EQ(TypedValueText(EncodeValue(json::parse(c[0]), type).Bytes(), type), c[2]) << c[0] << " as " << c[1];
  }
}

TEST(PropertyValues, Matching) {
  struct Case {
    const char* actual;
    const char* expected;
    bool match;
  };
  const Case cases[] = {
      {"0.10000000149011612", "0.1", true},  // an f32 read back
      {"0.1001", "0.1", false},
      {"48000", "48000.0", true},
      {"7", "8", false},
      {"1", "true", false},
      {"true", "1", true},
      {"{\"bytes\": \"0AFF\"}", "{\"bytes\": \"0aff\"}", true},
      {"[1, 2]", "[1, 2, 3]", false},
      {"{\"a\": 1, \"b\": 2}", "{\"a\": 1}", false},
      {"\"x\"", "\"x\"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValuesMatch(json::parse(c.actual), json::parse(c.expected)), c.match) << c.actual << " vs " << c.expected;
  }
}

// A device's name on the route line is quoted when it holds the "; " that parts two devices: the
// device "a; b" and the devices "a" and "b" print apart, and so do "a;" and "a".
TEST(RouteLine, EachDeviceReadsApart) {
  RouteView two;
  two.category = "csav";
  two.mode = "imdf";
  RouteView one = two;
  two.devices[1].name = "a;";
  two.devices[2].name = "b";
  one.devices[1].name = "a; b";
  EXPECT_EQ(two.Text(), "route: category 'csav', mode 'imdf'; \"a;\" output [] input []; b output [] input []");
  EXPECT_EQ(one.Text(), "route: category 'csav', mode 'imdf'; \"a; b\" output [] input []");
}

// Each number of a power log event prints as the shortest text that reads back as it: two numbers
// never print alike.
TEST(PowerLog, ANumberPrintsAsItReadsBack) {
  RunRecords records;
  QBTypeRef numbers = JsonToFramework({{"a", 0.1234567}, {"b", 0.1234568}, {"c", 0}, {"d", 1e-7}});
  QBStringRef name = QBStringCreateWithCString(nullptr, "e", kQBStringEncodingUTF8);
  RKLogRegisteredEvent(7, name, static_cast<QBDictionaryRef>(numbers), 0);
  QBRelease(name);
  QBRelease(numbers);
  std::ostringstream printed;
  records.PrintPowerLog(printed);
  EXPECT_EQ(printed.str(),
            "power log: category 7 \"e\" { \"a\": 0.1234567, \"b\": 0.1234568, \"c\": 0, \"d\": 1e-07 }\n");
}

// A failed start-up is told by the plug-in's line in its printed form, and where the route failed
// on a null device of two output streams, with that device's place in the profile: on one output
// stream, or on another failure, the streams are nothing to tell.
TEST(StartUpFailure, TheNullDeviceIsToldBesideAFailedRouteOnly) {
  const auto profile = [](const char* streams) {
    return tellix::ParseProfileText(
        "{\"host\": {\"devices\": [{\"uid\": \"Null_Device\", \"transportType\": \"null\",\n"
        "  \"streams\": " +
        std::string(streams) + "}]}}");
  };
  const auto two = profile("[{}, {}]");
  const auto one = profile("[{}, {\"direction\": \"input\"}]");
  const std::string told =
      "; profile text:2: \"host\".\"devices\"[0].\"streams\": \"Null_Device\" has 2 output streams, "
      "and the start-up of a product the plug-in does not know routes to one alone";
  struct Case {
    const char* line;
    const tellix::ProfileDocument& profile;
    std::string text;
  } cases[] = {
      {"VLException thrown: nort", *two, "VLException thrown: nort" + told},
      {"VLException thrown: nort", *one, "VLException thrown: nort"},
      {"VLException thrown: what", *two, "VLException thrown: what"},
      {"std::exception thrown: no file\nhere", *two, "\"std::exception thrown: no file\\nhere\""},
      {"", *two, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StartUpFailureText(c.line, c.profile), c.text) << c.line;
}

}  // namespace
}  // namespace orvexhost
