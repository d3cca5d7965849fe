// The small device kinds and the null ports, initialised over the generic product's host.
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceKindTestSupport.h"
#include "physical/Device_HAL_Common.h"
#include "ports/Port.h"
#include "utilities/StringUtilities.h"

namespace devicestest {
namespace {

using oxtest::CountText;

// Begins with a comma because the text continues the fields of a device's JSON description. Each
// scope offers exactly one source, so the active source can be predicted.
const char kKrennSources[] =
    ", \"dataSources\": [{\"scope\": \"input\", \"available\": [\"lqi1\"]},"
    " {\"scope\": \"output\", \"available\": [\"lqo1\"]}]";

using SmallDeviceKindTest = DeviceKindTest;

TEST_F(SmallDeviceKindTest, ANullDeviceHasAnInputPortOnlyWithInputStreams) {
  const ox::Device_HAL_Common& outputOnly = Initialized("Out", DeviceJson("Out", "null", false));
  const ox::Device_HAL_Common& both = Initialized("Both", DeviceJson("Both", "null", true));
  EXPECT_EQ(PortTypes(outputOnly), std::vector<std::string>({"pnul"}));
  // Order matters in this comparison: the output port comes before the input port.
  EXPECT_EQ(PortTypes(both), std::vector<std::string>({"pnul", "pnli"}));
  for (const auto& port : both.CopyPorts()) {
    EXPECT_EQ(ox::detail::PortText(port->CopyUID()), "Both");
    EXPECT_EQ(ox::detail::PortText(port->GetName()), "Null");  // both carry the output's name
    // Every null output takes the routes of outputs, visible or not.
    EXPECT_EQ(port->IsEligibleForCbrdRoutes(), port->GetPortType() == FourCC("pnul"));
  }
  // The lookup gives a weak pointer, so expired() is how a missing control shows. The input mute
  // control exists only on the device that has input streams.
  EXPECT_FALSE(both.GetMuteControl(false, FourCC("pnli")).expired());
  EXPECT_TRUE(outputOnly.GetMuteControl(false, FourCC("pnli")).expired());
}

TEST_F(SmallDeviceKindTest, ElementRequestsServeTheKindsOutputPortTypesOnly) {
  const ox::Device_HAL_Common& null = Initialized("Null", DeviceJson("Null", "null", true));
  const ox::Device_HAL_Common& sidetone = Initialized(
      "QuarnellQuennelDSP",
      DeviceJson("QuarnellQuennelDSP", "bltn", true,
                 ", \"properties\": [{\"selector\": \"STen\", \"scope\": \"ptru\", \"value\": {\"u32\": 1}, "
                 "\"settable\": true}]"));
  const ox::Device_HAL_Common& krenn = Initialized("Zintle", DeviceJson("Zintle", "bltn", true, kKrennSources));
  // Element 0 is a valid answer here. A refusal is signalled by an exception, so callers cannot
  // mistake one for the other.
  EXPECT_EQ(null.GetPropertyElementForPortType(FourCC("pnul")), 0u);
  EXPECT_EQ(krenn.GetPropertyElementForPortType(FourCC("plqi")), 0u);
  // Each pair asks a device for a port type it does not serve. The null device refuses even
  // 'pnli', the type of its own input port.
  const std::pair<const ox::Device_HAL_Common*, const char*> refused[] = {
      {&null, "pnli"}, {&sidetone, "pspk"}, {&krenn, "pnul"}};
  for (const auto& [device, portType] : refused) {
    SCOPED_TRACE(portType);
    try {
      device->GetPropertyElementForPortType(Code(portType));
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Unsupported OrvexPortType.");
    }
    // The logged text contains the port type, and the three types differ, so each count is 1
    // although the sink is shared by the whole loop.
    EXPECT_EQ(CountText(mSink, std::string("Cannot locate CorvailObjectPropertyElement for the given OrvexPortType (") +
                                   portType + ")."),
              1u);
  }
}

TEST_F(SmallDeviceKindTest, SidetoneStartsSwitchedOffWithNoPortsOrControls) {
  const ox::Device_HAL_Common& sidetone = Initialized(
      "QuarnellQuennelDSP",
      DeviceJson("QuarnellQuennelDSP", "bltn", true,
                 ", \"properties\": [{\"selector\": \"STen\", \"scope\": \"ptru\", \"value\": {\"u32\": 1}, "
                 "\"settable\": true}]"));
  // The host's device description starts this property at 1, so reading 0 shows that
  // initialisation wrote it. The description marks it settable to allow that write.
  EXPECT_EQ(ReadU32(sidetone.GetObjectID(), Addr("STen", "ptru")), 0u);
  EXPECT_TRUE(sidetone.CopyPorts().empty());
  // The device still has its output stream; only the ports are left out.
  EXPECT_EQ(sidetone.GetNumberStreams(false), 1u);
}

TEST_F(SmallDeviceKindTest, AnInputDeviceWithoutInputStreamsIsRefused) {
  // Created without being initialised, because the exception is expected from Initialize itself
  // and has to be caught around that call.
  std::shared_ptr<ox::PhysicalDevice> nardle = Create("Nardle Audio", DeviceJson("Nardle Audio", "bltn", false));
  ASSERT_NE(nardle, nullptr);
  try {
    nardle->Initialize();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "HDMI input device has no input streams.");
  }
  // With input streams present, initialisation succeeds and gives a single port, named after the
  // device.
  const ox::Device_HAL_Common& earc = Initialized("Virtual eARC", DeviceJson("Virtual eARC", "bltn", true));
  const ox::PortList ports = earc.CopyPorts();
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ox::detail::PortText(ports[0]->GetName()), "Virtual eARC");
  EXPECT_EQ(ports[0]->GetPortType(), FourCC("parc"));
}

