/*
 * Checks how a sub-port policy sorts a device's input data sources under port types, writes a
 * selection to the device and reports what it refuses. The fixture adds one microphone device to
 * the host and fills a configuration that maps port types to sources and sources to port types;
 * the tests then build their own policies from a device ID and that configuration. Results are
 * read back from the device through property calls as well as from the policy, and the log sink
 * shows how many writes took place. A device has to be in the host before its policy is built,
 * because the constructor already reads its streams.
 */
#include "PortTestSupport.h"
#include "corvail/CorvailHardware.h"
#include "ports/SubPortPolicy.h"
#include "routing/settings/DeviceSettingsFactory.h"
#include "utilities/StandardUtilities.h"

namespace porttest {
namespace {

// The device starts on imic. Its list is deliberately not in the order the policy returns, and
// zzzz appears in no map of the fixture, so it stands for a source the configuration does not
// know.
constexpr const char* kMicrophone = R"({"uid": "Mic", "streams": [{"direction": "input", "channels": 1}],
    "dataSources": [{"scope": "input", "current": "imic", "available": ["smic", "imic", "bmic", "zzzz"]}]})";

// The array bound of five is four characters plus the terminator, so a code of another length does
// not compile.
CorvailPropertyAddress Addr(const char (&inSelector)[5], const char (&inScope)[5] = "glob") {
  return {FourCC(inSelector), FourCC(inScope), 0};
}

// Asks for the size first and then for the data, with one 32-bit entry per four bytes. The
// statuses are not looked at: if the size call writes nothing, size stays 0 and the list is empty.
std::vector<uint32_t> ReadList(CorvailObjectID inID, const CorvailPropertyAddress& inAddress) {
  uint32_t size = 0;
  CorvailObjectGetPropertyDataSize(inID, &inAddress, 0, nullptr, &size);
  std::vector<uint32_t> list(size / 4);
  CorvailObjectGetPropertyData(inID, &inAddress, 0, nullptr, &size, list.data());
  return list;
}

class SubPortPolicyTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    std::string error;
    mDevice = mHost->AddDevice(kMicrophone, &error);
    ASSERT_NE(mDevice, 0u) << error;
    mHost->WaitForIdle();
    mConfiguration.mTransducerDatabase = &ox::DeviceSettingsFactory::GetTransducerDatabase;
    // imic is added twice for pmbi on purpose: the first test expects {imic, imi1}, so a repeat
    // must not create a second entry.
    mConfiguration.AddDataSourceForPortType(FourCC("pmbi"), FourCC("imic"));
    mConfiguration.AddDataSourceForPortType(FourCC("pmbi"), FourCC("imi1"));
    mConfiguration.AddDataSourceForPortType(FourCC("pmbi"), FourCC("imic"));
    // This is the opposite direction. smic is also given panc below, so it has to show up under
    // both port types.
    for (const uint32_t source : {FourCC("imic"), FourCC("bmic"), FourCC("smic")}) {
      mConfiguration.AddPortTypeForDataSource(source, FourCC("pmbi"));
    }
    mConfiguration.AddPortTypeForDataSource(FourCC("smic"), FourCC("panc"));
  }
  // Takes the first input stream, so the device must have at least one; front() on an empty list
  // is undefined.
  uint32_t InputChannels() {
    CorvailStreamBasicDescription format{};
    uint32_t size = sizeof(format);
    const CorvailPropertyAddress address = Addr("sfmt");
    CorvailObjectGetPropertyData(ReadList(mDevice, Addr("stm#", "inpt")).front(), &address, 0, nullptr, &size, &format);
    return format.mChannelsPerFrame;
  }

  CorvailObjectID mDevice = 0;
  ox::SubPortPolicyConfiguration mConfiguration;
};

