// The wired headset ports: the state a jack change pushes in, the headphones' sub-type and
// endpoint, and the published quality bit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostDeviceTestSupport.h"
#include "TestPorts.h"
#include "utilities/StringUtilities.h"

namespace porttest {
namespace {

using Headphones = Owned<ox::Port_HeadphonesWired_Kelvane>;
using Microphone = Owned<ox::Port_MicrophoneWired_Kelvane>;

// Drives the wired ports with jack states and compares what they then say about connection,
// sub-type, flags and endpoint. SetJackState takes the input, the output and a descriptor code;
// headphones go by the output, while the microphone and TTY ports need both jacks. A JackStep is
// one row of a sequence played on a single headphones port, so a row's expected sub-type can come
// from an earlier row. The remaining tests build ports directly and read answers that need no jack
// change.
struct JackStep {
  uint32_t mInput;
  uint32_t mOutput;
  const char* mDescriptor;  // "" for 0
  // The expected connection after the step, which holds for refused steps too.
  bool mHeadphonesConnected;
  const char* mSubType;  // after the step
  // True when SetJackState is expected to throw over the descriptor.
  bool mRefused;
};

uint32_t CodeOf(const char* inText) { return inText[0] == '\0' ? 0 : oxtest::Code(inText); }

class WiredPorts : public PortsTest {};

TEST_F(WiredPorts, HeadphonesFollowTheOutputAndNameTheHeadset) {
  // The order of the rows matters. 'jdhp' gives 'hdft' and unplugging keeps it; 'jkw3' becomes
  // 'zm06', while 'jkw4' and 'zm07' pass through unchanged. A zero descriptor is accepted when the
  // output is 0 but refused when it is 1.
  const std::vector<JackStep> steps = {
      {0, 1, "jdhp", true, "hdft", false},  {0, 0, "", false, "hdft", false},   // unplugging keeps the sub-type
      {1, 1, "jdhs", true, "Hdft", false},  {0, 1, "jkw3", true, "zm06", false},
      {0, 1, "jkw4", true, "jkw4", false},  {0, 1, "jusb", true, "usbD", false},
      {0, 1, "jkw1", true, "Hkw1", false},  {0, 1, "jkw2", true, "Hkw2", false},
      {0, 1, "zm07", true, "zm07", false},  {0, 0, "", false, "zm07", false},
      {0, 1, "", true, "zm07", true},       {0, 1, "jdhx", true, "zm07", true},  // refused: connected, sub-type kept
  };
  auto headphones = std::make_shared<Headphones>(nullptr, false);
  headphones->Instantiate();
  EXPECT_FALSE(headphones->IsConnected());
  for (const JackStep& step : steps) {
    const std::string error =
        ErrorOf([&] { headphones->SetJackState(step.mInput, step.mOutput, CodeOf(step.mDescriptor)); });
    SCOPED_TRACE(std::to_string(step.mInput) + std::to_string(step.mOutput) + step.mDescriptor);
    // ErrorOf gives "no exception" when the call does not throw, so one comparison covers both
    // outcomes.
    EXPECT_EQ(error, step.mRefused ? "Unknown HALJackStateHandler::JackDescriptor." : "no exception");
    // The first refused row comes right after an unplugged one and still expects a connection, so
    // the jack state must be stored before the descriptor is rejected.
    EXPECT_EQ(headphones->IsConnected(), step.mHeadphonesConnected);
    EXPECT_EQ(headphones->GetSubType(), oxtest::Code(step.mSubType));
    // Goes by the sub-type alone, so it stays true after unplugging as long as 'zm07' is kept.
    EXPECT_EQ(headphones->SupportsTamber(), std::string(step.mSubType) == "zm07");
    EXPECT_NE(headphones->GetDescription().find(step.mHeadphonesConnected ? "conn: 1" : "conn: 0"), std::string::npos);
  }
}

TEST_F(WiredPorts, MicrophoneAndTTYNeedBothJacks) {
  struct Case {
    uint32_t mInput, mOutput;
    bool mConnected;
  };
  auto microphone = std::make_shared<Microphone>(nullptr, ox::SubPortList{});
  auto ttyInput = std::make_shared<Owned<ox::Port_TTYInput_Kelvane>>(nullptr, ox::SubPortList{});
  auto ttyOutput = std::make_shared<Owned<ox::Port_TTYOutput_Kelvane>>(nullptr, ox::SubPortList{});
  // Plain pointers to the common base let one loop drive all three; the shared pointers above keep
  // the ports alive.
  const std::vector<ox::Port_WiredBase_Kelvane*> ports = {microphone.get(), ttyInput.get(), ttyOutput.get()};
  // Each jack is tried alone before both. The closing 0, 0 row shows that a connected port lets go
  // again.
  for (const Case& c : std::vector<Case>{{1, 0, false}, {0, 1, false}, {1, 1, true}, {0, 0, false}}) {
    for (ox::Port_WiredBase_Kelvane* port : ports) {
      port->SetJackState(c.mInput, c.mOutput, FourCC("jdhs"));
      EXPECT_EQ(port->IsConnected(), c.mConnected) << ox::FourCCToString(port->GetPortType()) << c.mInput << c.mOutput;
    }
  }
  EXPECT_EQ(ttyInput->GetFlags() & ox::kPortFlag_Input, ox::kPortFlag_Input);
  EXPECT_EQ(ttyOutput->GetFlags() & ox::kPortFlag_Input, 0);
  EXPECT_EQ(ttyInput->GetTypeAttribute().Value(), FourCC("eptt"));
}

TEST_F(WiredPorts, TheQualityBitMarksTwentyFourBitHeadphones) {
  struct Case {
    std::shared_ptr<ox::Port> mPort;
    uint16_t mFlags;
  };
  // 0x616 is 0x416 plus 0x200. The flag argument turns that bit on, and the constructor taking a
  // name and a UID has it without being told. The flags are read without instantiating the ports.
  const std::vector<Case> cases = {
      {std::make_shared<Headphones>(nullptr, false), 0x416},
      {std::make_shared<Headphones>(nullptr, true), 0x616},
      {std::make_shared<Headphones>(nullptr, ox::PortLocalizedName{Text("USB"), {}, {}}, Text("usb-uid")), 0x616},
      {std::make_shared<Microphone>(nullptr, ox::SubPortList{}), 0x417},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mPort->GetFlags(), c.mFlags);
    EXPECT_EQ((c.mPort->GetFlags() & ox::kPortFlag_HighQuality) != 0, c.mFlags == 0x616);
  }
}

// Run again with a stand-in analysis library (ORVEX_TEST_ANALYSIS_LIBRARY set), which says a
// device whose UID ends in "-lineout" is no headphone.
TEST_F(WiredPorts, TheEndpointIsHeadphonesUnlessTheAnalysisLibrarySaysOtherwise) {
  // Only the variable's presence counts, so an empty value also selects the expectations for the
  // library.
  const bool withLibrary = std::getenv("ORVEX_TEST_ANALYSIS_LIBRARY") != nullptr;
  struct Case {
    const char* mUID;
    bool mHeadphones;
  };
  for (const Case& c : std::vector<Case>{{"Codec", true}, {"usb-lineout", !withLibrary}}) {
    oxtest::TestPhysicalDevice device(0, c.mUID);
    Headphones headphones(&device, false);
    EXPECT_EQ(headphones.GetTypeAttribute().Value(), FourCC(c.mHeadphones ? "ephp" : "epot")) << c.mUID;
  }
  // Without a device there is no UID to judge, so the answer is 'ephp' in both runs.
  Headphones detached(nullptr, true);
  EXPECT_EQ(detached.GetTypeAttribute().Value(), FourCC("ephp"));
}

TEST_F(WiredPorts, TheOutOfBandUUIDAnswersFromItsText) {
  struct Case {
    bool mHasUUID;
    const char* mUUID;
  };
  // A property holding empty text must give the same answers as no property at all, so being
  // present depends on the text and not on the property.
  for (const Case& c : std::vector<Case>{{true, "4C3A-77"}, {true, ""}, {false, ""}}) {
    oxtest::TestPhysicalDevice device(0, "display");
    // The property is set before the port is built. release() takes the string out of the holder
    // MakeString returns, and the ObjectRef carries it from there.
    if (c.mHasUUID) device.mProperties.SetObject(FourCC("xtuu"), TL::QB::ObjectRef(TL::QB::MakeString(c.mUUID).release()));
    Owned<ox::Port_HeadphonesWiredOOB_Kelvane> port(&device, ox::PortLocalizedName{Text("Display"), {}, {}},
                                                   Text("display-uid"));
    const bool present = std::string(c.mUUID).size() > 0;
    EXPECT_EQ(port.HasDeviceIdentifiers(), present);
    EXPECT_EQ(port.SupportsAlternateOXT(), present);
    EXPECT_EQ(port.IsAlternateOXTActive(), present);
    EXPECT_EQ(port.CopyDeviceIdentifiers(), c.mUUID);
  }
}

}  // namespace
}  // namespace porttest
