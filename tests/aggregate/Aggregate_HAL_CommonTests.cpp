// The plain host aggregate of the haptic debug path: its master, its refusals and its capture file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogTexts.h"
#include "aggregate/Aggregate_HAL_Common.h"
#include "corvail/CorvailHardware.h"
#include "corvail/CorvailHost.h"
#include "corvail/FourCC.h"
#include "debug/Device_HapticDebug_Kelvane.h"
#include "log/CaptureSink.h"
#include "services/PlatformUtilities_Kelvane.h"
#include "utilities/Log.h"
#include "utilities/RunTimeDefaults.h"
#include "utilities/TolvaneQB.h"

namespace {

using corvail::FourCC;

// Runs CreateHapticHALAggregate against a host with two input devices, wrapped in haptic kinds
// whose master flag the test chooses. An empty list yields null, a list without a master throws,
// and a list with one yields a holder whose fields and host properties are read back. What is
// expected of the capture file depends on whether the build is internal. Resetting the holder has
// to take the host aggregate away, so that check comes last.
class HapticKind : public ox::Device_HapticDebug_Kelvane {
 public:
  HapticKind(CorvailObjectID inID, const std::string& inUID, bool inMaster)
      : Device_HapticDebug_Kelvane(inID, QBStringCreateWithCString(nullptr, inUID.c_str(), kQBStringEncodingUTF8)),
        mMaster(inMaster) {}
  bool IsMasterHapticDevice() const override { return mMaster; }
  CorvailPropertyElement GetPropertyElementForPortType(uint32_t) const override { return 0; }

 private:
  bool mMaster;
};

class HapticAggregate : public ::testing::Test {
 protected:
  void SetUp() override {
    ox::InitializeLogging();
    mHost = corvail::Host::Create();
    // Debug2 is added before Debug1, and the test lists the members in that order too, so a master
    // picked by position rather than by its flag would show.
    for (const char* uid : {"DSP Debug2", "DSP Debug1"}) {
      std::string error;
      const std::string json = std::string(R"({"uid": ")") + uid +
                               R"(", "streams": [{"direction": "input", "channels": 2}]})";
      ASSERT_NE(mHost->AddDevice(json, &error), 0u) << error;
    }
  }
  std::shared_ptr<ox::Device_HapticDebug_Kelvane> Make(const char* inUID, bool inMaster) {
    return std::make_shared<HapticKind>(mHost->FindDeviceByUID(inUID), inUID, inMaster);
  }

  // Members are destroyed in reverse order, so the sink outlives the host and its teardown.
  logging::CaptureSink mSink;
  std::unique_ptr<corvail::Host> mHost;
};

TEST_F(HapticAggregate, TheFirstMasterMastersItAndNoMasterMakesNothing) {
  EXPECT_EQ(ox::Aggregate_HAL_Common::CreateHapticHALAggregate({}), nullptr);

  const auto other = Make("DSP Debug2", false);
  const auto master = Make("DSP Debug1", true);
  try {
    // Only a throw skips the next line; a plain return lands on ADD_FAILURE.
    ox::Aggregate_HAL_Common::CreateHapticHALAggregate(ox::HapticAggregateMembers({other}));
    ADD_FAILURE() << "created without a master";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No master haptic device is specified");
  }
  EXPECT_EQ(mHost->FindDeviceByUID("OXT [hdbg] AggDev 1"), 0u) << "nothing made in the host";

  auto holder = ox::Aggregate_HAL_Common::CreateHapticHALAggregate(ox::HapticAggregateMembers({other, master}));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->mMaster, master.get()) << "listed last, still the master";
  EXPECT_EQ(holder->mDriftQuality, 64u);
  EXPECT_EQ(holder->mOptionFlags, 4u);
  ASSERT_EQ(holder->mTopology.size(), 1u);
  // Both devices sit in the topology's single inner list, not in one list each.
  EXPECT_EQ(holder->mTopology.front().size(), 2u);
  const CorvailPropertyAddress masterAddress{FourCC("amst"), kCorvailObjectPropertyScopeGlobal, 0};
  QBStringRef uid = nullptr;
  uint32_t size = sizeof(uid);
  ASSERT_EQ(CorvailObjectGetPropertyData(holder->mDeviceID, &masterAddress, 0, nullptr, &size, &uid), 0);
  EXPECT_EQ(ox::QBStringToStdString(uid), "DSP Debug1");
  // The read hands over a reference to the string, which is given back once its text has been
  // compared.
  QBRelease(uid);

  // Customer builds leave the capture file alone; internal ones write the media monitor kind.
  const bool internal = ox::PlatformUtilities_Kelvane::IsInternalBuild();
  // The environment says which build the run expects, so a mismatch fails here instead of quietly
  // taking the other branch below.
  EXPECT_EQ(internal, std::getenv("ORVEX_EXPECT_INTERNAL_BUILD") != nullptr);
  const uint32_t kind = static_cast<uint32_t>(ox::RunTimeDefaults::EnableHALMediaMonitor());
  EXPECT_EQ(oxtest::CountText(mSink, "Setting kCorvailDevicePropertyEnableCaptureFile to " + std::to_string(kind)),
            internal ? 1u : 0u);
  const CorvailPropertyAddress captureFile{FourCC("datc"), kCorvailObjectPropertyScopeGlobal, 0};
  // Starting at 99 keeps a read that succeeds without storing anything from passing as the 0 that
  // customer builds expect.
  uint32_t written = 99;
  size = sizeof(written);
  ASSERT_EQ(CorvailObjectGetPropertyData(holder->mDeviceID, &captureFile, 0, nullptr, &size, &written), 0);
  EXPECT_EQ(written, internal ? kind : 0u);

  // The ID is copied out because the holder is gone after the reset. The master property was
  // readable on this ID above, so its absence afterwards shows the device has gone.
  const CorvailObjectID device = holder->mDeviceID;
  holder.reset();
  EXPECT_FALSE(CorvailObjectHasProperty(device, &masterAddress)) << "the holder takes the host aggregate along";
}

}  // namespace
