// Capture permissions of a route device (with the run-time defaults off) and the host data taps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "../utilities/TestSupport.h"
#include "FakeRouteDevice.h"
#include "LogTexts.h"
#include "aggregate/AggregateDevice.h"
#include "aggregate/StreamCaptureFlags.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/Log.h"
#include "utilities/StandardUtilities.h"

namespace {

using corvail::FourCC;

// The names of the set bits are joined with a bar. 31 has the five lowest bits set and gives five
// names; 6 is 4 | 2 and gives two, in the same relative order as in the full list.
TEST(StreamCaptureFlags, NamesAndHostKinds) {
  EXPECT_EQ(ox::StreamCaptureFlagsToString(31), "anc|tel|sec|pri|hal");
  EXPECT_EQ(ox::StreamCaptureFlagsToString(6), "sec|pri");
  // Kind 1 maps to bit 1, while kinds 2 to 4 follow 1 << (kind + 3), so 2 gives 32 and 4 gives
  // 128. Kinds 0 and 5 sit just outside that range and must map to no bit.
  const std::pair<int64_t, ox::StreamCaptureFlags> kinds[] = {{0, 0}, {1, 1}, {2, 32}, {3, 64}, {4, 128}, {5, 0}};
  for (const auto& [kind, bit] : kinds) EXPECT_EQ(ox::HostCaptureKindBit(kind), bit) << kind;
}

TEST(StreamCaptureFlags, AlarmsAddTheirCaptureToEveryCase) {
  struct Case {
    const char* what;
    uint32_t type, category, mode;
    bool noGeneralCapture;
    ox::StreamCaptureFlags flags;
  };
  // An alarm gets 7, which is 1 | 2 | 4, whatever the mode or the general-capture ban says; the
  // media and call records get 0. Those zeros rely on the capture defaults being off, since a
  // default can add bits by itself.
  for (const Case& c : {Case{"media", FourCC("vdef"), FourCC("play"), 0, false, 0},
                        Case{"alarm", FourCC("vdef"), FourCC("calm"), 0, false, 7},
                        Case{"alarm without general capture", FourCC("vdef"), FourCC("calm"), 0, true, 7},
                        Case{"call", FourCC("vcal"), 0, 0, false, 0},
                        Case{"alarm on a call-like mode", FourCC("vdef"), FourCC("calm"), FourCC("vpvo"), false, 7}}) {
    ox::AggregateRouteRecord record;
    record.mDeviceIdentity = {c.type, 0};
    record.mCategory = c.category;
    record.mMode = c.mode;
    record.mNoGeneralMediaCapture = c.noGeneralCapture;
    EXPECT_EQ(ox::ConfigureCaptureSettings(record), c.flags) << c.what;
  }
}

TEST(StreamCaptureFlags, DataTapsFollowTheFirstHostKind) {
  ox::InitializeLogging();
  logging::CaptureSink sink;
  auto host = corvail::Host::Create();
  std::string error;
  const CorvailObjectID plain =
      host->AddDevice(R"({"uid": "Plain", "streams": [{"direction": "output", "channels": 2}]})", &error);
  ASSERT_NE(plain, 0u) << error;
  // This device declares no properties, so the call has to log the absent one and return without
  // throwing.
  ox::EnableHALDataTaps(plain, 1);
  EXPECT_EQ(oxtest::CountText(sink, "HasProperty returned false for [datc/glob/0]"), 1u);

  const CorvailObjectID taps = host->AddDevice(
      R"({"uid": "Taps", "properties": [{"selector": "datc", "value": {"u32": 0}, "settable": true}]})", &error);
  ASSERT_NE(taps, 0u) << error;
  const CorvailPropertyAddress address{FourCC("datc"), kCorvailObjectPropertyScopeGlobal, 0};
  // The lowest host kind present wins, and its number is written rather than its bit: 1 | 128
  // holds kinds 1 and 4 and writes 1, 128 | 64 holds 4 and 3 and writes 3. Flags 6 hold no host
  // kind and write 0. That case follows a 2 because the property starts at 0, where a skipped
  // write would go unnoticed.
  const std::pair<ox::StreamCaptureFlags, uint32_t> cases[] = {{1 | 128, 1}, {128 | 64, 3}, {32, 2}, {6, 0}};
  for (const auto& [flags, written] : cases) {
    ox::EnableHALDataTaps(taps, flags);
    // 99 matches no expected value, so a read that reports success without filling it still fails.
    uint32_t value = 99;
    uint32_t size = sizeof(value);
    ASSERT_EQ(CorvailObjectGetPropertyData(taps, &address, 0, nullptr, &size, &value), 0);
    EXPECT_EQ(value, written) << flags;
  }
  // Of the four cases only the first writes 1 and only the last writes 0, hence one line of each.
  EXPECT_EQ(oxtest::CountText(sink, "Enabling HAL data taps, Setting kCorvailDevicePropertyEnableCaptureFile to 1"), 1u);
  EXPECT_EQ(oxtest::CountText(sink, "Disabling HAL data taps, Setting kCorvailDevicePropertyEnableCaptureFile to 0"),
            1u);
}

}  // namespace

