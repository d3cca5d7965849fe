// Capture names: the stream's name by port type, the DSP-side and channel suffixes, and the
// fallbacks with their assertion lines.
#include <gtest/gtest.h>

#include "LogTexts.h"
#include "corvail/FourCC.h"
#include "streams/MakeMonitorName.h"
#include "log/CaptureSink.h"
#include "utilities/Log.h"

namespace {

using corvail::FourCC;

// Checks the names built from a port type, a stream identity and a monitor name, through two
// tables of cases. The first table holds known combinations and must log no assertion at all; the
// second holds unknown port types and channels, where a fallback name and exactly one assertion
// line are expected. Both tests initialize logging before they make a capture sink, and the sink
// must exist before the names are made for their log lines to be counted.
TEST(MakeMonitorName, NamesTheSideOfTheDSPOnlyWhereTheStreamIsNotPlain) {
  ox::InitializeLogging();
  const logging::CaptureSink sink;
  struct Case {
    uint32_t mPortType;
    ox::StreamIdentity mIdentity;
    const char* mMonitorName;
    const char* mName;
  };
  // In the 'pspk' rows a third number of 1 adds _PreDSP and 2 adds nothing, while for 'pmbi' with
  // a leading 0 it is 2 that adds _PostDSP. Codes are case-sensitive: 'phpB' and 'phpb' give
  // different names. For 'panc' the last number picks the ending, such as 3 for DACMonitor.
  const Case cases[] = {
      {FourCC("pspk"), {1, 0, 2, 0}, "v", "v_OXT_BuiltInSpeaker"},
      {FourCC("pspk"), {1, 0, 1, 0}, "v", "v_OXT_BuiltInSpeaker_PreDSP"},
      {FourCC("pmbi"), {0, 0, 2, 0}, "vdef0", "vdef0_OXT_BuiltInMic_PostDSP"},
      {FourCC("pmbi"), {0, 0, 1, 0}, "vdef0", "vdef0_OXT_BuiltInMic"},
      {FourCC("pmbi"), {0, 0, 0, 0}, "vdef0", "vdef0_OXT_BuiltInMic"},
      {FourCC("pmbi"), {2, 0, 1, 0}, "x", "x_OXT_BuiltInMic"},
      {FourCC("pmbi"), {2, 0, 2, 0}, "x", "x_OXT_BuiltInMic"},
      {FourCC("brdc"), {1, 0, 2, 0}, "vdef0", "vdef0_OXT_Broadcast"},
      {FourCC("hdbi"), {0, 1, 0, 0}, "", "_OXT_HapticDebug"},
      {FourCC("phpB"), {1, 0, 2, 0}, "a", "a_OXT_A2DP"},
      {FourCC("phpb"), {1, 0, 2, 0}, "a", "a_OXT_HFPOutput"},
      {FourCC("pcpt"), {0, 0, 1, 0}, "c", "c_OXT_KestrinTapInput"},
      {FourCC("panc"), {0, 1, 0, 0}, "m", "m_EANC_VoiceMic"},
      {FourCC("panc"), {0, 1, 0, 3}, "m", "m_EANC_DACMonitor"},
      {FourCC("panc"), {0, 1, 0, 5}, "m", "m_EANC_ANCMonitor2"},
      {FourCC("panc"), {0, 1, 2, 1}, "m", "m_EANC_PostDSP_RefMic"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ox::MakeMonitorName(c.mPortType, c.mIdentity, c.mMonitorName), c.mName) << c.mName;
  }
  // One sink spans the whole table, so a single fallback in any row fails here.
  EXPECT_EQ(oxtest::CountStartingWith(sink, "ASSERTION FAILURE"), 0u);
}

TEST(MakeMonitorName, UnexpectedPortTypesAndChannelsFallBackWithOneAssertionEach) {
  ox::InitializeLogging();
  struct Case {
    uint32_t mPortType;
    ox::StreamIdentity mIdentity;
    const char* mName;
    const char* mLine;
  };
  // An unknown port type still gets its side suffix, as the 'pspr' row shows, whereas an unknown
  // channel replaces the whole part after the monitor name. Channel -1 is logged as unsigned,
  // hence 4294967295.
  const Case cases[] = {
      {FourCC("pspr"), {1, 0, 1, 0}, "v_OXT_UnknownStream_PreDSP",
       "ASSERTION FAILURE: \"Unexpected port type:pspr in switch statement\""},
      {FourCC("pkrt"), {0, 0, 1, 0}, "v_OXT_UnknownStream",
       "ASSERTION FAILURE: \"Unexpected port type:pkrt in switch statement\""},
      {FourCC("panc"), {0, 1, 0, 6}, "v_UnknownStreamIndex",
       "ASSERTION FAILURE: \"Unexpected stream index:6 in switch statement\""},
      {FourCC("panc"), {0, 1, 0, -1}, "v_UnknownStreamIndex",
       "ASSERTION FAILURE: \"Unexpected stream index:4294967295 in switch statement\""},
  };
  for (const Case& c : cases) {
    // A sink made inside the loop keeps one row's assertion out of the next row's count.
    const logging::CaptureSink sink;
    EXPECT_EQ(ox::MakeMonitorName(c.mPortType, c.mIdentity, "v"), c.mName);
    // The first count admits one assertion of any wording and the second demands the exact line,
    // so an extra or different assertion fails the row.
    EXPECT_EQ(oxtest::CountStartingWith(sink, "ASSERTION FAILURE"), 1u) << c.mName;
    EXPECT_EQ(oxtest::CountText(sink, c.mLine), 1u) << c.mName;
  }
}

}  // namespace