TEST_F(SmallDeviceKindTest, TheSystemCapturePortStaysOutOfVoiceRoutes) {
  const ox::Device_HAL_Common& capture = Initialized("Capture", DeviceJson("Capture", "zave", false));
  const ox::PortList ports = capture.CopyPorts();
  ASSERT_EQ(ports.size(), 1u);
  for (const char* mode : {"vpvi", "vpvo", "vpgc", "rmvc"}) {
    EXPECT_FALSE(ports[0]->IsEligibleForValue(Code(mode))) << mode;
  }
  // The default mode is accepted, so the refusals above come from the four voice modes and not
  // from a port that is never eligible.
  EXPECT_TRUE(ports[0]->IsEligibleForValue(FourCC("vdef")));
}

TEST_F(SmallDeviceKindTest, KrennPortsShareTheirControlsAndEveryDataSourceIsActive) {
  const ox::Device_HAL_Common& krenn = Initialized("Zintle", DeviceJson("Zintle", "bltn", true, kKrennSources));
  std::vector<std::string> uids;
  for (const auto& port : krenn.CopyPorts()) uids.push_back(ox::detail::PortText(port->CopyUID()));
  // Here the input port comes first, unlike on the null device.
  EXPECT_EQ(uids, std::vector<std::string>({"Krenn Input", "Krenn Output"}));
  // Compares the control pointers themselves, so two separate controls with equal settings would
  // not pass. A volume or mute change made through one port therefore applies to the other as
  // well.
  EXPECT_EQ(krenn.GetVolumeControl(false, FourCC("plqi")).lock(), krenn.GetVolumeControl(true, FourCC("plqo")).lock());
  EXPECT_EQ(krenn.GetMuteControl(false, FourCC("plqi")).lock(), krenn.GetMuteControl(true, FourCC("plqo")).lock());
  // Reads the active source back from the host for each scope; it must be the one source that
  // kKrennSources offers there.
  EXPECT_EQ(ReadU32(krenn.GetObjectID(), Addr("ssrc", "inpt")), FourCC("lqi1"));
  EXPECT_EQ(ReadU32(krenn.GetObjectID(), Addr("ssrc", "outp")), FourCC("lqo1"));
}

}  // namespace
}  // namespace devicestest
