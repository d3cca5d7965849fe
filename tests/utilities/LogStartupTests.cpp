// One process, one start-up: lines before InitializeLogging, the trace keys read at start, and
// the scopes afterwards. Kept alone in its program because logging starts once per process.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

// The order carries the test: the keys are written before logging starts because they are read
// then, and the sink exists before the first line so that the fallback record is caught as well.
TEST(LogStartup, FallbackScopeUntilInitializedThenAreaScopesWithTraceKeys) {
  oxtest::TemporaryPreferences preferences;
  preferences.WriteDomain("quarnell.corvail", {
                                                  {"traceroutingmanager", oxtest::Number(0)},
                                                  {"tracedsp", oxtest::Text("details")},
                                                  {"tracerouting", oxtest::Number(3)},
                                                  {"tracevolume", oxtest::Text("minutiae")},
                                                  {"tracebluetooth", oxtest::Text("spew")},
                                                  {"traceanc", oxtest::Number(-3)},
                                                  {"tracecapture", oxtest::Text("loud")},
                                                  {"traceio", oxtest::Boolean(true)},
                                                  {"tracestream", oxtest::Text("-1")},
                                              });
  logging::CaptureSink sink;

  // Names the routing manager's area, yet comes out under "ox_lstrst", because the area scopes are
  // not in use before InitializeLogging.
  OX_LOG_NOTE(ox::kLogArea_RoutingManager, "before %d", 1);
  ox::InitializeLogging();
  ox::InitializeLogging();  // a second plug-in initialisation: nothing more is written
  OX_LOG_NOTE(ox::kLogArea_RoutingManager, "after %d", 2);

  const auto records = sink.Records();
  // The three are the line before, the start-up message and the line after; a second start-up
  // message would make four.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].category, "ox_lstrst");
  EXPECT_EQ(records[0].subsystem, "quarnell.corvail");
  EXPECT_EQ(records[1].category, "ox_utils ");
  EXPECT_NE(records[1].message.find("Orvex logging has been initialized."), std::string::npos);
  EXPECT_EQ(records[2].category, "ox_rtmgr ");

  // Numbers count from the default of 3, so 3 gives 6 and the text "-1" gives 2, while words name
  // a level directly: "details" is 5 and "spew" 7. Values that cannot be used leave the default:
  // -3 would give 0, "loud" is no level word and a boolean is not taken. Port has no key at all
  // and stays at 3 too.
  const struct {
    int32_t area;
    int32_t threshold;
  } cases[] = {
      {ox::kLogArea_RoutingManager, 3}, {ox::kLogArea_DSP, 5},     {ox::kLogArea_Routing, 6},
      {ox::kLogArea_Volume, 6},         {ox::kLogArea_Bluetooth, 7}, {ox::kLogArea_ANC, 3},
      {ox::kLogArea_Capture, 3},        {ox::kLogArea_IO, 3},      {ox::kLogArea_Stream, 2},
      {ox::kLogArea_Port, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ox::ChooseLogScope(c.area)->Threshold(), c.threshold) << "area " << c.area;
  }
}

}  // namespace
