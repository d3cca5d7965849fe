// Port utilities: display texts, profile and partner tests, trim gains, factory calibration, and
// the port-kind unit constants.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PortTestSupport.h"
#include "TestPorts.h"
#include "ports/PortFilter.h"
#include "ports/PortKindConstants.h"
#include "ports/PortUtilities.h"

namespace {

using namespace porttest;

// A default PortFacts yields the speaker here, so only the second port needs a type of its own.
// That type has no display text, and it still takes its place in the list as "Unknown" instead of
// being dropped.
TEST_F(PortsTest, PortTypesAreDescribedInListOrderWithUnknownTypesNamedSo) {
  PortFacts speaker;
  PortFacts lowEnergy;
  lowEnergy.mType = FourCC("plet");
  // An empty list still returns the prefix with its trailing space, so the text cannot be checked
  // for emptiness to learn whether there were ports.
  EXPECT_EQ(ox::PortUtilities::DescribePortTypes({}), "OXT - ");
  EXPECT_EQ(ox::PortUtilities::DescribePortTypes({MakePort(speaker), MakePort(lowEnergy)}), "OXT - Speaker, Unknown");
  EXPECT_EQ(ox::PortUtilities::GetPortTypeDisplayName(FourCC("pspf")), "S/PDIF");
}

TEST_F(PortsTest, MultipleProfilesMeanMoreThanOneProfileOfAConnectedPortsDevice) {
  oxtest::TestPhysicalDevice device;
  PortFacts facts;
  facts.mDevice = &device;
  const auto port = MakeConnectedPort(facts);
  struct Case {
    size_t profiles;
    bool multiple;
  };
  // The counts sit on both sides of the limit: 1 is the highest that is still false, 2 the lowest
  // that is true.
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    std::vector<TL::QB::ObjectRef> profiles;
    for (size_t i = 0; i < c.profiles; ++i) profiles.push_back(TL::QB::MakeUInt32Number(static_cast<uint32_t>(i)));
    // Zero profiles is given as a default-constructed reference, not as an array without elements,
    // so the first case covers a device that has no array to offer.
    device.mProfiles = c.profiles == 0 ? TL::QB::ArrayRef() : TL::QB::MakeArray(profiles);
    EXPECT_EQ(ox::PortUtilities::PortDeviceHasMultipleProfiles(port.get()), c.multiple) << c.profiles;
  }
  // The device still holds the two profiles of the last round, so the false below can come from
  // the teardown alone.
  port->TearDown();
  EXPECT_FALSE(ox::PortUtilities::PortDeviceHasMultipleProfiles(port.get())) << "no longer connected";
}

// An A2DP port that lists its hands-free partners as associated ports.
class StereoPort : public TestBasicPort {
 public:
  using TestBasicPort::TestBasicPort;
  ox::PortList CopyAssociatedPorts() const override { return mAssociated; }
  ox::PortList mAssociated;
};

TEST_F(PortsTest, AHandsFreePortsPlaceIsItsPositionInItsStereoPartnersAssociatedPorts) {
  oxtest::TestPhysicalDevice device;
  PortFacts handsFree;
  handsFree.mType = FourCC("pmbt");
  handsFree.mDevice = &device;
  handsFree.mPartnerKey = "headset";
  // Copying the facts keeps the device and the partner key equal, so the stereo port differs from
  // the hands-free ones by its type.
  PortFacts stereoFacts = handsFree;
  stereoFacts.mType = FourCC("phpB");
  const auto first = MakeConnectedPort(handsFree);
  const auto second = MakeConnectedPort(handsFree);
  const auto other = MakeConnectedPort(handsFree);
  const auto stereo = std::make_shared<StereoPort>(stereoFacts);
  stereo->Instantiate();
  // The third port is left out although it gets the same partner below; it stands for a port whose
  // partner does not list it.
  stereo->mAssociated = {first, second};
  for (const auto& port : {first, second, other}) ASSERT_TRUE(port->AddPartner(stereo));
  // Positions count from one: index 0 in the list gives 1 and index 1 gives 2. That leaves 0 free
  // to mean "no place", which a caller must check before using the result as an index.
  EXPECT_EQ(ox::PortUtilities::GetPositionInPartnerAssociatedPorts(first.get()), 1u);
  EXPECT_EQ(ox::PortUtilities::GetPositionInPartnerAssociatedPorts(second.get()), 2u);
  EXPECT_EQ(ox::PortUtilities::GetPositionInPartnerAssociatedPorts(other.get()), 0u);
  EXPECT_EQ(ox::PortUtilities::GetPositionInPartnerAssociatedPorts(stereo.get()), 0u) << "not a hands-free port";
}