TEST_F(SubPortPolicyTest, TheDevicesSourcesAreSortedToThePortTypesTheyServe) {
  ox::SubPortPolicy policy(mDevice, mConfiguration);
  const std::map<uint32_t, std::vector<uint32_t>> expected{
      {FourCC("panc"), {FourCC("smic")}},
      // In the transducer database's order, the source it does not list last.
      {FourCC("pmbi"), {FourCC("imic"), FourCC("smic"), FourCC("bmic")}}};
  EXPECT_EQ(policy.GetAvailableDataSources(), expected);
  // The configured list comes back whatever the device offers: imi1 is in it although the device
  // has no such source.
  EXPECT_EQ(policy.GetDataSourcesForPortType(FourCC("pmbi")), (std::vector<uint32_t>{FourCC("imic"), FourCC("imi1")}));
  EXPECT_TRUE(policy.IsDataSourceSupported(FourCC("bmic")));
  // Support needs both sides: imi1 is configured but not offered, zzzz is offered but has no port
  // type.
  EXPECT_FALSE(policy.IsDataSourceSupported(FourCC("imi1")));
  EXPECT_FALSE(policy.IsDataSourceSupported(FourCC("zzzz")));
  EXPECT_EQ(CountText(mSink, "Unknown input data source zzzz on device with ID " + std::to_string(mDevice) + "."), 1u);
  // ErrorOf yields the unexpanded format text, while the log line checked next carries the
  // filled-in code.
  EXPECT_EQ(ErrorOf([&] { policy.GetDataSourcesForPortType(FourCC("pxxx")); }), "Unsupported port type: %s.");
  EXPECT_EQ(CountText(mSink, "EXCEPTION (std::logic_error): \"Unsupported port type: pxxx.\""), 1u);
}

TEST_F(SubPortPolicyTest, ActivationWritesOnlyChangesAndWaitsForANewChannelCount) {
  ox::SubPortPolicy policy(mDevice, mConfiguration);
  // imic is already the current source, so nothing may be written and no line logged.
  policy.SetSubPortsActive({FourCC("imic")}, true);
  EXPECT_EQ(CountStartingWith(mSink, "Setting input data sources on device"), 0u);

  const std::vector<uint32_t> two{FourCC("imic"), FourCC("bmic")};
  policy.SetSubPortsActive(two, true);
  EXPECT_EQ(ReadList(mDevice, Addr("ssrc", "inpt")), two);
  // The stream is read straight after the call, with no wait in the test, so the call itself has
  // to last until the channel count has followed the sources.
  EXPECT_EQ(InputChannels(), 2u);
  policy.SetSubPortsActive({FourCC("smic")}, true);
  EXPECT_EQ(InputChannels(), 1u);
  // Two writes in the whole test: imic with bmic, then smic alone. The first activation adds none.
  EXPECT_EQ(CountStartingWith(mSink, "Setting input data sources on device"), 2u);
}

TEST_F(SubPortPolicyTest, ARefusedSelectionIsReportedWithItsStatus) {
  ox::SubPortPolicy policy(mDevice, mConfiguration);
  // Turns the exception into its status, with 0 for an accepted selection. Exceptions of other
  // types pass through and fail the test.
  const auto status = [&](const std::vector<uint32_t>& inSources, bool inIsInput) -> CorvailStatus {
    try {
      policy.SetSubPortsActive(inSources, inIsInput);
    } catch (const ox::VLException& e) {
      return e.GetStatus();
    }
    return 0;
  };
  EXPECT_EQ(status({FourCC("lmic")}, true), static_cast<CorvailStatus>(FourCC("nope")));  // not offered
  // The sources are valid but the direction is output, where this device has none, so the status
  // differs from that of an unknown source.
  EXPECT_EQ(status({FourCC("imic"), FourCC("bmic")}, false), static_cast<CorvailStatus>(FourCC("who?")));
  // Neither refusal may disturb the selection the device started with.
  EXPECT_EQ(ReadList(mDevice, Addr("ssrc", "inpt")), std::vector<uint32_t>{FourCC("imic")});
}

TEST_F(SubPortPolicyTest, DevicesWithoutSourcesOrInputStreams) {
  std::string error;
  const CorvailObjectID plain =
      mHost->AddDevice(R"({"uid": "Plain", "streams": [{"direction": "input", "channels": 1}]})", &error);
  ox::SubPortPolicy policy(plain, mConfiguration);
  EXPECT_TRUE(policy.GetAvailableDataSources().empty());
  EXPECT_EQ(CountText(mSink, "Device " + std::to_string(plain) + " supports no data sources, and thus has no sub-ports."),
            1u);
  const CorvailObjectID output = mHost->AddDevice(R"({"uid": "Output", "streams": [{"direction": "output"}]})", &error);
  // Missing data sources are tolerated, as above, but a device without an input stream makes the
  // constructor throw.
  EXPECT_EQ(ErrorOf([&] { ox::SubPortPolicy refused(output, mConfiguration); }), "The HAL returned input stream size of %u");
  // The device is the good one from the fixture; the empty configuration, which has no transducer
  // database function, is what gets refused.
  EXPECT_EQ(ErrorOf([&] { ox::SubPortPolicy refused(mDevice, ox::SubPortPolicyConfiguration{}); }),
            "Precondition failure.");
}

}  // namespace
}  // namespace porttest