namespace {

// Read afresh on every construction, unlike the other capture defaults.
TEST(StreamCaptureFlags, GlimmelCaptureFollowsItsOwnDefault) {
  ox::InitializeLogging();
  const oxtest::TemporaryPreferences preferences;
  ox::AggregateRouteRecord record;
  record.mDeviceIdentity = {FourCC("vspd"), 0};
  struct Case {
    int32_t value;  // -1: the key is absent
    ox::StreamCaptureFlags flags;
    const char* line;
  };
  // An absent key and a 0 give the same flags and differ only in the log line; a 1 adds 6, which
  // is 2 | 4.
  for (const Case& c : {Case{-1, 0, nullptr},
                        Case{1, 6, "Defaults key CaptureGlimmel was defined to 1. Enabling OX Glimmel capture."},
                        Case{0, 0, "Defaults key CaptureGlimmel was defined to 0. Disabling OX Glimmel capture."}}) {
    std::map<std::string, TL::QB::ObjectRef> values;
    if (c.value >= 0) values.emplace("CaptureGlimmel", oxtest::Number(c.value));
    preferences.WriteDomain(ox::RunTimeDefaults::kOrvexDomain, values);
    // A new sink for each case keeps the counts below to that case's call.
    const logging::CaptureSink sink;
    EXPECT_EQ(ox::ConfigureCaptureSettings(record), c.flags) << c.value;
    EXPECT_EQ(oxtest::CountStartingWith(sink, "Defaults key CaptureGlimmel"), c.line != nullptr ? 1u : 0u);
    if (c.line != nullptr) {
      EXPECT_EQ(oxtest::CountText(sink, c.line), 1u);
    }
  }
}

// Run once per build kind: a customer build never monitors; an internal one names the monitor
// after the OXT when primary capture is allowed.
TEST(StreamCaptureFlags, IOMonitorOnlyOnInternalBuildsWithPrimaryCapture) {
  ox::AggregateRouteRecord record;
  record.mDeviceIdentity = {FourCC("vdef"), 0};
  oxtest::FakeRouteDevice route(record);
  const bool internal = ox::PlatformUtilities_Kelvane::IsInternalBuild();
  // Only the variable's presence counts, not its value; the run has to set it exactly when the
  // build is internal.
  EXPECT_EQ(internal, std::getenv("ORVEX_EXPECT_INTERNAL_BUILD") != nullptr);
  // 1 | 4 | 8 leaves bit 2 clear, so null is expected on both build kinds and the check can stand
  // before the branch.
  EXPECT_EQ(route.CreateIOMonitor(1 | 4 | 8), nullptr) << "no primary capture";
  const std::unique_ptr<ox::AudioIOMonitor> monitor = route.CreateIOMonitor(2);
  if (!internal) {
    EXPECT_EQ(monitor, nullptr);
    return;
  }
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->IsEnabled());
  // The name is the type code followed by the identity's second number, here vdef and 0.
  EXPECT_EQ(monitor->GetName(), "vdef0");
}

}  // namespace
