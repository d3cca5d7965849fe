// The car head-unit ports and the wireless-streaming port: their descriptions, routability,
// properties, partnerships, identifiers and the modes they serve.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BluetoothTestSupport.h"
#include "devices/Device_Kestrin_Kelvane.h"
#include "ports/PortFilter.h"
#include "ports/Port_Kestrin_Kelvane.h"
#include "ports/Port_Lorimax_Kelvane.h"

namespace {

using namespace porttest;

// Checks the car and streaming ports against tables of type codes with expected flags, keys and
// modes. Connected builds a port and instantiates it, and each test then asks the port questions
// or changes its routability. MakeCar puts a described device on the test host for the auxiliary
// output, whose answers depend on device properties; most other ports get a null device. Connected
// builds an Owned<Kind> but returns a shared_ptr<Kind>, and the control block still destroys the
// full Owned<Kind>.
template <class Kind, class... Arguments>
std::shared_ptr<Kind> Connected(Arguments&&... inArguments) {
  auto port = std::make_shared<Owned<Kind>>(std::forward<Arguments>(inArguments)...);
  port->Instantiate();
  return port;
}

class CarTest : public HostDeviceTest {
 protected:
  // A car device of the stream type, with an out-of-band UUID and voice trigger as given.
  std::shared_ptr<ox::Device_Kestrin_Kelvane> MakeCar(const char* inStreamType, const char* inUUID, uint32_t inTrigger) {
    // The UID carries the stream type, so the 'stax' and 'stal' cars made in one test are two
    // distinct devices, "Car-stax" and "Car-stal", on the same host.
    const std::string uid = std::string("Car-") + inStreamType;
    std::string error;
    // The description is raw-string pieces with the arguments spliced in between. Nothing is
    // escaped, so a quote or backslash in the stream type or UUID would break the JSON. The ID
    // lands in the fixture's member, and a second call overwrites it.
    mDeviceID = mHost->AddDevice(R"({"uid": ")" + uid + R"(", "transportType": "rndl",
                                    "streams": [{"direction": "output", "channels": 2}], "properties": [
                                    {"selector": "stst", "value": {"fourcc": ")" + inStreamType + R"("}},
                                    {"selector": "stuu", "value": ")" + inUUID + R"("},
                                    {"selector": "stvt", "value": {"u32": )" + std::to_string(inTrigger) + "}}]}",
                                 &error);
    // This is EXPECT rather than ASSERT because ASSERT returns without a value and so cannot be
    // used in a function that returns a pointer.
    EXPECT_NE(mDeviceID, 0u) << error;
    // The host has to settle before the device object is built on the new ID.
    mHost->WaitForIdle();
    return std::make_shared<ox::Device_Kestrin_Kelvane>(
        mDeviceID, QBStringCreateWithCString(nullptr, uid.c_str(), kQBStringEncodingUTF8));
  }
};

TEST(KestrinPorts, MainPortsAreRoutableVehiclePortsOfOnePartnershipStartingOff) {
  struct Case {
    const char* mType;
    uint16_t mFlags;
  };
  // The flags differ only in bit 0: 0x2D6 for 'psto', 0x2D7 for 'psti' and 'pcpt'.
  const Case cases[] = {{"psto", 0x2D6}, {"psti", 0x2D7}, {"pcpt", 0x2D7}};
  ox::InitializeLogging();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mType);
    const auto port = Connected<ox::Port_Kestrin_Kelvane>(nullptr, ox::PortLocalizedName(), Text("Car"), CodeOf(c.mType),
                                                          FourCC("pc!w"));
    EXPECT_EQ(port->GetFlags(), c.mFlags);
    EXPECT_TRUE(port->CanSetRoutable());
    // Being able to become routable and being routable are separate answers: a new port says yes
    // to the first and no to the second until SetRoutable is called.
    EXPECT_FALSE(port->IsRoutable());
    EXPECT_TRUE(port->IsVoiceProcessingPort());
    EXPECT_EQ(port->GetTypeAttribute().Value(), FourCC("epvh"));
    EXPECT_EQ(port->GetPartnerKey(), "KestrinPartnershipUID");
    // The output scope and element 3 are deliberate: the property is found there as well as at the
    // global address read below.
    EXPECT_TRUE(port->HasProperty({FourCC("pvpr"), FourCC("outp"), 3}));
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    port->GetPropertyData(GlobalAddress("pvpr"), 0, nullptr, size, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(port->IsPropertySettable(GlobalAddress("pvpr")));
    // With no device behind the port, a selector it does not answer itself ends in the 'who?'
    // status, thrown rather than returned.
    EXPECT_EQ(StatusOf([&] { port->GetPropertyDataSize(GlobalAddress("psub"), 0, nullptr); }), FourCC("who?"));
  }
  // 'psta' is a type that MakeKestrinPortDescription accepts, as the next test shows, so it is
  // this class that refuses it. The two checks after it spoil one argument each: 'pcbi' as the
  // connection of a good type, then 'pspk' as the type with a good connection.
  EXPECT_EQ(ErrorOf([] {
              ox::Port_Kestrin_Kelvane wrong(nullptr, ox::PortLocalizedName(), Text("Car"), FourCC("psta"), FourCC("pcwi"));
            }),
            "Precondition failure.");
  EXPECT_EQ(ErrorOf([] { ox::MakeKestrinPortDescription(FourCC("psto"), FourCC("pcbi")); }), "Precondition failure.");
  EXPECT_EQ(ErrorOf([] { ox::MakeKestrinPortDescription(FourCC("pspk"), FourCC("pcwi")); }), "Precondition failure.");
}