class TrimDevice : public oxtest::TestPhysicalDevice {
 public:
  std::vector<float> GetTrimGains(const ox::Port&) const override { return mGains; }
  std::vector<float> mGains;
};

TEST_F(PortsTest, TrimGainsAreTheDevicesOwnElseTheFactoryCalibration) {
  TrimDevice device;
  PortFacts facts;
  facts.mDevice = &device;
  const auto speaker = MakeConnectedPort(facts);
  // An ascending sort would give {-1, 3}, so this order shows that the device's gains are not
  // rearranged that way.
  device.mGains = {3.0f, -1.0f};
  EXPECT_EQ(ox::PortUtilities::GetSortedTrimGains(speaker.get()), (std::vector<float>{3.0f, -1.0f}))
      << "kept in their order";
  // An empty list is what brings in the factory values; the port and the device stay the same.
  device.mGains.clear();
  // The phone's speaker calibration: "-1" (0.4 dB) before "-0" (-1.0 dB), in that order for a
  // device that names no data sources.
  EXPECT_EQ(ox::PortUtilities::GetSortedTrimGains(speaker.get()), (std::vector<float>{0.4f, -1.0f}));

  PortFacts usbFacts;
  usbFacts.mType = FourCC("pusi");
  usbFacts.mDevice = &device;
  // The device would throw on any read: none is made for a type without calibration.
  device.mProperties.SetThrows(FourCC("ssrc"), static_cast<int32_t>(FourCC("what")));
  // The temporary port lives until the end of the full expression, so the raw pointer stays valid
  // during the call.
  EXPECT_EQ(ox::PortUtilities::CopyFactoryCalibration(MakeConnectedPort(usbFacts).get()), nullptr);
}

TEST_F(PortsTest, TheBuiltInMicrophoneAndWirelessStreamingConstantsServeEveryVirtualDevice) {
  const ox::PortTypeDescriptor& microphone = ox::BuiltInMicrophonePortDescriptor();
  EXPECT_EQ(microphone.mPortType, FourCC("pmbi"));
  EXPECT_EQ(microphone.mConnectionType, FourCC("pcbi"));
  EXPECT_FALSE(microphone.mTypeAttribute.HasValue());
  EXPECT_EQ(microphone.mFlags, 0x435);
  EXPECT_EQ(ox::LorimaxPortTypeAttribute().Value(), FourCC("epun"));

  // The facts are taken from the descriptor, so the filter loop below checks the descriptor's own
  // virtual device types and not a second list kept here.
  PortFacts facts;
  facts.mType = FourCC("pmbi");
  facts.mConnectionType = microphone.mConnectionType;
  facts.mFlags = microphone.mFlags;
  facts.mVirtualDeviceTypes = microphone.mVirtualDeviceTypes;
  const auto port = MakeConnectedPort(facts);
  EXPECT_NE(port->GetFlags() & ox::kPortFlag_Input, 0);
  for (const char* device : {"vdef", "vspd", "vlow"}) {
    ox::PortFilter filter;
    filter.mVirtualDeviceType = oxtest::Code(device);
    EXPECT_TRUE(ox::PortFilter::Matches(*port, filter)) << device;
  }
  EXPECT_EQ(ox::LorimaxPortVirtualDeviceTypes(), microphone.mVirtualDeviceTypes);
  // The vectors are compared element by element, so reordering the types fails here as much as
  // adding or removing one.
  EXPECT_EQ(ox::HFPProfilePortTypes(), (std::vector<uint32_t>{FourCC("phpb"), FourCC("pmbt"), FourCC("phft")}));
}

}  // namespace