// A route of the default device looks its ports up for that device type: a car port that served
// no device type could never be routed.
TEST(KestrinPorts, EveryCarPortServesTheDefaultDevice) {
  ox::PortFilter forDefault;
  forDefault.mVirtualDeviceType = FourCC("vdef");
  for (const char* type : {"psto", "psti", "pcpt", "psta", "psao"}) {
    SCOPED_TRACE(type);
    const ox::PortTypeDescriptor description = ox::MakeKestrinPortDescription(CodeOf(type), FourCC("pcwi"));
    // The descriptor lists 'vdwc' while the filter asks for 'vdef', so the match at the end cannot
    // rest on finding 'vdef' in this set.
    EXPECT_EQ(description.mVirtualDeviceTypes, std::set<uint32_t>{FourCC("vdwc")});
  }
  ox::InitializeLogging();
  const auto output = Connected<ox::Port_Kestrin_Kelvane>(nullptr, ox::PortLocalizedName(), Text("Car"), FourCC("psto"),
                                                          FourCC("pcwi"));
  EXPECT_TRUE(ox::PortFilter::Matches(*output, forDefault));
}

TEST_F(CarTest, TheAlternateAndAuxiliaryOutputsArePlainPortsAndTheAuxOneServesFewModes) {
  const auto alternate = Connected<ox::Port_KestrinAlternateAudio_Kelvane>(nullptr, ox::PortLocalizedName(), Text("Car"),
                                                                           FourCC("pcwi"));
  // 0x294 is the 0x2D6 of the main output with the bits 0x42 cleared. The partner key and type
  // attribute stay those of the main ports.
  EXPECT_EQ(alternate->GetFlags(), 0x294);
  EXPECT_FALSE(alternate->HasProperty(GlobalAddress("pvpr")));
  EXPECT_FALSE(alternate->IsVoiceProcessingPort());
  EXPECT_EQ(alternate->GetPartnerKey(), "KestrinPartnershipUID");
  EXPECT_EQ(alternate->GetTypeAttribute().Value(), FourCC("epvh"));

  struct Case {
    const char* mUUID;
    uint32_t mTrigger;
  };
  // The UUID and the trigger are set in opposite ways, so each run shows which answers follow
  // which property: the identifiers and the active state go with the UUID, the support with the
  // trigger.
  for (const Case& c : {Case{"", 1}, Case{"car-oob", 0}}) {
    SCOPED_TRACE(c.mUUID);
    const auto car = MakeCar(std::string(c.mUUID).empty() ? "stax" : "stal", c.mUUID, c.mTrigger);
    // The port is built on the car by reference. The car is declared first, so it is destroyed
    // after the port.
    const auto aux = Connected<ox::Port_KestrinAuxOutput_Kelvane>(*car, ox::PortLocalizedName(), Text("Car"),
                                                                  FourCC("pc!w"));
    const bool has = !std::string(c.mUUID).empty();
    EXPECT_EQ(aux->HasDeviceIdentifiers(), has);
    EXPECT_EQ(aux->IsAlternateOXTActive(), has);
    EXPECT_EQ(aux->CopyDeviceIdentifiers(), c.mUUID);
    EXPECT_EQ(aux->SupportsAlternateOXT(), c.mTrigger != 0);
    // Three modes are accepted and three refused, which pins both sides of the port's mode choice.
    // The refused ones include 'vhst' and 'vmsg'.
    for (const char* mode : {"imdf", "vrcg", "vrom"}) EXPECT_TRUE(aux->IsEligibleForValue(CodeOf(mode))) << mode;
    for (const char* mode : {"vhst", "vmsg", "hacc"}) EXPECT_FALSE(aux->IsEligibleForValue(CodeOf(mode))) << mode;
  }
}

TEST(LorimaxPorts, TheStreamingPortsDescriptionsModesAndRingtones) {
  struct Case {
    const char* mType;
    uint16_t mFlags;
  };
  // The flags grow from 0x65C: 'plma' and 'papl' add 0x02, 'plms' adds 0x80 to that, and 'past'
  // adds bit 0 on top, giving 0x6DF.
  const Case cases[] = {{"papw", 0x65C}, {"plma", 0x65E}, {"papl", 0x65E}, {"plms", 0x6DE}, {"past", 0x6DF}};
  ox::InitializeLogging();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mType);
    const auto port = Connected<ox::Port_Lorimax_Kelvane>(nullptr, Text("Receiver"), Text("Receiver-UID"), CodeOf(c.mType));
    EXPECT_EQ(port->GetFlags(), c.mFlags);
    // The partner key is the port's own UID, where the car ports all share one fixed key.
    EXPECT_EQ(port->GetPartnerKey(), "Receiver-UID");
    EXPECT_EQ(port->GetTypeAttribute().Value(), FourCC("epun"));
    EXPECT_FALSE(port->IsRoutable());
    // Unlike the auxiliary car output, these ports refuse 'vrcg' and 'vrom' too; of the modes
    // tried here only 'imdf' is accepted.
    for (const char* mode : {"vrcg", "vrom", "vhst", "vmsg"}) EXPECT_FALSE(port->IsEligibleForValue(CodeOf(mode))) << mode;
    EXPECT_TRUE(port->IsEligibleForValue(FourCC("imdf")));
    // Ringtones only to a routable output: never to the tap input.
    EXPECT_FALSE(port->IsEligibleForCbrdRoutes());
    // Before this call the answer is false for each type, so the change seen afterwards comes from
    // routability alone. 'past' stays false even when routable.
    port->SetRoutable(true);
    EXPECT_EQ(port->IsEligibleForCbrdRoutes(), std::string(c.mType) != "past");
  }
  EXPECT_EQ(ErrorOf([] { ox::Port_Lorimax_Kelvane wrong(nullptr, Text("R"), Text("R"), FourCC("plmt")); }),
            "Precondition failure.");
}

}  // namespace
